/*
 * Keeps the registered batch renderer groups in one shared array and runs their per-instance
 * culling. A culling pass asks OnBeforeCulling for a reference-counted record with one output per
 * array entry. CreateContext fills an output's arrays, then a native callback or the script object
 * culls into them, possibly through jobs. The record is then held by a culling output or by a
 * queue's clean-up slot. Whoever holds it must complete the fences before the last reference goes,
 * because destroying the record frees the arrays those jobs use.
 */
#include "Runtime/Camera/BatchRendererGroup.h"

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Camera/CullResults.h"
#include "Runtime/Camera/CullingParameters.h"
#include "Runtime/Camera/InstancedMeshRenderer.h"
#include "Runtime/Graphics/RenderNode.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Scripting/ScriptingClassTables.h"
#include "Runtime/Scripting/ScriptingInvokers.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace
{
    // The array is built on the first call, so it exists whenever the first group registers or the
    // first culling pass asks for it.
    dynamic_array<BatchRendererGroup*>& GroupArray()
    {
        static dynamic_array<BatchRendererGroup*> groups(kMemRenderer);
        return groups;
    }

    // Returns raw memory without running constructors, so it suits only plain data that the caller
    // fills in. A count of zero gives null, which Deallocate skips.
    template<class T>
    T* AllocateArray(size_t count)
    {
        if (count == 0)
            return nullptr;
        return static_cast<T*>(ZELTO_MALLOC_ALIGNED(kMemTempJobAlloc, sizeof(T) * count, 16));
    }
}

dynamic_array<BatchRendererGroup*>& GetBatchRendererGroupArray()
{
    return GroupArray();
}

void BatchRendererCullingOutput::Deallocate()
{
    if (cullingPlanes != nullptr)
        ZELTO_FREE(kMemTempJobAlloc, cullingPlanes);
    if (batchVisibility != nullptr)
        ZELTO_FREE(kMemTempJobAlloc, batchVisibility);
    if (visibleIndices != nullptr)
        ZELTO_FREE(kMemTempJobAlloc, visibleIndices);
    // Nulling the pointers makes a second Deallocate harmless. The counts and the fence are left
    // as they were.
    cullingPlanes = nullptr;
    batchVisibility = nullptr;
    visibleIndices = nullptr;
}

BatchRendererCullingOutputs::BatchRendererCullingOutputs() : m_Outputs(kMemTempJobAlloc)
{
}

BatchRendererCullingOutputs::~BatchRendererCullingOutputs()
{
    // Frees the arrays without waiting for any fence, so SyncFence must have run before the last
    // reference is dropped.
    for (BatchRendererCullingOutput& output : m_Outputs)
        output.Deallocate();
}

void BatchRendererCullingOutputs::SyncFence()
{
    for (BatchRendererCullingOutput& output : m_Outputs)
        if (!output.cullingJobsFence.IsNull())
        {
            CompleteFenceInternal(output.cullingJobsFence);
            // With the fence reset, a later SyncFence skips this output, so repeated calls cost
            // only the loop.
            output.cullingJobsFence = JobFence();
        }
}

void PostRenderCleanupCullingContexts(void* outputs)
{
    BatchRendererCullingOutputs* record = static_cast<BatchRendererCullingOutputs*>(outputs);
    if (record == nullptr)
        return;
    // fetch_sub returns the count before the decrement, so 1 means this call dropped the last
    // reference. The release order here pairs with the acquire fence below: writes made by threads
    // that dropped earlier references are visible before the record is destroyed.
    if (record->m_RefCount.fetch_sub(1, std::memory_order_release) != 1)
        return;
    std::atomic_thread_fence(std::memory_order_acquire);
    ZELTO_DELETE(record, kMemTempJobAlloc);
}

BatchRendererGroup::BatchRendererGroup()
    : m_SceneNodes(kMemRenderer), m_BoundingBoxes(kMemRenderer), m_InstanceCounts(kMemRenderer)
{
}

BatchRendererGroup::~BatchRendererGroup()
{
    dynamic_array<BatchRendererGroup*>& groups = GroupArray();
    // The entry is nulled rather than erased because renderers and culling outputs refer to groups
    // by index. With A, B, C registered, destroying B leaves A, null, C; destroying C then trims
    // both trailing nulls and leaves only A.
    for (BatchRendererGroup*& entry : groups)
        if (entry == this)
            entry = nullptr;
    // Trailing empty entries go; the others keep every index stable.
    while (!groups.empty() && groups.back() == nullptr)
        groups.pop_back();
    for (SceneNode& node : m_SceneNodes)
        if (node.renderer != nullptr)
            static_cast<InstancedMeshRenderer*>(node.renderer)->Destroy();
}

int BatchRendererGroup::Register()
{
    // Registering twice returns the first index. A new group goes at the end, so a null entry in
    // the middle is not reused.
    const int existing = GetGroupIndex();
    if (existing >= 0)
        return existing;
    GroupArray().push_back(this);
    return int(GroupArray().size()) - 1;
}

