/*
 * Checks the log sink from the flag word down to the exact console text. Most tests build a
 * record, pass it to the sink and compare what a log entry handler captured in place of real
 * console output. The handler, trap hook, preprocessor and stack-trace modes are process-wide, so
 * a fixture sets them before a test and puts them back afterwards, while tests that register
 * callbacks or clean-entry handlers remove these themselves. Further tests cover nested logging,
 * repeated messages, line splitting, logging from several threads and messages coming from the
 * allocators.
 */
#include "Runtime/Allocator/AllocatorMessages.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Allocator/ProcessHooks.h"
#include "Runtime/Core/GlobalCallbacks.h"
#include "Runtime/Core/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/Logging/LogPreprocessor.h"
#include <gtest/gtest.h>
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace LogAssertTestsFile
{

namespace
{
    // One call of the log entry handler: the console routine's type and the text after formatting,
    // with the decoration and line breaks the sink added.
    struct ConsoleLine
    {
        LogType type;
        std::string text;
    };

    std::vector<ConsoleLine> gConsole;
    // The capture handler returns this value, so false keeps a line off stdout while it is still
    // recorded in gConsole.
    bool gWriteToConsole = false;
    int gTraps = 0;
    // The number of captured lines when the trap last fired, which is how a test sees that the
    // message came before the trap. SetUp leaves it alone, so it means something only once gTraps
    // has risen.
    size_t gLinesAtTrap = 0;

    // Formats in two passes, first to measure and then to write. For "d%d" with 5 the first pass
    // returns 2, the string gets two characters, and the second pass is given room for 3 because
    // the terminator lands on the string's own closing null.
    std::string Format(const char* format, va_list args)
    {
        va_list copy;
        // Measuring uses up an argument list, so it works on a copy and leaves the caller's list
        // unread for the second pass.
        va_copy(copy, args);
        const int length = std::vsnprintf(nullptr, 0, format, copy);
        va_end(copy);
        std::string text(static_cast<size_t>(length), '\0');
        std::vsnprintf(text.data(), text.size() + 1, format, args);
        return text;
    }

    bool CaptureConsole(LogType type, const char* format, va_list args)
    {
        gConsole.push_back({type, Format(format, args)});
        return gWriteToConsole;
    }

    void CountTrap()
    {
        ++gTraps;
        gLinesAtTrap = gConsole.size();
    }

    // Builds the record most tests start from. The message is held as a pointer, so the text must
    // outlive the logging call. File and line are fixed because the long console form prints them,
    // which is where "Source.cpp Line: 42" in the expected texts comes from.
    DebugStringToFileData Record(const char* message, LogMessageFlags flags)
    {
        DebugStringToFileData data;
        data.message = message;
        data.file = "Source.cpp";
        data.line = 42;
        data.flags = flags;
        return data;
    }

    // Captures the console through the log entry handler and puts the
    // process-wide log settings back afterwards.
    class LogAssertTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            gConsole.clear();
            gWriteToConsole = false;
            gTraps = 0;
            // The setters hand back what was installed before, and TearDown needs both values to
            // restore the process for tests outside this fixture.
            m_PreviousHandler = SetLogEntryHandler(CaptureConsole);
            m_PreviousTrap = SetDebugTrapHook(CountTrap);
            ResetStackTraceModes();
        }
        void TearDown() override
        {
            SetLogEntryHandler(m_PreviousHandler);
            SetDebugTrapHook(m_PreviousTrap);
            RegisterLogPreprocessor(nullptr);
            ResetStackTraceModes();
        }
        // Puts back the modes the expected texts rely on: None for Log and ScriptOnly for the
        // other five types. The array is indexed by LogType, so its order must follow the enum.
        static void ResetStackTraceModes()
        {
            // The overrides have to go first, because while one is in force a mode set for that
            // type does not show.
            SetStackTraceLogTypeOverride(kStackTraceLogTypeNoOverride);
            const StackTraceLogType initial[LogType_NumLevels] = {
                kStackTraceLogTypeScriptOnly, kStackTraceLogTypeScriptOnly, kStackTraceLogTypeScriptOnly,
                kStackTraceLogTypeNone, kStackTraceLogTypeScriptOnly, kStackTraceLogTypeScriptOnly};
            for (int t = 0; t < LogType_NumLevels; ++t)
                SetStackTraceLogType(static_cast<LogType>(t), initial[t]);
        }
        LogEntryHandler m_PreviousHandler = nullptr;
        DebugTrapHook m_PreviousTrap = nullptr;
    };
}

