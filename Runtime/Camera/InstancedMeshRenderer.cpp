/*
 * Turns batches of instanced meshes into render nodes and draws the instances that culling left
 * visible. Start-up creates the renderer pool and registers the callbacks for this renderer type.
 * During extraction one callback keeps the culling outputs alive, then the preparation looks up
 * each batch in them and packs mesh, property sheet and visible indices into a record hung on the
 * node. The draw callbacks read that record, one draw per instance or through the instancing
 * batcher, and the clean-up callback drops its references. The visible indices are borrowed from
 * the culling outputs, so nodes must be drawn before those are released.
 */
#include "Runtime/Camera/InstancedMeshRenderer.h"

#include "Runtime/Camera/BatchRendererGroup.h"
#include "Runtime/Camera/RenderNodeQueueExtraction.h"
#include "Runtime/Core/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Graphics/Batching/InstancingBatcher.h"
#include "Runtime/Graphics/Batching/RenderMultipleMeshes.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Graphics/MeshRenderer.h"
#include "Runtime/Graphics/ObjectShaderSetup.h"
#include "Runtime/Pools/MemoryPool.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"

#include <algorithm>
#include <atomic>
#include <new>

// Placed in the preparing thread's scratch pages and never destructed, so the references it holds
// are dropped by the node's clean-up callback and not by a destructor.
struct InstancedMeshRenderingData
{
    MeshRenderingData mesh;                         // one reference on the mesh data
    ShaderPropertySheet* instanceProperties = nullptr; // one reference held
    const int32_t* batchVisibleIndices = nullptr;   // into the group's culling output
    int32_t visibleCount = 0;
    int32_t groupIndex = -1;
    int32_t batchIndex = -1;
    bool oddNegativeScale = false;
};

namespace
{
    // Requested block size; the pool rounds it up to whole pages.
    constexpr int kPoolSize = 23552;
    constexpr uint32_t kNoNode = 0xFFFFFFFFu;
    // Bits 1 and 3: the instancing variant may be used, also for a node
    // drawn alone.
    constexpr uint32_t kInstancedBatchingFlags = 10u;

    // Stored with release and read with acquire, so a thread that sees the pointer also sees a
    // fully constructed pool.
    std::atomic<MemoryPool*> s_PoolAllocator{nullptr};

    RegisterRuntimeInitializeAndCleanup s_InitAndDestroy(&InstancedMeshRenderer::StaticInitialize, &InstancedMeshRenderer::StaticDestroy, -1);

    // A null mesh counts as having nothing to upload; dirty vertices or dirty indices alone are
    // enough to need one.
    bool HasPendingUpload(const Mesh* mesh) { return mesh != nullptr && (mesh->IsVerticesDirty() || mesh->IsIndicesDirty()); }

    InstancedMeshRenderingData* ReserveRenderingData(PerThreadPageAllocator& allocator)
    {
        // The size is rounded up to a multiple of 16: 100 bytes would give 115 & ~15 = 112. The
        // new expression runs the member defaults, which matters because the indices and the
        // references start as "none".
        void* memory = ReserveNodeScratch(allocator, (sizeof(InstancedMeshRenderingData) + 15) & ~size_t(15));
        return memory != nullptr ? new (memory) InstancedMeshRenderingData() : nullptr;
    }

    // Two lookups, each with its own range check: the group index selects a culling output, the
    // batch index an entry within it. On failure the result is null and `owner` is left untouched,
    // so callers set it to null first and test the result before using it.
    const BatchVisibility* FindBatch(const BatchRendererCullingOutputs* outputs, int32_t groupIndex, int32_t batchIndex,
                                     const BatchRendererCullingOutput** owner)
    {
        if (outputs == nullptr || groupIndex < 0 || size_t(groupIndex) >= outputs->m_Outputs.size())
            return nullptr;
        const BatchRendererCullingOutput& output = outputs->m_Outputs[size_t(groupIndex)];
        if (output.batchVisibility == nullptr || batchIndex < 0 || batchIndex >= output.batchVisibilityCount)
            return nullptr;
        *owner = &output;
        return &output.batchVisibility[batchIndex];
    }

