#pragma once
// Smooths a face's feature points, their qualities and the two iris radii
// over time, group by group, each group weighted by one of the
// configuration's smoothing factors.

#include "FaceCore/Base/FDP.h"
#include "FaceCore/Smoothing/SmoothingFilter.h"

#include <opencv2/core/core_c.h>

#include <cstdint>
#include <vector>

namespace KalethSDK
{
    class KalethSmoothingFilter
    {
    public:
        static constexpr int kFactorCount = 8;
        static constexpr int kLandmarkChannels = 2000;
        static constexpr int kHistoryLength = 31;
        // Window of every smoother, in milliseconds.
        static constexpr int kWindow = 310;

        // `factors` is the configuration's list (a single-channel matrix of
        // up to 8 values); null or missing entries count as -1 (no smoothing).
        explicit KalethSmoothingFilter(const CvMat* factors);

        void setSmoothingFactors(const CvMat* factors);
        void enable();
        void disable();
        void startFrame();
        void reset();

        // Smooths positions (by group) and then qualities of `points` in
        // place; `time` is the time since tracking (re)started, in ms.
        void do_smoothing(FDP* points, std::int64_t time);
        // The same for the ear points; qualities are smoothed again on
        // further channels.
        void do_smoothingEars(FDP* points, std::int64_t time);
        // radii[0] with the left eye's filter and start time, radii[1] with
        // the right's. A radius of -1 (not measured) stays -1 and restarts
        // that eye's smoothing when a radius reappears.
        void do_smoothingIris(float* radii, std::int64_t* startLeft, std::int64_t* startRight, std::int64_t time);

        // One group of the smoothing table: the points group.first to
        // group.last, weighed by factors[factor].
        struct Row
        {
            int group;
            int first;
            int last;
            int factor;
        };

        float factors[kFactorCount];
        SmoothingFilter landmarkFilter;
        SmoothingFilter irisFilters[2];

    private:
        void smooth(FDP* points, const Row* rows, int rowCount, std::int64_t time);
        void smoothIrisValue(float* radius, std::int64_t* start, SmoothingFilter& filter, std::int64_t time);

        // Channel pointers and factors of one smoothing pass, sized once.
        std::vector<float*> channelValues;
        std::vector<float> channelFactors;
    };
}
