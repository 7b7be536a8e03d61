#include "Runtime/Misc/EndOfFrameCallbacks.h"

#include "Runtime/Core/RuntimeStatic.h"
#include "Runtime/Threads/AtomicQueue.h"

namespace
{
    RuntimeStatic<EndOfFrameCallbacks> s_EndOfFrameCallbacks(kMemManager, kDefaultMemoryAlignment, "Managers", "EndOfFrameCallbacks");

    // Payload: the callback, then the epoch of the drain it is due at.
    AtomicNode* NewNode(EndOfFrameCallback* callback, uint64_t due)
    {
        AtomicNode* node = static_cast<AtomicNode*>(ZELTO_MALLOC_ALIGNED(kMemManager, sizeof(AtomicNode), 16));
        node->Reset();
        node->SetData(0, callback);
        node->SetData(1, reinterpret_cast<void*>(uintptr_t(due)));
        return node;
    }
}

EndOfFrameCallbacks::EndOfFrameCallbacks()
{
    m_Queues[0] = CreateAtomicQueue(kMemManager);
    m_Queues[1] = CreateAtomicQueue(kMemManager);
}

EndOfFrameCallbacks::~EndOfFrameCallbacks()
{
    // Twice: a callback may enqueue more while the first round runs.
    for (int round = 0; round < 2; ++round)
    {
        const uint64_t epoch = m_Epoch.load(std::memory_order_relaxed);
        Drain(*m_Queues[epoch & 1], epoch, true);
        Drain(*m_Queues[(epoch + 1) & 1], epoch, true);
    }
    DestroyAtomicQueue(m_Queues[0], kMemManager);
    DestroyAtomicQueue(m_Queues[1], kMemManager);
}

void EndOfFrameCallbacks::Enqueue(EndOfFrameCallback* callback, bool nextFrame)
{
    if (callback == nullptr)
        return;
    // Whatever the caller published before this call is ordered before the
    // epoch read: a drain that ends the frame after this read cannot be the
    // one that runs a next-frame callback.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    const uint64_t due = m_Epoch.load(std::memory_order_seq_cst) + (nextFrame ? 1 : 0);
    m_Queues[due & 1]->Enqueue(NewNode(callback, due));
}

void EndOfFrameCallbacks::DequeAll()
{
    const uint64_t epoch = m_Epoch.load(std::memory_order_relaxed);
    Drain(*m_Queues[epoch & 1], epoch, false);
    m_Epoch.store(epoch + 1, std::memory_order_seq_cst);
}

void EndOfFrameCallbacks::Drain(AtomicQueue& queue, uint64_t epoch, bool runAll)
{
    // Callbacks not due yet go back after the drain (onto the queue of their
    // drain), so this loop ends even when they share this queue.
    AtomicNode* deferredFirst = nullptr;
    AtomicNode* deferredLast = nullptr;
    while (AtomicNode* node = queue.Dequeue())
    {
        EndOfFrameCallback* callback = static_cast<EndOfFrameCallback*>(node->GetData(0));
        const uint64_t due = uint64_t(reinterpret_cast<uintptr_t>(node->GetData(1)));
        if (!runAll && due > epoch)
        {
            node->SetNext(nullptr);
            if (deferredLast != nullptr)
                deferredLast->SetNext(node);
            else
                deferredFirst = node;
            deferredLast = node;
            continue;
        }
        ZELTO_FREE(kMemManager, node);
        (*callback)();
    }
    while (deferredFirst != nullptr)
    {
        AtomicNode* node = deferredFirst;
        deferredFirst = node->Next();
        const uint64_t due = uint64_t(reinterpret_cast<uintptr_t>(node->GetData(1)));
        m_Queues[due & 1]->Enqueue(node);
    }
}

EndOfFrameCallbacks& EndOfFrameCallbacks::Get()
{
    return *s_EndOfFrameCallbacks.EnsureInitialized();
}

EndOfFrameCallbacks* EndOfFrameCallbacks::GetIfExists()
{
    return s_EndOfFrameCallbacks.GetIfInitialized();
}
