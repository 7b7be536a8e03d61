/*
 * Builds each mip level from the one just written, walking a single buffer with a source and a
 * destination pointer that move forward together. Flat levels are one bilinear blit. Volume levels
 * blit two neighbouring source slices separately, one into its final place and one into a scratch
 * slice, then average the two in place. That averaging depends on how the format stores its
 * channels, and half floats go through HalfToFloat and back.
 */
#include "Runtime/Graphics/MipMapGenerator.h"

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Graphics/Format.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Math/FloatToHalfConverter.h"

#include <algorithm>
#include <cstring>

namespace
{
    // Exact half to float (every half is a float).
    float HalfToFloat(uint16_t h)
    {
        const uint32_t sign = uint32_t(h & 0x8000u) << 16;
        const uint32_t exponent = (h >> 10) & 0x1Fu;
        uint32_t mantissa = h & 0x3FFu;
        uint32_t bits;
        if (exponent == 0)
        {
            // Zero must be handled here: the normalising loop below would never find a set bit and
            // would not end.
            if (mantissa == 0)
                bits = sign;
            else
            {
                // Shifts a subnormal up until its leading one reaches bit 10, lowering the
                // exponent to match. For h = 1 that takes ten shifts, so e = 9 and the exponent
                // field is 103, which is 2^-24.
                int32_t e = -1;
                do { ++e; mantissa <<= 1; } while ((mantissa & 0x400u) == 0);
                bits = sign | (uint32_t(127 - 15 - e) << 23) | ((mantissa & 0x3FFu) << 13);
            }
        }
        else if (exponent == 0x1F)
            bits = sign | 0x7F800000u | (mantissa << 13);
        else
            bits = sign | ((exponent + 112u) << 23) | (mantissa << 13);
        float f;
        std::memcpy(&f, &bits, sizeof(f));
        return f;
    }
}

void CreateMipMap(uint8_t* data, int32_t width, int32_t height, int32_t depth, int32_t mipCount, GraphicsFormat format)
{
    // Tested before the null check, so a zero size warns even when there is no data.
    if (width == 0 || height == 0)
    {
        WarningStringMsg("Invalid width (%d) or height (%d) used for creating mipmaps.", width, height);
        return;
    }
    if (data == nullptr || mipCount <= 1)
        return;
    const GraphicsFormat linear = GetLinearFormat(format);
    const bool isHalf = IsHalfFormat(linear);
    const bool isFloat = IsFloatFormat(linear);
    const uint32_t components = GetComponentCount(linear);
    depth = std::max(depth, 1);

    uint8_t* temp = nullptr;
    uint8_t* src = data;
    int32_t w = width, h = height, d = depth;
    for (int32_t level = 1; level < mipCount; ++level)
    {
        const uint64_t srcBytes = ComputeMipmapSize(w, h, d, linear);
        uint8_t* dst = src + srcBytes;
        // Each size halves rounding down but stays at least 1: 5x3x1 gives 2x1x1, then 1x1x1. The
        // loop runs on to mipCount regardless, so surplus 1x1x1 levels are written too and need
        // room.
        const int32_t dw = std::max(w / 2, 1), dh = std::max(h / 2, 1), dd = std::max(d / 2, 1);
        const int32_t srcRow = GetRowSize(w, linear), dstRow = GetRowSize(dw, linear);
        if (d < 2)
        {
            ImageReference from(w, h, srcRow, linear, src);
            ImageReference to(dw, dh, dstRow, linear, dst);
            to.BlitImage(from, kImageBlitBilinearScale);
        }
        else
        {
            const uint64_t srcSlice = ComputeMipmapSize(w, h, linear);
            const uint64_t dstSlice = ComputeMipmapSize(dw, dh, linear);
            // Allocated once, at the first volume level; later slices are never larger, so they
            // fit.
            if (temp == nullptr)
                temp = static_cast<uint8_t*>(ZELTO_MALLOC_ALIGNED(kMemTempAlloc, size_t(dstSlice), 16));
            if (temp == nullptr)
                break;
            for (int32_t j = 0; j < dd; ++j)
            {
                // Since dd is d / 2, slice 2j + 1 always exists. With d = 5, slices 0 to 3 are
                // read.
                uint8_t* sliceA = src + uint64_t(2 * j) * srcSlice;
                uint8_t* sliceB = sliceA + srcSlice;
                uint8_t* out = dst + uint64_t(j) * dstSlice;
                ImageReference a(w, h, srcRow, linear, sliceA), b(w, h, srcRow, linear, sliceB);
                ImageReference toA(dw, dh, dstRow, linear, out), toB(dw, dh, dstRow, linear, temp);
                toA.BlitImage(a, kImageBlitBilinearScale);
                toB.BlitImage(b, kImageBlitBilinearScale);
                const uint64_t elements = uint64_t(components) * uint64_t(dw) * uint64_t(dh);
                if (isHalf)
                {
                    uint16_t* x = reinterpret_cast<uint16_t*>(out);
                    const uint16_t* y = reinterpret_cast<const uint16_t*>(temp);
                    for (uint64_t e = 0; e < elements; ++e)
                        x[e] = FloatToHalfConverter::Convert((HalfToFloat(x[e]) + HalfToFloat(y[e])) * 0.5f);
                }
                else if (isFloat)
                {
                    float* x = reinterpret_cast<float*>(out);
                    const float* y = reinterpret_cast<const float*>(temp);
                    for (uint64_t e = 0; e < elements; ++e)
                        x[e] = (x[e] + y[e]) * 0.5f;
                }
                else
                {
                    // Widening keeps 255 + 255 from wrapping; the shift rounds down, so 3 and 4
                    // give 3.
                    for (uint64_t e = 0; e < dstSlice; ++e)
                        out[e] = uint8_t((uint32_t(out[e]) + uint32_t(temp[e])) >> 1);
                }
            }
        }
        src = dst;
        w = dw;
        h = dh;
        d = dd;
    }
    if (temp != nullptr)
        ZELTO_FREE(kMemTempAlloc, temp);
}
