// A shadow-casting sun through a whole camera frame on the OpenGL ES device
// (Mesa): the camera's cull finds the light and its casters, the forward
// loop draws the shadow map, collects it in screen space from the camera's
// depth and the lit pass darkens what the caster hides from the light.
// Checked pixel by pixel against the lit colours computed on the CPU: the
// caster's shadow lands where the light's direction carries it (so a
// flipped or wrong light matrix misses), everything else keeps its lit
// colour, and with the light's shadows off nothing is dark.
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/GraphicsSettings.h"
#include "Runtime/Camera/RenderLoops/ForwardShaderRenderLoop.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/Shadows/ScreenSpaceShadows.h"
#include "Runtime/Camera/Tests/CameraTestSupport.h"
#include "Runtime/Camera/Tests/FrameSceneTestSupport.h"
#include "Runtime/Camera/Tests/LightTestSupport.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Graphics/MeshRenderer.h"
#include "Runtime/Graphics/Tests/RenderTextureGLESFixture.h"
#include "Runtime/Graphics/Tests/RendererTestSupport.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Misc/Tests/SettingsTestSupport.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Tests/PackedShaderFixture.h"
#include "Runtime/Shaders/Tests/PackedShaderLoading.h"
#include "Runtime/Shaders/Tests/ScopedSharedPassContext.h"
#include "Runtime/Transform/Transform.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace ForwardShadowsGLESTestsFile
{

using ZezadoDad::FastPropertyName;

constexpr int kSize = 64;
const ColorRGBAf kBackground(0.1f, 0.1f, 0.14f, 1.0f);
const ColorRGBAf kGround(1.0f, 0.5f, 1.0f, 1.0f);
const ColorRGBAf kCaster(0.2f, 1.0f, 0.6f, 1.0f);
const ColorRGBAf kSun(0.6f, 0.8f, 0.4f, 1.0f);

class ForwardShadowsGLESTest : public rendertexturegles::RenderTextureGLESTest
{
protected:
    void SetUp() override
    {
        RenderTextureGLESTest::SetUp();
        if (HasFatalFailure())
            return;
        m_Shaders.emplace();
        // The frame asks the capabilities for depth textures and shadow
        // maps: this device's, for the test's length.
        m_SavedCaps = std::make_unique<GraphicsCaps>(GetGraphicsCaps());
        GetGraphicsCaps() = static_cast<GfxDeviceGLES*>(m_Device)->GetCaps();
        m_PassContext.emplace();
        m_Env = std::make_unique<RendererTestEnvironment>(2);
        m_Loop.emplace(m_Hooks);
        m_Target = NewTexture(kSize, kSize);
        ASSERT_TRUE(m_Target->Create());

        m_Lit = m_Shaders->LoadTest("Hidden/Test/Forward Shadowed");
        ASSERT_TRUE(m_Lit != nullptr && m_Lit->IsSupported());
        Shader* collect = m_Shaders->Load("Hidden/Internal-ScreenSpaceShadows");
        ASSERT_TRUE(collect != nullptr && collect->IsSupported());

        m_PreviousQuality = GetManagerPtrFromContext(ManagerContext::kQualitySettings);
        m_Quality = settings_test_support::Make<QualitySettings>();
        dynamic_array<QualitySetting> levels(kMemTempAlloc);
        levels.resize_initialized(1, QualitySetting());
        levels[0].shadows = 1;
        levels[0].shadowDistance = 8.0f;
        levels[0].shadowCascades = 1;
        levels[0].shadowResolution = 3;
        levels[0].pixelLightCount = 4;
        m_Quality->SetQualityLevels(levels, 0);
        SetManagerPtrInContext(ManagerContext::kQualitySettings, m_Quality.get());
        m_Graphics.emplace(true);
        m_Graphics->SetBuiltinShader(GraphicsSettings::kScreenSpaceShadows, collect);
        TierGraphicsSettings tier;
        tier.useCascadedShadowMaps = true;
        tier.renderingPath = kRenderPathForward;
        m_Graphics->SetEveryTier(tier);
    }

    void TearDown() override
    {
        m_Loop.reset();
        m_Scene.DestroyRenderers();
        m_Lights.DestroyAll();
        m_Cameras.DestroyAll();
        m_Env.reset();
        CleanupShadows();
        m_Graphics.reset();
        if (m_Quality != nullptr)
            SetManagerPtrInContext(ManagerContext::kQualitySettings, m_PreviousQuality);
        m_Quality.reset();
        m_Scene.DestroyObjects();
        m_Shaders.reset();
        m_PassContext.reset();
        if (m_SavedCaps != nullptr)
            GetGraphicsCaps() = *m_SavedCaps;
        RenderTextureGLESTest::TearDown();
    }

    // A quad renderer covering [x0, x1] x [y0, y1] at depth z in that colour.
    void AddQuad(const ColorRGBAf& color, float x0, float x1, float y0, float y1, float z)
    {
        if (m_Quad == nullptr)
            m_Quad = m_Scene.MakeQuad();
        m_Scene.AddRendererCovering(m_Scene.MakeMaterial(m_Lit, color), m_Quad, x0, x1, y0, y1, z);
    }

    // The sun shines along the camera's view, turned about y so that a
    // caster's shadow lands beside it; returns its direction.
    Vector3f AddSun(int shadowType)
    {
        Light* sun = m_Lights.Make("Sun", kLightDirectional, Vector3f(0, 0, 0));
        sun->GetGameObject().QueryComponent<Transform>()->SetRotation(AxisAngleToQuaternion(Vector3f(0, 1, 0), 0.6f));
        sun->UpdateLightDataTransforms();
        sun->SetColor(kSun);
        sun->SetShadowType(shadowType);
        sun->SetShadowStrength(1.0f);
        sun->SetShadowNormalBias(0.0f);
        return sun->GetLightData().GetForward();
    }

    // A camera at the origin looking along +z, rendered into the target by
    // the render manager: perspective with a 60 degree field of view, or
    // orthographic seeing [-1, 1] x [-1, 1].
    void Render(bool orthographic = false)
    {
        m_Orthographic = orthographic;
        Camera* camera = m_Cameras.Make("Camera");
        ASSERT_NE(nullptr, camera);
        camera->SetVerticalFieldOfView(60.0f);
        camera->SetOrthographic(orthographic);
        camera->SetOrthographicSize(1.0f);
        camera->SetNear(0.1f);
        camera->SetFar(20.0f);
        camera->SetClearFlags(kCameraClearSolidColor);
        camera->SetBackgroundColor(kBackground);
        camera->SetTargetTexture(m_Target);
        GetRenderManager().RenderOffscreenCameras();
        ASSERT_TRUE(m_Frame.ReadBack(*m_Device, m_Target, kSize));
    }

    // The pixel that shows the world point (x, y, z).
    std::array<int, 3> At(float x, float y, float z) const
    {
        const float t = m_Orthographic ? 1.0f : std::tan(30.0f * 3.14159265f / 180.0f) * z;
        const int px = int((x / t + 1.0f) * 0.5f * kSize), py = int((y / t + 1.0f) * 0.5f * kSize);
        if (px < 0 || py < 0 || px >= kSize || py >= kSize)
        {
            ADD_FAILURE() << "(" << x << ", " << y << ", " << z << ") is outside the view";
            return {-1, -1, -1};
        }
        return m_Frame.Pixel(px, py);
    }

    static std::array<int, 3> Lit(const ColorRGBAf& surface)
    {
        return {int(surface.r * kSun.r * 255.0f + 0.5f), int(surface.g * kSun.g * 255.0f + 0.5f), int(surface.b * kSun.b * 255.0f + 0.5f)};
    }

    // Ground at depth 5 over the whole view; the caster, one unit nearer,
    // covers [-0.5, -0.1] x [0, 0.4] (off centre in both axes).
    void AddScene()
    {
        AddQuad(kGround, -4.0f, 4.0f, -4.0f, 4.0f, 5.0f);
        AddQuad(kCaster, -0.5f, -0.1f, 0.0f, 0.4f, 4.0f);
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
    std::unique_ptr<GraphicsCaps> m_SavedCaps;
    settings_test_support::Owned<QualitySettings> m_Quality;
    std::optional<cameratestsupport::ScopedGraphicsSettings> m_Graphics;
    Object* m_PreviousQuality = nullptr;
    TransformFactory m_Transforms;
    framescenetestsupport::SceneObjects m_Scene{m_Transforms};
    std::optional<framescenetestsupport::ScopedForwardLoop> m_Loop;
    Shader* m_Lit = nullptr;
    Mesh* m_Quad = nullptr;
    RenderTexture* m_Target = nullptr;
    framescenetestsupport::FramePixels m_Frame;
    bool m_Orthographic = false;
};

struct Probe
{
    float x, y;
    const char* what;
};

class ForwardShadowsGLESCameraTest : public ForwardShadowsGLESTest, public ::testing::WithParamInterface<bool>
{
};

TEST_P(ForwardShadowsGLESCameraTest, TheCastersShadowDarkensTheGroundWhereTheLightCarriesIt)
{
    AddScene();
    const Vector3f d = AddSun(1);
    ASSERT_GT(d.x, 0.2f);
    ASSERT_GT(d.z, 0.5f);
    Render(GetParam());
    if (HasFatalFailure())
        return;
    // The caster's corners carried along the light onto the ground.
    const float shift = d.x / d.z;
    const float sx0 = -0.5f + shift, sx1 = -0.1f + shift;
    ASSERT_GT(sx0, -0.1f) << "the shadow must land beside the caster for this scene";
    const Probe shadowed[] = {
        {(sx0 + sx1) * 0.5f, 0.2f, "the middle of the shadow"},
        {sx0 + 0.08f, 0.06f, "near its lower left"},
        {sx1 - 0.08f, 0.34f, "near its upper right"},
    };
    const std::array<int, 3> ground = Lit(kGround);
    for (const Probe& p : shadowed)
    {
        const std::array<int, 3> got = At(p.x, p.y, 5.0f);
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(0, got[c], 2) << p.what << " channel " << c << " got " << got[0] << "," << got[1] << "," << got[2];
    }
    const Probe lit[] = {
        {(sx0 + sx1) * 0.5f, -0.3f, "below the shadow (where a flipped one would fall)"},
        {(sx0 + sx1) * 0.5f, 0.7f, "above the shadow"},
        {sx1 + 0.2f, 0.2f, "right of the shadow"},
        {-1.0f, 0.2f, "left of the caster"},
        {-0.9f, -0.9f, "a far corner"},
    };
    for (const Probe& p : lit)
    {
        const std::array<int, 3> got = At(p.x, p.y, 5.0f);
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(ground[c], got[c], 2) << p.what << " channel " << c << " got " << got[0] << "," << got[1] << "," << got[2];
    }
    const std::array<int, 3> caster = At(-0.3f, 0.2f, 4.0f);
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(Lit(kCaster)[c], caster[c], 2) << "the caster itself is lit, channel " << c;
}

INSTANTIATE_TEST_SUITE_P(Cameras, ForwardShadowsGLESCameraTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Orthographic" : "Perspective"; });

TEST_F(ForwardShadowsGLESTest, WithTheLightsShadowsOffNothingIsDark)
{
    AddScene();
    const Vector3f d = AddSun(0);
    Render();
    if (HasFatalFailure())
        return;
    const float shift = d.x / d.z;
    const std::array<int, 3> ground = Lit(kGround);
    const Probe probes[] = {
        {-0.3f + shift, 0.2f, "where the shadow would be"},
        {-0.3f + shift, -0.3f, "below it"},
        {-1.0f, 0.2f, "left of the caster"},
    };
    for (const Probe& p : probes)
    {
        const std::array<int, 3> got = At(p.x, p.y, 5.0f);
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(ground[c], got[c], 2) << p.what << " channel " << c << " got " << got[0] << "," << got[1] << "," << got[2];
    }
}

TEST_F(ForwardShadowsGLESTest, ASpotLightsDepthMapShadowsItsAdditivePass)
{
    AddScene();
    // A spot light beside the camera, shining along +z: the caster's shadow
    // falls on the ground to its left, past what the caster hides.
    Light* spot = m_Lights.Make("Spot", kLightSpot, Vector3f(2.0f, 0.0f, 0.0f));
    spot->SetRange(20.0f);
    spot->SetSpotAngle(120.0f);
    spot->SetRenderMode(kLightRenderModeImportant);
    spot->SetColor(kSun);
    spot->SetShadowType(1);
    spot->SetShadowNormalBias(0.0f);
    Render();
    if (HasFatalFailure())
        return;
    // From (2, 0, 0) the caster's x range [-0.5, -0.1] at depth 4 reaches
    // the ground at depth 5 as [-1.125, -0.625], its y range as [0, 0.5].
    const std::array<int, 3> ground = Lit(kGround);
    const Probe shadowed[] = {
        {-0.875f, 0.25f, "the middle of the shadow"},
        {-1.0f, 0.15f, "towards its lower left"},
        {-0.75f, 0.35f, "towards its upper right"},
    };
    for (const Probe& p : shadowed)
    {
        const std::array<int, 3> got = At(p.x, p.y, 5.0f);
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(0, got[c], 2) << p.what << " channel " << c << " got " << got[0] << "," << got[1] << "," << got[2];
    }
    const Probe lit[] = {
        {-0.875f, -0.3f, "below the shadow"},
        {-0.875f, 0.8f, "above the shadow"},
        {-1.5f, 0.25f, "left of the shadow"},
        {0.5f, 0.25f, "right of the caster"},
    };
    for (const Probe& p : lit)
    {
        const std::array<int, 3> got = At(p.x, p.y, 5.0f);
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(ground[c], got[c], 2) << p.what << " channel " << c << " got " << got[0] << "," << got[1] << "," << got[2];
    }
}

} // namespace ForwardShadowsGLESTestsFile
