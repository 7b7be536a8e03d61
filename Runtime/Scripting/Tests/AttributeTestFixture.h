// A running script runtime with the attribute tests' assembly opened as the
// engine assembly, the back end installed, the runtime registrars run (the
// answer maps and API-updating caches exist), the attribute manager created
// and the class-table seams filled, fresh for every test; the engine log's
// lines are captured.
#pragma once

#include "Platform/Pelmar/Pelmar.h"
#include "Runtime/Core/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Scripting/APIUpdating.h"
#include "Runtime/Scripting/AttributeScanner.h"
#include "Runtime/Scripting/ManagedAttributeManager.h"
#include "Runtime/Scripting/ScriptingBackend.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace attributetest
{
class AttributeTest : public ::testing::Test
{
public:
    static void SetUpTestSuite()
    {
        char pattern[] = "/tmp/attribute-scanning-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        Folder() = pattern;
        std::filesystem::copy_file(ATTRIBUTE_TEST_ASSEMBLY, Folder() / "ZeltoEngine.dll");
    }
    static void TearDownTestSuite()
    {
        std::error_code ignored;
        std::filesystem::remove_all(Folder(), ignored);
    }

protected:
    void SetUp() override
    {
        pelmar_set_data_dir(Folder().c_str());
        ASSERT_NE(pelmar_init("Attribute Tests"), nullptr);
        PelmarAssembly* assembly = pelmar_domain_assembly_open(pelmar_domain_get(), "ZeltoEngine.dll");
        ASSERT_NE(assembly, nullptr);
        s_Image = reinterpret_cast<ScriptingImagePtr>(pelmar_assembly_get_image(assembly));
        ScriptingBackend::Install();
        RegisterRuntimeInitializeAndCleanup::ExecuteInitializations();
        ManagedAttributeManager::InitializeClass();
        FillClassTables();
        Lines().clear();
        m_PreviousHandler = SetLogEntryHandler(&Capture);
    }
    void TearDown() override
    {
        SetLogEntryHandler(m_PreviousHandler);
        SetAPIUpdatingScriptingServices(nullptr);
        SetManagedAttributeClasses(nullptr);
        SetAttributeScanningCoreClasses(nullptr);
        ManagedAttributeManager::CleanupClass();
        RegisterRuntimeInitializeAndCleanup::ExecuteCleanup();
        ScriptingBackend::Uninstall();
        pelmar_shutdown();
        s_Image = nullptr;
    }

    // What the class tables will hold once the scripting manager fills them.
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
        APIUpdatingScriptingServices services;
        services.getAssemblyCount = [] { return 2; };
        // The second assembly did not load.
        services.getImage = [](int index) { return index == 0 ? s_Image : nullptr; };
        services.getMovedFromAttributeDataForType = scripting_class_get_method_from_name(helpers, "GetMovedFromAttributeDataForType", 4);
        services.getObsoleteTypeRedirection = scripting_class_get_method_from_name(helpers, "GetObsoleteTypeRedirection", 4);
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
    static int CountLines(LogType type)
    {
        int count = 0;
        for (const CapturedLine& line : Lines())
            count += line.type == type;
        return count;
    }

    static inline ScriptingImagePtr s_Image = nullptr;

private:
    static bool Capture(LogType type, const char* format, va_list args)
    {
        char buffer[8192];
        vsnprintf(buffer, sizeof(buffer), format, args);
        Lines().push_back({type, buffer});
        return false;
    }
    static std::filesystem::path& Folder()
    {
        static std::filesystem::path folder;
        return folder;
    }
    LogEntryHandler m_PreviousHandler = nullptr;
};
} // namespace attributetest
