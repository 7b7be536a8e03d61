/*
 * Draws sprites by transforming their vertices on the CPU into a chunk of the device's dynamic
 * vertex buffer. BuildSpriteVertexSetup works out the single-stream layout for a mesh and a shader
 * and refuses meshes the transform could not write that way; each dynamic draw goes through it
 * before asking for a chunk, then fills, releases and draws that chunk. PrepareSpriteBatched cuts
 * a list of instances into runs of equal layout and limited size, which DrawSpriteBatched writes
 * into one chunk each. PrepareSpriteMeshBuffersAndDrawRange takes the other route and describes a
 * draw from buffers already on the device.
 */
#include "Runtime/2D/Renderer/SpriteDrawing.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/Batching/DynamicBatch.h"
#include "Runtime/Graphics/Mesh/DynamicVBO.h"
#include "Runtime/Graphics/Mesh/MeshVertexFormat.h"
#include "Runtime/Graphics/Mesh/TransformVertices.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"

namespace
{
    // Channels that do not depend on the matrix and are copied as one block per vertex. Positions,
    // normals and tangents are transformed instead.
    const ShaderChannelMask kCopiedChannels = (1u << kShaderChannelColor) | kShaderChannelsTexCoords;

    struct SpriteProperties
    {
        ZezadoDad::FastPropertyName color;
        ZezadoDad::FastPropertyName flip;
    };

    // Interned on first use (the names are fixed).
    const SpriteProperties& GroupProperties()
    {
        static const SpriteProperties s_Names{ZezadoDad::FastPropertyName("_RendererColor_SG"), ZezadoDad::FastPropertyName("_Flip_SG")};
        return s_Names;
    }
    // The raw draw uses these names; the single and batched draws use the _SG pair above.
    const SpriteProperties& RendererProperties()
    {
        static const SpriteProperties s_Names{ZezadoDad::FastPropertyName("_RendererColor"), ZezadoDad::FastPropertyName("_Flip")};
        return s_Names;
    }

    // Colour and flip are already in the vertices: the shader gets neutral values.
    void SetNeutralProperties(GfxDevice& device, const SpriteProperties& names)
    {
        ShaderPropertySheet sheet(kMemTempAlloc);
        sheet.SetVector(names.color, Vector4f(1, 1, 1, 1), 0);
        sheet.SetVector(names.flip, Vector4f(1, 1, 0, 0), 0);
        device.SetShaderPropertiesCopied(sheet);
    }

    // Writes one mesh's indices (rebased by `vertexBase`) and transformed vertices.
    void WriteSprite(const SharedMeshData& mesh, const SpriteVertexSetup& setup, const Matrix4x4f& matrix, uint32_t color, uint16_t* indices,
                     uint8_t* vertices, uint32_t vertexBase, const uint8_t* positions)
    {
        TransformIndices(indices, mesh.m_IndexBuffer.data(), 0, setup.indexCount, 0, vertexBase, false);
        TransformVertices(vertices, matrix, mesh.GetVertexData().GetDataPtr(), 0, setup.vertexCount, setup.params, setup.flags, color, positions);
    }

    // The node data pointer carries no type. Queues passed here must hold SpriteNodeData, not the
    // SpriteRawNodeData that the raw draw reads from the same field.
    const SharedMeshData* NodeMesh(const SpriteRenderNodeQueue& queue, uint32_t nodeIndex)
    {
        const SpriteNodeData* data = static_cast<const SpriteNodeData*>(queue.GetNode(nodeIndex).nodeData);
        return data != nullptr ? data->mesh : nullptr;
    }
}

