// Script classes of the core module that the engine calls by name (the
// core table) or that script code calls as static services: coroutine
// steps, the logging chain, stack traces, the application's events, the
// attribute queries, the type redirections and the scene events.
//
// Threads: script code, on a thread attached to the script runtime; the
// engine calls the entry points on the main thread.
#pragma once

#include "ScriptAPI/CoreModule/CoreModuleAttributes.h"
#include "ScriptAPI/CoreModule/CoreModuleClasses.h"
#include "ScriptAPI/CoreModule/NestedDelegate.h"
#include "Platform/Pelmar/ScriptReflection.h"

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
    // Calls the target's instance method of that name (public or not) with
    // the one argument (none when null), by reflection; its result, boxed.
    static PelmarObject* InvokeMember(PelmarObject* behaviour, PelmarString* name, PelmarObject* variable);
};

// ---- Logging chain ---------------------------------------------------------

// Log levels as the engine's log takes them; a smaller number is more
// severe, Exception stands apart.
enum class LogType : int32_t
{
    Error = 0,
    Assert = 1,
    Warning = 2,
    Log = 3,
    Exception = 4,
};

// A sink of log messages: LogFormat(type, context, format, args) and
// LogException(exception, context). A script class implementing it can
// replace the default sink on the logger.
struct ILogHandler
{
    static constexpr const char* kScriptName = "ZeltoEngine.ILogHandler";
    PelmarObject header;
};

// Options passed with each text to the engine's log: bit 0 asks for no
// stack trace. The chain always passes None.
enum class LogOption : int32_t
{
    None = 0,
    NoStacktrace = 1,
};

// A logger: its sink (logHandler) and Log(type, message[, context]), on
// top of the sink's two operations.
struct ILogger
{
    static constexpr const char* kScriptName = "ZeltoEngine.ILogger";
    PelmarObject header;
};

// The default sink: the engine's log, through two internal calls.
struct DebugLogHandler
{
    static constexpr const char* kScriptName = "ZeltoEngine.DebugLogHandler";
    PelmarObject header;

    void LogFormat(LogType type, Object* context, PelmarString* format, pelmar::ArrayRef<PelmarObject*> args);
    void LogException(PelmarObject* exception, Object* context);
    static void Internal_Log(LogType type, int32_t option, PelmarString* message, Object* context);
    static void Internal_LogException(PelmarObject* exception, Object* context);
};

// Decides whether a message passes (a master switch and a severity
// filter), turns it into text and hands it to its handler.
struct Logger
{
    static constexpr const char* kScriptName = "ZeltoEngine.Logger";
    PelmarObject header;
    PelmarObject* m_LogHandler; // an ILogHandler
    bool m_LogEnabled;
    LogType m_FilterLogType;

    void Construct(PelmarObject* handler);
    PelmarObject* GetLogHandler() { return m_LogHandler; }
    void SetLogHandler(PelmarObject* handler);
    bool GetLogEnabled() { return m_LogEnabled; }
    void SetLogEnabled(bool value) { m_LogEnabled = value; }
    LogType GetFilterLogType() { return m_FilterLogType; }
    void SetFilterLogType(LogType value) { m_FilterLogType = value; }

    bool IsLogTypeAllowed(LogType type);
    void Log(LogType type, PelmarObject* message) { Log(type, message, nullptr); }
    void Log(LogType type, PelmarObject* message, Object* context);
    void LogFormat(LogType type, Object* context, PelmarString* format, pelmar::ArrayRef<PelmarObject*> args);
    void LogException(PelmarObject* exception, Object* context);
    // The text of a message: a fixed text for null, numbers in the
    // invariant culture, other objects through their ToString.
    static std::string GetString(PelmarObject* message);
};

// The static facade over one process-wide logger. Made on first use and
// never replaced; its sink can be (Logger.logHandler). A message that the
// filter drops costs one load and no allocation.
struct Debug
{
    static constexpr const char* kScriptName = "ZeltoEngine.Debug";
    PelmarObject header;
    struct Statics
    {
        Logger* s_Logger;
    };

