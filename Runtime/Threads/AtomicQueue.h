#pragma once
// Lock-free first-in-first-out queue of AtomicNodes: any number of producers
// and consumers. It always holds one dummy node and is empty when the dummy
// has no successor.
//
// Dequeue does not hand back the node that was enqueued: the enqueued node
// stays in the queue as the new dummy, and the old dummy leaves carrying its
// payload. Callers that identify records by node re-bind the payload's owner
// to the node they get back. Because nodes change hands like this, every node
// given to a queue must be allocated under the queue's label.
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Threads/AtomicNode.h"

// 16-byte aligned for the head swap; CreateAtomicQueue gives it a cache line
// of its own.
class alignas(16) AtomicQueue
{
public:
    // The queue starts with `dummy` as its only node.
    explicit AtomicQueue(AtomicNode* dummy, MemLabelId label);
    AtomicQueue(const AtomicQueue&) = delete;
    AtomicQueue& operator=(const AtomicQueue&) = delete;

    bool IsEmpty() const
    {
        const AtomicNode* head = reinterpret_cast<const AtomicNode*>(atomic_detail::LoadPointer(&m_Head));
        return head->Next() == nullptr;
    }

    void Enqueue(AtomicNode* node) { EnqueueAll(node, node); }

    // Appends a chain linked from first to last.
    void EnqueueAll(AtomicNode* first, AtomicNode* last)
    {
        last->Link(nullptr);
        AtomicNode* previous = __atomic_exchange_n(&m_Tail, last, __ATOMIC_ACQ_REL);
        // Until this store consumers see the queue end at `previous`.
        previous->PublishNext(first);
    }

    // A node carrying the payload of the first queued node, or null.
    AtomicNode* Dequeue()
    {
        using namespace atomic_detail;
        Word128 seen = LoadGuess(&m_Head);
        for (;;)
        {
            AtomicNode* head = reinterpret_cast<AtomicNode*>(PointerOf(seen));
            AtomicNode* next = head->Next();
            if (next == nullptr)
            {
                // Only report empty if `head` was still the dummy when its
                // link was read; a recycled node would say so falsely.
                const Word128 now = LoadGuess(&m_Head);
                if (now == seen)
                    return nullptr;
                seen = now;
                continue;
            }
            void* payload0 = next->GetData(0);
            void* payload1 = next->GetData(1);
            void* payload2 = next->GetData(2);
            const Word128 found = CompareExchange(&m_Head, seen, Pack(reinterpret_cast<uint64_t>(next), TagOf(seen) + 1));
            if (found == seen)
            {
                head->SetData(0, payload0);
                head->SetData(1, payload1);
                head->SetData(2, payload2);
                return head;
            }
            seen = found;
        }
    }

    MemLabelId GetMemoryLabel() const { return m_MemoryLabel; }

private:
    friend void DestroyAtomicQueue(AtomicQueue* queue, MemLabelId label);

    // The dummy node and a modification counter, swapped as one.
    atomic_detail::PointerPair m_Head;
    AtomicNode* m_Tail;
    MemLabelId m_MemoryLabel;
};

// The queue object (own cache line) and its first dummy node, both under
// `label`.
AtomicQueue* CreateAtomicQueue(MemLabelId label);
// Frees the remaining dummy node and the queue. Null is allowed.
void DestroyAtomicQueue(AtomicQueue* queue, MemLabelId label);
