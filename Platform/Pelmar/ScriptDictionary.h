// System.Collections.Generic.Dictionary`2 and HashSet`1 seen from C++,
// both enumerated in insertion order.
#pragma once

#include "Platform/Pelmar/ScriptCollection.h"

namespace pelmar
{
// ---- Dictionary`2, HashSet`1 -------------------------------------------------

// System.Collections.Generic.Dictionary`2 and HashSet`1: entries kept in
// insertion order in parallel arrays, a hash index of chains over them.
// Removal closes the gap, so enumeration order stays the order of insertion.
// A set has the same layout without the values.
struct PelmarDictionary
{
    PelmarObject object;
    PelmarArray* buckets; // Int32[]: entry index + 1 of a chain's head, 0 for none
    PelmarArray* next;    // Int32[]: entry index + 1 of the chain's next entry
    PelmarArray* keys;    // TKey[]
    PelmarArray* values;  // TValue[]
    int32_t count;
    int32_t version;
};

struct PelmarHashSet
{
    PelmarObject object;
    PelmarArray* buckets;
    PelmarArray* next;
    PelmarArray* keys; // T[]
    int32_t count;
    int32_t version;
};

namespace detail
{
// The table both collections share; V is void for a set. Traits hash and
// compare the keys (KeyTraits<K> unless the collection says otherwise).
template<class K, class V, class Table, class Traits = KeyTraits<K>>
class OrderedHashTable
{
public:
    Table* Get() const { return m_Table; }
    int32_t Count() const { return Checked()->count; }
    // Entries in insertion order.
    CollectionView<K> Keys() const { return View<K>(Checked()->keys); }
    bool ContainsKey(const K& key) const { return Find(key) >= 0; }
    void Clear() const
    {
        Table* t = Checked();
        ClearInUse<K>(t->keys, t->count);
        if constexpr (kHasValues)
            ClearInUse<V>(t->values, t->count);
        if (t->buckets)
            for (int32_t& head : ArrayRef<int32_t>(t->buckets).MutableElements())
                head = 0;
        t->count = 0;
        ++t->version;
    }

protected:
    static constexpr bool kHasValues = !std::is_void_v<V>;
    enum class IfPresent
    {
        Keep,
        Replace,
        Throw
    };

    explicit OrderedHashTable(Table* table) : m_Table(table) {}

    Table* Checked() const
    {
        if (!m_Table)
            ThrowNullReference();
        return m_Table;
    }
    template<class T>
    CollectionView<T> View(PelmarArray* array) const
    {
        return InUseView<T>(array, m_Table->count, &m_Table->version);
    }
    static void CheckKey(const K& key)
    {
        if constexpr (kIsReference<K>)
            if (!key)
                pelmar_raise_exception(pelmar_get_exception_argument_null("key"));
    }
    int32_t Find(const K& key) const
    {
        CheckKey(key);
        Table* t = Checked();
        if (!t->buckets)
            return -1;
        ArrayRef<int32_t> buckets(t->buckets), next(t->next);
        ArrayRef<K> keys(t->keys);
        for (int32_t link = buckets[Traits::Hash(key) % t->buckets->length]; link != 0; link = next[link - 1])
            if (Traits::Equals(keys[static_cast<size_t>(link - 1)], key))
                return link - 1;
        return -1;
    }
    void Link(int32_t index) const
    {
        Table* t = m_Table;
        ArrayRef<int32_t> buckets(t->buckets), next(t->next);
        const size_t bucket = Traits::Hash(ArrayRef<K>(t->keys)[static_cast<size_t>(index)]) % t->buckets->length;
        next.MutableElements()[static_cast<size_t>(index)] = buckets[bucket];
        buckets.MutableElements()[bucket] = index + 1;
    }
    // New index arrays of the capacity (entries kept), every entry relinked.
    void Rehash(size_t capacity) const
    {
        Table* t = m_Table;
        if (capacity == 0)
            return;
        if (!t->keys || t->keys->length != capacity)
        {
            PelmarArray* keys = CopyInUse<K>(t->keys, t->count, capacity);
            if constexpr (kHasValues)
                StoreReference(&t->object, &t->values, CopyInUse<V>(t->values, t->count, capacity));
            StoreReference(&t->object, &t->keys, keys);
            StoreReference(&t->object, &t->buckets, ArrayRef<int32_t>::New(capacity).Get());
            StoreReference(&t->object, &t->next, ArrayRef<int32_t>::New(capacity).Get());
        }
        else
        {
            for (int32_t& head : ArrayRef<int32_t>(t->buckets).MutableElements())
                head = 0;
        }
        for (int32_t i = 0; i < t->count; ++i)
            Link(i);
    }
    // True when the key was new. value is null for a set.
    bool Insert(const K& key, const V* value, IfPresent ifPresent) const
    {
        const int32_t found = Find(key);
        Table* t = m_Table;
        if (found >= 0)
        {
            if (ifPresent == IfPresent::Throw)
                Throw("ArgumentException", "An item with the same key has already been added.");
            if constexpr (kHasValues)
                if (ifPresent == IfPresent::Replace)
                {
                    ArrayRef<V>(t->values).Set(static_cast<size_t>(found), *value);
                    ++t->version;
                }
            return false;
        }
        const size_t capacity = t->keys ? t->keys->length : 0;
        if (static_cast<size_t>(t->count) == capacity)
            Rehash(GrownCapacity(capacity));
        ArrayRef<K>(t->keys).Set(static_cast<size_t>(t->count), key);
        if constexpr (kHasValues)
            ArrayRef<V>(t->values).Set(static_cast<size_t>(t->count), *value);
        Link(t->count);
        ++t->count;
        ++t->version;
        return true;
    }
    bool RemoveKey(const K& key) const
    {
        const int32_t index = Find(key);
        if (index < 0)
            return false;
        Table* t = m_Table;
        CloseGap<K>(t->keys, index, t->count);
        if constexpr (kHasValues)
            CloseGap<V>(t->values, index, t->count);
        --t->count;
        ++t->version;
        Rehash(t->buckets ? t->buckets->length : 0);
        return true;
    }

