// A camera draws mesh renderers through the forward loop into a 64 x 64
// render texture on the OpenGL ES device (Mesa), checked pixel by pixel
// against a table: two opaque quads that overlap (the nearer one wins by
// depth, whatever the order), a third sharing the second's material (drawn
// in one batch with it), and a half-transparent quad blended over both and
// over the background; two levels of a LOD group cross-fading; and four
// quads of one instancing material drawn as one instanced draw, each with
// its own matrix and colour from the instancing block.
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/RenderLoops/ForwardShaderRenderLoop.h"
#include "Runtime/Camera/Tests/CameraTestSupport.h"
#include "Runtime/Camera/Tests/FrameSceneTestSupport.h"
#include "Runtime/Graphics/LODGroup.h"
#include "Runtime/Graphics/LODGroupManager.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Graphics/MeshRenderer.h"
#include "Runtime/Graphics/Tests/RenderTextureGLESFixture.h"
#include "Runtime/Graphics/Tests/RendererTestSupport.h"
#include "Runtime/Shaders/ApplyKeywords.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ShaderRuntime.h"
#include "Runtime/Shaders/Tests/PackedShaderFixture.h"
#include "Runtime/Shaders/Tests/PackedShaderLoading.h"
#include "Runtime/Shaders/Tests/ScopedSharedPassContext.h"
#include "Runtime/Transform/Transform.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>
#include "Runtime/Camera/Tests/InstancedShaderSupport.h"
#include "Runtime/Graphics/Batching/InstancingBatcher.h"

// Its own namespace: test files share translation units in unity builds.
namespace ForwardRenderLoopGLESTestsFile
{

using framescenetestsupport::StoredBytes;
using ZezadoDad::FastPropertyName;

constexpr int kSize = 64;
const ColorRGBAf kBackground(0.1f, 0.1f, 0.14f, 1.0f);
const ColorRGBAf kRed(1, 0, 0, 1), kGreen(0, 1, 0, 1), kHalfBlue(0, 0, 1, 0.5f);

class ForwardRenderLoopGLESTest : public rendertexturegles::RenderTextureGLESTest
{
protected:
    void SetUp() override
    {
        RenderTextureGLESTest::SetUp();
        if (HasFatalFailure())
            return;
        m_Shaders.emplace();
        AdoptDeviceProgramTypes();
        m_PassContext.emplace();
        m_Env = std::make_unique<RendererTestEnvironment>(2);  // culling runs on jobs
        m_Loop.emplace(m_Hooks);
        m_Target = NewTexture(kSize, kSize);
        ASSERT_TRUE(m_Target->Create());
    }

    void TearDown() override
    {
        m_Loop.reset();
        m_Scene.DestroyRenderers();
        m_Cameras.DestroyAll();
        m_Env.reset();
        m_Scene.DestroyObjects();
        m_Shaders.reset();
        m_PassContext.reset();
        RenderTextureGLESTest::TearDown();
    }

    // The packed "Hidden/Internal-Colored" (depth-tested, vertex colour x
    // _Color), or a transparent form of it: queue 3000, alpha blended, no
    // depth writes.
    Shader* LoadColored(bool transparent)
    {
        std::optional<ShaderPackShader> description = shadertest::CopyPackedShaderDescription("Hidden/Internal-Colored");
        if (!description)
            return nullptr;
        if (transparent)
        {
            description->name = "Hidden/Test/Transparent Colored";
            description->subShaders[0].tags.push_back({"QUEUE", "Transparent"});
            ShaderPackPass& pass = description->subShaders[0].passes[0];
            pass.blend[0].number = 5.0f;   // source alpha
            pass.blend[1].number = 10.0f;  // one minus source alpha
            pass.blend[2].number = 5.0f;
            pass.blend[3].number = 10.0f;
            pass.zWrite.number = 0.0f;
        }
        return m_Shaders->Load(*description);
    }

    Mesh* Quad()
    {
        if (m_Quad == nullptr)
            m_Quad = m_Scene.MakeQuad(1.0f, framescenetestsupport::QuadExtras::kWhiteColors);
        return m_Quad;
    }

    // A quad renderer covering [x0, x1] x [y0, y1] at depth z, with a new
    // material of that colour (returned).
    Material* AddQuad(Shader* shader, const ColorRGBAf& color, float x0, float x1, float y0, float y1, float z)
    {
        Material* material = m_Scene.MakeMaterial(shader, color);
        AddQuad(material, x0, x1, y0, y1, z);
        return material;
    }

    void AddQuad(Material* material, float x0, float x1, float y0, float y1, float z)
    {
        m_Scene.AddRendererCovering(material, Quad(), x0, x1, y0, y1, z);
    }

    // An orthographic camera at the origin looking along +z, seeing
    // [-1, 1] x [-1, 1], rendered into the target by the render manager as
    // an off-screen camera.
    void Render()
    {
        ASSERT_NE(nullptr, framescenetestsupport::RenderOrthoFrame(m_Cameras, m_Target, kBackground));
        ASSERT_TRUE(m_Frame.ReadBack(*m_Device, m_Target, kSize));
    }
    static ColorRGBAf Over(const ColorRGBAf& top, const ColorRGBAf& under)
    {
        const float a = top.a;
        return ColorRGBAf(top.r * a + under.r * (1 - a), top.g * a + under.g * (1 - a), top.b * a + under.b * (1 - a), 1);
    }

