#pragma once
// The host-facing graphics and service entries (C linkage) that are not the
// life cycle, pause, input or display cache: the selected rendering API,
// driver extensions, the host's framebuffers and back buffer made known to
// the OpenGL ES device, its state cache kept in step with the host's GL
// calls, the DPI scaling factor, the audio notifications and the log-entry
// handler.
//
// ZeltoReportBackbufferChange: the default framebuffer becomes the one the
// device has (or the host registered with ZeltoRegisterFBO) for the colour
// and depth pair, the view information learns the colour surface's size,
// and the device's back buffer becomes its current render target. Under
// Metal (API 4) there is no device in this build to give the surfaces to:
// only the size is reported.
//
// Every entry does nothing (false, 0) without the device or manager it
// forwards to. Threads: main thread; ZeltoRegisterFBO and
// ZeltoReportBackbufferChange may run while a render worker owns the
// device: they take its thread ownership for the call.
#include "Runtime/GfxDevice/RenderSurface.h"

namespace eagl { class Context; }
namespace uikit { class Screen; }

extern "C"
{
    int ZeltoGetSelectedRenderingAPI();
    int ZeltoGetSelectedGLESVersion();
    bool ZeltoHasRenderingAPIExtension(const char* extension);
    void ZeltoFinishRendering();
    void ZeltoRegisterFBO(RenderSurfaceBase* color, RenderSurfaceBase* depth, unsigned framebuffer);
    void ZeltoReportBackbufferChange(RenderSurfaceBase* color, RenderSurfaceBase* depth);
    // target 0: draw, 1: read.
    void ZeltoBindFramebuffer(int target, unsigned framebuffer);
    void ZeltoOnSetCurrentGLContext(eagl::Context* context);
    void ZeltoOnDeleteGLTexture(unsigned texture);

    // -1 unless the player settings ask for a target pixel density
    // (resolutionScalingMode 1, targetPixelDensity > 0) that the screen's
    // DPI exceeds; then the screen's native scale x (target / DPI), the
    // target being the quality level's DPI factor x targetPixelDensity.
    float ZeltoCalculateScalingFactorFromTargetDPI(const uikit::Screen* screen);

    // The mute switch and the audio route, forwarded to the audio manager;
    // this build registers none, so both do nothing.
    void ZeltoUpdateMuteState(int mute);
    void ZeltoUpdateAudioOutputState();

    // The host's log handler: each engine log entry (its type, the message,
    // an empty stack trace, on the logging thread); returning false keeps
    // the entry off the engine's console. Null removes it.
    typedef bool (*ZeltoLogEntryHandler)(int type, const char* message, const char* stackTrace);
    void ZeltoSetLogEntryHandler(ZeltoLogEntryHandler handler);
}
