// Render surfaces of the Metal device: textures, sample counts, resize, names.
#include "Runtime/GfxDevice/metal/RenderSurfacesMetal.h"

#include "Platform/Metal/Metal.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/metal/GfxDeviceMetal.h"
#include "Runtime/GfxDevice/metal/MetalCaps.h"
#include "Runtime/GfxDevice/metal/MetalFormats.h"
#include "Runtime/GfxDevice/metal/RenderPassMetal.h"
#include "Runtime/GfxDevice/metal/TexturesMetal.h"
#include "Runtime/Graphics/Format.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Logging/LogAssert.h"

#include <algorithm>
#include <cmath>

namespace metal
{
// Logged by CheckAndUpdateSurfaceStateWithLoadAction when a pass loads a surface whose last store
// kept nothing but the resolved result.
const char* const kMSAAContentsLostWarning =
    "On older GPUs/iOS it was impossible to resolve AA and at the same time preserve AA-ed surface for future usage.\n"
    "Meaning that after resolving AA once (say, by changing RT) the contents are undefined and need to be redrawn, effectively disabling "
    "things like after-opaque post effects with MSAA RT.\n"
    "If you wish to support older devices it is advised to disable MSAA on them (they are too slow for this anyway).\n"
    "For further information search MTLStoreActionStoreAndMultisampleResolve and 'Combined MSAA store and resolve action'.";

namespace
{
    // The scale of the last resize that waited for the GPU. Zero stands for none yet, so the first
    // real resize waits.
    float s_WidthScale = 0.0f, s_HeightScale = 0.0f;

    const char* DimensionName(TextureDimension dimension)
    {
        switch (dimension)
        {
            case kTexDim3D: return "3D";
            case kTexDimCUBE: return "CUBE";
            case kTexDim2DArray: return "2DArray";
            case kTexDimCubeArray: return "CubeArray";
            default: return "2D";
        }
    }

    // The version passed with texture table changes. It comes from the current device, or from the
    // core device when there is no current one, and is 0 when neither exists.
    uint64_t CurrentResourceVersion()
    {
        GfxDeviceMetalBase* device = GetMetalGfxDevice();
        if (device == nullptr)
            device = GetMetalGfxDeviceCore();
        return device != nullptr ? device->GetResourceVersion() : 0;
    }

    // Publishes a surface's texture under its texture id, with the resolve texture going in
    // through a separate call. Back buffers and surfaces without a valid id are left out, and a
    // failed creation (null texture) changes nothing in the table.
    void Register(const RenderSurfaceMetal& surface, const std::shared_ptr<mtl::Texture>& texture, bool resolved)
    {
        GfxDeviceMetal* core = GetMetalGfxDeviceCore();
        if (core == nullptr || !surface.textureID.IsValid() || surface.backBuffer || texture == nullptr)
            return;
        if (resolved)
            core->GetTextures().AddCreatedTextureResolved(surface.textureID, texture, CurrentResourceVersion());
        else
            core->GetTextures().AddCreatedTexture(surface.textureID, texture, CurrentResourceVersion());
    }

