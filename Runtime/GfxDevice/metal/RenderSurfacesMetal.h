#pragma once
// Render surfaces of the Metal device: the native textures behind a colour
// or depth surface (RenderSurfaceMetal in GfxDeviceMetal.h): the main
// texture, the single-sample resolve texture of a multisampled surface, for
// depth surfaces with stencil the stencil pair (the depth textures again),
// the supported sample counts, re-creation on resize, naming, and the small
// contents state that says what the last pass left in an attachment.
//
// Surface textures have shared storage (resource options 0), so what a pass
// rendered can be read back; memoryless surfaces (0x2000) on a device with
// memoryless support have none. A surface with a texture id that is not a
// back buffer registers its textures under that id (TexturesMetal).
//
// Threads: the device thread. Failures: an unsupported sample count for a
// dimension logs "MSAA is not supported for %s textures" and falls back to
// one sample; a texture the device refuses leaves the surface without it
// (it renders nothing).
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/GfxDevice/RenderSurface.h"

#include <cstdint>
#include <memory>

namespace mtl { class Heap; class Texture; struct TextureDescriptor; }
struct RenderSurfaceMetal;
class GfxDeviceMetalBase;
struct RenderSurfaceDesc;

// The heap one texture of a dynamically scaled surface lives in: made once,
// exactly the size of the first texture, and every texture made in it is
// aliasable at once, so the next re-creation at a new scale (no larger than
// the first) reuses the memory while the old texture may still be held by
// work in flight or the texture map. Owned by its surface (strong).
struct MetalHeapTexture
{
    std::shared_ptr<mtl::Heap> heap;
    // False without heap support, for a storage heaps cannot hold
    // (memoryless, managed) or when the device refuses the heap.
    bool InitializeWithDescriptor(const mtl::TextureDescriptor& descriptor);
    // Null when the texture does not fit (the caller makes it on the device).
    std::shared_ptr<mtl::Texture> CreateTexture(const mtl::TextureDescriptor& descriptor);
    void Release() { heap.reset(); }
};

namespace metal
{
// Samples clamped to 1..4; 1 (with the message when more were asked) for
// dimensions that cannot be multisampled; 4 for a count the device lacks.
int SupportedAASampleCount(TextureDimension dimension, int samples);
void EnsureSupportedAASampleCount(RenderSurfaceBase* surface);

// The pixel format the surface renders with (its resolve texture's when it
// has no main texture).
uint32_t PixelFormat(const RenderSurfaceMetal* surface);

// (Re)makes the textures; width or height 0 means the surface's own.
void CreateColorRenderSurface(RenderSurfaceMetal& surface, int32_t graphicsFormat, int width = 0, int height = 0);
void CreateDepthRenderSurface(RenderSurfaceMetal& surface, int32_t depthFormat, int width = 0, int height = 0);
// A multisampled depth surface that renders through its resolved buffer on
// a device without depth resolve: only a single-sample texture.
void CreateResolvedDepthRenderSurface(RenderSurfaceMetal& surface, int32_t depthFormat);
// Releases every texture of the surface (its heaps stay for the next
// re-creation).
void DestroyRenderSurfaceDesc(RenderSurfaceMetal& surface);
// The surface's textures, heaps and stencil view go; its ids' registrations
// are deleted (a back buffer's id is the host's and stays).
void DestroyRenderSurface(GfxDeviceMetalBase& device, RenderSurfaceMetal& surface);

// A stencil view (X32_Stencil8) of a Depth32Float_Stencil8 surface's depth
// texture, registered under `id`. False for a missing or dummy surface or
// when the view cannot be made; true without a view when id or format is 0
// or the surface's depth format has no stencil.
bool CreateStencilTexture(TextureID id, RenderSurfaceMetal* surface, int32_t graphicsFormat);
void DestroyStencilTexture(TextureID id);

// Aliasing (GfxDevice::AliasRenderSurface): the destination shares the
// source's textures and heaps; it keeps its own surface flags and format
// only when both name the same texture id at the same size. The stencil
// view stays the source's (the alias has no stencil id of its own).
void CopyRenderSurfaceDesc(RenderSurfaceMetal& destination, const RenderSurfaceMetal& source);
// The surface's texture registered under its (new) texture id.
void AliasRenderSurface(GfxDeviceMetalBase& device, RenderSurfaceMetal& surface);

// On a device that cannot resolve and keep multisampled contents, a
// multisampled target of `current` that `next` does not hold in the same
// place (every one with `force`), colour or depth, stops rendering through
// its resolved buffer: its device surface flags are cleared.
void ResetSurfaceUseResolvedBuffer(const GfxRenderTargetSetup& next, const GfxRenderTargetSetup& current, bool force);

// Dummy surfaces (create flag kSurfaceCreateNeverUsed) own no texture; the
// host uses them for buffers the display does not have (no depth).
bool IsDummySurface(const RenderSurfaceBase* surface);
// Releases the textures of the surface and its real surface and makes both
// dummies of the description's size and back-buffer flag.
void MakeDummyRS(RenderSurfaceBase* surface, const RenderSurfaceDesc& desc);
// A new dummy surface of the device (or `surface` turned into one).
RenderSurfaceBase* CreateDummySurface(GfxDeviceMetalBase& device, RenderSurfaceBase* surface, bool isColor, const RenderSurfaceDesc& desc);

// Resolves (the device's ResolveColorSurface / ResolveDepthIntoTexture):
// a memoryless source is aliased (the destination's texture becomes the
// source's, registered under the destination's id), a source the open pass
// already resolves gives the destination that pass's resolve texture, and
// anything else is blitted (level 0, slice 0, the source's scaled size)
// after the current pass, into a destination cleared first when a resize
// re-made it.
void ResolveColorSurface(GfxDeviceMetalBase& device, RenderSurfaceMetal& source, RenderSurfaceMetal& destination);
void ResolveDepthIntoTexture(GfxDeviceMetalBase& device, RenderSurfaceMetal& destination);
// New size from the scale (ceil); re-creates the textures (after a flush
// that waits for the GPU when the scale pair changed), keeps their labels
// and marks them to be cleared by their next pass. False when nothing
// changed or the device cannot scale.
bool ResizeRenderSurface(RenderSurfaceMetal& surface, float widthScale, float heightScale, GfxDeviceMetalBase* device);
// "name" (+ " MSAA" when multisampled); the resolve texture "<label> resolved".
void SetRenderSurfaceName(RenderSurfaceMetal& surface, const char* name);
// The scale pair the last resize used (tests reset it).
void ResetDynamicResolutionScale();

// Contents state of one attachment: at a pass end 1 for a don't-care store
// action, 2 for a resolve only, 0 otherwise; loading an attachment whose
// state is 2 logs the warning that its multisampled contents are gone.
void UpdateSurfaceStateFromStoreAction(uint8_t& state, uint32_t metalStoreAction);
void CheckAndUpdateSurfaceStateWithLoadAction(uint8_t& state, uint32_t metalLoadAction);
extern const char* const kMSAAContentsLostWarning;
} // namespace metal
