// Setting world, view and projection on a device and reading the combined
// matrices, against the same arithmetic on plain Matrix4x4f values. Both
// sides do the work a draw's transform set-up needs: the view and its
// inverse, the projection in the device's clip convention, view-projection
// and world-view.
#include "Runtime/Allocator/Benchmarks/EngineBenchmarkMain.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/Testing/RecordingGfxDevice.h"
#include "Runtime/Math/Matrix4x4.h"

#include <benchmark/benchmark.h>
#include <random>
#include <vector>

namespace
{
    constexpr size_t kSets = 256;

    struct TransformSet
    {
        Matrix4x4f world, view, projection;
    };

    std::vector<TransformSet> MakeSets()
    {
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> d(-3, 3);
        std::vector<TransformSet> sets(kSets);
        for (TransformSet& s : sets)
        {
            s.world.SetTranslate(Vector3f(d(rng), d(rng), d(rng)));
            s.world.m_Data[0] = 1.0f + d(rng) * 0.1f;
            s.view.SetTranslate(Vector3f(d(rng), d(rng), d(rng)));
            s.view.m_Data[5] = 1.0f + d(rng) * 0.1f;
            s.projection.SetPerspective(40.0f + d(rng), 1.5f, 0.3f, 100.0f);
        }
        return sets;
    }

    // The plain peer: the same results in plain matrices, behind a call the
    // compiler cannot inline.
    struct PlainTransforms
    {
        Matrix4x4f world, view, inverseView, projection, deviceProjection, viewProjection, worldView;
    };

    __attribute__((noinline)) void PlainSetAndRead(PlainTransforms& t, const TransformSet& s, bool reverseZ)
    {
        t.view = s.view;
        InvertMatrix4x4_General3D(s.view.GetPtr(), t.inverseView.GetPtr());
        t.projection = s.projection;
        t.deviceProjection = s.projection;
        const float factor = reverseZ ? -0.5f : 0.5f;
        for (int c = 0; c < 4; ++c)
            t.deviceProjection.Get(2, c) = factor * t.deviceProjection.Get(2, c) + 0.5f * t.deviceProjection.Get(3, c);
        MultiplyMatrices4x4(t.deviceProjection.GetPtr(), t.view.GetPtr(), t.viewProjection.GetPtr());
        t.world = s.world;
        MultiplyMatrices4x4(t.view.GetPtr(), t.world.GetPtr(), t.worldView.GetPtr());
    }

    // The device recomputes view-projection when the view changes and again
    // when the caller asks after a new projection; this peer does both
    // products too, so the difference left is the device's own bookkeeping.
    __attribute__((noinline)) void PlainSetAndReadBothProducts(PlainTransforms& t, const TransformSet& s, bool reverseZ)
    {
        MultiplyMatrices4x4(t.deviceProjection.GetPtr(), s.view.GetPtr(), t.viewProjection.GetPtr());
        PlainSetAndRead(t, s, reverseZ);
    }

    void BM_Transforms_GfxDevice(benchmark::State& state)
    {
        const std::vector<TransformSet> sets = MakeSets();
        RecordingGfxDevice device{ RecordingGfxDeviceOptions() };
        GfxDevice& gfx = device;
        size_t i = 0;
        for (auto _ : state)
        {
            const TransformSet& s = sets[i++ % kSets];
            gfx.SetViewMatrix(s.view);
            gfx.SetProjectionMatrix(s.projection);
            gfx.UpdateViewProjectionMatrix();
            gfx.SetWorldMatrix(s.world);
            benchmark::DoNotOptimize(gfx.GetWorldViewMatrix().m_Data[0]);
            benchmark::DoNotOptimize(gfx.GetBuiltinParamValues().GetMatrixParam(kShaderMatViewProj).m_Data[0]);
        }
        state.SetItemsProcessed(int64_t(state.iterations()));
        ResetGraphicsCapsForTests();
    }
    BENCHMARK(BM_Transforms_GfxDevice);

    void BM_Transforms_PlainMatrices(benchmark::State& state)
    {
        const std::vector<TransformSet> sets = MakeSets();
        PlainTransforms t;
        size_t i = 0;
        for (auto _ : state)
        {
            PlainSetAndRead(t, sets[i++ % kSets], GetGraphicsCaps().usesReverseZ);
            benchmark::DoNotOptimize(t.worldView.m_Data[0]);
            benchmark::DoNotOptimize(t.viewProjection.m_Data[0]);
        }
        state.SetItemsProcessed(int64_t(state.iterations()));
    }
    BENCHMARK(BM_Transforms_PlainMatrices);

    void BM_Transforms_PlainMatricesBothProducts(benchmark::State& state)
    {
        const std::vector<TransformSet> sets = MakeSets();
        PlainTransforms t;
        t.deviceProjection.SetIdentity();
        size_t i = 0;
        for (auto _ : state)
        {
            PlainSetAndReadBothProducts(t, sets[i++ % kSets], GetGraphicsCaps().usesReverseZ);
            benchmark::DoNotOptimize(t.worldView.m_Data[0]);
            benchmark::DoNotOptimize(t.viewProjection.m_Data[0]);
        }
        state.SetItemsProcessed(int64_t(state.iterations()));
    }
    BENCHMARK(BM_Transforms_PlainMatricesBothProducts);
}

TAVRIN_BENCHMARK_MAIN()
