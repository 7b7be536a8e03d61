// Uploads and draw ranges checked on the recording device: the bytes each
// buffer received, which calls an upload makes, and the ranges a draw gets.
#include "Runtime/Graphics/Mesh/Tests/MeshTestSupport.h"

#include "Runtime/GfxDevice/Testing/RecordingGfxDevice.h"

#include <cstring>
#include <limits>
#include <memory>

// Its own namespace: test files share translation units in unity builds.
namespace MeshUploadTestsFile
{

namespace
{
    // Runs each test against a recording device that keeps buffer bytes in memory, so a test can
    // compare what was uploaded with what the mesh holds and count the device calls in between.
    class MeshUploadTest : public MeshTest
    {
    protected:
        void SetUp() override
        {
            // The device goes in before the base SetUp and comes out after the base TearDown, so
            // all the base fixture's work runs while the recording device exists.
            RecordingGfxDeviceOptions options;
            options.threadable = false;
            m_Device = std::make_unique<ScopedRecordingGfxDevice>(options);
            MeshTest::SetUp();
        }
        void TearDown() override
        {
            MeshTest::TearDown();
            m_Device.reset();
            ResetGraphicsCapsForTests();
        }
        RecordingGfxDevice& Recorder() { return *m_Device->GetRecordingDevice(); }
        // The downcast holds because buffers in these tests come from the recording device. The
        // result is a reference into the buffer, so read it before a later upload or clear can
        // free that buffer.
        static const std::vector<uint8_t>& Storage(GfxBuffer* buffer) { return static_cast<RecordingGfxBuffer*>(buffer)->GetStorage(); }
        template<class T>
        static std::vector<T> As(GfxBuffer* buffer)
        {
            const std::vector<uint8_t>& s = Storage(buffer);
            // Rounds down: bytes that don't fill a whole T are left out, so 7 bytes read as
            // uint16_t give 3 elements. Check the raw storage size where a stray tail matters.
            std::vector<T> out(s.size() / sizeof(T));
            std::memcpy(out.data(), s.data(), out.size() * sizeof(T));
            return out;
        }
        // Strips use this too, as the topology comes from the caller. Eight vertices keep indices
        // 0 to 7 valid. A failed ASSERT here leaves only this helper, and the calling test runs
        // on.
        void SetQuad(const std::vector<uint16_t>& indices, GfxPrimitiveType topology)
        {
            SetLine(8);
            ASSERT_TRUE(m_Mesh->SetIndices(indices.data(), uint32_t(indices.size()), 0, topology));
        }

