#pragma once
// "ALLOC_TEMP_THREAD": gives every engine thread its own StackAllocator for
// "TempAlloc". The calling thread's stack is found through one thread-local
// slot; the allocator locks only for thread start and end, block exchange
// and statistics sums. Blocks of ended threads are cached for the next
// thread that asks for the same size.
#include "Runtime/Allocator/BaseAllocator.h"
#include "Runtime/Allocator/LocalLowLevelAllocator.h"
#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Threads/CurrentThread.h"

class StackAllocator;

class TLSAllocator : public BaseAllocator
{
public:
    TLSAllocator(MemoryManager::VirtualAllocator& virtualAllocator, const char* name);
    ~TLSAllocator() override;

    void ThreadInitialize(size_t size);
    void ThreadCleanup() override;
    void FrameMaintenance(bool cleanup) override;
    void SetBlockSizeForCurrentThread(size_t size);
    // True when the calling thread has a temp stack.
    bool IsAssigned() const override { return GetCurrentStack() != nullptr; }
    StackAllocator* GetCurrentStack() const;

    void* Allocate(size_t size, size_t align) override;
    void* Reallocate(void* ptr, size_t size, size_t align) override;
    void Deallocate(void* ptr) override;
    bool TryDeallocate(void* ptr) override;
    bool Contains(const void* ptr) const override;
    size_t GetPtrSize(const void* ptr) const override;
    void EnableLeakDetection(bool on) override;

    size_t GetAllocatedMemorySize() const override;
    size_t GetBookKeepingMemorySize() const override;
    size_t GetReservedMemorySize() const override;

private:
    struct ThreadRecord
    {
        ThreadRecord* next;
        StackAllocator* allocator;
        ThreadId thread;
    };
    struct CachedBlock
    {
        CachedBlock* next;
        void* block;
        size_t reserveSize;
    };

    void* GetNewBlock(size_t size, size_t& committedSize, size_t& reserveSize);
    void ReturnBlock(void* block, size_t committedSize, size_t reserveSize);
    template<class F> size_t SumOverThreads(F statistic) const;

    ThreadRecord* m_Threads;
    LocalLowLevelAllocator m_LowLevel;
    CachedBlock* m_FreeBlocks;
    MemoryManager::VirtualAllocator& m_VirtualAllocator;
    mutable Mutex m_Mutex;
    uint64_t m_Generation;
};
