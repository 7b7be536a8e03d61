/*
 * Allocations are placed upward through one block and chained downward from m_Top through their
 * headers. Allocate puts the new user pointer past the end of the current top, has CommitUpTo make
 * the range usable and only then writes the header, so a failed call leaves the chain as it was.
 * TryDeallocate marks a block through CountOut, but moves m_Top down only when the top itself is
 * freed.
 */
#include "Runtime/Allocator/StackAllocator.h"
#include "Runtime/Allocator/AllocatorMessages.h"
#include "Runtime/Allocator/AllocatorUtility.h"
#include "Runtime/Allocator/LowLevelVirtualAllocator.h"
#include <cstring>

namespace
{
    struct Header
    {
        char* previous;
        uint32_t sizeAndFreed;
        uint32_t unused;
    };
    static_assert(sizeof(Header) == 16);

    inline Header* HeaderOf(const void* user) { return reinterpret_cast<Header*>(const_cast<char*>(static_cast<const char*>(user)) - sizeof(Header)); }
    // Largest size that still fits 32 bits once shifted to make room for the freed bit: 0x7FFFFFFF
    // << 1 is 0xFFFFFFFE.
    constexpr size_t kMaxStackAllocation = 0x7FFFFFFF;
}

StackAllocator::StackAllocator(void* ptr, size_t size, const char* name)
    : StackAllocator(ptr, size, size, name, nullptr)
{
}

StackAllocator::StackAllocator(void* ptr, size_t committedSize, size_t reserveLimit, const char* name, LowLevelVirtualAllocator* virtualAllocator)
    : BaseAllocator(name, true)
    , m_Top(nullptr)
    , m_Base(static_cast<char*>(ptr))
    , m_CommittedSize(committedSize)
    , m_ReserveLimit(reserveLimit)
    , m_BlockSize(committedSize)
    , m_RequestedBlockSize(committedSize)
    , m_VirtualAllocator(virtualAllocator)
{
}

bool StackAllocator::IsFreed(const char* user) const { return (HeaderOf(user)->sizeAndFreed & 1) != 0; }
size_t StackAllocator::SizeOf(const char* user) const { return HeaderOf(user)->sizeAndFreed >> 1; }

// endOffset counts from m_Base. Without a virtual allocator the block is fixed, and going past
// m_CommittedSize fails.
bool StackAllocator::CommitUpTo(size_t endOffset)
{
    if (endOffset <= m_CommittedSize)
        return true;
    if (endOffset > m_ReserveLimit || !m_VirtualAllocator)
        return false;
    const size_t committed = m_VirtualAllocator->CommitMemory(m_Base + m_CommittedSize, endOffset - m_CommittedSize);
    if (committed == 0)
        return false;
    m_CommittedSize += committed;
    if (m_CommittedSize > m_ReserveLimit)
        m_CommittedSize = m_ReserveLimit;
    return true;
}

void* StackAllocator::Allocate(size_t size, size_t align)
{
    if (size > kMaxStackAllocation || m_Base == nullptr)
        return nullptr;
    const size_t a = AlignUp(align < 16 ? 16 : align, 16);
    char* topEnd = EndOf(m_Top);
    // Adding a after aligning leaves at least 16 bytes for the header and keeps user aligned. From
    // an aligned base, 100 bytes at align 16 start at offset 16 and end at 116; the next
    // allocation rounds 116 up to 128 and starts at 144, a gap of 28 bytes.
    char* user = AlignPtrUp(topEnd, a) + a;
    const size_t endOffset = size_t(user - m_Base) + size;
    if (!CommitUpTo(endOffset))
        return nullptr;
    Header* h = HeaderOf(user);
    h->previous = m_Top;
    h->sizeAndFreed = uint32_t(size << 1);
    m_Top = user;
    RegisterAllocationData(size, size_t(user - topEnd), false);
    return user;
}

