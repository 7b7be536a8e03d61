#include "Runtime/Allocator/IphoneNewLabelAllocator.h"
#include "Runtime/Allocator/AllocatorMessages.h"
#include "Runtime/Allocator/AllocatorUtility.h"
#include "Runtime/Allocator/VirtualAllocator.h"
#include <cstdlib>
#include <cstring>

namespace
{
    using namespace system_heap_block;
    // Offset field of a page-served block: this bit and log2 of the alignment.
    constexpr uint64_t kPageServed = 0x8000;

    inline void* SystemAllocate(size_t size, size_t align)
    {
        if (align <= 16)
            return std::malloc(size);
        void* p = nullptr;
        return posix_memalign(&p, align, size) == 0 ? p : nullptr;
    }

    inline unsigned Log2(size_t v)
    {
        unsigned n = 0;
        while ((size_t(1) << n) < v)
            ++n;
        return n;
    }
}

IphoneNewLabelAllocator::IphoneNewLabelAllocator(MemoryManager::VirtualAllocator& virtualAllocator, const char* name)
    : BaseAllocator(name, true)
    , m_VirtualAllocator(virtualAllocator)
    , m_PageSize(virtualAllocator.GetPageSize())
{
}

void* IphoneNewLabelAllocator::WriteHeader(char* user, size_t size, size_t offsetField)
{
    Header* h = HeaderOf(user);
    h->sizeAndOffset = (uint64_t(size) & kSizeMask) | (uint64_t(offsetField) << kOffsetShift);
    h->tag = TagFor(user);
    return user;
}

void* IphoneNewLabelAllocator::Allocate(size_t size, size_t align)
{
    if (kSmallBlocks && align <= 16 && size <= small_block::kMaxSize)
        if (void* p = SystemSmallBlocks().Allocate(size))
            return p;
    if (align < 16)
        align = 16;
    if (align >= m_PageSize)
        return AllocateFromPages(size, align);
    if (size > kSizeMask || size > SIZE_MAX - 2 * align)
        return nullptr;
    // The header needs 16 bytes before the user pointer; `align` bytes keep
    // the user pointer aligned.
    char* base = static_cast<char*>(SystemAllocate(size + align, align));
    if (!base)
        return nullptr;
    char* user = base + align;
    if ((AsAddress(user) & (m_PageSize - 1)) == 0)
    {
        // A page-start user pointer would put the header on another page.
        std::free(base);
        base = static_cast<char*>(SystemAllocate(size + 2 * align, align));
        if (!base)
            return nullptr;
        user = base + align;
        if ((AsAddress(user) & (m_PageSize - 1)) == 0)
            user += align;
    }
    return WriteHeader(user, size, size_t(user - base));
}

void* IphoneNewLabelAllocator::AllocateFromPages(size_t size, size_t align)
{
    if (size > kSizeMask || size > SIZE_MAX - 2 * align)
        return nullptr;
    const size_t length = m_VirtualAllocator.RoundToPage(size + 2 * align);
    char* start = static_cast<char*>(m_VirtualAllocator.ReserveMemoryBlock(length, MakeBlockInfo(GetAllocatorIndex(), kPageBlockMark)));
    if (!start)
        return nullptr;
    // All of it is committed so that a header read at any page start inside
    // the reservation stays on readable memory.
    if (m_VirtualAllocator.CommitMemory(start, length) == 0)
    {
        m_VirtualAllocator.ReleaseMemoryBlock(start, length);
        return nullptr;
    }
    char* user = AlignPtrUp(start + sizeof(Header), align);
    return WriteHeader(user, size, kPageServed | Log2(align));
}

bool IphoneNewLabelAllocator::Contains(const void* ptr) const
{
    if (small_block::InArena(ptr))
        return SystemSmallBlocks().Owns(ptr);
    if (ptr == nullptr || (AsAddress(ptr) & 15) != 0)
        return false;
    if ((AsAddress(ptr) & (m_PageSize - 1)) == 0)
    {
        const BlockInfo info = m_VirtualAllocator.GetBlockInfoFromPointer(ptr);
        if (GetBlockInfoOwner(info) == 0 || GetBlockInfoUserBits(info) != kPageBlockMark)
            return false;
    }
    else if (!MayReadForeignHeader(HeaderOf(ptr), sizeof(Header)))
        return false;
    return HeaderOf(ptr)->tag == TagFor(ptr);
}

size_t IphoneNewLabelAllocator::GetPtrSize(const void* ptr) const
{
    if (small_block::InArena(ptr))
        return SmallBlockHeap::SizeOf(ptr);
    return HeaderOf(ptr)->sizeAndOffset & kSizeMask;
}

void IphoneNewLabelAllocator::Deallocate(void* ptr)
{
    if (ptr == nullptr)
        return;
    if (!Contains(ptr))
    {
        ALLOCATOR_MESSAGE(kAllocatorErrorFlags, "Calling Deallocate on pointer, that can not be deallocated by allocator %s", GetName());
        return;
    }
    Release(ptr);
}

