#pragma once
// The face tracking engine as the tracker facade sees it, and the factory that
// makes one from a tracker configuration path. The engine's own tracker plugs
// in by registering a factory; tests register a scripted one.

#include "FaceCore/Base/FaceData.h"

#include <cstddef>
#include <functional>
#include <memory>

namespace lmc
{
    class ITrackerEngine
    {
    public:
        virtual ~ITrackerEngine() = default;
        // Tracks faces in one image and fills one record per face slot;
        // returns the per-face statuses (OFF 0, OK 1, RECOVERING 2, INIT 3).
        virtual int* track(int width, int height, const char* pixels, KalethSDK::FaceData* faces, int format,
                           int origin, int rowStride, long timeStamp, int maxFaces) = 0;
        // The same with the size of the pixel buffer in bytes, so that an
        // engine can refuse a frame whose rows would run past its buffer.
        // Engines that do not check sizes need not override it.
        virtual int* trackBuffer(int width, int height, const char* pixels, std::size_t bufferBytes,
                                 KalethSDK::FaceData* faces, int format, int origin, int rowStride, long timeStamp,
                                 int maxFaces)
        {
            (void)bufferBytes;
            return track(width, height, pixels, faces, format, origin, rowStride, timeStamp, maxFaces);
        }
        virtual void stop() = 0;
        // Takes no lock of its own: callers serialise it with tracking.
        virtual void reset() = 0;
    };

    using TrackerFactory = std::function<std::unique_ptr<ITrackerEngine>(const char* configurationPath)>;

    // The process-wide factory used by facades built from a path alone.
    // Until one is set it is DefaultTrackerFactory(); setting null leaves
    // the facades without a tracker.
    void SetTrackerFactory(TrackerFactory factory);
    TrackerFactory GetTrackerFactory();
    // Makes the face tracking engine's own tracker (KalethEngine.cpp).
    TrackerFactory DefaultTrackerFactory();
}