    // The visible indices of a batch, kept inside the output's index array
    // (a count the culling wrote past the batch's instances is cut there).
    int32_t ClampVisibleCount(const BatchRendererCullingOutput& output, const BatchVisibility& batch)
    {
        // Zero and negative counts pass through unchanged; the draw code treats both as nothing to
        // draw.
        if (batch.visibleCount <= 0)
            return batch.visibleCount;
        // With 100 instances, 150 indices in the output and an offset of 120, the room is min(100,
        // 30) = 30, so a count of 40 becomes 30. An offset of 160 gives -10, which the outer max
        // turns into 0.
        const int32_t room = std::max(0, std::min(batch.instancesCount, output.visibleIndicesCount - batch.offset));
        return std::min(batch.visibleCount, room);
    }
}

// ---- the renderer ---------------------------------------------------------------------

InstancedMeshRenderer::InstancedMeshRenderer(int32_t groupIndex, uint32_t layer)
    : BaseRenderer(kRendererBatchRendererGroup), m_GroupIndex(groupIndex), m_Layer(layer & 31)
{
}

// Setting null releases both sheets. The mesh is a plain pointer without a reference, so nothing
// is done for it here.
InstancedMeshRenderer::~InstancedMeshRenderer()
{
    SetInstanceProperties(nullptr);
    SetCustomProperties(nullptr);
}

InstancedMeshRenderer* InstancedMeshRenderer::Create(int32_t groupIndex, uint32_t layer)
{
    MemoryPool* pool = s_PoolAllocator.load(std::memory_order_acquire);
    if (pool == nullptr)
        return nullptr;
    // The pool hands out raw memory, so the object is constructed in place and Destroy has to run
    // the destructor by hand; plain delete must not be used on it.
    void* memory = pool->Allocate();
    return memory != nullptr ? new (memory) InstancedMeshRenderer(groupIndex, layer) : nullptr;
}

void InstancedMeshRenderer::Destroy()
{
    MemoryPool* pool = s_PoolAllocator.load(std::memory_order_acquire);
    // The destructor must come before Deallocate, because it still reads the sheet pointers from
    // this memory.
    this->~InstancedMeshRenderer();
    if (pool != nullptr)
        pool->Deallocate(this);
}

uint32_t InstancedMeshRenderer::AddAsRenderNode(RenderNodeQueue&, const DeprecatedSourceData&)
{
    return kNoNode;
}

void InstancedMeshRenderer::SetInstanceProperties(ShaderPropertySheet* sheet)
{
    // The new reference is taken before the old one is dropped. If the same sheet is set again and
    // this is its last reference, releasing first would destroy the sheet about to be stored.
    if (sheet != nullptr)
        sheet->AddRef();
    if (m_InstanceProperties != nullptr)
        m_InstanceProperties->Release();
    m_InstanceProperties = sheet;
}

void InstancedMeshRenderer::SetCustomProperties(ShaderPropertySheet* sheet)
{
    // Same order as for the instance sheet, so that setting the current sheet again keeps it
    // alive.
    if (sheet != nullptr)
        sheet->AddRef();
    if (m_CustomProperties != nullptr)
        m_CustomProperties->Release();
    m_CustomProperties = sheet;
}

ZezadoDad::FastPropertyName InstancedMeshRenderer::GetMatrixArrayName()
{
    // Built on the first call and reused after that, so the string is not looked up for each draw.
    static const ZezadoDad::FastPropertyName name("zelto_ObjectToWorldArray");
    return name;
}

void InstancedMeshRenderer::StaticInitialize(void*)
{
    // A repeated call keeps the existing pool, since replacing it would strand the renderers
    // already allocated from it.
    if (s_PoolAllocator.load(std::memory_order_acquire) == nullptr)
        s_PoolAllocator.store(ZELTO_NEW(MemoryPool, kMemPoolAlloc)(kMemPoolAlloc, true, "InstancedMeshRenderer", int(sizeof(InstancedMeshRenderer)),
                                                                    kPoolSize, 16),
                              std::memory_order_release);
    // The two instantiations serve the two threads: `false` may upload meshes on the main thread,
    // `true` runs in jobs and hands such nodes over.
    RegisterPrepareRenderNodesCallback(kRendererBatchRendererGroup, &PrepareBatchRendererGroupNodes<false>, &PrepareBatchRendererGroupNodes<true>,
                                       &PrepareRenderNodeQueueExtractionCullingContext, nullptr, &PostRenderCleanupCullingContexts);
}

