// System.Collections.Generic.Queue`1 seen from C++.
#pragma once

#include "Platform/Pelmar/ScriptCollection.h"

namespace pelmar
{
// ---- Queue`1 -----------------------------------------------------------------

// System.Collections.Generic.Queue`1: a ring over one array, first in first
// out. Not thread-safe by itself; queues shared between threads are guarded
// with the queue object's monitor.
struct PelmarQueue
{
    PelmarObject object;
    PelmarArray* array; // T[]
    int32_t head;       // index of the oldest item
    int32_t size;
    int32_t version;
};

template<class T>
class QueueRef
{
public:
    QueueRef(PelmarQueue* queue = nullptr) : m_Queue(queue) {}
    static PelmarClass* Class()
    {
        PelmarClass* argument = ClassOf<T>();
        return InflateClass("System.Collections.Generic", "Queue`1", &argument, 1);
    }
    static QueueRef New() { return QueueRef(reinterpret_cast<PelmarQueue*>(pelmar_object_new(Class()))); }

    PelmarQueue* Get() const { return m_Queue; }
    int32_t Count() const { return Checked()->size; }
    void Enqueue(const T& item) const
    {
        PelmarQueue* q = Checked();
        const size_t capacity = q->array ? q->array->length : 0;
        if (static_cast<size_t>(q->size) == capacity)
        {
            ArrayRef<T> grown = ArrayRef<T>::New(detail::GrownCapacity(capacity));
            for (int32_t i = 0; i < q->size; ++i)
                grown.Set(static_cast<size_t>(i), Items()[Slot(i)]);
            StoreReference(&q->object, &q->array, grown.Get());
            q->head = 0;
        }
        StoreElement(&q->array->object, Items() + Slot(q->size), item);
        ++q->size;
        ++q->version;
    }
    // System.InvalidOperationException on an empty queue.
    T Dequeue() const
    {
        T item{};
        if (!TryDequeue(item))
            Throw("InvalidOperationException", "Queue empty.");
        return item;
    }
    bool TryDequeue(T& item) const
    {
        PelmarQueue* q = Checked();
        if (q->size == 0)
            return false;
        T* slot = Items() + q->head;
        item = *slot;
        StoreElement(&q->array->object, slot, T{}); // the collector must not keep it
        q->head = static_cast<int32_t>(Slot(1));
        --q->size;
        ++q->version;
        return true;
    }
    T Peek() const
    {
        if (Count() == 0)
            Throw("InvalidOperationException", "Queue empty.");
        return Items()[m_Queue->head];
    }
    void Clear() const
    {
        PelmarQueue* q = Checked();
        for (int32_t i = 0; i < q->size; ++i)
            StoreElement(&q->array->object, Items() + Slot(i), T{});
        q->head = 0;
        q->size = 0;
        ++q->version;
    }

private:
    PelmarQueue* Checked() const
    {
        if (!m_Queue)
            ThrowNullReference();
        return m_Queue;
    }
    // The ring's index of the item `offset` places after the head; offset
    // never exceeds the capacity, so one subtraction wraps it.
    size_t Slot(int32_t offset) const
    {
        const size_t slot = static_cast<size_t>(m_Queue->head) + static_cast<size_t>(offset);
        const size_t capacity = m_Queue->array->length;
        return slot >= capacity ? slot - capacity : slot;
    }
    T* Items() const
    {
        return reinterpret_cast<T*>(reinterpret_cast<char*>(m_Queue->array) + PELMAR_ARRAY_HEADER_SIZE);
    }

    PelmarQueue* m_Queue;
};

template<class T>
struct ScriptClassTraits<QueueRef<T>>
{
    static constexpr uint8_t kTypeCode = PELMAR_TYPE_GENERICINST;
    static PelmarClass* Class() { return QueueRef<T>::Class(); }
};
} // namespace pelmar