// Counts a live allocation out of the statistics and marks it freed.
void StackAllocator::CountOut(char* user)
{
    Header* h = HeaderOf(user);
    RegisterDeallocationData(SizeOf(user), size_t(user - EndOf(h->previous)), false);
    h->sizeAndFreed |= 1;
}

bool StackAllocator::TryDeallocate(void* ptr)
{
    if (ptr == nullptr)
        return true;
    char* user = static_cast<char*>(ptr);
    if (user == m_Top)
    {
        CountOut(user);
        // Freed blocks right below the top go with it: with A, B and C stacked and B freed
        // earlier, freeing C pops C and B and stops at A.
        while (m_Top && IsFreed(m_Top))
            m_Top = HeaderOf(m_Top)->previous;
        return true;
    }
    if (!Contains(ptr))
        return false;
    if (!IsFreed(user))
        CountOut(user);
    return true;
}

void StackAllocator::Deallocate(void* ptr)
{
    if (!TryDeallocate(ptr))
        ALLOCATOR_MESSAGE(kAllocatorWarningFlags, "Calling Deallocate on pointer, that can not be deallocated by allocator %s", GetName());
}

bool StackAllocator::Contains(const void* ptr) const
{
    const char* p = static_cast<const char*>(ptr);
    return m_Base && p >= m_Base + sizeof(Header) && p < m_Base + m_CommittedSize;
}

size_t StackAllocator::GetPtrSize(const void* ptr) const
{
    return SizeOf(static_cast<const char*>(ptr));
}

// Resizes in place where it can, else allocates, copies and frees. When it returns null, the old
// block is untouched. Size 0 does not free the block.
void* StackAllocator::Reallocate(void* ptr, size_t size, size_t align)
{
    const size_t a = AlignUp(align < 16 ? 16 : align, 16);
    if (ptr == nullptr)
        return Allocate(size, align);
    if (!Contains(ptr) || size > kMaxStackAllocation)
        return nullptr;
    char* user = static_cast<char*>(ptr);
    const size_t oldSize = SizeOf(user);
    if ((AsAddress(user) & (a - 1)) == 0)
    {
        bool inPlace = size <= oldSize;
        // Only the top can grow, since any other block has a header above it. The limit is
        // compared with topEndOffset first so that the unsigned subtraction cannot wrap.
        if (!inPlace && user == m_Top)
        {
            const size_t topEndOffset = size_t(AlignPtrUp(user + oldSize, a) - m_Base);
            inPlace = m_ReserveLimit >= topEndOffset && m_ReserveLimit - topEndOffset >= size - oldSize;
        }
        if (inPlace && CommitUpTo(size_t(user - m_Base) + size))
        {
            Header* h = HeaderOf(user);
            const size_t gap = size_t(user - EndOf(h->previous));
            RegisterDeallocationData(oldSize, gap, false);
            RegisterAllocationData(size, gap, false);
            h->sizeAndFreed = uint32_t(size << 1) | (h->sizeAndFreed & 1);
            return user;
        }
    }
    void* fresh = Allocate(size, align);
    if (!fresh)
        return nullptr;
    std::memcpy(fresh, user, oldSize < size ? oldSize : size);
    // If user was the top, fresh now lies above it, so its space comes back only after fresh is
    // freed too.
    Deallocate(user);
    return fresh;
}

void StackAllocator::FreeAllStackAllocations()
{
    // Blocks with the freed bit were counted out earlier and are skipped. Committed memory is kept
    // for reuse.
    for (char* user = m_Top; user; user = HeaderOf(user)->previous)
        if (!IsFreed(user))
            CountOut(user);
    m_Top = nullptr;
}

// Forgets the chain without counting it out and does not release the old block, so the caller must
// have no live allocations and must deal with that block itself.
void StackAllocator::SetNewBlock(void* ptr, size_t committedSize, size_t reserveLimit)
{
    m_Top = nullptr;
    m_Base = static_cast<char*>(ptr);
    m_CommittedSize = committedSize;
    m_ReserveLimit = reserveLimit;
    m_BlockSize = committedSize;
    m_RequestedBlockSize = committedSize;
}
