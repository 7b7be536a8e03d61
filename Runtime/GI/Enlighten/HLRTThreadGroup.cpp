/*
 * Splits a parallel step over a fixed set of worker threads and waits for all of them. Init builds
 * one thread and one wrapper per worker; Run fills the wrappers, raises their start semaphores and
 * waits on their done semaphores, while the loop in TUpdateFunction answers from the other side.
 * Both sides share the wrapper, so the order of writes and signals around it matters. ClearData
 * joins the threads before it frees what they use.
 */
#include "Runtime/GI/Enlighten/HLRTThreadGroup.h"

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Camera/GraphicsSettings.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Threads/Thread.h"

#include <algorithm>

int ComputeThreadCount(int processorCount, int cpuUsagePercent)
{
    const float f = std::clamp(float(cpuUsagePercent) / 100.0f, 0.0f, 1.0f);
    // The product is truncated: 8 processors at 25 percent give 2 threads, while 20 percent gives
    // 1.6, cut to 1.
    const int t = std::min(processorCount, int(f * float(processorCount)));
    return t >= 2 ? t : 1;
}

int ComputeThreadCount(int processorCount)
{
    const GraphicsSettings* settings = GetGraphicsSettingsPtr();
    return ComputeThreadCount(processorCount, settings != nullptr ? settings->GetCurrentTierSettings().realtimeGICPUUsage : 0);
}

void HLRTThreadGroup::CountedSemaphore::Signal()
{
    // A negative count is the number of waiting threads, so the system semaphore is raised only
    // for a waiter; otherwise the count keeps the signal for a later Wait.
    if (count.fetch_add(1) < 0)
        system.Signal();
}

void HLRTThreadGroup::CountedSemaphore::Wait()
{
    if (count.fetch_sub(1) <= 0)
        system.WaitForSignal();
}

void HLRTThreadGroup::CountedSemaphore::Reset()
{
    const int32_t old = count.exchange(0);
    if (old < 0)
        system.Signal(-old);
}

HLRTThreadGroup::HLRTThreadGroup(int threadCount) : m_ThreadCount(std::max(1, threadCount)) {}

HLRTThreadGroup* HLRTThreadGroup::Create(int threadCount)
{
    return ZELTO_NEW(HLRTThreadGroup, kMemGI)(threadCount);
}

void HLRTThreadGroup::Release()
{
    HLRTThreadGroup* self = this;
    ZELTO_DELETE(self, kMemGI);
}

HLRTThreadGroup::~HLRTThreadGroup() { ClearData(); }

void HLRTThreadGroup::Init()
{
    ClearData();
    m_Threads.resize_initialized(size_t(GetNumThreads()), nullptr);
    m_Wrappers.resize_initialized(size_t(GetNumThreads()), nullptr);
    AllocData();
    StartupThreads();
}

void HLRTThreadGroup::AllocData()
{
    for (size_t i = 0; i < m_Threads.size(); ++i)
    {
        m_Threads[i] = ZELTO_NEW(Thread, kMemGI)();
        m_Wrappers[i] = ZELTO_NEW(TaskProcessorWrapper, kMemGI)();
    }
}

void HLRTThreadGroup::StartupThreads()
{
    printf_console("Setting up %d worker threads for Enlighten.\n", m_ThreadCount);
    for (size_t i = 0; i < m_Threads.size(); ++i)
    {
        TaskProcessorWrapper* w = m_Wrappers[i];
        // The wrapper must be filled before the thread runs, because the worker reads w->thread
        // first.
        w->thread = m_Threads[i];
        w->processor = nullptr;
        w->start.Reset();
        m_Threads[i]->SetName("EnlightenWorker");
        m_Threads[i]->Run(&TUpdateFunction, w);
    }
}

void* HLRTThreadGroup::TUpdateFunction(void* argument)
{
    TaskProcessorWrapper* w = static_cast<TaskProcessorWrapper*>(argument);
    Thread* thread = w->thread;
    thread->SetPriority(1);
    printf_console("  Thread -> id: %llx -> priority: %d \n", (unsigned long long)PlatformThread::GetCurrentThreadID(),
                   int(thread->GetPriority()));
    while (!thread->IsQuitSignaled())
    {
        w->start.Wait();
        if (thread->IsQuitSignaled())
            break;
        if (w->processor != nullptr)
            Enlighten::RunTaskProcessor(*w->processor);
        // Both resets must precede done.Signal: Run may then return and be called again, and a
        // later reset would wipe its new processor or start signal.
        w->processor = nullptr;
        w->start.Reset();
        w->done.Signal();
    }
    return nullptr;
}

void HLRTThreadGroup::Run(Enlighten::TaskProcessor* processors, const char*)
{
    for (size_t i = 0; i < m_Wrappers.size(); ++i)
    {
        // The array must hold one processor per wrapper. The processor and the cleared done count
        // must be in place before start wakes the worker.
        m_Wrappers[i]->processor = processors + i;
        m_Wrappers[i]->done.Reset();
        m_Wrappers[i]->start.Signal();
    }
    for (size_t i = 0; i < m_Wrappers.size(); ++i)
        m_Wrappers[i]->done.Wait();
}

void HLRTThreadGroup::ExitThreads()
{
    for (size_t i = 0; i < m_Threads.size(); ++i)
    {
        if (m_Threads[i] == nullptr)
            continue;
        // Quit is raised before the wake-up, so a worker that leaves start.Wait sees it and does
        // not wait again.
        m_Threads[i]->SignalQuit();
        if (m_Wrappers[i] != nullptr)
            m_Wrappers[i]->start.Signal();
        m_Threads[i]->WaitForExit(true);
    }
}

void HLRTThreadGroup::ClearData()
{
    ExitThreads();
    for (Thread*& t : m_Threads)
        if (t != nullptr)
            ZELTO_DELETE(t, kMemGI);
    for (TaskProcessorWrapper*& w : m_Wrappers)
        if (w != nullptr)
            ZELTO_DELETE(w, kMemGI);
    m_Threads.clear();
    m_Wrappers.clear();
}

void HLRTManager::Release()
{
    HLRTManager* self = this;
    self->~HLRTManager();
    Geo::AlignedFree(self);
}

Enlighten::BaseSystem* HLRTManager::AllocateSystemInternal() { return Geo::New<AtlasedSystem>(); }
