#pragma once
// Differences of the caller's 64-bit time stamps. A host may hand the tracker
// any 64-bit value (and may jump across the whole range, say from a clock
// reset to a sentinel); the plain difference then overflows, which the
// language leaves undefined. Every elapsed time is taken through here: the
// exact difference when it fits, else the nearest 64-bit value, so an age
// compared against a window or a timeout is merely "very old" or "in the
// future", never a wrapped value.

#include <cstdint>
#include <limits>

namespace KalethSDK
{
    // later - earlier, held at the int64 limits.
    constexpr std::int64_t elapsedTime(std::int64_t earlier, std::int64_t later)
    {
        std::int64_t difference = 0;
        if (!__builtin_sub_overflow(later, earlier, &difference))
            return difference;
        return later > earlier ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    }
}
