/*
 * Feeds hand-queued GL errors to the error check through a fake driver and compares the return
 * value, the captured log lines and whatever stays in the queue. Codes go into fake.errors,
 * CheckErrorGLES takes them out through the api table, and GetGLErrorText and LogGLES are also
 * tested on their own. Load must run before a check that uses api, and the log capture must exist
 * before the call whose output it is to record.
 */
#include "Runtime/GfxDevice/opengles/ErrorGLES.h"
#include "Runtime/GfxDevice/opengles/Tests/FakeDriverFixture.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <string>

// Its own namespace: test files share translation units in unity builds.
namespace ErrorGLESTestsFile
{

namespace
{
    class ErrorGLESTest : public FakeDriverFixture {};

    int CountContaining(const ScopedLogCapture& log, const char* text)
    {
        // Counts lines, not occurrences: each comparison adds 0 or 1, even if the text appears
        // twice in one line.
        int count = 0;
        for (const std::string& line : log.GetLines())
            count += line.find(text) != std::string::npos;
        return count;
    }

    TEST_F(ErrorGLESTest, NoPendingErrorIsSuccessWithoutLog)
    {
        Load(kGfxLevelES3);
        ScopedLogCapture log;
        EXPECT_TRUE(CheckErrorGLES(&api, "PREFIX", "File.cpp", 7));
        EXPECT_TRUE(log.GetLines().empty());
    }

    TEST_F(ErrorGLESTest, EachErrorIsLoggedWithItsTextAndPrefix)
    {
        Load(kGfxLevelES3);
        // The last code has no text of its own and must be logged through the fallback. One call
        // has to consume all three.
        fake.errors = {GL_INVALID_ENUM, GL_OUT_OF_MEMORY, 0x1234};
        ScopedLogCapture log;
        EXPECT_FALSE(CheckErrorGLES(&api, "OPENGL NATIVE PLUG-IN ERROR", "File.cpp", 7));
        EXPECT_TRUE(log.Contains("OPENGL NATIVE PLUG-IN ERROR: GL_INVALID_ENUM: enum argument out of range"));
        EXPECT_TRUE(log.Contains("OPENGL NATIVE PLUG-IN ERROR: GL_OUT_OF_MEMORY: Not enough memory left to execute command"));
        EXPECT_TRUE(log.Contains("OPENGL NATIVE PLUG-IN ERROR: Unknown error"));
        EXPECT_TRUE(fake.errors.empty());
    }

    TEST_F(ErrorGLESTest, TwelveErrorsGiveElevenLinesAndLeaveOnePending)
    {
        Load(kGfxLevelES3);
        for (int i = 0; i < 12; ++i)
            fake.errors.push_back(GL_INVALID_VALUE);
        ScopedLogCapture log;
        EXPECT_FALSE(CheckErrorGLES(&api, nullptr, "File.cpp", 7));
        // Of 12 queued errors, 11 are taken and logged, then the stop message appears once,
        // leaving 12 - 11 = 1. A false result therefore doesn't mean that the queue is empty.
        EXPECT_EQ(CountContaining(log, "GL_INVALID_VALUE: Numeric argument out of range"), 11);
        EXPECT_EQ(CountContaining(log, "GLES: error count exceeds 10, stop reporting errors"), 1);
        EXPECT_EQ(fake.errors.size(), 1u);
    }

    TEST_F(ErrorGLESTest, TableWithoutGetErrorReportsSuccessWithoutCallingGL)
    {
        // Load is never called on this table. True here means that nothing was checked: the queued
        // error must survive and the driver must see no call.
        ApiGLES empty(&FakeDriverGLES::GetProcAddress);
        fake.errors = {GL_INVALID_ENUM};
        EXPECT_TRUE(CheckErrorGLES(&empty, "X", "File.cpp", 1));
        EXPECT_TRUE(CheckErrorGLES(nullptr, "X", "File.cpp", 1));
        EXPECT_EQ(fake.getErrorCalls, 0);
        EXPECT_EQ(fake.errors.size(), 1u);
    }

    TEST_F(ErrorGLESTest, ErrorTexts)
    {
        struct Row { unsigned error; const char* text; };
        const Row rows[] = {
            {GL_INVALID_ENUM, "GL_INVALID_ENUM: enum argument out of range"},
            {GL_INVALID_VALUE, "GL_INVALID_VALUE: Numeric argument out of range"},
            {GL_INVALID_OPERATION, "GL_INVALID_OPERATION: Operation illegal in current state"},
            {GL_STACK_OVERFLOW_KHR, "GL_STACK_OVERFLOW_KHR: OpenGL stack overflow"},
            {GL_STACK_UNDERFLOW_KHR, "GL_STACK_UNDERFLOW_KHR: OpenGL stack underflow"},
            {GL_OUT_OF_MEMORY, "GL_OUT_OF_MEMORY: Not enough memory left to execute command"},
            {GL_INVALID_FRAMEBUFFER_OPERATION, "GL_INVALID_FRAMEBUFFER_OPERATION: Framebuffer is not complete or incompatible with command"},
            {0x9999, "Unknown error"}};
        for (const Row& row : rows)
            EXPECT_STREQ(GetGLErrorText(row.error), row.text);
    }

    TEST_F(ErrorGLESTest, LogWithAndWithoutPrefix)
    {
        ScopedLogCapture log;
        LogGLES("PRE", "message one", "File.cpp", 3);
        LogGLES(nullptr, "message two", "File.cpp", 4);
        EXPECT_TRUE(log.Contains("PRE: message one"));
        EXPECT_TRUE(log.Contains("message two"));
        // The check above would also pass with a stray separator, so this one proves that a null
        // prefix drops the colon too.
        EXPECT_FALSE(log.Contains(": message two"));
    }
}
} // namespace ErrorGLESTestsFile
