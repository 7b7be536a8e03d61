#include "FaceCore/NeuralNet/QettieChooser.h"
#include "FaceCore/Base/Common.h"
#include "FaceCore/Base/TrackerInternalInterface.h"
#include "Runtime/Allocator/ProcessHooks.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace CommonTestsFile
{

using namespace KalethSDK;

namespace
{
    std::vector<int> g_ExitStatuses;
    void RecordExit(int status) { g_ExitStatuses.push_back(status); }

    // Replaces the process-exit hook and the alert pause for one test.
    class FatalReportTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            g_ExitStatuses.clear();
            m_PreviousHook = SetProcessExitHook(&RecordExit);
            m_PreviousPause = TrackerInternalInterface::pauseMilliseconds();
            TrackerInternalInterface::setPauseMilliseconds(0);
        }
        void TearDown() override
        {
            SetProcessExitHook(m_PreviousHook);
            TrackerInternalInterface::setPauseMilliseconds(m_PreviousPause);
        }

    private:
        ProcessExitHook m_PreviousHook = nullptr;
        int m_PreviousPause = 0;
    };

    struct FakePlugin
    {
        std::string GetModelSuffix() const { return ".tflite"; }
    };

    struct FakeChooser
    {
        int status;
        int backend;
        int GetCodeStatus() const { return status; }
        int GetBackend() const { return backend; }
        const FakePlugin* GetPredefinedPlugin(int b) const
        {
            static const FakePlugin plugin;
            if (b == 3)
                throw std::out_of_range("no plug-in for this backend");
            return b == 4 ? nullptr : &plugin;
        }
    };
}

TEST(Common, SetCfgDirPathKeepsTheFinalSeparator)
{
    const struct
    {
        const char* path;
        const char* dir;
    } cases[] = {
        {"cfg/tracker.cfg", "cfg/"},
        {"tracker.cfg", ""},
        {"cfg\\tracker.cfg", "cfg\\"},
        {"a/b\\c/d.cfg", "a/b\\c/"},
        {"/abs/x.cfg", "/abs/"},
        {"trailing/", "trailing/"},
        {"", ""},
    };
    for (const auto& c : cases)
    {
        std::string dir = "stale";
        Common::setCfgDirPath(c.path, dir);
        EXPECT_EQ(dir, c.dir) << c.path;
    }
    std::string dir = "stale";
    Common::setCfgDirPath(nullptr, dir);
    EXPECT_EQ(dir, "");

    // Long paths are not cut.
    const std::string longPath = std::string(3000, 'd') + "/x.cfg";
    Common::setCfgDirPath(longPath.c_str(), dir);
    EXPECT_EQ(dir.size(), 3001u);
}

TEST(Common, RunnerErrorMessagesByStatus)
{
    EXPECT_EQ(Common::runnerErrorMessage(-6, "/data/pr", ".tflite"),
              "kaleth|SDK: Missing model on the path /data/pr.tflite .\n");
    EXPECT_EQ(Common::runnerErrorMessage(-3, "p", ""),
              "kaleth|SDK: Missing library. Please be sure that all dynamic libraries are present 0x00000003.\n");
    EXPECT_EQ(Common::runnerErrorMessage(-1, "p", "").substr(83), "0x00000001.\n");
    EXPECT_EQ(Common::runnerErrorMessage(-7, "p", ""),
              "kaleth|SDK: Integrity check failed. Please be sure that the all dynamic libraries are from the same "
              "SDK version.\n");
    EXPECT_EQ(Common::runnerErrorMessage(0, "p", ""), "");
    EXPECT_EQ(Common::runnerErrorMessage(-8, "p", ""), "");
}

TEST_F(FatalReportTest, ReportShowsTheMessageAndExitsWithStatusOne)
{
    ::testing::internal::CaptureStderr();
    FakeChooser chooser{-6, 1};
    Common::displayErrorMessageAndExit(chooser, "models/pr");
    const std::string shown = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(shown, "Runner initialisation failed: kaleth|SDK: Missing model on the path models/pr.tflite .\n\n");
    ASSERT_EQ(g_ExitStatuses.size(), 1u);
    EXPECT_EQ(g_ExitStatuses[0], 1);
}

TEST_F(FatalReportTest, BackendWithoutPluginStillReportsAndExits)
{
    for (int backend : {3, 4})
    {
        ::testing::internal::CaptureStderr();
        FakeChooser chooser{-6, backend};
        Common::displayErrorMessageAndExit(chooser, "m");
        EXPECT_EQ(::testing::internal::GetCapturedStderr(),
                  "Runner initialisation failed: kaleth|SDK: Missing model on the path m .\n\n");
    }
    EXPECT_EQ(g_ExitStatuses, (std::vector<int>{1, 1}));
}

TEST_F(FatalReportTest, WorksWithTheRuntimeChooser)
{
    // A chooser that has not failed has no message, but the report still
    // ends the process: it is only called after a failure.
    Qett::QettieChooser chooser;
    ::testing::internal::CaptureStderr();
    Common::displayErrorMessageAndExit(chooser, "models/pr");
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(g_ExitStatuses, (std::vector<int>{1}));
}

TEST_F(FatalReportTest, NullMessageShowsNothingAndDoesNotPause)
{
    TrackerInternalInterface::setPauseMilliseconds(5000);
    TrackerInternalInterface messages;
    ::testing::internal::CaptureStderr();
    const auto start = std::chrono::steady_clock::now();
    messages.errorAndExit(nullptr, "Title", 1);
    messages.displayMessage(nullptr, "Title", 1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(g_ExitStatuses.empty());
}

TEST_F(FatalReportTest, DisplayMessagePausesForTheSetTime)
{
    TrackerInternalInterface::setPauseMilliseconds(50);
    TrackerInternalInterface messages;
    ::testing::internal::CaptureStderr();
    const auto start = std::chrono::steady_clock::now();
    messages.displayMessage("Something failed", "Model initialisation failed", 7);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Model initialisation failed: Something failed\n");
    EXPECT_TRUE(g_ExitStatuses.empty());
}

TEST(CommonDeathTest, DefaultExitHookEndsTheProcessWithStatusOne)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            TrackerInternalInterface::setPauseMilliseconds(0);
            SetProcessExitHook(nullptr);
            Common::displayErrorMessageAndExit(-3, "x", "");
        },
        ::testing::ExitedWithCode(Common::kFatalExitStatus), "Missing library");
    static_assert(Common::kFatalExitStatus != 0, "a fatal error must never look like success");
}
} // namespace CommonTestsFile
