/*
 * Checks pixel conversion between texture layouts at three levels: the table of direct converters,
 * the vector versions beside them, and the remap that reaches other pairs through an intermediate
 * layout. The generic converters act as the reference: vector runs and composed remaps must give
 * the same bytes for generated pixels. Since agreement alone would not show a shared mistake, a
 * list of single pixels with fixed results pins the rules themselves. The fixture has to fill the
 * half-float and blitter tables before any converter is looked up.
 */
#include "Runtime/Graphics/Blitter/BlitterRemap.h"
#include "Runtime/Graphics/Format.h"
#include "Runtime/Math/FloatToHalfConverter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace BlitterRemapTestsFile
{

using namespace blitkit;

namespace
{
    // The order matters: LayoutRecords requires entry i to have blit format index i + 1. A new
    // layout goes where its index puts it, and the fixed counts in the tests, 23 layouts and 114
    // cells, must follow.
    const GraphicsFormat kLayouts[] = {
        kFormatARGB8_UNorm, kFormatAlpha8_UNorm, kFormatB5G6R5_UNorm, kFormatRGB8_UNorm, kFormatBGRA4_UNorm,
        kFormatBGR8_UNorm, kFormatRGBA4_UNorm, kFormatBGRA8_UNorm, kFormatRGBA8_UNorm, kFormatR8_UNorm,
        kFormatRG8_UNorm, kFormatR16_UNorm, kFormatR32_SFloat, kFormatRG32_SFloat, kFormatRGB32_SFloat,
        kFormatRGBA32_SFloat, kFormatARGB32_SFloat, kFormatR16_SFloat, kFormatRG16_SFloat, kFormatRGBA16_SFloat,
        kFormatRGB9E5_UFloat, kFormatRG11B10_UFloat, kFormatBGR10XR_UNorm,
    };

    class BlitterRemap : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // The half-float tables come first, so they are ready before any converter from the
            // blitter table can run.
            FloatToHalfConverter::InitializePrecomputeTables();
            InitRemapBlitterTable();
        }
    };

    // Source pixels that exercise every rule: random bytes for integer
    // layouts; for float layouts a mix of ordinary values, negatives, values
    // above one, NaN, infinities and exact half-way points.
    std::vector<uint8_t> MakeSource(GraphicsFormat f, size_t pixels, std::mt19937& rng)
    {
        const size_t bpp = GetTextureFormatInfo(f).bytesPerPixel;
        std::vector<uint8_t> bytes(pixels * bpp);
        const TexFormatInfo& info = GetTextureFormatInfo(f);
        if (info.componentKind == kComponentFloat)
        {
            // 0.5 * 255 is 127.5, an exact tie when rounding to a byte. 65520 is the smallest
            // value that overflows to infinity as a half, while 65519 still rounds to the largest
            // finite half, 65504.
            const float specials[] = { 0.5f, -0.0f, std::numeric_limits<float>::quiet_NaN(), 2.0f, -1.0f, 1.0f, 0.0f,
                                       std::numeric_limits<float>::infinity(), 127.5f / 255.0f, 65520.0f, 65519.0f };
            std::uniform_real_distribution<float> d(-0.25f, 1.25f);
            for (size_t i = 0; i < bytes.size() / 4; ++i)
            {
                // About one value in four is a special one; the rest lie a little below zero to a
                // little above one, so clamping is exercised at both ends.
                const float v = (rng() % 4 == 0) ? specials[rng() % (sizeof(specials) / sizeof(float))] : d(rng);
                std::memcpy(&bytes[4 * i], &v, 4);
            }
        }
        else
            for (uint8_t& b : bytes)
                b = uint8_t(rng());
        return bytes;
    }

    // The vector twin of every cell that has one produces exactly the bytes
    // of the generic converter, for every run length, and touches nothing
    // past the run (the source is an exact-size heap block, so reading past
    // it trips the address sanitizer; the destination carries a guard).
    TEST_F(BlitterRemap, VectorPathEqualsGenericPathForWidths1To67)
    {
        // The fixed seed makes a failure repeatable. The generator is passed on by reference, so
        // each width gets fresh pixels.
        std::mt19937 rng(1234);
        int cellsWithVectors = 0;
        for (GraphicsFormat s : kLayouts)
            for (GraphicsFormat d : kLayouts)
            {
                // A pair without both a generic and a vector converter has nothing to compare. The
                // count kept here, checked after the loops, stops the test from passing with
                // nearly every pair skipped.
                const BlitFuncInfoSIMD* cell = GetRemapCell(s, d);
                if (cell == nullptr || cell->func == nullptr || cell->funcSIMD == nullptr)
                    continue;
                ++cellsWithVectors;
                const size_t sb = GetTextureFormatInfo(s).bytesPerPixel, db = GetTextureFormatInfo(d).bytesPerPixel;
                // Starts below the size of a vector block and goes well past it, so there are runs
                // with no whole block, runs that end on a block and runs with different
                // remainders.
                for (size_t width = 1; width <= 67; ++width)
                {
                    SCOPED_TRACE(::testing::Message() << int(s) << " -> " << int(d) << " width " << width);
                    const std::vector<uint8_t> source = MakeSource(s, width, rng);
                    std::unique_ptr<uint8_t[]> src(new uint8_t[source.size()]);
                    std::memcpy(src.get(), source.data(), source.size());
                    const size_t guard = 32;
                    // Both buffers begin with the same filler, so a pixel byte that one path
                    // leaves unwritten shows as a difference unless its right value is 0xCD.
                    std::vector<uint8_t> viaBlitter(width * db + guard, 0xCD), viaGeneric(width * db + guard, 0xCD);
                    InnerInfo info{};
                    info.src = src.get();
                    info.srcBytesPerPixel = uint8_t(sb);
                    info.dstBytesPerPixel = uint8_t(db);
                    info.width = width;
                    info.dst = viaBlitter.data();
                    // The blitter decides how much of the run goes to the vector converter; the
                    // cell's func below converts the same run wholly with the generic one. Only
                    // dst changes between the two calls.
                    GetBlitterCopy(s, d)(info);
                    info.dst = viaGeneric.data();
                    cell->func(info);
                    ASSERT_EQ(viaBlitter, viaGeneric);
                    // Checked separately because the comparison above would also hold if both
                    // paths wrote the same bytes past the end.
                    for (size_t g = 0; g < guard; ++g)
                        ASSERT_EQ(viaBlitter[width * db + g], 0xCD);
                }
            }
        EXPECT_GE(cellsWithVectors, 20);
    }

    // Every pair without a cell converts exactly as its two generic stages
    // through the intermediate layout would, for every run length, however
    // the converter is realised (two stages, or one composed shuffle).
    TEST_F(BlitterRemap, AnyPairEqualsItsGenericStages)
    {
        std::mt19937 rng(99);
        for (GraphicsFormat s : kLayouts)
            for (GraphicsFormat d : kLayouts)
            {
                // Pairs with a direct converter are covered by the table tests; what remains has
                // to go through an intermediate layout.
                if (GetGenericConverter(s, d) != nullptr)
                    continue;
                // Two float layouts meet in RGBA float, which keeps values outside 0 to 1 and more
                // than 8 bits. As soon as one side is not float, the middle is 8-bit ARGB.
                const GraphicsFormat mid = IsFloatBlitFormat(s) && IsFloatBlitFormat(d) ? kFormatRGBA32_SFloat : kFormatARGB8_UNorm;
                const InnerFunc first = GetGenericConverter(s, mid), second = GetGenericConverter(mid, d);
                BlitterRemapAny remap = CreateRemapAnyBlitter(s, d);
                // A remap is usable exactly when both stages exist. If s or d already is the
                // intermediate layout, one stage is the missing direct converter itself, so the
                // pair must be unusable.
                ASSERT_EQ(remap.IsUsable(), first != nullptr && second != nullptr) << int(s) << " -> " << int(d);
                if (!remap.IsUsable())
                    continue;
                const size_t sb = GetTextureFormatInfo(s).bytesPerPixel, mb = GetTextureFormatInfo(mid).bytesPerPixel,
                             db = GetTextureFormatInfo(d).bytesPerPixel;
                // Short runs, runs around small block sizes, and one of 1500 pixels to cover a
                // long run.
                for (size_t width : { size_t(1), size_t(5), size_t(9), size_t(10), size_t(31), size_t(67), size_t(1500) })
                {
                    SCOPED_TRACE(::testing::Message() << int(s) << " -> " << int(d) << " width " << width);
                    const std::vector<uint8_t> source = MakeSource(s, width, rng);
                    std::unique_ptr<uint8_t[]> src(new uint8_t[source.size()]);
                    std::memcpy(src.get(), source.data(), source.size());
                    std::vector<uint8_t> viaAny(width * db + 16, 0xCD), viaStages(width * db + 16, 0xCD), middle(width * mb);
                    InnerInfo info{};
                    info.src = src.get();
                    info.srcBytesPerPixel = uint8_t(sb);
                    info.dstBytesPerPixel = uint8_t(db);
                    info.width = width;
                    info.dst = viaAny.data();
                    ASSERT_TRUE(remap.Blit(info));
                    // The reference runs the stages by hand. The first writes the whole run into
                    // middle, the second reads it from there, and each copy of info has to carry
                    // the pixel size of the middle layout on the side that touches it.
                    InnerInfo a = info;
                    a.dst = middle.data();
                    a.dstBytesPerPixel = uint8_t(mb);
                    first(a);
                    InnerInfo b = info;
                    b.src = middle.data();
                    b.srcBytesPerPixel = uint8_t(mb);
                    b.dst = viaStages.data();
                    second(b);
                    ASSERT_EQ(viaAny, viaStages);
                }
                // A usable remap has to be released after use; the unusable ones left the loop
                // earlier without it.
                remap.Release();
            }
    }

    // Counts ordered pairs, so A to B and B to A are two cells. Of the 23 * 23 = 529 pairs, 114
    // have a direct converter.
    int CountCells()
    {
        int count = 0;
        for (GraphicsFormat s : kLayouts)
            for (GraphicsFormat d : kLayouts)
                if (GetGenericConverter(s, d) != nullptr)
                    ++count;
        return count;
    }

    TEST_F(BlitterRemap, TableHas114Cells)
    {
        EXPECT_EQ(CountCells(), 114);
        // A layout has no converter to itself, and one outside the table has none at all. The
        // lookups below also pass values that are no valid format, -7 and 4000: the answer has to
        // be an empty blitter, not an access outside the table.
        EXPECT_EQ(GetGenericConverter(kFormatARGB8_UNorm, kFormatARGB8_UNorm), nullptr);
        EXPECT_EQ(GetGenericConverter(kFormatRGB10A2_UNorm, kFormatARGB8_UNorm), nullptr);
        EXPECT_TRUE(GetBlitterCopy(kFormatNone, kFormatARGB8_UNorm).IsEmpty());
        EXPECT_TRUE(GetBlitterCopy(GraphicsFormat(-7), GraphicsFormat(4000)).IsEmpty());
    }

    // Converts one pixel through whatever converter the pair gets.
    std::vector<uint8_t> ConvertPixel(GraphicsFormat s, const std::vector<uint8_t>& pixel, GraphicsFormat d, bool* usable = nullptr)
    {
        // Takes the direct converter or the two-stage one, whichever the pair gets, so the cases
        // need not know which it is. pixel must hold one whole pixel of layout s.
        BlitterRemapAny remap = CreateRemapAnyBlitter(s, d);
        if (usable)
            *usable = remap.IsUsable();
        // The filler is also what the caller gets back for an unusable pair, which is why usable
        // is reported separately.
        std::vector<uint8_t> out(GetTextureFormatInfo(d).bytesPerPixel, 0xEE);
        if (!remap.IsUsable())
            return out;
        InnerInfo info{};
        info.src = pixel.data();
        info.dst = out.data();
        info.srcBytesPerPixel = GetTextureFormatInfo(s).bytesPerPixel;
        info.dstBytesPerPixel = GetTextureFormatInfo(d).bytesPerPixel;
        info.width = 1;
        EXPECT_TRUE(remap.Blit(info));
        remap.Release();
        return out;
    }
    std::vector<uint8_t> Bytes(std::initializer_list<int> b) { return std::vector<uint8_t>(b.begin(), b.end()); }
    // Low byte first, the order in which the packed layouts are stored. The uint16_t is promoted
    // to int in both expressions, so the braces accept them without a cast.
    std::vector<uint8_t> Word16(uint16_t v) { return Bytes({ v & 0xFF, v >> 8 }); }
    // The casts are required: an unsigned 32-bit value inside braces for int would be a narrowing
    // conversion, which does not compile.
    std::vector<uint8_t> Word32(uint32_t v) { return Bytes({ int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF), int(v >> 24) }); }
    std::vector<uint8_t> Floats(std::initializer_list<float> f)
    {
        std::vector<uint8_t> out(f.size() * 4);
        // Copies the floats in the machine's own byte order, as the converters read them.
        std::memcpy(out.data(), f.begin(), out.size());
        return out;
    }

    // One pixel in, one pixel out, both as raw bytes in the memory order of their layouts. For
    // 8-bit ARGB that means alpha comes first.
    struct ConversionCase
    {
        const char* what;
        GraphicsFormat src;
        std::vector<uint8_t> in;
        GraphicsFormat dst;
        std::vector<uint8_t> expected;
    };

    // Fixed results, independent of any other converter. Narrow channels widen by repeating their
    // top bits: in 0x8410 red is 16 of 5 bits and gives (16 << 3) | (16 >> 2) = 132, while green
    // is 32 of 6 bits and gives (32 << 2) | (32 >> 4) = 130. The same rule takes the 4-bit value 9
    // to the 5-bit 19.
    TEST_F(BlitterRemap, ConversionRules)
    {
        // NaN must become 0 in an 8-bit channel, whereas 2.0 clamps to 255 and 0.5 rounds up to
        // 128.
        const float nan = std::numeric_limits<float>::quiet_NaN();
        // Rounding differs by target. For halves a tie goes away from zero: 1 + 1/2048 lies midway
        // between 0x3C00 and 0x3C01 and gives 0x3C01. Float to R16 truncates: 0.5 * 65535 =
        // 32767.5 gives 32767. Channels a source lacks become full, so R8 77 turns into 255, 77,
        // 255, 255 in ARGB, but Alpha8 gives black. In the shared-exponent layout, mantissa 256
        // with exponent 16 is 256 * 2^(16 - 15 - 9) = 1.0.
        const ConversionCase kCases[] = {
            { "565 red widens by bit repetition", kFormatB5G6R5_UNorm, Word16(0xF800), kFormatARGB8_UNorm, Bytes({ 255, 255, 0, 0 }) },
            { "565 mid grey", kFormatB5G6R5_UNorm, Word16(0x8410), kFormatARGB8_UNorm, Bytes({ 255, 132, 130, 132 }) },
            { "4444 to 565 repeats the top bits", kFormatBGRA4_UNorm, Word16(0x8F00), kFormatB5G6R5_UNorm, Word16(0xF800) },
            { "4444 to 565 low bits", kFormatBGRA4_UNorm, Word16(0x0159), kFormatB5G6R5_UNorm, Word16(0x12B3) },
            { "ARGB to 565 keeps the top bits", kFormatARGB8_UNorm, Bytes({ 9, 0xFF, 0x87, 0x0F }), kFormatB5G6R5_UNorm, Word16(0xFC21) },
            { "ARGB to RGBA", kFormatARGB8_UNorm, Bytes({ 1, 2, 3, 4 }), kFormatRGBA8_UNorm, Bytes({ 2, 3, 4, 1 }) },
            { "ARGB to BGRA4", kFormatARGB8_UNorm, Bytes({ 0x1F, 0x2F, 0x3F, 0x4F }), kFormatBGRA4_UNorm, Word16(0x1234) },
            { "ARGB to RGBA4", kFormatARGB8_UNorm, Bytes({ 0x1F, 0x2F, 0x3F, 0x4F }), kFormatRGBA4_UNorm, Word16(0x2341) },
            { "RGB to ARGB adds opaque alpha", kFormatRGB8_UNorm, Bytes({ 10, 20, 30 }), kFormatARGB8_UNorm, Bytes({ 255, 10, 20, 30 }) },
            { "BGR to ARGB", kFormatBGR8_UNorm, Bytes({ 10, 20, 30 }), kFormatARGB8_UNorm, Bytes({ 255, 30, 20, 10 }) },
            { "A8 to ARGB is black", kFormatAlpha8_UNorm, Bytes({ 77 }), kFormatARGB8_UNorm, Bytes({ 77, 0, 0, 0 }) },
            { "R8 to ARGB fills G and B", kFormatR8_UNorm, Bytes({ 77 }), kFormatARGB8_UNorm, Bytes({ 255, 77, 255, 255 }) },
            { "R8 to RGBA through ARGB", kFormatR8_UNorm, Bytes({ 77 }), kFormatRGBA8_UNorm, Bytes({ 77, 255, 255, 255 }) },
            { "RG88 to ARGB fills B", kFormatRG8_UNorm, Bytes({ 7, 8 }), kFormatARGB8_UNorm, Bytes({ 255, 7, 8, 255 }) },
            { "R16 to ARGB is grey", kFormatR16_UNorm, Word16(0xAB12), kFormatARGB8_UNorm, Bytes({ 255, 0xAB, 0xAB, 0xAB }) },
            { "ARGB to R16 is R x 257", kFormatARGB8_UNorm, Bytes({ 1, 0x12, 3, 4 }), kFormatR16_UNorm, Word16(0x1212) },
            { "ARGB to A8", kFormatARGB8_UNorm, Bytes({ 1, 2, 3, 4 }), kFormatAlpha8_UNorm, Bytes({ 1 }) },
            { "ARGB to RG88", kFormatARGB8_UNorm, Bytes({ 1, 2, 3, 4 }), kFormatRG8_UNorm, Bytes({ 2, 3 }) },
            { "XR keeps the top 8 bits", kFormatBGR10XR_UNorm, Word32((0x3FFu << 20) | (0x200u << 10) | 0x0FFu), kFormatARGB8_UNorm, Bytes({ 255, 255, 128, 63 }) },
            { "ARGB to float", kFormatARGB8_UNorm, Bytes({ 0, 255, 51, 0 }), kFormatRGBA32_SFloat, Floats({ 1.0f, 51 * (1.0f / 255.0f), 0.0f, 0.0f }) },
            { "float rounding", kFormatRGBA32_SFloat, Floats({ 0.5f, -0.0f, nan, 2.0f }), kFormatARGB8_UNorm, Bytes({ 255, 128, 0, 0 }) },
            { "RFloat fills A, G, B", kFormatR32_SFloat, Floats({ 0.5f }), kFormatARGB8_UNorm, Bytes({ 255, 128, 255, 255 }) },
            { "RGFloat fills A, B", kFormatRG32_SFloat, Floats({ 0.0f, 1.0f }), kFormatARGB8_UNorm, Bytes({ 255, 0, 255, 255 }) },
            { "RGBFloat fills A", kFormatRGB32_SFloat, Floats({ 0.0f, 1.0f, -3.0f }), kFormatARGB8_UNorm, Bytes({ 255, 0, 255, 0 }) },
            { "float to half rounds away at the tie", kFormatR32_SFloat, Floats({ 1.0f + 1.0f / 2048.0f }), kFormatR16_SFloat, Word16(0x3C01) },
            { "65520 overflows to infinity", kFormatR32_SFloat, Floats({ 65520.0f }), kFormatR16_SFloat, Word16(0x7C00) },
            { "65519 stays finite", kFormatR32_SFloat, Floats({ 65519.0f }), kFormatR16_SFloat, Word16(0x7BFF) },
            { "negative overflow", kFormatR32_SFloat, Floats({ -1e9f }), kFormatR16_SFloat, Word16(0xFC00) },
            { "half subnormal to float exactly", kFormatR16_SFloat, Word16(0x0001), kFormatR32_SFloat, Floats({ std::ldexp(1.0f, -24) }) },
            { "half to ARGB float fills alpha", kFormatRG16_SFloat, Bytes({ 0x00, 0x38, 0x00, 0x3C }), kFormatARGB32_SFloat, Floats({ 1.0f, 0.5f, 1.0f, 1.0f }) },
            { "RGB9e5 to ARGB", kFormatRGB9E5_UFloat, Word32(256u | (128u << 9) | (16u << 27)), kFormatARGB8_UNorm, Bytes({ 255, 255, 128, 0 }) },
            { "RGB9e5 to RHalf through RGBA float", kFormatRGB9E5_UFloat, Word32(128u | (16u << 27)), kFormatR16_SFloat, Word16(0x3800) },
            { "ARGB to RGB9e5", kFormatARGB8_UNorm, Bytes({ 0, 255, 0, 0 }), kFormatRGB9E5_UFloat, Word32(256u | (16u << 27)) },
            { "RGB111110 to ARGB", kFormatRG11B10_UFloat, Word32(0x3C0u | (0x380u << 11)), kFormatARGB8_UNorm, Bytes({ 255, 255, 128, 0 }) },
            { "RGB111110 to ARGB float", kFormatRG11B10_UFloat, Word32((0x3C0u << 11) | (0x1E0u << 22)), kFormatARGB32_SFloat, Floats({ 1.0f, 0.0f, 1.0f, 1.0f }) },
            { "R16 to ARGB float spreads", kFormatR16_UNorm, Word16(65535), kFormatARGB32_SFloat, Floats({ 1.0f, 1.0f, 1.0f, 1.0f }) },
            { "ARGB float to R16 truncates", kFormatARGB32_SFloat, Floats({ 0.0f, 0.5f, 0.0f, 0.0f }), kFormatR16_UNorm, Word16(32767) },
            { "half to 565 goes through ARGB", kFormatR16_SFloat, Word16(0x3C00), kFormatB5G6R5_UNorm, Word16(0xFFFF) },
        };
        for (const ConversionCase& c : kCases)
        {
            bool usable = false;
            // An unusable pair would return filler bytes, so usable is checked as well: it tells a
            // missing converter from a wrong result.
            EXPECT_EQ(ConvertPixel(c.src, c.in, c.dst, &usable), c.expected) << c.what;
            EXPECT_TRUE(usable) << c.what;
        }
    }

    TEST_F(BlitterRemap, UnusablePairs)
    {
        // Both layouts are float, so the middle would be RGBA float, which is the destination
        // here. The first stage is then the very converter the table lacks. The two ARGB sources
        // below fail in the same way, with the source as the middle.
        EXPECT_FALSE(CreateRemapAnyBlitter(kFormatRG11B10_UFloat, kFormatRGBA32_SFloat).IsUsable());
        EXPECT_FALSE(CreateRemapAnyBlitter(kFormatARGB8_UNorm, kFormatARGB8_UNorm).IsUsable());
        EXPECT_FALSE(CreateRemapAnyBlitter(kFormatARGB8_UNorm, kFormatBGR10XR_UNorm).IsUsable());
        EXPECT_FALSE(CreateRemapAnyBlitter(kFormatRGB10A2_UNorm, kFormatARGB8_UNorm).IsUsable());
        EXPECT_TRUE(CreateRemapAnyBlitter(kFormatRGB8_UNorm, kFormatRGBA8_UNorm).IsUsable());
        // No direct converter exists for this pair, so it runs in two stages through ARGB. The
        // pair below has a cell of its own and needs just one.
        EXPECT_TRUE(CreateRemapAnyBlitter(kFormatB5G6R5_UNorm, kFormatRGBA8_UNorm).twoStage);
        EXPECT_FALSE(CreateRemapAnyBlitter(kFormatRGB8_UNorm, kFormatARGB8_UNorm).twoStage);
    }

    // How a vector cell splits a run: whole blocks, minus the pixels held
    // back for the overrun, go to the vector converter; the rest to the
    // generic one.
    std::vector<size_t> g_VectorRuns, g_GenericRuns;
    // The cell takes plain function pointers, which cannot carry state, so the two recorders leave
    // their run lengths in the globals above.
    void RecordVector(const InnerInfo& i) { g_VectorRuns.push_back(i.width); }
    void RecordGeneric(const InnerInfo& i) { g_GenericRuns.push_back(i.width); }

    TEST_F(BlitterRemap, VectorRunsHoldBackTheOverrun)
    {
        // Built by hand instead of taken from the table, so block and overrun are known numbers
        // and the split can be worked out for each width.
        BlitFuncInfoSIMD cell;
        cell.func = RecordGeneric;
        cell.funcSIMD = RecordVector;
        cell.simdBlock = 4;
        cell.simdOverrun = 4;
        struct Case { size_t width; size_t vector; size_t generic; };
        // In each row the two parts add up to the width, and at least two pixels stay with the
        // generic converter. 14 splits into 12 and 2, but 13 into 8 and 5, because 12 would hold
        // back just one pixel. 9 contains two whole blocks and still goes entirely to the generic
        // converter.
        for (const Case& c : { Case{ 10, 8, 2 }, Case{ 9, 0, 9 }, Case{ 7, 0, 7 }, Case{ 14, 12, 2 }, Case{ 13, 8, 5 } })
        {
            g_VectorRuns.clear();
            g_GenericRuns.clear();
            // The pointers stay null, which is fine here because the recorders read nothing but
            // the width.
            InnerInfo info{};
            info.width = c.width;
            info.srcBytesPerPixel = 3;
            info.dstBytesPerPixel = 4;
            cell.GetBlitter()(info);
            // An empty list counts as a vector run of 0 pixels: short widths must not call the
            // vector converter at all.
            EXPECT_EQ(g_VectorRuns.empty() ? 0 : g_VectorRuns[0], c.vector) << c.width;
            EXPECT_EQ(g_GenericRuns.size(), 1u) << c.width;
            EXPECT_EQ(g_GenericRuns.empty() ? 0 : g_GenericRuns[0], c.generic) << c.width;
        }
        g_VectorRuns.clear();
        g_GenericRuns.clear();
    }

    TEST_F(BlitterRemap, LayoutRecords)
    {
        const TexFormatInfo& argb = GetTextureFormatInfo(kFormatARGB8_UNorm);
        EXPECT_EQ(argb.bytesPerPixel, 4);
        // Masks of integer layouts apply to the pixel read as a little-endian word. Alpha is the
        // first byte of ARGB and so has the lowest mask, blue is the last and has the highest.
        EXPECT_EQ(argb.alphaMask, 0xFFu);
        EXPECT_EQ(argb.blueMask, 0xFF000000u);
        const TexFormatInfo& rgba4 = GetTextureFormatInfo(kFormatRGBA4_UNorm);
        EXPECT_EQ(rgba4.redMask, 0xF000u);
        EXPECT_EQ(rgba4.alphaMask, 0x000Fu);
        const TexFormatInfo& argbF = GetTextureFormatInfo(kFormatARGB32_SFloat);
        EXPECT_EQ(argbF.componentKind, kComponentFloat);
        // For float layouts a mask bit names a component, not bits of a word: alpha is component
        // 0, so 1, and blue is component 3, so 8.
        EXPECT_EQ(argbF.alphaMask, 1u);
        EXPECT_EQ(argbF.blueMask, 8u);
        EXPECT_EQ(GetTextureFormatInfo(kFormatYUV).bytesPerPixel, 2);
        EXPECT_EQ(GetTextureFormatInfo(kFormatYUV).componentKind, kComponentPacked);
        // A format without a record still yields a usable reference, to a default of one byte per
        // pixel. The size alone does not reveal that, so HasTextureFormatInfo has to be asked.
        const TexFormatInfo& def = GetTextureFormatInfo(kFormatRGB10A2_UNorm);
        EXPECT_EQ(def.bytesPerPixel, 1);
        EXPECT_EQ(def.alphaMask, 0xFFu);
        EXPECT_FALSE(HasTextureFormatInfo(kFormatRGB10A2_UNorm));
        EXPECT_TRUE(HasTextureFormatInfo(kFormatAlpha8_UNorm));
        EXPECT_TRUE(IsFloatBlitFormat(kFormatRG11B10_UFloat));
        EXPECT_FALSE(IsFloatBlitFormat(kFormatR16_UNorm));
        // Ties the order of kLayouts to the index function: indices run from 1 to 23 without a
        // gap.
        for (int i = 0; i < 23; ++i)
            EXPECT_EQ(GetBlitFormatIndex(kLayouts[i]), i + 1);
    }
}
} // namespace BlitterRemapTestsFile
