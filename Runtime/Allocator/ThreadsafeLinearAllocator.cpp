/*
 * Hands out short-lived memory by advancing an offset in the current block, without a lock while
 * the block has room. One 64-bit word per block holds the bytes used in its low half and the live
 * allocations in its high half, so a single atomic step changes both. Freeing only lowers the
 * count; the space returns when a block is empty and SelectFreeBlock or the last free makes it
 * current again. A block switch happens under m_SelectionMutex, and a current index of -1 means
 * that no block could serve. FrameMaintenance advances the frame counter that the age checks rely
 * on.
 */
#include "Runtime/Allocator/ThreadsafeLinearAllocator.h"
#include "Runtime/Allocator/AllocatorMessages.h"
#include "Runtime/Allocator/AllocatorUtility.h"
#include "Runtime/Allocator/VirtualAllocator.h"
#include <cstring>
#include <new>
#include <sys/mman.h>

namespace
{
    // 16 bytes before the user pointer: the requested size, then a tag word:
    // bits 0-7 block index, 8-11 frame counter mod 16 at allocation, 12-15
    // frame age, 16-31 0xC0DE. Freeing subtracts 0x21530000 (0x9F8B above).
    struct Header
    {
        // The size the caller asked for, without padding; Reallocate uses it to limit its copy.
        uint64_t size;
        uint32_t tag;
        // Pads the header to 16 bytes, so it ends exactly where 16-aligned user memory starts.
        uint32_t unused;
    };
    static_assert(sizeof(Header) == 16);

    constexpr uint32_t kLiveMark = 0xC0DE;
    // Touches just the upper half of the tag, so block index and frame stay readable after the
    // free.
    constexpr uint32_t kFreeDelta = 0x21530000;

    inline Header* HeaderOf(const void* user) { return reinterpret_cast<Header*>(const_cast<char*>(static_cast<const char*>(user)) - sizeof(Header)); }
}

// maxBlocks is held to 1 to 256 because the tag has eight bits for the block index. If the record
// array cannot be reserved or committed, m_Blocks stays null, and Allocate and Contains then
// decline each request.
ThreadsafeLinearAllocator::ThreadsafeLinearAllocator(size_t blockSize, int maxBlocks, int frameAge, bool ageChecks, const char* name, MemoryManager::VirtualAllocator& virtualAllocator)
    : BaseAllocator(name, false)
    , m_Blocks(nullptr)
    , m_CurrentBlock(-1)
    , m_BlockCount(0)
    , m_BlockSize(uint32_t(blockSize))
    , m_LargestBlock(8 * blockSize)
    , m_MaxBlocks(uint32_t(maxBlocks < 1 ? 1 : maxBlocks > 256 ? 256 : maxBlocks))
    , m_FrameAge(frameAge)
    , m_FrameCounter(0)
    , m_AgeChecks(ageChecks)
    , m_LowLevel(virtualAllocator, virtualAllocator.GetPageSize(), GetAllocatorIndex())
    , m_VirtualAllocator(virtualAllocator)
    , m_BlockRecordBytes(virtualAllocator.RoundToPage(m_MaxBlocks * sizeof(BlockRecord)))
{
    void* records = m_LowLevel.ReserveMemoryBlock(m_BlockRecordBytes);
    if (records && m_LowLevel.CommitMemory(records, m_BlockRecordBytes))
    {
        m_Blocks = static_cast<BlockRecord*>(records);
        // All records are constructed up front, so adding a block later only fills in its fields.
        for (uint32_t i = 0; i < m_MaxBlocks; ++i)
            new (&m_Blocks[i]) BlockRecord();
        Mutex::AutoLock lock(m_SelectionMutex);
        // Needing 0 bytes yields a first block of the standard size.
        SelectFreeBlock(0);
    }
}

int ThreadsafeLinearAllocator::GetLiveAllocationCount(int block) const
{
    return int(m_Blocks[block].usedAndCount.load(std::memory_order_acquire) >> 32);
}

