// The by-name method cache a message sent by name goes through, against its
// peers in the same run: resolving the method by name every time (no cache),
// and a map keyed by the 32-bit name hash alone (what the cache would be
// without its full-name check, which lets two names share a method).
#include "Runtime/Containers/HashFunctions.h"
#include "Runtime/Containers/hash_map.h"
#include "Runtime/Mono/MonoScriptCache.h"
#include "Runtime/Mono/Tests/ScriptCacheRuntime.h"
#include "Runtime/Scripting/ScriptingBackend.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <functional>

namespace
{
struct Runtime
{
    Runtime() : runtime(SCRIPT_CACHE_TEST_ASSEMBLY)
    {
        ScriptingImagePtr image = runtime.Start();
        if (image == nullptr)
            std::abort();
        LazyScriptCache::StaticInitialize();
        player = scripting_class_from_name(image, "Game", "Player");
    }
    ~Runtime()
    {
        LazyScriptCache::StaticDestroy();
        runtime.Stop();
    }
    ScriptCacheRuntime runtime;
    ScriptingClassPtr player = nullptr;
};

Runtime& GetRuntime()
{
    static Runtime runtime;
    return runtime;
}

// Names found on the class itself and on its base, and one that is missing.
const char* const kNames[] = { "OnMessage84337", "Awake", "OnCacheTestPlain", "NoSuchMethod" };

void BM_FindMethodCached(benchmark::State& state)
{
    Runtime& runtime = GetRuntime();
    size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(Scripting::FindMethodCached(runtime.player, kNames[i++ & 3]));
}
BENCHMARK(BM_FindMethodCached);

void BM_MethodByNameUncached(benchmark::State& state)
{
    Runtime& runtime = GetRuntime();
    size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(
            Scripting::GetMethodWithSearchOptions(runtime.player, kNames[i++ & 3], kScriptingMethodInstanceOnly));
}
BENCHMARK(BM_MethodByNameUncached);

struct HashOnlyKey
{
    ScriptingClassPtr klass;
    uint32_t hash;
    bool operator==(const HashOnlyKey& o) const { return klass == o.klass && hash == o.hash; }
};
struct HashOnlyKeyHash
{
    size_t operator()(const HashOnlyKey& k) const
    {
        return std::hash<const void*>()(k.klass) ^ (size_t(k.hash) * 0x9E3779B97F4A7C15ull);
    }
};

void BM_HashOnlyMap(benchmark::State& state)
{
    Runtime& runtime = GetRuntime();
    core::hash_map<HashOnlyKey, ScriptingMethodPtr, HashOnlyKeyHash> map(kMemTempAlloc);
    size_t i = 0;
    for (auto _ : state)
    {
        const char* name = kNames[i++ & 3];
        const HashOnlyKey key{ runtime.player, core::HashStringBytes(name, std::strlen(name)) };
        auto found = map.find(key);
        if (found == map.end())
            found = map.insert(key, Scripting::GetMethodWithSearchOptions(runtime.player, name,
                kScriptingMethodInstanceOnly)).first;
        benchmark::DoNotOptimize(found->second);
    }
}
BENCHMARK(BM_HashOnlyMap);
}
