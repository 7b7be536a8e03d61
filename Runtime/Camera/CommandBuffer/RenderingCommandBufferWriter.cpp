/*
 * Records rendering commands as bytes at the end of the stream held by m_Buffer. Typed calls lay
 * their arguments out in a zeroed local block, or pass a lone argument as the block itself, and
 * hand it to Append, which checks the size against the layout table and writes the aligned id and
 * block. Plug-in, fence and sample calls first register their pointer with the buffer and store
 * the returned index. The typed calls drop the result of Append, so a refused block leaves the
 * stream bytes unchanged without telling the caller.
 */
#include "Runtime/Camera/CommandBuffer/RenderingCommandBufferWriter.h"

#include <cstring>

namespace
{
    // Copies sizeof(T) bytes, so the argument's type decides the field width; callers cast enums
    // to a 32-bit type for that reason. memcpy keeps offsets that are unaligned for T valid.
    // Nothing checks that at + sizeof(T) fits the block.
    template<class T>
    void Put(uint8_t* block, uint32_t at, const T& value)
    {
        std::memcpy(block + at, &value, sizeof(T));
    }

    // Alignment counts from the start of the stream, not from a memory address, which matches how
    // the reader computes positions. The alignment must not be zero because it is a divisor.
    void PadTo(dynamic_array<uint8_t, 8>& stream, size_t alignment)
    {
        while ((stream.size() % alignment) != 0)
            stream.push_back(0);
    }
}

bool RenderingCommandBufferWriter::Append(uint32_t id, const void* block, uint32_t size)
{
    if (id >= uint32_t(kRenderCommandCount))
        return false;
    // The id is checked first because the helpers return 0 for unknown ids, and a zero alignment
    // would reach the modulo in PadTo.
    const uint32_t fixed = RenderCommandTypeHelpers::GetFixedSize(id);
    const uint32_t element = RenderCommandTypeHelpers::GetElementSize(id);
    // A fixed command must match its size exactly; a counted one may be longer, and its count then
    // decides the length. Passing this test also guarantees that the count field lies inside the
    // block.
    if (size < fixed || (size != fixed && element == 0))
        return false;
    if (element != 0)
    {
        uint32_t count;
        std::memcpy(&count, static_cast<const uint8_t*>(block) + RenderCommandTypeHelpers::GetCountOffset(id), 4);
        // The sum is done in 64 bits so that it cannot wrap. With 16-byte elements, a count of
        // 0x10000000 would give 0 extra bytes in 32 bits and wrongly match a bare 8-byte block.
        if (uint64_t(size) != uint64_t(fixed) + uint64_t(count) * element)
            return false;
    }
    dynamic_array<uint8_t, 8>& stream = m_Buffer.GetStream();
    // The previous block may have ended off a 4-byte boundary, as the one-byte SetInvertCulling
    // block does.
    PadTo(stream, 4);
    const int32_t rawId = int32_t(id);
    const size_t at = stream.size();
    stream.resize_initialized(at + 4, 0);
    std::memcpy(stream.data() + at, &rawId, 4);
    // Only commands with 8-byte alignment can gain padding here. An id at offset 8 ends at 12, so
    // its block moves to 16; an id at 12 ends at 16 and needs none.
    PadTo(stream, RenderCommandTypeHelpers::GetAlignment(id));
    const size_t blockAt = stream.size();
    stream.resize_initialized(blockAt + size, 0);
    // Commands without arguments pass a null block, which must not reach memcpy.
    if (size != 0)
        std::memcpy(stream.data() + blockAt, block, size);
    return true;
}

// Skips the checks of Append, so the id may be negative or past the table. Given a known id that
// needs arguments, the reader would take whatever follows as its block.
void RenderingCommandBufferWriter::AppendRawId(int32_t id)
{
    dynamic_array<uint8_t, 8>& stream = m_Buffer.GetStream();
    PadTo(stream, 4);
    const size_t at = stream.size();
    stream.resize_initialized(at + 4, 0);
    std::memcpy(stream.data() + at, &id, 4);
}

