/*
 * Keeps a cached position and cube probe for each transform that renderers name as their anchor.
 * Adding and removing anchors counts users; an entry is either live, with change and destruction
 * interest registered on its transform, or pending and listed in m_Pending. Destruction turns a
 * live entry into a pending one, and UpdateCachedReflectionProbes turns it back once the instance
 * ID resolves again. That update should follow the rebuild of the probe sample data, since
 * RefreshProbe copies each probe's current m_SampleIndex.
 */
#include "Runtime/Camera/ReflectionProbes/ReflectionProbeAnchorManager.h"

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/ReflectionProbes/ReflectionProbe.h"
#include "Runtime/Transform/Transform.h"
#include "Runtime/Transform/TransformChangeDispatch.h"
#include "Runtime/Transform/TransformHierarchy.h"
#include "Runtime/Transform/TransformHierarchyChangeDispatch.h"
#include "Runtime/Utilities/dynamic_array.h"

ReflectionProbeAnchorManager* ReflectionProbeAnchorManager::s_Instance = nullptr;

namespace
{
    // The live transform of an instance ID; null while it is not loaded.
    Transform* LiveTransform(int32_t id)
    {
        // The cast also yields null when the ID belongs to an object that is not a transform, so
        // such an anchor simply stays pending.
        return id != 0 ? dynamic_cast<Transform*>(Object::IDToPointer(id)) : nullptr;
    }
}

void ReflectionProbeAnchorManager::Initialize()
{
    if (s_Instance == nullptr)
        s_Instance = new ReflectionProbeAnchorManager();
}

void ReflectionProbeAnchorManager::Cleanup()
{
    delete s_Instance;
    s_Instance = nullptr;
}

ReflectionProbeAnchorManager::ReflectionProbeAnchorManager()
{
    // Without a dispatcher the system index stays -1, and UpdateCachedReflectionProbes then skips
    // its position step.
    if (TransformChangeDispatch::gTransformChangeDispatch != nullptr)
        m_ChangeSystem = TransformChangeDispatch::Get().RegisterSystem("ReflectionProbeAnchorManager::kChangeSystem",
                                                                       TransformChangeDispatch::kChangePosition);
    if (TransformHierarchyChangeDispatch::gTransformHierarchyChangeDispatch != nullptr)
        m_HierarchySystem = TransformHierarchyChangeDispatch::Get().RegisterSystem(
            "ReflectionProbeAnchorManager::kHierarchyChangeSystem",
            TransformHierarchyChangeDispatch::kHierarchyDestroyed | TransformHierarchyChangeDispatch::kHierarchyCleared, &HandleAnchorDestruction);
}

ReflectionProbeAnchorManager::~ReflectionProbeAnchorManager()
{
    // Pending entries have no interest registered, so only live ones are withdrawn. This must
    // happen before the systems are unregistered below, because SetInterested passes their
    // indexes.
    for (auto it = m_Anchors.begin(); it != m_Anchors.end(); ++it)
        if (!it->second.pending)
            SetInterested(it->first, false);
    if (TransformChangeDispatch::gTransformChangeDispatch != nullptr)
        TransformChangeDispatch::Get().UnregisterSystem(m_ChangeSystem);
    if (TransformHierarchyChangeDispatch::gTransformHierarchyChangeDispatch != nullptr)
        TransformHierarchyChangeDispatch::Get().UnregisterSystem(m_HierarchySystem);
}

void ReflectionProbeAnchorManager::SetInterested(int32_t id, bool interested)
{
    Transform* transform = LiveTransform(id);
    if (transform == nullptr)
        return;
    const TransformAccess access = transform->GetTransformAccess();
    if (access.IsNull())
        return;
    if (TransformChangeDispatch::gTransformChangeDispatch != nullptr)
        TransformChangeDispatch::Get().SetSystemInterested(access, m_ChangeSystem, interested);
    if (TransformHierarchyChangeDispatch::gTransformHierarchyChangeDispatch != nullptr)
        TransformHierarchyChangeDispatch::Get().SetSystemInterested(access, m_HierarchySystem, interested);
}

