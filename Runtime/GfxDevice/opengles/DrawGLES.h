#pragma once
// Pure arithmetic of the OpenGL ES draw path, apart from the device so it
// can be checked on its own: the primitives a draw range makes and how a
// batch splits per-item instancing data into chunks that each fit one
// constant-buffer binding.
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/GfxDevice/GfxInstancingChunks.h"
#include "Runtime/GfxDevice/GfxPrimitiveCount.h"

#include <cstdint>

namespace gles
{
    // Primitives of n elements in topology (GfxPrimitiveCount.h). In
    // line: every draw counts its primitives.
    inline uint64_t PrimitiveCount(GfxPrimitiveType topology, uint32_t n) { return GfxPrimitiveCount(topology, n); }

    // A batch item's instancing chunks (GfxInstancingChunks.h).
    using InstancingChunks = GfxInstancingChunks;
    inline bool PlanInstancingChunks(uint32_t instanceCount, uint32_t stride, uint32_t maxConstantBufferSize, uint32_t maxInstancesPerDraw,
                                     uint32_t alignment, InstancingChunks& out)
    {
        return GfxPlanInstancingChunks(instanceCount, stride, maxConstantBufferSize, maxInstancesPerDraw, alignment, out);
    }
}
