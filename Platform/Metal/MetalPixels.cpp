// Pixel formats the in-memory GPU knows, and the conversions between their
// bytes and linear colours that clears, resolves and mip generation use.
#include "Platform/Metal/MetalPixels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace mtl
{
namespace
{
    using E = PixelFormatInfo;
    // format, bytes, channels, encoding, sRGB, BGRA, depth, stencil, block width
    const PixelFormatInfo kFormats[] = {
        {kPixelFormatA8Unorm, 1, 1, E::kUnorm8, false, false, false, false, 1},
        {kPixelFormatR8Unorm, 1, 1, E::kUnorm8, false, false, false, false, 1},
        {kPixelFormatR8Unorm_sRGB, 1, 1, E::kUnorm8, true, false, false, false, 1},
        {kPixelFormatR16Unorm, 2, 1, E::kUnorm16, false, false, false, false, 1},
        {kPixelFormatR16Float, 2, 1, E::kFloat16, false, false, false, false, 1},
        {kPixelFormatRG8Unorm, 2, 2, E::kUnorm8, false, false, false, false, 1},
        {kPixelFormatRG8Unorm_sRGB, 2, 2, E::kUnorm8, true, false, false, false, 1},
        {kPixelFormatR32Uint, 4, 1, E::kUint32, false, false, false, false, 1},
        {kPixelFormatR32Float, 4, 1, E::kFloat32, false, false, false, false, 1},
        {kPixelFormatRG16Unorm, 4, 2, E::kUnorm16, false, false, false, false, 1},
        {kPixelFormatRG16Float, 4, 2, E::kFloat16, false, false, false, false, 1},
        {kPixelFormatRGBA8Unorm, 4, 4, E::kUnorm8, false, false, false, false, 1},
        {kPixelFormatRGBA8Unorm_sRGB, 4, 4, E::kUnorm8, true, false, false, false, 1},
        {kPixelFormatBGRA8Unorm, 4, 4, E::kUnorm8, false, true, false, false, 1},
        {kPixelFormatBGRA8Unorm_sRGB, 4, 4, E::kUnorm8, true, true, false, false, 1},
        {kPixelFormatRG32Float, 8, 2, E::kFloat32, false, false, false, false, 1},
        {kPixelFormatRGBA16Unorm, 8, 4, E::kUnorm16, false, false, false, false, 1},
        {kPixelFormatRGBA16Float, 8, 4, E::kFloat16, false, false, false, false, 1},
        {kPixelFormatRGBA32Float, 16, 4, E::kFloat32, false, false, false, false, 1},
        {kPixelFormatDepth16Unorm, 2, 1, E::kDepth16, false, false, true, false, 1},
        {kPixelFormatDepth32Float, 4, 1, E::kFloat32, false, false, true, false, 1},
        {kPixelFormatStencil8, 1, 1, E::kStencil8, false, false, false, true, 1},
        {kPixelFormatDepth24Unorm_Stencil8, 4, 2, E::kOpaque, false, false, true, true, 1},
        {kPixelFormatDepth32Float_Stencil8, 8, 2, E::kDepth32Stencil8, false, false, true, true, 1},
        {kPixelFormatX32_Stencil8, 8, 2, E::kDepth32Stencil8, false, false, false, true, 1},
        // Extended-range formats are kept as opaque 32/64-bit pixels.
        {kPixelFormatBGR10_XR, 4, 4, E::kOpaque, false, true, false, false, 1},
        {kPixelFormatBGR10_XR_sRGB, 4, 4, E::kOpaque, true, true, false, false, 1},
        {PixelFormat(552), 8, 4, E::kOpaque, false, true, false, false, 1},
        {PixelFormat(553), 8, 4, E::kOpaque, true, true, false, false, 1},
        // Block-compressed formats: bytes per block, block width in pixels.
        {PixelFormat(160), 8, 0, E::kOpaque, false, false, false, false, 8},
        {PixelFormat(161), 8, 0, E::kOpaque, true, false, false, false, 8},
        {PixelFormat(162), 8, 0, E::kOpaque, false, false, false, false, 4},
        {PixelFormat(163), 8, 0, E::kOpaque, true, false, false, false, 4},
        {PixelFormat(170), 8, 0, E::kOpaque, false, false, false, false, 4},
        {PixelFormat(178), 8, 0, E::kOpaque, false, false, false, false, 4},
        {PixelFormat(180), 8, 0, E::kOpaque, false, false, false, false, 4},
        {PixelFormat(181), 8, 0, E::kOpaque, true, false, false, false, 4},
        {PixelFormat(186), 16, 0, E::kOpaque, false, false, false, false, 4},
        {PixelFormat(204), 16, 0, E::kOpaque, true, false, false, false, 4},
    };

    // Input is clamped first, so negative values become 0 and values above 1 are lost. The curve
    // is linear up to 0.0031308 and a power curve above it: 0.5 gives about 0.735, which ToUnorm8
    // stores as 188.
    float LinearToSrgb(float v)
    {
        v = std::clamp(v, 0.0f, 1.0f);
        return v <= 0.0031308f ? v * 12.92f : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f;
    }
    // Undoes LinearToSrgb without a clamp. The sRGB formats that DecodePixel converts are all
    // 8-bit normalized, so the input already lies in 0-1.
    float SrgbToLinear(float v)
    {
        return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
    }

    // Rebuilds the sign, exponent and mantissa fields by hand, rounding halves away from zero.
    // 1.0f has exponent field 127, which rebiases to 15 and gives 0x3c00.
    uint16_t FloatToHalf(float f)
    {
        uint32_t x;
        std::memcpy(&x, &f, 4);
        const uint32_t sign = (x >> 16) & 0x8000;
        const int32_t exponent = int32_t((x >> 23) & 0xff) - 127 + 15;
        uint32_t mantissa = x & 0x7fffff;
        // Infinity and NaN must be caught before the range test below, which would turn a NaN into
        // infinity. A NaN keeps its sign but not its payload.
        if (((x >> 23) & 0xff) == 0xff)
            return uint16_t(sign | 0x7c00 | (mantissa != 0 ? 0x200 : 0));
        // Too large for a half, whose highest finite exponent field is 30, so the result is a
        // signed infinity.
        if (exponent >= 31)
            return uint16_t(sign | 0x7c00);
        // Below the smallest normal half the result is subnormal: the exponent field stays 0 and
        // the mantissa counts steps of 2^-24.
        if (exponent <= 0)
        {
            // Less than half of the smallest step, so it rounds to a zero that keeps its sign. At
            // exponent -10 the value is at least 2^-25 and rounds up to one step.
            if (exponent < -10)
                return uint16_t(sign);
            // A subnormal half has no implied leading 1, so the float's own is made explicit
            // before shifting. For 2^-15 the exponent is 0 and the shift 14, giving 0x200, which
            // is 512 steps of 2^-24.
            mantissa |= 0x800000;
            const uint32_t shift = uint32_t(14 - exponent);
            uint32_t half = mantissa >> shift;
            // The highest bit shifted out decides the rounding. A carry out of 0x3ff gives 0x400,
            // which is exactly the smallest normal half.
            if ((mantissa >> (shift - 1)) & 1)
                ++half;
            return uint16_t(sign | half);
        }
        uint32_t half = sign | (uint32_t(exponent) << 10) | (mantissa >> 13);
        // The carry can also reach infinity: 65520 gives 0x7bff, rounds up and becomes 0x7c00.
        if (mantissa & 0x1000)
            ++half; // round half up; carries into the exponent correctly
        return uint16_t(half);
    }
    // Builds the magnitude first and adds the sign at the end. Normal values put back the implied
    // 1 as 0x400, so 0x3c00 is 1024 * 2^-10 = 1.
    float HalfToFloat(uint16_t h)
    {
        const uint32_t sign = uint32_t(h & 0x8000) << 16;
        const uint32_t exponent = (h >> 10) & 0x1f;
        const uint32_t mantissa = h & 0x3ff;
        float f;
        if (exponent == 0)
            f = std::ldexp(float(mantissa), -24);
        else if (exponent == 31)
            f = mantissa != 0 ? NAN : INFINITY;
        else
            f = std::ldexp(float(mantissa | 0x400), int(exponent) - 25);
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        // The sign is set in the bits, not by negating, so a negative zero survives as well.
        bits |= sign;
        std::memcpy(&f, &bits, 4);
        return f;
    }
    // Rounds to nearest with halves going up: 0.5 * 255 = 127.5 is stored as 128.
    uint8_t ToUnorm8(float v) { return uint8_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }
    uint16_t ToUnorm16(float v) { return uint16_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 65535.0f)); }
} // namespace

