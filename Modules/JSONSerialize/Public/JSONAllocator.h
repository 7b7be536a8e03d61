#pragma once
// The allocator the JSON documents draw their memory from: the engine's
// memory manager under "TempAlloc", 16-byte aligned. Documents put a pool
// over it, so values are never freed one by one and releasing a document,
// however deeply nested, is a walk over its pool blocks, not over its values.
#include "Runtime/Allocator/MemoryMacros.h"

#include <cstddef>

class JSONAllocator
{
public:
    static const bool kNeedFree = true;

    void* Malloc(size_t size)
    {
        if (size == 0)
            return nullptr;
        return malloc_internal(size, kDefaultMemoryAlignment, kMemTempAlloc, kAllocateOptionNone, __FILE__, __LINE__);
    }
    void* Realloc(void* originalPtr, size_t, size_t newSize)
    {
        if (newSize == 0)
        {
            Free(originalPtr);
            return nullptr;
        }
        return realloc_internal(originalPtr, newSize, kDefaultMemoryAlignment, kMemTempAlloc, kAllocateOptionNone, __FILE__, __LINE__);
    }
    static void Free(void* ptr)
    {
        if (ptr != nullptr)
            free_alloc_internal(ptr, kMemTempAlloc, __FILE__, __LINE__);
    }
};
