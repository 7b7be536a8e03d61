#include "FaceCore/Smoothing/SmoothingFilter.h"
#include "FaceCore/Base/TimeStamps.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace KalethSDK
{
    namespace
    {
        // Stored time of an empty ring entry: far enough in the past that
        // no window reaches it.
        constexpr std::int64_t kEmptyTime = -10000000;
        constexpr int kMaxWindow = 1000;
        // Fewer samples than this leave the Savitzky-Golay channels as they are.
        constexpr int kMinSamples = 5;
        constexpr int kDegrees[3] = {0, 1, 4};
        constexpr float kMaxFactor = 10.0f;
        // Frame period the sample spacing is measured against, in ms.
        constexpr float kFramePeriod = 30.0f;

        // Takes from v (n values) its components along the first `rank`
        // orthonormal vectors of Q, which lie `stride` values apart.
        void projectOut(const double* Q, int rank, std::size_t stride, double* v, int n)
        {
            for (int b = 0; b < rank; ++b)
            {
                const double* e = Q + std::size_t(b) * stride;
                double dot = 0.0;
                for (int r = 0; r < n; ++r)
                    dot += e[r] * v[r];
                for (int r = 0; r < n; ++r)
                    v[r] -= dot * e[r];
            }
        }
    }

    SmoothingFilter::SmoothingFilter(int channels, int history)
        : channelCount(channels)
        , historyLength(history)
    {
        if (channels < 1 || history < 1)
            throw std::invalid_argument("SmoothingFilter: channel count and history length must be positive");
        const std::size_t entries = std::size_t(channels) * std::size_t(history);
        ringValues.assign(entries, 0.0f);
        ringTimes.assign(entries, kEmptyTime);
        position.assign(std::size_t(channels), 0);
        started.assign(std::size_t(channels), 0);
        maxSpread.assign(std::size_t(channels), 0.0f);
        minSpread.assign(std::size_t(channels), 1000000.0f);

        // The fit's value at the newest sample is a fixed linear combination
        // of the samples, depending only on their count: the first row of
        // the pseudo-inverse of the sample-index Vandermonde matrix.
        sgOffsets.assign(std::size_t(history) + 1, 0);
        int offset = 0;
        for (int n = kMinSamples; n <= history; ++n)
        {
            sgOffsets[n] = offset;
            offset += n;
        }
        for (int q = 0; q < 3; ++q)
        {
            const int p = kDegrees[q];
            sgCoefficients[q].assign(std::size_t(offset), 0.0);
            for (int n = kMinSamples; n <= history; ++n)
            {
                cv::Mat A(n, p + 1, CV_64F);
                for (int r = 0; r < n; ++r)
                {
                    const double x = double(r - (n - 1));
                    double power = 1.0;
                    for (int c = 0; c <= p; ++c, power *= x)
                        A.at<double>(r, c) = power;
                }
                cv::Mat pinv;
                cv::invert(A, pinv, cv::DECOMP_SVD);
                for (int r = 0; r < n; ++r)
                    sgCoefficients[q][std::size_t(sgOffsets[n] + r)] = pinv.at<double>(0, r);
            }
        }
        column.assign(std::size_t(history), 0.0);
        residuals.assign(std::size_t(history), 0.0);
        normalisedTimes.assign(std::size_t(history), 0.0);
        // Orthonormal bases of degree 1 (2 vectors) and 4 (5 vectors).
        basis.assign(std::size_t(7) * std::size_t(history), 0.0);

        reset();
    }

    void SmoothingFilter::reset()
    {
        std::fill(position.begin(), position.end(), 0);
        std::fill(started.begin(), started.end(), 0);
        std::fill(ringTimes.begin(), ringTimes.end(), kEmptyTime);
        frameCount = 0;
        enabled = true;
    }

    void SmoothingFilter::startFrame()
    {
        cursor = 0;
        ++frameCount;
    }

    int SmoothingFilter::clampWindow(int window) const
    {
        return std::max(std::min(window, kMaxWindow), historyLength);
    }

    void SmoothingFilter::store(int h, float value, std::int64_t time)
    {
        const std::size_t at = std::size_t(h) * std::size_t(historyLength) + std::size_t(position[h]);
        ringValues[at] = value;
        ringTimes[at] = time;
    }

    int SmoothingFilter::samplesInWindow(int h, std::int64_t time, int window) const
    {
        const std::int64_t* times = &ringTimes[std::size_t(h) * std::size_t(historyLength)];
        int k = 0;
        for (int j = 0; j < historyLength; ++j)
        {
            const int at = (position[h] - j + historyLength) % historyLength;
            if (elapsedTime(times[at], time) >= window)
                break;
            ++k;
        }
        return k;
    }

    void SmoothingFilter::smooth_w_time(float* values, int count, std::int64_t time, int window, float sensitivity,
                                        float minSpreadFloor, float maxSpreadCap, float initialMaxSpread, float gain)
    {
        if (!enabled || values == nullptr || sensitivity < 0.0f || cursor < 0 || count < 1)
            return;
        window = clampWindow(window);
        const float s = std::max(sensitivity, 0.1f);
        const int W = historyLength;

        for (int v = 0; v < count; ++v)
        {
            const int h = cursor;
            // More values than channels: the rest of the frame passes
            // unsmoothed and leaves no trace in any history.
            if (h >= channelCount)
                return;
            const float x = values[v];
            if (!started[h])
            {
                if (time > window)
                    started[h] = 1;
                else
                {
                    maxSpread[h] = initialMaxSpread;
                    minSpread[h] = 1000000.0f;
                }
            }
            store(h, x, time);

            if (started[h])
            {
                const float* ring = &ringValues[std::size_t(h) * std::size_t(W)];
                const int i = position[h];
                const int k = samplesInWindow(h, time, window);
                float& lo = minSpread[h];
                float& hi = maxSpread[h];
                float u = 0.0f;
                for (int j = 1; j < k; ++j)
                {
                    const float d = std::fabs(x - ring[(i - j + W) % W]) * gain;
                    if (d < lo)
                        lo = std::max(d, minSpreadFloor);
                    if (d > hi)
                        hi = std::min(d, maxSpreadCap);
                    u = std::max(u, d);
                }
                float e = std::min(s * u, hi);
                if (e < lo)
                    e = lo;
                float span = hi - lo;
                if (span == 0.0f)
                    span = 2.0f * std::fabs(e - lo);
                if (span == 0.0f)
                    span = 1.0f;
                const float a = 2.0f * (e - lo) / span + 0.2f;
                // Spacing of the samples in frame periods: the window over
                // the samples it holds, against a 30 ms frame. Computed in
                // floating point; in whole numbers it rounds to 0 for every
                // usual window and sample count, and every weight would be 1.
                const float step = kFramePeriod * (float(window) / float(k)) / 1000.0f;
                float sum = 0.0f;
                float weights = 0.0f;
                for (int j = 0; j < k; ++j)
                {
                    const float w = std::exp(-a * step * float(j));
                    sum += w * ring[(i - j + W) % W];
                    weights += w;
                }
                values[v] = sum / weights;
            }
            position[h] = (position[h] + 1) % W;
            ++cursor;
        }
    }

    void SmoothingFilter::smooth_w_time_SG(float** values, int count, std::int64_t time, int window,
                                           const float* factors)
    {
        if (!enabled || values == nullptr || factors == nullptr || count < 1 || cursor < 0)
            return;
        int kept = 0;
        for (int j = 0; j < count; ++j)
            if (factors[j] >= 0.0f && values[j] != nullptr)
                ++kept;
        // Channels beyond the last are left as they are.
        const int m = std::min(kept, channelCount - cursor);
        if (m <= 0)
            return;
        window = clampWindow(window);
        const int W = historyLength;

        int n = 0;
        int ranks[3] = {1, 0, 0};
        int done = 0;
        for (int j = 0; j < count && done < m; ++j)
        {
            if (!(factors[j] >= 0.0f) || values[j] == nullptr)
                continue;
            const float factor = std::min(factors[j], kMaxFactor);
            const int h = cursor;
            store(h, *values[j], time);
            const float* ring = &ringValues[std::size_t(h) * std::size_t(W)];
            const std::int64_t* times = &ringTimes[std::size_t(h) * std::size_t(W)];
            const int i = position[h];

            if (done == 0)
            {
                // The first channel fixes the sample count and the times.
                n = samplesInWindow(h, time, window);
                if (n >= kMinSamples)
                {
                    // Residuals of a least-squares polynomial fit depend only
                    // on the space of polynomials, so the times are mapped
                    // onto [-1, 1] (an affine map keeps that space) and an
                    // orthonormal basis of it is built once for all channels.
                    const double oldest = double(times[(i - (n - 1) + W) % W]);
                    double lowest = 0.0;
                    double highest = 0.0;
                    for (int r = 0; r < n; ++r)
                    {
                        const double t = (double(times[(i - (n - 1 - r) + W) % W]) - oldest) / kFramePeriod;
                        normalisedTimes[r] = t;
                        lowest = r == 0 ? t : std::min(lowest, t);
                        highest = r == 0 ? t : std::max(highest, t);
                    }
                    const double centre = 0.5 * (lowest + highest);
                    const double half = 0.5 * (highest - lowest);
                    for (int r = 0; r < n; ++r)
                        normalisedTimes[r] = half > 0.0 ? (normalisedTimes[r] - centre) / half : 0.0;
                    buildBases(n, ranks);
                }
            }
            position[h] = (position[h] + 1) % W;
            ++cursor;
            ++done;
            if (n < kMinSamples)
                continue;

            // This channel's samples in the window, oldest first. A channel
            // with fewer of them than the first (it was skipped in earlier
            // frames) repeats its oldest one.
            int c = 0;
            for (; c < n; ++c)
            {
                const int at = (i - c + W) % W;
                if (elapsedTime(times[at], time) >= window)
                    break;
                column[n - 1 - c] = ring[at];
            }
            for (int r = n - 1 - c; r >= 0; --r)
                column[r] = column[r + 1];

            double weighted = 0.0;
            double weightSum = 0.0;
            for (int q = 0; q < 3; ++q)
            {
                const double* coef = &sgCoefficients[q][std::size_t(sgOffsets[n])];
                double estimate = 0.0;
                for (int r = 0; r < n; ++r)
                    estimate += coef[r] * column[r];
                const double ssr = residual(n, q, ranks[q]);
                const double weight = std::exp(-double(q) * double(factor)) / (double(m) * ssr + 1e-8);
                weighted += weight * estimate;
                weightSum += weight;
            }
            *values[j] = float(weighted / (weightSum + 1e-8));
        }
    }

    // Orthonormal bases (modified Gram-Schmidt, applied twice for accuracy)
    // of the polynomials of degree 1 and 4 over the normalised times. A
    // power that adds nothing new (repeated times) is dropped, which gives
    // the same residual as a rank-revealing least-squares solve.
    void SmoothingFilter::buildBases(int n, int* ranks)
    {
        const int W = historyLength;
        for (int q = 1; q < 3; ++q)
        {
            double* Q = &basis[std::size_t(q == 1 ? 0 : 2) * std::size_t(W)];
            int rank = 0;
            for (int power = 0; power <= kDegrees[q]; ++power)
            {
                double* v = Q + std::size_t(rank) * std::size_t(W);
                double norm0 = 0.0;
                for (int r = 0; r < n; ++r)
                {
                    v[r] = std::pow(normalisedTimes[r], power);
                    norm0 += v[r] * v[r];
                }
                for (int pass = 0; pass < 2; ++pass)
                    projectOut(Q, rank, std::size_t(W), v, n);
                double norm = 0.0;
                for (int r = 0; r < n; ++r)
                    norm += v[r] * v[r];
                if (norm <= 1e-20 * std::max(norm0, 1.0))
                    continue;
                norm = std::sqrt(norm);
                for (int r = 0; r < n; ++r)
                    v[r] /= norm;
                ++rank;
            }
            ranks[q] = rank;
        }
    }

    // Sum of squared residuals of the least-squares fit of degree
    // kDegrees[q] to `column`, computed from the residual vector itself
    // (not as a difference of squares, which loses every digit for large
    // coordinates that move little).
    double SmoothingFilter::residual(int n, int q, int rank)
    {
        double mean = 0.0;
        for (int r = 0; r < n; ++r)
            mean += column[r];
        mean /= n;
        if (q == 0)
        {
            double ssr = 0.0;
            for (int r = 0; r < n; ++r)
                ssr += (column[r] - mean) * (column[r] - mean);
            return ssr;
        }
        // The constant is in every basis, so centring first changes nothing
        // but the rounding.
        double* rv = residuals.data();
        for (int r = 0; r < n; ++r)
            rv[r] = column[r] - mean;
        const std::size_t W = std::size_t(historyLength);
        projectOut(&basis[std::size_t(q == 1 ? 0 : 2) * W], rank, W, rv, n);
        double ssr = 0.0;
        for (int r = 0; r < n; ++r)
            ssr += rv[r] * rv[r];
        return ssr;
    }
}
