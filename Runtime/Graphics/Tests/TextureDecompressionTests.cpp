// The CPU block decoders: one hand-built block per ETC2 mode, EAC and PVRTC
// against pixels computed by hand from the block layouts, ASTC images the
// codec encoded against the codec's own decode of the same blocks, the
// block walk at sizes off the block grid, the output layouts, and the
// refusals (unknown formats, sources too small).
#include "Runtime/Graphics/TextureDecompression.h"

#include <astcenc.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace TextureDecompressionTestsFile
{

namespace
{
    // Sets `count` bits of v at `low` to `value`.
    void Put(uint64_t& v, int low, int count, uint64_t value)
    {
        const uint64_t mask = ((uint64_t(1) << count) - 1) << low;
        v = (v & ~mask) | ((value << low) & mask);
    }
    // Index (msb * 2 + lsb) of pixel (x, y).
    void PutIndex(uint64_t& v, int x, int y, int index)
    {
        Put(v, x * 4 + y, 1, uint64_t(index & 1));
        Put(v, x * 4 + y + 16, 1, uint64_t(index >> 1));
    }
    void PutAllIndices(uint64_t& v, int index)
    {
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                PutIndex(v, x, y, index);
    }
    void AppendBigEndian(std::vector<uint8_t>& out, uint64_t v)
    {
        for (int i = 7; i >= 0; --i)
            out.push_back(uint8_t(v >> (i * 8)));
    }
    using Rgba = std::array<uint8_t, 4>;
    // Decodes a 4 x 4 image of one block to RGBA8888.
    std::vector<Rgba> DecodeOne(GraphicsFormat format, const std::vector<uint8_t>& block, GraphicsFormat dst = kFormatRGBA8_UNorm)
    {
        std::vector<Rgba> out(16, Rgba{0xEE, 0xEE, 0xEE, 0xEE});
        EXPECT_TRUE(DecompressNativeTextureFormat(format, dst, 4, 4, block.data(), block.size(), 4, 4, out.data()));
        return out;
    }
    void ExpectPixel(const std::vector<Rgba>& px, int x, int y, Rgba want)
    {
        EXPECT_EQ(px[size_t(y * 4 + x)], want) << "pixel " << x << "," << y;
    }
}

TEST(EtcDecode, IndividualModeUsesFourBitColoursAndBothTables)
{
    uint64_t v = 0;
    Put(v, 60, 4, 0xA); Put(v, 56, 4, 0x3);  // R1, R2
    Put(v, 52, 4, 0x5); Put(v, 48, 4, 0xC);  // G1, G2
    Put(v, 44, 4, 0x0); Put(v, 40, 4, 0xF);  // B1, B2
    Put(v, 37, 3, 0); Put(v, 34, 3, 7);      // tables
    PutIndex(v, 0, 0, 3);                    // -8 in table 0
    std::vector<uint8_t> block;
    AppendBigEndian(block, v);
    const std::vector<Rgba> px = DecodeOne(kFormatRGB_ETC2_UNorm, block);
    ExpectPixel(px, 0, 0, {162, 77, 0, 255});
    ExpectPixel(px, 1, 3, {172, 87, 2, 255});     // left half: +2
    ExpectPixel(px, 2, 0, {98, 251, 255, 255});   // right half: +47, clamped
    // ETC1 data decodes the same way.
    EXPECT_EQ(DecodeOne(kFormatRGB_ETC_UNorm, block), px);
}

TEST(EtcDecode, DifferentialModeWithFlipSplitsTopAndBottom)
{
    uint64_t v = 0;
    Put(v, 59, 5, 10); Put(v, 56, 3, 1);   // R, dR +1
    Put(v, 51, 5, 20); Put(v, 48, 3, 6);   // G, dG -2
    Put(v, 43, 5, 5); Put(v, 40, 3, 0);    // B, dB 0
    Put(v, 37, 3, 1); Put(v, 34, 3, 2);
    Put(v, 33, 1, 1); Put(v, 32, 1, 1);    // differential, flipped
    PutAllIndices(v, 1);
    std::vector<uint8_t> block;
    AppendBigEndian(block, v);
    const std::vector<Rgba> px = DecodeOne(kFormatRGB_ETC2_UNorm, block);
    ExpectPixel(px, 3, 1, {99, 182, 58, 255});
    ExpectPixel(px, 0, 2, {119, 177, 70, 255});
}

TEST(EtcDecode, TModeFromRedOverflow)
{
    uint64_t v = 0;
    Put(v, 59, 5, 31); Put(v, 56, 3, 1);  // R5 31 + 1: T mode; R1 = 11 01
    Put(v, 52, 4, 2); Put(v, 48, 4, 3);   // G1, B1
    Put(v, 44, 4, 4); Put(v, 40, 4, 5); Put(v, 36, 4, 6);
    Put(v, 34, 2, 1); Put(v, 32, 1, 1);   // distance index 3: 16
    Put(v, 33, 1, 1);
    for (int x = 0; x < 4; ++x)
        PutIndex(v, x, 0, x);
    std::vector<uint8_t> block;
    AppendBigEndian(block, v);
    const std::vector<Rgba> px = DecodeOne(kFormatRGB_ETC2_UNorm, block);
    ExpectPixel(px, 0, 0, {221, 34, 51, 255});
    ExpectPixel(px, 1, 0, {84, 101, 118, 255});
    ExpectPixel(px, 2, 0, {68, 85, 102, 255});
    ExpectPixel(px, 3, 0, {52, 69, 86, 255});
    ExpectPixel(px, 3, 3, {221, 34, 51, 255});
}

TEST(EtcDecode, HModeFromGreenOverflow)
{
    uint64_t v = 0;
    Put(v, 59, 4, 5);                       // R1; R5 = 5
    Put(v, 56, 3, 3);                       // G1 high bits; dR +3
    Put(v, 51, 5, 0); Put(v, 48, 3, 7);     // G5 0, dG -1: H mode
    Put(v, 47, 1, 0);                       // B1 = 0 110
    Put(v, 43, 4, 8); Put(v, 39, 4, 2); Put(v, 35, 4, 15);
    Put(v, 34, 1, 1); Put(v, 32, 1, 0);     // distance index 1 0 (base1 < base2): 23
    Put(v, 33, 1, 1);
    for (int x = 0; x < 4; ++x)
        PutIndex(v, x, 1, x);
    std::vector<uint8_t> block;
    AppendBigEndian(block, v);
    const std::vector<Rgba> px = DecodeOne(kFormatRGB_ETC2_UNorm, block);
    ExpectPixel(px, 0, 1, {108, 125, 125, 255});
    ExpectPixel(px, 1, 1, {62, 79, 79, 255});
    ExpectPixel(px, 2, 1, {159, 57, 255, 255});
    ExpectPixel(px, 3, 1, {113, 11, 232, 255});
}

TEST(EtcDecode, PlanarModeFromBlueOverflow)
{
    uint64_t v = 0;
    Put(v, 57, 6, 32);                      // RO
    Put(v, 56, 1, 1); Put(v, 49, 6, 0);     // GO = 64
    Put(v, 48, 1, 0); Put(v, 43, 2, 0); Put(v, 39, 3, 0);  // BO = 0
    Put(v, 42, 1, 1);                       // dB -4 with B5 0: planar
    Put(v, 34, 5, 1); Put(v, 32, 1, 0);     // RH = 2
    Put(v, 25, 7, 127); Put(v, 19, 6, 63);  // GH, BH
    Put(v, 13, 6, 63); Put(v, 6, 7, 0); Put(v, 0, 6, 32);  // RV, GV, BV
    Put(v, 33, 1, 1);
    std::vector<uint8_t> block;
    AppendBigEndian(block, v);
    const std::vector<Rgba> px = DecodeOne(kFormatRGB_ETC2_UNorm, block);
    ExpectPixel(px, 0, 0, {130, 129, 0, 255});
    ExpectPixel(px, 3, 0, {39, 224, 191, 255});
    ExpectPixel(px, 0, 3, {224, 32, 98, 255});
    ExpectPixel(px, 3, 3, {132, 127, 255, 255});
    // Planar blocks are opaque in punch-through data too.
    EXPECT_EQ(DecodeOne(kFormatRGBA_ETC2_punchthrough_UNorm, block), px);
}

TEST(EtcDecode, PunchThroughTransparentAndZeroModifierPixels)
{
    uint64_t v = 0;
    Put(v, 59, 5, 10); Put(v, 51, 5, 20); Put(v, 43, 5, 5);
    Put(v, 37, 3, 4); Put(v, 34, 3, 4);
    Put(v, 33, 1, 0);  // opaque bit clear
    PutAllIndices(v, 2);
    std::vector<uint8_t> block;
    AppendBigEndian(block, v);
    const std::vector<Rgba> clear = DecodeOne(kFormatRGBA_ETC2_punchthrough_UNorm, block);
    for (const Rgba& p : clear)
        EXPECT_EQ(p, (Rgba{0, 0, 0, 0}));
    PutAllIndices(v, 0);
    PutIndex(v, 1, 1, 3);
    const std::vector<uint8_t> block2 = [&] { std::vector<uint8_t> b; AppendBigEndian(b, v); return b; }();
    const std::vector<Rgba> px = DecodeOne(kFormatRGBA_ETC2_punchthrough_UNorm, block2);
    ExpectPixel(px, 0, 0, {82, 165, 41, 255});         // index 0: modifier 0
    ExpectPixel(px, 1, 1, {82 - 60, 165 - 60, 0, 255}); // index 3: -60
    // The same block with the opaque bit set is a plain differential block.
    Put(v, 33, 1, 1);
    const std::vector<uint8_t> block3 = [&] { std::vector<uint8_t> b; AppendBigEndian(b, v); return b; }();
    ExpectPixel(DecodeOne(kFormatRGBA_ETC2_punchthrough_UNorm, block3), 0, 0, {82 + 18, 165 + 18, 41 + 18, 255});
}

namespace
{
    // EAC: base, multiplier, table, and pixel (x, y) index (4x + y) % 8.
    uint64_t EacBlock(int base, int multiplier, int table)
    {
        uint64_t v = 0;
        Put(v, 56, 8, uint64_t(base));
        Put(v, 52, 4, uint64_t(multiplier));
        Put(v, 48, 4, uint64_t(table));
        for (int i = 0; i < 16; ++i)
            Put(v, 45 - 3 * i, 3, uint64_t(i % 8));
        return v;
    }
    const int kEacRow0[8] = {91, 82, 73, 55, 106, 115, 124, 142};  // 100 + 3 x table 0
}

TEST(EacDecode, EightBitValuesInEveryLayout)
{
    std::vector<uint8_t> r;
    AppendBigEndian(r, EacBlock(100, 3, 0));
    // R8 destination: one byte per pixel.
    uint8_t r8[16];
    ASSERT_TRUE(DecompressNativeTextureFormat(kFormatR_EAC_UNorm, kFormatR8_UNorm, 4, 4, r.data(), r.size(), 4, 4, r8));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(r8[y * 4 + x], kEacRow0[(4 * x + y) % 8]) << x << "," << y;
    // Any other destination: (r, 0, 0, 255).
    const std::vector<Rgba> r001 = DecodeOne(kFormatR_EAC_UNorm, r, kFormatRGBA4_UNorm);
    ExpectPixel(r001, 1, 2, {uint8_t(kEacRow0[6]), 0, 0, 255});

    // Clamped at 255.
    std::vector<uint8_t> high;
    AppendBigEndian(high, EacBlock(250, 15, 0));
    ExpectPixel(DecodeOne(kFormatR_EAC_UNorm, high), 3, 3, {255, 0, 0, 255});  // index 7: 250 + 15 x 14

    // RG: red block first, then green.
    std::vector<uint8_t> rg;
    AppendBigEndian(rg, EacBlock(100, 3, 0));
    AppendBigEndian(rg, EacBlock(10, 1, 13));  // table 13: {-1, -2, -3, -10, 0, 1, 2, 9}
    uint8_t rg8[32];
    ASSERT_TRUE(DecompressNativeTextureFormat(kFormatRG_EAC_UNorm, kFormatRG8_UNorm, 4, 4, rg.data(), rg.size(), 4, 4, rg8));
    EXPECT_EQ(rg8[0], 91);
    EXPECT_EQ(rg8[1], 9);
    EXPECT_EQ(rg8[3 * 2 + 1], 10);  // pixel (3, 0): index 12 % 8 = 4, modifier 0
    ExpectPixel(DecodeOne(kFormatRG_EAC_UNorm, rg), 0, 1, {82, 8, 0, 255});
}

TEST(EacDecode, RgbaEtc2TakesAlphaFromTheFirstWord)
{
    uint64_t color = 0;
    Put(color, 60, 4, 0xA); Put(color, 52, 4, 0x5); Put(color, 44, 4, 0x0);
    Put(color, 56, 4, 0xA); Put(color, 48, 4, 0x5); Put(color, 40, 4, 0x0);
    std::vector<uint8_t> block;
    AppendBigEndian(block, EacBlock(100, 3, 0));
    AppendBigEndian(block, color);
    const std::vector<Rgba> px = DecodeOne(kFormatRGBA_ETC2_UNorm, block);
    ExpectPixel(px, 0, 0, {172, 87, 2, 91});
    ExpectPixel(px, 0, 1, {172, 87, 2, 82});
    // RGBA4444: each channel's top four bits.
    uint16_t words[16];
    ASSERT_TRUE(DecompressNativeTextureFormat(kFormatRGBA_ETC2_UNorm, kFormatRGBA4_UNorm, 4, 4, block.data(), block.size(), 4, 4, words));
    EXPECT_EQ(words[0], uint16_t((172 >> 4) << 12 | (87 >> 4) << 8 | (2 >> 4) << 4 | (91 >> 4)));
}

TEST(EtcDecode, Rgb565AndUnsupportedDestinations)
{
    uint64_t v = 0;
    Put(v, 60, 4, 0xA); Put(v, 52, 4, 0x5); Put(v, 44, 4, 0x0);
    Put(v, 56, 4, 0xA); Put(v, 48, 4, 0x5); Put(v, 40, 4, 0x0);
    std::vector<uint8_t> block;
    AppendBigEndian(block, v);
    uint16_t words[16];
    ASSERT_TRUE(DecompressNativeTextureFormat(kFormatRGB_ETC2_UNorm, kFormatB5G6R5_UNorm, 4, 4, block.data(), block.size(), 4, 4, words));
    EXPECT_EQ(words[5], uint16_t((172 >> 3) << 11 | (87 >> 2) << 5 | (2 >> 3)));
    // RGB ETC2 into RGBA4444: true, nothing written.
    std::vector<uint16_t> untouched(16, 0xABCD);
    EXPECT_TRUE(DecompressNativeTextureFormat(kFormatRGB_ETC2_UNorm, kFormatRGBA4_UNorm, 4, 4, block.data(), block.size(), 4, 4,
                                              untouched.data()));
    EXPECT_EQ(untouched, std::vector<uint16_t>(16, 0xABCD));
    // Formats without a decoder here.
    std::vector<uint8_t> sixteen(16, 0);
    Rgba out[16];
    EXPECT_FALSE(DecompressNativeTextureFormat(kFormatRGBA_DXT5_UNorm, kFormatRGBA8_UNorm, 4, 4, sixteen.data(), 16, 4, 4, out));
    EXPECT_FALSE(DecompressNativeTextureFormat(kFormatR_EAC_SNorm, kFormatRGBA8_UNorm, 4, 4, sixteen.data(), 16, 4, 4, out));
}

TEST(EtcDecode, BlockWalkClipsImagesOffTheBlockGrid)
{
    // 6 x 6: four blocks, each a flat colour of its own (individual mode,
    // both halves the same, index 0 of table 0: +2).
    std::vector<uint8_t> blocks;
    for (int i = 0; i < 4; ++i)
    {
        uint64_t v = 0;
        Put(v, 60, 4, uint64_t(i)); Put(v, 56, 4, uint64_t(i));
        AppendBigEndian(blocks, v);
    }
    std::vector<Rgba> out(8 * 8, Rgba{0xEE, 0xEE, 0xEE, 0xEE});
    ASSERT_TRUE(DecompressNativeTextureFormat(kFormatRGB_ETC2_UNorm, kFormatRGBA8_UNorm, 6, 6, blocks.data(), blocks.size(), 8, 8, out.data()));
    int written = 0;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
        {
            const Rgba p = out[size_t(y * 8 + x)];
            if (x >= 6 || y >= 6)
            {
                EXPECT_EQ(p, (Rgba{0xEE, 0xEE, 0xEE, 0xEE})) << x << "," << y;
                continue;
            }
            ++written;
            const int block = (y / 4) * 2 + x / 4;
            EXPECT_EQ(p, (Rgba{uint8_t(block * 17 + 2), 2, 2, 255})) << x << "," << y;
        }
    EXPECT_EQ(written, 36);
}

TEST(BlockDecode, SourcesTooSmallAreRefusedUnread)
{
    const std::vector<uint8_t> src(64, 0);
    std::vector<Rgba> out(64, Rgba{1, 2, 3, 4});
    struct Case
    {
        GraphicsFormat format;
        int width, height;
        size_t enough;
    } cases[] = {
        {kFormatRGB_ETC2_UNorm, 8, 8, 32}, {kFormatRGBA_ETC2_UNorm, 8, 4, 32}, {kFormatRG_EAC_UNorm, 5, 5, 64},
        {kFormatRGBA_PVRTC_4BPP_UNorm, 8, 8, 32}, {kFormatRGBA_PVRTC_2BPP_UNorm, 8, 8, 32}, {kFormatRGBA_ASTC4X4_UNorm, 8, 4, 32},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(GetDecompressionSourceSize(c.format, c.width, c.height), c.enough) << int(c.format);
        EXPECT_FALSE(DecompressNativeTextureFormat(c.format, kFormatRGBA8_UNorm, c.width, c.height, src.data(), c.enough - 1, 8, 8, out.data()));
        EXPECT_EQ(out[0], (Rgba{1, 2, 3, 4}));
        EXPECT_TRUE(DecompressNativeTextureFormat(c.format, kFormatRGBA8_UNorm, c.width, c.height, src.data(), c.enough, 8, 8, out.data()));
        out.assign(64, Rgba{1, 2, 3, 4});
    }
    // PVRTC sizes must be powers of two.
    EXPECT_FALSE(DecompressNativeTextureFormat(kFormatRGBA_PVRTC_4BPP_UNorm, kFormatRGBA8_UNorm, 12, 8, src.data(), src.size(), 12, 8, out.data()));
}

namespace
{
    // One PVRTC block: modulation word, then colour word, little-endian.
    void AppendPvrBlock(std::vector<uint8_t>& out, uint32_t modulation, uint32_t color)
    {
        for (uint32_t w : {modulation, color})
            for (int i = 0; i < 4; ++i)
                out.push_back(uint8_t(w >> (i * 8)));
    }
    // Opaque red A and opaque green B, and the mode flag.
    constexpr uint32_t kRedGreen = 0x83E0FC00u;
}

TEST(PvrtcDecode, FourBitsPerPixelModulationWeights)
{
    // 8 x 8: 2 x 2 blocks, all the same colours, so interpolation is exact.
    // Block 0 (top left): pixel (0,0) m 3, (1,0) m 1, (2,0) m 2.
    std::vector<uint8_t> data;
    AppendPvrBlock(data, 3u | 1u << 2 | 2u << 4, kRedGreen);
    for (int i = 1; i < 4; ++i)
        AppendPvrBlock(data, 0, kRedGreen);
    std::vector<Rgba> out(64);
    ASSERT_TRUE(DecompressNativeTextureFormat(kFormatRGBA_PVRTC_4BPP_UNorm, kFormatRGBA8_UNorm, 8, 8, data.data(), data.size(), 8, 8, out.data()));
    EXPECT_EQ(out[0], (Rgba{0, 255, 0, 255}));              // weight 8: B
    EXPECT_EQ(out[1], (Rgba{159, 95, 0, 255}));             // weight 3: (255 x 5) / 8, (255 x 3) / 8
    EXPECT_EQ(out[2], (Rgba{95, 159, 0, 255}));             // weight 5
    EXPECT_EQ(out[7 * 8 + 7], (Rgba{255, 0, 0, 255}));      // weight 0: A

    // Blocks are stored in Morton order, y bits below x bits: the block at
    // column 1, row 0 is the third stored block.
    data.clear();
    for (int i = 0; i < 4; ++i)
        AppendPvrBlock(data, i == 2 ? 0xFFFFFFFFu : 0u, kRedGreen);
    ASSERT_TRUE(DecompressNativeTextureFormat(kFormatRGBA_PVRTC_4BPP_UNorm, kFormatRGBA8_UNorm, 8, 8, data.data(), data.size(), 8, 8, out.data()));
    EXPECT_EQ(out[5], (Rgba{0, 255, 0, 255}));          // (5, 0): block (1, 0)
    EXPECT_EQ(out[5 * 8 + 1], (Rgba{255, 0, 0, 255}));  // (1, 5): block (0, 1)

    // Punch-through mode: m 2 is half way and transparent.
    data.clear();
    AppendPvrBlock(data, 2u << 4 | 1u << 2, kRedGreen | 1u);
    for (int i = 1; i < 4; ++i)
        AppendPvrBlock(data, 0, kRedGreen | 1u);
    ASSERT_TRUE(DecompressNativeTextureFormat(kFormatRGBA_PVRTC_4BPP_UNorm, kFormatRGBA8_UNorm, 8, 8, data.data(), data.size(), 8, 8, out.data()));
    EXPECT_EQ(out[1], (Rgba{127, 127, 0, 255}));
    EXPECT_EQ(out[2], (Rgba{127, 127, 0, 0}));
}

TEST(PvrtcDecode, TwoBitsPerPixelDirectModulationAndTranslucentColours)
{
    // 16 x 8: 2 x 2 blocks of 8 x 4. Colour A translucent: alpha 3 bits 4 ->
    // 8 of 15; r 4 bits 15 -> 31; g 0; b 3 bits 0. Colour B opaque blue.
    const uint32_t a = (4u << 12 | 15u << 8) << 0;
    const uint32_t b = 0x8000u | 31u;
    const uint32_t color = b << 16 | a;
    std::vector<uint8_t> data;
    for (int i = 0; i < 4; ++i)
        AppendPvrBlock(data, 0x0000FFFFu, color);  // rows 0 and 1 of each block: B
    std::vector<Rgba> out(16 * 8);
    ASSERT_TRUE(DecompressNativeTextureFormat(kFormatRGBA_PVRTC_2BPP_UNorm, kFormatRGBA8_UNorm, 16, 8, data.data(), data.size(), 16, 8, out.data()));
    EXPECT_EQ(out[0], (Rgba{0, 0, 255, 255}));
    EXPECT_EQ(out[3 * 16 + 5], (Rgba{255, 0, 0, 136}));  // alpha 8 of 15 -> 136
}

TEST(PvrtcDecode, TwoBitsPerPixelInterpolatedModesFollowTheBlocksFlags)
{
    // 16 x 8: 2 x 2 blocks of 8 x 4, all opaque red A and green B, so a
    // pixel of weight w is (255 (8 - w) / 8, 255 w / 8). Block (0, 0) holds
    // the values under test: left and right of pixel (2, 1) weigh 8 (slots
    // 4 and 5), above and below it 0 (slots 1 and 9).
    constexpr uint32_t kBase = 3u << 8 | 3u << 10;
    constexpr uint32_t kDirectional = 1u, kVertical = 1u << 20, kCentreHigh = 1u << 21;
    struct Case
    {
        const char* what;
        uint32_t modulation;
        int x, y;
        int weight;
    } cases[] = {
        {"all four neighbours", kBase, 2, 1, 4},
        {"horizontal neighbours only", kBase | kDirectional, 2, 1, 8},
        {"vertical neighbours only", kBase | kDirectional | kVertical, 2, 1, 0},
        {"the first value's low bit repeats its high bit", kBase | 2u, 0, 0, 8},
        {"the centre value's high bit stands for both (set)", kBase | kDirectional | kCentreHigh, 4, 2, 8},
        {"the centre value's high bit stands for both (clear)", kBase | kDirectional | kVertical, 4, 2, 0},
        {"a directional block still reads its own values", kBase | kDirectional | kVertical | kCentreHigh, 1, 1, 8},
    };
    for (const Case& c : cases)
    {
        std::vector<uint8_t> data;
        AppendPvrBlock(data, c.modulation, kRedGreen | 1u);
        for (int i = 1; i < 4; ++i)
            AppendPvrBlock(data, 0, kRedGreen | 1u);
        std::vector<Rgba> out(16 * 8);
        ASSERT_TRUE(DecompressNativeTextureFormat(kFormatRGBA_PVRTC_2BPP_UNorm, kFormatRGBA8_UNorm, 16, 8, data.data(), data.size(), 16, 8, out.data()));
        EXPECT_EQ(out[size_t(c.y * 16 + c.x)], (Rgba{uint8_t(255 * (8 - c.weight) / 8), uint8_t(255 * c.weight / 8), 0, 255})) << c.what;
    }

    // A neighbour block without interpolation gives its pixel's bit: pixel
    // (7, 0) of block (0, 0) averages (6, 0) = 0, (7, 1) = 0, (7, 3) of
    // block (0, 1) = 0 and (0, 0) of block (1, 0), whose direct bit is set.
    std::vector<uint8_t> data;
    AppendPvrBlock(data, 0, kRedGreen | 1u);     // (0, 0)
    AppendPvrBlock(data, 0, kRedGreen | 1u);     // (0, 1)
    AppendPvrBlock(data, 1u, kRedGreen);         // (1, 0): one bit per pixel
    AppendPvrBlock(data, 0, kRedGreen | 1u);     // (1, 1)
    std::vector<Rgba> out(16 * 8);
    ASSERT_TRUE(DecompressNativeTextureFormat(kFormatRGBA_PVRTC_2BPP_UNorm, kFormatRGBA8_UNorm, 16, 8, data.data(), data.size(), 16, 8, out.data()));
    EXPECT_EQ(out[7], (Rgba{191, 63, 0, 255}));  // weight (8 + 2) / 4 = 2
}

TEST(AstcDecode, ConstantColourBlocksDecodeAndInvalidBlocksShowTheErrorColour)
{
    // An extent that is not all ones must be ordered: this one is not.
    std::vector<uint8_t> badExtent = {0xFC, 0x0D, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x80, 0x80, 0xFF, 0xFF};
    std::vector<Rgba> one(16);
    ASSERT_TRUE(DecompressNativeTextureFormat(kFormatRGBA_ASTC4X4_UNorm, kFormatRGBA8_UNorm, 4, 4, badExtent.data(), badExtent.size(), 4, 4, one.data()));
    EXPECT_EQ(one[5], (Rgba{255, 0, 255, 255}));

    // A void-extent block (every extent coordinate all ones: no extent) of
    // UNORM16 colour (65535, 0, 32896, 65535); then a reserved block mode.
    std::vector<uint8_t> data = {0xFC, 0xFD, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x80, 0x80, 0xFF, 0xFF};
    data.resize(32, 0x00);
    std::vector<Rgba> out(5 * 4, Rgba{0xEE, 0xEE, 0xEE, 0xEE});
    ASSERT_TRUE(DecompressNativeTextureFormat(kFormatRGBA_ASTC4X4_SRGB, kFormatRGBA8_UNorm, 5, 4, data.data(), data.size(), 5, 4, out.data()));
    EXPECT_EQ(out[0], (Rgba{255, 0, 128, 255}));
    EXPECT_EQ(out[3 * 5 + 3], (Rgba{255, 0, 128, 255}));
    EXPECT_EQ(out[4], (Rgba{255, 0, 255, 255}));  // column 4: the second block
}

namespace
{
    struct AstcContextDeleter
    {
        void operator()(astcenc_context* context) const { astcenc_context_free(context); }
    };
    using AstcContext = std::unique_ptr<astcenc_context, AstcContextDeleter>;

    AstcContext MakeAstcContext(astcenc_profile profile, int block, unsigned flags)
    {
        astcenc_config config{};
        EXPECT_EQ(astcenc_config_init(profile, unsigned(block), unsigned(block), 1, ASTCENC_PRE_MEDIUM, flags, &config), ASTCENC_SUCCESS);
        astcenc_context* context = nullptr;
        EXPECT_EQ(astcenc_context_alloc(&config, 1, &context), ASTCENC_SUCCESS);
        return AstcContext(context);
    }

    // A picture with something for every block mode to do: four quadrant
    // colours, a diagonal edge, a ramp in alpha and a little noise, scaled
    // by `peak` (above 1 for HDR).
    std::vector<float> AstcTestPicture(int width, int height, float peak)
    {
        std::vector<float> rgba(size_t(width * height * 4));
        uint32_t noise = 12345;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
            {
                noise = noise * 1664525u + 1013904223u;
                const float jitter = float(noise >> 24) / 255.0f * 0.1f;
                const bool right = x * 2 >= width, bottom = y * 2 >= height, edge = x + y > (width + height) / 2;
                float* p = &rgba[size_t((y * width + x) * 4)];
                p[0] = peak * ((right ? 0.9f : 0.1f) + jitter * (edge ? 1.0f : 0.0f));
                p[1] = peak * ((bottom ? 0.8f : 0.2f) - jitter * 0.5f);
                p[2] = peak * ((right != bottom ? 0.7f : 0.05f) + jitter);
                p[3] = float(x) / float(width - 1);
            }
        return rgba;
    }

    std::vector<uint8_t> EncodeAstc(astcenc_profile profile, int block, int width, int height, std::vector<float> rgba)
    {
        AstcContext context = MakeAstcContext(profile, block, 0);
        void* slices[1] = {rgba.data()};
        astcenc_image image{unsigned(width), unsigned(height), 1, ASTCENC_TYPE_F32, slices};
        const astcenc_swizzle identity{ASTCENC_SWZ_R, ASTCENC_SWZ_G, ASTCENC_SWZ_B, ASTCENC_SWZ_A};
        const int blocks = ((width + block - 1) / block) * ((height + block - 1) / block);
        std::vector<uint8_t> data(size_t(blocks * 16));
        EXPECT_EQ(astcenc_compress_image(context.get(), &image, &identity, data.data(), data.size(), 0), ASTCENC_SUCCESS);
        return data;
    }

    std::vector<float> DecodeAstcWithCodec(astcenc_profile profile, int block, int width, int height, const std::vector<uint8_t>& data)
    {
        AstcContext context = MakeAstcContext(profile, block, ASTCENC_FLG_DECOMPRESS_ONLY);
        std::vector<float> rgba(size_t(width * height * 4));
        void* slices[1] = {rgba.data()};
        astcenc_image image{unsigned(width), unsigned(height), 1, ASTCENC_TYPE_F32, slices};
        const astcenc_swizzle identity{ASTCENC_SWZ_R, ASTCENC_SWZ_G, ASTCENC_SWZ_B, ASTCENC_SWZ_A};
        EXPECT_EQ(astcenc_decompress_image(context.get(), data.data(), data.size(), &image, &identity, 0), ASTCENC_SUCCESS);
        return rgba;
    }
}

TEST(AstcDecode, EncodedImagesOfEveryFootprintMatchTheCodecsOwnDecode)
{
    // Sizes off the block grid, so the last column and row of blocks write
    // only the texels inside the image; float output, so every bit counts.
    struct Case
    {
        GraphicsFormat format;
        int block, width, height;
        astcenc_profile encodeProfile, decodeProfile;
        float peak;
    } cases[] = {
        {kFormatRGBA_ASTC4X4_UNorm, 4, 13, 7, ASTCENC_PRF_LDR, ASTCENC_PRF_LDR, 1.0f},
        {kFormatRGBA_ASTC5X5_SRGB, 5, 11, 12, ASTCENC_PRF_LDR, ASTCENC_PRF_LDR, 1.0f},  // sRGB decodes as its linear twin
        {kFormatRGBA_ASTC6X6_UNorm, 6, 20, 9, ASTCENC_PRF_LDR, ASTCENC_PRF_LDR, 1.0f},
        {kFormatRGBA_ASTC8X8_UNorm, 8, 17, 17, ASTCENC_PRF_LDR, ASTCENC_PRF_LDR, 1.0f},
        {kFormatRGBA_ASTC10X10_SRGB, 10, 25, 14, ASTCENC_PRF_LDR, ASTCENC_PRF_LDR, 1.0f},
        {kFormatRGBA_ASTC12X12_UNorm, 12, 30, 26, ASTCENC_PRF_LDR, ASTCENC_PRF_LDR, 1.0f},
        {kFormatRGBA_ASTC4X4_UFloat, 4, 9, 10, ASTCENC_PRF_HDR, ASTCENC_PRF_HDR, 6.0f},
        {kFormatRGBA_ASTC8X8_UFloat, 8, 16, 11, ASTCENC_PRF_HDR, ASTCENC_PRF_HDR, 3.0f},
    };
    for (const Case& c : cases)
    {
        const std::vector<uint8_t> blocks = EncodeAstc(c.encodeProfile, c.block, c.width, c.height, AstcTestPicture(c.width, c.height, c.peak));
        const std::vector<float> expected = DecodeAstcWithCodec(c.decodeProfile, c.block, c.width, c.height, blocks);
        std::vector<float> out(size_t(c.width * c.height * 4), -1.0f);
        ASSERT_TRUE(DecompressNativeTextureFormat(c.format, kFormatRGBA32_SFloat, c.width, c.height, blocks.data(), blocks.size(), c.width,
                                                  c.height, out.data()))
            << int(c.format);
        size_t mismatches = 0, first = 0;
        for (size_t i = 0; i < out.size(); ++i)
            if (out[i] != expected[i] && mismatches++ == 0)
                first = i;
        EXPECT_EQ(mismatches, 0u) << "format " << int(c.format) << ", first at texel " << first / 4 << " channel " << first % 4 << ": "
                                  << out[first] << " vs " << expected[first];
    }
}

TEST(AstcDecode, ThreadsDecodeAtOnce)
{
    const int w = 24, h = 24;
    const std::vector<uint8_t> blocks = EncodeAstc(ASTCENC_PRF_LDR, 6, w, h, AstcTestPicture(w, h, 1.0f));
    const std::vector<float> expected = DecodeAstcWithCodec(ASTCENC_PRF_LDR, 6, w, h, blocks);
    std::vector<std::vector<float>> outs(4, std::vector<float>(size_t(w * h * 4)));
    std::vector<std::thread> threads;
    for (auto& out : outs)
        threads.emplace_back([&] {
            for (int round = 0; round < 20; ++round)
                DecompressNativeTextureFormat(kFormatRGBA_ASTC6X6_UNorm, kFormatRGBA32_SFloat, w, h, blocks.data(), blocks.size(), w, h, out.data());
        });
    for (auto& t : threads)
        t.join();
    for (const auto& out : outs)
        EXPECT_EQ(out, expected);
}
} // namespace TextureDecompressionTestsFile