// The caller must have checked that the transform is live: the position is read through the
// pointer without a test. Interest is registered before the position is read, so later moves are
// reported from then on.
void ReflectionProbeAnchorManager::Cache(int32_t id, CachedAnchorData& data)
{
    data.pending = false;
    SetInterested(id, true);
    data.position = LiveTransform(id)->GetPosition();
    RefreshProbe(id, data);
}

void ReflectionProbeAnchorManager::RefreshProbe(int32_t id, CachedAnchorData& data)
{
    const Transform* transform = LiveTransform(id);
    // Cleared first, so an anchor whose probe was removed or changed to the quad kind falls back
    // to having none. An index that does not fit int16_t is treated the same way: 40000 exceeds
    // 32767 and leaves -1.
    data.probeIndex = -1;
    data.probeImportance = -1;
    if (const GameObject* gameObject = transform != nullptr ? transform->GetGameObjectPtr() : nullptr)
        if (const ReflectionProbe* probe = gameObject->QueryComponent<ReflectionProbe>())
            if (probe->m_Type == ReflectionProbe::kCube && probe->m_SampleIndex >= 0 && probe->m_SampleIndex <= INT16_MAX)
            {
                data.probeIndex = int16_t(probe->m_SampleIndex);
                data.probeImportance = probe->m_Importance;
            }
}

void ReflectionProbeAnchorManager::AddCachedAnchor(int32_t id)
{
    if (id == 0)
        return;
    auto found = m_Anchors.find(id);
    if (found == m_Anchors.end())
        found = m_Anchors.insert(id, CachedAnchorData()).first;
    CachedAnchorData& data = found->second;
    // Only the first user sets the entry up. If three renderers name one anchor, the first call
    // caches it or marks it pending, and the other two just raise refCount to 3.
    if (data.refCount == 0)
    {
        if (LiveTransform(id) != nullptr)
            Cache(id, data);
        else
        {
            data.pending = true;
            m_Pending.insert(id);
        }
    }
    ++data.refCount;
}

void ReflectionProbeAnchorManager::RemoveCachedAnchor(int32_t id)
{
    if (id == 0)
        return;
    auto found = m_Anchors.find(id);
    if (found == m_Anchors.end())
        return;
    CachedAnchorData& data = found->second;
    // The entry goes with its last user. A pending one has to leave m_Pending as well, or the next
    // update would go on checking an ID nobody uses.
    if (--data.refCount > 0)
        return;
    if (data.pending)
        m_Pending.erase(id);
    else
        SetInterested(id, false);
    m_Anchors.erase(id);
}

void ReflectionProbeAnchorManager::HandleAnchorDestruction(const TransformAccess* nodes, uint32_t count)
{
    if (s_Instance == nullptr)
        return;
    for (uint32_t i = 0; i < count; ++i)
    {
        const TransformAccess& access = nodes[i];
        if (access.IsNull() || access.hierarchy->transforms == nullptr)
            continue;
        const Transform* transform = access.hierarchy->transforms[access.index];
        if (transform == nullptr)
            continue;
        const int32_t id = transform->GetInstanceID();
        // Interest is withdrawn through the access handed in, while the node can still be reached.
        // Cache registers it afresh on the transform that later carries this ID.
        if (TransformChangeDispatch::gTransformChangeDispatch != nullptr)
            TransformChangeDispatch::Get().SetSystemInterested(access, s_Instance->m_ChangeSystem, false);
        if (TransformHierarchyChangeDispatch::gTransformHierarchyChangeDispatch != nullptr)
            TransformHierarchyChangeDispatch::Get().SetSystemInterested(access, s_Instance->m_HierarchySystem, false);
        auto found = s_Instance->m_Anchors.find(id);
        if (found == s_Instance->m_Anchors.end())
            found = s_Instance->m_Anchors.insert(id, CachedAnchorData()).first;
        // refCount is left alone: the renderers still name this anchor and will each call
        // RemoveCachedAnchor later.
        found->second.pending = true;
        s_Instance->m_Pending.insert(id);
    }
}

