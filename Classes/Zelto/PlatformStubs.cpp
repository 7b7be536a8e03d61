/*
 * Answers the engine's calls for absent platform features with fixed values and keeps almost no
 * state. What it does hold is the broadcast trigger, an atomic pointer shared by all threads, a
 * path string per thread, and the one-byte request handles that callers own until they release
 * them. A broadcast start reports failure through the trigger, while an on-demand request reports
 * completion with a null error, as if its resources were already there.
 */
#include "Classes/Zelto/PlatformStubs.h"

#include <atomic>
#include <cstdlib>
#include <string>

namespace
{
std::atomic<zelto::BroadcastStatusTrigger> s_BroadcastTrigger{nullptr};
}

namespace zelto
{
// Returns the trigger that was set before, so a caller can put it back later; null takes the
// trigger out.
BroadcastStatusTrigger SetBroadcastStatusTrigger(BroadcastStatusTrigger trigger)
{
    return s_BroadcastTrigger.exchange(trigger);
}
} // namespace zelto

extern "C"
{
    bool ZeltoReplayKitAPIAvailable() { return false; }
    bool ZeltoReplayKitRecordingAvailable() { return false; }
    const char* ZeltoReplayKitLastError() { return nullptr; }
    bool ZeltoReplayKitStartRecording(int, int) { return false; }
    bool ZeltoReplayKitIsRecording() { return false; }
    bool ZeltoReplayKitStopRecording() { return false; }
    bool ZeltoReplayKitDiscard() { return false; }
    bool ZeltoReplayKitPreview() { return false; }
    bool ZeltoReplayKitIsCameraEnabled() { return false; }
    bool ZeltoReplayKitSetCameraEnabled(bool) { return false; }
    bool ZeltoReplayKitIsMicrophoneEnabled() { return false; }
    bool ZeltoReplayKitSetMicrophoneEnabled(bool) { return false; }
    bool ZeltoReplayKitShowCameraPreviewAt(float, float, float, float) { return false; }
    void ZeltoReplayKitHideCameraPreview() {}
    void ZeltoReplayKitCreateOverlayWindow() {}
    bool ZeltoReplayKitBroadcastingAPIAvailable() { return false; }
    void ZeltoReplayKitStartBroadcasting(void* callback)
    {
        // The pointer is loaded once, so the test and the call use the same trigger even if
        // another thread swaps it in between.
        if (zelto::BroadcastStatusTrigger trigger = s_BroadcastTrigger.load())
            trigger(callback, false, "ReplayKit not implemented.");
    }
    void ZeltoReplayKitStopBroadcasting() {}
    void ZeltoReplayKitPauseBroadcasting() {}
    void ZeltoReplayKitResumeBroadcasting() {}
    bool ZeltoReplayKitIsBroadcasting() { return false; }
    bool ZeltoReplayKitIsBroadcastingPaused() { return false; }
    bool ZeltoReplayKitIsPreviewControllerActive() { return false; }
    const char* ZeltoReplayKitGetBroadcastURL() { return nullptr; }

    void* ZeltoOnDemandResourcesCreateRequest(const void*, ZeltoOnDemandResourcesCallback callback, void* userData)
    {
        // The byte is never read; it gives each request a distinct non-null handle, to be freed
        // once through ZeltoOnDemandResourcesRelease. The callback below runs before the caller
        // has received this handle, so it must work from userData alone.
        void* request = std::malloc(1);
        if (callback != nullptr)
            callback(userData, nullptr);
        return request;
    }
    void ZeltoOnDemandResourcesRelease(void* request) { std::free(request); }
    float ZeltoOnDemandResourcesGetProgress(void*) { return 1.0f; }
    double ZeltoOnDemandResourcesGetLoadingPriority(void*) { return 0.5; }
    void ZeltoOnDemandResourcesSetLoadingPriority(void*, double) {}
    const char* ZeltoOnDemandResourcesGetResourcePath(void*, const char* resource)
    {
        // Each thread has its own string, so calls on two threads do not overwrite each other's
        // result. A null resource gives an empty string, not null.
        thread_local std::string path;
        path = resource != nullptr ? resource : "";
        return path.c_str();
    }

    void ZeltoEnumVideoCaptureDevices(void*, void*) {}
    void* ZeltoInitCameraCapture(int, int, int, int, int, void*) { return nullptr; }
    void ZeltoStartCameraCapture(void*) {}
    void ZeltoPauseCameraCapture(void*) {}
    void ZeltoStopCameraCapture(void*) {}
    // The outputs are not written: width and height keep whatever the caller put there, as does
    // the destination buffer of ZeltoCameraCaptureReadToMemory.
    void ZeltoCameraCaptureExtents(void*, int*, int*) {}
    void ZeltoCameraCaptureReadToMemory(void*, void*, int, int) {}
    int ZeltoCameraCaptureVideoRotationDeg(void*) { return 0; }
    bool ZeltoCameraCaptureVerticallyMirrored(void*) { return false; }
    bool ZeltoCameraCaptureSetAutoFocusPoint(void*, float, float) { return false; }

    void ZeltoAdsInitialize(const char*, bool) {}
    void ZeltoAdsShow(const char*) {}
    void ZeltoAdsSetDebugMode(bool) {}
    bool ZeltoAdsGetDebugMode() { return false; }
    void ZeltoAdsSetMetaData(const char*, const char*) {}
    void ZeltoAdsSetReadyCallback(void*) {}
    void ZeltoAdsSetErrorCallback(void*) {}
    void ZeltoAdsSetStartCallback(void*) {}
    void ZeltoAdsSetFinishCallback(void*) {}
    bool ZeltoAdsIsSupported() { return false; }
    bool ZeltoAdsIsReady(const char*) { return false; }
    bool ZeltoAdsIsInitialized() { return false; }
    int ZeltoAdsGetPlacementState(const char*) { return -1; }
    const char* ZeltoAdsGetVersion() { return nullptr; }
}
