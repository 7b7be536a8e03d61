#include "MakeupScripts/Compositing/CompositingNames.h"
#include "MakeupScripts/Compositing/Endpoints.h"
#include "MakeupScripts/Compositing/Tests/CompositingFakes.h"
#include "MakeupScripts/Compositing/Tests/FakeCompositingScene.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>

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

// In a frame in which nothing is composited (the display's input is the
// video filter) and the view shows the camera image pixel for pixel, the
// display draws its second plane, which reads each pixel's own camera
// texel, instead of the chain's picture, and the video filter skips its
// half-size copy; any other frame draws the chain's picture with the copy.
TEST(Endpoints, WithNothingCompositedAndAPixelForPixelViewTheDisplayDrawsTheCameraImageAlone)
{
    struct Case
    {
        const char* name;
        int screenWidth, screenHeight; // the image is 160 x 120
        bool pipeInput;                // a pipe's output is the display's input
        bool uploaded;
        bool alone;
        bool deviceCopies = false; // the display camera can copy the camera texture onto the screen
    };
    const Case cases[] = {
        {"pixel for pixel", 160, 120, false, true, true},
        {"pixel for pixel, copied", 160, 120, false, true, true, true},
        {"a pipe composites", 160, 120, true, true, false},
        {"a pipe composites, copies offered", 160, 120, true, true, false, true},
        {"a larger screen scales the image", 320, 240, false, true, false},
        {"a larger screen, copies offered", 320, 240, false, true, false, true},
        {"another aspect crops the image", 160, 160, false, true, false},
        {"nothing uploaded yet", 160, 120, false, false, false},
        {"nothing uploaded yet, copies offered", 160, 120, false, false, false, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EndpointRig rig;
        std::shared_ptr<tc::testing::FakeMaterial> display = rig.graphics.AddMaterial(names::kDisplayMaterial);
        std::shared_ptr<tc::testing::FakeMaterial> alone = rig.graphics.AddMaterial(names::kDisplayCameraMaterial);
        tc::Video& video = tc::AddComponent<tc::Video>(rig.Object(names::kVideoObject), rig.context, rig.objects);
        tc::Display& endpoint = tc::AddComponent<tc::Display>(rig.Object(names::kDisplayObject), rig.context, rig.objects);
        endpoint.ShowCameraImageOf(video.VideoFilter());
        auto pipe = std::make_shared<tc::RawInputFilter>(rig.context, &rig.scene.CreateGameObject("pipe output"));
        struct Deleted
        {
            std::shared_ptr<tc::RawInputFilter> filter;
            ~Deleted() { filter->Delete(); }
        } deletePipe{pipe};
        // The pipe's first pass reads the video filter's copy.
        struct FirstPass
        {
            void OnGPU(tc::IFilter*, const tc::GPUFilterEventArgs&) {}
            tc::GPUOutputPreparedEventHandler Handler() { return tc::GPUOutputPreparedEvent::Bind<&FirstPass::OnGPU>(this); }
        } firstPass;
        struct Detached
        {
            tc::RawInputFilter& video;
            FirstPass& pass;
            ~Detached() { video.DetachListener(pass.Handler()); }
        } detachFirstPass{*video.VideoFilter(), firstPass};
        video.VideoFilter()->AttachListener(firstPass.Handler());
        endpoint.Connect(video.VideoFilter());
        ASSERT_NE(endpoint.DisplayFilter(), nullptr);
        auto& cameraObject = static_cast<FakeGameObject&>(*endpoint.CameraObject());
        ASSERT_NE(cameraObject.camera, nullptr);
        FakeCamera& displayCamera = *cameraObject.camera;
        displayCamera.copiesBaseImage = c.deviceCopies;
        ASSERT_EQ(cameraObject.children.size(), 2u);
        FakeGameObject& chainPlane = *cameraObject.children[0];
        FakeGameObject& cameraPlane = *cameraObject.children[1];
        EXPECT_EQ(cameraPlane.layer, rig.scene.NameToLayer(names::kDisplayLayer));
        EXPECT_EQ(cameraPlane.Renderer()->material, alone);
        // Before any frame: the chain's picture.
        EXPECT_TRUE(chainPlane.Renderer()->enabled);
        EXPECT_FALSE(cameraPlane.Renderer()->enabled);

        rig.scene.screenWidth = c.screenWidth;
        rig.scene.screenHeight = c.screenHeight;
        tc::ScreenFiller& filler = rig.objects.Filler();
        filler.ImageWidth = filler.TexWidth = 160;
        filler.ImageHeight = filler.TexHeight = 120;
        video.VideoFilter()->SetTarget(std::make_shared<tc::testing::FakeRenderTexture>(80, 60));
        if (c.uploaded)
            video.VideoFilter()->SetInputImage(std::make_shared<tc::OwnedImage>(160, 120, tc::ImageFormat::RGB));
        if (c.pipeInput)
            endpoint.Connect(pipe);
        const tc::SingleInputCPUFilter& upload = *video.VideoFilter()->GetCPUFilter();
        tc::Camera* copyCamera = upload.GetGPUFilter()->GetGameObject()->GetCamera();
        ASSERT_NE(copyCamera, nullptr);
        ASSERT_TRUE(copyCamera->IsEnabled()) << "the display listens to the video filter";

        endpoint.PrepareFrame();
        const bool copied = c.alone && c.deviceCopies;
        EXPECT_EQ(endpoint.ShowsCameraImageAlone(), c.alone);
        EXPECT_EQ(endpoint.CopiesCameraImage(), copied);
        // A copy draws no plane at all; otherwise the camera plane stands in.
        EXPECT_EQ(cameraPlane.Renderer()->enabled, c.alone && !copied);
        EXPECT_EQ(chainPlane.Renderer()->enabled, !c.alone);
        EXPECT_EQ(copyCamera->IsEnabled(), !c.alone) << "the half-size copy is skipped only when nobody reads it";
        if (copied)
            EXPECT_EQ(displayCamera.baseImage, upload.GetUploadTexture()) << "the screen starts from the camera texture";
        else
            EXPECT_EQ(displayCamera.baseImage, nullptr) << "no base image under a drawn picture";
        if (copied)
        {
            // A pipe joins: the chain's picture at once, over no base image.
            endpoint.Connect(pipe);
            EXPECT_FALSE(endpoint.CopiesCameraImage());
            EXPECT_EQ(displayCamera.baseImage, nullptr);
            EXPECT_TRUE(chainPlane.Renderer()->enabled);
            EXPECT_FALSE(cameraPlane.Renderer()->enabled);
            EXPECT_TRUE(copyCamera->IsEnabled());
            endpoint.PrepareFrame();
            EXPECT_EQ(displayCamera.baseImage, nullptr);
            // It leaves: the copy again, and nothing drawn.
            endpoint.Connect(video.VideoFilter());
            endpoint.PrepareFrame();
            EXPECT_TRUE(endpoint.CopiesCameraImage());
            EXPECT_EQ(displayCamera.baseImage, upload.GetUploadTexture());
            EXPECT_FALSE(cameraPlane.Renderer()->enabled);
            EXPECT_FALSE(chainPlane.Renderer()->enabled);
            // The device stops offering the copy (another texture comes):
            // the camera plane draws the picture.
            displayCamera.copiesBaseImage = false;
            video.VideoFilter()->SetInputImage(std::make_shared<tc::OwnedImage>(160, 120, tc::ImageFormat::RGBA));
            endpoint.PrepareFrame();
            EXPECT_TRUE(endpoint.ShowsCameraImageAlone());
            EXPECT_FALSE(endpoint.CopiesCameraImage());
            EXPECT_TRUE(cameraPlane.Renderer()->enabled);
            EXPECT_EQ(displayCamera.baseImage, nullptr);
        }
        else if (c.alone)
        {
            tc::testing::FakeMaterial& given = *alone;
            EXPECT_EQ(given.TextureOf("_CameraTex"), upload.GetUploadTexture());
            // Three-channel RGB goes up unchanged.
            EXPECT_EQ(given.FloatOf("_SwapRedBlue"), upload.UploadSwapsRedBlue() ? 1.0f : 0.0f);
            const tc::Vector4 rect = std::get<tc::Vector4>(given.properties.at("_CameraRect"));
            EXPECT_EQ(rect, (tc::Vector4{0.0f, 1.0f, 1.0f, -1.0f})); // view bottom row first, texture top row first
            const tc::Vector4 size = std::get<tc::Vector4>(given.properties.at("_CameraSize"));
            EXPECT_EQ(size.x, 160.0f);
            EXPECT_EQ(size.y, 120.0f);

            // A pipe joins the chain: its picture again, with the copy it
            // reads, at once (before the next frame's choice).
            endpoint.Connect(pipe);
            EXPECT_FALSE(endpoint.ShowsCameraImageAlone());
            EXPECT_TRUE(chainPlane.Renderer()->enabled);
            EXPECT_TRUE(copyCamera->IsEnabled());
            endpoint.PrepareFrame();
            EXPECT_FALSE(endpoint.ShowsCameraImageAlone());
            EXPECT_FALSE(cameraPlane.Renderer()->enabled);
            EXPECT_TRUE(chainPlane.Renderer()->enabled);
            EXPECT_TRUE(copyCamera->IsEnabled());
            // And it leaves: the camera image alone again.
            endpoint.Connect(video.VideoFilter());
            endpoint.PrepareFrame();
            EXPECT_TRUE(endpoint.ShowsCameraImageAlone());
            EXPECT_FALSE(copyCamera->IsEnabled());
        }
    }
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

// The video filter's copy bounded by readers in several places: the upload
// camera gets every part (one part as the single call); a part whose
// renderer is not known, or no part, makes the copy whole; the same parts
// again do not tell the camera a second time, other parts do.
TEST(Endpoints, TheVideoCopyIsBoundedByEveryReadersBox)
{
    EndpointRig rig;
    tc::Video& video = tc::AddComponent<tc::Video>(rig.Object(names::kVideoObject), rig.context, rig.objects);
    tc::SingleInputCPUFilter& upload = *video.VideoFilter()->GetCPUFilter();
    auto* copyCamera = static_cast<FakeCamera*>(upload.GetGPUFilter()->GetGameObject()->GetCamera());
    ASSERT_NE(copyCamera, nullptr);
    tc::SceneRenderer* lips = rig.Object("lips").AddMeshRenderer();
    tc::SceneRenderer* eyes = rig.Object("eyes").AddMeshRenderer();
    tc::SceneCamera* lipsCamera = rig.Object("lips camera").AddCamera();
    tc::SceneCamera* eyesCamera = rig.Object("eyes camera").AddCamera();
    using Parts = std::vector<tc::BoundedDrawingPart>;
    struct Case
    {
        const char* what;
        Parts parts;
        Parts expected;  // the upload camera's parts after it (none: whole)
        bool unionCall;  // told through the several-part call
    };
    const Case cases[] = {
        {"one reader", {{lips, lipsCamera, 4}}, {{lips, lipsCamera, 4}}, false},
        {"two readers", {{lips, lipsCamera, 4}, {eyes, eyesCamera, 6}}, {{lips, lipsCamera, 4}, {eyes, eyesCamera, 6}}, true},
        {"a reader's box not known", {{lips, lipsCamera, 4}, {nullptr, eyesCamera, 6}}, {}, false},
        {"three readers", {{lips, lipsCamera, 4}, {eyes, eyesCamera, 6}, {lips, nullptr, 2}},
         {{lips, lipsCamera, 4}, {eyes, eyesCamera, 6}, {lips, nullptr, 2}}, true},
        {"no reader", {}, {}, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const int unionSets = copyCamera->boundedUnionSets;
        upload.BoundCopyTo(c.parts);
        EXPECT_EQ(copyCamera->boundedParts, c.expected);
        EXPECT_EQ(copyCamera->boundedRenderer, c.expected.empty() ? nullptr : c.expected.front().renderer);
        EXPECT_EQ(copyCamera->boundedUnionSets - unionSets, c.unionCall ? 1 : 0);
        // The same parts next frame: the camera is not told again.
        copyCamera->boundedMargin = -7;
        upload.BoundCopyTo(c.parts);
        EXPECT_EQ(copyCamera->boundedMargin, -7);
        EXPECT_EQ(copyCamera->boundedUnionSets - unionSets, c.unionCall ? 1 : 0);
    }
    // The single call and the part list agree on the cache.
    upload.BoundCopyTo(lips, lipsCamera, 4);
    EXPECT_EQ(copyCamera->boundedParts, (Parts{{lips, lipsCamera, 4}}));
    copyCamera->boundedMargin = -7;
    const Parts same{{lips, lipsCamera, 4}};
    upload.BoundCopyTo(same);
    EXPECT_EQ(copyCamera->boundedMargin, -7);
    upload.BoundCopyTo(nullptr, nullptr, 0);
    EXPECT_TRUE(copyCamera->boundedParts.empty());
    EXPECT_EQ(copyCamera->boundedRenderer, nullptr);
}

// A GPU listener of the video filter (a first pass), so that frames go up.
struct FirstPassListener
{
    tc::RawInputFilter& video;
    explicit FirstPassListener(tc::RawInputFilter& filter) : video(filter) { video.AttachListener(Handler()); }
    ~FirstPassListener() { video.DetachListener(Handler()); }
    void OnGPU(tc::IFilter*, const tc::GPUFilterEventArgs&) {}
    tc::GPUOutputPreparedEventHandler Handler() { return tc::GPUOutputPreparedEvent::Bind<&FirstPassListener::OnGPU>(this); }
};

// An RGBA frame of 4 x 16 whose every byte tells its row and the frame.
std::shared_ptr<tc::OwnedImage> RowImage(uint8_t seed)
{
    auto image = std::make_shared<tc::OwnedImage>(4, 16, tc::ImageFormat::RGBA);
    for (size_t i = 0; i < image->Bytes().size(); ++i)
        image->Bytes()[i] = static_cast<uint8_t>(seed * 16 + i / 16);
    return image;
}

// Rows [first, end) of the upload texture hold `image`'s, and every other
// row the poison (0xEE).
void ExpectRows(const tc::testing::FakeTexture2D& texture, tc::OwnedImage& image, int first, int end)
{
    const size_t row = 16;
    ASSERT_EQ(texture.data.size(), image.Bytes().size());
    for (int y = 0; y < 16; ++y)
        for (size_t i = 0; i < row; ++i)
        {
            const uint8_t expected = y >= first && y < end ? image.Bytes()[size_t(y) * row + i] : 0xEE;
            ASSERT_EQ(texture.data[size_t(y) * row + i], expected) << "row " << y;
        }
}

// The video's upload filter with a GPU listener, and its copy camera.
struct UploadRig
{
    EndpointRig rig;
    tc::Video& video = tc::AddComponent<tc::Video>(rig.Object(names::kVideoObject), rig.context, rig.objects);
    tc::SingleInputCPUFilter& upload = *video.VideoFilter()->GetCPUFilter();
    FirstPassListener pass{*video.VideoFilter()};
    FakeCamera* copyCamera = static_cast<FakeCamera*>(upload.GetGPUFilter()->GetGameObject()->GetCamera());
};

// On demand, the camera frame goes up only where this round's readers read
// it: the bounded copy's rows (its box about to be drawn, top row first,
// two rows a side), then a second reader's rows, without sending again
// what went up already; a new round starts over from its own image.
TEST(Endpoints, OnDemandTheCameraImageGoesUpOnlyWhereThisRoundsReadersReadIt)
{
    UploadRig on;
    EndpointRig& rig = on.rig;
    tc::Video& video = on.video;
    tc::SingleInputCPUFilter& upload = on.upload;
    FakeCamera* copyCamera = on.copyCamera;
    ASSERT_NE(copyCamera, nullptr);
    // The first frame fills the new texture whole, on demand or not.
    upload.SetUploadOnDemand(true);
    auto first = RowImage(1);
    video.VideoFilter()->SetInputImage(first);
    auto* texture = static_cast<tc::testing::FakeTexture2D*>(upload.GetUploadTexture().get());
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->data, first->Bytes());
    EXPECT_FALSE(upload.IsUploadPending());

    std::fill(texture->data.begin(), texture->data.end(), uint8_t(0xEE));
    auto second = RowImage(2);
    video.VideoFilter()->SetInputImage(second);
    EXPECT_TRUE(upload.IsUploadPending());
    ExpectRows(*texture, *second, 0, 0);
    // The copy is bounded: it draws (0, 0.5)-(1, 0.75) of its target,
    // rows 4 to 8 of 16 counted from the top, two more a side.
    tc::SceneRenderer* lips = rig.Object("lips").AddMeshRenderer();
    upload.BoundCopyTo(lips, nullptr, 0);
    copyCamera->nextBox = tc::Vector4{0.0f, 0.5f, 1.0f, 0.75f};
    rig.callbacks.RaisePreRender(rig.scene.CreateGameObject("another camera").AddCamera());
    ExpectRows(*texture, *second, 0, 0);
    rig.callbacks.RaisePreRender(copyCamera);
    ExpectRows(*texture, *second, 2, 10);
    EXPECT_EQ(texture->rowLoads, (std::vector<std::pair<int32_t, int32_t>>{{2, 8}}));
    // A second reader of the round: only what it lacks goes up, and rows
    // it holds already are not sent again.
    upload.UploadRows(12, 14);
    ExpectRows(*texture, *second, 2, 14);
    upload.UploadRows(3, 9);
    rig.callbacks.RaisePreRender(copyCamera);
    EXPECT_EQ(texture->rowLoads, (std::vector<std::pair<int32_t, int32_t>>{{2, 8}, {10, 4}}));
    EXPECT_EQ(upload.UploadedRows(), (std::pair<int32_t, int32_t>{2, 14}));

    // A new round: nothing of the earlier one counts; its own bytes go up.
    auto third = RowImage(3);
    video.VideoFilter()->SetInputImage(third);
    upload.UploadRows(0, 4);
    EXPECT_TRUE(std::equal(texture->data.begin(), texture->data.begin() + 4 * 16, third->Bytes().begin())) << "this round's rows";
    // A box the copy draws nothing of needs no row; the whole copy all.
    copyCamera->nextBox = tc::Vector4{0.5f, 0.5f, 0.5f, 0.75f};
    rig.callbacks.RaisePreRender(copyCamera);
    EXPECT_EQ(upload.UploadedRows(), (std::pair<int32_t, int32_t>{0, 4}));
    upload.BoundCopyTo(nullptr, nullptr, 0);
    rig.callbacks.RaisePreRender(copyCamera);
    EXPECT_EQ(texture->data, third->Bytes());
    EXPECT_FALSE(upload.IsUploadPending());

    // Not on demand: at once, whole.
    upload.SetUploadOnDemand(false);
    auto fourth = RowImage(4);
    video.VideoFilter()->SetInputImage(fourth);
    EXPECT_EQ(texture->data, fourth->Bytes());

    // A reader's view fractions (bottom up) over rows counted from the
    // top: (0.25, 0.5) is rows 8 to 12, one more a side; fractions far
    // outside the view are the whole texture.
    upload.SetUploadOnDemand(true);
    std::fill(texture->data.begin(), texture->data.end(), uint8_t(0xEE));
    auto fifth = RowImage(5);
    video.VideoFilter()->SetInputImage(fifth);
    upload.UploadViewRect(tc::Vector4{0.0f, 0.25f, 1.0f, 0.5f}, 1);
    EXPECT_EQ(upload.UploadedRows(), (std::pair<int32_t, int32_t>{7, 13}));
    ExpectRows(*texture, *fifth, 7, 13);
    upload.UploadViewRect(tc::Vector4{-1e30f, -1e30f, 1e30f, 1e30f}, 1);
    EXPECT_EQ(texture->data, fifth->Bytes());
}

// An RGBA frame of 16 x 16 whose every texel tells its place and the
// frame, never the poison (0xEE).
std::shared_ptr<tc::OwnedImage> TexelImage(uint8_t seed)
{
    auto image = std::make_shared<tc::OwnedImage>(16, 16, tc::ImageFormat::RGBA);
    for (size_t i = 0; i < image->Bytes().size(); ++i)
        image->Bytes()[i] = static_cast<uint8_t>((i / 4 + seed * 17u) % 0xEDu);
    return image;
}

// On demand, each reader's ask makes the texture hold the smallest
// rectangle around every ask of the round: the copy's box (two texels a
// side), a plane's rectangles (one a side), whole rows where a reader reads
// them, the whole image where the copy's box is not known, and a later
// wider ask sends only the texels it adds.
TEST(Endpoints, OnDemandTheCameraImageGoesUpAsTheRectangleItsReadersRead)
{
    using Rect = std::array<int32_t, 4>; // left, right, first row, end row
    using Load = std::array<int32_t, 4>; // x, y, width, height
    struct Case
    {
        const char* name;
        bool boxKnown;
        std::function<void(tc::CPUFilter&)> later; // the readers after the copy
        Rect held;
        std::vector<Load> rectLoads;
        std::vector<std::pair<int32_t, int32_t>> rowLoads;
    };
    // The copy draws (0.25, 0.5)-(0.5, 0.75) of its target: columns 4 to 8
    // and rows 4 to 8 counted from the top, two more a side.
    const Case cases[] = {
        {"the copy alone", true, [](tc::CPUFilter&) {}, {2, 10, 2, 10}, {{2, 2, 8, 8}}, {}},
        {"the copy and a plane's rectangles", true,
         [](tc::CPUFilter& upload) {
             // (0.75, 0.25)-(0.875, 0.375): columns 12 to 14, rows 10 to 12.
             upload.UploadViewRect(tc::Vector4{0.75f, 0.25f, 0.875f, 0.375f}, 1);
         },
         {2, 15, 2, 13}, {{2, 2, 8, 8}, {2, 10, 13, 3}, {10, 2, 5, 8}}, {}},
        {"a reader of whole rows", true, [](tc::CPUFilter& upload) { upload.UploadRows(4, 6); }, {0, 16, 2, 10},
         {{2, 2, 8, 8}, {0, 2, 2, 8}, {10, 2, 6, 8}}, {}},
        {"whole rows beyond the held ones", true, [](tc::CPUFilter& upload) { upload.UploadRows(12, 13); }, {0, 16, 2, 13},
         {{2, 2, 8, 8}, {0, 2, 2, 8}, {10, 2, 6, 8}}, {{10, 3}}},
        {"a later wider ask of the same rows", true,
         [](tc::CPUFilter& upload) {
             upload.UploadRect(0, 14, 3, 9);
             upload.UploadRect(4, 8, 2, 10); // held already: nothing
         },
         {0, 14, 2, 10}, {{2, 2, 8, 8}, {0, 2, 2, 8}, {10, 2, 4, 8}}, {}},
        {"no box known", false, [](tc::CPUFilter&) {}, {0, 16, 0, 16}, {}, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        UploadRig on;
        tc::SingleInputCPUFilter& upload = on.upload;
        ASSERT_NE(on.copyCamera, nullptr);
        upload.SetUploadOnDemand(true);
        on.video.VideoFilter()->SetInputImage(TexelImage(1));
        auto* texture = static_cast<tc::testing::FakeTexture2D*>(upload.GetUploadTexture().get());
        ASSERT_NE(texture, nullptr);
        std::fill(texture->data.begin(), texture->data.end(), uint8_t(0xEE));
        texture->rowLoads.clear();
        auto image = TexelImage(2);
        on.video.VideoFilter()->SetInputImage(image);
        if (c.boxKnown)
            upload.BoundCopyTo(on.rig.Object("lips").AddMeshRenderer(), nullptr, 0);
        on.copyCamera->nextBox = tc::Vector4{0.25f, 0.5f, 0.5f, 0.75f};
        on.rig.callbacks.RaisePreRender(on.copyCamera);
        c.later(upload);
        EXPECT_EQ(upload.UploadedColumns(), (std::pair<int32_t, int32_t>{c.held[0], c.held[1]}));
        EXPECT_EQ(upload.UploadedRows(), (std::pair<int32_t, int32_t>{c.held[2], c.held[3]}));
        EXPECT_EQ(texture->rectLoads, c.rectLoads);
        EXPECT_EQ(texture->rowLoads, c.rowLoads);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
            {
                const bool inside = x >= c.held[0] && x < c.held[1] && y >= c.held[2] && y < c.held[3];
                for (int ch = 0; ch < 4; ++ch)
                {
                    const size_t at = (size_t(y) * 16 + size_t(x)) * 4 + size_t(ch);
                    ASSERT_EQ(texture->data[at], inside ? image->Bytes()[at] : uint8_t(0xEE)) << "texel " << x << "," << y;
                }
            }
    }
}

// Whether or not the texture takes rectangles (a device that takes none
// sends an ask's rows whole), a round's asks ending in the whole frame send
// each texel once in all: rows that went whole are held whole, and a later
// ask of their other columns sends nothing again.
TEST(Endpoints, EveryTexelOfARoundGoesUpOnceWhetherOrNotTheTextureTakesRectangles)
{
    using Rect = std::array<int32_t, 4>; // left, right, first row, end row
    struct Case
    {
        const char* name;
        bool takesRects;
        std::vector<Rect> asks; // before the whole frame's
        Rect heldBeforeWhole;
    };
    const Case cases[] = {
        {"a rectangle, rectangles taken", true, {{4, 10, 3, 9}}, {4, 10, 3, 9}},
        {"a rectangle, rows only", false, {{4, 10, 3, 9}}, {0, 16, 3, 9}},
        {"rows then a rectangle, rectangles taken", true, {{0, 16, 5, 8}, {2, 12, 3, 11}}, {0, 16, 3, 11}},
        {"rows then a rectangle, rows only", false, {{0, 16, 5, 8}, {2, 12, 3, 11}}, {0, 16, 3, 11}},
        {"a rectangle then rows, rows only", false, {{4, 10, 3, 9}, {0, 16, 1, 4}}, {0, 16, 1, 9}},
        {"two rectangles side by side, rows only", false, {{1, 5, 6, 10}, {9, 14, 6, 10}}, {0, 16, 6, 10}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        UploadRig on;
        tc::SingleInputCPUFilter& upload = on.upload;
        upload.SetUploadOnDemand(true);
        on.video.VideoFilter()->SetInputImage(TexelImage(1));
        auto* texture = static_cast<tc::testing::FakeTexture2D*>(upload.GetUploadTexture().get());
        ASSERT_NE(texture, nullptr);
        texture->takesRects = c.takesRects;
        std::fill(texture->data.begin(), texture->data.end(), uint8_t(0xEE));
        texture->sentBytes = 0;
        auto image = TexelImage(2);
        on.video.VideoFilter()->SetInputImage(image);
        for (const Rect& ask : c.asks)
            upload.UploadRect(ask[0], ask[1], ask[2], ask[3]);
        EXPECT_EQ(upload.UploadedColumns(), (std::pair<int32_t, int32_t>{c.heldBeforeWhole[0], c.heldBeforeWhole[1]}));
        EXPECT_EQ(upload.UploadedRows(), (std::pair<int32_t, int32_t>{c.heldBeforeWhole[2], c.heldBeforeWhole[3]}));
        // A reader of the whole frame (the display's copy where it is lent
        // no bytes).
        upload.UploadForReaders();
        EXPECT_FALSE(upload.IsUploadPending());
        EXPECT_EQ(texture->data, image->Bytes());
        EXPECT_EQ(texture->sentBytes, image->Bytes().size()) << "some texels went up twice";
        if (!c.takesRects)
        {
            EXPECT_TRUE(texture->rectLoads.empty());
        }
    }
}

// An image's bytes are valid through the frame after the one that brought
// it: a round still pending then goes up whole and lends no bytes after.
TEST(Endpoints, ARoundOutlastingItsFrameGoesUpWholeWhileItsBytesAreValid)
{
    EndpointRig rig;
    tc::Video& video = tc::AddComponent<tc::Video>(rig.Object(names::kVideoObject), rig.context, rig.objects);
    tc::SingleInputCPUFilter& upload = *video.VideoFilter()->GetCPUFilter();
    FirstPassListener pass(*video.VideoFilter());
    video.VideoFilter()->SetInputImage(RowImage(1));
    auto* texture = static_cast<tc::testing::FakeTexture2D*>(upload.GetUploadTexture().get());
    ASSERT_NE(texture, nullptr);
    std::fill(texture->data.begin(), texture->data.end(), uint8_t(0xEE));
    auto image = RowImage(2);
    upload.SetUploadOnDemand(true);
    video.VideoFilter()->SetInputImage(image);
    upload.SetUploadOnDemand(true); // the frame that brought it
    EXPECT_TRUE(upload.IsUploadPending());
    EXPECT_FALSE(upload.GetUploadedBytes().empty());
    upload.SetUploadOnDemand(true); // the next: no new image
    EXPECT_EQ(texture->data, image->Bytes());
    EXPECT_TRUE(upload.GetUploadedBytes().empty()) << "no bytes lent past their frame";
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
