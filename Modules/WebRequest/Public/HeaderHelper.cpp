/*
 * Keeps header fields in a flat array and finds them by scanning it with an ASCII case-insensitive
 * compare. HeaderHelper builds its lookups, joins and removals on HeaderMap, whose iterators point
 * into that array, so one must not be kept across an append or an erase.
 */
#include "Modules/WebRequest/Public/HeaderHelper.h"

bool HeaderNameEquals(std::string_view a, std::string_view b)
{
    // Folding never changes a length, so names of unequal size differ without a scan.
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
    {
        char x = a[i], y = b[i];
        // Only A to Z are folded, independent of the locale: "ETag" equals "etag", while bytes
        // outside ASCII must match exactly.
        if (x >= 'A' && x <= 'Z')
            x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = char(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

HeaderMap::HeaderMap() : m_Pairs(kMemWebRequest)
{
}

std::pair<HeaderMap::iterator, bool> HeaderMap::insert(const value_type& pair)
{
    iterator it = find(pair.first);
    if (it != end())
    {
        // The stored spelling of the name stays; only the value changes.
        it->second = pair.second;
        return {it, false};
    }
    m_Pairs.push_back(pair);
    return {m_Pairs.end() - 1, true};
}

HeaderMap::iterator HeaderMap::find(std::string_view name)
{
    for (iterator it = begin(); it != end(); ++it)
        if (HeaderNameEquals(it->first, name))
            return it;
    return end();
}

HeaderMap::const_iterator HeaderMap::find(std::string_view name) const
{
    for (const_iterator it = begin(); it != end(); ++it)
        if (HeaderNameEquals(it->first, name))
            return it;
    return end();
}

std::optional<std::string> HeaderHelper::Get(std::string_view name) const
{
    HeaderMap::const_iterator it = m_Map.find(name);
    if (it == m_Map.end())
        return std::nullopt;
    return it->second;
}

dynamic_array<std::string> HeaderHelper::GetAll(std::string_view name) const
{
    dynamic_array<std::string> values(kMemWebRequest);
    for (const auto& pair : m_Map)
        if (HeaderNameEquals(pair.first, name))
            values.push_back(pair.second);
    return values;
}

void HeaderHelper::SetUnvalidated(std::string_view name, std::string_view value, bool replace)
{
    HeaderMap::iterator it = m_Map.find(name);
    if (it == m_Map.end())
    {
        m_Map.append({std::string(name), std::string(value)});
        return;
    }
    if (replace)
    {
        it->second = std::string(value);
        return;
    }
    if (HeaderNameEquals(name, "Set-Cookie"))
    {
        m_Map.append({std::string(name), std::string(value)});
        return;
    }
    // A stored "a" given "b" becomes "a,b"; the pair keeps its place.
    it->second.push_back(',');
    it->second.append(value);
}

void HeaderHelper::Remove(std::string_view name)
{
    // Searches afresh after each erase, because erasing shifts the later pairs and leaves the old
    // iterator unusable.
    for (HeaderMap::iterator it = m_Map.find(name); it != m_Map.end(); it = m_Map.find(name))
        m_Map.erase(it);
}
