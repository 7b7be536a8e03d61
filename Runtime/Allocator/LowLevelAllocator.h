#pragma once
// System-heap calls that keep the process-wide count of low-level bytes.
#include <atomic>
#include <cstddef>

class LowLevelAllocator
{
public:
    static void* Malloc(size_t size);
    // Adjusts the counter only on success; on failure the old block stays.
    static void* Realloc(void* ptr, size_t size, size_t oldSize);
    static void Free(void* ptr, size_t size);
    static void* CAllocate(size_t count, size_t size);
    static size_t GetAllocatedBytes() { return s_AllocatedBytes.load(std::memory_order_relaxed); }

private:
    static std::atomic<size_t> s_AllocatedBytes;
};