TEST(LogClassificationTest, FlagsSelectLogTypeAndConsoleRoutine)
{
    struct Case
    {
        LogMessageFlags flags;
        LogType type;
        LogType console;
    };
    // The two result columns are separate on purpose. 0x1000 is classified as a warning but
    // written by the error routine, and 0x1 | 0x2 is classified as Error while the console picks
    // Assert. Rows with two flags pin down which flag wins in each function.
    const Case cases[] = {
        {0x0, LogType_Log, LogType_Error},
        {0x1, LogType_Error, LogType_Error},
        {0x2, LogType_Assert, LogType_Assert},
        {0x4, LogType_Log, LogType_Log},
        {0x10, LogType_Error, LogType_Error},
        {0x40, LogType_Error, LogType_Error},
        {0x80, LogType_Warning, LogType_Warning},
        {0x100, LogType_Error, LogType_Error},
        {0x200, LogType_Warning, LogType_Warning},
        {0x400, LogType_Log, LogType_Log},
        {0x800, LogType_Error, LogType_Error},
        {0x1000, LogType_Warning, LogType_Error},
        {0x4000, LogType_Log, LogType_Error},
        {0x20000, LogType_Exception, LogType_Error},
        {0x20000 | 0x1, LogType_Exception, LogType_Error},
        {0x20000 | 0x400, LogType_Exception, LogType_Log},
        {0x40000, LogType_Log, LogType_Error},
        {0x200000, LogType_Assert, LogType_Assert},
        {0x1 | 0x2, LogType_Error, LogType_Assert},
        {0x2 | 0x80, LogType_Assert, LogType_Warning},
        {0x4 | 0x1, LogType_Error, LogType_Log},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.type, LogMessageFlagsToLogType(c.flags)) << std::hex << c.flags;
        EXPECT_EQ(c.console, LogMessageFlagsToConsoleLogType(c.flags)) << std::hex << c.flags;
    }
}

TEST(LogClassificationTest, ScriptTypeAndOptionsGiveFlags)
{
    struct Case
    {
        LogType type;
        int32_t options;
        LogMessageFlags flags;
    };
    // Only bit 0 of the options counts: 3 has it set and adds 0x40000, while 2 does not and leaves
    // the flags alone. Debug and the out-of-range type 77 both end up as a scripting assertion,
    // 0x200000.
    const Case cases[] = {
        {LogType_Error, 0, 0x100},
        {LogType_Assert, 0, 0x200000},
        {LogType_Warning, 0, 0x200},
        {LogType_Log, 0, 0x400},
        {LogType_Exception, 0, 0x20000},
        {LogType_Debug, 0, 0x200000},
        {static_cast<LogType>(77), 0, 0x200000},
        {LogType_Log, 1, 0x400 | 0x40000},
        {LogType_Error, 3, 0x100 | 0x40000},
        {LogType_Warning, 2, 0x200},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.flags, LogTypeOptionsToLogMessageFlags(c.type, c.options)) << c.type << " " << c.options;
    EXPECT_STREQ("Exception", GetLogTypeName(LogType_Exception));
    EXPECT_STREQ("Debug", GetLogTypeName(LogType_Debug));
    // 6 equals LogType_NumLevels, the first value past the named types.
    EXPECT_EQ(nullptr, GetLogTypeName(static_cast<LogType>(6)));
}

TEST(LogClassificationTest, ConsoleRoutinesCarryTheirType)
{
    // The handler is a plain function pointer, so the lambda cannot capture. It can reach this
    // vector only because the vector is static, and a static must be cleared by hand when the test
    // runs again in the same process.
    static std::vector<ConsoleLine> lines;
    lines.clear();
    LogEntryHandler previous = SetLogEntryHandler([](LogType type, const char* format, va_list args) {
        lines.push_back({type, Format(format, args)});
        return false;
    });
    printf_console("d%d", 5);
    InternalErrorConsole("e%d", 0);
    InternalAssertConsole("a%d", 1);
    InternalWarningConsole("w%d", 2);
    InternalLogConsole("l%d", 3);
    SetLogEntryHandler(previous);

    // A fatal check, since the loop below indexes two five-element arrays by the number of
    // captured lines.
    ASSERT_EQ(5u, lines.size());
    const LogType types[] = {LogType_Debug, LogType_Error, LogType_Assert, LogType_Warning, LogType_Log};
    const char* texts[] = {"d5", "e0", "a1", "w2", "l3"};
    for (size_t i = 0; i < lines.size(); ++i)
    {
        EXPECT_EQ(types[i], lines[i].type);
        EXPECT_EQ(texts[i], lines[i].text);
    }
}

