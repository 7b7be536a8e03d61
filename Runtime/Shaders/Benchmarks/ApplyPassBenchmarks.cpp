// One draw's pass set-up: Pass::ApplyPass with warm variant caches and
// device states (variant look-up for two stages, parameter values prepared
// from the material's and the global sheet, four state objects), against
// handing the device the same programs with value streams prepared once
// beforehand and the same four state objects. Both sides reach the device
// through the same calls, from a shared library (the peer's is its own, see
// ApplyPassPeer.h), and the timed loop calls each side directly.
//
// BM_ApplyPassWarmDeviceHeld is the same draw from a caller that holds the
// thread's device (as the peer is handed it), so the thread-key look-up of
// the device is not timed. BM_PartDeviceCallsCounted is the peer with the
// device work every pass application does besides (the set-pass statistic,
// the built-in block's dirty flag): the same device work as a warm ApplyPass.
//
// The device is the recording test device with the per-draw operations
// reduced to storing their arguments, so neither side pays for call logging.
// "allocsPerDraw" counts engine allocations inside ApplyPass (goal 0).
#include "Runtime/Allocator/Benchmarks/EngineBenchmarkMain.h"
#include "Runtime/GfxDevice/BuiltinShaderParamsNames.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/Testing/RecordingGfxDevice.h"
#include "Runtime/Shaders/ApplyKeywords.h"
#include "Runtime/Shaders/Benchmarks/ApplyPassPeer.h"
#include "Runtime/Shaders/IntShader.h"
#include "Runtime/Shaders/ShaderProgram.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"

#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <atomic>

using namespace ZezadoDad;
using applypasspeer::PreparedDraw;

namespace
{
    std::atomic<uint64_t> g_Allocations{ 0 };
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
    class QuietDevice : public RecordingGfxDevice
    {
    public:
        using RecordingGfxDevice::RecordingGfxDevice;
        void SetShadersThreadable(GpuProgram** programs, const GpuProgramParameters** params, const uint8_t* const* buffers) override
        {
            lastProgram = programs[kShaderVertex];
            lastParams = params[kShaderFragment];
            lastBuffer = buffers[kShaderFragment];
        }
        void SetBlendState(const DeviceBlendState* s) override { blend = s; }
        void SetDepthState(const DeviceDepthState* s) override { depth = s; }
        void SetRasterState(const DeviceRasterState* s) override { raster = s; }
        void SetStencilState(const DeviceStencilState* s, int ref) override
        {
            stencil = s;
            stencilRef = ref;
        }
        void AddSetPassStat() override { ++setPasses; }

        GpuProgram* lastProgram = nullptr;
        const GpuProgramParameters* lastParams = nullptr;
        const uint8_t* lastBuffer = nullptr;
        const DeviceBlendState* blend = nullptr;
        const DeviceDepthState* depth = nullptr;
        const DeviceRasterState* raster = nullptr;
        const DeviceStencilState* stencil = nullptr;
        int stencilRef = 0;
        int setPasses = 0;
    };

    class TestProgram : public GpuProgram
    {
    };

    GpuProgram* MakeProgram(ShaderGpuProgramType, const dynamic_array<uint8_t>&, CreateGpuProgramOutput&) { return new TestProgram(); }
    void DeleteProgram(const GpuProgram* p) { delete p; }

    GfxDevice* MakeQuietDevice(GfxDeviceRenderer renderer)
    {
        RecordingGfxDeviceOptions options;
        options.renderer = renderer;
        return ZELTO_NEW(QuietDevice, kMemGfxDevice)(options);
    }

    void AddProgram(SerializedPass& pass, int stage, std::initializer_list<const char*> vectors, bool matrix, const char* texture)
    {
        pass.m_ProgramMask |= 1u << stage;
        for (int variant = 0; variant < 4; ++variant)
        {
            SerializedSubProgram& sub = pass.m_Programs[stage].m_SubPrograms.emplace_back();
            sub.m_Code.push_back(1);
            sub.m_KeywordSet.Enable(uint32_t(10 + variant));
            int index = 0;
            if (matrix)
            {
                sub.AddMatrixParam("zelto_MatrixVP", index, 0, 0, 4);
                index += 64;
                sub.AddMatrixParam("zelto_ObjectToWorld", index, 0, 0, 4);
                index += 64;
            }
            for (const char* v : vectors)
            {
                sub.AddVectorParam(v, index, 0, 0, 4);
                index += 16;
            }
            if (texture != nullptr)
                sub.AddTextureParam(texture, 0, 0, false, 2);
        }
    }