// Linear search of the table. The pointer refers to static data, so it stays valid and is not
// freed by the caller; null means an unknown format.
const PixelFormatInfo* GetPixelFormatInfo(PixelFormat format)
{
    for (const PixelFormatInfo& info : kFormats)
        if (info.format == format)
            return &info;
    return nullptr;
}

// Must hold before DecodePixel or EncodePixel gives a meaningful result. Packed depth-stencil,
// extended-range and block-compressed formats fail it.
bool CanConvertPixels(const PixelFormatInfo& info)
{
    return info.encoding != PixelFormatInfo::kOpaque && info.blockWidth == 1;
}

// Reads one pixel into four floats. Channels the format lacks read as 0 and a missing alpha as 1,
// so an R8 byte of 255 gives (1, 0, 0, 1). Values are copied with memcpy because a pixel's address
// need not be aligned for its type.
void DecodePixel(const PixelFormatInfo& info, const uint8_t* in, float* rgba)
{
    // Written up front so that an opaque encoding, which returns from inside the loop, still
    // leaves black with full alpha.
    rgba[0] = rgba[1] = rgba[2] = 0;
    rgba[3] = 1;
    float c[4] = {0, 0, 0, 1};
    for (int i = 0; i < info.channels; ++i)
    {
        switch (info.encoding)
        {
            case PixelFormatInfo::kUnorm8: c[i] = in[i] / 255.0f; break;
            case PixelFormatInfo::kUnorm16: { uint16_t v; std::memcpy(&v, in + 2 * i, 2); c[i] = v / 65535.0f; break; }
            case PixelFormatInfo::kFloat16: { uint16_t v; std::memcpy(&v, in + 2 * i, 2); c[i] = HalfToFloat(v); break; }
            case PixelFormatInfo::kFloat32: std::memcpy(&c[i], in + 4 * i, 4); break;
            // Setting i to the channel count ends the loop, as this case reads the whole pixel at
            // once. Integers above 2^24 lose low bits in the float.
            case PixelFormatInfo::kUint32: { uint32_t v; std::memcpy(&v, in, 4); c[0] = float(v); i = info.channels; break; }
            case PixelFormatInfo::kDepth16: { uint16_t v; std::memcpy(&v, in, 2); c[0] = v / 65535.0f; i = info.channels; break; }
            case PixelFormatInfo::kStencil8: c[0] = in[0]; i = info.channels; break;
            // Depth goes to red and stencil to green. Stencil stays a plain 0-255 number, not
            // scaled to 0-1, and EncodePixel expects it that way.
            case PixelFormatInfo::kDepth32Stencil8: std::memcpy(&c[0], in, 4); c[1] = in[4]; i = info.channels; break;
            case PixelFormatInfo::kOpaque: return;
        }
    }
    // The single stored channel was read as red but belongs in alpha.
    if (info.format == kPixelFormatA8Unorm)
    {
        c[3] = c[0];
        c[0] = 0;
    }
    if (info.bgra)
        std::swap(c[0], c[2]);
    // Alpha is stored linearly, so the curve stops at the third channel.
    if (info.srgb)
        for (int i = 0; i < 3 && i < info.channels; ++i)
            c[i] = SrgbToLinear(c[i]);
    std::memcpy(rgba, c, sizeof(c));
}