    TextureDesc DescForSurface(const RenderSurfaceMetal& s, uint32_t pixelFormat, int width, int height)
    {
        TextureDesc d;
        // A size of 0 means the surface's own size; ResizeRenderSurface passes the scaled size
        // instead. Either way the result is at least 1, as Metal rejects empty textures.
        d.width = width > 0 ? width : (s.width > 0 ? s.width : 1);
        d.height = height > 0 ? height : (s.height > 0 ? s.height : 1);
        // Bit 0x4 of the surface flags forces a single-sample texture even when the surface asks
        // for more samples; the creation functions test the same bit to decide on a separate
        // resolve texture.
        d.sampleCount = (s.surfaceFlags & 0x4) != 0 ? 1 : std::max<int>(1, s.samples);
        d.dimension = s.dim == kTexDimNone || s.dim == kTexDimAny || s.dim == kTexDimUnknown ? kTexDim2D : s.dim;
        // A cube array's surface depth counts faces, while the description counts cubes: a depth
        // of 12 gives 2. Other dimensions use the depth as it is, at least 1.
        d.depth = s.dim == kTexDimCubeArray ? std::max(1, s.depth / 6) : std::max<int>(1, s.depth);
        // Depth adds to the length of the mip chain for 3D textures alone; array slices and cube
        // faces do not shrink from level to level.
        d.mipCount = (s.flags & kSurfaceCreateMipmap) != 0 ? CalculateMipMapCount3D(d.width, d.height, s.dim == kTexDim3D ? d.depth : 1) : 1;
        d.pixelFormat = pixelFormat;
        d.usage = mtl::kTextureUsageShaderRead | mtl::kTextureUsageRenderTarget;
        if ((s.flags & kSurfaceCreateRandomWrite) != 0)
            d.usage |= mtl::kTextureUsageShaderWrite;
        if ((s.flags & kSurfaceCreatePixelFormatViews) != 0)
            d.usage |= mtl::kTextureUsagePixelFormatView;
        // Shared storage: what the device renders stays readable here.
        d.options = mtl::ResourceOptions(mtl::kStorageShared);
        if (g_MetalCaps.memorylessRenderTextures && (s.flags & kSurfaceCreateMemoryless) != 0)
        {
            // Memoryless contents exist only inside a pass: a render target
            // and nothing else (Metal refuses any other usage for it).
            d.options = mtl::ResourceOptions(mtl::kStorageMemoryless);
            d.usage = mtl::kTextureUsageRenderTarget;
        }
        return d;
    }

    // A dynamically scaled surface's texture comes from its heap when the
    // heap can hold it, otherwise (and for every other surface) from the
    // device.
    std::shared_ptr<mtl::Texture> MakeTexture(const RenderSurfaceMetal& s, const TextureDesc& desc, MetalHeapTexture& heap)
    {
        // A format of 0 means there is no Metal format for the surface, so no texture is made.
        // Callers must accept null here.
        if (g_Device == nullptr || desc.pixelFormat == 0)
            return nullptr;
        mtl::TextureDescriptor d;
        FillMTLTextureDescriptor(d, desc);
        // Two things can send a scalable surface to the device allocation below: the heap cannot
        // be set up, or it cannot supply this texture.
        if ((s.flags & kSurfaceCreateDynamicallyScalable) != 0 && heap.InitializeWithDescriptor(d))
            if (std::shared_ptr<mtl::Texture> t = heap.CreateTexture(d))
                return t;
        return g_Device->NewTexture(d);
    }

    // Makes the single-sample texture a multisampled surface resolves into, from a copy of the
    // surface's description, so size, format and mip count match.
    std::shared_ptr<mtl::Texture> MakeResolveTexture(RenderSurfaceMetal& s, TextureDesc desc)
    {
        desc.sampleCount = 1;
        // What a memoryless surface resolves into is kept and sampled.
        if (mtl::StorageOf(desc.options) == mtl::kStorageMemoryless)
        {
            const uint32_t pixelFormat = desc.pixelFormat;
            // Building the description again would choose memoryless storage again for this
            // surface, so storage and usage are overwritten afterwards, and the optional write and
            // view usages are added back from the creation flags.
            desc = DescForSurface(s, pixelFormat, desc.width, desc.height);
            desc.sampleCount = 1;
            desc.options = mtl::ResourceOptions(mtl::kStorageShared);
            desc.usage = mtl::kTextureUsageShaderRead | mtl::kTextureUsageRenderTarget;
            if ((s.flags & kSurfaceCreateRandomWrite) != 0)
                desc.usage |= mtl::kTextureUsageShaderWrite;
            if ((s.flags & kSurfaceCreatePixelFormatViews) != 0)
                desc.usage |= mtl::kTextureUsagePixelFormatView;
        }
        std::shared_ptr<mtl::Texture> t = MakeTexture(s, desc, s.resolveHeap);
        if (t != nullptr && s.texture != nullptr && !s.texture->label.empty())
            t->label = s.texture->label + " resolved";
        return t;
    }

