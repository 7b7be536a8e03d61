// Cached vertex-declaration look-ups from four threads at once: the device's
// declaration cache in its threaded store (no lock on a hit) against the
// obvious alternative, an ordered map of the same layouts behind a mutex.
// Both sides look up the same 16 layouts in the same order and are reached
// through calls the compiler cannot inline.
#include "Runtime/GfxDevice/VertexDeclarationCache.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <mutex>

namespace
{
    constexpr uint32_t kLayouts = 16;

    // Layouts differ only in the offset of the texture coordinate: 24 for n = 0, 36 for n = 3, 84
    // for n = 15. A larger n must keep 24 + 4 * n within a uint8_t, or two layouts would become
    // equal.
    VertexChannelsInfo Layout(uint32_t n)
    {
        VertexChannelsInfo channels = {};
        channels.channels[kShaderChannelVertex] = VertexChannelInfo{0, 0, kFormatFloat, 3};
        channels.channels[kShaderChannelNormal] = VertexChannelInfo{0, 12, kFormatFloat, 3};
        channels.channels[kShaderChannelTexCoord0] = VertexChannelInfo{0, static_cast<uint8_t>(24 + 4 * n), kFormatFloat, 2};
        return channels;
    }

    class BenchDeclaration : public VertexDeclaration
    {
    public:
        explicit BenchDeclaration(const VertexChannelsInfo& channels) : VertexDeclaration(channels) {}
    };

    class BenchCache : public VertexDeclarationCache
    {
    public:
        BenchCache() : VertexDeclarationCache(true) {}
        // Clear has to run here: once the base destructor is reached, virtual calls no longer
        // arrive at the DestroyVertexDeclaration of this class.
        ~BenchCache() override { Clear(); }

    protected:
        VertexDeclaration* CreateVertexDeclaration(const VertexChannelsInfo& channels) override { return ZELTO_NEW(BenchDeclaration, kMemGfxDevice)(channels); }
        void DestroyVertexDeclaration(VertexDeclaration* declaration) override
        {
            if (declaration != nullptr)
                ZELTO_DELETE(declaration, kMemGfxDevice);
        }
    };

    // The peer: the same layouts in an ordered map guarded by one mutex.
    struct MutexMapCache
    {
        struct Less
        {
            // Orders keys by their raw bytes, which is no meaningful order but a consistent one,
            // and that is all the map needs. Two layouts are the same key only if every byte
            // matches.
            bool operator()(const VertexChannelsInfo& a, const VertexChannelsInfo& b) const { return std::memcmp(&a, &b, sizeof(a)) < 0; }
        };
        std::mutex mutex;
        std::map<VertexChannelsInfo, VertexDeclaration*, Less> map;

        VertexDeclaration* Get(const VertexChannelsInfo& channels)
        {
            // Held over both the search and the insertion, so two threads that miss on the same
            // layout cannot create it twice. Hits pay for the lock too, which is the cost being
            // compared.
            std::lock_guard<std::mutex> lock(mutex);
            auto it = map.find(channels);
            if (it != map.end())
                return it->second;
            VertexDeclaration* declaration = new BenchDeclaration(channels);
            map.emplace(channels, declaration);
            return declaration;
        }
    };

    BenchCache& Cache()
    {
        // Created on first use, which the language guarantees to happen once even with several
        // threads calling. All runs share the instance, so declarations made by one run are hits
        // in the next.
        static BenchCache* cache = new BenchCache();
        return *cache;
    }
    MutexMapCache& Peer()
    {
        static MutexMapCache* peer = new MutexMapCache();
        return *peer;
    }

    const VertexChannelsInfo* Layouts()
    {
        static VertexChannelsInfo layouts[kLayouts];
        // The initializer of this static runs once, and other threads wait for it, so no thread
        // sees a half-filled table. Afterwards the table is only read.
        static bool made = [] {
            for (uint32_t n = 0; n < kLayouts; ++n)
                layouts[n] = Layout(n);
            return true;
        }();
        (void)made;
        return layouts;
    }

    __attribute__((noinline)) VertexDeclaration* LookUpCached(const VertexChannelsInfo& channels) { return Cache().GetVertexDecl(channels); }
    __attribute__((noinline)) VertexDeclaration* LookUpMutexMap(const VertexChannelsInfo& channels) { return Peer().Get(channels); }

    // Taking the function as a template argument gives both sides the same loop with a direct
    // call.
    template<VertexDeclaration* (*LookUp)(const VertexChannelsInfo&)>
    void BM_LookUp(benchmark::State& state)
    {
        const VertexChannelsInfo* layouts = Layouts();
        // Warm: every layout made before timing.
        for (uint32_t n = 0; n < kLayouts; ++n)
            LookUp(layouts[n]);
        // Each thread starts at its own layout and wraps after the last: thread 2 visits 2, 3, up
        // to 15, then 0.
        uint32_t n = static_cast<uint32_t>(state.thread_index());
        for (auto _ : state)
        {
            benchmark::DoNotOptimize(LookUp(layouts[n]));
            n = (n + 1) % kLayouts;
        }
        state.SetItemsProcessed(state.iterations());
    }

    void BM_VertexDeclarationCacheLookUp(benchmark::State& state) { BM_LookUp<LookUpCached>(state); }
    void BM_MutexMapDeclarationLookUp(benchmark::State& state) { BM_LookUp<LookUpMutexMap>(state); }
}

// Wall-clock time is used because a thread waiting for a mutex may use little CPU time, which
// would hide the contention.
BENCHMARK(BM_VertexDeclarationCacheLookUp)->Threads(4)->UseRealTime();
BENCHMARK(BM_MutexMapDeclarationLookUp)->Threads(4)->UseRealTime();
BENCHMARK(BM_VertexDeclarationCacheLookUp)->Threads(1)->UseRealTime();
BENCHMARK(BM_MutexMapDeclarationLookUp)->Threads(1)->UseRealTime();
