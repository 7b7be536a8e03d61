/*
 * Decides by vertex, attribute and layout limits which sub-meshes are cheap enough to batch, and
 * rebases their indices for a shared chunk. The output count is predicted separately from the
 * copy, so a change to strip joining or padding has to be made in both.
 */
#include "Runtime/Graphics/Batching/DynamicBatch.h"

#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Graphics/Mesh/SharedMeshData.h"

#include <cstring>

using namespace DynamicBatching;

bool CanUseDynamicBatching(const SharedMeshData& mesh, uint32_t channels, int vertexCount, int baseVertex)
{
    const VertexData& vd = mesh.GetVertexData();
    if (mesh.m_IndexBuffer.size() == 0 || vertexCount > static_cast<int>(kMaxVerticesPerSubMesh) || vd.GetDataPtr() == nullptr)
        return false;
    // Attributes are channels times vertices: three channels allow the full 300 vertices, while
    // four allow only 225.
    const int attributes = __builtin_popcount(channels) * vertexCount;
    return attributes <= static_cast<int>(kMaxAttributesPerSubMesh) && vd.IsCompatibleWithDynamicBatching() && mesh.m_IndexFormat == 0 && baseVertex == 0;
}

size_t TransformIndices(uint16_t* destination, const void* source, size_t byteOffset, size_t count, uint32_t firstVertex, uint32_t vertexOffset, bool strip)
{
    if (count == 0 || !source || !destination)
        return 0;
    // The shift may wrap, and 16-bit addition undoes it: firstVertex 10 and vertexOffset 4 give
    // 65530, and index 12 becomes 6.
    const uint16_t shift = static_cast<uint16_t>(vertexOffset - firstVertex);
    const uint8_t* bytes = static_cast<const uint8_t*>(source) + byteOffset;
    uint16_t* out = destination;
    auto read = [bytes](size_t i) {
        uint16_t v;
        std::memcpy(&v, bytes + i * 2, 2);
        return v;
    };
    // Reads the index just before the destination, so one must exist there. Strip 0 1 2 at offset
    // 5 after an index 4 is written as 4 5 5 6 7 7.
    if (strip && vertexOffset != 0)
    {
        out[0] = destination[-1];
        out[1] = static_cast<uint16_t>(read(0) + shift);
        out += 2;
    }
    for (size_t i = 0; i < count; ++i)
        *out++ = static_cast<uint16_t>(read(i) + shift);
    if (strip && (count & 1))
    {
        *out = out[-1];
        ++out;
    }
    return static_cast<size_t>(out - destination);
}

size_t DynamicBatchIndicesOut(uint32_t topology, size_t indexCount, bool batchHasVertices)
{
    if (topology == kPrimitiveTriangleStrip)
        return ((indexCount + 1) & ~size_t(1)) + (batchHasVertices ? 2 : 0);
    if (topology == kPrimitiveQuads)
        return indexCount / 4 * 6;
    return indexCount;
}
