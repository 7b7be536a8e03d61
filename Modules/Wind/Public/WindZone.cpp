/*
 * Works out the wind one zone gives a box, and links zones into the manager's ring. Both wind
 * queries branch on the mode: a directional zone reaches any box along its normalised forward
 * axis, while other modes first ask the falloff and give nothing when it is zero or less. The
 * vector query reports a steady strength; the force query adds a pulse over time and turbulence.
 */
#include "Modules/Wind/Public/WindZone.h"

#include <algorithm>
#include <cmath>

void WindZoneListNode::InsertBefore(WindZoneListNode& head)
{
    Unlink();
    if (!head.IsLinked())
    {
        head.m_Next = &head;
        head.m_Prev = &head;
    }
    m_Next = &head;
    m_Prev = head.m_Prev;
    // head.m_Prev is still the old last node here, so this must run before the next line
    // overwrites it. In an empty ring it is the head itself, which makes this node both first and
    // last.
    head.m_Prev->m_Next = this;
    head.m_Prev = this;
}

void WindZoneListNode::Unlink()
{
    if (!IsLinked())
        return;
    m_Prev->m_Next = m_Next;
    m_Next->m_Prev = m_Prev;
    // Null links are what IsLinked tests, so a second Unlink, such as the one in ~WindZone, does
    // nothing.
    m_Prev = nullptr;
    m_Next = nullptr;
}

// Clamping the position to the box gives the box's nearest point. From (-5, 0.5, 0) to a box
// spanning -1 to 1 the distance is 4, so radius 10 gives 1 - 16/100 = 0.84. Inside the box the
// result is 1; past the radius it is negative.
float WindZone::SphericalFalloff(const AABB& bounds) const
{
    const Vector3f lo = bounds.GetMin();
    const Vector3f hi = bounds.GetMax();
    float squared = 0.0f;
    for (int axis = 0; axis < 3; ++axis)
    {
        const float p = (&m_Position.x)[axis];
        const float nearest = std::clamp(p, (&lo.x)[axis], (&hi.x)[axis]);
        squared += (p - nearest) * (p - nearest);
    }
    return 1.0f - squared / (m_Radius * m_Radius);
}

Vector3f WindZone::SphericalDirection(const AABB& bounds) const
{
    const Vector3f& c = bounds.GetCenter();
    const Vector3f& e = bounds.GetExtent();
    // Aim at a point half the extent above the centre, where foliage sits.
    const Vector3f target(c.x, c.y + 0.25f * ((c.y + e.y) - (c.y - e.y)), c.z);
    return Normalize(target - m_Position);
}

bool WindZone::ComputeWindVector(const AABB& bounds, Vector4f& out) const
{
    if (m_Mode != kWindZoneDirectional)
    {
        // The falloff only decides reach; trees get the full main strength.
        if (SphericalFalloff(bounds) <= 0.0f)
            return false;
        out = Vector4f(SphericalDirection(bounds), m_WindMain);
        return true;
    }
    out = Vector4f(Normalize(m_Forward), m_WindMain);
    return true;
}

Vector4f WindZone::ComputeWindForce(const AABB& bounds, float time) const
{
    const float kPi = 3.1415927f;
    const Vector3f& c = bounds.GetCenter();
    // The phase uses the box's centre and the time, not the zone's position, so boxes at different
    // x or z pulse out of step under the same zone.
    const float phase = (0.1f * c.x + time * kPi * m_WindPulseFrequency) + 0.1f * c.z;
    const float pulse = 1.0f + m_WindPulseMagnitude * (0.333f * (std::cos(phase) + std::cos(0.375f * phase) + std::cos(0.05f * phase)));
    if (m_Mode != kWindZoneDirectional)
    {
        const float falloff = SphericalFalloff(bounds);
        if (falloff <= 0.0f)
            return Vector4f(0.0f, 0.0f, 0.0f, 0.0f);
        const float scale = pulse * falloff;
        return Vector4f(SphericalDirection(bounds) * m_WindMain * scale, m_WindTurbulence * scale);
    }
    return Vector4f(Normalize(m_Forward) * m_WindMain * pulse, m_WindTurbulence * pulse);
}
