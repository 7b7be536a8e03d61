// Placeholder for the allocation entry points so that dependent areas build
// before the memory manager lands. Replaced by MemoryManager.cpp.
#include "Runtime/Allocator/MemoryMacros.h"
#include <cstdlib>
#include <cstring>

// Built by expanding MEM_LABEL over the label list, so the entry order there must match the
// identifiers used as indices.
static const char* const kLabelNames[] = {
#define MEM_LABEL(id, name) #name,
#include "Runtime/Allocator/MemoryLabels.def"
};

const char* GetMemLabelName(MemLabelId label)
{
    if (label.identifier >= 0 && label.identifier < kMemLabelCount)
        return kLabelNames[label.identifier];
    return "Custom";
}

void* malloc_internal(size_t size, size_t align, MemLabelId, AllocateOptions, const char*, int)
{
    // posix_memalign may return null for zero bytes; asking for one keeps null meaning failure.
    if (size == 0) size = 1;
    // Raises the alignment to a multiple of 16: 4 becomes 16, 24 becomes 32, 64 stays 64.
    align = ((align - 1) | 15) + 1;
    void* p = nullptr;
    if (posix_memalign(&p, align, size) != 0) return nullptr;
    return p;
}

void free_alloc_internal(void* ptr, MemLabelId, const char*, int) { std::free(ptr); }

void* realloc_internal(void* ptr, size_t size, size_t align, MemLabelId label, AllocateOptions options, const char* file, int line)
{
    if (ptr == nullptr) return malloc_internal(size, align, label, options, file, line);
    // Null here means freed, not failed; if the realloc below fails it also returns null, but ptr
    // stays allocated.
    if (size == 0) { std::free(ptr); return nullptr; }
    return std::realloc(ptr, size);
}

void* operator new(size_t size, MemLabelId label, size_t align, const char* file, int line) { return malloc_internal(size, align, label, kAllocateOptionNone, file, line); }
void* operator new[](size_t size, MemLabelId label, size_t align, const char* file, int line) { return malloc_internal(size, align, label, kAllocateOptionNone, file, line); }
// Pairs with the placement new above: the compiler calls it when a constructor throws, not for a
// plain delete expression.
void operator delete(void* ptr, MemLabelId label, size_t, const char* file, int line) noexcept { free_alloc_internal(ptr, label, file, line); }
void operator delete[](void* ptr, MemLabelId label, size_t, const char* file, int line) noexcept { free_alloc_internal(ptr, label, file, line); }
