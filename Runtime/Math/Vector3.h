/*
 * Arithmetic works per component and is inline; the members that change a vector return it for
 * chaining, while the free functions return new values. Indexing and GetPtr treat the three
 * members as an array starting at x. Magnitude and Normalize build on Dot and suit ordinary
 * lengths, whereas NormalizeRobust accepts extreme or near-zero input. Transfer hands the
 * components to a serialiser by name.
 */
#pragma once
// Three-float vector: the position and direction type of the whole engine.
#include <cmath>

struct Vector3f
{
    // Order matters: operator[] and GetPtr count from &x, so x, y, z must stay adjacent and in
    // this sequence.
    float x, y, z;

    // Leaves the components uninitialised when a local is declared without braces.
    Vector3f() = default;
    constexpr Vector3f(float inX, float inY, float inZ) : x(inX), y(inY), z(inZ) {}
    // Reads three consecutive floats, so v must point to at least that many.
    explicit Vector3f(const float* v) : x(v[0]), y(v[1]), z(v[2]) {}

    float* GetPtr() { return &x; }
    const float* GetPtr() const { return &x; }
    // No range check; i must be 0, 1 or 2.
    float& operator[](int i) { return (&x)[i]; }
    const float& operator[](int i) const { return (&x)[i]; }

    void Set(float inX, float inY, float inZ) { x = inX; y = inY; z = inZ; }

    Vector3f& operator+=(const Vector3f& o) { x += o.x; y += o.y; z += o.z; return *this; }
    Vector3f& operator-=(const Vector3f& o) { x -= o.x; y -= o.y; z -= o.z; return *this; }
    Vector3f& operator*=(float s) { x *= s; y *= s; z *= s; return *this; }
    Vector3f& operator/=(float s) { x /= s; y /= s; z /= s; return *this; }
    Vector3f operator-() const { return Vector3f(-x, -y, -z); }

    // Exact comparison: 0 equals -0, and a vector holding a NaN is unequal even to itself.
    // CompareApproximately takes a tolerance.
    bool operator==(const Vector3f& o) const { return x == o.x && y == o.y && z == o.z; }
    bool operator!=(const Vector3f& o) const { return !(*this == o); }

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        // The names and their order describe the serialised layout, so changing either changes the
        // format.
        transfer.Transfer(x, "x");
        transfer.Transfer(y, "y");
        transfer.Transfer(z, "z");
    }
    static const char* GetTypeString() { return "Vector3f"; }

    static const Vector3f zero;
    static const Vector3f one;
    static const Vector3f xAxis;
    static const Vector3f yAxis;
    static const Vector3f zAxis;
    static const Vector3f infinityVec;
};

inline Vector3f operator+(const Vector3f& a, const Vector3f& b) { return Vector3f(a.x + b.x, a.y + b.y, a.z + b.z); }
inline Vector3f operator-(const Vector3f& a, const Vector3f& b) { return Vector3f(a.x - b.x, a.y - b.y, a.z - b.z); }
inline Vector3f operator*(const Vector3f& a, float s) { return Vector3f(a.x * s, a.y * s, a.z * s); }
inline Vector3f operator*(float s, const Vector3f& a) { return Vector3f(a.x * s, a.y * s, a.z * s); }
inline Vector3f operator/(const Vector3f& a, float s) { return Vector3f(a.x / s, a.y / s, a.z / s); }

inline Vector3f Scale(const Vector3f& a, const Vector3f& b) { return Vector3f(a.x * b.x, a.y * b.y, a.z * b.z); }
inline float Dot(const Vector3f& a, const Vector3f& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// Right-handed order: xAxis cross yAxis gives (0, 0, 1), and swapping the arguments flips the
// sign.
inline Vector3f Cross(const Vector3f& a, const Vector3f& b)
{
    return Vector3f(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}
inline float SqrMagnitude(const Vector3f& a) { return Dot(a, a); }
inline float Magnitude(const Vector3f& a) { return std::sqrt(Dot(a, a)); }
// Needs a non-zero length: the zero vector becomes 0/0, which is NaN in each component.
// NormalizeRobust covers that case.
inline Vector3f Normalize(const Vector3f& a) { return a / Magnitude(a); }
inline Vector3f Abs(const Vector3f& a) { return Vector3f(std::fabs(a.x), std::fabs(a.y), std::fabs(a.z)); }
// Picks per component, so the result can mix a and b: (1, 5, 2) and (3, 4, 2) give (1, 4, 2). If a
// comparison involves NaN, b's component is taken.
inline Vector3f min(const Vector3f& a, const Vector3f& b)
{
    return Vector3f(a.x < b.x ? a.x : b.x, a.y < b.y ? a.y : b.y, a.z < b.z ? a.z : b.z);
}
inline Vector3f max(const Vector3f& a, const Vector3f& b)
{
    return Vector3f(a.x > b.x ? a.x : b.x, a.y > b.y ? a.y : b.y, a.z > b.z ? a.z : b.z);
}
// t is not clamped: from 0 to 10, t = 1.5 gives 15.
inline Vector3f Lerp(const Vector3f& a, const Vector3f& b, float t) { return a + (b - a) * t; }

// The tolerance applies to each axis separately and is inclusive. Equal infinities fail, because
// their difference is NaN.
inline bool CompareApproximately(const Vector3f& a, const Vector3f& b, float epsilon)
{
    return std::fabs(a.x - b.x) <= epsilon && std::fabs(a.y - b.y) <= epsilon && std::fabs(a.z - b.z) <= epsilon;
}

// Normalises v without overflow or underflow for extreme magnitudes. Returns
// (0, 1, 0) and invLength 0 when every component is within epsilon of zero.
Vector3f NormalizeRobust(const Vector3f& v, float& invLength, float epsilon);