bool IphoneNewLabelAllocator::TryDeallocate(void* ptr)
{
    if (!Contains(ptr))
        return false;
    Release(ptr);
    return true;
}

// ptr is a live block of this kind.
void IphoneNewLabelAllocator::Release(void* ptr)
{
    if (small_block::InArena(ptr))
        return SystemSmallBlocks().Free(ptr);
    Header* h = HeaderOf(ptr);
    const uint64_t size = h->sizeAndOffset & kSizeMask;
    const uint64_t offset = h->sizeAndOffset >> kOffsetShift;
    h->tag = 0;
    if (offset & kPageServed)
    {
        const size_t align = size_t(1) << (offset & 63);
        const size_t length = m_VirtualAllocator.RoundToPage(size + 2 * align);
        void* start = m_VirtualAllocator.GetMemoryBlockFromPointer(ptr);
        m_VirtualAllocator.DecommitMemory(start, length);
        m_VirtualAllocator.ReleaseMemoryBlock(start, length);
        return;
    }
    std::free(static_cast<char*>(ptr) - offset);
}

void* IphoneNewLabelAllocator::Reallocate(void* ptr, size_t size, size_t align)
{
    if (ptr == nullptr)
        return Allocate(size, align);
    if (!Contains(ptr))
        return nullptr;
    if (small_block::InArena(ptr))
    {
        const size_t oldSize = SmallBlockHeap::SizeOf(ptr);
        if (align <= 16 && size <= SmallBlockHeap::CapacityOf(ptr))
        {
            SmallBlockHeap::Resize(ptr, size);
            return ptr;
        }
        return MoveToFreshBlock(ptr, oldSize, size, align);
    }
    Header* h = HeaderOf(ptr);
    const uint64_t oldSize = h->sizeAndOffset & kSizeMask;
    const uint64_t offset = h->sizeAndOffset >> kOffsetShift;
    if (align <= 16 && offset == 16 && size <= kSizeMask - 16)
    {
        // The common case: the system grows or moves the block itself. The
        // 16 spare bytes let the data step off a page start if the moved
        // block lands there, without a second call that could fail.
        h->tag = 0;
        char* base = static_cast<char*>(std::realloc(static_cast<char*>(ptr) - 16, size + 32));
        if (!base)
        {
            h->tag = TagFor(ptr);
            return nullptr;
        }
        char* user = base + 16;
        if ((AsAddress(user) & (m_PageSize - 1)) != 0)
            return WriteHeader(user, size, 16);
        std::memmove(base + 32, user, oldSize < size ? oldSize : size);
        return WriteHeader(base + 32, size, 32);
    }
    return MoveToFreshBlock(ptr, oldSize, size, align);
}

// The data of a live block in a new block of this kind; the old one is
// released only once the new one exists.
void* IphoneNewLabelAllocator::MoveToFreshBlock(void* ptr, size_t oldSize, size_t size, size_t align)
{
    void* fresh = Allocate(size, align);
    if (!fresh)
        return nullptr;
    std::memcpy(fresh, ptr, oldSize < size ? oldSize : size);
    Release(ptr);
    return fresh;
}

namespace
{
    // System blocks that would put a user pointer at a page start, kept per
    // thread until it ends: freed, the heap would return them for the next
    // request of their size class again and again. Only small blocks are
    // kept (a few KiB per thread at most); larger ones go back.
    constexpr size_t kQuarantineSlots = 16;
    constexpr size_t kQuarantineMaxSize = 1024;

    struct PageStartQuarantine
    {
        void* blocks[kQuarantineSlots] = {};
        size_t count = 0;
        ~PageStartQuarantine();
    };
    thread_local PageStartQuarantine t_Quarantine;
    // Cleared when the thread's quarantine is gone (its exit handlers ran).
    constinit thread_local bool t_QuarantineUsable = true;

    PageStartQuarantine::~PageStartQuarantine()
    {
        t_QuarantineUsable = false;
        for (size_t i = 0; i < count; ++i)
            std::free(blocks[i]);
        count = 0;
    }
}

void* system_heap_block::AllocateSmallFromHeap(size_t size)
{
    if (void* p = SystemSmallBlocks().Allocate(size))
        return p;
    return AllocateSmallFromSystem(size);
}

void* system_heap_block::AllocateSmallAwayFromPageStart(char* base, size_t size)
{
    // Either 16 or 32 bytes in is not a page start.
    char* other = static_cast<char*>(std::malloc(size + 32));
    bool kept = false;
    if (size + 16 <= kQuarantineMaxSize && t_QuarantineUsable)
    {
        PageStartQuarantine& q = t_Quarantine;
        if (q.count < kQuarantineSlots)
        {
            q.blocks[q.count++] = base;
            kept = true;
        }
    }
    if (!kept)
        std::free(base);
    if (!other)
        return nullptr;
    const size_t offset = ((AsAddress(other) + 16) & (kSmallestPage - 1)) == 0 ? 32 : 16;
    char* user = other + offset;
    Header* h = HeaderOf(user);
    h->sizeAndOffset = uint64_t(size) | (uint64_t(offset) << kOffsetShift);
    h->tag = TagFor(user);
    return user;
}
