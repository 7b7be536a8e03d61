/*
 * Decides whether boxes, spheres, planes, rays, segments and capsules meet, keeping no state
 * between calls. A set of planes describes a convex volume, and the box and sphere tests against
 * it reject once a single plane has the whole shape behind it, so a shape near a corner of the
 * volume can pass without touching it. The packed versions do this for four planes at a time and
 * read the layout written by PrepareOptimizedPlanes, which must run first.
 */
#include "Runtime/Geometry/Intersection.h"

#include <algorithm>
#include <cmath>
#include <immintrin.h>

bool IntersectAABBAABB(const AABB& a, const AABB& b)
{
    const Vector3f d = Abs(b.m_Center - a.m_Center);
    const Vector3f e = a.m_Extent + b.m_Extent;
    // Centres 2 apart with extents of 1 each give 2 < 2, which is false.
    return d.x < e.x && d.y < e.y && d.z < e.z;
}

bool IntersectAABBAABB(const MinMaxAABB& a, const MinMaxAABB& b)
{
    if (a.m_Min.x > b.m_Max.x || b.m_Min.x > a.m_Max.x) return false;
    if (a.m_Min.y > b.m_Max.y || b.m_Min.y > a.m_Max.y) return false;
    if (a.m_Min.z > b.m_Max.z || b.m_Min.z > a.m_Max.z) return false;
    return true;
}

bool IntersectionAABBAABB(const MinMaxAABB& a, const MinMaxAABB& b, MinMaxAABB* outBox)
{
    if (!IntersectAABBAABB(a, b))
        return false;
    // The test above guarantees min <= max on each axis; boxes that only touch give a result of
    // zero thickness.
    outBox->m_Min = max(a.m_Min, b.m_Min);
    outBox->m_Max = min(a.m_Max, b.m_Max);
    return true;
}

bool IntersectAABBSphere(const AABB& box, const Sphere& sphere)
{
    // Comparing squares avoids a square root. A zero radius never hits, even inside the box,
    // because 0 < 0 is false.
    return CalculateSqrDistance(sphere.m_Center, box) < sphere.m_Radius * sphere.m_Radius;
}

bool IntersectTransformedAABBSphere(const AABB& box, const Matrix4x4f& m, TransformType type, const Sphere& sphere)
{
    if ((type & kNonUniformScaleTransform) == 0)
    {
        // Rigid or uniformly scaled: take the sphere into the box's space.
        const float s = type != kNoScaleTransform ? 1.0f / Magnitude(m.GetAxisX()) : 1.0f;
        const Vector3f rel = sphere.m_Center - m.GetPosition();
        // The axes still carry the scale, so each dot product is the box-space coordinate times
        // the scale squared; s * s removes that, while the radius needs s once. At scale 2, an
        // offset of 4 along x gives 8, then 8 / 4 = 2.
        const Vector3f local(Dot(m.GetAxisX(), rel), Dot(m.GetAxisY(), rel), Dot(m.GetAxisZ(), rel));
        return IntersectAABBSphere(box, Sphere(local * (s * s), sphere.m_Radius * s));
    }

    const Vector3f worldCenter = m.MultiplyPoint3(box.m_Center);
    const Vector3f toSphere = sphere.m_Center - worldCenter;
    const float r2 = sphere.m_Radius * sphere.m_Radius;
    if (SqrMagnitude(toSphere) < r2)
        return true;

    Vector3f axis[3] = {m.GetAxisX(), m.GetAxisY(), m.GetAxisZ()};
    float length[3];
    for (int i = 0; i < 3; ++i)
    {
        length[i] = Magnitude(axis[i]);
        // A collapsed axis becomes zero, since dividing by its length would spread NaN into the
        // tests below.
        axis[i] = length[i] > 0.0f ? axis[i] / length[i] : Vector3f(0, 0, 0);
    }
    const bool orthogonal = std::fabs(Dot(axis[0], axis[1])) <= 1e-4f && std::fabs(Dot(axis[0], axis[2])) <= 1e-4f &&
                            std::fabs(Dot(axis[1], axis[2])) <= 1e-4f;
    if (orthogonal)
    {
        float sum = 0.0f;
        for (int i = 0; i < 3; ++i)
        {
            // Extent times axis length is the half size in world units. An offset of 5 against
            // extent 1 and length 2 leaves 3 outside, adding 9; an offset within the box adds
            // nothing.
            const float d = std::max(std::fabs(Dot(toSphere, axis[i])) - box.m_Extent[i] * length[i], 0.0f);
            sum += d * d;
        }
        return sum < r2;
    }

    // Skewed: measure along the face normals of the parallelepiped.
    Matrix4x4f basis;
    basis.SetBasis(axis[0], axis[1], axis[2]);
    Matrix4x4f inverse;
    // Row j of the inverse is perpendicular to the other two axes, which makes it the normal of
    // face pair j.
    InvertMatrix4x4_General3D(basis.GetPtr(), inverse.GetPtr());
    float maxDistance = 0.0f;
    for (int j = 0; j < 3; ++j)
    {
        // Column j of the transposed inverse is row j of the inverse.
        Vector3f n(inverse.Get(j, 0), inverse.Get(j, 1), inverse.Get(j, 2));
        const float len = Magnitude(n);
        n = len < 1e-5f ? Vector3f(0, 0, 0) : n / len;
        const float halfThickness = std::fabs(box.m_Extent[j] * length[j] * Dot(axis[j], n));
        const float d = std::max(std::fabs(Dot(toSphere, n)) - halfThickness, 0.0f);
        // The largest gap between the face pairs is at most the true distance, so near edges and
        // corners this branch leans towards reporting a hit.
        maxDistance = std::max(maxDistance, d);
    }
    return maxDistance < sphere.m_Radius;
}

