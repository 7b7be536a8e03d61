// The rules the script math values share: the float hash behind every
// GetHashCode, the exact-type test of the object forms of Equals, and the
// engine's text-format function, which formats with the invariant culture
// whatever the device's locale, so numbers always print with ".".
//
// And Matrix4x4: sixteen floats column after column (the engine's native
// matrix layout), with column access, equality and hashing through its
// columns as Vector4 values, and its text form. Nothing in it reaches the
// engine.
//
// Threads: script code, on a thread attached to the script runtime; the
// values themselves are plain copies.
#pragma once

#include "Platform/Pelmar/Authoring/ScriptClass.h"
#include "Platform/Pelmar/ScriptArray.h"
#include "Platform/Pelmar/ScriptString.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>

namespace ZeltoEngine
{
// The script runtime's float hash: 0 for +0 and -0, otherwise the 32 bits
// read as a signed integer.
inline int32_t FloatHash(float value)
{
    if (value == 0.0f)
        return 0;
    int32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

// h0 ^ (h1 << 2) ^ (h2 >> 2) ^ (h3 >> 1) on signed 32-bit values: the left
// shift drops the high bits, the right shifts keep the sign.
inline int32_t CombineHashes4(int32_t h0, int32_t h1, int32_t h2, int32_t h3)
{
    const int32_t shiftedLeft = static_cast<int32_t>(static_cast<uint32_t>(h1) << 2);
    return h0 ^ shiftedLeft ^ (h2 >> 2) ^ (h3 >> 1);
}

// The value inside other when it is a boxed T (exact type), else null.
template<class T>
const T* UnboxedExactly(PelmarObject* other)
{
    if (other == nullptr || pelmar_object_get_class(other) != pelmar::RegisteredClass<T>())
        return nullptr;
    return static_cast<const T*>(pelmar_object_unbox(other));
}

// The engine's text-format function: composite formatting ("{0}", "{1:F3}")
// with the invariant culture's number format.
struct ZeltoString
{
    static constexpr const char* kScriptName = "ZeltoEngine.ZeltoString";
    PelmarObject header;

    // System.FormatException for a malformed item or an index past the
    // arguments; ArgumentNullException for a null format.
    static PelmarString* Format(PelmarString* format, pelmar::ArrayRef<PelmarObject*> args);
    // The same from native texts and floats, for the values' ToString.
    static PelmarString* FormatFloats(const char* format, std::initializer_list<float> values);
};

struct Vector4;

struct Matrix4x4
{
    static constexpr const char* kScriptName = "ZeltoEngine.Matrix4x4";
    static constexpr bool kValueType = true;
    float m00, m10, m20, m30;
    float m01, m11, m21, m31;
    float m02, m12, m22, m32;
    float m03, m13, m23, m33;

    static constexpr const char* kColumnIndexMessage = "Invalid column index!";
    static constexpr const char* kFormat = "{0:F5}\t{1:F5}\t{2:F5}\t{3:F5}\n{4:F5}\t{5:F5}\t{6:F5}\t{7:F5}\n"
                                           "{8:F5}\t{9:F5}\t{10:F5}\t{11:F5}\n{12:F5}\t{13:F5}\t{14:F5}\t{15:F5}\n";

    // Column argument c fills column c (x, y, z, w to rows 0..3).
    void Construct(Vector4 column0, Vector4 column1, Vector4 column2, Vector4 column3);
    // Rows 0..3 of the column as x, y, z, w; IndexOutOfRangeException for
    // any index outside 0..3.
    Vector4 GetColumn(int32_t index);
    bool Equals(Matrix4x4 other);
    bool EqualsObject(PelmarObject* other);
    int32_t GetHashCode();
    PelmarString* ToString();

    // The two shared values: every element 0, and the identity built from
    // its four columns.
    static Matrix4x4 GetZero();
    static Matrix4x4 GetIdentity();
};

// Registers ZeltoString and Matrix4x4 (after Vector4 is registered).
void RegisterMathValues(pelmar::Registration& registration);
} // namespace ZeltoEngine
