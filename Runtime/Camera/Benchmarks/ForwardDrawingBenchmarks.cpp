// The forward drawing path's hot steps against their obvious alternatives:
// - extraction of N visible mesh renderers into render nodes on jobs
//   against the plain main-thread loop over AddAsRenderNode;
// - the transparent sort of N pass entries with the loop's comparison
//   against std::stable_sort on keys precomputed from the same fields;
// - a camera drawing N quads with M materials through the forward loop
//   against a plain loop that sets each material's pass and draws each
//   mesh (no sort, no state skipping), both on the recording device with
//   its call log off (draws and passes are counted from one logged frame
//   first). Each frame ends as the player's does (the device's end of
//   frame, the memory manager's frame maintenance), and the requests to
//   the memory manager per frame are reported: "allocs" under regular
//   labels (every `new` included), "temp_allocs" under the temp labels,
//   whose allocators frame maintenance rewinds.
#include "Runtime/Allocator/AllocationCounts.h"
#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderLoops/ForwardShaderRenderLoop.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/RenderNodeQueueExtraction.h"
#include "Runtime/Camera/Tests/CameraTestSupport.h"
#include "Runtime/Graphics/MeshMaterialDraw.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Shaders/ApplyKeywords.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/SharedPassContext.h"
#include "Runtime/Shaders/Tests/PackedShaderFixture.h"
#include "Runtime/Transform/Transform.h"
#include "Runtime/GfxDevice/Testing/RecordingGfxDevice.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Graphics/MeshRenderer.h"
#include "Runtime/Graphics/Tests/RendererTestSupport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <tuple>
#include <vector>

