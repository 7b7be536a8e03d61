#pragma once
// The stored forms of a material's saved properties: an interned property
// name is stored as its text (a string), a texture slot as texture reference,
// scale and offset, and the three name-keyed maps (texture slots, floats,
// colours) as arrays of (name, value) pairs.
//
// Reading interns every name it meets (FastPropertyName::Init), so any thread
// that reads may add names to the process-wide table. A map read replaces the
// map's contents; of two stored elements with the same name the first wins.
// Maps iterate in ascending interned index but are written in ascending byte
// order of the names' texts (strcmp): indices are handed out in the order a
// run first meets names, so only the texts give equal sheets equal bytes.
#include "Runtime/Math/Color.h"
#include "Runtime/Serialize/PPtrTransfer.h"
#include "Runtime/Serialize/SerializeTraits.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/ValueTypes/Vector2.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <type_traits>
#include <utility>
#include <vector>

// A property name transfers as its text: 32-bit length, bytes, padding to 4.
template<>
struct SerializeTraits<ZezadoDad::FastPropertyName>
{
    static const char* GetTypeString() { return "string"; }
    static constexpr bool kIsBasicType = false;
    template<class TransferFunction>
    static void Transfer(ZezadoDad::FastPropertyName& data, TransferFunction& transfer)
    {
        core::string text(kMemString);
        if (!transfer.IsReading())
            text = data.GetName();
        SerializeTraits<core::string>::Transfer(text, transfer);
        if (transfer.IsReading())
            data.Init(text.c_str());
    }
};

class SafeBinaryRead;
class StreamedBinaryWrite;

namespace ZeltoPropertySheet
{
    // The older stored key: a "FastPropertyName" node with one "name" string.
    // Interns the name only when that field is present.
    struct DeprecatedFastPropertyNameSerialization
    {
        ZezadoDad::FastPropertyName* target;

        template<class TransferFunction>
        void Transfer(TransferFunction& transfer)
        {
            core::string text(kMemString);
            if (transfer.Transfer(text, "name"))
                target->Init(text.c_str());
        }
        static const char* GetTypeString() { return "FastPropertyName"; }
    };
}

// Name-keyed pairs: "first" (the name) and "second" (the value). The checked
// reader also accepts the older key form in place of the string.
template<class Value>
struct SerializeTraits<std::pair<ZezadoDad::FastPropertyName, Value> >
{
    static const char* GetTypeString() { return "pair"; }
    static constexpr bool kIsBasicType = false;
    template<class TransferFunction>
    static void Transfer(std::pair<ZezadoDad::FastPropertyName, Value>& data, TransferFunction& transfer)
    {
        if constexpr (std::is_same_v<TransferFunction, SafeBinaryRead>)
        {
            if (!transfer.Transfer(data.first, "first"))
            {
                ZeltoPropertySheet::DeprecatedFastPropertyNameSerialization older{ &data.first };
                transfer.Transfer(older, "first");
            }
        }
        else
            transfer.Transfer(data.first, "first");
        transfer.Transfer(data.second, "second");
    }
};

namespace ZeltoPropertySheet
{
    // A reference to a texture object, stored as "PPtr<Texture>".
    struct TextureReference
    {
        int32_t instanceID = 0;

        template<class TransferFunction>
        void Transfer(TransferFunction& transfer) { TransferPPtr(instanceID, transfer); }
        static const char* GetTypeString() { return "PPtr<Texture>"; }
        bool operator==(const TextureReference& o) const { return instanceID == o.instanceID; }
    };

    // One texture slot: 28 bytes in a stream ("m_Texture", "m_Scale", "m_Offset").
    struct ZeltoTexEnv
    {
        Vector2f m_Scale{ 1.0f, 1.0f };
        Vector2f m_Offset{ 0.0f, 0.0f };
        TextureReference m_Texture;

        template<class TransferFunction>
        void Transfer(TransferFunction& transfer)
        {
            transfer.Transfer(m_Texture, "m_Texture");
            transfer.Transfer(m_Scale, "m_Scale");
            transfer.Transfer(m_Offset, "m_Offset");
        }
        static const char* GetTypeString() { return "ZeltoTexEnv"; }
        bool operator==(const ZeltoTexEnv& o) const { return m_Scale == o.m_Scale && m_Offset == o.m_Offset && m_Texture == o.m_Texture; }
    };

    typedef std::map<ZezadoDad::FastPropertyName, ZeltoTexEnv> TexEnvMap;
    typedef std::map<ZezadoDad::FastPropertyName, float> FloatMap;
    typedef std::map<ZezadoDad::FastPropertyName, ColorRGBAf> ColorMap;
}

namespace ZeltoPropertySheet
{
    // The entries of a name-keyed map as (name, value) pairs in ascending
    // strcmp order of the names' texts; `out` is replaced, reserved to the
    // map's size first.
    template<class Map, class Vector>
    void MakeSortedByName(const Map& map, Vector& out)
    {
        out.clear();
        out.reserve(map.size());
        for (const auto& kv : map)
            out.push_back(typename Vector::value_type(kv.first, kv.second));
        std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
            return std::strcmp(a.first.GetName(), b.first.GetName()) < 0;
        });
    }
}

// Name-keyed maps: the streamed writer writes them sorted by name text (see
// the file comment); every other transfer is the plain map's.
template<class Value, class Compare, class Allocator>
struct SerializeTraits<std::map<ZezadoDad::FastPropertyName, Value, Compare, Allocator> >
{
    typedef std::map<ZezadoDad::FastPropertyName, Value, Compare, Allocator> Map;
    static const char* GetTypeString() { return "map"; }
    static constexpr bool kIsBasicType = false;
    template<class TransferFunction>
    static void Transfer(Map& data, TransferFunction& transfer)
    {
        if constexpr (std::is_same_v<TransferFunction, StreamedBinaryWrite>)
        {
            std::vector<std::pair<ZezadoDad::FastPropertyName, Value> > sorted;
            ZeltoPropertySheet::MakeSortedByName(data, sorted);
            transfer.TransferSTLStyleArray(sorted);
        }
        else
            MapSerializeTraits<Map>::Transfer(data, transfer);
    }
};
