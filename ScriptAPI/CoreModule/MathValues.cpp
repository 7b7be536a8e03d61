#include "ScriptAPI/CoreModule/MathValues.h"

#include "ScriptAPI/CoreModule/CoreModuleClasses.h"
#include "ScriptAPI/CoreModule/MeshClasses.h"

#include "Platform/Pelmar/ScriptException.h"
#include "Platform/Pelmar/ScriptTraits.h"

#include <array>

namespace ZeltoEngine
{
PelmarString* ZeltoString::Format(PelmarString* format, pelmar::ArrayRef<PelmarObject*> args)
{
    if (format == nullptr)
        pelmar::Throw("ArgumentNullException", "format");
    std::span<PelmarObject* const> values;
    if (!args.IsNull())
        values = args.Elements();
    return pelmar::NewString(pelmar::FormatComposite(pelmar::ToUtf8(format), values));
}

PelmarString* ZeltoString::FormatFloats(const char* format, std::initializer_list<float> values)
{
    std::array<PelmarObject*, 16> boxed{};
    size_t count = 0;
    for (float value : values)
        boxed[count++] = pelmar::Box(value);
    return pelmar::NewString(pelmar::FormatComposite(format, std::span<PelmarObject* const>(boxed.data(), count)));
}

void Matrix4x4::Construct(Vector4 column0, Vector4 column1, Vector4 column2, Vector4 column3)
{
    m00 = column0.x, m10 = column0.y, m20 = column0.z, m30 = column0.w;
    m01 = column1.x, m11 = column1.y, m21 = column1.z, m31 = column1.w;
    m02 = column2.x, m12 = column2.y, m22 = column2.z, m32 = column2.w;
    m03 = column3.x, m13 = column3.y, m23 = column3.z, m33 = column3.w;
}

Vector4 Matrix4x4::GetColumn(int32_t index)
{
    switch (index)
    {
        case 0: return {m00, m10, m20, m30};
        case 1: return {m01, m11, m21, m31};
        case 2: return {m02, m12, m22, m32};
        case 3: return {m03, m13, m23, m33};
    }
    pelmar::Throw("IndexOutOfRangeException", kColumnIndexMessage);
}

bool Matrix4x4::Equals(Matrix4x4 other)
{
    for (int32_t column = 0; column < 4; ++column)
        if (!GetColumn(column).Equals(other.GetColumn(column)))
            return false;
    return true;
}

bool Matrix4x4::EqualsObject(PelmarObject* other)
{
    const Matrix4x4* value = UnboxedExactly<Matrix4x4>(other);
    return value != nullptr && Equals(*value);
}

int32_t Matrix4x4::GetHashCode()
{
    return CombineHashes4(GetColumn(0).GetHashCode(), GetColumn(1).GetHashCode(), GetColumn(2).GetHashCode(),
                          GetColumn(3).GetHashCode());
}

PelmarString* Matrix4x4::ToString()
{
    // Row after row: m00, m01, m02, m03, m10, ...
    return ZeltoString::FormatFloats(kFormat, {m00, m01, m02, m03, m10, m11, m12, m13, m20, m21, m22, m23, m30, m31, m32, m33});
}

Matrix4x4 Matrix4x4::GetZero()
{
    return Matrix4x4{};
}

Matrix4x4 Matrix4x4::GetIdentity()
{
    Matrix4x4 identity{};
    identity.Construct({1.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 1.0f});
    return identity;
}

PelmarString* Bounds::ToString()
{
    PelmarObject* vectors[] = {pelmar::Box(m_Center), pelmar::Box(m_Extents)};
    return pelmar::NewString(pelmar::FormatComposite("Center: {0}, Extents: {1}", std::span<PelmarObject* const>(vectors, 2)));
}

void RegisterMathValues(pelmar::Registration& registration)
{
    constexpr uint32_t kStatic = PELMAR_METHOD_ATTR_PUBLIC | PELMAR_METHOD_ATTR_STATIC;
    constexpr uint32_t kOverride = PELMAR_METHOD_ATTR_PUBLIC | PELMAR_METHOD_ATTR_VIRTUAL;
    registration.Class<ZeltoString>(PELMAR_TYPE_ATTR_SEALED).Method<&ZeltoString::Format>("Format", kStatic);
    registration.Class<Matrix4x4>(PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_SERIALIZABLE)
        .Field(PELMAR_MEMBER(Matrix4x4, m00))
        .Field(PELMAR_MEMBER(Matrix4x4, m10))
        .Field(PELMAR_MEMBER(Matrix4x4, m20))
        .Field(PELMAR_MEMBER(Matrix4x4, m30))
        .Field(PELMAR_MEMBER(Matrix4x4, m01))
        .Field(PELMAR_MEMBER(Matrix4x4, m11))
        .Field(PELMAR_MEMBER(Matrix4x4, m21))
        .Field(PELMAR_MEMBER(Matrix4x4, m31))
        .Field(PELMAR_MEMBER(Matrix4x4, m02))
        .Field(PELMAR_MEMBER(Matrix4x4, m12))
        .Field(PELMAR_MEMBER(Matrix4x4, m22))
        .Field(PELMAR_MEMBER(Matrix4x4, m32))
        .Field(PELMAR_MEMBER(Matrix4x4, m03))
        .Field(PELMAR_MEMBER(Matrix4x4, m13))
        .Field(PELMAR_MEMBER(Matrix4x4, m23))
        .Field(PELMAR_MEMBER(Matrix4x4, m33))
        .Constructor<&Matrix4x4::Construct>()
        .Method<&Matrix4x4::GetColumn>("GetColumn")
        .Method<&Matrix4x4::Equals>("Equals")
        .Method<&Matrix4x4::EqualsObject>("Equals", kOverride)
        .Method<&Matrix4x4::GetHashCode>("GetHashCode", kOverride)
        .Method<&Matrix4x4::ToString>("ToString", kOverride)
        .Property<&Matrix4x4::GetZero>("zeroMatrix", kStatic)
        .Property<&Matrix4x4::GetIdentity>("identityMatrix", kStatic);
    registration.Class<Bounds>(PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_SERIALIZABLE)
        .Field(PELMAR_MEMBER(Bounds, m_Center), PELMAR_FIELD_ATTR_PRIVATE)
        .Field(PELMAR_MEMBER(Bounds, m_Extents), PELMAR_FIELD_ATTR_PRIVATE)
        .Property<&Bounds::GetCenter>("center")
        .Property<&Bounds::GetExtents>("extents")
        .Method<&Bounds::Equals>("Equals")
        .Method<&Bounds::EqualsObject>("Equals", kOverride)
        .Method<&Bounds::GetHashCode>("GetHashCode", kOverride)
        .Method<&Bounds::ToString>("ToString", kOverride);
    registration.Class<Plane>(PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_SERIALIZABLE)
        .Field(PELMAR_MEMBER(Plane, m_Normal), PELMAR_FIELD_ATTR_PRIVATE)
        .Field(PELMAR_MEMBER(Plane, m_Distance), PELMAR_FIELD_ATTR_PRIVATE)
        .Method<&Plane::ToString>("ToString", kOverride);
    registration.Class<MathfInternal>(PELMAR_TYPE_ATTR_SEALED)
        .StaticField(PELMAR_STATIC_MEMBER(MathfInternal, FloatMinNormal))
        .StaticField(PELMAR_STATIC_MEMBER(MathfInternal, FloatMinDenormal))
        .StaticField(PELMAR_STATIC_MEMBER(MathfInternal, IsFlushToZeroEnabled));
}
} // namespace ZeltoEngine
