// The product fed as a live camera feeds it (tryon-live-host): over rounds
// of a fixture clip whose face comes, goes and comes back, every picture
// that can only show the face carries the whole makeup, and every picture
// that can only show the empty scene is the camera image. Live, where a turn
// renders with the newest tracking published, and in lock-step.
#include "Runtime/TestSupport/CommandRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace TryOnLiveFeedTestsFile
{
namespace
{
namespace fs = std::filesystem;

std::string Quote(const std::string& text) { return testsupport::ShellQuote(text); }

class TryOnLiveFeedTest : public ::testing::Test
{
public:
    // A 24-frame 320x240 clip: the face absent in frames 0-1 and 10-15.
    static void SetUpTestSuite()
    {
        char pattern[] = "/tmp/tavrin-tryon-live-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        Root() = pattern;
        const testsupport::CommandRun made =
            testsupport::RunCommand(Quote(MAKE_FIXTURES) + " --frames 24 --size 320x240 " + Quote((Root() / "fixtures").string()));
        ASSERT_EQ(made.status, 0) << made.output;
        const std::string lead = "face 0 per frame (# present, . absent): ";
        const size_t at = made.output.find(lead);
        ASSERT_NE(at, std::string::npos) << made.output;
        Script() = made.output.substr(at + lead.size(), 24);
        ASSERT_EQ(Script(), "..########......########") << made.output;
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
    static std::string& Script()
    {
        static std::string script;
        return script;
    }
};

TEST_F(TryOnLiveFeedTest, EveryPictureOfTheTrackedFaceCarriesTheMakeupAndNoOtherDoes)
{
    for (const bool lockStep : {false, true})
    {
        SCOPED_TRACE(lockStep ? "lock-step" : "live");
        // The plug-in's one-time set-up stays reachable only from the
        // unloaded plug-in, which the leak check would report.
        const testsupport::CommandRun run = testsupport::RunCommand(
            "ASAN_OPTIONS=detect_leaks=0 " + Quote(LIVE_HOST) + (lockStep ? " --lock-step " : " ") + Quote(MAKEUP_DATA_FOLDER) + " " +
            Quote((Root() / "fixtures" / "data").string()) + " " + Quote((Root() / "fixtures" / "clip").string()) + " " +
            Quote(Script()) + " 2 'Classic Red' 'Smoky Plum'");
        EXPECT_EQ(run.status, 0) << run.output;
        struct Shown
        {
            int face;
            long long changed;
            int passes;
            std::string line;
        };
        std::vector<Shown> shown;
        std::istringstream lines(run.output);
        for (std::string line; std::getline(lines, line);)
        {
            size_t frame = 0, fed = 0;
            Shown s{};
            if (std::sscanf(line.c_str(), "frame %zu: fed %zu face %d changed %lld passes %d", &frame, &fed, &s.face, &s.changed,
                            &s.passes) == 5)
            {
                s.line = line;
                shown.push_back(s);
            }
        }
        ASSERT_EQ(shown.size(), 48u) << run.output;
        long long most = 0;
        int faceFrames = 0, facelessFrames = 0, mostPasses = 0;
        for (const Shown& s : shown)
            if (s.face == 1)
            {
                most = std::max(most, s.changed);
                mostPasses = std::max(mostPasses, s.passes);
            }
        // Both effects change the face: the lips alone would not make this many.
        EXPECT_GT(most, 200) << run.output;
        for (const Shown& s : shown)
        {
            if (s.face == 1)
            {
                ++faceFrames;
                // The face does not move between the clip's frames: each of
                // its pictures carries the whole makeup, every pass run.
                EXPECT_GE(s.changed * 10, most * 9) << "the makeup is missing or partial: " << s.line;
                EXPECT_EQ(s.passes, mostPasses) << s.line;
            }
            else if (s.face == 0)
            {
                ++facelessFrames;
                EXPECT_EQ(s.changed, 0) << "drawn without a face: " << s.line;
                EXPECT_EQ(s.passes, 0) << "passes ran without a face: " << s.line;
            }
        }
        // Lock-step classifies every picture; live leaves out the one after
        // each arrival and departure of the face.
        EXPECT_GE(faceFrames, lockStep ? 32 : 28);
        EXPECT_GE(facelessFrames, lockStep ? 16 : 12);
    }
}
} // namespace
} // namespace TryOnLiveFeedTestsFile
