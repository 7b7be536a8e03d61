/*
 * Converts pixels between colours and the byte layouts of the graphics formats, and builds
 * rectangle reads and writes and a wrapped single-pixel write on top. WritePixel and ReadPixel try
 * the byte-channel formats first and then the other layouts; GetImagePixelBlock and
 * SetImagePixelBlock check their arguments and then run them pixel by pixel. Compressed data can
 * only be read, and ReadCompressedBlock decodes it into a temporary buffer first. The decode-value
 * functions at the end stand apart and depend on their arguments alone.
 */
#include "Runtime/Graphics/ImagePixels.h"

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Graphics/Blitter/BlitterRemap.h"
#include "Runtime/Math/ColorSpaceConversion.h"
#include "Runtime/Graphics/Format.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/TextureDecompression.h"
#include "Runtime/Logging/LogAssert.h"

#include <cmath>
#include <cstdio>
#include <cstring>

using blitkit::FloatToHalf;
using blitkit::HalfToFloat;

namespace
{
    const float kInv255 = 1.0f / 255.0f;

    // x quantised to n: 0 for negatives and NaN.
    inline uint32_t Quantize(float x, float n)
    {
        // The negated test also catches NaN, for which the comparison is false, before it can
        // reach the float-to-integer cast.
        if (!(x >= 0.0f))
            return 0;
        // Adding 0.5 before the truncation rounds to nearest: 0.5 with n = 255 gives 128, and
        // anything above 1 gives n.
        return uint32_t((x < 1.0f ? x : 1.0f) * n + 0.5f);
    }

    // These helpers go through memcpy because a pixel address need not be aligned for its channel
    // type.
    inline uint16_t Load16(const uint8_t* p) { uint16_t v; std::memcpy(&v, p, 2); return v; }
    inline void Store16(uint8_t* p, uint32_t v) { const uint16_t h = uint16_t(v); std::memcpy(p, &h, 2); }
    inline uint32_t Load32(const uint8_t* p) { uint32_t v; std::memcpy(&v, p, 4); return v; }
    inline void StoreFloat(uint8_t* p, int index, float v) { std::memcpy(p + 4 * index, &v, 4); }
    inline float LoadFloat(const uint8_t* p, int index) { float v; std::memcpy(&v, p + 4 * index, 4); return v; }
    inline void StoreHalf(uint8_t* p, int index, float v) { Store16(p + 2 * index, FloatToHalf(v)); }
    inline float LoadHalf(const uint8_t* p, int index) { return HalfToFloat(Load16(p + 2 * index)); }

    // The default of 4 is also returned for formats that are not four plain channels, such as
    // Alpha8, so this is to be called only once the format has been classified.
    int ChannelCountOf(GraphicsFormat f)
    {
        switch (f)
        {
            case kFormatR8_UNorm: case kFormatR16_SFloat: case kFormatR32_SFloat: return 1;
            case kFormatRG8_UNorm: case kFormatRG16_SFloat: case kFormatRG32_SFloat: return 2;
            case kFormatRGB8_UNorm: case kFormatRGB32_SFloat: return 3;
            default: return 4;
        }
    }

    void LogUnsupportedSet(GraphicsFormat f) { ErrorStringMsg("Unsupported GraphicsFormat(%d) for SetPixel operations.", int(f)); }
    void LogUnsupportedGet(GraphicsFormat f) { ErrorStringMsg("Unsupported GraphicsFormat(%d) for GetPixel operations.", int(f)); }

    // Writes c (already 8-bit) in one of the byte-channel formats.
    bool WriteBytes(uint8_t* dst, const uint8_t c[4], GraphicsFormat f)
    {
        // The first four formats store a prefix of R, G, B, A, so one copy of ChannelCountOf bytes
        // serves them all. A false result leaves dst untouched and tells the caller to try the
        // other layouts.
        switch (f)
        {
            case kFormatR8_UNorm: case kFormatRG8_UNorm: case kFormatRGB8_UNorm: case kFormatRGBA8_UNorm:
                std::memcpy(dst, c, size_t(ChannelCountOf(f)));
                return true;
            case kFormatAlpha8_UNorm: dst[0] = c[3]; return true;
            case kFormatBGR8_UNorm: dst[0] = c[2]; dst[1] = c[1]; dst[2] = c[0]; return true;
            case kFormatBGRA8_UNorm: dst[0] = c[2]; dst[1] = c[1]; dst[2] = c[0]; dst[3] = c[3]; return true;
            case kFormatARGB8_UNorm: dst[0] = c[3]; dst[1] = c[0]; dst[2] = c[1]; dst[3] = c[2]; return true;
            default: return false;
        }
    }

