#include "Runtime/GI/GIDilation.h"
#include "Runtime/GI/GIFilePaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace GIDilationTestsFile
{
    const ColorRGBA32 kEmpty(0, 0, 0, 0);

    bool Same(const ColorRGBA32& a, const ColorRGBA32& b) { return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a; }

    TEST(GIDilation, ACoveredCentreFillsAllEightNeighbours)
    {
        std::vector<ColorRGBA32> a(9, kEmpty), b(9, kEmpty);
        a[4] = ColorRGBA32(10, 20, 30, 255);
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
        std::vector<ColorRGBA32> b(4, ColorRGBA32(7, 7, 7, 7));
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
            std::vector<ColorRGBA32> image(size_t(n) + 16, ColorRGBA32(0xEE, 0xEE, 0xEE, 0xEE));
            for (int i = 0; i < n; ++i)
                image[i] = ColorRGBA32(uint8_t(i * 5), uint8_t(i), 0, 255);
            const std::vector<ColorRGBA32> original(image.begin(), image.begin() + n);
            Downsample(image.data(), c.w, c.h, c.w);
            const int ow = DownsampledSize(c.w), oh = DownsampledSize(c.h), os = DownsampledSize(c.w);
            for (int y = 0; y < oh; ++y)
                for (int x = 0; x < ow; ++x)
                {
                    const int x0 = std::min(2 * x, c.w - 1), x1 = std::min(2 * x + 1, c.w - 1);
                    const int y0 = std::min(2 * y, c.h - 1), y1 = std::min(2 * y + 1, c.h - 1);
                    const int sum = original[y0 * c.w + x0].r + original[y0 * c.w + x1].r + original[y1 * c.w + x0].r + original[y1 * c.w + x1].r;
                    EXPECT_EQ(sum / 4, image[y * os + x].r) << c.w << "x" << c.h << " at " << x << "," << y;
                }
            for (int i = n; i < n + 16; ++i)
                EXPECT_EQ(0xEE, image[i].r) << c.w << "x" << c.h << ": nothing written past the image";
        }
    }

    TEST(GIDilation, DilateAndDownsampleSizesIncludingOddAndTiny)
    {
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
        DilateAndDownsample(image.data(), 2, 2, 0, 0, out.data(), nullptr);
        EXPECT_TRUE(Same(kEmpty, out[3]));
        ChartMask* mask = ChartMask::Create(3, 3);
        ASSERT_NE(nullptr, mask);
        for (int i = 0; i < 9; ++i)
            mask->GetValues()[i] = i;   // every texel its own chart
        DilateAndDownsample(image.data(), 2, 2, 0, 1, out.data(), mask);
        EXPECT_TRUE(Same(ColorRGBA32(9, 9, 9, 255), out[3])) << "a 3 x 3 mask does not fit a 2 x 2 image";
        mask->Release();
    }
}
