// CPU sprite drawing on the recording device: the batching table (vertex and
// index limits, sprites drawn alone, meshes passed over), instances of other
// placements read with their own layout, generated normals and colours,
// flips, world matrices in batches, node preparation and clean-up.
#include "Runtime/2D/Renderer/SpriteDrawing.h"

#include "Runtime/2D/Renderer/SpriteRendererGroup.h"
#include "Runtime/2D/Tests/SpriteTestSupport.h"
#include "Runtime/GfxDevice/GfxBuffer.h"
#include "Runtime/Graphics/Mesh/DynamicVBO.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace SpriteDrawingTestsFile
{

namespace
{
    // Positions of three floats and texture coordinates of two: 12 + 8 = 20 bytes per vertex in
    // the drawn stream.
    const ShaderChannelMask kPosUV = (1u << kShaderChannelVertex) | (1u << kShaderChannelTexCoord0);

    struct CapturedDraw
    {
        DrawBuffersRange range;
        std::vector<uint8_t> vertices; // the drawn vertices, from the range's base vertex
        std::vector<uint16_t> indices;
        uint32_t stride = 0;
    };

    // Copies the vertices and indices of each range at the moment of the draw, so the checks do
    // not depend on what later happens to the shared dynamic buffers.
    class DrawDevice : public RecordingGfxDevice
    {
    public:
        explicit DrawDevice(const RecordingGfxDeviceOptions& options) : RecordingGfxDevice(options) {}
        // Runs before the base destructor, so the dynamic buffers are released while the device
        // can still serve them.
        ~DrawDevice() override
        {
            CleanupDynamicVBO();
            ResetGraphicsCapsForTests();
        }
        void DrawBuffers(GfxBuffer* indexBuf, unsigned int indexStride, GfxBuffer* const* vertexBufs, const unsigned int* vertexStrides, int vertexStreamCount,
                         const DrawBuffersRange* drawRanges, int drawRangeCount, VertexDeclaration* vertexDecl) override
        {
            // The base class still gets the call, so its own recording goes on as before.
            RecordingGfxDevice::DrawBuffers(indexBuf, indexStride, vertexBufs, vertexStrides, vertexStreamCount, drawRanges, drawRangeCount, vertexDecl);
            for (int r = 0; r < drawRangeCount; ++r)
            {
                CapturedDraw draw;
                draw.range = drawRanges[r];
                // Stream 0 alone is captured; the checks read every channel from that one
                // interleaved stream.
                draw.stride = vertexStrides[0];
                const std::vector<uint8_t>& vb = static_cast<RecordingGfxBuffer*>(vertexBufs[0])->GetStorage();
                // The copy begins at the base vertex, not at the first vertex, and runs to the end
                // of the range. With base vertex 10, first vertex 0, 4 vertices and a stride of 20
                // it takes bytes 200 to 280.
                const size_t start = size_t(draw.range.baseVertex) * draw.stride;
                const size_t end = start + size_t(draw.range.firstVertex + draw.range.vertexCount) * draw.stride;
                if (end <= vb.size())
                    draw.vertices.assign(vb.begin() + long(start), vb.begin() + long(end));
                const std::vector<uint8_t>& ib = static_cast<RecordingGfxBuffer*>(indexBuf)->GetStorage();
                // Sized before the bounds check: an index range reaching past the buffer leaves
                // zeros of the right count, while a vertex range past its buffer leaves no
                // vertices at all.
                draw.indices.resize(draw.range.indexCount);
                if (draw.range.firstIndexByte + draw.range.indexCount * 2u <= ib.size())
                    std::memcpy(draw.indices.data(), ib.data() + draw.range.firstIndexByte, draw.range.indexCount * 2u);
                draws.push_back(std::move(draw));
            }
        }
        std::vector<CapturedDraw> draws;
    };

    // A queue over plain records.
    class TestQueue : public SpriteRenderNodeQueue
    {
    public:
        const SpriteRenderNode& GetNode(uint32_t index) const override { return nodes[index]; }
        std::vector<SpriteRenderNode> nodes;
    };

    class RecordingHooks : public SpriteDrawHooks
    {
    public:
        // Logs the node index, so a test can see for which nodes, and how often, properties were
        // applied.
        void ApplySharedNodeCustomProps(GfxDevice&, const SpriteRenderNodeQueue&, uint32_t nodeIndex, int) override { applied.push_back(nodeIndex); }
        // Logs the mask and returns a real state made by the device from default settings, so the
        // caller has something to set.
        const DeviceStencilState* GetMaskInteractionStencilState(GfxDevice& device, uint32_t mask) override
        {
            masks.push_back(mask);
            GfxStencilState state;
            return device.CreateStencilState(state);
        }
        std::vector<uint32_t> applied;
        std::vector<uint32_t> masks;
    };

    // A mesh of `vertices` positions (x = vertex number, y = 1) and texture
    // coordinates (u = vertex number / 1000, v = 0.5), and `indices` indices.
    std::unique_ptr<SharedMeshData> MakeMesh(uint32_t vertices, uint32_t indices, bool interleaved = false)
    {
        std::unique_ptr<SharedMeshData> mesh(new SharedMeshData(kMemSprites));
        // Both branches give the same channels but place them differently: this one interleaves
        // them in one stream, the other splits them over two.
        if (interleaved)
            mesh->GetVertexData().Resize(vertices, kPosUV, 0, VertexStreamsLayout::kDefault, VertexAttributeFormats::kDefault);
        else
            SetSpriteMeshVertexCount(*mesh, vertices);
        SetSpriteMeshIndexCount(*mesh, indices);
        std::vector<Vector3f> positions(vertices);
        std::vector<Vector2f> uvs(vertices);
        for (uint32_t i = 0; i < vertices; ++i)
        {
            positions[i] = Vector3f(float(i), 1, 0);
            uvs[i] = Vector2f(float(i) / 1000.0f, 0.5f);
        }
        // An empty mesh has no channel data to write, and data() of an empty vector need not be a
        // usable pointer.
        if (vertices != 0)
        {
            SpriteDataAccessExtensions::SetChannelData(*mesh, kShaderChannelVertex, positions.data());
            SpriteDataAccessExtensions::SetChannelData(*mesh, kShaderChannelTexCoord0, uvs.data());
        }
        for (uint32_t i = 0; i < indices; ++i)
        {
            // Indices run round the vertices: 4 vertices and 6 indices give 0, 1, 2, 3, 0, 1. The
            // test for zero avoids a division by zero. The remainder stays below the index count,
            // so even the mesh of 70000 vertices with 6 indices fits 16 bits.
            const uint16_t index = uint16_t(vertices == 0 ? 0 : i % vertices);
            // The index buffer is raw bytes, so index i starts at byte i * 2.
            std::memcpy(mesh->m_IndexBuffer.data() + i * 2, &index, 2);
        }
        return mesh;
    }

    // Reads one value from a captured vertex. The copy starts at the base vertex, so firstVertex
    // is added here; memcpy keeps the read valid at any alignment. There is no bounds check:
    // callers first assert that the draw exists.
    template<class T>
    T Read(const CapturedDraw& draw, uint32_t vertex, uint32_t byteOffset)
    {
        T value;
        std::memcpy(&value, draw.vertices.data() + size_t(draw.range.firstVertex + vertex) * draw.stride + byteOffset, sizeof(T));
        return value;
    }

    class SpriteDrawTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // The shared-buffer mode outlives a device, so it is reset before the device is made
            // and again after it is gone.
            DynamicVBOBufferManager::ResetSharedBufferModeForTests();
            RecordingGfxDeviceOptions options;
            options.caps.hasDynamicVBOSubAllocation = true;
            options.threadable = false;
            m_Device.reset(new DrawDevice(options));
        }
        void TearDown() override
        {
            // The device goes first, because its destructor still cleans up the dynamic buffers;
            // the mode and the thread-local data follow once nothing uses them.
            m_Device.reset();
            DynamicVBOBufferManager::ResetSharedBufferModeForTests();
            DynamicVBOBufferManager::CleanupThreadLocalDataList();
        }
        // The node borrows the mesh, so the caller must keep it alive until the drawing is done.
        // It takes no reference of its own.
        void AddNode(const SharedMeshData* mesh, const Matrix4x4f& matrix = Matrix4x4f::identity, ColorRGBAf color = ColorRGBAf(1, 1, 1, 1),
                     uint32_t mask = 0)
        {
            m_Data.emplace_back(new SpriteNodeData());
            m_Data.back()->mesh = const_cast<SharedMeshData*>(mesh);
            m_Data.back()->color = color;
            m_Data.back()->maskInteraction = mask;
            SpriteRenderNode node;
            node.worldMatrix = matrix;
            // Points into a record held by unique_ptr, so the address stays valid when m_Data
            // grows with later nodes.
            node.nodeData = m_Data.back().get();
            m_Queue.nodes.push_back(node);
        }
        void DrawAllBatched(ShaderChannelMask channels = kPosUV)
        {
            std::vector<BatchInstanceData> instances;
            // One instance per node, in queue order, handed over in a single call; where the
            // batches split is then up to the code under test.
            for (uint32_t i = 0; i < m_Queue.nodes.size(); ++i)
                instances.push_back(BatchInstanceData{i, 0});
            PrepareSpriteBatched(*m_Device, m_Queue, instances.data(), instances.size(), channels, nullptr);
        }

        std::unique_ptr<DrawDevice> m_Device;
        TestQueue m_Queue;
        std::vector<std::unique_ptr<SpriteNodeData>> m_Data;
    };
}