namespace ForwardDrawingBenchmarks
{
    // N mesh renderers sharing one mesh, all visible as set 1.
    struct MeshScene
    {
        // Creates the mesh, then the renderers that share it, and last the culling result that
        // lists them all. No culling runs: the visible list is written by hand, so extraction is
        // measured alone.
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
                // No material slot: jobs may flatten every renderer.
                renderer->SetMaterialCount(0);
                transform->GetGameObject().AddComponentInternal(renderer);
                renderer->SetSharedMesh(PPtr<Mesh>(mesh));
                renderers.push_back(renderer);
                // The scene handle serves as the visible index, so it must match the renderer's
                // place in the scene arrays that set 1 points at below.
                visible.push_back(renderer->GetSceneHandle());
            }
            RendererScene& scene = env.Scene();
            // The array pointers and the count are taken once all renderers are in the scene, so
            // they describe the complete set. Adding or removing a renderer later would make them
            // stale.
            sets[1].bounds = scene.GetDynamicBoundingBoxes();
            sets[1].nodes = scene.GetDynamicSceneNodes();
            sets[1].count = uint64_t(scene.GetDynamicObjectCount());
            lists[1] = MakeIndexList(visible);
            // Entry 0 of both the sets and the lists stays zeroed, so set 0 contributes nothing.
            // The two arrays are parallel and must keep the same length of 2.
            output.visible = lists;
            output.totalVisibleLists = 2;
        }

        // Undoes the setup from the users down to what they use. The queue is emptied while the
        // renderers it was filled from still exist, and the mesh goes last because each renderer
        // refers to it.
        ~MeshScene()
        {
            queue.Reset();
            for (MeshRenderer* renderer : renderers)
            {
                GameObject& owner = renderer->GetGameObject();
                // Each renderer is deactivated and taken off its game object before it is
                // destroyed, so the owner keeps no pointer to a dead component.
                renderer->Deactivate(kWillDestroySingleComponentDeactivate);
                owner.RemoveComponentAtIndex(owner.GetComponentIndex(renderer));
                DestroySingleObject(renderer);
            }
            // Node removals are queued by the scene, so they are applied here, before the members
            // are destroyed.
            env.Scene().ApplyPendingAddRemoveNodes();
            DestroySingleObject(mesh);
        }

        // The first member, so it is built before the environment and the mesh, and destroyed
        // after all the others.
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
            // The same queue is filled again in each iteration, so its setup cost is not counted.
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
            // One slot per visible renderer, enough because each call below advances the write
            // position past one returned node.
            scene.queue.Resize(uint32_t(scene.visible.size()));
            // The per-thread allocator draws its pages from the queue, so it is bound again after
            // each resize and before any node is written.
            allocator.Initialize(scene.queue.GetPageAllocator());
            uint32_t write = 0;
            for (MeshRenderer* renderer : scene.renderers)
            {
                DeprecatedSourceData source;
                source.nodeIndex = write;
                source.allocator = &allocator;
                const uint32_t index = renderer->AddAsRenderNode(scene.queue, source);
                // 0xFFFFFFFF means the renderer added no node, so its slot goes to the next one.
                // With write at 5, a returned 5 moves it to 6, while 0xFFFFFFFF leaves it at 5.
                if (index != 0xFFFFFFFFu)
                    write = index + 1;
            }
            benchmark::DoNotOptimize(write);
        }
        state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
    }
    BENCHMARK(BM_ExtractionMainThreadLoop)->Arg(256)->Arg(4096)->UseRealTime();

    // ---- sorting -------------------------------------------------------------------

    struct SortScene
    {
        // Builds pass entries in random depth order from a fixed seed, so both sorts get identical
        // input. Each object has one pass entry and its own node in the queue.
        explicit SortScene(int count)
        {
            nodes.Resize(uint32_t(count));
            std::mt19937 rng(3);
            for (int i = 0; i < count; ++i)
            {
                RenderObjectData o = {};
                o.nodeIndex = uint32_t(i);
                o.queue = 3000;
                // Depths are whole numbers from -999 to 0, so many entries tie and the later
                // comparison fields get used: 20,000 entries share 1000 depths, about 20 each. The
                // 8 batch keys and 2 materials repeat in the same way.
                o.sortDepth = -float(rng() % 1000);
                o.batchKey = rng() % 8;
                o.materialIndex = uint16_t(rng() % 2);
                o.layering = GlobalLayeringData();
                objects.push_back(o);
                passes.push_back(ForwardRenderPassData{nullptr, int32_t(i), ForwardRenderPassData::kFirstPass});
            }
        }
        RenderNodeQueue nodes{kMemRenderer};
        std::vector<RenderObjectData> objects;
        std::vector<ForwardRenderPassData> passes;
    };

    void BM_TransparentSortEngine(benchmark::State& state)
    {
        SortScene scene(int(state.range(0)));
        std::vector<ForwardRenderPassData> work;
        const ForwardSortInput input = {scene.objects.data(), &scene.nodes, true};
        for (auto _ : state)
        {
            // The sort works in place, so each iteration starts from a fresh unsorted copy.
            // Without it, later iterations would sort sorted data. The copy is part of the
            // measured time.
            work = scene.passes;
            SortForwardPasses(work.data(), work.size(), input, false);
            benchmark::DoNotOptimize(work.data());
        }
        state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
    }
    BENCHMARK(BM_TransparentSortEngine)->Arg(1000)->Arg(20000);

    // The same keys, precomputed per entry, then a stable sort.
    struct TransparentKey
    {
        // The four words are compared in order, a first, so a field in an earlier word or a higher
        // bit outranks what follows. The entry number is not compared; it only leads back to the
        // pass.
        uint64_t a, b, c, d;
        uint32_t entry;
        bool operator<(const TransparentKey& o) const { return std::tie(a, b, c, d) < std::tie(o.a, o.b, o.c, o.d); }
    };

    // Maps a float to an integer with the same order, so depths compare as plain bits. Positive
    // values get the top bit set and negative ones are inverted, which reverses their order: -2
    // becomes 0x3FFFFFFF, -1 becomes 0x407FFFFF and 1 becomes 0xBF800000. Negative zero lands just
    // below positive zero, but each zero depth in this scene is negative zero, so they still tie.
    // NaN has no meaningful place.
    uint32_t OrderedBits(float f)
    {
        uint32_t bits;
        std::memcpy(&bits, &f, sizeof(bits));
        return (bits & 0x80000000u) != 0 ? ~bits : bits | 0x80000000u;
    }

    void BM_TransparentSortStableOnKeys(benchmark::State& state)
    {
        SortScene scene(int(state.range(0)));
        std::vector<TransparentKey> keys(scene.passes.size());
        std::vector<ForwardRenderPassData> work(scene.passes.size());
        for (auto _ : state)
        {
            for (size_t i = 0; i < scene.passes.size(); ++i)
            {
                const ForwardRenderPassData& p = scene.passes[i];
                const RenderObjectData& o = scene.objects[size_t(p.objectIndex)];
                const RenderNode& n = scene.nodes.GetNode(o.nodeIndex);
                const bool first = (p.passWord & ForwardRenderPassData::kFirstPass) != 0;
                // Flipping the top bit turns the signed 16-bit queue into an unsigned value of the
                // same order: -1 becomes 0x7FFF and 3000 becomes 0x8BB8, so negative queues stay
                // first.
                keys[i].a = (uint64_t(o.layering.layerAndOrder) << 32) | (uint64_t(uint16_t(o.queue) ^ 0x8000u) << 16);
                // Depth takes the upper half, so the lowest value sorts first: -999 before -1.
                // Sorting groups from 0xFFFFF000 up are clamped to that value and tie.
                keys[i].b = (uint64_t(OrderedBits(o.sortDepth)) << 32) | std::min(o.layering.sortingGroup, 0xFFFFF000u);
                // From the top: the material, then a bit that puts first passes ahead, then a bit
                // that puts nodes with static batch submeshes ahead, then the two lightmap
                // indices. Material 1 in its first pass with no submeshes gives 0x0001400000000000
                // before the lightmap bits.
                keys[i].c = (uint64_t(o.materialIndex) << 48) | (uint64_t(first ? 0 : 1) << 47) | (uint64_t(n.staticBatchInfo.subMeshCount == 0) << 46) |
                            (uint64_t(n.lightmapIndex) << 16) | n.dynamicLightmapIndex;
                // The object index has the low 24 bits below the pass byte, so it must stay under
                // 16,777,216; the largest run uses 20,000. As each index occurs once here, no two
                // keys are equal.
                keys[i].d = (uint64_t(o.batchKey) << 32) | (uint64_t(p.passWord & 0xFFu) << 24) | uint32_t(p.objectIndex);
                keys[i].entry = uint32_t(i);
            }
            std::stable_sort(keys.begin(), keys.end());
            // The passes are gathered through the sorted entry numbers, so this benchmark ends
            // with an ordered pass array like the engine's, and pays for building it.
            for (size_t i = 0; i < keys.size(); ++i)
                work[i] = scene.passes[keys[i].entry];
            benchmark::DoNotOptimize(work.data());
        }
        state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
    }
    BENCHMARK(BM_TransparentSortStableOnKeys)->Arg(1000)->Arg(20000);

    // ---- a camera frame --------------------------------------------------------------

    // N quads with M materials of the packed "Hidden/Internal-Colored" in
    // front of an off-screen camera, on the recording device.
    class CameraScene : public shadertest::PackedShaderTest
    {
    public:
        // Runs the fixture's SetUp by hand, since no test runner drives it here. The shader is
        // loaded before the materials that use it, and the materials and quad before the
        // renderers.
        CameraScene(int count, int materials)
        {
            SetUp();
            // Records whether a shared pass context already existed, so that the destructor cleans
            // up only one created here.
            hadPassContext = GetSharedPassContext() != nullptr;
            ShaderPassContextInitialize();
            env = std::make_unique<RendererTestEnvironment>(4);
            shader = Load("Hidden/Internal-Colored");
            shader->AwakeFromLoad(kDefaultAwakeFromLoad);
            for (int m = 0; m < materials; ++m)
            {
                Material* material = Material::CreateMaterial(shader, Object::kHideNone);
                // Each material gets its own red value, such as 0, 0.25, 0.5 and 0.75 for four, so
                // no two have equal properties.
                material->SetColor(ZezadoDad::FastPropertyName("_Color"), ColorRGBAf(float(m) / float(materials), 0.5f, 0.5f, 1));
                // Collects what must outlive the renderers; the destructor destroys this list
                // after them.
                objects.push_back(material);
                materialList.push_back(material);
            }
            quad = Object::Produce<Mesh>();
            quad->Reset();
            const Vector3f positions[4] = {Vector3f(-0.5f, -0.5f, 0), Vector3f(0.5f, -0.5f, 0), Vector3f(0.5f, 0.5f, 0), Vector3f(-0.5f, 0.5f, 0)};
            const uint32_t triangles[6] = {0, 2, 1, 0, 3, 2};
            quad->SetVertices(positions, 4);
            quad->SetIndices(triangles, 6, 0, kPrimitiveTriangles);
            quad->RecalculateBounds();
            quad->CreateMesh();
            objects.push_back(quad);
            std::mt19937 rng(5);
            for (int i = 0; i < count; ++i)
            {
                Transform* transform = transforms.MakeWithGameObject("Quad");
                transform->GetGameObject().SetSelfActive(true);
                // The cast to int comes before the subtraction, because the random value is
                // unsigned and would wrap below zero: 0 gives -100 and thus -1.0. Centres range
                // from -1.00 to 0.99 in x and y, which matches the orthographic size of 1, and
                // from 2.0 to 6.9 in depth.
                transform->SetPosition(Vector3f(float(int(rng() % 200) - 100) * 0.01f, float(int(rng() % 200) - 100) * 0.01f, 2.0f + float(rng() % 50) * 0.1f));
                transform->SetLocalScale(Vector3f(0.1f, 0.1f, 1));
                MeshRenderer* renderer = Object::Produce<MeshRenderer>();
                renderer->Reset();
                renderer->SmartReset();
                transform->GetGameObject().AddComponentInternal(renderer);
                // Materials are dealt out in turn, and the plain loop picks them with the same i %
                // M, so both draw each quad with the same material.
                renderer->SetMaterial(PPtr<Material>(materialList[size_t(i) % materialList.size()]), 0);
                renderer->SetSharedMesh(PPtr<Mesh>(quad));
                renderers.push_back(renderer);
                // The plain loop's matrices are built here, outside the timed part, and share the
                // index of their renderer.
                worlds.push_back(Matrix4x4f::identity);
                worlds.back().SetTranslate(transform->GetPosition());
            }
            RenderTextureDesc desc;
            desc.width = 64;
            desc.height = 64;
            target = Object::Produce<RenderTexture>();
            target->Reset();
            target->SetRenderTextureDesc(desc);
            target->AwakeFromLoad(AwakeFromLoadMode(4));
            target->Create();
            camera = cameras.Make("Camera");
            camera->SetOrthographic(true);
            camera->SetOrthographicSize(1.0f);
            camera->SetClearFlags(kCameraClearSolidColor);
            camera->SetTargetTexture(target);
            // The hooks are reset to an empty set before the forward loop is installed, so none
            // set earlier take part in the frame.
            RenderManager::SetHooks(RenderManagerHooks());
            InstallForwardShaderRenderLoop();
        }

        // Tears down in dependency order: the loop, the renderers, the cameras, the texture they
        // draw into, the environment, and then the materials and the mesh. The fixture's own
        // TearDown comes last, after everything that used its shader and device.
        ~CameraScene() override
        {
            UninstallForwardShaderRenderLoop();
            for (MeshRenderer* renderer : renderers)
            {
                GameObject& owner = renderer->GetGameObject();
                renderer->Deactivate(kWillDestroySingleComponentDeactivate);
                owner.RemoveComponentAtIndex(owner.GetComponentIndex(renderer));
                DestroySingleObject(renderer);
            }
            cameras.DestroyAll();
            DestroySingleObject(target);
            env.reset();
            for (Object* object : objects)
                DestroySingleObject(object);
            if (!hadPassContext)
                ShaderPassContextCleanup();
            TearDown();
        }
        // Only makes the class concrete, because the test base declares this as pure virtual.
        void TestBody() override {}
        RecordingGfxDevice& Device() { return Recorder(); }

        cameratestsupport::ScopedCameraEnvironment cameraEnvironment;
        cameratestsupport::ScopedRenderManagerHooks hooks;
        cameratestsupport::CameraMaker cameras;
        std::unique_ptr<RendererTestEnvironment> env;
        TransformFactory transforms;
        Shader* shader = nullptr;
        Mesh* quad = nullptr;
        RenderTexture* target = nullptr;
        Camera* camera = nullptr;
        std::vector<Object*> objects;
        std::vector<Material*> materialList;
        std::vector<MeshRenderer*> renderers;
        std::vector<Matrix4x4f> worlds;
        bool hadPassContext = false;
    };

    // The end of a frame as the player runs it.
    void EndFrame()
    {
        GetGfxDevice()->EndDynamicVBOFrame();
        MemoryManager::FrameMaintenance(false);
    }

    // Draws and passes of one logged frame, then the log off and a few
    // frames to warm up.
    template<class Frame>
    void PrepareFrames(benchmark::State& state, CameraScene& scene, Frame frame)
    {
        // Drops the calls logged while the scene was built, so the counts below cover exactly one
        // frame.
        scene.Device().ClearCalls();
        frame();
        EndFrame();
        state.counters["draws"] = double(scene.Device().CountCalls("DrawBuffers"));
        // A pass may be set through either of two device calls, so the figure is their sum.
        state.counters["passes"] = double(scene.Device().CountCalls("SetShadersThreadable") + scene.Device().CountCalls("SetShadersMainThread"));
        scene.Device().ClearCalls();
        // Logging stays off from here on, so the recorder's log adds neither time nor allocations
        // to the warm-up and measured frames.
        scene.Device().SetCallLogging(false);
        for (int i = 0; i < 8; ++i)
        {
            frame();
            EndFrame();
        }
    }

    // Requests to the memory manager per frame since `total` and `temp`.
    void ReportAllocations(benchmark::State& state, uint64_t total, uint64_t temp)
    {
        // At least 1, so the division is defined even when no iteration ran.
        const double frames = double(std::max<int64_t>(int64_t(state.iterations()), 1));
        const uint64_t tempNow = allocation_counts::TempTotal();
        // The total includes the temp requests, so they are subtracted at both ends. If total and
        // temp go from 1000 and 400 to 1900 and 900 over 100 frames, regular requests go from 600
        // to 1000, which reports 4 allocs and 5 temp_allocs per frame.
        state.counters["allocs"] = double((allocation_counts::Total() - tempNow) - (total - temp)) / frames;
        state.counters["temp_allocs"] = double(tempNow - temp) / frames;
    }

    void BM_CameraFrameForwardLoop(benchmark::State& state)
    {
        CameraScene scene(int(state.range(0)), int(state.range(1)));
        const auto frame = [] { GetRenderManager().RenderOffscreenCameras(); };
        PrepareFrames(state, scene, frame);
        // The counters are read after the warm-up, so first-use allocations stay out of the
        // per-frame figures.
        const uint64_t total = allocation_counts::Total();
        const uint64_t temp = allocation_counts::TempTotal();
        for (auto _ : state)
        {
            frame();
            EndFrame();
        }
        ReportAllocations(state, total, temp);
        // Turns the log back on before the scene is torn down, undoing what PrepareFrames switched
        // off.
        scene.Device().SetCallLogging(true);
        // Items are quads, not draw calls, so the rate compares with the plain loop however many
        // draws each one issues.
        state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
    }
    BENCHMARK(BM_CameraFrameForwardLoop)->Args({256, 4})->Args({2048, 16})->UseRealTime();

    void BM_PlainDrawLoop(benchmark::State& state)
    {
        CameraScene scene(int(state.range(0)), int(state.range(1)));
        const auto frame = [&scene] {
            // No camera runs in this loop, so it has to select the target itself in each frame.
            RenderTexture::SetActive(scene.target);
            // Quads are drawn in creation order, so the material changes with every draw: 0, 1, 2,
            // 3, 0 and so on with four.
            for (size_t i = 0; i < scene.renderers.size(); ++i)
                DrawMeshWithMaterial(*scene.quad, 0, *scene.materialList[i % scene.materialList.size()], 0, *GetSharedPassContext(), scene.worlds[i]);
        };
        PrepareFrames(state, scene, frame);
        const uint64_t total = allocation_counts::Total();
        const uint64_t temp = allocation_counts::TempTotal();
        for (auto _ : state)
        {
            // EndFrame is timed here as in the forward loop, so both figures carry the same
            // end-of-frame cost.
            frame();
            EndFrame();
        }
        ReportAllocations(state, total, temp);
        scene.Device().SetCallLogging(true);
        state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
    }
    // Uses the forward loop's sizes, so the results pair up: 256 quads with 4 materials is 64 per
    // material, and 2048 with 16 is 128.
    BENCHMARK(BM_PlainDrawLoop)->Args({256, 4})->Args({2048, 16})->UseRealTime();
}