namespace
{
    struct FormCase
    {
        const char* name;
        LogMessageFlags flags;
        const char* message;
        StackTraceLogType errorMode;  // mode of Error for the case
        const char* expected;
        LogType console;
    };
}

TEST_F(LogAssertTest, ConsoleForms)
{
    // The short form is the message and a line break. The long form adds the trace, a space, the
    // file and line, and a blank line. With mode None an ordinary error is short, but a script
    // error stays long, and it stays long even with the no-stack-trace flag that shortens an
    // ordinary error. Flag word 0 counts as Log, whose mode here is None, so it is short although
    // the error routine writes it.
    const FormCase cases[] = {
        {"plain log is short", 0x4, "hello", kStackTraceLogTypeScriptOnly, "hello\n", LogType_Log},
        {"error is long with empty trace", 0x1, "broken", kStackTraceLogTypeScriptOnly,
         "broken \n(Filename: Source.cpp Line: 42)\n\n", LogType_Error},
        {"error with Full mode carries the placeholder trace", 0x1, "broken", kStackTraceLogTypeFull,
         "broken\nStacktrace is not supported on this platform. \n(Filename: Source.cpp Line: 42)\n\n", LogType_Error},
        {"error with None mode is short", 0x1, "broken", kStackTraceLogTypeNone, "broken\n", LogType_Error},
        {"no-stack-trace error is short", 0x1 | 0x40000, "quiet", kStackTraceLogTypeFull, "quiet\n", LogType_Error},
        {"no-stack-trace script error keeps the long form", 0x100 | 0x40000, "script", kStackTraceLogTypeFull,
         "script \n(Filename: Source.cpp Line: 42)\n\n", LogType_Error},
        {"script error forces the long form", 0x100 | 0x4000, "script", kStackTraceLogTypeNone,
         "script \n(Filename: Source.cpp Line: 42)\n\n", LogType_Error},
        {"compile warning goes to the error routine", 0x1000, "warn", kStackTraceLogTypeNone,
         "warn \n(Filename: Source.cpp Line: 42)\n\n", LogType_Error},
        {"flags zero is a log written as error", 0x0, "zero", kStackTraceLogTypeFull, "zero\n", LogType_Error},
        {"script log line", 0x400 | 0x4000, "say", kStackTraceLogTypeFull, "say\n", LogType_Log},
    };
    for (const FormCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        gConsole.clear();
        // Changes the mode of Error alone. Rows classified as Warning or Log keep the modes from
        // SetUp, whatever their errorMode says.
        SetStackTraceLogType(LogType_Error, c.errorMode);
        DebugStringToFile(Record(c.message, c.flags));
        ASSERT_EQ(1u, gConsole.size());
        EXPECT_EQ(c.expected, gConsole[0].text);
        EXPECT_EQ(c.console, gConsole[0].type);
    }
}

TEST_F(LogAssertTest, ScriptErrorFromTheBindingsLooksAsOnTheDevice)
{
    SetStackTraceLogType(LogType_Error, kStackTraceLogTypeNone);
    DebugStringToFileData data;
    data.message = "Something failed";
    data.file = "./Runtime/Export/Debug/Debug.bindings.h";
    data.line = 35;
    // The flags come to 0x100 | 0x4000. The scripting error bit is what keeps the file and line in
    // the output even though the mode is None.
    data.flags = LogTypeOptionsToLogMessageFlags(LogType_Error, 0) | kMayIgnoreLineNumber;
    DebugStringToFile(data);
    ASSERT_EQ(1u, gConsole.size());
    EXPECT_EQ("Something failed \n(Filename: ./Runtime/Export/Debug/Debug.bindings.h Line: 35)\n\n", gConsole[0].text);
}

