// tavrin-tryon with the engine's graphics on the render worker
// ("force-gfx-mt" in the data folder's boot.config), against the same run
// rendering on the main thread: a lipstick created, shown, refreshed,
// removed and the effects cleared, on a short fixture clip. Every frame the
// threaded run presents must be the frame the direct run presents at the
// same index (each channel within 1), and the run must end cleanly: the CI build is sanitized, so a freed
// surface or program the worker still reads fails the run.
#include "Runtime/TestSupport/CommandRun.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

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
    // A 10-frame 160x120 fixture clip (face in frames 0-3 and 6-9) and the makeup data folder again with
    // a boot.config asking for the render worker: every entry linked, the
    // boot options written beside them.
    static void SetUpTestSuite()
    {
        char pattern[] = "/tmp/tavrin-tryon-threaded-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        Root() = pattern;
        const testsupport::CommandRun made = testsupport::RunCommand(
            Quote(MAKE_FIXTURES) + " --frames 10 --size 160x120 " + Quote((Root() / "fixtures").string()));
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
                                       Quote(output.string()) + " --quiet --color 1.0,0.3,0.3,0.85 --create-at 0 --refresh-at 4 " +
                                       "--refresh-color 0.2,0.3,0.9 --remove-at 7 --clear-at 8 " +
                                       Quote((Root() / "fixtures" / "clip").string()));
    }
    static constexpr int kFrames = 10;

    static double LargestDifference(const cv::Mat& a, const cv::Mat& b)
    {
        cv::Mat difference;
        cv::absdiff(a, b, difference);
        double largest = 0.0;
        cv::minMaxLoc(difference.reshape(1), nullptr, &largest);
        return largest;
    }
    // Pixels of a presented frame more than 8 off in some channel from
    // both camera images it may show (the tracker's result comes a frame
    // late): where the lipstick is drawn. Untouched pixels are the camera
    // image's own, and the clip's thin lips move by some 20-30 levels.
    static int LipstickPixels(const cv::Mat& presented, int frame)
    {
        const cv::Mat fed = cv::imread(FedFrame(frame), cv::IMREAD_COLOR), before = cv::imread(FedFrame(frame - 1), cv::IMREAD_COLOR);
        EXPECT_FALSE(fed.empty() || before.empty()) << frame;
        if (fed.empty() || before.empty())
            return 0;
        cv::Mat bgr, now, earlier, apart, largestChannel;
        cv::cvtColor(presented, bgr, cv::COLOR_BGRA2BGR);
        cv::absdiff(bgr, fed, now);
        cv::absdiff(bgr, before, earlier);
        cv::min(now, earlier, apart);
        cv::reduce(apart.reshape(1, int(bgr.total())), largestChannel, 1, cv::REDUCE_MAX);
        return cv::countNonZero(largestChannel > 8);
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
    // The host feeds the clip in lock-step (each frame comes back once its
    // tracking is published), so both runs render every frame with the same
    // tracking: frame for frame the same picture, however loaded the machine.
    std::error_code ignored;
    fs::remove_all(direct, ignored);
    fs::remove_all(threaded, ignored);
    const testsupport::CommandRun directRun = Run(MAKEUP_DATA_FOLDER, direct);
    ASSERT_EQ(directRun.status, 0) << directRun.output;
    ASSERT_NE(directRun.output.find("graphics threading mode 0"), std::string::npos) << directRun.output;
    const testsupport::CommandRun threadedRun = Run(Root() / "threaded-data", threaded);
    ASSERT_EQ(threadedRun.status, 0) << threadedRun.output;
    ASSERT_NE(threadedRun.output.find("graphics threading mode 2"), std::string::npos) << threadedRun.output;
    for (const testsupport::CommandRun* run : {&directRun, &threadedRun})
        ASSERT_EQ(run->output.find("not linked to the display"), std::string::npos) << run->output;
    // The effect went through its whole life, in order, in both runs.
    for (const testsupport::CommandRun* run : {&directRun, &threadedRun})
    {
        size_t at = 0;
        for (const char* event : {"OnEffectCreated", "OnEffectDisplayed", "OnEffectUpdated", "OnEffectRemoved", "OnClear"})
        {
            at = run->output.find(event, at);
            ASSERT_NE(at, std::string::npos) << event << "\n" << run->output;
        }
    }
    std::vector<cv::Mat> expected, presented;
    for (int frame = 0; frame < kFrames; ++frame)
    {
        expected.push_back(Frame(direct, frame));
        presented.push_back(Frame(threaded, frame));
        ASSERT_FALSE(expected.back().empty()) << "direct frame " << frame;
        ASSERT_FALSE(presented.back().empty()) << "threaded frame " << frame;
        ASSERT_EQ(presented.back().size(), expected.back().size()) << frame;
        ASSERT_EQ(presented.back().type(), expected.back().type()) << frame;
    }
    int lipstickPixels = 0, directLipstickPixels = 0;
    for (int frame = 0; frame < kFrames; ++frame)
    {
        // From the second frame on the direct run shows the camera image: a
        // picture, not an empty frame.
        if (frame >= 1)
        {
            const cv::Scalar means = cv::mean(expected[size_t(frame)]);
            ASSERT_GT(means[0] + means[1] + means[2], 30.0) << "direct frame " << frame;
            lipstickPixels += LipstickPixels(presented[size_t(frame)], frame);
            directLipstickPixels += LipstickPixels(expected[size_t(frame)], frame);
        }
        EXPECT_LE(LargestDifference(presented[size_t(frame)], expected[size_t(frame)]), 1.0) << "frame " << frame;
    }
    // The lipstick was drawn in the frames both runs presented.
    EXPECT_GT(directLipstickPixels, 30) << "the direct run drew no lipstick";
    EXPECT_GT(lipstickPixels, 30) << "the render worker drew no lipstick";
}
// The direct run fills its presents from the camera image on the CPU and,
// under the lipstick, computes the makeup's change there too instead of
// drawing it; the render worker's client device takes no such picture,
// draws the change and reads every present whole. Frame for frame the two
// are the same picture to the last level, lipstick frames and frames
// without a face alike, and the direct run did take both CPU paths (else
// this would compare the whole read with itself).
TEST_F(TryOnThreadedTest, PresentsFilledFromTheCameraImageEqualWholeReadsExactly)
{
    const fs::path direct = Root() / "cpu-direct", threaded = Root() / "cpu-threaded";
    std::error_code ignored;
    fs::remove_all(direct, ignored);
    fs::remove_all(threaded, ignored);
    const testsupport::CommandRun directRun = Run(MAKEUP_DATA_FOLDER, direct);
    ASSERT_EQ(directRun.status, 0) << directRun.output;
    const testsupport::CommandRun threadedRun = Run(Root() / "threaded-data", threaded);
    ASSERT_EQ(threadedRun.status, 0) << threadedRun.output;
    auto count = [](const std::string& output, const std::string& key) {
        const size_t at = output.find(key);
        return at == std::string::npos ? -1L : std::stol(output.substr(at + key.size()));
    };
    const std::string fromCamera = "presents filled from the camera image: ", computed = "presents with the change computed: ";
    // Every frame from the second on (the first has no camera image yet).
    EXPECT_GE(count(directRun.output, fromCamera), long(kFrames - 1)) << directRun.output;
    EXPECT_EQ(count(threadedRun.output, fromCamera), 0L) << threadedRun.output;
    // Lipstick frames computed their change (three of this clip's today;
    // none would mean the comparison below never met the CPU change).
    EXPECT_GE(count(directRun.output, computed), 3L) << directRun.output;
    EXPECT_EQ(count(threadedRun.output, computed), 0L) << threadedRun.output;
    int lipstickPixels = 0;
    for (int frame = 0; frame < kFrames; ++frame)
    {
        const cv::Mat expected = Frame(threaded, frame), presented = Frame(direct, frame);
        ASSERT_FALSE(expected.empty() || presented.empty()) << frame;
        ASSERT_EQ(presented.size(), expected.size()) << frame;
        ASSERT_EQ(presented.type(), expected.type()) << frame;
        EXPECT_EQ(LargestDifference(presented, expected), 0.0) << "frame " << frame;
        if (frame >= 1)
            lipstickPixels += LipstickPixels(presented, frame);
    }
    EXPECT_GT(lipstickPixels, 30) << "no lipstick was drawn: the change rectangles went untested";
}
} // namespace
} // namespace TryOnThreadedTestsFile