// Fills 12 bytes from `at`: index, type, name. Callers place their next field at least 12 bytes
// further on.
void RenderingCommandBufferWriter::WriteTarget(uint8_t* block, uint32_t at, const RenderCommandTarget& target)
{
    Put(block, at, target.index);
    Put(block, at + 4, target.type);
    Put(block, at + 8, target.name);
}

void RenderingCommandBufferWriter::DrawRenderer(int32_t materialIndex, int16_t subMesh, int16_t pass, int32_t nodeResolveIndex)
{
    uint8_t block[12] = {};
    Put(block, 0, materialIndex);
    Put(block, 4, subMesh);
    Put(block, 6, pass);
    Put(block, 8, nodeResolveIndex);
    Append(kRenderCommandDrawRenderer, block, sizeof(block));
}

// The two 16-bit fields share the word at 68, which keeps the 32-bit fields after them on
// multiples of 4.
void RenderingCommandBufferWriter::DrawMesh(const Matrix4x4f& matrix, int32_t materialIndex, int16_t subMesh, int16_t pass, int32_t propertySheet,
                                            int32_t nodeResolveIndex)
{
    uint8_t block[80] = {};
    Put(block, 0, matrix);
    Put(block, 64, materialIndex);
    Put(block, 68, subMesh);
    Put(block, 70, pass);
    Put(block, 72, propertySheet);
    Put(block, 76, nodeResolveIndex);
    Append(kRenderCommandDrawMesh, block, sizeof(block));
}

void RenderingCommandBufferWriter::DrawProcedural(const Matrix4x4f& matrix, int32_t materialIndex, int32_t pass, GfxPrimitiveType topology,
                                                  uint32_t vertexCount, uint32_t instanceCount, int32_t propertySheet)
{
    uint8_t block[88] = {};
    Put(block, 0, matrix);
    Put(block, 64, materialIndex);
    Put(block, 68, pass);
    // The cast fixes the field at four bytes whatever the enum's underlying type is.
    Put(block, 72, int32_t(topology));
    Put(block, 76, vertexCount);
    Put(block, 80, instanceCount);
    Put(block, 84, propertySheet);
    Append(kRenderCommandDrawProcedural, block, sizeof(block));
}

void RenderingCommandBufferWriter::SetRenderTarget(const RenderCommandTarget& target, int32_t mipLevel, int32_t cubeFace, int32_t depthSlice,
                                                   uint8_t colorLoad, uint8_t colorStore, uint8_t depthLoad, uint8_t depthStore)
{
    uint8_t block[28] = {};
    WriteTarget(block, 0, target);
    Put(block, 12, mipLevel);
    Put(block, 16, cubeFace);
    Put(block, 20, depthSlice);
    block[24] = colorLoad;
    block[25] = colorStore;
    block[26] = depthLoad;
    block[27] = depthStore;
    Append(kRenderCommandSetRenderTarget, block, sizeof(block));
}

// Colour targets are stored as three columns of eight rather than as consecutive targets: indices
// from 4, types from 36, names from 68. Colour target 2 therefore has its index at 12, its type at
// 44 and its name at 76. The depth target at 100 keeps the usual 12-byte form.
void RenderingCommandBufferWriter::SetRTBuffers(int32_t colorCount, const RenderCommandTarget* colors, const RenderCommandTarget& depth, int32_t mipLevel,
                                                int32_t cubeFace, int32_t depthSlice)
{
    uint8_t block[144] = {};
    Put(block, 0, colorCount);
    // Eight is the room in each column; a ninth index would land at 36, on the first type. Slots
    // past colorCount stay zero.
    for (int32_t i = 0; i < colorCount && i < 8; ++i)
    {
        Put(block, 4 + 4 * uint32_t(i), colors[i].index);
        Put(block, 36 + 4 * uint32_t(i), colors[i].type);
        Put(block, 68 + 4 * uint32_t(i), colors[i].name);
    }
    WriteTarget(block, 100, depth);
    Put(block, 112, mipLevel);
    Put(block, 116, cubeFace);
    Put(block, 120, depthSlice);
    Append(kRenderCommandSetRTBuffers, block, sizeof(block));
}

