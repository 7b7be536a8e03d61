/*
 * Plain storage for four floats with exact comparison, array-style access counted from x, and a
 * named transfer of each component.
 */
#pragma once
// Four-float vector: homogeneous points, packed constants and four-lane results.
#include "Runtime/Math/Vector3.h"

struct Vector4f
{
    // Must stay adjacent and in this order, since operator[] and GetPtr count from &x; valid
    // indices are 0 to 3.
    float x, y, z, w;

    Vector4f() = default;
    constexpr Vector4f(float inX, float inY, float inZ, float inW) : x(inX), y(inY), z(inZ), w(inW) {}
    constexpr Vector4f(const Vector3f& v, float inW) : x(v.x), y(v.y), z(v.z), w(inW) {}

    float* GetPtr() { return &x; }
    const float* GetPtr() const { return &x; }
    float& operator[](int i) { return (&x)[i]; }
    const float& operator[](int i) const { return (&x)[i]; }

    bool operator==(const Vector4f& o) const { return x == o.x && y == o.y && z == o.z && w == o.w; }
    bool operator!=(const Vector4f& o) const { return !(*this == o); }

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        // Names and order define the serialised layout.
        transfer.Transfer(x, "x");
        transfer.Transfer(y, "y");
        transfer.Transfer(z, "z");
        transfer.Transfer(w, "w");
    }
    static const char* GetTypeString() { return "Vector4f"; }
};
