// Drawing runs of mesh instances on the recording device: the choice
// between static, dynamic and single draws, dynamic batch goldens (the
// transformed vertices and rebased indices in the shared chunks), waves,
// and instances whose ranges do not lie inside their mesh.
#include "Runtime/Graphics/Batching/RenderMultipleMeshes.h"

#include "Runtime/Graphics/Batching/DynamicBatchJobs.h"
#include "Runtime/Graphics/Batching/Tests/BatchTestSupport.h"
#include "Runtime/Graphics/Mesh/SubMesh.h"

#include "Runtime/Jobs/JobQueue.h"
#include "Runtime/Jobs/Jobs.h"

#include <gtest/gtest.h>

#include <memory>

// Its own namespace: test files share translation units in unity builds.
namespace RenderMultipleMeshesTestsFile
{

using namespace BatchTest;

namespace
{
    // Bit 0 of the mask stands for positions. With this mask alone a batched vertex is three
    // floats, which is where the stride of 12 bytes given to DrawnVertex comes from.
    const VertexInputMasks kPositions = 0x1;

    // Each test gets a new recording device and its own meshes. Batched and static draws land in
    // the device's draws list, single draws in the SingleDraws() list, so a test can tell from the
    // two lists which path a run took.
    class RenderMultipleMeshesTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // The shared buffer mode and the SingleDraws() list live outside the fixture and
            // outlast a test. They are reset here and again in TearDown, so neither an earlier nor
            // a later test sees leftovers.
            DynamicVBOBufferManager::ResetSharedBufferModeForTests();
            SingleDraws().clear();
            m_Device.reset(new Device(Device::Options()));
            m_IndexBuffer = m_Device->MakeBuffer(1024, kGfxBufferTargetIndex);
            m_VertexBuffer = m_Device->MakeBuffer(1024, kGfxBufferTargetVertex);
        }
        void TearDown() override
        {
            // The frame is ended while the meshes are still alive; the loop below gives up the
            // fixture's references to them.
            m_Device->EndGeometryJobFrame();
            for (SharedMeshData* m : m_Meshes)
            {
                // One reference is the fixture's own. A higher count means a draw took one and did
                // not give it back; the check does not stop the loop, so the other meshes are
                // still released.
                EXPECT_EQ(m->GetRefCount(), 1) << "a batch kept a mesh reference";
                m->Release();
            }
            m_Device.reset();
            DynamicVBOBufferManager::ResetSharedBufferModeForTests();
            DynamicVBOBufferManager::CleanupThreadLocalDataList();
            SingleDraws().clear();
        }

        // Hands the reference that came with the new mesh to the fixture, which checks and
        // releases it in TearDown. Pass each mesh once: a second entry would release it again
        // after its last reference is gone.
        SharedMeshData* Keep(SharedMeshData* m)
        {
            m_Meshes.push_back(m);
            return m;
        }
        // A triangle mesh: vertices (0,0,0), (1,0,0), (0,1,0), indices 2,1,0.
        SharedMeshData* Triangle(GfxPrimitiveType topology = kPrimitiveTriangles)
        {
            // The indices run backwards so that a golden can tell copied and rebased indices from
            // a plain 0, 1, 2 count.
            return Keep(MakeMesh({0, 0, 0, 1, 0, 0, 0, 1, 0}, {2, 1, 0}, {Sub(0, 3, topology, 0, 3)}));
        }
        // All nodes share the same two buffers, so buffers never separate the nodes of a run. The
        // mesh ID is given apart from the pointer: tests use one ID per mesh and must keep the two
        // in step.
        BatchRenderNode Node(SharedMeshData* mesh, uint64_t meshID, const Matrix4x4f& matrix)
        {
            BatchRenderNode n;
            n.worldMatrix = matrix;
            n.meshData.mesh = mesh;
            n.meshData.meshID = meshID;
            n.meshData.buffers.indexBuffer = m_IndexBuffer;
            n.meshData.buffers.vertexBuffers[0] = m_VertexBuffer;
            n.meshData.buffers.vertexBufferCount = 1;
            n.drawSingle = RecordSingleDraw;
            return n;
        }
        // Runs the whole choice between static, dynamic and single draws. The data only points at
        // the instances and settings; a default settings object lives until this call returns, so
        // nothing may hold on to it longer.
        void Render(const Queue& queue, const std::vector<BatchInstanceData>& instances, const BatchingSettings& settings = BatchingSettings(),
                    VertexInputMasks masks = kPositions)
        {
            RenderMultipleData data;
            data.instances = instances.data();
            data.count = static_cast<uint32_t>(instances.size());
            data.settings = &settings;
            RenderMultipleMeshes(*m_Device, queue, data, masks);
        }
        // Instance i draws sub-mesh 0 of node i, which fits queues whose nodes each have one mesh
        // with one sub-mesh.
        static std::vector<BatchInstanceData> Instances(uint32_t n)
        {
            std::vector<BatchInstanceData> out;
            for (uint32_t i = 0; i < n; ++i)
                out.push_back({i, 0});
            return out;
        }

