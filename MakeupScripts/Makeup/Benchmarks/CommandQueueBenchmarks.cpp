// One frame's drain with 100 refreshes of one effect queued: the folded
// queue (one Refresh and one notification per effect) beside the obvious
// alternative, applying every refresh as it is taken. Both sides read the
// same payloads through the same codec and drive the same controller.
// A second case counts the frames from a command's delivery (PostLateUpdate
// of frame N) to its notification.
#include "MakeupScripts/Makeup/CommandQueue.h"
#include "MakeupScripts/Makeup/Tests/EffectControllerFakes.h"

#include <benchmark/benchmark.h>

namespace commandqueuebenchmarks
{
using namespace tavrin::makeup;

struct QuietPipelines : PipelineDriver
{
    PipeHandle next = 0;
    float sink = 0;
    PipeHandle Build(PipeTemplateRef, const ColorPipeParameters&, SceneObject, const Box&) override { return ++next; }
    PipeHandle Build(PipeTemplateRef, const CopyPipeParameters&, SceneObject, const Box&) override { return ++next; }
    void Connect(PipeHandle) override {}
    void Disconnect(PipeHandle) override {}
    void Destroy(SceneObject, const std::vector<PipeHandle>&) override {}
    void SetArea(PipeHandle, std::string_view, std::string_view) override {}
    void SetColor(PipeHandle, const EffectColor& c, std::string_view, bool, bool) override { sink += c.r; }
    void SetTransparency(PipeHandle, float t) override { sink += t; }
    void SetBoundingBox(PipeHandle, const Box& b) override { sink += b[0]; }
};

struct QuietNotifier : EffectNotifier
{
    size_t updates = 0;
    size_t displays = 0;
    void NotifyOnStart() override {}
    void NotifyOnCreate(std::string_view) override {}
    void NotifyOnDisplay(std::string_view) override { ++displays; }
    void NotifyOnHide(std::string_view) override {}
    void NotifyOnRemove(std::string_view) override {}
    void NotifyOnClear() override {}
    void NotifyOnUpdate(std::string_view) override { ++updates; }
};

struct Bench
{
    effectcontrollerfakes::Trace trace;
    effectcontrollerfakes::FakeScene scene{trace};
    QuietPipelines pipelines;
    effectcontrollerfakes::FakeControllables controllables{trace};
    effectcontrollerfakes::FakeCatalog catalog;
    EffectController controller{scene, pipelines, controllables, catalog, nullptr};
    effectcontrollerfakes::FakeCodec codec;
    QuietNotifier notifier;
    CommandQueue queue{nullptr};
    std::vector<std::string> payloads;

    Bench()
    {
        EffectData effect = *controller.Create(effectcontrollerfakes::Rig::Lips({{"a", "upper"}, {"b", "lower"}}),
                                               nullptr, nullptr);
        for (int i = 0; i < 100; ++i)
        {
            EffectData refreshed = effect;
            refreshed.elements[0].color.r = i / 100.0f;
            payloads.push_back("refresh" + std::to_string(i));
            codec.effects[payloads.back()] = refreshed;
        }
        trace.Take();
    }
};

constexpr int kRefreshesPerFrame = 100;

void BM_Drain100RefreshesFolded(benchmark::State& state)
{
    Bench bench;
    for (auto _ : state)
    {
        for (int i = 0; i < kRefreshesPerFrame; ++i)
            bench.queue.Refresh(bench.payloads[i]);
        bench.queue.Drain(&bench.controller, bench.codec, bench.notifier);
        bench.trace.Take();
    }
    benchmark::DoNotOptimize(bench.pipelines.sink);
    state.counters["updates_per_frame"] =
        benchmark::Counter(static_cast<double>(bench.notifier.updates) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_Drain100RefreshesFolded);

// The peer: every refresh applied and notified on its own (a drain per
// refresh, so nothing folds).
void BM_Drain100RefreshesEach(benchmark::State& state)
{
    Bench bench;
    for (auto _ : state)
    {
        for (int i = 0; i < kRefreshesPerFrame; ++i)
        {
            bench.queue.Refresh(bench.payloads[i]);
            bench.queue.Drain(&bench.controller, bench.codec, bench.notifier);
        }
        bench.trace.Take();
    }
    benchmark::DoNotOptimize(bench.pipelines.sink);
}
BENCHMARK(BM_Drain100RefreshesEach);

// Frames from delivery to notification: a display delivered in the
// PostLateUpdate of frame N is drained in the Update of frame N+1.
void BM_CommandToObserverLatencyFrames(benchmark::State& state)
{
    Bench bench;
    bench.codec.effects["display"] = bench.codec.effects["refresh0"];
    int64_t frames = 0;
    int64_t commands = 0;
    for (auto _ : state)
    {
        size_t before = bench.notifier.displays;
        int64_t frame = 0;
        bench.queue.Display("display"); // PostLateUpdate of frame 0
        while (bench.notifier.displays == before)
        {
            ++frame; // Update of the next frame
            bench.queue.Drain(&bench.controller, bench.codec, bench.notifier);
        }
        frames += frame;
        ++commands;
        bench.trace.Take();
    }
    state.counters["latency_frames"] = benchmark::Counter(static_cast<double>(frames) / static_cast<double>(commands));
}
BENCHMARK(BM_CommandToObserverLatencyFrames);
} // namespace commandqueuebenchmarks
