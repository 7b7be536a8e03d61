/*
 * Carries calls between the engine and script code for the core module: logging, unhandled
 * exceptions, application and scene events, coroutine steps and attribute queries. Log messages
 * pass from Debug's shared Logger, which filters them, to a handler that is either the built-in
 * DebugLogHandler, called directly, or a replacement, called by method name. Events go the other
 * way: the engine calls a static method, which reads a delegate from the class's statics and
 * invokes it if one is set. The attribute queries climb from a type towards the behaviour base
 * class and stop before it.
 */
#include "ScriptAPI/CoreModule/CoreModuleServices.h"
#include "ScriptAPI/CoreModule/BeforeRenderHelper.h"

#include "Platform/Pelmar/ScriptAttributes.h"
#include "Platform/Pelmar/ScriptString.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>
#include <vector>

namespace ZeltoEngine
{
namespace
{
// The single delegates a (possibly combined) delegate calls, in order.
std::vector<pelmar::PelmarDelegate*> Subscribers(pelmar::PelmarDelegate* d)
{
    // No delegate gives an empty list. A delegate without an invocation list is a single one and
    // stands for itself.
    std::vector<pelmar::PelmarDelegate*> result;
    if (d == nullptr)
        return result;
    if (d->invocationList == nullptr)
    {
        result.push_back(d);
        return result;
    }
    pelmar::ArrayRef<PelmarObject*> list(d->invocationList);
    for (PelmarObject* single : list.Elements())
        result.push_back(reinterpret_cast<pelmar::PelmarDelegate*>(single));
    return result;
}

// A null type becomes a null class, which lets the walks below end before their first step.
PelmarClass* ClassOfType(TypeRef type)
{
    return type.IsNull() ? nullptr : pelmar_class_from_system_type(type.Get());
}

// The next class of an attribute walk: the parent, or null at the
// behaviour base class.
PelmarClass* NextInWalk(PelmarClass* klass)
{
    // At the root of a hierarchy the parent is already null, so a class that does not derive from
    // the behaviour base also ends its walk.
    PelmarClass* parent = pelmar_class_get_parent(klass);
    return parent == pelmar::RegisteredClass<RediZizudezor>() ? nullptr : parent;
}
PelmarClass* FirstInWalk(PelmarClass* klass)
{
    // Asking about the base class itself gives an empty walk, and a null class passes through as
    // null.
    return klass == pelmar::RegisteredClass<RediZizudezor>() ? nullptr : klass;
}

std::string Trim(std::string_view text)
{
    // Text of nothing but blanks has no first character to keep and returns empty. For " ab "
    // begin is 1 and end is 2, so two characters are copied.
    const size_t begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string_view::npos)
        return std::string();
    const size_t end = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(begin, end - begin + 1));
}
} // namespace

// ---- SetupCoroutine -------------------------------------------------------

void SetupCoroutine::InvokeMoveNext(PelmarObject* enumerator, IntPtr returnValueAddress)
{
    // The address is checked before the enumerator moves, so a refused call does not use up a
    // step. The answer is written as a single byte: 1 while there is a further step, 0 at the end.
    if (returnValueAddress == IntPtr{})
        pelmar::Throw("ArgumentException", "Return value address cannot be 0. (returnValueAddress)");
    *reinterpret_cast<uint8_t*>(static_cast<intptr_t>(returnValueAddress)) = pelmar::EnumeratorMoveNext(enumerator) ? 1 : 0;
}

PelmarObject* SetupCoroutine::InvokeMember(PelmarObject* behaviour, PelmarString* name, PelmarObject* variable)
{
    // Stays a null array when there is no variable, so the method is called without arguments. A
    // null therefore cannot be passed on as an argument.
    pelmar::ArrayRef<PelmarObject*> arguments;
    if (variable != nullptr)
    {
        arguments = pelmar::ArrayRef<PelmarObject*>::New(1);
        arguments.Set(0, variable);
    }
    // The non-public flag lets a coroutine method be found by name even when the script declares
    // it private.
    constexpr int32_t kFlags =
        pelmar::kBindingInvokeMethod | pelmar::kBindingNonPublic | pelmar::kBindingPublic | pelmar::kBindingInstance;
    return pelmar::InvokeMember(TypeRef::GetType(behaviour), name ? pelmar::ToUtf8(name) : std::string(), kFlags, behaviour,
                                arguments);
}