TEST_F(LogAssertTest, PostprocessedRecordKeepsItsOwnStackTraces)
{
    // Null console trace and a one-line message: the one-line long form.
    DebugStringToFileData data = Record("done", kError | kStacktraceIsPostprocessed);
    // Null and empty differ here. The record's default is an empty string, and it takes a null
    // trace together with a message without line breaks to get the form that puts message and
    // location on one line.
    data.consoleStackTrace = nullptr;
    DebugStringToFile(data);

    // A trace of its own is written under the message.
    DebugStringToFileData traced = Record("failed", kError | kStacktraceIsPostprocessed);
    traced.consoleStackTrace = "at Foo()\nat Bar()";
    DebugStringToFile(traced);

    // A multi-line message with a null trace still gets the blank-line form.
    DebugStringToFileData multi = Record("two\nlines", kError | kStacktraceIsPostprocessed);
    multi.consoleStackTrace = nullptr;
    DebugStringToFile(multi);

    ASSERT_EQ(3u, gConsole.size());
    EXPECT_EQ("done (Filename: Source.cpp Line: 42)\n", gConsole[0].text);
    EXPECT_EQ("failed\nat Foo()\nat Bar() \n(Filename: Source.cpp Line: 42)\n\n", gConsole[1].text);
    EXPECT_EQ("two\nlines \n(Filename: Source.cpp Line: 42)\n\n", gConsole[2].text);
}

// Mode None takes precedence over the postprocessed flag: the record's own trace is dropped and
// the short form is used, where the same flags under ScriptOnly would print the trace.
TEST_F(LogAssertTest, PostprocessedFlagIsIgnoredWhenTheModeIsNone)
{
    SetStackTraceLogType(LogType_Error, kStackTraceLogTypeNone);
    DebugStringToFileData data = Record("plain", kError | kStacktraceIsPostprocessed);
    data.consoleStackTrace = "ignored";
    DebugStringToFile(data);
    ASSERT_EQ(1u, gConsole.size());
    EXPECT_EQ("plain\n", gConsole[0].text);
}

TEST_F(LogAssertTest, NullTextsAreWrittenAsEmpty)
{
    DebugStringToFileData data = Record(nullptr, kError);
    data.file = nullptr;
    DebugStringToFile(data);
    ASSERT_EQ(1u, gConsole.size());
    // The leading space is the one that follows the message in the long form, and the two spaces
    // before "Line" enclose the empty file name.
    EXPECT_EQ(" \n(Filename:  Line: 42)\n\n", gConsole[0].text);
}

namespace
{
    std::string gSeenMessage;
    LogMessageFlags gSeenFlags = 0;

    // Stands in for the scripting layer. It copies what it was given so that the test can look at
    // it later, then fills every output. The two traces differ on purpose, so the console text
    // shows which one was used.
    void FakePreprocessor(const LogPreprocessorString& message, LogPreprocessorString& handlerStackTrace,
                          LogPreprocessorString& consoleStackTrace, LogPreprocessorString& file,
                          int* line, int* column, LogMessageFlags flags, int32_t)
    {
        gSeenMessage = message.c_str();
        gSeenFlags = flags;
        handlerStackTrace = "Script.Frame()";
        consoleStackTrace = "Script.Frame() (at Assets/Script.cs:7)";
        file = "Assets/Script.cs";
        *line = 7;
        *column = 3;
    }
}

TEST_F(LogAssertTest, ScriptOnlyModeRunsThePreprocessor)
{
    RegisterLogPreprocessor(FakePreprocessor);
    DebugStringToFile(Record("from script", kError));
    ASSERT_EQ(1u, gConsole.size());
    EXPECT_EQ("from script", gSeenMessage);
    EXPECT_EQ(kError, gSeenFlags);
    EXPECT_EQ("from script\nScript.Frame() (at Assets/Script.cs:7) \n(Filename: Assets/Script.cs Line: 7)\n\n", gConsole[0].text);

    // Log lines (mode None) never reach it.
    gSeenMessage.clear();
    DebugStringToFile(Record("just a log", kLog));
    EXPECT_TRUE(gSeenMessage.empty());
}

