/*
 * Gives out pages to many threads without a lock and lets each thread keep its own cursor into one
 * page. AllocatePage claims a unique index with an atomic increment and records the page there, so
 * that Clear can later free them all. PerThreadPageAllocator never frees a page: one it leaves
 * behind stays with the shared allocator until Clear.
 */
#include "Runtime/Pools/PageAllocator.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Strings/StringUtilities.h"

#include <cstring>

// The name is kept as a pointer, so the string must outlive the allocator.
AtomicPageAllocator::AtomicPageAllocator(const char* name, MemLabelId label)
    : m_Label(label), m_Name(name ? name : "")
{
}

AtomicPageAllocator::~AtomicPageAllocator()
{
    // Clear has to come first, as it reads page records out of the overflow table.
    Clear();
    if (void** overflow = m_Overflow.load(std::memory_order_acquire))
        ZELTO_FREE(m_Label, overflow);
}

void** AtomicPageAllocator::RecordOf(uint32_t index)
{
    if (index < kInlinePages)
        return &m_Pages[index];
    void** overflow = m_Overflow.load(std::memory_order_acquire);
    if (overflow == nullptr)
    {
        // Several threads may get here at once: one table wins, the others
        // are given back.
        void** fresh = static_cast<void**>(ZELTO_MALLOC(m_Label, sizeof(void*) * size_t(kMaxPages - kInlinePages)));
        if (fresh == nullptr)
            return nullptr;
        // Zeroed once: a record whose request found no table stays null.
        std::memset(fresh, 0, sizeof(void*) * size_t(kMaxPages - kInlinePages));
        // On failure the exchange loads the winning table into overflow, so both outcomes continue
        // with the same table. Index 32 is its first record.
        if (m_Overflow.compare_exchange_strong(overflow, fresh, std::memory_order_acq_rel, std::memory_order_acquire))
            overflow = fresh;
        else
            ZELTO_FREE(m_Label, fresh);
    }
    return &overflow[index - kInlinePages];
}

void* AtomicPageAllocator::AllocatePage(uint32_t size)
{
    uint32_t index = m_PageCount.fetch_add(1, std::memory_order_acq_rel);
    if (index < kMaxPages)
    {
        void** record = RecordOf(index);
        void* page = record != nullptr ? ZELTO_MALLOC_ALIGNED(m_Label, size, 64) : nullptr;
        // A failed page is recorded as null, which Clear skips; its index stays used up.
        if (record != nullptr)
            *record = page;
        return page;
    }
    core::string limit = FormatBytes(int64_t(kMaxPages) * kDefaultPageSize);
    DebugStringToFileFormatted(kError | kFatal, __FILE__, __LINE__, 0, "%s Page Allocator out of memory. Maximum allowed memory: %s", m_Name, limit.c_str());
    return nullptr;
}

// Run this only when no AllocatePage call is in progress: the count rises before the record is
// written. Cursors still pointing at these pages must be initialised again.
void AtomicPageAllocator::Clear()
{
    // Failed requests past the limit still raised the count: only the
    // recorded pages exist.
    uint32_t count = m_PageCount.load(std::memory_order_acquire);
    if (count > kMaxPages)
        count = kMaxPages;
    void** overflow = m_Overflow.load(std::memory_order_acquire);
    for (uint32_t i = 0; i < count; ++i)
    {
        void* page = i < kInlinePages ? m_Pages[i] : overflow != nullptr ? overflow[i - kInlinePages] : nullptr;
        if (page != nullptr)
            ZELTO_FREE(m_Label, page);
    }
    m_PageCount.store(0, std::memory_order_release);
}

uint32_t AtomicPageAllocator::GetPageCount() const
{
    uint32_t count = m_PageCount.load(std::memory_order_acquire);
    return count > kMaxPages ? uint32_t(kMaxPages) : count;
}

void PerThreadPageAllocator::Initialize(AtomicPageAllocator& shared)
{
    m_Shared = &shared;
    AcquireNewPage(AtomicPageAllocator::kDefaultPageSize);
}

bool PerThreadPageAllocator::AcquireNewPage(uint32_t size)
{
    // The rest of the previous page is given up, even if the request then fails. After a failed
    // request the page is null and its size 0, so no stale room is reported.
    m_Used = 0;
    if (m_Shared == nullptr)
        return false;
    m_Page = static_cast<uint8_t*>(m_Shared->AllocatePage(size));
    m_PageSize = m_Page ? size : 0;
    return m_Page != nullptr;
}
