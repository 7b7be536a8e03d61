#pragma once
// A read-mostly concurrent map: lookups from any thread take no lock, writes
// serialise on the cache's mutex. A published table is never changed: a
// write copies the current table, inserts into the copy and publishes it, so
// a reader sees either the table before the write or the one after, never a
// table being changed.
//
// Values live in nodes of their own, apart from the tables, so a pointer
// that `Find` returns stays valid when later writes replace the table; it
// becomes invalid only through `Cleanup`, `Clear` or `Dispose`, which run
// when no lookup is in progress (script domain reload, shutdown).
//
// A replaced table is kept until no reader can still hold it: every lookup
// counts itself in and out (on one of a few counters, spread over threads
// so that readers on different cores do not contend for one cache line),
// and the retired tables are freed by whichever writer or leaving reader
// sees every count at zero. Reclamation depends on
// no frame loop, so it also happens in tools and tests that never run one.
//
// Keys are 64-bit integers by default, or any trivially copyable record
// compared and hashed by its bytes (GfxGenericHash, GfxGenericEqual). The key
// whose every byte is 0xFE and the one whose every byte is 0xFF are the
// table's empty and deleted markers and cannot be stored (`Set`, `Insert`
// and `Get` refuse them).
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Containers/HashFunctions.h"
#include "Runtime/Threads/Mutex.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <sparsehash/dense_hash_map>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>

// The marker keys: every byte 0xFE (empty) and every byte 0xFF (deleted).
template<class Key>
struct GfxDoubleCacheDefaultEmptyDeletedGenerator
{
    static_assert(std::is_trivially_copyable<Key>::value, "keys are handled as bytes");
    static Key Empty() { return Filled(0xFE); }
    static Key Deleted() { return Filled(0xFF); }

private:
    static Key Filled(int byte)
    {
        Key key;
        std::memset(static_cast<void*>(&key), byte, sizeof(Key));
        return key;
    }
};

// XXH32 of the key's bytes with the engine's hash seed (0x8F37154B).
template<class Key>
struct GfxGenericHash
{
    size_t operator()(const Key& key) const { return core::HashStringBytes(&key, sizeof(Key)); }
};

// Byte-wise equality of the whole key.
template<class Key>
struct GfxGenericEqual
{
    bool operator()(const Key& a, const Key& b) const { return std::memcmp(&a, &b, sizeof(Key)) == 0; }
};

namespace GfxDoubleCacheDetail
{
    // The tables' allocator: every block under the cache's label.
    template<class T>
    class LabelAllocator
    {
    public:
        typedef T value_type;
        typedef T* pointer;
        typedef const T* const_pointer;
        typedef T& reference;
        typedef const T& const_reference;
        typedef size_t size_type;
        typedef ptrdiff_t difference_type;
        template<class U> struct rebind { typedef LabelAllocator<U> other; };

        explicit LabelAllocator(MemLabelId label = kMemSerializationCache) : m_Label(label) {}
        template<class U>
        LabelAllocator(const LabelAllocator<U>& other) : m_Label(other.Label()) {}

        pointer allocate(size_type n) { return static_cast<pointer>(ZELTO_MALLOC_ALIGNED(m_Label, n * sizeof(T), alignof(T) < 16 ? 16 : alignof(T))); }
        void deallocate(pointer p, size_type) { ZELTO_FREE(m_Label, p); }
        size_type max_size() const { return std::numeric_limits<size_type>::max() / sizeof(T); }
        template<class U, class... Args>
        void construct(U* p, Args&&... args) { new (p) U(std::forward<Args>(args)...); }
        template<class U>
        void destroy(U* p) { p->~U(); }
        pointer address(reference x) const { return &x; }
        const_pointer address(const_reference x) const { return &x; }
        MemLabelId Label() const { return m_Label; }
        template<class U>
        bool operator==(const LabelAllocator<U>& o) const { return m_Label == o.Label(); }
        template<class U>
        bool operator!=(const LabelAllocator<U>& o) const { return !(*this == o); }

    private:
        MemLabelId m_Label;
    };

    struct KeyHash
    {
        size_t operator()(uint64_t k) const
        {
            // A 64-bit finaliser: signatures are already hashes, handles are
            // aligned addresses; both spread well after this.
            k ^= k >> 33;
            k *= 0xff51afd7ed558ccdULL;
            k ^= k >> 33;
            return size_t(k);
        }
    };
}

