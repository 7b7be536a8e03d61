#pragma once
// How each type transfers: its type-tree name, whether it is a basic value
// read and written as bytes, and how a composite one walks its fields.
#include "Runtime/Utilities/dynamic_array.h"

#include <cstdint>

template<class T>
struct SerializeTraits
{
    static const char* GetTypeString() { return T::GetTypeString(); }
    static constexpr bool kIsBasicType = false;
    template<class TransferFunction>
    static void Transfer(T& data, TransferFunction& transfer) { data.Transfer(transfer); }
};

#define DEFINE_BASIC_SERIALIZE_TRAITS(type, name)                                          \
    template<> struct SerializeTraits<type>                                                \
    {                                                                                      \
        static const char* GetTypeString() { return name; }                                \
        static constexpr bool kIsBasicType = true;                                         \
        template<class TransferFunction>                                                   \
        static void Transfer(type& data, TransferFunction& transfer) { transfer.TransferBasicData(data); } \
    };

DEFINE_BASIC_SERIALIZE_TRAITS(float, "float")
DEFINE_BASIC_SERIALIZE_TRAITS(double, "double")
DEFINE_BASIC_SERIALIZE_TRAITS(int32_t, "int")
DEFINE_BASIC_SERIALIZE_TRAITS(uint32_t, "unsigned int")
DEFINE_BASIC_SERIALIZE_TRAITS(int16_t, "SInt16")
DEFINE_BASIC_SERIALIZE_TRAITS(uint16_t, "UInt16")
DEFINE_BASIC_SERIALIZE_TRAITS(int8_t, "SInt8")
DEFINE_BASIC_SERIALIZE_TRAITS(uint8_t, "UInt8")
DEFINE_BASIC_SERIALIZE_TRAITS(int64_t, "SInt64")
DEFINE_BASIC_SERIALIZE_TRAITS(uint64_t, "UInt64")
DEFINE_BASIC_SERIALIZE_TRAITS(bool, "bool")
#undef DEFINE_BASIC_SERIALIZE_TRAITS

// Arrays: a "vector" holding an "Array" of "size" and "data" elements.
template<class T, size_t Align>
struct SerializeTraits<dynamic_array<T, Align>>
{
    static const char* GetTypeString() { return "vector"; }
    static constexpr bool kIsBasicType = false;
    template<class TransferFunction>
    static void Transfer(dynamic_array<T, Align>& data, TransferFunction& transfer) { transfer.TransferSTLStyleArray(data); }
};

// Elements whose memory layout equals their stream layout may move as one block.
template<class T>
constexpr bool AllowBlockTransfer()
{
    if constexpr (SerializeTraits<T>::kIsBasicType)
        return true;
    else if constexpr (requires { T::kAllowBlockTransfer; })
        return T::kAllowBlockTransfer;
    else
        return false;
}
