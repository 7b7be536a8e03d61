// Shared dynamic buffers and the DynamicVBO front end on the recording
// device: chunk offsets, buffer growth, going back to byte 0 within a frame
// (only over space this frame does not use, else a fresh buffer), quads
// drawn as triangles and in pieces.
#include "Runtime/Graphics/Mesh/DynamicVBO.h"

#include "Runtime/GfxDevice/GfxBuffer.h"
#include "Runtime/GfxDevice/Testing/RecordingGfxDevice.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace DynamicVBOTestsFile
{

namespace
{
    // Tests call Start first, as it makes the device that Acquire, Calls and Recorder go through.
    // The shared buffer mode lives outside the fixture and is reset before and after each test, so
    // that a mode chosen for one device's capabilities does not carry over to the next.
    class DynamicVBOTest : public ::testing::Test
    {
    protected:
        void SetUp() override { DynamicVBOBufferManager::ResetSharedBufferModeForTests(); }
        void TearDown() override
        {
            m_Device.reset(); // deletes the shared buffers with the device
            DynamicVBOBufferManager::ResetSharedBufferModeForTests();
            DynamicVBOBufferManager::CleanupThreadLocalDataList();
        }

        GfxDevice& Start(bool subAllocation, bool nativeQuads = false)
        {
            RecordingGfxDeviceOptions options;
            options.caps.hasDynamicVBOSubAllocation = subAllocation;
            options.caps.hasNativeQuads = nativeQuads;
            options.threadable = false;
            m_Device.reset(new ScopedRecordingGfxDevice(options));
            return *m_Device->GetDevice();
        }
        RecordingGfxDevice& Recorder() { return *m_Device->GetRecordingDevice(); }

        // Start of a new chunk, or -1 when it failed.
        long long Acquire(GfxBufferTarget target, size_t count, unsigned stride)
        {
            const DynamicVBOBuffer handle = DynamicVBOBufferManager::AcquireShared(*m_Device->GetDevice(), target, count, stride);
            if (handle.buffer == nullptr)
                return -1;
            m_LastBuffer = handle.buffer;
            return static_cast<long long>(DynamicVBOBufferManager::GetBufferOffset(handle));
        }

        // Buffers appear in these strings by number, such as buffer#1, and not by address, so
        // tests can compare whole lines.
        std::vector<std::string> Calls(const char* operation)
        {
            std::vector<std::string> out;
            for (const RecordedGfxCall& call : Recorder().GetCalls(operation))
                out.push_back(call.arguments);
            return out;
        }

        std::unique_ptr<ScopedRecordingGfxDevice> m_Device;
        GfxBuffer* m_LastBuffer = nullptr;
    };

    const size_t kKiB = 1024;
}

TEST_F(DynamicVBOTest, CircularChunksFollowEachOtherAlignedToTheirStride)
{
    Start(true);
    EXPECT_EQ(0, Acquire(kGfxBufferTargetVertex, 100, 24));
    EXPECT_EQ(DynamicVBOBufferManager::kModeCircular, DynamicVBOBufferManager::GetSharedBufferMode());
    // 100 x 24 = 2400 bytes, so the first two chunks end at 2400 and 4800. The next multiple of 36
    // is 134 x 36 = 4824. Starting on a multiple of the stride lets a draw reach the chunk through
    // a whole base vertex.
    EXPECT_EQ(2400, Acquire(kGfxBufferTargetVertex, 100, 24));
    EXPECT_EQ(4824, Acquire(kGfxBufferTargetVertex, 10, 36)); // 4800 rounded up to 36
    EXPECT_EQ(5184, Acquire(kGfxBufferTargetVertex, 1, 16));  // 5184 is already a multiple of 16
    // Index chunks have their own buffer and positions.
    EXPECT_EQ(0, Acquire(kGfxBufferTargetIndex, 30, 2));
    EXPECT_EQ(60, Acquire(kGfxBufferTargetIndex, 3, 4));
    // One vertex (1 MiB) and one index (128 KiB) buffer, made once.
    const std::vector<std::string> allocations = Calls("AllocateBufferInternal");
    ASSERT_EQ(2u, allocations.size());
    // The last two numbers are the target, 1 for vertex and 2 for index, and the mode, here 2 for
    // circular.
    EXPECT_NE(std::string::npos, allocations[0].find(",1048576,0,1,2,"));
    EXPECT_NE(std::string::npos, allocations[1].find(",131072,0,2,2,"));
}

TEST_F(DynamicVBOTest, ChunkThatDoesNotFitInANewFrameRestartsTheSameBuffer)
{
    GfxDevice& device = Start(true);
    EXPECT_EQ(0, Acquire(kGfxBufferTargetVertex, 900 * kKiB, 1));
    device.EndDynamicVBOFrame();
    // 900 + 200 KiB passes the end at 1024, so the chunk goes to byte 0. What lies there belongs
    // to the frame that has ended, so no new buffer is needed.
    EXPECT_EQ(0, Acquire(kGfxBufferTargetVertex, 200 * kKiB, 1));
    EXPECT_EQ(1u, Recorder().CountCalls("AllocateBufferInternal"));
    EXPECT_EQ(0u, Recorder().CountCalls("DeleteBuffer"));
}

TEST_F(DynamicVBOTest, WithinAFrameTheBufferGoesBackToZeroOnlyOverFreeSpace)
{
    GfxDevice& device = Start(true);
    // Last frame ended at 512 KiB.
    EXPECT_EQ(0, Acquire(kGfxBufferTargetVertex, 512 * kKiB, 1));
    device.EndDynamicVBOFrame();
    // This frame: [512K, 912K), then [0, 200K) (before this frame's first
    // chunk), then [200K, 400K); the next 200K would cover this frame's first
    // chunk, so a fresh buffer takes over.
    EXPECT_EQ(512 * 1024, Acquire(kGfxBufferTargetVertex, 400 * kKiB, 1));
    GfxBuffer* first = m_LastBuffer;
    // 912 + 200 = 1112 KiB does not fit in 1024, while the space below 512 holds last frame's data
    // and may be reused.
    EXPECT_EQ(0, Acquire(kGfxBufferTargetVertex, 200 * kKiB, 1));
    EXPECT_EQ(200 * 1024, Acquire(kGfxBufferTargetVertex, 200 * kKiB, 1));
    EXPECT_EQ(first, m_LastBuffer);
    EXPECT_EQ(0u, Recorder().CountCalls("DeleteBuffer"));
    // 400 + 200 = 600 KiB would run past 512, where this frame began. The replacement keeps the
    // size of 1 MiB, since the chunk fits in it.
    EXPECT_EQ(0, Acquire(kGfxBufferTargetVertex, 200 * kKiB, 1));
    EXPECT_EQ(1u, Recorder().CountCalls("DeleteBuffer"));
    ASSERT_EQ(2u, Recorder().CountCalls("AllocateBufferInternal"));
    EXPECT_NE(std::string::npos, Calls("AllocateBufferInternal")[1].find(",1048576,"));
    // The fresh buffer fills from the front again.
    EXPECT_EQ(200 * 1024, Acquire(kGfxBufferTargetVertex, 100 * kKiB, 1));
}

TEST_F(DynamicVBOTest, WithinAFrameStartedAtZeroAFullBufferIsReplacedNotOverwritten)
{
    Start(true);
    EXPECT_EQ(0, Acquire(kGfxBufferTargetVertex, 600 * kKiB, 1));
    EXPECT_EQ(600 * 1024, Acquire(kGfxBufferTargetVertex, 300 * kKiB, 1));
    // 900 + 300 KiB passes the end, and this frame's first chunk sits at byte 0, so there is no
    // free space in front to go back to.
    EXPECT_EQ(0, Acquire(kGfxBufferTargetVertex, 300 * kKiB, 1));
    EXPECT_EQ(std::vector<std::string>{"buffer#1"}, Calls("DeleteBuffer"));
}

TEST_F(DynamicVBOTest, ChunkLargerThanTheBufferReplacesItWithOneLargeEnough)
{
    Start(true);
    EXPECT_EQ(0, Acquire(kGfxBufferTargetVertex, 16, 16));
    // 2097153 bytes need 33 blocks of 64 KiB: 33 x 65536 = 2162688.
    EXPECT_EQ(0, Acquire(kGfxBufferTargetVertex, 2 * 1024 * kKiB + 1, 1));
    EXPECT_EQ(1u, Recorder().CountCalls("DeleteBuffer"));
    const std::vector<std::string> allocations = Calls("AllocateBufferInternal");
    ASSERT_EQ(2u, allocations.size());
    EXPECT_NE(std::string::npos, allocations[1].find(",2162688,")) << allocations[1]; // 2 MiB + 1 rounded up to 64 KiB
}

TEST_F(DynamicVBOTest, WithoutSubAllocationEveryChunkStartsAtTheFront)
{
    Start(false);
    EXPECT_EQ(0, Acquire(kGfxBufferTargetVertex, 100, 24));
    // The offset is 0 again and still one buffer is made: in this mode a new chunk takes the place
    // of the earlier one.
    EXPECT_EQ(0, Acquire(kGfxBufferTargetVertex, 100, 24));
    EXPECT_EQ(DynamicVBOBufferManager::kModeDynamic, DynamicVBOBufferManager::GetSharedBufferMode());
    ASSERT_EQ(1u, Recorder().CountCalls("AllocateBufferInternal"));
    EXPECT_NE(std::string::npos, Calls("AllocateBufferInternal")[0].find(",1,1,")); // target vertex, mode 1
}

TEST_F(DynamicVBOTest, OversizedChunksFailWithoutTouchingTheBuffers)
{
    GfxDevice& device = Start(true);
    ScopedLogCapture log;
    // count x stride overflows 32 (and, for the first, 64) bits.
    EXPECT_EQ(-1, Acquire(kGfxBufferTargetVertex, SIZE_MAX / 2, 8));
    EXPECT_EQ(-1, Acquire(kGfxBufferTargetVertex, 0x100000000ull, 1));
    EXPECT_TRUE(log.Contains("too large"));
    EXPECT_EQ(0u, Recorder().CountCalls("AllocateBufferInternal"));

    DynamicVBO& vbo = *device.GetDynamicVBO();
    DynamicVBOMemory memory;
    // Set to a non-null value so that null after the call shows that a failure clears the pointer.
    memory.vertices = &memory;
    // 65536 x 70000 = 4587520000 bytes, more than 32 bits can hold.
    EXPECT_FALSE(vbo.GetChunk(65536, 70000, 0, kPrimitiveTriangles, memory));
    EXPECT_EQ(nullptr, memory.vertices);
    EXPECT_EQ(nullptr, memory.indices);
    EXPECT_EQ(-1, vbo.GetPrimitive());
    vbo.DrawChunk(nullptr);
    EXPECT_EQ(0u, Recorder().CountCalls("DrawBuffers"));
    // A good chunk still works afterwards.
    EXPECT_TRUE(vbo.GetChunk(12, 3, 0, kPrimitiveTriangles, memory));
}

TEST_F(DynamicVBOTest, IndexedChunkIsWrittenInPlaceAndDrawnWithABaseVertex)
{
    GfxDevice& device = Start(true);
    DynamicVBO& vbo = *device.GetDynamicVBO();
    DynamicVBOMemory memory;
    // A first chunk moves the next one along: 10 vertices of 12 bytes.
    ASSERT_TRUE(vbo.GetChunk(12, 10, 0, kPrimitiveTriangles, memory));
    vbo.ReleaseChunk(10, 0);
    vbo.DrawChunk(nullptr);
    ASSERT_TRUE(vbo.GetChunk(16, 4, 6, kPrimitiveTriangles, memory));
    ASSERT_NE(nullptr, memory.vertices);
    ASSERT_NE(nullptr, memory.indices);
    std::memset(memory.vertices, 0x5A, 4 * 16);
    const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
    std::memcpy(memory.indices, indices, sizeof(indices));
    vbo.ReleaseChunk(4, 6);
    vbo.DrawChunk(nullptr);
    vbo.DrawChunk(nullptr); // drawing is repeatable
    const std::vector<std::string> draws = Calls("DrawBuffers");
    ASSERT_EQ(3u, draws.size());
    // In the brackets the first number is the primitive kind, the third the index count, the
    // fourth the base vertex and the last the vertex count. Before them stand the index buffer
    // with its index size, null and 0 when there are no indices, and the vertex buffer with its
    // stride.
    EXPECT_EQ("null,0,1,buffer#1:12,[0 0 0 0 0 10]", draws[0]);
    // The vertex chunk starts at byte 128 (120 rounded up to 16): base vertex 8.
    EXPECT_EQ("buffer#2,2,1,buffer#1:16,[0 0 6 8 0 4]", draws[1]);
    EXPECT_EQ(draws[1], draws[2]);
    // Buffer, offset and size of each write: 10 x 12 = 120 bytes at 0, 4 x 16 = 64 bytes at 128,
    // then six 2-byte indices at the front of the index buffer.
    EXPECT_EQ((std::vector<std::string>{"buffer#1,0,120", "buffer#1,128,64", "buffer#2,0,12"}), Calls("BeginBufferWrite"));
    EXPECT_EQ((std::vector<std::string>{"buffer#1,120", "buffer#1,64", "buffer#2,12"}), Calls("EndBufferWrite"));
}

TEST_F(DynamicVBOTest, StagedQuadIndicesBecomeTriangles)
{
    GfxDevice& device = Start(true);
    DynamicVBO& vbo = *device.GetDynamicVBO();
    DynamicVBOMemory memory;
    ASSERT_TRUE(vbo.GetChunk(12, 8, 9, kPrimitiveQuads, memory));
    ASSERT_NE(nullptr, memory.indices);
    const uint16_t quads[9] = {4, 5, 6, 7, 0, 1, 2, 3, 99};
    // For quads memory.indices is a staging array, and the shared buffer receives the triangles
    // made from it. Nine indices hold two whole quads, hence 2 x 6 = 12 indices in the draw.
    std::memcpy(memory.indices, quads, sizeof(quads));
    vbo.ReleaseChunk(8, 9); // 9 indices: the ninth is ignored
    vbo.DrawChunk(nullptr);
    EXPECT_EQ(std::vector<std::string>{"buffer#2,2,1,buffer#1:12,[0 0 12 0 0 8]"}, Calls("DrawBuffers"));
    // Asks for a chunk of zero indices just to get hold of the shared index buffer. The triangles
    // are read from byte 0 because they were the first chunk in it.
    std::vector<uint8_t>& storage = static_cast<RecordingGfxBuffer*>(
        DynamicVBOBufferManager::GetRealBuffer(DynamicVBOBufferManager::AcquireShared(device, kGfxBufferTargetIndex, 0, 2)).buffer)->GetStorage();
    uint16_t written[12];
    std::memcpy(written, storage.data(), sizeof(written));
    // A quad a b c d becomes a b c and a c d, so 4 5 6 7 gives 4 5 6 and 4 6 7.
    const uint16_t expected[12] = {4, 5, 6, 4, 6, 7, 0, 1, 2, 0, 2, 3};
    EXPECT_EQ(0, std::memcmp(expected, written, sizeof(expected)));
}

TEST_F(DynamicVBOTest, UnindexedQuadsAreDrawnInPiecesOfAtMost16384Vertices)
{
    GfxDevice& device = Start(true);
    DynamicVBO& vbo = *device.GetDynamicVBO();
    DynamicVBOMemory memory;
    ASSERT_TRUE(vbo.GetChunk(12, 20000, 0, kPrimitiveQuads, memory));
    EXPECT_EQ(nullptr, memory.indices);
    vbo.ReleaseChunk(20000, 0);
    vbo.DrawChunk(nullptr);
    // 16384 vertices are 4096 quads, or 24576 indices; the other 3616 are 904 quads, or 5424
    // indices. The second draw moves its base vertex to 16384, so 16-bit indices that count from 0
    // serve both pieces.
    EXPECT_EQ((std::vector<std::string>{"buffer#2,2,1,buffer#1:12,[0 0 24576 0 0 16384]", "buffer#2,2,1,buffer#1:12,[0 0 5424 16384 0 3616]"}),
              Calls("DrawBuffers"));
}

TEST_F(DynamicVBOTest, NativeQuadsAreDrawnAsTheyAre)
{
    GfxDevice& device = Start(true, true);
    DynamicVBO& vbo = *device.GetDynamicVBO();
    DynamicVBOMemory memory;
    ASSERT_TRUE(vbo.GetChunk(12, 8, 0, kPrimitiveQuads, memory));
    vbo.ReleaseChunk(8, 0);
    vbo.DrawChunk(nullptr);
    // Primitive kind 2 without an index buffer: the eight vertices go to the device as quads, with
    // no translation.
    EXPECT_EQ(std::vector<std::string>{"null,0,1,buffer#1:12,[2 0 0 0 0 8]"}, Calls("DrawBuffers"));
}

TEST_F(DynamicVBOTest, QuadsWith32BitIndicesFailWithoutNativeQuads)
{
    GfxDevice& device = Start(true);
    ScopedLogCapture log;
    DynamicVBOMemory memory;
    // The 4 is the index size in bytes. Quad translation works on uint16_t, so wider indices are
    // refused before a buffer is written.
    EXPECT_FALSE(device.GetDynamicVBO()->GetChunk(12, 8, 4, 8, kPrimitiveQuads, memory));
    EXPECT_EQ(nullptr, memory.vertices);
    EXPECT_EQ(nullptr, memory.indices);
    EXPECT_EQ(0u, Recorder().CountCalls("BeginBufferWrite"));
}

TEST_F(DynamicVBOTest, ChunksAllocateNothingOnceWarm)
{
    GfxDevice& device = Start(true);
    DynamicVBO& vbo = *device.GetDynamicVBO();
    DynamicVBOMemory memory;
    ASSERT_TRUE(vbo.GetChunk(12, 16, 24, kPrimitiveQuads, memory));
    const uint16_t* staging = memory.indices;
    vbo.ReleaseChunk(16, 24);
    // Each round takes 16 x 12 = 192 vertex bytes, and its 24 quad indices become 36 triangle
    // indices, 72 bytes. Over 2000 rounds that makes 144000 index bytes, more than the 128 KiB
    // index buffer, which therefore has to go back to 0, while the 384000 vertex bytes fit in 1
    // MiB.
    for (int i = 0; i < 2000; ++i)
    {
        ASSERT_TRUE(vbo.GetChunk(12, 16, 24, kPrimitiveQuads, memory));
        EXPECT_EQ(staging, memory.indices); // the staging array kept its storage
        vbo.ReleaseChunk(16, 24);
        vbo.DrawChunk(nullptr);
        // Ending a frame now and then frees the space of older chunks. Without it the index buffer
        // would fill up within a single frame and be replaced, and the counts below would fail.
        if (i % 100 == 0)
            device.EndDynamicVBOFrame();
    }
    // Still the first two shared buffers (the circular buffer wrapped over
    // the space of earlier frames instead of growing).
    EXPECT_EQ(2u, Recorder().CountCalls("AllocateBufferInternal"));
    EXPECT_EQ(0u, Recorder().CountCalls("DeleteBuffer"));
}

TEST_F(DynamicVBOTest, HandlesResolveToTheCallingThreadsBuffers)
{
    GfxDevice& device = Start(true);
    const DynamicVBOBuffer handle = DynamicVBOBufferManager::AcquireShared(device, kGfxBufferTargetVertex, 10, 12);
    DynamicVBOBuffer exclusive;
    // This made-up address is not dereferenced: an exclusive handle carries its own buffer, which
    // comes back unchanged and with offset 0.
    exclusive.buffer = reinterpret_cast<GfxBuffer*>(0x10);
    exclusive.exclusive = 1;
    exclusive.target = kGfxBufferTargetVertex;
    EXPECT_EQ(exclusive.buffer, DynamicVBOBufferManager::GetRealBuffer(exclusive).buffer);
    EXPECT_EQ(0u, DynamicVBOBufferManager::GetBufferOffset(exclusive));

    // Another thread has no shared buffer of its own yet.
    GfxBuffer* seenByOtherThread = reinterpret_cast<GfxBuffer*>(0x1);
    std::thread other([&] { seenByOtherThread = DynamicVBOBufferManager::GetRealBuffer(handle).buffer; });
    other.join();
    EXPECT_EQ(nullptr, seenByOtherThread);
    EXPECT_EQ(handle.buffer, DynamicVBOBufferManager::GetRealBuffer(handle).buffer);
}

TEST(TranslateQuadIndexBuffer, RoundsDownToWholeQuads)
{
    uint16_t out[12];
    // The 0xFF fill shows where writing stops: six indices hold one whole quad, so six entries are
    // written and out[6] stays 0xFFFF. The return value points just past the last entry written.
    std::memset(out, 0xFF, sizeof(out));
    const uint16_t quads[6] = {10, 11, 12, 13, 14, 15};
    EXPECT_EQ(out + 6, TranslateQuadIndexBufferToTriangleList(out, quads, 6));
    const uint16_t expected[6] = {10, 11, 12, 10, 12, 13};
    EXPECT_EQ(0, std::memcmp(expected, out, sizeof(expected)));
    EXPECT_EQ(0xFFFF, out[6]);
    // With a null source the quad corners count up from 0. Eight of them make two quads, which
    // fill the 12 entries of out exactly.
    EXPECT_EQ(out + 12, TranslateQuadIndexBufferToTriangleList(out, nullptr, 8));
    const uint16_t generated[12] = {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7};
    EXPECT_EQ(0, std::memcmp(generated, out, sizeof(generated)));
}
} // namespace DynamicVBOTestsFile
