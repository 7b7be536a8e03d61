#pragma once
// Joins the frame provider to the face tracking engine. Each frame it is
// notified of is copied into a frame slot of its own on a worker thread,
// released back to the provider and tracked there; the main thread's Get
// takes a snapshot of the latest finished result without ever waiting for a
// tracking run.

#include "FaceBridge/FrameProvider/FrameProvider.h"
#include "FaceBridge/Image/Image.h"
#include "FaceBridge/Tracker/BeautyFaceData.h"
#include "FaceBridge/Tracker/Output.h"
#include "FaceBridge/Tracker/TrackerEngine.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>

namespace lmc
{
    enum TrackImageFormat : int
    {
        RGB = 0,
        BGR = 1,
        LUMINANCE = 2,
        RGBA = 3,
        BGRA = 4,
    };

    // (supported, tracker format) for an image's format; the two multi-plane
    // formats are tracked on their "Y" plane as luminance.
    std::pair<bool, TrackImageFormat> ExtractFormat(const VadUV::Image& image);
    // Throws std::invalid_argument "Image format conversion not supported"
    // outside 0 ... 4.
    VadUV::EFormat TrackImageFormat2EFormat(TrackImageFormat format);
    int GetTrackingDataPlaneIndex(const VadUV::Image& image);
    VadUV::Plane& GetTrackingDataPlane(const VadUV::Image& image);

    class ImageFactory
    {
    public:
        // A new zeroed image the caller owns.
        static VadUV::Image* Create(long width, long height, TrackImageFormat format);
    };

    class FaceTracker final : public fpr::IFrameObserver
    {
    public:
        // Uses the process-wide tracker factory; throws std::runtime_error
        // when none is registered or it makes no tracker.
        explicit FaceTracker(const char* configurationPath);
        FaceTracker(const char* configurationPath, const TrackerFactory& factory);
        // Stops the worker (a running frame finishes, a waiting one is
        // released unrun) and leaves the provider it subscribed to.
        ~FaceTracker();
        FaceTracker(const FaceTracker&) = delete;
        FaceTracker& operator=(const FaceTracker&) = delete;

        // A new facade subscribed to `provider` (null throws
        // std::invalid_argument); it unsubscribes itself when deleted.
        static FaceTracker* CreateAndSubscribe(const char* configurationPath, fpr::FrameProvider* provider);
        static FaceTracker* CreateAndSubscribe(const char* configurationPath, fpr::FrameProvider* provider,
                                               const TrackerFactory& factory);

        void Notify(long frameId, const VadUV::Image& frame, fpr::IPromiseResolver& resolver) override;
        // Tracks the frame slot the worker last filled; tracker lock held.
        Output Track(long frameId);
        // A new snapshot of the latest result; the caller owns it.
        BeautyFaceData* Get() const;
        void stop();
        void reset();

    private:
        class FrameLease;

        Output RunJob(const VadUV::Image& frame, long frameId, FrameLease& lease);
        int PickSlot();

        std::unique_ptr<BackgroundComputed> outputHandler;
        std::unique_ptr<ITrackerEngine> tracker;
        // Worker-owned. Three slots: the one a snapshot was last handed, the
        // latest result's, and one to fill.
        VadUV::Image frames[3];
        int frameSlot = 0;
        // Guarded by the output handler's lock.
        mutable std::uint64_t handedSequence = 0;
        mutable const std::uint8_t* pinnedPixels = nullptr;
        mutable bool hasPin = false;
        std::mutex trackerMutex;
        fpr::FrameProvider* provider = nullptr;
    };
}