void RenderingCommandBufferWriter::ClearRandomWriteTargets() { Append(kRenderCommandClearRandomWriteTargets, nullptr, 0); }

void RenderingCommandBufferWriter::SetViewport(const RectInt& rect)
{
    // The rectangle's own memory is the block, so RectInt must stay 16 bytes or Append refuses the
    // command.
    Append(kRenderCommandSetViewport, &rect, sizeof(rect));
}

void RenderingCommandBufferWriter::EnableScissor(const RectInt& rect)
{
    Append(kRenderCommandEnableScissor, &rect, sizeof(rect));
}

void RenderingCommandBufferWriter::DisableScissor() { Append(kRenderCommandDisableScissor, nullptr, 0); }

void RenderingCommandBufferWriter::Blit(const RenderCommandTarget& source, const RenderCommandTarget& destination, int32_t materialIndex, int16_t pass,
                                        const Vector2f& scale, const Vector2f& offset, int32_t sourceSlice, int32_t destinationSlice)
{
    uint8_t block[56] = {};
    WriteTarget(block, 0, source);
    WriteTarget(block, 12, destination);
    Put(block, 24, materialIndex);
    // The pass takes two bytes; 30 and 31 stay zero so that the scale starts at 32.
    Put(block, 28, pass);
    Put(block, 32, scale.x);
    Put(block, 36, scale.y);
    Put(block, 40, offset.x);
    Put(block, 44, offset.y);
    Put(block, 48, sourceSlice);
    Put(block, 52, destinationSlice);
    Append(kRenderCommandBlit, block, sizeof(block));
}

void RenderingCommandBufferWriter::ClearRenderTarget(GfxClearFlags flags, const ColorRGBAf& color, float depth, uint32_t stencil)
{
    uint8_t block[28] = {};
    Put(block, 0, color);
    Put(block, 16, uint32_t(flags));
    Put(block, 20, depth);
    Put(block, 24, stencil);
    Append(kRenderCommandClearRenderTarget, block, sizeof(block));
}

void RenderingCommandBufferWriter::GetTemporaryRT(int32_t name, const RenderTextureDesc& desc, int32_t filterMode, bool currentStereoUsage)
{
    uint8_t block[64] = {};
    Put(block, 0, name);
    // The descriptor is copied whole and has 52 bytes, from 4 up to 56. A larger RenderTextureDesc
    // would have its tail overwritten by filterMode.
    Put(block, 4, desc);
    Put(block, 56, filterMode);
    block[60] = currentStereoUsage ? 1 : 0;
    Append(kRenderCommandGetTemporaryRT, block, sizeof(block));
}

void RenderingCommandBufferWriter::ReleaseTemporaryRT(int32_t name) { Append(kRenderCommandReleaseTemporaryRT, &name, sizeof(name)); }

void RenderingCommandBufferWriter::SetSinglePassStereo(int32_t mode) { Append(kRenderCommandSetSinglePassStereo, &mode, sizeof(mode)); }

void RenderingCommandBufferWriter::SetGlobalFloat(int32_t name, float value)
{
    uint8_t block[8] = {};
    Put(block, 0, name);
    Put(block, 4, value);
    Append(kRenderCommandSetGlobalFloat, block, sizeof(block));
}

void RenderingCommandBufferWriter::SetGlobalVector(int32_t name, const Vector4f& value)
{
    uint8_t block[20] = {};
    Put(block, 0, name);
    Put(block, 4, value);
    Append(kRenderCommandSetGlobalVector, block, sizeof(block));
}

