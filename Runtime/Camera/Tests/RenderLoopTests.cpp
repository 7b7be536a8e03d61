// The render-loop core: the records made from render nodes (queue split,
// sub-meshes, batch and instancing keys, sorting groups), the object depth
// keys, the context's reference counting, and the order in which
// DoRenderLoop hands its lists to the installed forward loop.
#include "Runtime/Camera/RenderLoops/RenderLoop.h"

#include "Runtime/Camera/CameraStack.h"
#include "Runtime/Camera/RenderLoops/LightingLayers.h"
#include "Runtime/Camera/SharedRendererScene.h"
#include "Runtime/Camera/Tests/CameraTestSupport.h"
#include "Runtime/Graphics/RenderNode.h"
#include "Runtime/Shaders/SharedMaterialData.h"
#include "Runtime/Shaders/SharedPassContext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace RenderLoopTestsFile
{

// A shared scene whose node queue the test fills by hand: every material
// slot holds a reference of its own, as flattening would give it.
class RenderLoopTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The object system comes up first because the fixture goes on to create a scene and, in
        // the tests, materials.
        EnsureObjectSystemInitialized();
        m_Scene = SharedRendererScene::Create(kMemTempJobAlloc);
        m_Context = ZELTO_NEW(RenderLoopContext, kMemTempJobAlloc)(kMemTempJobAlloc);
        // Create leaves one reference with the fixture, and this second one belongs to the
        // context, whose destruction drops it. Without it the context's release and the one in
        // TearDown would together take one reference too many.
        m_Scene->AddRef();
        m_Context->m_SharedScene = m_Scene;
        m_Context->m_RenderNodes = &m_Scene->GetRenderNodes();
        m_Context->m_TransparencySortMode = kTransparencySortPerspective;
    }
    void TearDown() override
    {
        // The context goes first and gives back its scene reference, then the fixture's own
        // release ends the scene and its queue. The materials follow, each losing the creation
        // reference that NewMaterial left in m_Materials.
        m_Context->Release();
        m_Scene->Release();
        for (SharedMaterialData* material : m_Materials)
            material->Release();
    }

    // The reference from Create stays with m_Materials until TearDown, and SetNode adds one more
    // per slot. The owner ID matters to the batch key test, where it forms the upper bits of the
    // key.
    SharedMaterialData* NewMaterial(int32_t ownerID, bool instancing = false)
    {
        SharedMaterialData* material = SharedMaterialData::Create(kMemShader);
        material->ownerID = ownerID;
        material->SetFlag(SharedMaterialData::kInstancingEnabled, instancing);
        m_Materials.push_back(material);
        return material;
    }

    // Node `index` with one slot per queue (custom render queues).
    RenderNode& SetNode(uint32_t index, const std::vector<int>& queues, SharedMaterialData* material, const Vector3f& center)
    {
        // The tests resize the queue before calling this, so that the index exists.
        RenderNode& node = m_Scene->GetRenderNodes().GetNode(index);
        node.materialCount = int32_t(queues.size());
        // The node will keep a raw pointer into this inner vector. When m_Slots grows for a later
        // node, the inner vectors are moved and keep their buffers, so earlier nodes stay valid as
        // long as no inner vector is resized.
        m_Slots.emplace_back(queues.size());
        for (size_t j = 0; j < queues.size(); ++j)
        {
            material->AddRef();  // the queue drops it
            m_Slots.back()[j].sharedMaterialData = material;
            m_Slots.back()[j].customRenderQueue = queues[j];
        }
        node.sharedMaterials = m_Slots.back().data();
        node.worldAABB = AABB(center, Vector3f(0.5f, 0.5f, 0.5f));
        return node;
    }

    SharedRendererScene* m_Scene = nullptr;
    RenderLoopContext* m_Context = nullptr;
    std::vector<SharedMaterialData*> m_Materials;
    // Backing store for the slot arrays the nodes point into. As a member it outlives TearDown,
    // where the scene is released.
    std::vector<std::vector<RenderNodeMaterial> > m_Slots;
};

