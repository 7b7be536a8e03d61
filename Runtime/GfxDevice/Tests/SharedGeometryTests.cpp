// The device's shared buffers and device-side batching on the recording
// device: procedural quad indices, default vertex streams, the live-buffer
// ring, dynamic batching with its bounds, and the shared-geometry draw.
#include "Runtime/GfxDevice/GfxDevice.h"

#include "Runtime/GfxDevice/GfxBuffer.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/Testing/RecordingGfxDevice.h"
#include "Runtime/GfxDevice/VertexDeclaration.h"
#include "Runtime/Graphics/Mesh/DynamicVBO.h"
#include "Runtime/Graphics/Mesh/TransformVertices.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace SharedGeometryTestsFile
{

namespace
{
    // Forwards to the recording device and also keeps the arguments of the latest DrawBuffers
    // call, so a test can look into the buffers and ranges that a batch or shared-geometry draw
    // ended up with.
    class SharedDevice : public RecordingGfxDevice
    {
    public:
        explicit SharedDevice(const RecordingGfxDeviceOptions& options) : RecordingGfxDevice(options) {}
        // The cleanup sits in this destructor because it runs ahead of the base class's: the
        // dynamic VBO goes away while the recording device under it is still whole.
        ~SharedDevice() override
        {
            CleanupDynamicVBO();
            ResetGraphicsCapsForTests();
        }

        void DrawBuffers(GfxBuffer* indexBuf, unsigned int indexStride, GfxBuffer* const* vertexBufs, const unsigned int* vertexStrides, int vertexStreamCount,
                         const DrawBuffersRange* drawRanges, int drawRangeCount, VertexDeclaration* vertexDecl) override
        {
            RecordingGfxDevice::DrawBuffers(indexBuf, indexStride, vertexBufs, vertexStrides, vertexStreamCount, drawRanges, drawRangeCount, vertexDecl);
            lastIndexBuffer = indexBuf;
            // Reads the first stream without looking at vertexStreamCount, so every draw made
            // through this device needs at least one vertex buffer.
            lastVertexBuffer = vertexBufs[0];
            lastStreamCount = vertexStreamCount;
            // assign replaces the ranges of the draw before. A size of 1 therefore says that the
            // latest draw had one range, not that there was just one draw.
            lastRanges.assign(drawRanges, drawRanges + drawRangeCount);
        }

        // The buffer pointers are borrowed. Null here means either that nothing was drawn yet or
        // that the latest draw had no index buffer.
        GfxBuffer* lastIndexBuffer = nullptr;
        GfxBuffer* lastVertexBuffer = nullptr;
        int lastStreamCount = 0;
        std::vector<DrawBuffersRange> lastRanges;
    };

    // Shared-buffer mode is static state that would carry over from one test to the next, so it is
    // reset on both sides of each test. The device is made by Start and not by SetUp, because the
    // tests need different capabilities.
    class SharedGeometryTest : public ::testing::Test
    {
    protected:
        void SetUp() override { DynamicVBOBufferManager::ResetSharedBufferModeForTests(); }
        void TearDown() override
        {
            // The device goes first, so the CleanupDynamicVBO in its destructor still runs under
            // the shared-buffer mode the test used.
            m_Device.reset();
            DynamicVBOBufferManager::ResetSharedBufferModeForTests();
            DynamicVBOBufferManager::CleanupThreadLocalDataList();
        }

        // Call it once per test, before anything that needs the device; the reference holds until
        // TearDown. A second call would build the new device before the old one is destroyed, and
        // the old destructor would then reset the graphics caps under the new device.
        SharedDevice& Start(bool has32BitIndices = true, uint32_t vertexBufferFeatures = 0)
        {
            RecordingGfxDeviceOptions options;
            // The shared-geometry test relies on this: it expects a second chunk to start at an
            // offset inside a buffer.
            options.caps.hasDynamicVBOSubAllocation = true;
            options.caps.has32BitIndexBuffer = has32BitIndices;
            options.caps.vertexBufferFeatures = vertexBufferFeatures;
            options.threadable = false;
            m_Device.reset(new SharedDevice(options));
            return *m_Device;
        }

        // The cast is unchecked, so pass only buffers made by the recording device, not plain
        // GfxBuffer objects such as those in the ring test.
        static const std::vector<uint8_t>& Bytes(GfxBuffer* buffer) { return static_cast<RecordingGfxBuffer*>(buffer)->GetStorage(); }
        template<class T>
        static T At(GfxBuffer* buffer, size_t index)
        {
            // The index counts elements of T from the start of the whole buffer, not from a draw
            // range: At<uint16_t>(buffer, 6) reads bytes 12 and 13. Copying the bytes out avoids
            // any alignment demand on the storage. Nothing checks the index against the buffer's
            // size.
            T value;
            std::memcpy(&value, Bytes(buffer).data() + index * sizeof(T), sizeof(T));
            return value;
        }

        std::unique_ptr<SharedDevice> m_Device;
    };

    // Positions come from stream 0 and colors from stream 1. A caller that supplies one vertex
    // buffer thus leaves the color stream for the device to fill.
    VertexChannelsInfo TwoStreamLayout()
    {
        VertexChannelsInfo channels = {};
        channels.channels[kShaderChannelVertex] = VertexChannelInfo{0, 0, kFormatFloat, 3};
        channels.channels[kShaderChannelColor] = VertexChannelInfo{1, 4, kFormatUNorm8, 4};
        return channels;
    }
}

// ---- procedural quad indices ------------------------------------------------------------------

TEST_F(SharedGeometryTest, UpTo16384QuadsShareOne16BitBufferMadeOnce)
{
    SharedDevice& device = Start();
    GfxBuffer* small = device.GetProceduralQuadIndexBuffer(1);
    ASSERT_NE(nullptr, small);
    EXPECT_EQ(small, device.GetProceduralQuadIndexBuffer(16384));
    EXPECT_EQ(2u, small->GetStride());
    // 16384 quads * 6 indices * 2 bytes: the full size is made even when one quad is asked for.
    // 16384 quads use 65536 vertices, exactly what 16 bits can address.
    EXPECT_EQ(196608u, small->GetBufferSize());
    EXPECT_EQ(kGfxBufferTargetIndex, small->GetTarget());
    EXPECT_EQ(1u, device.CountCalls("AllocateBufferInternal"));
    // Each quad becomes the triangles (0, 1, 2) and (0, 2, 3), and the next quad adds 4 to every
    // index.
    const uint16_t expected[12] = {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7};
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(expected[i], At<uint16_t>(small, i));
    // The last quad: 65532..65535.
    EXPECT_EQ(65535, At<uint16_t>(small, 16384 * 6 - 1));
    // A negative count gives null even though a buffer is already there to hand out.
    EXPECT_EQ(nullptr, device.GetProceduralQuadIndexBuffer(-1));
}

TEST_F(SharedGeometryTest, MoreQuadsTakeA32BitBufferThatGrowsOnly)
{
    SharedDevice& device = Start();
    GfxBuffer* b20000 = device.GetProceduralQuadIndexBuffer(20000);
    ASSERT_NE(nullptr, b20000);
    // The 16-bit buffer is kept beside the 32-bit one; neither replaces the other.
    EXPECT_NE(device.GetProceduralQuadIndexBuffer(16384), b20000);
    EXPECT_EQ(4u, b20000->GetStride());
    // 24 bytes a quad, 6 indices of 4 bytes. The size is the count asked for, without the rounding
    // to powers of two that the default vertex streams get.
    EXPECT_EQ(20000u * 24, b20000->GetBufferSize());
    EXPECT_EQ(79999u, At<uint32_t>(b20000, 20000 * 6 - 1));
    EXPECT_EQ(b20000, device.GetProceduralQuadIndexBuffer(18000));
    // 16385 is the smallest count that takes the 32-bit buffer.
    EXPECT_EQ(b20000, device.GetProceduralQuadIndexBuffer(16385));
    EXPECT_EQ(0u, device.CountCalls("DeleteBuffer"));
    // Growing deletes the smaller buffer, so b20000 must not be used from here on.
    GfxBuffer* b30000 = device.GetProceduralQuadIndexBuffer(30000);
    ASSERT_NE(nullptr, b30000);
    EXPECT_EQ(30000u * 24, b30000->GetBufferSize());
    EXPECT_EQ(1u, device.CountCalls("DeleteBuffer"));
}

TEST_F(SharedGeometryTest, Without32BitIndicesManyQuadsGetNull)
{
    SharedDevice& device = Start(false);
    // The refusal concerns only counts beyond 16 bits; the next request shows that the 16-bit path
    // still works after it.
    EXPECT_EQ(nullptr, device.GetProceduralQuadIndexBuffer(16385));
    EXPECT_NE(nullptr, device.GetProceduralQuadIndexBuffer(16384));
}

// ---- default vertex streams -----------------------------------------------------------------

TEST_F(SharedGeometryTest, DefaultStreamsGrowByPowersOfTwoWithTheirPattern)
{
    SharedDevice& device = Start();
    GfxBuffer* white = device.GetDefaultVertexBuffer(kGfxDefaultVertexBufferWhite, 5);
    ASSERT_NE(nullptr, white);
    EXPECT_EQ(224u, white->GetBufferSize()); // 8 vertices of 28 bytes
    EXPECT_EQ(28u, white->GetStride());
    EXPECT_EQ(kGfxBufferTargetVertex, white->GetTarget());
    // Seven floats make up the 28-byte stride, so float f of vertex v is element v * 7 + f. All 8
    // vertices are checked, including the three beyond the 5 asked for.
    const float pattern[7] = {0, 0, -1, 1, 0, 0, -1};
    for (int v = 0; v < 8; ++v)
        for (int f = 0; f < 7; ++f)
            ASSERT_EQ(pattern[f], At<float>(white, v * 7 + f));
    // Enough room: the same buffer.
    EXPECT_EQ(white, device.GetDefaultVertexBuffer(kGfxDefaultVertexBufferWhite, 8));
    // One vertex past the capacity of 8 goes to 16, not to 9.
    GfxBuffer* grown = device.GetDefaultVertexBuffer(kGfxDefaultVertexBufferWhite, 9);
    EXPECT_EQ(16u * 28, grown->GetBufferSize());

    GfxBuffer* black = device.GetDefaultVertexBuffer(kGfxDefaultVertexBufferBlack, 0);
    ASSERT_NE(nullptr, black);
    EXPECT_EQ(20u, black->GetBufferSize()); // one vertex for none asked
    const uint8_t blackVertex[20] = {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0xFF, 0, 0xFF, 0, 0, 0xFF, 0xFF, 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(blackVertex, Bytes(black).data(), 20));
    EXPECT_EQ(nullptr, device.GetDefaultVertexBuffer(static_cast<GfxDefaultVertexBufferType>(2), 1));
}

TEST_F(SharedGeometryTest, AHugeDefaultStreamIsRefusedInsteadOfWrappingToATinyOne)
{
    SharedDevice& device = Start();
    ScopedLogCapture log;
    // 2^31 + 1 vertices: 32-bit rounding would wrap to 0 and hand out one vertex.
    EXPECT_EQ(nullptr, device.GetDefaultVertexBuffer(kGfxDefaultVertexBufferBlack, (size_t(1) << 31) + 1));
    // Null alone could have other causes, such as a failed allocation; the message shows that the
    // size was the reason.
    EXPECT_TRUE(log.Contains("too large"));
}

TEST_F(SharedGeometryTest, WithTheConstantAttributeFeatureTheExistingStreamIsKept)
{
    SharedDevice& device = Start(true, 7);
    // With these features a request does not make a stream, so there is nothing to return until
    // CreateDefaultVertexBuffers has run.
    EXPECT_EQ(nullptr, device.GetDefaultVertexBuffer(kGfxDefaultVertexBufferBlack, 100));
    device.CreateDefaultVertexBuffers();
    GfxBuffer* black = device.GetDefaultVertexBuffer(kGfxDefaultVertexBufferBlack, 100);
    ASSERT_NE(nullptr, black);
    // Still a single 20-byte vertex although 100 were asked for. That is enough because a stride
    // of 0 makes each vertex read the same bytes.
    EXPECT_EQ(20u, black->GetBufferSize());
    EXPECT_EQ(0u, black->GetStride()); // made for no vertices
}

TEST_F(SharedGeometryTest, CleanupDeletesEverySharedBuffer)
{
    SharedDevice& device = Start();
    // 10 and 20000 lie on either side of the 16384 limit, so both index buffers exist. With the
    // two default streams that makes the 4 buffers cleanup has to delete.
    device.GetProceduralQuadIndexBuffer(10);
    device.GetProceduralQuadIndexBuffer(20000);
    device.CreateDefaultVertexBuffers();
    // Compared as a difference, so other buffers the device may hold do not matter.
    const size_t live = device.GetLiveBufferCount();
    device.CleanupSharedBuffers();
    EXPECT_EQ(live - 4, device.GetLiveBufferCount());
    EXPECT_EQ(nullptr, device.GetImmediateDrawer());
    // Asking again makes them anew.
    EXPECT_NE(nullptr, device.GetProceduralQuadIndexBuffer(20000));
}

// ---- live-buffer ring ----------------------------------------------------------------------------

TEST_F(SharedGeometryTest, TheLiveRingLinksEachBufferOnce)
{
    SharedDevice& device = Start();
    GfxBufferDesc desc;
    // These live on the stack and die before TearDown destroys the device, so each has to be out
    // of the ring by the end of the test.
    GfxBuffer a(desc), b(desc), c(desc);
    // The first buffer becomes the head and later ones go in right behind it: a, then a b, then a
    // c b, with the last leading back to a.
    device.OnCreateBuffer(&a);
    device.OnCreateBuffer(&b);
    device.OnCreateBuffer(&c);
    EXPECT_EQ(3u, device.GetLiveBufferRingSize());
    EXPECT_EQ(&a, device.GetLiveBuffers());
    EXPECT_EQ(&c, a.m_NextLive); // right after the head
    EXPECT_EQ(&b, c.m_NextLive);
    // Linking again moves it, never duplicates it.
    device.OnCreateBuffer(&b);
    EXPECT_EQ(3u, device.GetLiveBufferRingSize());
    device.OnDeleteBuffer(&a); // the head
    EXPECT_EQ(2u, device.GetLiveBufferRingSize());
    // Leaving the ring clears the link, which is how a buffer in no ring can be told from a linked
    // one.
    EXPECT_EQ(nullptr, a.m_NextLive);
    device.OnDeleteBuffer(&a); // in no ring: left alone
    device.OnDeleteBuffer(&b);
    device.OnDeleteBuffer(&c);
    EXPECT_EQ(0u, device.GetLiveBufferRingSize());
    EXPECT_EQ(nullptr, device.GetLiveBuffers());
}

// ---- dynamic batching ------------------------------------------------------------------------------

namespace
{
    // Positions only: 12 bytes a vertex in and out.
    GfxTransformVerticesParams PositionsOnly()
    {
        TransformVerticesSource source;
        source.positionStride = 12;
        return source.Pack();
    }

    Matrix4x4f Translation(float x)
    {
        Matrix4x4f m;
        m.SetIdentity();
        // Row 0, column 3 holds the x translation, so only x changes.
        m.Get(0, 3) = x;
        return m;
    }
}

TEST_F(SharedGeometryTest, TwoQuadShapesBatchIntoTwelveIndicesAndFourTriangles)
{
    SharedDevice& device = Start();
    const float vertices[8 * 3] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 2, 0, 0, 3, 0, 0, 3, 1, 0, 2, 1, 0};
    const uint16_t indices[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    // The bounds are 64 vertices of 12 bytes and 8 indices. The 8 counts source indices, four a
    // quad; the batch writes 12 once the quads are split into triangles.
    device.BeginDynamicBatching(1u, 1u, 64, nullptr, 12, 8, kPrimitiveQuads);
    ASSERT_TRUE(device.IsDynamicBatchingActive());
    // The second mesh is the same quads moved: its indices are rebased.
    device.DynamicBatchMesh(Translation(10), reinterpret_cast<const uint8_t*>(vertices), 0, 4, indices, 4, PositionsOnly(), kGfxTransformVerticesNone, 0);
    // This mesh's range starts at vertex 4 and the batch already holds 4 vertices, so source index
    // 4 becomes 4 - 4 + 4 = 4.
    device.DynamicBatchMesh(Translation(0), reinterpret_cast<const uint8_t*>(vertices), 4, 4, indices + 4, 4, PositionsOnly(), kGfxTransformVerticesNone, 0);
    // The draw is issued here, so the recorded ranges and buffers are read only after this call.
    device.EndDynamicBatching(0);
    EXPECT_FALSE(device.IsDynamicBatchingActive());

    ASSERT_EQ(1u, device.lastRanges.size());
    const DrawBuffersRange& range = device.lastRanges[0];
    EXPECT_EQ(kPrimitiveTriangles, range.topology);
    EXPECT_EQ(12u, range.indexCount);
    EXPECT_EQ(8u, range.vertexCount);
    const uint16_t expected[12] = {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7};
    // The batch need not start at the front of the index buffer. firstIndexByte is in bytes, hence
    // the halving to count 16-bit indices.
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(expected[i], At<uint16_t>(device.lastIndexBuffer, range.firstIndexByte / 2 + i)) << i;
    // Vertex 0 moved by 10, vertex 4 (the second mesh's first) not moved.
    const size_t base = range.baseVertex * 3;
    EXPECT_EQ(10.0f, At<float>(device.lastVertexBuffer, base + 0));
    // Three floats a vertex put vertex 4 at 12 floats past the base.
    EXPECT_EQ(2.0f, At<float>(device.lastVertexBuffer, base + 12));

    const GfxDeviceStats::DrawStats& stats = device.GetFrameStats().GetDraw();
    EXPECT_EQ(1u, stats.dynamicBatches);
    EXPECT_EQ(2u, stats.dynamicBatchedMeshes);
    // Counts the triangles drawn, not the two source quads.
    EXPECT_EQ(4u, stats.dynamicBatchedPrimitives);
    EXPECT_EQ(8u, stats.dynamicBatchedVertices);
}

TEST_F(SharedGeometryTest, TriangleStripsAreStitchedKeepingTheirWinding)
{
    SharedDevice& device = Start();
    // All positions are zero, since only the indices matter here.
    const float vertices[5 * 3] = {};
    const uint16_t strip3[3] = {0, 1, 2};
    const uint16_t strip4[4] = {0, 1, 2, 3};
    device.BeginDynamicBatching(1u, 1u, 64, nullptr, 12, 64, kPrimitiveTriangleStrip);
    device.DynamicBatchMesh(Translation(0), reinterpret_cast<const uint8_t*>(vertices), 0, 3, strip3, 3, PositionsOnly(), kGfxTransformVerticesNone, 0);
    // Three indices written (odd): the join repeats the first new index once more.
    device.DynamicBatchMesh(Translation(0), reinterpret_cast<const uint8_t*>(vertices), 0, 4, strip4, 4, PositionsOnly(), kGfxTransformVerticesNone, 0);
    device.EndDynamicBatching(0);
    ASSERT_EQ(1u, device.lastRanges.size());
    // The join is 2, 3, 3: the last old index, the first new one, and the extra repeat. Triangles
    // with a repeated index have no area and draw nothing. The second strip then starts at
    // position 6; strips flip winding on every other triangle, so an even start keeps its facing.
    const uint16_t expected[] = {0, 1, 2, 2, 3, 3, 3, 4, 5, 6};
    ASSERT_EQ(10u, device.lastRanges[0].indexCount);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(expected[i], At<uint16_t>(device.lastIndexBuffer, device.lastRanges[0].firstIndexByte / 2 + i)) << i;
    // 10 indices less 2. The count includes the empty triangles of the join; the two strips alone
    // have 1 + 2.
    EXPECT_EQ(8u, device.GetFrameStats().GetDraw().dynamicBatchedPrimitives);
}

TEST_F(SharedGeometryTest, MeshesThatBreakTheBatchBoundsAreLeftOut)
{
    SharedDevice& device = Start();
    const float vertices[8 * 3] = {};
    const uint16_t triangle[3] = {0, 1, 2};
    const uint16_t outside[3] = {0, 1, 5};
    ScopedLogCapture log;
    // Room for 4 vertices and 6 indices. The first mesh takes 3 of each. Another like it would fit
    // the indices exactly but bring the vertices to 6, so the vertex bound is the one it breaks.
    device.BeginDynamicBatching(1u, 1u, 4, nullptr, 12, 6, kPrimitiveTriangles);
    device.DynamicBatchMesh(Translation(0), reinterpret_cast<const uint8_t*>(vertices), 0, 3, triangle, 3, PositionsOnly(), kGfxTransformVerticesNone, 0);
    // Four more vertices would pass the batch's 4.
    device.DynamicBatchMesh(Translation(0), reinterpret_cast<const uint8_t*>(vertices), 0, 3, triangle, 3, PositionsOnly(), kGfxTransformVerticesNone, 0);
    EXPECT_TRUE(log.Contains("does not fit"));
    // An index past the mesh's vertices.
    device.DynamicBatchMesh(Translation(0), reinterpret_cast<const uint8_t*>(vertices), 0, 1, outside, 3, PositionsOnly(), kGfxTransformVerticesNone, 0);
    // One vertex and three indices exactly fill the room left (3 + 1 = 4 and 3 + 3 = 6), so this
    // mesh passes the fit check and is refused for its indices alone: with one vertex, only index
    // 0 is in range.
    EXPECT_TRUE(log.Contains("outside the mesh's range"));
    // Transformed vertices of another size than the batch's.
    TransformVerticesSource wide;
    wide.positionStride = 12;
    // Writing a color makes the output vertex larger than the 12 bytes the batch was begun with.
    // One vertex and no indices break no other bound.
    device.DynamicBatchMesh(Translation(0), reinterpret_cast<const uint8_t*>(vertices), 0, 1, triangle, 0, wide.Pack(), kWriteColor, 0);
    EXPECT_TRUE(log.Contains("vertex size"));
    device.EndDynamicBatching(0);
    ASSERT_EQ(1u, device.lastRanges.size());
    // Only the first mesh's counts remain: a refused mesh adds neither vertices nor indices, and
    // the batch goes on after it.
    EXPECT_EQ(3u, device.lastRanges[0].indexCount);
    EXPECT_EQ(3u, device.lastRanges[0].vertexCount);
    EXPECT_EQ(1u, device.GetFrameStats().GetDraw().dynamicBatchedMeshes);
}

TEST_F(SharedGeometryTest, ABatchIts16BitIndicesCannotAddressStaysInactive)
{
    SharedDevice& device = Start();
    ScopedLogCapture log;
    // 16-bit indices reach 65536 vertices, so a bound of 70000 is refused up front, however few
    // vertices the meshes would bring.
    device.BeginDynamicBatching(1u, 1u, 70000, nullptr, 12, 6, kPrimitiveTriangles);
    EXPECT_FALSE(device.IsDynamicBatchingActive());
    const float vertices[3 * 3] = {};
    const uint16_t triangle[3] = {0, 1, 2};
    // Adding a mesh and ending are harmless without an active batch: nothing is drawn and no batch
    // is counted.
    device.DynamicBatchMesh(Translation(0), reinterpret_cast<const uint8_t*>(vertices), 0, 3, triangle, 3, PositionsOnly(), kGfxTransformVerticesNone, 0);
    device.EndDynamicBatching(0);
    EXPECT_EQ(0u, device.CountCalls("DrawBuffers"));
    EXPECT_EQ(0u, device.GetFrameStats().GetDraw().dynamicBatches);
}

// ---- shared-geometry draw -------------------------------------------------------------------------

TEST_F(SharedGeometryTest, SharedGeometryDrawsMoveRangesByTheChunkOffsetsAndAddTheDefaultStream)
{
    SharedDevice& device = Start();
    // Two chunks each, so the second ones start inside the buffers.
    DynamicVBOBufferManager::AcquireShared(device, kGfxBufferTargetVertex, 10, 16);
    // The first chunks only take up space: 10 vertices of 16 bytes and 6 indices of 2 bytes put
    // the next ones at bytes 160 and 12. The asserts below stop the test if that fails, as the
    // later numbers rest on it.
    DynamicVBOBufferManager::AcquireShared(device, kGfxBufferTargetIndex, 6, 2);
    const DynamicVBOBuffer vertexChunk = DynamicVBOBufferManager::AcquireShared(device, kGfxBufferTargetVertex, 4, 16);
    const DynamicVBOBuffer indexChunk = DynamicVBOBufferManager::AcquireShared(device, kGfxBufferTargetIndex, 6, 2);
    ASSERT_EQ(160u, DynamicVBOBufferManager::GetBufferOffset(vertexChunk));
    ASSERT_EQ(12u, DynamicVBOBufferManager::GetBufferOffset(indexChunk));

    // firstIndexByte keeps its default, so the 12 seen in the draw comes from the index chunk's
    // offset alone.
    DrawBuffersRange range;
    range.indexCount = 6;
    range.vertexCount = 4;
    range.baseVertex = 1;
    VertexDeclaration declaration(TwoStreamLayout());
    device.DrawSharedGeometryJobs(vertexChunk, 16, indexChunk, 2, kGeometryJobFenceNone, &range, 1, &declaration);
    ASSERT_EQ(1u, device.lastRanges.size());
    EXPECT_EQ(11u, device.lastRanges[0].baseVertex); // 160 / 16 + 1
    EXPECT_EQ(12u, device.lastRanges[0].firstIndexByte);
    // One vertex chunk went in; the second stream is the color the declaration reads from stream
    // 1.
    EXPECT_EQ(2, device.lastStreamCount);
    EXPECT_EQ(1u, range.baseVertex); // the caller's ranges are left alone

    // Without indices the vertex offset moves the first vertex instead.
    const DynamicVBOBuffer noIndices;
    device.DrawSharedGeometryJobs(vertexChunk, 16, noIndices, 0, kGeometryJobFenceNone, &range, 1, nullptr);
    // 160 / 16 = 10. baseVertex stays at the caller's 1, as it only applies to indexed draws.
    EXPECT_EQ(10u, device.lastRanges[0].firstVertex);
    EXPECT_EQ(1u, device.lastRanges[0].baseVertex);
    EXPECT_EQ(nullptr, device.lastIndexBuffer);
    // No declaration was passed, so nothing asks for a color and no default stream is added.
    EXPECT_EQ(1, device.lastStreamCount);
}
} // namespace SharedGeometryTestsFile
