#pragma once
// Open-addressing hash set. Buckets hold a 32-bit stored hash and the value;
// the table keeps its load at or below two thirds, never chains, and marks
// erased buckets so that probe sequences stay intact.
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Containers/CorePair.h"
#include "Runtime/Containers/HashFunctions.h"
#include "Runtime/Logging/LogAssert.h"
#include <cstdint>
#include <type_traits>
#include <utility>

namespace core
{
namespace hash_set_detail
{
    constexpr uint32_t kEmptyHash = 0xFFFFFFFFu;
    constexpr uint32_t kDeletedHash = 0xFFFFFFFEu;
    // Live entries store their hash with the two lowest bits cleared, so they
    // never take a marker value.
    constexpr uint32_t kStoredHashMask = ~3u;
    constexpr uint32_t kMinBucketCount = 64;
    constexpr uint32_t kMaxBucketCount = 1u << 31;
    // The mask is (buckets - 1) * 8: a masked hash is a scaled bucket index.
    constexpr uint32_t kIndexScale = 8;

    // The bucket array of every empty container: one empty bucket, owned by
    // nobody. Large and aligned enough to stand for any node's hash field.
    extern const uint32_t kEmptyNode[16];

    inline uint32_t FreeSlotsFor(uint32_t buckets) { return static_cast<uint32_t>((uint64_t(buckets) * 2) / 3); }

    // Keys that allocate are copied under the container's label.
    template<class K>
    inline K CopyWithLabel(const K& key, MemLabelId label)
    {
        if constexpr (std::is_constructible<K, const K&, MemLabelId>::value)
            return K(key, label);
        else
        {
            (void)label;
            return K(key);
        }
    }

    struct identity_key
    {
        template<class T> const T& operator()(const T& v) const { return v; }
    };
    struct first_key
    {
        template<class P> const typename P::first_type& operator()(const P& v) const { return v.first; }
    };

    // The table behind hash_set and hash_map. Value is what a bucket holds;
    // KeyOf extracts the key that Hash and Equal see.
    template<class Value, class Key, class KeyOf, class Hash, class Equal>
    class table
    {
    public:
        struct node
        {
            uint32_t hash;
            alignas(Value) unsigned char storage[sizeof(Value)];
            Value& value() { return *reinterpret_cast<Value*>(storage); }
            const Value& value() const { return *reinterpret_cast<const Value*>(storage); }
            bool live() const { return hash < kDeletedHash; }
        };

        template<class NodeT, class ValueT>
        class iterator_base
        {
        public:
            typedef ValueT value_type;
            typedef ValueT& reference;
            typedef ValueT* pointer;
            iterator_base() : m_node(nullptr), m_end(nullptr) {}
            iterator_base(NodeT* n, NodeT* end) : m_node(n), m_end(end) { skip(); }
            // At a node known to be live (or at the end): nothing to skip.
            struct at_live {};
            iterator_base(NodeT* n, NodeT* end, at_live) : m_node(n), m_end(end) {}
            template<class N2, class V2>
            iterator_base(const iterator_base<N2, V2>& o) : m_node(o.m_node), m_end(o.m_end) {}
            reference operator*() const { return m_node->value(); }
            pointer operator->() const { return &m_node->value(); }
            iterator_base& operator++() { ++m_node; skip(); return *this; }
            iterator_base operator++(int) { iterator_base t = *this; ++*this; return t; }
            template<class N2, class V2>
            bool operator==(const iterator_base<N2, V2>& o) const { return m_node == o.m_node; }
            template<class N2, class V2>
            bool operator!=(const iterator_base<N2, V2>& o) const { return m_node != o.m_node; }
            NodeT* get_node() const { return m_node; }
        private:
            template<class, class> friend class iterator_base;
            friend class table;
            void skip() { while (m_node != m_end && !m_node->live()) ++m_node; }
            NodeT* m_node;
            NodeT* m_end;
        };
        typedef iterator_base<node, Value> iterator;
        typedef iterator_base<const node, const Value> const_iterator;

        explicit table(MemLabelId label = kMemHashMap) : m_nodes(empty_nodes()), m_mask(0), m_count(0), m_freeSlots(0), m_label(label) {}
        table(const table& other) : table(other.m_label) { copy_from(other); }
        table(const table& other, MemLabelId label) : table(label) { copy_from(other); }
        table(table&& other) noexcept : table(other.m_label) { swap(other); }
        ~table() { release(); }

        table& operator=(const table& other)
        {
            if (this != &other)
            {
                clear();
                copy_from(other);
            }
            return *this;
        }
        table& operator=(table&& other) noexcept
        {
            if (this == &other)
                return *this;
            if (m_label == other.m_label)
                swap(other);
            else
            {
                clear();
                copy_from(other);
            }
            return *this;
        }

        uint32_t size() const { return m_count; }
        bool empty() const { return m_count == 0; }
        // Number of buckets; 0 while nothing was ever inserted.
        uint32_t bucket_count() const { return is_empty_node() ? 0 : m_mask / kIndexScale + 1; }
        uint32_t free_slots() const { return m_freeSlots; }
        MemLabelId get_memory_label() const { return m_label; }