// ---- Logging chain ----------------------------------------------------------

void DebugLogHandler::LogFormat(LogType type, Object* context, PelmarString* format, pelmar::ArrayRef<PelmarObject*> args)
{
    if (format == nullptr)
        pelmar::Throw("ArgumentNullException", "format");
    // A null argument array is treated as no values, so the format is still processed.
    std::span<PelmarObject* const> values;
    if (!args.IsNull())
        values = args.Elements();
    // The text is complete before it reaches the engine, which gets one finished string and no
    // arguments.
    Internal_Log(type, 0, pelmar::NewString(pelmar::FormatComposite(pelmar::ToUtf8(format), values)), context);
}

void DebugLogHandler::LogException(PelmarObject* exception, Object* context)
{
    if (exception == nullptr)
        pelmar::Throw("ArgumentNullException", "exception");
    Internal_LogException(exception, context);
}

void DebugLogHandler::Internal_Log(LogType type, int32_t option, PelmarString* message, Object* context)
{
    // The binding is a function static, built on the first call and reused after that. Its C++
    // parameters must agree with the managed signature in the text; the two enums travel as 32-bit
    // integers.
    static pelmar::InternalCall<void(int32_t, int32_t, PelmarString*, PelmarObject*)> s_Call(
        "ZeltoEngine.DebugLogHandler::Internal_Log(ZeltoEngine.LogType,ZeltoEngine.LogOption,System.String,ZeltoEngine.Object)");
    // The engine gets the script object behind the context, not the C++ pointer, and a missing
    // context stays null.
    s_Call(static_cast<int32_t>(type), option, message, context ? context->Self() : nullptr);
}

void DebugLogHandler::Internal_LogException(PelmarObject* exception, Object* context)
{
    static pelmar::InternalCall<void(PelmarObject*, PelmarObject*)> s_Call(
        "ZeltoEngine.DebugLogHandler::Internal_LogException(System.Exception,ZeltoEngine.Object)");
    s_Call(exception, context ? context->Self() : nullptr);
}

// Sets the handler, switches logging on and puts the filter at Log. GetLogger runs this before any
// other thread can see the logger.
void Logger::Construct(PelmarObject* handler)
{
    SetLogHandler(handler);
    m_LogEnabled = true;
    m_FilterLogType = LogType::Log;
}

void Logger::SetLogHandler(PelmarObject* handler)
{
    // Stored through the write barrier with this logger as the owner, so the collector learns of
    // the new reference.
    pelmar::StoreReference(&header, &m_LogHandler, handler);
}

// The order of the tests is the rule: switched off beats everything, and after that an exception
// passes whatever the filter is.
bool Logger::IsLogTypeAllowed(LogType type)
{
    if (!m_LogEnabled)
        return false;
    if (type == LogType::Exception)
        return true;
    // Answered before the numeric comparison, so a filter of Exception means exceptions and
    // nothing else, whatever number the value has.
    if (m_FilterLogType == LogType::Exception)
        return false;
    // Types are ranked by their number. One equal to the filter still passes, one above it is
    // dropped.
    return static_cast<int32_t>(type) <= static_cast<int32_t>(m_FilterLogType);
}

std::string Logger::GetString(PelmarObject* message)
{
    return message == nullptr ? std::string("Null") : pelmar::ToStringInvariant(message);
}

void Logger::Log(LogType type, PelmarObject* message, Object* context)
{
    // Checked here as well as in LogFormat, so a dropped message costs neither a string conversion
    // nor an allocation.
    if (!IsLogTypeAllowed(type))
        return;
    auto args = pelmar::ArrayRef<PelmarObject*>::New(1);
    args.Set(0, reinterpret_cast<PelmarObject*>(pelmar::NewString(GetString(message))));
    // The message goes in as the argument of "{0}" and not as the format. A message such as "a {1}
    // b" therefore comes out as written, because its braces are never parsed.
    LogFormat(type, context, pelmar::NewString("{0}"), args);
}

