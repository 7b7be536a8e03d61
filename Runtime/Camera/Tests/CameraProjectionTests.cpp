// Camera matrices and conversions: the implicit, explicit and physical
// projections, the skybox rule, near and far read back from a matrix,
// frustum planes and sizes, and round trips between viewport, screen,
// camera and world space for perspective, orthographic and off-centre
// cameras that are moved and turned.
#include "Runtime/Camera/Tests/CameraTestSupport.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

// Its own namespace: test files share translation units in unity builds.
namespace CameraProjectionTestsFile
{

namespace cameraprojectiontests
{
    // Compares each component on its own against an absolute tolerance, so a failure names the
    // axis that is off. Callers scale the tolerance themselves when the values grow with distance.
    void ExpectNear(const Vector3f& expected, const Vector3f& actual, float tolerance, const char* what)
    {
        EXPECT_NEAR(expected.x, actual.x, tolerance) << what;
        EXPECT_NEAR(expected.y, actual.y, tolerance) << what;
        EXPECT_NEAR(expected.z, actual.z, tolerance) << what;
    }

    // Elements are compared by flat index, column by column: [8] and [9] are the x and y terms of
    // the third column. A tolerance of 0 demands equal values, which the oblique case below relies
    // on.
    void ExpectMatrixNear(const Matrix4x4f& expected, const Matrix4x4f& actual, float tolerance)
    {
        for (int i = 0; i < 16; ++i)
            EXPECT_NEAR(expected[i], actual[i], tolerance) << "element " << i;
    }

    // The camera-space point of a viewport point as the depth (z - near) /
    // far would give it: what the conversion must not do.
    Vector3f ViewportToCameraByNormalisedDepth(const Camera& camera, const Vector3f& v)
    {
        Matrix4x4f inverse;
        InvertMatrix4x4_Full(camera.GetProjectionMatrix().GetPtr(), inverse.GetPtr());
        // Treats depth as if it were linear between the planes. With near 0.3 and far 1000, a
        // distance of 10 gives d = 9.7 / 1000 = 0.0097, although perspective depth is far from
        // linear.
        const float d = (v.z - camera.GetNear()) / camera.GetFar();
        // Viewport 0..1 becomes clip -1..1 on each axis, so 0.9 turns into 0.8.
        const Vector4f q = inverse.MultiplyVector4(Vector4f(2 * v.x - 1, 2 * v.y - 1, 2 * d - 1, 1));
        // The division by w undoes the perspective. The requested z is returned as it came in, so
        // only x and y show the error.
        return Vector3f(q.x / q.w, q.y / q.w, v.z);
    }
}

// Gives each test a fresh camera with default settings. The expectations below depend on those
// defaults: field of view 60, near 0.3, far 1000, orthographic half height 5 and a 1280 x 720
// screen.
class CameraProjectionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EnsureObjectSystemInitialized();
        m_Camera = m_Cameras.Make("Projection");
        // A fatal failure in SetUp keeps the test body from running, so the tests can use m_Camera
        // without checking it.
        ASSERT_NE(nullptr, m_Camera);
    }
    Transform& CameraTransform() { return *m_Camera->GetGameObject().QueryComponent<Transform>(); }
    // The position has no zero component and the turn axis is skewed, so a swapped axis, a lost
    // sign or a wrong multiplication order changes the results instead of cancelling out.
    void MoveAndTurn()
    {
        CameraTransform().SetPosition(Vector3f(1.0f, -2.0f, 3.0f));
        CameraTransform().SetRotation(AxisAngleToQuaternion(Normalize(Vector3f(0.3f, 1.0f, 0.2f)), 0.7f));
    }

    // Members are destroyed in reverse order, so the environment outlives the camera maker
    // declared after it. Keep it first.
    cameratestsupport::ScopedCameraEnvironment m_Environment;
    cameratestsupport::CameraMaker m_Cameras;
    Camera* m_Camera = nullptr;
};

