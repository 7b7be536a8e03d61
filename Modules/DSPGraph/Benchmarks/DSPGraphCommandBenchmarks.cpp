// Command processing: one block of eight parameter commands per iteration,
// opened, filled and completed on this thread and applied through the
// graph's command queue, against the same eight commands handed over in a
// mutex-guarded vector and applied by the same model call (the peer,
// never inlined). Counters: commands per second, and allocations per
// iteration once the pools are warm.
#include "Modules/DSPGraph/Public/DSPGraphCommands.h"
#include "Runtime/Allocator/AllocationCounts.h"

#include <benchmark/benchmark.h>

#include <mutex>
#include <vector>

namespace
{
    constexpr int kCommands = 8;

    void BM_DSPGraphCommandQueue(benchmark::State& state)
    {
        DSPGraphFactory factory;
        const AudioHandle handle = factory.Create();
        DSPCommandGraph* graph = factory.Resolve(handle);
        // CreateNode keeps the pointer to the descriptions instead of copying them, so the array
        // has to outlive the node; static storage does that.
        static const DSPParameterDescription kParam[1] = {{{0, 0}, 0.0f}};
        const DSPNodeHandle node = graph->m_HandleFreeList->AllocateHandle();
        DSPCommandBlockHandle block = graph->CreateCommandBlock();
        graph->QueueCommand(block, kCreateDSPNodeCommand, CreateDSPNodeCommand{node, nullptr, nullptr, kParam, 1, nullptr, 0, nullptr});
        graph->CompleteCommandBlock(block);
        // The node must exist before the timed blocks name it, so its creation is processed here;
        // until then its handle has index -1 and does not resolve.
        graph->ProcessCommandQueue();
        float value = 0.0f;
        auto once = [&] {
            DSPCommandBlockHandle b = graph->CreateCommandBlock();
            for (int i = 0; i < kCommands; ++i)
                graph->QueueCommand(b, kSetParameterCommand, SetParameterCommand{node, nullptr, 0, value += 1.0f, 0});
            graph->CompleteCommandBlock(b);
            graph->ProcessCommandQueue();
        };
        for (int i = 0; i < 100; ++i)
            once();
        // Read after the 100 warm-up rounds, so what they allocate is not in the difference;
        // kAvgIterations then divides that difference by the iteration count.
        const uint64_t before = allocation_counts::Total();
        for (auto _ : state)
            once();
        state.counters["allocations"] = benchmark::Counter(double(allocation_counts::Total() - before), benchmark::Counter::kAvgIterations);
        state.SetItemsProcessed(int64_t(state.iterations()) * kCommands);
        // The new node is in slot 1, as slot 0 belongs to the graph's root.
        benchmark::DoNotOptimize(graph->m_Nodes[1].parameters[0].value[0]);
        factory.Release(handle);
    }

    struct LockedQueue
    {
        std::mutex lock;
        // The two vectors trade places on each apply. Both have room for kCommands from the start
        // and clear keeps capacity, so eight pushes per round need no further allocation.
        std::vector<SetParameterCommand> pending, applying;
    };

    __attribute__((noinline)) void ApplyLocked(LockedQueue& q, DSPParameter& parameter, DSPParameterKeys& keys)
    {
        {
            // The lock covers only the swap; the commands are applied after its release, from a
            // vector that the pushing side does not touch.
            std::lock_guard<std::mutex> guard(q.lock);
            q.applying.swap(q.pending);
        }
        for (const SetParameterCommand& c : q.applying)
        {
            const float v[4] = {c.value, c.value, c.value, c.value};
            // A length of 0 writes the value straight into the parameter and adds no key; a value
            // equal to the current one returns before the write.
            SetParameterInternal(parameter, keys, v, c.interpolationLength, 0);
        }
        // Without this the next swap would hand the applied commands back as pending, and the
        // round after it would apply them again.
        q.applying.clear();
    }

    void BM_MutexVectorPeer(benchmark::State& state)
    {
        LockedQueue q;
        q.pending.reserve(kCommands);
        q.applying.reserve(kCommands);
        DSPParameter parameter;
        DSPParameterKeys keys(kMemAudio);
        float value = 0.0f;
        for (auto _ : state)
        {
            {
                std::lock_guard<std::mutex> guard(q.lock);
                for (int i = 0; i < kCommands; ++i)
                    q.pending.push_back(SetParameterCommand{DSPNodeHandle{}, nullptr, 0, value += 1.0f, 0});
            }
            ApplyLocked(q, parameter, keys);
        }
        state.SetItemsProcessed(int64_t(state.iterations()) * kCommands);
        benchmark::DoNotOptimize(parameter.value[0]);
    }
}

BENCHMARK(BM_DSPGraphCommandQueue);
BENCHMARK(BM_MutexVectorPeer);
