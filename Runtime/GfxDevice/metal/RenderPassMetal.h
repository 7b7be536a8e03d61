#pragma once
// Render targets and passes of the Metal device. Setting targets opens no
// pass: it ends the current one and records the targets, clear values and
// load and store actions; the pass descriptor is built and the render
// encoder opened when the first draw or a pending clear needs it
// (PrepareRenderTargetIfNeeded, FinishCurrentRenderTargetForDevice). Load
// actions come from the pending clear or the setup; store actions are
// decided when the pass ends where the device can defer them, so a discard
// issued while the pass is open still becomes don't-care.
//
// Also the render-target format descriptions pipelines are keyed by (a
// process-wide table; an index names one description for good), and the
// clear values used when no clear is pending.
//
// A depth-only pass (no colour surface, a shadow map) takes its size and
// sample count from its depth surface and reads no colour surface.
//
// A host back buffer waiting for its drawable (set at each frame start)
// takes it from the host (HostFunctions::acquireDrawable) when the first
// pass over it is built: the drawable becomes what the surface resolves
// into, or renders into when it does not resolve; without one the surface
// keeps its texture and asks again at its next pass. While a pass that
// resolves a colour surface is open, the surface is marked resolved in the
// pass (ResolveColorSurface then takes the pass's resolve texture).
//
// Threads: the thread that drives the device; the format table may be
// read and extended from any thread (it is locked).
// Failures: none reported; a colour surface without a texture leaves a gap
// in the attachments, and targets without any texture open no pass (a
// pending clear of them is dropped).
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/GfxDevice/RenderSurface.h"
#include "Runtime/Math/Color.h"
#include "Runtime/ValueTypes/Rect.h"

#include <cstdint>
#include <memory>

namespace mtl { class RenderPassDescriptor; class RenderCommandEncoder; class ParallelRenderCommandEncoder; class Texture; struct RenderPassAttachmentDescriptor; }
class MetalContext;
class GfxDeviceMetalBase;
struct DeviceStateMetal;
struct RenderSurfaceMetal;
struct RenderPassSetup;