TEST_F(CameraProjectionTest, ImplicitPerspectiveAndOrthographicMatrices)
{
    m_Camera->SetAspect(16.0f / 9.0f);
    Matrix4x4f expected;
    expected.SetPerspective(60.0f, 16.0f / 9.0f, 0.3f, 1000.0f);
    cameraprojectiontests::ExpectMatrixNear(expected, m_Camera->GetProjectionMatrix(), 1e-6f);
    m_Camera->SetOrthographic(true);
    const Matrix4x4f& ortho = m_Camera->GetProjectionMatrix();
    // x = +-8.889 and y = +-5 map to the clip box edges.
    EXPECT_NEAR(1.0f, ortho.MultiplyPoint3(Vector3f(8.889f, 5.0f, -1.0f)).x, 1e-4f);
    // The half height is exactly 5, which allows a tighter tolerance than x. There 8.889 is a
    // rounded 5 * 16 / 9 and lands about 0.0000125 past the edge.
    EXPECT_NEAR(1.0f, ortho.MultiplyPoint3(Vector3f(8.889f, 5.0f, -1.0f)).y, 1e-6f);
    EXPECT_NEAR(-1.0f, ortho.MultiplyPoint3(Vector3f(-8.889f, -5.0f, -1.0f)).x, 1e-4f);
}

TEST_F(CameraProjectionTest, ViewLooksDownMinusZAndShaderMatricesDownPlusZ)
{
    MoveAndTurn();
    const Matrix4x4f& view = m_Camera->GetWorldToCameraMatrix();
    const Matrix4x4f cameraToWorld = m_Camera->GetCameraToWorldMatrix();
    // The transform's own forward is +z, while the view matrix looks down -z. The same point five
    // units ahead is therefore expected at z = -5 in the view and at z = +5 in the shader
    // matrices.
    const Vector3f ahead = CameraTransform().GetPosition() + CameraTransform().TransformDirection(Vector3f(0, 0, 5));
    cameraprojectiontests::ExpectNear(Vector3f(0, 0, -5), view.MultiplyPoint3(ahead), 1e-4f, "ahead is -z");
    cameraprojectiontests::ExpectNear(ahead, cameraToWorld.MultiplyPoint3(Vector3f(0, 0, -5)), 1e-4f, "inverse");
    Matrix4x4f worldToCamera, shaderCameraToWorld;
    // Takes the view matrix and fills both directions of the +z convention. Each is checked on its
    // own, since a sign flipped in only one of them would break the pair.
    Camera::CalculateMatrixShaderProps(view, worldToCamera, shaderCameraToWorld);
    cameraprojectiontests::ExpectNear(Vector3f(0, 0, 5), worldToCamera.MultiplyPoint3(ahead), 1e-4f, "shaders see +z");
    cameraprojectiontests::ExpectNear(ahead, shaderCameraToWorld.MultiplyPoint3(Vector3f(0, 0, 5)), 1e-4f, "shader inverse");
}

TEST_F(CameraProjectionTest, PhysicalCameraFieldOfViewFromTheLens)
{
    m_Camera->SetUsePhysicalProperties(true);
    // The default lens has a focal length of 50 and a sensor height of 24: 2 * atan(12 / 50) is
    // 26.99 degrees.
    EXPECT_NEAR(26.99f, m_Camera->GetVerticalFieldOfView(), 0.01f);
    EXPECT_NEAR(26.99f, m_Camera->GetVerticalFieldOfViewAnimated(), 0.01f);
    m_Camera->SetFocalLength(0.001f);
    // The formula alone would give about 179.99 degrees for so short a lens; the result is capped
    // at 179.
    EXPECT_NEAR(179.0f, m_Camera->GetVerticalFieldOfView(), 0.001f);
    m_Camera->SetFocalLength(50.0f);
    m_Camera->SetVerticalFieldOfView(40.0f);
    // Inverts the lens formula: half the sensor height over the tangent of half the angle, 12 /
    // tan(20 degrees), or about 32.97. The factor 0.017453292 turns degrees into radians.
    EXPECT_NEAR(24.0f * 0.5f / std::tan(20.0f * 0.017453292f), m_Camera->GetFocalLength(), 1e-3f)
        << "the focal length follows the field of view";
}

