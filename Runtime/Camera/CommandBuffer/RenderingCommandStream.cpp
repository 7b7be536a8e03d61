/*
 * Holds the layout of each command's argument block and walks a recorded stream with it. The
 * RenderCommandTypeHelpers lookups and RenderCommandStreamReader::Next read the same table, so the
 * writer, which asks the helpers, and the reader agree on padding and sizes. Changing a row
 * changes both sides at once, and streams recorded before the change no longer parse the same way.
 * Validate runs Next over a whole stream without handing out its commands.
 */
#include "Runtime/Camera/CommandBuffer/RenderingCommandStream.h"

namespace
{
    // One row describes where a block starts after its id and how long it is. For a counted
    // command the length is size + count * elementSize.
    struct CommandLayout
    {
        // Applies to the block, not the id, and must be a power of two for AlignUp.
        uint8_t alignment;
        uint32_t size;        // fixed size, or the fixed part of a counted command
        uint32_t elementSize; // 0: fixed
        // The four bytes here must lie within the fixed part, because Next reads the count once
        // only that part is known to fit. Ignored when elementSize is 0.
        uint32_t countOffset;
        // Reported by CanRunAsync only; reading the stream does not depend on it.
        bool async;
    };

    // Indexed directly by id, so rows must keep the order of RenderCommandType. A missing row
    // would still compile: later rows would shift and the last would be all zeros. In row 10 the
    // element is one byte, so a count of 16 makes a block of 12 + 16 = 28 bytes.
    const CommandLayout kLayouts[kRenderCommandCount] = {
        {4, 12, 0, 0, false},   // 0 DrawRenderer
        {4, 80, 0, 0, false},   // 1 DrawMesh
        {4, 88, 0, 0, false},   // 2 DrawProcedural
        {8, 96, 0, 0, false},   // 3 DrawProceduralIndexed
        {4, 88, 0, 0, false},   // 4 DrawProceduralIndirect
        {8, 96, 0, 0, false},   // 5 DrawProceduralIndexedIndirect
        {4, 16, 0, 0, false},   // 6 DrawMeshInstanced
        {4, 20, 0, 0, false},   // 7 DrawMeshInstancedProcedural
        {4, 24, 0, 0, false},   // 8 DrawMeshInstancedIndirect
        {4, 16, 0, 0, false},   // 9 DrawOcclusionMesh
        {4, 12, 1, 8, true},    // 10 SetCompute...Param(s)
        {4, 32, 0, 0, true},    // 11 SetComputeTextureParam
        {4, 16, 0, 0, true},    // 12 SetComputeBufferParam
        {4, 28, 0, 0, true},    // 13 DispatchCompute
        {8, 8, 0, 0, true},     // 14 BuildRayTracingAccelerationStructure
        {4, 20, 0, 0, true},    // 15 SetRayTracingTextureParam
        {8, 16, 0, 0, true},    // 16 SetRayTracingAccelerationStructure
        {4, 12, 0, 0, true},    // 17 SetRayTracingBufferParam
        {4, 12, 1, 8, true},    // 18 SetRayTracingValueParam
        {8, 48, 0, 0, true},    // 19 SetRayTracingShaderPass
        {8, 64, 0, 0, false},   // 20 DispatchRays
        {4, 12, 0, 0, true},    // 21 CopyCounterValue
        {4, 28, 0, 0, false},   // 22 SetRenderTarget
        {4, 144, 0, 0, false},  // 23 SetRTBuffers
        {4, 16, 0, 0, false},   // 24 SetRandomWriteTarget (RenderTexture)
        {4, 12, 0, 0, false},   // 25 SetRandomWriteTarget (ComputeBuffer)
        {4, 0, 0, 0, false},    // 26 ClearRandomWriteTargets
        {4, 16, 0, 0, false},   // 27 SetViewport
        {4, 16, 0, 0, false},   // 28 EnableScissor
        {4, 0, 0, 0, false},    // 29 DisableScissor
        {4, 68, 0, 0, true},    // 30 CopyTexture
        {4, 16, 0, 0, false},   // 31 ConvertTexture
        {4, 56, 0, 0, false},   // 32 Blit
        {4, 28, 0, 0, false},   // 33 ClearRenderTarget
        {4, 64, 0, 0, true},    // 34 GetTemporaryRT
        {4, 4, 0, 0, true},     // 35 ReleaseTemporaryRT
        {4, 4, 0, 0, false},    // 36 SetSinglePassStereo
        {4, 8, 0, 0, true},     // 37 SetGlobalFloat
        {4, 20, 0, 0, true},    // 38 SetGlobalVector
        {4, 68, 0, 0, true},    // 39 SetGlobalMatrix
        {4, 20, 0, 0, true},    // 40 SetGlobalTexture
        {4, 8, 0, 0, true},     // 41 SetGlobalBuffer
        {4, 8, 4, 4, true},     // 42 SetGlobalFloatArray
        {4, 8, 16, 4, true},    // 43 SetGlobalVectorArray
        {4, 8, 64, 4, true},    // 44 SetGlobalMatrixArray
        {4, 8, 0, 0, true},     // 45 SetShaderKeyword
        {4, 132, 0, 0, false},  // 46 SetViewProjectionMatrices
        {4, 8, 0, 0, false},    // 47 SetGlobalDepthBias
        {4, 16, 0, 0, false},   // 48 SetShadowSamplingMode
        {8, 16, 0, 0, true},    // 49 IssuePluginEvent
        {8, 8, 0, 0, true},     // 50 BeginSample
        {8, 8, 0, 0, true},     // 51 EndSample
        {8, 16, 0, 0, true},    // 52 CreateGPUFence
        {8, 16, 0, 0, true},    // 53 WaitOnGPUFence
        {4, 4, 0, 0, false},    // 54 GenerateMips
        {4, 8, 0, 0, false},    // 55 ResolveAntiAliasedSurface
        {8, 24, 0, 0, false},   // 56 IssuePluginEventAndData
        {8, 48, 0, 0, false},   // 57 IssuePluginCustomBlit
        {8, 24, 0, 0, false},   // 58 IssuePluginTextureUpdate
        {4, 1, 0, 0, false},    // 59 SetInvertCulling
        {4, 0, 0, 0, false},    // 60 WaitAllAsyncReadbackRequests
        {8, 40, 0, 0, false},   // 61 RequestBufferAsyncReadback
        {8, 64, 0, 0, false},   // 62 RequestTextureAsyncReadback
        {4, 16, 0, 0, false},   // 63 SetGlobalConstantBuffer
        {4, 12, 0, 0, false},   // 64 IncrementUpdateCount
        {4, 4, 0, 0, false},    // 65 SetInstanceMultiplier
    };

