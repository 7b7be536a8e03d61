#pragma once
// Rotation quaternion (x, y, z, w); the rotation by angle t about unit axis a
// is (a sin(t/2), cos(t/2)). q1 * q2 applies q2 first.
#include "Runtime/Math/Vector3.h"
#include "Runtime/Math/Vector4.h"

class Matrix3x3f;
class Matrix4x4f;

namespace math
{
    // Which axis rotations an Euler triple applies, first applied listed first.
    enum RotationOrder
    {
        kOrderXYZ = 0,
        kOrderXZY = 1,
        kOrderYZX = 2,
        kOrderYXZ = 3,
        kOrderZXY = 4,
        kOrderZYX = 5,
        kRotationOrderLast = kOrderZYX,
        kOrderUnityDefault = kOrderZXY,
    };

    // Four-lane Euler extraction from (x, y, z, w); returns (x, y, z, 0)
    // radians, or zeros for an order outside 0..5.
    Vector4f quatToEuler(const Vector4f& q, RotationOrder order);
}

struct Quaternionf
{
    float x, y, z, w;

    Quaternionf() = default;
    constexpr Quaternionf(float inX, float inY, float inZ, float inW) : x(inX), y(inY), z(inZ), w(inW) {}

    float& operator[](int i) { return (&x)[i]; }
    const float& operator[](int i) const { return (&x)[i]; }

    bool operator==(const Quaternionf& o) const { return x == o.x && y == o.y && z == o.z && w == o.w; }
    bool operator!=(const Quaternionf& o) const { return !(*this == o); }

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(x, "x");
        transfer.Transfer(y, "y");
        transfer.Transfer(z, "z");
        transfer.Transfer(w, "w");
    }
    static const char* GetTypeString() { return "Quaternionf"; }

    static Quaternionf identity() { return Quaternionf(0.0f, 0.0f, 0.0f, 1.0f); }
};

// Hamilton product: the result applies b first, then a.
inline Quaternionf operator*(const Quaternionf& a, const Quaternionf& b)
{
    return Quaternionf(a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
                       a.w * b.y + a.y * b.w + a.z * b.x - a.x * b.z,
                       a.w * b.z + a.z * b.w + a.x * b.y - a.y * b.x,
                       a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z);
}
inline Quaternionf Conjugate(const Quaternionf& q) { return Quaternionf(-q.x, -q.y, -q.z, q.w); }
inline float Dot(const Quaternionf& a, const Quaternionf& b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
inline float Magnitude(const Quaternionf& q) { return std::sqrt(Dot(q, q)); }
inline Quaternionf Normalize(const Quaternionf& q)
{
    float inv = 1.0f / Magnitude(q);
    return Quaternionf(q.x * inv, q.y * inv, q.z * inv, q.w * inv);
}
inline Quaternionf AxisAngleToQuaternion(const Vector3f& axis, float angle)
{
    float s = std::sin(angle * 0.5f);
    return Quaternionf(axis.x * s, axis.y * s, axis.z * s, std::cos(angle * 0.5f));
}
Vector3f RotateVectorByQuat(const Quaternionf& q, const Vector3f& v);

// The rotation "a after b after c": out = a * b * c.
void CreateQuaternionFromAxisQuaternions(const Quaternionf& a, const Quaternionf& b, const Quaternionf& c, Quaternionf& out);

Quaternionf EulerToQuaternion(const Vector3f& eulerRadians, math::RotationOrder order);
Vector3f QuaternionToEuler(const Quaternionf& q, math::RotationOrder order);

// Assumes a unit quaternion (no normalisation).
void QuaternionToMatrix(const Quaternionf& q, Matrix3x3f& m);
void QuaternionToMatrix(const Quaternionf& q, Matrix4x4f& m);
void MatrixToQuaternion(const Matrix3x3f& m, Quaternionf& q);

// Forward is +z, up is +y. False on degenerate input (see the definition).
bool LookRotationToMatrix(const Vector3f& forward, const Vector3f& up, Matrix3x3f* m);
bool LookRotationToQuaternion(const Vector3f& forward, const Vector3f& up, Quaternionf* q);
