/*
 * Carries script callbacks from other threads to the thread whose id the context was built with.
 * Send and Post wrap a callback in a request and append it to a list that copies share; Exec moves
 * the queued requests to its own list under the lock, then invokes them without it. A request's
 * state, changed under that same lock, decides between a sender that gives up and a drain that
 * starts the work. InitializeSynchronizationContext has to run first on the draining thread,
 * because ExecuteTasks and ExecutePendingTasks find the context through a per-thread slot.
 */
#include "ScriptAPI/CoreModule/SynchronizationContext.h"

#include "ScriptAPI/CoreModule/CoreModuleServices.h"

#include "Platform/Pelmar/Authoring/ScriptClass.h"
#include "Platform/Pelmar/ScriptDelegate.h"

#include <thread>

namespace ZeltoEngine
{
namespace
{
constexpr uint32_t kPublic = PELMAR_METHOD_ATTR_PUBLIC;
constexpr uint32_t kStatic = PELMAR_METHOD_ATTR_PUBLIC | PELMAR_METHOD_ATTR_STATIC;
constexpr uint32_t kPrivateStatic = PELMAR_METHOD_ATTR_PRIVATE | PELMAR_METHOD_ATTR_STATIC;

// The per-thread current context; the main thread's is never replaced.
const pelmar::ThreadStatic<ZeltoSynchronizationContext*>& CurrentSlot()
{
    // The static is built on the first call. Callers share this one slot object, while the value
    // read through it depends on the calling thread.
    static const pelmar::ThreadStatic<ZeltoSynchronizationContext*> slot;
    return slot;
}
} // namespace

void WorkRequest::Invoke()
{
    try
    {
        m_DelagateCallback.Invoke(m_DelagateState);
    }
    catch (const pelmar::ScriptException& e)
    {
        Debug::LogException(e.GetObject());
    }
    // This comes after the catch so that a callback that raised still releases its sender. Such a
    // Send returns normally and the exception appears only in the log. For a Post the handle is
    // null and nobody is waiting.
    if (m_WaitHandle != nullptr)
        pelmar::ManualResetEventSet(m_WaitHandle);
}

void ZeltoSynchronizationContext::Construct(int32_t mainThreadId)
{
    Construct(pelmar::ListRef<WorkRequest*>::New(kInitialCapacity), mainThreadId);
}

// The queue list is also the lock, so a context built on an existing queue shares both the
// requests and their guard. The frame list is new for each instance, which keeps one instance's
// drain out of another's.
void ZeltoSynchronizationContext::Construct(pelmar::ListRef<WorkRequest*> queue, int32_t mainThreadId)
{
    pelmar::StoreReference(&header, &m_CurrentFrameWork, pelmar::ListRef<WorkRequest*>::New(kInitialCapacity).Get());
    m_TrackedCount = 0;
    pelmar::StoreReference(&header, &m_AsyncWorkQueue, queue.Get());
    m_MainThreadID = mainThreadId;
}

WorkRequest* ZeltoSynchronizationContext::NewRequest(pelmar::PelmarDelegate* callback, PelmarObject* state,
                                                     pelmar::PelmarManualResetEvent* waitHandle)
{
    // The cast relies on the object header being the first member of WorkRequest.
    auto* request = reinterpret_cast<WorkRequest*>(pelmar_object_new(pelmar::RegisteredClass<WorkRequest>()));
    pelmar::StoreReference(&request->header, &request->m_DelagateCallback, callback);
    pelmar::StoreReference(&request->header, &request->m_DelagateState, state);
    pelmar::StoreReference(&request->header, &request->m_WaitHandle, waitHandle);
    request->m_State = WorkRequest::kQueued;
    return request;
}

void ZeltoSynchronizationContext::Send(pelmar::PelmarDelegate* callback, PelmarObject* state)
{
    // On the main thread the callback has to run inline: a queued request would leave this thread
    // waiting for a drain that only it can perform.
    if (m_MainThreadID == pelmar::CurrentManagedThreadId())
    {
        pelmar::ActionRef<PelmarObject*>(callback).Invoke(state);
        return;
    }
    pelmar::PelmarManualResetEvent* done = pelmar::ManualResetEventNew(false);
    WorkRequest* request = NewRequest(callback, state, done);
    {
        // The lock is held just for the append. Waiting while holding it would keep Exec from
        // taking the request.
        pelmar::MonitorLock lock(QueueLock());
        Queue().Add(request);
    }
    if (pelmar::ManualResetEventWaitOne(done, GetSendTimeoutMilliseconds()))
        return;
    // The main thread has not drained in time (paused, or blocked). Take the
    // request back unless the drain has already started it; a started
    // request is waited for to its end, since it is running now.
    bool withdrawn = false;
    {
        pelmar::MonitorLock lock(QueueLock());
        // Exec moves kQueued to kRunning under this lock, so only one side wins. A request that
        // finished between the timeout and this check still reads kRunning, and so is not reported
        // as withdrawn.
        if (request->m_State == WorkRequest::kQueued)
        {
            request->m_State = WorkRequest::kWithdrawn;
            withdrawn = true;
        }
    }
    if (withdrawn)
        pelmar::Throw("InvalidOperationException",
                      "ZeltoSynchronizationContext.Send: the main thread did not run the callback within the time limit "
                      "(is the player loop paused?); the callback was withdrawn and will not run.");
    // The event stays set once signalled, so this returns at once if the callback has already
    // ended; otherwise -1 waits without a limit.
    pelmar::ManualResetEventWaitOne(done, -1);
}

void ZeltoSynchronizationContext::Post(pelmar::PelmarDelegate* callback, PelmarObject* state)
{
    WorkRequest* request = NewRequest(callback, state, nullptr);
    pelmar::MonitorLock lock(QueueLock());
    Queue().Add(request);
}

ZeltoSynchronizationContext* ZeltoSynchronizationContext::CreateCopy()
{
    auto* copy = reinterpret_cast<ZeltoSynchronizationContext*>(
        pelmar_object_new(pelmar::RegisteredClass<ZeltoSynchronizationContext>()));
    // Passing the list itself, not its contents, means that work posted through the copy is
    // drained by the original, and the other way round.
    copy->Construct(m_AsyncWorkQueue, m_MainThreadID);
    return copy;
}

// A withdrawn request still counts until the next Exec clears the queue, so this can answer true
// when no callback is left to run.
bool ZeltoSynchronizationContext::HasPendingTasks()
{
    int32_t queued = 0;
    {
        pelmar::MonitorLock lock(QueueLock());
        queued = Queue().Count();
    }
    return queued != 0 || m_TrackedCount != 0;
}

void ZeltoSynchronizationContext::Exec()
{
    {
        // Example: with A queued, B withdrawn and C queued, the frame list receives A and C and
        // the queue ends empty. If A then posts D, D stays in the queue until the next Exec.
        pelmar::MonitorLock lock(QueueLock());
        pelmar::ListRef<WorkRequest*> queue = Queue();
        for (int32_t i = 0; i < queue.Count(); ++i)
        {
            WorkRequest* request = queue[i];
            // A withdrawn request's sender has already failed: never run it.
            if (request->m_State != WorkRequest::kQueued)
                continue;
            request->m_State = WorkRequest::kRunning;
            FrameWork().Add(request);
        }
        queue.Clear();
    }
    // Requests queued from here on (by the callbacks or other threads) wait
    // for the next drain.
    while (FrameWork().Count() > 0)
    {
        // The request leaves the list before it runs. A callback that re-enters Exec therefore
        // continues with the following requests and does not start this one twice.
        WorkRequest* request = FrameWork()[0];
        FrameWork().RemoveAt(0);
        request->Invoke();
    }
}

ZeltoSynchronizationContext* ZeltoSynchronizationContext::GetCurrent()
{
    return CurrentSlot().Get();
}

void ZeltoSynchronizationContext::SetSynchronizationContext(ZeltoSynchronizationContext* context)
{
    CurrentSlot().Set(context);
}

void ZeltoSynchronizationContext::InitializeSynchronizationContext()
{
    auto* context = reinterpret_cast<ZeltoSynchronizationContext*>(
        pelmar_object_new(pelmar::RegisteredClass<ZeltoSynchronizationContext>()));
    // The calling thread becomes the main thread for Send's inline check. Each call installs a
    // fresh context with an empty queue.
    context->Construct(pelmar::CurrentManagedThreadId());
    SetSynchronizationContext(context);
}

void ZeltoSynchronizationContext::ExecuteTasks()
{
    if (ZeltoSynchronizationContext* context = GetCurrent())
        context->Exec();
}

bool ZeltoSynchronizationContext::ExecutePendingTasks(int64_t millisecondsTimeout)
{
    ZeltoSynchronizationContext* context = GetCurrent();
    // Without a context on this thread there is nothing to wait for, so the answer is true.
    if (context == nullptr)
        return true;
    const pelmar::Stopwatch watch = pelmar::Stopwatch::StartNew();
    while (context->HasPendingTasks())
    {
        // The limit is tested between drains, so a long callback is not interrupted and can
        // overrun it. Being a strict comparison, a limit of 0 still allows a drain while the
        // elapsed time reads 0.
        if (watch.ElapsedMilliseconds() > millisecondsTimeout)
            break;
        context->Exec();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Asked again after the loop, since leaving on the time limit may leave work behind.
    return !context->HasPendingTasks();
}

int32_t ZeltoSynchronizationContext::GetSendTimeoutMilliseconds()
{
    const int32_t value = std::atomic_ref<int32_t>(pelmar::Statics<ZeltoSynchronizationContext>().SendTimeoutMilliseconds).load();
    // Zero and negative values mean the default: after storing -1 the getter answers 10000, after
    // storing 250 it answers 250. Send therefore cannot be given an endless first wait through
    // this setting.
    return value > 0 ? value : kDefaultSendTimeoutMilliseconds;
}

void ZeltoSynchronizationContext::SetSendTimeoutMilliseconds(int32_t milliseconds)
{
    std::atomic_ref<int32_t>(pelmar::Statics<ZeltoSynchronizationContext>().SendTimeoutMilliseconds).store(milliseconds);
}

// NewRequest, CreateCopy and InitializeSynchronizationContext allocate through RegisteredClass, so
// this registration has to come before them.
void RegisterSynchronizationContext(pelmar::Registration& registration)
{
    registration.Class<WorkRequest>(PELMAR_TYPE_ATTR_SEALED)
        .Field(PELMAR_MEMBER(WorkRequest, m_DelagateCallback), PELMAR_FIELD_ATTR_PRIVATE)
        .Field(PELMAR_MEMBER(WorkRequest, m_DelagateState), PELMAR_FIELD_ATTR_PRIVATE)
        .Field(PELMAR_MEMBER(WorkRequest, m_WaitHandle), PELMAR_FIELD_ATTR_PRIVATE)
        .Field(PELMAR_MEMBER(WorkRequest, m_State), PELMAR_FIELD_ATTR_PRIVATE)
        .Method<&WorkRequest::Invoke>("Invoke", kPublic);
    // Construct is overloaded, so the cast selects the form that takes only a thread id. The form
    // that takes a queue is not exposed to scripts.
    registration.Class<ZeltoSynchronizationContext>(PELMAR_TYPE_ATTR_SEALED)
        .Field(PELMAR_MEMBER(ZeltoSynchronizationContext, m_AsyncWorkQueue), PELMAR_FIELD_ATTR_PRIVATE)
        .Field(PELMAR_MEMBER(ZeltoSynchronizationContext, m_CurrentFrameWork), PELMAR_FIELD_ATTR_PRIVATE)
        .Field(PELMAR_MEMBER(ZeltoSynchronizationContext, m_MainThreadID), PELMAR_FIELD_ATTR_PRIVATE)
        .Field(PELMAR_MEMBER(ZeltoSynchronizationContext, m_TrackedCount), PELMAR_FIELD_ATTR_PRIVATE)
        .StaticField(PELMAR_STATIC_MEMBER(ZeltoSynchronizationContext, SendTimeoutMilliseconds), PELMAR_FIELD_ATTR_PRIVATE)
        .Constructor<static_cast<void (ZeltoSynchronizationContext::*)(int32_t)>(&ZeltoSynchronizationContext::Construct)>()
        .Method<&ZeltoSynchronizationContext::Send>("Send", kPublic)
        .Method<&ZeltoSynchronizationContext::Post>("Post", kPublic)
        .Method<&ZeltoSynchronizationContext::CreateCopy>("CreateCopy", kPublic)
        .Method<&ZeltoSynchronizationContext::HasPendingTasks>("HasPendingTasks", kPublic)
        .Method<&ZeltoSynchronizationContext::Exec>("Exec", PELMAR_METHOD_ATTR_PRIVATE)
        .Method<&ZeltoSynchronizationContext::GetCurrent>("get_Current", kStatic)
        .Method<&ZeltoSynchronizationContext::GetSendTimeoutMilliseconds>("get_SendTimeoutMilliseconds", kStatic)
        .Method<&ZeltoSynchronizationContext::SetSendTimeoutMilliseconds>("set_SendTimeoutMilliseconds", kStatic)
        .Method<&ZeltoSynchronizationContext::InitializeSynchronizationContext>("InitializeSynchronizationContext", kPrivateStatic)
        .Method<&ZeltoSynchronizationContext::ExecuteTasks>("ExecuteTasks", kPrivateStatic)
        .Method<&ZeltoSynchronizationContext::ExecutePendingTasks>("ExecutePendingTasks", kPrivateStatic);
}
} // namespace ZeltoEngine
