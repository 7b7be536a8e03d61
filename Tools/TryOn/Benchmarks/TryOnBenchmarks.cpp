// The whole try-on frame as a host sees it, on the OpenGL ES device (Mesa,
// surfaceless EGL): a camera frame added to the frame provider and tracked,
// one turn of the run loop (the player loop: messages, the makeup scene's
// scripts, rendering, present into the view's layer) and the presented
// image copied out, with one lipstick effect created and displayed through
// the host interface. Beside it, its peer: the same frames through a bare
// face tracker of the same configuration (no bridge, no engine), so the
// engine's share of the frame shows. Counters: the frame's tracking and
// engine milliseconds, the passes (cameras) it renders, script-runtime allocations per frame after warm-up
// (counted at the runtime's object, array, box and string entry points,
// interposed by this executable), the growth of the engine allocators' live
// blocks per frame, and the command -> OnEffectCreated and -> OnEffectDisplayed
// latencies in frames.
//
// The camera size and the number of effects are one per process (the
// engine starts once and its view takes the screen's size): --size=WxH
// (default 640x480) and --effects=N (default 1: N lipstick effects, each
// one element with its own pipe, all displayed; 0: the camera image alone
// through the video input and the display) or --look (a full look: a
// glossy lipstick, a foundation, a blush, eye shadow, eyeliner, brows and
// mascara), e.g.
//   TryOnBenchmarks --size=1280x720 --effects=3
#include "FaceCore/Base/Utilities.h"
#include "FaceCore/Base/FaceData.h"
#include "FaceCore/Tracker/KalethTracker.h"
#include "FaceBridge/FrameProvider/FrameProvider.h"
#include "FaceBridge/Image/Image.h"
#include "Libraries/Plugins/iOS/Effect.h"
#include "Libraries/Plugins/iOS/FeatureTemplate.h"
#include "Libraries/Plugins/iOS/MakeUpObserver.h"
#include "Libraries/Plugins/iOS/RozaZiRadide.h"
#include "Platform/Pelmar/Pelmar.h"
#include "Platform/UIKit/Layer.h"
#include "Runtime/Allocator/BaseAllocator.h"
#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/TestSupport/CommandRun.h"
#include "Tools/FrameReader/FrameReader.h"
#include "Tools/TryOn/TryOnHost.h"
#include "cmake/EngineBenchmarkMain.h"

#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
std::atomic<uint64_t> g_ScriptAllocations{0};

template<class Function>
Function* Next(const char* name)
{
    return reinterpret_cast<Function*>(dlsym(RTLD_NEXT, name));
}
} // namespace

// ---- counting interposers: the executable's definitions win ----------------------------------

extern "C" PelmarObject* pelmar_object_new(PelmarClass* klass)
{
    using F = PelmarObject*(PelmarClass*);
    static F* next = Next<F>("pelmar_object_new");
    g_ScriptAllocations.fetch_add(1, std::memory_order_relaxed);
    return next(klass);
}

extern "C" PelmarArray* pelmar_array_new(PelmarClass* elementClass, uintptr_t length)
{
    using F = PelmarArray*(PelmarClass*, uintptr_t);
    static F* next = Next<F>("pelmar_array_new");
    g_ScriptAllocations.fetch_add(1, std::memory_order_relaxed);
    return next(elementClass, length);
}

extern "C" PelmarObject* pelmar_value_box(PelmarClass* klass, const void* value)
{
    using F = PelmarObject*(PelmarClass*, const void*);
    static F* next = Next<F>("pelmar_value_box");
    g_ScriptAllocations.fetch_add(1, std::memory_order_relaxed);
    return next(klass, value);
}

extern "C" PelmarString* pelmar_string_new_len(const char* utf8, uint32_t byteCount)
{
    using F = PelmarString*(const char*, uint32_t);
    static F* next = Next<F>("pelmar_string_new_len");
    g_ScriptAllocations.fetch_add(1, std::memory_order_relaxed);
    return next(utf8, byteCount);
}

