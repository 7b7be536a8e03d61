// The unused-asset collection's two costs on the main thread:
// - marking 100,000 assets that are all in use (chains of holders hanging
//   off one scene component), against walking the same references with
//   CollectPPtrs, which resolves every reference through the object registry
//   into a std::unordered_set;
// - deleting 10,000 unused assets, with the batch-delete thread running the
//   destructors and freeing, against destroying them one by one on the main
//   thread (DestroySingleObject).
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/ObjectSerialize.h"
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Misc/BatchDeleteObjects.h"
#include "Runtime/Misc/GarbageCollectSharedAssets.h"
#include "Runtime/Misc/Tests/UnusedAssetsTestTypes.h"
#include "Runtime/Serialize/SerializeToMemory.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdarg>
#include <unordered_set>
#include <vector>

namespace
{
bool Silence(LogType, const char*, va_list)
{
    return false;
}

// 100,000 persistent objects: 1,000 chains of 50 holders, each holder also
// referring to one texture; the scene component refers to every chain head.
GCTestComponent* BuildUsedGraph(std::vector<Object*>& made)
{
    auto* component = Object::Produce<GCTestComponent>();
    made.push_back(component);
    for (int chain = 0; chain < 1000; ++chain)
    {
        GCTestHolder* previous = nullptr;
        for (int link = 0; link < 50; ++link)
        {
            auto* holder = Object::Produce<GCTestHolder>();
            auto* texture = Object::Produce<TestAsset>();
            holder->SetIsPersistent(true);
            texture->SetIsPersistent(true);
            holder->m_Refs.push_back(PPtr<Object>(texture));
            if (previous)
                previous->m_Refs.push_back(PPtr<Object>(holder));
            else
                component->m_Refs.push_back(PPtr<Object>(holder));
            previous = holder;
            made.push_back(holder);
            made.push_back(texture);
        }
    }
    return component;
}

void DestroyAll(std::vector<Object*>& made)
{
    for (Object* object : made)
    {
        object->SetIsPersistent(false);
        DestroySingleObject(object);
    }
    made.clear();
}

void BM_MarkUsed100k_Collection(benchmark::State& state)
{
    EnsureObjectSystemInitialized();
    LogEntryHandler previous = SetLogEntryHandler(Silence);
    std::vector<Object*> made;
    BuildUsedGraph(made);
    for (auto _ : state)
        GarbageCollectSharedAssets(true, false);
    state.counters["markMs"] = GetLastGarbageCollectSharedAssetsStats().markObjectsMs;
    DestroyAll(made);
    SetLogEntryHandler(previous);
}
BENCHMARK(BM_MarkUsed100k_Collection)->Unit(benchmark::kMillisecond);

void BM_MarkUsed100k_CollectPPtrs(benchmark::State& state)
{
    EnsureObjectSystemInitialized();
    std::vector<Object*> made;
    GCTestComponent* component = BuildUsedGraph(made);
    for (auto _ : state)
    {
        std::unordered_set<int32_t> ids;
        CollectPPtrs(*component, ids);
        benchmark::DoNotOptimize(ids.size());
    }
    DestroyAll(made);
}
BENCHMARK(BM_MarkUsed100k_CollectPPtrs)->Unit(benchmark::kMillisecond);

std::vector<Object*> MakeUnused(int count)
{
    std::vector<Object*> objects;
    for (int i = 0; i < count; ++i)
    {
        auto* asset = Object::Produce<TestAsset>();
        asset->SetIsPersistent(true);
        objects.push_back(asset);
    }
    return objects;
}

void BM_DeleteUnused10k_Collection(benchmark::State& state)
{
    EnsureObjectSystemInitialized();
    InitializeBatchDelete();
    LogEntryHandler previous = SetLogEntryHandler(Silence);
    for (auto _ : state)
    {
        MakeUnused(10000);
        const auto start = std::chrono::steady_clock::now();
        GarbageCollectSharedAssets(true, false);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    SetLogEntryHandler(previous);
    CleanupBatchDelete();
}
BENCHMARK(BM_DeleteUnused10k_Collection)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_DeleteUnused10k_DestroySingleObject(benchmark::State& state)
{
    EnsureObjectSystemInitialized();
    for (auto _ : state)
    {
        std::vector<Object*> objects = MakeUnused(10000);
        const auto start = std::chrono::steady_clock::now();
        for (Object* object : objects)
            DestroySingleObject(object);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}
BENCHMARK(BM_DeleteUnused10k_DestroySingleObject)->UseManualTime()->Unit(benchmark::kMillisecond);
} // namespace
