/*
 * Passes load operations between one background thread, which performs them, and the main thread,
 * which completes them. AddToQueue banks one wake signal per operation; Run takes one signal per
 * pass, moves the best candidate to the integration queue, performs it and publishes kPerformed.
 * On the main thread both the per-frame update and the blocking wait go through
 * UpdatePreloadingSingleStep, which works on the head of that queue, completes it and releases the
 * queue's reference. Stop uses the same step, because the loading thread may be waiting for an
 * integration and could not be joined before it.
 */
#include "Runtime/PreloadManager/PreloadManager.h"
#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Bootstrap/BootConfig.h"
#include "Runtime/GfxDevice/AsyncUploadManager.h"
#include "Runtime/Mono/ScriptingInvocation.h"
#include "Runtime/Platform/Dodozar.h"
#include "Runtime/PreloadManager/AsyncOperation.h"
#include "Runtime/Scripting/ScopedThreadAttach.h"
#include "Runtime/Threads/CurrentThread.h"
#include <climits>

namespace
{
    BootConfig::ParameterData<unsigned int> s_PreloadThreadStackSize("preload-manager-thread-stack-size", 0);

    PreloadManager* s_PreloadManager = nullptr;
    CallbackArray s_LoadingThreadTickCallbacks;
    CallbackArray1<bool> s_LoadingStateCallbacks;

    const int kBlockingWaitBudgetMs = 16;

    int64_t HighPrecisionTimerNanoseconds(void*)
    {
        return static_cast<int64_t>(static_cast<double>(Dodozar_Timer_GetHighPrecisionTimerTicks()) *
                                    Dodozar_Timer_TickToNanosecondsConversionFactor);
    }

    double NanosecondsToMilliseconds(int64_t nanoseconds)
    {
        return static_cast<double>(nanoseconds) / 1000000.0;
    }

    // The player's pause between steps of a blocking scene load.
    void SceneLoadingLoop()
    {
        CurrentThread::SleepForSeconds(0.01);
    }
}

CallbackArray& GetLoadingThreadTickCallbacks() { return s_LoadingThreadTickCallbacks; }
CallbackArray1<bool>& GetLoadingStateCallbacks() { return s_LoadingStateCallbacks; }

PreloadManager* GetPreloadManager()
{
    if (s_PreloadManager == nullptr)
        s_PreloadManager = ZELTO_NEW(PreloadManager, kMemManager)();
    return s_PreloadManager;
}

void StopPreloadManager()
{
    if (s_PreloadManager != nullptr)
        s_PreloadManager->Stop();
}

void ReleasePreloadManager()
{
    ZELTO_DELETE(s_PreloadManager, kMemManager);
}

PreloadManager::PreloadManager()
    : m_OperationQueue(kMemManager)
    , m_IntegrationQueue(kMemManager)
    , m_ScriptDomain(nullptr)
    , m_DomainForLaunch(nullptr)
    , m_Clock(&HighPrecisionTimerNanoseconds)
    , m_ClockContext(nullptr)
{
    m_Thread.SetName("Loading.PreloadManager");
    m_Thread.SetPriority(kLoadingThreadPriority);
    m_Thread.SetTempAllocatorSize(kLoadingThreadTempAllocatorSize);
}

PreloadManager::~PreloadManager()
{
    Stop();
}

int PreloadManager::GetIntegrationBudgetForPriority(ThreadPriority priority)
{
    switch (priority)
    {
        case 0: return 2;
        case 1: return 4;
        case 2: return 10;
        case 3: return 4;
        case 4: return 50;
        default: return 4;
    }
}

void PreloadManager::SetClock(ClockFunction clock, void* context)
{
    // m_Clock is never null, so NowNanoseconds calls it without a check. A null clock also drops
    // the context, which the default timer ignores.
    m_Clock = clock != nullptr ? clock : &HighPrecisionTimerNanoseconds;
    m_ClockContext = clock != nullptr ? context : nullptr;
}

void PreloadManager::AddToQueue(PreloadManagerOperation* operation)
{
    if (operation == nullptr)
        return;
    {
        Mutex::AutoLock lock(m_QueueMutex);
        // The queue's reference is taken before the operation becomes visible to the loading
        // thread, so the creator may release its own at any time after this call.
        operation->Retain();
        m_OperationQueue.push_back(operation);
    }
    m_WakeSemaphore.Signal();
}

bool PreloadManager::IsLoadingOrQueued()
{
    // Picking moves an operation between the queues under one lock, so it cannot be missed in
    // between. One that is inside IntegrateMainThread has already been popped and no longer
    // counts.
    Mutex::AutoLock lock(m_QueueMutex);
    return !m_OperationQueue.empty() || !m_IntegrationQueue.empty();
}

void PreloadManager::LaunchLoadingThreadIfNeeded(bool stopping)
{
    if (stopping || m_Thread.IsRunning())
        return;
    {
        Mutex::AutoLock lock(m_QueueMutex);
        if (m_OperationQueue.empty())
            return;
    }
    // A thread that ended (after Stop) must be joined before it can start
    // again.
    m_Thread.WaitForExit();
    m_ScriptDomain.store(m_DomainForLaunch, std::memory_order_release);
    m_Thread.Run(&PreloadManager::LoadingThreadEntry, this, s_PreloadThreadStackSize.Get());
}

