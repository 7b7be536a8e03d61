#include "MakeupScripts/Compositing/Blend.h"
#include "MakeupScripts/Compositing/CompositingNames.h"
#include "MakeupScripts/Compositing/Endpoints.h"
#include "MakeupScripts/Compositing/GlobalFilterRepository.h"
#include "MakeupScripts/Compositing/ScenePipeFilterFactory.h"
#include "MakeupScripts/Compositing/Tests/CompositingFakes.h"
#include "MakeupScripts/Compositing/Tests/FakeCompositingScene.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

// Its own namespace: test files share translation units in unity builds.
namespace PipeOverFiltersTestsFile
{
using scaffoldfakes::FakeGameObject;
using scaffoldfakes::FakeScene;
namespace tc = tavrin::compositing;
namespace names = tc::names;
namespace v = tavrin::vocabulary;
namespace fs = std::filesystem;

// The whole compositing of one scene with the real filters, pipes, queues,
// endpoints and pipeline manager; only the engine is the in-memory scene
// and the asset factory a fake with the materials the lipstick needs.
struct World
{
    fs::path assets = fs::temp_directory_path() / std::string("tavrin-pipe-assets-").append(std::to_string(::getpid()));
    FakeScene scene;
    tc::ScenePassObjects objects{scene};
    tc::testing::FakeLog log;
    tc::testing::FakeGraphics graphics;
    tc::CameraCallbacks callbacks{log};
    tc::Resources resources{graphics, log};
    tc::CompositingContext context{callbacks, objects, resources, graphics, log};
    tc::Video* video = nullptr;
    tc::Display* display = nullptr;
    std::unique_ptr<tc::MonoInputFilterFactory> filters;
    std::unique_ptr<tc::ColorFilterFactory> colors;
    std::unique_ptr<tc::GlobalFilterRepository> globals;
    std::unique_ptr<tc::RenderQueueManager> queues;
    std::unique_ptr<tc::ScenePipeFilterFactory> factory;
    std::unique_ptr<tc::PipelineManager> manager;

    World()
    {
        scaffoldfakes::AddReferenceCameras(scene);
        graphics.streamingAssets = assets.string();
        for (std::string_view material : {names::kCopyMaterial, names::kColorMaterial})
            graphics.AddMaterial(material);
        for (std::string_view blend : {v::kDefaultBlend, v::kBlendTypes[1]})
            graphics.AddMaterial(std::string(names::kBlendMaterialPrefix) + std::string(blend));
        graphics.AddMaterial(std::string(names::kFilterMaterialPrefix) + "blur");
        for (const char* folder : {"Areas", "Masks"})
        {
            const fs::path path = assets / std::string(names::kTexturesFolder) / folder / "lipstick";
            fs::create_directories(path);
            std::ofstream(path / "lips", std::ios::binary) << "IMG\x04\x04";
        }
        video = &tc::AddComponent<tc::Video>(scene.CreateGameObject(names::kVideoObject), context, objects);
        display = &tc::AddComponent<tc::Display>(scene.CreateGameObject(names::kDisplayObject), context, objects);
        filters = std::make_unique<tc::MonoInputFilterFactory>(context);
        colors = std::make_unique<tc::ColorFilterFactory>(context, scene);
        globals = std::make_unique<tc::GlobalFilterRepository>(context, *filters, scene, objects.Filler());
        queues = std::make_unique<tc::RenderQueueManager>(scene, objects.Filler(), globals.get(),
                                                          video->VideoFilter().get());
        factory = std::make_unique<tc::ScenePipeFilterFactory>(context, scene, *colors, *filters, *globals);
        manager = std::make_unique<tc::PipelineManager>(scene, objects.Filler(), *queues, *factory,
                                                        video->VideoFilter(), *display);
        manager->Start();
    }
    ~World()
    {
        manager.reset();
        factory.reset();
        globals.reset();
        // The endpoints' filters leave the callbacks before these go.
        for (const auto& object : scene.objects)
            if (object->alive && object->parent == nullptr)
                scene.Destroy(*object);
        std::error_code ignored;
        fs::remove_all(assets, ignored);
    }

    // The lipstick of the shipped templates: a multiply segment with a blur
    // after it, inside the area mask.
    static tc::PipeTemplate Lipstick()
    {
        tc::PipeTemplate pipeTemplate;
        tc::PipeSegmentTemplate segment;
        segment.blend = v::kBlendTypes[1];
        segment.origin = v::kDefaultOrigin;
        segment.postprocess.push_back(tc::FilterTemplate{"blur", {{"radius", "2", "float"}}});
        pipeTemplate.filters.push_back(segment);
        return pipeTemplate;
    }
    tc::ColorPipeParameters Element(std::string_view name)
    {
        tc::SceneObject& root = scene.CreateGameObject(std::string(name) + " effect");
        tc::SceneObject& effect = scene.CreateGameObject(name);
        effect.SetParent(&root);
        tc::ColorPipeParameters parameters;
        parameters.effect = &effect;
        parameters.type = v::kLipstick;
        parameters.area = "lips";
        parameters.transparency = 0.85f;
        parameters.useColor = true;
        parameters.color = tc::Color{0.72f, 0.06f, 0.12f, 1.0f};
        return parameters;
    }
    std::vector<tc::IRenderPass*> Queue(std::string_view name) const { return queues->Queue(name)->RenderPasses(); }
};

TEST(PipeOverFilters, ALipstickPipeIsBuiltChainedFiledAndRemoved)
{
    World world;
    ASSERT_NE(world.video->VideoFilter(), nullptr);
    ASSERT_NE(world.display->DisplayFilter(), nullptr);
    EXPECT_EQ(world.display->DisplayFilter()->InputFilter(), world.video->VideoFilter());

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
} // namespace PipeOverFiltersTestsFile
