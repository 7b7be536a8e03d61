#include "MakeupScripts/Compositing/CompositingNames.h"
#include "MakeupScripts/Compositing/Pipe.h"
#include "MakeupScripts/Compositing/PipelineManager.h"
#include "MakeupScripts/Compositing/TextFormat.h"
#include "MakeupScripts/Compositing/Tests/FakePipeFilters.h"

#include <gtest/gtest.h>

#include <algorithm>

// Its own namespace: test files share translation units in unity builds.
namespace PipeTestsFile
{
using namespace scaffoldfakes;
using Lines = std::vector<std::string>;
namespace v = tavrin::vocabulary;

class FactoryGlobals : public GlobalFilterSet
{
public:
    explicit FactoryGlobals(const FakePipeFactory& factory) : m_Factory(factory) {}
    bool Has(const IRenderPass& pass) const override { return m_Factory.IsGlobalFilter(pass); }

private:
    const FakePipeFactory& m_Factory;
};

FilterTemplate Named(std::string name) { return FilterTemplate{std::move(name), {}}; }

struct PipeRig
{
    FakeScene scene;
    Lines trace;
    ScreenFiller filler{scene};
    FakePipeFactory factory{scene, trace};
    FactoryGlobals globals{factory};
    RenderQueueManager queues{scene, filler, &globals, factory.video.get()};
    FakeGameObject& parent = static_cast<FakeGameObject&>(scene.CreateGameObject("effect root"));

