#pragma once
// Native graphics jobs on the Metal device. With threading modes 4 and 5 a
// render loop's ExecuteAsync splits its draws into jobs; each job records on
// a worker device of its own (a pooled GfxDeviceMetalBase whose context
// starts as a copy of the main one):
// - the parallel form: every job draws into a sub-encoder of one parallel
//   render encoder on the main command buffer, so all jobs fill the same
//   render pass at the same time; the pass is ended (on the submission
//   thread, after the jobs) and its command buffer committed when the
//   device finishes the render target;
// - the serial form (the scratch asks for no parallel pass): the jobs share
//   the main command buffer, so they run one after another in job order,
//   each taking over the recording state (open encoders, consumed clears)
//   the job before it left. Two jobs never encode into one command buffer
//   at once.
// The submission thread waits for a batch with a counted semaphore before
// it commits the command buffers the jobs made, so commits follow the
// device's call order whatever order the jobs finish in. Semaphores come
// from a pool fenced by frame number: one is reused only after the GPU
// completed the frame that used it.
//
// Ownership: the main device owns its GraphicsJobsMetal, which owns the idle
// worker devices, the semaphores and the open parallel encoder. A job owns
// its command record and setup record and frees them; the worker goes back
// to the pool when the job ends.
// Threads: ExecuteAsync, the parallel-pass end and FreeUp run on the thread
// that drives the main device; job bodies on job threads (one worker device
// each). The pools' stacks and queue are lock-free; FreeUp's local array is
// the device thread's alone.
// Failures: none reported: an empty pool yields a new semaphore or worker.
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Threads/AtomicNode.h"
#include "Runtime/Threads/AtomicQueue.h"
#include "Runtime/Threads/AtomicStack.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace mtl { class ParallelRenderCommandEncoder; class RenderPassDescriptor; }
class GfxDeviceMetalBase;
class GfxCountedSemaphore;

// Items that may be reused once a fence value (a frame number) has passed.
// Push and FreeUp come from the device thread; Pop from any thread.
template <class T>
class GfxFencedPool
{
public:
    explicit GfxFencedPool(int spareNodes, T defaultItem = T()) : m_Default(defaultItem), m_Pending(CreateAtomicQueue(kMemGfxDevice))
    {
        for (int i = 0; i < spareNodes; ++i)
            m_Spare.Push(NewNode());
    }
    ~GfxFencedPool()
    {
        for (AtomicNode* n : m_Local)
            FreeNode(n);
        while (AtomicNode* n = m_Pending->Dequeue())
            FreeNode(n);
        DestroyAtomicQueue(m_Pending, kMemGfxDevice);
        for (AtomicStack* stack : {&m_Free, &m_Spare})
            while (AtomicNode* n = stack->Pop())
                FreeNode(n);
    }
    GfxFencedPool(const GfxFencedPool&) = delete;
    GfxFencedPool& operator=(const GfxFencedPool&) = delete;

    // Becomes reusable once FreeUp is given a fence value of at least `fence`.
    void Push(uint64_t fence, T item)
    {
        AtomicNode* node = m_Spare.Pop();
        if (node == nullptr)
            node = NewNode();
        node->SetData(0, reinterpret_cast<void*>(uintptr_t(fence)));
        node->SetData(1, reinterpret_cast<void*>(item));
        m_Pending->Enqueue(node);
    }
    // A reusable item, or the default item when none is.
    T Pop()
    {
        AtomicNode* node = m_Free.Pop();
        if (node == nullptr)
            return m_Default;
        T item = reinterpret_cast<T>(node->GetData(1));
        m_Spare.Push(node);
        return item;
    }
    // Frees, in push order, every pending item whose fence value is not
    // above `fence`, stopping at the first newer one (later ones wait even
    // when older: the order of pushes is the order of frames).
    void FreeUp(uint64_t fence)
    {
        while (AtomicNode* n = m_Pending->Dequeue())
            m_Local.push_back(n);
        size_t moved = 0;
        while (moved < m_Local.size() && uint64_t(uintptr_t(m_Local[moved]->GetData(0))) <= fence)
            m_Free.Push(m_Local[moved++]);
        m_Local.erase(m_Local.begin(), m_Local.begin() + std::ptrdiff_t(moved));
    }
    size_t GetPendingCount() const { return m_Local.size(); }

private:
    static AtomicNode* NewNode()
    {
        // Under the queue's label: a queue hands nodes back in other places.
        auto* node = static_cast<AtomicNode*>(ZELTO_MALLOC_ALIGNED(kMemGfxDevice, sizeof(AtomicNode), 8));
        node->Reset();
        return node;
    }
    static void FreeNode(AtomicNode* node) { ZELTO_FREE(kMemGfxDevice, node); }

    T m_Default;
    AtomicStack m_Free;
    AtomicQueue* m_Pending;
    AtomicStack m_Spare;
    std::vector<AtomicNode*> m_Local;
};

// Idle objects on a lock-free stack; Pop gives null when none is idle.
template <class T>
class GfxConcurrentPool
{
public:
    explicit GfxConcurrentPool(int spareNodes)
    {
        for (int i = 0; i < spareNodes; ++i)
            m_Spare.Push(NewNode());
    }
    ~GfxConcurrentPool()
    {
        for (AtomicStack* stack : {&m_Items, &m_Spare})
            while (AtomicNode* n = stack->Pop())
                ZELTO_FREE(kMemGfxDevice, n);
    }
    GfxConcurrentPool(const GfxConcurrentPool&) = delete;
    GfxConcurrentPool& operator=(const GfxConcurrentPool&) = delete;

    void Push(T* item)
    {
        AtomicNode* node = m_Spare.Pop();
        if (node == nullptr)
            node = NewNode();
        node->SetData(0, item);
        m_Items.Push(node);
    }
    T* Pop()
    {
        AtomicNode* node = m_Items.Pop();
        if (node == nullptr)
            return nullptr;
        T* item = static_cast<T*>(node->GetData(0));
        m_Spare.Push(node);
        return item;
    }

private:
    static AtomicNode* NewNode()
    {
        // Under the queue's label: a queue hands nodes back in other places.
        auto* node = static_cast<AtomicNode*>(ZELTO_MALLOC_ALIGNED(kMemGfxDevice, sizeof(AtomicNode), 8));
        node->Reset();
        return node;
    }
    AtomicStack m_Items;
    AtomicStack m_Spare;
};

// The main device's graphics-job state.
struct GraphicsJobsMetal
{
    GraphicsJobsMetal() : workers(64), semaphores(8) {}
    // Frees the idle workers and the semaphores (the device has synchronised
    // with its submission thread and every job has ended).
    ~GraphicsJobsMetal();

    // The open parallel pass: its encoder, the descriptor it was made with
    // and which colour attachments had a resolve texture when their store
    // action was deferred.
    std::shared_ptr<mtl::ParallelRenderCommandEncoder> parallelEncoder;
    std::shared_ptr<mtl::RenderPassDescriptor> parallelDescriptor;
    bool parallelHadResolve[8] = {};
    GfxConcurrentPool<GfxDeviceMetalBase> workers;
    GfxFencedPool<GfxCountedSemaphore*> semaphores;
    // Every worker and semaphore made, freed with the pools' owner.
    std::vector<GfxDeviceMetalBase*> allWorkers;
    std::vector<GfxCountedSemaphore*> allSemaphores;
};
