#include "Runtime/Camera/BatchRendererGroup.h"

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Scripting/ScriptingClassTables.h"
#include "Runtime/Scripting/ScriptingInvokers.h"

#include <cstring>
#include <new>

namespace
{
    dynamic_array<BatchRendererGroup*>& GroupArray()
    {
        static dynamic_array<BatchRendererGroup*> groups(kMemRenderer);
        return groups;
    }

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
    cullingPlanes = nullptr;
    batchVisibility = nullptr;
    visibleIndices = nullptr;
}

BatchRendererCullingOutputs::BatchRendererCullingOutputs() : m_Outputs(kMemTempJobAlloc)
{
}

BatchRendererCullingOutputs::~BatchRendererCullingOutputs()
{
    for (BatchRendererCullingOutput& output : m_Outputs)
        output.Deallocate();
}

void BatchRendererCullingOutputs::SyncFence()
{
    for (BatchRendererCullingOutput& output : m_Outputs)
        if (!output.cullingJobsFence.IsNull())
        {
            CompleteFenceInternal(output.cullingJobsFence);
            output.cullingJobsFence = JobFence();
        }
}

void PostRenderCleanupCullingContexts(void* outputs)
{
    BatchRendererCullingOutputs* record = static_cast<BatchRendererCullingOutputs*>(outputs);
    if (record == nullptr)
        return;
    if (record->m_RefCount.fetch_sub(1, std::memory_order_release) != 1)
        return;
    std::atomic_thread_fence(std::memory_order_acquire);
    ZELTO_DELETE(record, kMemTempJobAlloc);
}

BatchRendererGroup::BatchRendererGroup()
    : m_SceneNodes(kMemRenderer), m_BoundingBoxes(kMemRenderer), m_InstanceCounts(kMemRenderer)
{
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
        output.batchVisibility[b] = BatchVisibility{int32_t(sum), count, -1};
        sum += count;
    }
    output.batchVisibilityCount = int32_t(batches);
    // Uninitialised: the culling callback writes the entries it reports.
    output.visibleIndices = AllocateArray<int32_t>(size_t(sum));
    output.visibleIndicesCount = int32_t(sum);
    if (planes != nullptr && planeCount > 0)
    {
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
    record->m_Outputs.resize_initialized(groups.size(), BatchRendererCullingOutput());
    for (size_t g = 0; g < groups.size(); ++g)
    {
        BatchRendererGroup* group = groups[g];
        BatchRendererCullingOutput& output = record->m_Outputs[g];
        if (group == nullptr)
            continue;
        output = group->CreateContext(planes, planeCount);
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