PreloadManagerOperation* PreloadManager::PeekIntegrateQueue()
{
    // The pointer outlives the lock because the loading thread only appends to this queue; removal
    // is left to the main thread.
    Mutex::AutoLock lock(m_QueueMutex);
    return m_IntegrationQueue.empty() ? nullptr : m_IntegrationQueue.front();
}

void PreloadManager::PopIntegrateQueue()
{
    Mutex::AutoLock lock(m_QueueMutex);
    if (!m_IntegrationQueue.empty())
        m_IntegrationQueue.erase(m_IntegrationQueue.begin());
}

void* PreloadManager::LoadingThreadEntry(void* manager)
{
    static_cast<PreloadManager*>(manager)->Run();
    return nullptr;
}

void PreloadManager::Run()
{
    ScopedThreadAttach attach(m_ScriptDomain.exchange(nullptr, std::memory_order_acq_rel));
    for (;;)
    {
        m_WakeSemaphore.WaitForSignal();
        m_SuspendMutex.BlockUntilUnlocked();
        {
            // The preload thread is never the main thread's own pass.
            ManagedTempMemScope tempMemory(false);
            s_LoadingThreadTickCallbacks.Invoke();
        }
        // Tested after the wake and before the pick, so a thread that sees the quit signal takes
        // no further operation. The tick callbacks have still run once for that wake.
        if (m_Thread.IsQuitSignaled())
            break;
        ProcessSingleOperation();
        MemoryManager::ThreadTempAllocFrameMaintenance();
    }
}

PreloadManagerOperation* PreloadManager::PrepareProcessingPreloadOperation()
{
    Mutex::AutoLock lock(m_QueueMutex);
    if (m_OperationQueue.empty())
        return nullptr;
    // Strictly higher replaces the candidate, so equal priorities keep their
    // queue order.
    size_t best = 0;
    int bestPriority = m_OperationQueue[0]->GetPriority();
    // With priorities 0, 0, 5, 5, 1 the candidate moves from index 0 to index 2 and stays there,
    // since the second 5 is not greater.
    for (size_t i = 1; i < m_OperationQueue.size(); ++i)
    {
        int priority = m_OperationQueue[i]->GetPriority();
        if (priority > bestPriority)
        {
            best = i;
            bestPriority = priority;
        }
    }
    PreloadManagerOperation* operation = m_OperationQueue[best];
    m_OperationQueue.erase(m_OperationQueue.begin() + best);
    // The reference moves along with the pointer, without Retain or Release. Queued before Perform
    // runs, the operation can already get time-sliced passes on the main thread while it loads.
    m_IntegrationQueue.push_back(operation);
    return operation;
}

void PreloadManager::ProcessSingleOperation()
{
    PreloadManagerOperation* operation = PrepareProcessingPreloadOperation();
    if (operation == nullptr)
        return;

    operation->m_PerformStart = NowNanoseconds();
    operation->Perform();
    operation->m_PerformDuration = NowNanoseconds() - operation->m_PerformStart;

    // Read before publishing status 1: from then on the main thread may
    // complete and free the operation.
    const bool allowParallel = operation->GetAllowParallelExecution();
    operation->m_AllowParallelExecution = allowParallel;
    std::atomic_thread_fence(std::memory_order_seq_cst);
    operation->m_Status.store(PreloadManagerOperation::kPerformed, std::memory_order_seq_cst);

    // Holds this thread until UpdatePreloadingSingleStep has run IntegrateMainThread for the
    // operation, so the next one cannot start loading before that.
    if (!allowParallel)
        m_IntegrationSemaphore.WaitForSignal();
}

bool PreloadManager::UpdatePreloadingSingleStep(UpdatePreloadingFlags flags, int budgetMs)
{
    LaunchLoadingThreadIfNeeded((flags & kUpdatePreloadingStop) != 0);
    GetAsyncUploadManager().TimeSlicedUpdate();

    PreloadManagerOperation* operation = PeekIntegrateQueue();
    if (operation == nullptr)
        return false;

    const int32_t status = operation->GetStatus();
    const int64_t sliceStart = NowNanoseconds();
    const bool timeSlicedDone = operation->IntegrateTimeSliced(budgetMs);
    operation->m_TimeSlicedIntegrationTotal += NowNanoseconds() - sliceStart;
    if (!timeSlicedDone)
        return false;
    // Perform may have finished during the pass above; the operation then
    // gets one more time-sliced pass at the next step before completing.
    if (status != PreloadManagerOperation::kPerformed)
        return false;
    // A held-back operation stays at the head, so those behind it wait as well; it keeps getting
    // time-sliced passes on every step.
    if (flags == kUpdatePreloadingNormal && !operation->GetAllowSceneActivation())
        return false;

    const int64_t integrateStart = NowNanoseconds();
    // Popped before integration, so that a step nested inside IntegrateMainThread would find the
    // next operation and not this one. The queue's reference now belongs to this function until
    // the Release below.
    PopIntegrateQueue();
    operation->IntegrateMainThread();
    if (!operation->m_AllowParallelExecution)
        m_IntegrationSemaphore.Signal();
    const int64_t integrateEnd = NowNanoseconds();

    operation->SetFinalTiming(
        static_cast<float>(NanosecondsToMilliseconds(operation->m_PerformDuration)),
        static_cast<float>(NanosecondsToMilliseconds(integrateEnd - integrateStart)),
        static_cast<float>(NanosecondsToMilliseconds(operation->m_TimeSlicedIntegrationTotal)),
        static_cast<float>(NanosecondsToMilliseconds(integrateEnd - operation->m_PerformStart)));

    std::atomic_thread_fence(std::memory_order_seq_cst);
    operation->m_Status.store(PreloadManagerOperation::kDone, std::memory_order_seq_cst);
    // The status is already kDone here, so a resumed coroutine finds the operation complete.
    // Release comes last, since it may destroy the operation.
    operation->InvokeCoroutine();
    operation->Release();
    return true;
}

