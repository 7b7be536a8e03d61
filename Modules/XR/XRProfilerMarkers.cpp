// The XR display and input code's profiler markers. Nothing in this library
// begins or ends them; they are defined so that a profiler lists them.
#include "Runtime/Profiler/ProfilerMarker.h"

namespace
{
    constexpr uint16_t kCategoryVR = 22;
    constexpr uint16_t kCategoryGPU = 18;
    constexpr uint16_t kFlags = 8;

    profiling::Marker s_BlitDepthMarker(kCategoryVR, "XR.BlitDepth", kFlags);
    profiling::Marker s_BlitMirrorViewNativeMarker(kCategoryVR, "XR.BlitMirrorViewNative", kFlags);
    profiling::Marker s_WaitForGPUMarker(kCategoryGPU, "XR.WaitForGPU", kFlags);
    profiling::Marker s_CheckForDeviceMarker(kCategoryVR, "XR.CheckForDevice", kFlags);
    profiling::Marker s_UpdateInputMarker(kCategoryVR, "XR.UpdateInput", kFlags);
    profiling::Marker s_BlitMarker(kCategoryVR, "XR.Blit", kFlags);
    profiling::Marker s_SetRenderTargetMarker(kCategoryVR, "XR.SetRenderTarget", kFlags);
    profiling::Marker s_DeviceSDKMarker(kCategoryVR, "XR.DeviceSDK", kFlags);
    profiling::Marker s_MirrorToGameViewMarker(kCategoryVR, "XR.MirrorToGameView", kFlags);
}
