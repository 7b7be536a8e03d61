// tavrin-tryon end to end: an effect refreshed with another colour is drawn
// from then on as the same effect created in that colour is. Each feature is
// created in one colour and refreshed while the fixture face is away; once
// the face is back, the refreshed run must match a run created in the new
// colour and differ from one kept in the first (a refresh that leaves the
// colour pass unlike the build's shows neither).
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
#include <utility>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace TryOnRecolourTestsFile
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

// The fixture face's lip skin in a fed frame (BGR): the lips are drawn as
// a red outline, the mouth is the hull of the pixels far redder than green,
// and the lip skin the light pixels inside it that are not the outline
// (where a lipstick shows plainly). Empty where no face is drawn.
cv::Mat LipSkinOf(const cv::Mat& fed)
{
    std::vector<cv::Mat> channels;
    cv::split(fed, channels);
    cv::Mat redness;
    cv::subtract(channels[2], channels[1], redness);
    std::vector<cv::Point> points;
    cv::findNonZero((redness > 70) & (channels[2] > 100), points);
    cv::Mat mouth = cv::Mat::zeros(fed.size(), CV_8U);
    if (points.size() >= 3)
    {
        std::vector<cv::Point> hull;
        cv::convexHull(points, hull);
        cv::fillConvexPoly(mouth, hull, cv::Scalar(255));
    }
    return mouth & (redness < 50) & (channels[1] > 150);
}

double MeanAbsoluteDifference(const cv::Mat& presented, const cv::Mat& fed)
{
    cv::Mat bgr;
    cv::cvtColor(presented, bgr, cv::COLOR_BGRA2BGR);
    return cv::mean(cv::abs(bgr - fed))[0];
}

// Which fed frame a presented one shows: its own or the one before it (the
// tracker publishes a frame's snapshot after letting the frame go).
int SourceOf(const cv::Mat& shown, const std::vector<cv::Mat>& fed, int frame)
{
    return frame > 0 && MeanAbsoluteDifference(shown, fed[frame - 1]) < MeanAbsoluteDifference(shown, fed[frame])
               ? frame - 1
               : frame;
}

