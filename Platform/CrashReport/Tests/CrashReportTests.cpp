// The crash reporter's record keeps its own copies of the exception's texts,
// and the crash call ends the process.
#include "Platform/CrashReport/CrashReport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

// Its own namespace: test files share translation units in unity builds.
namespace CrashReportTestsFile
{

TEST(CrashReportTest, StoreKeepsCopiesOfTheThreeTexts)
{
    std::string type("System.InvalidOperationException"), message("broken"), trace("at A.B ()");
    StoreCrashReportManagedExceptionDetails(type.c_str(), message.c_str(), trace.c_str());
    type = message = trace = "changed";
    const CrashReportManagedExceptionDetails& details = GetCrashReportManagedExceptionDetails();
    EXPECT_TRUE(details.present);
    EXPECT_EQ(details.type, "System.InvalidOperationException");
    EXPECT_EQ(details.message, "broken");
    EXPECT_EQ(details.stackTrace, "at A.B ()");
    StoreCrashReportManagedExceptionDetails("System.Exception", nullptr, nullptr);
    EXPECT_EQ(details.type, "System.Exception");
    EXPECT_EQ(details.message, "");
    EXPECT_EQ(details.stackTrace, "");
}

TEST(CrashReportDeathTest, CrashEndsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            CrashedCheckBelowForHintsWhy();
        },
        "");
}
} // namespace CrashReportTestsFile
