/*
 * Checks quaternion products, conversions to and from matrices and Euler angles, and look
 * rotations. The Euler tests run once per rotation order, with the parameter serving both as the
 * RotationOrder value and as the row of kAxes. OrderMatrix builds the expected rotation from
 * single-axis matrices, independently of EulerToQuaternion. Rotations are compared through
 * SameRotation where several quaternions or angle triples describe the same turn.
 */
#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Quaternion.h"

#include <gtest/gtest.h>
#include <cmath>
#include <random>

// Its own namespace: test files share translation units in unity builds.
namespace QuaternionTestsFile
{

namespace
{
    constexpr float kPi = 3.14159265358979f;

    // Turns about one coordinate axis, given by index 0, 1 or 2; the vector with a single 1 is
    // already of unit length.
    Matrix3x3f AxisMatrix(int axis, float angle)
    {
        Vector3f a(0, 0, 0);
        a[axis] = 1.0f;
        Matrix3x3f m;
        QuaternionToMatrix(AxisAngleToQuaternion(a, angle), m);
        return m;
    }

    // The matrix an order stands for, built from single-axis matrices.
    Matrix3x3f OrderMatrix(const Vector3f& e, math::RotationOrder order)
    {
        const Matrix3x3f rx = AxisMatrix(0, e.x), ry = AxisMatrix(1, e.y), rz = AxisMatrix(2, e.z);
        switch (order)
        {
            // The matrix on the right acts first, so the names read in reverse: XYZ turns about x,
            // then y, then z.
            case math::kOrderXYZ: return rz * ry * rx;
            case math::kOrderXZY: return ry * rz * rx;
            case math::kOrderYZX: return rx * rz * ry;
            case math::kOrderYXZ: return rz * rx * ry;
            case math::kOrderZXY: return ry * rx * rz;
            default: return rx * ry * rz;
        }
    }

    bool SameRotation(const Quaternionf& a, const Quaternionf& b, float eps)
    {
        // q and -q are the same rotation, so only the size of the dot product matters. With eps
        // 1e-5 the two may differ by about 0.009 radians, since 1 - cos(angle / 2) is roughly
        // angle * angle / 8.
        return std::fabs(std::fabs(Dot(Normalize(a), Normalize(b))) - 1.0f) <= eps;
    }

    // Axis index of the first-, middle- and last-applied rotation of an order.
    const int kAxes[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 2, 0}, {1, 0, 2}, {2, 0, 1}, {2, 1, 0}};

    // The parameter is the numeric value of the order, so the rows of kAxes must stay in the
    // sequence of the enum.
    class EulerOrderTest : public ::testing::TestWithParam<int> {};
}

TEST(QuaternionTests, HamiltonProductAppliesRightOperandFirst)
{
    // In the opposite order the y turn would leave +y alone and the x turn would take it to +z, so
    // the result tells the two orders apart.
    const Quaternionf qx = AxisAngleToQuaternion(Vector3f(1, 0, 0), kPi / 2);
    const Quaternionf qy = AxisAngleToQuaternion(Vector3f(0, 1, 0), kPi / 2);
    // x first: +y goes to +z; then y: +z goes to +x.
    EXPECT_TRUE(CompareApproximately(RotateVectorByQuat(qy * qx, Vector3f(0, 1, 0)), Vector3f(1, 0, 0), 1e-6f));
}

TEST(QuaternionTests, MatrixConversionsRoundTrip)
{
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> d(-1, 1);
    for (int i = 0; i < 200; ++i)
    {
        const Quaternionf q = Normalize(Quaternionf(d(rng), d(rng), d(rng), d(rng)));
        Matrix3x3f m;
        QuaternionToMatrix(q, m);
        const Vector3f v(0.3f, -0.5f, 0.8f);
        // Comparing rotated vectors ties the matrix to the quaternion directly, so two conversion
        // errors that cancel in the round trip would still show.
        EXPECT_TRUE(CompareApproximately(m.MultiplyVector3(v), RotateVectorByQuat(q, v), 1e-5f));
        Quaternionf back;
        MatrixToQuaternion(m, back);
        EXPECT_TRUE(SameRotation(q, back, 1e-5f)) << i;
    }
    // Half turn about y: trace -1, largest-diagonal branch.
    Matrix3x3f half(-1, 0, 0, 0, 1, 0, 0, 0, -1);
    Quaternionf q;
    MatrixToQuaternion(half, q);
    // The sign of y is free because both signs describe the same half turn.
    EXPECT_NEAR(std::fabs(q.y), 1.0f, 1e-6f);
    EXPECT_NEAR(q.x, 0.0f, 1e-6f);
    EXPECT_NEAR(q.z, 0.0f, 1e-6f);
    EXPECT_NEAR(q.w, 0.0f, 1e-6f);
}

