#pragma once
// A standard-library allocator that charges a fixed memory label, for the
// few standard containers the log system keeps.
#include <cstddef>
#include "Runtime/Allocator/MemoryMacros.h"

template<class T, MemLabelIdentifier Label>
struct LabelledStlAllocator
{
    typedef T value_type;
    template<class U> struct rebind { typedef LabelledStlAllocator<U, Label> other; };

    LabelledStlAllocator() = default;
    template<class U>
    LabelledStlAllocator(const LabelledStlAllocator<U, Label>&) {}

    T* allocate(size_t count)
    {
        return static_cast<T*>(ZELTO_MALLOC_ALIGNED(MemLabelId(Label), count * sizeof(T), ZeltoAlignOf<T>()));
    }
    void deallocate(T* ptr, size_t) { ZELTO_FREE(MemLabelId(Label), ptr); }

    template<class U>
    bool operator==(const LabelledStlAllocator<U, Label>&) const { return true; }
    template<class U>
    bool operator!=(const LabelledStlAllocator<U, Label>&) const { return false; }
};