void ReflectionProbeAnchorManager::UpdateCachedReflectionProbes()
{
    // Loaded IDs are gathered first because the second loop erases from m_Pending, which must not
    // change while it is being iterated.
    dynamic_array<int32_t> loaded(kMemTempAlloc);
    for (int32_t id : m_Pending)
        if (LiveTransform(id) != nullptr)
            loaded.push_back(id);
    for (int32_t id : loaded)
    {
        m_Pending.erase(id);
        auto found = m_Anchors.find(id);
        if (found != m_Anchors.end())
            Cache(id, found->second);
    }
    // Positions follow only the transforms that moved; every cached
    // anchor's probe is looked at again, since probes register and
    // unregister without their transform changing.
    if (TransformChangeDispatch::gTransformChangeDispatch != nullptr && m_ChangeSystem >= 0)
    {
        dynamic_array<TransformAccessReadOnly> changed(kMemTempAlloc);
        TransformChangeDispatch::Get().GetAndClearChangedTransforms(m_ChangeSystem, changed);
        for (const TransformAccessReadOnly& access : changed)
        {
            const Transform* transform = access.hierarchy != nullptr && access.hierarchy->transforms != nullptr ? access.hierarchy->transforms[access.index] : nullptr;
            if (transform == nullptr)
                continue;
            // The dispatcher can report transforms that are no longer anchors. Pending entries are
            // passed over, as Cache reads their position when they load.
            auto found = m_Anchors.find(transform->GetInstanceID());
            if (found != m_Anchors.end() && !found->second.pending)
                found->second.position = transform->GetPosition();
        }
    }
    for (auto it = m_Anchors.begin(); it != m_Anchors.end(); ++it)
        if (!it->second.pending)
            RefreshProbe(it->first, it->second);
}

const ReflectionProbeAnchorManager::CachedAnchorData* ReflectionProbeAnchorManager::FindAnchor(int32_t id) const
{
    // The pointer refers into the map, so it must not be kept across calls that add or remove
    // anchors.
    auto found = m_Anchors.find(id);
    return found != m_Anchors.end() ? &found->second : nullptr;
}

Vector3f ReflectionProbeAnchorManager::GetCachedProbeAnchorPosition(int32_t id) const
{
    // A pending anchor still answers with its last cached position; only an unknown ID gives the
    // origin.
    const CachedAnchorData* data = FindAnchor(id);
    return data != nullptr ? data->position : Vector3f(0, 0, 0);
}

bool ReflectionProbeAnchorManager::FindCachedReflectionProbeFromAnchor(int32_t anchorInstanceID, const AABB& box, AABB& outBox, int16_t& outIndex,
                                                                       int16_t& outImportance) const
{
    // The outputs are set up front so that the early return already holds the answer for a
    // renderer without a usable anchor.
    outBox = box;
    outIndex = -1;
    outImportance = -1;
    const CachedAnchorData* data = anchorInstanceID != 0 ? FindAnchor(anchorInstanceID) : nullptr;
    if (data == nullptr || data->pending)
        return false;
    if (data->probeIndex >= 0)
    {
        outIndex = data->probeIndex;
        outImportance = data->probeImportance;
        return true;
    }
    // Only the centre moves. A renderer box centred at (5, 0, 0) with extents (1, 2, 3) and an
    // anchor at (0, 10, 0) give a box centred at (0, 10, 0) with extents (1, 2, 3). The false
    // result means the caller still has to choose probes with it.
    outBox = AABB(data->position, box.GetExtent());
    return false;
}
