#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/ObjectSerialize.h"
#include "Runtime/Misc/TimeManager.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace TimeManagerTestsFile
{

namespace TimeManagerTests
{
    // A clock the test sets; every reading of the manager goes through it.
    struct FakeClock
    {
        double now = 10.0;
        static double Read(void* userData) { return static_cast<FakeClock*>(userData)->now; }
    };

    // A manager on the test's clock, reset as when the first scene starts.
    struct ClockedManager
    {
        FakeClock clock;
        TimeManager manager{kMemManager, kObjectCreationDefault};
        ClockedManager()
        {
            manager.SetTimeSource(&FakeClock::Read, &clock);
            manager.ResetTime(true);
        }
        void FrameAt(double now)
        {
            clock.now = now;
            manager.Update();
        }
        int FixedSteps()
        {
            int steps = 0;
            while (manager.StepFixedTime() && steps < 1000)
                ++steps;
            return steps;
        }
    };

    struct CollectorLog
    {
        static std::vector<uint64_t>& Budgets()
        {
            static std::vector<uint64_t> s_Budgets;
            return s_Budgets;
        }
        static bool Incremental() { return true; }
        static void Collect(uint64_t budget) { Budgets().push_back(budget); }
    };

    struct FrameRow
    {
        double now;
        double curFrameTime;
        float deltaTime;
        int64_t frameCount;
    };
}

// Reset at 10 s; the first frame only measures, the second steps a nominal
// 0.02 s, then real time (scale 1), the 1/3 s clamp on a 2 s frame, the
// 1e-5 s floor, and measuring on from the end of the long frame.
TEST(TimeManager, DynamicClockTable)
{
    using namespace TimeManagerTests;
    ClockedManager t;
    const float third = 1.0f / 3.0f;
    const FrameRow rows[] = {
        {10.5, 0.0, 0.02f, 1},
        {11.0, 0.02, 0.02f, 2},
        {11.05, 0.07, 0.05f, 3},
        {13.05, 0.07 + double(third), third, 4},
        {13.050000001, 0.07 + double(third) + 1e-5, 1e-5f, 5},
        {13.150000001, 0.07 + double(third) + 1e-5 + 0.1, 0.1f, 6},
    };
    for (const FrameRow& row : rows)
    {
        t.FrameAt(row.now);
        const TimeClock& clock = t.manager.GetActiveClock();
        EXPECT_NEAR(row.curFrameTime, clock.curFrameTime, 1e-9) << "at " << row.now;
        EXPECT_NEAR(row.deltaTime, clock.deltaTime, 1e-6) << "at " << row.now;
        EXPECT_EQ(row.frameCount, t.manager.GetFrameCount());
        EXPECT_EQ(int32_t(row.frameCount), t.manager.GetFrameNumber());
        EXPECT_NEAR(row.now - 10.0, t.manager.GetDynamicClock().unscaledTime, 1e-9);
    }
    EXPECT_EQ(1.0f / t.manager.GetDeltaTime(), t.manager.GetInvDeltaTime());
}

TEST(TimeManager, ScaledStepsAndAStoppedClock)
{
    using namespace TimeManagerTests;
    ClockedManager t;
    t.FrameAt(10.1);
    t.FrameAt(10.2);
    t.manager.SetTimeScale(0.5f);
    t.FrameAt(10.3);
    EXPECT_NEAR(0.02 + 0.05, t.manager.GetFrameTime(), 1e-7);
    // The clamp applies before scaling.
    t.FrameAt(12.3);
    EXPECT_NEAR(0.07 + 0.5 * double(1.0f / 3.0f), t.manager.GetFrameTime(), 1e-7);

    t.manager.SetTimeScale(0.0f);
    const double frozen = t.manager.GetFrameTime();
    t.FixedSteps();
    const double fixedUnscaled = t.manager.GetFixedClock().unscaledTime;
    t.FrameAt(12.4);
    EXPECT_EQ(frozen, t.manager.GetFrameTime());
    EXPECT_EQ(0.0f, t.manager.GetDeltaTime());
    EXPECT_EQ(1.0f, t.manager.GetInvDeltaTime());
    EXPECT_EQ(0, t.FixedSteps()) << "fixed steps stop once they caught up";
    EXPECT_EQ(fixedUnscaled, t.manager.GetFixedClock().unscaledTime);
}

// A frame shorter than the 1e-5 s floor advances by the floor scaled by the
// time scale, whatever the scale, and never by the real time it took.
TEST(TimeManager, AFrameShorterThanTheFloorStepsTheScaledFloor)
{
    using namespace TimeManagerTests;
    for (const float scale : {0.5f, 1.0f, 3.0f})
    {
        SCOPED_TRACE(scale);
        ClockedManager t;
        t.FrameAt(10.1);
        t.FrameAt(10.2);
        t.manager.SetTimeScale(scale);
        const double before = t.manager.GetFrameTime();
        t.FrameAt(10.2 + 2e-6);
        EXPECT_NEAR(before + double(scale) * 1e-5, t.manager.GetFrameTime(), 1e-11);
        EXPECT_NEAR(scale * 1e-5f, t.manager.GetDeltaTime(), 1e-10f);
    }
}

// Frames at real times after a reset, and the fixed steps each one runs.
TEST(TimeManager, FixedStepTable)
{
    using namespace TimeManagerTests;
    ClockedManager t;
    struct Row
    {
        double now;
        int steps;
        double fixedTime;
    };
    const Row rows[] = {
        {10.0, 1, 0.0},    // the first step after a reset runs at fixed time 0
        {10.5, 0, 0.0},    // first frame: game time stays 0
        {11.0, 1, 0.02},   // 0.02
        {11.05, 2, 0.06},  // 0.07
    };
    for (size_t i = 0; i < 4; ++i)
    {
        const Row& row = rows[i];
        if (i > 0)
            t.FrameAt(row.now);
        EXPECT_EQ(row.steps, t.FixedSteps()) << "frame " << i;
        EXPECT_NEAR(row.fixedTime, t.manager.GetFixedTime(), 1e-7) << "frame " << i;
        EXPECT_FALSE(t.manager.IsInFixedTimeStep());
        EXPECT_EQ(t.manager.GetFrameTime(), t.manager.GetCurTime()) << "the dynamic clock is active again";
    }
    // A 2 s frame: at most 1/3 s of game time, so 16 or 17 steps of 0.02 s.
    t.FrameAt(13.05);
    const int steps = t.FixedSteps();
    EXPECT_GE(steps, 16);
    EXPECT_LE(steps, 17);
}

TEST(TimeManager, FixedStepReportsItsOwnClockWhileItRuns)
{
    using namespace TimeManagerTests;
    ClockedManager t;
    t.FixedSteps();
    t.FrameAt(10.5);
    t.FrameAt(11.0);
    t.FrameAt(11.05);
    ASSERT_TRUE(t.manager.StepFixedTime());
    EXPECT_TRUE(t.manager.IsInFixedTimeStep());
    EXPECT_NEAR(0.02, t.manager.GetCurTime(), 1e-7);
    EXPECT_EQ(0.02f, t.manager.GetDeltaTime());
    // Real time of the step: the frame's real time less the game time still ahead.
    EXPECT_NEAR(1.05 - 0.05, t.manager.GetFixedClock().unscaledTime, 1e-7);
}

TEST(TimeManager, SceneLoadAndPauseRestartStepping)
{
    using namespace TimeManagerTests;
    ClockedManager t;
    t.FrameAt(10.1);
    t.FrameAt(10.2);
    t.FrameAt(10.25);
    const double loaded = t.manager.GetFrameTime();
    t.manager.DidFinishLoadingScene();
    EXPECT_EQ(-loaded, t.manager.GetLevelLoadOffset());
    t.FrameAt(25.0);  // a long load
    EXPECT_EQ(loaded, t.manager.GetFrameTime());
    EXPECT_EQ(0.0, t.manager.GetTimeSinceSceneLoad());
    t.manager.SetTimeScale(2.0f);
    t.FrameAt(26.0);
    EXPECT_NEAR(loaded + 0.04, t.manager.GetFrameTime(), 1e-9);
    EXPECT_NEAR(0.04, t.manager.GetTimeSinceSceneLoad(), 1e-9);
}

TEST(TimeManager, SmoothingRestartsAfterAPause)
{
    using namespace TimeManagerTests;
    ClockedManager t;
    t.FrameAt(10.1);
    t.FrameAt(10.2);
    t.FrameAt(10.3);
    t.FrameAt(10.32);
    EXPECT_NE(t.manager.GetDeltaTime(), t.manager.GetSmoothDeltaTime());
    t.manager.SetPause(true);
    t.FrameAt(11.0);
    EXPECT_EQ(0.0f, t.manager.GetDynamicClock().smoothingWeight);
    t.FrameAt(11.05);
    EXPECT_FLOAT_EQ(0.05f, t.manager.GetDeltaTime());
    EXPECT_FLOAT_EQ(t.manager.GetDeltaTime(), t.manager.GetSmoothDeltaTime());
    t.FrameAt(11.06);
    EXPECT_GT(t.manager.GetSmoothDeltaTime(), t.manager.GetDeltaTime()) << "then it smooths again";
}

TEST(TimeManager, ResetTimeOutsidePlayModeAndAfterSettings)
{
    using namespace TimeManagerTests;
    ClockedManager t;
    t.manager.SetFixedDeltaTime(0.05f);
    t.manager.ResetTime(false);
    EXPECT_EQ(0.0f, t.manager.GetDeltaTime());
    EXPECT_EQ(0.0f, t.manager.GetInvDeltaTime());
    EXPECT_EQ(0.05f, t.manager.GetFixedClock().unscaledDeltaTime);
    EXPECT_FLOAT_EQ(20.0f, t.manager.GetFixedClock().invDeltaTime);
    t.manager.AwakeFromLoad(kDefaultAwakeFromLoad);
    EXPECT_EQ(0.05f, t.manager.GetFixedClock().smoothDeltaTime);
}

TEST(TimeManager, CheckConsistencyTable)
{
    struct Row
    {
        float fixed, maxAllowed, maxParticle;
        float expectFixed, expectMaxAllowed, expectMaxParticle;
    };
    const Row rows[] = {
        {0.0f, 0.3f, 0.03f, 0.0001f, 0.3f, 0.03f},
        {50.0f, 0.3f, 0.03f, 10.0f, 10.0f, 10.0f},
        {0.02f, 0.01f, 0.5f, 0.02f, 0.02f, 0.5f},
        {-1.0f, 0.00001f, 0.0f, 0.0001f, 0.0001f, 0.0001f},
        {0.00001f, 0.3f, 0.03f, 0.0001f, 0.3f, 0.03f},
        {std::numeric_limits<float>::quiet_NaN(), 0.3f, 0.03f, 0.0001f, 0.3f, 0.03f},
    };
    for (const Row& row : rows)
    {
        TimeManager manager(kMemManager, kObjectCreationDefault);
        manager.SetFixedDeltaTime(row.fixed);
        manager.SetMaximumDeltaTime(row.maxAllowed);
        manager.SetMaximumParticleDeltaTime(row.maxParticle);
        ScopedLogCapture log;
        manager.CheckConsistency();
        // Only a step that is not positive is repaired with a warning; a
        // step too small or too large is merely clamped.
        EXPECT_EQ(!(row.fixed > 0.0f), log.Contains("Fixed Timestep")) << row.fixed;
        EXPECT_EQ(row.expectFixed, manager.GetFixedDeltaTime()) << row.fixed;
        EXPECT_EQ(row.expectMaxAllowed, manager.GetMaximumDeltaTime()) << row.fixed;
        EXPECT_EQ(row.expectMaxParticle, manager.GetMaximumParticleDeltaTime()) << row.fixed;
    }
    TimeManager manager(kMemManager, kObjectCreationDefault);
    manager.SetTimeScale(3.0f);
    manager.Reset();
    EXPECT_EQ(0.02f, manager.GetFixedDeltaTime());
    EXPECT_EQ(1.0f / 3.0f, manager.GetMaximumDeltaTime());
    EXPECT_EQ(1.0f, manager.GetTimeScale());
    EXPECT_EQ(0.03f, manager.GetMaximumParticleDeltaTime());
}

// 120 frames started every 1/64 s, each taking 5 ms: nothing is collected
// until the ring of frame starts holds 99 starts, then each frame end hands the
// collector the time left before the fastest interval, less 1 ms.
TEST(TimeManager, FrameEndFeedsTheCollectorItsBudget)
{
    using namespace TimeManagerTests;
    ClockedManager t;
    const TimeManager::IncrementalCollector collector = {&CollectorLog::Incremental, &CollectorLog::Collect};
    t.manager.SetIncrementalCollector(&collector);
    CollectorLog::Budgets().clear();
    const double interval = 1.0 / 64.0;
    for (int frame = 0; frame < 120; ++frame)
    {
        const double start = 20.0 + frame * interval;
        t.clock.now = start;
        t.manager.Sync(TimeManager::kSyncPlayerLoopStart);
        t.manager.Sync(TimeManager::kSyncInitialization);
        t.manager.Update();
        t.clock.now = start + 0.005;
        t.manager.Sync(TimeManager::kSyncPlayerLoopEnd);
        // 99 frame starts fill every interval but the one that joins the
        // newest entry to the oldest, which is never measured.
        if (frame < 98)
        {
            EXPECT_TRUE(CollectorLog::Budgets().empty()) << "frame " << frame;
        }
    }
    ASSERT_FALSE(CollectorLog::Budgets().empty());
    EXPECT_NEAR((interval - 0.005 - 0.001) * 1e9, double(CollectorLog::Budgets().back()), 2.0);

    // A frame slower than the fastest interval still gets 1 ms.
    t.clock.now += 1.0;
    t.manager.Sync(TimeManager::kSyncPlayerLoopStart);
    t.manager.Update();
    t.clock.now += 0.1;
    t.manager.Sync(TimeManager::kSyncPlayerLoopEnd);
    EXPECT_EQ(uint64_t(1000000), CollectorLog::Budgets().back());
    CollectorLog::Budgets().clear();
    t.manager.SetIncrementalCollector(nullptr);
}

TEST(TimeManager, ReadersFindTheInstalledClockThenTheManagerThenAStoppedClock)
{
    TimeManager* previous = SetTimeManager(nullptr);
    Object* previousSlot = GetManagerPtrFromContext(ManagerContext::kTimeManager);
    {
        TimeManager manager(kMemManager, kObjectCreationDefault);
        SetManagerPtrInContext(ManagerContext::kTimeManager, nullptr);
        EXPECT_EQ(0.0, GetTimeManager().GetCurTime());
        EXPECT_EQ(nullptr, GetTimeManagerPtr());
        SetManagerPtrInContext(ManagerContext::kTimeManager, &manager);
        EXPECT_EQ(&manager, &GetTimeManager());
        ManualTimeManager manual;
        manual.BeginFrame(4.0);
        SetTimeManager(&manual);
        EXPECT_EQ(4.0, GetTimeManager().GetCurTime());
        SetTimeManager(nullptr);
        SetManagerPtrInContext(ManagerContext::kTimeManager, previousSlot);
    }
    SetTimeManager(previous);
}

TEST(TimeManager, SettingsRoundTrip)
{
    TimeManager written(kMemManager, kObjectCreationDefault);
    written.SetFixedDeltaTime(0.0125f);
    written.SetMaximumDeltaTime(0.25f);
    written.SetTimeScale(0.5f);
    written.SetMaximumParticleDeltaTime(0.05f);
    StreamedBinaryWrite writer;
    written.VirtualRedirectTransfer(writer);
    const dynamic_array<uint8_t> bytes(writer.GetBuffer());
    ASSERT_EQ(16u, bytes.size()) << "four floats, no version";
    float stored[4];
    std::memcpy(stored, bytes.data(), sizeof(stored));
    EXPECT_EQ(0.0125f, stored[0]) << "Fixed Timestep";
    EXPECT_EQ(0.25f, stored[1]) << "Maximum Allowed Timestep";
    EXPECT_EQ(0.5f, stored[2]) << "m_TimeScale";
    EXPECT_EQ(0.05f, stored[3]) << "Maximum Particle Timestep";

    TimeManager read(kMemManager, kObjectCreationDefault);
    StreamedBinaryRead reader(bytes.data(), bytes.size());
    read.VirtualRedirectTransfer(reader);
    read.AwakeFromLoad(kDidLoadFromDisk);
    ASSERT_FALSE(reader.HasFailed());
    EXPECT_EQ(0.0125f, read.GetFixedDeltaTime());
    EXPECT_EQ(0.25f, read.GetMaximumDeltaTime());
    EXPECT_EQ(0.5f, read.GetTimeScale());
    EXPECT_EQ(0.05f, read.GetMaximumParticleDeltaTime());
    EXPECT_EQ(80.0f, read.GetFixedClock().invDeltaTime);
}
} // namespace TimeManagerTestsFile