void Logger::LogFormat(LogType type, Object* context, PelmarString* format, pelmar::ArrayRef<PelmarObject*> args)
{
    // Comes before the handler check, so a filtered message does not raise an error over a missing
    // handler.
    if (!IsLogTypeAllowed(type))
        return;
    if (m_LogHandler == nullptr)
        pelmar::ThrowNullReference();
    // This compares the exact class. A class derived from DebugLogHandler takes the route by name
    // below, which lets its own LogFormat run.
    if (pelmar_object_get_class(m_LogHandler) == pelmar::RegisteredClass<DebugLogHandler>())
        return reinterpret_cast<DebugLogHandler*>(m_LogHandler)->LogFormat(type, context, format, args);
    // A replaced sink: its own LogFormat, found on its class.
    auto boxed = pelmar::ArrayRef<PelmarObject*>::New(4);
    // The four slots follow the parameter order of LogFormat. The argument array fills one slot as
    // a single object and is not spread out.
    boxed.Set(0, pelmar::Box(type));
    boxed.Set(1, context ? context->Self() : nullptr);
    boxed.Set(2, reinterpret_cast<PelmarObject*>(format));
    boxed.Set(3, reinterpret_cast<PelmarObject*>(args.Get()));
    pelmar::InvokeMember(TypeRef::GetType(m_LogHandler), "LogFormat",
                         pelmar::kBindingInvokeMethod | pelmar::kBindingInstance | pelmar::kBindingPublic, m_LogHandler, boxed);
}

void Logger::LogException(PelmarObject* exception, Object* context)
{
    // Only the on/off switch is tested, since exceptions pass any filter.
    if (!m_LogEnabled)
        return;
    if (m_LogHandler == nullptr)
        pelmar::ThrowNullReference();
    if (pelmar_object_get_class(m_LogHandler) == pelmar::RegisteredClass<DebugLogHandler>())
        return reinterpret_cast<DebugLogHandler*>(m_LogHandler)->LogException(exception, context);
    auto boxed = pelmar::ArrayRef<PelmarObject*>::New(2);
    boxed.Set(0, exception);
    boxed.Set(1, context ? context->Self() : nullptr);
    pelmar::InvokeMember(TypeRef::GetType(m_LogHandler), "LogException",
                         pelmar::kBindingInvokeMethod | pelmar::kBindingInstance | pelmar::kBindingPublic, m_LogHandler,
                         boxed);
}

namespace
{
// Guards the creation of the shared logger; reading it afterwards does not need the lock.
std::mutex g_LoggerMutex;
}

Logger* Debug::GetLogger()
{
    // Made once, as a static initialiser would be: every later call is one
    // acquiring load, so a dropped message takes no lock.
    Statics& statics = pelmar::Statics<Debug>();
    std::atomic_ref<Logger*> logger(statics.s_Logger);
    if (Logger* made = logger.load(std::memory_order_acquire))
        return made;
    std::lock_guard<std::mutex> lock(g_LoggerMutex);
    // Another thread may have made the logger while this one waited for the lock. A relaxed load
    // is enough, because the mutex already orders the two threads.
    if (Logger* made = logger.load(std::memory_order_relaxed))
        return made;
    PelmarObject* handler = pelmar_object_new(pelmar::RegisteredClass<DebugLogHandler>());
    auto* created = reinterpret_cast<Logger*>(pelmar_object_new(pelmar::RegisteredClass<Logger>()));
    // The handler is in place before the logger is published, so no thread can pick up a logger
    // that is half built.
    created->Construct(handler);
    // Through the write barrier first, then published for the fast path.
    pelmar_gc_wbarrier_set_field(nullptr, &statics.s_Logger, &created->header);
    // Pairs with the acquiring load above: a thread that sees the pointer also sees the finished
    // logger.
    logger.store(created, std::memory_order_release);
    return created;
}