    // Adds alignment - 1 and clears the low bits: 13 with alignment 8 becomes 20, then 16, while
    // 16 stays 16. This only works for powers of two.
    size_t AlignUp(size_t value, size_t alignment) { return (value + alignment - 1) & ~(alignment - 1); }
}

// In id order like the layout table. The closing empty string is the entry for kRenderCommandNone,
// which GetName accepts as an index.
const char* const RenderCommandTypeHelpers::s_RenderingCommandNames[kRenderCommandCount + 1] = {
    "DrawRenderer",
    "DrawMesh",
    "DrawProcedural",
    "DrawProceduralIndexed",
    "DrawProceduralIndirect",
    "DrawProceduralIndexedIndirect",
    "DrawMeshInstanced",
    "DrawMeshInstancedProcedural",
    "DrawMeshInstancedIndirect",
    "DrawOcclusionMesh",
    "SetCompute(Int/Float/Vector/Matrix)Param(s)",
    "SetComputeTextureParam",
    "SetComputeBufferParam",
    "DispatchCompute",
    "BuildRayTracingAccelerationStructure",
    "SetRayTracingTextureParam",
    "SetRayTracingAccelerationStructure",
    "SetRayTracingBufferParam",
    "SetRayTracingValueParam",
    "SetRayTracingShaderPass",
    "DispatchRays",
    "CopyCounterValue",
    "SetRenderTarget",
    "SetRTBuffers",
    "SetRandomWriteTarget (RenderTexture)",
    "SetRandomWriteTarget (ComputeBuffer)",
    "ClearRandomWriteTargets",
    "SetViewport",
    "EnableScissor",
    "DisableScissor",
    "CopyTexture",
    "ConvertTexture",
    "Blit",
    "ClearRenderTarget",
    "GetTemporaryRT",
    "ReleaseTemporaryRT",
    "SetSinglePassStereo",
    "SetGlobalFloat",
    "SetGlobalVector",
    "SetGlobalMatrix",
    "SetGlobalTexture",
    "SetGlobalBuffer",
    "SetGlobalFloatArray",
    "SetGlobalVectorArray",
    "SetGlobalMatrixArray",
    "SetShaderKeyword",
    "SetViewProjectionMatrices",
    "SetGlobalDepthBias",
    "SetShadowSamplingMode",
    "IssuePluginEvent",
    "BeginSample",
    "EndSample",
    "CreateGPUFence",
    "WaitOnGPUFence",
    "GenerateMips",
    "ResolveAntiAliasedSurface",
    "IssuePluginEventAndData",
    "IssuePluginCustomBlit",
    "IssuePluginTextureUpdate",
    "SetInvertCulling",
    "WaitAllAsyncReadbackRequests",
    "RequestBufferAsyncReadback",
    "RequestTextureAsyncReadback",
    "SetGlobalConstantBuffer",
    "IncrementUpdateCount",
    "SetInstanceMultiplier",
    "",
};

