#pragma once
// The engine's wind service, as the modules that blow things (tree wind,
// physics-driven consumers) see it. Reached through GetIWind(); null when no
// wind module registered itself. Main thread only.
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Math/Vector4.h"

class GameObject;
struct WindZoneListNode;

class IWind
{
public:
    virtual ~IWind() = default;
    // The sum of every zone's pulsing force at the box (x, y, z: direction x
    // strength x pulse; w: turbulence x pulse).
    virtual Vector4f ComputeWindForce(const AABB& bounds) = 0;
    // The sum of direction x strength over the zones of `mode` that reach the
    // box.
    virtual Vector3f ComputeWindVector(const AABB& bounds, int mode) = 0;
    // The head of the zones' list, for zones to link into.
    virtual WindZoneListNode& GetWindZoneList() = 0;
    // The game object's wind-zone list element, or null when it has none.
    virtual WindZoneListNode* QueryWindZoneComponent(GameObject* gameObject) = 0;
};
