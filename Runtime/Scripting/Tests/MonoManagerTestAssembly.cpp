// The script runtime start-up tests' stand-in for the engine's core module:
// the script-side classes the start-up, the log preprocessor and the class
// tables reach (ZeltoEngine.Object, StackTraceUtility, the unhandled
// exception handler, the synchronization context, two Application
// callbacks, on-demand rendering, one player-loop phase with one nested
// entry) and a Probe that reports what they were told.
#include "Platform/Pelmar/Authoring/ScriptClass.h"

#include <string>

namespace monotest
{
// What the script side was told, and how it should behave. Probe gives the tests access, since
// they reach this assembly only through the script runtime. The values stay until a call changes
// them.
std::string g_Trace;
bool g_ThrowFromTrace = false;
bool g_ThrowFromQuit = false;
// Starts as a marker that no caller passes, so "never called" differs from "called with null",
// which is stored as "null".
std::string g_ProjectFolder = "<unset>";
int g_CatcherRegistrations = 0;
int g_ContextInitializations = 0;
std::string g_FocusCalls;

// The runtime's object header comes first in each of these classes, so a pointer to the struct is
// also a pointer to the runtime object.
struct EngineObject
{
    static constexpr const char* kScriptName = "ZeltoEngine.Object";
    PelmarObject header;
    pelmar::IntPtr m_CachedPtr;
};

struct StackTraceUtility
{
    static constexpr const char* kScriptName = "ZeltoEngine.StackTraceUtility";
    PelmarObject header;

    static PelmarString* ExtractStackTrace()
    {
        // Checked before the trace is used, so a test can set a trace and still make the call
        // throw.
        if (g_ThrowFromTrace)
            pelmar::Throw("InvalidOperationException", "no trace");
        return pelmar::NewString(g_Trace);
    }
    // The engine's form: the exception's message and stack trace, as the
    // runtime keeps them in the exception object.
    static void ExtractStringFromExceptionInternal(PelmarObject* exception, PelmarString*& message, PelmarString*& stackTrace)
    {
        // Both results go out through the reference parameters; a field that isn't found leaves
        // null there.
        message = Field(exception, "_message");
        stackTrace = Field(exception, "_stackTraceString");
    }
    static PelmarString* Field(PelmarObject* object, const char* name)
    {
        // Starts at the object's own class and climbs through its parents, because a lookup on a
        // derived exception class may not list fields declared higher up. The nearest match wins.
        // A null object skips the loop and gives null.
        for (PelmarClass* klass = object ? pelmar_object_get_class(object) : nullptr; klass; klass = pelmar_class_get_parent(klass))
            if (PelmarField* field = pelmar_class_get_field_from_name(klass, name))
                return *reinterpret_cast<PelmarString**>(reinterpret_cast<char*>(object) + pelmar_field_get_offset(field));
        return nullptr;
    }
    static void SetProjectFolder(PelmarString* folder) { g_ProjectFolder = folder ? pelmar::ToUtf8(folder) : "null"; }
};

struct UnhandledExceptionHandler
{
    static constexpr const char* kScriptName = "ZeltoEngine.UnhandledExceptionHandler";
    PelmarObject header;
    static void RegisterUECatcher() { ++g_CatcherRegistrations; }
};

struct ZeltoSynchronizationContext
{
    static constexpr const char* kScriptName = "ZeltoEngine.ZeltoSynchronizationContext";
    PelmarObject header;
    static void InitializeSynchronizationContext() { ++g_ContextInitializations; }
    static void ExecuteTasks() {}
};

struct Application
{
    static constexpr const char* kScriptName = "ZeltoEngine.Application";
    PelmarObject header;
    static bool Internal_ApplicationWantsToQuit()
    {
        // Lets a test see how the engine handles an exception where it expects a yes or no.
        if (g_ThrowFromQuit)
            pelmar::Throw("InvalidOperationException", "quit refused");
        return true;
    }
    // Appends instead of overwriting, so the number and order of calls can be read back: gained,
    // then lost, gives "10".
    static void InvokeFocusChanged(bool focus) { g_FocusCalls += focus ? "1" : "0"; }
};

struct OnDemandRendering
{
    static constexpr const char* kScriptName = "ZeltoEngine.Rendering.OnDemandRendering";
    PelmarObject header;
    // Mixes the incoming value into the result, so one call proves that the argument went in and
    // the change came out: 3 becomes 37.
    static void GetRenderFrameInterval(int32_t& interval) { interval = interval * 10 + 7; }
};

// Has no methods; it exists to be the declaring type of the nested class registered at the end.
struct UpdatePhase
{
    static constexpr const char* kScriptName = "ZeltoEngine.PlayerLoop.Update";
    PelmarObject header;
};

// Lets the tests set and read the state above.
struct Probe
{
    static constexpr const char* kScriptName = "Tavrin.Tests.StartupProbe";
    PelmarObject header;
    static void SetTrace(PelmarString* trace, bool throwIt)
    {
        // A null trace clears the stored one. The throw flag is set on each call, so passing false
        // also ends an earlier request to throw.
        g_Trace = trace ? pelmar::ToUtf8(trace) : "";
        g_ThrowFromTrace = throwIt;
    }
    static void SetQuitThrows(bool throwIt) { g_ThrowFromQuit = throwIt; }
    static PelmarString* State()
    {
        // The space after each number lets a test search for "catchers=1 " without also matching
        // 10 or 12.
        return pelmar::NewString("catchers=" + std::to_string(g_CatcherRegistrations) + " contexts=" +
                                 std::to_string(g_ContextInitializations) + " folder=" + g_ProjectFolder +
                                 " focus=" + g_FocusCalls);
    }
};
} // namespace monotest

