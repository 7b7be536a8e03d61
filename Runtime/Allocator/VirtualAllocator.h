#pragma once
// The manager's virtual-memory allocator: reserves 256 KiB-aligned address
// space, records the owner of every 256 KiB block in a two-level table, and
// keeps the registry that gives every allocator its index.
#include "Runtime/Allocator/LowLevelVirtualAllocator.h"
#include "Runtime/Allocator/MemoryManager.h"

class MemoryManager::VirtualAllocator : public LowLevelVirtualAllocator
{
public:
    enum
    {
        kMaxAllocators = 2048,
        kTopLevelEntries = 1 << 15,   // address bits 33-47
        kEntriesPerPage = 1 << 15,    // address bits 18-32
    };

    VirtualAllocator();
    ~VirtualAllocator() override;

    void* ReserveMemoryBlock(size_t size, BlockInfo info) override;
    void ReleaseMemoryBlock(void* ptr, size_t size) override;
    size_t CommitMemory(void* ptr, size_t size) override;
    size_t DecommitMemory(void* ptr, size_t size) override;
    void* GetMemoryBlockFromPointer(const void* ptr) const override;
    BlockInfo GetBlockInfoFromPointer(const void* ptr) const override;

    // Index 0 when the registry is full (no owner).
    uint16_t RegisterAllocator(BaseAllocator* allocator);
    void UnregisterAllocator(uint16_t index);
    BaseAllocator* GetRegisteredAllocator(uint16_t index) const;

    size_t GetPageSize() const { return m_PageSize; }
    size_t GetReservedBytes() const { return m_ReservedBytes.load(std::memory_order_relaxed); }
    size_t GetCommittedBytes() const { return m_CommittedBytes.load(std::memory_order_relaxed); }
    size_t RoundToPage(size_t size) const { return (size + m_PageSize - 1) & ~(m_PageSize - 1); }

private:
    void MarkBlocks(uintptr_t start, size_t size, BlockInfo info);
    uint32_t* GetTablePage(uintptr_t address, bool create);

    size_t m_PageSize;
    Mutex m_Mutex;
    std::atomic<uint32_t*> m_Table[kTopLevelEntries];
    // A slot holds an allocator pointer or, while free, the next free index
    // (at most kMaxAllocators, never a valid pointer).
    std::atomic<uintptr_t> m_Registry[kMaxAllocators];
    uintptr_t m_FirstFreeSlot;
    std::atomic<size_t> m_ReservedBytes;
    std::atomic<size_t> m_CommittedBytes;
};
