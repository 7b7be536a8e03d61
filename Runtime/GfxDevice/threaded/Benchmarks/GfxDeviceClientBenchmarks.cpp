// What a typical frame costs the thread that issues it: state, 200 draws and
// a screenshot readback, issued directly on a device (mode 0), through a
// client that passes calls through (mode 1) and through a client whose
// worker replays them on another thread (mode 2). The device is the
// recording device in every case; its log is emptied outside the timing.
// Reported per frame: the issuing thread's time and, for the clients, how
// often the worker woke from waiting for commands (mode 1 has no worker
// thread: 0).
#include "Runtime/GfxDevice/threaded/GfxDeviceClient.h"

#include "Runtime/GfxDevice/Testing/RecordingGfxDevice.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
    __attribute__((noinline)) void TypicalFrame(GfxDevice& d, DeviceBlendState* blend, DeviceDepthState* depth, std::vector<uint8_t>& pixels)
    {
        d.BeginFrame();
        d.SetViewport(RectInt(0, 0, 64, 64));
        d.SetBlendState(blend);
        d.SetDepthState(depth);
        d.Clear(kGfxClearAll, ColorRGBAf(0.1f, 0.2f, 0.3f, 1.0f), 1.0f, 0);
        Matrix4x4f m;
        for (int i = 0; i < 200; ++i)
        {
            m.m_Data[12] = static_cast<float>(i);
            d.SetWorldMatrix(m);
            d.DrawNullGeometry(kPrimitiveTriangles, 36, 1);
        }
        d.CaptureScreenshot(0, 0, 4, 4, pixels.data());
        d.EndFrame();
        d.PresentFrame();
    }

    void RunFrames(benchmark::State& state, int mode)
    {
        RecordingGfxDevice device{ RecordingGfxDeviceOptions() };
        std::unique_ptr<GfxDeviceClient> client;
        if (mode != 0)
            client.reset(new GfxDeviceClient(device, mode == 2));
        GfxDevice& d = client ? static_cast<GfxDevice&>(*client) : static_cast<GfxDevice&>(device);
        DeviceBlendState* blend = d.CreateBlendState(GfxBlendState());
        DeviceDepthState* depth = d.CreateDepthState(GfxDepthState());
        std::vector<uint8_t> pixels(4 * 4 * 4);
        const uint64_t wakeStart = client ? client->GetWorker().GetWakeUpCount() : 0;
        for (auto _ : state)
        {
            TypicalFrame(d, blend, depth, pixels);
            state.PauseTiming();
            d.FinishRendering();
            device.ClearCalls();
            state.ResumeTiming();
        }
        // Mode 1 starts no worker: it never wakes (reported as 0).
        if (mode != 0)
            state.counters["wakeups_per_frame"] =
                benchmark::Counter(static_cast<double>(client->GetWorker().GetWakeUpCount() - wakeStart) / static_cast<double>(state.iterations()));
    }
}

static void BM_TypicalFrame_Direct(benchmark::State& state) { RunFrames(state, 0); }
static void BM_TypicalFrame_PassThroughClient(benchmark::State& state) { RunFrames(state, 1); }
static void BM_TypicalFrame_ThreadedClient(benchmark::State& state) { RunFrames(state, 2); }
BENCHMARK(BM_TypicalFrame_Direct);
BENCHMARK(BM_TypicalFrame_PassThroughClient);
BENCHMARK(BM_TypicalFrame_ThreadedClient);
