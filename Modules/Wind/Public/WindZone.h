#pragma once
// The wind maths of one wind zone. The zone component that owns this data
// (its serialized fields, enabling, linking into the manager's list) is not
// part of this library; whoever supplies a zone fills the fields below from
// its transform and settings and links `m_Node` into the manager's list
// (WindManager::GetWindZoneList) while it is enabled.
//
// Threads: main thread, like the manager that sums the zones.
// Nothing here fails or allocates.
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Math/Vector4.h"

// 0 = directional (blows everywhere along the forward axis); any other
// value = spherical (blows outward from the position within the radius).
enum WindZoneMode : int
{
    kWindZoneDirectional = 0,
    kWindZoneSpherical = 1,
};

class WindZone;

// One link of the manager's circular list of zones. A node that is not
// linked points at nothing.
struct WindZoneListNode
{
    WindZoneListNode* m_Prev = nullptr;
    WindZoneListNode* m_Next = nullptr;
    WindZone* m_Zone = nullptr;

    bool IsLinked() const { return m_Next != nullptr; }
    // Links this node before `head` (at the list's end). A linked node is
    // first unlinked.
    void InsertBefore(WindZoneListNode& head);
    void Unlink();
};

class WindZone
{
public:
    WindZone() { m_Node.m_Zone = this; }
    ~WindZone() { m_Node.Unlink(); }
    WindZone(const WindZone&) = delete;
    WindZone& operator=(const WindZone&) = delete;

    // Whether the zone reaches `bounds`; when it does, `out` is (direction,
    // main strength).
    bool ComputeWindVector(const AABB& bounds, Vector4f& out) const;
    // The pulsing force at `bounds` at `time` seconds since the scene loaded:
    // (direction x strength x pulse, turbulence x pulse).
    Vector4f ComputeWindForce(const AABB& bounds, float time) const;

    Vector3f m_Position{0.0f, 0.0f, 0.0f};
    Vector3f m_Forward{0.0f, 0.0f, 1.0f};  // the transform applied to the z axis
    WindZoneMode m_Mode = kWindZoneDirectional;
    float m_Radius = 20.0f;
    float m_WindMain = 1.0f;
    float m_WindTurbulence = 1.0f;
    float m_WindPulseMagnitude = 0.5f;
    float m_WindPulseFrequency = 0.01f;
    WindZoneListNode m_Node;

private:
    // 1 - d^2 / radius^2, d the distance from the position to the box.
    float SphericalFalloff(const AABB& bounds) const;
    Vector3f SphericalDirection(const AABB& bounds) const;
};
