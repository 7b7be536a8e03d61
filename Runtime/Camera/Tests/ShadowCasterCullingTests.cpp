// Caster culling planes of a light against a frustum: kept frustum planes,
// silhouette edge planes with their orientation, skip flags, the capacity
// reached by the largest facing set, and the cull-sphere offset and fade
// vector given to shaders.
#include "Runtime/Camera/Shadows/ShadowCasterCulling.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace ShadowCasterCullingTestsFile
{

// The box x, y in [-1, 1], z in [1, 10] as six inward planes in the order
// left, right, bottom, top, near, far.
void MakeBoxFrustum(Plane planes[6])
{
    planes[kShadowPlaneLeft] = Plane(1, 0, 0, 1);
    planes[kShadowPlaneRight] = Plane(-1, 0, 0, 1);
    planes[kShadowPlaneBottom] = Plane(0, 1, 0, 1);
    planes[kShadowPlaneTop] = Plane(0, -1, 0, 1);
    planes[kShadowPlaneNear] = Plane(0, 0, 1, -1);
    planes[kShadowPlaneFar] = Plane(0, 0, -1, 10);
}

std::vector<Vector3f> BoxCorners()
{
    std::vector<Vector3f> corners;
    for (float x : { -1.0f, 1.0f })
        for (float y : { -1.0f, 1.0f })
            for (float z : { 1.0f, 10.0f })
                corners.emplace_back(x, y, z);
    return corners;
}

struct PlaneCase
{
    const char* name;
    LightType type;
    Vector3f lightVector;
    bool skip[6];
    std::vector<Plane> expected;
};

TEST(ShadowCasterCulling, PlanesMatchTheTableForEachLightPlacement)
{
    const std::vector<PlaneCase> cases = {
        // Inside the frustum every plane faces the light and no edge is a
        // silhouette edge.
        { "point inside", kLightPoint, Vector3f(0, 0, 5), { false, false, false, false, false, false },
            { Plane(1, 0, 0, 1), Plane(-1, 0, 0, 1), Plane(0, 1, 0, 1), Plane(0, -1, 0, 1), Plane(0, 0, 1, -1),
                Plane(0, 0, -1, 10) } },
        // Light travelling up: the top plane faces it, the side and end
        // planes are parallel (0 is not facing); the four top edges give
        // planes extruded down the light, in edge order near, far, right, left.
        { "directional up", kLightDirectional, Vector3f(0, 1, 0), { false, false, false, false, false, false },
            { Plane(0, -1, 0, 1), Plane(0, 0, 1, -1), Plane(0, 0, -1, 10), Plane(-1, 0, 0, 1), Plane(1, 0, 0, 1) } },
        // Light along the view axis: only the far plane faces it; the far
        // edges in order right, top, left, bottom.
        { "directional forward", kLightDirectional, Vector3f(0, 0, 1), { false, false, false, false, false, false },
            { Plane(0, 0, -1, 10), Plane(-1, 0, 0, 1), Plane(0, -1, 0, 1), Plane(1, 0, 0, 1), Plane(0, 1, 0, 1) } },
        // Skipping a facing plane drops it; its edge planes stay.
        { "directional forward, far skipped", kLightDirectional, Vector3f(0, 0, 1),
            { false, false, false, false, false, true },
            { Plane(-1, 0, 0, 1), Plane(0, -1, 0, 1), Plane(1, 0, 0, 1), Plane(0, 1, 0, 1) } },
        // Skipped planes that do not face the light change nothing.
        { "directional up, sides skipped", kLightDirectional, Vector3f(0, 1, 0), { true, true, false, false, false, false },
            { Plane(0, -1, 0, 1), Plane(0, 0, 1, -1), Plane(0, 0, -1, 10), Plane(-1, 0, 0, 1), Plane(1, 0, 0, 1) } },
    };
    for (const PlaneCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        Plane frustum[6];
        MakeBoxFrustum(frustum);
        ShadowCasterCull cull;
        CalculateShadowCasterCull(frustum, c.type, c.lightVector, cull, c.skip);
        ASSERT_EQ(cull.count, static_cast<int32_t>(c.expected.size()));
        for (int i = 0; i < cull.count; ++i)
        {
            SCOPED_TRACE(i);
            EXPECT_NEAR(cull.planes[i].normal.x, c.expected[i].normal.x, 1e-6f);
            EXPECT_NEAR(cull.planes[i].normal.y, c.expected[i].normal.y, 1e-6f);
            EXPECT_NEAR(cull.planes[i].normal.z, c.expected[i].normal.z, 1e-6f);
            EXPECT_NEAR(cull.planes[i].distance, c.expected[i].distance, 1e-5f);
        }
    }
}

TEST(ShadowCasterCulling, PointLightOutsideKeepsTheFrustumInsideAndThePlanesThroughTheLight)
{
    // Behind the near plane: five planes face the light, the four near edges
    // are silhouette edges and their planes pass through the light.
    Plane frustum[6];
    MakeBoxFrustum(frustum);
    const Vector3f light(0.3f, -0.2f, -5.0f);
    ShadowCasterCull cull;
    CalculateShadowCasterCull(frustum, kLightPoint, light, cull, s_AlreadyTestedNone);
    ASSERT_EQ(cull.count, 9);
    for (int i = 5; i < 9; ++i)
        EXPECT_NEAR(cull.planes[i].GetDistanceToPoint(light), 0.0f, 1e-4f) << i;
    // Conservative: the whole frustum (every corner) is inside every plane,
    // and nothing lies behind the light's own side of the near edges.
    for (int i = 0; i < cull.count; ++i)
    {
        EXPECT_NEAR(Magnitude(cull.planes[i].normal), 1.0f, 1e-5f) << i;
        for (const Vector3f& corner : BoxCorners())
            EXPECT_GE(cull.planes[i].GetDistanceToPoint(corner), -1e-4f) << i;
    }
    // A caster beside the frustum, off the light's line of sight, is outside.
    bool rejected = false;
    for (int i = 0; i < cull.count; ++i)
        rejected = rejected || cull.planes[i].GetDistanceToPoint(Vector3f(6, 0, 5)) < 0.0f;
    EXPECT_TRUE(rejected);
}

TEST(ShadowCasterCulling, LargestFacingSetFillsTheCapacityExactly)
{
    // A wedge whose top and bottom planes cross behind their apex (as an
    // oblique near plane can make them): a light between the near and far
    // planes and between the sides, but outside top and bottom, sees four
    // facing planes and eight silhouette edges, the most any six planes give.
    Plane frustum[6];
    const float s = 1.0f / std::sqrt(2.0f);
    frustum[kShadowPlaneLeft] = Plane(1, 0, 0, 1);
    frustum[kShadowPlaneRight] = Plane(-1, 0, 0, 1);
    frustum[kShadowPlaneBottom] = Plane(0, s, s, -s);
    frustum[kShadowPlaneTop] = Plane(0, -s, s, -s);
    frustum[kShadowPlaneNear] = Plane(0, 0, 1, 0);
    frustum[kShadowPlaneFar] = Plane(0, 0, -1, 10);
    const Vector3f light(0.1f, 0.05f, 0.5f);
    ShadowCasterCull cull;
    CalculateShadowCasterCull(frustum, kLightPoint, light, cull, s_AlreadyTestedNone);
    EXPECT_EQ(cull.count, 12);
    EXPECT_EQ(cull.count, kMaxShadowCasterCullPlanes);
    for (int i = 4; i < cull.count; ++i)
        EXPECT_NEAR(cull.planes[i].GetDistanceToPoint(light), 0.0f, 1e-4f) << i;
}

TEST(ShadowCasterCulling, NoPlacementEverExceedsTheCapacity)
{
    // Lights all around a perspective-like frustum, both kinds.
    Plane frustum[6];
    MakeBoxFrustum(frustum);
    frustum[kShadowPlaneLeft] = Plane(Normalize(Vector3f(1, 0, 0.2f)), 0.8f);
    frustum[kShadowPlaneRight] = Plane(Normalize(Vector3f(-1, 0, 0.2f)), 0.8f);
    int largest = 0;
    for (int i = 0; i < 512; ++i)
    {
        const float a = static_cast<float>(i) * 0.37f;
        const float b = static_cast<float>(i) * 0.11f;
        const Vector3f direction(std::cos(a) * std::cos(b), std::sin(b), std::sin(a) * std::cos(b));
        for (LightType type : { kLightDirectional, kLightPoint, kLightSpot })
        {
            ShadowCasterCull cull;
            const Vector3f vector = type == kLightDirectional ? direction : direction * 20.0f + Vector3f(0, 0, 5);
            CalculateShadowCasterCull(frustum, type, vector, cull, s_AlreadyTestedNone);
            ASSERT_LE(cull.count, kMaxShadowCasterCullPlanes);
            ASSERT_GE(cull.count, 1);
            largest = std::max(largest, static_cast<int>(cull.count));
        }
    }
    EXPECT_GE(largest, 8);
}

TEST(ShadowCasterCulling, SphereOffsetFollowsTheFieldOfView)
{
    struct Case { bool orthographic; float fov; float expected; };
    const Case cases[] = {
        { false, 200.0f, 0.0f }, { false, 180.0f, 0.0f }, { false, 90.0f, 0.2f }, { false, 0.0f, 0.4f },
        { false, -90.0f, 0.4f }, { true, 90.0f, 0.4f }, { true, 200.0f, 0.4f },
    };
    for (const Case& c : cases)
        EXPECT_NEAR(CalculateShadowSphereOffset(c.orthographic, c.fov), c.expected, 1e-6f) << c.fov << c.orthographic;
}

TEST(ShadowCasterCulling, FadeVectorFadesOverTheLastFifth)
{
    const Vector4f none = CalculateLightShadowFade(100.0f, 0.25f, 50.0f, 0.0f);
    EXPECT_FLOAT_EQ(none.x, 0.75f);
    EXPECT_EQ(none.y, std::numeric_limits<float>::infinity());
    EXPECT_EQ(none.z, 0.0f);
    EXPECT_EQ(none.w, 1.0f);

    const Vector4f fade = CalculateLightShadowFade(100.0f, 0.25f, 50.0f, 50.0f);
    EXPECT_FLOAT_EQ(fade.x, 0.75f);
    EXPECT_FLOAT_EQ(fade.y, 2.0f);
    // distance * z + w: 0 where the fade starts (40), 1 at the fade distance.
    EXPECT_NEAR(40.0f * fade.z + fade.w, 0.0f, 1e-5f);
    EXPECT_NEAR(50.0f * fade.z + fade.w, 1.0f, 1e-5f);
}

TEST(ShadowCasterCulling, CullSphereAndItsShaderCentre)
{
    const Vector3f position(1, 2, 3);
    const Vector3f view(0, 0, -1);
    // Stable fit, 90 degrees: a fifth of the distance ahead, four fifths as radius.
    const ShadowCullSphere stable = CalculateShadowCullSphere(true, position, view, false, 90.0f, 50.0f);
    EXPECT_TRUE(stable.useSphere);
    EXPECT_TRUE(CompareApproximately(stable.centre, Vector3f(1, 2, -7), 1e-5f));
    EXPECT_FLOAT_EQ(stable.radius, 40.0f);
    EXPECT_FLOAT_EQ(stable.radiusSq, 1600.0f);
    Vector4f centre;
    float distance = 0.0f, fade = 0.0f;
    CalculateLightShadowCenterAndType(stable, 50.0f, centre, distance, fade);
    EXPECT_EQ(centre.w, 1.0f);
    EXPECT_FLOAT_EQ(centre.z, -7.0f);
    EXPECT_EQ(distance, 50.0f);
    EXPECT_EQ(fade, 40.0f);

    // Orthographic stable fit: offset 0.4.
    const ShadowCullSphere ortho = CalculateShadowCullSphere(true, position, view, true, 90.0f, 50.0f);
    EXPECT_FLOAT_EQ(ortho.radius, 30.0f);

    // Close fit: no sphere, fade over the shadow distance.
    const ShadowCullSphere close = CalculateShadowCullSphere(false, position, view, false, 90.0f, 50.0f);
    EXPECT_FALSE(close.useSphere);
    EXPECT_TRUE(CompareApproximately(close.centre, Vector3f(0, 0, 0), 0.0f));
    EXPECT_EQ(close.radius, 1e15f);
    EXPECT_EQ(close.radiusSq, 1e15f * 1e15f);
    CalculateLightShadowCenterAndType(close, 50.0f, centre, distance, fade);
    EXPECT_EQ(centre.w, 0.0f);
    EXPECT_EQ(fade, 50.0f);
}

} // namespace ShadowCasterCullingTestsFile
