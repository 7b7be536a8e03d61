#pragma once
#include <type_traits>
// How each type transfers: its type-tree name, whether it is a basic value
// read and written as bytes, and how a composite one walks its fields.
// Strings and containers are arrays ("Array" of "size" and "data"); a string
// is followed by alignment.
#include "Runtime/Containers/CoreString.h"
#include "Runtime/Serialize/SerializationMetaFlags.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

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
DEFINE_BASIC_SERIALIZE_TRAITS(char, "char")
DEFINE_BASIC_SERIALIZE_TRAITS(int64_t, "SInt64")
DEFINE_BASIC_SERIALIZE_TRAITS(uint64_t, "UInt64")
DEFINE_BASIC_SERIALIZE_TRAITS(bool, "bool")
#undef DEFINE_BASIC_SERIALIZE_TRAITS

// Containers: a node of the container's type holding an "Array" of "size"
// and "data" elements.
#define DEFINE_ARRAY_SERIALIZE_TRAITS(name, ...)                                          \
    {                                                                                     \
        static const char* GetTypeString() { return name; }                               \
        static constexpr bool kIsBasicType = false;                                       \
        template<class TransferFunction>                                                  \
        static void Transfer(__VA_ARGS__& data, TransferFunction& transfer) { transfer.TransferSTLStyleArray(data); } \
    };

template<class T, size_t Align>
struct SerializeTraits<dynamic_array<T, Align> > DEFINE_ARRAY_SERIALIZE_TRAITS("vector", dynamic_array<T, Align>)
template<class T, class A>
struct SerializeTraits<std::vector<T, A> > DEFINE_ARRAY_SERIALIZE_TRAITS("vector", std::vector<T, A>)
#undef DEFINE_ARRAY_SERIALIZE_TRAITS

// Strings: an array of char flagged kHideInEditorMask, then alignment.
template<class String>
struct StringSerializeTraits
{
    static const char* GetTypeString() { return "string"; }
    static constexpr bool kIsBasicType = false;
    template<class TransferFunction>
    static void Transfer(String& data, TransferFunction& transfer)
    {
        transfer.TransferSTLStyleArray(data, kHideInEditorMask);
        transfer.Align();
    }
};
template<> struct SerializeTraits<core::string> : StringSerializeTraits<core::string> {};
template<MemLabelIdentifier Label>
struct SerializeTraits<core::string_with_label<Label> > : StringSerializeTraits<core::string_with_label<Label> > {};

template<class First, class Second>
struct SerializeTraits<std::pair<First, Second> >
{
    static const char* GetTypeString() { return "pair"; }
    static constexpr bool kIsBasicType = false;
    template<class TransferFunction>
    static void Transfer(std::pair<First, Second>& data, TransferFunction& transfer)
    {
        transfer.Transfer(data.first, "first");
        transfer.Transfer(data.second, "second");
    }
};

// Maps (and multimaps, whose pairs of equal keys keep their order): a "map"
// node holding an "Array" of "pair" elements ("first", "second"). Every kind
// goes through an array of pairs, so readers check the count before
// anything is sized and a reader's result replaces the map.
template<class Map>
struct MapSerializeTraits
{
    static const char* GetTypeString() { return "map"; }
    static constexpr bool kIsBasicType = false;
    template<class TransferFunction>
    static void Transfer(Map& data, TransferFunction& transfer)
    {
        // Readers start from fresh pairs: an element whose stored entry
        // lacks a field must get that field's default, never a value left by
        // the map's previous contents.
        std::vector<std::pair<typename Map::key_type, typename Map::mapped_type> > pairs;
        if (!transfer.IsReading())
            pairs.assign(data.begin(), data.end());
        transfer.TransferSTLStyleArray(pairs);
        if constexpr (requires { transfer.HasFailed(); })
        {
            // A count the remaining bytes cannot hold leaves zero-filled
            // pairs behind; none of them may enter the map.
            if (transfer.IsReading() && transfer.HasFailed())
            {
                data.clear();
                return;
            }
        }
        if (!transfer.IsWriting())
        {
            // Readers fill the pairs; the reference remapper may change values.
            data.clear();
            for (auto& p : pairs)
                data.emplace(std::move(p.first), std::move(p.second));
        }
    }
};
template<class Key, class Value, class Compare, class Allocator>
struct SerializeTraits<std::map<Key, Value, Compare, Allocator> > : MapSerializeTraits<std::map<Key, Value, Compare, Allocator> > {};
template<class Key, class Value, class Compare, class Allocator>
struct SerializeTraits<std::multimap<Key, Value, Compare, Allocator> > : MapSerializeTraits<std::multimap<Key, Value, Compare, Allocator> > {};

// Elements whose memory layout equals their stream layout may move as one block.
template<class T>
constexpr bool AllowBlockTransfer()
{
    // A stored bool byte can hold any value: bools are read one by one and
    // converted, never copied in a block.
    if constexpr (std::is_same_v<T, bool>)
        return false;
    else if constexpr (SerializeTraits<T>::kIsBasicType)
        return true;
    else if constexpr (requires { T::kAllowBlockTransfer; })
        return T::kAllowBlockTransfer;
    else
        return false;
}

// Sizes a container that a reader is about to fill.
template<class Container>
void ResizeForRead(Container& data, size_t count)
{
    if constexpr (requires { data.resize_initialized(count); })
        data.resize_initialized(count);
    else
        data.resize(count);
}
