#pragma once
// Guard-page allocator for hunting overruns: every block gets its own pages,
// ends exactly where a guard page begins, and is unmapped when freed. The
// pages are reserved through the virtual-memory allocator, so the block table
// names this allocator as their owner.
#include "Runtime/Allocator/BaseAllocator.h"
#include "Runtime/Allocator/MemoryManager.h"
#include <mutex>

class DebugAllocator : public BaseAllocator
{
public:
    // Protection of the guard page: 0 stays writable, 1 read-only,
    // 2 no access (the default).
    enum OverrunProtectionMode { kGuardWritable = 0, kGuardReadOnly = 1, kGuardNoAccess = 2 };

    DebugAllocator(MemoryManager::VirtualAllocator& virtualAllocator, const char* name);

    void SetBufferOverrunProtectionMode(int mode) { m_Mode = mode; }
    int GetBufferOverrunProtectionMode() const { return m_Mode; }

    void* Allocate(size_t size, size_t align) override;
    void* Reallocate(void* ptr, size_t size, size_t align) override;
    void Deallocate(void* ptr) override;
    bool Contains(const void* ptr) const override;
    size_t GetPtrSize(const void* ptr) const override;

private:
    MemoryManager::VirtualAllocator& m_VirtualAllocator;
    size_t m_PageSize;
    int m_Mode;
    std::mutex m_Mutex;
};
