/*
 * Checks how the compositing's cameras are built from reference cameras, how they are tagged and
 * named, and what a missing reference or layer does. Most camera tests start from a rig whose fake
 * scene holds the reference cameras, ask for a camera by name, key and layer, then read back the
 * fake object's camera, tag, name and the scene's logged errors. The lookups return the reference
 * cameras themselves, so a change made to one is seen by each later use in the same scene. The
 * last tests cover the render callback's subscriptions and the text formatting that the expected
 * mesh camera tags are built with.
 */
#include "MakeupScripts/Compositing/CameraObjects.h"
#include "MakeupScripts/Compositing/CompositingNames.h"
#include "MakeupScripts/Compositing/ScenePassObjects.h"
#include "MakeupScripts/Compositing/TextFormat.h"
#include "MakeupScripts/Compositing/Tests/FakeCompositingScene.h"

#include <gtest/gtest.h>

#include <set>

// Its own namespace: test files share translation units in unity builds.
namespace CameraObjectsTestsFile
{
using namespace scaffoldfakes;
namespace v = tavrin::vocabulary;

// The member order matters: members are initialised as declared, so the scene must come before the
// objects that take it, and those before the reference to their camera utilities.
struct CameraRig
{
    FakeScene scene;
    ScenePassObjects objects{scene};
    CameraGameObjectUtils& cameras = objects.Cameras();

