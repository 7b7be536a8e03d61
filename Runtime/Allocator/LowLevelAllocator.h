#pragma once
// System-heap calls that keep the process-wide count of low-level bytes.
// Inline: they sit on the default allocator's fast path. The count is kept
// per thread (thread_stripes) and summed when read, so concurrent
// allocations never share a counter's cache line.
#include "Runtime/Allocator/ThreadStripes.h"
#include <cstddef>
#include <cstdlib>

class LowLevelAllocator
{
public:
    static void* Malloc(size_t size)
    {
        void* p = std::malloc(size);
        if (p)
            Count(int64_t(size));
        return p;
    }
    // Adjusts the counter only on success; on failure the old block stays.
    static void* Realloc(void* ptr, size_t size, size_t oldSize)
    {
        void* p = std::realloc(ptr, size);
        if (p)
            Count(int64_t(size) - int64_t(oldSize));
        return p;
    }
    static void Free(void* ptr, size_t size)
    {
        if (!ptr)
            return;
        std::free(ptr);
        Count(-int64_t(size));
    }
    static void* CAllocate(size_t count, size_t size)
    {
        void* p = std::calloc(count, size);
        if (p)
            Count(int64_t(count * size));
        return p;
    }
    // System memory taken by other means (the small-block arena's spans).
    static void CountExternal(int64_t delta) { Count(delta); }
    static size_t GetAllocatedBytes() { return size_t(s_AllocatedBytes.Sum(0)); }

private:
    static void Count(int64_t delta) { s_AllocatedBytes.Add(thread_stripes::CurrentStripe(), 0, delta); }
    static thread_stripes::Counters<1> s_AllocatedBytes;
};