        iterator begin() { return iterator(m_nodes, nodes_end()); }
        iterator end() { return iterator(nodes_end(), nodes_end(), typename iterator::at_live()); }
        const_iterator begin() const { return const_iterator(m_nodes, nodes_end()); }
        const_iterator end() const { return const_iterator(nodes_end(), nodes_end(), typename const_iterator::at_live()); }

        template<class K>
        iterator find(const K& key)
        {
            node* n = find_node(key);
            node* e = nodes_end();
            return iterator(n ? n : e, e, typename iterator::at_live());
        }
        template<class K>
        const_iterator find(const K& key) const
        {
            const node* n = const_cast<table*>(this)->find_node(key);
            const node* e = nodes_end();
            return const_iterator(n ? n : e, e, typename const_iterator::at_live());
        }
        template<class K>
        bool contains(const K& key) const { return const_cast<table*>(this)->find_node(key) != nullptr; }
        template<class K>
        uint32_t count(const K& key) const { return contains(key) ? 1 : 0; }

        bool erase(const Key& key)
        {
            node* n = find_node(key);
            if (n == nullptr)
                return false;
            erase_node(n);
            return true;
        }
        void erase(const_iterator it)
        {
            if (it.m_node != nullptr && it.m_node != nodes_end() && it.m_node->live())
                erase_node(const_cast<node*>(it.m_node));
        }
        void erase(iterator it) { erase(const_iterator(it)); }

        // Destroys every entry; the buckets stay allocated.
        void clear()
        {
            if (is_empty_node())
                return;
            const uint32_t buckets = bucket_count();
            for (uint32_t i = 0; i < buckets; ++i)
            {
                if (m_nodes[i].live())
                    m_nodes[i].value().~Value();
                m_nodes[i].hash = kEmptyHash;
            }
            m_count = 0;
            m_freeSlots = FreeSlotsFor(buckets);
        }
        // Destroys every entry and frees the buckets.
        void clear_dealloc()
        {
            release();
            m_nodes = empty_nodes();
            m_mask = 0;
            m_count = 0;
            m_freeSlots = 0;
        }

        // Makes room for count entries without growing or rebuilding on the
        // way. Tombstones count against the room: when the buckets never
        // used are too few for the entries still to come, the table is
        // rebuilt now (at the same size when that is large enough), not in
        // the middle of the inserts that follow.
        void reserve(uint32_t count)
        {
            uint32_t buckets = bucket_count() < kMinBucketCount ? kMinBucketCount : bucket_count();
            while (FreeSlotsFor(buckets) < count)
            {
                if (buckets >= kMaxBucketCount)
                {
                    ErrorStringMsg("hash container: cannot reserve %u entries", count);
                    return;
                }
                buckets *= 2;
            }
            const uint32_t toCome = count > m_count ? count - m_count : 0;
            if (buckets != bucket_count() || (m_freeSlots < toCome && FreeSlotsFor(buckets) - m_count > m_freeSlots))
                rebuild(buckets);
        }

        // A hint that key is about to be looked up or inserted: starts
        // loading its first bucket. Changes nothing. Always inlined: as a
        // call the compiler takes it for one without effect and drops it.
        template<class K>
        __attribute__((always_inline)) void prefetch(const K& key) const
        {
            __builtin_prefetch(&m_nodes[(Hash()(key) & m_mask) / kIndexScale], 1);
        }

        void swap(table& other)
        {
            std::swap(m_nodes, other.m_nodes);
            std::swap(m_mask, other.m_mask);
            std::swap(m_count, other.m_count);
            std::swap(m_freeSlots, other.m_freeSlots);
            std::swap(m_label, other.m_label);
        }

    protected:
        // Probes for key; when absent, constructs a value with make(label)
        // in the first deleted bucket passed or in the empty one that ended
        // the search.
        template<class K, class Make>
        pair<iterator, bool> insert_with(const K& key, Make&& make)
        {
            if (m_freeSlots == 0)
                grow();
            const uint32_t h = Hash()(key);
            const uint32_t stored = h & kStoredHashMask;
            uint32_t p = h & m_mask;
            node* tombstone = nullptr;
            node* n;
            for (uint32_t step = 1;; ++step)
            {
                n = &m_nodes[p / kIndexScale];
                if (n->hash == stored && Equal()(KeyOf()(n->value()), key))
                    return pair<iterator, bool>(iterator(n, nodes_end()), false);
                if (n->hash == kEmptyHash)
                    break;
                if (n->hash == kDeletedHash && tombstone == nullptr)
                    tombstone = n;
                p = (p + kIndexScale * step) & m_mask;
            }
            if (tombstone != nullptr)
                n = tombstone;
            else
                --m_freeSlots;
            make(static_cast<void*>(n->storage), m_label);
            n->hash = stored;
            ++m_count;
            return pair<iterator, bool>(iterator(n, nodes_end()), true);
        }

