#pragma once
// Collects sub-allocations and serves them all from one block at Commit:
//   BatchAllocator batch;
//   batch.Allocate(header, 1); batch.Allocate(header->items, count, header);
//   batch.Commit(kMemDefault);
#include "Runtime/Allocator/MemoryMacros.h"
#include <cstddef>
#include <cstdint>

class BatchAllocator
{
public:
    enum { kMaxRecords = 64 };

    BatchAllocator() = default;

    // `slot` receives the sub-allocation's address at Commit. With a parent,
    // `slot` is the byte offset of the pointer field inside the parent's
    // sub-allocation. False when the record table is full.
    bool AllocateInternal(void** slot, int32_t parentIndex, size_t elementSize, size_t count, size_t alignment);
    template<class T>
    int32_t Allocate(T*& slot, size_t count = 1)
    {
        return AllocateInternal(reinterpret_cast<void**>(&slot), -1, sizeof(T), count, alignof(T)) ? m_Count - 1 : -1;
    }
    // Also copies `copyBytes` from the slot's old target into the new block.
    void SetCopyBytes(int32_t record, size_t copyBytes);

    // Returns the block (free it with ZELTO_FREE under the same label), or
    // null when nothing was requested or the allocation failed.
    void* Commit(MemLabelId label);

    size_t GetTotalSize() const { return m_TotalSize; }
    size_t GetAlignment() const { return m_MaxAlignment; }

private:
    struct Record
    {
        void** slot;
        int32_t parentIndex;
        size_t offset;
        size_t copyBytes;
    };

    size_t m_TotalSize = 0;
    int32_t m_Count = 0;
    size_t m_MaxAlignment = 4;
    Record m_Records[kMaxRecords];
};
