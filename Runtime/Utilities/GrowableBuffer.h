#pragma once
// A byte buffer that rendering command buffers write their commands into.
// The data is 64-byte aligned so that commands can be read back in whole
// cache lines.
#include "Runtime/Allocator/MemoryMacros.h"
#include <cstddef>
#include <cstring>

class GrowableBuffer
{
public:
    enum { kAlignment = 64 };

    // initialSize is the first reservation and the smallest growth step.
    explicit GrowableBuffer(MemLabelId label = kMemDefault, size_t initialSize = 4096)
        : m_Label(label), m_Data(nullptr), m_ReservedSize(0), m_UsedSize(0), m_InitialSize(initialSize) {}
    // A copy reserves as much as the source and copies the used bytes.
    GrowableBuffer(const GrowableBuffer& other);
    GrowableBuffer& operator=(const GrowableBuffer&) = delete;
    ~GrowableBuffer();

    // Makes room for at least size bytes in total.
    void Reserve(size_t size);
    // Appends size uninitialised bytes and returns where they start; the
    // pointer is valid until the next call that grows the buffer.
    void* Grow(size_t size);
    void WriteData(const void* data, size_t size)
    {
        if (size != 0)
            std::memcpy(Grow(size), data, size);
    }
    template<class T>
    void WriteValue(const T& value) { WriteData(&value, sizeof(T)); }

    // Forgets the contents and keeps the memory.
    void Clear() { m_UsedSize = 0; }
    // Frees the memory.
    void Reset();

    void* GetData() { return m_Data; }
    const void* GetData() const { return m_Data; }
    size_t GetUsedSize() const { return m_UsedSize; }
    size_t GetReservedSize() const { return m_ReservedSize; }
    size_t GetInitialSize() const { return m_InitialSize; }
    MemLabelId GetMemoryLabel() const { return m_Label; }

private:
    MemLabelId m_Label;
    void* m_Data;
    size_t m_ReservedSize;
    size_t m_UsedSize;
    size_t m_InitialSize;
};
