/*
 * Makes script exceptions for native code, raises them, and turns those that end up in native code
 * into log entries. Making and raising test the same thread state: it decides between a script
 * object from the runtime and a heap record, so an exception has to be raised on the kind of
 * thread that made it. Logging runs from LogException, where a script handler may take the
 * exception over, through LogExceptionFromManaged, which gathers the texts with
 * scripting_stack_trace_info_for and hands them to DebugStringToFile.
 */
#include "Runtime/Scripting/ScriptingExceptions.h"

#include "Platform/Pelmar/Pelmar.h"
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Jobs/FrelkCompilerService.h"
#include "Runtime/Jobs/ThreadJobIndex.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/ScriptingInvocation.h"
#include "Runtime/Scripting/ScriptingBackend.h"
#include "Runtime/Scripting/ScriptingClassTables.h"
#include "Runtime/Scripting/ScriptingInvokers.h"
#include "Runtime/Scripting/ScriptingObjectWrapper.h"
#include "Runtime/Scripting/ScriptingStackTrace.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace
{
    // Bit of the active-job word marking compiled job code.
    constexpr int kCompiledJobCodeBit = 1 << 30;
    const char* const kCoreModuleName = "ZeltoEngine.CoreModule.dll";

    // The one place where the two forms of an exception part ways. The image matters only for the
    // script object; the job branch never reads it, so callers may pass null there.
    ScriptingExceptionPtr MakeException(ScriptingImagePtr image, const char* nameSpace, const char* name, const char* message)
    {
        ScriptingExceptionPtr exception;
        if (Scripting::IsRunningCompiledJobCode())
        {
            // The record is allocated here and freed in scripting_raise_exception, so an exception
            // created on a job thread but never raised keeps its memory. Its name joins both
            // parts, for example "System" and "ArgumentException" to "System::ArgumentException".
            ScriptingJobException* record = ZELTO_NEW(ScriptingJobException, kMemScriptingNativeRuntime);
            record->name = core::string(nameSpace) + "::" + name;
            record->message = message;
            exception.jobRecord = record;
            return exception;
        }
        exception.object = reinterpret_cast<ScriptingObjectPtr>(
            pelmar_exception_from_name_msg(reinterpret_cast<PelmarImage*>(image), nameSpace, name, message));
        return exception;
    }

    // Shared tail of the variadic functions, which cannot forward their own "..." and so pass a
    // started va_list. The caller keeps ownership of the list and ends it.
    ScriptingExceptionPtr MakeFormatted(ScriptingImagePtr image, const char* nameSpace, const char* name, const char* format, va_list args)
    {
        char buffer[Scripting::kExceptionMessageBufferSize];
        // vsnprintf bounds the write and always terminates: a text of 6000 characters leaves 5119
        // in the buffer plus the terminator. The buffer dies on return, so MakeException must be
        // done with the text by then; the job record holds it in a core::string.
        vsnprintf(buffer, sizeof(buffer), format, args);
        return MakeException(image, nameSpace, name, buffer);
    }

    ScriptingImagePtr CoreModuleImage()
    {
        // Opening an assembly is a call into the script runtime, which job code must not make.
        // Null does no harm on this path, since the job record is built without an image.
        if (Scripting::IsRunningCompiledJobCode())
            return nullptr;
        PelmarAssembly* assembly = pelmar_domain_assembly_open(pelmar_domain_get(), kCoreModuleName);
        return reinterpret_cast<ScriptingImagePtr>(assembly != nullptr ? pelmar_assembly_get_image(assembly) : nullptr);
    }

    // The string field of that name in the object's class or a base class.
    core::string StringField(ScriptingObjectPtr object, const char* fieldName)
    {
        // Starts at the object's own class and climbs, so the declaration nearest to that class
        // wins. The climb is needed because a field such as "_message" is declared in a base class
        // of most exceptions, not in the thrown class itself.
        for (ScriptingClassPtr klass = scripting_object_get_class(object); klass != nullptr; klass = scripting_class_get_parent(klass))
        {
            if (ScriptingFieldPtr field = scripting_class_get_field_from_name(klass, fieldName))
            {
                // The field offset counts from the start of the object, so it is added to the
                // object's address as it is, in bytes. The cast is right only for a field that
                // holds a string reference; the field's type is not checked.
                ScriptingStringPtr value = *reinterpret_cast<ScriptingStringPtr*>(reinterpret_cast<char*>(object) + scripting_field_get_offset(field));
                return scripting_cpp_string_for(value);
            }
        }
        return core::string();
    }
}

bool Scripting::IsRunningCompiledJobCode()
{
    // Tests a single bit, so the rest of the word, whatever job it names, does not affect the
    // answer.
    return (ThreadJobIndex::GetActiveJobIndex() & kCompiledJobCodeBit) != 0;
}

ScriptingExceptionPtr Scripting::CreateArgumentException(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    ScriptingExceptionPtr exception = MakeFormatted(scripting_get_corlib(), "System", "ArgumentException", format, args);
    va_end(args);
    return exception;
}