    // The 8-bit read of the byte-channel formats; missing channels 255.
    bool ReadBytes(uint8_t c[4], const uint8_t* src, GraphicsFormat f)
    {
        // Filling first lets each case set only the channels it stores: an Alpha8 byte of 40 reads
        // as (255, 255, 255, 40).
        c[0] = c[1] = c[2] = c[3] = 255;
        switch (f)
        {
            case kFormatR8_UNorm: case kFormatRG8_UNorm: case kFormatRGB8_UNorm: case kFormatRGBA8_UNorm:
                std::memcpy(c, src, size_t(ChannelCountOf(f)));
                return true;
            case kFormatAlpha8_UNorm: c[3] = src[0]; return true;
            case kFormatBGR8_UNorm: c[0] = src[2]; c[1] = src[1]; c[2] = src[0]; return true;
            case kFormatBGRA8_UNorm: c[0] = src[2]; c[1] = src[1]; c[2] = src[0]; c[3] = src[3]; return true;
            case kFormatARGB8_UNorm: c[3] = src[0]; c[0] = src[1]; c[1] = src[2]; c[2] = src[3]; return true;
            default: return false;
        }
    }

    bool IsHalfPixelFormat(GraphicsFormat f) { return f == kFormatR16_SFloat || f == kFormatRG16_SFloat || f == kFormatRGBA16_SFloat; }
    bool IsFloatPixelFormat(GraphicsFormat f)
    {
        // Only formats whose floats lie in R, G, B, A order belong here, as callers loop over the
        // channels by index. ARGB32 stores alpha first and needs a case of its own.
        return f == kFormatR32_SFloat || f == kFormatRG32_SFloat || f == kFormatRGB32_SFloat || f == kFormatRGBA32_SFloat;
    }
}

ColorRGBA32 ConvertColorToRGBA32(const ColorRGBAf& c)
{
    return ColorRGBA32(uint8_t(Quantize(c.r, 255.0f)), uint8_t(Quantize(c.g, 255.0f)), uint8_t(Quantize(c.b, 255.0f)),
                       uint8_t(Quantize(c.a, 255.0f)));
}

void float3_to_rgb9e5(const ColorRGBAf& color, rgb9e5* out)
{
    // 65408 is 511 x 128, the largest mantissa at the largest scale, and clamping there keeps the
    // exponent within its 5 bits. The negated test sends NaN to 0.
    auto clampChannel = [](float v) { return !(v > 0.0f) ? 0.0f : (v > 65408.0f ? 65408.0f : v); };
    const float r = clampChannel(color.r), g = clampChannel(color.g), b = clampChannel(color.b);
    const float m = r > g ? (r > b ? r : b) : (g > b ? g : b);
    uint32_t bits;
    std::memcpy(&bits, &m, 4);
    // Reads floor(log2(m)) from the exponent bits of the float. Zero gives -127, which the clamp
    // raises to -16, stored as exponent 0.
    int e = int((bits >> 23) & 0xFF) - 127;
    if (e < -16)
        e = -16;
    // Unless e was clamped, this scale puts the largest channel at 256 or above: for 1.0, e = 0,
    // the scale is 1/256, the mantissa 256 and the stored exponent 16, which rgb9e5_to_float3
    // turns back into 256 / 256 = 1.
    float scale = std::ldexp(1.0f, e - 8);
    uint32_t exponent = uint32_t(e + 16);
    // Rounding can lift the mantissa to 512, which needs ten bits: 1.999 x 256 is about 511.7. The
    // 0x1FF mask would leave 0 of it, so the scale doubles, the exponent grows by one and the
    // mantissa becomes 256.
    if (std::floor(double(m / scale) + 0.5) == 512.0)
    {
        scale *= 2.0f;
        exponent = uint32_t(e + 17);
    }
    auto mantissa = [scale](float c) { return uint32_t(std::floor(c / scale + 0.5f)) & 0x1FFu; };
    *out = mantissa(r) | (mantissa(g) << 9) | (mantissa(b) << 18) | (exponent << 27);
}