    ColorPipeParameters Parameters(std::string_view type, std::string_view elementName = "element")
    {
        ColorPipeParameters parameters;
        parameters.effect = &scene.CreateGameObject(elementName);
        parameters.type = type;
        parameters.area = "lips";
        parameters.transparency = 0.85f;
        parameters.useColor = true;
        parameters.color = Color{0.7f, 0.1f, 0.2f, 1.0f};
        return parameters;
    }
    std::unique_ptr<Pipe> Build(const PipeTemplate& pipeTemplate, const ColorPipeParameters& parameters)
    {
        auto pipe = std::make_unique<Pipe>(scene, filler, queues, factory, parent, Vector4{0, 0, 1, 1});
        pipe->Build(pipeTemplate, parameters, factory.video);
        return pipe;
    }
    static std::string TagOf(const ColorPipeParameters& parameters)
    {
        return std::string(names::kPipeTagPrefix) +
               std::to_string(static_cast<uint32_t>(AsSceneObject(parameters.effect)->GetInstanceID())) +
               std::string(names::kPipeTagSuffix);
    }
    static std::string NameOf(const FilterPtr& filter) { return FakeFilter::NameOf(filter); }
    static float Depth(const FilterPtr& filter) { return filter->GetDepth(); }
    Lines Queue(std::string_view name) const
    {
        Lines names;
        for (IRenderPass* pass : queues.Queue(name)->RenderPasses())
            names.push_back(dynamic_cast<FakeFilter&>(*pass).name);
        return names;
    }
    Lines Take() { return std::exchange(trace, {}); }
};

// Three segments: the first with a global and a plain pre-process filter
// and a post-process blur; the second's blend type has no material (the
// segment is dropped with its pre-process filter); the third chained, with
// its layers switched. Two template masks, one repeating a built-in name.
PipeTemplate ThreeSegments()
{
    PipeTemplate pipeTemplate;
    pipeTemplate.filters.push_back(
        PipeSegmentTemplate{std::string(v::kBlendTypes[1]), "video", {Named("global"), Named("sharpen")}, {Named("blur")}, false});
    pipeTemplate.filters.push_back(PipeSegmentTemplate{"nomaterial", std::string(v::kChainedOrigin), {Named("x1")}, {}, false});
    pipeTemplate.filters.push_back(PipeSegmentTemplate{std::string(v::kBlendTypes[2]), std::string(v::kChainedOrigin), {}, {}, true});
    pipeTemplate.masks.push_back(MaskTemplate{"custom", "Masks"});
    pipeTemplate.masks.push_back(MaskTemplate{std::string(names::kAreaMask), "Masks"});
    return pipeTemplate;
}

TEST(Pipe, BuildsFromATemplateWithNamesMasksAndSegments)
{
    PipeRig rig;
    rig.factory.missing = {"nomaterial"};
    const ColorPipeParameters parameters = rig.Parameters(v::kLipstick);
    auto pipe = rig.Build(ThreeSegments(), parameters);
    const std::string tag = PipeRig::TagOf(parameters);
    // Run-time objects have negative IDs: the tag holds the unsigned form.
    EXPECT_EQ(pipe->Tag(), tag);
    EXPECT_GT(tag.size(), std::string(names::kPipeTagPrefix).size() + 9);
    EXPECT_EQ(pipe->GetDepth(), 2.0f);
    EXPECT_EQ(pipe->StartOffset(), 1.0f);

    Lines maskNames;
    for (const auto& [name, pass] : pipe->Masks())
        maskNames.push_back(name);
    EXPECT_EQ(maskNames, (Lines{std::string(names::kShapeMask), std::string(names::kAreaMask),
                                std::string(names::kBlankMask), "custom"}));
    EXPECT_EQ(rig.factory.maskAlpha[tag + std::string(names::kAreaSuffix)], 0.85f);
    EXPECT_EQ(rig.factory.maskAlpha[tag + std::string(names::kBlankSuffix)], 0.0f);
    EXPECT_EQ(rig.factory.maskTexture[tag + std::string(names::kShapeSuffix)], rig.factory.white);
    EXPECT_EQ(rig.factory.loads, (Lines{"Areas/lipstick/lips", "Masks/lipstick/lips"}));
    ASSERT_EQ(pipe->InternalQueues().size(), 2u);
    EXPECT_EQ(pipe->InternalQueues()[0]->RenderPasses().size(), 1u);
    EXPECT_TRUE(pipe->InternalQueues()[1]->RenderPasses().empty());

    EXPECT_EQ(PipeRig::NameOf(pipe->ColorCamera()), "color " + tag + std::string(v::kBlendTypes[1]));
    ASSERT_EQ(pipe->PipeSegments().size(), 2u);
    const Pipe::Segment& first = pipe->PipeSegments()[0];
    ASSERT_EQ(first.preProcessCameras.size(), 2u);
    EXPECT_EQ(first.preProcessCameras[0], rig.factory.global);
    EXPECT_EQ(PipeRig::NameOf(first.preProcessCameras[1]), tag + "Pre0_2:sharpen");
    auto& blend0 = dynamic_cast<FakeFilter&>(*first.blendCamera);
    EXPECT_EQ(blend0.name, "blend " + tag + "Blend0");
    EXPECT_EQ(blend0.inputs, (std::vector<FilterPtr>{first.preProcessCameras[1], pipe->ColorCamera(),
                                                     pipe->Mask(names::kShapeMask)}));
    EXPECT_EQ(PipeRig::NameOf(first.postProcessCameras.at(0)), tag + "Post0_1:blur");
    EXPECT_EQ(first.origin, v::kDefaultOrigin);

    // The dropped segment keeps its index out of the names, and its filter
    // went with it.
    const Pipe::Segment& third = pipe->PipeSegments()[1];
    auto& blend2 = dynamic_cast<FakeFilter&>(*third.blendCamera);
    EXPECT_EQ(blend2.name, "blend " + tag + "Blend2");
    EXPECT_EQ(third.origin, v::kChainedOrigin);
    // Switched: the running layer below, the input on top.
    EXPECT_EQ(blend2.inputs[0], first.postProcessCameras[0]);
    EXPECT_EQ(blend2.inputs[1], rig.factory.video);
    EXPECT_EQ(pipe->LastPass(), third.blendCamera);
    EXPECT_EQ(rig.Take(), (Lines{"delete " + tag + "Pre1_1:x1"}));

    auto& combine = dynamic_cast<FakeFilter&>(*pipe->CombineCamera());
    EXPECT_EQ(combine.name, std::string("blend ").append(names::kCombinePrefix) + tag);
    EXPECT_EQ(combine.inputs, (std::vector<FilterPtr>{rig.factory.video, third.blendCamera, pipe->Mask(names::kAreaMask)}));
    EXPECT_TRUE(pipe->IsReady());

    ASSERT_EQ(rig.scene.errors.size(), 2u);
    EXPECT_EQ(rig.scene.errors[0], std::string(names::kDuplicateMask) + std::string(names::kAreaMask));
    EXPECT_EQ(rig.scene.errors[1], FormatText(names::kSegmentBlendError, {"1", tag, "nomaterial"}));
}

TEST(Pipe, ConnectFilesItsPassesByRoleLeavingTheGlobalFilterOut)
{
    PipeRig rig;
    rig.factory.missing = {"nomaterial"};
    const ColorPipeParameters parameters = rig.Parameters(v::kLipstick);
    auto pipe = rig.Build(ThreeSegments(), parameters);
    const std::string tag = PipeRig::TagOf(parameters);
    EXPECT_TRUE(rig.Queue(names::kColorLayer).empty()); // filed on connect
    pipe->Connect(rig.factory.video);

    EXPECT_EQ(rig.Queue(names::kColorLayer), (Lines{"color " + tag + std::string(v::kBlendTypes[1])}));
    EXPECT_EQ(rig.Queue(names::kShapeMask), (Lines{"mask " + tag + std::string(names::kShapeSuffix)}));
    EXPECT_EQ(rig.Queue(names::kAreaMask), (Lines{"mask " + tag + std::string(names::kAreaSuffix)}));
    EXPECT_EQ(rig.Queue(names::kBlankMask), (Lines{"mask " + tag + std::string(names::kBlankSuffix)}));
    EXPECT_EQ(rig.Queue(names::kPreProcessQueue), (Lines{tag + "Pre0_2:sharpen"}));
    EXPECT_EQ(rig.Queue(names::kBlendLayer),
              (Lines{"blend " + tag + "Blend0", tag + "Post0_1:blur", "blend " + tag + "Blend2"}));
    EXPECT_EQ(rig.Queue(names::kAreaSuffix), (Lines{std::string("blend ").append(names::kCombinePrefix) + tag}));
    // Connecting again keeps one filing of each pass.
    pipe->Connect(rig.factory.video);
    EXPECT_EQ(rig.Queue(names::kBlendLayer).size(), 3u);
    // The chained segment without pre-processes is re-targeted at the input
    // (switched: on top), the combine blend at input, last pass and area.
    const Lines trace = rig.Take();
    EXPECT_NE(std::find(trace.begin(), trace.end(),
                        "blend blend " + tag + "Blend2 <- " + tag + "Post0_1:blur, video, mask " + tag + "_Shape"),
              trace.end());
}

// One segment whose pre-process is the global filter, so the depth shift
// must leave that shared filter alone.
PipeTemplate OneSegment()
{
    PipeTemplate pipeTemplate;
    pipeTemplate.filters.push_back(PipeSegmentTemplate{std::string(v::kBlendTypes[1]), "video", {Named("global")}, {}, false});
    return pipeTemplate;
}

TEST(Pipe, DepthArithmeticFollowsTheInput)
{
    PipeRig rig;
    auto pipe = rig.Build(OneSegment(), rig.Parameters(v::kLipstick));
    const FilterPtr& color = pipe->ColorCamera();
    const FilterPtr blend = pipe->PipeSegments()[0].blendCamera;
    const FilterPtr area = pipe->Mask(names::kAreaMask);
    const FilterPtr combine = pipe->CombineCamera();
    // Built on the video (depth 0): masks and colour 1, the blend 2.
    EXPECT_EQ(PipeRig::Depth(color), 1.0f);
    EXPECT_EQ(PipeRig::Depth(blend), 2.0f);

    struct Step
    {
        float inputDepth;
        float offset, color, blend, area, combine;
    };
    for (const Step& step : {Step{0, 0, 1, 2, 1, 3}, Step{5, 5, 6, 7, 6, 8}, Step{2, 2, 3, 4, 3, 5}, Step{2, 2, 3, 4, 3, 5}})
    {
        SCOPED_TRACE(step.inputDepth);
        auto input = rig.factory.Make("input", {});
        input->object->Cam()->depth = step.inputDepth;
        pipe->Connect(step.inputDepth == 0 ? FilterPtr(rig.factory.video) : FilterPtr(input));
        EXPECT_EQ(pipe->CurrentOffset(), step.offset);
        EXPECT_EQ(PipeRig::Depth(color), step.color);
        EXPECT_EQ(PipeRig::Depth(blend), step.blend);
        EXPECT_EQ(PipeRig::Depth(area), step.area);
        EXPECT_EQ(PipeRig::Depth(combine), step.combine);
        EXPECT_EQ(PipeRig::Depth(rig.factory.global), 1.0f);
    }
}

TEST(Pipe, MissingAreaTextureMakesThePipeNotReadyAndNothingReadsTheAbsentMask)
{
    PipeRig rig;
    rig.factory.missing = {"Areas/lipstick/lips"};
    const ColorPipeParameters parameters = rig.Parameters(v::kLipstick);
    auto pipe = rig.Build(OneSegment(), parameters);
    EXPECT_FALSE(pipe->IsReady());
    EXPECT_EQ(pipe->Mask(names::kAreaMask), nullptr);
    ASSERT_EQ(rig.scene.errors.size(), 1u);
    EXPECT_EQ(rig.scene.errors[0], std::string(names::kMissingMaskPrefix) + std::string(names::kAreaMask) +
                                       std::string(names::kMissingMaskMiddle) + PipeRig::TagOf(parameters) +
                                       std::string(names::kMissingMaskEnd));
    // None of these may read the absent pass.
    const Color color{1, 0, 0, 0.5f};
    pipe->SetColor(&color, "", true, false);
    EXPECT_TRUE(FakePipeFactory::Of(pipe->ColorCamera()).Material().colors.empty());
    pipe->SetArea("Areas/lipstick/lips", v::kLipstick);
    pipe->Connect(rig.factory.video);
    EXPECT_TRUE(rig.Queue(names::kAreaMask).empty());
    pipe->Destroy();
}

TEST(Pipe, WithoutItsCombineBlendThePipeIsNotReady)
{
    PipeRig rig;
    rig.factory.missing = {std::string(v::kDefaultBlend)}; // the combine's blend type
    auto pipe = rig.Build(OneSegment(), rig.Parameters(v::kLipstick));
    EXPECT_NE(pipe->ColorCamera(), nullptr);
    EXPECT_EQ(pipe->CombineCamera(), nullptr);
    EXPECT_FALSE(pipe->IsReady());
}

TEST(Pipe, UnconfiguredFeatureTypesGetTagsOfTheirOwn)
{
    PipeRig rig;
    auto a = rig.Build(OneSegment(), rig.Parameters("glitter", "a"));
    auto b = rig.Build(OneSegment(), rig.Parameters("glitter", "b"));
    EXPECT_FALSE(a->Tag().empty());
    EXPECT_NE(a->Tag(), b->Tag());
    EXPECT_EQ(a->GetDepth(), 0.0f);
    EXPECT_EQ(a->StartOffset(), 0.0f);
}

TEST(Pipe, SettersChangeMaterialsAndTheBoxInPlace)
{
    PipeRig rig;
    auto pipe = rig.Build(OneSegment(), rig.Parameters(v::kLipstick));
    FakeFilter& color = FakePipeFactory::Of(pipe->ColorCamera());
    FakeFilter& area = FakePipeFactory::Of(pipe->Mask(names::kAreaMask));
    const Color red{0.9f, 0.1f, 0.1f, 0.4f};
    pipe->SetColor(&red, "Textures/x.png", false, false);
    EXPECT_EQ(color.Material().colors[std::string(names::kColorProperty)], (Color{0.9f, 0.1f, 0.1f, 0.0f}));
    EXPECT_EQ(color.Material().textures[std::string(names::kMainTextureProperty)], rig.factory.white);
    EXPECT_EQ(area.Material().colors[std::string(names::kColorProperty)], (Color{1, 1, 1, 0.4f}));
    pipe->SetColor(&red, "Textures/x.png", false, true);
    EXPECT_EQ(color.Material().colors[std::string(names::kColorProperty)].a, 1.0f);
    EXPECT_NE(color.Material().textures[std::string(names::kMainTextureProperty)], nullptr);
    pipe->SetColor(nullptr, "", true, true); // no colour: nothing
    EXPECT_EQ(color.Material().colors[std::string(names::kColorProperty)].a, 1.0f);
    // A refresh gives the colour opaque, then the element's transparency:
    // only the area mask takes it.
    pipe->SetTransparency(0.7f);
    EXPECT_EQ(area.Material().colors[std::string(names::kColorProperty)], (Color{1, 1, 1, 0.7f}));
    EXPECT_EQ(color.Material().colors[std::string(names::kColorProperty)].a, 1.0f);

    pipe->SetArea("Areas/lipstick/upper_lip", v::kLipstick);
    auto* texture = dynamic_cast<FakeTexture*>(area.Material().textures[std::string(names::kMainTextureProperty)].get());
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->path, "Areas/lipstick/upper_lip");

