#pragma once
// Time-stamped smoothing of scalar channels (a point's x, its y, a quality,
// an iris radius). A channel is identified by its position in the sequence
// of values smoothed since the last startFrame(), so callers smooth the same
// quantities in the same order every frame.

#include <cstdint>
#include <vector>

namespace KalethSDK
{
    class SmoothingFilter
    {
    public:
        // Every ring is allocated here; smoothing a frame allocates nothing.
        SmoothingFilter(int channelCount, int historyLength);

        // Empties every history (stored times become far in the past) and
        // enables the filter. Values and spreads are kept.
        void reset();
        // Starts a frame: the next value goes to channel 0 again.
        void startFrame();

        // Adaptive exponentially weighted average of `count` consecutive
        // channels, in place. The more a value moves against its recent
        // history, the shorter the average. Times are milliseconds.
        void smooth_w_time(float* values, int count, std::int64_t time, int window, float sensitivity,
                           float minSpreadFloor, float maxSpreadCap, float initialMaxSpread, float gain);

        // Savitzky-Golay blend of polynomial fits of degree 0, 1 and 4 over
        // the channels behind `values`, in place. A channel whose factor is
        // negative is skipped and uses no channel; factors are capped at 10.
        void smooth_w_time_SG(float** values, int count, std::int64_t time, int window, const float* factors);

        // Values that would go beyond the last channel of a frame are left
        // unsmoothed and unrecorded.
        int getChannelCount() const { return channelCount; }
        int getHistoryLength() const { return historyLength; }

        int channelCount;
        int historyLength;
        bool enabled = true;
        // The channel the next value goes to.
        int cursor = 0;
        // Frames started since the last reset.
        int frameCount = 0;

    private:
        // Number of the newest entries of channel h (the newest included)
        // that lie less than `window` before `time`.
        int samplesInWindow(int h, std::int64_t time, int window) const;
        int clampWindow(int window) const;
        void store(int h, float value, std::int64_t time);
        void buildBases(int n, int* ranks);
        double residual(int n, int q, int rank);

        // Per channel, historyLength entries each; `position` is the slot
        // the next entry goes to.
        std::vector<float> ringValues;
        std::vector<std::int64_t> ringTimes;
        std::vector<int> position;
        std::vector<unsigned char> started;
        std::vector<float> maxSpread;
        std::vector<float> minSpread;

        // Savitzky-Golay coefficients, fixed by the sample count alone: for
        // each degree (0, 1, 4) and each count n from 5 to historyLength,
        // the n weights that give the fit's value at the newest sample
        // (oldest sample first).
        std::vector<double> sgCoefficients[3];
        std::vector<int> sgOffsets;
        // Scratch of the least-squares residuals: one channel's samples and
        // an orthonormal basis of the polynomials over the frame's times.
        std::vector<double> column;
        std::vector<double> residuals;
        std::vector<double> basis;
        std::vector<double> normalisedTimes;
    };
}