void InstancedMeshRenderer::StaticDestroy(void*)
{
    UnregisterPrepareRenderNodesCallback(kRendererBatchRendererGroup);
    // The exchange leaves null behind before the pool is deleted, so a later Create returns null
    // and a second call finds nothing to delete.
    if (MemoryPool* pool = s_PoolAllocator.exchange(nullptr, std::memory_order_acq_rel))
        ZELTO_DELETE(pool, kMemPoolAlloc);
}

bool InstancedMeshRenderer::IsPoolCreated()
{
    return s_PoolAllocator.load(std::memory_order_acquire) != nullptr;
}

// ---- extraction ------------------------------------------------------------------------

void* PrepareRenderNodeQueueExtractionCullingContext(RenderNodeQueuePrepareContext& context)
{
    // Without culling outputs the result is null; FindBatch then finds no batch and the
    // preparation writes no nodes of this type.
    const CullingOutput* culling = GetExtractionCullingOutput(context);
    BatchRendererCullingOutputs* outputs = culling != nullptr ? culling->batchRendererCullingOutputs : nullptr;
    if (outputs == nullptr)
        return nullptr;
    // The queue's reset drops this reference.
    outputs->AddRef();
    // This reference also keeps the index arrays alive, which the nodes point into without copying
    // them.
    GetExtractionQueue(context).SetCleanupCallback(0, &PostRenderCleanupCullingContexts, outputs);
    // Nodes are prepared only once every group's instance culling is done.
    for (const BatchRendererCullingOutput& output : outputs->m_Outputs)
        AddExtractionDependencyFence(context, output.cullingJobsFence);
    return outputs;
}

