#include "ScriptAPI/CoreModule/CoreModuleServices.h"

#include "Platform/Pelmar/ScriptString.h"

#include <mutex>

namespace ZeltoEngine
{
void SetupCoroutine::InvokeMoveNext(PelmarObject* enumerator, IntPtr returnValueAddress)
{
    if (returnValueAddress == IntPtr{})
        pelmar::Throw("ArgumentException", "Return value address cannot be 0.");
    if (enumerator == nullptr)
        pelmar::ThrowNullReference();
    *reinterpret_cast<uint8_t*>(static_cast<intptr_t>(returnValueAddress)) = pelmar::EnumeratorMoveNext(enumerator) ? 1 : 0;
}

PelmarObject* SetupCoroutine::InvokeMember(PelmarObject* behaviour, PelmarString* name, PelmarObject* variable)
{
    if (behaviour == nullptr)
        pelmar::ThrowNullReference();
    if (name == nullptr)
        pelmar::Throw("ArgumentNullException", "name");
    pelmar::ArrayRef<PelmarObject*> arguments;
    if (variable != nullptr)
    {
        arguments = pelmar::ArrayRef<PelmarObject*>::New(1);
        arguments.Set(0, variable);
    }
    constexpr int32_t kFlags =
        pelmar::kBindingInvokeMethod | pelmar::kBindingInstance | pelmar::kBindingPublic | pelmar::kBindingNonPublic;
    return pelmar::InvokeMember(TypeRef::GetType(behaviour), pelmar::ToUtf8(name), kFlags, behaviour, arguments);
}

void DebugLogHandler::Internal_Log(LogType type, int32_t option, PelmarString* message, Object* context)
{
    static pelmar::InternalCall<void(int32_t, int32_t, PelmarString*, PelmarObject*)> s_Call(
        "ZeltoEngine.DebugLogHandler::Internal_Log(ZeltoEngine.LogType,ZeltoEngine.LogOption,System.String,ZeltoEngine.Object)");
    s_Call(static_cast<int32_t>(type), option, message, context ? context->Self() : nullptr);
}

void DebugLogHandler::Internal_LogException(PelmarObject* exception, Object* context)
{
    static pelmar::InternalCall<void(PelmarObject*, PelmarObject*)> s_Call(
        "ZeltoEngine.DebugLogHandler::Internal_LogException(System.Exception,ZeltoEngine.Object)");
    s_Call(exception, context ? context->Self() : nullptr);
}

std::string Debug::MessageText(PelmarObject* message)
{
    return message == nullptr ? std::string("Null") : pelmar::ToStringInvariant(message);
}

void Debug::Write(LogType type, PelmarObject* message, Object* context)
{
    DebugLogHandler::Internal_Log(type, 0, pelmar::NewString(MessageText(message)), context);
}

void Debug::LogException(PelmarObject* exception)
{
    if (exception == nullptr)
        pelmar::Throw("ArgumentNullException", "exception");
    DebugLogHandler::Internal_LogException(exception, nullptr);
}

bool Debug::CallOverridenDebugHandler(PelmarObject*, Object*)
{
    return false;
}

namespace
{
std::mutex g_ProjectFolderMutex;
std::string g_ProjectFolder;
} // namespace

PelmarString* StackTraceUtility::ExtractStackTrace()
{
    // The runtime keeps no script call stack to walk, so the trace is empty
    // and the engine's log entries carry only their native location.
    return pelmar::NewString("");
}

PelmarString* StackTraceUtility::ExtractStringFromExceptionInternal(PelmarObject* exception)
{
    if (exception == nullptr)
        pelmar::Throw("ArgumentException", "ExtractStringFromExceptionInternal called with null exception");
    auto* core = reinterpret_cast<CoreException*>(exception);
    PelmarClass* klass = pelmar_object_get_class(exception);
    std::string text = std::string(pelmar_class_get_namespace(klass));
    text += text.empty() ? "" : ".";
    text += pelmar_class_get_name(klass);
    if (core->m_Message != nullptr)
        text += ": " + pelmar::ToUtf8(core->m_Message);
    text += "\n";
    if (core->m_StackTrace != nullptr)
        text += pelmar::ToUtf8(core->m_StackTrace);
    return pelmar::NewString(text);
}

void StackTraceUtility::SetProjectFolder(PelmarString* folder)
{
    std::lock_guard<std::mutex> lock(g_ProjectFolderMutex);
    g_ProjectFolder = folder ? pelmar::ToUtf8(folder) : std::string();
}
} // namespace ZeltoEngine
