// The OpenGL ES present filled from a CPU picture of the screen: the layer
// takes the picture (rows reversed, as the layer keeps them bottom row
// first) and only the given rects are read back from the screen buffer,
// each clipped to the surface. The screen is drawn in quadrant colours and
// the picture is a per-pixel pattern, so a flipped row, a rect read at the
// wrong place, a rect read where none was given or a picture kept past its
// present all fail.
#include "Classes/Tests/HostLayerTestSupport.h"
#include "Classes/UI/ZeltoView.h"
#include "Classes/Zelto/GLESFunctions.h"
#include "Platform/UIKit/Layer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace PresentBaseTestsFile
{
namespace
{
using Pixel = std::array<uint8_t, 4>; // in the layer's byte order

constexpr int kSize = 16;
constexpr uint32_t kBGRA = 0x80E1; // GL_BGRA_EXT

class PresentBaseTest : public hostlayertest::GLESSurfaceFixture
{
protected:
    void SetUp() override
    {
        GLESSurfaceFixture::SetUp();
        main->recreateSurface(Params(kSize, kSize));
        // The picture: top row first, each pixel naming its own place.
        picture.resize(size_t(kSize) * kSize * 4);
        for (int row = 0; row < kSize; ++row)
            for (int x = 0; x < kSize; ++x)
            {
                uint8_t* p = &picture[(size_t(row) * kSize + size_t(x)) * 4];
                p[0] = uint8_t(x * 8);
                p[1] = uint8_t(row * 8);
                p[2] = 77;
                p[3] = 255;
            }
    }

    // What the screen buffer holds at GL pixel (x, y): the same in every
    // channel order the layer may keep, so it is compared as bytes.
    static Pixel Drawn(int x, int y) { return Pixel{uint8_t(x < kSize / 2 ? 200 : 20), uint8_t(y < kSize / 2 ? 10 : 250), 130, 255}; }

    void DrawScreen()
    {
        ZeltoDisplaySurfaceGLES* s = Surface();
        EAGLContextSetCurrentAutoRestore scope(s);
        const zelto::GLESFunctions& gl = zelto::GL();
        gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, s->engineBackbuffer.framebuffer);
        gl.Enable(GL_SCISSOR_TEST);
        for (int quadrant = 0; quadrant < 4; ++quadrant)
        {
            const int x = (quadrant & 1) * kSize / 2, y = (quadrant >> 1) * kSize / 2;
            const Pixel c = Drawn(x, y);
            // Bytes in the layer's order: clear colours are red first.
            const bool blueFirst = s->colorFormat == kBGRA;
            gl.Scissor(x, y, kSize / 2, kSize / 2);
            gl.ClearColor((blueFirst ? c[2] : c[0]) / 255.0f, c[1] / 255.0f, (blueFirst ? c[0] : c[2]) / 255.0f, c[3] / 255.0f);
            gl.Clear(GL_COLOR_BUFFER_BIT);
        }
        gl.Disable(GL_SCISSOR_TEST);
    }

    PresentBaseCPU Base(std::initializer_list<std::array<int, 4>> rects) const { return Base(std::vector<std::array<int, 4>>(rects)); }
    PresentBaseCPU Base(const std::vector<std::array<int, 4>>& rects) const
    {
        PresentBaseCPU base;
        base.pixels = picture.data();
        base.width = base.height = kSize;
        base.blueFirst = main->surfaceGLES()->colorFormat == kBGRA;
        for (const std::array<int, 4>& r : rects)
        {
            for (int i = 0; i < 4; ++i)
                base.rects[base.rectCount][i] = r[size_t(i)];
            ++base.rectCount;
        }
        return base;
    }

    uikit::LayerImage Present()
    {
        DrawScreen();
        PreparePresentGLES(Surface());
        PresentGLES(Surface());
        return view->eaglLayer()->PresentedImage();
    }

    // Layer pixel (x, y), bottom row first.
    static Pixel At(const uikit::LayerImage& image, int x, int y)
    {
        const uint8_t* p = image.pixels.data() + (size_t(y) * size_t(image.width) + size_t(x)) * 4;
        return Pixel{p[0], p[1], p[2], p[3]};
    }
    Pixel PictureAt(int x, int y) const
    {
        const uint8_t* p = &picture[(size_t(kSize - 1 - y) * kSize + size_t(x)) * 4];
        return Pixel{p[0], p[1], p[2], p[3]};
    }

    std::vector<uint8_t> picture;
};

struct RectCase
{
    const char* name;
    std::vector<std::array<int, 4>> rects;
};

TEST_F(PresentBaseTest, OnlyTheRectsAreReadBackClippedToTheSurfaceAndTheRestIsThePicture)
{
    const RectCase cases[] = {
        {"none (the camera image alone)", {}},
        {"x = 0, bottom row", {{0, 0, 3, 2}}},
        {"the top row", {{5, kSize - 1, 4, 1}}},
        {"past the right and top edges", {{13, 7, 10, 20}}},
        {"past the left and bottom edges", {{-4, -3, 6, 5}}},
        {"two apart, one empty", {{1, 9, 2, 2}, {10, 2, 0, 4}, {9, 3, 5, 2}}},
        {"the whole surface", {{0, 0, kSize, kSize}}},
    };
    for (const RectCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        PresentBaseCPU base = Base(c.rects);
        ASSERT_TRUE(SetPresentBaseGLES(Surface(), &base));
        const uikit::LayerImage image = Present();
        ASSERT_EQ(image.width, kSize);
        ASSERT_EQ(image.height, kSize);
        EXPECT_EQ(image.format, base.blueFirst ? uikit::LayerPixelFormat::kBGRA8 : uikit::LayerPixelFormat::kRGBA8);
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x)
            {
                bool inside = false;
                for (const std::array<int, 4>& r : c.rects)
                    inside = inside || (x >= r[0] && x < r[0] + r[2] && y >= r[1] && y < r[1] + r[3]);
                ASSERT_EQ(At(image, x, y), inside ? Drawn(x, y) : PictureAt(x, y)) << x << "," << y;
            }
    }
}