TEST_F(SpriteDrawTest, BatchingTable)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<uint32_t, uint32_t>> meshes; // vertices, indices
        std::vector<std::pair<uint32_t, uint32_t>> draws;  // vertices, indices per draw
    };
    // A batch may reach 65535 vertices and 32000 indices. 40000 + 30000 vertices and 20000 + 20000
    // indices go over and split, while 65000 + 535 vertices with 31994 + 6 indices just fit. The
    // mesh of 70000 vertices is over the limit by itself, and its neighbours are not merged across
    // it, which keeps the drawing order. A mesh with vertices but no indices is passed over like
    // an empty one.
    const Case cases[] = {
        {"vertex limit splits", {{40000, 3000}, {30000, 3000}}, {{40000, 3000}, {30000, 3000}}},
        {"fits one batch", {{20000, 3000}, {20000, 3000}}, {{40000, 6000}}},
        {"index limit splits", {{1000, 20000}, {1000, 20000}}, {{1000, 20000}, {1000, 20000}}},
        {"too big is drawn alone", {{100, 6}, {70000, 6}, {100, 6}}, {{100, 6}, {70000, 6}, {100, 6}}},
        {"empty mesh passed over", {{4, 6}, {0, 0}, {4, 0}, {4, 6}}, {{8, 12}}},
        {"exactly at the limits", {{65000, 31994}, {535, 6}}, {{65535, 32000}}},
    };
    for (const Case& c : cases)
    {
        // The previous case's meshes are gone by now and its nodes still point at them, so nodes
        // and data are emptied before anything is drawn.
        m_Device->draws.clear();
        m_Queue.nodes.clear();
        m_Data.clear();
        std::vector<std::unique_ptr<SharedMeshData>> meshes;
        for (const auto& m : c.meshes)
        {
            meshes.push_back(MakeMesh(m.first, m.second));
            AddNode(meshes.back().get());
        }
        DrawAllBatched();
        // Fatal on purpose: the loop below indexes the device's draws by the expected count.
        ASSERT_EQ(c.draws.size(), m_Device->draws.size()) << c.name;
        for (size_t d = 0; d < c.draws.size(); ++d)
        {
            EXPECT_EQ(c.draws[d].first, m_Device->draws[d].range.vertexCount) << c.name << " draw " << d;
            EXPECT_EQ(c.draws[d].second, m_Device->draws[d].range.indexCount) << c.name << " draw " << d;
        }
    }
}

