// Projector matrices: texture-space, distance and clip matrices of
// perspective and orthographic projectors that are moved and turned.
#include "Runtime/Graphics/ProjectorMatrices.h"
#include "Runtime/Math/Quaternion.h"

#include <gtest/gtest.h>

#include <cmath>

// Its own namespace: test files share translation units in unity builds.
namespace ProjectorMatricesTestsFile
{

// A projector at (1, 2, 3) turned 90 degrees about y: its +z axis is world +x.
Matrix4x4f TurnedProjectorWorldToLocal()
{
    Matrix4x4f m;
    m.SetTRInverse(Vector3f(1, 2, 3), AxisAngleToQuaternion(Vector3f(0, 1, 0), 3.14159265f * 0.5f));
    return m;
}

struct DistanceCase
{
    bool orthographic;
    float alongAxis;
    float expectedDistance; // distance / far
    float expectedClip;     // (distance - near) / (far - near)
};

TEST(ProjectorMatrices, DistanceAndClipFollowTheAxisFromNearToFar)
{
    const DistanceCase cases[] = {
        {false, 0.5f, 0.5f / 20.0f, 0.0f},
        {false, 20.0f, 1.0f, 1.0f},
        {false, 10.25f, 10.25f / 20.0f, 0.5f},
        {true, 0.5f, 0.5f / 20.0f, 0.0f},
        {true, 20.0f, 1.0f, 1.0f},
    };
    for (const DistanceCase& c : cases)
    {
        ProjectorParameters parameters;
        parameters.nearClipPlane = 0.5f;
        parameters.farClipPlane = 20.0f;
        parameters.orthographic = c.orthographic;
        ProjectorRenderSettings settings;
        SetupProjectorMatrices(parameters, TurnedProjectorWorldToLocal(), settings);
        const Vector3f world(1 + c.alongAxis, 2, 3);
        EXPECT_NEAR(c.expectedDistance, settings.distanceMatrix.MultiplyPoint3(world).x, 1e-5f) << c.alongAxis;
        EXPECT_NEAR(c.expectedClip, settings.clipMatrix.MultiplyPoint3(world).x, 1e-5f) << c.alongAxis;
    }
}

Vector3f ProjectToTexture(const Matrix4x4f& m, const Vector3f& world)
{
    float in[4] = {world.x, world.y, world.z, 1.0f};
    float out[4];
    for (int r = 0; r < 4; ++r)
        out[r] = m.Get(r, 0) * in[0] + m.Get(r, 1) * in[1] + m.Get(r, 2) * in[2] + m.Get(r, 3) * in[3];
    return Vector3f(out[0] / out[3], out[1] / out[3], out[2] / out[3]);
}

TEST(ProjectorMatrices, TextureSpaceMapsTheFrustumOntoTheUnitSquare)
{
    ProjectorParameters parameters;
    parameters.nearClipPlane = 1.0f;
    parameters.farClipPlane = 10.0f;
    parameters.fieldOfView = 90.0f;
    parameters.aspectRatio = 2.0f;
    ProjectorRenderSettings settings;
    SetupProjectorMatrices(parameters, TurnedProjectorWorldToLocal(), settings);
    // Projector local axes in world: +z = world +x, +x = world -z, +y = world +y.
    const float d = 4.0f;
    struct Corner { float localX, localY, u, v; };
    const Corner corners[] = {{0, 0, 0.5f, 0.5f}, {2 * d, d, 1, 1}, {-2 * d, -d, 0, 0}, {2 * d, -d, 1, 0}};
    for (const Corner& c : corners)
    {
        const Vector3f world(1 + d, 2 + c.localY, 3 - c.localX);
        const Vector3f t = ProjectToTexture(settings.projectorMatrix, world);
        EXPECT_NEAR(c.u, t.x, 1e-4f) << c.localX << "," << c.localY;
        EXPECT_NEAR(c.v, t.y, 1e-4f) << c.localX << "," << c.localY;
    }
    // The frustum matrix puts the same point inside clip space.
    const Vector3f clip = ProjectToTexture(settings.frustumMatrix, Vector3f(1 + d, 2, 3));
    EXPECT_NEAR(0.0f, clip.x, 1e-5f);
    EXPECT_GT(clip.z, -1.0f);
    EXPECT_LT(clip.z, 1.0f);
    // Behind the projector is outside (w < 0).
    float w = settings.frustumMatrix.Get(3, 0) * (1 - d) + settings.frustumMatrix.Get(3, 1) * 2
        + settings.frustumMatrix.Get(3, 2) * 3 + settings.frustumMatrix.Get(3, 3);
    EXPECT_LT(w, 0.0f);
}

TEST(ProjectorMatrices, OrthographicBoxSpansAspectTimesSize)
{
    ProjectorParameters parameters;
    parameters.orthographic = true;
    parameters.orthographicSize = 3.0f;
    parameters.aspectRatio = 2.0f;
    Matrix4x4f identity;
    identity.SetIdentity();
    ProjectorRenderSettings settings;
    SetupProjectorMatrices(parameters, identity, settings);
    // Local (6, -3) at any depth in front maps to texture (1, 0); not flipped.
    for (float z : {1.0f, 50.0f})
    {
        const Vector3f t = ProjectToTexture(settings.projectorMatrix, Vector3f(6, -3, z));
        EXPECT_NEAR(1.0f, t.x, 1e-5f);
        EXPECT_NEAR(0.0f, t.y, 1e-5f);
    }
}

TEST(ProjectorMatrices, ReceiverSlotsPastABatchsSubMeshesUseItsLast)
{
    // Three materials, static batch info (first 4, count 2): 4, 5, 5.
    EXPECT_EQ(4, GetProjectorReceiverSubMesh(4, 2, 0));
    EXPECT_EQ(5, GetProjectorReceiverSubMesh(4, 2, 1));
    EXPECT_EQ(5, GetProjectorReceiverSubMesh(4, 2, 2));
    // Not batched: the slot is the sub-mesh.
    EXPECT_EQ(2, GetProjectorReceiverSubMesh(0, 0, 2));
}

}

