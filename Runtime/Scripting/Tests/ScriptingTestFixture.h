// A running script runtime with the scripting tests' assembly opened from a
// temporary Managed folder and the back end installed, fresh for every test;
// the engine log's console lines are captured.
#pragma once

#include "Platform/Pelmar/Pelmar.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Mono/ScriptingInvocation.h"
#include "Runtime/Scripting/ScriptingBackend.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace scriptingtest
{
struct CapturedLine
{
    LogType type;
    std::string text;
};

// The log lines captured by CaptureLine (a log entry handler) since the
// last clear; shared by the fixtures of the scripting tests.
inline std::vector<CapturedLine>& CapturedLines()
{
    static std::vector<CapturedLine> lines;
    return lines;
}
inline bool CaptureLine(LogType type, const char* format, va_list args)
{
    char buffer[8192];
    vsnprintf(buffer, sizeof(buffer), format, args);
    CapturedLines().push_back({type, buffer});
    return false;
}

class ScriptingTest : public ::testing::Test
{
public:
    static void SetUpTestSuite()
    {
        char pattern[] = "/tmp/scripting-backend-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        Folder() = pattern;
        std::filesystem::copy_file(SCRIPTING_TEST_ASSEMBLY, Folder() / "ZeltoEngine.CoreModule.dll");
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
        ASSERT_NE(pelmar_init("Scripting Tests"), nullptr);
        PelmarAssembly* assembly = pelmar_domain_assembly_open(pelmar_domain_get(), "ZeltoEngine.CoreModule.dll");
        ASSERT_NE(assembly, nullptr);
        m_Image = reinterpret_cast<ScriptingImagePtr>(pelmar_assembly_get_image(assembly));
        ScriptingBackend::Install();
        Lines().clear();
        m_PreviousHandler = SetLogEntryHandler(&CaptureLine);
    }
    void TearDown() override
    {
        SetLogEntryHandler(m_PreviousHandler);
        ScriptingBackend::Uninstall();
        pelmar_shutdown();
    }

    ScriptingClassPtr Class(const char* nameSpace, const char* name) const { return scripting_class_from_name(m_Image, nameSpace, name); }
    ScriptingClassPtr ProbeClass() const { return Class("Tavrin.Tests", "Probe"); }
    ScriptingMethodPtr Method(const char* name) const { return scripting_class_get_method_from_name(ProbeClass(), name, -1); }

    static std::vector<CapturedLine>& Lines() { return CapturedLines(); }
    static int CountLines(LogType type)
    {
        int count = 0;
        for (const CapturedLine& line : Lines())
            count += line.type == type;
        return count;
    }

    // Exception entries carry the script runtime's file text.
    static int CountExceptionEntries()
    {
        int count = 0;
        for (const CapturedLine& line : Lines())
            count += line.text.find("currently not available on pelmar") != std::string::npos;
        return count;
    }

    ScriptingImagePtr m_Image = nullptr;

    // The Managed folder the runtime opens assemblies from; fixtures built on
    // this one copy their own assemblies into it.
    static std::filesystem::path& Folder()
    {
        static std::filesystem::path folder;
        return folder;
    }

private:
    LogEntryHandler m_PreviousHandler = nullptr;
};
} // namespace scriptingtest
