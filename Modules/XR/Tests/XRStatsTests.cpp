/*
 * Tests the XR statistics through the interface table a provider would use, and checks the outcome
 * on the XRStats object itself. A source is registered first, then its stats, which get numeric
 * ids; writes are queued under the calling thread's own write frame and applied when the begin
 * frame event drains that frame. Stats, ids and frame counters are shared by the process, so the
 * fixture shuts them down before and after each test.
 */
#include "Modules/XR/XRStats.h"
#include "Modules/XR/XREngineCallbacks.h"
#include "Runtime/Core/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/Misc/PlayerLoop.h"
#include "Runtime/PluginInterface/ZeltoInterfaces.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace XRStatsTestsFile
{
// Providers reach the stats only through the registered table; every test
// starts and ends with no stats and the calling thread at write frame 0.
class XRStatsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RegisterRuntimeInitializeAndCleanup::ExecuteInitializations();
        table = reinterpret_cast<const IZeltoXRStats*>(
            GetZeltoInterfaces()->GetInterfaceSplit(kZeltoXRStatsInterfaceHigh, kZeltoXRStatsInterfaceLow));
        ASSERT_NE(nullptr, table);
        // Shut down only after the table is fetched: the interface stays registered while the
        // stats are gone, so a test can start them again through RegisterStatSource.
        XRStats::Shutdown();
    }
    void TearDown() override { XRStats::Shutdown(); }
    // The begin frame of the running loop.
    static void BeginFrame() { CallPlayerLoopFrameEvent(kFrameEventXRBeginFrame); }

    RegisterRuntimeInitializeAndCleanup::ScopedStartedRegistrarsKept m_Kept;
    const IZeltoXRStats* table = nullptr;
    // Only the addresses matter; they serve as two distinct source handles.
    int sourceA = 0, sourceB = 0;
};

// In these tests a call returns 0 on success and 2 for an unknown id or source. A name is looked
// up within its source, so GPUTime keeps id 0 when sourceA defines it twice and gets id 1 under
// sourceB.
TEST_F(XRStatsTest, IdsRunAcrossSourcesAndBadDefinitionsAreRefused)
{
    EXPECT_EQ(2, table->SetStatFloat(0, 1.0f)) << "no stat defined yet";
    EXPECT_EQ(0, table->RegisterStatSource(&sourceA));
    EXPECT_EQ(0, table->RegisterStatSource(&sourceA)) << "a second registration keeps the names";
    EXPECT_EQ(0, table->RegisterStatSource(&sourceB));
    EXPECT_EQ(0u, table->RegisterStatDefinition(&sourceA, "GPUTime", 0));
    EXPECT_EQ(0u, table->RegisterStatDefinition(&sourceA, "GPUTime", 0));
    EXPECT_EQ(1u, table->RegisterStatDefinition(&sourceB, "GPUTime", 0)) << "the same name under another source";
    // One character over the limit; the 127-character name further down is the longest accepted.
    const std::string tooLong(128, 'n');
    int unknown = 0;
    const struct { void* source; const char* name; const char* warning; } refused[] = {
        {&sourceA, nullptr, "XRStats::RegisterStatDefinition Failed. The name was invalid."},
        {&sourceA, tooLong.c_str(), "XRStats::RegisterStatDefinition Failed. The name was invalid."},
        {&unknown, "Other", "XRStats::RegisterStatDefinition failed. Subsystem handle was invalid"},
    };
    for (const auto& r : refused)
    {
        // A new capture for each case, so exactly one line is expected each time.
        ScopedLogCapture log;
        EXPECT_EQ(XRStats::kInvalidStatId, table->RegisterStatDefinition(r.source, r.name, 0));
        ASSERT_EQ(1u, log.GetLines().size());
        EXPECT_NE(std::string::npos, log.GetLines()[0].find(r.warning));
    }
    // Getting id 2 also shows that the three refused definitions used up no id.
    EXPECT_EQ(2u, table->RegisterStatDefinition(&sourceB, std::string(127, 'n').c_str(), 0)) << "127 characters are fine";
    EXPECT_EQ(2, table->SetStatFloat(3, 1.0f)) << "beyond the highest id";
    EXPECT_EQ(2, table->SetStatFloat(XRStats::kInvalidStatId, 1.0f));
    EXPECT_EQ(0, table->SetStatFloat(2, 1.0f));
    EXPECT_EQ(2, table->UnregisterStatSource(&unknown));
}