        std::unique_ptr<Device> m_Device;
        GfxBuffer* m_IndexBuffer = nullptr;
        GfxBuffer* m_VertexBuffer = nullptr;
        // Holds one reference for each mesh, released in TearDown.
        std::vector<SharedMeshData*> m_Meshes;
    };

    // Three triangles at x = 10, 20, 30: one draw of 9 rebased indices and
    // 9 world-space positions.
    TEST_F(RenderMultipleMeshesTest, DynamicBatchGolden)
    {
        SharedMeshData* tri = Triangle();
        Queue q;
        // No node sits at the origin, so a vertex copied without its transform would show up in
        // the first triangle already.
        for (int i = 0; i < 3; ++i)
            q.nodes.push_back(Node(tri, 1, Translation(10.0f * (i + 1), 0, 0)));
        Render(q, Instances(3));
        EXPECT_TRUE(SingleDraws().empty());
        ASSERT_EQ(m_Device->draws.size(), 1u);
        const Draw& d = m_Device->draws[0];
        ASSERT_EQ(d.ranges.size(), 1u);
        EXPECT_EQ(d.ranges[0].topology, kPrimitiveTriangles);
        EXPECT_EQ(d.ranges[0].indexCount, 9u);
        EXPECT_EQ(d.ranges[0].vertexCount, 9u);
        // Each instance adds the number of vertices before it: 2, 1, 0 stays as it is, then 3 is
        // added for 5, 4, 3 and 6 for 8, 7, 6.
        EXPECT_EQ(DrawnIndices(d), (std::vector<uint16_t>{2, 1, 0, 5, 4, 3, 8, 7, 6}));
        const float expected[9][3] = {{10, 0, 0}, {11, 0, 0}, {10, 1, 0}, {20, 0, 0}, {21, 0, 0}, {20, 1, 0}, {30, 0, 0}, {31, 0, 0}, {30, 1, 0}};
        // The floats can be compared exactly, because sums of small whole numbers have no rounding
        // error.
        for (uint32_t v = 0; v < 9; ++v)
            EXPECT_EQ(DrawnVertex(d, 12, v), (std::vector<float>{expected[v][0], expected[v][1], expected[v][2]})) << v;
        // The batch is drawn in world space.
        EXPECT_EQ(m_Device->CountCalls("DrawBuffers"), 1u);
    }

    // 200 triangles make four jobs of up to 64 instances; on worker threads
    // each job writes its own part of the chunks, at its own base vertex.
    TEST_F(RenderMultipleMeshesTest, JobsOnWorkersWriteTheirOwnParts)
    {
        bool ownsJobs = false;
        // A job system is created only when none is running, and only one created here is shut
        // down at the end, so a queue set up elsewhere is left as it was.
        if (GetJobQueue() == nullptr)
        {
            JobSystem::CreateJobSystem();
            ownsJobs = true;
        }
        SharedMeshData* tri = Triangle();
        Queue q;
        // The jobs take 64, 64, 64 and 8 instances, so their first vertices are 0, 192, 384 and
        // 576.
        for (int i = 0; i < 200; ++i)
            q.nodes.push_back(Node(tri, 1, Translation(float(i), 0, 0)));
        Render(q, Instances(200));
        ASSERT_EQ(m_Device->draws.size(), 1u);
        const Draw& d = m_Device->draws[0];
        EXPECT_EQ(d.ranges[0].indexCount, 600u);
        const std::vector<uint16_t> indices = DrawnIndices(d);
        // Stops the test on a wrong size, since the loop below reads up to index 599.
        ASSERT_EQ(indices.size(), 600u);
        // Instance 64 is the first of the second job: its indices are 194, 193, 192, and vertex
        // 193 is (1, 0, 0) moved to x = 65. A job that wrote from a wrong base would fail from its
        // first instance on.
        for (uint16_t i = 0; i < 200; ++i)
        {
            EXPECT_EQ(indices[i * 3], i * 3 + 2) << i;
            EXPECT_EQ(indices[i * 3 + 2], i * 3) << i;
            EXPECT_EQ(DrawnVertex(d, 12, i * 3u + 1), (std::vector<float>{float(i) + 1, 0, 0})) << i;
        }
        // Done here as well as in TearDown, because by then the job system of this test may be
        // gone.
        m_Device->EndGeometryJobFrame();
        if (ownsJobs)
        {
            JobSystem::ShutdownJobThreads();
            JobSystem::DestroyJobSystem();
        }
    }

    // Two strips of 5 and 4 indices: 5 + 1 (parity), then 2 (join) + 4.
    // Quads of 8 indices become 12 triangle indices drawn as a list.
    TEST_F(RenderMultipleMeshesTest, StripAndQuadGoldens)
    {
        SharedMeshData* strip5 = Keep(MakeMesh({0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0, 2, 0, 0}, {0, 1, 2, 3, 4}, {Sub(0, 5, kPrimitiveTriangleStrip, 0, 5)}));
        SharedMeshData* strip4 = Keep(MakeMesh({0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0}, {0, 1, 2, 3}, {Sub(0, 4, kPrimitiveTriangleStrip, 0, 4)}));
        Queue strips;
        // The strips have different meshes and mesh IDs and still share one batch; a dynamic batch
        // does not need equal meshes.
        strips.nodes = {Node(strip5, 1, Matrix4x4f::identity), Node(strip4, 2, Matrix4x4f::identity)};
        Render(strips, Instances(2));
        ASSERT_EQ(m_Device->draws.size(), 1u);
        EXPECT_EQ(m_Device->draws[0].ranges[0].topology, kPrimitiveTriangleStrip);
        // Strip one is 0 to 4 with 4 repeated to make the count even. The join repeats its last
        // index 4 and the next strip's first index 5, then 5, 6, 7, 8 follow. The second strip
        // thus starts at position 8; at an odd position its triangles would face the other way.
        EXPECT_EQ(DrawnIndices(m_Device->draws[0]), (std::vector<uint16_t>{0, 1, 2, 3, 4, 4, 4, 5, 5, 6, 7, 8}));

        // Drops the strip draw, so that draws[0] below is the quad batch.
        m_Device->draws.clear();
        SharedMeshData* quads = Keep(MakeMesh({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 2, 0, 0, 3, 0, 0, 3, 1, 0, 2, 1, 0}, {0, 1, 2, 3, 4, 5, 6, 7},
                                              {Sub(0, 8, kPrimitiveQuads, 0, 8)}));
        Queue quadQueue;
        quadQueue.nodes = {Node(quads, 3, Matrix4x4f::identity), Node(quads, 3, Translation(0, 5, 0))};
        Render(quadQueue, Instances(2));
        ASSERT_EQ(m_Device->draws.size(), 1u);
        EXPECT_EQ(m_Device->draws[0].ranges[0].topology, kPrimitiveTriangles);
        // A quad a, b, c, d becomes a, b, c, a, c, d. The second quad of an instance starts at
        // vertex 4, and the second instance adds 8 to everything.
        EXPECT_EQ(DrawnIndices(m_Device->draws[0]),
                  (std::vector<uint16_t>{0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7, 8, 9, 10, 8, 10, 11, 12, 13, 14, 12, 14, 15}));
        // Vertex 9 is vertex 1 of the second instance, (1, 0, 0) moved up by 5.
        EXPECT_EQ(DrawnVertex(m_Device->draws[0], 12, 9), (std::vector<float>{1, 5, 0}));
    }

    // Which path each run takes.
    TEST_F(RenderMultipleMeshesTest, ChoiceTable)
    {
        // Only three of the 301 vertices are indexed, so it is the vertex count and not the index
        // count that keeps this mesh out of a batch.
        std::vector<float> big(301 * 3, 0.0f);
        std::vector<uint16_t> bigIndices = {0, 1, 2};
        SharedMeshData* tri = Triangle();
        SharedMeshData* large = Keep(MakeMesh(big, bigIndices, {Sub(0, 3, kPrimitiveTriangles, 0, 301)}));
        SharedMeshData* wide = Keep(MakeMesh({0, 0, 0, 1, 0, 0, 0, 1, 0}, {2, 1, 0}, {Sub(0, 3, kPrimitiveTriangles, 0, 3)}));
        // The same triangle as tri apart from this field, so the index format alone has to send it
        // to single draws.
        wide->m_IndexFormat = 1;
        SharedMeshData* lines = Keep(MakeMesh({0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2}, {Sub(0, 3, kPrimitiveLineStrip, 0, 3)}));
        SharedMeshData* based = Keep(MakeMesh({0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2}, {Sub(0, 3, kPrimitiveTriangles, 0, 3)}));
        based->m_SubMeshes[0].baseVertex = 1;

        // Both counts are checked for each row. A batched pair gives one device draw and no
        // callback; an unbatched run gives no device draw and one callback per node.
        struct Case
        {
            const char* label;
            std::vector<BatchRenderNode> nodes;
            bool dynamicBatching;
            size_t expectedDraws;  // device draws
            size_t expectedSingle; // node callbacks
        };
        BatchRenderNode odd = Node(tri, 1, Matrix4x4f::identity);
        odd.transformType = kBatchTransformOddNegativeScale;
        BatchRenderNode streams = Node(tri, 1, Matrix4x4f::identity);
        streams.meshData.additionalStreams = tri;
        // Nearly every row uses two nodes, since a single one is drawn alone whatever its mesh. In
        // the last two rows the odd node leaves the ordinary one without a partner, so both are
        // drawn alone in either order.
        const Case cases[] = {
            {"two small meshes batch", {Node(tri, 1, Matrix4x4f::identity), Node(tri, 1, Matrix4x4f::identity)}, true, 1, 0},
            {"one instance is drawn alone", {Node(tri, 1, Matrix4x4f::identity)}, true, 0, 1},
            {"batching off", {Node(tri, 1, Matrix4x4f::identity), Node(tri, 1, Matrix4x4f::identity)}, false, 0, 2},
            {"301 vertices", {Node(large, 2, Matrix4x4f::identity), Node(large, 2, Matrix4x4f::identity)}, true, 0, 2},
            {"32-bit indices", {Node(wide, 3, Matrix4x4f::identity), Node(wide, 3, Matrix4x4f::identity)}, true, 0, 2},
            {"line strip", {Node(lines, 4, Matrix4x4f::identity), Node(lines, 4, Matrix4x4f::identity)}, true, 0, 2},
            {"base vertex", {Node(based, 5, Matrix4x4f::identity), Node(based, 5, Matrix4x4f::identity)}, true, 0, 2},
            {"odd negative scale", {odd, odd}, true, 0, 2},
            {"additional streams", {streams, streams}, true, 0, 2},
            {"odd node ends the batch", {Node(tri, 1, Matrix4x4f::identity), odd}, true, 0, 2},
            {"odd node never starts one", {odd, Node(tri, 1, Matrix4x4f::identity)}, true, 0, 2},
        };
        for (const Case& c : cases)
        {
            // Both records are emptied for each row, or the counts of earlier rows would add up.
            m_Device->draws.clear();
            SingleDraws().clear();
            Queue q;
            q.nodes = c.nodes;
            BatchingSettings settings;
            settings.dynamicBatching = c.dynamicBatching;
            Render(q, Instances(static_cast<uint32_t>(c.nodes.size())), settings);
            EXPECT_EQ(m_Device->draws.size(), c.expectedDraws) << c.label;
            EXPECT_EQ(SingleDraws().size(), c.expectedSingle) << c.label;
        }
    }

    // Sub-meshes of one statically batched mesh: one device call whose
    // adjacent ranges merge.
    TEST_F(RenderMultipleMeshesTest, StaticBatchIsOneCall)
    {
        // Each sub-mesh has 3 indices of 2 bytes, so they start at bytes 0, 6 and 12 with no gap
        // between them.
        SharedMeshData* combined = Keep(MakeMesh({0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0}, {0, 1, 2, 1, 3, 2, 0, 1, 3},
                                                 {Sub(0, 3, kPrimitiveTriangles, 0, 3), Sub(6, 3, kPrimitiveTriangles, 1, 3),
                                                  Sub(12, 3, kPrimitiveTriangles, 0, 4)}));
        Queue q;
        for (int i = 0; i < 3; ++i)
        {
            BatchRenderNode n = Node(combined, 7, Matrix4x4f::identity);
            // The nodes share mesh, mesh ID and matrix; this count is what sets them apart from
            // the nodes of the dynamic tests.
            n.staticBatchSubMeshCount = 3;
            q.nodes.push_back(n);
        }
        Render(q, {{0, 0}, {1, 1}, {2, 2}});
        ASSERT_EQ(m_Device->draws.size(), 1u);
        ASSERT_EQ(m_Device->draws[0].ranges.size(), 1u);
        // The ranges add up to 3 + 3 + 3 indices. Their vertices 0 to 2, 1 to 3 and 0 to 3 join
        // into one span from 0 to 3, so the count is 4 and not the sum 10.
        EXPECT_EQ(m_Device->draws[0].ranges[0].indexCount, 9u);
        EXPECT_EQ(m_Device->draws[0].ranges[0].firstVertex, 0u);
        EXPECT_EQ(m_Device->draws[0].ranges[0].vertexCount, 4u);
        // A static batch draws from the mesh's own index buffer, with nothing copied to the shared
        // chunks.
        EXPECT_EQ(m_Device->draws[0].indexBuffer, m_IndexBuffer);
        EXPECT_TRUE(SingleDraws().empty());
    }

    // Index and vertex ranges are checked over their whole length: an
    // instance whose indices run past the index bytes, whose vertices run
    // past the mesh, or whose first index lies outside is left out; an index
    // naming a vertex outside its sub-mesh collapses that instance only.
    TEST_F(RenderMultipleMeshesTest, RangesAreCheckedOverTheirWholeLength)
    {
        SharedMeshData* tri = Triangle();
        // Three indices from byte 2 end at byte 8, but the mesh has 6 index bytes. The start alone
        // would pass.
        SharedMeshData* longIndices = Keep(MakeMesh({0, 0, 0, 1, 0, 0, 0, 1, 0}, {2, 1, 0}, {Sub(2, 3, kPrimitiveTriangles, 0, 3)}));
        // Vertices 1 to 3 of a mesh that has only 0 to 2.
        SharedMeshData* longVertices = Keep(MakeMesh({0, 0, 0, 1, 0, 0, 0, 1, 0}, {2, 1, 0}, {Sub(0, 3, kPrimitiveTriangles, 1, 3)}));
        SharedMeshData* outside = Keep(MakeMesh({0, 0, 0, 1, 0, 0, 0, 1, 0}, {2, 1, 0}, {Sub(6, 3, kPrimitiveTriangles, 0, 3)}));
        // The sub-mesh covers vertices 0 and 1 while its first index names 2.
        SharedMeshData* stray = Keep(MakeMesh({0, 0, 0, 1, 0, 0, 0, 1, 0}, {2, 1, 0}, {Sub(0, 3, kPrimitiveTriangles, 0, 2)}));
        Queue q;
        q.nodes = {Node(tri, 1, Matrix4x4f::identity), Node(longIndices, 2, Matrix4x4f::identity), Node(longVertices, 3, Matrix4x4f::identity),
                   Node(outside, 4, Matrix4x4f::identity),  Node(stray, 5, Matrix4x4f::identity),       Node(tri, 1, Translation(5, 0, 0))};
        std::vector<BatchInstanceData> instances = Instances(6);
        const VertexAttributeFormats formats = tri->GetVertexData().GetAttributeFormats();
        // Called directly, so the choice in RenderMultipleMeshes plays no part and all six
        // instances reach the batch.
        RenderDynamicBatch(*m_Device, q, instances.data(), 6, kPositions, 0x1, formats, kPrimitiveTriangles);
        ASSERT_EQ(m_Device->draws.size(), 1u);
        const Draw& d = m_Device->draws[0];
        // tri (3 vertices), stray (2 vertices; index 2 is outside its range), tri.
        EXPECT_EQ(d.ranges[0].vertexCount, 8u);
        // The first triangle has base 0. The stray instance has base 3 and keeps its three
        // indices, all set to 3, so it draws nothing visible. The last one has base 3 + 2 = 5 and
        // gives 7, 6, 5; the instances left out take up no vertices.
        EXPECT_EQ(DrawnIndices(d), (std::vector<uint16_t>{2, 1, 0, 3, 3, 3, 7, 6, 5}));
        EXPECT_EQ(DrawnVertex(d, 12, 5), (std::vector<float>{5, 0, 0}));
    }

    // A wave ends before it would hold 32000 indices; each wave's vertices
    // start at 0 in fresh chunks.
    TEST_F(RenderMultipleMeshesTest, WavesSplitAt32000Indices)
    {
        // 320 indices an instance: 99 instances hold 31680; the 100th would make exactly 32000.
        std::vector<uint16_t> indices;
        // The indices repeat 0, 1, 2. As 320 is not a multiple of 3, the last one is 319 % 3 = 1.
        for (int i = 0; i < 320; ++i)
            indices.push_back(static_cast<uint16_t>(i % 3));
        SharedMeshData* many = Keep(MakeMesh({0, 0, 0, 1, 0, 0, 0, 1, 0}, indices, {Sub(0, 320, kPrimitiveTriangles, 0, 3)}));
        Queue q;
        for (int i = 0; i < 110; ++i)
            q.nodes.push_back(Node(many, 1, Translation(float(i), 0, 0)));
        std::vector<BatchInstanceData> instances = Instances(110);
        RenderDynamicBatch(*m_Device, q, instances.data(), 110, kPositions, 0x1, many->GetVertexData().GetAttributeFormats(), kPrimitiveTriangles);
        // The 110 instances split into 99 and 11.
        ASSERT_EQ(m_Device->draws.size(), 2u);
        EXPECT_EQ(m_Device->draws[0].ranges[0].indexCount, 99u * 320);
        EXPECT_EQ(m_Device->draws[0].ranges[0].vertexCount, 99u * 3);
        EXPECT_EQ(m_Device->draws[1].ranges[0].indexCount, 11u * 320);
        const std::vector<uint16_t> second = DrawnIndices(m_Device->draws[1]);
        // Rebasing starts over with the wave: instance 99 gets base 0, not 297.
        EXPECT_EQ(second.front(), 0u);
        // The last of the 11 instances has base 30, so its last index is 31.
        EXPECT_EQ(second.back(), 10u * 3 + 319 % 3);
        // Vertex 0 of the second wave belongs to instance 99, which was moved to x = 99.
        EXPECT_EQ(DrawnVertex(m_Device->draws[1], 12, 0), (std::vector<float>{99, 0, 0}));
    }

    TEST(DynamicBatchJobsTest, IndexBudgetPerJob)
    {
        // The budget is 32000 divided by the argument, with 0 treated like 1. It does not fall
        // below 4000: 16 would give 2000 but stays at 4000.
        const std::pair<int, uint32_t> table[] = {{0, 32000}, {1, 32000}, {4, 8000}, {8, 4000}, {16, 4000}};
        for (const auto& row : table)
            EXPECT_EQ(DynamicBatchIndicesPerJob(row.first), row.second) << row.first;
    }

    // The first input has bits 0, 3 and 6, which is 0x49; bits 4 and 5 are added for 0x79. Bits 1
    // and 2 stay clear, so only texture coordinates are filled in.
    TEST(DynamicBatchJobsTest, BatchChannelSetFillsExtraGaps)
    {
        // Colour and texture coordinate 2 bring texture coordinates 0 and 1.
        EXPECT_EQ(BatchChannelSet((1u << 0) | (1u << 3) | (1u << 6)), 0x79u);
        EXPECT_EQ(BatchChannelSet(0x3u), 0x3u);
        // Texture coordinate 1 on its own does not bring texture coordinate 0.
        EXPECT_EQ(BatchChannelSet((1u << 5)), 1u << 5);
    }
}
} // namespace RenderMultipleMeshesTestsFile
