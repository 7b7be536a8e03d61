#pragma once
// A lock-free pool of records for the asynchronous upload paths: records are
// taken and given back from any thread without a lock, made on demand when
// the pool runs dry, and freed only when the pool is destroyed.
//
// T must begin with an AtomicNode (the pool links records through it while
// they are free) and be default-constructible. Every record the pool made is
// also chained through a second link of its own, so destruction frees all of
// them, wherever they are; the owner must make sure none is in use then.
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Threads/AtomicStack.h"

#include <atomic>
#include <new>


template<class T>
class AsyncUploadFreeList
{
public:
    AsyncUploadFreeList(int initialCount, MemLabelId label) : m_Label(label)
    {
        for (int i = 0; i < initialCount; ++i)
            Put(Make());
    }
    ~AsyncUploadFreeList()
    {
        Entry* entry = m_All.load(std::memory_order_acquire);
        while (entry != nullptr)
        {
            Entry* next = entry->allNext;
            entry->~Entry();
            ZELTO_FREE(m_Label, entry);
            entry = next;
        }
    }
    AsyncUploadFreeList(const AsyncUploadFreeList&) = delete;
    AsyncUploadFreeList& operator=(const AsyncUploadFreeList&) = delete;

    // A free record (made when none is free). Its fields keep what the last
    // user left in them.
    T* Get()
    {
        if (AtomicNode* node = m_Free.Pop())
            return &reinterpret_cast<Entry*>(node)->value;
        return &Make()->value;
    }
    void Put(T* value)
    {
        m_Free.Push(reinterpret_cast<AtomicNode*>(EntryOf(value)));
    }
    int GetCreatedCount() const { return m_Created.load(std::memory_order_relaxed); }

private:
    struct Entry
    {
        T value;
        Entry* allNext = nullptr;
    };
    static Entry* EntryOf(T* value) { return reinterpret_cast<Entry*>(value); }

    Entry* Make()
    {
        void* memory = ZELTO_MALLOC_ALIGNED(m_Label, sizeof(Entry), 16);
        Entry* entry = new (memory) Entry();
        Entry* head = m_All.load(std::memory_order_relaxed);
        do
            entry->allNext = head;
        while (!m_All.compare_exchange_weak(head, entry, std::memory_order_release, std::memory_order_relaxed));
        m_Created.fetch_add(1, std::memory_order_relaxed);
        return entry;
    }
    void Put(Entry* entry) { m_Free.Push(reinterpret_cast<AtomicNode*>(entry)); }

    AtomicStack m_Free;
    std::atomic<Entry*> m_All{ nullptr };
    std::atomic<int> m_Created{ 0 };
    MemLabelId m_Label;
};
