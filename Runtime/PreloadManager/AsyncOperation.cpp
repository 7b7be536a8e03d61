/*
 * Implements the lifetime, coroutine resumption and script notification of reference-counted
 * operations, plus defaults for preload operations. On completion InvokeCoroutine resumes the
 * waiting callback, runs its cleanup, then notifies and unbinds the script wrapper. Script hooks
 * and object services are process-wide and may be absent, so the methods here test for them before
 * use.
 */
#include "Runtime/PreloadManager/AsyncOperation.h"
#include "Runtime/PreloadManager/PreloadObjectServices.h"
#include <atomic>

namespace
{
    std::atomic<bool> s_HasScriptingHooks{ false };
    AsyncOperationScriptingHooks s_ScriptingHooks = {};

    std::atomic<PreloadObjectServices*> s_ObjectServices{ nullptr };
}

void SetAsyncOperationScriptingHooks(const AsyncOperationScriptingHooks* hooks)
{
    // Installed once at script runtime start, before any operation is bound.
    s_HasScriptingHooks.store(false, std::memory_order_release);
    // The flag is false during the copy and set afterwards with release order, so a reader whose
    // acquire load sees that new true also sees the hooks copied before it.
    s_ScriptingHooks = hooks != nullptr ? *hooks : AsyncOperationScriptingHooks{};
    s_HasScriptingHooks.store(hooks != nullptr, std::memory_order_release);
}

PreloadObjectServices* GetPreloadObjectServices()
{
    return s_ObjectServices.load(std::memory_order_acquire);
}

void SetPreloadObjectServices(PreloadObjectServices* services)
{
    s_ObjectServices.store(services, std::memory_order_release);
}

AsyncOperation::AsyncOperation(MemLabelId label)
    : m_Label(label)
    , m_RefCount(1)
    , m_CoroutineCallback(nullptr)
    , m_CoroutineCleanupCallback(nullptr)
    , m_CoroutineUserData(nullptr)
    , m_CoroutineBehaviour(0)
    , m_CachedScriptingObject(ScriptingGCHandle::kInvalid)
{
}

AsyncOperation::~AsyncOperation()
{
    ClearCachedScriptingObject();
}

void AsyncOperation::Release()
{
    // fetch_sub returns the count before the subtraction, so 1 means this was the last reference.
    if (m_RefCount.fetch_sub(1, std::memory_order_release) != 1)
        return;
    // Everything other holders wrote before their release is visible here.
    std::atomic_thread_fence(std::memory_order_acquire);
    // The label lives in the object, so it is copied out before the destructor ends the object's
    // lifetime.
    MemLabelId label = m_Label;
    this->~AsyncOperation();
    free_alloc_internal(this, label, __FILE__, __LINE__);
}

void AsyncOperation::SetCoroutineCallback(CoroutineCallback callback, Object* behaviour, void* userData, CoroutineCleanupCallback cleanup)
{
    m_CoroutineCallback = callback;
    m_CoroutineCleanupCallback = cleanup;
    m_CoroutineUserData = userData;
    SetCoroutineBehaviour(behaviour);
}

void AsyncOperation::SetCoroutineBehaviour(Object* behaviour)
{
    PreloadObjectServices* services = GetPreloadObjectServices();
    // Without a behaviour or services the ID is 0, and InvokeCoroutine then skips the callback and
    // runs just the cleanup.
    m_CoroutineBehaviour = (behaviour != nullptr && services != nullptr) ? services->GetInstanceID(*behaviour) : 0;
}

void AsyncOperation::CleanupCoroutine()
{
    if (m_CoroutineCallback == nullptr)
        return;
    // Cleared before the cleanup call, so a nested or later CleanupCoroutine returns early and the
    // cleanup is not repeated.
    m_CoroutineCallback = nullptr;
    if (m_CoroutineCleanupCallback != nullptr)
        m_CoroutineCleanupCallback(m_CoroutineUserData);
}

void AsyncOperation::InvokeCoroutine()
{
    if (m_CoroutineCallback != nullptr)
    {
        // Cleared first so that a callback completing further work cannot
        // resume this coroutine a second time.
        CoroutineCallback callback = m_CoroutineCallback;
        m_CoroutineCallback = nullptr;
        PreloadObjectServices* services = GetPreloadObjectServices();
        Object* behaviour = (m_CoroutineBehaviour != 0 && services != nullptr) ? services->ResolveInstanceID(m_CoroutineBehaviour) : nullptr;
        if (behaviour != nullptr)
            callback(behaviour, m_CoroutineUserData);
        // Runs even when the behaviour is gone and the callback was skipped, so the user data gets
        // its cleanup either way.
        if (m_CoroutineCleanupCallback != nullptr)
            m_CoroutineCleanupCallback(m_CoroutineUserData);
    }

    if (HasCachedScriptingObject())
    {
        ScriptingObjectPtr wrapper = ScriptingGCHandle::ResolveBackendNativeGCHandle(m_CachedScriptingObject);
        if (wrapper != nullptr && s_HasScriptingHooks.load(std::memory_order_acquire) && s_ScriptingHooks.invokeCompletionEvent != nullptr)
        {
            ScriptingInvocation invocation(wrapper, s_ScriptingHooks.invokeCompletionEvent);
            ScriptingExceptionPtr exception = nullptr;
            invocation.Invoke(&exception);
        }
        // The strong handle is dropped even if no event could be raised, so a completed operation
        // does not keep its wrapper alive.
        ClearCachedScriptingObject();
    }
}

void AsyncOperation::SetCachedScriptingObject(ScriptingObjectPtr object)
{
    // Cleared before the checks, so a null object or missing hooks leaves no binding rather than
    // the old one.
    ClearCachedScriptingObject();
    if (object == nullptr || !s_HasScriptingHooks.load(std::memory_order_acquire) || s_ScriptingHooks.acquireStrongGCHandle == nullptr)
        return;
    m_CachedScriptingObject = s_ScriptingHooks.acquireStrongGCHandle(object);
}

void AsyncOperation::ClearCachedScriptingObject()
{
    ScriptingGCHandle::ReleaseAndClear(m_CachedScriptingObject);
}

PreloadManagerOperation::PreloadManagerOperation(MemLabelId label)
    : AsyncOperation(label)
    , m_Status(kQueued)
    , m_PerformStart(0)
    , m_TimeSlicedIntegrationTotal(0)
    , m_PerformDuration(0)
    , m_Priority(0)
    , m_Progress(0.0f)
    , m_AllowParallelExecution(true)
{
}

void PreloadManagerOperation::SetFinalTiming(float, float, float, float)
{
}

bool PreloadManagerOperation::IntegrateTimeSliced(int)
{
    // There is no time-sliced work by default, so the first call already reports it finished.
    return true;
}
