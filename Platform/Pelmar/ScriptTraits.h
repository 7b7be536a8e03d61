// Which script type a native type stands for: the primitives, strings,
// objects and IntPtr here; script classes of assemblies, arrays and the
// generic collections specialise ScriptClassTraits beside their own types.
// Boxing and unboxing of values of those types.
#pragma once

#include "Platform/Pelmar/Pelmar.h"
#include "Platform/Pelmar/ScriptException.h"

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace pelmar
{
// ---- Classes of native types ---------------------------------------------

PELMAR_API PelmarClass* CoreClass(const char* nameSpace, const char* name);

// The script type a native type stands for. Script classes of assemblies
// specialise ScriptClassTraits (the authoring API does it for them).
template<class T, class = void>
struct ScriptClassTraits;

#define PELMAR_PRIMITIVE_TRAITS(Native, Code, Name)                                                                   \
    template<>                                                                                                         \
    struct ScriptClassTraits<Native>                                                                                   \
    {                                                                                                                  \
        static constexpr uint8_t kTypeCode = Code;                                                                     \
        static PelmarClass* Class() { return CoreClass("System", Name); }                                             \
    };
PELMAR_PRIMITIVE_TRAITS(bool, PELMAR_TYPE_BOOLEAN, "Boolean")
PELMAR_PRIMITIVE_TRAITS(char16_t, PELMAR_TYPE_CHAR, "Char")
PELMAR_PRIMITIVE_TRAITS(int8_t, PELMAR_TYPE_I1, "SByte")
PELMAR_PRIMITIVE_TRAITS(uint8_t, PELMAR_TYPE_U1, "Byte")
PELMAR_PRIMITIVE_TRAITS(int16_t, PELMAR_TYPE_I2, "Int16")
PELMAR_PRIMITIVE_TRAITS(uint16_t, PELMAR_TYPE_U2, "UInt16")
PELMAR_PRIMITIVE_TRAITS(int32_t, PELMAR_TYPE_I4, "Int32")
PELMAR_PRIMITIVE_TRAITS(uint32_t, PELMAR_TYPE_U4, "UInt32")
PELMAR_PRIMITIVE_TRAITS(int64_t, PELMAR_TYPE_I8, "Int64")
PELMAR_PRIMITIVE_TRAITS(uint64_t, PELMAR_TYPE_U8, "UInt64")
PELMAR_PRIMITIVE_TRAITS(float, PELMAR_TYPE_R4, "Single")
PELMAR_PRIMITIVE_TRAITS(double, PELMAR_TYPE_R8, "Double")
PELMAR_PRIMITIVE_TRAITS(PelmarString*, PELMAR_TYPE_STRING, "String")
PELMAR_PRIMITIVE_TRAITS(PelmarObject*, PELMAR_TYPE_OBJECT, "Object")
// System.IntPtr: a native address or handle passed through script code.
// Its own type, since intptr_t is int64_t here.
enum class IntPtr : intptr_t
{
};
PELMAR_PRIMITIVE_TRAITS(IntPtr, PELMAR_TYPE_I, "IntPtr")
#undef PELMAR_PRIMITIVE_TRAITS

template<class T>
PelmarClass* ClassOf()
{
    return ScriptClassTraits<T>::Class();
}

// True for the native types whose script values are object references.
template<class T>
constexpr bool kIsReference = std::is_pointer_v<T>;

// The instance of a core library generic class for the arguments;
// System.NotSupportedException when none can be made.
PELMAR_API PelmarClass* InflateClass(const char* nameSpace, const char* name, PelmarClass* const* arguments,
                                     uint32_t count);

// ---- Boxing ----------------------------------------------------------------

template<class T>
PelmarObject* Box(const T& value)
{
    static_assert(!kIsReference<T>, "references are objects already");
    return pelmar_value_box(ClassOf<T>(), &value);
}

PELMAR_API void* UnboxChecked(PelmarObject* obj, PelmarClass* klass);

// The value inside a boxed T; System.NullReferenceException for null,
// System.InvalidCastException for a box of another type.
template<class T>
T Unbox(PelmarObject* obj)
{
    T value;
    std::memcpy(&value, UnboxChecked(obj, ClassOf<T>()), sizeof(T));
    return value;
}
} // namespace pelmar
