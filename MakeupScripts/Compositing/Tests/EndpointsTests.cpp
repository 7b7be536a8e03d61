#include "MakeupScripts/Compositing/CompositingNames.h"
#include "MakeupScripts/Compositing/Endpoints.h"
#include "MakeupScripts/Compositing/Tests/CompositingFakes.h"
#include "MakeupScripts/Compositing/Tests/FakeCompositingScene.h"

#include <gtest/gtest.h>

// Its own namespace: test files share translation units in unity builds.
namespace EndpointsTestsFile
{
using scaffoldfakes::FakeCamera;
using scaffoldfakes::FakeGameObject;
using scaffoldfakes::FakeScene;
namespace tc = tavrin::compositing;
namespace names = tc::names;

// The endpoints on the in-memory scene with its reference cameras, the
// filters' services faked.
struct EndpointRig
{
    FakeScene scene;
    tc::ScenePassObjects objects{scene};
    tc::testing::FakeLog log;
    tc::testing::FakeGraphics graphics;
    tc::CameraCallbacks callbacks{log};
    tc::Resources resources{graphics, log};
    tc::CompositingContext context{callbacks, objects, resources, graphics, log};
    std::shared_ptr<tc::testing::FakeMaterial> copy = graphics.AddMaterial(names::kCopyMaterial);

