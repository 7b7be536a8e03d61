/*
 * Tests how planes and cameras are fitted to the screen and the image, how the objects carrying
 * them are made, and how render target sizes are computed. A rig joins a fake scene to the real
 * pass objects and their filler; tests set the image sizes, register planes and cameras, then call
 * LateUpdate by hand as one frame. Results are read back from the fake objects' scale, texture
 * coordinates, field of view and error list. Setting sizes alone moves nothing: the fit happens
 * when a plane is registered or at the next LateUpdate.
 */
#include "MakeupScripts/Compositing/CompositingNames.h"
#include "MakeupScripts/Compositing/RenderTargetSize.h"
#include "MakeupScripts/Compositing/ScenePassObjects.h"
#include "MakeupScripts/Compositing/ScreenFiller.h"
#include "MakeupScripts/Compositing/Tests/FakeCompositingScene.h"

#include <gtest/gtest.h>

#include <cmath>

// Its own namespace: test files share translation units in unity builds.
namespace ScreenFillerTestsFile
{
using namespace scaffoldfakes;

float Fov(float d) { return 2.0f * std::atan(d / 3.0f) * 180.0f / 3.14159265f; }

// Member order matters: objects is built on scene, filler refers into objects, and cameraObject is
// created by scene, so scene has to come first and is destroyed last.
struct FillRig
{
    FakeScene scene;
    ScenePassObjects objects{scene};
    ScreenFiller& filler = objects.Filler();
    FakeGameObject& cameraObject = static_cast<FakeGameObject&>(scene.CreateGameObject("filter camera"));

