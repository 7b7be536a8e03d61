/*
 * Stores nine floats and offers element, column and flat access over the same array, with vectors
 * treated as columns on the right of the matrix. Conversion from a 4x4 matrix is explicit in
 * construction but also available by assignment.
 */
#pragma once
// 3x3 matrix, column-major: element (row r, column c) lives at index 3c + r.
#include "Runtime/Math/Vector3.h"

class Matrix4x4f;

class Matrix3x3f
{
public:
    float m_Data[9];

    // Leaves the elements uninitialised.
    Matrix3x3f() = default;
    Matrix3x3f(float m00, float m01, float m02, float m10, float m11, float m12, float m20, float m21, float m22);
    explicit Matrix3x3f(const Matrix4x4f& m);
    Matrix3x3f& operator=(const Matrix4x4f& m);

    float& Get(int row, int column) { return m_Data[row + column * 3]; }
    const float& Get(int row, int column) const { return m_Data[row + column * 3]; }
    // Indexes storage order, so m[3] is row 0 of column 1, not row 1 of column 0.
    float& operator[](int index) { return m_Data[index]; }
    const float& operator[](int index) const { return m_Data[index]; }
    const float* GetPtr() const { return m_Data; }

    Vector3f GetColumn(int c) const { return Vector3f(Get(0, c), Get(1, c), Get(2, c)); }
    void SetColumn(int c, const Vector3f& v) { Get(0, c) = v.x; Get(1, c) = v.y; Get(2, c) = v.z; }

    Matrix3x3f& SetIdentity();
    Matrix3x3f& SetZero();
    Matrix3x3f& Transpose();
    float GetDeterminant() const;

    // Zero-filled and false when singular.
    bool Invert();
    bool InvertTranspose();

    // Rotation taking unit vector from onto unit vector to.
    void SetFromToRotation(const Vector3f& from, const Vector3f& to);

    // Sums the columns weighted by x, y and z, so (0, 1, 0) returns column 1.
    Vector3f MultiplyVector3(const Vector3f& v) const
    {
        return Vector3f(m_Data[0] * v.x + m_Data[3] * v.y + m_Data[6] * v.z,
                        m_Data[1] * v.x + m_Data[4] * v.y + m_Data[7] * v.z,
                        m_Data[2] * v.x + m_Data[5] * v.y + m_Data[8] * v.z);
    }

    // Multiplies on the right: the result applies b first, then the old matrix.
    Matrix3x3f& operator*=(const Matrix3x3f& b);

    static const Matrix3x3f identity;
    static const Matrix3x3f zero;
};

Matrix3x3f operator*(const Matrix3x3f& a, const Matrix3x3f& b);
