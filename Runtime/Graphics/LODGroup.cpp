/*
 * Connects a group's levels and their renderers to a record in the LOD group manager. Enable takes
 * the record, registers interest in the transform's changes, fills the record and links the
 * renderers; Disable undoes this, and the destructor calls it. A record index above 0 is what
 * marks the group as enabled. Setters store their value first and pass it on only while the group
 * is enabled. Levels list renderers by instance ID, which are resolved to pointers when the group
 * links them.
 */
#include "Runtime/Graphics/LODGroup.h"

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Graphics/LODGroupManager.h"
#include "Runtime/Graphics/Renderer.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Transform/Transform.h"
#include "Runtime/Transform/TransformChangeDispatch.h"

#include <algorithm>
#include <cmath>

namespace
{
    // Gives null for ID 0, for an ID that finds no object and for an object that is not a
    // Renderer, so callers can simply skip such list entries.
    Renderer* ResolveRenderer(int32_t instanceID)
    {
        Object* object = instanceID != 0 ? InstanceIDToObject(instanceID) : nullptr;
        return object != nullptr && object->Is<Renderer>() ? static_cast<Renderer*>(object) : nullptr;
    }

    // Switches the position/rotation and scale systems separately: one whose index is -1 is
    // skipped without affecting the other.
    void SetTransformInterest(Transform& transform, bool interested)
    {
        TransformChangeDispatch* dispatch = TransformChangeDispatch::gTransformChangeDispatch;
        if (dispatch == nullptr)
            return;
        const TransformAccess access = transform.GetTransformAccess();
        if (access.IsNull())
            return;
        if (GetLODGroupPositionRotationSystem() != -1)
            dispatch->SetSystemInterested(access, GetLODGroupPositionRotationSystem(), interested);
        if (GetLODGroupScaleSystem() != -1)
            dispatch->SetSystemInterested(access, GetLODGroupScaleSystem(), interested);
    }
}

LODGroup::LODGroup(Transform& transform, MemLabelId label)
    : m_Transform(transform), m_Label(label), m_LODs(label), m_CachedRenderers(label)
{
}

LODGroup::~LODGroup()
{
    Disable();
}

int32_t LODGroup::GetContextInstanceID() const
{
    const GameObject* gameObject = m_Transform.GetGameObjectPtr();
    return gameObject != nullptr ? gameObject->GetInstanceID() : m_Transform.GetInstanceID();
}

bool LODGroup::Enable()
{
    if (IsEnabled())
        return true;
    LODGroupManager* manager = GetLODGroupManagerPtr();
    if (manager == nullptr)
    {
        ErrorString("LODGroup: no LOD group manager exists; the group stays disabled");
        return false;
    }
    const int index = manager->AddLODGroup(*this, m_Transform);
    // Index 0 stands for "no group", so it counts as a failure just like a negative result.
    if (index <= 0)
    {
        DebugStringToFileFormatted(kError, __FILE__, __LINE__, GetContextInstanceID(), "%s",
                                   "LODGroup: the transform already has an enabled LOD group; this one stays disabled");
        return false;
    }
    // Must be set before UpdateRecord, which returns early while the index is 0. The forced mask
    // is sent next because ForceLOD on a disabled group only stores it.
    m_RecordIndex = index;
    manager->SetForceLODMask(index, m_ForceLODMask);
    SetTransformInterest(m_Transform, true);
    UpdateRecord();
    LinkRenderers();
    return true;
}

void LODGroup::Disable()
{
    if (!IsEnabled())
        return;
    UnlinkRenderers();
    SetTransformInterest(m_Transform, false);
    // A manager destroyed before the group took the record with it.
    if (LODGroupManager* manager = GetLODGroupManagerPtr())
        if (size_t(m_RecordIndex) < manager->GetLODGroupCount() && manager->GetLODGroupDesc(m_RecordIndex).lodGroup == this)
            manager->RemoveLODGroup(m_RecordIndex);
    // Reset even when the manager or its record is already gone, so that a second Disable does
    // nothing.
    m_RecordIndex = 0;
}

bool LODGroup::SetLODs(const LOD* lods, int count)
{
    if (count < 0 || count > kMaxLODLevels || (count > 0 && lods == nullptr))
    {
        DebugStringToFileFormatted(kError, __FILE__, __LINE__, GetContextInstanceID(),
                                   "LODGroup: %d levels given; a group has 0 to %d", count, int(kMaxLODLevels));
        return false;
    }
    const bool enabled = IsEnabled();
    // Without this, renderers absent from the new levels would go on pointing at this group. On a
    // disabled group the levels are only stored, and Enable links them later.
    if (enabled)
        UnlinkRenderers();
    m_LODs.clear();
    for (int i = 0; i < count; ++i)
        m_LODs.push_back(lods[i]);
    if (enabled)
    {
        UpdateRecord();
        LinkRenderers();
    }
    return true;
}

void LODGroup::SetLocalReferencePoint(const Vector3f& point)
{
    m_LocalReferencePoint = point;
    Refresh();
}