TEST_F(PresentBaseTest, ThePictureIsTheOneGivenEvenIfItsPixelsChangeBeforeThePresent)
{
    // A next camera frame may be uploaded into the same bytes between the
    // render that gave them and the frame's present.
    const PresentBaseCPU base = Base({{0, 0, 2, 2}});
    const std::vector<uint8_t> given = picture;
    ASSERT_TRUE(SetPresentBaseGLES(Surface(), &base));
    std::fill(picture.begin(), picture.end(), uint8_t(3));
    const uikit::LayerImage image = Present();
    picture = given;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
            ASSERT_EQ(At(image, x, y), x < 2 && y < 2 ? Drawn(x, y) : PictureAt(x, y)) << x << "," << y;
}

TEST_F(PresentBaseTest, APictureServesOnePresentOnly)
{
    const PresentBaseCPU base = Base({{0, 0, 2, 2}});
    ASSERT_TRUE(SetPresentBaseGLES(Surface(), &base));
    (void)Present();
    // The next frame gives none: the whole screen is read, no pixel of the
    // earlier picture is shown.
    const uikit::LayerImage next = Present();
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
            ASSERT_EQ(At(next, x, y), Drawn(x, y)) << x << "," << y;
    // Given and dropped again before the present: the same.
    ASSERT_TRUE(SetPresentBaseGLES(Surface(), &base));
    EXPECT_FALSE(SetPresentBaseGLES(Surface(), nullptr));
    const uikit::LayerImage dropped = Present();
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
            ASSERT_EQ(At(dropped, x, y), Drawn(x, y)) << x << "," << y;
}

TEST_F(PresentBaseTest, APictureThatDoesNotStandForTheScreenIsRefusedAndTheWholeScreenRead)
{
    struct Refused
    {
        const char* name;
        void (*change)(PresentBaseCPU& base);
    };
    const Refused refused[] = {
        {"no pixels", [](PresentBaseCPU& b) { b.pixels = nullptr; }},
        {"narrower", [](PresentBaseCPU& b) { b.width = kSize - 1; }},
        {"taller", [](PresentBaseCPU& b) { b.height = kSize + 1; }},
        {"the other channel order", [](PresentBaseCPU& b) { b.blueFirst = !b.blueFirst; }},
        {"a negative rect count", [](PresentBaseCPU& b) { b.rectCount = -1; }},
        {"too many rects", [](PresentBaseCPU& b) { b.rectCount = PresentBaseCPU::kMaxRects + 1; }},
    };
    for (const Refused& r : refused)
    {
        SCOPED_TRACE(r.name);
        PresentBaseCPU base = Base({{0, 0, 2, 2}});
        r.change(base);
        EXPECT_FALSE(SetPresentBaseGLES(Surface(), &base));
        const uikit::LayerImage image = Present();
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x)
                ASSERT_EQ(At(image, x, y), Drawn(x, y)) << x << "," << y;
    }
    // A separate target (scaled to the screen at present) and a
    // multisampled buffer are not what the engine drew straight into.
    for (const RenderingSurfaceParams& params : {Params(8, 8), Params(kSize, kSize, 4)})
    {
        main->recreateSurface(params);
        const PresentBaseCPU base = Base({});
        EXPECT_FALSE(SetPresentBaseGLES(Surface(), &base)) << params.renderWidth << " " << params.sampleCount;
    }
}

// The change plane over the rects computed on the CPU from the engine's
// read-back boxes of the two half-size images: the whole screen read
// never happens (no drawn pixel shows), each rect holds the change over
// the picture and every other pixel is the picture.
class PresentChangeTest : public PresentBaseTest
{
protected:
    static constexpr int kSource = kSize / 2;

    void SetUp() override
    {
        PresentBaseTest::SetUp();
        // The two small images whole, rows bottom first, in the picture's
        // byte order (the change's arithmetic is the same in either).
        chain.resize(size_t(kSource) * kSource * 4);
        video.resize(chain.size());
        for (size_t i = 0; i < chain.size(); ++i)
        {
            chain[i] = uint8_t((i * 37 + 11) % 251);
            video[i] = uint8_t((i * 53 + 5) % 241);
        }
    }

