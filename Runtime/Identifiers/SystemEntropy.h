#pragma once
#include <cstddef>

// Fills the buffer from the system's entropy source; false unless exactly
// `size` bytes were read.
bool GetSystemEntropy(void* buffer, size_t size);
