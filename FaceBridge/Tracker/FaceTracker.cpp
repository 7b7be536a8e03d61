/*
 * Carries camera frames to the tracking engine on a worker thread and gives callers copies of the
 * newest result. Notify queues a job; RunJob copies the frame into a slot and calls Track, and the
 * output handler then publishes the Output that Get reads. Two locks keep this apart: trackerMutex
 * covers the engine, while the handler's own lock covers the latest result and the pin that Get
 * sets and PickSlot reads. Get does not take trackerMutex, so a long run does not hold it up.
 */
#include "FaceBridge/Tracker/FaceTracker.h"
#include "FaceBridge/FrameProvider/FrameProviderRegistry.h"

#include <climits>
#include <mutex>
#include <stdexcept>

namespace lmc
{
    namespace
    {
        std::mutex g_FactoryMutex;
        TrackerFactory g_Factory = DefaultTrackerFactory();

        // Tells RunJob whether a slot can be refilled plane by plane. Plane counts are compared
        // first, which keeps the loop's index valid for both images; a slot with no planes never
        // matches a one-plane frame.
        bool SameLayout(const VadUV::Image& a, const VadUV::Image& b)
        {
            if (a.GetPlaneCount() != b.GetPlaneCount() || a.Format() != b.Format())
                return false;
            for (int i = 0; i < a.GetPlaneCount(); ++i)
                if (a.GetPlane(i).GetWidth() != b.GetPlane(i).GetWidth() ||
                    a.GetPlane(i).GetHeight() != b.GetPlane(i).GetHeight())
                    return false;
            return true;
        }
    }

    void SetTrackerFactory(TrackerFactory factory)
    {
        std::lock_guard<std::mutex> lock(g_FactoryMutex);
        g_Factory = std::move(factory);
    }

    // Returns a copy, so the factory is called without this lock and a later SetTrackerFactory
    // does not disturb a facade under construction.
    TrackerFactory GetTrackerFactory()
    {
        std::lock_guard<std::mutex> lock(g_FactoryMutex);
        return g_Factory;
    }

    std::pair<bool, TrackImageFormat> ExtractFormat(const VadUV::Image& image)
    {
        static const std::pair<VadUV::EFormat, TrackImageFormat> kOrder[] = {
            {VadUV::Y_UV, LUMINANCE}, {VadUV::Y_U_V, LUMINANCE}, {VadUV::LUMINANCE, LUMINANCE},
            {VadUV::RGB, RGB},        {VadUV::BGR, BGR},         {VadUV::RGBA, RGBA},
            {VadUV::BGRA, BGRA}};
        for (const auto& [code, trackFormat] : kOrder)
            if (image.Format() == *VadUV::PredefinedFormat::GetFormat(code))
                return {true, trackFormat};
        // The format here is only a filler; callers must look at the flag first.
        return {false, LUMINANCE};
    }

    VadUV::EFormat TrackImageFormat2EFormat(TrackImageFormat format)
    {
        // The order must follow the numbers of TrackImageFormat, from RGB at 0 to BGRA at 4.
        static const VadUV::EFormat kCodes[] = {VadUV::RGB, VadUV::BGR, VadUV::LUMINANCE, VadUV::RGBA, VadUV::BGRA};
        // The unsigned cast lets one comparison catch both ends: -1 becomes a huge number and
        // fails the test just as 5 does.
        const unsigned index = static_cast<unsigned>(format);
        if (index > 4)
            throw std::invalid_argument("Image format conversion not supported");
        return kCodes[index];
    }

    int GetTrackingDataPlaneIndex(const VadUV::Image&) { return 0; }

    VadUV::Plane& GetTrackingDataPlane(const VadUV::Image& image) { return image.GetPlane(0); }

    VadUV::Image* ImageFactory::Create(long width, long height, TrackImageFormat format)
    {
        const VadUV::EFormat code = TrackImageFormat2EFormat(format);
        // Checked before the casts below, since a long may be wider than an int and would be cut
        // silently. Zero passes.
        if (width < 0 || height < 0 || width > INT_MAX || height > INT_MAX)
            throw std::invalid_argument("ImageFactory: image size out of range");
        return new VadUV::Image(static_cast<int>(width), static_cast<int>(height), code);
    }

