#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/SerializationCache.h"

#include "Runtime/Core/GlobalCallbacks.h"
#include "Runtime/Core/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/SerializationCommandQueueBuilder.h"
#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/TransferFunctionScriptingTraits.h"
#include "Runtime/Scripting/ScriptingBackend.h"
#include "Runtime/Strings/StringUtilities.h"
#include "Runtime/Threads/Mutex.h"

#include <sparsehash/dense_hash_map>
#include <xxhash.h>

#include <set>
#include <vector>

namespace
{
    struct CommandsHashMapHasher
    {
        size_t operator()(uint64_t key) const { return static_cast<size_t>(XXH3_64bits(&key, sizeof(key))); }
    };

    // One immutable snapshot of the class table. The key is the complement
    // of the class handle, so that no handle collides with the empty key.
    struct Table
    {
        Table() { map.set_empty_key(0xFEFEFEFEFEFEFEFEull); }
        google::dense_hash_map<uint64_t, SerializationCache::Data*, CommandsHashMapHasher> map;
    };

    uint64_t KeyFor(ScriptingClassPtr klass) { return ~static_cast<uint64_t>(reinterpret_cast<uintptr_t>(klass)); }

    // Lookups announce themselves in one of these counters before they load
    // the table pointer and leave after their last read of it; a replaced
    // table is freed only when every counter is seen at zero after its
    // replacement. A thread keeps to one stripe, so readers on different
    // threads rarely share a cache line.
    struct alignas(64) ReaderStripe
    {
        std::atomic<int32_t> count{0};
    };
    constexpr int kReaderStripes = 16;
    ReaderStripe s_ActiveReaders[kReaderStripes];

    std::atomic<int32_t>& ReaderCountOfThisThread()
    {
        static std::atomic<uint32_t> s_NextStripe{0};
        thread_local const uint32_t stripe = s_NextStripe.fetch_add(1, std::memory_order_relaxed) % kReaderStripes;
        return s_ActiveReaders[stripe].count;
    }

    // Every load is ordered after the caller's table store (sequential
    // consistency): a reader not counted here loads the new table.
    bool NoReaderActive()
    {
        for (const ReaderStripe& stripe : s_ActiveReaders)
            if (stripe.count.load(std::memory_order_seq_cst) != 0)
                return false;
        return true;
    }
    std::atomic<Table*> s_Table{nullptr};
    std::atomic<size_t> s_RetiredCount{0};
    // Starts at 1 so that a default slot is stale.
    std::atomic<uint32_t> s_Generation{1};

    // The mutex and the retired list are never destroyed: the cache may be
    // cleaned up by other statics' destructors at process exit.
    Mutex& CacheMutex()
    {
        static Mutex* mutex = new Mutex();
        return *mutex;
    }
    // Guarded by the mutex.
    std::vector<Table*>& Retired()
    {
        static std::vector<Table*>* retired = new std::vector<Table*>();
        return *retired;
    }
    std::set<SerializationCache::BuilderFunction*>*& Builders()
    {
        static std::set<SerializationCache::BuilderFunction*>* builders = nullptr;
        return builders;
    }

    // Mutex held. Frees the replaced tables when no lookup is under way:
    // any lookup that starts later loads the current table.
    void ReclaimRetiredLocked()
    {
        std::vector<Table*>& retired = Retired();
        if (retired.empty() || !NoReaderActive())
            return;
        for (Table* table : retired)
            delete table;
        retired.clear();
        s_RetiredCount.store(0, std::memory_order_relaxed);
    }

    // Mutex held.
    void PublishLocked(Table* fresh)
    {
        Table* old = s_Table.exchange(fresh, std::memory_order_seq_cst);
        if (old != nullptr)
        {
            Retired().push_back(old);
            s_RetiredCount.store(Retired().size(), std::memory_order_relaxed);
        }
        ReclaimRetiredLocked();
    }

    SerializationCache::Data* Lookup(ScriptingClassPtr klass)
    {
        SerializationCache::TableReadScope scope;
        if (const Table* table = s_Table.load(std::memory_order_seq_cst))
        {
            auto it = table->map.find(KeyFor(klass));
            if (it != table->map.end())
                return it->second;
        }
        return nullptr;
    }

