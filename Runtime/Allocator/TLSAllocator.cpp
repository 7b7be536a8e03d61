/*
 * Sends each call to the calling thread's stack, as found by GetCurrentStack; a thread without one
 * gets null from Allocate. ThreadInitialize and ThreadCleanup act on the thread that calls them,
 * so each thread must set up and tear down its own stack. Blocks come from GetNewBlock, which
 * reserves twice what it commits so that a stack can grow in place, and go back through
 * ReturnBlock, which keeps their address space. m_Mutex guards the thread list and the block
 * cache; allocating and freeing on a stack do not take it.
 */
#include "Runtime/Allocator/TLSAllocator.h"
#include "Runtime/Allocator/AllocatorMessages.h"
#include "Runtime/Allocator/StackAllocator.h"
#include "Runtime/Allocator/VirtualAllocator.h"
#include <cstdlib>
#include <new>

namespace
{
    // The calling thread's stack, tagged with the generation of the
    // TLSAllocator that made it: a slot left over from an allocator that was
    // destroyed (the manager's clean-up) never reaches the new one.
    struct ThreadSlot
    {
        StackAllocator* allocator;
        uint64_t generation;
    };
    // With initial-exec the slot is read at a fixed offset from the thread pointer, without a
    // lookup call, and constinit spares an initialisation check on access.
    __attribute__((tls_model("initial-exec"))) constinit thread_local ThreadSlot t_Slot{nullptr, 0};

    // Starts at 1 because an empty slot holds generation 0 and must match no allocator.
    constinit std::atomic<uint64_t> g_NextGeneration{1};
    constinit std::atomic<int> g_LiveInstances{0};

    // Returns raw storage with no constructor run, so callers test for null and then assign the
    // whole struct.
    template<class T>
    T* NewSystemObject()
    {
        void* memory = MemoryManager::LowLevelCAllocate(1, sizeof(T));
        return static_cast<T*>(memory);
    }
}

TLSAllocator::TLSAllocator(MemoryManager::VirtualAllocator& virtualAllocator, const char* name)
    : BaseAllocator(name, true)
    , m_Threads(nullptr)
    , m_LowLevel(virtualAllocator, virtualAllocator.GetPageSize(), GetAllocatorIndex())
    , m_FreeBlocks(nullptr)
    , m_VirtualAllocator(virtualAllocator)
    , m_Generation(g_NextGeneration.fetch_add(1))
{
    if (g_LiveInstances.fetch_add(1) != 0)
        ALLOCATOR_MESSAGE(kAllocatorErrorFlags, "Only one instance of the TLS allocator is allowed because of TLS implementation");
}

TLSAllocator::~TLSAllocator()
{
    if (t_Slot.generation == m_Generation)
        t_Slot = ThreadSlot{nullptr, 0};
    Mutex::AutoLock lock(m_Mutex);
    while (ThreadRecord* record = m_Threads)
    {
        m_Threads = record->next;
        StackAllocator* stack = record->allocator;
        m_VirtualAllocator.DecommitMemory(stack->GetBlockBase(), stack->GetCommittedSize());
        stack->~StackAllocator();
        std::free(stack);
        MemoryManager::LowLevelFree(record, sizeof(ThreadRecord));
    }
    // Cached blocks hold no committed memory, so only their list nodes are freed here.
    while (CachedBlock* cached = m_FreeBlocks)
    {
        m_FreeBlocks = cached->next;
        MemoryManager::LowLevelFree(cached, sizeof(CachedBlock));
    }
    g_LiveInstances.fetch_sub(1);
    // m_LowLevel's destructor releases all reserved address space.
}

StackAllocator* TLSAllocator::GetCurrentStack() const
{
    const ThreadSlot slot = t_Slot;
    return slot.generation == m_Generation ? slot.allocator : nullptr;
}

