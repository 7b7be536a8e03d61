/*
 * Runs a PreloadManager and its loading thread against scripted operations, and checks what
 * happened from a log both threads write. The test thread plays the main thread: it queues
 * FakeOperation objects, then steps frames by hand, waits for everything or calls Stop. Where the
 * outcome depends on timing, a test first waits until operations have reached a known status, or
 * gives the manager a clock it advances itself. The fixture keeps the creator's reference to each
 * operation made by Queue, so results can be read after completion.
 */
#include "Runtime/PreloadManager/PreloadManager.h"
#include "Runtime/PreloadManager/AsyncOperation.h"
#include "Runtime/PreloadManager/Tests/FakePreloadObjectServices.h"
#include "Runtime/Platform/Dodozar.h"
#include "Runtime/Scripting/ManagedTempMemScope.h"
#include "Runtime/Threads/CurrentThread.h"
#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace PreloadManagerTestsFile
{

namespace
{
    // What the fake operations did, in order, from both threads.
    class EventLog
    {
    public:
        void Add(const std::string& event)
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Events.push_back(event);
        }
        // Returns a copy, so callers can walk it while the loading thread adds more.
        std::vector<std::string> Get()
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            return m_Events;
        }
        // Returns what follows the prefix, in log order: the event perform:a gives a for the
        // prefix perform:. It locks only through Get, as m_Mutex cannot be locked twice by one
        // thread.
        std::vector<std::string> WithPrefix(const std::string& prefix)
        {
            std::vector<std::string> out;
            for (const std::string& e : Get())
                if (e.compare(0, prefix.size(), prefix) == 0)
                    out.push_back(e.substr(prefix.size()));
            return out;
        }

    private:
        std::mutex m_Mutex;
        std::vector<std::string> m_Events;
    };

    // Polls every 200 microseconds or so and gives up with false after the deadline. The predicate
    // is tested first, so a condition that already holds costs no sleep.
    template<class Predicate>
    bool WaitUntil(Predicate predicate, double seconds = 10.0)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!predicate())
        {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return true;
    }

    // A clock that moves only when the test advances it; the loading thread
    // reads it too.
    class ManualClock
    {
    public:
        // Has the ClockFunction signature; the context passed to SetClock must be a ManualClock
        // that outlives its use by the manager.
        static int64_t Now(void* clock) { return static_cast<ManualClock*>(clock)->m_Nanoseconds.load(); }
        void AdvanceMilliseconds(double ms) { m_Nanoseconds.fetch_add(static_cast<int64_t>(ms * 1000000.0)); }

    private:
        std::atomic<int64_t> m_Nanoseconds{ 1000000000 };
    };

    class FakeOperation : public PreloadManagerOperation
    {
    public:
        FakeOperation(EventLog& log, std::string name, int priority = 0)
            : PreloadManagerOperation(kMemManager), m_Log(log), m_Name(std::move(name))
        {
            SetPriority(priority);
        }

        // Test controls.
        std::atomic<bool> holdPerform{ false };        // Perform waits while true
        std::atomic<bool> allowSceneActivation{ true };
        // The loading thread reads this one, and it is not atomic, so set it before that thread
        // can pick the operation.
        bool allowParallel = true;
        bool mustCompleteNextFrame = false;
        std::function<void()> onIntegrate;             // runs inside IntegrateMainThread
        std::atomic<bool>* destroyed = nullptr;
        std::atomic<int>* cleanupCount = nullptr;
        std::vector<int> budgetsSeen;                  // main thread only
        std::function<bool(FakeOperation&)> timeSliced; // default: finished at once
        // Negative until SetFinalTiming has run, which tells a measured zero from no measurement.
        float finalIntegrateMs = -1.0f;
        float finalTotalMs = -1.0f;

        void Perform() override
        {
            // Logged before the hold, so this event means that Perform has begun. Tests that need
            // its end wait for kPerformed.
            m_Log.Add("perform:" + m_Name);
            while (holdPerform.load())
                std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        bool IntegrateTimeSliced(int budgetMs) override
        {
            budgetsSeen.push_back(budgetMs);
            return timeSliced ? timeSliced(*this) : true;
        }
        void IntegrateMainThread() override
        {
            m_Log.Add("integrate:" + m_Name);
            if (onIntegrate)
                onIntegrate();
        }
        bool GetAllowSceneActivation() const override { return allowSceneActivation.load(); }
        bool GetAllowParallelExecution() override { return allowParallel; }
        bool MustCompleteNextFrame() override { return mustCompleteNextFrame; }
        void SetFinalTiming(float, float integrateMs, float, float totalMs) override
        {
            finalIntegrateMs = integrateMs;
            finalTotalMs = totalMs;
        }

    protected:
        // Protected, so tests can end an operation only through Release; the flag then shows that
        // the last reference went.
        ~FakeOperation() override
        {
            if (destroyed != nullptr)
                destroyed->store(true);
        }

    private:
        EventLog& m_Log;
        std::string m_Name;
    };

    FakeOperation* NewOperation(EventLog& log, const char* name, int priority = 0)
    {
        return ZELTO_NEW(FakeOperation, kMemManager)(log, name, priority);
    }

    CallObjectState ResumeCoroutine(Object* behaviour, void* userData);
    CallObjectState CleanupCoroutineCallback(void* userData);

    struct CoroutineRecord
    {
        std::vector<Object*> resumedWith;
        int cleanups = 0;
    };

    CallObjectState ResumeCoroutine(Object* behaviour, void* userData)
    {
        // Keeping the behaviour shows both how often the coroutine was resumed and with which
        // object.
        static_cast<CoroutineRecord*>(userData)->resumedWith.push_back(behaviour);
        return static_cast<CallObjectState>(0);
    }

    CallObjectState CleanupCoroutineCallback(void* userData)
    {
        static_cast<CoroutineRecord*>(userData)->cleanups++;
        return static_cast<CallObjectState>(0);
    }

    class PreloadManagerTest : public ::testing::Test
    {
    protected:
        void TearDown() override
        {
            // Stop integrates or drops what is left and gives up the queue's references; only then
            // do the creator's references go, which destroys the operations.
            manager.Stop();
            for (FakeOperation* op : held)
                op->Release();
        }

        // Queues an operation and keeps the creator's reference until the end
        // of the test, so its state can be inspected after completion.
        FakeOperation* Queue(const char* name, int priority = 0)
        {
            // Starts with the creator's reference; AddToQueue brings the count to 2, and
            // completion takes it back to 1.
            FakeOperation* op = NewOperation(log, name, priority);
            held.push_back(op);
            manager.AddToQueue(op);
            return op;
        }

        // Integrates frames until the predicate holds.
        template<class Predicate>
        bool FramesUntil(Predicate predicate, double seconds = 10.0)
        {
            // Runs a whole frame at each poll, so at least one frame passes before the predicate
            // is first asked.
            return WaitUntil([&] { manager.UpdatePreloading(); return predicate(); }, seconds);
        }

        FakePreloadObjectServices services;
        // Operations write to this log, and the manager's destructor stops too, so it is declared
        // before the manager and destroyed after it.
        EventLog log;
        // A clock a test may give the manager. It outlives the manager, since
        // TearDown's Stop still integrates what a test left queued, and those
        // operations may advance it.
        ManualClock manualClock;
        PreloadManager manager;
        std::vector<FakeOperation*> held;
    };
}