uint32_t RenderCommandTypeHelpers::GetAlignment(uint32_t id) { return id < uint32_t(kRenderCommandCount) ? kLayouts[id].alignment : 0; }
// A result of 0 does not prove that the id is unknown: commands without arguments, such as
// DisableScissor, also have size 0.
uint32_t RenderCommandTypeHelpers::GetFixedSize(uint32_t id) { return id < uint32_t(kRenderCommandCount) ? kLayouts[id].size : 0; }
uint32_t RenderCommandTypeHelpers::GetElementSize(uint32_t id) { return id < uint32_t(kRenderCommandCount) ? kLayouts[id].elementSize : 0; }
uint32_t RenderCommandTypeHelpers::GetCountOffset(uint32_t id) { return id < uint32_t(kRenderCommandCount) ? kLayouts[id].countOffset : 0; }
bool RenderCommandTypeHelpers::CanRunAsync(uint32_t id) { return id < uint32_t(kRenderCommandCount) && kLayouts[id].async; }

// The offset moves only on kCommand and kEnd. After kUnknown or kDamaged it stays put, so another
// call on the same bytes gives the same result.
RenderCommandStreamReader::Result RenderCommandStreamReader::Next(RenderCommandView& out)
{
    const size_t start = AlignUp(m_Offset, 4);
    // Rounding up can pass the end when the last block is short: a one-byte block at 4 ends the
    // stream at 5, and start becomes 8. That is a normal end, and `out` is left untouched.
    if (start >= m_Used)
    {
        m_Offset = m_Used;
        return kEnd;
    }
    // Resetting first means that a failed read leaves a null block instead of the previous
    // command's. If even the id is cut off, the id stays 0 and only the offset is meaningful.
    out = RenderCommandView();
    out.offset = start;
    if (m_Used - start < 4)
        return kDamaged;
    int32_t rawId;
    std::memcpy(&rawId, m_Data + start, 4);
    // A negative id turns into a large unsigned value, -1 into 4294967295, so one comparison
    // rejects both ends of the range.
    out.id = uint32_t(rawId);
    if (out.id >= uint32_t(kRenderCommandCount))
        return kUnknown;

    const CommandLayout& layout = kLayouts[out.id];
    const size_t blockStart = AlignUp(start + 4, layout.alignment);
    // The first test must come first, since the unsigned subtraction would wrap. With an 8-aligned
    // id at 8 and 12 bytes used, blockStart is 16, already past the end. Equality is allowed for
    // commands with an empty block.
    if (blockStart > m_Used || m_Used - blockStart < layout.size)
        return kDamaged;
    size_t size = layout.size;
    if (layout.elementSize != 0)
    {
        uint32_t count;
        std::memcpy(&count, m_Data + blockStart + layout.countOffset, 4);
        // 64-bit arithmetic: count * 64 cannot overflow it.
        const uint64_t extra = uint64_t(count) * uint64_t(layout.elementSize);
        // Compares with the bytes left instead of adding to an offset; the check above ensures the
        // subtraction cannot wrap. Three vectors with the id at 0 need 4 + 8 + 48 = 60 bytes; with
        // 56 used, only 44 remain for the 48.
        if (extra > uint64_t(m_Used - blockStart - size))
            return kDamaged;
        size += size_t(extra);
    }
    // Points into the stream itself, so the view is valid only while those bytes stay in place.
    out.block = m_Data + blockStart;
    out.size = uint32_t(size);
    // Left unrounded; the next call aligns it to 4.
    m_Offset = blockStart + size;
    return kCommand;
}

// Works on its own reader, so no other reader's position changes. Null data counts as an empty
// stream and gives kEnd.
RenderCommandStreamReader::Result RenderCommandStreamReader::Validate(const uint8_t* data, size_t used, uint32_t& failingId, size_t& failingOffset)
{
    RenderCommandStreamReader reader(data, used);
    RenderCommandView view;
    // Each kCommand moves the offset on by at least the four bytes of the id, so the loop ends.
    for (;;)
    {
        const Result result = reader.Next(view);
        if (result == kCommand)
            continue;
        // Both outputs are set on every result. After a normal end they describe the last command
        // read, or are 0 for an empty stream, because Next does not touch the view at the end.
        failingId = view.id;
        failingOffset = view.offset;
        // An unknown id is folded into kEnd; a caller can still recognise it by a failingId of
        // kRenderCommandCount or more.
        return result == kDamaged ? kDamaged : kEnd;
    }
}
