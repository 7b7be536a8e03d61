/*
 * Lends each thread one reusable memory block per purpose, so repeated JSON calls need not
 * allocate afresh. Borrow marks a block as taken, Grow may move it while it is out, and GiveBack
 * clears the mark and settles what is kept. The stack allocators tell a lent block from heap
 * memory by comparing its address through IsBorrowed, while JSONPoolBlock ties the borrowing to a
 * scope.
 */
#include "Modules/JSONSerialize/Public/JSONThreadMemory.h"

#include "Modules/JSONSerialize/Public/JSONAllocator.h"

#include <cstring>

namespace
{
    struct Block
    {
        void* data = nullptr;
        size_t capacity = 0;
        bool borrowed = false;
    };

    void FreeBlock(Block& block)
    {
        if (block.data != nullptr)
            free_alloc_internal(block.data, kMemSerialization, __FILE__, __LINE__);
        // Also clears the borrowed mark, so Borrow sets it only after this has run.
        block = Block();
    }

    struct ThreadBlocks
    {
        Block blocks[size_t(JSONScratch::kCount)];
        ~ThreadBlocks()
        {
            for (Block& block : blocks)
                FreeBlock(block);
        }
    };

    thread_local ThreadBlocks t_Blocks;

    Block& BlockFor(JSONScratch which) { return t_Blocks.blocks[size_t(which)]; }

    // Sizes grow in steps of 4 KiB, so that small differences between calls
    // do not reallocate.
    size_t Rounded(size_t size) { return (size + 4095) & ~size_t(4095); }
}

void* JSONThreadMemory::Borrow(JSONScratch which, size_t minimumSize, size_t& capacity)
{
    Block& block = BlockFor(which);
    // Both null returns leave capacity unwritten; JSONPoolBlock relies on this to keep its size at
    // 0.
    if (block.borrowed || minimumSize > kRetainedLimit)
        return nullptr;
    if (block.capacity < minimumSize)
    {
        // Old contents need not survive between borrows, so the small block goes first. A request
        // for 5000 bytes over a 4096-byte block gives 8192.
        FreeBlock(block);
        const size_t size = Rounded(minimumSize);
        block.data = malloc_internal(size, kDefaultMemoryAlignment, kMemSerialization, kAllocateOptionNone, __FILE__, __LINE__);
        if (block.data == nullptr)
            return nullptr;
        block.capacity = size;
    }
    block.borrowed = true;
    capacity = block.capacity;
    return block.data;
}

void JSONThreadMemory::GiveBack(JSONScratch which, size_t peakSize)
{
    Block& block = BlockFor(which);
    block.borrowed = false;
    if (block.capacity > kRetainedLimit)
        FreeBlock(block);
    else if (peakSize > block.capacity)
    {
        // The next call gets what this one wanted, up to the limit.
        FreeBlock(block);
        // The limit is itself a multiple of 4 KiB, so rounding cannot pass it. A peak of 10000
        // gives 12288 bytes.
        const size_t size = Rounded(peakSize < kRetainedLimit ? peakSize : kRetainedLimit);
        block.data = malloc_internal(size, kDefaultMemoryAlignment, kMemSerialization, kAllocateOptionNone, __FILE__, __LINE__);
        block.capacity = block.data != nullptr ? size : 0;
    }
}

void* JSONThreadMemory::Grow(JSONScratch which, size_t keepSize, size_t newSize, size_t& capacity)
{
    Block& block = BlockFor(which);
    if (newSize > block.capacity)
    {
        // Grown a half beyond the request: stacks grow step by step.
        const size_t size = Rounded(newSize + newSize / 2);
        // Allocated before the old block is released, so a refusal loses nothing. For a newSize of
        // 8000 the size is 12000 rounded up to 12288.
        void* data = malloc_internal(size, kDefaultMemoryAlignment, kMemSerialization, kAllocateOptionNone, __FILE__, __LINE__);
        if (data == nullptr)
            return nullptr;
        std::memcpy(data, block.data, keepSize);
        free_alloc_internal(block.data, kMemSerialization, __FILE__, __LINE__);
        block.data = data;
        block.capacity = size;
    }
    capacity = block.capacity;
    return block.data;
}

bool JSONThreadMemory::IsBorrowed(JSONScratch which, const void* ptr)
{
    const Block& block = BlockFor(which);
    return block.borrowed && block.data == ptr;
}

JSONPoolBlock::JSONPoolBlock(JSONScratch which, size_t wantedSize) : m_Which(which)
{
    // Borrow refuses anything above the limit, so a larger wish is cut down to it instead of
    // getting no block.
    const size_t size = wantedSize < JSONThreadMemory::kRetainedLimit ? wantedSize : JSONThreadMemory::kRetainedLimit;
    m_Data = JSONThreadMemory::Borrow(which, size, m_Size);
}

JSONPoolBlock::~JSONPoolBlock()
{
    // With no block of its own, giving back would clear the mark of an outer call still using the
    // thread's block.
    if (m_Data != nullptr)
        JSONThreadMemory::GiveBack(m_Which, m_Peak);
}

void ReleaseJSONThreadMemory()
{
    for (Block& block : t_Blocks.blocks)
        if (!block.borrowed)
            FreeBlock(block);
}

void* JSONThreadMemoryDetail::HeapMalloc(size_t size)
{
    return JSONAllocator().Malloc(size);
}

void* JSONThreadMemoryDetail::HeapRealloc(void* ptr, size_t size)
{
    return JSONAllocator().Realloc(ptr, 0, size);
}

void JSONThreadMemoryDetail::HeapFree(void* ptr)
{
    JSONAllocator::Free(ptr);
}
