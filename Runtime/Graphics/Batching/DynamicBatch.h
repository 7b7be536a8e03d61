#pragma once
// The CPU side of dynamic batching: which small sub-meshes may be batched,
// and the index copy that rebases a sub-mesh's 16-bit indices into a shared
// chunk (vertex copying is the mesh kernels' TransformVertices).
//
// Threads: pure functions; the index copy runs on job worker threads, each
// call writing only its own destination. Nothing throws.
#include <cstddef>
#include <cstdint>

struct SharedMeshData;

namespace DynamicBatching
{
    enum : uint32_t
    {
        kMaxVerticesPerSubMesh = 300,
        kMaxAttributesPerSubMesh = 900,
        kMaxIndicesPerBatch = 32000,
        kMaxVerticesPerBatch = 65535,
    };
}

// Whether one sub-mesh of `mesh` may join a dynamic batch drawn with the
// channels of `channels`: CPU vertex and 16-bit index data, at most 300
// vertices and 900 attributes, a compatible layout and no base vertex.
bool CanUseDynamicBatching(const SharedMeshData& mesh, uint32_t channels, int vertexCount, int baseVertex);

// Copies `count` 16-bit indices from `source + byteOffset` to `destination`,
// each shifted by vertexOffset - firstVertex. A strip with a non-zero vertex
// offset is first joined to the indices before `destination` by two
// degenerate indices, and a strip of odd length repeats its last index.
// Returns the number written; 0 (nothing written) for a null source.
size_t TransformIndices(uint16_t* destination, const void* source, size_t byteOffset, size_t count, uint32_t firstVertex, uint32_t vertexOffset,
                        bool strip);

// Indices a sub-mesh takes in a batch: strips rounded up to even plus the
// two joining indices when the batch already holds vertices; quads as
// triangles (count / 4 x 6); others as they are.
size_t DynamicBatchIndicesOut(uint32_t topology, size_t indexCount, bool batchHasVertices);