// Walks the thread's range of scene nodes and writes at most one node per batch. `position`
// advances for skipped entries too, while `writeIndex` moves only once a node is complete, so the
// nodes written stay contiguous.
template<bool FromJob>
void PrepareBatchRendererGroupNodes(RenderNodeQueuePrepareThreadContext& threadContext)
{
    RenderNodeQueuePrepareContext& context = *threadContext.context;
    const BatchRendererCullingOutputs* outputs =
        static_cast<const BatchRendererCullingOutputs*>(GetExtractionTypeData(context, kRendererBatchRendererGroup));
    const bool withProbes = (GetExtractionFlags(context) & kExtractionProvideLightProbes) != 0;
    for (; threadContext.position < threadContext.end; ++threadContext.position)
    {
        const SceneNode& sceneNode = threadContext.CurrentSceneNode();
        // Stops without advancing, so `position` is left on the first entry that belongs to
        // another renderer type.
        if (sceneNode.renderer == nullptr || sceneNode.renderer->GetRendererType() != kRendererBatchRendererGroup)
            break;
        if (sceneNode.IsRemoved())
            continue;
        const InstancedMeshRenderer& renderer = static_cast<const InstancedMeshRenderer&>(*sceneNode.renderer);
        Mesh* mesh = renderer.GetMesh();
        if (mesh == nullptr)
            continue;
        // For this renderer type the visible list's entry is used as the batch's index within its
        // group's culling output.
        const int32_t batchIndex = threadContext.visibleIndices[threadContext.position];
        const BatchRendererCullingOutput* output = nullptr;
        const BatchVisibility* batch = FindBatch(outputs, renderer.GetGroupIndex(), batchIndex, &output);
        // Without the group's culling result there is nothing to say which
        // instances to draw.
        if (batch == nullptr || batch->visibleCount == 0)
            continue;
        if constexpr (FromJob)
        {
            // A job may neither upload mesh data nor flatten material data that is not ready for
            // it. Such an entry is queued for the main thread and no node is written for it here.
            if (HasPendingUpload(mesh) || !BaseRenderer::CanFlattenSharedMaterialData<true>(renderer))
            {
                QueuePrepareNodeToMainThread(threadContext);
                continue;
            }
        }
        else
        {
            // Pending changes are uploaded before the mesh's ID and data are captured below, so
            // the node describes the current mesh.
            if (HasPendingUpload(mesh))
                mesh->CreateMesh();
        }
        // Reserved before the node is touched: when memory runs out the batch is skipped and
        // leaves no half-filled node.
        InstancedMeshRenderingData* data = ReserveRenderingData(threadContext.allocator);
        if (data == nullptr)
            continue;
        RenderNode& node = threadContext.nodes[threadContext.writeIndex];
        // Resets the slot, so fields not set below have their defaults and not values from earlier
        // use.
        node = RenderNode();
        BaseRenderer::FlattenBasicData(renderer, CalculateExtractionLODFade(context, sceneNode), node);
        ShaderPropertySheet* custom = renderer.GetCustomProperties();
        BaseRenderer::FlattenCustomProps(&custom, 1, threadContext.allocator, node);
        node.lodMask = 0;
        node.instanceID = 0;
        const uint32_t lightProbeUsage = renderer.GetRendererData().GetLightProbeUsage();
        if (withProbes && lightProbeUsage != 0)
        {
            // No proxy volumes exist: probes are sampled at the batch bounds.
            int32_t hint = -1;
            BaseRenderer::FlattenProbeData(PPtr<Transform>(), hint, -1, GetExtractionLightProbeContext(context), node, FromJob);
        }
        else
        {
            BaseRenderer::FlattenEmptyProbeData(node);
        }
        BaseRenderer::FlattenSharedMaterialData<FromJob>(renderer, threadContext.allocator, node);
        node.meshID = mesh->GetMeshID();
        data->mesh.Init(*mesh, nullptr);
        if (ShaderPropertySheet* sheet = renderer.GetInstanceProperties())
        {
            // The node takes its own reference, so the renderer can switch to another sheet before
            // the node is drawn. The clean-up callback releases it.
            sheet->AddRef();
            data->instanceProperties = sheet;
        }
        // An output without indices stays null here and is not offset, which lets the draw code
        // recognise it with a plain null test.
        data->batchVisibleIndices = output->visibleIndices != nullptr ? output->visibleIndices + batch->offset : nullptr;
        // The clamped count can be zero even though the batch passed the test above. The node is
        // still written, and its draw callbacks skip it unless a shadow split supplies its own
        // count.
        data->visibleCount = ClampVisibleCount(*output, *batch);
        data->groupIndex = renderer.GetGroupIndex();
        data->batchIndex = batchIndex;
        data->oddNegativeScale = (renderer.GetRendererData().transformType & 4u) != 0;
        node.customData = data;
        node.batchingFlags = kInstancedBatchingFlags;
        node.batchingKey = 0;
        node.drawCallback = &DrawSingleMeshIntermediateRendererWithCulling;
        node.drawMultipleCallback = &DrawInstancedMeshIntermediateRendererWithInstancingAndCulling;
        // Besides releasing the references, this address marks the node as one of this type:
        // NodeData and GetInstancedNodeVisibility compare it before casting `customData`.
        node.cleanupCallback = &CleanupMeshInstancedMeshIntermediateRenderer;
        // Counts the node only now that its data and callbacks are all in place.
        ++threadContext.writeIndex;
    }
}

// The header only declares the template, so both forms are instantiated here for users in other
// translation units.
template void PrepareBatchRendererGroupNodes<false>(RenderNodeQueuePrepareThreadContext&);
template void PrepareBatchRendererGroupNodes<true>(RenderNodeQueuePrepareThreadContext&);

// ---- drawing ----------------------------------------------------------------------------

namespace
{
    const InstancedMeshRenderingData* NodeData(const RenderNodeQueue& queue, uint32_t nodeIndex)
    {
        // The range test comes first because GetNode is called with the same index right after it.
        if (nodeIndex >= queue.GetNodeCount())
            return nullptr;
        const RenderNode& node = queue.GetNode(nodeIndex);
        return node.cleanupCallback == &CleanupMeshInstancedMeshIntermediateRenderer ? static_cast<const InstancedMeshRenderingData*>(node.customData)
                                                                                      : nullptr;
    }

    // A shadow split culls the groups again with its own planes: the batch's
    // visible instances come from that culling. A batch the split's record
    // does not cover (or covers out of range) shows nothing.
    void SplitVisibility(const BatchRendererCullingOutputs& outputs, const InstancedMeshRenderingData& node, int32_t& count, const int32_t*& indices)
    {
        // Cleared up front, so each early return below means an empty split and never falls back
        // to the counts of the main culling.
        count = 0;
        indices = nullptr;
        const BatchRendererCullingOutput* output = nullptr;
        const BatchVisibility* batch = FindBatch(&outputs, node.groupIndex, node.batchIndex, &output);
        if (batch == nullptr || output->visibleIndices == nullptr || batch->offset < 0)
            return;
        count = ClampVisibleCount(*output, *batch);
        indices = output->visibleIndices + batch->offset;
    }
}