    // Releases the provider's frame exactly once: when the job has copied it,
    // or, for a job that fails or is dropped unrun, when the job goes away.
    class FaceTracker::FrameLease
    {
    public:
        // Keeps only a pointer, so the resolver must stay alive until the lease has resolved.
        explicit FrameLease(fpr::IPromiseResolver& resolver_) : resolver(&resolver_) {}
        ~FrameLease() { Resolve(); }
        FrameLease(const FrameLease&) = delete;
        FrameLease& operator=(const FrameLease&) = delete;

        void Resolve()
        {
            if (resolver != nullptr)
            {
                fpr::IPromiseResolver* r = resolver;
                // Cleared before the call, so a nested Resolve or the later destructor finds
                // nothing left to release.
                resolver = nullptr;
                r->Resolve();
            }
        }

    private:
        fpr::IPromiseResolver* resolver;
    };

    FaceTracker::FaceTracker(const char* configurationPath) : FaceTracker(configurationPath, GetTrackerFactory()) {}

    // The worker thread already runs when the factory is called. If this constructor throws, the
    // outputHandler member is still destroyed, and that stops and joins the thread.
    FaceTracker::FaceTracker(const char* configurationPath, const TrackerFactory& factory)
        : outputHandler(std::make_unique<BackgroundComputed>())
    {
        if (!factory)
            throw std::runtime_error("FaceTracker: no face tracker is available");
        tracker = factory(configurationPath);
        if (tracker == nullptr)
            throw std::runtime_error("FaceTracker: the face tracker could not be created");
    }

    FaceTracker::~FaceTracker()
    {
        // Worker first, while this facade still receives frames: a frame
        // handed over from now on is released at once, so the provider is
        // never left waiting for a facade that is going away.
        outputHandler->Stop();
        // A provider deleted before this facade has nothing left to leave.
        if (provider != nullptr && FrameProviderRegistry::IsLive(provider))
            provider->Unsubscribe(*this);
    }

    FaceTracker* FaceTracker::CreateAndSubscribe(const char* configurationPath, fpr::FrameProvider* provider)
    {
        return CreateAndSubscribe(configurationPath, provider, GetTrackerFactory());
    }

    FaceTracker* FaceTracker::CreateAndSubscribe(const char* configurationPath, fpr::FrameProvider* provider,
                                                 const TrackerFactory& factory)
    {
        if (provider == nullptr)
            throw std::invalid_argument("fpr::FrameProvider is null");
        auto* facade = new FaceTracker(configurationPath, factory);
        // Set before subscribing, because a frame may arrive from then on and RunJob reads this
        // pointer on the worker.
        facade->provider = provider;
        provider->Subscribe(*facade);
        return facade;
    }

    void FaceTracker::Notify(long frameId, const VadUV::Image& frame, fpr::IPromiseResolver& resolver)
    {
        // Only a sharing copy here: this runs under the provider's lock.
        auto lease = std::make_shared<FrameLease>(resolver);
        // The lease is shared because std::function needs a copyable job and FrameLease cannot be
        // copied. A job that is replaced, or refused after Stop, drops its lease and so releases
        // the frame. Capturing this is sound because the destructor joins the worker first.
        outputHandler->Run([this, shared = frame, frameId, lease]() { return RunJob(shared, frameId, *lease); });
    }

    // Chooses the slot to overwrite, on the worker. With frameSlot 2 it tries slot 0, then slot 1
    // if the pixels of slot 0 are pinned.
    int FaceTracker::PickSlot()
    {
        const std::uint8_t* pinned = nullptr;
        bool pinSet = false;
        // The pin is copied under the handler's lock. A Get right afterwards can move it only to
        // the latest result, whose slot the loop below does not try.
        outputHandler->Inspect([&](const Output&, std::uint64_t) {
            pinned = pinnedPixels;
            pinSet = hasPin;
        });
        // Never the latest result's slot (a Get may hand it out any moment)
        // nor the slot of the snapshot handed last.
        for (int step = 1; step < 3; ++step)
        {
            const int slot = (frameSlot + step) % 3;
            const VadUV::Image& image = frames[slot];
            const std::uint8_t* pixels = image.GetPlaneCount() > 0 ? image.GetPlane(0).GetBuffer() : nullptr;
            if (!pinSet || pixels == nullptr || pixels != pinned)
                return slot;
        }
        // One pinned buffer cannot rule out two slots with separate pixels, so this is only a
        // fallback.
        return (frameSlot + 1) % 3;
    }

