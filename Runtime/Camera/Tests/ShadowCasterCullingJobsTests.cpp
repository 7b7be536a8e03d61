// The camera's shadow record, the per-node caster tests, and the caster
// culling jobs of directional and local lights checked against a node-by-node
// reference on random scenes, with no workers and with the job system.
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Camera/CullingKernels.h"
#include "Runtime/Camera/GraphicsHelper.h"
#include "Runtime/Camera/ScriptableRenderLoop/ScriptableRenderContext.h"
#include "Runtime/Camera/Shadows/ShadowCasterCullingJobs.h"
#include "Runtime/Geometry/Intersection.h"
#include "Runtime/Graphics/BaseRenderer.h"
#include "Runtime/Jobs/JobQueue.h"
#include "Runtime/Jobs/Jobs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace ShadowCasterCullingJobsTestsFile
{

// Stands in for a real renderer so that nodes have renderer data to point at. The tests use it
// only for what they write into that data: the lightmap index, the local box and the
// local-to-world matrix.
class StubRenderer : public BaseRenderer
{
public:
    StubRenderer() : BaseRenderer(kRendererMesh) {}
    uint32_t AddAsRenderNode(RenderNodeQueue&, const DeprecatedSourceData&) override { return 0xFFFFFFFFu; }
    // The culling goes by the layer stored in the SceneNode, not this one: the table case with
    // layer 2 and mask ~4u must fail, while layer 0 would pass that mask.
    uint32_t GetLayer() const override { return 0; }
    int GetMaterialCount() const override { return 0; }
    PPtr<Material> GetMaterial(int) const override { return PPtr<Material>(); }
};

// Builds a node with only the fields set that the caster tests depend on. castMode is shifted in
// without masking, so it must fit its bit field; the tests pass 0 to 3, where 0 casts nothing. The
// node keeps the bare pointer, so the renderer has to outlive it.
SceneNode Node(BaseRenderer* renderer, uint32_t layer, uint32_t castMode)
{
    SceneNode n;
    n.renderer = renderer;
    n.layer = layer;
    n.nodeFlags = castMode << SceneNode::kCastShadowsShift;
    return n;
}

// A camera at the origin looking down +z: x, y in [-10, 10], z in [1, 40],
// shadows out to 20.
ScriptableCullingParameters BoxCamera()
{
    ScriptableCullingParameters p;
    p.lodParameters.cameraPosition = Vector3f(0, 0, 0);
    p.lodParameters.fieldOfView = 90.0f;
    p.viewDirection = Vector3f(0, 0, 1);
    p.cameraPixelRect = Rectf(0, 0, 640, 480);
    p.projectionNear = 1.0f;
    p.projectionFar = 40.0f;
    p.nearPlane = 1.0f;
    p.farPlane = 40.0f;
    p.aspect = 1.0f;
    p.cameraCullingMask = 0xFFFFFFFFu;
    // With an implicit projection the setup builds its own frustum ending at the shadow distance.
    // The explicit-projection test clears this flag and gets the camera's matrix and far plane
    // back unchanged.
    p.isImplicitProjection = true;
    // The planes point inward: a point is inside when dot(normal, point) + distance is at least 0.
    // For the left plane x = -10 gives exactly 0; for the near plane z = 1 does.
    p.shadowFrustumPlanes[kShadowPlaneLeft] = Plane(1, 0, 0, 10);
    p.shadowFrustumPlanes[kShadowPlaneRight] = Plane(-1, 0, 0, 10);
    p.shadowFrustumPlanes[kShadowPlaneBottom] = Plane(0, 1, 0, 10);
    p.shadowFrustumPlanes[kShadowPlaneTop] = Plane(0, -1, 0, 10);
    p.shadowFrustumPlanes[kShadowPlaneNear] = Plane(0, 0, 1, -1);
    p.shadowFrustumPlanes[kShadowPlaneFar] = Plane(0, 0, -1, 20);
    return p;
}

// Light culling scope: a light record owned by the test, released after.
struct LightRef
{
    // Create hands over one reference and the destructor gives it back, so any other holder needs
    // its own AddRef. Don't copy a LightRef: both copies would release the same reference.
    explicit LightRef(LightType type)
    {
        light = SharedLightData::Create(kMemRenderer);
        light->m_Type = type;
        light->m_Shadows.m_Type = 1;
    }
    ~LightRef() { light->Release(); }
    SharedLightData* light;
};

TEST(ShadowCullData, SetupCopiesTheCameraAndCutsItsFrustumAtTheShadowDistance)
{
    for (ShadowProjection projection : { kShadowProjectionCloseFit, kShadowProjectionStableFit })
    {
        SCOPED_TRACE(projection);
        ScriptableCullingParameters camera = BoxCamera();
        camera.cameraToWorld.SetScale(Vector3f(1, 1, -1));  // looks down +z
        // A marker value: scene.stereo is left at its default here, so the 2 must not turn up in
        // the record.
        camera.stereoWorldToClip[0].SetScale(Vector3f(2, 2, 2));
        SceneCullingParameters scene;
        ShaderReplaceData replace;
        ShadowCasterCullData data;
        SetupShadowCullData(camera, replace, &scene, 20.0f, projection, data);
        EXPECT_EQ(data.sceneCullParameters, &scene);
        EXPECT_EQ(data.viewportWidth, 640.0f);
        EXPECT_EQ(data.viewportHeight, 480.0f);
        EXPECT_EQ(data.shadowFrustumPlanes[kShadowPlaneFar].distance, 20.0f);
        // The camera planes keep the camera's far plane.
        EXPECT_EQ(data.cameraFrustumPlanes[kShadowPlaneFar].distance, 40.0f);
        EXPECT_EQ(data.cameraFrustumPlanes[kShadowPlaneLeft].distance, 10.0f);
        EXPECT_EQ(data.shadowFarPlane, 20.0f);
        // The far clip plane of the shadow frustum lies at the shadow distance.
        const Vector4f c2 = data.shadowClipToWorld.GetColumn(2), c3 = data.shadowClipToWorld.GetColumn(3);
        // Column 2 plus column 3 is the matrix applied to the clip-space point (0, 0, 1, 1), the
        // middle of the far plane. Dividing by w turns it into a world position, whose z is the
        // depth the camera looks along.
        EXPECT_NEAR((c2.z + c3.z) / (c2.w + c3.w), 20.0f, 1e-3f);
        // Stereo matrices are taken only with single-pass stereo culling.
        EXPECT_NE(data.stereoWorldToClip[0].Get(0, 0), 2.0f);
        if (projection == kShadowProjectionStableFit)
        {
            EXPECT_TRUE(data.useShadowCullSphere);
            // 90 degrees: offset 0.2 of the distance ahead, the rest as radius.
            EXPECT_NEAR(data.shadowCullCentre.z, 4.0f, 1e-5f);
            // With the distance of 20 used here, the centre moves 0.2 * 20 = 4 ahead of the camera
            // and the radius is 20 - 4 = 16, so the sphere still ends at depth 20. The squared
            // radius is stored beside it and must change with it.
            EXPECT_NEAR(data.shadowCullRadius, 16.0f, 1e-5f);
            EXPECT_NEAR(data.shadowCullRadiusSq, 256.0f, 1e-3f);
        }
        else
        {
            EXPECT_FALSE(data.useShadowCullSphere);
            // Without a sphere the radius is huge rather than 0, so code that reads the radius
            // alone sees a sphere around everything, not an empty one.
            EXPECT_EQ(data.shadowCullRadius, 1e15f);
        }
    }
}

TEST(ShadowCullData, AnExplicitProjectionKeepsTheCameraFrustumAndStereoIsCopied)
{
    ScriptableCullingParameters camera = BoxCamera();
    camera.isImplicitProjection = false;
    camera.clipToWorld.SetScale(Vector3f(3, 3, 3));
    camera.stereoWorldToClip[1].SetScale(Vector3f(2, 2, 2));
    SceneCullingParameters scene;
    scene.stereo = 1;
    ShadowCasterCullData data;
    SetupShadowCullData(camera, ShaderReplaceData(), &scene, 20.0f, kShadowProjectionCloseFit, data);
    EXPECT_EQ(data.shadowClipToWorld.Get(0, 0), 3.0f);
    // The requested 20 has no effect on an explicit projection: the far plane stays the camera's
    // 40, in step with the matrix that is taken over as it is.
    EXPECT_EQ(data.shadowFarPlane, 40.0f);
    EXPECT_TRUE(data.stereo);
    EXPECT_EQ(data.stereoWorldToClip[1].Get(0, 0), 2.0f);
}

TEST(ShadowCasterKernels, CommonTestTable)
{
    StubRenderer plain, lightmapped;
    lightmapped.GetWritableRendererData().lightmapIndex = 3;
    ShadowCasterCullData data;
    SetupShadowCullData(BoxCamera(), ShaderReplaceData(), nullptr, 20.0f, kShadowProjectionCloseFit, data);
    // One limit for each of the 32 layers, with 0 meaning no limit. Only layer 4 has one, so the
    // cases on layers 0 and 2 are decided by the other tests.
    float distances[32] = {};
    distances[4] = 12.0f;
    struct Case { const char* what; SceneNode node; Vector3f centre; bool spherical; bool exclude; uint32_t mask; bool expected; };
    // Planar distance takes the nearest depth of the box: 13.5 - 1 = 12.5 is beyond 12. Spherical
    // distance goes by the box centre: (8, 0, 8) is 11.3 away and stays, (9, 0, 9) is 12.7 away
    // and goes, although its nearest point is only 11.3 away. By depth that last box would have
    // been kept.
    const Case cases[] = {
        { "casts no shadows", Node(&plain, 0, 0), Vector3f(0, 0, 5), false, false, ~0u, false },
        { "casts shadows", Node(&plain, 0, 1), Vector3f(0, 0, 5), false, false, ~0u, true },
        { "shadows only still casts", Node(&plain, 0, 3), Vector3f(0, 0, 5), false, false, ~0u, true },
        { "lightmapped, excluded", Node(&lightmapped, 0, 1), Vector3f(0, 0, 5), false, true, ~0u, false },
        { "lightmapped, kept", Node(&lightmapped, 0, 1), Vector3f(0, 0, 5), false, false, ~0u, true },
        { "layer not in the mask", Node(&plain, 2, 1), Vector3f(0, 0, 5), false, false, ~4u, false },
        { "planar, inside the layer distance", Node(&plain, 4, 1), Vector3f(0, 0, 11), false, false, ~0u, true },
        { "planar, beyond the layer distance", Node(&plain, 4, 1), Vector3f(0, 0, 13.5f), false, false, ~0u, false },
        { "spherical, inside", Node(&plain, 4, 1), Vector3f(8, 0, 8), true, false, ~0u, true },
        { "spherical, outside", Node(&plain, 4, 1), Vector3f(9, 0, 9), true, false, ~0u, false },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        data.layerCullSpherical = c.spherical;
        ShadowCullContext context;
        context.data = &data;
        context.layerCullDistances = distances;
        context.cullingMask = c.mask;
        context.excludeLightmapped = c.exclude;
        EXPECT_EQ(CullCastersCommon(context, c.node, AABB(c.centre, Vector3f(1, 1, 1))), c.expected);
    }
}

TEST(ShadowCasterKernels, PointLightRangeIsStrict)
{
    StubRenderer r;
    ShadowCasterCullData data;
    ShadowCullContext context;
    context.data = &data;
    const SceneNode nodes[3] = { Node(&r, 0, 1), Node(&r, 0, 1), Node(&r, 0, 1) };
    // Nearest box points at distance 4.99, exactly 5 and 5.01 from the light.
    const AABB bounds[3] = { AABB(Vector3f(5.99f, 0, 0), Vector3f(1, 1, 1)), AABB(Vector3f(6, 0, 0), Vector3f(1, 1, 1)),
        AABB(Vector3f(6.01f, 0, 0), Vector3f(1, 1, 1)) };
    int32_t storage[3] = { 0, 1, 2 };
    // The fields are the index array, the number of entries in use and the capacity. Culling
    // shrinks this same list, so size afterwards is the number of survivors.
    IndexList list{ storage, 3, 3 };
    CullPointShadows(list, nodes, bounds, context, Vector3f(0, 0, 0), 5.0f);
    ASSERT_EQ(list.size, 1);
    EXPECT_EQ(list.indices[0], 0);
}

TEST(ShadowCasterKernels, SpotLightKeepsOnlyBoxesInItsCone)
{
    StubRenderer r;
    r.GetWritableRendererData().localAABB = AABB(Vector3f(0, 0, 0), Vector3f(0.5f, 0.5f, 0.5f));
    LightRef spot(kLightSpot);
    spot.light->m_Range = 10.0f;
    // A 90-degree cone down the light's +z from the origin.
    Matrix4x4f flip;
    flip.SetScale(Vector3f(1, 1, -1));
    Matrix4x4f perspective;
    // The first argument is the cotangent of half the angle: 1 means 45 degrees to each side. The
    // projection looks down -z, so multiplying by flip on the right turns the cone to +z. The
    // light sits at the origin without rotation, hence the extracted planes are already in world
    // space.
    perspective.SetPerspectiveCotan(1.0f, 1e-4f, 10.0f);
    Vector4f packed[6];
    ExtractProjectionPlanes(perspective * flip, packed);
    Plane planes[6];
    for (int p = 0; p < 6; ++p)
        planes[p] = Plane(packed[p].x, packed[p].y, packed[p].z, packed[p].w);
    ShadowCasterCullData data;
    ShadowCullContext context;
    context.data = &data;
    const SceneNode nodes[3] = { Node(&r, 0, 1), Node(&r, 0, 1), Node(&r, 0, 1) };
    // The renderer's oriented box sits at the origin: inside the cone's apex.
    const AABB bounds[3] = { AABB(Vector3f(0, 0, 5), Vector3f(0.5f, 0.5f, 0.5f)), AABB(Vector3f(8, 0, 5), Vector3f(0.5f, 0.5f, 0.5f)),
        AABB(Vector3f(0, 0, -3), Vector3f(0.5f, 0.5f, 0.5f)) };
    int32_t storage[3] = { 0, 1, 2 };
    IndexList list{ storage, 3, 3 };
    CullSpotShadows(list, nodes, bounds, context, planes);
    ASSERT_EQ(list.size, 1);
    EXPECT_EQ(list.indices[0], 0);

    // Moving the renderer's own box out of the cone culls it too.
    r.GetWritableRendererData().localToWorld.SetTranslate(Vector3f(0, 0, -5));
    // The first call shrank the list, so it is rebuilt with just node 0. Its world bounds still
    // sit at z = 5 inside the cone; only the renderer's own box, now from z = -5.5 to -4.5, can
    // reject it. A caster has to pass both tests.
    list = IndexList{ storage, 1, 3 };
    storage[0] = 0;
    CullSpotShadows(list, nodes, bounds, context, planes);
    EXPECT_EQ(list.size, 0);
}

TEST(ShadowCasterKernels, ExcludeLightmappedCastersTable)
{
    struct Case { const char* what; bool baked; int32_t bakeType; int32_t mixedMode; int32_t channel; int32_t casterMode; bool flag; bool expected; };
    // The rows follow the order of the decision. Without a mask channel or direct light in the
    // lightmap nothing is excluded, even with the flag on. Direct light in the lightmap excludes
    // whatever the mode says. Only with a mask channel does the mode count: 0 defers to the flag,
    // 1 excludes, and 2 or an unknown value keeps the casters.
    const Case cases[] = {
        { "realtime, no mask channel", false, kLightmapBakeTypeRealtime, kMixedLightingModeShadowmask, -1, 0, true, false },
        { "direct light in the lightmap", true, kLightmapBakeTypeMixed, kMixedLightingModeSubtractive, 0, 2, false, true },
        { "mask channel, mode 0 follows the flag (on)", true, kLightmapBakeTypeMixed, kMixedLightingModeShadowmask, 0, 0, true, true },
        { "mask channel, mode 0 follows the flag (off)", true, kLightmapBakeTypeMixed, kMixedLightingModeShadowmask, 0, 0, false, false },
        { "mask channel, mode 1", true, kLightmapBakeTypeMixed, kMixedLightingModeShadowmask, 1, 1, false, true },
        { "mask channel, mode 2", true, kLightmapBakeTypeMixed, kMixedLightingModeShadowmask, 1, 2, true, false },
        { "mask channel, unknown mode", true, kLightmapBakeTypeMixed, kMixedLightingModeShadowmask, 1, 7, true, false },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        LightRef light(kLightPoint);
        light.light->m_BakingOutput.isBaked = c.baked;
        light.light->m_BakingOutput.lightmapBakeMode.lightmapBakeType = c.bakeType;
        light.light->m_BakingOutput.lightmapBakeMode.mixedLightingMode = c.mixedMode;
        light.light->m_BakingOutput.occlusionMaskChannel = c.channel;
        light.light->m_LightShadowCasterMode = c.casterMode;
        EXPECT_EQ(ShouldExcludeLightmappedShadowCasters(*light.light, c.flag), c.expected);
    }
}

TEST(ShadowSplitLists, EachSplitListsItsCastersInOrder)
{
    // Bit s of a mask puts the node at the same position into split s. The last mask, 0x9, has
    // bits 0 and 3, so node 14 goes to both splits; node 12 with mask 0 goes to none.
    const uint8_t masks[5] = { 0x1, 0x3, 0x0, 0x2, 0x9 };
    const int32_t nodes[5] = { 10, 11, 12, 13, 14 };
    IndexList lists[4];
    GeneratePerSplitVisibleList(lists, 4, masks, nodes, 5);
    const std::vector<std::vector<int32_t>> expected = { { 10, 11, 14 }, { 11, 13 }, {}, { 14 } };
    for (int s = 0; s < 4; ++s)
    {
        EXPECT_EQ(std::vector<int32_t>(lists[s].indices, lists[s].indices + lists[s].size), expected[size_t(s)]) << "split " << s;
        // Each list is allocated at exactly its final size, with no spare room, and belongs to the
        // caller, who must destroy it.
        EXPECT_EQ(lists[s].reservedSize, int(expected[size_t(s)].size()));
        DestroyIndexList(lists[s]);
    }
}

// Runs on a queue with no workers and on the job system's own workers.
class ShadowCasterJobsTest : public ::testing::TestWithParam<int>
{
protected:
    void SetUp() override
    {
        // Each test creates and destroys its own queue, so one left over from an earlier test
        // would make this one run on the wrong setup.
        ASSERT_EQ(GetJobQueue(), nullptr);
        if (GetParam() == 0)
            CreateJobQueue("Test", "Cull", 0, false);
        else
            JobSystem::CreateJobSystem();
    }
    void TearDown() override
    {
        if (GetParam() == 0)
            DestroyJobQueue();
        else
        {
            // The threads stop before the system is destroyed, so no worker can still be using it.
            JobSystem::ShutdownJobThreads();
            JobSystem::DestroyJobSystem();
        }
    }
};

struct RandomScene
{
    RandomScene(std::mt19937& rng, const int counts[3], BaseRenderer* renderer)
    {
        std::uniform_real_distribution<float> pos(-30, 30), ext(0, 3);
        for (int s = 0; s < 3; ++s)
        {
            for (int i = 0; i < counts[s]; ++i)
            {
                nodes[s].push_back(Node(renderer, rng() % 32, rng() % 4));
                // C++ leaves the order in which these arguments draw from rng open, so the same
                // seed can give different scenes on different compilers. Tests may compare against
                // a reference computed from the scene, but not against fixed numbers.
                bounds[s].push_back(AABB(Vector3f(pos(rng), pos(rng), pos(rng)), Vector3f(ext(rng), ext(rng), ext(rng))));
            }
        }
    }
    // The sets point into this scene's vectors, so the scene must stay alive and must not grow
    // while they are in use. The caller frees the array itself, with the same memory label.
    RendererCullData* MakeSets()
    {
        RendererCullData* sets = static_cast<RendererCullData*>(ZELTO_MALLOC_ALIGNED(kMemTempJobAlloc, sizeof(RendererCullData) * 3, 16));
        for (int s = 0; s < 3; ++s)
            sets[s] = RendererCullData{ bounds[s].data(), nodes[s].data(), uint64_t(nodes[s].size()) };
        return sets;
    }
    std::vector<SceneNode> nodes[3];
    std::vector<AABB> bounds[3];
};

// Projects the box's half extents onto each normal to find how far it reaches towards the inside.
// Against Plane(1, 0, 0, 10), a box centred at x = -12 with extent 3 gives -12 + 10 + 3 = 1 and
// stays; with extent 1 it gives -1 and goes. Touching counts as inside. A box outside near a
// corner may still pass, since no single plane rejects it.
bool InsideOrCrossing(const AABB& box, const Plane* planes, int count)
{
    for (int i = 0; i < count; ++i)
    {
        const Plane& p = planes[i];
        const float reach = std::fabs(p.normal.x) * box.GetExtent().x + std::fabs(p.normal.y) * box.GetExtent().y + std::fabs(p.normal.z) * box.GetExtent().z;
        if (Dot(p.normal, box.GetCenter()) + p.distance + reach < 0)
            return false;
    }
    return true;
}

TEST_P(ShadowCasterJobsTest, DirectionalAndPointCastersMatchANodeByNodeReference)
{
    StubRenderer renderer;
    std::mt19937 rng(99);
    for (int trial = 0; trial < 6; ++trial)
    {
        SCOPED_TRACE(trial);
        // The middle set is empty on purpose: its list must come out empty without shifting the
        // results of the third set.
        const int counts[3] = { int(rng() % 12000), 0, int(rng() % 200) };
        RandomScene scene(rng, counts, &renderer);
        RendererCullData* sets = scene.MakeSets();
        SceneCullingParameters sp;
        sp.renderers = sets;
        sp.rendererCount = 3;
        sp.renderPath = 1;
        sp.computeShadowCasterBounds = uint8_t(trial % 2);
        ShadowCasterCullData data;
        ScriptableCullingParameters camera = BoxCamera();
        // Bit 15 is clear, so the camera drops layer 15 for both lights. The sun's own mask below
        // also drops layers 0 to 3, which the lamp keeps.
        camera.cameraCullingMask = 0xFFFF7FFFu;
        for (int l = 0; l < 32; ++l)
            camera.cameraLayerCullDistances[l] = float(l % 4) * 9.0f;
        SetupShadowCullData(camera, ShaderReplaceData(), &sp, 20.0f, kShadowProjectionCloseFit, data);

        LightRef sun(kLightDirectional);
        // The third axis, (0, 1, 0), is the light's forward direction: the sun shines straight up.
        sun.light->m_LightToWorld.SetPositionAndOrthoNormalBasis(Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 0, -1), Vector3f(0, 1, 0));
        sun.light->m_CullingMask = 0xFFFFFFF0u;
        float lightDistances[32] = {};
        lightDistances[5] = 4.0f;    // narrows the camera's 9
        lightDistances[8] = 30.0f;   // the camera has no limit (0) on layer 8
        sun.light->m_LayerShadowCullDistances = lightDistances;
        LightRef lamp(kLightPoint);
        lamp.light->m_LightToWorld.SetTranslate(Vector3f(3, 2, 10));
        ActiveLights active;
        for (SharedLightData* light : { sun.light, lamp.light })
        {
            ActiveLight a;
            a.light = light;
            light->AddRef();
            // The w of 8 is the range the point test works with, and the reference below uses the
            // same 8. The sun gets a sphere too, but no range test applies to it.
            a.boundingSphere = Vector4f(light->GetWorldPosition(), 8.0f);
            active.lights.push_back(a);
        }
        ShadowedLight shadowed[2];
        shadowed[0].activeLightIndex = 0;
        shadowed[1].activeLightIndex = 1;
        ShadowCullingContext context;
        context.data = &data;
        context.activeLights = &active;
        context.shadowedLights = shadowed;
        context.shadowedLightCount = 2;

        CullDirectionalShadowCasters(1, context);
        // The arguments are a first index and an end index that is not included, so this culls
        // only shadowed[1]. The directional call takes a count from the start of the array, so
        // directional lights have to come first.
        CullLocalLightShadowCasters(1, 2, context);
        // The jobs may still be writing the lists and bounds and reading the sets, so each light's
        // fence is waited on before any result is compared or memory freed.
        for (ShadowedLight& light : shadowed)
            SyncFences(&light.fence, 1);

        for (int which = 0; which < 2; ++which)
        {
            SCOPED_TRACE(which == 0 ? "directional" : "point");
            const ShadowedLight& light = shadowed[which];
            const SharedLightData& shared = *active.lights[size_t(which)].light;
            ShadowCasterCull planes;
            CalculateShadowCasterCull(data.shadowFrustumPlanes, LightType(shared.m_Type),
                which == 0 ? shared.GetForward() : shared.GetWorldPosition(), planes, s_AlreadyTestedNone);
            // The planes come from the same function the jobs rely on, so this test checks how
            // they are applied, not how they are derived. Planes past the cap are ignored, which
            // can only keep more casters, and the reference has to ignore them as well.
            const int planeCount = std::min(planes.count, int(CullingParameters::kMaxCullingPlanes));
            MinMaxAABB expectedBounds;
            for (int s = 0; s < 3; ++s)
            {
                std::vector<int32_t> expected;
                for (int i = 0; i < counts[s]; ++i)
                {
                    const SceneNode& n = scene.nodes[s][size_t(i)];
                    const AABB& b = scene.bounds[s][size_t(i)];
                    if (!((camera.cameraCullingMask >> n.layer) & 1) || n.GetShadowCastingMode() == 0)
                        continue;
                    if (!InsideOrCrossing(b, planes.planes, planeCount))
                        continue;
                    if (!((shared.m_CullingMask >> n.layer) & 1))
                        continue;
                    // The sun's own limits replace the camera's where they are set: layer 5 drops
                    // from 9 to 4, and layer 8 gets 30 where the camera has none. The lamp has no
                    // limits of its own and keeps the camera's.
                    float d = camera.cameraLayerCullDistances[n.layer];
                    if (which == 0 && (n.layer == 5 || n.layer == 8))
                        d = n.layer == 5 ? 4.0f : 30.0f;
                    // Depth is simply z because the camera sits at the origin looking down +z.
                    // With a limit of 9, a box at z = 12 with extent 2 starts at 10 and is
                    // dropped.
                    if (d != 0 && b.GetCenter().z - b.GetExtent().z > d)
                        continue;
                    if (which == 1)
                    {
                        const Vector3f o = shared.GetWorldPosition() - b.GetCenter();
                        // The vector from the light to the nearest point of the box, with 0 on
                        // each axis where the light lies within the box's span. For a box 10 away
                        // along x, extent 3 leaves 7 and 49 < 64 keeps it; extent 2 leaves 8, and
                        // 64 < 64 fails.
                        const Vector3f v(std::max(std::fabs(o.x) - b.GetExtent().x, 0.0f), std::max(std::fabs(o.y) - b.GetExtent().y, 0.0f),
                            std::max(std::fabs(o.z) - b.GetExtent().z, 0.0f));
                        if (!(SqrMagnitude(v) < 8.0f * 8.0f))
                            continue;
                    }
                    expected.push_back(i);
                    expectedBounds.Encapsulate(b.GetMin());
                    expectedBounds.Encapsulate(b.GetMax());
                }
                const IndexList& list = light.output.visible[s];
                // The order is compared too: indices must come out ascending however the work was
                // split between workers.
                EXPECT_EQ(std::vector<int32_t>(list.indices, list.indices + list.size), expected) << "set " << s;
            }
            // When bounds were requested but no caster survived, neither branch runs and the
            // bounds are left unchecked.
            if (sp.computeShadowCasterBounds != 0 && expectedBounds.IsValid())
            {
                EXPECT_EQ(light.casterBounds.GetMin(), expectedBounds.GetMin());
                EXPECT_EQ(light.casterBounds.GetMax(), expectedBounds.GetMax());
            }
            else if (sp.computeShadowCasterBounds == 0)
            {
                EXPECT_FALSE(light.casterBounds.IsValid());
            }
        }
        // The light only borrows the array, which is a local declared after sun and so is gone
        // before sun releases the light.
        sun.light->m_LayerShadowCullDistances = nullptr;
        for (ShadowedLight& light : shadowed)
            DestroyShadowedLight(light);
        ZELTO_FREE(kMemTempJobAlloc, sets);
    }
}