    pipe->SetBoundingBox(Vector4{0.1f, 0.2f, 0.8f, 0.9f});
    EXPECT_EQ(pipe->GetBoundingBox(), (Vector4{0.1f, 0.2f, 0.8f, 0.9f}));
    ASSERT_TRUE(FakePipeFactory::Of(pipe->CombineCamera()).boundingBox);
    EXPECT_EQ(FakePipeFactory::Of(pipe->CombineCamera()).boundingBox->Get(), (Vector4{0.1f, 0.2f, 0.8f, 0.9f}));
}

TEST(Pipe, DestroyDeletesItsPassesButNeverAGlobalFilter)
{
    PipeRig rig;
    PipeTemplate pipeTemplate = OneSegment();
    pipeTemplate.masks.push_back(MaskTemplate{"custom", "Masks"});
    const ColorPipeParameters parameters = rig.Parameters(v::kLipstick);
    auto pipe = rig.Build(pipeTemplate, parameters);
    pipe->Connect(rig.factory.video);
    EXPECT_EQ(rig.factory.globalUsers, 1) << "the pre-process took the global filter";
    rig.Take();
    pipe->Destroy();
    EXPECT_EQ(rig.factory.globalUsers, 0) << "and gave it back";
    const std::string tag = PipeRig::TagOf(parameters);
    EXPECT_EQ(rig.Take(), (Lines{"delete color " + tag + std::string(v::kBlendTypes[1]), "delete mask " + tag + "_Shape",
                                 "delete mask " + tag + "_Area", "delete mask " + tag + "_Blank",
                                 "delete mask " + tag + "custom", "delete blend " + tag + "Blend0",
                                 "delete blend Combine_" + tag}));
    EXPECT_EQ(rig.factory.global->deletes, 0);
    EXPECT_TRUE(pipe->Masks().empty());
    EXPECT_TRUE(pipe->PipeSegments().empty());
    EXPECT_TRUE(pipe->InternalQueues().empty());
    for (std::string_view name : RenderQueueManager::QueueNames())
        if (name != names::kVideoObject)
        {
            EXPECT_TRUE(rig.Queue(name).empty()) << name;
        }
    EXPECT_EQ(rig.scene.unloads, 1);
}

