/*
 * Checks how the uncaught-exception handler is installed, chained and removed, and what the
 * platform stubs answer. The handler tests share one static list to which the fake handlers append
 * names, so a test can read back who was called and in which order. Because the handler slot
 * belongs to the whole process, the fixture saves it before a test and puts it back afterwards.
 * The escaping C++ exception ends its process, so that case runs in a death-test child.
 */
#include "Classes/Zelto/CrashHandler.h"
#include "Classes/Zelto/PlatformStubs.h"
#include "Platform/Foundation/UncaughtException.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <thread>
#include <string>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace CrashHandlerTestsFile
{
// The handlers are plain function pointers and cannot capture, so they record through this
// function-local static.
std::vector<std::string>& PreviousCalls()
{
    static std::vector<std::string> calls;
    return calls;
}
void PreviousHandler(const foundation::Exception& e)
{
    PreviousCalls().push_back(e.name);
}

// Leaves the uncaught-exception handler as it found it.
class CrashHandlerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Saved = foundation::GetUncaughtExceptionHandler();
        PreviousCalls().clear();
    }
    void TearDown() override
    {
        // Removal acts only while its handler is on top, as the removal test below shows, so it
        // has to come before the saved handler goes back.
        RemoveCrashHandling();
        foundation::SetUncaughtExceptionHandler(m_Saved);
        std::set_terminate(nullptr);
        PreviousCalls().clear();
    }

private:
    foundation::UncaughtExceptionHandler m_Saved = nullptr;
};

TEST_F(CrashHandlerTest, HandlerLogsThenCallsThePreviousOneOnce)
{
    foundation::SetUncaughtExceptionHandler(&PreviousHandler);
    InitCrashHandling();
    // If the second call recorded the handler it found, this one would become its own previous
    // handler and the chain would loop.
    InitCrashHandling();  // a second install keeps the first previous handler
    testing::internal::CaptureStderr();
    // The braces give name, reason and stack frames. The log joins name and reason with a colon
    // and puts the frames on lines of their own.
    foundation::ReportUncaughtException({"NSRangeException", "index 3 beyond bounds", {"0 frame", "1 frame"}});
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("Uncaught exception: NSRangeException: index 3 beyond bounds\n0 frame\n1 frame"), std::string::npos) << log;
    EXPECT_EQ(PreviousCalls(), (std::vector<std::string>{"NSRangeException"}));
}

TEST_F(CrashHandlerTest, WithoutAPreviousHandlerItOnlyLogs)
{
    // An explicit null gives the test a known start, whatever handler the process had.
    foundation::SetUncaughtExceptionHandler(nullptr);
    InitCrashHandling();
    testing::internal::CaptureStderr();
    foundation::ReportUncaughtException({"E", "R", {}});
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Uncaught exception: E: R"), std::string::npos);
    EXPECT_TRUE(PreviousCalls().empty());
}

// Does not call the handler before it. The "later " prefix would show in the list if it ran.
void LaterHandler(const foundation::Exception& e)
{
    PreviousCalls().push_back("later " + e.name);
}

TEST_F(CrashHandlerTest, RemovingPutsThePreviousHandlerBackUnlessALaterOneChainsToIt)
{
    foundation::SetUncaughtExceptionHandler(&PreviousHandler);
    RemoveCrashHandling(); // nothing installed: nothing changes
    EXPECT_EQ(foundation::GetUncaughtExceptionHandler(), &PreviousHandler);
    InitCrashHandling();
    // Kept so the test can call the handler directly once another one covers it.
    const foundation::UncaughtExceptionHandler ours = foundation::GetUncaughtExceptionHandler();
    EXPECT_NE(ours, &PreviousHandler);
    RemoveCrashHandling();
    EXPECT_EQ(foundation::GetUncaughtExceptionHandler(), &PreviousHandler);

    // A handler installed over this one keeps it, and the chain through it
    // to the first one still runs.
    InitCrashHandling();
    foundation::SetUncaughtExceptionHandler(&LaterHandler);
    RemoveCrashHandling();
    EXPECT_EQ(foundation::GetUncaughtExceptionHandler(), &LaterHandler);
    testing::internal::CaptureStderr();
    // LaterHandler is on top but is not involved in this direct call. The list then holds "E"
    // alone, which proves that the earlier removal did not make the covered handler forget
    // PreviousHandler.
    ours({"E", "R", {}});
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Uncaught exception: E: R"), std::string::npos);
    EXPECT_EQ(PreviousCalls(), (std::vector<std::string>{"E"}));
    // Back on top, it goes.
    foundation::SetUncaughtExceptionHandler(ours);
    // The same call that changed nothing while LaterHandler was on top now takes effect, since the
    // current handler is ours again.
    RemoveCrashHandling();
    EXPECT_EQ(foundation::GetUncaughtExceptionHandler(), &PreviousHandler);
}