    changeplane::SourceBox Whole(const std::vector<uint8_t>& image) const
    {
        return changeplane::SourceBox{image.data(), size_t(kSource) * 4, RectInt(0, 0, kSource, kSource)};
    }

    // The change given for `base`: both images whole for every rect.
    PresentChangeCPU Change(const PresentBaseCPU& base)
    {
        for (int i = 0; i < base.rectCount; ++i)
        {
            chainBoxes[size_t(i)] = Whole(chain);
            videoBoxes[size_t(i)] = Whole(video);
        }
        PresentChangeCPU change;
        change.sourceWidth = change.sourceHeight = kSource;
        change.chain = chainBoxes.data();
        change.video = videoBoxes.data();
        return change;
    }

    // The picture, rows bottom first, with the change composed over `base`'s rects.
    std::vector<uint8_t> Expected(const PresentBaseCPU& base) const
    {
        std::vector<uint8_t> expected(picture.size());
        const size_t row = size_t(kSize) * 4;
        for (int y = 0; y < kSize; ++y)
            std::copy_n(picture.data() + size_t(kSize - 1 - y) * row, row, expected.data() + size_t(y) * row);
        for (int i = 0; i < base.rectCount; ++i)
        {
            const RectInt rect(base.rects[i][0], base.rects[i][1], base.rects[i][2], base.rects[i][3]);
            std::vector<uint8_t> scratch(changeplane::ScratchBytesFor(rect));
            EXPECT_TRUE(changeplane::Compose(expected.data(), kSize, kSize, rect, Whole(chain), Whole(video), kSource, kSource, scratch));
        }
        return expected;
    }

    std::vector<uint8_t> chain, video;
    std::array<changeplane::SourceBox, PresentBaseCPU::kMaxRects> chainBoxes{}, videoBoxes{};
};

TEST_F(PresentChangeTest, TheChangeIsComputedIntoThePictureAndNothingIsReadBack)
{
    const RectCase cases[] = {
        {"none", {}},
        {"one at the corner", {{0, 0, 3, 2}}},
        {"two apart, odd edges", {{1, 9, 5, 3}, {9, 1, 7, 5}}},
        {"the whole surface", {{0, 0, kSize, kSize}}},
    };
    for (const RectCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        PresentBaseCPU base = Base(c.rects);
        const uint64_t computed = Surface()->changesComputed;
        const PresentChangeCPU change = Change(base);
        ASSERT_TRUE(SetPresentBaseGLES(Surface(), &base, &change));
        EXPECT_EQ(Surface()->changesComputed, computed + 1);
        const std::vector<uint8_t> expected = Expected(base);
        const uikit::LayerImage image = Present();
        ASSERT_EQ(image.width, kSize);
        ASSERT_EQ(image.height, kSize);
        ASSERT_EQ(image.pixels.size(), expected.size());
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x)
            {
                const uint8_t* e = expected.data() + (size_t(y) * kSize + size_t(x)) * 4;
                ASSERT_EQ(At(image, x, y), (Pixel{e[0], e[1], e[2], e[3]})) << x << "," << y;
            }
    }
}

// Whatever the change cannot be computed for refuses the whole picture, so
// the engine draws the change itself: the present then reads the whole
// screen, and nothing of the refused picture shows.
TEST_F(PresentChangeTest, AChangeThatCannotBeComputedRefusesThePicture)
{
    struct Refused
    {
        const char* name;
        std::vector<std::array<int, 4>> rects;
        void (*spoil)(PresentChangeCPU& change, std::array<changeplane::SourceBox, PresentBaseCPU::kMaxRects>& chain);
    };
    const Refused refused[] = {
        {"overlapping rects", {{0, 0, 6, 6}, {5, 5, 4, 4}}, [](PresentChangeCPU&, auto&) {}},
        {"a box a texel short", {{0, 0, kSize, kSize}}, [](PresentChangeCPU&, auto& chain) { chain[0].box.width -= 1; }},
        {"the second rect's box a texel short", {{0, 0, 2, 2}, {8, 8, 8, 8}},
         [](PresentChangeCPU&, auto& chain) { chain[1].box = RectInt(4, 4, 3, 4); }},
        {"small images not half the screen", {{0, 0, 4, 4}}, [](PresentChangeCPU& c, auto&) { c.sourceWidth = kSource + 1; }},
        {"no chain boxes", {{0, 0, 4, 4}}, [](PresentChangeCPU& c, auto&) { c.chain = nullptr; }},
    };
    for (const Refused& r : refused)
    {
        SCOPED_TRACE(r.name);
        PresentBaseCPU base = Base(r.rects);
        PresentChangeCPU change = Change(base);
        r.spoil(change, chainBoxes);
        const uint64_t computed = Surface()->changesComputed;
        EXPECT_FALSE(SetPresentBaseGLES(Surface(), &base, &change));
        EXPECT_EQ(Surface()->changesComputed, computed);
        const uikit::LayerImage image = Present();
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x)
                ASSERT_EQ(At(image, x, y), Drawn(x, y)) << x << "," << y;
    }
}
} // namespace
} // namespace PresentBaseTestsFile
