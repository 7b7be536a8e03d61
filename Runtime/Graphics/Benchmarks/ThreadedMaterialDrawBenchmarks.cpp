// What a frame of material draws costs the thread that issues it, on the
// OpenGL ES device (Mesa through surfaceless EGL): 1,000 quads, each drawn
// as the engine's loops draw an object (world matrix, the material's pass,
// the mesh's buffers and declaration, the draw; DrawMeshWithMaterial), with
// eight materials of the packed unlit texture shader taken in turn so every
// draw sets a pass. Graphics start as the engine starts them
// (InitializeGfxDevice, the memory manager already running), once directly
// (threading mode 0: the issuing thread drives the driver) and once through
// the threaded client (mode 2: the issuing thread writes commands, the
// render worker replays them on the same kind of device).
//
// Timed: the frame's issuing on the benchmark thread, BeginFrame to
// EndFrame. The CPU column is that thread's own CPU time; the real-time
// column includes whatever it waited for. Outside the timing every frame
// ends with FinishRendering (the driver's work done; in mode 2 the worker
// has replayed the frame first), so frames never pile up in the queue.
//
// The driver allocates and frees large blocks while it draws; on the main
// thread glibc's heap then grows and shrinks around them, which can swamp
// the direct figure (the worker's heap does not trim that way). For a
// like-for-like driver cost run with
// GLIBC_TUNABLES=glibc.malloc.trim_threshold=268435456.
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/Testing/ScopedGfxThreadingModeOption.h"
#include "Runtime/GfxDevice/threaded/GfxDeviceClient.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Graphics/MeshMaterialDraw.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/Mesh/MeshVertexFormat.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/RenderTextureMap.h"
#include "Runtime/TestSupport/LogCapture.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Shaders/IntShader.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ApplyKeywords.h"
#include "Runtime/Shaders/Tests/PackedShaderLoading.h"
#include "Runtime/Shaders/Tests/ShaderTestPrograms.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

namespace ThreadedMaterialDrawBenchmarks
{
    constexpr int kObjects = 1000;
    constexpr int kMaterials = 8;
    constexpr int kSize = 64;

    // The device makes its own contexts (as the product's does), so the
    // render worker can take the rendering context over in mode 2.
    GfxDevice* MakeDevice(GfxDeviceRenderer renderer)
    {
        ScopedLogCapture quiet; // the set-up prints the renderer and the extensions
        return CreateGLESGfxDevice(renderer);
    }

