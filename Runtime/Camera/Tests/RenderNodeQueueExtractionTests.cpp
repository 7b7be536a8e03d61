// Extraction of a camera's visible lists into render nodes: the node set is
// the visible set (removed nodes and renderers without a mesh left out),
// whatever the job split, the gaps the jobs leave and the types prepared on
// the main thread; empty input leaves the queue alone; nodes the extraction
// gives no probe data have every probe field set; the jobs make the nodes a
// node-by-node walk on the main thread makes (materials, mesh references,
// counts), also while another thread creates objects; a job callback finds
// its slots default nodes whatever the queue held before; with the
// projector flag each listed projector that touches prepared nodes adds one
// node after them, recorded as the queue's extra nodes.
#include "Runtime/Camera/RenderNodeQueueExtraction.h"
#include "Runtime/Camera/Projector.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/GfxDevice/Testing/RecordingGfxDevice.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Graphics/MeshRenderer.h"
#include "Runtime/Graphics/Tests/RendererTestSupport.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Transform/Transform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <set>
#include <thread>
#include <tuple>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace RenderNodeQueueExtractionTestsFile
{

Mesh* MakeTriangle()
{
    Mesh* mesh = Object::Produce<Mesh>();
    mesh->Reset();
    const Vector3f positions[3] = {Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 1, 0)};
    mesh->SetVertices(positions, 3);
    const uint32_t triangle[3] = {0, 1, 2};
    EXPECT_TRUE(mesh->SetIndices(triangle, 3, 0, kPrimitiveTriangles));
    mesh->RecalculateBounds();
    return mesh;
}

// The scene's renderers as one renderer set plus a visible list the test
// writes, as culling would.
class ExtractionTest : public ::testing::TestWithParam<int>
{
protected:
    ExtractionTest() : m_Env(GetParam()) {}

    void SetUp() override
    {
        m_Mesh = MakeTriangle();
        m_Mesh->CreateMesh();  // uploaded: jobs may prepare its renderers
    }

    void TearDown() override
    {
        m_Queue.Reset();
        for (Renderer* renderer : m_Renderers)
        {
            GameObject& owner = renderer->GetGameObject();
            renderer->Deactivate(kWillDestroySingleComponentDeactivate);
            owner.RemoveComponentAtIndex(owner.GetComponentIndex(renderer));
            DestroySingleObject(renderer);
        }
        m_Env.Scene().ApplyPendingAddRemoveNodes();
        DestroySingleObject(m_Mesh);
    }

    MeshRenderer* AddMeshRenderer(bool withMesh = true)
    {
        Transform* transform = m_Transforms.MakeWithGameObject("Mesh");
        transform->GetGameObject().SetSelfActive(true);
        MeshRenderer* renderer = Object::Produce<MeshRenderer>();
        renderer->Reset();
        renderer->SmartReset();
        // No material slot: nothing a job could not take.
        renderer->SetMaterialCount(0);
        transform->GetGameObject().AddComponentInternal(renderer);
        if (withMesh)
            renderer->SetSharedMesh(PPtr<Mesh>(m_Mesh));
        m_Renderers.push_back(renderer);
        return renderer;
    }

    TestRenderer* AddTestRenderer()
    {
        TestRenderer* renderer = m_Env.Make("Other");
        return renderer;
    }

    // Extracts `visible` (scene handles) as set 1 of two sets.
    bool Extract(const std::vector<int32_t>& visible, uint32_t flags = 0)
    {
        m_Visible = visible;
        RendererScene& scene = m_Env.Scene();
        m_Sets[0] = RendererCullData();
        m_Sets[1].bounds = scene.GetDynamicBoundingBoxes();
        m_Sets[1].nodes = scene.GetDynamicSceneNodes();
        m_Sets[1].count = uint64_t(scene.GetDynamicObjectCount());
        m_Lists[0] = IndexList();
        m_Lists[1] = MakeIndexList(m_Visible);
        CullingOutput output;
        output.visible = m_Lists;
        output.totalVisibleLists = 2;
        return ExtractSceneRenderNodeQueue(output, m_Sets, 2, nullptr, flags, m_Queue);
    }

