// The host's entry points before start-up: out-of-order calls are refused
// with their result and change nothing, the quit request goes to the host's
// handler only. (The whole start-up and quit run in a process of their own:
// Tools/Player's test host.)
#include "PlatformDependent/iPhonePlayer/HostEntryPoints.h"

#include "Runtime/TestSupport/LogCapture.h"

#include <gtest/gtest.h>

// Its own namespace: test files share translation units in unity builds.
namespace HostEntryPointsTestsFile
{

namespace HostEntryPointsTests
{
    struct Calls
    {
        int quit = 0;
    };
    void CountQuit(void* userData) { ++static_cast<Calls*>(userData)->quit; }

    TEST(HostEntryPoints, StepsOutOfOrderAreRefusedAndChangeNothing)
    {
        ASSERT_EQ(0, ZeltoIsRunning());
        EXPECT_EQ(kZeltoStartupOutOfOrder, ZeltoInitApplicationNoGraphics("/nowhere"));
        EXPECT_EQ(kZeltoStartupOutOfOrder, ZeltoInitApplicationGraphics());
        EXPECT_EQ(kZeltoStartupOutOfOrder, ZeltoLoadApplication());
        ZeltoPlayerLoop();
        ZeltoCleanup();
        EXPECT_EQ(0, ZeltoIsRunning());
        // The runtime was never started by any of them: it still can be.
        EXPECT_EQ(kZeltoStartupBadArgument, ZeltoInitRuntime(2, nullptr));
        EXPECT_EQ(0, ZeltoIsRunning());
    }

    TEST(HostEntryPoints, AQuitRequestCallsTheHostsHandlerAndNeverEndsTheProcess)
    {
        Calls calls;
        const ZeltoHostCallbacks host = {nullptr, nullptr, &CountQuit, &calls};
        ZeltoSetHostCallbacks(&host);
        ZeltoRequestQuit();
        EXPECT_EQ(1, calls.quit);
        // Without a handler the request is only reported; we are still here.
        ZeltoSetHostCallbacks(nullptr);
        ScopedLogCapture log;
        ZeltoRequestQuit();
        EXPECT_EQ(1, calls.quit);
    }

    TEST(HostEntryPoints, EveryResultHasItsText)
    {
        EXPECT_STREQ("ok", ZeltoStartupResultName(kZeltoStartupOK));
        EXPECT_STREQ("engine initialization failed", ZeltoStartupResultName(kZeltoStartupEngineFailed));
        EXPECT_STREQ("gfx device intialization failed", ZeltoStartupResultName(kZeltoStartupGraphicsDeviceFailed));
        EXPECT_STREQ("unknown result", ZeltoStartupResultName(99));
    }
}
} // namespace HostEntryPointsTestsFile
