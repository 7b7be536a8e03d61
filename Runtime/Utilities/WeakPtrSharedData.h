#pragma once
// The shared record behind weak pointers: the label it was allocated under
// and a reference count starting at 1. It is released through the memory
// manager under its own label; deleting it with the global delete is a
// programming error that stops at the debug trap.
#include "Runtime/Allocator/MemoryMacros.h"
#include <cstdint>

class WeakPtrSharedData
{
public:
    explicit WeakPtrSharedData(MemLabelId label) : m_Label(label), m_RefCount(1) {}
    virtual ~WeakPtrSharedData();

    // Allocates a record under label.
    static WeakPtrSharedData* Create(MemLabelId label);

    void Retain() { __atomic_add_fetch(&m_RefCount, 1, __ATOMIC_SEQ_CST); }
    // Destroys and frees the record under its label when the last reference goes.
    void Release();

    int32_t GetRefCount() const { return __atomic_load_n(&m_RefCount, __ATOMIC_SEQ_CST); }
    MemLabelId GetMemoryLabel() const { return m_Label; }

    // The deleting destructors land here.
    static void operator delete(void* ptr);

private:
    MemLabelId m_Label;
    int32_t m_RefCount;
};
