// The camera path: a 720p RGBA32 frame through LoadRawTextureData + Apply to
// the graphics device (the recording device, which keeps a copy of every
// upload as a real device's texture upload would), against the copy of the
// frame alone (memcpy through a pointer the compiler cannot inline). The
// copy-on-write counter reports the pixel copies per frame after the first.
#include "Runtime/Allocator/Benchmarks/EngineBenchmarkMain.h"
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/GfxDevice/Testing/RecordingGfxDevice.h"
#include "Runtime/Graphics/Texture2D.h"

#include <cstring>
#include <vector>

namespace
{
    constexpr int kWidth = 1280;
    constexpr int kHeight = 720;

    void* (*volatile g_Copy)(void*, const void*, size_t) = &std::memcpy;

    std::vector<uint8_t> Frame()
    {
        std::vector<uint8_t> frame(size_t(kWidth) * kHeight * 4);
        for (size_t i = 0; i < frame.size(); ++i)
            frame[i] = uint8_t(i * 31 + 7);
        return frame;
    }

    void BM_CameraFrame_LoadRawAndApply(benchmark::State& state)
    {
        EnsureObjectSystemInitialized();
        Texture::InitializeClass();
        RecordingGfxDeviceOptions options;
        options.threadable = false;
        ScopedRecordingGfxDevice device(options);
        Texture2D* texture = Object::Produce<Texture2D>();
        texture->InitTexture(kWidth, kHeight, kTexFormatRGBA32);
        const std::vector<uint8_t> frame = Frame();
        // The first frame creates the GPU texture.
        texture->LoadRawTextureData(frame.data(), frame.size());
        texture->Apply(false, false);
        const uint64_t copiesBefore = texture->GetUnshareCopyCount();
        for (auto _ : state)
        {
            texture->LoadRawTextureData(frame.data(), frame.size());
            texture->Apply(false, false);
            // The recording device keeps every upload and call; dropping
            // them is bookkeeping of the test device, not of the path.
            state.PauseTiming();
            device.GetRecordingDevice()->DeleteTexture(texture->GetTextureID());
            device.GetRecordingDevice()->ClearCalls();
            state.ResumeTiming();
        }
        state.counters["cowCopiesPerFrame"] =
            benchmark::Counter(double(texture->GetUnshareCopyCount() - copiesBefore) / double(std::max<int64_t>(state.iterations(), 1)));
        state.SetBytesProcessed(state.iterations() * int64_t(frame.size()));
        DestroySingleObject(texture);
    }

    void BM_CameraFrame_Memcpy(benchmark::State& state)
    {
        const std::vector<uint8_t> frame = Frame();
        std::vector<uint8_t> target(frame.size());
        for (auto _ : state)
        {
            g_Copy(target.data(), frame.data(), frame.size());
            benchmark::DoNotOptimize(target.data());
        }
        state.SetBytesProcessed(state.iterations() * int64_t(frame.size()));
    }
}

BENCHMARK(BM_CameraFrame_LoadRawAndApply);
BENCHMARK(BM_CameraFrame_Memcpy);
