// The per-instance fill of 1,024 draw-call instances (a colour and the two
// instance matrices) against a plain loop that looks each value up per
// instance and copies it, doing the same writes.
#include "Runtime/Allocator/Benchmarks/EngineBenchmarkMain.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/Graphics/Batching/InstancingProps.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace
{
    using ZezadoDad::FastPropertyName;
    const uint32_t kInstances = 1024;
    // Bytes per instance: a 16-byte colour at 0, a 64-byte object-to-world matrix at 16 and a
    // 64-byte world-to-object matrix at 80, so 16 + 64 + 64 = 144. The offsets registered below
    // and those in the plain loop must agree with this.
    const int kStride = 144;

    struct Fixture
    {
        Fixture()
        {
            props.NewConstant(FastPropertyName("_Color"), 0, kShaderParamFloat, 1, 4, kStride, 0);
            props.NewConstant(FastPropertyName("zelto_ObjectToWorldArray"), 0, kShaderParamFloat, 4, 4, kStride, 16);
            props.NewConstant(FastPropertyName("zelto_WorldToObjectArray"), 0, kShaderParamFloat, 4, 4, kStride, 80);
            props.FindBuiltinPropsToCombine();
            block = ShaderPropertySheet::Create(kMemTempAlloc);
            std::vector<float> colors(kInstances * 4), matrices;
            for (uint32_t i = 0; i < kInstances; ++i)
            {
                // Only the red component varies by instance; the other three stay zero.
                colors[i * 4] = float(i);
                Matrix4x4f m;
                m.SetIdentity();
                m.GetPtr()[12] = float(i);
                matrices.insert(matrices.end(), m.GetPtr(), m.GetPtr() + 16);
            }
            // Sheets hold at most 1023 elements per array.
            block->SetArrayProperty(FastPropertyName("_Color"), kShaderPropertyVector, colors.data(), 1023);
            // The sheet gets no world-to-object array, so the plain loop has to compute that
            // matrix by inverting this one.
            block->SetArrayProperty(FastPropertyName("zelto_ObjectToWorldArray"), kShaderPropertyMatrix, matrices.data(), 1023);
            bytes.resize(kInstances * kStride);
        }
        ~Fixture() { block->Release(); }
        InstancingProps props;
        ShaderPropertySheet* block;
        std::vector<uint8_t> bytes;
    };

    // Kept out of line so that the compiler cannot merge it into the benchmark loop and hoist work
    // across iterations.
    __attribute__((noinline)) void NaiveFill(uint8_t* dst, const ShaderPropertySheet& block, uint32_t count)
    {
        for (uint32_t i = 0; i < count; ++i)
        {
            uint8_t* slot = dst + i * kStride;
            // Looked up again for every instance on purpose, since the repeated lookup is the cost
            // this loop represents.
            const int colorIndex = block.FindPropertyIndex(FastPropertyName("_Color"), kShaderPropertyVector);
            if (colorIndex >= 0 && i < ShaderPropertySheet::GetDescArraySize(block.GetDesc(colorIndex)))
                std::memcpy(slot, block.GetValueAt<float>(ShaderPropertySheet::GetDescOffset(block.GetDesc(colorIndex))) + i * 4, 16);
            uint32_t n = 0;
            const Matrix4x4f* m = block.GetMatrixArrayFromScript(FastPropertyName("zelto_ObjectToWorldArray"), n);
            // The arrays hold 1023 elements, so instance 1023 fails this test and the colour test
            // above, and its slot keeps the bytes it had.
            if (i < n)
            {
                std::memcpy(slot + 16, m[i].GetPtr(), 64);
                InvertMatrix4x4_General3D(m[i].GetPtr(), reinterpret_cast<float*>(slot + 80));
            }
        }
    }

    void BM_InstancedFill(benchmark::State& state)
    {
        Fixture f;
        void* buffers[1] = {f.bytes.data()};
        // Built once outside the timed loop, so only the fill itself is measured.
        Instancing::DrawAPIArgs args(f.block, nullptr, nullptr, nullptr, -1, -1, nullptr);
        for (auto _ : state)
        {
            f.props.FillDrawAPI(buffers, 0, kInstances, nullptr, args);
            // Makes the written bytes count as used, and the clobber after it forces the stores to
            // happen, so the optimiser cannot drop the fill.
            benchmark::DoNotOptimize(f.bytes.data());
            benchmark::ClobberMemory();
        }
        state.SetItemsProcessed(state.iterations() * kInstances);
    }
    BENCHMARK(BM_InstancedFill);

    void BM_NaiveFillLoop(benchmark::State& state)
    {
        Fixture f;
        for (auto _ : state)
        {
            NaiveFill(f.bytes.data(), *f.block, kInstances);
            benchmark::DoNotOptimize(f.bytes.data());
            benchmark::ClobberMemory();
        }
        state.SetItemsProcessed(state.iterations() * kInstances);
    }
    BENCHMARK(BM_NaiveFillLoop);
}
