/*
 * Checks the process-wide argument list: how options are matched, which arguments count as their
 * values, and what known options switch on. The first fixture stores a list through
 * SetProcessArguments and only looks things up in it. The second goes through SetupArgv, which
 * also acts on the options and so changes batch mode, headless mode and the stack trace modes.
 * Because all of this outlives a test, each fixture empties the list afterwards, and the second
 * also restores the modes it recorded before the test.
 */
#include "Runtime/Misc/ProcessArguments.h"
#include "Runtime/Bootstrap/BootConfig.h"
#include "Runtime/Logging/LogAssert.h"
#include <gtest/gtest.h>
#include <string>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace ProcessArgumentsTestsFile
{

namespace
{
    class ProcessArgumentsTest : public ::testing::Test
    {
    protected:
        void TearDown() override { SetProcessArguments(0, nullptr); }
        void Set(std::initializer_list<const char*> args)
        {
            // The pointer array ends with this call, while the literals it points to last for the
            // whole run. Lookups made after Set can count on the strings but not on the array.
            std::vector<const char*> v(args);
            SetProcessArguments(int(v.size()), v.data());
        }
    };
}

TEST_F(ProcessArgumentsTest, NoArgumentsUntilTheHostSetsThem)
{
    SetProcessArguments(0, nullptr);
    EXPECT_FALSE(HasARGV("debugallocator"));
    // A missing option and an option without a value both give an empty string; only HasARGV tells
    // them apart.
    EXPECT_EQ(GetFirstValueForARGV("debugallocator"), "");
}

TEST_F(ProcessArgumentsTest, OptionsMatchWithAsciiCaseFolded)
{
    Set({"/path/app", "-DebugAllocator", "-batchmode"});
    EXPECT_TRUE(HasARGV("debugallocator"));
    EXPECT_TRUE(HasARGV("BATCHMODE"));
    // The whole name has to match, so a prefix of "-DebugAllocator" is not enough.
    EXPECT_FALSE(HasARGV("debug"));
    EXPECT_FALSE(HasARGV("app"));
    // Neither counts: the first has no dash, and after one dash the second is named
    // "-debugallocator", with a dash of its own.
    Set({"debugallocator", "--debugallocator"});
    EXPECT_FALSE(HasARGV("debugallocator"));
}

TEST_F(ProcessArgumentsTest, TheFirstValueFollowsTheOption)
{
    // A dash followed by a digit is a value, so "-5" belongs to "-count", while "-other" starts a
    // new option and leaves "-logfile" without one.
    Set({"app", "-debugallocator", "1", "2", "-logfile", "-other", "-count", "-5", "-empty", "", "x"});
    EXPECT_EQ(GetFirstValueForARGV("debugallocator"), "1");
    EXPECT_EQ(GetFirstValueForARGV("LOGFILE"), "");  // next is an option
    EXPECT_EQ(GetFirstValueForARGV("count"), "-5");  // a negative number is a value
    EXPECT_EQ(GetFirstValueForARGV("empty"), "");
    EXPECT_EQ(GetFirstValueForARGV("missing"), "");
    Set({"app", "-last"});
    EXPECT_EQ(GetFirstValueForARGV("last"), "");
}

namespace ProcessArgumentsTests
{
    class ProcessArgumentsFlagsTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // Recorded for every log type, because a single option can change them all.
            for (int type = 0; type < LogType_NumLevels; ++type)
            {
                m_Modes[type] = GetStackTraceLogType(LogType(type));
                m_Overrides[type] = GetStackTraceLogTypeOverride(LogType(type));
            }
        }
        void TearDown() override
        {
            SetProcessArguments(0, nullptr);
            SetIsBatchmode(false);
            // The boot options can turn headless mode on by themselves, so a key left here would
            // reach later tests.
            BootConfig::GetGlobalConfig().RemoveAll();
            for (int type = 0; type < LogType_NumLevels; ++type)
            {
                // The override goes back first. The plain mode is written only where no override
                // was recorded, since with one in force the recorded mode may be no more than the
                // override's own answer.
                SetStackTraceLogTypeOverride(LogType(type), m_Overrides[type]);
                if (m_Overrides[type] == kStackTraceLogTypeNoOverride)
                    SetStackTraceLogType(LogType(type), m_Modes[type]);
            }
        }
        static void Setup(std::initializer_list<const char*> args)
        {
            std::vector<const char*> v(args);
            SetupArgv(int(v.size()), v.data());
        }
        StackTraceLogType m_Modes[LogType_NumLevels];
        StackTraceLogType m_Overrides[LogType_NumLevels];
    };

    typedef std::vector<std::string> Values;

    TEST_F(ProcessArgumentsFlagsTest, ValuesRunFromTheFirstOccurrenceToTheNextOption)
    {
        // For "x" the values are 1, -2, a lone dash and b: a negative number and a bare dash are
        // not options, and "-y" ends the run. "-X" is the same option again, but only the first
        // occurrence is read, so 4 never appears.
        Setup({"app", "-x", "1", "-2", "-", "b", "-y", "3", "-X", "4"});
        EXPECT_EQ(GetValuesForARGV("x"), (Values{"1", "-2", "-", "b"}));
        EXPECT_EQ(GetValuesForARGV("y"), (Values{"3"}));
        EXPECT_EQ(GetFirstValueForARGV("x"), "1");
        // An empty argument ends the values as an option would, so "after" is not collected.
        Setup({"app", "-empty", "", "after", "-last"});
        EXPECT_TRUE(GetValuesForARGV("empty").empty());
        EXPECT_TRUE(GetValuesForARGV("last").empty());
        EXPECT_EQ(GetFirstValueForARGV("last"), "");
        EXPECT_TRUE(GetValuesForARGV("missing").empty());
        // The program path is examined too.
        Setup({"-batchmode"});
        EXPECT_TRUE(IsBatchmode());
    }

    TEST_F(ProcessArgumentsFlagsTest, KnownFlagsTable)
    {
        struct Case
        {
            std::vector<const char*> args;
            bool batchmode;
            bool headless;
            bool human;
        };
        // "-nographics" gives headless only together with "-batchmode", while "-headless" works
        // alone and leaves a human in control. The last three rows take the human away without
        // turning batch mode on.
        const Case cases[] = {
            {{"app"}, false, false, true},
            {{"app", "-BatchMode"}, true, false, false},
            {{"app", "-headless"}, false, true, true},
            {{"app", "-batchmode", "-nographics"}, true, true, false},
            {{"app", "-nographics"}, false, false, true},
            {{"app", "-runNativeTests"}, false, false, false},
            {{"app", "-runEditorTests"}, false, false, false},
            {{"app", "-AUTOMATED"}, false, false, false},
        };
        for (const Case& c : cases)
        {
            // The last argument is the option that sets a row apart, so it labels the failure.
            SCOPED_TRACE(c.args.back());
            SetupArgv(int(c.args.size()), c.args.data());
            EXPECT_EQ(c.batchmode, IsBatchmode());
            EXPECT_EQ(c.headless, IsHeadless());
            EXPECT_EQ(c.human, IsHumanControllingUs());
            EXPECT_FALSE(IsBuildingAnyResources());
        }
        // The host's per-frame call turns batch mode off.
        Setup({"app", "-batchmode", "-nographics"});
        // Headless came from "-nographics" combined with batch mode, so it falls along with it.
        SetIsBatchmode(false);
        EXPECT_FALSE(IsBatchmode());
        EXPECT_FALSE(IsHeadless());
    }

    TEST_F(ProcessArgumentsFlagsTest, WithOnlyTheProgramPathHeadlessComesFromTheBootOptions)
    {
        Setup({"app"});
        EXPECT_FALSE(IsHeadless());
        // The key has no value: its presence is enough.
        BootConfig::GetGlobalConfig().Set("headless", nullptr);
        EXPECT_TRUE(IsHeadless());
    }

    TEST_F(ProcessArgumentsFlagsTest, StackTraceOptions)
    {
        Setup({"app", "-stackTraceLogType", "ScriptOnly"});
        for (int type = 0; type < LogType_NumLevels; ++type)
            EXPECT_EQ(kStackTraceLogTypeScriptOnly, GetStackTraceLogType(LogType(type))) << type;
        // Run by hand between the two halves, so that the ScriptOnly modes are gone and the
        // starting modes are recorded again before "before" is read.
        TearDown();
        SetUp();
        // Compared exactly: another spelling changes nothing.
        const StackTraceLogType before = GetStackTraceLogType(LogType_Warning);
        Setup({"app", "-stackTraceLogType", "full"});
        EXPECT_EQ(before, GetStackTraceLogType(LogType_Warning));
        // Only "Error" and "Exception" match a log type exactly. "log" differs in case and "Nope"
        // names nothing, so the Log and Warning modes stay as they were.
        Setup({"app", "-forceFullStacktrace", "Error", "log", "Exception", "Nope"});
        EXPECT_EQ(kStackTraceLogTypeFull, GetStackTraceLogType(LogType_Error));
        EXPECT_EQ(kStackTraceLogTypeFull, GetStackTraceLogType(LogType_Exception));
        EXPECT_EQ(before, GetStackTraceLogType(LogType_Warning));
        EXPECT_EQ(m_Modes[LogType_Log], GetStackTraceLogType(LogType_Log));
    }
}
} // namespace ProcessArgumentsTestsFile
