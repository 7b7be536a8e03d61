#pragma once
// GPUFencePool: recycles the records the graphics device attaches GPU fences
// to. GetFence hands out a record (the waiting stack holds one reference);
// the device creates its fence for it; ClearCompletedFencesInternal (the
// device's frame end) finds the passed ones, bumps their version and drops
// the waiting stack's reference; a record returns to its type's free list
// when its last holder releases it.
//
// Threads: GetFence on the main thread; Release on the main or the render
// thread; ClearCompletedFencesInternal on one thread at a time. Free lists
// and waiting stacks are lock-free stacks and the counts atomic: no lock.
// Records are only freed by Cleanup (no thread may use the pool then).
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Threads/AtomicNode.h"

#include <atomic>
#include <cstdint>

class AtomicStack;

struct GPUFenceInternals : AtomicNode
{
    static constexpr int32_t kUntyped = 2;

    // Drops one reference; at 0 the device fence is released and the record
    // goes back to its type's free list.
    void Release();

    int32_t type = kUntyped;
    // The device's fence (null: none).
    void* deviceFence = nullptr;
    std::atomic<int32_t> referenceCount{0};
    // Increased when the fence is found passed: a holder that kept the old
    // value knows the GPU is past it.
    std::atomic<int32_t> version{1};
};

class GPUFencePool
{
public:
    static constexpr int kInitialRecordsPerType = 32;

    // Run when the graphics device is created and destroyed.
    static void Initialize();
    static void Cleanup();
    static bool IsInitialized();

    // A record of `type` with one reference (the waiting stack's), pushed
    // on the current waiting stack; null before Initialize.
    static GPUFenceInternals* GetFence(GPUFenceType type);
    // Pops the current waiting stack: passed fences get version + 1 and
    // lose the stack's reference; the others move to the other stack,
    // which becomes current.
    static void ClearCompletedFencesInternal();

    // For tests: records allocated so far.
    static int GetAllocatedRecordCountForTests();
};
