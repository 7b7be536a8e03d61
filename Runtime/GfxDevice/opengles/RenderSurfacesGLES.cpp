#include "Runtime/GfxDevice/opengles/RenderSurfacesGLES.h"

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/GfxDevice/opengles/IncludesGLES.h"
#include "Runtime/GfxDevice/opengles/TexturesGLES.h"
#include "Runtime/Logging/LogAssert.h"

#include <algorithm>

namespace
{
    GraphicsFormat DepthGraphicsFormat(DepthBufferFormat format)
    {
        switch (format)
        {
        case kDepthFormatMin16bits_NoStencil: return kFormatD16_UNorm;
        case kDepthFormatMin24bits_Stencil: return kFormatD24_UNorm_S8_UInt;
        default: return kFormatNone;
        }
    }

    bool IsDummy(const RenderSurfaceBase& surface) { return (surface.flags & kSurfaceCreateNeverUsed) != 0; }

    void Share(RenderSurfaceGLES& surface)
    {
        if (surface.sharedCount == nullptr)
        {
            surface.sharedCount = ZELTO_NEW(int32_t, kMemGfxDevice);
            *surface.sharedCount = 1;
        }
    }
}

RenderSurfacesGLES::~RenderSurfacesGLES()
{
    DeleteFramebuffers();
}

void RenderSurfacesGLES::DeleteFramebuffers()
{
    for (Entry& entry : m_Framebuffers)
        m_Api.DeleteFramebuffer(entry.framebuffer, m_BackBuffer);
    m_Framebuffers.clear();
}

void RenderSurfacesGLES::MakeDummy(RenderSurfaceBase& surface, const RenderSurfaceDesc& desc)
{
    surface.width = surface.scaledWidth = static_cast<uint16_t>(desc.width);
    surface.height = surface.scaledHeight = static_cast<uint16_t>(desc.height);
    surface.backBuffer = desc.backBuffer;
    surface.flags = kSurfaceCreateNeverUsed;
}

bool RenderSurfacesGLES::CreateColor(RenderSurfaceGLES& surface, GraphicsFormat format)
{
    surface.format = format;
    Share(surface);
    if (IsDummy(surface) || surface.backBuffer)
        return true;
    const int mips = (surface.flags & kSurfaceCreateMipmap) != 0 ? (surface.mipCount > 1 ? surface.mipCount : 1) : 1;
    if (!surface.textureID.IsValid() || surface.samples > 1)
    {
        surface.renderbuffer = m_Api.CreateRenderbuffer(surface.samples, format, surface.width, surface.height);
        return surface.renderbuffer != 0;
    }
    switch (surface.dim)
    {
    case kTexDim2D: return m_Textures.Upload2D(surface.textureID, nullptr, 0, surface.width, surface.height, format, mips);
    case kTexDimCUBE: return m_Textures.UploadCube(surface.textureID, nullptr, 0, 0, surface.width, format, mips);
    case kTexDim3D: return m_Textures.Upload3D(surface.textureID, nullptr, 0, surface.width, surface.height, surface.depth, format, mips);
    case kTexDim2DArray:
        return m_Textures.Upload2DArray(surface.textureID, nullptr, 0, 0, surface.width, surface.height, surface.depth, format, mips);
    case kTexDimCubeArray:
        // The depth of a cube-array surface counts faces: six per cube.
        if (surface.depth < 6 || surface.depth % 6 != 0)
        {
            ErrorStringMsg("CreateColorRenderSurfacePlatform: a cube-array surface needs a multiple of 6 faces, not %d", static_cast<int>(surface.depth));
            return false;
        }
        return m_Textures.UploadCubeArray(surface.textureID, nullptr, 0, 0, surface.width, surface.depth / 6, format, mips);
    default:
        ErrorStringMsg("CreateColorRenderSurfacePlatform: dimension %d surfaces are not supported by this GfxDevice", static_cast<int>(surface.dim));
        return false;
    }
}

