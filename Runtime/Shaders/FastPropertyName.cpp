/*
 * Turns property names into 32-bit values and back through one process-wide table. Init looks a
 * name up under the read lock and, if it is new, classifies it as built-in or plain and inserts it
 * under the write lock. GetName goes the other way: plain values index the table, while tagged
 * ones ask the installed lookup. InitBy28BitHash searches the same table by hash and remembers its
 * hits. GetTable creates the table on demand, so no call has to come first.
 */
#include "Runtime/Shaders/FastPropertyName.h"

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Containers/CoreString.h"
#include "Runtime/Containers/hash_map.h"
#include "Runtime/Identifiers/CRC32.h"
#include "Runtime/Threads/ReadWriteLock.h"
#include "Runtime/Threads/ReadWriteSpinLock.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <atomic>
#include <cstring>
#include <mutex>

namespace
{
    using ZezadoDad::BuiltinPropertyNameLookup;

    // GetName returns this text for -1 and Init maps the text back to -1, so an unset name
    // survives a round trip through its text.
    const char kNonInit[] = "<noninit>";

    struct PropertyNameTable
    {
        // Every interned text (plain and tagged) to its value; the keys point
        // at the owned copies.
        core::hash_map<core::string_ref, int32_t> values{ kMemShader };
        // Entry i: the owned text of plain index i.
        dynamic_array<const char*> names{ kMemShader };
        // Owned texts of tagged names (not in `names`), freed at clean-up.
        dynamic_array<const char*> builtinTexts{ kMemShader };
        // Filled only by InitBy28BitHash, and only with hashes that matched a name.
        core::hash_map<uint32_t, int32_t> hashToValue{ kMemShader };
        // Next plain index to hand out. It equals names.size(), because both grow together under
        // the write lock.
        int32_t freeIndex = 0;
        ReadWriteSpinLock lock;
    };

    // Created on first use or by StaticInitialize; freed by StaticCleanup. The
    // creation lock is taken only while the tables are absent.
    std::atomic<PropertyNameTable*> s_Table{ nullptr };
    std::atomic<const BuiltinPropertyNameLookup*> s_BuiltinLookup{ nullptr };

    std::mutex& CreationMutex()
    {
        // A function-local static is initialised on first use in a thread-safe way, so names can
        // be interned even from constructors that run before main.
        static std::mutex s_Mutex;
        return s_Mutex;
    }

    // The source needs no terminator; the extra byte holds the one added here. The caller owns the
    // copy and releases it with ZELTO_FREE under the same label.
    char* CopyText(const char* text, size_t length)
    {
        char* copy = static_cast<char*>(ZELTO_MALLOC_ALIGNED(kMemShader, length + 1, 16));
        std::memcpy(copy, text, length);
        copy[length] = '\0';
        return copy;
    }

    PropertyNameTable& GetTable()
    {
        PropertyNameTable* table = s_Table.load(std::memory_order_acquire);
        if (table != nullptr)
            return *table;
        std::lock_guard<std::mutex> guard(CreationMutex());
        // Another thread may have created the table while this one waited for the mutex, so the
        // pointer is read again.
        table = s_Table.load(std::memory_order_acquire);
        if (table == nullptr)
        {
            table = ZELTO_NEW(PropertyNameTable, kMemShader)();
            // The empty name is always plain index 0.
            char* empty = CopyText("", 0);
            table->names.push_back(empty);
            table->values.insert(core::string_ref(empty, 0), 0);
            table->freeIndex = 1;
            // Published last: a thread that sees the pointer through the acquire load also sees
            // the finished table with its empty name.
            s_Table.store(table, std::memory_order_release);
        }
        return *table;
    }

    // The tagged value of a built-in name, -1 for any other name.
    int32_t ClassifyBuiltin(const char* name)
    {
        // With no lookup installed, every name counts as plain.
        const BuiltinPropertyNameLookup* lookup = s_BuiltinLookup.load(std::memory_order_acquire);
        if (lookup == nullptr)
            return -1;
        // The kind goes into the top two bits and the index into the rest: vector 5 gives
        // 0x40000005 and matrix 2 gives 0x80000002. The latter is negative as an int32_t, so
        // callers must compare with -1 and not test for a negative value.
        int index = 0;
        if (lookup->isVector != nullptr && lookup->isVector(name, &index))
            return int32_t(ZezadoDad::kFastPropertyBuiltinVector | (uint32_t(index) & ZezadoDad::kFastPropertyIndexMask));
        if (lookup->isMatrix != nullptr && lookup->isMatrix(name, &index))
            return int32_t(ZezadoDad::kFastPropertyBuiltinMatrix | (uint32_t(index) & ZezadoDad::kFastPropertyIndexMask));
        if (lookup->isTexEnv != nullptr && lookup->isTexEnv(name, &index))
            return int32_t(ZezadoDad::kFastPropertyBuiltinTexEnv | (uint32_t(index) & ZezadoDad::kFastPropertyIndexMask));
        return -1;
    }

