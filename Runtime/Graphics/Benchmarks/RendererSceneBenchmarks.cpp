// The renderer scene and update manager under the makeup library's load:
// every frame the makeup layers' renderers are enabled before each camera
// renders and disabled after it. Measured against the same renderers left
// enabled, against a view-only visibility pass's peer that walks every node
// (as a plain implementation would), and the update pass against a serial
// loop that computes each renderer's matrix and bounds itself.
#include "Runtime/Graphics/Tests/RendererTestSupport.h"
#include "Runtime/Transform/Transform.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace RendererSceneBenchmarks
{
    constexpr int kWorkers = 3;

    struct Scene
    {
        explicit Scene(int count, int workers = kWorkers) : env(workers)
        {
            for (int i = 0; i < count; ++i)
                renderers.push_back(env.Make("Layer", Vector3f(float(i % 17), float(i % 5), 0)));
            env.Manager().UpdateAll(env.Scene());
        }
        void SeeAll()
        {
            visible.clear();
            for (TestRenderer* r : renderers)
                if (r->IsInScene())
                    visible.push_back(r->GetSceneHandle());
            IndexList lists[2] = {MakeIndexList(none), MakeIndexList(visible)};
            env.Scene().UpdateVisibility(lists);
        }

        RendererTestEnvironment env;
        std::vector<TestRenderer*> renderers;
        std::vector<int32_t> visible;
        std::vector<int32_t> none;
    };

    // R renderers enabled and disabled around each of C cameras, a frame
    // per iteration; the third argument is the job workers (0: no queue,
    // the update pass runs on the calling thread).
    void BM_MakeupChurn(benchmark::State& state)
    {
        const int count = int(state.range(0));
        const int cameras = int(state.range(1));
        Scene scene(count, int(state.range(2)));
        for (TestRenderer* r : scene.renderers)
            r->SetEnabled(false);
        for (auto _ : state)
        {
            scene.env.Scene().NotifyInvisible();
            for (int c = 0; c < cameras; ++c)
            {
                for (TestRenderer* r : scene.renderers)
                    r->SetEnabled(true);
                scene.env.Scene().BeginCameraRender();
                scene.env.Manager().UpdateAll(scene.env.Scene());
                scene.SeeAll();
                for (TestRenderer* r : scene.renderers)
                    r->SetEnabled(false);
            }
        }
        state.SetItemsProcessed(state.iterations() * count * cameras);
    }

    // The same frame with the renderers left enabled.
    void BM_LeftEnabled(benchmark::State& state)
    {
        const int count = int(state.range(0));
        const int cameras = int(state.range(1));
        Scene scene(count, int(state.range(2)));
        for (auto _ : state)
        {
            scene.env.Scene().NotifyInvisible();
            for (int c = 0; c < cameras; ++c)
            {
                scene.env.Scene().BeginCameraRender();
                scene.env.Manager().UpdateAll(scene.env.Scene());
                scene.SeeAll();
            }
        }
        state.SetItemsProcessed(state.iterations() * count * cameras);
    }

    // One view that sees 16 of N nodes, every frame: the view's pass.
    void BM_VisibilityOneViewOfLargeScene(benchmark::State& state)
    {
        const int count = int(state.range(0));
        Scene scene(count);
        std::vector<int32_t> seen;
        for (int i = 0; i < 16; ++i)
            seen.push_back(i * (count / 16));
        std::vector<int32_t> none;
        for (auto _ : state)
        {
            IndexList lists[2] = {MakeIndexList(none), MakeIndexList(seen)};
            scene.env.Scene().UpdateVisibility(lists);
            benchmark::ClobberMemory();
        }
        state.SetItemsProcessed(state.iterations());
    }

    // The peer: marking the same 16 nodes, then the notification step as a
    // walk over every node's state (what the pass does without the list).
    __attribute__((noinline)) int PeerFullScan(std::vector<uint8_t>& states, const std::vector<int32_t>& seen)
    {
        for (int32_t i : seen)
            states[size_t(i)] |= 1;
        int notified = 0;
        for (uint8_t& s : states)
            if (s == 1)
            {
                s |= 4;
                ++notified;
            }
        return notified;
    }

    void BM_VisibilityOneViewOfLargeScene_FullScanPeer(benchmark::State& state)
    {
        const int count = int(state.range(0));
        std::vector<uint8_t> states(size_t(count), 0);
        std::vector<int32_t> seen;
        for (int i = 0; i < 16; ++i)
            seen.push_back(i * (count / 16));
        PeerFullScan(states, seen);
        for (auto _ : state)
            benchmark::DoNotOptimize(PeerFullScan(states, seen));
        state.SetItemsProcessed(state.iterations());
    }

    // Changed renderers per second: every renderer moved, then one update
    // pass (batched jobs over the changed transforms).
    void BM_UpdateChangedRenderers(benchmark::State& state)
    {
        const int count = int(state.range(0));
        Scene scene(count);
        float step = 0;
        for (auto _ : state)
        {
            step += 0.25f;
            for (TestRenderer* r : scene.renderers)
                scene.env.TransformOf(*r).SetLocalPosition(Vector3f(step, 0, 0));
            scene.env.Manager().UpdateAll(scene.env.Scene());
        }
        state.SetItemsProcessed(state.iterations() * count);
    }

    __attribute__((noinline)) void SerialMatrixAndBounds(Transform& t, SharedRendererData& d, AABB& sceneCopy)
    {
        d.prevLocalToWorld = d.localToWorld;
        d.localToWorld = t.GetLocalToWorldMatrix();
        d.worldAABB = TransformAABB(d.localAABB, d.localToWorld);
        sceneCopy = d.worldAABB;
    }

    // The peer: the same moves, then a serial loop computing every moved
    // renderer's matrix and bounds from its transform.
    void BM_UpdateChangedRenderers_SerialPeer(benchmark::State& state)
    {
        const int count = int(state.range(0));
        Scene scene(count);
        std::vector<SharedRendererData> data(static_cast<size_t>(count));
        std::vector<AABB> bounds(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i)
            data[size_t(i)].localAABB = scene.renderers[size_t(i)]->GetRendererData().localAABB;
        // Out of the scene, so the moves set no change bits for the pass.
        for (TestRenderer* r : scene.renderers)
            r->SetEnabled(false);
        float step = 0;
        for (auto _ : state)
        {
            step += 0.25f;
            for (TestRenderer* r : scene.renderers)
                scene.env.TransformOf(*r).SetLocalPosition(Vector3f(step, 0, 0));
            for (int i = 0; i < count; ++i)
                SerialMatrixAndBounds(scene.env.TransformOf(*scene.renderers[size_t(i)]), data[size_t(i)], bounds[size_t(i)]);
        }
        state.SetItemsProcessed(state.iterations() * count);
    }
}

BENCHMARK(RendererSceneBenchmarks::BM_MakeupChurn)->Args({16, 1, 0})->Args({16, 4, 0})->Args({64, 4, 0})->Args({16, 4, 3})->Args({64, 4, 3})->Unit(benchmark::kMicrosecond);
BENCHMARK(RendererSceneBenchmarks::BM_LeftEnabled)->Args({16, 1, 0})->Args({16, 4, 0})->Args({64, 4, 0})->Args({16, 4, 3})->Args({64, 4, 3})->Unit(benchmark::kMicrosecond);
BENCHMARK(RendererSceneBenchmarks::BM_VisibilityOneViewOfLargeScene)->Arg(1024)->Arg(16384);
BENCHMARK(RendererSceneBenchmarks::BM_VisibilityOneViewOfLargeScene_FullScanPeer)->Arg(1024)->Arg(16384);
BENCHMARK(RendererSceneBenchmarks::BM_UpdateChangedRenderers)->Arg(256)->Arg(4096)->Unit(benchmark::kMicrosecond);
BENCHMARK(RendererSceneBenchmarks::BM_UpdateChangedRenderers_SerialPeer)->Arg(256)->Arg(4096)->Unit(benchmark::kMicrosecond);
