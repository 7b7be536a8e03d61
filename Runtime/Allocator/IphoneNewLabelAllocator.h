#pragma once
// System-heap allocator behind "NewDelete" and the manager's fallback.
//
// Every block carries a 16-byte header just before the user pointer: the
// requested size (low 48 bits) with the offset back to the system block (high
// 16 bits), then a tag that is a fixed constant mixed with the user pointer.
// Ownership is that tag, so any instance recognises the blocks of any other:
// a block served before start-up by the fallback is freed correctly by the
// "NewDelete" instance afterwards. Blocks are never placed at the start of a
// page, so reading a foreign pointer's would-be header never leaves the
// pointer's own page; alignments of a page or more are served from reserved
// pages whose block-table entry carries this allocator's mark instead.
#include "Runtime/Allocator/BaseAllocator.h"
#include "Runtime/Allocator/MemoryManager.h"

class IphoneNewLabelAllocator : public BaseAllocator
{
public:
    explicit IphoneNewLabelAllocator(MemoryManager::VirtualAllocator& virtualAllocator, const char* name = "IOS new_delete");

    void* Allocate(size_t size, size_t align) override;
    void* Reallocate(void* ptr, size_t size, size_t align) override;
    void Deallocate(void* ptr) override;
    bool TryDeallocate(void* ptr) override;
    bool Contains(const void* ptr) const override;
    size_t GetPtrSize(const void* ptr) const override;

    // The mark in the reserver bits of the block table for page-aligned blocks.
    static constexpr uint32_t kPageBlockMark = 0x1E05;

private:
    void* AllocateFromPages(size_t size, size_t align);
    void* WriteHeader(char* user, size_t size, size_t offsetField);
    void Release(void* ptr);

    MemoryManager::VirtualAllocator& m_VirtualAllocator;
    size_t m_PageSize;
};
