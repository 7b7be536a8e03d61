#pragma once
// Member definitions of ZeltoDefaultAllocator, for explicit instantiation
// (the engine instantiates it over LowLevelAllocator).
#include "Runtime/Allocator/ZeltoDefaultAllocator.h"
#include "Runtime/Allocator/AllocatorMessages.h"
#include "Runtime/Allocator/AllocatorUtility.h"
#include "Runtime/Allocator/MemoryManager.h"
#include <cstring>
#include <sys/mman.h>

// Header of a block, just before the user pointer: a 64-bit word of
// size * 2 plus a padded bit. With padding, the 32-bit word before the header
// holds padding * 2 + 1 and the padding bytes before it are 0xAB.
namespace ZeltoDefaultAllocatorDetail
{
    inline uint64_t& HeaderWord(const void* user) { return *reinterpret_cast<uint64_t*>(const_cast<char*>(static_cast<const char*>(user)) - 8); }
    inline uint32_t& PaddingWord(const void* user) { return *reinterpret_cast<uint32_t*>(const_cast<char*>(static_cast<const char*>(user)) - 12); }

    inline size_t PaddingOf(const void* user)
    {
        return (HeaderWord(user) & 1) ? PaddingWord(user) >> 1 : 0;
    }

    inline char* SystemOf(void* user) { return static_cast<char*>(user) - 8 - PaddingOf(user); }

    inline char* PlaceUser(char* system, size_t size, size_t align)
    {
        const uintptr_t afterHeader = AsAddress(system) + 8;
        const size_t padding = (align - 1) & (0 - afterHeader);
        char* user = system + 8 + padding;
        HeaderWord(user) = (uint64_t(size) << 1) | (padding ? 1 : 0);
        if (padding)
        {
            PaddingWord(user) = uint32_t(padding * 2 + 1);
            // The usual case: a 16-aligned system block, 8 bytes of padding.
            if (padding == 8)
                std::memcpy(system, "\xAB\xAB\xAB\xAB", 4);
            else
                std::memset(system, 0xAB, padding - 4);
        }
        return user;
    }

    inline size_t MapIndex(uintptr_t a) { return size_t(uint32_t(a)) >> 4; }
    inline void StoreMember(uint8_t* member, uint8_t value) { std::atomic_ref<uint8_t>(*member).store(value, std::memory_order_relaxed); }
    inline uint8_t LoadMember(uint8_t* member) { return std::atomic_ref<uint8_t>(*member).load(std::memory_order_relaxed); }
    inline uint64_t RegionKey(uintptr_t a) { return (uint64_t(a) >> 32) + 1; }
}

using namespace ZeltoDefaultAllocatorDetail;

template<class LL>
ZeltoDefaultAllocator<LL>::ZeltoDefaultAllocator(const char* name)
    : BaseAllocator(name, true)
    , m_Regions{}
    , m_FoldedBytes(0)
    , m_PeakBytes(0)
    , m_SmallBlocks(kUsesSmallBlocks)
{
    // The first record serves addresses below 4 GiB.
    m_Regions[0].key.store(1, std::memory_order_relaxed);
}

template<class LL>
ZeltoDefaultAllocator<LL>::~ZeltoDefaultAllocator()
{
    m_SmallBlocks.Destroy(GetNumberOfAllocations() != 0);
    for (Region& region : m_Regions)
        if (uint8_t* map = region.map.load(std::memory_order_acquire))
            munmap(map, kRegionMapBytes);
}

// ---------------------------------------------------------------------------
// Membership

template<class LL>
__attribute__((always_inline)) inline typename ZeltoDefaultAllocator<LL>::Region* ZeltoDefaultAllocator<LL>::FindRegion(uintptr_t address, bool claim)
{
    const uint64_t key = RegionKey(address);
    // Records are claimed in order, so the first unclaimed one ends a search.
    for (Region& region : m_Regions)
    {
        uint64_t current = region.key.load(std::memory_order_acquire);
        if (current == key)
            return &region;
        if (current != 0)
            continue;
        if (!claim)
            return nullptr;
        if (region.key.compare_exchange_strong(current, key, std::memory_order_acq_rel, std::memory_order_acquire) || current == key)
            return &region;
    }
    return nullptr;
}