int BatchRendererGroup::GetGroupIndex() const
{
    const dynamic_array<BatchRendererGroup*>& groups = GroupArray();
    for (size_t g = 0; g < groups.size(); ++g)
        if (groups[g] == this)
            return int(g);
    return -1;
}

int BatchRendererGroup::AddBatch(Mesh* mesh, Material* material, ShaderPropertySheet* instanceProperties, const AABB& bounds, int instanceCount,
                                 uint32_t layer, uint32_t shadowCasting)
{
    const int groupIndex = GetGroupIndex();
    // These tests come before a renderer is created, so a refused batch leaves nothing to undo.
    // The group index has to exist by now because the renderer is created with it.
    if (groupIndex < 0 || mesh == nullptr || instanceCount < 0)
        return -1;
    InstancedMeshRenderer* renderer = InstancedMeshRenderer::Create(groupIndex, layer);
    if (renderer == nullptr)
        return -1;
    renderer->SetMesh(mesh);
    renderer->SetMaterial(PPtr<Material>(material));
    renderer->SetInstanceProperties(instanceProperties);
    renderer->SetWorldBounds(bounds);
    // The mode fills a two-bit field, so higher bits are dropped before they can reach
    // neighbouring flags: 5 becomes 1. The same value goes into the renderer's flags and the scene
    // node's flags.
    shadowCasting &= 3u;
    SharedRendererData& data = renderer->GetWritableRendererData();
    data.rendererFlags = RendererFlags::Set(data.rendererFlags, RendererFlags::kCastShadowsShift, 2, shadowCasting);
    SceneNode node;
    node.renderer = renderer;
    node.layer = renderer->GetLayer();
    node.nodeFlags = shadowCasting << SceneNode::kCastShadowsShift;
    // The three arrays grow together, so one batch index addresses the node, the bounds and the
    // instance count.
    m_SceneNodes.push_back(node);
    m_BoundingBoxes.push_back(bounds);
    m_InstanceCounts.push_back(instanceCount);
    return int(m_SceneNodes.size()) - 1;
}

InstancedMeshRenderer* BatchRendererGroup::GetBatchRenderer(int batch) const
{
    if (batch < 0 || size_t(batch) >= m_SceneNodes.size())
        return nullptr;
    return static_cast<InstancedMeshRenderer*>(m_SceneNodes[size_t(batch)].renderer);
}

void BatchRendererGroup::SetDefaultCleanupCallback(int slot, RenderNodeQueue& queue, void* outputs)
{
    queue.SetCleanupCallback(slot, &PostRenderCleanupCullingContexts, outputs);
}

BatchRendererCullingOutput BatchRendererGroup::CreateContext(const Plane* planes, int planeCount) const
{
    BatchRendererCullingOutput output;
    const size_t batches = m_SceneNodes.size();
    output.batchVisibility = AllocateArray<BatchVisibility>(batches);
    int64_t sum = 0;
    for (size_t b = 0; b < batches; ++b)
    {
        const int32_t count = b < m_InstanceCounts.size() && m_InstanceCounts[b] > 0 ? m_InstanceCounts[b] : 0;
        // Each batch gets its own range of visibleIndices, large enough for all its instances.
        // Counts 3, 0, 2 give offsets 0, 3, 3 and a sum of 5.
        output.batchVisibility[b] = BatchVisibility{int32_t(sum), count, -1};
        sum += count;
    }
    output.batchVisibilityCount = int32_t(batches);
    // Uninitialised: the culling callback writes the entries it reports.
    output.visibleIndices = AllocateArray<int32_t>(size_t(sum));
    output.visibleIndicesCount = int32_t(sum);
    if (planes != nullptr && planeCount > 0)
    {
        // The output gets its own copy of the planes, so culling jobs do not depend on how long
        // the caller's array lives. Without planes the pointer stays null and the count 0.
        output.cullingPlanes = AllocateArray<Plane>(size_t(planeCount));
        std::memcpy(static_cast<void*>(output.cullingPlanes), planes, sizeof(Plane) * size_t(planeCount));
        output.cullingPlanesCount = planeCount;
    }
    return output;
}

int BatchRendererGroup::GroupCount()
{
    return int(GroupArray().size());
}