void DrawSingleMeshIntermediateRendererWithCulling(const RenderNodeQueue& queue, uint32_t nodeIndex, VertexInputMasks masks, int subMeshIndex)
{
    GfxDevice* device = IsGfxDevice() ? GetGfxDevice() : nullptr;
    const InstancedMeshRenderingData* data = NodeData(queue, nodeIndex);
    // Also filters out nodes of other types, for which NodeData returns null, before any device
    // state is changed.
    if (device == nullptr || data == nullptr || data->visibleCount <= 0 || data->batchVisibleIndices == nullptr)
        return;
    VertexDeclaration* declaration = nullptr;
    MeshBuffers buffers;
    DrawBuffersRange range;
    range.topology = GfxPrimitiveType(-1);
    if (!data->mesh.PrepareDraw(*device, masks, declaration, buffers, range, subMeshIndex))
        return;
    const RenderNode& node = queue.GetNode(nodeIndex);
    // These values are shared by the whole batch, so they are set once ahead of the loop.
    if (const ShaderPropertySheet* sheet = node.customProps.GetSheet())
        device->SetShaderPropertiesShared(*sheet);
    // `matrixCount` receives the array's length and bounds the indices in the loop. A node without
    // an instance sheet, or a sheet without this array, draws nothing.
    uint32_t matrixCount = 0;
    const Matrix4x4f* matrices =
        data->instanceProperties != nullptr ? data->instanceProperties->GetMatrixArrayFromScript(InstancedMeshRenderer::GetMatrixArrayName(), matrixCount)
                                            : nullptr;
    if (matrices == nullptr)
        return;
    unsigned int strides[MeshBuffers::kMaxStreams];
    for (int s = 0; s < MeshBuffers::kMaxStreams; ++s)
        strides[s] = data->mesh.strides[s];
    // With visible indices 4, 0, 9 and six matrices, instances 4 and 0 are drawn in that order and
    // 9 is skipped; the rest of the batch is not affected.
    for (int32_t k = 0; k < data->visibleCount; ++k)
    {
        const int32_t instance = data->batchVisibleIndices[k];
        // An index the culling wrote outside the batch's matrices names no
        // instance.
        if (instance < 0 || uint32_t(instance) >= matrixCount)
            continue;
        // The matrix is device state used by the draw that follows, so it has to be set again
        // before each one.
        SetupObjectMatrix(matrices[instance], int(node.transformType));
        device->DrawBuffers(buffers.indexBuffer, data->mesh.indexSize, buffers.vertexBuffers, strides, buffers.vertexBufferCount, &range, 1,
                            declaration);
    }
}

