// Smoothing of a whole feature-point set per frame (positions with every
// factor on, then qualities), and the ears on top.
#include "FaceCore/Smoothing/KalethSmoothingFilter.h"

#include <benchmark/benchmark.h>

#include <random>

using KalethSDK::FDP;
using KalethSDK::KalethSmoothingFilter;

namespace
{
    // Each call draws fresh jitter from the caller's generator, so successive faces differ
    // slightly. Point 1 of group 2 lands within 1 of (320, 203), and qualities stay around 0.7 to
    // 0.9.
    FDP Face(std::mt19937& rng)
    {
        std::uniform_real_distribution<float> jitter(-1.0f, 1.0f);
        FDP points;
        for (int g = FDP::kFirstGroup; g <= FDP::kLastGroup; ++g)
            for (int n = 1; n <= FDP::groupSize(g); ++n)
            {
                points.setFPPos(g, n, 300.0f + 10.0f * g + jitter(rng), 200.0f + 3.0f * n + jitter(rng), 0.0f);
                points.setFPQuality(g, n, 0.8f + 0.1f * jitter(rng));
            }
        return points;
    }

    void Run(benchmark::State& state, bool ears)
    {
        CvMat* factors = cvCreateMat(8, 1, CV_32FC1);
        for (int i = 0; i < 8; ++i)
            factors->data.fl[i] = 1.0f;
        KalethSmoothingFilter filter(factors);
        cvReleaseMat(&factors);
        std::mt19937 rng(5);
        // A few frames to pick from, so the history really moves.
        FDP frames[4] = {Face(rng), Face(rng), Face(rng), Face(rng)};
        FDP points;
        std::int64_t time = 0;
        // Warm-up outside the timed loop: the quality smoothing only starts averaging once time
        // exceeds the 310 ms window, which the eleventh frame reaches at 330 ms. Twenty frames
        // also fill that window, which holds 10 samples at 33 ms spacing.
        for (int i = 0; i < 20; ++i, time += 33)
        {
            points = frames[i % 4];
            filter.enable();
            filter.startFrame();
            filter.do_smoothing(&points, time);
        }
        std::size_t i = 0;
        for (auto _ : state)
        {
            // Smoothing works in place, so each iteration needs a new copy of a raw frame;
            // otherwise the filter would be fed its own output. The pause keeps the copy out of
            // the measured time.
            state.PauseTiming();
            points = frames[i++ % 4];
            state.ResumeTiming();
            filter.enable();
            filter.startFrame();
            filter.do_smoothing(&points, time);
            if (ears)
                filter.do_smoothingEars(&points, time);
            benchmark::DoNotOptimize(points.getFPPos(2, 1)[0]);
            time += 33;
        }
    }

    void BM_DoSmoothing(benchmark::State& state) { Run(state, false); }
    BENCHMARK(BM_DoSmoothing)->Unit(benchmark::kMicrosecond);

    void BM_DoSmoothingWithEars(benchmark::State& state) { Run(state, true); }
    BENCHMARK(BM_DoSmoothingWithEars)->Unit(benchmark::kMicrosecond);
}
