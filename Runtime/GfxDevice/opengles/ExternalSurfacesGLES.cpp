#include "Runtime/GfxDevice/opengles/ExternalSurfacesGLES.h"

#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/opengles/BlitQuadGLES.h"
#include "Runtime/GfxDevice/opengles/ContextGLES.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/opengles/IncludesGLES.h"
#include "Runtime/Logging/LogAssert.h"

namespace
{
    // How deep the calling thread is in ownership scopes.
    thread_local int t_OwnershipDepth = 0;

    // The highest format number the lookup below tries, itself included.
    constexpr int32_t kLastGraphicsFormat = 150;

    // Copies the description into the surface fields shared by texture and renderbuffer surfaces.
    // Sizes are narrowed to 16 bits, and a depth or sample count of zero or less is stored as 1.
    void FillFromDesc(RenderSurfaceBase& surface, bool isColor, TextureID texture, uint32_t flags, const RenderSurfaceDesc& desc)
    {
        surface.textureID = texture;
        surface.width = surface.scaledWidth = static_cast<uint16_t>(desc.width);
        surface.height = surface.scaledHeight = static_cast<uint16_t>(desc.height);
        surface.depth = static_cast<uint16_t>(desc.depth > 0 ? desc.depth : 1);
        surface.samples = static_cast<uint8_t>(desc.samples > 0 ? desc.samples : 1);
        surface.flags = flags;
        surface.dim = kTexDim2D;
        surface.backBuffer = desc.backBuffer;
        surface.colorSurface = isColor;
        // Memoryless contents do not outlive the pass, so there is nothing to load before it or
        // store after it.
        if ((flags & kSurfaceCreateMemoryless) != 0)
        {
            surface.loadAction = kGfxRTLoadActionDontCare;
            surface.storeAction = kGfxRTStoreActionDontCare;
        }
    }
}

namespace gles
{
ScopedThreadOwnership::ScopedThreadOwnership()
{
    // The depth rises even when nothing is acquired, because the destructor lowers it
    // unconditionally. A nested scope leaves m_Device null, so only the scope that acquired
    // ownership releases it.
    if (t_OwnershipDepth++ > 0)
        return;
    GfxDevice* real = GetUncheckedRealGfxDevice();
    if (real == nullptr || IsRealGfxDeviceThread())
        return;
    // Through the calling thread's device: a threaded client has its render
    // worker give the context up first (taking it behind the worker's back
    // fails, the context being current there).
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr)
        device = real;
    // m_Device remembers the device that was asked, so the release goes to the same one even if
    // the thread's current device changes meanwhile.
    device->AcquireThreadOwnership();
    m_Device = device;
}

ScopedThreadOwnership::~ScopedThreadOwnership()
{
    --t_OwnershipDepth;
    if (m_Device != nullptr)
        m_Device->ReleaseThreadOwnership();
}

GfxDeviceGLES* GetRealDeviceGLES()
{
    GfxDevice* real = GetUncheckedRealGfxDevice();
    // The renderer test is what makes the downcast below valid.
    if (real == nullptr || !IsGfxRendererOpenGLES(real->GetRenderer()))
        return nullptr;
    return static_cast<GfxDeviceGLES*>(real);
}

int32_t GraphicsFormatFromGLInternalFormat(const GfxDeviceGLES& device, uint32_t internalFormat)
{
    const TranslateGLES& translate = const_cast<GfxDeviceGLES&>(device).GetApi().GetTranslate();
    // Lower format numbers win when several share an internal format. An internal format of 0
    // matches none here and falls through to 8.
    for (int32_t format = 0; format <= kLastGraphicsFormat; ++format)
        if (internalFormat != 0 && translate.GetFormatDesc(format).internalFormat == internalFormat)
            return format;
    switch (internalFormat)
    {
        case 0x8C42: return 4;
        case 0x8D64: return 120;
        case 0x93A1: return 59;
        default: return 8;
    }
}

TextureID TextureIDFromSurface(GfxDeviceGLES& device, RenderSurfaceBase* surface, uint32_t textureName)
{
    TextureID id = surface != nullptr ? surface->textureID : TextureID();
    // The new id is only returned, not written into the surface; the caller has to pass it on or
    // store it.
    if (!id.IsValid() && textureName != 0)
        id = device.CreateAutoFreedTextureID();
    if (!id.IsValid())
        return id;
    const RenderSurfaceGLES* gles = static_cast<const RenderSurfaceGLES*>(surface);
    const GraphicsFormat format = gles != nullptr && gles->format != kFormatNone ? gles->format : GraphicsFormat(8);
    // Runs for an existing id as well, so its record is renewed with the given texture name and
    // the surface's current size.
    device.GetTextures().Wrap(id, textureName, GL_TEXTURE_2D, format, surface != nullptr ? surface->width : 1,
                              surface != nullptr ? surface->height : 1);
    return id;
}

