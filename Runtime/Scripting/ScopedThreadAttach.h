#pragma once
// Makes the calling thread usable by the script runtime for a scope. The
// engine core only needs the scope; what attaching means belongs to the
// scripting back end, which installs its hooks when the runtime starts. Until
// then (and in builds without scripts) the scope does nothing.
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
    void (*m_Detach)(void* cookie);
    void* m_Cookie;
};