size_t ThreadsafeLinearAllocator::GetBlockCapacity(int block) const
{
    return size_t(m_Blocks[block].capacity.load(std::memory_order_acquire));
}

char* ThreadsafeLinearAllocator::CreateBlockMemory(size_t size)
{
    char* memory = static_cast<char*>(m_LowLevel.ReserveMemoryBlock(size));
    if (!memory || m_LowLevel.CommitMemory(memory, size) == 0)
        return nullptr;
    return memory;
}

// Relaxed stores are enough here: the callers hold m_SelectionMutex and publish the block
// afterwards with a release store to m_CurrentBlock.
void ThreadsafeLinearAllocator::ResetBlock(BlockRecord& block)
{
    block.usedAndCount.store(0, std::memory_order_relaxed);
    block.writtenOff.store(0, std::memory_order_relaxed);
    block.warned.store(0, std::memory_order_relaxed);
    for (auto& live : block.perFrameLive)
        live.store(0, std::memory_order_relaxed);
}

// Under m_SelectionMutex.
bool ThreadsafeLinearAllocator::SelectFreeBlock(size_t need)
{
    // Tries three sources in order of cost: an empty block that is large enough, a new block while
    // the limit allows one, and last the smallest empty block with its memory replaced by a larger
    // piece. Returns false if none works, leaving m_CurrentBlock as it was.
    const int64_t current = m_CurrentBlock.load(std::memory_order_acquire);
    const int64_t count = m_BlockCount.load(std::memory_order_acquire);
    int64_t smallestEmpty = -1;
    for (int64_t i = 0; i < count; ++i)
    {
        // The current block has just failed to serve. After a refusal current is -1, which matches
        // no index, so every block is considered.
        if (i == current)
            continue;
        BlockRecord& block = m_Blocks[i];
        uint64_t word = block.usedAndCount.load(std::memory_order_acquire);
        if ((word >> 32) != 0)
            continue;
        if (size_t(block.capacity.load(std::memory_order_relaxed)) >= need)
        {
            // A late allocator that still adds to this block makes the
            // exchange fail; the block is then not empty after all.
            if (!block.usedAndCount.compare_exchange_strong(word, 0, std::memory_order_acq_rel))
                continue;
            ResetBlock(block);
            m_CurrentBlock.store(i, std::memory_order_release);
            return true;
        }
        // Empty but too small: the smallest such block is remembered, as replacing it gives up the
        // least memory.
        if (smallestEmpty < 0 || block.capacity.load(std::memory_order_relaxed) < m_Blocks[smallestEmpty].capacity.load(std::memory_order_relaxed))
            smallestEmpty = i;
    }

    // Ordinary requests get the standard size. With 64 KiB blocks, a need of 327711 bytes becomes
    // 393216, six blocks' worth.
    const size_t size = need > m_BlockSize ? AlignUp(need, m_BlockSize) : m_BlockSize;
    if (count < int64_t(m_MaxBlocks))
    {
        char* memory = CreateBlockMemory(size);
        if (!memory)
            return false;
        BlockRecord& block = m_Blocks[count];
        ResetBlock(block);
        block.memory.store(memory, std::memory_order_relaxed);
        block.capacity.store(int32_t(size), std::memory_order_relaxed);
        // Raised only after memory and capacity are set: Contains and the other readers load the
        // count first and then trust the records below it.
        m_BlockCount.store(count + 1, std::memory_order_release);
        m_CurrentBlock.store(count, std::memory_order_release);
        AddReservedBytes(ptrdiff_t(size));
        return true;
    }
    if (smallestEmpty >= 0 && size_t(m_Blocks[smallestEmpty].capacity.load(std::memory_order_relaxed)) < m_LargestBlock)
    {
        char* memory = CreateBlockMemory(size);
        if (!memory)
            return false;
        BlockRecord& block = m_Blocks[smallestEmpty];
        const size_t oldCapacity = size_t(block.capacity.load(std::memory_order_relaxed));
        // The old pages go back to the system but stay readable (as zeros):
        // a stale pointer into them is then refused by its tag, not a fault.
        madvise(block.memory.load(std::memory_order_relaxed), oldCapacity, MADV_DONTNEED);
        ResetBlock(block);
        block.memory.store(memory, std::memory_order_relaxed);
        // Stored after the memory pointer and with release order, so an allocator that sees the
        // larger capacity also sees the memory it belongs to.
        block.capacity.store(int32_t(size), std::memory_order_release);
        m_CurrentBlock.store(smallestEmpty, std::memory_order_release);
        AddReservedBytes(ptrdiff_t(size) - ptrdiff_t(oldCapacity));
        return true;
    }
    return false;
}