    // The engine's graphics on the OpenGL ES device in the chosen mode, the
    // packed unlit shader, eight textured materials, a quad, 1,000 world
    // matrices and a 64 x 64 render texture made active.
    class Scene
    {
    public:
        explicit Scene(GfxThreadingMode mode) : m_Mode(mode)
        {
            EnsureObjectSystemInitialized();
            Texture::InitializeClass();
            m_PreviousFactory = GetRealGfxDeviceFactory(kGfxRendererOpenGLES3x);
            SetRealGfxDeviceFactory(kGfxRendererOpenGLES3x, &MakeDevice);
            // As the engine's start-up does: interned vertex formats forget
            // the device's declarations when it goes.
            CallbackArray& destroying = GetGfxDeviceLifetimeCallbacks().deviceDestroying;
            m_RegisteredFormatDrop = !destroying.IsRegistered(&DropMeshVertexFormatDeclarations);
            if (m_RegisteredFormatDrop)
                destroying.Register(&DropMeshVertexFormatDeclarations);
            m_Device = InitializeGfxDevice();
            if (m_Device == nullptr)
                return;
            RenderBufferManager::InitRenderBufferManager();
            m_PreviousHooks = Shader::GetRuntimeFormHooks();
            Shader::SetRuntimeFormHooks(GetRuntimeShaderBuilderHooks());
            m_HooksSet = true;
            // Shaders are checked against the engine-wide caps: they list
            // the program types the device runs.
            GraphicsCaps& caps = GetGraphicsCaps();
            if (caps.glesProgramTypeCount == 0)
            {
                const GraphicsCaps& device = static_cast<GfxDeviceGLES*>(GetRealGfxDevice())->GetCaps();
                caps.glesProgramTypeCount = device.glesProgramTypeCount;
                std::copy(std::begin(device.glesProgramTypes), std::end(device.glesProgramTypes), std::begin(caps.glesProgramTypes));
            }
            Shader* shader = shadertest::LoadPackedShader("Tavrin/Unlit Texture", m_Shaders);
            if (shader == nullptr || !shader->IsSupported())
                return;
            for (int m = 0; m < kMaterials; ++m)
            {
                Texture2D* texture = Object::Produce<Texture2D>();
                texture->Reset();
                texture->InitTexture(4, 4, kTexFormatRGBA32, kTextureCreationNone, 1, 1);
                std::vector<ColorRGBA32> pixels(16, ColorRGBA32(uint8_t(30 * m), uint8_t(200 - 20 * m), 90, 255));
                texture->SetPixels32(0, pixels.data(), 16);
                texture->Apply(false, false);
                m_Objects.push_back(texture);
                Material* material = Material::CreateMaterial(shader, Object::kHideNone);
                material->SetTexture(ZezadoDad::FastPropertyName("_MainTex"), texture);
                material->SetColor(ZezadoDad::FastPropertyName("_Color"), ColorRGBAf(1.0f, 1.0f - 0.1f * float(m), 1.0f, 1.0f));
                m_Objects.push_back(material);
                m_Materials.push_back(material);
            }
            m_Quad = Object::Produce<Mesh>();
            m_Quad->Reset();
            const Vector3f positions[4] = {Vector3f(-0.5f, -0.5f, 0), Vector3f(0.5f, -0.5f, 0), Vector3f(0.5f, 0.5f, 0), Vector3f(-0.5f, 0.5f, 0)};
            const float uv[8] = {0, 0, 1, 0, 1, 1, 0, 1};
            const uint32_t triangles[6] = {0, 2, 1, 0, 3, 2};
            m_Quad->SetVertices(positions, 4);
            m_Quad->SetUv(0, uv, 2, 4);
            m_Quad->SetIndices(triangles, 6, 0, kPrimitiveTriangles);
            m_Objects.push_back(m_Quad);
            for (int i = 0; i < kObjects; ++i)
            {
                Matrix4x4f world;
                world.SetScale(Vector3f(0.05f, 0.05f, 1.0f));
                world.m_Data[12] = float(i % 40) * 0.05f - 0.975f;
                world.m_Data[13] = float(i / 40) * 0.08f - 0.96f;
                m_Worlds.push_back(world);
            }
            RenderTextureDesc desc;
            desc.width = kSize;
            desc.height = kSize;
            m_Target = Object::Produce<RenderTexture>();
            m_Target->Reset();
            m_Target->SetRenderTextureDesc(desc);
            m_Target->AwakeFromLoad(AwakeFromLoadMode(4));
            if (!m_Target->Create() || !RenderTexture::SetActive(m_Target))
                return;
            m_Ready = true;
        }

        ~Scene()
        {
            if (m_Device != nullptr)
                RenderTexture::SetBackbufferActive();
            RenderBufferManager::CleanupRenderBufferManager();
            if (m_Target != nullptr)
                DestroySingleObject(m_Target);
            for (Object* object : m_Objects)
                DestroySingleObject(object);
            for (Shader* shader : m_Shaders)
            {
                shader->MainThreadCleanup();
                DestroySingleObject(shader);
            }
            if (m_HooksSet)
                Shader::SetRuntimeFormHooks(m_PreviousHooks);
            Shader::HandleShadersWithErrors();
            if (m_Device != nullptr)
                DestroyGfxDevice();
            if (m_RegisteredFormatDrop)
                GetGfxDeviceLifetimeCallbacks().deviceDestroying.Unregister(&DropMeshVertexFormatDeclarations);
            SetRealGfxDeviceFactory(kGfxRendererOpenGLES3x, m_PreviousFactory);
            RenderTextureMap::Cleanup();
            ResetGraphicsCapsForTests();
        }

        Scene(const Scene&) = delete;
        Scene& operator=(const Scene&) = delete;

        bool IsReady() const { return m_Ready; }
        GfxDevice& Device() { return *m_Device; }

