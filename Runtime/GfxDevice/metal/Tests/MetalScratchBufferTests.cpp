// Scratch memory of the Metal device: placements, block sizes, reuse only
// once the GPU finished the block's frame, the pool's slow shrinking, the
// manager, dynamic vertex placements and placements from many threads.
#include "Runtime/GfxDevice/metal/MetalScratchBuffer.h"

#include "Platform/Metal/Metal.h"
#include "Runtime/GfxDevice/metal/BufferMetal.h"
#include "Runtime/GfxDevice/metal/GfxDeviceMetal.h"
#include "Runtime/GfxDevice/metal/MetalCaps.h"
#include "Runtime/GfxDevice/metal/Tests/MetalTestRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

namespace MetalScratchBufferTestsFile
{
// The frame numbers are process-wide: each test sets its own and puts the
// previous ones back.
struct MetalScratchMemory : testing::Test
{
    MetalScratchMemory() : savedFrame(metal::g_FrameCounter.load()), savedSafe(metal::g_SafeFrame.load())
    {
        metal::g_Device = rig.device;
        SetFrames(1, 0);
    }
    ~MetalScratchMemory() override
    {
        metal::g_FrameCounter = savedFrame;
        metal::g_SafeFrame = savedSafe;
    }
    static void SetFrames(uint32_t frame, uint32_t safe)
    {
        metal::g_FrameCounter = frame;
        metal::g_SafeFrame = safe;
    }
    static double FixedClock() { return 0.0; }
    static inline double s_Now = 0;
    static double SteppingClock() { return s_Now += 20.0; }

