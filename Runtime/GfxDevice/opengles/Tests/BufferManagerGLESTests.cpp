// The buffer pool on the real driver: fitting sizes, frames in flight with
// and without fences, pruning, context loss, and a long off-screen run.
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/opengles/BufferManagerGLES.h"
#include "Runtime/GfxDevice/opengles/GraphicsCapsGLES.h"
#include "Runtime/GfxDevice/opengles/Tests/GatewayFixture.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <algorithm>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace BufferManagerGLESTestsFile
{

namespace
{
    using gles::Entry;
    typedef DataBufferGLES D;

    // StartManager must run first in a test, since manager stays null until then. Capability flags
    // that a test wants different are changed after that call.
    class BufferManagerGLESTest : public GatewayFixture
    {
    protected:
        void StartManager()
        {
            StartGateway();
            manager = std::make_unique<BufferManagerGLES>(*api);
        }
        void TearDown() override
        {
            // The manager was built on *api, so it goes while the gateway is still up. Left to the
            // fixture's destructor, it would be destroyed only after GatewayFixture::TearDown had
            // run.
            manager.reset();
            GatewayFixture::TearDown();
        }
        // A buffer of the size with storage, released free at once.
        DataBufferGLES* MakeFree(size_t size, D::BufferUsage usage, bool drawn = false)
        {
            // The returned pointer is no longer owned by the caller and serves only to recognise
            // the buffer later. With drawn set, the release leaves the buffer pending instead of
            // free, because the current frame still uses it.
            DataBufferGLES* buffer = manager->AcquireBuffer(size, usage, false);
            buffer->EnsureStorage(size);
            if (drawn)
                buffer->RecordRender();
            buffer->Release();
            return buffer;
        }
        std::unique_ptr<BufferManagerGLES> manager;
    };

    TEST_F(BufferManagerGLESTest, RecyclingTakesOnlyAFittingSize)
    {
        StartManager();
        struct Case { size_t freeSize; D::BufferUsage usage; size_t request; bool reused; size_t newSize; };
        const Case cases[] = {
            {1001, D::kVertexDynamic, 1000, false, 1000}, // exact fit only
            {1000, D::kVertexDynamic, 1000, true, 0},
            {1500, D::kVertexStatic, 1000, true, 0},      // up to one and a half times
            {1501, D::kVertexStatic, 1000, false, 1000},
            {64, D::kVertexStatic, 10, true, 0},          // the minimum size counts
            {65, D::kVertexStatic, 10, false, 64},
            {64, D::kCompute, 10, false, 10},             // no minimum for compute
            {999, D::kIndexStatic, 1000, false, 1000},    // never smaller
        };
        // For static usage a request of 1000 accepts up to 1500 bytes, so 1501 is refused. A
        // request of 10 counts as 64 and accepts 64 but not 65: the extra half is not added on top
        // of the minimum, which would have allowed 96.
        for (const Case& c : cases)
        {
            DataBufferGLES* free = MakeFree(c.freeSize, c.usage);
            DataBufferGLES* got = manager->AcquireBuffer(c.request, c.usage, false);
            EXPECT_EQ(got == free, c.reused) << c.freeSize << " for " << c.request;
            if (!c.reused)
            {
                EXPECT_EQ(got->GetSize(), c.newSize);
            }
            got->Release();
            // Empties the pool so that a row sees only its own free buffer. Otherwise the
            // 1500-byte buffer of the third row would serve the fourth row's request for 1000, and
            // the expected new size of 1000 would fail.
            manager->Clear();
        }
        EXPECT_EQ(manager->GetLiveBufferCount(), 0u);
    }

    TEST_F(BufferManagerGLESTest, WithoutFencesABufferDrawnInFrameFIsReusedFromFramePlusFour)
    {
        StartManager();
        // Switched off after start-up, which reports fences on this driver, as the next test
        // asserts. From here on only the frame counter decides when a drawn buffer is idle.
        glesCaps.hasFenceSync = false;
        DataBufferGLES* buffer = manager->AcquireBuffer(100, D::kVertexStatic, false);
        buffer->Upload(0, 100, std::vector<uint8_t>(100, 1).data());
        const uint32_t drawn = manager->GetFrameCounter();
        buffer->RecordRender();
        buffer->Release();
        EXPECT_EQ(manager->GetPendingBufferCount(), 1u);
        DataBufferGLES* held = nullptr;
        // Covers frames F to F+3, with the checks made before each advance. A buffer drawn in
        // frame 10 must still stall in 10, 11, 12 and 13, and the last advance brings the counter
        // to 14, where it is free.
        for (uint32_t frame = drawn; frame < drawn + 4; ++frame)
        {
            EXPECT_TRUE(BufferUpdateCausesStallGLES(buffer)) << "frame " << frame;
            EXPECT_EQ(manager->GetPendingBufferCount(), 1u) << "frame " << frame;
            if (frame == drawn + 2)
            {
                // The drawn buffer has exactly the right size but is still pending, so the pool
                // has to hand out another one. It is kept until after the loop, so that giving it
                // back cannot change the counts checked there.
                held = manager->AcquireBuffer(100, D::kVertexStatic, false);
                EXPECT_NE(held, buffer);
            }
            manager->AdvanceFrame();
        }
        EXPECT_EQ(manager->GetFrameCounter(), drawn + 4);
        held->Release();
        EXPECT_FALSE(BufferUpdateCausesStallGLES(buffer));
        // Asserted: on failure the buffer is still the pool's, and releasing
        // it again would hand the pool one buffer twice.
        ASSERT_EQ(manager->GetPendingBufferCount(), 0u);
        ASSERT_EQ(manager->AcquireBuffer(100, D::kVertexStatic, false), buffer);
        buffer->Release();
    }

    TEST_F(BufferManagerGLESTest, WithFencesABufferComesBackOnceItsFrameIsDone)
    {
        StartManager();
        ASSERT_TRUE(glesCaps.hasFenceSync);
        DataBufferGLES* buffer = manager->AcquireBuffer(100, D::kVertexStatic, false);
        buffer->EnsureStorage(100);
        buffer->RecordRender();
        buffer->Release();
        EXPECT_TRUE(BufferUpdateCausesStallGLES(buffer));
        // Not before a frame ends.
        DataBufferGLES* other = manager->AcquireBuffer(100, D::kVertexStatic, false);
        EXPECT_NE(other, buffer);
        other->Release();
        // Both advances are needed. The first closes the frame that drew the buffer, the finish
        // makes the driver complete that work, and the second finds it done. Without the finish
        // the result would depend on how fast the GPU is.
        manager->AdvanceFrame();
        api->Submit(gl::kSubmitFinish);
        manager->AdvanceFrame(); // the fence of the first frame has signalled
        EXPECT_FALSE(BufferUpdateCausesStallGLES(buffer));
        EXPECT_EQ(manager->GetPendingBufferCount(), 0u);
        DataBufferGLES* again = manager->AcquireBuffer(100, D::kVertexStatic, false);
        // Two buffers of 100 bytes have been given back by now, and the pool may choose either.
        EXPECT_TRUE(again == buffer || again == other);
        again->Release();
    }

    TEST_F(BufferManagerGLESTest, IdleBuffersArePrunedBySizeAndAge)
    {
        StartManager();
        // With fences the idle time would depend on the driver. Counting frames alone makes the
        // pruning frame predictable.
        glesCaps.hasFenceSync = false;
        // Both drawn now: idle from this frame on.
        const uint32_t start = manager->GetFrameCounter();
        MakeFree(6000, D::kVertexStatic, true);
        MakeFree(300000, D::kVertexStatic, true);
        // 300,000 bytes: 50 + 9 idle frames; 6,000 bytes: 1 + 58.
        uint32_t largeGone = 0, smallGone = 0;
        // The small buffer goes at most 67 frames after the start: 58 idle frames, plus up to 9 to
        // reach a multiple of ten. If it is never pruned, the loop still ends and smallGone stays
        // 0, which fails the check below.
        for (int i = 0; i < 80 && smallGone == 0; ++i)
        {
            manager->AdvanceFrame();
            const size_t count = manager->GetFreeBufferCount();
            // Pending buffers are counted too, because both start out pending. The free count
            // alone would be 0 in the first frames and both would be taken for pruned.
            if (largeGone == 0 && count + manager->GetPendingBufferCount() < 2)
                largeGone = manager->GetFrameCounter();
            if (count + manager->GetPendingBufferCount() == 0)
                smallGone = manager->GetFrameCounter();
        }
        // Pruning runs on frames that are multiples of ten only.
        auto firstTenAtOrAfter = [](uint32_t frame) { return (frame + 9) / 10 * 10; };
        // With a start at frame 3, the large buffer is due at 12 and goes at 20, and the small one
        // is due at 61 and goes at 70.
        EXPECT_EQ(largeGone, firstTenAtOrAfter(start + 9));
        EXPECT_EQ(smallGone, firstTenAtOrAfter(start + 58));
    }

    TEST_F(BufferManagerGLESTest, AfterContextLossNoGLNameIsDeleted)
    {
        StartManager();
        MakeFree(100, D::kVertexStatic);
        // Together with the free buffer above, this gives the manager one buffer in each state,
        // free and pending, when the context is lost.
        DataBufferGLES* pending = manager->AcquireBuffer(100, D::kIndexStatic, false);
        pending->EnsureStorage(100);
        pending->RecordRender();
        pending->Release();
        // Forgets the calls made so far, so the count below covers InvalidateAll alone. The names
        // died with the context, and in a new context the same numbers may belong to other
        // objects, which a delete would destroy.
        recorder->Reset();
        manager->InvalidateAll();
        EXPECT_EQ(recorder->Count(Entry::glDeleteBuffers), 0u);
        EXPECT_EQ(manager->GetLiveBufferCount(), 0u);
        EXPECT_EQ(manager->GetFenceCount(), 0u);
    }

    TEST_F(BufferManagerGLESTest, PoolStaysFlatOverAThousandOffscreenFrames)
    {
        StartManager();
        const gl::FramebufferHandle target = MakeColorTarget(8, 8);
        api->BindFramebuffer(gl::kDrawFramebuffer, target);
        api->BindProgram(MakeProgram("#version 300 es\nin vec4 p; void main() { gl_Position = p; }\n",
                                     "#version 300 es\nprecision mediump float; out vec4 c; void main() { c = vec4(1); }\n"));
        api->SetCullMode(0);
        const float quad[8] = {-1, -1, 1, -1, -1, 1, 1, 1};
        size_t liveAt100 = 0, maxLive = 0, maxFences = 0;
        for (int frame = 0; frame < 1000; ++frame)
        {
            // Each batch streams its geometry into a buffer it gives back after drawing; nothing ever presents.
            for (int batch = 0; batch < 3; ++batch)
            {
                // Each request is for the same 32 bytes, so a buffer that has come back is an
                // exact fit, as dynamic usage demands.
                DataBufferGLES* vertices = manager->AcquireBuffer(sizeof(quad), D::kVertexDynamic, false);
                vertices->Upload(0, sizeof(quad), quad);
                api->SetVertexArrayAttrib(0, vertices->GetBuffer(), 0, 2, 8, nullptr);
                api->DrawArrays(1, 0, 4, 1);
                // Has to come before Release. A buffer released without a recorded draw is free at
                // once, and the next batch could overwrite vertices the GPU has yet to read.
                vertices->RecordRender();
                vertices->Release();
            }
            manager->AdvanceFrame();
            maxLive = std::max(maxLive, manager->GetLiveBufferCount());
            maxFences = std::max(maxFences, manager->GetFenceCount());
            if (frame == 100)
                liveAt100 = manager->GetLiveBufferCount();
        }
        // Three buffers a frame, for at most four frames in flight, the
        // current one and the one whose buffers wait to be moved back.
        EXPECT_LE(maxLive, 3u * 6u);
        EXPECT_LE(maxFences, 4u);
        // Shows that the pool was in use, since the upper bounds above would also hold for a pool
        // that kept nothing.
        EXPECT_GT(liveAt100, 0u);
        // Attribute 0 still refers to the last vertex buffer, which TearDown destroys along with
        // the manager.
        api->DisableVertexArrayAttrib(0);
    }

    TEST_F(BufferManagerGLESTest, AClearedBufferReadsAsZeroWhetherNewOrRecycled)
    {
        StartManager();
        // Round 0 starts with an empty pool and gets a new buffer; round 1 can get the one
        // released at the end of round 0.
        for (int round = 0; round < 2; ++round)
        {
            DataBufferGLES* buffer = manager->AcquireBuffer(256, D::kOther, true);
            const uint8_t* bytes = static_cast<const uint8_t*>(buffer->Map(0, 256, GL_MAP_READ_BIT));
            ASSERT_NE(bytes, nullptr);
            EXPECT_EQ(std::count(bytes, bytes + 256, 0), 256) << "round " << round;
            // Unmapped before the upload, as GL rejects a data update on a buffer that is mapped
            // this way.
            buffer->Unmap();
            // Fills the buffer with sevens before giving it back. If recycling skipped the clear,
            // round 1 would read them and count fewer than 256 zeros.
            buffer->Upload(0, 256, std::vector<uint8_t>(256, 7).data());
            buffer->Release();
        }
    }

    TEST_F(BufferManagerGLESTest, UsagesMapToTheirTargetsAndHints)
    {
        StartManager();
        GraphicsCapsGLES c;
        c.hasBufferCopy = true;
        EXPECT_EQ(D::TranslateToBufferTarget(D::kIndexDynamic, c), gl::kCopyWriteBuffer);
        EXPECT_EQ(D::TranslateToBufferTarget(D::kVertexStatic, c), gl::kCopyWriteBuffer);
        // Only vertex and index usages move to their own targets with this flag; constant buffers
        // stay on the copy target.
        c.useBufferTargetPerUse = true;
        EXPECT_EQ(D::TranslateToBufferTarget(D::kIndexDynamic, c), gl::kElementArrayBuffer);
        EXPECT_EQ(D::TranslateToBufferTarget(D::kVertexStatic, c), gl::kArrayBuffer);
        EXPECT_EQ(D::TranslateToBufferTarget(D::kConstantDynamic, c), gl::kCopyWriteBuffer);
        // Back to default capabilities, without buffer copy: index data keeps the element array
        // target and compute falls back to the array target.
        c = GraphicsCapsGLES();
        EXPECT_EQ(D::TranslateToBufferTarget(D::kIndexStatic, c), gl::kElementArrayBuffer);
        EXPECT_EQ(D::TranslateToBufferTarget(D::kCompute, c), gl::kArrayBuffer);
        // An unknown usage gives a marker value, not a usable target. Below, acquiring with such a
        // usage returns null, while the usage hint falls back to dynamic draw.
        EXPECT_EQ(static_cast<uint32_t>(D::TranslateToBufferTarget(11, c)), 0xDEADDEADu);
        EXPECT_EQ(D::MapBufferUsageToGLUsage(D::kVertexCopy), static_cast<uint32_t>(GL_STATIC_COPY));
        EXPECT_EQ(D::MapBufferUsageToGLUsage(D::kIndexStream), static_cast<uint32_t>(GL_STREAM_DRAW));
        ScopedLogCapture log;
        EXPECT_EQ(manager->AcquireBuffer(10, static_cast<D::BufferUsage>(11), false), nullptr);
        EXPECT_EQ(D::MapBufferUsageToGLUsage(12), static_cast<uint32_t>(GL_DYNAMIC_DRAW));
    }
}
} // namespace BufferManagerGLESTestsFile
