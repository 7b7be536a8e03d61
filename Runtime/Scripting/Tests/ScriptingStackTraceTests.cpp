/*
 * Checks how script stack traces are rewritten for display and how the log preprocessor fetches
 * them from a running script runtime. The first tests hand text straight to PostprocessStacktrace,
 * whose result depends on the file system's current directory, so their fixture sets that
 * directory and puts it back. The later ones boot the runtime, plant a trace through the probe's
 * SetTrace, and then call ExtractStacktrace or log through DebugStringToFile. A planted trace
 * stays in force for later extractions until the next SetTrace replaces it.
 */
#include "Runtime/Scripting/ScriptingStackTrace.h"
#include "Runtime/Scripting/Tests/MonoStartupTestFixture.h"
#include "Runtime/VirtualFileSystem/FileSystem.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

// Its own namespace: test files share translation units in unity builds.
namespace ScriptingStackTraceTestsFile
{

namespace
{
    // The current directory is "/tmp" for these cases, so "/tmp/" is cut.
    class StackTracePostprocessTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // Must be read before Start, after which a file system exists either way. It records
            // whether this fixture brought the file system up, so that TearDown shuts down only
            // what was started here.
            m_Started = GetFileSystem() == nullptr;
            FileSystem::Start();
            // The call hands back the directory it replaces, which is kept for TearDown.
            m_Previous = GetFileSystem()->SetCurrentDirectory(core::string("/tmp"));
        }
        void TearDown() override
        {
            // The directory is restored first, because this goes through the file system that
            // Shutdown may take away.
            GetFileSystem()->SetCurrentDirectory(m_Previous);
            if (m_Started)
                FileSystem::Shutdown();
        }
        static std::string Strip(const char* trace)
        {
            // The starting text tells a call that leaves the output alone from one that writes an
            // empty trace: a null trace gives "untouched", an empty one gives "".
            core::string out("untouched");
            PostprocessStacktrace(trace, out);
            return std::string(out.c_str());
        }

        bool m_Started = false;
        core::string m_Previous;
    };
}

