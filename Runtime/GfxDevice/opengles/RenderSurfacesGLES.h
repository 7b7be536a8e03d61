#pragma once
// The OpenGL ES storage behind render surfaces (the framebuffer objects that
// bind them as render targets are each context's, FramebufferGLES.h).
//
// A surface with a texture id keeps its colour or depth in a texture (the
// device's texture record of that id, so it can be sampled); one without,
// in a renderbuffer. A dummy surface (kSurfaceCreateNeverUsed) has no
// storage: writes to it are masked off by the state cache. An alias is a
// second surface (under another texture id) over the same GL texture; the
// surfaces share a count and the last one destroyed deletes the storage.
// An external surface wraps a GL texture or renderbuffer made by the host:
// it is bound like any other but never deleted by the device.
//
// Back-buffer surfaces render into the host's back buffer: the framebuffer
// object the host layer owns (an RGBA8 colour and a depth-stencil
// attachment on platforms whose default framebuffer has no storage), set
// with SetBackBuffer.
//
// Ownership: the device owns one RenderSurfacesGLES; the surface records
// are the common layer's. Threads: the context's thread.
#include "Runtime/GfxDevice/RenderSurface.h"
#include "Runtime/GfxDevice/opengles/ApiGLES.h"
#include "Runtime/Graphics/Format.h"

#include <cstdint>

class TexturesGLES;

// The device's surface record: the common record followed by the storage.
// Records are zero-filled when allocated, which reads as "no storage yet".
struct RenderSurfaceGLES : RenderSurfaceBase
{
    int32_t* sharedCount = nullptr; // shared with aliases; null before creation
    uint32_t renderbuffer = 0;
    GraphicsFormat format = kFormatNone;
    bool external = false;          // storage made by the host, never deleted here
};

class RenderSurfacesGLES
{
public:
    RenderSurfacesGLES(ApiGLES& api, TexturesGLES& textures) : m_Api(api), m_Textures(textures) {}
    ~RenderSurfacesGLES() = default;
    RenderSurfacesGLES(const RenderSurfacesGLES&) = delete;
    RenderSurfacesGLES& operator=(const RenderSurfacesGLES&) = delete;

    // Storage for a colour or depth surface; false (logged) when GL cannot
    // make it (the surface is then left as a dummy by the common layer).
    bool CreateColor(RenderSurfaceGLES& surface, GraphicsFormat format);
    bool CreateDepth(RenderSurfaceGLES& surface, DepthBufferFormat format);
    // surface (already carrying its new texture id) shares the storage of
    // the surface whose texture id is source.
    void Alias(RenderSurfaceGLES& surface, TextureID source);
    // Wraps a host-made GL texture (textureName != 0, under the surface's
    // texture id) or renderbuffer.
    bool WrapExternal(RenderSurfaceGLES& surface, GraphicsFormat format, uint32_t textureName, uint32_t renderbuffer);
    // Drops the surface's storage when no alias remains (the contexts drop
    // their framebuffers using it first).
    void Destroy(RenderSurfaceGLES& surface);
    static void MakeDummy(RenderSurfaceBase& surface, const RenderSurfaceDesc& desc);

    // The host's back buffer (name 0: GL's default framebuffer).
    void SetBackBuffer(gl::FramebufferHandle framebuffer) { m_BackBuffer = framebuffer; }
    gl::FramebufferHandle GetBackBuffer() const { return m_BackBuffer; }

private:
    ApiGLES& m_Api;
    TexturesGLES& m_Textures;
    gl::FramebufferHandle m_BackBuffer{0, gl::kInvalidContext};
};
