#pragma once
// 4x4 matrix, column-major with column vectors (v' = M v): element (row r,
// column c) lives at index 4c + r, the translation is column 3, and in A*B the
// matrix B is applied first.
#include "Runtime/Math/Vector3.h"
#include "Runtime/Math/Vector4.h"

#include <cstring>

class Matrix3x3f;
struct Quaternionf;

// Copies 16 floats; the store of every matrix product goes through it so the
// product may alias its operand.
inline void CopyMatrix4x4_NEON(const float* source, float* destination)
{
    std::memcpy(destination, source, 16 * sizeof(float));
}

// Product of two column-major 4x4 arrays into out (which may alias either):
// column j of the result is the sum of lhs's columns weighted by column j of
// rhs. Inline and written column by column so that the compiler keeps it in
// vector registers (and fuses the multiply-adds where the target has them).
inline void MultiplyMatrices4x4(const float* lhs, const float* rhs, float* out)
{
    float tmp[16];
    for (int j = 0; j < 4; ++j)
    {
        const float b0 = rhs[4 * j], b1 = rhs[4 * j + 1], b2 = rhs[4 * j + 2], b3 = rhs[4 * j + 3];
        for (int r = 0; r < 4; ++r)
            tmp[4 * j + r] = lhs[r] * b0 + lhs[4 + r] * b1 + lhs[8 + r] * b2 + lhs[12 + r] * b3;
    }
    CopyMatrix4x4_NEON(tmp, out);
}

// How strongly a transform scales, see ComputeTransformType.
enum TransformType
{
    kNoScaleTransform = 0,
    kUniformScaleTransform = 1,
    kNonUniformScaleTransform = 2,
};

class Matrix4x4f
{
public:
    float m_Data[16];

    Matrix4x4f() = default;
    explicit Matrix4x4f(const float data[16]);
    explicit Matrix4x4f(const Matrix3x3f& m);

    float& Get(int row, int column) { return m_Data[row + column * 4]; }
    const float& Get(int row, int column) const { return m_Data[row + column * 4]; }
    float& operator[](int index) { return m_Data[index]; }
    const float& operator[](int index) const { return m_Data[index]; }
    float* GetPtr() { return m_Data; }
    const float* GetPtr() const { return m_Data; }

    Vector3f GetAxisX() const { return Vector3f(m_Data[0], m_Data[1], m_Data[2]); }
    Vector3f GetAxisY() const { return Vector3f(m_Data[4], m_Data[5], m_Data[6]); }
    Vector3f GetAxisZ() const { return Vector3f(m_Data[8], m_Data[9], m_Data[10]); }
    Vector3f GetPosition() const { return Vector3f(m_Data[12], m_Data[13], m_Data[14]); }
    Vector4f GetColumn(int c) const { return Vector4f(m_Data[4 * c], m_Data[4 * c + 1], m_Data[4 * c + 2], m_Data[4 * c + 3]); }
    Vector4f GetRow(int r) const { return Vector4f(m_Data[r], m_Data[r + 4], m_Data[r + 8], m_Data[r + 12]); }

    Matrix4x4f& SetIdentity();
    Matrix4x4f& SetBasis(const Vector3f& inX, const Vector3f& inY, const Vector3f& inZ);
    Matrix4x4f& SetBasisTransposed(const Vector3f& inX, const Vector3f& inY, const Vector3f& inZ);
    Matrix4x4f& SetPositionAndOrthoNormalBasis(const Vector3f& pos, const Vector3f& inX, const Vector3f& inY, const Vector3f& inZ);
    Matrix4x4f& SetScale(const Vector3f& s);
    Matrix4x4f& Scale(const Vector3f& s);
    Matrix4x4f& SetTranslate(const Vector3f& t);
    Matrix4x4f& Translate(const Vector3f& t);
    Matrix4x4f& operator*=(const Matrix4x4f& b) { MultiplyMatrices4x4(m_Data, b.m_Data, m_Data); return *this; }
    Matrix4x4f& Transpose();
    float GetDeterminant() const;

    // Projections for a right-handed view space looking down -z, clip depth -1..1.
    Matrix4x4f& SetPerspective(float fovYDegrees, float aspect, float zNear, float zFar);
    Matrix4x4f& SetPerspectiveCotan(float cotanHalfFov, float zNear, float zFar);
    Matrix4x4f& SetOrtho(float left, float right, float bottom, float top, float zNear, float zFar);
    void AdjustDepthRange(float zNear, float zFar);

    // Inverse of "rotate by rotation, then translate by position".
    Matrix4x4f& SetTRInverse(const Vector3f& position, const Quaternionf& rotation);

    Vector3f MultiplyPoint3(const Vector3f& v) const
    {
        return Vector3f(m_Data[0] * v.x + m_Data[4] * v.y + m_Data[8] * v.z + m_Data[12],
                        m_Data[1] * v.x + m_Data[5] * v.y + m_Data[9] * v.z + m_Data[13],
                        m_Data[2] * v.x + m_Data[6] * v.y + m_Data[10] * v.z + m_Data[14]);
    }
    Vector3f MultiplyVector3(const Vector3f& v) const
    {
        return Vector3f(m_Data[0] * v.x + m_Data[4] * v.y + m_Data[8] * v.z,
                        m_Data[1] * v.x + m_Data[5] * v.y + m_Data[9] * v.z,
                        m_Data[2] * v.x + m_Data[6] * v.y + m_Data[10] * v.z);
    }
    Vector4f MultiplyVector4(const Vector4f& v) const
    {
        Vector4f r;
        for (int i = 0; i < 4; ++i)
            r[i] = m_Data[i] * v.x + m_Data[i + 4] * v.y + m_Data[i + 8] * v.z + m_Data[i + 12] * v.w;
        return r;
    }

    // Sixteen fields named by row and column, written row by row.
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        static const char* const kNames[16] = {
            "e00", "e01", "e02", "e03", "e10", "e11", "e12", "e13",
            "e20", "e21", "e22", "e23", "e30", "e31", "e32", "e33"};
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                transfer.Transfer(Get(r, c), kNames[r * 4 + c]);
    }
    static const char* GetTypeString() { return "Matrix4x4f"; }

    static const Matrix4x4f identity;
};

inline Matrix4x4f operator*(const Matrix4x4f& a, const Matrix4x4f& b)
{
    Matrix4x4f r = a;
    r *= b;
    return r;
}

// Gauss-Jordan with partial pivoting; zero-filled and false when singular.
bool InvertMatrix4x4_Full(const float* in, float* out);
// Affine inverse (bottom row taken as 0 0 0 1); zero-filled and false when
// the upper 3x3 is (nearly) singular.
bool InvertMatrix4x4_General3D(const float* in, float* out);

bool CompareApproximately(const Matrix4x4f& a, const Matrix4x4f& b, float epsilon);
TransformType ComputeTransformType(const Matrix4x4f& matrix, float epsilon);

// Affine transform of count points (w = 1): out[i] = M * in[i]. in and out may
// be the same array.
void TransformPoints3x4(const Matrix4x4f& matrix, const Vector3f* in, Vector3f* out, int count);

// Nothing to configure on this platform; kept for the start-up sequence.
void InitFloatExceptions();
