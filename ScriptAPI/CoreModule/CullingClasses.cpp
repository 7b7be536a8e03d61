// Culling groups and batch renderer groups (CullingClasses.h).
#include "ScriptAPI/CoreModule/CullingClasses.h"

#include <cstring>
#include <string>

namespace ZeltoEngine
{
void CullingGroup::SendEvents(CullingGroup* group, IntPtr eventsPtr, int32_t count)
{
    if (group == nullptr)
        pelmar::ThrowNullReference();
    if (group->m_OnStateChanged.IsNull())
        return;
    const auto* events = reinterpret_cast<const char*>(static_cast<intptr_t>(eventsPtr));
    for (int32_t i = 0; i < count; ++i)
    {
        CullingGroupEvent event;
        std::memcpy(&event, events + static_cast<size_t>(i) * sizeof(CullingGroupEvent), sizeof(event));
        // Read again for each event: a listener may have cleared it.
        StateChanged listener(__atomic_load_n(reinterpret_cast<pelmar::PelmarDelegate* const*>(&group->m_OnStateChanged), __ATOMIC_ACQUIRE));
        listener.Invoke(event);
    }
}

void BatchRendererGroup::InvokeOnPerformCulling(BatchRendererGroup* group, BatchRendererCullingOutput& context,
                                                LODParameters& lodParameters)
{
    struct ScheduleOnExit
    {
        ~ScheduleOnExit() { JobHandle::ScheduleBatchedJobs(); }
    } schedule;
    // Views of the engine's buffers for this cull: nothing owned, nothing freed.
    BatchCullingContext culling{};
    culling.Construct(
        NativeArrayUnsafeUtility::ConvertExistingDataToNativeArray<Plane>(context.cullingPlanes, context.cullingPlanesCount, Allocator::Invalid),
        NativeArrayUnsafeUtility::ConvertExistingDataToNativeArray<BatchVisibility>(context.batchVisibility, context.batchVisibilityCount,
                                                                                    Allocator::Invalid),
        NativeArrayUnsafeUtility::ConvertExistingDataToNativeArray<int32_t>(context.visibleIndices, context.visibleIndicesCount, Allocator::Invalid),
        lodParameters);
    if (group == nullptr)
        pelmar::ThrowNullReference();
    context.cullingJobsFence = group->m_PerformCulling.Invoke(group, culling);
}

void RegisterCullingClasses(pelmar::Registration& registration)
{
    constexpr uint32_t kEngineEntry = PELMAR_METHOD_ATTR_PRIVATE | PELMAR_METHOD_ATTR_STATIC;
    const auto required = RequiredByNativeCodeUse(false, false);
    registration.Class<CullingGroupEvent>(PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_SEALED)
        .Field(PELMAR_MEMBER(CullingGroupEvent, m_Index), PELMAR_FIELD_ATTR_PRIVATE)
        .Field(PELMAR_MEMBER(CullingGroupEvent, m_PrevState), PELMAR_FIELD_ATTR_PRIVATE)
        .Field(PELMAR_MEMBER(CullingGroupEvent, m_ThisState), PELMAR_FIELD_ATTR_PRIVATE);
    auto cullingGroup = registration.Class<CullingGroup>();
    registration.Check(RegisterNestedDelegate(registration.Image(), cullingGroup.Get(), "StateChanged") != nullptr,
                       "ZeltoEngine.CullingGroup/StateChanged", "the delegate type cannot be registered");
    cullingGroup.Field(PELMAR_MEMBER(CullingGroup, m_Ptr), PELMAR_FIELD_ATTR_PRIVATE)
        .Field(PELMAR_MEMBER(CullingGroup, m_OnStateChanged), PELMAR_FIELD_ATTR_PRIVATE)
        .Method<&CullingGroup::SendEvents>("SendEvents", kEngineEntry, {required});

    registration.Class<BatchVisibility>(PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_SEALED)
        .Field(PELMAR_MEMBER(BatchVisibility, offset))
        .Field(PELMAR_MEMBER(BatchVisibility, instancesCount))
        .Field(PELMAR_MEMBER(BatchVisibility, visibleCount));
    RegisterNativeArrayOf<BatchVisibility>(registration);
    registration.Class<BatchRendererCullingOutput>(PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_SEALED)
        .Field(PELMAR_MEMBER(BatchRendererCullingOutput, cullingJobsFence))
        .Field(PELMAR_MEMBER(BatchRendererCullingOutput, cullingPlanes))
        .Field(PELMAR_MEMBER(BatchRendererCullingOutput, batchVisibility))
        .Field(PELMAR_MEMBER(BatchRendererCullingOutput, visibleIndices))
        .Field(PELMAR_MEMBER(BatchRendererCullingOutput, cullingPlanesCount))
        .Field(PELMAR_MEMBER(BatchRendererCullingOutput, batchVisibilityCount))
        .Field(PELMAR_MEMBER(BatchRendererCullingOutput, visibleIndicesCount));
    registration.Class<BatchCullingContext>(PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_SEALED)
        .Field(PELMAR_MEMBER(BatchCullingContext, cullingPlanes))
        .Field(PELMAR_MEMBER(BatchCullingContext, batchVisibility))
        .Field(PELMAR_MEMBER(BatchCullingContext, visibleIndices))
        .Field(PELMAR_MEMBER(BatchCullingContext, lodParameters))
        .Constructor<&BatchCullingContext::Construct>();
    auto batchGroup = registration.Class<BatchRendererGroup>(PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_SEALED);
    registration.Check(RegisterNestedDelegate(registration.Image(), batchGroup.Get(), "OnPerformCulling") != nullptr,
                       "ZeltoEngine.Rendering.BatchRendererGroup/OnPerformCulling", "the delegate type cannot be registered");
    batchGroup.Field(PELMAR_MEMBER(BatchRendererGroup, m_GroupHandle), PELMAR_FIELD_ATTR_PRIVATE)
        .Field(PELMAR_MEMBER(BatchRendererGroup, m_PerformCulling), PELMAR_FIELD_ATTR_PRIVATE)
        .Method<&BatchRendererGroup::InvokeOnPerformCulling>("InvokeOnPerformCulling", kEngineEntry, {required});
}
} // namespace ZeltoEngine
