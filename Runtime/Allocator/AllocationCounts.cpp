/*
 * Holds the striped counters, counts for threads without a stripe of their own, and answers
 * queries by summing one slot range over the stripes.
 */
#include "Runtime/Allocator/AllocationCounts.h"

namespace allocation_counts
{
    // Constant initialisation makes the counters usable by allocations that run before dynamic
    // initialisers.
    constinit Stripe g_Stripes[thread_stripes::kStripeCount] = {};

    void CountShared(int slot)
    {
        // ClaimStripe may allocate (its exit handler's registration): that
        // request finds the thread marked shared and lands in the else arm.
        const int stripe = thread_stripes::CurrentStripe();
        std::atomic<uint64_t>& v = g_Stripes[stripe].counts[slot];
        // Several threads may write the shared stripe, where a separate load and store could lose
        // counts.
        if (stripe == thread_stripes::kSharedStripe)
            v.fetch_add(1, std::memory_order_relaxed);
        else
            v.store(v.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    }

    namespace
    {
        uint64_t SumSlots(int first, int last)
        {
            uint64_t sum = 0;
            for (const Stripe& s : g_Stripes)
                for (int slot = first; slot <= last; ++slot)
                    sum += s.counts[slot].load(std::memory_order_relaxed);
            return sum;
        }
    }

    uint64_t ForLabel(MemLabelId label)
    {
        const int slot = SlotOf(label.identifier);
        return SumSlots(slot, slot);
    }

    uint64_t Total() { return SumSlots(0, kSlotCount - 1); }
    // Relies on the temp labels filling slots 0 to kLastTempMemLabel.
    uint64_t TempTotal() { return SumSlots(0, kLastTempMemLabel); }
}
