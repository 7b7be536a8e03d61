/*
 * A run of instances is walked with a cursor, and the node at the cursor decides how far the next
 * draw reaches. Static batch nodes go through GatherStatic to RenderStaticBatch, admissible small
 * meshes through GatherDynamic to RenderDynamicBatch, and the rest to DrawAlone. Both gather
 * functions return the end of a half-open range that becomes the next cursor, so the order of
 * instances is kept. With an instancing batcher the walk is skipped, and ExtractNodeMesh is the
 * callback that prepares each mesh.
 */
#include "Runtime/Graphics/Batching/RenderMultipleMeshes.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Graphics/Batching/BatchRenderNodes.h"
#include "Runtime/Graphics/Batching/DynamicBatch.h"
#include "Runtime/Graphics/Batching/DynamicBatchJobs.h"
#include "Runtime/Graphics/Batching/InstancingBatcher.h"
#include "Runtime/Graphics/Mesh/MeshVertexFormat.h"
#include "Runtime/Graphics/Mesh/SharedMeshData.h"
#include "Runtime/Graphics/Mesh/SubMesh.h"

#include <algorithm>

using namespace DynamicBatching;

namespace
{
    const ShaderChannelMask kExtraChannels = 0xFF8u;
    const uint32_t kMaxStaticBatchIndices = 393216;

    // Negative indices and indices past the end both select the last sub-mesh: with three
    // sub-meshes, -1 and 7 both give index 2. The array must not be empty, since n - 1 would wrap
    // around, so callers test for that first.
    const SubMesh& ClampedSubMesh(const SharedMeshData& mesh, int32_t index)
    {
        const size_t n = mesh.m_SubMeshes.size();
        return mesh.m_SubMeshes[index < 0 ? n - 1 : std::min<size_t>(static_cast<size_t>(index), n - 1)];
    }

    // A triangle strip is counted with one spare index for the repeat that pads an odd strip to an
    // even length. A strip of 5 counts as 6, and one of 4 as 5.
    uint32_t IndexEstimate(const SubMesh& sm) { return sm.indexCount + (sm.topology == kPrimitiveTriangleStrip ? 1 : 0); }

    // The node's buffers completed with the default streams the pass needs.
    MeshBuffers CompletedBuffers(GfxDevice& device, const BatchRenderNode& node, VertexInputMasks masks)
    {
        MeshBuffers buffers = node.meshData.buffers;
        const SharedMeshData& mesh = *node.meshData.mesh;
        AddDefaultStreamsToMeshBuffers(device, buffers, mesh.GetVertexData().GetVertexCount(), masks,
                                       mesh.GetVertexData().GetChannelMask() | node.meshData.additionalChannels);
        return buffers;
    }

    bool HasSubMeshes(const BatchRenderNode& node) { return node.meshData.mesh != nullptr && !node.meshData.mesh->m_SubMeshes.empty(); }

    void DrawAlone(GfxDevice& device, const BatchRenderNodeQueue& queue, const BatchInstanceData& instance, VertexInputMasks masks)
    {
        const BatchRenderNode& node = queue.GetNode(instance.nodeIndex);
        device.SetWorldMatrixAndType(node.worldMatrix, node.transformType);
        if (node.drawSingle)
            node.drawSingle(queue, instance.nodeIndex, masks, instance.subMeshIndex);
    }

    // Instances [first, result) that join a static batch with `first`.
    uint32_t GatherStatic(GfxDevice& device, const BatchRenderNodeQueue& queue, const BatchInstanceData* instances, uint32_t first, uint32_t count,
                          VertexInputMasks masks, const MeshBuffers& firstBuffers)
    {
        const BatchRenderNode& firstNode = queue.GetNode(instances[first].nodeIndex);
        const SharedMeshData& firstMesh = *firstNode.meshData.mesh;
        const SubMesh& firstSub = ClampedSubMesh(firstMesh, instances[first].subMeshIndex);
        uint64_t estimate = IndexEstimate(firstSub);
        uint32_t end = first + 1;
        for (; end < count; ++end)
        {
            const BatchRenderNode& node = queue.GetNode(instances[end].nodeIndex);
            if (node.meshData.meshID != firstNode.meshData.meshID || node.meshData.mesh == nullptr)
                break;
            if (node.meshData.mesh->m_SubMeshes.empty())
                continue;
            const SubMesh& sm = ClampedSubMesh(*node.meshData.mesh, instances[end].subMeshIndex);
            if (sm.topology != firstSub.topology)
                break;
            // The whole batch is drawn with the first node's buffers, so an instance with another
            // index buffer would have its indices read from the wrong place.
            if (CompletedBuffers(device, node, masks).indexBuffer != firstBuffers.indexBuffer)
                break;
            // Only differences in channels the pass reads split the batch. With masks 0x3, channel
            // masks 0x1 and 0x9 differ by 0x8 and stay together, while 0x1 and 0x3 differ by 0x2
            // and part.
            if (((node.meshData.mesh->GetVertexData().GetChannelMask() ^ firstMesh.GetVertexData().GetChannelMask()) & masks) != 0)
                break;
            // A further strip is counted with three more indices, two for the join and one for
            // parity. The estimate may reach the limit exactly, and a refused instance leaves it
            // unchanged.
            const uint64_t next = estimate + sm.indexCount + (sm.topology == kPrimitiveTriangleStrip ? 3 : 0);
            if (next > kMaxStaticBatchIndices)
                break;
            estimate = next;
        }
        return end;
    }

