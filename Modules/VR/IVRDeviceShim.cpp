#include "Modules/VR/IVRDeviceShim.h"

#include "Runtime/Core/RuntimeStatic.h"
#include "Runtime/Profiler/ProfilerMarker.h"

namespace
{
    RuntimeStatic<IVRDeviceShim> s_VRDeviceShim(kMemVR, 16, "VR", "IVRDeviceShim", 0);
    // The VR rendering code's own depth-blit marker, beside the display's.
    profiling::Marker s_VRBlitDepthMarker(22, "XR.BlitDepth", 8);
}

IVRDeviceShim* IVRDeviceShim::GetIfInitialized()
{
    return s_VRDeviceShim.GetIfInitialized();
}