TEST(Pipe, CopyPipeColoursTheInitialPipesOutput)
{
    PipeRig rig;
    auto element = rig.Build(OneSegment(), rig.Parameters(v::kLipstick, "element"));
    CopyPipeParameters copy;
    copy.colorPipeParams = rig.Parameters(v::kLipstick, "finish");
    copy.colorPipeParams.useColor = false;
    copy.initialPipe = element.get();
    Pipe finish(rig.scene, rig.filler, rig.queues, rig.factory, rig.parent, Vector4{0, 0, 1, 1});
    finish.Build(PipeTemplate{}, copy, rig.factory.video);
    const std::string tag = PipeRig::TagOf(copy.colorPipeParams);
    FakeFilter& color = FakePipeFactory::Of(finish.ColorCamera());
    EXPECT_EQ(color.name, std::string(tag).append(":").append(names::kCopyFilter));
    EXPECT_EQ(color.inputs, (std::vector<FilterPtr>{element->CombineCamera()}));
    // No segment: the combine lays the input over itself inside the area.
    EXPECT_EQ(finish.LastPass(), rig.factory.video);
}

// --- The pipeline manager ------------------------------------------------------

class FakeDisplay : public DisplayConnection
{
public:
    explicit FakeDisplay(Lines& trace) : m_Trace(trace) {}
    void Connect(FilterPtr input) override { m_Trace.push_back(std::string("display <- ").append(FakeFilter::NameOf(input))); }

private:
    Lines& m_Trace;
};

