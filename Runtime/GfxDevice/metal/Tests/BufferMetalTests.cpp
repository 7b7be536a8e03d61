// Versioned Metal buffers through the device's buffer entry points: when a
// write gets a new version and what it keeps, counters, read-back that waits
// for the GPU only when needed, thread-safe writes that never hang, and the
// shared dynamic vertex buffers placed in scratch memory.
#include "Runtime/GfxDevice/metal/BufferMetal.h"

#include "Platform/Metal/Metal.h"
#include "Runtime/GfxDevice/GfxVersionManager.h"
#include "Runtime/GfxDevice/metal/GfxDeviceMetal.h"
#include "Runtime/GfxDevice/metal/Tests/MetalTestRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

namespace BufferMetalTestsFile
{
struct MetalBuffers : testing::Test
{
    // Reads the rig's caps, so the rig has to be constructed first; that holds because it is
    // declared before the device pointer.
    MetalBuffers() : device(ZELTO_NEW_ALIGNED(GfxDeviceMetal, kMemGfxDevice, 64)(rig.Caps())) {}
    ~MetalBuffers() override
    {
        // Buffers go back through the device that allocated them, so this loop has to run before
        // the device is deleted. Tests therefore never delete a buffer they got from Make or added
        // to the list.
        for (GfxBuffer* b : buffers)
            device->DeleteBuffer(b);
        rig.device->ResumeGpu();
        ZELTO_DELETE(device, kMemGfxDevice);
        // Every version list the test released is collected now.
        GfxVersionManager::Instance()->GarbageCollect(std::numeric_limits<unsigned long long>::max());
    }
    // Makes a buffer the fixture owns. The target is a plain integer so that a test can combine
    // target bits. With initialize false no contents are set up, which leaves the first write to
    // create the first version.
    BufferMetal* Make(uint64_t size, uint32_t target, GfxBufferMode mode, const void* data = nullptr, bool initialize = true)
    {
        GfxBufferDesc desc;
        desc.size = size;
        desc.target = GfxBufferTarget(target);
        desc.mode = mode;
        // Shows up in the native buffer's label, which the counter test expects to be "Compute_7".
        desc.computeBufferID = 7;
        GfxBuffer* b = device->AllocateBufferInternal(desc);
        if (initialize)
            device->InitializeBufferInternal(b, data, kGfxUpdateBufferConsumeNow);
        buffers.push_back(b);
        return static_cast<BufferMetal*>(b);
    }
    // Copies the whole storage of the current version, so for a compute buffer the 4 counter bytes
    // come first and the data starts at index 4. It does not wait for the GPU, and later writes do
    // not change the returned copy.
    static std::vector<uint8_t> Bytes(BufferMetal& b)
    {
        BufferMetal::MetalVersionedBuffer* v = b.GetCurrentVersionBuffer();
        const uint8_t* p = v->storage.GetCPUAddress();
        return std::vector<uint8_t>(p, p + v->storage.size);
    }
    // Counts log entries that start with "commit"; rfind from position 0 is a prefix test. The
    // count is a running total, so an unchanged number between two calls means nothing was
    // committed in between. The call log has to be switched on first.
    int Commits() const
    {
        const std::vector<std::string> log = rig.device->CallLog();
        return int(std::count_if(log.begin(), log.end(), [](const std::string& l) { return l.rfind("commit", 0) == 0; }));
    }
    metaltestrig::MetalHostRig rig;
    GfxDeviceMetal* device;
    std::vector<GfxBuffer*> buffers;
};

TEST_F(MetalBuffers, AWriteInTheSameResourceVersionReusesTheVersion)
{
    const uint8_t initial[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    BufferMetal* b = Make(8, kGfxBufferTargetVertex, kGfxBufferModeDynamic, initial);
    BufferMetal::MetalVersionedBuffer* first = b->GetCurrentVersionBuffer();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(Bytes(*b), std::vector<uint8_t>(initial, initial + 8));
    const uint8_t twice[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    // No flush lies between the initial fill and this write, so the resource version is still the
    // same and the bytes are overwritten in place.
    device->UpdateBuffer(b, twice, kGfxUpdateBufferConsumeNow);
    EXPECT_EQ(b->GetCurrentVersionBuffer(), first);
    EXPECT_EQ(Bytes(*b)[0], 9);
    // Two fills of 8 bytes took place, yet the expected totals are one upload and 8 bytes, not 2
    // and 16.
    EXPECT_EQ(device->GetFrameStats().GetUploads().vertexUploads, 1u);
    EXPECT_EQ(device->GetFrameStats().GetUploads().vertexUploadBytes, 8u);
}

TEST_F(MetalBuffers, APartialWriteAfterTheVersionMovedOnKeepsTheUntouchedBytes)
{
    const uint8_t initial[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    BufferMetal* b = Make(16, kGfxBufferTargetVertex, kGfxBufferModeDynamic, initial);
    BufferMetal::MetalVersionedBuffer* old = b->GetCurrentVersionBuffer();
    // A strong reference, so the old native buffer outlives the version change and its bytes can
    // still be compared at the end of the test.
    const std::shared_ptr<mtl::Buffer> oldNative = old->storage.buffer;
    device->Flush(); // the device moves on to a new resource version
    // The returned pointer already stands at offset 4, so the fill lands on bytes 4 to 7. Bytes 0
    // to 3 and 8 to 15 have to be carried over from the old version, since the new one starts in
    // different memory.
    uint8_t* p = static_cast<uint8_t*>(device->BeginBufferWrite(b, 4, 4));
    ASSERT_NE(p, nullptr);
    std::memset(p, 0xEE, 4);
    device->EndBufferWrite(b, 4);
    BufferMetal::MetalVersionedBuffer* now = b->GetCurrentVersionBuffer();
    EXPECT_NE(now, old);
    EXPECT_EQ(now->GetVersion(), device->GetResourceVersion());
    EXPECT_NE(b->GetBuffer(), oldNative);
    const std::vector<uint8_t> expected = {0, 1, 2, 3, 0xEE, 0xEE, 0xEE, 0xEE, 8, 9, 10, 11, 12, 13, 14, 15};
    EXPECT_EQ(Bytes(*b), expected);
    // The GPU's older copy is unchanged.
    EXPECT_EQ(std::memcmp(oldNative->contents(), initial, 16), 0);
}

TEST_F(MetalBuffers, ComputeBuffersKeepTheirCounterBeforeTheData)
{
    BufferMetal* b = Make(16, 0x10 | kGfxBufferTargetAppendCounterKinds, kGfxBufferModeImmutable);
    EXPECT_EQ(b->GetCounterPrefix(), 4u);
    EXPECT_TRUE(b->HasCounter());
    // 16 bytes of data plus the 4-byte counter prefix.
    EXPECT_EQ(b->GetCurrentVersionBuffer()->storage.size, 20u);
    EXPECT_EQ(b->GetBuffer()->label, "Compute_7");
    uint8_t data[16];
    for (int i = 0; i < 16; ++i)
        data[i] = uint8_t(0x40 + i);
    b->SetData(data, 0, 0); // length 0: all 16 bytes
    b->SetCounterValue(0x01020304u);
    const std::vector<uint8_t> bytes = Bytes(*b);
    uint32_t counter;
    std::memcpy(&counter, bytes.data(), 4);
    EXPECT_EQ(counter, 0x01020304u);
    EXPECT_EQ(std::memcmp(bytes.data() + 4, data, 16), 0);
    uint8_t back[16] = {};
    // The destination holds 16 bytes, so an unclamped copy of 64 would write past its end.
    b->GetData(back, 64, 0); // a long request is clamped to the data
    EXPECT_EQ(std::memcmp(back, data, 16), 0);
    // Reads and writes outside the buffer do nothing.
    uint8_t guard[4] = {0xCC, 0xCC, 0xCC, 0xCC};
    // Offsets for reading count from the data, not the counter, so 16 is the first position past
    // the end.
    b->GetData(guard, 4, 16);
    EXPECT_EQ(guard[0], 0xCC);
    // 17 + 8 = 25 runs past even the 20 bytes of storage. The next call starts beyond it, and a
    // zero length does not make such an offset valid.
    EXPECT_EQ(device->BeginBufferWrite(b, 17, 8), nullptr);
    EXPECT_EQ(device->BeginBufferWrite(b, 30, 0), nullptr);
}

TEST_F(MetalBuffers, AFirstPartialWriteIntoAFreshComputeBufferLeavesTheRestZero)
{
    // Left uninitialized, so the write below creates the first version. There is no older version
    // to copy the untouched bytes from, and they have to come out as zero, not as whatever the
    // memory held.
    BufferMetal* b = Make(32, 0x10, kGfxBufferModeImmutable, nullptr, false);
    uint8_t* p = static_cast<uint8_t*>(device->BeginBufferWrite(b, 8, 4));
    ASSERT_NE(p, nullptr);
    std::memset(p, 0x77, 4);
    std::vector<uint8_t> expected(36, 0); // the counter prefix too
    std::fill(expected.begin() + 8, expected.begin() + 12, 0x77);
    EXPECT_EQ(Bytes(*b), expected);
}

TEST_F(MetalBuffers, ReadingBackWaitsForTheGpuOnlyAfterItWrote)
{
    BufferMetal* source = Make(16, 0x10 | kGfxBufferTargetAppendCounterKinds, kGfxBufferModeImmutable);
    BufferMetal* target = Make(16, 0x10, kGfxBufferModeImmutable);
    source->SetCounterValue(42);
    // Switched on after the buffers are set up, so that the counts below concern the reads and the
    // copy.
    rig.device->SetCallLogEnabled(true);
    // Work is being recorded: a needless wait would commit it.
    device->GetContext().GetCommandBuffer(true);
    uint8_t out[4] = {};
    target->GetData(out, 4, 0);
    EXPECT_EQ(Commits(), 0); // nothing the GPU wrote: no wait
    // The copy is done by the GPU, so the target's bytes are not current until that work has run.
    // The gpuWritten flag is what tells the next read that it must wait.
    source->CopyCounter(*target, 0);
    EXPECT_TRUE(target->GetCurrentVersionBuffer()->gpuWritten);
    target->GetData(out, 4, 0);
    EXPECT_EQ(Commits(), 1);
    uint32_t copied;
    std::memcpy(&copied, out, 4);
    EXPECT_EQ(copied, 42u); // the GPU's copy landed before the read
    // Opens new work again, so that a needless second wait would show up as a second commit. The
    // total staying at 1 shows that the earlier read already settled the GPU's write.
    device->GetContext().GetCommandBuffer(true);
    target->GetData(out, 4, 0);
    EXPECT_EQ(Commits(), 1);
}

TEST_F(MetalBuffers, SubUpdateBuffersKeepOneVersionAndOnlyTheyTakeThreadSafeWrites)
{
    BufferMetal* sub = Make(64, kGfxBufferTargetVertex, kGfxBufferModeSubUpdates);
    BufferMetal* dynamic = Make(64, kGfxBufferTargetVertex, kGfxBufferModeDynamic);
    EXPECT_EQ(sub->GetResourceOptions(), 1u);
    EXPECT_EQ(dynamic->GetResourceOptions(), 0u);
    BufferMetal::MetalVersionedBuffer* only = sub->GetCurrentVersionBuffer();
    // Each flush moves the resource version on, which would give a dynamic buffer a new version at
    // its next write. A sub-update buffer must stay on the one it has.
    device->Flush();
    device->Flush();
    ASSERT_NE(device->BeginBufferWriteThreadSafe(sub, 0, 8), nullptr);
    device->EndBufferWriteThreadSafe(sub, 8);
    EXPECT_EQ(sub->GetCurrentVersionBuffer(), only);
    // Refused with null and not with an assertion, so callers have to check the pointer.
    EXPECT_EQ(device->BeginBufferWriteThreadSafe(dynamic, 0, 8), nullptr);
}

TEST_F(MetalBuffers, WritesThatNeedAVersionNeverWaitForEver)
{
    // Before any version exists each write takes a write token; the tokens
    // come back, so any number of writes in a row, of any mode, go through.
    struct TokenCase
    {
        GfxBufferMode mode;
        int32_t tokens;
    };
    // Sub-update buffers start with 1024 tokens because they accept writes from several threads;
    // the other two modes have a single one.
    for (const TokenCase& c : {TokenCase{kGfxBufferModeImmutable, 1}, TokenCase{kGfxBufferModeDynamic, 1}, TokenCase{kGfxBufferModeSubUpdates, 1024}})
    {
        SCOPED_TRACE(int(c.mode));
        BufferMetal* b = Make(16, kGfxBufferTargetVertex, c.mode, nullptr, false);
        EXPECT_EQ(b->GetFreeWriteTokens(), c.tokens);
        ASSERT_NE(b->BeginWrite(0, 16, false), nullptr);
        // Checked before a second write, which would otherwise wait for a token that never comes back.
        ASSERT_EQ(b->GetFreeWriteTokens(), c.tokens);
        // With one token a leak would block the second write. With 1024 tokens these 101 writes
        // would pass even if each one leaked, so for that mode it is the count checked after the
        // loop that reveals it.
        for (int i = 0; i < 100; ++i)
            ASSERT_NE(b->BeginWrite(0, 16, false), nullptr);
        EXPECT_EQ(b->GetFreeWriteTokens(), c.tokens);
    }
    // Thread-safe writes from many threads at once.
    BufferMetal* shared = Make(4096, kGfxBufferTargetVertex, kGfxBufferModeSubUpdates);
    std::atomic<int> done{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            // A null pointer is not reported inside the thread; it just leaves the counter short
            // of the 8 x 200 = 1600 checked after the joins.
            for (int i = 0; i < 200; ++i)
                if (uint8_t* p = static_cast<uint8_t*>(device->BeginBufferWriteThreadSafe(shared, size_t(t) * 512, 512)))
                {
                    std::memset(p, t, 512);
                    ++done;
                }
        });
    // Joining before the checks makes every thread's writes visible to this thread and ensures
    // that no write is still under way.
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(done.load(), 1600);
    EXPECT_EQ(shared->GetFreeWriteTokens(), 1024);
    // Byte 3584 is the first byte of the last thread's region, which that thread filled with its
    // own index, 7.
    EXPECT_EQ(Bytes(*shared)[7 * 512], 7);
}

TEST_F(MetalBuffers, AZeroSizeBufferBecomesOneByte)
{
    // One real byte, so that filling a buffer whose size was raised from 0 to 1 has something
    // valid to read.
    const uint8_t none[1] = {0x5A};
    BufferMetal* b = Make(0, kGfxBufferTargetVertex, kGfxBufferModeImmutable, none);
    EXPECT_EQ(b->GetBufferSize(), 1u);
    EXPECT_EQ(b->GetCurrentVersionBuffer()->storage.size, 1u);
}

TEST_F(MetalBuffers, TheDeviceMadeItsDefaultVertexBuffers)
{
    // Belongs to the device, so it is not added to the fixture's list, which would delete it.
    GfxBuffer* white = device->GetDefaultVertexBuffer(kGfxDefaultVertexBufferWhite, 0);
    ASSERT_NE(white, nullptr);
    BufferMetal* b = static_cast<BufferMetal*>(white);
    EXPECT_EQ(b->GetCurrentVersionBuffer()->storage.size, 28u);
    EXPECT_NE(b->GetBuffer(), nullptr);
}

TEST_F(MetalBuffers, SharedDynamicBuffersTakeAFreshPlacementEachReserve)
{
    // Filled in by the create call through a reference. The test owns it from then on and deletes
    // it at the end with the device's memory label, while the buffer itself is left to the
    // fixture.
    DynamicVBOScratchMemory* scratch = nullptr;
    GfxBuffer* buffer = device->CreateDynamicVBOBuffer(scratch, 65536, kGfxBufferTargetVertex, kGfxBufferModeDynamic);
    ASSERT_NE(buffer, nullptr);
    ASSERT_NE(scratch, nullptr);
    buffers.push_back(buffer);
    BufferMetal* b = static_cast<BufferMetal*>(buffer);
    // Without versions there is no current version to ask for; the placement is read from the
    // fixed storage instead.
    EXPECT_FALSE(b->IsVersioned());
    // Each reserve picks the placement and sets the buffer's size, so it has to come before the
    // write that asks for the pointer.
    device->ReserveDynamicVBOBuffer(scratch, buffer, 100);
    EXPECT_EQ(b->GetBufferSize(), 100u);
    uint8_t* first = static_cast<uint8_t*>(device->BeginDynamicVBOBufferWrite(buffer));
    ASSERT_NE(first, nullptr);
    std::memset(first, 0x31, 100);
    EXPECT_EQ(b->GetFixedStorage().storage.buffer->label, "ScratchBuffer0_0"); // the dynamic-vertex scratch buffer's block
    // No flush in between, so the first placement may still be in use and must not be handed out
    // again.
    device->ReserveDynamicVBOBuffer(scratch, buffer, 50);
    uint8_t* second = static_cast<uint8_t*>(device->BeginDynamicVBOBufferWrite(buffer));
    ASSERT_NE(second, nullptr);
    // The first reservation took 100 bytes, and the next multiple of 64 is 128. Subtracting the
    // pointers is meaningful because both placements lie in the same scratch block.
    EXPECT_EQ(second - first, 128); // 64-byte aligned, after the first
    EXPECT_EQ(b->GetBufferSize(), 50u);
    // The earlier contents survive although the buffer has moved to its second placement.
    EXPECT_EQ(first[0], 0x31);
    ZELTO_DELETE(scratch, device->GetMemoryLabel());
}
} // namespace BufferMetalTestsFile
