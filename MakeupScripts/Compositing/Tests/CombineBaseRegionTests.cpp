#include "MakeupScripts/Compositing/BoundedPasses.h"
#include "MakeupScripts/Compositing/Endpoints.h"
#include "MakeupScripts/Compositing/Tests/CompositingWorld.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace CombineBaseRegionTestsFile
{
using compositingworld::World;
namespace tc = tavrin::compositing;
using Parts = std::vector<tc::BoundedDrawingPart>;

scaffoldfakes::FakeCamera* CameraOf(const tc::FilterPtr& pass)
{
    tc::SceneObject* object = pass ? tc::AsSceneObject(pass->GetGameObject()) : nullptr;
    return object != nullptr ? dynamic_cast<scaffoldfakes::FakeCamera*>(object->GetSceneCamera()) : nullptr;
}

// The chain of the product's face frames, shown pixel for pixel: the
// display bounds its change to the chained pipes' boxes.
struct Chain
{
    World world{true};
    std::vector<tc::Pipe*> pipes;
    std::vector<tc::SceneObject*> roots; // each pipe's effect root, in order

    Chain()
    {
        world.display->ShowCameraImageOf(world.video->VideoFilter());
        world.display->BoundChangeTo(world.manager);
        world.scene.screenWidth = 160;
        world.scene.screenHeight = 120;
        tc::ScreenFiller& filler = world.objects.Filler();
        filler.ImageWidth = filler.TexWidth = 160;
        filler.ImageHeight = filler.TexHeight = 120;
        world.video->VideoFilter()->SetInputImage(std::make_shared<tc::OwnedImage>(160, 120, tc::ImageFormat::RGB));
    }
    tc::Pipe& Add(const std::string& name)
    {
        const tc::ColorPipeParameters element = world.Element(name);
        tc::Pipe& pipe = world.manager->Build(World::Lipstick(), element, *tc::AsSceneObject(element.effect)->GetParent(),
                                              tc::Vector4{0.0f, 0.0f, 1.0f, 1.0f});
        world.manager->Connect(pipe);
        world.manager->Update();
        pipes.push_back(&pipe);
        roots.push_back(tc::AsSceneObject(element.effect)->GetParent());
        return pipe;
    }
    scaffoldfakes::FakeCamera& VideoCopy() const
    {
        return *static_cast<scaffoldfakes::FakeCamera*>(
            world.video->VideoFilter()->GetCPUFilter()->GetGPUFilter()->GetGameObject()->GetCamera());
    }
    // The parts the video copy's camera is bounded by: the chained pipes'
    // pass boxes (none: whole).
    Parts ChainParts() const
    {
        Parts parts;
        for (const tc::Pipe* pipe : world.manager->Pipeline())
        {
            tc::BoundedDrawingPart part;
            int32_t reach = 0;
            if (!pipe->GetPassBox(part.renderer, part.projector, reach))
                return {};
            part.margin = 2 * reach + 2;
            parts.push_back(part);
        }
        return parts;
    }
    // The parts a chained pipe's combine copies its input inside: every
    // chained pipe's changed box (its combine's own box two texels larger:
    // the change plane draws the view pixels one texel around it, and each
    // filters the texels around its centre) and the pass
    // boxes of the pipes after it (none: whole).
    Parts CombineParts(const tc::Pipe& pipe) const
    {
        const Parts passes = ChainParts();
        const std::vector<tc::Pipe*>& chained = world.manager->Pipeline();
        Parts parts;
        if (passes.empty())
            return parts;
        for (const tc::Pipe* each : chained)
        {
            const scaffoldfakes::FakeCamera* combine = CameraOf(each->CombineCamera());
            parts.push_back({combine->boundedRenderer, combine->boundedProjector, combine->boundedMargin + 2});
        }
        const size_t at = size_t(std::find(chained.begin(), chained.end(), &pipe) - chained.begin());
        for (size_t later = at + 1; later < passes.size(); ++later)
            parts.push_back(passes[later]);
        return parts;
    }
    // The combine of `pipe` copies exactly CombineParts (in any order).
    void ExpectCombineParts(const tc::Pipe& pipe) const
    {
        const Parts want = CombineParts(pipe);
        const Parts& got = CameraOf(pipe.CombineCamera())->baseRegion;
        EXPECT_FALSE(want.empty());
        EXPECT_TRUE(got.size() == want.size() && std::is_permutation(got.begin(), got.end(), want.begin()))
            << "pipe " << size_t(std::find(world.manager->Pipeline().begin(), world.manager->Pipeline().end(), &pipe) -
                                 world.manager->Pipeline().begin())
            << " copies " << got.size() << " parts, not the " << want.size() << " the chain reads";
    }
};

// Under the bounded change every chained combine copies its input only
// where the chain reads its output: every chained pipe's changed box (the
// change plane reads the chain's end there) and the later pipes' pass
// boxes, while the video copy covers every pipe's pass box; when a pipe
// leaves (its face gone) the others' regions lose its boxes at the next
// frame; a chain that is not followed, or a pipe whose box is not known,
// copies whole inputs. The same parts next frame are not told again.
TEST(CombineBaseRegion, EveryCombineCopiesItsInputOnlyWhereTheChainReadsIt)
{
    Chain chain;
    tc::Pipe& one = chain.Add("upper lip");
    scaffoldfakes::FakeCamera* combineOne = CameraOf(one.CombineCamera());
    ASSERT_NE(combineOne, nullptr);
    ASSERT_TRUE(one.IsReady());
    EXPECT_TRUE(combineOne->baseRegion.empty()) << "whole before the first bounded frame";

    // One pipe: only its changed box, the two texels around its combine's
    // box the change plane reads (the video copy: its pass box).
    chain.world.display->PrepareFrame();
    ASSERT_TRUE(chain.world.display->BoundsTheChange());
    const Parts single = chain.ChainParts();
    ASSERT_EQ(single.size(), 1u);
    const Parts changedOne = {{combineOne->boundedRenderer, combineOne->boundedProjector, tc::kBoxRoundingReach + 2}};
    EXPECT_EQ(combineOne->baseRegion, changedOne);
    EXPECT_EQ(chain.VideoCopy().boundedParts, single);

    // Three pipes: each combine copies the three changed boxes (the
    // earlier pipes' too: the display reads the chain's end there) and the
    // later pipes' pass boxes; the last one no pass box at all.
    tc::Pipe& two = chain.Add("lower lip");
    tc::Pipe& three = chain.Add("cheek");
    EXPECT_TRUE(CameraOf(two.CombineCamera())->baseRegion.empty());
    EXPECT_TRUE(combineOne->baseRegion.empty()) << "a changed chain copies whole until the frame's choice";
    chain.world.display->PrepareFrame();
    const Parts all = chain.ChainParts();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(chain.VideoCopy().boundedParts, all);
    for (tc::Pipe* pipe : chain.pipes)
        chain.ExpectCombineParts(*pipe);
    ASSERT_EQ(chain.world.manager->Pipeline().size(), 3u);
    EXPECT_EQ(CameraOf(chain.world.manager->Pipeline().front()->CombineCamera())->baseRegion.size(), 5u);
    EXPECT_EQ(CameraOf(chain.world.manager->Pipeline().back()->CombineCamera())->baseRegion.size(), 3u);
    const int told = combineOne->baseRegionSets;
    chain.world.display->PrepareFrame();
    EXPECT_EQ(combineOne->baseRegionSets, told) << "the same parts are not told again";

    // The second face leaves after its last frame: the others copy the
    // remaining union from the next frame on.
    chain.world.manager->Disconnect(two);
    chain.world.manager->Update();
    chain.world.display->PrepareFrame();
    const Parts rest = chain.ChainParts();
    ASSERT_EQ(rest.size(), 2u);
    EXPECT_EQ(chain.VideoCopy().boundedParts, rest);
    chain.ExpectCombineParts(one);
    chain.ExpectCombineParts(three);
    // It comes back: in the regions again at its first frame.
    chain.world.manager->Connect(two);
    chain.world.manager->Update();
    chain.world.display->PrepareFrame();
    for (tc::Pipe* pipe : chain.pipes)
        chain.ExpectCombineParts(*pipe);

    // Every face gone: the camera image alone; nothing renders the chain.
    for (tc::Pipe* pipe : chain.pipes)
        chain.world.manager->Disconnect(*pipe);
    chain.world.manager->Update();
    chain.world.display->PrepareFrame();
    EXPECT_TRUE(chain.world.display->ShowsCameraImageAlone());
    for (tc::Pipe* pipe : chain.pipes)
        chain.world.manager->Connect(*pipe);
    chain.world.manager->Update();
    chain.world.display->PrepareFrame();
    for (tc::Pipe* pipe : chain.pipes)
        chain.ExpectCombineParts(*pipe);

    // The chain not followed: the whole change plane reads every combine's
    // output everywhere, so every input is copied whole.
    chain.world.display->BoundChangeTo(nullptr);
    for (tc::Pipe* pipe : chain.pipes)
        EXPECT_TRUE(CameraOf(pipe->CombineCamera())->baseRegion.empty());
    chain.world.display->BoundChangeTo(chain.world.manager);
    chain.world.display->PrepareFrame();
    chain.ExpectCombineParts(one);
    // Not shown pixel for pixel: the same.
    chain.world.scene.screenWidth = 320;
    chain.world.display->PrepareFrame();
    EXPECT_FALSE(chain.world.display->BoundsTheChange());
    for (tc::Pipe* pipe : chain.pipes)
        EXPECT_TRUE(CameraOf(pipe->CombineCamera())->baseRegion.empty());
    chain.world.scene.screenWidth = 160;
    chain.world.display->PrepareFrame();
    chain.ExpectCombineParts(one);

    // A pipe drawing whole targets has no box anybody can find: every
    // combine copies its whole input.
    {
        setenv("TAVRIN_COMPOSITING_FULL_TARGET", "1", 1);
        tc::Pipe& whole = chain.Add("whole face");
        unsetenv("TAVRIN_COMPOSITING_FULL_TARGET");
        chain.world.display->PrepareFrame();
        ASSERT_TRUE(chain.world.display->BoundsTheChange());
        EXPECT_TRUE(chain.VideoCopy().boundedParts.empty());
        for (tc::Pipe* pipe : chain.pipes)
        {
            if (pipe != &whole)
            {
                EXPECT_TRUE(CameraOf(pipe->CombineCamera())->baseRegion.empty());
            }
        }
        tc::Pipe* gone[] = {&whole};
        chain.world.manager->Destroy(chain.roots.back(), gone);
        chain.world.manager->Update();
        chain.pipes.pop_back();
        chain.roots.pop_back();
        chain.world.display->PrepareFrame();
        chain.ExpectCombineParts(one);
    }

    // Parts given to a pipe directly: a part without a renderer makes the
    // copy whole.
    Parts unknown = all;
    unknown[1].renderer = nullptr;
    one.BoundCombineBase(unknown);
    EXPECT_TRUE(combineOne->baseRegion.empty());
    one.BoundCombineBase(all);
    EXPECT_EQ(combineOne->baseRegion, all);

    for (size_t i = 0; i < chain.pipes.size(); ++i)
    {
        tc::Pipe* gone[] = {chain.pipes[i]};
        chain.world.manager->Destroy(chain.roots[i], gone);
    }
    chain.world.manager->Update();
}
} // namespace CombineBaseRegionTestsFile
