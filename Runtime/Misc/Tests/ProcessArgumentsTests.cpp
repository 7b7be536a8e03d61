#include "Runtime/Misc/ProcessArguments.h"
#include <gtest/gtest.h>

namespace
{
    class ProcessArgumentsTest : public ::testing::Test
    {
    protected:
        void TearDown() override { SetProcessArguments(0, nullptr); }
        void Set(std::initializer_list<const char*> args)
        {
            std::vector<const char*> v(args);
            SetProcessArguments(int(v.size()), v.data());
        }
    };
}

TEST_F(ProcessArgumentsTest, NoArgumentsUntilTheHostSetsThem)
{
    SetProcessArguments(0, nullptr);
    EXPECT_FALSE(HasARGV("debugallocator"));
    EXPECT_EQ(GetFirstValueForARGV("debugallocator"), "");
}

TEST_F(ProcessArgumentsTest, OptionsMatchWithAsciiCaseFolded)
{
    Set({"/path/app", "-DebugAllocator", "-batchmode"});
    EXPECT_TRUE(HasARGV("debugallocator"));
    EXPECT_TRUE(HasARGV("BATCHMODE"));
    EXPECT_FALSE(HasARGV("debug"));
    EXPECT_FALSE(HasARGV("app"));
    Set({"debugallocator", "--debugallocator"});
    EXPECT_FALSE(HasARGV("debugallocator"));
}

TEST_F(ProcessArgumentsTest, TheFirstValueFollowsTheOption)
{
    Set({"app", "-debugallocator", "1", "2", "-logfile", "-other", "-count", "-5", "-empty", "", "x"});
    EXPECT_EQ(GetFirstValueForARGV("debugallocator"), "1");
    EXPECT_EQ(GetFirstValueForARGV("LOGFILE"), "");  // next is an option
    EXPECT_EQ(GetFirstValueForARGV("count"), "-5");  // a negative number is a value
    EXPECT_EQ(GetFirstValueForARGV("empty"), "");
    EXPECT_EQ(GetFirstValueForARGV("missing"), "");
    Set({"app", "-last"});
    EXPECT_EQ(GetFirstValueForARGV("last"), "");
}
