#include "CrossModuleAllocations.h"
#include <new>

// Plain C++ allocations: whichever global operators the process binds to
// serve them.
extern "C"
{
    void* CrossModuleNew(size_t size) { return ::operator new(size); }
    void CrossModuleDelete(void* ptr) { ::operator delete(ptr); }
    int* CrossModuleNewIntArray(size_t count) { return new int[count](); }
    void CrossModuleDeleteIntArray(int* ptr) { delete[] ptr; }
    void* CrossModuleNewAligned(size_t size, size_t align) { return ::operator new(size, std::align_val_t(align)); }
    void CrossModuleDeleteAligned(void* ptr, size_t align) { ::operator delete(ptr, std::align_val_t(align)); }
}
