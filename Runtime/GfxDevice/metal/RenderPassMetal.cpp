// Render targets and lazy render passes of the Metal device.
#include "Runtime/GfxDevice/metal/RenderPassMetal.h"

#include "Platform/Metal/Metal.h"
#include "Runtime/GfxDevice/RenderPass.h"
#include "Runtime/GfxDevice/metal/ClearMetal.h"
#include "Runtime/GfxDevice/metal/GfxDeviceMetal.h"
#include "Runtime/GfxDevice/metal/GpuProgramMetal.h"
#include "Runtime/GfxDevice/metal/MetalCaps.h"
#include "Runtime/GfxDevice/metal/MetalContext.h"
#include "Runtime/GfxDevice/metal/MetalFormats.h"
#include "Runtime/GfxDevice/metal/MetalHost.h"
#include "Runtime/GfxDevice/metal/PluginInterfaceMetal.h"
#include "Runtime/GfxDevice/metal/RenderSurfacesMetal.h"
#include "Runtime/GfxDevice/metal/TexturesMetal.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <mutex>
#include <vector>

namespace metal
{
// Clear colours by colour slot, given with the render target setup. CreateRenderPassDescriptor
// takes them for a slot when no colour clear is pending, so they matter when the setup's own load
// action is a clear. SetRenderTarget rewrites all eight, and they must not change before the pass
// over the old targets has been made.
ColorRGBAf g_ZeltoFBOColorClearVals[8];
// The depth and stencil counterpart: used when the setup's depth load action clears and
// ClearRenderTarget has left no depth or stencil clear pending.
DepthClear g_ZeltoFBODepthClear;

// ---- format descriptions ---------------------------------------------------------------

namespace
{
    // Guards the table returned by Formats(). Both functions that read the table take this lock
    // first, since an append may move the vector's storage under a reader.
    std::mutex& FormatLock()
    {
        static std::mutex s_Lock;
        return s_Lock;
    }
    // The table only grows, so an index once handed out keeps its meaning. Entry 0 is the zeroed
    // description, which makes index 0 valid from the start and usable as the fallback.
    std::vector<RTFormatDesc>& Formats()
    {
        static std::vector<RTFormatDesc> s_Formats(1, MakeRTFormatDesc());
        return s_Formats;
    }
} // namespace

// Descriptions are compared with memcmp, so padding bytes and unused colour slots count as well.
// Zeroing the whole struct makes equal setups equal byte for byte; a description built any other
// way could miss its own entry and add a duplicate.
RTFormatDesc MakeRTFormatDesc()
{
    RTFormatDesc d;
    std::memset(&d, 0, sizeof(d));
    return d;
}

// Interns a description: a linear search returns the index of an equal entry, otherwise the
// description is appended. Two setups with the same formats and sample count therefore share one
// index, and comparing indices is enough to notice a change of formats.
uint16_t QueryRTFormatDescIndex(const RTFormatDesc& desc)
{
    std::lock_guard<std::mutex> lock(FormatLock());
    std::vector<RTFormatDesc>& formats = Formats();
    for (size_t i = 0; i < formats.size(); ++i)
        if (std::memcmp(&formats[i], &desc, sizeof(desc)) == 0)
            return uint16_t(i);
    // Indices are 16 bits wide. Once 0xFFFF entries exist, a new description gets index 0 and is
    // not added.
    if (formats.size() >= 0xFFFF)
        return 0;
    formats.push_back(desc);
    return uint16_t(formats.size() - 1);
}

// Returns a copy, not a reference, because another thread's append could reallocate the table once
// the lock is released. An index outside the table gives the zeroed entry.
RTFormatDesc GetRTFormatDesc(uint16_t index)
{
    std::lock_guard<std::mutex> lock(FormatLock());
    const std::vector<RTFormatDesc>& formats = Formats();
    return index < formats.size() ? formats[index] : formats[0];
}

// ---- actions ------------------------------------------------------------------------------

uint32_t LoadActionMetal(uint8_t a)
{
    // Any value other than load or clear means the old contents are not needed.
    switch (a)
    {
        case kGfxRTLoadActionLoad: return mtl::kLoadActionLoad;
        case kGfxRTLoadActionClear: return mtl::kLoadActionClear;
        default: return mtl::kLoadActionDontCare;
    }
}

// The plain mapping, with no regard to whether a resolve texture exists. ColorStoreAction and
// DepthStoreAction handle 1 and 2 themselves before they fall through to it, as Metal accepts a
// resolving action only with a resolve texture attached.
uint32_t BaseStoreActionMetal(uint8_t a)
{
    switch (a)
    {
        case 0: return mtl::kStoreActionStore;
        case 1: return mtl::kStoreActionMultisampleResolve;
        case 2: return mtl::kStoreActionStoreAndMultisampleResolve;
        default: return mtl::kStoreActionDontCare;
    }
}

// Picks the store action Metal will accept for a colour attachment. The wish `a` (0 store, 1
// resolve, 2 both, otherwise don't care) is bent to what is there: with a resolve texture the
// result always resolves, without one it never does. For example, a = 2 without a resolve texture
// gives a plain store, and with one on a device lacking store-and-resolve it gives a resolve
// alone.
uint32_t ColorStoreAction(uint8_t a, uint32_t surfaceFlags, uint32_t storageMode, bool hasResolve, bool storeAndResolve)
{
    const bool canStoreAndResolve = g_MetalCaps.storeAndResolve;
    // Such a surface is rendered straight into its resolve texture on these devices (see
    // CreateRenderPassDescriptor), so what was drawn has to be stored whatever the setup asked
    // for.
    if ((surfaceFlags & 0x4) != 0 && !canStoreAndResolve)
        a = 0;
    if (hasResolve)
    {
        if (a == 1)
            return mtl::kStoreActionMultisampleResolve;
        if (a == 2)
            return canStoreAndResolve ? mtl::kStoreActionStoreAndMultisampleResolve : mtl::kStoreActionMultisampleResolve;
        // Memoryless storage has no memory behind it to store to, so resolving is the only way its
        // samples can outlive the pass.
        if (storageMode == mtl::kStorageMemoryless || a == 3)
            return mtl::kStoreActionMultisampleResolve;
        if (a == 0 || storeAndResolve)
            return canStoreAndResolve ? mtl::kStoreActionStoreAndMultisampleResolve : mtl::kStoreActionMultisampleResolve;
        return mtl::kStoreActionMultisampleResolve;
    }
    // Nothing to resolve into: keeping the samples is the nearest thing to the request.
    if (a == 1 || a == 2)
        return mtl::kStoreActionStore;
    return BaseStoreActionMetal(a);
}

// The depth and stencil version of the choice. Resolving also needs the device to support depth
// resolves; without that support a resolve texture is ignored here, and actions 1 and 2 become a
// plain store.
uint32_t DepthStoreAction(uint8_t a, uint32_t storageMode, bool hasResolve)
{
    if (hasResolve && g_MetalCaps.depthMultisampleResolve)
    {
        if (a == 3 || storageMode == mtl::kStorageMemoryless)
            return mtl::kStoreActionMultisampleResolve;
        if (a == 0 || a == 2)
            return g_MetalCaps.storeAndResolve ? mtl::kStoreActionStoreAndMultisampleResolve : mtl::kStoreActionMultisampleResolve;
        if (a == 1)
            return mtl::kStoreActionMultisampleResolve;
        return BaseStoreActionMetal(a);
    }
    if (a == 1 || a == 2)
        return mtl::kStoreActionStore;
    return BaseStoreActionMetal(a);
}

// Tells whether the store action may be left unknown until the encoder ends, when it is known
// whether the contents are still wanted. Memoryless textures in parallel passes are excepted on
// system versions below 1300; a null texture does not stand in the way.
bool ShouldDoDeferredStoreAction(const mtl::Texture* texture, bool parallel)
{
    return g_MetalCaps.deferredStoreActions &&
           (GetOSVersion() >= 1300 || !parallel || texture == nullptr || texture->storageMode() != mtl::kStorageMemoryless);
}

// Chooses the part of the texture that is rendered into. The level is clamped to those the texture
// has, so mip 5 of a three-level texture becomes level 2. Negative slices become 0. A cube uses
// the face, whereas a cube array uses the slice as given and ignores the face. The resolve goes to
// level 0, slice 0.
void FillMipSlicePlane(mtl::RenderPassAttachmentDescriptor& a, const RenderSurfaceBase& surface, int mip, int face, int slice, const mtl::Texture* texture)
{
    const int levels = texture != nullptr ? texture->levelCount() : 1;
    a.level = texture != nullptr ? std::clamp(mip, 0, std::max(0, levels - 1)) : 0;
    a.slice = 0;
    a.depthPlane = 0;
    switch (surface.dim)
    {
        case kTexDim2DArray:
        case kTexDimCubeArray: a.slice = std::max(slice, 0); break;
        case kTexDim3D: a.depthPlane = std::max(slice, 0); break;
        case kTexDimCUBE: a.slice = std::clamp(face, 0, 5); break;
        default: break;
    }
    a.resolveLevel = 0;
    a.resolveSlice = 0;
    a.resolveDepthPlane = 0;
}

// ---- the descriptor -------------------------------------------------------------------

namespace
{
    // Handles may refer to a surface that stands for another one, so the code works on what
    // GetRealRenderSurface returns. The result may be null, and callers have to check it.
    RenderSurfaceMetal* Real(const RenderSurfaceHandle& h) { return static_cast<RenderSurfaceMetal*>(GetRealRenderSurface(h.object)); }