    shadertest::ScopedBuiltinParamNames m_Names;
    std::optional<shadertest::ScopedPackedShaders> m_Shaders;
    std::optional<shadertest::ScopedSharedPassContext> m_PassContext;
    cameratestsupport::ScopedCameraEnvironment m_CameraEnvironment;
    cameratestsupport::ScopedRenderManagerHooks m_Hooks;
    cameratestsupport::CameraMaker m_Cameras;
    std::unique_ptr<RendererTestEnvironment> m_Env;
    TransformFactory m_Transforms;
    framescenetestsupport::SceneObjects m_Scene{m_Transforms};
    std::optional<framescenetestsupport::ScopedForwardLoop> m_Loop;
    Mesh* m_Quad = nullptr;
    RenderTexture* m_Target = nullptr;
    framescenetestsupport::FramePixels m_Frame;
};

TEST_F(ForwardRenderLoopGLESTest, OpaqueQuadsOccludeByDepthAndATransparentQuadBlendsOverThem)
{
    Shader* opaque = LoadColored(false);
    Shader* transparent = LoadColored(true);
    ASSERT_TRUE(opaque != nullptr && opaque->IsSupported());
    ASSERT_TRUE(transparent != nullptr && transparent->IsSupported());
    // Red in front (z 5) on the left, green behind (z 6) on the right; they
    // overlap in the middle. A half-transparent blue band in front of both
    // crosses the top of both quads and the background above them.
    Material* green = AddQuad(opaque, kGreen, -0.2f, 1.0f, -0.5f, 0.5f, 6.0f);
    // A second green quad with the same material (one batch with the
    // first) in the bottom-right corner.
    AddQuad(green, 0.6f, 1.0f, -1.0f, -0.7f, 5.5f);
    AddQuad(opaque, kRed, -1.0f, 0.2f, -0.5f, 0.5f, 5.0f);
    AddQuad(transparent, kHalfBlue, -1.0f, 1.0f, 0.25f, 0.75f, 4.0f);
    Render();
    if (HasFatalFailure())
        return;

    struct Point
    {
        float x, y;
        ColorRGBAf expected;
        const char* what;
    };
    const Point table[] = {
        {-0.7f, -0.1f, kRed, "red alone"},
        {0.0f, -0.1f, kRed, "the overlap: red is nearer"},
        {0.7f, -0.1f, kGreen, "green alone"},
        {0.0f, -0.8f, kBackground, "below both"},
        {0.8f, -0.85f, kGreen, "the second green quad (batched with the first)"},
        {0.5f, -0.85f, kBackground, "left of the second green quad"},
        {-0.9f, 0.9f, kBackground, "above the band"},
        {-0.7f, 0.4f, Over(kHalfBlue, kRed), "blue over red"},
        {0.7f, 0.4f, Over(kHalfBlue, kGreen), "blue over green"},
        {0.0f, 0.65f, Over(kHalfBlue, kBackground), "blue over the background"},
    };
    for (const Point& p : table)
    {
        const std::array<int, 3> got = m_Frame.At(p.x, p.y);
        const std::array<int, 3> want = StoredBytes(p.expected);
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(want[c], got[c], 2) << p.what << " channel " << c << " got " << got[0] << "," << got[1] << "," << got[2];
    }
}

// A bounded camera clears and draws only the box of its renderer's bounds
// as it sees them, grown by the margin; every other pixel keeps what the
// target held. Without bounds, or with a renderer that is gone, the camera
// covers its whole target again.
TEST_F(ForwardRenderLoopGLESTest, ABoundedCameraClearsAndDrawsOnlyTheBoxOfItsRenderer)
{
    Shader* opaque = LoadColored(false);
    ASSERT_TRUE(opaque != nullptr && opaque->IsSupported());
    // Red behind everything, a small green quad in front: pixels [16, 32) x
    // [40, 56) of the 64 x 64 target.
    AddQuad(opaque, kRed, -1.0f, 1.0f, -1.0f, 1.0f, 6.0f);
    AddQuad(opaque, kGreen, -0.5f, 0.0f, 0.25f, 0.75f, 5.0f);
    MeshRenderer* green = m_Scene.Renderers().back();
    const ColorRGBAf before(0.2f, 0.4f, 0.8f, 1.0f); // whole bytes: 51, 102, 204
    const auto fill = [&] {
        RenderTexture::SetActive(m_Target);
        m_Device->Clear(GfxClearFlags(kGfxClearColor | kGfxClearDepthStencil), before, 1.0f, 0);
    };
    Camera* camera = framescenetestsupport::MakeOrthoCamera(m_Cameras, m_Target);
    ASSERT_NE(camera, nullptr);
    camera->SetBackgroundColor(kBackground);
    camera->SetBoundedDrawing(green->GetInstanceID(), 0, 2);
    fill();
    GetRenderManager().RenderOffscreenCameras();
    ASSERT_TRUE(m_Frame.ReadBack(*m_Device, m_Target, kSize));
    // The box: [14, 34) x [38, 58), as fractions of the target.
    const Vector4f box = camera->GetLastDrawnBox();
    EXPECT_NEAR(box.x * kSize, 14.0f, 1.0f);
    EXPECT_NEAR(box.y * kSize, 38.0f, 1.0f);
    EXPECT_NEAR(box.z * kSize, 34.0f, 1.0f);
    EXPECT_NEAR(box.w * kSize, 58.0f, 1.0f);
    struct Point
    {
        int x, y;
        ColorRGBAf expected;
        const char* what;
    };
    const Point bounded[] = {
        {24, 48, kGreen, "the renderer itself"},
        {14, 48, kRed, "inside the margin, left"},
        {24, 57, kRed, "inside the margin, above"},
        {12, 48, before, "left of the box: neither cleared nor drawn"},
        {36, 48, before, "right of the box"},
        {24, 36, before, "below the box"},
        {5, 5, before, "far away"},
    };
    for (const Point& p : bounded)
        EXPECT_EQ(m_Frame.Pixel(p.x, p.y), StoredBytes(p.expected)) << p.what;

    // Unbounded again, then bounded by a renderer that is gone: the whole
    // target both times.
    for (int32_t renderer : {0, green->GetInstanceID() + 1000000})
    {
        SCOPED_TRACE(renderer);
        camera->SetBoundedDrawing(renderer, 0, 2);
        fill();
        GetRenderManager().RenderOffscreenCameras();
        ASSERT_TRUE(m_Frame.ReadBack(*m_Device, m_Target, kSize));
        EXPECT_EQ(m_Frame.Pixel(5, 5), StoredBytes(kRed));
        EXPECT_EQ(m_Frame.Pixel(24, 48), StoredBytes(kGreen));
        const Vector4f whole = camera->GetLastDrawnBox();
        EXPECT_EQ(whole.x, 0.0f);
        EXPECT_EQ(whole.y, 0.0f);
        EXPECT_EQ(whole.z, 1.0f);
        EXPECT_EQ(whole.w, 1.0f);
    }
    camera->SetBoundedDrawing(0, 0, 0);
}

// A camera bounded by several renderers draws the smallest rectangle
// holding each one's box (each with its own margin, as one renderer's);
// boxes outside the view add nothing, a renderer that is gone makes it
// whole. The rectangle is what the render then clears and draws: inside it,
// between the boxes too, the camera's picture; outside, the old one.
TEST_F(ForwardRenderLoopGLESTest, ACameraBoundedBySeveralRenderersDrawsTheUnionOfTheirBoxes)
{
    Shader* opaque = LoadColored(false);
    ASSERT_TRUE(opaque != nullptr && opaque->IsSupported());
    AddQuad(opaque, kRed, -1.0f, 1.0f, -1.0f, 1.0f, 6.0f);
    // Pixels of the 64 x 64 target: a [16, 32) x [40, 56), b [40, 56) x
    // [8, 24), c [24, 40) x [48, 64) (overlapping a), far outside the view
    // (given no margin: the box of one wholly outside is kept at the view's
    // edge, so a margin would reach in).
    AddQuad(opaque, kGreen, -0.5f, 0.0f, 0.25f, 0.75f, 5.0f);
    const int32_t a = m_Scene.Renderers().back()->GetInstanceID();
    AddQuad(opaque, kGreen, 0.25f, 0.75f, -0.75f, -0.25f, 5.0f);
    const int32_t b = m_Scene.Renderers().back()->GetInstanceID();
    AddQuad(opaque, kGreen, -0.25f, 0.25f, 0.5f, 1.0f, 5.0f);
    const int32_t c = m_Scene.Renderers().back()->GetInstanceID();
    AddQuad(opaque, kGreen, 3.0f, 4.0f, 3.0f, 4.0f, 5.0f);
    const int32_t far = m_Scene.Renderers().back()->GetInstanceID();
    const int32_t gone = far + 1000000;
    Camera* camera = framescenetestsupport::MakeOrthoCamera(m_Cameras, m_Target);
    ASSERT_NE(camera, nullptr);
    camera->SetBackgroundColor(kBackground);
    struct Case
    {
        const char* what;
        std::vector<BoundedDrawingEntry> entries;
        RectInt expected;
    };
    const Case cases[] = {
        {"one renderer", {{a, 0, 2}}, RectInt(14, 38, 20, 20)},
        {"two apart, each its margin", {{a, 0, 2}, {b, 0, 0}}, RectInt(14, 8, 42, 50)},
        {"the same two the other way", {{b, 0, 0}, {a, 0, 2}}, RectInt(14, 8, 42, 50)},
        {"overlapping, cut to the target", {{a, 0, 2}, {c, 0, 1}}, RectInt(14, 38, 27, 26)},
        {"one outside the view", {{a, 0, 2}, {far, 0, 0}}, RectInt(14, 38, 20, 20)},
        {"outside the view first", {{far, 0, 0}, {a, 0, 2}}, RectInt(14, 38, 20, 20)},
        {"one gone", {{a, 0, 2}, {gone, 0, 2}}, RectInt(0, 0, 64, 64)},
        {"gone first", {{gone, 0, 2}, {a, 0, 2}, {b, 0, 0}}, RectInt(0, 0, 64, 64)},
        {"a renderer ID of 0 after others", {{a, 0, 2}, {0, 0, 0}}, RectInt(0, 0, 64, 64)},
    };
    const Rectf rect(0.0f, 0.0f, float(kSize), float(kSize));
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.what);
        camera->SetBoundedDrawing(test.entries.front().rendererInstanceID, test.entries.front().projectorInstanceID,
                                  test.entries.front().margin);
        for (size_t i = 1; i < test.entries.size(); ++i)
            camera->AddBoundedDrawing(test.entries[i].rendererInstanceID, test.entries[i].projectorInstanceID, test.entries[i].margin);
        const RectInt got = camera->CalculateBoundedDrawingRect(rect);
        EXPECT_EQ(got.x, test.expected.x);
        EXPECT_EQ(got.y, test.expected.y);
        EXPECT_EQ(got.width, test.expected.width);
        EXPECT_EQ(got.height, test.expected.height);
    }
    // Only the view's outside: an empty box, nothing drawn.
    camera->SetBoundedDrawing(far, 0, 0);
    camera->AddBoundedDrawing(far, 0, 0);
    const RectInt none = camera->CalculateBoundedDrawingRect(rect);
    EXPECT_TRUE(none.width <= 0 || none.height <= 0);
    // More renderers than a camera keeps: the whole target.
    camera->SetBoundedDrawing(a, 0, 2);
    for (size_t i = 1; i <= Camera::kMaxBoundedDrawingEntries; ++i)
        camera->AddBoundedDrawing(a, 0, 2);
    EXPECT_FALSE(camera->HasBoundedDrawing());
    EXPECT_EQ(camera->CalculateBoundedDrawingRect(rect).width, kSize);
    // ... and one more after that does not bound the drawing to itself alone.
    camera->AddBoundedDrawing(b, 0, 0);
    EXPECT_FALSE(camera->HasBoundedDrawing());
    EXPECT_EQ(camera->CalculateBoundedDrawingRect(rect).width, kSize);

    // The render: a and b, the rectangle [14, 56) x [8, 58).
    const ColorRGBAf before(0.2f, 0.4f, 0.8f, 1.0f);
    camera->SetBoundedDrawing(a, 0, 2);
    camera->AddBoundedDrawing(b, 0, 0);
    ASSERT_EQ(camera->GetBoundedDrawingEntries().size(), 2u);
    RenderTexture::SetActive(m_Target);
    m_Device->DisableScissor();
    m_Device->Clear(GfxClearFlags(kGfxClearColor | kGfxClearDepthStencil), before, 1.0f, 0);
    GetRenderManager().RenderOffscreenCameras();
    ASSERT_TRUE(m_Frame.ReadBack(*m_Device, m_Target, kSize));
    struct Point
    {
        int x, y;
        ColorRGBAf expected;
        const char* what;
    };
    const Point points[] = {
        {24, 48, kGreen, "a"},
        {48, 16, kGreen, "b"},
        {45, 40, kRed, "between the boxes, inside the rectangle"},
        {14, 8, kRed, "the rectangle's first pixel"},
        {55, 57, kRed, "the rectangle's last pixel"},
        {13, 30, before, "left of the rectangle"},
        {56, 30, before, "right of it"},
        {30, 7, before, "below it"},
        {30, 58, before, "above it"},
    };
    for (const Point& p : points)
        EXPECT_EQ(m_Frame.Pixel(p.x, p.y), StoredBytes(p.expected)) << p.what;
    const Vector4f box = camera->GetLastDrawnBox();
    EXPECT_NEAR(box.x * kSize, 14.0f, 1e-3f);
    EXPECT_NEAR(box.y * kSize, 8.0f, 1e-3f);
    EXPECT_NEAR(box.z * kSize, 56.0f, 1e-3f);
    EXPECT_NEAR(box.w * kSize, 58.0f, 1e-3f);
    camera->SetBoundedDrawing(0, 0, 0);
}