TEST_F(LogAssertTest, StackTraceOverridesWinOverSettings)
{
    SetStackTraceLogTypeOverride(LogType_Warning, kStackTraceLogTypeFull);
    EXPECT_EQ(kStackTraceLogTypeFull, GetStackTraceLogType(LogType_Warning));
    // This mode is set while an override is in force, and it is not remembered: after the
    // overrides are cleared below, the warning mode is still Full, not None.
    SetStackTraceLogType(LogType_Warning, kStackTraceLogTypeNone);
    EXPECT_EQ(kStackTraceLogTypeFull, GetStackTraceLogType(LogType_Warning));

    // Clearing the overrides keeps the modes in force.
    SetStackTraceLogTypeOverride(kStackTraceLogTypeNoOverride);
    EXPECT_EQ(kStackTraceLogTypeNoOverride, GetStackTraceLogTypeOverride(LogType_Warning));
    EXPECT_EQ(kStackTraceLogTypeFull, GetStackTraceLogType(LogType_Warning));
    SetStackTraceLogType(LogType_Warning, kStackTraceLogTypeNone);
    EXPECT_EQ(kStackTraceLogTypeNone, GetStackTraceLogType(LogType_Warning));

    // The overload without a log type applies the override to all of them, as the loop confirms.
    SetStackTraceLogTypeOverride(kStackTraceLogTypeNone);
    for (int t = 0; t < LogType_NumLevels; ++t)
        EXPECT_EQ(kStackTraceLogTypeNone, GetStackTraceLogType(static_cast<LogType>(t)));
}

TEST_F(LogAssertTest, DebugTrapIsRaisedAfterTheMessageIsWritten)
{
    DebugStringToFile(Record("fatal", kError | kFatal));
    // The count stays at 1 after the second record too, because that one has kError without
    // kFatal.
    EXPECT_EQ(1, gTraps);
    EXPECT_EQ(1u, gLinesAtTrap);
    DebugStringToFile(Record("fine", kError));
    EXPECT_EQ(1, gTraps);
}

TEST_F(LogAssertTest, HandlerReturningFalseSuppressesTheLine)
{
    testing::internal::CaptureStdout();
    DebugStringToFile(Record("hidden", kLog));
    gWriteToConsole = true;
    DebugStringToFile(Record("shown", kLog));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ("shown\n", out);
    // Both lines reached the handler, so its return value decides only about the output, not about
    // whether it is told.
    EXPECT_EQ(2u, gConsole.size());
}

// Format reads the handler's argument list to its end. If the same list were then used for
// printing, the values would be undefined, so the console routine has to give the handler a list
// of its own.
TEST_F(LogAssertTest, ArgumentsSurviveAHandlerThatReadsThem)
{
    // The handler walks the argument list; the console must still see the
    // values from the start.
    gWriteToConsole = true;
    testing::internal::CaptureStdout();
    printf_console("%s=%d %s\n", "answer", 42, "tail-text-that-is-long-enough");
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ("answer=42 tail-text-that-is-long-enough\n", out);
    ASSERT_EQ(1u, gConsole.size());
    EXPECT_EQ(out, gConsole[0].text);
}

TEST_F(LogAssertTest, FormattedMessagesOfAnyLength)
{
    // Long enough to outgrow a 4096-byte buffer. The expected line has 5003 characters: 5000, then
    // "|9", then the line break the sink adds.
    const std::string longText(5000, 'x');
    DebugStringToFileFormatted(kLog, "f.cpp", 1, 0, "%s|%d", longText.c_str(), 9);
    ASSERT_EQ(1u, gConsole.size());
    EXPECT_EQ(longText + "|9\n", gConsole[0].text);

    gConsole.clear();
    LogStringMsg("value %d", 3);
    ASSERT_EQ(1u, gConsole.size());
    EXPECT_EQ("value 3\n", gConsole[0].text);
}

// ---- log callbacks and depth --------------------------------------------------------

namespace
{
    // Keeps the message as a string of its own, because the record's pointers are good only while
    // the callback runs.
    struct SeenCallback
    {
        std::string message;
        LogType type;
        bool mainThread;
        int32_t identifier;
    };
    std::vector<SeenCallback> gCallbacks;
    bool gLogFromCallback = false;

    // Records the message first and only then logs a new one from inside the callback. That nested
    // message must not reach the callbacks again, or this function would call itself without end.
    void RecordLogMessage(const DebugStringToFileData& data, LogType type, bool mainThread)
    {
        gCallbacks.push_back({data.message, type, mainThread, data.identifier});
        if (gLogFromCallback)
            DebugStringToFile(Record("from callback", kLog));
    }
}

