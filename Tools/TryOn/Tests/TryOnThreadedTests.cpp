// tavrin-tryon with the engine's graphics on the render worker
// ("force-gfx-mt" in the data folder's boot.config), against the same run
// rendering on the main thread: a lipstick created, shown, refreshed,
// removed and the effects cleared, on a short fixture clip. Every frame the
// threaded run presents must be the direct run's (each channel within 1),
// and the run must end cleanly: the CI build is sanitized, so a freed
// surface or program the worker still reads fails the run.
#include "Runtime/TestSupport/CommandRun.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

// Its own namespace: test files share translation units in unity builds.
namespace TryOnThreadedTestsFile
{
namespace
{
namespace fs = std::filesystem;

std::string Quote(const std::string& text) { return testsupport::ShellQuote(text); }

class TryOnThreadedTest : public ::testing::Test
{
public:
    // An 8-frame 160x120 fixture clip and the makeup data folder again with
    // a boot.config asking for the render worker: every entry linked, the
    // boot options written beside them.
    static void SetUpTestSuite()
    {
        char pattern[] = "/tmp/tavrin-tryon-threaded-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        Root() = pattern;
        const testsupport::CommandRun made = testsupport::RunCommand(
            Quote(MAKE_FIXTURES) + " --frames 8 --size 160x120 " + Quote((Root() / "fixtures").string()));
        ASSERT_EQ(made.status, 0) << made.output;
        const fs::path threaded = Root() / "threaded-data";
        fs::create_directories(threaded);
        for (const fs::directory_entry& entry : fs::directory_iterator(MAKEUP_DATA_FOLDER))
            if (entry.path().filename() != "boot.config")
                fs::create_symlink(entry.path(), threaded / entry.path().filename());
        std::ofstream boot(threaded / "boot.config");
        boot << "force-gfx-mt=1\n";
    }
    static void TearDownTestSuite()
    {
        std::error_code ignored;
        fs::remove_all(Root(), ignored);
    }

protected:
    static fs::path& Root()
    {
        static fs::path root;
        return root;
    }
    // As the tool's other tests: the plug-in's one-time set-up stays
    // reachable only from the unloaded plug-in, which the leak check would
    // report.
    static testsupport::CommandRun Run(const fs::path& engineData, const fs::path& output)
    {
        return testsupport::RunCommand("ASAN_OPTIONS=detect_leaks=0 " + Quote(TRYON) + " --engine-data " + Quote(engineData.string()) +
                                       " --data " + Quote((Root() / "fixtures" / "data").string()) + " --output " +
                                       Quote(output.string()) + " --quiet --color 1.0,0.3,0.3,0.85 --create-at 0 --refresh-at 2 " +
                                       "--refresh-color 0.2,0.3,0.9 --remove-at 4 --clear-at 6 " +
                                       Quote((Root() / "fixtures" / "clip").string()));
    }
    static std::string FedFrame(int frame)
    {
        char file[32];
        std::snprintf(file, sizeof(file), "frame_%04d.png", frame);
        return (Root() / "fixtures" / "clip" / file).string();
    }
    static cv::Mat Frame(const fs::path& folder, int frame)
    {
        char file[32];
        std::snprintf(file, sizeof(file), "frame_%05d.png", frame);
        return cv::imread((folder / file).string(), cv::IMREAD_UNCHANGED);
    }
};

TEST_F(TryOnThreadedTest, TheRenderWorkerPresentsTheFramesTheMainThreadDoes)
{
    const fs::path direct = Root() / "direct", threaded = Root() / "threaded";
    const testsupport::CommandRun directRun = Run(MAKEUP_DATA_FOLDER, direct);
    ASSERT_EQ(directRun.status, 0) << directRun.output;
    ASSERT_NE(directRun.output.find("graphics threading mode 0"), std::string::npos) << directRun.output;
    const testsupport::CommandRun threadedRun = Run(Root() / "threaded-data", threaded);
    ASSERT_EQ(threadedRun.status, 0) << threadedRun.output;
    ASSERT_NE(threadedRun.output.find("graphics threading mode 2"), std::string::npos) << threadedRun.output;
    for (const testsupport::CommandRun* run : {&directRun, &threadedRun})
        EXPECT_EQ(run->output.find("not linked to the display"), std::string::npos) << run->output;
    // The effect went through its whole life in both runs.
    for (const char* event : {"OnEffectCreated", "OnEffectDisplayed", "OnEffectUpdated", "OnEffectRemoved", "OnClear"})
    {
        EXPECT_NE(directRun.output.find(event), std::string::npos) << event << "\n" << directRun.output;
        EXPECT_NE(threadedRun.output.find(event), std::string::npos) << event << "\n" << threadedRun.output;
    }
    int lipstickPixels = 0;
    for (int frame = 0; frame < 8; ++frame)
    {
        const cv::Mat expected = Frame(direct, frame), presented = Frame(threaded, frame);
        ASSERT_FALSE(expected.empty()) << "direct frame " << frame;
        ASSERT_FALSE(presented.empty()) << "threaded frame " << frame;
        ASSERT_EQ(presented.size(), expected.size()) << frame;
        ASSERT_EQ(presented.type(), expected.type()) << frame;
        // From the second frame on the direct run shows the camera image:
        // a picture, not an empty frame.
        if (frame >= 1)
        {
            const cv::Scalar means = cv::mean(expected);
            EXPECT_GT(means[0] + means[1] + means[2], 30.0) << "direct frame " << frame;
        }
        cv::Mat difference;
        cv::absdiff(presented, expected, difference);
        double largest = 0.0;
        cv::minMaxLoc(difference.reshape(1), nullptr, &largest);
        EXPECT_LE(largest, 1.0) << "frame " << frame;
        // Where the lipstick shows: pixels far from both camera images the
        // frame may show (the tracker's result comes a frame late).
        const cv::Mat fed = cv::imread(FedFrame(frame), cv::IMREAD_COLOR), before = cv::imread(FedFrame(frame > 0 ? frame - 1 : 0), cv::IMREAD_COLOR);
        ASSERT_FALSE(fed.empty() || before.empty()) << frame;
        cv::Mat bgr, now, earlier;
        cv::cvtColor(expected, bgr, cv::COLOR_BGRA2BGR);
        cv::absdiff(bgr, fed, now);
        cv::absdiff(bgr, before, earlier);
        cv::Mat apart;
        cv::min(now, earlier, apart);
        apart = apart.reshape(1, int(bgr.total()));
        cv::Mat largestChannel;
        cv::reduce(apart, largestChannel, 1, cv::REDUCE_MAX);
        if (frame >= 1)
            lipstickPixels += cv::countNonZero(largestChannel > 40);
    }
    // The lipstick was drawn in the frames compared, not only the camera.
    EXPECT_GT(lipstickPixels, 200);
}
} // namespace
} // namespace TryOnThreadedTestsFile