    // A dummy surface has a size and flags but no textures; the creation, naming and stencil view
    // functions test this and leave it without any.
    bool IsDummy(const RenderSurfaceBase& s) { return (s.flags & kSurfaceCreateNeverUsed) != 0; }
} // namespace


int SupportedAASampleCount(TextureDimension dimension, int samples)
{
    // Requests are held between 1 and 4: 0 becomes 1 and 8 becomes 4.
    int s = samples <= 0 ? 1 : std::min(samples, 4);
    const bool multisampleable = dimension == kTexDim2D || dimension == kTexDimNone || dimension == kTexDimAny || dimension == kTexDimUnknown ||
                                 (dimension == kTexDim2DArray && GetGraphicsCaps().hasMultisampledArrays);
    if (!multisampleable)
    {
        // An error is logged only if multisampling was really requested; a request for 1 or less
        // on such a texture quietly gives 1.
        if (samples > 1)
            ErrorStringMsg("MSAA is not supported for %s textures", DimensionName(dimension));
        s = 1;
    }
    if (g_Device == nullptr || g_Device->SupportsTextureSampleCount(s))
        return s;
    // A count the device refuses, such as 3, is raised to 4, which every Metal device supports.
    return 4;
}

void EnsureSupportedAASampleCount(RenderSurfaceBase* surface)
{
    if (surface == nullptr)
        return;
    // The count is worked out once from the given surface and written to both the wrapper and the
    // real surface behind it, so the two records agree.
    const uint8_t samples = uint8_t(SupportedAASampleCount(surface->dim, surface->samples));
    surface->samples = samples;
    if (RenderSurfaceBase* real = GetRealRenderSurface(surface))
        real->samples = samples;
}

uint32_t PixelFormat(const RenderSurfaceMetal* surface)
{
    if (surface == nullptr)
        return 0;
    // An existing texture is the authority on the format. The recorded engine format serves
    // surfaces that have no texture, such as dummies.
    if (surface->texture != nullptr)
        return surface->texture->pixelFormat();
    if (surface->resolveTexture != nullptr)
        return surface->resolveTexture->pixelFormat();
    return surface->colorSurface ? PixelFormat(surface->colorFormat) : DepthPixelFormat(surface->depthFormat);
}

// Drops this record's references to its textures. The heaps are kept, so a resize can allocate
// from them again, and the texture table is not touched.
void DestroyRenderSurfaceDesc(RenderSurfaceMetal& s)
{
    s.texture.reset();
    s.resolveTexture.reset();
    s.stencilTexture.reset();
    s.stencilResolveTexture.reset();
}

void CreateColorRenderSurface(RenderSurfaceMetal& s, int32_t graphicsFormat, int width, int height)
{
    GraphicsFormat format = GraphicsFormat(graphicsFormat);
    // An sRGB format on a surface created without the sRGB flag is replaced by its linear
    // counterpart. The replacement is what gets recorded, so a later resize starts from the linear
    // format.
    if (format > kFormatNone && format < kGraphicsFormatCount && IsSRGBFormat(format) && (s.flags & kSurfaceCreateSRGB) == 0)
        format = GetLinearFormat(format);
    s.colorFormat = int32_t(format);
    if (IsDummy(s))
        return;
    DestroyRenderSurfaceDesc(s);
    const TextureDesc desc = DescForSurface(s, metal::PixelFormat(int32_t(format)), width, height);
    s.texture = MakeTexture(s, desc, s.heap);
    Register(s, s.texture, false);
    // A resolve texture is needed in two cases: the main texture is multisampled, or bit 0x4 made
    // it single-sample although the surface asks for several samples. With 4 samples and the bit
    // clear, the surface gets a 4-sample texture and a 1-sample resolve texture.
    if (desc.sampleCount > 1 || ((s.surfaceFlags & 0x4) != 0 && s.samples > 1))
    {
        s.resolveTexture = MakeResolveTexture(s, desc);
        Register(s, s.resolveTexture, true);
    }
}

void CreateResolvedDepthRenderSurface(RenderSurfaceMetal& s, int32_t depthFormat)
{
    s.depthFormat = depthFormat;
    // Metal has no 3D depth textures, so the surface itself is changed to 2D before its
    // description is built.
    if (s.dim == kTexDim3D)
        s.dim = kTexDim2D;
    if (IsDummy(s) || (s.surfaceFlags & 0x4) == 0)
        return;
    // The label must be read before the next call drops the texture that carries it.
    const std::string label = s.texture != nullptr ? s.texture->label : std::string();
    DestroyRenderSurfaceDesc(s);
    // Bit 0x4 is known to be set here, so this description has one sample. The result is stored as
    // the resolve texture, and the main texture stays null.
    const TextureDesc desc = DescForSurface(s, DepthPixelFormat(depthFormat), 0, 0);
    s.resolveTexture = MakeTexture(s, desc, s.resolveHeap);
    if (s.resolveTexture != nullptr)
        s.resolveTexture->label = label;
    if (HasStencil(desc.pixelFormat))
        s.stencilResolveTexture = s.resolveTexture;
}

void CreateDepthRenderSurface(RenderSurfaceMetal& s, int32_t depthFormat, int width, int height)
{
    s.depthFormat = depthFormat;
    const uint32_t pixelFormat = DepthPixelFormat(depthFormat);
    if (s.dim == kTexDim3D)
        s.dim = kTexDim2D;
    // No depth format is a valid request: the surface ends up without textures, and earlier ones
    // are released.
    if (IsDummy(s) || pixelFormat == 0)
    {
        DestroyRenderSurfaceDesc(s);
        return;
    }
    DestroyRenderSurfaceDesc(s);
    const TextureDesc desc = DescForSurface(s, pixelFormat, width, height);
    s.texture = MakeTexture(s, desc, s.heap);
    Register(s, s.texture, false);
    // A multisampled depth surface gets a resolve texture only if its flags allow resolving and
    // the device can resolve depth; otherwise it has the multisampled texture alone.
    const bool canResolve = (s.flags & kSurfaceCreateNoResolve) == 0 && g_MetalCaps.depthMultisampleResolve;
    if (desc.sampleCount > 1 && canResolve)
        s.resolveTexture = MakeResolveTexture(s, desc);
    if (HasStencil(pixelFormat))
    {
        // A re-made depth texture needs a new stencil view over it.
        if (s.stencilID.IsValid())
            CreateStencilTexture(s.stencilID, &s, s.stencilFormat);
        // Depth and stencil share one combined texture, so the stencil members are extra
        // references to it rather than separate allocations.
        s.stencilTexture = s.texture;
        s.stencilResolveTexture = s.resolveTexture;
    }
    // Fallback for a device that cannot resolve depth: a surface with bit 0x4 and several samples
    // gives up the texture just made and keeps a single-sample resolve texture.
    if ((s.flags & kSurfaceCreateNoResolve) == 0 && !g_MetalCaps.depthMultisampleResolve && (s.surfaceFlags & 0x4) != 0 && s.samples > 1)
        CreateResolvedDepthRenderSurface(s, depthFormat);
}

bool ResizeRenderSurface(RenderSurfaceMetal& s, float widthScale, float heightScale, GfxDeviceMetalBase* device)
{
    if (!GetGraphicsCaps().hasDynamicResolution)
        return false;
    // Sizes are rounded up, so a small surface does not shrink to zero: a width of 1001 at scale
    // 0.5 gives 501.
    const uint16_t w = uint16_t(std::ceil(float(s.width) * widthScale));
    const uint16_t h = uint16_t(std::ceil(float(s.height) * heightScale));
    // Different scales can round to the same size; then the textures are kept, and false tells the
    // caller nothing was re-made.
    if (w == s.scaledWidth && h == s.scaledHeight)
        return false;
    s.scaledWidth = w;
    s.scaledHeight = h;
    // The wait happens once per change of scale. Further surfaces resized to the same scale skip
    // it, which spares a GPU stall for each one.
    if (widthScale != s_WidthScale || heightScale != s_HeightScale)
    {
        s_WidthScale = widthScale;
        s_HeightScale = heightScale;
        // The old textures may still be read by work in flight.
        if (device != nullptr)
            device->Flush(MetalContext::kCommitAndWaitUntilCompleted);
    }
    // These facts about the old textures must be taken before they are dropped; the code below
    // uses them to restore the label and to mark what needs a first clear.
    const std::string label = s.texture != nullptr ? s.texture->label : std::string();
    const bool had = s.texture != nullptr || s.resolveTexture != nullptr;
    const bool hadStencil = s.stencilTexture != nullptr;
    DestroyRenderSurfaceDesc(s);
    if (s.colorSurface)
        CreateColorRenderSurface(s, s.colorFormat, w, h);
    else
        CreateDepthRenderSurface(s, s.depthFormat, w, h);
    if (!label.empty())
        SetRenderSurfaceName(s, label.c_str());
    // New textures have undefined contents. If the surface had textures before, the mark lets
    // CheckResizedSurface clear it; a surface that had none is not marked.
    s.justCreated = had;
    s.stencilJustCreated = hadStencil;
    s.loadAction = kGfxRTLoadActionClear;
    return true;
}

void ResetDynamicResolutionScale()
{
    // No real scale equals 0, so the next resize that changes a surface's size waits for the GPU
    // again.
    s_WidthScale = 0.0f;
    s_HeightScale = 0.0f;
}

void SetRenderSurfaceName(RenderSurfaceMetal& s, const char* name)
{
    if (IsDummy(s) || name == nullptr)
        return;
    // The suffixes tell the textures apart in GPU tools: a 4-sample surface named Shadow has
    // textures labelled "Shadow MSAA" and "Shadow MSAA resolved".
    const std::string label = std::string(name) + (s.samples > 1 ? " MSAA" : "");
    for (const std::shared_ptr<mtl::Texture>* t : {&s.texture, &s.stencilTexture})
        if (*t != nullptr)
            (*t)->label = label;
    for (const std::shared_ptr<mtl::Texture>* t : {&s.resolveTexture, &s.stencilResolveTexture})
        if (*t != nullptr)
            (*t)->label = label + " resolved";
}

void UpdateSurfaceStateFromStoreAction(uint8_t& state, uint32_t storeAction)
{
    // State 1 means the contents were dropped, 2 that only the resolved copy survived, and 0 that
    // the surface itself is intact. Store and resolve gives 0, since it keeps the samples too.
    state = storeAction == mtl::kStoreActionDontCare ? 1 : storeAction == mtl::kStoreActionMultisampleResolve ? 2 : 0;
}

void CheckAndUpdateSurfaceStateWithLoadAction(uint8_t& state, uint32_t loadAction)
{
    if (loadAction == mtl::kLoadActionLoad)
    {
        // Loading after a resolve-only store reads undefined samples, hence the warning. The state
        // is left alone because a load brings nothing back; a clear or don't-care load starts
        // afresh and resets it to 0.
        if (state == 2)
            WarningStringMsg("%s", kMSAAContentsLostWarning);
        return;
    }
    state = 0;
}

// ---- destruction, stencil views, aliases ---------------------------------------------------

void DestroyRenderSurface(GfxDeviceMetalBase& device, RenderSurfaceMetal& s)
{
    GfxDeviceMetal* core = GetMetalGfxDeviceCore();
    // Back buffers are skipped here just as Register skips them, so their ids are left to whoever
    // set them.
    if (core != nullptr && s.textureID.IsValid() && !s.backBuffer)
        core->GetTextures().DeleteTexture(s.textureID, device.GetResourceVersion());
    s.heap.Release();
    s.resolveHeap.Release();
    if (!s.colorSurface)
    {
        s.stencilHeap.Release();
        s.stencilResolveHeap.Release();
        // The stencil view has its own id in the texture table, so it needs its own removal.
        // Clearing the id and format afterwards keeps a later re-creation from building a view for
        // a dead id.
        DestroyStencilTexture(s.stencilID);
        s.stencilID = TextureID();
        s.stencilFormat = 0;
    }
    DestroyRenderSurfaceDesc(s);
}

bool CreateStencilTexture(TextureID id, RenderSurfaceMetal* s, int32_t graphicsFormat)
{
    if (s == nullptr || IsDummy(*s))
        return false;
    // Having nothing to make counts as success: no valid id, no requested format, or a depth
    // format without stencil. False is returned for a null or dummy surface, a missing depth
    // texture or a failed view.
    if (!id.IsValid() || graphicsFormat == 0 || StencilPixelFormat(s->depthFormat) == 0)
        return true;
    if (s->texture == nullptr)
        return false;
    // The view shares the depth texture's memory and reads its stencil part. It is bound to this
    // one texture object, which is why CreateDepthRenderSurface calls here again after replacing
    // the texture.
    std::shared_ptr<mtl::Texture> view = s->texture->NewTextureView(mtl::PixelFormat(StencilPixelFormat(s->depthFormat)));
    if (view == nullptr)
        return false;
    s->stencilID = id;
    s->stencilFormat = graphicsFormat;
    if (GfxDeviceMetal* core = GetMetalGfxDeviceCore())
        core->GetTextures().AddCreatedTexture(id, view, CurrentResourceVersion());
    return true;
}

void DestroyStencilTexture(TextureID id)
{
    if (!id.IsValid())
        return;
    if (GfxDeviceMetal* core = GetMetalGfxDeviceCore())
        core->GetTextures().DeleteTexture(id, CurrentResourceVersion());
}

void CopyRenderSurfaceDesc(RenderSurfaceMetal& d, const RenderSurfaceMetal& s)
{
    if (&d == &s)
        return;
    // If both records have the same id and size, the destination keeps its own flags and formats;
    // otherwise it takes the source's. They are saved first because the assignment below
    // overwrites every field.
    const bool same = d.textureID == s.textureID && d.width == s.width && d.height == s.height;
    const uint32_t surfaceFlags = same ? d.surfaceFlags : s.surfaceFlags;
    const int32_t colorFormat = same ? d.colorFormat : s.colorFormat;
    const int32_t depthFormat = same ? d.depthFormat : s.depthFormat;
    const TextureID textureID = d.textureID;
    const bool wrapper = d.wrapper;
    RenderSurfaceBase* const wrapped = d.wrapped;
    const TextureID stencilID = d.stencilID;
    const int32_t stencilFormat = d.stencilFormat;
    // Every field, the textures and heaps as strong copies.
    d = s;
    d.surfaceFlags = surfaceFlags;
    d.colorFormat = colorFormat;
    d.depthFormat = depthFormat;
    // Who the record is stays the destination's: its id, its wrapper link
    // and the stencil view it registered (a view is destroyed by its owner).
    d.textureID = textureID;
    d.wrapper = wrapper;
    d.wrapped = wrapped;
    d.stencilID = stencilID;
    d.stencilFormat = stencilFormat;
}

void AliasRenderSurface(GfxDeviceMetalBase& device, RenderSurfaceMetal& s)
{
    GfxDeviceMetal* core = GetMetalGfxDeviceCore();
    // Points the surface's id at its present texture, so later lookups by id find it. Unlike
    // Register, this does not exclude back buffers.
    if (core != nullptr && s.textureID.IsValid() && s.texture != nullptr)
        core->GetTextures().AddCreatedTexture(s.textureID, s.texture, device.GetResourceVersion());
}

void ResetSurfaceUseResolvedBuffer(const GfxRenderTargetSetup& next, const GfxRenderTargetSetup& current, bool force)
{
    // Surfaces are compared slot by slot: one that moves from colour 0 to colour 1 counts as
    // having left its slot. Leaving, or force, clears all surface flags of a multisampled surface,
    // including bit 0x4.
    const auto reset = [force](RenderSurfaceBase* was, RenderSurfaceBase* now) {
        auto* s = static_cast<RenderSurfaceMetal*>(GetRealRenderSurface(was));
        if (s != nullptr && s->samples > 1 && (force || was != now))
            s->surfaceFlags = 0;
    };
    for (uint32_t i = 0; i < current.colorCount && i < 8; ++i)
        reset(current.color[i].object, i < next.colorCount ? next.color[i].object : nullptr);
    reset(current.depth.object, next.depth.object);
}

// ---- dummy surfaces ---------------------------------------------------------------------

bool IsDummySurface(const RenderSurfaceBase* surface)
{
    // The flag is read from the real surface, so a wrapper around a dummy counts as one too.
    const RenderSurfaceBase* real = GetRealRenderSurface(surface);
    return real != nullptr && IsDummy(*real);
}

void MakeDummyRS(RenderSurfaceBase* surface, const RenderSurfaceDesc& desc)
{
    if (surface == nullptr)
        return;
    RenderSurfaceBase* real = GetRealRenderSurface(surface);
    if (real != nullptr)
        DestroyRenderSurfaceDesc(*static_cast<RenderSurfaceMetal*>(real));
    // Sizes are stored in 16 bits; clamping turns 70000 into 65535, where a plain conversion would
    // wrap to 4464.
    const auto edge = [](int32_t value) { return uint16_t(std::clamp<int32_t>(value, 0, 0xFFFF)); };
    for (RenderSurfaceBase* r : {surface, real})
    {
        if (r == nullptr)
            continue;
        r->width = r->scaledWidth = edge(desc.width);
        r->height = r->scaledHeight = edge(desc.height);
        r->backBuffer = desc.backBuffer;
        // This replaces all creation flags, so no earlier request, such as mip maps or memoryless
        // storage, survives on the dummy.
        r->flags = kSurfaceCreateNeverUsed;
    }
}

RenderSurfaceBase* CreateDummySurface(GfxDeviceMetalBase& device, RenderSurfaceBase* surface, bool isColor, const RenderSurfaceDesc& desc)
{
    // A missing surface is allocated from the device first; an existing one is converted in place,
    // and its textures are released.
    if (surface == nullptr)
    {
        surface = device.AllocRenderSurface(isColor);
        surface->dim = kTexDim2D;
    }
    MakeDummyRS(surface, desc);
    return surface;
}

// ---- resolves ---------------------------------------------------------------------------

namespace
{
    // Copies level 0, slice 0 of `from` (its `width` x `height`, clamped to
    // the destination) into `to` after the current pass.
    void BlitInto(GfxDeviceMetalBase& device, const std::shared_ptr<mtl::Texture>& from, uint32_t width, uint32_t height, RenderSurfaceMetal& destination)
    {
        // The pass has to end first: its store and resolve actions produce the contents to be
        // copied, and Metal allows one open encoder per command buffer.
        device.FinishCurrentRenderTarget(MetalContext::kCommit);
        // A pending clear of a resized destination has to run before the copy; run later, it would
        // wipe out what was copied.
        CheckResizedSurface(device, destination);
        const std::shared_ptr<mtl::Texture>& to = destination.texture;
        // A blit cannot resolve samples, so multisampled textures are refused on either side, and
        // copying a texture onto itself is skipped.
        if (from == nullptr || to == nullptr || from->IsMultisample() || to->IsMultisample() || from == to)
            return;
        // The copy is cropped, not scaled: a 1920 x 1080 source and a 1280 x 720 destination copy
        // the top-left 1280 x 720 pixels.
        const uint32_t w = std::min<uint32_t>(width, uint32_t(to->width()));
        const uint32_t h = std::min<uint32_t>(height, uint32_t(to->height()));
        if (std::shared_ptr<mtl::BlitCommandEncoder> blit = device.GetContext().GetBlitCommandEncoder())
            blit->CopyFromTexture(from, 0, 0, mtl::Origin{}, mtl::Size{w, h, 1}, to, 0, 0, mtl::Origin{});
    }

