// One caster drawn into a shadow map on the OpenGL ES device (Mesa): the
// packed shadow-caster shader writes the caster's depth under the cascade's
// orthographic light camera; the depth map is then copied into a colour
// target and read back, so a wrong projection, a lost depth write or a
// caster outside its tile fails.
#include "Runtime/Camera/Shadows/ShadowMapRendering.h"
#include "Runtime/Graphics/DrawUtil.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Graphics/Mesh/MeshVertexFormat.h"
#include "Runtime/Graphics/MeshMaterialDraw.h"
#include "Runtime/Graphics/Tests/RenderTextureGLESFixture.h"
#include "Runtime/Shaders/ApplyKeywords.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/SharedMaterialData.h"
#include "Runtime/Shaders/SharedPassContext.h"
#include "Runtime/Shaders/Tests/PackedShaderFixture.h"
#include "Runtime/Shaders/Tests/PackedShaderLoading.h"
#include "Runtime/Shaders/Tests/ScopedSharedPassContext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace ShadowMapGLESTestsFile
{

using ZezadoDad::FastPropertyName;

// DrawCaster receives no mesh argument, so the mesh travels through this global. The test sets it
// before the shadow pass, and TearDown clears it before the mesh is destroyed so that no dangling
// pointer is left for a later test.
Mesh* s_CasterMesh = nullptr;

// Stored as the node's drawCallback. The transform comes from the queued node and the mesh from
// s_CasterMesh, which is dereferenced without a check and so must be set before the shadow maps
// are rendered.
void DrawCaster(const RenderNodeQueue& queue, uint32_t nodeIndex, VertexInputMasks masks, int subMeshIndex)
{
    const RenderNode& node = queue.GetNode(nodeIndex);
    DrawUtil::DrawMesh(masks, *s_CasterMesh, subMeshIndex, node.localToWorld, int(node.transformType));
}

class ShadowMapGLESTest : public rendertexturegles::RenderTextureGLESTest
{
protected:
    static constexpr int kSize = 64;

    void SetUp() override
    {
        RenderTextureGLESTest::SetUp();
        // A fatal assertion in the base SetUp returns only from that function, so the failure has
        // to be tested here before anything more is built on the device.
        if (HasFatalFailure())
            return;
        m_PassContext.emplace();
        m_Shaders.emplace();
        AdoptDeviceProgramTypes();
    }

    // Unwinds SetUp in reverse: meshes and materials go first, while the shaders and the pass
    // context they were made under still exist, and the base fixture goes last. It also runs after
    // an early return from SetUp, where resetting an empty optional does nothing.
    void TearDown() override
    {
        s_CasterMesh = nullptr;
        for (Object* object : m_Objects)
            DestroySingleObject(object);
        m_Shaders.reset();
        m_PassContext.reset();
        RenderTextureGLESTest::TearDown();
    }

    // Builds a square of side 2 * halfSize in the plane at z, with uv running 0 to 1 from corner
    // to corner. The mesh is recorded in m_Objects, so TearDown destroys it and callers must not.
    Mesh* Quad(float halfSize, float z)
    {
        const Vector3f positions[4] = { Vector3f(-halfSize, -halfSize, z), Vector3f(halfSize, -halfSize, z), Vector3f(halfSize, halfSize, z),
            Vector3f(-halfSize, halfSize, z) };
        const float uv[8] = { 0, 0, 1, 0, 1, 1, 0, 1 };
        // Clockwise as seen from the camera: the engine's front faces.
    const uint32_t triangles[6] = { 0, 2, 1, 0, 3, 2 };
        Mesh* mesh = Object::Produce<Mesh>();
        mesh->Reset();
        mesh->SetVertices(positions, 4);
        mesh->SetUv(0, uv, 2, 4);
        mesh->SetIndices(triangles, 6, 0, kPrimitiveTriangles);
        m_Objects.push_back(mesh);
        return mesh;
    }

    // Returns null when the shader is missing or unsupported on this device, so callers assert on
    // the result. A material that was created belongs to m_Objects.
    Material* MakeMaterial(const char* shaderName)
    {
        Shader* shader = m_Shaders->Load(shaderName);
        if (shader == nullptr || !shader->IsSupported())
            return nullptr;
        Material* material = Material::CreateMaterial(shader, Object::kHideNone);
        m_Objects.push_back(material);
        return material;
    }

    shadertest::ScopedBuiltinParamNames m_Names;
    std::optional<shadertest::ScopedPackedShaders> m_Shaders;
    // Owns the meshes and materials made by the helpers until TearDown.
    std::vector<Object*> m_Objects;
    std::optional<shadertest::ScopedSharedPassContext> m_PassContext;
};

TEST_F(ShadowMapGLESTest, ACastersDepthLandsInItsCascadeTile)
{
    Material* caster = MakeMaterial("Hidden/Internal-ShadowCaster");
    Material* copy = MakeMaterial("Hidden/BlitCopy");
    ASSERT_NE(caster, nullptr);
    ASSERT_NE(copy, nullptr);
    // A caster half the light camera's width, 5 units in front of it.
    s_CasterMesh = Quad(0.5f, -5.0f);

    SharedLightData* light = SharedLightData::Create(kMemRenderer);
    light->m_Type = kLightDirectional;
    ShadowMapJobHeader* h = ZELTO_NEW(ShadowMapJobHeader, kMemTempJobAlloc)(kMemTempJobAlloc, nullptr, light, nullptr);
    // Drops the test's own reference once the header has been built with the light; the pointer is
    // not used after this.
    light->Release();
    h->lightType = kLightDirectional;
    // One cascade whose tile is the whole 64 x 64 map, so tile pixels and map pixels coincide in
    // the checks below.
    h->width = h->height = kSize;
    h->format = kFormatDepthAuto;
    h->splitCount = h->cascadeCount = 1;
    h->tileWidth = h->tileHeight = kSize;
    // Both biases are zero so that the stored depth is the plain projected depth; an offset here
    // could move it away from the expected value.
    h->shadowBias = 0.0f;
    h->shadowNormalBias = 0.0f;
    ShadowCascadeInfo& cascade = h->cascades[0];
    cascade.enabled = true;
    // With an identity view, the quad at z = -5 lies 5 units ahead, between near 0.1 and far 10.
    // Its half size of 0.5 in a view from -1 to 1 covers pixels 16 to 48 of the 64 on each axis.
    cascade.projection.SetOrtho(-1, 1, -1, 1, 0.1f, 10.0f);
    cascade.worldToView.SetIdentity();
    cascade.lightMatrix.SetIdentity();
    RenderNodeMaterial slot;
    slot.sharedMaterialData = caster->AcquireSharedMaterialData();  // the queue drops it
    h->queue.Grow(1);
    RenderNode& node = h->queue.GetNode(0);
    // The node keeps a pointer to this local slot, so slot has to outlive the header, which is
    // released at the end of the test.
    node.sharedMaterials = &slot;
    node.materialCount = 1;
    node.worldAABB = AABB(Vector3f(0, 0, -5), Vector3f(0.5f, 0.5f, 0));
    node.localToWorld.SetIdentity();
    node.drawCallback = &DrawCaster;
    ASSERT_TRUE(ExtractShadowCasterDataAndParts(h->casters, h->casterParts, node, 0, ShaderReplaceData()));
    // The preparation job is not run here, so the caster list above and its mask are filled by
    // hand. There is one mask per caster, and bit 0 stands for cascade 0.
    h->casterSplitMasks.push_back(1);

    ShaderPassContext context;
    RenderTexture* map = RenderShadowMaps(h, context, 0);
    ASSERT_NE(map, nullptr);
    EXPECT_TRUE(map->IsDepthTexture());

    // Copy the depth into a colour target: red carries the depth.
    RenderTexture* target = NewTexture(kSize, kSize);
    ASSERT_TRUE(target->Create());
    ASSERT_TRUE(RenderTexture::SetActive(target));
    m_Device->SetViewport(RectInt(0, 0, kSize, kSize));
    // Red is cleared to 0, which matches neither expected value, so a copy that draws nothing
    // fails at each sampled point.
    m_Device->Clear(kGfxClearAll, ColorRGBAf(0, 0, 0, 0), 1.0f, 0);
    Matrix4x4f projection;
    // This projection maps the 2 x 2 quad drawn below exactly onto the target, so one depth texel
    // lands on one pixel.
    projection.SetOrtho(-1, 1, -1, 1, -1, 1);
    m_Device->SetViewMatrix(Matrix4x4f::identity);
    m_Device->SetProjectionMatrix(projection);
    m_Device->UpdateViewProjectionMatrix();
    copy->SetTexture(FastPropertyName("_MainTex"), map);
    ShaderPassContext copyContext;
    ASSERT_TRUE(DrawMeshWithMaterial(*Quad(1.0f, 0.0f), 0, *copy, 0, copyContext, Matrix4x4f::identity));

    // The fill byte 0x55 is 85, far from both expected values, so a readback that writes nothing
    // is noticed.
    std::vector<uint8_t> pixels(size_t(kSize) * kSize * 4, 0x55);
    ImageReference image(kSize, kSize, kSize * 4, kFormatRGBA8_UNorm, pixels.data());
    ASSERT_TRUE(m_Device->ReadbackImage(image, 0, 0, kSize, kSize, 0, 0));
    // Orthographic depth is linear: (5 - 0.1) / (10 - 0.1) inside the caster,
    // the cleared far depth (1) around it.
    const int inside = int((5.0f - 0.1f) / (10.0f - 0.1f) * 255.0f + 0.5f);
    struct Point { int x, y, expected; };
    // (32, 32) and (24, 40) fall within the caster's 16 to 48 square; (4, 4) and (59, 32) fall
    // outside it. The off-centre points also catch a caster of the wrong size or position.
    const Point points[] = { { kSize / 2, kSize / 2, inside }, { kSize * 3 / 8, kSize * 5 / 8, inside }, { 4, 4, 255 },
        { kSize - 5, kSize / 2, 255 } };
    for (const Point& p : points)
        EXPECT_NEAR(int(pixels[(size_t(p.y) * kSize + size_t(p.x)) * 4]), p.expected, 2) << "at (" << p.x << ", " << p.y << ")";

    // The map is a temporary buffer and goes back to its manager separately from the header.
    GetRenderBufferManager().ReleaseTempBuffer(map);
    ReleaseShadowMapJobHeader(h);
}

}