namespace metal
{
// What a pipeline renders into.
struct RTFormatDesc
{
    uint16_t colorFormats[8];
    uint16_t depthFormat;
    uint16_t zero;
    uint8_t sampleCount;
    uint8_t colorCount;
};
static_assert(sizeof(RTFormatDesc) == 22, "compared as bytes");
// The index of the description (added on first use; index 0 is the empty
// description) and the description of an index (the empty one when unknown).
uint16_t QueryRTFormatDescIndex(const RTFormatDesc& desc);
RTFormatDesc GetRTFormatDesc(uint16_t index);
RTFormatDesc MakeRTFormatDesc();

// Engine load action (0 load, 1 clear, 2 don't care) to Metal; engine store
// action (0 store, 1 resolve, 2 store and resolve, 3 don't care) to Metal by
// the base table (others: don't care).
uint32_t LoadActionMetal(uint8_t engineAction);
uint32_t BaseStoreActionMetal(uint8_t engineAction);
uint32_t ColorStoreAction(uint8_t action, uint32_t surfaceFlags, uint32_t storageMode, bool hasResolve, bool storeAndResolve);
uint32_t DepthStoreAction(uint8_t action, uint32_t storageMode, bool hasResolve);
bool ShouldDoDeferredStoreAction(const mtl::Texture* texture, bool parallel);
// Level, slice and depth plane of an attachment by the surface's dimension.
void FillMipSlicePlane(mtl::RenderPassAttachmentDescriptor& attachment, const RenderSurfaceBase& surface, int mip, int face, int slice,
                       const mtl::Texture* texture);

// The clear values used when no clear is pending (SetRenderTarget sets them).
extern ColorRGBAf g_ZeltoFBOColorClearVals[8];
struct DepthClear
{
    float depth = 0.0f;
    uint32_t stencil = 0;
};
extern DepthClear g_ZeltoFBODepthClear;

// The descriptor of the context's current targets (see the file comment).
std::shared_ptr<mtl::RenderPassDescriptor> CreateRenderPassDescriptor(MetalContext& context, bool parallel);
// The store actions left unknown while the pass ran, decided now.
void UpdateDeferredStoreActions(mtl::RenderCommandEncoder& encoder, const mtl::RenderPassDescriptor& descriptor, const GfxRenderTargetSetup& setup,
                                const bool (&deferredHadResolve)[8]);
// The same for a parallel pass, whose store actions are set on the parallel encoder.
void UpdateDeferredStoreActions(mtl::ParallelRenderCommandEncoder& encoder, const mtl::RenderPassDescriptor& descriptor,
                                const GfxRenderTargetSetup& setup, const bool (&deferredHadResolve)[8]);
void UpdateCurrentRTFormatDescIndex(DeviceStateMetal& state);

// Switching targets: ends the current pass, records the new targets (size,
// viewport and scissor from colour 0 or the depth surface) and the clear
// values (zero when none are given).
void SetContextRenderTarget(MetalContext& context, const GfxRenderTargetSetup& setup);
void SetRenderTarget(GfxDeviceMetalBase& device, const GfxRenderTargetSetup& setup, const ColorRGBAf* colorClears, const DepthClear* depthClear);
// Ends the current pass (running a pending clear as an empty pass first)
// and generates the mip maps of targets that ask for it.
void FinishCurrentRenderTargetForDevice(GfxDeviceMetalBase& device);
// Opens the render encoder of the current targets unless one is open.
void PrepareRenderTargetIfNeeded(GfxDeviceMetalBase& device);
// With no pass open and nothing pending, the clear becomes the next pass's
// load actions; otherwise it needs a clear draw (the blit and clear draws).
void ClearRenderTarget(GfxDeviceMetalBase& device, GfxClearFlags flags, const ColorRGBAf& color, float depth, uint32_t stencil);
// Current targets equal to the surface get store action don't care.
void OnRenderSurfaceDiscardContents(GfxDeviceMetalBase& device, const RenderSurfaceBase* surface);
// Viewport and scissor: stored in the device state and sent to an open
// render encoder (a new encoder gets them when it opens). The scissor is
// sent only while enabled, clamped to the pass's size; disabling it makes
// it the whole target (colour 0's, else the depth surface's, scaled size)
// and sends that, so an open pass stops clipping at once.
void SetActiveViewport(GfxDeviceMetalBase& device, const RectInt& rect);
void SetActiveScissor(GfxDeviceMetalBase& device, const RectInt& rect);
void DisableScissor(GfxDeviceMetalBase& device);
void UpdateViewport(GfxDeviceMetalBase& device);
void UpdateScissor(GfxDeviceMetalBase& device, bool force = false);

// A surface re-made by a resize is cleared by one empty pass.
void CheckResizedSurface(GfxDeviceMetalBase& device, RenderSurfaceMetal& surface);
GfxRenderTargetSetup CreateBackBufferRTSetup();

// Native render passes. Beginning one binds its attachments as targets
// (the depth attachment as depth, the others as colours in order, with
// their actions and clear values; mip, face and slice from the first
// attachment) and enters sub-pass 0. Each sub-pass sets the remap state the
// fragment programs compile with: the device state's first remap value
// holds the input-attachment word (low 32 bits) and the colour-output word
// (high 32 bits), eight 4-bit entries each; the end of the pass puts back
// kMetalNoRemap (0x0123456701234567, no render pass).
void BeginRenderPass(GfxDeviceMetalBase& device, const RenderPassSetup& pass);
void NextSubPass(GfxDeviceMetalBase& device, const RenderPassSetup& pass, int subPass);
void EndRenderPass(GfxDeviceMetalBase& device);
} // namespace metal
