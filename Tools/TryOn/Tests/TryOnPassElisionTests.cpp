// tavrin-tryon end to end: the passes a pipe leaves off (an unread blank
// mask, a shape mask the colour pass's alpha already draws, a blur's y pass
// its combine does itself) and the clears plane passes skip change nothing
// in the picture. Each case runs the same clip twice, as the product runs
// and with every declared pass rendering ("TAVRIN_COMPOSITING_EVERY_PASS"),
// and every presented frame agrees within 1 in every channel with the
// other run's frame showing the same camera frame; the makeup shows, and
// the product's run draws fewer times.
#include "Runtime/TestSupport/CommandRun.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>

// Its own namespace: test files share translation units in unity builds.
namespace TryOnPassElisionTestsFile
{
namespace
{
namespace fs = std::filesystem;

std::string Quote(const std::string& text) { return testsupport::ShellQuote(text); }

std::string FrameName(const char* pattern, int frame)
{
    char file[32];
    std::snprintf(file, sizeof(file), pattern, frame);
    return file;
}

constexpr int kFrames = 12;

class TryOnPassElisionTest : public ::testing::Test
{
public:
    // A 12-frame 160x120 clip whose face comes, goes and comes back.
    static void SetUpTestSuite()
    {
        char pattern[] = "/tmp/tavrin-tryon-elision-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        Root() = pattern;
        const testsupport::CommandRun made = testsupport::RunCommand(
            Quote(MAKE_FIXTURES) + " --frames " + std::to_string(kFrames) + " --size 160x120 " + Quote((Root() / "fixtures").string()));
        ASSERT_EQ(made.status, 0) << made.output;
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
    // The run's presented frames go to `output`; the draws it traced are
    // returned (-1 when the run failed or traced nothing).
    static long Run(const std::string& environment, const std::string& effects, const fs::path& output, std::string& log)
    {
        const fs::path trace = output.string() + ".trace";
        const testsupport::CommandRun run = testsupport::RunCommand(
            environment + " ASAN_OPTIONS=detect_leaks=0 " + Quote(TRYON) + " --engine-data " + Quote(MAKEUP_DATA_FOLDER) +
            " --data " + Quote((Root() / "fixtures" / "data").string()) + " --output " + Quote(output.string()) + " --trace " +
            Quote(trace.string()) + " " + effects + " " + Quote((Root() / "fixtures" / "clip").string()));
        log += run.output;
        std::smatch match;
        const std::regex traced(R"((\d+) draw\(s\) traced)");
        if (run.status != 0 || !std::regex_search(run.output, match, traced))
            return -1;
        return std::stol(match[1].str());
    }
};

int LargestDifference(const cv::Mat& a, const cv::Mat& b)
{
    if (a.empty() || b.empty() || a.size() != b.size() || a.type() != b.type())
        return 256;
    cv::Mat difference;
    cv::absdiff(a, b, difference);
    double largest = 0.0;
    cv::minMaxLoc(difference.reshape(1), nullptr, &largest);
    return int(largest);
}

TEST_F(TryOnPassElisionTest, PassesLeftOffChangeNothingInThePicture)
{
    struct Case
    {
        const char* name;
        const char* effects;
    };
    const Case cases[] = {
        {"one lipstick", "--effect 'Classic Red'"},
        // Two lipsticks over the same lips, the first with a finish whose
        // colour pass is the lipstick's output (no shape from it).
        {"two overlapping lipsticks", "--effect 'Classic Red:gloss' --effect 'Berry Ombre'"},
        {"a full look", "--effect 'Classic Red:velvet' --effect 'Silk Beige' --effect 'Peach Glow' --effect 'Smoky Plum' "
                        "--effect 'Midnight Liner' --effect 'Soft Brown Brows' --effect 'Volume Black'"},
        // A blurred shape mask is not the colour pass's alpha: it stays.
        {"a blush", "--effect 'Peach Glow'"},
        // The blend does both axes of the eye shadow's blurred shape mask.
        {"an eye shadow", "--effect 'Smoky Plum'"},
        // The last pass is not a blur: the combine reads it as it is.
        {"a gloss", "--effect 'Clear Gloss'"},
        // A finish whose segment blend is the normal one over a copy of the
        // lipstick's output, blurred after.
        {"a lipstick with a matte finish", "--effect 'Classic Red:matte'"},
    };
    std::vector<cv::Mat> fed;
    for (int frame = 0; frame < kFrames; ++frame)
        fed.push_back(cv::imread((Root() / "fixtures" / "clip" / FrameName("frame_%04d.png", frame)).string(), cv::IMREAD_COLOR));
    for (size_t index = 0; index < std::size(cases); ++index)
    {
        const Case& c = cases[index];
        SCOPED_TRACE(c.name);
        const fs::path fewer = Root() / ("fewer-" + std::to_string(index));
        const fs::path every = Root() / ("every-" + std::to_string(index));
        std::string log;
        const long fewerDraws = Run("", c.effects, fewer, log);
        const long everyDraws = Run("TAVRIN_COMPOSITING_EVERY_PASS=1", c.effects, every, log);
        ASSERT_GT(fewerDraws, 0) << log;
        ASSERT_GT(everyDraws, 0) << log;
        EXPECT_LT(fewerDraws, everyDraws) << "no pass was left off";
        int withMakeup = 0;
        std::string counts;
        for (int frame = 0; frame < kFrames; ++frame)
        {
            const cv::Mat shown = cv::imread((fewer / FrameName("frame_%05d.png", frame)).string(), cv::IMREAD_COLOR);
            ASSERT_FALSE(shown.empty()) << frame;
            // The other run's frame of the same camera frame: the two runs'
            // timing may differ by a frame.
            int largest = 256;
            for (int other = std::max(frame - 1, 0); other <= std::min(frame + 1, kFrames - 1); ++other)
                largest = std::min(largest, LargestDifference(shown, cv::imread((every / FrameName("frame_%05d.png", other)).string(),
                                                                                  cv::IMREAD_COLOR)));
            EXPECT_LE(largest, 1) << "frame " << frame;
            cv::Mat difference;
            cv::absdiff(shown, fed[size_t(frame)], difference);
            cv::cvtColor(difference, difference, cv::COLOR_BGR2GRAY);
            const int changedPixels = cv::countNonZero(difference > 12);
            counts += " " + std::to_string(changedPixels);
            withMakeup += changedPixels >= 6 ? 1 : 0; // a lipstick changes some 10-15 here
        }
        EXPECT_GE(withMakeup, 4) << "the makeup did not show; pixels changed per frame:" << counts << "\n" << log;
    }
}
} // namespace
} // namespace TryOnPassElisionTestsFile
