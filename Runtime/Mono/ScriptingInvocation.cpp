#include "Runtime/Mono/ScriptingInvocation.h"
#include "Runtime/Threads/Mutex.h"

#include <atomic>

namespace
{
    std::atomic<const ScriptingBackendHooks*> g_Backend{nullptr};

    Mutex& ICallHooksMutex()
    {
        static Mutex s_Mutex;
        return s_Mutex;
    }
    const int kMaxICallHooks = 8;
    ScriptingICallRegistrationCallback g_ICallHooks[kMaxICallHooks];
    int g_ICallHookCount = 0;
}

void SetScriptingBackendHooks(const ScriptingBackendHooks* hooks)
{
    g_Backend.store(hooks, std::memory_order_release);
}

ScriptingObjectPtr ScriptingInvocation::Invoke(ScriptingExceptionPtr* exception, bool)
{
    ScriptingExceptionPtr local = nullptr;
    ScriptingExceptionPtr* slot = exception ? exception : &local;
    *slot = nullptr;
    const ScriptingBackendHooks* backend = g_Backend.load(std::memory_order_acquire);
    if (backend == nullptr || backend->invoke == nullptr || m_Method == nullptr || m_Arguments.Overflowed())
        return nullptr;
    ScriptingObjectPtr result = backend->invoke(m_Target, m_Method, m_Arguments, slot);
    if (*slot != nullptr && m_LogException && backend->logException != nullptr)
        backend->logException(*slot);
    return result;
}

ScriptingObjectPtr ScriptingGCHandle::ResolveBackendNativeGCHandle(uint64_t handle)
{
    const ScriptingBackendHooks* backend = g_Backend.load(std::memory_order_acquire);
    if (handle == kInvalid || backend == nullptr || backend->resolveGCHandle == nullptr)
        return nullptr;
    return backend->resolveGCHandle(handle);
}

void ScriptingGCHandle::ReleaseAndClear(uint64_t& handle)
{
    const ScriptingBackendHooks* backend = g_Backend.load(std::memory_order_acquire);
    if (handle != kInvalid && backend != nullptr && backend->freeGCHandle != nullptr)
        backend->freeGCHandle(handle);
    handle = kInvalid;
}

void scripting_add_icall_registration_callback(ScriptingICallRegistrationCallback callback)
{
    if (callback == nullptr)
        return;
    Mutex::AutoLock lock(ICallHooksMutex());
    for (int i = 0; i < g_ICallHookCount; ++i)
        if (g_ICallHooks[i] == callback)
            return;
    if (g_ICallHookCount < kMaxICallHooks)
        g_ICallHooks[g_ICallHookCount++] = callback;
}

void scripting_add_internal_call(const char* name, const void* function)
{
    if (name == nullptr)
        return;
    Mutex::AutoLock lock(ICallHooksMutex());
    for (int i = 0; i < g_ICallHookCount; ++i)
        g_ICallHooks[i](name, function);
}
