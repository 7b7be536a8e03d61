// Exception texts and unhandled exceptions as the engine reaches them:
// a fabricated chain Outer(Inner) described by its innermost exception,
// traced innermost first with the outer one introduced by its own line;
// a message of only spaces; the argument errors; each exception of a chain
// logged as its own entry, outermost first; and an unhandled exception on the main
// thread logged while the process goes on (what the native handler records
// for a crash report is the engine's bindings' own test).
#include "ScriptAPI/CoreModule/Tests/CoreModuleTestFixture.h"

namespace LogWriterAndExceptionTestsFile
{
using coremoduletest::CoreModuleTest;

// The core library's exception fields, as the core module reads them.
struct ExceptionFields
{
    PelmarObject header;
    PelmarString* m_Message;
    PelmarObject* m_Inner;
    PelmarString* m_StackTrace;
};

class LogWriterAndExceptionTest : public CoreModuleTest
{
protected:
    // A raised-looking exception: its message, the frames its stack-trace
    // text names, and the exception it wraps.
    static ScriptingObjectPtr Fabricate(const char* name, const char* message, const char* frames, ScriptingObjectPtr inner = nullptr)
    {
        PelmarObject* exception = pelmar_exception_from_name_msg(pelmar_get_corlib(), "System", name, message);
        auto* fields = reinterpret_cast<ExceptionFields*>(exception);
        pelmar_gc_wbarrier_set_field(exception, &fields->m_StackTrace, reinterpret_cast<PelmarObject*>(pelmar_string_new_wrapper(frames)));
        pelmar_gc_wbarrier_set_field(exception, &fields->m_Inner, reinterpret_cast<PelmarObject*>(inner));
        return reinterpret_cast<ScriptingObjectPtr>(exception);
    }
    struct Extracted
    {
        std::string message;
        std::string trace;
        std::string raised;
    };
    Extracted Extract(ScriptingObjectPtr exception)
    {
        ScriptingObjectPtr message = nullptr;
        ScriptingObjectPtr trace = nullptr;
        const Outcome outcome = CallCore("StackTraceUtility", "ExtractStringFromExceptionInternal", 3, nullptr, [&](ScriptingArguments& a) {
            a.AddObject(exception);
            a.AddOutObject(&message);
            a.AddOutObject(&trace);
        });
        return {Text(message), Text(trace), ClassOf(outcome)};
    }
    int LineIndexOf(const char* text) const
    {
        int index = 0;
        for (const std::string& line : m_Log->GetLines())
        {
            if (line.find(text) != std::string::npos)
                return index;
            ++index;
        }
        return -1;
    }
};

TEST_F(LogWriterAndExceptionTest, AChainIsDescribedByItsInnermostAndTracedInnermostFirst)
{
    ScriptingObjectPtr inner = Fabricate("ArgumentException", "inner failed", "  at Inner.Throw ()");
    ScriptingObjectPtr outer = Fabricate("InvalidOperationException", "outer failed", "  at Outer.Catch ()", inner);
    const Extracted text = Extract(outer);
    EXPECT_EQ("(none)", text.raised);
    EXPECT_EQ("ArgumentException: inner failed", text.message);
    EXPECT_EQ("  at Inner.Throw ()\nRethrow as InvalidOperationException: outer failed\n  at Outer.Catch ()\n", text.trace);

    // A single exception: its own frames only.
    EXPECT_EQ("  at Outer.Catch ()\n", Extract(Fabricate("InvalidOperationException", "alone", "  at Outer.Catch ()")).trace);
}

TEST_F(LogWriterAndExceptionTest, AMessageOfOnlySpacesLeavesTheTypeNameAlone)
{
    EXPECT_EQ("ArgumentException", Extract(Fabricate("ArgumentException", "   ", "")).message);
}

TEST_F(LogWriterAndExceptionTest, ExtractingFromNothingOrANonExceptionIsAnArgumentError)
{
    EXPECT_EQ("System.ArgumentException", Extract(nullptr).raised);
    EXPECT_EQ("System.ArgumentException", Extract(reinterpret_cast<ScriptingObjectPtr>(scripting_string_new("text"))).raised);
}

TEST_F(LogWriterAndExceptionTest, PrintingAChainLogsEachExceptionOnceOutermostFirst)
{
    ScriptingObjectPtr inner = Fabricate("ArgumentException", "inner failed", "");
    ScriptingObjectPtr outer = Fabricate("InvalidOperationException", "outer failed", "", inner);
    m_Log->Clear();
    EXPECT_FALSE(CallCore("UnhandledExceptionHandler", "PrintException", 1, nullptr, [&](ScriptingArguments& a) { a.AddObject(outer); }).Raised());
    // Two entries, each described by the innermost exception of what it
    // logs: the outer one's trace introduces it, the inner one's does not.
    EXPECT_EQ(2, CountLines("ArgumentException: inner failed"));
    EXPECT_EQ(1, CountLines("Rethrow as InvalidOperationException: outer failed"));
    EXPECT_EQ(LineIndexOf("ArgumentException: inner failed"), LineIndexOf("Rethrow as InvalidOperationException: outer failed"))
        << "the outer exception is logged first";
}

TEST_F(LogWriterAndExceptionTest, AnUnhandledExceptionOnTheMainThreadIsLoggedAndRecordedAndTheProcessGoesOn)
{
    ScriptingObjectPtr inner = Fabricate("ArgumentException", "inner failed", "  at Inner.Throw ()");
    ScriptingObjectPtr outer = Fabricate("InvalidOperationException", "outer failed", "  at Outer.Catch ()", inner);
    m_Log->Clear();
    const Outcome handled = CallCore("UnhandledExceptionHandler", "HandleUnhandledException", 1, nullptr,
                                     [&](ScriptingArguments& a) { a.AddObject(outer); });
    EXPECT_FALSE(handled.Raised()) << MessageOf(handled);
    EXPECT_EQ(2, CountLines("ArgumentException: inner failed"));
    EXPECT_EQ(1, CountLines("Rethrow as InvalidOperationException: outer failed"));
    // Reaching this line is the point: the native handler has returned.
}

// Script code may throw any object. One that is no exception has no message
// or trace to print, but it still reaches the native handler, which logs
// (and records) it without details.
TEST_F(LogWriterAndExceptionTest, AnUnhandledObjectThatIsNoExceptionStillReachesTheNativeHandler)
{
    m_Log->Clear();
    ScriptingObjectPtr thrown = reinterpret_cast<ScriptingObjectPtr>(scripting_string_new("not an exception"));
    const Outcome handled = CallCore("UnhandledExceptionHandler", "HandleUnhandledException", 1, nullptr,
                                     [&](ScriptingArguments& a) { a.AddObject(thrown); });
    EXPECT_FALSE(handled.Raised()) << MessageOf(handled);
    EXPECT_EQ(1, CountLines("Unhandled script exception : "));
    EXPECT_EQ(0, CountLines("not an exception")) << "nothing of the object is printed as an exception";
}
} // namespace LogWriterAndExceptionTestsFile
