#include "MakeupScripts/Compositing/Blend.h"
#include "MakeupScripts/Compositing/BoundedPasses.h"
#include "MakeupScripts/Compositing/BrightSpotsGPUFilter.h"
#include "MakeupScripts/Compositing/ColorFilters.h"
#include "MakeupScripts/Compositing/SeparableBlur.h"
#include "MakeupScripts/Compositing/Tests/CompositingWorld.h"
#include "MakeupScripts/Compositing/Tests/PassOrderChecks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace PipeOverFiltersTestsFile
{
using compositingworld::World;
namespace tc = tavrin::compositing;
namespace names = tc::names;
namespace v = tavrin::vocabulary;

// A lipstick whose colour filter runs `postprocess` after its blend, built
// over `element`, connected and brought up to date.
// Builds the element's pipe of `pipeTemplate` over the whole picture and
// connects it.
tc::Pipe& ConnectPipe(World& world, const tc::ColorPipeParameters& element, const tc::PipeTemplate& pipeTemplate)
{
    tc::Pipe& pipe = world.manager->Build(pipeTemplate, element, *tc::AsSceneObject(element.effect)->GetParent(), tc::Vector4{0, 0, 1, 1});
    world.manager->Connect(pipe);
    world.manager->Update();
    return pipe;
}

tc::Pipe& ConnectLipstickWith(World& world, const tc::ColorPipeParameters& element, std::vector<tc::FilterTemplate> postprocess)
{
    tc::PipeTemplate pipeTemplate = World::Lipstick();
    pipeTemplate.filters.at(0).postprocess = std::move(postprocess);
    return ConnectPipe(world, element, pipeTemplate);
}

// The lipstick's template with `segments` segments of this blend, origin
// and filters.
tc::PipeTemplate SegmentsOf(std::string_view blend, std::string_view origin, const std::vector<tc::FilterTemplate>& preprocess,
                            const std::vector<tc::FilterTemplate>& postprocess, int segments)
{
    tc::PipeTemplate pipeTemplate = World::Lipstick();
    tc::PipeSegmentTemplate& segment = pipeTemplate.filters.at(0);
    segment.blend = std::string(blend);
    segment.origin = std::string(origin);
    segment.preprocess = preprocess;
    segment.postprocess = postprocess;
    for (int i = 1; i < segments; ++i)
        pipeTemplate.filters.push_back(segment);
    return pipeTemplate;
}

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

// The fake camera of a pass (its own object's camera).
scaffoldfakes::FakeCamera* CameraOf(const tc::FilterPtr& pass)
{
    tc::SceneObject* object = pass ? tc::AsSceneObject(pass->GetGameObject()) : nullptr;
    return object != nullptr ? dynamic_cast<scaffoldfakes::FakeCamera*>(object->GetSceneCamera()) : nullptr;
}

// Every pass of a pipe draws only the element's box: the colour pass, the
// masks, the segment blend, both blur passes and the combine are bounded by
// the area mask's mesh as the area mask's camera sees it, grown by the
// blur's reach and the rounding (the area mask and the combine by the
// rounding alone); the shared global filters are not. The
// combine, whose output is read everywhere, starts each render from a copy
// of its input's target of that moment, and its box is the pipe's box cut
// to what the area mask drew.
TEST(PipeOverFilters, EveryPassButTheGlobalFiltersIsBoundedToTheAreaMasksBox)
{
    World world;
    const tc::ColorPipeParameters element = world.Element("lips element");
    tc::Pipe& pipe = world.manager->Build(World::Lipstick(), element, *tc::AsSceneObject(element.effect)->GetParent(),
                                          tc::Vector4{0.3f, 0.0f, 1.0f, 0.8f});
    world.manager->Connect(pipe);
    world.manager->Update();
    ASSERT_TRUE(pipe.IsReady());
    const tc::FilterPtr area = pipe.Mask(names::kAreaMask);
    scaffoldfakes::FakeCamera* areaCamera = CameraOf(area);
    ASSERT_NE(areaCamera, nullptr);
    tc::SceneRenderer* areaMesh = dynamic_cast<tc::SceneRenderer*>(area->GetRenderer());
    ASSERT_NE(areaMesh, nullptr);
    const int32_t reach = 2 + 2; // rounding + the blur's radius of 2

    const tc::Pipe::Segment& segment = pipe.PipeSegments().at(0);
    auto blur = std::dynamic_pointer_cast<tc::SeparableBlurFilter>(segment.postProcessCameras.at(0));
    ASSERT_NE(blur, nullptr);
    std::vector<std::pair<std::string, tc::FilterPtr>> bounded = {{"blend", segment.blendCamera},
                                                                  {"blur x", blur->Members()[0]},
                                                                  {"blur y", blur->Members()[1]}};
    for (const auto& [name, mask] : pipe.Masks())
        bounded.emplace_back(name, mask);
    if (auto colour = std::dynamic_pointer_cast<tc::PolicyFilterBase>(pipe.ColorCamera()))
    {
        for (const tc::FilterPtr& member : colour->Members())
            bounded.emplace_back("colour pass member", member);
    }
    else
        bounded.emplace_back("colour pass", pipe.ColorCamera());
    for (const auto& [name, pass] : bounded)
    {
        SCOPED_TRACE(name);
        scaffoldfakes::FakeCamera* camera = CameraOf(pass);
        ASSERT_NE(camera, nullptr);
        EXPECT_EQ(camera->boundedRenderer, areaMesh);
        EXPECT_EQ(camera->boundedProjector, areaCamera);
        // The area mask, read by the combine alone, needs only the mesh's
        // box grown by the rounding.
        EXPECT_EQ(camera->boundedMargin, name == names::kAreaMask ? tc::kBoxRoundingReach : reach);
    }
    scaffoldfakes::FakeCamera* combine = CameraOf(pipe.CombineCamera());
    ASSERT_NE(combine, nullptr);
    EXPECT_EQ(combine->boundedRenderer, areaMesh);
    EXPECT_EQ(combine->boundedProjector, areaCamera);
    EXPECT_EQ(combine->boundedMargin, tc::kBoxRoundingReach);
    // The pipe's changed box is what its combine camera last drew into.
    EXPECT_EQ(pipe.GetChangedBox(), (tc::Vector4{0.0f, 0.0f, 1.0f, 1.0f})) << "before its first render";
    combine->drawnBox = tc::Vector4{0.125f, 0.25f, 0.5f, 0.75f};
    EXPECT_EQ(pipe.GetChangedBox(), combine->drawnBox);
    combine->drawnBox = tc::Vector4{0.0f, 0.0f, 1.0f, 1.0f};
    // Its base is its input's current target, looked up at every render: a
    // target switch of the input is followed, other cameras' renders change
    // nothing.
    const tc::FilterPtr input = pipe.GetInputPass();
    ASSERT_NE(input, nullptr);
    ASSERT_NE(input->GetTarget(), nullptr);
    world.callbacks.RaisePreRender(combine);
    EXPECT_EQ(combine->boundedBase, input->GetTarget());
    const std::shared_ptr<tc::RenderTexture> original = input->GetTarget();
    const std::shared_ptr<tc::RenderTexture> switched = world.scene.CreateRenderTexture(8, 8, 32);
    input->SetTarget(switched);
    const int sets = combine->boundedBaseSets;
    world.callbacks.RaisePreRender(areaCamera);
    EXPECT_EQ(combine->boundedBaseSets, sets) << "another camera's render set the base";
    world.callbacks.RaisePreRender(combine);
    EXPECT_EQ(combine->boundedBase, switched);
    input->SetTarget(original);
    for (const auto& global : world.pipeline->GlobalFilters().Filters())
    {
        if (scaffoldfakes::FakeCamera* camera = CameraOf(global.filter))
        {
            EXPECT_EQ(camera->boundedRenderer, nullptr) << global.name;
        }
    }

    // The combine's box follows what the area mask drew, within the pipe's box.
    auto* combineFilter = dynamic_cast<tc::GPUFilter*>(pipe.CombineCamera().get());
    ASSERT_NE(combineFilter, nullptr);
    const tc::NamedParameter* box = combineFilter->FindInputManager()->Find(names::kBoundingBoxProperty);
    ASSERT_NE(box, nullptr);
    auto drawn = std::dynamic_pointer_cast<tc::DrawnBoxParameter>(box->GetParameter());
    ASSERT_NE(drawn, nullptr);
    areaCamera->drawnBox = tc::Vector4{0.25f, 0.5f, 0.75f, 0.9f};
    EXPECT_EQ(drawn->Current(), (tc::Vector4{0.3f, 0.5f, 0.75f, 0.8f}));
    areaCamera->drawnBox = tc::Vector4{0.0f, 0.0f, 1.0f, 1.0f};
    EXPECT_EQ(drawn->Current(), (tc::Vector4{0.3f, 0.0f, 1.0f, 0.8f}));
    // A box set later is cut the same way.
    pipe.SetBoundingBox(tc::Vector4{0.0f, 0.1f, 0.5f, 1.0f});
    areaCamera->drawnBox = tc::Vector4{0.25f, 0.5f, 0.75f, 0.9f};
    drawn = std::dynamic_pointer_cast<tc::DrawnBoxParameter>(
        combineFilter->FindInputManager()->Find(names::kBoundingBoxProperty)->GetParameter());
    ASSERT_NE(drawn, nullptr);
    EXPECT_EQ(drawn->Current(), (tc::Vector4{0.25f, 0.5f, 0.5f, 0.9f}));

    tc::Pipe* pipes[] = {&pipe};
    world.manager->Destroy(tc::AsSceneObject(element.effect)->GetParent(), pipes);
    world.manager->Update();
}

// Sets an environment variable for one scope and puts back what was there.
class ScopedEnvironment
{
public:
    ScopedEnvironment(const char* name, const char* value) : m_Name(name)
    {
        if (const char* old = std::getenv(name))
            m_Old = old, m_Had = true;
        setenv(name, value, 1);
    }
    ~ScopedEnvironment()
    {
        if (m_Had)
            setenv(m_Name, m_Old.c_str(), 1);
        else
            unsetenv(m_Name);
    }

private:
    const char* m_Name;
    std::string m_Old;
    bool m_Had = false;
};

float FloatParameterOf(const tc::FilterPtr& pass, std::string_view name)
{
    auto* filter = dynamic_cast<tc::Filter*>(pass.get());
    const tc::NamedParameter* found = filter != nullptr ? filter->FindInputManager()->Find(name) : nullptr;
    auto value = found != nullptr ? std::dynamic_pointer_cast<tc::FloatParameter>(found->GetParameter()) : nullptr;
    return value ? value->Get() : -1.0f;
}

// A lipstick's blur is read by its combine alone: the combine reads the
// blur's x pass and blurs it along y itself with the blur's own radius,
// and the y pass's camera is off; moving the pipe to another input keeps
// that. Every plane pass (blend, both blur passes, the combine) skips its
// clear, the mesh passes (colour, masks) keep theirs. With every declared
// pass rendering, none of this happens.
TEST(PipeOverFilters, TheCombineDoesTheBlursSecondAxisAndPlanePassesSkipTheirClear)
{
    for (const bool everyPass : {false, true})
    {
        SCOPED_TRACE(everyPass ? "every pass" : "as the product runs");
        std::unique_ptr<ScopedEnvironment> environment;
        if (everyPass)
            environment = std::make_unique<ScopedEnvironment>("TAVRIN_COMPOSITING_EVERY_PASS", "1");
        World world;
        const tc::ColorPipeParameters firstElement = world.Element("first element");
        tc::Pipe& first = world.manager->Build(World::Lipstick(), firstElement,
                                               *tc::AsSceneObject(firstElement.effect)->GetParent(), tc::Vector4{0, 0, 1, 1});
        const tc::ColorPipeParameters element = world.Element("lips element");
        tc::Pipe& pipe = world.manager->Build(World::Lipstick(), element, *tc::AsSceneObject(element.effect)->GetParent(),
                                              tc::Vector4{0, 0, 1, 1});
        world.manager->Connect(first);
        world.manager->Connect(pipe);
        world.manager->Update();
        ASSERT_TRUE(pipe.IsReady());
        const tc::Pipe::Segment& segment = pipe.PipeSegments().at(0);
        auto blur = std::dynamic_pointer_cast<tc::SeparableBlurFilter>(segment.postProcessCameras.at(0));
        ASSERT_NE(blur, nullptr);
        ASSERT_EQ(pipe.LastPass(), blur);
        auto combine = std::dynamic_pointer_cast<tc::IBlend>(pipe.CombineCamera());
        ASSERT_NE(combine, nullptr);
        scaffoldfakes::FakeCamera* alongY = CameraOf(blur->AlongY());
        ASSERT_NE(alongY, nullptr);

        auto expectFolded = [&](const char* when) {
            SCOPED_TRACE(when);
            if (everyPass)
            {
                EXPECT_EQ(combine->Top(), blur);
                EXPECT_EQ(pipe.CombineTop(), blur);
                EXPECT_TRUE(alongY->enabled);
                EXPECT_EQ(FloatParameterOf(pipe.CombineCamera(), names::kTopBlurProperty), 0.0f);
                return;
            }
            EXPECT_EQ(combine->Top(), blur->AlongX());
            EXPECT_EQ(pipe.CombineTop(), blur->AlongX());
            EXPECT_FALSE(alongY->enabled);
            EXPECT_EQ(FloatParameterOf(pipe.CombineCamera(), names::kTopBlurProperty), 1.0f);
            EXPECT_EQ(FloatParameterOf(pipe.CombineCamera(), names::kTopBlurRadiusProperty), 2.0f);
            // It still renders after the whole blur.
            EXPECT_GT(pipe.CombineCamera()->GetDepth(), blur->AlongY()->GetDepth());
            EXPECT_GT(pipe.CombineCamera()->GetDepth(), blur->AlongX()->GetDepth());
        };
        expectFolded("built");
        // The segment blend is a blend of the same kind: its top is never
        // blurred.
        EXPECT_EQ(FloatParameterOf(segment.blendCamera, names::kTopBlurProperty), 0.0f);

        for (const auto& [name, pass] : std::vector<std::pair<std::string, tc::FilterPtr>>{
                 {"blend", segment.blendCamera}, {"blur x", blur->AlongX()}, {"blur y", blur->AlongY()},
                 {"combine", pipe.CombineCamera()}})
        {
            ASSERT_NE(CameraOf(pass), nullptr) << name;
            EXPECT_EQ(CameraOf(pass)->clearFlags == int32_t(tc::kClearNothing), !everyPass) << name;
        }
        std::vector<std::pair<std::string, tc::FilterPtr>> meshes = {{"colour", pipe.ColorCamera()}};
        for (const auto& [name, mask] : pipe.Masks())
            meshes.emplace_back(name, mask);
        for (const auto& [name, pass] : meshes)
        {
            ASSERT_NE(CameraOf(pass), nullptr) << name;
            EXPECT_NE(CameraOf(pass)->clearFlags, int32_t(tc::kClearNothing)) << name;
        }

        // The pipe moves down to the video input.
        tc::Pipe* gone[] = {&first};
        world.manager->Destroy(tc::AsSceneObject(firstElement.effect)->GetParent(), gone);
        world.manager->Update();
        EXPECT_EQ(pipe.GetInputPass(), world.video->VideoFilter());
        expectFolded("moved");

        tc::Pipe* rest[] = {&pipe};
        world.manager->Destroy(tc::AsSceneObject(element.effect)->GetParent(), rest);
        world.manager->Update();
    }
}

// Only the pipe's last pass is finished by the combine, and only when it is
// a two-pass blur: an earlier blur is read by the next filter, which needs
// its y pass; a pipe without a blur at its end keeps the combine as built.
TEST(PipeOverFilters, TheCombineFinishesOnlyABlurThatIsThePipesLastPass)
{
    struct Case
    {
        const char* name;
        std::vector<tc::FilterTemplate> postprocess;
        int folded; // index of the post-process blur the combine finishes, or -1
    };
    const tc::FilterTemplate blur{"blur", {{"radius", "2", "float"}}};
    const tc::FilterTemplate wide{"blur", {{"radius", "3", "float"}}};
    const Case cases[] = {
        {"two blurs", {blur, wide}, 1},
        {"no filter after the blend", {}, -1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        World world;
        const tc::ColorPipeParameters element = world.Element("lips element");
        tc::Pipe& pipe = ConnectLipstickWith(world, element, c.postprocess);
        ASSERT_TRUE(pipe.IsReady());
        const tc::Pipe::Segment& segment = pipe.PipeSegments().at(0);
        ASSERT_EQ(segment.postProcessCameras.size(), c.postprocess.size());
        auto combine = std::dynamic_pointer_cast<tc::IBlend>(pipe.CombineCamera());
        ASSERT_NE(combine, nullptr);
        for (size_t i = 0; i < segment.postProcessCameras.size(); ++i)
        {
            auto each = std::dynamic_pointer_cast<tc::SeparableBlurFilter>(segment.postProcessCameras[i]);
            ASSERT_NE(each, nullptr);
            ASSERT_NE(CameraOf(each->AlongY()), nullptr);
            EXPECT_EQ(CameraOf(each->AlongY())->enabled, int(i) != c.folded) << "blur " << i;
        }
        if (c.folded < 0)
        {
            EXPECT_EQ(combine->Top(), pipe.LastPass());
            EXPECT_EQ(FloatParameterOf(pipe.CombineCamera(), names::kTopBlurProperty), 0.0f);
        }
        else
        {
            auto last = std::dynamic_pointer_cast<tc::SeparableBlurFilter>(segment.postProcessCameras[size_t(c.folded)]);
            EXPECT_EQ(combine->Top(), last->AlongX());
            EXPECT_EQ(FloatParameterOf(pipe.CombineCamera(), names::kTopBlurRadiusProperty), 3.0f);
        }
        tc::Pipe* pipes[] = {&pipe};
        world.manager->Destroy(tc::AsSceneObject(element.effect)->GetParent(), pipes);
        world.manager->Update();
    }
}

// The name of the material a pass's renderer draws with (the fake
// factory's name of it), empty for none.
std::string MaterialOf(const tc::FilterPtr& pass)
{
    tc::MeshRenderer* renderer = pass ? pass->GetRenderer() : nullptr;
    auto* scene = dynamic_cast<scaffoldfakes::FakeRenderer*>(renderer);
    auto* material = scene != nullptr ? dynamic_cast<tc::testing::FakeMaterial*>(scene->material.get()) : nullptr;
    return material != nullptr ? material->name : std::string();
}

// A blur whose template fixes its radius draws with the variant of that
// radius (as the shader rounds it), both passes, and the combine that
// finishes it with the normal blend's variant of the same radius; a radius
// without a variant, no radius (the material's default) or a data folder
// without the variants keep the general materials, and none of it is an
// error. The combine's switch stays set either way, and the passes'
// parameters are applied to the materials they draw with. A combine that
// folds no blur draws with the normal blend's plain-top variant, when the
// data folder has it.
TEST(PipeOverFilters, ABlurWithAFixedRadiusDrawsWithThatRadiusVariant)
{
    struct Case
    {
        const char* name;
        std::vector<tc::FilterParameterTemplate> parameters;
        bool variants;       // the data folder has the fixed-radius materials
        const char* blur;    // the material both blur passes draw with
        const char* combine; // the combine's
    };
    const std::string general = std::string(names::kFilterMaterialPrefix) + "blur";
    const std::string normal = std::string(names::kBlendMaterialPrefix) + std::string(v::kDefaultBlend);
    const Case cases[] = {
        {"radius 2", {{"radius", "2", "float"}}, true, "Blur2", "TopBlurCombine2"},
        {"radius 2.4 draws 2", {{"radius", "2.4", "float"}}, true, "Blur2", "TopBlurCombine2"},
        {"radius 2.5 draws 3", {{"radius", "2.5", "float"}}, true, "Blur3", "TopBlurCombine3"},
        {"an int radius", {{"radius", "5", "int"}}, true, "Blur5", "TopBlurCombine5"},
        {"radius 8", {{"radius", "8", "float"}}, true, "Blur8", "TopBlurCombine8"},
        {"radius 30 draws 8", {{"radius", "30", "float"}}, true, "Blur8", "TopBlurCombine8"},
        {"radius 0.4 draws none", {{"radius", "0.4", "float"}}, true, general.c_str(), normal.c_str()},
        // Not folded either: the combine does not know the default.
        {"no radius", {}, true, general.c_str(), "PlainTopCombine"},
        {"no variants", {{"radius", "3", "float"}}, false, general.c_str(), normal.c_str()},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        World world;
        if (c.variants)
            for (int radius = 1; radius <= 8; ++radius)
            {
                world.graphics.AddMaterial(std::string(names::kFixedBlurMaterialPrefix) + std::to_string(radius));
                world.graphics.AddMaterial(std::string(names::kFixedTopBlurCombinePrefix) + std::to_string(radius));
            }
        if (c.variants)
            world.graphics.AddMaterial(names::kPlainTopCombineMaterial);
        const tc::ColorPipeParameters element = world.Element("lips element");
        tc::Pipe& pipe = ConnectLipstickWith(world, element, {tc::FilterTemplate{"blur", c.parameters}});
        ASSERT_TRUE(pipe.IsReady());
        auto blur = std::dynamic_pointer_cast<tc::SeparableBlurFilter>(pipe.PipeSegments().at(0).postProcessCameras.at(0));
        ASSERT_NE(blur, nullptr);
        EXPECT_EQ(MaterialOf(blur->AlongX()), c.blur);
        EXPECT_EQ(MaterialOf(blur->AlongY()), c.blur);
        EXPECT_EQ(MaterialOf(pipe.CombineCamera()), c.combine);
        // Their parameters reach the material they now draw with.
        const tc::FilterPtr combinePass = pipe.CombineCamera();
        for (const tc::FilterPtr& pass : {tc::FilterPtr(blur->AlongX()), combinePass})
        {
            ASSERT_NE(CameraOf(pass), nullptr);
            world.callbacks.RaisePreRender(CameraOf(pass));
            auto* drawn = dynamic_cast<tc::testing::FakeMaterial*>(
                dynamic_cast<scaffoldfakes::FakeRenderer*>(pass->GetRenderer())->material.get());
            ASSERT_NE(drawn, nullptr);
            EXPECT_TRUE(drawn->Has(std::string(pass == combinePass ? names::kTopBlurProperty : names::kBlurAxisProperty)))
                << drawn->name;
        }
        const bool folds = !c.parameters.empty();
        EXPECT_EQ(pipe.CombineTop(), folds ? tc::FilterPtr(blur->AlongX()) : tc::FilterPtr(blur));
        EXPECT_EQ(FloatParameterOf(pipe.CombineCamera(), names::kTopBlurProperty), folds ? 1.0f : 0.0f);
        EXPECT_TRUE(world.log.errors.empty()) << world.log.errors.front();
        EXPECT_TRUE(world.scene.errors.empty()) << world.scene.errors.front();
        tc::Pipe* pipes[] = {&pipe};
        world.manager->Destroy(tc::AsSceneObject(element.effect)->GetParent(), pipes);
        world.manager->Update();
    }
}

// A world with the screen blend and the blur and the combine of each fixed
// radius, where every declared pass renders when `everyPass` (for as long
// as it lives).
struct FoldWorld
{
    explicit FoldWorld(bool everyPass)
        : environment(everyPass ? std::make_unique<ScopedEnvironment>("TAVRIN_COMPOSITING_EVERY_PASS", "1") : nullptr)
    {
        world.graphics.AddMaterial(std::string(names::kBlendMaterialPrefix) + "screen");
        for (int radius = 1; radius <= 8; ++radius)
        {
            world.graphics.AddMaterial(std::string(names::kFixedBlurMaterialPrefix) + std::to_string(radius));
            world.graphics.AddMaterial(std::string(names::kFixedTopBlurCombinePrefix) + std::to_string(radius));
        }
    }
    std::unique_ptr<ScopedEnvironment> environment;
    World world;
};

// Checks `expect` on `pipe` as built ("built") and once the pipe before it
// (`first`) is gone, so that it is re-chained onto the video input
// ("moved"), with no error logged; then takes `pipe` away.
template<class Expect>
void ExpectKeptWhenMovedToTheVideo(World& world, tc::Pipe& first, const tc::ColorPipeParameters& firstElement, tc::Pipe& pipe,
                                   const tc::ColorPipeParameters& element, Expect&& expect)
{
    expect("built");
    tc::Pipe* gone[] = {&first};
    world.manager->Destroy(tc::AsSceneObject(firstElement.effect)->GetParent(), gone);
    world.manager->Update();
    ASSERT_EQ(pipe.GetInputPass(), world.video->VideoFilter());
    expect("moved");
    EXPECT_TRUE(world.log.errors.empty()) << world.log.errors.front();
    EXPECT_TRUE(world.scene.errors.empty()) << world.scene.errors.front();
    tc::Pipe* rest[] = {&pipe};
    world.manager->Destroy(tc::AsSceneObject(element.effect)->GetParent(), rest);
    world.manager->Update();
}

// When the pipe's last blur reads only its segment's blend and the blend
// only feeds it, the blend draws the blur's x axis itself (its variant for
// the blur's radius, when the data folder has it) and the combine does the
// y axis over the blend: neither blur pass renders. Not without the
// variant, not for a blur that reads another blur, not for a blend type or
// radius without a variant, and not when every declared pass renders.
TEST(PipeOverFilters, TheBlendDoesTheBlursFirstAxisWhenTheBlurReadsOnlyIt)
{
    struct Case
    {
        const char* name;
        std::string_view blend;
        std::vector<tc::FilterTemplate> postprocess;
        bool variants;    // the data folder has the blend's x-blur variants
        bool everyPass;   // TAVRIN_COMPOSITING_EVERY_PASS
        const char* drawn; // the material the blend draws with once folded, or null: not folded
    };
    const tc::FilterTemplate blur{"blur", {{"radius", "2", "float"}}};
    const tc::FilterTemplate wide{"blur", {{"radius", "3", "float"}}};
    const tc::FilterTemplate wider{"blur", {{"radius", "5", "float"}}};
    const Case cases[] = {
        {"multiply, radius 2", v::kBlendTypes[1], {blur}, true, false, "BlurXBlend_multiply2"},
        {"multiply, radius 3", v::kBlendTypes[1], {wide}, true, false, "BlurXBlend_multiply3"},
        {"every pass", v::kBlendTypes[1], {blur}, true, true, nullptr},
        {"no variants", v::kBlendTypes[1], {blur}, false, false, nullptr},
        {"a radius without a variant", v::kBlendTypes[1], {wider}, true, false, nullptr},
        {"the last blur reads another blur", v::kBlendTypes[1], {blur, wide}, true, false, nullptr},
        {"a blend type without a variant", "screen", {blur}, true, false, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        FoldWorld fold(c.everyPass);
        World& world = fold.world;
        for (int radius = 1; radius <= 4 && c.variants; ++radius)
            world.graphics.AddMaterial(std::string(names::kBlurAlongXBlendPrefix) + "multiply" + std::to_string(radius));
        const tc::ColorPipeParameters firstElement = world.Element("first element");
        tc::Pipe& first = ConnectLipstickWith(world, firstElement, {blur});
        const tc::ColorPipeParameters element = world.Element("lips element");
        tc::PipeTemplate pipeTemplate = World::Lipstick();
        pipeTemplate.filters.at(0).blend = std::string(c.blend);
        pipeTemplate.filters.at(0).postprocess = c.postprocess;
        tc::Pipe& pipe = world.manager->Build(pipeTemplate, element, *tc::AsSceneObject(element.effect)->GetParent(), tc::Vector4{0, 0, 1, 1});
        world.manager->Connect(pipe);
        world.manager->Update();
        ASSERT_TRUE(pipe.IsReady());
        const tc::Pipe::Segment& segment = pipe.PipeSegments().at(0);
        auto last = std::dynamic_pointer_cast<tc::SeparableBlurFilter>(segment.postProcessCameras.back());
        ASSERT_NE(last, nullptr);
        ASSERT_NE(CameraOf(last->AlongX()), nullptr);
        ASSERT_NE(CameraOf(last->AlongY()), nullptr);
        ASSERT_NE(CameraOf(segment.blendCamera), nullptr);
        auto combine = std::dynamic_pointer_cast<tc::IBlend>(pipe.CombineCamera());
        ASSERT_NE(combine, nullptr);
        const tc::FilterPtr blend(segment.blendCamera);

        auto expectFolded = [&](const char* when) {
            SCOPED_TRACE(when);
            EXPECT_TRUE(CameraOf(segment.blendCamera)->enabled);
            if (c.drawn == nullptr)
            {
                EXPECT_NE(combine->Top(), blend);
                EXPECT_TRUE(CameraOf(last->AlongX())->enabled);
                EXPECT_EQ(MaterialOf(blend), std::string(names::kBlendMaterialPrefix) + std::string(c.blend));
                return;
            }
            EXPECT_EQ(MaterialOf(blend), c.drawn);
            EXPECT_EQ(combine->Top(), blend);
            EXPECT_EQ(pipe.CombineTop(), blend);
            EXPECT_FALSE(CameraOf(last->AlongX())->enabled);
            EXPECT_FALSE(CameraOf(last->AlongY())->enabled);
            // The combine does the y axis with the blur's radius, after the blend.
            EXPECT_EQ(FloatParameterOf(pipe.CombineCamera(), names::kTopBlurProperty), 1.0f);
            EXPECT_EQ(FloatParameterOf(pipe.CombineCamera(), names::kTopBlurRadiusProperty),
                      c.postprocess.back().parameters.at(0).value == "2" ? 2.0f : 3.0f);
            EXPECT_GT(pipe.CombineCamera()->GetDepth(), blend->GetDepth());
        };
        ExpectKeptWhenMovedToTheVideo(world, first, firstElement, pipe, element, expectFolded);
    }
}

// A blush's shape mask is blurred (the large mask blur, radius 5) and read
// by the blend inside the box: its blur's y pass draws the box, its x pass
// the box grown by the radius (the y pass reads that far along y), its mesh
// pass by twice the radius (the x pass reads that far along x), so no
// texel from outside what they drew this frame reaches the blend. The mask
// blur's radius is its passes' parameter, and with the fixed-radius
// materials present it draws with the variant of 5.
TEST(PipeOverFilters, ABlurredShapeMaskDrawsAsFarOutsideTheBoxAsItsBlurReads)
{
    for (const bool variants : {false, true})
    {
        SCOPED_TRACE(variants ? "with the fixed-radius variants" : "the general blur");
        World world;
        const std::string maskBlur = std::string(names::kFilterMaterialPrefix) + std::string(names::kMaskBlurLargeMaterial);
        world.graphics.AddMaterial(maskBlur);
        if (variants)
            for (int radius = 1; radius <= 8; ++radius)
                world.graphics.AddMaterial(std::string(names::kFixedBlurMaterialPrefix) + std::to_string(radius));
        for (const char* folder : {"Areas", "Masks"})
        {
            const std::filesystem::path path = world.assets / std::string(names::kTexturesFolder) / folder / std::string(v::kBlush);
            std::filesystem::create_directories(path);
            std::ofstream(path / "cheeks", std::ios::binary) << "IMG\x04\x04";
        }
        tc::ColorPipeParameters element = world.Element("cheeks element");
        element.type = v::kBlush;
        element.area = "cheeks";
        tc::Pipe& pipe = world.manager->Build(World::Lipstick(), element, *tc::AsSceneObject(element.effect)->GetParent(),
                                              tc::Vector4{0, 0, 1, 1});
        world.manager->Connect(pipe);
        world.manager->Update();
        ASSERT_TRUE(pipe.IsReady()) << (world.scene.errors.empty() ? std::string() : world.scene.errors[0]);
        const int32_t reach = 2 + 2; // rounding + the post-process blur's radius
        const int32_t radius = int32_t(names::kMaskBlurLargeRadius);

        auto shape = std::dynamic_pointer_cast<tc::PolicyFilterBase>(pipe.Mask(names::kShapeMask));
        ASSERT_NE(shape, nullptr);
        ASSERT_EQ(shape->Members().size(), 2u);
        auto blur = std::dynamic_pointer_cast<tc::SeparableBlurFilter>(shape->Members()[1]);
        ASSERT_NE(blur, nullptr);
        const std::pair<tc::FilterPtr, int32_t> expected[] = {
            {shape->Members()[0], reach + 2 * radius}, {blur->AlongX(), reach + radius}, {blur->AlongY(), reach}};
        for (const auto& [pass, margin] : expected)
        {
            ASSERT_NE(CameraOf(pass), nullptr);
            EXPECT_EQ(CameraOf(pass)->boundedMargin, margin);
        }
        EXPECT_EQ(CameraOf(pipe.Mask(names::kAreaMask))->boundedMargin, tc::kBoxRoundingReach);
        for (const tc::FilterPtr& axis : {tc::FilterPtr(blur->AlongX()), tc::FilterPtr(blur->AlongY())})
        {
            EXPECT_EQ(FloatParameterOf(axis, names::kBlurRadiusParameter), names::kMaskBlurLargeRadius);
            EXPECT_EQ(MaterialOf(axis), variants ? std::string(names::kFixedBlurMaterialPrefix) + "5" : maskBlur);
        }
        EXPECT_TRUE(world.log.errors.empty()) << world.log.errors.front();
        tc::Pipe* pipes[] = {&pipe};
        world.manager->Destroy(tc::AsSceneObject(element.effect)->GetParent(), pipes);
        world.manager->Update();
    }
}

// A blurred shape mask read by one segment blend alone: the blend reads the
// mask blur's x pass and does its y axis (the blend type's variant for the
// mask blur's radius, when the data folder has it), and the y pass's camera
// is off; moving the pipe to another input keeps that. Not without the
// variant, not for a blend type without one, not when a filter names the
// shape mask or a second blend reads it, not for a blend that draws its
// own blur's x axis, and not when every declared pass renders.
TEST(PipeOverFilters, TheBlendDoesItsBlurredMasksSecondAxisWhenItAloneReadsTheMask)
{
    struct Case
    {
        const char* name;
        std::string_view type;  // the element's feature type (its mask blur)
        std::string_view blend; // the segments' blend type
        bool variants;          // the data folder has the mask-y blend variants
        bool everyPass;         // TAVRIN_COMPOSITING_EVERY_PASS
        bool maskNamed;         // the post-process blur names the shape mask
        bool blurXVariants;     // the blend may draw its post-process blur's x axis
        int segments;
        const char* drawn; // the material the blend draws with once folded, or null: not folded
    };
    const Case cases[] = {
        {"blush, radius 5", v::kBlush, v::kBlendTypes[1], true, false, false, false, 1, "MaskYBlend_multiply5"},
        {"eye shadow, radius 2", v::kEyeShadow, v::kBlendTypes[1], true, false, false, false, 1, "MaskYBlend_multiply2"},
        {"every pass", v::kBlush, v::kBlendTypes[1], true, true, false, false, 1, nullptr},
        {"no variants", v::kBlush, v::kBlendTypes[1], false, false, false, false, 1, nullptr},
        {"a blend type without a variant", v::kBlush, "screen", true, false, false, false, 1, nullptr},
        {"a filter names the shape mask", v::kBlush, v::kBlendTypes[1], true, false, true, false, 1, nullptr},
        {"the blend draws its blur's x axis", v::kEyeShadow, v::kBlendTypes[1], true, false, false, true, 1, nullptr},
        {"two blends read the mask", v::kBlush, v::kBlendTypes[1], true, false, false, false, 2, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        FoldWorld fold(c.everyPass);
        World& world = fold.world;
        for (std::string_view blur : {names::kMaskBlurLargeMaterial, names::kMaskBlurSmallMaterial})
            world.graphics.AddMaterial(std::string(names::kFilterMaterialPrefix) + std::string(blur));
        for (int radius = 1; radius <= 8; ++radius)
        {
            if (c.variants)
                world.graphics.AddMaterial(std::string(names::kMaskBlurAlongYBlendPrefix) + "multiply" + std::to_string(radius));
            if (c.blurXVariants)
                world.graphics.AddMaterial(std::string(names::kBlurAlongXBlendPrefix) + "multiply" + std::to_string(radius));
        }
        for (const char* folder : {"Areas", "Masks"})
        {
            const std::filesystem::path path = world.assets / std::string(names::kTexturesFolder) / folder / std::string(c.type);
            std::filesystem::create_directories(path);
            std::ofstream(path / "face", std::ios::binary) << "IMG\x04\x04";
        }
        const tc::ColorPipeParameters firstElement = world.Element("first element");
        tc::Pipe& first = ConnectLipstickWith(world, firstElement, {{"blur", {{"radius", "2", "float"}}}});
        tc::ColorPipeParameters element = world.Element("face element");
        element.type = c.type;
        element.area = "face";
        tc::PipeTemplate pipeTemplate = World::Lipstick();
        pipeTemplate.filters.at(0).blend = std::string(c.blend);
        if (c.maskNamed)
            pipeTemplate.filters.at(0).postprocess.at(0).parameters.push_back(
                {"mask", std::string(names::kShapeMask), std::string(names::kMaskParameterType)});
        if (c.segments == 2)
            pipeTemplate.filters.push_back(pipeTemplate.filters.at(0));
        tc::Pipe& pipe = world.manager->Build(pipeTemplate, element, *tc::AsSceneObject(element.effect)->GetParent(), tc::Vector4{0, 0, 1, 1});
        world.manager->Connect(pipe);
        world.manager->Update();
        ASSERT_TRUE(pipe.IsReady()) << (world.scene.errors.empty() ? std::string() : world.scene.errors[0]);
        ASSERT_EQ(pipe.PipeSegments().size(), size_t(c.segments));
        const tc::Pipe::Segment& segment = pipe.PipeSegments().at(0);
        const tc::FilterPtr blend(segment.blendCamera);
        const tc::FilterPtr shape = pipe.Mask(names::kShapeMask);
        auto blurred = std::dynamic_pointer_cast<tc::PolicyFilterBase>(shape);
        ASSERT_NE(blurred, nullptr);
        ASSERT_EQ(blurred->Members().size(), 2u);
        auto blur = std::dynamic_pointer_cast<tc::SeparableBlurFilter>(blurred->Members()[1]);
        ASSERT_NE(blur, nullptr);
        ASSERT_NE(CameraOf(blur->AlongX()), nullptr);
        ASSERT_NE(CameraOf(blur->AlongY()), nullptr);
        ASSERT_NE(CameraOf(blend), nullptr);

        auto expectFolded = [&](const char* when) {
            SCOPED_TRACE(when);
            EXPECT_TRUE(CameraOf(blend)->enabled);
            EXPECT_TRUE(CameraOf(blur->AlongX())->enabled);
            EXPECT_TRUE(CameraOf(blurred->Members()[0])->enabled);
            if (c.drawn == nullptr)
            {
                EXPECT_EQ(segment.blendCamera->Mask(), shape);
                EXPECT_TRUE(CameraOf(blur->AlongY())->enabled);
                EXPECT_NE(MaterialOf(blend).rfind(names::kMaskBlurAlongYBlendPrefix, 0), 0u) << MaterialOf(blend);
                return;
            }
            EXPECT_EQ(MaterialOf(blend), c.drawn);
            EXPECT_EQ(segment.blendCamera->Mask(), tc::FilterPtr(blur->AlongX()));
            EXPECT_FALSE(CameraOf(blur->AlongY())->enabled);
            // It renders after the whole mask, as before.
            EXPECT_GT(blend->GetDepth(), shape->GetDepth());
        };
        ExpectKeptWhenMovedToTheVideo(world, first, firstElement, pipe, element, expectFolded);
    }
}

// The pass a blend samples under a texture property: its render-pass
// parameter's pass, or null.
const tc::IRenderPass* PassBoundTo(const tc::FilterPtr& pass, std::string_view property)
{
    auto* filter = dynamic_cast<tc::Filter*>(pass.get());
    const tc::NamedParameter* found = filter != nullptr ? filter->FindInputManager()->Find(property) : nullptr;
    auto bound = found != nullptr ? std::dynamic_pointer_cast<tc::RenderPassParameter>(found->GetParameter()) : nullptr;
    return bound ? bound->Get().get() : nullptr;
}

// A pipe of one segment whose blend nothing filters, read by the combine
// alone: the combine draws the blend itself (the blend type's variant, when
// the data folder has it), reading the blend's top, bottom, mask and box,
// and the blend's camera is off. Re-chaining (a segment of the previous
// origin moves its bottom to the pipe's new input) and a colour whose alpha
// stops standing for the shape mask keep the combine reading what the
// blend reads. Not without the variant, not for a blend type without one,
// not when a filter runs before or after the blend, not for two segments,
// and not when every declared pass renders.
TEST(PipeOverFilters, TheCombineDrawsTheOneSegmentBlendItselfWhenItAloneReadsIt)
{
    struct Case
    {
        const char* name;
        std::string_view blend;
        std::string_view origin;
        std::vector<tc::FilterTemplate> preprocess, postprocess;
        int segments;
        bool variant;   // the data folder has the blend type's combine variant
        bool everyPass; // TAVRIN_COMPOSITING_EVERY_PASS
        bool folds;
    };
    const tc::FilterTemplate blur{"blur", {{"radius", "2", "float"}}};
    const Case cases[] = {
        {"multiply over the video", v::kBlendTypes[1], v::kDefaultOrigin, {}, {}, 1, true, false, true},
        {"multiply over the previous pipe", v::kBlendTypes[1], v::kChainedOrigin, {}, {}, 1, true, false, true},
        {"every pass", v::kBlendTypes[1], v::kDefaultOrigin, {}, {}, 1, true, true, false},
        {"no variant", v::kBlendTypes[1], v::kDefaultOrigin, {}, {}, 1, false, false, false},
        {"a blend type without a variant", "screen", v::kDefaultOrigin, {}, {}, 1, true, false, false},
        {"a filter after the blend", v::kBlendTypes[1], v::kDefaultOrigin, {}, {blur}, 1, true, false, false},
        // A blur without a radius of its own: the combine does not finish it.
        {"a filter after the blend the combine reads", v::kBlendTypes[1], v::kDefaultOrigin, {}, {{"blur", {}}}, 1, true, false, false},
        {"a filter before the blend", v::kBlendTypes[1], v::kDefaultOrigin, {blur}, {}, 1, true, false, false},
        {"two segments", v::kBlendTypes[1], v::kDefaultOrigin, {}, {}, 2, true, false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        FoldWorld fold(c.everyPass);
        World& world = fold.world;
        const std::string variant = std::string(names::kSegmentInCombinePrefix) + "multiply";
        if (c.variant)
            world.graphics.AddMaterial(variant);
        const tc::ColorPipeParameters firstElement = world.Element("first element");
        tc::Pipe& first = ConnectLipstickWith(world, firstElement, {blur});
        const tc::ColorPipeParameters element = world.Element("lashes element");
        tc::Pipe& pipe = ConnectPipe(world, element, SegmentsOf(c.blend, c.origin, c.preprocess, c.postprocess, c.segments));
        ASSERT_TRUE(pipe.IsReady()) << (world.scene.errors.empty() ? std::string() : world.scene.errors[0]);
        ASSERT_EQ(pipe.PipeSegments().size(), size_t(c.segments));
        const tc::BlendPtr& segment = pipe.PipeSegments().at(0).blendCamera;
        const tc::FilterPtr blend(segment);
        auto combine = std::dynamic_pointer_cast<tc::Blend>(pipe.CombineCamera());
        ASSERT_NE(combine, nullptr);
        ASSERT_NE(CameraOf(blend), nullptr);

        auto expectFolded = [&](const char* when) {
            SCOPED_TRACE(when);
            if (!c.folds)
            {
                EXPECT_TRUE(CameraOf(blend)->enabled);
                EXPECT_NE(MaterialOf(pipe.CombineCamera()), variant);
                EXPECT_EQ(combine->SegmentBottom(), nullptr);
                return;
            }
            EXPECT_FALSE(CameraOf(blend)->enabled);
            EXPECT_EQ(MaterialOf(pipe.CombineCamera()), variant);
            EXPECT_EQ(MaterialOf(blend), std::string(names::kBlendMaterialPrefix) + "multiply");
            // What the blend reads, the combine reads, and renders after.
            EXPECT_EQ(combine->Top(), segment->Top());
            EXPECT_EQ(pipe.CombineTop(), segment->Top());
            EXPECT_EQ(combine->Bottom(), pipe.GetInputPass());
            EXPECT_EQ(combine->SegmentBottom(), segment->Bottom());
            EXPECT_EQ(combine->SegmentMask(), segment->Mask());
            EXPECT_EQ(PassBoundTo(pipe.CombineCamera(), names::kTopTextureProperty), segment->Top().get());
            EXPECT_EQ(PassBoundTo(pipe.CombineCamera(), names::kSegmentBottomTextureProperty), segment->Bottom().get());
            EXPECT_EQ(PassBoundTo(pipe.CombineCamera(), names::kSegmentMaskTextureProperty), segment->Mask().get());
            EXPECT_EQ(segment->Bottom(), c.origin == v::kChainedOrigin ? pipe.GetInputPass() : world.video->VideoFilter());
            auto* blendFilter = dynamic_cast<tc::Filter*>(blend.get());
            EXPECT_EQ(combine->FindInputManager()->Find(names::kSegmentBoxProperty)->GetParameter(),
                      blendFilter->FindInputManager()->Find(names::kBoundingBoxProperty)->GetParameter());
            EXPECT_GT(pipe.CombineCamera()->GetDepth(), blend->GetDepth());
            EXPECT_GT(pipe.CombineCamera()->GetDepth(), pipe.GetInputPass()->GetDepth());
        };
        if (c.folds)
        {
            // The colour pass's alpha stands for the shape mask, then (no
            // colour) the shape mask's own pass, then the colour's again.
            EXPECT_EQ(segment->Mask(), pipe.ColorCamera());
            const tc::Color colour{0.2f, 0.1f, 0.1f, 0.9f};
            pipe.SetColor(&colour, "", false, false);
            EXPECT_EQ(segment->Mask(), pipe.Mask(names::kShapeMask));
            expectFolded("without a colour");
            pipe.SetColor(&colour, "", true, false);
            EXPECT_EQ(segment->Mask(), pipe.ColorCamera());
        }
        ExpectKeptWhenMovedToTheVideo(world, first, firstElement, pipe, element, expectFolded);
    }
}

// A scene without a tracker: the gloss measures no lips.
struct NoLips final : tc::LipPointsLookup
{
    const tavrin::makeup::LipPointSource* Find() override { return nullptr; }
};

// When the pipe's last pass is the lip gloss over its last segment's blend,
// with no mask of its own and read by the combine alone, the combine draws
// the gloss itself (its variant, when the data folder has it): it reads the
// blend in place of the gloss's picture and the gloss's values at every
// render (a value the gloss is given later too), and the gloss's camera is
// off; the blend still renders (the gloss measures its picture). Re-chaining
// and a colour whose alpha stops standing for the shape mask keep that. Not
// without the variant, not for a gloss with a mask, not when another filter
// comes after the gloss or between the blend and it, and not when every
// declared pass renders.
TEST(PipeOverFilters, TheCombineDrawsTheLipGlossItselfWhenItAloneReadsIt)
{
    const tc::FilterTemplate gloss{std::string(names::kLipGlossFilter), {{"strength", "0.6", "float"}, {"size", "3", "int"}}};
    const tc::FilterTemplate maskedGloss{std::string(names::kLipGlossFilter),
                                         {{std::string(names::kMaskTextureProperty), std::string(names::kShapeMask), std::string(names::kMaskParameterType)}}};
    const tc::FilterTemplate blur{"blur", {{"radius", "2", "float"}}};
    struct Case
    {
        const char* name;
        std::string_view origin;
        std::vector<tc::FilterTemplate> postprocess;
        int segments;
        bool variant;   // the data folder has the gloss's combine variant
        bool everyPass; // TAVRIN_COMPOSITING_EVERY_PASS
        bool folds;
    };
    const Case cases[] = {
        {"the gloss over the video", v::kDefaultOrigin, {gloss}, 1, true, false, true},
        {"the gloss over the previous pipe", v::kChainedOrigin, {gloss}, 1, true, false, true},
        {"the gloss after the second segment", v::kDefaultOrigin, {gloss}, 2, true, false, true},
        {"every pass", v::kDefaultOrigin, {gloss}, 1, true, true, false},
        {"no variant", v::kDefaultOrigin, {gloss}, 1, false, false, false},
        {"a gloss with a mask", v::kDefaultOrigin, {maskedGloss}, 1, true, false, false},
        {"a blur after the gloss", v::kDefaultOrigin, {gloss, blur}, 1, true, false, false},
        {"a blur before the gloss", v::kDefaultOrigin, {blur, gloss}, 1, true, false, false},
    };
    NoLips lips;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        FoldWorld fold(c.everyPass);
        World& world = fold.world;
        world.graphics.AddMaterial(std::string(names::kFilterMaterialPrefix).append(names::kLipGlossFilter));
        if (c.variant)
            world.graphics.AddMaterial(names::kGlossInCombineMaterial);
        tc::RegisterLipGlossFilter(world.pipeline->Filters(), lips, world.objects.Filler());
        const tc::ColorPipeParameters firstElement = world.Element("first element");
        tc::Pipe& first = ConnectLipstickWith(world, firstElement, {blur});
        const tc::ColorPipeParameters element = world.Element("gloss element");
        tc::Pipe& pipe = ConnectPipe(world, element, SegmentsOf("screen", c.origin, {}, c.postprocess, c.segments));
        ASSERT_TRUE(pipe.IsReady()) << (world.scene.errors.empty() ? std::string() : world.scene.errors[0]);
        const tc::Pipe::Segment& segment = pipe.PipeSegments().back();
        ASSERT_EQ(segment.postProcessCameras.size(), c.postprocess.size());
        ASSERT_EQ(std::count_if(segment.postProcessCameras.begin(), segment.postProcessCameras.end(),
                                [](const tc::FilterPtr& pass) { return std::dynamic_pointer_cast<tc::BrightSpotsGPUFilter>(pass) != nullptr; }),
                  1);
        const tc::FilterPtr blend(segment.blendCamera);
        // The gloss pass, wherever it is among the filters.
        const tc::FilterPtr last = *std::find_if(segment.postProcessCameras.begin(), segment.postProcessCameras.end(),
                                                 [](const tc::FilterPtr& pass) { return std::dynamic_pointer_cast<tc::BrightSpotsGPUFilter>(pass) != nullptr; });
        auto combine = std::dynamic_pointer_cast<tc::Blend>(pipe.CombineCamera());
        ASSERT_NE(combine, nullptr);
        ASSERT_NE(CameraOf(last), nullptr);

        auto expectFolded = [&](const char* when) {
            SCOPED_TRACE(when);
            EXPECT_TRUE(CameraOf(blend)->enabled);
            if (!c.folds)
            {
                EXPECT_TRUE(CameraOf(last)->enabled);
                EXPECT_NE(MaterialOf(pipe.CombineCamera()), names::kGlossInCombineMaterial);
                EXPECT_NE(pipe.CombineTop(), blend);
                return;
            }
            EXPECT_FALSE(CameraOf(last)->enabled);
            EXPECT_EQ(MaterialOf(pipe.CombineCamera()), names::kGlossInCombineMaterial);
            EXPECT_EQ(combine->Top(), blend);
            EXPECT_EQ(pipe.CombineTop(), blend);
            EXPECT_EQ(combine->Bottom(), pipe.GetInputPass());
            EXPECT_EQ(PassBoundTo(pipe.CombineCamera(), names::kTopTextureProperty), blend.get());
            EXPECT_GT(pipe.CombineCamera()->GetDepth(), last->GetDepth());
            EXPECT_GT(pipe.CombineCamera()->GetDepth(), pipe.GetInputPass()->GetDepth());
            // The gloss's values as it holds them now, a measured level it
            // is given later and a parameter replaced included.
            auto* glossFilter = dynamic_cast<tc::Filter*>(last.get());
            glossFilter->SetParamater(names::kLipGlossFloatProperties[3], std::make_shared<tc::FloatParameter>(0.75f));
            glossFilter->SetParamater("strength", std::make_shared<tc::FloatParameter>(0.25f));
            tc::testing::FakeMaterial material;
            for (const std::string_view property : names::kLipGlossFloatProperties)
                if (const tc::NamedParameter* held = combine->FindInputManager()->Find(property))
                    held->Apply(material);
            EXPECT_FLOAT_EQ(material.FloatOf("strength"), 0.25f);
            EXPECT_EQ(std::get<int32_t>(material.properties.at("size")), 3);
            EXPECT_FLOAT_EQ(material.FloatOf(std::string(names::kLipGlossFloatProperties[3])), 0.75f);
            glossFilter->SetParamater("strength", std::make_shared<tc::FloatParameter>(0.6f));
        };
        if (c.folds)
        {
            // The colour pass's alpha stands for the shape mask, then (no
            // colour) the shape mask's own pass, then the colour's again.
            const tc::Color colour{0.2f, 0.1f, 0.1f, 0.9f};
            pipe.SetColor(&colour, "", false, false);
            expectFolded("without a colour");
            pipe.SetColor(&colour, "", true, false);
            pipe.SetTransparency(0.5f);
        }
        ExpectKeptWhenMovedToTheVideo(world, first, firstElement, pipe, element, expectFolded);
    }
}

// Whatever a fold leaves a pass reading, over the video or over the
// previous pipe's output, every pass renders after all it reads: as built,
// after a colour change (the colour pass's alpha stops standing for the
// shape mask, and again does) and once re-chained onto the video.
TEST(PipeOverFilters, EveryFoldedPassRendersAfterAllItReads)
{
    const tc::FilterTemplate blur{"blur", {{"radius", "2", "float"}}};
    const tc::FilterTemplate gloss{std::string(names::kLipGlossFilter), {{"strength", "0.6", "float"}, {"size", "3", "int"}}};
    struct Case
    {
        const char* name;
        std::string_view type;  // the element's feature type (its mask blur)
        std::string_view blend; // the segment's blend type
        std::vector<tc::FilterTemplate> preprocess, postprocess;
        std::vector<std::string> materials; // the variants the data folder has
        bool combine;       // the fold shows in the combine's material, else the blend's
        std::string drawn;  // that material once folded
        bool everyPass = false; // TAVRIN_COMPOSITING_EVERY_PASS
    };
    const std::string multiply(v::kBlendTypes[1]);
    const std::string small = std::to_string(int32_t(names::kMaskBlurSmallRadius));
    const std::string fixedTop = std::string(names::kFixedTopBlurCombinePrefix) + "2";
    const Case cases[] = {
        {"no fold, a filter before the blend", v::kLipstick, v::kBlendTypes[1], {blur}, {}, {}, false,
         std::string(names::kBlendMaterialPrefix) + multiply},
        {"every pass, filters before and after the blend", v::kLipstick, v::kBlendTypes[1], {blur}, {blur},
         {fixedTop, std::string(names::kBlurAlongXBlendPrefix) + multiply + "2"}, false,
         std::string(names::kBlendMaterialPrefix) + multiply, true},
        {"the blur's y axis in the combine", v::kLipstick, v::kBlendTypes[1], {}, {blur}, {fixedTop}, true, fixedTop},
        {"the blur's x axis in the blend", v::kLipstick, v::kBlendTypes[1], {}, {blur},
         {fixedTop, std::string(names::kBlurAlongXBlendPrefix) + multiply + "2"}, false,
         std::string(names::kBlurAlongXBlendPrefix) + multiply + "2"},
        {"the mask blur's y axis in the blend", v::kEyeShadow, v::kBlendTypes[1], {}, {blur},
         {std::string(names::kMaskBlurAlongYBlendPrefix) + multiply + small}, false,
         std::string(names::kMaskBlurAlongYBlendPrefix) + multiply + small},
        {"both mask blur axes in the blend", v::kEyeShadow, v::kBlendTypes[1], {}, {blur},
         {std::string(names::kMaskBlurAlongYBlendPrefix) + multiply + small,
          std::string(names::kMaskBlurBothAxesBlendPrefix) + multiply + small},
         false, std::string(names::kMaskBlurBothAxesBlendPrefix) + multiply + small},
        {"the gloss in the combine", v::kLipstick, "screen", {}, {gloss}, {std::string(names::kGlossInCombineMaterial)}, true,
         std::string(names::kGlossInCombineMaterial)},
        {"the segment in the combine", v::kLipstick, v::kBlendTypes[1], {}, {},
         {std::string(names::kSegmentInCombinePrefix) + multiply}, true, std::string(names::kSegmentInCombinePrefix) + multiply},
    };
    NoLips lips;
    for (const Case& c : cases)
        for (const std::string_view origin : {v::kDefaultOrigin, v::kChainedOrigin})
        {
            SCOPED_TRACE(std::string(c.name) + " over " + std::string(origin));
            FoldWorld fold(c.everyPass);
            World& world = fold.world;
            for (std::string_view filter : {names::kMaskBlurLargeMaterial, names::kMaskBlurSmallMaterial, names::kLipGlossFilter})
                world.graphics.AddMaterial(std::string(names::kFilterMaterialPrefix).append(filter));
            for (const std::string& material : c.materials)
                world.graphics.AddMaterial(material);
            tc::RegisterLipGlossFilter(world.pipeline->Filters(), lips, world.objects.Filler());
            for (const char* folder : {"Areas", "Masks"})
            {
                const std::filesystem::path path = world.assets / std::string(names::kTexturesFolder) / folder / std::string(c.type);
                std::filesystem::create_directories(path);
                std::ofstream(path / "face", std::ios::binary) << "IMG\x04\x04";
            }
            const tc::ColorPipeParameters firstElement = world.Element("first element");
            tc::Pipe& first = ConnectLipstickWith(world, firstElement, {blur});
            tc::ColorPipeParameters element = world.Element("folded element");
            element.type = c.type;
            element.area = "face";
            tc::Pipe& pipe = ConnectPipe(world, element, SegmentsOf(c.blend, origin, c.preprocess, c.postprocess, 1));
            ASSERT_TRUE(pipe.IsReady()) << (world.scene.errors.empty() ? std::string() : world.scene.errors[0]);
            const tc::FilterPtr blend(pipe.PipeSegments().at(0).blendCamera);

            auto expectOrdered = [&](const char* when) {
                SCOPED_TRACE(when);
                EXPECT_EQ(MaterialOf(c.combine ? pipe.CombineCamera() : blend), c.drawn);
                passorder::ExpectEveryReadDrawnBefore(world);
            };
            expectOrdered("built");
            const tc::Color colour{0.2f, 0.1f, 0.1f, 0.9f};
            pipe.SetColor(&colour, "", false, false);
            expectOrdered("without a colour");
            pipe.SetColor(&colour, "", true, false);
            expectOrdered("with a colour again");
            ExpectKeptWhenMovedToTheVideo(world, first, firstElement, pipe, element, expectOrdered);
        }
}

// The scene's reference cameras deliberately differ; the pass merges that
// need two passes to view, clear and order alike need them the same.
void GiveTheReferenceCamerasOneView(World& world)
{
    for (const auto& object : world.scene.objects)
        if (object->camera)
        {
            object->camera->depth = 10.0f;
            object->camera->background = tc::Color{0.0f, 0.0f, 0.0f, 0.0f};
            object->camera->nearClip = 0.1f;
            object->camera->farClip = 100.0f;
            object->camera->orthographicSize = 1.0f;
            object->camera->clearFlags = tc::kClearSolidColor;
        }
}

// A blurred shape mask's blur reads the colour pass in place of the mask's
// mesh pass while the colour pass draws the element's colour untextured
// (its alpha is then the mesh's), and the mesh pass's camera is off; the
// colour pass then draws the mesh pass's box, twice the mask blur's radius
// beyond the filters' reach. SetColor with a texture (its own alpha) or
// no colour gives the blur back its mesh pass; moving the pipe to another
// input keeps either. A blend that does both of the mask blur's axes reads
// what the blur's x pass would, and follows it. Not for a colour pass over
// a copy of the input, when a filter names the shape mask, when the two
// mesh passes view or clear differently, or when every declared pass
// renders.
TEST(PipeOverFilters, ABlurredShapeMasksBlurReadsTheColourPassWhileItsAlphaIsTheShape)
{
    struct Case
    {
        const char* name;
        std::string_view type;  // the element's feature type (its mask blur)
        std::string_view blend; // the segment's blend type
        bool textured;          // the element is drawn with a texture
        bool maskNamed;         // the post-process blur names the shape mask
        bool oneView;           // the reference cameras view and clear alike
        bool everyPass;         // TAVRIN_COMPOSITING_EVERY_PASS
        int32_t radius;         // the mask blur's
        bool folded;
        bool bothAxes = false; // the data folder has the blend's variants that do the mask blur's axes
    };
    const int32_t large = int32_t(names::kMaskBlurLargeRadius);
    const int32_t small = int32_t(names::kMaskBlurSmallRadius);
    const Case cases[] = {
        {"blush", v::kBlush, v::kBlendTypes[1], false, false, true, false, large, true},
        {"eye shadow", v::kEyeShadow, v::kBlendTypes[1], false, false, true, false, small, true},
        {"eye shadow, its blend doing both axes", v::kEyeShadow, v::kBlendTypes[1], false, false, true, false, small, true, true},
        {"a textured element", v::kBlush, v::kBlendTypes[1], true, false, true, false, large, false},
        {"a colour pass over a copy", v::kBlush, v::kDefaultBlend, false, false, true, false, large, false},
        {"a filter names the shape mask", v::kBlush, v::kBlendTypes[1], false, true, true, false, large, false},
        {"the mesh passes view differently", v::kBlush, v::kBlendTypes[1], false, false, false, false, large, false},
        {"every pass", v::kBlush, v::kBlendTypes[1], false, false, true, true, large, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        FoldWorld fold(c.everyPass);
        World& world = fold.world;
        if (c.oneView)
            GiveTheReferenceCamerasOneView(world);
        for (std::string_view filter : {names::kCopyFilter, names::kMaskBlurLargeMaterial, names::kMaskBlurSmallMaterial})
            world.graphics.AddMaterial(std::string(names::kFilterMaterialPrefix).append(filter));
        if (c.bothAxes)
            for (std::string_view prefix : {names::kMaskBlurAlongYBlendPrefix, names::kMaskBlurBothAxesBlendPrefix})
                world.graphics.AddMaterial(std::string(prefix) + "multiply" + std::to_string(c.radius));
        for (const char* folder : {"Areas", "Masks"})
        {
            const std::filesystem::path path = world.assets / std::string(names::kTexturesFolder) / folder / std::string(c.type);
            std::filesystem::create_directories(path);
            std::ofstream(path / "face", std::ios::binary) << "IMG\x04\x04";
        }
        // Any texture of the textures folder serves as the element's.
        const std::string texture = "Masks/" + std::string(c.type) + "/face";
        const tc::ColorPipeParameters firstElement = world.Element("first element");
        tc::Pipe& first = ConnectLipstickWith(world, firstElement, {{"blur", {{"radius", "2", "float"}}}});
        tc::ColorPipeParameters element = world.Element("face element");
        element.type = c.type;
        element.area = "face";
        element.useTexture = c.textured;
        element.texture = texture;
        tc::PipeTemplate pipeTemplate = World::Lipstick();
        pipeTemplate.filters.at(0).blend = std::string(c.blend);
        if (c.maskNamed)
            pipeTemplate.filters.at(0).postprocess.at(0).parameters.push_back(
                {"mask", std::string(names::kShapeMask), std::string(names::kMaskParameterType)});
        tc::Pipe& pipe = world.manager->Build(pipeTemplate, element, *tc::AsSceneObject(element.effect)->GetParent(), tc::Vector4{0, 0, 1, 1});
        world.manager->Connect(pipe);
        world.manager->Update();
        ASSERT_TRUE(pipe.IsReady()) << (world.scene.errors.empty() ? std::string() : world.scene.errors[0]);
        auto blurred = std::dynamic_pointer_cast<tc::PolicyFilterBase>(pipe.Mask(names::kShapeMask));
        ASSERT_NE(blurred, nullptr);
        ASSERT_EQ(blurred->Members().size(), 2u);
        const tc::FilterPtr mesh = blurred->Members()[0];
        auto blur = std::dynamic_pointer_cast<tc::SeparableBlurFilter>(blurred->Members()[1]);
        ASSERT_NE(blur, nullptr);
        ASSERT_NE(CameraOf(mesh), nullptr);
        // A colour pass over a copy is the two passes' shared target.
        const bool meshColour = c.blend != v::kDefaultBlend;
        ASSERT_TRUE(!meshColour || CameraOf(pipe.ColorCamera()) != nullptr);
        const int32_t reach = 2 + 2; // rounding + the post-process blur's radius

        auto expectReads = [&](bool fromColour) {
            EXPECT_EQ(blur->AlongX()->InputFilter(), fromColour ? pipe.ColorCamera() : mesh);
            EXPECT_EQ(CameraOf(mesh)->enabled, !fromColour);
            if (meshColour)
            {
                EXPECT_TRUE(CameraOf(pipe.ColorCamera())->enabled);
            }
            EXPECT_EQ(CameraOf(blur->AlongX())->enabled, !c.bothAxes);
            EXPECT_EQ(CameraOf(mesh)->boundedMargin, reach + 2 * c.radius);
            if (c.bothAxes)
            {
                EXPECT_EQ(pipe.PipeSegments().at(0).blendCamera->Mask(), blur->AlongX()->InputFilter());
                EXPECT_EQ(MaterialOf(tc::FilterPtr(pipe.PipeSegments().at(0).blendCamera)),
                          std::string(names::kMaskBlurBothAxesBlendPrefix) + "multiply" + std::to_string(c.radius));
            }
        };
        auto expectFolded = [&](const char* when) {
            SCOPED_TRACE(when);
            expectReads(c.folded);
            // The colour pass draws what the blur reads of it.
            const bool widened = c.folded || (c.textured && c.oneView && !c.everyPass);
            if (meshColour)
            {
                EXPECT_EQ(CameraOf(pipe.ColorCamera())->boundedMargin, widened ? reach + 2 * c.radius : reach);
            }
            if (!c.folded && !c.textured)
                return;
            const tc::Color colour{0.2f, 0.4f, 0.6f, 1.0f};
            pipe.SetColor(&colour, texture, true, true);
            expectReads(false);
            pipe.SetColor(&colour, "", false, false);
            expectReads(false);
            pipe.SetColor(&colour, "", true, false);
            expectReads(true);
            pipe.SetColor(&colour, texture, true, c.textured);
            expectReads(!c.textured);
        };
        ExpectKeptWhenMovedToTheVideo(world, first, firstElement, pipe, element, expectFolded);
    }
}

// A matte finish copies its lipstick's output for its colour and copies
// its own input before its blend: while it sits right after its lipstick
// those are one picture, the lipstick's output unchanged, so its blend
// reads that output itself, twice, and neither copy's camera renders; with
// another pipe between them both copies render and are read again.
TEST(PipeOverFilters, AFinishRightAfterItsLipstickReadsOneCopyOfItsInput)
{
    World world;
    world.graphics.AddMaterial(std::string(names::kFilterMaterialPrefix).append(names::kCopyFilter));
    const tc::ColorPipeParameters lipsElement = world.Element("lips element");
    tc::Pipe& lips = world.manager->Build(World::Lipstick(), lipsElement,
                                          *tc::AsSceneObject(lipsElement.effect)->GetParent(), tc::Vector4{0, 0, 1, 1});
    const tc::ColorPipeParameters otherElement = world.Element("other element");
    tc::Pipe& other = world.manager->Build(World::Lipstick(), otherElement,
                                           *tc::AsSceneObject(otherElement.effect)->GetParent(), tc::Vector4{0, 0, 1, 1});
    tc::PipeTemplate matte;
    tc::PipeSegmentTemplate segment;
    segment.blend = v::kDefaultBlend;
    segment.origin = v::kChainedOrigin;
    segment.preprocess.push_back(tc::FilterTemplate{std::string(names::kCopyFilter), {}});
    segment.postprocess.push_back(tc::FilterTemplate{"blur", {{"radius", "1", "float"}}});
    matte.filters.push_back(segment);
    tc::CopyPipeParameters copy;
    copy.colorPipeParams = world.Element("finish element");
    copy.colorPipeParams.useColor = false;
    copy.initialPipe = &lips;
    tc::Pipe& finish = world.manager->Build(matte, copy, *tc::AsSceneObject(copy.colorPipeParams.effect)->GetParent(),
                                            tc::Vector4{0, 0, 1, 1});
    ASSERT_TRUE(finish.IsReady()) << (world.scene.errors.empty() ? std::string() : world.scene.errors[0])
                                  << (world.log.errors.empty() ? std::string() : world.log.errors[0]);
    const tc::FilterPtr inputCopy = finish.PipeSegments().at(0).preProcessCameras.at(0);
    auto blend = std::dynamic_pointer_cast<tc::IBlend>(finish.PipeSegments().at(0).blendCamera);
    ASSERT_NE(blend, nullptr);
    scaffoldfakes::FakeCamera* colorCopy = CameraOf(finish.ColorCamera());
    ASSERT_NE(colorCopy, nullptr);
    scaffoldfakes::FakeCamera* inputCopyCamera = CameraOf(inputCopy);
    ASSERT_NE(inputCopyCamera, nullptr);

    // lips, other, finish (one depth: the order of connecting).
    world.manager->Connect(lips);
    world.manager->Connect(other);
    world.manager->Connect(finish);
    world.manager->Update();
    ASSERT_EQ(finish.GetInputPass(), other.GetOutputPass());
    EXPECT_EQ(blend->Bottom(), inputCopy);
    EXPECT_EQ(blend->Top(), finish.ColorCamera());
    EXPECT_TRUE(colorCopy->enabled);
    EXPECT_TRUE(inputCopyCamera->enabled);
    EXPECT_GT(blend->GetDepth(), finish.ColorCamera()->GetDepth());

    world.manager->Disconnect(other);
    world.manager->Update();
    ASSERT_EQ(finish.GetInputPass(), lips.GetOutputPass());
    EXPECT_EQ(blend->Bottom(), lips.GetOutputPass());
    EXPECT_EQ(blend->Top(), lips.GetOutputPass());
    EXPECT_FALSE(colorCopy->enabled);
    EXPECT_FALSE(inputCopyCamera->enabled);
    EXPECT_GT(blend->GetDepth(), inputCopy->GetDepth());
    EXPECT_GT(blend->GetDepth(), finish.ColorCamera()->GetDepth());
    EXPECT_GT(blend->GetDepth(), lips.GetOutputPass()->GetDepth());

    // The other pipe between them again: both copies are back, each read.
    world.manager->Connect(other);
    world.manager->Update();
    ASSERT_EQ(finish.GetInputPass(), other.GetOutputPass());
    EXPECT_EQ(blend->Bottom(), inputCopy);
    EXPECT_EQ(blend->Top(), finish.ColorCamera());
    EXPECT_TRUE(colorCopy->enabled);
    EXPECT_TRUE(inputCopyCamera->enabled);

    tc::Pipe* rest[] = {&finish, &other, &lips};
    world.manager->Destroy(tc::AsSceneObject(copy.colorPipeParams.effect)->GetParent(), rest);
    world.manager->Update();
}

// The area mask is drawn in the render of another mesh pass of the same
// mesh: the element's own colour pass when it is a plain mesh pass, else
// (a finish's colour copy, a colour pass over a copy of the input) the
// plain shape mask, whose camera then renders and the area mask's not.
// Nobody draws it for a template whose filter names the area mask, nor
// when every declared pass renders; a blurred shape mask (a filter of
// several passes) never does. The reference cameras here share their
// settings, as the product's mesh and mask cameras do.
TEST(PipeOverFilters, TheAreaMaskIsDrawnByTheColourPassOrElseByThePlainShapeMask)
{
    enum class Drawer { Colour, Shape, Nobody };
    struct Case
    {
        const char* name;
        bool finish; // a copy pipe over a lipstick, else a colour pipe
        std::string_view blend;
        std::string_view type;
        bool areaNamed; // the post-process blur names the area mask
        bool everyPass; // TAVRIN_COMPOSITING_EVERY_PASS
        Drawer drawer;
    };
    const Case cases[] = {
        {"a plain colour pass", false, v::kBlendTypes[1], v::kLipstick, false, false, Drawer::Colour},
        {"a finish", true, v::kDefaultBlend, v::kLipstick, false, false, Drawer::Shape},
        {"a colour pass over a copy", false, v::kDefaultBlend, v::kLipstick, false, false, Drawer::Shape},
        {"a blurred shape mask", false, v::kDefaultBlend, v::kBlush, false, false, Drawer::Nobody},
        {"a finish whose filter names the area", true, v::kDefaultBlend, v::kLipstick, true, false, Drawer::Nobody},
        {"a finish, every pass", true, v::kDefaultBlend, v::kLipstick, false, true, Drawer::Nobody},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        FoldWorld fold(c.everyPass);
        World& world = fold.world;
        world.scene.camerasTakeTwoTargets = true;
        GiveTheReferenceCamerasOneView(world);
        for (std::string_view material : {names::kColorAreaMaterial, names::kColorAreaUntexturedMaterial})
            world.graphics.AddMaterial(std::string(material));
        for (std::string_view filter : {names::kCopyFilter, names::kMaskBlurLargeMaterial})
            world.graphics.AddMaterial(std::string(names::kFilterMaterialPrefix).append(filter));
        for (const char* folder : {"Areas", "Masks"})
        {
            const std::filesystem::path path = world.assets / std::string(names::kTexturesFolder) / folder / std::string(v::kBlush);
            std::filesystem::create_directories(path);
            std::ofstream(path / "lips", std::ios::binary) << "IMG\x04\x04";
        }
        const tc::ColorPipeParameters lipsElement = world.Element("lips element");
        tc::Pipe& lips = world.manager->Build(World::Lipstick(), lipsElement, *tc::AsSceneObject(lipsElement.effect)->GetParent(),
                                              tc::Vector4{0, 0, 1, 1});
        tc::PipeTemplate pipeTemplate = World::Lipstick();
        tc::PipeSegmentTemplate& segment = pipeTemplate.filters.at(0);
        segment.blend = std::string(c.blend);
        if (c.areaNamed)
            segment.postprocess.at(0).parameters.push_back({"mask", std::string(names::kAreaMask), std::string(names::kMaskParameterType)});
        tc::ColorPipeParameters element = world.Element("second element");
        element.type = c.type;
        tc::Pipe* built = nullptr;
        if (c.finish)
        {
            segment.origin = v::kChainedOrigin;
            segment.preprocess.push_back(tc::FilterTemplate{std::string(names::kCopyFilter), {}});
            tc::CopyPipeParameters copy;
            copy.colorPipeParams = element;
            copy.colorPipeParams.useColor = false;
            copy.initialPipe = &lips;
            built = &world.manager->Build(pipeTemplate, copy, *tc::AsSceneObject(element.effect)->GetParent(), tc::Vector4{0, 0, 1, 1});
        }
        else
            built = &world.manager->Build(pipeTemplate, element, *tc::AsSceneObject(element.effect)->GetParent(), tc::Vector4{0, 0, 1, 1});
        tc::Pipe& pipe = *built;
        world.manager->Connect(lips);
        world.manager->Connect(pipe);
        world.manager->Update();
        ASSERT_TRUE(pipe.IsReady()) << (world.scene.errors.empty() ? std::string() : world.scene.errors[0])
                                    << (world.log.errors.empty() ? std::string() : world.log.errors[0]);
        auto drawsArea = [](const tc::FilterPtr& pass) {
            const auto* mesh = dynamic_cast<const tc::ColorFilter*>(pass.get());
            return mesh != nullptr && mesh->DrawsArea();
        };
        const tc::FilterPtr shape = pipe.Mask(names::kShapeMask);
        EXPECT_EQ(drawsArea(pipe.ColorCamera()), c.drawer == Drawer::Colour);
        EXPECT_EQ(drawsArea(shape), c.drawer == Drawer::Shape);
        ASSERT_NE(CameraOf(pipe.Mask(names::kAreaMask)), nullptr);
        EXPECT_EQ(CameraOf(pipe.Mask(names::kAreaMask))->enabled, c.drawer == Drawer::Nobody);
        if (c.drawer != Drawer::Nobody)
        {
            const tc::FilterPtr drawer = c.drawer == Drawer::Shape ? shape : pipe.ColorCamera();
            ASSERT_NE(CameraOf(drawer), nullptr);
            EXPECT_TRUE(CameraOf(drawer)->enabled);
            // A new transparency reaches the pass that draws the area.
            pipe.SetTransparency(0.3f);
            auto* renderer = dynamic_cast<scaffoldfakes::FakeRenderer*>(drawer->GetRenderer());
            auto* material = renderer != nullptr ? dynamic_cast<tc::testing::FakeMaterial*>(renderer->material.get()) : nullptr;
            ASSERT_NE(material, nullptr);
            const auto areaColor = material->properties.find(std::string(names::kAreaColorProperty));
            ASSERT_NE(areaColor, material->properties.end());
            EXPECT_EQ(std::get<tc::Color>(areaColor->second).a, 0.3f);
        }
        EXPECT_TRUE(world.log.errors.empty()) << world.log.errors.front();
        tc::Pipe* rest[] = {&pipe, &lips};
        world.manager->Destroy(tc::AsSceneObject(element.effect)->GetParent(), rest);
        world.manager->Update();
    }
}

// The box grows by the reach of every filter that reads its neighbours: a
// blur its radius (as the shader clamps it), any other filter 8, plus 2 for
// rounding.
TEST(PassReach, SumsTheReachOfEveryFilterOfEverySegment)
{
    const auto blur = [](const char* radius) { return tc::FilterTemplate{"blur", {{"radius", radius, "float"}}}; };
    struct Case
    {
        const char* name;
        std::vector<tc::FilterTemplate> pre, post;
        int32_t reach;
    } cases[] = {
        {"no filters", {}, {}, 2},
        {"blur of 2", {}, {blur("2")}, 4},
        {"fractional radius rounds up", {blur("1.5")}, {}, 4},
        {"radius clamped to 8", {}, {blur("40")}, 10},
        {"negative radius reads nothing", {}, {blur("-3")}, 2},
        {"unreadable radius: the widest", {}, {blur("wide")}, 10},
        {"blur without a radius: the widest", {}, {tc::FilterTemplate{"blur", {}}}, 10},
        {"other filters", {tc::FilterTemplate{"shimmer", {}}}, {tc::FilterTemplate{"sharpen", {}}}, 18},
        {"a copy and the gloss read their own texel", {tc::FilterTemplate{"copy", {}}}, {tc::FilterTemplate{"gloss", {}}}, 2},
        {"pre and post add up", {blur("3")}, {blur("2"), tc::FilterTemplate{"sharpen", {}}}, 15},
    };
    for (const Case& c : cases)
    {
        tc::PipeTemplate pipeTemplate;
        tc::PipeSegmentTemplate segment;
        segment.preprocess = c.pre;
        segment.postprocess = c.post;
        pipeTemplate.filters.push_back(segment);
        EXPECT_EQ(tc::PassReach(pipeTemplate), c.reach) << c.name;
    }
    tc::PipeTemplate two;
    two.filters.resize(2);
    two.filters[0].postprocess.push_back(blur("2"));
    two.filters[1].postprocess.push_back(blur("2"));
    EXPECT_EQ(tc::PassReach(two), 6) << "two segments";
}
// The change plane's rectangle: the union of the pipes' changed boxes,
// grown by one texel of the chain's targets (a filtered read reaches the
// texels either side of a pixel's centre), rounded out to view pixels.
TEST(ChangePlaneRect, CoversEveryViewPixelThatReadsAChangedTexel)
{
    constexpr float W = 640.0f, H = 360.0f, SW = 1280.0f, SH = 720.0f;
    const auto texels = [](float x0, float y0, float x1, float y1) { return tc::Vector4{x0 / W, y0 / H, x1 / W, y1 / H}; };
    const auto pixels = [](float x0, float y0, float x1, float y1) { return tc::Vector4{x0 / SW, y0 / SH, x1 / SW, y1 / SH}; };
    const tc::Vector4 whole{0.0f, 0.0f, 1.0f, 1.0f};
    const tc::Vector4 none{};
    struct Case
    {
        const char* name;
        std::vector<tc::Vector4> boxes;
        tc::Vector4 expected;
    };
    const Case cases[] = {
        {"one box", {texels(100, 50, 200, 100)}, pixels(198, 98, 402, 202)},
        {"two overlapping boxes", {texels(100, 50, 200, 100), texels(150, 80, 260, 120)}, pixels(198, 98, 522, 242)},
        {"an empty box is left out", {tc::Vector4{0.5f, 0.5f, 0.5f, 0.7f}, texels(10, 10, 20, 20)}, pixels(18, 18, 42, 42)},
        {"boxes at the edges stay inside the view", {texels(0, 350, 10, 360), texels(630, 0, 640, 5)}, pixels(0, 0, 1280, 720)},
        {"a box at one corner", {texels(0, 0, 10, 5)}, pixels(0, 0, 22, 12)},
        {"a whole box: the whole view", {texels(10, 10, 20, 20), whole}, whole},
        {"every box empty: nothing", {tc::Vector4{0.2f, 0.2f, 0.1f, 0.3f}}, none},
        {"no pipe: nothing", {}, none},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tc::ChangePlaneRect(c.boxes, 640, 360, 1280, 720), c.expected);
    }
    // Another scale: 10 texels over 15 pixels. Texel 4 is read by pixels 5
    // to 7 (their centres map to 3.33 .. 4.67); grown to texels 3 .. 6, the
    // rectangle is pixels 4 .. 9.
    const tc::Vector4 odd[] = {tc::Vector4{0.4f, 0.4f, 0.5f, 0.5f}};
    EXPECT_EQ(tc::ChangePlaneRect(odd, 10, 10, 15, 15), (tc::Vector4{4.0f / 15.0f, 4.0f / 15.0f, 9.0f / 15.0f, 9.0f / 15.0f}));
    EXPECT_EQ(tc::ChangePlaneRect(odd, 0, 10, 15, 15), whole) << "no target size";
    // Texel edges between pixels round outwards: texels 3 .. 7 end at 10.5.
    const tc::Vector4 wider[] = {tc::Vector4{0.4f, 0.4f, 0.6f, 0.6f}};
    EXPECT_EQ(tc::ChangePlaneRect(wider, 10, 10, 15, 15), (tc::Vector4{4.0f / 15.0f, 4.0f / 15.0f, 11.0f / 15.0f, 11.0f / 15.0f}));
}

// In a face frame shown pixel for pixel the display draws the camera image
// over the whole view and the chain's change only over the chained pipes'
// boxes, read just before the display renders; a pipe that drew its whole
// target makes the change whole, and when the face leaves (the pipe leaves
// the chain) the camera image alone is shown at once.
TEST(PipeOverFilters, TheDisplayDrawsTheChangeOnlyOverTheChainedPipesBoxes)
{
    World world(true);
    world.display->ShowCameraImageOf(world.video->VideoFilter());
    world.display->BoundChangeTo(world.manager);
    auto& cameraObject = static_cast<scaffoldfakes::FakeGameObject&>(*world.display->CameraObject());
    ASSERT_EQ(cameraObject.children.size(), 2u);
    scaffoldfakes::FakeGameObject& changePlane = *cameraObject.children[0];
    scaffoldfakes::FakeGameObject& cameraPlane = *cameraObject.children[1];
    auto* material = dynamic_cast<tc::testing::FakeMaterial*>(changePlane.Renderer()->material.get());
    ASSERT_NE(material, nullptr);
    world.scene.screenWidth = 160;
    world.scene.screenHeight = 120;
    tc::ScreenFiller& filler = world.objects.Filler();
    filler.ImageWidth = filler.TexWidth = 160;
    filler.ImageHeight = filler.TexHeight = 120;
    world.video->VideoFilter()->SetInputImage(std::make_shared<tc::OwnedImage>(160, 120, tc::ImageFormat::RGB));

    const tc::ColorPipeParameters element = world.Element("lips element");
    tc::Pipe& pipe = world.manager->Build(World::Lipstick(), element, *tc::AsSceneObject(element.effect)->GetParent(),
                                          tc::Vector4{0.0f, 0.0f, 1.0f, 1.0f});
    world.manager->Connect(pipe);
    world.manager->Update();
    ASSERT_TRUE(pipe.IsReady());
    for (std::string_view name : tc::RenderQueueManager::QueueNames())
        if (tc::RenderQueue* queue = world.queues->Queue(name))
            queue->Update(); // the targets follow the screen
    const std::shared_ptr<tc::RenderTexture> chainTarget = pipe.GetOutputPass()->GetTarget();
    ASSERT_NE(chainTarget, nullptr);
    ASSERT_EQ(chainTarget->GetWidth(), 80);
    world.display->PrepareFrame();
    ASSERT_TRUE(world.display->BoundsTheChange());
    EXPECT_FALSE(world.display->ShowsCameraImageAlone());
    EXPECT_TRUE(cameraPlane.Renderer()->enabled) << "the camera plane under the change";
    EXPECT_TRUE(changePlane.Renderer()->enabled);

    scaffoldfakes::FakeCamera* combine = CameraOf(pipe.CombineCamera());
    ASSERT_NE(combine, nullptr);
    tc::Camera* displayCamera = world.display->DisplayFilter()->GetCamera()->Get();
    const auto rect = [&] { return std::get<tc::Vector4>(material->properties.at("_ChangeRect")); };
    // Texels 20 .. 40 x 15 .. 30 of the 80 x 60 chain, grown by one: pixels
    // 38 .. 82 x 28 .. 62 of the 160 x 120 view.
    combine->drawnBox = tc::Vector4{0.25f, 0.25f, 0.5f, 0.5f};
    world.callbacks.RaisePreRender(displayCamera);
    EXPECT_EQ(material->FloatOf("_ChangeBounded"), 1.0f);
    EXPECT_EQ(rect(), (tc::Vector4{38.0f / 160.0f, 28.0f / 120.0f, 82.0f / 160.0f, 62.0f / 120.0f}));
    // The box moves with the face from render to render.
    combine->drawnBox = tc::Vector4{0.5f, 0.5f, 0.75f, 0.75f};
    world.callbacks.RaisePreRender(displayCamera);
    EXPECT_EQ(rect(), (tc::Vector4{78.0f / 160.0f, 58.0f / 120.0f, 122.0f / 160.0f, 92.0f / 120.0f}));
    // The combine fell back to its whole target.
    combine->drawnBox = tc::Vector4{0.0f, 0.0f, 1.0f, 1.0f};
    world.callbacks.RaisePreRender(displayCamera);
    EXPECT_EQ(rect(), (tc::Vector4{0.0f, 0.0f, 1.0f, 1.0f}));
    // Out of view: no change at all.
    combine->drawnBox = tc::Vector4{0.5f, 0.5f, 0.5f, 0.5f};
    world.callbacks.RaisePreRender(displayCamera);
    EXPECT_EQ(rect(), (tc::Vector4{}));

    // The face leaves: the pipe leaves the chain, the camera image alone.
    world.manager->Disconnect(pipe);
    world.manager->Update();
    world.display->PrepareFrame();
    EXPECT_TRUE(world.display->ShowsCameraImageAlone());
    EXPECT_FALSE(world.display->BoundsTheChange());
    EXPECT_TRUE(cameraPlane.Renderer()->enabled);
    EXPECT_FALSE(changePlane.Renderer()->enabled);
    // And comes back: bounded again from its first frame.
    world.manager->Connect(pipe);
    world.manager->Update();
    EXPECT_FALSE(world.display->BoundsTheChange()) << "whole until the frame's choice";
    world.display->PrepareFrame();
    EXPECT_TRUE(world.display->BoundsTheChange());
    EXPECT_TRUE(cameraPlane.Renderer()->enabled);
    EXPECT_TRUE(changePlane.Renderer()->enabled);
    // Without the chain to follow, the change plane is whole.
    world.display->BoundChangeTo(nullptr);
    world.display->PrepareFrame();
    EXPECT_FALSE(world.display->BoundsTheChange());
    EXPECT_FALSE(cameraPlane.Renderer()->enabled);
    world.callbacks.RaisePreRender(displayCamera);
    EXPECT_EQ(material->FloatOf("_ChangeBounded"), 0.0f);

    // A device that copies the camera texture lays it down under the
    // bounded change as a copy: no camera plane draws then.
    scaffoldfakes::FakeCamera& screen = *cameraObject.camera;
    screen.copiesBaseImage = true;
    world.display->BoundChangeTo(world.manager);
    // A new camera frame: its bytes are lent in the frame that brought it
    // (and the next), while the tracker still holds them.
    world.video->VideoFilter()->SetInputImage(std::make_shared<tc::OwnedImage>(160, 120, tc::ImageFormat::RGB));
    world.display->PrepareFrame();
    ASSERT_TRUE(world.display->BoundsTheChange());
    EXPECT_TRUE(world.display->CopiesCameraImage());
    EXPECT_EQ(screen.baseImage, world.video->VideoFilter()->GetCPUFilter()->GetUploadTexture());
    EXPECT_FALSE(cameraPlane.Renderer()->enabled) << "the copy, not the plane";
    EXPECT_TRUE(changePlane.Renderer()->enabled);
    // Its render lends the camera's uploaded bytes for the present, under
    // exactly the change plane's rectangles.
    {
        const int lentBefore = screen.basePixelSets;
        combine->drawnBox = tc::Vector4{0.25f, 0.25f, 0.5f, 0.5f};
        world.callbacks.RaisePreRender(displayCamera);
        ASSERT_EQ(screen.basePixelSets, lentBefore + 1);
        const std::span<const uint8_t> uploaded = world.video->VideoFilter()->GetCPUFilter()->GetUploadedBytes();
        ASSERT_FALSE(uploaded.empty());
        EXPECT_EQ(screen.basePixels.data(), uploaded.data());
        EXPECT_EQ(screen.basePixels.size(), uploaded.size());
        std::vector<tc::Vector4> drawn;
        for (const char* name : {"_ChangeRect", "_ChangeRect1", "_ChangeRect2", "_ChangeRect3", "_ChangeRect4", "_ChangeRect5",
                                 "_ChangeRect6", "_ChangeRect7"})
        {
            const tc::Vector4 r = std::get<tc::Vector4>(material->properties.at(name));
            if (r.z > r.x && r.w > r.y)
                drawn.push_back(r);
        }
        ASSERT_FALSE(drawn.empty()) << "the pipe changed nothing: the rectangles went untested";
        EXPECT_EQ(screen.basePixelRects, drawn);
    }
    // The whole change plane covers the view: no base image under it.
    world.display->BoundChangeTo(nullptr);
    world.display->PrepareFrame();
    EXPECT_FALSE(world.display->CopiesCameraImage());
    EXPECT_EQ(screen.baseImage, nullptr);
    {
        const int lentBefore = screen.basePixelSets;
        world.callbacks.RaisePreRender(displayCamera);
        EXPECT_EQ(screen.basePixelSets, lentBefore) << "nothing lent under a whole change plane";
    }
    EXPECT_FALSE(cameraPlane.Renderer()->enabled);
    EXPECT_TRUE(changePlane.Renderer()->enabled);

    tc::Pipe* pipes[] = {&pipe};
    world.manager->Destroy(tc::AsSceneObject(element.effect)->GetParent(), pipes);
    world.manager->Update();
}
} // namespace PipeOverFiltersTestsFile
