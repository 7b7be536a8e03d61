// The core module booted through the engine's script runtime start-up: a
// data bundle whose Managed folder holds "ZeltoEngine.CoreModule.dll" (the
// real core module) and the tests' own assembly, a manager loaded from it,
// and the engine's wrapper classes of game objects and transforms set to
// the core module's.
#pragma once

#include "Runtime/Scripting/Tests/MonoStartupTestFixture.h"

#include "Platform/Pelmar/Pelmar.h"

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Scripting/ScriptingObjectWrapper.h"
#include "Runtime/Transform/Transform.h"

namespace coremoduletest
{
constexpr const char kCore[] = "ZeltoEngine.CoreModule.dll";

class CoreModuleTest : public monotest::MonoStartupTest
{
public:
    static void SetUpTestSuite()
    {
        MakeBundle(CORE_MODULE_ASSEMBLY);
        std::filesystem::copy_file(CORE_MODULE_TEST_ASSEMBLY, Managed() / "CoreModuleTests.dll");
    }

protected:
    void SetUp() override
    {
        MonoStartupTest::SetUp();
        BootStandard();
    }
    void TearDown() override
    {
        for (int32_t id : m_Created)
            if (Object* object = Object::IDToPointer(id))
                DestroyObjectHighLevel_Internal(object);
        Scripting::ClearScriptingWrapperClasses();
        MonoStartupTest::TearDown();
    }

    // Opens the tests' assembly (after the core module it imports from).
    ScriptingClassPtr TestClass(const char* name)
    {
        PelmarAssembly* assembly = pelmar_domain_assembly_open(pelmar_domain_get(), "CoreModuleTests.dll");
        if (assembly == nullptr)
            return nullptr;
        return scripting_class_from_name(reinterpret_cast<ScriptingImagePtr>(pelmar_assembly_get_image(assembly)), "Tavrin.Tests", name);
    }
    // The engine's wrapper classes for the native types the tests make.
    void MapWrapperClasses()
    {
        Scripting::SetScriptingWrapperClassForNativeType(TypeOf<GameObject>(), CoreClass("ZeltoEngine", "GameObject"));
        Scripting::SetScriptingWrapperClassForNativeType(TypeOf<Transform>(), CoreClass("ZeltoEngine", "Transform"));
    }
    GameObject* Make(const char* name, GameObject* parent = nullptr)
    {
        GameObject* go = CreateGameObject(name, "Transform", nullptr);
        if (parent != nullptr)
            go->QueryComponent<Transform>()->SetParent(parent->QueryComponent<Transform>());
        else
            m_Created.push_back(go->GetInstanceID());
        return go;
    }

    std::vector<int32_t> m_Created;
};
} // namespace coremoduletest