// The handler is installed in the child process only.
TEST(CrashHandlerDeathTest, AnEscapingCppExceptionReachesTheHandlerBeforeTheProcessEnds)
{
    const std::string style = GTEST_FLAG_GET(death_test_style);
    // The threadsafe style runs the test binary afresh for the child instead of just forking,
    // which suits a statement that starts a thread. The flag is process-wide, so the old style is
    // put back at the end.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // An exception that leaves a thread function calls std::terminate, so the join never returns.
    // The pattern is matched against the child's stderr, and ".*" allows for whatever is printed
    // between prefix and message.
    EXPECT_DEATH(
        {
            InitCrashHandling();
            std::thread([] { throw std::runtime_error("thrown on a worker"); }).join();
        },
        "Uncaught exception: .*thrown on a worker");
    GTEST_FLAG_SET(death_test_style, style);
}

TEST(PlatformStubs, AnswerThatTheFeatureIsAbsent)
{
    // Known, zero, large and negative media values all get the same answer, 2.
    for (int media : {1, 2, 0, 99, -1})
        EXPECT_EQ(ZeltoGetAVCapturePermission(media), 2) << media;
    ZeltoRequestAVCapturePermission(1);
    int marker = 0;
    ZeltoSetExecuteMachHeader(&marker);
    EXPECT_EQ(ZeltoGetExecuteMachHeader(), &marker);
    // The stub keeps the raw pointer, and marker dies with this test, so the pointer is cleared
    // first.
    ZeltoSetExecuteMachHeader(nullptr);

    EXPECT_FALSE(ZeltoReplayKitAPIAvailable());
    EXPECT_FALSE(ZeltoReplayKitStartRecording(1, 1));
    EXPECT_EQ(ZeltoReplayKitLastError(), nullptr);
    EXPECT_EQ(ZeltoReplayKitGetBroadcastURL(), nullptr);
    EXPECT_EQ(ZeltoInitCameraCapture(0, 640, 480, 30, 0, nullptr), nullptr);
    int w = 7, h = 9;
    ZeltoCameraCaptureExtents(nullptr, &w, &h);
    EXPECT_EQ(w, 7) << "outputs are left untouched";
    EXPECT_EQ(ZeltoAdsGetPlacementState("p"), -1);
    EXPECT_EQ(ZeltoAdsGetVersion(), nullptr);
}

TEST(PlatformStubs, CallbacksComeBeforeTheCallReturns)
{
    struct Seen
    {
        int calls = 0;
        bool nullError = false;
    } seen;
    // A lambda without captures converts to a plain function pointer, so the results travel
    // through the user pointer.
    void* request = ZeltoOnDemandResourcesCreateRequest(nullptr, [](void* user, const char* error) {
        auto* s = static_cast<Seen*>(user);
        ++s->calls;
        s->nullError = error == nullptr;
    }, &seen);
    // Checked straight after the call with no waiting: the callback has already run, exactly once.
    EXPECT_EQ(seen.calls, 1);
    EXPECT_TRUE(seen.nullError);
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(ZeltoOnDemandResourcesGetProgress(request), 1.0f);
    EXPECT_EQ(ZeltoOnDemandResourcesGetLoadingPriority(request), 0.5);
    EXPECT_STREQ(ZeltoOnDemandResourcesGetResourcePath(request, "level.bundle"), "level.bundle");
    ZeltoOnDemandResourcesRelease(request);
    ZeltoOnDemandResourcesRelease(nullptr);
    // The callback is optional. A request made without one is still a real object and has to be
    // released.
    void* plain = ZeltoOnDemandResourcesCreateRequest(nullptr, nullptr, nullptr);
    EXPECT_NE(plain, nullptr);
    ZeltoOnDemandResourcesRelease(plain);

    static std::string message;
    // Starts as true, so reading false later proves that the trigger ran.
    static bool success = true;
    const zelto::BroadcastStatusTrigger previous = zelto::SetBroadcastStatusTrigger([](void*, bool ok, const char* text) {
        success = ok;
        message = text;
    });
    ZeltoReplayKitStartBroadcasting(nullptr);
    zelto::SetBroadcastStatusTrigger(previous);
    EXPECT_FALSE(success);
    EXPECT_EQ(message, "ReplayKit not implemented.");
}

TEST(PlatformStubs, StoreReviewAsksTheControllerOnlyWhenItExists)
{
    EXPECT_FALSE(ZeltoRequestStoreReview());
    auto cls = std::make_shared<foundation::RuntimeClass>();
    cls->name = "SKStoreReviewController";
    foundation::RegisterClass(cls);
    EXPECT_FALSE(ZeltoRequestStoreReview()) << "a class that does not answer requestReview";
    int asked = 0;
    // The registry shares this object, so a method added after registration is found without
    // registering again.
    cls->classMethods["requestReview"] = [&] { ++asked; };
    EXPECT_TRUE(ZeltoRequestStoreReview());
    EXPECT_EQ(asked, 1);
    // The registered method refers to the local counter, so the class must leave the registry
    // before the test returns.
    foundation::UnregisterClass("SKStoreReviewController");
}
} // namespace CrashHandlerTestsFile