// A bounded camera with a base starts from a copy of it: outside the box
// its target holds the base's picture, inside it the camera's clear and
// draws. A base it cannot copy (another size, or the target itself) makes
// the render cover the whole target, so the picture is never half old.
// A pipe bounds all its passes by one renderer and projector with several
// margins, so its boxes are projected once an ask: each entry must still
// get its own margin and projector, and each ask (and each render) must see
// the renderer and the projector as they stand then.
TEST_F(ForwardRenderLoopGLESTest, BoxesOfOneRendererKeepEachMarginAndProjectorAndFollowMovesBetweenAsks)
{
    Shader* opaque = LoadColored(false);
    ASSERT_TRUE(opaque != nullptr && opaque->IsSupported());
    // Pixels of the 64 x 64 target: [16, 32) x [40, 56) through the camera,
    // [24, 32) x [36, 44) through `wide`, which sees twice as far.
    AddQuad(opaque, kGreen, -0.5f, 0.0f, 0.25f, 0.75f, 5.0f);
    MeshRenderer* renderer = m_Scene.Renderers().back();
    const int32_t a = renderer->GetInstanceID();
    Camera* camera = framescenetestsupport::MakeOrthoCamera(m_Cameras, m_Target);
    Camera* wide = framescenetestsupport::MakeOrthoCamera(m_Cameras, m_Target, "Wide");
    ASSERT_TRUE(camera != nullptr && wide != nullptr);
    wide->SetOrthographicSize(2.0f);
    wide->SetEnabled(false); // a projector only
    const int32_t w = wide->GetInstanceID();
    const int32_t self = camera->GetInstanceID();
    camera->SetBackgroundColor(kBackground);
    const Rectf rect(0.0f, 0.0f, float(kSize), float(kSize));
    const auto boxOf = [&](const std::vector<BoundedDrawingEntry>& entries) {
        camera->SetBoundedDrawing(entries.front().rendererInstanceID, entries.front().projectorInstanceID, entries.front().margin);
        for (size_t i = 1; i < entries.size(); ++i)
            camera->AddBoundedDrawing(entries[i].rendererInstanceID, entries[i].projectorInstanceID, entries[i].margin);
        return camera->CalculateBoundedDrawingRect(rect);
    };
    const auto expectRect = [](const RectInt& got, const RectInt& expected) {
        EXPECT_EQ(got.x, expected.x);
        EXPECT_EQ(got.y, expected.y);
        EXPECT_EQ(got.width, expected.width);
        EXPECT_EQ(got.height, expected.height);
    };
    struct Case
    {
        const char* what;
        std::vector<BoundedDrawingEntry> entries;
        RectInt expected;
    };
    const Case cases[] = {
        {"two margins", {{a, 0, 0}, {a, 0, 3}}, RectInt(13, 37, 22, 22)},
        {"the wider margin first", {{a, 0, 3}, {a, 0, 0}}, RectInt(13, 37, 22, 22)},
        {"two projectors", {{a, 0, 0}, {a, w, 0}}, RectInt(16, 36, 16, 20)},
        {"the other projector first", {{a, w, 0}, {a, 0, 0}}, RectInt(16, 36, 16, 20)},
        {"the other projector, two margins", {{a, w, 0}, {a, w, 1}}, RectInt(23, 35, 10, 10)},
        {"the camera named as its own projector", {{a, self, 0}, {a, 0, 2}}, RectInt(14, 38, 20, 20)},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.what);
        expectRect(boxOf(test.entries), test.expected);
    }
    // Between two asks the renderer moves a quarter of the view to the
    // right (16 pixels through the camera), then the projector widens
    // again: each ask sees its scene.
    Transform& transform = *renderer->GetGameObject().QueryComponent<Transform>();
    const Vector3f at = transform.GetPosition();
    expectRect(boxOf({{a, w, 0}, {a, 0, 0}}), RectInt(16, 36, 16, 20));
    transform.SetPosition(Vector3f(at.x + 0.5f, at.y, at.z));
    expectRect(boxOf({{a, w, 0}, {a, 0, 0}}), RectInt(32, 36, 16, 20));
    wide->SetOrthographicSize(4.0f);
    expectRect(boxOf({{a, w, 0}, {a, 0, 0}}), RectInt(32, 34, 16, 22));
    // And between two renders: the drawn box follows the renderer.
    transform.SetPosition(at);
    camera->SetBoundedDrawing(a, 0, 2);
    GetRenderManager().RenderOffscreenCameras();
    EXPECT_NEAR(camera->GetLastDrawnBox().x * kSize, 14.0f, 1e-3f);
    transform.SetPosition(Vector3f(at.x + 0.5f, at.y, at.z));
    GetRenderManager().RenderOffscreenCameras();
    EXPECT_NEAR(camera->GetLastDrawnBox().x * kSize, 30.0f, 1e-3f);
    EXPECT_NEAR(camera->GetLastDrawnBox().z * kSize, 50.0f, 1e-3f);
    camera->SetBoundedDrawing(0, 0, 0);
}

