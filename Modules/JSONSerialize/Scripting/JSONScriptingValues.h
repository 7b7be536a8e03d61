#pragma once
// Shared by the JSON read and write commands: the native value each row of
// the field table moves, and the small helpers both directions use.
#include "Modules/JSONSerialize/Scripting/JSONScriptingCommands.h"
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Math/AnimationCurve.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Gradient.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/SphericalHarmonicsL2.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/ScriptingRectOffsetValue.h"
#include "Runtime/Scripting/ScriptingBackend.h"
#include "Runtime/ValueTypes/BitField.h"
#include "Runtime/ValueTypes/PropertyName.h"
#include "Runtime/ValueTypes/Rect.h"
#include "Runtime/ValueTypes/Vector2.h"
#include "Runtime/ValueTypes/VectorInt.h"

#include <cstring>

namespace JSONScriptingDetail
{
    using V = ScriptingFieldValue;

    enum class Form { Plain, String, Native, Unsupported };

    template<V v> struct ValueOf;
    #define JSON_ROW(value, Type, form) template<> struct ValueOf<V::value> { static constexpr Form kForm = Form::form; using Native = Type; };
    JSON_ROW(Int32, int32_t, Plain)
    JSON_ROW(UInt8, uint8_t, Plain)
    JSON_ROW(Single, float, Plain)
    JSON_ROW(String, core::string, String)
    JSON_ROW(Vector3f, Vector3f, Plain)
    JSON_ROW(Int3, math::int3_storage, Plain)
    JSON_ROW(Vector2f, Vector2f, Plain)
    JSON_ROW(Int2, math::int2_storage, Plain)
    JSON_ROW(Quaternionf, Quaternionf, Plain)
    JSON_ROW(ColorRGBAf, ColorRGBAf, Plain)
    JSON_ROW(AABB, AABB, Plain)
    JSON_ROW(BoundsInt, BoundsInt, Plain)
    JSON_ROW(Int16, int16_t, Plain)
    JSON_ROW(Int64, int64_t, Plain)
    JSON_ROW(UInt16, uint16_t, Plain)
    JSON_ROW(Vector4f, Vector4f, Plain)
    JSON_ROW(Rectf, RectT<float>, Plain)
    JSON_ROW(RectInt, RectT<int>, Plain)
    JSON_ROW(Matrix4x4f, Matrix4x4f, Plain)
    JSON_ROW(ColorRGBA32, ColorRGBA32, Plain)
    JSON_ROW(BitField, BitField, Plain)
    JSON_ROW(PropertyName, PropertyName, Plain)
    JSON_ROW(SphericalHarmonicsL2, SphericalHarmonicsL2, Plain)
    JSON_ROW(AnimationCurve, AnimationCurveTpl<float>, Native)
    JSON_ROW(Gradient, Gradient, Native)
    JSON_ROW(RectOffset, ScriptingRectOffsetValue, Native)
    JSON_ROW(SInt8, int8_t, Plain)
    JSON_ROW(UInt32, uint32_t, Plain)
    JSON_ROW(UInt64, uint64_t, Plain)
    JSON_ROW(Double, double, Plain)
    JSON_ROW(GUIStyle, int, Unsupported)
    #undef JSON_ROW

    inline uint8_t* AddressOf(const SerializationCommandArguments& arguments, const RuntimeSerializationCommandInfo& info)
    {
        return info.instance.data != nullptr ? info.instance.FieldAddress(arguments.fieldInfo.fieldOffset) : nullptr;
    }
    inline uint8_t* ElementAddress(ScriptingArrayPtr array, int32_t index, int32_t elementSize)
    {
        return static_cast<uint8_t*>(scripting_array_element_ptr(array, index, elementSize));
    }
    // A wrapped native value lives behind the wrapper's first field.
    template<class N>
    N* NativeOf(ScriptingObjectPtr wrapper)
    {
        if (wrapper == nullptr)
            return nullptr;
        return *reinterpret_cast<N**>(reinterpret_cast<uint8_t*>(wrapper) + kScriptingObjectHeaderSize);
    }
    // An instance ID as a JSON reference object.
    struct ReferenceID
    {
        int32_t id = 0;
        static const char* GetTypeString() { return "PPtr"; }
        template<class TransferFunction>
        void Transfer(TransferFunction& transfer) { TransferPPtr(id, transfer); }
    };

    // A managed reference as a JSON object: {"id": its id in the object's
    // registry}, -1 for none.
    struct ManagedReferenceID
    {
        int32_t id = ManagedReferencesRegistry::kNoReference;
        static const char* GetTypeString() { return "managedReference"; }
        template<class TransferFunction>
        void Transfer(TransferFunction& transfer) { transfer.Transfer(id, "id"); }
    };

    // The name of block entry index: eight upper-case hexadecimal digits.
    struct ReferencedObjectName
    {
        char text[9];
        explicit ReferencedObjectName(uint32_t index);
    };

    void ReportUnsupported(const SerializationCommandArguments& arguments);
    // Drops the value-type rows whose script layout differs from the native
    // value, which would otherwise be read or written past its end.
    void DropMismatchedRows(TransferFunctionScriptingTraits& traits, size_t (*expectedSize)(SerializationCommandFunction* single));

    // The size of the native value of the row whose single command is
    // `single`, 0 for a row that holds a reference.
    template<class Commands, size_t... I>
    size_t ExpectedValueSize(SerializationCommandFunction* single, std::index_sequence<I...>)
    {
        size_t size = 0;
        (
            [&] {
                constexpr V row = static_cast<V>(I);
                if constexpr (ValueOf<row>::kForm == Form::Plain)
                    if (single == &Commands::template Single<row>)
                        size = sizeof(typename ValueOf<row>::Native);
            }(),
            ...);
        return size;
    }
    template<class Commands>
    size_t ExpectedValueSizeOf(SerializationCommandFunction* single)
    {
        return ExpectedValueSize<Commands>(single, std::make_index_sequence<size_t(V::GUIStyle) + 1>());
    }
}