// Takes the steps of DecodePixel in reverse. It writes bytesPerPixel bytes to out and works on a
// copy, leaving the caller's colour unchanged.
void EncodePixel(const PixelFormatInfo& info, const float* rgbaIn, uint8_t* out)
{
    float c[4] = {rgbaIn[0], rgbaIn[1], rgbaIn[2], rgbaIn[3]};
    if (info.srgb)
        for (int i = 0; i < 3; ++i)
            c[i] = LinearToSrgb(c[i]);
    if (info.bgra)
        std::swap(c[0], c[2]);
    if (info.format == kPixelFormatA8Unorm)
        c[0] = c[3];
    // Clears bytes that no channel writes, such as the last three of a 32-bit depth plus stencil
    // pixel. An opaque format ends up all zero.
    std::memset(out, 0, info.bytesPerPixel);
    for (int i = 0; i < info.channels; ++i)
    {
        switch (info.encoding)
        {
            case PixelFormatInfo::kUnorm8: out[i] = ToUnorm8(c[i]); break;
            case PixelFormatInfo::kUnorm16: { uint16_t v = ToUnorm16(c[i]); std::memcpy(out + 2 * i, &v, 2); break; }
            case PixelFormatInfo::kFloat16: { uint16_t v = FloatToHalf(c[i]); std::memcpy(out + 2 * i, &v, 2); break; }
            case PixelFormatInfo::kFloat32: std::memcpy(out + 4 * i, &c[i], 4); break;
            case PixelFormatInfo::kUint32: { uint32_t v = uint32_t(std::max(0.0f, c[0])); std::memcpy(out, &v, 4); i = info.channels; break; }
            case PixelFormatInfo::kDepth16: { uint16_t v = ToUnorm16(c[0]); std::memcpy(out, &v, 2); i = info.channels; break; }
            case PixelFormatInfo::kStencil8: out[0] = uint8_t(std::clamp(c[0], 0.0f, 255.0f)); i = info.channels; break;
            case PixelFormatInfo::kDepth32Stencil8:
                std::memcpy(out, &c[0], 4);
                out[4] = uint8_t(std::clamp(c[1], 0.0f, 255.0f));
                i = info.channels;
                break;
            case PixelFormatInfo::kOpaque: return;
        }
    }
}

