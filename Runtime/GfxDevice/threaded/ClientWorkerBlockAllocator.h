#pragma once
// The blocks of the command streams of pooled clients: 128 KiB blocks kept
// in a lock-free free list, so a stream's writer (a job thread) and whoever
// resets the stream (often the worker) hand blocks around without a lock or
// a trip to the general allocator.
//
// - Alloc(kBlockSize) reuses a free block, or allocates one (label
//   GfxThread); any other size goes straight to the general allocator
//   (label TempJobAlloc) and is never kept.
// - Free(kBlockSize) keeps the block for reuse; other sizes are freed.
// - The number of standard blocks only grows until ReleaseAllAllocations,
//   which frees the kept blocks; blocks still in use come back through Free
//   later and are kept again.
//
// Free-list nodes are never freed while the allocator is in use (a
// concurrent pop may still read a node it lost the race for); they are
// recycled through a second stack and freed by ReleaseAllAllocations, which
// therefore must not run while another thread allocates or frees.
//
// Threads: Alloc and Free from any thread.
#include "Runtime/Threads/AtomicStack.h"

#include <atomic>
#include <cstdint>

class ThreadedBlockAllocatingBuffer;

class ClientWorkerBlockAllocator
{
public:
    enum : uint32_t { kBlockSize = 0x20000 };

    ClientWorkerBlockAllocator() = default;
    ~ClientWorkerBlockAllocator();
    ClientWorkerBlockAllocator(const ClientWorkerBlockAllocator&) = delete;
    ClientWorkerBlockAllocator& operator=(const ClientWorkerBlockAllocator&) = delete;

    void* Alloc(uint32_t size);
    void Free(void* block, uint32_t size);
    // Frees every kept block (their nodes are kept as spares).
    void PurgeFreeBlocks();
    // PurgeFreeBlocks, then frees the spare nodes. Only when no other thread
    // uses the allocator.
    void ReleaseAllAllocations();

    // Standard blocks kept for reuse right now.
    int GetFreeBlockCount() const { return m_FreeBlocks.load(std::memory_order_acquire); }

private:
    AtomicNode* TakeNode();

    AtomicStack m_Blocks;
    AtomicStack m_SpareNodes;
    std::atomic<int> m_FreeBlocks{ 0 };
};

// The process-wide allocator (made on first use, destroyed at exit).
ClientWorkerBlockAllocator& GetClientWorkerBlockAllocator();
// The allocation callbacks of block-allocating streams.
void* BlockAlloc(uint32_t size);
void BlockFree(void* block, uint32_t size);
// Sets a stream up with the standard block size and the callbacks above.
void InitializeForBlockAllocator(ThreadedBlockAllocatingBuffer& stream);
void ReleaseAllClientWorkerBlockAllocations();