BatchRendererCullingOutputs* BatchRendererGroup::OnBeforeCulling(int planeCount, const Plane* planes, const LODParameters& lod,
                                                                 uint64_t sceneCullingMask)
{
    (void)sceneCullingMask;
    dynamic_array<BatchRendererGroup*>& groups = GroupArray();
    if (groups.empty())
        return nullptr;
    BatchRendererCullingOutputs* record = ZELTO_NEW(BatchRendererCullingOutputs, kMemTempJobAlloc)();
    // Null groups get an output too, left at its defaults, so output g always belongs to group
    // index g.
    record->m_Outputs.resize_initialized(groups.size(), BatchRendererCullingOutput());
    for (size_t g = 0; g < groups.size(); ++g)
    {
        BatchRendererGroup* group = groups[g];
        BatchRendererCullingOutput& output = record->m_Outputs[g];
        if (group == nullptr)
            continue;
        output = group->CreateContext(planes, planeCount);
        // A native callback takes precedence over the script object. It is not called when the
        // group has no batches or no instances, and the fence then stays empty.
        if (group->m_CullingCallback != nullptr)
        {
            if (output.batchVisibilityCount != 0 && output.visibleIndicesCount != 0)
                output.cullingJobsFence = group->m_CullingCallback(group, &output, lod);
            continue;
        }
        // Without script classes (no script runtime) there is no delegate
        // to ask; the output keeps its unwritten counts.
        if (GetCoreScriptingClassesPtr() == nullptr)
            continue;
        // A strong handle resolves through the handle object itself; any other valid handle is
        // resolved from its raw value.
        ScriptingObjectPtr object = nullptr;
        if (group->m_ScriptObject.GetWeakness() == GCHANDLE_STRONG)
            object = group->m_ScriptObject.Resolve();
        else if (group->m_ScriptObject.GetHandle() != ScriptingGCHandle::kInvalid)
            object = ScriptingGCHandle::ResolveBackendNativeGCHandle(group->m_ScriptObject.GetHandle());
        // The script side takes the output, then the LOD parameters.
        Scripting::ZeltoEngine::Rendering::BatchRendererGroupProxy::InvokeOnPerformCulling(object, &output, &lod, nullptr);
    }
    return record;
}

// ---- the camera's and the shadows' side ------------------------------------------------

void FillBatchRendererGroupSets(RendererCullData* sets)
{
    const dynamic_array<BatchRendererGroup*>& groups = GroupArray();
    for (size_t g = 0; g < groups.size(); ++g)
    {
        // Reset first, so a null or empty group gives an empty set instead of whatever the
        // caller's memory held.
        sets[g] = RendererCullData();
        const BatchRendererGroup* group = groups[g];
        if (group == nullptr || group->GetSceneNodes().empty())
            continue;
        sets[g].nodes = group->GetSceneNodes().data();
        sets[g].bounds = group->GetBoundingBoxes().data();
        sets[g].count = std::min<uint64_t>(group->GetSceneNodes().size(), group->GetBoundingBoxes().size());
    }
}

namespace
{
    void StoreGroupCulling(const Plane* planes, int planeCount, const LODParameters& lod, uint64_t sceneCullingMask, CullingOutput& output)
    {
        // The previous record goes first, which also waits for its jobs, so an output holds at
        // most one record.
        ReleaseBatchRendererCullingOutputs(output);
        output.batchRendererCullingOutputs = BatchRendererGroup::OnBeforeCulling(planeCount, planes, lod, sceneCullingMask);
    }
}

void CullBatchRendererGroupInstances(const SceneCullingParameters& parameters, CullingOutput& output)
{
    const CullingParameters& culling = parameters.cullingParameters;
    StoreGroupCulling(culling.cullingPlanes, culling.cullingPlaneCount, culling.lodParameters, culling.sceneCullingMask, output);
}

void ReleaseBatchRendererCullingOutputs(CullingOutput& output)
{
    BatchRendererCullingOutputs* outputs = output.batchRendererCullingOutputs;
    if (outputs == nullptr)
        return;
    // The pointer is cleared before the reference is dropped, so the output never points at a
    // destroyed record and a second release does nothing. The wait must precede the drop, since
    // the drop may free arrays that jobs still write.
    output.batchRendererCullingOutputs = nullptr;
    outputs->SyncFence();
    PostRenderCleanupCullingContexts(outputs);
}

void CullBatchRendererGroupsForShadowCasters(const Plane* casterPlanes, int planeCount, const LODParameters& lod, uint64_t sceneCullingMask,
                                             CullingOutput& output)
{
    StoreGroupCulling(casterPlanes, planeCount, lod, sceneCullingMask, output);
}

void SyncBatchRendererCullingOutputs(CullingOutput& output)
{
    if (output.batchRendererCullingOutputs != nullptr)
        output.batchRendererCullingOutputs->SyncFence();
}

BatchRendererCullingOutputs* SetBatchRendererGroupContext(const Plane* casterPlanes, int planeCount, const LODParameters& lod,
                                                          uint64_t sceneCullingMask, RenderNodeQueue& queue, int split)
{
    BatchRendererCullingOutputs* outputs = BatchRendererGroup::OnBeforeCulling(planeCount, casterPlanes, lod, sceneCullingMask);
    if (outputs == nullptr)
        return nullptr;
    // The queue's clean-up callback only drops a reference and does not wait, so the jobs must be
    // finished before the record is handed over.
    outputs->SyncFence();
    // Split 0 uses slot 1, split 3 slot 4. On success the record's first reference passes to the
    // queue, so the returned pointer is valid only until the queue's clean-up drops it, unless the
    // caller adds a reference.
    if (!queue.SetCleanupCallback(split + 1, &PostRenderCleanupCullingContexts, outputs))
    {
        // No slot for this split: nothing would ever drop the reference.
        PostRenderCleanupCullingContexts(outputs);
        return nullptr;
    }
    return outputs;
}