TEST_F(RenderLoopTest, Queue2500IsTheLastOpaqueQueueAndSlotsKeepNodeOrder)
{
    m_Scene->GetRenderNodes().Resize(2);
    SharedMaterialData* material = NewMaterial(7);
    // The two nodes straddle the limit in opposite slot order: node 0 has its opaque slot first,
    // node 1 has it second. A split that looked at the node as a whole, or only at its first slot,
    // would fail here.
    SetNode(0, {2500, 2501}, material, Vector3f(0, 0, -5));
    SetNode(1, {3000, 1000}, material, Vector3f(0, 0, -9));
    ExtractRenderObjects(*m_Context, ShaderReplaceData());

    ASSERT_EQ(m_Context->m_OpaqueObjects.size(), 2u);
    ASSERT_EQ(m_Context->m_TransparentObjects.size(), 2u);
    // Extraction does not sort by queue: 2500 from node 0 stays ahead of 1000 from node 1.
    EXPECT_EQ(m_Context->m_OpaqueObjects[0].queue, 2500);
    EXPECT_EQ(m_Context->m_OpaqueObjects[0].nodeIndex, 0u);
    EXPECT_EQ(m_Context->m_OpaqueObjects[0].materialIndex, 0u);
    EXPECT_EQ(m_Context->m_OpaqueObjects[1].queue, 1000);
    EXPECT_EQ(m_Context->m_OpaqueObjects[1].nodeIndex, 1u);
    // The material index is the slot's position in its node, not its position among the opaque
    // records, so node 1's only opaque record carries index 1.
    EXPECT_EQ(m_Context->m_OpaqueObjects[1].materialIndex, 1u);
    EXPECT_EQ(m_Context->m_TransparentObjects[0].queue, 2501);
    EXPECT_EQ(m_Context->m_TransparentObjects[1].queue, 3000);
    for (const RenderObjectData& r : m_Context->m_OpaqueObjects)
        EXPECT_EQ(r.subShaderIndex, -1) << "no replacement shader";
}

TEST_F(RenderLoopTest, StaticBatchSubMeshesClampToTheBatchAndShadowOnlyNodesAreSkipped)
{
    m_Scene->GetRenderNodes().Resize(3);
    SharedMaterialData* material = NewMaterial(1);
    RenderNode& batched = SetNode(0, {2000, 2000, 2000}, material, Vector3f(0, 0, -5));
    // With first sub-mesh 5 and a count of 2, slots 0, 1 and 2 map to 5, 6 and 6: the offset stops
    // at count - 1. The node set up next has no batch data, so its slots use their own index, 0
    // and 1.
    batched.staticBatchInfo.firstSubMesh = 5;
    batched.staticBatchInfo.subMeshCount = 2;
    SetNode(1, {2000, 2000}, material, Vector3f(0, 0, -5));
    RenderNode& shadowsOnly = SetNode(2, {2000}, material, Vector3f(0, 0, -5));
    shadowsOnly.rendererFlags = RendererFlags::Set(shadowsOnly.rendererFlags, RendererFlags::kCastShadowsShift, 2, 3);
    ExtractRenderObjects(*m_Context, ShaderReplaceData());

    ASSERT_EQ(m_Context->m_OpaqueObjects.size(), 5u) << "three batched slots, two plain ones, none of the shadow-only node";
    const uint16_t expected[5] = {5, 6, 6, 0, 1};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(m_Context->m_OpaqueObjects[i].subMeshIndex, expected[i]) << "record " << i;
}

TEST_F(RenderLoopTest, BatchAndInstancingKeysFollowTheMaterial)
{
    m_Scene->GetRenderNodes().Resize(2);
    RenderNode& plain = SetNode(0, {2000}, NewMaterial(0x123), Vector3f(0, 0, -5));
    // Both nodes carry the same property hash, so the difference between their batch keys comes
    // from the instancing flag. The hash sits above the lowest bit of the word, which the key
    // shifts out.
    plain.customProps.hashWord = 0xABCDEu << 1;
    RenderNode& instanced = SetNode(1, {2000}, NewMaterial(0x456, true), Vector3f(0, 0, -5));
    instanced.customProps.hashWord = 0xABCDEu << 1;
    instanced.meshID = 0x77;
    ExtractRenderObjects(*m_Context, ShaderReplaceData());

    ASSERT_EQ(m_Context->m_OpaqueObjects.size(), 2u);
    // The owner ID starts at bit 20 and the hash fills the bits below: 0x123 and 0xABCDE give
    // 0x123ABCDE.
    EXPECT_EQ(m_Context->m_OpaqueObjects[0].batchKey, (0x123u << 20) | 0xABCDEu);
    EXPECT_EQ(m_Context->m_OpaqueObjects[0].instancingKey, 0u);
    EXPECT_EQ(m_Context->m_OpaqueObjects[1].batchKey, 0x456u << 20) << "instancing materials leave the property hash out";
    // The mesh ID starts at bit 16, so mesh 0x77 gives 0x770000. The plain material above gets key
    // 0 instead.
    EXPECT_EQ(m_Context->m_OpaqueObjects[1].instancingKey, (0x77u << 16) | 0u);
}

