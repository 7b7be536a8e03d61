// The threaded client's dynamic vertex buffer: chunks written on the client
// are drawn by the worker from the real device's buffer, with the same
// results as passing the calls through; and the block allocator of pooled
// streams.
#include "Runtime/GfxDevice/threaded/ClientWorkerBlockAllocator.h"
#include "Runtime/GfxDevice/threaded/GfxDeviceClient.h"
#include "Runtime/GfxDevice/threaded/ThreadedDynamicVBO.h"

#include "Runtime/GfxDevice/GfxBuffer.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/Testing/RecordingGfxDevice.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace ThreadedDynamicVBOTestsFile
{

namespace
{
    // What a draw fetched, without where in the buffers it was fetched from. Two runs that place a
    // chunk at different offsets therefore still compare equal. The floats are compared exactly,
    // which works because they are small whole numbers copied bit for bit.
    struct Draw
    {
        uint32_t indexCount;
        uint32_t vertexCount;
        std::vector<float> xs;
        std::vector<uint16_t> indices;
        bool operator==(const Draw& o) const { return indexCount == o.indexCount && vertexCount == o.vertexCount && xs == o.xs && indices == o.indices; }
    };

    // Keeps the x of every vertex and the indices of every draw.
    class ChunkDevice : public RecordingGfxDevice
    {
    public:
        explicit ChunkDevice(const RecordingGfxDeviceOptions& options) : RecordingGfxDevice(options) {}
        // Takes the dynamic buffer down while the mutex, the draw list and the base class still
        // exist; members and base are destroyed only after this body.
        ~ChunkDevice() override { CleanupDynamicVBO(); }

        // Copies the data out at the time of the draw, because the buffer's storage may be
        // overwritten by a later chunk. Only stream 0 is read, and x must be the first four bytes
        // of its vertices.
        void DrawBuffers(GfxBuffer* indexBuf, unsigned int indexStride, GfxBuffer* const* vertexBufs, const unsigned int* vertexStrides, int vertexStreamCount,
                         const DrawBuffersRange* ranges, int rangeCount, VertexDeclaration* vertexDecl) override
        {
            RecordingGfxDevice::DrawBuffers(indexBuf, indexStride, vertexBufs, vertexStrides, vertexStreamCount, ranges, rangeCount, vertexDecl);
            std::lock_guard<std::mutex> lock(mutex);
            for (int i = 0; i < rangeCount; ++i)
            {
                const DrawBuffersRange& r = ranges[i];
                Draw draw{ r.indexCount, r.vertexCount, {}, {} };
                const std::vector<uint8_t>& bytes = static_cast<RecordingGfxBuffer*>(vertexBufs[0])->GetStorage();
                // Both offsets count vertices, not bytes. With a base of 4, a first vertex of 0
                // and a stride of 16, vertex 1 is read from byte 80. Widening before the addition
                // keeps the sum from wrapping at 32 bits.
                const size_t first = size_t(r.baseVertex) + r.firstVertex;
                for (uint32_t v = 0; v < r.vertexCount; ++v)
                {
                    float x;
                    std::memcpy(&x, bytes.data() + (first + v) * vertexStrides[0], 4);
                    draw.xs.push_back(x);
                }
                // A draw without an index buffer leaves the index list empty, which also keeps it
                // distinct from an indexed draw in comparisons. Indices are read as 16 bits,
                // matching the index stride of 2 in OneChunk, and their start is a byte offset,
                // unlike that of the vertices.
                if (indexBuf != nullptr)
                {
                    const std::vector<uint8_t>& ib = static_cast<RecordingGfxBuffer*>(indexBuf)->GetStorage();
                    for (uint32_t k = 0; k < r.indexCount; ++k)
                    {
                        uint16_t index;
                        std::memcpy(&index, ib.data() + (size_t(r.firstIndexByte) + k * 2), 2);
                        draw.indices.push_back(index);
                    }
                }
                draws.push_back(draw);
            }
        }

        std::mutex mutex;
        std::vector<Draw> draws;
    };

    class ThreadedDynamicVBOTest : public ::testing::TestWithParam<bool>
    {
    protected:
        // The mode and the data list are reached through static functions and are not tied to a
        // device, so they are reset around each test to keep one from influencing the next.
        void SetUp() override { DynamicVBOBufferManager::ResetSharedBufferModeForTests(); }
        void TearDown() override
        {
            DynamicVBOBufferManager::ResetSharedBufferModeForTests();
            DynamicVBOBufferManager::CleanupThreadLocalDataList();
        }
        static RecordingGfxDeviceOptions Options()
        {
            RecordingGfxDeviceOptions options;
            options.caps.hasDynamicVBOSubAllocation = true;
            return options;
        }
    };

    // One chunk of `vertices` vertices (x = 1, 2, ...) with `indices`
    // indices asked for; releases `usedVertices`/`usedIndices` and draws.
    void OneChunk(GfxDevice& d, uint32_t vertices, uint32_t indices, uint32_t usedVertices, uint32_t usedIndices)
    {
        DynamicVBO* vbo = d.GetDynamicVBO();
        ASSERT_NE(vbo, nullptr);
        DynamicVBOMemory memory;
        // An assertion in a helper leaves only the helper, so after a failure here the calling
        // test goes on with whatever was drawn.
        ASSERT_TRUE(vbo->GetChunk(16, vertices, 2, indices, kPrimitiveTriangles, memory));
        for (uint32_t v = 0; v < vertices; ++v)
        {
            const float vertex[4] = { float(v + 1), 0, 0, 1 };
            std::memcpy(static_cast<uint8_t*>(memory.vertices) + v * 16, vertex, 16);
        }
        // Descending values make a shifted or reordered copy visible: 12 indices are written as 11
        // down to 0, and using 3 of them must draw 11, 10, 9. They serve as a pattern only, as
        // ChunkDevice records them without looking up vertices. With no indices asked for,
        // memory.indices is not touched.
        for (uint32_t k = 0; k < indices; ++k)
            memory.indices[k] = uint16_t(indices - 1 - k);
        vbo->ReleaseChunk(usedVertices, usedIndices);
        vbo->DrawChunk(nullptr);
    }

    // The last field is the number of draws expected, which separates a chunk that rightly draws
    // nothing from one that got lost.
    struct ChunkCase
    {
        const char* label;
        uint32_t vertices, indices, usedVertices, usedIndices;
        size_t draws;
    };

    TEST_P(ThreadedDynamicVBOTest, ChunksDrawAsTheyDoWhenPassedThrough)
    {
        // A count of zero indices means different things depending on the request: asked for none,
        // the chunk is drawn without indices; asked for six and used none, nothing is drawn. The
        // last case needs 8192 * 16 = 131072 bytes, twice the 64 KiB given to the client.
        const ChunkCase cases[] = {
            { "indexed chunk", 4, 6, 4, 6, 1 },
            { "partly used", 8, 12, 5, 3, 1 },
            { "no indices asked for", 3, 0, 3, 0, 1 },
            { "indices asked for, none used: nothing drawn", 4, 6, 4, 0, 0 },
            { "no vertices used: nothing drawn", 4, 6, 0, 6, 0 },
            { "larger than the queue: streamed", 8192, 0, 8192, 0, 1 },
        };
        for (const ChunkCase& c : cases)
        {
            std::vector<Draw> reference;
            {
                // The reference comes from the same chunk written straight to a device, with no
                // client between.
                ChunkDevice device(Options());
                OneChunk(device, c.vertices, c.indices, c.usedVertices, c.usedIndices);
                reference = device.draws;
            }
            {
                ChunkDevice device(Options());
                {
                    GfxDeviceClient client(device, GetParam(), 64 * 1024);
                    // Makes sure the threaded variant really goes through the worker; otherwise
                    // both modes could pass by taking the same path.
                    ASSERT_EQ(client.IsSerializing(), GetParam());
                    OneChunk(client, c.vertices, c.indices, c.usedVertices, c.usedIndices);
                    client.FinishRendering();
                }
                // Comparing the two runs alone would also succeed if both wrongly drew nothing, so
                // the reference is held to the count in the table first. The draws are read
                // without the lock, which is fine once the client is gone.
                EXPECT_EQ(reference.size(), c.draws) << c.label;
                EXPECT_TRUE(device.draws == reference) << c.label;
            }
            DynamicVBOBufferManager::CleanupThreadLocalDataList();
        }
    }

    // Declared with TEST_F, so it runs once, outside the Modes instantiation. GetParam() has no
    // value here, and the threaded mode is passed as a literal.
    TEST_F(ThreadedDynamicVBOTest, ReleasingMoreThanTheChunkHeldIsRefused)
    {
        ChunkDevice device(Options());
        {
            GfxDeviceClient client(device, true, 64 * 1024);
            DynamicVBO* vbo = client.GetDynamicVBO();
            DynamicVBOMemory memory;
            ASSERT_TRUE(vbo->GetChunk(16, 4, 2, 6, kPrimitiveTriangles, memory));
            {
                ScopedLogCapture log;
                // One vertex more than the four held, with a valid index count. The second half
                // does the reverse with 7 of 6 indices, so each limit is tested by itself.
                vbo->ReleaseChunk(5, 6);
                EXPECT_TRUE(log.Contains("ReleaseChunk")) << (log.GetLines().empty() ? "" : log.GetLines().front());
            }
            vbo->DrawChunk(nullptr);
            // Getting another chunk must work after a refusal, which shows that the refused one
            // does not block the buffer.
            ASSERT_TRUE(vbo->GetChunk(16, 4, 2, 6, kPrimitiveTriangles, memory));
            {
                ScopedLogCapture log;
                vbo->ReleaseChunk(4, 7);
                EXPECT_EQ(log.GetLines().size(), 1u);
            }
            vbo->DrawChunk(nullptr);
            client.FinishRendering();
        }
        EXPECT_TRUE(device.draws.empty());
    }

    INSTANTIATE_TEST_SUITE_P(Modes, ThreadedDynamicVBOTest, ::testing::Values(false, true),
                             [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Threaded" : "PassThrough"; });

    TEST(ClientWorkerBlockAllocatorTest, StandardBlocksAreReusedAcrossThreadsOthersAreNot)
    {
        ClientWorkerBlockAllocator allocator;
        void* block = allocator.Alloc(ClientWorkerBlockAllocator::kBlockSize);
        ASSERT_NE(block, nullptr);
        std::thread other([&] { allocator.Free(block, ClientWorkerBlockAllocator::kBlockSize); });
        // Joining orders the other thread's Free before the count and the Alloc that follow.
        other.join();
        EXPECT_EQ(allocator.GetFreeBlockCount(), 1);
        EXPECT_EQ(allocator.Alloc(ClientWorkerBlockAllocator::kBlockSize), block);
        EXPECT_EQ(allocator.GetFreeBlockCount(), 0);

        // One byte over the standard size is enough for a block not to be kept, so the free count
        // stays at 0. Free is given the same size as Alloc, here and in the other calls.
        void* odd = allocator.Alloc(ClientWorkerBlockAllocator::kBlockSize + 1);
        allocator.Free(odd, ClientWorkerBlockAllocator::kBlockSize + 1);
        EXPECT_EQ(allocator.GetFreeBlockCount(), 0);

        // Blocks in use when everything kept is released come back later
        // and are kept again.
        allocator.ReleaseAllAllocations();
        allocator.Free(block, ClientWorkerBlockAllocator::kBlockSize);
        EXPECT_EQ(allocator.GetFreeBlockCount(), 1);
        allocator.ReleaseAllAllocations();
        EXPECT_EQ(allocator.GetFreeBlockCount(), 0);
    }

    TEST(ClientWorkerBlockAllocatorTest, ManyThreadsAllocatingAndFreeingKeepEveryBlockOnce)
    {
        ClientWorkerBlockAllocator allocator;
        std::vector<std::thread> threads;
        // The thread number is captured by value because the loop changes it. The allocator is
        // captured by reference and outlives the threads, which are joined below.
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&allocator, t] {
                for (int i = 0; i < 500; ++i)
                {
                    void* a = allocator.Alloc(ClientWorkerBlockAllocator::kBlockSize);
                    void* b = allocator.Alloc(ClientWorkerBlockAllocator::kBlockSize);
                    // Writing to both blocks touches the memory handed out while the thread holds
                    // it.
                    static_cast<uint8_t*>(a)[0] = uint8_t(t);
                    static_cast<uint8_t*>(b)[0] = uint8_t(t);
                    allocator.Free(a, ClientWorkerBlockAllocator::kBlockSize);
                    allocator.Free(b, ClientWorkerBlockAllocator::kBlockSize);
                }
            });
        for (std::thread& t : threads)
            t.join();
        // At most two blocks per thread ever existed; all are kept now.
        const int kept = allocator.GetFreeBlockCount();
        // Each thread holds two blocks at a time, so at least 2 were created even if the threads
        // ran one after another, and at most 4 * 2 = 8 if they overlapped fully.
        EXPECT_GE(kept, 2);
        EXPECT_LE(kept, 8);
        std::vector<void*> seen;
        // Taking exactly as many blocks as are kept empties the free list. After sorting, a block
        // listed twice would sit next to its duplicate and std::unique would return an earlier
        // end.
        for (int i = 0; i < kept; ++i)
            seen.push_back(allocator.Alloc(ClientWorkerBlockAllocator::kBlockSize));
        std::sort(seen.begin(), seen.end());
        EXPECT_EQ(std::unique(seen.begin(), seen.end()), seen.end());
        // Hands the blocks back, so none is still in use when the allocator is destroyed.
        for (void* b : seen)
            allocator.Free(b, ClientWorkerBlockAllocator::kBlockSize);
    }
}
} // namespace ThreadedDynamicVBOTestsFile