// Returns null for a request over the limit or when no block can serve. align must be a power of
// two, and anything below 16 is raised to 16.
void* ThreadsafeLinearAllocator::Allocate(size_t size, size_t align)
{
    if (align < 16)
        align = 16;
    // size and align are compared on their own first, so that the sum after them cannot wrap round
    // for huge values.
    if (size > m_LargestBlock || align > m_LargestBlock || size + align + 15 > m_LargestBlock || !m_Blocks)
        return nullptr;
    // Room for the header and the worst alignment: 100 bytes at alignment 64 take 100 + 64 + 15 =
    // 179.
    const size_t need = size + align + 15;
    for (;;)
    {
        const int64_t index = m_CurrentBlock.load(std::memory_order_acquire);
        if (index < 0)
        {
            // Every block was full at the last selection. A block may have
            // emptied since without seeing the -1 (its last free raced with
            // that selection); look once more before refusing, or the
            // allocator could stay refused with empty blocks.
            Mutex::AutoLock lock(m_SelectionMutex);
            if (m_CurrentBlock.load(std::memory_order_acquire) < 0 && !SelectFreeBlock(need))
                return nullptr;
            continue;
        }
        BlockRecord& block = m_Blocks[index];
        // Claims the bytes and counts the allocation in one step, so no other thread can see the
        // claim while the block still looks empty.
        const uint64_t before = block.usedAndCount.fetch_add(need + kCountOne, std::memory_order_acq_rel);
        const uint64_t after = before + need + kCountOne;
        const size_t used = uint32_t(before);
        // The second test catches a 32-bit offset that wrapped round and would otherwise look
        // small enough to fit.
        if (uint64_t(uint32_t(after)) <= uint64_t(block.capacity.load(std::memory_order_acquire)) && uint32_t(after) >= used)
        {
            char* memory = block.memory.load(std::memory_order_acquire);
            // Aligning down loses at most align - 1 bytes, so at least 16 remain for the header.
            // At offset 0 with alignment 64, 0 + 79 becomes 64: the header lies at 48 and 100 user
            // bytes end at 164, within the 179 claimed.
            char* user = reinterpret_cast<char*>(AlignDown(AsAddress(memory + used + align + 15), align));
            const uint32_t frame = m_FrameCounter.load(std::memory_order_relaxed) & 15;
            Header* h = HeaderOf(user);
            h->size = size;
            h->tag = uint32_t(index) | (frame << 8) | (uint32_t(m_FrameAge & 15) << 12) | (kLiveMark << 16);
            block.perFrameLive[frame].fetch_add(1, std::memory_order_relaxed);
            // No statistics here: they would put a lock on the lock-free
            // path. The allocated size is derived from the blocks instead.
            return user;
        }

        Mutex::AutoLock lock(m_SelectionMutex);
        // The block was too full. If no one else has touched the word, the claim is undone
        // exactly; otherwise later claims may lie behind it, and moving the offset back would hand
        // out their bytes again.
        uint64_t expected = after;
        if (!block.usedAndCount.compare_exchange_strong(expected, before, std::memory_order_acq_rel))
        {
            // Others allocated meanwhile: the bytes are written off.
            block.usedAndCount.fetch_sub(kCountOne, std::memory_order_acq_rel);
            block.writtenOff.fetch_add(uint32_t(need), std::memory_order_relaxed);
        }
        // Another thread switched blocks while this one waited for the lock, so the new block is
        // tried first.
        if (m_CurrentBlock.load(std::memory_order_acquire) != index)
            continue;
        if (SelectFreeBlock(need))
            continue;
        int64_t tried = index;
        // From here on -1 tells Deallocate to bring back the first block that empties.
        if (m_CurrentBlock.compare_exchange_strong(tried, -1, std::memory_order_acq_rel))
            return nullptr;
    }
}