void rgb9e5_to_float3(rgb9e5 v, ColorRGBAf* out)
{
    // Undoes the encoder's scale: it stores e + 16 and divides by 2^(e - 8), and (e + 16) - 24 is
    // e - 8 again.
    const float scale = std::ldexp(1.0f, int(v >> 27) - 24);
    out->r = float(v & 0x1FF) * scale;
    out->g = float((v >> 9) & 0x1FF) * scale;
    out->b = float((v >> 18) & 0x1FF) * scale;
    out->a = 1.0f;
}

void WritePixel(uint8_t* dst, const ColorRGBA32& color, GraphicsFormat f)
{
    const uint8_t c[4] = { color.r, color.g, color.b, color.a };
    if (WriteBytes(dst, c, f))
        return;
    const float v[4] = { color.r * kInv255, color.g * kInv255, color.b * kInv255, color.a * kInv255 };
    if (IsHalfPixelFormat(f))
    {
        const int n = ChannelCountOf(f);
        for (int i = 0; i < n; ++i)
            StoreHalf(dst, i, v[i]);
        return;
    }
    if (IsFloatPixelFormat(f))
    {
        const int n = ChannelCountOf(f);
        for (int i = 0; i < n; ++i)
            StoreFloat(dst, i, v[i]);
        return;
    }
    switch (f)
    {
        // 255 is stored as 65280; the shift by 8 in the 8-bit ReadPixel returns the same byte.
        case kFormatR16_UNorm: Store16(dst, uint32_t(color.r) * 256u); return;
        case kFormatRGBA4_UNorm:
            // Keeps the top four bits of each channel, red highest: (255, 128, 0, 255) becomes
            // 0xF80F.
            Store16(dst, (uint32_t(color.r >> 4) << 12) | (uint32_t(color.g >> 4) << 8) | (uint32_t(color.b >> 4) << 4) | (color.a >> 4));
            return;
        case kFormatBGRA4_UNorm:
            Store16(dst, (uint32_t(color.a >> 4) << 12) | (uint32_t(color.r >> 4) << 8) | (uint32_t(color.g >> 4) << 4) | (color.b >> 4));
            return;
        case kFormatB5G6R5_UNorm:
            Store16(dst, (uint32_t(color.r >> 3) << 11) | (uint32_t(color.g >> 2) << 5) | (color.b >> 3));
            return;
        case kFormatRGB9E5_UFloat:
        {
            rgb9e5 packed;
            float3_to_rgb9e5(ColorRGBAf(v[0], v[1], v[2], 1.0f), &packed);
            std::memcpy(dst, &packed, 4);
            return;
        }
        default: LogUnsupportedSet(f); return;
    }
}

