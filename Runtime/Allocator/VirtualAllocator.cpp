/*
 * Hands out address ranges from mmap and keeps a table that leads from any address back to the
 * range's start and owner. Reserving maps inaccessible memory and then marks its blocks; commit
 * and decommit change only page protection, backing and a byte count. Lookups take no lock: they
 * read table entries with acquire loads that pair with the release stores of the marking. The
 * mutex guards only the creation of table pages and the registry's free list.
 */
#include "Runtime/Allocator/VirtualAllocator.h"
#include "Runtime/Allocator/AllocatorMessages.h"
#include <sys/mman.h>
#include <unistd.h>

namespace
{
    // The two table levels index address bits 18 to 47, so an address at or above this limit has
    // no entry.
    constexpr uintptr_t kAddressLimit = uintptr_t(1) << 48;
    constexpr size_t kTablePageBytes = MemoryManager::VirtualAllocator::kEntriesPerPage * sizeof(uint32_t);
    // Largest value of the 8-bit distance field. It means "255 blocks or more from the start", so
    // the exact distance is then unknown.
    constexpr uint32_t kDistanceSaturated = 255;

    inline uint32_t LoadInfo(const uint32_t* page, size_t i) { return std::atomic_ref<const uint32_t>(page[i]).load(std::memory_order_acquire); }
}

MemoryManager::VirtualAllocator::VirtualAllocator()
    : m_PageSize(static_cast<size_t>(sysconf(_SC_PAGESIZE)))
    , m_FirstFreeSlot(1)
    , m_ReservedBytes(0)
    , m_CommittedBytes(0)
{
    for (auto& entry : m_Table)
        entry.store(nullptr, std::memory_order_relaxed);
    m_Registry[0].store(0, std::memory_order_relaxed);
    // Free slots form a list: slot 1 holds 2, slot 2 holds 3, and the last holds kMaxAllocators,
    // which ends it. Slot 0 stays out because index 0 means no owner.
    for (uintptr_t i = 1; i < kMaxAllocators; ++i)
        m_Registry[i].store(i + 1, std::memory_order_relaxed);
}

MemoryManager::VirtualAllocator::~VirtualAllocator()
{
    for (auto& entry : m_Table)
        if (uint32_t* page = entry.exchange(nullptr))
            MemoryManager::LowLevelFree(page, kTablePageBytes);
}

uint32_t* MemoryManager::VirtualAllocator::GetTablePage(uintptr_t address, bool create)
{
    if (address >= kAddressLimit)
        return nullptr;
    std::atomic<uint32_t*>& slot = m_Table[address >> 33];
    uint32_t* page = slot.load(std::memory_order_acquire);
    if (page || !create)
        return page;
    Mutex::AutoLock lock(m_Mutex);
    // Another thread may have published the page while this one waited for the lock; replacing it
    // would lose the marks already in it.
    page = slot.load(std::memory_order_acquire);
    if (!page)
    {
        // Zeroed entries read as unowned, so the page can be published before any block in it is
        // marked.
        page = static_cast<uint32_t*>(MemoryManager::LowLevelCAllocate(1, kTablePageBytes));
        slot.store(page, std::memory_order_release);
    }
    return page;
}

void MemoryManager::VirtualAllocator::MarkBlocks(uintptr_t start, size_t size, BlockInfo info)
{
    const uintptr_t first = start >> kVirtualBlockShift;
    const uintptr_t last = (start + size - 1) >> kVirtualBlockShift;
    const bool clearing = info == 0;
    for (uintptr_t block = first; block <= last; ++block)
    {
        const uintptr_t address = block << kVirtualBlockShift;
        // Clearing never creates a page: where none exists, the blocks already read as unowned.
        uint32_t* page = GetTablePage(address, !clearing);
        if (!page)
            continue;
        // Each block stores its distance from the first: the fourth block gets 3, and block 300
        // gets 255.
        const uint32_t distance = block - first < kDistanceSaturated ? uint32_t(block - first) : kDistanceSaturated;
        const uint32_t value = clearing ? 0 : ((info & ~(0xFFu << kBlockInfoDistanceShift)) | (distance << kBlockInfoDistanceShift));
        std::atomic_ref<uint32_t>(page[block & (kEntriesPerPage - 1)]).store(value, std::memory_order_release);
    }
}

// A reservation always spans whole 256 KiB blocks, so no two reservations
// share a block and the table names exactly one owner per block. Only the
// address space is rounded up; nothing is committed here.
static size_t RoundToVirtualBlock(size_t size) { return (size + kVirtualBlockSize - 1) & ~size_t(kVirtualBlockSize - 1); }

