#pragma once
// How a batch item's per-instance data is cut into chunks that each fit one
// constant-buffer binding, shared by the devices that draw batches: pure
// arithmetic, in 64 bits, so sizes near the 32-bit limits never wrap.
#include <algorithm>
#include <cstdint>

// instanceCount instances of stride bytes are drawn as chunks of at most
// chunkInstances instances, each taking chunkBytes (its byte size rounded up
// to the alignment) of the shared buffer.
struct GfxInstancingChunks
{
    uint32_t chunkInstances = 0;
    uint32_t chunkCount = 0;
    uint64_t chunkBytes = 0; // of a full chunk, aligned
    uint64_t totalBytes = 0; // all chunks, each aligned
};

// False (nothing planned) when one instance does not fit a constant buffer
// (stride > maxConstantBufferSize), the stride is 0 or the per-draw limit is
// 0: no chunk could make progress.
inline bool GfxPlanInstancingChunks(uint32_t instanceCount, uint32_t stride, uint32_t maxConstantBufferSize, uint32_t maxInstancesPerDraw,
                                    uint32_t alignment, GfxInstancingChunks& out)
{
    out = GfxInstancingChunks();
    if (stride == 0 || stride > maxConstantBufferSize || maxInstancesPerDraw == 0)
        return false;
    const uint32_t perChunk = std::min(maxConstantBufferSize / stride, maxInstancesPerDraw);
    auto aligned = [alignment](uint64_t bytes) { return alignment > 1 ? (bytes + alignment - 1) / alignment * alignment : bytes; };
    out.chunkInstances = perChunk;
    out.chunkBytes = aligned(static_cast<uint64_t>(perChunk) * stride);
    out.chunkCount = static_cast<uint32_t>((static_cast<uint64_t>(instanceCount) + perChunk - 1) / perChunk);
    if (instanceCount > 0)
    {
        const uint32_t last = instanceCount - (out.chunkCount - 1) * perChunk;
        out.totalBytes = static_cast<uint64_t>(out.chunkCount - 1) * out.chunkBytes + aligned(static_cast<uint64_t>(last) * stride);
    }
    return true;
}
