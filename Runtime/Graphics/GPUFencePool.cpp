/*
 * Moves fence records between two free lists, picked by fence type, and two waiting stacks that
 * take turns. GetFence takes a record from a free list, or allocates one, and puts it on the
 * current waiting stack. ClearCompletedFencesInternal drains that stack and makes the other one
 * current, and the last Release puts a record back on its free list. All of it hangs off s_Pool,
 * which exists only between Initialize and Cleanup.
 */
#include "Runtime/Graphics/GPUFencePool.h"

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Threads/AtomicStack.h"

#include <vector>

namespace
{
    struct PoolState
    {
        AtomicStack* freeLists[2] = {nullptr, nullptr};
        // Indexed by current, not by fence type as the free lists are: both types wait on the same
        // stack.
        AtomicStack* waiting[2] = {nullptr, nullptr};
        std::atomic<int> current{0};
        std::atomic<int> allocated{0};
        // Every record ever made, for Cleanup. Records are only made by
        // GetFence (main thread) and Initialize.
        std::vector<GPUFenceInternals*> all;
    };
    PoolState* s_Pool = nullptr;

    GPUFenceInternals* NewRecord()
    {
        GPUFenceInternals* record = ZELTO_NEW(GPUFenceInternals, kMemGfxDevice)();
        s_Pool->all.push_back(record);
        s_Pool->allocated.fetch_add(1, std::memory_order_relaxed);
        return record;
    }

    int TypeIndex(int32_t type) { return type == kGPUFenceTypeCPUSynchronisation ? 1 : 0; }
}

void GPUFenceInternals::Release()
{
    // fetch_sub returns the count before the drop, so 1 means this call gave up the last
    // reference.
    if (referenceCount.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    if (deviceFence != nullptr)
    {
        if (GfxDevice* device = GetUncheckedGfxDevice())
            device->ReleaseGPUFenceImpl(deviceFence);
        deviceFence = nullptr;
    }
    if (s_Pool != nullptr)
        s_Pool->freeLists[TypeIndex(type)]->Push(this);
}

void GPUFencePool::Initialize()
{
    if (s_Pool != nullptr)
        return;
    // Set before the loops below because NewRecord writes to s_Pool; they make 2 * 32 = 64
    // records.
    s_Pool = ZELTO_NEW(PoolState, kMemGfxDevice)();
    for (int i = 0; i < 2; ++i)
    {
        s_Pool->freeLists[i] = CreateAtomicStack();
        s_Pool->waiting[i] = CreateAtomicStack();
    }
    for (int type = 0; type < 2; ++type)
        for (int i = 0; i < kInitialRecordsPerType; ++i)
            s_Pool->freeLists[type]->Push(NewRecord());
}

void GPUFencePool::Cleanup()
{
    if (s_Pool == nullptr)
        return;
    PoolState* pool = s_Pool;
    s_Pool = nullptr;
    // Goes through the list of all records, not the stacks, so records that are free, waiting or
    // held are each deleted once.
    for (GPUFenceInternals* record : pool->all)
        ZELTO_DELETE(record, kMemGfxDevice);
    for (int i = 0; i < 2; ++i)
    {
        DestroyAtomicStack(pool->freeLists[i]);
        DestroyAtomicStack(pool->waiting[i]);
    }
    ZELTO_DELETE(pool, kMemGfxDevice);
}

bool GPUFencePool::IsInitialized()
{
    return s_Pool != nullptr;
}

GPUFenceInternals* GPUFencePool::GetFence(GPUFenceType type)
{
    if (s_Pool == nullptr)
        return nullptr;
    const int index = TypeIndex(type);
    GPUFenceInternals* fence = static_cast<GPUFenceInternals*>(s_Pool->freeLists[index]->Pop());
    if (fence == nullptr)
        fence = NewRecord();
    // A new record has no type until it is first handed out. From then on the type stays, so
    // Release returns it to the list it is popped from here.
    if (fence->type == GPUFenceInternals::kUntyped)
        fence->type = int32_t(type);
    // The reference must be counted before the push: once on the waiting stack, the record can be
    // popped and released.
    fence->referenceCount.fetch_add(1, std::memory_order_acq_rel);
    s_Pool->waiting[s_Pool->current.load(std::memory_order_acquire)]->Push(fence);
    return fence;
}

void GPUFencePool::ClearCompletedFencesInternal()
{
    if (s_Pool == nullptr)
        return;
    const int current = s_Pool->current.load(std::memory_order_acquire);
    AtomicStack* other = s_Pool->waiting[1 - current];
    GfxDevice* device = GetUncheckedGfxDevice();
    while (AtomicNode* node = s_Pool->waiting[current]->Pop())
    {
        GPUFenceInternals* fence = static_cast<GPUFenceInternals*>(node);
        // With no device left to ask, each waiting fence counts as passed, so the stack still
        // empties.
        const bool passed = device == nullptr || device->HasGPUFencePassedImpl(fence->deviceFence);
        if (passed)
        {
            // Bumped before Release, which may recycle the record: a holder that kept version 1
            // then sees 2.
            fence->version.fetch_add(1, std::memory_order_acq_rel);
            fence->Release();
        }
        else
            other->Push(fence);
    }
    // Pending fences went to the other stack, because pushing them back on this one would keep the
    // loop popping them forever.
    s_Pool->current.store(1 - current, std::memory_order_release);
}

int GPUFencePool::GetAllocatedRecordCountForTests()
{
    return s_Pool != nullptr ? s_Pool->allocated.load(std::memory_order_relaxed) : 0;
}
