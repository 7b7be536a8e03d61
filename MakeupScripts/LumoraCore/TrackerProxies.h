// The two proxies through which script components reach face tracking at
// run time: FrameProvider (the host's frame source) and FaceTracker (the
// tracker facade observing it, with the latest result).
//
// Ownership:
//   FrameProvider(address, false)    the host's provider, borrowed for the
//                                    life of the process
//   FrameProvider()                  owned; Dispose deletes it
//   FaceTracker.CreateAndSubscribe   owned: Dispose (or the finaliser)
//                                    takes the tracker off its provider,
//                                    stops its worker and frees it, so
//                                    replacing a tracker leaves none behind
//   FaceTracker(configurationPath)   owned, not subscribed; Dispose takes it
//                                    off any provider it was subscribed to
//                                    through FrameProvider.Subscribe first
//   FaceTracker.Get                  an owning BeautyFaceData snapshot
//   ReuseInputFrame, GetFrame        borrowed images of the provider
// A frame the tracker was handed but had not started on when it is freed is
// released, so the provider never waits for a tracker that is gone.
//
// Both derive from the observer proxies: FaceTracker from IFrameObserver,
// FrameProvider from IPromiseResolver; each keeps its own handle, and the
// base's ownership flag is the one flag of both. Frame ids are the low 32
// bits of the native ids.
//
// Threads: main thread. FrameProvider.AddFrame may also be called by the
// host on the native provider from its camera thread; the proxies add no
// locking. Get takes the tracker's lock while it copies the latest result.
#pragma once

#include "MakeupScripts/LumoraCore/ObserverProxies.h"
#include "MakeupScripts/LumoraCore/ResultProxies.h"

namespace lumora
{
struct FrameProvider
{
    static constexpr const char* kScriptName = "Tavrin.Bridge.FrameProvider";
    using Parent = IPromiseResolver;
    IPromiseResolver base;
    HandleRef swigCPtr;

    void ConstructFromHandle(IntPtr address, bool owns);
    void Construct();
    // The low 32 bits of the frame id; a null frame raises
    // ArgumentNullException and adds nothing.
    int32_t AddFrame(Image* frame);
    Image* ReuseInputFrame();
    Image* GetFrame();
    // A null observer raises ArgumentNullException; the list is unchanged.
    void Subscribe(IFrameObserver* observer);
    void Unsubscribe(IFrameObserver* observer);
    // Waits for every observer to release its frame, then empties the buffer.
    void Clear();
    void DisposeCore(bool disposing);
    static HandleRef getCPtr(FrameProvider* proxy);
    static HandleRef swigRelease(FrameProvider* proxy);
};

struct FaceTracker
{
    static constexpr const char* kScriptName = "Tavrin.Bridge.FaceTracker";
    using Parent = IFrameObserver;
    IFrameObserver base;
    HandleRef swigCPtr;

    void ConstructFromHandle(IntPtr address, bool owns);
    // A null path raises ArgumentNullException; a tracker that cannot be
    // made raises the native error.
    void Construct(StringRef configurationPath);
    // A new tracker subscribed to provider, owned by the returned proxy. A
    // null provider raises ArgumentException; null when no tracker was made
    // (the error is raised).
    static FaceTracker* CreateAndSubscribe(StringRef configurationPath, FrameProvider* provider);
    // A new snapshot of the latest result; the default one (status OFF)
    // before any frame was tracked.
    BeautyFaceData* Get();
    // The same refreshed into the reader's kept snapshot proxy (Proxy.h):
    // the snapshot it held before is deleted, after the new one is taken.
    BeautyFaceData* GetInto(BeautyFaceData* into);
    void stop();
    void reset();
    void Notify(int32_t frameId, Image* image, IPromiseResolver* resolver);
    void DisposeCore(bool disposing);
    static HandleRef getCPtr(FaceTracker* proxy);
    static HandleRef swigRelease(FaceTracker* proxy);
};

void RegisterTrackerProxies(pelmar::Registration& registration);
} // namespace lumora
