#pragma once
// Lock-free linear allocator of the temp-job labels: any thread allocates by
// one atomic add on the current block; a block is reused once all of its
// allocations are freed. Allocations are expected to be freed within
// `frameAge` frames; FrameMaintenance warns about older ones.
#include "Runtime/Allocator/BaseAllocator.h"
#include "Runtime/Allocator/LocalLowLevelAllocator.h"
#include "Runtime/Allocator/MemoryManager.h"

class ThreadsafeLinearAllocator : public BaseAllocator
{
public:
    ThreadsafeLinearAllocator(size_t blockSize, int maxBlocks, int frameAge, bool ageChecks, const char* name, MemoryManager::VirtualAllocator& virtualAllocator);

    void* Allocate(size_t size, size_t align) override;
    void* Reallocate(void* ptr, size_t size, size_t align) override;
    void Deallocate(void* ptr) override;
    bool Contains(const void* ptr) const override;
    size_t GetPtrSize(const void* ptr) const override;
    size_t GetAllocatedMemorySize() const override;
    void FrameMaintenance(bool cleanup) override;

    int GetBlockCount() const { return int(m_BlockCount.load(std::memory_order_acquire)); }
    int64_t GetCurrentBlockIndex() const { return m_CurrentBlock.load(std::memory_order_acquire); }
    int GetLiveAllocationCount(int block) const;
    size_t GetBlockCapacity(int block) const;
    uint32_t GetFrameCounter() const { return m_FrameCounter.load(std::memory_order_relaxed); }
    int GetFrameAge() const { return m_FrameAge; }

private:
    static constexpr uint64_t kCountOne = uint64_t(1) << 32;
    struct BlockRecord
    {
        std::atomic<char*> memory;
        std::atomic<int32_t> capacity;
        std::atomic<uint32_t> writtenOff;
        // Low half: used bytes; high half: live allocations. One atomic add
        // moves both.
        std::atomic<uint64_t> usedAndCount;
        std::atomic<uint32_t> warned;
        std::atomic<int32_t> perFrameLive[16];
    };

    bool SelectFreeBlock(size_t need);
    void ResetBlock(BlockRecord& block);
    char* CreateBlockMemory(size_t size);

    BlockRecord* m_Blocks;
    std::atomic<int64_t> m_CurrentBlock;
    std::atomic<int64_t> m_BlockCount;
    uint32_t m_BlockSize;
    size_t m_LargestBlock;
    uint32_t m_MaxBlocks;
    int m_FrameAge;
    Mutex m_SelectionMutex;
    std::atomic<uint32_t> m_FrameCounter;
    bool m_AgeChecks;
    LocalLowLevelAllocator m_LowLevel;
    MemoryManager::VirtualAllocator& m_VirtualAllocator;
    size_t m_BlockRecordBytes;
};
