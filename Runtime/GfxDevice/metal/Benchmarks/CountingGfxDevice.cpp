/*
 * Implements a device whose overrides count calls in place of doing graphics work. None forwards
 * to the recording base, because the benchmark fails if that base has logged anything. The bound
 * render targets are the one piece of call data kept, so the target queries can answer from the
 * last set-up. Draws raise a second counter that the benchmark checks against its expected total.
 */
#include "Runtime/GfxDevice/metal/Benchmarks/CountingGfxDevice.h"

namespace
{
RecordingGfxDeviceOptions Options(GfxDeviceRenderer renderer, const GraphicsCaps& caps)
{
    // Fields other than these two keep their defaults.
    RecordingGfxDeviceOptions options;
    options.renderer = renderer;
    options.caps = caps;
    return options;
}
} // namespace

CountingGfxDevice::CountingGfxDevice(GfxDeviceRenderer renderer, const GraphicsCaps& caps) : RecordingGfxDevice(Options(renderer, caps)) {}

void CountingGfxDevice::BeginFrame() { ++m_Calls; }
void CountingGfxDevice::EndFrame() { ++m_Calls; }
void CountingGfxDevice::PresentFrame() { ++m_Calls; }
void CountingGfxDevice::FinishRendering() { ++m_Calls; }
void CountingGfxDevice::BeginFrameStats() { ++m_Calls; }
void CountingGfxDevice::EndFrameStats() { ++m_Calls; }
void CountingGfxDevice::SetRenderTargetsImpl(const GfxRenderTargetSetup& setup)
{
    ++m_Calls;
    // Stored by value, so later queries do not depend on the caller's set-up object.
    m_Targets = setup;
}
RenderSurfaceHandle CountingGfxDevice::GetActiveRenderColorSurface(int index) const
{
    ++m_Calls;
    // The negative test comes before the unsigned cast, and the last test keeps the read within
    // the supported targets whatever the count says. With one colour target bound, index 1 yields
    // a default handle.
    return index >= 0 && uint32_t(index) < m_Targets.colorCount && index < kMaxSupportedRenderTargets ? m_Targets.color[index] : RenderSurfaceHandle();
}
RenderSurfaceHandle CountingGfxDevice::GetActiveRenderDepthSurface() const
{
    ++m_Calls;
    return m_Targets.depth;
}
int CountingGfxDevice::GetActiveRenderTargetCount() const
{
    ++m_Calls;
    return int(m_Targets.colorCount);
}
void CountingGfxDevice::SetViewport(const RectInt&) { ++m_Calls; }
void CountingGfxDevice::SetScissorRect(const RectInt&) { ++m_Calls; }
void CountingGfxDevice::DisableScissor() { ++m_Calls; }
void CountingGfxDevice::Clear(GfxClearFlags, const ColorRGBAf&, float, uint32_t) { ++m_Calls; }
void CountingGfxDevice::SetInvertProjectionMatrix(bool) { ++m_Calls; }
void CountingGfxDevice::SetWorldMatrix(const Matrix4x4f&) { ++m_Calls; }
void CountingGfxDevice::SetWorldMatrixAndType(const Matrix4x4f&, int) { ++m_Calls; }
void CountingGfxDevice::SetViewMatrix(const Matrix4x4f&) { ++m_Calls; }
void CountingGfxDevice::SetProjectionMatrix(const Matrix4x4f&) { ++m_Calls; }
void CountingGfxDevice::UpdateViewProjectionMatrix() { ++m_Calls; }
void CountingGfxDevice::SetBlendState(const DeviceBlendState*) { ++m_Calls; }
void CountingGfxDevice::SetRasterState(const DeviceRasterState*) { ++m_Calls; }
void CountingGfxDevice::SetDepthState(const DeviceDepthState*) { ++m_Calls; }
void CountingGfxDevice::SetStencilState(const DeviceStencilState*, int) { ++m_Calls; }
void CountingGfxDevice::SetSRGBWrite(bool) { ++m_Calls; }
void CountingGfxDevice::SetUserBackfaceMode(bool) { ++m_Calls; }
void CountingGfxDevice::SetWireframe(bool) { ++m_Calls; }
void CountingGfxDevice::SetBackfaceMode(bool) { ++m_Calls; }
void CountingGfxDevice::AddSetPassStat() { ++m_Calls; }
void CountingGfxDevice::SetShadersThreadable(GpuProgram**, const GpuProgramParameters**, const uint8_t* const*) { ++m_Calls; }
// One increment per call, however many textures are passed.
void CountingGfxDevice::SetTextures(ShaderType, int, const GfxTextureParam*) { ++m_Calls; }
void CountingGfxDevice::UpdateConstantBuffer(CbKey, const void*, size_t) { ++m_Calls; }
VertexDeclaration* CountingGfxDevice::GetVertexDeclaration(const VertexChannelsInfo&)
{
    // No declarations of its own: the draw is handed none.
    ++m_Calls;
    // GfxDevice's indexed overload, given a valid index, comes here only on an MRU miss, so a
    // layout it still remembers adds nothing to the call count.
    return nullptr;
}
void CountingGfxDevice::DrawBuffers(GfxBuffer*, unsigned int, GfxBuffer* const*, const unsigned int*, int, const DrawBuffersRange*, int,
                                    VertexDeclaration*)
{
    ++m_Calls;
    // Counts calls, not ranges: one call with three ranges is one draw. The benchmark expects
    // exactly one per mesh draw.
    ++m_Draws;
}
void CountingGfxDevice::BeforeDrawCall() { ++m_Calls; }
void CountingGfxDevice::AfterDrawCall() { ++m_Calls; }
