// The director's hot paths, each against the obvious alternative doing the
// same work in the same run:
// - PrepareFrame over a tree of 1,000 playables (each with up to four
//   inputs, every one advanced and prepared through a call the compiler
//   cannot inline), against a plain recursive pre-order walk of the same
//   tree of bare nodes making the same two calls per node;
// - the cycle check of that graph, against a depth-first walk keeping the
//   same (node, port) path in std::unordered_set;
// - the director's entries of one frame with nothing playing (sample time,
//   the seven stages, deferred evaluation and notifications), against ten
//   empty calls. "allocsPerFrame" counts engine allocations (goal 0).
#include "Runtime/Allocator/AllocationCounts.h"
#include "Runtime/Allocator/Benchmarks/EngineBenchmarkMain.h"
#include "Runtime/Director/Core/DirectorManager.h"
#include "Runtime/Director/Core/GraphCycleValidator.h"
#include "Runtime/Director/Core/Playable.h"
#include "Runtime/Director/Core/PlayableGraph.h"
#include "Runtime/Director/Core/PlayableOutput.h"

#include <benchmark/benchmark.h>

#include <unordered_set>
#include <vector>

namespace
{
    constexpr int kPlayables = 1000;
    constexpr int kFanOut = 4;

    // Volatile, so the compiler has to carry out each addition. Both tree walks end in the same
    // two functions below, and the difference in time is therefore the cost of the traversal.
    volatile double g_Sink = 0.0;
    __attribute__((noinline)) void Advance(double time) { g_Sink = g_Sink + time; }
    __attribute__((noinline)) void Prepare(float weight) { g_Sink = g_Sink + weight; }

    class BenchPlayable : public Playable
    {
    public:
        explicit BenchPlayable(PlayableGraph& graph) : Playable(graph, kFanOut) {}
        void AdvanceTime(double time) override { Advance(time); }
        void PrepareFrame(const DirectorVisitorInfo& info) override { Prepare(info.frameData->effectiveWeight); }
    };

    // Node i reads nodes kFanOut*i+1 ... kFanOut*i+kFanOut: a complete tree.
    PlayableGraph* BuildGraph(DirectorManager& director)
    {
        PlayableGraph* graph = director.CreateGraph();
        std::vector<BenchPlayable*> nodes;
        for (int i = 0; i < kPlayables; ++i)
            nodes.push_back(ZELTO_NEW(BenchPlayable, kMemDirector)(*graph));
        // The bound on the child index trims the last parent. Node 248 reads nodes 993 to 996,
        // node 249 only 997 to 999, and nodes from 250 on are leaves.
        for (int i = 0; i < kPlayables; ++i)
            for (int k = 1; k <= kFanOut && kFanOut * i + k < kPlayables; ++k)
            {
                // Each link is written on both sides, as an input of the reading node and an
                // output of the node that is read. The records are edited directly, so the graph
                // is told with ConnectionChanged once all links are in place.
                nodes[i]->GetConnections().inputs.push_back(InputConnection{nodes[kFanOut * i + k], 0.5f, 0});
                nodes[kFanOut * i + k]->GetConnections().outputs.push_back(OutputConnection{nodes[i]});
            }
        PlayableOutput* output = ZELTO_NEW(PlayableOutput, kMemDirector)(*graph);
        output->SetSourcePlayable(nodes[0], 0);
        graph->ConnectionChanged();
        return graph;
    }

    struct PlainNode
    {
        std::vector<PlainNode*> inputs;
        std::vector<float> weights;
        // Starts at the largest value, which no walk here uses, so the first walk with frame 1 is
        // not mistaken for a repeat.
        uint64_t lastFrame = ~uint64_t(0);
        double speed = 1.0;
    };

    // Visits a node once per frame number, parent before inputs, and multiplies the weights on the
    // way down: the root gets 1, its inputs 0.5, their inputs 0.25.
    __attribute__((noinline)) void PlainWalk(PlainNode& node, uint64_t frame, double delta, float weight)
    {
        if (node.lastFrame == frame)
            return;
        node.lastFrame = frame;
        Advance(delta * node.speed);
        Prepare(weight);
        for (size_t i = 0; i < node.inputs.size(); ++i)
            PlainWalk(*node.inputs[i], frame, delta, weight * node.weights[i]);
    }

    std::vector<PlainNode> BuildPlainTree()
    {
        // Created at full size before any address is taken, because a later reallocation would
        // leave the input pointers dangling. Returning the vector keeps its buffer, so the
        // pointers stay valid for the caller.
        std::vector<PlainNode> nodes(kPlayables);
        for (int i = 0; i < kPlayables; ++i)
            for (int k = 1; k <= kFanOut && kFanOut * i + k < kPlayables; ++k)
            {
                nodes[i].inputs.push_back(&nodes[kFanOut * i + k]);
                nodes[i].weights.push_back(0.5f);
            }
        return nodes;
    }