namespace
{
    inline bool IsOutsidePlane(const AABB& box, const Plane& p)
    {
        const Vector3f& n = p.normal;
        // Signed distance of the box corner farthest along the normal; if even that is negative,
        // the whole box is outside. For plane (-1, 0, 0, 1), centre x 3 and extent 0.5 it is 1 - 3
        // + 0.5 = -1.5.
        const float d = p.distance + Dot(n, box.m_Center) + std::fabs(n.x) * box.m_Extent.x +
                        std::fabs(n.y) * box.m_Extent.y + std::fabs(n.z) * box.m_Extent.z;
        return d < 0.0f;
    }
}

bool IntersectAABBFrustum(const AABB& box, const Plane* planes, uint32_t planeMask)
{
    // Stops after the highest set bit, so planes beyond it are not read; a zero mask accepts the
    // box.
    for (int i = 0; planeMask != 0; ++i, planeMask >>= 1)
        if ((planeMask & 1u) && IsOutsidePlane(box, planes[i]))
            return false;
    return true;
}

bool IntersectAABBPlaneBounds(const AABB& box, const Plane* planes, int planeCount)
{
    for (int i = 0; i < planeCount; ++i)
        if (IsOutsidePlane(box, planes[i]))
            return false;
    return true;
}

bool IntersectAABBFrustumFull(const AABB& box, const Plane planes[6])
{
    return IntersectAABBPlaneBounds(box, planes, 6);
}

int PrepareOptimizedPlanes(const Plane* planes, int planeCount, Vector4f* out)
{
    if (planeCount <= 0)
        return 0;
    // Six planes give 9 & ~3 = 8.
    const int padded = (planeCount + 3) & ~3;
    for (int group = 0; group < padded; group += 4)
    {
        Vector4f* g = out + group;
        for (int lane = 0; lane < 4; ++lane)
        {
            // Repeating the last plane fills the spare lanes without changing the outcome, as it
            // only repeats a test already made.
            const Plane& p = planes[std::min(group + lane, planeCount - 1)];
            g[0][lane] = p.normal.x;
            g[1][lane] = p.normal.y;
            g[2][lane] = p.normal.z;
            g[3][lane] = p.distance;
        }
    }
    return padded;
}

int PrepareOptimizedPlanes(const Plane* planes, int planeCount, Vector4f* out, int)
{
    return PrepareOptimizedPlanes(planes, planeCount, out);
}

bool IntersectAABBPlaneBoundsOptimized(const AABB& box, const Vector4f* packed, int paddedPlaneCount)
{
    const __m128 cx = _mm_set1_ps(box.m_Center.x), cy = _mm_set1_ps(box.m_Center.y), cz = _mm_set1_ps(box.m_Center.z);
    const __m128 ex = _mm_set1_ps(box.m_Extent.x), ey = _mm_set1_ps(box.m_Extent.y), ez = _mm_set1_ps(box.m_Extent.z);
    // Only the sign bit is set, so andnot with it yields absolute values.
    const __m128 signMask = _mm_set1_ps(-0.0f);
    // Each step reads four vectors, so the count must be the padded one, not the number of planes.
    for (int i = 0; i < paddedPlaneCount; i += 4)
    {
        const __m128 nx = _mm_loadu_ps(packed[i + 0].GetPtr());
        const __m128 ny = _mm_loadu_ps(packed[i + 1].GetPtr());
        const __m128 nz = _mm_loadu_ps(packed[i + 2].GetPtr());
        const __m128 d = _mm_loadu_ps(packed[i + 3].GetPtr());
        __m128 dist = _mm_add_ps(d, _mm_add_ps(_mm_mul_ps(nx, cx), _mm_add_ps(_mm_mul_ps(ny, cy), _mm_mul_ps(nz, cz))));
        const __m128 radius = _mm_add_ps(_mm_mul_ps(_mm_andnot_ps(signMask, nx), ex),
                                         _mm_add_ps(_mm_mul_ps(_mm_andnot_ps(signMask, ny), ey), _mm_mul_ps(_mm_andnot_ps(signMask, nz), ez)));
        dist = _mm_add_ps(dist, radius);
        if (_mm_movemask_ps(_mm_cmplt_ps(dist, _mm_setzero_ps())) != 0)
            return false;
    }
    return true;
}

