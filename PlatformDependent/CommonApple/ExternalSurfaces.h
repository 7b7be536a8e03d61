#pragma once
// What the host layer's display surfaces ask of the engine (C linkage): the
// back buffer the settings want, engine render surfaces over the host's
// buffers, the active render target, cameras let go of buffers about to
// disappear, and the copy of the engine's rendering to the screen's buffer
// when the engine renders at another size.
//
// Back-buffer queries answer 0 or 1 (the MSAA count excepted) from the
// player settings, the current quality level, the colour space and gamut,
// and the device's capabilities:
//   ZeltoGetDesiredMSAASampleCount  the quality level's anti-aliasing (the
//                                   fallback without quality settings),
//                                   at most 4; below 2 gives 1
//   ZeltoGetSRGBRequested           the colour space is linear
//   ZeltoGetWideColorRequested      the active gamut is Display P3 (3)
//   ZeltoIsWideColorSupported       the device's wide-colour capability and
//                                   the host's display (the query installed
//                                   with SetDeviceCanShowWideColorQuery)
//   PlatformIsColorGamutSupported   gamut 0: 1; gamut 3: wide colour; else 0
//   ZeltoMetalMemorylessDepth       memoryless depth requested and supported
//
// Surfaces are the OpenGL ES device's (this build has no Metal device):
// ZeltoCreateExternalSurfaceGLES wraps the host's texture (non-zero) or else
// its renderbuffer, creating a surface or updating the given one;
// ZeltoCreateDummySurface makes or turns a surface into one without
// storage; ZeltoDestroyExternalSurface drops a surface and what the device
// made over it, never the host's GL objects. Surface calls return null
// (logged) without an OpenGL ES device, or for a null description.
//
// ZeltoBlitToBackbuffer draws the source surface's texture, scaled and
// filtered, over the destination after clearing its colour to (0,0,0,0):
// the screen manager's blit texture names the source texture for the
// draw. A source without a texture (a renderbuffer) cannot be sampled and
// is logged and skipped.
//
// Threads: the queries on the main thread; the surface calls on the
// device's thread, or on the main thread while a render worker owns the
// device (they take its ownership for the call); the blit and the render
// target calls on the presenting thread.
#include "Runtime/GfxDevice/RenderSurface.h"

extern "C"
{
    int ZeltoGetDesiredMSAASampleCount(int fallback);
    int ZeltoGetSRGBRequested();
    int ZeltoGetWideColorRequested();
    int ZeltoIsWideColorSupported();
    int PlatformIsColorGamutSupported(int gamut);
    int ZeltoDisableDepthAndStencilBuffers();
    int ZeltoPreserveFramebufferAlpha();
    int ZeltoMetalFramebufferOnly();
    int ZeltoMetalMemorylessDepth();
    // No screenshot capture is ever pending in this system.
    int ZeltoIsCaptureScreenshotRequested();
    void ZeltoCaptureScreenshot();

    RenderSurfaceBase* ZeltoCreateExternalSurfaceGLES(RenderSurfaceBase* surface, int isColor, unsigned texture, unsigned renderbuffer,
                                                      unsigned glFormat, const RenderSurfaceDesc* desc);
    RenderSurfaceBase* ZeltoCreateDummySurface(RenderSurfaceBase* surface, int isColor, const RenderSurfaceDesc* desc);
    void ZeltoDestroyExternalSurface(RenderSurfaceBase* surface);
    void ZeltoSetRenderTarget(RenderSurfaceBase* color, RenderSurfaceBase* depth);
    void ZeltoDisableRenderBuffers(RenderSurfaceBase* color, RenderSurfaceBase* depth);
    void ZeltoBlitToBackbuffer(RenderSurfaceBase* source, RenderSurfaceBase* destinationColor, RenderSurfaceBase* destinationDepth);
}

// The host's answer whether its display shows wide colour (null: it does
// not); returns the previous query.
typedef int (*DeviceCanShowWideColorQuery)();
DeviceCanShowWideColorQuery SetDeviceCanShowWideColorQuery(DeviceCanShowWideColorQuery query);
