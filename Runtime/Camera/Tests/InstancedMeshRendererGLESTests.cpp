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
#include "Runtime/Shaders/Tests/PackedShaderFixture.h"
#include "Runtime/Shaders/Tests/PackedShaderLoading.h"
#include "Runtime/Shaders/Tests/ScopedSharedPassContext.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace InstancedMeshRendererGLESTestsFile
{

using framescenetestsupport::StoredBytes;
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
        m_Shaders.emplace();
        AdoptDeviceProgramTypes();
        m_PassContext.emplace();
        m_OwnsPool = !InstancedMeshRenderer::IsPoolCreated();
        if (m_OwnsPool)
            InstancedMeshRenderer::StaticInitialize(nullptr);
        m_Env = std::make_unique<RendererTestEnvironment>(2);
        m_Loop.emplace(m_Hooks);
        m_Target = NewTexture(kSize, kSize);
        ASSERT_TRUE(m_Target->Create());
        g_Keep.clear();
    }

    void TearDown() override
    {
        g_Keep.clear();
        m_Loop.reset();
        m_Group.reset();
        for (ShaderPropertySheet* sheet : m_Sheets)
            sheet->Release();
        m_Cameras.DestroyAll();
        m_Env.reset();
        if (m_OwnsPool)
            InstancedMeshRenderer::StaticDestroy(nullptr);
        for (Object* object : m_Objects)
            DestroySingleObject(object);
        m_Shaders.reset();
        m_PassContext.reset();
        RenderTextureGLESTest::TearDown();
    }

    // The packed "Hidden/Internal-Colored" (vertex colour x _Color).
    Shader* LoadColored() { return m_Shaders->Load("Hidden/Internal-Colored"); }

    Mesh* Quad()
    {
        if (m_Quad == nullptr)
        {
            m_Quad = framescenetestsupport::NewQuad(1.0f, framescenetestsupport::QuadExtras::kWhiteColors);
            m_Objects.push_back(m_Quad);
        }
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
        ASSERT_NE(nullptr, framescenetestsupport::RenderOrthoFrame(m_Cameras, m_Target, kBackground));
        ASSERT_TRUE(m_Frame.ReadBack(*m_Device, m_Target, kSize));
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
            const std::array<int, 3> got = m_Frame.At(p.x, p.y);
            const std::array<int, 3> want = StoredBytes(p.expected);
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(want[c], got[c], 2) << p.what << " channel " << c << " got " << got[0] << "," << got[1] << "," << got[2];
        }
    }

    shadertest::ScopedBuiltinParamNames m_Names;
    std::optional<shadertest::ScopedPackedShaders> m_Shaders;
    std::optional<shadertest::ScopedSharedPassContext> m_PassContext;
    cameratestsupport::ScopedCameraEnvironment m_CameraEnvironment;
    cameratestsupport::ScopedRenderManagerHooks m_Hooks;
    cameratestsupport::CameraMaker m_Cameras;
    std::unique_ptr<RendererTestEnvironment> m_Env;
    std::optional<framescenetestsupport::ScopedForwardLoop> m_Loop;
    std::unique_ptr<BatchRendererGroup> m_Group;
    std::vector<ShaderPropertySheet*> m_Sheets;
    std::vector<Object*> m_Objects;
    Mesh* m_Quad = nullptr;
    RenderTexture* m_Target = nullptr;
    framescenetestsupport::FramePixels m_Frame;
    bool m_OwnsPool = false;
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
    Shader* shader = instancedshadertest::LoadInstancedShader(m_Shaders->Made(), false);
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
    const std::vector<uint8_t>& pixels = m_Frame.Bytes();
    for (size_t p = 0; p < pixels.size(); p += 4)
        ASSERT_FALSE(pixels[p] == 255 && pixels[p + 1] == 0 && pixels[p + 2] == 255) << "a plain-variant pixel at " << p / 4;
}

} // namespace InstancedMeshRendererGLESTestsFile