    // The reference cameras join the scene only after the objects are constructed, so the tests
    // rely on the references being looked up later, when a camera is asked for.
    CameraRig() { AddReferenceCameras(scene); }
    // The name must belong to an object in the scene that has a camera, because both lookups are
    // dereferenced directly.
    FakeCamera& Reference(std::string_view objectName) { return *scene.Named(objectName)->Cam(); }
    // The downcast holds only for objects made by a FakeScene, and the pointer must not be null;
    // hence the ASSERT_NE on each made camera before it comes here.
    static FakeGameObject& Fake(GameObject* object) { return static_cast<FakeGameObject&>(*object); }
    // One bit per layer: a layer numbered 8 gives 1 << 8, which is 256. The name must be a layer
    // the scene knows, since the number is used as a shift.
    int32_t Mask(std::string_view layer) const { return 1 << scene.NameToLayer(layer); }
};

TEST(FeatureOrdering, DepthTableCoversEveryFeatureTypeExactly)
{
    struct Row
    {
        std::string_view type;
        int32_t depth;
    };
    // Depths are shared, not unique: lipstick and foundation both sit at 2, so depth alone doesn't
    // order those two.
    const Row rows[] = {{v::kContour, 1},  {v::kLipstick, 2},     {v::kFoundation, 2},   {v::kLipGloss, 3},
                        {v::kBlush, 3},    {v::kEyeShadow, 3},    {v::kEyeliner, 4},     {v::kEyebrows, 4},
                        {v::kEyebrowsBold, 4}, {v::kEyebrowsFine, 4}, {v::kMascara, 5}};
    for (const Row& row : rows)
    {
        const CameraOrderingProperties* properties = nullptr;
        // ASSERT, not EXPECT: the next lines dereference the pointer that this call fills in.
        ASSERT_TRUE(FeatureOrderingConfiguration::TryGetProperty(row.type, properties)) << row.type;
        EXPECT_EQ(properties->Depth, row.depth) << row.type;
        EXPECT_EQ(properties->Type, row.type);
    }
    // The equal count works with the loop below: if the listed types are distinct and each is
    // found, the table has no room for an entry of another type.
    EXPECT_EQ(FeatureOrderingConfiguration::Entries().size(), v::kFeatureTypes.size());
    for (std::string_view type : v::kFeatureTypes)
        EXPECT_NE(FeatureOrderingConfiguration::GetProperty(type), nullptr) << type;

    // Starts at a real entry so that the null check further down proves a failed lookup overwrites
    // the pointer instead of leaving the old one. The key must match exactly: "Lipstick" is not
    // found although v::kLipstick is.
    const CameraOrderingProperties* properties = &FeatureOrderingConfiguration::Entries()[0];
    EXPECT_FALSE(FeatureOrderingConfiguration::TryGetProperty("Lipstick", properties));
    EXPECT_EQ(properties, nullptr);
    EXPECT_EQ(FeatureOrderingConfiguration::GetProperty(""), nullptr);
}

// A mesh camera per feature type's colour pass: each is a copy of the
// perspective reference of its blend type, at depth 0 with a solid-colour
// clear, tagged for its own mesh and fitted by the screen filler.
TEST(CameraObjects, MeshCamerasAreClonesAtDepthZeroPerFeatureType)
{
    CameraRig rig;
    FakeCamera& reference = rig.Reference(names::kRefMeshMultiplyCamera);
    // A copy by value, taken before the first mesh camera is made, because making one changes the
    // shared reference's depth and clear flags. Comparing with the live reference would not show
    // what it held at the start.
    const FakeCamera before = reference;
    std::set<std::string> tags;
    for (std::string_view type : v::kFeatureTypes)
    {
        const std::string name = std::string("Pipe_") + std::string(type);
        // Blend type and layer are the same for each feature, so only the name can make the tags
        // differ.
        GameObject* made = rig.cameras.GetMeshCamera(name, v::kBlendTypes[1], names::kColorLayer);
        ASSERT_NE(made, nullptr) << type;
        FakeCamera& camera = *CameraRig::Fake(made).Cam();
        EXPECT_EQ(camera.depth, 0.0f);
        EXPECT_EQ(camera.clearFlags, kClearSolidColor);
        EXPECT_EQ(camera.orthographic, before.orthographic);
        EXPECT_EQ(camera.orthographicSize, before.orthographicSize);
        EXPECT_EQ(camera.background, before.background);
        EXPECT_EQ(camera.nearClip, before.nearClip);
        EXPECT_EQ(camera.farClip, before.farClip);
        EXPECT_EQ(camera.cullingMask, rig.Mask(names::kColorLayer));
        EXPECT_TRUE(camera.enabled);
        const std::string tag = FormatText(names::kMeshCameraFormat, {name, v::kBlendTypes[1], "0"});
        EXPECT_EQ(CameraGameObjectUtils::RenderTagOf(CameraRig::Fake(made)), tag);
        EXPECT_EQ(CameraRig::Fake(made).name, tag + std::string(names::kCameraSuffix));
        tags.insert(tag);
    }
    // The set drops duplicates, so a size equal to the number of types means no two cameras share
    // a tag.
    EXPECT_EQ(tags.size(), v::kFeatureTypes.size());
    // Each clone is tracked once by the filler, and the reference they were copied from adds
    // nothing to the count.
    EXPECT_EQ(rig.objects.Filler().TrackingCameras().size(), v::kFeatureTypes.size());
    // The shared reference itself now starts at 0 and clears, and stays off.
    EXPECT_EQ(reference.depth, 0.0f);
    EXPECT_EQ(reference.clearFlags, kClearSolidColor);
    EXPECT_FALSE(reference.enabled);
}

TEST(CameraObjects, FilterAndBlendCamerasCopyTheirReferenceAndDrawOneLayer)
{
    CameraRig rig;
    FakeCamera& blur = rig.Reference(names::kRefBlurCamera);
    GameObject* filter = rig.cameras.GetFilterCamera("p1", v::kFilterNames[1], names::kFilterLayer);
    ASSERT_NE(filter, nullptr);
    FakeCamera& filterCamera = *CameraRig::Fake(filter).Cam();
    EXPECT_EQ(filterCamera.depth, blur.depth);
    EXPECT_EQ(filterCamera.orthographicSize, blur.orthographicSize);
    // Unlike a mesh camera, which clears to a solid colour, a filter camera clears depth only and
    // leaves the colour already in its target.
    EXPECT_EQ(filterCamera.clearFlags, kClearDepthOnly);
    EXPECT_EQ(filterCamera.cullingMask, rig.Mask(names::kFilterLayer));
    // The filter key appears in neither name nor tag, so the caller's name alone tells filter
    // cameras apart. A blend camera's tag also carries its blend type.
    EXPECT_EQ(CameraRig::Fake(filter).name, "Filterp1_Camera");
    EXPECT_EQ(rig.objects.GetRenderTag(filter), "Filterp1");
    // Not copied: field of view, target, enabled state stay the camera's own.
    EXPECT_EQ(filterCamera.fieldOfView, 60.0f);
    EXPECT_TRUE(filterCamera.enabled);

    // Whatever the reference's culling mask, a blend camera draws only the
    // blend layer.
    rig.Reference(names::kRefOverlayCamera).cullingMask = -1;
    // The reference's mask of -1 has all 32 bits set, so a mask copied from it could not equal the
    // single blend layer bit expected below.
    GameObject* blend = rig.cameras.GetBlendCamera("n", v::kBlendTypes[2]);
    ASSERT_NE(blend, nullptr);
    EXPECT_EQ(CameraRig::Fake(blend).Cam()->cullingMask, rig.Mask(names::kBlendLayer));
    EXPECT_EQ(rig.objects.GetRenderTag(blend), std::string("Blendn") + std::string(v::kBlendTypes[2]));
    EXPECT_EQ(CameraRig::Fake(blend).name,
              std::string("Blendn") + std::string(v::kBlendTypes[2]) + std::string(names::kCameraSuffix));
    // The shared reference camera serves the keys of entries 9 to 18.
    GameObject* copy = rig.cameras.GetFilterCamera("c", names::kCopyFilter, names::kDisplayLayer);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(CameraRig::Fake(copy).Cam()->depth, rig.Reference(names::kRefSharedCamera).depth);
}

TEST(CameraObjects, FakeAndMaskCameras)
{
    CameraRig rig;
    GameObject* fake = rig.cameras.GetFakeFilterCamera("v", names::kVideoLayer);
    ASSERT_NE(fake, nullptr);
    EXPECT_FALSE(CameraRig::Fake(fake).Cam()->enabled);
    EXPECT_EQ(CameraRig::Fake(fake).Cam()->cullingMask, rig.Mask(names::kVideoLayer));
    // Without a TagCulling component the fake camera is recognised by its object's name, which
    // ends in its own suffix.
    EXPECT_EQ(GetComponent<TagCulling>(CameraRig::Fake(fake)), nullptr);
    EXPECT_EQ(CameraRig::Fake(fake).name, std::string("Filterv") + std::string(names::kFakeCameraSuffix));

    GameObject* mask = rig.cameras.GetMaskCamera("m_Shape", names::kMaskLayer);
    ASSERT_NE(mask, nullptr);
    EXPECT_EQ(CameraRig::Fake(mask).Cam()->depth, 0.0f);
    EXPECT_EQ(rig.objects.GetRenderTag(mask), std::string(names::kMaskKey) + "m_Shape");
    // Two cameras were made in this scene, yet the filler tracks just one.
    EXPECT_EQ(rig.objects.Filler().TrackingCameras().size(), 1u);
}

TEST(CameraObjects, MissingKeysAndUnknownLayersAreErrorsThatMakeNothing)
{
    CameraRig rig;
    // Counted after the rig has added its reference cameras, so an equal count after the six
    // failing calls shows that none left a new object behind.
    const size_t objects = rig.scene.objects.size();
    EXPECT_EQ(rig.cameras.GetFilterCamera("a", "no-such-filter", names::kFilterLayer), nullptr);
    EXPECT_EQ(rig.cameras.GetBlendCamera("a", "no-such-blend"), nullptr);
    EXPECT_EQ(rig.cameras.GetMeshCamera("a", "no-such-blend", names::kColorLayer), nullptr);
    // An unknown layer name is an error, not a camera on layer 31.
    EXPECT_EQ(rig.cameras.GetFilterCamera("a", names::kCopyFilter, "Colour"), nullptr);
    EXPECT_EQ(rig.cameras.GetFakeFilterCamera("a", "Colour"), nullptr);
    EXPECT_EQ(rig.cameras.GetMaskCamera("a", "Colour"), nullptr);
    EXPECT_EQ(rig.scene.objects.size(), objects);
    // One error per call, in call order: index 0 is the unknown filter and index 3 the fourth
    // call, the first with an unknown layer. The ASSERT guards the indexing below.
    ASSERT_EQ(rig.scene.errors.size(), 6u);
    EXPECT_EQ(rig.scene.errors[0], std::string(names::kMissingReferenceCamera) + "no-such-filter");
    EXPECT_EQ(rig.scene.errors[3], std::string(names::kUnknownLayer) + "Colour");
}

TEST(CameraObjects, MissingMaskReferenceIsAnErrorNotACrash)
{
    FakeScene scene; // no reference cameras at all
    ScenePassObjects objects(scene);
    EXPECT_EQ(objects.GetMaskCamera("m", names::kMaskLayer), nullptr);
    EXPECT_FALSE(scene.errors.empty());
    // Only the last error is compared, since missing reference objects are logged too, ahead of
    // the error for the key that was asked for.
    EXPECT_EQ(scene.errors.back(), std::string(names::kMissingReferenceCamera) + std::string(names::kMaskKey));
}

TEST(CameraObjects, DeleteCameraLeavesTheFillerAndIgnoresDeadObjects)
{
    CameraRig rig;
    GameObject* mesh = rig.cameras.GetMeshCamera("a", names::kDefaultBlend, names::kColorLayer);
    ASSERT_EQ(rig.objects.Filler().TrackingCameras().size(), 1u);
    rig.objects.DeleteMeshCamera(mesh);
    EXPECT_TRUE(rig.objects.Filler().TrackingCameras().empty());
    // Reads the object after its deletion, which works only while the fake scene keeps destroyed
    // objects in memory and just clears their alive flag.
    EXPECT_FALSE(CameraRig::Fake(mesh).alive);
    // A second delete of the same camera and a delete of null must simply return; reaching the end
    // of the test is the check.
    rig.objects.DeleteMeshCamera(mesh);
    rig.objects.DeleteFilterCamera(nullptr);
}

TEST(LayerConfigurations, TablesHoldTheirKeysAndDisableEveryReference)
{
    CameraRig rig;
    LayerConfigurations& layers = rig.objects.Layers();
    // Compared by address: the table hands out the scene's reference camera itself, not a copy.
    for (const auto& [key, object] : LayerConfigurations::OrthographicOwnCameras())
        EXPECT_EQ(layers.Orthographic(key), &rig.Reference(object)) << key;
    for (std::string_view key : LayerConfigurations::OrthographicSharedKeys())
        EXPECT_EQ(layers.Orthographic(key), &rig.Reference(names::kRefSharedCamera)) << key;
    for (const auto& [key, object] : LayerConfigurations::PerspectiveCameras())
        EXPECT_EQ(layers.Perspective(key), &rig.Reference(object)) << key;
    EXPECT_TRUE(rig.scene.errors.empty());
    // No camera has been made from a reference yet, so each camera in the scene is one the rig
    // added, and none may stay enabled and render by itself.
    for (const auto& object : rig.scene.objects)
    {
        if (object->camera)
        {
            EXPECT_FALSE(object->camera->enabled) << object->name;
        }
    }

    // 18 orthographic keys, all distinct; 6 perspective; the five blend
    // types in both.
    std::set<std::string_view> orthographic;
    // Both key lists go into one set, so a key listed twice, or in both lists, would be counted
    // once and lower the total.
    for (const auto& [key, object] : LayerConfigurations::OrthographicOwnCameras())
        orthographic.insert(key);
    for (std::string_view key : LayerConfigurations::OrthographicSharedKeys())
        orthographic.insert(key);
    EXPECT_EQ(orthographic.size(), 18u);
    for (std::string_view blend : v::kBlendTypes)
    {
        EXPECT_TRUE(orthographic.count(blend)) << blend;
        EXPECT_NE(layers.Perspective(blend), nullptr) << blend;
    }
    for (std::string_view needed : {names::kCopyFilter, names::kVideoObject, names::kFirstGlobalFilter,
                                    names::kSecondGlobalFilter, names::kLipGlossFilter})
        EXPECT_TRUE(orthographic.count(needed)) << needed;
}

TEST(LayerConfigurations, MissingReferenceObjectIsLoggedAndItsKeysGiveNull)
{
    CameraRig rig;
    rig.scene.Destroy(*rig.scene.Named(names::kRefBlurCamera));
    // Built afresh after the object is destroyed, so these tables meet the gap themselves.
    LayerConfigurations layers(rig.scene);
    EXPECT_EQ(layers.Orthographic(v::kFilterNames[1]), nullptr);
    // One missing object gives two errors in order: first the object that was not found, then the
    // key whose camera was requested.
    ASSERT_EQ(rig.scene.errors.size(), 2u);
    EXPECT_EQ(rig.scene.errors[0], std::string(names::kMissingReferenceObject) + std::string(names::kRefBlurCamera));
    EXPECT_EQ(rig.scene.errors[1], std::string(names::kMissingReferenceCamera) + std::string(v::kFilterNames[1]));
    // Keys served by other reference objects still work, so one gap doesn't empty the table.
    EXPECT_NE(layers.Orthographic(names::kDefaultBlend), nullptr);
}

TEST(PostRender, RaisesToEverySubscriberUntilRemoved)
{
    FakeScene scene;
    FakeCamera& display = scene.AddCameraObject("display camera");
    PostRender& post = AddComponent<PostRender>(display.object);
    scene.Render(display); // no subscriber: nothing
    int first = 0, second = 0;
    // The callbacks capture the counters by reference, so the camera must not be rendered once
    // this test's locals are gone.
    const PostRender::Token a = post.AddOnCameraRendered([&](PostRender& sender) {
        EXPECT_EQ(&sender, &post);
        ++first;
    });
    post.AddOnCameraRendered([&](PostRender&) { ++second; });
    scene.Render(display);
    // The token removes only its own subscriber: the render before this raises both counters to 1,
    // the one after raises only the second, to 2.
    post.RemoveOnCameraRendered(a);
    scene.Render(display);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 2);
}

TEST(TextFormat, PlaceholdersAndInvariantFloats)
{
    EXPECT_EQ(FormatText("{0}-{1}-{0}", {"a", "b"}), "a-b-a");
    // Text that is no usable placeholder stays as written: an index past the arguments ({2} with
    // one argument), a name instead of a number, and an unclosed brace.
    EXPECT_EQ(FormatText("{2}{x}{", {"a"}), "{2}{x}{");
    EXPECT_EQ(FormatFloat(0.0f), "0");
    // Negative zero equals zero, so both must give the same text; otherwise equal values would
    // produce different strings in a tag.
    EXPECT_EQ(FormatFloat(-0.0f), "0");
    EXPECT_EQ(FormatFloat(1.5f), "1.5");
    EXPECT_EQ(FormatFloat(3.0f), "3");
}
} // namespace CameraObjectsTestsFile
