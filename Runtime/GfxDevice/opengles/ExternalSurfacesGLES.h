#pragma once
// Render surfaces over buffers the host layer made (its display's colour
// renderbuffer, its separate target texture, its depth renderbuffer), the
// storage-less surfaces that stand in where the host has no buffer, and the
// whole-texture blit the host's back-buffer copy draws with.
//
// An external surface never owns its GL object: destroying it (the device's
// DestroyRenderSurface) drops the framebuffers that used it and the texture
// record of its id, and leaves the host's texture or renderbuffer alone.
// Updating a surface in place (a non-null surface) first drops what the
// device derived from its old storage, so a recreated host buffer under the
// same surface never meets a stale framebuffer.
//
// Threads: the device's thread. When the device is owned by another thread
// (a render worker), CreateUpdateRenderSurface and CreateDummySurface take
// the device's thread ownership for their call. Failures: null (logged)
// without an OpenGL ES device or with neither a texture nor a renderbuffer.
#include "Runtime/GfxDevice/RenderSurface.h"

#include <cstdint>

class BlitQuadGLES;
class GfxDevice;
class GfxDeviceGLES;

namespace gles
{
    // The real device's thread ownership for a call from a thread that does
    // not own it (the host's main thread while a render worker does), taken
    // through the calling thread's device (the threaded client hands it over
    // from its worker) and given back on every way out. Nested scopes on one
    // thread take it once.
    class ScopedThreadOwnership
    {
    public:
        ScopedThreadOwnership();
        ~ScopedThreadOwnership();
        ScopedThreadOwnership(const ScopedThreadOwnership&) = delete;
        ScopedThreadOwnership& operator=(const ScopedThreadOwnership&) = delete;

    private:
        GfxDevice* m_Device = nullptr;
    };

    // The real device when it is the OpenGL ES device, else null.
    GfxDeviceGLES* GetRealDeviceGLES();

    // The GraphicsFormat a GL internal format is stored as: the first format
    // whose translation has it, else the few host formats this engine
    // names otherwise (0x8C42 -> 4, 0x8D64 -> 120, 0x93A1 -> 59), else 8.
    int32_t GraphicsFormatFromGLInternalFormat(const GfxDeviceGLES& device, uint32_t internalFormat);

    // The texture id under which the surface's texture is recorded: the
    // surface's own, or (for a non-zero texture name on a surface without
    // one, or no surface) a new id freed with the device. The id's record
    // names the GL texture, with the surface's format and size (8 and 1x1
    // without a surface). An invalid id when there is neither.
    TextureID TextureIDFromSurface(GfxDeviceGLES& device, RenderSurfaceBase* surface, uint32_t textureName);

    // Creates (null surface) or updates a 2D surface over the host's
    // texture (under texture, as TextureIDFromSurface gave it) or
    // renderbuffer. flags with kSurfaceCreateNeverUsed make a dummy instead.
    RenderSurfaceBase* CreateUpdateRenderSurface(GfxDeviceGLES& device, RenderSurfaceBase* surface, bool isColor, TextureID texture,
                                                 uint32_t renderbuffer, uint32_t glInternalFormat, uint32_t flags,
                                                 const RenderSurfaceDesc& desc);

    // A surface without storage of the described size (writes to it are
    // masked off).
    RenderSurfaceBase* CreateDummySurface(GfxDeviceGLES& device, bool isColor, const RenderSurfaceDesc& desc);

    // Draws the texture over the viewport of what is bound for drawing.
    void BlitFramebuffer(BlitQuadGLES& quad, GfxDeviceGLES& device, TextureID texture);
}
