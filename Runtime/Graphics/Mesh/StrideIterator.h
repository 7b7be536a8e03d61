#pragma once
// A pointer that steps by a byte stride: walks one channel of an interleaved
// vertex stream. A null iterator (pointer null, stride 0) means the channel
// is not there in the form asked for.
#include <cstddef>
#include <cstdint>

template<class T>
class StrideIterator
{
public:
    StrideIterator() = default;
    StrideIterator(void* pointer, size_t stride) : m_Pointer(static_cast<uint8_t*>(pointer)), m_Stride(stride) {}

    T& operator*() const { return *reinterpret_cast<T*>(m_Pointer); }
    T* operator->() const { return reinterpret_cast<T*>(m_Pointer); }
    T& operator[](size_t i) const { return *reinterpret_cast<T*>(m_Pointer + i * m_Stride); }
    StrideIterator& operator++()
    {
        m_Pointer += m_Stride;
        return *this;
    }
    StrideIterator operator+(size_t n) const { return StrideIterator(m_Pointer + n * m_Stride, m_Stride); }
    bool operator==(const StrideIterator& o) const { return m_Pointer == o.m_Pointer; }
    bool operator!=(const StrideIterator& o) const { return m_Pointer != o.m_Pointer; }

    T* GetPointer() const { return reinterpret_cast<T*>(m_Pointer); }
    size_t GetStride() const { return m_Stride; }
    bool IsNull() const { return m_Pointer == nullptr; }

private:
    uint8_t* m_Pointer = nullptr;
    size_t m_Stride = 0;
};
