// Scene culling of one renderer set with six planes: the job-split
// CullDynamicScene against a plain single-thread loop that tests each box
// plane by plane (the obvious implementation) and against the same
// four-planes-at-a-time kernel run on one thread without jobs. The camera
// count multiplies the work: each camera culls the whole set.
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Camera/CullResults.h"
#include "Runtime/Camera/CullingKernels.h"
#include "Runtime/Geometry/Intersection.h"
#include "Runtime/Graphics/BaseRenderer.h"
#include "Runtime/Jobs/JobQueue.h"
#include "Runtime/Jobs/Jobs.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace CullingBenchmarks
{
    // Minimal concrete renderer that every node of the scene points at. It has no materials, and
    // its AddAsRenderNode returns 0xFFFFFFFF, an index no real node has.
    class StubRenderer : public BaseRenderer
    {
    public:
        StubRenderer() : BaseRenderer(kRendererMesh) {}
        uint32_t AddAsRenderNode(RenderNodeQueue&, const DeprecatedSourceData&) override { return 0xFFFFFFFFu; }
        uint32_t GetLayer() const override { return 0; }
        int GetMaterialCount() const override { return 0; }
        PPtr<Material> GetMaterial(int) const override { return PPtr<Material>(); }
    };

    struct Scene
    {
        // Builds the nodes and boxes first, then the planes, then the structures that point at
        // them. The sets hold raw pointers into the vectors, and the parameters point at the sets
        // inside this object, so neither vector may grow afterwards and a Scene must not be copied
        // or moved.
        explicit Scene(int count)
        {
            // The fixed seed gives each benchmark the same boxes for the same count, so their
            // times compare equal work.
            std::mt19937 rng(99);
            std::uniform_real_distribution<float> pos(-40, 40), ext(0.1f, 2);
            for (int i = 0; i < count; ++i)
            {
                SceneNode n;
                n.renderer = &renderer;
                n.nodeFlags = 1u << SceneNode::kCastShadowsShift;
                nodes.push_back(n);
                bounds.push_back(AABB(Vector3f(pos(rng), pos(rng), pos(rng)), Vector3f(ext(rng), ext(rng), ext(rng))));
            }
            // A frustum-like box that sees about a third of the nodes.
            Plane* p = parameters.cullingParameters.cullingPlanes;
            // A point is inside where normal · point + distance is not negative. The first two
            // planes give |x| <= 25 + 0.75z and the next two the same for y, while the last pair
            // keeps |z| <= 30. The half-width thus grows from 2.5 at z = -30 to 25 at z = 0 and
            // 47.5 at z = 30. The normals have unit length (0.64 + 0.36 = 1).
            p[0] = Plane(0.8f, 0, 0.6f, 20);
            p[1] = Plane(-0.8f, 0, 0.6f, 20);
            p[2] = Plane(0, 0.8f, 0.6f, 20);
            p[3] = Plane(0, -0.8f, 0.6f, 20);
            p[4] = Plane(0, 0, 1, 30);
            p[5] = Plane(0, 0, -1, 30);
            parameters.cullingParameters.cullingPlaneCount = 6;
            // Set 0 stays empty and all nodes go to set 1, which is why the benchmarks read
            // visible[1].
            sets[0] = RendererCullData{ nullptr, nullptr, 0 };
            sets[1] = RendererCullData{ bounds.data(), nodes.data(), uint64_t(count) };
            parameters.renderers = sets;
            parameters.rendererCount = 2;
            // Comes after both sets are filled in, since it takes them as input. The scalar loop
            // may write one index per node, so the list needs room for the whole set.
            CreateCullingOutput(sets, 2, output);
        }
        ~Scene() { DestroyCullingOutput(output); }

        StubRenderer renderer;
        std::vector<SceneNode> nodes;
        std::vector<AABB> bounds;
        RendererCullData sets[2];
        SceneCullingParameters parameters;
        CullingOutput output;
    };

    struct JobSystemScope
    {
        JobSystemScope() { JobSystem::CreateJobSystem(); }
        // The worker threads stop before the system they belong to is destroyed.
        ~JobSystemScope() { JobSystem::ShutdownJobThreads(); JobSystem::DestroyJobSystem(); }
    };

    void CullDynamicSceneJobs(benchmark::State& state)
    {
        // Declared before the scene, so it is destroyed after it and the job system outlives the
        // culling output.
        JobSystemScope jobs;
        Scene scene(int(state.range(0)));
        const int cameras = int(state.range(1));
        for (auto _ : state)
            for (int c = 0; c < cameras; ++c)
            {
                JobFence done;
                CullDynamicScene(done, JobFence(), scene.parameters, scene.output);
                // Each camera writes the same output, so its jobs must finish before the next
                // camera starts and before the size is read.
                CompleteFenceInternal(done);
                benchmark::DoNotOptimize(scene.output.visible[1].size);
            }
        // One item is one node for one camera: 1000 nodes and 10 cameras make 10,000 items per
        // iteration.
        state.SetItemsProcessed(state.iterations() * state.range(0) * cameras);
        state.counters["workers"] = JobSystem::GetJobQueueWorkerThreadCount();
    }

    // The peer: node test and plane-by-plane box test (an out-of-line call)
    // on one thread.
    void ScalarAABBLoop(benchmark::State& state)
    {
        Scene scene(int(state.range(0)));
        const int cameras = int(state.range(1));
        const CullingParameters& p = scene.parameters.cullingParameters;
        IndexList& list = scene.output.visible[1];
        for (auto _ : state)
            for (int c = 0; c < cameras; ++c)
            {
                int out = 0;
                // Visible indices are packed at the front in ascending order: if only nodes 0 and
                // 2 pass, the list is {0, 2} with size 2. A node that fails the node test skips
                // the box test.
                for (size_t i = 0; i < scene.nodes.size(); ++i)
                    if (IsNodeVisibleFast(scene.nodes[i], p, nullptr) && IntersectAABBPlaneBounds(scene.bounds[i], p.cullingPlanes, p.cullingPlaneCount))
                        list.indices[out++] = int(i);
                list.size = out;
                benchmark::DoNotOptimize(list.size);
            }
        state.SetItemsProcessed(state.iterations() * state.range(0) * cameras);
    }

    // The same kernels as the jobs, on one thread over the whole set.
    void FourWideKernelNoJobs(benchmark::State& state)
    {
        Scene scene(int(state.range(0)));
        const int cameras = int(state.range(1));
        IndexList& list = scene.output.visible[1];
        for (auto _ : state)
            for (int c = 0; c < cameras; ++c)
            {
                // The order matters: the node test fills the list with candidates, and the box
                // test then works on that list.
                ProcessCameraIndexListIsNodeVisibleStep1(scene.parameters, scene.nodes.data(), 0, int(scene.nodes.size()), list);
                CullObjectsWithoutUmbra(scene.parameters.cullingParameters, scene.bounds.data(), list);
                benchmark::DoNotOptimize(list.size);
            }
        state.SetItemsProcessed(state.iterations() * state.range(0) * cameras);
    }

    // Registers six runs, with range(0) as the node count and range(1) as the camera count. The
    // largest culls 100,000 nodes for 10 cameras, a million items per iteration.
    void Sizes(benchmark::internal::Benchmark* b)
    {
        for (int cameras : { 1, 10 })
            for (int n : { 1000, 10000, 100000 })
                b->Args({ n, cameras });
    }
}

// Wall-clock time is used because the culling jobs may run on worker threads, whose work the
// calling thread's CPU time would miss. The single-thread peers use it too, so the figures
// compare.
BENCHMARK(CullingBenchmarks::CullDynamicSceneJobs)->Apply(CullingBenchmarks::Sizes)->UseRealTime();
BENCHMARK(CullingBenchmarks::ScalarAABBLoop)->Apply(CullingBenchmarks::Sizes)->UseRealTime();
BENCHMARK(CullingBenchmarks::FourWideKernelNoJobs)->Apply(CullingBenchmarks::Sizes)->UseRealTime();
