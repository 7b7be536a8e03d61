#pragma once
// How a batch item's per-instance data is cut into chunks that each fit one
// constant-buffer binding, shared by the devices that draw batches: pure
// arithmetic, in 64 bits, so sizes near the 32-bit limits never wrap.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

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

// Copies instanceCount instances of stride bytes from `instances` into `to`
// at the plan's chunk offsets (the plan made for that count and stride).
inline void GfxCopyInstancingChunks(const GfxInstancingChunks& plan, const uint8_t* instances, uint32_t instanceCount, uint32_t stride,
                                    uint8_t* to)
{
    for (uint32_t c = 0; c < plan.chunkCount; ++c)
    {
        const uint32_t first = c * plan.chunkInstances;
        const uint32_t count = std::min(plan.chunkInstances, instanceCount - first);
        std::memcpy(to + c * plan.chunkBytes, instances + static_cast<size_t>(first) * stride, static_cast<size_t>(count) * stride);
    }
}