    std::multiset<int32_t> NodeInstanceIDs() const
    {
        std::multiset<int32_t> ids;
        for (uint32_t i = 0; i < m_Queue.GetNodeCount(); ++i)
            ids.insert(m_Queue.GetNode(i).instanceID);
        return ids;
    }

    ScopedRecordingGfxDevice m_Device;
    RendererTestEnvironment m_Env;
    TransformFactory m_Transforms;
    RenderNodeQueue m_Queue{kMemRenderer};
    Mesh* m_Mesh = nullptr;
    std::vector<Renderer*> m_Renderers;
    std::vector<int32_t> m_Visible;
    RendererCullData m_Sets[2];
    IndexList m_Lists[2];
};

TEST_P(ExtractionTest, TheNodeSetIsTheVisibleSet)
{
    // Enough renderers for several jobs of at least 128 nodes; every third
    // one visible, two of them without a mesh, one removed, and renderers
    // of a type without job preparation among them, so jobs leave gaps and
    // main-thread nodes follow.
    std::vector<int32_t> visible;
    std::multiset<int32_t> expected;
    for (int i = 0; i < 900; ++i)
    {
        const bool other = i % 50 == 7;
        const bool meshless = i == 300 || i == 603;
        Renderer* renderer = other ? static_cast<Renderer*>(AddTestRenderer()) : AddMeshRenderer(!meshless);
        if (i % 3 != 0 && !other)
            continue;
        visible.push_back(renderer->GetSceneHandle());
        if (!meshless)
            expected.insert(renderer->GetInstanceID());
    }
    // A node removed while culling ran.
    const int32_t removedHandle = visible[10];
    SceneNode& node = m_Env.Scene().GetWritableNode(removedHandle);
    node.nodeFlags |= SceneNode::kRemoved;
    expected.erase(expected.find(static_cast<Renderer*>(node.renderer)->GetInstanceID()));

    if (GetParam() > 0)
    {
        ASSERT_GE(CalculateJobCountWithMinIndicesPerJob(int(visible.size()), 128), 2) << "several jobs, so gaps between their runs";
    }
    EXPECT_TRUE(Extract(visible));
    node.nodeFlags &= ~uint32_t(SceneNode::kRemoved);
    EXPECT_EQ(expected, NodeInstanceIDs());
    for (uint32_t i = 0; i < m_Queue.GetNodeCount(); ++i)
    {
        const RenderNode& n = m_Queue.GetNode(i);
        if (n.GetRendererType() == kRendererMesh)
        {
            EXPECT_NE(nullptr, n.customData) << i;
        }
    }
}

TEST_P(ExtractionTest, ListedProjectorsAddTheirNodesAfterThePreparedOnesWhenAsked)
{
    RenderManager* manager = GetRenderManagerPtr();
    ASSERT_NE(manager, nullptr);
    Camera* previousCamera = manager->GetCurrentCameraPtr();
    manager->SetCurrentCamera(nullptr);
    std::vector<int32_t> visible;
    for (int i = 0; i < 3; ++i)
        visible.push_back(AddMeshRenderer()->GetSceneHandle());
    Material* material = Object::Produce<Material>();
    material->Reset();
    // One projector looks at the triangles from 5 units back, one away from them.
    Transform* ahead = m_Transforms.MakeWithGameObject("Projector");
    Transform* away = m_Transforms.MakeWithGameObject("Away");
    ahead->SetPosition(Vector3f(0, 0, -5));
    away->SetPosition(Vector3f(0, 0, 5));
    Projector toward, elsewhere;
    for (Projector* p : {&toward, &elsewhere})
    {
        p->parameters.nearClipPlane = 1.0f;
        p->parameters.farClipPlane = 20.0f;
        p->material = PPtr<Material>(material);
    }
    toward.gameObject = &ahead->GetGameObject();
    elsewhere.gameObject = &away->GetGameObject();
    manager->AddProjector(41, &elsewhere);
    manager->AddProjector(42, &toward);
    manager->AddProjector(43, &toward);  // listed once, under its new key
    ASSERT_EQ(manager->GetProjectors().size(), 2u);

    EXPECT_TRUE(Extract(visible, kExtractionAddProjectors));
    ASSERT_EQ(m_Queue.GetNodeCount(), 4u);
    EXPECT_EQ(m_Queue.GetFirstExtraNode(), 3u);
    EXPECT_EQ(m_Queue.GetExtraNodeCount(), 1u);
    const RenderNode& node = m_Queue.GetNode(3);
    EXPECT_EQ(node.nodeKind, kProjectorNodeKind);
    EXPECT_EQ(node.layer, 43u);
    const ProjectorNodeData* data = static_cast<const ProjectorNodeData*>(node.customData);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->receiverCount, 3u) << "every prepared node, none of the projector nodes";
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_NE(m_Queue.GetNode(i).nodeKind, kProjectorNodeKind);

    m_Queue.Reset();
    EXPECT_TRUE(Extract(visible));
    EXPECT_EQ(m_Queue.GetNodeCount(), 3u) << "without the flag no projector is asked";
    EXPECT_EQ(m_Queue.GetExtraNodeCount(), 0u);

    manager->RemoveProjector(&elsewhere);
    manager->RemoveProjector(&toward);
    EXPECT_TRUE(manager->GetProjectors().empty());
    manager->SetCurrentCamera(previousCamera);
    m_Queue.Reset();
    DestroySingleObject(material);
}

