#include "Runtime/Containers/HashFunctions.h"

// Inlined from the package header: string keys are hashed on every lookup,
// and the short engine names make the call overhead count.
#define XXH_INLINE_ALL
#include <xxhash.h>

namespace core
{
uint32_t HashStringBytes(const void* data, size_t length)
{
    return XXH32(data, length, kStringHashSeed);
}
}
