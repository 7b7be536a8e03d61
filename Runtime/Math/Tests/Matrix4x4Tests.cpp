/*
 * Checks matrix products, inverses, projections, point transforms and serialization against values
 * worked out by hand or by a slower method. RandomTRS supplies invertible matrices from a seeded
 * generator, and NaiveProduct gives a double-precision reference for the product. Most other
 * expectations follow from two conventions: vectors are columns, so the right operand acts first,
 * and m_Data stores columns one after another. Failure cases check the output as well as the
 * returned flag.
 */
#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Serialize/GenerateTypeTreeTransfer.h"
#include "Runtime/Serialize/StreamedBinaryRead.h"
#include "Runtime/Serialize/StreamedBinaryWrite.h"

#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <random>

// Its own namespace: test files share translation units in unity builds.
namespace Matrix4x4TestsFile
{

namespace
{
    // Builds translation * rotation * scale, so a point is scaled first and moved last. Scales of
    // at least 0.2 keep the determinant at about 0.008 or more, well away from singular.
    Matrix4x4f RandomTRS(std::mt19937& rng)
    {
        std::uniform_real_distribution<float> angle(-3.0f, 3.0f), pos(-10.0f, 10.0f), scale(0.2f, 3.0f);
        // C++ leaves the evaluation order of these arguments open, so one seed may give different
        // matrices on different compilers. Tests should rely on properties of the result, not on
        // exact values.
        Quaternionf q = EulerToQuaternion(Vector3f(angle(rng), angle(rng), angle(rng)), math::kOrderZXY);
        Matrix4x4f m;
        QuaternionToMatrix(q, m);
        Matrix4x4f t;
        t.SetTranslate(Vector3f(pos(rng), pos(rng), pos(rng)));
        Matrix4x4f s;
        s.SetScale(Vector3f(scale(rng), scale(rng), scale(rng)));
        return t * m * s;
    }

