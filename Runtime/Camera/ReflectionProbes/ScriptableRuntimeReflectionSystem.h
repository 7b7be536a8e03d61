#pragma once
// The engine's hook of the script runtime reflection system: installs the
// built-in system through the script settings' setter, keeps a handle to
// the settings' wrapper (fetched again while the script side has marked it
// dirty) and ticks it once per rendered frame. Every script error is
// logged; a tick that fails counts as false.
//
// Ownership: one process-wide hook (GetScriptableRuntimeReflectionSystem);
// it holds the wrapper strongly until Reset. Threads: main thread.
#include "Runtime/Mono/ScriptingGCHandle.h"

class ScriptableRuntimeReflectionSystem
{
public:
    // Creates the built-in system and installs it (a start-up event).
    void InstallBuiltinSystem();
    // Fetches the wrapper when none is held or the dirty flag is set (the
    // flag is cleared first).
    void FetchWrapperIfNeeded();
    // False without a wrapper; else the wrapper's tick result.
    bool UpdateRealtimeProbes();
    void SetDirty() { m_Dirty = true; }
    bool IsDirty() const { return m_Dirty; }
    bool HasWrapper() const { return m_Wrapper.HasTarget(); }
    // Forgets the wrapper (the script runtime goes away).
    void Reset();

private:
    ScriptingGCHandle m_Wrapper;
    bool m_Dirty = false;
};

ScriptableRuntimeReflectionSystem& GetScriptableRuntimeReflectionSystem();
