// What the generic collections share: the checked view foreach reads them
// through, key hashing and equality as the core library defines them, and
// the handling of the arrays of which only the first `count` elements are
// in use.
#pragma once

#include "Platform/Pelmar/ScriptArray.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <span>
#include <type_traits>

namespace pelmar
{
// The elements of a list, dictionary or set as foreach sees them: a view of
// the collection's own storage that raises System.InvalidOperationException
// when it is read or stepped after the collection changed (an element
// added, removed or replaced), as the runtime's enumerators do, instead of
// reading elements that moved or were cleared. Span() is the same storage
// unchecked, for code that does not change the collection while holding it.
template<class T>
class CollectionView
{
public:
    class Iterator
    {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using pointer = const T*;
        using reference = const T&;

        Iterator() = default;
        Iterator(const T* item, const int32_t* version, int32_t expected)
            : m_Item(item), m_Version(version), m_Expected(expected)
        {
        }
        const T& operator*() const
        {
            CheckVersion(m_Version, m_Expected);
            return *m_Item;
        }
        const T* operator->() const { return &**this; }
        Iterator& operator++()
        {
            ++m_Item;
            CheckVersion(m_Version, m_Expected);
            return *this;
        }
        Iterator operator++(int)
        {
            Iterator old = *this;
            ++*this;
            return old;
        }
        bool operator==(const Iterator& other) const { return m_Item == other.m_Item; }

    private:
        const T* m_Item = nullptr;
        const int32_t* m_Version = nullptr;
        int32_t m_Expected = 0;
    };

    CollectionView() = default;
    // version is the collection's change counter, read now and on every step.
    CollectionView(std::span<const T> items, const int32_t* version)
        : m_Items(items), m_Version(version), m_Expected(version ? *version : 0)
    {
    }

    size_t size() const { return m_Items.size(); }
    bool empty() const { return m_Items.empty(); }
    const T& operator[](size_t index) const
    {
        CheckVersion(m_Version, m_Expected);
        return m_Items[index];
    }
    Iterator begin() const { return Iterator(m_Items.data(), m_Version, m_Expected); }
    Iterator end() const { return Iterator(m_Items.data() + m_Items.size(), m_Version, m_Expected); }
    std::span<const T> Span() const { return m_Items; }

private:
    static void CheckVersion(const int32_t* version, int32_t expected)
    {
        if (version && *version != expected)
            Throw("InvalidOperationException", "Collection was modified; enumeration operation may not execute.");
    }

    std::span<const T> m_Items;
    const int32_t* m_Version = nullptr;
    int32_t m_Expected = 0;
};

// Hash and equality of keys as the core library defines them: strings by
// their characters, other references by identity, numbers by value.
template<class K>
uint32_t KeyHash(const K& key)
{
    if constexpr (std::is_same_v<K, PelmarString*>)
    {
        uint32_t hash = 2166136261u;
        for (int32_t i = 0; i < key->length; ++i)
            hash = (hash ^ pelmar_string_data(key)[i]) * 16777619u;
        return hash;
    }
    else if constexpr (kIsReference<K>)
    {
        const auto bits = reinterpret_cast<uintptr_t>(key);
        return static_cast<uint32_t>(bits >> 4) ^ static_cast<uint32_t>(bits >> 32);
    }
    else
    {
        // Keys that compare equal hash alike: both zeros as one, and every
        // NaN as one (NaN keys equal each other, as Equals has it).
        K normalized = key;
        if constexpr (std::is_floating_point_v<K>)
            normalized = key == K(0) ? K(0) : (std::isnan(key) ? std::numeric_limits<K>::quiet_NaN() : key);
        uint64_t bits = 0;
        std::memcpy(&bits, &normalized, sizeof(K) < sizeof(bits) ? sizeof(K) : sizeof(bits));
        bits *= 0x9E3779B97F4A7C15ull;
        return static_cast<uint32_t>(bits >> 32);
    }
}

template<class K>
bool KeyEquals(const K& a, const K& b)
{
    if constexpr (std::is_same_v<K, PelmarString*>)
        return a == b || (a->length == b->length &&
                          std::memcmp(pelmar_string_data(a), pelmar_string_data(b), sizeof(uint16_t) * a->length) == 0);
    else if constexpr (std::is_floating_point_v<K>)
        return a == b || (std::isnan(a) && std::isnan(b));
    else
        return a == b;
}

// How a hash table of keys K hashes and compares them: as KeyHash and
// KeyEquals do. A table whose keys compare otherwise (the object keys of
// System.Collections.Hashtable) names its own traits.
template<class K>
struct KeyTraits
{
    static uint32_t Hash(const K& key) { return KeyHash(key); }
    static bool Equals(const K& a, const K& b) { return KeyEquals(a, b); }
};

namespace detail
{
// What the list, dictionary and set do alike with their arrays, of which
// only the first `count` elements are in use.

// The capacity a full collection grows to.
inline size_t GrownCapacity(size_t capacity)
{
    return capacity ? capacity * 2 : 4;
}

// A new array of the capacity holding the elements in use of `from`.
template<class T>
PelmarArray* CopyInUse(PelmarArray* from, int32_t count, size_t capacity)
{
    return NewArrayCopy(ClassOf<T>(), from, static_cast<size_t>(count), capacity);
}

// Closes the gap at index, keeping the order, and clears the slot freed at
// the end so that the collector does not keep its element alive.
template<class T>
void CloseGap(PelmarArray* array, int32_t index, int32_t count)
{
    ArrayRef<T> items(array);
    for (int32_t i = index; i + 1 < count; ++i)
        items.Set(static_cast<size_t>(i), items[static_cast<size_t>(i) + 1]);
    items.Set(static_cast<size_t>(count) - 1, T{});
}

// Clears the elements in use (array may be null when none are).
template<class T>
void ClearInUse(PelmarArray* array, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
        ArrayRef<T>(array).Set(static_cast<size_t>(i), T{});
}

// The elements in use as foreach sees them, checked against the version.
template<class T>
CollectionView<T> InUseView(PelmarArray* array, int32_t count, const int32_t* version)
{
    return CollectionView<T>(
        array ? ArrayRef<T>(array).Elements().first(static_cast<size_t>(count)) : std::span<const T>(), version);
}
} // namespace detail
} // namespace pelmar
