/*
 * Emits the member code that the header's extern template declaration promises.
 */
#include "Runtime/Allocator/ZeltoDefaultAllocatorImpl.h"

template class ZeltoDefaultAllocator<LowLevelAllocator>;
