#pragma once
// Base of reference-counted objects shared between threads: the memory label
// the object was allocated under and an atomic count that starts at 1 (the
// creator's reference). The release that brings the count to 0 runs the
// virtual destructor and frees the object under its label, on whichever
// thread released last. T is the class that derives from this one; it must
// be allocated with ZELTO_NEW / ZELTO_NEW_ALIGNED under the label it passes.
#include "Runtime/Allocator/MemoryMacros.h"

#include <atomic>
#include <cstdint>

template<class T>
class ThreadSharedObject
{
public:
    explicit ThreadSharedObject(MemLabelId label) : m_Label(label), m_RefCount(1) {}
    ThreadSharedObject(const ThreadSharedObject&) = delete;
    ThreadSharedObject& operator=(const ThreadSharedObject&) = delete;

    void Retain() const { m_RefCount.fetch_add(1, std::memory_order_relaxed); }
    void Release() const
    {
        if (m_RefCount.fetch_sub(1, std::memory_order_acq_rel) != 1)
            return;
        T* self = static_cast<T*>(const_cast<ThreadSharedObject*>(this));
        const MemLabelId label = m_Label;
        delete_internal(self, label, __FILE__, __LINE__);
    }
    int32_t GetRefCount() const { return m_RefCount.load(std::memory_order_acquire); }
    MemLabelId GetMemoryLabel() const { return m_Label; }

    // The last Release destroys the object; nothing else should.
    virtual ~ThreadSharedObject() = default;

private:
    MemLabelId m_Label;
    mutable std::atomic<int32_t> m_RefCount;
};