TEST_F(SpriteDrawTest, BatchRebasesIndicesAndAppliesEachWorldMatrix)
{
    auto a = MakeMesh(4, 6);
    auto b = MakeMesh(4, 6);
    Matrix4x4f moved;
    moved.SetIdentity();
    // Row 0, column 3 holds the x translation, so this sprite moves 100 to the right.
    moved.Get(0, 3) = 100;
    AddNode(a.get());
    AddNode(b.get(), moved);
    DrawAllBatched();
    ASSERT_EQ(1u, m_Device->draws.size());
    const CapturedDraw& draw = m_Device->draws[0];
    ASSERT_EQ(20u, draw.stride);
    EXPECT_EQ(1.0f, Read<float>(draw, 1, 0));
    // Vertex 5 is 4 from the first sprite plus 1. Its x is 1 + 100, while vertex 1 above keeps x =
    // 1; one matrix used for the whole batch would fail one of the two checks.
    EXPECT_EQ(101.0f, Read<float>(draw, 5, 0)); // second sprite's vertex 1, moved
    // The second sprite's own indices begin 0, 1 and gain the 4 vertices before them, giving 4, 5.
    EXPECT_EQ(4, draw.indices[6]);               // second sprite's first index, rebased
    EXPECT_EQ(5, draw.indices[7]);
}