// Finds the block from the tag alone, so any non-null pointer must have 16 readable bytes in front
// of it.
void ThreadsafeLinearAllocator::Deallocate(void* ptr)
{
    if (ptr == nullptr)
        return;
    Header* h = HeaderOf(ptr);
    const uint32_t tag = h->tag;
    const uint32_t index = tag & 0xFF;
    // A second free fails here on the mark, before any count is changed.
    if ((tag >> 16) != kLiveMark || index >= uint32_t(m_BlockCount.load(std::memory_order_acquire)))
    {
        ALLOCATOR_MESSAGE(kAllocatorErrorFlags, "Invalid memory pointer was detected in ThreadsafeLinearAllocator::Deallocate!");
        return;
    }
    const uint32_t stamped = (tag >> 8) & 15;
    if (m_AgeChecks)
    {
        const uint32_t current = m_FrameCounter.load(std::memory_order_relaxed) & 15;
        // Frames are stored modulo 16, so a smaller current value means the counter has wrapped.
        // Stamped 14 and current 3 gives 19 and an age of 5, which is over a limit of 4 since 14 +
        // 4 < 19.
        const uint32_t wrapped = current < stamped ? current + 16 : current;
        if (stamped + uint32_t(m_FrameAge) < wrapped)
            ALLOCATOR_MESSAGE(kAllocatorWarningFlags, "Internal: deleting an allocation that is older than its permitted lifetime of %d frames (age = %d)", m_FrameAge, int(wrapped - stamped));
    }
    // The tag and the per-frame count are updated before the live count drops: once that reaches
    // zero, another thread may reset and reuse the block.
    h->tag = tag - kFreeDelta;
    BlockRecord& block = m_Blocks[index];
    block.perFrameLive[stamped].fetch_sub(1, std::memory_order_relaxed);
    const uint64_t before = block.usedAndCount.fetch_sub(kCountOne, std::memory_order_acq_rel);
    // A count of 1 before the subtraction means this was the block's last allocation. While some
    // block is current nothing more is needed, as SelectFreeBlock will find the empty one later.
    if ((before >> 32) == 1 && m_CurrentBlock.load(std::memory_order_acquire) == -1)
    {
        // Every block was full and this one just emptied: it becomes current.
        Mutex::AutoLock lock(m_SelectionMutex);
        // Checked again under the lock, because another thread may have chosen a block in the
        // meantime.
        if (m_CurrentBlock.load(std::memory_order_acquire) == -1)
        {
            uint64_t word = block.usedAndCount.load(std::memory_order_acquire);
            // Resets the offset only if the block is still empty, so an allocation that slipped in
            // keeps its bytes.
            if ((word >> 32) == 0 && block.usedAndCount.compare_exchange_strong(word, 0, std::memory_order_acq_rel))
            {
                block.writtenOff.store(0, std::memory_order_relaxed);
                m_CurrentBlock.store(index, std::memory_order_release);
            }
        }
    }
}

// Tells whether an address lies in a block, not whether the allocation there is still live.
bool ThreadsafeLinearAllocator::Contains(const void* ptr) const
{
    if (ptr == nullptr || !m_Blocks)
        return false;
    if (GetBlockInfoOwner(m_VirtualAllocator.GetBlockInfoFromPointer(ptr)) != GetAllocatorIndex())
        return false;
    // Inside one of the blocks (not the record array, not uncommitted space).
    const char* p = static_cast<const char*>(ptr);
    const int64_t count = m_BlockCount.load(std::memory_order_acquire);
    for (int64_t i = 0; i < count; ++i)
    {
        const char* memory = m_Blocks[i].memory.load(std::memory_order_acquire);
        // The upper end is included because a zero-sized allocation may sit exactly at the end of
        // its block.
        if (p >= memory + sizeof(Header) && p <= memory + m_Blocks[i].capacity.load(std::memory_order_acquire))
            return true;
    }
    return false;
}

