#include "Runtime/Scripting/ScriptingStackTrace.h"
#include <gtest/gtest.h>
#include <cstdio>
#include <string>
#include <vector>

namespace
{
    bool ProvideTrace(LogPreprocessorString& stackTrace, LogPreprocessorString& file, int* line, int* column)
    {
        stackTrace = "Game.Update () (at Assets/Game.cs:12)";
        file = "Assets/Game.cs";
        *line = 12;
        *column = 5;
        return true;
    }
    bool NoScriptFrame(LogPreprocessorString&, LogPreprocessorString&, int*, int*) { return false; }

    std::vector<std::string> gLines;
    bool Capture(LogType, const char* format, va_list args)
    {
        char buffer[512];
        std::vsnprintf(buffer, sizeof(buffer), format, args);
        gLines.push_back(buffer);
        return false;
    }
}

TEST(ScriptingStackTraceTest, WithoutProviderTracesStayEmpty)
{
    SetScriptingStackTraceProvider(nullptr);
    LogPreprocessorString handler, console, file("Native.cpp");
    int line = 3, column = -1;
    ExtractStacktrace("msg", handler, console, file, &line, &column, kError, 0);
    EXPECT_TRUE(handler.empty());
    EXPECT_TRUE(console.empty());
    EXPECT_EQ("Native.cpp", file);
    EXPECT_EQ(3, line);

    SetScriptingStackTraceProvider(NoScriptFrame);
    ExtractStacktrace("msg", handler, console, file, &line, &column, kError, 0);
    EXPECT_TRUE(console.empty());
    SetScriptingStackTraceProvider(nullptr);
}

TEST(ScriptingStackTraceTest, LoggedErrorsCarryTheScriptFrame)
{
    SetScriptingStackTraceProvider(ProvideTrace);
    RegisterLogPreprocessor(ExtractStacktrace);
    LogEntryHandler previous = SetLogEntryHandler(Capture);
    gLines.clear();

    DebugStringToFile("NullReference", "Native.cpp", 99, -1, kScriptingError);

    SetLogEntryHandler(previous);
    RegisterLogPreprocessor(nullptr);
    SetScriptingStackTraceProvider(nullptr);

    ASSERT_EQ(1u, gLines.size());
    EXPECT_EQ("NullReference\nGame.Update () (at Assets/Game.cs:12) \n(Filename: Assets/Game.cs Line: 12)\n\n", gLines[0]);
}