    const char* BuiltinName(int32_t value)
    {
        const BuiltinPropertyNameLookup* lookup = s_BuiltinLookup.load(std::memory_order_acquire);
        const int index = int(uint32_t(value) & ZezadoDad::kFastPropertyIndexMask);
        const char* (*get)(int) = nullptr;
        // GetName calls this only for tagged values, so the default case is the vector tag.
        switch (uint32_t(value) & ZezadoDad::kFastPropertyTagMask)
        {
            case ZezadoDad::kFastPropertyBuiltinMatrix: get = lookup ? lookup->getMatrixName : nullptr; break;
            case ZezadoDad::kFastPropertyBuiltinTexEnv: get = lookup ? lookup->getTexEnvName : nullptr; break;
            default: get = lookup ? lookup->getVectorName : nullptr; break;
        }
        const char* text = get != nullptr ? get(index) : nullptr;
        return text != nullptr ? text : kNonInit;
    }
}

namespace ZezadoDad
{
    const BuiltinPropertyNameLookup* SetBuiltinPropertyNameLookup(const BuiltinPropertyNameLookup* lookup)
    {
        return s_BuiltinLookup.exchange(lookup, std::memory_order_acq_rel);
    }

    uint32_t GenerateFastPropertyName28BitHash(const char* name)
    {
        const size_t length = name != nullptr ? std::strlen(name) : 0;
        // The mask drops the top four bits, so 0xF1234567 becomes 0x01234567, and different names
        // may share a hash.
        return CRCDone(CRCFeed(CRCBegin(), name, length)) & 0x0FFFFFFFu;
    }

    void FastPropertyName::Init(const char* name)
    {
        if (name == nullptr || std::strcmp(name, kNonInit) == 0)
        {
            index = -1;
            return;
        }
        PropertyNameTable& table = GetTable();
        const core::string_ref key(name, std::strlen(name));
        {
            AutoReadLockT<ReadWriteSpinLock> lock(table.lock);
            auto it = table.values.find(key);
            if (it != table.values.end())
            {
                index = it->second;
                return;
            }
        }
        // New here: classify and copy outside the lock.
        const int32_t tagged = ClassifyBuiltin(name);
        // The copy is made before it is known to be needed; if another thread inserts the name
        // first, it is freed below.
        char* copy = CopyText(name, key.size());
        bool inserted = false;
        int32_t value = tagged;
        {
            AutoWriteLockT<ReadWriteSpinLock> lock(table.lock);
            // The read lock was released before the write lock was taken, so the name must be
            // looked up again; otherwise one name could get two values.
            auto it = table.values.find(key);
            if (it != table.values.end())
                value = it->second;   // another thread was faster
            else
            {
                if (tagged == -1)
                {
                    // Index 0 belongs to the empty name, so the first other plain name gets 1.
                    value = table.freeIndex++;
                    table.names.push_back(copy);
                }
                else
                    table.builtinTexts.push_back(copy);
                // The key must refer to the copy, because the caller's text may be gone after Init
                // returns.
                table.values.insert(core::string_ref(copy, key.size()), value);
                inserted = true;
            }
        }
        if (!inserted)
            ZELTO_FREE(kMemShader, copy);
        index = value;
    }

    // Tries the cache of earlier hits first, then hashes every interned text, plain and tagged,
    // until one matches. That walk is linear in the number of names and holds the read lock
    // throughout.
    void FastPropertyName::InitBy28BitHash(uint32_t hash)
    {
        PropertyNameTable& table = GetTable();
        {
            AutoReadLockT<ReadWriteSpinLock> lock(table.lock);
            auto cached = table.hashToValue.find(hash);
            if (cached != table.hashToValue.end() && cached->second != -1)
            {
                index = cached->second;
                return;
            }
            index = -1;
            for (auto it = table.values.begin(); it != table.values.end(); ++it)
            {
                if (GenerateFastPropertyName28BitHash(it->first.data()) == hash)
                {
                    index = it->second;
                    break;
                }
            }
        }
        // A miss is not cached, so the same hash can still be found once its name has been
        // interned.
        if (index == -1)
            return;
        AutoWriteLockT<ReadWriteSpinLock> lock(table.lock);
        table.hashToValue.insert(hash, index);
    }

    const char* FastPropertyName::GetName() const
    {
        if (index == -1)
            return kNonInit;
        if (IsBuiltin())
            return BuiltinName(index);
        PropertyNameTable& table = GetTable();
        AutoReadLockT<ReadWriteSpinLock> lock(table.lock);
        // The pointer remains usable after the lock is released: growing names moves only the
        // pointers, not the separately allocated texts.
        return size_t(index) < table.names.size() ? table.names[index] : kNonInit;
    }
}

namespace CommonPropertyNames
{
    void StaticInitialize()
    {
        GetTable();
    }

    void StaticCleanup()
    {
        std::lock_guard<std::mutex> guard(CreationMutex());
        // The table is unpublished before anything is freed, and the creation mutex keeps GetTable
        // from building a new one meanwhile. A later GetTable call starts again with an empty
        // table.
        PropertyNameTable* table = s_Table.exchange(nullptr, std::memory_order_acq_rel);
        if (table == nullptr)
            return;
        // Each text is in exactly one of the two lists, so it is freed once; the keys in values
        // only refer to these texts and own nothing.
        for (const char* text : table->names)
            ZELTO_FREE(kMemShader, const_cast<char*>(text));
        for (const char* text : table->builtinTexts)
            ZELTO_FREE(kMemShader, const_cast<char*>(text));
        ZELTO_DELETE(table, kMemShader);
    }
}
