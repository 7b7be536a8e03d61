#pragma once
// System-heap allocator behind "NewDelete" and the manager's fallback.
//
// Blocks of up to small_block::kMaxSize bytes at the default alignment come
// from the process's one small-block heap of this kind (SystemSmallBlocks(),
// see SmallBlockHeap.h): per-thread free lists in spans of a reserved arena,
// in front of the system heap. Any instance recognises them by the heap's
// own records. Builds with AddressSanitizer leave every block on the system
// heap, where the sanitizer checks it.
//
// Every other block carries a 16-byte header just before the user pointer: the
// requested size (low 48 bits) with the offset back to the system block (high
// 16 bits), then a tag that is a fixed constant mixed with the user pointer.
// Ownership is that tag, so any instance recognises the blocks of any other:
// a block served before start-up by the fallback is freed correctly by the
// "NewDelete" instance afterwards. Blocks are never placed at the start of a
// page, so reading a foreign pointer's would-be header never leaves the
// pointer's own page; alignments of a page or more are served from reserved
// pages whose block-table entry carries this allocator's mark instead.
#include "Runtime/Allocator/AllocatorUtility.h"
#include "Runtime/Allocator/BaseAllocator.h"
#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Allocator/SmallBlockHeap.h"
#include <cstdlib>

namespace system_heap_block
{
    struct Header
    {
        uint64_t sizeAndOffset;  // size in the low 48 bits, offset back to the system block above
        uint64_t tag;
    };
    static_assert(sizeof(Header) == 16);

    constexpr uint64_t kTagKey = 0x5A17E0A11C47ED5Bull;
    constexpr uint64_t kSizeMask = (uint64_t(1) << 48) - 1;
    constexpr unsigned kOffsetShift = 48;
    // No page on the platforms served is smaller: a pointer that is not on a
    // boundary of this many bytes is not at a page start either.
    constexpr uintptr_t kSmallestPage = 4096;

    inline Header* HeaderOf(const void* user) { return reinterpret_cast<Header*>(const_cast<char*>(static_cast<const char*>(user)) - sizeof(Header)); }
    inline uint64_t TagFor(const void* user) { return kTagKey ^ AsAddress(user); }

#if defined(TAVRIN_ADDRESS_SANITIZER)
    constexpr bool kSmallBlocks = false;
#else
    constexpr bool kSmallBlocks = true;
#endif

    // The small-block heap's part of the operators' path, out of line: the
    // thread's bin was empty (null: take the full path).
    void* AllocateSmallFromHeap(size_t size);

    // The system block at `base` would put the user pointer at a page start.
    // Takes the block out of circulation (the heap would hand the same block
    // back for the next request of that size) and serves the request from
    // another block; null when that fails.
    void* AllocateSmallAwayFromPageStart(char* base, size_t size);

    // A block of the system-heap layout for AllocateSmall (below).
    inline void* AllocateSmallFromSystem(size_t size)
    {
        if (size > kSizeMask - 64)
            return nullptr;
        char* base = static_cast<char*>(std::malloc(size + 16));
        if (!base)
            return nullptr;
        char* user = base + 16;
        if ((AsAddress(user) & (kSmallestPage - 1)) == 0)
            return AllocateSmallAwayFromPageStart(base, size);
        Header* h = HeaderOf(user);
        h->sizeAndOffset = uint64_t(size) | (uint64_t(16) << kOffsetShift);
        h->tag = TagFor(user);
        return user;
    }

    // The inlined path of the global operators for 16-byte alignment: the
    // same blocks as Allocate (small blocks from the small-block heap, others
    // with the header just before the user pointer, offset 16, never at a
    // page start). Null means "take the full path", which also reports
    // failures.
    inline void* AllocateSmall(size_t size)
    {
        if constexpr (kSmallBlocks)
        {
            if (size <= small_block::kMaxSize)
            {
                if (void* p = SystemSmallBlocks().TryAllocateCached(size))
                    return p;
                return AllocateSmallFromHeap(size);
            }
        }
        return AllocateSmallFromSystem(size);
    }

    // Frees a small block or a block of the common kind (offset 16); false
    // when ptr is neither, for the full path to decide. Under AddressSanitizer a foreign
    // pointer's would-be header may be poisoned, so the full path, which
    // checks that first, takes every block.
    inline bool FreeSmall(void* ptr)
    {
        if constexpr (kSmallBlocks)
        {
            SmallBlockHeap& heap = SystemSmallBlocks();
            if (const small_block::SpanInfo* info = heap.OwnerInfo(ptr))
            {
                heap.Free(ptr, info->cls);
                return true;
            }
        }
#if defined(TAVRIN_ADDRESS_SANITIZER)
        (void)ptr;
        return false;
#else
        const uintptr_t a = AsAddress(ptr);
        if ((a & 15) != 0 || (a & (kSmallestPage - 1)) == 0)
            return false;
        Header* h = HeaderOf(ptr);
        if (h->tag != TagFor(ptr) || (h->sizeAndOffset >> kOffsetShift) != 16)
            return false;
        h->tag = 0;
        std::free(static_cast<char*>(ptr) - 16);
        return true;
#endif
    }
}

class IphoneNewLabelAllocator : public BaseAllocator
{
public:
    explicit IphoneNewLabelAllocator(MemoryManager::VirtualAllocator& virtualAllocator, const char* name = "IOS new_delete");

    void* Allocate(size_t size, size_t align) override;
    void* Reallocate(void* ptr, size_t size, size_t align) override;
    void Deallocate(void* ptr) override;
    bool TryDeallocate(void* ptr) override;
    void DeallocateOwned(void* ptr) override { Release(ptr); }
    bool Contains(const void* ptr) const override;
    size_t GetPtrSize(const void* ptr) const override;

    // The mark in the reserver bits of the block table for page-aligned blocks.
    static constexpr uint32_t kPageBlockMark = 0x1E05;

private:
    void* AllocateFromPages(size_t size, size_t align);
    void* WriteHeader(char* user, size_t size, size_t offsetField);
    void Release(void* ptr);
    void* MoveToFreshBlock(void* ptr, size_t oldSize, size_t size, size_t align);

    MemoryManager::VirtualAllocator& m_VirtualAllocator;
    size_t m_PageSize;
};
