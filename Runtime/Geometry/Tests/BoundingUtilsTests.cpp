#include "Runtime/Geometry/BoundingUtils.h"
#include "Runtime/Geometry/Intersection.h"
#include "Runtime/Geometry/dynamic_bitset.h"

#include <gtest/gtest.h>
#include <cmath>

// Its own namespace: test files share translation units in unity builds.
namespace BoundingUtilsTestsFile
{

namespace
{
    void PerspectiveFrustum(Vector3f corners[8])
    {
        Matrix4x4f proj, inv;
        proj.SetPerspective(60.0f, 1.0f, 1.0f, 10.0f);
        InvertMatrix4x4_Full(proj.GetPtr(), inv.GetPtr());
        GetFrustumPoints(inv, corners);
    }
}

TEST(BoundingUtilsTests, FrustumPointsOfOrthographicInverse)
{
    Matrix4x4f ortho, inv;
    ortho.SetOrtho(-2, 2, -1, 1, 1, 5);
    ASSERT_TRUE(InvertMatrix4x4_Full(ortho.GetPtr(), inv.GetPtr()));
    Vector3f p[8];
    GetFrustumPoints(inv, p);
    const Vector3f expected[8] = {{-2, -1, -1}, {2, -1, -1}, {2, 1, -1}, {-2, 1, -1},
                                  {-2, -1, -5}, {2, -1, -5}, {2, 1, -5}, {-2, 1, -5}};
    for (int i = 0; i < 8; ++i)
        EXPECT_TRUE(CompareApproximately(p[i], expected[i], 1e-5f)) << i;

    // A w row that vanishes at the near corners gives (0, 0, 0) for them.
    Matrix4x4f m = Matrix4x4f::identity;
    m.Get(3, 2) = 1.0f;  // w = z + 1: zero at z = -1
    GetFrustumPoints(m, p);
    EXPECT_EQ(p[0], Vector3f(0, 0, 0));
    EXPECT_TRUE(CompareApproximately(p[4], Vector3f(-0.5f, -0.5f, 0.5f), 1e-6f));

    Vector3f portion[8];
    GetFrustumPortion(expected, 0.25f, 0.5f, portion);
    EXPECT_TRUE(CompareApproximately(portion[0], Vector3f(-2, -1, -2), 1e-6f));
    EXPECT_TRUE(CompareApproximately(portion[4], Vector3f(-2, -1, -3), 1e-6f));
}

TEST(BoundingUtilsTests, HullBounds)
{
    Matrix4x4f proj;
    proj.SetPerspective(90.0f, 1.0f, 1.0f, 100.0f);
    // A quad in front of the camera, wider than the view.
    const Vector3f quad[4] = {{-1, -1, -2}, {1, -1, -2}, {1, 1, -2}, {-1, 1, -2}};
    const uint8_t four[1] = {4};
    MinMaxAABB b;
    CalcHullBounds(quad, four, 1, proj, b);
    ASSERT_TRUE(b.IsValid());
    EXPECT_NEAR(b.m_Min.x, -0.5f, 1e-5f);
    EXPECT_NEAR(b.m_Max.y, 0.5f, 1e-5f);

    // Entirely behind the camera: empty.
    const Vector3f behind[4] = {{-1, -1, 2}, {1, -1, 2}, {1, 1, 2}, {-1, 1, 2}};
    CalcHullBounds(behind, four, 1, proj, b);
    EXPECT_FALSE(b.IsValid());

    // Crossing the camera plane: clipped, then clamped to the view.
    const Vector3f crossing[4] = {{-1, 0, 1}, {1, 0, 1}, {1, 0, -5}, {-1, 0, -5}};
    CalcHullBounds(crossing, four, 1, proj, b);
    ASSERT_TRUE(b.IsValid());
    EXPECT_EQ(b.m_Min.x, -1.0f);
    EXPECT_EQ(b.m_Max.x, 1.0f);

    // Points exactly on the camera plane (w = 0) give no NaN.
    const Vector3f onPlane[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    const uint8_t three[1] = {3};
    CalcHullBounds(onPlane, three, 1, proj, b);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_FALSE(std::isnan(b.m_Min[i]));
        EXPECT_FALSE(std::isnan(b.m_Max[i]));
    }

    // More than the eight polygons and 64 vertices of a fixed working set.
    std::vector<Vector3f> many;
    std::vector<uint8_t> counts;
    for (int poly = 0; poly < 12; ++poly)
    {
        counts.push_back(100);
        for (int i = 0; i < 100; ++i)
        {
            const float a = i * 0.0628f;
            many.push_back(Vector3f(std::cos(a) * 3, std::sin(a) * 3, -2.0f - poly));
        }
    }
    CalcHullBounds(many.data(), counts.data(), int(counts.size()), proj, b);
    ASSERT_TRUE(b.IsValid());
    EXPECT_EQ(b.m_Max.x, 1.0f);
}

TEST(BoundingUtilsTests, ClipPolygonByPlane)
{
    const Vector3f square[4] = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
    Vector3f out[8], caps[4];
    uint8_t outCount = 99;
    int capCount = 0;
    ASSERT_TRUE(ClipPolysByPlane(4, square, Plane(1, 0, 0, 0), outCount, out, capCount, caps));  // keep x >= 0
    EXPECT_EQ(outCount, 4);
    EXPECT_EQ(capCount, 2);
    for (int i = 0; i < outCount; ++i)
        EXPECT_GE(out[i].x, 0.0f);

    capCount = 0;
    EXPECT_FALSE(ClipPolysByPlane(4, square, Plane(1, 0, 0, -5), outCount, out, capCount, caps));  // all outside
    EXPECT_EQ(outCount, 0);
    EXPECT_FALSE(ClipPolysByPlane(2, square, Plane(1, 0, 0, 0), outCount, out, capCount, caps));
    EXPECT_EQ(outCount, 0);

    // Coplanar polygon in the plane: kept as it is, no intersections.
    capCount = 0;
    ASSERT_TRUE(ClipPolysByPlane(4, square, Plane(0, 0, 1, 0), outCount, out, capCount, caps));
    EXPECT_EQ(outCount, 4);
    EXPECT_EQ(capCount, 0);

    // A grazing edge whose ends straddle the plane by less than the
    // intersection tolerance emits no garbage point.
    const Vector3f sliver[3] = {{0, 1e-8f, 0}, {0, -1e-8f, 1e-9f}, {1, 1, 0}};
    capCount = 0;
    ClipPolysByPlane(3, sliver, Plane(0, 1, 0, 0), outCount, out, capCount, caps);
    for (int i = 0; i < outCount; ++i)
        EXPECT_TRUE(std::isfinite(out[i].x) && std::isfinite(out[i].y) && std::isfinite(out[i].z));

    std::vector<Vector3f> huge(200, Vector3f(0, 0, 0));
    EXPECT_FALSE(ClipPolysByPlane(200, huge.data(), Plane(1, 0, 0, 0), outCount, out, capCount, caps));
}

TEST(BoundingUtilsTests, FocusedLightHull)
{
    Vector3f c[8];
    PerspectiveFrustum(c);
    const Vector3f light = Normalize(Vector3f(0.3f, -1, 0.2f));

    // Bounds containing the whole frustum: 24 face vertices, each followed by its exit point.
    const MinMaxAABB all(Vector3f(-20, -20, -20), Vector3f(20, 20, 20));
    dynamic_array<Vector3f> out;
    CalculateFocusedLightHull(c, light, all, out);
    ASSERT_EQ(out.size(), 48u);
    for (size_t i = 0; i < out.size(); i += 2)
    {
        const Vector3f toExit = out[i + 1] - out[i];
        EXPECT_NEAR(Dot(Normalize(toExit), -light), 1.0f, 1e-4f);
        EXPECT_NEAR(out[i + 1].y, 20.0f, 1e-3f);  // leaves through the top, toward the light
    }

    // Bounds cutting the frustum: every kept point lies within them.
    const MinMaxAABB cut(Vector3f(-2, -1, -6), Vector3f(2, 1, -2));
    out.clear();
    CalculateFocusedLightHull(c, light, cut, out);
    ASSERT_FALSE(out.empty());
    for (const Vector3f& p : out)
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_GE(p[i], cut.m_Min[i] - 1e-3f);
            EXPECT_LE(p[i], cut.m_Max[i] + 1e-3f);
        }

