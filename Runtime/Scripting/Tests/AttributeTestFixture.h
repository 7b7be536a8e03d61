// The scripting tests' runtime (see ScriptingTestFixture.h) with the
// attribute tests' assembly opened beside it as the engine assembly, the
// runtime registrars run (the answer maps and API-updating caches exist),
// the attribute manager created and the class-table seams filled, fresh for
// every test.
#pragma once

#include "Runtime/Core/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/Scripting/APIUpdating.h"
#include "Runtime/Scripting/AttributeScanner.h"
#include "Runtime/Scripting/ManagedAttributeManager.h"
#include "Runtime/Scripting/ScriptingClassTables.h"
#include "Runtime/Scripting/Tests/ScriptingTestFixture.h"

#include <string>

namespace attributetest
{
class AttributeTest : public scriptingtest::ScriptingTest
{
public:
    static void SetUpTestSuite()
    {
        ScriptingTest::SetUpTestSuite();
        std::filesystem::copy_file(ATTRIBUTE_TEST_ASSEMBLY, Folder() / "ZeltoEngine.dll");
    }

protected:
    using CapturedLine = scriptingtest::CapturedLine;

    void SetUp() override
    {
        ScriptingTest::SetUp();
        PelmarAssembly* assembly = pelmar_domain_assembly_open(pelmar_domain_get(), "ZeltoEngine.dll");
        ASSERT_NE(assembly, nullptr);
        s_Image = reinterpret_cast<ScriptingImagePtr>(pelmar_assembly_get_image(assembly));
        RegisterRuntimeInitializeAndCleanup::ExecuteInitializations();
        ManagedAttributeManager::InitializeClass();
        FillClassTables();
        Lines().clear();
    }
    void TearDown() override
    {
        SetAPIUpdatingScriptingServices(nullptr);
        SetManagedAttributeClasses(nullptr);
        SetAttributeScanningCoreClasses(nullptr);
        CleanupCoreScriptingClasses();
        ManagedAttributeManager::CleanupClass();
        RegisterRuntimeInitializeAndCleanup::ExecuteCleanup();
        s_Image = nullptr;
        ScriptingTest::TearDown();
    }

    // What the scripting manager installs when it fills its class tables
    // (the start-up tests check that it does), here from this assembly,
    // which is not the core module: the core table is built from the
    // scripting tests' core module and given this assembly's helpers.
    void FillClassTables()
    {
        ScriptingImagePtr corlib = scripting_get_corlib();
        AttributeScanningCoreClasses core;
        core.systemObject = scripting_class_from_name(corlib, "System", "Object");
        core.systemValueType = scripting_class_from_name(corlib, "System", "ValueType");
        core.systemAttribute = scripting_class_from_name(corlib, "System", "Attribute");
        core.attributeUsageAttribute = scripting_class_from_name(corlib, "System", "AttributeUsageAttribute");
        SetAttributeScanningCoreClasses(&core);

        SetManagedAttributeClasses(&EngineAttributes());

        ScriptingClassPtr helpers = Class("ZeltoEngine._Scripting.APIUpdating", "APIUpdaterRuntimeHelpers");
        CoreScriptingClasses& table = *GetCoreScriptingClassesPtr();
        table.apiUpdaterRuntimeHelpers_GetMovedFromAttributeDataForType = scripting_class_get_method_from_name(helpers, "GetMovedFromAttributeDataForType", 4);
        table.apiUpdaterRuntimeHelpers_GetObsoleteTypeRedirection = scripting_class_get_method_from_name(helpers, "GetObsoleteTypeRedirection", 4);
        APIUpdatingScriptingServices services;
        services.getAssemblyCount = [] { return 2; };
        // The second assembly did not load.
        services.getImage = [](int index) { return index == 0 ? s_Image : nullptr; };
        SetAPIUpdatingScriptingServices(&services);
    }

    static const ManagedAttributeClasses& EngineAttributes()
    {
        static ManagedAttributeClasses classes;
        classes.requireComponent = Class("ZeltoEngine", "RequireComponent");
        classes.disallowMultipleComponent = Class("ZeltoEngine", "DisallowMultipleComponent");
        classes.defaultExecutionOrder = Class("ZeltoEngine", "DefaultExecutionOrder");
        return classes;
    }

    // "Ns.Name" of this assembly.
    static ScriptingClassPtr Class(const char* nameSpace, const char* name)
    {
        return scripting_class_from_name(s_Image, nameSpace, name);
    }
    static ScriptingClassPtr Test(const char* name) { return Class("Tavrin.Tests", name); }
    static std::string NameOf(ScriptingClassPtr klass)
    {
        return klass != nullptr ? scripting_class_get_name(klass) : "null";
    }

    static inline ScriptingImagePtr s_Image = nullptr;
};
} // namespace attributetest
