// Frame statistics: what each reset clears, how frame times accumulate, and
// which groups the two copies carry.
#include "Runtime/GfxDevice/GfxDeviceStats.h"

#include <gtest/gtest.h>

// Its own namespace: test files share translation units in unity builds.
namespace GfxDeviceStatsTestsFile
{

namespace
{
    // The time that TestClock hands out. The tests move it by plain assignment, so an elapsed time
    // is an exact difference chosen by the test and doesn't depend on how fast the machine runs.
    double s_Now = 0.0;
    double TestClock() { return s_Now; }

    class GfxDeviceStatsTest : public ::testing::Test
    {
    protected:
        // s_Now is shared by the whole fixture and outlives a single test, so it goes back to
        // 100.0 here. Without this a test would start from wherever the previous one left the
        // clock.
        void SetUp() override
        {
            s_Now = 100.0;
            GfxDeviceStats::SetClockForTests(TestClock);
        }
        // gtest also runs this after a failed assertion, so TestClock doesn't stay installed for
        // tests outside this fixture.
        void TearDown() override { GfxDeviceStats::SetClockForTests(nullptr); }
    };

    // One of everything, so a reset or copy that misses a group shows.
    void Fill(GfxDeviceStats& stats)
    {
        // The flag picks the group: false counts as a vertex upload, true as an index upload. The
        // sizes 100 and 30 differ, so swapped groups would show.
        stats.AddUpload(false, 100);
        stats.AddUpload(true, 30);
        stats.AddRenderTargetChange();
        stats.AddDrawOperation();
        // Two primitives and six vertices, drawn for three instances, count as 2 * 3 = 6
        // primitives and 6 * 3 = 18 vertices, but still as one draw call.
        stats.AddDrawCall(2, 6, 3);
        // Adds one batch, 4 meshes and 500 ticks. The 8 and 24 don't reach the primitive and
        // vertex totals, which stay at the 6 and 18 of the draw call above.
        stats.AddDynamicBatch(4, 8, 24, 500);
        stats.AddSetPassCall();
        stats.AddShadowCasters(5);
        stats.AddClearTicks(77);
    }
}

TEST_F(GfxDeviceStatsTest, ConstructorSetsTheConfigurationWords)
{
    GfxDeviceStats stats;
    const uint32_t words[5] = { 64, 64, 4, 4, 4 };
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(words[i], stats.GetConfigWords()[i]) << i;
    EXPECT_EQ(49152u, stats.GetConfigWideWords()[0]);
    EXPECT_EQ(0u, stats.GetConfigWideWords()[1]);
    EXPECT_FALSE(stats.IsInsideFrame());
    EXPECT_EQ(0u, stats.GetDraw().drawCalls);
}

TEST_F(GfxDeviceStatsTest, CountersFollowInstancesAndTargets)
{
    GfxDeviceStats stats;
    Fill(stats);
    EXPECT_EQ(100u, stats.GetUploads().vertexUploadBytes);
    EXPECT_EQ(1u, stats.GetUploads().vertexUploads);
    EXPECT_EQ(30u, stats.GetUploads().indexUploadBytes);
    EXPECT_EQ(1u, stats.GetUploads().indexUploads);
    EXPECT_EQ(1u, stats.GetRenderTargetChanges());
    EXPECT_EQ(1u, stats.GetDraw().drawOperations);
    EXPECT_EQ(1u, stats.GetDraw().drawCalls);
    EXPECT_EQ(6u, stats.GetDraw().primitives);
    EXPECT_EQ(6u, stats.GetDraw().primitivesSecondary);
    EXPECT_EQ(18u, stats.GetDraw().vertices);
    EXPECT_EQ(1u, stats.GetDraw().dynamicBatches);
    EXPECT_EQ(4u, stats.GetDraw().dynamicBatchedMeshes);
    EXPECT_EQ(500u, stats.GetDraw().dynamicBatchingTicks);
    EXPECT_EQ(1u, stats.GetDraw().setPassCalls);
    EXPECT_EQ(5u, stats.GetClient().shadowCasters);
    EXPECT_EQ(77u, stats.GetClient().clearTicks);
}

TEST_F(GfxDeviceStatsTest, ResetFrameClearsCountersButKeepsConfigurationAndTimes)
{
    GfxDeviceStats stats;
    stats.BeginFrameStats();
    // Client time becomes 100.25 - 100.0 = 0.25. The next frame starts at 100.25 and ends at
    // 100.5, which gives a render time of 0.25 as well.
    s_Now = 100.25;
    stats.EndClientFrameStats();
    stats.BeginFrameStats();
    s_Now = 100.5;
    stats.EndRenderFrameStats();
    // A third frame is left open on purpose: the reset must keep both the inside-frame flag and
    // the start time of 100.5.
    stats.BeginFrameStats();
    Fill(stats);

    stats.ResetFrame();

    EXPECT_EQ(0u, stats.GetUploads().vertexUploadBytes);
    EXPECT_EQ(0u, stats.GetUploads().indexUploads);
    EXPECT_EQ(0u, stats.GetRenderTargetChanges());
    EXPECT_EQ(0u, stats.GetDraw().drawCalls);
    EXPECT_EQ(0u, stats.GetDraw().dynamicBatchingTicks);
    EXPECT_EQ(0u, stats.GetDraw().setPassCalls);
    EXPECT_EQ(0u, stats.GetClient().shadowCasters);
    EXPECT_EQ(0u, stats.GetClient().clearTicks);
    EXPECT_EQ(64u, stats.GetConfigWords()[0]);
    EXPECT_EQ(49152u, stats.GetConfigWideWords()[0]);
    EXPECT_FLOAT_EQ(0.25f, stats.GetClientFrameTime());
    EXPECT_FLOAT_EQ(0.25f, stats.GetRenderFrameTime());
    EXPECT_TRUE(stats.IsInsideFrame());
    EXPECT_DOUBLE_EQ(100.5, stats.GetFrameStartTime());
}

TEST_F(GfxDeviceStatsTest, FrameTimesAccumulateFromTheSameStart)
{
    GfxDeviceStats stats;
    stats.BeginFrameStats();
    EXPECT_TRUE(stats.IsInsideFrame());
    s_Now = 100.125;
    stats.EndClientFrameStats();
    EXPECT_FALSE(stats.IsInsideFrame());
    s_Now = 100.25;
    // The frame was already closed by the first end, yet this call still adds time. Ending twice
    // therefore counts the first stretch twice.
    stats.EndClientFrameStats();
    // 0.125 from the first end, 0.25 from the second: both measured from the one start.
    EXPECT_FLOAT_EQ(0.375f, stats.GetClientFrameTime());
}

TEST_F(GfxDeviceStatsTest, ResetClientStatsClearsOnlyTheClientGroup)
{
    GfxDeviceStats stats;
    stats.BeginFrameStats();
    s_Now = 100.01;
    stats.EndClientFrameStats();
    Fill(stats);
    // 0.01 has no exact binary form, hence the tolerance. The assertion proves that the time was
    // non-zero, without which the zero after the reset would mean nothing.
    ASSERT_NEAR(0.01f, stats.GetClientFrameTime(), 1e-5f);

    stats.ResetClientStats();

    EXPECT_EQ(0.0f, stats.GetClientFrameTime());
    EXPECT_EQ(0u, stats.GetClient().shadowCasters);
    EXPECT_EQ(1u, stats.GetDraw().drawCalls);
    EXPECT_EQ(100u, stats.GetUploads().vertexUploadBytes);
}

TEST_F(GfxDeviceStatsTest, CopiesCarryTheirOwnGroupsOnly)
{
    GfxDeviceStats source;
    source.BeginFrameStats();
    // Render time gets 101.0 - 100.0 = 1.0 and client time gets 101.5 - 101.0 = 0.5. The values
    // differ, so a copy that took the wrong one would be noticed.
    s_Now = 101.0;
    source.EndRenderFrameStats();
    source.BeginFrameStats();
    s_Now = 101.5;
    source.EndClientFrameStats();
    Fill(source);

    GfxDeviceStats draw;
    draw.CopyAllDrawStats(source);
    EXPECT_EQ(1u, draw.GetDraw().drawCalls);
    EXPECT_EQ(1u, draw.GetRenderTargetChanges());
    EXPECT_EQ(130u, draw.GetUploads().vertexUploadBytes + draw.GetUploads().indexUploadBytes);
    EXPECT_FLOAT_EQ(1.0f, draw.GetRenderFrameTime());
    EXPECT_EQ(0u, draw.GetClient().shadowCasters);
    EXPECT_EQ(0.0f, draw.GetClientFrameTime());

    // A fresh target again, so the zeros below show which groups the client copy leaves alone.
    // Reusing the first target would hide that behind its copied draw counters.
    GfxDeviceStats client;
    client.CopyClientStats(source);
    EXPECT_EQ(5u, client.GetClient().shadowCasters);
    EXPECT_EQ(77u, client.GetClient().clearTicks);
    EXPECT_FLOAT_EQ(0.5f, client.GetClientFrameTime());
    EXPECT_EQ(0u, client.GetDraw().drawCalls);
    EXPECT_EQ(0.0f, client.GetRenderFrameTime());
}
} // namespace GfxDeviceStatsTestsFile