void WritePixel(uint8_t* dst, const ColorRGBAf& color, GraphicsFormat f)
{
    const float v[4] = { color.r, color.g, color.b, color.a };
    // The clamped bytes serve WriteBytes only. The layouts below start again from the unclamped v,
    // so a half or float channel keeps a value such as 2.5.
    const uint8_t c[4] = { uint8_t(Quantize(v[0], 255.0f)), uint8_t(Quantize(v[1], 255.0f)), uint8_t(Quantize(v[2], 255.0f)),
                           uint8_t(Quantize(v[3], 255.0f)) };
    if (WriteBytes(dst, c, f))
        return;
    if (IsHalfPixelFormat(f))
    {
        for (int i = 0, n = ChannelCountOf(f); i < n; ++i)
            StoreHalf(dst, i, v[i]);
        return;
    }
    if (IsFloatPixelFormat(f))
    {
        for (int i = 0, n = ChannelCountOf(f); i < n; ++i)
            StoreFloat(dst, i, v[i]);
        return;
    }
    switch (f)
    {
        case kFormatR16_UNorm: Store16(dst, Quantize(v[0], 65535.0f)); return;
        case kFormatRGBA4_UNorm:
            // Rounds to the nearest of 16 levels, whereas the 8-bit overload cuts the low bits
            // off: a red of 15/255 gives 1 here and 0 there.
            Store16(dst, (Quantize(v[0], 15.0f) << 12) | (Quantize(v[1], 15.0f) << 8) | (Quantize(v[2], 15.0f) << 4) | Quantize(v[3], 15.0f));
            return;
        case kFormatBGRA4_UNorm:
            Store16(dst, (Quantize(v[3], 15.0f) << 12) | (Quantize(v[0], 15.0f) << 8) | (Quantize(v[1], 15.0f) << 4) | Quantize(v[2], 15.0f));
            return;
        case kFormatB5G6R5_UNorm:
            Store16(dst, (Quantize(v[0], 31.0f) << 11) | (Quantize(v[1], 63.0f) << 5) | Quantize(v[2], 31.0f));
            return;
        case kFormatRGB9E5_UFloat:
        {
            rgb9e5 packed;
            float3_to_rgb9e5(color, &packed);
            std::memcpy(dst, &packed, 4);
            return;
        }
        case kFormatARGB32_SFloat:
            StoreFloat(dst, 0, v[3]);
            StoreFloat(dst, 1, v[0]);
            StoreFloat(dst, 2, v[1]);
            StoreFloat(dst, 3, v[2]);
            return;
        default: LogUnsupportedSet(f); return;
    }
}

void ReadPixel(ColorRGBAf* out, const uint8_t* src, GraphicsFormat f)
{
    uint8_t c[4];
    if (ReadBytes(c, src, f))
    {
        *out = ColorRGBAf(c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f, c[3] / 255.0f);
        return;
    }
    // Channels the format lacks read as 1, so R32 gives (r, 1, 1, 1). Stored half and float values
    // are passed on unclamped.
    float v[4] = { 1.0f, 1.0f, 1.0f, 1.0f };
    if (IsHalfPixelFormat(f) || IsFloatPixelFormat(f))
    {
        const bool half = IsHalfPixelFormat(f);
        for (int i = 0, n = ChannelCountOf(f); i < n; ++i)
            v[i] = half ? LoadHalf(src, i) : LoadFloat(src, i);
        *out = ColorRGBAf(v[0], v[1], v[2], v[3]);
        return;
    }
    const float k15 = 1.0f / 15.0f, k31 = 1.0f / 31.0f, k63 = 1.0f / 63.0f;
    switch (f)
    {
        case kFormatR16_UNorm: *out = ColorRGBAf(Load16(src) / 65535.0f, 1.0f, 1.0f, 1.0f); return;
        case kFormatRGBA4_UNorm:
        {
            const uint32_t w = Load16(src);
            *out = ColorRGBAf(((w >> 12) & 15) * k15, ((w >> 8) & 15) * k15, ((w >> 4) & 15) * k15, (w & 15) * k15);
            return;
        }
        case kFormatBGRA4_UNorm:
        {
            const uint32_t w = Load16(src);
            *out = ColorRGBAf(((w >> 8) & 15) * k15, ((w >> 4) & 15) * k15, (w & 15) * k15, ((w >> 12) & 15) * k15);
            return;
        }
        case kFormatB5G6R5_UNorm:
        {
            const uint32_t w = Load16(src);
            *out = ColorRGBAf(((w >> 11) & 31) * k31, ((w >> 5) & 63) * k63, (w & 31) * k31, 1.0f);
            return;
        }
        case kFormatRGB9E5_UFloat: rgb9e5_to_float3(Load32(src), out); return;
        case kFormatARGB32_SFloat:
            *out = ColorRGBAf(LoadFloat(src, 1), LoadFloat(src, 2), LoadFloat(src, 3), LoadFloat(src, 0));
            return;
        default: LogUnsupportedGet(f); return;
    }
}

