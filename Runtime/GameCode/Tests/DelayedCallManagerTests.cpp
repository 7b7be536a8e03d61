/*
 * Drives a DelayedCallManager from a hand-set clock and checks which calls run, in what order, and
 * when their user data is released. Scheduled calls carry a Probe as user data: Call appends its
 * name to the fixture's log, and Cleanup raises the fixture's counter. Frame moves the clock,
 * empties the log, runs one Update and returns the names logged, so a test reads as frames with
 * expected names. The fixture installs its clock as the time manager for the length of a test and
 * puts the previous one back afterwards.
 */
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/GameCode/DelayedCallManager.h"
#include "Runtime/Misc/TimeManager.h"
#include "Runtime/Scripting/ManagedTempMemScope.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace DelayedCallManagerTestsFile
{

namespace
{
    // What one record does when called: log its name, then run an optional action.
    struct Probe
    {
        std::string name;
        // Call writes through this pointer without a null test, and Cleanup does the same with
        // `cleanups`; NewProbe sets both.
        std::vector<std::string>* log = nullptr;
        int* cleanups = nullptr;
        // With this default a one-shot call ends without its cleanup being run; a test that wants
        // the cleanup sets kCallObjectCleanup.
        DelayedCallManager::CallObjectState result = DelayedCallManager::kCallObjectDone;
        std::function<void()> action;
    };

    DelayedCallManager::CallObjectState Call(Object*, void* userData)
    {
        Probe& probe = *static_cast<Probe*>(userData);
        // The name goes in before the action runs, so the log shows the order in which calls start
        // even when the action schedules or cancels others.
        probe.log->push_back(probe.name);
        if (probe.action)
            probe.action();
        // Read after the action, so an action may still change what its own call returns.
        return probe.result;
    }

    // Behaves like Call but is a separate function, which lets a test cancel or look up records by
    // callback and leave those of Call alone.
    DelayedCallManager::CallObjectState OtherCall(Object* object, void* userData) { return Call(object, userData); }

    void Cleanup(void* userData)
    {
        Probe& probe = *static_cast<Probe*>(userData);
        // Counts only and frees nothing: the probes belong to m_Probes and stay readable after
        // their release.
        ++*probe.cleanups;
    }

    class DelayedCallManagerTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // Must come before the two Produce calls, which create engine objects.
            EnsureObjectSystemInitialized();
            m_PreviousClock = SetTimeManager(&m_Clock);
            m_Manager = Object::Produce<DelayedCallManager>();
            m_Target = Object::Produce<TestAsset>();
        }
        void TearDown() override
        {
            // Records still queued run their cleanup here, while the probes and the counter they
            // point to are alive.
            m_Manager->ClearAll();
            DestroySingleObject(m_Manager);
            // Null when the test has destroyed the target itself; destroying it again would be a
            // double delete.
            if (m_Target != nullptr)
                DestroySingleObject(m_Target);
            // m_Clock dies with the fixture, so leaving it installed would give later code a
            // dangling time manager.
            SetTimeManager(m_PreviousClock);
        }

        Probe& NewProbe(const std::string& name)
        {
            // Each probe has its own heap block because the manager keeps its raw address and
            // tests hold references to it; storing probes by value would move them when the vector
            // grows.
            m_Probes.push_back(std::make_unique<Probe>());
            Probe& probe = *m_Probes.back();
            probe.name = name;
            probe.log = &m_Log;
            probe.cleanups = &m_Cleanups;
            return probe;
        }
        // Every record made here has Cleanup attached, so it can count towards m_Cleanups. A
        // repeat of 0 makes the call one-shot.
        bool Schedule(const std::string& name, float delay, int mode = DelayedCallManager::kRunDynamicFrameRate, float repeat = 0.0f)
        {
            return m_Manager->CallDelayed(&Call, m_Target, delay, &NewProbe(name), repeat, &Cleanup, mode);
        }
        // One frame: the clock moves to `time`, then the dynamic-frame-rate step runs.
        std::vector<std::string> Frame(double time, int mask = DelayedCallManager::kRunDynamicFrameRate)
        {
            m_Clock.BeginFrame(time);
            // Cleared on each frame so the result holds this update's names alone; m_Cleanups is
            // not reset and adds up over the whole test.
            m_Log.clear();
            m_Manager->Update(mask);
            return m_Log;
        }

        ManualTimeManager m_Clock;
        TimeManager* m_PreviousClock = nullptr;
        DelayedCallManager* m_Manager = nullptr;
        TestAsset* m_Target = nullptr;
        std::vector<std::unique_ptr<Probe> > m_Probes;
        std::vector<std::string> m_Log;
        int m_Cleanups = 0;
    };

    typedef std::vector<std::string> Names;

    TEST_F(DelayedCallManagerTest, RunsDueRecordsByTimeAndEqualTimesInSchedulingOrder)
    {
        // Scheduled first but due last, so running in plain scheduling order would fail the test.
        // The frame at 1.0 also shows that a record is due when its time equals the clock.
        Schedule("late", 2.0f);
        Schedule("first", 1.0f);
        Schedule("second", 1.0f);
        Schedule("third", 1.0f);
        EXPECT_EQ(Frame(0.5), Names{});
        EXPECT_EQ(Frame(1.0), (Names{"first", "second", "third"}));
        EXPECT_EQ(Frame(3.0), Names{"late"});
        EXPECT_EQ(m_Manager->GetRecordCount(), 0u);
    }

    TEST_F(DelayedCallManagerTest, RunsOnlyInTheStepsItsModeSelects)
    {
        Schedule("dynamic", 0.0f, DelayedCallManager::kRunDynamicFrameRate);
        Schedule("startup", 0.0f, DelayedCallManager::kRunStartupFrame);
        // Both records are due at 1.0, so the mask alone decides. "dynamic" has to stay queued
        // through two updates that do not select it and still run in the third.
        EXPECT_EQ(Frame(1.0, DelayedCallManager::kRunStartupFrame), Names{"startup"});
        EXPECT_EQ(Frame(1.0, DelayedCallManager::kRunFixedFrameRate | DelayedCallManager::kEndOfFrame), Names{});
        EXPECT_EQ(Frame(1.0, DelayedCallManager::kRunDynamicFrameRate), Names{"dynamic"});
    }

    TEST_F(DelayedCallManagerTest, ACallScheduledByACallbackWaitsForTheNextUpdate)
    {
        Probe& outer = NewProbe("outer");
        outer.action = [this] { Schedule("inner", 0.0f); };
        // Scheduled directly rather than through Schedule, because the test needs the probe to
        // attach an action to it.
        m_Manager->CallDelayed(&Call, m_Target, 0.0f, &outer, 0.0f, nullptr, DelayedCallManager::kRunDynamicFrameRate);
        EXPECT_EQ(Frame(1.0), Names{"outer"});
        // The clock stays at 1.0, so "inner" was already due in the frame before; only its being
        // scheduled during that update held it back.
        EXPECT_EQ(Frame(1.0), Names{"inner"});
    }

    // The walk reaches a record scheduled during it when another due record
    // still follows the scheduling one: the update stamp alone holds it back.
    TEST_F(DelayedCallManagerTest, ACallScheduledWhileOtherDueRecordsRemainWaitsForTheNextUpdate)
    {
        Probe& outer = NewProbe("outer");
        outer.action = [this] { Schedule("inner", 0.0f); };
        m_Manager->CallDelayed(&Call, m_Target, 1.0f, &outer, 0.0f, nullptr, DelayedCallManager::kRunDynamicFrameRate);
        // Due at 1.0, whereas "inner" is scheduled at clock 2.0 with no delay and so is due at
        // 2.0. It sorts behind this record, and the walk meets it in the same update.
        Schedule("after", 1.0f);
        EXPECT_EQ(Frame(2.0), (Names{"outer", "after"}));
        EXPECT_EQ(Frame(2.0), Names{"inner"});
    }

    TEST_F(DelayedCallManagerTest, NotBeforeNextFrameHoldsTheCallOneFrame)
    {
        // The frame is begun by hand because Frame would start another one; scheduling and the
        // first update have to fall in the same frame.
        m_Clock.BeginFrame(1.0);
        Schedule("next", 0.0f, DelayedCallManager::kRunDynamicFrameRate | DelayedCallManager::kNotBeforeNextFrame);
        m_Log.clear();
        m_Manager->Update(DelayedCallManager::kRunDynamicFrameRate);
        EXPECT_EQ(m_Log, Names{});
        // Begins a new frame at the same time 1.0, so it is the change of frame, not of time, that
        // releases the call.
        EXPECT_EQ(Frame(1.0), Names{"next"});
    }

    // A repeating call runs at most once per update; when it falls behind it
    // skips the missed repetitions and keeps its phase.
    TEST_F(DelayedCallManagerTest, RepeatingCallRunsAtMostOncePerUpdateAndKeepsItsPhase)
    {
        // All times in this test are sums of powers of two, exact in float and double, so the
        // comparisons at equal times do not depend on rounding.
        ASSERT_TRUE(Schedule("tick", 0.25f, DelayedCallManager::kRunDynamicFrameRate, 0.25f));
        struct Row
        {
            double frameTime;
            int runs;
        };
        // Due at 0.25, 0.5, ...: a frame at 0.75 runs the 0.5 call once (the
        // 0.75 one is not run again in the same update); a frame at 10 after a
        // long pause runs it once, and the next due time is 10.25, not 1.25.
        const Row rows[] = {{0.125, 0}, {0.25, 1}, {0.375, 0}, {0.75, 1}, {0.875, 0}, {1.0, 1},
                            {10.0, 1}, {10.125, 0}, {10.25, 1}, {10.5, 1}, {10.625, 0}};
        // The run at 0.75 takes the 0.5 call and moves the due time to 1.0, hence no run at 0.875
        // and one at 1.0.
        for (const Row& row : rows)
            EXPECT_EQ(int(Frame(row.frameTime).size()), row.runs) << "frame at " << row.frameTime;
        EXPECT_EQ(m_Manager->GetRecordCount(), 1u);
        // The repeating record is still queued, so its user data must not have been released by
        // any of its runs.
        EXPECT_EQ(m_Cleanups, 0);
    }

    TEST_F(DelayedCallManagerTest, RefusesRepeatRatesThatAreNotPositive)
    {
        struct Row
        {
            bool repeatingEntry;
            float rate;
        };
        const float kInf = std::numeric_limits<float>::infinity();
        const float kNaN = std::numeric_limits<float>::quiet_NaN();
        // Zero appears only in the CallRepeating rows, since CallDelayed takes it as "no repeat".
        // NaN is listed because it compares false with everything, so a plain `rate <= 0` test
        // would let it through.
        const Row rows[] = {
            {true, 0.0f}, {true, -0.0f}, {true, -1.0f}, {true, -1e-30f}, {true, kNaN}, {true, kInf},
            {false, -1.0f}, {false, -1e-30f}, {false, kNaN}, {false, -kInf},
        };
        for (const Row& row : rows)
        {
            ScopedLogCapture capture;
            // Reset for each row, so every refusal has to release its own user data exactly once.
            m_Cleanups = 0;
            Probe& probe = NewProbe("refused");
            const bool scheduled = row.repeatingEntry
                ? m_Manager->CallRepeating(&Call, m_Target, 0.0f, &probe, row.rate, &Cleanup, DelayedCallManager::kRunDynamicFrameRate)
                : m_Manager->CallDelayed(&Call, m_Target, 0.0f, &probe, row.rate, &Cleanup, DelayedCallManager::kRunDynamicFrameRate);
            EXPECT_FALSE(scheduled) << row.repeatingEntry << " " << row.rate;
            EXPECT_TRUE(capture.Contains("repeat rate")) << row.rate;
            EXPECT_EQ(m_Cleanups, 1) << "the refused call's user data is released";
            EXPECT_EQ(m_Manager->GetRecordCount(), 0u);
        }
        // Even a frame long after the due times runs nothing, so no refused call was queued.
        EXPECT_EQ(Frame(100.0), Names{});
    }

    TEST_F(DelayedCallManagerTest, ARecordOfADestroyedObjectIsDroppedWithItsCleanup)
    {
        Schedule("gone", 0.0f);
        DestroySingleObject(m_Target);
        m_Target = nullptr;
        EXPECT_EQ(Frame(1.0), Names{});
        EXPECT_EQ(m_Cleanups, 1);
        EXPECT_EQ(m_Manager->GetRecordCount(), 0u);
    }

    TEST_F(DelayedCallManagerTest, OneShotCleanupRunsOnlyWhenTheCallbackAsksForIt)
    {
        // Both records have Cleanup attached, but this one returns kCallObjectDone, so a count of
        // 1 belongs to "release" alone.
        Schedule("keep", 0.0f);
        Probe& release = NewProbe("release");
        release.result = DelayedCallManager::kCallObjectCleanup;
        m_Manager->CallDelayed(&Call, m_Target, 0.0f, &release, 0.0f, &Cleanup, DelayedCallManager::kRunDynamicFrameRate);
        EXPECT_EQ(Frame(1.0), (Names{"keep", "release"}));
        EXPECT_EQ(m_Cleanups, 1);
    }

    TEST_F(DelayedCallManagerTest, ACallbackMayCancelTheRecordThatFollowsIt)
    {
        Probe& canceller = NewProbe("canceller");
        m_Manager->CallDelayed(&Call, m_Target, 0.0f, &canceller, 0.0f, nullptr, DelayedCallManager::kRunDynamicFrameRate);
        Probe& victim = NewProbe("victim");
        m_Manager->CallDelayed(&OtherCall, m_Target, 0.0f, &victim, 0.0f, &Cleanup, DelayedCallManager::kRunDynamicFrameRate);
        Schedule("survivor", 0.0f);
        const int32_t id = m_Target->GetInstanceID();
        // The action can be set after scheduling because it is read only when the call runs. The
        // cancel goes by callback, with no match function, so it hits "victim" and spares
        // "survivor", which uses Call.
        canceller.action = [this, id] { m_Manager->CancelCallDelayed(id, &OtherCall, nullptr, nullptr); };
        EXPECT_EQ(Frame(1.0), (Names{"canceller", "survivor"}));
        EXPECT_EQ(m_Cleanups, 1);
    }

    TEST_F(DelayedCallManagerTest, CancelAndHasHonourTheMatchFunction)
    {
        Probe& a = NewProbe("a");
        Probe& b = NewProbe("b");
        m_Manager->CallDelayed(&Call, m_Target, 1.0f, &a, 0.0f, &Cleanup, DelayedCallManager::kRunDynamicFrameRate);
        m_Manager->CallDelayed(&Call, m_Target, 1.0f, &b, 0.0f, &Cleanup, DelayedCallManager::kRunDynamicFrameRate);
        m_Manager->CallDelayed(&OtherCall, m_Target, 1.0f, &NewProbe("c"), 0.0f, &Cleanup, DelayedCallManager::kRunDynamicFrameRate);
        // Compares user data by address, which tells "a" from "b" although they share target and
        // callback.
        auto same = [](void* record, void* wanted) { return record == wanted; };
        const int32_t id = m_Target->GetInstanceID();
        EXPECT_TRUE(m_Manager->HasDelayedCall(id, &Call, same, &b));
        m_Manager->CancelCallDelayed(id, &Call, same, &b);
        EXPECT_FALSE(m_Manager->HasDelayedCall(id, &Call, same, &b));
        EXPECT_TRUE(m_Manager->HasDelayedCall(id, &Call, nullptr, nullptr));
        EXPECT_EQ(m_Cleanups, 1);
        // An id that is not the target's must remove nothing: "a" and "c" remain, giving 2.
        m_Manager->CancelCallDelayed(id + 2, &Call, nullptr, nullptr);
        EXPECT_EQ(m_Manager->GetRecordCount(), 2u);
        // Removes the records of both callbacks in one call; the cleanups go from 1 to 3.
        m_Manager->CancelCallDelayed2(id, &Call, &OtherCall);
        EXPECT_EQ(m_Manager->GetRecordCount(), 0u);
        EXPECT_EQ(m_Cleanups, 3);
    }

    TEST_F(DelayedCallManagerTest, CallbacksRunInsideATempMemoryScope)
    {
        ManagedTempMemScope* seen = nullptr;
        ASSERT_TRUE(Schedule("a", 0.0f));
        // The last probe is the one Schedule has just made; its action is filled in before the
        // frame runs it.
        m_Probes.back()->action = [&] { seen = ManagedTempMemScope::GetCurrent(); };
        // Shows that no scope is open beforehand, so the one seen in the callback comes from the
        // update.
        ASSERT_EQ(ManagedTempMemScope::GetCurrent(), nullptr);
        EXPECT_EQ(Frame(1.0), Names{"a"});
        // The scope has ended by now, so the pointer may be compared but not followed.
        EXPECT_NE(seen, nullptr) << "the update opens a scope for the calls";
        EXPECT_EQ(ManagedTempMemScope::GetCurrent(), nullptr) << "and closes it when it ends";
    }

    TEST_F(DelayedCallManagerTest, ClearingRunsOnlyRunOnClearRecordsAndReleasesAll)
    {
        // All three are due far ahead, so whatever runs does so because of the clear. Only
        // "destroy" is called, yet all three are cleaned up, whether called or not.
        Schedule("destroy", 10.0f, 67);
        Schedule("invoke", 10.0f, 3);
        Schedule("repeat", 10.0f, 2, 1.0f);
        m_Log.clear();
        m_Manager->ClearAll();
        EXPECT_EQ(m_Log, Names{"destroy"});
        EXPECT_EQ(m_Cleanups, 3);
        EXPECT_EQ(m_Manager->GetRecordCount(), 0u);
    }

    TEST_F(DelayedCallManagerTest, TheTimeBaseFollowsTheMode)
    {
        m_Clock.BeginFrame(10.0);
        // The fixed time lags the frame time: "fixed" becomes due at 9.98 and "dynamic" at 10.0,
        // though both have no delay.
        m_Clock.SetFixedTime(9.98);
        Schedule("fixed", 0.0f, DelayedCallManager::kRunFixedFrameRate);
        Schedule("dynamic", 0.0f, DelayedCallManager::kRunDynamicFrameRate);
        m_Clock.SetInFixedStep(true);
        m_Log.clear();
        // The mask selects both modes, so only the due times can tell the records apart.
        m_Manager->Update(DelayedCallManager::kRunFixedFrameRate | DelayedCallManager::kRunDynamicFrameRate);
        // At the fixed time 9.98 only the record based on it is due.
        EXPECT_EQ(m_Log, Names{"fixed"});
        // Outside the fixed step the manager works with the frame time again, and at 10.0 the
        // second record is due.
        m_Clock.SetInFixedStep(false);
        EXPECT_EQ(Frame(10.0), Names{"dynamic"});
    }
}
} // namespace DelayedCallManagerTestsFile
