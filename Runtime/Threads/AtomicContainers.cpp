#include "Runtime/Threads/AtomicQueue.h"
#include "Runtime/Threads/AtomicStack.h"
#include "Runtime/Logging/LogAssert.h"

static_assert(alignof(AtomicStack) == 16 && alignof(AtomicQueue) == 16, "the 16-byte compare-and-swap needs 16-byte alignment");

namespace
{
    // A whole 64-byte line, so that no other allocation shares the line the
    // hot words sit on.
    const size_t kCacheLine = 64;
    constexpr size_t CacheLineSize(size_t size) { return (size + kCacheLine - 1) / kCacheLine * kCacheLine; }
}
static_assert(sizeof(AtomicNode) == 4 * sizeof(void*) && alignof(AtomicNode) == alignof(void*), "a node is a link and three payload words");

AtomicStack* CreateAtomicStack()
{
    void* memory = ZELTO_MALLOC_ALIGNED(kMemThread, CacheLineSize(sizeof(AtomicStack)), kCacheLine);
    return memory != nullptr ? new (memory) AtomicStack() : nullptr;
}

void DestroyAtomicStack(AtomicStack* stack)
{
    if (stack != nullptr)
        ZELTO_DELETE(stack, kMemThread);
}

AtomicQueue::AtomicQueue(AtomicNode* dummy, MemLabelId label)
    : m_Tail(dummy)
    , m_MemoryLabel(label)
{
    dummy->Link(nullptr);
    m_Head.pointer = reinterpret_cast<uint64_t>(dummy);
    m_Head.tag = 0;
}

AtomicQueue* CreateAtomicQueue(MemLabelId label)
{
    AtomicNode* dummy = static_cast<AtomicNode*>(ZELTO_MALLOC_ALIGNED(label, sizeof(AtomicNode), 8));
    if (dummy == nullptr)
        return nullptr;
    dummy->Reset();
    void* memory = ZELTO_MALLOC_ALIGNED(label, CacheLineSize(sizeof(AtomicQueue)), kCacheLine);
    if (memory == nullptr)
    {
        ZELTO_FREE(label, dummy);
        return nullptr;
    }
    return new (memory) AtomicQueue(dummy, label);
}

void DestroyAtomicQueue(AtomicQueue* queue, MemLabelId label)
{
    if (queue == nullptr)
        return;
    // The queue owns exactly one node, the current dummy at the head. In an
    // empty queue that is also the tail; in a non-empty one the tail is a
    // node still linked behind it, which the caller handed over and may free
    // itself, so only the head is freed.
    AtomicNode* head = reinterpret_cast<AtomicNode*>(queue->m_Head.pointer);
    if (head->Next() != nullptr)
        WarningStringMsg("AtomicQueue destroyed while not empty; queued nodes are left to their owner");
    ZELTO_FREE(label, head);
    ZELTO_DELETE(queue, label);
}
