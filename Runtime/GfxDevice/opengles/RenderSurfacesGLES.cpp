/*
 * Creates, shares, wraps and releases the GL storage of render surfaces, as a texture through
 * m_Textures or as a renderbuffer through m_Api. Creating or wrapping a surface gives it a count
 * through Share, Alias raises that count, and Destroy lowers it and frees the storage only when no
 * other surface holds it. Dummy and back-buffer surfaces get a format and a count but no GL
 * object, and creating them still succeeds.
 */
#include "Runtime/GfxDevice/opengles/RenderSurfacesGLES.h"

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/GfxDevice/opengles/IncludesGLES.h"
#include "Runtime/GfxDevice/opengles/TexturesGLES.h"
#include "Runtime/Logging/LogAssert.h"


namespace
{
    // A depth format without a case here maps to kFormatNone, which CreateDepth takes as "no
    // storage needed" and not as a failure.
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

    // A count that is already there is kept, so calling this again, or on a record copied from
    // another surface, never resets the number of holders.
    void Share(RenderSurfaceGLES& surface)
    {
        if (surface.sharedCount == nullptr)
        {
            surface.sharedCount = ZELTO_NEW(int32_t, kMemGfxDevice);
            *surface.sharedCount = 1;
        }
    }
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
    // mipCount matters only with the mipmap flag, and a count of 0 or 1 then still means one
    // level.
    const int mips = (surface.flags & kSurfaceCreateMipmap) != 0 ? (surface.mipCount > 1 ? surface.mipCount : 1) : 1;
    // A multisampled surface goes to a renderbuffer even when it has a texture id; the texture
    // paths below take no sample count.
    if (!surface.textureID.IsValid() || surface.samples > 1)
    {
        surface.renderbuffer = m_Api.CreateRenderbuffer(surface.samples, format, surface.width, surface.height);
        return surface.renderbuffer != 0;
    }
    // The uploads pass null data: they allocate the levels without filling them.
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
        // The upload counts cubes: 12 faces become 2 cubes, while 8 faces were refused above.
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
    // Only a single-sampled 2D depth surface can live in a texture, with one level; other
    // dimensions and multisampled surfaces fall through to a renderbuffer.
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
    // With one surface and one alias the count is 2: the first Destroy brings it to 1 and keeps
    // the storage, the second brings it to 0 and deletes it.
    ++*surface.sharedCount;
    if (source.IsValid() && surface.textureID.IsValid())
        m_Textures.Alias(surface.textureID, source);
}

bool RenderSurfacesGLES::WrapExternal(RenderSurfaceGLES& surface, GraphicsFormat format, uint32_t textureName, uint32_t renderbuffer)
{
    // The first comparison is true when both names are zero or both are set, so exactly one must
    // be given. The check comes before any write, so a refused surface is left unchanged.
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
    // This test also lowers the count, so it must run once per Destroy. A record without a count
    // has no other holders and is treated as the last.
    const bool last = surface.sharedCount == nullptr || --*surface.sharedCount <= 0;
    if (!last)
    {
        // An alias: the storage stays with the other surfaces.
        if (surface.textureID.IsValid())
            m_Textures.Forget(surface.textureID);
        // The count still belongs to the remaining surfaces, so this record only lets go of the
        // pointer.
        surface.sharedCount = nullptr;
        return;
    }
    if (surface.sharedCount != nullptr)
        ZELTO_DELETE(surface.sharedCount, kMemGfxDevice);
    // The device's records of the host's object are dropped, but the GL object itself stays.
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