TEST_F(ForwardRenderLoopGLESTest, ABoundedCameraWithABaseDrawsItsBoxOverACopyOfIt)
{
    Shader* opaque = LoadColored(false);
    ASSERT_TRUE(opaque != nullptr && opaque->IsSupported());
    // The runtime's start-up shares the device's copy support into the caps;
    // the fixture's device is made without it (the caps are reset after
    // every test).
    GetGraphicsCaps().copyTextureSupport = static_cast<GfxDeviceGLES*>(GetRealGfxDevice())->GetCaps().copyTextureSupport;
    if ((GetGraphicsCaps().copyTextureSupport & 1) == 0)
        GTEST_SKIP() << "no texture copies on this device";
    AddQuad(opaque, kRed, -1.0f, 1.0f, -1.0f, 1.0f, 6.0f);
    AddQuad(opaque, kGreen, -0.5f, 0.0f, 0.25f, 0.75f, 5.0f);
    MeshRenderer* green = m_Scene.Renderers().back();
    const ColorRGBAf stale(0.2f, 0.4f, 0.8f, 1.0f);
    const ColorRGBAf picture(0.6f, 0.2f, 0.4f, 1.0f);
    RenderTexture* base = NewTexture(kSize, kSize);
    RenderTexture* smaller = NewTexture(kSize / 2, kSize / 2);
    ASSERT_TRUE(base->Create() && smaller->Create());
    const auto fill = [&](RenderTexture* texture, const ColorRGBAf& colour) {
        RenderTexture::SetActive(texture);
        m_Device->DisableScissor();
        m_Device->Clear(GfxClearFlags(kGfxClearColor | kGfxClearDepthStencil), colour, 1.0f, 0);
    };
    Camera* camera = framescenetestsupport::MakeOrthoCamera(m_Cameras, m_Target);
    ASSERT_NE(camera, nullptr);
    camera->SetBackgroundColor(kBackground);
    camera->SetBoundedDrawing(green->GetInstanceID(), 0, 2);
    struct Case
    {
        const char* what;
        RenderTexture* base;
        bool bounded;
    };
    const Case cases[] = {
        {"a base of the target's size", base, true},
        {"a smaller base", smaller, false},
        {"the target itself", m_Target, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        fill(base, picture);
        fill(smaller, picture);
        fill(m_Target, stale);
        camera->SetBoundedBase(c.base->GetInstanceID());
        GetRenderManager().RenderOffscreenCameras();
        ASSERT_TRUE(m_Frame.ReadBack(*m_Device, m_Target, kSize));
        const ColorRGBAf outside = c.bounded ? picture : kRed;
        // The box is [14, 34) x [38, 58).
        EXPECT_EQ(m_Frame.Pixel(24, 48), StoredBytes(kGreen)) << "the renderer";
        EXPECT_EQ(m_Frame.Pixel(14, 48), StoredBytes(kRed)) << "the box's first column";
        EXPECT_EQ(m_Frame.Pixel(33, 57), StoredBytes(kRed)) << "the box's last pixel";
        EXPECT_EQ(m_Frame.Pixel(13, 48), StoredBytes(outside)) << "left of the box";
        EXPECT_EQ(m_Frame.Pixel(34, 48), StoredBytes(outside)) << "right of the box";
        EXPECT_EQ(m_Frame.Pixel(24, 37), StoredBytes(outside)) << "below the box";
        EXPECT_EQ(m_Frame.Pixel(24, 58), StoredBytes(outside)) << "above the box";
        EXPECT_EQ(m_Frame.Pixel(0, 0), StoredBytes(outside)) << "a corner";
        const Vector4f box = camera->GetLastDrawnBox();
        EXPECT_EQ(box.z - box.x < 0.99f, c.bounded);
    }
    camera->SetBoundedBase(0);
    camera->SetBoundedDrawing(0, 0, 0);
}

// A bounded camera told where its target is read copies its base only
// inside the smallest rectangle holding its readers' boxes (each found as
// a bounded drawing's box) and its own box; the rest of the target keeps
// what it held. A reader whose box cannot be found, no reader, an emptied
// list or more readers than it keeps copy the whole base; readers all out
// of view leave the camera's own box alone.
TEST_F(ForwardRenderLoopGLESTest, ABoundedBaseIsCopiedOnlyWhereItsReadersRead)
{
    Shader* opaque = LoadColored(false);
    ASSERT_TRUE(opaque != nullptr && opaque->IsSupported());
    GetGraphicsCaps().copyTextureSupport = static_cast<GfxDeviceGLES*>(GetRealGfxDevice())->GetCaps().copyTextureSupport;
    if ((GetGraphicsCaps().copyTextureSupport & 1) == 0)
        GTEST_SKIP() << "no texture copies on this device";
    AddQuad(opaque, kRed, -1.0f, 1.0f, -1.0f, 1.0f, 6.0f);
    // The drawn renderer: pixels [16, 32) x [40, 56), its box with margin 2
    // [14, 34) x [38, 58). Readers: b [40, 56) x [8, 24), c [24, 40) x
    // [48, 64), one far outside the view.
    AddQuad(opaque, kGreen, -0.5f, 0.0f, 0.25f, 0.75f, 5.0f);
    const int32_t a = m_Scene.Renderers().back()->GetInstanceID();
    AddQuad(opaque, kGreen, 0.25f, 0.75f, -0.75f, -0.25f, 5.0f);
    const int32_t b = m_Scene.Renderers().back()->GetInstanceID();
    AddQuad(opaque, kGreen, -0.25f, 0.25f, 0.5f, 1.0f, 5.0f);
    const int32_t c = m_Scene.Renderers().back()->GetInstanceID();
    AddQuad(opaque, kGreen, 3.0f, 4.0f, 3.0f, 4.0f, 5.0f);
    const int32_t far = m_Scene.Renderers().back()->GetInstanceID();
    // The readers' quads are not drawn (their boxes are still found): the
    // picture inside the box is a's alone.
    for (MeshRenderer* renderer : m_Scene.Renderers())
        if (renderer->GetInstanceID() == b || renderer->GetInstanceID() == c)
            renderer->SetEnabled(false);
    const ColorRGBAf stale(0.2f, 0.4f, 0.8f, 1.0f);
    const ColorRGBAf picture(0.6f, 0.2f, 0.4f, 1.0f);
    RenderTexture* base = NewTexture(kSize, kSize);
    ASSERT_TRUE(base->Create());
    const auto fill = [&](RenderTexture* texture, const ColorRGBAf& colour) {
        RenderTexture::SetActive(texture);
        m_Device->DisableScissor();
        m_Device->Clear(GfxClearFlags(kGfxClearColor | kGfxClearDepthStencil), colour, 1.0f, 0);
    };
    Camera* camera = framescenetestsupport::MakeOrthoCamera(m_Cameras, m_Target);
    ASSERT_NE(camera, nullptr);
    camera->SetBackgroundColor(kBackground);
    camera->SetBoundedDrawing(a, 0, 2);
    camera->SetBoundedBase(base->GetInstanceID());
    struct Case
    {
        const char* what;
        std::vector<BoundedDrawingEntry> readers;
        RectInt copied;
    };
    const RectInt whole(0, 0, kSize, kSize);
    const Case cases[] = {
        {"no reader", {}, whole},
        {"one reader apart from the box", {{b, 0, 0}}, RectInt(14, 8, 42, 50)},
        {"two readers, each its margin", {{b, 0, 1}, {c, 0, 0}}, RectInt(14, 7, 43, 57)},
        {"a reader inside the box", {{a, 0, 0}}, RectInt(14, 38, 20, 20)},
        {"the drawn renderer with a wider margin", {{a, 0, 5}}, RectInt(11, 35, 26, 26)},
        {"readers out of view: the box alone", {{far, 0, 0}}, RectInt(14, 38, 20, 20)},
        {"a reader gone", {{b, 0, 0}, {far + 1000000, 0, 0}}, whole},
        {"emptied after readers", {{b, 0, 0}, {0, 0, 0}}, whole},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.what);
        camera->AddBoundedBaseRegion(0, 0, 0);
        for (const BoundedDrawingEntry& reader : test.readers)
            camera->AddBoundedBaseRegion(reader.rendererInstanceID, reader.projectorInstanceID, reader.margin);
        fill(base, picture);
        fill(m_Target, stale);
        GetRenderManager().RenderOffscreenCameras();
        ASSERT_TRUE(m_Frame.ReadBack(*m_Device, m_Target, kSize));
        const RectInt& r = test.copied;
        const Vector4f copy = camera->GetLastBaseCopyBox();
        EXPECT_NEAR(copy.x * kSize, float(r.x), 1e-3f);
        EXPECT_NEAR(copy.y * kSize, float(r.y), 1e-3f);
        EXPECT_NEAR(copy.z * kSize, float(r.x + r.width), 1e-3f);
        EXPECT_NEAR(copy.w * kSize, float(r.y + r.height), 1e-3f);
        // Every pixel: the render inside the box, the base inside the
        // copied rectangle, what the target held elsewhere.
        int wrong = 0;
        for (int y = 0; y < kSize && wrong < 4; ++y)
            for (int x = 0; x < kSize && wrong < 4; ++x)
            {
                const bool box = x >= 14 && x < 34 && y >= 38 && y < 58;
                const bool copied = x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
                const bool mesh = x >= 16 && x < 32 && y >= 40 && y < 56;
                const ColorRGBAf expected = mesh ? kGreen : box ? kRed : copied ? picture : stale;
                if (m_Frame.Pixel(x, y) != StoredBytes(expected))
                {
                    ++wrong;
                    ADD_FAILURE() << "pixel " << x << ", " << y;
                }
            }
    }
    // More readers than the camera keeps: the whole base, also after one
    // more, until the list is emptied.
    camera->AddBoundedBaseRegion(0, 0, 0);
    for (size_t i = 0; i <= Camera::kMaxBoundedDrawingEntries + 1; ++i)
        camera->AddBoundedBaseRegion(b, 0, 0);
    EXPECT_TRUE(camera->GetBoundedBaseRegion().empty());
    fill(m_Target, stale);
    GetRenderManager().RenderOffscreenCameras();
    EXPECT_EQ(camera->GetLastBaseCopyBox().x, 0.0f);
    EXPECT_EQ(camera->GetLastBaseCopyBox().z, 1.0f);
    EXPECT_EQ(camera->GetLastBaseCopyBox().w, 1.0f);
    camera->AddBoundedBaseRegion(0, 0, 0);
    camera->AddBoundedBaseRegion(b, 0, 0);
    ASSERT_EQ(camera->GetBoundedBaseRegion().size(), 1u);
    GetRenderManager().RenderOffscreenCameras();
    EXPECT_NEAR(camera->GetLastBaseCopyBox().y * kSize, 8.0f, 1e-3f);
    // Without a base nothing is copied.
    camera->SetBoundedBase(0);
    GetRenderManager().RenderOffscreenCameras();
    EXPECT_EQ(camera->GetLastBaseCopyBox().z, 0.0f);
    camera->AddBoundedBaseRegion(0, 0, 0);
    camera->SetBoundedDrawing(0, 0, 0);
}

