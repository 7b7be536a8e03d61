#pragma once
// Script exceptions made and raised by native code, and the logging of
// script exceptions that reached native code.
//
// Native code reports misuse by script code (a null or destroyed object, a
// bad argument, an invalid operation) by raising a script exception into
// the script code that called it. On an ordinary thread the exception is a
// script object and raising it unwinds into the nearest script handler. On a
// thread running compiled job code no script object may be made: the
// exception is a native record, and raising it ends in the job compiler's
// abort hook, which logs and ends the application.
//
// Creation functions return the exception without raising it. Raising never
// returns: the caller must hold nothing that needs releasing.
#include "Runtime/Containers/CoreString.h"
#include "Runtime/Scripting/ScriptingTypes.h"

#include <cstdint>

class Object;

// The record of an exception made on a job thread; owned by whoever raises it.
struct ScriptingJobException
{
    core::string name;     // "Namespace::Class"
    core::string message;
};

namespace Scripting
{
    // Formatted messages are cut at this size, terminator included.
    constexpr int kExceptionMessageBufferSize = 5120;

    // True on a thread running compiled job code.
    bool IsRunningCompiledJobCode();

    ScriptingExceptionPtr CreateArgumentException(const char* format, ...) __attribute__((format(printf, 1, 2)));
    ScriptingExceptionPtr CreateInvalidOperationException(const char* format, ...) __attribute__((format(printf, 1, 2)));
    ScriptingExceptionPtr CreateArgumentNullException(const char* parameterName);
    ScriptingExceptionPtr CreateNullExceptionObject(ScriptingObjectPtr object);
    // Made in the engine's core module ("ZeltoEngine.CoreModule.dll").
    ScriptingExceptionPtr CreateZeltoException(const char* format, ...) __attribute__((format(printf, 1, 2)));

    [[noreturn]] void RaiseArgumentException(const char* format, ...) __attribute__((format(printf, 1, 2)));
    [[noreturn]] void RaiseInvalidOperationException(const char* format, ...) __attribute__((format(printf, 1, 2)));
    [[noreturn]] void RaiseNullExceptionObject(ScriptingObjectPtr object);

    // What the log shows of an exception.
    struct StackTraceInfo
    {
        core::string message;
        core::string strippedStackTrace;
        core::string fullStackTrace;
        core::string file;
        int line = -1;
        int column = -1;
    };

    // Logs a script exception as an exception entry of the engine log, naming
    // the context object; prefix (may be null) goes before the message.
    void LogException(ScriptingExceptionPtr exception, int32_t contextInstanceID, const char* prefix, bool toLogCallbacks);
    void LogException(ScriptingExceptionPtr exception, Object* context, const char* prefix, bool toLogCallbacks);
    // The same, without offering the exception to a script-side handler.
    void LogExceptionFromManaged(ScriptingExceptionPtr exception, int32_t contextInstanceID, const char* prefix, bool toLogCallbacks);

    // Runs the default constructor of an existing object (nothing for null);
    // an exception is logged.
    void RuntimeObjectInitLogException(ScriptingObjectPtr object);
    // A new object with its default constructor run; returned even when the
    // constructor threw (the exception is logged).
    ScriptingObjectPtr RuntimeCreateAndInitObjectLogException(ScriptingClassPtr klass);
}

// Raises the exception (see above); never returns.
[[noreturn]] void scripting_raise_exception(ScriptingExceptionPtr exception);
void scripting_stack_trace_info_for(ScriptingExceptionPtr exception, Scripting::StackTraceInfo& info);
