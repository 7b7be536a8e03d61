#pragma once
// How a type travels through the JSON reader and writer: its type name (the
// key under which former member names are looked up) and its transfer.
// Everything goes through the type's ordinary transfer (SerializeTraits)
// except where the JSON form differs from the binary one: strings, standard
// vectors, four-byte colours (four members, not one packed word) and integer
// boxes (which have no transfer of their own).
#include "Runtime/Containers/CoreString.h"
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Serialize/SerializeTraits.h"
#include "Runtime/ValueTypes/VectorInt.h"

#include <cstring>
#include <vector>

template<class T>
struct JSONTransferTraits : SerializeTraits<T>
{
};

template<>
struct JSONTransferTraits<core::string>
{
    static const char* GetTypeString() { return "string"; }
    template<class TransferFunction>
    static void Transfer(core::string& data, TransferFunction& transfer) { transfer.TransferStringData(data); }
};

template<MemLabelIdentifier Label>
struct JSONTransferTraits<core::string_with_label<Label> >
{
    static const char* GetTypeString() { return "string"; }
    template<class TransferFunction>
    static void Transfer(core::string_with_label<Label>& data, TransferFunction& transfer) { transfer.TransferStringData(data); }
};

template<class T, class A>
struct JSONTransferTraits<std::vector<T, A> >
{
    static const char* GetTypeString() { return "vector"; }
    template<class TransferFunction>
    static void Transfer(std::vector<T, A>& data, TransferFunction& transfer) { transfer.TransferSTLStyleArray(data); }
};

template<>
struct JSONTransferTraits<ColorRGBA32>
{
    static const char* GetTypeString() { return "ColorRGBA"; }
    template<class TransferFunction>
    static void Transfer(ColorRGBA32& data, TransferFunction& transfer)
    {
        transfer.Transfer(data.r, "r");
        transfer.Transfer(data.g, "g");
        transfer.Transfer(data.b, "b");
        transfer.Transfer(data.a, "a");
    }
};

template<>
struct JSONTransferTraits<BoundsInt>
{
    static const char* GetTypeString() { return "BoundsInt"; }
    template<class TransferFunction>
    static void Transfer(BoundsInt& data, TransferFunction& transfer)
    {
        // Through copies: a reader leaves the parts it does not find as they were.
        math::int3_storage position, size;
        std::memcpy(&position, data.position, sizeof(position));
        std::memcpy(&size, data.size, sizeof(size));
        transfer.Transfer(position, "m_Position");
        transfer.Transfer(size, "m_Size");
        std::memcpy(data.position, &position, sizeof(position));
        std::memcpy(data.size, &size, sizeof(size));
    }
};