ScriptingExceptionPtr Scripting::CreateInvalidOperationException(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    ScriptingExceptionPtr exception = MakeFormatted(scripting_get_corlib(), "System", "InvalidOperationException", format, args);
    va_end(args);
    return exception;
}

ScriptingExceptionPtr Scripting::CreateArgumentNullException(const char* parameterName)
{
    // A null parameter name becomes an empty text here because the record's message is a string
    // assigned from this pointer. The raise later replaces an empty message with a placeholder.
    if (IsRunningCompiledJobCode())
        return MakeException(nullptr, "System", "NullArgumentException", parameterName != nullptr ? parameterName : "");
    return ScriptingExceptionPtr(reinterpret_cast<ScriptingObjectPtr>(pelmar_get_exception_argument_null(parameterName)));
}

// The object is ignored; the parameter merely lets call sites show what was null. The message
// stays empty, so on a job thread the abort hook reports "Exception message is missing".
ScriptingExceptionPtr Scripting::CreateNullExceptionObject(ScriptingObjectPtr)
{
    return MakeException(IsRunningCompiledJobCode() ? nullptr : scripting_get_corlib(), "System", "NullReferenceException", "");
}

ScriptingExceptionPtr Scripting::CreateZeltoException(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    ScriptingExceptionPtr exception = MakeFormatted(CoreModuleImage(), "ZeltoEngine", "ZeltoException", format, args);
    va_end(args);
    return exception;
}

void Scripting::RaiseArgumentException(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    ScriptingExceptionPtr exception = MakeFormatted(scripting_get_corlib(), "System", "ArgumentException", format, args);
    // The list must be ended before the raise, because nothing after the raise runs. For the same
    // reason the formatting buffer lives in MakeFormatted, which has already returned.
    va_end(args);
    scripting_raise_exception(exception);
}

void Scripting::RaiseInvalidOperationException(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    ScriptingExceptionPtr exception = MakeFormatted(scripting_get_corlib(), "System", "InvalidOperationException", format, args);
    va_end(args);
    scripting_raise_exception(exception);
}

void Scripting::RaiseNullExceptionObject(ScriptingObjectPtr object)
{
    scripting_raise_exception(CreateNullExceptionObject(object));
}

void scripting_raise_exception(ScriptingExceptionPtr exception)
{
    // The thread decides which member of the exception is read; the other one is not looked at.
    if (Scripting::IsRunningCompiledJobCode())
    {
        if (exception.jobRecord == nullptr)
        {
            frelk_abort("FrelkException", "FrelkException data is null");
            std::abort();
        }
        // Name and message are copied out first, because the record is deleted before the hook
        // gets the texts. Pointers into the record would dangle by then.
        core::string name = exception.jobRecord->name.empty() ? core::string("Exception name is missing") : exception.jobRecord->name;
        core::string message = exception.jobRecord->message.empty() ? core::string("Exception message is missing") : exception.jobRecord->message;
        ZELTO_DELETE(exception.jobRecord, kMemScriptingNativeRuntime);
        frelk_abort(name.c_str(), message.c_str());
        // The hook ends the application; never return into compiled code.
        std::abort();
    }
    // Control leaves through the runtime's unwinding. The abort behind it keeps the noreturn
    // promise should the call ever come back.
    pelmar_raise_exception(reinterpret_cast<PelmarObject*>(exception.object));
    std::abort();
}

namespace
{
    // The script side's own text of an exception, when the script runtime is
    // up and its core module has the method; null otherwise.
    // Whether the script side is up to be asked: the script manager exists
    // and is not shutting down, and the core tables are built.
    bool ScriptSideIsUp()
    {
        // The order of the tests counts: the manager is checked for null before it is asked about
        // shutdown, and the tables are trusted only after both.
        const MonoManager* manager = GetMonoManagerPtr();
        return manager != nullptr && !manager->IsShuttingDown() && IsCoreScriptingClassesBuilt();
    }

    // Null has two causes, a script side that is not up and a table without the method. The caller
    // treats both alike and reads the exception's fields instead.
    ScriptingMethodPtr ExtractStringMethod()
    {
        return ScriptSideIsUp() ? GetCoreScriptingClassesPtr()->stackTraceUtility_ExtractStringFromExceptionInternal : nullptr;
    }
}