TEST_F(CameraProjectionTest, PhysicalProjectionFitsTheGateAndShiftsTheLens)
{
    Matrix4x4f m;
    // Aspect 2 on a 3:2 sensor: r = 2 * 24 / 36 > 1.
    Camera::CalculateProjectionMatrixFromPhysicalProperties(m, 50.0f, Vector2f(36, 24), Vector2f(0.1f, 0.2f), 0.3f, 100.0f, 2.0f,
                                                            kGateFitHorizontal);
    const float r = 2.0f * 24.0f / 36.0f;
    Matrix4x4f expected;
    // A horizontal fit keeps the sensor width of 36 and takes the height from the aspect, 36 / 2 =
    // 18. The half angle is atan(9 / 50), and 114.59156 doubles it and converts it to degrees.
    expected.SetPerspective(std::atan(36.0f / 2.0f * 0.5f / 50.0f) * 114.59156f, 2.0f, 0.3f, 100.0f);
    EXPECT_NEAR(expected[0], m[0], 1e-5f);
    EXPECT_NEAR(expected[5], m[5], 1e-5f);
    EXPECT_NEAR(0.2f, m[8], 1e-6f);
    // The shift is a fraction of the sensor, so it grows when less of the sensor height is used: 2
    // * 0.2 * 24 / 18 = 0.533. The horizontal shift stays at 2 * 0.1, because the full width is
    // used.
    EXPECT_NEAR(2.0f * 0.2f * r, m[9], 1e-6f);
    Camera::CalculateProjectionMatrixFromPhysicalProperties(m, 50.0f, Vector2f(36, 24), Vector2f(0.1f, 0.2f), 0.3f, 100.0f, 2.0f,
                                                            kGateFitVertical);
    // A vertical fit keeps the height of 24 and widens the gate to 48. Now the horizontal shift is
    // the one rescaled, to 0.2 * 36 / 48 = 0.15.
    expected.SetPerspective(std::atan(24.0f * 0.5f / 50.0f) * 114.59156f, 2.0f, 0.3f, 100.0f);
    EXPECT_NEAR(expected[5], m[5], 1e-5f);
    EXPECT_NEAR(2.0f * 0.1f / r, m[8], 1e-6f);
    Camera::CalculateProjectionMatrixFromPhysicalProperties(m, 50.0f, Vector2f(36, 24), Vector2f(0, 0), 0.3f, 100.0f, 2.0f, kGateFitNone);
    // The ratio of the two scales is 36 / 24 = 1.5, so the aspect of 2 passed in has no effect on
    // the shape.
    EXPECT_NEAR(m[5] / 1.5f, m[0], 1e-5f) << "no fit: the sensor's own aspect";
}

TEST_F(CameraProjectionTest, ExplicitProjectionBecomesTheSkyboxUnlessOblique)
{
    Matrix4x4f offCentre;
    offCentre.SetPerspective(50.0f, 1.5f, 0.5f, 200.0f);
    offCentre[8] = 0.3f;
    offCentre[9] = -0.2f;
    m_Camera->SetProjectionMatrix(offCentre);
    // Mode 0 means an explicitly set matrix; the implicit one reports 1, as the last test shows.
    EXPECT_EQ(0, m_Camera->GetProjectionMatrixMode());
    Matrix4x4f sky;
    m_Camera->GetSkyboxProjectionMatrix(0.5f, sky);
    EXPECT_EQ(offCentre[8], sky[8]);
    EXPECT_EQ(offCentre[0], sky[0]);

    Matrix4x4f oblique = offCentre;
    // Element 2 makes clip depth depend on x, which tilts the near plane. The off-centre terms in
    // [8] and [9] only move the picture sideways and do not count as oblique.
    oblique[2] = 0.1f;
    m_Camera->SetProjectionMatrix(oblique);
    m_Camera->GetSkyboxProjectionMatrix(0.5f, sky);
    EXPECT_EQ(0.0f, sky[2]) << "an oblique matrix is not the skybox projection";
    EXPECT_EQ(offCentre[8], sky[8]);
    // The camera itself still renders with the oblique matrix, unchanged to the last bit; only the
    // skybox turns it down.
    cameraprojectiontests::ExpectMatrixNear(oblique, m_Camera->GetProjectionMatrix(), 0.0f);
}