// False tells the caller that the built-in handler is in place and nothing was logged here. With
// any other handler the exception goes to it and the answer is true, also when logging is switched
// off. A null handler counts as replaced and raises a null reference in LogException if logging is
// on.
bool Debug::CallOverridenDebugHandler(PelmarObject* exception, Object* context)
{
    Logger* logger = GetLogger();
    if (logger->m_LogHandler != nullptr &&
        pelmar_object_get_class(logger->m_LogHandler) == pelmar::RegisteredClass<DebugLogHandler>())
        return false;
    logger->LogException(exception, context);
    return true;
}

// ---- Stack traces and the log writer ----------------------------------------------

PelmarString* StackTraceUtility::ExtractStackTrace()
{
    // The runtime keeps no call stack that script code can walk, so the
    // trace of the current stack is empty.
    return pelmar::NewString("");
}

void StackTraceUtility::ExtractStringFromExceptionInternal(PelmarObject* exception, PelmarString*& message,
                                                           PelmarString*& stackTrace)
{
    if (exception == nullptr)
        pelmar::Throw("ArgumentException", "ExtractStringFromExceptionInternal called with null exception");
    if (!pelmar_class_is_subclass_of(pelmar_object_get_class(exception), pelmar::RegisteredClass<CoreException>(), 0))
        pelmar::Throw("ArgumentException", "ExtractStringFromExceptionInternal called with an exception that was not of type System.Exception");
    std::string description;
    std::string chain;
    // Walks from the outermost exception inwards. Say O (message m1, trace T1) wraps I (message
    // m2, trace T2): after the first pass the chain is "Rethrow as O: m1", then T1. The second
    // pass puts T2 in front. The message ends as "I: m2", the innermost one, and the trace reads
    // from the original cause outwards.
    for (auto* current = reinterpret_cast<CoreException*>(exception); current != nullptr;
         current = reinterpret_cast<CoreException*>(current->m_Inner))
    {
        const std::string trace = current->m_StackTrace ? pelmar::ToUtf8(current->m_StackTrace) : std::string();
        chain = chain.empty() ? trace : trace + "\n" + chain;
        // Overwritten on each pass, which is why the innermost exception supplies the final
        // message.
        description = pelmar_class_get_name(pelmar_object_get_class(&current->header));
        // The exception's Message: its class's own when it composes one
        // (an assertion adds the caller's text), else the stored message.
        PelmarString* messageText = current->m_Message;
        if (PelmarMethod* getter = pelmar::GetMethod(pelmar_object_get_class(&current->header), "get_Message",
                                                     pelmar::kBindingInstance | pelmar::kBindingPublic, 0))
        {
            // An exception thrown by the getter is caught here and ignored, and the stored message
            // is used instead, so reporting one error does not raise another.
            PelmarObject* failed = nullptr;
            PelmarObject* composed = pelmar_runtime_invoke(getter, &current->header, nullptr, &failed);
            if (failed == nullptr)
                messageText = reinterpret_cast<PelmarString*>(composed);
        }
        const std::string text = messageText ? pelmar::ToUtf8(messageText) : std::string();
        // Trimming is for the test only. A blank message leaves the bare class name, while any
        // other is appended with its spaces intact.
        if (!Trim(text).empty())
            description += ": " + text;
        if (current->m_Inner != nullptr)
            chain = "Rethrow as " + description + "\n" + chain;
    }
    message = pelmar::NewString(description);
    stackTrace = pelmar::NewString(chain + "\n");
}

void StackTraceUtility::SetProjectFolder(PelmarString* folder)
{
    Statics& statics = pelmar::Statics<StackTraceUtility>();
    PelmarString* stored = folder;
    if (folder != nullptr)
    {
        // Folders are kept with forward slashes: "C:\Game" is stored as "C:/Game". A null folder
        // skips this and clears the stored value.
        std::string text = pelmar::ToUtf8(folder);
        std::replace(text.begin(), text.end(), '\\', '/');
        stored = pelmar::NewString(text);
    }
    pelmar_gc_wbarrier_set_field(nullptr, &statics.projectFolder, reinterpret_cast<PelmarObject*>(stored));
}

