#pragma once
// The engine's wind service: the list of wind zones in the scene and the sums
// over it that tree wind and physics consumers ask for. Built at runtime start
// (InitializeWindManager, from the stripped modules' set-up list), when it
// registers itself as the engine's IWind; destroyed at runtime clean-up, when
// it unregisters, unlinks every zone still in its list and frees itself.
//
// In this library no wind-zone component exists, so the list stays empty and
// both sums are zero; zones supplied by other code link their node into
// GetWindZoneList().
//
// Threads: main thread only. Nothing fails; the sums never allocate.
#include "Modules/Wind/Public/WindZone.h"
#include "Runtime/Interfaces/IWind.h"

class WindManager : public IWind
{
public:
    WindManager();
    ~WindManager() override;
    WindManager(const WindManager&) = delete;
    WindManager& operator=(const WindManager&) = delete;

    Vector4f ComputeWindForce(const AABB& bounds) override;
    Vector3f ComputeWindVector(const AABB& bounds, int mode) override;
    WindZoneListNode& GetWindZoneList() override { return m_Zones; }
    // No wind-zone component is registered in this library: always null.
    WindZoneListNode* QueryWindZoneComponent(GameObject* gameObject) override;

    // The force sum at an explicit time (seconds since the scene loaded);
    // ComputeWindForce reads that time from the time manager.
    Vector4f ComputeWindForceAt(const AABB& bounds, float time) const;

    // The manager built at runtime start, or null outside it.
    static WindManager* GetIfInitialized();

private:
    WindZoneListNode m_Zones;  // the circular list's head; holds no zone
};

// The runtime start and clean-up pair (order 0).
void InitializeWindManager();
void DestroyWindManager();