TEST_F(RenderLoopTest, ASortingGroupSortsByItsBoundsAndKeyAndAnUnknownGroupByTheRenderersOwn)
{
    SharedRendererScene::SortingGroup group;
    group.bounds = AABB(Vector3f(0, 0, -20), Vector3f(1, 1, 1));
    group.layerAndOrder = 0x12345678u;
    const uint32_t id = m_Scene->AddSortingGroup(group);
    m_Scene->GetRenderNodes().Resize(2);
    SharedMaterialData* material = NewMaterial(1);
    RenderNode& grouped = SetNode(0, {2000}, material, Vector3f(0, 0, -2));
    // The group's ID occupies the word from bit 12 upwards, and the low 12 bits hold a value of
    // the node's own, here 3.
    grouped.globalLayeringData.sortingGroup = (id << 12) | 3u;
    RenderNode& unknown = SetNode(1, {2000}, material, Vector3f(0, 0, -2));
    // One group was added, so an ID five higher refers to nothing in the scene.
    unknown.globalLayeringData.sortingGroup = (id + 5u) << 12;
    ExtractRenderObjects(*m_Context, ShaderReplaceData());

    ASSERT_EQ(m_Context->m_OpaqueObjects.size(), 2u);
    // Perspective depth is the negated squared distance: 20 gives -400 for the group's bounds,
    // while the renderer's own centre, 2 away, would give -4 as it does for the second node.
    EXPECT_FLOAT_EQ(m_Context->m_OpaqueObjects[0].sortDepth, -400.0f) << "the group's centre is 20 away";
    EXPECT_EQ(m_Context->m_OpaqueObjects[0].layering.layerAndOrder, 0x12345678u);
    EXPECT_EQ(m_Context->m_OpaqueObjects[0].layering.sortingGroup, (id << 12) | 3u) << "the node keeps its own group word";
    EXPECT_FLOAT_EQ(m_Context->m_OpaqueObjects[1].sortDepth, -4.0f) << "an out-of-range group falls back to the renderer";
    EXPECT_EQ(m_Context->m_OpaqueObjects[1].layering.layerAndOrder, 0x80008000u);
}

TEST(RenderLoopDepthTest, SortDepthByModeAndBias)
{
    RenderLoopContext context(kMemTempAlloc);
    context.m_CameraPosition = Vector3f(0, 0, 0);
    // With the camera at the origin and an identity matrix, view z equals world z, so the -4 of
    // the centre can be read straight from the bounds.
    context.m_WorldToCameraMatrix.SetIdentity();
    context.m_TransparencySortAxis = Vector3f(0, 1, 0);
    const AABB bounds(Vector3f(0, 3, -4), Vector3f(1, 1, 1));  // 5 from the camera
    struct Case
    {
        int mode;
        float bias;
        float sortDepth;
    };
    // Perspective takes l = distance + bias and returns -l * |l|: 5 + 1 gives -36. Orthographic
    // subtracts the bias from view z: -4 - 2 = -6. The custom axis negates projection plus bias:
    // -(3 + 1) = -4.
    const Case cases[] = {
        {kTransparencySortPerspective, 0.0f, -25.0f},
        {kTransparencySortPerspective, 1.0f, -36.0f},
        {kTransparencySortPerspective, -7.0f, 4.0f},  // l = -2: behind the camera, sign flips
        {kTransparencySortOrthographic, 0.0f, -4.0f},
        {kTransparencySortOrthographic, 2.0f, -6.0f},
        {kTransparencySortCustomAxis, 0.0f, -3.0f},
        {kTransparencySortCustomAxis, 1.0f, -4.0f},
    };
    for (const Case& c : cases)
    {
        context.m_TransparencySortMode = c.mode;
        float sortDepth = 0.0f;
        float viewZ = 0.0f;
        EvaluateObjectDepth(context, bounds, c.bias, sortDepth, viewZ);
        EXPECT_FLOAT_EQ(sortDepth, c.sortDepth) << "mode " << c.mode << " bias " << c.bias;
        // View z ignores both the sort mode and the bias, so one value holds for the whole table.
        EXPECT_FLOAT_EQ(viewZ, -4.0f);
    }
}

TEST_F(RenderLoopTest, TheLastReleaseOfTheContextDropsTheScene)
{
    EXPECT_EQ(m_Scene->GetRefCount(), 2);
    // The context now has two references, so the release that follows leaves one and must not
    // touch the scene.
    m_Context->AddRef();  // a job's reference
    m_Context->Release();
    EXPECT_EQ(m_Scene->GetRefCount(), 2) << "the context is still held";
    RenderLoopContext* context = m_Context;
    // TearDown releases whatever m_Context points to. The replacement has no scene set, so
    // releasing it leaves the scene's count alone and the fixture's reference remains the last
    // one.
    m_Context = ZELTO_NEW(RenderLoopContext, kMemTempJobAlloc)(kMemTempJobAlloc);  // for the tear-down
    context->Release();
    EXPECT_EQ(m_Scene->GetRefCount(), 1) << "the last release destroyed the context";
}

