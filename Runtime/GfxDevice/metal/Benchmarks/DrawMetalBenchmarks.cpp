// The Metal draw path: CommonDrawSetup when nothing changed since the last
// draw against the same set-up with the raster and depth-stencil state
// changed before every draw; and frames of 1,000 draws on the Metal device
// against the same frame on a device that only counts its calls, so the
// ratio is what the Metal device adds to the engine's own work of the frame.
//
// Two frames are measured:
// - BM_MaterialFrame_*: the engine's frame. Graphics start as the engine
//   starts them (the memory manager up, InitializeGfxDevice in the direct
//   mode over the test host's Metal layer, the Metal programs registered by
//   the device), a packed shader with Metal programs (the unlit texture
//   shader: a vertex and a fragment program, a colour, a texture), four
//   materials of it with their own colours and textures, a quad mesh and a
//   64 x 64 render texture. Each draw is the engine's mesh draw with a
//   material (DrawMeshWithMaterial: world matrix, the material's pass with
//   its states, property look-ups and prepared value streams, the mesh's
//   buffers and declaration, the draw), materials taken in turn. The
//   counting side runs the very same frame after the engine's device slots
//   are pointed at the counting device (CountingGfxDevice.h), which reports
//   the Metal renderer and capabilities so the engine takes the same paths;
//   the programs, states and buffers it is handed are the Metal device's,
//   and it only counts. Timed: the 1,000 draws. Not timed: the frame's
//   begin (target bound, camera matrices) and its end (present, and on
//   Metal the wait for the GPU thread), so every frame ends a device frame
//   as the engine's do; "begin_end_us_per_frame" reports the begin and end
//   without the wait.
// - BM_DeviceOnlyFrame_*: the device calls alone, three per draw (programs
//   with two value streams written by hand, world matrix, draw), on a
//   Metal device made directly and on a device that only counts them.
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/GfxDevice/DeviceStates.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/GfxDevice/Testing/RecordingGfxDevice.h"
#include "Runtime/GfxDevice/Testing/ScopedGfxThreadingModeOption.h"
#include "Runtime/GfxDevice/metal/Benchmarks/CountingGfxDevice.h"
#include "Runtime/GfxDevice/metal/GpuProgramMetal.h"
#include "Runtime/GfxDevice/metal/Tests/MetalTestRig.h"
#include "Runtime/GfxDevice/metal/Tests/MetalTestSurfaces.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Graphics/Mesh/MeshVertexFormat.h"
#include "Runtime/Graphics/MeshMaterialDraw.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/RenderTextureMap.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Shaders/ApplyKeywords.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/Tests/PackedShaderLoading.h"
#include "Runtime/Shaders/Tests/ShaderTestPrograms.h"
#include "Runtime/TestSupport/LogCapture.h"
#include "Tools/ShaderPack/MetalPrograms.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
const char kVertexSource[] = "vertex VOut vertexMain(VIn in [[stage_in]]) { return VOut(); }\n";
const char kFragmentSource[] = "fragment FOut fragmentMain(FIn in [[stage_in]]) { return FOut(); }\n";
constexpr int kDrawsPerFrame = 1000;

std::vector<uint8_t> Blob(const std::string& entry, const std::string& source)
{
    return WriteMetalShaderBlob(GpuProgramMetal::BlobHeader(), entry, source);
}

// A device that counts the frame's calls and does nothing else.
class CountingDevice final : public RecordingGfxDevice
{
public:
    CountingDevice() : RecordingGfxDevice(RecordingGfxDeviceOptions()) {}
    void SetShadersThreadable(GpuProgram**, const GpuProgramParameters**, const uint8_t* const*) override { ++calls; }
    void SetTextures(ShaderType, int count, const GfxTextureParam*) override { calls += uint64_t(count); }
    void SetWorldMatrix(const Matrix4x4f&) override { ++calls; }
    void DrawBuffers(GfxBuffer*, unsigned int, GfxBuffer* const*, const unsigned int*, int, const DrawBuffersRange*, int, VertexDeclaration*) override
    {
        ++calls;
    }
    uint64_t calls = 0;
};

