/*
 * Tests the engine's Thread wrapper, from starting, quitting and joining through names and
 * priorities to the rounding of sleep times. Many tests hand a Probe to one of three thread
 * functions, which record in it what they saw. The atomic fields let a test follow a thread that
 * is still running, while the plain ones are read after WaitForExit. Names and scheduling are read
 * back through pthread calls, so those checks see what the system applied and not just what Thread
 * reports.
 */
#include "Runtime/Threads/Thread.h"
#include "Runtime/Threads/Tests/ThreadTestUtilities.h"
#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

// Its own namespace: test files share translation units in unity builds.
namespace ThreadTestsFile
{

using threadtest::WaitUntil;

namespace
{
    // Carries results from a thread function back to the test. The starting values differ from
    // what the tests expect, so a function that never ran cannot pass: policy and schedulingValue
    // start at -1 and onMainThread at true.
    struct Probe
    {
        // Must be set before Run when RunUntilQuit is used, because that function dereferences it.
        Thread* thread = nullptr;
        std::atomic<int> calls{0};
        std::atomic<bool> sawQuit{false};
        char name[32] = {};
        int policy = -1;
        int schedulingValue = -1;
        bool onMainThread = true;
    };

    void* CountCall(void* user)
    {
        static_cast<Probe*>(user)->calls.fetch_add(1);
        return user;
    }

    // The call is counted before the loop, which tells the test that the function has been
    // entered. sawQuit is set only after the loop has seen the quit flag, so it proves that the
    // thread ended by itself.
    void* RunUntilQuit(void* user)
    {
        Probe* probe = static_cast<Probe*>(user);
        probe->calls.fetch_add(1);
        while (!probe->thread->IsQuitSignaled())
            CurrentThread::SleepForSeconds(0.001);
        probe->sawQuit = true;
        return nullptr;
    }

