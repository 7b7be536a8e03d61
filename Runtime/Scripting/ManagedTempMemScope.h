#pragma once
// Per-thread temporary memory for script code. The engine opens a
// ManagedTempMemScope around the code that runs scripts (the player loop,
// each behaviour update pass, the delayed-call update, the preload thread,
// job workers running managed jobs, ScopedThreadAttach); scopes nest per
// thread, and closing one makes the scope that was current before it
// current again.
//
// Each scope takes a node from a process-wide pool: a 16384-byte stack
// allocator whose allocations that do not fit go to the heap under the
// temporary-job label and are remembered, so closing the scope frees
// everything at once. Nodes are pooled in a lock-free stack, so opening a
// scope costs one pop and closing it one push; only the first scopes
// allocate nodes. A node belongs to exactly one open scope or lies idle in
// the pool; idle nodes are freed at runtime clean-up.
//
// Threads: a scope is opened and closed on one thread; the pool is shared by
// all threads, so a node popped by one thread may later be pushed by
// another. Nothing here logs or throws; running out of memory is the memory
// manager's failure.
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Allocator/StackAllocator.h"
#include "Runtime/Threads/AtomicNode.h"
#include "Runtime/Utilities/dynamic_array.h"

class AtomicStack;
class ManagedTempMemScope;

// A stack allocator over one block that sends what does not fit to the heap
// and keeps those blocks until FreeAllAllocations. Owns its stack block
// (allocated under the utility label).
class TrackOverflowStackAllocator : public StackAllocator
{
public:
    enum { kStackSize = 16384 };

    TrackOverflowStackAllocator(MemLabelId overflowLabel, const char* name);
    ~TrackOverflowStackAllocator() override;

    // From the stack, else from the overflow label with the same alignment.
    void* Allocate(size_t size, size_t align) override;
    // True when the pointer was one of this allocator's blocks and is now freed.
    void Deallocate(void* ptr) override { TryDeallocate(ptr); }
    bool TryDeallocate(void* ptr) override;
    // Inside the stack block, or one of the overflow blocks.
    bool Contains(const void* ptr) const override;
    // Frees everything at once and releases the overflow list's storage.
    void FreeAllAllocations();

    size_t GetOverflowCount() const { return m_OverflowBlocks.size(); }

private:
    MemLabelId m_OverflowLabel;
    dynamic_array<void*> m_OverflowBlocks;
};

// A pooled allocator: the pool's link first (its data word points at the
// node itself), then the allocator.
struct StackAllocatorAtomicNode
{
    AtomicNode link;
    TrackOverflowStackAllocator allocator;

    StackAllocatorAtomicNode();
};

// The process-wide pool of idle nodes.
class StackAllocatorPool
{
public:
    explicit StackAllocatorPool(MemLabelId label);
    // Frees the main-thread fallback scope, then every idle node.
    ~StackAllocatorPool();
    StackAllocatorPool(const StackAllocatorPool&) = delete;
    StackAllocatorPool& operator=(const StackAllocatorPool&) = delete;

    // An idle node, or a new one when none is idle.
    StackAllocatorAtomicNode* Pop();
    void Push(StackAllocatorAtomicNode* node);
    void ClearMainThreadFallback();
    // Tests: nodes made so far.
    int GetCreatedNodeCount() const { return m_CreatedNodes.load(std::memory_order_relaxed); }

private:
    AtomicStack* m_Idle;
    ManagedTempMemScope* m_MainThreadFallback;
    std::atomic<int> m_CreatedNodes;
};

class ManagedTempMemScope
{
public:
    // mainThread: the scope is opened by the main thread's own passes.
    explicit ManagedTempMemScope(bool mainThread);
    ~ManagedTempMemScope();
    ManagedTempMemScope(const ManagedTempMemScope&) = delete;
    ManagedTempMemScope& operator=(const ManagedTempMemScope&) = delete;

    TrackOverflowStackAllocator& GetAllocator() { return *m_Allocator; }
    ManagedTempMemScope* GetPreviousScope() const { return m_PreviousScope; }
    // The calling thread's innermost open scope, or null.
    static ManagedTempMemScope* GetCurrent();

private:
    TrackOverflowStackAllocator* m_Allocator;
    StackAllocatorAtomicNode* m_Node;
    ManagedTempMemScope* m_PreviousScope;
};

// Tests: the pool, created on first use or at runtime start.
StackAllocatorPool& GetManagedStackAllocators();
