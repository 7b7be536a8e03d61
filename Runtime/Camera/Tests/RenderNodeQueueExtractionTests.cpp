// Extraction of a camera's visible lists into render nodes: the node set is
// the visible set (removed nodes and renderers without a mesh left out),
// whatever the job split, the gaps the jobs leave and the types prepared on
// the main thread; empty input leaves the queue alone; nodes the extraction
// gives no probe data have every probe field set.
#include "Runtime/Camera/RenderNodeQueueExtraction.h"
#include "Runtime/GfxDevice/Testing/RecordingGfxDevice.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Graphics/MeshRenderer.h"
#include "Runtime/Graphics/Tests/RendererTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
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

INSTANTIATE_TEST_SUITE_P(SerialAndThreaded, ExtractionTest, ::testing::Values(0, 4));

} // namespace RenderNodeQueueExtractionTestsFile
