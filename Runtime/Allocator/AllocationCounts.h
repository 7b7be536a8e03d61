#pragma once
// Cumulative allocation counts, per memory label, for tests and benchmarks
// that need to know whether a stretch of code allocated at all: the
// allocators' own statistics are live figures (a block allocated and freed
// within the stretch leaves them unchanged), these only ever grow.
//
// Counted: every request that reaches the allocation entry points
// (malloc_internal, realloc_internal, the labelled operators and the
// replaced global operators, whose requests are charged to "NewDelete"),
// a reallocation counting as one request whether or not the block moves
// (a request the global operators' inlined path cannot serve, which happens
// only when the system heap refuses, is counted again by the full path).
// Not counted: frees, and calls straight into an allocator object, which no
// engine path makes for its blocks.
//
// Each thread bumps its own statistics stripe (see ThreadStripes.h) with a
// plain load and store, so counting costs the allocation path one
// thread-local read and one increment on a line no other thread writes.
// Reads sum the stripes: exact once the allocating threads are quiet (a
// test reads between frames), a snapshot otherwise. Any thread may read.
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Allocator/ThreadStripes.h"
#include <atomic>
#include <cstdint>

namespace allocation_counts
{
    // One slot per static label, then one for all custom labels together.
    constexpr int kCustomSlot = kMemLabelCount;
    constexpr int kSlotCount = kMemLabelCount + 1;

    struct alignas(64) Stripe
    {
        std::atomic<uint64_t> counts[kSlotCount];
    };
    extern constinit Stripe g_Stripes[thread_stripes::kStripeCount];

    inline int SlotOf(MemLabelIdentifier id)
    {
        return static_cast<unsigned>(id) < static_cast<unsigned>(kMemLabelCount) ? int(id) : kCustomSlot;
    }

    // The stripe is not the thread's own yet (first allocation of the
    // thread, or the thread shares stripe 0): claims one or adds atomically.
    void CountShared(int slot);

    // One request under `id`; any thread.
    __attribute__((always_inline)) inline void Count(MemLabelIdentifier id)
    {
        const int slot = SlotOf(id);
        const int stripe = thread_stripes::t_Stripe;
        if (__builtin_expect(stripe > thread_stripes::kSharedStripe, 1))
        {
            std::atomic<uint64_t>& v = g_Stripes[stripe].counts[slot];
            v.store(v.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
            return;
        }
        CountShared(slot);
    }

    // Requests under one label since the process started (every custom
    // label shares one count); any thread.
    uint64_t ForLabel(MemLabelId label);
    // Requests under every label, and under the temp labels only (the
    // per-thread temp stack and the frame-based job allocators, which frame
    // maintenance rewinds).
    uint64_t Total();
    uint64_t TempTotal();
}
