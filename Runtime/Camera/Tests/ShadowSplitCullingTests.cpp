// Which splits a caster is drawn into: point-light cube faces, directional
// cascades cut from a perspective camera (close fit), the stable-fit sphere
// walk with its early stop, and the shadow volume length it relies on.
#include "Runtime/Camera/Shadows/ShadowSplitCulling.h"

#include "Runtime/Camera/GraphicsHelper.h"
#include "Runtime/Camera/Shadows/ShadowCameras.h"

#include <gtest/gtest.h>

#include <cmath>

// Its own namespace: test files share translation units in unity builds.
namespace ShadowSplitCullingTestsFile
{

// Inward planes of the box [-hx, hx] x [-hy, hy] x [z0, z1] in the order
// left, right, bottom, top, near (z >= z0), far (z <= z1).
void MakeBox(Plane planes[6], float hx, float hy, float z0, float z1)
{
    planes[kShadowPlaneLeft] = Plane(1, 0, 0, hx);
    planes[kShadowPlaneRight] = Plane(-1, 0, 0, hx);
    planes[kShadowPlaneBottom] = Plane(0, 1, 0, hy);
    planes[kShadowPlaneTop] = Plane(0, -1, 0, hy);
    planes[kShadowPlaneNear] = Plane(0, 0, 1, -z0);
    planes[kShadowPlaneFar] = Plane(0, 0, -1, z1);
}

TEST(ShadowSplitCulling, ShadowVolumeLengthRunsToTheExitPlane)
{
    Plane box[6];
    MakeBox(box, 1, 1, 1, 10);
    // Straight out through the far plane: 5, the radius adds nothing.
    EXPECT_NEAR(GetShadowVolumeLengthFromCasterAndFrustumAndLightDir(Vector3f(0, 0, 1), Vector3f(0, 0, 5), 0.5f, box, 6),
        5.0f, 1e-2f);
    // At 45 degrees through the top plane: sqrt(2) plus the radius stretched
    // by the slant (sin = cos, so the radius itself).
    EXPECT_NEAR(GetShadowVolumeLengthFromCasterAndFrustumAndLightDir(Normalize(Vector3f(0, 1, 1)), Vector3f(0, 0, 5), 0.5f,
                    box, 6),
        std::sqrt(2.0f) + 0.5f, 1e-3f);
    // No plane to leave through.
    EXPECT_EQ(GetShadowVolumeLengthFromCasterAndFrustumAndLightDir(Vector3f(0, 0, 1), Vector3f(0, 0, 5), 0.5f, box, 0), 0.0f);
}

TEST(ShadowSplitCulling, PointLightFacesSeeTheirOwnDirection)
{
    const Vector3f light(1, 2, 3);
    const PointLightShadowFaces faces = CalculatePointLightShadowFaces(light, 20.0f, 0.1f);
    const AABB boxes[] = {
        AABB(light + Vector3f(6, 0, 0), Vector3f(0.2f, 0.2f, 0.2f)),  // +x only
        AABB(light + Vector3f(0, -6, 0), Vector3f(0.2f, 0.2f, 0.2f)), // -y only
        AABB(light + Vector3f(0, 0, -6), Vector3f(0.2f, 0.2f, 0.2f)), // -z only
        AABB(light + Vector3f(5, 5, 0), Vector3f(0.5f, 0.5f, 0.5f)),  // on the +x/+y edge
        AABB(light, Vector3f(1, 1, 1)),                               // around the light
        AABB(light + Vector3f(40, 0, 0), Vector3f(1, 1, 1)),          // out of range
    };
    const uint8_t expected[] = { 0x01, 0x08, 0x20, 0x05, 0x3F, 0x00 };
    uint8_t masks[6] = {};
    ShadowSplitPlanes planes;
    CullPointLightFaces(masks, boxes, 6, faces.view, faces.projection, &planes);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(masks[i], expected[i]) << i;
    for (int f = 0; f < 6; ++f)
    {
        EXPECT_EQ(planes.count[f], 6);
        // The face's planes hold a point in its view direction.
        for (int p = 0; p < 6; ++p)
            EXPECT_GT(planes.planes[f][p].GetDistanceToPoint(light + faces.direction[f] * 5.0f), 0.0f) << f << " " << p;
    }
    CullPointLightFaces(masks, boxes, 6, faces.view, faces.projection, nullptr);
    EXPECT_EQ(masks[0], 0x01);
}

// A camera at the origin looking down -z (60 degrees, near 0.5) with the
// shadow range at 100, lit straight from above; two cascades split at 20.
struct TwoCascadeScene
{
    Plane frustum[6];
    ShadowCascadeInfo cascades[2];
    Matrix4x4f lightToWorld;

    TwoCascadeScene()
    {
        Matrix4x4f projection;
        projection.SetPerspective(60.0f, 1.0f, 0.5f, 100.0f);
        Vector4f packed[6];
        ExtractProjectionPlanes(projection, packed);
        for (int p = 0; p < 6; ++p)
            frustum[p] = Plane(packed[p].x, packed[p].y, packed[p].z, packed[p].w);
        cascades[0].enabled = true;
        cascades[0].splitNear = 0.5f;
        cascades[0].splitFar = 20.0f;
        cascades[1].enabled = true;
        cascades[1].splitNear = 20.0f;
        cascades[1].splitFar = 100.0f;
        lightToWorld.SetIdentity();
        lightToWorld.SetBasis(Vector3f(1, 0, 0), Vector3f(0, 0, 1), Vector3f(0, -1, 0));
    }

