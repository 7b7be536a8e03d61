// The per-draw writes of the Metal device against their obvious peers, in
// the same run:
// - ConstantBuffersMetal::WriteConstant into a written block (8, 16 and 64
//   bytes, from sixteen sources in turn), and into a bound block with
//   unchanged data (skipped by the comparison), against memcpy of the same
//   bytes from the same sources to the same memory, called through a
//   pointer so it is not inlined;
// - MetalScratchBuffer::Reserve of 256-byte placements, 1,000 a frame with
//   the GPU one frame behind, against malloc of the same sizes freed at the
//   same frame ends. The counters report the engine allocations and the
//   native buffers added once the pool has warmed up (steady state: 0).
#include "Platform/Metal/Metal.h"
#include "Runtime/Allocator/BaseAllocator.h"
#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/GfxDevice/metal/ConstantBuffersMetal.h"
#include "Runtime/GfxDevice/metal/GfxDeviceMetal.h"
#include "Runtime/GfxDevice/metal/MetalCaps.h"
#include "Runtime/GfxDevice/metal/MetalScratchBuffer.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
constexpr int kPlacementsPerFrame = 1000;
constexpr uint32_t kPlacement = 256;

size_t LiveAllocations()
{
    MemoryManager& manager = GetMemoryManager();
    size_t total = 0;
    for (int i = 0; i < manager.GetAllocatorCount(); ++i)
        if (BaseAllocator* allocator = manager.GetAllocatorAtIndex(i))
            total += allocator->GetNumberOfAllocations();
    return total;
}

// The device and frame numbers a scratch buffer needs, put back afterwards.
struct MetalRig
{
    MetalRig() : savedFrame(metal::g_FrameCounter.load()), savedSafe(metal::g_SafeFrame.load())
    {
        metal::g_Device = std::make_shared<mtl::Device>();
        metal::g_FrameCounter = 1;
        metal::g_SafeFrame = 0;
    }
    ~MetalRig()
    {
        metal::g_Device.reset();
        metal::g_FrameCounter = savedFrame;
        metal::g_SafeFrame = savedSafe;
    }
    // A frame ends and the GPU finishes the one before it.
    static void NextFrame()
    {
        const uint32_t frame = metal::g_FrameCounter.fetch_add(1) + 1;
        metal::g_SafeFrame = frame - 1;
    }
    uint32_t savedFrame;
    uint32_t savedSafe;
};

void* (*volatile g_Memcpy)(void*, const void*, size_t) = &std::memcpy;
void* (*volatile g_Malloc)(size_t) = &std::malloc;
void (*volatile g_Free)(void*) = &std::free;

// One constant buffer of `size` bytes in a block of four.
struct ConstantsRig
{
    explicit ConstantsRig(uint32_t size) : scratch(MetalScratchBuffer::kTypeShared, 0x400000, 16, 4, 0)
    {
        constants.SetScratchBuffer(&scratch);
        constants.Reset();
        for (uint32_t i = 0; i < 4; ++i)
            constants.RegisterConstantBuffer(MakeCbKey(i + 1, size), size, false, kMetalShaderVertex, int(i));
        std::vector<uint8_t> zero(size, 0);
        constants.WriteConstant(0, 0, zero.data(), size);
    }
    MetalRig rig;
    MetalScratchBuffer scratch;
    ConstantBuffersMetal constants;
};

// Distinct source values taken in turn, so every write brings new bytes, and
// bytes written long before they are read, as a material's values are.
// (Changing one byte of a single source just before each copy made both
// sides wait on a failed store forwarding, which hid everything else.)
struct Sources
{
    static constexpr uint32_t kCount = 16;
    Sources()
    {
        for (uint32_t i = 0; i < kCount; ++i)
            for (uint32_t j = 0; j < 64; ++j)
                bytes[i][j] = uint8_t(i * 64 + j + 1);
    }
    const uint8_t* Next() { return bytes[next++ % kCount]; }
    alignas(64) uint8_t bytes[kCount][64];
    uint32_t next = 0;
};

void BM_WriteConstant(benchmark::State& state)
{
    const uint32_t length = uint32_t(state.range(0));
    ConstantsRig r(length);
    Sources sources;
    for (auto _ : state)
        benchmark::DoNotOptimize(r.constants.WriteConstant(2, 0, sources.Next(), length));
    state.SetBytesProcessed(int64_t(state.iterations()) * length);
}
BENCHMARK(BM_WriteConstant)->Arg(8)->Arg(16)->Arg(64);

void BM_WriteConstantUnchangedIntoBoundBlock(benchmark::State& state)
{
    const uint32_t length = uint32_t(state.range(0));
    ConstantsRig r(length);
    uint8_t data[64];
    std::memset(data, 1, sizeof(data));
    r.constants.WriteConstant(2, 0, data, length);
    r.constants.SetBuffers();
    for (auto _ : state)
        benchmark::DoNotOptimize(r.constants.WriteConstant(2, 0, data, length));
    state.SetBytesProcessed(int64_t(state.iterations()) * length);
}
BENCHMARK(BM_WriteConstantUnchangedIntoBoundBlock)->Arg(16)->Arg(64);

// The peer: the same bytes copied into the same scratch memory.
void BM_MemcpyConstant(benchmark::State& state)
{
    const uint32_t length = uint32_t(state.range(0));
    ConstantsRig r(length);
    uint8_t* target = r.constants.GetBlockCPUAddress(kMetalCbDefault) + r.constants.GetRecord(2).offset;
    Sources sources;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(g_Memcpy(target, sources.Next(), length));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * length);
}
BENCHMARK(BM_MemcpyConstant)->Arg(8)->Arg(16)->Arg(64);

void BM_ScratchReserve(benchmark::State& state)
{
    MetalRig rig;
    MetalScratchBuffer scratch(MetalScratchBuffer::kTypeShared, 0x400000, 16, 4, 0);
    MetalScratchBufferArea area;
    // Warm-up: the pool reaches its working size.
    for (int f = 0; f < 8; ++f)
    {
        for (int i = 0; i < kPlacementsPerFrame; ++i)
            scratch.Reserve(kPlacement, &area, 64);
        scratch.SwapBuffers();
        MetalRig::NextFrame();
    }
    const size_t before = LiveAllocations();
    const uint32_t poolBefore = scratch.GetPoolSize();
    int placed = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(scratch.Reserve(kPlacement, &area, 64));
        if (++placed == kPlacementsPerFrame)
        {
            placed = 0;
            scratch.SwapBuffers();
            MetalRig::NextFrame();
        }
    }
    state.counters["live_allocations_added"] = double(LiveAllocations() - before);
    state.counters["pool_blocks_added"] = double(scratch.GetPoolSize()) - double(poolBefore);
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_ScratchReserve);

// The peer: the same placements from the C heap, freed at each frame end.
void BM_MallocPlacement(benchmark::State& state)
{
    std::vector<void*> frame;
    frame.reserve(kPlacementsPerFrame);
    for (auto _ : state)
    {
        void* p = g_Malloc(kPlacement);
        benchmark::DoNotOptimize(p);
        frame.push_back(p);
        if (frame.size() == size_t(kPlacementsPerFrame))
        {
            for (void* q : frame)
                g_Free(q);
            frame.clear();
        }
    }
    for (void* q : frame)
        g_Free(q);
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_MallocPlacement);
} // namespace