TEST_F(XRStatsTest, EightWriterThreadsAreAppliedOncePerFrameAtTheBeginFrame)
{
    constexpr int kThreads = 8;
    constexpr int kFrames = 5;
    table->RegisterStatSource(&sourceA);
    uint32_t ids[kThreads];
    for (int t = 0; t < kThreads; ++t)
        ids[t] = table->RegisterStatDefinition(&sourceA, ("Stat" + std::to_string(t)).c_str(), 0);
    // Each writer runs ahead of the main thread: all its frames at once,
    // two writes a frame, the second the one that counts.
    std::vector<std::thread> writers;
    // The write frame belongs to the thread, so each writer moves through frames 0 to 4 by itself
    // while the stats stay at frame 0. Thread 2 in its frame 3 first writes -1 and then 302, and
    // 302 must be the value applied.
    for (int t = 0; t < kThreads; ++t)
        writers.emplace_back([&, t] {
            for (int f = 0; f < kFrames; ++f)
            {
                EXPECT_EQ(0, table->SetStatFloat(ids[t], -1.0f));
                EXPECT_EQ(0, table->SetStatFloat(ids[t], float(f * 100 + t)));
                table->IncrementStatFrame();
            }
        });
    // All 80 writes are queued before the first drain, so each begin frame below has to pick out
    // those of its own frame.
    for (std::thread& w : writers)
        w.join();
    XRStats* stats = XRStats::GetIfInitialized();
    ASSERT_NE(nullptr, stats);
    for (int f = 0; f < kFrames; ++f)
    {
        SCOPED_TRACE(f);
        EXPECT_EQ(f, stats->GetFrame());
        BeginFrame();
        EXPECT_EQ(f + 1, stats->GetFrame()) << "one drain a frame";
        ASSERT_EQ(size_t(kThreads), stats->GetValues().size());
        for (int t = 0; t < kThreads; ++t)
            EXPECT_EQ(float(f * 100 + t), stats->GetValues()[t]) << "thread " << t;
    }
    EXPECT_EQ(kFrames, XRStats::GetWriteFrame()) << "the main thread's frame moved with each drain";
    // A write for a frame already closed is dropped.
    std::thread late([&] { table->SetStatFloat(ids[0], 999.0f); });  // a new thread writes for frame 0
    // Joined before the drain, so the write is certainly queued. The stats are at frame 5 by then;
    // a write tagged 0 is too old, and stat 0 keeps 400 from frame 4.
    late.join();
    BeginFrame();
    EXPECT_EQ(float((kFrames - 1) * 100), stats->GetValues()[0]);
}

// Each BeginFrame closes one frame: the first applies frame 0, the second finds no write for frame
// 1. The reset stat then falls to 0 while the other keeps its value.
TEST_F(XRStatsTest, AResetStatReadsZeroUnlessAValueForTheNextFrameIsAlreadyWaiting)
{
    table->RegisterStatSource(&sourceA);
    const uint32_t reset = table->RegisterStatDefinition(&sourceA, "Dropped", XRStats::kResetEachFrame);
    const uint32_t kept = table->RegisterStatDefinition(&sourceA, "Kept", 0);
    XRStats* stats = XRStats::GetIfInitialized();
    table->SetStatFloat(reset, 5.0f);
    table->SetStatFloat(kept, 6.0f);
    BeginFrame();
    EXPECT_EQ(5.0f, stats->GetValues()[reset]);
    BeginFrame();  // nobody wrote in frame 1
    EXPECT_EQ(0.0f, stats->GetValues()[reset]) << "reset at the frame's start";
    EXPECT_EQ(6.0f, stats->GetValues()[kept]) << "kept until written again";
    // Written for frame 3 during frame 2: survives frame 2's drain and wins over frame 3's reset.
    std::thread ahead([&] {
        // A new thread starts at write frame 0, so three increments tag its write with frame 3
        // while the stats are at frame 2.
        for (int i = 0; i < 3; ++i)
            table->IncrementStatFrame();
        table->SetStatFloat(reset, 7.0f);
    });
    ahead.join();
    BeginFrame();
    EXPECT_EQ(0.0f, stats->GetValues()[reset]);
    BeginFrame();
    EXPECT_EQ(7.0f, stats->GetValues()[reset]);
}

TEST_F(XRStatsTest, AFullQueueRefusesTheWriteAndTheLastSourceTakesTheStatsAlong)
{
    table->RegisterStatSource(&sourceA);
    const uint32_t id = table->RegisterStatDefinition(&sourceA, "Busy", 0);
    // The queue takes 2047 writes without a drain; the next one is refused with result 1 and a
    // logged line.
    for (int i = 0; i < 2047; ++i)
        ASSERT_EQ(0, table->SetStatFloat(id, float(i))) << i;
    {
        ScopedLogCapture log;
        EXPECT_EQ(1, table->SetStatFloat(id, 1.0f));
        ASSERT_EQ(1u, log.GetLines().size());
        EXPECT_NE(std::string::npos,
                  log.GetLines()[0].find("XRStats::SetStatFloat failed. Stats queue full! Stats for this frame will be lost."));
    }
    BeginFrame();
    EXPECT_EQ(2046.0f, XRStats::GetIfInitialized()->GetValues()[id]) << "the last write of the frame";
    EXPECT_EQ(0, table->SetStatFloat(id, 1.0f)) << "room again after the drain";

    // With its only source gone the stats object is destroyed, along with the write still queued.
    // The highest id returns to -1 and the write frame to 0.
    EXPECT_EQ(0, table->UnregisterStatSource(&sourceA));
    EXPECT_EQ(nullptr, XRStats::GetIfInitialized());
    EXPECT_EQ(-1, XRStats::GetHighestStatId());
    EXPECT_EQ(0, XRStats::GetWriteFrame());
    BeginFrame();  // the begin frame no longer reaches the destroyed stats
    table->RegisterStatSource(&sourceB);
    EXPECT_EQ(0u, table->RegisterStatDefinition(&sourceB, "Busy", 0)) << "ids start again";
    EXPECT_EQ(0, XRStats::GetIfInitialized()->GetFrame());
}
} // namespace XRStatsTestsFile
