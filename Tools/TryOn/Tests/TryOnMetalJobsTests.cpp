// tavrin-tryon on the Metal device with native graphics jobs: with no
// render thread ("gfx-disable-mt-rendering" and "gfx-enable-gfx-jobs" in the
// data folder's boot.config: mode 5), the forward loop's draws run as jobs
// on worker devices; with one ("force-gfx-jobs=native": mode 4), the
// threaded client hands the jobs to the render worker, which gives them to
// the same job path (the client hands out the device's own buffers, so the
// jobs draw with buffers the device knows). Each run must end cleanly (the
// CI build is sanitized, so a worker, a parallel pass or a buffer used after
// it went fails it) and report the same script events in the same frames as
// the Metal run on the main thread; mode 4 draws what mode 5 draws.
#include "Runtime/TestSupport/CommandRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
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

// How many draws each program made over the whole trace (GfxDrawTrace.h).
std::map<std::string, int> DrawsByProgram(const fs::path& file)
{
    std::map<std::string, int> counts;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("draw ", 0) == 0)
            ++counts[line.substr(5, line.find(" _") == std::string::npos ? std::string::npos : line.find(" _") - 5)];
    return counts;
}

// The same counts frame by frame (a "frame N" line ends each frame), with
// the untraced back-buffer display left out; for saying where two traces
// part when their totals differ.
std::vector<std::map<std::string, int>> DrawsByProgramPerFrame(const fs::path& file)
{
    std::vector<std::map<std::string, int>> frames(1);
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("frame ", 0) == 0)
            frames.emplace_back();
        else if (line.rfind("draw ", 0) == 0)
            ++frames.back()[line.substr(5, line.find(" _") == std::string::npos ? std::string::npos : line.find(" _") - 5)];
    for (std::map<std::string, int>& frame : frames)
    {
        frame.erase("Tavrin/Compositing/Display");
        frame.erase("Tavrin/Compositing/Display Change");
        frame.erase("Tavrin/Compositing/DisplayCamera");
    }
    return frames;
}

std::string FramesThatDiffer(const fs::path& expectedTrace, const fs::path& actualTrace)
{
    const std::vector<std::map<std::string, int>> expected = DrawsByProgramPerFrame(expectedTrace);
    const std::vector<std::map<std::string, int>> actual = DrawsByProgramPerFrame(actualTrace);
    std::ostringstream out;
    for (size_t i = 0; i < std::max(expected.size(), actual.size()); ++i)
    {
        const std::map<std::string, int> none;
        const std::map<std::string, int>& e = i < expected.size() ? expected[i] : none;
        const std::map<std::string, int>& a = i < actual.size() ? actual[i] : none;
        if (e == a)
            continue;
        out << "trace frame " << i << ":";
        for (const auto& [program, count] : e)
            if (a.count(program) == 0 || a.at(program) != count)
                out << " " << program << " " << count << " without, " << (a.count(program) ? a.at(program) : 0) << " with the render thread;";
        for (const auto& [program, count] : a)
            if (e.count(program) == 0)
                out << " " << program << " 0 without, " << count << " with the render thread;";
        out << "\n";
    }
    return out.str();
}

std::string ReadFile(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The jobs handed over by the render thread (mode 4) draw what the jobs the
// main thread gives the device itself (mode 5) draw: every program as many
// times, and the presented frames are the same bytes. (The traces are not
// compared line by line: with jobs a draw is traced when its job encodes it,
// while later passes may already be encoding, and with a render thread the
// host ends a trace frame before the worker has played it.)
TEST(TryOnMetalJobs, NativeJobsWithTheRenderThreadDrawWhatTheJobsWithoutItDraw)
{
    char pattern[] = "/tmp/tavrin-tryon-metal-jobs-trace-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path root = pattern;
    const testsupport::CommandRun made =
        testsupport::RunCommand(Quote(MAKE_FIXTURES) + " --frames 6 --size 160x120 " + Quote((root / "fixtures").string()));
    ASSERT_EQ(made.status, 0) << made.output;
    const auto dataWithBoot = [&](const char* name, const std::string& bootConfig) {
        const fs::path data = root / name;
        fs::create_directories(data);
        for (const fs::directory_entry& entry : fs::directory_iterator(MAKEUP_DATA_FOLDER))
            if (entry.path().filename() != "boot.config")
                fs::create_symlink(entry.path(), data / entry.path().filename());
        std::ofstream boot(data / "boot.config");
        boot << bootConfig;
        return data;
    };
    const auto run = [&](const char* name, const std::string& bootConfig) {
        const fs::path engineData = dataWithBoot(name, bootConfig);
        return testsupport::RunCommand("ASAN_OPTIONS=detect_leaks=0 " + Quote(TRYON) + " --metal --engine-data " + Quote(engineData.string()) + " --data " +
                                       Quote((root / "fixtures" / "data").string()) + " --output " + Quote((root / (std::string(name) + "-frames")).string()) +
                                       " --color 1.0,0.3,0.3,0.85 --create-at 0 --trace " + Quote((root / (std::string(name) + ".txt")).string()) + " " +
                                       Quote((root / "fixtures" / "clip").string()));
    };
    const testsupport::CommandRun withoutRenderThread = run("mode5", "gfx-disable-mt-rendering=1\ngfx-enable-gfx-jobs=1\n");
    ASSERT_EQ(withoutRenderThread.status, 0) << withoutRenderThread.output;
    ASSERT_NE(withoutRenderThread.output.find("graphics threading mode 5"), std::string::npos) << withoutRenderThread.output;
    const testsupport::CommandRun withRenderThread = run("mode4", "force-gfx-jobs=native\n");
    ASSERT_EQ(withRenderThread.status, 0) << withRenderThread.output;
    ASSERT_NE(withRenderThread.output.find("graphics threading mode 4"), std::string::npos) << withRenderThread.output;

    std::map<std::string, int> expected = DrawsByProgram(root / "mode5.txt");
    const std::map<std::string, int> actual = DrawsByProgram(root / "mode4.txt");
    // The lipstick's combine, which finishes its radius-2 blur itself.
    ASSERT_GT(expected["Tavrin/Compositing/Blend_normal Top Blur 2"], 0) << "no lipstick drawn with jobs";
    EXPECT_EQ(actual.count("<unnamed>"), 0u) << "every program the render thread draws with is named";
    // The back-buffer display that the render thread presents with (the
    // chain's picture, whole or its bounded change, or the camera image
    // alone) is not traced in any threaded mode (without jobs either): its
    // frames are compared below instead.
    expected.erase("Tavrin/Compositing/Display");
    expected.erase("Tavrin/Compositing/Display Change");
    expected.erase("Tavrin/Compositing/DisplayCamera");
    EXPECT_EQ(actual, expected) << FramesThatDiffer(root / "mode5.txt", root / "mode4.txt");

    int frames = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(root / "mode5-frames"))
    {
        ++frames;
        const fs::path other = root / "mode4-frames" / entry.path().filename();
        ASSERT_TRUE(fs::exists(other)) << other;
        EXPECT_TRUE(ReadFile(entry.path()) == ReadFile(other)) << entry.path().filename() << " differs between mode 5 and mode 4";
    }
    EXPECT_EQ(frames, 6);
    std::error_code ignored;
    fs::remove_all(root, ignored);
}
} // namespace TryOnMetalJobsTestsFile
