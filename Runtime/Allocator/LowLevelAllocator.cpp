#include "Runtime/Allocator/LowLevelAllocator.h"
#include <cstdlib>

constinit std::atomic<size_t> LowLevelAllocator::s_AllocatedBytes{0};

void* LowLevelAllocator::Malloc(size_t size)
{
    void* p = std::malloc(size);
    if (p)
        s_AllocatedBytes.fetch_add(size, std::memory_order_relaxed);
    return p;
}

void* LowLevelAllocator::Realloc(void* ptr, size_t size, size_t oldSize)
{
    void* p = std::realloc(ptr, size);
    if (p)
        s_AllocatedBytes.fetch_add(size - oldSize, std::memory_order_relaxed);
    return p;
}

void LowLevelAllocator::Free(void* ptr, size_t size)
{
    if (!ptr)
        return;
    std::free(ptr);
    s_AllocatedBytes.fetch_sub(size, std::memory_order_relaxed);
}

void* LowLevelAllocator::CAllocate(size_t count, size_t size)
{
    void* p = std::calloc(count, size);
    if (p)
        s_AllocatedBytes.fetch_add(count * size, std::memory_order_relaxed);
    return p;
}
