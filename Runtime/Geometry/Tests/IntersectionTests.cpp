/*
 * Checks the intersection functions against tables of known answers and, on random shapes, against
 * slower reference computations. The mask, packing and ray tests share the inward-facing planes of
 * one box and refer to them by index, so their order matters. Fixed seeds make the random cases
 * repeat from run to run. Contact cases have their own rows because the functions differ in
 * whether touching counts.
 */
#include "Runtime/Geometry/Intersection.h"
#include "Runtime/Math/Quaternion.h"

#include <gtest/gtest.h>
#include <random>

// Its own namespace: test files share translation units in unity builds.
namespace IntersectionTestsFile
{

namespace
{
    // The six planes of the box -1..1 facing inwards.
    void UnitBoxPlanes(Plane planes[6])
    {
        planes[0] = Plane(1, 0, 0, 1);
        // Inside means 1 - x >= 0, that is x <= 1. Later tests name this plane by its index 1 and
        // the y <= 1 plane by 3.
        planes[1] = Plane(-1, 0, 0, 1);
        planes[2] = Plane(0, 1, 0, 1);
        planes[3] = Plane(0, -1, 0, 1);
        planes[4] = Plane(0, 0, 1, 1);
        planes[5] = Plane(0, 0, -1, 1);
    }
}

TEST(IntersectionTests, BoxBoxTable)
{
    // Two expected results per row, since touching boxes miss in centre form but hit in min-max
    // form.
    struct Case { Vector3f c1, e1, c2, e2; bool centerForm, minMaxForm; };
    const Case cases[] = {
        {{0, 0, 0}, {1, 1, 1}, {1, 0, 0}, {1, 1, 1}, true, true},     // overlapping
        {{0, 0, 0}, {1, 1, 1}, {2, 0, 0}, {1, 1, 1}, false, true},    // touching faces
        {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {1, 1, 1}, false, true},    // touching corners
        {{0, 0, 0}, {1, 1, 1}, {3, 0, 0}, {1, 1, 1}, false, false},   // apart on x
        {{0, 0, 0}, {1, 1, 1}, {0, 0, -2.5f}, {1, 1, 1}, false, false},
        {{0, 0, 0}, {5, 5, 5}, {1, 1, 1}, {1, 1, 1}, true, true},     // contained
    };
    for (const Case& c : cases)
    {
        const AABB a(c.c1, c.e1), b(c.c2, c.e2);
        EXPECT_EQ(IntersectAABBAABB(a, b), c.centerForm);
        // Swapping the arguments must not change the answer.
        EXPECT_EQ(IntersectAABBAABB(b, a), c.centerForm);
        EXPECT_EQ(IntersectAABBAABB(MinMaxAABB(a), MinMaxAABB(b)), c.minMaxForm);
        // Recognisable values, so that a write to the output on a miss shows up below.
        MinMaxAABB overlap(Vector3f(7, 7, 7), Vector3f(8, 8, 8));
        EXPECT_EQ(IntersectionAABBAABB(MinMaxAABB(a), MinMaxAABB(b), &overlap), c.minMaxForm);
        if (!c.minMaxForm)
        {
            EXPECT_EQ(overlap.m_Min, Vector3f(7, 7, 7));
        }
    }
    MinMaxAABB overlap;
    // On x the overlap runs from max(0, 1) = 1 to min(2, 3) = 2, on y from max(0, -1) = 0 to
    // min(2, 1) = 1.
    ASSERT_TRUE(IntersectionAABBAABB(MinMaxAABB({0, 0, 0}, {2, 2, 2}), MinMaxAABB({1, -1, 1}, {3, 1, 3}), &overlap));
    EXPECT_EQ(overlap.m_Min, Vector3f(1, 0, 1));
    EXPECT_EQ(overlap.m_Max, Vector3f(2, 1, 2));

    EXPECT_TRUE(IsContainedInAABB(AABB({0, 0, 0}, {1, 1, 1}), AABB({0, 0, 0}, {1, 1, 1})));
    // Shifted by 0.5, the first box reaches x = 1.5, past the other's face at 1.
    EXPECT_FALSE(IsContainedInAABB(AABB({0.5f, 0, 0}, {1, 1, 1}), AABB({0, 0, 0}, {1, 1, 1})));
}

TEST(IntersectionTests, BoxSphereAndDistance)
{
    const AABB box({0, 0, 0}, {1, 2, 3});
    EXPECT_EQ(CalculateSqrDistance({0.5f, 0, 0}, box), 0.0f);
    EXPECT_EQ(CalculateSqrDistance({3, 0, 0}, box), 4.0f);
    // The point is one unit beyond the box on each axis: 1 + 1 + 1 = 3.
    EXPECT_EQ(CalculateSqrDistance({2, 3, 4}, box), 3.0f);
    EXPECT_TRUE(IntersectAABBSphere(box, Sphere({3, 0, 0}, 2.01f)));
    EXPECT_FALSE(IntersectAABBSphere(box, Sphere({3, 0, 0}, 2.0f)));  // strict
}

TEST(IntersectionTests, TransformedBoxSphereMatchesWorldSpaceBruteForce)
{
    std::mt19937 rng(21);
    std::uniform_real_distribution<float> d(-3, 3), s(0.3f, 2.5f), r(0.1f, 2.0f);
    const AABB box({0.2f, -0.1f, 0.3f}, {1.0f, 0.5f, 0.8f});
    int agree = 0, total = 0;
    for (int i = 0; i < 400; ++i)
    {
        Matrix4x4f rot;
        QuaternionToMatrix(EulerToQuaternion(Vector3f(d(rng), d(rng), d(rng)), math::kOrderZXY), rot);
        Matrix4x4f m;
        m.SetTranslate(Vector3f(d(rng), d(rng), d(rng)));
        m *= rot;
        // Cycles through rigid, uniform and per-axis scale, so both the box-space path and the
        // world-space path of the function are exercised.
        const int kind = i % 3;
        // Scaling after the rotation is multiplied in acts along the box's own axes, which keeps
        // them perpendicular.
        if (kind == 1) m.Scale(Vector3f(2, 2, 2));
        if (kind == 2) m.Scale(Vector3f(s(rng), s(rng), s(rng)));
        const TransformType type = ComputeTransformType(m, 1e-4f);
        const Sphere sphere(Vector3f(d(rng), d(rng), d(rng)), r(rng));

        // Reference: closest point of the oriented box by sampling its local space.
        Matrix4x4f inv;
        ASSERT_TRUE(InvertMatrix4x4_General3D(m.GetPtr(), inv.GetPtr()));
        Vector3f local = inv.MultiplyPoint3(sphere.m_Center);
        // Clamping in box space finds the closest point only while the world axes are
        // perpendicular, so this reference would not suit a sheared box.
        Vector3f clamped = max(box.GetMin(), min(box.GetMax(), local));
        const float dist = Magnitude(m.MultiplyPoint3(clamped) - sphere.m_Center);
        if (std::fabs(dist - sphere.m_Radius) < 0.05f)
            continue;  // too close to call with the projected reference
        ++total;
        // Rigid, uniform and axis-aligned non-uniform scales keep the axes
        // orthogonal, where every branch of the test is exact.
        agree += IntersectTransformedAABBSphere(box, m, type, sphere) == (dist < sphere.m_Radius);
    }
    // Compared with total rather than 400, because the near-contact cases were skipped.
    EXPECT_EQ(agree, total);
}

TEST(IntersectionTests, TransformedBoxSphereWithSkewedAxes)
{
    // A shear makes the box a parallelepiped with non-orthogonal edges.
    Matrix4x4f m = Matrix4x4f::identity;
    // The y edge now leans along x: the local point (0, 1, 0) moves to x = 1 before the
    // translation.
    m.Get(0, 1) = 1.0f;  // x += y
    m.Get(2, 2) = 2.0f;
    m.Get(0, 3) = 5.0f;
    const AABB box(Vector3f(0, 0, 0), Vector3f(1, 1, 1));
    const TransformType type = ComputeTransformType(m, 1e-4f);
    // Any other type would send the cases down the box-space path and leave the skewed branch
    // untested.
    ASSERT_EQ(type, kNonUniformScaleTransform);
    struct Case { Vector3f center; float radius; bool hit; };
    // The box centre lands at (5, 0, 0) and its z faces at -2 and 2. A sphere at z = 2.5 is
    // therefore 0.5 away: radius 0.6 hits, 0.4 misses.
    const Case cases[] = {
        {{5, 0, 0}, 0.1f, true},        // around the box centre
        {{6.9f, 0.9f, 0}, 0.05f, true}, // inside near a sheared corner
        {{5, 0, 2.5f}, 0.6f, true},     // reaches the z face (z = 2)
        {{5, 0, 2.5f}, 0.4f, false},
        {{5, 3, 0}, 0.5f, false},       // beyond the y faces
        {{20, 0, 0}, 3.0f, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IntersectTransformedAABBSphere(box, m, type, Sphere(c.center, c.radius)), c.hit)
            << c.center.x << " " << c.center.y << " " << c.center.z << " r " << c.radius;
}

TEST(IntersectionTests, FrustumMaskAndPlaneCounts)
{
    Plane planes[6];
    UnitBoxPlanes(planes);
    const AABB outsideOnX({3, 0, 0}, {0.5f, 0.5f, 0.5f});
    // With no bit set nothing is tested, so even a box that is clearly outside is accepted.
    EXPECT_TRUE(IntersectAABBFrustum(outsideOnX, planes, 0));
    EXPECT_TRUE(IntersectAABBFrustum(outsideOnX, planes, 0b100));   // only plane 2 (y) tested
    EXPECT_FALSE(IntersectAABBFrustum(outsideOnX, planes, 0b10));   // plane 1 (x <= 1)
    EXPECT_FALSE(IntersectAABBFrustumFull(outsideOnX, planes));
    EXPECT_TRUE(IntersectAABBPlaneBounds(outsideOnX, planes, 0));
    // A negative count behaves like zero: the loop does not run.
    EXPECT_TRUE(IntersectAABBPlaneBounds(outsideOnX, planes, -3));
    // The box spans x 0.9 to 1.9, and its best corner is 1 - 1.4 + 0.5 = 0.1 inside plane 1.
    EXPECT_TRUE(IntersectAABBFrustumFull(AABB({1.4f, 0, 0}, {0.5f, 0.5f, 0.5f}), planes));  // straddles
}

TEST(IntersectionTests, PackedPlanesAgreeWithScalarTests)
{
    Plane planes[6];
    UnitBoxPlanes(planes);
    // Six planes round up to eight, and each group of four planes takes four vectors.
    Vector4f packed[8];
    ASSERT_EQ(PrepareOptimizedPlanes(planes, 6, packed), 8);
    for (int lane : {2, 3})  // lanes 6 and 7 repeat plane 5
    {
        EXPECT_EQ(packed[4 + 0][lane], planes[5].normal.x);
        EXPECT_EQ(packed[4 + 2][lane], planes[5].normal.z);
        EXPECT_EQ(packed[4 + 3][lane], planes[5].distance);
    }
    EXPECT_EQ(PrepareOptimizedPlanes(planes, 0, packed), 0);
    EXPECT_EQ(PrepareOptimizedPlanes(planes, 4, packed, 123), 4);
    // Packs all six again, so the comparison below does not depend on what the previous calls left
    // in the buffer.
    ASSERT_EQ(PrepareOptimizedPlanes(planes, 6, packed), 8);

    std::mt19937 rng(9);
    // Centres up to 3 against a box reaching 1 give shapes inside, straddling and outside the
    // planes.
    std::uniform_real_distribution<float> c(-3, 3), e(0.01f, 1.0f);
    for (int i = 0; i < 2000; ++i)
    {
        const AABB box({c(rng), c(rng), c(rng)}, {e(rng), e(rng), e(rng)});
        EXPECT_EQ(IntersectAABBPlaneBoundsOptimized(box, packed, 8), IntersectAABBPlaneBounds(box, planes, 6));
        const Vector4f sphere(c(rng), c(rng), c(rng), e(rng));
        // Reference for the sphere: it is out once its centre is more than a radius behind some
        // plane.
        bool scalar = true;
        for (const Plane& p : planes)
            scalar &= !(p.GetDistanceToPoint(Vector3f(sphere.x, sphere.y, sphere.z)) < -sphere.w);
        EXPECT_EQ(IntersectSpherePlaneBoundsOptimized(sphere, packed, 8), scalar);
    }
}

TEST(IntersectionTests, RaysSegmentsAndPointDistance)
{
    Plane planes[6];
    UnitBoxPlanes(planes);
    // From the centre along +x: only planes facing against +x count.
    int index = 7;
    // Planes 2 to 5 are parallel to the ray and plane 0 faces along it, leaving plane 1 at t = (0
    // - 1) / -1 = 1.
    float t = RayDistanceToFrustumOriented(Ray({0, 0, 0}, {1, 0, 0}), planes, 6, index);
    EXPECT_EQ(index, 1);
    EXPECT_FLOAT_EQ(t, 1.0f);
    t = RayDistanceToFrustumOriented(Ray({0, 0, 0}, {1, 0, 0}), planes, 0, index);
    EXPECT_EQ(index, -1);
    EXPECT_EQ(t, -1.0f);
    float hit;
    EXPECT_FALSE(IntersectRayPlaneOriented(Ray({0, 0, 0}, {-1, 0, 0}), planes[1], &hit));  // along the normal
    EXPECT_FALSE(IntersectRayPlaneOriented(Ray({0, 0, 0}, {0, 1, 0}), planes[1], &hit));   // parallel
    // Here t = (5 - 1) / -1 = -4.
    EXPECT_FALSE(IntersectRayPlaneOriented(Ray({5, 0, 0}, {1, 0, 0}), planes[1], &hit));   // behind the origin

    // The fourth component is ignored, so the 9 must not affect the result.
    EXPECT_EQ(PointDistanceToFrustum(Vector4f(0, 0, 0, 9), planes, 6), 0.0f);
    // 2 outside plane 1 (x <= 1) and 5 outside plane 3 (y <= 1): the nearest violation.
    EXPECT_FLOAT_EQ(PointDistanceToFrustum(Vector4f(3, 6, 0, 0), planes, 6), 2.0f);
    // Without planes nothing is violated, and the distance is 0.
    EXPECT_EQ(PointDistanceToFrustum(Vector4f(3, 6, 0, 0), planes, 0), 0.0f);

    Vector3f out(9, 9, 9);
    const Plane ground(0, 1, 0, 0);
    // k is 4 and t is 1 / 4, so the hit is at y = -1 + 4 * 0.25 = 0.
    EXPECT_TRUE(IntersectSegmentPlane({0, -1, 0}, {0, 3, 0}, ground, &out));
    EXPECT_EQ(out, Vector3f(0, 0, 0));
    EXPECT_FALSE(IntersectSegmentPlane({0, 0, 0}, {1, 0, 0}, ground, &out));   // lying in the plane
    // Starting at y = 1 and moving up by 2 gives t = -0.5.
    EXPECT_FALSE(IntersectSegmentPlane({0, 1, 0}, {0, 3, 0}, ground, &out));   // t outside 0..1
}

TEST(IntersectionTests, CapsuleInsideSphereComparesDistancesNotSquaredSums)
{
    struct Case { float endDistance, capsuleRadius, sphereRadius; bool inside; };
    // Each end must be nearer than the sphere radius minus the capsule radius. For 2.9 with radii
    // 1 and 4 that is 8.41 < 9, so it fits.
    const Case cases[] = {
        {2.0f, 3.0f, 4.0f, false},  // reaches 5 from the centre although 9 + 4 < 16
        {3.0f, 3.0f, 4.0f, false},
        {0.5f, 3.0f, 4.0f, true},
        {1.0f, 3.0f, 4.0f, false},  // touches the sphere from inside: not strictly inside
        {0.0f, 5.0f, 4.0f, false},  // thicker than the sphere
        {2.9f, 1.0f, 4.0f, true},
    };
    // Away from the origin, so that a test forgetting to subtract the centre would fail.
    const Vector3f center(1, 2, 3);
    for (const Case& c : cases)
    {
        // Both ends lie endDistance from the centre but in perpendicular directions, so the
        // capsule's farthest reach is endDistance plus its radius.
        const Capsule capsule(center + Vector3f(c.endDistance, 0, 0), center - Vector3f(0, c.endDistance, 0), c.capsuleRadius);
        EXPECT_EQ(IsCapsuleInsideSphere(capsule, Sphere(center, c.sphereRadius)), c.inside) << c.endDistance << " " << c.capsuleRadius;
    }
}
} // namespace IntersectionTestsFile
