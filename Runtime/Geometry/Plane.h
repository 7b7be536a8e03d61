#pragma once
// Plane n.p + d = 0; the inside is n.p + d >= 0.
#include "Runtime/Math/Vector3.h"

class Plane
{
public:
    Vector3f normal;
    float distance;

    Plane() = default;
    Plane(float a, float b, float c, float d) : normal(a, b, c), distance(d) {}
    Plane(const Vector3f& n, float d) : normal(n), distance(d) {}

    const Vector3f& GetNormal() const { return normal; }
    float GetDistanceToPoint(const Vector3f& p) const { return Dot(normal, p) + distance; }

    // Plane through a point with the given unit normal.
    void SetNormalAndPosition(const Vector3f& n, const Vector3f& p)
    {
        normal = n;
        distance = -Dot(n, p);
    }
};
