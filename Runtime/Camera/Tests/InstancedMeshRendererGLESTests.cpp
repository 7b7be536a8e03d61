// Batch renderer group instances drawn by a camera into a 64 x 64 render
// texture on the OpenGL ES device (Mesa, surfaceless EGL), checked against
// a table of quadrant colours: each instance lands in its quadrant with its
// batch's colour, the instance the group's culling dropped leaves its
// quadrant at the background, one draw per instance and as one instanced
// draw.
#include "Runtime/Camera/BatchRendererGroup.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/InstancedMeshRenderer.h"
#include "Runtime/Camera/RenderLoops/ForwardShaderRenderLoop.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/Tests/CameraTestSupport.h"
#include "Runtime/Camera/Tests/FrameSceneTestSupport.h"
#include "Runtime/Camera/Tests/InstancedShaderSupport.h"
#include "Runtime/Graphics/Batching/InstancingBatcher.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Graphics/Tests/RenderTextureGLESFixture.h"
#include "Runtime/Graphics/Tests/RendererTestSupport.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Shaders/SharedPassContext.h"
#include "Runtime/Shaders/Tests/PackedShaderFixture.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace InstancedMeshRendererGLESTestsFile
{

using ZezadoDad::FastPropertyName;

constexpr int kSize = 64;
const ColorRGBAf kBackground(0.1f, 0.1f, 0.14f, 1.0f);

// Per batch, the instance indices the culling keeps.
std::vector<std::vector<int>> g_Keep;

JobFence KeepListed(BatchRendererGroup*, BatchRendererCullingOutput* output, const LODParameters&)
{
    for (int b = 0; b < output->batchVisibilityCount && size_t(b) < g_Keep.size(); ++b)
    {
        BatchVisibility& batch = output->batchVisibility[b];
        int visible = 0;
        for (int index : g_Keep[size_t(b)])
            output->visibleIndices[batch.offset + visible++] = index;
        batch.visibleCount = visible;
    }
    return JobFence();
}

// A quad of 0.6 x 0.6 centred on (x, y), 5 in front of the camera.
Matrix4x4f QuadAt(float x, float y)
{
    Matrix4x4f scale, translate;
    scale.SetScale(Vector3f(0.6f, 0.6f, 1.0f));
    translate.SetTranslate(Vector3f(x, y, 5.0f));
    return translate * scale;
}

class InstancedMeshRendererGLESTest : public rendertexturegles::RenderTextureGLESTest
{
protected:
    void SetUp() override
    {
        RenderTextureGLESTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_EQ(0, BatchRendererGroup::GroupCount());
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
        m_OwnsPool = !InstancedMeshRenderer::IsPoolCreated();
        if (m_OwnsPool)
            InstancedMeshRenderer::StaticInitialize(nullptr);
        m_Env = std::make_unique<RendererTestEnvironment>(2);
        m_PreviousFunctions = GetRenderLoopFunctions();
        InstallForwardShaderRenderLoop();
        m_Target = NewTexture(kSize, kSize);
        ASSERT_TRUE(m_Target->Create());
        g_Keep.clear();
    }

    void TearDown() override
    {
        g_Keep.clear();
        SetRenderLoopFunctions(m_PreviousFunctions);
        m_Group.reset();
        for (ShaderPropertySheet* sheet : m_Sheets)
            sheet->Release();
        m_Cameras.DestroyAll();
        m_Env.reset();
        if (m_OwnsPool)
            InstancedMeshRenderer::StaticDestroy(nullptr);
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

    // The packed "Hidden/Internal-Colored" (vertex colour x _Color).
    Shader* LoadColored()
    {
        ShaderPackSource source;
        std::string error;
        EXPECT_TRUE(ShaderPack::ParseFile(TAVRIN_SOURCE_DIR "/Data/Shaders/Shaders.json", source, error)) << error;
        for (const ShaderPackShader& description : source.shaders)
        {
            if (description.name != "Hidden/Internal-Colored")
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

    Material* NewMaterial(Shader* shader, const ColorRGBAf& color, bool instancing)
    {
        Material* material = Material::CreateMaterial(shader, Object::kHideNone);
        material->SetColor(FastPropertyName("_Color"), color);
        material->SetEnableInstancingVariants(instancing);
        m_Objects.push_back(material);
        return material;
    }

    // A batch of quads at the given centres, drawn with `material`.
    void AddBatch(Material* material, const std::vector<std::array<float, 2>>& centres)
    {
        if (!m_Group)
        {
            m_Group = std::make_unique<BatchRendererGroup>();
            m_Group->m_CullingCallback = &KeepListed;
            m_Group->Register();
        }
        std::vector<Matrix4x4f> matrices;
        for (const std::array<float, 2>& c : centres)
            matrices.push_back(QuadAt(c[0], c[1]));
        ShaderPropertySheet* sheet = ShaderPropertySheet::Create(kMemTempAlloc);
        sheet->SetArrayProperty(InstancedMeshRenderer::GetMatrixArrayName(), kShaderPropertyMatrix, matrices.data(), uint32_t(matrices.size()));
        m_Sheets.push_back(sheet);
        ASSERT_GE(m_Group->AddBatch(Quad(), material, sheet, AABB(Vector3f(0, 0, 5), Vector3f(1, 1, 0.5f)), int(matrices.size())), 0);
    }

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

    struct Point
    {
        float x, y;
        ColorRGBAf expected;
        const char* what;
    };
    void ExpectTable(const std::vector<Point>& table)
    {
        for (const Point& p : table)
        {
            const std::array<int, 3> got = At(p.x, p.y);
            const std::array<int, 3> want = Bytes(p.expected);
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(want[c], got[c], 2) << p.what << " channel " << c << " got " << got[0] << "," << got[1] << "," << got[2];
        }
    }

    Shader::RuntimeFormHooks m_PreviousHooks;
    shadertest::ScopedBuiltinParamNames m_Names;
    cameratestsupport::ScopedCameraEnvironment m_CameraEnvironment;
    cameratestsupport::ScopedRenderManagerHooks m_Hooks;
    cameratestsupport::CameraMaker m_Cameras;
    std::unique_ptr<RendererTestEnvironment> m_Env;
    std::unique_ptr<BatchRendererGroup> m_Group;
    std::vector<ShaderPropertySheet*> m_Sheets;
    std::vector<Shader*> m_Shaders;
    std::vector<Object*> m_Objects;
    Mesh* m_Quad = nullptr;
    RenderTexture* m_Target = nullptr;
    std::vector<uint8_t> m_Pixels;
    bool m_HadPassContext = false;
    bool m_OwnsPool = false;
    RenderLoopFunctions m_PreviousFunctions;
};

// A red batch of three instances (top left, bottom right, bottom left) of
// which the culling drops the bottom-left one, and a green batch of one in
// the top right: one draw per kept instance. A flip swaps top and bottom, a
// lost index draws the dropped quadrant.
TEST_F(InstancedMeshRendererGLESTest, KeptInstancesLandInTheirQuadrantsOneDrawEach)
{
    Shader* shader = LoadColored();
    ASSERT_TRUE(shader != nullptr && shader->IsSupported());
    const ColorRGBAf red(1, 0, 0, 1), green(0, 1, 0, 1);
    AddBatch(NewMaterial(shader, red, false), {{-0.5f, 0.5f}, {0.5f, -0.5f}, {-0.5f, -0.5f}});
    AddBatch(NewMaterial(shader, green, false), {{0.5f, 0.5f}});
    g_Keep = {{1, 0}, {0}};
    Render();
    if (HasFatalFailure())
        return;
    ExpectTable({
        {-0.5f, 0.5f, red, "top left: red instance 0"},
        {0.5f, 0.5f, green, "top right: the green batch"},
        {0.5f, -0.5f, red, "bottom right: red instance 1"},
        {-0.5f, -0.5f, kBackground, "bottom left: red instance 2, culled away"},
        {0.0f, 0.0f, kBackground, "the gap between the quads"},
    });
}

// The same through the instancing variant: one instanced draw of the kept
// instances of a yellow batch, the instance the culling dropped absent.
TEST_F(InstancedMeshRendererGLESTest, KeptInstancesLandInTheirQuadrantsAsOneInstancedDraw)
{
    Instancing::OnGraphicsCapsChanged(static_cast<GfxDeviceGLES*>(m_Device)->GetCaps(), kGfxRendererOpenGLES3x);
    Shader* shader = instancedshadertest::LoadInstancedShader(m_Shaders, false);
    ASSERT_TRUE(shader != nullptr && shader->IsSupported());
    ASSERT_TRUE(Instancing::IsEnabled());
    const ColorRGBAf yellow(1, 1, 0, 1);
    AddBatch(NewMaterial(shader, yellow, true), {{-0.5f, 0.5f}, {0.5f, 0.5f}, {-0.5f, -0.5f}, {0.5f, -0.5f}});
    g_Keep = {{3, 0, 2}};
    Render();
    Instancing::ResetCapsForTests();
    if (HasFatalFailure())
        return;
    ExpectTable({
        {-0.5f, 0.5f, yellow, "top left: instance 0"},
        {0.5f, 0.5f, kBackground, "top right: instance 1, culled away"},
        {-0.5f, -0.5f, yellow, "bottom left: instance 2"},
        {0.5f, -0.5f, yellow, "bottom right: instance 3"},
        {0.0f, 0.0f, kBackground, "the gap between the quads"},
    });
    for (size_t p = 0; p < m_Pixels.size(); p += 4)
        ASSERT_FALSE(m_Pixels[p] == 255 && m_Pixels[p + 1] == 0 && m_Pixels[p + 2] == 255) << "a plain-variant pixel at " << p / 4;
}

} // namespace InstancedMeshRendererGLESTestsFile
