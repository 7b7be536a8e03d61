// The serialization cache: building every queue of the test assembly's
// classes (first use), and fetching a cached class's record (every later
// use) from one and from four threads, against the obvious alternative of a
// standard hash map behind a mutex or a shared mutex; and the fetch through
// a class's own slot.
#include "Platform/Pelmar/Pelmar.h"
#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/SerializationCache.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/Tests/RecordingTransfer.h"
#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/Tests/SerializationTestTypes.h"
#include "Runtime/Scripting/ScriptingBackend.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>
#include <vector>

namespace
{
// Fourteen names, so one pass over them counts as 14 items. Runtime::classes keeps this order.
const char* const kClassNames[] = {"AllRows", "FieldRules", "Nesting", "Receiver", "CycleRoot", "Item", "Linked",
                                   "DerivedBehaviour", "BaseBehaviour", "PrivateVariables", "Empty", "CycleA", "CycleB", "Middle"};

// Owns the script runtime for the whole benchmark process. The constructor brings up the runtime,
// the backend, the traits and then the cache; the destructor takes them down in the opposite
// order.
struct Runtime
{
    Runtime()
    {
        // A writable array, because mkdtemp replaces the trailing XXXXXX in place.
        char pattern[] = "/tmp/script-serialization-bench-XXXXXX";
        if (mkdtemp(pattern) == nullptr)
            std::abort();
        folder = pattern;
        std::filesystem::copy_file(SERIALIZATION_TEST_ASSEMBLY, folder / serializationtest::kAssemblyFileName);
        // Set before the runtime starts, since the assembly is opened below by its bare file name.
        pelmar_set_data_dir(folder.c_str());
        if (pelmar_init("Script Serialization Benchmarks") == nullptr)
            std::abort();
        PelmarAssembly* assembly = pelmar_domain_assembly_open(pelmar_domain_get(), serializationtest::kAssemblyFileName);
        ScriptingImagePtr image = reinterpret_cast<ScriptingImagePtr>(pelmar_assembly_get_image(assembly));
        ScriptingBackend::Install();
        LookUpSerializationScriptingClasses();
        for (TransferType type : {kTransferTypeStreamedBinaryRead, kTransferTypeStreamedBinaryWrite, kTransferTypeSafeBinaryRead,
                                  kTransferTypeGenerateTypeTree, kTransferTypeRemapPPtr})
            CreateAndAddScriptingTraitsToCache(type, &serializationtest::InitializeRecordingTraits);
        SerializationCache::OnRuntimeInitialized();
        for (const char* name : kClassNames)
            classes.push_back(scripting_class_from_name(image, serializationtest::kNamespace, name));
        // The depth warning and enum error would flood the console.
        SetLogEntryHandler([](LogType, const char*, va_list) { return false; });
    }
    ~Runtime()
    {
        // The cache and the traits go while the runtime is still up; the folder with the copied
        // assembly goes last.
        SerializationCache::OnRuntimeUninitialized();
        ClearTransferFunctionScriptingTraitsCache();
        ScriptingBackend::Uninstall();
        pelmar_shutdown();
        std::error_code ignored;
        // The error_code overload keeps a failed delete from throwing out of the destructor, which
        // would end the process.
        std::filesystem::remove_all(folder, ignored);
    }
    std::filesystem::path folder;
    std::vector<ScriptingClassPtr> classes;
};

Runtime& GetRuntime()
{
    // Built on the first call. Initialization of a local static is thread-safe, so when several
    // benchmark threads arrive together one constructs it and the others wait.
    static Runtime runtime;
    return runtime;
}

// Benchmark threads other than the one that started the runtime are not attached to it yet. The
// check makes repeated calls harmless; GetRuntime has to come first so that there is a domain to
// attach to.
void Attach()
{
    if (!scripting_thread_is_attached())
        scripting_thread_attach(scripting_domain_get());
}

void BM_BuildAllQueuesOfTheTestClasses(benchmark::State& state)
{
    Runtime& runtime = GetRuntime();
    for (auto _ : state)
    {
        // Empties the cache in every iteration so that the fetches below build their records
        // again. The reset is inside the timed loop and counts towards the result.
        SerializationCache::Reset();
        for (ScriptingClassPtr klass : runtime.classes)
            benchmark::DoNotOptimize(SerializationCache::FetchData(klass));
        pelmar_gc_safe_point();
    }
    // Reports time per class, not per pass: 1000 iterations over 14 classes give 14000 items.
    state.SetItemsProcessed(state.iterations() * int64_t(runtime.classes.size()));
}
BENCHMARK(BM_BuildAllQueuesOfTheTestClasses);

// Every thread fetches every class, over and over.
void BM_FetchCachedRecord(benchmark::State& state)
{
    Runtime& runtime = GetRuntime();
    Attach();
    // Fills the cache before timing starts, so the loop below measures only fetches of records
    // that already exist.
    for (ScriptingClassPtr klass : runtime.classes)
        SerializationCache::FetchData(klass);
    for (auto _ : state)
        for (ScriptingClassPtr klass : runtime.classes)
            benchmark::DoNotOptimize(SerializationCache::FetchData(klass));
    state.SetItemsProcessed(state.iterations() * int64_t(runtime.classes.size()));
}
BENCHMARK(BM_FetchCachedRecord)->Threads(1)->Threads(4);

// The table for the peer benchmarks, filled once from the cache and only read afterwards. It
// stores the cache's own record pointers, and the timed lookups copy a pointer without reading the
// record behind it.
std::unordered_map<ScriptingClassPtr, SerializationCache::Data*>& PeerMap()
{
    static std::unordered_map<ScriptingClassPtr, SerializationCache::Data*> map = [] {
        std::unordered_map<ScriptingClassPtr, SerializationCache::Data*> filled;
        for (ScriptingClassPtr klass : GetRuntime().classes)
            filled[klass] = SerializationCache::FetchData(klass);
        return filled;
    }();
    return map;
}

// The peer: the same lookup in a standard hash map behind a lock.
template<class MutexType, class LockType>
void BM_Peer_StdUnorderedMapUnderLock(benchmark::State& state)
{
    // One mutex per template instantiation, shared by all threads of that benchmark, which is what
    // makes them contend.
    static MutexType mutex;
    Runtime& runtime = GetRuntime();
    // Fetched outside the loop, so neither filling the map nor the check of its static is timed.
    std::unordered_map<ScriptingClassPtr, SerializationCache::Data*>& map = PeerMap();
    for (auto _ : state)
        for (ScriptingClassPtr klass : runtime.classes)
        {
            // Taken for each lookup, not for each pass: 14 lock and unlock pairs per iteration,
            // matching 14 separate FetchData calls.
            LockType lock(mutex);
            // The result of find needs no check against end, because the map was filled from this
            // same class list.
            benchmark::DoNotOptimize(map.find(klass)->second);
        }
    state.SetItemsProcessed(state.iterations() * int64_t(runtime.classes.size()));
}
BENCHMARK(BM_Peer_StdUnorderedMapUnderLock<std::mutex, std::lock_guard<std::mutex>>)->Threads(1)->Threads(4);
// A shared_lock lets the four readers hold the mutex together, where the lock_guard above admits
// one at a time.
BENCHMARK(BM_Peer_StdUnorderedMapUnderLock<std::shared_mutex, std::shared_lock<std::shared_mutex>>)->Threads(1)->Threads(4);

// A class's own slot skips the table while the cache is not reset.
void BM_FetchThroughSlot(benchmark::State& state)
{
    Runtime& runtime = GetRuntime();
    // One slot per class, paired by index. They start default-constructed, so the first pass has
    // nothing to reuse and later passes measure the slot itself.
    std::vector<SerializationCache::DataSlot> slots(runtime.classes.size());
    for (auto _ : state)
        for (size_t i = 0; i < runtime.classes.size(); ++i)
            benchmark::DoNotOptimize(SerializationCache::FetchData(runtime.classes[i], slots[i]));
    state.SetItemsProcessed(state.iterations() * int64_t(runtime.classes.size()));
}
BENCHMARK(BM_FetchThroughSlot);
} // namespace
