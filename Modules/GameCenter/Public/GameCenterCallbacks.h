#pragma once
// How Game Center results reach script code: by name, as static methods of
// the script class GameCenterPlatform.
//
// Two deliveries:
// - TriggerCallback calls the method at once on the calling thread. Only
//   main-thread code uses it: the service's completion handlers never call
//   script code; they hand their work to RunOnMainThread.
// - TriggerCallbackOnMainThread (any thread) queues the result;
//   ExecuteGameCenterCallbacks, the player loop's PostLateUpdate entry on
//   the main thread, delivers one queued item per frame, in queue order.
//   A queued item is either a result (method name, the strong handle of the
//   request's callback object, int and string values kept as native values
//   until delivery, so nothing of the script heap waits in the queue) or a
//   piece of main-thread work that a completion handler handed over.
//
// The queue's lock is held only to append or to take the front item: the
// script method and the work run with the lock free, so they may queue
// further results.
//
// Ownership: a queued result owns its handle; delivery (or
// DropQueuedGameCenterCallbacks) releases it.
#include "Runtime/Mono/ScriptingGCHandle.h"
#include "Runtime/Mono/ScriptingInvocation.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace GameCenter
{
constexpr const char* kGameCenterModuleAssembly = "ZeltoEngine.GameCenterModule.dll";
constexpr const char* kGameCenterNamespace = "ZeltoEngine.SocialPlatforms.GameCenter";

// One native value of a queued result.
struct GcValue
{
    enum Kind
    {
        kInt,
        kString,
    };
    Kind kind = kInt;
    int32_t intValue = 0;
    std::optional<std::string> text;  // none: a null script string

    static GcValue Int(int32_t value) { return GcValue{kInt, value, std::nullopt}; }
    static GcValue String(const char* utf8)
    {
        return GcValue{kString, 0, utf8 != nullptr ? std::optional<std::string>(utf8) : std::nullopt};
    }
};

struct GcCallback
{
    const char* name = nullptr;  // a string literal
    ScriptingGCHandle handle;    // the callback object's (empty for a null one)
    bool withCallback = false;   // the callback object is the first argument
    std::vector<GcValue> values;
    std::function<void()> work;  // set for handed-over main-thread work
};

// Appends a C string as a script string; null appends a null string.
void GcAddArg(ScriptingArguments& arguments, const char* text);

// Calls GameCenterPlatform.<name> with the arguments, attached to the
// script domain the local user captured. A missing method or a script
// exception is logged by the invocation service.
void InvokeGameCenterCallback(const char* name, const ScriptingArguments& arguments);

// Immediate delivery (main thread).
void TriggerCallback(const char* name, const ScriptingArguments& arguments);

// Queued delivery (any thread). The handle is moved in: the caller no
// longer releases it.
void TriggerCallbackOnMainThread(const char* name, std::vector<GcValue> values);
void TriggerCallbackOnMainThread(const char* name, const ScriptingGCHandle& handle, std::vector<GcValue> values);

// Queues main-thread work (any thread).
void RunOnMainThread(std::function<void()> work);

// Delivers at most one queued item (main thread, once per frame).
void ExecuteGameCenterCallbacks();

// The number of items waiting.
size_t GetQueuedGameCenterCallbackCount();
// Drops every waiting item, releasing its handle, without delivering it
// (main thread; for a service being replaced).
void DropQueuedGameCenterCallbacks();
} // namespace GameCenter