    // False when the class is present already (another thread won).
    bool Insert(ScriptingClassPtr klass, SerializationCache::Data* data)
    {
        Mutex::AutoLock lock(CacheMutex());
        const Table* current = s_Table.load(std::memory_order_relaxed);
        const uint64_t key = KeyFor(klass);
        if (current != nullptr)
        {
            auto it = current->map.find(key);
            if (it != current->map.end() && it->second != nullptr)
                return false;
        }
        // Readers never see a table change: the entry goes into a copy.
        Table* fresh = new Table();
        if (current != nullptr)
            fresh->map = current->map;
        fresh->map[key] = data;
        PublishLocked(fresh);
        return true;
    }

    void ResetCallback() { SerializationCache::Reset(); }

    void OnRuntimeInitializedCallback(void*) { SerializationCache::OnRuntimeInitialized(); }
    void OnRuntimeUninitializedCallback(void*) { SerializationCache::OnRuntimeUninitialized(); }
    RegisterRuntimeInitializeAndCleanup s_DelegateCache_RegisterDomainReload(&OnRuntimeInitializedCallback, &OnRuntimeUninitializedCallback,
                                                                             -999);
}

SerializationCache::TableReadScope::TableReadScope() : m_Count(&ReaderCountOfThisThread())
{
    m_Count->fetch_add(1, std::memory_order_seq_cst);
}

SerializationCache::TableReadScope::~TableReadScope()
{
    // A reader leaving its stripe empty frees what inserts replaced
    // meanwhile when no other reader is active, unless an insert holds the
    // mutex (it reclaims itself).
    if (m_Count->fetch_sub(1, std::memory_order_seq_cst) == 1 && s_RetiredCount.load(std::memory_order_relaxed) != 0)
    {
        Mutex& mutex = CacheMutex();
        if (mutex.TryLock())
        {
            ReclaimRetiredLocked();
            mutex.Unlock();
        }
    }
}

SerializationCache::Data* SerializationCache::FetchData(ScriptingClassPtr klass)
{
    if (klass == nullptr)
        return nullptr;
    for (;;)
    {
        if (Data* data = Lookup(klass))
            return data;
        // Built outside any lock; the insert decides between racing builds.
        Data* built = BuildSerializationCacheFor(klass);
        if (Insert(klass, built))
            return built;
        DeleteCachedSerializationData(built);
    }
}

SerializationCache::Data* SerializationCache::FetchData(ScriptingClassPtr klass, DataSlot& slot)
{
    const uint32_t generation = s_Generation.load(std::memory_order_acquire);
    if (slot.data != nullptr && slot.generation == generation)
        return slot.data;
    slot.data = FetchData(klass);
    slot.generation = generation;
    return slot.data;
}

const dynamic_array<SerializationCommand>* SerializationCache::FetchCommands(const Data* data, const TransferRequestSignature& signature)
{
    if (data == nullptr)
        return nullptr;
    for (uint32_t i = 0; i < data->count && i < kMaxQueues; ++i)
        if (data->signatures[i] == signature)
            return &data->commands[i];
    return nullptr;
}

void SerializationCache::RegisterBuilder(BuilderFunction* builder)
{
    if (Builders() == nullptr)
        Builders() = new std::set<BuilderFunction*>();
    Builders()->insert(builder);
}

void SerializationCache::UnregisterBuilder(BuilderFunction* builder)
{
    if (Builders() != nullptr)
        Builders()->erase(builder);
}