struct ManagerRig : PipeRig
{
    FakeDisplay display{trace};
    PipelineManager manager{scene, filler, queues, factory, factory.video, display};
    std::vector<std::string> built;

    ManagerRig()
    {
        manager.AddOnPipeBuildingCompleted([this](PipelineManager&, Pipe& pipe, const PipeTemplate&,
                                                  const ColorPipeParameters& parameters) {
            built.push_back(pipe.Tag() + " " + parameters.type);
        });
    }
    Pipe& BuildPipe(std::string_view type, std::string_view name)
    {
        return manager.Build(OneSegment(), Parameters(type, name), parent, Vector4{0, 0, 1, 1});
    }
    Lines Chain() const
    {
        Lines tags;
        for (const Pipe* pipe : manager.Pipeline())
            tags.push_back(pipe->Tag());
        return tags;
    }
    // Display lines only, from the trace.
    Lines Displays()
    {
        Lines lines;
        for (const std::string& line : Take())
            if (line.rfind("display", 0) == 0)
                lines.push_back(line);
        return lines;
    }
    static std::string Combine(const Pipe& pipe) { return "display <- blend Combine_" + pipe.Tag(); }
};

TEST(PipelineManager, BuildPlacesAndAnnouncesADetachedPipe)
{
    ManagerRig rig;
    rig.manager.Start();
    EXPECT_EQ(rig.Displays(), (Lines{"display <- video"}));
    Pipe& pipe = rig.BuildPipe(v::kLipstick, "a");
    EXPECT_EQ(rig.built, (Lines{std::string(pipe.Tag()).append(" ").append(v::kLipstick)}));
    EXPECT_TRUE(rig.manager.IsDetached(pipe));
    SceneObject* object = rig.manager.PipeObject(pipe);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->GetName(), std::string(names::kPipeObjectPrefix) + pipe.Tag());
    EXPECT_EQ(object->GetParent(), pipe.PipeParent());
    EXPECT_EQ(pipe.PipeParent()->GetName(), names::kPipesContainer);
    // The colour pass sits under the pipe object; the global filter stays.
    EXPECT_EQ(AsSceneObject(pipe.ColorCamera()->GetGameObject())->GetParent(), object);
    EXPECT_EQ(AsSceneObject(rig.factory.global->GetGameObject())->GetParent(), nullptr);
    SceneObject* segment = object->FindChild(FormatText(names::kSegmentNameFormat, {"0"}));
    ASSERT_NE(segment, nullptr);
    // Segment 0 with one (global, unmoved) pre-process: its blend at x = 2.
    auto& blend = dynamic_cast<FakeFilter&>(*pipe.PipeSegments()[0].blendCamera);
    EXPECT_EQ(blend.object->GetParent(), segment);
    EXPECT_EQ(blend.object->WorldPosition().x, 2.0f);
}