TEST_P(ExtractionTest, NothingVisibleLeavesTheQueueAlone)
{
    AddMeshRenderer();
    m_Queue.Resize(3);
    EXPECT_FALSE(Extract({}));
    EXPECT_EQ(3u, m_Queue.GetNodeCount());
}

TEST_P(ExtractionTest, AMeshWithPendingChangesIsPreparedOnTheMainThread)
{
    MeshRenderer* renderer = AddMeshRenderer();
    const Vector3f positions[3] = {Vector3f(0, 0, 0), Vector3f(2, 0, 0), Vector3f(0, 2, 0)};
    m_Mesh->SetVertices(positions, 3);  // not uploaded yet
    ASSERT_TRUE(m_Mesh->IsVerticesDirty());
    EXPECT_TRUE(Extract({renderer->GetSceneHandle()}));
    ASSERT_EQ(1u, m_Queue.GetNodeCount());
    EXPECT_EQ(renderer->GetInstanceID(), m_Queue.GetNode(0).instanceID);
    EXPECT_FALSE(m_Mesh->IsVerticesDirty()) << "uploaded by the main-thread preparation";
}

TEST_P(ExtractionTest, NodesWithoutProbeDataHaveEveryProbeFieldSet)
{
    MeshRenderer* renderer = AddMeshRenderer();
    renderer->SetLightProbeUsage(kLightProbeUsageBlendProbes);
    EXPECT_TRUE(Extract({renderer->GetSceneHandle()}));
    ASSERT_EQ(1u, m_Queue.GetNodeCount());
    const RenderNode& node = m_Queue.GetNode(0);
    EXPECT_EQ(0u, node.GetLightProbeUsage());
    EXPECT_EQ(-1, node.proxyVolumeHandle);
    EXPECT_EQ(-1, node.anchorProbeIndex);
    EXPECT_EQ(-1, node.anchorProbeIndex2);
    EXPECT_EQ(-1, node.lightProbeCoords.tetrahedronIndex);
    EXPECT_EQ(node.worldAABB.GetCenter(), node.anchorBounds.GetCenter());
}

// What a mesh node says, field by field (the records it points into by
// what they name).
struct MeshNodeFacts
{
    std::vector<std::tuple<const void*, int32_t>> materials;
    std::tuple<const void*, const void*, const void*, uint32_t, uint32_t, uint32_t> mesh;
    std::tuple<uint32_t, uint32_t, uint32_t, int32_t, uint32_t, uint32_t, uint8_t, uint16_t> basic;
    std::tuple<const void*, uint64_t, int16_t, int16_t, int16_t, int32_t> extras;
    std::tuple<const void*, const void*, const void*, const void*> callbacks;

    bool operator==(const MeshNodeFacts& o) const
    {
        return materials == o.materials && mesh == o.mesh && basic == o.basic && extras == o.extras && callbacks == o.callbacks;
    }
};