// One Metal device drawing into a 64 x 64 target with one material: a
// vertex program with a constant buffer (world matrix), a fragment program
// with a constant buffer (a colour) and a texture.
struct MetalScene
{
    MetalScene() : params{GpuProgramParameters(kMemGfxDevice), GpuProgramParameters(kMemGfxDevice)}
    {
        const std::vector<uint8_t> vb = Blob("vertexMain", kVertexSource);
        const std::vector<uint8_t> fb = Blob("fragmentMain", kFragmentSource);
        vertex = CreateMetalShaderZezadoDad(23, vb.data(), vb.size());
        fragment = CreateMetalShaderZezadoDad(24, fb.data(), fb.size());
        VertexChannelsInfo channels{};
        channels.channels[0] = VertexChannelInfo{0, 0, 0, 3};
        decl = std::make_unique<VertexDeclarationMetal>(channels);
        color = d.Color(64, 64);
        raster[0] = d.device->CreateRasterState(GfxRasterState());
        GfxRasterState other;
        other.cullMode = kCullFront;
        raster[1] = d.device->CreateRasterState(other);
        d.device->SetRasterState(raster[0]);
        GfxBufferDesc desc;
        desc.size = 12 * 6;
        desc.stride = 12;
        desc.target = kGfxBufferTargetVertex;
        vertexBuffer = d.device->AllocateBufferInternal(desc);
        std::vector<uint8_t> zeros(72, 0);
        d.device->InitializeBufferInternal(vertexBuffer, zeros.data(), kGfxUpdateBufferConsumeNow);
        const int vcb = params[0].AddConstantBuffer("BenchVertexCB", 64, 0, 0, nullptr);
        params[0].AddVectorParam("_BenchScale", 0, 0, kShaderParamFloat, 4, vcb, -1, nullptr);
        const int fcb = params[1].AddConstantBuffer("BenchFragmentCB", 16, 0, 0, nullptr);
        params[1].AddVectorParam("_BenchColor", 0, 0, kShaderParamFloat, 4, fcb, -1, nullptr);
        params[1].AddTextureParam("_BenchTex", 0, 0, false, kTexDim2D, nullptr);
        for (GpuProgramParameters& p : params)
            p.UpdatePrepareValuesMaximumBufferSize();
        texture = d.device->CreateTextureID();
        const std::vector<uint8_t> texels(16 * 16 * 4, 0x40);
        d.device->GetTextures().UploadTexture2D(texture, kTexDim2D, texels.data(), texels.size(), 16, 16, kFormatRGBA8_UNorm, 1,
                                                 d.device->GetResourceVersion());
        d.device->SetRenderTargetsImpl(metaltestsurfaces::SurfaceDevice::Setup(color, nullptr));
    }
    ~MetalScene()
    {
        d.device->SetShadersThreadable(nullptr, nullptr, nullptr);
        d.device->DeleteBuffer(vertexBuffer);
        d.device->DeleteTexture(texture);
        d.device->FreeTextureID(texture);
        ZELTO_DELETE(vertex, kMemGfxDevice);
        ZELTO_DELETE(fragment, kMemGfxDevice);
    }

    metaltestsurfaces::SurfaceDevice d;
    GpuProgramParameters params[2];
    GpuProgramMetal* vertex = nullptr;
    GpuProgramMetal* fragment = nullptr;
    std::unique_ptr<VertexDeclarationMetal> decl;
    RenderSurfaceMetal* color = nullptr;
    DeviceRasterState* raster[2] = {};
    GfxBuffer* vertexBuffer = nullptr;
    TextureID texture;
};

