#pragma once
// The peer of the Metal device in the material-frame benchmark: a device
// that only counts. Every call the engine's material draw makes on a device
// (frame begin and end, the target, the camera and world matrices, the
// pass's render states and programs with their value streams, textures,
// constant buffers, the vertex declaration, the draw) is one increment and
// nothing else, so a frame on it costs the engine's own work of the frame
// and a virtual call per device call.
//
// Its definitions live in their own translation unit, so the caller's
// compiler cannot inline or devirtualise them: both benchmark sides pay the
// same indirect call per device call.
//
// A call that is not overridden here falls through to the recording device
// underneath, which logs it (GetCalls): the benchmark checks that log stays
// empty, so no logging work slips into the peer's timing.
//
// It reports the renderer and capabilities it is given (the Metal device's),
// so the engine takes the same paths on both sides. Creating it copies those
// capabilities into the process's record, as any recording device does.
//
// Threads: the benchmark's thread only.
#include "Runtime/GfxDevice/Testing/RecordingGfxDevice.h"

#include <cstdint>

class CountingGfxDevice : public RecordingGfxDevice
{
public:
    CountingGfxDevice(GfxDeviceRenderer renderer, const GraphicsCaps& caps);

    // Every call counted since creation or the last ResetCounts.
    uint64_t GetCallCount() const { return m_Calls; }
    uint64_t GetDrawCount() const { return m_Draws; }
    void ResetCounts() { m_Calls = m_Draws = 0; }

    void BeginFrame() override;
    void EndFrame() override;
    void PresentFrame() override;
    void FinishRendering() override;
    void BeginFrameStats() override;
    void EndFrameStats() override;
    // Keeps the bound targets, for the engine's questions after it.
    void SetRenderTargetsImpl(const GfxRenderTargetSetup& setup) override;
    RenderSurfaceHandle GetActiveRenderColorSurface(int index) const override;
    RenderSurfaceHandle GetActiveRenderDepthSurface() const override;
    int GetActiveRenderTargetCount() const override;
    void SetViewport(const RectInt& rect) override;
    void SetScissorRect(const RectInt& rect) override;
    void DisableScissor() override;
    void Clear(GfxClearFlags flags, const ColorRGBAf& color, float depth, uint32_t stencil) override;
    void SetInvertProjectionMatrix(bool enable) override;
    void SetWorldMatrix(const Matrix4x4f& matrix) override;
    void SetWorldMatrixAndType(const Matrix4x4f& matrix, int transformType) override;
    void SetViewMatrix(const Matrix4x4f& matrix) override;
    void SetProjectionMatrix(const Matrix4x4f& matrix) override;
    void UpdateViewProjectionMatrix() override;
    void SetBlendState(const DeviceBlendState* state) override;
    void SetRasterState(const DeviceRasterState* state) override;
    void SetDepthState(const DeviceDepthState* state) override;
    void SetStencilState(const DeviceStencilState* state, int stencilRef) override;
    void SetSRGBWrite(bool enable) override;
    void SetUserBackfaceMode(bool enable) override;
    void SetWireframe(bool wire) override;
    void SetBackfaceMode(bool backface) override;
    void AddSetPassStat() override;
    void SetShadersThreadable(GpuProgram** programs, const GpuProgramParameters** params, const uint8_t* const* buffers) override;
    void SetTextures(ShaderType shaderType, int count, const GfxTextureParam* textures) override;
    void UpdateConstantBuffer(CbKey key, const void* data, size_t size) override;
    VertexDeclaration* GetVertexDeclaration(const VertexChannelsInfo& channels) override;
    void DrawBuffers(GfxBuffer* indexBuffer, unsigned int indexStride, GfxBuffer* const* vertexBuffers, const unsigned int* vertexStrides,
                     int vertexStreamCount, const DrawBuffersRange* ranges, int rangeCount, VertexDeclaration* declaration) override;
    void BeforeDrawCall() override;
    void AfterDrawCall() override;

private:
    mutable uint64_t m_Calls = 0; // the const questions count too
    uint64_t m_Draws = 0;
    GfxRenderTargetSetup m_Targets;
};