void RenderingCommandBufferWriter::SetGlobalMatrix(int32_t name, const Matrix4x4f& value)
{
    uint8_t block[68] = {};
    Put(block, 0, name);
    Put(block, 4, value);
    Append(kRenderCommandSetGlobalMatrix, block, sizeof(block));
}

void RenderingCommandBufferWriter::SetGlobalTexture(int32_t name, const RenderCommandTarget& texture, int32_t subElement)
{
    uint8_t block[20] = {};
    Put(block, 0, name);
    WriteTarget(block, 4, texture);
    Put(block, 16, subElement);
    Append(kRenderCommandSetGlobalTexture, block, sizeof(block));
}

void RenderingCommandBufferWriter::SetGlobalBuffer(int32_t name, uint32_t buffer)
{
    uint8_t block[8] = {};
    Put(block, 0, name);
    Put(block, 4, buffer);
    Append(kRenderCommandSetGlobalBuffer, block, sizeof(block));
}

// Kinds map to three consecutive ids, so the float, vector and matrix array ids must stay adjacent
// and in this order. The block is an 8-byte header plus the values: kind 1 with count 3 gives 8 +
// 3 * 16 = 56 bytes. Kinds outside 0 to 2 write nothing.
void RenderingCommandBufferWriter::SetGlobalArray(int kind, int32_t name, const float* values, uint32_t count)
{
    if (kind < 0 || kind > 2)
        return;
    const uint32_t id = uint32_t(kRenderCommandSetGlobalFloatArray) + uint32_t(kind);
    const uint32_t element = RenderCommandTypeHelpers::GetElementSize(id);
    dynamic_array<uint8_t> block(kMemTempAlloc);
    block.resize_initialized(8 + size_t(count) * element, 0);
    Put(block.data(), 0, name);
    Put(block.data(), 4, count);
    // With a count of 0, `values` may be null; the command is still recorded with its bare header.
    if (count != 0)
        std::memcpy(block.data() + 8, values, size_t(count) * element);
    Append(id, block.data(), uint32_t(block.size()));
}

void RenderingCommandBufferWriter::SetShaderKeyword(uint32_t keyword, bool enable)
{
    uint8_t block[8] = {};
    Put(block, 0, keyword);
    block[4] = enable ? 1 : 0;
    Append(kRenderCommandSetShaderKeyword, block, sizeof(block));
}

// The block holds the projection first and the view second, the reverse of the parameters. The
// bytes at 128 and 129 say which matrix was given, since an omitted one is stored as zeros and
// could not be told from a real zero matrix.
void RenderingCommandBufferWriter::SetViewProjectionMatrices(const Matrix4x4f* view, const Matrix4x4f* projection)
{
    uint8_t block[132] = {};
    if (projection != nullptr)
        Put(block, 0, *projection);
    if (view != nullptr)
        Put(block, 64, *view);
    block[128] = projection != nullptr ? 1 : 0;
    block[129] = view != nullptr ? 1 : 0;
    Append(kRenderCommandSetViewProjectionMatrices, block, sizeof(block));
}

void RenderingCommandBufferWriter::SetGlobalDepthBias(float bias, float slopeBias)
{
    uint8_t block[8] = {};
    Put(block, 0, bias);
    Put(block, 4, slopeBias);
    Append(kRenderCommandSetGlobalDepthBias, block, sizeof(block));
}

void RenderingCommandBufferWriter::SetShadowSamplingMode(const RenderCommandTarget& target, int32_t mode)
{
    uint8_t block[16] = {};
    WriteTarget(block, 0, target);
    Put(block, 12, mode);
    Append(kRenderCommandSetShadowSamplingMode, block, sizeof(block));
}

