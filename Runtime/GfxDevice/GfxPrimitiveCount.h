#pragma once
// The primitives n elements (indices of an indexed draw, else vertices) make
// in a topology, as every device counts them for its draw statistics:
// triangles n/3, strip n-2, quads 2*(n/4) (their index data holds two
// triangles each), lines n/2, line strip n-1, points n; 0 for anything else
// or too few elements.
#include "Runtime/GfxDevice/GfxDeviceTypes.h"

#include <cstdint>

inline uint64_t GfxPrimitiveCount(GfxPrimitiveType topology, uint32_t n)
{
    switch (topology)
    {
        case kPrimitiveTriangles: return n / 3;
        case kPrimitiveTriangleStrip: return n < 2 ? 0 : n - 2;
        case kPrimitiveQuads: return 2ull * (n / 4);
        case kPrimitiveLines: return n / 2;
        case kPrimitiveLineStrip: return n == 0 ? 0 : n - 1;
        case kPrimitivePoints: return n;
        default: return 0;
    }
}
