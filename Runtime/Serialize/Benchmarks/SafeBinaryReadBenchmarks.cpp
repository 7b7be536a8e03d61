// The safe reader against the streamed (fast) reader over 10,000 objects of
// the fuzzer's subject class (numbers, nested records with strings and
// arrays, a raw block), in today's layout and in an older one that needs
// converters and a former name; reported as bytes per second.
// Layout lookups from 4 threads: the lock-free cache against the obvious
// alternative, a map behind a mutex; and the two maps alone.
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/NameConversion/AllowNameConversions.h"
#include "Runtime/Serialize/Fuzz/SafeReadFuzzSubject.h"
#include "Runtime/Serialize/GenerateTypeTreeTransfer.h"
#include "Runtime/Serialize/GfxDoubleCache.h"
#include "Runtime/Serialize/SafeBinaryRead.h"
#include "Runtime/Serialize/StdConverters.h"
#include "Runtime/Serialize/StreamedBinaryRead.h"
#include "Runtime/Serialize/StreamedBinaryWrite.h"
#include "Runtime/Serialize/TypeTreeCache.h"
#include "Runtime/Serialize/TypeTreeQueries.h"

#include <benchmark/benchmark.h>

#include <mutex>
#include <unordered_map>
#include <vector>

namespace
{
    const size_t kObjectCount = 10000;

    // A layout with the objects written in it, each in its own buffer. The byte total covers one
    // pass over all objects and is the basis of the reported throughput.
    template<class T>
    struct Stored
    {
        TypeTree tree;
        std::vector<std::vector<uint8_t> > objects;
        size_t bytes = 0;
    };

    // Generates the tree and the bytes from the same value, so the tree describes exactly what the
    // buffers hold. It works on a copy because the prototype is const and the transfers are given
    // a modifiable object.
    template<class T>
    Stored<T> Make(const T& prototype)
    {
        Stored<T> s;
        T value = prototype;
        GenerateTypeTreeTransfer generator(s.tree);
        generator.TransferRoot(value);
        for (size_t i = 0; i < kObjectCount; ++i)
        {
            // A new writer per object makes each buffer start at offset zero, as the readers below
            // expect when they are built on one buffer each.
            StreamedBinaryWrite writer;
            writer.TransferRoot(value);
            s.objects.emplace_back(writer.GetBuffer().begin(), writer.GetBuffer().end());
            s.bytes += s.objects.back().size();
        }
        return s;
    }

    safereadfuzz::Inner MakeInner(int i)
    {
        safereadfuzz::Inner inner;
        inner.id = i;
        inner.label = core::string("a makeup layer name");
        inner.weights = {0.5f, 0.25f, 1.0f, 0.125f, 2.0f, 4.0f};
        return inner;
    }

    // Built once, on the first call, and shared afterwards. The benchmarks call it ahead of their
    // timed loops, so generating the objects is not measured.
    const Stored<safereadfuzz::Subject>& Current()
    {
        static const Stored<safereadfuzz::Subject> s = [] {
            safereadfuzz::Subject subject;
            subject.count = 3;
            subject.scale = 1.5;
            subject.items = {MakeInner(1), MakeInner(2), MakeInner(3)};
            subject.numbers = {1, 2, 3, 4, 5, 6, 7, 8};
            subject.name = core::string("subject");
            subject.blob.assign(64, 7);
            return Make(subject);
        }();
        return s;
    }

    const Stored<safereadfuzz::OldSubject>& Old()
    {
        static const Stored<safereadfuzz::OldSubject> s = [] {
            // Both registrations sit in the one-time initializer, so they are in place before any
            // reader is handed the older objects and are not repeated when the benchmark function
            // is run again.
            InitializeStdConverters();
            RegisterAllowNameConversion("Subject", "m_Title", "m_Name");
            safereadfuzz::OldSubject old;
            old.items = {MakeInner(1), MakeInner(2), MakeInner(3)};
            old.scale = 0.5f;
            old.count = 9;
            old.formerName = core::string("subject");
            old.numbers = {1, 2, 3, 4, 5, 6, 7, 8};
            return Make(old);
        }();
        return s;
    }

