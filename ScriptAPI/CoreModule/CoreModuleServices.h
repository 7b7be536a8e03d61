// Script classes of the core module that the engine calls by name (the
// core table) or that script code calls as static services: coroutine
// steps, logging, stack traces, the application's events, the attribute
// queries and the runtime helpers the start-up runs.
//
// Threads: script code, on a thread attached to the script runtime.
#pragma once

#include "ScriptAPI/CoreModule/CoreModuleClasses.h"

#include <string>

namespace ZeltoEngine
{
// The engine's steps of coroutines and of messages sent with an argument
// it cannot convert itself.
struct SetupCoroutine
{
    static constexpr const char* kScriptName = "ZeltoEngine.SetupCoroutine";
    PelmarObject header;

    // Steps the enumerator and stores the answer as one byte at the address.
    static void InvokeMoveNext(PelmarObject* enumerator, IntPtr returnValueAddress);
    // Calls the target's method of that name (public or not) with the one
    // argument (none when null), by reflection; its result, boxed.
    static PelmarObject* InvokeMember(PelmarObject* behaviour, PelmarString* name, PelmarObject* variable);
};

// Log levels as the engine's log handler takes them.
enum class LogType : int32_t
{
    Error = 0,
    Assert = 1,
    Warning = 2,
    Log = 3,
    Exception = 4,
};

// Writes log entries through the engine's log.
struct DebugLogHandler
{
    static constexpr const char* kScriptName = "ZeltoEngine.DebugLogHandler";
    PelmarObject header;

    static void Internal_Log(LogType type, int32_t option, PelmarString* message, Object* context);
    static void Internal_LogException(PelmarObject* exception, Object* context);
};

struct Debug
{
    static constexpr const char* kScriptName = "ZeltoEngine.Debug";
    PelmarObject header;

    // The message is any object: a string as it is, null as "Null", other
    // objects through their ToString.
    static void Log(PelmarObject* message) { Write(LogType::Log, message, nullptr); }
    static void LogWarning(PelmarObject* message) { Write(LogType::Warning, message, nullptr); }
    static void LogError(PelmarObject* message) { Write(LogType::Error, message, nullptr); }
    static void LogWithContext(PelmarObject* message, Object* context) { Write(LogType::Log, message, context); }
    static void LogException(PelmarObject* exception);
    // The engine asks first whether script code overrides its log handler;
    // the core module has no override, so the engine logs the exception.
    static bool CallOverridenDebugHandler(PelmarObject* exception, Object* context);

    static void Write(LogType type, PelmarObject* message, Object* context);
    static std::string MessageText(PelmarObject* message);
};

struct StackTraceUtility
{
    static constexpr const char* kScriptName = "ZeltoEngine.StackTraceUtility";
    PelmarObject header;

    static PelmarString* ExtractStackTrace();
    static PelmarString* ExtractStringFromExceptionInternal(PelmarObject* exception);
    static void SetProjectFolder(PelmarString* folder);
};
} // namespace ZeltoEngine

PELMAR_SCRIPT_ENUM(ZeltoEngine::LogType, "ZeltoEngine.LogType");