// On false the setup may be half filled and must not be used. True does not promise anything to
// draw: the batch code tests for zero vertices or indices itself.
bool BuildSpriteVertexSetup(const SharedMeshData& mesh, ShaderChannelMask shaderChannels, uint32_t extraFlags, SpriteVertexSetup& setup)
{
    setup = SpriteVertexSetup();
    const VertexData& vd = mesh.GetVertexData();
    // Format 0 is the 16-bit one, on which the division by 2 below relies.
    if (mesh.m_IndexFormat != 0 || vd.GetDataPtr() == nullptr || !vd.HasChannel(kShaderChannelVertex))
        return false;
    const VertexChannelInfo& position = vd.GetChannel(kShaderChannelVertex);
    // The transform is told only the stride of the positions, not an offset or a format, so they
    // must be three floats at the very start of stream 0.
    if (position.stream != 0 || position.offset != 0 || position.format != kFormatFloat || position.GetComponentCount() != 3)
        return false;
    // Bone weights and indices are left out of the written vertex.
    setup.meshChannels = vd.GetChannelMask() & ~ShaderChannelMask(kShaderChannelsSkinning);
    setup.addChannels = CalculateDefaultChannelsToAdd(shaderChannels, setup.meshChannels);
    setup.stride = BuildSingleStreamChannelInfoWithDefaults(setup.records.channels, vd.GetAttributeFormats(), setup.meshChannels, setup.addChannels,
                                                            shaderChannels);
    if (setup.stride == 0)
        return false;
    // Counts the whole index buffer; sub-meshes are not consulted for dynamic draws.
    setup.indexCount = uint32_t(mesh.m_IndexBuffer.size() / 2);
    setup.vertexCount = vd.GetVertexCount();

    uint32_t flags = kSpriteSource | extraFlags;
    if (setup.meshChannels & (1u << kShaderChannelNormal))
        flags |= kTransformNormals;
    if (setup.meshChannels & (1u << kShaderChannelTangent))
        flags |= kTransformTangents;
    // Channels in addChannels have no data in the mesh. From here on, each gets a flag that makes
    // the transform fill it in, while the two flags above concern data the mesh does have.
    if (setup.addChannels & (1u << kShaderChannelNormal))
        flags |= kGenerateNormal;
    if (setup.addChannels & (1u << kShaderChannelColor))
        flags |= kWriteColor;
    if (setup.addChannels & (1u << kShaderChannelTexCoord0))
        flags |= kWriteZeroUV;
    if (setup.addChannels & (1u << kShaderChannelTangent))
        flags |= kGenerateTangent;
    setup.flags = flags;

    TransformVerticesSource source;
    source.positionStride = vd.GetStream(0).stride;
    const ShaderChannelMask copied = setup.meshChannels & kCopiedChannels;
    if (copied != 0)
    {
        // The lowest copied channel marks where the block starts. The search ends because at least
        // one bit at or above the colour channel is set.
        int lowest = kShaderChannelColor;
        while ((copied & (1u << lowest)) == 0)
            ++lowest;
        uint32_t bytes = 0;
        int stream = vd.GetChannel(lowest).stream;
        for (int c = kShaderChannelColor; c <= kShaderChannelTexCoord7; ++c)
        {
            if ((copied & (1u << c)) == 0)
                continue;
            // The block is copied as one run: every copied channel must sit in
            // the same stream.
            if (vd.GetChannel(c).stream != stream)
                return false;
            // A 4-byte colour and a two-float TexCoord0 add up to a block of 12 bytes per vertex.
            bytes += vd.GetChannel(c).CalcSize();
        }
        source.extraBytes = bytes;
        // Counted from the start of the vertex data, not of the stream: if stream 1 begins at byte
        // 48 and its lowest copied channel has offset 0, this is 48.
        source.extraOffset = vd.GetStream(stream).offset + vd.GetChannel(lowest).offset;
        source.extraStride = vd.GetStream(stream).stride;
        // The block must end within one vertex of its stream; otherwise the copy would run into
        // the next vertex and, for the last one, past the stream. With a stride of 12, a 12-byte
        // block at offset 4 ends at 16 and is refused. The sum is taken in 64 bits so that it
        // cannot wrap.
        if (bytes > 0xFF || uint64_t(source.extraOffset) + bytes > vd.GetStream(stream).offset + uint64_t(vd.GetStream(stream).stride))
            return false;
    }
    setup.params = source.Pack();
    // The transform writes its own packed layout: it must be the declared one.
    const TransformVerticesPath path = ChooseTransformVerticesPath(source.extraBytes != 0 ? vd.GetDataPtr() : nullptr, source.positionStride,
                                                                   source.extraStride, source.extraBytes, flags);
    return GetTransformedVertexSize(path, source.extraBytes, flags) == setup.stride;
}

