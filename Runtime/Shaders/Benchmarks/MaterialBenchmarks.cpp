// One frame of a material: write a colour and a float into its runtime sheet
// and pack the per-material constant buffer (eight members of mixed types),
// against writing the same 64 bytes with memcpy. Both sides go through a call
// the compiler cannot inline. The "storageMoves" counter counts frames in
// which the sheet's or the buffer's storage moved (a reallocation); the goal
// is 0 after the first frame.
#include "Runtime/Shaders/SharedMaterialData.h"

#include "Runtime/Allocator/Benchmarks/EngineBenchmarkMain.h"
#include "Runtime/Math/FloatToHalfConverter.h"

#include <benchmark/benchmark.h>

#include <cstring>

using ZezadoDad::FastPropertyName;

namespace
{
    struct Fixture
    {
        SharedMaterialData data{ kMemShader };
        PerMaterialCBLayout layout;
        FastPropertyName color{ "_BenchColor" }, gloss{ "_BenchGloss" }, tint{ "_BenchTint" }, count{ "_BenchCount" };

        Fixture()
        {
            FloatToHalfConverter::InitializePrecomputeTables();
            data.properties.SetVector(color, Vector4f(1, 0, 0, 1), 0);
            data.properties.SetFloat(gloss, 0.5f, 0);
            data.properties.SetVector(tint, Vector4f(0.2f, 0.3f, 0.4f, 1), 0);
            data.properties.SetFloat(count, 3.0f, 0);
            layout.size = 64;
            layout.members.push_back({ color, 1, 0, 4, PerMaterialCBLayout::kFloat });
            layout.members.push_back({ gloss, 0, 16, 1, PerMaterialCBLayout::kFloat });
            layout.members.push_back({ count, 0, 20, 1, PerMaterialCBLayout::kInt });
            layout.members.push_back({ count, 0, 24, 1, PerMaterialCBLayout::kBool });
            layout.members.push_back({ gloss, 0, 26, 1, PerMaterialCBLayout::kHalf });
            layout.members.push_back({ count, 0, 28, 1, PerMaterialCBLayout::kShort });
            layout.members.push_back({ tint, 1, 32, 4, PerMaterialCBLayout::kFloat });
            layout.members.push_back({ tint, 1, 48, 4, PerMaterialCBLayout::kHalf });
        }
    };

    __attribute__((noinline)) void MaterialFrame(SharedMaterialData& data, const PerMaterialCBLayout& layout,
        FastPropertyName color, FastPropertyName gloss, float v)
    {
        data.properties.SetVector(color, Vector4f(v, 0, 0, 1), 0);
        data.properties.SetFloat(gloss, v, 0);
        data.UpdatePerMaterialCB(layout);
    }

    __attribute__((noinline)) void MemcpyFrame(uint8_t* dst, const uint8_t* src, float v)
    {
        std::memcpy(dst, &v, 4);
        std::memcpy(dst + 16, &v, 4);
        std::memcpy(dst + 4, src + 4, 60);
    }

    void BM_MaterialSetAndPackCB(benchmark::State& state)
    {
        Fixture f;
        MaterialFrame(f.data, f.layout, f.color, f.gloss, 0.0f);
        const uint8_t* values = f.data.properties.GetValueData();
        const uint8_t* cb = f.data.GetPerMaterialCB().data();
        int64_t moves = 0;
        float v = 0.0f;
        for (auto _ : state)
        {
            MaterialFrame(f.data, f.layout, f.color, f.gloss, v);
            v += 1.0f / 1024.0f;
            moves += (f.data.properties.GetValueData() != values) || (f.data.GetPerMaterialCB().data() != cb);
            benchmark::DoNotOptimize(f.data.GetPerMaterialCB().data());
        }
        state.counters["storageMoves"] = double(moves);
    }
    BENCHMARK(BM_MaterialSetAndPackCB);

    void BM_MemcpySameBytes(benchmark::State& state)
    {
        alignas(16) uint8_t src[64] = {};
        alignas(16) uint8_t dst[64];
        float v = 0.0f;
        for (auto _ : state)
        {
            MemcpyFrame(dst, src, v);
            v += 1.0f / 1024.0f;
            benchmark::DoNotOptimize(dst);
            benchmark::ClobberMemory();
        }
    }
    BENCHMARK(BM_MemcpySameBytes);
}
