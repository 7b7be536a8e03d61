#pragma once
// Memory the JSON reader and writer keep per thread between calls: the parse
// stack, the stack of values under construction, the first block of each
// document's value pool, the writer's stack of open values and the print
// buffer. A call borrows its thread's block and gives it back cleared, not
// freed, so a thread that reads or writes documents of similar size stops
// allocating, growing and freeing these after its first call.
//
// A block a call grew past kRetainedLimit bytes is freed when given back,
// so a thread keeps at most kRetainedLimit bytes per purpose. A call that
// finds its thread's block already borrowed (a JSON call made from a script
// callback of another JSON call on the same thread) gets memory of its own.
// Blocks are engine memory under "Serialization", freed when their thread
// ends or when ReleaseJSONThreadMemory is called on it.
//
// Threads: everything here touches only the calling thread's blocks.
#include <cstddef>

enum class JSONScratch
{
    kParseStack,
    kValueStack,
    kReaderPool,
    kPrintBuffer,
    kPrintLevels,
    kCount
};

namespace JSONThreadMemory
{
    inline constexpr size_t kRetainedLimit = size_t(1) << 20;

    // The thread's block for a purpose when it is free (then borrowed, its
    // capacity at least minimumSize), else null.
    void* Borrow(JSONScratch which, size_t minimumSize, size_t& capacity);
    // Gives a borrowed block back; peakSize is how much of it the call would
    // have liked (the next borrow gets that much, up to kRetainedLimit).
    void GiveBack(JSONScratch which, size_t peakSize);
    // Grows the borrowed block to newSize keeping its first keepSize bytes;
    // null when the memory is refused (the block is then unchanged).
    void* Grow(JSONScratch which, size_t keepSize, size_t newSize, size_t& capacity);
    // Whether ptr is the thread's block for the purpose, borrowed.
    bool IsBorrowed(JSONScratch which, const void* ptr);
}

// Frees the calling thread's free blocks.
void ReleaseJSONThreadMemory();

// A borrowed block for a document's value pool: the thread's block for the
// purpose, or none (size 0) when it is already borrowed. The pool put over
// it reports how much it used, which sizes the next borrow.
class JSONPoolBlock
{
public:
    JSONPoolBlock(JSONScratch which, size_t wantedSize);
    ~JSONPoolBlock();
    JSONPoolBlock(const JSONPoolBlock&) = delete;
    JSONPoolBlock& operator=(const JSONPoolBlock&) = delete;

    void* Data() const { return m_Data; }
    size_t Size() const { return m_Size; }
    void SetPeakSize(size_t size) { m_Peak = size; }

private:
    JSONScratch m_Which;
    void* m_Data;
    size_t m_Size = 0;
    size_t m_Peak = 0;
};

// The RapidJSON allocator of a stack (the parse stack, the value stack, the
// text buffer, the printer's levels): the thread's block when it is free,
// else the engine heap. RapidJSON frees stacks through the static Free.
template<JSONScratch Which>
class JSONScratchStackAllocator
{
public:
    static const bool kNeedFree = true;

    void* Malloc(size_t size);
    void* Realloc(void* originalPtr, size_t originalSize, size_t newSize);
    static void Free(void* ptr);
};

namespace JSONThreadMemoryDetail
{
    void* HeapMalloc(size_t size);
    void* HeapRealloc(void* ptr, size_t size);
    void HeapFree(void* ptr);
}

template<JSONScratch Which>
void* JSONScratchStackAllocator<Which>::Malloc(size_t size)
{
    if (size == 0)
        return nullptr;
    size_t capacity = 0;
    if (void* block = JSONThreadMemory::Borrow(Which, size, capacity))
        return block;
    return JSONThreadMemoryDetail::HeapMalloc(size);
}

template<JSONScratch Which>
void* JSONScratchStackAllocator<Which>::Realloc(void* originalPtr, size_t originalSize, size_t newSize)
{
    if (originalPtr == nullptr)
        return Malloc(newSize);
    if (JSONThreadMemory::IsBorrowed(Which, originalPtr))
    {
        if (newSize == 0)
        {
            Free(originalPtr);
            return nullptr;
        }
        size_t capacity = 0;
        return JSONThreadMemory::Grow(Which, originalSize < newSize ? originalSize : newSize, newSize, capacity);
    }
    if (newSize == 0)
    {
        JSONThreadMemoryDetail::HeapFree(originalPtr);
        return nullptr;
    }
    return JSONThreadMemoryDetail::HeapRealloc(originalPtr, newSize);
}

template<JSONScratch Which>
void JSONScratchStackAllocator<Which>::Free(void* ptr)
{
    if (ptr == nullptr)
        return;
    if (JSONThreadMemory::IsBorrowed(Which, ptr))
        JSONThreadMemory::GiveBack(Which, 0);
    else
        JSONThreadMemoryDetail::HeapFree(ptr);
}
