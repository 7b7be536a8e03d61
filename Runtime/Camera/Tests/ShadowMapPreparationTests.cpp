// Shadow map preparation over hand-made caster nodes: which material slots
// become caster parts, the sort entries of a caster, and what the guardian
// job fills in per light type (spot camera, cube faces and their masks,
// fitted cascades), including the constant-depth matrices of a light
// without casters and the early exits of PrepareShadowMaps.
#include "Runtime/Camera/Shadows/ShadowCameras.h"
#include "Runtime/Camera/Shadows/ShadowMapPreparation.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/SharedMaterialData.h"
#include "Runtime/Shaders/Tests/PackedShaderFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace ShadowMapPreparationTestsFile
{

// Gives each test a casting and a non-casting material, one light and a receiver box. The helpers
// build headers and slots from these, and each test releases the headers that it makes.
class ShadowMapPreparationTest : public shadertest::PackedShaderTest
{
protected:
    void SetUp() override
    {
        PackedShaderTest::SetUp();
        m_Caster = MakeMaterial("Hidden/Internal-ShadowCaster");
        m_NoCaster = MakeMaterial("Hidden/Internal-Colored");
        // These checks come before the light is created, so a failed load leaves m_Light null,
        // which TearDown allows for.
        ASSERT_NE(m_Caster, nullptr);
        ASSERT_NE(m_NoCaster, nullptr);
        m_Light = SharedLightData::Create(kMemRenderer);
    }
    // Drops the fixture's own light reference and destroys the materials before the base class
    // goes down, since the materials use shaders loaded through it.
    void TearDown() override
    {
        if (m_Light != nullptr)
            m_Light->Release();
        for (Material* material : m_Materials)
            DestroySingleObject(material);
        PackedShaderTest::TearDown();
    }
    // Returns null if the shader cannot be loaded. Otherwise the material is recorded in
    // m_Materials and destroyed in TearDown.
    Material* MakeMaterial(const char* name)
    {
        Shader* shader = Load(name);
        if (shader == nullptr)
            return nullptr;
        shader->AwakeFromLoad(kDefaultAwakeFromLoad);
        Material* material = Material::CreateMaterial(shader, Object::HideFlags(61));
        m_Materials.push_back(material);
        return material;
    }
    // A node with the given material slots (null: an empty slot); the queue
    // drops the references.
    void SetSlots(RenderNode& node, std::vector<Material*> materials)
    {
        // Each call gets a vector of its own because nodes keep raw pointers into it. When the
        // outer vector grows, the inner vectors are moved and their buffers stay in place, so
        // slots of earlier nodes remain valid.
        m_SlotStorage.emplace_back(materials.size());
        std::vector<RenderNodeMaterial>& slots = m_SlotStorage.back();
        // Each filled slot acquires one reference of its own, even when the same material appears
        // several times, to match the one the queue drops per slot.
        for (size_t i = 0; i < materials.size(); ++i)
            slots[i].sharedMaterialData = materials[i] != nullptr ? materials[i]->AcquireSharedMaterialData() : nullptr;
        node.sharedMaterials = slots.data();
        node.materialCount = int32_t(materials.size());
    }
    // Builds a header with one queued node per box, each with a single casting slot. It changes
    // the type of the shared m_Light, so two headers of different types should not be in use
    // together. The caller owns the returned reference.
    ShadowMapJobHeader* MakeHeader(LightType type, const std::vector<AABB>& casterBounds)
    {
        m_Light->m_Type = type;
        ShadowMapJobHeader* h = ZELTO_NEW(ShadowMapJobHeader, kMemTempJobAlloc)(kMemTempJobAlloc, nullptr, m_Light, &m_Receivers);
        h->queue.Grow(uint32_t(casterBounds.size()));
        for (size_t i = 0; i < casterBounds.size(); ++i)
        {
            RenderNode& node = h->queue.GetNode(uint32_t(i));
            node.worldAABB = casterBounds[i];
            SetSlots(node, { m_Caster });
        }
        return h;
    }
    // Runs the guardian job as the scheduler would (it drops one reference).
    void RunGuardian(ShadowMapJobHeader* h)
    {
        // The job gives up one reference. Without this extra one it would take the test's, and the
        // header could be gone before the results are read; the count of 1 below confirms that the
        // test's own is left.
        h->AddRef();
        PrepareShadowMapsGuardianJob(h);
        EXPECT_EQ(h->GetRefCount(), 1);
    }

    std::vector<Material*> m_Materials;
    // Backing store for the material slots that queued nodes point to; it has to outlive the
    // queues filled through SetSlots.
    std::vector<std::vector<RenderNodeMaterial>> m_SlotStorage;
    Material* m_Caster = nullptr;
    Material* m_NoCaster = nullptr;
    SharedLightData* m_Light = nullptr;
    // Headers are given the address of this box, so it must stay alive as long as they do.
    MinMaxAABB m_Receivers = MinMaxAABB(Vector3f(-50, -1, -50), Vector3f(50, 5, 50));
};

// A part's sub-mesh is the node's first sub-mesh plus the slot index, and skipped slots still
// count: with first sub-mesh 3, the caster in slot 2 draws sub-mesh 5. In the static batch of two
// starting at 4, slots 0, 1 and 2 give 4, 5 and 5.
TEST_F(ShadowMapPreparationTest, OnlySlotsWithAShadowCasterPassBecomeParts)
{
    struct Case { const char* what; std::vector<Material*> slots; uint16_t firstSubMesh; uint16_t subMeshCount; std::vector<int> subMeshes; };
    const Case cases[] = {
        { "one caster slot", { m_Caster }, 0, 0, { 0 } },
        { "empty and non-casting slots are skipped", { nullptr, m_NoCaster, m_Caster }, 3, 0, { 5 } },
        { "no casting slot: no caster", { m_NoCaster }, 0, 0, {} },
        // A static batch of two sub-meshes: slots past it draw the last one.
        { "static batch", { m_Caster, m_Caster, m_Caster }, 4, 2, { 4, 5, 5 } },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A fresh queue per case, so that references and node state do not carry over to the next
        // row.
        RenderNodeQueue queue(kMemTempJobAlloc);
        queue.Grow(1);
        RenderNode& node = queue.GetNode(0);
        SetSlots(node, c.slots);
        node.staticBatchInfo.firstSubMesh = c.firstSubMesh;
        node.staticBatchInfo.subMeshCount = c.subMeshCount;
        dynamic_array<ShadowCasterData> casters(kMemTempJobAlloc);
        dynamic_array<ShadowCasterPartData> parts(kMemTempJobAlloc);
        // The index 7 differs from the node's place in the queue, which shows that the caster
        // records the index it is given.
        const bool made = ExtractShadowCasterDataAndParts(casters, parts, node, 7, ShaderReplaceData());
        // The return value tells whether a caster was added; without a casting slot it is false
        // and no parts are left behind.
        EXPECT_EQ(made, !c.subMeshes.empty());
        ASSERT_EQ(parts.size(), c.subMeshes.size());
        for (size_t p = 0; p < parts.size(); ++p)
        {
            EXPECT_EQ(parts[p].subMeshIndex, c.subMeshes[p]);
            EXPECT_EQ(parts[p].shader, m_Caster->GetShader());
        }
        if (made)
        {
            ASSERT_EQ(casters.size(), 1u);
            EXPECT_EQ(casters[0].nodeIndex, 7u);
            // partStart and partEnd form a half-open range into the parts array, so their
            // difference is the number of parts.
            EXPECT_EQ(casters[0].partEnd - casters[0].partStart, uint32_t(c.subMeshes.size()));
        }
    }
}

TEST_F(ShadowMapPreparationTest, SortEntriesCarryDepthAndFollowThePartOrder)
{
    ShadowMapJobHeader* h = MakeHeader(kLightSpot, { AABB(Vector3f(0, 0, 0.5f), Vector3f(1, 1, 1)) });
    // SetSlots overwrites the node's slot pointer, and the queue then drops only the new
    // references. The one taken by MakeHeader has to be released by hand first or it would leak.
    h->queue.GetNode(0).sharedMaterials[0].sharedMaterialData->Release();  // replaced by two slots
    SetSlots(h->queue.GetNode(0), { m_Caster, m_Caster });
    h->queue.GetNode(0).meshID = 0x123;
    ASSERT_TRUE(ExtractShadowCasterDataAndParts(h->casters, h->casterParts, h->queue.GetNode(0), 0, ShaderReplaceData()));
    // The array has room for exactly the two parts made above, and count starts at 0 because the
    // call advances it for each entry written.
    ShadowCasterSortData entries[2];
    uint32_t count = 0;
    // With an identity matrix the clip depth is simply the z of the bounds centre, 0.5, which
    // becomes 8191 in the key.
    GenerateShadowCasterPartsSortData(h->casters[0], h->queue, h->casterParts.data(), Matrix4x4f::identity, count, entries, false);
    ASSERT_EQ(count, 2u);
    for (uint32_t i = 0; i < 2; ++i)
    {
        // The masks pick out the fields of the packed key. Both entries share depth and mesh, so
        // the sub-mesh byte is what separates them and keeps them in part order.
        EXPECT_EQ(entries[i].partIndex, i);
        EXPECT_EQ(entries[i].key & 0xFFFFu, uint64_t(0.5f * 16383)) << "depth of the bounds centre";
        EXPECT_EQ((entries[i].key >> 16) & 0xFFu, uint64_t(i)) << "sub-mesh";
        EXPECT_EQ((entries[i].key >> 24) & 0x7FFFu, 0x123u) << "mesh";
    }
    ReleaseShadowMapJobHeader(h);
}

TEST_F(ShadowMapPreparationTest, TheGuardianJobSetsUpEachLightType)
{
    // Spot: its camera and world-to-shadow; masks stay 1.
    {
        m_Light->m_LightToWorld.SetTranslate(Vector3f(0, 3, 0));
        m_Light->m_Range = 12.0f;
        ShadowMapJobHeader* h = MakeHeader(kLightSpot, { AABB(Vector3f(0, 0, 5), Vector3f(1, 1, 1)) });
        RunGuardian(h);
        // Computed from the same light values that the job reads, so the comparison checks how the
        // job passes them on, not the camera maths itself.
        const SpotLightShadowCamera expected = CalculateSpotLightShadowCamera(m_Light->m_LightToWorld, m_Light->m_CotanHalfSpotAngle, 12.0f,
            m_Light->m_Shadows.m_NearPlane, false);
        EXPECT_EQ(h->lightPosition, Vector3f(0, 3, 0));
        for (int e = 0; e < 16; ++e)
            EXPECT_FLOAT_EQ(h->worldToShadow[0].m_Data[e], expected.worldToShadow.m_Data[e]);
        ASSERT_EQ(h->casterSplitMasks.size(), 1u);
        EXPECT_EQ(h->casterSplitMasks[0], 1);
        ReleaseShadowMapJobHeader(h);
    }
    // Point: six faces; a caster on +x reaches face 0 only.
    {
        // The light is shared by the blocks, so the offset set for the spot case is cleared here.
        // The box at x = 5 then lies squarely on the +x side, and only bit 0 of its mask may be
        // set.
        m_Light->m_LightToWorld.SetIdentity();
        ShadowMapJobHeader* h = MakeHeader(kLightPoint, { AABB(Vector3f(5, 0, 0), Vector3f(0.5f, 0.5f, 0.5f)) });
        RunGuardian(h);
        ASSERT_EQ(h->casterSplitMasks.size(), 1u);
        EXPECT_EQ(h->casterSplitMasks[0], 1u);
        EXPECT_EQ(h->faceDirection[0], Vector3f(1, 0, 0));
        // Index 5 is the last cube face, so a count of 6 there shows that the planes were stored
        // right up to the final face.
        EXPECT_EQ(h->jobData.casterCullPlanes.count[5], 6) << "each face's planes are kept for the split";
        ReleaseShadowMapJobHeader(h);
    }
    // No casters: every split maps to one depth and nothing is fitted.
    {
        ShadowMapJobHeader* h = MakeHeader(kLightDirectional, {});
        // Must be set before the job runs, because the constant matrix depends on the depth
        // direction; the expected one is built with the same value.
        h->reversedZ = true;
        RunGuardian(h);
        const Matrix4x4f constant = ConstantDepthWorldToShadow(true);
        // Checks each cascade slot, not just those in use, so a shader reading any of them gets
        // the constant depth. Equality is exact because no fitting should have touched the values.
        for (int c = 0; c < kMaxShadowCascades; ++c)
            for (int e = 0; e < 16; ++e)
                EXPECT_EQ(h->worldToShadow[c].m_Data[e], constant.m_Data[e]);
        EXPECT_EQ(h->cascadeCount, 0);
        ReleaseShadowMapJobHeader(h);
    }
}

TEST_F(ShadowMapPreparationTest, ADirectionalLightGetsFittedCascadesInItsAtlas)
{
    // Light pointing down; camera at (0, 2, 0) looking down -z, shadows to 50.
    m_Light->m_LightToWorld.SetPositionAndOrthoNormalBasis(Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 0, 1), Vector3f(0, -1, 0));
    // Relative to the camera, the first caster is 3 units ahead and the second 40, both within the
    // shadow distance of 50, so they should fall into different cascades.
    ShadowMapJobHeader* h = MakeHeader(kLightDirectional,
        { AABB(Vector3f(0, 1, -3), Vector3f(0.5f, 0.5f, 0.5f)), AABB(Vector3f(0, 1, -40), Vector3f(0.5f, 0.5f, 0.5f)) });
    ShadowJobData& data = h->jobData;
    data.projectionNear = data.cameraNear = 0.3f;
    data.projectionFar = data.cameraFar = 1000.0f;
    data.shadowDistance = 50.0f;
    data.fieldOfView = 60.0f;
    data.implicitProjection.SetPerspective(60.0f, 1.5f, 0.3f, 1000.0f);
    data.cameraToWorld.SetTranslate(Vector3f(0, 2, 0));
    Matrix4x4f worldToCamera;
    InvertMatrix4x4_Full(data.cameraToWorld.GetPtr(), worldToCamera.GetPtr());
    // The camera transform is inverted first, because clipToWorld has to be the inverse of
    // projection times world-to-camera.
    const Matrix4x4f worldToClip = data.implicitProjection * worldToCamera;
    InvertMatrix4x4_Full(worldToClip.GetPtr(), data.clipToWorld.GetPtr());
    // Wide frustum planes so both casters count as visible.
    const Plane planes[6] = { Plane(1, 0, 0, 100), Plane(-1, 0, 0, 100), Plane(0, 1, 0, 100), Plane(0, -1, 0, 100), Plane(0, 0, -1, 0),
        Plane(0, 0, 1, 60) };
    // The last two planes bound z between 0 and -60, which holds the casters at -3 and -40. The
    // same six serve as camera and shadow frustum, so neither test drops a caster.
    for (int p = 0; p < 6; ++p)
        data.shadowFrustumPlanes[p] = data.cameraFrustumPlanes[p] = planes[p];
    h->projection = kShadowProjectionStableFit;
    // The header has its own copies of the projection and camera transform besides those in
    // jobData, and both are given the same values.
    h->implicitProjection = data.implicitProjection;
    h->cameraToWorld = data.cameraToWorld;
    ShadowCascadeSettings settings;
    settings.cascadeCount = 2;
    const ShadowSplits splits = CalculateShadowSplits(true, false, settings, 0.3f, 50.0f);
    h->splitCount = splits.splitCount;
    // Five values are copied because up to four cascades need five boundaries; the entries past
    // the second cascade are the growing spare tail.
    std::copy(splits.distances, splits.distances + 5, h->splitDistances);
    std::copy(splits.fractions, splits.fractions + 5, h->splitFractions);
    h->width = 1024;
    // Two cascades side by side need half the width as height, so the map is 1024 x 512 and each
    // tile is 512 wide.
    h->height = CalculateShadowMapHeight(2, 1024);
    RunGuardian(h);
    EXPECT_EQ(h->cascadeCount, 2);
    EXPECT_EQ(h->atlasColumns, 2);
    EXPECT_EQ(h->atlasRows, 1);
    EXPECT_EQ(h->tileWidth, 512);
    EXPECT_TRUE(h->cascades[0].enabled);
    EXPECT_TRUE(h->cascades[1].enabled);
    EXPECT_GT(h->splitSpheres[0].w, 0.0f);
    ASSERT_EQ(h->casterSplitMasks.size(), 2u);
    // The near caster lies inside cascade 0's sphere; the far one beyond it.
    EXPECT_EQ(h->casterSplitMasks[0], 1u);
    // Bit c of a mask stands for cascade c. The caster at 40 units must have bit 1 set and bit 0
    // clear, so it is drawn into the second tile only.
    EXPECT_EQ(h->casterSplitMasks[1] & 2u, 2u);
    EXPECT_EQ(h->casterSplitMasks[1] & 1u, 0u);
    // Cascade 1's world-to-shadow lands in the right half of the atlas.
    const Vector3f centre(h->splitSpheres[1].x, h->splitSpheres[1].y, h->splitSpheres[1].z);
    // With two columns, the second tile spans x from 0.5 to 1, so the centre of its own sphere
    // must map beyond 0.5.
    EXPECT_GT(h->worldToShadow[1].MultiplyPoint3(centre).x, 0.5f);
    ReleaseShadowMapJobHeader(h);
}

// The light is listed among the active lights, but the context is given no shadowed lights. The
// first call leaves the receiver bounds empty; the second passes valid bounds, so that the missing
// shadowed light is the reason for its null result.
TEST_F(ShadowMapPreparationTest, PrepareShadowMapsGivesNothingWithoutReceiversOrAShadowedLight)
{
    ShadowCasterCullData data;
    SceneCullingParameters scene;
    data.sceneCullParameters = &scene;
    ActiveLights active;
    ActiveLight light;
    light.light = m_Light;
    m_Light->AddRef();
    active.lights.push_back(light);
    ShadowCullingContext context;
    context.data = &data;
    context.activeLights = &active;
    EXPECT_EQ(PrepareShadowMaps(context, light, MinMaxAABB()), nullptr) << "empty receivers";
    EXPECT_EQ(PrepareShadowMaps(context, light, m_Receivers), nullptr) << "not a shadowed light of the context";
}

}
