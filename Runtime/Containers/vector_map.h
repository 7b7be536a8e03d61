#pragma once
// A map held as one sorted array of (key, value) pairs: lookups are binary
// searches, iteration is in key order and the storage is one block, which
// suits tables built once and read often (and copied whole with the data
// they index). Inserting keeps keys unique; a caller that fills the array
// itself (push_back_unsorted) and sorts it keeps whatever duplicates it put
// in, equal keys in their insertion order.
// Not thread-safe for writing; concurrent readers of an unchanging map are fine.
#include "Runtime/Containers/CorePair.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <algorithm>

template<class Key, class Value>
class vector_map
{
public:
    typedef core::pair<Key, Value> value_type;
    typedef typename dynamic_array<value_type>::iterator iterator;
    typedef typename dynamic_array<value_type>::const_iterator const_iterator;

    vector_map() : m_Data(kMemDynamicArray) {}
    explicit vector_map(MemLabelId label) : m_Data(label) {}

    iterator begin() { return m_Data.begin(); }
    iterator end() { return m_Data.end(); }
    const_iterator begin() const { return m_Data.begin(); }
    const_iterator end() const { return m_Data.end(); }
    size_t size() const { return m_Data.size(); }
    bool empty() const { return m_Data.empty(); }
    void clear() { m_Data.clear(); }
    void clear_dealloc() { m_Data.clear_dealloc(); }
    const value_type& operator[](size_t i) const { return m_Data[i]; }

    const_iterator lower_bound(const Key& key) const
    {
        return std::lower_bound(m_Data.begin(), m_Data.end(), key, [](const value_type& e, const Key& k) { return e.first < k; });
    }
    iterator lower_bound(const Key& key)
    {
        return std::lower_bound(m_Data.begin(), m_Data.end(), key, [](const value_type& e, const Key& k) { return e.first < k; });
    }
    const_iterator find(const Key& key) const
    {
        const_iterator it = lower_bound(key);
        return it != end() && !(key < it->first) ? it : end();
    }
    iterator find(const Key& key)
    {
        iterator it = lower_bound(key);
        return it != end() && !(key < it->first) ? it : end();
    }
    bool contains(const Key& key) const { return find(key) != end(); }

    // Inserts when the key is absent; the existing entry wins otherwise.
    core::pair<iterator, bool> insert(const Key& key, const Value& value)
    {
        iterator it = lower_bound(key);
        if (it != end() && !(key < it->first))
            return core::pair<iterator, bool>(it, false);
        const size_t at = size_t(it - begin());
        m_Data.insert(it, value_type(key, value));
        return core::pair<iterator, bool>(begin() + at, true);
    }

    // Bulk filling: append in any order, then sort once.
    void push_back_unsorted(const Key& key, const Value& value) { m_Data.push_back(value_type(key, value)); }
    void sort()
    {
        std::stable_sort(m_Data.begin(), m_Data.end(), [](const value_type& a, const value_type& b) { return a.first < b.first; });
    }

private:
    dynamic_array<value_type> m_Data;
};