TEST_F(CameraProjectionTest, NearAndFarOfAnExplicitProjection)
{
    Matrix4x4f plain;
    plain.SetPerspective(60.0f, 1.0f, 2.0f, 50.0f);
    m_Camera->SetProjectionMatrix(plain);
    // The matrix wins over the camera's stored near of 0.3. Its depth terms are -52 / 48 and -200
    // / 48, from which near = 4.1667 / 2.0833 = 2 and far = 4.1667 / 0.0833 = 50. The small
    // divisor for far magnifies rounding, hence its looser tolerance.
    EXPECT_NEAR(2.0f, m_Camera->GetProjectionNear(), 1e-4f);
    EXPECT_NEAR(50.0f, m_Camera->GetProjectionFar(), 1e-2f);
    Matrix4x4f offCentre = plain;
    offCentre[8] = 0.25f;
    m_Camera->SetProjectionMatrix(offCentre);
    EXPECT_FLOAT_EQ(0.3f, m_Camera->GetProjectionNear()) << "off-diagonal terms: the stored near";
    EXPECT_EQ(1000.0f, m_Camera->GetProjectionFar());
}

TEST_F(CameraProjectionTest, ViewportConversionsRoundTrip)
{
    struct Case
    {
        const char* what;
        int kind;  // 0 perspective, 1 orthographic, 2 off-centre, 3 physical with shift
    };
    const Case cases[] = {{"perspective", 0}, {"orthographic", 1}, {"off-centre", 2}, {"physical", 3}};
    // Each z is a distance from the camera, between near and far in every case. The points include
    // the exact centre and a viewport corner.
    const Vector3f points[] = {{0.5f, 0.5f, 10.0f}, {0.1f, 0.9f, 3.0f}, {1.0f, 0.0f, 50.0f}, {0.75f, 0.25f, 0.5f}};
    for (const Case& c : cases)
    {
        // A new camera for each case keeps one projection's settings from leaking into the next.
        Camera* camera = m_Cameras.Make(c.what);
        Transform& transform = *camera->GetGameObject().QueryComponent<Transform>();
        transform.SetPosition(Vector3f(1.0f, -2.0f, 3.0f));
        transform.SetRotation(AxisAngleToQuaternion(Normalize(Vector3f(0.3f, 1.0f, 0.2f)), 0.7f));
        if (c.kind == 1)
            camera->SetOrthographic(true);
        if (c.kind == 2)
        {
            Matrix4x4f m;
            m.SetPerspective(50.0f, camera->GetAspect(), 0.3f, 1000.0f);
            m[8] = 0.3f;
            m[9] = -0.2f;
            camera->SetProjectionMatrix(m);
        }
        if (c.kind == 3)
        {
            camera->SetUsePhysicalProperties(true);
            camera->SetLensShift(Vector2f(0.1f, -0.05f));
        }
        const Matrix4x4f cameraToWorld = camera->GetCameraToWorldMatrix();
        for (const Vector3f& v : points)
        {
            const Vector3f world = camera->ViewportToWorldPoint(v);
            // Rounding error grows with distance, so the tolerance does too: 0.01 at z = 50, but
            // never below 0.0002 for points closer than 1.
            cameraprojectiontests::ExpectNear(v, camera->WorldToViewportPoint(world), 2e-4f * std::max(1.0f, v.z), c.what);
            // The camera-space point is the same point: at the distance
            // asked, under the same viewport position.
            const Vector3f local = camera->ViewportToCameraPoint(v);
            // ViewportToCameraPoint gives a positive z ahead of the camera, while the
            // camera-to-world matrix expects -z ahead. Without the negation the point would land
            // behind the camera.
            const Vector3f viaCamera = cameraToWorld.MultiplyPoint3(Vector3f(local.x, local.y, -local.z));
            cameraprojectiontests::ExpectNear(world, viaCamera, 2e-4f * std::max(1.0f, v.z), c.what);
        }
    }
}

TEST_F(CameraProjectionTest, CameraPointIsNotTakenAtANormalisedDepth)
{
    // (z - near) / far as the depth to unproject puts a perspective point
    // at the wrong distance; its x and y are then off the viewport ray.
    m_Camera->SetAspect(1.0f);
    const Vector3f v(0.9f, 0.8f, 10.0f);
    const Vector3f right = m_Camera->ViewportToCameraPoint(v);
    // The normalised depth of 0.0097 unprojects to a real distance of about 0.303, so x comes out
    // near 0.14 instead of 4.62.
    const Vector3f wrong = cameraprojectiontests::ViewportToCameraByNormalisedDepth(*m_Camera, v);
    const float halfHeight = 10.0f * std::tan(30.0f * 0.017453292f);
    // The viewport position (0.9, 0.8) is (0.8, 0.6) in clip space. At distance 10 the half height
    // is 5.77, which gives x = 4.62 and y = 3.46.
    EXPECT_NEAR(0.8f * halfHeight, right.x, 1e-4f);
    EXPECT_NEAR(0.6f * halfHeight, right.y, 1e-4f);
    EXPECT_GT(std::fabs(wrong.x - right.x), 0.1f);
    // Orthographic depth is linear: both agree there.
    m_Camera->SetOrthographic(true);
    const Vector3f ortho = m_Camera->ViewportToCameraPoint(v);
    EXPECT_NEAR(0.8f * 5.0f, ortho.x, 1e-4f);
    EXPECT_NEAR(0.6f * 5.0f, ortho.y, 1e-4f);
}