TEST(PipelineManager, ChainsByDepthAndTracesHideShowAndRemove)
{
    ManagerRig rig;
    rig.manager.Start();
    Pipe& lips = rig.BuildPipe(v::kLipstick, "lips");       // depth 2
    Pipe& mascara = rig.BuildPipe(v::kMascara, "mascara");  // depth 5
    Pipe& face = rig.BuildPipe(v::kFoundation, "face");     // depth 2
    rig.Take();

    rig.manager.Connect(mascara);
    rig.manager.Connect(lips);
    rig.manager.Update();
    EXPECT_EQ(rig.Chain(), (Lines{lips.Tag(), mascara.Tag()}));
    EXPECT_EQ(lips.GetInputPass(), rig.factory.video);
    EXPECT_EQ(mascara.GetInputPass(), lips.GetOutputPass());
    EXPECT_EQ(rig.Displays().back(), ManagerRig::Combine(mascara));
    EXPECT_EQ(rig.manager.PipeObject(lips)->GetName(), FormatText(names::kConnectNameFormat, {"0", lips.Tag()}));

    // Equal depth: the later connection goes after.
    rig.manager.Connect(face);
    rig.manager.Update();
    EXPECT_EQ(rig.Chain(), (Lines{lips.Tag(), face.Tag(), mascara.Tag()}));
    EXPECT_EQ(face.GetInputPass(), lips.GetOutputPass());

    // Hide: the pipe leaves the chain, its object inactive and renamed.
    rig.Take();
    rig.manager.Disconnect(face);
    rig.manager.Update();
    EXPECT_EQ(rig.Chain(), (Lines{lips.Tag(), mascara.Tag()}));
    EXPECT_TRUE(rig.manager.IsDetached(face));
    EXPECT_FALSE(rig.manager.PipeObject(face)->IsActiveSelf());
    EXPECT_EQ(rig.manager.PipeObject(face)->GetName(), std::string(names::kPipeObjectPrefix) + face.Tag());
    EXPECT_EQ(mascara.GetInputPass(), lips.GetOutputPass());
    EXPECT_EQ(rig.Displays(), (Lines{ManagerRig::Combine(mascara)}));

    // Meanwhile the chain below it deepens: a second lip pipe, built before
    // it, goes before it.
    Pipe& gloss = rig.BuildPipe(v::kLipstick, "gloss");
    rig.manager.Connect(gloss);
    rig.manager.Update();
    const float colorBuilt = 1.0f; // the colour pass's depth when built on the video

    // Show: active again before the re-chaining, so every camera of the
    // pipe, those under its (re-activated) object included, follows the
    // new input. Pipes of one depth keep their build order whatever order
    // they are shown in: the face goes back between the lips and the gloss.
    rig.manager.Connect(face);
    rig.manager.Update();
    EXPECT_EQ(rig.Chain(), (Lines{lips.Tag(), face.Tag(), gloss.Tag(), mascara.Tag()}));
    EXPECT_TRUE(rig.manager.PipeObject(face)->IsActiveSelf());
    EXPECT_EQ(face.GetInputPass(), lips.GetOutputPass());
    EXPECT_EQ(gloss.GetInputPass(), face.GetOutputPass());
    EXPECT_EQ(face.CurrentOffset(), face.GetInputPass()->GetDepth());
    EXPECT_EQ(PipeRig::Depth(face.ColorCamera()), colorBuilt + face.CurrentOffset());
    EXPECT_EQ(PipeRig::Depth(face.Mask(names::kShapeMask)), colorBuilt + face.CurrentOffset());
    EXPECT_GT(PipeRig::Depth(gloss.ColorCamera()), PipeRig::Depth(face.CombineCamera()));

    // Remove: disconnected, its passes deleted, its root destroyed; listing
    // it twice destroys it once.
    rig.Take();
    const std::string faceTag = face.Tag(); // the pipe is gone after the update
    SceneObject& root = rig.scene.CreateGameObject("face effect");
    Pipe* twice[] = {&face, &face};
    rig.manager.Destroy(&root, twice);
    rig.manager.Disconnect(face); // already queued for destruction: ignored
    rig.manager.Update();
    EXPECT_EQ(rig.Chain(), (Lines{lips.Tag(), gloss.Tag(), mascara.Tag()}));
    EXPECT_EQ(gloss.GetInputPass(), lips.GetOutputPass());
    EXPECT_EQ(rig.manager.PipeCount(), 3u);
    EXPECT_FALSE(root.IsAlive());
    const Lines trace = rig.Take();
    EXPECT_EQ(std::count_if(trace.begin(), trace.end(),
                            [](const std::string& line) { return line.rfind("delete blend Combine_", 0) == 0; }),
              1);
    // Disconnected first (the display follows the chain), then deleted.
    const auto display = std::find(trace.begin(), trace.end(), ManagerRig::Combine(mascara));
    const auto deleted = std::find(trace.begin(), trace.end(), "delete blend Combine_" + faceTag);
    EXPECT_NE(display, trace.end());
    EXPECT_NE(deleted, trace.end());
    EXPECT_LT(display, deleted);
}

