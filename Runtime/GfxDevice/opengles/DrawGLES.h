#pragma once
// Pure arithmetic of the OpenGL ES draw path, apart from the device so it
// can be checked on its own: the primitives a draw range makes and how a
// batch splits per-item instancing data into chunks that each fit one
// constant-buffer binding.
#include "Runtime/GfxDevice/GfxDeviceTypes.h"

#include <cstdint>

namespace gles
{
    // Primitives of n elements (indices of an indexed draw, else vertices)
    // in topology: triangles n/3, strip n-2, quads 2*(n/4), lines n/2, line
    // strip n-1, points n; 0 for anything else or too few elements. In
    // line: every draw counts its primitives.
    inline uint64_t PrimitiveCount(GfxPrimitiveType topology, uint32_t n)
    {
        switch (topology)
        {
            case kPrimitiveTriangles: return n / 3;
            case kPrimitiveTriangleStrip: return n < 2 ? 0 : n - 2;
            case kPrimitiveQuads: return 2ull * (n / 4);
            case kPrimitiveLines: return n / 2;
            case kPrimitiveLineStrip: return n == 0 ? 0 : n - 1;
            case kPrimitivePoints: return n;
            default: return 0;
        }
    }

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
