#pragma once
// The engine's own threads: a named POSIX thread that runs one function with
// one user pointer, at an engine priority, with the memory manager's
// per-thread set-up (its temp stack) and clean-up around the function.
#include "Runtime/Containers/CoreString.h"
#include "Runtime/Threads/CurrentThread.h"
#include <atomic>
#include <cstddef>
#include <cstdint>

// Engine priorities 0-5; higher values are scheduled ahead of lower ones.
typedef int32_t ThreadPriority;
enum : ThreadPriority
{
    kLowestThreadPriority = 0,
    kDefaultThreadPriority = 2,  // leaves the system's priority untouched
    kHighestThreadPriority = 5,
};

class Thread;

class PlatformThread
{
public:
    PlatformThread() : m_Thread(), m_HasThread(false), m_DefaultPriority(0), m_ProcessorMask(-1) {}
    PlatformThread(const PlatformThread&) = delete;
    PlatformThread& operator=(const PlatformThread&) = delete;

    // Starts the thread running Thread::RunThreadWrapper. Returns false, with
    // nothing started, when the system refuses to create it.
    bool Create(Thread* thread, size_t stackSize, int processorMask);
    // Applies the thread's engine priority as far as the system allows.
    void UpdatePriority(Thread* thread) const;
    void Enter(const Thread* thread);
    void Exit(const Thread* thread, void* result);
    void Join(const Thread* thread);

    bool IsCreated() const { return m_HasThread; }
    pthread_t GetHandle() const { return m_Thread; }
    // The scheduling priority the system reported right after creation.
    int GetDefaultPriority() const { return m_DefaultPriority; }
    int GetProcessorMask() const { return m_ProcessorMask; }

    static ThreadId GetCurrentThreadID() { return pthread_self(); }
    static void Yield();

    // Scheduling value of an engine priority (25 for anything outside 0-5),
    // and back: -1 when no engine priority has that value.
    static int GetSchedulingValue(ThreadPriority priority);
    static ThreadPriority GetPriorityForSchedulingValue(int value);

private:
    pthread_t m_Thread;
    bool m_HasThread;
    int32_t m_DefaultPriority;
    int32_t m_ProcessorMask;
};

class Thread
{
public:
    typedef void* (*ThreadFunction)(void* userData);

    enum : uint64_t { kDefaultTempAllocatorSize = 65536 };

    Thread();
    // The thread must have been joined (WaitForExit) before.
    ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Starts the function on a new thread. Returns false, and the thread is
    // not running, when the system cannot create it.
    bool Run(ThreadFunction function, void* userData, size_t stackSize, int processorMask);
    bool Run(ThreadFunction function, void* userData, size_t stackSize = 0) { return Run(function, userData, stackSize, -1); }

    // Optionally asks the thread to quit, then joins it. Returns at once for
    // a thread that was never started.
    void WaitForExit(bool signalQuit = false);
    // Advisory: the thread function polls IsQuitSignaled.
    void SignalQuit();
    bool IsQuitSignaled() const { return m_QuitSignaled.load(std::memory_order_seq_cst); }
    bool IsRunning() const { return m_Running.load(std::memory_order_seq_cst); }

    void SetPriority(ThreadPriority priority);
    ThreadPriority GetPriority() const { return m_Priority; }

    // Set before Run: the thread names itself when it starts.
    void SetName(const char* name) { m_Name.assign(name != nullptr ? name : ""); }
    void SetName(core::string_ref name) { m_Name.assign(name.data(), name.size()); }
    const char* GetName() const { return m_Name.c_str(); }

    void SetTempAllocatorSize(uint64_t size) { m_TempAllocatorSize = size; }
    uint64_t GetTempAllocatorSize() const { return m_TempAllocatorSize; }

    const PlatformThread& GetPlatformThread() const { return m_Thread; }

    // The processor's spin-wait hint; no system call.
    static void YieldProcessor()
    {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#elif defined(__aarch64__) || defined(__arm__)
        __asm__ __volatile__("yield");
#endif
    }

    // The thread that loaded the library.
    static ThreadId mainThreadId;

    // What the POSIX thread runs: set-up, the function, clean-up.
    static void* RunThreadWrapper(void* thread);

private:
    friend class PlatformThread;

    PlatformThread m_Thread;
    void* m_UserData;
    ThreadFunction m_Function;
    std::atomic<bool> m_Running;
    std::atomic<bool> m_QuitSignaled;
    ThreadPriority m_Priority;
    uint64_t m_TempAllocatorSize;
    core::string m_Name;
};

namespace ThreadHelper
{
    // Names the calling thread after the Thread, cut to what the system
    // allows; does nothing for an empty name.
    void SetThreadName(const Thread* thread);
    void SleepInSeconds(double seconds);
    // The interval SleepInSeconds passes to the system: microsecond
    // resolution, whole seconds truncated toward minus infinity.
    void SecondsToSleepInterval(double seconds, int64_t& wholeSeconds, int64_t& nanoseconds);
    // Affinity is not applied on this platform.
    void SetThreadAffinity(const Thread* thread, int processorMask);
    void Yield();
    // Longest thread name the system accepts, in bytes.
    enum { kMaxSystemThreadNameLength = 15 };
    // Cuts a name to at most maxBytes without splitting a UTF-8 sequence.
    size_t ShortenThreadName(const char* name, char* out, size_t maxBytes);
}