    private:
        static node* empty_nodes() { return const_cast<node*>(reinterpret_cast<const node*>(kEmptyNode)); }
        bool is_empty_node() const { return m_nodes == empty_nodes(); }
        node* nodes_end() const { return m_nodes + (is_empty_node() ? 0 : m_mask / kIndexScale + 1); }

        template<class K>
        node* find_node(const K& key)
        {
            const uint32_t h = Hash()(key);
            const uint32_t stored = h & kStoredHashMask;
            // Locals: comparing keys must not make the table reload them.
            node* const nodes = m_nodes;
            const uint32_t mask = m_mask;
            uint32_t p = h & mask;
            for (uint32_t step = 1;; ++step)
            {
                node* n = &nodes[p / kIndexScale];
                const uint32_t nh = n->hash;
                if (nh == stored && Equal()(KeyOf()(n->value()), key))
                    return n;
                if (nh == kEmptyHash)
                    return nullptr;
                p = (p + kIndexScale * step) & mask;
            }
        }

        void erase_node(node* n)
        {
            n->value().~Value();
            n->hash = kDeletedHash;
            --m_count;
        }

        // No free bucket left: drop the tombstones at the same size when the
        // live entries would fill less than half of what the table may hold,
        // else double.
        void grow()
        {
            const uint32_t buckets = bucket_count();
            if (buckets == 0)
                rebuild(kMinBucketCount);
            else if (2 * m_count < FreeSlotsFor(buckets))
                rebuild(buckets);
            else
                rebuild(buckets * 2);
        }

        void rebuild(uint32_t buckets)
        {
            node* fresh = static_cast<node*>(ZELTO_MALLOC_ALIGNED(m_label, sizeof(node) * size_t(buckets), alignof(node)));
            for (uint32_t i = 0; i < buckets; ++i)
                fresh[i].hash = kEmptyHash;
            const uint32_t mask = (buckets - 1) * kIndexScale;
            if (!is_empty_node())
            {
                const uint32_t oldBuckets = bucket_count();
                for (uint32_t i = 0; i < oldBuckets; ++i)
                {
                    node& old = m_nodes[i];
                    if (!old.live())
                        continue;
                    // The stored hash keeps every bit the probe start uses.
                    uint32_t p = old.hash & mask;
                    for (uint32_t step = 1; fresh[p / kIndexScale].hash != kEmptyHash; ++step)
                        p = (p + kIndexScale * step) & mask;
                    node& target = fresh[p / kIndexScale];
                    new (target.storage) Value(std::move(old.value()));
                    target.hash = old.hash;
                    old.value().~Value();
                }
                ZELTO_FREE(m_label, m_nodes);
            }
            m_nodes = fresh;
            m_mask = mask;
            m_freeSlots = FreeSlotsFor(buckets) - m_count;
        }

        void release()
        {
            if (is_empty_node())
                return;
            const uint32_t buckets = bucket_count();
            if constexpr (!std::is_trivially_destructible<Value>::value)
            {
                for (uint32_t i = 0; i < buckets; ++i)
                    if (m_nodes[i].live())
                        m_nodes[i].value().~Value();
            }
            ZELTO_FREE(m_label, m_nodes);
        }

        void copy_from(const table& other)
        {
            if (other.m_count == 0)
                return;
            reserve(other.m_count);
            for (const Value& v : other)
                insert_with(KeyOf()(v), [&v](void* where, MemLabelId label) { construct_copy(where, v, label); });
        }

        static void construct_copy(void* where, const Value& v, MemLabelId label);

        node* m_nodes;
        uint32_t m_mask;
        uint32_t m_count;
        uint32_t m_freeSlots;
        MemLabelId m_label;
    };

    template<class Value, class Key, class KeyOf, class Hash, class Equal>
    void table<Value, Key, KeyOf, Hash, Equal>::construct_copy(void* where, const Value& v, MemLabelId label)
    {
        if constexpr (std::is_same<KeyOf, identity_key>::value)
            new (where) Value(CopyWithLabel(v, label));
        else
            new (where) Value(CopyWithLabel(v.first, label), v.second);
    }
}

template<class T, class Hash = core::hash<T>, class Equal = core::equal_to<T> >
class hash_set : public hash_set_detail::table<T, T, hash_set_detail::identity_key, Hash, Equal>
{
    typedef hash_set_detail::table<T, T, hash_set_detail::identity_key, Hash, Equal> base;
public:
    typedef T key_type;
    typedef T value_type;
    typedef typename base::iterator iterator;
    typedef typename base::const_iterator const_iterator;

    hash_set() : base(kMemHashMap) {}
    explicit hash_set(MemLabelId label) : base(label) {}
    hash_set(const hash_set& other) = default;
    hash_set(const hash_set& other, MemLabelId label) : base(other, label) {}
    hash_set(hash_set&&) = default;
    hash_set& operator=(const hash_set&) = default;
    hash_set& operator=(hash_set&&) = default;

    pair<iterator, bool> insert(const T& value)
    {
        return this->insert_with(value, [&value](void* where, MemLabelId label) { new (where) T(hash_set_detail::CopyWithLabel(value, label)); });
    }
};
}