// The engine's side of one draw: its two value streams, as parameter
// preparation writes them (a vector each, the fragment texture).
struct Streams
{
    void Build(int draw, TextureID texture)
    {
        const float v = float(draw);
        Write(vertex, v, TextureID(), false);
        Write(fragment, v * 0.5f, texture, true);
    }
    static void Word(dynamic_array<uint8_t, 4>& out, uint32_t w)
    {
        const size_t at = out.size();
        out.resize_uninitialized(at + 4);
        std::memcpy(out.data() + at, &w, 4);
    }
    static void Write(dynamic_array<uint8_t, 4>& out, float value, TextureID texture, bool withTexture)
    {
        out.clear();
        Word(out, 0xFFFF);
        Word(out, 1u << 16);
        const float values[4] = {value, value, value, 1.0f};
        const size_t at = out.size();
        out.resize_uninitialized(at + 16);
        std::memcpy(out.data() + at, values, 16);
        Word(out, 0xFFFF);
        Word(out, withTexture ? 1 : 0);
        if (withTexture)
        {
            const GfxTextureParam t{0, 0, 0, texture};
            const size_t t0 = out.size();
            out.resize_uninitialized(t0 + sizeof(t));
            std::memcpy(out.data() + t0, &t, sizeof(t));
        }
        Word(out, 0xFFFFFFFFu);
        Word(out, 0);
        Word(out, 0);
    }
    dynamic_array<uint8_t, 4> vertex{kMemGfxDevice};
    dynamic_array<uint8_t, 4> fragment{kMemGfxDevice};
};

// Neither inlined nor specialised per caller: a copy made for the
// counting device's caller would know its type and inline its calls, so
// the peer would skip the virtual calls the Metal side makes.
#if defined(__clang__)
#define TAVRIN_BENCH_OPAQUE __attribute__((noinline))
#else
#define TAVRIN_BENCH_OPAQUE __attribute__((noinline, noclone))
#endif

// A frame of material draws on any device (the peer is the same code on
// the counting device), through a device pointer the compiler cannot see
// through, so both sides run the same calls.
TAVRIN_BENCH_OPAQUE void DrawFrame(GfxThreadableDevice& device, GpuProgram* vertex, GpuProgram* fragment, const GpuProgramParameters* params,
                                         VertexDeclaration* decl, GfxBuffer* vertexBuffer, TextureID texture, Streams& streams)
{
    GpuProgram* programs[kShaderTypeCount] = {};
    const GpuProgramParameters* p[kShaderTypeCount] = {};
    const uint8_t* values[kShaderTypeCount] = {};
    programs[kShaderVertex] = vertex;
    programs[kShaderFragment] = fragment;
    p[kShaderVertex] = &params[0];
    p[kShaderFragment] = &params[1];
    DrawBuffersRange range;
    range.vertexCount = 6;
    GfxBuffer* vbs[1] = {vertexBuffer};
    Matrix4x4f world;
    world.SetIdentity();
    for (int i = 0; i < kDrawsPerFrame; ++i)
    {
        streams.Build(i, texture);
        values[kShaderVertex] = streams.vertex.data();
        values[kShaderFragment] = streams.fragment.data();
        device.SetShadersThreadable(programs, p, values);
        world.m_Data[12] = float(i);
        device.SetWorldMatrix(world);
        device.DrawBuffers(nullptr, 0, vbs, nullptr, 1, &range, 1, decl);
    }
}

void BM_CommonDrawSetup_SameState(benchmark::State& state)
{
    MetalScene scene;
    GfxBuffer* vbs[1] = {scene.vertexBuffer};
    GpuProgram* programs[kShaderTypeCount] = {};
    const GpuProgramParameters* p[kShaderTypeCount] = {};
    programs[kShaderVertex] = scene.vertex;
    programs[kShaderFragment] = scene.fragment;
    p[kShaderVertex] = &scene.params[0];
    p[kShaderFragment] = &scene.params[1];
    scene.d.device->SetShadersThreadable(programs, p, nullptr);
    metal::PipeKey key;
    int n = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(scene.d.device->CommonDrawSetup(key, scene.decl.get(), vbs, nullptr, 1, kPrimitiveTriangles, true));
        // A command buffer holds a bounded amount of work.
        if (++n % 4096 == 0)
        {
            state.PauseTiming();
            scene.d.Run();
            state.ResumeTiming();
        }
    }
}
BENCHMARK(BM_CommonDrawSetup_SameState);