    Matrix4x4f NaiveProduct(const Matrix4x4f& a, const Matrix4x4f& b)
    {
        Matrix4x4f r;
        for (int row = 0; row < 4; ++row)
            for (int c = 0; c < 4; ++c)
            {
                // Summing in double keeps the rounding of the reference far below the tolerances
                // used by the tests.
                double sum = 0;
                for (int k = 0; k < 4; ++k)
                    sum += double(a.Get(row, k)) * b.Get(k, c);
                r.Get(row, c) = float(sum);
            }
        return r;
    }
}

TEST(Matrix4x4Tests, ProductMatchesRowTimesColumnAndMayAliasItsOperand)
{
    std::mt19937 rng(7);
    for (int i = 0; i < 50; ++i)
    {
        const Matrix4x4f a = RandomTRS(rng), b = RandomTRS(rng);
        EXPECT_TRUE(CompareApproximately(a * b, NaiveProduct(a, b), 1e-3f));
        Matrix4x4f self = a;
        // Operand and destination are the same object here, so an element overwritten too early
        // would spoil later sums.
        self *= self;
        EXPECT_TRUE(CompareApproximately(self, NaiveProduct(a, a), 1e-2f));
    }
}

TEST(Matrix4x4Tests, ProductAppliesRightOperandFirst)
{
    Matrix4x4f t, s;
    t.SetTranslate(Vector3f(1, 2, 3));
    s.SetScale(Vector3f(2, 2, 2));
    // Scaling gives (2, 2, 2) and the translation then gives (3, 4, 5); the opposite order would
    // give (4, 6, 8).
    const Vector3f p = (t * s).MultiplyPoint3(Vector3f(1, 1, 1));
    EXPECT_EQ(p, Vector3f(3, 4, 5));
}

TEST(Matrix4x4Tests, InverseTimesMatrixIsIdentityForBothInversions)
{
    std::mt19937 rng(11);
    for (int i = 0; i < 200; ++i)
    {
        const Matrix4x4f m = RandomTRS(rng);
        Matrix4x4f full, affine;
        ASSERT_TRUE(InvertMatrix4x4_Full(m.GetPtr(), full.GetPtr()));
        // RandomTRS matrices have the bottom row 0, 0, 0, 1, so the affine inverse applies to them
        // too.
        ASSERT_TRUE(InvertMatrix4x4_General3D(m.GetPtr(), affine.GetPtr()));
        EXPECT_TRUE(CompareApproximately(full * m, Matrix4x4f::identity, 1e-4f)) << i;
        EXPECT_TRUE(CompareApproximately(m * full, Matrix4x4f::identity, 1e-4f)) << i;
        EXPECT_TRUE(CompareApproximately(affine * m, Matrix4x4f::identity, 1e-4f)) << i;
    }
    // A projective matrix needs the full inverse.
    Matrix4x4f proj;
    proj.SetPerspective(60.0f, 1.5f, 0.3f, 100.0f);
    Matrix4x4f inv;
    ASSERT_TRUE(InvertMatrix4x4_Full(proj.GetPtr(), inv.GetPtr()));
    EXPECT_TRUE(CompareApproximately(inv * proj, Matrix4x4f::identity, 1e-4f));
}

TEST(Matrix4x4Tests, InversionInPlaceAndFailureCases)
{
    Matrix4x4f m = Matrix4x4f::identity;
    // Source and destination are the same array, so the inverse must not depend on input it has
    // already overwritten.
    EXPECT_TRUE(InvertMatrix4x4_Full(m.GetPtr(), m.GetPtr()));
    EXPECT_TRUE(CompareApproximately(m, Matrix4x4f::identity, 0.0f));
    EXPECT_TRUE(InvertMatrix4x4_General3D(m.GetPtr(), m.GetPtr()));
    EXPECT_TRUE(CompareApproximately(m, Matrix4x4f::identity, 0.0f));

    float zero[16] = {};
    // Starting from identity proves that the failing call itself writes the zeros.
    Matrix4x4f out = Matrix4x4f::identity;
    EXPECT_FALSE(InvertMatrix4x4_Full(zero, out.GetPtr()));
    for (float v : out.m_Data) EXPECT_EQ(v, 0.0f);
    out = Matrix4x4f::identity;
    EXPECT_FALSE(InvertMatrix4x4_General3D(zero, out.GetPtr()));
    for (float v : out.m_Data) EXPECT_EQ(v, 0.0f);

    // det(upper 3x3) = 1e-13: rejected by the affine inverse (d^2 < 1e-25),
    // accepted by the full one.
    Matrix4x4f tiny;
    tiny.SetScale(Vector3f(1e-5f, 1e-4f, 1e-4f));
    tiny.Get(0, 3) = 2.0f;
    EXPECT_FALSE(InvertMatrix4x4_General3D(tiny.GetPtr(), out.GetPtr()));
    EXPECT_TRUE(InvertMatrix4x4_Full(tiny.GetPtr(), out.GetPtr()));
    // The inverse of the x scale is 1 / 1e-5 = 1e5; the tolerance of 1 is relative to that size.
    EXPECT_NEAR(out.Get(0, 0), 1e5f, 1.0f);

    Matrix3x3f singular = Matrix3x3f::zero;
    // One non-zero element leaves the determinant at 0. Invert works in place, so failure replaces
    // the matrix with zeros and the old contents are lost.
    singular.Get(0, 0) = 1.0f;
    EXPECT_FALSE(singular.Invert());
    for (float v : singular.m_Data) EXPECT_EQ(v, 0.0f);
    // The arguments run row by row, which puts the 1 at row 2, column 0. Its counterpart in the
    // inverse is -1 / 2 = -0.5.
    Matrix3x3f r(2, 0, 0, 0, 4, 0, 1, 0, 1);
    ASSERT_TRUE(r.Invert());
    EXPECT_FLOAT_EQ(r.Get(0, 0), 0.5f);
    EXPECT_FLOAT_EQ(r.Get(1, 1), 0.25f);
    EXPECT_FLOAT_EQ(r.Get(2, 0), -0.5f);
}

TEST(Matrix4x4Tests, DeterminantOfScaleAndShear)
{
    Matrix4x4f m;
    m.SetScale(Vector3f(2, 3, 4));
    EXPECT_FLOAT_EQ(m.GetDeterminant(), 24.0f);
    m.Get(0, 1) = 5.0f;  // shear keeps the determinant
    EXPECT_FLOAT_EQ(m.GetDeterminant(), 24.0f);
    // The corner element multiplies the upper 3x3 determinant, 24 * 0.5 = 12, which shows that the
    // fourth row and column count.
    m.Get(3, 3) = 0.5f;
    EXPECT_FLOAT_EQ(m.GetDeterminant(), 12.0f);
}

TEST(Matrix4x4Tests, TransformTypeClassification)
{
    Matrix4x4f rot;
    // The axis is normalized first because the quaternion formula needs a unit axis to give a pure
    // rotation.
    QuaternionToMatrix(AxisAngleToQuaternion(Normalize(Vector3f(1, 2, 3)), 0.7f), rot);
    EXPECT_EQ(ComputeTransformType(rot, 1e-5f), kNoScaleTransform);
    Matrix4x4f scaled = rot;
    scaled.Scale(Vector3f(2, 2, 2));
    EXPECT_EQ(ComputeTransformType(scaled, 1e-5f), kUniformScaleTransform);
    Matrix4x4f diag;
    diag.SetScale(Vector3f(1, 2, 3));
    EXPECT_EQ(ComputeTransformType(diag, 1e-5f), kNonUniformScaleTransform);
    // A zero scale on one axis is classed as non-uniform, not rejected.
    diag.SetScale(Vector3f(1, 0, 1));
    EXPECT_EQ(ComputeTransformType(diag, 1e-5f), kNonUniformScaleTransform);
}

TEST(Matrix4x4Tests, ProjectionMatrices)
{
    Matrix4x4f p;
    // Half of 90 degrees has cotangent 1, and the aspect of 2 halves it for x. Depth uses -(11 +
    // 1) / (11 - 1) = -1.2 and -2 * 11 * 1 / 10 = -2.2.
    p.SetPerspective(90.0f, 2.0f, 1.0f, 11.0f);
    EXPECT_NEAR(p.Get(0, 0), 0.5f, 1e-6f);
    EXPECT_NEAR(p.Get(1, 1), 1.0f, 1e-6f);
    EXPECT_NEAR(p.Get(2, 2), -1.2f, 1e-6f);
    EXPECT_NEAR(p.Get(2, 3), -2.2f, 1e-6f);
    EXPECT_EQ(p.Get(3, 2), -1.0f);
    EXPECT_EQ(p.Get(3, 3), 0.0f);
    // Near and far planes land on clip depth -1 and +1.
    Vector4f n = p.MultiplyVector4(Vector4f(0, 0, -1, 1)), f = p.MultiplyVector4(Vector4f(0, 0, -11, 1));
    // The view looks down -z and w becomes -z. At z = -1, 1.2 - 2.2 = -1 over w = 1; at z = -11,
    // 13.2 - 2.2 = 11 over w = 11.
    EXPECT_NEAR(n.z / n.w, -1.0f, 1e-6f);
    EXPECT_NEAR(f.z / f.w, 1.0f, 1e-5f);

    // Replaces the near and far planes of an existing projection, so z = -2 now lands on the near
    // clip depth.
    p.AdjustDepthRange(2.0f, 20.0f);
    n = p.MultiplyVector4(Vector4f(0, 0, -2, 1));
    EXPECT_NEAR(n.z / n.w, -1.0f, 1e-6f);

    Matrix4x4f o;
    // The spans 4, 2 and 10 give scales 2 / 4, 2 / 2 and -2 / 10; the depth offset is -(10.5 +
    // 0.5) / 10 = -1.1.
    o.SetOrtho(-2, 2, -1, 1, 0.5f, 10.5f);
    EXPECT_EQ(o.Get(0, 0), 0.5f);
    EXPECT_EQ(o.Get(1, 1), 1.0f);
    EXPECT_FLOAT_EQ(o.Get(2, 2), -0.2f);
    EXPECT_FLOAT_EQ(o.Get(2, 3), -1.1f);
    // The same call also works on an orthographic matrix: for 1 to 3 the depth scale is -2 / 2 and
    // the offset -4 / 2.
    o.AdjustDepthRange(1.0f, 3.0f);
    EXPECT_FLOAT_EQ(o.Get(2, 2), -1.0f);
    EXPECT_FLOAT_EQ(o.Get(2, 3), -2.0f);
}

TEST(Matrix4x4Tests, BasisTranslateScaleAndTRInverse)
{
    Matrix4x4f m;
    // SetBasis stores the vectors as columns, so the y of the first vector is at row 1, column 0.
    // The transposed form stores them as rows.
    m.SetBasis(Vector3f(1, 2, 3), Vector3f(4, 5, 6), Vector3f(7, 8, 9));
    EXPECT_EQ(m.Get(1, 0), 2.0f);
    EXPECT_EQ(m.Get(0, 2), 7.0f);
    m.SetBasisTransposed(Vector3f(1, 2, 3), Vector3f(4, 5, 6), Vector3f(7, 8, 9));
    EXPECT_EQ(m.Get(0, 1), 2.0f);
    EXPECT_EQ(m.Get(2, 0), 7.0f);
    EXPECT_EQ(m.Get(3, 3), 1.0f);

    Matrix4x4f a;
    a.SetScale(Vector3f(2, 3, 4));
    // Translate multiplies on the right, so the offset passes through the existing scale and (1,
    // 1, 1) moves the origin to (2, 3, 4).
    a.Translate(Vector3f(1, 1, 1));
    EXPECT_EQ(a.GetPosition(), Vector3f(2, 3, 4));

    const Quaternionf q = AxisAngleToQuaternion(Normalize(Vector3f(0, 1, 1)), 1.1f);
    const Vector3f pos(3, -2, 5);
    Matrix4x4f trs;
    QuaternionToMatrix(q, trs);
    trs.Get(0, 3) = pos.x; trs.Get(1, 3) = pos.y; trs.Get(2, 3) = pos.z;
    Matrix4x4f inv;
    // Builds the inverse straight from position and rotation, without a general inversion; trs
    // above is the matrix it must undo.
    inv.SetTRInverse(pos, q);
    EXPECT_TRUE(CompareApproximately(inv * trs, Matrix4x4f::identity, 1e-5f));
}

TEST(Matrix4x4Tests, TransformPointsMatchesMultiplyPoint)
{
    std::mt19937 rng(3);
    const Matrix4x4f m = RandomTRS(rng);
    std::uniform_real_distribution<float> d(-5, 5);
    // The counts include an empty array and sizes on and beside multiples of four, so leftover
    // points after groups of four are covered.
    for (int count : {0, 1, 3, 4, 7, 8, 13})
    {
        std::vector<Vector3f> in(count), out(count);
        for (auto& p : in) p = Vector3f(d(rng), d(rng), d(rng));
        TransformPoints3x4(m, in.data(), out.data(), count);
        for (int i = 0; i < count; ++i)
            EXPECT_TRUE(CompareApproximately(out[i], m.MultiplyPoint3(in[i]), 1e-4f)) << count << " " << i;
        // This overwrites the inputs, so the comparison with MultiplyPoint3 has to come before it.
        TransformPoints3x4(m, in.data(), in.data(), count);  // in place
        for (int i = 0; i < count; ++i)
            EXPECT_TRUE(CompareApproximately(out[i], in[i], 1e-4f));
    }
}

TEST(Matrix4x4Tests, FromToRotation)
{
    // The last three pairs are exactly opposite vectors, where the cross product is zero and gives
    // no rotation axis.
    const Vector3f cases[][2] = {
        {Vector3f(1, 0, 0), Vector3f(0, 1, 0)},
        {Normalize(Vector3f(1, 2, 3)), Normalize(Vector3f(-3, 1, 0.5f))},
        {Vector3f(0, 0, 1), Vector3f(0, 0, -1)},
        {Vector3f(1, 0, 0), Vector3f(-1, 0, 0)},
        {Normalize(Vector3f(1, 1, 0)), Normalize(Vector3f(-1, -1, 0))},
    };
    for (const auto& c : cases)
    {
        Matrix3x3f m;
        m.SetFromToRotation(c[0], c[1]);
        EXPECT_TRUE(CompareApproximately(m.MultiplyVector3(c[0]), c[1], 1e-5f));
        // A determinant of +1 rules out a reflection, which could also carry one vector onto the
        // other.
        EXPECT_NEAR(m.GetDeterminant(), 1.0f, 1e-5f);
    }
    Matrix3x3f same;
    same.SetFromToRotation(Vector3f(0, 1, 0), Vector3f(0, 1, 0));
    // Equal vectors must give the identity exactly, without rounding error.
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(same[i], Matrix3x3f::identity[i]);
}

TEST(Matrix4x4Tests, NormalizeRobust)
{
    float inv = -1.0f;
    // A zero vector has no direction: the result falls back to +y and the inverse length is set to
    // 0, replacing the initial -1.
    EXPECT_EQ(NormalizeRobust(Vector3f(0, 0, 0), inv, 1e-6f), Vector3f(0, 1, 0));
    EXPECT_EQ(inv, 0.0f);
    // The square of 1e-30 underflows to 0 in float, so a plain length would treat this vector as
    // zero.
    EXPECT_EQ(NormalizeRobust(Vector3f(1e-30f, 0, 0), inv, 0.0f), Vector3f(1, 0, 0));
    EXPECT_FLOAT_EQ(inv, 1e30f);
    // Too large to square directly.
    Vector3f big = NormalizeRobust(Vector3f(3e30f, -4e30f, 0), inv, 0.0f);
    EXPECT_TRUE(CompareApproximately(big, Vector3f(0.6f, -0.8f, 0), 1e-6f));
    // The length is 5e30, from 3, 4 and 5, while its square would exceed the float range.
    EXPECT_NEAR(inv * 5e30f, 1.0f, 1e-6f);
    // A negative dominant component keeps every component's own sign.
    Vector3f neg = NormalizeRobust(Vector3f(-2, 1, 0), inv, 0.0f);
    EXPECT_TRUE(CompareApproximately(neg, Normalize(Vector3f(-2, 1, 0)), 1e-6f));
    EXPECT_GT(inv, 0.0f);
    // Components within epsilon vanish.
    EXPECT_EQ(NormalizeRobust(Vector3f(0.001f, 5, 0), inv, 0.01f), Vector3f(0, 1, 0));
}

TEST(Matrix4x4Tests, SerializedRowByRow)
{
    Matrix4x4f m;
    for (int i = 0; i < 16; ++i)
        m.m_Data[i] = float(i);
    TypeTree tree;
    GenerateTypeTreeTransfer gen(tree);
    gen.TransferRoot(m);
    EXPECT_STREQ(TypeTreeIterator(&tree, 1).Name(), "e00");
    EXPECT_STREQ(TypeTreeIterator(&tree, 2).Name(), "e01");
    EXPECT_STREQ(TypeTreeIterator(&tree, 16).Name(), "e33");

    StreamedBinaryWrite writer;
    writer.TransferRoot(m);
    ASSERT_EQ(writer.GetBuffer().size(), 64u);
    float stream[16];
    std::memcpy(stream, writer.GetBuffer().data(), 64);
    // Row r, column c is element r + 4 * c of m_Data, so the first serialized row is 0, 4, 8, 12
    // although memory holds columns.
    const float expected[16] = {0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15};
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(stream[i], expected[i]) << i;

    Matrix4x4f back;
    StreamedBinaryRead reader(writer.GetBuffer().data(), 64);
    reader.TransferRoot(back);
    EXPECT_TRUE(CompareApproximately(back, m, 0.0f));
}
} // namespace Matrix4x4TestsFile
