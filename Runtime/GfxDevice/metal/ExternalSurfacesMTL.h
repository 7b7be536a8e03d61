#pragma once
// Engine render surfaces over the host's Metal textures (the host layer's
// display buffers): a colour or depth surface of the Metal device whose
// texture is the host's, of the texture's own pixel format and size.
//
// Ownership: the surface holds the host's texture (and, for the colour and
// depth forms, the resolve or stencil texture) strongly until it is updated
// or deallocated through the device; the display-surface record is only
// pointed at. Threads: the device's thread, or a thread that took its
// ownership. A null texture makes a surface without storage.
#include "Runtime/GfxDevice/RenderSurface.h"

#include <memory>

namespace mtl { class Texture; }
class GfxDeviceMetalBase;
struct RenderSurfaceMetal;

namespace metal
{
// The surface's texture ID, or a new one for a surface without (or null).
TextureID TextureIDFromSurface(GfxDeviceMetalBase& device, RenderSurfaceBase* surface);

// Creates (surface null) or updates the 2D surface over the texture:
// size, samples and back-buffer flag from the description, the texture ID
// given; the memoryless flag (with load and store actions don't care) when
// the device supports memoryless targets and the texture's storage is
// memoryless; a sample count the device lacks becomes a supported one.
// Null for a null description.
RenderSurfaceBase* CreateUpdateRenderSurface(GfxDeviceMetalBase& device, RenderSurfaceBase* surface, bool isColor, TextureID id,
                                             const std::shared_ptr<mtl::Texture>& texture, const RenderSurfaceDesc* desc);

// The device's own record behind a surface handle (null for null).
RenderSurfaceMetal* RealSurfaceMTL(RenderSurfaceBase* surface);
} // namespace metal