using namespace monotest;

extern "C" __attribute__((visibility("default"))) int pelmar_assembly_register(PelmarImage* image)
{
    pelmar::Registration registration(image);
    // Registered as a field so that the runtime knows its name and offset; the other classes have
    // no data beyond the header.
    registration.Class<EngineObject>().Field(PELMAR_MEMBER(EngineObject, m_CachedPtr));
    registration.Class<StackTraceUtility>()
        .Method<&StackTraceUtility::ExtractStackTrace>("ExtractStackTrace")
        .Method<&StackTraceUtility::ExtractStringFromExceptionInternal>("ExtractStringFromExceptionInternal")
        .Method<&StackTraceUtility::SetProjectFolder>("SetProjectFolder");
    registration.Class<UnhandledExceptionHandler>().Method<&UnhandledExceptionHandler::RegisterUECatcher>("RegisterUECatcher");
    registration.Class<ZeltoSynchronizationContext>()
        .Method<&ZeltoSynchronizationContext::InitializeSynchronizationContext>("InitializeSynchronizationContext")
        .Method<&ZeltoSynchronizationContext::ExecuteTasks>("ExecuteTasks");
    registration.Class<Application>()
        .Method<&Application::Internal_ApplicationWantsToQuit>("Internal_ApplicationWantsToQuit")
        .Method<&Application::InvokeFocusChanged>("InvokeFocusChanged");
    registration.Class<OnDemandRendering>().Method<&OnDemandRendering::GetRenderFrameInterval>("GetRenderFrameInterval");
    registration.Class<UpdatePhase>();
    registration.Class<Probe>()
        .Method<&Probe::SetTrace>("SetTrace")
        .Method<&Probe::SetQuitThrows>("SetQuitThrows")
        .Method<&Probe::State>("State");
    // Stops before the nested class, which needs UpdatePhase to have been registered successfully.
    if (registration.Result() != 0)
        return 1;

    // A nested class, which the authoring API does not describe: the entry
    // "Update/ScriptRunBehaviourUpdate" of the player loop.
    PelmarClassDesc nested{};
    nested.nameSpace = "";
    nested.name = "ScriptRunBehaviourUpdate";
    // The class handle exists only once UpdatePhase has been registered above, so this block can't
    // be moved up.
    nested.declaringType = pelmar::ScriptClassInfo<UpdatePhase>::klass;
    nested.flags = PELMAR_TYPE_ATTR_NESTED_PUBLIC;
    // The class has no fields, so an instance is no larger than the object header.
    nested.instanceSize = PELMAR_OBJECT_HEADER_SIZE;
    // Zero reports success, as the registration result above does.
    return pelmar_register_class(image, &nested) != nullptr ? 0 : 1;
}
