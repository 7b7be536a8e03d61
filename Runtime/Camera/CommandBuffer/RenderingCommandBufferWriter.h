#pragma once
// RenderingCommandBufferWriter: appends commands to a buffer's stream in
// exactly the layout the replay reads (RenderingCommandStream.h), and
// registers the objects they name (materials, textures, render textures,
// property sheets, fences, native callbacks) in the buffer's arrays.
//
// Every typed call builds its argument block at the fixed offsets of its
// command; Append writes any block and refuses (false, nothing written) one
// whose size does not match its command's layout, so a writer bug never
// produces a stream the reader would misread. Padding bytes are zero.
//
// Ownership: the writer refers to a buffer it does not own and must not
// outlive it. Threads: the thread that records the buffer.
#include "Runtime/Camera/CommandBuffer/RenderingCommandBuffer.h"
#include "Runtime/Camera/CommandBuffer/RenderingCommandStream.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/ValueTypes/Rect.h"
#include "Runtime/ValueTypes/Vector2.h"

namespace profiling { struct Marker; }

// A render-texture reference: an index into the buffer's render textures
// (or textures), a built-in type, a temporary's name.
struct RenderCommandTarget
{
    int32_t index = -1;
    int32_t type = 0;
    int32_t name = -1;

    static RenderCommandTarget Builtin(int32_t type) { return RenderCommandTarget{-1, type, -1}; }
    static RenderCommandTarget Temporary(int32_t name) { return RenderCommandTarget{-1, 0, name}; }
    static RenderCommandTarget Entry(int32_t index) { return RenderCommandTarget{index, 0, -1}; }
};

class RenderingCommandBufferWriter
{
public:
    explicit RenderingCommandBufferWriter(RenderingCommandBuffer& buffer) : m_Buffer(buffer) {}

    RenderingCommandBuffer& GetBuffer() const { return m_Buffer; }

    // Any command with its whole argument block. Unknown ids and blocks of
    // the wrong size are refused.
    bool Append(uint32_t id, const void* block, uint32_t size);
    // Writes an id with no block (a stream a replay must reject as unknown,
    // for tests and seeds).
    void AppendRawId(int32_t id);

    // ---- draws ---------------------------------------------------------------------------
    void DrawRenderer(int32_t materialIndex, int16_t subMesh, int16_t pass, int32_t nodeResolveIndex);
    void DrawMesh(const Matrix4x4f& matrix, int32_t materialIndex, int16_t subMesh, int16_t pass, int32_t propertySheet, int32_t nodeResolveIndex);
    void DrawProcedural(const Matrix4x4f& matrix, int32_t materialIndex, int32_t pass, GfxPrimitiveType topology, uint32_t vertexCount,
                        uint32_t instanceCount, int32_t propertySheet);

    // ---- targets and state ------------------------------------------------------------------
    void SetRenderTarget(const RenderCommandTarget& target, int32_t mipLevel = 0, int32_t cubeFace = -1, int32_t depthSlice = 0,
                         uint8_t colorLoad = 0, uint8_t colorStore = 0, uint8_t depthLoad = 0, uint8_t depthStore = 0);
    void SetRTBuffers(int32_t colorCount, const RenderCommandTarget* colors, const RenderCommandTarget& depth, int32_t mipLevel = 0,
                      int32_t cubeFace = -1, int32_t depthSlice = 0);
    void ClearRandomWriteTargets();
    void SetViewport(const RectInt& rect);
    void EnableScissor(const RectInt& rect);
    void DisableScissor();
    void Blit(const RenderCommandTarget& source, const RenderCommandTarget& destination, int32_t materialIndex = -1, int16_t pass = -1,
              const Vector2f& scale = Vector2f(1.0f, 1.0f), const Vector2f& offset = Vector2f(0.0f, 0.0f), int32_t sourceSlice = 0,
              int32_t destinationSlice = 0);
    void ClearRenderTarget(GfxClearFlags flags, const ColorRGBAf& color, float depth, uint32_t stencil);
    void GetTemporaryRT(int32_t name, const RenderTextureDesc& desc, int32_t filterMode, bool currentStereoUsage = false);
    void ReleaseTemporaryRT(int32_t name);
    void SetSinglePassStereo(int32_t mode);
    void SetGlobalFloat(int32_t name, float value);
    void SetGlobalVector(int32_t name, const Vector4f& value);
    void SetGlobalMatrix(int32_t name, const Matrix4x4f& value);
    // type -1: the plain texture of the textures array.
    void SetGlobalTexture(int32_t name, const RenderCommandTarget& texture, int32_t subElement = 3);
    void SetGlobalBuffer(int32_t name, uint32_t buffer);
    // kind 0 floats, 1 vectors, 2 matrices; `values` holds count elements.
    void SetGlobalArray(int kind, int32_t name, const float* values, uint32_t count);
    void SetShaderKeyword(uint32_t keyword, bool enable);
    // A null matrix is left as it is.
    void SetViewProjectionMatrices(const Matrix4x4f* view, const Matrix4x4f* projection);
    void SetGlobalDepthBias(float bias, float slopeBias);
    void SetShadowSamplingMode(const RenderCommandTarget& target, int32_t mode);
    void SetInvertCulling(bool invert);
    void SetInstanceMultiplier(uint32_t multiplier);
    void SetGlobalConstantBuffer(uint32_t buffer, int32_t name, int32_t offset, int32_t size);
    void IncrementUpdateCount(const RenderCommandTarget& texture);

    // ---- plug-ins and fences -------------------------------------------------------------------
    void IssuePluginEvent(void (*callback)(int), int32_t eventId);
    void IssuePluginEventAndData(void (*callback)(int, void*), int32_t eventId, void* data);
    // The fence gains a reference held by the buffer.
    void CreateGPUFence(GPUFenceInternals* fence, int32_t type, int32_t stage);
    void WaitOnGPUFence(GPUFenceInternals* fence, int32_t stage);
    void BeginSample(profiling::Marker* marker);
    void EndSample(profiling::Marker* marker);

private:
    void WriteTarget(uint8_t* block, uint32_t at, const RenderCommandTarget& target);

    RenderingCommandBuffer& m_Buffer;
};
