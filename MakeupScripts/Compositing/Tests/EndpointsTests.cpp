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