bool RenderSurfacesGLES::CreateDepth(RenderSurfaceGLES& surface, DepthBufferFormat format)
{
    surface.format = DepthGraphicsFormat(format);
    Share(surface);
    if (IsDummy(surface) || surface.backBuffer || surface.format == kFormatNone)
        return true;
    if (surface.textureID.IsValid() && surface.samples <= 1 && surface.dim == kTexDim2D)
        return m_Textures.Upload2D(surface.textureID, nullptr, 0, surface.width, surface.height, surface.format, 1);
    surface.renderbuffer = m_Api.CreateRenderbuffer(surface.samples, surface.format, surface.width, surface.height);
    return surface.renderbuffer != 0;
}

void RenderSurfacesGLES::Alias(RenderSurfaceGLES& surface, TextureID source)
{
    // The record was copied from the source (the device's
    // CopyRenderSurfaceDesc), so the shared count is the source's.
    Share(surface);
    ++*surface.sharedCount;
    if (source.IsValid() && surface.textureID.IsValid())
        m_Textures.Alias(surface.textureID, source);
}

bool RenderSurfacesGLES::WrapExternal(RenderSurfaceGLES& surface, GraphicsFormat format, uint32_t textureName, uint32_t renderbuffer)
{
    if ((textureName == 0) == (renderbuffer == 0) || (textureName != 0 && !surface.textureID.IsValid()))
    {
        ErrorString("CreateExternalRenderSurface: give either a texture (with a texture id) or a renderbuffer");
        return false;
    }
    Share(surface);
    surface.format = format;
    surface.external = true;
    surface.renderbuffer = renderbuffer;
    if (textureName != 0)
        m_Textures.Wrap(surface.textureID, textureName, GL_TEXTURE_2D, format, surface.width, surface.height);
    return true;
}

void RenderSurfacesGLES::Destroy(RenderSurfaceGLES& surface)
{
    for (size_t i = 0; i < m_Framebuffers.size();)
    {
        Entry& entry = m_Framebuffers[i];
        bool uses = entry.depth == &surface;
        for (uint32_t c = 0; c < entry.colorCount; ++c)
            uses = uses || entry.color[c] == &surface;
        if (!uses)
        {
            ++i;
            continue;
        }
        m_Api.DeleteFramebuffer(entry.framebuffer, m_BackBuffer);
        m_Framebuffers[i] = m_Framebuffers.back();
        m_Framebuffers.pop_back();
    }
    const bool last = surface.sharedCount == nullptr || --*surface.sharedCount <= 0;
    if (!last)
    {
        // An alias: the storage stays with the other surfaces.
        if (surface.textureID.IsValid())
            m_Textures.Forget(surface.textureID);
        surface.sharedCount = nullptr;
        return;
    }
    if (surface.sharedCount != nullptr)
        ZELTO_DELETE(surface.sharedCount, kMemGfxDevice);
    if (surface.external)
    {
        if (surface.textureID.IsValid())
            m_Textures.Forget(surface.textureID);
        surface.renderbuffer = 0;
        return;
    }
    if (surface.textureID.IsValid())
        m_Textures.Delete(surface.textureID);
    if (surface.renderbuffer != 0)
        m_Api.DeleteRenderbuffer(surface.renderbuffer);
    surface.renderbuffer = 0;
}

bool RenderSurfacesGLES::Attach(uint32_t attachment, RenderSurfaceGLES& surface, int32_t mip, int32_t face, int32_t slice)
{
    if (surface.renderbuffer != 0 && surface.renderbuffer != gl::kInvalidName)
    {
        m_Api.glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, attachment, GL_RENDERBUFFER, surface.renderbuffer);
        return true;
    }
    const TexturesGLES::Texture* texture = m_Textures.Find(surface.textureID);
    if (texture == nullptr)
        return false;
    if (texture->target == GL_TEXTURE_CUBE_MAP)
        m_Api.glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, attachment, GL_TEXTURE_CUBE_MAP_POSITIVE_X + (face < 0 ? 0 : face), texture->name, mip);
    else if (texture->target == GL_TEXTURE_3D || texture->target == GL_TEXTURE_2D_ARRAY)
        m_Api.glFramebufferTextureLayer(GL_DRAW_FRAMEBUFFER, attachment, texture->name, mip, slice < 0 ? 0 : slice);
    else if (texture->target == GL_TEXTURE_CUBE_MAP_ARRAY) // layer: the slice's cube, then the face
        m_Api.glFramebufferTextureLayer(GL_DRAW_FRAMEBUFFER, attachment, texture->name, mip, (slice < 0 ? 0 : slice) * 6 + (face < 0 ? 0 : face));
    else
        m_Api.glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, attachment, texture->target, texture->name, mip);
    return true;
}

