// The start-up tests' data bundle with the attribute tests' assembly as the
// core module, booted the engine's way for every test: the runtime
// registrars run (the answer maps and API-updating caches exist), the
// attribute manager is created, and the script manager loads the
// assemblies and fills the class tables, which hands attribute scanning,
// the attribute queries and API updating what they read. The log lines of
// the test itself are captured with their types.
#pragma once

#include "Runtime/Core/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/Scripting/APIUpdating.h"
#include "Runtime/Scripting/AttributeScanner.h"
#include "Runtime/Scripting/ManagedAttributeManager.h"
#include "Runtime/Scripting/ScriptingClassTables.h"
#include "Runtime/Scripting/Tests/MonoStartupTestFixture.h"
#include "Runtime/Scripting/Tests/ScriptingTestFixture.h"

#include <string>
#include <vector>

namespace attributetest
{
// The name the runtime gives the core module's classes' assembly.
constexpr const char kCoreAssembly[] = "ZeltoEngine.CoreModule";

class AttributeTest : public monotest::MonoStartupTest
{
public:
    static void SetUpTestSuite() { MakeBundle(ATTRIBUTE_TEST_ASSEMBLY); }

protected:
    using CapturedLine = scriptingtest::CapturedLine;

    void SetUp() override
    {
        MonoStartupTest::SetUp();
        RegisterRuntimeInitializeAndCleanup::ExecuteInitializations();
        ManagedAttributeManager::InitializeClass();
        BootStandard();
        s_Image = m_Manager->GetImage(1);
        ASSERT_NE(s_Image, nullptr);
        Lines().clear();
        m_PreviousHandler = SetLogEntryHandler(&scriptingtest::CaptureLine);
    }
    void TearDown() override
    {
        SetLogEntryHandler(m_PreviousHandler);
        DestroyManager();
        ManagedAttributeManager::CleanupClass();
        RegisterRuntimeInitializeAndCleanup::ExecuteCleanup();
        s_Image = nullptr;
        MonoStartupTest::TearDown();
    }

    // The engine attribute classes the start-up installed for the queries.
    static ManagedAttributeClasses EngineAttributes()
    {
        const CoreScriptingClasses& core = *GetCoreScriptingClassesPtr();
        ManagedAttributeClasses classes;
        classes.requireComponent = core.requireComponent;
        classes.disallowMultipleComponent = core.disallowMultipleComponent;
        classes.defaultExecutionOrder = core.defaultExecutionOrder;
        return classes;
    }

    // "Ns.Name" of the core module.
    static ScriptingClassPtr Class(const char* nameSpace, const char* name)
    {
        return scripting_class_from_name(s_Image, nameSpace, name);
    }
    static ScriptingClassPtr Test(const char* name) { return Class("Tavrin.Tests", name); }
    static std::string NameOf(ScriptingClassPtr klass)
    {
        return klass != nullptr ? scripting_class_get_name(klass) : "null";
    }

    // The names of the classes, in order ("null" for a null entry).
    static std::vector<std::string> Names(const dynamic_array<ScriptingClassPtr>& classes)
    {
        std::vector<std::string> names;
        for (ScriptingClassPtr klass : classes)
            names.push_back(NameOf(klass));
        return names;
    }

    static std::vector<CapturedLine>& Lines() { return scriptingtest::CapturedLines(); }
    static int CountLines(LogType type)
    {
        int count = 0;
        for (const CapturedLine& line : Lines())
            count += line.type == type;
        return count;
    }

    static inline ScriptingImagePtr s_Image = nullptr;

private:
    // Each test starts and cleans up the runtime's registrars; those the
    // process started before it (the object registry among them) are left
    // alone.
    RegisterRuntimeInitializeAndCleanup::ScopedStartedRegistrarsKept m_StartedRegistrarsKept;
    LogEntryHandler m_PreviousHandler = nullptr;
};
} // namespace attributetest