TEST_P(ShadowCasterJobsTest, LightsOverEmptySetsWaitOnTheSceneCullingFence)
{
    RendererCullData sets[2];
    SceneCullingParameters sp;
    sp.renderers = sets;
    sp.rendererCount = 2;
    sp.renderPath = 1;
    ShadowCasterCullData data;
    SetupShadowCullData(BoxCamera(), ShaderReplaceData(), &sp, 20.0f, kShadowProjectionCloseFit, data);
    LightRef lamp(kLightPoint);
    lamp.light->m_LightToWorld.SetTranslate(Vector3f(0, 0, 5));
    ActiveLights active;
    ActiveLight a;
    a.light = lamp.light;
    lamp.light->AddRef();
    active.lights.push_back(a);
    ShadowedLight light;
    light.activeLightIndex = 0;
    ShadowCullingContext context;
    context.data = &data;
    context.activeLights = &active;
    context.shadowedLights = &light;
    context.shadowedLightCount = 1;
    // An empty job gives the fence a real value, so the comparison below can tell it apart from a
    // null fence.
    ScheduleJobInternal(context.sceneCullingFence, [](void*) {}, nullptr);
    CullLocalLightShadowCasters(0, 1, context);
    // With no nodes there is no culling job to wait for, so the light passes on the fence of the
    // scene culling. Waiting on the light's fence then still waits for that work.
    EXPECT_EQ(light.fence, context.sceneCullingFence);
    // The light's planes went to split 0 of the camera's record.
    EXPECT_EQ(data.casterCullPlanes.count[0], 6) << "a point light inside the frustum keeps all six planes";
    // One list for each renderer set, even though both are empty.
    EXPECT_EQ(light.output.totalVisibleLists, 2);
    // Directional lights over empty sets schedule nothing at all.
    LightRef sun(kLightDirectional);
    ActiveLight b;
    b.light = sun.light;
    sun.light->AddRef();
    active.lights.push_back(b);
    ShadowedLight directional;
    directional.activeLightIndex = 1;
    context.shadowedLights = &directional;
    CullDirectionalShadowCasters(1, context);
    EXPECT_TRUE(directional.fence.IsNull());
    EXPECT_EQ(directional.output.visible, nullptr);
    DestroyShadowedLight(light);
    DestroyShadowedLight(directional);
    // The scene culling job has to finish before TearDown takes the queue away.
    SyncFences(&context.sceneCullingFence, 1);
}

INSTANTIATE_TEST_SUITE_P(Workers, ShadowCasterJobsTest, ::testing::Values(0, 1));

}