    // Instances [first, result) that join a dynamic batch with `first`.
    uint32_t GatherDynamic(GfxDevice& device, const BatchRenderNodeQueue& queue, const BatchInstanceData* instances, uint32_t first, uint32_t count,
                           VertexInputMasks masks, ShaderChannelMask channels, ShaderChannelMask available, const VertexAttributeFormats& formats,
                           uint64_t& vertexTotal, uint64_t& indexTotal)
    {
        const SharedMeshData& firstMesh = *queue.GetNode(instances[first].nodeIndex).meshData.mesh;
        const SubMesh& firstSub = ClampedSubMesh(firstMesh, instances[first].subMeshIndex);
        // Set before the loop, so the caller gets the first instance's totals even when nothing
        // joins it.
        vertexTotal = firstSub.vertexCount;
        indexTotal = IndexEstimate(firstSub);
        uint32_t end = first + 1;
        for (; end < count; ++end)
        {
            const BatchRenderNode& node = queue.GetNode(instances[end].nodeIndex);
            if (node.staticBatchSubMeshCount != 0 || (node.transformType & kBatchTransformOddNegativeScale) || node.meshData.additionalStreams != nullptr ||
                node.meshData.mesh == nullptr)
                break;
            const SharedMeshData& mesh = *node.meshData.mesh;
            if (mesh.m_SubMeshes.empty())
                continue;
            const SubMesh& sm = ClampedSubMesh(mesh, instances[end].subMeshIndex);
            if (sm.topology != firstSub.topology)
                break;
            if (!CanUseDynamicBatching(mesh, channels, static_cast<int>(sm.vertexCount), static_cast<int>(sm.baseVertex)))
                break;
            const uint64_t vertices = vertexTotal + sm.vertexCount;
            const uint64_t indices = indexTotal + sm.indexCount + (sm.topology == kPrimitiveTriangleStrip ? 3 : 0);
            // Fewer than 65536 vertices keeps every merged index within 16 bits. Meshes of 300
            // vertices stop at 218 instances by this rule, since 218 * 300 is 65400 and one more
            // makes 65700.
            if (vertices >= 65536 || indices > kMaxIndicesPerBatch)
                break;
            if (CompletedBuffers(device, node, masks).indexBuffer == nullptr)
                break;
            const VertexAttributeFormats own = mesh.GetVertexData().GetAttributeFormats();
            bool sameFormats = true;
            for (int c = kShaderChannelColor; c <= kShaderChannelTexCoord7 && sameFormats; ++c)
                if ((channels & (1u << c)) && own.formats[c] != formats.formats[c])
                    sameFormats = false;
            // RenderDynamicBatch gets one set of formats and one channel mask for the whole batch,
            // so an instance must match both. A mesh that lacks a channel the first one has, or
            // the reverse, starts a new batch.
            if (!sameFormats || (mesh.GetVertexData().GetChannelMask() & channels) != available)
                break;
            vertexTotal = vertices;
            indexTotal = indices;
        }
        return end;
    }
}

// The cast is unchecked, so `meshRenderingData` must point to a BatchMeshRenderingData or be null.
// Each refusal comes before the first write to an output, so on false the caller's declaration,
// buffers and range are unchanged.
bool ExtractNodeMesh(const void* meshRenderingData, VertexInputMasks masks, int subMeshIndex, VertexDeclaration*& declaration, MeshBuffers& buffers,
                     DrawBuffersRange& range, int& unused)
{
    (void)unused;
    const BatchMeshRenderingData* data = static_cast<const BatchMeshRenderingData*>(meshRenderingData);
    if (data == nullptr || data->mesh == nullptr || data->mesh->m_SubMeshes.empty() || data->declaration == nullptr)
        return false;
    const SharedMeshData& mesh = *data->mesh;
    const SubMesh& sm = ClampedSubMesh(mesh, subMeshIndex);
    const uint32_t indexSize = mesh.m_IndexFormat == 1 ? 4 : 2;
    // Widened to 64 bits so that a large offset or count cannot wrap and pass. Six indices from
    // byte 12 need 24 bytes when they are 16-bit and 36 when they are 32-bit.
    if (uint64_t(sm.firstByte) + uint64_t(sm.indexCount) * indexSize > mesh.m_IndexBuffer.size())
        return false;
    buffers = data->buffers;
    if (GfxDevice* device = GetGfxDevice())
        AddDefaultStreamsToMeshBuffers(*device, buffers, mesh.GetVertexData().GetVertexCount(), masks,
                                       mesh.GetVertexData().GetChannelMask() | data->additionalChannels);
    range = DrawBuffersRange();
    range.topology = sm.topology;
    range.firstIndexByte = sm.firstByte;
    range.indexCount = sm.indexCount;
    range.baseVertex = sm.baseVertex;
    range.firstVertex = sm.firstVertex;
    range.vertexCount = sm.vertexCount;
    declaration = data->declaration;
    return true;
}

