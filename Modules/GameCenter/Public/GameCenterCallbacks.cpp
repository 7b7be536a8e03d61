#include "Modules/GameCenter/Public/GameCenterCallbacks.h"

#include "Modules/GameCenter/Public/GcLocalUser.h"
#include "Runtime/Scripting/ScopedThreadAttach.h"
#include "Runtime/Threads/Mutex.h"

#include <deque>

namespace GameCenter
{
namespace
{
    // Built at load time, before any request; destroyed at exit.
    Mutex s_callbackQueueMutex;
    std::deque<GcCallback> s_callbackQueue;

    void Append(GcCallback&& callback)
    {
        Mutex::AutoLock lock(s_callbackQueueMutex);
        s_callbackQueue.push_back(std::move(callback));
    }
}

void GcAddArg(ScriptingArguments& arguments, const char* text)
{
    if (text == nullptr)
        arguments.AddScriptingString(nullptr);
    else
        arguments.AddString(text);
}

void InvokeGameCenterCallback(const char* name, const ScriptingArguments& arguments)
{
    ScopedThreadAttach attach(GetScriptingDomainForCallbacks());
    // By name through the running runtime, like every by-name callback; a
    // missing class or method leaves the invocation empty, which logs.
    ScriptingInvocation invocation(kGameCenterModuleAssembly, kGameCenterNamespace, "GameCenterPlatform", name);
    invocation.Arguments() = arguments;
    ScriptingExceptionPtr exception;
    invocation.Invoke<void>(&exception);
}

void TriggerCallback(const char* name, const ScriptingArguments& arguments)
{
    InvokeGameCenterCallback(name, arguments);
}

void TriggerCallbackOnMainThread(const char* name, std::vector<GcValue> values)
{
    GcCallback callback;
    callback.name = name;
    callback.values = std::move(values);
    Append(std::move(callback));
}

void TriggerCallbackOnMainThread(const char* name, const ScriptingGCHandle& handle, std::vector<GcValue> values)
{
    GcCallback callback;
    callback.name = name;
    callback.handle = handle;
    callback.withCallback = true;
    callback.values = std::move(values);
    Append(std::move(callback));
}

void RunOnMainThread(std::function<void()> work)
{
    GcCallback callback;
    callback.work = std::move(work);
    Append(std::move(callback));
}

void ExecuteGameCenterCallbacks()
{
    GcCallback front;
    {
        Mutex::AutoLock lock(s_callbackQueueMutex);
        if (s_callbackQueue.empty())
            return;
        front = std::move(s_callbackQueue.front());
        s_callbackQueue.pop_front();
    }
    if (front.work)
    {
        front.work();
        return;
    }
    ScriptingArguments arguments;
    if (front.withCallback)
        arguments.AddObject(front.handle.HasTarget() ? front.handle.Resolve() : nullptr);
    for (const GcValue& value : front.values)
    {
        if (value.kind == GcValue::kInt)
            arguments.AddInt(value.intValue);
        else
            GcAddArg(arguments, value.text ? value.text->c_str() : nullptr);
    }
    InvokeGameCenterCallback(front.name, arguments);
    if (front.handle.HasTarget())
        front.handle.ReleaseAndClear();
}

size_t GetQueuedGameCenterCallbackCount()
{
    Mutex::AutoLock lock(s_callbackQueueMutex);
    return s_callbackQueue.size();
}

void DropQueuedGameCenterCallbacks()
{
    std::deque<GcCallback> dropped;
    {
        Mutex::AutoLock lock(s_callbackQueueMutex);
        dropped.swap(s_callbackQueue);
    }
    for (GcCallback& callback : dropped)
        if (callback.handle.HasTarget())
            callback.handle.ReleaseAndClear();
}
} // namespace GameCenter
