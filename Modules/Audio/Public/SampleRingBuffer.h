#pragma once
// A fixed ring of samples between one producer thread and one consumer
// thread, needing no lock: each side owns one counter, reads the other's
// with acquire and publishes its own with release after copying. Counters
// only grow; a counter's slot is counter mod capacity. The storage is
// allocated once, at construction, under the given label; a capacity of 0
// makes every transfer move nothing.
//
// Layers: fixed_ringbuffer_base holds the counters (each on its own cache
// line) and the storage, tuple_ringbuffer_mixin the tuple width (samples per
// frame, for frame-wise drops), queue_ringbuffer_mixin the transfers.
#include "Runtime/Allocator/MemoryMacros.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

template<class T>
class fixed_ringbuffer_base
{
public:
    fixed_ringbuffer_base(size_t capacity, MemLabelId label) : m_Capacity(capacity), m_Label(label)
    {
        if (capacity != 0)
            m_Data = static_cast<T*>(ZELTO_MALLOC_ALIGNED(label, capacity * sizeof(T), 64));
    }
    ~fixed_ringbuffer_base()
    {
        if (m_Data != nullptr)
            ZELTO_FREE(m_Label, m_Data);
    }
    fixed_ringbuffer_base(const fixed_ringbuffer_base&) = delete;
    fixed_ringbuffer_base& operator=(const fixed_ringbuffer_base&) = delete;

    size_t capacity() const { return m_Capacity; }
    // Queued samples as the consumer sees them.
    size_t size() const
    {
        return size_t(m_Write.load(std::memory_order_acquire) - m_Read.load(std::memory_order_acquire));
    }
    size_t free_space() const { return m_Capacity - size(); }
    // Queued samples readable without wrapping.
    size_t contiguous_read_size() const
    {
        if (m_Capacity == 0)
            return 0;
        const uint64_t read = m_Read.load(std::memory_order_relaxed);
        const uint64_t queued = m_Write.load(std::memory_order_acquire) - read;
        return size_t(std::min<uint64_t>(m_Capacity - read % m_Capacity, queued));
    }

protected:
    alignas(64) std::atomic<uint64_t> m_Read{0};
    alignas(64) std::atomic<uint64_t> m_Write{0};
    alignas(64) T* m_Data = nullptr;
    size_t m_Capacity;
    MemLabelId m_Label;
};

template<class Base>
class tuple_ringbuffer_mixin : public Base
{
public:
    tuple_ringbuffer_mixin(size_t capacity, size_t tupleSize, MemLabelId label) : Base(capacity, label), m_TupleSize(tupleSize) {}
    size_t tuple_size() const { return m_TupleSize; }

protected:
    size_t m_TupleSize;
};

template<class Base, class T>
class queue_ringbuffer_mixin : public Base
{
public:
    using Base::Base;

    // Producer: copies as many of [begin, end) as fit; returns samples moved.
    size_t push_range(const T* begin, const T* end)
    {
        size_t moved = 0;
        size_t left = size_t(end - begin);
        while (left != 0 && this->m_Capacity != 0)
        {
            const uint64_t write = this->m_Write.load(std::memory_order_relaxed);
            const uint64_t read = this->m_Read.load(std::memory_order_acquire);
            const size_t freeSamples = this->m_Capacity - size_t(write - read);
            const size_t n = std::min({size_t(this->m_Capacity - write % this->m_Capacity), freeSamples, left});
            if (n == 0)
                break;
            std::memcpy(this->m_Data + write % this->m_Capacity, begin + moved, n * sizeof(T));
            this->m_Write.fetch_add(n, std::memory_order_release);
            moved += n;
            left -= n;
        }
        return moved;
    }

    // Consumer: copies up to end - begin queued samples out; returns samples moved.
    size_t pop_range(T* begin, T* end) { return Take(begin, size_t(end - begin)); }

    // Consumer: discards up to frames tuples without copying; returns tuples dropped.
    size_t drop_tuples(size_t frames)
    {
        if (this->m_TupleSize == 0)
            return 0;
        return Take(nullptr, frames * this->m_TupleSize) / this->m_TupleSize;
    }

private:
    size_t Take(T* out, size_t wanted)
    {
        size_t moved = 0;
        while (wanted != 0 && this->m_Capacity != 0)
        {
            const uint64_t read = this->m_Read.load(std::memory_order_relaxed);
            const uint64_t write = this->m_Write.load(std::memory_order_acquire);
            const size_t n = std::min({size_t(this->m_Capacity - read % this->m_Capacity), size_t(write - read), wanted});
            if (n == 0)
                break;
            if (out != nullptr)
                std::memcpy(out + moved, this->m_Data + read % this->m_Capacity, n * sizeof(T));
            this->m_Read.fetch_add(n, std::memory_order_release);
            moved += n;
            wanted -= n;
        }
        return moved;
    }
};

typedef queue_ringbuffer_mixin<tuple_ringbuffer_mixin<fixed_ringbuffer_base<float>>, float> SampleRingBuffer;