    metaltestrig::MetalHostRig rig;
    uint32_t savedFrame;
    uint32_t savedSafe;
};

TEST_F(MetalScratchMemory, PlacementsOfOneFrameShareABlockAtAlignedOffsets)
{
    MetalScratchBuffer scratch(MetalScratchBuffer::kTypeShared, 0x400000, 16, 4, 0);
    MetalScratchBufferArea a, b, c;
    uint8_t* pa = scratch.Reserve(10, &a, 64);
    uint8_t* pb = scratch.Reserve(10, &b, 64);
    ASSERT_NE(pa, nullptr);
    ASSERT_NE(pb, nullptr);
    EXPECT_EQ(a.offset, 0u);
    EXPECT_EQ(b.offset, 64u);
    EXPECT_EQ(a.buffer, b.buffer);
    EXPECT_EQ(pb - pa, 64);
    EXPECT_EQ(a.size, 10u);
    EXPECT_EQ(a.frame, 1u);
    EXPECT_EQ(a.GetCPUAddress(), pa);
    EXPECT_EQ(a.buffer->length(), 0x400000u);
    // Any alignment, not only powers of two.
    scratch.Reserve(1, &c, 100);
    EXPECT_EQ(c.offset, 100u);
    // The next frame never writes into the block the GPU may be reading.
    SetFrames(2, 0);
    MetalScratchBufferArea d;
    scratch.Reserve(10, &d, 64);
    EXPECT_NE(d.buffer, a.buffer);
    EXPECT_EQ(d.offset, 0u);
    EXPECT_EQ(d.frame, 2u);
    EXPECT_EQ(scratch.GetSwitchesThisFrame(), 2u);
}

TEST_F(MetalScratchMemory, LargeRequestsGetTheNextPowerOfTwo)
{
    MetalScratchBuffer scratch(MetalScratchBuffer::kTypeShared, 0x400000, 16, 4, 0);
    MetalScratchBufferArea area;
    ASSERT_NE(scratch.Reserve(5000000, &area, 64), nullptr);
    EXPECT_EQ(area.buffer->length(), 8388608u);
    // A block too small for the next request in the same frame is left for a bigger one.
    MetalScratchBufferArea next;
    ASSERT_NE(scratch.Reserve(5000000, &next, 64), nullptr);
    EXPECT_NE(next.buffer, area.buffer);
}

// A block stamped with frame F is reused only when F < the safe frame.
struct ReuseCase
{
    uint32_t safeFrame;
    bool reused;
};

TEST_F(MetalScratchMemory, BlocksAreReusedOnlyAfterTheSafeFrame)
{
    for (const ReuseCase& c : {ReuseCase{0, false}, ReuseCase{1, false}, ReuseCase{2, true}})
    {
        SCOPED_TRACE(c.safeFrame);
        SetFrames(1, 0);
        MetalScratchBuffer scratch(MetalScratchBuffer::kTypeShared, 0x400000, 16, 4, 0);
        MetalScratchBufferArea first;
        scratch.Reserve(16, &first, 64);
        std::memset(first.GetCPUAddress(), 0xAB, 16);
        // Frame 2 retires the frame-1 block into the pool.
        SetFrames(2, c.safeFrame);
        MetalScratchBufferArea second;
        scratch.Reserve(16, &second, 64);
        EXPECT_EQ(second.buffer == first.buffer, c.reused);
        if (!c.reused)
        {
            // The frame-1 bytes the GPU may still read are untouched.
            std::memset(second.GetCPUAddress(), 0x11, 16);
            EXPECT_EQ(first.GetCPUAddress()[0], 0xAB);
            EXPECT_EQ(scratch.GetPoolSize(), 1u);
        }
    }
}

TEST_F(MetalScratchMemory, AFullPoolRenewsItsOldestBlockAndTheGpuOnlyLabelIsShared)
{
    MetalScratchBuffer gpuOnly(MetalScratchBuffer::kTypeGpuOnly, 0x400000, 1, 1, 0x20);
    std::vector<std::shared_ptr<mtl::Buffer>> seen;
    for (uint32_t frame = 1; frame <= 3; ++frame)
    {
        SetFrames(frame, 0);
        MetalScratchBufferArea area;
        gpuOnly.Reserve(256, &area, 64);
        ASSERT_NE(area.buffer, nullptr);
        EXPECT_EQ(area.buffer->label, "ScratchBuffer3");
        EXPECT_EQ(area.GetCPUAddress(), nullptr);
        EXPECT_EQ(area.storageMode, uint64_t(mtl::kStoragePrivate));
        seen.push_back(area.buffer);
        EXPECT_LE(gpuOnly.GetPoolSize(), 1u);
    }
    EXPECT_NE(seen[0], seen[1]);
    EXPECT_NE(seen[1], seen[2]);

    SetFrames(1, 0);
    MetalScratchBuffer shared(MetalScratchBuffer::kTypeShared, 0x400000, 16, 4, 0);
    for (uint32_t frame = 1; frame <= 2; ++frame)
    {
        SetFrames(frame, 0);
        MetalScratchBufferArea area;
        shared.Reserve(16, &area, 0);
        EXPECT_EQ(area.buffer->label, "ScratchBuffer0_" + std::to_string(frame - 1));
    }
}

TEST_F(MetalScratchMemory, TargetPoolSizeFollowsSwitchesAndKeepsItsValueOnQuietFrames)
{
    MetalScratchBuffer scratch(MetalScratchBuffer::kTypeShared, 0x400000, 16, 4, 0);
    scratch.SetClockForTests(&FixedClock);
    scratch.Reserve(16, nullptr, 0);
    scratch.SwapBuffers();
    EXPECT_EQ(scratch.GetTargetPoolSize(), 3); // 1 switch in 1 frame
    // A second upkeep in the same frame does nothing: the switch stays counted for later.
    scratch.Reserve(0x400000, nullptr, 0);
    scratch.SwapBuffers();
    EXPECT_EQ(scratch.GetSwitchesThisFrame(), 1u);
    SetFrames(2, 0);
    scratch.SwapBuffers();
    EXPECT_EQ(scratch.GetSwitchesThisFrame(), 0u);
    EXPECT_EQ(scratch.GetTargetPoolSize(), 3); // 2 switches in 2 frames
    SetFrames(3, 0);
    for (int i = 0; i < 3; ++i)
        scratch.Reserve(0x400000, nullptr, 0);
    scratch.SwapBuffers();
    EXPECT_EQ(scratch.GetTargetPoolSize(), 6); // 5 switches in 3 frames: 1.67 rounds to 2
    SetFrames(4, 0);
    scratch.SwapBuffers();
    EXPECT_EQ(scratch.GetTargetPoolSize(), 6); // a frame without switches changes nothing
}

TEST_F(MetalScratchMemory, IdleBlocksAreReturnedSlowlyDownToTheMinimumKept)
{
    // Each upkeep is a new statistics period, so the target follows the
    // last frame's switches.
    s_Now = 0;
    MetalScratchBuffer scratch(MetalScratchBuffer::kTypeShared, 16, 16, 4, 0);
    scratch.SetClockForTests(&SteppingClock);
    // Frame 1 uses twelve blocks (each request fills one).
    for (int i = 0; i < 12; ++i)
        scratch.Reserve(16, nullptr, 0);
    scratch.SwapBuffers();
    EXPECT_EQ(scratch.GetPoolSize(), 11u);
    EXPECT_EQ(scratch.GetTargetPoolSize(), 36);
    // Then one block a frame, the GPU always done with the frames before.
    uint32_t frame = 1;
    auto frames = [&](int count) {
        for (int i = 0; i < count; ++i)
        {
            ++frame;
            SetFrames(frame, frame);
            scratch.Reserve(16, nullptr, 0);
            scratch.SwapBuffers();
        }
    };
    frames(59); // the first window saw no idle block in frame 1: nothing goes
    EXPECT_EQ(scratch.GetPoolSize(), 12u);
    EXPECT_EQ(scratch.GetTargetPoolSize(), 3);
    frames(60); // 12 idle all window long: max(1, 11 / 3) = 3 go
    EXPECT_EQ(scratch.GetPoolSize(), 9u);
    frames(60); // 9: 2 go
    EXPECT_EQ(scratch.GetPoolSize(), 7u);
    frames(60 * 10);
    EXPECT_EQ(scratch.GetPoolSize(), 4u); // never below the minimum kept
}

TEST_F(MetalScratchMemory, ClearHandsBlocksTheGpuMayUseToTheManager)
{
    MetalScratchBufferManager manager;
    {
        MetalScratchBuffer scratch(MetalScratchBuffer::kTypeShared, 0x400000, 16, 4, 0, &manager);
        MetalScratchBufferArea area;
        scratch.Reserve(16, &area, 0);
        scratch.Clear();
        EXPECT_EQ(scratch.GetCurrentBlock(), nullptr);
        EXPECT_EQ(manager.GetQueuedCount(), 1u);
    }
    // Only on frames that are a multiple of 10, and only once the block is safe.
    SetFrames(9, 5);
    manager.PruneFreeBuffers(false);
    EXPECT_EQ(manager.GetQueuedCount(), 1u);
    SetFrames(10, 1);
    manager.PruneFreeBuffers(false);
    EXPECT_EQ(manager.GetQueuedCount(), 1u);
    SetFrames(10, 2);
    manager.PruneFreeBuffers(false);
    EXPECT_EQ(manager.GetQueuedCount(), 0u);

    // A block already safe is freed at once; a forced prune frees whatever is left.
    {
        SetFrames(3, 0);
        MetalScratchBuffer scratch(MetalScratchBuffer::kTypeShared, 0x400000, 16, 4, 0, &manager);
        scratch.Reserve(16, nullptr, 0);
        SetFrames(3, 4);
        scratch.Clear();
        EXPECT_EQ(manager.GetQueuedCount(), 0u);
        SetFrames(5, 0);
        scratch.Reserve(16, nullptr, 0);
    }
    EXPECT_EQ(manager.GetQueuedCount(), 1u);
    manager.PruneFreeBuffers(true);
    EXPECT_EQ(manager.GetQueuedCount(), 0u);
}

TEST_F(MetalScratchMemory, CreateBufferCopiesDataUnlessStorageIsPrivate)
{
    const uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    std::shared_ptr<mtl::Buffer> shared = metal::CreateBuffer(data, sizeof(data), 0);
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(std::memcmp(shared->contents(), data, sizeof(data)), 0);
    std::shared_ptr<mtl::Buffer> gpuOnly = metal::CreateBuffer(data, sizeof(data), 0x20);
    ASSERT_NE(gpuOnly, nullptr);
    EXPECT_EQ(gpuOnly->storageMode(), mtl::kStoragePrivate);
    EXPECT_NE(std::memcmp(gpuOnly->gpuBytes().data(), data, sizeof(data)), 0);
    metal::g_Device.reset();
    EXPECT_EQ(metal::CreateBuffer(data, sizeof(data), 0), nullptr);
    // Without a device no block can be made: the placement fails cleanly.
    MetalScratchBuffer scratch(MetalScratchBuffer::kTypeShared, 0x400000, 16, 4, 0);
    MetalScratchBufferArea area;
    EXPECT_EQ(scratch.Reserve(16, &area, 64), nullptr);
    EXPECT_EQ(area.buffer, nullptr);
}

TEST_F(MetalScratchMemory, CopyScratchAreaCopiesTheShorterLengthAndSkipsGpuOnlyAreas)
{
    MetalScratchBuffer scratch(MetalScratchBuffer::kTypeShared, 4096, 16, 4, 0);
    MetalScratchBufferArea from, to, gpu;
    scratch.Reserve(8, &from, 0);
    scratch.Reserve(4, &to, 0);
    std::memcpy(from.GetCPUAddress(), "abcdefgh", 8);
    std::memset(to.GetCPUAddress(), 'x', 8); // 4 of these bytes belong to the area after it
    to.CopyScratchArea(from, false);
    EXPECT_EQ(std::memcmp(to.GetCPUAddress(), "abcdxxxx", 8), 0);
    MetalScratchBuffer gpuOnly(MetalScratchBuffer::kTypeGpuOnly, 4096, 1, 1, 0x20);
    gpuOnly.Reserve(8, &gpu, 0);
    gpu.CopyScratchArea(from, false); // nothing to write to, nothing happens
    to.CopyScratchArea(gpu, false);
    EXPECT_EQ(std::memcmp(to.GetCPUAddress(), "abcdxxxx", 8), 0);
}

TEST_F(MetalScratchMemory, ManyThreadsGetDisjointPlacements)
{
    MetalScratchBuffer scratch(MetalScratchBuffer::kTypeShared, 0x10000, 16, 4, 0);
    constexpr int kThreads = 8;
    constexpr int kEach = 500;
    std::vector<std::vector<MetalScratchBufferArea>> areas(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i)
            {
                MetalScratchBufferArea area;
                uint8_t* p = scratch.Reserve(40, &area, 64);
                if (p != nullptr)
                    std::memset(p, t + 1, 40);
                areas[size_t(t)].push_back(area);
            }
        });
    for (std::thread& t : threads)
        t.join();
    std::vector<std::pair<const mtl::Buffer*, uint32_t>> starts;
    for (int t = 0; t < kThreads; ++t)
        for (const MetalScratchBufferArea& a : areas[size_t(t)])
        {
            ASSERT_NE(a.buffer, nullptr);
            EXPECT_EQ(a.offset % 64, 0u);
            // Nobody else wrote into this placement.
            EXPECT_EQ(a.GetCPUAddress()[39], uint8_t(t + 1));
            starts.emplace_back(a.buffer.get(), a.offset);
        }
    std::sort(starts.begin(), starts.end());
    EXPECT_EQ(std::adjacent_find(starts.begin(), starts.end()), starts.end());
}
} // namespace MetalScratchBufferTestsFile