    // Has to run on the thread under test, since it asks the system about the calling thread. The
    // name buffer is longer than the 16 bytes Linux uses, so a shortened name was not cut here.
    void* InspectSelf(void* user)
    {
        Probe* probe = static_cast<Probe*>(user);
        pthread_getname_np(pthread_self(), probe->name, sizeof(probe->name));
        sched_param parameters;
        pthread_getschedparam(pthread_self(), &probe->policy, &parameters);
        probe->schedulingValue = parameters.sched_priority;
        probe->onMainThread = CurrentThread::IsMainThread();
        return nullptr;
    }
}

TEST(Thread, RunsTheFunctionOnceAndJoins)
{
    Thread thread;
    Probe probe;
    ASSERT_TRUE(thread.Run(&CountCall, &probe));
    thread.WaitForExit();
    EXPECT_EQ(1, probe.calls.load());
    EXPECT_FALSE(thread.IsRunning());
    // Joining must clear the created state too, as the same object is started again below.
    EXPECT_FALSE(thread.GetPlatformThread().IsCreated());

    // A joined thread can run again.
    ASSERT_TRUE(thread.Run(&CountCall, &probe, 256 * 1024));
    thread.WaitForExit();
    EXPECT_EQ(2, probe.calls.load());
}

TEST(Thread, RunningFlagClearsWhenTheFunctionReturns)
{
    Thread thread;
    Probe probe;
    ASSERT_TRUE(thread.Run(&CountCall, &probe));
    // Polled without joining, so it is the function's return that must clear the flag, not
    // WaitForExit.
    EXPECT_TRUE(WaitUntil([&] { return !thread.IsRunning(); }));
    thread.WaitForExit();
}

TEST(Thread, WaitForExitWithQuitStopsAPollingThread)
{
    Thread thread;
    Probe probe;
    probe.thread = &thread;
    ASSERT_TRUE(thread.Run(&RunUntilQuit, &probe));
    // Makes sure the function is running before the flags are examined and the quit is sent.
    ASSERT_TRUE(WaitUntil([&] { return probe.calls.load() == 1; }));
    EXPECT_TRUE(thread.IsRunning());
    EXPECT_FALSE(thread.IsQuitSignaled());

    // With true, the quit flag is raised before the join. A plain join would not return, because
    // RunUntilQuit leaves its loop only on that flag.
    thread.WaitForExit(true);
    EXPECT_TRUE(probe.sawQuit.load());
    EXPECT_FALSE(thread.IsRunning());

    // The next run starts with the quit flag cleared.
    probe.sawQuit = false;
    ASSERT_TRUE(thread.Run(&RunUntilQuit, &probe));
    // The counter carries on from the first run, so the second brings it to 2.
    ASSERT_TRUE(WaitUntil([&] { return probe.calls.load() == 2; }));
    // A quit flag left over from the first run would end the loop at once and set this.
    EXPECT_FALSE(probe.sawQuit.load());
    // Signalling and then joining does in two steps what WaitForExit(true) does in one.
    thread.SignalQuit();
    thread.WaitForExit();
    EXPECT_TRUE(probe.sawQuit.load());
}

TEST(Thread, WaitForExitOnANeverStartedThreadReturnsAtOnce)
{
    Thread thread;
    thread.WaitForExit(false);
    thread.WaitForExit(true);
    EXPECT_FALSE(thread.IsRunning());
}

TEST(Thread, CreationFailureIsReportedAndNothingWaits)
{
    // No system can give a thread a 64 TiB stack.
    Thread thread;
    thread.SetName("Unstartable");
    Probe probe;
    // The cast matters: shifting a 32-bit int by 46 would be undefined. 2 to the power of 46 bytes
    // is 64 TiB.
    EXPECT_FALSE(thread.Run(&CountCall, &probe, size_t(1) << 46));
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_FALSE(thread.GetPlatformThread().IsCreated());
    thread.WaitForExit(true);  // must not block
    EXPECT_EQ(0, probe.calls.load());

    // The object is still usable afterwards.
    EXPECT_TRUE(thread.Run(&CountCall, &probe));
    thread.WaitForExit();
    EXPECT_EQ(1, probe.calls.load());
}

TEST(Thread, NullFunctionIsRefused)
{
    Thread thread;
    EXPECT_FALSE(thread.Run(nullptr, nullptr));
    EXPECT_FALSE(thread.IsRunning());
    // Nothing was started, so this has to return instead of waiting.
    thread.WaitForExit();
}

TEST(Thread, NamesItselfAndLongNamesAreShortened)
{
    // Linux keeps at most 15 bytes of a thread name plus the terminator. "Background Job.Worker
    // 12" is therefore seen as "Background Job.", which is exactly 15 characters.
    struct Case { const char* name; const char* seen; };
    const Case cases[] = {
        { "Loading", "Loading" },
        { "123456789012345", "123456789012345" },
        { "Background Job.Worker 12", "Background Job." },
    };
    for (const Case& c : cases)
    {
        Thread thread;
        thread.SetName(c.name);
        // The object keeps the full name; only the one given to the system is shortened.
        EXPECT_STREQ(c.name, thread.GetName());
        Probe probe;
        ASSERT_TRUE(thread.Run(&InspectSelf, &probe));
        thread.WaitForExit();
        EXPECT_STREQ(c.seen, probe.name) << c.name;
        EXPECT_FALSE(probe.onMainThread);
    }
}

TEST(ThreadHelper, ShortenThreadNameKeepsUtf8SequencesWhole)
{
    struct Case { const char* name; size_t max; const char* expected; };
    const Case cases[] = {
        { "short", 15, "short" },
        { "exactly-fifteen", 15, "exactly-fifteen" },
        { "sixteen-letters!", 15, "sixteen-letters" },
        { "abc\xC3\xA9z", 4, "abc" },        // 'é' would be split at 4 bytes
        { "ab\xE2\x82\xAC", 4, "ab" },       // '€' would be split at 4 bytes
        { "ab\xE2\x82\xAC", 5, "ab\xE2\x82\xAC" },
    };
    for (const Case& c : cases)
    {
        char out[32];
        // The limit counts bytes without the terminator, so out needs room for one more. With a
        // limit of 4, "abc" and the two bytes of 'é' would take 5, so the cut moves back to 3 and
        // the returned length is 3.
        const size_t length = ThreadHelper::ShortenThreadName(c.name, out, c.max);
        EXPECT_STREQ(c.expected, out) << c.name;
        EXPECT_EQ(std::strlen(c.expected), length);
    }
}

TEST(Thread, PriorityNeverMakesAThreadRealTime)
{
    // Engine threads stay in the time-sharing class, whatever their engine
    // priority and whatever the process is allowed to do.
    for (ThreadPriority priority : { 0, 3, 5 })
    {
        Thread thread;
        thread.SetPriority(priority);
        EXPECT_EQ(priority, thread.GetPriority());
        Probe probe;
        ASSERT_TRUE(thread.Run(&InspectSelf, &probe));
        thread.WaitForExit();
        // Under SCHED_OTHER on Linux the static priority is 0, so the engine priority must not
        // show up in schedulingValue, while GetPriority still returns it before and after the run.
        EXPECT_EQ(SCHED_OTHER, probe.policy) << priority;
        EXPECT_EQ(0, probe.schedulingValue) << priority;
        EXPECT_EQ(priority, thread.GetPriority());
        EXPECT_EQ(0, thread.GetPlatformThread().GetDefaultPriority());
    }
}

TEST(Thread, SchedulingValuesOfThePriorities)
{
    // Indexed by priority, 0 to 5. Priorities 2 and 3 share the value 25, so the reverse lookup is
    // tested only with values that belong to one priority.
    const int expected[] = { 15, 20, 25, 25, 35, 45 };
    for (int priority = 0; priority <= 5; ++priority)
        EXPECT_EQ(expected[priority], PlatformThread::GetSchedulingValue(priority));
    // Priorities outside 0 to 5 fall back to 25.
    EXPECT_EQ(25, PlatformThread::GetSchedulingValue(-1));
    EXPECT_EQ(25, PlatformThread::GetSchedulingValue(6));
    EXPECT_EQ(0, PlatformThread::GetPriorityForSchedulingValue(15));
    EXPECT_EQ(4, PlatformThread::GetPriorityForSchedulingValue(35));
    // 30 is not in the table, and the reverse lookup answers -1 instead of picking the nearest
    // entry.
    EXPECT_EQ(-1, PlatformThread::GetPriorityForSchedulingValue(30));
}

TEST(Thread, PriorityChangesWhileRunningAreHarmlessUnderTimeSharing)
{
    Thread thread;
    Probe probe;
    probe.thread = &thread;
    ASSERT_TRUE(thread.Run(&RunUntilQuit, &probe));
    ASSERT_TRUE(WaitUntil([&] { return probe.calls.load() == 1; }));
    for (ThreadPriority priority : { 5, 0, 4, 2 })
    {
        thread.SetPriority(priority);
        EXPECT_EQ(priority, thread.GetPriority());
        int policy;
        sched_param parameters;
        // The handle is valid here because RunUntilQuit keeps the thread alive until the quit
        // signal after the loop.
        ASSERT_EQ(0, pthread_getschedparam(thread.GetPlatformThread().GetHandle(), &policy, &parameters));
        EXPECT_EQ(SCHED_OTHER, policy);
    }
    thread.WaitForExit(true);
}

TEST(Thread, PriorityFollowsTheTableUnderRoundRobin)
{
    // A thread that inherits round-robin scheduling (only a privileged
    // creator can give it that) gets the scheduling value of its priority
    // once Run returns, and again on every change while it runs.
    bool permitted = false;
    // Plain locals are enough, as they are read only after creator is joined.
    int policyAfterRun = -1, valueAfterRun = -1, policyAfterChange = -1, valueAfterChange = -1;
    // A separate thread takes on round-robin scheduling, so the thread running the other tests
    // keeps its own policy. Threads started from it inherit the policy by default.
    std::thread creator([&] {
        sched_param parameters = {};
        parameters.sched_priority = 25;
        if (pthread_setschedparam(pthread_self(), SCHED_RR, &parameters) != 0)
            return;
        // Set before Run, so if Run fails the values stay at -1 and the test fails instead of
        // being skipped.
        permitted = true;
        Thread thread;
        Probe probe;
        probe.thread = &thread;
        thread.SetPriority(5);
        if (!thread.Run(&RunUntilQuit, &probe))
            return;
        sched_param now = {};
        // Read straight after Run, without polling: the value 45 for priority 5 must be in place
        // by the time Run returns.
        pthread_getschedparam(thread.GetPlatformThread().GetHandle(), &policyAfterRun, &now);
        valueAfterRun = now.sched_priority;
        thread.SetPriority(0);
        pthread_getschedparam(thread.GetPlatformThread().GetHandle(), &policyAfterChange, &now);
        valueAfterChange = now.sched_priority;
        thread.WaitForExit(true);
    });
    creator.join();
    // Stands outside the lambda because GTEST_SKIP returns only from the function it is written
    // in.
    if (!permitted)
        GTEST_SKIP() << "this process may not use round-robin scheduling";
    EXPECT_EQ(SCHED_RR, policyAfterRun);
    EXPECT_EQ(45, valueAfterRun);
    EXPECT_EQ(SCHED_RR, policyAfterChange);
    EXPECT_EQ(15, valueAfterChange);
}

TEST(CurrentThread, KnowsTheMainThread)
{
    // Holds only when the test body itself runs on the main thread.
    EXPECT_TRUE(CurrentThread::IsMainThread());
    EXPECT_TRUE(CurrentThread::EqualsID(Thread::mainThreadId));
    EXPECT_TRUE(CurrentThread::EqualsIDForAssert(CurrentThread::GetID()));
    Thread thread;
    Probe probe;
    ASSERT_TRUE(thread.Run(&InspectSelf, &probe));
    thread.WaitForExit();
    EXPECT_FALSE(probe.onMainThread);
}

TEST(ThreadHelper, SleepIntervalRounding)
{
    struct Case { double seconds; int64_t wholeSeconds; int64_t nanoseconds; };
    // 0.0000015 seconds is 1.5 microseconds, cut to 1 and so 1000 nanoseconds. For -0.5 the whole
    // part goes down to -1 and the rest is made up with 500000000, which keeps the nanoseconds
    // from being negative.
    const Case cases[] = {
        { 0.0000015, 0, 1000 },         // microsecond resolution
        { 2.5, 2, 500000000 },
        { 0.0, 0, 0 },
        { 0.0000009, 0, 0 },            // below a microsecond: no sleep
        { 1.25, 1, 250000000 },
        { 1.0000015, 1, 1000 },
        { -0.5, -1, 500000000 },        // truncated toward minus infinity
        { 16777217.0, 16777217, 0 },    // single precision rounds the whole part down
    };
    for (const Case& c : cases)
    {
        int64_t wholeSeconds, nanoseconds;
        ThreadHelper::SecondsToSleepInterval(c.seconds, wholeSeconds, nanoseconds);
        EXPECT_EQ(c.wholeSeconds, wholeSeconds) << c.seconds;
        EXPECT_EQ(c.nanoseconds, nanoseconds) << c.seconds;
    }
}

TEST(ThreadHelper, SleepsAtLeastTheRequestedTime)
{
    const auto start = std::chrono::steady_clock::now();
    CurrentThread::SleepForSeconds(0.02);
    // Only the lower bound is checked, since a busy machine may wake the thread late.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20));

    const auto again = std::chrono::steady_clock::now();
    CurrentThread::SleepForSeconds(-3.0);  // nothing to wait for
    // The bound leaves room for a slow machine, yet is below the 3 seconds a sleep that ignored
    // the sign would take.
    EXPECT_LT(std::chrono::steady_clock::now() - again, std::chrono::seconds(1));
}
} // namespace ThreadTestsFile