void PreloadManager::UpdatePreloading()
{
    bool mustComplete = false;
    {
        Mutex::AutoLock lock(m_QueueMutex);
        // One urgent operation in either queue makes the frame finish everything, because
        // operations complete in pick order and it may stand behind others.
        for (PreloadManagerOperation* operation : m_OperationQueue)
            mustComplete = mustComplete || operation->MustCompleteNextFrame();
        for (PreloadManagerOperation* operation : m_IntegrationQueue)
            mustComplete = mustComplete || operation->MustCompleteNextFrame();
    }
    if (mustComplete)
    {
        WaitForAllAsyncOperationsToComplete();
        return;
    }

    const int budgetMs = GetIntegrationBudgetForPriority(m_Thread.GetPriority());
    const int64_t start = NowNanoseconds();
    // One step always gets the full budget; further small operations complete
    // in the same frame while time is left.
    if (UpdatePreloadingSingleStep(kUpdatePreloadingNormal, budgetMs))
    {
        for (;;)
        {
            // Rounded to the nearest millisecond: with a budget of 4, 3.4 ms spent counts as 3 and
            // leaves 1 for another step, while 3.5 ms counts as 4 and ends the frame.
            const int elapsedMs = static_cast<int>(NanosecondsToMilliseconds(NowNanoseconds() - start) + 0.5);
            const int remainingMs = budgetMs - elapsedMs;
            if (remainingMs <= 0 || !UpdatePreloadingSingleStep(kUpdatePreloadingNormal, remainingMs))
                break;
        }
    }
    s_LoadingStateCallbacks.Invoke(false);
}

void PreloadManager::WaitForAllAsyncOperationsToComplete()
{
    const ThreadPriority previous = m_Thread.GetPriority();
    // The raise lasts for this wait only. It does not select the 50 ms budget, since the steps
    // below pass kBlockingWaitBudgetMs themselves.
    m_Thread.SetPriority(4);
    while (IsLoadingOrQueued())
    {
        UpdatePreloadingSingleStep(kUpdatePreloadingBlocking, kBlockingWaitBudgetMs);
        SceneLoadingLoop();
        CurrentThread::SleepForSeconds(0.001);
        s_LoadingStateCallbacks.Invoke(IsLoadingOrQueued());
    }
    m_Thread.SetPriority(previous);
}

void PreloadManager::Stop()
{
    // The quit flag must be set before the wake. The other way round the thread could wake, see no
    // quit and wait again with nobody left to signal it.
    m_Thread.SignalQuit();
    std::atomic_thread_fence(std::memory_order_seq_cst);
    m_WakeSemaphore.Signal();

    for (;;)
    {
        bool integrationPending;
        {
            Mutex::AutoLock lock(m_QueueMutex);
            integrationPending = !m_IntegrationQueue.empty();
        }
        if (!m_Thread.IsRunning() && !integrationPending)
            break;
        // INT_MAX puts no practical limit on the time-sliced part. Stepping goes on while the
        // thread runs, as it may be waiting on m_IntegrationSemaphore.
        UpdatePreloadingSingleStep(kUpdatePreloadingStop, INT_MAX);
        CurrentThread::SleepForSeconds(0.01);
    }

    m_Thread.WaitForExit();
    // Reset the wake count to 0: the thread has exited, so nobody waits and
    // every banked signal can be taken without blocking.
    while (m_WakeSemaphore.GetCount() > 0)
        m_WakeSemaphore.WaitForSignal();

    // Swapped out under the lock and released after it, so that clean-up and destructors do not
    // run with m_QueueMutex held.
    dynamic_array<PreloadManagerOperation*> dropped(kMemManager);
    {
        Mutex::AutoLock lock(m_QueueMutex);
        dropped.swap(m_OperationQueue);
        m_ScriptDomain.store(nullptr, std::memory_order_release);
    }
    // Never performed: the waiting coroutine is dropped without resuming.
    for (PreloadManagerOperation* operation : dropped)
    {
        operation->CleanupCoroutine();
        operation->Release();
    }
}