    struct Fixture
    {
        RealGfxDeviceFactory previous = GetRealGfxDeviceFactory(kGfxRendererOpenGLES3x);
        GfxDevice* device = nullptr;
        QuietDevice* quiet = nullptr;
        IntShader* shader = nullptr;
        Pass* pass = nullptr;
        ShaderPropertySheet material{ kMemShader };
        ShaderPropertySheet global{ kMemShader };
        ShaderPassContext context;
        dynamic_array<PPtr<Shader> > dependencies{ kMemShader };

        Fixture()
        {
            InitializeBuiltinShaderParamNames();
            GfxDevice::SetGpuProgramFactory(&MakeProgram, &DeleteProgram);
            SetRealGfxDeviceFactory(kGfxRendererOpenGLES3x, &MakeQuietDevice);
            device = InitializeGfxDevice();
            quiet = static_cast<QuietDevice*>(device);
            SerializedShader tree;
            tree.m_Name = "Bench/Unlit";
            SerializedPass& p = tree.m_SubShaders.emplace_back().m_Passes.emplace_back();
            p.m_State.m_Name = "UNLIT";
            p.m_State.zTest.val = 4.0f;
            p.m_State.culling.val = 2.0f;
            p.m_State.rtBlend[0].srcBlend.val = 1.0f;
            p.m_State.rtBlend[0].colMask.val = 15.0f;
            p.m_State.stencilOp.comp.val = 8.0f;
            p.m_State.stencilOpFront.comp.val = 8.0f;
            p.m_State.stencilOpBack.comp.val = 8.0f;
            AddProgram(p, kShaderVertex, { "_MainTex_ST" }, true, nullptr);
            AddProgram(p, kShaderFragment, { "_Color", "_Tint" }, false, "_MainTex");
            shader = IntShader::CreateFromSerializedShader(tree, dependencies, false);
            shader->PostLoad(nullptr);
            pass = shader->GetSubShader(0).GetPass(0);
            material.SetVector(FastPropertyName("_Color"), Vector4f(1, 0.5f, 0.25f, 1), 0);
            material.SetVector(FastPropertyName("_MainTex_ST"), Vector4f(1, 1, 0, 0), 0);
            global.SetVector(FastPropertyName("_Tint"), Vector4f(1, 1, 1, 1), 0);
            context.properties = &global;
            context.keywords.Enable(11);
        }
        ~Fixture()
        {
            ZELTO_DELETE(shader, kMemShader);
            DestroyGfxDevice();
            SetRealGfxDevice(nullptr);
            SetThreadedGfxDevice(nullptr);
            SetRealGfxDeviceFactory(kGfxRendererOpenGLES3x, previous);
            GfxDevice::SetGpuProgramFactory(nullptr, nullptr);
        }
    };

    // What the peer hands the device, prepared once from the variants that
    // ApplyPass chooses; `bytes` holds the value streams.
    PreparedDraw PrepareDirect(Fixture& f, dynamic_array<uint8_t, 4>& bytes)
    {
        SubPrograms chosen;
        f.pass->ApplyPass(0, &f.material, f.context, nullptr, 0, 0, nullptr, &chosen, nullptr);
        size_t offsets[kShaderTypeCount] = {};
        PreparedDraw p;
        for (int stage = 1; stage < kShaderTypeCount; ++stage)
            if (chosen.programs[stage] != nullptr)
            {
                p.programs[stage] = chosen.programs[stage]->GetGpuProgram();
                p.params[stage] = &chosen.programs[stage]->GetParams();
                offsets[stage] = bytes.size();
                chosen.programs[stage]->GetParams().PrepareValues(&f.material, &f.global, bytes, 0, nullptr, nullptr);
            }
        for (int stage = 1; stage < kShaderTypeCount; ++stage)
            if (p.params[stage] != nullptr)
                p.buffers[stage] = bytes.data() + offsets[stage];
        p.states = &f.pass->GetState().GetDeviceStates()[0];
        return p;
    }

