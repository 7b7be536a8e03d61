/*
 * Builds, combines, inverts and classifies 4x4 transforms and applies them to point arrays.
 * Storage is column-major, with translation in column 3 and vectors multiplied on the right.
 * Methods that set a matrix overwrite it whole, while Scale and Translate multiply onto what is
 * there, so their order matters. Inversion comes in a general form and a cheaper one for matrices
 * whose last row is (0, 0, 0, 1).
 */
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Math/Quaternion.h"

#include <cmath>
#include <cstring>
#include <utility>

namespace
{
    // Being constexpr, this is ready before any dynamic initialisation, so SetIdentity doesn't
    // depend on the identity object having been constructed.
    constexpr float kIdentityData[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
}

const Matrix4x4f Matrix4x4f::identity(kIdentityData);

Matrix4x4f::Matrix4x4f(const float data[16])
{
    std::memcpy(m_Data, data, sizeof(m_Data));
}

Matrix4x4f::Matrix4x4f(const Matrix3x3f& m)
{
    for (int c = 0; c < 3; ++c)
    {
        for (int r = 0; r < 3; ++r)
            Get(r, c) = m.Get(r, c);
        Get(3, c) = 0.0f;
    }
    Get(0, 3) = Get(1, 3) = Get(2, 3) = 0.0f;
    Get(3, 3) = 1.0f;
}

Matrix4x4f& Matrix4x4f::SetIdentity()
{
    std::memcpy(m_Data, kIdentityData, sizeof(m_Data));
    return *this;
}

// The vectors become columns, so the matrix maps the unit axes onto inX, inY and inZ.
Matrix4x4f& Matrix4x4f::SetBasis(const Vector3f& inX, const Vector3f& inY, const Vector3f& inZ)
{
    const Vector3f* axes[3] = {&inX, &inY, &inZ};
    for (int c = 0; c < 3; ++c)
    {
        Get(0, c) = axes[c]->x;
        Get(1, c) = axes[c]->y;
        Get(2, c) = axes[c]->z;
        Get(3, c) = 0.0f;
    }
    Get(0, 3) = Get(1, 3) = Get(2, 3) = 0.0f;
    Get(3, 3) = 1.0f;
    return *this;
}

// The vectors become rows. For orthonormal axes this is the inverse of SetBasis.
Matrix4x4f& Matrix4x4f::SetBasisTransposed(const Vector3f& inX, const Vector3f& inY, const Vector3f& inZ)
{
    SetIdentity();
    const Vector3f* axes[3] = {&inX, &inY, &inZ};
    for (int r = 0; r < 3; ++r)
    {
        Get(r, 0) = axes[r]->x;
        Get(r, 1) = axes[r]->y;
        Get(r, 2) = axes[r]->z;
    }
    return *this;
}

Matrix4x4f& Matrix4x4f::SetPositionAndOrthoNormalBasis(const Vector3f& pos, const Vector3f& inX, const Vector3f& inY, const Vector3f& inZ)
{
    // Must come first, because SetBasis clears the translation column.
    SetBasis(inX, inY, inZ);
    Get(0, 3) = pos.x;
    Get(1, 3) = pos.y;
    Get(2, 3) = pos.z;
    return *this;
}

Matrix4x4f& Matrix4x4f::SetScale(const Vector3f& s)
{
    std::memset(m_Data, 0, sizeof(m_Data));
    Get(0, 0) = s.x;
    Get(1, 1) = s.y;
    Get(2, 2) = s.z;
    Get(3, 3) = 1.0f;
    return *this;
}

// Multiplies by a scale on the right, so the scale applies before the existing transform and the
// translation column stays as it is.
Matrix4x4f& Matrix4x4f::Scale(const Vector3f& s)
{
    for (int r = 0; r < 4; ++r)
    {
        Get(r, 0) *= s.x;
        Get(r, 1) *= s.y;
        Get(r, 2) *= s.z;
    }
    return *this;
}

Matrix4x4f& Matrix4x4f::SetTranslate(const Vector3f& t)
{
    SetIdentity();
    Get(0, 3) = t.x;
    Get(1, 3) = t.y;
    Get(2, 3) = t.z;
    return *this;
}

// Multiplies by a translation on the right: t is taken through the existing axes before it is
// added. With a scale of 2, moving by (1, 0, 0) adds 2 to the x translation.
Matrix4x4f& Matrix4x4f::Translate(const Vector3f& t)
{
    for (int r = 0; r < 4; ++r)
        Get(r, 3) += Get(r, 0) * t.x + Get(r, 1) * t.y + Get(r, 2) * t.z;
    return *this;
}

Matrix4x4f& Matrix4x4f::Transpose()
{
    // Starting at c = r + 1 swaps each pair once; a full loop would swap them back.
    for (int r = 0; r < 4; ++r)
        for (int c = r + 1; c < 4; ++c)
            std::swap(Get(r, c), Get(c, r));
    return *this;
}

float Matrix4x4f::GetDeterminant() const
{
    // Works in double, since the products nearly cancel when the matrix is close to singular.
    double m[4][4];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            m[r][c] = Get(r, c);
    // Cofactor expansion along row 0 with the 2x2 minors of rows 2 and 3.
    const double s0 = m[2][2] * m[3][3] - m[2][3] * m[3][2];
    const double s1 = m[2][1] * m[3][3] - m[2][3] * m[3][1];
    const double s2 = m[2][1] * m[3][2] - m[2][2] * m[3][1];
    const double s3 = m[2][0] * m[3][3] - m[2][3] * m[3][0];
    const double s4 = m[2][0] * m[3][2] - m[2][2] * m[3][0];
    const double s5 = m[2][0] * m[3][1] - m[2][1] * m[3][0];
    const double c0 = m[1][1] * s0 - m[1][2] * s1 + m[1][3] * s2;
    const double c1 = m[1][0] * s0 - m[1][2] * s3 + m[1][3] * s4;
    const double c2 = m[1][0] * s1 - m[1][1] * s3 + m[1][3] * s5;
    const double c3 = m[1][0] * s2 - m[1][1] * s4 + m[1][2] * s5;
    return static_cast<float>(m[0][0] * c0 - m[0][1] * c1 + m[0][2] * c2 - m[0][3] * c3);
}

Matrix4x4f& Matrix4x4f::SetPerspective(float fovY, float aspect, float zNear, float zFar)
{
    // fovY is the full vertical angle in degrees, halved and turned into radians here; 90 gives a
    // cotangent of 1.
    const float cotangent = 1.0f / std::tan(fovY * 0.5f / 360.0f * 2.0f * 3.14159265358979323846f);
    SetPerspectiveCotan(cotangent, zNear, zFar);
    // Replaces the value just set by SetPerspectiveCotan, which assumes a square view, so it has
    // to follow that call.
    Get(0, 0) = cotangent / aspect;
    return *this;
}

// Maps view depth -zNear to -1 and -zFar to 1 after the divide by w. With 1 and 3, the depth row
// holds -2 and -3: z = -1 gives -1 / 1, and z = -3 gives 3 / 3. The two planes must differ.
Matrix4x4f& Matrix4x4f::SetPerspectiveCotan(float cotangent, float zNear, float zFar)
{
    std::memset(m_Data, 0, sizeof(m_Data));
    const float deltaZ = zNear - zFar;
    Get(0, 0) = cotangent;
    Get(1, 1) = cotangent;
    Get(2, 2) = (zFar + zNear) / deltaZ;
    Get(2, 3) = 2.0f * zNear * zFar / deltaZ;
    // Makes w equal to -z, so points in front of the viewer, at negative z, get a positive w.
    Get(3, 2) = -1.0f;
    return *this;
}

Matrix4x4f& Matrix4x4f::SetOrtho(float left, float right, float bottom, float top, float zNear, float zFar)
{
    std::memset(m_Data, 0, sizeof(m_Data));
    const float dx = right - left, dy = top - bottom, dz = zFar - zNear;
    Get(0, 0) = 2.0f / dx;
    Get(1, 1) = 2.0f / dy;
    Get(2, 2) = -2.0f / dz;
    Get(0, 3) = -(left + right) / dx;
    Get(1, 3) = -(bottom + top) / dy;
    Get(2, 3) = -(zNear + zFar) / dz;
    Get(3, 3) = 1.0f;
    return *this;
}

void Matrix4x4f::AdjustDepthRange(float zNear, float zFar)
{
    const float dz = zFar - zNear;
    // A last row of (0, 0, 0, 1) marks an orthographic matrix; anything else is treated as
    // perspective. The exact comparison works because the projection setters write these constants
    // exactly.
    if (Get(3, 0) == 0.0f && Get(3, 1) == 0.0f && Get(3, 2) == 0.0f && Get(3, 3) == 1.0f)
    {
        Get(2, 2) = -2.0f / dz;
        Get(2, 3) = -(zNear + zFar) / dz;
    }
    else
    {
        // The same values as in SetPerspectiveCotan, with the sign moved because dz is far minus
        // near.
        Get(2, 2) = -(zNear + zFar) / dz;
        Get(2, 3) = -2.0f * zNear * zFar / dz;
    }
}

Matrix4x4f& Matrix4x4f::SetTRInverse(const Vector3f& position, const Quaternionf& rotation)
{
    // The inverse of translate-then-rotate factors is the inverse rotation times the inverse
    // translation. The conjugate is the inverse only for a unit quaternion, and the rotation must
    // be in place before Translate reads its columns.
    QuaternionToMatrix(Conjugate(rotation), *this);
    Translate(-position);
    return *this;
}

// Inverts any 4x4 matrix by elimination with row pivoting, reducing the left half to the identity
// while the right half becomes the inverse. The input is copied first, so in and out may be the
// same array.
bool InvertMatrix4x4_Full(const float* in, float* out)
{
    // Augmented rows [M | I]; rows are swapped by pointer.
    float rows[4][8];
    float* r[4] = {rows[0], rows[1], rows[2], rows[3]};
    for (int i = 0; i < 4; ++i)
    {
        for (int c = 0; c < 4; ++c)
        {
            rows[i][c] = in[c * 4 + i];
            rows[i][4 + c] = (i == c) ? 1.0f : 0.0f;
        }
    }

    for (int k = 0; k < 4; ++k)
    {
        // Bubble the largest remaining pivot up; equal magnitudes keep the upper row.
        for (int i = 3; i > k; --i)
            if (std::fabs(r[i][k]) > std::fabs(r[i - 1][k]))
                std::swap(r[i], r[i - 1]);
        // The pivot is the largest left in its column, so zero here means the column is empty and
        // the matrix singular. Only an exact zero counts; near-singular input still returns true.
        if (r[k][k] == 0.0f)
        {
            std::memset(out, 0, 16 * sizeof(float));
            return false;
        }
        for (int i = k + 1; i < 4; ++i)
        {
            // Read before the loop, whose first pass clears r[i][k]. Columns left of k are already
            // zero and are skipped.
            const float m = r[i][k] / r[k][k];
            for (int c = k; c < 8; ++c)
                r[i][c] -= m * r[k][c];
        }
    }

    // Back substitution: scale each row by its pivot and clear the column above.
    for (int k = 3; k >= 0; --k)
    {
        const float inv = 1.0f / r[k][k];
        for (int c = 0; c < 8; ++c)
            r[k][c] *= inv;
        for (int i = 0; i < k; ++i)
        {
            const float m = r[i][k];
            for (int c = 0; c < 8; ++c)
                r[i][c] -= m * r[k][c];
        }
    }

    // Reads through the row pointers, because the swaps never moved the rows themselves.
    for (int i = 0; i < 4; ++i)
        for (int c = 0; c < 4; ++c)
            out[c * 4 + i] = r[i][4 + c];
    return true;
}

// Inverts an affine matrix. It never reads the last row of the input and takes it to be (0, 0, 0,
// 1), so projections need the full version.
bool InvertMatrix4x4_General3D(const float* in, float* out)
{
    const Vector3f c0(in[0], in[1], in[2]);
    const Vector3f c1(in[4], in[5], in[6]);
    const Vector3f c2(in[8], in[9], in[10]);
    const Vector3f t(in[12], in[13], in[14]);

    const float d = Dot(c0, Cross(c1, c2));
    // Rejects determinants below about 3e-13 in size, of either sign. A uniform scale of 0.0001
    // gives 1e-12 and passes; 0.00005 gives about 1.25e-13 and fails.
    if (d * d < 1e-25f)
    {
        std::memset(out, 0, 16 * sizeof(float));
        return false;
    }
    const float invD = 1.0f / d;
    // The rows of the inverse are cross products of the columns over the determinant; each is
    // perpendicular to the two columns it must cancel.
    const Vector3f row0 = Cross(c1, c2) * invD;
    const Vector3f row1 = Cross(c2, c0) * invD;
    const Vector3f row2 = Cross(c0, c1) * invD;

    float result[16];
    const Vector3f* rows[3] = {&row0, &row1, &row2};
    for (int r = 0; r < 3; ++r)
    {
        result[0 * 4 + r] = rows[r]->x;
        result[1 * 4 + r] = rows[r]->y;
        result[2 * 4 + r] = rows[r]->z;
        // Undoes the translation in the inverted axes, so that t itself maps to the origin.
        result[3 * 4 + r] = -Dot(*rows[r], t);
    }
    result[3] = result[7] = result[11] = 0.0f;
    result[15] = 1.0f;
    std::memcpy(out, result, sizeof(result));
    return true;
}

bool CompareApproximately(const Matrix4x4f& a, const Matrix4x4f& b, float epsilon)
{
    // The tolerance is absolute per element. Written as a negated <=, the test also fails when a
    // difference is NaN.
    for (int i = 0; i < 16; ++i)
        if (!(std::fabs(a.m_Data[i] - b.m_Data[i]) <= epsilon))
            return false;
    return true;
}

// Judges by the lengths of the three axes alone, so shear is not noticed. Lengths 2, 2, 2 give
// uniform scale; 1, 1, 2 give a ratio of 2 and non-uniform scale.
TransformType ComputeTransformType(const Matrix4x4f& m, float epsilon)
{
    const float sx = SqrMagnitude(m.GetAxisX());
    const float sy = SqrMagnitude(m.GetAxisY());
    const float sz = SqrMagnitude(m.GetAxisZ());
    const float minScale = std::min(sx, std::min(sy, sz));
    const float maxScale = std::max(sx, std::max(sy, sz));
    // Squared lengths against the unsquared tolerance, as the callers tuned it.
    if (minScale >= 1.0f - epsilon && maxScale <= 1.0f + epsilon)
        return kNoScaleTransform;
    // Keeps a collapsed axis out of the division below; a matrix with all three axes zero ends
    // here too.
    if (minScale == 0.0f)
        return kNonUniformScaleTransform;
    if (std::sqrt(maxScale) / std::sqrt(minScale) < 1.0f + epsilon)
        return kUniformScaleTransform;
    return kNonUniformScaleTransform;
}

void TransformPoints3x4(const Matrix4x4f& matrix, const Vector3f* in, Vector3f* out, int count)
{
    // The matrix elements live in locals and each point is read before it is
    // written, so the compiler vectorises this loop (with an overlap check for
    // in-place use). A hand-written four-point SSE version that transposed
    // points to lanes and back measured slower than this on x86-64: the
    // shuffles cost more than they save.
    const float* m = matrix.m_Data;
    const float m0 = m[0], m1 = m[1], m2 = m[2];
    const float m4 = m[4], m5 = m[5], m6 = m[6];
    const float m8 = m[8], m9 = m[9], m10 = m[10];
    const float m12 = m[12], m13 = m[13], m14 = m[14];
    // The last row is not used and there is no divide by w, so this suits affine matrices. A count
    // of zero or less writes nothing.
    for (int i = 0; i < count; ++i)
    {
        const float x = in[i].x, y = in[i].y, z = in[i].z;
        out[i].x = m0 * x + m4 * y + m8 * z + m12;
        out[i].y = m1 * x + m5 * y + m9 * z + m13;
        out[i].z = m2 * x + m6 * y + m10 * z + m14;
    }
}

void InitFloatExceptions()
{
}
