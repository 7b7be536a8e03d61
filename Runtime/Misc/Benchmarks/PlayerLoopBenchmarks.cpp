// The player loop's walk, per frame: 118 records, every one of the 110 slots
// filled with an empty callback the compiler cannot inline, FixedUpdate run
// once; against the obvious alternative, a flat array of the same 110
// callbacks (plus 12 for the fixed pass) called in order. Both run the same
// 122 indirect calls. "allocsPerFrame" counts engine allocations inside the
// timed frames (goal 0).
#include "Runtime/Allocator/Benchmarks/EngineBenchmarkMain.h"
#include "Runtime/Misc/Player.h"
#include "Runtime/Misc/PlayerLoop.h"

#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <atomic>
#include <cstring>

namespace
{
    std::atomic<uint64_t> g_Allocations{0};
    typedef void* MallocInternal(size_t, size_t, MemLabelId, AllocateOptions, const char*, int);
    typedef void* ReallocInternal(void*, size_t, size_t, MemLabelId, AllocateOptions, const char*, int);
}

// The benchmark's own definitions win over the library's; they count and
// forward.
void* malloc_internal(size_t size, size_t align, MemLabelId label, AllocateOptions options, const char* file, int line)
{
    static MallocInternal* next = reinterpret_cast<MallocInternal*>(dlsym(RTLD_NEXT, "_Z15malloc_internalmm10MemLabelId15AllocateOptionsPKci"));
    g_Allocations.fetch_add(1, std::memory_order_relaxed);
    return next(size, align, label, options, file, line);
}

void* realloc_internal(void* ptr, size_t size, size_t align, MemLabelId label, AllocateOptions options, const char* file, int line)
{
    static ReallocInternal* next = reinterpret_cast<ReallocInternal*>(dlsym(RTLD_NEXT, "_Z16realloc_internalPvmm10MemLabelId15AllocateOptionsPKci"));
    g_Allocations.fetch_add(1, std::memory_order_relaxed);
    return next(ptr, size, align, label, options, file, line);
}

namespace
{
    volatile int g_Work = 0;
    __attribute__((noinline)) void Work() { g_Work = g_Work + 1; }

    bool s_OneFixedStep = false;
    bool OneFixedStep()
    {
        const bool step = s_OneFixedStep;
        s_OneFixedStep = false;
        return step;
    }
    void StartFrame(int) { s_OneFixedStep = true; }

    void BM_PlayerLoopWalk(benchmark::State& state)
    {
        PlayerLoopCallbacks saved;
        std::memcpy(&saved, &PlayerLoopCallbacks::Get(), sizeof(saved));
        for (int i = 0; i < PlayerLoopEntry::kCount; ++i)
            RegisterPlayerLoopEntry(i, &Work);
        PlayerLoopTimeHooks hooks;
        hooks.sync = &StartFrame;
        hooks.stepFixedTime = &OneFixedStep;
        const PlayerLoopTimeHooks previous = SetPlayerLoopTimeHooks(hooks);
        PlayerLoop();  // builds the default loop

        const uint64_t before = g_Allocations.load();
        for (auto _ : state)
            PlayerLoop();
        state.counters["allocsPerFrame"] = double(g_Allocations.load() - before) / double(state.iterations());
        state.counters["calls"] = 122;

        SetPlayerLoopTimeHooks(previous);
        PlayerLoopCleanup();
        ResetPlayerStateForTests();
        std::memcpy(static_cast<void*>(&PlayerLoopCallbacks::Get()), &saved, sizeof(saved));
    }
    BENCHMARK(BM_PlayerLoopWalk);

    void BM_FlatCallbackArray(benchmark::State& state)
    {
        void (*calls[122])();
        for (auto& call : calls)
            call = &Work;
        benchmark::DoNotOptimize(calls);
        const uint64_t before = g_Allocations.load();
        for (auto _ : state)
        {
            for (auto call : calls)
                if (call != nullptr)
                    call();
            benchmark::ClobberMemory();
        }
        state.counters["allocsPerFrame"] = double(g_Allocations.load() - before) / double(state.iterations());
        state.counters["calls"] = 122;
    }
    BENCHMARK(BM_FlatCallbackArray);
}