    Output FaceTracker::RunJob(const VadUV::Image& frame, long frameId, FrameLease& lease)
    {
        // A frame without planes leaves the slots alone but still publishes a result: status OFF
        // with an empty, non-null record.
        if (frame.GetPlaneCount() == 0)
        {
            lease.Resolve();
            Output empty;
            empty.faceData = new KalethSDK::FaceData();
            return empty;
        }
        const int slot = PickSlot();
        VadUV::Image& target = frames[slot];
        if (SameLayout(target, frame))
        {
            for (int i = 0; i < frame.GetPlaneCount(); ++i)
                target.GetPlane(i).SetBuffer(frame.GetPlane(i).GetBuffer());
        }
        else
        {
            // New size or format: a fresh image; the old one lives on in any
            // snapshot that shares it.
            std::unique_ptr<VadUV::Image> copy(frame.Clone());
            target = std::move(*copy);
        }
        // Changed only after the copy is complete, so a copy that throws leaves frameSlot on the
        // previous frame.
        frameSlot = slot;
        // In lock-step the frame is released when the job ends, after its
        // result is published (the job owns the lease).
        if (provider == nullptr || !provider->IsLockStep())
            lease.Resolve();

        // Taken after the pixel copy, so stop and reset wait for tracking only, not for copying.
        std::lock_guard<std::mutex> lock(trackerMutex);
        try
        {
            return Track(frameId);
        }
        catch (...)
        {
            // A failed run still publishes its image, with status OFF and an empty record. An
            // exception from the copy above instead reaches the worker loop, which publishes an
            // Output with no record.
            Output off;
            off.faceData = new KalethSDK::FaceData();
            off.frame = frames[frameSlot];
            return off;
        }
    }

    Output FaceTracker::Track(long)
    {
        Output output;
        // Each run gets its own record, owned by output, so it is freed if the engine throws.
        output.faceData = new KalethSDK::FaceData();
        output.frame = frames[frameSlot];
        if (output.frame.GetPlaneCount() == 0)
            return output;
        const VadUV::Plane& plane = output.frame.GetPlane(0);
        const auto [supported, format] = ExtractFormat(output.frame);
        // When a check fails the engine is not called, and the result keeps status OFF with the
        // frame attached.
        if (plane.GetBuffer() != nullptr && plane.GetWidth() >= 1 && plane.GetHeight() >= 1 && supported)
        {
            const int* statuses =
                tracker->trackBuffer(plane.GetWidth(), plane.GetHeight(),
                                     reinterpret_cast<const char*>(plane.GetBuffer()),
                                     static_cast<std::size_t>(plane.GetSize()), output.faceData, format, 0, 0, -1, 1);
            // One face is asked for, so only the first status is read; a null array counts as OFF.
            output.status = statuses != nullptr ? static_cast<TrackStatus>(statuses[0]) : OFF;
        }
        return output;
    }

    // Builds the snapshot under the handler's lock, so record, status and image come from the same
    // result. The worker can be held up by this only when it publishes or reads the pin.
    BeautyFaceData* FaceTracker::Get() const
    {
        BeautyFaceData* snapshot = nullptr;
        outputHandler->Inspect([&](const Output& latest, std::uint64_t sequence) {
            // Holds before the first result and after a job that ended by an exception; the caller
            // then gets an empty snapshot.
            if (latest.faceData == nullptr)
                return;
            // Repeated calls on one result pin it once: if sequence 7 was handed out, the pin
            // moves only when 8 or later is read.
            if (sequence != handedSequence)
            {
                // The worker keeps off this result's slot until a newer one
                // is handed out, so the snapshot's pixels match its landmarks.
                handedSequence = sequence;
                pinnedPixels = latest.frame.GetPlaneCount() > 0 ? latest.frame.GetPlane(0).GetBuffer() : nullptr;
                hasPin = true;
            }
            snapshot = new BeautyFaceData(latest.faceData, latest.status, latest.frame);
        });
        return snapshot != nullptr ? snapshot : new BeautyFaceData();
    }

    // Waits for a run in progress and reaches only the engine; the worker goes on taking frames.
    void FaceTracker::stop()
    {
        std::lock_guard<std::mutex> lock(trackerMutex);
        tracker->stop();
    }

    // The lock keeps a reset from falling into the middle of a run. The published result stays
    // until the next job replaces it.
    void FaceTracker::reset()
    {
        std::lock_guard<std::mutex> lock(trackerMutex);
        tracker->reset();
    }
}
