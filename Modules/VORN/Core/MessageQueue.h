#pragma once
// The low-level transport's message queue between exactly one producer
// thread and one consumer thread, without a lock: the consumer's position
// is the last node it consumed and doubles as the queue's dummy head, and
// the producer reuses the nodes the consumer has passed (from its first free
// node up to that position) before it allocates new ones.
//
// A shared 32-bit counter (the owner's, may be null) counts the messages in
// flight: one up per push, one down per pop.
//
// Ownership: the queue owns its nodes (VORN memory label), never the
// payloads. Threads: ProducerPushBack on the producer thread only,
// ConsumerPopFront on the consumer thread only; destruction when both are
// done.
#include "Runtime/Allocator/MemoryMacros.h"

#include <atomic>
#include <cstdint>

namespace VORN
{
template<class T>
class MessageQueue
{
public:
    explicit MessageQueue(std::atomic<int32_t>* sharedCounter = nullptr) : m_SharedCounter(sharedCounter)
    {
        Node* dummy = NewNode();
        dummy->next.store(nullptr, std::memory_order_relaxed);
        m_Tail = dummy;
        m_FirstFree = dummy;
        m_CachedConsumer = dummy;
        m_Consumer.store(dummy, std::memory_order_relaxed);
    }
    ~MessageQueue()
    {
        for (Node* node = m_FirstFree; node != nullptr;)
        {
            Node* next = node->next.load(std::memory_order_relaxed);
            ZELTO_FREE(kMemVorn, node);
            node = next;
        }
    }
    MessageQueue(const MessageQueue&) = delete;
    MessageQueue& operator=(const MessageQueue&) = delete;

    bool ProducerPushBack(T* payload)
    {
        Node* node = ObtainNode();
        if (node == nullptr)
            return false;
        node->next.store(nullptr, std::memory_order_relaxed);
        node->payload = payload;
        if (m_SharedCounter != nullptr)
            m_SharedCounter->fetch_add(1, std::memory_order_relaxed);
        // The payload is visible before the node is linked.
        m_Tail->next.store(node, std::memory_order_release);
        m_Tail = node;
        return true;
    }

    // Null when empty.
    T* ConsumerPopFront()
    {
        Node* position = m_Consumer.load(std::memory_order_relaxed);
        Node* next = position->next.load(std::memory_order_acquire);
        if (next == nullptr)
            return nullptr;
        T* payload = next->payload;
        // The producer may reuse `position` once this store is seen.
        m_Consumer.store(next, std::memory_order_release);
        if (m_SharedCounter != nullptr)
            m_SharedCounter->fetch_sub(1, std::memory_order_relaxed);
        return payload;
    }

    // Producer side: how many nodes were allocated (the dummy included).
    uint32_t AllocatedNodes() const { return m_Allocated; }

private:
    struct alignas(16) Node
    {
        std::atomic<Node*> next;
        T* payload;
    };
    static_assert(sizeof(Node) == 16, "a node is two pointers");

    Node* NewNode()
    {
        void* memory = ZELTO_MALLOC_ALIGNED(kMemVorn, sizeof(Node), 16);
        ++m_Allocated;
        return new (memory) Node{{nullptr}, nullptr};
    }
    Node* ObtainNode()
    {
        if (m_FirstFree == m_CachedConsumer)
        {
            m_CachedConsumer = m_Consumer.load(std::memory_order_acquire);
            if (m_FirstFree == m_CachedConsumer)
            {
                // Appended at the tail's end of the chain later; it joins the
                // free range once consumed.
                return NewNode();
            }
        }
        Node* node = m_FirstFree;
        m_FirstFree = node->next.load(std::memory_order_relaxed);
        return node;
    }

    // Producer side.
    Node* m_Tail;
    Node* m_FirstFree;
    Node* m_CachedConsumer;
    uint32_t m_Allocated = 0;
    std::atomic<int32_t>* m_SharedCounter;
    // Consumer side, on its own cache line.
    alignas(64) std::atomic<Node*> m_Consumer;
};
} // namespace VORN
