#pragma once
// The arithmetic of the Metal device's batch draws (DrawBuffersBatchMode in
// DrawMetal.cpp), apart from the device so its limits can be checked with
// sizes no test could allocate. A batch places every item's per-draw block
// in one scratch reservation and every item's instancing data in another;
// both reservations have 32-bit lengths, so the sums are made in 64 bits
// and what does not fit is refused, never wrapped.
#include "Runtime/GfxDevice/GfxInstancingChunks.h"

#include <cstdint>
#include <vector>

namespace metal
{
struct BatchBlockPlan
{
    uint64_t stride = 0;     // per item: the larger of the block and the declared buffer, 64-byte aligned
    uint64_t totalBytes = 0; // stride x items
};
// False (no blocks bound) without blocks, or when the reservation would
// pass 32 bits.
bool PlanBatchBlocks(uint32_t blockSize, uint32_t declaredSize, uint32_t itemCount, BatchBlockPlan& plan);

struct BatchInstancingItem
{
    bool planned = false;
    uint64_t offset = 0; // in the batch's reservation, 64-byte aligned
    GfxInstancingChunks chunks;
};
struct BatchInstancingPlan
{
    std::vector<BatchInstancingItem> items;
    uint64_t totalBytes = 0; // never above 32 bits
};
// Chunks (each within maxConstantBufferSize) and offsets of every item; an
// item with no instances, a stride of 0 or above a constant buffer, or whose
// data would carry the total past 32 bits is not planned (not drawn). False
// when any item was left out.
bool PlanBatchInstancing(const uint32_t* instanceCounts, const uint32_t* strides, uint32_t itemCount, uint32_t maxConstantBufferSize,
                         BatchInstancingPlan& plan);
} // namespace metal