TEST_P(EulerOrderTest, EulerToQuaternionFollowsTheOrderTable)
{
    const auto order = static_cast<math::RotationOrder>(GetParam());
    // Three different angles with mixed signs make a swapped axis or a wrong sign visible.
    const Vector3f e(0.3f, -0.7f, 1.9f);
    Matrix3x3f fromQuat;
    QuaternionToMatrix(EulerToQuaternion(e, order), fromQuat);
    const Matrix3x3f expected = OrderMatrix(e, order);
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(fromQuat[i], expected[i], 1e-5f) << i;
}

TEST_P(EulerOrderTest, EulerRoundTripsAwayFromGimbalLock)
{
    const auto order = static_cast<math::RotationOrder>(GetParam());
    const int middle = kAxes[GetParam()][1];
    std::mt19937 rng(100 + GetParam());
    // The middle angle stays inside +-pi/2 and the outer ones inside +-pi, where each rotation has
    // a single set of angles. This allows the angles themselves to be compared.
    std::uniform_real_distribution<float> outer(-3.1f, 3.1f), inner(-1.5f, 1.5f);
    for (int i = 0; i < 300; ++i)
    {
        Vector3f e(outer(rng), outer(rng), outer(rng));
        e[middle] = inner(rng);
        const Quaternionf q = EulerToQuaternion(e, order);
        const Vector3f back = QuaternionToEuler(q, order);
        EXPECT_TRUE(CompareApproximately(back, e, 2e-3f)) << i << " " << back.x << " " << back.y << " " << back.z;
        // Guards the rotation more tightly than the angle check above, whose tolerance is 2e-3.
        EXPECT_TRUE(SameRotation(EulerToQuaternion(back, order), q, 1e-5f));

        // Non-unit quaternions give the same angles.
        const Quaternionf scaled(q.x * 3, q.y * 3, q.z * 3, q.w * 3);
        EXPECT_TRUE(CompareApproximately(QuaternionToEuler(scaled, order), back, 1e-4f));

        // The four-lane form agrees outside gimbal lock.
        const Vector4f lanes = math::quatToEuler(Vector4f(q.x, q.y, q.z, q.w), order);
        EXPECT_TRUE(CompareApproximately(Vector3f(lanes.x, lanes.y, lanes.z), back, 2e-3f)) << i;
        EXPECT_EQ(lanes.w, 0.0f);
    }
}

TEST_P(EulerOrderTest, GimbalLockStillReproducesTheRotation)
{
    const auto order = static_cast<math::RotationOrder>(GetParam());
    const int first = kAxes[GetParam()][0], middle = kAxes[GetParam()][1], last = kAxes[GetParam()][2];
    std::mt19937 rng(200 + GetParam());
    std::uniform_real_distribution<float> outer(-3.0f, 3.0f);
    for (float m : {kPi / 2, -kPi / 2})
    {
        for (int i = 0; i < 50; ++i)
        {
            Vector3f e(outer(rng), outer(rng), outer(rng));
            // With the middle angle at +-pi/2 the first and last axes line up, so only a
            // combination of the outer angles is fixed. The original angles cannot be recovered,
            // only the rotation.
            e[middle] = m;
            const Quaternionf q = EulerToQuaternion(e, order);

            const Vector3f back = QuaternionToEuler(q, order);
            // The scalar form puts the whole remaining turn into the last angle and sets the first
            // to 0.
            EXPECT_EQ(back[first], 0.0f);
            EXPECT_NEAR(back[middle], m, 2e-3f);
            EXPECT_TRUE(SameRotation(EulerToQuaternion(back, order), q, 1e-5f)) << i;

            const Vector4f lanes = math::quatToEuler(Vector4f(q.x, q.y, q.z, q.w), order);
            const Vector3f l(lanes.x, lanes.y, lanes.z);
            // The four-lane form resolves the tie the other way and zeroes the last angle, so the
            // two results may not be compared angle by angle.
            EXPECT_EQ(l[last], 0.0f);
            EXPECT_TRUE(SameRotation(EulerToQuaternion(l, order), q, 1e-5f)) << i;
        }
    }
}