size_t ThreadsafeLinearAllocator::GetPtrSize(const void* ptr) const
{
    return HeaderOf(ptr)->size;
}

// Never grows in place. A null or foreign pointer gives null instead of a new allocation, and if
// the new allocation fails, the old one stays valid.
void* ThreadsafeLinearAllocator::Reallocate(void* ptr, size_t size, size_t align)
{
    if (align < 16)
        align = 16;
    if (!Contains(ptr))
        return nullptr;
    const size_t oldSize = GetPtrSize(ptr);
    // A block that stays keeps its old recorded size, so growing back to that size later needs no
    // move either.
    if (oldSize >= size && (AsAddress(ptr) & (align - 1)) == 0)
        return ptr;
    void* fresh = Allocate(size, align);
    if (!fresh)
        return nullptr;
    std::memcpy(fresh, ptr, oldSize < size ? oldSize : size);
    Deallocate(ptr);
    return fresh;
}

// Counts claimed bytes, padding included, and a freed piece goes on counting until its whole block
// is empty. Two allocations of 179 bytes with one freed still give 358; freeing the second gives
// 0.
size_t ThreadsafeLinearAllocator::GetAllocatedMemorySize() const
{
    size_t total = 0;
    const int64_t count = m_BlockCount.load(std::memory_order_acquire);
    for (int64_t i = 0; i < count; ++i)
    {
        const uint64_t word = m_Blocks[i].usedAndCount.load(std::memory_order_acquire);
        if ((word >> 32) != 0)
            total += uint32_t(word) - m_Blocks[i].writtenOff.load(std::memory_order_relaxed);
    }
    return total;
}

void ThreadsafeLinearAllocator::FrameMaintenance(bool cleanup)
{
    const uint32_t counter = m_FrameCounter.load(std::memory_order_relaxed);
    const int64_t count = m_BlockCount.load(std::memory_order_acquire);
    // Until the counter reaches the frame age, nothing can be too old.
    if (m_AgeChecks && counter >= uint32_t(m_FrameAge))
    {
        for (int64_t i = 0; i < count; ++i)
        {
            BlockRecord& block = m_Blocks[i];
            for (uint32_t slot = 0; slot < 16; ++slot)
            {
                // Permitted: the frameAge slots ending at the current counter.
                const bool permitted = ((counter - slot) & 15) < uint32_t(m_FrameAge);
                if (permitted || block.perFrameLive[slot].load(std::memory_order_relaxed) <= 0)
                    continue;
                // Only the first hit logs. The flag stays set until ResetBlock clears it, so a
                // lasting leak does not repeat its warning every frame.
                if (block.warned.fetch_add(1, std::memory_order_relaxed) == 0)
                    ALLOCATOR_MESSAGE(kAllocatorLeakWarningFlags, "Internal: JobTempAlloc has allocations that are more than 4 frames old - this is not allowed and likely a leak");
                break;
            }
        }
    }
    // A separate load and store, so only one thread at a time may run the maintenance. The counter
    // itself is not masked; its users take the low four bits.
    m_FrameCounter.store(counter + 1, std::memory_order_relaxed);
    if (cleanup)
    {
        for (int64_t i = 0; i < count; ++i)
        {
            if ((m_Blocks[i].usedAndCount.load(std::memory_order_acquire) >> 32) != 0)
            {
                ALLOCATOR_MESSAGE(kAllocatorLeakWarningFlags, "Internal: There are remaining Allocations on the JobTempAlloc. This is a leak, and will impact performance");
                // One message stands for all blocks with live allocations.
                break;
            }
        }
    }
}