void UnhandledExceptionHandler::PrintException(PelmarObject* exception)
{
    // Logs one entry for each exception in the chain, the outermost first. A null exception logs
    // nothing.
    for (auto* current = reinterpret_cast<CoreException*>(exception); current != nullptr;
         current = reinterpret_cast<CoreException*>(current->m_Inner))
        Debug::LogException(&current->header);
}

void UnhandledExceptionHandler::HandleUnhandledException(PelmarObject* exception)
{
    if (exception == nullptr ||
        !pelmar_class_is_subclass_of(pelmar_object_get_class(exception), pelmar::RegisteredClass<CoreException>(), 0))
    {
        // The native handler is told even when there is nothing it can be given, as with null or
        // an object of another kind.
        iOSNativeUnhandledExceptionHandler(nullptr, nullptr, nullptr);
        return;
    }
    PrintException(exception);
    auto* core = reinterpret_cast<CoreException*>(exception);
    // Describes the outermost exception alone, with its stored message and trace; the inner ones
    // were logged by PrintException just before.
    iOSNativeUnhandledExceptionHandler(pelmar::NewString(pelmar_class_get_name(pelmar_object_get_class(exception))), core->m_Message,
                                       core->m_StackTrace);
}

void UnhandledExceptionHandler::iOSNativeUnhandledExceptionHandler(PelmarString* managedExceptionType,
                                                                   PelmarString* managedExceptionMessage,
                                                                   PelmarString* managedExceptionStack)
{
    static pelmar::InternalCall<void(PelmarString*, PelmarString*, PelmarString*)> s_Call(
        "ZeltoEngine.UnhandledExceptionHandler::iOSNativeUnhandledExceptionHandler(System.String,System.String,System.String)");
    s_Call(managedExceptionType, managedExceptionMessage, managedExceptionStack);
}

void ZeltoLogWriter::WriteStringToZeltoLog(PelmarString* text)
{
    // A null text is dropped here and does not reach the engine.
    if (text != nullptr)
        WriteStringToZeltoLogImpl(text);
}

void ZeltoLogWriter::WriteStringToZeltoLogImpl(PelmarString* text)
{
    static pelmar::InternalCall<void(PelmarString*)> s_Call("ZeltoEngine.ZeltoLogWriter::WriteStringToZeltoLogImpl(System.String)");
    s_Call(text);
}

// ---- Application --------------------------------------------------------------------

PelmarString* Application::GetDataPath()
{
    // This getter and the ones after it ask the engine on every call. Only the binding is kept,
    // not the value.
    static pelmar::InternalCall<PelmarString*()> s_Call("ZeltoEngine.Application::get_dataPath()");
    return s_Call();
}

PelmarString* Application::GetPersistentDataPath()
{
    static pelmar::InternalCall<PelmarString*()> s_Call("ZeltoEngine.Application::get_persistentDataPath()");
    return s_Call();
}

PelmarString* Application::GetStreamingAssetsPath()
{
    static pelmar::InternalCall<PelmarString*()> s_Call("ZeltoEngine.Application::get_streamingAssetsPath()");
    return s_Call();
}

int32_t Application::GetPlatform()
{
    static pelmar::InternalCall<int32_t()> s_Call("ZeltoEngine.Application::get_platform()");
    return s_Call();
}

PelmarClass* LowMemoryCallback::Class()
{
    // The delegate type is looked up by its name inside the outer class, so the text must match
    // the name it is registered under there.
    return NestedDelegateClass(pelmar::RegisteredClass<Application>(), "LowMemoryCallback");
}

PelmarClass* LogCallback::Class()
{
    return NestedDelegateClass(pelmar::RegisteredClass<Application>(), "LogCallback");
}

PelmarClass* UpdateFunction::Class()
{
    return NestedDelegateClass(pelmar::RegisteredClass<PlayerLoopSystem>(), "UpdateFunction");
}