    void BM_ApplyPassWarm(benchmark::State& state)
    {
        Fixture f;
        const auto apply = [&f] { return f.pass->ApplyPass(0, &f.material, f.context, nullptr, 0, 0, nullptr, nullptr, nullptr); };
        apply();
        const uint64_t before = g_Allocations.load(std::memory_order_relaxed);
        for (auto _ : state)
            benchmark::DoNotOptimize(apply());
        const double draws = double(std::max<int64_t>(state.iterations(), 1));
        state.counters["allocsPerDraw"] = benchmark::Counter(double(g_Allocations.load(std::memory_order_relaxed) - before) / draws);
        if (f.quiet->lastProgram == nullptr || f.quiet->blend == nullptr)
            state.SkipWithError("nothing reached the device");
    }
    BENCHMARK(BM_ApplyPassWarm);

    void BM_ApplyPassWarmDeviceHeld(benchmark::State& state)
    {
        Fixture f;
        const auto apply = [&f] { return f.pass->ApplyPass(f.device, 0, &f.material, f.context, nullptr, 0, 0, nullptr, nullptr, nullptr); };
        apply();
        const uint64_t before = g_Allocations.load(std::memory_order_relaxed);
        for (auto _ : state)
            benchmark::DoNotOptimize(apply());
        const double draws = double(std::max<int64_t>(state.iterations(), 1));
        state.counters["allocsPerDraw"] = benchmark::Counter(double(g_Allocations.load(std::memory_order_relaxed) - before) / draws);
        if (f.quiet->lastProgram == nullptr || f.quiet->blend == nullptr)
            state.SkipWithError("nothing reached the device");
    }
    BENCHMARK(BM_ApplyPassWarmDeviceHeld);

    void BM_SetShadersPrecomputed(benchmark::State& state)
    {
        Fixture f;
        dynamic_array<uint8_t, 4> bytes(kMemShader);
        const PreparedDraw p = PrepareDirect(f, bytes);
        for (auto _ : state)
        {
            applypasspeer::SetShadersDirect(*f.device, p);
            benchmark::ClobberMemory();
        }
    }
    BENCHMARK(BM_SetShadersPrecomputed);
}
// Parts of BM_ApplyPassWarm on their own, for the breakdown: preparing the
// value streams of both stages, choosing the variants, and the peer's device
// calls with the device work every application does besides (the set-pass
// statistic first, the built-in block's dirty flag cleared).
namespace
{
    void BM_PartDeviceCallsCounted(benchmark::State& state)
    {
        Fixture f;
        dynamic_array<uint8_t, 4> bytes(kMemShader);
        const PreparedDraw p = PrepareDirect(f, bytes);
        const int before = f.quiet->setPasses;
        for (auto _ : state)
        {
            applypasspeer::SetShadersDirectCounted(*f.device, p);
            benchmark::ClobberMemory();
        }
        if (f.quiet->setPasses == before)
            state.SkipWithError("no set-pass counted");
    }
    BENCHMARK(BM_PartDeviceCallsCounted);

    void BM_PartPrepareValues(benchmark::State& state)
    {
        Fixture f;
        SubPrograms chosen;
        f.pass->ApplyPass(0, &f.material, f.context, nullptr, 0, 0, nullptr, &chosen, nullptr);
        dynamic_array<uint8_t, 4> bytes(kMemShader);
        for (auto _ : state)
        {
            bytes.clear();
            for (int stage = 1; stage < 3; ++stage)
                chosen.programs[stage]->GetParams().PrepareValues(&f.material, &f.global, bytes, 0, nullptr, nullptr);
            benchmark::DoNotOptimize(bytes.data());
        }
    }
    BENCHMARK(BM_PartPrepareValues);
    void BM_PartChooseVariants(benchmark::State& state)
    {
        Fixture f;
        SubPrograms chosen;
        for (auto _ : state)
        {
            benchmark::DoNotOptimize(f.pass->GetState().FindSubProgramsToUse(nullptr, f.pass, chosen, f.context));
        }
    }
    BENCHMARK(BM_PartChooseVariants);
}