    void BM_PrepareFrame1000(benchmark::State& state)
    {
        DirectorManager director;
        PlayableGraph* graph = BuildGraph(director);
        for (auto _ : state)
        {
            // A new frame id before each pass, the counterpart of ++frame in the plain walk.
            graph->BumpFrameId();
            graph->PrepareFrame(kPrepareFrameRegular, 0.016, 0, 0, kDirectorMainThread);
        }
        state.SetItemsProcessed(state.iterations() * kPlayables);
    }
    BENCHMARK(BM_PrepareFrame1000);

    void BM_PlainPreOrderWalk1000(benchmark::State& state)
    {
        std::vector<PlainNode> nodes = BuildPlainTree();
        uint64_t frame = 0;
        // Without the increment, the second iteration would stop at the root, whose lastFrame
        // would already match.
        for (auto _ : state)
            PlainWalk(nodes[0], ++frame, 0.016, 1.0f);
        state.SetItemsProcessed(state.iterations() * kPlayables);
    }
    BENCHMARK(BM_PlainPreOrderWalk1000);

    void BM_CycleCheck1000(benchmark::State& state)
    {
        DirectorManager director;
        PlayableGraph* graph = BuildGraph(director);
        // The result is handed to the benchmark library so that the check cannot be dropped as
        // unused.
        for (auto _ : state)
            benchmark::DoNotOptimize(GraphCycleValidator::Check(*graph));
        state.SetItemsProcessed(state.iterations() * kPlayables);
    }
    BENCHMARK(BM_CycleCheck1000);

    // The standard library has no hash for pairs. The traversal here only uses port 0, which
    // leaves the pointer's hash unchanged.
    struct PairHash
    {
        size_t operator()(const std::pair<const PlainNode*, int>& p) const
        {
            return std::hash<const void*>()(p.first) ^ size_t(p.second);
        }
    };
    typedef std::unordered_set<std::pair<const PlainNode*, int>, PairHash> StdPath;

    // Returns true when a (node, port) pair is met again while it is still on the current path.
    // For A reading B reading A, the second insert of A fails.
    __attribute__((noinline)) bool StdTraverse(const PlainNode& node, int port, StdPath& path)
    {
        if (!path.insert({&node, port}).second)
            return true;
        for (const PlainNode* input : node.inputs)
            if (StdTraverse(*input, 0, path))
                return true;
        // Taken off again on the way back, so that a node reached through two separate branches is
        // not reported as a cycle. The early exits leave the path filled, so each check needs a
        // fresh one.
        path.erase({&node, port});
        return false;
    }

    void BM_StdUnorderedSetCycleCheck1000(benchmark::State& state)
    {
        std::vector<PlainNode> nodes = BuildPlainTree();
        for (auto _ : state)
        {
            // Building and reserving the set is part of the measured time. The tree has six
            // levels, so the path never holds more than six entries.
            StdPath path;
            path.reserve(kPlayables);
            benchmark::DoNotOptimize(StdTraverse(nodes[0], 0, path));
        }
        state.SetItemsProcessed(state.iterations() * kPlayables);
    }
    BENCHMARK(BM_StdUnorderedSetCycleCheck1000);

    void BM_EmptyDirectorEntriesPerFrame(benchmark::State& state)
    {
        DirectorManager director;
        // Read after the director is constructed, so its own set-up is not counted.
        const uint64_t before = allocation_counts::Total();
        for (auto _ : state)
        {
            director.OnSampleTime();
            director.OnSampleFixedTime();
            director.ExecuteStage(kDirectorStageFixedUpdate);
            director.ExecuteStage(kDirectorStageFixedUpdatePostPhysics);
            director.ExecuteStage(kDirectorStageUpdate);
            director.ExecuteStage(kDirectorStageAnimationBegin);
            director.ExecuteStage(kDirectorStageAnimationEnd);
            director.EvaluateDeferredGraphs();
            director.DispatchGraphNotifications();
            director.ExecuteStage(kDirectorStageLateUpdate);
            director.ExecuteStage(kDirectorStageRenderImage);
        }
        // An average over all iterations: 50 allocations in 1,000 frames would show as 0.05, so
        // even occasional ones are visible.
        state.counters["allocsPerFrame"] =
            benchmark::Counter(double(allocation_counts::Total() - before) / double(state.iterations()));
    }
    BENCHMARK(BM_EmptyDirectorEntriesPerFrame);

    // Volatile for the same reason as g_Sink: the ten calls must leave an effect the compiler has
    // to keep.
    volatile int g_Calls = 0;
    __attribute__((noinline)) void EmptyEntry() { g_Calls = g_Calls + 1; }

    void BM_TenEmptyCalls(benchmark::State& state)
    {
        for (auto _ : state)
            for (int i = 0; i < 10; ++i)
                EmptyEntry();
    }
    BENCHMARK(BM_TenEmptyCalls);
}
