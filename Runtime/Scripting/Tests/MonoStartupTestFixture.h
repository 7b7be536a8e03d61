// A data bundle in a temporary folder whose "Data/Managed" holds the
// start-up tests' assemblies, a script runtime started from it for every
// test with the back end installed, and the engine log captured.
//
// Managed/ZeltoEngine.CoreModule.dll  the core-module stand-in
// Managed/ZeltoEngine.dll             a copy of the game assembly
// Managed/Sub/Game.dll                another copy
// Managed/Other/Game.dll              another copy
#pragma once

#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/PelmarInitialization.h"
#include "Runtime/Mono/ScriptingInvocation.h"
#include "Runtime/Scripting/ScriptingBackend.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace monotest
{
class MonoStartupTest : public ::testing::Test
{
public:
    static void SetUpTestSuite() { MakeBundle(MONO_TEST_ASSEMBLY); }
    // The bundle with that assembly as the core module (a derived fixture
    // may boot another core module from the same layout).
    static void MakeBundle(const char* coreModule)
    {
        char pattern[] = "/tmp/mono-startup-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        Bundle() = pattern;
        const std::filesystem::path managed = Managed();
        std::filesystem::create_directories(managed / "Sub");
        std::filesystem::create_directories(managed / "Other");
        std::filesystem::copy_file(coreModule, managed / "ZeltoEngine.CoreModule.dll");
        for (const char* name : {"ZeltoEngine.dll", "Sub/Game.dll", "Other/Game.dll"})
            std::filesystem::copy_file(GAME_TEST_ASSEMBLY, managed / name);
    }
    static void TearDownTestSuite()
    {
        std::error_code ignored;
        std::filesystem::remove_all(Bundle(), ignored);
    }

    static std::filesystem::path& Bundle()
    {
        static std::filesystem::path bundle;
        return bundle;
    }
    static std::filesystem::path Managed() { return Bundle() / "Data" / "Managed"; }

protected:
    void SetUp() override
    {
        EnsureObjectSystemInitialized();
        m_Log = std::make_unique<ScopedLogCapture>();
        static const char* const kArguments[] = {""};
        const core::string managed(Managed().c_str());
        ASSERT_TRUE(InitializePelmarFromMain(managed, managed, 1, const_cast<const char**>(kArguments), false));
        ScriptingBackend::Install();
    }
    void TearDown() override
    {
        DestroyManager();
        ScriptingBackend::Uninstall();
        CleanupPelmar();
        m_Log.reset();
    }

    // A manager listing the names and types, loaded and awoken.
    MonoManager* Boot(const std::vector<const char*>& names, const std::vector<int32_t>& types)
    {
        DestroyManager();
        m_Manager = Object::Produce<MonoManager>(0, kMemScriptManager);
        dynamic_array<core::string> nameList(kMemScriptManager);
        dynamic_array<int32_t> typeList(kMemScriptManager);
        for (const char* name : names)
            nameList.emplace_back(name);
        for (int32_t type : types)
            typeList.push_back(type);
        m_Manager->SetAssemblies(nameList, typeList);
        m_Manager->AwakeFromLoad(kDefaultAwakeFromLoad);
        return m_Manager;
    }
    // The usual build: the engine assembly name first, the core module with
    // type bit 2.
    MonoManager* BootStandard() { return Boot({"ZeltoEngine.dll", "ZeltoEngine.CoreModule.dll"}, {1, 2}); }

    void DestroyManager()
    {
        if (m_Manager != nullptr)
            DestroySingleObject(m_Manager);
        m_Manager = nullptr;
    }

    ScriptingClassPtr CoreClass(const char* nameSpace, const char* name) const
    {
        return m_Manager->GetScriptingClass("ZeltoEngine.CoreModule.dll", nameSpace, name);
    }
    // Calls a static method of the probe class.
    ScriptingInvocation ProbeCall(const char* method) const
    {
        return ScriptingInvocation(CoreClass("Tavrin.Tests", "StartupProbe"), method);
    }
    std::string ProbeState() const
    {
        ScriptingInvocation call = ProbeCall("State");
        return std::string(scripting_cpp_string_for(call.Invoke<ScriptingStringPtr>()).c_str());
    }
    int CountLines(const char* text) const
    {
        int count = 0;
        for (const std::string& line : m_Log->GetLines())
            count += line.find(text) != std::string::npos;
        return count;
    }

    MonoManager* m_Manager = nullptr;
    std::unique_ptr<ScopedLogCapture> m_Log;
};
} // namespace monotest