TEST_F(LogAssertTest, CallbacksHearOnlyOutermostMessagesAndThirdLevelIsDropped)
{
    gCallbacks.clear();
    gLogFromCallback = true;
    static bool logFromHandler;
    logFromHandler = true;
    // Replaces the fixture's capture handler for this test and logs once more from inside the
    // console step. The outer message is the first level, the callback's message the second, and
    // the one logged here the third, which the sink drops.
    LogEntryHandler capture = SetLogEntryHandler([](LogType type, const char* format, va_list args) {
        const std::string text = Format(format, args);
        gConsole.push_back({type, text});
        // Logged while two messages of this thread are being handled.
        if (logFromHandler && text == "from callback\n")
            DebugStringToFile(Record("third level", kLog));
        return false;
    });
    GlobalCallbacks::Get().logMessage.Register(RecordLogMessage);

    DebugStringToFileData outer = Record("outer", kLog);
    outer.identifier = 17;
    DebugStringToFile(outer);

    // Unregistering comes before the checks, because a failing ASSERT leaves the test at once and
    // would keep the callback registered for later tests.
    GlobalCallbacks::Get().logMessage.Unregister(RecordLogMessage);
    SetLogEntryHandler(capture);
    gLogFromCallback = false;

    ASSERT_EQ(1u, gCallbacks.size());
    EXPECT_EQ("outer", gCallbacks[0].message);
    EXPECT_EQ(LogType_Log, gCallbacks[0].type);
    EXPECT_TRUE(gCallbacks[0].mainThread);
    EXPECT_EQ(17, gCallbacks[0].identifier);

    // The callback's message is written (before the outer one, which is
    // written after the callbacks ran); the third level is not.
    ASSERT_EQ(2u, gConsole.size());
    EXPECT_EQ("from callback\n", gConsole[0].text);
    EXPECT_EQ("outer\n", gConsole[1].text);

    // The depth is back to zero: the next message reaches the callbacks again.
    gCallbacks.clear();
    GlobalCallbacks::Get().logMessage.Register(RecordLogMessage);
    DebugStringToFile(Record("again", kError));
    GlobalCallbacks::Get().logMessage.Unregister(RecordLogMessage);
    ASSERT_EQ(1u, gCallbacks.size());
    EXPECT_EQ(LogType_Error, gCallbacks[0].type);
}

TEST_F(LogAssertTest, NotifyFlagOffKeepsCallbacksOut)
{
    gCallbacks.clear();
    GlobalCallbacks::Get().logMessage.Register(RecordLogMessage);
    DebugStringToFileData data = Record("silent", kLog);
    // Turns off only the callbacks; the console line is still written, as the last check shows.
    data.notifyCallbacks = false;
    DebugStringToFile(data);
    GlobalCallbacks::Get().logMessage.Unregister(RecordLogMessage);
    EXPECT_TRUE(gCallbacks.empty());
    EXPECT_EQ(1u, gConsole.size());
}

TEST_F(LogAssertTest, CallbacksOnOtherThreadsAreToldSo)
{
    gCallbacks.clear();
    GlobalCallbacks::Get().logMessage.Register(RecordLogMessage);
    // Joining before the vector is read matters twice: the message has been handled by then, and
    // gCallbacks, which has no lock, is never used by two threads at once.
    std::thread([] { DebugStringToFile(Record("worker", kAssetImportWarning)); }).join();
    GlobalCallbacks::Get().logMessage.Unregister(RecordLogMessage);
    ASSERT_EQ(1u, gCallbacks.size());
    EXPECT_FALSE(gCallbacks[0].mainThread);
    EXPECT_EQ(LogType_Warning, gCallbacks[0].type);
}

// ---- clean-entry handlers --------------------------------------------------------------

namespace
{
    std::vector<std::string> gClean;
    // The number put in front is the LogType value, so "A0:" is an error heard by A and "B3:" a
    // plain log heard by B.
    bool CleanA(LogType type, const char* format, va_list args)
    {
        gClean.push_back("A" + std::to_string(type) + ":" + Format(format, args));
        return true;
    }
    bool CleanB(LogType type, const char* format, va_list args)
    {
        gClean.push_back("B" + std::to_string(type) + ":" + Format(format, args));
        return true;
    }
}

