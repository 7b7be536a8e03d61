// The textured mesh drawn end to end: the data folder written from the
// repository's source with the script assemblies under Managed, booted and
// drawn by tavrin-render-scene on the OpenGL ES device into a small target,
// read back and written as a PNG. The PNG is decoded and checked against a
// table of pixels: the four quarters of the texture (each its own colour,
// so a vertical or horizontal flip fails) where the quad lies, and the
// background around it (so a wrong viewport or scale fails).
#include "Runtime/TestSupport/CommandRun.h"

#include <gtest/gtest.h>

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace RenderSceneTestsFile
{

namespace
{
namespace fs = std::filesystem;

using testsupport::CommandRun;
using testsupport::RunCommand;

std::string Quote(const std::string& text) { return testsupport::ShellQuote(text); }

// RGBA rows from the top, as the file stores them; empty when the file is
// not an 8-bit RGBA PNG.
std::vector<uint8_t> ReadPng(const fs::path& path, uint32_t& width, uint32_t& height)
{
    std::vector<uint8_t> pixels;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return pixels;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::vector<png_bytep> rows;
    if (setjmp(png_jmpbuf(png)) == 0)
    {
        png_init_io(png, file);
        png_read_info(png, info);
        width = png_get_image_width(png, info);
        height = png_get_image_height(png, info);
        if (png_get_bit_depth(png, info) == 8 && png_get_color_type(png, info) == PNG_COLOR_TYPE_RGB_ALPHA)
        {
            pixels.resize(size_t(width) * height * 4);
            for (uint32_t y = 0; y < height; ++y)
                rows.push_back(pixels.data() + size_t(y) * width * 4);
            png_read_image(png, rows.data());
            png_read_end(png, nullptr);
        }
    }
    else
        pixels.clear();
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return pixels;
}

class RenderSceneTest : public ::testing::Test
{
public:
    static void SetUpTestSuite()
    {
        char pattern[] = "/tmp/tavrin-render-scene-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        Root() = pattern;
        const CommandRun written = RunCommand(Quote(DATA_FOLDER_WRITER) + " " + Quote((Root() / "data").string()) + " --source " +
                                       Quote(TAVRIN_DATA_FOLDER_SOURCE));
        ASSERT_EQ(0, written.status) << written.output;
        const fs::path managed = Root() / "data" / "Managed";
        fs::create_directories(managed);
        const std::map<std::string, std::string> assemblies = {
            {"ZeltoEngine.dll", ENGINE_ASSEMBLY},   {"ZeltoEngine.CoreModule.dll", CORE_MODULE_ASSEMBLY},
            {"ZeltoEngine.JSONSerializeModule.dll", JSON_MODULE_ASSEMBLY},
            {"ZeltoEngine.GameCenterModule.dll", GAME_CENTER_MODULE_ASSEMBLY},
            {"ZeltoEngine.ZeltoWebRequestModule.dll", WEB_REQUEST_MODULE_ASSEMBLY}, {"LumoraCore.dll", LUMORA_CORE_ASSEMBLY},
            {"DemoScripts.dll", DEMO_SCRIPTS_ASSEMBLY},
        };
        for (const auto& [name, file] : assemblies)
            fs::copy_file(file, managed / name, fs::copy_options::overwrite_existing);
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
    // `options`: boot options for the tool's command line ("" for none).
    static CommandRun Render(const fs::path& output, const char* size, const std::string& options = std::string())
    {
        return RunCommand(Quote(RENDER_SCENE) + " " + Quote((Root() / "data").string()) + " --output " + Quote(output.string()) + " --size " +
                          size + (options.empty() ? "" : " " + options));
    }
};

struct Expected
{
    // Position as a fraction of the picture, from its top-left corner (as
    // the PNG stores rows).
    double x, y;
    uint8_t rgba[4];
    const char* what;
};

// The data folder's texture: bottom-left red, bottom-right green, top-left
// blue, top-right yellow; the quad covers the middle 75% of the target.
const Expected kTable[] = {
    {0.30, 0.30, {50, 70, 220, 255}, "top-left quarter"},
    {0.70, 0.30, {240, 220, 50, 255}, "top-right quarter"},
    {0.30, 0.70, {230, 40, 40, 255}, "bottom-left quarter"},
    {0.70, 0.70, {40, 200, 60, 255}, "bottom-right quarter"},
    {0.15, 0.15, {50, 70, 220, 255}, "near the top-left corner of the quad"},
    {0.85, 0.85, {40, 200, 60, 255}, "near the bottom-right corner of the quad"},
    {0.05, 0.05, {26, 26, 36, 255}, "background, top-left"},
    {0.95, 0.05, {26, 26, 36, 255}, "background, top-right"},
    {0.05, 0.95, {26, 26, 36, 255}, "background, bottom-left"},
    {0.95, 0.95, {26, 26, 36, 255}, "background, bottom-right"},
    {0.50, 0.03, {26, 26, 36, 255}, "background above the quad"},
    {0.03, 0.50, {26, 26, 36, 255}, "background left of the quad"},
};

TEST_F(RenderSceneTest, TheTexturedMeshIsDrawnReadBackAndWrittenTheRightWayUp)
{
    const fs::path output = Root() / "small.png";
    const CommandRun run = Render(output, "64x48");
    ASSERT_EQ(0, run.status) << run.output;
    EXPECT_NE(run.output.find("wrote " + output.string()), std::string::npos) << run.output;
    uint32_t width = 0, height = 0;
    const std::vector<uint8_t> pixels = ReadPng(output, width, height);
    ASSERT_EQ(width, 64u);
    ASSERT_EQ(height, 48u);
    ASSERT_EQ(pixels.size(), size_t(64) * 48 * 4);
    for (const Expected& e : kTable)
    {
        const uint32_t x = uint32_t(e.x * width), y = uint32_t(e.y * height);
        const uint8_t* p = &pixels[(size_t(y) * width + x) * 4];
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(int(p[c]), int(e.rgba[c]), 1) << e.what << " at (" << x << ", " << y << "), channel " << c;
    }
}

// The quad's edges land where a 75% quad in the full viewport puts them:
// the columns just inside and outside the left edge, on a non-square target.
TEST_F(RenderSceneTest, TheQuadCoversTheMiddleOfTheWholeTarget)
{
    const fs::path output = Root() / "edges.png";
    const CommandRun run = Render(output, "80x40");
    ASSERT_EQ(0, run.status) << run.output;
    uint32_t width = 0, height = 0;
    const std::vector<uint8_t> pixels = ReadPng(output, width, height);
    ASSERT_EQ(pixels.size(), size_t(80) * 40 * 4);
    auto at = [&](uint32_t x, uint32_t y) { return &pixels[(size_t(y) * width + x) * 4]; };
    // Edges at 12.5% and 87.5%: x 10 and 70, y 5 and 35.
    const uint32_t row = 10; // in the top half (blue at the left)
    EXPECT_NEAR(int(at(9, row)[2]), 36, 1) << "left of the quad";
    EXPECT_NEAR(int(at(10, row)[2]), 220, 1) << "first column of the quad";
    EXPECT_NEAR(int(at(69, row)[1]), 220, 1) << "last column of the quad (yellow)";
    EXPECT_NEAR(int(at(70, row)[1]), 26, 1) << "right of the quad";
    EXPECT_NEAR(int(at(20, 4)[2]), 36, 1) << "above the quad";
    EXPECT_NEAR(int(at(20, 5)[2]), 220, 1) << "first row of the quad";
    EXPECT_NEAR(int(at(20, 34)[0]), 230, 1) << "last row of the quad (red)";
    EXPECT_NEAR(int(at(20, 35)[0]), 26, 1) << "below the quad";
}

// The same picture whichever thread drives the device: the boot option
// that asks for the render worker puts the threaded client in front of the
// device (every call written as a command and replayed on the worker),
// the one that asks for direct rendering leaves the device alone; mode 1
// passes every call through the client on the main thread.
TEST_F(RenderSceneTest, TheThreadedDeviceDrawsTheSamePixelsAsTheDirectOne)
{
    struct Case
    {
        const char* option;
        const char* mode;
    };
    const Case cases[] = {
        {"-force-gfx-direct", "threading mode 0 (direct)"},
        {"-force-gfx-st", "threading mode 1 (through the threaded client)"},
        {"-force-gfx-mt", "threading mode 2 (through the threaded client)"},
    };
    std::vector<uint8_t> direct;
    for (const Case& c : cases)
    {
        const fs::path output = Root() / (std::string(c.option + 1) + ".png");
        const CommandRun run = Render(output, "64x48", c.option);
        ASSERT_EQ(0, run.status) << c.option << "\n" << run.output;
        EXPECT_NE(run.output.find(c.mode), std::string::npos) << c.option << "\n" << run.output;
        uint32_t width = 0, height = 0;
        const std::vector<uint8_t> pixels = ReadPng(output, width, height);
        ASSERT_EQ(pixels.size(), size_t(64) * 48 * 4) << c.option;
        if (direct.empty())
        {
            direct = pixels;
            // The direct picture is the right one (the table), so the
            // others are compared with a right picture.
            const uint8_t* p = &direct[(size_t(14) * 64 + 19) * 4];
            EXPECT_NEAR(int(p[2]), 220, 1) << "top-left quarter is blue";
            continue;
        }
        size_t differing = 0;
        for (size_t i = 0; i < pixels.size(); ++i)
            differing += pixels[i] != direct[i];
        EXPECT_EQ(differing, 0u) << c.option << ": bytes differing from the direct picture";
    }
}

TEST_F(RenderSceneTest, AMissingDataFolderFailsWithoutAPicture)
{
    const fs::path output = Root() / "none.png";
    const CommandRun run = RunCommand(Quote(RENDER_SCENE) + " " + Quote((Root() / "missing").string()) + " --output " + Quote(output.string()));
    EXPECT_EQ(1, run.status) << run.output;
    EXPECT_FALSE(fs::exists(output));
}
}
} // namespace RenderSceneTestsFile
