/*
 * Checks how lightmap texels spread into empty neighbours and shrink by halves, first for byte
 * texels and then, with the same cases, for half-float texels. Dilate reads one buffer, writes the
 * other and exchanges the caller's two pointers, while Downsample works in place;
 * DilateAndDownsample chains both into a separate output. Expected values are small enough to work
 * out by hand, and guard texels behind the buffers reveal writes past the end. The half-float
 * tests must build the conversion tables before they make any texel.
 */
#include "Runtime/GI/GIDilation.h"
#include "Runtime/GI/GIFilePaths.h"
#include "Runtime/Math/FloatToHalfConverter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace GIDilationTestsFile
{
    // An alpha of zero gives a texel no weight, so it adds nothing to its neighbours.
    const ColorRGBA32 kEmpty(0, 0, 0, 0);

    bool Same(const ColorRGBA32& a, const ColorRGBA32& b) { return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a; }

    TEST(GIDilation, ACoveredCentreFillsAllEightNeighbours)
    {
        // Index 4 is the centre of the 3 x 3 image and touches all the others, diagonals included,
        // so a single pass must fill the whole image.
        std::vector<ColorRGBA32> a(9, kEmpty), b(9, kEmpty);
        a[4] = ColorRGBA32(10, 20, 30, 255);
        // Dilate takes these pointers by reference and exchanges them, so they must be variables.
        // Afterwards src points at the buffer just written, ready to be the input of another pass.
        ColorRGBA32* src = a.data();
        ColorRGBA32* dst = b.data();
        Dilate(src, dst, 3, 3, 3, nullptr);
        EXPECT_EQ(b.data(), src) << "src names the newest image";
        for (int i = 0; i < 9; ++i)
            EXPECT_TRUE(Same(ColorRGBA32(10, 20, 30, 255), src[i])) << i;
    }

    TEST(GIDilation, NeighboursWeighByAlpha)
    {
        // Reds 200 (alpha 255) and 100 (alpha 51) around an empty texel.
        std::vector<ColorRGBA32> a = {ColorRGBA32(200, 0, 0, 255), kEmpty, ColorRGBA32(100, 0, 0, 51)}, b(3, kEmpty);
        // Red is (200 x 255 + 100 x 51) / (255 + 51) = 183.3, stored as 183. Alpha is the plain
        // mean over the two contributing neighbours, (255 + 51) / 2 = 153.
        ColorRGBA32* src = a.data();
        ColorRGBA32* dst = b.data();
        Dilate(src, dst, 3, 1, 3, nullptr);
        EXPECT_EQ(183, src[1].r);
        EXPECT_EQ(153, src[1].a);
    }

    TEST(GIDilation, WithAChartMaskOnlyTheTexelsOwnChartContributes)
    {
        // Row: chart 1 (red), empty texel of chart 1, chart 2 (blue); then
        // an empty texel of chart 3 with no neighbour of its own chart.
        std::vector<ColorRGBA32> a = {ColorRGBA32(255, 0, 0, 255), kEmpty, ColorRGBA32(0, 0, 255, 255), kEmpty};
        // Filling the destination with 7s tells "not written" apart from "written as empty": texel
        // 3 keeps the 7s of this buffer and does not take the zeros of the source.
        std::vector<ColorRGBA32> b(4, ColorRGBA32(7, 7, 7, 7));
        // One chart number per texel, in the same row order as the image. Texel 3's only neighbour
        // is texel 2, which belongs to chart 2.
        const int32_t mask[4] = {1, 1, 2, 3};
        ColorRGBA32* src = a.data();
        ColorRGBA32* dst = b.data();
        Dilate(src, dst, 4, 1, 4, mask);
        EXPECT_TRUE(Same(ColorRGBA32(255, 0, 0, 255), src[1])) << "no blue from chart 2";
        EXPECT_TRUE(Same(ColorRGBA32(7, 7, 7, 7), src[3])) << "no neighbour of its chart: left as it was";
    }

    TEST(GIDilation, DownsamplingTable)
    {
        // Each image is filled with value = index; every output must be the
        // floor of the average of its block, edges averaged with themselves.
        const struct
        {
            int w, h;
        } cases[] = {{4, 4}, {1, 1}, {1, 2}, {2, 1}, {3, 3}, {5, 2}, {3, 1}, {7, 5}};
        for (const auto& c : cases)
        {
            const int n = c.w * c.h;
            // The 16 extra texels are guards. The largest red written below is 34 x 5 = 170, so no
            // real value can be mistaken for 0xEE.
            std::vector<ColorRGBA32> image(size_t(n) + 16, ColorRGBA32(0xEE, 0xEE, 0xEE, 0xEE));
            for (int i = 0; i < n; ++i)
                image[i] = ColorRGBA32(uint8_t(i * 5), uint8_t(i), 0, 255);
            // Downsample overwrites its input, so the expected averages have to come from a copy
            // taken beforehand.
            const std::vector<ColorRGBA32> original(image.begin(), image.begin() + n);
            Downsample(image.data(), c.w, c.h, c.w);
            // Halved sizes round up, 5 to 3 and 1 to 1. The output rows are packed at the halved
            // stride, not at the stride of the input.
            const int ow = DownsampledSize(c.w), oh = DownsampledSize(c.h), os = DownsampledSize(c.w);
            for (int y = 0; y < oh; ++y)
                for (int x = 0; x < ow; ++x)
                {
                    // Clamping repeats the last column or row when a size is odd. With width 3 and
                    // x = 1, both columns are 2, so that texel is averaged with itself.
                    const int x0 = std::min(2 * x, c.w - 1), x1 = std::min(2 * x + 1, c.w - 1);
                    const int y0 = std::min(2 * y, c.h - 1), y1 = std::min(2 * y + 1, c.h - 1);
                    // In the 4 x 4 image the first block holds indices 0, 1, 4 and 5, with reds 0,
                    // 5, 20 and 25. Their sum is 50, and 50 / 4 gives 12.
                    const int sum = original[y0 * c.w + x0].r + original[y0 * c.w + x1].r + original[y1 * c.w + x0].r + original[y1 * c.w + x1].r;
                    EXPECT_EQ(sum / 4, image[y * os + x].r) << c.w << "x" << c.h << " at " << x << "," << y;
                }
            for (int i = n; i < n + 16; ++i)
                EXPECT_EQ(0xEE, image[i].r) << c.w << "x" << c.h << ": nothing written past the image";
        }
    }

    TEST(GIDilation, DilateAndDownsampleSizesIncludingOddAndTiny)
    {
        // Only texel 0 is covered at the start. In the 4 x 4 case one pass spreads it over the
        // top-left 2 x 2 block, whose average is again 100. Unlike the dilation, the averaging
        // does not weigh by alpha, so empty texels pull the result down. Sizes round up at each
        // level: 1 x 6 becomes 1 x 3, then 1 x 2.
        const struct
        {
            int w, h, downsamples, passes, outW, outH, firstRed;
        } cases[] = {{4, 4, 1, 1, 2, 2, 100}, {4, 4, 0, 2, 4, 4, 100}, {1, 1, 1, 3, 1, 1, 100}, {2, 1, 1, 1, 1, 1, 100},
                     {5, 3, 1, 1, 3, 2, 100},
                     // One pass covers the top-left 2 x 2; the second level
                     // averages that 100 with three empty blocks.
                     {3, 3, 2, 1, 1, 1, 25},
                     // Rows 0-2 covered: 1 x 3 of 100, 50, 0 after one level,
                     // then (100 + 50) / 2 at the top.
                     {1, 6, 2, 2, 1, 2, 75}};
        for (const auto& c : cases)
        {
            const int n = c.w * c.h;
            std::vector<ColorRGBA32> image(size_t(n), kEmpty);
            image[0] = ColorRGBA32(100, 50, 25, 255);
            const int outCount = c.outW * c.outH;
            // The output gets room for the final size plus 8 guards, so intermediate levels, which
            // are larger, must not be written here.
            std::vector<ColorRGBA32> out(size_t(outCount) + 8, ColorRGBA32(0xEE, 0xEE, 0xEE, 0xEE));
            DilateAndDownsample(image.data(), c.w, c.h, c.downsamples, c.passes, out.data(), nullptr);
            EXPECT_EQ(c.firstRed, out[0].r) << c.w << "x" << c.h;
            for (int i = outCount; i < outCount + 8; ++i)
                EXPECT_EQ(0xEE, out[i].r) << c.w << "x" << c.h << ": out holds exactly the final size";
        }
    }

    TEST(GIDilation, ZeroPassesLeaveEmptyTexelsAndAWrongSizedMaskIsIgnored)
    {
        std::vector<ColorRGBA32> image = {ColorRGBA32(9, 9, 9, 255), kEmpty, kEmpty, kEmpty};
        std::vector<ColorRGBA32> out(4, ColorRGBA32(1, 1, 1, 1));
        // With no passes and no halving the image is just copied. The output starts as 1s, so
        // reading zeros in out[3] shows that empty texels are copied as well.
        DilateAndDownsample(image.data(), 2, 2, 0, 0, out.data(), nullptr);
        EXPECT_TRUE(Same(kEmpty, out[3]));
        // The mask gives each texel a chart of its own, so if it were used nothing could spread
        // into out[3]. Finding 9 there shows that dilation ran as if no mask had been passed.
        ChartMask* mask = ChartMask::Create(3, 3);
        ASSERT_NE(nullptr, mask);
        for (int i = 0; i < 9; ++i)
            mask->GetValues()[i] = i;   // every texel its own chart
        DilateAndDownsample(image.data(), 2, 2, 0, 1, out.data(), mask);
        EXPECT_TRUE(Same(ColorRGBA32(9, 9, 9, 255), out[3])) << "a 3 x 3 mask does not fit a 2 x 2 image";
        // Create hands over a reference that the caller has to give back.
        mask->Release();
    }

    // ---- half-float texels ----------------------------------------------------------

    // The engine builds the float-to-half table at start-up; a test that
    // converts builds it too (the same fixed contents).
    struct HalfTables
    {
        // The object holds no data; constructing it is the whole effect. It has to come first in a
        // test, because H and Px convert through the tables.
        HalfTables() { FloatToHalfConverter::InitializePrecomputeTables(); }
    };

    uint16_t H(float f) { return FloatToHalfConverter::Convert(f); }
    float F(uint16_t h) { return Enlighten::HalfToFloat(h); }
    GIHalfPixel Px(float r, float g, float b, float a)
    {
        GIHalfPixel p;
        p.r = H(r);
        p.g = H(g);
        p.b = H(b);
        p.a = H(a);
        return p;
    }

    TEST(GIDilationHalf, ACoveredCentreFillsAllEightNeighboursAndKeepsValuesAboveOne)
    {
        HalfTables tables;
        std::vector<GIHalfPixel> a(9), b(9);
        // All four values are exact in half precision, so they can be compared without a
        // tolerance. 4 and 12 would come back as 1 if the dilation clamped to the byte range.
        a[4] = Px(0.5f, 4.0f, 12.0f, 1.0f);
        GIHalfPixel* src = a.data();
        GIHalfPixel* dst = b.data();
        Dilate(src, dst, 3, 3, 3, nullptr);
        EXPECT_EQ(b.data(), src);
        for (int i = 0; i < 9; ++i)
        {
            EXPECT_FLOAT_EQ(0.5f, F(src[i].r)) << i;
            EXPECT_FLOAT_EQ(4.0f, F(src[i].g)) << i;
            EXPECT_FLOAT_EQ(12.0f, F(src[i].b)) << i;
            EXPECT_FLOAT_EQ(1.0f, F(src[i].a)) << i;
        }
    }

    TEST(GIDilationHalf, NeighboursWeighByAlphaAndTheMaskKeepsCharts)
    {
        HalfTables tables;
        // Reds 2 (alpha 1) and 0.5 (alpha 0.25): (2 + 0.125) / 1.25 = 1.7,
        // alpha 1.25 / 2; then chart 2's blue must not reach chart 1.
        std::vector<GIHalfPixel> a = {Px(2, 0, 0, 1), GIHalfPixel(), Px(0.5f, 0, 0, 0.25f)}, b(3);
        GIHalfPixel* src = a.data();
        GIHalfPixel* dst = b.data();
        Dilate(src, dst, 3, 1, 3, nullptr);
        // 1.7 has no exact half value. Between 1 and 2 neighbouring halves are 1/1024 apart, so a
        // tolerance of 0.001 covers the rounding in either direction, while 0.625 is exact and
        // needs none.
        EXPECT_NEAR(1.7f, F(src[1].r), 1e-3f);
        EXPECT_FLOAT_EQ(0.625f, F(src[1].a));

        std::vector<GIHalfPixel> c = {Px(3, 0, 0, 1), GIHalfPixel(), Px(0, 0, 5, 1), GIHalfPixel()};
        std::vector<GIHalfPixel> d(4, Px(7, 7, 7, 7));
        const int32_t mask[4] = {1, 1, 2, 3};
        // The first Dilate exchanged the pointers, so both are set anew for the second image.
        src = c.data();
        dst = d.data();
        Dilate(src, dst, 4, 1, 4, mask);
        EXPECT_FLOAT_EQ(3.0f, F(src[1].r));
        EXPECT_FLOAT_EQ(0.0f, F(src[1].b)) << "no blue from chart 2";
        EXPECT_FLOAT_EQ(7.0f, F(src[3].r)) << "no neighbour of its chart: left as it was";
    }

    TEST(GIDilationHalf, DownsamplingTableIncludingOddAndTinySizes)
    {
        HalfTables tables;
        const struct
        {
            int w, h;
        } cases[] = {{4, 4}, {1, 1}, {1, 2}, {2, 1}, {3, 3}, {5, 2}, {3, 1}, {7, 5}};
        // No texel in these images is negative, so -99 cannot be mistaken for a result. Guards are
        // compared by their raw bits.
        const GIHalfPixel guard = Px(-99, -99, -99, -99);
        for (const auto& c : cases)
        {
            const int n = c.w * c.h;
            std::vector<GIHalfPixel> image(size_t(n) + 16, guard);
            for (int i = 0; i < n; ++i)
                image[i] = Px(float(i), float(2 * i), 0.5f, 1);
            const std::vector<GIHalfPixel> original(image.begin(), image.begin() + n);
            Downsample(image.data(), c.w, c.h, c.w);
            const int ow = DownsampledSize(c.w), oh = DownsampledSize(c.h), os = DownsampledSize(c.w);
            for (int y = 0; y < oh; ++y)
                for (int x = 0; x < ow; ++x)
                {
                    const int x0 = std::min(2 * x, c.w - 1), x1 = std::min(2 * x + 1, c.w - 1);
                    const int y0 = std::min(2 * y, c.h - 1), y1 = std::min(2 * y + 1, c.h - 1);
                    // Whole numbers below 36: the quarter of their sum is exact in half.
                    const float mean = (F(original[y0 * c.w + x0].r) + F(original[y0 * c.w + x1].r) + F(original[y1 * c.w + x0].r) +
                                        F(original[y1 * c.w + x1].r)) / 4;
                    // No flooring here, unlike the byte version: the first block of the 4 x 4
                    // image averages 0, 1, 4 and 5 to 2.5.
                    EXPECT_FLOAT_EQ(mean, F(image[y * os + x].r)) << c.w << "x" << c.h << " at " << x << "," << y;
                    EXPECT_FLOAT_EQ(2 * mean, F(image[y * os + x].g)) << c.w << "x" << c.h << " at " << x << "," << y;
                    // Blue is 0.5 in each texel of the image, so a block that wrongly took in a
                    // guard of -99 would move this average.
                    EXPECT_FLOAT_EQ(0.5f, F(image[y * os + x].b));
                }
            for (int i = n; i < n + 16; ++i)
                EXPECT_EQ(guard.r, image[i].r) << c.w << "x" << c.h << ": nothing written past the image";
        }
    }

    TEST(GIDilationHalf, DilateAndDownsampleSizesIncludingOddAndTiny)
    {
        HalfTables tables;
        // Same cases as for bytes, with 8 in place of 100: 3 x 3 ends at 8 / 4 = 2 and 1 x 6 at (8
        // + 4) / 2 = 6. The added last case skips dilation, so one 8 is averaged with three zeros
        // to 2.
        const struct
        {
            int w, h, downsamples, passes, outW, outH;
            float firstRed;
        } cases[] = {{4, 4, 1, 1, 2, 2, 8}, {4, 4, 0, 2, 4, 4, 8}, {1, 1, 1, 3, 1, 1, 8}, {2, 1, 1, 1, 1, 1, 8},
                     {5, 3, 1, 1, 3, 2, 8}, {3, 3, 2, 1, 1, 1, 2}, {1, 6, 2, 2, 1, 2, 6}, {2, 2, 1, 0, 1, 1, 2}};
        const GIHalfPixel guard = Px(-99, -99, -99, -99);
        for (const auto& c : cases)
        {
            const int n = c.w * c.h;
            std::vector<GIHalfPixel> image(static_cast<size_t>(n), GIHalfPixel());
            image[0] = Px(8, 4, 2, 1);
            const int outCount = c.outW * c.outH;
            std::vector<GIHalfPixel> out(size_t(outCount) + 8, guard);
            DilateAndDownsampleFP16(image.data(), c.w, c.h, c.downsamples, c.passes, out.data(), nullptr);
            EXPECT_FLOAT_EQ(c.firstRed, F(out[0].r)) << c.w << "x" << c.h;
            for (int i = outCount; i < outCount + 8; ++i)
                EXPECT_EQ(guard.r, out[i].r) << c.w << "x" << c.h << ": out holds exactly the final size";
        }
    }
}