// Writes the vertices with an identity matrix and sets no world matrix, so the sprite's placement
// rests on the matrix the device already has.
void DrawSprite(GfxDevice& device, const SpriteRenderNodeQueue& queue, uint32_t nodeIndex, ShaderChannelMask shaderChannels, int subsetIndex,
                SpriteDrawHooks* hooks)
{
    const SpriteNodeData* data = static_cast<const SpriteNodeData*>(queue.GetNode(nodeIndex).nodeData);
    if (data == nullptr || data->mesh == nullptr)
        return;
    const SharedMeshData& mesh = *data->mesh;
    SpriteVertexSetup setup;
    if (!BuildSpriteVertexSetup(mesh, shaderChannels, 0, setup))
        return;
    VertexDeclaration* declaration = device.GetVertexDeclaration(setup.records, GfxDevice::kVertexDeclarationCacheSprite);
    DynamicVBO* vbo = device.GetDynamicVBO();
    DynamicVBOMemory memory;
    // Every early return comes before a chunk is held, so a chunk once obtained is always released
    // and drawn.
    if (vbo == nullptr || !vbo->GetChunk(setup.stride, setup.vertexCount, setup.indexCount, kPrimitiveTriangles, memory))
        return;
    const uint32_t color = GetSpriteDeviceColor(data->color).GetUInt32();
    WriteSprite(mesh, setup, Matrix4x4f::identity, color, memory.indices, static_cast<uint8_t*>(memory.vertices), 0, nullptr);
    vbo->ReleaseChunk(setup.vertexCount, setup.indexCount);
    if (hooks != nullptr)
        hooks->ApplySharedNodeCustomProps(device, queue, nodeIndex, subsetIndex);
    if (data->maskInteraction != 0 && hooks != nullptr)
    {
        // Without a state from the hook, the device keeps the stencil state it has.
        if (const DeviceStencilState* stencil = hooks->GetMaskInteractionStencilState(device, data->maskInteraction))
            device.SetStencilState(stencil, 1);
    }
    SetNeutralProperties(device, GroupProperties());
    vbo->DrawChunk(declaration);
}

// Walks the instances once, growing a run from batchStart to i and drawing it when the next
// instance does not fit. Order is kept, so equal layouts separated by a different one end up in
// separate draws.
void PrepareSpriteBatched(GfxDevice& device, const SpriteRenderNodeQueue& queue, const BatchInstanceData* instances, size_t instanceCount,
                          ShaderChannelMask shaderChannels, SpriteDrawHooks* hooks)
{
    if (instanceCount == 0)
        return;
    // Applied once, from the first instance, for all the batches drawn below. The instances passed
    // in must therefore agree on these properties.
    if (hooks != nullptr)
        hooks->ApplySharedNodeCustomProps(device, queue, instances[0].nodeIndex, instances[0].subMeshIndex);
    SetNeutralProperties(device, GroupProperties());

    uint32_t vertexTotal = 0, indexTotal = 0;
    size_t batchStart = 0;
    // The layout the batch is written in: every instance of a batch has the
    // same records and stride, so the batch draw writes every one of them.
    SpriteVertexSetup batchSetup;
    // Draws the run from batchStart up to but not including end. It leaves batchStart alone: zero
    // totals mark the batch as empty, and the next accepted instance sets the new start.
    const auto flush = [&](size_t end) {
        if (end > batchStart)
            DrawSpriteBatched(device, queue, instances + batchStart, end - batchStart, indexTotal, vertexTotal, shaderChannels);
        vertexTotal = indexTotal = 0;
    };
    for (size_t i = 0; i < instanceCount;)
    {
        const SharedMeshData* mesh = NodeMesh(queue, instances[i].nodeIndex);
        SpriteVertexSetup setup;
        if (mesh == nullptr || !BuildSpriteVertexSetup(*mesh, shaderChannels, 0, setup) || setup.vertexCount == 0 || setup.indexCount == 0)
        {
            // Nothing to draw: passed over without ending the batch (the
            // batch draw skips it too).
            ++i;
            continue;
        }
        const uint32_t vertices = setup.vertexCount;
        const uint32_t indices = setup.indexCount;
        // Reliable as a test because instances with no vertices or no indices were passed over
        // above, so an accepted one makes both totals nonzero.
        const bool batchEmpty = vertexTotal == 0 && indexTotal == 0;
        // Added in 64 bits, so a huge mesh cannot wrap the sum and slip under the limit.
        const bool tooBig = uint64_t(vertexTotal) + vertices > SpriteBatching::kMaxVertices || uint64_t(indexTotal) + indices > SpriteBatching::kMaxIndices;
        // One declaration per draw: a mesh with other channels, or the same
        // channels in other formats or another stride, starts a new batch.
        const bool otherLayout = !batchEmpty && (setup.meshChannels != batchSetup.meshChannels || setup.stride != batchSetup.stride ||
                                                 setup.records != batchSetup.records);
        if (tooBig || otherLayout)
        {
            if (!batchEmpty)
            {
                // The index is not advanced. For layouts A, A, B the flush at 2 draws instances 0
                // and 1, then instance 2 is looked at again. An empty batch has no layout to
                // differ from, so the second look either accepts the instance or draws it alone,
                // and the loop cannot stall.
                flush(i);
                continue; // considered again in an empty batch
            }
            // Too big for any batch: drawn alone.
            DrawSpriteBatched(device, queue, instances + i, 1, indices, vertices, shaderChannels);
            // Moves the start past the instance just drawn, so that no later flush draws it again.
            batchStart = ++i;
            continue;
        }
        if (batchEmpty)
        {
            // Skipped instances ahead of the first drawable one fall outside the batch. Those in
            // the middle stay in its range.
            batchStart = i;
            batchSetup = setup;
        }
        vertexTotal += vertices;
        indexTotal += indices;
        ++i;
    }
    // Zero here means that nothing is pending: the rest was skipped or already drawn.
    if (vertexTotal != 0)
        flush(instanceCount);
}