void ReadPixel(ColorRGBA32* out, const uint8_t* src, GraphicsFormat f)
{
    uint8_t c[4];
    if (ReadBytes(c, src, f))
    {
        *out = ColorRGBA32(c[0], c[1], c[2], c[3]);
        return;
    }
    switch (f)
    {
        case kFormatR16_UNorm: *out = ColorRGBA32(uint8_t(Load16(src) >> 8), 255, 255, 255); return;
        case kFormatRGBA4_UNorm:
        {
            // Multiplying a four-bit value by 17 repeats it in both halves of the byte, so 0 stays
            // 0, 8 gives 136 and 15 gives 255.
            const uint32_t w = Load16(src);
            *out = ColorRGBA32(uint8_t(((w >> 12) & 15) * 17), uint8_t(((w >> 8) & 15) * 17), uint8_t(((w >> 4) & 15) * 17),
                               uint8_t((w & 15) * 17));
            return;
        }
        case kFormatBGRA4_UNorm:
        {
            const uint32_t w = Load16(src);
            *out = ColorRGBA32(uint8_t(((w >> 8) & 15) * 17), uint8_t(((w >> 4) & 15) * 17), uint8_t((w & 15) * 17),
                               uint8_t(((w >> 12) & 15) * 17));
            return;
        }
        case kFormatB5G6R5_UNorm:
        {
            const uint32_t w = Load16(src);
            // Refilling the low bits from the high ones stretches each channel to the full byte: r
            // = 31 gives 248 | 7 = 255, where a bare shift would stop at 248.
            const uint32_t r = (w >> 11) & 31, g = (w >> 5) & 63, b = w & 31;
            *out = ColorRGBA32(uint8_t((r << 3) | (r >> 2)), uint8_t((g << 2) | (g >> 4)), uint8_t((b << 3) | (b >> 2)), 255);
            return;
        }
        case kFormatR16_SFloat: case kFormatRG16_SFloat: case kFormatRGBA16_SFloat:
        case kFormatR32_SFloat: case kFormatRG32_SFloat: case kFormatRGB32_SFloat: case kFormatRGBA32_SFloat:
        case kFormatRGB9E5_UFloat: case kFormatARGB32_SFloat:
        {
            // These formats go through the float overload and are then clamped and rounded, so a
            // channel of 2.5 reads as 255.
            ColorRGBAf v;
            ReadPixel(&v, src, f);
            *out = ConvertColorToRGBA32(v);
            return;
        }
        default: LogUnsupportedGet(f); return;
    }
}

void SetImagePixel(ImageReference& image, int x, int y, int wrapU, int wrapV, const ColorRGBAf& color)
{
    const int width = image.GetWidth(), height = image.GetHeight();
    if (image.GetImageData() == nullptr || width < 1 || height < 1)
        return;
    auto wrap = [](int v, int size, int mode) {
        if (v >= 0 && v < size)
            return v;
        // Mode 0 repeats the image, any other mode clamps to the nearest edge. Since % keeps the
        // sign of a negative v, whole multiples of size are added first: v = -5 with size 4 gets 8
        // added and ends at 3, and v = -4 becomes 4, which the % brings to 0.
        if (mode == 0)
        {
            if (v < 0)
                v += int((1 - int64_t(v) / size) * size);
            return v % size;
        }
        return v < 0 ? 0 : size - 1;
    };
    x = wrap(x, width, wrapU);
    y = wrap(y, height, wrapV);
    // GetRowSize(x) serves as the byte offset of pixel x, while rows step by the image's own row
    // bytes, which may include padding.
    uint8_t* p = image.GetImageData() + ptrdiff_t(image.GetRowBytes()) * y + GetRowSize(x, image.GetFormat());
    WritePixel(p, color, image.GetFormat());
}

