// A camera on the deferred shading path on the OpenGL ES device (Mesa):
// one plane lit by one directional light, compared pixel by pixel with the
// Lambert sum the shaders compute on the CPU; the background keeps the
// camera's colour (the final pass only touches object pixels). A second
// case draws a plane whose shader has no deferred pass: it is handed to the
// forward loop and drawn with its forward pass. The light pre-pass path
// lights the same plane through its light buffer.
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/GraphicsSettings.h"
#include "Runtime/Camera/ImageFilters.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/RenderLoops/DeferredLighting.h"
#include "Runtime/Camera/RenderLoops/DeferredShadingRenderLoop.h"
#include "Runtime/Camera/RenderLoops/ForwardShaderRenderLoop.h"
#include "Runtime/Camera/RenderLoops/PrePassRenderLoop.h"
#include "Runtime/Camera/Tests/CameraTestSupport.h"
#include "Runtime/Camera/Tests/FrameSceneTestSupport.h"
#include "Runtime/Camera/Tests/LightTestSupport.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Graphics/MeshRenderer.h"
#include "Runtime/Graphics/Tests/RenderTextureGLESFixture.h"
#include "Runtime/Graphics/Tests/RendererTestSupport.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Shaders/ApplyKeywords.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ShaderNameRegistry.h"
#include "Runtime/Shaders/ShaderRuntime.h"
#include "Runtime/Shaders/Tests/PackedShaderFixture.h"
#include "Runtime/Shaders/Tests/PackedShaderLoading.h"
#include "Runtime/Shaders/Tests/ScopedSharedPassContext.h"
#include "Runtime/TestSupport/ScopedScratchScriptMapper.h"
#include "Runtime/Transform/Transform.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace DeferredShadingGLESTestsFile
{

using ZezadoDad::FastPropertyName;

constexpr int kSize = 64;
const ColorRGBAf kBackground(0.1f, 0.1f, 0.14f, 1.0f);

class DeferredShadingGLESTest : public rendertexturegles::RenderTextureGLESTest
{
protected:
    void SetUp() override
    {
        RenderTextureGLESTest::SetUp();
        if (HasFatalFailure())
            return;
        m_Shaders.emplace();
        AdoptDeviceProgramTypes();
        // The deferred path is chosen only where the device offers it.
        GetGraphicsCaps().hasDeferredRenderLoop = true;
        GetGraphicsCaps().hasPrePassRenderLoop = true;
        m_PassContext.emplace();
        m_Env = std::make_unique<RendererTestEnvironment>(2);
        m_Loop.emplace(m_Hooks);
        InstallDeferredShadingRenderLoop();
        InstallPrePassRenderLoop();
        m_Target = NewTexture(kSize, kSize);
        ASSERT_TRUE(m_Target->Create());

        ShaderPackSource tests;
        std::string error;
        ASSERT_TRUE(ShaderPack::ParseFile(shadertest::kTestShaderPack, tests, error)) << error;
        m_Lit = m_Shaders->Load(tests, "Hidden/Test/Deferred Lit");
        m_ForwardOnly = m_Shaders->Load(tests, "Hidden/Test/Forward Lit");
        Shader* lighting = m_Shaders->Load("Hidden/Internal-DeferredShading");
        Shader* legacy = m_Shaders->Load("Hidden/Internal-PrePassLighting");
        ASSERT_TRUE(legacy != nullptr && legacy->IsSupported());
        Shader* stencil = m_Shaders->Load("Hidden/Internal-StencilWrite");
        Shader* copy = m_Shaders->Load("Hidden/BlitCopy");
        ASSERT_TRUE(m_Lit != nullptr && m_Lit->IsSupported());
        ASSERT_TRUE(lighting != nullptr && lighting->IsSupported());
        ASSERT_TRUE(stencil != nullptr && copy != nullptr);

        m_Mapper.emplace();
        m_Mapper->Add(copy, "Hidden/BlitCopy");
        m_Mapper->Add(stencil, "Hidden/Internal-StencilWrite");

        m_Settings.emplace();
        m_Settings->SetBuiltinShader(GraphicsSettings::kDeferredShading, lighting);
        m_Settings->SetBuiltinShader(GraphicsSettings::kLegacyDeferredLighting, legacy);
        m_Settings->Get().GetBuiltinShaderSettings(GraphicsSettings::kDeferredReflections).m_Mode = BuiltinShaderSettings::kDisabled;
    }

    void TearDown() override
    {
        m_Loop.reset();
        CleanupDeferredShadingRenderLoop();
        CleanupPrepassRenderLoop();
        CleanupDeferredLighting();
        Material* blit = ImageFilters::GetBlitCopyMaterial(ImageFilters::kBlitCopy);
        ImageFilters::CleanupImageFilterGlobals();
        if (blit != nullptr)
            DestroySingleObject(blit);
        m_Scene.DestroyRenderers();
        m_Lights.DestroyAll();
        m_Cameras.DestroyAll();
        m_Env.reset();
        m_Scene.DestroyObjects();
        m_Settings.reset();
        m_Mapper.reset();
        m_Shaders.reset();
        m_PassContext.reset();
        RenderTextureGLESTest::TearDown();
    }

    // A plane of that colour centred at (x, y, z), `size` wide and high.
    void AddPlane(Shader* shader, const ColorRGBAf& color, float x, float y, float z, float size)
    {
        if (m_Plane == nullptr)
            m_Plane = m_Scene.MakeQuad(1.0f, framescenetestsupport::QuadExtras::kFacingNormals);
        m_Scene.AddRenderer(m_Scene.MakeMaterial(shader, color), m_Plane, Vector3f(x, y, z), Vector3f(size, size, 1), "Plane");
    }

    // A directional light turned `degrees` about the x axis from +z.
    Light* AddSun(const ColorRGBAf& color, float degrees)
    {
        Light* sun = m_Lights.Make("Sun", kLightDirectional);
        const float half = degrees * 3.14159265f / 360.0f;
        sun->GetGameObject().QueryComponent<Transform>()->SetRotation(Quaternionf(std::sin(half), 0.0f, 0.0f, std::cos(half)));
        sun->UpdateLightDataTransforms();
        sun->SetColor(color);
        return sun;
    }

    // A perspective camera at the origin looking along +z on that path
    // (deferred shading by default), rendered off screen into the target.
    void Render(int path = kRenderPathDeferred, bool hdr = false)
    {
        Camera* camera = m_Cameras.Make("Camera");
        ASSERT_NE(nullptr, camera);
        camera->SetRenderingPath(path);
        camera->SetHDR(hdr);
        if (hdr)
        {
            TierGraphicsSettings tier;
            tier.useHDR = true;
            m_Settings->SetEveryTier(tier);
        }
        camera->SetNear(0.3f);
        camera->SetFar(20.0f);
        camera->SetClearFlags(kCameraClearSolidColor);
        camera->SetBackgroundColor(kBackground);
        camera->SetTargetTexture(m_Target);
        ASSERT_EQ(path, camera->CalculateRenderingPath());
        GetRenderManager().RenderOffscreenCameras();
        ASSERT_TRUE(m_Frame.ReadBack(*m_Device, m_Target, kSize));
    }

    void ExpectPixel(int px, int py, const ColorRGBAf& expected, int tolerance, const char* what)
    {
        const std::array<int, 3> got = m_Frame.Pixel(px, py);
        const std::array<int, 3> want = framescenetestsupport::StoredBytes(expected);
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(want[c], got[c], tolerance) << what << " channel " << c << " got " << got[0] << "," << got[1] << "," << got[2];
    }

    lighttestsupport::ScopedLightManager m_Manager;
    lighttestsupport::LightMaker m_Lights;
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
    Shader* m_Lit = nullptr;
    Shader* m_ForwardOnly = nullptr;
    Mesh* m_Plane = nullptr;
    RenderTexture* m_Target = nullptr;
    framescenetestsupport::FramePixels m_Frame;
    std::optional<testsupport::ScopedScratchScriptMapper> m_Mapper;
    std::optional<cameratestsupport::ScopedGraphicsSettings> m_Settings;
};

TEST_F(DeferredShadingGLESTest, OneDirectionalLightOverAPlaneMatchesTheLambertSum)
{
    const ColorRGBAf albedo(1.0f, 0.5f, 0.25f, 1.0f), light(0.8f, 0.6f, 1.0f, 1.0f);
    AddPlane(m_Lit, albedo, 0.0f, 0.0f, 4.0f, 2.0f);
    Light* sun = AddSun(light, 60.0f);
    Render();
    if (HasFatalFailure())
        return;
    // The plane faces -z, towards the camera; the light travels along its
    // forward axis, so it comes from the camera's side when that points
    // into +z.
    const Vector3f forward = sun->GetLightData().GetForward();
    const float lambert = std::max(0.0f, forward.z);
    ASSERT_NEAR(0.5f, lambert, 1e-3f) << "60 degrees off the view axis";
    // The shader gets the light's final colour (linearised in the linear
    // colour space).
    const ColorRGBAf& final = sun->GetLightData().m_FinalColor;
    const ColorRGBAf lit(albedo.r * final.r * lambert, albedo.g * final.g * lambert, albedo.b * final.b * lambert, 1.0f);
    struct Probe
    {
        int x, y;
        ColorRGBAf expected;
        const char* what;
    };
    // The plane spans 2 / (2 x 4 tan 30 deg) of the view: the middle 43 %.
    const Probe table[] = {
        {kSize / 2, kSize / 2, lit, "plane centre"},
        {kSize / 2 - 10, kSize / 2 + 10, lit, "plane, upper left"},
        {2, 2, kBackground, "background, lower left corner"},
        {kSize - 3, kSize - 3, kBackground, "background, upper right corner"},
    };
    for (const Probe& p : table)
        ExpectPixel(p.x, p.y, p.expected, 3, p.what);
}

// Two lights: the second must add to the first (in the encoded low-range
// buffer, multiply into it), not replace it.
TEST_F(DeferredShadingGLESTest, TwoLightsAddUp)
{
    const ColorRGBAf albedo(0.6f, 0.8f, 1.0f, 1.0f), red(1.0f, 0.0f, 0.0f, 1.0f), blue(0.0f, 0.4f, 1.0f, 1.0f);
    AddPlane(m_Lit, albedo, 0.0f, 0.0f, 4.0f, 2.0f);
    Light* first = AddSun(red, 60.0f);
    Light* second = AddSun(blue, -40.0f);
    Render();
    if (HasFatalFailure())
        return;
    ColorRGBAf sum(0, 0, 0, 1);
    for (const Light* light : {first, second})
    {
        const float lambert = std::max(0.0f, light->GetLightData().GetForward().z);
        const ColorRGBAf& final = light->GetLightData().m_FinalColor;
        sum.r += albedo.r * final.r * lambert;
        sum.g += albedo.g * final.g * lambert;
        sum.b += albedo.b * final.b * lambert;
    }
    ExpectPixel(kSize / 2, kSize / 2, sum, 3, "both lights");
}

TEST_F(DeferredShadingGLESTest, APlaneWithoutDeferredPassIsDrawnForwardAfterTheDeferredOne)
{
    const ColorRGBAf albedo(0.2f, 0.9f, 0.4f, 1.0f), light(1.0f, 1.0f, 1.0f, 1.0f);
    AddPlane(m_Lit, albedo, -1.2f, 0.0f, 4.0f, 1.0f);
    ASSERT_TRUE(m_ForwardOnly != nullptr && m_ForwardOnly->IsSupported());
    const ColorRGBAf forwardColor(0.9f, 0.3f, 0.6f, 1.0f);
    AddPlane(m_ForwardOnly, forwardColor, 1.2f, 0.0f, 4.0f, 1.0f);
    Light* sun = AddSun(light, 60.0f);
    Render();
    if (HasFatalFailure())
        return;
    const float lambert = std::max(0.0f, sun->GetLightData().GetForward().z);
    // Left plane: deferred, Lambert-lit. Right plane: its forward base pass
    // (colour x main light colour, no angle).
    const int left = int((0.5f - 1.2f / (2.0f * 4.0f * std::tan(3.14159265f / 6.0f))) * kSize);
    const int right = kSize - 1 - left;
    ExpectPixel(left, kSize / 2, ColorRGBAf(albedo.r * lambert, albedo.g * lambert, albedo.b * lambert, 1.0f), 3, "deferred plane");
    ExpectPixel(right, kSize / 2, forwardColor, 3, "forward plane");
    ExpectPixel(kSize / 2, kSize / 2, kBackground, 3, "between the planes");
}

// The light pre-pass path: the light buffer holds light alone and the
// objects' final pass multiplies their colour in.
TEST_F(DeferredShadingGLESTest, ThePrePassPathLightsThePlaneAlike)
{
    const ColorRGBAf albedo(0.9f, 0.6f, 0.3f, 1.0f), light(0.7f, 1.0f, 0.5f, 1.0f);
    AddPlane(m_Lit, albedo, 0.0f, 0.0f, 4.0f, 2.0f);
    Light* sun = AddSun(light, 60.0f);
    Render(kRenderPathPrePass);
    if (HasFatalFailure())
        return;
    const float lambert = std::max(0.0f, sun->GetLightData().GetForward().z);
    const ColorRGBAf& final = sun->GetLightData().m_FinalColor;
    ExpectPixel(kSize / 2, kSize / 2, ColorRGBAf(albedo.r * final.r * lambert, albedo.g * final.g * lambert, albedo.b * final.b * lambert, 1.0f), 3,
                "plane centre");
    ExpectPixel(2, 2, kBackground, 3, "background");
}

// With HDR the lighting buffer is the camera's floating-point target:
// lights add straight into it (two here, so that replacing would show) and
// no combine pass runs.
TEST_F(DeferredShadingGLESTest, WithHDRLightsAddIntoTheCameraTarget)
{
    const ColorRGBAf albedo(0.6f, 0.8f, 1.0f, 1.0f), red(1.0f, 0.0f, 0.0f, 1.0f), blue(0.0f, 0.4f, 1.0f, 1.0f);
    AddPlane(m_Lit, albedo, 0.0f, 0.0f, 4.0f, 2.0f);
    Light* first = AddSun(red, 60.0f);
    Light* second = AddSun(blue, -40.0f);
    Render(kRenderPathDeferred, true);
    if (HasFatalFailure())
        return;
    ColorRGBAf sum(0, 0, 0, 1);
    for (const Light* light : {first, second})
    {
        const float lambert = std::max(0.0f, light->GetLightData().GetForward().z);
        const ColorRGBAf& final = light->GetLightData().m_FinalColor;
        sum.r += albedo.r * final.r * lambert;
        sum.g += albedo.g * final.g * lambert;
        sum.b += albedo.b * final.b * lambert;
    }
    ExpectPixel(kSize / 2, kSize / 2, sum, 3, "both lights");
    ExpectPixel(2, 2, kBackground, 3, "background");
}

} // namespace DeferredShadingGLESTestsFile
