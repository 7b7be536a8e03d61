// The device side of dynamic batching: many small meshes transformed on the
// CPU into one chunk of the dynamic vertex memory and drawn once.
#include "Runtime/GfxDevice/GfxDevice.h"

#include "Runtime/GfxDevice/DynamicBatchingState.h"
#include "Runtime/GfxDevice/VertexDeclaration.h"
#include "Runtime/Graphics/Mesh/DynamicVBO.h"
#include "Runtime/Graphics/Mesh/TransformVertices.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Platform/Dodozar.h"

namespace
{
    // 16-bit indices address at most this many vertices of one batch.
    constexpr uint32_t kMaxBatchVertices = 0x10000;

    // Turns a batch's index count into the primitive count EndDynamicBatching reports in the
    // stats. The guards keep the unsigned subtractions from wrapping: a strip of 1 index gives 0
    // triangles instead of a huge number, and 5 indices give 3.
    uint64_t BatchedPrimitives(GfxPrimitiveType primitive, uint64_t indices)
    {
        switch (primitive)
        {
            case kPrimitiveTriangles:
            case kPrimitiveQuads: return indices / 3; // quads were written as six indices each
            // The degenerate triangles that join strips are counted as well: two strips of 4
            // indices become 4 + 2 + 4 = 10 indices and count as 8 triangles, 4 of them
            // degenerate.
            case kPrimitiveTriangleStrip: return indices < 2 ? 0 : indices - 2;
            case kPrimitiveLines: return indices / 2;
            case kPrimitiveLineStrip: return indices == 0 ? 0 : indices - 1;
            case kPrimitivePoints: return indices;
            default: return 0;
        }
    }
}

// Opens a batch by resetting the state and taking one chunk large enough for maxVertices and the
// converted index count. On a refused size or chunk it returns without a result, and
// DynamicBatchMesh and EndDynamicBatching then do nothing because active stays false.
void GfxDevice::BeginDynamicBatching(ShaderChannelMask shaderChannels, ShaderChannelMask availableChannels, unsigned int maxVertices, VertexDeclaration* vertexDecl,
                                     size_t vertexStride, size_t indexCount, GfxPrimitiveType topology)
{
    // The state object is created on the first batch and reused afterwards; the assignment below
    // clears what the previous batch left in it, including active and the written counts.
    if (m_DynamicBatching == nullptr)
        m_DynamicBatching = ZELTO_NEW(DynamicBatchingState, m_MemoryLabel)();
    DynamicBatchingState& batch = *m_DynamicBatching;
    batch = DynamicBatchingState();
    batch.startTicks = Dodozar_Timer_GetHighPrecisionTimerTicks();
    batch.shaderChannels = shaderChannels;
    batch.availableChannels = availableChannels;
    batch.maxVertices = maxVertices;
    batch.primitive = topology;
    batch.declaration = vertexDecl;
    const bool quads = topology == kPrimitiveQuads;
    // Each quad's 4 indices become two triangles of 3, so 8 quad indices need room for 12. The sum
    // is done in 64 bits so that growth by half cannot wrap before the range check below.
    const uint64_t capacity = quads ? static_cast<uint64_t>(indexCount) / 4 * 6 : indexCount;
    // A batch its 16-bit indices cannot address, or whose sizes no chunk
    // holds, stays inactive: its meshes are ignored.
    if (maxVertices > kMaxBatchVertices || vertexStride == 0 || vertexStride > 0xFFFFu || capacity > 0xFFFFFFFFu)
    {
        ErrorStringMsg("BeginDynamicBatching: a batch of %u vertices of %zu bytes and %zu indices cannot be drawn", maxVertices, vertexStride, indexCount);
        return;
    }
    batch.indexCapacity = static_cast<uint32_t>(capacity);
    batch.vertexStride = static_cast<uint32_t>(vertexStride);
    DynamicVBO* vbo = GetDynamicVBO();
    DynamicVBOMemory memory;
    // The chunk is requested as triangles for quads because DynamicBatchMesh writes them already
    // split. The write pointers and active are set only once the chunk is granted.
    if (vbo == nullptr ||
        !vbo->GetChunk(batch.vertexStride, maxVertices, batch.indexCapacity, quads ? kPrimitiveTriangles : topology, memory))
        return;
    batch.vertexWrite = static_cast<uint8_t*>(memory.vertices);
    batch.indexWrite = memory.indices;
    batch.active = true;
}