namespace
{
    // A narrower list than ReadPixel can decode: RG8 and RGBA4, for example, are refused for block
    // reads although block writes accept them.
    bool IsBlockReadable(GraphicsFormat f)
    {
        switch (f)
        {
            case kFormatR8_UNorm: case kFormatRGB8_UNorm: case kFormatRGBA8_UNorm: case kFormatR16_UNorm:
            case kFormatR16_SFloat: case kFormatRGBA16_SFloat: case kFormatR32_SFloat: case kFormatRGBA32_SFloat:
            case kFormatAlpha8_UNorm: case kFormatBGRA8_UNorm: case kFormatB5G6R5_UNorm: case kFormatRGB9E5_UFloat:
            case kFormatARGB8_UNorm:
                return true;
            default:
                return false;
        }
    }
    // Holds each block-readable format plus RG8, RG16 and RG32 float, BGR8 and RGBA4. BGRA4 and
    // the RGB32 and ARGB32 float formats are on neither list.
    bool IsBlockWritable(GraphicsFormat f)
    {
        switch (f)
        {
            case kFormatR8_UNorm: case kFormatRG8_UNorm: case kFormatRGB8_UNorm: case kFormatRGBA8_UNorm:
            case kFormatR16_UNorm: case kFormatR16_SFloat: case kFormatRG16_SFloat: case kFormatRGBA16_SFloat:
            case kFormatR32_SFloat: case kFormatRG32_SFloat: case kFormatRGBA32_SFloat: case kFormatAlpha8_UNorm:
            case kFormatBGR8_UNorm: case kFormatBGRA8_UNorm: case kFormatRGBA4_UNorm: case kFormatB5G6R5_UNorm:
            case kFormatRGB9E5_UFloat: case kFormatARGB8_UNorm:
                return true;
            default:
                return false;
        }
    }

    inline void ToColor(ColorRGBAf* out, const uint8_t* p, bool floats)
    {
        // The copy relies on ColorRGBAf being four consecutive floats in r, g, b, a order.
        if (floats)
            std::memcpy(out, p, 16);
        else
            *out = ColorRGBAf(p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, p[3] / 255.0f);
    }
    inline void ToColor(ColorRGBA32* out, const uint8_t* p, bool floats)
    {
        if (floats)
        {
            ColorRGBAf c;
            std::memcpy(&c, p, 16);
            *out = ConvertColorToRGBA32(c);
        }
        else
            *out = ColorRGBA32(p[0], p[1], p[2], p[3]);
    }

    // Decodes the block-aligned area covering the rectangle and copies the
    // rectangle out; false when the decoder refuses the format.
    template<class T>
    bool ReadCompressedBlock(const uint8_t* data, int width, int height, GraphicsFormat format, int x, int y, int bw,
                             int bh, T* out)
    {
        // PVRTC is decoded whole because its pixels are blended from neighbouring blocks, so a
        // block cut out on its own would not decode to the same colours.
        const bool whole = (x == 0 && y == 0 && bw == width && bh == height) || IsPVRTCFormat(format);
        const int B = int(GetBlockWidth(format));
        int x0 = 0, y0 = 0, dw = width, dh = height;
        if (!whole)
        {
            // Widens the rectangle to block boundaries: with B = 4, x = 5 and bw = 6, x0 is 4 and
            // dw is 12 - 4 = 8, covering pixels 4 to 11.
            x0 = x / B * B;
            y0 = y / B * B;
            dw = (x + bw + B - 1) / B * B - x0;
            dh = (y + bh + B - 1) / B * B - y0;
        }
        const bool hdr = IsHDRFormat(format);
        const GraphicsFormat decoded = hdr ? kFormatRGBA32_SFloat : kFormatRGBA8_UNorm;
        const int pixelBytes = hdr ? 16 : 4;
        const uint64_t bytes = ComputeMipmapSize(dw, dh, decoded);
        if (bytes == 0)
            return false;
        uint8_t* buffer = static_cast<uint8_t*>(ZELTO_MALLOC_NULL(kMemTempAlloc, bytes));
        if (buffer == nullptr)
            return false;
        // From here to ZELTO_FREE there must be no early return, or the buffer would leak;
        // failures are carried in ok instead.
        bool ok = true;
        const size_t decodedRowBytes = size_t(dw) * pixelBytes;
        // The caller's data holds exactly one image of the format.
        const uint64_t dataSize = ComputeMipmapSize(width, height, format);
        if (whole)
            ok = DecompressNativeTextureFormat(format, decoded, width, height, data, size_t(dataSize), dw, dh, buffer);
        else
        {
            const int sourceWidth = B > width ? B : width;
            // Decodes one block row per pass, because the source rows span the full image width
            // while only dw pixels of each are wanted. dh is a multiple of B, so the strips fill
            // the buffer exactly.
            for (int row = 0; ok && row < dh; row += B)
            {
                // Skips the block rows above and then the blocks to the left: with 8-byte 4 x 4
                // blocks, width 16 and x0 = y0 = 4, the first offset is 32 + 8 = 40.
                const uint64_t offset = ComputeMipmapSize(sourceWidth, y0 + row, format) + ComputeMipmapSize(x0, B, format);
                uint8_t* strip = buffer + (size_t(row) * decodedRowBytes & ~size_t(3));
                // Testing the offset first keeps the unsigned dataSize - offset from wrapping.
                ok = offset < dataSize &&
                     DecompressNativeTextureFormat(format, decoded, dw, B, data + offset, size_t(dataSize - offset), dw, B, strip);
            }
        }
        if (ok)
            for (int r = 0; r < bh; ++r)
            {
                const uint8_t* p = buffer + size_t(y - y0 + r) * decodedRowBytes + size_t(x - x0) * pixelBytes;
                for (int c = 0; c < bw; ++c, p += pixelBytes)
                    ToColor(out++, p, hdr);
            }
        ZELTO_FREE(kMemTempAlloc, buffer);
        return ok;
    }
}

