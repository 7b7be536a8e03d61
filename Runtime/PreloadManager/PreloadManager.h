#pragma once
// The preload manager: the engine's one background loading thread,
// "Loading.PreloadManager", and the two queues of operations it works on.
//
// The loading thread performs one operation at a time, highest priority
// first (queue order among equals), moving it into the integration queue as
// it starts. The main thread integrates only the head of the integration
// queue, within a per-frame budget chosen from the loading thread's priority
// (4 ms at its default priority 1), so operations complete in pick order.
//
// Ownership: each queue holds one reference to each operation in it
// (AddToQueue retains; the manager releases when the operation is done or
// dropped at Stop). The creator keeps or releases its own reference.
//
// Threads: every public call is a main-thread call. The queue mutex guards
// both queues and is never held while an operation's own code runs, except
// MustCompleteNextFrame and GetPriority.
#include "Runtime/Core/CallbackArray.h"
#include "Runtime/Scripting/ScriptingTypes.h"
#include "Runtime/Threads/Mutex.h"
#include "Runtime/Threads/Semaphore.h"
#include "Runtime/Threads/Thread.h"
#include "Runtime/Utilities/dynamic_array.h"
#include <atomic>

class PreloadManagerOperation;

enum UpdatePreloadingFlags : int
{
    kUpdatePreloadingNormal = 0,
    // Stopping: the loading thread is not launched and scene activation is
    // not awaited.
    kUpdatePreloadingStop = 1,
    // A blocking wait: scene activation is not awaited.
    kUpdatePreloadingBlocking = 2,
};

class PreloadManager
{
public:
    enum { kLoadingThreadPriority = 1 };
    // The clock the manager reads for the per-frame budget and the
    // operations' timings: nanoseconds from any fixed origin, called from the
    // main thread and the loading thread with the context it was set with.
    using ClockFunction = int64_t (*)(void* context);
    enum : uint64_t { kLoadingThreadTempAllocatorSize = 262144 };

    PreloadManager();
    // Stops first.
    ~PreloadManager();
    PreloadManager(const PreloadManager&) = delete;
    PreloadManager& operator=(const PreloadManager&) = delete;

    // Queues the operation (adding the queue's reference) and wakes the
    // loading thread once; does not start the thread. Null is ignored.
    void AddToQueue(PreloadManagerOperation* operation);

    // The per-frame step: integrates within the frame's budget, or waits for
    // everything when an operation must complete next frame.
    void UpdatePreloading();
    // Advances the head of the integration queue; true when it completed an
    // operation.
    bool UpdatePreloadingSingleStep(UpdatePreloadingFlags flags, int budgetMs);
    // Blocks until both queues are empty.
    void WaitForAllAsyncOperationsToComplete();
    bool IsLoadingOrQueued();
    // Starts the loading thread when it is not running, an operation is
    // queued and we are not stopping.
    void LaunchLoadingThreadIfNeeded(bool stopping);

    PreloadManagerOperation* PeekIntegrateQueue();
    // Removes the head of the integration queue without releasing it: the
    // caller takes over the queue's reference.
    void PopIntegrateQueue();

    // Finishes the operations already picked (without awaiting scene
    // activation), ends the loading thread and drops operations never
    // picked. May be called more than once; the manager stays usable.
    void Stop();

    bool IsLoadingThreadRunning() const { return m_Thread.IsRunning(); }
    ThreadPriority GetLoadingThreadPriority() const { return m_Thread.GetPriority(); }
    void SetLoadingThreadPriority(ThreadPriority priority) { m_Thread.SetPriority(priority); }
    // The script domain the loading thread attaches to when it is next
    // launched; null: none.
    void SetScriptDomain(ScriptingDomainPtr domain) { m_DomainForLaunch = domain; }

    // Milliseconds of main-thread integration per frame at a loading-thread
    // priority: 0 → 2, 1 → 4, 2 → 10, 3 → 4, 4 → 50, anything else → 4.
    static int GetIntegrationBudgetForPriority(ThreadPriority priority);

    // Replaces the clock (null: the engine's high-precision timer, the
    // default). A test that advances its own clock decides what a frame fits,
    // whatever the machine's load. Only while the loading thread is not
    // running: it reads the clock too.
    void SetClock(ClockFunction clock, void* context);

private:
    static void* LoadingThreadEntry(void* manager);
    int64_t NowNanoseconds() const { return m_Clock(m_ClockContext); }
    void Run();
    void ProcessSingleOperation();
    PreloadManagerOperation* PrepareProcessingPreloadOperation();

    Thread m_Thread;
    Semaphore m_WakeSemaphore;
    Semaphore m_IntegrationSemaphore;
    Mutex m_QueueMutex;
    // The loading thread waits until it is unlocked before each operation.
    Mutex m_SuspendMutex;
    dynamic_array<PreloadManagerOperation*> m_OperationQueue;
    dynamic_array<PreloadManagerOperation*> m_IntegrationQueue;
    std::atomic<ScriptingDomainPtr> m_ScriptDomain;
    ScriptingDomainPtr m_DomainForLaunch;
    ClockFunction m_Clock;
    void* m_ClockContext;
};

// The process-wide manager, created on the first call. Main thread.
PreloadManager* GetPreloadManager();
// Stops the manager if it exists (the player quits).
void StopPreloadManager();
// Destroys the manager, stopping it first (player clean-up).
void ReleasePreloadManager();

// Invoked on the loading thread before each operation.
CallbackArray& GetLoadingThreadTickCallbacks();
// Invoked on the main thread after each frame's step (false) and during
// blocking waits (whether anything is still loading or queued).
CallbackArray1<bool>& GetLoadingStateCallbacks();
