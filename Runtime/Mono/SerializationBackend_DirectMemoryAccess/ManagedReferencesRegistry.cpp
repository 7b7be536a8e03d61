#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/ManagedReferencesRegistry.h"

#include "Runtime/Scripting/ScriptingBackend.h"

namespace
{
    thread_local ManagedReferencesRegistry* t_Installed = nullptr;
}

ManagedReferencesRegistry::ManagedReferencesRegistry(const void* transfer) : m_Transfer(transfer), m_Previous(t_Installed)
{
    t_Installed = this;
}

ManagedReferencesRegistry::~ManagedReferencesRegistry()
{
    if (m_GCLock)
        scripting_gc_enable();
    t_Installed = m_Previous;
}

ManagedReferencesRegistry* ManagedReferencesRegistry::For(const void* transfer)
{
    for (ManagedReferencesRegistry* registry = t_Installed; registry != nullptr; registry = registry->m_Previous)
        if (registry->m_Transfer == transfer)
            return registry;
    return nullptr;
}

void ManagedReferencesRegistry::LockGarbageCollector()
{
    if (m_GCLock)
        return;
    scripting_gc_disable();
    m_GCLock = true;
}