bool RenderSurfacesGLES::Bind(const GfxRenderTargetSetup& setup)
{
    // Dummy attachments are no attachments; back-buffer ones are the host's.
    Entry key;
    bool backBuffer = false;
    for (uint32_t i = 0; i < setup.colorCount && i < kMaxSupportedRenderTargets; ++i)
    {
        RenderSurfaceBase* surface = GetRealRenderSurface(setup.color[i].object);
        if (surface != nullptr && surface->backBuffer)
            backBuffer = true;
        key.color[key.colorCount++] = surface != nullptr && !IsDummy(*surface) ? surface : nullptr;
    }
    RenderSurfaceBase* depth = GetRealRenderSurface(setup.depth.object);
    if (depth != nullptr && depth->backBuffer)
        backBuffer = true;
    key.depth = depth != nullptr && !IsDummy(*depth) ? depth : nullptr;
    key.mip = setup.mipLevel;
    key.face = setup.cubemapFace;
    key.slice = setup.depthSlice;

    bool anyStorage = key.depth != nullptr;
    for (uint32_t i = 0; i < key.colorCount; ++i)
        anyStorage = anyStorage || key.color[i] != nullptr;
    // Only dummies: nothing can be drawn into, and GL has no framebuffer
    // without attachments; the back buffer stays bound (writes are masked).
    if (backBuffer || !anyStorage)
    {
        m_Api.BindFramebuffer(gl::kDrawFramebuffer, m_BackBuffer);
        m_Api.BindFramebuffer(gl::kReadFramebuffer, m_BackBuffer);
        return true;
    }
    for (const Entry& entry : m_Framebuffers)
    {
        if (entry.colorCount == key.colorCount && entry.depth == key.depth && entry.mip == key.mip && entry.face == key.face &&
            entry.slice == key.slice && std::equal(entry.color, entry.color + entry.colorCount, key.color))
        {
            m_Api.BindFramebuffer(gl::kDrawFramebuffer, entry.framebuffer);
            m_Api.BindFramebuffer(gl::kReadFramebuffer, entry.framebuffer);
            return true;
        }
    }

    key.framebuffer = m_Api.CreateFramebuffer();
    m_Api.BindFramebuffer(gl::kDrawFramebuffer, key.framebuffer);
    GLenum drawBuffers[kMaxSupportedRenderTargets] = {};
    for (uint32_t i = 0; i < key.colorCount; ++i)
    {
        drawBuffers[i] = GL_NONE;
        if (key.color[i] != nullptr && Attach(GL_COLOR_ATTACHMENT0 + i, *static_cast<RenderSurfaceGLES*>(key.color[i]), key.mip, key.face, key.slice))
            drawBuffers[i] = GL_COLOR_ATTACHMENT0 + i;
    }
    if (key.depth != nullptr)
    {
        RenderSurfaceGLES& d = *static_cast<RenderSurfaceGLES*>(key.depth);
        Attach(IsStencilFormat(d.format) ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT, d, 0, key.face, key.slice);
    }
    if (m_Api.glDrawBuffers != nullptr)
        m_Api.glDrawBuffers(static_cast<GLsizei>(key.colorCount), drawBuffers);
    const GLenum status = m_Api.glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER);
    m_Api.BindFramebuffer(gl::kReadFramebuffer, key.framebuffer);
    m_Framebuffers.push_back(key);
    if (status != GL_FRAMEBUFFER_COMPLETE)
    {
        ErrorStringMsg("SetRenderTargets: the framebuffer is incomplete (status 0x%x)", static_cast<unsigned>(status));
        return false;
    }
    return true;
}