        std::unique_ptr<ScopedRecordingGfxDevice> m_Device;
    };
}

TEST_F(MeshUploadTest, UploadsOneBufferPerStreamAndTheIndices)
{
    SetLine(3);
    const float uv[6] = {0, 0, 1, 0, 0, 1};
    m_Mesh->SetUv(0, uv, 2, 3);
    const uint16_t tri[3] = {0, 1, 2};
    ASSERT_TRUE(m_Mesh->SetIndices(tri, 3, 0, kPrimitiveTriangles));
    MeshBuffers buffers;
    ASSERT_TRUE(m_Mesh->GetMeshBuffers(buffers));
    ASSERT_EQ(1, buffers.vertexBufferCount) << "position and uv share stream 0";
    const VertexData& vd = m_Mesh->GetVertexData();
    // Must be an ASSERT: the memcmp below reads GetDataSize() bytes from both sides and would run
    // past a shorter buffer.
    ASSERT_EQ(vd.GetDataSize(), Storage(buffers.vertexBuffers[0]).size());
    EXPECT_EQ(0, std::memcmp(vd.GetDataPtr(), Storage(buffers.vertexBuffers[0]).data(), size_t(vd.GetDataSize())));
    EXPECT_EQ(std::vector<uint16_t>({0, 1, 2}), As<uint16_t>(buffers.indexBuffer));
    // 12 bytes of position plus two 4-byte floats of uv make 20.
    EXPECT_EQ(20u, buffers.vertexBuffers[0]->GetDesc().stride);
    EXPECT_EQ(kGfxBufferTargetIndex, buffers.indexBuffer->GetDesc().target);
    EXPECT_FALSE(m_Mesh->IsVerticesDirty());
    EXPECT_FALSE(m_Mesh->IsIndicesDirty());
    EXPECT_NE(nullptr, m_Mesh->GetMeshVertexFormat());
    EXPECT_EQ(1, m_Mesh->GetSharedMeshData().GetRefCount()) << "the device gave its reference back";

    const DrawBuffersRange range = m_Mesh->GetSubMeshDrawBuffersRange(0, false);
    EXPECT_EQ(kPrimitiveTriangles, range.topology);
    EXPECT_EQ(0u, range.firstIndexByte);
    EXPECT_EQ(3u, range.indexCount);
    EXPECT_EQ(3u, range.vertexCount);
}

TEST_F(MeshUploadTest, OnlyStaleBuffersAreRebuilt)
{
    SetLine(3);
    const uint16_t tri[3] = {0, 1, 2};
    ASSERT_TRUE(m_Mesh->SetIndices(tri, 3, 0, kPrimitiveTriangles));
    // This first upload leaves nothing stale, and clearing the calls afterwards makes the counts
    // below cover only later work.
    m_Mesh->CreateMesh();
    Recorder().ClearCalls();
    MeshBuffers buffers;
    m_Mesh->GetMeshBuffers(buffers);
    EXPECT_EQ(0u, Recorder().CountCalls("AllocateBufferInternal")) << "nothing changed, nothing uploaded";
    // Same count and topology with other values, so the rebuild can't hinge on a size change. The
    // calls aren't cleared again, so the 1 expected below is the total for both GetMeshBuffers
    // calls.
    const uint16_t flipped[3] = {2, 1, 0};
    ASSERT_TRUE(m_Mesh->SetIndices(flipped, 3, 0, kPrimitiveTriangles));
    m_Mesh->GetMeshBuffers(buffers);
    EXPECT_EQ(1u, Recorder().CountCalls("AllocateBufferInternal")) << "indices only";
    EXPECT_EQ(std::vector<uint16_t>({2, 1, 0}), As<uint16_t>(buffers.indexBuffer));
}

TEST_F(MeshUploadTest, QuadListUploadsItsTriangleListBehindTheIndices)
{
    // Pass 0 uploads 16-bit indices, pass 1 the same quad widened to 32 bits. Both are read into
    // uint32_t so that one expected list serves them.
    for (int format = 0; format < 2; ++format)
    {
        SCOPED_TRACE(format);
        SetQuad({4, 5, 6, 7}, kPrimitiveQuads);
        if (format == 1)
        {
            ASSERT_TRUE(m_Mesh->SwitchTo32BitIndices());
        }
        MeshBuffers buffers;
        ASSERT_TRUE(m_Mesh->GetMeshBuffers(buffers));
        std::vector<uint32_t> uploaded;
        if (format == 0)
            for (uint16_t i : As<uint16_t>(buffers.indexBuffer))
                uploaded.push_back(i);
        else
            uploaded = As<uint32_t>(buffers.indexBuffer);
        // The four quad indices stay in front, followed by the split along the first and third
        // corner: (4,5,6) and (4,6,7).
        EXPECT_EQ(std::vector<uint32_t>({4, 5, 6, 7, 4, 5, 6, 4, 6, 7}), uploaded);
        const DrawBuffersRange range = m_Mesh->GetSubMeshDrawBuffersRange(0, false);
        EXPECT_EQ(kPrimitiveTriangles, range.topology);
        // The triangle list starts behind the four original indices: byte 8 with 2-byte indices,
        // byte 16 with 4-byte ones.
        EXPECT_EQ(4u * m_Mesh->GetIndexSize(), range.firstIndexByte);
        EXPECT_EQ(6u, range.indexCount);
        const DrawBuffersRange own = m_Mesh->GetSubMeshDrawBuffersRange(0, true);
        EXPECT_EQ(kPrimitiveQuads, own.topology) << "with the strip flag a quad list is drawn as it is";
        EXPECT_EQ(4u, own.indexCount);
        m_Mesh->Clear(false);
    }
}

TEST_F(MeshUploadTest, StripsBecomeTriangleListsDroppingDegenerates)
{
    struct Case
    {
        std::vector<uint16_t> strip;
        std::vector<uint16_t> triangles;
    };
    // Every second triangle swaps its first two indices to keep the winding: 0,1,2,3 gives
    // (0,1,2), then (2,1,3). In 0,0,1,2 the window (0,0,1) is dropped but still counts for the
    // parity, so (0,1,2) comes out as (1,0,2).
    const Case cases[] = {
        {{0, 1, 2, 3}, {0, 1, 2, 2, 1, 3}},
        {{0, 0, 1, 2}, {1, 0, 2}},
    };
    for (const Case& c : cases)
    {
        SetQuad(c.strip, kPrimitiveTriangleStrip);
        MeshBuffers buffers;
        ASSERT_TRUE(m_Mesh->GetMeshBuffers(buffers));
        std::vector<uint16_t> expected = c.strip;
        expected.insert(expected.end(), c.triangles.begin(), c.triangles.end());
        EXPECT_EQ(expected, As<uint16_t>(buffers.indexBuffer));
        // The flag works the other way round than for quads: false draws the strip itself, true
        // picks the triangle list appended behind it.
        const DrawBuffersRange asStrip = m_Mesh->GetSubMeshDrawBuffersRange(0, false);
        EXPECT_EQ(kPrimitiveTriangleStrip, asStrip.topology);
        EXPECT_EQ(4u, asStrip.indexCount);
        const DrawBuffersRange asList = m_Mesh->GetSubMeshDrawBuffersRange(0, true);
        EXPECT_EQ(kPrimitiveTriangles, asList.topology);
        // Four strip indices of 2 bytes each precede the list.
        EXPECT_EQ(8u, asList.firstIndexByte);
        EXPECT_EQ(uint32_t(c.triangles.size()), asList.indexCount);
    }
}

TEST_F(MeshUploadTest, AQuadListShrunkBelowFourIndicesDrawsNothingInsteadOfAStaleRange)
{
    SetQuad({0, 1, 2, 3, 4, 5, 6, 7}, kPrimitiveQuads);
    MeshBuffers buffers;
    ASSERT_TRUE(m_Mesh->GetMeshBuffers(buffers));
    // Two quads give four triangles, so 12 indices. This is the range that must not survive the
    // shrink below.
    ASSERT_EQ(12u, m_Mesh->GetSubMeshDrawBuffersRange(0, false).indexCount);
    const uint16_t three[3] = {0, 1, 2};
    ASSERT_TRUE(m_Mesh->SetIndices(three, 3, 0, kPrimitiveQuads));
    ASSERT_TRUE(m_Mesh->GetMeshBuffers(buffers));
    const DrawBuffersRange range = m_Mesh->GetSubMeshDrawBuffersRange(0, false);
    EXPECT_EQ(0u, range.indexCount);
    // Widened to 64 bits so the sum can't wrap and pass by accident. The 2 is the size of a 16-bit
    // index.
    EXPECT_LE(uint64_t(range.firstIndexByte) + uint64_t(range.indexCount) * 2, Storage(buffers.indexBuffer).size());
    // The same for a strip shrunk below three indices.
    SetQuad({0, 1, 2, 3}, kPrimitiveTriangleStrip);
    ASSERT_TRUE(m_Mesh->GetMeshBuffers(buffers));
    const uint16_t two[2] = {0, 1};
    ASSERT_TRUE(m_Mesh->SetIndices(two, 2, 0, kPrimitiveTriangleStrip));
    ASSERT_TRUE(m_Mesh->GetMeshBuffers(buffers));
    EXPECT_EQ(0u, m_Mesh->GetSubMeshDrawBuffersRange(0, true).indexCount);
}

// Whatever a sub-mesh record says, its draw range names only indices the
// uploaded index buffer holds.
TEST_F(MeshUploadTest, DrawRangesStayInsideTheUploadedIndexBuffer)
{
    SetLine(4);
    const uint16_t quad[6] = {0, 1, 2, 0, 2, 3};
    ASSERT_TRUE(m_Mesh->SetIndices(quad, 6, 0, kPrimitiveTriangles));
    MeshBuffers buffers;
    ASSERT_TRUE(m_Mesh->GetMeshBuffers(buffers));
    ASSERT_EQ(12u, Storage(buffers.indexBuffer).size());
    struct Case
    {
        uint32_t firstByte, indexCount, expected;
    };
    // Expected is the smaller of indexCount and the whole indices left in the 12 bytes. From byte
    // 6, 6 bytes remain, so 300 becomes 3; from byte 10 one index fits. At 12 or beyond the answer
    // is 0, and 4096 also catches an unsigned 12 - 4096 that wraps.
    const Case cases[] = {
        {0, 6, 6},
        {0, 7, 6},
        {0, 600, 6},
        {6, 300, 3},
        {10, 2, 1},
        {12, 3, 0},
        {4096, 3, 0},
    };
    for (const Case& c : cases)
    {
        // Edits the record directly, bypassing SetIndices, and no upload follows: the clamp must
        // work against the buffer already on the device.
        SubMesh& sm = m_Mesh->GetSharedMeshDataForWrite().m_SubMeshes[0];
        sm.firstByte = c.firstByte;
        sm.indexCount = c.indexCount;
        const DrawBuffersRange range = m_Mesh->GetSubMeshDrawBuffersRange(0, false);
        EXPECT_EQ(c.expected, range.indexCount) << c.firstByte << " " << c.indexCount;
    }
}

TEST_F(MeshUploadTest, NonFiniteBoundsClearTheMeshInsteadOfUploading)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Each box is a centre followed by an extent, with one bad component, so every case fails for
    // a single reason.
    const AABB cases[] = {
        AABB(Vector3f(nan, 0, 0), Vector3f(1, 1, 1)),
        AABB(Vector3f(0, inf, 0), Vector3f(1, 1, 1)),
        AABB(Vector3f(0, 0, 0), Vector3f(1, inf, 1)),  // a broken extent counts too
        AABB(Vector3f(0, 0, 0), Vector3f(nan, 1, 1)),
    };
    for (const AABB& bounds : cases)
    {
        // The geometry is rebuilt on each pass because the previous one ended with a cleared mesh.
        SetLine(3);
        const uint16_t tri[3] = {0, 1, 2};
        ASSERT_TRUE(m_Mesh->SetIndices(tri, 3, 0, kPrimitiveTriangles));
        m_Mesh->SetLocalAABB(bounds);
        Recorder().ClearCalls();
        ScopedLogCapture log;
        m_Mesh->CreateMesh();
        EXPECT_TRUE(log.Contains("abnormal mesh bounds"));
        EXPECT_EQ(0u, Recorder().CountCalls("AllocateBufferInternal"));
        EXPECT_EQ(0u, m_Mesh->GetVertexCount());
        EXPECT_EQ(0u, m_Mesh->GetIndexCount());
        EXPECT_EQ(Vector3f(0, 0, 0), m_Mesh->GetLocalAABB().GetExtent());
        // A refused upload must not count as done, so the vertices stay marked for the next one.
        EXPECT_TRUE(m_Mesh->IsVerticesDirty());
    }
}