MeshNodeFacts FactsOf(const RenderNode& n)
{
    MeshNodeFacts f;
    for (int32_t m = 0; m < n.materialCount && n.sharedMaterials != nullptr; ++m)
        f.materials.emplace_back(n.sharedMaterials[m].sharedMaterialData, n.sharedMaterials[m].customRenderQueue);
    const MeshRenderingData* data = static_cast<const MeshRenderingData*>(n.customData);
    if (data != nullptr)
        f.mesh = std::make_tuple(static_cast<const void*>(data->sharedMeshData), static_cast<const void*>(data->additionalSharedMeshData),
                                 static_cast<const void*>(data->vertexFormat), data->indexSize, uint32_t(data->buffers.vertexBufferCount), data->strides[0]);
    f.basic = std::make_tuple(n.rendererFlags, n.layer, n.meshID, n.materialCount, n.batchingFlags, n.batchingKey, n.lodMask, n.lodFade);
    f.extras = std::make_tuple(static_cast<const void*>(n.customProps.pointer), uint64_t(n.customProps.hashWord), n.proxyVolumeHandle,
                               n.anchorProbeIndex, n.anchorProbeIndex2, n.lightProbeCoords.tetrahedronIndex);
    f.callbacks = std::make_tuple(reinterpret_cast<const void*>(n.drawCallback), reinterpret_cast<const void*>(n.drawMultipleCallback),
                                  reinterpret_cast<const void*>(n.cleanupCallback), static_cast<const void*>(n.renderer));
    return f;
}

// The mesh type prepared only on the main thread (no job variant) while it
// lives: the node-by-node reference walk.
class MainThreadOnlyMeshPreparation
{
public:
    MainThreadOnlyMeshPreparation() : m_Saved(GetPrepareRenderNodesCallbacks(kRendererMesh))
    {
        RegisterPrepareRenderNodesCallback(kRendererMesh, m_Saved.mainThreadPrepare, nullptr, m_Saved.init, m_Saved.cleanup, m_Saved.queueCleanup);
    }
    ~MainThreadOnlyMeshPreparation()
    {
        RegisterPrepareRenderNodesCallback(kRendererMesh, m_Saved.mainThreadPrepare, m_Saved.jobPrepare, m_Saved.init, m_Saved.cleanup,
                                           m_Saved.queueCleanup);
    }
    MainThreadOnlyMeshPreparation(const MainThreadOnlyMeshPreparation&) = delete;
    MainThreadOnlyMeshPreparation& operator=(const MainThreadOnlyMeshPreparation&) = delete;

private:
    const RenderNodePrepareCallbacks m_Saved;
};

// Renderers of six meshes (more than the jobs keep references of at once)
// with zero to three slots of three materials, empty slots, a slot naming an
// object that is not loaded (left to the main thread), and renderers with
// more slots than a job looks up in one go.
class ExtractionEquivalenceTest : public ExtractionTest
{
protected:
    void SetUp() override
    {
        ExtractionTest::SetUp();
        for (int m = 0; m < 5; ++m)
        {
            m_Meshes.push_back(MakeTriangle());
            m_Meshes.back()->CreateMesh();
        }
        m_Meshes.push_back(m_Mesh);
        for (int m = 0; m < 3; ++m)
        {
            Material* material = Material::CreateMaterial(m_Shader.Get(), Object::kHideNone);
            material->SetCustomRenderQueue(2000 + m);
            // Built on the main thread, as drawing would: jobs may take it.
            material->AcquireSharedMaterialData()->Release();
            m_Materials.push_back(material);
        }
        BaseRenderer::PrepareDefaultMaterialForJobs();
    }

    void TearDown() override
    {
        ExtractionTest::TearDown();
        for (Material* material : m_Materials)
            DestroySingleObject(material);
        for (size_t m = 0; m + 1 < m_Meshes.size(); ++m)
            DestroySingleObject(m_Meshes[m]);
        BaseRenderer::ReleaseDefaultMaterialForJobs();
    }

