/*
 * Checks pixel views, owning images, blits and the size arithmetic for mip chains and compressed
 * blocks against values worked out by hand. Views are laid over plain arrays so that a test can
 * compare bytes directly, while owning images are filled or cleared, run through one operation and
 * read back by row pointer or ReadPixel. Refused input is tested beside valid input: the expected
 * result is a null data pointer, a zero size or an untouched destination. The fixture prepares the
 * half-float tables first, since some cases store and read 16-bit float pixels.
 */
#include "Runtime/Graphics/Format.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/ImagePixels.h"
#include "Runtime/Math/FloatToHalfConverter.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstring>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace ImageTestsFile
{

namespace
{
    class Images : public ::testing::Test
    {
    protected:
        // Runs before each test, so a test that clears or reads RGBA16_SFloat pixels works when it
        // is run alone or in another order.
        void SetUp() override { FloatToHalfConverter::InitializePrecomputeTables(); }
    };

    // Writes a byte pattern that differs between neighbouring bytes and rows, so a shifted or
    // swapped copy shows up. It runs over row bytes, not pixels, and so works for each format and
    // also fills row padding. Values wrap at 256: seed 3 at x = 2, y = 1 gives 3 + 14 + 13 = 30.
    void Fill(Image& image, uint8_t seed)
    {
        for (int y = 0; y < image.GetHeight(); ++y)
            for (int x = 0; x < image.GetRowBytes(); ++x)
                image.GetRowPtr(y)[x] = uint8_t(seed + x * 7 + y * 13);
    }

    TEST_F(Images, ViewsAndClipping)
    {
        uint8_t data[8 * 8 * 4] = {};
        ImageReference srgb(8, 8, 32, kFormatRGBA8_SRGB, data);
        EXPECT_EQ(srgb.GetFormat(), kFormatRGBA8_UNorm);  // views carry the linear form
        EXPECT_EQ(srgb.GetOldTextureFormat(), kTexFormatRGBA32);
        // The origin is clamped before the size is cut: x = -5 becomes 0 and the width of 10 is
        // then cut to 8. Intersecting the rectangles instead would leave a width of 5. The height
        // is 8 - 2 = 6, and the data starts two rows of 32 bytes in.
        const ImageReference clip = srgb.ClipImage(-5, 2, 10, 10);
        EXPECT_EQ(clip.GetWidth(), 8);
        EXPECT_EQ(clip.GetHeight(), 6);
        EXPECT_EQ(clip.GetImageData(), data + 2 * 32);
        // The data pointer moves by y rows plus x pixels: 1 * 32 + 3 * 4 = 44 bytes. The height of
        // 100 is cut to the 7 rows below y = 1.
        const ImageReference inner = srgb.ClipImage(3, 1, 2, 100);
        EXPECT_EQ(inner.GetImageData(), data + 32 + 12);
        EXPECT_EQ(inner.GetHeight(), 7);
        // A rectangle wholly to the right of the image gives an empty view, not a negative width.
        EXPECT_EQ(srgb.ClipImage(20, 0, 4, 4).GetWidth(), 0);
        EXPECT_EQ(ImageReference().ClipImage(0, 0, 4, 4).GetRowBytes(), 0);

        // The legacy-format constructor refuses compressed layouts and bad sizes.
        EXPECT_EQ(ImageReference(8, 8, 32, kTexFormatDXT5, data).GetImageData(), nullptr);
        EXPECT_EQ(ImageReference(0, 8, 32, kTexFormatRGBA32, data).GetImageData(), nullptr);
        EXPECT_EQ(ImageReference(8, 8, 32, kTexFormatRGBA32, data).GetImageData(), data);
        // Snapshot for the two blits below. The refused DXT5 view has null data, so it serves once
        // as destination and once as source, and both blits must return without touching memory.
        uint8_t before[sizeof(data)];
        std::memcpy(before, data, sizeof(data));
        ImageReference compressed(8, 8, 32, kTexFormatDXT5, data);
        compressed.BlitImage(srgb, kImageBlitBilinearScale);
        srgb.BlitImage(compressed);
        EXPECT_EQ(std::memcmp(before, data, sizeof(data)), 0);
    }

    TEST_F(Images, ImagesOwnAlignedBuffers)
    {
        Image a(5, 3, kFormatRGB8_UNorm);
        ASSERT_NE(a.GetImageData(), nullptr);
        // Only the start of the buffer is aligned to 16. Rows are packed, so five RGB8 pixels take
        // 15 bytes and later rows may start at odd addresses.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(a.GetImageData()) % 16, 0u);
        EXPECT_EQ(a.GetRowBytes(), 15);
        Image srgb(4, 4, kFormatRGBA8_SRGB);
        EXPECT_EQ(srgb.GetFormat(), kFormatRGBA8_SRGB);  // the GraphicsFormat form keeps the format as given
        EXPECT_EQ(srgb.GetImageData(), nullptr);          // ... and sRGB is not an image format
        // Unlike the GraphicsFormat constructor above, the legacy one translates its format, and
        // the result is the linear form.
        Image legacy(4, 4, kTexFormatARGB32);
        EXPECT_EQ(legacy.GetFormat(), kFormatARGB8_UNorm);
        EXPECT_NE(legacy.GetImageData(), nullptr);
        Image dxt(4, 4, kTexFormatDXT1);
        EXPECT_EQ(dxt.GetImageData(), nullptr);
        Image padded(kMemImage);
        // The caller may ask for a longer row than the pixels need: 3 pixels take 12 bytes, yet
        // the stride stays 64. Code that walks rows must therefore use GetRowBytes and not width
        // times pixel size.
        padded.InitializeImage(3, 2, 64, kFormatRGBA8_UNorm);
        EXPECT_EQ(padded.GetRowBytes(), 64);
        // Sizes whose row does not fit 32 bits are refused, not wrapped.
        ScopedLogCapture log;
        // 0x40000000 pixels of 16 bytes make a row of 2^34 bytes, which truncated to 32 bits would
        // be 0. The log capture has to exist before this constructor runs, because the message is
        // written there.
        Image huge(0x40000000, 2, kFormatRGBA32_SFloat);
        EXPECT_EQ(huge.GetImageData(), nullptr);
        EXPECT_TRUE(log.Contains("too large"));
    }

    TEST_F(Images, SetImageKeepsOrShrinksTheBuffer)
    {
        Image image(16, 16, kFormatRGBA8_UNorm);
        uint8_t* original = image.GetImageData();
        // With false as the last argument a smaller image reuses the buffer it has, so the pointer
        // stays the same while the stride drops to 8 * 4 = 32.
        image.SetImage(8, 8, kFormatRGBA8_UNorm, false);
        EXPECT_EQ(image.GetImageData(), original);
        EXPECT_EQ(image.GetRowBytes(), 32);
        // True permits a reallocation to the smaller size. The address is not compared with the
        // old one, as an allocator is free to return the same block.
        image.SetImage(8, 8, kFormatR8_UNorm, true);
        EXPECT_NE(image.GetImageData(), nullptr);
        EXPECT_EQ(image.GetRowBytes(), 8);
        // False does not prevent growth: 64 * 64 * 4 = 16384 bytes do not fit the 1024 allocated
        // first, so a larger buffer is needed and the old pointer must no longer be used.
        image.SetImage(64, 64, kFormatRGBA8_UNorm, false);
        ASSERT_NE(image.GetImageData(), nullptr);
        image.GetRowPtr(63)[255] = 1;  // the whole new size is addressable
        // A compressed format or no format leaves the image without pixel data, even though it
        // held a buffer that was large enough.
        image.SetImage(4, 4, kFormatRGBA_DXT5_UNorm, false);
        EXPECT_EQ(image.GetImageData(), nullptr);
        image.SetImage(4, 4, kFormatNone, false);
        EXPECT_EQ(image.GetImageData(), nullptr);
    }

    TEST_F(Images, CopyImage)
    {
        Image src(6, 5, kFormatBGRA8_UNorm);
        Fill(src, 3);
        Image dst;
        dst.CopyImage(src);
        ASSERT_EQ(dst.GetWidth(), 6);
        ASSERT_NE(dst.GetImageData(), nullptr);
        // One memcmp over 120 bytes is enough because the rows are packed at 24 bytes; with padded
        // rows the comparison would have to go row by row.
        EXPECT_EQ(std::memcmp(dst.GetImageData(), src.GetImageData(), 6 * 5 * 4), 0);
        dst.CopyImage(dst);  // itself: nothing
        EXPECT_EQ(dst.GetWidth(), 6);
    }

    TEST_F(Images, FlipClearAndOffsetMembers)
    {
        Image image(2, 3, kFormatRGBA8_UNorm);
        Fill(image, 0);
        // The flip works in place, so the first row is copied out beforehand. In an image of three
        // rows it must end up as row 2.
        std::vector<uint8_t> row0(image.GetRowPtr(0), image.GetRowPtr(0) + 8);
        image.FlipImageY();
        EXPECT_EQ(std::memcmp(image.GetRowPtr(2), row0.data(), 8), 0);
        // Channels are clamped to 0..1 and then rounded to the nearest byte: 0.5 * 255 = 127.5
        // becomes 128, 0.25 * 255 = 63.75 becomes 64 and -2 becomes 0. The checks read bytes 4 to
        // 7, the second pixel of the row, so a clear that wrote just one pixel would fail.
        image.ClearImage(ColorRGBAf(1.0f, 0.5f, -2.0f, 0.25f), kImageClearAll);
        EXPECT_EQ(image.GetRowPtr(1)[4], 255);
        EXPECT_EQ(image.GetRowPtr(1)[5], 128);
        EXPECT_EQ(image.GetRowPtr(1)[6], 0);
        EXPECT_EQ(image.GetRowPtr(1)[7], 64);
        // A float format keeps values above 1, so the red of 2 must come back unclamped. A pixel
        // takes 8 bytes here, which makes row 1 plus 8 the last pixel.
        Image half(2, 2, kFormatRGBA16_SFloat);
        half.ClearImage(ColorRGBAf(2.0f, 0, 0, 1), kImageClearAll);
        ColorRGBAf c;
        ReadPixel(&c, half.GetRowPtr(1) + 8, kFormatRGBA16_SFloat);
        EXPECT_EQ(c, ColorRGBAf(2.0f, 0, 0, 1));
        Image small(1, 1, kFormatRGBA8_UNorm);
        small.ClearImage(ColorRGBA32(9, 9, 9, 9));
        // Places the single pixel at x = 1, y = 2. Byte 4 of that row changes, while byte 0 still
        // has the 255 from the clear, which shows that the offset is honoured and nothing to the
        // left is written.
        image.BlitImage(1, 2, small);
        EXPECT_EQ(image.GetRowPtr(2)[4], 9);
        EXPECT_EQ(image.GetRowPtr(2)[0], 255);
    }

    TEST_F(Images, HighQualityScaling)
    {
        // Equal sizes: a plain copy.
        Image a(8, 8, kFormatRGBA8_UNorm), b(8, 8, kFormatRGBA8_UNorm);
        Fill(a, 1);
        b.BlitImage(a, kImageBlitHighQualityScale);
        EXPECT_EQ(std::memcmp(a.GetImageData(), b.GetImageData(), 8 * 8 * 4), 0);
        // A flat image stays flat in every path: same format, through one
        // temporary (RGBA8 -> RGB8 scales in RGBA8), through two (RGBA4).
        struct Case { GraphicsFormat from, to; };
        for (const Case& c : { Case{ kFormatRGBA8_UNorm, kFormatRGBA8_UNorm }, Case{ kFormatRGBA8_UNorm, kFormatRGB8_UNorm },
                               Case{ kFormatRGBA4_UNorm, kFormatRGBA4_UNorm }, Case{ kFormatB5G6R5_UNorm, kFormatRGBA8_UNorm },
                               Case{ kFormatRGBA32_SFloat, kFormatRGBA32_SFloat }, Case{ kFormatR16_UNorm, kFormatR16_UNorm },
                               Case{ kFormatRGBA16_SFloat, kFormatRGBA8_UNorm } })
        {
            SCOPED_TRACE(::testing::Message() << int(c.from) << " -> " << int(c.to));
            // 20 x 12 to 7 x 30 shrinks one axis and enlarges the other, so each case runs both
            // directions of scaling.
            Image src(20, 12, c.from), dst(7, 30, c.to);
            src.ClearImage(ColorRGBAf(0.6f, 0.4f, 0.2f, 0.8f), kImageClearAll);
            // Starts the destination at zero, so that a blit which does nothing cannot pass.
            dst.ClearImage(ColorRGBAf(0, 0, 0, 0), kImageClearAll);
            dst.BlitImage(src, kImageBlitHighQualityScale);
            ColorRGBAf expected, got;
            // The expected colour is read back from the source and not taken from the literals, so
            // rounding in the source format is not counted as a scaling error. The tolerance of
            // 0.07 is just over one step of a 4-bit channel, 1 / 15 = 0.067.
            ReadPixel(&expected, src.GetImageData(), c.from);
            for (int y = 0; y < 30; y += 7)
                for (int x = 0; x < 7; x += 3)
                {
                    // GetRowSize of x pixels doubles as the byte offset of pixel x, which keeps
                    // the loop independent of the pixel size.
                    ReadPixel(&got, dst.GetRowPtr(y) + GetRowSize(x, c.to), c.to);
                    EXPECT_NEAR(got.r, expected.r, 0.07f);
                    EXPECT_NEAR(got.b, expected.b, 0.07f);
                }
        }
        // Against OpenCV's cubic resize on a smooth image.
        cv::Mat src(32, 48, CV_8UC4), expected;
        // The gradients peak at 47 * 5 = 235 and 31 * 7 = 217, so no byte wraps. A wrap would put
        // a hard edge into the image, where two filters may differ by far more than the limit
        // below.
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 48; ++x)
                src.at<cv::Vec4b>(y, x) = cv::Vec4b(uint8_t(x * 5), uint8_t(y * 7), uint8_t(128), uint8_t(255));
        // At exactly 2:1 the area filter averages blocks of 2 x 2 pixels: output column 10 covers
        // source columns 20 and 21, so its first channel is the mean of 100 and 105.
        cv::resize(src, expected, cv::Size(24, 16), 0, 0, cv::INTER_AREA);
        cv::Mat ours(16, 24, CV_8UC4);
        // The views take the matrix's own step as stride and its data as pixels, so the blit
        // writes straight into the matrix. Both matrices must outlive their views.
        ImageReference view(24, 16, int32_t(ours.step[0]), kFormatRGBA8_UNorm, ours.data);
        view.BlitImage(ImageReference(48, 32, int32_t(src.step[0]), kFormatRGBA8_UNorm, src.data), kImageBlitHighQualityScale);
        cv::Mat diff;
        // Leaves out a border of two pixels on each side (24 - 4 = 20, 16 - 4 = 12), where the
        // result depends on how a filter treats samples outside the image.
        cv::absdiff(ours(cv::Rect(2, 2, 20, 12)), expected(cv::Rect(2, 2, 20, 12)), diff);
        double maxDiff = 0;
        // minMaxLoc needs a single channel; reshape(1) lays the four channels side by side so the
        // maximum covers them all.
        cv::minMaxLoc(diff.reshape(1), nullptr, &maxDiff);
        EXPECT_LE(maxDiff, 3);
    }

    TEST_F(Images, HighQualityShrinkOfHDRNeverRings)
    {
        // One very bright texel in a dark image: the plain Mitchell kernel's
        // negative lobes would push neighbours below zero.
        Image src(32, 1, kFormatRGBA32_SFloat), dst(7, 1, kFormatRGBA32_SFloat);
        src.ClearImage(ColorRGBAf(0.01f, 0.01f, 0.01f, 1), kImageClearAll);
        // Texel 16 at 16 bytes per texel. 32 to 7 is not a whole ratio, so the filter weights
        // differ from one output pixel to the next.
        WritePixel(src.GetRowPtr(0) + 16 * 16, ColorRGBAf(1000.0f, 1000.0f, 1000.0f, 1), kFormatRGBA32_SFloat);
        dst.BlitImage(src, kImageBlitHighQualityScale);
        float sum = 0;
        for (int x = 0; x < 7; ++x)
        {
            ColorRGBAf c;
            ReadPixel(&c, dst.GetRowPtr(0) + 16 * x, kFormatRGBA32_SFloat);
            EXPECT_GE(c.r, 0.0f) << x;
            sum += c.r;
        }
        // Each output pixel stands for 32 / 7 source texels, so the sum scaled by that ratio
        // should match the source total of 1000.31. The tolerance is about 3 percent of it.
        EXPECT_NEAR(sum * 32.0f / 7.0f, 1000.0f + 31 * 0.01f, 30.0f);  // energy kept
    }

    TEST_F(Images, LegacySizes)
    {
        // PVRTC has a smallest size: even a 1 x 1 image takes 32 bytes, in the 2-bit and the 4-bit
        // form alike.
        EXPECT_EQ(CalculateImageSize(1, 1, kTexFormatPVRTC_RGB2), 32u);
        EXPECT_EQ(CalculateImageSize(1, 1, kTexFormatPVRTC_RGB4), 32u);
        // Sides are rounded up to whole blocks: 5 x 5 needs 2 x 2 blocks of 16 bytes.
        EXPECT_EQ(CalculateImageSize(5, 5, kTexFormatDXT5), 64u);
        EXPECT_EQ(CalculateImageSize(64, 64, kTexFormatDXT1Crunched), 0u);
        EXPECT_EQ(CalculateImageSize(0, 4, kTexFormatRGBA32), 0u);
        // Two bytes per pixel with the odd width left as it is: 3 * 2 * 2 = 12. Rounding the width
        // up to a pair would give 16.
        EXPECT_EQ(CalculateImageSize(3, 2, kTexFormatYUY2), 12u);
        EXPECT_EQ(CalculateImageSize(13, 13, kTexFormatASTC_6x6), 9u * 16u);
        EXPECT_EQ(CalculateMipMapOffset(4, 4, kTexFormatRGBA32, 2), 64u + 16u);
        EXPECT_EQ(CalculateMipMapOffset(0, 4, kTexFormatRGBA32, 2), 0u);
        // A side that reaches 1 stays there while the other goes on halving: 8 x 2, 4 x 1, 2 x 1,
        // 1 x 1.
        EXPECT_EQ(CalculateImageSizeWithMipCount(8, 2, kTexFormatR8, 4), 16u + 4u + 2u + 1u);
        EXPECT_EQ(CalculateImageMipMapSize(4, 4, kTexFormatRGBA32), 64u + 16u + 4u);
        EXPECT_EQ(CalculateImageMipMapSize(0, 0, kTexFormatRGBA32), 0u);
        EXPECT_EQ(CalculateMipMapCount3D(0, 0, 0), 0);
        EXPECT_EQ(CalculateMipMapCount3D(256, 16, 1), 9);
        // The longest of the three sides decides, depth included: 300, 150, 75, 37, 18, 9, 4, 2, 1
        // makes nine levels.
        EXPECT_EQ(CalculateMipMapCount3D(1, 1, 300), 9);
    }

    // A chain that is not a power of two halves each side rounding down
    // (100 x 60: 50 x 30, 25 x 15, 12 x 7, 6 x 3, 3 x 1, 1 x 1); rounding up
    // would make 13 x 8 of the fourth level and move every offset after it.
    TEST_F(Images, NonPowerOfTwoChainRoundsDown)
    {
        struct Level
        {
            int32_t width, height;
            uint64_t offset;
        };
        // Each offset is the previous one plus that level's size at 4 bytes per pixel: 25 x 15
        // takes 1500 bytes, so 12 x 7 starts at 30000 + 1500 = 31500.
        const Level levels[] = {
            {100, 60, 0}, {50, 30, 24000}, {25, 15, 30000}, {12, 7, 31500}, {6, 3, 31836}, {3, 1, 31908}, {1, 1, 31920},
        };
        ASSERT_EQ(CalculateMipMapCount3D(100, 60, 1), 7);
        for (int mip = 0; mip < 7; ++mip)
        {
            EXPECT_EQ(CalculateMipMapOffset(100, 60, kTexFormatRGBA32, mip), levels[mip].offset) << mip;
            // A level's size must equal the gap to the next offset, which ties the two functions
            // together. The last level has no successor and is measured against the chain's total,
            // 31924 - 31920 = 4.
            EXPECT_EQ(CalculateImageSize(levels[mip].width, levels[mip].height, kTexFormatRGBA32),
                (mip + 1 < 7 ? levels[mip + 1].offset : 31924u) - levels[mip].offset)
                << mip;
        }
        EXPECT_EQ(CalculateImageMipMapSize(100, 60, kTexFormatRGBA32), 31924u);
        EXPECT_EQ(CalculateImageSizeWithMipCount(100, 60, kTexFormatRGBA32, 7), 31924u);
    }

    TEST_F(Images, PadImageBorder)
    {
        uint8_t data[4 * 4];
        for (int i = 0; i < 16; ++i)
            data[i] = uint8_t(i + 1);
        ImageReference image(4, 4, 4, kFormatR8_UNorm, data);
        // Columns 0 to 2 and rows 0 to 1 hold the image; the rest is overwritten with its nearest
        // edge. The 4 and the 8 become 3 and 7, and rows 2 and 3 repeat the already padded row 1,
        // so the corner gets 7 as well.
        PadImageBorder(image, 3, 2);
        const uint8_t kExpected[16] = { 1, 2, 3, 3, 5, 6, 7, 7, 5, 6, 7, 7, 5, 6, 7, 7 };
        EXPECT_EQ(std::memcmp(data, kExpected, 16), 0);
    }

    TEST_F(Images, BlitCopyCompressedImage)
    {
        std::vector<uint8_t> src(2 * 2 * 16);  // 8x8 DXT5: 2x2 blocks
        for (size_t i = 0; i < src.size(); ++i)
            src[i] = uint8_t(i + 1);
        std::vector<uint8_t> dst(4 * 3 * 16, 0xEE);  // 16x12
        // Copies by rows of blocks: a source row is 2 * 16 = 32 bytes, a destination row 4 * 16 =
        // 64. The second source row therefore lands at byte 64, and the last argument asks for
        // zeroes in the blocks the source does not cover.
        BlitCopyCompressedImage(kFormatRGBA_DXT5_UNorm, src.data(), 8, 8, dst.data(), 16, 12, true);
        EXPECT_EQ(std::memcmp(dst.data(), src.data(), 32), 0);
        EXPECT_EQ(dst[32], 0);
        EXPECT_EQ(std::memcmp(dst.data() + 64, src.data() + 32, 32), 0);
        EXPECT_EQ(dst[2 * 64], 0);
        EXPECT_EQ(dst.back(), 0);
        std::vector<uint8_t> keep(4 * 3 * 16, 0xEE);
        BlitCopyCompressedImage(kFormatRGBA_DXT5_UNorm, src.data(), 8, 8, keep.data(), 16, 12, false);
        EXPECT_EQ(keep[32], 0xEE);
        // A smaller destination is refused rather than overrun.
        std::vector<uint8_t> tiny(16, 0xEE);
        BlitCopyCompressedImage(kFormatRGBA_DXT5_UNorm, src.data(), 8, 8, tiny.data(), 4, 4, true);
        EXPECT_EQ(tiny[0], 0xEE);
    }

    TEST_F(Images, ConvertMipmap)
    {
        // Two depth slices of RGB24 to RGBA32.
        std::vector<uint8_t> src(3 * 2 * 3 * 2);
        for (size_t i = 0; i < src.size(); ++i)
            src[i] = uint8_t(i * 3);
        std::vector<uint8_t> dst(3 * 2 * 4 * 2, 0);
        // The depth of 2 makes 3 * 2 * 2 = 12 pixels, and the loop below checks them as one run,
        // so a conversion that stopped after the first slice would fail. The alpha that RGB lacks
        // is filled with 255.
        ConvertMipmap(kFormatRGB8_UNorm, src.data(), kFormatRGBA8_UNorm, dst.data(), 3, 2, 2);
        for (int p = 0; p < 12; ++p)
        {
            EXPECT_EQ(dst[4 * p + 0], src[3 * p + 0]);
            EXPECT_EQ(dst[4 * p + 2], src[3 * p + 2]);
            EXPECT_EQ(dst[4 * p + 3], 255);
        }
        // Formats without a legacy value leave the destination alone.
        std::vector<uint8_t> keep(64, 0xEE);
        ConvertMipmap(kFormatRG16_UNorm, src.data(), kFormatRGBA8_UNorm, keep.data(), 2, 2, 1);
        EXPECT_EQ(keep[0], 0xEE);
    }
}
} // namespace ImageTestsFile
