// The forward drawing path's hot steps against their obvious alternatives:
// - extraction of N visible mesh renderers into render nodes on jobs
//   against the plain main-thread loop over AddAsRenderNode;
// Taken on the recording device (uploads are logged, draws are not part of
// these steps).
#include "Runtime/Camera/RenderNodeQueueExtraction.h"
#include "Runtime/GfxDevice/Testing/RecordingGfxDevice.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Graphics/MeshRenderer.h"
#include "Runtime/Graphics/Tests/RendererTestSupport.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace ForwardDrawingBenchmarks
{
    // N mesh renderers sharing one mesh, all visible as set 1.
    struct MeshScene
    {
        explicit MeshScene(int count) : env(4)
        {
            mesh = Object::Produce<Mesh>();
            mesh->Reset();
            const Vector3f positions[3] = {Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 1, 0)};
            mesh->SetVertices(positions, 3);
            const uint32_t triangle[3] = {0, 1, 2};
            mesh->SetIndices(triangle, 3, 0, kPrimitiveTriangles);
            mesh->RecalculateBounds();
            mesh->CreateMesh();
            for (int i = 0; i < count; ++i)
            {
                Transform* transform = transforms.MakeWithGameObject("Mesh");
                transform->GetGameObject().SetSelfActive(true);
                MeshRenderer* renderer = Object::Produce<MeshRenderer>();
                renderer->Reset();
                renderer->SmartReset();
                transform->GetGameObject().AddComponentInternal(renderer);
                renderer->SetSharedMesh(PPtr<Mesh>(mesh));
                renderers.push_back(renderer);
                visible.push_back(renderer->GetSceneHandle());
            }
            RendererScene& scene = env.Scene();
            sets[1].bounds = scene.GetDynamicBoundingBoxes();
            sets[1].nodes = scene.GetDynamicSceneNodes();
            sets[1].count = uint64_t(scene.GetDynamicObjectCount());
            lists[1] = MakeIndexList(visible);
            output.visible = lists;
            output.totalVisibleLists = 2;
        }

        ~MeshScene()
        {
            queue.Reset();
            for (MeshRenderer* renderer : renderers)
            {
                GameObject& owner = renderer->GetGameObject();
                renderer->Deactivate(kWillDestroySingleComponentDeactivate);
                owner.RemoveComponentAtIndex(owner.GetComponentIndex(renderer));
                DestroySingleObject(renderer);
            }
            env.Scene().ApplyPendingAddRemoveNodes();
            DestroySingleObject(mesh);
        }

        ScopedRecordingGfxDevice device;
        RendererTestEnvironment env;
        TransformFactory transforms;
        Mesh* mesh = nullptr;
        std::vector<MeshRenderer*> renderers;
        std::vector<int32_t> visible;
        RendererCullData sets[2] = {};
        IndexList lists[2] = {};
        CullingOutput output;
        RenderNodeQueue queue{kMemRenderer};
    };

    void BM_ExtractionOnJobs(benchmark::State& state)
    {
        MeshScene scene(int(state.range(0)));
        for (auto _ : state)
        {
            ExtractSceneRenderNodeQueue(scene.output, scene.sets, 2, nullptr, 0, scene.queue);
            benchmark::DoNotOptimize(scene.queue.GetNodeCount());
        }
        state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
    }
    BENCHMARK(BM_ExtractionOnJobs)->Arg(256)->Arg(4096)->UseRealTime();

    void BM_ExtractionMainThreadLoop(benchmark::State& state)
    {
        MeshScene scene(int(state.range(0)));
        PerThreadPageAllocator allocator;
        for (auto _ : state)
        {
            scene.queue.Resize(uint32_t(scene.visible.size()));
            allocator.Initialize(scene.queue.GetPageAllocator());
            uint32_t write = 0;
            for (MeshRenderer* renderer : scene.renderers)
            {
                DeprecatedSourceData source;
                source.nodeIndex = write;
                source.allocator = &allocator;
                const uint32_t index = renderer->AddAsRenderNode(scene.queue, source);
                if (index != 0xFFFFFFFFu)
                    write = index + 1;
            }
            benchmark::DoNotOptimize(write);
        }
        state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
    }
    BENCHMARK(BM_ExtractionMainThreadLoop)->Arg(256)->Arg(4096)->UseRealTime();
}
