// The matrix kernels on both paths against a double-precision reference.
// Tolerance: 1e-5 relative to the magnitude of the sum (four float products
// of values in [-2, 2]); the two paths add in the same order, so they must
// agree bit for bit.
#include "Runtime/Math/MatrixKernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace MatrixKernelsTestsFile
{

namespace
{
    // All sixteen elements are random, with no fixed bottom row, so an error in any row or column
    // can show. The same seed repeats the same matrices.
    std::vector<Matrix4x4f> RandomMatrices(size_t count, unsigned seed)
    {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<float> d(-2.0f, 2.0f);
        std::vector<Matrix4x4f> m(count);
        for (Matrix4x4f& x : m)
            for (float& v : x.m_Data)
                v = d(rng);
        return m;
    }

    // Works on raw column-major arrays, where row r, column c is at 4 * c + r. For example, out[4]
    // is a[0] * b[4] + a[4] * b[5] + a[8] * b[6] + a[12] * b[7].
    void ReferenceProduct(const float* a, const float* b, double* out)
    {
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
            {
                double sum = 0.0;
                for (int k = 0; k < 4; ++k)
                    sum += static_cast<double>(a[4 * k + r]) * b[4 * c + k];
                out[4 * c + r] = sum;
            }
    }

    void ExpectNear(const double* expected, const float* actual)
    {
        // The added 1 keeps an absolute tolerance of 1e-5 for results near zero; an expected 4
        // allows 5e-5.
        for (int i = 0; i < 16; ++i)
            EXPECT_NEAR(expected[i], actual[i], 1e-5 * (1.0 + std::fabs(expected[i]))) << "element " << i;
    }

    class MatrixKernels : public ::testing::TestWithParam<KernelPath>
    {
    protected:
        // GetParam is already valid while the fixture is constructed. The member lives as long as
        // the fixture, so the chosen path covers the whole test body.
        ScopedKernelPath m_Path{GetParam()};
    };
}

TEST_P(MatrixKernels, ProductMatchesReferenceAndMayAliasEitherInput)
{
    const std::vector<Matrix4x4f> m = RandomMatrices(3, 7);
    double expected[16];
    ReferenceProduct(m[0].GetPtr(), m[1].GetPtr(), expected);

    Matrix4x4f out;
    MultiplyMatrices4x4_NEON(m[0].GetPtr(), m[1].GetPtr(), out.GetPtr());
    ExpectNear(expected, out.GetPtr());

    Matrix4x4f a = m[0];
    // Writing over an input must not change one bit of the result, so these checks compare all 64
    // bytes instead of using a tolerance.
    MultiplyMatrices4x4_NEON(a.GetPtr(), m[1].GetPtr(), a.GetPtr());
    EXPECT_EQ(0, std::memcmp(a.GetPtr(), out.GetPtr(), 64));
    Matrix4x4f b = m[1];
    MultiplyMatrices4x4_NEON(m[0].GetPtr(), b.GetPtr(), b.GetPtr());
    EXPECT_EQ(0, std::memcmp(b.GetPtr(), out.GetPtr(), 64));

    // Squaring in place: both inputs are the output.
    Matrix4x4f s = m[2];
    double square[16];
    // The reference reads m[2], because s is overwritten by the call.
    ReferenceProduct(m[2].GetPtr(), m[2].GetPtr(), square);
    MultiplyMatrices4x4_NEON(s.GetPtr(), s.GetPtr(), s.GetPtr());
    ExpectNear(square, s.GetPtr());
}

TEST_P(MatrixKernels, TransposeInPlaceAndOutOfPlace)
{
    const Matrix4x4f m = RandomMatrices(1, 3)[0];
    Matrix4x4f t;
    TransposeMatrix4x4_NEON(m.GetPtr(), t.GetPtr());
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(m.Get(r, c), t.Get(c, r));
    Matrix4x4f in = m;
    // In place, each pair of mirrored elements must be read before either is written; otherwise
    // one value would appear twice.
    TransposeMatrix4x4_NEON(in.GetPtr(), in.GetPtr());
    EXPECT_EQ(0, std::memcmp(in.GetPtr(), t.GetPtr(), 64));
}

TEST_P(MatrixKernels, ArrayProductsMatchReferenceForEveryElement)
{
    // An odd count also covers a last element that has no partner.
    const size_t count = 5;
    const std::vector<Matrix4x4f> a = RandomMatrices(count, 11), b = RandomMatrices(count, 12), base = RandomMatrices(1, 13);
    std::vector<Matrix4x4f> out(count), withBase(count);
    MultiplyMatrixArray4x4_NEON(a.data(), b.data(), out.data(), count);
    // Each result is base * a[i] * b[i], so b[i] acts first on a column vector.
    MultiplyMatrixArrayWithBase4x4_NEON(base[0], a.data(), b.data(), withBase.data(), count);
    for (size_t i = 0; i < count; ++i)
    {
        double expected[16];
        ReferenceProduct(a[i].GetPtr(), b[i].GetPtr(), expected);
        ExpectNear(expected, out[i].GetPtr());

        double left[16];
        ReferenceProduct(base[0].GetPtr(), a[i].GetPtr(), left);
        float leftF[16];
        // The intermediate product is rounded to float before the second multiplication, so the
        // reference carries a similar rounding step to the kernel.
        for (int k = 0; k < 16; ++k)
            leftF[k] = static_cast<float>(left[k]);
        double full[16];
        ReferenceProduct(leftF, b[i].GetPtr(), full);
        // Rounding errors from two products add up, hence a tolerance ten times that of a single
        // product.
        for (int k = 0; k < 16; ++k)
            EXPECT_NEAR(full[k], withBase[i].m_Data[k], 1e-4 * (1.0 + std::fabs(full[k]))) << i << "," << k;
    }
}

TEST_P(MatrixKernels, ArrayProductWithBaseMayWriteOverItsBase)
{
    std::vector<Matrix4x4f> a = RandomMatrices(2, 21), b = RandomMatrices(2, 22);
    const Matrix4x4f base = RandomMatrices(1, 23)[0];
    std::vector<Matrix4x4f> expected(2);
    MultiplyMatrixArrayWithBase4x4_NEON(base, a.data(), b.data(), expected.data(), 2);
    std::vector<Matrix4x4f> out(2);
    out[0] = base;
    // out[0] is both the base and the first destination. If the kernel read the base again after
    // storing the first result, out[1] would be wrong.
    MultiplyMatrixArrayWithBase4x4_NEON(out[0], a.data(), b.data(), out.data(), 2);
    EXPECT_EQ(0, std::memcmp(expected.data(), out.data(), 2 * 64));
}

// The generator gives the two test instances readable suffixes in place of 0 and 1.
INSTANTIATE_TEST_SUITE_P(Paths, MatrixKernels, ::testing::Values(KernelPath::kVector, KernelPath::kScalar),
                         [](const ::testing::TestParamInfo<KernelPath>& info) { return info.param == KernelPath::kVector ? "Vector" : "Scalar"; });

TEST(MatrixKernelPaths, VectorAndScalarAgreeBitForBit)
{
    const std::vector<Matrix4x4f> m = RandomMatrices(2, 99);
    Matrix4x4f v, s;
    {
        // Each block limits its path to one call, so the two selections do not overlap; v and s
        // are declared outside to outlive them.
        ScopedKernelPath path(KernelPath::kVector);
        MultiplyMatrices4x4_NEON(m[0].GetPtr(), m[1].GetPtr(), v.GetPtr());
    }
    {
        ScopedKernelPath path(KernelPath::kScalar);
        MultiplyMatrices4x4_NEON(m[0].GetPtr(), m[1].GetPtr(), s.GetPtr());
    }
    EXPECT_EQ(0, std::memcmp(v.GetPtr(), s.GetPtr(), 64));
}
} // namespace MatrixKernelsTestsFile
