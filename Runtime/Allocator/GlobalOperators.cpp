// The replaced global allocation operators. Defined in libTavrin.so with
// default visibility, they serve every `new` of a process that links the
// library, other shared objects (the vision library, plug-ins) included: all
// under "NewDelete", aligned to at least 16 bytes.
//
// The plain forms take an inlined path straight to the system heap in the
// "NewDelete" allocator's block layout while that allocator serves the label
// (always, but in debug-allocator mode); whatever that path cannot serve
// (failures, page starts, larger alignments, blocks of other allocators)
// goes through the memory manager as before.
#include "Runtime/Allocator/AllocationCounts.h"
#include "Runtime/Allocator/IphoneNewLabelAllocator.h"
#include "Runtime/Allocator/MemoryManager.h"
#include <new>

namespace
{
    const char kScalarFile[] = "Overloaded New";
    const char kArrayFile[] = "Overloaded New[]";

    inline size_t AlignOf(std::align_val_t align)
    {
        const size_t value = static_cast<size_t>(align);
        return value < kDefaultMemoryAlignment ? kDefaultMemoryAlignment : value;
    }

    // The throwing forms: a request that cannot be served runs the new
    // handler and tries again, and without a handler throws std::bad_alloc.
    void* AllocateOrThrow(size_t size, size_t align, const char* file)
    {
        if (size == 0)
            size = 4;
        for (;;)
        {
            if (void* ptr = malloc_internal(size, align, kMemNewDelete, kAllocateOptionNone, file, 0))
                return ptr;
            std::new_handler handler = std::get_new_handler();
            if (!handler)
                throw std::bad_alloc();
            handler();
        }
    }

    inline void* AllocateNoThrow(size_t size, size_t align, const char* file) noexcept
    {
        return malloc_internal(size, align, kMemNewDelete, kAllocateOptionNone, file, 0);
    }

    inline void Free(void* ptr) noexcept
    {
        if (ptr == nullptr || system_heap_block::FreeSmall(ptr))
            return;
        free_alloc_internal(ptr, kMemNewDelete, kScalarFile, 0);
    }

    // The full path counts its requests itself; this one is counted here
    // (and again in the rare case it hands the request on).
    inline void* AllocateFast(size_t size)
    {
        if (!MemoryManager::IsNewDeleteOnSystemHeap())
            return nullptr;
        allocation_counts::Count(kMemNewDeleteId);
        return system_heap_block::AllocateSmall(size);
    }
}

// The plain forms ask for at least 4 bytes; the non-throwing ones pass the
// size on (the manager serves 0 as 1).
void* operator new(size_t size)
{
    if (void* ptr = AllocateFast(size ? size : 4))
        return ptr;
    return AllocateOrThrow(size, kDefaultMemoryAlignment, kScalarFile);
}
void* operator new[](size_t size)
{
    if (void* ptr = AllocateFast(size ? size : 4))
        return ptr;
    return AllocateOrThrow(size, kDefaultMemoryAlignment, kArrayFile);
}
void* operator new(size_t size, const std::nothrow_t&) noexcept
{
    if (void* ptr = AllocateFast(size ? size : 1))
        return ptr;
    return AllocateNoThrow(size, kDefaultMemoryAlignment, kScalarFile);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept
{
    if (void* ptr = AllocateFast(size ? size : 1))
        return ptr;
    return AllocateNoThrow(size, kDefaultMemoryAlignment, kArrayFile);
}
void* operator new(size_t size, std::align_val_t align) { return AllocateOrThrow(size, AlignOf(align), kScalarFile); }
void* operator new[](size_t size, std::align_val_t align) { return AllocateOrThrow(size, AlignOf(align), kArrayFile); }
void* operator new(size_t size, std::align_val_t align, const std::nothrow_t&) noexcept { return AllocateNoThrow(size, AlignOf(align), kScalarFile); }
void* operator new[](size_t size, std::align_val_t align, const std::nothrow_t&) noexcept { return AllocateNoThrow(size, AlignOf(align), kArrayFile); }

void operator delete(void* ptr) noexcept { Free(ptr); }
void operator delete[](void* ptr) noexcept { Free(ptr); }
void operator delete(void* ptr, const std::nothrow_t&) noexcept { Free(ptr); }
void operator delete[](void* ptr, const std::nothrow_t&) noexcept { Free(ptr); }
void operator delete(void* ptr, size_t) noexcept { Free(ptr); }
void operator delete[](void* ptr, size_t) noexcept { Free(ptr); }
void operator delete(void* ptr, std::align_val_t) noexcept { Free(ptr); }
void operator delete[](void* ptr, std::align_val_t) noexcept { Free(ptr); }
void operator delete(void* ptr, size_t, std::align_val_t) noexcept { Free(ptr); }
void operator delete[](void* ptr, size_t, std::align_val_t) noexcept { Free(ptr); }
void operator delete(void* ptr, std::align_val_t, const std::nothrow_t&) noexcept { Free(ptr); }
void operator delete[](void* ptr, std::align_val_t, const std::nothrow_t&) noexcept { Free(ptr); }

// Labelled placement forms.
void* operator new(size_t size, MemLabelId label, size_t align, const char* file, int line)
{
    return malloc_internal(size, align, label, kAllocateOptionNone, file, line);
}
void* operator new[](size_t size, MemLabelId label, size_t align, const char* file, int line)
{
    return malloc_internal(size, align, label, kAllocateOptionNone, file, line);
}
void operator delete(void* ptr, MemLabelId label, size_t, const char* file, int line) noexcept
{
    free_alloc_internal(ptr, label, file, line);
}
void operator delete[](void* ptr, MemLabelId label, size_t, const char* file, int line) noexcept
{
    free_alloc_internal(ptr, label, file, line);
}