// The loop with a forward loop installed: the opaque list first with a
// clear, then the transparent one without.
namespace
{
    // The installed lambda captures nothing and reaches the test's log through this pointer, which
    // is valid only while that test runs.
    std::vector<std::string>* s_Log = nullptr;
}

TEST(RenderLoopFrameTest, DoRenderLoopHandsTheListsToTheInstalledForwardLoopInOrder)
{
    EnsureObjectSystemInitialized();
    cameratestsupport::ScopedCameraEnvironment environment;
    cameratestsupport::CameraMaker maker;
    Camera* camera = maker.Make("Loop");
    ASSERT_NE(camera, nullptr);
    // The pass context is shared, so the test notes whether it existed and later cleans it up only
    // if it did not.
    const bool hadPassContext = GetSharedPassContext() != nullptr;
    ShaderPassContextInitialize();

    std::vector<std::string> log;
    s_Log = &log;
    const RenderLoopFunctions previous = GetRenderLoopFunctions();
    RenderLoopFunctions functions;
    functions.forwardShaderRenderLoop = [](RenderLoopContext& context, RenderObjectList& objects, CullResults&, bool opaque, bool, bool clearFirst,
                                           uint32_t flags) {
        // One entry per call, for example "opaque clear n=0 flags=0 own". The "own" suffix
        // compares addresses, and so shows that the opaque call got the context's list itself, not
        // a copy.
        s_Log->push_back(std::string(opaque ? "opaque" : "transparent") + (clearFirst ? " clear" : "") + " n=" + std::to_string(objects.size()) +
                         " flags=" + std::to_string(flags) + (&objects == &context.m_OpaqueObjects ? " own" : ""));
    };
    SetRenderLoopFunctions(functions);

    CullResults results;
    SharedRendererScene* scene = SharedRendererScene::Create(kMemTempJobAlloc);
    RenderLoop& loop = camera->GetRenderLoop();
    InitializeRenderLoopContext(*camera, scene, loop);
    EXPECT_EQ(scene->GetRefCount(), 2);
    ASSERT_NE(loop.GetContext(), nullptr);
    EXPECT_EQ(loop.GetContext()->m_CameraTargetType, int(kCameraTargetBackBuffer));
    // The scene has no nodes, so both lists are empty, yet the forward loop is still called for
    // each. The clear therefore does not depend on there being anything to draw.
    DoRenderLoop(loop, kRenderPathForward, results, nullptr);
    EXPECT_EQ(loop.GetContext()->m_TransparencySortMode, kTransparencySortPerspective) << "the default mode of a perspective camera";
    // Cleanup drops the loop's context and with it the context's scene reference, taking the count
    // from 2 to 1. The sort mode has to be read before this.
    CleanupAfterRenderLoop(loop);
    EXPECT_EQ(loop.GetContext(), nullptr);
    EXPECT_EQ(scene->GetRefCount(), 1);
    scene->Release();

    SetRenderLoopFunctions(previous);
    s_Log = nullptr;
    if (!hadPassContext)
        ShaderPassContextCleanup();
    EXPECT_EQ(log, (std::vector<std::string>{"opaque clear n=0 flags=0 own", "transparent n=0 flags=0"}));
}

TEST(LightingLayersTest, TheFirstFourUsedLayersGetChannelsThreeToZero)
{
    LightingLayers layers;
    // Used layers take channels in ascending order, counting down from 3: layer 0 gets 3, layer 2
    // gets 2, layer 3 gets 1 and layer 5 gets 0. An unused layer such as 1 reads -1.
    layers.InitFromUsedLightMask((1u << 0) | (1u << 2) | (1u << 3) | (1u << 5));
    EXPECT_EQ(layers.usedCount, 4);
    EXPECT_EQ(layers.layerChannel[0], 3);
    EXPECT_EQ(layers.layerChannel[2], 2);
    EXPECT_EQ(layers.layerChannel[3], 1);
    EXPECT_EQ(layers.layerChannel[5], 0);
    EXPECT_EQ(layers.layerChannel[1], -1);
    // The same object is filled again, and the count becomes 5, not 4 + 5, so each call starts
    // afresh. The count and the mask include the layer that found no channel.
    layers.InitFromUsedLightMask((1u << 0) | (1u << 2) | (1u << 3) | (1u << 5) | (1u << 31));
    EXPECT_EQ(layers.usedCount, 5);
    EXPECT_EQ(layers.layerChannel[31], -1) << "a fifth used layer has no channel";
    EXPECT_EQ(layers.usedMask, (1u << 0) | (1u << 2) | (1u << 3) | (1u << 5) | (1u << 31));
}

}
