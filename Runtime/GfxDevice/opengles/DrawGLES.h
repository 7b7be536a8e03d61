#pragma once
// Pure arithmetic of the OpenGL ES draw path, apart from the device so it
// can be checked on its own: the primitives a draw range makes and how a
// batch splits per-item instancing data into chunks that each fit one
// constant-buffer binding.
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/GfxDevice/GfxPrimitiveCount.h"

#include <cstdint>

namespace gles
{
    // Primitives of n elements in topology (GfxPrimitiveCount.h). In
    // line: every draw counts its primitives.
    inline uint64_t PrimitiveCount(GfxPrimitiveType topology, uint32_t n) { return GfxPrimitiveCount(topology, n); }

    // How instanceCount instances of stride bytes are drawn: chunks of at
    // most chunkInstances instances, each taking chunkBytes (its byte size
    // rounded up to alignment) of the shared buffer.
    struct InstancingChunks
    {
        uint32_t chunkInstances = 0;
        uint32_t chunkCount = 0;
        uint64_t chunkBytes = 0; // of a full chunk, aligned
        uint64_t totalBytes = 0; // all chunks, each aligned
    };
    // False (nothing planned) when one instance does not fit a constant
    // buffer (stride > maxConstantBufferSize), the stride is 0 or the
    // per-draw limit is 0: no chunk could make progress.
    bool PlanInstancingChunks(uint32_t instanceCount, uint32_t stride, uint32_t maxConstantBufferSize, uint32_t maxInstancesPerDraw,
                              uint32_t alignment, InstancingChunks& out);
}