TEST_F(CameraProjectionTest, ScreenPointsUnprojectAtTheirDistance)
{
    MoveAndTurn();
    // (640, 360) is the middle of the 1280 x 720 screen, so the point must lie straight ahead, 7
    // units along the forward axis.
    const Vector3f world = m_Camera->ScreenToWorldPoint(Vector3f(640.0f, 360.0f, 7.0f));
    const Vector3f forward = CameraTransform().TransformDirection(Vector3f(0, 0, 1));
    cameraprojectiontests::ExpectNear(CameraTransform().GetPosition() + forward * 7.0f, world, 1e-3f, "centre");
    m_Camera->SetOrthographic(true);
    const Vector3f corner = m_Camera->ScreenToWorldPoint(Vector3f(0.0f, 0.0f, 4.0f));
    // The corner is also displaced sideways, so only its projection onto the forward axis measures
    // the distance.
    EXPECT_NEAR(4.0f, Dot(corner - CameraTransform().GetPosition(), forward), 1e-4f) << "orthographic: exactly the distance";
}

TEST_F(CameraProjectionTest, ScreenPointThatCannotBeUnprojectedIsLogged)
{
    Matrix4x4f zero;
    std::memset(zero.m_Data, 0, sizeof(zero.m_Data));
    // An all-zero matrix has no inverse, which forces the failure path: a logged message and a
    // zero vector as the result.
    m_Camera->SetProjectionMatrix(zero);
    ScopedLogCapture log;
    const Vector3f world = m_Camera->ScreenToWorldPoint(Vector3f(1.0f, 2.0f, 3.0f));
    EXPECT_TRUE(log.Contains("Screen position out of view frustum (screen pos 1.000000, 2.000000, 3.000000) (Camera rect 0 0 1280 720)"));
    EXPECT_EQ(Vector3f(0, 0, 0), world);
}

TEST_F(CameraProjectionTest, ViewportRayVectorsReachTheDistanceCornerByCorner)
{
    m_Camera->SetAspect(2.0f);
    Vector3f rays[4];
    m_Camera->CalculateViewportRayVectors(Rectf(0, 0, 1, 1), 10.0f, kCameraEyeMono, rays);
    const float y = 10.0f * std::tan(30.0f * 0.017453292f);
    // The order is bottom left, top left, top right, bottom right. The distance of 10 is measured
    // along z, not along the slanted ray, and z is positive ahead. With aspect 2, x is 11.55 where
    // y is 5.77.
    const Vector3f expected[4] = {{-2 * y, -y, 10}, {-2 * y, y, 10}, {2 * y, y, 10}, {2 * y, -y, 10}};
    for (int i = 0; i < 4; ++i)
        cameraprojectiontests::ExpectNear(expected[i], rays[i], 1e-3f, "corner");
}

TEST_F(CameraProjectionTest, FrustumPlanesFaceInwardsAndFarFollowsTheDistance)
{
    MoveAndTurn();
    m_Camera->SetFar(100.0f);
    Vector4f planes[6];
    float base = 0.0f;
    m_Camera->CalculateFrustumPlanes(planes, m_Camera->GetWorldToClipMatrix(), 100.0f, base, false);
    const Vector3f position = CameraTransform().GetPosition();
    const Vector3f forward = CameraTransform().TransformDirection(Vector3f(0, 0, 1));
    const Vector3f inside = position + forward * 10.0f;
    const Vector3f beyond = position + forward * 150.0f;
    // A point inside gives a positive value for all six planes, so the normals point into the
    // frustum.
    for (int i = 0; i < 6; ++i)
        EXPECT_GT(planes[i].x * inside.x + planes[i].y * inside.y + planes[i].z * inside.z + planes[i].w, 0.0f) << i;
    EXPECT_LT(planes[5].x * beyond.x + planes[5].y * beyond.y + planes[5].z * beyond.z + planes[5].w, 0.0f);
    // Base distance + d is the far plane at distance d.
    const Vector3f at40 = position + forward * 40.0f;
    // The far normal is -forward, so base holds the camera position's component along forward,
    // without the far distance. Adding 40 cancels the point's 40 units ahead.
    EXPECT_NEAR(0.0f, planes[5].x * at40.x + planes[5].y * at40.y + planes[5].z * at40.z + base + 40.0f, 1e-3f);
    // The near plane lies at the near distance along the axis.
    const Vector3f atNear = position + forward * m_Camera->GetNear();
    EXPECT_NEAR(0.0f, planes[4].x * atNear.x + planes[4].y * atNear.y + planes[4].z * atNear.z + planes[4].w, 1e-4f);
}