// Appends one mesh to the open batch: every check comes first, then indices and vertices are
// written and the counts move on. A rejected mesh leaves the chunk, the write pointers and the
// counts untouched, so meshes added before and after it still draw.
void GfxDevice::DynamicBatchMesh(const Matrix4x4f& matrix, const uint8_t* vertices, unsigned int firstVertex, unsigned int vertexCount, const uint16_t* indices,
                                 unsigned int indexCount, GfxTransformVerticesParams params, GfxTransformVerticesFlags flags, unsigned int extra)
{
    if (m_DynamicBatching == nullptr || !m_DynamicBatching->active)
        return;
    DynamicBatchingState& batch = *m_DynamicBatching;
    if (vertexCount == 0)
        return;
    if (vertices == nullptr || (indices == nullptr && indexCount != 0))
    {
        ErrorString("DynamicBatchMesh: no vertex or index data");
        return;
    }

    // The transform must write exactly one batch vertex per source vertex.
    const TransformVerticesSource source = TransformVerticesSource::Unpack(params);
    const TransformVerticesPath path = ChooseTransformVerticesPath(source.extraBytes != 0 ? vertices : nullptr, source.positionStride, source.extraStride,
                                                                   source.extraBytes, flags);
    // The write pointer later advances by batch.vertexStride per vertex, so a transform producing
    // another size would shift every following vertex or run past the chunk.
    if (GetTransformedVertexSize(path, source.extraBytes, flags) != batch.vertexStride)
    {
        ErrorString("DynamicBatchMesh: the mesh's transformed vertices do not match the batch's vertex size");
        return;
    }

    const bool quads = batch.primitive == kPrimitiveQuads;
    const bool strip = batch.primitive == kPrimitiveTriangleStrip;
    // Indices left over after the last whole quad are dropped: 10 indices are treated as 8, which
    // become 12 in the chunk.
    const uint32_t sourceIndices = quads ? indexCount / 4 * 4 : indexCount;
    const uint64_t bodyIndices = quads ? static_cast<uint64_t>(sourceIndices) / 4 * 6 : sourceIndices;
    // A strip after an earlier strip joins it through degenerate triangles:
    // the last index, the first new one, and one more when the parity of
    // the join would flip the new strip's winding.
    uint64_t stitchIndices = 0;
    // An odd count needs the third index so that the new strip starts at an even position and
    // keeps its winding: after 5 indices it starts at 5 + 3 = 8, after 4 at 4 + 2 = 6.
    if (strip && batch.indicesWritten != 0 && sourceIndices != 0)
        stitchIndices = (batch.indicesWritten & 1u) != 0 ? 3 : 2;

    // Bounds: the mesh must fit the chunk, and every index must name one of
    // the mesh's own vertices; otherwise the mesh is left out whole.
    if (static_cast<uint64_t>(batch.verticesWritten) + vertexCount > batch.maxVertices ||
        static_cast<uint64_t>(batch.indicesWritten) + stitchIndices + bodyIndices > batch.indexCapacity)
    {
        ErrorString("DynamicBatchMesh: the mesh does not fit the batch");
        return;
    }
    for (uint32_t i = 0; i < sourceIndices; ++i)
    {
        // The first test has to precede the subtraction, which would otherwise wrap for an index
        // below firstVertex. With firstVertex 100 and vertexCount 4, indices 100 to 103 pass.
        if (indices[i] < firstVertex || indices[i] - firstVertex >= vertexCount)
        {
            ErrorString("DynamicBatchMesh: an index names a vertex outside the mesh's range");
            return;
        }
    }

    // The cast loses nothing: vertexCount is at least 1 here and the total is at most 65536, so
    // verticesWritten is at most 65535. With firstVertex 100 and 40 vertices already written,
    // index 103 becomes 43.
    const uint16_t rebase = static_cast<uint16_t>(batch.verticesWritten);
    auto Rebased = [&](uint16_t index) { return static_cast<uint16_t>(index - firstVertex + rebase); };
    uint16_t* out = batch.indexWrite;
    if (stitchIndices != 0)
    {
        // Reading one place back is valid because stitchIndices is nonzero only when the batch
        // already holds indices.
        const uint16_t last = out[-1];
        const uint16_t first = Rebased(indices[0]);
        *out++ = last;
        *out++ = first;
        if (stitchIndices == 3)
            *out++ = first;
    }
    if (quads)
    {
        for (uint32_t q = 0; q < sourceIndices; q += 4)
        {
            // Quad a, b, c, d is split along its a-c diagonal into a, b, c and a, c, d, so both
            // triangles keep the quad's winding.
            const uint16_t a = Rebased(indices[q]), b = Rebased(indices[q + 1]), c = Rebased(indices[q + 2]), d = Rebased(indices[q + 3]);
            out[0] = a;
            out[1] = b;
            out[2] = c;
            out[3] = a;
            out[4] = c;
            out[5] = d;
            out += 6;
        }
    }
    else
    {
        for (uint32_t i = 0; i < sourceIndices; ++i)
            *out++ = Rebased(indices[i]);
    }

    TransformVertices(batch.vertexWrite, matrix, vertices, firstVertex, vertexCount, params, flags, extra);
    batch.vertexWrite += static_cast<size_t>(vertexCount) * batch.vertexStride;
    // Measured from the write pointer, so it includes the join and the extra quad indices and
    // matches what the capacity check reserved.
    const uint32_t written = static_cast<uint32_t>(out - batch.indexWrite);
    batch.indexWrite = out;
    batch.verticesWritten += vertexCount;
    batch.indicesWritten += written;
    ++batch.meshes;
}

