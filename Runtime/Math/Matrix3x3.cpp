/*
 * Implements 3x3 construction, inversion, products and the rotation between two directions.
 * Inversion borrows the 4x4 routine by widening the matrix and narrowing the result. Most
 * modifying methods work in place and return the matrix for chaining, while the inversions return
 * success.
 */
#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Math/Matrix4x4.h"

#include <cstring>
#include <utility>

const Matrix3x3f Matrix3x3f::identity(1, 0, 0, 0, 1, 0, 0, 0, 1);
const Matrix3x3f Matrix3x3f::zero(0, 0, 0, 0, 0, 0, 0, 0, 0);

Matrix3x3f::Matrix3x3f(float m00, float m01, float m02, float m10, float m11, float m12, float m20, float m21, float m22)
{
    Get(0, 0) = m00; Get(0, 1) = m01; Get(0, 2) = m02;
    Get(1, 0) = m10; Get(1, 1) = m11; Get(1, 2) = m12;
    Get(2, 0) = m20; Get(2, 1) = m21; Get(2, 2) = m22;
}

Matrix3x3f::Matrix3x3f(const Matrix4x4f& m)
{
    *this = m;
}

Matrix3x3f& Matrix3x3f::operator=(const Matrix4x4f& m)
{
    // Takes the upper-left 3x3 block; translation and the last row are dropped.
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
            Get(r, c) = m.Get(r, c);
    return *this;
}

Matrix3x3f& Matrix3x3f::SetIdentity()
{
    *this = identity;
    return *this;
}

Matrix3x3f& Matrix3x3f::SetZero()
{
    std::memset(m_Data, 0, sizeof(m_Data));
    return *this;
}

Matrix3x3f& Matrix3x3f::Transpose()
{
    std::swap(Get(0, 1), Get(1, 0));
    std::swap(Get(0, 2), Get(2, 0));
    std::swap(Get(1, 2), Get(2, 1));
    return *this;
}

float Matrix3x3f::GetDeterminant() const
{
    // The triple product of the columns, negative when the matrix mirrors.
    return Dot(GetColumn(0), Cross(GetColumn(1), GetColumn(2)));
}

bool Matrix3x3f::Invert()
{
    // Widening adds a last row and column of the identity, so the inverse's upper-left block is
    // the 3x3 inverse. On failure the zeroed result is copied back too.
    Matrix4x4f m(*this);
    const bool ok = InvertMatrix4x4_Full(m.GetPtr(), m.GetPtr());
    *this = m;
    return ok;
}

bool Matrix3x3f::InvertTranspose()
{
    const bool ok = Invert();
    // Also runs after a failed inversion, where the matrix is all zero and stays so.
    Transpose();
    return ok;
}

void Matrix3x3f::SetFromToRotation(const Vector3f& from, const Vector3f& to)
{
    // The cosine of the angle, provided both vectors have unit length.
    const float e = Dot(from, to);
    const double limit = 1.0 - static_cast<double>(1e-6f);
    if (static_cast<double>(e) > limit)
    {
        SetIdentity();
        return;
    }
    if (static_cast<double>(e) < -limit)
    {
        // Opposite vectors: a half turn about any axis perpendicular to from.
        Vector3f left = Cross(from, Vector3f(1.0f, 0.0f, 0.0f));
        // The cross product vanishes when from lies along x, so y is used instead.
        if (SqrMagnitude(left) < 1e-6f)
            left = Cross(from, Vector3f(0.0f, 1.0f, 0.0f));
        left = Normalize(left);
        const Vector3f up = Cross(left, from);
        // Keeps up and negates from and left. For from = (1, 0, 0), left is z and up is y, giving
        // the diagonal (-1, 1, -1).
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                Get(r, c) = up[r] * up[c] - from[r] * from[c] - left[r] * left[c];
        return;
    }
    const Vector3f v = Cross(from, to);
    // For unit vectors this equals 1 / (1 + e). Both extremes were handled above because v is
    // nearly zero there. Turning x onto y gives e = 0, v = (0, 0, 1), h = 1, and column 0 becomes
    // (0, 1, 0).
    const float h = (1.0f - e) / Dot(v, v);
    const float hvx = h * v.x, hvz = h * v.z, hvxy = hvx * v.y, hvxz = hvx * v.z, hvyz = hvz * v.y;
    Get(0, 0) = e + hvx * v.x;
    Get(0, 1) = hvxy - v.z;
    Get(0, 2) = hvxz + v.y;
    Get(1, 0) = hvxy + v.z;
    Get(1, 1) = e + h * v.y * v.y;
    Get(1, 2) = hvyz - v.x;
    Get(2, 0) = hvxz - v.y;
    Get(2, 1) = hvyz + v.x;
    Get(2, 2) = e + hvz * v.z;
}

Matrix3x3f& Matrix3x3f::operator*=(const Matrix3x3f& b)
{
    *this = *this * b;
    return *this;
}

Matrix3x3f operator*(const Matrix3x3f& a, const Matrix3x3f& b)
{
    Matrix3x3f r;
    for (int row = 0; row < 3; ++row)
        for (int c = 0; c < 3; ++c)
            r.Get(row, c) = a.Get(row, 0) * b.Get(0, c) + a.Get(row, 1) * b.Get(1, c) + a.Get(row, 2) * b.Get(2, c);
    return r;
}
