#pragma once
// Holds version lists (GfxVersionList.h) until the GPU has finished every
// frame that could still use their older versions, then lets each list drop
// what it can and frees released lists.
//
// One per process, created on first use and destroyed at runtime clean-up
// (after collecting everything). Lists are queued from any thread through a
// lock-free queue; one thread at a time calls `GarbageCollect` (the device,
// once per frame, with the newest frame version the GPU finished).
#include "Runtime/GfxDevice/GfxVersionList.h"
#include "Runtime/Threads/AtomicQueue.h"
#include "Runtime/Threads/AtomicStack.h"
#include "Runtime/Threads/Mutex.h"
#include <cstdint>

class GfxVersionManager
{
public:
    GfxVersionManager();
    // Collects with the largest version (every list finished) and frees the
    // spare nodes.
    ~GfxVersionManager();
    GfxVersionManager(const GfxVersionManager&) = delete;
    GfxVersionManager& operator=(const GfxVersionManager&) = delete;

    // The process's manager, created on first call. Never null.
    static GfxVersionManager* Instance();
    // Destroys the process's manager (runtime clean-up; tests). The next
    // Instance() creates a new one.
    static void DestroyInstance();

    // Queues the list. Unless `callerHoldsReference`, a reference is taken
    // for the queue; the queue's reference is dropped when the list is
    // collected for good. Null is ignored.
    void AddToGCQueue(GfxVersionList::Impl* list, bool callerHoldsReference);
    // Lets every queued list collect up to `safeVersion`; released lists and
    // lists left with at most one entry leave the queue (the last reference
    // frees the list); others stay, in their order.
    void GarbageCollect(unsigned long long safeVersion);

private:
    AtomicNode* TakeNode();
    static void DropReference(GfxVersionList::Impl* list);

    AtomicStack m_FreeNodes;
    AtomicQueue* m_Queue;
    // One collection at a time, should two threads ever collect.
    Mutex m_CollectMutex;
};