void BM_CommonDrawSetup_ChangedState(benchmark::State& state)
{
    MetalScene scene;
    GfxBuffer* vbs[1] = {scene.vertexBuffer};
    GpuProgram* programs[kShaderTypeCount] = {};
    const GpuProgramParameters* p[kShaderTypeCount] = {};
    programs[kShaderVertex] = scene.vertex;
    programs[kShaderFragment] = scene.fragment;
    p[kShaderVertex] = &scene.params[0];
    p[kShaderFragment] = &scene.params[1];
    scene.d.device->SetShadersThreadable(programs, p, nullptr);
    metal::PipeKey key;
    int n = 0;
    for (auto _ : state)
    {
        // Raster and depth-stencil state dirty before every draw.
        scene.d.device->SetRasterState(scene.raster[n & 1]);
        scene.d.device->SetBackfaceMode((n & 1) != 0);
        benchmark::DoNotOptimize(scene.d.device->CommonDrawSetup(key, scene.decl.get(), vbs, nullptr, 1, kPrimitiveTriangles, true));
        if (++n % 4096 == 0)
        {
            state.PauseTiming();
            scene.d.Run();
            state.ResumeTiming();
        }
    }
}
BENCHMARK(BM_CommonDrawSetup_ChangedState);

void BM_DeviceOnlyFrame_Metal(benchmark::State& state)
{
    MetalScene scene;
    Streams streams;
    GfxThreadableDevice* device = scene.d.device;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(device);
        DrawFrame(*device, scene.vertex, scene.fragment, scene.params, scene.decl.get(), scene.vertexBuffer, scene.texture, streams);
        // The frame ends: its commands go to the GPU thread (not timed).
        state.PauseTiming();
        scene.d.Run();
        state.ResumeTiming();
    }
    state.counters["draws"] = benchmark::Counter(double(kDrawsPerFrame) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DeviceOnlyFrame_Metal)->Unit(benchmark::kMicrosecond);

void BM_DeviceOnlyFrame_CountingDevice(benchmark::State& state)
{
    MetalScene scene; // the same programs, parameters and declaration
    CountingDevice counting;
    GfxThreadableDevice* device = &counting;
    Streams streams;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(device);
        DrawFrame(*device, scene.vertex, scene.fragment, scene.params, scene.decl.get(), scene.vertexBuffer, scene.texture, streams);
        benchmark::DoNotOptimize(counting.calls);
    }
    state.counters["draws"] = benchmark::Counter(double(kDrawsPerFrame) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DeviceOnlyFrame_CountingDevice)->Unit(benchmark::kMicrosecond);

// ---- the engine's material frame ------------------------------------------------------

constexpr int kMaterials = 4;
constexpr int kTargetSize = 64;

int MetalRenderingAPI() { return 4; }