    static Logger* GetLogger();
    static void Log(PelmarObject* message) { GetLogger()->Log(LogType::Log, message); }
    static void LogWarning(PelmarObject* message) { GetLogger()->Log(LogType::Warning, message); }
    static void LogWarningWithContext(PelmarObject* message, Object* context) { GetLogger()->Log(LogType::Warning, message, context); }
    static void LogError(PelmarObject* message) { GetLogger()->Log(LogType::Error, message); }
    static void LogErrorWithContext(PelmarObject* message, Object* context) { GetLogger()->Log(LogType::Error, message, context); }
    static void LogAssertion(PelmarObject* message) { GetLogger()->Log(LogType::Assert, message); }
    static void LogException(PelmarObject* exception) { GetLogger()->LogException(exception, nullptr); }
    // Asked by the engine before it logs an escaped script exception: false
    // with the default sink (the engine logs it); with a replaced sink the
    // logger takes the exception and the answer is true.
    static bool CallOverridenDebugHandler(PelmarObject* exception, Object* context);
};

struct StackTraceUtility
{
    static constexpr const char* kScriptName = "ZeltoEngine.StackTraceUtility";
    PelmarObject header;
    struct Statics
    {
        PelmarString* projectFolder;
    };

    static PelmarString* ExtractStackTrace();
    // The innermost exception's "Type: message" and the chain's traces,
    // innermost first, each outer exception introduced by its own line.
    static void ExtractStringFromExceptionInternal(PelmarObject* exception, PelmarString*& message, PelmarString*& stackTrace);
    static void SetProjectFolder(PelmarString* folder);
};

// Script exceptions that no script code handled. The runtime raises no
// unhandled-exception event that script code could subscribe to, so
// RegisterUECatcher has nothing to subscribe; the engine reports such
// exceptions itself.
struct UnhandledExceptionHandler
{
    static constexpr const char* kScriptName = "ZeltoEngine.UnhandledExceptionHandler";
    PelmarObject header;

    static void RegisterUECatcher() {}
    // Logs the exception and then each inner exception, outermost first.
    static void PrintException(PelmarObject* exception);
    // Logs the exception and hands its description to the engine's crash
    // handling (which ends the process when called on the main thread).
    static void HandleUnhandledException(PelmarObject* exception);
    static void iOSNativeUnhandledExceptionHandler(PelmarString* managedExceptionType, PelmarString* managedExceptionMessage,
                                                   PelmarString* managedExceptionStack);
};

// Writes what script code prints to the engine console.
struct ZeltoLogWriter
{
    static constexpr const char* kScriptName = "ZeltoEngine.ZeltoLogWriter";
    PelmarObject header;

    // Prepares script-side writing to the engine console. The runtime has
    // no console stream of its own to redirect, so there is nothing to set
    // up: script code writes through WriteStringToZeltoLog.
    static void Init() {}
    // A null text writes nothing.
    static void WriteStringToZeltoLog(PelmarString* text);
    static void WriteStringToZeltoLogImpl(PelmarString* text);
};

// Called by the engine when the script runtime starts.
struct ClassLibraryInitializer
{
    static constexpr const char* kScriptName = "ZeltoEngine.ClassLibraryInitializer";
    PelmarObject header;

    static void Init() { ZeltoLogWriter::Init(); }
};

// Required by name by the engine, so that the class stays in the module.
struct PreloadData
{
    static constexpr const char* kScriptName = "ZeltoEngine.PreloadData";
    PelmarObject header;

    static void PreloadDataDontStripMe() {}
};

// ---- Player-loop records ---------------------------------------------------

// PlayerLoopSystem.UpdateFunction: no arguments.
class UpdateFunction : public pelmar::detail::TypedDelegate<void>
{
    using Base = pelmar::detail::TypedDelegate<void>;

public:
    using Base::Base;
    static PelmarClass* Class();
};

// The script form of the native player-loop tree: an entry, its children
// and its callbacks. The engine only looks PlayerLoopSystemInternal up by
// name when the runtime starts; nothing here builds or reads these records.
// Their first field is a reference, so neither can be handed to native code
// by value (pelmar::StructureToNative refuses them).
struct PlayerLoopSystem
{
    static constexpr const char* kScriptName = "ZeltoEngine.LowLevel.PlayerLoopSystem";
    static constexpr bool kValueType = true;
    pelmar::TypeRef type; // the script type naming the entry
    pelmar::ArrayRef<PlayerLoopSystem> subSystemList;
    UpdateFunction updateDelegate;
    IntPtr updateFunction;
    IntPtr loopConditionFunction;
};
// The flat form exchanged with the engine: children follow their entry.
struct PlayerLoopSystemInternal
{
    static constexpr const char* kScriptName = "ZeltoEngine.LowLevel.PlayerLoopSystemInternal";
    static constexpr bool kValueType = true;
    pelmar::TypeRef type;
    UpdateFunction updateDelegate;
    IntPtr updateFunction;
    IntPtr loopConditionFunction;
    int32_t numSubSystems;
};
// ---- Application -----------------------------------------------------------