// The exact reserve size is the cache key. With 4096-byte pages, a request for 100000 bytes rounds
// to 102400 and reserves 204800, and a cached block of another size is passed over.
void* TLSAllocator::GetNewBlock(size_t size, size_t& committedSize, size_t& reserveSize)
{
    const size_t s = m_VirtualAllocator.RoundToPage(size);
    reserveSize = 2 * s;
    void* block = nullptr;
    {
        Mutex::AutoLock lock(m_Mutex);
        for (CachedBlock** link = &m_FreeBlocks; *link; link = &(*link)->next)
        {
            if ((*link)->reserveSize == reserveSize)
            {
                CachedBlock* cached = *link;
                *link = cached->next;
                block = cached->block;
                MemoryManager::LowLevelFree(cached, sizeof(CachedBlock));
                break;
            }
        }
        if (!block)
            block = m_LowLevel.ReserveMemoryBlock(reserveSize);
    }
    if (!block)
        return nullptr;
    committedSize = m_LowLevel.CommitMemory(block, s);
    if (committedSize == 0)
    {
        // Nothing was committed, so just the address range goes back. ReturnBlock locks m_Mutex
        // itself, so it is called after the locked scope above has ended.
        ReturnBlock(block, 0, reserveSize);
        return nullptr;
    }
    return block;
}

void TLSAllocator::ReturnBlock(void* block, size_t committedSize, size_t reserveSize)
{
    // Must come before the block is listed: once it is in the cache, another thread may take it
    // and commit it anew.
    if (committedSize)
        m_LowLevel.DecommitMemory(block, committedSize);
    CachedBlock* cached = NewSystemObject<CachedBlock>();
    if (!cached)
        return;  // the address space stays reserved until destruction
    Mutex::AutoLock lock(m_Mutex);
    *cached = CachedBlock{m_FreeBlocks, block, reserveSize};
    m_FreeBlocks = cached;
}

// Does nothing if the thread already has a stack, and leaves it without one on failure. The
// object's size is rounded up to a multiple of 64 because aligned_alloc expects a multiple of the
// alignment.
void TLSAllocator::ThreadInitialize(size_t size)
{
    if (GetCurrentStack())
        return;
    size_t committed = 0, reserve = 0;
    void* block = GetNewBlock(size, committed, reserve);
    if (!block)
        return;
    // The stack object has 64-byte aligned members.
    void* memory = std::aligned_alloc(64, (sizeof(StackAllocator) + 63) & ~size_t(63));
    ThreadRecord* record = NewSystemObject<ThreadRecord>();
    if (!memory || !record)
    {
        std::free(memory);
        MemoryManager::LowLevelFree(record, sizeof(ThreadRecord));
        ReturnBlock(block, committed, reserve);
        return;
    }
    StackAllocator* stack = new (memory) StackAllocator(block, committed, reserve, GetName(), &m_VirtualAllocator);
    *record = ThreadRecord{nullptr, stack, CurrentThread::GetID()};
    {
        Mutex::AutoLock lock(m_Mutex);
        record->next = m_Threads;
        m_Threads = record;
    }
    t_Slot = ThreadSlot{stack, m_Generation};
}

void TLSAllocator::ThreadCleanup()
{
    StackAllocator* stack = GetCurrentStack();
    if (!stack)
        return;
    t_Slot = ThreadSlot{nullptr, 0};
    ThreadRecord* found = nullptr;
    {
        Mutex::AutoLock lock(m_Mutex);
        // The record is unlinked under the lock before the stack is destroyed, so SumOverThreads
        // cannot reach a dead stack.
        for (ThreadRecord** link = &m_Threads; *link; link = &(*link)->next)
        {
            if ((*link)->allocator == stack)
            {
                found = *link;
                *link = found->next;
                break;
            }
        }
    }
    // Reads the block's details from the stack, so it has to precede the destructor. The committed
    // size includes growth since the start.
    ReturnBlock(stack->GetBlockBase(), stack->GetCommittedSize(), stack->GetReserveLimit());
    stack->~StackAllocator();
    std::free(stack);
    MemoryManager::LowLevelFree(found, sizeof(ThreadRecord));
}