TEST(PipelineManager, RequestsWithinOneFrameCancelOrAreIgnored)
{
    ManagerRig rig;
    rig.manager.Start();
    Pipe& a = rig.BuildPipe(v::kLipstick, "a");
    // Connect then disconnect of a detached pipe: it stays detached, no
    // re-chaining.
    rig.Take();
    rig.manager.Connect(a);
    rig.manager.Disconnect(a);
    rig.manager.Update();
    EXPECT_TRUE(rig.manager.Pipeline().empty());
    EXPECT_TRUE(rig.Displays().empty());

    // Disconnect then connect of an attached pipe: it stays attached.
    rig.manager.Connect(a);
    rig.manager.Update();
    rig.Take();
    rig.manager.Disconnect(a);
    rig.manager.Connect(a);
    rig.manager.Update();
    EXPECT_EQ(rig.Chain(), (Lines{a.Tag()}));
    EXPECT_TRUE(rig.Displays().empty());

    // Disconnecting the only pipe connects the display to the video again.
    rig.manager.Disconnect(a);
    rig.manager.Update();
    EXPECT_EQ(rig.Displays(), (Lines{"display <- video"}));
}

TEST(PipelineManager, APipeThatIsNotReadyIsNeverConnected)
{
    ManagerRig rig;
    rig.factory.missing = {"Areas/lipstick/lips"};
    Pipe& broken = rig.BuildPipe(v::kLipstick, "broken");
    rig.manager.Connect(broken);
    rig.manager.Update();
    EXPECT_TRUE(rig.manager.Pipeline().empty());
    EXPECT_TRUE(rig.manager.IsDetached(broken));
    // Its passes never get targets: its object is inactive, so none of its
    // cameras draws onto the presented picture. A ready pipe's object is
    // active from its placement on.
    ASSERT_NE(rig.manager.PipeObject(broken), nullptr);
    EXPECT_FALSE(rig.manager.PipeObject(broken)->IsActiveSelf());
    EXPECT_EQ(AsSceneObject(broken.ColorCamera()->GetGameObject())->GetParent(), rig.manager.PipeObject(broken));
    rig.factory.missing.clear();
    Pipe& whole = rig.BuildPipe(v::kLipstick, "whole");
    EXPECT_TRUE(rig.manager.PipeObject(whole)->IsActiveSelf());
}

// Pipes of one depth come out in their build order, whatever order they are
// shown, hidden and shown again in, so a look does not depend on the order
// of the host's commands.
TEST(PipelineManager, PipesOfOneDepthKeepTheirBuildOrderWhateverTheShowOrder)
{
    const std::vector<std::vector<int>> showOrders = {{0, 1, 2}, {2, 1, 0}, {1, 2, 0}, {2, 0, 1}};
    for (const std::vector<int>& order : showOrders)
    {
        ManagerRig rig;
        rig.manager.Start();
        Pipe* pipes[] = {&rig.BuildPipe(v::kLipstick, "first"), &rig.BuildPipe(v::kFoundation, "second"),
                         &rig.BuildPipe(v::kLipstick, "third")};
        Pipe& mascara = rig.BuildPipe(v::kMascara, "mascara");
        rig.manager.Connect(mascara);
        rig.manager.Update();
        for (int index : order)
        {
            rig.manager.Connect(*pipes[index]);
            rig.manager.Update(); // one a frame
        }
        const Lines expected{pipes[0]->Tag(), pipes[1]->Tag(), pipes[2]->Tag(), mascara.Tag()};
        EXPECT_EQ(rig.Chain(), expected) << "shown in the order " << order[0] << order[1] << order[2];
        // Hidden and shown again in one frame with the others: the same.
        rig.manager.Disconnect(*pipes[order[0]]);
        rig.manager.Update();
        rig.manager.Connect(*pipes[order[0]]);
        rig.manager.Update();
        EXPECT_EQ(rig.Chain(), expected);
        for (size_t i = 1; i < 4; ++i)
        {
            Pipe& pipe = i < 3 ? *pipes[i] : mascara;
            EXPECT_EQ(pipe.GetInputPass(), pipes[i - 1]->GetOutputPass());
        }
        // The combine queue, which alternates targets along the chain, holds
        // the combines in chain order.
        Lines combines;
        for (const std::string& tag : expected)
            combines.push_back("blend Combine_" + tag);
        EXPECT_EQ(rig.Queue(names::kAreaSuffix), combines);
    }
}

