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
#include "Runtime/Shaders/SharedPassContext.h"
#include "Runtime/Shaders/ShaderRuntime.h"
#include "Runtime/Shaders/Tests/PackedShaderFixture.h"
#include "Runtime/Transform/Transform.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace ForwardLightsGLESTestsFile
{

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
        m_PreviousHooks = Shader::GetRuntimeFormHooks();
        Shader::SetRuntimeFormHooks(GetRuntimeShaderBuilderHooks());
        GraphicsCaps& caps = GetGraphicsCaps();
        if (caps.glesProgramTypeCount == 0)
        {
            const GraphicsCaps& device = static_cast<GfxDeviceGLES*>(m_Device)->GetCaps();
            caps.glesProgramTypeCount = device.glesProgramTypeCount;
            std::copy(std::begin(device.glesProgramTypes), std::end(device.glesProgramTypes), std::begin(caps.glesProgramTypes));
        }
        m_HadPassContext = GetSharedPassContext() != nullptr;
        ShaderPassContextInitialize();
        m_Env = std::make_unique<RendererTestEnvironment>(2);  // culling runs on jobs
        m_PreviousFunctions = GetRenderLoopFunctions();
        InstallForwardShaderRenderLoop();
        m_Target = NewTexture(kSize, kSize);
        ASSERT_TRUE(m_Target->Create());
    }

    void TearDown() override
    {
        SetRenderLoopFunctions(m_PreviousFunctions);
        for (MeshRenderer* renderer : m_Renderers)
        {
            GameObject& owner = renderer->GetGameObject();
            renderer->Deactivate(kWillDestroySingleComponentDeactivate);
            owner.RemoveComponentAtIndex(owner.GetComponentIndex(renderer));
            DestroySingleObject(renderer);
        }
        m_Lights.DestroyAll();
        m_Cameras.DestroyAll();
        m_Env.reset();
        for (Object* object : m_Objects)
            DestroySingleObject(object);
        for (Shader* shader : m_Shaders)
        {
            shader->MainThreadCleanup();
            DestroySingleObject(shader);
        }
        Shader::SetRuntimeFormHooks(m_PreviousHooks);
        Shader::HandleShadersWithErrors();
        if (!m_HadPassContext)
            ShaderPassContextCleanup();
        RenderTextureGLESTest::TearDown();
    }

    // The test pack's "Hidden/Test/Forward Lit": colour x _LightColor0 in
    // the base pass and, added, in each additive pass.
    Shader* LoadLit()
    {
        ShaderPackSource source;
        std::string error;
        EXPECT_TRUE(ShaderPack::ParseFile(TAVRIN_SOURCE_DIR "/Data/Shaders/Tests/Shaders.json", source, error)) << error;
        for (const ShaderPackShader& description : source.shaders)
        {
            if (description.name != "Hidden/Test/Forward Lit")
                continue;
            Shader* packed = Object::Produce<Shader>();
            m_Shaders.push_back(packed);
            EXPECT_TRUE(ShaderPack::Fill(description, *packed, error, 256)) << error;
            StreamedBinaryWrite w(kNoTransferInstructionFlags);
            w.TransferRoot(*packed);
            const std::vector<uint8_t> bytes(w.GetBuffer().begin(), w.GetBuffer().end());
            Shader* read = Object::Produce<Shader>();
            m_Shaders.push_back(read);
            StreamedBinaryRead r(bytes.data(), bytes.size(), kNoTransferInstructionFlags);
            r.TransferRoot(*read);
            EXPECT_FALSE(r.HasFailed());
            read->AwakeFromLoadThreaded();
            read->AwakeFromLoad(kDefaultAwakeFromLoad);
            return read;
        }
        ADD_FAILURE() << "no Hidden/Test/Forward Lit";
        return nullptr;
    }

    Mesh* Quad()
    {
        if (m_Quad != nullptr)
            return m_Quad;
        m_Quad = Object::Produce<Mesh>();
        m_Quad->Reset();
        const Vector3f positions[4] = {Vector3f(-0.5f, -0.5f, 0), Vector3f(0.5f, -0.5f, 0), Vector3f(0.5f, 0.5f, 0), Vector3f(-0.5f, 0.5f, 0)};
        const ColorRGBAf white[4] = {ColorRGBAf(1, 1, 1, 1), ColorRGBAf(1, 1, 1, 1), ColorRGBAf(1, 1, 1, 1), ColorRGBAf(1, 1, 1, 1)};
        const uint32_t triangles[6] = {0, 2, 1, 0, 3, 2};
        m_Quad->SetVertices(positions, 4);
        m_Quad->SetColors(white, 4);
        m_Quad->SetIndices(triangles, 6, 0, kPrimitiveTriangles);
        m_Quad->RecalculateBounds();
        m_Objects.push_back(m_Quad);
        return m_Quad;
    }

    // A quad renderer covering [x0, x1] x [y0, y1] at depth z, with a new
    // material of that colour (returned).
    Material* AddQuad(Shader* shader, const ColorRGBAf& color, float x0, float x1, float y0, float y1, float z)
    {
        Material* material = Material::CreateMaterial(shader, Object::kHideNone);
        material->SetColor(FastPropertyName("_Color"), color);
        m_Objects.push_back(material);
        AddQuad(material, x0, x1, y0, y1, z);
        return material;
    }

    void AddQuad(Material* material, float x0, float x1, float y0, float y1, float z)
    {
        Transform* transform = m_Transforms.MakeWithGameObject("Quad");
        transform->GetGameObject().SetSelfActive(true);
        transform->SetPosition(Vector3f((x0 + x1) * 0.5f, (y0 + y1) * 0.5f, z));
        transform->SetLocalScale(Vector3f(x1 - x0, y1 - y0, 1));
        MeshRenderer* renderer = Object::Produce<MeshRenderer>();
        renderer->Reset();
        renderer->SmartReset();
        transform->GetGameObject().AddComponentInternal(renderer);
        renderer->SetMaterial(PPtr<Material>(material), 0);
        renderer->SetSharedMesh(PPtr<Mesh>(Quad()));
        m_Renderers.push_back(renderer);
    }

    // An orthographic camera at the origin looking along +z, seeing
    // [-1, 1] x [-1, 1], rendered into the target by the render manager as
    // an off-screen camera.
    void Render()
    {
        Camera* camera = framescenetestsupport::MakeOrthoCamera(m_Cameras, m_Target);
        ASSERT_NE(nullptr, camera);
        camera->SetBackgroundColor(kBackground);
        RenderManager::SetHooks(RenderManagerHooks());
        GetRenderManager().RenderOffscreenCameras();
        ASSERT_TRUE(RenderTexture::SetActive(m_Target));
        m_Pixels.assign(size_t(kSize) * kSize * 4, 0x55);
        ImageReference image(kSize, kSize, kSize * 4, kFormatRGBA8_UNorm, m_Pixels.data());
        ASSERT_TRUE(m_Device->ReadbackImage(image, 0, 0, kSize, kSize, 0, 0));
    }

    // The pixel at world (x, y) (the camera maps [-1, 1] onto the target).
    std::array<int, 3> At(float x, float y) const
    {
        const int px = int((x + 1.0f) * 0.5f * kSize), py = int((y + 1.0f) * 0.5f * kSize);
        const uint8_t* p = &m_Pixels[(size_t(py) * kSize + size_t(px)) * 4];
        return {p[0], p[1], p[2]};
    }

    static std::array<int, 3> Bytes(const ColorRGBAf& c)
    {
        return {int(c.r * 255.0f + 0.5f), int(c.g * 255.0f + 0.5f), int(c.b * 255.0f + 0.5f)};
    }
    static ColorRGBAf Over(const ColorRGBAf& top, const ColorRGBAf& under)
    {
        const float a = top.a;
        return ColorRGBAf(top.r * a + under.r * (1 - a), top.g * a + under.g * (1 - a), top.b * a + under.b * (1 - a), 1);
    }

    lighttestsupport::ScopedLightManager m_Manager;
    lighttestsupport::LightMaker m_Lights;
    Shader::RuntimeFormHooks m_PreviousHooks;
    shadertest::ScopedBuiltinParamNames m_Names;
    cameratestsupport::ScopedCameraEnvironment m_CameraEnvironment;
    cameratestsupport::ScopedRenderManagerHooks m_Hooks;
    cameratestsupport::CameraMaker m_Cameras;
    std::unique_ptr<RendererTestEnvironment> m_Env;
    TransformFactory m_Transforms;
    std::vector<Shader*> m_Shaders;
    std::vector<Object*> m_Objects;
    std::vector<MeshRenderer*> m_Renderers;
    Mesh* m_Quad = nullptr;
    RenderTexture* m_Target = nullptr;
    std::vector<uint8_t> m_Pixels;
    bool m_HadPassContext = false;
    RenderLoopFunctions m_PreviousFunctions;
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
        const std::array<int, 3> got = At(p.x, p.y);
        const std::array<int, 3> want = Bytes(p.expected);
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(want[c], got[c], 2) << p.what << " channel " << c << " got " << got[0] << "," << got[1] << "," << got[2];
    }
}

} // namespace ForwardLightsGLESTestsFile