TEST_F(LogAssertTest, CleanEntryHandlersEachGetTheWholeEntry)
{
    gClean.clear();
    AddCleanLogEntryHandler(CleanA);
    AddCleanLogEntryHandler(CleanB);

    DebugStringToFile(Record("an error", kError));
    // The postprocessed flag makes the sink take the record's handler trace as it is, so the trace
    // text in the expected entry is known exactly.
    DebugStringToFileData assertion = Record("x > 0", kAssert | kStacktraceIsPostprocessed);
    assertion.handlerStackTrace = "at Check()";
    DebugStringToFile(assertion);
    DebugStringToFile(Record("bare assert", kAssert | kStacktraceIsPostprocessed));

    RemoveCleanLogEntryHandler(CleanA);
    DebugStringToFile(Record("only B", kLog));
    ReleaseLogHandlers();
    DebugStringToFile(Record("nobody", kLog));

    // An entry is the message, then the trace on a new line if there is one, then two line breaks.
    // Asserts get "Assertion failed: " in front. Both handlers receive the full text, so the first
    // one reading its arguments must not affect the second. No entry contains "nobody", since all
    // handlers were released by then.
    const std::vector<std::string> expected = {
        "A0:an error\n\n", "B0:an error\n\n",
        "A1:Assertion failed: x > 0\nat Check()\n\n", "B1:Assertion failed: x > 0\nat Check()\n\n",
        "A1:Assertion failed: bare assert\n\n", "B1:Assertion failed: bare assert\n\n",
        "B3:only B\n\n",
    };
    EXPECT_EQ(expected, gClean);
}

// ---- repeating messages -----------------------------------------------------------------

TEST_F(LogAssertTest, RepeatingMessagesAreLoggedOncePerTripleUntilCleared)
{
    // The remembered set exists from runtime start on; what this start
    // began is cleaned up at the end of the test.
    RegisterRuntimeInitializeAndCleanup::ScopedStartedRegistrarsKept startedRegistrarsKept;
    RegisterRuntimeInitializeAndCleanup::ExecuteInitializations();

    LogRepeatingStringWithFlags("every frame", kLog, 5);
    LogRepeatingStringWithFlags("every frame", kLog, 5);
    LogRepeatingStringWithFlags("every frame", kLog, 6);          // other object
    LogRepeatingStringWithFlags("every frame", kError, 5);        // other flags
    LogRepeatingStringWithFlags("every frame!", kLog, 5);         // other text
    LogRepeatingStringWithFlags("every frame", kLog, 6);
    // The first, third, fourth and fifth calls are new combinations of text, flags and instance
    // ID. The second and the sixth repeat earlier ones and write nothing.
    EXPECT_EQ(4u, gConsole.size());

    ClearRepeatingLogMessageState();
    LogRepeatingStringWithFlags("every frame", kLog, 5);
    EXPECT_EQ(5u, gConsole.size());
    // Forgets the last message as well, so that no later test finds its text already remembered.
    ClearRepeatingLogMessageState();
}

// ---- long texts ---------------------------------------------------------------------------

TEST_F(LogAssertTest, TextLineByLineSplitsOnBreaks)
{
    // A "\r\n" pair ends one line, and empty lines print nothing, so neither the leading break nor
    // the blank line in the middle shows up.
    DebugTextLineByLine("\r\nfirst line\r\n\r\nsecond line");
    ASSERT_EQ(2u, gConsole.size());
    EXPECT_EQ("first line\n", gConsole[0].text);
    EXPECT_EQ("second line\n", gConsole[1].text);
    EXPECT_EQ(LogType_Debug, gConsole[0].type);
}

TEST_F(LogAssertTest, TextLineByLineCutsLongLines)
{
    const std::string line(2500, 'q');
    // The default limit of 1023 splits 2500 characters into 1023, 1023 and 454, and each piece
    // gains a line break, giving 1024, 1024 and 455.
    DebugTextLineByLine(line.c_str(), -1);
    ASSERT_EQ(3u, gConsole.size());
    EXPECT_EQ(1024u, gConsole[0].text.size());
    EXPECT_EQ(1024u, gConsole[1].text.size());
    EXPECT_EQ(455u, gConsole[2].text.size());

    gConsole.clear();
    // The cut starts afresh on each line: "g" is left over from the first line and is not joined
    // with "hi".
    DebugTextLineByLine("abcdefg\nhi", 3);
    std::vector<std::string> texts;
    for (const ConsoleLine& l : gConsole)
        texts.push_back(l.text);
    EXPECT_EQ((std::vector<std::string>{"abc\n", "def\n", "g\n", "hi\n"}), texts);

    // A longer limit than the stack piece, and lengths that would never
    // advance, do not hang.
    gConsole.clear();
    const std::string wide(3000, 'w');
    DebugTextLineByLine(wide.c_str(), 2000);
    ASSERT_EQ(2u, gConsole.size());
    EXPECT_EQ(2001u, gConsole[0].text.size());
    gConsole.clear();
    // A limit of 0 still prints the text and returns, and a null text prints nothing, so the two
    // calls together leave one line.
    DebugTextLineByLine("short", 0);
    DebugTextLineByLine(nullptr, 10);
    ASSERT_EQ(1u, gConsole.size());
}

