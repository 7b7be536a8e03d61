// The mesh renderer: its local bounds (static batches included), how it
// follows its mesh (changes, deletion, a new mesh ending static batching),
// its transform update, and its render nodes: what a node's draw callback
// hands the (recording) device, and the mesh references a node holds until
// the queue is reset.
#include "Runtime/GfxDevice/Testing/RecordingGfxDevice.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Graphics/Mesh/MeshFilter.h"
#include "Runtime/Graphics/MeshRenderer.h"
#include "Runtime/Graphics/Tests/RendererTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace MeshRendererTestsFile
{

// Two sub-meshes side by side: sub-mesh 0 a triangle around x = -2,
// sub-mesh 1 a quad (as a quad list) around x = +2.
Mesh* MakeTwoPartMesh()
{
    Mesh* mesh = Object::Produce<Mesh>();
    mesh->Reset();
    // The triangle spans x from -3 to -1 and the quad x from 1 to 3 and y from -1 to 1, so the
    // whole mesh has centre (0, 0, 0) and extent (3, 1, 0). The bounds expected in the tests below
    // follow from these numbers.
    const Vector3f positions[7] = {Vector3f(-3, 0, 0), Vector3f(-1, 0, 0), Vector3f(-2, 1, 0),
                                   Vector3f(1, -1, 0), Vector3f(3, -1, 0), Vector3f(3, 1, 0), Vector3f(1, 1, 0)};
    mesh->SetVertices(positions, 7);
    mesh->SetSubMeshCount(2, false);
    const uint32_t triangle[3] = {0, 1, 2};
    const uint32_t quad[4] = {3, 4, 5, 6};
    // EXPECT is used because gtest's ASSERT macros only compile in functions that return void.
    EXPECT_TRUE(mesh->SetIndices(triangle, 3, 0, kPrimitiveTriangles));
    EXPECT_TRUE(mesh->SetIndices(quad, 4, 1, kPrimitiveQuads));
    mesh->RecalculateBounds();
    return mesh;
}

class MeshRendererTest : public ::testing::Test
{
protected:
    // The order matters: the queue goes first so that its nodes give up their mesh references,
    // then the renderers, then the meshes they point to. Scene removals that are still pending are
    // applied last.
    void TearDown() override
    {
        m_Queue.Reset();
        for (MeshRenderer* renderer : m_Renderers)
        {
            // The owner is fetched while the renderer is still attached, since it is needed to
            // detach the component before the renderer is destroyed.
            GameObject& owner = renderer->GetGameObject();
            renderer->Deactivate(kWillDestroySingleComponentDeactivate);
            owner.RemoveComponentAtIndex(owner.GetComponentIndex(renderer));
            DestroySingleObject(renderer);
        }
        for (Object* object : m_Objects)
            DestroySingleObject(object);
        if (RendererScene* scene = GetRendererScenePtr())
            scene->ApplyPendingAddRemoveNodes();
    }

    // Builds an active game object with a renderer on it and assigns the mesh last, once the
    // component is attached. The renderer is destroyed by TearDown, but the mesh is not: the
    // caller passes it through Keep or destroys it. A null mesh is accepted.
    MeshRenderer* MakeRenderer(Mesh* mesh, const Vector3f& position = Vector3f(0, 0, 0), int materials = 1)
    {
        Transform* transform = m_Transforms.MakeWithGameObject("Mesh");
        transform->GetGameObject().SetSelfActive(true);
        transform->SetPosition(position);
        MeshRenderer* renderer = Object::Produce<MeshRenderer>();
        renderer->Reset();
        renderer->SmartReset();
        renderer->SetMaterialCount(materials);
        transform->GetGameObject().AddComponentInternal(renderer);
        renderer->SetSharedMesh(PPtr<Mesh>(mesh));
        m_Renderers.push_back(renderer);
        return renderer;
    }

    // Hands the mesh to TearDown for destruction. A mesh that a test destroys itself must not go
    // through here, or it would be destroyed twice.
    Mesh* Keep(Mesh* mesh)
    {
        m_Objects.push_back(mesh);
        return mesh;
    }

    // One node of `renderer` in a fresh queue, from the main-thread path.
    uint32_t AddNode(MeshRenderer& renderer)
    {
        // There is room for one node, at index 0, so a successful call returns 0. The tests expect
        // 0xFFFFFFFF when the renderer has nothing to draw.
        m_Queue.Resize(1);
        m_Allocator.Initialize(m_Queue.GetPageAllocator());
        DeprecatedSourceData source;
        source.nodeIndex = 0;
        source.allocator = &m_Allocator;
        return renderer.AddAsRenderNode(m_Queue, source);
    }

    std::vector<std::string> Draws() const
    {
        std::vector<std::string> out;
        for (const RecordedGfxCall& call : m_Device.GetRecordingDevice()->GetCalls("DrawBuffers"))
            out.push_back(call.arguments);
        return out;
    }

    // Members are destroyed in reverse order, so the device outlives everything declared after it,
    // and the queue outlives the allocator that takes its pages from it.
    ScopedRecordingGfxDevice m_Device;
    RendererTestEnvironment m_Env{0};
    TransformFactory m_Transforms;
    RenderNodeQueue m_Queue{kMemRenderer};
    PerThreadPageAllocator m_Allocator;
    std::vector<MeshRenderer*> m_Renderers;
    std::vector<Object*> m_Objects;
};

TEST_F(MeshRendererTest, LocalBoundsFollowTheMeshOrTheStaticBatchRange)
{
    Mesh* mesh = Keep(MakeTwoPartMesh());
    MeshRenderer* renderer = MakeRenderer(mesh);
    // No update has run yet: assigning the mesh is enough to fill in the local bounds.
    EXPECT_EQ(mesh->GetLocalAABB().GetCenter(), renderer->GetRendererData().localAABB.GetCenter());
    EXPECT_EQ(mesh->GetLocalAABB().GetExtent(), renderer->GetRendererData().localAABB.GetExtent());

    // One sub-mesh: its own bounds; two: their union.
    AABB bounds;
    // The arguments are the first sub-mesh and the count. Sub-mesh 1 alone spans x 1 to 3 and y -1
    // to 1, hence centre (2, 0, 0) and extent (1, 1, 0).
    renderer->SetStaticBatchInfo(1, 1);
    MeshRenderer::CalculateLocalAABB(bounds, *renderer, *mesh);
    EXPECT_EQ(Vector3f(2, 0, 0), bounds.GetCenter());
    EXPECT_EQ(Vector3f(1, 1, 0), bounds.GetExtent());
    renderer->SetStaticBatchInfo(0, 2);
    MeshRenderer::CalculateLocalAABB(bounds, *renderer, *mesh);
    EXPECT_EQ(Vector3f(0, 0, 0), bounds.GetCenter());
    EXPECT_EQ(Vector3f(3, 1, 0), bounds.GetExtent());
}

TEST_F(MeshRendererTest, ANewMeshEndsStaticBatchingAndDeletingTheMeshLeavesNoNode)
{
    Mesh* first = Keep(MakeTwoPartMesh());
    // Not passed to Keep, because the test destroys this mesh itself.
    Mesh* second = MakeTwoPartMesh();
    MeshRenderer* renderer = MakeRenderer(first);
    // A range other than zero is set first, so the zeros checked below can only come from the mesh
    // change.
    renderer->SetStaticBatchInfo(1, 1);
    renderer->SetSharedMesh(PPtr<Mesh>(second));
    EXPECT_EQ(0, renderer->GetRendererData().staticBatchInfo.firstSubMesh);
    EXPECT_EQ(0, renderer->GetRendererData().staticBatchInfo.subMeshCount);
    EXPECT_EQ(second, renderer->GetCachedMesh());

    // The renderer is not told directly. It must drop its cached pointer when the mesh dies, or
    // the next node would read freed memory.
    DestroySingleObject(second);
    EXPECT_EQ(nullptr, renderer->GetCachedMesh());
    EXPECT_EQ(Vector3f(0, 0, 0), renderer->GetRendererData().localAABB.GetExtent());
    EXPECT_EQ(0xFFFFFFFFu, AddNode(*renderer));
}

TEST_F(MeshRendererTest, ChangedMeshBoundsReachTheRenderer)
{
    Mesh* mesh = Keep(MakeTwoPartMesh());
    MeshRenderer* renderer = MakeRenderer(mesh);
    // Only the first vertex moves, from x = -3 to x = -6. The mesh now spans -6 to 3, which gives
    // an x extent of 4.5.
    const Vector3f positions[7] = {Vector3f(-6, 0, 0), Vector3f(-1, 0, 0), Vector3f(-2, 1, 0),
                                   Vector3f(1, -1, 0), Vector3f(3, -1, 0), Vector3f(3, 1, 0), Vector3f(1, 1, 0)};
    mesh->SetVertices(positions, 7);
    mesh->RecalculateBounds();
    EXPECT_EQ(mesh->GetLocalAABB().GetExtent(), renderer->GetRendererData().localAABB.GetExtent());
    // The fixed number is needed as well: comparing the two boxes alone would also pass if neither
    // had changed.
    EXPECT_FLOAT_EQ(4.5f, renderer->GetRendererData().localAABB.GetExtent().x);
}

TEST_F(MeshRendererTest, TheFirstUpdateKeepsThePreviousMatrixEqualAndMovesTheWorldBounds)
{
    Mesh* mesh = Keep(MakeTwoPartMesh());
    MeshRenderer* renderer = MakeRenderer(mesh, Vector3f(10, 0, 0));
    // The scene handle used at the end is only meaningful for a renderer that is in the scene.
    ASSERT_TRUE(renderer->IsInScene());
    m_Env.Manager().UpdateAll(m_Env.Scene());
    const SharedRendererData& data = renderer->GetRendererData();
    // Walks the matrix column by column: i = 6 compares row 2, column 1.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(data.localToWorld.Get(i % 4, i / 4), data.prevLocalToWorld.Get(i % 4, i / 4)) << i;
    EXPECT_FLOAT_EQ(10.0f, data.localToWorld.GetPosition().x);
    EXPECT_FLOAT_EQ(10.0f, data.worldAABB.GetCenter().x);
    // The scene is asked for its own bounding box, so a result written only to the renderer data
    // would fail here. The mesh is centred on the origin, so the box centre equals the position.
    EXPECT_FLOAT_EQ(10.0f, m_Env.Scene().GetBoundingBox(renderer->GetSceneHandle()).GetCenter().x);
}

// The combined mesh is drawn in its root's space; a root in another
// hierarchy is left to the update's main-thread step, with the same result.
TEST_F(MeshRendererTest, AStaticBatchWhoseRootIsInAnotherHierarchyTakesTheRootsMatrix)
{
    Mesh* mesh = Keep(MakeTwoPartMesh());
    // The renderer stands at x = 1 and the root at y = 7. The expected (0, 7) shows that the
    // root's matrix replaces the renderer's own and is not combined with it.
    MeshRenderer* renderer = MakeRenderer(mesh, Vector3f(1, 0, 0), 2);
    Transform* root = m_Transforms.MakeWithGameObject("Root");
    root->SetPosition(Vector3f(0, 7, 0));
    renderer->SetStaticBatchInfo(0, 2);
    renderer->SetStaticBatchRoot(PPtr<Transform>(root));
    m_Env.Manager().DirtyDispatchUpdate(*renderer);
    m_Env.Manager().UpdateAll(m_Env.Scene());
    const Vector3f position = renderer->GetRendererData().localToWorld.GetPosition();
    EXPECT_FLOAT_EQ(0.0f, position.x);
    EXPECT_FLOAT_EQ(7.0f, position.y);
    EXPECT_FLOAT_EQ(7.0f, m_Env.Scene().GetBoundingBox(renderer->GetSceneHandle()).GetCenter().y);
}

TEST_F(MeshRendererTest, ASlotPastTheLastSubMeshDrawsTheLastAndAQuadListDrawsItsTriangles)
{
    Mesh* mesh = Keep(MakeTwoPartMesh());
    // Three materials on two sub-meshes leave slot 2 without a sub-mesh of its own.
    MeshRenderer* renderer = MakeRenderer(mesh, Vector3f(0, 0, 0), 3);
    ASSERT_EQ(0u, AddNode(*renderer));
    const RenderNode& node = m_Queue.GetNode(0);
    ASSERT_NE(nullptr, node.drawCallback);
    EXPECT_EQ(3u, node.batchingFlags) << "not statically batched";
    // Clears what was recorded during setup, so that only the two callbacks below are counted.
    m_Device.GetRecordingDevice()->ClearCalls();
    // The last argument is the material slot: first slot 0, then slot 2.
    node.drawCallback(m_Queue, 0, 1, 0);
    node.drawCallback(m_Queue, 0, 1, 2);
    const std::vector<std::string> draws = Draws();
    ASSERT_EQ(2u, draws.size());
    // Sub-mesh 0: three indices; slot 2 draws sub-mesh 1, whose quad list
    // is drawn as two triangles (six indices, topology 0) after the
    // original indices.
    EXPECT_NE(std::string::npos, draws[0].find("[0 0 3 0 0 3]")) << draws[0];
    EXPECT_NE(std::string::npos, draws[1].find("[0 ")) << draws[1];
    // The start of the index range is left open between the two searches. The closing 3 and 4
    // match the quad's vertices: four of them, starting at vertex 3.
    EXPECT_NE(std::string::npos, draws[1].find(" 6 0 3 4]")) << draws[1];
}

TEST_F(MeshRendererTest, ANodeHoldsTheMeshDataUntilTheQueueIsReset)
{
    Mesh* mesh = Keep(MakeTwoPartMesh());
    MeshRenderer* renderer = MakeRenderer(mesh);
    // Counted after the renderer has its mesh, so the one extra reference below belongs to the
    // node alone.
    const int before = mesh->GetSharedMeshData().GetRefCount();
    ASSERT_EQ(0u, AddNode(*renderer));
    EXPECT_EQ(before + 1, mesh->GetSharedMeshData().GetRefCount());
    m_Queue.Reset();
    EXPECT_EQ(before, mesh->GetSharedMeshData().GetRefCount());
}

TEST_F(MeshRendererTest, AReferenceToAnotherClassIsNoMesh)
{
    MeshRenderer* renderer = MakeRenderer(nullptr);
    // Read data may name any object: here the renderer's own game object.
    renderer->SetSharedMesh(PPtr<Mesh>::FromInstanceID(renderer->GetGameObject().GetInstanceID()));
    // Both IDs name live objects of the wrong class, so looking up the ID is not enough: the type
    // must be checked before the object is used as a mesh.
    renderer->SetAdditionalVertexStreams(PPtr<Mesh>::FromInstanceID(renderer->GetInstanceID()));
    EXPECT_EQ(nullptr, renderer->GetCachedMesh());
    EXPECT_EQ(nullptr, renderer->GetCachedAdditionalVertexStreams());
    EXPECT_EQ(0xFFFFFFFFu, AddNode(*renderer));
}

TEST_F(MeshRendererTest, TheMeshFilterHandsItsMeshToTheRenderer)
{
    Mesh* mesh = Keep(MakeTwoPartMesh());
    // Starts without a mesh, so the one found later must have come through the filter.
    MeshRenderer* renderer = MakeRenderer(nullptr);
    MeshFilter* filter = Object::Produce<MeshFilter>();
    filter->Reset();
    renderer->GetGameObject().AddComponentInternal(filter);
    filter->SetSharedMesh(PPtr<Mesh>(mesh));
    EXPECT_EQ(mesh, renderer->GetCachedMesh());
    // The fixture does not track the filter, so the test detaches and destroys it before TearDown
    // takes the renderer off the same game object.
    GameObject& owner = filter->GetGameObject();
    owner.RemoveComponentAtIndex(owner.GetComponentIndex(filter));
    DestroySingleObject(filter);
}

} // namespace MeshRendererTestsFile
