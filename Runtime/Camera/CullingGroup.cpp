/*
 * Keeps a state byte per bounding sphere and reports changed bytes to a callback. Cull rewrites
 * the current bytes, distance band first and visibility second; the notify methods compare them
 * with the last reported bytes, build events and copy the reported values over. The manager
 * finishes culling its groups for a camera before it notifies, so callbacks see finished states.
 * NotifyVisible has to run before NotifyInvisible, which sends whatever differences are left.
 */
#include "Runtime/Camera/CullingGroup.h"

#include "Runtime/Camera/CullingKernels.h"
#include "Runtime/Core/RegisterRuntimeInitializeAndCleanup.h"

#include <algorithm>

namespace
{
    // Band indices live in seven bits of the state byte.
    constexpr size_t kMaxBands = 127;
}

CullingGroup::CullingGroup() : m_State(kMemRenderer), m_PrevState(kMemRenderer), m_BandThresholds(kMemRenderer)
{
}

void CullingGroup::SetBoundingSpheres(const Vector4f* spheres, uint32_t count)
{
    // Pointer and count are normalised together: a null array gives count 0, so loops bounded by
    // m_SphereCount do not read through null.
    m_Spheres = count != 0 ? spheres : nullptr;
    m_SphereCount = m_Spheres != nullptr ? count : 0;
    m_State.clear();
    m_State.resize_initialized(m_SphereCount, uint8_t(0));
    m_PrevState.clear();
    m_PrevState.resize_initialized(m_SphereCount, uint8_t(0));
}

bool CullingGroup::SetBoundingDistances(const float* distances, size_t count)
{
    if (count > kMaxBands || (count != 0 && distances == nullptr))
        return false;
    // Reached only for accepted input, so a refused call keeps the former thresholds. With 127
    // thresholds the highest band is 127, which just fits kBandMask.
    m_BandThresholds.assign(distances, distances + count);
    return true;
}

void CullingGroup::SetEventCallback(EventCallback callback, void* userData)
{
    m_Callback = callback;
    m_CallbackUserData = userData;
}

void CullingGroup::CalculateDistanceIndices(uint32_t begin, uint32_t end)
{
    for (uint32_t i = begin; i < end; ++i)
    {
        const Vector4f& s = m_Spheres[i];
        const Vector3f d(s.x - m_ReferencePoint.x, s.y - m_ReferencePoint.y, s.z - m_ReferencePoint.z);
        const float distanceSq = d.x * d.x + d.y * d.y + d.z * d.z;
        uint8_t band = 0;
        for (float t : m_BandThresholds)
        {
            const float reach = s.w + t;
            // Comparing squares avoids a square root. With radius 1, thresholds 10 and 20 and a
            // centre 15 away, 225 > 121 counts but 225 > 441 does not, giving band 1.
            if (distanceSq > reach * reach)
                ++band;
        }
        // Overwrites the whole byte, visible bit included, so visibility has to be computed
        // afterwards.
        m_State[i] = band;
    }
}

void CullingGroup::Cull(const CullingParameters& parameters, uint32_t begin, uint32_t end)
{
    end = std::min(end, m_SphereCount);
    if (begin >= end)
        return;
    const bool hasBands = !m_BandThresholds.empty();
    if (hasBands)
        CalculateDistanceIndices(begin, end);
    CullBoundingSpheresWithoutUmbra(parameters, m_Spheres, int(begin), int(end), m_State.data(), kVisibleBit, true);
    // Only a group with bands has a last band to be beyond.
    if (hasBands && !m_VisibleBeyondLastBand)
    {
        // A sphere past all n thresholds has band n. With two thresholds, 0x82 becomes 0x02: the
        // band stays, the visible bit goes.
        const size_t bandCount = m_BandThresholds.size();
        for (uint32_t i = begin; i < end; ++i)
            if ((m_State[i] & kBandMask) >= bandCount)
                m_State[i] &= uint8_t(~kVisibleBit);
    }
}

void CullingGroup::NotifyVisible()
{
    dynamic_array<CullingGroupEvent> events(kMemTempAlloc);
    for (uint32_t i = 0; i < m_SphereCount; ++i)
    {
        if ((m_State[i] & kVisibleBit) == 0 || m_State[i] == m_PrevState[i])
            continue;
        events.push_back(CullingGroupEvent{int32_t(i), m_PrevState[i], m_State[i]});
        m_PrevState[i] = m_State[i];
    }
    SendEvents(events.data(), events.size());
}

void CullingGroup::NotifyInvisible()
{
    dynamic_array<CullingGroupEvent> events(kMemTempAlloc);
    for (uint32_t i = 0; i < m_SphereCount; ++i)
    {
        // Needs no visibility test: once NotifyVisible has recorded its spheres, those that still
        // differ are invisible.
        if (m_State[i] == m_PrevState[i])
            continue;
        events.push_back(CullingGroupEvent{int32_t(i), m_PrevState[i], m_State[i]});
        m_PrevState[i] = m_State[i];
    }
    SendEvents(events.data(), events.size());
}

void CullingGroup::SendEvents(const CullingGroupEvent* events, size_t count)
{
    // The callers have already recorded the states, so changes found while no callback is set are
    // not sent again to one set later.
    if (m_Callback != nullptr)
        m_Callback(*this, events, count, m_CallbackUserData);
}

namespace
{
    CullingGroupManager* s_CullingGroupManager = nullptr;
    RegisterRuntimeInitializeAndCleanup s_CullingGroupManagerRegistrar(&InitializeCullingGroupManager, &CleanupCullingGroupManager, 0);
}

void InitializeCullingGroupManager(void*)
{
    if (s_CullingGroupManager == nullptr)
        s_CullingGroupManager = ZELTO_NEW(CullingGroupManager, kMemRenderer)();
}

void CleanupCullingGroupManager(void*)
{
    if (s_CullingGroupManager != nullptr)
        ZELTO_DELETE(s_CullingGroupManager, kMemRenderer);
    s_CullingGroupManager = nullptr;
}

CullingGroupManager* GetCullingGroupManager()
{
    return s_CullingGroupManager;
}

CullingGroupManager::CullingGroupManager() : m_Groups(kMemRenderer)
{
}

void CullingGroupManager::AddCullingGroup(CullingGroup* group)
{
    if (group == nullptr || std::find(m_Groups.begin(), m_Groups.end(), group) != m_Groups.end())
        return;
    m_Groups.push_back(group);
}

void CullingGroupManager::RemoveCullingGroup(CullingGroup* group)
{
    // The list holds plain pointers, so a group has to be removed before it is destroyed.
    auto it = std::find(m_Groups.begin(), m_Groups.end(), group);
    if (it != m_Groups.end())
        m_Groups.erase(it);
}

void CullingGroupManager::CullAndSendEvents(const CullingParameters& parameters, int cameraInstanceID)
{
    for (CullingGroup* group : m_Groups)
    {
        const int target = group->GetTargetCamera();
        if (target == 0 || target == cameraInstanceID)
            group->Cull(parameters, 0, group->GetSphereCount());
    }
    for (CullingGroup* group : m_Groups)
    {
        // Groups without a target were culled above but get no events here, so their differences
        // stay pending.
        if (group->GetTargetCamera() != cameraInstanceID)
            continue;
        group->NotifyVisible();
        group->NotifyInvisible();
    }
}
