#pragma once
// A rate or time base as a fraction of two unsigned 32-bit numbers, kept
// reduced so rates compare by their fields.
#include <cstdint>

namespace Media
{
    struct MediaRational
    {
        uint32_t numerator = 0;
        uint32_t denominator = 0;

        MediaRational() = default;
        MediaRational(uint32_t n, uint32_t d) { Set(n, d); }
        // Reduces by the greatest common divisor when d > 1; 0/d becomes
        // 0/1. A denominator of 0 or 1 is stored as given.
        void Set(uint32_t n, uint32_t d);
    };
}