void DrawInstancedMeshIntermediateRendererWithInstancingAndCulling(const RenderNodeQueue& queue, const RenderMultipleData& data, VertexInputMasks masks)
{
    GfxDevice* device = IsGfxDevice() ? GetGfxDevice() : nullptr;
    if (device == nullptr || data.instances == nullptr || data.count == 0)
        return;
    const InstancingBatcher* batcher = data.settings != nullptr ? data.settings->instancing : nullptr;
    if (batcher == nullptr)
    {
        // Not instanced: each node's visible instances one by one.
        for (uint32_t i = 0; i < data.count; ++i)
            DrawSingleMeshIntermediateRendererWithCulling(queue, data.instances[i].nodeIndex, masks, data.instances[i].subMeshIndex);
        return;
    }
    // Light-probe records of the run, one group per node entry.
    uint32_t perInstance = 1, lightProbeIndex = 0, occlusionIndex = 0, lightmapIndex = 0;
    // Splits the records into equal groups, one per entry of the run. An index that stays 0 means
    // that kind of record is absent, which is why the code below tests for non-zero.
    if (data.records != nullptr)
        batcher->GetBatchedInstanceCount(data.recordCount, &perInstance, &lightProbeIndex, &occlusionIndex, &lightmapIndex);
    for (uint32_t i = 0; i < data.count; ++i)
    {
        const InstancedMeshRenderingData* node = NodeData(queue, data.instances[i].nodeIndex);
        if (node == nullptr || node->instanceProperties == nullptr)
            continue;
        int32_t visibleCount = node->visibleCount;
        const int32_t* visibleIndices = node->batchVisibleIndices;
        // A split's own culling replaces both the count and the indices. Mixing the two sources
        // would read one culling's indices with the other's length.
        if (data.batchOutputs != nullptr)
            SplitVisibility(*data.batchOutputs, *node, visibleCount, visibleIndices);
        if (visibleCount <= 0 || visibleIndices == nullptr)
            continue;
        const Vector4f* firstBand = nullptr;
        const Vector4f* secondBands = nullptr;
        const Vector4f* occlusion = nullptr;
        const RenderNode& renderNode = queue.GetNode(data.instances[i].nodeIndex);
        // For entry 2 with four records per instance, the base is 8, and the records are used only
        // if at least 12 exist. A light-probe index of 1 then reads record 9.
        const size_t base = size_t(i) * perInstance;
        if (data.records != nullptr && renderNode.GetLightProbeUsage() != 4 && base + perInstance <= data.recordCount)
        {
            if (lightProbeIndex != 0)
            {
                firstBand = reinterpret_cast<const Vector4f*>(data.records[base + lightProbeIndex].vector);
                // The first band takes three vectors; the second bands follow directly behind it
                // in the same record data.
                secondBands = firstBand + 3;
            }
            if (occlusionIndex != 0)
                occlusion = reinterpret_cast<const Vector4f*>(data.records[base + occlusionIndex].vector);
        }
        VertexDeclaration* declaration = nullptr;
        MeshBuffers buffers;
        InstancingBatcher::MeshDraw mesh;
        mesh.range.topology = GfxPrimitiveType(-1);
        // A failure skips only this entry; the remaining nodes of the run are still drawn.
        if (!node->mesh.PrepareDraw(*device, masks, declaration, buffers, mesh.range, data.instances[i].subMeshIndex))
            continue;
        // Points at a local of this iteration, so RenderInstances has to be done with it before
        // the loop moves on.
        mesh.buffers = &buffers;
        mesh.declaration = declaration;
        // The per-instance matrices go through the batch's visible indices.
        const Instancing::DrawAPIArgs args(node->instanceProperties, firstBand, secondBands, occlusion, -1, visibleCount, visibleIndices);
        // Each node gets its own call, because the instance sheet, mesh and visible indices differ
        // from node to node. Nodes are not merged into one draw here.
        batcher->RenderInstances(*device, *node->instanceProperties, args, mesh, uint32_t(visibleCount));
    }
}

void CleanupMeshInstancedMeshIntermediateRenderer(RenderNodeQueue& queue, uint32_t nodeIndex)
{
    RenderNode& node = queue.GetNode(nodeIndex);
    InstancedMeshRenderingData* data = static_cast<InstancedMeshRenderingData*>(node.customData);
    if (data == nullptr)
        return;
    // Both mesh data blocks are optional, so each is tested by itself. The record's memory is not
    // freed, as it belongs to the allocator's pages.
    if (data->mesh.sharedMeshData != nullptr)
        ReleaseSharedMeshData(data->mesh.sharedMeshData);
    if (data->mesh.additionalSharedMeshData != nullptr)
        ReleaseSharedMeshData(data->mesh.additionalSharedMeshData);
    // The pointers are cleared after release, so a second clean-up of the same node finds nothing
    // left to drop.
    data->mesh.sharedMeshData = nullptr;
    data->mesh.additionalSharedMeshData = nullptr;
    if (data->instanceProperties != nullptr)
        data->instanceProperties->Release();
    data->instanceProperties = nullptr;
}

bool GetInstancedNodeVisibility(const RenderNode& node, InstancedNodeVisibility& out)
{
    // Returns false and leaves `out` unchanged for nodes of another type or without data.
    if (node.cleanupCallback != &CleanupMeshInstancedMeshIntermediateRenderer || node.customData == nullptr)
        return false;
    const InstancedMeshRenderingData& data = *static_cast<const InstancedMeshRenderingData*>(node.customData);
    // Reports what the preparation stored, not the result of a shadow split. The indices are
    // borrowed and last only as long as the culling outputs.
    out.visibleCount = data.visibleCount;
    out.indices = data.batchVisibleIndices;
    out.groupIndex = data.groupIndex;
    out.batchIndex = data.batchIndex;
    return true;
}
