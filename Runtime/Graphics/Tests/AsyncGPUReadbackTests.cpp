// Asynchronous GPU readback (validation without unsigned wrap, destination
// storage, the manager's callbacks and recycling) and the GPU fence pool.
#include "Runtime/Graphics/Tests/TextureTestSupport.h"

#include "Runtime/Graphics/AsyncGPUReadback.h"
#include "Runtime/Graphics/GPUFencePool.h"
#include "Runtime/Graphics/GraphicsLoopHooks.h"

#include <climits>
#include <functional>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace AsyncGPUReadbackTestsFile
{

namespace
{
    // Gives each test a recording device and a fresh readback manager, and owns the textures the
    // test makes.
    class ReadbackTest : public TextureTest
    {
    protected:
        void SetUp() override
        {
            TextureTest::SetUp();
            // The device has to be there before the manager is created; TearDown undoes the steps
            // in the opposite order.
            StartDevice();
            AsyncGPUReadbackManager::InitializeClass();
        }
        void TearDown() override
        {
            // The manager goes first, while the textures its requests may name and the device
            // still exist.
            AsyncGPUReadbackManager::CleanupClass();
            for (Texture* texture : m_Owned)
                DestroySingleObject(texture);
            TextureTest::TearDown();
        }
        // Makes a texture that the fixture destroys in TearDown, so a test that stops at a failed
        // ASSERT does not leak it.
        Texture2D* Make(int width, int height, TextureFormat format)
        {
            Texture2D* texture = Object::Produce<Texture2D>();
            EXPECT_TRUE(texture->InitTexture(width, height, format, 0, 1, -1));
            m_Owned.push_back(texture);
            return texture;
        }
        std::vector<Texture*> m_Owned;
    };

    // Keeps a copy of each request handle its callback receives, in call order. The log is passed
    // as the user pointer, so it must outlive any request that can still call back.
    struct CallbackLog
    {
        std::vector<AsyncGPUReadbackRequest> calls;
        static void Record(const AsyncGPUReadbackRequest& request, void* user) { static_cast<CallbackLog*>(user)->calls.push_back(request); }
    };
}

TEST_F(ReadbackTest, TextureRequestsAreValidatedInOrderWithoutWrapping)
{
    Texture2D* rgba = Make(4, 4, kTexFormatRGBA32);
    Texture2D* tiny = Make(1, 1, kTexFormatRGBA32);
    Texture2D* dxt = Make(8, 8, kTexFormatDXT5);
    // The call is wrapped in a function so that it runs inside the loop, under that case's own log
    // capture, and not while the table is built.
    struct Case
    {
        const char* what;
        std::function<uint64_t()> validate;
        const char* message;  // null: valid
        uint64_t bytes;
    };
    const GraphicsFormat rgba8 = kFormatRGBA8_UNorm;
    // After the texture the arguments are mip, then x and width, y and height, z and depth, then
    // the destination format. The expected size counts destination texels: the whole 4x4 in RGBA8
    // is 4 * 4 * 4 = 64 bytes, while one texel in half floats is 8, although the source has 4
    // bytes per texel.
    const Case cases[] = {
        { "null", [&] { return AsyncGPUReadbackBuffer::ValidateTexture(nullptr, 0, 0, 1, 0, 1, 0, 1, rgba8); }, "AsyncGPUReadback - Texture is NULL", 0 },
        { "compressed source", [&] { return AsyncGPUReadbackBuffer::ValidateTexture(dxt, 0, 0, 4, 0, 4, 0, 1, rgba8); },
          "is a compressed format which is not supported by async read back", 0 },
        { "compressed destination", [&] { return AsyncGPUReadbackBuffer::ValidateTexture(rgba, 0, 0, 4, 0, 4, 0, 1, kFormatRGBA_DXT5_UNorm); },
          "AsyncGPUReadback - The destination format", 0 },
        { "unsupported destination", [&] { return AsyncGPUReadbackBuffer::ValidateTexture(rgba, 0, 0, 4, 0, 4, 0, 1, kFormatRGB10A2_UInt); },
          "graphics format is not supported as destination for async read back", 0 },
        { "mip", [&] { return AsyncGPUReadbackBuffer::ValidateTexture(tiny, 1, 0, 1, 0, 1, 0, 1, rgba8); }, "AsyncGPUReadback - Invalid mipIndex: 1", 0 },
        { "zero", [&] { return AsyncGPUReadbackBuffer::ValidateTexture(rgba, 0, 0, 0, 0, 4, 0, 1, rgba8); },
          "AsyncGPUReadback - width, height and depth cannot be 0", 0 },
        { "region", [&] { return AsyncGPUReadbackBuffer::ValidateTexture(rgba, 0, 2, 4, 2, 4, 0, 1, rgba8); },
          "Out of bounds arguments - src offset:(2,2,0) dst dim:(4,4,1) src dim:(4,4,1)", 0 },
        // x + width wraps to 2 in 32 bits: still refused.
        { "wrapping x", [&] { return AsyncGPUReadbackBuffer::ValidateTexture(rgba, 0, UINT_MAX - 1, 4, 0, 4, 0, 1, rgba8); }, "Out of bounds arguments", 0 },
        { "wrapping y", [&] { return AsyncGPUReadbackBuffer::ValidateTexture(rgba, 0, 0, 1, 3, UINT_MAX, 0, 1, rgba8); }, "Out of bounds arguments", 0 },
        { "wrapping z", [&] { return AsyncGPUReadbackBuffer::ValidateTexture(rgba, 0, 0, 1, 0, 1, 1, UINT_MAX, rgba8); }, "Out of bounds arguments", 0 },
        { "whole", [&] { return AsyncGPUReadbackBuffer::ValidateTexture(rgba, 0, 0, 4, 0, 4, 0, 1, rgba8); }, nullptr, 64 },
        { "corner in half floats", [&] { return AsyncGPUReadbackBuffer::ValidateTexture(rgba, 0, 3, 1, 3, 1, 0, 1, kFormatRGBA16_SFloat); }, nullptr, 8 },
    };
    for (const Case& c : cases)
    {
        ScopedLogCapture log;
        // Zero bytes is the answer for a refusal, which is why an empty region cannot be a valid
        // request.
        EXPECT_EQ(c.bytes, c.validate()) << c.what;
        if (c.message != nullptr)
        {
            EXPECT_TRUE(log.Contains(c.message)) << c.what << ": " << (log.GetLines().empty() ? "" : log.GetLines()[0]);
            // Exactly one line: validation stops at the first check that fails, so a request with
            // several faults reports just one.
            EXPECT_EQ(1u, log.GetLines().size()) << c.what;
        }
        else
            EXPECT_EQ(0u, log.GetLines().size()) << c.what;
    }
}

TEST_F(ReadbackTest, BufferRequestsAreValidatedWithoutWrapping)
{
    GfxBufferDesc desc;
    desc.size = 16;
    desc.stride = 4;
    // The ID only has to be non-zero here; the second buffer differs from this one in having ID 0,
    // which is refused.
    desc.computeBufferID = 7;
    RecordingGfxBuffer buffer(desc, 1);
    GfxBufferDesc noID = desc;
    noID.computeBufferID = 0;
    RecordingGfxBuffer unnamed(noID, 2);
    struct Case
    {
        GfxBuffer* buffer;
        uint32_t size, offset;
        const char* message;
    };
    // The range may end exactly at the buffer's end: offset 12 with size 4 reaches 16 and passes,
    // offset 8 with size 12 reaches 20 and is refused.
    const Case cases[] = {
        { nullptr, 4, 0, "AsyncGPUReadback - ComputeBuffer is NULL" },
        { &unnamed, 4, 0, "AsyncGPUReadback - ComputeBufferID is invalid" },
        { &buffer, 0, 0, "AsyncGPUReadback - Out of bounds arguments - src offset:0 dst size:0 src size:16" },
        { &buffer, 12, 8, "Out of bounds arguments - src offset:8 dst size:12 src size:16" },
        // offset + size wraps to 6 in 32 bits: still refused.
        { &buffer, 8, UINT_MAX - 1, "Out of bounds arguments" },
        { &buffer, 16, 0, nullptr },
        { &buffer, 4, 12, nullptr },
    };
    for (const Case& c : cases)
    {
        ScopedLogCapture log;
        // A valid request returns its own size, a refused one returns 0.
        EXPECT_EQ(c.message == nullptr ? c.size : 0u, AsyncGPUReadbackBuffer::ValidateComputeBuffer(c.buffer, c.size, c.offset)) << c.offset;
        if (c.message != nullptr)
        {
            EXPECT_TRUE(log.Contains(c.message)) << c.message;
        }
        EXPECT_EQ(c.message != nullptr ? 1u : 0u, log.GetLines().size());
    }
}

TEST_F(ReadbackTest, SmallDestinationsUseInlineStorageAndLargerOnesAreAllocated)
{
    // Device objects are counted against this starting value, so the check does not depend on what
    // the device already holds.
    const int live = Recorder().GetLiveReadbackCount();
    {
        AsyncGPUReadbackBuffer small;
        // With no destination passed in, the buffer supplies the storage itself: 48 bytes fit
        // inside the object, the 65 bytes below need an allocation that the object then owns.
        small.Init(48, false, nullptr);
        EXPECT_TRUE(small.UsesInlineStorage());
        AsyncGPUReadbackBuffer large;
        large.Init(65, true, nullptr);
        EXPECT_FALSE(large.UsesInlineStorage());
        EXPECT_TRUE(large.OwnsDestination());
        // Declared before the readback that borrows it, so it is still there when that readback is
        // destroyed.
        uint8_t caller[128];
        AsyncGPUReadbackBuffer borrowed;
        borrowed.Init(128, false, caller);
        EXPECT_EQ(caller, borrowed.GetData());
        EXPECT_FALSE(borrowed.OwnsDestination());
        EXPECT_EQ(3, AsyncGPUReadbackBuffer::GetLiveCountForTests());
        EXPECT_EQ(live + 3, Recorder().GetLiveReadbackCount());
    }
    // Disposed by their destructors: device objects deleted, memory freed
    // (the leak checker sees the 65-byte block).
    EXPECT_EQ(0, AsyncGPUReadbackBuffer::GetLiveCountForTests());
    EXPECT_EQ(live, Recorder().GetLiveReadbackCount());
}

TEST_F(ReadbackTest, RequestDescribesTheRegionAndCompletesWhenTheDeviceIsDone)
{
    Texture2D* texture = Make(8, 4, kTexFormatRGBA32);
    AsyncGPUReadbackBuffer readback;
    readback.Init(64, false, nullptr);
    {
        ScopedLogCapture log;
        // The full 8x4 region needs 8 * 4 * 4 = 128 bytes and the destination has 64. The refusal
        // does not use up the buffer: the smaller request below succeeds on it.
        EXPECT_EQ(kGfxAsyncReadbackFailed, readback.Request(texture, 0, 0, 8, 0, 4, 0, 1, kFormatRGBA8_UNorm));
        EXPECT_TRUE(log.Contains("AsyncGPUReadback - Not enough space in the destination buffer: 128/64"));
    }
    // Region of 4x2 texels starting at (2, 1): 4 * 2 * 4 = 32 bytes, which fits in 64. GetDataSize
    // reports these 32 and not the capacity.
    ASSERT_EQ(kGfxAsyncReadbackInProgress, readback.Request(texture, 0, 2, 4, 1, 2, 0, 1, kFormatRGBA8_UNorm));
    const GfxAsyncReadbackRequestDesc& desc = readback.GetRequest();
    EXPECT_EQ(1u, desc.kind);
    EXPECT_EQ(texture->GetTextureID(), desc.texture);
    EXPECT_EQ(2u, desc.x);
    EXPECT_EQ(1u, desc.y);
    EXPECT_EQ(4u, desc.width);
    EXPECT_EQ(32u, readback.GetDataSize());
    // The recording device does not finish readbacks on a plain poll by default, so the first
    // update leaves the request in progress and only the second, with true, brings it to done.
    EXPECT_EQ(kGfxAsyncReadbackInProgress, readback.Update(false));
    EXPECT_EQ(kGfxAsyncReadbackDone, readback.Update(true));
    const uint8_t* bytes = static_cast<const uint8_t*>(readback.GetData());
    // The recording device fills a finished readback with this pattern: byte 0 is 1, byte 1 is 8,
    // byte 31 is 218.
    for (int i = 0; i < 32; ++i)
        ASSERT_EQ(uint8_t(i * 7 + 1), bytes[i]);
    // Disposal is final: the status turns to failed and later requests are refused with a message,
    // even for a valid texture.
    readback.Dispose();
    EXPECT_EQ(kGfxAsyncReadbackFailed, readback.GetStatus());
    ScopedLogCapture log;
    EXPECT_EQ(kGfxAsyncReadbackFailed, readback.Request(texture, 0));
    EXPECT_TRUE(log.Contains("AsyncGPUReadback - Buffer has been disposed"));
}

TEST_F(ReadbackTest, ManagerRunsEachCallbackOnceAndRecyclesBuffersOnTheNextUpdate)
{
    Texture2D* texture = Make(4, 4, kTexFormatRGBA32);
    AsyncGPUReadbackManager& manager = *AsyncGPUReadbackManager::GetInstanceIfExists();
    CallbackLog log;
    AsyncGPUReadbackRequest request = manager.Request(texture, 0, 0, 4, 0, 4, 0, 1, kFormatRGBA8_UNorm);
    ASSERT_TRUE(request.IsValid());
    // Attached while the request is in progress, so it is stored and runs from a later update, not
    // from this call.
    request.buffer->SetCallback(&CallbackLog::Record, &log);
    graphicsloop::UpdateAsyncReadbackManager();
    EXPECT_TRUE(log.calls.empty()) << "still in progress";
    EXPECT_FALSE(request.IsDone());

    // From here a plain poll finishes readbacks, so the next update sees the request done and runs
    // its callback.
    Recorder().SetCompleteReadbacksWhenPolled(true);
    graphicsloop::UpdateAsyncReadbackManager();
    ASSERT_EQ(1u, log.calls.size());
    // During the callback and until the next update the handle still matches its buffer, so the
    // data can be read.
    EXPECT_TRUE(log.calls[0].IsCurrent());
    ASSERT_NE(nullptr, request.GetData());
    EXPECT_EQ(1, static_cast<const uint8_t*>(request.GetData())[0]);
    // The data stays until the next update, which recycles the buffer.
    graphicsloop::UpdateAsyncReadbackManager();
    EXPECT_EQ(1u, log.calls.size());
    // Recycling changes the buffer's version. The old handle still points at the buffer but no
    // longer matches it, so it gives null instead of data belonging to a later request.
    EXPECT_FALSE(request.IsCurrent());
    EXPECT_EQ(nullptr, request.GetData());
    EXPECT_EQ(1u, manager.GetPoolCountForTests());

    // The recycled buffer is taken again; a callback attached after the
    // request finished runs at once.
    AsyncGPUReadbackRequest second = manager.Request(texture, 0, 0, 1, 0, 1, 0, 1, kFormatRGBA8_UNorm);
    // Same buffer, new version: the version is the only thing that tells the two handles apart.
    EXPECT_EQ(request.buffer, second.buffer);
    EXPECT_NE(request.version, second.version);
    // Finishes the request while it has no callback; the one attached next therefore runs inside
    // SetCallback and brings the log to two calls.
    manager.WaitAllRequests();
    second.buffer->SetCallback(&CallbackLog::Record, &log);
    EXPECT_EQ(2u, log.calls.size());

    // Invalidation drops callbacks unrun.
    AsyncGPUReadbackRequest third = manager.Request(texture, 0, 0, 2, 0, 2, 0, 1, kFormatRGBA8_UNorm);
    // Polling must not finish the third request before it is invalidated, or its callback could
    // run for a good reason.
    Recorder().SetCompleteReadbacksWhenPolled(false);
    third.buffer->SetCallback(&CallbackLog::Record, &log);
    manager.InvalidateAllRequests();
    // The device may finish readbacks again, so a callback that still does not run was dropped by
    // the invalidation and not merely waiting.
    Recorder().SetCompleteReadbacksWhenPolled(true);
    graphicsloop::UpdateAsyncReadbackManager();
    EXPECT_EQ(2u, log.calls.size());
    EXPECT_FALSE(third.IsCurrent());

    // An invalid request gives a null handle and takes no buffer.
    ScopedLogCapture errors;
    // A 4x4 texture has at most the levels 0 to 2, so mip 3 is out of range.
    EXPECT_FALSE(manager.Request(texture, 3, 0, 1, 0, 1, 0, 1, kFormatRGBA8_UNorm).IsValid());
    EXPECT_EQ(0u, manager.GetPendingCountForTests());
}

TEST_F(ReadbackTest, WaitAllRequestsRunsCallbacksOfWhatFinished)
{
    Texture2D* texture = Make(4, 4, kTexFormatRGBA32);
    AsyncGPUReadbackManager& manager = *AsyncGPUReadbackManager::GetInstanceIfExists();
    CallbackLog log;
    AsyncGPUReadbackRequest request = manager.Request(texture, 0, 0, 4, 0, 4, 0, 1, kFormatRGBA8_UNorm);
    request.buffer->SetCallback(&CallbackLog::Record, &log);
    // The recorder was not told to finish readbacks on a poll, so it is the wait that completes
    // the request and runs the callback.
    manager.WaitAllRequests();
    ASSERT_EQ(1u, log.calls.size());
    EXPECT_NE(nullptr, request.GetData());
    // Still pending until the next update; the callback does not run twice.
    EXPECT_EQ(1u, manager.GetPendingCountForTests());
    // This update retires the finished request; the count stays at one because its callback has
    // already run.
    graphicsloop::UpdateAsyncReadbackManager();
    EXPECT_EQ(1u, log.calls.size());
}

TEST_F(ReadbackTest, FencesAreRecycledOnlyOncePassedAndReleasedByEveryHolder)
{
    // The pool is static state, so the test has to pair this with Cleanup below.
    GPUFencePool::Initialize();
    // There are two fence types, and each starts with its own set of free records.
    EXPECT_EQ(2 * GPUFencePool::kInitialRecordsPerType, GPUFencePool::GetAllocatedRecordCountForTests());
    GPUFenceInternals* fence = GPUFencePool::GetFence(kGPUFenceTypeCPUSynchronisation);
    ASSERT_NE(nullptr, fence);
    EXPECT_EQ(int32_t(kGPUFenceTypeCPUSynchronisation), fence->type);
    // Only the address matters: it is the key by which the recorder is told that the fence has
    // passed.
    int deviceFence = 0;
    fence->deviceFence = &deviceFence;
    // A holder's reference, released before the GPU passed the fence.
    fence->referenceCount.fetch_add(1);
    const int32_t version = fence->version.load();
    // Gives back the reference added above. Being released is not enough: the record must stay out
    // of the free list until the GPU has passed the fence too.
    fence->Release();
    GPUFencePool::ClearCompletedFencesInternal();
    EXPECT_EQ(version, fence->version.load()) << "not passed yet";
    EXPECT_EQ(0, Recorder().GetReleasedGPUFenceCount());
    Recorder().SetGPUFencePassed(&deviceFence, true);
    // The other waiting stack is current now; the fence moved there.
    GPUFencePool::ClearCompletedFencesInternal();
    // The version goes up by one when a record is recycled, so anyone who kept the old number can
    // tell that the fence is no longer theirs. The device fence is released once and its pointer
    // cleared.
    EXPECT_EQ(version + 1, fence->version.load());
    EXPECT_EQ(1, Recorder().GetReleasedGPUFenceCount());
    EXPECT_EQ(nullptr, fence->deviceFence);
    // Back on its type's free list: the next fence of that type is this record.
    EXPECT_EQ(fence, GPUFencePool::GetFence(kGPUFenceTypeCPUSynchronisation));
    // Past the initial records the pool grows.
    for (int i = 0; i <= GPUFencePool::kInitialRecordsPerType; ++i)
        GPUFencePool::GetFence(kGPUFenceTypeAsyncQueue);
    EXPECT_EQ(2 * GPUFencePool::kInitialRecordsPerType + 1, GPUFencePool::GetAllocatedRecordCountForTests());
    GPUFencePool::Cleanup();
    EXPECT_FALSE(GPUFencePool::IsInitialized());
}
} // namespace AsyncGPUReadbackTestsFile