TEST_F(SpriteDrawTest, EachInstanceIsReadWithItsOwnPlacement)
{
    // Same channels, different placement: positions and texture coordinates
    // split over two streams, then interleaved in one.
    auto split = MakeMesh(4, 6, false);
    auto interleaved = MakeMesh(4, 6, true);
    // Guards the point of the test: with equal strides, reading the second mesh by the first one's
    // layout could go unnoticed.
    ASSERT_NE(split->GetVertexData().GetStream(0).stride, interleaved->GetVertexData().GetStream(0).stride);
    AddNode(split.get());
    AddNode(interleaved.get());
    DrawAllBatched();
    ASSERT_EQ(1u, m_Device->draws.size());
    const CapturedDraw& draw = m_Device->draws[0];
    // Vertices 0 to 3 come from the split mesh and 4 to 7 from the interleaved one, so v % 4 gives
    // the source vertex. The output has one layout, with texture coordinates after the 12 bytes of
    // position.
    for (uint32_t v = 0; v < 8; ++v)
    {
        EXPECT_EQ(float(v % 4), Read<float>(draw, v, 0)) << v;
        EXPECT_EQ(1.0f, Read<float>(draw, v, 4)) << v;
        EXPECT_FLOAT_EQ(float(v % 4) / 1000.0f, Read<float>(draw, v, 12)) << v;
        EXPECT_EQ(0.5f, Read<float>(draw, v, 16)) << v;
    }
}

TEST_F(SpriteDrawTest, OtherChannelsStartANewBatch)
{
    auto plain = MakeMesh(4, 6);
    auto colored = MakeMesh(4, 6);
    const ColorRGBA32 colors[4] = {{9, 9, 9, 9}, {9, 9, 9, 9}, {9, 9, 9, 9}, {9, 9, 9, 9}};
    // Adding the colour channel gives the two meshes different channel sets, which is what parts
    // them; counts and matrices are the same.
    SpriteDataAccessExtensions::SetChannelData(*colored, kShaderChannelColor, colors);
    AddNode(plain.get());
    AddNode(colored.get());
    DrawAllBatched(kPosUV | (1u << kShaderChannelColor));
    ASSERT_EQ(2u, m_Device->draws.size());
    // The plain sprite gets the renderer colour, the other keeps its own.
    EXPECT_EQ(0xFFFFFFFFu, Read<uint32_t>(m_Device->draws[0], 0, 12));
    // Colour comes right after the position, ahead of the texture coordinates, hence offset 12.
    EXPECT_EQ(0x09090909u, Read<uint32_t>(m_Device->draws[1], 0, 12));
}

