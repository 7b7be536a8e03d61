// Streaming 50 textures (512 x 512 RGBA32 with mips, 1.4 MB each) whose pixels
// stay in a resource file. The time-sliced path runs the device's upload pass
// once a frame with the 2 ms slice and reports the worst pass; the peer
// uploads the same 50 textures from CPU pixels in one frame, as a loader
// without the asynchronous path would. Both sides hand the same bytes to
// the recording device, which copies every upload as a real device would.
// The reader completes each read at once (filling the block), so the figure
// is the device-thread work alone.
#include "Runtime/Allocator/Benchmarks/EngineBenchmarkMain.h"
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/BaseClasses/Tests/SerializedFormSupport.h"
#include "Runtime/File/AsyncReadManager.h"
#include "Runtime/GfxDevice/Testing/RecordingGfxDevice.h"
#include "Runtime/Graphics/AsyncTextureUpload.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/Tests/Texture2DForms.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Serialize/SafeBinaryRead.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

namespace
{
    constexpr int kTextures = 50;
    constexpr int kSize = 512;
    constexpr int kMips = 10;

    void* (*volatile g_Fill)(void*, int, size_t) = &std::memset;

    void InstantRead(AsyncReadCommand* command)
    {
        g_Fill(command->buffer, int(command->offset & 0xFF), size_t(command->size));
        command->callback(command, AsyncReadCommand::kCompleted);
    }

    Texture2D* FileTexture(int index)
    {
        texforms::Texture2DForm<2> form;
        form.width = form.height = kSize;
        form.format = kTexFormatRGBA32;
        form.mipCount = kMips;
        form.readable = false;
        form.imageCount = 1;
        form.completeImageSize = int32_t(CalculateImageSizeWithMipCount(kSize, kSize, kTexFormatRGBA32, kMips));
        form.streamData.offset = uint32_t(index) * uint32_t(form.completeImageSize);
        form.streamData.size = uint32_t(form.completeImageSize);
        form.streamData.path = "archive:/textures.resS";
        const dynamic_array<uint8_t> bytes = WriteForm(form);
        TypeTree tree = MakeTypeTree<texforms::Texture2DForm<2>>();
        Texture2D* texture = Object::Produce<Texture2D>();
        SafeBinaryRead read(tree, bytes.data(), bytes.size());
        texture->VirtualRedirectTransfer(read);
        return texture;
    }

    void Setup()
    {
        EnsureObjectSystemInitialized();
        Texture::InitializeClass();
    }

    void BM_Stream50Textures_TimeSliced(benchmark::State& state)
    {
        Setup();
        RecordingGfxDeviceOptions options;
        options.threadable = false;
        ScopedRecordingGfxDevice device(options);
        AsyncUploadManager manager;
        manager.SetReadFunction(&InstantRead);
        SetAsyncUploadManager(&manager);
        const AsyncUploadManagerSettings settings;
        double worst = 0;
        int64_t slices = 0;
        for (auto _ : state)
        {
            state.PauseTiming();
            std::vector<Texture2D*> textures;
            for (int i = 0; i < kTextures; ++i)
                textures.push_back(FileTexture(i));
            state.ResumeTiming();
            for (Texture2D* texture : textures)
                texture->BeginAsyncUpload(0);
            for (;;)
            {
                const auto start = std::chrono::steady_clock::now();
                manager.AsyncResourceUpload(*device.GetDevice(), settings.timeSliceMS, settings);
                worst = std::max(worst, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
                ++slices;
                bool done = true;
                for (Texture2D* texture : textures)
                    done = done && manager.HasCompleted(texture->GetAsyncFence());
                if (done)
                    break;
            }
            state.PauseTiming();
            for (Texture2D* texture : textures)
                DestroySingleObject(texture);
            device.GetRecordingDevice()->ClearCalls();
            state.ResumeTiming();
        }
        state.counters["worstSliceMs"] = worst;
        state.counters["slicesPerRun"] = double(slices) / double(std::max<int64_t>(state.iterations(), 1));
        SetAsyncUploadManager(nullptr);
        manager.Shutdown();
    }

    void BM_Stream50Textures_OneFrame(benchmark::State& state)
    {
        Setup();
        RecordingGfxDeviceOptions options;
        options.threadable = false;
        ScopedRecordingGfxDevice device(options);
        double worst = 0;
        for (auto _ : state)
        {
            state.PauseTiming();
            std::vector<Texture2D*> textures;
            for (int i = 0; i < kTextures; ++i)
            {
                Texture2D* texture = Object::Produce<Texture2D>();
                texture->InitTexture(kSize, kSize, kTexFormatRGBA32, kTextureCreationMipChain, 1, kMips);
                textures.push_back(texture);
            }
            state.ResumeTiming();
            const auto start = std::chrono::steady_clock::now();
            for (Texture2D* texture : textures)
                texture->UploadTexture(0);
            worst = std::max(worst, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
            state.PauseTiming();
            for (Texture2D* texture : textures)
                DestroySingleObject(texture);
            device.GetRecordingDevice()->ClearCalls();
            state.ResumeTiming();
        }
        state.counters["worstFrameMs"] = worst;
    }
}

BENCHMARK(BM_Stream50Textures_TimeSliced)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Stream50Textures_OneFrame)->Unit(benchmark::kMillisecond)->Iterations(5);
