#include "Runtime/Allocator/SystemHeapOptions.h"
#include "Runtime/Allocator/AllocatorUtility.h"

#include <atomic>
#include <mutex>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace system_heap
{
    namespace
    {
        std::atomic<bool> s_Configured{false};
    }

    bool ConfigureForFrames()
    {
        static std::once_flag once;
        std::call_once(once, [] {
#if defined(__GLIBC__) && !defined(TAVRIN_ADDRESS_SANITIZER)
            // Setting either option fixes both for the process (glibc then
            // stops moving them), so both are set, the mapping threshold first.
            const bool mapped = mallopt(M_MMAP_THRESHOLD, int(kMapThresholdBytes)) == 1;
            const bool trimmed = mallopt(M_TRIM_THRESHOLD, int(kKeepTopBytes)) == 1;
            s_Configured.store(mapped && trimmed, std::memory_order_release);
#endif
        });
        return s_Configured.load(std::memory_order_acquire);
    }

    bool IsConfiguredForFrames() { return s_Configured.load(std::memory_order_acquire); }
}