    Table* m_Table;
};
} // namespace detail

// Traits: how keys hash and compare; the generic dictionary's by default,
// System.Collections.Hashtable's for its object keys.
template<class K, class V, class Traits = KeyTraits<K>>
class DictionaryRef : public detail::OrderedHashTable<K, V, PelmarDictionary, Traits>
{
    using Base = detail::OrderedHashTable<K, V, PelmarDictionary, Traits>;

public:
    DictionaryRef(PelmarDictionary* dictionary = nullptr) : Base(dictionary) {}
    static PelmarClass* Class()
    {
        PelmarClass* arguments[] = {ClassOf<K>(), ClassOf<V>()};
        return InflateClass("System.Collections.Generic", "Dictionary`2", arguments, 2);
    }
    static DictionaryRef New() { return DictionaryRef(reinterpret_cast<PelmarDictionary*>(pelmar_object_new(Class()))); }

    // Values in insertion order, parallel to Keys.
    CollectionView<V> Values() const { return this->template View<V>(this->Checked()->values); }

    bool TryGetValue(const K& key, V& value) const
    {
        const int32_t index = this->Find(key);
        if (index < 0)
            return false;
        value = ArrayRef<V>(this->m_Table->values)[static_cast<size_t>(index)];
        return true;
    }
    V operator[](const K& key) const
    {
        V value{};
        if (!TryGetValue(key, value))
            Throw("System.Collections.Generic", "KeyNotFoundException",
                  "The given key was not present in the dictionary.");
        return value;
    }
    // System.ArgumentException when the key is present already.
    void Add(const K& key, const V& value) const { this->Insert(key, &value, Base::IfPresent::Throw); }
    // The indexer's store: adds or replaces.
    void Set(const K& key, const V& value) const { this->Insert(key, &value, Base::IfPresent::Replace); }
    bool Remove(const K& key) const { return this->RemoveKey(key); }
};

template<class K, class V>
struct ScriptClassTraits<DictionaryRef<K, V>>
{
    static constexpr uint8_t kTypeCode = PELMAR_TYPE_GENERICINST;
    static PelmarClass* Class() { return DictionaryRef<K, V>::Class(); }
};

// System.Collections.Generic.HashSet`1, enumerated in insertion order.
template<class T>
class HashSetRef : public detail::OrderedHashTable<T, void, PelmarHashSet>
{
    using Base = detail::OrderedHashTable<T, void, PelmarHashSet>;

public:
    HashSetRef(PelmarHashSet* set = nullptr) : Base(set) {}
    static PelmarClass* Class()
    {
        PelmarClass* argument = ClassOf<T>();
        return InflateClass("System.Collections.Generic", "HashSet`1", &argument, 1);
    }
    static HashSetRef New() { return HashSetRef(reinterpret_cast<PelmarHashSet*>(pelmar_object_new(Class()))); }

    // Elements in insertion order.
    CollectionView<T> Elements() const { return this->Keys(); }
    bool Contains(const T& item) const { return this->ContainsKey(item); }
    // False when the item is present already.
    bool Add(const T& item) const { return this->Insert(item, nullptr, Base::IfPresent::Keep); }
    bool Remove(const T& item) const { return this->RemoveKey(item); }
};

template<class T>
struct ScriptClassTraits<HashSetRef<T>>
{
    static constexpr uint8_t kTypeCode = PELMAR_TYPE_GENERICINST;
    static PelmarClass* Class() { return HashSetRef<T>::Class(); }
};
} // namespace pelmar