// ---- many logging threads ------------------------------------------------------------------

namespace
{
    // Counted from all logging threads at once, so the counters must be atomic.
    std::atomic<int> gConcurrentCallbackCalls{0};
    void CountLogMessage(const DebugStringToFileData&, LogType, bool) { gConcurrentCallbackCalls++; }
    void OtherLogListener(const DebugStringToFileData&, LogType, bool) {}
    std::atomic<int> gConcurrentLines{0};
}

// Does not use the fixture, whose capture handler appends to an unlocked vector. The handler here
// only counts and never reads its arguments.
TEST(LogConcurrencyTest, ThreadsLogWhileListenersComeAndGo)
{
    gConcurrentCallbackCalls = 0;
    gConcurrentLines = 0;
    LogEntryHandler previous = SetLogEntryHandler([](LogType, const char*, va_list) {
        gConcurrentLines++;
        return false;
    });
    GlobalCallbacks::Get().logMessage.Register(CountLogMessage);

    std::atomic<bool> stop{false};
    // Keeps adding and removing another listener, so the callback list changes while the loggers
    // are going through it. The loop ends only after a full pair, so this listener is gone when
    // the thread finishes.
    std::thread churn([&] {
        while (!stop.load())
        {
            GlobalCallbacks::Get().logMessage.Register(OtherLogListener);
            GlobalCallbacks::Get().logMessage.Unregister(OtherLogListener);
        }
    });
    constexpr int kThreads = 4;
    constexpr int kMessages = 500;
    std::vector<std::thread> loggers;
    for (int t = 0; t < kThreads; ++t)
        loggers.emplace_back([] {
            for (int i = 0; i < kMessages; ++i)
                ErrorStringMsg("message %d", i);
        });
    // The loggers are joined before the stop flag is set, so the listener list keeps changing for
    // as long as messages are logged.
    for (auto& t : loggers)
        t.join();
    stop = true;
    churn.join();

    GlobalCallbacks::Get().logMessage.Unregister(CountLogMessage);
    SetLogEntryHandler(previous);
    // Exactly 4 * 500 = 2000 calls, so no message was lost or reported twice. It also shows that
    // nesting depth is counted per thread: with a shared count, messages logged at the same moment
    // would look nested and miss the callbacks.
    EXPECT_EQ(kThreads * kMessages, gConcurrentCallbackCalls.load());
    EXPECT_EQ(kThreads * kMessages, gConcurrentLines.load());
    EXPECT_EQ(0u, GlobalCallbacks::Get().logMessage.GetNumRegistered());
}

// The allocators never call the log; the log installs their sink when the
// library loads, so their messages arrive as ordinary records.
TEST_F(LogAssertTest, AllocatorMessagesReachTheLogThroughTheSinkTheLogInstalls)
{
    SetStackTraceLogType(LogType_Error, kStackTraceLogTypeScriptOnly);
    // Goes in through the allocator's own entry point, and nothing in the test connects it to the
    // log. The record comes out in the long form with the given file and line, and the trap fires
    // after the line is written.
    AllocatorMessage(kAllocatorFatalFlags, "Alloc.cpp", 7, "Overflow in memory allocator.");
    ASSERT_EQ(1u, gConsole.size());
    EXPECT_EQ("Overflow in memory allocator. \n(Filename: Alloc.cpp Line: 7)\n\n", gConsole[0].text);
    EXPECT_EQ(LogType_Error, gConsole[0].type);
    EXPECT_EQ(1, gTraps);
    EXPECT_EQ(1u, gLinesAtTrap);

    gConsole.clear();
    // Plain allocator text skips the record form: it arrives as Debug output with no location and
    // no extra line break.
    AllocatorConsoleText("Memory overview\n");
    ASSERT_EQ(1u, gConsole.size());
    EXPECT_EQ("Memory overview\n", gConsole[0].text);
    EXPECT_EQ(LogType_Debug, gConsole[0].type);
}
} // namespace LogAssertTestsFile