// Fills info on a best-effort basis and reports no failure. Line and column always end as -1;
// without a script object the texts stay as the caller passed them, which for a fresh
// StackTraceInfo means empty.
void scripting_stack_trace_info_for(ScriptingExceptionPtr exception, Scripting::StackTraceInfo& info)
{
    info.line = -1;
    info.column = -1;
    if (exception.object == nullptr)
        return;
    ScriptingMethodPtr extract = ExtractStringMethod();
    if (extract == nullptr)
    {
        // Without the script side, the runtime keeps the message and the
        // script stack trace in the exception object itself.
        info.message = StringField(exception.object, "_message");
        info.fullStackTrace = StringField(exception.object, "_stackTraceString");
        info.strippedStackTrace = info.fullStackTrace;
        info.file = "currently not available on pelmar";
        return;
    }
    ScriptingInvocation invocation(extract);
    // The extraction is itself part of logging, so a failure is caught in the local slot and
    // reported below as a plain error rather than as another exception.
    invocation.SetLogException(false);
    ScriptingObjectPtr message = nullptr;
    ScriptingObjectPtr trace = nullptr;
    invocation.Arguments().AddObject(exception.object);
    // The script method writes its results through these addresses, so both locals have to outlive
    // Invoke. They start as null, and a result left null leaves its text empty.
    invocation.Arguments().AddOutObject(&message);
    invocation.Arguments().AddOutObject(&trace);
    ScriptingExceptionPtr thrown;
    invocation.Invoke(&thrown);
    if (!thrown.IsNull())
    {
        // Logging the exception that was being logged could throw again:
        // its own text is left empty.
        ScriptingClassPtr klass = thrown.object != nullptr ? scripting_object_get_class(thrown.object) : nullptr;
        const core::string text = core::string("Couldn't extract exception string from exception (another exception of class '") +
            (klass != nullptr ? scripting_class_get_name(klass) : "") + "' was thrown while processing the stack trace)";
        DebugStringToFileFormatted(kError, __FILE__, __LINE__, 0, "%s", text.c_str());
        return;
    }
    if (message != nullptr)
        info.message = scripting_cpp_string_for(reinterpret_cast<ScriptingStringPtr>(message));
    if (trace != nullptr)
        info.fullStackTrace = scripting_cpp_string_for(reinterpret_cast<ScriptingStringPtr>(trace));
    // Strips the full trace into its own string, so the log entry can carry both forms.
    PostprocessStacktrace(info.fullStackTrace.c_str(), info.strippedStackTrace);
    info.file = "currently not available on pelmar";
}

void Scripting::LogException(ScriptingExceptionPtr exception, int32_t contextInstanceID, const char* prefix, bool toLogCallbacks)
{
    // A log handler the script side put in place may take the exception
    // over; when it does, the engine logs nothing.
    if (ScriptSideIsUp())
    {
        // Instance ID 0 stands for no context, so no wrapper is looked up and the handler gets
        // null.
        ScriptingObjectPtr context = contextInstanceID != 0 ? Scripting::GetScriptingWrapperForInstanceID(contextInstanceID) : nullptr;
        ScriptingExceptionPtr thrown;
        // Passing a local slot turns off the invoker's own logging, so an exception thrown by the
        // handler does not start another round of logging; it is dropped with the slot. If the
        // script side lacks the method the call answers false and the engine logs as usual.
        if (ZeltoEngine::DebugProxy::CallOverridenDebugHandler(exception.object, context, &thrown))
            return;
    }
    LogExceptionFromManaged(exception, contextInstanceID, prefix, toLogCallbacks);
}

void Scripting::LogException(ScriptingExceptionPtr exception, Object* context, const char* prefix, bool toLogCallbacks)
{
    LogException(exception, context != nullptr ? context->GetInstanceID() : 0, prefix, toLogCallbacks);
}

void Scripting::LogExceptionFromManaged(ScriptingExceptionPtr exception, int32_t contextInstanceID, const char* prefix, bool toLogCallbacks)
{
    StackTraceInfo info;
    scripting_stack_trace_info_for(exception, info);
    // A prefix of "Load: " and a message of "Boom" give "Load: Boom"; a null prefix leaves the
    // message alone.
    core::string message = prefix != nullptr ? core::string(prefix) + info.message : info.message;
    core::string className;
    if (exception.object != nullptr)
        if (ScriptingClassPtr klass = scripting_object_get_class(exception.object))
            className = scripting_class_get_name(klass);

    DebugStringToFileData data;
    // The data holds bare pointers into message, className and info. These locals must stay alive
    // and unchanged until DebugStringToFile has returned.
    data.message = message.c_str();
    data.reserved = className.c_str();
    data.handlerStackTrace = info.strippedStackTrace.c_str();
    data.consoleStackTrace = info.fullStackTrace.c_str();
    data.file = info.file.c_str();
    data.line = info.line;
    data.column = info.column;
    data.flags = kScriptingError | kScriptingException | kStacktraceIsPostprocessed;
    data.instanceID = contextInstanceID;
    data.identifier = 0;
    data.notifyCallbacks = toLogCallbacks;
    DebugStringToFile(data);
}

void Scripting::RuntimeObjectInitLogException(ScriptingObjectPtr object)
{
    if (object == nullptr)
        return;
    ScriptingExceptionPtr exception;
    scripting_runtime_object_init(object, &exception);
    if (exception != nullptr)
        LogException(exception, 0, nullptr, true);
}

// The returned object does not tell whether its constructor finished: a throw shows only in the
// log, so a caller that needs to know cannot use this function.
ScriptingObjectPtr Scripting::RuntimeCreateAndInitObjectLogException(ScriptingClassPtr klass)
{
    ScriptingExceptionPtr exception;
    ScriptingObjectPtr object = scripting_object_new_and_invoke_default_constructor(klass, &exception);
    if (exception != nullptr)
        LogException(exception, 0, nullptr, true);
    return object;
}
