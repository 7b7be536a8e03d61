#pragma once
// The process-wide cache of script classes' command queues. On a class's
// first use every kind's queue is built at once (streamed read and write,
// type tree, both reference remappings, safe read, and whatever registered
// builders add) into one Data record; later transfers only look it up.
//
// Threads: FetchData may be called from any thread attached to the script
// runtime (the main thread and the loading threads). Lookups take no lock:
// they read an immutable snapshot of the table. An insert takes the cache's
// mutex and publishes a new snapshot; a replaced snapshot is freed only once
// no lookup can still be reading it. Two threads may build the same class at
// once; the first insert wins and the other's build is freed unused.
//
// Lifetime: a Data lives from its insertion until Reset or runtime
// uninitialisation; its queues never change. Reset must not run while any
// transfer runs. Holders of a Data* of their own keep it in a DataSlot,
// which Reset invalidates, so no slot hands out a freed record.
//
// Failures: none in building (unservable fields are skipped). A Data holds at
// most kMaxQueues queues; a further queue is refused with an error naming the
// class, never written past the last slot.
#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/SerializationCommand.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

class AllowNameConversions;
struct TransferFunctionScriptingTraits;

class SerializationCache
{
public:
    enum { kMaxQueues = 10 };

    struct Data
    {
        // Passed on to the builder unchanged; nothing here fills it.
        AllowNameConversions* allowNameConversions = nullptr;
        uint32_t count = 0;
        TransferRequestSignature signatures[kMaxQueues];
        dynamic_array<SerializationCommand> commands[kMaxQueues] = {
            dynamic_array<SerializationCommand>(kMemSerializationCache), dynamic_array<SerializationCommand>(kMemSerializationCache),
            dynamic_array<SerializationCommand>(kMemSerializationCache), dynamic_array<SerializationCommand>(kMemSerializationCache),
            dynamic_array<SerializationCommand>(kMemSerializationCache), dynamic_array<SerializationCommand>(kMemSerializationCache),
            dynamic_array<SerializationCommand>(kMemSerializationCache), dynamic_array<SerializationCommand>(kMemSerializationCache),
            dynamic_array<SerializationCommand>(kMemSerializationCache), dynamic_array<SerializationCommand>(kMemSerializationCache)};
    };

    // A Data* kept outside the cache (a script class's own record keeps
    // one); valid only until the next Reset.
    struct DataSlot
    {
        Data* data = nullptr;
        uint32_t generation = 0;
    };

    // Adds queues to a new Data; shares the depth-warning flag of the build.
    typedef void BuilderFunction(ScriptingClassPtr klass, Data& data, bool& depthLimitReported);

    // The class's Data, built and cached on first use; null for a null class.
    static Data* FetchData(ScriptingClassPtr klass);
    // The same through a slot: the slot's record while it is still current,
    // else a fresh fetch stored into the slot.
    static Data* FetchData(ScriptingClassPtr klass, DataSlot& slot);
    // The queue with exactly this signature, or null.
    static const dynamic_array<SerializationCommand>* FetchCommands(const Data* data, const TransferRequestSignature& signature);

    // Builder functions run in address order after the built-in queues.
    // Main thread, during module initialisation and clean-up only.
    static void RegisterBuilder(BuilderFunction* builder);
    static void UnregisterBuilder(BuilderFunction* builder);

    // Builds one queue into the next slot of data; false when data is full
    // (logged as an error) or, silently, when no traits exist for the kind.
    static bool WriteQueueForTransferSignatureIntoCache(const TransferFunctionScriptingTraits& traits, const TransferRequestSignature& signature,
                                                        ScriptingClassPtr klass, Data& data, bool& depthLimitReported);
    static bool WriteQueueForTransferSignatureIntoCache(const TransferRequestSignature& signature, ScriptingClassPtr klass, Data& data,
                                                        bool& depthLimitReported);

    // A new Data with every queue built; the caller owns it.
    static Data* BuildSerializationCacheFor(ScriptingClassPtr klass);
    static void DeleteCachedSerializationData(Data*& data);

    // Deletes every cached Data and empties the table; invalidates slots.
    static void Reset();

    static void OnRuntimeInitialized();
    static void OnRuntimeUninitialized();

    // What every lookup holds while it reads the table: no table replaced
    // while any scope is open is freed before the last one closes. Tests
    // hold one to stand for a slow reader on another thread.
    class TableReadScope
    {
    public:
        TableReadScope();
        ~TableReadScope();
        TableReadScope(const TableReadScope&) = delete;
        TableReadScope& operator=(const TableReadScope&) = delete;

    private:
        std::atomic<int32_t>* m_Count;  // this thread's reader counter
    };

    // Tests and diagnostics.
    static size_t GetCachedClassCount();
    static size_t GetRetiredTableCount();
};
