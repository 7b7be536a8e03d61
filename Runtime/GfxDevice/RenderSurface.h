#pragma once
// The common record of a colour or depth render surface, and the set of
// surfaces a draw renders into. Back ends allocate surfaces of their own size
// (GfxDevice::RenderSurfaceStructMemorySize) that begin with this record.
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include <cstdint>

struct RenderSurfaceBase
{
    TextureID textureID;
    uint16_t width = 0;
    uint16_t height = 0;
    uint16_t scaledWidth = 0;
    uint16_t scaledHeight = 0;
    uint16_t depth = 1;          // volume depth or layer count
    uint8_t samples = 1;
    uint8_t mipCount = 1;
    uint32_t flags = 0;          // SurfaceCreateFlags
    TextureDimension dim = kTexDim2D;
    uint8_t loadAction = kGfxRTLoadActionLoad;
    uint8_t storeAction = kGfxRTStoreActionStore;
    bool colorSurface = true;
    bool backBuffer = false;
    bool resolvedInPass = false;
    bool wrapper = false;        // a wrapper surface of the threaded device
    RenderSurfaceBase* wrapped = nullptr;
    RenderSurfaceBase* resolveSurface = nullptr;  // resolved into at the end of a pass; null none
    // The threaded client's resolve tracking of the surface while frame
    // statistics are gathered (ResolveTrackingState); copied with the
    // description.
    uint32_t resolveTracking = 0;
};

// What happened to a surface since its contents last needed no resolve.
enum ResolveTrackingState : uint32_t
{
    kResolveTrackingNone = 0,      // nothing pending (or told to ignore it)
    kResolveTrackingCleared = 1,   // cleared as an active target
    kResolveTrackingDrawn = 2,     // drawn into as an active target
    kResolveTrackingReplaced = 3,  // replaced as a target after being cleared or drawn into
};

// A null surface stays null; a wrapper gives the surface it wraps.
inline RenderSurfaceBase* GetRealRenderSurface(RenderSurfaceBase* surface)
{
    return surface != nullptr && surface->wrapper ? surface->wrapped : surface;
}
inline const RenderSurfaceBase* GetRealRenderSurface(const RenderSurfaceBase* surface)
{
    return surface != nullptr && surface->wrapper ? surface->wrapped : surface;
}

struct RenderSurfaceDesc
{
    int32_t width = 0;
    int32_t height = 0;
    int32_t depth = 1;
    int32_t samples = 1;
    bool backBuffer = false;
};

enum { kMaxSupportedRenderTargets = 8 };

struct GfxRenderTargetSetup
{
    RenderSurfaceHandle color[kMaxSupportedRenderTargets];
    RenderSurfaceHandle depth;
    uint32_t colorCount = 0;
    int32_t mipLevel = 0;
    int32_t cubemapFace = -1;    // -1 none
    int32_t depthSlice = 0;      // -1 all
    uint32_t flags = 0;          // 0x10 apply at once
    uint8_t colorLoadAction[kMaxSupportedRenderTargets] = {};
    uint8_t colorStoreAction[kMaxSupportedRenderTargets] = {};
    uint8_t depthLoadAction = 0;
    uint8_t depthStoreAction = 0;
};