// The block is a single byte. With the id at 0 it sits at 4, and the next Append pads to 8 before
// writing its id.
void RenderingCommandBufferWriter::SetInvertCulling(bool invert)
{
    const uint8_t value = invert ? 1 : 0;
    Append(kRenderCommandSetInvertCulling, &value, 1);
}

void RenderingCommandBufferWriter::SetInstanceMultiplier(uint32_t multiplier)
{
    Append(kRenderCommandSetInstanceMultiplier, &multiplier, sizeof(multiplier));
}

void RenderingCommandBufferWriter::SetGlobalConstantBuffer(uint32_t buffer, int32_t name, int32_t offset, int32_t size)
{
    uint8_t block[16] = {};
    Put(block, 0, buffer);
    Put(block, 4, name);
    Put(block, 8, offset);
    Put(block, 12, size);
    Append(kRenderCommandSetGlobalConstantBuffer, block, sizeof(block));
}

void RenderingCommandBufferWriter::IncrementUpdateCount(const RenderCommandTarget& texture)
{
    uint8_t block[12] = {};
    WriteTarget(block, 0, texture);
    Append(kRenderCommandIncrementUpdateCount, block, sizeof(block));
}

// The 8-byte slot takes the table index returned by AddNativeObject, not the function's address.
// The index comes first so that it lies on the block's 8-byte alignment; bytes 12 to 15 stay zero.
void RenderingCommandBufferWriter::IssuePluginEvent(void (*callback)(int), int32_t eventId)
{
    uint8_t block[16] = {};
    Put(block, 0, uint64_t(m_Buffer.AddNativeObject(kNativePluginCallback, reinterpret_cast<void*>(callback))));
    Put(block, 8, eventId);
    Append(kRenderCommandIssuePluginEvent, block, sizeof(block));
}

void RenderingCommandBufferWriter::IssuePluginEventAndData(void (*callback)(int, void*), int32_t eventId, void* data)
{
    uint8_t block[24] = {};
    Put(block, 0, uint64_t(m_Buffer.AddNativeObject(kNativePluginDataCallback, reinterpret_cast<void*>(callback))));
    Put(block, 8, eventId);
    // Null data is not registered; an index with all bits set marks it, as 0 could be a real
    // entry.
    Put(block, 16, data != nullptr ? uint64_t(m_Buffer.AddNativeObject(kNativePluginData, data)) : ~uint64_t(0));
    Append(kRenderCommandIssuePluginEventAndData, block, sizeof(block));
}

void RenderingCommandBufferWriter::CreateGPUFence(GPUFenceInternals* fence, int32_t type, int32_t stage)
{
    uint8_t block[16] = {};
    Put(block, 0, uint64_t(m_Buffer.AddFence(fence)));
    Put(block, 8, type);
    Put(block, 12, stage);
    Append(kRenderCommandCreateGPUFence, block, sizeof(block));
}

// The stage sits at 12, as in CreateGPUFence; the word at 8, which holds the type there, stays
// zero here.
void RenderingCommandBufferWriter::WaitOnGPUFence(GPUFenceInternals* fence, int32_t stage)
{
    uint8_t block[16] = {};
    Put(block, 0, uint64_t(m_Buffer.AddFence(fence)));
    Put(block, 12, stage);
    Append(kRenderCommandWaitOnGPUFence, block, sizeof(block));
}

// The index alone makes up the 8-byte block. EndSample registers its marker in the same way, so
// both commands name the marker by table index.
void RenderingCommandBufferWriter::BeginSample(profiling::Marker* marker)
{
    const uint64_t index = uint64_t(m_Buffer.AddNativeObject(kNativeProfilerSampler, marker));
    Append(kRenderCommandBeginSample, &index, sizeof(index));
}

void RenderingCommandBufferWriter::EndSample(profiling::Marker* marker)
{
    const uint64_t index = uint64_t(m_Buffer.AddNativeObject(kNativeProfilerSampler, marker));
    Append(kRenderCommandEndSample, &index, sizeof(index));
}
