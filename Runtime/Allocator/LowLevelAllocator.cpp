/*
 * Defines the low-level byte count, constant-initialised so that it works before static
 * constructors run.
 */
#include "Runtime/Allocator/LowLevelAllocator.h"

constinit thread_stripes::Counters<1> LowLevelAllocator::s_AllocatedBytes;
