// Mip levels skipped before an upload (8x8 floor, step-back, the device's
// maximum size), advancing the data past them, and the format a texture the
// device cannot sample is decompressed to.
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/FormatSupport.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/TextureUpload.h"

#include <gtest/gtest.h>

// Its own namespace: test files share translation units in unity builds.
namespace TextureUploadLimitsTestsFile
{

namespace
{
    class TextureUploadLimits : public ::testing::Test
    {
    protected:
        void SetUp() override { ResetGraphicsCapsForTests(); }
        void TearDown() override { ResetGraphicsCapsForTests(); }
    };
}

TEST_F(TextureUploadLimits, ClampTable)
{
    const struct { int level, mips, width, height; bool stepBack; int maxSize; int expected; } cases[] = {
        {2, 3, 4, 4, false, 4096, 0},          // no level keeps 8x8
        {2, 3, 4, 4, true, 4096, 0},           // nothing qualified: no step back below 0
        {3, 9, 256, 256, false, 4096, 3},
        {3, 9, 256, 256, true, 4096, 2},
        {8, 9, 256, 256, false, 4096, 5},      // 8x8 is level 5
        {6, 9, 256, 16, false, 4096, 1},       // the short side limits
        {5, 3, 1024, 1024, false, 4096, 2},    // never past the last level
        {0, 15, 16384, 16384, false, 8192, 1}, // the device's size adds a level
        {1, 15, 16384, 16384, false, 8192, 1},  // level 1 already fits
        {1, 15, 32768, 32768, false, 8192, 2},
        {0, 1, 16384, 16384, false, 8192, 0},  // a single level cannot shrink
        {0, 15, 16384, 64, false, 4096, 2},
        {-3, 4, 64, 64, false, 4096, 0},
    };
    for (const auto& c : cases)
    {
        GetGraphicsCaps().maxTextureSize = c.maxSize;
        EXPECT_EQ(c.expected, ClampMipLevelToSafeLimits(c.level, c.mips, c.width, c.height, c.stepBack))
            << c.width << "x" << c.height << " level " << c.level << " step-back " << c.stepBack;
    }
}

TEST_F(TextureUploadLimits, SkippingAdvancesDataAndSizes)
{
    const uint8_t base[8] = {};
    const uint8_t* data = base;
    int32_t width = 256, height = 128, skipped = -1;
    EXPECT_TRUE(SkipMipLevelsForTextureUpload(2, kTexFormatRGBA32, 9, data, width, height, skipped, false));
    EXPECT_EQ(2, skipped);
    EXPECT_EQ(64, width);
    EXPECT_EQ(32, height);
    EXPECT_EQ(ptrdiff_t(CalculateImageSize(256, 128, kTexFormatRGBA32) + CalculateImageSize(128, 64, kTexFormatRGBA32)),
              data - base);

    data = base;
    width = 300;
    height = 20;
    EXPECT_TRUE(SkipMipLevelsForTextureUpload(0, kTexFormatRGBA32, 1, data, width, height, skipped, false));
    EXPECT_EQ(0, skipped);
    EXPECT_EQ(base, data);
    EXPECT_EQ(300, width);
    EXPECT_EQ(20, height);

    GetGraphicsCaps().maxTextureSize = 256;
    EXPECT_FALSE(SkipMipLevelsForTextureUpload(0, kTexFormatRGBA32, 1, data, width, height, skipped, false))
        << "no level to skip and still too wide";
    EXPECT_EQ(base, data);
}

TEST_F(TextureUploadLimits, DecompressFormatTable)
{
    const struct { TextureFormat source; TextureFormat supported; TextureFormat unsupported; } cases[] = {
        {kTexFormatBC6H, kTexFormatRGBAHalf, kTexFormatRGBA32},
        {kTexFormatASTC_HDR_4x4, kTexFormatRGB9e5Float, kTexFormatRGBA32},
        {kTexFormatASTC_HDR_12x12, kTexFormatRGB9e5Float, kTexFormatRGBA32},
        {kTexFormatBC7, kTexFormatRGBA32, kTexFormatRGBA32},
        {kTexFormatETC2_RGBA8Crunched, kTexFormatRGBA32, kTexFormatRGBA32},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.supported, GetDecompressTextureFormat(c.source)) << c.source;
    GetGraphicsCaps().formatUsageDenied[kFormatRGBA16_SFloat] |= 1u << kFormatUsageSample;
    GetGraphicsCaps().formatUsageDenied[kFormatRGB9E5_UFloat] |= 1u << kFormatUsageSample;
    for (const auto& c : cases)
        EXPECT_EQ(c.unsupported, GetDecompressTextureFormat(c.source)) << c.source;
}
} // namespace TextureUploadLimitsTestsFile
