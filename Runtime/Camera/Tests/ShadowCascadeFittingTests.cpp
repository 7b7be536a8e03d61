// Directional cascade fitting: stable-fit cascades are square, keep their
// size when the camera turns and sit on the texel grid; each cascade maps
// into its own atlas tile; degenerate inputs leave cascades disabled with
// the constant-depth matrix; close fit follows the receivers.
#include "Runtime/Camera/Shadows/ShadowCascadeFitting.h"

#include "Runtime/Camera/Shadows/ShadowCameras.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>

// Its own namespace: test files share translation units in unity builds.
namespace ShadowCascadeFittingTestsFile
{

// A camera at `position` turned by `yawDegrees` about y, 60 degrees, near
// 0.3, far 1000, shadows to 50, lit from above and a little to the side.
ShadowCascadeFitInput MakeInput(int cascades, ShadowProjection projection, float yawDegrees, const Vector3f& position)
{
    ShadowCascadeFitInput input;
    input.projection = projection;
    input.fieldOfView = 60.0f;
    input.projectionNear = 0.3f;
    input.projectionFar = 1000.0f;
    input.shadowDistance = 50.0f;
    // Field of view, near and far repeat the fields above; the fit receives both forms, so they
    // have to agree.
    input.implicitProjection.SetPerspective(60.0f, 1.5f, 0.3f, 1000.0f);
    const float yaw = yawDegrees * 3.14159265f / 180.0f;
    // At yaw 0 this is the identity rotation. The third axis points backwards, since the camera
    // looks down its own -z: a camera at (0, 2, 0) sees (0, 2, -10) straight ahead.
    input.cameraToWorld.SetPositionAndOrthoNormalBasis(position, Vector3f(std::cos(yaw), 0, -std::sin(yaw)),
        Vector3f(0, 1, 0), Vector3f(std::sin(yaw), 0, std::cos(yaw)));
    Matrix4x4f worldToCamera;
    InvertMatrix4x4_Full(input.cameraToWorld.GetPtr(), worldToCamera.GetPtr());
    const Matrix4x4f worldToClip = input.implicitProjection * worldToCamera;
    // Clip-to-world is the inverse of projection times view, so the view matrix has to be derived
    // from cameraToWorld first.
    InvertMatrix4x4_Full(worldToClip.GetPtr(), input.clipToWorld.GetPtr());
    const Vector3f forward = Normalize(Vector3f(0.3f, -1.0f, 0.2f));
    // World z and forward are not perpendicular, so their cross product is shorter than one and
    // needs normalizing. Up is the product of two perpendicular unit vectors and already has unit
    // length.
    const Vector3f right = Normalize(Cross(Vector3f(0, 0, 1), forward));
    const Vector3f up = Cross(forward, right);
    input.lightToWorld.SetPositionAndOrthoNormalBasis(Vector3f(0, 0, 0), right, up, forward);
    // Both boxes reach 100 units sideways, well past the shadow distance of 50. The casters rise
    // to 10 and the receivers only to 4.
    input.casterBounds = MinMaxAABB(Vector3f(-100, -1, -100), Vector3f(100, 10, 100));
    input.receiverBounds = MinMaxAABB(Vector3f(-100, -1, -100), Vector3f(100, 4, 100));
    ShadowCascadeSettings settings;
    settings.cascadeCount = cascades;
    // Near and distance must equal projectionNear and shadowDistance above. The map height below
    // depends on the resulting split count, so the splits come first.
    input.splits = CalculateShadowSplits(true, false, settings, 0.3f, 50.0f);
    input.width = 2048;
    input.height = CalculateShadowMapHeight(input.splits.splitCount, 2048);
    return input;
}

// An orthographic projection scales its width to the clip range -1 to 1, which is 2 units long. A
// first entry of 0.05 therefore means a width of 2 / 0.05 = 40.
float OrthoWidth(const Matrix4x4f& projection) { return 2.0f / projection.Get(0, 0); }
float OrthoHeight(const Matrix4x4f& projection) { return 2.0f / projection.Get(1, 1); }

TEST(ShadowCascadeFitting, StableCascadesAreSquareAndKeepTheirSizeWhenTheCameraTurns)
{
    dynamic_array<Vector3f> hull;
    ShadowCascadeFitOutput straight, turned;
    FitDirectionalShadowCascades(MakeInput(4, kShadowProjectionStableFit, 0.0f, Vector3f(0, 2, 0)), straight, hull);
    FitDirectionalShadowCascades(MakeInput(4, kShadowProjectionStableFit, 37.0f, Vector3f(0, 2, 0)), turned, hull);
    ASSERT_EQ(straight.cascadeCount, 4);
    float previous = 0.0f;
    for (int c = 0; c < 4; ++c)
    {
        SCOPED_TRACE(c);
        const ShadowCascadeInfo& cascade = straight.cascades[c];
        ASSERT_TRUE(cascade.enabled);
        const float width = OrthoWidth(cascade.projection);
        // Square: twice the sphere radius plus ten texels of border.
        EXPECT_NEAR(width, OrthoHeight(cascade.projection), 1e-3f * width);
        const float diameter = 2.0f * cascade.sphereRadius;
        // Four cascades share a 2048 map in two columns, so a tile is 1024 texels wide. With
        // radius 10 the width is 20 + 20 / 1024 * 10, about 20.195; the tolerance of about 0.02 is
        // small enough to notice a missing border.
        EXPECT_NEAR(width, diameter + diameter / 1024.0f * 10.0f, 1e-3f * width);
        EXPECT_NEAR(OrthoWidth(turned.cascades[c].projection), width, 1e-3f * width);
        EXPECT_GT(width, previous);
        previous = width;
        // The sphere's w holds the squared radius, so a radius of 5 is stored as 25.
        EXPECT_FLOAT_EQ(straight.splitSpheres[c].w, cascade.sphereRadius * cascade.sphereRadius);
    }
}

TEST(ShadowCascadeFitting, ShadowCameraSitsOnTheTexelGrid)
{
    dynamic_array<Vector3f> hull;
    // The camera moves by small and large uneven amounts, and its x and z change together so that
    // the position shifts along both light axes.
    for (float x : { 0.0f, 0.013f, 0.4f, 3.7f })
    {
        SCOPED_TRACE(x);
        const ShadowCascadeFitInput input = MakeInput(1, kShadowProjectionStableFit, 10.0f, Vector3f(x, 2, -x));
        ShadowCascadeFitOutput out;
        FitDirectionalShadowCascades(input, out, hull);
        const ShadowCascadeInfo& cascade = out.cascades[0];
        ASSERT_TRUE(cascade.enabled);
        const Vector3f position = cascade.lightMatrix.GetPosition();
        // Each light axis is paired with the texel size measured along it. The light's z axis is
        // absent because moving along it does not shift texels in an orthographic map.
        for (const auto& [axis, texel] : { std::pair(input.lightToWorld.GetAxisX(), cascade.texelSizeX),
                 std::pair(input.lightToWorld.GetAxisY(), cascade.texelSizeY) })
        {
            // Counts texels from the origin along the axis. At a texel of 0.5, position 1.5 gives
            // 3 steps and passes, while 1.6 gives 3.2 and fails.
            const double steps = static_cast<double>(Dot(position, axis)) / static_cast<double>(texel);
            EXPECT_NEAR(steps, std::round(steps), 2e-2);
        }
    }
}

TEST(ShadowCascadeFitting, EachCascadeMapsIntoItsOwnTile)
{
    dynamic_array<Vector3f> hull;
    struct Case { int cascades; int columns; int rows; };
    for (const Case& layout : { Case{ 1, 1, 1 }, Case{ 2, 2, 1 }, Case{ 4, 2, 2 } })
    {
        for (ShadowProjection projection : { kShadowProjectionStableFit, kShadowProjectionCloseFit })
        {
            SCOPED_TRACE(layout.cascades);
            SCOPED_TRACE(projection);
            const ShadowCascadeFitInput input = MakeInput(layout.cascades, projection, 0.0f, Vector3f(0, 2, 0));
            ShadowCascadeFitOutput out;
            FitDirectionalShadowCascades(input, out, hull);
            EXPECT_EQ(out.layout.columns, layout.columns);
            EXPECT_EQ(out.layout.rows, layout.rows);
            ASSERT_EQ(out.cascadeCount, layout.cascades);
            for (int c = 0; c < layout.cascades; ++c)
            {
                SCOPED_TRACE(c);
                ASSERT_TRUE(out.cascades[c].enabled);
                // A receiver on the view axis in the middle of the cascade's slice.
                const float distance = 0.5f * (out.cascades[c].splitNear + std::min(out.cascades[c].splitFar, 50.0f));
                const Vector3f ground(0, 2, -distance);
                const Vector3f uv = out.worldToShadow[c].MultiplyPoint3(ground);
                // Tiles fill row by row: with two columns, cascade 3 lands in column 1, row 1, so
                // both its coordinates must lie between 0.5 and 1.
                const int column = c % layout.columns;
                const int row = c / layout.columns;
                EXPECT_GT(uv.x, static_cast<float>(column) / layout.columns);
                EXPECT_LT(uv.x, static_cast<float>(column + 1) / layout.columns);
                EXPECT_GT(uv.y, static_cast<float>(row) / layout.rows);
                EXPECT_LT(uv.y, static_cast<float>(row + 1) / layout.rows);
                EXPECT_GT(uv.z, 0.0f);
                EXPECT_LT(uv.z, 1.0f);
                // A point further up the light's ray is nearer the light:
                // smaller depth, same texel.
                const Vector3f higher = out.worldToShadow[c].MultiplyPoint3(ground - input.lightToWorld.GetAxisZ() * 0.2f);
                EXPECT_LT(higher.z, uv.z);
                EXPECT_NEAR(higher.x, uv.x, 1e-4f);
                EXPECT_NEAR(higher.y, uv.y, 1e-4f);
            }
        }
    }
}

TEST(ShadowCascadeFitting, DegenerateInputsLeaveCascadesDisabled)
{
    dynamic_array<Vector3f> hull;
    struct Case { const char* name; ShadowCascadeFitInput input; };
    ShadowCascadeFitInput noCasters = MakeInput(2, kShadowProjectionStableFit, 0.0f, Vector3f(0, 2, 0));
    // A default-constructed box is empty, so there is nothing to cast a shadow.
    noCasters.casterBounds = MinMaxAABB();
    ShadowCascadeFitInput noRange = MakeInput(2, kShadowProjectionStableFit, 0.0f, Vector3f(0, 2, 0));
    noRange.shadowDistance = 0.0f;
    ShadowCascadeFitInput noReceivers = MakeInput(2, kShadowProjectionCloseFit, 0.0f, Vector3f(0, 2, 0));
    // This box lies about 700 units from the camera, far beyond the shadow distance of 50. Close
    // fit is chosen because it is the mode that follows the receivers.
    noReceivers.receiverBounds = MinMaxAABB(Vector3f(500, 0, 500), Vector3f(501, 1, 501));
    // Copied after the caster box was emptied, so this case is disabled for the same reason and
    // differs only in its depth direction.
    ShadowCascadeFitInput reversed = noCasters;
    reversed.reversedZ = true;
    for (const Case& c : { Case{ "no casters", noCasters }, Case{ "no range", noRange },
             Case{ "receivers out of view", noReceivers }, Case{ "reversed depth", reversed } })
    {
        SCOPED_TRACE(c.name);
        ShadowCascadeFitOutput out;
        FitDirectionalShadowCascades(c.input, out, hull);
        // Runs over all slots, not just the two cascades asked for, so unused entries must hold
        // the disabled values too.
        for (int i = 0; i < kMaxShadowCascades; ++i)
        {
            EXPECT_FALSE(out.cascades[i].enabled) << i;
            const Vector4f p = out.worldToShadow[i].MultiplyVector4(Vector4f(3, -2, 7, 1));
            EXPECT_EQ(p.z, c.input.reversedZ ? 1.0f : 0.0f) << i;
            EXPECT_EQ(p.w, 1.0f) << i;
            // No squared distance can be below minus infinity, so a comparison against this w
            // never places a point inside the sphere.
            EXPECT_EQ(out.splitSpheres[i].w, -std::numeric_limits<float>::infinity()) << i;
        }
    }
}

TEST(ShadowCascadeFitting, ReversedDepthFlipsOnlyDepth)
{
    dynamic_array<Vector3f> hull;
    ShadowCascadeFitInput input = MakeInput(1, kShadowProjectionStableFit, 0.0f, Vector3f(0, 2, 0));
    ShadowCascadeFitOutput normal, reversed;
    FitDirectionalShadowCascades(input, normal, hull);
    // The same input is reused with only this flag changed, so any difference between the two
    // results comes from it.
    input.reversedZ = true;
    FitDirectionalShadowCascades(input, reversed, hull);
    const Vector3f point(1, 0, -10);
    const Vector4f a = normal.cascades[0].worldToClip.MultiplyVector4(Vector4f(point, 1));
    const Vector4f b = reversed.cascades[0].worldToClip.MultiplyVector4(Vector4f(point, 1));
    EXPECT_FLOAT_EQ(a.x, b.x);
    EXPECT_FLOAT_EQ(a.y, b.y);
    // Compared in clip space, where reversing negates z: 0.4 becomes -0.4.
    EXPECT_FLOAT_EQ(a.z, -b.z);
}

} // namespace ShadowCascadeFittingTestsFile