    FillRig(int32_t screenWidth, int32_t screenHeight)
    {
        scene.screenWidth = screenWidth;
        scene.screenHeight = screenHeight;
    }
    // Only stores the four numbers. A test has to call LateUpdate, or register a plane, before
    // they show in a scale or a field of view.
    void SetImage(int32_t width, int32_t height, int32_t texWidth, int32_t texHeight)
    {
        filler.ImageWidth = width;
        filler.ImageHeight = height;
        filler.TexWidth = texWidth;
        filler.TexHeight = texHeight;
    }
    // A plane made as the filters make them, its mesh created by Start.
    Plane& MakePlane(int32_t mode)
    {
        GameObject* object = objects.InitializePlaneObject(&cameraObject, "tag", names::kFilterLayer);
        Plane& plane = *GetComponent<Plane>(*AsSceneObject(object));
        // Called by hand here, and before MeshOf is used, because MeshOf dereferences the mesh
        // that Start creates.
        plane.Start();
        plane.SetMode(mode);
        return plane;
    }
    static FakeMesh& MeshOf(Plane& plane) { return static_cast<FakeMesh&>(*plane.GetMeshFilter()->GetMesh()); }
    static Vector3 ScaleOf(Plane& plane) { return plane.GetGameObject().GetLocalScale(); }
};

struct FitCase
{
    // Becomes the suffix of the generated test's name, so it must be unique and hold only letters,
    // digits and underscores.
    const char* name;
    int32_t imageWidth, imageHeight;
    int32_t screenWidth, screenHeight;
    FillStrategy strategy;
    int32_t mode;
    float scaleX, scaleY; // the plane
    float d;              // the camera's half-height at the planes
};

class PlaneAndCameraFits : public ::testing::TestWithParam<FitCase>
{
};

// Expected scales take the plane's view as 1 high and the target's aspect wide, while d takes half
// the image's short side as 1. For LandscapeFillX the plane is 0.5625 wide and 0.5625 · 0.5625 =
// 0.3164 high. The mesh camera must see 1.7778 to each side, so d = 1.7778 / 0.5625 = 3.1605.
TEST_P(PlaneAndCameraFits, ScaleAndFieldOfView)
{
    const FitCase& c = GetParam();
    FillRig rig(c.screenWidth, c.screenHeight);
    rig.filler.fillStrategy = c.strategy;
    rig.SetImage(c.imageWidth, c.imageHeight, c.imageWidth, c.imageHeight);
    Plane& plane = rig.MakePlane(c.mode);
    FakeCamera& camera = rig.scene.AddCameraObject("mesh camera");
    rig.filler.AddCamera(camera);
    rig.filler.LateUpdate();

    const RenderTargetSize size = rig.filler.TargetSize();
    // The aspect comes from the truncated target size, not from the screen, so a screen with odd
    // sides can give a slightly different ratio.
    EXPECT_FLOAT_EQ(camera.aspect, static_cast<float>(size.width) / static_cast<float>(size.height));
    EXPECT_NEAR(camera.fieldOfView, Fov(c.d), 1e-3f);
    const Vector3 scale = FillRig::ScaleOf(plane);
    EXPECT_NEAR(scale.x, c.scaleX, 1e-4f);
    EXPECT_NEAR(scale.y, c.scaleY, 1e-4f);
    EXPECT_EQ(scale.z, 1.0f);
}

// Screens 720 × 1280 (targets 360 × 640, aspect 0.5625) and 1280 × 720
// (640 × 360, aspect 1.7778); images 1280 × 720 (landscape) and 720 × 1280
// (portrait).
constexpr float kTall = 360.0f / 640.0f;
constexpr float kWide = 640.0f / 360.0f;
// FillScreen compares the target's aspect with the image's. At 0.5625 against 1.7778 it fits the
// height; at 1.7778 against 0.5625 it fits the width, giving a plane 1.7778 wide and 1.7778 ·
// 1.7778 = 3.1605 high. When both are equal, either fit gives the same plane. Mode 1 changes the
// plane only: d still follows the strategy, as the two cropped cases show.
INSTANTIATE_TEST_SUITE_P(
    Fits, PlaneAndCameraFits,
    ::testing::Values(
        // Landscape image on a portrait screen: fitting the height crops the
        // sides; FillScreen picks it (the target is narrower than the image).
        FitCase{"LandscapeFillY", 1280, 720, 720, 1280, FillStrategy::FillY, 0, 1280.0f / 720.0f, 1.0f, 1.0f},
        FitCase{"LandscapeFillX", 1280, 720, 720, 1280, FillStrategy::FillX, 0, kTall, (720.0f / 1280.0f) * kTall,
                (1280.0f / 720.0f) / kTall},
        FitCase{"LandscapeFillScreen", 1280, 720, 720, 1280, FillStrategy::FillScreen, 0, 1280.0f / 720.0f, 1.0f,
                1.0f},
        // Portrait image of the screen's own aspect: FillScreen uses FillY.
        FitCase{"PortraitFillY", 720, 1280, 720, 1280, FillStrategy::FillY, 0, 720.0f / 1280.0f, 1.0f,
                1280.0f / 720.0f},
        FitCase{"PortraitFillScreen", 720, 1280, 720, 1280, FillStrategy::FillScreen, 0, 720.0f / 1280.0f, 1.0f,
                1280.0f / 720.0f},
        // Portrait image on a landscape screen: FillScreen fits the width.
        FitCase{"PortraitOnLandscapeScreen", 720, 1280, 1280, 720, FillStrategy::FillScreen, 0, kWide,
                (1280.0f / 720.0f) * kWide, 1.0f / kWide},
        // A cropped (mode 1) plane covers the view whatever the fit.
        FitCase{"CroppedFillX", 1280, 720, 720, 1280, FillStrategy::FillX, 1, kTall, 1.0f,
                (1280.0f / 720.0f) / kTall},
        FitCase{"CroppedFillY", 1280, 720, 720, 1280, FillStrategy::FillY, 1, kTall, 1.0f, 1.0f}),
    [](const ::testing::TestParamInfo<FitCase>& info) { return std::string(info.param.name); });

// The first two vertices take the larger v, so the image is turned over vertically. With image and
// texture of the same size the coordinates run from 0 to 1.
TEST(ScreenFiller, UncroppedPlaneTakesTheImagePartFlipped)
{
    FillRig rig(720, 1280);
    rig.SetImage(720, 1280, 720, 1280);
    Plane& plane = rig.MakePlane(0);
    rig.filler.LateUpdate();
    EXPECT_EQ(FillRig::MeshOf(plane).uv, (std::vector<Vector2>{{0, 1}, {1, 1}, {0, 0}, {1, 0}}));

    // The image now fills just one corner of a larger texture. The coordinates must stop at 720 /
    // 1024 = 0.703125 and 1280 / 2048 = 0.625, or the unused rest would be drawn. Both fractions
    // are exact in float, so plain equality holds.
    rig.SetImage(720, 1280, 1024, 2048);
    rig.filler.LateUpdate();
    const float u = 720.0f / 1024.0f;
    const float v = 1280.0f / 2048.0f;
    EXPECT_EQ(FillRig::MeshOf(plane).uv, (std::vector<Vector2>{{0, v}, {u, v}, {0, 0}, {u, 0}}));
}

TEST(ScreenFiller, TextureCoordinatesAreRewrittenOnlyWhenTheInputChanged)
{
    FillRig rig(720, 1280);
    rig.SetImage(640, 480, 640, 480);
    Plane& plane = rig.MakePlane(0);
    FakeMesh& mesh = FillRig::MeshOf(plane);
    rig.filler.LateUpdate();
    // The baseline is read after the first fit, so writes made while the plane was being set up do
    // not count.
    const int afterFirst = mesh.uvWrites;
    for (int frame = 0; frame < 5; ++frame)
        rig.filler.LateUpdate();
    EXPECT_EQ(mesh.uvWrites, afterFirst);
    // Still rescaled every frame.
    plane.GetGameObject().SetLocalScale(Vector3{9, 9, 9});
    // The 9 written above is a marker: if the unchanged input skipped the scale as well as the
    // coordinates, it would still be there.
    rig.filler.LateUpdate();
    EXPECT_NE(FillRig::ScaleOf(plane).x, 9.0f);

    // Two updates follow one change, so a total of exactly one more write shows that the new size
    // was remembered.
    rig.SetImage(640, 480, 1024, 512); // a new texture size: rewritten once
    rig.filler.LateUpdate();
    rig.filler.LateUpdate();
    EXPECT_EQ(mesh.uvWrites, afterFirst + 1);

    // The pass in mode 1 adds no write, and the return to mode 0 adds one although the sizes are
    // still 640 × 480 in 1024 × 512. That makes two writes over the baseline.
    plane.SetMode(1); // cropped input: the coordinates are left alone
    rig.filler.LateUpdate();
    plane.SetMode(0); // back to uncropped: written again for this input
    rig.filler.LateUpdate();
    EXPECT_EQ(mesh.uvWrites, afterFirst + 2);
}

TEST(ScreenFiller, NothingIsFittedUntilAllSizesAreKnown)
{
    FillRig rig(720, 1280);
    Plane& plane = rig.MakePlane(0);
    FakeCamera& camera = rig.scene.AddCameraObject("mask camera");
    rig.filler.AddCamera(camera);
    // One missing size is enough to hold everything back: with a texture width of 0 the camera
    // keeps its 60 degrees and the plane its unit scale.
    rig.SetImage(1280, 720, 0, 720);
    rig.filler.LateUpdate();
    EXPECT_EQ(camera.fieldOfView, 60.0f);
    EXPECT_EQ(FillRig::ScaleOf(plane), (Vector3{1, 1, 1}));

    // The same plane and camera are fitted once the last size arrives, without being registered
    // again.
    rig.SetImage(1280, 720, 1280, 720);
    rig.filler.LateUpdate();
    EXPECT_NEAR(camera.fieldOfView, Fov(1.0f), 1e-3f);
    EXPECT_NEAR(FillRig::ScaleOf(plane).x, 1280.0f / 720.0f, 1e-4f);
}

TEST(ScreenFiller, PlanesAreFittedAtRegistrationAndLeaveWhenDestroyed)
{
    FillRig rig(720, 1280);
    rig.SetImage(1280, 720, 1280, 720);
    Plane& plane = rig.MakePlane(1);
    // LateUpdate has not run yet, so this width comes from the registration itself.
    EXPECT_NEAR(FillRig::ScaleOf(plane).x, kTall, 1e-4f);
    ASSERT_EQ(rig.filler.VideoPlanes().size(), 1u);
    // Destroying the parent takes the plane with it. The filler's list must empty without a call
    // to RemovePlanes, or the next LateUpdate would reach a destroyed plane.
    rig.scene.Destroy(rig.cameraObject);
    EXPECT_TRUE(rig.filler.VideoPlanes().empty());
    rig.filler.LateUpdate(); // no destroyed plane is touched
}

TEST(RenderableObjects, PlaneObjectIsTaggedDisabledPlacedAndOnItsLayer)
{
    FillRig rig(720, 1280);
    // The parent is moved to tell the two kinds of object apart: the plane ignores the offset and
    // ends at world (0, 0, 3), while the mesh object has a zero local position and so sits with
    // its parent.
    rig.cameraObject.Translate(Vector3{2, 0, 0});
    GameObject* made = rig.objects.InitializePlaneObject(&rig.cameraObject, "FilterBlur", names::kFilterLayer);
    ASSERT_NE(made, nullptr);
    auto& object = static_cast<FakeGameObject&>(*made);
    EXPECT_EQ(object.name, std::string(names::kPlaneObjectPrefix) + "FilterBlur");
    EXPECT_EQ(object.parent, &rig.cameraObject);
    // The plane stays at the world origin, then moves 3 along its own z.
    EXPECT_EQ(object.WorldPosition(), (Vector3{0, 0, 3}));
    EXPECT_EQ(object.layer, rig.scene.NameToLayer(names::kFilterLayer));
    // Objects start with their renderer disabled, so a new one draws nothing until something
    // enables it.
    EXPECT_FALSE(object.Renderer()->enabled);
    EXPECT_EQ(rig.objects.Tags().AllGameObjectsForTag("FilterBlur"), (std::vector<SceneObject*>{&object}));

    GameObject* mesh = rig.objects.InitializeMeshObject(&rig.cameraObject, "MaskTag", names::kMaskLayer);
    ASSERT_NE(mesh, nullptr);
    auto& meshObject = static_cast<FakeGameObject&>(*mesh);
    EXPECT_TRUE(meshObject.Renderer()->makeupMesh);
    EXPECT_FALSE(meshObject.Renderer()->enabled);
    EXPECT_EQ(meshObject.GetLocalPosition(), (Vector3{}));
    EXPECT_EQ(meshObject.layer, rig.scene.NameToLayer(names::kMaskLayer));
}

TEST(RenderableObjects, UnknownLayerIsAnErrorAndMakesNothing)
{
    FillRig rig(720, 1280);
    // Counted after the rig's own object exists, so any difference would be an object left behind
    // by a refused call.
    const size_t objects = rig.scene.objects.size();
    EXPECT_EQ(rig.objects.InitializePlaneObject(&rig.cameraObject, "t", "NoSuchLayer"), nullptr);
    EXPECT_EQ(rig.objects.InitializeMeshObject(&rig.cameraObject, "t", "NoSuchLayer"), nullptr);
    EXPECT_EQ(rig.scene.objects.size(), objects);
    ASSERT_EQ(rig.scene.errors.size(), 2u);
    EXPECT_EQ(rig.scene.errors[0], std::string(names::kUnknownLayer) + "NoSuchLayer");
}

TEST(RenderableObjects, PlaneModeAndRemovalThroughThePassObjects)
{
    FillRig rig(720, 1280);
    Plane& plane = rig.MakePlane(1);
    rig.objects.SetPlaneMode(&rig.cameraObject, 0);
    EXPECT_EQ(plane.GetMode(), 0);
    rig.objects.RemovePlanes(&rig.cameraObject);
    EXPECT_TRUE(rig.filler.VideoPlanes().empty());
}

// The plane an object's mode goes to follows the hierarchy: moved away,
// moved back, deactivated, destroyed, replaced by a new one.
TEST(RenderableObjects, PlaneModeFollowsThePlaneUnderTheObject)
{
    FillRig rig(720, 1280);
    Plane& first = rig.MakePlane(1);
    Plane& second = rig.MakePlane(1);
    FakeGameObject& elsewhere = static_cast<FakeGameObject&>(rig.scene.CreateGameObject("elsewhere"));
    SceneObject& firstObject = first.GetGameObject();
    // Passes the parent and not a plane, so each call has to find its target anew in the current
    // hierarchy.
    const auto set = [&](int32_t mode) { rig.objects.SetPlaneMode(&rig.cameraObject, mode); };

    set(0);
    EXPECT_EQ(first.GetMode(), 0);
    EXPECT_EQ(second.GetMode(), 1) << "only the first plane";

    firstObject.SetParent(&elsewhere);
    set(1);
    EXPECT_EQ(first.GetMode(), 0) << "moved away";
    EXPECT_EQ(second.GetMode(), 1);
    set(0);
    EXPECT_EQ(second.GetMode(), 0);
    // Reattaching puts the plane behind its sibling, so second is now the first child and takes
    // the mode, while first keeps its 0.
    firstObject.SetParent(&rig.cameraObject);
    set(1);
    EXPECT_EQ(second.GetMode(), 1) << "the moved plane now comes after it";
    EXPECT_EQ(first.GetMode(), 0);

    // An inactive plane is passed over and the next one gets the mode. Once active again, second
    // regains its place, because its position among the children never changed.
    second.GetGameObject().SetActive(false);
    set(0);
    EXPECT_EQ(second.GetMode(), 1) << "inactive";
    EXPECT_EQ(first.GetMode(), 0);
    set(1);
    EXPECT_EQ(first.GetMode(), 1);
    second.GetGameObject().SetActive(true);
    set(0);
    EXPECT_EQ(second.GetMode(), 0);

    rig.scene.Destroy(second.GetGameObject());
    set(1);
    EXPECT_EQ(first.GetMode(), 1);
    // With both planes gone, the call that follows has no target and must simply do nothing. The
    // replacement then has to be found, so no earlier answer may be kept, neither the old plane
    // nor its absence.
    rig.scene.Destroy(firstObject);
    set(0);
    Plane& replacement = rig.MakePlane(1);
    set(0);
    EXPECT_EQ(replacement.GetMode(), 0);
}

struct SizeCase
{
    int32_t screenWidth, screenHeight;
    int32_t width, height;
};

class TargetSizes : public ::testing::TestWithParam<SizeCase>
{
};

// Each side is halved with integer truncation and then raised to at least 1: 1125 becomes 562, 1
// becomes 0 and then 1, and 0 becomes 1. The image size passed is the same in every case and does
// not affect the result.
TEST_P(TargetSizes, HalfTheScreenTruncatedNeverZero)
{
    const SizeCase& c = GetParam();
    FakeScene scene;
    scene.screenWidth = c.screenWidth;
    scene.screenHeight = c.screenHeight;
    const RenderTargetSize size = TextureSizeOptimizer::GetSize(scene, 1280, 720, 0, 0);
    EXPECT_EQ(size, RenderTargetSize(c.width, c.height));
}

INSTANTIATE_TEST_SUITE_P(Screens, TargetSizes,
                         ::testing::Values(SizeCase{1125, 2436, 562, 1218}, SizeCase{720, 1280, 360, 640},
                                           SizeCase{1, 1, 1, 1}, SizeCase{3, 0, 1, 1}, SizeCase{0, 0, 1, 1}));

// Half of the long side, 1280 · 0.5 = 640, becomes the target's long side, and the screen's 720 /
// 1280 makes the other 640 · 0.5625 = 360. The image's orientation decides which of them is the
// width.
TEST(TargetSizes, ImageRuleUsesTheLongSideAndTheScreenRatio)
{
    FakeScene scene;
    EXPECT_EQ(TextureSizeOptimizer::GetSize(false, 0.5f, scene, 1280, 720, 720, 1280), RenderTargetSize(640, 360));
    EXPECT_EQ(TextureSizeOptimizer::GetSize(false, 0.5f, scene, 720, 1280, 720, 1280), RenderTargetSize(360, 640));
    // A screen height of 0 makes no 0 or negative side.
    EXPECT_EQ(TextureSizeOptimizer::GetSize(false, 0.5f, scene, 720, 1280, 720, 0).height, 640);
}
} // namespace ScreenFillerTestsFile
