#include "MakeupScripts/Compositing/PassElision.h"
#include "MakeupScripts/Compositing/PolicyFilter.h"
#include "MakeupScripts/Compositing/RawInputFilter.h"
#include "MakeupScripts/Compositing/SeparableBlur.h"
#include "MakeupScripts/Compositing/Tests/CompositingWorld.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

// Its own namespace: test files share translation units in unity builds.
namespace PassElisionTestsFile
{
using compositingworld::World;
namespace tc = tavrin::compositing;
namespace names = tc::names;
namespace v = tavrin::vocabulary;
namespace fs = std::filesystem;

tc::SceneCamera* CameraOf(const tc::FilterPtr& pass)
{
    tc::SceneObject* object = pass ? tc::AsSceneObject(pass->GetGameObject()) : nullptr;
    return object != nullptr ? object->GetSceneCamera() : nullptr;
}

bool Renders(const tc::FilterPtr& pass)
{
    tc::SceneCamera* camera = CameraOf(pass);
    return camera != nullptr && camera->IsEnabled();
}

// Sets an environment variable for one scope and takes it away after.
struct ScopedVariable
{
    ScopedVariable(const char* name, const char* value) : name(name) { setenv(name, value, 1); }
    ~ScopedVariable() { unsetenv(name); }
    const char* name;
};

tc::Pipe& BuildConnected(World& world, const tc::PipeTemplate& pipeTemplate, const tc::ColorPipeParameters& element)
{
    tc::Pipe& pipe =
        world.manager->Build(pipeTemplate, element, *tc::AsSceneObject(element.effect)->GetParent(), tc::Vector4{0, 0, 1, 1});
    world.manager->Connect(pipe);
    world.manager->Update();
    return pipe;
}

// A lipstick in a plain colour: its shape is the colour pass's alpha, so
// the segment blend reads its mask there and the shape pass stays off, as
// does the blank mask nothing reads. Everything else renders, in order.
TEST(PassElision, APlainColourLipstickReadsItsShapeFromTheColourPassAndLeavesUnreadMasksOff)
{
    World world;
    tc::Pipe& pipe = BuildConnected(world, World::Lipstick(), world.Element("lips element"));
    ASSERT_TRUE(pipe.IsReady());
    const tc::Pipe::Segment& segment = pipe.PipeSegments().at(0);
    EXPECT_EQ(segment.blendCamera->Mask(), pipe.ColorCamera());
    EXPECT_FALSE(Renders(pipe.Mask(names::kShapeMask)));
    EXPECT_FALSE(Renders(pipe.Mask(names::kBlankMask)));
    EXPECT_TRUE(Renders(pipe.Mask(names::kAreaMask)));
    EXPECT_TRUE(Renders(pipe.ColorCamera()));
    EXPECT_TRUE(Renders(segment.blendCamera));
    EXPECT_TRUE(Renders(pipe.CombineCamera()));
    // The passes stay built and filed: a look file's chain is unchanged.
    for (std::string_view mask : {names::kShapeMask, names::kAreaMask, names::kBlankMask})
        EXPECT_EQ(world.Queue(mask).size(), 1u) << mask;
    EXPECT_GT(segment.blendCamera->GetDepth(), pipe.ColorCamera()->GetDepth());
}

// A texture has an alpha of its own and no colour draws alpha 0: then the
// shape pass draws again and the blend reads it, and a plain colour again
// hands the mask back to the colour pass, the blend keeping its place.
TEST(PassElision, TheShapePassComesBackWhileTheColourPassIsNotWhiteAtFullAlpha)
{
    World world;
    tc::Pipe& pipe = BuildConnected(world, World::Lipstick(), world.Element("lips element"));
    ASSERT_TRUE(pipe.IsReady());
    const tc::BlendPtr& blend = pipe.PipeSegments().at(0).blendCamera;
    const float depth = blend->GetDepth();
    const tc::Color colour{0.2f, 0.3f, 0.4f, 1.0f};
    struct Step
    {
        bool useColor;
        bool useTexture;
        bool shapeFromColour;
    };
    const Step steps[] = {{true, true, false}, {true, false, true}, {false, false, false}, {true, false, true}, {false, true, false}};
    for (const Step& step : steps)
    {
        SCOPED_TRACE(testing::Message() << "colour " << step.useColor << " texture " << step.useTexture);
        pipe.SetColor(&colour, "Areas/lipstick/lips", step.useColor, step.useTexture);
        EXPECT_EQ(blend->Mask(), step.shapeFromColour ? pipe.ColorCamera() : pipe.Mask(names::kShapeMask));
        EXPECT_EQ(Renders(pipe.Mask(names::kShapeMask)), !step.shapeFromColour);
        EXPECT_FLOAT_EQ(blend->GetDepth(), depth);
        EXPECT_GT(blend->GetDepth(), pipe.Mask(names::kShapeMask)->GetDepth());
    }
}

// Passes stay whenever their picture is needed: a filter naming the blank
// or the shape mask, a blurred shape mask (not the colour pass's alpha),
// an element drawn with its texture, or the every-pass switch.
TEST(PassElision, APassWhosePictureIsReadOrNotTheColourPassesAlphaKeepsRendering)
{
    struct Case
    {
        const char* name;
        const char* maskNamed; // by a mask parameter of the blur; null: none
        std::string_view type;
        bool useTexture;
        bool everyPass;
        bool shapeFromColour;
        bool blankRenders;
    };
    const Case cases[] = {
        {"a filter reads the blank mask", "blank", v::kLipstick, false, false, true, true},
        {"a filter reads the shape mask", "shape", v::kLipstick, false, false, false, false},
        {"a blurred shape mask", nullptr, v::kEyeShadow, false, false, false, false},
        {"an element texture", nullptr, v::kLipstick, true, false, false, false},
        {"every pass asked for", nullptr, v::kLipstick, false, true, false, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::unique_ptr<ScopedVariable> everyPass;
        if (c.everyPass)
            everyPass = std::make_unique<ScopedVariable>("TAVRIN_COMPOSITING_EVERY_PASS", "1");
        World world;
        const fs::path areas = world.assets / std::string(names::kTexturesFolder) / "Areas" / std::string(c.type);
        fs::create_directories(areas);
        std::ofstream(areas / "lips", std::ios::binary) << "IMG\x04\x04";
        tc::PipeTemplate pipeTemplate = World::Lipstick();
        if (c.maskNamed != nullptr)
            pipeTemplate.filters[0].postprocess[0].parameters.push_back({"mask", c.maskNamed, std::string(names::kMaskParameterType)});
        tc::ColorPipeParameters element = world.Element("element");
        element.type = std::string(c.type);
        element.useTexture = c.useTexture;
        element.texture = "Areas/lipstick/lips";
        tc::Pipe& pipe = BuildConnected(world, pipeTemplate, element);
        ASSERT_NE(pipe.ColorCamera(), nullptr);
        ASSERT_NE(pipe.Mask(names::kShapeMask), nullptr);
        const tc::BlendPtr& blend = pipe.PipeSegments().at(0).blendCamera;
        EXPECT_EQ(blend->Mask(), c.shapeFromColour ? pipe.ColorCamera() : pipe.Mask(names::kShapeMask));
        EXPECT_EQ(Renders(pipe.Mask(names::kShapeMask)), !c.shapeFromColour);
        EXPECT_EQ(Renders(pipe.Mask(names::kBlankMask)), c.blankRenders);
    }
}

// Which passes clear their box before they draw, and why. A mesh pass draws
// only where its mesh lies: the rest of its box is what the clear made it.
// A pass that draws a screen plane over its whole view overwrites its box
// (no compositing shader blends, discards or tests depth:
// CompositingPixelTest.NoCompositingShaderReadsWhatItsTargetHeld), so its
// clear is left out: the segment blend, the blurs' passes (a blurred
// mask's too, but not the mask's mesh pass), the combine and the video
// input's copy. Every pass clears as declared when every declared pass
// renders.
TEST(PassElision, OnlyMeshPassesClearTheirBoxFirst)
{
    // The variable is read as the passes are built: set before the world.
    for (const char* everyPassValue : {"0", "1"})
    {
        const bool everyPass = std::string_view(everyPassValue) == "1";
        SCOPED_TRACE(everyPass ? "every pass" : "as the product runs");
        const ScopedVariable variable("TAVRIN_COMPOSITING_EVERY_PASS", everyPassValue);
        World world;
        tc::Pipe& pipe = BuildConnected(world, World::Lipstick(), world.BlushElement("cheeks element"));
        ASSERT_TRUE(pipe.IsReady()) << (world.log.errors.empty() ? std::string() : world.log.errors.front());
        const auto shape = std::dynamic_pointer_cast<tc::PolicyFilterBase>(pipe.Mask(names::kShapeMask));
        ASSERT_NE(shape, nullptr);
        ASSERT_EQ(shape->Members().size(), 2u);
        const auto shapeBlur = std::dynamic_pointer_cast<tc::SeparableBlurFilter>(shape->Members()[1]);
        const tc::Pipe::Segment& segment = pipe.PipeSegments().at(0);
        const auto postBlur = std::dynamic_pointer_cast<tc::SeparableBlurFilter>(segment.postProcessCameras.at(0));
        ASSERT_NE(shapeBlur, nullptr);
        ASSERT_NE(postBlur, nullptr);
        ASSERT_NE(world.video->VideoFilter()->GetCPUFilter(), nullptr);

        struct Row
        {
            const char* name;
            tc::FilterPtr pass;
            bool clears;
            const char* why;
        };
        const Row rows[] = {
            {"colour pass", pipe.ColorCamera(), true, "mesh"},
            {"area mask", pipe.Mask(names::kAreaMask), true, "mesh"},
            {"blank mask", pipe.Mask(names::kBlankMask), true, "mesh"},
            {"shape mask's mesh pass", shape->Members()[0], true, "mesh"},
            {"shape mask's blur along x", shapeBlur->AlongX(), false, "plane"},
            {"shape mask's blur along y", shapeBlur->AlongY(), false, "plane"},
            {"segment blend", segment.blendCamera, false, "plane"},
            {"blur along x", postBlur->AlongX(), false, "plane"},
            {"blur along y", postBlur->AlongY(), false, "plane"},
            {"combine", pipe.CombineCamera(), false, "plane"},
            {"video copy", world.video->VideoFilter()->GetCPUFilter()->GetGPUFilter(), false, "plane"},
        };
        for (const Row& row : rows)
        {
            tc::SceneCamera* camera = CameraOf(row.pass);
            ASSERT_NE(camera, nullptr) << row.name;
            EXPECT_EQ(camera->GetClearFlags() != tc::kClearNothing, row.clears || everyPass) << row.name << " (" << row.why << ")";
        }
    }
}

TEST(PassElision, TemplateReadsMaskLooksAtTheMaskParametersOfEveryFilter)
{
    tc::PipeTemplate pipeTemplate;
    EXPECT_FALSE(tc::TemplateReadsMask(pipeTemplate, names::kBlankMask));
    tc::PipeSegmentTemplate first, second;
    first.postprocess.push_back(tc::FilterTemplate{"blur", {{"radius", "blank", "float"}}});
    second.preprocess.push_back(tc::FilterTemplate{"shimmer", {{"mask", "shape", "mask"}}});
    pipeTemplate.filters = {first, second};
    // A value of another type is not a mask.
    EXPECT_FALSE(tc::TemplateReadsMask(pipeTemplate, names::kBlankMask));
    EXPECT_TRUE(tc::TemplateReadsMask(pipeTemplate, names::kShapeMask));
    EXPECT_FALSE(tc::TemplateReadsMask(pipeTemplate, names::kAreaMask));
}
} // namespace PassElisionTestsFile
