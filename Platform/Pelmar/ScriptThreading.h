// Threading as script code uses it: monitors (the lock statement on any
// script object, Wait and Pulse), manual-reset events, thread-static
// reference fields, thread ids and the stopwatch.
#pragma once

#include "Platform/Pelmar/ScriptCore.h"

#include <bit>
#include <cstdint>
#include <ctime>
#include <exception>
#include <type_traits>
#include <utility>

namespace pelmar
{
// ---- Monitors ----------------------------------------------------------------

// System.Threading.Monitor: every script object can be locked, recursively
// by the thread that holds it. A monitor costs nothing until an object is
// first locked and is given back when its last holder leaves it.
// System.ArgumentNullException for a null object;
// System.Threading.SynchronizationLockException when a thread exits a
// monitor it does not hold.
PELMAR_API void MonitorEnter(PelmarObject* obj);
PELMAR_API void MonitorExit(PelmarObject* obj);
PELMAR_API bool MonitorIsEntered(PelmarObject* obj);
// Monitor.Wait: gives the monitor up (however often it was entered), sleeps
// until another thread pulses it or the timeout passes (-1: none), and
// takes it back as held before. False on timeout.
// System.Threading.SynchronizationLockException unless the caller holds it.
PELMAR_API bool MonitorWait(PelmarObject* obj, int32_t millisecondsTimeout = -1);
// Monitor.Pulse (one sleeper) and PulseAll (all = true); the caller must
// hold the monitor. Pulsing a monitor nobody waits on does nothing.
PELMAR_API void MonitorPulse(PelmarObject* obj, bool all = false);

// The lock statement: holds obj's monitor for the scope. Leaving the scope
// is the statement's finally: when the block gave the monitor up itself,
// leaving raises System.Threading.SynchronizationLockException as
// Monitor.Exit does (rather than ending the process from a destructor),
// unless another exception is already leaving the block, which then goes on.
class MonitorLock
{
public:
    explicit MonitorLock(PelmarObject* obj) : m_Object(obj), m_Exceptions(std::uncaught_exceptions())
    {
        MonitorEnter(obj);
    }
    ~MonitorLock() noexcept(false)
    {
        if (std::uncaught_exceptions() == m_Exceptions)
        {
            MonitorExit(m_Object);
            return;
        }
        try
        {
            MonitorExit(m_Object);
        }
        catch (const ScriptException&)
        {
        }
    }
    MonitorLock(const MonitorLock&) = delete;
    MonitorLock& operator=(const MonitorLock&) = delete;

private:
    PelmarObject* m_Object;
    int m_Exceptions;
};

// ---- Manual-reset events -----------------------------------------------------

// System.Threading.ManualResetEvent, for a thread that waits until another
// has done its work: signaled until reset; built on the event object's own
// monitor. System.NullReferenceException for null.
struct PelmarManualResetEvent
{
    PelmarObject object;
    bool signaled;
};

template<>
struct ScriptClassTraits<PelmarManualResetEvent*>
{
    static constexpr uint8_t kTypeCode = PELMAR_TYPE_CLASS;
    static PelmarClass* Class() { return CoreClass("System.Threading", "ManualResetEvent"); }
};

inline PelmarManualResetEvent* ManualResetEventNew(bool signaled)
{
    auto* event = reinterpret_cast<PelmarManualResetEvent*>(pelmar_object_new(ClassOf<PelmarManualResetEvent*>()));
    if (!event)
        Throw("OutOfMemoryException", "Out of memory.");
    event->signaled = signaled;
    return event;
}
PELMAR_API void ManualResetEventSet(PelmarManualResetEvent* event);
PELMAR_API void ManualResetEventReset(PelmarManualResetEvent* event);
// True once signaled, false when the timeout (-1: none) passed first.
PELMAR_API bool ManualResetEventWaitOne(PelmarManualResetEvent* event, int32_t millisecondsTimeout = -1);

// ---- Thread statics ----------------------------------------------------------

// A [ThreadStatic] reference field: each thread sees its own value, null
// until it stores one. The collector keeps every thread's value alive while
// the thread lives (or until it is replaced); a thread's values are released
// when it ends, and all of them when the runtime shuts down. Declare it as a
// static of the script class (value-typed thread statics are plain
// thread_local variables). Slots are never reused, so declare them
// statically, not per object.
class PELMAR_API ThreadStaticSlot
{
public:
    ThreadStaticSlot();
    ThreadStaticSlot(const ThreadStaticSlot&) = delete;
    ThreadStaticSlot& operator=(const ThreadStaticSlot&) = delete;

    PelmarObject* Get() const;
    void Set(PelmarObject* value) const;

private:
    uint32_t m_Index;
};

// T is an object pointer or a one-pointer handle (StringRef, ListRef<...>,
// TypeRef and the like).
template<class T>
    requires(sizeof(T) == sizeof(void*) && std::is_trivially_copyable_v<T> &&
             (std::is_pointer_v<T> || std::is_pointer_v<decltype(std::declval<const T&>().Get())>))
class ThreadStatic
{
public:
    T Get() const { return std::bit_cast<T>(m_Slot.Get()); }
    void Set(const T& value) const { m_Slot.Set(std::bit_cast<PelmarObject*>(value)); }

private:
    ThreadStaticSlot m_Slot;
};

// Environment.CurrentManagedThreadId: a small number for the calling
// thread, given on its first request and never reused in the process.
PELMAR_API int32_t CurrentManagedThreadId();

// ---- Stopwatch -----------------------------------------------------------------

// System.Diagnostics.Stopwatch on the monotonic clock, in nanosecond ticks.
class Stopwatch
{
public:
    static constexpr int64_t kFrequency = 1000000000; // ticks per second

    static int64_t GetTimestamp()
    {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        return static_cast<int64_t>(now.tv_sec) * kFrequency + now.tv_nsec;
    }
    static Stopwatch StartNew()
    {
        Stopwatch watch;
        watch.Start();
        return watch;
    }

    void Start()
    {
        if (!m_Running)
        {
            m_Started = GetTimestamp();
            m_Running = true;
        }
    }
    void Stop()
    {
        if (m_Running)
        {
            m_Elapsed += GetTimestamp() - m_Started;
            m_Running = false;
        }
    }
    void Reset()
    {
        m_Elapsed = 0;
        m_Running = false;
    }
    void Restart()
    {
        Reset();
        Start();
    }
    bool IsRunning() const { return m_Running; }
    int64_t ElapsedTicks() const { return m_Elapsed + (m_Running ? GetTimestamp() - m_Started : 0); }
    // Whole milliseconds, as Stopwatch.ElapsedMilliseconds truncates.
    int64_t ElapsedMilliseconds() const { return ElapsedTicks() / (kFrequency / 1000); }

private:
    int64_t m_Elapsed = 0;
    int64_t m_Started = 0;
    bool m_Running = false;
};
} // namespace pelmar