        // One frame: clear, camera matrices, 1,000 material draws.
        void IssueFrame()
        {
            GfxDevice& device = *m_Device;
            device.BeginFrame();
            // The camera's target, as a camera sets it for each frame.
            RenderTexture::SetActive(m_Target);
            device.SetViewport(RectInt(0, 0, kSize, kSize));
            device.Clear(kGfxClearAll, ColorRGBAf(0.1f, 0.1f, 0.14f, 1.0f), 1.0f, 0);
            Matrix4x4f projection;
            projection.SetOrtho(-1, 1, -1, 1, -1, 1);
            device.SetViewMatrix(Matrix4x4f::identity);
            device.SetProjectionMatrix(projection);
            device.UpdateViewProjectionMatrix();
            for (int i = 0; i < kObjects; ++i)
                DrawMeshWithMaterial(*m_Quad, 0, *m_Materials[size_t(i % kMaterials)], 0, m_PassContext, m_Worlds[size_t(i)]);
            device.EndFrame();
        }

        // Quad pixels in the target (not the clear colour), read back after
        // the frames issued so far have run.
        int CountCoveredPixels()
        {
            std::vector<uint8_t> pixels(size_t(kSize) * kSize * 4, 0);
            ImageReference image(kSize, kSize, kSize * 4, kFormatRGBA8_UNorm, pixels.data());
            if (!m_Device->ReadbackImage(image, 0, 0, kSize, kSize, 0, 0))
                return -1;
            int covered = 0;
            for (size_t p = 0; p < pixels.size(); p += 4)
                covered += pixels[p + 2] == 90 ? 1 : 0;
            return covered;
        }

    private:
        ScopedGfxThreadingModeOption m_Mode;
        shadertest::ScopedBuiltinParamNames m_Names;
        RealGfxDeviceFactory m_PreviousFactory = nullptr;
        GfxDevice* m_Device = nullptr;
        bool m_RegisteredFormatDrop = false;
        Shader::RuntimeFormHooks m_PreviousHooks;
        std::vector<Shader*> m_Shaders;
        std::vector<Object*> m_Objects;
        std::vector<Material*> m_Materials;
        std::vector<Matrix4x4f> m_Worlds;
        Mesh* m_Quad = nullptr;
        RenderTexture* m_Target = nullptr;
        ShaderPassContext m_PassContext;
        bool m_HooksSet = false;
        bool m_Ready = false;
    };

    void RunFrames(benchmark::State& state, GfxThreadingMode mode)
    {
        Scene scene(mode);
        if (!scene.IsReady())
            return state.SkipWithError("no OpenGL ES context, device or shader");
        const bool threaded = dynamic_cast<GfxDeviceClient*>(&scene.Device()) != nullptr;
        if (threaded != (mode == kGfxThreadingModeThreaded))
            return state.SkipWithError("graphics did not start in the asked threading mode");
        // A warm frame (programs linked, buffers uploaded, states created)
        // that must have drawn the quads.
        scene.IssueFrame();
        scene.Device().FinishRendering();
        const int covered = scene.CountCoveredPixels();
        if (covered <= 0)
            return state.SkipWithError("the frame drew nothing");
        // How long the frame's end waits for the rest (the driver's work; in
        // mode 2 the worker's replay first): reported, never timed.
        double finishSeconds = 0.0;
        for (auto _ : state)
        {
            scene.IssueFrame();
            state.PauseTiming();
            const auto start = std::chrono::steady_clock::now();
            scene.Device().FinishRendering();
            finishSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            state.ResumeTiming();
        }
        state.counters["finish_us_per_frame"] = 1e6 * finishSeconds / double(state.iterations());
        state.SetItemsProcessed(int64_t(state.iterations()) * kObjects);
        state.counters["draws"] = double(kObjects);
        state.counters["covered_pixels"] = double(covered);
    }

    void BM_MaterialDrawFrame_Direct(benchmark::State& state) { RunFrames(state, kGfxThreadingModeDirect); }
    void BM_MaterialDrawFrame_Threaded(benchmark::State& state) { RunFrames(state, kGfxThreadingModeThreaded); }
    BENCHMARK(BM_MaterialDrawFrame_Direct)->Unit(benchmark::kMicrosecond)->Repetitions(7);
    BENCHMARK(BM_MaterialDrawFrame_Threaded)->Unit(benchmark::kMicrosecond)->Repetitions(7);
}
