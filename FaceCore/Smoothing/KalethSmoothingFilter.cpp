/*
 * Collects the x and y of a face's points, table row by table row, into one channel list that
 * landmarkFilter smooths in place, then runs the qualities of defined points through the same
 * filter. Iris radii take a separate path, with a single-channel filter per eye. Channels are told
 * apart only by call order since startFrame(), so a frame begins with startFrame() and then calls
 * the smoothing methods in an unchanging order.
 */
#include "FaceCore/Smoothing/KalethSmoothingFilter.h"
#include "FaceCore/Base/TimeStamps.h"

#include <algorithm>
#include <iterator>

namespace KalethSDK
{
    namespace
    {
        using Group = KalethSmoothingFilter::Row;

        // Point groups and the smoothing factor that weighs each: jaw line,
        // eyebrows, nose, eyes and mouth, in the order the channels are fed.
        constexpr Group kLandmarkRows[] = {
            {4, 1, 6, 0},  {14, 1, 4, 0}, {8, 1, 10, 1}, {2, 2, 9, 1},   {3, 5, 6, 2},
            {3, 1, 4, 3},  {3, 7, 14, 3}, {12, 5, 12, 3}, {9, 3, 5, 4},  {9, 15, 15, 4},
            {14, 22, 25, 4}, {2, 1, 1, 5}, {15, 1, 17, 5},
        };
        constexpr Group kEarRows[] = {{10, 1, 24, 7}};

        // Row ranges are inclusive, so {4, 1, 6, 0} counts 6 points. The landmark table sums to 76
        // points, hence 152 channels against 48 for the ears, and smooth() relies on the larger
        // number when it fills its buffers.
        constexpr int PointCount(const Group* rows, int count)
        {
            int points = 0;
            for (int r = 0; r < count; ++r)
                points += rows[r].last - rows[r].first + 1;
            return points;
        }
        // Two channels (x, y) per point of the larger table.
        constexpr int kMaxChannels = 2 * std::max(PointCount(kLandmarkRows, int(std::size(kLandmarkRows))),
                                                  PointCount(kEarRows, int(std::size(kEarRows))));

        // Outline points (group 15) carry no useful quality.
        constexpr int kNoQualityGroup = 15;
        constexpr int kEyeCount = 2;
    }

    KalethSmoothingFilter::KalethSmoothingFilter(const CvMat* factorList)
        : landmarkFilter(kLandmarkChannels, kHistoryLength)
        , irisFilters{SmoothingFilter(1, kHistoryLength), SmoothingFilter(1, kHistoryLength)}
        , channelValues(kMaxChannels, nullptr)
        , channelFactors(kMaxChannels, -1.0f)
    {
        setSmoothingFactors(factorList);
    }

    void KalethSmoothingFilter::setSmoothingFactors(const CvMat* factorList)
    {
        // Stays 0 for a null or multi-channel matrix, which turns every factor into -1. A list of
        // 3 values fills factors 0 to 2 and leaves -1 in 3 to 7.
        int given = 0;
        if (factorList != nullptr && CV_MAT_CN(factorList->type) == 1)
            given = factorList->rows * factorList->cols;
        for (int i = 0; i < kFactorCount; ++i)
            factors[i] = i < given ? float(cvGetReal1D(factorList, i)) : -1.0f;
    }

    void KalethSmoothingFilter::enable()
    {
        landmarkFilter.enabled = true;
        for (SmoothingFilter& f : irisFilters)
            f.enabled = true;
    }

    void KalethSmoothingFilter::disable()
    {
        landmarkFilter.enabled = false;
        for (SmoothingFilter& f : irisFilters)
            f.enabled = false;
    }

    // Rewinds the channel cursors and keeps the histories. Without it, a frame's values would be
    // stored on later channels, away from their own past samples.
    void KalethSmoothingFilter::startFrame()
    {
        landmarkFilter.startFrame();
        for (SmoothingFilter& f : irisFilters)
            f.startFrame();
    }