template<class T>
bool GetImagePixelBlock(const uint8_t* data, int width, int height, GraphicsFormat format, int x, int y, int blockWidth,
                        int blockHeight, T* out)
{
    if (blockWidth <= 0 || blockHeight <= 0)
    {
        ErrorString("Width and height must be positive");
        return false;
    }
    char message[128] = "";
    // The 64-bit sums keep a large x plus width from wrapping past the bounds tests. Each failing
    // test overwrites message, so the last one to fail is what gets reported.
    const int64_t right = int64_t(x) + blockWidth, bottom = int64_t(y) + blockHeight;
    if (x < 0)
        snprintf(message, sizeof(message), "Texture rectangle is out of bounds (%d < 0)", x);
    if (y < 0)
        snprintf(message, sizeof(message), "Texture rectangle is out of bounds (%d < 0)", y);
    if (right > width || right < 0)
        snprintf(message, sizeof(message), "Texture rectangle is out of bounds (%d + %d > %d)", x, blockWidth, width);
    if (bottom > height || bottom < 0)
        snprintf(message, sizeof(message), "Texture rectangle is out of bounds (%d + %d > %d)", y, blockHeight, height);
    if (message[0] != '\0')
    {
        ErrorString(message);
        return false;
    }
    if (data == nullptr)
        return false;
    if (!IsCompressedFormat(format))
    {
        if (!IsBlockReadable(format))
        {
            LogUnsupportedGet(format);
            return false;
        }
        // The data is taken as packed rows without padding, and out is filled row after row
        // without gaps.
        const int rowBytes = GetRowSize(width, format), pixelBytes = GetRowSize(1, format);
        for (int r = 0; r < blockHeight; ++r)
        {
            const uint8_t* p = data + ptrdiff_t(y + r) * rowBytes + ptrdiff_t(x) * pixelBytes;
            for (int c = 0; c < blockWidth; ++c, p += pixelBytes)
                ReadPixel(out++, p, format);
        }
        return true;
    }
    const bool partial = !(x == 0 && y == 0 && blockWidth == width && blockHeight == height);
    // ETC and LDR ASTC formats pass for any rectangle, PVRTC only for the full image; other
    // compressed formats end with the error below.
    const bool decodable = (format >= kFormatETCFirst && format <= kFormatETCLast) || IsASTCLDRFormat(format) ||
                           (IsPVRTCFormat(format) && !partial);
    if (!decodable)
    {
        ErrorString("Cannot access pixel data of compressed texture formats which cannot be partially decompressed (such as Crunch).");
        return false;
    }
    // The signed EAC formats have no CPU decoder; their blocks are refused
    // rather than handed back undecoded.
    if (IsSNormFormat(format) || !ReadCompressedBlock(data, width, height, format, x, y, blockWidth, blockHeight, out))
    {
        LogUnsupportedGet(format);
        return false;
    }
    return true;
}