namespace
{
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

int g_Width = 640;
int g_Height = 480;
int g_Effects = 1;
bool g_Look = false;

// Counts the frames the observer events arrive in.
class LatencyObserver final : public tavrin::IMakeUpObserver
{
public:
    void OnStart(const std::shared_ptr<tavrin::RozaZiRadide>&) override {}
    void OnEffectCreated(const std::shared_ptr<tavrin::RozaZiRadide>&, const std::shared_ptr<tavrin::Effect>& e) override
    {
        created = e;
    }
    void OnEffectUpdated(const std::shared_ptr<tavrin::RozaZiRadide>&, const std::shared_ptr<tavrin::Effect>&) override {}
    void OnEffectRemoved(const std::shared_ptr<tavrin::RozaZiRadide>&, const std::shared_ptr<tavrin::Effect>&) override {}
    void OnEffectHidden(const std::shared_ptr<tavrin::RozaZiRadide>&, const std::shared_ptr<tavrin::Effect>&) override {}
    void OnEffectDisplayed(const std::shared_ptr<tavrin::RozaZiRadide>&, const std::shared_ptr<tavrin::Effect>&) override
    {
        displayed = true;
    }
    void OnClear(const std::shared_ptr<tavrin::RozaZiRadide>&) override {}
    std::shared_ptr<tavrin::Effect> created;
    bool displayed = false;
};

struct World
{
    fs::path root;
    std::vector<cv::Mat> bgra; // the clip, in the layout fed
    tryon::TryOnHost host;
    std::shared_ptr<LatencyObserver> observer = std::make_shared<LatencyObserver>();
    long createLatency = -1;
    long displayLatency = -1;
    size_t next = 0;
    uikit::LayerImage presented;
    std::string error;
};
World* g_World = nullptr;

// The passes a frame renders: the enabled cameras, on screen and off.
int RenderedPasses()
{
    RenderManager& manager = GetRenderManager();
    int passes = 0;
    for (const auto* list : {&manager.GetOnscreenCameras(), &manager.GetOffscreenCameras()})
        for (int32_t id : *list)
        {
            Object* object = InstanceIDToObject(id);
            if (object != nullptr && object->Is<Camera>() && static_cast<Camera*>(object)->GetEnabled())
                ++passes;
        }
    return passes;
}

// Blocks the engine's allocators hold now. The engine binds its own
// allocation calls inside the library, so they cannot be counted one by one
// from here; a frame that allocates and frees within itself nets zero.
int64_t LiveEngineAllocations()
{
    MemoryManager& manager = GetMemoryManager();
    int64_t live = 0;
    for (int i = 0; i < manager.GetAllocatorCount() + 512; ++i)
        if (BaseAllocator* allocator = manager.GetAllocatorAtIndex(i))
            live += int64_t(allocator->GetNumberOfAllocations());
    return live;
}

bool Feed(World& world, double& trackMs)
{
    const cv::Mat& frame = world.bgra[world.next++ % world.bgra.size()];
    void* planes[] = {frame.data};
    fpr::FrameProvider& provider = world.host.FrameProvider();
    const auto t0 = Clock::now();
    provider.AddFrame(VadUV::Image(frame.cols, frame.rows, VadUV::BGRA, planes));
    provider.Clear();
    trackMs = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    return true;
}

void SetUp()
{
    auto* world = new World();
    g_World = world;
    char pattern[] = "/tmp/tavrin-tryon-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr)
    {
        world->error = "no temporary folder";
        return;
    }
    world->root = pattern;
    const std::string size = std::to_string(g_Width) + "x" + std::to_string(g_Height);
    const testsupport::CommandRun made = testsupport::RunCommand(std::string(MAKE_FIXTURES) + " --frames 30 --size " + size + " " +
                                                                 testsupport::ShellQuote((world->root / "fixtures").string()));
    if (made.status != 0)
    {
        world->error = "fixtures: " + made.output;
        return;
    }
    tools::FrameReader reader;
    if (!reader.Open((world->root / "fixtures" / "clip").string(), world->error))
        return;
    cv::Mat bgr;
    std::string name;
    while (reader.Next(bgr, name))
    {
        cv::Mat bgra;
        cv::cvtColor(bgr, bgra, cv::COLOR_BGR2BGRA);
        world->bgra.push_back(bgra);
    }
    if (!tryon::LayOutApplication(world->root / "app", MAKEUP_DATA_FOLDER, world->root / "fixtures" / "data", world->error) ||
        !world->host.Start(world->root / "app", g_Width, g_Height, world->observer, world->error))
        return;

    // The lipsticks through the host interface: each created, then
    // displayed, one after the other; the latencies are the first one's.
    tavrin::RozaZiRadide& engine = world->host.Engine();
    std::shared_ptr<tavrin::FeatureTemplate> lipstick;
    for (const auto& feature : engine.GetFeatures()->GetTemplates())
        if (feature != nullptr && feature->type.value_or(std::string()) == "lipstick")
        {
            lipstick = feature;
            break;
        }
    if (lipstick == nullptr)
    {
        world->error = "no lipstick template";
        return;
    }
    // One element each: the template's first.
    if (lipstick->elements.size() > 1)
        lipstick->elements.resize(1);
    // The effects to wear, with their finishes.
    std::vector<std::pair<std::shared_ptr<tavrin::FeatureTemplate>, std::shared_ptr<tavrin::FinishTemplate>>> wear;
    if (g_Look)
    {
        std::shared_ptr<tavrin::FinishTemplate> gloss;
        for (const auto& finish : engine.GetFinishes()->GetTemplates())
            if (finish != nullptr && finish->name.value_or(std::string()) == "gloss")
                gloss = finish;
        for (const char* name : {"Classic Red", "Silk Beige", "Peach Glow", "Smoky Plum", "Midnight Liner", "Soft Brown Brows",
                                 "Volume Black"})
        {
            std::shared_ptr<tavrin::FeatureTemplate> found;
            for (const auto& feature : engine.GetFeatures()->GetTemplates())
                if (feature != nullptr && feature->name.value_or(std::string()) == name)
                    found = feature;
            if (found == nullptr)
            {
                world->error = std::string("no feature template ") + name;
                return;
            }
            wear.emplace_back(found, wear.empty() ? gloss : nullptr);
        }
    }
    else
        wear.assign(size_t(g_Effects), {lipstick, nullptr});
    double ms = 0.0;
    for (int frame = 0; frame < 3; ++frame)
    {
        Feed(*world, ms);
        world->host.Turn();
    }
    for (size_t effect = 0; effect < wear.size(); ++effect)
    {
        world->observer->created = nullptr;
        world->observer->displayed = false;
        engine.CreateMakeup(wear[effect].first, wear[effect].second);
        long created = -1, displayed = -1;
        for (long frame = 1; frame <= 10 && world->observer->created == nullptr; ++frame)
        {
            Feed(*world, ms);
            world->host.Turn();
            if (world->observer->created != nullptr)
                created = frame;
        }
        if (world->observer->created == nullptr)
        {
            world->error = "an effect was not created";
            return;
        }
        engine.DisplayMakeup(world->observer->created);
        for (long frame = 1; frame <= 10 && !world->observer->displayed; ++frame)
        {
            Feed(*world, ms);
            world->host.Turn();
            if (world->observer->displayed)
                displayed = frame;
        }
        if (effect == 0)
        {
            world->createLatency = created;
            world->displayLatency = displayed;
        }
    }
}

void TearDown()
{
    if (g_World == nullptr)
        return;
    g_World->host.Stop();
    std::error_code ignored;
    fs::remove_all(g_World->root, ignored);
    // The engine's objects stay with the process (it starts once); the
    // world's own parts are freed.
    delete g_World;
    g_World = nullptr;
}

void BM_TryOnFrame(benchmark::State& state)
{
    World* world = g_World;
    if (world == nullptr || !world->error.empty())
    {
        state.SkipWithError(world != nullptr ? world->error.c_str() : "no world");
        return;
    }
    // Warm-up: a pass over the clip, so every buffer reached its size.
    double trackMs = 0.0;
    for (size_t i = 0; i < world->bgra.size(); ++i)
    {
        Feed(*world, trackMs);
        world->host.Turn();
        world->presented = world->host.Layer().PresentedImage();
    }
    double trackTotal = 0.0, engineTotal = 0.0, copyTotal = 0.0;
    std::vector<double> frameMs;
    frameMs.reserve(1 << 16);
    const int64_t engineBefore = LiveEngineAllocations();
    const uint64_t scriptBefore = g_ScriptAllocations.load();
    for (auto _ : state)
    {
        const auto begin = Clock::now();
        Feed(*world, trackMs);
        trackTotal += trackMs;
        const auto t0 = Clock::now();
        world->host.Turn();
        const auto t1 = Clock::now();
        engineTotal += std::chrono::duration<double, std::milli>(t1 - t0).count();
        world->presented = world->host.Layer().PresentedImage();
        copyTotal += std::chrono::duration<double, std::milli>(Clock::now() - t1).count();
        benchmark::DoNotOptimize(world->presented.rgba.data());
        if (frameMs.size() < frameMs.capacity())
            frameMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
    }
    std::sort(frameMs.begin(), frameMs.end());
    if (!frameMs.empty())
    {
        state.counters["frame_p50_ms"] = frameMs[frameMs.size() / 2];
        state.counters["frame_p95_ms"] = frameMs[std::min(frameMs.size() - 1, size_t(0.95 * double(frameMs.size() - 1) + 0.5))];
    }
    const double frames = double(state.iterations());
    state.counters["track_ms"] = trackTotal / frames;
    state.counters["engine_ms"] = engineTotal / frames;
    state.counters["copy_out_ms"] = copyTotal / frames;
    state.counters["engine_live_growth"] = double(LiveEngineAllocations() - engineBefore) / frames;
    state.counters["script_allocs"] = double(g_ScriptAllocations.load() - scriptBefore) / frames;
    state.counters["passes"] = double(RenderedPasses());
    state.counters["create_latency_frames"] = double(world->createLatency);
    state.counters["display_latency_frames"] = double(world->displayLatency);
}
BENCHMARK(BM_TryOnFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

// The peer: the same frames through a bare tracker of the same
// configuration, called directly (no frame provider, no worker thread, no
// engine).
void BM_BareTracker(benchmark::State& state)
{
    World* world = g_World;
    if (world == nullptr || world->bgra.empty())
    {
        state.SkipWithError("no clip");
        return;
    }
    const std::string config = (world->root / "fixtures" / "data" / "tracker.cfg").string();
    const std::string previousBundle = Utilities::dataBundle();
    Utilities::setDataBundle("/");
    {
        KalethSDK::KalethTracker tracker(config.c_str());
        KalethSDK::FaceData record;
        int64_t stamp = 0;
        size_t index = 0;
        for (auto _ : state)
        {
            const cv::Mat& frame = world->bgra[index++ % world->bgra.size()];
            const int* status = tracker.track(frame.cols, frame.rows, reinterpret_cast<const char*>(frame.data), &record,
                                              KalethSDK::KalethTracker::BGRA, 0, int(frame.step), stamp, 1,
                                              frame.step * size_t(frame.rows));
            stamp += 33;
            benchmark::DoNotOptimize(status);
        }
    }
    Utilities::setDataBundle(previousBundle);
}
BENCHMARK(BM_BareTracker)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace

int main(int argc, char** argv)
{
    std::vector<char*> arguments;
    for (int i = 0; i < argc; ++i)
    {
        int w = 0, h = 0;
        if (std::sscanf(argv[i], "--size=%dx%d", &w, &h) == 2 && w >= 16 && h >= 16 && w <= 4096 && h <= 4096)
        {
            g_Width = w;
            g_Height = h;
            continue;
        }
        int effects = 0;
        if (std::sscanf(argv[i], "--effects=%d", &effects) == 1 && effects >= 0 && effects <= 64)
        {
            g_Effects = effects;
            continue;
        }
        if (std::string(argv[i]) == "--look")
        {
            g_Look = true;
            continue;
        }
        arguments.push_back(argv[i]);
    }
    EngineBenchmarkHooks hooks;
    hooks.setUp = &SetUp;
    hooks.tearDown = &TearDown;
    return RunEngineBenchmarks(int(arguments.size()), arguments.data(), hooks);
}
