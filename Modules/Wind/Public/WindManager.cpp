/*
 * Keeps the scene's wind zones in a circular list and adds up what they give for a box. m_Zones is
 * a head with no zone of its own, so a walk starts at its m_Next and stops on coming back to it,
 * and an empty list gives zero sums. Callers reach the manager through IWind once
 * InitializeWindManager has registered it.
 */
#include "Modules/Wind/Public/WindManager.h"
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Interfaces/ModuleInterfaces.h"
#include "Runtime/Misc/TimeManager.h"

namespace
{
    WindManager* s_WindManager = nullptr;
}

WindManager::WindManager()
{
    m_Zones.m_Next = &m_Zones;
    m_Zones.m_Prev = &m_Zones;
}

WindManager::~WindManager()
{
    // Zones outlive the manager only by mistake; leave them unlinked rather
    // than pointing at freed memory.
    while (m_Zones.m_Next != &m_Zones)
        m_Zones.m_Next->Unlink();
    m_Zones.m_Next = &m_Zones;
    m_Zones.m_Prev = &m_Zones;
}

// Strength and turbulence are both plain sums: two equal zones blowing in opposite directions
// cancel in x, y and z, while their turbulence in w doubles.
Vector4f WindManager::ComputeWindForceAt(const AABB& bounds, float time) const
{
    Vector4f sum(0.0f, 0.0f, 0.0f, 0.0f);
    for (const WindZoneListNode* n = m_Zones.m_Next; n != &m_Zones; n = n->m_Next)
    {
        const Vector4f f = n->m_Zone->ComputeWindForce(bounds, time);
        sum = Vector4f(sum.x + f.x, sum.y + f.y, sum.z + f.z, sum.w + f.w);
    }
    return sum;
}

Vector4f WindManager::ComputeWindForce(const AABB& bounds)
{
    const TimeManager& clock = GetTimeManager();
    const float time = float(clock.GetCurTime() + clock.GetLevelLoadOffset());
    return ComputeWindForceAt(bounds, time);
}

Vector3f WindManager::ComputeWindVector(const AABB& bounds, int mode)
{
    Vector3f sum(0.0f, 0.0f, 0.0f);
    for (const WindZoneListNode* n = m_Zones.m_Next; n != &m_Zones; n = n->m_Next)
    {
        const WindZone& zone = *n->m_Zone;
        Vector4f out;
        // The mode must match exactly, and out is read only after the zone has reported that it
        // reaches the box.
        if (int(zone.m_Mode) == mode && zone.ComputeWindVector(bounds, out))
            sum += Vector3f(out.x, out.y, out.z) * out.w;
    }
    return sum;
}

WindZoneListNode* WindManager::QueryWindZoneComponent(GameObject*)
{
    return nullptr;
}

WindManager* WindManager::GetIfInitialized()
{
    return s_WindManager;
}

void InitializeWindManager()
{
    if (s_WindManager != nullptr)
        return;
    s_WindManager = ZELTO_NEW(WindManager, kMemManager)();
    SetIWind(s_WindManager);
}

void DestroyWindManager()
{
    if (s_WindManager == nullptr)
        return;
    // Unregistering comes before the delete, so GetIWind does not hand out a freed manager. A
    // different IWind registered in the meantime is left in place.
    if (GetIWind() == s_WindManager)
        SetIWind(nullptr);
    ZELTO_DELETE(s_WindManager, kMemManager);
}
