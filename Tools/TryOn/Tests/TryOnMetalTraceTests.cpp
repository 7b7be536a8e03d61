// tavrin-tryon on the Metal device against the same clip on OpenGL ES: a
// lipstick worn on a short fixture clip gives, frame by frame, the same
// render passes, draws, programs and bound textures on both devices (the
// devices' draw traces, GfxDrawTrace.h, written by --trace), but for the
// camera image shown alone, which OpenGL ES copies and Metal draws.
#include "Runtime/TestSupport/CommandRun.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <unistd.h>
#include <vector>

namespace TryOnMetalTraceTestsFile
{
namespace fs = std::filesystem;

std::string Quote(const std::string& text) { return testsupport::ShellQuote(text); }

std::vector<std::string> ReadLines(const fs::path& file)
{
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

size_t CountStarting(const std::vector<std::string>& lines, const std::string& prefix)
{
    size_t n = 0;
    for (const std::string& line : lines)
        n += line.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
}

struct TraceFolder
{
    TraceFolder()
    {
        char pattern[] = "/tmp/tavrin-tryon-trace-XXXXXX";
        if (mkdtemp(pattern) != nullptr)
            path = pattern;
    }
    ~TraceFolder()
    {
        std::error_code ignored;
        if (!path.empty())
            fs::remove_all(path, ignored);
    }
    fs::path path;
};

TEST(TryOnMetalTrace, ALipstickOnMetalDrawsTheSamePassesProgramsAndTexturesAsOnOpenGLES)
{
    TraceFolder folder;
    ASSERT_FALSE(folder.path.empty());
    const testsupport::CommandRun made =
        testsupport::RunCommand(Quote(MAKE_FIXTURES) + " --frames 6 --size 160x120 " + Quote((folder.path / "fixtures").string()));
    ASSERT_EQ(made.status, 0) << made.output;
    // The plug-in's one-time set-up stays reachable only from the unloaded
    // plug-in: the leak check would report that, not the tool.
    const auto run = [&](const char* device, const fs::path& trace) {
        return testsupport::RunCommand("ASAN_OPTIONS=detect_leaks=0 " + Quote(TRYON) + " " + device + " --engine-data " +
                                       Quote(MAKEUP_DATA_FOLDER) + " --data " + Quote((folder.path / "fixtures" / "data").string()) +
                                       " --format BGRA --quiet --color 1.0,0.3,0.3,0.85 --create-at 0 --trace " + Quote(trace.string()) + " " +
                                       Quote((folder.path / "fixtures" / "clip").string()));
    };
    const fs::path glesTrace = folder.path / "gles.txt";
    const fs::path metalTrace = folder.path / "metal.txt";
    const testsupport::CommandRun gles = run("", glesTrace);
    ASSERT_EQ(gles.status, 0) << gles.output;
    const testsupport::CommandRun metal = run("--metal", metalTrace);
    ASSERT_EQ(metal.status, 0) << metal.output;
    EXPECT_NE(metal.output.find("Initializing Metal device caps"), std::string::npos) << "the run was not on the Metal device\n" << metal.output;

    std::vector<std::string> expected = ReadLines(glesTrace);
    const std::vector<std::string> metalLines = ReadLines(metalTrace);
    // The camera's own BGRA frames: with nothing composited OpenGL ES
    // copies the camera image onto the screen, stored in the same order (a
    // texture copy, no draw); the Metal device offers no such copy, so
    // there the display-camera plane draws it. Those draws are the
    // one difference the traces may show, with the back-buffer pass that
    // holds nothing else.
    const std::string cameraAlone = "draw Tavrin/Compositing/DisplayCamera ";
    EXPECT_EQ(CountStarting(expected, cameraAlone), 0u) << "OpenGL ES drew the camera image instead of copying it";
    // Under the lipstick the OpenGL ES present computes the change plane
    // on the CPU and the frame draws nothing onto the back buffer; Metal
    // draws it. Such a frame's Metal back-buffer pass of the camera image
    // and the change plane alone is left out too.
    const std::string changePlane = "draw Tavrin/Compositing/Display Change ";
    std::vector<bool> glesDrawsTheScreen;
    for (const std::string& line : expected)
        if (line.rfind("frame ", 0) == 0)
            glesDrawsTheScreen.push_back(false);
        else if (line.rfind("pass back", 0) == 0 && !glesDrawsTheScreen.empty())
            glesDrawsTheScreen.back() = true;
    std::vector<std::string> actual;
    size_t frame = 0, changesLeftOut = 0;
    for (size_t i = 0; i < metalLines.size(); ++i)
    {
        if (metalLines[i].rfind("frame ", 0) == 0)
            ++frame;
        const bool computedAtPresent = frame > 0 && frame <= glesDrawsTheScreen.size() && !glesDrawsTheScreen[frame - 1];
        size_t end = i + 1;
        bool change = false;
        if (metalLines[i].rfind("pass back", 0) == 0)
            for (; end < metalLines.size() && metalLines[end].rfind("draw ", 0) == 0; ++end)
                change = change || metalLines[end].rfind(changePlane, 0) == 0;
        bool onlyCameraAndChange = metalLines[i].rfind("pass back", 0) == 0 && end > i + 1;
        for (size_t d = i + 1; onlyCameraAndChange && d < end; ++d)
            onlyCameraAndChange = metalLines[d].rfind(cameraAlone, 0) == 0 || (computedAtPresent && metalLines[d].rfind(changePlane, 0) == 0);
        if (onlyCameraAndChange)
        {
            changesLeftOut += change ? 1 : 0;
            i = end - 1;
        }
        else if (metalLines[i].rfind(cameraAlone, 0) != 0)
            actual.push_back(metalLines[i]);
    }
    // The frames whose change the present computed are the lipstick's
    // frames on OpenGL ES, not none.
    EXPECT_GT(changesLeftOut, 0u) << "no frame's change was computed at present on OpenGL ES";
    // Ids are numbered as they first appear: with passes left out of one
    // trace, both are numbered again over what is compared.
    const auto renumber = [](std::vector<std::string>& lines) {
        const std::regex id("\\b(r?t)([0-9]+)\\b");
        std::map<std::string, int> order;
        for (std::string& line : lines)
        {
            std::string out;
            auto from = line.cbegin();
            for (std::sregex_iterator it(line.cbegin(), line.cend(), id), last; it != last; ++it)
            {
                const auto [at, added] = order.emplace((*it)[2].str(), int(order.size()));
                out.append(from, (*it)[0].first).append((*it)[1].str()).append(std::to_string(at->second));
                from = (*it)[0].second;
            }
            line = out.append(from, line.cend());
        }
    };
    renumber(expected);
    renumber(actual);
    // The OpenGL ES run drew the lipstick: the element's blends into the
    // compositing targets, then the display onto the back buffer.
    ASSERT_EQ(CountStarting(expected, "frame "), 6u);
    ASSERT_GT(CountStarting(expected, "draw Tavrin/Compositing/Blend_"), 0u) << "no lipstick drawn on OpenGL ES";
    ASSERT_GT(CountStarting(expected, "pass back"), 0u);
    // Line by line, so the first difference is reported where it is.
    for (size_t i = 0; i < std::max(expected.size(), actual.size()); ++i)
    {
        const std::string e = i < expected.size() ? expected[i] : std::string("<end>");
        const std::string a = i < actual.size() ? actual[i] : std::string("<end>");
        ASSERT_EQ(a, e) << "line " << i + 1 << " of the Metal trace differs from the OpenGL ES trace";
    }
}
} // namespace TryOnMetalTraceTestsFile