TEST_F(StackTracePostprocessTest, RewriteTable)
{
    struct Case
    {
        const char* name;
        const char* full;
        const char* stripped;
    };
    // Each row's result also fixes an order of steps. In the second row the backslashes turn
    // first, giving C:/tmp/x/Player.cs, and only then is "/tmp/" cut, even from the middle, which
    // leaves C:x/Player.cs. A system frame is dropped when the line after it is a system frame
    // too, and loses its location when any other line follows. With no following line at all it is
    // kept whole, so a trailing newline changes the result.
    const Case cases[] = {
        {"a frame of the runtime: address out, location in parentheses, path relative",
         "  at Game.Player.Update () [0x00012] in C:\\Proj\\Player.cs:41 \r\n",
         "Game.Player.Update () (at C:/Proj/Player.cs:41)\n"},
        {"every occurrence of the current directory goes",
         "Game.Run ()  in C:\\tmp\\x\\Player.cs:41\n",
         "Game.Run () (at C:x/Player.cs:41)\n"},
        {"a path under the current directory loses it",
         "at Game.Player.Update () [0x00012] in /tmp/Assets/Player.cs:41\n",
         "Game.Player.Update () (at Assets/Player.cs:41)\n"},
        {"a run of engine frames keeps only the last, cut before its location",
         "ZeltoEngine.Debug.Log (System.Object) (at a.cs:1)\nZeltoEngine.Logger.Log () (at b.cs:2)\nSystem.Foo.Bar () (at c.cs:3)\nGame.Run () (at d.cs:4)\n",
         "System.Foo.Bar ()\nGame.Run () (at d.cs:4)\n"},
        {"a system frame on the very last line keeps its location",
         "Game.Run ()\nZeltoEngine.Debug.Log () (at a.cs:1)",
         "Game.Run ()\nZeltoEngine.Debug.Log () (at a.cs:1)\n"},
        {"with a following empty line the last system frame is cut",
         "ZeltoEngine.Debug.Log () (at a.cs:1)\n",
         "ZeltoEngine.Debug.Log ()\n"},
        {"wrappers, unmanaged frames and unknown methods are dropped",
         "(wrapper managed-to-native) Foo.Bar ()\nin (unmanaged) foo\nat <0x00000> <unknown method>\nx (wrapper delegate-invoke) y\nGame.Run ()\n",
         "Game.Run ()\n"},
        {"a whole bracketed line is dropped, a leading bracketed text is kept",
         "[0x1234]\n[Tag] Game.Run ()\n",
         "[Tag] Game.Run ()\n"},
        {"an address without a closing bracket stays",
         "Game.Run () [0x00012 in Foo.cs:1\n",
         "Game.Run () [0x00012 in Foo.cs:1\n"},
        {"unknown file names are removed",
         "Game.Run () [0x0]  in <filename unknown>:0 \n",
         "Game.Run () \n"},
        {"the editor's camera frame ends the trace",
         "Game.Run ()\nZeltoEditor.EditorGUIUtility:RenderGameViewCameras (x)\nGame.After ()\n",
         "Game.Run ()\n"},
        {"the last \"  in \" is the location",
         "Game.Run (in  in x)  in Foo.cs:3\n",
         "Game.Run (in  in x) (at Foo.cs:3)\n"},
        {"only empty lines give an empty trace", "\n \n\t\r\n", ""},
        {"an empty trace", "", ""},
        {"a system frame before a system-looking untrimmed line is kept: the next line is tested as it is",
         "System.A () (at a.cs:1)\n  System.B ()\nGame.Run ()\n",
         "System.A ()\nSystem.B ()\nGame.Run ()\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.stripped, Strip(c.full)) << c.name;
}

TEST_F(StackTracePostprocessTest, NullLeavesTheOutputAndSystemPrefixesAreExact)
{
    EXPECT_EQ("untouched", Strip(nullptr));
    // A name counts by its start alone, whatever follows the prefix.
    for (const char* line : {"ZeltoEditor.X", "ZeltoEngine.X", "System.X", "ZeltoScript.Lang.X", "Boo.Lang.X"})
        EXPECT_TRUE(IsSystemStacktraceType(core::string(line))) << line;
    // The prefix includes its dot, is case sensitive and must begin the string: "Systems.X" lacks
    // the dot and " System.X" starts with a space. The leading space is also why the indented line
    // in the table's last row does not count as a system frame.
    for (const char* line : {"system.X", " System.X", "Systems.X", "ZeltoEngineX", "Game.System.X", ""})
        EXPECT_FALSE(IsSystemStacktraceType(core::string(line))) << line;
}

TEST(StackTracePostprocessNoDirectoryTest, WithoutACurrentDirectoryNoPrefixIsRemoved)
{
    // A running file system would supply a current directory and spoil the premise, so the test is
    // skipped then.
    if (GetFileSystem() != nullptr)
        GTEST_SKIP() << "a file system is running";
    core::string out;
    PostprocessStacktrace("Game.Run ()  in /tmp/a.cs:1\n", out);
    EXPECT_STREQ("Game.Run () (at /tmp/a.cs:1)\n", out.c_str());
}

// ---- the log preprocessor over a started runtime ----

using namespace monotest;

namespace
{
    // The arguments are positional, the trace first and then the flag. With the flag set, the next
    // extraction fails inside script code instead of returning the trace.
    void SetScriptTrace(MonoStartupTest*, ScriptingInvocation call, const char* trace, bool throwIt)
    {
        call.Arguments().AddString(trace);
        call.Arguments().AddBoolean(throwIt);
        call.Invoke<void>();
    }
}

TEST_F(MonoStartupTest, LoggedErrorsCarryTheScriptTraceInBothForms)
{
    BootStandard();
    SetScriptTrace(this, ProbeCall("SetTrace"), "ZeltoEngine.Debug.LogError (System.Object)\nGame.Player.Update () [0x0001] in Player.cs:12\n", false);

    LogPreprocessorString stripped, full, file("Native.cpp");
    int line = 99, column = -1;
    // The full form is the trace, an empty line and the native location, built from the file and
    // line passed in. The stripped form is the same text after postprocessing. The LogError frame
    // is a system frame, but it survives because the line after it is not one, and it has no
    // location to cut.
    ExtractStacktrace("message", stripped, full, file, &line, &column, kError, 0);
    EXPECT_STREQ("ZeltoEngine.Debug.LogError (System.Object)\nGame.Player.Update () [0x0001] in Player.cs:12\n\n[Native.cpp line 99]", full.c_str());
    // The appended location is one bracketed line: the stripped form drops it.
    EXPECT_STREQ("ZeltoEngine.Debug.LogError (System.Object)\nGame.Player.Update () (at Player.cs:12)\n", stripped.c_str());

    // May ignore its line: the bare trace.
    ExtractStacktrace("message", stripped, full, file, &line, &column, LogMessageFlags(kError | kMayIgnoreLineNumber), 0);
    EXPECT_STREQ("ZeltoEngine.Debug.LogError (System.Object)\nGame.Player.Update () [0x0001] in Player.cs:12\n", full.c_str());

    // No stack trace wanted: nothing is touched.
    LogPreprocessorString untouched("keep");
    // One string serves as both outputs, so the single check below covers the stripped and the
    // full form.
    ExtractStacktrace("message", untouched, untouched, file, &line, &column, LogMessageFlags(kError | kDontExtractStacktrace), 0);
    EXPECT_STREQ("keep", untouched.c_str());

    // Through the log sink.
    m_Log->Clear();
    DebugStringToFile("Something failed", "Native.cpp", 7, -1, kError);
    // Asserted rather than expected, since the next check indexes the first line.
    ASSERT_EQ(1u, m_Log->GetLines().size());
    // The console shows the full trace.
    EXPECT_NE(std::string::npos, m_Log->GetLines()[0].find("Game.Player.Update () [0x0001] in Player.cs:12\n\n[Native.cpp line 7]")) << m_Log->GetLines()[0];
}

TEST_F(MonoStartupTest, AFailingOrEmptyExtractionLeavesTheTraces)
{
    BootStandard();
    // Distinct starting texts show which output, if either, was written.
    LogPreprocessorString stripped("a"), full("b"), file("Native.cpp");
    int line = 1, column = -1;

    SetScriptTrace(this, ProbeCall("SetTrace"), "", false);
    ExtractStacktrace("m", stripped, full, file, &line, &column, kError, 0);
    EXPECT_STREQ("a", stripped.c_str());
    EXPECT_STREQ("b", full.c_str());

    SetScriptTrace(this, ProbeCall("SetTrace"), "x", true);
    // Cleared so that the count below sees only the message of this extraction.
    m_Log->Clear();
    ExtractStacktrace("m", stripped, full, file, &line, &column, kError, 0);
    EXPECT_STREQ("b", full.c_str());
    EXPECT_EQ(1, CountLines("Failed to extract pelmar stacktrace from Log message\n"));

    // A thread not attached to the runtime never calls script code.
    SetScriptTrace(this, ProbeCall("SetTrace"), "Game.Run ()", false);
    // The trace set just before is a valid one and resets the throw flag, so an unchanged "b" can
    // only come from the thread being unattached. The join comes before the check because the
    // lambda writes to these locals by reference.
    std::thread([&] { ExtractStacktrace("m", stripped, full, file, &line, &column, kError, 0); }).join();
    EXPECT_STREQ("b", full.c_str());
}
} // namespace ScriptingStackTraceTestsFile
