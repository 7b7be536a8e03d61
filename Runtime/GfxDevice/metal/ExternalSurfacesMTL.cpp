/*
 * Puts a host texture behind an engine render surface by filling in the surface's description
 * fields and storing the texture in the device's record. The handle a caller holds and the record
 * GetRealRenderSurface finds behind it can be two objects, so size, samples, flags and actions are
 * written to both, while the texture goes to the real record alone. TextureIDFromSurface lets a
 * caller carry an earlier surface's ID into the update.
 */
#include "Runtime/GfxDevice/metal/ExternalSurfacesMTL.h"

#include "Platform/Metal/Metal.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/metal/GfxDeviceMetal.h"
#include "Runtime/GfxDevice/metal/RenderSurfacesMetal.h"

#include <algorithm>

namespace metal
{
TextureID TextureIDFromSurface(GfxDeviceMetalBase& device, RenderSurfaceBase* surface)
{
    // A record with a valid ID keeps it, so updating a surface does not use up a new one.
    RenderSurfaceBase* real = GetRealRenderSurface(surface);
    if (real != nullptr && real->textureID.IsValid())
        return real->textureID;
    return device.CreateTextureID();
}

RenderSurfaceMetal* RealSurfaceMTL(RenderSurfaceBase* surface)
{
    return static_cast<RenderSurfaceMetal*>(GetRealRenderSurface(surface));
}

RenderSurfaceBase* CreateUpdateRenderSurface(GfxDeviceMetalBase& device, RenderSurfaceBase* surface, bool isColor, TextureID id,
                                             const std::shared_ptr<mtl::Texture>& texture, const RenderSurfaceDesc* desc)
{
    if (desc == nullptr)
        return nullptr;
    if (surface == nullptr)
        surface = device.AllocRenderSurface(isColor);
    RenderSurfaceMetal* real = RealSurfaceMTL(surface);
    // The 16-bit sizes of the record: a larger texture is clamped, never
    // wrapped to a small one.
    const auto edge = [](int32_t value) { return static_cast<uint16_t>(std::clamp<int32_t>(value, 0, 0xFFFF)); };
    uint32_t flags = 0;
    if (texture != nullptr && GetGraphicsCaps().hasMemorylessRenderTargets && texture->storageMode() == mtl::kStorageMemoryless)
        flags |= kSurfaceCreateMemoryless;
    // When the handle is its own real record, both entries are one object and the second round
    // repeats the same writes.
    for (RenderSurfaceBase* s : {surface, static_cast<RenderSurfaceBase*>(real)})
    {
        s->textureID = id;
        s->width = s->scaledWidth = edge(desc->width);
        s->height = s->scaledHeight = edge(desc->height);
        s->depth = 1;
        // A description with 0 samples counts as single-sampled.
        s->samples = static_cast<uint8_t>(std::clamp<int32_t>(desc->samples, 1, 255));
        s->dim = kTexDim2D;
        s->colorSurface = isColor;
        s->backBuffer = desc->backBuffer;
        s->flags = flags;
        // Memoryless contents never outlive a pass: nothing to load or keep.
        if ((flags & kSurfaceCreateMemoryless) != 0)
        {
            s->loadAction = kGfxRTLoadActionDontCare;
            s->storeAction = kGfxRTStoreActionDontCare;
        }
    }
    // A count the device lacks becomes one it has, on both records.
    EnsureSupportedAASampleCount(surface);
    real->texture = texture;
    return surface;
}
} // namespace metal
