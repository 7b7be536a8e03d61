#include "Runtime/Containers/HashFunctions.h"

#include <xxhash.h>

namespace core
{
uint32_t HashStringBytes(const void* data, size_t length)
{
    return XXH32(data, length, kStringHashSeed);
}
}
