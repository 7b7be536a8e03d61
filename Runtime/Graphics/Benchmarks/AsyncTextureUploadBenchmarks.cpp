// Streaming 50 textures (512 x 512 RGBA32 with mips, 1.4 MB each) whose pixels
// stay in a resource file. The time-sliced path runs the device's upload pass
// once a frame with the 2 ms slice and reports the worst pass; the peer
// uploads the same 50 textures from CPU pixels in one frame, as a loader
// without the asynchronous path would. Both sides hand the same bytes to
// the recording device, which copies every upload as a real device would.
// The peer also reports its worst single texture upload: the "one command" a
// time slice may run past its budget.
// The reader completes each read at once (filling the block) on a thread of
// its own, so the figure is the device-thread work alone.
#include "Runtime/Allocator/Benchmarks/EngineBenchmarkMain.h"
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/BaseClasses/Tests/SerializedFormSupport.h"
#include "Runtime/File/AsyncReadManager.h"
#include "Runtime/GfxDevice/Testing/RecordingGfxDevice.h"
#include "Runtime/Graphics/AsyncTextureUpload.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/Tests/Texture2DForms.h"
#include "Runtime/Graphics/Tests/ThreadedCreationTestSupport.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Serialize/SafeBinaryRead.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <mutex>
#include <thread>
#include <cstring>
#include <vector>

namespace
{
    constexpr int kTextures = 50;
    constexpr int kSize = 512;
    constexpr int kMips = 10;

    void* (*volatile g_Fill)(void*, int, size_t) = &std::memset;

    // Completes each read on a thread of its own, as the reading thread
    // would (filling the block at once): the device thread's passes then
    // hold only device work, not the reads' copies.
    class ReaderThread
    {
    public:
        ReaderThread() : m_Thread([this] { Run(); }) { s_Current = this; }
        ~ReaderThread()
        {
            {
                std::lock_guard<std::mutex> lock(m_Mutex);
                m_Stop = true;
            }
            m_Wake.notify_one();
            m_Thread.join();
            s_Current = nullptr;
        }
        static void Read(AsyncReadCommand* command)
        {
            {
                std::lock_guard<std::mutex> lock(s_Current->m_Mutex);
                s_Current->m_Pending.push_back(command);
            }
            s_Current->m_Wake.notify_one();
        }

    private:
        void Run()
        {
            for (;;)
            {
                AsyncReadCommand* command = nullptr;
                {
                    std::unique_lock<std::mutex> lock(m_Mutex);
                    m_Wake.wait(lock, [this] { return m_Stop || !m_Pending.empty(); });
                    if (m_Pending.empty())
                        return;
                    command = m_Pending.front();
                    m_Pending.pop_front();
                }
                g_Fill(command->buffer, int(command->offset & 0xFF), size_t(command->size));
                command->callback(command, AsyncReadCommand::kCompleted);
            }
        }

        static inline ReaderThread* s_Current = nullptr;
        std::mutex m_Mutex;
        std::condition_variable m_Wake;
        std::deque<AsyncReadCommand*> m_Pending;
        bool m_Stop = false;
        std::thread m_Thread;
    };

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

    // This thread's CPU time in milliseconds: on a shared machine the wall
    // clock also counts the time the thread waited for a core.
    double ThreadCpuMs()
    {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1.0e6;
    }

    void Setup()
    {
        EnsureObjectSystemInitialized();
        Texture::InitializeClass();
    }

    // With threaded creation the textures are created (their bytes copied)
    // by job workers, and the device thread only integrates them.
    void Stream50TexturesTimeSliced(benchmark::State& state, bool threadedCreation)
    {
        Setup();
        RecordingGfxDeviceOptions options;
        options.threadable = false;
        options.caps.hasThreadedTextureCreation = threadedCreation;
        options.threadedTextureCreation = threadedCreation;
        options.threadedCreationSettings.needsNewTextureID = true;
        options.threadedCreationSettings.noWaitForPrevious = true;
        ScopedRecordingGfxDevice device(options);
        threadedcreation::ScopedSwitch on(threadedCreation);
        threadedcreation::ScopedJobWorkers workers(threadedCreation);
        ReaderThread reader;
        AsyncUploadManager manager;
        manager.SetReadFunction(&ReaderThread::Read);
        SetAsyncUploadManager(&manager);
        const AsyncUploadManagerSettings settings;
        double worst = 0, worstCpu = 0;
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
                const double startCpu = ThreadCpuMs();
                manager.AsyncResourceUpload(*device.GetDevice(), settings.timeSliceMS, settings);
                worstCpu = std::max(worstCpu, ThreadCpuMs() - startCpu);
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
        state.counters["worstSliceCpuMs"] = worstCpu;
        state.counters["slicesPerRun"] = double(slices) / double(std::max<int64_t>(state.iterations(), 1));
        SetAsyncUploadManager(nullptr);
        manager.Shutdown();
    }

    void BM_Stream50Textures_TimeSliced(benchmark::State& state) { Stream50TexturesTimeSliced(state, false); }
    void BM_Stream50Textures_TimeSlicedThreadedCreation(benchmark::State& state) { Stream50TexturesTimeSliced(state, true); }

    void BM_Stream50Textures_OneFrame(benchmark::State& state)
    {
        Setup();
        RecordingGfxDeviceOptions options;
        options.threadable = false;
        ScopedRecordingGfxDevice device(options);
        double worst = 0;
        double worstUpload = 0, worstUploadCpu = 0;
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
            {
                const auto one = std::chrono::steady_clock::now();
                const double oneCpu = ThreadCpuMs();
                texture->UploadTexture(0);
                worstUploadCpu = std::max(worstUploadCpu, ThreadCpuMs() - oneCpu);
                worstUpload = std::max(worstUpload, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - one).count());
            }
            worst = std::max(worst, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
            state.PauseTiming();
            for (Texture2D* texture : textures)
                DestroySingleObject(texture);
            device.GetRecordingDevice()->ClearCalls();
            state.ResumeTiming();
        }
        state.counters["worstFrameMs"] = worst;
        // One texture's upload: what a time slice may overrun its budget by.
        state.counters["worstOneUploadMs"] = worstUpload;
        state.counters["worstOneUploadCpuMs"] = worstUploadCpu;
    }
}

BENCHMARK(BM_Stream50Textures_TimeSliced)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Stream50Textures_OneFrame)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Stream50Textures_TimeSlicedThreadedCreation)->Unit(benchmark::kMillisecond)->Iterations(5);