    // `jobsOnly`: no renderer the jobs would leave to the main thread (an
    // unloaded reference; empty slots without a default), whose main-thread
    // look-ups take no lock.
    std::vector<int32_t> MakeScene(int count, bool jobsOnly = false)
    {
        std::vector<int32_t> visible;
        for (int i = 0; i < count; ++i)
        {
            MeshRenderer* renderer = AddMeshRenderer(false);
            // Pairs of one mesh in turn: a job meets each mesh again after
            // the others pushed it out.
            const size_t mesh = size_t(i / 2) % m_Meshes.size();
            renderer->SetSharedMesh(PPtr<Mesh>(m_Meshes[mesh]));
            m_Users.resize(m_Meshes.size());
            ++m_Users[mesh];
            int slots = i % 4;
            if (i == 150)
                slots = 300;  // more than one look-up batch holds
            if (i == 160 || i == 161)
                slots = 200;  // fits a batch, but not beside others
            renderer->SetMaterialCount(slots);
            for (int s = 0; s < slots; ++s)
            {
                const bool empty = s == 1 && i % 5 == 0 && !jobsOnly;
                renderer->SetMaterial(empty ? PPtr<Material>() : PPtr<Material>(m_Materials[size_t(i + s) % m_Materials.size()]), s);
            }
            if (i == 100 && !jobsOnly)
                renderer->SetMaterial(PPtr<Material>::FromInstanceID(123456788), 0);
            visible.push_back(renderer->GetSceneHandle());
        }
        return visible;
    }

    std::multimap<int32_t, MeshNodeFacts> Facts() const
    {
        std::multimap<int32_t, MeshNodeFacts> facts;
        for (uint32_t i = 0; i < m_Queue.GetNodeCount(); ++i)
            facts.emplace(m_Queue.GetNode(i).instanceID, FactsOf(m_Queue.GetNode(i)));
        return facts;
    }

    std::vector<int> MeshReferenceCounts() const
    {
        std::vector<int> counts;
        for (const Mesh* mesh : m_Meshes)
            counts.push_back(mesh->GetSharedMeshData().GetRefCount());
        return counts;
    }

    std::vector<int> MaterialReferenceCounts() const
    {
        std::vector<int> counts;
        for (Material* material : m_Materials)
        {
            SharedMaterialData* data = material->AcquireSharedMaterialData();
            counts.push_back(data->GetRefCount() - 1);
            data->Release();
        }
        return counts;
    }

    ScopedBuildableShader m_Shader;
    std::vector<Mesh*> m_Meshes;
    std::vector<int> m_Users;  // renderers of each mesh
    std::vector<Material*> m_Materials;
};

TEST_P(ExtractionEquivalenceTest, JobNodesAreTheNodesOfANodeByNodeWalkOnTheMainThread)
{
    const std::vector<int32_t> visible = MakeScene(700);
    const std::vector<int> meshRefsBefore = MeshReferenceCounts();
    const std::vector<int> materialRefsBefore = MaterialReferenceCounts();

    ASSERT_TRUE(Extract(visible));
    const std::multimap<int32_t, MeshNodeFacts> onJobs = Facts();
    const std::vector<int> meshRefsOnJobs = MeshReferenceCounts();
    const std::vector<int> materialRefsOnJobs = MaterialReferenceCounts();
    m_Queue.Reset();
    EXPECT_EQ(meshRefsBefore, MeshReferenceCounts()) << "every node's mesh reference is dropped with the node";
    EXPECT_EQ(materialRefsBefore, MaterialReferenceCounts());

    std::multimap<int32_t, MeshNodeFacts> reference;
    {
        MainThreadOnlyMeshPreparation mainThreadOnly;
        ASSERT_TRUE(Extract(visible));
        reference = Facts();
        EXPECT_EQ(meshRefsOnJobs, MeshReferenceCounts());
        EXPECT_EQ(materialRefsOnJobs, MaterialReferenceCounts());
    }
    ASSERT_EQ(visible.size(), reference.size());
    ASSERT_EQ(reference.size(), onJobs.size());
    for (auto a = onJobs.cbegin(), b = reference.cbegin(); a != onJobs.cend(); ++a, ++b)
    {
        ASSERT_EQ(b->first, a->first);
        EXPECT_TRUE(a->second == b->second) << "renderer " << a->first;
    }
    for (size_t m = 0; m < m_Meshes.size(); ++m)
        EXPECT_EQ(meshRefsBefore[m] + m_Users[m], meshRefsOnJobs[m]) << m;
}

