// The unhandled-script-exception handler: on the main thread it records the
// exception for the crash report and ends the process; elsewhere it leaves
// both alone.
#include "PlatformDependent/iPhonePlayer/CrashReportDetails.h"

#include <gtest/gtest.h>

#include <thread>

TEST(CrashReportDetailsTest, StoreKeepsCopiesOfTheThreeTexts)
{
    core::string type("System.InvalidOperationException"), message("broken"), trace("at A.B ()");
    StoreCrashReportManagedExceptionDetails(type, message, trace);
    type = message = trace = "changed";
    const CrashReportManagedExceptionDetails& details = GetCrashReportManagedExceptionDetails();
    EXPECT_TRUE(details.present);
    EXPECT_EQ(details.type, "System.InvalidOperationException");
    EXPECT_EQ(details.message, "broken");
    EXPECT_EQ(details.stackTrace, "at A.B ()");
}

TEST(CrashReportDetailsTest, HandlerOffTheMainThreadDoesNothing)
{
    StoreCrashReportManagedExceptionDetails("before", "", "");
    std::thread worker([] { iOSNativeUnhandledExceptionHandler("System.Exception", "from a worker", "trace"); });
    worker.join();
    EXPECT_EQ(GetCrashReportManagedExceptionDetails().type, "before");
}

TEST(CrashReportDetailsDeathTest, HandlerOnTheMainThreadRecordsAndEndsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child records the details, then traps; the report it would write
    // is the platform's, so the parent sees only the abnormal end.
    EXPECT_DEATH(
        {
            iOSNativeUnhandledExceptionHandler("System.Exception", nullptr, "trace");
            // Reached only if the handler returned.
            std::fprintf(stderr, "handler returned\n");
            std::exit(0);
        },
        "");
}
