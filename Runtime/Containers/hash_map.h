#pragma once
// Open-addressing hash map: a hash set of (key, value) pairs that hashes and
// compares the key only.
#include "Runtime/Containers/hash_set.h"

namespace core
{
template<class Key, class Value, class Hash = core::hash<Key>, class Equal = core::equal_to<Key> >
class hash_map : public hash_set_detail::table<pair<const Key, Value>, Key, hash_set_detail::first_key, Hash, Equal>
{
    typedef hash_set_detail::table<pair<const Key, Value>, Key, hash_set_detail::first_key, Hash, Equal> base;
public:
    typedef Key key_type;
    typedef Value mapped_type;
    typedef pair<const Key, Value> value_type;
    typedef typename base::iterator iterator;
    typedef typename base::const_iterator const_iterator;

    hash_map() : base(kMemHashMap) {}
    explicit hash_map(MemLabelId label) : base(label) {}
    hash_map(const hash_map& other) = default;
    hash_map(const hash_map& other, MemLabelId label) : base(other, label) {}
    hash_map(hash_map&&) = default;
    hash_map& operator=(const hash_map&) = default;
    hash_map& operator=(hash_map&&) = default;

    // An existing key keeps its value; the result tells which happened.
    pair<iterator, bool> insert(const Key& key, const Value& value)
    {
        return this->insert_with(key, [&key, &value](void* where, MemLabelId label) {
            new (where) value_type(hash_set_detail::CopyWithLabel(key, label), value);
        });
    }
    pair<iterator, bool> insert(const Key& key, Value&& value)
    {
        return this->insert_with(key, [&key, &value](void* where, MemLabelId label) {
            new (where) value_type(hash_set_detail::CopyWithLabel(key, label), std::move(value));
        });
    }
    pair<iterator, bool> insert(const value_type& entry) { return insert(entry.first, entry.second); }

    // The value of key, default-constructed when the key is new.
    Value& operator[](const Key& key)
    {
        return this->insert_with(key, [&key](void* where, MemLabelId label) {
            new (where) value_type(hash_set_detail::CopyWithLabel(key, label), Value());
        }).first->second;
    }
};
}