TEST_F(MeshUploadTest, EmptiedStreamsAndIndicesFreeTheirBuffers)
{
    SetLine(3);
    const ColorRGBA32 c[3] = {};
    m_Mesh->SetColors(c, 3);
    BoneWeights4 w[3] = {};
    m_Mesh->SetBoneWeights4Internal(w, 3);  // split layout: stream 1 colours, stream 2 bones
    m_Mesh->SetChannelsDirty(kShaderChannelsSkinning, false);
    const uint16_t tri[3] = {0, 1, 2};
    ASSERT_TRUE(m_Mesh->SetIndices(tri, 3, 0, kPrimitiveTriangles));
    MeshBuffers buffers;
    ASSERT_TRUE(m_Mesh->GetMeshBuffers(buffers));
    ASSERT_EQ(3, buffers.vertexBufferCount);
    // Taken after the full upload, as the baseline for the buffers freed below.
    const size_t live = Recorder().GetLiveBufferCount();
    // Null with a count of 0 empties the channel. The cast names the element type, which a bare
    // nullptr can't.
    m_Mesh->SetColors(static_cast<const ColorRGBA32*>(nullptr), 0);
    m_Mesh->SetIndices(static_cast<const uint16_t*>(nullptr), 0, 0, kPrimitiveTriangles);
    ASSERT_TRUE(m_Mesh->GetMeshBuffers(buffers));
    EXPECT_EQ(nullptr, buffers.indexBuffer);
    EXPECT_EQ(live - 2, Recorder().GetLiveBufferCount()) << "the index buffer and one vertex buffer went";
}