// Two levels of a LOD group cross-fading: the fragment shader weighs each
// quad's colour by its share of the fade (the finer level's renderer gets
// the fade, the coarser one's its complement), so a swapped kind or a lost
// fade shows in the pixels. The reference is CalculateLODFade.
TEST_F(ForwardRenderLoopGLESTest, TwoLevelsOfALODGroupCrossFade)
{
    const bool ownsManager = GetLODGroupManagerPtr() == nullptr;
    if (ownsManager)
        InitializeLODGroupManager();
    Shader* fading = nullptr;
    {
        std::optional<ShaderPackShader> description = shadertest::CopyPackedShaderDescription("Hidden/Internal-Colored");
        ASSERT_TRUE(description.has_value());
        description->name = "Hidden/Test/LOD Fade Colored";
        ShaderPackPass& pass = description->subShaders[0].passes[0];
        const std::string from = "SV_Target0 = vs_COLOR0 * _Color;";
        const size_t at = pass.source.find(from);
        ASSERT_NE(at, std::string::npos);
        pass.source.replace(at, from.size(),
                            "SV_Target0 = vs_COLOR0 * _Color * (zelto_LODFade.x >= 0.0 ? zelto_LODFade.x : 1.0 + zelto_LODFade.x);");
        const std::string uniform = "uniform mediump vec4 _Color;";
        const size_t u = pass.source.find(uniform);
        ASSERT_NE(u, std::string::npos);
        pass.source.insert(u, "uniform highp vec4 zelto_LODFade;\n");
        ShaderPackPass::Uniform fade;
        fade.name = "zelto_LODFade";
        pass.uniforms.push_back(fade);
        // Through its serialized form, as a shader is loaded.
        fading = m_Shaders->Load(*description);
    }
    ASSERT_TRUE(fading != nullptr && fading->IsSupported());
    // The camera is orthographic with size 1: the LOD metric is 2 wherever
    // the group is. Size 1 and heights 0.45, 0.1 put level 0 up to 2.22,
    // with a band of 0.84 before it ends: a fade of 0.26.
    AddQuad(fading, kRed, -1.0f, 0.0f, -0.5f, 0.5f, 5.0f);
    AddQuad(fading, kGreen, 0.0f, 1.0f, -0.5f, 0.5f, 5.0f);
    MeshRenderer* fine = m_Scene.Renderers()[0];
    MeshRenderer* coarse = m_Scene.Renderers()[1];
    LODGroup::LOD lods[2];
    lods[0].screenRelativeHeight = 0.45f;
    lods[0].fadeTransitionWidth = 0.5f;
    lods[0].renderers.push_back(fine->GetInstanceID());
    lods[1].screenRelativeHeight = 0.1f;
    lods[1].renderers.push_back(coarse->GetInstanceID());
    {
        LODGroup group(*fine->GetGameObject().QueryComponent<Transform>());
        group.SetSize(1.0f);
        group.SetFadeMode(LODGroup::kFadeModeCrossFade);
        ASSERT_TRUE(group.SetLODs(lods, 2));
        ASSERT_TRUE(group.Enable());
        Render();
    }
    if (ownsManager)
        CleanupLODGroupManager();
    if (HasFatalFailure())
        return;

    const float distance0 = 1.0f / 0.45f;
    const float band = distance0 - 1.0f / (0.45f + 0.5f * (1.0f - 0.45f));
    const float fade = (distance0 - 2.0f) / band;
    const uint32_t finePacked = CalculateLODFade(0x01, 0x03, fade);
    const uint32_t coarsePacked = CalculateLODFade(0x02, 0x03, fade);
    ASSERT_EQ(finePacked >> 16, 2u);
    ASSERT_EQ(coarsePacked >> 16, 3u);
    const float fineWeight = float(finePacked & 0xFFFFu) / 65535.0f;
    const float coarseWeight = 1.0f - float(coarsePacked & 0xFFFFu) / 65535.0f;
    const std::array<int, 3> left = m_Frame.At(-0.5f, 0.0f);
    const std::array<int, 3> right = m_Frame.At(0.5f, 0.0f);
    EXPECT_NEAR(left[0], int(fineWeight * 255.0f + 0.5f), 3) << "the finer level fades in by the fade";
    EXPECT_NEAR(left[1], 0, 2);
    EXPECT_NEAR(right[1], int(coarseWeight * 255.0f + 0.5f), 3) << "the coarser level by its complement";
    EXPECT_NEAR(right[0], 0, 2);
    EXPECT_EQ(m_Frame.At(0.0f, 0.9f), StoredBytes(kBackground));
}