    void BM_FastRead(benchmark::State& state)
    {
        const auto& stored = Current();
        for (auto _ : state)
            for (const auto& bytes : stored.objects)
            {
                // The subject is constructed afresh for each object, so the time includes building
                // and destroying its strings and arrays. The safe variant does the same, which
                // keeps the two comparable.
                safereadfuzz::Subject subject;
                StreamedBinaryRead reader(bytes.data(), bytes.size());
                reader.TransferRoot(subject);
                benchmark::DoNotOptimize(subject.count);
            }
        state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(stored.bytes));
    }

    // The destination is the current class whatever T is, while the tree passed to the reader
    // describes T's layout. With T equal to Subject the layouts match; with OldSubject the reader
    // has to convert.
    template<class T>
    void SafeRead(benchmark::State& state, const Stored<T>& stored)
    {
        for (auto _ : state)
            for (const auto& bytes : stored.objects)
            {
                safereadfuzz::Subject subject;
                SafeBinaryRead reader(stored.tree, bytes.data(), bytes.size());
                reader.TransferRoot(subject);
                benchmark::DoNotOptimize(subject.count);
            }
        // Counts stored bytes, so the older layout is rated by its own size and not by that of the
        // current class. Compare times as well as rates between the two.
        state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(stored.bytes));
    }
    void BM_SafeReadSameLayout(benchmark::State& state) { SafeRead(state, Current()); }
    void BM_SafeReadOlderLayout(benchmark::State& state) { SafeRead(state, Old()); }

    // Layout lookups of 16 classes' worth of flags on one object, 4 threads.
    const int kSignatures = 16;

    TestAsset* Asset()
    {
        // Initialization of a local static runs once even when four threads arrive together, and
        // the others wait for it. The object system and the queries are set up before the asset is
        // produced.
        static TestAsset* asset = [] {
            EnsureObjectSystemInitialized();
            TypeTreeQueries::OnRuntimeInitialized();
            return Object::Produce<TestAsset>();
        }();
        return asset;
    }

    void BM_CachedTypeTreeLookup(benchmark::State& state)
    {
        TestAsset* asset = Asset();
        int i = 0;
        for (auto _ : state)
        {
            TypeTree tree;
            // Cycles through 16 flag values, 0, 256, 512 up to 3840: when i is 17 the remainder is
            // 1 and the flags are 256. The counter is local, so every thread starts from the first
            // value.
            TypeTreeCache::GetTypeTree(asset, TransferInstructionFlags(i++ % kSignatures) << 8, tree);
            benchmark::DoNotOptimize(tree.GetData());
        }
        state.SetItemsProcessed(state.iterations());
    }

    // The peer: the same shared trees behind a mutex-guarded hash map.
    struct LockedCache
    {
        std::mutex mutex;
        std::unordered_map<uint64_t, TypeTree> map;
    };
    // Fills the map from the lock-free cache itself, so both benchmarks hand out the same trees.
    // The filling happens inside the static's initializer and is therefore complete before a
    // thread can look anything up.
    LockedCache& Locked()
    {
        static LockedCache* cache = [] {
            LockedCache* c = new LockedCache;
            for (int f = 0; f < kSignatures; ++f)
            {
                TypeTree tree;
                TypeTreeCache::GetTypeTree(Asset(), TransferInstructionFlags(f) << 8, tree);
                c->map.emplace(TypeTreeQueries::GenerateTypeTreeSignature(TransferInstructionFlags(f) << 8, *Asset()), tree);
            }
            return c;
        }();
        return *cache;
    }

    void BM_MutexMapTypeTreeLookup(benchmark::State& state)
    {
        LockedCache& cache = Locked();
        TestAsset* asset = Asset();
        int i = 0;
        for (auto _ : state)
        {
            // The signature is computed before the mutex is taken, so threads wait on each other
            // only for the lookup and the copy of the tree.
            const uint64_t signature = TypeTreeQueries::GenerateTypeTreeSignature(TransferInstructionFlags(i++ % kSignatures) << 8, *asset);
            TypeTree tree;
            {
                std::lock_guard<std::mutex> lock(cache.mutex);
                // Needs no check for a missing entry, because Locked() inserted a tree for each of
                // the 16 flag values this loop produces.
                tree = cache.map.find(signature)->second;
            }
            benchmark::DoNotOptimize(tree.GetData());
        }
        state.SetItemsProcessed(state.iterations());
    }

    // The map alone: 1024 signatures, looked up from 4 threads.
    const uint64_t kKeys = 1024;
    GfxDoubleCache<uint64_t>& DoubleCache()
    {
        static GfxDoubleCache<uint64_t>* cache = [] {
            GfxDoubleCache<uint64_t>* c = new GfxDoubleCache<uint64_t>(kMemSerializationCache);
            c->Init();
            // Starts at 1 because 0 would give the key 0. The multiplier is odd, so multiplication
            // modulo 2^64 maps different k to different keys and the 1024 entries cannot collide
            // as keys.
            for (uint64_t k = 1; k <= kKeys; ++k)
                c->Set(k * 0x9E3779B97F4A7C15ULL, k);
            return c;
        }();
        return *cache;
    }
    void BM_GfxDoubleCacheFind(benchmark::State& state)
    {
        GfxDoubleCache<uint64_t>& cache = DoubleCache();
        const uint64_t absent = 0;
        uint64_t k = 1, sum = 0;
        for (auto _ : state)
        {
            // The index stays within 1 to 1024, the range that was stored: k = 1 looks up 2, k =
            // 1023 looks up 1024 and k = 1024 wraps to 1.
            sum += *cache.Find((k++ % kKeys + 1) * 0x9E3779B97F4A7C15ULL, &absent);
        }
        // Using the sum after the loop keeps the compiler from dropping the lookups.
        benchmark::DoNotOptimize(sum);
        state.SetItemsProcessed(state.iterations());
    }
    void BM_MutexUnorderedMapFind(benchmark::State& state)
    {
        // The mutex and the map are static so that all four threads contend for the same pair; as
        // plain locals each thread would have its own.
        static std::mutex mutex;
        static std::unordered_map<uint64_t, uint64_t>* map = [] {
            auto* m = new std::unordered_map<uint64_t, uint64_t>;
            for (uint64_t k = 1; k <= kKeys; ++k)
                m->emplace(k * 0x9E3779B97F4A7C15ULL, k);
            return m;
        }();
        uint64_t k = 1, sum = 0;
        for (auto _ : state)
        {
            std::lock_guard<std::mutex> lock(mutex);
            sum += map->find((k++ % kKeys + 1) * 0x9E3779B97F4A7C15ULL)->second;
        }
        benchmark::DoNotOptimize(sum);
        state.SetItemsProcessed(state.iterations());
    }
}

// One iteration reads all 10,000 objects, hence milliseconds.
BENCHMARK(BM_FastRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SafeReadSameLayout)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SafeReadOlderLayout)->Unit(benchmark::kMillisecond);
// Wall-clock time is the basis for the threaded runs, since CPU time would leave out what a thread
// spends blocked on a mutex.
BENCHMARK(BM_CachedTypeTreeLookup)->Threads(4)->UseRealTime();
BENCHMARK(BM_MutexMapTypeTreeLookup)->Threads(4)->UseRealTime();
BENCHMARK(BM_GfxDoubleCacheFind)->Threads(4)->UseRealTime();
BENCHMARK(BM_MutexUnorderedMapFind)->Threads(4)->UseRealTime();