TEST_F(MeshUploadTest, NotReadableMeshesDropTheirCpuDataAfterUpload)
{
    SetLine(3);
    const uint16_t tri[3] = {0, 1, 2};
    ASSERT_TRUE(m_Mesh->SetIndices(tri, 3, 0, kPrimitiveTriangles));
    m_Mesh->UploadMeshData(true);
    EXPECT_FALSE(m_Mesh->GetIsReadable());
    EXPECT_EQ(nullptr, m_Mesh->GetVertexData().GetDataPtr());
    EXPECT_EQ(3u, m_Mesh->GetVertexCount()) << "the layout stays";
    EXPECT_TRUE(m_Mesh->GetVertexData().HasChannel(kChannelPosition));
    EXPECT_TRUE(m_Mesh->GetIndexBytes().empty());
    EXPECT_NE(nullptr, m_Mesh->GetGeometryBuffers().GetVertexBuffer(0));
    Recorder().ClearCalls();
    // Marks the positions stale when no CPU bytes are left. GetMeshBuffers must still succeed and
    // hand out the buffer uploaded earlier, not free it or replace it with an empty one.
    m_Mesh->SetChannelsDirty(1u << kChannelPosition, true);
    MeshBuffers buffers;
    ASSERT_TRUE(m_Mesh->GetMeshBuffers(buffers));
    EXPECT_EQ(0u, Recorder().CountCalls("AllocateBufferInternal")) << "nothing to rebuild from";
    EXPECT_NE(nullptr, buffers.vertexBuffers[0]);
}

TEST_F(MeshUploadTest, SkinnedMeshesKeepTheirCpuData)
{
    SetLine(2);
    BoneWeights4 w[2] = {};
    // Bone weights are the difference from the test above: the same UploadMeshData(true) call then
    // leaves the vertex bytes in place.
    m_Mesh->SetBoneWeights4Internal(w, 2);
    m_Mesh->UploadMeshData(true);
    EXPECT_NE(nullptr, m_Mesh->GetVertexData().GetDataPtr());
}

TEST_F(MeshUploadTest, UnloadFromDeviceMarksEverythingForUploadAgain)
{
    SetLine(3);
    m_Mesh->CreateMesh();
    const size_t live = Recorder().GetLiveBufferCount();
    m_Mesh->UnloadFromGfxDevice();
    // One buffer goes, the single vertex stream, since this test sets no indices. The index flag
    // is still expected to be raised below.
    EXPECT_EQ(live - 1, Recorder().GetLiveBufferCount());
    EXPECT_TRUE(m_Mesh->IsVerticesDirty());
    EXPECT_TRUE(m_Mesh->IsIndicesDirty());
}
} // namespace MeshUploadTestsFile
