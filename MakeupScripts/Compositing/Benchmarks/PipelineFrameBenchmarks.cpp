// The compositing's own per-frame work with 1, 3 and 8 lipstick elements,
// each a pipe of seven passes (colour, three masks, blend, blur, combine)
// made by the real filters, queues, endpoints and pipeline manager, on the
// in-memory scene: the render queues' size checks, the screen filler's
// refit of every mesh camera and plane, and the pipeline manager's update.
// What the GPU draws is not here (the scene is a fake, so the figures do
// not depend on the screen size); "passes" counts the filed passes.
//
// - BM_SteadyFrame: a frame without changes. Its peer,
//   BM_SteadyFrameRewritingTexCoords, also rewrites every uncropped plane's
//   texture coordinates each frame, as a refit without change detection
//   does.
// - BM_ChainChange: one element hidden and shown again (two updates, each
//   re-connecting the chain, re-shifting depths and re-filing passes).
#include "MakeupScripts/Compositing/Tests/CompositingWorld.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace
{
using compositingworld::World;
namespace tc = tavrin::compositing;

struct Rig
{
    std::unique_ptr<World> world = std::make_unique<World>();
    std::vector<tc::Pipe*> pipes;
    std::vector<tc::Plane*> planes;

    explicit Rig(int elements)
    {
        tc::ScreenFiller& filler = world->objects.Filler();
        filler.ImageWidth = filler.TexWidth = 1280;
        filler.ImageHeight = filler.TexHeight = 720;
        tc::AddComponent<tc::ScreenFillerDriver>(world->scene.CreateGameObject("screen filler"), filler);
        for (int i = 0; i < elements; ++i)
        {
            const tc::ColorPipeParameters element = world->Element("element " + std::to_string(i));
            tc::Pipe& pipe = world->manager->Build(World::Lipstick(), element,
                                                   *tc::AsSceneObject(element.effect)->GetParent(),
                                                   tc::Vector4{0, 0, 1, 1});
            world->manager->Connect(pipe);
            pipes.push_back(&pipe);
        }
        world->manager->Update();
        world->scene.Frame();
        for (tc::Plane* plane : filler.VideoPlanes())
        {
            plane->SetMode(0);
            planes.push_back(plane);
        }
    }
    size_t Passes() const
    {
        size_t passes = 0;
        for (std::string_view name : tc::RenderQueueManager::QueueNames())
            passes += world->queues->Queue(name)->RenderPasses().size();
        return passes;
    }
};

void SteadyFrame(benchmark::State& state, bool rewriteTexCoords)
{
    Rig rig(static_cast<int>(state.range(0)));
    for (auto _ : state)
    {
        if (rewriteTexCoords)
            for (tc::Plane* plane : rig.planes)
            {
                plane->SetMode(1);
                plane->SetMode(0);
            }
        rig.world->scene.Frame();
        rig.world->manager->Update();
    }
    state.counters["passes"] = static_cast<double>(rig.Passes());
    state.counters["planes"] = static_cast<double>(rig.planes.size());
}

void BM_SteadyFrame(benchmark::State& state) { SteadyFrame(state, false); }
void BM_SteadyFrameRewritingTexCoords(benchmark::State& state) { SteadyFrame(state, true); }

void BM_ChainChange(benchmark::State& state)
{
    Rig rig(static_cast<int>(state.range(0)));
    tc::Pipe& first = *rig.pipes.front();
    for (auto _ : state)
    {
        rig.world->manager->Disconnect(first);
        rig.world->manager->Update();
        rig.world->manager->Connect(first);
        rig.world->manager->Update();
    }
    state.counters["passes"] = static_cast<double>(rig.Passes());
}
} // namespace

BENCHMARK(BM_SteadyFrame)->Arg(1)->Arg(3)->Arg(8);
BENCHMARK(BM_SteadyFrameRewritingTexCoords)->Arg(1)->Arg(3)->Arg(8);
BENCHMARK(BM_ChainChange)->Arg(1)->Arg(3)->Arg(8);