void* MemoryManager::VirtualAllocator::ReserveMemoryBlock(size_t size, BlockInfo info)
{
    // A size of 0, or one so large that the rounding wraps to 0, fails at the next check.
    size = RoundToVirtualBlock(RoundToPage(size));
    if (size == 0)
        return nullptr;
    // Over-reserve, then trim to a 256 KiB-aligned range.
    const size_t span = size + kVirtualBlockSize;
    void* raw = mmap(nullptr, span, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (raw == MAP_FAILED)
        return nullptr;
    const uintptr_t begin = reinterpret_cast<uintptr_t>(raw);
    // If begin lies 0x10000 past a boundary, 0x30000 bytes are cut from the front and the
    // remaining 0x10000 from the end.
    const uintptr_t aligned = (begin + kVirtualBlockSize - 1) & ~uintptr_t(kVirtualBlockSize - 1);
    if (aligned > begin)
        munmap(raw, aligned - begin);
    const uintptr_t end = begin + span;
    if (end > aligned + size)
        munmap(reinterpret_cast<void*>(aligned + size), end - (aligned + size));
    if (aligned + size > kAddressLimit)
    {
        munmap(reinterpret_cast<void*>(aligned), size);
        return nullptr;
    }
    m_ReservedBytes.fetch_add(size, std::memory_order_relaxed);
    MarkBlocks(aligned, size, info);
    return reinterpret_cast<void*>(aligned);
}

void MemoryManager::VirtualAllocator::ReleaseMemoryBlock(void* ptr, size_t size)
{
    if (!ptr)
        return;
    size = RoundToVirtualBlock(RoundToPage(size));
    // Clear the marks while the range is still mapped. After munmap another thread could reserve
    // the same addresses, and a late clear would wipe its marks.
    MarkBlocks(reinterpret_cast<uintptr_t>(ptr), size, 0);
    munmap(ptr, size);
    m_ReservedBytes.fetch_sub(size, std::memory_order_relaxed);
}

// Returns the page-rounded byte count, or 0 on failure. The total stays right only if each commit
// is matched by one decommit of the same size.
size_t MemoryManager::VirtualAllocator::CommitMemory(void* ptr, size_t size)
{
    size = RoundToPage(size);
    if (size == 0 || mprotect(ptr, size, PROT_READ | PROT_WRITE) != 0)
        return 0;
    m_CommittedBytes.fetch_add(size, std::memory_order_relaxed);
    return size;
}

size_t MemoryManager::VirtualAllocator::DecommitMemory(void* ptr, size_t size)
{
    size = RoundToPage(size);
    if (size == 0)
        return 0;
    // Give the pages back to the system, then make them inaccessible.
    madvise(ptr, size, MADV_DONTNEED);
    mprotect(ptr, size, PROT_NONE);
    m_CommittedBytes.fetch_sub(size, std::memory_order_relaxed);
    return size;
}

BlockInfo MemoryManager::VirtualAllocator::GetBlockInfoFromPointer(const void* ptr) const
{
    const uintptr_t address = reinterpret_cast<uintptr_t>(ptr);
    if (address >= kAddressLimit)
        return 0;
    const uint32_t* page = m_Table[address >> 33].load(std::memory_order_acquire);
    if (!page)
        return 0;
    return LoadInfo(page, (address >> kVirtualBlockShift) & (kEntriesPerPage - 1));
}

// Finds the start of the reservation holding ptr, or null if its block has no owner. From block
// 600 of a reservation the walk reads 255, steps to 345, reads 255 again, steps to 90, reads 90
// and subtracts it to reach block 0.
void* MemoryManager::VirtualAllocator::GetMemoryBlockFromPointer(const void* ptr) const
{
    uintptr_t block = reinterpret_cast<uintptr_t>(ptr) & ~uintptr_t(kVirtualBlockSize - 1);
    for (;;)
    {
        const BlockInfo info = GetBlockInfoFromPointer(reinterpret_cast<const void*>(block));
        const uint32_t distance = info >> kBlockInfoDistanceShift;
        if (distance < kDistanceSaturated)
        {
            if (GetBlockInfoOwner(info) == 0)
                return nullptr;
            return reinterpret_cast<void*>(block - uintptr_t(distance) * kVirtualBlockSize);
        }
        // A saturated entry is at least 255 blocks from the start, so this step cannot leave the
        // reservation.
        block -= uintptr_t(kDistanceSaturated) * kVirtualBlockSize;
    }
}

uint16_t MemoryManager::VirtualAllocator::RegisterAllocator(BaseAllocator* allocator)
{
    {
        Mutex::AutoLock lock(m_Mutex);
        const uintptr_t index = m_FirstFreeSlot;
        if (index < kMaxAllocators)
        {
            // Pop the free list: the slot's content is the next free index, so it must be read
            // before the pointer overwrites it.
            m_FirstFreeSlot = m_Registry[index].load(std::memory_order_relaxed);
            m_Registry[index].store(reinterpret_cast<uintptr_t>(allocator), std::memory_order_release);
            return static_cast<uint16_t>(index);
        }
    }
    // Reported after the inner scope has released the mutex.
    ALLOCATOR_MESSAGE(kAllocatorErrorFlags, "More than %d Allocators are registered. Reduce allocator count", int(kMaxAllocators));
    return 0;
}

void MemoryManager::VirtualAllocator::UnregisterAllocator(uint16_t index)
{
    if (index == 0 || index >= kMaxAllocators)
        return;
    Mutex::AutoLock lock(m_Mutex);
    // Push the slot back as the list's head, so the index freed last is reused first. Each index
    // must be given back only once, or the list would loop.
    m_Registry[index].store(m_FirstFreeSlot, std::memory_order_release);
    m_FirstFreeSlot = index;
}

BaseAllocator* MemoryManager::VirtualAllocator::GetRegisteredAllocator(uint16_t index) const
{
    if (index == 0 || index >= kMaxAllocators)
        return nullptr;
    const uintptr_t value = m_Registry[index].load(std::memory_order_acquire);
    // Values up to kMaxAllocators are free-list links, so an unregistered index yields null.
    return value > kMaxAllocators ? reinterpret_cast<BaseAllocator*>(value) : nullptr;
}
