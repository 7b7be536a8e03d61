/*
 * Keeps a pass's tags as pairs of interned IDs in one array sorted by name ID, and converts that
 * array to and from text for serialization. Set, Get and FromTexts find a name by binary search,
 * so whatever changes the array must keep it sorted, with each name present once. Transfer calls
 * ToTexts before writing and FromTexts after reading.
 */
#include "Runtime/Shaders/SerializedShaderState.h"

#include <algorithm>

namespace ZezadoDad
{
    namespace
    {
        bool ByName(const ShaderTagPair& a, const ShaderTagPair& b) { return a.name < b.name; }
    }

    void SerializedTagMap::Set(core::string_ref name, core::string_ref value)
    {
        const ShaderTagPair pair{ shadertag::GetShaderTagID(name), shadertag::GetShaderTagID(value) };
        auto at = std::lower_bound(tags.begin(), tags.end(), pair, ByName);
        if (at != tags.end() && at->name == pair.name)
            at->value = pair.value;
        else
            tags.insert(at, pair);
    }

    ShaderTagID SerializedTagMap::Get(ShaderTagID name) const
    {
        // ByName compares names only, so the value in this key plays no part in the search.
        const ShaderTagPair key{ name, ShaderTagID() };
        auto at = std::lower_bound(tags.begin(), tags.end(), key, ByName);
        return at != tags.end() && at->name == name ? at->value : ShaderTagID();
    }

    // Comparing position by position is enough: two equal maps, both sorted and without repeated
    // names, hold their pairs in the same order.
    bool SerializedTagMap::operator==(const SerializedTagMap& o) const
    {
        if (tags.size() != o.tags.size())
            return false;
        for (size_t i = 0; i < tags.size(); ++i)
            if (tags[i].name != o.tags[i].name || tags[i].value != o.tags[i].value)
                return false;
        return true;
    }

    void SerializedTagMap::ToTexts(std::map<core::string, core::string>& texts) const
    {
        // The map orders by text, so the result does not depend on the numeric order of the IDs.
        for (const ShaderTagPair& pair : tags)
            texts.emplace(shadertag::GetShaderTagName(pair.name), shadertag::GetShaderTagName(pair.value));
    }

    void SerializedTagMap::FromTexts(const std::map<core::string, core::string>& texts)
    {
        // The map reader keeps the first of two equal keys; the texts come
        // in key order, so interning in that order is deterministic.
        tags.clear();
        for (const auto& entry : texts)
        {
            if (entry.first.empty())
                continue;
            const ShaderTagPair pair{ shadertag::GetShaderTagID(entry.first), shadertag::GetShaderTagID(entry.second) };
            auto at = std::lower_bound(tags.begin(), tags.end(), pair, ByName);
            // Two texts differing only in letter case are one tag: the first stays.
            if (at != tags.end() && at->name == pair.name)
                continue;
            tags.insert(at, pair);
        }
    }
}
