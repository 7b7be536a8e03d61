#pragma once
// Header fields of a request or a response: (name, value) pairs in insertion
// order, names compared case-insensitively (ASCII); a lookup finds the first
// pair of that name.
//
// Repeated response fields are joined into one pair with "," (no space),
// except Set-Cookie: a cookie's attributes may hold commas ("Expires=Wed, 21
// Oct ..."), so each Set-Cookie line stays a pair of its own and GetAll gives
// them back one by one.
//
// Threads: none of its own; the owner serialises access.
#include "Runtime/Utilities/dynamic_array.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

class HeaderMap
{
public:
    typedef std::pair<std::string, std::string> value_type;
    typedef dynamic_array<value_type>::iterator iterator;
    typedef dynamic_array<value_type>::const_iterator const_iterator;

    HeaderMap();

    // Appends when the name is absent, else overwrites that pair's value;
    // the bool says whether a pair was added.
    std::pair<iterator, bool> insert(const value_type& pair);
    // Always appends (repeated Set-Cookie lines).
    void append(const value_type& pair) { m_Pairs.push_back(pair); }
    iterator find(std::string_view name);
    const_iterator find(std::string_view name) const;
    void erase(iterator position) { m_Pairs.erase(position); }

    iterator begin() { return m_Pairs.begin(); }
    iterator end() { return m_Pairs.end(); }
    const_iterator begin() const { return m_Pairs.begin(); }
    const_iterator end() const { return m_Pairs.end(); }
    size_t size() const { return m_Pairs.size(); }
    bool empty() const { return m_Pairs.empty(); }
    void clear() { m_Pairs.clear(); }

private:
    dynamic_array<value_type> m_Pairs;
};

class HeaderHelper
{
public:
    std::optional<std::string> Get(std::string_view name) const;
    // Every value of that name, in order (one per Set-Cookie line).
    dynamic_array<std::string> GetAll(std::string_view name) const;
    // No pair of that name: append. A pair and `replace`: its value becomes
    // `value`. A pair and not `replace`: "," and `value` are appended to it
    // (a Set-Cookie line is appended as a pair of its own instead).
    void SetUnvalidated(std::string_view name, std::string_view value, bool replace);
    // Removes every pair of that name.
    void Remove(std::string_view name);

    const HeaderMap& GetMap() const { return m_Map; }
    size_t size() const { return m_Map.size(); }
    void Clear() { m_Map.clear(); }

private:
    HeaderMap m_Map;
};

bool HeaderNameEquals(std::string_view a, std::string_view b);
