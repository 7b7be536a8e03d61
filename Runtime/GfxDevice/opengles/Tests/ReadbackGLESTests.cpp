// Pixels out of the OpenGL ES device on the real driver (Mesa through
// surfaceless EGL): readback into images (direct, at an offset, converted),
// multisample resolves and grabs, the blit triangle with and without sRGB
// encoding, upload formats and swizzles, array and cube-array textures,
// GPU fences, the mip queue, null draws and the plug-in hooks. Every target
// holds four distinct quadrant colours, so a flip, a swap or a wrong offset
// fails.
#include "Platform/EAGL/EAGLContext.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/RenderSurface.h"
#include "Runtime/GfxDevice/opengles/BlitQuadGLES.h"
#include "Runtime/GfxDevice/opengles/BufferManagerGLES.h"
#include "Runtime/GfxDevice/opengles/ErrorGLES.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/opengles/IncludesGLES.h"
#include "Runtime/GfxDevice/opengles/ReadbackGLES.h"
#include "Runtime/GfxDevice/opengles/Testing/GLCallRecorder.h"
#include "Runtime/GfxDevice/opengles/Tests/TestContextGLES.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace ReadbackGLESTestsFile
{

namespace
{
    // Four bytes in memory order red, green, blue, alpha with no padding, which is also how
    // GL_RGBA with GL_UNSIGNED_BYTE lays out a pixel. The memcpy and memcmp calls of four bytes
    // below depend on that, so the fields can't be reordered or widened.
    struct RGBA
    {
        uint8_t r, g, b, a;
    };

    // Bottom-left, bottom-right, top-left, top-right (GL rows run bottom up).
    const RGBA kQuadrants[4] = {{200, 30, 40, 255}, {20, 210, 60, 255}, {40, 50, 220, 255}, {230, 220, 10, 128}};

    // The colour a correct readback has at (x, y), with y counted from the bottom row. In an 8 x 6
    // image pixel (5, 1) gives 1 + 0 = 1, the bottom-right colour, and (5, 3) gives 1 + 2 = 3, the
    // top-right one. With an odd size the extra column or row belongs to the right or top half:
    // width 5 splits into 2 and 3.
    RGBA Expected(int x, int y, int width, int height, const RGBA* quadrants = kQuadrants)
    {
        const int index = (x >= width / 2 ? 1 : 0) + (y >= height / 2 ? 2 : 0);
        return quadrants[index];
    }

    // Tightly packed RGBA8 rows, bottom row first, ready for an upload. The split at width / 2 and
    // height / 2 has to stay the same here, in Expected and in ClearQuadrants, or uploaded and
    // cleared targets would be checked against the wrong borders.
    std::vector<uint8_t> QuadrantPixels(int width, int height, const RGBA* quadrants = kQuadrants)
    {
        std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                std::memcpy(&pixels[(static_cast<size_t>(y) * width + x) * 4], &quadrants[(x >= width / 2 ? 1 : 0) + (y >= height / 2 ? 2 : 0)], 4);
        return pixels;
    }

    // Dividing by 255 is the inverse of what an 8-bit UNorm target does on write, so a clear with
    // the result stores the original byte again and cleared quadrants can be compared without
    // tolerance.
    ColorRGBAf ToFloat(const RGBA& c) { return ColorRGBAf(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f); }

    // One colour target and otherwise the defaults of the setup. Tests that render into a layer
    // take this result and then set depthSlice or cubemapFace on it before binding.
    GfxRenderTargetSetup Targets(RenderSurfaceHandle color)
    {
        GfxRenderTargetSetup setup;
        setup.color[0] = color;
        setup.colorCount = 1;
        return setup;
    }

    // The sampling bit of the capability record's per-format usage table.
    constexpr uint32_t kSampleUsageBit = 1u << 0;

    // The standard sRGB decode for one channel in 0..1, computed on the CPU as a reference for
    // what the sampler does. Byte 200 is 0.784, decodes to about 0.578 and so lands as byte 147.
    // Alpha must not go through it.
    float SRGBToLinear(float c) { return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); }

    // Owns one context and one device per test. Surfaces and programs that a test puts into the
    // two vectors are destroyed in TearDown, so a test may return early from a failed ASSERT or a
    // skip without cleaning up by hand.
    class ReadbackGLESTest : public ::testing::Test
    {
    protected:
        void SetUp() override { Start(kGfxLevelES3); }

        // Split from SetUp so that a derived fixture can ask for another device level. The context
        // has to be current before Init, since the device is told to use the current one instead
        // of making its own.
        void Start(GfxDeviceLevelGL level)
        {
            ASSERT_NO_FATAL_FAILURE(testing_gles::MakeCurrentTestContext(eagl::RenderingAPI::kOpenGLES3, context));
            // Captures what the device logs while it starts, for the rest of this function. Tests
            // that count log lines open their own capture later, so start-up lines can't disturb
            // their counts.
            ScopedLogCapture quiet;
            device = ZELTO_NEW_ALIGNED(GfxDeviceGLES, kMemGfxDevice, 64)(kMemGfxDevice);
            ASSERT_TRUE(device->Init(level, GfxDeviceGLES::kUseCurrentContext));
            api = &device->GetApi();
        }

        // The order matters: GL errors are collected first, before the clean-up calls could add
        // their own, then surfaces and programs go while the device still exists, then the device,
        // and the context last because deleting GL objects needs it current.
        void TearDown() override
        {
            if (device != nullptr)
            {
                testing_gles::ExpectNoErrorLeft(api);
                for (RenderSurfaceHandle& surface : surfaces)
                    device->DestroyRenderSurface(surface);
                for (uint32_t program : programs)
                {
                    uint32_t p = program;
                    api->DeleteProgram(p);
                }
                DestroyGLESGfxDevice(device);
                device = nullptr;
            }
            testing_gles::ReleaseTestContext(context);
        }

        // Creates a surface and registers it for TearDown. A test that destroys such a surface
        // itself must also take it out of the vector, or it would be destroyed twice. The validity
        // check is an EXPECT because ASSERT can't be used in a function that returns a value.
        RenderSurfaceHandle Color(TextureID id, int width, int height, GraphicsFormat format, int samples = 1,
                                  SurfaceCreateFlags flags = kSurfaceCreateFlagNone, int mipCount = 1)
        {
            RenderSurfaceHandle surface = device->CreateRenderColorSurface(id, width, height, samples, 1, mipCount, kTexDim2D, format, flags);
            EXPECT_TRUE(surface.IsValid());
            surfaces.push_back(surface);
            return surface;
        }

        // A texture-backed RGBA8 surface holding the quadrants, bound as target.
        RenderSurfaceHandle QuadrantTarget(TextureID id, int width, int height)
        {
            RenderSurfaceHandle surface = Color(id, width, height, kFormatRGBA8_UNorm);
            const std::vector<uint8_t> pixels = QuadrantPixels(width, height);
            // Uploading puts the exact bytes into the texture without a clear or a draw, so tests
            // built on this helper check the read path apart from rendering.
            device->UploadTextureSubData2D(id, pixels.data(), static_cast<int>(pixels.size()), 0, 0, 0, width, height, kFormatRGBA8_UNorm,
                                           kUploadTextureDefault);
            device->SetRenderTargetsImpl(Targets(surface));
            return surface;
        }

        // The quadrants cleared into whatever is bound (any storage).
        void ClearQuadrants(int width, int height)
        {
            // The right and top rectangles take the remainder (width - hw, height - hh), so odd
            // sizes are covered without a gap and match the split in Expected.
            const int hw = width / 2, hh = height / 2;
            const RectInt rects[4] = {RectInt(0, 0, hw, hh), RectInt(hw, 0, width - hw, hh), RectInt(0, hh, hw, height - hh),
                                      RectInt(hw, hh, width - hw, height - hh)};
            for (int i = 0; i < 4; ++i)
            {
                // A GL clear ignores the viewport but respects the scissor, so the scissor
                // rectangle is what confines each colour to its quadrant. It is switched off after
                // the loop, otherwise later clears and blits would stay limited to the top-right
                // quadrant.
                device->SetScissorRect(rects[i]);
                device->Clear(kGfxClearColor, ToFloat(kQuadrants[i]), 1.0f, 0);
            }
            device->DisableScissor();
        }

        // Compares tightly packed four-byte pixels, with row 0 at the bottom. The struct serves as
        // four plain channels here, so a caller may pass reordered colours to check another byte
        // order. The ASSERT ends this helper at the first bad pixel, which avoids a flood of
        // messages, but the calling test goes on.
        void ExpectQuadrants(const uint8_t* pixels, int width, int height, int tolerance = 0, const RGBA* quadrants = kQuadrants)
        {
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                {
                    const RGBA want = Expected(x, y, width, height, quadrants);
                    const uint8_t* got = pixels + (static_cast<size_t>(y) * width + x) * 4;
                    const uint8_t w[4] = {want.r, want.g, want.b, want.a};
                    for (int c = 0; c < 4; ++c)
                        ASSERT_NEAR(got[c], w[c], tolerance) << "pixel (" << x << ", " << y << ") channel " << c;
                }
        }

        // Reads the currently bound target from its origin, so bind the wanted surface first. The
        // buffer starts as 0xCD (205), a value that no quadrant channel has, so a pixel that the
        // readback skipped shows up as a mismatch.
        std::vector<uint8_t> ReadAll(int width, int height)
        {
            std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4, 0xCD);
            ImageReference image(width, height, width * 4, kFormatRGBA8_UNorm, pixels.data());
            EXPECT_TRUE(device->ReadbackImage(image, 0, 0, width, height, 0, 0));
            return pixels;
        }

        std::unique_ptr<eagl::Context> context;
        GfxDeviceGLES* device = nullptr;
        ApiGLES* api = nullptr;
        std::vector<RenderSurfaceHandle> surfaces;
        std::vector<uint32_t> programs;
    };

    // ---- the readback rule --------------------------------------------------------------

    TEST_F(ReadbackGLESTest, ReadbackRuleTable)
    {
        // One case for the planner: the format of the target, the format of the image, and the
        // plan expected for them. A type of 0 means that the GL type isn't checked for that row.
        struct Row
        {
            GraphicsFormat source, image;
            GfxDeviceLevelGL level;
            bool direct;
            GraphicsFormat readFormat;
            uint32_t type;
        };
        const Row rows[] = {
            {kFormatRGBA8_UNorm, kFormatRGBA8_UNorm, kGfxLevelES3, true, kFormatRGBA8_UNorm, GL_UNSIGNED_BYTE},
            // sRGB storage holds the same bytes: a read does not decode.
            {kFormatRGBA8_SRGB, kFormatRGBA8_UNorm, kGfxLevelES3, true, kFormatRGBA8_UNorm, GL_UNSIGNED_BYTE},
            // Half into float widens on the GPU: read as GL_FLOAT.
            {kFormatRGBA16_SFloat, kFormatRGBA32_SFloat, kGfxLevelES3, true, kFormatRGBA32_SFloat, GL_FLOAT},
            // Float into half would write twice the bytes: through the CPU.
            {kFormatRGBA32_SFloat, kFormatRGBA16_SFloat, kGfxLevelES3, false, kFormatRGBA32_SFloat, GL_FLOAT},
            {kFormatRGBA16_SFloat, kFormatRGBA16_SFloat, kGfxLevelES3, true, kFormatRGBA16_SFloat, 0},
            {kFormatRGBA8_UNorm, kFormatRGBA32_SFloat, kGfxLevelES3, false, kFormatRGBA8_UNorm, GL_UNSIGNED_BYTE},
            // One component: not a layout every ES colour buffer reads as.
            {kFormatR8_UNorm, kFormatR8_UNorm, kGfxLevelES3, false, kFormatRGBA8_UNorm, GL_UNSIGNED_BYTE},
            {kFormatR8_UNorm, kFormatR8_UNorm, kGfxLevelCore45, true, kFormatR8_UNorm, GL_UNSIGNED_BYTE},
            {kFormatRGB8_UNorm, kFormatRGB8_UNorm, kGfxLevelES3, false, kFormatRGBA8_UNorm, GL_UNSIGNED_BYTE},
            {kFormatR16_SFloat, kFormatRGBA32_SFloat, kGfxLevelES3, false, kFormatRGBA32_SFloat, GL_FLOAT},
            // Blue-first formats are stored red-first: a direct read would
            // swap red and blue, so they are read as RGBA8 and converted.
            {kFormatBGRA8_UNorm, kFormatBGRA8_UNorm, kGfxLevelES3, false, kFormatRGBA8_UNorm, GL_UNSIGNED_BYTE},
            {kFormatBGRA8_UNorm, kFormatRGBA8_UNorm, kGfxLevelES3, false, kFormatRGBA8_UNorm, GL_UNSIGNED_BYTE},
            {kFormatRGBA8_UNorm, kFormatBGRA8_UNorm, kGfxLevelES3, false, kFormatRGBA8_UNorm, GL_UNSIGNED_BYTE},
        };
        for (const Row& row : rows)
        {
            // The plan is computed from formats and a level alone, with nothing bound or read.
            // That is why a desktop core level can be tried here although the fixture's device
            // runs at an ES level.
            const gles::ReadbackPlan plan = gles::PlanReadback(api->GetTranslate(), row.source, row.image, row.level);
            SCOPED_TRACE(testing::Message() << "source " << row.source << " image " << row.image << " level " << row.level);
            EXPECT_EQ(plan.direct, row.direct);
            EXPECT_EQ(plan.readFormat, row.readFormat);
            if (row.type != 0)
            {
                EXPECT_EQ(plan.glType, row.type);
            }
        }
        // A straight resolve needs equal formats and a rectangle that covers the whole source. The
        // first call passes both; the next starts at x = 1 and is 7 wide, and the third has equal
        // sizes but different formats.
        EXPECT_TRUE(gles::CanResolveStraightInto(kFormatRGBA8_UNorm, kFormatRGBA8_UNorm, 8, 8, 0, 0, 8, 8));
        EXPECT_FALSE(gles::CanResolveStraightInto(kFormatRGBA8_UNorm, kFormatRGBA8_UNorm, 8, 8, 1, 0, 7, 8)) << "not the whole source";
        EXPECT_FALSE(gles::CanResolveStraightInto(kFormatRGB8_UNorm, kFormatRGBA8_UNorm, 8, 8, 0, 0, 8, 8)) << "the alpha is missing";
        // Both calls have four samples and differ in the second flag alone: a target that the
        // driver resolves by itself needs no explicit resolve before it is read.
        EXPECT_FALSE(gles::NeedsResolve(true, true, 4)) << "implicit resolve";
        EXPECT_TRUE(gles::NeedsResolve(true, false, 4));
    }

    // ---- readback -----------------------------------------------------------------------------

    TEST_F(ReadbackGLESTest, RGBA8ReadbackTakesTheDirectPath)
    {
        // Width and height differ on purpose: with 8 x 6, code that mixes up the two would place
        // the quadrant borders wrongly.
        QuadrantTarget(TextureID(301), 8, 6);
        std::vector<uint8_t> pixels(8 * 6 * 4, 0xCD);
        ImageReference image(8, 6, 8 * 4, kFormatRGBA8_UNorm, pixels.data());
        // Installed after the target is set up, so the log covers the readback itself. The calls
        // still reach the driver, as the pixel check at the end needs real data.
        GLCallRecorder recorder(*api);
        recorder.SetLogging(true);
        ASSERT_TRUE(device->ReadbackImage(image, 0, 0, 8, 6, 0, 0));
        const std::vector<GLCallRecorder::Call> reads = recorder.CallsOf(gles::Entry::glReadPixels);
        ASSERT_EQ(reads.size(), 1u);
        // Argument indices count from 0 in the order of glReadPixels: x, y, width, height, format,
        // type, pixels. Index 6 being the image's own memory proves that no temporary buffer was
        // used, which matching pixels alone could not show.
        EXPECT_EQ(reads[0].Pointer(6), pixels.data()) << "read straight into the image";
        EXPECT_EQ(reads[0].Uint(4), static_cast<uint32_t>(GL_RGBA));
        EXPECT_EQ(reads[0].Uint(5), static_cast<uint32_t>(GL_UNSIGNED_BYTE));
        ExpectQuadrants(pixels.data(), 8, 6);
    }

    TEST_F(ReadbackGLESTest, ReadbackAtAnOffsetIntoAWiderImageKeepsItsRows)
    {
        QuadrantTarget(TextureID(302), 4, 4);
        // A 10 x 7 image; the 4 x 4 target lands at (5, 2). Rows of 10 pixels.
        const int width = 10, height = 7, dx = 5, dy = 2;
        // Target pixel (0, 0) belongs at byte (2 * 10 + 5) * 4 = 100, and the next row 40 bytes
        // later, not 16. The 0xCD fill around the rectangle reveals a row written with the wrong
        // stride or one that runs past its end.
        std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4, 0xCD);
        ImageReference image(width, height, width * 4, kFormatRGBA8_UNorm, pixels.data());
        ASSERT_TRUE(device->ReadbackImage(image, 0, 0, 4, 4, dx, dy));
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
            {
                const uint8_t* got = &pixels[(static_cast<size_t>(y) * width + x) * 4];
                if (x >= dx && x < dx + 4 && y >= dy && y < dy + 4)
                {
                    const RGBA want = Expected(x - dx, y - dy, 4, 4);
                    ASSERT_EQ(0, std::memcmp(got, &want, 4)) << "pixel (" << x << ", " << y << ")";
                }
                else
                {
                    ASSERT_EQ(got[0], 0xCD) << "pixel (" << x << ", " << y << ") outside the rectangle was written";
                    ASSERT_EQ(got[3], 0xCD);
                }
            }
        // The pack row length is put back: a plain read afterwards is tight.
        EXPECT_EQ(api->Get(GL_PACK_ROW_LENGTH), 0);
        ExpectQuadrants(ReadAll(4, 4).data(), 4, 4);
    }

    TEST_F(ReadbackGLESTest, ReadbackConvertsIntoOtherFormatsAndRefusesWhatDoesNotFit)
    {
        QuadrantTarget(TextureID(303), 4, 4);
        // Into an RGBA float image: through the CPU conversion.
        std::vector<float> floats(4 * 4 * 4, -1.0f);
        // The row stride is given in bytes: 4 pixels of 16 bytes each. The fill of -1 can't come
        // from a UNorm source, whose values lie in 0..1, so it marks floats that were never
        // written.
        ImageReference floatImage(4, 4, 4 * 16, kFormatRGBA32_SFloat, floats.data());
        ASSERT_TRUE(device->ReadbackImage(floatImage, 0, 0, 4, 4, 0, 0));
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
            {
                const RGBA want = Expected(x, y, 4, 4);
                // Neighbouring byte values are 1/255, about 0.0039, apart, so a tolerance of 0.001
                // allows for float rounding and still tells 200 from 201.
                EXPECT_NEAR(floats[(y * 4 + x) * 4 + 0], want.r / 255.0f, 1e-3f);
                EXPECT_NEAR(floats[(y * 4 + x) * 4 + 3], want.a / 255.0f, 1e-3f);
            }
        // Converted rows land at an offset into a wider image too.
        const int wide = 7, tall = 6, dx = 2, dy = 1;
        std::vector<float> wideFloats(static_cast<size_t>(wide) * tall * 4, -1.0f);
        ImageReference wideImage(wide, tall, wide * 16, kFormatRGBA32_SFloat, wideFloats.data());
        // Target pixel (0, 0) lands at pixel 1 * 7 + 2 = 9 of the image. The conversion writes its
        // rows on the CPU, where GL's pack row length has no effect, so the stride and offset need
        // their own check on this path.
        ASSERT_TRUE(device->ReadbackImage(wideImage, 0, 0, 4, 4, dx, dy));
        for (int y = 0; y < tall; ++y)
            for (int x = 0; x < wide; ++x)
            {
                const float red = wideFloats[(static_cast<size_t>(y) * wide + x) * 4];
                if (x >= dx && x < dx + 4 && y >= dy && y < dy + 4)
                    ASSERT_NEAR(red, Expected(x - dx, y - dy, 4, 4).r / 255.0f, 1e-3f) << x << ", " << y;
                else
                    ASSERT_EQ(red, -1.0f) << x << ", " << y << " outside the rectangle was written";
            }
        // A rectangle that does not fit the image is refused, nothing written.
        std::vector<uint8_t> small(2 * 2 * 4, 0xCD);
        ImageReference smallImage(2, 2, 8, kFormatRGBA8_UNorm, small.data());
        {
            ScopedLogCapture log;
            // The image is 2 wide, and 2 columns starting at x = 1 would need 3. The whole request
            // is refused with one log line instead of being clipped to the part that fits.
            EXPECT_FALSE(device->ReadbackImage(smallImage, 0, 0, 2, 2, 1, 0));
            EXPECT_EQ(log.GetLines().size(), 1u);
        }
        EXPECT_EQ(small, std::vector<uint8_t>(2 * 2 * 4, 0xCD));
    }

    // Covers the two readbacks that the rule table marks as not direct for a blue-first target,
    // this time with real pixels. The target is filled by clears, which name their channels, so no
    // upload byte order takes part in the result.
    TEST_F(ReadbackGLESTest, BGRA8TargetReadsBackBlueFirstIntoABGRA8Image)
    {
        RenderSurfaceHandle target = Color(TextureID(305), 4, 4, kFormatBGRA8_UNorm);
        device->SetRenderTargetsImpl(Targets(target));
        ClearQuadrants(4, 4);
        // Into a BGRA8 image: each pixel's bytes are blue, green, red, alpha.
        std::vector<uint8_t> bgra(4 * 4 * 4, 0xCD);
        ImageReference image(4, 4, 4 * 4, kFormatBGRA8_UNorm, bgra.data());
        ASSERT_TRUE(device->ReadbackImage(image, 0, 0, 4, 4, 0, 0));
        // Red and blue trade places, so the struct's r field here holds the byte expected first.
        // The bottom-left colour 200, 30, 40, 255 must appear in memory as 40, 30, 200, 255.
        RGBA swapped[4];
        for (int q = 0; q < 4; ++q)
            swapped[q] = RGBA{kQuadrants[q].b, kQuadrants[q].g, kQuadrants[q].r, kQuadrants[q].a};
        ExpectQuadrants(bgra.data(), 4, 4, 0, swapped);
        // Into an RGBA8 image the same target reads red first.
        ExpectQuadrants(ReadAll(4, 4).data(), 4, 4);
    }

    // The GPU widens half to float while reading, so the driver can write straight into the image.
    // The recorder proves that path by the GL_FLOAT type and by the image's own pointer as
    // destination.
    TEST_F(ReadbackGLESTest, HalfFloatTargetReadsIntoAFloatImageDirectly)
    {
        RenderSurfaceHandle target = Color(TextureID(304), 4, 4, kFormatRGBA16_SFloat);
        device->SetRenderTargetsImpl(Targets(target));
        ClearQuadrants(4, 4);
        std::vector<float> floats(4 * 4 * 4, -1.0f);
        ImageReference image(4, 4, 4 * 16, kFormatRGBA32_SFloat, floats.data());
        GLCallRecorder recorder(*api);
        recorder.SetLogging(true);
        ASSERT_TRUE(device->ReadbackImage(image, 0, 0, 4, 4, 0, 0));
        const std::vector<GLCallRecorder::Call> reads = recorder.CallsOf(gles::Entry::glReadPixels);
        ASSERT_EQ(reads.size(), 1u);
        EXPECT_EQ(reads[0].Uint(5), static_cast<uint32_t>(GL_FLOAT));
        EXPECT_EQ(reads[0].Pointer(6), floats.data());
        // Halves between 0.5 and 1 are 2^-11, about 0.0005, apart, so a value such as 210 / 255
        // survives the half-float target within the tolerance of 0.001.
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                EXPECT_NEAR(floats[(y * 4 + x) * 4 + 1], Expected(x, y, 4, 4).g / 255.0f, 1e-3f);
    }

    // ---- multisampling ------------------------------------------------------------------------

    TEST_F(ReadbackGLESTest, FourTimesMultisampledTargetResolvesIntoATexture)
    {
        // A skip ends the test body here, but TearDown still runs and releases the device and the
        // context.
        if (!device->GetGlesCaps().engine.hasMultiSample || device->GetGlesCaps().engine.maxAASamples < 4)
            GTEST_SKIP() << "no 4x multisampling";
        // The default-constructed id means that the surface is made without one of the test's
        // texture ids; the resolve destination below has id 311 and can be read as an ordinary
        // single-sample target.
        RenderSurfaceHandle msaa = Color(TextureID(), 8, 8, kFormatRGBA8_UNorm, 4);
        EXPECT_EQ(msaa.object->samples, 4);
        RenderSurfaceHandle resolved = Color(TextureID(311), 8, 8, kFormatRGBA8_UNorm);
        device->SetRenderTargetsImpl(Targets(msaa));
        // The quadrant borders lie on pixel edges, so the four samples of a pixel hold the same
        // colour and their average is that colour exactly. This is why the resolved pixels can be
        // compared with a tolerance of 0.
        ClearQuadrants(8, 8);
        // Read from the multisampled target itself: resolved on the way.
        ExpectQuadrants(ReadAll(8, 8).data(), 8, 8);
        // Resolve into the texture, then read that.
        device->ResolveColorSurface(msaa, resolved);
        device->SetRenderTargetsImpl(Targets(resolved));
        ExpectQuadrants(ReadAll(8, 8).data(), 8, 8);
    }

    TEST_F(ReadbackGLESTest, GrabsResolveOrCopyIntoTheTexture)
    {
        if (!device->GetGlesCaps().engine.hasMultiSample || device->GetGlesCaps().engine.maxAASamples < 4)
            GTEST_SKIP() << "no 4x multisampling";
        // The two grabs name no source surface, so they take their pixels from the bound target.
        // The second one also shows that the first, which had to resolve, left the multisampled
        // target in place as the source.
        RenderSurfaceHandle msaa = Color(TextureID(), 8, 8, kFormatRGBA8_UNorm, 4);
        RenderSurfaceHandle whole = Color(TextureID(321), 8, 8, kFormatRGBA8_UNorm);
        RenderSurfaceHandle part = Color(TextureID(322), 4, 4, kFormatRGBA8_UNorm);
        device->SetRenderTargetsImpl(Targets(msaa));
        ClearQuadrants(8, 8);
        // The whole target: resolved straight into the texture.
        device->GrabIntoRenderTexture(whole, RenderSurfaceHandle(), 0, 0, 8, 8);
        // The top-right 4 x 4: resolved, then copied.
        device->GrabIntoRenderTexture(part, RenderSurfaceHandle(), 4, 4, 4, 4);
        device->SetRenderTargetsImpl(Targets(whole));
        ExpectQuadrants(ReadAll(8, 8).data(), 8, 8);
        device->SetRenderTargetsImpl(Targets(part));
        const std::vector<uint8_t> got = ReadAll(4, 4);
        // Pixels 4 to 7 in both directions lie inside the top-right quadrant, so the grabbed part
        // is one flat colour. A grab that lost its offset would bring the bottom-left colour
        // instead.
        const RGBA all[4] = {kQuadrants[3], kQuadrants[3], kQuadrants[3], kQuadrants[3]};
        ExpectQuadrants(got.data(), 4, 4, 0, all);
    }

    TEST_F(ReadbackGLESTest, GrabConvertsBetweenFormatsWithABlit)
    {
        QuadrantTarget(TextureID(331), 4, 4);
        // The destination stores half floats while the bound source stores bytes, so the grab has
        // to convert the values and can't pass the bytes on as they are.
        RenderSurfaceHandle half = Color(TextureID(332), 4, 4, kFormatRGBA16_SFloat);
        device->SetRenderTargetsImpl(Targets(QuadrantTarget(TextureID(333), 4, 4)));
        device->GrabIntoRenderTexture(half, RenderSurfaceHandle(), 0, 0, 4, 4);
        device->SetRenderTargetsImpl(Targets(half));
        // The values go from byte to half and back. Half steps just below 1 amount to about 0.12
        // of a byte step, so one unit of tolerance covers the rounding of both conversions.
        ExpectQuadrants(ReadAll(4, 4).data(), 4, 4, 1);
    }

    // ---- the blit triangle ------------------------------------------------------------------

    TEST_F(ReadbackGLESTest, BlitTriangleShaderTextsFollowTheLevel)
    {
        // Searching backwards from position 0 can match at position 0 alone, so rfind(text, 0) ==
        // 0 is a test for a prefix. It matters here because GLSL wants the version directive ahead
        // of the other code.
        const std::string es2 = BlitQuadGLES::VertexSource(kGfxLevelES2);
        EXPECT_EQ(es2.rfind("\n#define ATTRIBUTE_IN attribute\n", 0), 0u) << "an empty version line, then the macro block";
        EXPECT_EQ(BlitQuadGLES::VertexSource(kGfxLevelES3).rfind("#version 300 es\n", 0), 0u);
        EXPECT_EQ(BlitQuadGLES::VertexSource(kGfxLevelCore45).rfind("#version 150\n", 0), 0u);
        EXPECT_NE(BlitQuadGLES::FragmentSource(kGfxLevelES3, true).find("LinearToSRGB(c.rgb)"), std::string::npos);
        EXPECT_EQ(BlitQuadGLES::FragmentSource(kGfxLevelES3, false).find("LinearToSRGB"), std::string::npos);
        // The result holds the offset in x and y and the scale in z and w, as fractions of the
        // texture. For the second call that is 10 / 100, 20 / 200, 30 / 100 and 40 / 200; with
        // unequal sides, dividing by the wrong one would show.
        const Vector4f whole = BlitQuadGLES::UVOffsetAndScale(100, 200, 0, 0, 100, 200);
        EXPECT_FLOAT_EQ(whole.x, 0.0f);
        EXPECT_FLOAT_EQ(whole.z, 1.0f);
        EXPECT_FLOAT_EQ(whole.w, 1.0f);
        const Vector4f part = BlitQuadGLES::UVOffsetAndScale(100, 200, 10, 20, 30, 40);
        EXPECT_FLOAT_EQ(part.x, 0.1f);
        EXPECT_FLOAT_EQ(part.y, 0.1f);
        EXPECT_FLOAT_EQ(part.z, 0.3f);
        EXPECT_FLOAT_EQ(part.w, 0.2f);
    }

    TEST_F(ReadbackGLESTest, BlitTriangleWritesSRGBEncodedValuesBothWays)
    {
        // An sRGB texture holding the quadrants (encoded bytes). Blitting with
        // conversion into a plain RGBA8 target must reproduce the encoded
        // bytes, by skipping the decode or by encoding in the shader.
        const std::vector<uint8_t> pixels = QuadrantPixels(8, 8);
        device->UploadTexture2D(TextureID(341), kTexDim2D, pixels.data(), static_cast<int>(pixels.size()), 8, 8, kFormatRGBA8_SRGB, 1,
                                kUploadTextureDefault, kTexUsageNone);
        RenderSurfaceHandle target = Color(TextureID(342), 8, 8, kFormatRGBA8_UNorm);
        device->SetRenderTargetsImpl(Targets(target));
        // This form of Blit is given no rectangle, and the triangle fills the viewport, so the
        // viewport has to cover the whole target before the full-size comparison.
        device->SetViewport(RectInt(0, 0, 8, 8));

        // The automatic path may choose either method depending on what the context offers, so the
        // loop also forces the shader path. That way the shader encoding is exercised even where
        // the driver could skip the decode.
        for (BlitQuadGLES::ConversionPath path : {BlitQuadGLES::kConvertAuto, BlitQuadGLES::kConvertInShader})
        {
            SCOPED_TRACE(path == BlitQuadGLES::kConvertAuto ? "auto" : "in shader");
            BlitQuadGLES quad;
            ASSERT_TRUE(quad.Initialize(*device, BlitQuadGLES::kLinearToSRGB, path));
            if (path == BlitQuadGLES::kConvertInShader)
                EXPECT_TRUE(quad.ConvertsInShader());
            else
                EXPECT_NE(quad.ConvertsInShader(), quad.UsesDecodeSampler());
            // Wipes the result of the previous pass. Without it a second blit that draws nothing
            // would still find the right pixels from the first.
            device->Clear(kGfxClearColor, ColorRGBAf(0, 0, 0, 0), 1.0f, 0);
            quad.Blit(*device, TextureID(341));
            // Decoding to linear and encoding again rounds more than once, so two steps of
            // tolerance are allowed; a missing or doubled encode is far larger, as byte 200 would
            // become about 147 in the first case.
            ExpectQuadrants(ReadAll(8, 8).data(), 8, 8, 2);
            quad.Uninitialize(*api);
            EXPECT_FALSE(quad.IsInitialized());
        }

        // Without conversion the sampler decodes: linear values land.
        BlitQuadGLES plain;
        ASSERT_TRUE(plain.Initialize(*device, BlitQuadGLES::kNoConversion));
        plain.Blit(*device, TextureID(341));
        // The expected colours are worked out on the CPU: red, green and blue are decoded and
        // rounded to the nearest byte, while alpha is copied, since sRGB formats store alpha
        // linearly.
        RGBA linear[4];
        for (int i = 0; i < 4; ++i)
        {
            auto lin = [](uint8_t v) { return static_cast<uint8_t>(std::lround(SRGBToLinear(v / 255.0f) * 255.0f)); };
            linear[i] = {lin(kQuadrants[i].r), lin(kQuadrants[i].g), lin(kQuadrants[i].b), kQuadrants[i].a};
        }
        ExpectQuadrants(ReadAll(8, 8).data(), 8, 8, 2, linear);
        // A quad first made without conversion keeps it.
        ASSERT_TRUE(plain.Initialize(*device, BlitQuadGLES::kLinearToSRGB));
        EXPECT_FALSE(plain.ConvertsInShader());
        EXPECT_FALSE(plain.UsesDecodeSampler());
        plain.Uninitialize(*api);
    }

    TEST_F(ReadbackGLESTest, BlitTriangleRectangleRestoresViewportAndScissor)
    {
        const std::vector<uint8_t> pixels = QuadrantPixels(8, 8);
        device->UploadTexture2D(TextureID(351), kTexDim2D, pixels.data(), static_cast<int>(pixels.size()), 8, 8, kFormatRGBA8_UNorm, 1,
                                kUploadTextureDefault, kTexUsageNone);
        RenderSurfaceHandle target = Color(TextureID(352), 8, 8, kFormatRGBA8_UNorm);
        device->SetRenderTargetsImpl(Targets(target));
        // A viewport that matches neither the target nor the destination rectangle, so that the
        // check after the blit can tell a restored viewport from one the blit left behind. It
        // doesn't narrow the clear that follows, because GL clears ignore the viewport.
        device->SetViewport(RectInt(1, 1, 5, 5));
        device->Clear(kGfxClearColor, ColorRGBAf(0, 0, 0, 0), 1.0f, 0);
        // The device's own quad, borrowed by reference. Unlike the local quads of the previous
        // test it isn't uninitialized here, as the device owns it.
        BlitQuadGLES& quad = device->GetBlitQuad();
        ASSERT_TRUE(quad.Initialize(*device, BlitQuadGLES::kNoConversion));
        // The top-right quadrant of the texture into the bottom-left 4 x 4.
        quad.Blit(*device, 8, 8, TextureID(351), 4, 4, 4, 4, 0, 0, 4, 4);
        EXPECT_EQ(device->GetViewport(), RectInt(1, 1, 5, 5));
        EXPECT_FALSE(device->IsScissorEnabled());
        const std::vector<uint8_t> got = ReadAll(8, 8);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
            {
                const uint8_t* p = &got[(y * 8 + x) * 4];
                if (x < 4 && y < 4)
                    ASSERT_EQ(0, std::memcmp(p, &kQuadrants[3], 4)) << x << ", " << y;
                else
                    ASSERT_EQ(p[0] | p[1] | p[2] | p[3], 0) << x << ", " << y << " outside the destination";
            }
        // An unknown texture is logged and draws nothing.
        ScopedLogCapture log;
        quad.Blit(*device, TextureID(999));
        EXPECT_EQ(log.GetLines().size(), 1u);
    }

    // ---- upload formats and swizzles ----------------------------------------------------

    TEST_F(ReadbackGLESTest, UploadFormatsConvertAndSwizzleTable)
    {
        // Each row gives one texel in the byte order of its format and the red, green, blue, alpha
        // that a shader must see for it. The BGRA8 bytes 30, 20, 10, 40 have to be sampled as 10,
        // 20, 30, 40, for example. The stored format tells a swizzle, which keeps the format, from
        // a conversion, which changes it.
        struct Row
        {
            const char* name;
            GraphicsFormat format;
            std::vector<uint8_t> texel; // one texel of the format
            RGBA sampled;
            bool denySampling;         // make the context refuse the format
            GraphicsFormat stored;
        };
        const Row rows[] = {
            {"RGBA8", kFormatRGBA8_UNorm, {10, 20, 30, 40}, {10, 20, 30, 40}, false, kFormatRGBA8_UNorm},
            {"BGRA8 swizzled", kFormatBGRA8_UNorm, {30, 20, 10, 40}, {10, 20, 30, 40}, false, kFormatBGRA8_UNorm},
            {"ARGB8 swizzled", kFormatARGB8_UNorm, {40, 10, 20, 30}, {10, 20, 30, 40}, false, kFormatARGB8_UNorm},
            {"Alpha8 swizzled", kFormatAlpha8_UNorm, {77}, {0, 0, 0, 77}, false, kFormatAlpha8_UNorm},
            {"R8", kFormatR8_UNorm, {99}, {99, 0, 0, 255}, false, kFormatR8_UNorm},
            {"RGB8 converted", kFormatRGB8_UNorm, {1, 2, 3}, {1, 2, 3, 255}, true, kFormatRGBA8_UNorm},
        };
        // The rows that keep a blue-first, alpha-first or alpha-only layout depend on the texture
        // swizzle to put the channels in place, so the table makes no sense without it.
        if (!device->GetGlesCaps().hasTextureSwizzle)
            GTEST_SKIP() << "no texture swizzle";
        RenderSurfaceHandle target = Color(TextureID(361), 4, 4, kFormatRGBA8_UNorm);
        BlitQuadGLES& quad = device->GetBlitQuad();
        ASSERT_TRUE(quad.Initialize(*device, BlitQuadGLES::kNoConversion));
        uint32_t id = 362;
        for (const Row& row : rows)
        {
            SCOPED_TRACE(row.name);
            GraphicsCaps& caps = GetGraphicsCaps();
            // The capability record is shared state outside the fixture, so a changed bit would
            // leak into later rows and tests. The old mask is kept here and written back as a
            // whole, which also preserves bits that were already set.
            const uint32_t denied = caps.formatUsageDenied[row.format];
            if (row.denySampling)
                caps.formatUsageDenied[row.format] |= kSampleUsageBit;
            // A 4 x 4 texture of the texel, sampled over the whole target.
            std::vector<uint8_t> data;
            // Sixteen copies make a 4 x 4 image. Its rows are 4, 12 or 16 bytes long depending on
            // the format, all multiples of 4, so they need no padding under GL's default row
            // alignment.
            for (int i = 0; i < 16; ++i)
                data.insert(data.end(), row.texel.begin(), row.texel.end());
            const TextureID texture(id++);
            device->UploadTexture2D(texture, kTexDim2D, data.data(), static_cast<int>(data.size()), 4, 4, row.format, 1, kUploadTextureDefault,
                                    kTexUsageNone);
            // Put back directly after the upload, which is the step that needs the denial, and
            // ahead of the ASSERT below, which could leave the test before a later restore.
            caps.formatUsageDenied[row.format] = denied;
            const TexturesGLES::Texture* record = device->GetTextures().Find(texture);
            ASSERT_NE(record, nullptr);
            EXPECT_EQ(record->format, row.stored);
            device->SetRenderTargetsImpl(Targets(target));
            device->SetViewport(RectInt(0, 0, 4, 4));
            quad.Blit(*device, texture);
            const std::vector<uint8_t> got = ReadAll(4, 4);
            // The texture is one flat colour, so the first pixel stands for the whole target. The
            // converted RGB8 row expects alpha 255, since the source has no alpha and the added
            // channel must read as opaque.
            EXPECT_EQ(got[0], row.sampled.r);
            EXPECT_EQ(got[1], row.sampled.g);
            EXPECT_EQ(got[2], row.sampled.b);
            EXPECT_EQ(got[3], row.sampled.a);
            device->DeleteTexture(texture);
        }
    }

    TEST_F(ReadbackGLESTest, FormatWithoutAnyUploadFormatIsRefused)
    {
        GraphicsCaps& caps = GetGraphicsCaps();
        // Both formats have to be denied: with RGB8 alone refused, the upload would fall back to
        // RGBA8, as the last row of the previous table shows. The masks are restored before the
        // checks, so a failing ASSERT can't leave the shared record changed.
        const uint32_t saved[2] = {caps.formatUsageDenied[kFormatRGB8_UNorm], caps.formatUsageDenied[kFormatRGBA8_UNorm]};
        caps.formatUsageDenied[kFormatRGB8_UNorm] |= kSampleUsageBit;
        caps.formatUsageDenied[kFormatRGBA8_UNorm] |= kSampleUsageBit;
        const uint8_t data[3 * 4] = {};
        ScopedLogCapture log;
        device->UploadTexture2D(TextureID(371), kTexDim2D, data, sizeof(data), 2, 2, kFormatRGB8_UNorm, 1, kUploadTextureDefault, kTexUsageNone);
        caps.formatUsageDenied[kFormatRGB8_UNorm] = saved[0];
        caps.formatUsageDenied[kFormatRGBA8_UNorm] = saved[1];
        EXPECT_EQ(device->GetTextures().Find(TextureID(371)), nullptr);
        // An ASSERT and not an EXPECT, because the next line indexes the first log entry and must
        // not run on an empty list.
        ASSERT_EQ(log.GetLines().size(), 1u);
        EXPECT_NE(log.GetLines()[0].find("no supported upload format"), std::string::npos);
    }

    // ---- arrays and cube arrays -------------------------------------------------------------

    // Reads layer `layer` of a layered texture through a framebuffer.
    std::vector<uint8_t> ReadLayer(ApiGLES& api, uint32_t name, int layer, int width, int height)
    {
        // Uses raw GL calls, so the device doesn't learn that the read framebuffer has changed,
        // and the binding ends up as 0, not as what it was. A caller that goes on using the device
        // must call InvalidateState afterwards.
        GLuint fbo = 0;
        api.glGenFramebuffers(1, &fbo);
        api.glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
        // The layer counts single images. For a cube array that is cube * 6 + face, so face 2 of
        // the second cube is layer 8.
        api.glFramebufferTextureLayer(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, name, 0, layer);
        std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
        api.glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        api.glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        api.glDeleteFramebuffers(1, &fbo);
        return pixels;
    }

    // Shifts blue by 7 per layer so that a layer read from the wrong place fails even though the
    // quadrants look alike. The cast wraps at 256: the top-left blue of 220 becomes 262 - 256 = 6
    // in layer 6. The shifts still differ for the 12 layers used here, as 7 * 11 = 77 stays below
    // 256.
    std::vector<RGBA> LayerQuadrants(int layer)
    {
        std::vector<RGBA> q(kQuadrants, kQuadrants + 4);
        for (RGBA& c : q)
            c.b = static_cast<uint8_t>(c.b + 7 * layer);
        return q;
    }

    TEST_F(ReadbackGLESTest, TextureArrayUploadReadsBackPerLayer)
    {
        const int size = 4, layers = 3;
        std::vector<uint8_t> data;
        for (int layer = 0; layer < layers; ++layer)
        {
            // The temporary vector lives until the end of the full statement, so passing its data
            // pointer is fine within the call, but the pointer must not be kept for later.
            const std::vector<uint8_t> slice = QuadrantPixels(size, size, LayerQuadrants(layer).data());
            data.insert(data.end(), slice.begin(), slice.end());
        }
        // The size argument is the bytes of one slice, 4 * 4 * 4 = 64, not of the whole data,
        // which is three times as long. The slices follow each other without gaps.
        device->UploadTexture2DArray(TextureID(381), data.data(), size * size * 4, size, size, layers, kFormatRGBA8_UNorm, 1, kUploadTextureDefault);
        const TexturesGLES::Texture* record = device->GetTextures().Find(TextureID(381));
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->target, static_cast<uint32_t>(GL_TEXTURE_2D_ARRAY));
        EXPECT_EQ(record->depth, layers);
        for (int layer = 0; layer < layers; ++layer)
        {
            SCOPED_TRACE(layer);
            ExpectQuadrants(ReadLayer(*api, record->name, layer, size, size).data(), size, size, 0, LayerQuadrants(layer).data());
        }
        device->InvalidateState(); // the framebuffer reads went behind the caches
        // Too few bytes for the slices: refused, the texture unchanged.
        ScopedLogCapture log;
        // Passes 63 bytes per slice where 64 are needed. The id is a new one, so the missing
        // record below shows that the refusal comes before a texture is registered.
        device->UploadTexture2DArray(TextureID(382), data.data(), size * size * 4 - 1, size, size, layers, kFormatRGBA8_UNorm, 1,
                                     kUploadTextureDefault);
        EXPECT_EQ(device->GetTextures().Find(TextureID(382)), nullptr);
        EXPECT_EQ(log.GetLines().size(), 1u);
    }

    // The same fixture at level ES 3.2, the first ES version with cube-map arrays in the core. It
    // overrides SetUp alone, so the helpers and the clean-up are shared.
    class ReadbackGLES32Test : public ReadbackGLESTest
    {
    protected:
        void SetUp() override { Start(kGfxLevelES32); }
    };

    TEST_F(ReadbackGLES32Test, CubeArrayUploadReadsBackPerFace)
    {
        if ((device->GetGlesCaps().engine.shaderCapsMask & 0x2000u) == 0)
            GTEST_SKIP() << "no cube-map arrays";
        const int size = 4, cubes = 2, faces = cubes * 6;
        std::vector<uint8_t> data;
        for (int face = 0; face < faces; ++face)
        {
            const std::vector<uint8_t> pixels = QuadrantPixels(size, size, LayerQuadrants(face).data());
            data.insert(data.end(), pixels.begin(), pixels.end());
        }
        // The units differ between the arguments and the record: the byte size is for one face
        // (64), the count is in cubes (2), and the depth recorded by the device is in faces (12).
        device->UploadTextureCubeArray(TextureID(391), data.data(), size * size * 4, size, cubes, kFormatRGBA8_UNorm, 1, kUploadTextureDefault);
        const TexturesGLES::Texture* record = device->GetTextures().Find(TextureID(391));
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->target, static_cast<uint32_t>(GL_TEXTURE_CUBE_MAP_ARRAY));
        EXPECT_EQ(record->depth, faces);
        for (int face = 0; face < faces; ++face)
        {
            SCOPED_TRACE(face);
            ExpectQuadrants(ReadLayer(*api, record->name, face, size, size).data(), size, size, 0, LayerQuadrants(face).data());
        }
        device->InvalidateState();
    }

    TEST_F(ReadbackGLES32Test, CubeArraySurfaceRendersIntoTheChosenFaceOfTheChosenCube)
    {
        if ((device->GetGlesCaps().engine.shaderCapsMask & 0x2000u) == 0)
            GTEST_SKIP() << "no cube-map arrays";
        // Creation takes the depth in faces, so 12 makes two cubes, while the target setup below
        // selects by cube and face.
        RenderSurfaceHandle cubes = device->CreateRenderColorSurface(TextureID(395), 4, 4, 1, 12, 1, kTexDimCubeArray, kFormatRGBA8_UNorm,
                                                                     kSurfaceCreateFlagNone);
        ASSERT_TRUE(cubes.IsValid());
        surfaces.push_back(cubes);
        const TexturesGLES::Texture* record = device->GetTextures().Find(TextureID(395));
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->depth, 12);
        GfxRenderTargetSetup setup = Targets(cubes);
        // Cube 1 and face 2 address layer 1 * 6 + 2 = 8, which is the layer read back below. Layer
        // 2 is checked as well because that is where the drawing would go if the cube index were
        // dropped.
        setup.depthSlice = 1; // the second cube
        setup.cubemapFace = 2;
        device->SetRenderTargetsImpl(setup);
        ClearQuadrants(4, 4);
        ExpectQuadrants(ReadLayer(*api, record->name, 8, 4, 4).data(), 4, 4);
        const std::vector<uint8_t> other = ReadLayer(*api, record->name, 2, 4, 4);
        EXPECT_NE(0, std::memcmp(other.data(), &kQuadrants[0], 4)) << "the first cube's face 2 is untouched";
        device->InvalidateState();
        // A face count that is no multiple of six is refused.
        ScopedLogCapture log;
        RenderSurfaceHandle bad = device->CreateRenderColorSurface(TextureID(396), 4, 4, 1, 7, 1, kTexDimCubeArray, kFormatRGBA8_UNorm,
                                                                   kSurfaceCreateFlagNone);
        EXPECT_FALSE(log.GetLines().empty());
        // The log line is what is required here; the state of the handle isn't checked. If a
        // surface does come back, it is registered so that TearDown destroys it.
        if (bad.IsValid())
            surfaces.push_back(bad);
    }

    TEST_F(ReadbackGLESTest, TextureArraySurfaceRendersIntoTheChosenSlice)
    {
        RenderSurfaceHandle array = device->CreateRenderColorSurface(TextureID(385), 4, 4, 1, 3, 1, kTexDim2DArray, kFormatRGBA8_UNorm,
                                                                     kSurfaceCreateFlagNone);
        ASSERT_TRUE(array.IsValid());
        surfaces.push_back(array);
        const TexturesGLES::Texture* record = device->GetTextures().Find(TextureID(385));
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->target, static_cast<uint32_t>(GL_TEXTURE_2D_ARRAY));
        EXPECT_EQ(record->depth, 3);
        // Clears the slices in turn, each with its own shade, and then draws the quadrants over
        // slice 1. Slice 2 is cleared after that, so a slice index that is ignored would overwrite
        // the quadrants.
        for (int slice = 0; slice < 3; ++slice)
        {
            GfxRenderTargetSetup setup = Targets(array);
            setup.depthSlice = slice;
            device->SetRenderTargetsImpl(setup);
            device->Clear(kGfxClearColor, ToFloat(LayerQuadrants(slice)[0]), 1.0f, 0);
            if (slice == 1)
                ClearQuadrants(4, 4);
        }
        // The loop leaves slice 2 bound, and ReadAll reads what is bound, so the middle slice has
        // to be selected again first.
        GfxRenderTargetSetup middle = Targets(array);
        middle.depthSlice = 1;
        device->SetRenderTargetsImpl(middle);
        ExpectQuadrants(ReadAll(4, 4).data(), 4, 4);
        const std::vector<RGBA> last = LayerQuadrants(2);
        // Slice 2 was cleared to the bottom-left colour with blue raised by 14, that is 200, 30,
        // 54, 255, over its whole area, so the four expected quadrants are equal.
        const RGBA flat[4] = {last[0], last[0], last[0], last[0]};
        ExpectQuadrants(ReadLayer(*api, record->name, 2, 4, 4).data(), 4, 4, 0, flat);
        device->InvalidateState();
    }

    // ---- fences, mips, null draws, hooks --------------------------------------------------

    TEST_F(ReadbackGLESTest, GPUFencePassesOnceItsFrameCompletes)
    {
        BufferManagerGLES* manager = GetBufferManagerGLES();
        ASSERT_NE(manager, nullptr);
        void* fence = device->CreateGPUFenceHandle();
        // The handle is no pointer to an object but the frame counter itself, cast to a pointer,
        // so it must never be dereferenced. A fence is tested by comparing numbers.
        EXPECT_EQ(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(fence)), manager->GetFrameCounter());
        EXPECT_FALSE(device->HasGPUFencePassedImpl(fence)) << "its frame has not even ended";
        int frames = 0;
        // Ends frames until the fence passes. FinishRendering waits for the GPU, so progress
        // doesn't depend on timing, and the limit of 8 turns a fence that never passes into a
        // failure instead of a hang.
        while (!device->HasGPUFencePassedImpl(fence) && frames < 8)
        {
            device->EndFrame();
            device->FinishRendering();
            ++frames;
        }
        EXPECT_TRUE(device->HasGPUFencePassedImpl(fence));
        // Even where the driver has no fences, a frame counts as complete after a fixed lag. The
        // extra one is for the frame in which the fence was made, which still has to end.
        EXPECT_LE(frames, static_cast<int>(BufferManagerGLES::kFrameLagWithoutFences) + 1);
        // A fence from beyond the counter: the counter has wrapped since.
        void* future = reinterpret_cast<void*>(static_cast<uintptr_t>(manager->GetFrameCounter() + 1000));
        EXPECT_TRUE(device->HasGPUFencePassedImpl(future));
        device->ReleaseGPUFenceImpl(fence);
    }

    TEST_F(ReadbackGLESTest, PendingMipGenerationRunsQueuedSurfacesAndCancelsEveryEntry)
    {
        // Four levels are the full chain for 8 x 8: 8, 4, 2 and 1. The flag asks for mipmaps, and
        // the clear below fills the top level alone, so colour in level 1 must come from the
        // queued generation.
        RenderSurfaceHandle mipped = Color(TextureID(401), 8, 8, kFormatRGBA8_UNorm, 1, kSurfaceCreateMipmap, 4);
        RenderSurfaceHandle other = Color(TextureID(402), 8, 8, kFormatRGBA8_UNorm, 1, kSurfaceCreateMipmap, 4);
        const TexturesGLES::Texture* record = device->GetTextures().Find(TextureID(401));
        ASSERT_NE(record, nullptr);
        ASSERT_GT(record->mipCount, 1);
        device->SetRenderTargetsImpl(Targets(mipped));
        device->Clear(kGfxClearColor, ToFloat(kQuadrants[2]), 1.0f, 0);

        // The cancelled surface is queued on both sides of the other one, so a cancel that stops
        // at its first match would leave two entries, and one that empties the queue would leave
        // none.
        device->AddPendingMipGen(other.object);
        device->AddPendingMipGen(mipped.object);
        device->AddPendingMipGen(other.object);
        device->CancelPendingMipGen(other.object);
        EXPECT_EQ(device->GetPendingMipGenCount(), 1u) << "both entries of the cancelled surface go";
        device->ReleaseThreadOwnership();
        device->AcquireThreadOwnership(); // a context becoming active runs the queue
        EXPECT_EQ(device->GetPendingMipGenCount(), 0u);

        // Level 1 (4 x 4) now holds the colour.
        GLuint fbo = 0;
        api->glGenFramebuffers(1, &fbo);
        api->glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
        api->glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, record->name, 1);
        uint8_t pixel[4] = {};
        // The top level is one flat colour, so averaging it down gives the same bytes and one
        // pixel of level 1 can be compared exactly.
        api->glReadPixels(1, 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
        api->glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        api->glDeleteFramebuffers(1, &fbo);
        device->InvalidateState();
        EXPECT_EQ(0, std::memcmp(pixel, &kQuadrants[2], 4));
        // A destroyed surface leaves the queue.
        device->AddPendingMipGen(other.object);
        device->DestroyRenderSurface(other);
        // Relies on this surface being the last one created through Color. Without the removal
        // TearDown would destroy it a second time.
        surfaces.pop_back();
        EXPECT_EQ(device->GetPendingMipGenCount(), 0u);
    }

    TEST_F(ReadbackGLESTest, NullGeometryDrawsWithoutVertexBuffers)
    {
        // Builds the positions from gl_VertexID, as there are no attributes to read: vertices 0, 1
        // and 2 become (-1, -1), (3, -1) and (-1, 3). That triangle contains the whole clip
        // square, so it covers the full viewport.
        const char* vertex = "#version 300 es\nvoid main() {\n"
                             "  vec2 p = vec2(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0);\n"
                             "  gl_Position = vec4(p, 0.0, 1.0);\n}\n";
        const char* fragment = "#version 300 es\nprecision highp float;\nout vec4 o;\nvoid main() { o = vec4(0.0, 1.0, 0.0, 1.0); }\n";
        uint32_t vs = api->CreateShader(gl::kVertexShaderStage, vertex);
        uint32_t fs = api->CreateShader(gl::kFragmentShaderStage, fragment);
        ASSERT_TRUE(api->CheckShader(vs) && api->CheckShader(fs));
        uint32_t program = api->CreateGraphicsProgram(vs, 0, 0, 0, fs);
        api->LinkProgram(program);
        ASSERT_TRUE(api->CheckProgram(program));
        // A linked program keeps its own executable, so the shader objects can go as soon as the
        // link has been checked. The program is left to TearDown.
        api->DeleteShader(vs);
        api->DeleteShader(fs);
        programs.push_back(program);

        RenderSurfaceHandle target = Color(TextureID(411), 4, 4, kFormatRGBA8_UNorm);
        device->SetRenderTargetsImpl(Targets(target));
        device->SetViewport(RectInt(0, 0, 4, 4));
        // Culling is off so that the winding of the triangle can't decide whether it appears; a
        // missing draw then points at the null geometry path.
        GfxRasterState noCull;
        noCull.cullMode = 0;
        device->SetRasterState(device->CreateRasterState(noCull));
        device->Clear(kGfxClearColor, ColorRGBAf(0, 0, 0, 1), 1.0f, 0);
        api->BindProgram(program);
        // A count of 0 must leave the target black. The read that follows also must not disturb
        // the program, because the second draw doesn't bind it again.
        device->DrawNullGeometry(kPrimitiveTriangles, 0, 1); // nothing
        EXPECT_EQ(ReadAll(4, 4)[1], 0);
        device->DrawNullGeometry(kPrimitiveTriangles, 3, 1);
        const std::vector<uint8_t> got = ReadAll(4, 4);
        EXPECT_EQ(got[1], 255);
        // Pixel 15 is (3, 3), the corner opposite pixel 0, and offset 1 is its green channel.
        // Checking both corners shows that the triangle reached across the target.
        EXPECT_EQ(got[(15 * 4) + 1], 255);
    }

    TEST_F(ReadbackGLESTest, PluginHooksReportErrorsAndForgetTheCaches)
    {
        QuadrantTarget(TextureID(421), 4, 4);
        device->BeforePluginRender();
        // The plug-in binds its own framebuffer and leaves an error behind.
        api->glBindFramebuffer(GL_FRAMEBUFFER, 0);
        // The value is no valid capability, so GL records GL_INVALID_ENUM and keeps it until
        // someone asks. AfterPluginRender has to fetch it; otherwise the check at the start of
        // TearDown would find it.
        api->glEnable(0x1234);
        {
            ScopedLogCapture log;
            device->AfterPluginRender();
            ASSERT_FALSE(log.GetLines().empty());
            EXPECT_NE(log.GetLines()[0].find("OPENGL NATIVE PLUG-IN ERROR"), std::string::npos);
        }
        // The device's target is bound again and reads right.
        ExpectQuadrants(ReadAll(4, 4).data(), 4, 4);
        EXPECT_TRUE(device->IsValidState());
        // With nothing wrong in the state the handler also returns true, and the readback after it
        // confirms that the device's target is still the one being read.
        EXPECT_TRUE(device->HandleInvalidState());
        ExpectQuadrants(ReadAll(4, 4).data(), 4, 4);
    }
}
} // namespace ReadbackGLESTestsFile