// Same channels, other formats (three texture-coordinate components, so
// another stride): the second sprite starts a batch of its own instead of
// being left out of the first.
TEST_F(SpriteDrawTest, OtherFormatsWithTheSameChannelsStartANewBatch)
{
    auto plain = MakeMesh(4, 6);
    std::unique_ptr<SharedMeshData> wide(new SharedMeshData(kMemSprites));
    VertexAttributeFormats formats = VertexAttributeFormats::kDefault;
    formats.formats[kShaderChannelTexCoord0].dimension = 3;
    // The channel mask equals that of the plain mesh. Only the component count differs, and it
    // raises the stride from 20 to 12 + 12 = 24 bytes.
    ASSERT_TRUE(wide->GetVertexData().Resize(4, kPosUV, 0, VertexStreamsLayout::kDefault, formats));
    SetSpriteMeshIndexCount(*wide, 6);
    const Vector3f positions[4] = {{0, 1, 0}, {1, 1, 0}, {2, 1, 0}, {3, 1, 0}};
    SpriteDataAccessExtensions::SetChannelData(*wide, kShaderChannelVertex, positions);
    // Three components a coordinate, written in place (the channel writer
    // takes the default two).
    VertexData& vd = wide->GetVertexData();
    const VertexChannelInfo& uv = vd.GetChannel(kShaderChannelTexCoord0);
    const VertexStreamInfo& stream = vd.GetStream(uv.stream);
    for (uint32_t v = 0; v < 4; ++v)
    {
        const float uvw[3] = {0.25f, 0.5f, 1};
        // Address of a channel value: start of the stream, plus the channel's offset within a
        // vertex, plus the vertex number times the stride.
        std::memcpy(vd.GetDataPtr() + stream.offset + uv.offset + size_t(v) * stream.stride, uvw, sizeof(uvw));
    }
    const uint16_t quad[6] = {0, 1, 2, 0, 2, 3};
    std::memcpy(wide->m_IndexBuffer.data(), quad, sizeof(quad));
    AddNode(plain.get());
    AddNode(wide.get());
    // The plain mesh again, after the wide one: it cannot join the first batch without overtaking
    // the second, so three draws are expected.
    AddNode(plain.get());
    DrawAllBatched();
    ASSERT_EQ(3u, m_Device->draws.size());
    uint32_t vertices = 0;
    for (const CapturedDraw& draw : m_Device->draws)
    {
        EXPECT_EQ(4u, draw.range.vertexCount);
        vertices += draw.range.vertexCount;
    }
    // Three sprites of 4 vertices each; a lower sum would mean that one was left out.
    EXPECT_EQ(12u, vertices);
    EXPECT_EQ(20u, m_Device->draws[0].stride);
    EXPECT_EQ(24u, m_Device->draws[1].stride);
    EXPECT_EQ(0.25f, Read<float>(m_Device->draws[1], 2, 12));
}

TEST_F(SpriteDrawTest, GeneratedNormalAndRendererColor)
{
    auto mesh = MakeMesh(4, 6);
    RecordingHooks hooks;
    AddNode(mesh.get(), Matrix4x4f::identity, ColorRGBAf(1, 0, 0, 1), 2);
    // The shader asks for normals and colours that the mesh lacks, so the drawing code has to fill
    // them in.
    const ShaderChannelMask shader = kPosUV | (1u << kShaderChannelNormal) | (1u << kShaderChannelColor);
    DrawSprite(*m_Device, m_Queue, 0, shader, 0, &hooks);
    ASSERT_EQ(1u, m_Device->draws.size());
    const CapturedDraw& draw = m_Device->draws[0];
    // Position 12, normal 12, colour 4 and texture coordinates 8 make 36 bytes, which puts them at
    // offsets 0, 12, 24 and 28, as read below.
    ASSERT_EQ(12u + 12 + 4 + 8, draw.stride);
    for (uint32_t v = 0; v < 4; ++v)
    {
        EXPECT_EQ(0.0f, Read<float>(draw, v, 12)) << v;
        EXPECT_EQ(0.0f, Read<float>(draw, v, 16)) << v;
        // The generated normal is (0, 0, -1) for each vertex.
        EXPECT_EQ(-1.0f, Read<float>(draw, v, 20)) << v;
        EXPECT_EQ(ColorRGBA32(255, 0, 0, 255).GetUInt32(), Read<uint32_t>(draw, v, 24)) << v;
        EXPECT_FLOAT_EQ(float(v) / 1000.0f, Read<float>(draw, v, 28)) << v;
    }
    EXPECT_EQ(std::vector<uint32_t>{0}, hooks.applied);
    // The node's mask of 2 reaches the hook unchanged, and the state it returns is set on the
    // device once.
    EXPECT_EQ(std::vector<uint32_t>{2}, hooks.masks);
    EXPECT_EQ(1u, m_Device->GetCalls("SetStencilState").size());
    EXPECT_EQ(1u, m_Device->GetCalls("SetShaderPropertiesCopied").size());
}