TEST(PreloadManagerBudget, BudgetFollowsLoadingThreadPriority)
{
    // Priority 3 has a case of its own with 4 ms; 5, -1 and 100 fall to the default, which is 4 as
    // well.
    const struct { int priority; int budgetMs; } cases[] = {
        { 0, 2 }, { 1, 4 }, { 2, 10 }, { 3, 4 }, { 4, 50 }, { 5, 4 }, { -1, 4 }, { 100, 4 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(PreloadManager::GetIntegrationBudgetForPriority(c.priority), c.budgetMs) << "priority " << c.priority;
}

TEST_F(PreloadManagerTest, LoadingThreadStartsAtPriorityOneAndGivesFourMilliseconds)
{
    EXPECT_EQ(manager.GetLoadingThreadPriority(), 1);
    FakeOperation* op = Queue("a");
    ASSERT_TRUE(FramesUntil([&] { return op->IsDone(); }));
    ASSERT_FALSE(op->budgetsSeen.empty());
    // The first recorded budget belongs to the first step of a frame, which gets the full amount
    // before elapsed time is subtracted.
    EXPECT_EQ(op->budgetsSeen.front(), 4);
}

TEST_F(PreloadManagerTest, PerformsHighestPriorityFirstAndEqualPrioritiesInQueueOrder)
{
    // Everything is queued before the thread starts, so the pick order is
    // decided by priority alone.
    FakeOperation* ops[] = { Queue("a", 0), Queue("b", 0), Queue("c", 5), Queue("d", 5), Queue("e", 1) };
    // The wait also launches the thread, on its first step.
    manager.WaitForAllAsyncOperationsToComplete();
    // The two of priority 5 come first, then the 1, then the two of 0; within a pair the queue
    // order holds.
    const std::vector<std::string> expected = { "c", "d", "e", "a", "b" };
    EXPECT_EQ(log.WithPrefix("perform:"), expected);
    // The main thread integrates in pick order.
    EXPECT_EQ(log.WithPrefix("integrate:"), expected);
    for (FakeOperation* op : ops)
    {
        EXPECT_TRUE(op->IsDone());
        EXPECT_EQ(op->GetRefCount(), 1) << "the queue's reference is released";
    }
}

TEST_F(PreloadManagerTest, LongIntegrationQueueCompletesInPickOrder)
{
    // Mixed priorities, all performed before the first frame: the frames
    // complete them in exactly the order the loading thread picked them.
    const int kCount = 150;
    // Priorities cycle through 0, 1 and 2, so the thread picks operations 2, 5, 8 and so on first,
    // then 1, 4, 7, and the multiples of 3 last.
    for (int i = 0; i < kCount; ++i)
        Queue(std::to_string(i).c_str(), i % 3);
    // Launched directly: a frame at this point could integrate some operations before the others
    // were performed.
    manager.LaunchLoadingThreadIfNeeded(false);
    ASSERT_TRUE(WaitUntil([&] { return log.WithPrefix("perform:").size() == static_cast<size_t>(kCount); }));
    ASSERT_TRUE(FramesUntil([&] { return !manager.IsLoadingOrQueued(); }));
    EXPECT_EQ(log.WithPrefix("integrate:"), log.WithPrefix("perform:"));
    for (FakeOperation* op : held)
        EXPECT_TRUE(op->IsDone());
}

TEST_F(PreloadManagerTest, LaterHigherPriorityOperationOvertakesQueuedOnes)
{
    FakeOperation* first = Queue("first");
    // Set before the frame below starts the thread, or Perform could return before the other two
    // are queued.
    first->holdPerform = true;
    manager.UpdatePreloading(); // starts the thread, which picks "first"
    // Once the event is logged, the thread sits in Perform, so both later operations are in the
    // queue when it picks again.
    ASSERT_TRUE(WaitUntil([&] { return log.WithPrefix("perform:").size() == 1; }));
    Queue("low", 0);
    Queue("high", 3);
    first->holdPerform = false;
    manager.WaitForAllAsyncOperationsToComplete();
    const std::vector<std::string> expected = { "first", "high", "low" };
    EXPECT_EQ(log.WithPrefix("perform:"), expected);
}

TEST_F(PreloadManagerTest, AddToQueueAloneNeverStartsTheThread)
{
    Queue("a");
    // Gives a thread time to start and log something if AddToQueue had launched one.
    CurrentThread::SleepForSeconds(0.02);
    EXPECT_FALSE(manager.IsLoadingThreadRunning());
    EXPECT_TRUE(log.Get().empty());
    manager.UpdatePreloading();
    EXPECT_TRUE(manager.IsLoadingThreadRunning());
}

TEST_F(PreloadManagerTest, OneFrameCompletesSeveralSmallOperationsWithinTheBudget)
{
    // The manager reads a clock only the integrations advance, 1.5 ms each:
    // how many fit a frame is then exact, whatever the machine's load.
    ManualClock& clock = manualClock;
    // Must come before the launch, since the loading thread reads the clock around Perform.
    manager.SetClock(&ManualClock::Now, &clock);
    const int kCount = 10;
    for (int i = 0; i < kCount; ++i)
    {
        FakeOperation* op = Queue(("op" + std::to_string(i)).c_str());
        op->onIntegrate = [&clock] { clock.AdvanceMilliseconds(1.5); };
    }
    // All ten are performed before the first frame, so that the budget alone decides how many it
    // completes.
    manager.LaunchLoadingThreadIfNeeded(false);
    ASSERT_TRUE(WaitUntil([&] {
        for (FakeOperation* op : held)
        {
            if (op->GetStatus() != PreloadManagerOperation::kPerformed)
                return false;
        }
        return true;
    }));

    // 4 ms at the default priority. The first step always runs; after it
    // 1.5 ms are spent (rounded to 2), so a second starts with 2 ms left; at
    // 3 ms one is still left, so a third starts; at 4.5 ms the budget is
    // spent and the frame ends.
    manager.UpdatePreloading();
    EXPECT_EQ(log.WithPrefix("integrate:").size(), 3u);

    // At the highest loading-thread priority the budget is 50 ms: the other
    // seven (10.5 ms) complete in one frame.
    manager.SetLoadingThreadPriority(4);
    manager.UpdatePreloading();
    EXPECT_EQ(log.WithPrefix("integrate:").size(), static_cast<size_t>(kCount));

    // A 50 ms frame of 20 ms operations stops once the budget is spent: the
    // third starts at 40 ms, the fourth would start at 60 ms.
    for (int i = 0; i < 4; ++i)
    {
        FakeOperation* op = Queue(("slow" + std::to_string(i)).c_str());
        op->onIntegrate = [&clock] { clock.AdvanceMilliseconds(20.0); };
    }
    // Equal priorities are picked in queue order, so once the last is performed the other three
    // are as well.
    ASSERT_TRUE(WaitUntil([&] { return held.back()->GetStatus() == PreloadManagerOperation::kPerformed; }));
    manager.UpdatePreloading();
    EXPECT_EQ(log.WithPrefix("integrate:slow").size(), 3u);
    // Index 10 is slow0, the first queued after the ten small operations; its 20 ms are those its
    // own onIntegrate added.
    EXPECT_FLOAT_EQ(20.0f, held[kCount]->finalIntegrateMs) << "timings come from the same clock";
}

TEST_F(PreloadManagerTest, TimeSlicedIntegrationRunsBeforePerformEndsAndCompletesOneStepLater)
{
    FakeOperation* op = Queue("a");
    op->holdPerform = true;
    int slices = 0;
    op->timeSliced = [&](FakeOperation& self) {
        ++slices;
        if (slices == 1)
        {
            // Perform finishes while this pass runs: the status snapshot taken
            // before it still says queued.
            self.holdPerform = false;
            EXPECT_TRUE(WaitUntil([&] { return self.GetStatus() == PreloadManagerOperation::kPerformed; }));
        }
        return true;
    };
    manager.LaunchLoadingThreadIfNeeded(false);
    // The operation enters the integration queue before Perform runs, so it is at the head while
    // Perform is still held.
    ASSERT_TRUE(WaitUntil([&] { return manager.PeekIntegrateQueue() == op; }));
    // The time-sliced part reports that it is finished, yet the step returns false because it read
    // kQueued beforehand. The next one reads kPerformed and completes.
    EXPECT_FALSE(manager.UpdatePreloadingSingleStep(kUpdatePreloadingNormal, 4));
    EXPECT_FALSE(op->IsDone());
    EXPECT_TRUE(manager.UpdatePreloadingSingleStep(kUpdatePreloadingNormal, 4));
    EXPECT_TRUE(op->IsDone());
    EXPECT_EQ(slices, 2);
    EXPECT_GE(op->finalTotalMs, 0.0f);
}

TEST_F(PreloadManagerTest, UnfinishedTimeSlicedPartKeepsTheOperationAtTheHead)
{
    FakeOperation* op = Queue("a");
    std::atomic<int> remaining{ 3 };
    // Counts 3 down to 2 and 1, both unfinished, then to 0, which finishes: two steps return false
    // and the third true.
    op->timeSliced = [&](FakeOperation&) { return --remaining <= 0; };
    manager.LaunchLoadingThreadIfNeeded(false);
    ASSERT_TRUE(WaitUntil([&] { return op->GetStatus() == PreloadManagerOperation::kPerformed; }));
    EXPECT_FALSE(manager.UpdatePreloadingSingleStep(kUpdatePreloadingNormal, 4));
    EXPECT_FALSE(manager.UpdatePreloadingSingleStep(kUpdatePreloadingNormal, 4));
    EXPECT_TRUE(manager.UpdatePreloadingSingleStep(kUpdatePreloadingNormal, 4));
}

TEST_F(PreloadManagerTest, SceneActivationHeldBackBlocksEverythingBehindUntilAllowed)
{
    FakeOperation* scene = Queue("scene");
    scene->allowSceneActivation = false;
    FakeOperation* behind = Queue("behind");
    manager.LaunchLoadingThreadIfNeeded(false);
    // Performed after scene, so this status means that both are ready and only the activation flag
    // holds them back.
    ASSERT_TRUE(WaitUntil([&] { return behind->GetStatus() == PreloadManagerOperation::kPerformed; }));
    for (int i = 0; i < 5; ++i)
        manager.UpdatePreloading();
    EXPECT_FALSE(scene->IsDone());
    EXPECT_FALSE(behind->IsDone());
    EXPECT_EQ(manager.PeekIntegrateQueue(), scene);

    scene->allowSceneActivation = true;
    // Completing scene leaves the frame some of its 4 ms, so it steps again and completes the one
    // behind.
    manager.UpdatePreloading();
    EXPECT_TRUE(scene->IsDone());
    EXPECT_TRUE(behind->IsDone());
}

TEST_F(PreloadManagerTest, BlockingWaitIgnoresHeldBackSceneActivation)
{
    FakeOperation* scene = Queue("scene");
    scene->allowSceneActivation = false;
    // This passes kUpdatePreloadingBlocking, and the activation flag is asked only under
    // kUpdatePreloadingNormal.
    manager.WaitForAllAsyncOperationsToComplete();
    EXPECT_TRUE(scene->IsDone());
    EXPECT_FALSE(manager.IsLoadingOrQueued());
    EXPECT_EQ(manager.GetLoadingThreadPriority(), 1) << "the priority raised for the wait is restored";
}

TEST_F(PreloadManagerTest, OperationForbiddingParallelExecutionHoldsTheLoadingThread)
{
    FakeOperation* serial = Queue("serial");
    serial->allowParallel = false;
    FakeOperation* next = Queue("next");
    manager.LaunchLoadingThreadIfNeeded(false);
    ASSERT_TRUE(WaitUntil([&] { return serial->GetStatus() == PreloadManagerOperation::kPerformed; }));
    // The thread should now be blocked on the integration semaphore; the pause gives it time to
    // start next if it were not.
    CurrentThread::SleepForSeconds(0.03);
    EXPECT_EQ(next->GetStatus(), PreloadManagerOperation::kQueued);
    EXPECT_EQ(log.WithPrefix("perform:").size(), 1u);

    ASSERT_TRUE(manager.UpdatePreloadingSingleStep(kUpdatePreloadingNormal, 4));
    ASSERT_TRUE(FramesUntil([&] { return next->IsDone(); }));
    const std::vector<std::string> expected = { "perform:serial", "integrate:serial", "perform:next", "integrate:next" };
    // The full order is fixed: the semaphore is signalled after integrate:serial, so perform:next
    // cannot come earlier.
    EXPECT_EQ(log.Get(), expected);
}

TEST_F(PreloadManagerTest, StopReleasesALoadingThreadHeldBySerialOperation)
{
    // The loading thread waits for this operation's integration; Stop must
    // integrate it, or joining the thread would never return.
    FakeOperation* serial = Queue("serial");
    serial->allowParallel = false;
    // Stop has to get past this too, which its own step flag allows.
    serial->allowSceneActivation = false;
    manager.LaunchLoadingThreadIfNeeded(false);
    ASSERT_TRUE(WaitUntil([&] { return serial->GetStatus() == PreloadManagerOperation::kPerformed; }));
    manager.Stop();
    EXPECT_TRUE(serial->IsDone());
    EXPECT_FALSE(manager.IsLoadingThreadRunning());
}

namespace
{
    // The counters are global because the callback takes no arguments, and atomic because it runs
    // on the loading thread.
    std::atomic<int> s_TicksOffMainThread{ 0 };
    std::atomic<int> s_TicksOnMainThread{ 0 };
    std::atomic<int> s_TicksWithoutTempMemory{ 0 };
    void CountLoadingThreadTick()
    {
        (CurrentThread::IsMainThread() ? s_TicksOnMainThread : s_TicksOffMainThread).fetch_add(1);
        // The loading thread's own scope (opened with its thread attach)
        // lasts as long as the thread; each tick opens one inside it.
        ManagedTempMemScope* scope = ManagedTempMemScope::GetCurrent();
        if (scope == nullptr || scope->GetPreviousScope() == nullptr)
            s_TicksWithoutTempMemory.fetch_add(1);
    }
}

TEST_F(PreloadManagerTest, LoadingThreadTicksBeforeEachOperation)
{
    // Cleared here, as the values would otherwise carry over when the test runs more than once in
    // a process.
    s_TicksOffMainThread = 0;
    s_TicksOnMainThread = 0;
    s_TicksWithoutTempMemory = 0;
    GetLoadingThreadTickCallbacks().Register(&CountLoadingThreadTick);
    Queue("a");
    Queue("b");
    Queue("c");
    manager.WaitForAllAsyncOperationsToComplete();
    GetLoadingThreadTickCallbacks().Unregister(&CountLoadingThreadTick);
    // Each operation takes a wake signal of its own and each wake ticks once, so three operations
    // give at least three ticks.
    EXPECT_GE(s_TicksOffMainThread.load(), 3);
    EXPECT_EQ(s_TicksOnMainThread.load(), 0);
    EXPECT_EQ(s_TicksWithoutTempMemory.load(), 0) << "tick callbacks run script code inside a temp-memory scope of their own";
}

TEST_F(PreloadManagerTest, OperationThatMustCompleteNextFrameMakesTheFrameWait)
{
    FakeOperation* a = Queue("a");
    FakeOperation* urgent = Queue("urgent");
    urgent->mustCompleteNextFrame = true;
    // No thread runs yet. This frame finds the urgent operation queued, switches to the blocking
    // wait, and the wait launches the thread and finishes a as well.
    manager.UpdatePreloading();
    EXPECT_TRUE(a->IsDone());
    EXPECT_TRUE(urgent->IsDone());
    EXPECT_FALSE(manager.IsLoadingOrQueued());
}

namespace
{
    std::vector<bool> s_LoadingStates;
    void RecordLoadingState(bool loading) { s_LoadingStates.push_back(loading); }
}

TEST_F(PreloadManagerTest, EmptyFrameStillReportsNotLoading)
{
    s_LoadingStates.clear();
    GetLoadingStateCallbacks().Register(&RecordLoadingState);
    manager.UpdatePreloading();
    GetLoadingStateCallbacks().Unregister(&RecordLoadingState);
    // One element: the callback ran once, at the end of the frame, with false. The empty queue
    // also means that no thread was launched.
    EXPECT_EQ(s_LoadingStates, std::vector<bool>{ false });
}

TEST_F(PreloadManagerTest, CreatorMayReleaseWhileQueued)
{
    std::atomic<bool> destroyed{ false };
    FakeOperation* op = NewOperation(log, "orphan");
    op->destroyed = &destroyed;
    manager.AddToQueue(op);
    EXPECT_EQ(op->GetRefCount(), 2);
    op->Release(); // the creator lets go before the operation ran
    EXPECT_FALSE(destroyed.load()) << "the queue keeps it alive";

    // From here the operation may be gone after any frame, so the test asks the flag and not op.
    ASSERT_TRUE(FramesUntil([&] { return destroyed.load(); }));
    const std::vector<std::string> expected = { "perform:orphan", "integrate:orphan" };
    EXPECT_EQ(log.Get(), expected);
}

TEST_F(PreloadManagerTest, StopDropsNeverPickedOperationsCleaningTheirCoroutineOnce)
{
    std::atomic<bool> destroyed{ false };
    CoroutineRecord coroutine;
    FakeOperation* op = NewOperation(log, "dropped");
    op->destroyed = &destroyed;
    FakeObject& behaviour = services.Add(12);
    op->SetCoroutineCallback(&ResumeCoroutine, &AsObject(behaviour), &coroutine, &CleanupCoroutineCallback);
    manager.AddToQueue(op);
    // The queue now holds the only reference, so dropping the operation in Stop destroys it.
    op->Release();

    // No thread was launched and nothing was picked, so Stop goes straight to dropping the queue.
    manager.Stop();
    EXPECT_TRUE(destroyed.load());
    EXPECT_EQ(coroutine.cleanups, 1);
    EXPECT_TRUE(coroutine.resumedWith.empty());
    EXPECT_TRUE(log.Get().empty()) << "never performed, never integrated";
    manager.Stop(); // a second stop is harmless
    EXPECT_EQ(coroutine.cleanups, 1);
}

TEST_F(PreloadManagerTest, StopFinishesOperationsAlreadyPickedWithoutSceneActivation)
{
    FakeOperation* scene = Queue("scene");
    scene->allowSceneActivation = false;
    manager.LaunchLoadingThreadIfNeeded(false);
    ASSERT_TRUE(WaitUntil([&] { return scene->GetStatus() == PreloadManagerOperation::kPerformed; }));
    manager.Stop();
    EXPECT_TRUE(scene->IsDone());
    EXPECT_FALSE(manager.IsLoadingThreadRunning());

    // The manager can be used again after a stop.
    FakeOperation* later = Queue("later");
    // The first frame launches the thread again; Stop had drained the wake count, and queueing
    // later added the one signal it needs.
    ASSERT_TRUE(FramesUntil([&] { return later->IsDone(); }));
}

TEST_F(PreloadManagerTest, CompletionResumesTheWaitingCoroutineOnlyWhileItsBehaviourLives)
{
    FakeObject& alive = services.Add(20);
    FakeObject& dead = services.Add(22);
    dead.alive = false;
    // The resume count for each behaviour: a live one is resumed, a destroyed or absent one is
    // not. The cleanup is expected once in all three cases.
    const struct { FakeObject* behaviour; size_t resumed; } cases[] = { { &alive, 1 }, { &dead, 0 }, { nullptr, 0 } };
    for (const auto& c : cases)
    {
        CoroutineRecord coroutine;
        FakeOperation* op = Queue("op");
        // Attaching it after queueing is early enough, because completion happens on this thread,
        // inside the frames below.
        op->SetCoroutineCallback(&ResumeCoroutine, c.behaviour != nullptr ? &AsObject(*c.behaviour) : nullptr, &coroutine, &CleanupCoroutineCallback);
        ASSERT_TRUE(FramesUntil([&] { return op->IsDone(); }));
        ASSERT_EQ(coroutine.resumedWith.size(), c.resumed);
        if (c.resumed == 1)
        {
            EXPECT_EQ(coroutine.resumedWith[0], &AsObject(alive));
        }
        EXPECT_EQ(coroutine.cleanups, 1);
        EXPECT_FALSE(op->HasCoroutineCallback());
    }
}

namespace
{
    // A script runtime that knows one wrapper object behind handle 77.
    struct FakeScriptRuntime
    {
        // The hooks are plain functions with no context argument, so what they record has to be
        // static.
        static inline std::vector<ScriptingMethodPtr> invoked;
        static inline std::vector<ScriptingObjectPtr> targets;
        static inline std::vector<uint64_t> freed;
        static inline bool wrapperAlive = true;

        // The tests only compare this address and the next one.
        static ScriptingObject* Wrapper() { return reinterpret_cast<ScriptingObject*>(0x1000); }
        static ScriptingMethod* CompletionEvent() { return reinterpret_cast<ScriptingMethod*>(0x2000); }

        static ScriptingObjectPtr Invoke(ScriptingObjectPtr target, ScriptingMethodPtr method, const ScriptingArguments&, ScriptingExceptionPtr*)
        {
            invoked.push_back(method);
            targets.push_back(target);
            return nullptr;
        }
        // With wrapperAlive false the handle stays the same but leads to nothing, as after a
        // collection.
        static ScriptingObjectPtr Resolve(uint64_t handle) { return handle == 77 && wrapperAlive ? Wrapper() : nullptr; }
        static void Free(uint64_t handle) { freed.push_back(handle); }
        static uint64_t AcquireStrong(ScriptingObjectPtr object) { return object != nullptr ? 77 : ScriptingGCHandle::kInvalid; }
    };
}

TEST_F(PreloadManagerTest, CompletionInvokesTheScriptCompletionEventAndDropsTheBinding)
{
    const ScriptingBackendHooks backend = { &FakeScriptRuntime::Invoke, &FakeScriptRuntime::Resolve, &FakeScriptRuntime::Free, nullptr, nullptr };
    const AsyncOperationScriptingHooks hooks = { &FakeScriptRuntime::AcquireStrong, FakeScriptRuntime::CompletionEvent() };
    SetScriptingBackendHooks(&backend);
    SetAsyncOperationScriptingHooks(&hooks);

    for (bool wrapperAlive : { true, false })
    {
        // Static records last from pass to pass, so each starts empty.
        FakeScriptRuntime::invoked.clear();
        FakeScriptRuntime::targets.clear();
        FakeScriptRuntime::freed.clear();
        FakeScriptRuntime::wrapperAlive = wrapperAlive;

        FakeOperation* op = Queue("op");
        // Takes handle 77 through AcquireStrong, which completion must hand back to Free.
        op->SetCachedScriptingObject(FakeScriptRuntime::Wrapper());
        ASSERT_TRUE(op->HasCachedScriptingObject());
        ASSERT_TRUE(FramesUntil([&] { return op->IsDone(); }));

        if (wrapperAlive)
        {
            ASSERT_EQ(FakeScriptRuntime::invoked.size(), 1u);
            EXPECT_EQ(FakeScriptRuntime::invoked[0], FakeScriptRuntime::CompletionEvent());
            EXPECT_EQ(FakeScriptRuntime::targets[0], FakeScriptRuntime::Wrapper());
        }
        else
        {
            EXPECT_TRUE(FakeScriptRuntime::invoked.empty()) << "a collected wrapper is not called";
        }
        // Freed exactly once in both passes, whether or not the event could be invoked.
        EXPECT_EQ(FakeScriptRuntime::freed, std::vector<uint64_t>{ 77 });
        EXPECT_FALSE(op->HasCachedScriptingObject());
    }

    // Removed before the local hook tables go out of scope.
    SetAsyncOperationScriptingHooks(nullptr);
    SetScriptingBackendHooks(nullptr);
}

TEST_F(PreloadManagerTest, DestroyingAnOperationReleasesItsScriptBinding)
{
    const ScriptingBackendHooks backend = { &FakeScriptRuntime::Invoke, &FakeScriptRuntime::Resolve, &FakeScriptRuntime::Free, nullptr, nullptr };
    const AsyncOperationScriptingHooks hooks = { &FakeScriptRuntime::AcquireStrong, FakeScriptRuntime::CompletionEvent() };
    SetScriptingBackendHooks(&backend);
    SetAsyncOperationScriptingHooks(&hooks);
    FakeScriptRuntime::freed.clear();
    FakeScriptRuntime::invoked.clear();

    FakeOperation* op = NewOperation(log, "unqueued");
    op->SetCachedScriptingObject(FakeScriptRuntime::Wrapper());
    // Drops the only reference, so the destructor has to free the handle. The operation never
    // completed, so no event is invoked.
    op->Release();
    EXPECT_EQ(FakeScriptRuntime::freed, std::vector<uint64_t>{ 77 });
    EXPECT_TRUE(FakeScriptRuntime::invoked.empty());

    SetAsyncOperationScriptingHooks(nullptr);
    SetScriptingBackendHooks(nullptr);
}

TEST(PreloadManagerGlobal, GetCreatesOnceAndReleaseDestroys)
{
    PreloadManager* first = GetPreloadManager();
    EXPECT_EQ(GetPreloadManager(), first);
    StopPreloadManager();
    // Destroying stops a second time, which has no further effect. The two calls after it rely on
    // the global pointer being null again.
    ReleasePreloadManager();
    StopPreloadManager(); // nothing to stop: no effect
    ReleasePreloadManager();
}
} // namespace PreloadManagerTestsFile