TEST_F(CameraProjectionTest, FrustumSizeAtADistance)
{
    m_Camera->SetAspect(2.0f);
    float width = 0.0f, height = 0.0f;
    m_Camera->GetFrustumPlaneSizeAt(10.0f, width, height);
    EXPECT_NEAR(20.0f * std::tan(30.0f * 0.017453292f), height, 1e-4f);
    EXPECT_NEAR(2.0f * height, width, 1e-4f);
    // This is the width of the far plane, not its height: at far 1000 the height is 1154.7 and
    // aspect 2 doubles it to 2309.4.
    EXPECT_NEAR(2000.0f * std::tan(30.0f * 0.017453292f) * 2.0f, m_Camera->CalculateFarPlaneWorldSpaceLength(), 1e-1f);
    m_Camera->SetOrthographic(true);
    m_Camera->GetFrustumPlaneSizeAt(10.0f, width, height);
    // Orthographic size ignores the distance: twice the half height of 5, and twice that again for
    // the width.
    EXPECT_EQ(10.0f, height);
    EXPECT_EQ(20.0f, width);
    Matrix4x4f explicitMatrix;
    explicitMatrix.SetPerspective(90.0f, 2.0f, 0.3f, 1000.0f);
    m_Camera->SetOrthographic(false);
    m_Camera->SetProjectionMatrix(explicitMatrix);
    m_Camera->GetFrustumPlaneSizeAt(10.0f, width, height);
    // The size follows the explicit matrix: 2 * 10 * tan(45 degrees) = 20. The stored field of
    // view of 60 would have given 11.55.
    EXPECT_NEAR(20.0f, height, 1e-3f);
    EXPECT_NEAR(40.0f, width, 1e-3f);
}

TEST_F(CameraProjectionTest, PreviousViewProjectionStartsAtTheCurrentOne)
{
    MoveAndTurn();
    // Toggling after the move matters, because the previous matrix is then taken from the new
    // position and rotation.
    m_Camera->SetEnabled(false);
    m_Camera->SetEnabled(true);  // added again: the previous matrix is set up
    // The view is applied first and the projection second, so the product must keep this order.
    const Matrix4x4f expected = m_Camera->GetProjectionMatrix() * m_Camera->GetWorldToCameraMatrix();
    cameraprojectiontests::ExpectMatrixNear(expected, m_Camera->GetPreviousViewProjectionMatrix(), 1e-5f);
}

TEST_F(CameraProjectionTest, MatrixStateRestoresWhatWasSaved)
{
    Camera::MatrixState state;
    // Saved while the projection is still implicit, so the restore has to bring back the mode as
    // well as the matrices.
    m_Camera->SaveMatrixState(state);
    Matrix4x4f other;
    other.SetScale(Vector3f(2, 2, 2));
    m_Camera->SetWorldToCameraMatrix(other);
    m_Camera->SetProjectionMatrix(other);
    m_Camera->RestoreMatrixState(state);
    EXPECT_EQ(1, m_Camera->GetProjectionMatrixMode());
    Matrix4x4f perspective;
    // Rebuilt from the default settings; a leftover of the scale matrix in the projection would
    // show up here.
    perspective.SetPerspective(60.0f, m_Camera->GetAspect(), 0.3f, 1000.0f);
    cameraprojectiontests::ExpectMatrixNear(perspective, m_Camera->GetProjectionMatrix(), 1e-5f);
}
} // namespace CameraProjectionTestsFile
