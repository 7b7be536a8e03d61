/*
 * Instances become index ranges, and all ranges go to the device in one draw call.
 * RenderStaticBatch sets the matrix, asks the device whether tessellation is active, has
 * BuildStaticBatchRanges fill a temporary array and then submits it. The ranges keep the order of
 * the instances, and only direct neighbours in that order can merge.
 */
#include "Runtime/Graphics/Batching/StaticBatch.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/Mesh/GeometryBuffers.h"
#include "Runtime/Graphics/Mesh/SubMesh.h"
#include "Runtime/Math/Matrix4x4.h"

#include <algorithm>

namespace
{
    const uint32_t kIndexSize = 2;

    bool InsideIndexBytes(uint32_t firstByte, uint32_t indexCount, uint32_t indexByteCount)
    {
        const uint64_t end = uint64_t(firstByte) + uint64_t(indexCount) * kIndexSize;
        return end <= indexByteCount;
    }
}

void BuildStaticBatchRanges(const SubMesh* subMeshes, size_t subMeshCount, const BatchInstanceData* instances, size_t instanceCount, bool tessellation,
                            uint32_t indexByteCount, dynamic_array<DrawBuffersRange>& ranges)
{
    // Cleared before the argument checks, so null input gives an empty list rather than old
    // ranges.
    ranges.clear();
    if (!subMeshes || subMeshCount == 0 || !instances)
        return;
    const SubMesh* previous = nullptr;
    bool previousMergeable = false; // the last range still holds the previous sub-mesh's own indices
    for (size_t i = 0; i < instanceCount; ++i)
    {
        const int32_t index = instances[i].subMeshIndex;
        const SubMesh& sm = subMeshes[index < 0 ? subMeshCount - 1 : std::min<size_t>(static_cast<size_t>(index), subMeshCount - 1)];
        if (!InsideIndexBytes(sm.firstByte, sm.indexCount, indexByteCount))
        {
            previous = nullptr;
            continue;
        }
        // A sub-mesh extends the last range only if its indices start at the byte where the
        // previous ones ended: 6 indices from byte 0 end at 12, so the next must start at 12. A
        // repeated, non-empty sub-mesh therefore starts a second range. Strips are excluded
        // because joining them takes extra indices.
        const bool merges = previous && previousMergeable && !ranges.empty() && sm.firstByte == previous->firstByte + kIndexSize * previous->indexCount &&
                            (sm.topology == kPrimitiveTriangles || sm.topology == kPrimitiveQuads) && sm.topology == previous->topology;
        if (merges)
        {
            DrawBuffersRange& r = ranges.back();
            r.indexCount += sm.indexCount;
            // The vertex range grows to cover both, gaps included: vertices 0 to 3 joined with 6
            // to 8 become first 0, count 9.
            const uint32_t start = std::min(r.firstVertex, sm.firstVertex);
            const uint32_t end = std::max(r.firstVertex + r.vertexCount, sm.firstVertex + sm.vertexCount);
            r.firstVertex = start;
            r.vertexCount = end - start;
        }
        else
        {
            DrawBuffersRange r;
            r.topology = sm.topology;
            r.firstIndexByte = sm.firstByte;
            r.indexCount = sm.indexCount;
            r.baseVertex = sm.baseVertex;
            r.firstVertex = sm.firstVertex;
            r.vertexCount = sm.vertexCount;
            previousMergeable = true;
            // Quads stay quads only with tessellation, so that is also the only case in which they
            // can merge.
            const bool useTriangleCopy = tessellation ? sm.topology == kPrimitiveTriangleStrip : sm.topology == kPrimitiveQuads;
            if (useTriangleCopy)
            {
                // The copy has its own place in the index buffer, so the earlier check does not
                // cover it.
                if (!InsideIndexBytes(sm.triangleFirstByte, sm.triangleIndexCount, indexByteCount))
                {
                    previous = nullptr;
                    continue;
                }
                r.firstIndexByte = sm.triangleFirstByte;
                r.indexCount = sm.triangleIndexCount;
                r.topology = kPrimitiveTriangles;
                // A range of triangle-list copies is not extended by the next sub-mesh's own indices.
                previousMergeable = false;
            }
            ranges.push_back(r);
        }
        previous = &sm;
    }
}

void RenderStaticBatch(GfxDevice& device, const Matrix4x4f& matrix, const SubMesh* subMeshes, size_t subMeshCount, uint32_t indexByteCount,
                       const MeshBuffers& buffers, const BatchInstanceData* instances, size_t instanceCount, VertexDeclaration* declaration)
{
    device.SetWorldMatrixAndType(matrix, 0);
    const bool tessellation = device.IsShaderActive(static_cast<ShaderType>(4)) || device.IsShaderActive(static_cast<ShaderType>(5));
    dynamic_array<DrawBuffersRange> ranges(kMemTempAlloc);
    BuildStaticBatchRanges(subMeshes, subMeshCount, instances, instanceCount, tessellation, indexByteCount, ranges);
    if (ranges.empty() || !buffers.indexBuffer)
        return;
    device.DrawBuffers(buffers.indexBuffer, 0, buffers.vertexBuffers, nullptr, buffers.vertexBufferCount, ranges.data(), static_cast<int>(ranges.size()),
                       declaration);
}
