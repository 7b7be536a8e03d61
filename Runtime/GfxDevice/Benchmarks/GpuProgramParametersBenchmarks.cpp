// Preparing a 20-parameter value stream (8 floats, 8 vectors, 4 matrices,
// all from the material's sheet) against copying the same finished bytes
// with memcpy: the copy is the lower bound any preparation must pay.
#include "Runtime/GfxDevice/BuiltinShaderParamsNames.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Strings/StringUtilities.h"

#include <benchmark/benchmark.h>
#include <cstring>

namespace
{
    // Both benchmarks build this fixture, so the prepared stream and the copied bytes come from
    // one layout. The parameters lie back to back: floats in bytes 0 to 31, vectors in 32 to 159,
    // matrices in 160 to 415.
    struct StreamFixture
    {
        GpuProgramParameters params{kMemShader};
        ShaderPropertySheet* local = ShaderPropertySheet::Create(kMemShader);

        StreamFixture()
        {
            // Queries of built-in names log an error and fail until this has run. Repeated calls
            // return at once, so each fixture may make one.
            InitializeBuiltinShaderParamNames();
            for (int i = 0; i < 8; ++i)
            {
                const core::string f = Format("bench_Float%d", i);
                const core::string v = Format("bench_Vector%d", i);
                // The last float, i = 7, sits at byte 28 and ends at 32, where the first vector
                // starts.
                params.AddVectorParam(f.c_str(), i * 4, 0, kShaderParamFloat, 1, -1, -1, nullptr);
                params.AddVectorParam(v.c_str(), 32 + i * 16, 0, kShaderParamFloat, 4, -1, -1, nullptr);
                local->SetFloat(ZezadoDad::FastPropertyName(f.c_str()), float(i), 0);
                local->SetVector(ZezadoDad::FastPropertyName(v.c_str()), Vector4f(float(i), 1, 2, 3), 0);
            }
            for (int i = 0; i < 4; ++i)
            {
                const core::string m = Format("bench_Matrix%d", i);
                // 160 is 32 + 8 * 16, the end of the vectors. A 4x4 float matrix takes 64 bytes,
                // so the last one starts at 352.
                params.AddMatrixParam(m.c_str(), 160 + i * 64, 0, kShaderParamFloat, 4, 4, -1, -1, nullptr);
                Matrix4x4f value;
                std::memset(&value, 0, sizeof(value));
                local->SetMatrix(ZezadoDad::FastPropertyName(m.c_str()), value, 0);
            }
            params.UpdatePrepareValuesMaximumBufferSize();
        }
        ~StreamFixture() { local->Release(); }
    };

    __attribute__((noinline)) void CopyStream(dynamic_array<uint8_t, 4>& out, const uint8_t* bytes, size_t size)
    {
        // The bytes are overwritten at once, so filling them here would add work that the lower
        // bound must not include.
        out.resize_uninitialized(size);
        std::memcpy(out.data(), bytes, size);
    }

    void BM_ValueStream_PrepareValues(benchmark::State& state)
    {
        StreamFixture fixture;
        dynamic_array<uint8_t, 4> out(kMemTempAlloc);
        for (auto _ : state)
        {
            out.clear();
            fixture.params.PrepareValues(fixture.local, nullptr, out, 0, nullptr, nullptr);
            benchmark::DoNotOptimize(out.data());
            benchmark::ClobberMemory();
        }
        // The array is cleared in each round, so its size after the loop is that of one prepared
        // stream.
        state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out.size()));
    }
    BENCHMARK(BM_ValueStream_PrepareValues);

    void BM_ValueStream_MemcpyLowerBound(benchmark::State& state)
    {
        StreamFixture fixture;
        dynamic_array<uint8_t, 4> prepared(kMemTempAlloc);
        // Prepared once, ahead of the timed loop, so that only the copy is measured.
        fixture.params.PrepareValues(fixture.local, nullptr, prepared, 0, nullptr, nullptr);
        dynamic_array<uint8_t, 4> out(kMemTempAlloc);
        for (auto _ : state)
        {
            out.clear();
            CopyStream(out, prepared.data(), prepared.size());
            benchmark::DoNotOptimize(out.data());
            benchmark::ClobberMemory();
        }
        state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out.size()));
    }
    BENCHMARK(BM_ValueStream_MemcpyLowerBound);
}