// The engine's graphics on the Metal device over the test host's Metal
// layer, started as the engine starts them, with the shader, materials,
// quad and target of the frame. Ready() is false (and the benchmark skips)
// when any of it could not be made.
class EngineMetalScene
{
public:
    EngineMetalScene()
    {
        EnsureObjectSystemInitialized();
        Texture::InitializeClass();
        m_PreviousFactory = GetRealGfxDeviceFactory(kGfxRendererMetal);
        SetRealGfxDeviceFactory(kGfxRendererMetal, &MakeMetalGfxDevice);
        SetSelectedRenderingAPIQuery(&MetalRenderingAPI);
        // As the engine's start-up does: interned vertex formats forget the
        // device's declarations when it goes.
        CallbackArray& destroying = GetGfxDeviceLifetimeCallbacks().deviceDestroying;
        m_RegisteredFormatDrop = !destroying.IsRegistered(&DropMeshVertexFormatDeclarations);
        if (m_RegisteredFormatDrop)
            destroying.Register(&DropMeshVertexFormatDeclarations);
        {
            ScopedLogCapture quiet; // the device prints its caps
            m_Device = InitializeGfxDevice();
        }
        if (m_Device == nullptr || m_Device->GetRenderer() != kGfxRendererMetal)
            return;
        RenderBufferManager::InitRenderBufferManager();
        const ShaderPackMetalTools tools = ShaderPackMetalTools::Installed();
        if (!tools.Enabled())
            return;
        const std::optional<ShaderPackShader> description = shadertest::CopyPackedShaderDescription("Tavrin/Unlit Texture");
        if (!description)
            return;
        m_Shader = shadertest::LoadPackedShader(*description, m_Shaders.Made(), true, nullptr, &tools);
        if (m_Shader == nullptr || !m_Shader->IsSupported())
            return;
        for (int m = 0; m < kMaterials; ++m)
        {
            Texture2D* texture = Object::Produce<Texture2D>();
            texture->Reset();
            texture->InitTexture(4, 4, kTexFormatRGBA32, kTextureCreationNone, 1, 1);
            std::vector<ColorRGBA32> pixels(16, ColorRGBA32(uint8_t(60 * m), uint8_t(200 - 40 * m), 90, 255));
            texture->SetPixels32(0, pixels.data(), 16);
            texture->Apply(false, false);
            m_Objects.push_back(texture);
            Material* material = Material::CreateMaterial(m_Shader, Object::kHideNone);
            material->SetTexture(ZezadoDad::FastPropertyName("_MainTex"), texture);
            material->SetColor(ZezadoDad::FastPropertyName("_Color"), ColorRGBAf(1.0f, 1.0f - 0.2f * float(m), 0.5f + 0.1f * float(m), 1.0f));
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
        for (int i = 0; i < kDrawsPerFrame; ++i)
        {
            Matrix4x4f world;
            world.SetScale(Vector3f(0.05f, 0.05f, 1.0f));
            world.m_Data[12] = float(i % 40) * 0.05f - 0.975f;
            world.m_Data[13] = float(i / 40) * 0.08f - 0.96f;
            m_Worlds.push_back(world);
        }
        RenderTextureDesc desc;
        desc.width = kTargetSize;
        desc.height = kTargetSize;
        m_Target = Object::Produce<RenderTexture>();
        m_Target->Reset();
        m_Target->SetRenderTextureDesc(desc);
        m_Target->AwakeFromLoad(AwakeFromLoadMode(4));
        m_Ready = m_Target->Create();
    }

    ~EngineMetalScene()
    {
        if (m_Device != nullptr)
            RenderTexture::SetBackbufferActive();
        RenderBufferManager::CleanupRenderBufferManager();
        if (m_Target != nullptr)
            DestroySingleObject(m_Target);
        for (Object* object : m_Objects)
            DestroySingleObject(object);
        m_Shaders.Release();
        if (m_Device != nullptr)
        {
            m_Device->FinishRendering();
            DestroyGfxDevice();
        }
        if (m_RegisteredFormatDrop)
            GetGfxDeviceLifetimeCallbacks().deviceDestroying.Unregister(&DropMeshVertexFormatDeclarations);
        SetSelectedRenderingAPIQuery(nullptr);
        SetRealGfxDeviceFactory(kGfxRendererMetal, m_PreviousFactory);
        RenderTextureMap::Cleanup();
        ResetGraphicsCapsForTests();
    }

    EngineMetalScene(const EngineMetalScene&) = delete;
    EngineMetalScene& operator=(const EngineMetalScene&) = delete;

    bool Ready() const { return m_Ready; }
    GfxDevice& Device() { return *m_Device; }
    Mesh& Quad() { return *m_Quad; }
    Material* const* Materials() const { return m_Materials.data(); }
    const Matrix4x4f* Worlds() const { return m_Worlds.data(); }
    ShaderPassContext& PassContext() { return m_PassContext; }

    // The frame's begin on the engine's current device: the camera's target
    // and matrices, as a camera sets them.
    void BeginFrame()
    {
        GfxDevice& device = *GetGfxDevice();
        device.BeginFrame();
        RenderTexture::SetActive(m_Target);
        device.SetViewport(RectInt(0, 0, kTargetSize, kTargetSize));
        device.Clear(kGfxClearAll, ColorRGBAf(0.1f, 0.1f, 0.14f, 1.0f), 1.0f, 0);
        Matrix4x4f projection;
        projection.SetOrtho(-1, 1, -1, 1, -1, 1);
        device.SetViewMatrix(Matrix4x4f::identity);
        device.SetProjectionMatrix(projection);
        device.UpdateViewProjectionMatrix();
    }
    // The frame's end: presented, as the player loop ends a frame.
    void EndFrame()
    {
        GfxDevice& device = *GetGfxDevice();
        device.EndFrame();
        device.PresentFrame();
    }
    // Waits until the GPU thread ran every committed frame.
    void WaitForGpu() { m_Rig.device->WaitUntilIdle(); }

private:
    // The test host's Metal layer outlives the device made over it.
    metaltestrig::MetalHostRig m_Rig;
    ScopedGfxThreadingModeOption m_Mode{kGfxThreadingModeDirect};
    shadertest::ScopedBuiltinParamNames m_Names;
    RealGfxDeviceFactory m_PreviousFactory = nullptr;
    bool m_RegisteredFormatDrop = false;
    GfxDevice* m_Device = nullptr;
    shadertest::ScopedPackedShaders m_Shaders;
    Shader* m_Shader = nullptr;
    std::vector<Object*> m_Objects;
    std::vector<Material*> m_Materials;
    std::vector<Matrix4x4f> m_Worlds;
    Mesh* m_Quad = nullptr;
    RenderTexture* m_Target = nullptr;
    ShaderPassContext m_PassContext;
    bool m_Ready = false;
};

// The frame's 1,000 draws through the engine's mesh draw with a material,
// on whichever device the engine's slots hold (read by the draw itself).
TAVRIN_BENCH_OPAQUE int DrawMaterialFrame(Mesh& quad, Material* const* materials, const Matrix4x4f* worlds, ShaderPassContext& context)
{
    int drawn = 0;
    for (int i = 0; i < kDrawsPerFrame; ++i)
        drawn += DrawMeshWithMaterial(quad, 0, *materials[i % kMaterials], 0, context, worlds[i]) ? 1 : 0;
    return drawn;
}

// One frame on the engine's current device, only its draws timed; on Metal
// its end also waits for the GPU thread. The untimed begin and end (not the
// wait) are added to `untimedSeconds`. False when a draw failed.
bool RunMaterialFrame(benchmark::State& state, EngineMetalScene& scene, bool waitForGpu, double& untimedSeconds)
{
    state.PauseTiming();
    auto start = std::chrono::steady_clock::now();
    scene.BeginFrame();
    untimedSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.ResumeTiming();
    const int drawn = DrawMaterialFrame(scene.Quad(), scene.Materials(), scene.Worlds(), scene.PassContext());
    state.PauseTiming();
    start = std::chrono::steady_clock::now();
    scene.EndFrame();
    untimedSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (waitForGpu)
        scene.WaitForGpu();
    state.ResumeTiming();
    return drawn == kDrawsPerFrame;
}

// A warm frame on Metal: pipelines, states and buffers made, the mesh
// uploaded, whatever the engine makes on first use made by the Metal device.
// The frame's command buffer must hold its 1,000 indexed draws once the GPU
// thread ran it. An empty string when it does, else what went wrong.
std::string WarmFrame(EngineMetalScene& scene)
{
    scene.BeginFrame();
    const int drawn = DrawMaterialFrame(scene.Quad(), scene.Materials(), scene.Worlds(), scene.PassContext());
    const std::shared_ptr<mtl::CommandBuffer> buffer = GetMetalGfxDeviceCore()->GetContext().GetCommandBuffer(false);
    scene.EndFrame();
    scene.WaitForGpu();
    if (drawn != kDrawsPerFrame)
        return "a material draw failed";
    size_t encoded = 0;
    for (const mtl::RecordedWork& work : buffer != nullptr ? buffer->Work() : std::vector<mtl::RecordedWork>())
        encoded += work.kind == mtl::RecordedWork::kDrawIndexed && work.indexCount == 6 ? 1 : 0;
    if (encoded != size_t(kDrawsPerFrame))
        return "the frame's command buffer holds " + std::to_string(encoded) + " quad draws";
    return std::string();
}

void BM_MaterialFrame_Metal(benchmark::State& state)
{
    EngineMetalScene scene;
    if (!scene.Ready())
        return state.SkipWithError("no Metal device, Metal programs, materials or target");
    if (const std::string failed = WarmFrame(scene); !failed.empty())
        return state.SkipWithError(failed.c_str());
    bool ok = true;
    double untimed = 0.0;
    for (auto _ : state)
        ok = RunMaterialFrame(state, scene, true, untimed) && ok;
    if (!ok)
        return state.SkipWithError("a material draw failed");
    state.counters["begin_end_us_per_frame"] = 1e6 * untimed / double(state.iterations());
    state.counters["draws"] = benchmark::Counter(double(kDrawsPerFrame) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MaterialFrame_Metal)->Unit(benchmark::kMicrosecond);

// Points the engine's device slots at another device for its scope (the
// main, the thread's and the real one) and puts the previous ones back.
class ScopedEngineDevice
{
public:
    explicit ScopedEngineDevice(GfxDevice& device) : m_Main(GetGfxDevice()), m_Real(GetRealGfxDevice())
    {
        SetGfxDevice(&device);
        SetRealGfxDevice(&device);
    }
    ~ScopedEngineDevice()
    {
        SetRealGfxDevice(m_Real);
        SetGfxDevice(m_Main);
    }
    ScopedEngineDevice(const ScopedEngineDevice&) = delete;
    ScopedEngineDevice& operator=(const ScopedEngineDevice&) = delete;

private:
    GfxDevice* m_Main;
    GfxDevice* m_Real;
};

void BM_MaterialFrame_CountingDevice(benchmark::State& state)
{
    EngineMetalScene scene; // the same graphics start-up, shader, materials and mesh
    if (!scene.Ready())
        return state.SkipWithError("no Metal device, Metal programs, materials or target");
    if (const std::string failed = WarmFrame(scene); !failed.empty())
        return state.SkipWithError(failed.c_str());
    // Making a recording device copies its capabilities into the process's
    // record: it is given the Metal device's own.
    const GraphicsCaps caps = GetGraphicsCaps();
    CountingGfxDevice counting(kGfxRendererMetal, caps);
    bool ok = true;
    double untimed = 0.0;
    {
        ScopedEngineDevice current(counting);
        for (auto _ : state)
            ok = RunMaterialFrame(state, scene, false, untimed) && ok;
    }
    if (!ok)
        return state.SkipWithError("a material draw failed");
    // Every call of the frame was counted, none logged by the recording
    // device underneath (which would time its logging).
    if (const std::vector<RecordedGfxCall> logged = counting.GetCalls(); !logged.empty())
    {
        std::string operations;
        for (const RecordedGfxCall& call : logged)
            if (operations.find(call.operation + " ") == std::string::npos)
                operations += call.operation + " ";
        return state.SkipWithError(("the counting device logged calls: " + operations).c_str());
    }
    if (counting.GetDrawCount() != uint64_t(kDrawsPerFrame) * uint64_t(state.iterations()))
        return state.SkipWithError("the counting device did not see every draw");
    state.counters["draws"] = benchmark::Counter(double(kDrawsPerFrame) * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["begin_end_us_per_frame"] = 1e6 * untimed / double(state.iterations());
    state.counters["device_calls_per_frame"] = double(counting.GetCallCount()) / double(state.iterations());
}
BENCHMARK(BM_MaterialFrame_CountingDevice)->Unit(benchmark::kMicrosecond);
} // namespace
