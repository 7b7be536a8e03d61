// Lights through the forward loop on the OpenGL ES device (Mesa), checked
// pixel by pixel against the sum the shader computes on the CPU: a main
// directional light lights both quads in the base pass; two pixel point
// lights that reach only the left quad are added by one additive draw each.
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/RenderLoops/ForwardShaderRenderLoop.h"
#include "Runtime/Camera/Tests/CameraTestSupport.h"
#include "Runtime/Camera/Tests/FrameSceneTestSupport.h"
#include "Runtime/Camera/Tests/LightTestSupport.h"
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

// Its own namespace: test files share translation units in unity builds.
namespace ForwardLightsGLESTestsFile
{

using framescenetestsupport::StoredBytes;
using ZezadoDad::FastPropertyName;

constexpr int kSize = 64;
const ColorRGBAf kBackground(0.1f, 0.1f, 0.14f, 1.0f);

class ForwardLightsGLESTest : public rendertexturegles::RenderTextureGLESTest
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
        m_Lights.DestroyAll();
        m_Cameras.DestroyAll();
        m_Env.reset();
        m_Scene.DestroyObjects();
        m_Shaders.reset();
        m_PassContext.reset();
        RenderTextureGLESTest::TearDown();
    }

    // The test pack's "Hidden/Test/Forward Lit": colour x _LightColor0 in
    // the base pass and, added, in each additive pass.
    Shader* LoadLit() { return m_Shaders->LoadTest("Hidden/Test/Forward Lit"); }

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
        m_Scene.AddRendererCovering(material, Quad(), x0, x1, y0, y1, z);
        return material;
    }

    // An orthographic camera at the origin looking along +z, seeing
    // [-1, 1] x [-1, 1], rendered into the target by the render manager as
    // an off-screen camera.
    void Render()
    {
        ASSERT_NE(nullptr, framescenetestsupport::RenderOrthoFrame(m_Cameras, m_Target, kBackground));
        ASSERT_TRUE(m_Frame.ReadBack(*m_Device, m_Target, kSize));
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
    Mesh* m_Quad = nullptr;
    RenderTexture* m_Target = nullptr;
    framescenetestsupport::FramePixels m_Frame;
};

TEST_F(ForwardLightsGLESTest, MainAndPixelLightsAddUpPerQuad)
{
    Shader* lit = LoadLit();
    ASSERT_TRUE(lit != nullptr && lit->IsSupported());
    const ColorRGBAf surface(1.0f, 0.5f, 1.0f, 1.0f);
    AddQuad(lit, surface, -1.0f, -0.1f, -0.5f, 0.5f, 5.0f);
    Material* right = AddQuad(lit, surface, 0.1f, 1.0f, -0.5f, 0.5f, 5.0f);
    (void)right;
    const ColorRGBAf sun(0.4f, 0.2f, 0.0f, 1.0f), green(0.0f, 0.6f, 0.0f, 1.0f), blue(0.0f, 0.0f, 0.5f, 1.0f);
    Light* main = m_Lights.Make("Sun", kLightDirectional);
    main->SetColor(sun);
    for (const ColorRGBAf* color : {&green, &blue})
    {
        Light* point = m_Lights.Make("Point", kLightPoint, Vector3f(-0.55f, 0.0f, 4.7f));
        point->SetRange(0.6f);
        point->SetColor(*color);
        point->SetRenderMode(kLightRenderModeImportant);
    }
    Render();
    if (HasFatalFailure())
        return;

    auto lit1 = [&](const ColorRGBAf& light) { return ColorRGBAf(surface.r * light.r, surface.g * light.g, surface.b * light.b, 1); };
    auto add = [](const ColorRGBAf& a, const ColorRGBAf& b) { return ColorRGBAf(a.r + b.r, a.g + b.g, a.b + b.b, 1); };
    struct Point
    {
        float x, y;
        ColorRGBAf expected;
        const char* what;
    };
    const Point table[] = {
        {-0.6f, 0.0f, add(add(lit1(sun), lit1(green)), lit1(blue)), "left: main light and both pixel lights"},
        {0.6f, 0.0f, lit1(sun), "right: the main light alone"},
        {0.0f, 0.0f, kBackground, "between the quads"},
        {-0.6f, 0.8f, kBackground, "above"},
    };
    for (const Point& p : table)
    {
        const std::array<int, 3> got = m_Frame.At(p.x, p.y);
        const std::array<int, 3> want = StoredBytes(p.expected);
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(want[c], got[c], 2) << p.what << " channel " << c << " got " << got[0] << "," << got[1] << "," << got[2];
    }
}

} // namespace ForwardLightsGLESTestsFile