bool SerializationCache::WriteQueueForTransferSignatureIntoCache(const TransferFunctionScriptingTraits& traits,
                                                                 const TransferRequestSignature& signature, ScriptingClassPtr klass,
                                                                 Data& data, bool& depthLimitReported)
{
    if (data.count >= kMaxQueues)
    {
        const core::string message = Format("The serialization cache of class '%s' is full: the queue of transfer kind %d is not kept",
                                            scripting_class_get_name(klass), static_cast<int>(signature.transferType));
        DebugStringToFile(message.c_str(), __FILE__, __LINE__, -1, kError, 0);
        return false;
    }
    SerializationCommandQueueBuilder builder(depthLimitReported);
    BuildRootSerializationCommandQueue(klass, signature, traits, builder, data.allowNameConversions);
    data.signatures[data.count] = signature;
    data.commands[data.count] = builder.commands;
    ++data.count;
    depthLimitReported = depthLimitReported || builder.depthLimitReported;
    return true;
}

bool SerializationCache::WriteQueueForTransferSignatureIntoCache(const TransferRequestSignature& signature, ScriptingClassPtr klass, Data& data,
                                                                 bool& depthLimitReported)
{
    // A kind whose commands are not registered gets no queue; a transfer of
    // that kind reports it (TransferScriptingObject).
    const TransferFunctionScriptingTraits* traits = GetScriptingTraitsForTransferType(signature.transferType);
    if (traits == nullptr)
        return false;
    return WriteQueueForTransferSignatureIntoCache(*traits, signature, klass, data, depthLimitReported);
}

SerializationCache::Data* SerializationCache::BuildSerializationCacheFor(ScriptingClassPtr klass)
{
    Data* data = ZELTO_NEW(Data, kMemSerializationCache)();
    bool depthLimitReported = false;
    static const TransferRequestSignature kBuiltIn[] = {
        TransferRequestSignature(kTransferTypeStreamedBinaryRead, false),
        TransferRequestSignature(kTransferTypeStreamedBinaryWrite, false),
        TransferRequestSignature(kTransferTypeGenerateTypeTree, false),
        TransferRequestSignature::ForRemapPPtr(0),
        TransferRequestSignature::ForRemapPPtr(kTransferSerializedFile),
        TransferRequestSignature(kTransferTypeSafeBinaryRead, false),
    };
    for (const TransferRequestSignature& signature : kBuiltIn)
        WriteQueueForTransferSignatureIntoCache(signature, klass, *data, depthLimitReported);
    if (Builders() != nullptr)
        for (BuilderFunction* builder : *Builders())
            builder(klass, *data, depthLimitReported);
    return data;
}

void SerializationCache::DeleteCachedSerializationData(Data*& data)
{
    if (data == nullptr)
        return;
    ZELTO_DELETE(data, kMemSerializationCache);
}

void SerializationCache::Reset()
{
    Mutex::AutoLock lock(CacheMutex());
    Table* current = s_Table.load(std::memory_order_relaxed);
    if (current == nullptr)
        return;
    for (auto& entry : current->map)
        DeleteCachedSerializationData(entry.second);
    // Slots holding a deleted record now refetch.
    s_Generation.fetch_add(1, std::memory_order_release);
    PublishLocked(new Table());
}

void SerializationCache::OnRuntimeInitialized()
{
    {
        Mutex::AutoLock lock(CacheMutex());
        if (s_Table.load(std::memory_order_relaxed) == nullptr)
            s_Table.store(new Table(), std::memory_order_seq_cst);
    }
    GlobalCallbacks::Get().beforeScriptDomainReload.Register(&ResetCallback);
}

void SerializationCache::OnRuntimeUninitialized()
{
    GlobalCallbacks::Get().beforeScriptDomainReload.Unregister(&ResetCallback);
    Reset();
    Mutex::AutoLock lock(CacheMutex());
    Table* current = s_Table.exchange(nullptr, std::memory_order_seq_cst);
    if (current != nullptr)
    {
        Retired().push_back(current);
        s_RetiredCount.store(Retired().size(), std::memory_order_relaxed);
    }
    ReclaimRetiredLocked();
}

size_t SerializationCache::GetCachedClassCount()
{
    Mutex::AutoLock lock(CacheMutex());
    const Table* table = s_Table.load(std::memory_order_relaxed);
    return table != nullptr ? table->map.size() : 0;
}

size_t SerializationCache::GetRetiredTableCount()
{
    Mutex::AutoLock lock(CacheMutex());
    return Retired().size();
}
