// The Metal draw path: CommonDrawSetup when nothing changed since the last
// draw against the same set-up with the raster and depth-stencil state
// changed before every draw; and a frame of 1,000 material draws (program
// set with its prepared values and texture, world matrix, draw) on the
// Metal device against the same calls on a device that only counts them,
// so the ratio is what the Metal device adds to the engine's own work of
// the frame (the value streams, the calls).
#include "Runtime/GfxDevice/DeviceStates.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/GfxDevice/Testing/RecordingGfxDevice.h"
#include "Runtime/GfxDevice/metal/GpuProgramMetal.h"
#include "Runtime/GfxDevice/metal/Tests/MetalTestSurfaces.h"

#include <benchmark/benchmark.h>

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

void BM_MaterialFrame_Metal(benchmark::State& state)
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
BENCHMARK(BM_MaterialFrame_Metal)->Unit(benchmark::kMicrosecond);

void BM_MaterialFrame_CountingDevice(benchmark::State& state)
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
BENCHMARK(BM_MaterialFrame_CountingDevice)->Unit(benchmark::kMicrosecond);
} // namespace
