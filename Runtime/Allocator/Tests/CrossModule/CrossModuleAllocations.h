#pragma once
// Allocation helpers compiled into a shared object that does not link the
// engine library.
#include <cstddef>

extern "C"
{
    void* CrossModuleNew(size_t size);
    void CrossModuleDelete(void* ptr);
    int* CrossModuleNewIntArray(size_t count);
    void CrossModuleDeleteIntArray(int* ptr);
    void* CrossModuleNewAligned(size_t size, size_t align);
    void CrossModuleDeleteAligned(void* ptr, size_t align);
}

// Signatures of the same functions for dlsym.
typedef void* (*CrossModuleNewFunction)(size_t);
typedef void (*CrossModuleDeleteFunction)(void*);