template<class Value, class KeyType = uint64_t, class Hash = GfxDoubleCacheDetail::KeyHash, class Equal = std::equal_to<KeyType>,
         class EmptyDeletedGenerator = GfxDoubleCacheDefaultEmptyDeletedGenerator<KeyType> >
class GfxDoubleCache
{
public:
    typedef KeyType Key;
    static inline const Key kEmptyKey = EmptyDeletedGenerator::Empty();
    static inline const Key kDeletedKey = EmptyDeletedGenerator::Deleted();

    // With `init` the first table is made at once (see Init).
    explicit GfxDoubleCache(MemLabelId label, bool init = false) : m_Table(nullptr), m_HasRetired(false), m_Retired(label), m_Label(label)
    {
        if (init)
            Init();
    }
    ~GfxDoubleCache() { Dispose(); }
    GfxDoubleCache(const GfxDoubleCache&) = delete;
    GfxDoubleCache& operator=(const GfxDoubleCache&) = delete;

    // Creates the first table if there is none.
    void Init()
    {
        Mutex::AutoLock lock(m_Mutex);
        if (m_Table.load(std::memory_order_relaxed) == nullptr)
            m_Table.store(NewTable(nullptr), std::memory_order_seq_cst);
    }

    // The stored value, or `absent` when the key is not stored (or the cache
    // has no table). Lock-free; any thread.
    const Value* Find(const Key& key, const Value* absent) const
    {
        std::atomic<int32_t>& readers = ReaderCount();
        readers.fetch_add(1, std::memory_order_seq_cst);
        const Value* result = absent;
        if (const Table* table = m_Table.load(std::memory_order_seq_cst))
        {
            typename Table::const_iterator it = table->find(key);
            if (it != table->end())
                result = it->second;
        }
        if (readers.fetch_sub(1, std::memory_order_seq_cst) == 1 && m_HasRetired.load(std::memory_order_relaxed))
            const_cast<GfxDoubleCache*>(this)->ReclaimFromReader();
        return result;
    }

    // Stores the pair unless the key is present (the stored value stays).
    // Returns the stored value (the new one, or the one that was there),
    // or null for a marker key or a cache without table.
    const Value* Set(const Key& key, const Value& value)
    {
        if (IsMarker(key))
            return nullptr;
        Mutex::AutoLock lock(m_Mutex);
        Table* current = m_Table.load(std::memory_order_relaxed);
        if (current == nullptr)
            return nullptr;
        typename Table::const_iterator it = current->find(key);
        if (it != current->end())
            return it->second;
        return InsertLocked(current, key, ZELTO_NEW(Value, m_Label)(value));
    }

    // Set, answering whether the pair was stored (false: the key was there
    // already and keeps its value, or it is a marker, or there is no table).
    bool Insert(const Key& key, const Value& value)
    {
        if (IsMarker(key))
            return false;
        Mutex::AutoLock lock(m_Mutex);
        Table* current = m_Table.load(std::memory_order_relaxed);
        if (current == nullptr || current->find(key) != current->end())
            return false;
        InsertLocked(current, key, ZELTO_NEW(Value, m_Label)(value));
        return true;
    }

    // The stored value, made by `creator(key)` on the first request. The
    // lookup takes no lock; a miss takes the mutex, looks again and runs the
    // creator under it, so one key's creator runs at most once however many
    // threads ask at the same moment. The reference stays valid until
    // Cleanup, Clear or Dispose. Returns `fallback` for a marker key (no
    // value can be stored under it); makes the first table when there is none.
    template<class Creator>
    const Value& Get(const Key& key, Creator&& creator, const Value& fallback)
    {
        if (const Value* found = Find(key, nullptr))
            return *found;
        if (IsMarker(key))
            return fallback;
        Mutex::AutoLock lock(m_Mutex);
        Table* current = m_Table.load(std::memory_order_relaxed);
        if (current == nullptr)
        {
            current = NewTable(nullptr);
            m_Table.store(current, std::memory_order_seq_cst);
        }
        typename Table::const_iterator it = current->find(key);
        if (it != current->end())
            return *it->second;
        return *InsertLocked(current, key, ZELTO_NEW(Value, m_Label)(creator(key)));
    }

    // Calls f on every stored value, then empties the cache. No lookup may
    // be running or use a value it returned.
    template<class Function>
    void Cleanup(Function f)
    {
        Mutex::AutoLock lock(m_Mutex);
        if (Table* current = m_Table.load(std::memory_order_relaxed))
        {
            for (typename Table::iterator it = current->begin(); it != current->end(); ++it)
                f(*it->second);
            FreeValues(*current);
            Publish(NewTable(nullptr));
        }
    }

