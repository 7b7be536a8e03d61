#include "MakeupScripts/Compositing/Endpoints.h"
#include "MakeupScripts/Compositing/Tests/CompositingWorld.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace ChangePlaneRectsTestsFile
{
using compositingworld::World;
namespace tc = tavrin::compositing;

constexpr int32_t kChainW = 640, kChainH = 360, kViewW = 1280, kViewH = 720;

tc::Vector4 Texels(float x0, float y0, float x1, float y1)
{
    return tc::Vector4{x0 / kChainW, y0 / kChainH, x1 / kChainW, y1 / kChainH};
}
tc::Vector4 Pixels(float x0, float y0, float x1, float y1)
{
    return tc::Vector4{x0 / kViewW, y0 / kViewH, x1 / kViewW, y1 / kViewH};
}

std::vector<tc::Vector4> RectsOf(const std::vector<tc::Vector4>& boxes, int32_t chainW = kChainW,
                                 int32_t chainH = kChainH, int32_t viewW = kViewW, int32_t viewH = kViewH)
{
    std::vector<tc::Vector4> rects{tc::Vector4{9, 9, 9, 9}}; // cleared by the call
    tc::ChangePlaneRects(boxes, chainW, chainH, viewW, viewH, rects);
    return rects;
}

// Whole view pixels of a rectangle in fractions of a view.
struct PixelBox
{
    int64_t x0, y0, x1, y1;
};
PixelBox ToPixels(const tc::Vector4& r, int32_t viewW, int32_t viewH)
{
    return PixelBox{std::llround(r.x * viewW), std::llround(r.y * viewH), std::llround(r.z * viewW), std::llround(r.w * viewH)};
}

// Each box becomes what the union's rectangle makes of it alone; boxes
// that overlap, touch or nearly so are one rectangle, far-apart ones stay
// apart, and every rectangle is whole view pixels.
TEST(ChangePlaneRects, EachBoxIsGrownAndRoundedAndOnlyFarApartBoxesStayApart)
{
    const tc::Vector4 whole{0.0f, 0.0f, 1.0f, 1.0f};
    struct Case
    {
        const char* name;
        std::vector<tc::Vector4> boxes;
        std::vector<tc::Vector4> expected;
    };
    const Case cases[] = {
        {"one box: the union's rectangle", {Texels(100, 50, 200, 100)}, {Pixels(198, 98, 402, 202)}},
        {"two overlapping boxes: one rectangle", {Texels(100, 50, 200, 100), Texels(150, 80, 260, 120)},
         {Pixels(198, 98, 522, 242)}},
        {"two boxes whose grown edges overlap", {Texels(100, 50, 200, 100), Texels(201, 50, 300, 100)},
         {Pixels(198, 98, 602, 202)}},
        {"two boxes side by side, a gap of little cost", {Texels(100, 50, 200, 100), Texels(204, 52, 300, 100)},
         {Pixels(198, 98, 602, 202)}},
        {"two boxes far apart (the eyes)", {Texels(100, 50, 200, 100), Texels(400, 50, 500, 100)},
         {Pixels(198, 98, 402, 202), Pixels(798, 98, 1002, 202)}},
        {"a box inside another", {Texels(100, 50, 300, 200), Texels(150, 80, 160, 90)}, {Pixels(198, 98, 602, 402)}},
        {"an empty box is left out", {tc::Vector4{0.5f, 0.5f, 0.5f, 0.7f}, Texels(10, 10, 20, 20)}, {Pixels(18, 18, 42, 42)}},
        {"a NaN edge is left out", {tc::Vector4{NAN, 0.1f, 0.5f, 0.7f}, Texels(10, 10, 20, 20)}, {Pixels(18, 18, 42, 42)}},
        {"a whole box: the whole view", {Texels(10, 10, 20, 20), whole, Texels(400, 50, 500, 100)}, {whole}},
        {"every box empty: nothing", {tc::Vector4{0.2f, 0.2f, 0.1f, 0.3f}}, {}},
        {"no pipe: nothing", {}, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<tc::Vector4> got = RectsOf(c.boxes);
        std::vector<tc::Vector4> want = c.expected;
        const auto byCorner = [](const tc::Vector4& a, const tc::Vector4& b) {
            return std::tie(a.x, a.y, a.z, a.w) < std::tie(b.x, b.y, b.z, b.w);
        };
        std::sort(got.begin(), got.end(), byCorner);
        std::sort(want.begin(), want.end(), byCorner);
        EXPECT_EQ(got, want);
    }
    EXPECT_EQ(RectsOf({Texels(10, 10, 20, 20)}, 0, 10, 15, 15), std::vector<tc::Vector4>{whole}) << "no target size";
    EXPECT_EQ(RectsOf({Texels(10, 10, 20, 20)}, 10, 10, 15, -1), std::vector<tc::Vector4>{whole}) << "no view size";
}

// Over many random sets of boxes (several pipes at once, overlapping,
// apart, at the edges, more of them than the plane has quads): at most
// kChangePlaneRects rectangles, no view pixel in two of them, every one
// inside the union's rectangle, and every pixel that reads a changed texel
// (the pixels of each box's own rectangle) covered.
TEST(ChangePlaneRects, NoPixelIsShadedTwiceAndNoChangedPixelIsLeftOut)
{
    std::mt19937 random(1234);
    for (int round = 0; round < 400; ++round)
    {
        const int32_t chainW = 40 + int32_t(random() % 60), chainH = 30 + int32_t(random() % 50);
        const int32_t scale = 1 + int32_t(random() % 3);
        const int32_t viewW = chainW * scale + int32_t(random() % 2), viewH = chainH * scale;
        std::vector<tc::Vector4> boxes(1 + random() % 14);
        for (tc::Vector4& box : boxes)
        {
            const float x = float(random() % chainW), y = float(random() % chainH);
            const float w = float(1 + random() % (chainW / 3)), h = float(1 + random() % (chainH / 3));
            box = tc::Vector4{x / chainW, y / chainH, std::min(x + w, float(chainW)) / chainW, std::min(y + h, float(chainH)) / chainH};
        }
        SCOPED_TRACE(::testing::Message() << "round " << round << ", " << boxes.size() << " boxes");
        const std::vector<tc::Vector4> rects = RectsOf(boxes, chainW, chainH, viewW, viewH);
        ASSERT_GE(rects.size(), 1u);
        ASSERT_LE(rects.size(), tc::kChangePlaneRects);
        const PixelBox all = ToPixels(tc::ChangePlaneRect(boxes, chainW, chainH, viewW, viewH), viewW, viewH);
        std::vector<int> covered(size_t(viewW) * size_t(viewH), 0);
        for (const tc::Vector4& rect : rects)
        {
            const PixelBox p = ToPixels(rect, viewW, viewH);
            EXPECT_EQ(rect.x, float(p.x0) / float(viewW)) << "not whole pixels";
            EXPECT_EQ(rect.w, float(p.y1) / float(viewH)) << "not whole pixels";
            EXPECT_TRUE(p.x0 >= all.x0 && p.y0 >= all.y0 && p.x1 <= all.x1 && p.y1 <= all.y1) << "outside the union";
            for (int64_t y = p.y0; y < p.y1; ++y)
                for (int64_t x = p.x0; x < p.x1; ++x)
                    ++covered[size_t(y) * size_t(viewW) + size_t(x)];
        }
        EXPECT_LE(*std::max_element(covered.begin(), covered.end()), 1) << "a pixel shaded twice";
        for (const tc::Vector4& box : boxes)
        {
            const tc::Vector4 one[] = {box};
            const PixelBox p = ToPixels(tc::ChangePlaneRect(one, chainW, chainH, viewW, viewH), viewW, viewH);
            for (int64_t y = p.y0; y < p.y1; ++y)
                for (int64_t x = p.x0; x < p.x1; ++x)
                    ASSERT_EQ(covered[size_t(y) * size_t(viewW) + size_t(x)], 1) << "pixel " << x << ", " << y << " left out";
        }
    }
}

// The change plane's mesh: the plain quad, then the same quad again and
// again, each copy's texture coordinates 2 further in x, so the vertex
// stage reads quad i's index from them.
TEST(ChangePlaneRects, TheChangePlanesMeshIsThePlainQuadOncePerRectangle)
{
    scaffoldfakes::FakeMesh mesh;
    tc::MakeChangePlaneMesh(mesh);
    ASSERT_EQ(mesh.vertices.size(), 4 * tc::kChangePlaneRects);
    ASSERT_EQ(mesh.uv.size(), 4 * tc::kChangePlaneRects);
    ASSERT_EQ(mesh.triangles.size(), 6 * tc::kChangePlaneRects);
    for (size_t quad = 0; quad < tc::kChangePlaneRects; ++quad)
    {
        for (size_t corner = 0; corner < 4; ++corner)
        {
            EXPECT_EQ(mesh.vertices[4 * quad + corner], tc::Plane::kVertices[corner]);
            EXPECT_EQ(mesh.uv[4 * quad + corner].x, tc::Plane::kTexCoords[corner].x + 2.0f * float(quad));
            EXPECT_EQ(mesh.uv[4 * quad + corner].y, tc::Plane::kTexCoords[corner].y);
        }
        for (size_t i = 0; i < 6; ++i)
            EXPECT_EQ(mesh.triangles[6 * quad + i], tc::Plane::kTriangles[i] + int32_t(4 * quad));
    }
}

scaffoldfakes::FakeCamera* CameraOf(const tc::FilterPtr& pass)
{
    tc::SceneObject* object = pass ? tc::AsSceneObject(pass->GetGameObject()) : nullptr;
    return object != nullptr ? dynamic_cast<scaffoldfakes::FakeCamera*>(object->GetSceneCamera()) : nullptr;
}

// With two pipes in the chain, the display's change plane takes the mesh
// of several quads while it is bounded and draws one rectangle per group of
// boxes: two far-apart boxes two, overlapping ones one; unbounded it gets
// its own quad back, and a render that finds another mesh in its place
// draws the boxes' union with that quad.
TEST(ChangePlaneRects, TheDisplayDrawsTwoFarApartPipesBoxesAsTwoRectangles)
{
    World world(true);
    world.display->ShowCameraImageOf(world.video->VideoFilter());
    world.display->BoundChangeTo(world.manager);
    auto& cameraObject = static_cast<scaffoldfakes::FakeGameObject&>(*world.display->CameraObject());
    ASSERT_EQ(cameraObject.children.size(), 2u);
    scaffoldfakes::FakeGameObject& changePlane = *cameraObject.children[0];
    ASSERT_NE(changePlane.Filter(), nullptr);
    auto* material = dynamic_cast<tc::testing::FakeMaterial*>(changePlane.Renderer()->material.get());
    ASSERT_NE(material, nullptr);
    world.scene.screenWidth = 160;
    world.scene.screenHeight = 120;
    tc::ScreenFiller& filler = world.objects.Filler();
    filler.ImageWidth = filler.TexWidth = 160;
    filler.ImageHeight = filler.TexHeight = 120;
    world.video->VideoFilter()->SetInputImage(std::make_shared<tc::OwnedImage>(160, 120, tc::ImageFormat::RGB));
    const std::shared_ptr<tc::Mesh> ownQuad = changePlane.Filter()->GetMesh();

    const tc::ColorPipeParameters first = world.Element("upper lip");
    const tc::ColorPipeParameters second = world.Element("lower lip");
    tc::Pipe& one = world.manager->Build(World::Lipstick(), first, *tc::AsSceneObject(first.effect)->GetParent(),
                                         tc::Vector4{0.0f, 0.0f, 1.0f, 1.0f});
    tc::Pipe& two = world.manager->Build(World::Lipstick(), second, *tc::AsSceneObject(second.effect)->GetParent(),
                                         tc::Vector4{0.0f, 0.0f, 1.0f, 1.0f});
    world.manager->Connect(one);
    world.manager->Connect(two);
    world.manager->Update();
    ASSERT_TRUE(one.IsReady());
    ASSERT_TRUE(two.IsReady());
    for (std::string_view name : tc::RenderQueueManager::QueueNames())
        if (tc::RenderQueue* queue = world.queues->Queue(name))
            queue->Update();
    ASSERT_EQ(world.manager->Pipeline().size(), 2u);
    ASSERT_EQ(two.GetOutputPass()->GetTarget()->GetWidth(), 80);
    world.display->PrepareFrame();
    ASSERT_TRUE(world.display->BoundsTheChange());
    auto* mesh = dynamic_cast<scaffoldfakes::FakeMesh*>(changePlane.Filter()->GetMesh().get());
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->vertices.size(), 4 * tc::kChangePlaneRects) << "the change plane's mesh";
    // Unbounded for a frame: the plane's own quad (a new plain one when it
    // had none yet), then the same change mesh again.
    world.display->BoundChangeTo(nullptr);
    world.display->PrepareFrame();
    ASSERT_FALSE(world.display->BoundsTheChange());
    ASSERT_NE(changePlane.Filter()->GetMesh(), nullptr);
    if (ownQuad != nullptr)
        EXPECT_EQ(changePlane.Filter()->GetMesh(), ownQuad);
    else
        EXPECT_EQ(static_cast<scaffoldfakes::FakeMesh&>(*changePlane.Filter()->GetMesh()).vertices.size(), 4u);
    world.display->BoundChangeTo(world.manager);
    world.display->PrepareFrame();
    ASSERT_TRUE(world.display->BoundsTheChange());
    EXPECT_EQ(changePlane.Filter()->GetMesh().get(), mesh) << "made once";

    scaffoldfakes::FakeCamera* combineOne = CameraOf(one.CombineCamera());
    scaffoldfakes::FakeCamera* combineTwo = CameraOf(two.CombineCamera());
    ASSERT_NE(combineOne, nullptr);
    ASSERT_NE(combineTwo, nullptr);
    tc::Camera* displayCamera = world.display->DisplayFilter()->GetCamera()->Get();
    const auto rect = [&](const char* name) { return std::get<tc::Vector4>(material->properties.at(name)); };
    // Texels 8 .. 16 x 15 .. 30 and 60 .. 72 x 15 .. 30 of the 80 x 60
    // chain, grown by one: pixels 14 .. 34 and 118 .. 146 x 28 .. 62.
    combineOne->drawnBox = tc::Vector4{0.1f, 0.25f, 0.2f, 0.5f};
    combineTwo->drawnBox = tc::Vector4{0.75f, 0.25f, 0.9f, 0.5f};
    world.callbacks.RaisePreRender(displayCamera);
    EXPECT_EQ(material->FloatOf("_ChangeBounded"), 1.0f);
    std::vector<tc::Vector4> drawn = {rect("_ChangeRect"), rect("_ChangeRect1")};
    std::sort(drawn.begin(), drawn.end(), [](const tc::Vector4& a, const tc::Vector4& b) { return a.x < b.x; });
    EXPECT_EQ(drawn[0], (tc::Vector4{14.0f / 160.0f, 28.0f / 120.0f, 34.0f / 160.0f, 62.0f / 120.0f}));
    EXPECT_EQ(drawn[1], (tc::Vector4{118.0f / 160.0f, 28.0f / 120.0f, 146.0f / 160.0f, 62.0f / 120.0f}));
    for (const char* unused : {"_ChangeRect2", "_ChangeRect3", "_ChangeRect4", "_ChangeRect5", "_ChangeRect6", "_ChangeRect7"})
        EXPECT_EQ(rect(unused), tc::Vector4{}) << unused;
    // The boxes come together: one rectangle, the second quad empty.
    combineTwo->drawnBox = tc::Vector4{0.15f, 0.3f, 0.3f, 0.6f};
    world.callbacks.RaisePreRender(displayCamera);
    EXPECT_EQ(rect("_ChangeRect"), (tc::Vector4{14.0f / 160.0f, 28.0f / 120.0f, 50.0f / 160.0f, 74.0f / 120.0f}));
    EXPECT_EQ(rect("_ChangeRect1"), tc::Vector4{});

    // Another mesh in the change mesh's place (a plane's start, say): the
    // plain quad draws only _ChangeRect, so it covers both boxes.
    combineTwo->drawnBox = tc::Vector4{0.75f, 0.25f, 0.9f, 0.5f};
    const std::shared_ptr<tc::Mesh> replacement = world.scene.CreateMesh();
    changePlane.Filter()->SetMesh(replacement);
    world.callbacks.RaisePreRender(displayCamera);
    EXPECT_EQ(rect("_ChangeRect"), (tc::Vector4{14.0f / 160.0f, 28.0f / 120.0f, 146.0f / 160.0f, 62.0f / 120.0f}));
    EXPECT_EQ(rect("_ChangeRect1"), tc::Vector4{});
    // The next frame puts the change mesh back.
    world.display->PrepareFrame();
    EXPECT_EQ(changePlane.Filter()->GetMesh().get(), mesh);
    world.callbacks.RaisePreRender(displayCamera);
    EXPECT_NE(rect("_ChangeRect1"), tc::Vector4{});

    // Unbounded: the mesh the change mesh last took the place of again,
    // drawn whole.
    world.display->BoundChangeTo(nullptr);
    world.display->PrepareFrame();
    EXPECT_FALSE(world.display->BoundsTheChange());
    EXPECT_EQ(changePlane.Filter()->GetMesh(), replacement);
    world.callbacks.RaisePreRender(displayCamera);
    EXPECT_EQ(material->FloatOf("_ChangeBounded"), 0.0f);

    tc::Pipe* pipes[] = {&one};
    world.manager->Destroy(tc::AsSceneObject(first.effect)->GetParent(), pipes);
    tc::Pipe* others[] = {&two};
    world.manager->Destroy(tc::AsSceneObject(second.effect)->GetParent(), others);
    world.manager->Update();
}
// Where the data has the change material, the bounded change plane draws
// with it from its first bounded render on, given everything the display
// material is given plus the camera texture's size in texels (its texel
// fetch needs it), the chain's output included; frames of the camera image
// alone keep it (each change of material makes a new instance); once the
// plane is drawn whole again the display material is back and given every
// input again, and it never sees the camera size.
TEST(ChangePlaneRects, TheBoundedPlaneDrawsWithTheChangeMaterialAndTheWholePlaneWithTheDisplayMaterial)
{
    World world(true, true);
    const std::shared_ptr<tc::testing::FakeMaterial> change = world.graphics.materials.at(
        std::string(tc::names::kMaterialsFolder) + std::string(tc::names::kDisplayChangeMaterial));
    world.display->ShowCameraImageOf(world.video->VideoFilter());
    world.display->BoundChangeTo(world.manager);
    auto& cameraObject = static_cast<scaffoldfakes::FakeGameObject&>(*world.display->CameraObject());
    ASSERT_EQ(cameraObject.children.size(), 2u);
    scaffoldfakes::FakeGameObject& changePlane = *cameraObject.children[0];
    const std::shared_ptr<tc::Material> display = changePlane.Renderer()->material;
    auto* whole = dynamic_cast<tc::testing::FakeMaterial*>(display.get());
    ASSERT_NE(whole, nullptr);
    ASSERT_NE(whole, change.get());
    world.ShowImagePixelForPixel(160, 120);
    const tc::ColorPipeParameters element = world.Element("upper lip");
    tc::Pipe& pipe = world.manager->Build(World::Lipstick(), element, *tc::AsSceneObject(element.effect)->GetParent(),
                                          tc::Vector4{0.0f, 0.0f, 1.0f, 1.0f});
    world.manager->Connect(pipe);
    world.manager->Update();
    ASSERT_TRUE(pipe.IsReady());
    world.UpdateQueues();
    tc::Camera* displayCamera = world.display->DisplayFilter()->GetCamera()->Get();
    const std::shared_ptr<tc::Texture> camera = world.video->VideoFilter()->GetCPUFilter()->GetUploadTexture();
    ASSERT_NE(camera, nullptr);
    const std::string mainTexture(tc::names::kMainTextureProperty);

    world.display->PrepareFrame();
    ASSERT_TRUE(world.display->BoundsTheChange());
    CameraOf(pipe.CombineCamera())->drawnBox = tc::Vector4{0.25f, 0.25f, 0.5f, 0.5f};
    world.callbacks.RaisePreRender(displayCamera);
    EXPECT_EQ(changePlane.Renderer()->material, change);
    EXPECT_EQ(change->TextureOf(mainTexture), pipe.GetOutputPass()->GetTarget());
    EXPECT_EQ(change->TextureOf("_CameraTex"), camera);
    EXPECT_EQ(change->TextureOf("_VideoTex"), world.video->VideoFilter()->GetTarget());
    EXPECT_EQ(change->FloatOf("_UseCamera"), 1.0f);
    EXPECT_EQ(change->FloatOf("_ChangeBounded"), 1.0f);
    EXPECT_TRUE(change->Has("_SwapRedBlue"));
    ASSERT_TRUE(change->Has("_CameraRect"));
    ASSERT_TRUE(change->Has("_CameraSize"));
    EXPECT_EQ(std::get<tc::Vector4>(change->properties.at("_CameraRect")), (tc::Vector4{0.0f, 1.0f, 1.0f, -1.0f}));
    EXPECT_EQ(std::get<tc::Vector4>(change->properties.at("_CameraSize")), (tc::Vector4{160.0f, 120.0f, 0.0f, 0.0f}));
    EXPECT_EQ(std::get<tc::Vector4>(change->properties.at("_ChangeRect")),
              (tc::Vector4{38.0f / 160.0f, 28.0f / 120.0f, 82.0f / 160.0f, 62.0f / 120.0f}));
    // Later renders keep it, and write nothing again that did not change.
    world.display->PrepareFrame();
    change->properties.erase("_CameraSize");
    world.callbacks.RaisePreRender(displayCamera);
    EXPECT_EQ(changePlane.Renderer()->material, change);
    EXPECT_FALSE(change->Has("_CameraSize"));
    // The face leaves and comes back: the camera image alone between, and
    // the change material all along.
    world.manager->Disconnect(pipe);
    world.manager->Update();
    world.display->PrepareFrame();
    ASSERT_TRUE(world.display->ShowsCameraImageAlone());
    world.callbacks.RaisePreRender(displayCamera);
    EXPECT_EQ(changePlane.Renderer()->material, change);
    world.manager->Connect(pipe);
    world.manager->Update();
    world.display->PrepareFrame();
    ASSERT_TRUE(world.display->BoundsTheChange());
    world.callbacks.RaisePreRender(displayCamera);
    EXPECT_EQ(changePlane.Renderer()->material, change);
    EXPECT_EQ(change->TextureOf(mainTexture), pipe.GetOutputPass()->GetTarget());

    // Whole: the display material again, every input given again.
    whole->properties.clear();
    world.display->BoundChangeTo(nullptr);
    world.display->PrepareFrame();
    ASSERT_FALSE(world.display->BoundsTheChange());
    world.callbacks.RaisePreRender(displayCamera);
    EXPECT_EQ(changePlane.Renderer()->material, display);
    for (const char* name : {"_CameraTex", "_VideoTex", "_CameraRect", "_UseCamera", "_SwapRedBlue"})
        EXPECT_TRUE(whole->Has(name)) << name;
    EXPECT_EQ(whole->TextureOf(mainTexture), pipe.GetOutputPass()->GetTarget());
    EXPECT_FALSE(whole->Has("_CameraSize"));
    // And bounded again: the change material, given everything again.
    change->properties.clear();
    world.display->BoundChangeTo(world.manager);
    world.display->PrepareFrame();
    ASSERT_TRUE(world.display->BoundsTheChange());
    world.callbacks.RaisePreRender(displayCamera);
    EXPECT_EQ(changePlane.Renderer()->material, change);
    for (const char* name : {"_CameraTex", "_VideoTex", "_CameraRect", "_CameraSize", "_UseCamera", "_SwapRedBlue",
                             "_ChangeBounded", "_ChangeRect", "_ChangeRect7"})
        EXPECT_TRUE(change->Has(name)) << name;
    EXPECT_EQ(change->TextureOf(mainTexture), pipe.GetOutputPass()->GetTarget());

    tc::Pipe* pipes[] = {&pipe};
    world.manager->Destroy(tc::AsSceneObject(element.effect)->GetParent(), pipes);
    world.manager->Update();
}
} // namespace ChangePlaneRectsTestsFile
