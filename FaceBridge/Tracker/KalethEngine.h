#pragma once
// The face tracking engine's own tracker behind the facade's engine
// interface: one KalethTracker per configuration path.

#include "FaceBridge/Tracker/TrackerEngine.h"
#include "FaceCore/Tracker/KalethTracker.h"

namespace lmc
{
    class KalethEngine : public ITrackerEngine
    {
    public:
        explicit KalethEngine(const char* configurationPath) : tracker(configurationPath) {}

        int* track(int width, int height, const char* pixels, KalethSDK::FaceData* faces, int format, int origin,
                   int rowStride, long timeStamp, int maxFaces) override;
        int* trackBuffer(int width, int height, const char* pixels, std::size_t bufferBytes,
                         KalethSDK::FaceData* faces, int format, int origin, int rowStride, long timeStamp,
                         int maxFaces) override;
        void stop() override { tracker.stop(); }
        void reset() override { tracker.reset(); }

        KalethSDK::KalethTracker tracker;

    private:
        // The facade's interface hands out writable statuses; the tracker's
        // own array stays its own.
        int statuses[KalethSDK::KalethTracker::kMaxFaces] = {};
    };
}
