#pragma once
// Test support: how many heap requests a stretch of code made, counted from
// construction (or Restart) to the read, on every thread.
//
// - EngineRequests(): requests through the memory manager's entry points
//   under any label but the temp ones (AllocationCounts.h). In builds
//   without AddressSanitizer that includes every `new` of the process (the
//   replaced global operators charge it to "NewDelete"); plain malloc is
//   not seen.
// - TempRequests(): requests under the temp labels: the per-thread temp
//   stack and the job allocators that frame maintenance rewinds.
// - HeapCalls(): under AddressSanitizer only (HeapCallsCounted()), every
//   block the sanitizer's heap hands out to the thread that made the
//   counter, whatever asks: the engine's allocators (which sit on that heap
//   in such builds), `new` (the sanitizer's operators serve it there) and
//   plain malloc alike. Other threads are left out: threads of other tests
//   starting or ending would show. Counted by the sanitizer's allocation
//   hook, installed at the first use and left in place for the process (the
//   hook cannot be taken out again).
// One counter at a time, on the thread that made it; the counted threads
// should be quiet when read.
#include "Runtime/Allocator/AllocationCounts.h"
#include "Runtime/Allocator/AllocatorUtility.h"

#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

#if defined(TAVRIN_ADDRESS_SANITIZER)
// The sanitizer runtime exports it; not every compiler ships its declaration.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*mallocHook)(const volatile void*, size_t),
                                                         void (*freeHook)(const volatile void*));
#endif

namespace allocationcountertest
{
    inline std::atomic<uint64_t> g_HeapCalls{0};
    inline std::atomic<pthread_t> g_CountedThread{};

#if defined(TAVRIN_ADDRESS_SANITIZER)
    inline void OnHeapAllocate(const volatile void*, size_t)
    {
        if (pthread_equal(pthread_self(), g_CountedThread.load(std::memory_order_relaxed)))
            g_HeapCalls.fetch_add(1, std::memory_order_relaxed);
    }
    inline void OnHeapFree(const volatile void*) {}
    inline bool InstallHeapHook()
    {
        static const bool installed = __sanitizer_install_malloc_and_free_hooks(&OnHeapAllocate, &OnHeapFree) != 0;
        return installed;
    }
#else
    inline bool InstallHeapHook() { return false; }
#endif

    class AllocationCounter
    {
    public:
        AllocationCounter() : m_HeapCallsCounted(InstallHeapHook())
        {
            g_CountedThread.store(pthread_self(), std::memory_order_relaxed);
            Restart();
        }

        void Restart()
        {
            m_Total = allocation_counts::Total();
            m_Temp = allocation_counts::TempTotal();
            m_HeapCalls = g_HeapCalls.load(std::memory_order_relaxed);
        }
        uint64_t EngineRequests() const { return (allocation_counts::Total() - allocation_counts::TempTotal()) - (m_Total - m_Temp); }
        uint64_t TempRequests() const { return allocation_counts::TempTotal() - m_Temp; }
        bool HeapCallsCounted() const { return m_HeapCallsCounted; }
        uint64_t HeapCalls() const { return g_HeapCalls.load(std::memory_order_relaxed) - m_HeapCalls; }

    private:
        bool m_HeapCallsCounted;
        uint64_t m_Total = 0;
        uint64_t m_Temp = 0;
        uint64_t m_HeapCalls = 0;
    };
}
