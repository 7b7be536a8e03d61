// Interim: the lifecycle entry points, so that threads and logging can call
// them while the labelled allocators are being built.
#include "Runtime/Allocator/MemoryManager.h"
#include <new>

namespace
{
    alignas(64) unsigned char g_ManagerStorage[sizeof(MemoryManager)];
    std::atomic<MemoryManager*> g_Manager{nullptr};
}

MemoryManager::MemoryManager() = default;

MemoryManager& MemoryManager::InitializeMemory()
{
    static MemoryManager* const created = new (g_ManagerStorage) MemoryManager();
    g_Manager.store(created, std::memory_order_release);
    return *created;
}

MemoryManager& GetMemoryManager()
{
    MemoryManager* m = g_Manager.load(std::memory_order_acquire);
    return m ? *m : MemoryManager::InitializeMemory();
}

void MemoryManager::StaticInitialize() { InitializeMemory(); }
void MemoryManager::StaticDestroy() {}
void MemoryManager::ThreadInitialize(size_t) { InitializeMemory(); }
void MemoryManager::ThreadCleanup() {}
void MemoryManager::FrameMaintenance(bool) {}
void MemoryManager::ThreadTempAllocFrameMaintenance() {}
