// The forward lights' per-object decision against its floor:
// - FindForwardLightsForObject with no candidate (every object of the
//   makeup scene) and with eight point-light candidates (four pixel lights,
//   four vertex lights), appending blocks to one reused array;
// - the peer: copying one block's worth of SH constants (the least any
//   per-object lighting must do), through a call the compiler cannot
//   inline.
// Each figure counts the array's regrowths after warm-up ("grows"): 0 means
// the measured path allocated nothing.
#include "Runtime/Camera/ForwardLights.h"
#include "Runtime/Camera/RenderLoops/LightProbeSampling.h"
#include "Runtime/Graphics/RenderNode.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace ForwardLightsBenchmarks
{
    constexpr int kObjects = 256;

    struct Lights
    {
        Lights()
        {
            for (int i = 0; i < 8; ++i)
            {
                SharedLightData* d = SharedLightData::Create(kMemRenderer);
                d->Reset();
                d->m_LightToWorld.SetTranslate(Vector3f(float(i), 1, 2));
                d->Precalc();
                ActiveLight& a = active.lights.emplace_back();
                a.light = d;
                a.lightType = kLightPoint;
                a.position = Vector3f(float(i), 1, 2);
                a.range = 10.0f;
                a.luminance = 1.0f;
                a.cullingMask = 0xFFFFFFFFu;
                candidates[i] = CulledLight{uint32_t(i), 8.0f - float(i)};
            }
            active.numOnScreenPointLights = 8;
            SphericalHarmonicsL2 ambient;
            ambient.AddAmbientLight(ColorRGBAf(0.2f, 0.3f, 0.4f, 1));
            probes.Init(ambient, 1.0f, nullptr);
        }
        ActiveLights active;
        CulledLight candidates[8];
        LightProbeContext probes;
        RenderNode node;
    };

    void Run(benchmark::State& state, unsigned count)
    {
        Lights lights;
        ForwardLightsBlockArray blocks(kMemTempAlloc);
        FindForwardLightsParams params;
        params.flags = uint8_t(1 << kForwardLightsSHModeShift);
        params.probes = &lights.probes;
        params.maxPixelLights = 4;
        // Warm-up: the array reaches its working size once.
        for (int i = 0; i < kObjects; ++i)
            FindForwardLightsForObject(blocks, lights.candidates, count, lights.active, lights.node, nullptr, false, params, 0.0f);
        const size_t capacity = blocks.capacity();
        int64_t grows = 0;
        for (auto _ : state)
        {
            blocks.resize_uninitialized(0);
            for (int i = 0; i < kObjects; ++i)
                benchmark::DoNotOptimize(
                    FindForwardLightsForObject(blocks, lights.candidates, count, lights.active, lights.node, nullptr, false, params, 0.0f));
            grows += blocks.capacity() != capacity ? 1 : 0;
        }
        state.SetItemsProcessed(state.iterations() * kObjects);
        state.counters["grows"] = double(grows);
    }

    void BM_FindForwardLights_NoLights(benchmark::State& state) { Run(state, 0); }
    void BM_FindForwardLights_EightLights(benchmark::State& state) { Run(state, 8); }

    // The peer: one SH block copied per object, out of line.
    __attribute__((noinline)) void CopySHBlock(Vector4f* destination, const Vector4f* source)
    {
        std::memcpy(destination, source, sizeof(Vector4f) * 7);
    }

    void BM_CopyOneSHBlock(benchmark::State& state)
    {
        Lights lights;
        static Vector4f destination[kObjects][7];
        void (*volatile copy)(Vector4f*, const Vector4f*) = &CopySHBlock;
        for (auto _ : state)
        {
            for (int i = 0; i < kObjects; ++i)
                copy(destination[i], lights.probes.m_AmbientSHConstants);
            benchmark::ClobberMemory();
        }
        state.SetItemsProcessed(state.iterations() * kObjects);
    }

    BENCHMARK(BM_FindForwardLights_NoLights);
    BENCHMARK(BM_FindForwardLights_EightLights);
    BENCHMARK(BM_CopyOneSHBlock);
}