ShaderChannelMask BatchChannelSet(VertexInputMasks masks)
{
    ShaderChannelMask set = masks & kShaderChannelsAll;
    const ShaderChannelMask extra = set & kExtraChannels;
    // Counting leading or trailing zeros is undefined for zero, hence the test.
    if (extra != 0)
    {
        const int low = __builtin_ctz(extra);
        const int high = 31 - __builtin_clz(extra);
        // Masks of 0x29 hold the extra channels 3 and 5: low is 3, high is 5, and channel 4 is
        // filled in to give 0x39.
        for (int c = low; c <= high; ++c)
            set |= 1u << c;
    }
    return set;
}

void RenderMultipleMeshes(GfxDevice& device, const BatchRenderNodeQueue& queue, const RenderMultipleData& data, VertexInputMasks masks)
{
    if (data.instances == nullptr || data.count == 0)
        return;
    const BatchingSettings defaults;
    const BatchingSettings& settings = data.settings ? *data.settings : defaults;
    if (settings.instancing != nullptr)
    {
        // With a batcher but no records the run draws nothing; it does not fall back to the paths
        // below.
        if (data.records != nullptr)
            settings.instancing->RenderInstances(device, queue, data.records, data.recordCount, masks, ExtractNodeMesh);
        return;
    }
    // Applied once, from the first instance, so the nodes of a run must share these properties.
    queue.ApplySharedNodeCustomProps(device, data.instances[0].nodeIndex, data.instances[0].subMeshIndex);
    const ShaderChannelMask channels = BatchChannelSet(masks);

    uint32_t cursor = 0;
    while (cursor < data.count)
    {
        const BatchInstanceData& instance = data.instances[cursor];
        const BatchRenderNode& node = queue.GetNode(instance.nodeIndex);
        if (!HasSubMeshes(node))
        {
            ++cursor;
            continue;
        }
        const SharedMeshData& mesh = *node.meshData.mesh;
        const MeshBuffers buffers = CompletedBuffers(device, node, masks);
        const SubMesh& sm = ClampedSubMesh(mesh, instance.subMeshIndex);

        if (node.staticBatchSubMeshCount != 0)
        {
            const uint32_t end = GatherStatic(device, queue, data.instances, cursor, data.count, masks, buffers);
            // The first node supplies the matrix, sub-mesh array, buffers and declaration for the
            // whole batch; the other instances add only their sub-mesh index.
            RenderStaticBatch(device, node.worldMatrix, mesh.m_SubMeshes.data(), mesh.m_SubMeshes.size(), static_cast<uint32_t>(mesh.m_IndexBuffer.size()),
                              buffers, data.instances + cursor, end - cursor, node.meshData.declaration);
            cursor = end;
            continue;
        }

        // The first instance must stay strictly under the index limit, while GatherDynamic lets
        // the total reach it. A line strip is drawn alone because joining two with repeated
        // indices would add a visible line between them.
        const bool dynamic = buffers.indexBuffer != nullptr && sm.topology != kPrimitiveLineStrip && IndexEstimate(sm) < kMaxIndicesPerBatch &&
                             settings.dynamicBatching && node.meshData.additionalStreams == nullptr &&
                             !(node.transformType & kBatchTransformOddNegativeScale) &&
                             CanUseDynamicBatching(mesh, channels, static_cast<int>(sm.vertexCount), static_cast<int>(sm.baseVertex));
        if (!dynamic)
        {
            DrawAlone(device, queue, instance, masks);
            ++cursor;
            continue;
        }

        const ShaderChannelMask available = mesh.GetVertexData().GetChannelMask() & channels;
        const VertexAttributeFormats formats = mesh.GetVertexData().GetAttributeFormats();
        uint64_t vertexTotal = 0, indexTotal = 0;
        const uint32_t end = GatherDynamic(device, queue, data.instances, cursor, data.count, masks, channels, available, formats, vertexTotal, indexTotal);
        if (indexTotal != 0 && vertexTotal != 0)
        {
            if (end - cursor >= 2)
                RenderDynamicBatch(device, queue, data.instances + cursor, end - cursor, masks, available, formats, sm.topology);
            else
                DrawAlone(device, queue, instance, masks);
        }
        // Both gather functions return at least cursor + 1, so the loop always moves on.
        cursor = end;
    }
}