    // A scaled size of 0 means none was recorded, so the full size is used.
    uint32_t ScaledWidth(const RenderSurfaceBase& s) { return s.scaledWidth != 0 ? s.scaledWidth : s.width; }
    uint32_t ScaledHeight(const RenderSurfaceBase& s) { return s.scaledHeight != 0 ? s.scaledHeight : s.height; }

    // The destination renders and samples the given texture from now on.
    void TakeTexture(GfxDeviceMetalBase& device, RenderSurfaceMetal& destination, const std::shared_ptr<mtl::Texture>& texture)
    {
        // The texture is shared rather than copied: source and destination hold the same object,
        // and the destination lets go of its former one. The table entry must follow, or lookups
        // by id would still find the old texture.
        destination.texture = texture;
        AliasRenderSurface(device, destination);
    }
} // namespace

void ResolveColorSurface(GfxDeviceMetalBase& device, RenderSurfaceMetal& source, RenderSurfaceMetal& destination)
{
    // The resolve texture is preferred because the main one may be multisampled, which the blit
    // below would refuse.
    const std::shared_ptr<mtl::Texture> from = source.resolveTexture != nullptr ? source.resolveTexture : source.texture;
    // A memoryless source has nothing to copy after its pass: the
    // destination becomes the texture the pass resolves into.
    if ((source.flags & kSurfaceCreateMemoryless) != 0 && from != nullptr)
    {
        TakeTexture(device, destination, from);
        return;
    }
    // Taking over the pass's resolve texture saves a copy. If the context has none for this
    // surface, the blit is used after all.
    if (source.resolvedInPass)
        if (std::shared_ptr<mtl::Texture> resolved = device.GetContext().GetResolveAATextureForRS(&source))
        {
            TakeTexture(device, destination, resolved);
            return;
        }
    BlitInto(device, from, ScaledWidth(source), ScaledHeight(source), destination);
}

void ResolveDepthIntoTexture(GfxDeviceMetalBase& device, RenderSurfaceMetal& destination)
{
    auto* depth = static_cast<RenderSurfaceMetal*>(GetRealRenderSurface(device.GetActiveRenderDepthSurface().object));
    // Without an active depth target there is nothing to copy, and a target cannot be resolved
    // into itself.
    if (depth == nullptr || depth == &destination)
        return;
    // A multisampled depth target is copied from its single-sample texture.
    const std::shared_ptr<mtl::Texture> from = depth->texture != nullptr && !depth->texture->IsMultisample() ? depth->texture : depth->resolveTexture;
    BlitInto(device, from, ScaledWidth(*depth), ScaledHeight(*depth), destination);
}
} // namespace metal

