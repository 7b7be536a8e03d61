#pragma once
// Last-in-first-out allocator over one block, used by one thread only.
// Every allocation has a 16-byte header just before it: the previous
// allocation's user pointer, then size * 2 with bit 0 set once freed. A block
// freed out of order is reclaimed when everything above it is gone.
#include "Runtime/Allocator/BaseAllocator.h"

class LowLevelVirtualAllocator;

class StackAllocator : public BaseAllocator
{
public:
    // Over a fixed block.
    StackAllocator(void* ptr, size_t size, const char* name);
    // Over a block that may be committed further, up to reserveLimit bytes.
    StackAllocator(void* ptr, size_t committedSize, size_t reserveLimit, const char* name, LowLevelVirtualAllocator* virtualAllocator);

    void* Allocate(size_t size, size_t align) override;
    void* Reallocate(void* ptr, size_t size, size_t align) override;
    void Deallocate(void* ptr) override;
    bool TryDeallocate(void* ptr) override;
    bool Contains(const void* ptr) const override;
    size_t GetPtrSize(const void* ptr) const override;

    void FreeAllStackAllocations();
    void SetNewBlock(void* ptr, size_t committedSize, size_t reserveLimit);

    bool HasAllocations() const { return m_Top != nullptr; }
    char* GetBlockBase() const { return m_Base; }
    size_t GetCommittedSize() const { return m_CommittedSize; }
    size_t GetReserveLimit() const { return m_ReserveLimit; }
    size_t GetBlockSize() const { return m_BlockSize; }
    size_t GetRequestedBlockSize() const { return m_RequestedBlockSize; }
    void SetRequestedBlockSize(size_t size) { m_RequestedBlockSize = size; }

private:
    bool IsFreed(const char* user) const;
    size_t SizeOf(const char* user) const;
    char* EndOf(const char* user) const { return user ? const_cast<char*>(user) + SizeOf(user) : m_Base; }
    bool CommitUpTo(size_t endOffset);
    void CountOut(char* user);

    char* m_Top;
    char* m_Base;
    size_t m_CommittedSize;
    size_t m_ReserveLimit;
    size_t m_BlockSize;
    size_t m_RequestedBlockSize;
    LowLevelVirtualAllocator* m_VirtualAllocator;
};
