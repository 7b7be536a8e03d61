#pragma once
// The capability set-up of the OpenGL ES device: the level brought down to
// the context, vendor and renderer flags, features, limits, driver
// workarounds and per-format usage, written into the shared record
// (GraphicsCaps) and the OpenGL ES record (GraphicsCapsGLES). Runs once, on
// the thread that owns the context, from ApiGLES::Init. Nothing here fails:
// a missing string, limit or extension turns the feature off.
#include "Runtime/GfxDevice/opengles/ExtensionsGLES.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceLevelGL.h"

struct GraphicsCaps;
struct GraphicsCapsGLES;
class ApiGLES;
class TranslateGLES;

namespace gles
{
    // Framebuffer invalidation: OpenGL ES 3.0 to 3.2; at ES 2.0 (not
    // clamped) with GL_ARB_invalidate_subdata or GL_EXT_discard_framebuffer.
    bool HasInvalidateFramebuffer(GfxDeviceLevelGL level, bool clamped);
    // Immutable texture storage: desktop 4.2+ and ES 3.0+; else by
    // extension, and at ES 2.0 without GL_APPLE_texture_max_level only when
    // the version string reports a major version above 2.
    bool HasTextureStorage(const char* versionString, GfxDeviceLevelGL level, bool clamped);
    // Several draw buffers: every level from ES 3.0; at ES 2.0 by extension.
    bool HasDrawBuffers(GfxDeviceLevelGL level);
    // Disjoint timer queries: by extension, never on NVIDIA, Tegra or
    // Adreno GPUs (glesCaps' vendor flags must be set).
    bool HasDisjointTimerQuery(const GraphicsCapsGLES& glesCaps, bool clamped);

    // Fills both records for the context current on this thread. *level is
    // brought down to what the context offers. names: the driver's
    // extension list, already turned into bits (InitializeExtensions).
    void InitCaps(const ApiGLES& api, GraphicsCaps& caps, GraphicsCapsGLES& glesCaps, GfxDeviceLevelGL* level,
                  const ExtensionNameList& names);

    // Adds the multisample bits to every renderable format, after the
    // translation tables exist: the sample counts the driver reports for
    // the format's internal format (from ES 3.0), within maxAASamples.
    void InitRenderTextureAACaps(const ApiGLES& api, GraphicsCapsGLES& glesCaps, const TranslateGLES& translate);
}