    // SmoothingFilter::reset() also sets enabled, so this undoes an earlier disable().
    void KalethSmoothingFilter::reset()
    {
        landmarkFilter.reset();
        for (SmoothingFilter& f : irisFilters)
            f.reset();
    }

    void KalethSmoothingFilter::smooth(FDP* points, const Row* rows, int rowCount, std::int64_t time)
    {
        int channels = 0;
        for (int r = 0; r < rowCount; ++r)
        {
            const Row& row = rows[r];
            for (int n = row.first; n <= row.last; ++n)
            {
                // The set is ours to change; the accessor is only read-only
                // because FDP offers no writable position.
                FeaturePoint& point = const_cast<FeaturePoint&>(points->getFP(row.group, n));
                float f = factors[row.factor];
                // Lower quality raises the factor, which favours the low-degree, smoother fits:
                // factor 1 with quality 0.8 gives 1.04. A factor of -1 at quality 0 becomes -0.8,
                // still negative, so the filter skips the channel.
                if (row.group != kNoQualityGroup)
                    f += (1.0f - point.quality) * 0.2f;
                channelValues[channels] = &point.pos[0];
                channelFactors[channels++] = f;
                channelValues[channels] = &point.pos[1];
                channelFactors[channels++] = f;
            }
        }
        // One call covers all rows because the filter takes the sample count and times from the
        // first channel and shares them with the rest.
        landmarkFilter.smooth_w_time_SG(channelValues.data(), channels, time, kWindow, channelFactors.data());

        for (int g = FDP::kFirstGroup; g <= FDP::kLastGroup; ++g)
        {
            const int size = FDP::groupSize(g);
            for (int n = 1; n <= size; ++n)
            {
                const FeaturePoint& point = points->getFP(g, n);
                // The negated comparison also skips a NaN quality.
                if (!point.defined || !(point.quality >= 0.0f))
                    continue;
                float quality = point.quality;
                landmarkFilter.smooth_w_time(&quality, 1, time, kWindow, 0.5f, 0.05f, 1.0f, 0.5f, 1.0f);
                points->setFPQuality(g, n, quality);
            }
        }
    }

    void KalethSmoothingFilter::do_smoothing(FDP* points, std::int64_t time)
    {
        if (points == nullptr)
            return;
        smooth(points, kLandmarkRows, int(std::size(kLandmarkRows)), time);
    }

    // When this follows do_smoothing() in a frame, the ear factors come from qualities that have
    // already passed through the filter once.
    void KalethSmoothingFilter::do_smoothingEars(FDP* points, std::int64_t time)
    {
        if (points == nullptr)
            return;
        smooth(points, kEarRows, int(std::size(kEarRows)), time);
    }

    void KalethSmoothingFilter::smoothIrisValue(float* radius, std::int64_t* start, SmoothingFilter& filter,
                                                std::int64_t time)
    {
        if (*radius == -1.0f)
        {
            // Not measured: the next measurement starts a new history.
            *start = -1;
            return;
        }
        if (*start == -1)
        {
            *start = time;
            // With the start set to now, the filter returns radii unchanged until more than
            // kWindow (310 ms) has elapsed, while already recording them.
            filter.reset();
        }
        filter.smooth_w_time(radius, 1, elapsedTime(*start, time), kWindow, 0.1f, 0.0f, 1000000.0f, 0.0f, 1.0f);
    }

    // The caller keeps both start times between frames; -1 marks an eye without a running history.
    void KalethSmoothingFilter::do_smoothingIris(float* radii, std::int64_t* startLeft, std::int64_t* startRight,
                                                 std::int64_t time)
    {
        if (radii == nullptr || startLeft == nullptr || startRight == nullptr)
            return;
        std::int64_t* starts[kEyeCount] = {startLeft, startRight};
        for (int eye = 0; eye < kEyeCount; ++eye)
            smoothIrisValue(&radii[eye], starts[eye], irisFilters[eye], time);
    }
}
