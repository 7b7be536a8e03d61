/*
 * Implements the box operations that work corner by corner or axis by axis.
 */
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Math/Matrix4x4.h"

#include <algorithm>
#include <cmath>

const AABB AABB::zero(Vector3f(0, 0, 0), Vector3f(0, 0, 0));
const BoundsInt BoundsInt::zero = {{0, 0, 0}, {0, 0, 0}};

void AABB::CalculateVertices(Vector3f out[8]) const
{
    for (int i = 0; i < 8; ++i)
    {
        out[i] = Vector3f((i & 1) ? m_Center.x + m_Extent.x : m_Center.x - m_Extent.x,
                          (i & 2) ? m_Center.y + m_Extent.y : m_Center.y - m_Extent.y,
                          (i & 4) ? m_Center.z + m_Extent.z : m_Center.z - m_Extent.z);
    }
}

void TransformAABBSlow(const AABB& box, const Matrix4x4f& matrix, AABB& result)
{
    Vector3f v[8];
    box.CalculateVertices(v);
    MinMaxAABB bounds;
    for (const Vector3f& p : v)
        bounds.Encapsulate(matrix.MultiplyPoint3(p));
    // Written last, after the corners have been copied out, so `result` may be the same object as
    // `box`.
    result = AABB(bounds);
}

bool IsContainedInAABB(const AABB& inner, const AABB& outer)
{
    const Vector3f innerMin = inner.GetMin(), innerMax = inner.GetMax();
    const Vector3f outerMin = outer.GetMin(), outerMax = outer.GetMax();
    for (int i = 0; i < 3; ++i)
        if (!(innerMin[i] >= outerMin[i] && innerMax[i] <= outerMax[i]))
            return false;
    return true;
}

float CalculateSqrDistance(const Vector3f& p, const AABB& box)
{
    float sum = 0.0f;
    for (int i = 0; i < 3; ++i)
    {
        // With centre 0, half-size 1 and p = 3, the axis gives 3 - 1 = 2 and adds 4. Between the
        // two faces the difference is negative and is clamped to 0.
        const float d = std::max(std::fabs(p[i] - box.m_Center[i]) - box.m_Extent[i], 0.0f);
        sum += d * d;
    }
    return sum;
}