// Returns false with out untouched for unknown, depth, stencil and unconvertible formats. Red with
// full alpha in BGRA8Unorm becomes the bytes 0, 0, 255, 255.
bool EncodeClearColor(PixelFormat format, const ClearColor& color, uint8_t* out)
{
    const PixelFormatInfo* info = GetPixelFormatInfo(format);
    if (info == nullptr || info->depth || info->stencil || !CanConvertPixels(*info))
        return false;
    const float rgba[4] = {float(color.red), float(color.green), float(color.blue), float(color.alpha)};
    EncodePixel(*info, rgba, out);
    return true;
}

// A null depth or stencil pointer leaves that part of the pixel as it was, so one can be cleared
// while the other is kept. The case is chosen by encoding, not by the depth and stencil flags.
void WriteDepthStencil(const PixelFormatInfo& info, uint8_t* pixel, const double* depth, const uint32_t* stencil)
{
    switch (info.encoding)
    {
        case PixelFormatInfo::kFloat32:
            if (depth != nullptr) { const float d = float(*depth); std::memcpy(pixel, &d, 4); }
            break;
        case PixelFormatInfo::kDepth16:
            // Depth is clamped to 0-1 here, while the float encodings store it as given.
            if (depth != nullptr) { const uint16_t d = ToUnorm16(float(*depth)); std::memcpy(pixel, &d, 2); }
            break;
        case PixelFormatInfo::kStencil8:
            // Keeps the low 8 bits, so 0x1ff stores 0xff.
            if (stencil != nullptr) pixel[0] = uint8_t(*stencil);
            break;
        case PixelFormatInfo::kDepth32Stencil8:
            if (depth != nullptr) { const float d = float(*depth); std::memcpy(pixel, &d, 4); }
            if (stencil != nullptr) pixel[4] = uint8_t(*stencil);
            break;
        // Other encodings, including the opaque packed 24-bit depth format, are left unchanged.
        default:
            break;
    }
}

// The pattern starts over at the given pointer, so filling a range in two calls matches one call
// only if the first count is a multiple of the pattern's size.
void FillPoison(uint8_t* bytes, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        bytes[i] = kPoisonPattern[i % kPoisonPattern.size()];
}
} // namespace mtl