// Range excludes its end, so the parameters are 0 to 5, one for each row of kAxes.
INSTANTIATE_TEST_SUITE_P(AllOrders, EulerOrderTest, ::testing::Range(0, 6));

TEST(QuaternionTests, GimbalLockExamples)
{
    const Quaternionf q = EulerToQuaternion(Vector3f(0, kPi / 2, 0), math::kOrderXYZ);
    const Vector3f e = QuaternionToEuler(q, math::kOrderXYZ);
    EXPECT_EQ(e.x, 0.0f);
    EXPECT_NEAR(e.y, kPi / 2, 1e-3f);
    EXPECT_NEAR(e.z, 0.0f, 1e-3f);
    const Vector4f lanes = math::quatToEuler(Vector4f(q.x, q.y, q.z, q.w), math::kOrderXYZ);
    EXPECT_EQ(lanes.z, 0.0f);
    EXPECT_NEAR(lanes.y, kPi / 2, 1e-3f);
    EXPECT_NEAR(lanes.x, 0.0f, 1e-3f);

    // An order value outside the six known ones gives zeros in all four lanes.
    const Vector4f bad = math::quatToEuler(Vector4f(q.x, q.y, q.z, q.w), static_cast<math::RotationOrder>(6));
    EXPECT_EQ(bad, Vector4f(0, 0, 0, 0));
}

TEST(QuaternionTests, LookRotation)
{
    Matrix3x3f m;
    // The forward vector has length 5, so the identity result also shows that it is normalized.
    ASSERT_TRUE(LookRotationToMatrix(Vector3f(0, 0, 5), Vector3f(0, 1, 0), &m));
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(m[i], Matrix3x3f::identity[i], 1e-6f);

    ASSERT_TRUE(LookRotationToMatrix(Vector3f(1, 0, 0), Vector3f(0, 1, 0), &m));
    EXPECT_TRUE(CompareApproximately(m.GetColumn(0), Vector3f(0, 0, -1), 1e-6f));  // right = up x forward

    // Short forward and up parallel to forward: identity and false.
    m.SetZero();
    EXPECT_FALSE(LookRotationToMatrix(Vector3f(0, 0, 1e-6f), Vector3f(0, 1, 0), &m));
    // The matrix was cleared before the call, so a 1 on the diagonal proves that the failing call
    // wrote the identity.
    EXPECT_EQ(m[0], 1.0f);
    m.SetZero();
    EXPECT_FALSE(LookRotationToMatrix(Vector3f(0, 2, 0), Vector3f(0, 1, 0), &m));
    EXPECT_EQ(m[4], 1.0f);

    // Unlike the matrix form, the quaternion form leaves its output untouched on failure, so
    // callers keep their previous value.
    Quaternionf q(1, 2, 3, 4);
    EXPECT_FALSE(LookRotationToQuaternion(Vector3f(0, 0, 0), Vector3f(0, 1, 0), &q));
    EXPECT_EQ(q, Quaternionf(1, 2, 3, 4));
    ASSERT_TRUE(LookRotationToQuaternion(Vector3f(1, 0, 1), Vector3f(0, 1, 0), &q));
    EXPECT_TRUE(CompareApproximately(RotateVectorByQuat(q, Vector3f(0, 0, 1)), Normalize(Vector3f(1, 0, 1)), 1e-5f));
}
} // namespace QuaternionTestsFile
