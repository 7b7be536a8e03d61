// The state cache's lookup (GfxDoubleCache::Get, no lock on a hit) against a
// mutex-guarded std::unordered_map doing the same lookups, at 1 to 8
// threads: every iteration finds the same 64 depth descriptions.
#include "Runtime/GfxDevice/DeviceStates.h"
#include "Runtime/Serialize/GfxDoubleCache.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <mutex>
#include <unordered_map>

namespace
{
constexpr int kKeys = 64;

GfxDepthState Key(int n)
{
    // The pair of fields repeats every 18 values of n: 0 and 18 both give depthFunc 0 with
    // depthWrite true, while 9 gives depthFunc 0 with depthWrite false.
    GfxDepthState d;
    d.depthFunc = int8_t(n % 9);
    d.depthWrite = (n / 9) % 2 == 0;
    return d;
}

struct Keys
{
    Keys()
    {
        for (int n = 0; n < kKeys; ++n)
            keys[n] = Key(n);
    }
    GfxDepthState keys[kKeys];
};
const Keys& AllKeys()
{
    static const Keys keys;
    return keys;
}

typedef GfxDoubleCache<DeviceDepthState*, GfxDepthState, GfxGenericHash<GfxDepthState>, GfxGenericEqual<GfxDepthState>> DepthCache;
DepthCache& Cache()
{
    // A function-local static is initialised once even when several benchmark threads arrive
    // together, and filling the cache inside the initialiser means the timed lookups find their
    // keys present. The object is never deleted, so no destructor runs at exit.
    static DepthCache* cache = [] {
        auto* c = new DepthCache(kMemGfxDevice, true);
        for (const GfxDepthState& k : AllKeys().keys)
            c->Get(k, [](const GfxDepthState& s) { return new DeviceDepthState{s}; }, nullptr);
        return c;
    }();
    return *cache;
}

struct MutexMap
{
    struct Hash
    {
        size_t operator()(uint16_t k) const { return std::hash<uint16_t>()(k); }
    };
    std::mutex lock;
    std::unordered_map<uint16_t, DeviceDepthState*, Hash> map;
};
MutexMap& Map()
{
    static MutexMap* m = [] {
        auto* map = new MutexMap();
        for (const GfxDepthState& k : AllKeys().keys)
        {
            // The description's first two bytes become the integer key; MutexGet has to build its
            // key the same way or its lookups would miss.
            uint16_t bytes;
            std::memcpy(&bytes, &k, sizeof(bytes));
            map->map[bytes] = new DeviceDepthState{k};
        }
        return map;
    }();
    return *m;
}

// Kept out of line so that the timed loop pays for a real call.
__attribute__((noinline)) DeviceDepthState* MutexGet(MutexMap& m, const GfxDepthState& key)
{
    uint16_t bytes;
    std::memcpy(&bytes, &key, sizeof(bytes));
    // Taken after the key is built and held until the return value has been read from the
    // iterator.
    std::lock_guard<std::mutex> guard(m.lock);
    auto it = m.map.find(bytes);
    return it != m.map.end() ? it->second : nullptr;
}

void BM_GfxDoubleCacheGet(benchmark::State& state)
{
    DepthCache& cache = Cache();
    const Keys& keys = AllKeys();
    for (auto _ : state)
        for (const GfxDepthState& k : keys.keys)
            benchmark::DoNotOptimize(cache.Get(k, [](const GfxDepthState& s) { return new DeviceDepthState{s}; }, nullptr));
    // One iteration is a pass over the whole key array, so the reported rate is per lookup.
    state.SetItemsProcessed(state.iterations() * kKeys);
}
BENCHMARK(BM_GfxDoubleCacheGet)->ThreadRange(1, 8)->UseRealTime();

void BM_MutexUnorderedMapGet(benchmark::State& state)
{
    MutexMap& map = Map();
    const Keys& keys = AllKeys();
    for (auto _ : state)
        for (const GfxDepthState& k : keys.keys)
            benchmark::DoNotOptimize(MutexGet(map, k));
    state.SetItemsProcessed(state.iterations() * kKeys);
}
BENCHMARK(BM_MutexUnorderedMapGet)->ThreadRange(1, 8)->UseRealTime();
} // namespace
