#include "Runtime/Containers/hash_set.h"

namespace core
{
namespace hash_set_detail
{
    // Every stored hash in it reads as "empty", so a probe of an empty
    // container ends at its first bucket.
    alignas(64) const uint32_t kEmptyNode[16] = {
        kEmptyHash, kEmptyHash, kEmptyHash, kEmptyHash, kEmptyHash, kEmptyHash, kEmptyHash, kEmptyHash,
        kEmptyHash, kEmptyHash, kEmptyHash, kEmptyHash, kEmptyHash, kEmptyHash, kEmptyHash, kEmptyHash,
    };
}
}
