#include "MakeupScripts/Compositing/SeparableBlur.h"
#include "MakeupScripts/Compositing/Tests/CompositingWorld.h"

#include <gtest/gtest.h>

// Its own namespace: test files share translation units in unity builds.
namespace PipeOverFiltersTestsFile
{
using compositingworld::World;
namespace tc = tavrin::compositing;
namespace names = tc::names;

TEST(PipeOverFilters, ALipstickPipeIsBuiltChainedFiledAndRemoved)
{
    World world;
    ASSERT_NE(world.video->VideoFilter(), nullptr);
    ASSERT_NE(world.display->DisplayFilter(), nullptr);
    EXPECT_EQ(world.display->DisplayFilter()->InputFilter(), world.video->VideoFilter());
    // The two global filters sit on the video input, in their own queue.
    ASSERT_EQ(world.pipeline->GlobalFilters().Filters().size(), 2u);
    EXPECT_EQ(world.pipeline->GlobalFilters().Filters()[0].name, names::kFirstGlobalFilter);
    EXPECT_EQ(world.pipeline->GlobalFilters().Filters()[1].input, world.video->VideoFilter());

    const tc::ColorPipeParameters element = world.Element("lips element");
    tc::Pipe& pipe = world.manager->Build(World::Lipstick(), element,
                                          *tc::AsSceneObject(element.effect)->GetParent(), tc::Vector4{0, 0, 1, 1});
    ASSERT_TRUE(pipe.IsReady()) << (world.scene.errors.empty() ? std::string() : world.scene.errors[0]);
    ASSERT_EQ(pipe.PipeSegments().size(), 1u);
    ASSERT_NE(pipe.CombineCamera(), nullptr);
    world.manager->Connect(pipe);
    world.manager->Update();
    // Nothing the lipstick needs is missing.
    EXPECT_TRUE(world.scene.errors.empty()) << world.scene.errors.front();
    EXPECT_TRUE(world.log.errors.empty()) << world.log.errors.front();

    // The display shows the pipe's output.
    EXPECT_EQ(world.display->DisplayFilter()->InputFilter(), pipe.GetOutputPass());
    // Every pass is filed by role.
    const tc::Pipe::Segment& segment = pipe.PipeSegments()[0];
    EXPECT_EQ(world.Queue(names::kColorLayer), (std::vector<tc::IRenderPass*>{pipe.ColorCamera().get()}));
    EXPECT_EQ(world.Queue(names::kBlendLayer),
              (std::vector<tc::IRenderPass*>{segment.blendCamera.get(), segment.postProcessCameras.at(0).get()}));
    EXPECT_EQ(world.Queue(names::kAreaSuffix), (std::vector<tc::IRenderPass*>{pipe.CombineCamera().get()}));
    for (std::string_view mask : {names::kShapeMask, names::kAreaMask, names::kBlankMask})
        EXPECT_EQ(world.Queue(mask).size(), 1u) << mask;
    // Each pass renders after what it reads.
    const float videoDepth = world.video->VideoFilter()->GetDepth();
    EXPECT_GT(pipe.ColorCamera()->GetDepth(), videoDepth);
    EXPECT_GT(segment.blendCamera->GetDepth(), pipe.ColorCamera()->GetDepth());
    EXPECT_GT(segment.blendCamera->GetDepth(), pipe.Mask(names::kShapeMask)->GetDepth());
    EXPECT_GT(segment.postProcessCameras[0]->GetDepth(), segment.blendCamera->GetDepth());
    EXPECT_GT(pipe.CombineCamera()->GetDepth(), segment.postProcessCameras[0]->GetDepth());
    EXPECT_GT(pipe.CombineCamera()->GetDepth(), pipe.Mask(names::kAreaMask)->GetDepth());

    // Removal: out of the chain and the queues; the display is back on the
    // video.
    tc::Pipe* pipes[] = {&pipe};
    world.manager->Destroy(tc::AsSceneObject(element.effect)->GetParent(), pipes);
    world.manager->Update();
    EXPECT_TRUE(world.manager->Pipeline().empty());
    EXPECT_EQ(world.display->DisplayFilter()->InputFilter(), world.video->VideoFilter());
    for (std::string_view name : tc::RenderQueueManager::QueueNames())
    {
        if (name != names::kVideoObject)
        {
            EXPECT_TRUE(world.Queue(name).empty()) << name;
        }
    }
}
// A pipe whose chain holds a filter of two passes (the lipstick's blur)
// moves to a shallower input when the pipe before it goes: both passes
// move with it, so the second still renders after the first, and the
// combine after both.
TEST(PipeOverFilters, AFilterOfTwoPassesKeepsItsOrderWhenItsPipeMovesToAnotherInput)
{
    World world;
    const tc::ColorPipeParameters firstElement = world.Element("first element");
    tc::Pipe& first = world.manager->Build(World::Lipstick(), firstElement,
                                           *tc::AsSceneObject(firstElement.effect)->GetParent(), tc::Vector4{0, 0, 1, 1});
    world.manager->Connect(first);
    world.manager->Update();
    const tc::ColorPipeParameters secondElement = world.Element("second element");
    tc::Pipe& second = world.manager->Build(World::Lipstick(), secondElement,
                                            *tc::AsSceneObject(secondElement.effect)->GetParent(), tc::Vector4{0, 0, 1, 1});
    world.manager->Connect(second);
    world.manager->Update();
    ASSERT_TRUE(second.IsReady());
    ASSERT_EQ(second.PipeSegments().size(), 1u);
    const tc::Pipe::Segment& segment = second.PipeSegments()[0];
    ASSERT_FALSE(segment.postProcessCameras.empty());
    auto blur = std::dynamic_pointer_cast<tc::SeparableBlurFilter>(segment.postProcessCameras[0]);
    ASSERT_NE(blur, nullptr);
    const tc::FilterPtr alongX = blur->Members()[0], alongY = blur->Members()[1];
    const float yBefore = alongY->GetDepth();
    // The gaps inside the pipe, which a move keeps.
    const float blendToX = alongX->GetDepth() - segment.blendCamera->GetDepth();
    const float xToY = alongY->GetDepth() - alongX->GetDepth();

    tc::Pipe* gone[] = {&first};
    world.manager->Destroy(tc::AsSceneObject(firstElement.effect)->GetParent(), gone);
    world.manager->Update();
    ASSERT_LT(alongY->GetDepth(), yBefore) << "the pipe did not move to a shallower input";
    EXPECT_FLOAT_EQ(alongX->GetDepth() - segment.blendCamera->GetDepth(), blendToX);
    EXPECT_FLOAT_EQ(alongY->GetDepth() - alongX->GetDepth(), xToY);
    EXPECT_GT(alongX->GetDepth(), segment.blendCamera->GetDepth());
    EXPECT_GT(alongY->GetDepth(), alongX->GetDepth());
    EXPECT_GT(second.CombineCamera()->GetDepth(), alongY->GetDepth());
    tc::Pipe* rest[] = {&second};
    world.manager->Destroy(tc::AsSceneObject(secondElement.effect)->GetParent(), rest);
    world.manager->Update();
}
} // namespace PipeOverFiltersTestsFile
