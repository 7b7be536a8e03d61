/*
 * Times LZ4 decoding of the same data through Lz4Decompressor and through a direct library call.
 * Sample builds the input and each benchmark compresses it before its timed loop, so only decoding
 * is measured and the two results can be compared size by size.
 */
#include "Runtime/Compression/Decompressor.h"

#include <benchmark/benchmark.h>
#include <lz4.h>
#include <vector>

namespace
{
    std::vector<uint8_t> Sample(size_t size)
    {
        std::vector<uint8_t> data(size);
        uint32_t state = 1;
        for (size_t i = 0; i < size; ++i)
        {
            state = state * 1103515245u + 12345u;
            // Of every 64 bytes the first 40 are letters that LZ4 can match and the last 24 come
            // from the generator: i = 64 gives 'a' + 18, which is 's'.
            data[i] = (i % 64 < 40) ? uint8_t('a' + i % 23) : uint8_t(state >> 24);
        }
        return data;
    }
}

// The engine's LZ4 block path against calling the library directly: the layer
// should cost nothing measurable.
static void BM_Lz4DecompressMemory(benchmark::State& state)
{
    std::vector<uint8_t> original = Sample(size_t(state.range(0)));
    std::vector<uint8_t> packed(LZ4_compressBound(int(original.size())));
    // Cut to the real compressed length, because the block decoder must be given the exact size of
    // the block.
    packed.resize(size_t(LZ4_compress_default(reinterpret_cast<const char*>(original.data()), reinterpret_cast<char*>(packed.data()), int(original.size()), int(packed.size()))));
    std::vector<uint8_t> out(original.size());
    Lz4Decompressor d;
    for (auto _ : state)
    {
        // DecompressMemory writes both sizes on success, so they are set afresh for each pass.
        size_t srcSize = packed.size(), dstSize = out.size();
        benchmark::DoNotOptimize(d.DecompressMemory(packed.data(), &srcSize, out.data(), &dstSize));
    }
    // Throughput counts decoded bytes, not compressed ones.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(original.size()));
}
BENCHMARK(BM_Lz4DecompressMemory)->Arg(128 * 1024)->Arg(4 << 20);

static void BM_Lz4LibraryDirect(benchmark::State& state)
{
    std::vector<uint8_t> original = Sample(size_t(state.range(0)));
    std::vector<uint8_t> packed(LZ4_compressBound(int(original.size())));
    packed.resize(size_t(LZ4_compress_default(reinterpret_cast<const char*>(original.data()), reinterpret_cast<char*>(packed.data()), int(original.size()), int(packed.size()))));
    std::vector<uint8_t> out(original.size());
    for (auto _ : state)
        benchmark::DoNotOptimize(LZ4_decompress_safe(reinterpret_cast<const char*>(packed.data()), reinterpret_cast<char*>(out.data()), int(packed.size()), int(out.size())));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(original.size()));
}
BENCHMARK(BM_Lz4LibraryDirect)->Arg(128 * 1024)->Arg(4 << 20);