    ShadowCascadeFrustum Frustum() const
    {
        ShadowCascadeFrustum f;
        f.shadowFrustumPlanes = frustum;
        f.cameraNear = 0.5f;
        f.shadowDistance = 100.0f;
        return f;
    }
};

TEST(ShadowSplitCulling, ExtractedFrustumPlanesPointInside)
{
    const TwoCascadeScene scene;
    for (int p = 0; p < 6; ++p)
        EXPECT_GT(scene.frustum[p].GetDistanceToPoint(Vector3f(0, 0, -10)), 0.0f) << p;
    EXPECT_NEAR(scene.frustum[kShadowPlaneNear].GetDistanceToPoint(Vector3f(0, 0, -0.5f)), 0.0f, 1e-4f);
    EXPECT_NEAR(scene.frustum[kShadowPlaneFar].GetDistanceToPoint(Vector3f(0, 0, -100.0f)), 0.0f, 1e-2f);
}

TEST(ShadowSplitCulling, CloseFitCascadesTakeTheCastersInTheirSlice)
{
    const TwoCascadeScene scene;
    const AABB boxes[] = {
        AABB(Vector3f(0, -1, -5), Vector3f(0.5f, 0.5f, 0.5f)),  // first cascade only
        AABB(Vector3f(0, -1, -60), Vector3f(0.5f, 0.5f, 0.5f)), // second only
        AABB(Vector3f(0, -1, -20), Vector3f(1, 1, 1)),          // across the split
        AABB(Vector3f(0, 30, -5), Vector3f(0.5f, 0.5f, 0.5f)),  // high above, shadows into the first
        // Behind the camera: no shadow of it falls into view, the plane
        // through the near bottom edge rejects it even where the near plane
        // itself is skipped.
        AABB(Vector3f(0, -1, 10), Vector3f(0.5f, 0.5f, 0.5f)),
    };
    const uint8_t expected[] = { 0x01, 0x02, 0x03, 0x01, 0x00 };
    uint8_t masks[5] = { 1, 1, 1, 1, 1 };
    ShadowSplitPlanes planes;
    CullDirectionalCascades(masks, boxes, 5, scene.cascades, 2, scene.lightToWorld, scene.Frustum(),
        kShadowProjectionCloseFit, &planes);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(masks[i], expected[i]) << i;
    for (int c = 0; c < 2; ++c)
    {
        EXPECT_GE(planes.count[c], 1) << c;
        EXPECT_LE(planes.count[c], kMaxShadowCasterCullPlanes) << c;
    }
}

TEST(ShadowSplitCulling, DisabledCascadeKeepsItsBitOutOfTheTests)
{
    TwoCascadeScene scene;
    scene.cascades[1].enabled = false;
    const AABB box(Vector3f(0, -1, -60), Vector3f(0.5f, 0.5f, 0.5f));
    uint8_t mask = 1;
    CullDirectionalCascades(&mask, &box, 1, scene.cascades, 2, scene.lightToWorld, scene.Frustum(),
        kShadowProjectionCloseFit, nullptr);
    // One enabled cascade: no plane test runs, the all-splits mask stays.
    EXPECT_EQ(mask, 0x03);
}

TEST(ShadowSplitCulling, SingleCloseFitCascadeLeavesMasksAlone)
{
    const TwoCascadeScene scene;
    const AABB box(Vector3f(0, -1, -60), Vector3f(0.5f, 0.5f, 0.5f));
    uint8_t mask = 0xA5;
    CullDirectionalCascades(&mask, &box, 1, scene.cascades, 1, scene.lightToWorld, scene.Frustum(),
        kShadowProjectionCloseFit, nullptr);
    EXPECT_EQ(mask, 0xA5);
}

TEST(ShadowSplitCulling, StableFitSpheresStopAtTheFirstThatHoldsTheShadow)
{
    // Light travelling along +x; its right axis is -z, so light-space x of a
    // point is minus its z.
    const Vector3f axes[3] = { Vector3f(0, 0, -1), Vector3f(0, 1, 0), Vector3f(1, 0, 0) };
    Plane frustum[6];
    MakeBox(frustum, 10, 10, -1, 100);
    ShadowSplitCullInfo infos[2];
    infos[0].splitBit = 1;
    infos[0].sphere = Vector4f(0, 0, 0, 20);
    infos[0].lightSpaceCentre = Vector3f(0, 0, 0);
    infos[0].radius = 20;
    infos[1].splitBit = 2;
    infos[1].sphere = Vector4f(0, 0, 30, 18);
    infos[1].lightSpaceCentre = Vector3f(-30, 0, 0);
    infos[1].radius = 18;
    struct Case { const char* name; AABB box; uint8_t expected; };
    const Case cases[] = {
        // Its shadow (origin to x = 10) lies inside the first sphere: the
        // walk stops there.
        { "inside the first", AABB(Vector3f(0, 0, 0), Vector3f(0.1f, 0.1f, 0.1f)), 0x01 },
        // Within reach of the second sphere too, but the first holds the
        // whole shadow, so the second is never asked.
        { "inside the first, near the second", AABB(Vector3f(0, 0, 14), Vector3f(0.1f, 0.1f, 0.1f)), 0x01 },
        { "straddling both", AABB(Vector3f(0, 0, 18), Vector3f(0.5f, 0.5f, 0.5f)), 0x03 },
        { "second only", AABB(Vector3f(0, 0, 40), Vector3f(0.1f, 0.1f, 0.1f)), 0x02 },
        { "beside both", AABB(Vector3f(0, 0, 80), Vector3f(0.1f, 0.1f, 0.1f)), 0x00 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(ComputeVisibleSplitMask(0x03, c.box, infos, 2, axes, frustum, true), c.expected) << c.name;
    // Without spheres every split starts set; no planes reject anything.
    EXPECT_EQ(ComputeVisibleSplitMask(0x03, cases[3].box, infos, 2, axes, frustum, false), 0x03);
}

} // namespace ShadowSplitCullingTestsFile
