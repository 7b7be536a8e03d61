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

#include <cstdint>

struct RenderSurfaceBase;
struct RenderSurfaceMetal;
class GfxDeviceMetalBase;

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
// Releases every texture of the surface.
void DestroyRenderSurfaceDesc(RenderSurfaceMetal& surface);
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
