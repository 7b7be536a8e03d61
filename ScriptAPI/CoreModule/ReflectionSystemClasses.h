// The runtime reflection system: the object that brings the realtime
// reflection probes up to date once per rendered frame. The engine's
// reflection-system hook installs the built-in system at start-up through
// the settings' setter, keeps the settings' one wrapper and ticks it every
// frame (all three found by name in the core table); any other
// implementation of IScriptableRuntimeReflectionSystem installed through
// the same setter receives the ticks instead. A replaced system is
// disposed once, when a different object replaces it.
//
// Threads: main thread (start-up, scene loading, the off-screen camera
// pass); the static field and the property are plain stores. Errors: an
// installed system's exception leaves the script side; the hook logs it
// and counts the tick as false.
#pragma once

#include "ScriptAPI/CoreModule/CoreModuleClasses.h"

namespace ZeltoEngine
{
struct IScriptableRuntimeReflectionSystem
{
    static constexpr const char* kScriptName = "ZeltoEngine.Experimental.Rendering.IScriptableRuntimeReflectionSystem";
    PelmarObject header;

    // Through the interface, for the object's run-time class.
    static bool TickRealtimeProbes(PelmarObject* system);
    static void Dispose(PelmarObject* system);
};

struct BuiltinRuntimeReflectionSystem
{
    static constexpr const char* kScriptName = "ZeltoEngine.Experimental.Rendering.BuiltinRuntimeReflectionSystem";
    PelmarObject header;

    bool TickRealtimeProbes() { return BuiltinUpdate(); }
    // The native built-in update of the realtime probes.
    static bool BuiltinUpdate()
    {
        static pelmar::InternalCall<uint8_t()> s_Call("ZeltoEngine.Experimental.Rendering.BuiltinRuntimeReflectionSystem::BuiltinUpdate()");
        return (s_Call() & 1) != 0;
    }
    void Dispose() { Dispose(true); }
    void Dispose(bool) {}
    static BuiltinRuntimeReflectionSystem* Internal_BuiltinRuntimeReflectionSystem_New();
};

struct ScriptableRuntimeReflectionSystemWrapper
{
    static constexpr const char* kScriptName = "ZeltoEngine.Experimental.Rendering.ScriptableRuntimeReflectionSystemWrapper";
    PelmarObject header;
    PelmarObject* m_Implementation; // backing field of "implementation"

    PelmarObject* GetImplementation() { return m_Implementation; }
    void SetImplementation(PelmarObject* value) { pelmar::StoreReference(&header, &m_Implementation, value); }
    // False without an implementation, else its answer.
    void Internal_ScriptableRuntimeReflectionSystemWrapper_TickRealtimeProbes(bool& result);
};

struct ScriptableRuntimeReflectionSystemSettings
{
    static constexpr const char* kScriptName = "ZeltoEngine.Experimental.Rendering.ScriptableRuntimeReflectionSystemSettings";
    PelmarObject header;
    struct Statics
    {
        ScriptableRuntimeReflectionSystemWrapper* s_Instance;
    };

    // Disposes the installed system when a different one replaces it, then
    // installs the new one (null included).
    static void SetSystem(PelmarObject* system);
    static ScriptableRuntimeReflectionSystemWrapper* GetInstance() { return pelmar::Statics<ScriptableRuntimeReflectionSystemSettings>().s_Instance; }
    // Tells the engine's hook to fetch the wrapper again.
    static void ScriptingDirtyReflectionSystemInstance()
    {
        static pelmar::InternalCall<void()> s_Call(
            "ZeltoEngine.Experimental.Rendering.ScriptableRuntimeReflectionSystemSettings::ScriptingDirtyReflectionSystemInstance()");
        s_Call();
    }
    static void InitializeStatics();
};

void RegisterReflectionSystemClasses(pelmar::Registration& registration);
} // namespace ZeltoEngine