TEST_F(SpriteDrawTest, RawNodeFlipXMirrors)
{
    auto mesh = MakeMesh(4, 6);
    SpriteRawNodeData raw;
    raw.mesh = mesh.get();
    raw.flipX = true;
    SpriteRenderNode node;
    node.nodeData = &raw;
    m_Queue.nodes.push_back(node);
    DrawSpriteRawFromNodeQueue(*m_Device, m_Queue, 0, kPosUV, 0, nullptr);
    ASSERT_EQ(1u, m_Device->draws.size());
    // Vertex 3 has x = 3, so mirroring shows as -3; at vertex 0 it would not show. The y value
    // stays 1.
    EXPECT_EQ(-3.0f, Read<float>(m_Device->draws[0], 3, 0));
    EXPECT_EQ(1.0f, Read<float>(m_Device->draws[0], 3, 4));
}

TEST_F(SpriteDrawTest, NodeWithoutMeshDrawsNothing)
{
    auto mesh = MakeMesh(4, 6);
    AddNode(mesh.get());
    // Removed after AddNode, so the node and its data exist and the mesh pointer alone is null.
    m_Data.back()->mesh = nullptr;
    DrawSprite(*m_Device, m_Queue, 0, kPosUV, 0, nullptr);
    EXPECT_TRUE(m_Device->draws.empty());
}

TEST_F(SpriteTest, NodePreparationTakesAndReleasesMeshReferences)
{
    Sprite* sprite = MakeQuadSprite(nullptr);
    SpriteIntermediateRenderer withSprite;
    withSprite.sprite = sprite;
    withSprite.color = ColorRGBAf(0, 1, 0, 1);
    SpriteIntermediateRenderer empty;
    SpriteIntermediateRenderer skipped;
    skipped.sprite = sprite;
    skipped.skip = true;
    SpriteIntermediateRenderer mainOnly;
    mainOnly.sprite = sprite;
    mainOnly.canFlattenOffMainThread = false;
    SpriteIntermediateRenderer other;
    other.rendererType = 3;
    other.sprite = sprite;
    // One renderer per outcome: a node, nothing for a missing sprite, nothing for skip, the
    // main-thread queue, and the stop at another type. The last entry would give a second node if
    // preparation went on past the stop.
    SpriteIntermediateRenderer* renderers[] = {&withSprite, &empty, &skipped, &mainOnly, &other, &withSprite};
    SpriteNodePageAllocator pages;
    SpritePreparedNodes nodes;
    // Taken as found, since the sprite already holds references of its own; what counts is the
    // difference.
    const int before = sprite->GetRenderData().GetMesh().GetRefCount();
    PrepareSpriteGroupRenderNodes(renderers, 6, true, pages, nodes);
    ASSERT_EQ(1u, nodes.GetCount()); // stops at the renderer of another type
    EXPECT_EQ(std::vector<SpriteIntermediateRenderer*>{&mainOnly}, nodes.QueuedToMainThread());
    // Three renderers before the stop share this mesh, but only the one that became a node takes a
    // reference. The skipped one and the one left for the main thread take none.
    EXPECT_EQ(before + 1, sprite->GetRenderData().GetMesh().GetRefCount());
    const SpriteNodeData* data = static_cast<const SpriteNodeData*>(nodes.GetNode(0).nodeData);
    EXPECT_EQ(1.0f, data->color.g);
    CleanupSpriteNodes(nodes);
    EXPECT_EQ(before, sprite->GetRenderData().GetMesh().GetRefCount());
    // Clean-up returns the mesh references, while the page stays with the allocator.
    EXPECT_EQ(1u, pages.GetPageCount());
}

TEST(SpriteNodePages, SixtyFourByteRecordsInThirtyTwoKiBPages)
{
    SpriteNodePageAllocator pages;
    uint8_t* first = static_cast<uint8_t*>(pages.Allocate());
    uint8_t* second = static_cast<uint8_t*>(pages.Allocate());
    EXPECT_EQ(64, second - first);
    // Two records exist already, so the loop brings them to 512, and 512 * 64 = 32768 bytes fill
    // the page exactly. The next record needs a second page.
    for (int i = 2; i < 512; ++i)
        pages.Allocate();
    EXPECT_EQ(1u, pages.GetPageCount());
    pages.Allocate();
    EXPECT_EQ(2u, pages.GetPageCount());
}
} // namespace SpriteDrawingTestsFile
