// A running script runtime with the behaviour tests' assembly as the core
// module, the back end installed, a delayed-call manager and a manual clock,
// fresh for every test. Script behaviours report each call through an
// internal call; the fixture keeps the reports in order as
// "<game object>.<event>" and runs the action a test attached to a report.
#pragma once

#include "Platform/Pelmar/Pelmar.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/GameCode/BehaviourManager.h"
#include "Runtime/GameCode/DelayedCallManager.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Misc/TimeManager.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/RediZizudezor.h"
#include "Runtime/Mono/ScriptingInvocation.h"
#include "Runtime/Scripting/Bindings/Marshalling.h"
#include "Runtime/Scripting/ScriptingBackend.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace behaviourtest
{
class BehaviourScriptTest : public ::testing::Test
{
public:
    // Destroys a component immediately: it leaves the managers (OnDisable),
    // is told (OnDestroy), leaves its game object and is deleted.
    static void DestroyComponent(RediZizudezor* behaviour)
    {
        behaviour->Deactivate(kNormalDeactivate);
        behaviour->WillDestroyComponent();
        if (GameObject* owner = behaviour->GetGameObjectPtr())
            owner->RemoveComponentAtIndex(owner->GetComponentIndex(behaviour));
        DestroySingleObject(behaviour);
    }
    static void DestroyGameObject(GameObject* gameObject)
    {
        gameObject->Deactivate(kNormalDeactivate);
        gameObject->WillDestroyGameObject();
        while (gameObject->GetComponentCount() > 0)
        {
            Zelto::Component& component = gameObject->GetComponentAtIndex(0);
            gameObject->RemoveComponentAtIndex(0);
            DestroySingleObject(&component);
        }
        DestroySingleObject(gameObject);
    }


    static void SetUpTestSuite()
    {
        char pattern[] = "/tmp/behaviour-scripts-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        Folder() = pattern;
        std::filesystem::copy_file(BEHAVIOUR_TEST_ASSEMBLY, Folder() / "ZeltoEngine.CoreModule.dll");
    }
    static void TearDownTestSuite()
    {
        std::error_code ignored;
        std::filesystem::remove_all(Folder(), ignored);
    }

protected:
    void SetUp() override
    {
        EnsureObjectSystemInitialized();
        Behaviour::InitializeClass();
        pelmar_set_data_dir(Folder().c_str());
        ASSERT_NE(pelmar_init("Behaviour Tests"), nullptr);
        PelmarAssembly* assembly = pelmar_domain_assembly_open(pelmar_domain_get(), "ZeltoEngine.CoreModule.dll");
        ASSERT_NE(assembly, nullptr);
        m_Image = reinterpret_cast<ScriptingImagePtr>(pelmar_assembly_get_image(assembly));
        ScriptingBackend::Install();
        scripting_add_internal_call("Tavrin.Tests.Events::Record", reinterpret_cast<const void*>(&Record));
        Events().clear();
        Actions().clear();
        Lines().clear();
        m_PreviousHandler = SetLogEntryHandler(&Capture);
        m_PreviousClock = SetTimeManager(&m_Clock);
        // Deletion unlinks wrappers only while the script manager exists;
        // it also keeps the registry of script caches the behaviours share.
        MonoManager* scripts = Object::Produce<MonoManager>(0, kMemScriptManager);
        dynamic_array<core::string> names(kMemScriptManager);
        dynamic_array<int32_t> types(kMemScriptManager);
        names.emplace_back("ZeltoEngine.CoreModule.dll");
        types.push_back(0);
        scripts->SetAssemblies(names, types);
        scripts->LoadAssemblies();
        m_ScriptManager = scripts;
        SetManagerPtrInContext(ManagerContext::kMonoManager, m_ScriptManager);
        m_Delayed = Object::Produce<DelayedCallManager>();
        SetManagerPtrInContext(ManagerContext::kDelayedCallManager, m_Delayed);
    }
    void TearDown() override
    {
        for (int32_t id : m_GameObjects)
            if (Object* gameObject = Object::IDToPointer(id))
                DestroyGameObject(static_cast<GameObject*>(gameObject));
        m_Delayed->ClearAll();
        SetManagerPtrInContext(ManagerContext::kDelayedCallManager, nullptr);
        DestroySingleObject(m_Delayed);
        SetManagerPtrInContext(ManagerContext::kMonoManager, nullptr);
        DestroySingleObject(m_ScriptManager);
        SetTimeManager(m_PreviousClock);
        SetLogEntryHandler(m_PreviousHandler);
        ScriptingBackend::Uninstall();
        pelmar_shutdown();
    }

    ScriptingClassPtr Class(const char* name) const { return scripting_class_from_name(m_Image, "Tavrin.Tests", name); }

    GameObject* MakeGameObject(const char* name, bool active = true)
    {
        GameObject* gameObject = Object::Produce<GameObject>();
        gameObject->Reset();
        gameObject->SetName(name);
        gameObject->SetSelfActive(false);
        gameObject->AwakeFromLoad(kDefaultAwakeFromLoad);
        m_GameObjects.push_back(gameObject->GetInstanceID());
        if (active)
            gameObject->Activate();
        return gameObject;
    }

    // A script component of the class, enabled or not, added to the game
    // object (which wakes it as adding a component does).
    RediZizudezor* AddScript(GameObject* gameObject, const char* className, bool enabled = true, int32_t executionOrder = 0)
    {
        RediZizudezor* behaviour = Object::Produce<RediZizudezor>();
        behaviour->Reset();
        if (!enabled)
            behaviour->SetEnabled(false);
        EXPECT_TRUE(behaviour->SetScriptClass(Class(className), executionOrder));
        gameObject->AddComponentInternal(behaviour);
        return behaviour;
    }

    // One frame: the clock moves on, the delayed start calls run, then the
    // fixed, update and late passes.
    void Frame()
    {
        m_Time += 1.0 / 30.0;
        m_Clock.BeginFrame(m_Time);
        m_Delayed->Update(DelayedCallManager::kRunDynamicFrameRate);
        GetFixedBehaviourManager().Update();
        GetBehaviourManager().Update();
        GetLateBehaviourManager().Update();
    }

    // The reports so far, then forgets them.
    static std::vector<std::string> TakeEvents()
    {
        std::vector<std::string> events;
        events.swap(Events());
        return events;
    }
    static std::vector<std::string>& Events()
    {
        static std::vector<std::string> events;
        return events;
    }
    // Runs when the report "<game object>.<event>" arrives, inside the script call.
    static std::map<std::string, std::function<void()>>& Actions()
    {
        static std::map<std::string, std::function<void()>> actions;
        return actions;
    }

    struct CapturedLine
    {
        LogType type;
        std::string text;
    };
    static std::vector<CapturedLine>& Lines()
    {
        static std::vector<CapturedLine> lines;
        return lines;
    }
    static bool LogContains(const std::string& text)
    {
        for (const CapturedLine& line : Lines())
            if (line.text.find(text) != std::string::npos)
                return true;
        return false;
    }

    ScriptingImagePtr m_Image = nullptr;
    ManualTimeManager m_Clock;
    double m_Time = 0.0;
    DelayedCallManager* m_Delayed = nullptr;

    // The temporary folder the core module is opened from.
    static std::filesystem::path& Folder()
    {
        static std::filesystem::path folder;
        return folder;
    }

private:
    static void Record(ScriptingBackendNativeObjectPtrOpaque* self, ScriptingBackendNativeStringPtrOpaque* event)
    {
        Object* native = Scripting::GetCachedPtrFromScriptingWrapper(Marshalling::ToObject(self));
        const std::string name = native != nullptr ? native->GetName() : "(destroyed)";
        const std::string report = name + "." + scripting_cpp_string_for(Marshalling::ToString(event)).c_str();
        Events().push_back(report);
        auto action = Actions().find(report);
        if (action != Actions().end())
        {
            std::function<void()> run = action->second;
            run();
        }
    }
    static bool Capture(LogType type, const char* format, va_list args)
    {
        char buffer[8192];
        vsnprintf(buffer, sizeof(buffer), format, args);
        Lines().push_back({type, buffer});
        return false;
    }

    std::vector<int32_t> m_GameObjects;
    Object* m_ScriptManager = nullptr;
    LogEntryHandler m_PreviousHandler = nullptr;
    TimeManager* m_PreviousClock = nullptr;
};
} // namespace behaviourtest
