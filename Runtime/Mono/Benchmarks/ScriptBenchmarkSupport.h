// Shared set-up of the script-behaviour benchmarks: a script runtime opened on
// one test assembly served as the core module, with a real MonoManager (the
// registry of script caches the behaviours share lives there), and a scene
// of active game objects carrying one script component each.
//
// Single-threaded: benchmarks build and tear these down on their own thread.
// Failures to set up abort the benchmark process.
#pragma once

#include "Platform/Pelmar/Pelmar.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/GameCode/BehaviourManager.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/RediZizudezor.h"
#include "Runtime/Scripting/ScriptingBackend.h"

#include <cstdlib>
#include <filesystem>
#include <vector>

namespace scriptbench
{
    // The runtime, opened once per process; owns its temporary data folder.
    class ScriptRuntime
    {
    public:
        ScriptRuntime(const char* assemblyFile, const char* name)
        {
            EnsureObjectSystemInitialized();
            Behaviour::InitializeClass();
            char pattern[] = "/tmp/script-bench-XXXXXX";
            if (mkdtemp(pattern) == nullptr)
                std::abort();
            m_Folder = pattern;
            std::filesystem::copy_file(assemblyFile, m_Folder / "ZeltoEngine.CoreModule.dll");
            pelmar_set_data_dir(m_Folder.c_str());
            if (pelmar_init(name) == nullptr)
                std::abort();
            PelmarAssembly* assembly = pelmar_domain_assembly_open(pelmar_domain_get(), "ZeltoEngine.CoreModule.dll");
            m_Image = reinterpret_cast<ScriptingImagePtr>(pelmar_assembly_get_image(assembly));
            ScriptingBackend::Install();
            MonoManager* scripts = Object::Produce<MonoManager>(0, kMemScriptManager);
            dynamic_array<core::string> names(kMemScriptManager);
            dynamic_array<int32_t> types(kMemScriptManager);
            names.emplace_back("ZeltoEngine.CoreModule.dll");
            types.push_back(0);
            scripts->SetAssemblies(names, types);
            scripts->LoadAssemblies();
            m_ScriptManager = scripts;
            SetManagerPtrInContext(ManagerContext::kMonoManager, m_ScriptManager);
        }
        ~ScriptRuntime()
        {
            SetManagerPtrInContext(ManagerContext::kMonoManager, nullptr);
            DestroySingleObject(m_ScriptManager);
            ScriptingBackend::Uninstall();
            pelmar_shutdown();
            std::error_code ignored;
            std::filesystem::remove_all(m_Folder, ignored);
        }
        ScriptRuntime(const ScriptRuntime&) = delete;
        ScriptRuntime& operator=(const ScriptRuntime&) = delete;

        ScriptingImagePtr Image() const { return m_Image; }

    private:
        std::filesystem::path m_Folder;
        ScriptingImagePtr m_Image = nullptr;
        Object* m_ScriptManager = nullptr;
    };

    // `count` active game objects with one script of `klass` each, joined to
    // the update pass (its start step already run); destroyed with the scene.
    class ScriptScene
    {
    public:
        ScriptScene(ScriptingClassPtr klass, int count)
        {
            for (int i = 0; i < count; ++i)
            {
                GameObject* gameObject = Object::Produce<GameObject>();
                gameObject->Reset();
                gameObject->SetSelfActive(false);
                gameObject->AwakeFromLoad(kDefaultAwakeFromLoad);
                gameObject->Activate();
                RediZizudezor* script = Object::Produce<RediZizudezor>();
                script->Reset();
                if (!script->SetScriptClass(klass))
                    std::abort();
                gameObject->AddComponentInternal(script);
                m_GameObjects.push_back(gameObject);
                m_Scripts.push_back(script);
            }
            GetBehaviourManager().Update();
        }
        ~ScriptScene()
        {
            for (GameObject* gameObject : m_GameObjects)
            {
                gameObject->Deactivate();
                while (gameObject->GetComponentCount() > 0)
                {
                    Zelto::Component& component = gameObject->GetComponentAtIndex(0);
                    gameObject->RemoveComponentAtIndex(0);
                    DestroySingleObject(&component);
                }
                DestroySingleObject(gameObject);
            }
        }
        ScriptScene(const ScriptScene&) = delete;
        ScriptScene& operator=(const ScriptScene&) = delete;

        const std::vector<RediZizudezor*>& Scripts() const { return m_Scripts; }

    private:
        std::vector<GameObject*> m_GameObjects;
        std::vector<RediZizudezor*> m_Scripts;
    };
}
