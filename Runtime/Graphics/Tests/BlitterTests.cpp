/*
 * Exercises the software blitter by checking its pixels against references: OpenCV conversions,
 * resizes and remaps, a bilinear formula written out in place, and bytes worked out by hand. Most
 * tests build a source in a cv::Mat or plain array, wrap it and a destination in ImageReference
 * views, run one blit or clear, then compare the destination memory. Noise images go with
 * conversions and exact sampling, smooth ones with interpolation, where small sub-pixel
 * differences must stay small. Destinations that must be left partly or wholly alone are filled
 * with known values first, so a stray write shows. Refusals are checked through captured log text
 * as well as unchanged bytes.
 */
#include "Runtime/Graphics/Blitter/Blitter.h"
#include "Runtime/Graphics/Format.h"
#include "Runtime/Graphics/ImagePixels.h"
#include "Runtime/Math/FloatToHalfConverter.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace BlitterTestsFile
{

using namespace blitkit;

namespace
{
    class Blitter : public ::testing::Test
    {
    protected:
        // Runs before each test, so the half-float values expected in Clears do not depend on
        // which test ran first.
        void SetUp() override { FloatToHalfConverter::InitializePrecomputeTables(); }
    };

    // Wraps the matrix's own pixels, so a blit into the view writes into m, and m must outlive the
    // view. The format is not checked against m's type: the caller has to pass a matching pair.
    // The row pitch is step[0], in bytes.
    ImageReference View(cv::Mat& m, GraphicsFormat f)
    {
        return ImageReference(m.cols, m.rows, int32_t(m.step[0]), f, m.data);
    }

    // A smooth image (slopes of a few levels a pixel), so that reference
    // interpolators with other sub-pixel precisions stay within one level.
    // A smooth image (slopes of a few levels a pixel), so that reference
    // interpolators with other sub-pixel precisions stay within one level.
    cv::Mat SmoothImage(int w, int h, int type, unsigned seed)
    {
        cv::Mat m(h, w, type);
        const int channels = m.channels();
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < channels; ++c)
                {
                    // The value stays within 128 ± 120, that is 8 to 248, so the cast to bytes
                    // never clips. The steepest slope is about 60 / 11 = 5.5 levels a pixel across
                    // and 60 / 13 = 4.6 down. The phase depends on c, so channels differ and a
                    // swapped pair is noticed. Float images hold this same 8 to 248 range, not 0
                    // to 1.
                    const double v = 128 + 60 * std::sin(x / 11.0 + c + seed) + 60 * std::cos(y / 13.0 + 2 * c);
                    if (m.depth() == CV_8U)
                        m.ptr<uint8_t>(y)[x * channels + c] = cv::saturate_cast<uint8_t>(v);
                    else
                        m.ptr<float>(y)[x * channels + c] = float(v);
                }
        return m;
    }
    cv::Mat NoiseImage(int w, int h, int type, unsigned seed)
    {
        cv::Mat m(h, w, type);
        // Setting the generator's state makes the noise repeat from run to run for the same seed,
        // size and type.
        cv::theRNG().state = seed;
        // The upper bound is exclusive, so bytes cover 0 to 255.
        cv::randu(m, 0, 256);
        return m;
    }

    // Largest absolute difference over every channel of every pixel. Use it with bounds of whole
    // levels; see the cast at the end.
    int MaxDifference(const cv::Mat& a, const cv::Mat& b)
    {
        // EXPECT rather than ASSERT, because gtest's fatal assertions can only be used in
        // functions returning void.
        EXPECT_EQ(a.size(), b.size());
        EXPECT_EQ(a.type(), b.type());
        cv::Mat d;
        cv::absdiff(a, b, d);
        double maxValue = 0;
        // minMaxLoc needs a single channel to search, so the channels are laid out side by side as
        // extra columns first.
        cv::minMaxLoc(d.reshape(1), nullptr, &maxValue);
        // The fraction is dropped: on float images a difference of 1.9 counts as 1, so a bound of
        // 1 there means "below 2".
        return int(maxValue);
    }

    TEST_F(Blitter, ConversionsMatchOpenCV)
    {
        // One conversion, described twice: by matrix types and a cvtColor code for OpenCV, and by
        // a pair of formats for the blitter. The two descriptions must name the same channel
        // orders.
        struct Case { int srcType; GraphicsFormat src; int code; int dstType; GraphicsFormat dst; };
        // The 565 row uses CV_8UC2 because OpenCV stores such a pixel as two bytes, so it is
        // compared byte by byte rather than field by field.
        const Case kCases[] = {
            { CV_8UC3, kFormatRGB8_UNorm, cv::COLOR_RGB2RGBA, CV_8UC4, kFormatRGBA8_UNorm },
            { CV_8UC3, kFormatRGB8_UNorm, cv::COLOR_RGB2BGRA, CV_8UC4, kFormatBGRA8_UNorm },
            { CV_8UC3, kFormatRGB8_UNorm, cv::COLOR_RGB2BGR, CV_8UC3, kFormatBGR8_UNorm },
            { CV_8UC4, kFormatRGBA8_UNorm, cv::COLOR_RGBA2BGRA, CV_8UC4, kFormatBGRA8_UNorm },
            { CV_8UC4, kFormatBGRA8_UNorm, cv::COLOR_BGRA2RGBA, CV_8UC4, kFormatRGBA8_UNorm },
            { CV_8UC4, kFormatRGBA8_UNorm, cv::COLOR_RGBA2RGB, CV_8UC3, kFormatRGB8_UNorm },
            { CV_8UC4, kFormatRGBA8_UNorm, cv::COLOR_RGBA2BGR, CV_8UC3, kFormatBGR8_UNorm },
            { CV_8UC3, kFormatBGR8_UNorm, cv::COLOR_BGR2RGBA, CV_8UC4, kFormatRGBA8_UNorm },
            { CV_8UC3, kFormatRGB8_UNorm, cv::COLOR_RGB2BGR565, CV_8UC2, kFormatB5G6R5_UNorm },
            { CV_8UC1, kFormatR8_UNorm, cv::COLOR_GRAY2RGBA, CV_8UC4, kFormatRGBA8_UNorm },
        };
        // 64 splits evenly into groups of 4, 8 or 16 pixels and the odd widths do not, so pixels
        // left over at a row's end are covered too.
        for (int width : { 1, 7, 37, 64, 67 })
            for (const Case& c : kCases)
            {
                SCOPED_TRACE(::testing::Message() << int(c.src) << " -> " << int(c.dst) << " width " << width);
                // The matrices are packed, so a 7-pixel RGB row is 21 bytes and rows do not start
                // on 4-byte boundaries. The destination starts at zero, so pixels left unwritten
                // differ from the noise.
                cv::Mat src = NoiseImage(width, 5, c.srcType, 7 + width), expected, ours(5, width, c.dstType, cv::Scalar::all(0));
                cv::cvtColor(src, expected, c.code);
                // OpenCV spreads grey over all three colours: 40 becomes (40, 40, 40, 255). The
                // blitter gives (40, 255, 255, 255), so green and blue are overwritten in the
                // reference.
                if (c.src == kFormatR8_UNorm)
                    expected.forEach<cv::Vec4b>([](cv::Vec4b& p, const int*) { p[1] = p[2] = 255; });  // R8 reads as (r, 1, 1, 1)
                ImageReference dst = View(ours, c.dst);
                BlitImage(View(src, c.src), dst, kImageBlitCopy);
                EXPECT_LE(MaxDifference(ours, expected), 1);
            }
        // Bytes to floats.
        cv::Mat src = NoiseImage(33, 4, CV_8UC4, 3), expected, ours(4, 33, CV_32FC4);
        src.convertTo(expected, CV_32F, 1.0 / 255.0);
        ImageReference dst = View(ours, kFormatRGBA32_SFloat);
        BlitImage(View(src, kFormatRGBA8_UNorm), dst, kImageBlitCopy);
        // Compared here in floating point, because MaxDifference returns an int and would report
        // every difference below 1 as 0.
        cv::Mat diff;
        cv::absdiff(ours, expected, diff);
        double maxDiff = 0;
        cv::minMaxLoc(diff.reshape(1), nullptr, &maxDiff);
        EXPECT_LT(maxDiff, 1e-6);
    }

    struct ScaleCase { int sw, sh, dw, dh; };
    // The first three entries shrink both sides, 40x40 to 41x39 grows one side and shrinks the
    // other, and only the last enlarges both by whole numbers (3 and 2). Tests below branch on
    // these properties, so removing an entry can leave a branch without a case.
    const ScaleCase kScales[] = { { 64, 48, 32, 24 }, { 60, 40, 40, 30 }, { 90, 30, 37, 11 }, { 16, 16, 48, 40 }, { 33, 17, 64, 64 }, { 40, 40, 41, 39 }, { 16, 16, 48, 32 } };

    TEST_F(Blitter, PointScalingMatchesOpenCVNearestExact)
    {
        for (const ScaleCase& s : kScales)
            for (auto [type, format] : { std::pair{ CV_8UC4, kFormatRGBA8_UNorm }, std::pair{ CV_8UC3, kFormatRGB8_UNorm }, std::pair{ CV_8UC1, kFormatR8_UNorm } })
            {
                SCOPED_TRACE(::testing::Message() << s.sw << "x" << s.sh << " -> " << s.dw << "x" << s.dh << " format " << int(format));
                cv::Mat src = NoiseImage(s.sw, s.sh, type, 11), expected, ours(s.dh, s.dw, type);
                // Our point sampler reads column ((du >> 1) + j du) >> 16 in
                // 16.16; the reference samples the same positions.
                cv::Mat mapX(s.dh, s.dw, CV_32F), mapY(s.dh, s.dw, CV_32F);
                // Source pixels per destination pixel in 16.16, rounded down. For 60 to 40 this is
                // 98304, or 1.5, and starting half a step in, the first columns read are 0, 2, 3
                // and 5.
                const int32_t du = (s.sw << 16) / s.dw, dv = (s.sh << 16) / s.dh;
                for (int y = 0; y < s.dh; ++y)
                    for (int x = 0; x < s.dw; ++x)
                    {
                        // The shift leaves whole column numbers, so the nearest-neighbour remap
                        // has nothing to round and its own rounding rule cannot matter.
                        mapX.at<float>(y, x) = float(((du >> 1) + x * du) >> 16);
                        mapY.at<float>(y, x) = float(((dv >> 1) + y * dv) >> 16);
                    }
                cv::remap(src, expected, mapX, mapY, cv::INTER_NEAREST);
                ImageReference dst = View(ours, format);
                BlitImage(View(src, format), dst, kImageBlitPointScale);
                // No tolerance: on noise, reading a neighbouring pixel would almost surely give
                // another value.
                EXPECT_EQ(MaxDifference(ours, expected), 0);
                // For 16 to 48 the step is 21845 and the columns read are 0, 0, 0, 1 and so on,
                // each source pixel three times. With other ratios the two samplers may pick
                // different pixels, so only this case is compared.
                if (s.dw % s.sw == 0 && s.dh % s.sh == 0)  // whole-number enlargements: the same samples
                {
                    cv::resize(src, expected, cv::Size(s.dw, s.dh), 0, 0, cv::INTER_NEAREST_EXACT);
                    EXPECT_EQ(MaxDifference(ours, expected), 0);
                }
            }
    }

    TEST_F(Blitter, BilinearScalingMatchesOpenCV)
    {
        for (const ScaleCase& s : kScales)
            for (auto [type, format] : { std::pair{ CV_8UC4, kFormatRGBA8_UNorm }, std::pair{ CV_8UC3, kFormatBGR8_UNorm },
                                         std::pair{ CV_8UC1, kFormatAlpha8_UNorm }, std::pair{ CV_8UC2, kFormatRG8_UNorm },
                                         std::pair{ CV_32FC4, kFormatRGBA32_SFloat }, std::pair{ CV_32FC1, kFormatR32_SFloat } })
            {
                SCOPED_TRACE(::testing::Message() << s.sw << "x" << s.sh << " -> " << s.dw << "x" << s.dh << " format " << int(format));
                cv::Mat src = SmoothImage(s.sw, s.sh, type, 5), expected, ours(s.dh, s.dw, type);
                ImageReference dst = View(ours, format);
                BlitImage(View(src, format), dst, kImageBlitBilinearScale);
                if (s.dw < s.sw && s.dh < s.sh)
                {
                    // Shrinking samples at pixel centres, as OpenCV's linear resize does.
                    cv::resize(src, expected, cv::Size(s.dw, s.dh), 0, 0, cv::INTER_LINEAR);
                    EXPECT_LE(MaxDifference(ours, expected), 1);
                }
                // Any direction: the same positions through OpenCV's bilinear remap.
                auto axis = [](int sz, int d, int i) {
                    // Each axis picks its rule by itself, so 40x40 to 41x39 uses the end-to-end
                    // rule across and the pixel-centre rule down.
                    if (d < sz)
                    {
                        // Shrinking: half a step in, less half a pixel. For 64 to 32 the step is
                        // 2.0 and the positions are 0.5, 2.5, 4.5, so each output lies midway
                        // between two inputs.
                        const int32_t step = (sz << 16) / d;
                        return float((step >> 1) - 32768 + i * step) / 65536.0f;
                    }
                    // Growing or equal: the first pixel maps to the first, and the last to the
                    // last or just short of it, as the step is rounded down. For 16 to 48 the step
                    // is 20915 and the last position 14.9995. The max avoids dividing by zero for
                    // a one-pixel destination.
                    const int32_t step = ((sz - 1) << 16) / std::max(d - 1, 1);
                    return float(i * step) / 65536.0f;
                };
                cv::Mat mapX(s.dh, s.dw, CV_32F), mapY(s.dh, s.dw, CV_32F);
                for (int y = 0; y < s.dh; ++y)
                    for (int x = 0; x < s.dw; ++x)
                    {
                        mapX.at<float>(y, x) = axis(s.sw, s.dw, x);
                        mapY.at<float>(y, x) = axis(s.sh, s.dh, y);
                    }
                // Where the right or lower neighbour falls outside the source, the edge pixel is
                // repeated instead of a constant border colour being used.
                cv::remap(src, expected, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
                EXPECT_LE(MaxDifference(ours, expected), 1);
            }
    }

    TEST_F(Blitter, ScaledConversionsGoThroughAWorkingLayout)
    {
        // RGB888 to RGBA8888 at half size: the same as converting with
        // OpenCV and then scaling with OpenCV.
        cv::Mat src = SmoothImage(80, 60, CV_8UC3, 9), rgba, expected, ours(30, 40, CV_8UC4);
        cv::cvtColor(src, rgba, cv::COLOR_RGB2RGBA);
        cv::resize(rgba, expected, cv::Size(40, 30), 0, 0, cv::INTER_LINEAR);
        ImageReference dst = View(ours, kFormatRGBA8_UNorm);
        BlitImage(View(src, kFormatRGB8_UNorm), dst, kImageBlitBilinearScale);
        EXPECT_LE(MaxDifference(ours, expected), 1);
        // Float source into 8-bit destination and back.
        cv::Mat f = SmoothImage(50, 50, CV_32FC4, 2), f8, fexpected, fours(25, 25, CV_8UC4);
        // The same picture in two forms: f8 holds the levels as bytes for OpenCV, fnorm holds them
        // divided by 255, the 0 to 1 range a float source needs to fill a UNorm destination.
        f.convertTo(f8, CV_8U);
        cv::Mat fnorm;
        f.convertTo(fnorm, CV_32F, 1.0 / 255.0);
        cv::resize(f8, fexpected, cv::Size(25, 25), 0, 0, cv::INTER_LINEAR);
        ImageReference fdst = View(fours, kFormatRGBA8_UNorm);
        BlitImage(View(fnorm, kFormatRGBA32_SFloat), fdst, kImageBlitBilinearScale);
        // The reference rounds to bytes before scaling and again after it, and the bound of 2
        // leaves room for that.
        EXPECT_LE(MaxDifference(fours, fexpected), 2);
    }

    TEST_F(Blitter, PointAndBilinearStepsAtTheEdges)
    {
        // Point 2x2 -> 4x4 reads columns 0, 0, 1, 1.
        uint8_t src2[4] = { 10, 20, 30, 40 }, dst4[16] = {};
        // The arguments are width, height, bytes per row, format and pixels; at one byte a pixel
        // the pitch equals the width.
        ImageReference s(2, 2, 2, kFormatR8_UNorm, src2), d(4, 4, 4, kFormatR8_UNorm, dst4);
        // The step is half a pixel (32768) and starts at 16384, so the positions are 0.25, 0.75,
        // 1.25 and 1.75 before the fraction is dropped.
        BlitImage(s, d, kImageBlitPointScale);
        const uint8_t kPoint[16] = { 10, 10, 20, 20, 10, 10, 20, 20, 30, 30, 40, 40, 30, 30, 40, 40 };
        EXPECT_EQ(std::memcmp(dst4, kPoint, 16), 0);
        // Bilinear 2 -> 4 wide: the first pixel is the first source pixel,
        // the last weighs the two 1 : 255.
        uint8_t row[2] = { 0, 255 }, wide[4] = {};
        ImageReference r(2, 1, 2, kFormatR8_UNorm, row), w(4, 1, 4, kFormatR8_UNorm, wide);
        BlitImage(r, w, kImageBlitBilinearScale);
        EXPECT_EQ(wide[0], 0);
        // The step is 65536 / 3 = 21845, so the last position is 65535, one unit short of the
        // second pixel. Its top eight fraction bits are 255, and 255 * 255 / 256 gives 254, not
        // 255.
        EXPECT_EQ(wide[3], 254);
        // Bilinear 4 -> 2: each output is the mean of two inputs.
        uint8_t four[4] = { 0, 100, 50, 150 }, two[2] = {};
        ImageReference f(4, 1, 4, kFormatR8_UNorm, four), t(2, 1, 2, kFormatR8_UNorm, two);
        BlitImage(f, t, kImageBlitBilinearScale);
        // The positions are 0.5 and 2.5, so the means are (0 + 100) / 2 and (50 + 150) / 2.
        EXPECT_EQ(two[0], 50);
        EXPECT_EQ(two[1], 100);
        // A one-pixel-wide column scaled up is interpolated vertically only.
        uint8_t column[2] = { 0, 200 }, tall[4 * 3] = {};
        ImageReference c(1, 2, 1, kFormatR8_UNorm, column), tl(3, 4, 3, kFormatR8_UNorm, tall);
        BlitImage(c, tl, kImageBlitBilinearScale);
        EXPECT_EQ(tall[0], 0);
        EXPECT_EQ(tall[2], 0);
        // The last row weighs the lower pixel by 255 / 256: 200 * 255 / 256 = 199.2, stored as
        // 199. Checking the last column shows the single source column reaches the full width.
        EXPECT_EQ(tall[11], 199);
        // R16 with yFraction 0 takes the upper row alone.
        InnerInfo info{};
        // The lower row is far brighter than the upper, so even a small weight given to it would
        // change the results. The zero-initialised info supplies yFraction 0 and start position 0.
        const uint16_t upper[2] = { 1000, 3000 }, lower[2] = { 60000, 60000 };
        uint16_t out[3] = {};
        info.src = reinterpret_cast<const uint8_t*>(upper);
        info.src2 = reinterpret_cast<const uint8_t*>(lower);
        info.dst = reinterpret_cast<uint8_t*>(out);
        info.width = 3;
        info.srcWidth = 2;
        // Half a pixel a step: the positions are 0, 0.5 and 1. The last lies exactly on the final
        // source pixel, which has no right neighbour, and must return it unchanged.
        info.du = 0x8000;
        StretchBilinearR16(info);
        EXPECT_EQ(out[0], 1000);
        EXPECT_EQ(out[1], 2000);
        EXPECT_EQ(out[2], 3000);
    }

    // The four-byte stretcher against the bilinear formula written out,
    // channel by channel, on random rows, steps and row weights.
    TEST_F(Blitter, FourByteBilinearStretcherIsExact)
    {
        // The standard fixes this generator's sequence, so a failing round number reproduces the
        // same rows on any platform.
        std::mt19937 rng(77);
        for (int round = 0; round < 200; ++round)
        {
            // Both widths can be 1, which covers a source with nothing to blend across and a
            // destination with no second pixel to step to.
            const size_t srcWidth = 1 + rng() % 40, width = 1 + rng() % 60;
            std::vector<uint8_t> upper(srcWidth * 4), lower(srcWidth * 4), out(width * 4), expected(width * 4);
            for (auto& v : upper)
                v = uint8_t(rng());
            for (auto& v : lower)
                v = uint8_t(rng());
            InnerInfo info{};
            info.src = upper.data();
            info.src2 = lower.data();
            info.dst = out.data();
            info.width = width;
            info.srcWidth = srcWidth;
            // Rounded down, so the last position never passes the last source pixel. For 3 to 5
            // pixels the step is 131072 / 4 = 32768. A source of one pixel gives a step of 0.
            info.du = uint32_t(((srcWidth - 1) << 16) / std::max<size_t>(width - 1, 1));
            info.u = 0;
            info.yFraction = rng() & 0xFFFF;
            StretchBilinearARGB8888(info);
            // Only the top eight bits of the row fraction count, so the lower row's weight runs
            // from 0 to 255 out of 256 and never reaches the whole.
            const uint32_t fy = info.yFraction >> 8;
            for (size_t j = 0; j < width; ++j)
            {
                // Read from info after the call, so the expected values rely on the stretcher
                // leaving u and du as they were set.
                const uint32_t p = info.u + uint32_t(j) * info.du;
                // At the last source pixel the right neighbour is the pixel itself, which keeps
                // the read inside the row.
                size_t x = p >> 16, x1 = x + 1 < srcWidth ? x + 1 : x;
                uint32_t fx = (p >> 8) & 0xFF;
                if (srcWidth < 2)
                    x = x1 = 0, fx = 0;
                for (int c = 0; c < 4; ++c)
                {
                    const uint32_t top = upper[4 * x + c] * (256 - fx) + upper[4 * x1 + c] * fx;
                    const uint32_t bottom = lower[4 * x + c] * (256 - fx) + lower[4 * x1 + c] * fx;
                    // Both blends are done before the single rounding; rounding after each would
                    // give other values. With top 0, bottom 255 * 256 and fy 128 the sum is
                    // 8388608, which shifts to 128, so 127.5 rounds up. The largest sum is under
                    // 2^24 and fits 32 bits.
                    expected[4 * j + c] = uint8_t((top * (256 - fy) + bottom * fy + 32768) >> 16);
                }
            }
            ASSERT_EQ(out, expected) << "round " << round;
        }
    }

    TEST_F(Blitter, PackedLayoutsScale)
    {
        // RGB565 and ARGB4444 bilinear between two flat colours stays flat.
        std::vector<uint16_t> src(16 * 16, 0x8410), dst(8 * 8);
        ImageReference s(16, 16, 32, kFormatB5G6R5_UNorm, src.data()), d(8, 8, 16, kFormatB5G6R5_UNorm, dst.data());
        BlitImage(s, d, kImageBlitBilinearScale);
        for (uint16_t v : dst)
            ASSERT_EQ(v, 0x8410);
        // As BGRA4 the nibbles from the top are alpha F, red 5, green A and blue 3. RGBA4 puts
        // alpha last, hence 0x5A3F below.
        std::fill(src.begin(), src.end(), 0xF5A3);
        ImageReference s4(16, 16, 32, kFormatBGRA4_UNorm, src.data()), d4(8, 8, 16, kFormatRGBA4_UNorm, dst.data());
        BlitImage(s4, d4, kImageBlitBilinearScale);  // through ARGB8888, converted out
        for (uint16_t v : dst)
            ASSERT_EQ(v, 0x5A3F);
        // RGB888 -> ARGB4444 point 10 -> 5 wide works in RGB888 (the wider side).
        std::vector<uint8_t> rgb(10 * 2 * 3);
        for (size_t i = 0; i < rgb.size(); ++i)
            rgb[i] = uint8_t(i * 8);
        std::vector<uint16_t> argb(5 * 2);
        ImageReference sr(10, 2, 30, kFormatRGB8_UNorm, rgb.data()), da(5, 2, 10, kFormatBGRA4_UNorm, argb.data());
        BlitImage(sr, da, kImageBlitPointScale);
        for (int x = 0; x < 5; ++x)
        {
            // Halving by point sampling reads columns 1, 3, 5, 7 and 9: the step is 2.0 and starts
            // one pixel in.
            const uint8_t* p = &rgb[(2 * x + 1) * 3];
            // Each channel keeps its top four bits, and alpha is full because the source has none.
            // For x = 0 the bytes 24, 32 and 40 give 0xF122.
            EXPECT_EQ(argb[x], uint16_t(0xF000 | ((p[0] >> 4) << 8) | ((p[1] >> 4) << 4) | (p[2] >> 4))) << x;
        }
    }

    TEST_F(Blitter, CopiesOffsetsAndFlips)
    {
        uint8_t a[4 * 4], b[4 * 4];
        for (int i = 0; i < 16; ++i)
            a[i] = uint8_t(i);
        std::memset(b, 0xEE, 16);
        ImageReference src(4, 4, 4, kFormatAlpha8_UNorm, a), dst(4, 4, 4, kFormatAlpha8_UNorm, b);
        // A negative offset moves the source left and up: destination (0, 0) receives source (2,
        // 2), which is 2 * 4 + 2 = 10. Only a 2x2 corner overlaps, and the rest keeps 0xEE.
        BlitImage(src, dst, -2, -2);
        EXPECT_EQ(b[0], 10);
        EXPECT_EQ(b[1], 11);
        EXPECT_EQ(b[4], 14);
        EXPECT_EQ(b[2], 0xEE);
        EXPECT_EQ(b[8], 0xEE);
        // Same format, different sizes, mode 0: the overlapping top-left part only.
        uint8_t small[2 * 3];
        std::memset(small, 0, sizeof(small));
        ImageReference sm(2, 3, 2, kFormatAlpha8_UNorm, small);
        BlitImage(src, sm, kImageBlitCopy);
        EXPECT_EQ(small[0], 0);
        EXPECT_EQ(small[1], 1);
        EXPECT_EQ(small[2], 4);
        // The last pixel is source column 1 of row 2, so 9. A copy that ignored the source's wider
        // pitch would put 5 here.
        EXPECT_EQ(small[5], 9);
        // A bottom-up source reverses the rows.
        BlitImageFlipY(src, dst, kImageBlitCopy);
        EXPECT_EQ(b[0], 12);
        EXPECT_EQ(b[15], 3);
        // In-place flip of a 3-row image swaps rows 0 and 2.
        uint8_t three[3 * 2] = { 1, 2, 3, 4, 5, 6 };
        ImageReference t(2, 3, 2, kFormatAlpha8_UNorm, three);
        FlipImageY(t);
        const uint8_t kFlipped[6] = { 5, 6, 3, 4, 1, 2 };
        EXPECT_EQ(std::memcmp(three, kFlipped, 6), 0);
        // Offset blit of a format without a legacy value still copies.
        uint32_t xr[4] = { 1, 2, 3, 4 }, xrDst[4] = {};
        ImageReference xs(2, 2, 8, kFormatBGR10XR_UNorm, xr), xd(2, 2, 8, kFormatBGR10XR_UNorm, xrDst);
        // One column to the right: source column 0 lands in column 1 of each row, and source
        // column 1 falls outside.
        BlitImage(xs, xd, 1, 0);
        EXPECT_EQ(xrDst[1], 1u);
        EXPECT_EQ(xrDst[3], 3u);
    }

    TEST_F(Blitter, Clears)
    {
        uint8_t argb[2 * 4] = { 1, 2, 3, 4, 5, 6, 7, 8 };
        ImageReference a(2, 1, 8, kFormatARGB8_UNorm, argb);
        // In ARGB8 alpha is the first byte of each pixel, so only bytes 0 and 4 change.
        ClearImage(a, ColorRGBA32(100, 110, 120, 130), kImageClearAlpha);
        const uint8_t kAlphaOnly[8] = { 130, 2, 3, 4, 130, 6, 7, 8 };
        EXPECT_EQ(std::memcmp(argb, kAlphaOnly, 8), 0);
        uint16_t rgb565[3] = {};
        ImageReference r(3, 1, 6, kFormatB5G6R5_UNorm, rgb565);
        ClearImage(r, ColorRGBA32(255, 128, 0, 0), kImageClearAll);
        // Red 255 fills the top five bits (0xF800) and green 128 becomes 32 of 63 (0x0400). The
        // third pixel is checked, so the whole row must have been filled.
        EXPECT_EQ(rgb565[2], 0xFC00);
        uint16_t rgba4[1] = { 0x1234 };
        ImageReference r4(1, 1, 2, kFormatRGBA4_UNorm, rgba4);
        ClearImage(r4, ColorRGBA32(0xA0, 0xB0, 0xC0, 0xD0), kImageClearColor);
        // Red, green and blue take the top nibbles A, B and C, while the old alpha nibble 4 stays.
        EXPECT_EQ(rgba4[0], 0xABC4);
        uint16_t r16[1] = { 0 };
        ImageReference rr(1, 1, 2, kFormatR16_UNorm, r16);
        ClearImage(rr, ColorRGBA32(0xAB, 0, 0, 0), kImageClearAll);
        // The byte goes into the high half and the low half is zero; it is not repeated as 0xABAB.
        EXPECT_EQ(r16[0], 0xAB00);

        // Float layouts.
        std::vector<uint16_t> half(2 * 4, 0x3C00);
        ImageReference h(2, 1, 16, kFormatRGBA16_SFloat, half.data());
        ClearImageFloat(h, ColorRGBAf(0.5f, 0.5f, 0.5f, 0.25f), kImageClearColor);
        // Half floats: 0x3C00 is 1.0, 0x3800 is 0.5 and 0x3400 is 0.25.
        EXPECT_EQ(half[0], 0x3800);
        EXPECT_EQ(half[3], 0x3C00);  // alpha kept
        ClearImageFloat(h, ColorRGBAf(0.5f, 0.5f, 0.5f, 0.25f), kImageClearAlpha);
        EXPECT_EQ(half[7], 0x3400);
        float argbF[4] = { 9, 9, 9, 9 };
        ImageReference af(1, 1, 16, kFormatARGB32_SFloat, argbF);
        ClearImageFloat(af, ColorRGBAf(1, 2, 3, 4), kImageClearColor);
        EXPECT_EQ(argbF[0], 9.0f);
        EXPECT_EQ(argbF[1], 1.0f);
        EXPECT_EQ(argbF[3], 3.0f);
        uint32_t e5[2] = { 7, 7 };
        ImageReference e(2, 1, 8, kFormatRGB9E5_UFloat, e5);
        ClearImageFloat(e, ColorRGBAf(1, 0.5f, 0.25f, 1), kImageClearAlpha);
        // This layout has no alpha, so an alpha-only clear changes nothing.
        EXPECT_EQ(e5[0], 7u);
        ClearImageFloat(e, ColorRGBAf(1, 0.5f, 0.25f, 1), kImageClearAll);
        // Three 9-bit mantissas share the exponent 16, which scales them by 1 / 256: 256, 128 and
        // 64 stand for 1, 0.5 and 0.25.
        EXPECT_EQ(e5[1], 256u | (128u << 9) | (64u << 18) | (16u << 27));

        ScopedLogCapture log;
        ClearImage(h, ColorRGBA32(1, 2, 3, 4), kImageClearAll);
        EXPECT_TRUE(log.Contains("Clearing float images not supported in player"));
    }

    TEST_F(Blitter, RefusalsLeaveTheDestinationUntouched)
    {
        std::vector<uint8_t> src(64 * 4, 1), dst(64 * 4, 0xEE);
        // One snapshot serves the blocks below, since none of them may change dst.
        const std::vector<uint8_t> before = dst;
        ScopedLogCapture log;
        {
            // Formats without a layout record are refused, never copied as
            // one byte a pixel.
            ImageReference s(8, 8, 32, kFormatRGB10A2_UNorm, src.data()), d(8, 8, 32, kFormatRGB10A2_UNorm, dst.data());
            BlitImage(s, d, kImageBlitCopy);
            BlitImage(s, d, 1, 1);
            ClearImage(d, ColorRGBA32(1, 2, 3, 4), kImageClearAll);
            FlipImageY(d);
            EXPECT_TRUE(log.Contains("Blitting between formats 75 -> 75 is not supported"));
            // A single comparison covers all four calls above: the copy, the offset copy, the
            // clear and the flip.
            EXPECT_EQ(dst, before);
        }
        {
            // Cleared so that a line logged by the previous block cannot satisfy this one's check.
            log.Clear();
            ImageReference s(8, 8, 24, kFormatRGB8_UNorm, src.data()), d(8, 8, 32, kFormatBGR10XR_UNorm, dst.data());
            BlitImage(s, d, kImageBlitCopy);
            EXPECT_TRUE(log.Contains("Remapping between formats 7 -> 84 is not supported"));
            BlitImage(s, d, kImageBlitBilinearScale);
            EXPECT_EQ(dst, before);
        }
        {
            log.Clear();
            ImageReference s(8, 8, 128, kFormatRGBA32_SFloat, src.data()), d(4, 4, 32, kFormatRGBA16_SFloat, dst.data());
            BlitBilinearFloat(s, d);
            EXPECT_TRUE(log.Contains("Bilinear floating-point blitter is not supported for different pixel formats"));
            EXPECT_EQ(dst, before);
        }
        {
            // 16.16 steps: sides of 32768 and more are refused.
            log.Clear();
            // 32768 << 16 is 2^31, one more than a signed 32-bit value holds, while 32767 still
            // fits. This block tests both sides of that limit.
            std::vector<uint8_t> wide(32768, 5);
            uint8_t out[2] = { 0xEE, 0xEE };
            ImageReference s(32768, 1, 32768, kFormatR8_UNorm, wide.data()), d(2, 1, 2, kFormatR8_UNorm, out);
            BlitImage(s, d, kImageBlitBilinearScale);
            BlitImage(s, d, kImageBlitPointScale);
            EXPECT_TRUE(log.Contains("sides must be below 32768"));
            EXPECT_EQ(out[0], 0xEE);
            // The same buffer seen one pixel narrower is accepted. The source is flat, so both
            // outputs must be 5 whatever positions are sampled.
            ImageReference s2(32767, 1, 32767, kFormatR8_UNorm, wide.data());
            BlitImage(s2, d, kImageBlitBilinearScale);
            EXPECT_EQ(out[0], 5);
            EXPECT_EQ(out[1], 5);
        }
        {
            // Empty images: nothing, not even a message.
            log.Clear();
            ImageReference empty, d(8, 8, 32, kFormatRGBA8_UNorm, dst.data());
            BlitImage(empty, d, kImageBlitBilinearScale);
            EXPECT_TRUE(log.GetLines().empty());
        }
    }
}
} // namespace BlitterTestsFile