// The template body lives in this source file, so the two colour types that callers use are
// instantiated here; a further type would need its own line.
template bool GetImagePixelBlock<ColorRGBA32>(const uint8_t*, int, int, GraphicsFormat, int, int, int, int, ColorRGBA32*);
template bool GetImagePixelBlock<ColorRGBAf>(const uint8_t*, int, int, GraphicsFormat, int, int, int, int, ColorRGBAf*);

// The arguments are all checked before the first write, so a refused call leaves the data
// unchanged. colors is read row by row, and entries beyond blockWidth x blockHeight are ignored.
bool SetImagePixelBlock(uint8_t* data, int width, int height, GraphicsFormat format, int x, int y, int blockWidth,
                        int blockHeight, int colorCount, const ColorRGBAf* colors)
{
    if (IsCompressedFormat(format))
    {
        LogUnsupportedSet(format);
        return false;
    }
    if (blockWidth <= 0 || blockHeight <= 0)
    {
        ErrorString("Width and height must be positive");
        return false;
    }
    // The product is taken in 64 bits, as 65536 x 65536 does not fit in 32 and could otherwise
    // pass with too short an array.
    if (int64_t(colorCount) < int64_t(blockWidth) * blockHeight || colors == nullptr)
    {
        ErrorString("Array size must be at least width*height");
        return false;
    }
    const int64_t right = int64_t(x) + blockWidth, bottom = int64_t(y) + blockHeight;
    if (x < 0 || y < 0 || right < 0 || right > width || bottom < 0 || bottom > height)
    {
        ErrorString("Texture rectangle is out of bounds");
        return false;
    }
    if (!IsBlockWritable(format))
    {
        LogUnsupportedSet(format);
        return false;
    }
    if (data == nullptr)
        return false;
    const int rowBytes = GetRowSize(width, format), pixelBytes = GetRowSize(1, format);
    for (int r = 0; r < blockHeight; ++r)
    {
        uint8_t* p = data + ptrdiff_t(y + r) * rowBytes + ptrdiff_t(x) * pixelBytes;
        for (int c = 0; c < blockWidth; ++c, p += pixelBytes)
            WritePixel(p, *colors++, format);
    }
    return true;
}

// Chooses four numbers by mode; the texture's colour space matters only for modes 1, 2, 5, 7 and
// 9. A mode without a case gets { 1, 1, 0, 0 }.
TextureDecodeValues GetTextureDecodeValues(int mode, TextureColorSpace textureColorSpace)
{
    const bool srgb = textureColorSpace == kTexColorSpaceSRGB;
    switch (mode)
    {
        case 2: case 5: case 9: return srgb ? TextureDecodeValues{ 34.493244f, 2.2f, 0, 1 } : TextureDecodeValues{ 5, 1, 0, 1 };
        case 1: case 7: return srgb ? TextureDecodeValues{ 4.5947938f, 1, 0, 0 } : TextureDecodeValues{ 2, 1, 0, 0 };
        case 4: return { 2, 1, -1, 0 };
        default: return { 1, 1, 0, 0 };
    }
}

TextureDecodeValues GetTextureDecodeValuesWithIntensity(int mode, TextureColorSpace textureColorSpace,
                                                        ColorSpace projectColorSpace, float intensity)
{
    const bool srgb = textureColorSpace == kTexColorSpaceSRGB;
    const float I = projectColorSpace == kLinearColorSpace ? GammaToLinearSpace(intensity) : intensity;
    switch (mode)
    {
        case 0: return { I, 1, 0, 0 };
        // The doubling happens before the conversion; the curve is not linear, so converting first
        // and doubling afterwards would give a different value.
        case 1: case 7: return { srgb ? GammaToLinearSpace(2.0f * intensity) : 2.0f * intensity, 1, 0, 0 };
        case 2: case 5: case 9:
            return srgb ? TextureDecodeValues{ 34.493244f * GammaToLinearSpace(intensity), 2.2f, 0, 1 } : TextureDecodeValues{ 5.0f * I, 1, 0, 1 };
        case 4: return { 2, 1, -1, 0 };
        default: return { 1, 1, 0, 0 };
    }
}
