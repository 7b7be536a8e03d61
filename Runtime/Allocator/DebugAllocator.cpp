/*
 * Gives every block a mapping of its own: a MappingRecord at the start, a Header right before the
 * user pointer, the user bytes pushed towards the end, and a last page as guard. Allocate writes
 * both records, Contains validates them after asking the block table, and Deallocate relies on
 * Contains before it trusts the stored length. The mutex covers only the statistics updates.
 */
#include "Runtime/Allocator/DebugAllocator.h"
#include "Runtime/Allocator/AllocatorMessages.h"
#include "Runtime/Allocator/AllocatorUtility.h"
#include "Runtime/Allocator/VirtualAllocator.h"
#include <cstring>
#include <sys/mman.h>

namespace
{
    constexpr uint32_t kBlockTag = 0x0D09F00D;
    constexpr uint64_t kMappingMagic = 0xDEB6A110CA7ED0FFull;

    // 16 bytes before the user pointer.
    struct Header
    {
        uint64_t size;
        uint16_t offsetFromMapping;    // saturates at 0xFFFF
        uint16_t lengthMinusSize;      // saturates at 0xFFFF
        uint32_t tag;
    };
    static_assert(sizeof(Header) == 16);

    // At the start of every mapping, so that the mapping's length is known
    // from any pointer inside it without reading the guard page.
    struct MappingRecord
    {
        uint64_t magic;
        uint64_t length;
    };

    inline Header* HeaderOf(const void* user) { return reinterpret_cast<Header*>(const_cast<char*>(static_cast<const char*>(user)) - sizeof(Header)); }
    inline uint16_t Saturate16(size_t v) { return v > 0xFFFF ? 0xFFFF : uint16_t(v); }
}

DebugAllocator::DebugAllocator(MemoryManager::VirtualAllocator& virtualAllocator, const char* name)
    : BaseAllocator(name, false)
    , m_VirtualAllocator(virtualAllocator)
    , m_PageSize(virtualAllocator.GetPageSize())
    , m_Mode(kGuardNoAccess)
{
}

void* DebugAllocator::Allocate(size_t size, size_t align)
{
    // At least 16 keeps the Header aligned and lets the pointer pass the low-bits test in
    // Contains.
    if (align < 16)
        align = 16;
    if (size > SIZE_MAX / 2 - align - 2 * m_PageSize)
        return nullptr;
    // Rounding down after adding the slack leaves at least 32 bytes ahead of the user block for
    // the record and the header. With 4096-byte pages, size 100 and align 16 give 8323, so length
    // is 8192: one data page and the guard.
    const size_t length = AlignDown(size + align + 2 * m_PageSize + 15, m_PageSize);
    char* start = static_cast<char*>(m_VirtualAllocator.ReserveMemoryBlock(length, MakeBlockInfo(GetAllocatorIndex())));
    if (!start)
        return nullptr;
    if (m_VirtualAllocator.CommitMemory(start, length) == 0)
    {
        m_VirtualAllocator.ReleaseMemoryBlock(start, length);
        return nullptr;
    }
    char* guard = start + length - m_PageSize;
    // The mode is read at allocation time, so changing it affects later blocks only.
    if (m_Mode == kGuardNoAccess)
    {
        madvise(guard, m_PageSize, MADV_DONTNEED);
        mprotect(guard, m_PageSize, PROT_NONE);
    }
    else if (m_Mode == kGuardReadOnly)
        mprotect(guard, m_PageSize, PROT_READ);

    // Continuing the example, the guard is at offset 4096 and 4096 - 100 = 3996 aligns down to
    // 3984. The block ends at 4084, so an overrun of up to 12 bytes stays in the data page.
    char* user = reinterpret_cast<char*>(AlignDown(AsAddress(guard) - size, align));
    *reinterpret_cast<MappingRecord*>(start) = MappingRecord{kMappingMagic, length};
    *HeaderOf(user) = Header{size, Saturate16(size_t(user - start)), Saturate16(length - size), kBlockTag};
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        // All but the user's bytes counts as bookkeeping, guard page included: 8192 - 100 = 8092.
        RegisterAllocationData(size, length - size, false);
        AddReservedBytes(ptrdiff_t(length));
    }
    return user;
}

bool DebugAllocator::Contains(const void* ptr) const
{
    if (ptr == nullptr || (AsAddress(ptr) & 15) != 0)
        return false;
    // The block table is asked first, so memory of other owners is not read for the checks below.
    const BlockInfo info = m_VirtualAllocator.GetBlockInfoFromPointer(ptr);
    if (GetBlockInfoOwner(info) != GetAllocatorIndex())
        return false;
    const char* start = static_cast<const char*>(m_VirtualAllocator.GetMemoryBlockFromPointer(ptr));
    if (!start)
        return false;
    const MappingRecord* record = reinterpret_cast<const MappingRecord*>(start);
    if (record->magic != kMappingMagic)
        return false;
    // A pointer equal to the guard's address is accepted, since a zero-size block can sit there;
    // its header is still in the page before.
    const char* p = static_cast<const char*>(ptr);
    // Only pointers whose header lies between the record and the guard page.
    if (p < start + sizeof(MappingRecord) + sizeof(Header) || p > start + record->length - m_PageSize)
        return false;
    const Header* h = HeaderOf(ptr);
    // A saturated offset cannot confirm the position, so such blocks, possible with very large
    // alignments, are accepted on the tag alone.
    return h->tag == kBlockTag && (h->offsetFromMapping == 0xFFFF || start + h->offsetFromMapping == p);
}

size_t DebugAllocator::GetPtrSize(const void* ptr) const
{
    // Reads the header unchecked, so the pointer must be a live block of this allocator.
    return HeaderOf(ptr)->size;
}

void DebugAllocator::Deallocate(void* ptr)
{
    if (ptr == nullptr)
        return;
    if (!Contains(ptr))
    {
        ALLOCATOR_MESSAGE(kAllocatorErrorFlags, "Calling Deallocate on pointer, that can not be deallocated by allocator %s", GetName());
        return;
    }
    Header* h = HeaderOf(ptr);
    char* start = static_cast<char*>(m_VirtualAllocator.GetMemoryBlockFromPointer(ptr));
    // Length and size are copied out now because both records vanish with the mapping.
    const size_t length = reinterpret_cast<MappingRecord*>(start)->length;
    const size_t size = h->size;
    h->tag = 0;
    reinterpret_cast<MappingRecord*>(start)->magic = 0;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        RegisterDeallocationData(size, length - size, false);
        AddReservedBytes(-ptrdiff_t(length));
    }
    m_VirtualAllocator.DecommitMemory(start, length);
    m_VirtualAllocator.ReleaseMemoryBlock(start, length);
}

// Always moves the block, even when shrinking. If the new allocation fails, null is returned and
// the old block stays valid.
void* DebugAllocator::Reallocate(void* ptr, size_t size, size_t align)
{
    void* fresh = Allocate(size, align);
    if (fresh && ptr)
    {
        const size_t oldSize = GetPtrSize(ptr);
        std::memcpy(fresh, ptr, oldSize < size ? oldSize : size);
        Deallocate(ptr);
    }
    return fresh;
}
