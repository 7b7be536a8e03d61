/*
 * Checks the format table and the functions that read it against expected values written out by
 * hand or generated into an include. The first tests compare each record, its names and its class
 * queries, and show that values outside the table act like None. The size tests then work out
 * rows, levels, mip chains and volume slices, with 64-bit results and zero for sizes that cannot
 * be represented. The legacy tests map the older texture and render-texture values to graphics
 * formats and back. The tests share only constant tables, so they can run in any order.
 */
#include "Runtime/Graphics/Format.h"
#include "Runtime/Graphics/Image.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace
{
    // Rows are filled in by position, so the order of these fields has to match the order of
    // values in FormatTable.inc.
    struct ExpectedFormat
    {
        GraphicsFormat format;
        int blockSize, blockWidth, blockHeight, blockDepth;
        uint32_t flags;
        GraphicsFormat fallback, alpha, linear, srgb;
        int textureFormat, renderTextureFormat;
        int colorComponents, alphaComponents;
        const char* layoutName;
    };

    const ExpectedFormat kExpected[] = {
#include "Runtime/Graphics/Tests/FormatTable.inc"

    };

    TEST(GraphicsFormatTable, EveryRowMatchesItsRecord)
    {
        // Stops the test if the lengths differ, because the loop below would read past the end of
        // a shorter table.
        ASSERT_EQ(sizeof(kExpected) / sizeof(kExpected[0]), size_t(kGraphicsFormatCount));
        for (int i = 0; i < kGraphicsFormatCount; ++i)
        {
            const ExpectedFormat& e = kExpected[i];
            // The checks below print only the two values, so this names the row they belong to.
            SCOPED_TRACE(std::string("format ") + std::to_string(i) + " " + GetFormatString(e.format).c_str());
            // Row i must describe format i. A row out of place would make the other comparisons in
            // this round meaningless, so this one stops the test.
            ASSERT_EQ(e.format, GraphicsFormat(i));
            const FormatDesc& d = GetDesc(e.format);
            EXPECT_EQ(d.blockSize, e.blockSize);
            EXPECT_EQ(d.blockWidth, e.blockWidth);
            EXPECT_EQ(d.blockHeight, e.blockHeight);
            EXPECT_EQ(d.blockDepth, e.blockDepth);
            EXPECT_EQ(d.flags, e.flags);
            EXPECT_EQ(d.fallbackFormat, e.fallback);
            EXPECT_EQ(d.alphaFormat, e.alpha);
            EXPECT_EQ(GetLinearFormat(e.format), e.linear);
            EXPECT_EQ(GetSRGBFormat(e.format), e.srgb);
            EXPECT_EQ(GetTextureFormat(e.format), e.textureFormat);
            EXPECT_EQ(GetRenderTextureFormat(e.format), e.renderTextureFormat);
            EXPECT_EQ(GetColorComponentCount(e.format), uint32_t(e.colorComponents));
            EXPECT_EQ(GetAlphaComponentCount(e.format), uint32_t(e.alphaComponents));
            EXPECT_STREQ(d.name, e.layoutName);
        }
    }

    // Every identifier is its display name with " Compressed " dropped,
    // blanks as underscores and sRGB written SRGB (a handful excepted).
    TEST(GraphicsFormatTable, IdentifiersFollowFromDisplayNames)
    {
        struct Named { GraphicsFormat f; const char* id; };
        // The format list macro is expanded with a helper that turns each identifier into text
        // beside its value, so a newly added format is covered here without another edit.
        static const Named kNames[] = {
#define TAVRIN_TEST_NAME(name, value) { GraphicsFormat(value), #name },
            TAVRIN_GRAPHICS_FORMATS(TAVRIN_TEST_NAME)
#undef TAVRIN_TEST_NAME
        };
        for (const Named& n : kNames)
        {
            const std::string id = n.id;
            // These are left out because the rule need not hold for them: DepthAuto and
            // ShadowAuto, for example, both display as RGBA4, and VideoAuto as YUV.
            if (id == "Luminance8_UNorm" || id == "B5G6R5_UNorm" || id == "YUV" || id == "DepthAuto" || id == "ShadowAuto" ||
                id == "VideoAuto")
                continue;
            std::string s = GetFormatString(n.f).c_str();
            const size_t c = s.find(" Compressed ");
            // The 12 is the length of " Compressed " with both its blanks, and one blank goes back
            // in. This has to come before the blanks become underscores, or the search would find
            // nothing. "RGB Compressed DXT1 UNorm" ends up as "RGB_DXT1_UNorm".
            if (c != std::string::npos)
                s.replace(c, 12, " ");
            for (char& ch : s)
                if (ch == ' ')
                    ch = '_';
            const size_t srgb = s.find("sRGB");
            if (srgb != std::string::npos)
                s.replace(srgb, 4, "SRGB");
            EXPECT_EQ(s, id);
        }
    }

    TEST(GraphicsFormatTable, DisplayNamesOfTheSpecialRows)
    {
        // Covers names that do not simply repeat the identifier, such as the automatic formats
        // showing a concrete layout, next to a few ordinary ones for comparison.
        const std::pair<GraphicsFormat, const char*> kCases[] = {
            { kFormatRGBA8_UNorm, "RGBA8 UNorm" }, { kFormatBGRA8_SRGB, "BGRA8 sRGB" },
            { kFormatRGBA16_SFloat, "RGBA16 SFloat" }, { kFormatAlpha8_UNorm, "Alpha8 UNorm" },
            { kFormatARGB32_SFloat, "ARGB32 SFloat" }, { kFormatB5G6R5_UNorm, "B5G6B5 UNorm" },
            { kFormatRGB9E5_UFloat, "RGB9E5 UFloat" }, { kFormatD24_UNorm_S8_UInt, "D24 UNorm S8 UInt" },
            { kFormatRGB_DXT1_UNorm, "RGB Compressed DXT1 UNorm" },
            { kFormatRGBA_ETC2_punchthrough_SRGB, "RGBA Compressed ETC2 punchthrough sRGB" },
            { kFormatRGBA_ASTC6X6_UFloat, "RGBA Compressed ASTC6X6 UFloat" }, { kFormatDepthAuto, "RGBA4" },
            { kFormatShadowAuto, "RGBA4" }, { kFormatNone, "None" }, { kFormatLuminance8_UNorm, "Luminance8 UNorm" },
            { kFormatYUV, "YUV" }, { kFormatVideoAuto, "YUV" }, { kFormatAlpha16_UNorm, "Alpha16 UNorm" },
        };
        for (const auto& c : kCases)
            EXPECT_STREQ(GetFormatString(c.first).c_str(), c.second);
    }

    TEST(GraphicsFormatTable, ValuesOutsideTheTableReadTheNoneRecord)
    {
        // Takes values just past the table, far past it, and negative ones, since a check of the
        // upper bound alone would let -1 through. They read the None record, whose block size of 0
        // makes the row and level sizes come out as 0 too.
        for (int v : { 151, 1000, -1, INT_MIN, INT_MAX })
        {
            const GraphicsFormat f = GraphicsFormat(v);
            EXPECT_FALSE(IsValidFormat(f));
            EXPECT_EQ(GetBlockSize(f), 0u);
            EXPECT_EQ(GetRowSize(16, f), 0);
            EXPECT_STREQ(GetFormatString(f).c_str(), "None");
            EXPECT_EQ(ComputeMipmapSize(4, 4, f), 0u);
            EXPECT_EQ(GetLinearFormat(f), kFormatNone);
        }
    }

    TEST(GraphicsFormatTable, SwizzlesAndClassQueries)
    {
        EXPECT_EQ(GetDesc(kFormatARGB8_UNorm).swizzle[0], kFormatSwizzleA);
        EXPECT_EQ(GetSwizzleA(kFormatARGB32_SFloat), kFormatSwizzleB);
        EXPECT_EQ(GetSwizzleA(kFormatAlpha8_UNorm), kFormatSwizzleR);
        // A format without alpha reads it as one, which means opaque.
        EXPECT_EQ(GetSwizzleA(kFormatRGB8_UNorm), kFormatSwizzleOne);
        // These queries do not follow from the name alone: RGB9E5 counts as HDR and RG11B10 does
        // not, though both are UFloat.
        EXPECT_TRUE(IsHDRFormat(kFormatRGB9E5_UFloat));
        EXPECT_FALSE(IsHDRFormat(kFormatRG11B10_UFloat));
        EXPECT_TRUE(IsHDRFormat(kFormatRGB_BC6H_UFloat));
        EXPECT_TRUE(IsHDRFormat(kFormatRGBA_ASTC4X4_UFloat));
        EXPECT_TRUE(IsHalfFormat(kFormatRGB16_SFloat));
        EXPECT_FALSE(IsHalfFormat(kFormatRGB32_SFloat));
        EXPECT_TRUE(IsFloatFormat(kFormatARGB32_SFloat));
        // BC6H holds float data but is block compressed, so the float query says no while the HDR
        // query above says yes.
        EXPECT_FALSE(IsFloatFormat(kFormatRGB_BC6H_SFloat));
        EXPECT_TRUE(Is16BitPackedFormat(kFormatB5G6R5_UNorm));
        // DepthAuto displays as RGBA4 yet is not a 16-bit packed format, so the display name must
        // not be used to decide this.
        EXPECT_FALSE(Is16BitPackedFormat(kFormatDepthAuto));
        EXPECT_FALSE(Is16BitPackedFormat(kFormatYUV));
        // The sRGB variant counts as UNorm as well, so code that must tell them apart has to ask
        // about sRGB separately.
        EXPECT_TRUE(IsUNormFormat(kFormatRGBA8_SRGB));
        EXPECT_TRUE(IsSIntFormat(kFormatRGB10A2_SInt));
        EXPECT_FALSE(IsSNormFormat(kFormatRGB10A2_SInt));
        // A format with no linear or sRGB partner is returned unchanged, not replaced by None, so
        // callers can convert without checking first.
        EXPECT_EQ(GetLinearFormat(kFormatBGRA8_SInt), kFormatBGRA8_SInt);
        EXPECT_EQ(GetSRGBFormat(kFormatBGRA8_SInt), kFormatBGRA8_SInt);
        EXPECT_EQ(GetLinearFormat(kFormatBGR10XR_SRGB), kFormatBGR10XR_SRGB);
        EXPECT_TRUE(IsPVRTCFormat(kFormatRGBA_PVRTC_4BPP_UNorm));
        EXPECT_FALSE(IsPVRTCFormat(kFormatRGB_ETC_UNorm));
        EXPECT_TRUE(IsASTCFormat(kFormatRGBA_ASTC12X12_UFloat));
        EXPECT_FALSE(IsASTCFormat(kFormatYUV));
    }

    TEST(GraphicsFormatSizes, RowSizes)
    {
        EXPECT_EQ(GetRowSize(3, kFormatRGB_PVRTC_4BPP_UNorm), 12);
        // Seven pixels of 16 bytes are 112. DXT5 below counts whole blocks: 8 pixels are 2 blocks
        // of 16 bytes, so 32.
        EXPECT_EQ(GetRowSize(7, kFormatRGBA32_SFloat), 112);
        EXPECT_EQ(GetRowSize(8, kFormatRGBA_DXT5_UNorm), 32);
        // YUV is two bytes a pixel throughout.
        EXPECT_EQ(GetRowSize(6, kFormatYUV), 12);
        // The product is 2^30 * 16 = 2^34 bytes. The result is refused as 0 and not cut down to
        // its low 32 bits.
        EXPECT_EQ(GetRowSize(0x40000000, kFormatRGBA32_SFloat), 0);  // does not fit 32 bits
    }

    TEST(GraphicsFormatSizes, LevelSizes)
    {
        // Even a single pixel takes a whole block: 8 bytes for ETC2 here and 16 for ASTC.
        EXPECT_EQ(ComputeMipmapSize(1, 1, kFormatRGB_ETC2_UNorm), 8u);
        EXPECT_EQ(ComputeMipmapSize(1, 1, kFormatRGBA_ASTC12X12_UNorm), 16u);
        // One zero side makes the level empty, so it gets no minimum block.
        EXPECT_EQ(ComputeMipmapSize(0, 5, kFormatRGBA8_UNorm), 0u);
        // Width 5 rounds up to 2 blocks and height 4 is 1 block, so 2 * 8 = 16 bytes.
        EXPECT_EQ(ComputeMipmapSize(5, 4, kFormatRGB_ETC2_UNorm), 16u);  // whole blocks, never a partial bit count
        // PVRTC is stored as 8-byte blocks, 8x4 (2 bpp) or 4x4 (4 bpp), at
        // least two each way.
        EXPECT_EQ(ComputeMipmapSize(1, 1, kFormatRGB_PVRTC_2BPP_UNorm), 32u);
        EXPECT_EQ(ComputeMipmapSize(1, 1, kFormatRGB_PVRTC_4BPP_UNorm), 32u);
        EXPECT_EQ(ComputeMipmapSize(64, 32, kFormatRGBA_PVRTC_2BPP_UNorm), 512u);
        // With a depth argument the slices multiply in: 4 * 4 * 3 pixels of 4 bytes.
        EXPECT_EQ(ComputeMipmapSize(4, 4, 3, kFormatRGBA8_UNorm), 192u);
        // The last argument is a mip level, not a count: level 2 of 64x32 is 16x8.
        EXPECT_EQ(ComputeMipmapSize(64, 32, kFormatRGBA8_UNorm, 2), 16u * 8u * 4u);
        EXPECT_EQ(ComputeMipmapSize(6, 5, kFormatYUV), 60u);
    }

    TEST(GraphicsFormatSizes, SizesAreSixtyFourBitAndRefusedWhenTheyDoNotFit)
    {
        // 2^14 * 2^14 pixels of 2^4 bytes are exactly 2^32, the first size a 32-bit result would
        // wrap to 0. The second level adds 8192 * 8192 * 16 = 2^30.
        EXPECT_EQ(ComputeMipmapSize(16384, 16384, kFormatRGBA32_SFloat), uint64_t(1) << 32);
        EXPECT_EQ(ComputeTextureSize(16384, 16384, kFormatRGBA32_SFloat, 2), (uint64_t(1) << 32) + (uint64_t(1) << 30));
        EXPECT_EQ(ComputeMipchainSize(16384, 16384, 4, kFormatRGBA32_SFloat, 1), uint64_t(1) << 34);
        // About 2^97 bytes do not fit 64 bits either, so the answer is 0 and a caller can tell it
        // from a real size.
        EXPECT_EQ(ComputeMipmapSize(INT_MAX, INT_MAX, INT_MAX, kFormatRGBA32_SFloat), 0u);
        EXPECT_EQ(CalculateImageSize(16384, 16384, kTexFormatRGBAFloat), uint64_t(1) << 32);
        // Close to 2^63, which still fits an unsigned 64-bit result. The cast on the first factor
        // makes the expected product 64-bit from the start.
        EXPECT_EQ(CalculateImageSize(INT_MAX, INT_MAX, kTexFormatYUY2), uint64_t(INT_MAX) * INT_MAX * 2);
        EXPECT_GT(CalculateImageMipMapSize(16384, 16384, kTexFormatRGBAFloat), uint64_t(1) << 32);
        // Each slice is 2^32 bytes, so the offset of slice 2048 is 2^43.
        EXPECT_EQ(ComputeVolumeSliceOffset(2048, 16384, 16384, 4096, 0, kFormatRGBA32_SFloat), uint64_t(2048) << 32);
    }

    TEST(GraphicsFormatSizes, MipChains)
    {
        // Halving 256x64 five times over gives 256x64, 128x32, 64x16, 32x8 and 16x4, where the
        // height is down to one block.
        EXPECT_EQ(ComputeMipchainLevels(256, 64, 1, kFormatRGB_PVRTC_2BPP_UNorm), 5);
        // Uncompressed levels run from 256 down to 1, which makes nine. ETC2 stops at 4, the size
        // of one block, after seven.
        EXPECT_EQ(ComputeMipchainLevels(256, 256, 1, kFormatRGBA8_UNorm), 9);
        EXPECT_EQ(ComputeMipchainLevels(256, 256, 1, kFormatRGB_ETC2_UNorm), 7);
        EXPECT_EQ(ComputeMipchainLevels(0, 256, 1, kFormatRGBA8_UNorm), 0);
        // The levels are 4x4, 2x2 and 1x1 at 4 bytes a pixel. Asking for no levels gives 0.
        EXPECT_EQ(ComputeTextureSize(4, 4, kFormatRGBA8_UNorm, 3), 64u + 16u + 4u);
        EXPECT_EQ(ComputeTextureSize(4, 4, kFormatRGBA8_UNorm, 0), 0u);
        // Depth halves along with width and height, so the second level is 4x4x4 and not 4x4x8.
        EXPECT_EQ(ComputeTextureSize(8, 8, 8, kFormatR8_UNorm, 2), 512u + 64u);
        // The slice number counts in level 0 and is halved with the level: slice 5 becomes 2 at
        // level 1. A slice there is 2 rows of 4 pixels, 16 bytes each.
        EXPECT_EQ(ComputeVolumeSliceOffset(5, 8, 4, 8, 1, kFormatRGBA8_UNorm), 2u * 2u * 16u);
        // Slice 100 is past the volume's 8 slices and is held to the last one, 7, so the offset
        // stays inside the level.
        EXPECT_EQ(ComputeVolumeSliceOffset(100, 8, 4, 8, 0, kFormatRGBA8_UNorm), 7u * 4u * 32u);
        int w = 0, h = 0;
        // Going to an uncompressed format, one 4x4 block becomes one pixel, so 64x8 turns into
        // 16x2. The other way each pixel becomes a block, and 5 pixels turn into a width of 20.
        ConvertTexelSizeFromFormatToFormat(kFormatRGBA_DXT5_UNorm, 64, 8, kFormatRGBA8_UNorm, w, h);
        EXPECT_EQ(w, 16);
        EXPECT_EQ(h, 2);
        ConvertTexelSizeFromFormatToFormat(kFormatRGBA8_UNorm, 5, 5, kFormatRGBA_DXT5_UNorm, w, h);
        EXPECT_EQ(w, 20);
    }

    // Legacy sizes and the format table's level sizes answer alike for every
    // legacy value that has a layout (crunched data has no level size).
    TEST(GraphicsFormatSizes, LegacyAndTableLevelSizesAgree)
    {
        for (int tf = 1; tf <= 71; ++tf)
        {
            const TextureFormat t = TextureFormat(tf);
            // Skips the unused numbers and the crunched values, which are recognised by the
            // conversion returning something different.
            if (!IsValidTextureFormat(t) || ConvertToDeCrunchedTextureFormat(t) != t)
                continue;
            const GraphicsFormat f = GetGraphicsFormat(t, kTexColorSpaceLinear);
            // The steps of 3 and 5 mix whole and partial blocks: widths 1, 4, 7 up to 70 and
            // heights 1, 6, 11 up to 66. The first mismatch ends the test, so one bad format does
            // not print hundreds of failures.
            for (int w = 1; w <= 70; w += 3)
                for (int h = 1; h <= 70; h += 5)
                    ASSERT_EQ(CalculateImageSize(w, h, t), ComputeMipmapSize(w, h, f))
                        << "texture format " << tf << " at " << w << "x" << h;
        }
    }

    TEST(LegacyTextureFormats, EveryRow)
    {
        struct Row { int tf; const char* name; uint32_t bytes; GraphicsFormat linear; GraphicsFormat srgb; int multiple; };
        // Compressed rows have 0 bytes per pixel, because a pixel has no whole size there.
        // Crunched values map to the format of their unpacked data. ETC has no sRGB form of its
        // own and takes the ETC2 one, whose decoder also reads ETC data. Values 60 and 61 are
        // unsupported but still map to a linear format. The last rows lie outside the range and
        // must answer like the unused numbers.
        const Row kRows[] = {
            { 1, "Alpha 8", 1, kFormatAlpha8_UNorm, kFormatNone, 1 }, { 2, "ARGB 16 bit", 2, kFormatBGRA4_UNorm, kFormatNone, 1 },
            { 3, "RGB 24 bit", 3, kFormatRGB8_UNorm, kFormatRGB8_SRGB, 1 }, { 4, "RGBA 32 bit", 4, kFormatRGBA8_UNorm, kFormatRGBA8_SRGB, 1 },
            { 5, "ARGB 32 bit", 4, kFormatARGB8_UNorm, kFormatARGB8_SRGB, 1 }, { 6, "ARGB float", 16, kFormatARGB32_SFloat, kFormatNone, 1 },
            { 7, "RGB 16 bit", 2, kFormatB5G6R5_UNorm, kFormatNone, 1 }, { 8, "BGR 24 bit", 3, kFormatBGR8_UNorm, kFormatBGR8_SRGB, 1 },
            { 9, "R 16 bit", 2, kFormatR16_UNorm, kFormatNone, 1 },
            { 10, "RGB Compressed DXT1", 0, kFormatRGB_DXT1_UNorm, kFormatRGB_DXT1_SRGB, 4 },
            { 11, "RGBA Compressed DXT3", 0, kFormatRGBA_DXT3_UNorm, kFormatRGBA_DXT3_SRGB, 4 },
            { 12, "RGBA Compressed DXT5", 0, kFormatRGBA_DXT5_UNorm, kFormatRGBA_DXT5_SRGB, 4 },
            { 13, "RGBA 16 bit", 2, kFormatRGBA4_UNorm, kFormatNone, 1 }, { 14, "BGRA 32 bit", 4, kFormatBGRA8_UNorm, kFormatBGRA8_SRGB, 1 },
            { 15, "R Half", 2, kFormatR16_SFloat, kFormatNone, 1 }, { 16, "RG Half", 4, kFormatRG16_SFloat, kFormatNone, 1 },
            { 17, "RGBA Half", 8, kFormatRGBA16_SFloat, kFormatNone, 1 }, { 18, "R Float", 4, kFormatR32_SFloat, kFormatNone, 1 },
            { 19, "RG Float", 8, kFormatRG32_SFloat, kFormatNone, 1 }, { 20, "RGBA Float", 16, kFormatRGBA32_SFloat, kFormatNone, 1 },
            { 21, "YUY2 Video Picture Encoding", 2, kFormatYUV, kFormatNone, 1 },
            { 22, "RGB9e5 32 bit Shared Exponent Float", 4, kFormatRGB9E5_UFloat, kFormatNone, 1 },
            { 23, "RGB Float", 12, kFormatRGB32_SFloat, kFormatNone, 1 },
            { 24, "RGB HDR Compressed BC6H", 0, kFormatRGB_BC6H_UFloat, kFormatNone, 4 },
            { 25, "RGB(A) Compressed BC7", 0, kFormatRGBA_BC7_UNorm, kFormatRGBA_BC7_SRGB, 4 },
            { 26, "R Compressed BC4", 0, kFormatR_BC4_UNorm, kFormatNone, 4 },
            { 27, "RG Compressed BC5", 0, kFormatRG_BC5_UNorm, kFormatNone, 4 },
            { 28, "RGB Crunched DXT1", 0, kFormatRGB_DXT1_UNorm, kFormatRGB_DXT1_SRGB, 4 },
            { 29, "RGBA Crunched DXT5", 0, kFormatRGBA_DXT5_UNorm, kFormatRGBA_DXT5_SRGB, 4 },
            { 30, "RGB Compressed PVRTC 2 bits", 0, kFormatRGB_PVRTC_2BPP_UNorm, kFormatRGB_PVRTC_2BPP_SRGB, 1 },
            { 31, "RGBA Compressed PVRTC 2 bits", 0, kFormatRGBA_PVRTC_2BPP_UNorm, kFormatRGBA_PVRTC_2BPP_SRGB, 1 },
            { 32, "RGB Compressed PVRTC 4 bits", 0, kFormatRGB_PVRTC_4BPP_UNorm, kFormatRGB_PVRTC_4BPP_SRGB, 1 },
            { 33, "RGBA Compressed PVRTC 4 bits", 0, kFormatRGBA_PVRTC_4BPP_UNorm, kFormatRGBA_PVRTC_4BPP_SRGB, 1 },
            { 34, "RGB Compressed ETC 4 bits", 0, kFormatRGB_ETC_UNorm, kFormatRGB_ETC2_SRGB, 4 },
            { 35, "Unsupported", 0, kFormatNone, kFormatNone, 1 }, { 40, "Unsupported", 0, kFormatNone, kFormatNone, 1 },
            { 41, "R Compressed EAC 4 bit", 0, kFormatR_EAC_UNorm, kFormatNone, 4 },
            { 42, "Signed R Compressed EAC 4 bit", 0, kFormatR_EAC_SNorm, kFormatNone, 4 },
            { 43, "RG Compressed EAC 8 bit", 0, kFormatRG_EAC_UNorm, kFormatNone, 4 },
            { 44, "Signed RG Compressed EAC 8 bit", 0, kFormatRG_EAC_SNorm, kFormatNone, 4 },
            { 45, "RGB Compressed ETC2 4 bits", 0, kFormatRGB_ETC2_UNorm, kFormatRGB_ETC2_SRGB, 4 },
            { 46, "RGB + 1-bit Alpha Compressed ETC2 4 bits", 0, kFormatRGBA_ETC2_punchthrough_UNorm, kFormatRGBA_ETC2_punchthrough_SRGB, 4 },
            { 47, "RGBA Compressed ETC2 8 bits", 0, kFormatRGBA_ETC2_UNorm, kFormatRGBA_ETC2_SRGB, 4 },
            { 48, "RGB(A) Compressed ASTC 4x4 block", 0, kFormatRGBA_ASTC4X4_UNorm, kFormatRGBA_ASTC4X4_SRGB, 1 },
            { 53, "RGB(A) Compressed ASTC 12x12 block", 0, kFormatRGBA_ASTC12X12_UNorm, kFormatRGBA_ASTC12X12_SRGB, 1 },
            { 54, "Unsupported", 0, kFormatNone, kFormatNone, 1 }, { 59, "Unsupported", 0, kFormatNone, kFormatNone, 1 },
            { 60, "Unsupported", 0, kFormatRGB_ETC_UNorm, kFormatNone, 1 },
            { 61, "Unsupported", 0, kFormatRGBA_ETC2_UNorm, kFormatNone, 1 },
            { 62, "RG 16", 2, kFormatRG8_UNorm, kFormatNone, 1 }, { 63, "R 8", 1, kFormatR8_UNorm, kFormatNone, 1 },
            { 64, "RGB Crunched ETC", 0, kFormatRGB_ETC_UNorm, kFormatRGB_ETC2_SRGB, 4 },
            { 65, "RGBA Crunched ETC2", 0, kFormatRGBA_ETC2_UNorm, kFormatRGBA_ETC2_SRGB, 4 },
            { 66, "RGB(A) Compressed ASTC HDR 4x4 block", 0, kFormatRGBA_ASTC4X4_UFloat, kFormatNone, 1 },
            { 71, "RGB(A) Compressed ASTC HDR 12x12 block", 0, kFormatRGBA_ASTC12X12_UFloat, kFormatNone, 1 },
            { 0, "Unsupported", 0, kFormatNone, kFormatNone, 1 }, { 72, "Unsupported", 0, kFormatNone, kFormatNone, 1 },
            { -3, "Unsupported", 0, kFormatNone, kFormatNone, 1 },
        };
        for (const Row& r : kRows)
        {
            // The same checks run for each row, so the trace adds the legacy value that failed.
            SCOPED_TRACE(r.tf);
            const TextureFormat t = TextureFormat(r.tf);
            EXPECT_STREQ(GetTextureFormatString(t), r.name);
            EXPECT_EQ(GetBytesFromTextureFormat(t), r.bytes);
            EXPECT_EQ(GetGraphicsFormat(t, kTexColorSpaceLinear), r.linear);
            EXPECT_EQ(GetGraphicsFormat(t, kTexColorSpaceSRGB), r.srgb);
            EXPECT_EQ(GetTextureSizeAllowedMultiple(t), r.multiple);
        }
        EXPECT_EQ(GetRowBytesFromWidthAndFormat(10, kTexFormatRGB24), 30);
    }

    TEST(LegacyTextureFormats, Predicates)
    {
        // Runs a little past both ends so that the limits are tested as well as the gaps.
        for (int tf = -1; tf <= 75; ++tf)
        {
            // The gaps are 35 to 40 and 54 to 61. Values 60 and 61 fall in the second gap although
            // they have a graphics format, so a mapping alone does not make a value valid.
            const bool valid = (tf >= 1 && tf <= 34) || (tf >= 41 && tf <= 53) || (tf >= 62 && tf <= 71);
            EXPECT_EQ(IsValidTextureFormat(TextureFormat(tf)), valid) << tf;
            EXPECT_EQ(IsHalfTextureFormat(TextureFormat(tf)), tf >= 15 && tf <= 17) << tf;
            // The float values are not one run: 21 and 22 lie between 20 and 23 and are not plain
            // float formats.
            EXPECT_EQ(IsFloatTextureFormat(TextureFormat(tf)), tf == 6 || tf == 18 || tf == 19 || tf == 20 || tf == 23) << tf;
        }
        EXPECT_EQ(ConvertToDeCrunchedTextureFormat(kTexFormatDXT1Crunched), kTexFormatDXT1);
        EXPECT_EQ(ConvertToDeCrunchedTextureFormat(kTexFormatDXT5Crunched), kTexFormatDXT5);
        EXPECT_EQ(ConvertToDeCrunchedTextureFormat(kTexFormatETC_RGB4Crunched), kTexFormatETC_RGB4);
        EXPECT_EQ(ConvertToDeCrunchedTextureFormat(kTexFormatETC2_RGBA8Crunched), kTexFormatETC2_RGBA8);
        // A value that is not crunched comes back unchanged, which the size test above uses to
        // detect crunched ones.
        EXPECT_EQ(ConvertToDeCrunchedTextureFormat(kTexFormatRGB24), kTexFormatRGB24);
        // Old ASTC numbers move down by 6: 54 becomes 48, the 4x4 block, and 59 becomes 53, the
        // 12x12 one.
        EXPECT_EQ(ConvertTextureFormatOldValueIfNeeded(59), kTexFormatASTC_12x12);
        EXPECT_EQ(ConvertTextureFormatOldValueIfNeeded(54), kTexFormatASTC_4x4);
        EXPECT_EQ(ConvertTextureFormatOldValueIfNeeded(60), kTexFormatETC_RGB4_3DS);
    }

    TEST(LegacyTextureFormats, SRGBChoiceFollowsTheProjectColorSpace)
    {
        // The sRGB form is chosen only if the texture asks for it and the project works in linear
        // space; the last two cases each miss one of these. RGB565 has no sRGB form and keeps its
        // linear format, where the plain mapping for sRGB gives None.
        EXPECT_EQ(GetGraphicsFormat_Native_TextureFormat(kTexFormatRGB565, true, kLinearColorSpace), kFormatB5G6R5_UNorm);
        EXPECT_EQ(GetGraphicsFormat_Native_TextureFormat(kTexFormatRGBA32, true, kLinearColorSpace), kFormatRGBA8_SRGB);
        EXPECT_EQ(GetGraphicsFormat_Native_TextureFormat(kTexFormatRGBA32, true, kGammaColorSpace), kFormatRGBA8_UNorm);
        EXPECT_EQ(GetGraphicsFormat_Native_TextureFormat(kTexFormatRGBA32, false, kLinearColorSpace), kFormatRGBA8_UNorm);
    }

    TEST(LegacyRenderTextureFormats, Mapping)
    {
        // Indexed by the render-texture value, so the order of entries is what ties each format to
        // its value. The None entries have nothing to map back and are passed over by the reverse
        // check.
        const GraphicsFormat kLinear[kRTFormatCount] = {
            kFormatRGBA8_UNorm, kFormatDepthAuto, kFormatRGBA16_SFloat, kFormatShadowAuto, kFormatB5G6R5_UNorm,
            kFormatBGRA4_UNorm, kFormatBGR5A1_UNorm, kFormatNone, kFormatRGB10A2_UNorm, kFormatNone,
            kFormatRGBA16_UNorm, kFormatRGBA32_SFloat, kFormatRG32_SFloat, kFormatRG16_SFloat, kFormatR32_SFloat,
            kFormatR16_SFloat, kFormatR8_UNorm, kFormatRGBA32_SInt, kFormatRG32_SInt, kFormatR32_SInt,
            kFormatBGRA8_UNorm, kFormatVideoAuto, kFormatRG11B10_UFloat, kFormatRG16_UNorm, kFormatRGBA16_UInt,
            kFormatRG8_UNorm, kFormatBGRA10XR_UNorm, kFormatBGR10XR_UNorm, kFormatR16_UNorm,
        };
        for (int rt = 0; rt < kRTFormatCount; ++rt)
        {
            // What these two map to depends on the device the test runs on, so no fixed entry
            // could be right.
            if (rt == kRTFormatDefault || rt == kRTFormatDefaultHDR)
                continue;  // the device's defaults
            EXPECT_EQ(GetGraphicsFormat(RenderTextureFormat(rt), kTexColorSpaceLinear), kLinear[rt]) << rt;
            // Every mapped format names this render-texture value back,
            // except where two values share a layout.
            if (kLinear[rt] != kFormatNone && rt != kRTFormatARGB32)
            {
                EXPECT_EQ(GetRenderTextureFormat(kLinear[rt]), rt) << rt;
            }
        }
        // Asking for sRGB changes a format that has such a form and leaves the others as they are:
        // RGB565 stays linear here, while the legacy texture mapping answers None for it.
        EXPECT_EQ(GetGraphicsFormat(kRTFormatARGB32, kTexColorSpaceSRGB), kFormatRGBA8_SRGB);
        EXPECT_EQ(GetGraphicsFormat(kRTFormatBGRA10101010_XR, kTexColorSpaceSRGB), kFormatBGRA10XR_SRGB);
        EXPECT_EQ(GetGraphicsFormat(kRTFormatRGB565, kTexColorSpaceSRGB), kFormatB5G6R5_UNorm);
        // 29 is the first value past the table, which has 29 entries numbered from 0.
        EXPECT_EQ(GetGraphicsFormat(RenderTextureFormat(29), kTexColorSpaceLinear), kFormatNone);
    }

    TEST(MultisampleLevels, Table)
    {
        // The level is the power of two of the sample count, so 2 samples give level 1 and 8 give
        // level 3. A count such as 3 has no level and falls to 0.
        EXPECT_EQ(GetMSAALevel(3), 0);
        EXPECT_EQ(GetMSAALevel(8), 3);
        EXPECT_EQ(GetMSAALevel(2), 1);
        // Descriptions are looked up by level, not by sample count: level 2 is the one with 4
        // samples.
        EXPECT_EQ(GetMSAALevelDesc(2).sampleCount, 4);
        EXPECT_EQ(GetMSAALevelDesc(0).formatUsage, 4u);
        EXPECT_EQ(GetMSAALevelDesc(3).formatUsage, 13u);
    }

    // The fallback chains end: None, a self-reference or a loop back.
    TEST(GraphicsFormatTable, FallbackChainsTerminate)
    {
        for (int i = 0; i < kGraphicsFormatCount; ++i)
        {
            GraphicsFormat f = GraphicsFormat(i);
            int steps = 0;
            // The step limit is needed for a chain that runs into a loop without passing its start
            // again. Such a walk would reach the limit and then fail the check below, so it cannot
            // hang the test.
            while (f != kFormatNone && steps < kGraphicsFormatCount)
            {
                const GraphicsFormat next = GetDesc(f).fallbackFormat;
                // A self-reference or a return to the start is an accepted end, because a reader
                // of the chain can recognise both.
                if (next == f || next == GraphicsFormat(i))
                    break;
                f = next;
                ++steps;
            }
            EXPECT_LT(steps, 8) << i;
        }
        GraphicsFormat f = kFormatRGBA_ASTC4X4_UFloat;
        const GraphicsFormat kChain[] = { kFormatRGB9E5_UFloat, kFormatRGB16_SFloat, kFormatRGBA16_SFloat, kFormatRGBA32_SFloat, kFormatNone };
        // The assignment inside the check moves f one link on each time, and the macro evaluates
        // it once. The order matters: the HDR format falls back through RGB9E5 and the half
        // formats before full float, and then the chain ends.
        for (GraphicsFormat expected : kChain)
            EXPECT_EQ(f = GetDesc(f).fallbackFormat, expected);
    }
}
