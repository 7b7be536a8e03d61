/*
 * Checks the Savitzky-Golay blend and the adaptive average of SmoothingFilter, then the way
 * KalethSmoothingFilter applies smoothing to face points, qualities and iris radii. Each test
 * drives a filter frame by frame: startFrame rewinds the channel cursor, then the smoothing calls
 * take channels in order and overwrite the given values in place. The history of a channel carries
 * over between frames, so the same value has to come at the same position in every frame.
 * ReferenceBlend recomputes the Savitzky-Golay result from recorded raw samples and serves as the
 * yardstick for irregular frame times.
 */
#include "FaceCore/Smoothing/KalethSmoothingFilter.h"
#include "FaceCore/Smoothing/SmoothingFilter.h"

#include <opencv2/core.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <random>
#include <utility>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace SmoothingFilterTestsFile
{

using KalethSDK::FDP;
using KalethSDK::KalethSmoothingFilter;
using KalethSDK::SmoothingFilter;

namespace
{
    // Larger than the sample count of any window used here (at most 20), so the window and not the
    // capacity decides what is averaged. It is also the shortest window in milliseconds, see
    // WindowIsClampedToHistoryAndOneSecond.
    constexpr int kHistory = 31;
    // With frames 33 ms apart this covers ages 0 to 297 ms, which is 10 samples.
    constexpr int kWindow = 310;
    constexpr std::int64_t kFrame = 33;

    // One Savitzky-Golay frame over the given values and factors.
    void SG(SmoothingFilter& f, std::vector<float>& values, const std::vector<float>& factors, std::int64_t time,
            int window = kWindow)
    {
        // The filter writes through these pointers, so the results land in the caller's vector.
        // `factors` is read by position and needs an entry for each value.
        std::vector<float*> ptrs;
        for (float& v : values)
            ptrs.push_back(&v);
        f.startFrame();
        f.smooth_w_time_SG(ptrs.data(), int(values.size()), time, window, factors.data());
    }

    // One adaptive-average frame of one value with the quality parameters.
    float Adaptive(SmoothingFilter& f, float value, std::int64_t time)
    {
        // `value` is a copy: the filter smooths it in place and the caller's raw value stays as it
        // was.
        f.startFrame();
        f.smooth_w_time(&value, 1, time, kWindow, 0.5f, 0.05f, 1.0f, 0.5f, 1.0f);
        return value;
    }

    // A still face: every point of every group defined, at a fixed place.
    FDP StillFace(float quality)
    {
        FDP points;
        for (int g = FDP::kFirstGroup; g <= FDP::kLastGroup; ++g)
            for (int n = 1; n <= FDP::groupSize(g); ++n)
            {
                // The x tells the group and the y the point, so 3.5 lies at (0.3, 0.05) and a
                // mix-up between points shows as a wrong position.
                points.setFPPos(g, n, 0.1f * float(g), 0.01f * float(n), 0.0f);
                points.setFPQuality(g, n, quality);
            }
        return points;
    }

    // One float row per factor. The caller owns the matrix and frees it with cvReleaseMat.
    CvMat* Factors(std::vector<float> values)
    {
        CvMat* m = cvCreateMat(int(values.size()), 1, CV_32FC1);
        for (std::size_t i = 0; i < values.size(); ++i)
            m->data.fl[i] = values[i];
        return m;
    }
}

TEST(SmoothingFilter, ConstantInputStaysConstant)
{
    SmoothingFilter sg(4, kHistory);
    SmoothingFilter avg(1, kHistory);
    // 40 frames are more than the 31 samples of history, so the run also covers old samples being
    // replaced.
    for (int frame = 0; frame < 40; ++frame)
    {
        const std::int64_t t = frame * kFrame;
        std::vector<float> values = {123.5f, -7.25f, 0.5f};
        // Factor 0 weighs the three fits by their residuals alone, while 10 all but leaves the
        // plain mean; a constant has to survive both extremes.
        SG(sg, values, {0.0f, 3.0f, 10.0f}, t);
        EXPECT_NEAR(values[0], 123.5f, 1e-3f) << frame;
        EXPECT_NEAR(values[1], -7.25f, 1e-4f) << frame;
        EXPECT_NEAR(values[2], 0.5f, 1e-5f) << frame;
        EXPECT_NEAR(Adaptive(avg, 0.7f, t), 0.7f, 1e-5f) << frame;
    }
}

TEST(SmoothingFilter, FollowsAStepWithinTheWindow)
{
    SmoothingFilter sg(1, kHistory);
    SmoothingFilter avg(1, kHistory);
    float sgOut = 0.0f;
    float avgOut = 0.0f;
    int frame = 0;
    for (; frame < 20; ++frame)
    {
        std::vector<float> v = {0.0f};
        SG(sg, v, {2.0f}, frame * kFrame);
        Adaptive(avg, 0.0f, frame * kFrame);
    }
    // The window holds 10 frames of 33 ms: after that many every sample in
    // it is the new value.
    for (int after = 0; after < 10; ++after, ++frame)
    {
        std::vector<float> v = {1.0f};
        SG(sg, v, {2.0f}, frame * kFrame);
        sgOut = v[0];
        avgOut = Adaptive(avg, 1.0f, frame * kFrame);
        // The degree-4 fit may swing past a step, so the bounds allow some overshoot on either
        // side but no runaway.
        EXPECT_GT(sgOut, -0.2f);
        EXPECT_LT(sgOut, 1.2f);
    }
    EXPECT_NEAR(sgOut, 1.0f, 1e-4f);
    EXPECT_NEAR(avgOut, 1.0f, 1e-4f);
}

// Samples from the far end of the 64-bit range lie outside any window: a
// time stamp that jumps across the range gives the new value alone, never an
// age wrapped into the window.
TEST(SmoothingFilter, TimeStampsJumpingAcrossTheRangeLeaveOldSamplesOutside)
{
    // The last old sample is at kMin + 627. Its age at kMax does not fit 64 bits: plain wrapping
    // subtraction would give -628, which is below 310 and would pass for a recent sample.
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    SmoothingFilter sg(1, kHistory);
    SmoothingFilter avg(1, kHistory);
    for (int frame = 0; frame < 20; ++frame)
    {
        std::vector<float> v = {0.0f};
        SG(sg, v, {2.0f}, kMin + frame * kFrame);
        Adaptive(avg, 0.0f, kMin + frame * kFrame);
    }
    std::vector<float> v = {1.0f};
    SG(sg, v, {2.0f}, kMax);
    // With a single sample in the window the fits have too little to work on, so the raw value
    // comes through.
    EXPECT_FLOAT_EQ(v[0], 1.0f);
    EXPECT_FLOAT_EQ(Adaptive(avg, 1.0f, kMax), 1.0f);
}

TEST(SmoothingFilter, AdaptiveAverageShortensForAMovingValue)
{
    // Steady but noisy: the spread stays at its floor and the average is
    // long, so the noise is largely removed.
    SmoothingFilter steady(1, kHistory);
    float out = 0.0f;
    for (int frame = 0; frame < 30; ++frame)
        out = Adaptive(steady, frame % 2 ? 0.1f : 0.0f, frame * kFrame);
    // The last 10 samples are five of 0.1 and five of 0, with an even mean of 0.05. The tolerance
    // leaves room for weights that lean towards the newest sample.
    EXPECT_NEAR(out, 0.05f, 0.015f);

    // A jump: the newest sample gets most of the weight. With every weight
    // equal (a plain mean over the 10 samples) the output would be 0.1.
    SmoothingFilter moving(1, kHistory);
    for (int frame = 0; frame < 20; ++frame)
        Adaptive(moving, 0.0f, frame * kFrame);
    out = Adaptive(moving, 1.0f, 20 * kFrame);
    // All the other samples are 0, so the output equals the newest sample's share of the total
    // weight: more than half, yet below 1 because the older ones still count.
    EXPECT_GT(out, 0.5f);
    EXPECT_LT(out, 1.0f);
}

// The blend computed the plain way, from the recorded samples of each
// channel: Savitzky-Golay estimates from the pseudo-inverse of the
// sample-index matrix, residuals from least-squares fits over the sample
// times, every fit weighed by its residual and the channel's factor.
std::vector<float> ReferenceBlend(const std::vector<std::deque<std::pair<std::int64_t, float>>>& history,
                                  const std::vector<float>& factors, std::int64_t time, int window)
{
    // Needs at least one channel, and the current frame's raw samples already recorded in every
    // channel, with the same time stamps throughout.
    const int m = int(history.size());
    // Channel 0 stands for all when the window is cut. The comparison is strict: a sample exactly
    // `window` old is out.
    std::vector<std::pair<std::int64_t, float>> first;
    for (const auto& sample : history[0])
        if (time - sample.first < window)
            first.push_back(sample);
    const int n = int(first.size());
    // Starts as the newest raw values, which is also the answer when there are fewer samples than
    // the five coefficients of the degree-4 fit.
    std::vector<float> out(static_cast<std::size_t>(m));
    for (int j = 0; j < m; ++j)
        out[std::size_t(j)] = history[std::size_t(j)].back().second;
    if (n < 5)
        return out;
    cv::Mat V(n, m, CV_64F);
    // Takes the last n samples of each channel, oldest in row 0. With 12 recorded and n = 10, rows
    // 0 to 9 read samples 2 to 11.
    for (int j = 0; j < m; ++j)
        for (int r = 0; r < n; ++r)
            V.at<double>(r, j) = history[std::size_t(j)][history[std::size_t(j)].size() - std::size_t(n - r)].second;
    std::vector<double> weighted(static_cast<std::size_t>(m), 0.0), weights(static_cast<std::size_t>(m), 0.0);
    // The factor's penalty grows with the position q in this list, not with the degree. For factor
    // 0.7 the multipliers are 1, 0.497 and 0.247, so a larger factor favours the constant fit and
    // smooths more.
    const int degrees[3] = {0, 1, 4};
    for (int q = 0; q < 3; ++q)
    {
        const int p = degrees[q];
        cv::Mat A(n, p + 1, CV_64F), B(n, p + 1, CV_64F);
        for (int r = 0; r < n; ++r)
        {
            // The newest sample sits at x = 0, where a polynomial equals its constant term. That
            // is why row 0 of the pseudo-inverse alone gives the estimate.
            const double x = double(r - (n - 1));
            // Scaling keeps the fourth powers moderate: 297 ms becomes 9.9, whose fourth power is
            // about 9606 instead of 7.8e9.
            const double T = double(first[std::size_t(r)].first - first[0].first) / 30.0;
            for (int c = 0; c <= p; ++c)
            {
                A.at<double>(r, c) = std::pow(x, c);
                B.at<double>(r, c) = std::pow(T, p - c);
            }
        }
        cv::Mat pinv, C;
        cv::invert(A, pinv, cv::DECOMP_SVD);
        cv::solve(B, V, C, cv::DECOMP_SVD);
        const cv::Mat estimates = pinv.row(0) * V;
        // The residuals come from the fit over real times, the estimates from the fit over sample
        // indices. The two agree only for evenly spaced frames, so swapping one for the other
        // would show in the irregular test.
        const cv::Mat residuals = B * C - V;
        for (int j = 0; j < m; ++j)
        {
            const double ssr = residuals.col(j).dot(residuals.col(j));
            // The 1e-8 bounds the weight of a perfect fit, as for constant input, at 1e8 instead
            // of dividing by zero.
            const double w = std::exp(-double(q) * double(factors[std::size_t(j)])) / (double(m) * ssr + 1e-8);
            weighted[std::size_t(j)] += w * estimates.at<double>(0, j);
            weights[std::size_t(j)] += w;
        }
    }
    for (int j = 0; j < m; ++j)
        out[std::size_t(j)] = float(weighted[std::size_t(j)] / (weights[std::size_t(j)] + 1e-8));
    return out;
}

TEST(SmoothingFilter, BlendMatchesThePlainComputationOnIrregularTimes)
{
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    // Gaps run from 21 to 45 ms, so time always advances and a filled window holds 7 to 15
    // samples: enough for the degree-4 fit and below the history length.
    std::uniform_int_distribution<int> jitter(-12, 12);
    const std::vector<float> factors = {0.0f, 0.7f, 3.0f, 10.0f};
    SmoothingFilter f(int(factors.size()), kHistory);
    std::vector<std::deque<std::pair<std::int64_t, float>>> history(factors.size());
    std::int64_t t = 0;
    for (int frame = 0; frame < 60; ++frame, t += 33 + jitter(rng))
    {
        std::vector<float> values(factors.size());
        for (std::size_t j = 0; j < values.size(); ++j)
        {
            // A drifting coordinate of a few hundred pixels with noise.
            values[j] = 200.0f + 40.0f * float(j) + 0.2f * float(frame) * float(j + 1) + 2.0f * noise(rng);
            // Recorded before SG overwrites `values`, since the reference needs the raw input.
            history[j].push_back({t, values[j]});
        }
        const std::vector<float> expected = ReferenceBlend(history, factors, t, kWindow);
        SG(f, values, factors, t);
        for (std::size_t j = 0; j < values.size(); ++j)
            ASSERT_NEAR(values[j], expected[j], 2e-3f) << "frame " << frame << " channel " << j;
    }
}

TEST(SmoothingFilter, FewerThanFiveSamplesPassButAreRecorded)
{
    SmoothingFilter f(1, kHistory);
    const float samples[] = {0.0f, 5.0f, -3.0f, 8.0f, 1.0f, 30.0f};
    for (int frame = 0; frame < 4; ++frame)
    {
        std::vector<float> v = {samples[frame]};
        SG(f, v, {1.0f}, frame * kFrame);
        EXPECT_EQ(v[0], samples[frame]);
    }
    // Five samples: the degree-4 fit passes through all of them, so the
    // value still comes out (almost) as it went in.
    std::vector<float> v = {samples[4]};
    // By the reference's weights, the degree-4 fit has almost no residual and gets about exp(-2) /
    // 1e-8 = 1.35e7, while the mean, with squared residuals summing to 74.8, gets about 0.013.
    SG(f, v, {1.0f}, 4 * kFrame);
    EXPECT_NEAR(v[0], samples[4], 1e-3f);
    // The sixth is smoothed against the recorded five (had the first four
    // not been recorded, two samples would have left it unchanged).
    v = {samples[5]};
    SG(f, v, {1.0f}, 5 * kFrame);
    EXPECT_LT(v[0], 29.0f);

    // A reset forgets them all again.
    f.reset();
    v = {30.0f};
    SG(f, v, {1.0f}, 6 * kFrame);
    EXPECT_EQ(v[0], 30.0f);
}

TEST(SmoothingFilter, WindowIsClampedToHistoryAndOneSecond)
{
    // `window` has to behave exactly like `sameAs` and, in at least one frame, unlike
    // `differentFrom`; without the second check a filter that ignored the window would pass.
    // `spacing` is the time between frames in milliseconds.
    struct Case
    {
        int window;
        int sameAs;
        int differentFrom;
        std::int64_t spacing;
    };
    // 2000 ms is 1000 ms (20 samples 50 ms apart, not 18 as under 900);
    // 10 ms is the history length 31 (7 samples 5 ms apart, not 2).
    const Case cases[] = {{2000, 1000, 900, 50}, {10, 31, 60, 5}};
    for (const Case& c : cases)
    {
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
        SmoothingFilter given(1, kHistory), same(1, kHistory), other(1, kHistory);
        bool differs = false;
        for (int frame = 0; frame < 40; ++frame)
        {
            const float x = float(frame) * 0.3f + noise(rng);
            std::vector<float> a = {x}, b = {x}, d = {x};
            SG(given, a, {0.5f}, frame * c.spacing, c.window);
            SG(same, b, {0.5f}, frame * c.spacing, c.sameAs);
            SG(other, d, {0.5f}, frame * c.spacing, c.differentFrom);
            EXPECT_EQ(a[0], b[0]) << "window " << c.window << " frame " << frame;
            // One differing frame is enough, as the early ones agree: 1000 and 900 ms part only at
            // frame 18, when the first sample becomes 900 ms old.
            differs |= a[0] != d[0];
        }
        EXPECT_TRUE(differs) << "window " << c.window;
    }
}

TEST(SmoothingFilter, NegativeFactorSkipsWithoutAChannelAndLargeFactorsAreCapped)
{
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    SmoothingFilter withSkip(2, kHistory), plain(2, kHistory);
    // 25 has to act as 10. The filter with factor 5 shows that the factor still matters in this
    // range, so the equality is not trivial.
    SmoothingFilter capped(1, kHistory), ten(1, kHistory), five(1, kHistory);
    bool fiveDiffers = false;
    for (int frame = 0; frame < 30; ++frame)
    {
        const std::int64_t t = frame * kFrame;
        const float x = noise(rng), y = noise(rng);
        std::vector<float> skipped = {x, y}, alone = {y};
        SG(withSkip, skipped, {-0.5f, 1.0f}, t);
        SG(plain, alone, {1.0f}, t);
        // -0.5 already skips; the value need not be the -1 that KalethSmoothingFilter pads with.
        // The next value then takes channel 0, just as it does in `plain`.
        EXPECT_EQ(skipped[0], x);
        EXPECT_EQ(skipped[1], alone[0]);
        EXPECT_EQ(withSkip.cursor, 1);

        std::vector<float> a = {x}, b = {x}, c = {x};
        SG(capped, a, {25.0f}, t);
        SG(ten, b, {10.0f}, t);
        SG(five, c, {5.0f}, t);
        EXPECT_EQ(a[0], b[0]);
        fiveDiffers |= a[0] != c[0];
    }
    EXPECT_TRUE(fiveDiffers);
}

TEST(SmoothingFilter, ValuesBeyondTheLastChannelPassUnchanged)
{
    SmoothingFilter f(2, kHistory);
    for (int frame = 0; frame < 12; ++frame)
    {
        const float x = float(frame % 3);
        std::vector<float> v = {x, x, x + 5.0f};
        SG(f, v, {1.0f, 1.0f, 1.0f}, frame * kFrame);
        EXPECT_EQ(v[2], x + 5.0f);
        EXPECT_EQ(f.cursor, 2);
        float extra = 9.0f;
        // Called without startFrame, so the cursor still stands at 2 with no channel left. The
        // value has to pass and the cursor must not run on.
        f.smooth_w_time(&extra, 1, frame * kFrame + 1000, kWindow, 0.5f, 0.05f, 1.0f, 0.5f, 1.0f);
        EXPECT_EQ(extra, 9.0f);
        EXPECT_EQ(f.cursor, 2);
    }
}

TEST(SmoothingFilter, DisabledFilterAndBadArgumentsChangeNothing)
{
    SmoothingFilter f(2, kHistory);
    f.enabled = false;
    for (int frame = 0; frame < 12; ++frame)
    {
        // Alternating 0 and 1 would visibly change under smoothing, so equality shows that the
        // filter is really off.
        std::vector<float> v = {float(frame % 2)};
        SG(f, v, {1.0f}, frame * kFrame);
        EXPECT_EQ(v[0], float(frame % 2));
        EXPECT_EQ(Adaptive(f, float(frame % 2), 1000 + frame * kFrame), float(frame % 2));
    }
    // reset also switches the filter back on, so the null-pointer calls below reach an enabled
    // filter and still must not advance the cursor.
    f.reset();
    EXPECT_TRUE(f.enabled);
    f.smooth_w_time(nullptr, 1, 0, kWindow, 0.5f, 0.0f, 1.0f, 0.5f, 1.0f);
    f.smooth_w_time_SG(nullptr, 1, 0, kWindow, nullptr);
    EXPECT_EQ(f.cursor, 0);
    EXPECT_THROW(SmoothingFilter(0, kHistory), std::invalid_argument);
    EXPECT_THROW(SmoothingFilter(1, -1), std::invalid_argument);
}

TEST(KalethSmoothingFilter, DefaultFactorsSmoothOnlyQualities)
{
    // Without a factor list every factor is -1, which skips the positions; the qualities are
    // smoothed regardless.
    KalethSmoothingFilter filter(nullptr);
    for (float f : filter.factors)
        EXPECT_EQ(f, -1.0f);
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> jitter(-0.01f, 0.01f);
    bool qualitySmoothed = false;
    for (int frame = 0; frame < 30; ++frame)
    {
        // Swings by 0.2 around a mean of 0.7, so smoothing moves the quality well past the 0.05
        // asked for below.
        FDP points = StillFace(frame % 2 ? 0.9f : 0.5f);
        points.setFPPos(2, 1, 0.5f + jitter(rng), 0.5f + jitter(rng), 0.0f);
        // Copied before do_smoothing, which overwrites `points`.
        const FDP raw = points;
        filter.enable();
        filter.startFrame();
        filter.do_smoothing(&points, frame * kFrame);
        for (int g = FDP::kFirstGroup; g <= FDP::kLastGroup; ++g)
            for (int n = 1; n <= FDP::groupSize(g); ++n)
            {
                ASSERT_EQ(points.getFPPos(g, n)[0], raw.getFPPos(g, n)[0]);
                ASSERT_EQ(points.getFPPos(g, n)[1], raw.getFPPos(g, n)[1]);
            }
        qualitySmoothed |= std::fabs(points.getFPQuality(3, 5) - raw.getFPQuality(3, 5)) > 0.05f;
    }
    EXPECT_TRUE(qualitySmoothed);
}

TEST(KalethSmoothingFilter, StillFaceStaysAndAMovedFaceIsFollowed)
{
    CvMat* list = Factors({1, 1, 1, 1, 1, 1, 1, 1});
    KalethSmoothingFilter filter(list);
    // Released at once: the filter has to work from its own copy of the factors.
    cvReleaseMat(&list);
    const FDP still = StillFace(1.0f);
    int frame = 0;
    for (; frame < 15; ++frame)
    {
        FDP points = still;
        filter.enable();
        filter.startFrame();
        filter.do_smoothing(&points, frame * kFrame);
        // Runs after do_smoothing in the same frame and with the same time, without another
        // startFrame in between.
        filter.do_smoothingEars(&points, frame * kFrame);
        EXPECT_NEAR(points.getFPPos(3, 5)[0], still.getFPPos(3, 5)[0], 1e-5f);
        EXPECT_NEAR(points.getFPPos(10, 24)[1], still.getFPPos(10, 24)[1], 1e-5f);
        EXPECT_NEAR(points.getFPPos(15, 17)[0], still.getFPPos(15, 17)[0], 1e-5f);
    }
    // The face moves by 0.05 at once: within the 310 ms window the points
    // arrive there; a point outside the table is never touched.
    FDP points;
    // Eleven frames, one more than the window holds, so by the end no sample from before the move
    // is left in it.
    for (int after = 0; after < 11; ++after, ++frame)
    {
        points = still;
        for (int g = FDP::kFirstGroup; g <= FDP::kLastGroup; ++g)
            for (int n = 1; n <= FDP::groupSize(g); ++n)
                points.setFPPos(g, n, still.getFPPos(g, n)[0] + 0.05f, still.getFPPos(g, n)[1], 0.0f);
        filter.enable();
        filter.startFrame();
        filter.do_smoothing(&points, frame * kFrame);
        // Point 11.1 is outside the table, so it has to jump with the raw input in the very first
        // frame.
        EXPECT_EQ(points.getFPPos(11, 1)[0], still.getFPPos(11, 1)[0] + 0.05f);
    }
    EXPECT_NEAR(points.getFPPos(3, 5)[0], still.getFPPos(3, 5)[0] + 0.05f, 1e-4f);
    EXPECT_NEAR(points.getFPPos(2, 1)[0], still.getFPPos(2, 1)[0] + 0.05f, 1e-4f);
}

TEST(KalethSmoothingFilter, FactorListIsCopiedAndPaddedWithMinusOne)
{
    CvMat* list = Factors({0.5f, 2.0f, 3.0f});
    KalethSmoothingFilter filter(list);
    list->data.fl[0] = 9.0f;
    EXPECT_EQ(filter.factors[0], 0.5f);
    EXPECT_EQ(filter.factors[2], 3.0f);
    EXPECT_EQ(filter.factors[3], -1.0f);
    EXPECT_EQ(filter.factors[7], -1.0f);
    filter.setSmoothingFactors(list);
    EXPECT_EQ(filter.factors[0], 9.0f);
    // Null is a valid list here and brings back the skipping default.
    filter.setSmoothingFactors(nullptr);
    EXPECT_EQ(filter.factors[0], -1.0f);
    cvReleaseMat(&list);
    // Null points and radii have to be accepted without being dereferenced.
    filter.do_smoothing(nullptr, 0);
    filter.do_smoothingIris(nullptr, nullptr, nullptr, 0);
}

TEST(KalethSmoothingFilter, UnmeasuredIrisStaysAndRestartsItsEye)
{
    KalethSmoothingFilter filter(nullptr);
    // The time at which each eye's current run of measurements began, or -1 for none. The filter
    // updates them and the test carries them between frames, as the lambda captures them by
    // reference.
    std::int64_t startLeft = -1, startRight = -1;
    auto frame = [&](float left, float right, std::int64_t t) {
        float radii[2] = {left, right};
        filter.enable();
        filter.startFrame();
        filter.do_smoothingIris(radii, &startLeft, &startRight, t);
        return std::pair<float, float>(radii[0], radii[1]);
    };
    std::int64_t t = 1000;
    // Ends at t = 1660, which is 660 ms after the start and well past the window.
    for (int i = 0; i < 20; ++i, t += kFrame)
        frame(i % 2 ? 5.0f : 4.0f, 4.0f, t);
    EXPECT_EQ(startLeft, 1000);
    // Once the window has passed, the left radius is smoothed.
    const auto smoothed = frame(5.0f, 4.0f, t);
    EXPECT_GT(smoothed.first, 4.0f);
    EXPECT_LT(smoothed.first, 5.0f);
    EXPECT_EQ(smoothed.second, 4.0f);

    t += kFrame;
    // A radius of -1 means not measured. It passes as it is and clears only its own eye's start;
    // the right eye keeps 1000.
    const auto lost = frame(-1.0f, 4.0f, t);
    EXPECT_EQ(lost.first, -1.0f);
    EXPECT_EQ(startLeft, -1);
    EXPECT_EQ(startRight, 1000);

    // It reappears: a new history, so it passes unsmoothed for the window.
    t += kFrame;
    // The left eye's last samples, of 4 and 5, are only 66 ms old and would pull the 8 down if
    // they still counted.
    const auto back = frame(8.0f, 4.0f, t);
    EXPECT_EQ(back.first, 8.0f);
    EXPECT_EQ(startLeft, t);
    t += kFrame;
    // Only 33 ms into the new run, so the value still comes out exactly as given.
    EXPECT_EQ(frame(9.0f, 4.0f, t).first, 9.0f);
}
} // namespace SmoothingFilterTestsFile