void LODGroup::SetSize(float size)
{
    m_Size = size;
    Refresh();
}

void LODGroup::SetFadeMode(FadeMode mode)
{
    m_FadeMode = mode;
    Refresh();
}

void LODGroup::SetAnimateCrossFading(bool animate)
{
    m_AnimateCrossFading = animate;
    Refresh();
}

void LODGroup::SetLastLODBillboard(bool billboard)
{
    m_LastLODBillboard = billboard;
    Refresh();
}

void LODGroup::ForceLOD(int level)
{
    // Level 3 gives the mask 1 << 3 = 8. A level outside 0 to 7, such as -1, gives 0.
    m_ForceLODMask = level >= 0 && level < kMaxLODLevels ? uint8_t(1u << level) : 0;
    if (IsEnabled())
        if (LODGroupManager* manager = GetLODGroupManagerPtr())
            manager->SetForceLODMask(m_RecordIndex, m_ForceLODMask);
}

// Lets the setters work on a disabled group too: the value is just kept, and Enable writes the
// record from it.
void LODGroup::Refresh()
{
    if (IsEnabled())
        UpdateRecord();
}

void LODGroup::UpdateRecord()
{
    LODGroupManager* manager = GetLODGroupManagerPtr();
    if (manager == nullptr || !IsEnabled())
        return;
    const Vector3f point = m_Transform.TransformPoint(m_LocalReferencePoint);
    // The size goes over in world units: a lossy scale of (-3, 1, 2) with m_Size 2 gives 3 * 2 =
    // 6.
    manager->UpdateLODGroupParameters(m_RecordIndex, *this, point, GetWorldSpaceScale() * m_Size);
}

float LODGroup::GetWorldSpaceScale() const
{
    const Vector3f scale = m_Transform.GetWorldScaleLossy();
    return std::max(std::fabs(scale.x), std::max(std::fabs(scale.y), std::fabs(scale.z)));
}

bool LODGroup::IsLastLODBillboard() const
{
    if (m_LODs.empty() || m_LODs.back().renderers.size() != 1)
        return false;
    const Renderer* renderer = ResolveRenderer(m_LODs.back().renderers[0]);
    if (renderer == nullptr)
        return false;
    // A billboard renderer qualifies whatever the flag says; a mesh renderer needs
    // m_LastLODBillboard as well.
    return renderer->GetRendererType() == kRendererBillboard || (m_LastLODBillboard && renderer->GetRendererType() == kRendererMesh);
}

// A renderer may be listed in several levels: levels 0 and 2 give the mask 1 | 4 = 5. One that is
// not listed gets mask 0 but still the group's record index, which is 0 while the group is
// disabled.
void LODGroup::GetLODGroupIndexAndMask(const Renderer* renderer, uint32_t& index, uint8_t& mask) const
{
    const int32_t id = renderer != nullptr ? renderer->GetInstanceID() : 0;
    mask = 0;
    for (size_t level = 0; level < m_LODs.size() && level < kMaxLODLevels; ++level)
        for (int32_t listed : m_LODs[level].renderers)
            if (listed == id)
            {
                mask |= uint8_t(1u << level);
                // Ends only the scan of this level's list; the remaining levels are still checked.
                break;
            }
    index = uint32_t(m_RecordIndex);
}

void LODGroup::RemoveFromCachedRenderers(Renderer* renderer)
{
    for (size_t i = 0; i < m_CachedRenderers.size(); ++i)
        if (m_CachedRenderers[i] == renderer)
        {
            // The last element fills the gap, which avoids shifting the rest but means the order
            // of the cached list carries no meaning.
            m_CachedRenderers[i] = m_CachedRenderers.back();
            m_CachedRenderers.pop_back();
            return;
        }
}

void LODGroup::LinkRenderers()
{
    for (const LOD& level : m_LODs)
        for (int32_t id : level.renderers)
        {
            Renderer* renderer = ResolveRenderer(id);
            // A renderer listed in more than one level is cached and linked once.
            if (renderer == nullptr || std::find(m_CachedRenderers.begin(), m_CachedRenderers.end(), renderer) != m_CachedRenderers.end())
                continue;
            // A renderer listed by another group moves to this one.
            if (LODGroup* previous = renderer->GetLODGroup(); previous != nullptr && previous != this)
                previous->RemoveFromCachedRenderers(renderer);
            m_CachedRenderers.push_back(renderer);
            // The back pointer is set before UpdateLODGroup is called, so that the renderer
            // already refers to this group during the update.
            renderer->SetLODGroup(this);
            renderer->UpdateLODGroup();
        }
}

// A renderer that now points at another group is left alone, since clearing its pointer would cut
// the newer link.
void LODGroup::UnlinkRenderers()
{
    // Renderers that went away removed themselves from the list.
    for (Renderer* renderer : m_CachedRenderers)
        if (renderer->GetLODGroup() == this)
        {
            renderer->SetLODGroup(nullptr);
            renderer->UpdateLODGroup();
        }
    m_CachedRenderers.clear();
}