    // Bounds beside the frustum: nothing, output unchanged.
    out.clear();
    out.push_back(Vector3f(1, 2, 3));
    CalculateFocusedLightHull(c, light, MinMaxAABB(Vector3f(50, 50, 50), Vector3f(60, 60, 60)), out);
    EXPECT_EQ(out.size(), 1u);

    // Degenerate frusta (all corners equal, all coplanar) and a zero light
    // direction give finite points.
    Vector3f flat[8];
    for (int i = 0; i < 8; ++i)
        flat[i] = Vector3f(float(i & 1), float((i >> 1) & 1), 0.0f);
    Vector3f point[8];
    for (Vector3f& p : point)
        p = Vector3f(0.5f, 0.5f, 0.5f);
    for (const Vector3f* corners : {static_cast<const Vector3f*>(flat), static_cast<const Vector3f*>(point)})
    {
        out.clear();
        CalculateFocusedLightHull(corners, Vector3f(0, 0, 0), MinMaxAABB(Vector3f(0, 0, 0), Vector3f(1, 1, 1)), out);
        for (const Vector3f& p : out)
            EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
    }
}

TEST(BoundingUtilsTests, BoundingSpheres)
{
    Vector3f c[8];
    PerspectiveFrustum(c);
    Vector3f center;
    float radius;
    CalculateBoundingSphereFromFrustumPoints(c, center, radius);
    for (const Vector3f& p : c)
        EXPECT_LE(Magnitude(p - center), radius * 1.0001f);

    // The circumscribed sphere passes through all four points.
    const Vector3f four[4] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    CalculateSphereFrom4Points(four, center, radius);
    EXPECT_TRUE(CompareApproximately(center, Vector3f(0, 0, 0), 1e-5f));
    EXPECT_NEAR(radius, 1.0f, 1e-5f);
    const Vector3f shifted[4] = {{3, 2, 1}, {1, 2, 1}, {2, 3, 1}, {2, 2, 2}};
    CalculateSphereFrom4Points(shifted, center, radius);
    EXPECT_TRUE(CompareApproximately(center, Vector3f(2, 2, 1), 1e-4f));

    // Coplanar points: no division by zero, and the points are still bounded.
    const Vector3f coplanar[4] = {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}};
    CalculateSphereFrom4Points(coplanar, center, radius);
    ASSERT_TRUE(std::isfinite(radius));
    for (const Vector3f& p : coplanar)
        EXPECT_LE(Magnitude(p - center), radius * 1.0001f);
}

