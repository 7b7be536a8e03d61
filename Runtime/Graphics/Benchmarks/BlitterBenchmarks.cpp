// The blitter's hot paths against their obvious peers, same work on both
// sides: RGB888 -> RGBA8888 conversion against OpenCV's cvtColor, bilinear
// scaling against OpenCV's linear resize, and a same-format copy against
// memcpy. OpenCV runs on one thread, as the blitter does.
#include "Runtime/Allocator/Benchmarks/EngineBenchmarkMain.h"
#include "Runtime/Graphics/Blitter/Blitter.h"
#include "Runtime/Math/FloatToHalfConverter.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstring>

namespace
{
    struct Size2 { int w, h; };
    // state.range(0) indexes this table, so the Arg values registered at the end must be 0 or 1.
    // The scaling benchmarks also read entry 1 - range(0), which stays in bounds only while there
    // are exactly two sizes.
    const Size2 kSizes[] = { { 1280, 720 }, { 1920, 1080 } };

    cv::Mat Noise(int w, int h, int type)
    {
        // cv::Mat takes rows before columns, hence height first. The upper bound of randu is
        // exclusive, so 256 lets bytes reach 255.
        cv::Mat m(h, w, type);
        cv::randu(m, 0, 256);
        return m;
    }
    // The stride is the Mat's own byte distance between rows, 3840 for a 1280-wide CV_8UC3 image.
    // Nothing checks f against the Mat's type, so the caller must pass a format with the same
    // bytes per pixel.
    ImageReference View(cv::Mat& m, GraphicsFormat f) { return ImageReference(m.cols, m.rows, int32_t(m.step[0]), f, m.data); }

    // Called ahead of the timed loop, which keeps the table set-up out of the measurement.
    void SetUpOpenCV()
    {
        cv::setNumThreads(1);
        FloatToHalfConverter::InitializePrecomputeTables();
        blitkit::InitRemapBlitterTable();
    }

    void BM_ConvertRGB888ToRGBA8888_Blitter(benchmark::State& state)
    {
        SetUpOpenCV();
        const Size2 s = kSizes[state.range(0)];
        cv::Mat src = Noise(s.w, s.h, CV_8UC3), dst(s.h, s.w, CV_8UC4);
        ImageReference from = View(src, kFormatRGB8_UNorm), to = View(dst, kFormatRGBA8_UNorm);
        for (auto _ : state)
        {
            blitkit::BlitImage(from, to, kImageBlitCopy);
            benchmark::DoNotOptimize(dst.data);
        }
        // Counts source bytes at 3 per pixel, 2,764,800 per 720p pass. The OpenCV side must count
        // the same way for the two rates to compare.
        state.SetBytesProcessed(state.iterations() * int64_t(s.w) * s.h * 3);
    }
    void BM_ConvertRGB888ToRGBA8888_OpenCV(benchmark::State& state)
    {
        SetUpOpenCV();
        const Size2 s = kSizes[state.range(0)];
        cv::Mat src = Noise(s.w, s.h, CV_8UC3), dst(s.h, s.w, CV_8UC4);
        for (auto _ : state)
        {
            // dst already has the size and type cvtColor produces, so OpenCV reuses its memory and
            // the loop times no allocation.
            cv::cvtColor(src, dst, cv::COLOR_RGB2RGBA);
            benchmark::DoNotOptimize(dst.data);
        }
        state.SetBytesProcessed(state.iterations() * int64_t(s.w) * s.h * 3);
    }

    // Bilinear RGBA8888: 720p -> 1080p (range 0) and 1080p -> 720p (range 1).
    void BM_BilinearScaleRGBA8888_Blitter(benchmark::State& state)
    {
        SetUpOpenCV();
        // The two entries swap roles with the argument: the scale is 1.5 on each axis for range 0
        // and 2/3 for range 1.
        const Size2 from = kSizes[state.range(0)], to = kSizes[1 - state.range(0)];
        cv::Mat src = Noise(from.w, from.h, CV_8UC4), dst(to.h, to.w, CV_8UC4);
        ImageReference a = View(src, kFormatRGBA8_UNorm), b = View(dst, kFormatRGBA8_UNorm);
        for (auto _ : state)
        {
            blitkit::BlitImage(a, b, kImageBlitBilinearScale);
            benchmark::DoNotOptimize(dst.data);
        }
        // Items are destination pixels: 2,073,600 per pass for range 0 and 921,600 for range 1.
        state.SetItemsProcessed(state.iterations() * int64_t(to.w) * to.h);
    }
    void BM_BilinearScaleRGBA8888_OpenCV(benchmark::State& state)
    {
        SetUpOpenCV();
        const Size2 from = kSizes[state.range(0)], to = kSizes[1 - state.range(0)];
        cv::Mat src = Noise(from.w, from.h, CV_8UC4), dst(to.h, to.w, CV_8UC4);
        for (auto _ : state)
        {
            // Zero scale factors make OpenCV derive them from the two image sizes.
            cv::resize(src, dst, dst.size(), 0, 0, cv::INTER_LINEAR);
            benchmark::DoNotOptimize(dst.data);
        }
        state.SetItemsProcessed(state.iterations() * int64_t(to.w) * to.h);
    }

    // Same-format copy of a whole RGBA8888 image.
    void BM_CopyRGBA8888_Blitter(benchmark::State& state)
    {
        const Size2 s = kSizes[state.range(0)];
        cv::Mat src = Noise(s.w, s.h, CV_8UC4), dst(s.h, s.w, CV_8UC4);
        ImageReference from = View(src, kFormatRGBA8_UNorm), to = View(dst, kFormatRGBA8_UNorm);
        for (auto _ : state)
        {
            blitkit::BlitImage(from, to, kImageBlitCopy);
            benchmark::DoNotOptimize(dst.data);
        }
        state.SetBytesProcessed(state.iterations() * int64_t(s.w) * s.h * 4);
    }
    // The volatile pointer is read again at each call, so the compiler can neither inline the copy
    // nor drop it.
    void* (*volatile g_Memcpy)(void*, const void*, size_t) = std::memcpy;
    void BM_CopyRGBA8888_Memcpy(benchmark::State& state)
    {
        const Size2 s = kSizes[state.range(0)];
        cv::Mat src = Noise(s.w, s.h, CV_8UC4), dst(s.h, s.w, CV_8UC4);
        for (auto _ : state)
        {
            // One call can cover the image because a Mat that allocates its own pixels has no
            // padding between rows.
            g_Memcpy(dst.data, src.data, size_t(s.w) * s.h * 4);
            benchmark::DoNotOptimize(dst.data);
        }
        state.SetBytesProcessed(state.iterations() * int64_t(s.w) * s.h * 4);
    }
}

BENCHMARK(BM_ConvertRGB888ToRGBA8888_Blitter)->Arg(0)->Arg(1);
BENCHMARK(BM_ConvertRGB888ToRGBA8888_OpenCV)->Arg(0)->Arg(1);
BENCHMARK(BM_BilinearScaleRGBA8888_Blitter)->Arg(0)->Arg(1);
BENCHMARK(BM_BilinearScaleRGBA8888_OpenCV)->Arg(0)->Arg(1);
BENCHMARK(BM_CopyRGBA8888_Blitter)->Arg(0)->Arg(1);
BENCHMARK(BM_CopyRGBA8888_Memcpy)->Arg(0)->Arg(1);

TAVRIN_BENCHMARK_MAIN()
