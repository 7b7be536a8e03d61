#pragma once
// The registry of managed references of one script object's transfer: it
// lives exactly as long as one TransferScriptingObject call, and is reached
// from the commands through the transfer it was installed on. It records
// whether the object holds managed references to resolve or write
// (hasReferences) and keeps the script garbage collector disabled from the
// moment a reading command asks for it (LockGarbageCollector) until the
// registry ends, so that objects created for references cannot be collected
// before they are stored.
//
// One thread, one transfer: the registry is installed on the calling
// thread for its transfer object; a nested transfer of another object
// installs its own and the previous one returns when it ends.
#include "Runtime/Scripting/ScriptingTypes.h"

class ManagedReferencesRegistry
{
public:
    // Installs itself as the registry of transfer on this thread.
    explicit ManagedReferencesRegistry(const void* transfer);
    // Uninstalls itself and enables the collector again if it disabled it.
    ~ManagedReferencesRegistry();
    ManagedReferencesRegistry(const ManagedReferencesRegistry&) = delete;
    ManagedReferencesRegistry& operator=(const ManagedReferencesRegistry&) = delete;

    // The registry installed for this transfer on this thread, or null.
    static ManagedReferencesRegistry* For(const void* transfer);

    bool HasReferences() const { return m_HasReferences; }
    void SetHasReferences() { m_HasReferences = true; }
    bool HasGarbageCollectorLock() const { return m_GCLock; }
    // Disables the collector once; it stays disabled until the registry ends.
    void LockGarbageCollector();

private:
    const void* m_Transfer;
    ManagedReferencesRegistry* m_Previous;
    bool m_HasReferences = false;
    bool m_GCLock = false;
};