void TLSAllocator::FrameMaintenance(bool cleanup)
{
    StackAllocator* stack = GetCurrentStack();
    if (!stack)
        return;
    // Applies a size that was requested while allocations were live. If some still are, the
    // request stays pending until a later call.
    if (stack->GetRequestedBlockSize() != stack->GetBlockSize())
        SetBlockSizeForCurrentThread(stack->GetRequestedBlockSize());
    stack->FrameMaintenance(cleanup);
}

void TLSAllocator::SetBlockSizeForCurrentThread(size_t size)
{
    StackAllocator* stack = GetCurrentStack();
    if (!stack)
        return;
    size = m_VirtualAllocator.RoundToPage(size);
    if (stack->HasAllocations())
    {
        stack->SetRequestedBlockSize(size);
        return;
    }
    // The old block goes back first so that a request of equal size can pick it up again. If no
    // new block is found, the stack gets a null base and its Allocate returns null.
    ReturnBlock(stack->GetBlockBase(), stack->GetCommittedSize(), stack->GetReserveLimit());
    size_t committed = 0, reserve = 0;
    void* block = GetNewBlock(size, committed, reserve);
    stack->SetNewBlock(block, block ? committed : 0, block ? reserve : 0);
}

void* TLSAllocator::Allocate(size_t size, size_t align)
{
    StackAllocator* stack = GetCurrentStack();
    return stack ? stack->Allocate(size, align) : nullptr;
}

void* TLSAllocator::Reallocate(void* ptr, size_t size, size_t align)
{
    StackAllocator* stack = GetCurrentStack();
    return stack ? stack->Reallocate(ptr, size, align) : nullptr;
}

// Only the calling thread's stack is asked, so memory must be freed on the thread that allocated
// it; a pointer from another thread's stack yields false.
bool TLSAllocator::TryDeallocate(void* ptr)
{
    StackAllocator* stack = GetCurrentStack();
    return stack ? stack->TryDeallocate(ptr) : false;
}

void TLSAllocator::Deallocate(void* ptr)
{
    if (StackAllocator* stack = GetCurrentStack())
        stack->Deallocate(ptr);
    else
        ALLOCATOR_MESSAGE(kAllocatorWarningFlags, "Calling Deallocate on pointer, that can not be deallocated by allocator %s", GetName());
}

bool TLSAllocator::Contains(const void* ptr) const
{
    StackAllocator* stack = GetCurrentStack();
    return stack ? stack->Contains(ptr) : false;
}

size_t TLSAllocator::GetPtrSize(const void* ptr) const
{
    StackAllocator* stack = GetCurrentStack();
    return stack ? stack->GetPtrSize(ptr) : 0;
}

void TLSAllocator::EnableLeakDetection(bool on)
{
    if (StackAllocator* stack = GetCurrentStack())
        stack->EnableLeakDetection(on);
}

// Covers the stacks now in the list; a thread that has cleaned up drops out of the totals.
template<class F>
size_t TLSAllocator::SumOverThreads(F statistic) const
{
    Mutex::AutoLock lock(m_Mutex);
    size_t total = 0;
    for (const ThreadRecord* record = m_Threads; record; record = record->next)
        total += statistic(*record->allocator);
    return total;
}

size_t TLSAllocator::GetAllocatedMemorySize() const
{
    return SumOverThreads([](const StackAllocator& s) { return s.GetAllocatedMemorySize(); });
}

size_t TLSAllocator::GetBookKeepingMemorySize() const
{
    return SumOverThreads([](const StackAllocator& s) { return s.GetBookKeepingMemorySize(); });
}

// Counts committed bytes, not address space: a stack with 102400 of its 204800 bytes committed
// adds 102400, and cached blocks add nothing.
size_t TLSAllocator::GetReservedMemorySize() const
{
    return SumOverThreads([](const StackAllocator& s) { return s.GetCommittedSize(); });
}
