// The main thread's synchronization context: any thread hands a callback to
// the main thread with Post (queued, returns at once) or Send (waits until
// it has run); the player loop drains the queue once per frame, after the
// behaviours' Update.
//
// Ownership: the context is a script object; its queue is a script list
// shared by every copy (CreateCopy), and the list is also the lock that
// guards it. Each queued request is a small script object holding the
// callback, its argument and, for a Send from another thread, the event the
// sender waits on.
//
// Threads: Post, Send, CreateCopy and HasPendingTasks from any thread
// attached to the script runtime; Exec, ExecuteTasks and
// ExecutePendingTasks on the main thread. Callbacks always run outside the
// queue lock.
//
// Failures: a callback's exception is logged and the drain goes on. A Send
// from another thread waits at most SendTimeoutMilliseconds for the main
// thread to start its request (the player loop may be paused); past that it
// takes its request back and raises System.TimeoutException, so the
// callback never runs afterwards. A request the main thread has already
// started is waited for to its end.
#pragma once

#include "ScriptAPI/CoreModule/CoreModuleClasses.h"

#include "Platform/Pelmar/ScriptList.h"
#include "Platform/Pelmar/ScriptThreading.h"

namespace pelmar
{
class Registration;
}

namespace ZeltoEngine
{
// One queued callback. A reference object (rather than a value copied into
// the lists) so that a timed-out sender can mark its own request taken back.
struct WorkRequest
{
    static constexpr const char* kScriptName = "ZeltoEngine.ZeltoSynchronizationContext_WorkRequest";
    PelmarObject header;
    pelmar::ActionRef<PelmarObject*> m_DelagateCallback; // the work, called with the state
    PelmarObject* m_DelagateState;
    pelmar::PelmarManualResetEvent* m_WaitHandle; // only for a Send from another thread
    // kQueued until the drain takes it (kRunning), or the sender gives up
    // first (kWithdrawn); changed under the queue lock.
    int32_t m_State;

    static constexpr int32_t kQueued = 0;
    static constexpr int32_t kRunning = 1;
    static constexpr int32_t kWithdrawn = 2;

    // Runs the callback; its exception is logged, then the sender released.
    void Invoke();
};

struct ZeltoSynchronizationContext
{
    static constexpr const char* kScriptName = "ZeltoEngine.ZeltoSynchronizationContext";
    PelmarObject header;
    pelmar::ListRef<WorkRequest*> m_AsyncWorkQueue;   // shared by copies; its monitor guards it
    pelmar::ListRef<WorkRequest*> m_CurrentFrameWork; // this instance's drain
    int32_t m_MainThreadID;
    int32_t m_TrackedCount;

    struct Statics
    {
        // How long a Send from another thread waits for the main thread to
        // start its request before it fails.
        int32_t SendTimeoutMilliseconds;
    };
    static constexpr int32_t kDefaultSendTimeoutMilliseconds = 10000;
    static constexpr int32_t kInitialCapacity = 20;

    void Construct(int32_t mainThreadId);
    void Construct(pelmar::ListRef<WorkRequest*> queue, int32_t mainThreadId);
    // The callback on the main thread, now when called there (its exception
    // reaches the caller); otherwise queued and waited for (see the header).
    void Send(pelmar::PelmarDelegate* callback, PelmarObject* state);
    // Queued for the next drain; never run inline.
    void Post(pelmar::PelmarDelegate* callback, PelmarObject* state);
    ZeltoSynchronizationContext* CreateCopy();
    bool HasPendingTasks();
    // One drain: what was queued before it starts, in order.
    void Exec();

    // The calling thread's current context (null when none was installed).
    static ZeltoSynchronizationContext* GetCurrent();
    static void SetSynchronizationContext(ZeltoSynchronizationContext* context);
    static void InitializeSynchronizationContext();
    static void ExecuteTasks();
    static bool ExecutePendingTasks(int64_t millisecondsTimeout);
    static int32_t GetSendTimeoutMilliseconds();
    static void SetSendTimeoutMilliseconds(int32_t milliseconds);

private:
    pelmar::ListRef<WorkRequest*> Queue() { return m_AsyncWorkQueue; }
    pelmar::ListRef<WorkRequest*> FrameWork() { return m_CurrentFrameWork; }
    PelmarObject* QueueLock() { return &m_AsyncWorkQueue.Get()->object; }
    static WorkRequest* NewRequest(pelmar::PelmarDelegate* callback, PelmarObject* state, pelmar::PelmarManualResetEvent* waitHandle);
};

void RegisterSynchronizationContext(pelmar::Registration& registration);
} // namespace ZeltoEngine
