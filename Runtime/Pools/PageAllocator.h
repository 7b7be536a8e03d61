#pragma once
// A shared source of pages (safe from any thread) and per-thread cursors that
// take pages from it.
//
// The page records are the first kInlinePages in the allocator itself and
// the rest in one table made the first time a page beyond them is asked for
// (kept until destruction), so an allocator that hands out a few pages, as
// one camera's node queues do, costs neither a large zeroed block nor a
// large allocation.
#include "Runtime/Allocator/MemoryMacros.h"
#include <atomic>
#include <cstdint>

class AtomicPageAllocator
{
public:
    enum { kMaxPages = 8192, kDefaultPageSize = 32 * 1024, kInlinePages = 32 };

    AtomicPageAllocator(const char* name, MemLabelId label);
    ~AtomicPageAllocator();
    AtomicPageAllocator(const AtomicPageAllocator&) = delete;
    AtomicPageAllocator& operator=(const AtomicPageAllocator&) = delete;

    void* AllocatePage(uint32_t size);
    void Clear();
    uint32_t GetPageCount() const;

private:
    MemLabelId m_Label;
    const char* m_Name;
    // The record of page `index` (below kMaxPages); null when the overflow
    // table could not be made.
    void** RecordOf(uint32_t index);

    // Only records below the page count are ever read, and each is written
    // by the request that took its index: none is initialised up front.
    void* m_Pages[kInlinePages];
    std::atomic<void**> m_Overflow{nullptr};  // kMaxPages - kInlinePages records
    std::atomic<uint32_t> m_PageCount{0};
};

class PerThreadPageAllocator
{
public:
    PerThreadPageAllocator() = default;
    explicit PerThreadPageAllocator(AtomicPageAllocator& shared) { Initialize(shared); }

    void Initialize(AtomicPageAllocator& shared);
    // Starts a fresh page of the given size; false when none could be had.
    bool AcquireNewPage(uint32_t size);

    uint8_t* GetPage() const { return m_Page; }
    uint32_t GetUsed() const { return m_Used; }
    uint32_t GetPageSize() const { return m_PageSize; }
    void SetUsed(uint32_t used) { m_Used = used; }

private:
    uint8_t* m_Page = nullptr;
    uint32_t m_Used = 0;
    uint32_t m_PageSize = 0;
    AtomicPageAllocator* m_Shared = nullptr;
};
