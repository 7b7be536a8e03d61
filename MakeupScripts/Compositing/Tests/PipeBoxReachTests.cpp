#include "MakeupScripts/Compositing/BoundedPasses.h"
#include "MakeupScripts/Compositing/SeparableBlur.h"
#include "MakeupScripts/Compositing/Tests/CompositingWorld.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace PipeBoxReachTestsFile
{
using compositingworld::World;
namespace tc = tavrin::compositing;
namespace names = tc::names;
namespace v = tavrin::vocabulary;

scaffoldfakes::FakeCamera* CameraOf(const tc::FilterPtr& pass)
{
    tc::SceneObject* object = pass ? tc::AsSceneObject(pass->GetGameObject()) : nullptr;
    return object != nullptr ? dynamic_cast<scaffoldfakes::FakeCamera*>(object->GetSceneCamera()) : nullptr;
}

// The combine mixes only where the area mask covers the mesh, and reads the
// other passes no further than their reach: it and the area mask draw the
// mesh's own box grown by the rounding alone, every other pass of the pipe
// the box grown by its filters' reach. A filter that reads the area mask
// keeps the area mask at the filters' reach, and a copy and the lip gloss,
// which read only the texel under their fragment, add nothing to it. A
// combine or area mask drawn short of the mesh would leave last frame's
// pixels at the element's edge; one drawn to the filters' reach shades
// pixels whose result is the input.
TEST(PipeBoxReach, TheCombineAndTheAreaMaskDrawTheMeshsOwnBox)
{
    const int32_t rounding = tc::kBoxRoundingReach;
    const tc::FilterTemplate blur3{"blur", {{"radius", "3", "float"}}};
    const tc::FilterTemplate blurReadingArea{"blur", {{"radius", "2", "float"}, {"mask", "area", std::string(names::kMaskParameterType)}}};
    struct Case
    {
        const char* name;
        std::vector<tc::FilterTemplate> pre, post;
        int32_t reach;     // every pass but the combine and the area mask
        int32_t areaReach; // the area mask
    } cases[] = {
        {"a blur of radius 3", {}, {blur3}, rounding + 3, rounding},
        {"a blur that reads the area mask", {}, {blurReadingArea}, rounding + 2, rounding + 2},
        {"a copy before the blend, the gloss after it", {tc::FilterTemplate{"copy", {}}},
         {tc::FilterTemplate{std::string(names::kLipGlossFilter), {{"strength", "0.6", "float"}, {"size", "3", "int"}}}}, rounding, rounding},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        World world;
        world.graphics.AddMaterial(std::string(names::kFilterMaterialPrefix).append(names::kLipGlossFilter));
        world.graphics.AddMaterial(std::string(names::kFilterMaterialPrefix).append(names::kCopyFilter));
        tc::PipeTemplate pipeTemplate = World::Lipstick();
        pipeTemplate.filters.at(0).preprocess = c.pre;
        pipeTemplate.filters.at(0).postprocess = c.post;
        const tc::ColorPipeParameters element = world.Element("lips element");
        tc::Pipe& pipe =
            world.manager->Build(pipeTemplate, element, *tc::AsSceneObject(element.effect)->GetParent(), tc::Vector4{0, 0, 1, 1});
        world.manager->Connect(pipe);
        world.manager->Update();
        ASSERT_TRUE(pipe.IsReady()) << (world.log.errors.empty() ? std::string() : world.log.errors.front());
        const tc::Pipe::Segment& segment = pipe.PipeSegments().at(0);
        ASSERT_EQ(segment.preProcessCameras.size(), c.pre.size());
        ASSERT_EQ(segment.postProcessCameras.size(), c.post.size());

        const tc::FilterPtr area = pipe.Mask(names::kAreaMask);
        ASSERT_NE(CameraOf(area), nullptr);
        EXPECT_EQ(CameraOf(area)->boundedMargin, c.areaReach) << "the area mask";
        ASSERT_NE(CameraOf(pipe.CombineCamera()), nullptr);
        EXPECT_EQ(CameraOf(pipe.CombineCamera())->boundedMargin, rounding) << "the combine";
        EXPECT_EQ(CameraOf(pipe.CombineCamera())->boundedRenderer, CameraOf(area)->boundedRenderer);

        std::vector<std::pair<std::string, tc::FilterPtr>> others = {{"blend", segment.blendCamera}, {"colour", pipe.ColorCamera()}};
        for (const tc::FilterPtr& pass : segment.preProcessCameras)
            others.emplace_back("pre-process", pass);
        for (const tc::FilterPtr& pass : segment.postProcessCameras)
        {
            if (auto blur = std::dynamic_pointer_cast<tc::SeparableBlurFilter>(pass))
            {
                others.emplace_back("blur x", blur->AlongX());
                others.emplace_back("blur y", blur->AlongY());
            }
            else
                others.emplace_back("post-process", pass);
        }
        for (const auto& [name, pass] : others)
        {
            SCOPED_TRACE(name);
            ASSERT_NE(CameraOf(pass), nullptr);
            EXPECT_EQ(CameraOf(pass)->boundedMargin, c.reach);
        }
        // Re-connecting bounds the passes again the same way.
        world.manager->Connect(pipe);
        world.manager->Update();
        EXPECT_EQ(CameraOf(area)->boundedMargin, c.areaReach) << "the area mask, re-connected";
        EXPECT_EQ(CameraOf(pipe.CombineCamera())->boundedMargin, rounding) << "the combine, re-connected";
        tc::Pipe* pipes[] = {&pipe};
        world.manager->Destroy(tc::AsSceneObject(element.effect)->GetParent(), pipes);
        world.manager->Update();
    }
}
} // namespace PipeBoxReachTestsFile