// The two totals size the chunk, so they must cover every drawable instance in the range. An
// instance that no longer fits is dropped, not drawn in part.
void DrawSpriteBatched(GfxDevice& device, const SpriteRenderNodeQueue& queue, const BatchInstanceData* instances, size_t instanceCount, uint32_t indexTotal,
                       uint32_t vertexTotal, ShaderChannelMask shaderChannels)
{
    if (instanceCount == 0)
        return;
    // Each instance's world matrix is applied while its vertices are written, so the device must
    // not transform them again.
    device.SetWorldMatrixAndType(Matrix4x4f::identity, 0);
    const SharedMeshData* first = nullptr;
    // The first mesh with any data fixes the layout for the whole chunk. In a run from
    // PrepareSpriteBatched that is the first instance, whose layout the others share.
    for (size_t i = 0; i < instanceCount && first == nullptr; ++i)
    {
        const SharedMeshData* mesh = NodeMesh(queue, instances[i].nodeIndex);
        if (mesh != nullptr && mesh->GetVertexData().GetVertexCount() != 0 && !mesh->m_IndexBuffer.empty())
            first = mesh;
    }
    if (first == nullptr)
        return;
    SpriteVertexSetup batchSetup;
    if (!BuildSpriteVertexSetup(*first, shaderChannels, 0, batchSetup))
        return;
    VertexDeclaration* declaration = device.GetVertexDeclaration(batchSetup.records, GfxDevice::kVertexDeclarationCacheSprite);
    DynamicVBO* vbo = device.GetDynamicVBO();
    DynamicVBOMemory memory;
    if (vbo == nullptr || !vbo->GetChunk(batchSetup.stride, vertexTotal, indexTotal, kPrimitiveTriangles, memory))
        return;
    uint8_t* vertices = static_cast<uint8_t*>(memory.vertices);
    uint16_t* indices = memory.indices;
    uint32_t vertexBase = 0, indexCount = 0;
    for (size_t i = 0; i < instanceCount; ++i)
    {
        const SpriteRenderNode& node = queue.GetNode(instances[i].nodeIndex);
        const SpriteNodeData* data = static_cast<const SpriteNodeData*>(node.nodeData);
        if (data == nullptr || data->mesh == nullptr)
            continue;
        // Each instance is read with its own placement and strides, written
        // in the batch's layout; one whose layout differs, or that would
        // overrun the chunk, is left out rather than written misaligned.
        SpriteVertexSetup setup;
        if (!BuildSpriteVertexSetup(*data->mesh, shaderChannels, 0, setup) || setup.vertexCount == 0 || setup.indexCount == 0)
            continue;
        if (setup.stride != batchSetup.stride || setup.records != batchSetup.records || vertexBase + setup.vertexCount > vertexTotal ||
            indexCount + setup.indexCount > indexTotal)
            continue;
        const uint32_t color = GetSpriteDeviceColor(data->color).GetUInt32();
        // For a second quad vertexBase is 4 and indexCount is 6: with a stride of 24 its vertices
        // start at byte 96, and its indices 0, 1, 2, 0, 2, 3 are written as 4, 5, 6, 4, 6, 7. The
        // byte offset is computed as size_t so that it does not wrap at 32 bits.
        WriteSprite(*data->mesh, setup, node.worldMatrix, color, indices + indexCount, vertices + size_t(vertexBase) * setup.stride, vertexBase, nullptr);
        vertexBase += setup.vertexCount;
        indexCount += setup.indexCount;
    }
    // Hands back the counts really written, which are below the totals when instances were left
    // out.
    vbo->ReleaseChunk(vertexBase, indexCount);
    vbo->DrawChunk(declaration);
}

