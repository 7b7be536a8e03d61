// One-dimensional script arrays seen from C++, and stores of references into
// script objects through the collector's write barrier.
#pragma once

#include "Platform/Pelmar/ScriptTraits.h"

#include <cstddef>
#include <span>

namespace pelmar
{
// Stores a reference into a slot of a script object or array, through the
// collector's write barrier.
inline void StoreReference(PelmarObject* owner, void* slot, const void* value)
{
    pelmar_gc_wbarrier_set_field(owner, slot, static_cast<PelmarObject*>(const_cast<void*>(value)));
}

template<class T>
void StoreElement(PelmarObject* owner, T* slot, const T& value)
{
    if constexpr (kIsReference<T>)
        StoreReference(owner, slot, value);
    else
        *slot = value;
}

// A new array of elementClass with room for capacity elements, holding the
// first count elements of from (null when count is 0) and zeros after them:
// the growth step of the collections. Elements that hold references are
// copied as the write barrier stores them.
// System.ArgumentOutOfRangeException when count exceeds from or capacity.
PELMAR_API PelmarArray* NewArrayCopy(PelmarClass* elementClass, const PelmarArray* from, size_t count,
                                     size_t capacity);

// A one-dimensional script array of T. The elements are a span over the
// array's own storage.
template<class T>
class ArrayRef
{
public:
    ArrayRef(PelmarArray* array = nullptr) : m_Array(array) {}
    static ArrayRef New(size_t length)
    {
        PelmarArray* array = pelmar_array_new(ClassOf<T>(), length);
        if (!array)
            Throw("OverflowException", "Array dimensions exceeded supported range.");
        return ArrayRef(array);
    }

    PelmarArray* Get() const { return m_Array; }
    bool IsNull() const { return m_Array == nullptr; }
    size_t Length() const { return Checked()->length; }
    // Reading through the span is free; stores of references must go
    // through Set so that the collector sees them.
    std::span<const T> Elements() const { return {Data(), Length()}; }
    std::span<T> MutableElements() const
        requires(!kIsReference<T>)
    {
        return {Data(), Length()};
    }
    T operator[](size_t index) const { return Data()[CheckIndex(index)]; }
    void Set(size_t index, const T& value) const
    {
        StoreElement(&m_Array->object, Data() + CheckIndex(index), value);
    }

private:
    PelmarArray* Checked() const
    {
        if (!m_Array)
            ThrowNullReference();
        return m_Array;
    }
    size_t CheckIndex(size_t index) const
    {
        if (index >= Length())
            Throw("IndexOutOfRangeException", "Index was outside the bounds of the array.");
        return index;
    }
    T* Data() const
    {
        return reinterpret_cast<T*>(reinterpret_cast<char*>(Checked()) + PELMAR_ARRAY_HEADER_SIZE);
    }

    PelmarArray* m_Array;
};
} // namespace pelmar