// Closes the batch: hands back the chunk with the counts really used, draws it, records the stats
// and marks the batch inactive. The release has to come before the draw, since it tells the vertex
// memory how much of the requested maximum was filled.
void GfxDevice::EndDynamicBatching(int transformType)
{
    if (m_DynamicBatching == nullptr || !m_DynamicBatching->active)
        return;
    DynamicBatchingState& batch = *m_DynamicBatching;
    DynamicVBO* vbo = GetDynamicVBO();
    vbo->ReleaseChunk(batch.verticesWritten, batch.indicesWritten);
    // The matrices were already applied to the vertices on the CPU, so the draw uses an identity
    // world matrix; any other would transform them a second time.
    Matrix4x4f identity;
    identity.SetIdentity();
    SetWorldMatrixAndType(identity, transformType);
    vbo->DrawChunk(batch.declaration, batch.declaration != nullptr && batch.declaration->ReadsDefaultStream());
    // The ticks run from BeginDynamicBatching to after the draw call, so they cover the caller's
    // work between the meshes too.
    const uint64_t ticks = Dodozar_Timer_GetHighPrecisionTimerTicks() - batch.startTicks;
    m_Stats.AddDynamicBatch(batch.meshes, BatchedPrimitives(batch.primitive, batch.indicesWritten), batch.verticesWritten, ticks);
    batch.active = false;
    // The pointers lead into a chunk that has been released, so they are dropped with the active
    // flag.
    batch.vertexWrite = nullptr;
    batch.indexWrite = nullptr;
}

// False before the first batch, after a BeginDynamicBatching that was refused, and after
// EndDynamicBatching.
bool GfxDevice::IsDynamicBatchingActive() const
{
    return m_DynamicBatching != nullptr && m_DynamicBatching->active;
}
