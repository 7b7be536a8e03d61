// tavrin-tryon on the Metal device with native graphics jobs: with no
// render thread ("gfx-disable-mt-rendering" and "gfx-enable-gfx-jobs" in the
// data folder's boot.config: mode 5), the forward loop's draws run as jobs
// on worker devices; with one ("force-gfx-jobs=native": mode 4), the
// threaded client keeps the jobs (it does not hand them to the device: they
// name its substitute buffers). Each run must end cleanly (the CI build is
// sanitized, so a worker or a parallel pass used after it went fails it) and
// report the same script events in the same frames as the Metal run on the
// main thread.
#include "Runtime/TestSupport/CommandRun.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace TryOnMetalJobsTestsFile
{
namespace fs = std::filesystem;

std::string Quote(const std::string& text) { return testsupport::ShellQuote(text); }

// The lines of the scripts' events ("frame     1: OnEffectCreated ..."),
// without the effect handles that differ from run to run.
std::vector<std::string> EventLines(const std::string& output)
{
    std::vector<std::string> lines;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("frame ", 0) == 0 && line.find(": On") != std::string::npos)
            lines.push_back(line.substr(0, line.find(" 4")));
    return lines;
}

// Runs the clip on Metal with the shipped data folder and with a copy whose
// boot.config is `bootConfig`; the copy's run must report `modeLine`.
void RunTheClipWithBootOptions(const std::string& bootConfig, const std::string& modeLine)
{
    char pattern[] = "/tmp/tavrin-tryon-metal-jobs-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path root = pattern;
    const testsupport::CommandRun made =
        testsupport::RunCommand(Quote(MAKE_FIXTURES) + " --frames 6 --size 160x120 " + Quote((root / "fixtures").string()));
    ASSERT_EQ(made.status, 0) << made.output;
    const fs::path jobsData = root / "jobs-data";
    fs::create_directories(jobsData);
    for (const fs::directory_entry& entry : fs::directory_iterator(MAKEUP_DATA_FOLDER))
        if (entry.path().filename() != "boot.config")
            fs::create_symlink(entry.path(), jobsData / entry.path().filename());
    {
        std::ofstream boot(jobsData / "boot.config");
        boot << bootConfig;
    }
    auto run = [&](const fs::path& engineData, const char* name) {
        return testsupport::RunCommand("ASAN_OPTIONS=detect_leaks=0 " + Quote(TRYON) + " --metal --engine-data " + Quote(engineData.string()) + " --data " +
                                       Quote((root / "fixtures" / "data").string()) + " --output " + Quote((root / name).string()) +
                                       " --color 1.0,0.3,0.3,0.85 --create-at 0 --remove-at 4 " + Quote((root / "fixtures" / "clip").string()));
    };
    const testsupport::CommandRun direct = run(MAKEUP_DATA_FOLDER, "direct");
    const testsupport::CommandRun jobs = run(jobsData, "jobs");
    EXPECT_EQ(direct.status, 0) << direct.output;
    EXPECT_EQ(jobs.status, 0) << jobs.output;
    EXPECT_NE(jobs.output.find(modeLine), std::string::npos) << jobs.output;
    EXPECT_FALSE(EventLines(direct.output).empty()) << direct.output;
    EXPECT_EQ(EventLines(jobs.output), EventLines(direct.output));
    std::error_code ignored;
    fs::remove_all(root, ignored);
}

TEST(TryOnMetalJobs, GraphicsJobsOnTheMetalDeviceRunTheClipCleanly)
{
    RunTheClipWithBootOptions("gfx-disable-mt-rendering=1\ngfx-enable-gfx-jobs=1\n", "graphics threading mode 5");
}

TEST(TryOnMetalJobs, NativeJobsWithTheRenderThreadRunTheClipCleanly)
{
    RunTheClipWithBootOptions("force-gfx-jobs=native\n", "graphics threading mode 4");
}
} // namespace TryOnMetalJobsTestsFile
