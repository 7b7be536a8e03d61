// The three-record frame-timing ring and its captures, and the
// dynamic-resolution manager's surface set and frame-record ring.
#include "Runtime/GfxDevice/FrameTimingManagerBuffered.h"
#include "Runtime/GfxDevice/RenderSurface.h"
#include "Runtime/GfxDevice/ScalableBufferManager.h"

#include <gtest/gtest.h>

// Its own namespace: test files share translation units in unity builds.
namespace FrameTimingAndScaleTestsFile
{

namespace
{
    // Numbers each frame and copies the frame data, as a device would.
    class CountingFrameTiming : public FrameTimingManagerBuffered
    {
    public:
        // Raised before use, so the first frame is stamped 1 and a stamp of 4 means the fourth
        // NextFrame.
        int frames = 0;

    protected:
        // Stores the running number in cpuTimePresentCalled, so the tests can tell which frame a
        // captured record came from without a real clock.
        void FillFrame(FrameTiming& timing) override
        {
            timing.cpuTimePresentCalled = uint64_t(++frames);
            timing.widthScale = GetFrameDataWidthScale();
            timing.heightScale = GetFrameDataHeightScale();
            timing.syncInterval = GetFrameDataVSyncCount();
        }
    };

    class ScalableBufferManagerTest : public ::testing::Test
    {
    protected:
        // The manager is a singleton, so it is destroyed on both sides of a test; otherwise scale
        // factors, registered surfaces and the record index would carry over into the next one.
        void SetUp() override { ScalableBufferManager::DestroyInstance(); }
        void TearDown() override { ScalableBufferManager::DestroyInstance(); }
    };
}

TEST(FrameTimingManagerBuffered, CaptureBeforeAnyFrameYieldsNothing)
{
    CountingFrameTiming timing;
    timing.CaptureFrameTimings();
    EXPECT_EQ(0u, timing.GetCapturedCount());
}

TEST(FrameTimingManagerBuffered, OneFrame)
{
    CountingFrameTiming timing;
    // Must come before NextFrame, because FillFrame reads these values while the frame is being
    // recorded.
    timing.SetFrameData(0.5f, 0.75f, 2);
    timing.NextFrame();
    // The first frame lands in slot 2, the last of the three, not in slot 0.
    EXPECT_EQ(2u, timing.GetNewestIndex());
    EXPECT_EQ(1u, timing.GetValidCount());
    // Asks for three records with one valid; the capture is cut down to what exists.
    timing.CaptureFrameTimings(3);
    ASSERT_EQ(1u, timing.GetCapturedCount());
    EXPECT_EQ(1u, timing.GetCaptured()[0].cpuTimePresentCalled);
    EXPECT_EQ(0.5f, timing.GetCaptured()[0].widthScale);
    EXPECT_EQ(0.75f, timing.GetCaptured()[0].heightScale);
    EXPECT_EQ(2u, timing.GetCaptured()[0].syncInterval);
}

TEST(FrameTimingManagerBuffered, RingKeepsTheThreeNewestNewestFirst)
{
    CountingFrameTiming timing;
    // Four frames in three slots: frame 1 is overwritten and 4, 3 and 2 remain, of which the
    // capture below takes two.
    for (int i = 0; i < 4; ++i)
        timing.NextFrame();
    EXPECT_EQ(3u, timing.GetValidCount());
    timing.CaptureFrameTimings(2);
    ASSERT_EQ(2u, timing.GetCapturedCount());
    EXPECT_EQ(4u, timing.GetCaptured()[0].cpuTimePresentCalled);
    EXPECT_EQ(3u, timing.GetCaptured()[1].cpuTimePresentCalled);
    // Frame 5 pushes out frame 2, so a capture without a count now yields 5, 4, 3.
    timing.NextFrame();
    timing.CaptureFrameTimings();
    ASSERT_EQ(3u, timing.GetCapturedCount());
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(5u - i, timing.GetCaptured()[i].cpuTimePresentCalled) << i;
    // A request for zero replaces the previous capture of three with an empty one instead of
    // leaving it in place.
    timing.CaptureFrameTimings(0);
    EXPECT_EQ(0u, timing.GetCapturedCount());
}

TEST_F(ScalableBufferManagerTest, FactorsStartAtOneAndFrameRecordsCycle)
{
    ScalableBufferManager& manager = ScalableBufferManager::GetInstance();
    EXPECT_EQ(1.0f, manager.GetWidthScaleFactor());
    EXPECT_EQ(1.0f, manager.GetHeightScaleFactor());
    EXPECT_EQ(1u, manager.GetFrameDataIndex()) << "construction filled record 0 for the device";
    manager.SetVSyncCount(2);
    ScalableBufferManager::FrameData* records[4];
    // Each call moves the index on by one modulo 3: from 1, four calls go through 2, 0 and 1 and
    // end at 2.
    for (auto& r : records)
        r = manager.GetCurrentFrameData();
    EXPECT_NE(records[0], records[1]);
    EXPECT_NE(records[1], records[2]);
    EXPECT_NE(records[0], records[2]);
    EXPECT_EQ(records[0], records[3]) << "three records in a ring";
    EXPECT_EQ(2u, manager.GetFrameDataIndex());
    EXPECT_EQ(2u, records[3]->vSyncCount);
    EXPECT_EQ(1.0f, records[3]->widthScaleFactor);
}

TEST_F(ScalableBufferManagerTest, RegistrationKeepsOneEntryPerSurface)
{
    ScalableBufferManager& manager = ScalableBufferManager::GetInstance();
    // The surfaces live on the stack while the manager lives on until TearDown, so both registered
    // ones are taken out before the test returns.
    RenderSurfaceBase surfaces[3];
    // Registered against address order, with one repeat and one null: four calls leave two
    // entries.
    manager.RegisterRenderSurface(&surfaces[2]);
    manager.RegisterRenderSurface(&surfaces[0]);
    manager.RegisterRenderSurface(&surfaces[2]);
    manager.RegisterRenderSurface(nullptr);
    EXPECT_EQ(2u, manager.GetRegisteredCount());
    EXPECT_TRUE(manager.IsRegistered(&surfaces[0]));
    EXPECT_TRUE(manager.IsRegistered(&surfaces[2]));
    EXPECT_FALSE(manager.IsRegistered(&surfaces[1]));

    manager.UnregisterRenderSurface(&surfaces[1], true);
    EXPECT_EQ(2u, manager.GetRegisteredCount()) << "never registered: nothing changes";
    // Removing one surface must leave the other's entry findable, whatever place it held in the
    // set.
    manager.UnregisterRenderSurface(&surfaces[2], true);
    EXPECT_FALSE(manager.IsRegistered(&surfaces[2]));
    EXPECT_TRUE(manager.IsRegistered(&surfaces[0]));
    EXPECT_EQ(0u, surfaces[0].scaledWidth) << "factors of 1 never resize";
    manager.UnregisterRenderSurface(&surfaces[0], false);
    EXPECT_EQ(0u, manager.GetRegisteredCount());
}
} // namespace FrameTimingAndScaleTestsFile