    void Clear()
    {
        Cleanup([](Value&) {});
    }

    // Frees the table; the cache has none until the next `Init`.
    void Dispose()
    {
        Mutex::AutoLock lock(m_Mutex);
        Table* current = m_Table.exchange(nullptr, std::memory_order_seq_cst);
        if (current != nullptr)
        {
            FreeValues(*current);
            Retire(current);
        }
        FreeRetiredIfQuiet();
    }

    size_t Size() const
    {
        std::atomic<int32_t>& readers = ReaderCount();
        readers.fetch_add(1, std::memory_order_seq_cst);
        const Table* table = m_Table.load(std::memory_order_seq_cst);
        const size_t n = table ? table->size() : 0;
        if (readers.fetch_sub(1, std::memory_order_seq_cst) == 1 && m_HasRetired.load(std::memory_order_relaxed))
            const_cast<GfxDoubleCache*>(this)->ReclaimFromReader();
        return n;
    }

    // Tables replaced but not yet freed (a reader may still hold them).
    size_t RetiredTableCount()
    {
        Mutex::AutoLock lock(m_Mutex);
        return m_Retired.size();
    }

private:
    typedef google::dense_hash_map<Key, Value*, Hash, Equal,
        GfxDoubleCacheDetail::LabelAllocator<std::pair<const Key, Value*> > > Table;

    static bool IsMarker(const Key& key)
    {
        const Equal equal;
        return equal(key, kEmptyKey) || equal(key, kDeletedKey);
    }

    // Under the mutex: a copy of `current` with the pair added becomes the
    // current table (the published one is never changed).
    Value* InsertLocked(Table* current, const Key& key, Value* node)
    {
        Table* copy = NewTable(current);
        copy->insert(std::make_pair(key, node));
        Publish(copy);
        return node;
    }

    Table* NewTable(const Table* from)
    {
        if (from != nullptr)
            return ZELTO_NEW(Table, m_Label)(*from);
        Table* table = ZELTO_NEW(Table, m_Label)(0, Hash(), Equal(),
            GfxDoubleCacheDetail::LabelAllocator<std::pair<const Key, Value*> >(m_Label));
        table->set_empty_key(kEmptyKey);
        table->set_deleted_key(kDeletedKey);
        return table;
    }

    void FreeValues(Table& table)
    {
        for (typename Table::iterator it = table.begin(); it != table.end(); ++it)
        {
            Value* v = it->second;
            ZELTO_DELETE(v, m_Label);
        }
    }

    // Under the mutex: the copy becomes current, the old table waits for
    // its readers to leave.
    void Publish(Table* table)
    {
        Table* old = m_Table.exchange(table, std::memory_order_seq_cst);
        if (old != nullptr)
            Retire(old);
        FreeRetiredIfQuiet();
    }

    void Retire(Table* table)
    {
        m_Retired.push_back(table);
        m_HasRetired.store(true, std::memory_order_relaxed);
    }

    // Under the mutex. A reader counted in before a table was replaced may
    // still use it; once the count is zero after the replacement, every
    // later reader loads the current table.
    void FreeRetiredIfQuiet()
    {
        if (m_Retired.empty())
            return;
        for (const ReaderSlot& slot : m_Readers)
            if (slot.count.load(std::memory_order_seq_cst) != 0)
                return;
        for (Table* t : m_Retired)
            ZELTO_DELETE(t, m_Label);
        m_Retired.clear();
        m_HasRetired.store(false, std::memory_order_relaxed);
    }

    void ReclaimFromReader()
    {
        if (!m_Mutex.TryLock())
            return;  // the writer holding it reclaims, or a later reader does
        FreeRetiredIfQuiet();
        m_Mutex.Unlock();
    }

    struct alignas(64) ReaderSlot
    {
        std::atomic<int32_t> count{0};
    };
    static constexpr size_t kReaderSlots = 16;

    // The calling thread's counter: threads take slots in turn on first use.
    std::atomic<int32_t>& ReaderCount() const
    {
        static std::atomic<uint32_t> s_NextSlot{0};
        thread_local const uint32_t t_Slot = s_NextSlot.fetch_add(1, std::memory_order_relaxed) % kReaderSlots;
        return m_Readers[t_Slot].count;
    }

    std::atomic<Table*> m_Table;
    mutable ReaderSlot m_Readers[kReaderSlots];
    std::atomic<bool> m_HasRetired;
    Mutex m_Mutex;
    dynamic_array<Table*> m_Retired;
    MemLabelId m_Label;
};