// A loading thread inserting objects into the registry while jobs look the
// materials up (under ThreadSanitizer a look-up without the lock is
// reported).
TEST_P(ExtractionEquivalenceTest, JobNodesStayTheSameWhileAnotherThreadCreatesObjects)
{
    const std::vector<int32_t> visible = MakeScene(700, true);
    ASSERT_TRUE(Extract(visible));
    const std::multimap<int32_t, MeshNodeFacts> expected = Facts();

    std::atomic<bool> stop{false};
    std::vector<TestAsset*> made;
    std::thread loader([&] {
        for (int i = 0; i < 40000 && !stop.load(); ++i)
            if (TestAsset* asset = Object::Produce<TestAsset>())
                made.push_back(asset);
    });
    int rounds = 0;
    for (; rounds < 150; ++rounds)
    {
        Extract(visible);
        if (!(Facts() == expected))
            break;
    }
    stop.store(true);
    loader.join();
    EXPECT_EQ(150, rounds) << "the nodes changed while objects were created";
    for (TestAsset* asset : made)
        DestroySingleObject(asset);
}

// A job callback that sets only the instance ID: every other field must be
// what a default node holds.
void PrepareInstanceIDsOnly(RenderNodeQueuePrepareThreadContext& thread)
{
    for (; thread.position < thread.end; ++thread.position)
    {
        const SceneNode& sceneNode = thread.CurrentSceneNode();
        if (sceneNode.renderer == nullptr || sceneNode.renderer->GetRendererType() != TestRenderer::kTestType)
            break;
        thread.nodes[thread.writeIndex++].instanceID = static_cast<Renderer*>(sceneNode.renderer)->GetInstanceID();
    }
}

TEST_P(ExtractionTest, AJobCallbackFindsItsSlotsDefaultNodesWhateverTheQueueHeld)
{
    ASSERT_TRUE(RegisterPrepareRenderNodesCallback(TestRenderer::kTestType, &PrepareInstanceIDsOnly, &PrepareInstanceIDsOnly, nullptr, nullptr, nullptr));
    std::vector<int32_t> visible;
    for (int i = 0; i < 600; ++i)
        visible.push_back(AddTestRenderer()->GetSceneHandle());
    // Leftovers of an earlier frame in every slot (nothing the queue's
    // release would follow).
    m_Queue.Resize(uint32_t(visible.size()));
    for (uint32_t i = 0; i < m_Queue.GetNodeCount(); ++i)
    {
        RenderNode& node = m_Queue.GetNode(i);
        node.nodeKind = 7;
        node.layer = 31;
        node.meshID = 1234;
        node.batchingFlags = 3;
        node.batchingKey = 0xBEEF;
        node.lodMask = 3;
        node.anchorProbeIndex2 = 5;
        node.rendererFlags = 0xFFFFu;
        node.customData = &node;
    }
    Extract(visible);
    UnregisterPrepareRenderNodesCallback(TestRenderer::kTestType);
    ASSERT_EQ(visible.size(), m_Queue.GetNodeCount());
    const RenderNode empty;
    for (uint32_t i = 0; i < m_Queue.GetNodeCount(); ++i)
    {
        const RenderNode& node = m_Queue.GetNode(i);
        EXPECT_NE(0, node.instanceID) << i;
        EXPECT_EQ(empty.nodeKind, node.nodeKind) << i;
        EXPECT_EQ(empty.layer, node.layer) << i;
        EXPECT_EQ(empty.meshID, node.meshID) << i;
        EXPECT_EQ(empty.batchingFlags, node.batchingFlags) << i;
        EXPECT_EQ(empty.batchingKey, node.batchingKey) << i;
        EXPECT_EQ(empty.lodMask, node.lodMask) << i;
        EXPECT_EQ(empty.anchorProbeIndex2, node.anchorProbeIndex2) << i;
        EXPECT_EQ(empty.rendererFlags, node.rendererFlags) << i;
        EXPECT_EQ(nullptr, node.customData) << i;
        if (HasFailure())
            break;
    }
}

INSTANTIATE_TEST_SUITE_P(SerialAndThreaded, ExtractionEquivalenceTest, ::testing::Values(0, 4));

INSTANTIATE_TEST_SUITE_P(SerialAndThreaded, ExtractionTest, ::testing::Values(0, 4));

} // namespace RenderNodeQueueExtractionTestsFile