bool MetalHeapTexture::InitializeWithDescriptor(const mtl::TextureDescriptor& d)
{
    // The heap is created once, sized for the first description it is given. Later calls succeed
    // without comparing sizes; whether a texture fits shows when it is created.
    if (heap != nullptr)
        return true;
    // Heap allocation is limited to shared and private storage, so a memoryless surface gets its
    // texture from the device.
    if (!metal::g_MetalCaps.heaps || metal::g_Device == nullptr || (d.storage != mtl::kStorageShared && d.storage != mtl::kStoragePrivate))
        return false;
    mtl::HeapDescriptor hd;
    hd.storage = d.storage;
    hd.size = metal::g_Device->HeapTextureSize(d);
    if (hd.size == 0)
        return false;
    heap = metal::g_Device->NewHeap(hd);
    return heap != nullptr;
}

std::shared_ptr<mtl::Texture> MetalHeapTexture::CreateTexture(const mtl::TextureDescriptor& d)
{
    if (heap == nullptr)
        return nullptr;
    // Null from the heap is passed on, and MakeTexture then asks the device instead.
    std::shared_ptr<mtl::Texture> t = heap->NewTexture(d);
    // Its memory is free for the next re-creation as soon as this texture
    // is replaced; the scale change waits for the GPU first (Resize).
    if (t != nullptr)
        t->MakeAliasable();
    return t;
}