// Application.LowMemoryCallback: no arguments.
class LowMemoryCallback : public pelmar::detail::TypedDelegate<void>
{
    using Base = pelmar::detail::TypedDelegate<void>;

public:
    using Base::Base;
    static PelmarClass* Class();
};
// Application.LogCallback: (message, stack trace, LogType).
class LogCallback : public pelmar::detail::TypedDelegate<void, PelmarString*, PelmarString*, LogType>
{
    using Base = pelmar::detail::TypedDelegate<void, PelmarString*, PelmarString*, LogType>;

public:
    using Base::Base;
    static PelmarClass* Class();
};

struct Application
{
    static constexpr const char* kScriptName = "ZeltoEngine.Application";
    PelmarObject header;
    // The application's events; null until something subscribes.
    struct Statics
    {
        LowMemoryCallback lowMemory;
        LogCallback s_LogCallbackHandler;         // main thread only
        LogCallback s_LogCallbackHandlerThreaded; // any thread
        pelmar::ActionRef<bool> focusChanged;
        pelmar::ActionRef<PelmarString*> deepLinkActivated;
        pelmar::FuncRef<bool> wantsToQuit;
        pelmar::ActionRef<> quitting;
    };

    static PelmarString* GetDataPath();
    static PelmarString* GetPersistentDataPath();
    static PelmarString* GetStreamingAssetsPath();
    static int32_t GetPlatform();

    static void CallLowMemory();
    static void CallLogCallback(PelmarString* message, PelmarString* stackTrace, LogType type, bool invokedOnMainThread);
    // The quit vote: false as soon as a subscriber answers false; a
    // subscriber that raises is logged and counts as yes.
    static bool Internal_ApplicationWantsToQuit();
    static void Internal_ApplicationQuit();
    static void InvokeFocusChanged(bool focus);
    static void InvokeDeepLinkActivated(PelmarString* url);
    static void InvokeOnBeforeRender();
};

// The engine's boot configuration, wrapped for script code.
struct BootConfigData
{
    static constexpr const char* kScriptName = "ZeltoEngine.BootConfigData";
    PelmarObject header;
    IntPtr m_Ptr;

    // ArgumentException for a zero handle.
    static BootConfigData* WrapBootConfigData(IntPtr handle);
};

// ---- Attributes and types ----------------------------------------------------

// What the engine asks about a behaviour class's attributes. Every walk
// starts at the class and stops below RediZizudezor (or at the root).
struct AttributeHelperEngine
{
    static constexpr const char* kScriptName = "ZeltoEngine.AttributeHelperEngine";
    PelmarObject header;

    static TypeRef GetParentTypeDisallowingMultipleInclusion(TypeRef type);
    static pelmar::ArrayRef<TypeRef> GetRequiredComponents(TypeRef type);
    static int32_t CheckIsEditorScript(TypeRef type);
    static int32_t GetDefaultExecutionOrderFor(TypeRef type);
    // 2 when the class itself declares ExecuteAlways, else 1 when it
    // declares ExecuteInEditMode, else 0.
    static int32_t GetExecuteMode(TypeRef type);
    // The first attribute A on the class, inherited ones included, or null;
    // a null class raises System.NullReferenceException.
    template<class A>
    static A* GetCustomAttributeOfType(TypeRef type)
    {
        if (type.IsNull())
            pelmar::ThrowNullReference();
        pelmar::ArrayRef<PelmarObject*> attributes = pelmar::GetCustomAttributes(type.Class(), pelmar::RegisteredClass<A>(), true);
        return attributes.Length() == 0 ? nullptr : reinterpret_cast<A*>(attributes[0]);
    }
};

// Where a type moved from, as its attribute records it.
struct MovedFromAttributeData
{
    static constexpr const char* kScriptName = "ZeltoEngine.Scripting.APIUpdating.MovedFromAttributeData";
    static constexpr bool kValueType = true;
    PelmarString* className;
    PelmarString* nameSpace;
    PelmarString* assembly;
    bool classHasChanged;
    bool nameSpaceHasChanged;
    bool assemblyHasChanged;
    bool autoUdpateAPI;

    // Stores the three names; each "changed" flag is set exactly when its
    // name is given.
    void Set(bool autoUpdateAPI, PelmarString* sourceNamespace, PelmarString* sourceAssembly, PelmarString* sourceClassName)
    {
        className = sourceClassName;
        classHasChanged = sourceClassName != nullptr;
        nameSpace = sourceNamespace;
        nameSpaceHasChanged = sourceNamespace != nullptr;
        assembly = sourceAssembly;
        assemblyHasChanged = sourceAssembly != nullptr;
        autoUdpateAPI = autoUpdateAPI;
    }
};

