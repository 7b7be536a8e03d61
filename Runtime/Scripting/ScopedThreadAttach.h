#pragma once
// Makes the calling thread usable by the script runtime for a scope: it
// opens a temporary-memory scope for script code (closed with the scope),
// then attaches the thread. The engine core only needs the scope; what
// attaching means belongs to the scripting back end, which installs its
// hooks when the runtime starts. Until then (and in builds without scripts)
// only the temporary-memory scope is opened.
#include "Runtime/Scripting/ManagedTempMemScope.h"
#include "Runtime/Scripting/ScriptingTypes.h"

struct ScriptingThreadAttachHooks
{
    // Attaches the thread to the domain when needed; returns an opaque cookie
    // handed back to detach (null: nothing to undo).
    void* (*attach)(ScriptingDomainPtr domain);
    void (*detach)(void* cookie);
};

// Installs the hooks; null restores the no-op default.
void SetScriptingThreadAttachHooks(const ScriptingThreadAttachHooks* hooks);

class ScopedThreadAttach
{
public:
    explicit ScopedThreadAttach(ScriptingDomainPtr domain);
    ~ScopedThreadAttach();
    ScopedThreadAttach(const ScopedThreadAttach&) = delete;
    ScopedThreadAttach& operator=(const ScopedThreadAttach&) = delete;

private:
    // First member: open before the thread is attached, closed last.
    ManagedTempMemScope m_TempMemory;
    void (*m_Detach)(void* cookie);
    void* m_Cookie;
};
