#pragma once
// The whole compositing of one scene with the real filters, pipes, queues,
// endpoints and pipeline manager, on the in-memory scene with the reference
// cameras; the asset factory is the filter tests' fake with the materials a
// lipstick needs, and the area masks are files in a temporary folder. For
// tests and the pipeline benchmark.
#include "MakeupScripts/Compositing/Blend.h"
#include "MakeupScripts/Compositing/CompositingPipeline.h"
#include "MakeupScripts/Compositing/CompositingNames.h"
#include "MakeupScripts/Compositing/Endpoints.h"
#include "MakeupScripts/Compositing/GlobalFilterRepository.h"
#include "MakeupScripts/Compositing/ScenePipeFilterFactory.h"
#include "MakeupScripts/Compositing/Tests/CompositingFakes.h"
#include "MakeupScripts/Compositing/Tests/FakeCompositingScene.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <unistd.h>

namespace compositingworld
{
using scaffoldfakes::FakeGameObject;
using scaffoldfakes::FakeScene;
namespace tc = tavrin::compositing;
namespace names = tc::names;
namespace v = tavrin::vocabulary;
namespace fs = std::filesystem;

// Sets an environment variable (a compositing switch the pipes read when
// they are built) for one scope and takes it away after.
struct ScopedVariable
{
    ScopedVariable(const char* name, const char* value) : name(name) { setenv(name, value, 1); }
    ~ScopedVariable() { unsetenv(name); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;
    const char* name;
};

inline std::string UniqueAssetsName()
{
    static std::atomic<int> serial{0};
    std::string name = "tavrin-pipe-assets-";
    name += std::to_string(::getpid());
    name += '-';
    name += std::to_string(serial++);
    return name;
}

// The whole compositing of one scene with the real filters, pipes, queues,
// endpoints and pipeline manager; only the engine is the in-memory scene
// and the asset factory a fake with the materials the lipstick needs.
struct World
{
    fs::path assets = fs::temp_directory_path() / UniqueAssetsName();
    FakeScene scene;
    tc::ScenePassObjects objects{scene};
    tc::testing::FakeLog log;
    tc::testing::FakeGraphics graphics;
    tc::CameraCallbacks callbacks{log};
    tc::Resources resources{graphics, log};
    tc::CompositingContext context{callbacks, objects, resources, graphics, log};
    tc::Video* video = nullptr;
    tc::Display* display = nullptr;
    std::unique_ptr<tc::CompositingPipeline> pipeline;
    tc::PipelineManager* manager = nullptr;
    tc::RenderQueueManager* queues = nullptr;

    // With displayMaterials the display shows the camera image and the
    // chain's change (its own materials exist), as in the product; with
    // changeMaterial too, the bounded change plane has its own material, as
    // in the product's data.
    explicit World(bool displayMaterials = false, bool changeMaterial = false)
    {
        scaffoldfakes::AddReferenceCameras(scene);
        graphics.streamingAssets = assets.string();
        for (std::string_view material : {names::kCopyMaterial, names::kColorMaterial})
            graphics.AddMaterial(material);
        if (displayMaterials)
            for (std::string_view material : {names::kDisplayMaterial, names::kDisplayCameraMaterial})
                graphics.AddMaterial(material);
        if (displayMaterials && changeMaterial)
            graphics.AddMaterial(names::kDisplayChangeMaterial);
        for (std::string_view blend : {v::kDefaultBlend, v::kBlendTypes[1]})
            graphics.AddMaterial(std::string(names::kBlendMaterialPrefix) + std::string(blend));
        for (std::string_view filter : {std::string_view("blur"), names::kFirstGlobalFilter, names::kSecondGlobalFilter})
            graphics.AddMaterial(std::string(names::kFilterMaterialPrefix).append(filter));
        for (const char* folder : {"Areas", "Masks"})
        {
            const fs::path path = assets / std::string(names::kTexturesFolder) / folder / "lipstick";
            fs::create_directories(path);
            std::ofstream(path / "lips", std::ios::binary) << "IMG\x04\x04";
        }
        video = &tc::AddComponent<tc::Video>(scene.CreateGameObject(names::kVideoObject), context, objects);
        display = &tc::AddComponent<tc::Display>(scene.CreateGameObject(names::kDisplayObject), context, objects);
        pipeline = std::make_unique<tc::CompositingPipeline>(context, scene, objects, video->VideoFilter(), *display);
        manager = &pipeline->Manager();
        queues = &pipeline->Queues();
        manager->Start();
    }
    ~World()
    {
        pipeline.reset();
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
    // The view shows a width x height camera image pixel for pixel, one of
    // which the video filter has been given.
    void ShowImagePixelForPixel(int32_t width, int32_t height)
    {
        scene.screenWidth = width;
        scene.screenHeight = height;
        tc::ScreenFiller& filler = objects.Filler();
        filler.ImageWidth = filler.TexWidth = width;
        filler.ImageHeight = filler.TexHeight = height;
        video->VideoFilter()->SetInputImage(std::make_shared<tc::OwnedImage>(width, height, tc::ImageFormat::RGB));
    }
    // Each queue's update: the pass targets follow the screen.
    void UpdateQueues()
    {
        for (std::string_view name : tc::RenderQueueManager::QueueNames())
            if (tc::RenderQueue* queue = queues->Queue(name))
                queue->Update();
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
    // An element whose shape mask is blurred (a blush over the cheeks),
    // with the mask blur's material and the area and mask files it reads.
    tc::ColorPipeParameters BlushElement(std::string_view name)
    {
        graphics.AddMaterial(std::string(names::kFilterMaterialPrefix) + std::string(names::kMaskBlurLargeMaterial));
        for (const char* folder : {"Areas", "Masks"})
        {
            const fs::path path = assets / std::string(names::kTexturesFolder) / folder / std::string(v::kBlush);
            fs::create_directories(path);
            std::ofstream(path / "cheeks", std::ios::binary) << "IMG\x04\x04";
        }
        tc::ColorPipeParameters element = Element(name);
        element.type = v::kBlush;
        element.area = "cheeks";
        return element;
    }
    std::vector<tc::IRenderPass*> Queue(std::string_view name) const { return queues->Queue(name)->RenderPasses(); }
};

} // namespace compositingworld