    // A pass needs something to render into: targets without any texture
    // (a back buffer whose display gave the engine no surfaces) open none.
    bool HasAttachment(const mtl::RenderPassDescriptor& d)
    {
        for (const auto& a : d.colorAttachments)
            if (a.texture != nullptr)
                return true;
        return d.depthAttachment.texture != nullptr || d.stencilAttachment.texture != nullptr;
    }

    // The first pass of a frame over a host back buffer takes the display's
    // drawable: it replaces what the surface resolves into when it
    // resolves, else what it renders into, and the surface forgets that it
    // waits for one (one drawable a frame). Without a drawable the surface
    // keeps its own texture and waits on.
    void AcquireDrawable(RenderSurfaceMetal& s, std::shared_ptr<mtl::Texture>& texture, std::shared_ptr<mtl::Texture>& resolve)
    {
        if (!s.backBuffer || !s.drawablePending)
            return;
        // This call may clear drawablePending; the flag is tested again after it because a
        // drawable is not always to be had.
        EnsureColorSurfaceIsReady(s);
        if (s.drawablePending)
            return;
        const std::shared_ptr<mtl::Texture>& drawable = s.resolveTexture != nullptr ? s.resolveTexture : s.texture;
        if (resolve != nullptr)
            resolve = drawable;
        else
            texture = drawable;
    }