RenderSurfaceBase* CreateDummySurface(GfxDeviceGLES& device, bool isColor, const RenderSurfaceDesc& desc)
{
    ScopedThreadOwnership ownership;
    RenderSurfaceBase* surface = device.AllocRenderSurface(isColor);
    RenderSurfacesGLES::MakeDummy(*surface, desc);
    return surface;
}

RenderSurfaceBase* CreateUpdateRenderSurface(GfxDeviceGLES& device, RenderSurfaceBase* surface, bool isColor, TextureID texture,
                                             uint32_t renderbuffer, uint32_t glInternalFormat, uint32_t flags, const RenderSurfaceDesc& desc)
{
    // Declared before any other work, so ownership covers all the device calls and ends on each
    // return path.
    ScopedThreadOwnership ownership;
    // A surface that is never used needs no host buffer, so this comes before the check for one.
    // An existing surface first loses what it held and is then turned into a dummy in place,
    // keeping its pointer valid for the caller.
    if ((flags & kSurfaceCreateNeverUsed) != 0)
    {
        if (surface == nullptr)
            surface = device.AllocRenderSurface(isColor);
        else
            device.DestroyRenderSurfacePlatform(surface);
        RenderSurfacesGLES::MakeDummy(*surface, desc);
        return surface;
    }
    const GraphicsFormat format = GraphicsFormat(GraphicsFormatFromGLInternalFormat(device, glInternalFormat));
    uint32_t textureName = 0;
    // The name must be read now: updating a surface drops the id's record further down.
    if (texture.IsValid())
        if (const TexturesGLES::Texture* record = device.GetTextures().Find(texture))
            textureName = record->name;
    // Tested before the surface is allocated or torn down, so this failure leaves an existing
    // surface as it was.
    if (textureName == 0 && renderbuffer == 0)
    {
        ErrorString("CreateUpdateRenderSurface: the host gave neither a texture nor a renderbuffer");
        return nullptr;
    }
    const bool created = surface == nullptr;
    if (created)
        surface = device.AllocRenderSurface(isColor);
    else
    {
        // The framebuffers made over the old storage go first (with the
        // id's record, which is written again below).
        RenderSurfaceGLES& old = *static_cast<RenderSurfaceGLES*>(surface);
        device.DestroyRenderSurfacePlatform(surface);
        // The fields of the old storage are cleared, so that wrapping the new buffer does not
        // start from a stale share count or renderbuffer name.
        old.sharedCount = nullptr;
        old.external = false;
        old.renderbuffer = 0;
    }
    FillFromDesc(*surface, isColor, texture, flags, desc);
    // The device limit counts as at least 1. With a limit of 4, a request for 8 samples becomes 4;
    // with a reported limit of 0 it becomes 1.
    const int32_t maxSamples = device.GetGlesCaps().engine.maxAASamples > 0 ? device.GetGlesCaps().engine.maxAASamples : 1;
    if (surface->samples > maxSamples)
        surface->samples = static_cast<uint8_t>(maxSamples);
    RenderSurfaceGLES& real = *static_cast<RenderSurfaceGLES*>(GetRealRenderSurface(surface));
    // A texture takes precedence: when the host gives both, the renderbuffer is passed as 0.
    if (!device.GetRenderSurfaces().WrapExternal(real, format, textureName, textureName != 0 ? 0 : renderbuffer))
    {
        // Only a surface allocated by this call is freed on failure; one passed in still belongs
        // to the caller.
        if (created)
            device.DeallocRenderSurface(surface);
        return nullptr;
    }
    // Writes the id's record again after the teardown above, so the id keeps leading to the host's
    // texture.
    if (texture.IsValid())
        device.GetTextures().Wrap(texture, textureName, GL_TEXTURE_2D, format, created ? 1 : surface->width, created ? 1 : surface->height);
    return surface;
}

void BlitFramebuffer(BlitQuadGLES& quad, GfxDeviceGLES& device, TextureID texture)
{
    quad.Blit(device, texture);
}
} // namespace gles

// Returns the device's own quad, which the caller must not delete, or null without a GLES device
// or when setup fails. The colour space argument matters only while the quad is uninitialised;
// later calls return it as first set up.
BlitQuadGLES* ContextGLES::GetBlitFramebuffer(bool linearColorSpace)
{
    GfxDeviceGLES* device = gles::GetRealDeviceGLES();
    if (device == nullptr)
        return nullptr;
    BlitQuadGLES& quad = device->GetBlitQuad();
    if (!quad.IsInitialized())
    {
        // Conversion needs both linear rendering and sRGB read/write support; with either missing,
        // the texture is copied unconverted.
        const bool convert = linearColorSpace && device->GetGlesCaps().engine.hasSRGBReadWrite;
        if (!quad.Initialize(*device, convert ? BlitQuadGLES::kLinearToSRGB : BlitQuadGLES::kNoConversion))
            return nullptr;
    }
    return &quad;
}