class TryOnRecolourTest : public ::testing::Test
{
public:
    // A 12-frame 160x120 clip whose face is there in frames 1-4 and 8-11.
    static void SetUpTestSuite()
    {
        char pattern[] = "/tmp/tavrin-tryon-recolour-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        Root() = pattern;
        const testsupport::CommandRun made = testsupport::RunCommand(
            Quote(MAKE_FIXTURES) + " --frames 12 --size 160x120 " + Quote((Root() / "fixtures").string()));
        ASSERT_EQ(made.status, 0) << made.output;
        ASSERT_NE(made.output.find(".####...####"), std::string::npos) << made.output;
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
    // The plug-in's one-time set-up stays reachable only from the unloaded
    // plug-in: the leak check would report that, not the tool.
    static testsupport::CommandRun Run(const std::string& arguments)
    {
        return testsupport::RunCommand("ASAN_OPTIONS=detect_leaks=0 " + Quote(TRYON) + " --engine-data " +
                                       Quote(MAKEUP_DATA_FOLDER) + " --data " +
                                       Quote((Root() / "fixtures" / "data").string()) + " " + arguments);
    }
    // The frame the observer saw `event` in; -1 when it never came.
    static long EventFrame(const std::string& output, const std::string& event)
    {
        const std::regex line("frame +(\\d+): " + event);
        std::smatch match;
        return std::regex_search(output, match, line) ? std::stol(match[1].str()) : -1;
    }
    static std::vector<cv::Mat> Fed()
    {
        std::vector<cv::Mat> fed;
        for (int frame = 0; frame < 12; ++frame)
            fed.push_back(cv::imread((Root() / "fixtures" / "clip" / FrameName("frame_%04d.png", frame)).string(),
                                     cv::IMREAD_COLOR));
        return fed;
    }
};

// The presented frame of a run next to `frame` that shows the fed frame
// `source`; empty when none does (two runs' timing may differ by a frame).
cv::Mat ShowingSource(const fs::path& output, const std::vector<cv::Mat>& fed, int source, int frame)
{
    for (int candidate = std::max(frame - 1, 0); candidate <= std::min(frame + 1, int(fed.size()) - 1); ++candidate)
    {
        const cv::Mat shown = cv::imread((output / FrameName("frame_%05d.png", candidate)).string(), cv::IMREAD_UNCHANGED);
        if (!shown.empty() && SourceOf(shown, fed, candidate) == source)
            return shown;
    }
    return {};
}

// Each feature, created light red and refreshed green while the face is
// away (frame 5; the face comes back at 8), is drawn on the returned face
// as the same feature created green draws it: wherever green and light red
// differ, the refreshed run matches the green one and not the red one. A
// lipstick hidden, refreshed while hidden and shown again does the same,
// and its lips turn greener than the red lipstick's.
TEST_F(TryOnRecolourTest, ARefreshedFeatureIsDrawnInItsNewColour)
{
    const std::vector<cv::Mat> fed = Fed();
    for (const cv::Mat& frame : fed)
        ASSERT_FALSE(frame.empty());
    const std::string created = "1.0,0.3,0.3,0.85", refreshed = "0.1,0.9,0.1,0.85";
    struct Case
    {
        const char* effect;
        const char* commands; // besides creation at frame 0
        bool lips;
    };
    const Case cases[] = {
        {"Classic Red", "--refresh-at 5", true},
        {"Classic Red", "--hide-at 4 --refresh-at 5 --show-at 6", true},
        {"Smoky Plum", "--refresh-at 5", false},
        {"Peach Glow", "--refresh-at 5", false},
    };
    const auto run = [&](const std::string& name, const std::string& effect, const std::string& arguments) {
        const fs::path output = Root() / name;
        const testsupport::CommandRun result =
            Run("--format BGRA --quiet --output " + Quote(output.string()) + " --effect " + Quote(effect) +
                " --create-at 0 " + arguments + " " + Quote((Root() / "fixtures" / "clip").string()));
        EXPECT_EQ(result.status, 0) << result.output;
        return std::make_pair(result.status == 0 ? output : fs::path(), result.output);
    };
    int caseIndex = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.effect) + " " + c.commands);
        const std::string tag = std::to_string(caseIndex++);
        const auto [kept, keptLog] = run("kept-" + tag, c.effect, "--color " + created);
        const auto [made, madeLog] = run("made-" + tag, c.effect, "--color " + refreshed);
        const auto [changed, changedLog] =
            run("refreshed-" + tag, c.effect, "--color " + created + " " + c.commands + " --refresh-color " + refreshed);
        if (kept.empty() || made.empty() || changed.empty())
            continue;
        // The commands are served while the face is away.
        const long updated = EventFrame(changedLog, "OnEffectUpdated");
        EXPECT_GE(updated, 5) << changedLog;
        EXPECT_LT(updated, 8) << changedLog;

        int compared = 0;
        std::string seen;
        for (int frame = 8; frame < 12; ++frame)
        {
            const cv::Mat shown = cv::imread((changed / FrameName("frame_%05d.png", frame)).string(), cv::IMREAD_UNCHANGED);
            if (shown.type() != CV_8UC4)
            {
                ADD_FAILURE() << "frame " << frame << " was not presented";
                continue;
            }
            const int source = SourceOf(shown, fed, frame);
            const cv::Mat green = ShowingSource(made, fed, source, frame);
            const cv::Mat red = ShowingSource(kept, fed, source, frame);
            if (green.empty() || red.empty())
                continue;
            // Where the feature's two colours show apart.
            cv::Mat apart;
            cv::absdiff(green, red, apart);
            std::vector<cv::Mat> d;
            cv::split(apart, d);
            const cv::Mat feature = cv::max(cv::max(d[0], d[1]), d[2]) > 8;
            const int pixels = cv::countNonZero(feature);
            if (pixels == 0)
                continue; // the feature is not drawn in this frame
            cv::Mat fromGreen, fromRed;
            cv::absdiff(shown, green, fromGreen);
            cv::absdiff(shown, red, fromRed);
            const cv::Scalar offGreen = cv::mean(fromGreen, feature), offRed = cv::mean(fromRed, feature);
            const double toGreen = (offGreen[0] + offGreen[1] + offGreen[2]) / 3.0;
            const double toRed = (offRed[0] + offRed[1] + offRed[2]) / 3.0;
            seen += " " + std::to_string(frame) + ": " + std::to_string(pixels) + " px, off green " +
                    std::to_string(toGreen) + ", off red " + std::to_string(toRed) + ";";
            EXPECT_LE(toGreen, 2.0) << "frame " << frame << ": not drawn as the refresh colour draws it;" << seen;
            EXPECT_GE(toRed, 8.0) << "frame " << frame << ": still drawn in the creation colour;" << seen;
            if (c.lips)
            {
                const cv::Mat lips = LipSkinOf(fed[source]);
                const cv::Scalar now = cv::mean(shown, lips), before = cv::mean(red, lips);
                EXPECT_GT(now[1] - now[2], before[1] - before[2] + 20.0)
                    << "frame " << frame << ": the lips did not turn green";
            }
            ++compared;
        }
        EXPECT_GE(compared, 2) << "too few frames of the feature after the refresh;" << seen;
    }
}
} // namespace
} // namespace TryOnRecolourTestsFile
