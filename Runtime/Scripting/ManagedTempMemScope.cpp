/*
 * Lends stack allocators to threads from a shared pool and links each thread's open scopes into a
 * list whose head lives in thread-specific storage. Opening a scope pops a node and makes the
 * scope the head; closing it empties the allocator, restores the saved head and pushes the node
 * back. Because closing just restores a saved pointer, scopes on one thread must close in the
 * reverse order of opening.
 */
#include "Runtime/Scripting/ManagedTempMemScope.h"

#include "Runtime/Core/RuntimeStatic.h"
#include "Runtime/Threads/AtomicStack.h"
#include "Runtime/Threads/ThreadSpecificValue.h"

namespace
{
    RuntimeStatic<StackAllocatorPool, true> gManagedStackAllocators(kMemUtility, kDefaultMemoryAlignment, "Scripting", "ManagedStackAllocators");
    ThreadSpecificValue<ManagedTempMemScope*> gCurrentManagedTempMem;
}

// ---- allocator ----

TrackOverflowStackAllocator::TrackOverflowStackAllocator(MemLabelId overflowLabel, const char* name)
    : StackAllocator(ZELTO_MALLOC_ALIGNED(kMemUtility, kStackSize, 16), kStackSize, name)
    , m_OverflowLabel(overflowLabel)
    , m_OverflowBlocks(overflowLabel)
{
}

TrackOverflowStackAllocator::~TrackOverflowStackAllocator()
{
    // The overflow list holds raw pointers, so its own destructor would drop the blocks without
    // freeing them.
    FreeAllAllocations();
    ZELTO_FREE(kMemUtility, GetBlockBase());
}

void* TrackOverflowStackAllocator::Allocate(size_t size, size_t align)
{
    if (void* fromStack = StackAllocator::Allocate(size, align))
        return fromStack;
    // A 20000-byte request, for example, can never fit the 16384-byte stack and lands here.
    void* block = ZELTO_MALLOC_ALIGNED(m_OverflowLabel, size, align);
    if (block != nullptr)
        m_OverflowBlocks.push_back(block);
    return block;
}

bool TrackOverflowStackAllocator::TryDeallocate(void* ptr)
{
    if (ptr == nullptr)
        return true;
    if (StackAllocator::Contains(ptr))
        return StackAllocator::TryDeallocate(ptr);
    for (size_t i = 0; i < m_OverflowBlocks.size(); ++i)
    {
        if (m_OverflowBlocks[i] != ptr)
            continue;
        // The list has no order to keep, so the last entry fills the gap: removing A from [A, B,
        // C] leaves [C, B].
        m_OverflowBlocks[i] = m_OverflowBlocks.back();
        m_OverflowBlocks.pop_back();
        ZELTO_FREE(m_OverflowLabel, ptr);
        return true;
    }
    // A pointer from elsewhere is left alone; Deallocate drops this result, so only TryDeallocate
    // callers learn of it.
    return false;
}

bool TrackOverflowStackAllocator::Contains(const void* ptr) const
{
    if (StackAllocator::Contains(ptr))
        return true;
    for (void* block : m_OverflowBlocks)
        if (block == ptr)
            return true;
    return false;
}

void TrackOverflowStackAllocator::FreeAllAllocations()
{
    FreeAllStackAllocations();
    for (void* block : m_OverflowBlocks)
        ZELTO_FREE(m_OverflowLabel, block);
    m_OverflowBlocks.clear_dealloc();
}

// ---- pool ----

StackAllocatorAtomicNode::StackAllocatorAtomicNode()
    : allocator(kMemTempJobAlloc, "ManagedTempMem")
{
    link.Reset();
    link.SetData(0, this);
}

StackAllocatorPool::StackAllocatorPool(MemLabelId)
    : m_Idle(CreateAtomicStack())
    , m_MainThreadFallback(nullptr)
    , m_CreatedNodes(0)
{
}

StackAllocatorPool::~StackAllocatorPool()
{
    // Runs before the loop because deleting a scope pushes its node back, and the loop is what
    // frees idle nodes.
    ClearMainThreadFallback();
    while (AtomicNode* link = m_Idle->Pop())
    {
        StackAllocatorAtomicNode* node = static_cast<StackAllocatorAtomicNode*>(link->GetData(0));
        // ZELTO_FREE only returns memory, so the destructor is called by hand to release the
        // node's stack block.
        node->~StackAllocatorAtomicNode();
        ZELTO_FREE(kMemPoolAlloc, node);
    }
    DestroyAtomicStack(m_Idle);
}

StackAllocatorAtomicNode* StackAllocatorPool::Pop()
{
    if (AtomicNode* link = m_Idle->Pop())
        return static_cast<StackAllocatorAtomicNode*>(link->GetData(0));
    m_CreatedNodes.fetch_add(1, std::memory_order_relaxed);
    return ZELTO_NEW_ALIGNED(StackAllocatorAtomicNode, kMemPoolAlloc, 64)();
}

void StackAllocatorPool::Push(StackAllocatorAtomicNode* node)
{
    m_Idle->Push(&node->link);
}

void StackAllocatorPool::ClearMainThreadFallback()
{
    // Nothing in the engine installs a fallback scope; the slot is kept so
    // clean-up has one place to release it should one ever be set.
    if (m_MainThreadFallback != nullptr)
    {
        ManagedTempMemScope* fallback = m_MainThreadFallback;
        m_MainThreadFallback = nullptr;
        ZELTO_DELETE(fallback, kMemUtility);
    }
}

StackAllocatorPool& GetManagedStackAllocators()
{
    return *gManagedStackAllocators;
}

// ---- scope ----

ManagedTempMemScope::ManagedTempMemScope(bool mainThread)
{
    StackAllocatorPool& pool = *gManagedStackAllocators;
    m_PreviousScope = gCurrentManagedTempMem;
    if (mainThread && m_PreviousScope == nullptr)
        pool.ClearMainThreadFallback();
    m_Node = pool.Pop();
    gCurrentManagedTempMem = this;
    m_Allocator = &m_Node->allocator;
}

ManagedTempMemScope::~ManagedTempMemScope()
{
    // Must come before the push: once the node is in the pool, another thread may pop it and use
    // the allocator.
    m_Allocator->FreeAllAllocations();
    gCurrentManagedTempMem = m_PreviousScope;
    gManagedStackAllocators->Push(m_Node);
}

ManagedTempMemScope* ManagedTempMemScope::GetCurrent()
{
    return gCurrentManagedTempMem;
}