    // The texture of a separate surface this one resolves into, or null when none is set.
    // CreateRenderPassDescriptor prefers it to the surface's own resolve texture for colour.
    std::shared_ptr<mtl::Texture> ExternalResolve(const RenderSurfaceMetal& s)
    {
        if (s.resolveSurface == nullptr)
            return nullptr;
        const RenderSurfaceMetal* target = static_cast<const RenderSurfaceMetal*>(GetRealRenderSurface(s.resolveSurface));
        return target != nullptr ? target->texture : nullptr;
    }
} // namespace

// Turns the current setup, the pending clear and the state of the surfaces into a pass
// description. It is not a pure query: it takes drawables, uses up the just-created flags and the
// pending clear, and rewrites load actions in the setup. Call it only for a pass that is about to
// be opened, because a second call gives a different result.
std::shared_ptr<mtl::RenderPassDescriptor> CreateRenderPassDescriptor(MetalContext& context, bool parallel)
{
    for (bool& f : context.deferredStoreHadResolve)
        f = false;
    auto descriptor = std::make_shared<mtl::RenderPassDescriptor>();
    GfxRenderTargetSetup& setup = context.GetDeviceState().renderTargetSetup;
    const bool pending = context.IsClearPending();
    const GfxClearFlags clear = pending ? context.GetClearFlags() : kGfxClearNone;
    const bool storeAndResolve = g_MetalCaps.storeAndResolve;
    int width = 0, height = 0;
    for (uint32_t i = 0; i < setup.colorCount && i < 8; ++i)
    {
        RenderSurfaceMetal* s = Real(setup.color[i]);
        // A surface without a texture still counts while it waits for a drawable, since
        // AcquireDrawable may supply one below.
        if (s == nullptr || (s->texture == nullptr && !s->drawablePending))
            continue;
        std::shared_ptr<mtl::Texture> texture = s->texture;
        std::shared_ptr<mtl::Texture> resolve;
        if (s->samples > 1)
        {
            resolve = ExternalResolve(*s);
            if (resolve == nullptr)
                resolve = s->resolveTexture;
        }
        // Keeping the samples across a broken-up pass takes store-and-resolve. Where the device
        // lacks it, these surfaces are drawn single-sampled into the resolve texture.
        // UpdateCurrentRTFormatDescIndex applies the same test and reports one sample; the two
        // must agree, or pipelines would not match the pass.
        if (resolve != nullptr && (s->surfaceFlags & 0x4) != 0 && !storeAndResolve)
        {
            texture = resolve;
            resolve.reset();
        }
        AcquireDrawable(*s, texture, resolve);
        if (texture == nullptr)
            continue;
        // The pass resolves this surface itself (ResolveColorSurface takes
        // the pass's resolve texture while it is open).
        s->resolvedInPass = resolve != nullptr;
        mtl::RenderPassColorAttachmentDescriptor& a = descriptor->colorAttachments[i];
        a.texture = texture;
        a.resolveTexture = resolve;
        FillMipSlicePlane(a, *s, setup.mipLevel, setup.cubemapFace, setup.depthSlice, texture.get());
        // A pending clear brings its own colour; otherwise the colour given with the setup is
        // filled in, which has an effect only if the load action is a clear.
        const ColorRGBAf c = (clear & kGfxClearColor) != 0 ? context.GetClearColor() : g_ZeltoFBOColorClearVals[i];
        a.clearColor = mtl::ClearColor{c.r, c.g, c.b, c.a};
        uint32_t load = (clear & kGfxClearColor) != 0 ? mtl::kLoadActionClear : LoadActionMetal(setup.colorLoadAction[i]);
        // New texture memory has undefined contents. The first pass over it turns don't care into
        // a clear, so garbage can't show where nothing is drawn; an explicit load is left alone.
        if (s->justCreated)
        {
            s->justCreated = false;
            if (load == mtl::kLoadActionDontCare)
                load = mtl::kLoadActionClear;
        }
        a.loadAction = mtl::LoadAction(load);
        CheckAndUpdateSurfaceStateWithLoadAction(s->contentsState, load);
        // Unknown is a placeholder Metal allows only until encoding ends.
        // UpdateDeferredStoreActions must replace it by then, and the flag kept here tells it
        // whether this slot had a resolve texture.
        if (ShouldDoDeferredStoreAction(texture.get(), parallel))
        {
            context.deferredStoreHadResolve[i] = resolve != nullptr;
            a.storeAction = mtl::kStoreActionUnknown;
        }
        else
            a.storeAction = mtl::StoreAction(ColorStoreAction(setup.colorStoreAction[i], s->surfaceFlags, texture->storageMode(),
                                                              resolve != nullptr && (s->flags & kSurfaceCreateNoResolve) == 0, storeAndResolve));
        // The first colour attachment that has a texture gives the pass its size, measured at the
        // level rendered into: level 1 of a 1024 texture gives 512. Depth is asked only when no
        // colour attachment did.
        if (width == 0)
        {
            width = texture->width(a.level);
            height = texture->height(a.level);
        }
    }
    // Depth may exist only as a resolve texture, with no texture of its own; the block below then
    // renders into that one.
    if (RenderSurfaceMetal* d = Real(setup.depth); d != nullptr && (d->texture != nullptr || d->resolveTexture != nullptr))
    {
        std::shared_ptr<mtl::Texture> texture = d->texture;
        std::shared_ptr<mtl::Texture> resolve;
        if (d->samples > 1)
        {
            resolve = ExternalResolve(*d);
            // The resolve texture is made on first need, and only for surfaces that will be
            // rendered into it directly because the device can't store and resolve.
            if (resolve == nullptr && (d->surfaceFlags & 0x4) != 0 && !storeAndResolve)
            {
                if (d->resolveTexture == nullptr)
                    CreateResolvedDepthRenderSurface(*d, d->depthFormat != 0 ? d->depthFormat : int32_t(kDepthFormatMin24bits_Stencil));
                resolve = d->resolveTexture;
            }
        }
        // As for colour, the resolve texture takes the place of the attachment and nothing is left
        // to resolve.
        if (texture == nullptr || (resolve != nullptr && (d->surfaceFlags & 0x4) != 0 && !storeAndResolve))
        {
            texture = resolve != nullptr ? resolve : d->resolveTexture;
            resolve.reset();
        }
        mtl::RenderPassDepthAttachmentDescriptor& a = descriptor->depthAttachment;
        a.texture = texture;
        a.resolveTexture = resolve;
        FillMipSlicePlane(a, *d, setup.mipLevel, setup.cubemapFace, setup.depthSlice, texture.get());
        // Depth is stored reversed: an engine clear depth of 1 becomes 0.0 on the device, and 0
        // becomes 1.0.
        a.clearDepth = 1.0 - double((clear & kGfxClearDepth) != 0 ? context.GetClearDepth() : g_ZeltoFBODepthClear.depth);
        // A pending depth clear wins over the setup. Any action that is neither clear nor don't
        // care loads, which keeps contents in case of doubt.
        uint32_t load = (clear & kGfxClearDepth) != 0 || setup.depthLoadAction == kGfxRTLoadActionClear ? mtl::kLoadActionClear
                        : setup.depthLoadAction == kGfxRTLoadActionDontCare                             ? mtl::kLoadActionDontCare
                                                                                                       : mtl::kLoadActionLoad;
        if (d->justCreated)
        {
            d->justCreated = false;
            if (load == mtl::kLoadActionDontCare)
                load = mtl::kLoadActionClear;
        }
        a.loadAction = mtl::LoadAction(load);
        CheckAndUpdateSurfaceStateWithLoadAction(d->contentsState, load);
        a.storeAction = ShouldDoDeferredStoreAction(texture.get(), parallel)
                            ? mtl::kStoreActionUnknown
                            : mtl::StoreAction(DepthStoreAction(setup.depthStoreAction, texture != nullptr ? uint32_t(texture->storageMode()) : 0u, resolve != nullptr));
        if (width == 0 && texture != nullptr)
        {
            width = texture->width(a.level);
            height = texture->height(a.level);
        }
        // Stencil is attached through the same texture as depth, so the format has to be checked
        // on the texture finally chosen, which may be the resolve texture. Metal rejects a stencil
        // attachment whose format has no stencil part.
        if (d->stencilTexture != nullptr && texture != nullptr && HasStencil(texture->pixelFormat()))
        {
            mtl::RenderPassStencilAttachmentDescriptor& st = descriptor->stencilAttachment;
            st.texture = texture;
            st.resolveTexture = resolve;
            FillMipSlicePlane(st, *d, setup.mipLevel, setup.cubemapFace, setup.depthSlice, texture.get());
            st.clearStencil = (clear & kGfxClearStencil) != 0 ? context.GetClearStencil() : g_ZeltoFBODepthClear.stencil;
            uint32_t sload = (clear & kGfxClearStencil) != 0 || setup.depthLoadAction == kGfxRTLoadActionClear ? mtl::kLoadActionClear
                             : setup.depthLoadAction == kGfxRTLoadActionDontCare                               ? mtl::kLoadActionDontCare
                                                                                                               : mtl::kLoadActionLoad;
            if (d->stencilResolveTexture != nullptr && (d->surfaceFlags & 0x4) != 0 && g_MetalCaps.depthMultisampleResolve && !storeAndResolve)
                sload = mtl::kLoadActionClear;
            if (d->stencilJustCreated)
            {
                d->stencilJustCreated = false;
                if (sload == mtl::kLoadActionDontCare)
                    sload = mtl::kLoadActionClear;
            }
            st.loadAction = mtl::LoadAction(sload);
            CheckAndUpdateSurfaceStateWithLoadAction(d->stencilContentsState, sload);
            st.storeAction = ShouldDoDeferredStoreAction(texture.get(), parallel)
                                 ? mtl::kStoreActionUnknown
                                 : mtl::StoreAction(DepthStoreAction(setup.depthStoreAction, texture->storageMode(), resolve != nullptr));
        }
    }
    // Both stay 0 when nothing could be attached; UpdateScissor takes 0 as no limit.
    descriptor->renderTargetWidth = width;
    descriptor->renderTargetHeight = height;
    // Content that is kept is loaded by the next pass over the same targets.
    for (uint32_t i = 0; i < setup.colorCount && i < 8; ++i)
        if (setup.colorStoreAction[i] == 0 || setup.colorStoreAction[i] == 2)
        {
            if (RenderSurfaceMetal* s = Real(setup.color[i]))
                s->loadAction = kGfxRTLoadActionLoad;
            setup.colorLoadAction[i] = kGfxRTLoadActionLoad;
        }
    if (setup.depthStoreAction == 0 || setup.depthStoreAction == 2)
    {
        if (RenderSurfaceMetal* d = Real(setup.depth))
            d->loadAction = kGfxRTLoadActionLoad;
        setup.depthLoadAction = kGfxRTLoadActionLoad;
    }
    // The clear now lives in the load actions. Left pending, it would wipe the targets again when
    // the next pass over them opens.
    context.ConsumeClear();
    return descriptor;
}

namespace
{
// One body for the plain and the parallel encoder, which offer the same setter names. It must run
// before the encoder ends, while store actions can still be set.
template <class Encoder>
void UpdateDeferredStoreActionsOf(Encoder& encoder, const mtl::RenderPassDescriptor& descriptor, const GfxRenderTargetSetup& setup,
                                  const bool (&deferredHadResolve)[8])
{
    // Every attachment left unknown is decided, also in a pass whose
    // descriptor was made without targets (store unless the setup says).
    for (uint32_t i = 0; i < 8; ++i)
    {
        const mtl::RenderPassColorAttachmentDescriptor& a = descriptor.colorAttachments[i];
        // Only attachments still marked unknown are touched, so a store action fixed when the pass
        // was created stands.
        if (a.texture == nullptr || encoder.pass().colorAttachments[i].storeAction != mtl::kStoreActionUnknown)
            continue;
        const bool inSetup = i < setup.colorCount;
        RenderSurfaceMetal* s = inSetup ? Real(setup.color[i]) : nullptr;
        const uint32_t action = ColorStoreAction(inSetup ? setup.colorStoreAction[i] : uint8_t(kGfxRTStoreActionStore), s != nullptr ? s->surfaceFlags : 0,
                                                 a.texture->storageMode(), a.resolveTexture != nullptr, deferredHadResolve[i]);
        // The surface's record of its contents is brought in line with the action really chosen,
        // which may differ from the one in the setup.
        if (s != nullptr)
            UpdateSurfaceStateFromStoreAction(s->contentsState, action);
        encoder.SetColorStoreAction(mtl::StoreAction(action), int(i));
    }
    RenderSurfaceMetal* d = Real(setup.depth);
    if (descriptor.depthAttachment.texture != nullptr && encoder.pass().depthAttachment.storeAction == mtl::kStoreActionUnknown)
    {
        const uint32_t action = DepthStoreAction(setup.depthStoreAction, descriptor.depthAttachment.texture->storageMode(),
                                                 descriptor.depthAttachment.resolveTexture != nullptr);
        if (d != nullptr)
            UpdateSurfaceStateFromStoreAction(d->contentsState, action);
        encoder.SetDepthStoreAction(mtl::StoreAction(action));
    }
    // The setup holds one store action for depth and stencil together; only the texture and the
    // contents record are separate.
    if (descriptor.stencilAttachment.texture != nullptr && encoder.pass().stencilAttachment.storeAction == mtl::kStoreActionUnknown)
    {
        const uint32_t action = DepthStoreAction(setup.depthStoreAction, descriptor.stencilAttachment.texture->storageMode(),
                                                 descriptor.stencilAttachment.resolveTexture != nullptr);
        if (d != nullptr)
            UpdateSurfaceStateFromStoreAction(d->stencilContentsState, action);
        encoder.SetStencilStoreAction(mtl::StoreAction(action));
    }
}
} // namespace

void UpdateDeferredStoreActions(mtl::RenderCommandEncoder& encoder, const mtl::RenderPassDescriptor& descriptor, const GfxRenderTargetSetup& setup,
                                const bool (&deferredHadResolve)[8])
{
    UpdateDeferredStoreActionsOf(encoder, descriptor, setup, deferredHadResolve);
}

void UpdateDeferredStoreActions(mtl::ParallelRenderCommandEncoder& encoder, const mtl::RenderPassDescriptor& descriptor,
                                const GfxRenderTargetSetup& setup, const bool (&deferredHadResolve)[8])
{
    UpdateDeferredStoreActionsOf(encoder, descriptor, setup, deferredHadResolve);
}

// Describes the current targets' formats and sample count and stores the index of that
// description. It has to run after each change of the setup, as SetContextRenderTarget does.
void UpdateCurrentRTFormatDescIndex(DeviceStateMetal& state)
{
    const GfxRenderTargetSetup& setup = state.renderTargetSetup;
    RTFormatDesc desc = MakeRTFormatDesc();
    desc.colorCount = uint8_t(std::min<uint32_t>(setup.colorCount, 8));
    for (uint32_t i = 0; i < desc.colorCount; ++i)
        desc.colorFormats[i] = uint16_t(PixelFormat(Real(setup.color[i])));
    const RenderSurfaceMetal* depth = Real(setup.depth);
    desc.depthFormat = uint16_t(PixelFormat(depth));
    // A depth-only pass has no colour surface to ask: its depth surface
    // gives the sample count.
    const RenderSurfaceMetal* reference = setup.colorCount > 0 && Real(setup.color[0]) != nullptr ? Real(setup.color[0]) : depth;
    desc.sampleCount = 1;
    // One sample where the pass is drawn directly into the resolve texture. Otherwise the
    // surface's own count applies, with 0 read as 1.
    if (reference != nullptr)
        desc.sampleCount = (reference->surfaceFlags & 0x4) != 0 && !g_MetalCaps.storeAndResolve ? 1 : std::max<uint8_t>(1, reference->samples);
    const uint16_t formatIndex = QueryRTFormatDescIndex(desc);
    // The pipeline key holds the formats: a repeated draw's key no longer
    // fits other ones.
    if (formatIndex != state.currentRTFormatIndex)
        state.RaiseDrawStamp();
    state.currentRTFormatIndex = formatIndex;
}

// ---- switching targets ------------------------------------------------------------------

void SetContextRenderTarget(MetalContext& context, const GfxRenderTargetSetup& setup)
{
    const RenderSurfaceBase* reference = setup.colorCount > 0 ? GetRealRenderSurface(setup.color[0].object) : nullptr;
    if (reference == nullptr)
        reference = GetRealRenderSurface(setup.depth.object);
    int width = 0, height = 0;
    if (reference != nullptr)
    {
        // Scaled extents count only when both are set. The mip level then halves them: a width of
        // 1920 at level 1 gives 960.
        const bool scaled = reference->scaledWidth != 0 && reference->scaledHeight != 0;
        width = (scaled ? reference->scaledWidth : reference->width) >> std::max(0, setup.mipLevel);
        height = (scaled ? reference->scaledHeight : reference->height) >> std::max(0, setup.mipLevel);
    }
    context.SetRenderTargetSetup(setup);
    DeviceStateMetal& state = context.GetDeviceState();
    const int32_t rect[4] = {0, 0, width, height};
    std::memcpy(state.scissor, rect, sizeof(rect));
    std::memcpy(state.viewport, rect, sizeof(rect));
    UpdateCurrentRTFormatDescIndex(state);
}

void SetRenderTarget(GfxDeviceMetalBase& device, const GfxRenderTargetSetup& setup, const ColorRGBAf* colorClears, const DepthClear* depthClear)
{
    // The old targets come first: a clear still pending for them is turned into a pass built from
    // the current setup and clear values. Were either replaced earlier, that clear would hit the
    // new targets or use the wrong colour.
    device.FinishCurrentRenderTarget(MetalContext::kCommit);
    SetContextRenderTarget(device.GetContext(), setup);
    // colorClears needs an entry for each colour target in use. Slots beyond colorCount, or all of
    // them when it is null, become transparent black, so no value from the previous targets
    // lingers.
    for (int i = 0; i < 8; ++i)
        g_ZeltoFBOColorClearVals[i] = colorClears != nullptr && uint32_t(i) < setup.colorCount ? colorClears[i] : ColorRGBAf(0, 0, 0, 0);
    g_ZeltoFBODepthClear = depthClear != nullptr ? *depthClear : DepthClear();
}

// Closes the pass over the current targets and makes their mip levels. With neither an open pass
// nor a pending clear, it only ends compute encoding.
void FinishCurrentRenderTargetForDevice(GfxDeviceMetalBase& device)
{
    MetalContext& context = device.GetContext();
    if (context.GetRenderEncoder() == nullptr)
    {
        context.EndComputeEncoding();
        if (!context.IsClearPending())
            return;
        // A clear with nothing drawn after it still clears: an empty pass.
        std::shared_ptr<mtl::RenderPassDescriptor> descriptor = CreateRenderPassDescriptor(context, false);
        if (!HasAttachment(*descriptor))
            return;
        context.CreateNewEncoder(descriptor);
    }
    // A copy, so the steps after EndEncoding work on the targets of the pass just closed.
    const GfxRenderTargetSetup setup = context.GetDeviceState().renderTargetSetup;
    context.EndEncoding();
    for (uint32_t i = 0; i < setup.colorCount && i < 8; ++i)
        if (RenderSurfaceMetal* s = Real(setup.color[i]))
            s->resolvedInPass = false;
    bool blitOpened = false;
    for (uint32_t i = 0; i < setup.colorCount && i < 8; ++i)
    {
        // Mip levels are generated only for surfaces that have both flags, mipmap and automatic
        // generation. It is done after EndEncoding because a command buffer takes one encoder at a
        // time, and a blit can't run inside a render pass.
        const RenderSurfaceMetal* s = Real(setup.color[i]);
        if (s == nullptr || s->texture == nullptr || (s->flags & (kSurfaceCreateMipmap | kSurfaceCreateAutoGenMips)) !=
                                                         (kSurfaceCreateMipmap | kSurfaceCreateAutoGenMips))
            continue;
        if (std::shared_ptr<mtl::BlitCommandEncoder> blit = context.GetBlitCommandEncoder())
        {
            // A multisampled texture has no mip chain; the resolved one does.
            blit->GenerateMipmaps(s->resolveTexture != nullptr ? s->resolveTexture : s->texture);
            blitOpened = true;
        }
    }
    if (blitOpened)
        context.EndBlitEncoding();
}

// Opens the pass just before the first draw that needs it, which lets clears recorded until then
// become load actions. An encoder that is already open is kept. With no texture to render into
// none is opened, so callers can't take one for granted.
void PrepareRenderTargetIfNeeded(GfxDeviceMetalBase& device)
{
    MetalContext& context = device.GetContext();
    if (context.GetRenderEncoder() != nullptr)
        return;
    context.EndComputeEncoding();
    if (mtl::ParallelRenderCommandEncoder* parallel = device.GetParallelEncoder())
        // Inside a parallel pass (graphics jobs) the device draws into a part of it.
        context.InitializeWithEncoder(parallel->RenderCommandEncoder());
    else
    {
        std::shared_ptr<mtl::RenderPassDescriptor> descriptor = CreateRenderPassDescriptor(context, false);
        if (!HasAttachment(*descriptor))
            return;
        context.CreateNewEncoder(descriptor);
    }
    // Viewport and scissor belong to the encoder in Metal and start afresh with each one, so the
    // values kept in the device state are sent again.
    UpdateViewport(device);
    UpdateScissor(device);
}

// The rectangle is kept even if no pass is open; PrepareRenderTargetIfNeeded sends it to the next
// encoder.
void SetActiveViewport(GfxDeviceMetalBase& device, const RectInt& rect)
{
    int32_t* v = device.GetContext().GetDeviceState().viewport;
    v[0] = rect.x;
    v[1] = rect.y;
    v[2] = rect.width;
    v[3] = rect.height;
    UpdateViewport(device);
}

void UpdateViewport(GfxDeviceMetalBase& device)
{
    MetalContext& context = device.GetContext();
    if (const std::shared_ptr<mtl::RenderCommandEncoder>& encoder = context.GetRenderEncoder())
    {
        const int32_t* v = context.GetDeviceState().viewport;
        encoder->SetViewport(v[0], v[1], v[2], v[3], 0.0, 1.0);
    }
}

void SetActiveScissor(GfxDeviceMetalBase& device, const RectInt& rect)
{
    int32_t* r = device.GetContext().GetDeviceState().scissor;
    r[0] = rect.x;
    r[1] = rect.y;
    r[2] = rect.width;
    r[3] = rect.height;
    // This must precede UpdateScissor, which sends nothing while scissoring is off.
    device.SetScissorEnabled(true);
    UpdateScissor(device);
}

// Metal has no switch for scissoring, so turning it off means setting a rectangle as large as the
// target. Without any target the rectangle is empty.
void DisableScissor(GfxDeviceMetalBase& device)
{
    MetalContext& context = device.GetContext();
    const GfxRenderTargetSetup& setup = context.GetDeviceState().renderTargetSetup;
    const RenderSurfaceBase* reference = setup.colorCount > 0 ? GetRealRenderSurface(setup.color[0].object) : nullptr;
    if (reference == nullptr)
        reference = GetRealRenderSurface(setup.depth.object);
    int32_t* r = context.GetDeviceState().scissor;
    r[0] = r[1] = 0;
    r[2] = r[3] = 0;
    if (reference != nullptr)
    {
        const bool scaled = reference->scaledWidth != 0 && reference->scaledHeight != 0;
        r[2] = scaled ? reference->scaledWidth : reference->width;
        r[3] = scaled ? reference->scaledHeight : reference->height;
    }
    device.SetScissorEnabled(false);
    // An open pass must stop clipping now, not at its next encoder.
    UpdateScissor(device, true);
}

// Sends the kept rectangle, cut to the pass's size. `force` sends it although scissoring is off,
// which DisableScissor needs to widen the rectangle of an open pass.
void UpdateScissor(GfxDeviceMetalBase& device, bool force)
{
    MetalContext& context = device.GetContext();
    const std::shared_ptr<mtl::RenderCommandEncoder>& encoder = context.GetRenderEncoder();
    if (encoder == nullptr || (!device.IsScissorEnabled() && !force))
        return;
    // Metal refuses a scissor reaching outside the pass's targets.
    const mtl::RenderPassDescriptor& pass = encoder->pass();
    const int32_t* r = context.GetDeviceState().scissor;
    // An unknown pass size sets no bound. The sums are done in 64 bits, so an offset plus an
    // extent can't overflow.
    const int64_t targetW = pass.renderTargetWidth > 0 ? pass.renderTargetWidth : INT32_MAX;
    const int64_t targetH = pass.renderTargetHeight > 0 ? pass.renderTargetHeight : INT32_MAX;
    const int64_t x = std::clamp<int64_t>(r[0], 0, targetW);
    const int64_t y = std::clamp<int64_t>(r[1], 0, targetH);
    // The far edge is clamped and the near edge subtracted. With a target 100 wide, x = -10 and
    // width 50 give 0 to 40, a width of 40; x = 120 and width 30 give 100 to 100, a width of 0.
    const int64_t w = std::clamp<int64_t>(int64_t(r[0]) + r[2], x, targetW) - x;
    const int64_t h = std::clamp<int64_t>(int64_t(r[1]) + r[3], y, targetH) - y;
    encoder->SetScissorRect(uint32_t(x), uint32_t(y), uint32_t(w), uint32_t(h));
}

// Clears by the cheapest way open: as load actions while no pass is open, as a quad inside an open
// one. If another clear is already pending, that one is first carried out by an empty pass, so a
// colour clear followed by a depth clear does both.
void ClearRenderTarget(GfxDeviceMetalBase& device, GfxClearFlags flags, const ColorRGBAf& color, float depth, uint32_t stencil)
{
    MetalContext& context = device.GetContext();
    if (context.GetRenderEncoder() == nullptr && !context.IsClearPending())
    {
        device.FinishCurrentRenderTarget(MetalContext::kCommit);
        context.SetClearStateForCurrentRTSetup(flags, color, depth, stencil);
        return;
    }
    // Inside an open pass the clear is a quad drawn into it (ClearMetal.h);
    // without the clear programs the pass ends and the clear becomes the
    // next pass's load actions.
    metal::ClearFramebufferDrawQuad& quad = device.GetClearQuad();
    if (context.GetRenderEncoder() != nullptr && InitializeClearFramebuffer(quad, device))
    {
        ClearFramebuffer(quad, device, flags, color, depth, stencil);
        return;
    }
    device.FinishCurrentRenderTarget(MetalContext::kCommit);
    context.SetClearStateForCurrentRTSetup(flags, color, depth, stencil);
}

// Changes the setup only, for contents nobody will read again. Store actions left unknown are
// decided from a setup when the pass ends, so a discard can still take effect after the drawing.
// The handle's own object is compared, not the real surface behind it.
void OnRenderSurfaceDiscardContents(GfxDeviceMetalBase& device, const RenderSurfaceBase* surface)
{
    if (surface == nullptr)
        return;
    GfxRenderTargetSetup& setup = device.GetContext().GetDeviceState().renderTargetSetup;
    for (uint32_t i = 0; i < setup.colorCount && i < 8; ++i)
        if (setup.color[i].object == surface)
            setup.colorStoreAction[i] = kGfxRTStoreActionDontCare;
    if (setup.depth.object == surface)
        setup.depthStoreAction = kGfxRTStoreActionDontCare;
}

// Gives a new surface defined contents with an empty pass that clears and stores it. The flag
// makes this happen once, and clearing it keeps CreateRenderPassDescriptor from treating the
// surface as new again.
void CheckResizedSurface(GfxDeviceMetalBase& device, RenderSurfaceMetal& s)
{
    if (!s.justCreated)
        return;
    s.justCreated = false;
    auto descriptor = std::make_shared<mtl::RenderPassDescriptor>();
    if (s.colorSurface)
    {
        mtl::RenderPassColorAttachmentDescriptor& a = descriptor->colorAttachments[0];
        a.texture = s.texture;
        a.resolveTexture = s.resolveTexture;
        a.loadAction = mtl::kLoadActionClear;
        a.storeAction = s.resolveTexture != nullptr ? mtl::kStoreActionMultisampleResolve : mtl::kStoreActionStore;
        a.clearColor = mtl::ClearColor{0, 0, 0, 1};
    }
    else
    {
        mtl::RenderPassDepthAttachmentDescriptor& a = descriptor->depthAttachment;
        a.texture = s.texture;
        a.resolveTexture = s.resolveTexture;
        a.loadAction = mtl::kLoadActionClear;
        a.storeAction = s.resolveTexture != nullptr ? mtl::kStoreActionMultisampleResolve : mtl::kStoreActionStore;
        // The far value of the reversed depth, the same as an engine clear depth of 1.
        a.clearDepth = 0.0;
        if (s.stencilTexture != nullptr && s.stencilJustCreated)
        {
            s.stencilJustCreated = false;
            mtl::RenderPassStencilAttachmentDescriptor& st = descriptor->stencilAttachment;
            st.texture = s.stencilTexture;
            st.resolveTexture = s.stencilResolveTexture;
            st.loadAction = mtl::kLoadActionClear;
            st.storeAction = st.resolveTexture != nullptr ? mtl::kStoreActionMultisampleResolve : mtl::kStoreActionStore;
            st.clearStencil = 0;
        }
    }
    MetalContext& context = device.GetContext();
    context.CreateNewEncoder(descriptor);
    context.EndEncoding();
}

// Translates the pass's attachment list into an ordinary target setup, makes it current and
// selects subpass 0. The encoder itself opens later, when something is drawn.
void BeginRenderPass(GfxDeviceMetalBase& device, const RenderPassSetup& pass)
{
    GfxRenderTargetSetup setup;
    ColorRGBAf colors[8];
    for (ColorRGBAf& c : colors)
        c = ColorRGBAf(0, 0, 0, 0);
    DepthClear depthClear;
    for (size_t i = 0; i < pass.attachments.size(); ++i)
    {
        const RenderPassSetup::Attachment& a = pass.attachments[i];
        if (int(i) == pass.depthAttachment)
        {
            setup.depth = a.surface;
            setup.depthLoadAction = uint8_t(a.loadAction);
            setup.depthStoreAction = uint8_t(a.storeAction);
            depthClear.depth = a.clearValue.depthStencil.depth;
            depthClear.stencil = a.clearValue.depthStencil.stencil;
        }
        else if (setup.colorCount < 8)
        {
            // Colour slots are filled without gaps: with depth at index 1, attachments 0 and 2
            // become slots 0 and 1. NextSubPass relies on this order. Colour attachments past the
            // eighth are left out.
            const uint32_t c = setup.colorCount++;
            setup.color[c] = a.surface;
            setup.colorLoadAction[c] = uint8_t(a.loadAction);
            setup.colorStoreAction[c] = uint8_t(a.storeAction);
            colors[c] = a.GetClearColor();
        }
    }
    if (!pass.attachments.empty())
    {
        // Signed fields: slice in bits 0-19, mip in 20-27, face in 28-31.
        const uint32_t word = pass.attachments[0].targetWord;
        // Shifting left and then right as a signed number extracts each field with its sign.
        // 0x10200005 gives slice 5, mip 2 and face 1; a slice field of 0xFFFFF gives -1. The first
        // attachment's word holds for the whole setup.
        setup.depthSlice = int32_t(word << 12) >> 12;
        setup.mipLevel = int32_t(word << 4) >> 24;
        setup.cubemapFace = int32_t(word) >> 28;
    }
    SetRenderTarget(device, setup, colors, &depthClear);
    device.ProbeCommandBufferCommit();
    NextSubPass(device, pass, 0);
}

// Changes only the mapping of shader outputs and inputs to colour slots; targets and encoder stay
// as they are. An index outside the list leaves the previous mapping in force.
void NextSubPass(GfxDeviceMetalBase& device, const RenderPassSetup& pass, int subPass)
{
    if (subPass < 0 || size_t(subPass) >= pass.subPasses.size())
        return;
    const RenderPassSetup::SubPass& sub = pass.subPasses[size_t(subPass)];
    // Attachment indices count the depth attachment; colour outputs and
    // inputs do not (unsigned: no depth attachment compares above all).
    const uint32_t d = uint32_t(pass.depthAttachment);
    uint32_t out = 0, in = 0;
    for (uint32_t i = 0; i < 8; ++i)
    {
        uint32_t o = i;
        if (i < sub.colors.size())
        {
            const uint32_t index = uint32_t(sub.colors[i]);
            // Attachments listed after depth sit one colour slot lower. With depth at 1, colours
            // {2, 0} map output 0 to slot 1 and output 1 to slot 0.
            o = index > d ? index - 1 : index;
        }
        // Four bits per output, the lowest for output 0. Outputs the subpass doesn't list map to
        // themselves, so the example above gives 0x76543201.
        out |= (o & 0xF) << (4 * i);
        uint32_t v = i;
        if (i < sub.inputs.size())
        {
            v = uint32_t(sub.inputs[i]);
            if (v == d)
                v = 7;
            if (v > d)
                v -= 1;
        }
        in |= (v & 0xF) << (4 * i);
    }
    // Outputs take the upper 32 bits, inputs the lower.
    device.GetContext().GetDeviceState().SetSubPassRemap((uint64_t(out) << 32) | in);
}

// Takes the mapping away so that later draws write to their plain slots. It doesn't end the
// encoder, which stays open until the targets are finished.
void EndRenderPass(GfxDeviceMetalBase& device)
{
    device.GetContext().GetDeviceState().SetSubPassRemap(kMetalNoRemap);
}

// The setup for drawing to the screen. Old contents aren't loaded at first, but because both store
// actions keep the result, CreateRenderPassDescriptor switches the load actions to load, and a
// pass resumed over the same setup goes on from what was drawn.
GfxRenderTargetSetup CreateBackBufferRTSetup()
{
    GfxRenderTargetSetup setup;
    setup.colorCount = 1;
    setup.color[0] = RenderSurfaceHandle(g_BackBufferColorSurface);
    setup.depth = RenderSurfaceHandle(g_BackBufferDepthSurface);
    setup.colorLoadAction[0] = kGfxRTLoadActionDontCare;
    setup.colorStoreAction[0] = kGfxRTStoreActionStore;
    setup.depthLoadAction = kGfxRTLoadActionDontCare;
    setup.depthStoreAction = kGfxRTStoreActionStore;
    return setup;
}
} // namespace metal