// Like DrawSprite, but for nodes that bring their own flips, deformed positions and shared
// property sheet.
void DrawSpriteRawFromNodeQueue(GfxDevice& device, const SpriteRenderNodeQueue& queue, uint32_t nodeIndex, ShaderChannelMask shaderChannels,
                                int subsetIndex, SpriteDrawHooks* hooks)
{
    const SpriteRawNodeData* data = static_cast<const SpriteRawNodeData*>(queue.GetNode(nodeIndex).nodeData);
    if (data == nullptr || data->mesh == nullptr)
        return;
    const SharedMeshData& mesh = *data->mesh;
    uint32_t flips = 0;
    if (data->flipX)
        flips |= kFlipX;
    if (data->flipY)
        flips |= kFlipY;
    SpriteVertexSetup setup;
    // The flips go in here, not at the write, because the flags take part in the choice of
    // transform path whose vertex size is checked.
    if (!BuildSpriteVertexSetup(mesh, shaderChannels, flips, setup))
        return;
    VertexDeclaration* declaration = device.GetVertexDeclaration(setup.records, GfxDevice::kVertexDeclarationCacheSprite);
    DynamicVBO* vbo = device.GetDynamicVBO();
    DynamicVBOMemory memory;
    if (vbo == nullptr || !vbo->GetChunk(setup.stride, setup.vertexCount, setup.indexCount, kPrimitiveTriangles, memory))
        return;
    const uint32_t color = GetSpriteDeviceColor(data->color).GetUInt32();
    WriteSprite(mesh, setup, Matrix4x4f::identity, color, memory.indices, static_cast<uint8_t*>(memory.vertices), 0, data->deformedPositions);
    vbo->ReleaseChunk(setup.vertexCount, setup.indexCount);
    // The shared sheet is handed over first, then the node's custom properties, then the neutral
    // values.
    if (data->sharedProperties != nullptr)
        device.SetShaderPropertiesShared(*data->sharedProperties);
    if (hooks != nullptr)
        hooks->ApplySharedNodeCustomProps(device, queue, nodeIndex, subsetIndex);
    if (data->maskInteraction != 0 && hooks != nullptr)
    {
        if (const DeviceStencilState* stencil = hooks->GetMaskInteractionStencilState(device, data->maskInteraction))
            device.SetStencilState(stencil, 1);
    }
    SetNeutralProperties(device, RendererProperties());
    vbo->DrawChunk(declaration);
}

// Transforms nothing on the CPU. Each false return comes before declaration and range are written,
// though buffers may by then have been changed by the added default streams.
bool PrepareSpriteMeshBuffersAndDrawRange(GfxDevice& device, const SharedMeshData& mesh, MeshVertexFormat* format, ShaderChannelMask shaderChannels,
                                          MeshBuffers& buffers, VertexDeclaration*& declaration, DrawBuffersRange& range, bool floatNormals)
{
    const uint32_t vertexCount = mesh.GetVertexData().GetVertexCount();
    if (format == nullptr || vertexCount == 0 || buffers.vertexBufferCount == 0 || buffers.vertexBuffers[0] == nullptr || mesh.m_SubMeshes.empty())
        return false;
    // Taken before the default streams are added, which can change the count in buffers. The
    // declaration is asked for with the mesh's own number of streams.
    const int streamCount = buffers.vertexBufferCount;
    AddDefaultStreamsToMeshBuffersSprite(device, buffers, vertexCount, shaderChannels, format->GetAvailableChannels(), floatNormals);
    if (buffers.vertexBufferCount == 0)
        return false;
    declaration = format->GetVertexDeclarationSprite(device, shaderChannels, streamCount, floatNormals);
    // Only the first sub-mesh is described; others are not drawn through this range.
    const SubMesh& sub = mesh.m_SubMeshes[0];
    range = DrawBuffersRange();
    range.topology = sub.topology == kPrimitiveQuads ? kPrimitiveTriangles : sub.topology;
    range.firstIndexByte = sub.firstByte;
    range.indexCount = sub.indexCount;
    range.baseVertex = sub.baseVertex;
    range.firstVertex = sub.firstVertex;
    range.vertexCount = sub.vertexCount;
    // Quads are drawn as triangles, so the range switches to the sub-mesh's separate triangle
    // indices. One quad has 4 indices in the quad range but needs 6 as two triangles, so start and
    // count must change together.
    if (sub.topology == kPrimitiveQuads)
    {
        range.firstIndexByte = sub.triangleFirstByte;
        range.indexCount = sub.triangleIndexCount;
    }
    return true;
}
