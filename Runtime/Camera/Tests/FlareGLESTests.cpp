// A lens-flare element drawn with the packed flare shader on the OpenGL ES
// device (Mesa): the element's quad, written by the flare geometry job,
// samples a texture of four distinct quarters, tinted by the element colour
// and added onto a black target, so a flipped or mirrored UV table, a
// dropped vertex colour or a wrong blend fails.
#include "Runtime/Shaders/Tests/PackedShaderLoading.h"
#include "Runtime/Shaders/Tests/ScopedSharedPassContext.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Camera/Flare.h"
#include "Runtime/Camera/FlareGeometry.h"
#include "Runtime/Camera/FlareLayer.h"
#include "Runtime/Camera/RenderLoops/ForwardShaderRenderLoop.h"
#include "Runtime/Camera/Tests/LightTestSupport.h"
#include "Runtime/Camera/GraphicsSettings.h"
#include "Runtime/Camera/Tests/CameraTestSupport.h"
#include "Runtime/Graphics/Mesh/MeshVertexFormat.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Graphics/MeshMaterialDraw.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/Tests/RenderTextureGLESFixture.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Misc/TimeManager.h"
#include "Runtime/Shaders/ApplyKeywords.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Shaders/SharedPassContext.h"
#include "Runtime/Shaders/Tests/PackedShaderFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace FlareGLESTestsFile
{

using ZezadoDad::FastPropertyName;
using Colors = std::array<std::array<uint8_t, 4>, 4>; // bottom-left, bottom-right, top-left, top-right
const Colors kQuarters = {{{230, 40, 40, 255}, {40, 200, 60, 255}, {50, 70, 220, 255}, {240, 220, 50, 255}}};

class FlareGLESTest : public rendertexturegles::RenderTextureGLESTest
{
protected:
    static constexpr int kWidth = 64, kHeight = 48;

    void SetUp() override
    {
        RenderTextureGLESTest::SetUp();
        if (HasFatalFailure())
            return;
        m_Shaders.emplace();
        AdoptDeviceProgramTypes();
        m_Target = NewTexture(kWidth, kHeight);
        ASSERT_TRUE(m_Target->Create());
        ASSERT_TRUE(RenderTexture::SetActive(m_Target));
    }

    void TearDown() override
    {
        for (Object* object : m_Objects)
            DestroySingleObject(object);
        m_Shaders.reset();
        RenderTextureGLESTest::TearDown();
    }

    Texture2D* MakeTexture()
    {
        Texture2D* texture = Object::Produce<Texture2D>();
        texture->Reset();
        EXPECT_TRUE(texture->InitTexture(4, 4, kTexFormatRGBA32, kTextureCreationNone, 1, 1));
        std::vector<ColorRGBA32> pixels(16);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
            {
                const auto& c = kQuarters[(y >= 2 ? 2 : 0) + (x >= 2 ? 1 : 0)];
                pixels[size_t(y) * 4 + x] = ColorRGBA32(c[0], c[1], c[2], c[3]);
            }
        texture->SetPixels32(0, pixels.data(), 16);
        texture->GetSettingsForEdit().m_FilterMode = kTexFilterNearest;
        texture->GetSettingsForEdit().m_WrapU = texture->GetSettingsForEdit().m_WrapV = kTexWrapClamp;
        texture->Apply(false, false);
        m_Objects.push_back(texture);
        return texture;
    }

    // One element of the whole-texture layout, centred on the view axis,
    // 1.5 units across; `tint` is the element colour.
    Mesh* MakeElementMesh(const ColorRGBAf& tint)
    {
        FlareRenderHeader header;
        header.view.SetIdentity();
        header.inverseView.SetIdentity();
        header.position = Vector3f(0, 0, -0.5f);
        header.brightness = 1.0f;
        header.textureLayout = 2;
        header.elementCount = 1;
        const FlareElement element = {0, 1.0f, 150.0f, tint, false, false, false, false};
        FlareVertex vertices[4];
        uint16_t indices[6];
        WriteFlareGeometry(header, &element, vertices, indices, false);

        Vector3f positions[4];
        ColorRGBA32 colours[4];
        float uv[8];
        uint32_t triangles[6];
        for (int i = 0; i < 4; ++i)
        {
            positions[i] = vertices[i].position;
            colours[i] = vertices[i].color;
            uv[2 * i] = vertices[i].uv.x;
            uv[2 * i + 1] = vertices[i].uv.y;
        }
        std::copy(indices, indices + 6, triangles);
        Mesh* mesh = Object::Produce<Mesh>();
        mesh->Reset();
        mesh->SetVertices(positions, 4);
        mesh->SetColors(colours, 4);
        mesh->SetUv(0, uv, 2, 4);
        mesh->SetIndices(triangles, 6, 0, kPrimitiveTriangles);
        m_Objects.push_back(mesh);
        return mesh;
    }

    bool Draw(Mesh& mesh, Material& material)
    {
        m_Device->SetViewport(RectInt(0, 0, kWidth, kHeight));
        m_Device->Clear(kGfxClearAll, ColorRGBAf(0, 0, 0, 0), 1.0f, 0);
        Matrix4x4f projection;
        projection.SetOrtho(-1, 1, -1, 1, -1, 1);
        m_Device->SetViewMatrix(Matrix4x4f::identity);
        m_Device->SetProjectionMatrix(projection);
        m_Device->UpdateViewProjectionMatrix();
        ShaderPassContext context;
        return DrawMeshWithMaterial(mesh, 0, material, 0, context, Matrix4x4f::identity);
    }

    void ExpectPicture(const float scale[4], const char* what)
    {
        std::vector<uint8_t> pixels(size_t(kWidth) * kHeight * 4, 0x55);
        ImageReference image(kWidth, kHeight, kWidth * 4, kFormatRGBA8_UNorm, pixels.data());
        ASSERT_TRUE(m_Device->ReadbackImage(image, 0, 0, kWidth, kHeight, 0, 0)) << what;
        struct Point { float x, y; int quarter; };
        const Point table[] = {{0.3f, 0.3f, 0}, {0.7f, 0.3f, 1}, {0.3f, 0.7f, 2}, {0.7f, 0.7f, 3},
                               {0.05f, 0.05f, -1}, {0.95f, 0.95f, -1}};
        for (const Point& p : table)
        {
            const int x = int(p.x * kWidth), y = int(p.y * kHeight);
            const uint8_t* got = &pixels[(size_t(y) * kWidth + x) * 4];
            for (int c = 0; c < 4; ++c)
            {
                const int expected = p.quarter < 0 ? 0 : int(kQuarters[p.quarter][c] * scale[c] + 0.5f);
                EXPECT_NEAR(int(got[c]), expected, 2) << what << " at (" << x << ", " << y << "), channel " << c;
            }
        }
    }

    shadertest::ScopedBuiltinParamNames m_Names;
    std::optional<shadertest::ScopedPackedShaders> m_Shaders;
    std::vector<Object*> m_Objects;
    RenderTexture* m_Target = nullptr;
};

TEST_F(FlareGLESTest, AnElementShowsItsTextureUprightTintedByItsColour)
{
    Shader* shader = m_Shaders->Load("Hidden/Internal-Flare");
    ASSERT_TRUE(shader != nullptr && shader->IsSupported());
    Material* material = Material::CreateMaterial(shader, Object::kHideNone);
    m_Objects.push_back(material);
    material->SetTexture(FastPropertyName("_FlareTexture"), MakeTexture());

    ASSERT_TRUE(Draw(*MakeElementMesh(ColorRGBAf(1, 1, 1, 1)), *material));
    const float white[4] = {1, 1, 1, 1};
    ExpectPicture(white, "white element");

    // The element colour reaches the fragment per channel (red kept, green
    // halved, blue dropped).
    ASSERT_TRUE(Draw(*MakeElementMesh(ColorRGBAf(1, 0.5f, 0, 1)), *material));
    const float tinted[4] = {1, 128.0f / 255.0f, 0, 1};
    ExpectPicture(tinted, "tinted element");
}


// The manager's own draw: a source straight ahead of a camera away from
// the origin, its one element on the view axis at the source's depth,
// stepped to full visibility by the visibility jobs and written by a
// geometry job into the shared buffers. A source that leaves the view
// fades out by half the step and is no longer drawn.
class FlareRenderTest : public FlareGLESTest
{
protected:
    static constexpr int kFlareID = 4242;

    void SetUp() override
    {
        FlareGLESTest::SetUp();
        if (HasFatalFailure())
            return;
        m_PassContext.emplace();
        ASSERT_NE(GetRenderManagerPtr(), nullptr);
        m_PreviousCamera = GetRenderManager().GetCurrentCameraPtr();
        Shader* shader = m_Shaders->Load("Hidden/Internal-Flare");
        ASSERT_TRUE(shader != nullptr && shader->IsSupported());
        m_Settings.emplace();
        m_Settings->SetBuiltinShader(GraphicsSettings::kLensFlare, shader);
        s_Texture = MakeTexture();
        FlareManager::SetAssetResolver(&Resolve);

        m_Camera = m_Maker.Make("FlareCamera");
        ASSERT_NE(m_Camera, nullptr);
        m_Camera->SetTargetTexture(m_Target);
        m_Camera->SetAspect(float(kWidth) / float(kHeight));
        m_Transform = m_Camera->GetGameObject().QueryComponent<Transform>();
        m_Transform->SetPosition(Vector3f(3, -2, 5));
        GetRenderManager().SetCurrentCamera(m_Camera);
        m_Manager->GetOrCreateCameraVisibility(m_Camera->GetInstanceID());

        m_Source = CreateGameObject("FlareSource", "Transform", nullptr);
        ASSERT_NE(m_Source, nullptr);
        m_Source->QueryComponent<Transform>()->SetPosition(Vector3f(3, -2, 15));
        m_Handle = m_Manager->AddFlare(FlareManager::kLight);
        m_Manager->UpdateFlare(m_Handle, kFlareID, m_Source->QueryComponent<Transform>(), false, 1.0f, ColorRGBAf(1, 1, 1, 1), 3.0f,
                               0xFFFFFFFFu, 6u);
    }

    void TearDown() override
    {
        FlareManager::SetAssetResolver(nullptr);
        m_Manager.reset();
        if (m_Source != nullptr)
            DestroyObjectHighLevel_Internal(m_Source);
        if (GetRenderManagerPtr() != nullptr)
            GetRenderManager().SetCurrentCamera(m_PreviousCamera);
        m_Maker.DestroyAll();
        m_Settings.reset();
        m_PassContext.reset();
        DropMeshVertexFormatDeclarations();
        FlareGLESTest::TearDown();
    }

    static bool Resolve(int id, FlareManager::FlareAsset& out)
    {
        if (id != kFlareID)
            return false;
        // One element on the view axis (t = 1), 0.4 x 10 units across at
        // the source's depth of 10: two thirds of the view's height.
        static const FlareElement element = {0, 1.0f, 40.0f, ColorRGBAf(1, 1, 1, 1), false, false, false, false};
        out.elements = &element;
        out.elementCount = 1;
        out.texture = s_Texture;
        out.textureLayout = 2;
        out.useFog = false;
        return true;
    }

    void Render()
    {
        m_Device->SetViewport(RectInt(0, 0, kWidth, kHeight));
        m_Device->Clear(kGfxClearAll, ColorRGBAf(0, 0, 0, 0), 1.0f, 0);
        m_Device->SetProjectionMatrix(m_Camera->GetProjectionMatrix());
        m_Device->SetViewMatrix(m_Camera->GetWorldToCameraMatrix());
        m_Manager->RenderFlares(m_Camera->GetWorldToCameraMatrix());
    }

    float Visibility() { return (*m_Manager->FindCameraVisibility(m_Camera->GetInstanceID()))[size_t(m_Handle)]; }

    static inline Texture2D* s_Texture = nullptr;
    cameratestsupport::ScopedCameraEnvironment m_Environment;
    cameratestsupport::CameraMaker m_Maker;
    std::unique_ptr<FlareManager> m_Manager = std::make_unique<FlareManager>();
    std::optional<cameratestsupport::ScopedGraphicsSettings> m_Settings;
    Camera* m_PreviousCamera = nullptr;
    Camera* m_Camera = nullptr;
    Transform* m_Transform = nullptr;
    GameObject* m_Source = nullptr;
    int m_Handle = -1;
    std::optional<shadertest::ScopedSharedPassContext> m_PassContext;
};

TEST_F(FlareRenderTest, AVisibleSourceFadesInIsDrawnUprightAndFadesOutAtHalfSpeed)
{
    // Each draw steps the visibility by fade speed x the frame's delta time.
    const float step = 3.0f * GetTimeManager().GetDeltaTime();
    ASSERT_GT(step, 0.0f);
    Render();
    EXPECT_NEAR(Visibility(), std::min(step, 1.0f), 1e-5f);
    int draws = 1;
    while (Visibility() < 1.0f && draws < 1000)
    {
        const float before = Visibility();
        Render();
        ++draws;
        EXPECT_NEAR(Visibility(), std::min(before + step, 1.0f), 1e-5f);
    }
    const float white[4] = {1, 1, 1, 1};
    ExpectPicture(white, "visible flare");

    // Moved far to the side, the source leaves the viewport: half the step
    // out, and once at 0 nothing is drawn. (A source straight behind the
    // camera projects into the viewport and is not tested against the
    // near plane, so only leaving sideways hides it.)
    m_Source->QueryComponent<Transform>()->SetPosition(Vector3f(103, -2, 15));
    Render();
    EXPECT_NEAR(Visibility(), std::max(1.0f - 0.5f * step, 0.0f), 1e-5f);
    for (int i = 0; i < 2000 && Visibility() > 0.0f; ++i)
        Render();
    EXPECT_EQ(Visibility(), 0.0f);
    const float black[4] = {0, 0, 0, 0};
    ExpectPicture(black, "hidden flare");
}

// With graphics threaded the flare's geometry jobs (vertices and indices)
// are scheduled, put and drawn by the render worker.
class FlareRenderThreadedTest : public FlareRenderTest
{
protected:
    FlareRenderThreadedTest() { m_Threaded = true; }
};

TEST_F(FlareRenderThreadedTest, AFlareDrawnThroughTheRenderWorkerShowsAsDrawnDirectly)
{
    ASSERT_TRUE(IsGfxDevice() && GetGfxDevice() != GetRealGfxDevice()) << "graphics are threaded";
    for (int draws = 0; draws < 1000 && Visibility() < 1.0f; ++draws)
    {
        Render();
        m_Device->EndDynamicVBOFrame();
    }
    ASSERT_EQ(1.0f, Visibility());
    const float white[4] = {1, 1, 1, 1};
    ExpectPicture(white, "threaded flare");
}

TEST_F(FlareRenderTest, ACameraWithoutAVisibilityArrayDrawsNothing)
{
    m_Manager->RemoveCamera(m_Camera->GetInstanceID());
    Render();
    const float black[4] = {0, 0, 0, 0};
    ExpectPicture(black, "no visibility array");
    EXPECT_EQ(m_Manager->FindCameraVisibility(m_Camera->GetInstanceID()), nullptr);
}


// The whole road: a light with a flare asset, a camera with a flare layer
// rendered by the render manager into its texture. The light's one element
// lands on the view axis upright with the texture's quarters; without the
// layer the texture keeps the camera's black.
class LightFlareGLESTest : public FlareGLESTest
{
protected:
    void SetUp() override
    {
        FlareGLESTest::SetUp();
        if (HasFatalFailure())
            return;
        m_PassContext.emplace();
        m_MadeManager = GetFlareManager() == nullptr;
        if (m_MadeManager)
            InitializeFlareManager();
        Shader* shader = m_Shaders->Load("Hidden/Internal-Flare");
        ASSERT_TRUE(shader != nullptr && shader->IsSupported());
        m_Settings.emplace();
        m_Settings->SetBuiltinShader(GraphicsSettings::kLensFlare, shader);
        m_PreviousFunctions = GetRenderLoopFunctions();
        InstallForwardShaderRenderLoop();
        RenderManager::SetHooks(RenderManagerHooks());
    }

    void TearDown() override
    {
        m_Lights.DestroyAll();
        m_Maker.DestroyAll();
        SetRenderLoopFunctions(m_PreviousFunctions);
        m_Settings.reset();
        if (m_MadeManager)
            CleanupFlareManager();
        m_PassContext.reset();
        DropMeshVertexFormatDeclarations();
        FlareGLESTest::TearDown();
    }

    cameratestsupport::ScopedCameraEnvironment m_Environment;
    cameratestsupport::ScopedRenderManagerHooks m_Hooks;
    cameratestsupport::CameraMaker m_Maker;
    lighttestsupport::ScopedLightManager m_LightManager;
    lighttestsupport::LightMaker m_Lights;
    std::optional<cameratestsupport::ScopedGraphicsSettings> m_Settings;
    RenderLoopFunctions m_PreviousFunctions;
    std::optional<shadertest::ScopedSharedPassContext> m_PassContext;
    bool m_MadeManager = false;
};

TEST_F(LightFlareGLESTest, ALightsFlareDrawsThroughACameraWithAFlareLayerOnly)
{
    Flare* flare = Object::Produce<Flare>();
    flare->Reset();
    m_Objects.push_back(flare);
    // One element on the view axis (t = 1), 0.4 x 10 units across at the
    // source's depth of 10: two thirds of the view's height.
    const FlareElement element = {0, 1.0f, 40.0f, ColorRGBAf(1, 1, 1, 1), false, false, false, false};
    flare->SetElements(&element, 1);
    flare->SetTexture(PPtr<Texture>(MakeTexture()));
    flare->SetTextureLayout(2);
    flare->SetUseFog(false);
    Light* light = m_Lights.Make("Lamp", kLightPoint, Vector3f(3, -2, 15));
    ASSERT_NE(light, nullptr);
    light->SetFlare(flare->GetInstanceID());

    Camera* camera = m_Maker.Make("FlareCamera");
    ASSERT_NE(camera, nullptr);
    camera->GetGameObject().QueryComponent<Transform>()->SetPosition(Vector3f(3, -2, 5));
    camera->SetTargetTexture(m_Target);
    camera->SetAspect(float(kWidth) / float(kHeight));
    camera->SetClearFlags(kCameraClearSolidColor);
    camera->SetBackgroundColor(ColorRGBAf(0, 0, 0, 0));

    const float black[4] = {0, 0, 0, 0};
    GetRenderManager().RenderOffscreenCameras();
    ASSERT_TRUE(RenderTexture::SetActive(m_Target));
    ExpectPicture(black, "no flare layer");

    FlareLayer* layer = Object::Produce<FlareLayer>();
    layer->Reset();
    camera->GetGameObject().AddComponentInternal(layer);
    ASSERT_TRUE(layer->GetEnabled());
    // Each frame steps the camera's visibility of the source towards 1.
    const dynamic_array<float>* visibility = GetFlareManager()->FindCameraVisibility(camera->GetInstanceID());
    ASSERT_NE(visibility, nullptr) << "the flare layer made the camera's values";
    const size_t handle = size_t(light->GetFlareHandle());
    for (int frame = 0; frame < 1000 && (handle >= visibility->size() || (*visibility)[handle] < 1.0f); ++frame)
        GetRenderManager().RenderOffscreenCameras();
    ASSERT_LT(handle, visibility->size());
    EXPECT_EQ(1.0f, (*visibility)[handle]);
    ASSERT_TRUE(RenderTexture::SetActive(m_Target));
    const float white[4] = {1, 1, 1, 1};
    ExpectPicture(white, "with a flare layer");
}

}