void Application::CallLowMemory()
{
    // The field is read once into a local, so the delegate that is tested is also the one invoked,
    // even if a subscriber changes the field during the call.
    if (LowMemoryCallback handler = pelmar::Statics<Application>().lowMemory)
        handler.Invoke();
}

void Application::CallLogCallback(PelmarString* message, PelmarString* stackTrace, LogType type, bool invokedOnMainThread)
{
    // Value arguments are passed by address, so the type needs a local variable that lives through
    // both calls. The strings are passed as the references themselves.
    int32_t typeValue = static_cast<int32_t>(type);
    void* args[] = {message, stackTrace, &typeValue};
    // The plain handler hears only messages raised on the main thread. The threaded one hears
    // every message, so a main-thread message reaches both, the plain handler first.
    if (invokedOnMainThread)
        if (pelmar::PelmarDelegate* handler = pelmar::Statics<Application>().s_LogCallbackHandler.Get())
            pelmar::DelegateInvoke(handler, args, nullptr);
    if (pelmar::PelmarDelegate* threaded = pelmar::Statics<Application>().s_LogCallbackHandlerThreaded.Get())
        pelmar::DelegateInvoke(threaded, args, nullptr);
}

bool Application::Internal_ApplicationWantsToQuit()
{
    // With no subscribers there is no objection, and the application may quit.
    pelmar::FuncRef<bool> vote = pelmar::Statics<Application>().wantsToQuit;
    if (vote.IsNull())
        return true;
    // Subscribers are asked one at a time, because invoking a combined delegate would return the
    // last answer only and lose an earlier refusal.
    for (pelmar::PelmarDelegate* subscriber : Subscribers(vote.Get()))
    {
        // Starts as consent, so a subscriber that throws is logged and does not block quitting.
        bool answer = true;
        try
        {
            answer = pelmar::FuncRef<bool>(subscriber).Invoke();
        }
        catch (const pelmar::ScriptException& e)
        {
            // Something thrown that is not a CoreException cannot be logged as one and goes on to
            // the caller.
            if (!pelmar_class_is_subclass_of(pelmar_object_get_class(e.GetObject()), pelmar::RegisteredClass<CoreException>(), 0))
                throw;
            Debug::LogException(e.GetObject());
        }
        // The first refusal settles the vote, and the remaining subscribers are not asked.
        if (!answer)
            return false;
    }
    return true;
}

void Application::Internal_ApplicationQuit()
{
    if (pelmar::ActionRef<> handler = pelmar::Statics<Application>().quitting)
        handler.Invoke();
}

void Application::InvokeFocusChanged(bool focus)
{
    if (pelmar::ActionRef<bool> handler = pelmar::Statics<Application>().focusChanged)
        handler.Invoke(focus);
}

void Application::InvokeDeepLinkActivated(PelmarString* url)
{
    if (pelmar::ActionRef<PelmarString*> handler = pelmar::Statics<Application>().deepLinkActivated)
        handler.Invoke(url);
}

void Application::InvokeOnBeforeRender()
{
    BeforeRenderHelper::Invoke();
}

BootConfigData* BootConfigData::WrapBootConfigData(IntPtr handle)
{
    if (handle == IntPtr{})
        pelmar::Throw("ArgumentException", "BootConfigData pointer is null.");
    auto* data = reinterpret_cast<BootConfigData*>(pelmar_object_new(pelmar::RegisteredClass<BootConfigData>()));
    // The object keeps the address alone, so the engine's data must outlive it.
    data->m_Ptr = handle;
    return data;
}

// ---- Attributes and types ----------------------------------------------------------------

TypeRef AttributeHelperEngine::GetParentTypeDisallowingMultipleInclusion(TypeRef type)
{
    PelmarClass* found = nullptr;
    // The walk does not stop at a match. If both a class and its parent match, the parent
    // overwrites the class, and the result is the match nearest the base; without one it is a null
    // type.
    for (PelmarClass* klass = FirstInWalk(ClassOfType(type)); klass != nullptr; klass = NextInWalk(klass))
        if (pelmar::IsDefined(klass, pelmar::RegisteredClass<DisallowMultipleComponent>(), true))
            found = klass;
    return found != nullptr ? TypeRef::Of(found) : TypeRef();
}

