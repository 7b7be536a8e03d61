// What a command costs the thread that records it: state commands and a
// typical mesh draw written through the command stream, against copying the
// same payload bytes with memcpy (through a call the compiler cannot inline
// or fold). Both write into memory that stays in cache between rounds (the
// stream is reset, the copy target is reused), so the difference is the
// stream's placement and bookkeeping.
#include "Runtime/GfxDevice/threaded/GfxCommandWriter.h"

#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/GfxDevice/RenderSurface.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace
{
    constexpr int kCommandsPerRound = 1000;

    __attribute__((noinline)) void CopyBytes(uint8_t*& out, const void* data, size_t size)
    {
        std::memcpy(out, data, size);
        out += (size + 3) & ~size_t(3);
    }
    void (*volatile g_Copy)(uint8_t*&, const void*, size_t) = CopyBytes;

    struct StatePayload
    {
        Matrix4x4f matrix;
        RectInt viewport;
        const DeviceBlendState* blend;
        const DeviceStencilState* stencil;
        int32_t stencilRef;
    };

    StatePayload MakeStatePayload()
    {
        StatePayload p;
        for (int i = 0; i < 16; ++i)
            p.matrix.m_Data[i] = float(i);
        p.viewport = RectInt(0, 0, 1920, 1080);
        p.blend = reinterpret_cast<const DeviceBlendState*>(0x1000);
        p.stencil = reinterpret_cast<const DeviceStencilState*>(0x2000);
        p.stencilRef = 3;
        return p;
    }

    struct DrawPayload
    {
        GfxBuffer* vertexBuffers[2];
        unsigned int strides[2];
        DrawBuffersRange range;
    };
}

// Four state commands a round: world matrix, viewport, blend state, stencil
// state with its reference.
static void BM_StateCommandsThroughStream(benchmark::State& state)
{
    ThreadedStreamBuffer stream(ThreadedStreamBuffer::kModeGrowable, 0, kMemGfxThread);
    GfxCommandWriter writer(stream);
    const StatePayload p = MakeStatePayload();
    for (auto _ : state)
    {
        stream.ResetGrowable();
        for (int i = 0; i < kCommandsPerRound; ++i)
        {
            writer.SetWorldMatrix(p.matrix);
            writer.SetViewport(p.viewport);
            writer.SetBlendState(p.blend);
            writer.SetStencilState(p.stencil, p.stencilRef);
        }
        writer.Publish();
        benchmark::DoNotOptimize(stream.GetCurrentSize());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kCommandsPerRound * 4);
}
BENCHMARK(BM_StateCommandsThroughStream);

static void BM_StateCommandsMemcpy(benchmark::State& state)
{
    std::vector<uint8_t> target(size_t(kCommandsPerRound) * 160);
    const StatePayload p = MakeStatePayload();
    for (auto _ : state)
    {
        uint8_t* out = target.data();
        for (int i = 0; i < kCommandsPerRound; ++i)
        {
            g_Copy(out, &p.matrix, sizeof(p.matrix));
            g_Copy(out, &p.viewport, sizeof(p.viewport));
            g_Copy(out, &p.blend, sizeof(p.blend));
            g_Copy(out, &p.stencil, sizeof(p.stencil) + sizeof(p.stencilRef));
        }
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kCommandsPerRound * 4);
}
BENCHMARK(BM_StateCommandsMemcpy);

// A typical mesh draw: index buffer, two vertex streams with strides, one
// draw range, a vertex declaration.
static void BM_DrawThroughStream(benchmark::State& state)
{
    ThreadedStreamBuffer stream(ThreadedStreamBuffer::kModeGrowable, 0, kMemGfxThread);
    GfxCommandWriter writer(stream);
    DrawPayload p = {};
    p.vertexBuffers[0] = reinterpret_cast<GfxBuffer*>(0x3000);
    p.vertexBuffers[1] = reinterpret_cast<GfxBuffer*>(0x4000);
    p.strides[0] = 32;
    p.strides[1] = 8;
    p.range.indexCount = 600;
    for (auto _ : state)
    {
        stream.ResetGrowable();
        for (int i = 0; i < kCommandsPerRound; ++i)
            writer.DrawBuffers(reinterpret_cast<GfxBuffer*>(0x5000), 2, p.vertexBuffers, p.strides, 2, &p.range, 1, reinterpret_cast<VertexDeclaration*>(0x6000));
        benchmark::DoNotOptimize(stream.GetCurrentSize());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kCommandsPerRound);
}
BENCHMARK(BM_DrawThroughStream);

static void BM_DrawMemcpy(benchmark::State& state)
{
    std::vector<uint8_t> target(size_t(kCommandsPerRound) * 160);
    DrawPayload p = {};
    struct
    {
        GfxBuffer* indexBuffer;
        uint32_t strideAndCounts;
        int32_t rangeCount;
        VertexDeclaration* decl;
    } fixed = { reinterpret_cast<GfxBuffer*>(0x5000), 0x00020102u, 1, reinterpret_cast<VertexDeclaration*>(0x6000) };
    for (auto _ : state)
    {
        uint8_t* out = target.data();
        for (int i = 0; i < kCommandsPerRound; ++i)
        {
            g_Copy(out, &fixed, sizeof(fixed));
            g_Copy(out, p.vertexBuffers, sizeof(p.vertexBuffers));
            g_Copy(out, p.strides, sizeof(p.strides));
            g_Copy(out, &p.range, sizeof(p.range));
        }
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kCommandsPerRound);
}
BENCHMARK(BM_DrawMemcpy);
