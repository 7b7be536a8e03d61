// Local-light shadow cameras and the shared shadow matrices: cube faces that
// each look down their own axis with the light's near and far planes, the
// clip-to-texture bias, the constant-depth matrix, and texel snapping.
#include "Runtime/Camera/Shadows/ShadowCameras.h"

#include "Runtime/Camera/RenderSettings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

// Its own namespace: test files share translation units in unity builds.
namespace ShadowCamerasTestsFile
{

Vector3f ClipToNdc(const Matrix4x4f& projection, const Vector3f& viewPoint)
{
    const Vector4f clip = projection.MultiplyVector4(Vector4f(viewPoint, 1.0f));
    return Vector3f(clip.x / clip.w, clip.y / clip.w, clip.z / clip.w);
}

TEST(ShadowCameras, CubeFacesLookDownTheirAxesInCubeMapOrder)
{
    const Vector3f light(2.0f, -1.0f, 3.0f);
    const PointLightShadowFaces faces = CalculatePointLightShadowFaces(light, 10.0f, 0.05f);
    const Vector3f axes[6] = { Vector3f(1, 0, 0), Vector3f(-1, 0, 0), Vector3f(0, 1, 0), Vector3f(0, -1, 0),
        Vector3f(0, 0, 1), Vector3f(0, 0, -1) };
    for (int f = 0; f < 6; ++f)
    {
        SCOPED_TRACE(f);
        EXPECT_TRUE(CompareApproximately(faces.direction[f], axes[f], 1e-6f));
        // A point along the face's axis lands in the centre of the face, in front.
        const Vector3f view = faces.view[f].MultiplyPoint3(light + axes[f] * 4.0f);
        EXPECT_NEAR(view.x, 0.0f, 1e-5f);
        EXPECT_NEAR(view.y, 0.0f, 1e-5f);
        EXPECT_NEAR(view.z, -4.0f, 1e-5f);
        // Points along the perpendicular axes fall outside the face.
        for (int g = 0; g < 6; ++g)
        {
            if (g / 2 == f / 2)
                continue;
            const Vector3f other = faces.view[f].MultiplyPoint3(light + axes[g] * 4.0f + axes[f] * 0.01f);
            const Vector3f ndc = ClipToNdc(faces.projection[f], other);
            EXPECT_GT(std::max(std::fabs(ndc.x), std::fabs(ndc.y)), 1.0f) << g;
        }
        // Near plane 0.1 (a hundredth of the range), far just past the range.
        EXPECT_NEAR(ClipToNdc(faces.projection[f], Vector3f(0, 0, -0.1f)).z, -1.0f, 1e-4f);
        EXPECT_NEAR(ClipToNdc(faces.projection[f], Vector3f(0, 0, -10.1f)).z, 1.0f, 1e-4f);
        // A 90-degree face: the corner direction maps to the corner.
        const Vector3f corner = ClipToNdc(faces.projection[f], Vector3f(1, 1, -1));
        EXPECT_NEAR(corner.x, 1.0f, 1e-5f);
        EXPECT_NEAR(corner.y, 1.0f, 1e-5f);
    }
}

TEST(ShadowCameras, FaceImagesAreNotMirrored)
{
    // Each face basis is right-handed (right x up = forward); a table entry
    // with one flipped axis would mirror that face's image.
    for (int f = 0; f < 6; ++f)
    {
        const Vector3f* b = kCubemapOrthoBases[f];
        EXPECT_TRUE(CompareApproximately(Cross(b[0], b[1]), b[2], 1e-6f)) << f;
    }
}

Vector3f ToShadowTexture(const Matrix4x4f& worldToShadow, const Vector3f& p)
{
    const Vector4f r = worldToShadow.MultiplyVector4(Vector4f(p, 1.0f));
    return Vector3f(r.x / r.w, r.y / r.w, r.z / r.w);
}

TEST(ShadowCameras, SpotCameraLooksDownTheLightAxisUnmirrored)
{
    // A spot at (1, 5, 2) pointing down (-y), its right axis +x and up +z.
    Matrix4x4f lightToWorld;
    lightToWorld.SetPositionAndOrthoNormalBasis(Vector3f(1, 5, 2), Vector3f(1, 0, 0), Vector3f(0, 0, 1), Vector3f(0, -1, 0));
    const float cotan = 1.0f / std::tan(0.5f * 60.0f * 3.14159265f / 180.0f);
    const SpotLightShadowCamera spot = CalculateSpotLightShadowCamera(lightToWorld, cotan, 10.0f, 0.05f, false);
    // On the axis: the centre of the map; depth grows with distance, 0 at
    // the near plane (0.1) and 1 at the range.
    const Vector3f mid = ToShadowTexture(spot.worldToShadow, Vector3f(1, 1, 2));
    EXPECT_NEAR(mid.x, 0.5f, 1e-5f);
    EXPECT_NEAR(mid.y, 0.5f, 1e-5f);
    EXPECT_NEAR(ToShadowTexture(spot.worldToShadow, Vector3f(1, 4.9f, 2)).z, 0.0f, 1e-4f);
    EXPECT_NEAR(ToShadowTexture(spot.worldToShadow, Vector3f(1, -5, 2)).z, 1.0f, 1e-4f);
    EXPECT_LT(mid.z, ToShadowTexture(spot.worldToShadow, Vector3f(1, 0, 2)).z);
    // The light's right lands right, its up lands up, and the cone's edge
    // lands on the map's edge.
    const Vector3f right = ToShadowTexture(spot.worldToShadow, Vector3f(1.5f, 1, 2));
    const Vector3f up = ToShadowTexture(spot.worldToShadow, Vector3f(1, 1, 2.5f));
    EXPECT_GT(right.x, 0.5f);
    EXPECT_NEAR(right.y, 0.5f, 1e-5f);
    EXPECT_GT(up.y, 0.5f);
    EXPECT_NEAR(up.x, 0.5f, 1e-5f);
    const Vector3f edge = ToShadowTexture(spot.worldToShadow, Vector3f(1 + 4.0f / cotan, 1, 2));
    EXPECT_NEAR(edge.x, 1.0f, 1e-4f);

    const SpotLightShadowCamera reversed = CalculateSpotLightShadowCamera(lightToWorld, cotan, 10.0f, 0.05f, true);
    EXPECT_NEAR(ToShadowTexture(reversed.worldToShadow, Vector3f(1, 4.9f, 2)).z, 1.0f, 1e-4f);
    EXPECT_NEAR(ToShadowTexture(reversed.worldToShadow, Vector3f(1, -5, 2)).z, 0.0f, 1e-4f);
}

TEST(ShadowCameras, LocalLightNearPlaneTable)
{
    struct Case { float shadowNear; float range; float expected; };
    const Case cases[] = { { 0.2f, 100.0f, 0.2f }, { 0.01f, 100.0f, 0.1f }, { 0.01f, 5.0f, 0.05f }, { 0.0f, 0.0f, 0.0f } };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(CalculateLocalLightShadowNearPlane(c.shadowNear, c.range), c.expected) << c.shadowNear << " " << c.range;
}

TEST(ShadowCameras, BiasMapsClipCubeToTextureCube)
{
    const Matrix4x4f bias = ShadowTextureBiasMatrix();
    EXPECT_TRUE(CompareApproximately(bias.MultiplyPoint3(Vector3f(-1, -1, -1)), Vector3f(0, 0, 0), 1e-6f));
    EXPECT_TRUE(CompareApproximately(bias.MultiplyPoint3(Vector3f(1, 1, 1)), Vector3f(1, 1, 1), 1e-6f));
    EXPECT_TRUE(CompareApproximately(bias.MultiplyPoint3(Vector3f(1, -1, 0)), Vector3f(1, 0, 0.5f), 1e-6f));
}

TEST(ShadowCameras, ConstantDepthMatrixMapsEverythingToOneDepth)
{
    for (bool reversed : { false, true })
    {
        const Matrix4x4f m = ConstantDepthWorldToShadow(reversed);
        for (const Vector3f& p : { Vector3f(0, 0, 0), Vector3f(5, -7, 100), Vector3f(-3, 2, -50) })
        {
            const Vector4f r = m.MultiplyVector4(Vector4f(p, 1.0f));
            EXPECT_EQ(r.x, 0.0f);
            EXPECT_EQ(r.y, 0.0f);
            EXPECT_EQ(r.z, reversed ? 1.0f : 0.0f);
            EXPECT_EQ(r.w, 1.0f);
        }
    }
}

TEST(ShadowCameras, SnappingHoldsTheCameraWithinATexel)
{
    const Vector3f right(1, 0, 0), up(0, 1, 0), forward(0, 0, 1);
    const Vector2f texel(0.5f, 0.25f);
    const Vector3f a = SnapShadowCameraToTexelGrid(Vector3f(10.1f, 3.05f, 7.0f), right, up, forward, texel, 4.0f);
    const Vector3f b = SnapShadowCameraToTexelGrid(Vector3f(10.3f, 3.2f, 7.0f), right, up, forward, texel, 4.0f);
    const Vector3f c = SnapShadowCameraToTexelGrid(Vector3f(10.6f, 3.3f, 7.0f), right, up, forward, texel, 4.0f);
    EXPECT_NEAR(a.x, 10.0f, 1e-5f);
    EXPECT_NEAR(a.y, 3.0f, 1e-5f);
    EXPECT_NEAR(a.z, 7.0f - 2.4f, 1e-5f);
    EXPECT_TRUE(CompareApproximately(a, b, 1e-5f));
    EXPECT_NEAR(c.x, 10.5f, 1e-5f);
    EXPECT_NEAR(c.y, 3.25f, 1e-5f);
    // A zero texel size (an empty cascade box) snaps nothing instead of
    // producing NaN.
    const Vector3f d = SnapShadowCameraToTexelGrid(Vector3f(1, 2, 3), right, up, forward, Vector2f(0, 0), 0.0f);
    EXPECT_TRUE(CompareApproximately(d, Vector3f(1, 2, 3), 1e-6f));
}

} // namespace ShadowCamerasTestsFile