pelmar::ArrayRef<TypeRef> AttributeHelperEngine::GetRequiredComponents(TypeRef type)
{
    std::vector<PelmarObject*> list;
    bool listMade = false;
    for (PelmarClass* klass = FirstInWalk(ClassOfType(type)); klass != nullptr; klass = NextInWalk(klass))
    {
        pelmar::ArrayRef<PelmarObject*> attributes =
            pelmar::GetCustomAttributes(klass, pelmar::RegisteredClass<RequireComponent>(), false);
        // Selects the short form: a class directly below the base with exactly one attribute, and
        // nothing gathered so far. Its three slots are returned as they are, so requiring A and B
        // gives A, B, null. The same attribute on a class further down goes through the list and
        // gives just A, B.
        const bool directlyBelowBase = pelmar_class_get_parent(klass) == pelmar::RegisteredClass<RediZizudezor>();
        for (PelmarObject* attribute : attributes.Elements())
        {
            auto* required = reinterpret_cast<RequireComponent*>(attribute);
            if (!listMade && attributes.Length() == 1 && directlyBelowBase)
            {
                auto result = pelmar::ArrayRef<TypeRef>::New(3);
                result.Set(0, TypeRef(required->m_Type0));
                result.Set(1, TypeRef(required->m_Type1));
                result.Set(2, TypeRef(required->m_Type2));
                return result;
            }
            // Records that an attribute was seen, even if it names no type. That case gives an
            // empty array, while no attribute at all gives a null one.
            listMade = true;
            // Empty slots are skipped, but a type required twice along the walk is listed twice.
            for (PelmarObject* requiredType : {required->m_Type0, required->m_Type1, required->m_Type2})
                if (requiredType != nullptr)
                    list.push_back(requiredType);
        }
    }
    if (!listMade)
        return pelmar::ArrayRef<TypeRef>();
    auto result = pelmar::ArrayRef<TypeRef>::New(list.size());
    for (size_t i = 0; i < list.size(); ++i)
        result.Set(i, TypeRef(list[i]));
    return result;
}

int32_t AttributeHelperEngine::GetExecuteMode(TypeRef type)
{
    PelmarClass* klass = ClassOfType(type);
    if (klass == nullptr)
        return 0;
    // Tested first, so a class that carries both attributes reports 2.
    if (pelmar::GetCustomAttributes(klass, pelmar::RegisteredClass<ExecuteAlways>(), false).Length() != 0)
        return 2;
    if (pelmar::GetCustomAttributes(klass, pelmar::RegisteredClass<ExecuteInEditMode>(), false).Length() != 0)
        return 1;
    return 0;
}

int32_t AttributeHelperEngine::CheckIsEditorScript(TypeRef type)
{
    // The class nearest to the type decides. If it has ExecuteInEditMode and its parent has
    // ExecuteAlways, the result is 1, as the parent is not reached.
    for (PelmarClass* klass = FirstInWalk(ClassOfType(type)); klass != nullptr; klass = NextInWalk(klass))
        if (const int32_t mode = GetExecuteMode(TypeRef::Of(klass)); mode != 0)
            return mode;
    return 0;
}

int32_t AttributeHelperEngine::GetDefaultExecutionOrderFor(TypeRef type)
{
    // A type without the attribute gets order 0, the same as one that states 0.
    DefaultExecutionOrder* attribute = GetCustomAttributeOfType<DefaultExecutionOrder>(type);
    return attribute == nullptr ? 0 : attribute->m_Order;
}

bool APIUpdaterRuntimeHelpers::GetMovedFromAttributeDataForType(TypeRef type, PelmarString*& assembly, PelmarString*& nameSpace,
                                                                PelmarString*& className)
{
    // Cleared before anything is looked up, so the caller finds nulls and no old values when the
    // answer is false.
    assembly = nullptr;
    nameSpace = nullptr;
    className = nullptr;
    pelmar::ArrayRef<PelmarObject*> attributes =
        pelmar::GetCustomAttributes(type.Class(), pelmar::RegisteredClass<MovedFromAttribute>(), false);
    if (attributes.Length() != 1)
        return false;
    const MovedFromAttributeData& data = reinterpret_cast<MovedFromAttribute*>(attributes[0])->data;
    className = data.className;
    nameSpace = data.nameSpace;
    assembly = data.assembly;
    return true;
}