TEST(BoundingUtilsTests, SpotLightBoundsAndVertices)
{
    Matrix4x4f m;
    m.SetTranslate(Vector3f(1, 2, 3));
    SpotLightBounds b;
    CalculateSpotLightBounds(10.0f, 2.0f, m, b);
    EXPECT_EQ(b.points[0], Vector3f(1, 2, 3));
    EXPECT_EQ(b.points[1], Vector3f(-4, -3, 13));
    EXPECT_EQ(b.points[3], Vector3f(6, 7, 13));

    Vector3f v[8];
    AABB({0, 0, 0}, {1, 2, 3}).CalculateVertices(v);
    EXPECT_EQ(v[0], Vector3f(-1, -2, -3));
    EXPECT_EQ(v[1], Vector3f(1, -2, -3));
    EXPECT_EQ(v[6], Vector3f(-1, 2, 3));

    Matrix4x4f rot = Matrix4x4f::identity;
    rot.Get(0, 0) = 0; rot.Get(0, 1) = -1; rot.Get(1, 0) = 1; rot.Get(1, 1) = 0;  // quarter turn about z
    AABB out;
    TransformAABBSlow(AABB({1, 0, 0}, {1, 2, 3}), rot, out);
    EXPECT_TRUE(CompareApproximately(out.m_Center, Vector3f(0, 1, 0), 1e-6f));
    EXPECT_TRUE(CompareApproximately(out.m_Extent, Vector3f(2, 1, 3), 1e-6f));
}

TEST(BoundingUtilsTests, DynamicBitsetIsZeroFilled)
{
    dynamic_bitset_base empty(0, kMemGeometry);
    EXPECT_EQ(empty.words(), nullptr);
    dynamic_bitset_base bits(33, kMemGeometry);
    ASSERT_EQ(bits.word_count(), 2u);
    EXPECT_EQ(bits.words()[0], 0u);
    EXPECT_EQ(bits.words()[1], 0u);
    bits.set(32);
    EXPECT_TRUE(bits.test(32));
    EXPECT_FALSE(bits.test(31));
    EXPECT_FALSE(bits.test(100));
}
} // namespace BoundingUtilsTestsFile
