/*
 * Collects version lists through a queue that any thread can fill. Each queued node carries a list
 * pointer and stands for one reference to that list. A collection drains the queue, drops the
 * reference of each list that is finished or released, and puts the others back with their nodes.
 * Emptied nodes go to a free stack that AddToGCQueue draws from, so steady use needs few
 * allocations.
 */
#include "Runtime/GfxDevice/GfxVersionManager.h"

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Core/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <limits>
#include <mutex>

namespace
{
    std::atomic<GfxVersionManager*> gVersionManager{nullptr};
    std::mutex gVersionManagerCreation;

    void CleanupGfxVersionManager(void*) { GfxVersionManager::DestroyInstance(); }
    RegisterRuntimeInitializeAndCleanup s_GfxVersionManagerCleanup(nullptr, CleanupGfxVersionManager);
}

GfxVersionManager* GfxVersionManager::Instance()
{
    GfxVersionManager* manager = gVersionManager.load(std::memory_order_acquire);
    if (manager != nullptr)
        return manager;
    std::lock_guard<std::mutex> lock(gVersionManagerCreation);
    // Checked again under the lock: another thread may have created the manager between the first
    // load and this point.
    manager = gVersionManager.load(std::memory_order_relaxed);
    if (manager == nullptr)
    {
        manager = ZELTO_NEW_ALIGNED(GfxVersionManager, kMemGfxDevice, 16)();
        gVersionManager.store(manager, std::memory_order_release);
    }
    return manager;
}

void GfxVersionManager::DestroyInstance()
{
    std::lock_guard<std::mutex> lock(gVersionManagerCreation);
    GfxVersionManager* manager = gVersionManager.exchange(nullptr, std::memory_order_acq_rel);
    if (manager != nullptr)
        ZELTO_DELETE(manager, kMemGfxDevice);
}

GfxVersionManager::GfxVersionManager()
    : m_Queue(CreateAtomicQueue(kMemGfxDevice))
{
}

GfxVersionManager::~GfxVersionManager()
{
    // With the largest version every list shrinks to at most one entry, so each node leaves the
    // queue for the free stack, which is emptied next.
    GarbageCollect(std::numeric_limits<unsigned long long>::max());
    while (AtomicNode* node = m_FreeNodes.Pop())
        ZELTO_FREE(kMemGfxDevice, node);
    DestroyAtomicQueue(m_Queue, kMemGfxDevice);
}

AtomicNode* GfxVersionManager::TakeNode()
{
    // Nodes on the free stack were reset when GarbageCollect put them there; only fresh memory
    // needs the Reset below.
    if (AtomicNode* node = m_FreeNodes.Pop())
        return node;
    AtomicNode* node = static_cast<AtomicNode*>(ZELTO_MALLOC_ALIGNED(kMemGfxDevice, sizeof(AtomicNode), 16));
    node->Reset();
    return node;
}

void GfxVersionManager::AddToGCQueue(GfxVersionList::Impl* list, bool callerHoldsReference)
{
    if (list == nullptr)
        return;
    // Taken before the node is enqueued, since another thread may dequeue it and drop the
    // reference at once.
    if (!callerHoldsReference)
        list->m_RefCount.fetch_add(1, std::memory_order_seq_cst);
    AtomicNode* node = TakeNode();
    node->SetNext(nullptr);
    node->SetData(0, list);
    m_Queue->Enqueue(node);
}

void GfxVersionManager::DropReference(GfxVersionList::Impl* list)
{
    // fetch_sub returns the count before the subtraction, so 1 means this was the last reference.
    // A list queued for collection and then released has two nodes and a count of 2: the first
    // drop leaves 1, the second deletes it.
    if (list->m_RefCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
        ZELTO_DELETE(list, kMemGfxDevice);
}

void GfxVersionManager::GarbageCollect(unsigned long long safeVersion)
{
    Mutex::AutoLock lock(m_CollectMutex);
    // Only the nodes present now: lists queued while collecting wait for the
    // next collection. The dequeued node is not the one enqueued (the queue
    // keeps a dummy), so the list travels in the payload.
    dynamic_array<AtomicNode*> pending(kMemTempAlloc);
    while (AtomicNode* node = m_Queue->Dequeue())
        pending.push_back(node);
    dynamic_array<AtomicNode*> kept(kMemTempAlloc);
    kept.reserve(16);
    for (AtomicNode* node : pending)
    {
        GfxVersionList::Impl* list = static_cast<GfxVersionList::Impl*>(node->GetData(0));
        // A released list is not trimmed here; its destructor disposes the remaining entries once
        // the last reference goes.
        if (list->IsReleased() || list->GarbageCollect(safeVersion))
        {
            DropReference(list);
            node->Reset();
            m_FreeNodes.Push(node);
        }
        else
        {
            kept.push_back(node);
        }
    }
    for (AtomicNode* node : kept)
    {
        // The node still carries its list and its reference, so neither is set again.
        node->SetNext(nullptr);
        m_Queue->Enqueue(node);
    }
}
