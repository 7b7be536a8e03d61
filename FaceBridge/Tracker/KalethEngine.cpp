/*
 * Forwards tracking calls to the engine's tracker and copies its statuses into an array that
 * callers may write to.
 */
#include "FaceBridge/Tracker/KalethEngine.h"

#include <algorithm>

namespace lmc
{
    int* KalethEngine::track(int width, int height, const char* pixels, KalethSDK::FaceData* faces, int format,
                             int origin, int rowStride, long timeStamp, int maxFaces)
    {
        // This form has no byte count, so it passes the tracker's marker for an unknown size.
        return trackBuffer(width, height, pixels, KalethSDK::KalethTracker::kUnknownBufferSize, faces, format, origin,
                           rowStride, timeStamp, maxFaces);
    }

    int* KalethEngine::trackBuffer(int width, int height, const char* pixels, std::size_t bufferBytes,
                                   KalethSDK::FaceData* faces, int format, int origin, int rowStride, long timeStamp,
                                   int maxFaces)
    {
        const int* result = tracker.track(width, height, pixels, faces, format, origin, rowStride,
                                          static_cast<std::int64_t>(timeStamp), maxFaces, bufferBytes);
        // Copies all kMaxFaces entries whatever maxFaces was; the next call overwrites them.
        std::copy(result, result + KalethSDK::KalethTracker::kMaxFaces, statuses);
        return statuses;
    }

    TrackerFactory DefaultTrackerFactory()
    {
        return [](const char* configurationPath) -> std::unique_ptr<ITrackerEngine> {
            // Each call builds a separate engine, so facades share no tracker object.
            return std::make_unique<KalethEngine>(configurationPath);
        };
    }
}
