#include "Runtime/Threads/Thread.h"
#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Logging/LogAssert.h"
#include <cerrno>
#include <cmath>
#include <cstring>
#include <dlfcn.h>
#include <sched.h>
#include <time.h>

ThreadId Thread::mainThreadId;

namespace
{
    // Captured before any ordinary static constructor of the library runs,
    // so that IsMainThread answers correctly during static initialisation.
    __attribute__((constructor(101))) void CaptureMainThreadId()
    {
        Thread::mainThreadId = CurrentThread::GetID();
    }

    const int kSchedulingValues[] = { 15, 20, 25, 25, 35, 45 };
    const int kDefaultSchedulingValue = 25;
}

// ---------------------------------------------------------------------------
// PlatformThread

int PlatformThread::GetSchedulingValue(ThreadPriority priority)
{
    if (priority < kLowestThreadPriority || priority > kHighestThreadPriority)
        return kDefaultSchedulingValue;
    return kSchedulingValues[priority];
}

ThreadPriority PlatformThread::GetPriorityForSchedulingValue(int value)
{
    switch (value)
    {
        case 15: return 0;
        case 20: return 1;
        case 25: return 2;
        case 35: return 4;
        case 45: return 5;
        default: return -1;
    }
}

bool PlatformThread::Create(Thread* thread, size_t stackSize, int processorMask)
{
    m_DefaultPriority = 0;
    m_ProcessorMask = processorMask;

    // Engine threads stay in the system's time-sharing class. Linux offers
    // round-robin scheduling only as a real-time class: asking for it needs
    // privileges and, where granted, would let even the lowest engine
    // priority preempt every normal thread (the main thread included). So the
    // scheduling values of the engine priorities are applied only to threads
    // that already run under a policy with a range (UpdatePriority clamps to
    // the policy's range, a single value under time-sharing).
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    if (stackSize != 0 && pthread_attr_setstacksize(&attributes, stackSize) != 0)
    {
        // A size the system refuses (below its minimum, say) leaves the
        // default stack rather than failing the thread.
        WarningStringMsg("Thread '%s': stack size %zu refused, using the default", thread->GetName(), stackSize);
    }

    const int result = pthread_create(&m_Thread, &attributes, &Thread::RunThreadWrapper, thread);
    pthread_attr_destroy(&attributes);
    if (result != 0)
    {
        m_HasThread = false;
        ErrorStringMsg("Failed to create thread '%s': %s", thread->GetName(), std::strerror(result));
        return false;
    }
    m_HasThread = true;

    int policy;
    sched_param parameters;
    if (pthread_getschedparam(m_Thread, &policy, &parameters) == 0)
        m_DefaultPriority = parameters.sched_priority;

    if (thread->m_Priority != kDefaultThreadPriority)
        UpdatePriority(thread);
    return true;
}

void PlatformThread::UpdatePriority(Thread* thread) const
{
    if (!m_HasThread)
        return;
    int policy;
    sched_param parameters;
    if (pthread_getschedparam(m_Thread, &policy, &parameters) != 0)
        return;

    // Under the default time-sharing policy the range is a single value, so
    // the engine priority changes nothing there and needs no privileges.
    int target = GetSchedulingValue(thread->m_Priority);
    const int minimum = sched_get_priority_min(policy);
    const int maximum = sched_get_priority_max(policy);
    if (minimum != -1 && target < minimum)
        target = minimum;
    if (maximum != -1 && target > maximum)
        target = maximum;
    if (target == parameters.sched_priority)
        return;

    parameters.sched_priority = target;
    if (pthread_setschedparam(m_Thread, policy, &parameters) != 0)
        return;
    if (pthread_getschedparam(m_Thread, &policy, &parameters) != 0)
        return;
    if (parameters.sched_priority != target)
    {
        const ThreadPriority reported = GetPriorityForSchedulingValue(parameters.sched_priority);
        if (reported >= 0)
            thread->m_Priority = reported;
    }
}

void PlatformThread::Enter(const Thread* thread)
{
    ThreadHelper::SetThreadAffinity(thread, m_ProcessorMask);
}

void PlatformThread::Exit(const Thread*, void*)
{
}

void PlatformThread::Join(const Thread* thread)
{
    if (m_HasThread && pthread_equal(m_Thread, pthread_self()))
        ErrorStringMsg("***Thread '%s' tried to join itself!***", thread->GetName());
    if (!m_HasThread)
        return;
    const int result = pthread_join(m_Thread, nullptr);
    if (result != 0)
        ErrorStringMsg("Error joining threads: %d", result);
    m_HasThread = false;
    m_Thread = pthread_t();
}

void PlatformThread::Yield()
{
    sched_yield();
}

// ---------------------------------------------------------------------------
// Thread

Thread::Thread()
    : m_UserData(nullptr)
    , m_Function(nullptr)
    , m_Running(false)
    , m_QuitSignaled(false)
    , m_Priority(kDefaultThreadPriority)
    , m_TempAllocatorSize(kDefaultTempAllocatorSize)
    , m_Name(kMemThread)
{
}

Thread::~Thread()
{
    AssertMsg(!m_Thread.IsCreated(), "Thread '%s' destroyed without being joined", GetName());
}

