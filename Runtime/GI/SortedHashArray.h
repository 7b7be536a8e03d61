#pragma once
// A set kept in an array, ordered and made duplicate-free by each element's
// Hash128 (given by the hasher; a Hash128 element is its own hash), sorted
// lazily, with a cached combined hash; and the comparison of two such sets
// into add and remove lists (JobArray).
//
// Order: by the hash's first 64-bit word, then its second, both unsigned.
// Of elements with equal hashes the first pushed is kept. The combined hash
// chains the 16-byte element hashes from (0, 0); an empty set gives (0, 0).
// Threads: none of its own; the owner's thread only. `sort` and
// `GetCombinedHash` are const and change only the cache (mutable).
#include "Runtime/GI/GIHashing.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <algorithm>

template<class T>
struct DefaultHashOf
{
    Hash128 operator()(const T& value) const { return value.GetHash(); }
};
template<>
struct DefaultHashOf<Hash128>
{
    Hash128 operator()(const Hash128& value) const { return value; }
};

template<class T, class Hasher = DefaultHashOf<T>>
class SortedHashArray
{
public:
    typedef T value_type;
    typedef const T* const_iterator;
    typedef T* iterator;

    explicit SortedHashArray(MemLabelId label = kMemDefault) : m_Data(label) {}

    void push_back(const T& value)
    {
        m_Data.push_back(value);
        m_NeedsSort = true;
        m_HashDirty = true;
    }
    void reserve(size_t count) { m_Data.reserve(count); }
    void clear()
    {
        m_Data.clear();
        m_NeedsSort = true;
        m_HashDirty = true;
    }

    // Sorts ascending and drops later duplicates when needed.
    void sort() const
    {
        if (m_NeedsSort && m_Data.size() >= 2)
        {
            Hasher hasher;
            std::stable_sort(m_Data.begin(), m_Data.end(), [&](const T& a, const T& b) { return hasher(a) < hasher(b); });
            auto last = std::unique(m_Data.begin(), m_Data.end(), [&](const T& a, const T& b) { return hasher(a) == hasher(b); });
            m_Data.erase(last, m_Data.end());
        }
        m_NeedsSort = false;
    }

    // The element with that hash, or end().
    const T* find(const Hash128& hash) const
    {
        sort();
        Hasher hasher;
        const T* it = std::lower_bound(m_Data.begin(), m_Data.end(), hash, [&](const T& e, const Hash128& h) { return hasher(e) < h; });
        return it != m_Data.end() && hasher(*it) == hash ? it : end();
    }
    T* find(const Hash128& hash) { return const_cast<T*>(static_cast<const SortedHashArray*>(this)->find(hash)); }
    const T* find_value(const T& value) const { return find(Hasher()(value)); }

    // Absent: nothing changes. Else the last element moves into its place
    // and the set is unordered until the next sort.
    void remove(const Hash128& hash)
    {
        const T* found = find(hash);
        if (found == end())
            return;
        const size_t index = size_t(found - m_Data.begin());
        if (m_Data.size() > 1)
            m_Data[index] = m_Data[m_Data.size() - 1];
        m_Data.pop_back();
        m_NeedsSort = true;
        m_HashDirty = true;
    }
    void remove_value(const T& value) { remove(Hasher()(value)); }

    Hash128 GetCombinedHash() const
    {
        if (m_HashDirty)
        {
            sort();
            Hash128 h;
            Hasher hasher;
            for (const T& e : m_Data)
            {
                const Hash128 eh = hasher(e);
                HashInto(h, eh.hashData.bytes, 16);
            }
            m_CombinedHash = h;
            m_HashDirty = false;
        }
        return m_CombinedHash;
    }

    size_t size() const { return m_Data.size(); }
    bool empty() const { return m_Data.empty(); }
    const T* begin() const { return m_Data.begin(); }
    const T* end() const { return m_Data.end(); }
    T* begin() { return m_Data.begin(); }
    T* end() { return m_Data.end(); }
    const T& operator[](size_t i) const { return m_Data[i]; }
    bool IsSorted() const { return !m_NeedsSort; }

private:
    mutable dynamic_array<T> m_Data;
    mutable bool m_NeedsSort = true;
    mutable bool m_HashDirty = true;
    mutable Hash128 m_CombinedHash;
};

// The result of comparing a current set with a wanted one.
template<class TAdd, class TRemove>
struct JobArray
{
    explicit JobArray(MemLabelId label = kMemTempAlloc) : addJobs(label), removeJobs(label) {}
    void PushAddJob(const TAdd& v) { addJobs.push_back(v); }
    void PushRemoveJob(const TRemove& v) { removeJobs.push_back(v); }
    dynamic_array<TAdd> addJobs;
    dynamic_array<TRemove> removeJobs;
};

// Equal combined hashes: 0, no jobs. Otherwise both sets are walked in hash
// order: what only `wanted` has is to add, what only `current` has is to
// remove. Returns adds + removes.
template<class TCurrent, class HC, class TWanted, class HW>
int CompareHashes(const SortedHashArray<TCurrent, HC>& current, const SortedHashArray<TWanted, HW>& wanted, JobArray<TWanted, TCurrent>& jobs)
{
    if (current.GetCombinedHash() == wanted.GetCombinedHash())
        return 0;
    current.sort();
    wanted.sort();
    HC hc;
    HW hw;
    const TCurrent* c = current.begin();
    const TWanted* w = wanted.begin();
    int count = 0;
    while (c != current.end() && w != wanted.end())
    {
        const Hash128 ch = hc(*c), wh = hw(*w);
        if (ch == wh)
        {
            ++c;
            ++w;
        }
        else if (wh < ch)
        {
            jobs.PushAddJob(*w++);
            ++count;
        }
        else
        {
            jobs.PushRemoveJob(*c++);
            ++count;
        }
    }
    for (; w != wanted.end(); ++w, ++count)
        jobs.PushAddJob(*w);
    for (; c != current.end(); ++c, ++count)
        jobs.PushRemoveJob(*c);
    return count;
}