bool IntersectSpherePlaneBoundsOptimized(const Vector4f& sphere, const Vector4f* packed, int paddedPlaneCount)
{
    const __m128 cx = _mm_set1_ps(sphere.x), cy = _mm_set1_ps(sphere.y), cz = _mm_set1_ps(sphere.z);
    const __m128 negRadius = _mm_set1_ps(-sphere.w);
    for (int i = 0; i < paddedPlaneCount; i += 4)
    {
        const __m128 nx = _mm_loadu_ps(packed[i + 0].GetPtr());
        const __m128 ny = _mm_loadu_ps(packed[i + 1].GetPtr());
        const __m128 nz = _mm_loadu_ps(packed[i + 2].GetPtr());
        const __m128 d = _mm_loadu_ps(packed[i + 3].GetPtr());
        const __m128 dist = _mm_add_ps(d, _mm_add_ps(_mm_mul_ps(nx, cx), _mm_add_ps(_mm_mul_ps(ny, cy), _mm_mul_ps(nz, cz))));
        // A centre more than one radius behind a plane puts the sphere outside. This needs unit
        // normals, or the distance would be in other units than the radius.
        if (_mm_movemask_ps(_mm_cmplt_ps(dist, negRadius)) != 0)
            return false;
    }
    return true;
}

bool IntersectRayPlaneOriented(const Ray& ray, const Plane& plane, float* t)
{
    const float k = Dot(plane.normal, ray.m_Direction);
    if (k > 0.0f || std::fabs(k) <= 1e-6f)
        return false;
    *t = (-Dot(plane.normal, ray.m_Origin) - plane.distance) / k;
    // t is written even when the plane lies behind the origin, so callers must check the result
    // before using it.
    return *t > 0.0f;
}

float RayDistanceToFrustumOriented(const Ray& ray, const Plane* planes, int planeCount, int& outPlaneIndex)
{
    outPlaneIndex = -1;
    float best = -1.0f;
    for (int i = 0; i < planeCount; ++i)
    {
        float t;
        // The index marks whether a hit exists yet; best starts at -1, which no positive t could
        // beat.
        if (IntersectRayPlaneOriented(ray, planes[i], &t) && (outPlaneIndex == -1 || t < best))
        {
            best = t;
            outPlaneIndex = i;
        }
    }
    return best;
}

float PointDistanceToFrustum(const Vector4f& point, const Plane* planes, int planeCount)
{
    const Vector3f p(point.x, point.y, point.z);
    float nearest = 0.0f;
    bool found = false;
    for (int i = 0; i < planeCount; ++i)
    {
        const float d = planes[i].GetDistanceToPoint(p);
        // Violations are negative, so the larger value is the nearer plane: -2 wins over -5. The
        // flag is needed because nothing negative exceeds the initial 0.
        if (d < 0.0f && (!found || d > nearest))
        {
            nearest = d;
            found = true;
        }
    }
    return std::fabs(nearest);
}

bool IntersectSegmentPlane(const Vector3f& a, const Vector3f& b, const Plane& plane, Vector3f* result)
{
    const Vector3f ab = b - a;
    const float k = Dot(plane.normal, ab);
    // k grows with the segment's length, so a very short segment also counts as parallel.
    if (std::fabs(k) <= 1e-6f)
        return false;
    const float t = (-Dot(plane.normal, a) - plane.distance) / k;
    // Written as a negation so that a NaN t is rejected too.
    if (!(t >= 0.0f && t <= 1.0f))
        return false;
    *result = a + ab * t;
    return true;
}

bool IsCapsuleInsideSphere(const Capsule& capsule, const Sphere& sphere)
{
    // The capsule is the union of spheres of its radius along the segment; the
    // farthest of them from the centre sits at an end, so both ends must lie
    // within the sphere shrunk by the capsule radius. Comparing squared radii
    // summed with squared distances accepts capsules that stick out.
    const float room = sphere.m_Radius - capsule.m_Radius;
    // Must come before squaring: radii 4 and 5 leave -1, whose square would pass as a room of 1.
    if (!(room > 0.0f))
        return false;
    const float room2 = room * room;
    return SqrMagnitude(capsule.m_A - sphere.m_Center) < room2 && SqrMagnitude(capsule.m_B - sphere.m_Center) < room2;
}
