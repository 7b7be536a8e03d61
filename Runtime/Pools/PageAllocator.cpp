#include "Runtime/Pools/PageAllocator.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Strings/StringUtilities.h"

AtomicPageAllocator::AtomicPageAllocator(const char* name, MemLabelId label)
    : m_Label(label), m_Name(name ? name : "")
{
    for (void*& p : m_Pages)
        p = nullptr;
}

AtomicPageAllocator::~AtomicPageAllocator()
{
    Clear();
}

void* AtomicPageAllocator::AllocatePage(uint32_t size)
{
    uint32_t index = m_PageCount.fetch_add(1, std::memory_order_acq_rel);
    if (index < kMaxPages)
    {
        void* page = ZELTO_MALLOC_ALIGNED(m_Label, size, 64);
        m_Pages[index] = page;
        return page;
    }
    core::string limit = FormatBytes(int64_t(kMaxPages) * kDefaultPageSize);
    DebugStringToFileFormatted(kError | kFatal, __FILE__, __LINE__, 0, "%s Page Allocator out of memory. Maximum allowed memory: %s", m_Name, limit.c_str());
    return nullptr;
}

void AtomicPageAllocator::Clear()
{
    // Failed requests past the limit still raised the count: only the
    // recorded pages exist.
    uint32_t count = m_PageCount.load(std::memory_order_acquire);
    if (count > kMaxPages)
        count = kMaxPages;
    for (uint32_t i = 0; i < count; ++i)
    {
        if (m_Pages[i] != nullptr)
            ZELTO_FREE(m_Label, m_Pages[i]);
        m_Pages[i] = nullptr;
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
    m_Used = 0;
    if (m_Shared == nullptr)
        return false;
    m_Page = static_cast<uint8_t*>(m_Shared->AllocatePage(size));
    m_PageSize = m_Page ? size : 0;
    return m_Page != nullptr;
}