// ---- instanced drawing ----------------------------------------------------------------


// The forward loop with instancing as the device reports it (the
// runtime's start-up hook is not installed in tests).
class InstancedForwardGLESTest : public ForwardRenderLoopGLESTest
{
protected:
    void SetUp() override
    {
        ForwardRenderLoopGLESTest::SetUp();
        if (HasFatalFailure())
            return;
        Instancing::OnGraphicsCapsChanged(static_cast<GfxDeviceGLES*>(m_Device)->GetCaps(), kGfxRendererOpenGLES3x);
    }
    void TearDown() override
    {
        Instancing::ResetCapsForTests();
        ForwardRenderLoopGLESTest::TearDown();
    }
};

// Four quads of one instancing material, one per quadrant, each with its
// own colour, drawn by the forward loop as one instanced draw on the OpenGL
// ES device: every quadrant shows its quad's colour (a swapped matrix, a
// lost base instance or a colour taken from the wrong instance moves or
// swaps them), the space between them the background, and no pixel the
// magenta of the plain variant.
TEST_F(InstancedForwardGLESTest, FourQuadsOfOneInstancedDrawLandInTheirQuadrants)
{
    Shader* shader = instancedshadertest::LoadInstancedShader(m_Shaders->Made(), false);
    ASSERT_TRUE(shader != nullptr && shader->IsSupported());
    ASSERT_TRUE(Instancing::IsEnabled());
    Material* material = m_Scene.MakeMaterial(shader);
    material->SetEnableInstancingVariants(true);
    struct Quadrant
    {
        float x, y;
        ColorRGBAf color;
        const char* what;
    };
    const Quadrant quadrants[] = {
        {-0.5f, 0.5f, ColorRGBAf(1, 0, 0, 1), "top left red"},
        {0.5f, 0.5f, ColorRGBAf(0, 1, 0, 1), "top right green"},
        {-0.5f, -0.5f, ColorRGBAf(0, 0, 1, 1), "bottom left blue"},
        {0.5f, -0.5f, ColorRGBAf(1, 1, 0, 1), "bottom right yellow"},
    };
    for (size_t i = 0; i < 4; ++i)
    {
        const Quadrant& q = quadrants[i];
        AddQuad(material, q.x - 0.3f, q.x + 0.3f, q.y - 0.3f, q.y + 0.3f, 5.0f + 0.01f * float(i));
        ShaderPropertySheet* own = m_Scene.Renderers().back()->GetCustomPropertiesRememberToUpdateHash();
        own->SetVector(FastPropertyName("_Color"), Vector4f(q.color.r, q.color.g, q.color.b, q.color.a), 0);
        own->ComputeHash();
    }
    Render();
    if (HasFatalFailure())
        return;
    for (const Quadrant& q : quadrants)
    {
        const std::array<int, 3> got = m_Frame.At(q.x, q.y);
        const std::array<int, 3> want = StoredBytes(q.color);
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(want[c], got[c], 2) << q.what << " channel " << c << " got " << got[0] << "," << got[1] << "," << got[2];
    }
    const float gaps[][2] = {{0.0f, 0.0f}, {-0.9f, 0.0f}, {0.0f, 0.9f}, {0.9f, -0.9f}};
    for (const auto& g : gaps)
    {
        const std::array<int, 3> got = m_Frame.At(g[0], g[1]);
        const std::array<int, 3> want = StoredBytes(kBackground);
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(want[c], got[c], 2) << "gap " << g[0] << "," << g[1];
    }
    const std::vector<uint8_t>& pixels = m_Frame.Bytes();
    for (size_t p = 0; p < pixels.size(); p += 4)
        ASSERT_FALSE(pixels[p] == 255 && pixels[p + 1] == 0 && pixels[p + 2] == 255) << "a plain-variant pixel at " << p / 4;
}


} // namespace ForwardRenderLoopGLESTestsFile