bool APIUpdaterRuntimeHelpers::GetObsoleteTypeRedirection(TypeRef type, PelmarString*& assemblyName, PelmarString*& nameSpace,
                                                          PelmarString*& className)
{
    PelmarClass* klass = type.Class();
    pelmar::ArrayRef<PelmarObject*> attributes =
        pelmar::GetCustomAttributes(klass, pelmar::CoreClass("System", "ObsoleteAttribute"), false);
    assemblyName = nullptr;
    nameSpace = nullptr;
    className = nullptr;
    if (attributes.Length() != 1)
        return false;
    auto* obsolete = reinterpret_cast<pelmar::PelmarObsoleteAttribute*>(attributes[0]);
    const std::string message = obsolete->message ? pelmar::ToUtf8(obsolete->message) : std::string();
    // Only a message that contains the marker announces a new name; an ordinary obsolete text ends
    // here with false.
    const size_t marker = message.find(kRedirectionMarker);
    if (marker == std::string::npos)
        return false;
    std::string rest = Trim(std::string_view(message).substr(marker + std::string_view(kRedirectionMarker).size()));
    if (rest.empty())
        return false;
    std::string assembly;
    // Two forms are read. "[Game.Core] Game.UI.Panel" names its assembly: the bracket closes at
    // index 10, so nine characters from index 1 give "Game.Core". Without a bracket the new type
    // is taken to be in the assembly of the old one.
    if (rest.front() == '[')
    {
        const size_t close = rest.find(']');
        if (close == std::string::npos)
            return false;
        assembly = rest.substr(1, close - 1);
        rest = Trim(std::string_view(rest).substr(close + 1));
    }
    else
    {
        assembly = pelmar_image_get_name(pelmar_class_get_image(klass));
        // Only an ending is cut off. In "Game.dll" the match is at 4, and 4 + 4 equals the length
        // 8, which leaves "Game"; a ".dll" in the middle of a name stays.
        if (const size_t dot = assembly.rfind(".dll"); dot != std::string::npos && dot + 4 == assembly.size())
            assembly.resize(dot);
    }
    // The last dot parts namespace from class: "Game.UI.Panel" gives "Game.UI" and "Panel". A bare
    // "Panel" has no dot and falls back to the old type's namespace.
    const size_t dot = rest.rfind('.');
    std::string space = dot == std::string::npos ? std::string() : rest.substr(0, dot);
    const std::string name = dot == std::string::npos ? rest : rest.substr(dot + 1);
    if (space.empty())
        space = pelmar_class_get_namespace(klass);
    // The outputs are filled after the last return of false, so they are set together or not at
    // all.
    assemblyName = pelmar::NewString(assembly);
    nameSpace = pelmar::NewString(space);
    className = pelmar::NewString(name);
    return true;
}

// ---- Scenes -----------------------------------------------------------------------------

void SceneManager::Internal_SceneLoaded(Scene scene, int32_t mode)
{
    // The load mode is handed to subscribers as the plain number the engine sent.
    if (auto handler = pelmar::Statics<SceneManager>().sceneLoaded)
        handler.Invoke(scene, mode);
}

void SceneManager::Internal_SceneUnloaded(Scene scene)
{
    if (auto handler = pelmar::Statics<SceneManager>().sceneUnloaded)
        handler.Invoke(scene);
}

void SceneManager::Internal_ActiveSceneChanged(Scene previousActiveScene, Scene newActiveScene)
{
    // Subscribers get the scene being left first and the new one second.
    if (auto handler = pelmar::Statics<SceneManager>().activeSceneChanged)
        handler.Invoke(previousActiveScene, newActiveScene);
}
} // namespace ZeltoEngine