    EndpointRig() { scaffoldfakes::AddReferenceCameras(scene); }
    // The endpoints' filters leave the callbacks before these go.
    ~EndpointRig() { DestroyAll(scene); }
    static void DestroyAll(FakeScene& scene)
    {
        for (const auto& object : scene.objects)
            if (object->alive && object->parent == nullptr)
                scene.Destroy(*object);
    }
    FakeGameObject& Object(std::string_view name) { return static_cast<FakeGameObject&>(scene.CreateGameObject(name)); }
    static FakeGameObject& Fake(tc::GameObject* object) { return static_cast<FakeGameObject&>(*object); }
};

TEST(Endpoints, VideoOwnsARawInputFilterOnADisabledCameraUnderItsObject)
{
    EndpointRig rig;
    FakeGameObject& object = rig.Object(names::kVideoObject);
    tc::Video& video = tc::AddComponent<tc::Video>(object, rig.context, rig.objects);
    ASSERT_NE(video.VideoFilter(), nullptr);
    FakeGameObject& camera = EndpointRig::Fake(video.VideoFilter()->GetGameObject());
    EXPECT_EQ(camera.parent, &object);
    EXPECT_FALSE(camera.Cam()->enabled);
    EXPECT_EQ(camera.Cam()->cullingMask, 1 << rig.scene.NameToLayer(names::kVideoLayer));
}

TEST(Endpoints, DisplayMakesItsPlaneAndFilterOnceAndThenOnlyChangesTheInput)
{
    EndpointRig rig;
    tc::Video& video = tc::AddComponent<tc::Video>(rig.Object(names::kVideoObject), rig.context, rig.objects);
    FakeGameObject& object = rig.Object(names::kDisplayObject);
    tc::Display& display = tc::AddComponent<tc::Display>(object, rig.context, rig.objects);
    ASSERT_NE(display.CameraObject(), nullptr);
    auto& cameraObject = static_cast<FakeGameObject&>(*display.CameraObject());
    FakeCamera& camera = *cameraObject.Cam();
    EXPECT_EQ(cameraObject.parent, &object);
    EXPECT_EQ(camera.depth, rig.scene.Named(names::kRefSharedCamera)->Cam()->depth);
    EXPECT_EQ(camera.cullingMask, 1 << rig.scene.NameToLayer(names::kDisplayLayer));
    EXPECT_EQ(camera.target, nullptr); // renders to the screen
    EXPECT_FALSE(tc::GetComponent<tc::TagCulling>(cameraObject)->IsEnabled());
    EXPECT_EQ(display.DisplayFilter(), nullptr);

    display.Connect(video.VideoFilter());
    ASSERT_NE(display.DisplayFilter(), nullptr);
    EXPECT_EQ(display.DisplayFilter()->InputFilter(), video.VideoFilter());
    ASSERT_EQ(cameraObject.children.size(), 1u);
    FakeGameObject& plane = *cameraObject.children[0];
    EXPECT_EQ(plane.layer, rig.scene.NameToLayer(names::kDisplayLayer));
    EXPECT_TRUE(plane.Renderer()->enabled);

    // The display camera draws its plane, and it stays drawn.
    EXPECT_EQ(rig.scene.Render(camera), (std::vector<std::string>{plane.name}));
    EXPECT_TRUE(plane.Renderer()->enabled);

    auto other = std::make_shared<tc::RawInputFilter>(rig.context, &rig.scene.CreateGameObject("other camera"));
    struct Deleted
    {
        std::shared_ptr<tc::RawInputFilter> filter;
        ~Deleted() { filter->Delete(); }
    } deleteOther{other};
    const size_t objects = rig.scene.objects.size();
    display.Connect(other);
    EXPECT_EQ(display.DisplayFilter()->InputFilter(), other);
    EXPECT_EQ(rig.scene.objects.size(), objects); // no new camera, plane or filter object
    EXPECT_EQ(cameraObject.children.size(), 1u);
}

// With the display material the display shows the uploaded camera image at
// its own size plus the chain's change: just before the display camera (and
// no other) renders, its material gets the upload texture, the video
// filter's untouched copy, the red/blue swap of the upload and where the
// image's visible part lies in the upload texture (view bottom row first,
// texture top row first). Until a frame is uploaded it is a plain copy.
TEST(Endpoints, TheDisplayShowsTheUploadedCameraImageWithTheChainsChangeOnTop)
{
    EndpointRig rig;
    std::shared_ptr<tc::testing::FakeMaterial> material = rig.graphics.AddMaterial(names::kDisplayMaterial);
    tc::Video& video = tc::AddComponent<tc::Video>(rig.Object(names::kVideoObject), rig.context, rig.objects);
    tc::Display& display = tc::AddComponent<tc::Display>(rig.Object(names::kDisplayObject), rig.context, rig.objects);
    display.ShowCameraImageOf(video.VideoFilter());
    display.Connect(video.VideoFilter());
    ASSERT_NE(display.DisplayFilter(), nullptr);
    tc::Camera* camera = display.DisplayFilter()->GetCamera()->Get();
    ASSERT_NE(camera, nullptr);
    const auto useCamera = [&material] { return material->Has("_UseCamera") ? material->FloatOf("_UseCamera") : 0.0f; };

    rig.callbacks.RaisePreRender(camera);
    EXPECT_EQ(useCamera(), 0.0f) << "nothing uploaded yet";

    rig.scene.screenWidth = 160;
    rig.scene.screenHeight = 120;
    tc::ScreenFiller& filler = rig.objects.Filler();
    filler.ImageWidth = 160;
    filler.ImageHeight = 120;
    filler.TexWidth = 256; // the image in part of its texture
    filler.TexHeight = 240;
    auto target = std::make_shared<tc::testing::FakeRenderTexture>(80, 60);
    video.VideoFilter()->SetTarget(target);
    video.VideoFilter()->SetInputImage(std::make_shared<tc::OwnedImage>(160, 120, tc::ImageFormat::BGRA));
    const std::shared_ptr<tc::Texture2D> upload = video.VideoFilter()->GetCPUFilter()->GetUploadTexture();
    ASSERT_NE(upload, nullptr);

    // Another camera's render changes nothing.
    tc::Camera* otherCamera = rig.Object("other").AddCamera();
    rig.callbacks.RaisePreRender(otherCamera);
    EXPECT_EQ(useCamera(), 0.0f);

    rig.callbacks.RaisePreRender(camera);
    EXPECT_EQ(useCamera(), 1.0f);
    EXPECT_EQ(material->TextureOf("_CameraTex"), upload);
    EXPECT_EQ(material->TextureOf("_VideoTex"), target);
    EXPECT_EQ(material->FloatOf("_SwapRedBlue"),
              video.VideoFilter()->GetCPUFilter()->UploadSwapsRedBlue() ? 1.0f : 0.0f);
    const tc::Vector4 rect = std::get<tc::Vector4>(material->properties.at("_CameraRect"));
    EXPECT_FLOAT_EQ(rect.x, 0.0f);
    EXPECT_FLOAT_EQ(rect.y, 0.5f);
    EXPECT_FLOAT_EQ(rect.z, 0.625f);
    EXPECT_FLOAT_EQ(rect.w, -0.5f);

    // The material is written again only when an input changes.
    // (Erased here to see what is written: the pass input's own texture
    // is written every render.)
    const std::vector<std::string> written = {"_UseCamera", "_CameraTex", "_VideoTex", "_CameraRect", "_SwapRedBlue"};
    for (const std::string& name : written)
        material->properties.erase(name);
    rig.callbacks.RaisePreRender(camera);
    for (const std::string& name : written)
        EXPECT_FALSE(material->Has(name)) << name;
    auto other = std::make_shared<tc::testing::FakeRenderTexture>(80, 60);
    video.VideoFilter()->SetTarget(other);
    rig.callbacks.RaisePreRender(camera);
    EXPECT_EQ(material->TextureOf("_VideoTex"), other);
    EXPECT_FALSE(material->Has("_CameraTex"));
}

// Without the display material the display copies the chain's output, and
// that is no error.
TEST(Endpoints, WithoutTheDisplayMaterialTheDisplayCopiesTheChainsOutput)
{
    EndpointRig rig;
    tc::Video& video = tc::AddComponent<tc::Video>(rig.Object(names::kVideoObject), rig.context, rig.objects);
    tc::Display& display = tc::AddComponent<tc::Display>(rig.Object(names::kDisplayObject), rig.context, rig.objects);
    display.ShowCameraImageOf(video.VideoFilter());
    display.Connect(video.VideoFilter());
    ASSERT_NE(display.DisplayFilter(), nullptr);
    FakeGameObject& plane = *static_cast<FakeGameObject&>(*display.CameraObject()).children[0];
    EXPECT_EQ(plane.Renderer()->material, rig.copy);
    EXPECT_TRUE(rig.log.errors.empty());
}

TEST(Endpoints, MissingReferenceCameraLeavesTheEndpointsWithoutFilters)
{
    FakeScene scene; // no reference cameras
    tc::ScenePassObjects objects(scene);
    tc::testing::FakeLog log;
    tc::testing::FakeGraphics graphics;
    tc::CameraCallbacks callbacks{log};
    tc::Resources resources{graphics, log};
    tc::CompositingContext context{callbacks, objects, resources, graphics, log};
    auto& displayObject = static_cast<FakeGameObject&>(scene.CreateGameObject(names::kDisplayObject));
    tc::Display& display = tc::AddComponent<tc::Display>(displayObject, context, objects);
    EXPECT_EQ(display.CameraObject(), nullptr);
    display.Connect(nullptr);
    EXPECT_EQ(display.DisplayFilter(), nullptr);
    EXPECT_FALSE(scene.errors.empty());
    EndpointRig::DestroyAll(scene);
}
} // namespace EndpointsTestsFile