// Any thread that needs the map and finds none maps one; the first to
// publish it wins and the others unmap theirs.
template<class LL>
uint8_t* ZeltoDefaultAllocator<LL>::CreateRegionMap(Region& region)
{
    void* fresh = mmap(nullptr, kRegionMapBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (fresh == MAP_FAILED)
        return nullptr;
    uint8_t* expected = nullptr;
    if (region.map.compare_exchange_strong(expected, static_cast<uint8_t*>(fresh), std::memory_order_acq_rel, std::memory_order_acquire))
        return static_cast<uint8_t*>(fresh);
    munmap(fresh, kRegionMapBytes);
    return expected;
}

template<class LL>
__attribute__((always_inline)) inline uint8_t* ZeltoDefaultAllocator<LL>::Member(uintptr_t a, bool create)
{
    Region* region = FindRegion(a, create);
    if (!region)
        return nullptr;
    uint8_t* map = region->map.load(std::memory_order_acquire);
    if (!map)
    {
        if (!create || !(map = CreateRegionMap(*region)))
            return nullptr;
    }
    return map + MapIndex(a);
}

// ---------------------------------------------------------------------------
// Statistics

template<class LL>
size_t ZeltoDefaultAllocator<LL>::GetAllocatedMemorySize() const
{
    const int64_t bytes = m_FoldedBytes.load(std::memory_order_relaxed) + m_Statistics.Sum(kUnfoldedBytes);
    return bytes > 0 ? size_t(bytes) : 0;
}

template<class LL>
uint32_t ZeltoDefaultAllocator<LL>::GetNumberOfAllocations() const
{
    const int64_t count = m_Statistics.Sum(kBlockCount);
    return count > 0 ? uint32_t(count) : 0;
}

template<class LL>
size_t ZeltoDefaultAllocator<LL>::GetReservedMemorySize() const
{
    return GetAllocatedMemorySize() + size_t(kBlockOverhead) * GetNumberOfAllocations();
}

template<class LL>
size_t ZeltoDefaultAllocator<LL>::GetBookKeepingMemorySize() const
{
    return size_t(kBlockOverhead) * GetNumberOfAllocations();
}

template<class LL>
size_t ZeltoDefaultAllocator<LL>::GetPeakAllocatedMemorySize() const
{
    const size_t peak = size_t(m_PeakBytes.load(std::memory_order_relaxed));
    const size_t now = GetAllocatedMemorySize();
    return peak > now ? peak : now;
}

// ---------------------------------------------------------------------------
// Blocks

template<class LL>
__attribute__((always_inline)) inline bool ZeltoDefaultAllocator<LL>::RegisterBlock(const void* user, size_t size)
{
    uint8_t* member = Member(AsAddress(user), true);
    if (!member)
        return false;
    StoreMember(member, 1);
    CountBlock(int64_t(size), 1);
    return true;
}

template<class LL>
__attribute__((always_inline)) inline void ZeltoDefaultAllocator<LL>::UnregisterBlock(uint8_t* member, size_t size)
{
    StoreMember(member, 0);
    CountBlock(-int64_t(size), -1);
}

template<class LL>
void ZeltoDefaultAllocator<LL>::ReportRegionsExhausted()
{
    ALLOCATOR_MESSAGE(kAllocatorErrorFlags, "Using memoryadresses from more than %d regions of 4GB of memory", int(kMaxRegions));
}

template<class LL>
void* ZeltoDefaultAllocator<LL>::Allocate(size_t size, size_t align)
{
    if (align <= 16)
        if (void* p = AllocateSmall(size))
            return p;
    if (align < 16)
        align = 16;
    if (size > (SIZE_MAX >> 1) - align - 7)
        return nullptr;
    char* system = static_cast<char*>(LL::Malloc(size + align + 7));
    if (!system)
        return nullptr;
    char* user = PlaceUser(system, size, align);
    if (!RegisterBlock(user, size))
    {
        LL::Free(system, size + align + 7);
        ReportRegionsExhausted();
        return nullptr;
    }
    return user;
}

template<class LL>
void ZeltoDefaultAllocator<LL>::Deallocate(void* ptr)
{
    if (ptr == nullptr)
        return;
    if constexpr (kUsesSmallBlocks)
    {
        if (small_block::InArena(ptr))
        {
            if (!FreeSmall(ptr))
                ALLOCATOR_MESSAGE(kAllocatorErrorFlags, "Calling Deallocate on pointer, that can not be deallocated by allocator %s", GetName());
            return;
        }
    }
    const size_t size = HeaderWord(ptr) >> 1;
    if (uint8_t* member = Member(AsAddress(ptr), false))
        UnregisterBlock(member, size);
    LL::Free(SystemOf(ptr), size + kBlockOverhead);
}

template<class LL>
bool ZeltoDefaultAllocator<LL>::TryDeallocate(void* ptr)
{
    if constexpr (kUsesSmallBlocks)
    {
        if (small_block::InArena(ptr))
            return FreeSmall(ptr);
    }
    if (ptr == nullptr || (AsAddress(ptr) & 15) != 0)
        return false;
    uint8_t* member = Member(AsAddress(ptr), false);
    if (!member || LoadMember(member) == 0)
        return false;
    const size_t size = HeaderWord(ptr) >> 1;
    UnregisterBlock(member, size);
    LL::Free(SystemOf(ptr), size + kBlockOverhead);
    return true;
}

template<class LL>
void* ZeltoDefaultAllocator<LL>::Reallocate(void* ptr, size_t size, size_t align)
{
    if (ptr == nullptr)
        return Allocate(size, align);
    // (Not `if constexpr`: the helper stays referenced in every
    // instantiation.)
    if (kUsesSmallBlocks && small_block::InArena(ptr))
        return ReallocateSmall(ptr, size, align);
    if (align < 16)
        align = 16;
    if (size > (SIZE_MAX >> 1) - align - 7)
        return nullptr;
    const size_t oldSize = HeaderWord(ptr) >> 1;
    const size_t oldPadding = PaddingOf(ptr);
    char* oldSystem = static_cast<char*>(ptr) - 8 - oldPadding;
    uint8_t* oldMember = Member(AsAddress(ptr), false);
    if (oldMember)
        UnregisterBlock(oldMember, oldSize);
    char* system = static_cast<char*>(LL::Realloc(oldSystem, size + align + 7, oldSize + kBlockOverhead));
    if (!system)
    {
        if (oldMember)
        {
            StoreMember(oldMember, 1);
            CountBlock(int64_t(oldSize), 1);
        }
        return nullptr;
    }
    const size_t newPadding = (align - 1) & (0 - (AsAddress(system) + 8));
    if (newPadding != oldPadding)
        std::memmove(system + 8 + newPadding, system + 8 + oldPadding, oldSize < size ? oldSize : size);
    char* user = PlaceUser(system, size, align);
    if (!RegisterBlock(user, size))
        return RescueUnregisteredBlock(system, user, size, align);
    return user;
}

// A small block stays in its slot while the new size fits it at the default
// alignment; otherwise it moves to a fresh block of ours (small or not).
template<class LL>
void* ZeltoDefaultAllocator<LL>::ReallocateSmall(void* ptr, size_t size, size_t align)
{
    if (!m_SmallBlocks.Owns(ptr))
        return nullptr;
    const size_t oldSize = SmallBlockHeap::SizeOf(ptr);
    if (align <= 16 && size <= SmallBlockHeap::CapacityOf(ptr))
    {
        SmallBlockHeap::Resize(ptr, size);
        CountBlock(int64_t(size) - int64_t(oldSize), 0);
        return ptr;
    }
    void* fresh = Allocate(size, align);
    if (!fresh)
        return nullptr;
    std::memcpy(fresh, ptr, oldSize < size ? oldSize : size);
    m_SmallBlocks.Free(ptr);
    CountBlock(-int64_t(oldSize), -1);
    return fresh;
}

// The system moved the block to an address the membership table cannot
// record, and the old block is gone: the data lives only here. It goes to a
// fresh block of ours if one can be recorded, else to the manager's
// system-heap allocator, whose blocks the owner search recognises (a later
// free or reallocation under any label finds them).
template<class LL>
void* ZeltoDefaultAllocator<LL>::RescueUnregisteredBlock(char* system, char* user, size_t size, size_t align)
{
    ReportRegionsExhausted();
    void* rescue = nullptr;
    if (char* fresh = static_cast<char*>(LL::Malloc(size + align + 7)))
    {
        char* freshUser = PlaceUser(fresh, size, align);
        if (RegisterBlock(freshUser, size))
            rescue = freshUser;
        else
            LL::Free(fresh, size + align + 7);
    }
    if (!rescue)
        rescue = GetMemoryManager().GetFallbackAllocator()->Allocate(size, align);
    if (rescue)
    {
        std::memcpy(rescue, user, size);
        LL::Free(system, size + kBlockOverhead);
    }
    // Without any memory left the caller's data stays where it is, counted
    // by nobody, rather than being lost.
    return rescue ? rescue : user;
}

template<class LL>
bool ZeltoDefaultAllocator<LL>::Contains(const void* ptr) const
{
    if constexpr (kUsesSmallBlocks)
    {
        if (small_block::InArena(ptr))
            return m_SmallBlocks.Owns(ptr);
    }
    if (ptr == nullptr || (AsAddress(ptr) & 15) != 0)
        return false;
    uint8_t* member = const_cast<ZeltoDefaultAllocator*>(this)->Member(AsAddress(ptr), false);
    return member && LoadMember(member) != 0;
}

// Bit 63 of the word marks a live small block; the padded bit is bit 0.
template<class LL>
size_t ZeltoDefaultAllocator<LL>::GetPtrSize(const void* ptr) const
{
    return size_t((HeaderWord(ptr) << 1) >> 2);
}

template<class LL>
void ZeltoDefaultAllocator<LL>::ThreadCleanup()
{
    m_SmallBlocks.ThreadCleanup();
}