struct MovedFromAttribute
{
    static constexpr const char* kScriptName = "ZeltoEngine.Scripting.APIUpdating.MovedFromAttribute";
    using Parent = Attribute;
    Attribute base;
    MovedFromAttributeData data;

    // Moved from that namespace (same assembly and class name), updated
    // automatically.
    void Construct(PelmarString* sourceNamespace)
    {
        // The record lives inside this object: its strings are stored
        // through the object's write barrier.
        MovedFromAttributeData updated = data;
        updated.Set(true, sourceNamespace, nullptr, nullptr);
        pelmar::StoreReference(&base.header, &data.className, updated.className);
        pelmar::StoreReference(&base.header, &data.nameSpace, updated.nameSpace);
        pelmar::StoreReference(&base.header, &data.assembly, updated.assembly);
        data.classHasChanged = updated.classHasChanged;
        data.nameSpaceHasChanged = updated.nameSpaceHasChanged;
        data.assemblyHasChanged = updated.assemblyHasChanged;
        data.autoUdpateAPI = updated.autoUdpateAPI;
    }
};

// Former and redirected names of script types, for the engine's lookups.
struct APIUpdaterRuntimeHelpers
{
    static constexpr const char* kScriptName = "ZeltoEngine._Scripting.APIUpdating.APIUpdaterRuntimeHelpers";
    PelmarObject header;

    // The marker in an obsolete type's message before the replacement's
    // name: "[Assembly] Namespace.Class", or "Namespace.Class", or "Class".
    static constexpr const char* kRedirectionMarker = "Replaced by: ";

    static bool GetMovedFromAttributeDataForType(TypeRef type, PelmarString*& assembly, PelmarString*& nameSpace,
                                                 PelmarString*& className);
    static bool GetObsoleteTypeRedirection(TypeRef type, PelmarString*& assemblyName, PelmarString*& nameSpace,
                                           PelmarString*& className);
};

// ---- Scenes ------------------------------------------------------------------

// A handle of an engine scene (0: none).
struct Scene
{
    static constexpr const char* kScriptName = "ZeltoEngine.SceneManagement.Scene";
    static constexpr bool kValueType = true;
    int32_t m_Handle;

    int32_t GetHandle() { return m_Handle; }
    int32_t GetHashCode() { return m_Handle; }
    // True only for a boxed Scene with the same handle.
    bool Equals(PelmarObject* other)
    {
        return other != nullptr && pelmar_object_get_class(other) == pelmar::RegisteredClass<Scene>() &&
               static_cast<const Scene*>(pelmar_object_unbox(other))->m_Handle == m_Handle;
    }
};

// The scene events the engine's scene manager raises.
struct SceneManager
{
    static constexpr const char* kScriptName = "ZeltoEngine.SceneManagement.SceneManager";
    PelmarObject header;
    struct Statics
    {
        pelmar::ActionRef<Scene, int32_t> sceneLoaded;
        pelmar::ActionRef<Scene> sceneUnloaded;
        pelmar::ActionRef<Scene, Scene> activeSceneChanged;
    };

    static void Internal_SceneLoaded(Scene scene, int32_t mode);
    static void Internal_SceneUnloaded(Scene scene);
    static void Internal_ActiveSceneChanged(Scene previousActiveScene, Scene newActiveScene);
};
} // namespace ZeltoEngine

PELMAR_SCRIPT_ENUM(ZeltoEngine::LogType, "ZeltoEngine.LogType");
PELMAR_SCRIPT_ENUM(ZeltoEngine::LogOption, "ZeltoEngine.LogOption");

template<>
struct pelmar::ScriptClassTraits<ZeltoEngine::LowMemoryCallback>
{
    static constexpr uint8_t kTypeCode = PELMAR_TYPE_CLASS;
    static PelmarClass* Class() { return ZeltoEngine::LowMemoryCallback::Class(); }
};
template<>
struct pelmar::ScriptClassTraits<ZeltoEngine::LogCallback>
{
    static constexpr uint8_t kTypeCode = PELMAR_TYPE_CLASS;
    static PelmarClass* Class() { return ZeltoEngine::LogCallback::Class(); }
};
template<>
struct pelmar::ScriptClassTraits<ZeltoEngine::UpdateFunction>
{
    static constexpr uint8_t kTypeCode = PELMAR_TYPE_CLASS;
    static PelmarClass* Class() { return ZeltoEngine::UpdateFunction::Class(); }
};
