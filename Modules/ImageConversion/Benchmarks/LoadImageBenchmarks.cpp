// LoadImage of a 1024 x 1024 PNG and JPEG against libpng and libjpeg-turbo
// called directly on the same file into a buffer of the same size (the
// direct decodes live in another translation unit, so neither side inlines).
// The texture is reused between iterations, as a frame-by-frame caller does,
// and is not uploaded (no device), so both sides do the same work.
#include "Modules/ImageConversion/ImageConversion.h"
#include "Modules/ImageConversion/Tests/ImageFixtures.h"
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/Graphics/Texture2D.h"

#include "Runtime/Allocator/Benchmarks/EngineBenchmarkMain.h"

#include <benchmark/benchmark.h>

using namespace imagefixtures;

namespace
{
    const std::vector<uint8_t>& PngFile()
    {
        static const std::vector<uint8_t> file = EncodePng(MakePng(1024, 1024, 6, 8));
        return file;
    }
    const std::vector<uint8_t>& JpegFile()
    {
        static const std::vector<uint8_t> file = EncodeJpeg(1024, 1024, 3, false, 90);
        return file;
    }

    void LoadImageInto(benchmark::State& state, const std::vector<uint8_t>& file)
    {
        EnsureObjectSystemInitialized();
        Texture::InitializeClass();
        Texture2D* texture = Object::Produce<Texture2D>();
        for (auto _ : state)
        {
            const bool ok = LoadMemoryBufferIntoTextureInternal(*texture, file.data(), file.size(), kLoadImageUncompressed, false);
            benchmark::DoNotOptimize(ok);
        }
        state.SetItemsProcessed(state.iterations() * 1024 * 1024);
        DestroySingleObject(texture);
    }

    void BM_LoadImagePng(benchmark::State& state) { LoadImageInto(state, PngFile()); }
    void BM_LoadImageJpeg(benchmark::State& state) { LoadImageInto(state, JpegFile()); }

    void BM_LibpngDirect(benchmark::State& state)
    {
        for (auto _ : state)
        {
            uint32_t w = 0, h = 0;
            benchmark::DoNotOptimize(DecodePngDirect(PngFile(), w, h).data());
        }
        state.SetItemsProcessed(state.iterations() * 1024 * 1024);
    }
    void BM_LibjpegDirect(benchmark::State& state)
    {
        for (auto _ : state)
        {
            uint32_t w = 0, h = 0;
            benchmark::DoNotOptimize(DecodeJpegDirect(JpegFile(), w, h).data());
        }
        state.SetItemsProcessed(state.iterations() * 1024 * 1024);
    }
}

BENCHMARK(BM_LoadImagePng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibpngDirect)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadImageJpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibjpegDirect)->Unit(benchmark::kMillisecond);
TAVRIN_BENCHMARK_MAIN()