// Showing many pipes in one frame, and removing them all in one, costs work
// linear in the chain: four times the pipes, about four times the
// re-connections and target assignments (a pipe-by-pipe re-chain made both
// grow with the square and the cube).
TEST(PipelineManager, ShowingAndRemovingManyPipesInOneFrameIsLinearInTheChain)
{
    struct Work
    {
        size_t show = 0;
        size_t remove = 0;
    };
    const auto measure = [](size_t count) {
        ManagerRig rig;
        rig.manager.Start();
        std::vector<Pipe*> pipes;
        for (size_t i = 0; i < count; ++i)
            pipes.push_back(&rig.BuildPipe(i % 2 ? v::kLipstick : v::kFoundation, "p" + std::to_string(i)));
        rig.Take();
        FakeFilter::s_TargetSets = 0;
        // Shown last to first: every insertion lands in front of the others.
        for (size_t i = count; i-- > 0;)
            rig.manager.Connect(*pipes[i]);
        rig.manager.Update();
        EXPECT_EQ(rig.manager.Pipeline().size(), count);
        Work work;
        work.show = rig.Take().size() + FakeFilter::s_TargetSets;
        FakeFilter::s_TargetSets = 0;
        rig.manager.Destroy(nullptr, pipes);
        rig.manager.Update();
        EXPECT_TRUE(rig.manager.Pipeline().empty());
        EXPECT_EQ(rig.manager.PipeCount(), 0u);
        EXPECT_TRUE(rig.Queue(names::kAreaSuffix).empty());
        work.remove = rig.Take().size() + FakeFilter::s_TargetSets;
        return work;
    };
    const Work small = measure(30);
    const Work large = measure(120);
    EXPECT_LT(large.show, 6 * small.show) << small.show << " -> " << large.show;
    EXPECT_LT(large.remove, 6 * small.remove) << small.remove << " -> " << large.remove;
}

// An element texture that cannot be loaded makes the pipe not ready, with a
// line naming the texture, rather than a pipe that paints the element in
// the empty texture's black.
TEST(Pipe, AnElementTextureThatCannotBeLoadedMakesThePipeNotReady)
{
    PipeRig rig;
    ColorPipeParameters parameters = rig.Parameters(v::kLipstick);
    parameters.useTexture = true;
    parameters.texture = "nosuch.png";
    rig.factory.missing = {"nosuch.png"};
    auto pipe = rig.Build(OneSegment(), parameters);
    EXPECT_FALSE(pipe->IsReady());
    ASSERT_FALSE(rig.scene.errors.empty());
    EXPECT_NE(rig.scene.errors.back().find("\"nosuch.png\""), std::string::npos) << rig.scene.errors.back();

    // Present, the same element builds ready; a recolour naming a missing
    // texture is refused with the same line and leaves the colour pass's
    // texture as it was.
    rig.factory.missing.clear();
    auto whole = rig.Build(OneSegment(), parameters);
    EXPECT_TRUE(whole->IsReady());
    rig.scene.errors.clear();
    rig.factory.missing = {"gone.png"};
    auto* material = dynamic_cast<FakeMaterial*>(whole->ColorCamera()->GetRenderer()->GetMaterial());
    ASSERT_NE(material, nullptr);
    const auto before = material->textures;
    const Color red{1, 0, 0, 1};
    whole->SetColor(&red, "gone.png", true, true);
    ASSERT_EQ(rig.scene.errors.size(), 1u);
    EXPECT_NE(rig.scene.errors[0].find("\"gone.png\""), std::string::npos);
    EXPECT_EQ(material->textures, before);
    EXPECT_EQ(material->colors.count(std::string(names::kColorProperty)) != 0 &&
                  material->colors[std::string(names::kColorProperty)].r == 1.0f &&
                  material->colors[std::string(names::kColorProperty)].g == 0.0f,
              false);
}
} // namespace PipeTestsFile
