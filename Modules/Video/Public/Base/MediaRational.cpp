#include "Modules/Video/Public/Base/MediaRational.h"

namespace Media
{
    void MediaRational::Set(uint32_t n, uint32_t d)
    {
        if (d <= 1)
        {
            numerator = n;
            denominator = d;
            return;
        }
        uint32_t a = n;
        uint32_t b = d;
        while (b != 0)
        {
            const uint32_t r = a % b;
            a = b;
            b = r;
        }
        // a is the divisor now; for n = 0 it is d.
        numerator = n / a;
        denominator = d / a;
    }
}
