#pragma once
// An unbounded single-producer, single-consumer queue: a chain of fixed-size
// ring nodes, each twice the size of the one before (up to a maximum total).
// A full node is never overwritten; the writer links a bigger node instead,
// and the reader frees a node once it has moved past it.
//
// Threads: exactly one writer thread (write_ptr / write_commit) and one
// reader thread (read_ptr / read_commit). No lock: a slot is published by the
// release add to the write counter after it was filled, and handed back by
// the release add to the read counter after it was consumed. The counters of
// a node live on separate cache lines so the two threads do not contend.
// Nodes are allocated by the writer only and freed by the reader only (or by
// the destructor, once both threads are done). T must be trivially copyable.
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Utilities/dynamic_array.h"
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>

template<class T>
class dynamic_ringbuffer_base
{
    static_assert(std::is_trivially_copyable<T>::value, "ring elements are copied as bytes");

public:
    struct alignas(64) node
    {
        explicit node(size_t capacity, MemLabelId label) : read(0), write(0), data(label), next(nullptr)
        {
            data.resize_uninitialized(capacity);
        }

        std::atomic<uint64_t> read;
        char readLine[64 - sizeof(std::atomic<uint64_t>)];
        std::atomic<uint64_t> write;
        char writeLine[64 - sizeof(std::atomic<uint64_t>)];
        dynamic_array<T> data;
        std::atomic<node*> next;

        size_t capacity() const { return data.size(); }
        size_t slot(uint64_t counter) const { return capacity() == 0 ? 0 : static_cast<size_t>(counter % capacity()); }
    };

    dynamic_ringbuffer_base(size_t firstCapacity, size_t maxCapacity, MemLabelId label)
        : m_MaxCapacity(maxCapacity), m_Label(label), m_TotalCapacity(0)
    {
        node* first = NewNode(firstCapacity);
        m_Head.store(first, std::memory_order_relaxed);
        m_Tail.store(first, std::memory_order_relaxed);
    }

    ~dynamic_ringbuffer_base()
    {
        node* n = m_Head.load(std::memory_order_acquire);
        while (n != nullptr)
        {
            node* next = n->next.load(std::memory_order_acquire);
            ZELTO_DELETE(n, m_Label);
            n = next;
        }
    }

    dynamic_ringbuffer_base(const dynamic_ringbuffer_base&) = delete;
    dynamic_ringbuffer_base& operator=(const dynamic_ringbuffer_base&) = delete;

    // Writer: the first free slot, count reduced to the contiguous free slots
    // granted. 0 granted means the maximum total capacity is reached.
    T* write_ptr(size_t& count)
    {
        node* tail = m_Tail.load(std::memory_order_relaxed);
        size_t granted = WritableIn(*tail, count);
        if (count > 0 && granted == 0 && m_TotalCapacity.load(std::memory_order_relaxed) < m_MaxCapacity)
        {
            size_t doubled = tail->capacity() * 2;
            node* grown = NewNode(doubled < m_MaxCapacity ? doubled : m_MaxCapacity);
            // Linked before anything is written into it; the reader moves on
            // only after finding the old node empty.
            tail->next.store(grown, std::memory_order_release);
            m_Tail.store(grown, std::memory_order_relaxed);
            tail = grown;
            granted = WritableIn(*tail, count);
        }
        count = granted;
        return tail->data.data() + tail->slot(tail->write.load(std::memory_order_relaxed));
    }

    // Writer: publishes count slots filled after write_ptr.
    void write_commit(size_t count)
    {
        m_Tail.load(std::memory_order_relaxed)->write.fetch_add(count, std::memory_order_release);
    }

    // Reader: the first filled slot, count reduced to the contiguous filled
    // slots granted (0: nothing to read now).
    T* read_ptr(size_t& count)
    {
        node* head = m_Head.load(std::memory_order_relaxed);
        size_t granted = ReadableIn(*head, count);
        if (count > 0 && granted == 0)
        {
            node* next = head->next.load(std::memory_order_acquire);
            if (next != nullptr)
            {
                // The writer may have finished filling this node before it
                // linked the next one: look once more before leaving it.
                granted = ReadableIn(*head, count);
                if (granted == 0)
                {
                    m_Head.store(next, std::memory_order_relaxed);
                    m_TotalCapacity.fetch_sub(head->capacity(), std::memory_order_relaxed);
                    ZELTO_DELETE(head, m_Label);
                    head = next;
                    granted = ReadableIn(*head, count);
                }
            }
        }
        count = granted;
        return head->data.data() + head->slot(head->read.load(std::memory_order_relaxed));
    }

    // Reader: hands back count slots consumed after read_ptr.
    void read_commit(size_t count)
    {
        m_Head.load(std::memory_order_relaxed)->read.fetch_add(count, std::memory_order_release);
    }

    // The sum of the capacities of the linked nodes; may change while read.
    size_t total_capacity() const { return m_TotalCapacity.load(std::memory_order_relaxed); }
    size_t max_capacity() const { return m_MaxCapacity; }

private:
    node* NewNode(size_t capacity)
    {
        node* n = ZELTO_NEW_ALIGNED(node, m_Label, 64)(capacity, m_Label);
        m_TotalCapacity.fetch_add(capacity, std::memory_order_relaxed);
        return n;
    }

    static size_t WritableIn(node& n, size_t count)
    {
        const uint64_t read = n.read.load(std::memory_order_acquire);
        const uint64_t write = n.write.load(std::memory_order_relaxed);
        const size_t cap = n.capacity();
        const size_t toEnd = cap - n.slot(write);
        const size_t free = static_cast<size_t>(cap + read - write);
        const size_t contiguous = toEnd < free ? toEnd : free;
        return count < contiguous ? count : contiguous;
    }

    static size_t ReadableIn(node& n, size_t count)
    {
        const uint64_t write = n.write.load(std::memory_order_acquire);
        const uint64_t read = n.read.load(std::memory_order_relaxed);
        const size_t cap = n.capacity();
        const size_t toEnd = cap - n.slot(read);
        const size_t filled = static_cast<size_t>(write - read);
        const size_t contiguous = toEnd < filled ? toEnd : filled;
        return count < contiguous ? count : contiguous;
    }

    size_t m_MaxCapacity;
    MemLabelId m_Label;
    std::atomic<node*> m_Head;
    std::atomic<node*> m_Tail;
    std::atomic<size_t> m_TotalCapacity;
};
