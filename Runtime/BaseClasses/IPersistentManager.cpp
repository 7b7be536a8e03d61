/*
 * Keeps the installed manager in one atomic pointer; the acquire load pairs with the exchange, so
 * a reader sees everything written before installation.
 */
#include "Runtime/BaseClasses/IPersistentManager.h"

#include <atomic>

namespace
{
    // Read by the loading thread too.
    std::atomic<IPersistentManager*> s_PersistentManager{nullptr};
}

IPersistentManager* GetPersistentManagerPtr()
{
    return s_PersistentManager.load(std::memory_order_acquire);
}

IPersistentManager* SetPersistentManager(IPersistentManager* manager)
{
    return s_PersistentManager.exchange(manager, std::memory_order_acq_rel);
}
