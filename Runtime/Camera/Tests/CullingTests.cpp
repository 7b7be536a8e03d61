/*
 * Checks the visibility kernels on small boundary tables first, then runs whole scene culls on
 * random input and compares them with a plain rule set. The kernels work on index lists that they
 * shrink or merge in place, so the tests refill a list before using it again. A scene cull goes
 * through fixed steps: CreateCullingOutput sizes one list per renderer set, InitDynamic hands the
 * sets to CullResults, and CullScene fills the lists. Nodes and bounds are only pointed to by the
 * sets, so they must outlive the CullResults that reads them. The scene tests run twice, once on a
 * job queue without workers and once on the job system.
 */
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Camera/CullResults.h"
#include "Runtime/Camera/CullingKernels.h"
#include "Runtime/Geometry/Intersection.h"
#include "Runtime/Graphics/BaseRenderer.h"
#include "Runtime/Jobs/JobQueue.h"
#include "Runtime/Jobs/Jobs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace CullingTestsFile
{

namespace CullingTests
{
    // Has just enough behaviour to be a non-null renderer in a node. The kernels ask it only
    // whether rendering is forced off, which a test switches through forceOff.
    class StubRenderer : public BaseRenderer
    {
    public:
        StubRenderer() : BaseRenderer(kRendererMesh) {}
        uint32_t AddAsRenderNode(RenderNodeQueue&, const DeprecatedSourceData&) override { return 0xFFFFFFFFu; }
        uint32_t GetLayer() const override { return 0; }
        int GetMaterialCount() const override { return 0; }
        PPtr<Material> GetMaterial(int) const override { return PPtr<Material>(); }
        bool GetForceRenderingOff() const override { return forceOff; }
        bool forceOff = false;
    };

    // Six planes of an axis-aligned box [-10,10]^3, inward normals; plane 5
    // (the "far" plane) faces -z so that layer distances measure along -z.
    void BoxPlanes(CullingParameters& p)
    {
        // A point is inside a plane when normal · point + distance >= 0, so this plane keeps x >=
        // -10 and the next keeps x <= 10. The tables rely on the limit being exactly 10.
        p.cullingPlanes[0] = Plane(1, 0, 0, 10);
        p.cullingPlanes[1] = Plane(-1, 0, 0, 10);
        p.cullingPlanes[2] = Plane(0, 1, 0, 10);
        p.cullingPlanes[3] = Plane(0, -1, 0, 10);
        p.cullingPlanes[4] = Plane(0, 0, 1, 10);
        p.cullingPlanes[5] = Plane(0, 0, -1, 10);
        p.cullingPlaneCount = 6;
    }

    // Gives an IndexList memory to point at. The list holds a raw pointer into storage, so the two
    // must stay together: a copy's list would still point into the source's vector.
    struct ListStorage
    {
        explicit ListStorage(int n) : storage(size_t(n)) { list.indices = storage.data(); list.reservedSize = n; }
        // Writes the identity list 0..n-1, meaning every node is a candidate. n must not exceed
        // the size given to the constructor, since nothing checks it against reservedSize.
        void Fill(int n) { for (int i = 0; i < n; ++i) list.indices[i] = i; list.size = n; }
        std::vector<int> Items() const { return std::vector<int>(list.indices, list.indices + list.size); }
        std::vector<int32_t> storage;
        IndexList list;
    };

    // The flags go in raw: the low bits are the LOD group index and the shadow casting mode sits
    // at kCastShadowsShift. Passing 2 therefore means LOD group 2, and 3u << kCastShadowsShift
    // means shadows-only.
    SceneNode Node(BaseRenderer* r, uint32_t layer = 0, uint32_t flags = 0)
    {
        SceneNode n;
        n.renderer = r;
        n.layer = layer;
        n.nodeFlags = flags;
        return n;
    }

    // The straightforward rule set of a camera, node by node, for comparison.
    bool ReferenceVisible(const SceneNode& n, const AABB& b, const SceneCullingParameters& sp)
    {
        const CullingParameters& p = sp.cullingParameters;
        // The null test must come before GetForceRenderingOff, which is called through the
        // renderer. Casting mode 3 is shadows-only, which a camera does not draw but a shadow cull
        // keeps.
        if (n.GetShadowCastingMode() == 3 || !((p.cullingMask >> n.layer) & 1) || n.renderer == nullptr || n.IsRemoved() || n.renderer->GetForceRenderingOff())
            return false;
        // Group 0 means the node belongs to no LOD group, so its lodMask is not looked at. The
        // group index is not checked against the array's count here, so callers must use groups
        // that have a mask.
        if (n.GetLODGroupIndex() != 0 && (sp.lodDataArrays[n.lodDataIndex].masks[n.GetLODGroupIndex()] & n.lodMask) == 0)
            return false;
        for (int i = 0; i < p.cullingPlaneCount; ++i)
        {
            const Plane& pl = p.cullingPlanes[i];
            // The box's half-size measured along the plane normal. The box is outside only if even
            // its nearest corner is behind the plane: centre x = 11 with extent 1 against x <= 10
            // gives -1 + 1 = 0, so it stays.
            float reach = std::fabs(pl.normal.x) * b.GetExtent().x + std::fabs(pl.normal.y) * b.GetExtent().y + std::fabs(pl.normal.z) * b.GetExtent().z;
            if (pl.GetDistanceToPoint(b.GetCenter()) + reach < 0)
                return false;
        }
        // Only the spherical mode is modelled; a planar layer cull would be ignored here. The
        // distance runs from the camera position to the box centre, extents left out, and a
        // distance of 0 turns the test off for that layer.
        if (p.layerCull == CullingParameters::kLayerCullSpherical)
        {
            float d = p.layerCullDistances[n.layer];
            if (d != 0 && SqrMagnitude(b.GetCenter() - p.position) > d * d)
                return false;
        }
        return true;
    }

}

// Runs on a queue with no workers (the main thread does all the jobs) and
// on the job system's own workers.
class CullingJobsTest : public ::testing::TestWithParam<int>
{
protected:
    void SetUp() override
    {
        // The queue is global, so one left over from another test would make both branches below
        // start from the wrong state.
        ASSERT_EQ(GetJobQueue(), nullptr);
        // The parameter only picks the branch: 0 makes a queue with no workers, and any other
        // value starts the job system with its own worker count.
        if (GetParam() == 0)
            CreateJobQueue("Test", "Cull", 0, false);
        else
            JobSystem::CreateJobSystem();
    }
    void TearDown() override
    {
        // Must undo exactly what SetUp made for the same parameter. The job system's threads are
        // stopped before the system they work for is destroyed.
        if (GetParam() == 0)
            DestroyJobQueue();
        else
        {
            JobSystem::ShutdownJobThreads();
            JobSystem::DestroyJobSystem();
        }
    }
};

// ---- kernels: boundary tables ------------------------------------------------

TEST(CullingKernels, FastTestTable)
{
    CullingTests::StubRenderer r, off;
    off.forceOff = true;
    // Indexed by LOD group, one bit per active level: group 1 has level 0 active, group 2 has
    // levels 1 and 2, group 3 none. Entry 0 is 0 to show that group 0 is visible without
    // consulting it.
    uint8_t masks[4] = { 0, 0x1, 0x6, 0 };
    LODDataArray lod;
    lod.masks = masks;
    lod.count = 4;
    CullingParameters p;
    // Only bits 0 and 31 are set, so the table covers both ends of the layer range, including the
    // sign bit of a 32-bit shift.
    p.cullingMask = 0x80000001u;
    struct Case { SceneNode node; uint8_t lodMask; bool expected; const char* what; };
    const Case cases[] = {
        { CullingTests::Node(&r, 0), 0, true, "layer 0 in mask" },
        { CullingTests::Node(&r, 1), 0, false, "layer 1 not in mask" },
        { CullingTests::Node(&r, 31), 0, true, "layer 31 uses bit 31" },
        { CullingTests::Node(nullptr, 0), 0, false, "null renderer" },
        { CullingTests::Node(&r, 0, SceneNode::kRemoved), 0, false, "removed" },
        { CullingTests::Node(&off, 0), 0, false, "forced off" },
        { CullingTests::Node(&r, 0, 0), 0xFF, true, "group 0 ignores its LOD mask" },
        { CullingTests::Node(&r, 0, 1), 0x1, true, "group 1 level 0 active" },
        { CullingTests::Node(&r, 0, 1), 0x2, false, "group 1 level 1 inactive" },
        { CullingTests::Node(&r, 0, 2), 0x4, true, "group 2 level 2 active" },
        { CullingTests::Node(&r, 0, 3), 0xFF, false, "group 3 nothing active" },
        { CullingTests::Node(&r, 0, 7), 0xFF, false, "group past the array" },
    };
    for (const Case& c : cases)
    {
        SceneNode n = c.node;
        n.lodMask = c.lodMask;
        EXPECT_EQ(IsNodeVisibleFast(n, p, &lod), c.expected) << c.what;
    }
}

TEST(CullingKernels, LayerDistanceTable)
{
    CullingTests::StubRenderer r;
    CullingParameters p;
    CullingTests::BoxPlanes(p);
    // Spherical distances are measured from this position, while the planar mode takes its
    // direction from plane 5 and replaces that plane's distance with the layer's.
    p.position = Vector3f(0, 0, 0);
    p.layerCullDistances[3] = 5.0f;
    p.layerCullDistances[31] = 2.0f;
    struct Case { int mode; uint32_t layer; Vector3f centre; bool expected; const char* what; };
    const Case cases[] = {
        { 2, 3, Vector3f(5, 0, 0), true, "spherical: on the sphere stays" },
        { 2, 3, Vector3f(5.001f, 0, 0), false, "spherical: just outside" },
        { 2, 0, Vector3f(1000, 0, 0), true, "spherical: distance 0 never culls" },
        { 2, 31, Vector3f(0, 2.5f, 0), false, "spherical: layer 31 uses the 32nd distance" },
        // Planar: plane (far normal (0,0,-1), d): inside when -z + d + 1 >= 0 for unit extents.
        { 1, 3, Vector3f(0, 0, 6), true, "planar: touching the plane stays" },
        { 1, 3, Vector3f(0, 0, 6.01f), false, "planar: beyond the plane" },
        { 1, 0, Vector3f(0, 0, 1), true, "planar: distance 0 puts the plane at 0, box touches" },
        { 1, 0, Vector3f(0, 0, 1.01f), false, "planar: distance 0 is not special" },
        { 0, 3, Vector3f(1e6f, 0, 0), true, "none: always visible" },
    };
    // IsNodeVisibleSlow applies the layer distance alone and no frustum planes, which is why boxes
    // at x = 1000 or 1e6 are expected to be visible despite the ±10 box.
    for (const Case& c : cases)
    {
        p.layerCull = CullingParameters::LayerCull(c.mode);
        SceneNode n = CullingTests::Node(&r, c.layer);
        AABB box(c.centre, Vector3f(1, 1, 1));
        EXPECT_EQ(IsNodeVisibleSlow(n, box, p), c.expected) << c.what;
        // IsLayerDistanceCulled answers the opposite question, culled rather than visible, and is
        // compared for the spherical cases only.
        if (c.mode == 2) {
            EXPECT_EQ(IsLayerDistanceCulled(c.layer, box, p), !c.expected) << c.what;
        }
    }
}

TEST(CullingKernels, FrustumTableKeepsTouchingBoxesAndOrder)
{
    CullingParameters p;
    CullingTests::BoxPlanes(p);
    // The third box misses x = 10 by -11.01 + 10 + 1 = -0.01, and the last misses z = -10 by -12 +
    // 10 + 1 = -1. The crossing box shows that partial overlap is enough to stay.
    const AABB boxes[] = {
        AABB(Vector3f(0, 0, 0), Vector3f(1, 1, 1)),       // inside
        AABB(Vector3f(11, 0, 0), Vector3f(1, 1, 1)),      // touches x = 10 exactly
        AABB(Vector3f(11.01f, 0, 0), Vector3f(1, 1, 1)),  // just outside
        AABB(Vector3f(0, -10.5f, 0), Vector3f(1, 1, 1)),  // crosses
        AABB(Vector3f(0, 0, -12), Vector3f(1, 1, 1)),     // outside near plane
    };
    CullingTests::ListStorage s(5);
    s.Fill(5);
    // The survivors are packed to the front of the same list and keep their order, so the indices
    // stay ascending for the steps that follow.
    CullObjectsWithoutUmbra(p, boxes, s.list);
    EXPECT_EQ(s.Items(), (std::vector<int>{ 0, 1, 3 }));

    // One plane: the padded block repeats it; nothing else may cull.
    p.cullingPlaneCount = 1;
    // Refilled because the first cull left only three entries. The remaining plane asks for x >=
    // -10, which all five boxes meet.
    s.Fill(5);
    CullObjectsWithoutUmbra(p, boxes, s.list);
    EXPECT_EQ(s.Items(), (std::vector<int>{ 0, 1, 2, 3, 4 }));
}

TEST(CullingKernels, SpheresSetAndClearTheirBit)
{
    CullingParameters p;
    CullingTests::BoxPlanes(p);
    const Vector4f spheres[] = { Vector4f(0, 0, 0, 1), Vector4f(11, 0, 0, 1), Vector4f(11.5f, 0, 0, 1) };
    // The last entry starts with all bits set, so the test can see whether an outside sphere's bit
    // is left, cleared, or takes its neighbours with it.
    uint8_t flags[3] = { 0, 0, 0xFF };
    CullBoundingSpheresWithoutUmbra(p, spheres, 0, 3, flags, 0x4, false);
    EXPECT_EQ(flags[0], 0x4);
    EXPECT_EQ(flags[1], 0x4);   // touching counts as inside
    EXPECT_EQ(flags[2], 0xFF);  // outside, left alone
    // With the last argument true an outside sphere loses the bit, and only that bit: 0xFF & ~0x4
    // = 0xFB. At x = 11.5 with radius 1 the sphere is outside by 0.5.
    CullBoundingSpheresWithoutUmbra(p, spheres, 0, 3, flags, 0x4, true);
    EXPECT_EQ(flags[2], 0xFB);
}

TEST(CullingKernels, StepsShadowsOnlySkipListAndCombine)
{
    CullingTests::StubRenderer r;
    SceneCullingParameters sp;
    CullingTests::BoxPlanes(sp.cullingParameters);
    // Node 1 is shadows-only (mode 3), and node 2 has mode 2, which a camera still draws. Nodes 0
    // and 3 carry no casting flags.
    SceneNode nodes[4] = { CullingTests::Node(&r), CullingTests::Node(&r, 0, 3u << SceneNode::kCastShadowsShift),
                           CullingTests::Node(&r, 0, 2u << SceneNode::kCastShadowsShift), CullingTests::Node(&r) };
    // A node that is not a dynamic occludee must bypass occlusion culling, so the split further
    // down moves it to the skip list.
    nodes[3].dynamicOccludee = 0;
    AABB bounds[4] = { AABB(Vector3f(0, 0, 0), Vector3f(1, 1, 1)), AABB(Vector3f(0, 0, 0), Vector3f(1, 1, 1)),
                       AABB(Vector3f(5, 5, 5), Vector3f(1, 2, 3)), AABB(Vector3f(-5, 0, 0), Vector3f(1, 1, 1)) };
    CullingTests::ListStorage s(4);
    ProcessCameraIndexListIsNodeVisibleStep1(sp, nodes, 0, 4, s.list);
    EXPECT_EQ(s.Items(), (std::vector<int>{ 0, 2, 3 }));  // shadows-only dropped

    // The camera step above dropped node 1, so the shadow step needs the full list again to prove
    // that it keeps it.
    s.Fill(4);
    ProcessShadowsIndexListIsNodeVisibleInOut(sp.cullingParameters, nullptr, nodes, bounds, s.list);
    EXPECT_EQ(s.Items(), (std::vector<int>{ 0, 1, 2, 3 }));  // shadows-only kept
    s.Fill(4);
    ProcessCameraIndexListIsNodeVisibleInOut(sp, nodes, bounds, s.list);
    EXPECT_EQ(s.Items(), (std::vector<int>{ 0, 2, 3 }));

    CullingTests::ListStorage skip(4);
    s.Fill(4);
    // Splits one list in two: the occludees stay in s, the others go to skip. Each index ends up
    // in exactly one list, so the later merge adds no duplicates.
    ProcessSkipOcclusionIndexList(nodes, s.list, skip.list);
    EXPECT_EQ(s.Items(), (std::vector<int>{ 0, 1, 2 }));
    EXPECT_EQ(skip.Items(), (std::vector<int>{ 3 }));
    // Puts the list out of order, as 2, 1, 0. The merge must then sort and not merely append the
    // skipped index 3, and s needs room for both lists together, here 3 + 1 = 4 entries.
    s.list.indices[0] = 2;
    s.list.indices[2] = 0;
    MergeSkipCullingList(s.list, skip.list);
    EXPECT_EQ(s.Items(), (std::vector<int>{ 0, 1, 2, 3 }));

    s.list.size = 0;
    // No boxes gives the inverted infinite box, minimum +inf and maximum -inf. It is the neutral
    // start for a union: growing it by a box yields exactly that box.
    MinMaxAABB empty = CombineBoundingVolumes(bounds, s.list);
    EXPECT_TRUE(std::isinf(empty.m_Min.x) && empty.m_Min.x > 0);
    EXPECT_TRUE(std::isinf(empty.m_Max.x) && empty.m_Max.x < 0);
    // Box 2 spans (4,3,2) to (6,7,8) and box 3 spans (-6,-1,-1) to (-4,1,1). The union takes its
    // minimum from one and its maximum from the other.
    s.list.indices[0] = 2;
    s.list.indices[1] = 3;
    s.list.size = 2;
    MinMaxAABB both = CombineBoundingVolumes(bounds, s.list);
    EXPECT_EQ(both.m_Min, Vector3f(-6, -1, -1));
    EXPECT_EQ(both.m_Max, Vector3f(6, 7, 8));
    MinMaxAABB grown;
    // Takes boxes directly rather than through an index list, so bounds + 2 with a count of 2
    // covers the same pair as above.
    CombineOutputShadowCasterBounds(bounds + 2, 2, &grown);
    EXPECT_EQ(grown.m_Max, Vector3f(6, 7, 8));
    CombineOutputShadowCasterBounds(bounds, 2, nullptr);  // null out does nothing
}

TEST(CullingKernels, ShadowCasterInstancesMatchThePlainRules)
{
    // Every plane count (1..10) and layer mode against the node rules.
    CullingTests::StubRenderer r;
    // A fixed seed keeps a failure repeatable from run to run.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> pos(-20, 20), ext(0, 3), unit(-1, 1);
    std::vector<SceneNode> nodes(300);
    std::vector<AABB> bounds(300);
    for (size_t i = 0; i < nodes.size(); ++i)
    {
        // Layers cycle through all 32 values, and every fourth node is shadows-only, so the
        // casters under test include nodes a camera would drop.
        nodes[i] = CullingTests::Node(&r, uint32_t(i % 32), (i % 4 == 0 ? 3u : 1u) << SceneNode::kCastShadowsShift);
        bounds[i] = AABB(Vector3f(pos(rng), pos(rng), pos(rng)), Vector3f(ext(rng), ext(rng), ext(rng)));
    }
    for (int planeCount = 0; planeCount <= 10; ++planeCount)
        for (int mode = 0; mode < 3; ++mode)
        {
            CullingParameters p;
            for (int k = 0; k < planeCount; ++k)
            {
                Vector3f n(unit(rng), unit(rng), unit(rng));
                // The small term under the root avoids a division by zero for a near-zero random
                // vector. The normal ends up very slightly shorter than one, which does not matter
                // because both sides of the comparison use the same planes.
                p.cullingPlanes[k] = Plane(n / std::sqrt(SqrMagnitude(n) + 1e-6f), 12.0f);
            }
            // Planar layer culling measures along plane 5 even when fewer than six planes are
            // active, so that slot needs a real normal for the low plane counts.
            p.cullingPlanes[5] = planeCount > 5 ? p.cullingPlanes[5] : Plane(0, 0, -1, 10);
            p.cullingPlaneCount = planeCount;
            p.layerCull = CullingParameters::LayerCull(mode);
            // Distances repeat as 0, 6, 12, 18, 24. The zeros matter: spherical mode does not cull
            // those layers, while planar mode puts their plane at distance 0.
            for (int l = 0; l < 32; ++l)
                p.layerCullDistances[l] = float(l % 5) * 6.0f;
            CullingTests::ListStorage s(300);
            s.list.size = 42;  // untouched when there are no planes
            // Only nodes 10 to 289 are processed, so the result must hold indices into the whole
            // array, not positions counted from the start of the range.
            ProcessShadowCasterNodeVisibilityAndCullWithoutUmbra(s.list, p, nullptr, nodes.data(), bounds.data(), 10, 290);
            if (planeCount == 0)
            {
                EXPECT_EQ(s.list.size, 42);
                continue;
            }
            std::vector<int> expected;
            // The kernel does the node rules, the layer distance and the frustum in one pass; here
            // the same three tests run one after another and must select the same nodes in the
            // same order.
            for (int i = 10; i < 290; ++i)
                if (IsNodeVisibleFast(nodes[i], p, nullptr) && IsNodeVisibleSlow(nodes[i], bounds[i], p)
                    && IntersectAABBPlaneBounds(bounds[i], p.cullingPlanes, planeCount))
                    expected.push_back(i);
            EXPECT_EQ(s.Items(), expected) << planeCount << " planes, mode " << mode;
        }
}

TEST(CullingKernels, CustomParametersCopyAndClampPlanes)
{
    CullingParameters p;
    // Set to spherical beforehand so that the later check proves the call resets it to none.
    p.layerCull = CullingParameters::kLayerCullSpherical;
    Plane planes[12];
    for (int i = 0; i < 12; ++i)
        planes[i] = Plane(1, 0, 0, float(i));
    LODParameters lod;
    lod.fieldOfView = 33;
    // Twelve planes are offered but ten fit. The first ten are kept in order, so slot 9 holds
    // distance 9 and the last two are dropped.
    CalculateCustomCullingParameters(p, lod, 0x5u, 0x9u, planes, 12);
    EXPECT_EQ(p.cullingPlaneCount, 10);
    EXPECT_EQ(p.cullingPlanes[9].distance, 9.0f);
    EXPECT_EQ(p.layerCull, CullingParameters::kLayerCullNone);
    EXPECT_EQ(p.cullingMask, 0x5u);
    EXPECT_EQ(p.sceneCullingMask, 0x9u);
    EXPECT_EQ(p.lodParameters.fieldOfView, 33.0f);
}

TEST(CullingKernels, CameraLayerCullDistancesPlanarAndSpherical)
{
    // A camera at the origin looking down +z, far plane at 100: the far plane
    // faces the camera (normal -z) with distance 100, so the base offset that
    // turns a layer distance into a plane distance is 0 here.
    float stored[32] = {};
    stored[4] = 20.0f;
    stored[31] = 7.5f;
    CullingTests::StubRenderer r;
    CullingParameters p;
    p.cullingPlanes[CullingParameters::kFarPlane] = Plane(0, 0, -1, 100);
    // In planar mode the far plane's normal is reused with a distance per layer, so layer 4
    // becomes -z + 20 >= 0. The last argument is the base offset added to each distance.
    CalculateLayerCullDistances(p, stored, false, 100.0f, 0.0f);
    EXPECT_EQ(p.layerCull, CullingParameters::kLayerCullPlanar);
    EXPECT_EQ(p.layerCullDistances[0], 100.0f);  // 0 stored: the far clip distance
    EXPECT_EQ(p.layerCullDistances[4], 20.0f);
    EXPECT_EQ(p.layerCullDistances[31], 7.5f);
    const AABB unit(Vector3f(0, 0, 21), Vector3f(1, 1, 1));  // touches z = 20
    EXPECT_TRUE(IsNodeVisibleSlow(CullingTests::Node(&r, 4), unit, p));
    // -21.5 + 20 + 1 = -0.5, so the box lies wholly beyond layer 4's plane. Layer 0 falls back to
    // the far distance, where a box at 100.5 still reaches inside by 0.5.
    EXPECT_FALSE(IsNodeVisibleSlow(CullingTests::Node(&r, 4), AABB(Vector3f(0, 0, 21.5f), Vector3f(1, 1, 1)), p));
    EXPECT_TRUE(IsNodeVisibleSlow(CullingTests::Node(&r, 0), AABB(Vector3f(0, 0, 100.5f), Vector3f(1, 1, 1)), p));

    // A base offset moves every plane by the same amount.
    CalculateLayerCullDistances(p, stored, false, 100.0f, -3.0f);
    EXPECT_EQ(p.layerCullDistances[0], 97.0f);
    EXPECT_EQ(p.layerCullDistances[4], 17.0f);

    // Spherical distances are measured from the camera itself, so neither the base offset of -3
    // nor the far distance is applied and the stored values come through unchanged.
    CalculateLayerCullDistances(p, stored, true, 100.0f, -3.0f);
    EXPECT_EQ(p.layerCull, CullingParameters::kLayerCullSpherical);
    EXPECT_EQ(p.layerCullDistances[0], 0.0f);  // spherical: 0 stays "not culled"
    EXPECT_EQ(p.layerCullDistances[4], 20.0f);
    EXPECT_TRUE(IsNodeVisibleSlow(CullingTests::Node(&r, 0), AABB(Vector3f(0, 0, 1e5f), Vector3f(1, 1, 1)), p));
}

// ---- output lists ----------------------------------------------------------------

TEST(CullingOutputs, InitDynamicReusesTheListsCreateCullingOutputSized)
{
    std::vector<AABB> b(10);
    std::vector<SceneNode> n(10);
    // An empty set gets no storage, so its list pointer stays null; the other lists reserve one
    // entry per node, enough for the case where nothing is culled.
    RendererCullData sets[3] = { { nullptr, nullptr, 0 }, { b.data(), n.data(), 10 }, { b.data(), n.data(), 4 } };
    CullResults results;
    results.Init(nullptr);
    CreateCullingOutput(sets, 3, results.GetCullingOutput());
    int32_t* before = results.GetCullingOutput().visible[1].indices;
    EXPECT_EQ(results.GetCullingOutput().visible[1].reservedSize, 10);
    EXPECT_EQ(results.GetCullingOutput().visible[0].indices, nullptr);
    // InitDynamic takes the array over, and nothing here frees it, so it has to come from
    // kMemTempJobAlloc and not from the stack.
    RendererCullData* owned = static_cast<RendererCullData*>(ZELTO_MALLOC_ALIGNED(kMemTempJobAlloc, sizeof(sets), 16));
    std::copy(sets, sets + 3, owned);
    results.InitDynamic(owned, 3);
    // Same storage, no second allocation (the old behaviour leaked it).
    EXPECT_EQ(results.GetCullingOutput().visible[1].indices, before);
    EXPECT_EQ(results.GetCullingOutput().visible[2].reservedSize, 4);
}

// ---- scene culling against the reference --------------------------------------

TEST_P(CullingJobsTest, CullDynamicSceneMatchesBruteForceOnRandomScenes)
{
    CullingTests::StubRenderer r, off;
    off.forceOff = true;
    // Group 1 has only level 0 active and group 2 only level 1. Nodes get one of those two level
    // bits below, so LOD nodes are both kept and dropped.
    uint8_t lodMasks[3] = { 0, 0x1, 0x2 };
    LODDataArray lod{ lodMasks, nullptr, 3 };
    std::mt19937 rng(1234);
    for (int trial = 0; trial < 12; ++trial)
    {
        // Set 0 stays empty, set 1 may hold up to 8999 nodes and set 2 up to 299, so one cull
        // mixes no work, much work and little work.
        const int counts[3] = { 0, int(rng() % 9000), int(rng() % 300) };
        std::vector<SceneNode> nodes[3];
        std::vector<AABB> bounds[3];
        std::uniform_real_distribution<float> pos(-30, 30), ext(0, 4);
        RendererCullData* sets = static_cast<RendererCullData*>(ZELTO_MALLOC_ALIGNED(kMemTempJobAlloc, sizeof(RendererCullData) * 3, 16));
        for (int s = 0; s < 3; ++s)
        {
            for (int i = 0; i < counts[s]; ++i)
            {
                // About one node in eight is shadows-only. The low bits then put about one in five
                // into LOD group 1 or 2, the only groups lodMasks has entries for.
                uint32_t flags = (rng() % 8 == 0 ? 3u : 1u) << SceneNode::kCastShadowsShift;
                flags |= rng() % 5 == 0 ? uint32_t(1 + rng() % 2) : 0u;
                if (rng() % 50 == 0)
                    flags |= SceneNode::kRemoved;
                SceneNode n = CullingTests::Node(rng() % 40 == 0 ? nullptr : (rng() % 30 == 0 ? &off : &r), rng() % 32, flags);
                n.lodMask = uint8_t(1u << (rng() % 2));
                nodes[s].push_back(n);
                bounds[s].push_back(AABB(Vector3f(pos(rng), pos(rng), pos(rng)), Vector3f(ext(rng), ext(rng), ext(rng))));
            }
            // The pointers are taken after the vectors are filled, because push_back may move
            // their storage.
            sets[s] = RendererCullData{ bounds[s].data(), nodes[s].data(), uint64_t(counts[s]) };
        }
        CullResults results;
        results.Init(nullptr);
        SceneCullingParameters& sp = results.GetSceneCullParameters();
        CullingTests::BoxPlanes(sp.cullingParameters);
        // Clears bit 15, so layer 15 is the one layer hidden by the mask.
        sp.cullingParameters.cullingMask = 0xFFFF7FFFu;
        // Planar mode is left out because ReferenceVisible does not know it; odd trials use
        // spherical distances and even ones none.
        sp.cullingParameters.layerCull = trial % 2 ? CullingParameters::kLayerCullSpherical : CullingParameters::kLayerCullNone;
        for (int l = 0; l < 32; ++l)
            sp.cullingParameters.layerCullDistances[l] = float(l % 4) * 8.0f;
        sp.lodDataArrays = &lod;
        // The output lists must be sized before InitDynamic, which reuses them, and the parameters
        // must be complete before CullScene reads them.
        CreateCullingOutput(sets, 3, results.GetCullingOutput());
        results.InitDynamic(sets, 3);
        results.CullScene();
        for (int s = 0; s < 3; ++s)
        {
            std::vector<int> expected;
            for (int i = 0; i < counts[s]; ++i)
                if (CullingTests::ReferenceVisible(nodes[s][i], bounds[s][i], sp))
                    expected.push_back(i);
            // Compared as a sequence, not as a set: however the work is split into jobs, the
            // indices must come out ascending and without gaps or repeats.
            const IndexList& got = results.GetCullingOutput().visible[s];
            EXPECT_EQ(std::vector<int>(got.indices, got.indices + got.size), expected) << "trial " << trial << " set " << s;
        }
    }
}

namespace CullingTests
{
    // Packs the kept indices in place. The write position never passes the read position, so no
    // entry is overwritten before it is read.
    void DropOddNodes(const SceneNode*, const AABB*, IndexList& visible, void*)
    {
        int out = 0;
        for (int i = 0; i < visible.size; ++i)
            if (visible.indices[i] % 2 == 0)
                visible.indices[out++] = visible.indices[i];
        visible.size = out;
    }
    void DropAll(const SceneNode*, const AABB*, IndexList& visible, void*) { visible.size = 0; }
}

TEST_P(CullingJobsTest, NodeFilterAndEmptySets)
{
    CullingTests::StubRenderer r;
    const int count = 3000;
    // The nodes are identical and inside the frustum, so only the filter decides. Of 3000 nodes it
    // keeps 0, 2, 4 and so on, 1500 in all, which makes entry i equal to 2 * i.
    std::vector<SceneNode> nodes(count, CullingTests::Node(&r));
    std::vector<AABB> bounds(count, AABB(Vector3f(0, 0, 0), Vector3f(1, 1, 1)));
    for (int filter = 0; filter < 2; ++filter)
    {
        // Each pass allocates its own array, since the previous one was handed to that pass's
        // CullResults.
        RendererCullData* sets = static_cast<RendererCullData*>(ZELTO_MALLOC_ALIGNED(kMemTempJobAlloc, sizeof(RendererCullData) * 2, 16));
        sets[0] = RendererCullData{ nullptr, nullptr, 0 };
        sets[1] = RendererCullData{ bounds.data(), nodes.data(), uint64_t(count) };
        CullResults results;
        results.Init(nullptr);
        CullingTests::BoxPlanes(results.GetSceneCullParameters().cullingParameters);
        // The filter sees indices into the whole set. Testing them for oddness would give a
        // different result if a job passed indices relative to its own part.
        results.GetSceneCullParameters().nodeFilter = filter == 0 ? CullingTests::DropOddNodes : CullingTests::DropAll;
        CreateCullingOutput(sets, 2, results.GetCullingOutput());
        results.InitDynamic(sets, 2);
        results.CullScene();
        EXPECT_EQ(results.GetCullingOutput().visible[0].size, 0);
        const IndexList& got = results.GetCullingOutput().visible[1];
        ASSERT_EQ(got.size, filter == 0 ? count / 2 : 0);
        for (int i = 0; i < got.size; ++i)
            ASSERT_EQ(got.indices[i], 2 * i);
    }
}

TEST_P(CullingJobsTest, AllEmptySetsCompleteAndDestroyingRightAfterCullingWaits)
{
    RendererCullData* sets = static_cast<RendererCullData*>(ZELTO_MALLOC_ALIGNED(kMemTempJobAlloc, sizeof(RendererCullData) * 2, 16));
    // With no nodes at all there is nothing to cull, yet CullScene must still return and leave the
    // lists empty.
    sets[0] = sets[1] = RendererCullData{ nullptr, nullptr, 0 };
    {
        CullResults results;
        results.Init(nullptr);
        CreateCullingOutput(sets, 2, results.GetCullingOutput());
        results.InitDynamic(sets, 2);
        results.CullScene();
        EXPECT_EQ(results.GetCullingOutput().visible[1].size, 0);
    }
    CullingTests::StubRenderer r;
    std::vector<SceneNode> nodes(5000, CullingTests::Node(&r));
    std::vector<AABB> bounds(5000, AABB(Vector3f(0, 0, 0), Vector3f(1, 1, 1)));
    RendererCullData* sets2 = static_cast<RendererCullData*>(ZELTO_MALLOC_ALIGNED(kMemTempJobAlloc, sizeof(RendererCullData) * 2, 16));
    sets2[0] = RendererCullData{ nullptr, nullptr, 0 };
    sets2[1] = RendererCullData{ bounds.data(), nodes.data(), 5000 };
    // Declared after nodes2's counterparts, the vectors nodes and bounds, so it is destroyed
    // before them. Its destructor waits for the jobs, which read those vectors until they finish.
    CullResults results;
    CreateCullingOutput(sets2, 2, results.GetCullingOutput());
    results.InitDynamic(sets2, 2);
    // The jobs read these parameters, so the planes have to be set before the cull is scheduled.
    CullingTests::BoxPlanes(results.GetSceneCullParameters().cullingParameters);
    // Scheduled but not waited on here: the destructor must wait.
    CullDynamicScene(results.GetCullingFence(), JobFence(), results.GetSceneCullParameters(), results.GetCullingOutput());
}

// 0 runs the suite without workers; 3 stands for the job system branch and is not passed on as a
// number of threads.
INSTANTIATE_TEST_SUITE_P(Workers, CullingJobsTest, ::testing::Values(0, 3));
} // namespace CullingTestsFile
