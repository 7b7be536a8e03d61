#pragma once
// Platform features this system does not provide keep their C functions,
// which answer at once, in a fixed way, that the feature is absent: screen
// recording and broadcasting, on-demand resources, camera capture and
// advertising. The only callbacks (broadcast start, on-demand request) are
// called before the function returns, so no caller waits for an event that
// never comes.
//
// Threads: any thread; callbacks run on the caller's thread.
#include <cstdint>

namespace zelto
{
// The engine's report of a broadcast start (it reports to the script side
// and frees the callback object); without one the object is left to its
// owner.
using BroadcastStatusTrigger = void (*)(void* callback, bool success, const char* message);
BroadcastStatusTrigger SetBroadcastStatusTrigger(BroadcastStatusTrigger trigger);
} // namespace zelto

extern "C"
{
    bool ZeltoReplayKitAPIAvailable();
    bool ZeltoReplayKitRecordingAvailable();
    const char* ZeltoReplayKitLastError();
    bool ZeltoReplayKitStartRecording(int enableMicrophone, int enableCamera);
    bool ZeltoReplayKitIsRecording();
    bool ZeltoReplayKitStopRecording();
    bool ZeltoReplayKitDiscard();
    bool ZeltoReplayKitPreview();
    bool ZeltoReplayKitIsCameraEnabled();
    bool ZeltoReplayKitSetCameraEnabled(bool enabled);
    bool ZeltoReplayKitIsMicrophoneEnabled();
    bool ZeltoReplayKitSetMicrophoneEnabled(bool enabled);
    bool ZeltoReplayKitShowCameraPreviewAt(float x, float y, float width, float height);
    void ZeltoReplayKitHideCameraPreview();
    void ZeltoReplayKitCreateOverlayWindow();
    bool ZeltoReplayKitBroadcastingAPIAvailable();
    void ZeltoReplayKitStartBroadcasting(void* callback);
    void ZeltoReplayKitStopBroadcasting();
    void ZeltoReplayKitPauseBroadcasting();
    void ZeltoReplayKitResumeBroadcasting();
    bool ZeltoReplayKitIsBroadcasting();
    bool ZeltoReplayKitIsBroadcastingPaused();
    bool ZeltoReplayKitIsPreviewControllerActive();
    const char* ZeltoReplayKitGetBroadcastURL();

    typedef void (*ZeltoOnDemandResourcesCallback)(void* userData, const char* error);
    void* ZeltoOnDemandResourcesCreateRequest(const void* tags, ZeltoOnDemandResourcesCallback callback, void* userData);
    void ZeltoOnDemandResourcesRelease(void* request);
    float ZeltoOnDemandResourcesGetProgress(void* request);
    double ZeltoOnDemandResourcesGetLoadingPriority(void* request);
    void ZeltoOnDemandResourcesSetLoadingPriority(void* request, double priority);
    // The resource name itself, valid until the next call on this thread.
    const char* ZeltoOnDemandResourcesGetResourcePath(void* request, const char* resource);

    void ZeltoEnumVideoCaptureDevices(void* userData, void* callback);
    void* ZeltoInitCameraCapture(int device, int width, int height, int fps, int isDepth, void* userData);
    void ZeltoStartCameraCapture(void* capture);
    void ZeltoPauseCameraCapture(void* capture);
    void ZeltoStopCameraCapture(void* capture);
    void ZeltoCameraCaptureExtents(void* capture, int* width, int* height);
    void ZeltoCameraCaptureReadToMemory(void* capture, void* destination, int width, int height);
    int ZeltoCameraCaptureVideoRotationDeg(void* capture);
    bool ZeltoCameraCaptureVerticallyMirrored(void* capture);
    bool ZeltoCameraCaptureSetAutoFocusPoint(void* capture, float x, float y);

    void ZeltoAdsInitialize(const char* gameId, bool testMode);
    void ZeltoAdsShow(const char* placementId);
    void ZeltoAdsSetDebugMode(bool debug);
    bool ZeltoAdsGetDebugMode();
    void ZeltoAdsSetMetaData(const char* category, const char* data);
    void ZeltoAdsSetReadyCallback(void* callback);
    void ZeltoAdsSetErrorCallback(void* callback);
    void ZeltoAdsSetStartCallback(void* callback);
    void ZeltoAdsSetFinishCallback(void* callback);
    bool ZeltoAdsIsSupported();
    bool ZeltoAdsIsReady(const char* placementId);
    bool ZeltoAdsIsInitialized();
    int ZeltoAdsGetPlacementState(const char* placementId);
    const char* ZeltoAdsGetVersion();
}