bool Thread::Run(ThreadFunction function, void* userData, size_t stackSize, int processorMask)
{
    if (function == nullptr)
    {
        ErrorStringMsg("Thread '%s': no thread function given", GetName());
        return false;
    }
    if (m_Thread.IsCreated())
    {
        ErrorStringMsg("Thread '%s' started again before it was joined", GetName());
        return false;
    }
    m_QuitSignaled.store(false, std::memory_order_seq_cst);
    m_Function = function;
    m_UserData = userData;
    m_Running.store(true, std::memory_order_seq_cst);
    if (!m_Thread.Create(this, stackSize, processorMask))
    {
        // Nothing started: nobody may wait for this thread.
        m_Running.store(false, std::memory_order_seq_cst);
        return false;
    }
    return true;
}

void Thread::WaitForExit(bool signalQuit)
{
    if (IsRunning() && signalQuit)
        SignalQuit();
    m_Thread.Join(this);
    m_Running.store(false, std::memory_order_seq_cst);
}

void Thread::SignalQuit()
{
    m_QuitSignaled.store(true, std::memory_order_seq_cst);
}

void Thread::SetPriority(ThreadPriority priority)
{
    if (priority == m_Priority)
        return;
    m_Priority = priority;
    if (IsRunning())
        m_Thread.UpdatePriority(this);
}

void* Thread::RunThreadWrapper(void* argument)
{
    Thread* thread = static_cast<Thread*>(argument);
    MemoryManager::InitializeMemory();
    GetMemoryManager().ThreadInitialize(static_cast<size_t>(thread->m_TempAllocatorSize));

    thread->m_Thread.Enter(thread);
    ThreadHelper::SetThreadName(thread);

    void* result = thread->m_Function(thread->m_UserData);

    thread->m_Running.store(false, std::memory_order_seq_cst);

    MemoryManager::InitializeMemory();
    GetMemoryManager().ThreadCleanup();
    thread->m_Thread.Exit(thread, result);
    return result;
}

// ---------------------------------------------------------------------------
// ThreadHelper

size_t ThreadHelper::ShortenThreadName(const char* name, char* out, size_t maxBytes)
{
    size_t length = std::strlen(name);
    if (length > maxBytes)
    {
        length = maxBytes;
        // Back off to the start of a UTF-8 sequence so the cut name stays
        // valid text.
        while (length > 0 && (static_cast<unsigned char>(name[length]) & 0xC0) == 0x80)
            --length;
    }
    std::memcpy(out, name, length);
    out[length] = '\0';
    return length;
}

void ThreadHelper::SetThreadName(const Thread* thread)
{
    const char* name = thread->GetName();
    if (name[0] == '\0')
        return;

    typedef int (*SetNameFunction)(pthread_t, const char*);
    static SetNameFunction s_SetName = reinterpret_cast<SetNameFunction>(dlsym(RTLD_DEFAULT, "pthread_setname_np"));
    if (s_SetName == nullptr)
        return;

    // The system rejects names over its limit outright; a cut name is far
    // more useful in a debugger than none.
    char shortened[kMaxSystemThreadNameLength + 1];
    ShortenThreadName(name, shortened, kMaxSystemThreadNameLength);
    s_SetName(pthread_self(), shortened);
}

void ThreadHelper::SecondsToSleepInterval(double seconds, int64_t& wholeSeconds, int64_t& nanoseconds)
{
    float value = static_cast<float>(seconds);
    if (seconds < 0.0)
        value -= 0.99999994f;
    double whole = std::trunc(static_cast<double>(value));
    // Guard the integer conversion against values no interval can hold.
    if (!(whole > -9.2e18 && whole < 9.2e18))
        whole = whole < 0.0 ? -9.2e18 : 9.2e18;
    wholeSeconds = static_cast<int64_t>(whole);
    const double fraction = (seconds - whole) * 1000000.0;
    nanoseconds = (fraction > -2e9 && fraction < 2e9) ? static_cast<int64_t>(static_cast<int32_t>(fraction)) * 1000 : 0;

    // Single precision can round the whole part past the value (or leave it
    // a whole second short); keep the interval normalised so the system
    // accepts it.
    while (nanoseconds >= 1000000000)
    {
        nanoseconds -= 1000000000;
        ++wholeSeconds;
    }
    while (nanoseconds < 0 && wholeSeconds > 0)
    {
        nanoseconds += 1000000000;
        --wholeSeconds;
    }
    if (nanoseconds < 0)
        nanoseconds = 0;
}

void ThreadHelper::SleepInSeconds(double seconds)
{
    int64_t wholeSeconds, nanoseconds;
    SecondsToSleepInterval(seconds, wholeSeconds, nanoseconds);
    if (wholeSeconds < 0)
        return;
    timespec request = { static_cast<time_t>(wholeSeconds), static_cast<long>(nanoseconds) };
    timespec remaining;
    // A signal cuts the sleep short; finish the rest of it.
    while (nanosleep(&request, &remaining) != 0 && errno == EINTR)
        request = remaining;
}

void ThreadHelper::SetThreadAffinity(const Thread*, int)
{
}

void ThreadHelper::Yield()
{
    PlatformThread::Yield();
}
