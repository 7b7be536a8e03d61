// ETC2 RGB decode speed in pixels per second: a 1024 x 1024 image of
// pseudo-random blocks (every mode appears) into RGBA8888.
#include "Runtime/Graphics/TextureDecompression.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
    void BM_DecodeETC2_RGB_RGBA8888(benchmark::State& state)
    {
        const int size = 1024;
        // ETC2 RGB stores each 4 x 4 block in 8 bytes, so 256 x 256 blocks take 524,288 bytes.
        std::vector<uint8_t> blocks(size_t(size / 4) * (size / 4) * 8);
        uint32_t seed = 12345;
        for (uint8_t& b : blocks)
        {
            // Unsigned overflow wraps, and the fixed seed gives the same blocks on every run. The
            // top byte is used because the low bits of such a generator repeat after short
            // periods.
            seed = seed * 1664525u + 1013904223u;
            b = uint8_t(seed >> 24);
        }
        std::vector<uint8_t> out(size_t(size) * size * 4);
        for (auto _ : state)
        {
            const bool ok = DecompressNativeTextureFormat(kFormatRGB_ETC2_UNorm, kFormatRGBA8_UNorm, size, size, blocks.data(), blocks.size(), size,
                                                          size, out.data());
            benchmark::DoNotOptimize(ok);
            benchmark::ClobberMemory();
        }
        // The 64-bit iteration count comes first, so the product is not computed in int.
        state.SetItemsProcessed(state.iterations() * size * size);
    }
}

BENCHMARK(BM_DecodeETC2_RGB_RGBA8888)->Unit(benchmark::kMillisecond);
