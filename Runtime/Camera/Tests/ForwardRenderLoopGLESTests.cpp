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
#include "Runtime/Shaders/SharedPassContext.h"
#include "Runtime/Shaders/ShaderRuntime.h"
#include "Runtime/Shaders/Tests/PackedShaderFixture.h"
#include "Runtime/Transform/Transform.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>
#include "Runtime/Camera/Tests/InstancedShaderSupport.h"
#include "Runtime/Graphics/Batching/InstancingBatcher.h"

// Its own namespace: test files share translation units in unity builds.
namespace ForwardRenderLoopGLESTestsFile
{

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

    // The packed "Hidden/Internal-Colored" (depth-tested, vertex colour x
    // _Color), or a transparent form of it: queue 3000, alpha blended, no
    // depth writes.
    Shader* LoadColored(bool transparent)
    {
        ShaderPackSource source;
        std::string error;
        EXPECT_TRUE(ShaderPack::ParseFile(TAVRIN_SOURCE_DIR "/Data/Shaders/Shaders.json", source, error)) << error;
        for (ShaderPackShader description : source.shaders)
        {
            if (description.name != "Hidden/Internal-Colored")
                continue;
            if (transparent)
            {
                description.name = "Hidden/Test/Transparent Colored";
                description.subShaders[0].tags.push_back({"QUEUE", "Transparent"});
                ShaderPackPass& pass = description.subShaders[0].passes[0];
                pass.blend[0].number = 5.0f;   // source alpha
                pass.blend[1].number = 10.0f;  // one minus source alpha
                pass.blend[2].number = 5.0f;
                pass.blend[3].number = 10.0f;
                pass.zWrite.number = 0.0f;
            }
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
        ADD_FAILURE() << "no packed Hidden/Internal-Colored";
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
        const std::array<int, 3> got = At(p.x, p.y);
        const std::array<int, 3> want = Bytes(p.expected);
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(want[c], got[c], 2) << p.what << " channel " << c << " got " << got[0] << "," << got[1] << "," << got[2];
    }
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
        ShaderPackSource source;
        std::string error;
        ASSERT_TRUE(ShaderPack::ParseFile(TAVRIN_SOURCE_DIR "/Data/Shaders/Shaders.json", source, error)) << error;
        for (ShaderPackShader description : source.shaders)
        {
            if (description.name != "Hidden/Internal-Colored")
                continue;
            description.name = "Hidden/Test/LOD Fade Colored";
            ShaderPackPass& pass = description.subShaders[0].passes[0];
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
            Shader* packed = Object::Produce<Shader>();
            m_Shaders.push_back(packed);
            ASSERT_TRUE(ShaderPack::Fill(description, *packed, error, 256)) << error;
            // Through its serialized form, as a shader is loaded.
            StreamedBinaryWrite w(kNoTransferInstructionFlags);
            w.TransferRoot(*packed);
            const std::vector<uint8_t> bytes(w.GetBuffer().begin(), w.GetBuffer().end());
            fading = Object::Produce<Shader>();
            m_Shaders.push_back(fading);
            StreamedBinaryRead r(bytes.data(), bytes.size(), kNoTransferInstructionFlags);
            r.TransferRoot(*fading);
            ASSERT_FALSE(r.HasFailed());
            fading->AwakeFromLoadThreaded();
            fading->AwakeFromLoad(kDefaultAwakeFromLoad);
        }
    }
    ASSERT_TRUE(fading != nullptr && fading->IsSupported());
    // The camera is orthographic with size 1: the LOD metric is 2 wherever
    // the group is. Size 1 and heights 0.45, 0.1 put level 0 up to 2.22,
    // with a band of 0.84 before it ends: a fade of 0.26.
    AddQuad(fading, kRed, -1.0f, 0.0f, -0.5f, 0.5f, 5.0f);
    AddQuad(fading, kGreen, 0.0f, 1.0f, -0.5f, 0.5f, 5.0f);
    MeshRenderer* fine = m_Renderers[0];
    MeshRenderer* coarse = m_Renderers[1];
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
    const std::array<int, 3> left = At(-0.5f, 0.0f);
    const std::array<int, 3> right = At(0.5f, 0.0f);
    EXPECT_NEAR(left[0], int(fineWeight * 255.0f + 0.5f), 3) << "the finer level fades in by the fade";
    EXPECT_NEAR(left[1], 0, 2);
    EXPECT_NEAR(right[1], int(coarseWeight * 255.0f + 0.5f), 3) << "the coarser level by its complement";
    EXPECT_NEAR(right[0], 0, 2);
    EXPECT_EQ(At(0.0f, 0.9f), Bytes(kBackground));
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
    Shader* shader = instancedshadertest::LoadInstancedShader(m_Shaders, false);
    ASSERT_TRUE(shader != nullptr && shader->IsSupported());
    ASSERT_TRUE(Instancing::IsEnabled());
    Material* material = Material::CreateMaterial(shader, Object::kHideNone);
    material->SetEnableInstancingVariants(true);
    m_Objects.push_back(material);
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
        ShaderPropertySheet* own = m_Renderers.back()->GetCustomPropertiesRememberToUpdateHash();
        own->SetVector(FastPropertyName("_Color"), Vector4f(q.color.r, q.color.g, q.color.b, q.color.a), 0);
        own->ComputeHash();
    }
    Render();
    if (HasFatalFailure())
        return;
    for (const Quadrant& q : quadrants)
    {
        const std::array<int, 3> got = At(q.x, q.y);
        const std::array<int, 3> want = Bytes(q.color);
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(want[c], got[c], 2) << q.what << " channel " << c << " got " << got[0] << "," << got[1] << "," << got[2];
    }
    const float gaps[][2] = {{0.0f, 0.0f}, {-0.9f, 0.0f}, {0.0f, 0.9f}, {0.9f, -0.9f}};
    for (const auto& g : gaps)
    {
        const std::array<int, 3> got = At(g[0], g[1]);
        const std::array<int, 3> want = Bytes(kBackground);
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(want[c], got[c], 2) << "gap " << g[0] << "," << g[1];
    }
    for (size_t p = 0; p < m_Pixels.size(); p += 4)
        ASSERT_FALSE(m_Pixels[p] == 255 && m_Pixels[p + 1] == 0 && m_Pixels[p + 2] == 255) << "a plain-variant pixel at " << p / 4;
}


} // namespace ForwardRenderLoopGLESTestsFile
