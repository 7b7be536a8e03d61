/*
 * Converts runs of pixels between image formats and picks the routine for each pair. A format maps
 * to a small layout index, and two indices select a table cell holding a per-pixel function and,
 * for some pairs on x86, an SSSE3 twin. Rows long enough go to the twin in whole blocks and the
 * per-pixel function finishes the tail, so both must agree on every rule. Pairs without a cell run
 * as one composed byte shuffle or in two stages through a middle layout and a buffer. The tables
 * are filled once and only read afterwards, so lookups must trigger that build first.
 */
#include "Runtime/Graphics/Blitter/BlitterRemap.h"

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Graphics/Format.h"
#include "Runtime/Graphics/ImagePixels.h"
#include "Runtime/Math/FloatToHalfConverter.h"

#include <cmath>
#include <cstring>
#include <mutex>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
// An undefined name counts as 0 in #if, so on other processors the vector code drops out and the
// cells keep only their per-pixel functions.
#define TAVRIN_BLIT_X86 1
#endif

namespace blitkit
{
namespace
{
    // Blit layout indices.
    enum : int
    {
        // The values are positions in both gBlitFormats and kInfoByIndex, so the three lists must
        // stay in the same order and a new layout goes at the same place in each. Numbering starts
        // at 1 because 0 means that a format has no layout.
        kARGB8888 = 1, kA8, kRGB565, kRGB888, kARGB4444, kBGR888, kRGBA4444, kBGRA8888, kRGBA8888, kR8, kRG88,
        kR16, kRFloat, kRGFloat, kRGBFloat, kRGBAFloat, kARGBFloat, kRHalf, kRGHalf, kRGBAHalf, kRGB9e5,
        kRGB111110, kRGB101010XR,
    };

    constexpr GraphicsFormat gBlitFormats[kBlitFormatCount] = {
        kFormatNone, kFormatARGB8_UNorm, kFormatAlpha8_UNorm, kFormatB5G6R5_UNorm, kFormatRGB8_UNorm,
        kFormatBGRA4_UNorm, kFormatBGR8_UNorm, kFormatRGBA4_UNorm, kFormatBGRA8_UNorm, kFormatRGBA8_UNorm,
        kFormatR8_UNorm, kFormatRG8_UNorm, kFormatR16_UNorm, kFormatR32_SFloat, kFormatRG32_SFloat,
        kFormatRGB32_SFloat, kFormatRGBA32_SFloat, kFormatARGB32_SFloat, kFormatR16_SFloat, kFormatRG16_SFloat,
        kFormatRGBA16_SFloat, kFormatRGB9E5_UFloat, kFormatRG11B10_UFloat, kFormatBGR10XR_UNorm,
    };

    // The shift runs in 64 bits so that even a 32-bit wide field would be a valid shift. Five bits
    // at shift 11 give 31 << 11 = 0xF800, the red field of RGB565.
    constexpr uint32_t FieldMask(int bits, int shift) { return bits == 0 ? 0u : uint32_t(((uint64_t(1) << bits) - 1) << shift); }

    // Channel order of the fields below: alpha, red, green, blue.
    struct Channels { int bits[4]; int shift[4]; };

    constexpr TexFormatInfo MakeInfo(uint8_t kind, uint8_t bytes, Channels c)
    {
        // Being constexpr matters here: the converters read these records inside if constexpr, so
        // absent channels cost nothing in the pixel loops.
        TexFormatInfo i{};
        i.componentKind = kind;
        i.bytesPerPixel = bytes;
        i.alphaBits = uint8_t(c.bits[0]); i.redBits = uint8_t(c.bits[1]); i.greenBits = uint8_t(c.bits[2]); i.blueBits = uint8_t(c.bits[3]);
        i.alphaShift = uint8_t(c.shift[0]); i.redShift = uint8_t(c.shift[1]); i.greenShift = uint8_t(c.shift[2]); i.blueShift = uint8_t(c.shift[3]);
        i.alphaMask = FieldMask(c.bits[0], c.shift[0]);
        i.redMask = FieldMask(c.bits[1], c.shift[1]);
        i.greenMask = FieldMask(c.bits[2], c.shift[2]);
        i.blueMask = FieldMask(c.bits[3], c.shift[3]);
        return i;
    }
    // Float and half components at positions (-1: absent).
    constexpr TexFormatInfo MakeComponents(uint8_t kind, uint8_t bytes, int a, int r, int g, int b)
    {
        // For float and half layouts a bit count of 1 only marks a component as present, and the
        // shift is its position in the pixel, not a bit offset. Alpha of RGBAFloat has position 3,
        // which LoadComponents turns into byte 12.
        Channels c{ { a >= 0, r >= 0, g >= 0, b >= 0 }, { a < 0 ? 0 : a, r < 0 ? 0 : r, g < 0 ? 0 : g, b < 0 ? 0 : b } };
        return MakeInfo(kind, bytes, c);
    }

    // Shifts count from the low end of a word whose lowest byte is the first in memory. ARGB8888
    // therefore has alpha at shift 0, the first byte, and blue at shift 24, the fourth.
    constexpr TexFormatInfo kInfoByIndex[kBlitFormatCount] = {
        MakeInfo(kComponentInteger, 1, { { 8, 0, 0, 0 }, { 0, 0, 0, 0 } }),  // default record
        MakeInfo(kComponentInteger, 4, { { 8, 8, 8, 8 }, { 0, 8, 16, 24 } }),     // ARGB8888
        MakeInfo(kComponentInteger, 1, { { 8, 0, 0, 0 }, { 0, 0, 0, 0 } }),       // A8
        MakeInfo(kComponentInteger, 2, { { 0, 5, 6, 5 }, { 0, 11, 5, 0 } }),      // RGB565
        MakeInfo(kComponentInteger, 3, { { 0, 8, 8, 8 }, { 0, 0, 8, 16 } }),      // RGB888
        MakeInfo(kComponentInteger, 2, { { 4, 4, 4, 4 }, { 12, 8, 4, 0 } }),      // ARGB4444
        MakeInfo(kComponentInteger, 3, { { 0, 8, 8, 8 }, { 0, 16, 8, 0 } }),      // BGR888
        MakeInfo(kComponentInteger, 2, { { 4, 4, 4, 4 }, { 0, 12, 8, 4 } }),      // RGBA4444
        MakeInfo(kComponentInteger, 4, { { 8, 8, 8, 8 }, { 24, 16, 8, 0 } }),     // BGRA8888
        MakeInfo(kComponentInteger, 4, { { 8, 8, 8, 8 }, { 24, 0, 8, 16 } }),     // RGBA8888
        MakeInfo(kComponentInteger, 1, { { 0, 8, 0, 0 }, { 0, 0, 0, 0 } }),       // R8
        MakeInfo(kComponentInteger, 2, { { 0, 8, 8, 0 }, { 0, 0, 8, 0 } }),       // RG88
        MakeInfo(kComponentInteger, 2, { { 0, 16, 0, 0 }, { 0, 0, 0, 0 } }),      // R16
        MakeComponents(kComponentFloat, 4, -1, 0, -1, -1),                       // RFloat
        MakeComponents(kComponentFloat, 8, -1, 0, 1, -1),                        // RGFloat
        MakeComponents(kComponentFloat, 12, -1, 0, 1, 2),                        // RGBFloat
        MakeComponents(kComponentFloat, 16, 3, 0, 1, 2),                         // RGBAFloat
        MakeComponents(kComponentFloat, 16, 0, 1, 2, 3),                         // ARGBFloat
        MakeComponents(kComponentHalf, 2, -1, 0, -1, -1),                        // RHalf
        MakeComponents(kComponentHalf, 4, -1, 0, 1, -1),                         // RGHalf
        MakeComponents(kComponentHalf, 8, 3, 0, 1, 2),                           // RGBAHalf
        MakeInfo(kComponentPacked, 4, { { 0, 9, 9, 9 }, { 0, 0, 9, 18 } }),       // RGB9e5
        MakeInfo(kComponentPacked, 4, { { 0, 11, 11, 10 }, { 0, 0, 11, 22 } }),   // RGB111110
        MakeInfo(kComponentInteger, 4, { { 0, 10, 10, 10 }, { 0, 20, 10, 0 } }),  // RGB101010XR
    };
    // YUV has a known size of two bytes but no channels to convert. It is not in gBlitFormats, so
    // its layout index is 0 and no table cell can be reached for it.
    constexpr TexFormatInfo kYUVInfo = MakeInfo(kComponentPacked, 2, { { 0, 0, 0, 0 }, { 0, 0, 0, 0 } });

    constexpr int BlitIndexOf(GraphicsFormat f)
    {
        // The search skips entry 0, so a result of 0 can only mean that the format was not found.
        for (int i = 1; i < kBlitFormatCount; ++i)
            if (gBlitFormats[i] == f)
                return i;
        return 0;
    }

    struct IndexMap
    {
        uint8_t v[kGraphicsFormatCount];
    };
    constexpr IndexMap BuildIndexMap()
    {
        // Runs the linear search for every format at compile time, which leaves a single array
        // read for each lookup at run time.
        IndexMap m{};
        for (int f = 0; f < kGraphicsFormatCount; ++f)
            m.v[f] = uint8_t(BlitIndexOf(GraphicsFormat(f)));
        return m;
    }
    constexpr IndexMap gTexFormatToBlitFormatIndex = BuildIndexMap();

    // Row and column are the layout index minus 1, unlike the permute tables further down, which
    // use the index itself. Blitters keep pointers to these cells as their context, so the array
    // must not move or be freed.
    BlitFuncInfoSIMD gRemapBlitterTable[kBlitFormatCount][kBlitFormatCount];

    // ---- Pixel words and channels -------------------------------------------

    template<int Bytes>
    inline uint32_t LoadWord(const uint8_t* p)
    {
        // The first byte in memory becomes the low byte of the word. The 2- and 4-byte cases get
        // this from memcpy on a little-endian machine, which also allows unaligned pixels. The
        // 3-byte case reads exactly three bytes, so the last pixel of a row is not overrun.
        if constexpr (Bytes == 1)
            return p[0];
        else if constexpr (Bytes == 2)
        {
            uint16_t v;
            std::memcpy(&v, p, 2);
            return v;
        }
        else if constexpr (Bytes == 3)
            return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16);
        else
        {
            uint32_t v;
            std::memcpy(&v, p, 4);
            return v;
        }
    }
    template<int Bytes>
    inline void StoreWord(uint8_t* p, uint32_t v)
    {
        // Writes exactly the pixel's bytes and drops higher bits, so a neighbouring pixel is never
        // touched. That makes it usable for the tail of a row.
        if constexpr (Bytes == 1)
            p[0] = uint8_t(v);
        else if constexpr (Bytes == 2)
        {
            const uint16_t h = uint16_t(v);
            std::memcpy(p, &h, 2);
        }
        else if constexpr (Bytes == 3)
        {
            p[0] = uint8_t(v);
            p[1] = uint8_t(v >> 8);
            p[2] = uint8_t(v >> 16);
        }
        else
            std::memcpy(p, &v, 4);
    }

    // Changes a field's width: narrowing keeps the top bits, widening repeats
    // the top bits into the freed low bits.
    constexpr uint32_t ResizeBits(uint32_t v, int from, int to)
    {
        // A source width of 0 is not allowed: the widening loop would never advance.
        // ConvertChannel calls this only for channels that the source has.
        if (from == to)
            return v;
        if (from > to)
            return v >> (from - to);
        // Widening 22 (10110) from 5 to 8 bits first gives 22 << 3 = 176, then 22 >> 2 = 5 fills
        // the low bits, making 181. Repeating bits this way maps the largest value to the largest:
        // 31 becomes 248 | 7 = 255.
        uint32_t out = 0;
        int filled = 0;
        while (filled < to)
        {
            const int shift = to - filled - from;
            out |= shift >= 0 ? v << shift : v >> -shift;
            filled += from;
        }
        return out & ((uint32_t(1) << to) - 1);
    }

    constexpr int ChannelBits(const TexFormatInfo& i, int c)
    {
        // The channel numbers 0 to 3 mean alpha, red, green, blue here, in ChannelShift and in the
        // float arrays c[4], whatever order the pixel has in memory.
        return c == 0 ? i.alphaBits : c == 1 ? i.redBits : c == 2 ? i.greenBits : i.blueBits;
    }
    constexpr int ChannelShift(const TexFormatInfo& i, int c)
    {
        return c == 0 ? i.alphaShift : c == 1 ? i.redShift : c == 2 ? i.greenShift : i.blueShift;
    }

    // One destination channel (0 alpha, 1 red, 2 green, 3 blue) of an
    // integer conversion, already at its place in the destination word.
    template<int S, int D, int C>
    inline uint32_t ConvertChannel(uint32_t w)
    {
        // Everything but the shift and mask of the source word is settled at compile time. A
        // channel that the destination lacks contributes 0, so the four results can simply be ORed
        // together.
        constexpr int db = ChannelBits(kInfoByIndex[D], C);
        if constexpr (db == 0)
            return 0;
        else
        {
            constexpr const TexFormatInfo& s = kInfoByIndex[S];
            constexpr int sb = ChannelBits(s, C);
            constexpr bool sourceHasColor = s.redBits != 0 || s.greenBits != 0 || s.blueBits != 0;
            // The order of the tests matters. Alpha comes before the R16 case so that R16 turns
            // opaque, and R16 comes before the general colour case because it has a red field and
            // would otherwise get full green and blue instead of grey.
            uint32_t v;
            if constexpr (sb != 0)
                v = ResizeBits((w >> ChannelShift(s, C)) & ((uint32_t(1) << sb) - 1), sb, db);
            else if constexpr (C == 0)
                v = (uint32_t(1) << db) - 1;  // missing alpha: opaque
            else if constexpr (S == kR16)
                v = ResizeBits((w >> 8) & 0xFF, 8, db);  // grey from the high byte
            else if constexpr (sourceHasColor)
                v = (uint32_t(1) << db) - 1;  // a colour channel the source lacks
            else
                v = 0;  // alpha-only source: black
            return v << ChannelShift(kInfoByIndex[D], C);
        }
    }

    // Integer to integer, channel by name.
    template<int S, int D>
    void RemapGenericInteger(const InnerInfo& info)
    {
        // Builds the whole destination word from four separately placed channels and stores it at
        // once. For RGB565 to ARGB8888, the missing alpha becomes 255 and each colour is widened
        // by ResizeBits.
        constexpr int sbpp = kInfoByIndex[S].bytesPerPixel;
        constexpr int dbpp = kInfoByIndex[D].bytesPerPixel;
        const uint8_t* src = info.src;
        uint8_t* dst = info.dst;
        for (size_t i = 0; i < info.width; ++i, src += sbpp, dst += dbpp)
        {
            const uint32_t w = LoadWord<sbpp>(src);
            StoreWord<dbpp>(dst, ConvertChannel<S, D, 0>(w) | ConvertChannel<S, D, 1>(w) | ConvertChannel<S, D, 2>(w) |
                                     ConvertChannel<S, D, 3>(w));
        }
    }

    // The float nearest to 1/255, given by its bits so that the per-pixel and the vector code
    // multiply by the very same value. Multiplying 255 by it rounds to exactly 1.0.
    const float kInv255 = [] { uint32_t bits = 0x3B808081u; float f; std::memcpy(&f, &bits, 4); return f; }();

    inline uint32_t QuantizeTo255(float v)
    {
        // Written as a negated comparison so that NaN, which fails every comparison, also ends as
        // 0. Without it, converting NaN to an integer would be undefined. Other values are capped
        // at 1 and rounded: 0.5 gives 127.5 + 0.5 = 128.
        if (!(v >= 0.0f))
            return 0;
        return uint32_t((v < 1.0f ? v : 1.0f) * 255.0f + 0.5f);
    }

    // Components (alpha, red, green, blue) of a float or half pixel; absent
    // ones keep the value they come in with.
    template<int S>
    inline void LoadComponents(const uint8_t* p, float c[4])
    {
        constexpr TexFormatInfo s = kInfoByIndex[S];
        for (int k = 0; k < 4; ++k)
        {
            // The caller must fill c beforehand, because an absent component is left as it was.
            // The converters preset 1.0, which gives opaque alpha and full value for missing
            // colours, as the integer path does for sources that have colour.
            if (ChannelBits(s, k) == 0)
                continue;
            const int pos = ChannelShift(s, k);
            if constexpr (s.componentKind == kComponentHalf)
            {
                uint16_t h;
                std::memcpy(&h, p + 2 * pos, 2);
                c[k] = HalfToFloat(h);
            }
            else
                std::memcpy(&c[k], p + 4 * pos, 4);
        }
    }
    template<int D>
    inline void StoreComponents(uint8_t* p, const float c[4])
    {
        constexpr TexFormatInfo d = kInfoByIndex[D];
        for (int k = 0; k < 4; ++k)
        {
            // Components that the destination lacks are dropped. Values are not clamped here, so
            // float layouts keep numbers below 0 and above 1.
            if (ChannelBits(d, k) == 0)
                continue;
            const int pos = ChannelShift(d, k);
            if constexpr (d.componentKind == kComponentHalf)
            {
                const uint16_t h = FloatToHalf(c[k]);
                std::memcpy(p + 2 * pos, &h, 2);
            }
            else
                std::memcpy(p + 4 * pos, &c[k], 4);
        }
    }

    template<int S, int D>
    void RemapGenericIntegerToFloat(const InnerInfo& info)
    {
        constexpr TexFormatInfo s = kInfoByIndex[S];
        constexpr TexFormatInfo d = kInfoByIndex[D];
        const uint8_t* src = info.src;
        uint8_t* dst = info.dst;
        for (size_t i = 0; i < info.width; ++i, src += s.bytesPerPixel, dst += d.bytesPerPixel)
        {
            const uint32_t w = LoadWord<s.bytesPerPixel>(src);
            // Absent source channels keep this 1.0. R8 never supplies green, blue or alpha, for
            // instance, so they would read as full value in a wider destination.
            float c[4] = { 1.0f, 1.0f, 1.0f, 1.0f };
            // The fixed 0xFF mask and the 1/255 scale fit 8-bit fields only. The table uses this
            // template just for ARGB8888, R8 and RG88 sources; a source with other field widths
            // needs its own scaling.
            for (int k = 0; k < 4; ++k)
                if (ChannelBits(s, k) != 0)
                    c[k] = float((w >> ChannelShift(s, k)) & 0xFFu) * kInv255;
            StoreComponents<D>(dst, c);
        }
    }

    template<int S, int D>
    void RemapGenericFloatToInteger(const InnerInfo& info)
    {
        constexpr TexFormatInfo s = kInfoByIndex[S];
        constexpr TexFormatInfo d = kInfoByIndex[D];
        const uint8_t* src = info.src;
        uint8_t* dst = info.dst;
        for (size_t i = 0; i < info.width; ++i, src += s.bytesPerPixel, dst += d.bytesPerPixel)
        {
            float c[4] = { 1.0f, 1.0f, 1.0f, 1.0f };
            LoadComponents<S>(src, c);
            // Each channel is quantized to 0..255 and shifted into place, which is right only for
            // 8-bit destination fields. The table pairs this template with ARGB8888 and R8 alone.
            uint32_t out = 0;
            for (int k = 0; k < 4; ++k)
                if (ChannelBits(d, k) != 0)
                    out |= QuantizeTo255(c[k]) << ChannelShift(d, k);
            StoreWord<d.bytesPerPixel>(dst, out);
        }
    }

    template<int S, int D>
    void RemapGenericFloat(const InnerInfo& info)
    {
        constexpr TexFormatInfo s = kInfoByIndex[S];
        constexpr TexFormatInfo d = kInfoByIndex[D];
        const uint8_t* src = info.src;
        uint8_t* dst = info.dst;
        for (size_t i = 0; i < info.width; ++i, src += s.bytesPerPixel, dst += d.bytesPerPixel)
        {
            // Goes through full floats even between two half layouts, so one body serves every
            // float and half pair and also handles their different component orders.
            float c[4] = { 1.0f, 1.0f, 1.0f, 1.0f };
            LoadComponents<S>(src, c);
            StoreComponents<D>(dst, c);
        }
    }

    // ---- Special converters ------------------------------------------------------

    inline uint32_t PackARGB8888(uint32_t a, uint32_t r, uint32_t g, uint32_t b) { return a | (r << 8) | (g << 16) | (b << 24); }

    void RGB9e5ToARGB8888(const InnerInfo& info)
    {
        for (size_t i = 0; i < info.width; ++i)
        {
            ColorRGBAf c;
            // The shared exponent is decoded to floats first, and only then are the values clamped
            // to 0..1. Anything brighter than 1 ends as 255.
            rgb9e5_to_float3(LoadWord<4>(info.src + 4 * i), &c);
            StoreWord<4>(info.dst + 4 * i, PackARGB8888(255, QuantizeTo255(c.r), QuantizeTo255(c.g), QuantizeTo255(c.b)));
        }
    }
    void RGB9e5ToRGBAFloat(const InnerInfo& info)
    {
        for (size_t i = 0; i < info.width; ++i)
        {
            ColorRGBAf c;
            rgb9e5_to_float3(LoadWord<4>(info.src + 4 * i), &c);
            const float v[4] = { c.r, c.g, c.b, 1.0f };
            std::memcpy(info.dst + 16 * i, v, 16);
        }
    }
    void ARGB8888ToRGB9e5(const InnerInfo& info)
    {
        for (size_t i = 0; i < info.width; ++i)
        {
            // The source bytes are A, R, G, B, so colour starts at p[1]. Alpha is dropped because
            // the packed layout has no field for it.
            const uint8_t* p = info.src + 4 * i;
            rgb9e5 out;
            float3_to_rgb9e5(ColorRGBAf(p[1] / 255.0f, p[2] / 255.0f, p[3] / 255.0f, 1.0f), &out);
            StoreWord<4>(info.dst + 4 * i, out);
        }
    }
    void RGBAFloatToRGB9e5(const InnerInfo& info)
    {
        for (size_t i = 0; i < info.width; ++i)
        {
            float v[4];
            std::memcpy(v, info.src + 16 * i, 16);
            rgb9e5 out;
            float3_to_rgb9e5(ColorRGBAf(v[0], v[1], v[2], v[3]), &out);
            StoreWord<4>(info.dst + 4 * i, out);
        }
    }
    inline float BitsToFloat(uint32_t bits)
    {
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    }
    inline void DecodeRGB111110(uint32_t w, float& r, float& g, float& b)
    {
        // Red and green have 11 bits, blue has 10, and none has a sign. Each field holds a 5-bit
        // exponent above its mantissa, which has 6 bits for red and green and 5 for blue.
        const uint32_t xr = w & 0x7FF, xg = (w >> 11) & 0x7FF, xb = (w >> 22) & 0x3FF;
        // The shift lines the mantissa up with a float's 23 bits, and adding 0x38000000 raises the
        // exponent by 112, from bias 15 to bias 127. For 1.0 the field is 0x3C0: 0x3C0 << 17 =
        // 0x07800000, plus 0x38000000 gives 0x3F800000. Zero is tested first because the added
        // bias would turn it into 2^-15.
        r = xr ? BitsToFloat((xr << 17) + 0x38000000u) : 0.0f;
        g = xg ? BitsToFloat((xg << 17) + 0x38000000u) : 0.0f;
        b = xb ? BitsToFloat((xb << 18) + 0x38000000u) : 0.0f;
    }
    void RGB111110ToARGB8888(const InnerInfo& info)
    {
        for (size_t i = 0; i < info.width; ++i)
        {
            float r, g, b;
            DecodeRGB111110(LoadWord<4>(info.src + 4 * i), r, g, b);
            StoreWord<4>(info.dst + 4 * i, PackARGB8888(255, QuantizeTo255(r), QuantizeTo255(g), QuantizeTo255(b)));
        }
    }
    void RGB111110ToARGBFloat(const InnerInfo& info)
    {
        for (size_t i = 0; i < info.width; ++i)
        {
            // The order is alpha first, to match ARGBFloat, and alpha is preset to 1 because the
            // source has none. The decoder fills the other three in place.
            float v[4] = { 1.0f, 0, 0, 0 };
            DecodeRGB111110(LoadWord<4>(info.src + 4 * i), v[1], v[2], v[3]);
            std::memcpy(info.dst + 16 * i, v, 16);
        }
    }
    void RemapR16ToFloat(const InnerInfo& info)
    {
        for (size_t i = 0; i < info.width; ++i)
        {
            const float f = float(LoadWord<2>(info.src + 2 * i)) / 65535.0f;
            // The single value goes into all four components, alpha included. Dividing by 65535
            // maps the largest input to exactly 1.0.
            const float v[4] = { f, f, f, f };
            std::memcpy(info.dst + 16 * i, v, 16);
        }
    }
    void RemapFloatToR16(const InnerInfo& info)
    {
        for (size_t i = 0; i < info.width; ++i)
        {
            float r;
            std::memcpy(&r, info.src + 16 * i + 4, 4);  // ARGBFloat: red is the second component
            r = r > 0.0f ? (r < 1.0f ? r : 1.0f) : 0.0f;
            // This conversion truncates and does not round, unlike QuantizeTo255: 0.5 gives
            // 32767.5 and is stored as 32767. The clamp on the line before also sends NaN to 0,
            // since NaN > 0 is false.
            StoreWord<2>(info.dst + 2 * i, uint32_t(r * 65535.0f));
        }
    }

    // ---- Vector twins ----------------------------------------------------------
#if TAVRIN_BLIT_X86
#define TAVRIN_SSSE3 __attribute__((target("ssse3")))

    // Tells at compile time whether a mask has any -1 entry, so that Permute4 can leave out the OR
    // for pure reorderings.
    template<class Mask>
    constexpr bool MaskFillsOnes()
    {
        for (int8_t v : Mask::value)
            if (v < 0)
                return true;
        return false;
    }

    // Byte shuffle of four pixels: `Mask` holds, for each destination byte of
    // the four pixels, the source byte or -1 for 0xFF.
    template<int SB, int DB, class Mask>
    TAVRIN_SSSE3 inline __m128i Permute4(const uint8_t* src, __m128i shuffle, __m128i ones)
    {
        // A 1-byte source loads only its four bytes, so it never reads past its block. Wider
        // sources load 16 bytes, of which a 3-byte layout uses 12.
        __m128i v;
        if constexpr (SB == 1)
        {
            int32_t w;
            std::memcpy(&w, src, 4);
            v = _mm_cvtsi32_si128(w);
        }
        else
            v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));  // SB 3 reads 4 bytes past the block
        // A shuffle index with its top bit set yields 0, so -1 entries come out as 0 and need
        // `ones` to become 0xFF. No mask can ask for a 0 fill, which is why A8 to ARGB8888, with
        // its black colour, has no shuffle.
        v = _mm_shuffle_epi8(v, shuffle);
        if constexpr (MaskFillsOnes<Mask>())
            v = _mm_or_si128(v, ones);
        return v;
    }
    template<int DB>
    TAVRIN_SSSE3 inline void Store4(uint8_t* dst, __m128i v)
    {
        // Four 1-byte pixels are stored as exactly four bytes. The upper twelve lanes hold only
        // filler from the mask and are dropped.
        if constexpr (DB == 1)
        {
            const int32_t w = _mm_cvtsi128_si32(v);
            std::memcpy(dst, &w, 4);
        }
        else
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), v);  // DB 3 writes 4 bytes past the block
    }

    template<int SB, int DB, class Mask>
    TAVRIN_SSSE3 void RemapSIMDWithPermute(const InnerInfo& info)
    {
        // Four destination pixels must fit in one 16-byte register.
        static_assert(DB * 4 <= 16);
        const __m128i shuffle = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Mask::value));
        // -1 entries: pshufb writes 0 for them; OR puts the 0xFF back.
        const __m128i ones = _mm_cmpeq_epi8(_mm_and_si128(shuffle, _mm_set1_epi8(char(0x80))), _mm_set1_epi8(char(0x80)));
        const uint8_t* src = info.src;
        uint8_t* dst = info.dst;
        // Handles whole blocks of four pixels only. Up to three remaining pixels are left alone,
        // and the caller has to convert them.
        size_t n = info.width / 4;
        // Four blocks a step; loads before stores, so a block's overrun
        // store never lands on source bytes still to be read.
        for (; n >= 4; n -= 4, src += 16 * SB, dst += 16 * DB)
        {
            const __m128i a = Permute4<SB, DB, Mask>(src, shuffle, ones);
            const __m128i b = Permute4<SB, DB, Mask>(src + 4 * SB, shuffle, ones);
            const __m128i c = Permute4<SB, DB, Mask>(src + 8 * SB, shuffle, ones);
            const __m128i d = Permute4<SB, DB, Mask>(src + 12 * SB, shuffle, ones);
            Store4<DB>(dst, a);
            Store4<DB>(dst + 4 * DB, b);
            Store4<DB>(dst + 8 * DB, c);
            Store4<DB>(dst + 12 * DB, d);
        }
        // At most three blocks remain here. Each is loaded in full before its store.
        for (; n > 0; --n, src += 4 * SB, dst += 4 * DB)
            Store4<DB>(dst, Permute4<SB, DB, Mask>(src, shuffle, ones));
    }

// Each mask becomes a type, so it can be a template argument and its entries can be tested at
// compile time.
#define TAVRIN_MASK(Name, ...) struct Name { static constexpr int8_t value[16] = { __VA_ARGS__ }; }
    // ARGB8888 source bytes per pixel: A R G B.
    TAVRIN_MASK(MaskARGBToA8, 0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    // Picks byte 1, the red byte, of each 4-byte pixel: offsets 1, 5, 9 and 13. The four results
    // are packed at the bottom of the register, where Store4 takes them.
    TAVRIN_MASK(MaskARGBToR8, 1, 5, 9, 13, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    TAVRIN_MASK(MaskARGBToRGB, 1, 2, 3, 5, 6, 7, 9, 10, 11, 13, 14, 15, -1, -1, -1, -1);
    TAVRIN_MASK(MaskARGBToBGR, 3, 2, 1, 7, 6, 5, 11, 10, 9, 15, 14, 13, -1, -1, -1, -1);
    TAVRIN_MASK(MaskARGBToBGRA, 3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
    TAVRIN_MASK(MaskARGBToRGBA, 1, 2, 3, 0, 5, 6, 7, 4, 9, 10, 11, 8, 13, 14, 15, 12);
    // Each group of four entries makes one pixel. The leading -1 is the missing alpha, filled with
    // 0xFF, and the source offset grows by three per pixel.
    TAVRIN_MASK(MaskRGBToARGB, -1, 0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11);
    TAVRIN_MASK(MaskBGRToARGB, -1, 2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9);
    TAVRIN_MASK(MaskBGRAToARGB, 3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
    TAVRIN_MASK(MaskBGRAToRGBA, 2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15);
    TAVRIN_MASK(MaskRGBAToARGB, 3, 0, 1, 2, 7, 4, 5, 6, 11, 8, 9, 10, 15, 12, 13, 14);
    // Green and blue are filled with 0xFF along with alpha, the same rule ConvertChannel follows
    // for a colour channel that the source lacks.
    TAVRIN_MASK(MaskR8ToARGB, -1, 0, -1, -1, -1, 1, -1, -1, -1, 2, -1, -1, -1, 3, -1, -1);
    TAVRIN_MASK(MaskIdentity, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);

    // Widens 16 bytes into four vectors of 32-bit lanes.
    TAVRIN_SSSE3 inline void UnpackUInt8ToUInt32(__m128i v, __m128i out[4])
    {
        // Interleaving with zero twice widens each byte without a sign, and the lanes stay in
        // memory order: out[0] holds bytes 0 to 3, out[3] bytes 12 to 15.
        const __m128i zero = _mm_setzero_si128();
        const __m128i lo = _mm_unpacklo_epi8(v, zero), hi = _mm_unpackhi_epi8(v, zero);
        out[0] = _mm_unpacklo_epi16(lo, zero);
        out[1] = _mm_unpackhi_epi16(lo, zero);
        out[2] = _mm_unpacklo_epi16(hi, zero);
        out[3] = _mm_unpackhi_epi16(hi, zero);
    }
    // The float-to-integer rule on four lanes: NaN and negatives to 0.
    TAVRIN_SSSE3 inline __m128i Quantize4(__m128 v)
    {
        // The operand order is essential. With v second, NaN would pass through and no longer
        // match the per-pixel result of 0.
        v = _mm_max_ps(v, _mm_setzero_ps());  // a NaN lane takes the second operand
        v = _mm_min_ps(v, _mm_set1_ps(1.0f));
        v = _mm_add_ps(_mm_mul_ps(v, _mm_set1_ps(255.0f)), _mm_set1_ps(0.5f));
        // Truncation after adding 0.5 rounds as QuantizeTo255 does, so a pixel gets the same value
        // in a block or in the tail.
        return _mm_cvttps_epi32(v);
    }
    TAVRIN_SSSE3 inline __m128i PackBytes(__m128i a, __m128i b, __m128i c, __m128i d)
    {
        // Both packs saturate, but the lanes are already 0..255, so they only narrow. The result
        // keeps the order a, b, c, d from the lowest byte up.
        return _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d));
    }

    // 16 source bytes, each to a float (ARGB8888 bytes after an optional
    // byte shuffle, R8, RG88): 16 bytes in, 64 bytes out per step.
    template<class Mask>
    TAVRIN_SSSE3 void RemapBytesToFloats(const InnerInfo& info, size_t bytesPerStep)
    {
        const __m128i shuffle = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Mask::value));
        const __m128 k = _mm_set1_ps(kInv255);
        // A step always consumes 16 source bytes, whatever the layout: 4 pixels of ARGB8888, 8 of
        // RG88 or 16 of R8. The block size in the cell must equal that pixel count, or the tail
        // would start at the wrong place.
        const size_t steps = info.width * info.srcBytesPerPixel / bytesPerStep;
        const uint8_t* src = info.src;
        float* dst = reinterpret_cast<float*>(info.dst);
        for (size_t n = 0; n < steps; ++n, src += 16, dst += 16)
        {
            __m128i lanes[4];
            UnpackUInt8ToUInt32(_mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src)), shuffle), lanes);
            for (int i = 0; i < 4; ++i)
                _mm_storeu_ps(dst + 4 * i, _mm_mul_ps(_mm_cvtepi32_ps(lanes[i]), k));
        }
    }
    TAVRIN_SSSE3 void SIMD_ARGB8888ToRGBAFloat(const InnerInfo& info) { RemapBytesToFloats<MaskARGBToRGBA>(info, 16); }
    TAVRIN_SSSE3 void SIMD_ARGB8888ToARGBFloat(const InnerInfo& info) { RemapBytesToFloats<MaskIdentity>(info, 16); }
    TAVRIN_SSSE3 void SIMD_BytesToFloats(const InnerInfo& info) { RemapBytesToFloats<MaskIdentity>(info, 16); }

    // 16 floats in, 16 bytes out (after a byte shuffle and the 0xFF fill).
    template<class Mask>
    TAVRIN_SSSE3 void RemapFloatsToBytes(const InnerInfo& info)
    {
        const __m128i shuffle = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Mask::value));
        const __m128i ones = _mm_cmpeq_epi8(_mm_and_si128(shuffle, _mm_set1_epi8(char(0x80))), _mm_set1_epi8(char(0x80)));
        const float* src = reinterpret_cast<const float*>(info.src);
        // A step reads 64 source bytes, which is 4 pixels of RGBAFloat or 16 of RFloat, and writes
        // 16 bytes in both cases.
        const size_t steps = info.width * info.srcBytesPerPixel / 64;
        uint8_t* dst = info.dst;
        for (size_t n = 0; n < steps; ++n, src += 16, dst += 16)
        {
            const __m128i v = PackBytes(Quantize4(_mm_loadu_ps(src)), Quantize4(_mm_loadu_ps(src + 4)),
                                        Quantize4(_mm_loadu_ps(src + 8)), Quantize4(_mm_loadu_ps(src + 12)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_or_si128(_mm_shuffle_epi8(v, shuffle), ones));
        }
    }
    TAVRIN_MASK(MaskRGBAToARGBBytes, 3, 0, 1, 2, 7, 4, 5, 6, 11, 8, 9, 10, 15, 12, 13, 14);
    TAVRIN_SSSE3 void SIMD_RGBAFloatToARGB8888(const InnerInfo& info) { RemapFloatsToBytes<MaskRGBAToARGBBytes>(info); }
    TAVRIN_SSSE3 void SIMD_RFloatToR8(const InnerInfo& info) { RemapFloatsToBytes<MaskIdentity>(info); }

    // Four pixels of RFloat, RGFloat or RGBFloat to ARGB8888 per step.
    TAVRIN_MASK(MaskRFloatToARGB, -1, 0, -1, -1, -1, 1, -1, -1, -1, 2, -1, -1, -1, 3, -1, -1);
    // The offsets refer to the packed bytes of four pixels with two components each: pixel 0 has
    // bytes 0 and 1, pixel 1 has 2 and 3. Alpha and blue are filled with 0xFF.
    TAVRIN_MASK(MaskRGFloatToARGB, -1, 0, 1, -1, -1, 2, 3, -1, -1, 4, 5, -1, -1, 6, 7, -1);
    TAVRIN_MASK(MaskRGBFloatToARGB, -1, 0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11);
    template<int Components, class Mask>
    TAVRIN_SSSE3 void RemapFewFloatsToARGB8888(const InnerInfo& info)
    {
        const __m128i shuffle = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Mask::value));
        const __m128i ones = _mm_cmpeq_epi8(_mm_and_si128(shuffle, _mm_set1_epi8(char(0x80))), _mm_set1_epi8(char(0x80)));
        const float* src = reinterpret_cast<const float*>(info.src);
        uint8_t* dst = info.dst;
        const __m128i zero = _mm_setzero_si128();
        for (size_t n = info.width / 4; n > 0; --n, src += 4 * Components, dst += 16)
        {
            // Each vector holds four consecutive floats, not one channel of four pixels. For
            // RGBFloat, q[0] is r0 g0 b0 r1, and the byte shuffle sorts them into pixels after
            // packing. Unused vectors stay zero and no mask refers to them.
            __m128i q[3] = { zero, zero, zero };
            for (int i = 0; i < Components; ++i)
                q[i] = Quantize4(_mm_loadu_ps(src + 4 * i));
            const __m128i v = PackBytes(q[0], q[1], q[2], zero);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_or_si128(_mm_shuffle_epi8(v, shuffle), ones));
        }
    }

    bool HasSSSE3()
    {
        // The vector functions are compiled for SSSE3 whatever the build's own target is, so
        // calling one on a processor without it would fault. The result is read once and kept.
        static const bool s_Has = __builtin_cpu_supports("ssse3");
        return s_Has;
    }

    // Pairs of byte-shuffle cells through ARGB8888 compose into one shuffle:
    // a two-stage conversion between two byte layouts (RGB888 -> RGBA8888,
    // say) then runs in one pass with the bytes the two stages would give.
    struct PermuteCell
    {
        // A cell counts only when valid is set. Here -1 in the mask stands for 0xFF, as in the
        // fixed masks, and an entry is a byte offset within a block of four source pixels.
        bool valid = false;
        uint8_t srcBytes = 0, dstBytes = 0;
        int8_t mask[16] = {};
    };
    // The first table holds the known shuffles to and from ARGB8888, and is needed only while the
    // second is composed. A blitter keeps a pointer into the second, so its entries must last as
    // long as the program.
    PermuteCell gPermuteCells[kBlitFormatCount][kBlitFormatCount];
    PermuteCell gFusedPermutes[kBlitFormatCount][kBlitFormatCount];

    void RecordPermute(int s, int d, int sb, int db, const int8_t* mask)
    {
        PermuteCell& c = gPermuteCells[s][d];
        c.valid = true;
        c.srcBytes = uint8_t(sb);
        c.dstBytes = uint8_t(db);
        std::memcpy(c.mask, mask, 16);
    }

    void ComposePermutes()
    {
        for (int s = 1; s < kBlitFormatCount; ++s)
            for (int d = 1; d < kBlitFormatCount; ++d)
            {
                // `in` leads from the source to ARGB8888 and `out` from there to the destination;
                // both must exist.
                const PermuteCell& in = gPermuteCells[s][kARGB8888];
                const PermuteCell& out = gPermuteCells[kARGB8888][d];
                // A pair with a direct converter keeps it, so the direct cells must already be in
                // the table when this runs. BGRA8888 to RGBA8888 is skipped for that reason.
                if (s == d || !in.valid || !out.valid || gRemapBlitterTable[s - 1][d - 1].func != nullptr)
                    continue;
                PermuteCell& f = gFusedPermutes[s][d];
                f.valid = true;
                f.srcBytes = in.srcBytes;
                f.dstBytes = out.dstBytes;
                // Looks each output byte up through both masks. For RGB888 to RGBA8888 the first
                // pixel of `out` is 1, 2, 3, 0 and `in` starts -1, 0, 1, 2, so the result is 0, 1,
                // 2, -1: colours copied, alpha 0xFF. A -1 from either stage survives.
                for (int i = 0; i < 16; ++i)
                    f.mask[i] = out.mask[i] < 0 ? int8_t(-1) : in.mask[out.mask[i]];
            }
    }

    template<int SB, int DB>
    TAVRIN_SSSE3 void RunPermute(const InnerInfo& info, size_t blocks, const int8_t* mask)
    {
        // The mask is known only at run time here, so MaskRGBToARGB is passed below merely as a
        // type that has -1 entries and keeps the OR switched on. Its values are not used, and with
        // no -1 in the real mask `ones` is zero and the OR changes nothing.
        const __m128i shuffle = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mask));
        const __m128i ones = _mm_cmpeq_epi8(_mm_and_si128(shuffle, _mm_set1_epi8(char(0x80))), _mm_set1_epi8(char(0x80)));
        const uint8_t* src = info.src;
        uint8_t* dst = info.dst;
        size_t n = blocks;
        for (; n >= 4; n -= 4, src += 16 * SB, dst += 16 * DB)
        {
            const __m128i a = Permute4<SB, DB, MaskRGBToARGB>(src, shuffle, ones);
            const __m128i b = Permute4<SB, DB, MaskRGBToARGB>(src + 4 * SB, shuffle, ones);
            const __m128i c = Permute4<SB, DB, MaskRGBToARGB>(src + 8 * SB, shuffle, ones);
            const __m128i d = Permute4<SB, DB, MaskRGBToARGB>(src + 12 * SB, shuffle, ones);
            Store4<DB>(dst, a);
            Store4<DB>(dst + 4 * DB, b);
            Store4<DB>(dst + 8 * DB, c);
            Store4<DB>(dst + 12 * DB, d);
        }
        for (; n > 0; --n, src += 4 * SB, dst += 4 * DB)
            Store4<DB>(dst, Permute4<SB, DB, MaskRGBToARGB>(src, shuffle, ones));
    }

    // A fused shuffle: whole blocks of four by vector, keeping 4 bytes of
    // overrun inside the run for 3-byte sides, the rest pixel by pixel.
    void ExecuteFusedPermute(const InnerInfo& info, const void* context)
    {
        const PermuteCell& f = *static_cast<const PermuteCell*>(context);
        const size_t n = info.width;
        // The 4 bytes of overrun need two 3-byte pixels to cover them, so two pixels are held back
        // from the vector part. With n = 10 this leaves (10 - 2) / 4 = 2 blocks, and the last two
        // pixels go one by one.
        const size_t held = (f.srcBytes == 3 || f.dstBytes == 3) ? 2 : 0;
        const size_t blocks = n > held ? (n - held) / 4 : 0;
        size_t done = 0;
        if (blocks > 1)
        {
            // Combines both pixel sizes into one number. The nine cases cover every pairing of 1,
            // 3 and 4 bytes, the sizes the recorded shuffles use. A shuffle with another size
            // needs its own case, because the blocks are counted as done whichever case runs.
            const int key = f.srcBytes * 8 + f.dstBytes;
            switch (key)
            {
                case 3 * 8 + 4: RunPermute<3, 4>(info, blocks, f.mask); break;
                case 4 * 8 + 3: RunPermute<4, 3>(info, blocks, f.mask); break;
                case 4 * 8 + 4: RunPermute<4, 4>(info, blocks, f.mask); break;
                case 3 * 8 + 3: RunPermute<3, 3>(info, blocks, f.mask); break;
                case 1 * 8 + 4: RunPermute<1, 4>(info, blocks, f.mask); break;
                case 1 * 8 + 3: RunPermute<1, 3>(info, blocks, f.mask); break;
                case 1 * 8 + 1: RunPermute<1, 1>(info, blocks, f.mask); break;
                case 3 * 8 + 1: RunPermute<3, 1>(info, blocks, f.mask); break;
                case 4 * 8 + 1: RunPermute<4, 1>(info, blocks, f.mask); break;
                default: break;
            }
            done = blocks * 4;
        }
        const uint8_t* src = info.src + done * f.srcBytes;
        uint8_t* dst = info.dst + done * f.dstBytes;
        // The first dstBytes entries of the mask describe pixel 0 relative to its own start, and
        // the same pattern repeats for each pixel. They therefore serve any single pixel.
        for (size_t i = done; i < n; ++i, src += f.srcBytes, dst += f.dstBytes)
            for (int k = 0; k < f.dstBytes; ++k)
                dst[k] = f.mask[k] < 0 ? 0xFF : src[f.mask[k]];
    }
#endif

    // ---- The table -------------------------------------------------------------

    void SetCell(int s, int d, InnerFunc func, InnerFunc simd = nullptr, uint8_t block = 0, uint8_t overrun = 0)
    {
        // Both indices must be at least 1. Setting a cell again replaces its per-pixel function.
        BlitFuncInfoSIMD& c = gRemapBlitterTable[s - 1][d - 1];
        c.func = func;
#if TAVRIN_BLIT_X86
        // Without SSSE3 the cell is left with its per-pixel function only, so no later caller has
        // to check the processor.
        if (simd != nullptr && HasSSSE3())
        {
            c.funcSIMD = simd;
            c.simdBlock = block;
            c.simdOverrun = overrun;
        }
#else
        (void)simd; (void)block; (void)overrun;
#endif
    }

    template<int S, int D>
    InnerFunc FloatCell()
    {
        // Float and half layouts are accepted because RemapGenericFloat reads whole components;
        // for bit-packed layouts the positions would mean something else. The test is done at
        // compile time, so the template is not even instantiated for them.
        constexpr bool srcFloat = kInfoByIndex[S].componentKind == kComponentFloat || kInfoByIndex[S].componentKind == kComponentHalf;
        constexpr bool dstFloat = kInfoByIndex[D].componentKind == kComponentFloat || kInfoByIndex[D].componentKind == kComponentHalf;
        if constexpr (srcFloat && dstFloat)
            return &RemapGenericFloat<S, D>;
        else
            return nullptr;
    }

    template<int... S, int... D>
    void FillFloatToFloat(std::integer_sequence<int, S...>, std::integer_sequence<int, D...> ds)
    {
        ([&] {
            // Expands both lists at compile time into one SetCell call per ordered pair. Eight
            // layouts without the pairs of equal layouts make 8 * 7 = 56 cells.
            constexpr int s = S;
            [&]<int... DD>(std::integer_sequence<int, DD...>) {
                ([&] {
                    if constexpr (s != DD)
                        SetCell(s, DD, FloatCell<s, DD>());
                }(), ...);
            }(ds);
        }(), ...);
    }

    void BuildTable()
    {
#if TAVRIN_BLIT_X86
// On other processors the argument is discarded, so the vector names need not exist there. The
// double parentheses in the calls keep the commas of template arguments from splitting the macro
// argument.
#define SIMD(expr) (&expr)
#else
#define SIMD(expr) nullptr
#endif
        // The last two numbers are the pixels per vector step and the bytes a step may touch past
        // its block. BlitFuncExecuteSIMD divides by the first, so it must not be 0 when a vector
        // function is given.
        SetCell(kARGB8888, kA8, RemapGenericInteger<kARGB8888, kA8>, SIMD((RemapSIMDWithPermute<4, 1, MaskARGBToA8>)), 4, 0);
        SetCell(kARGB8888, kRGB565, RemapGenericInteger<kARGB8888, kRGB565>);
        // Four pixels make 12 bytes but the store writes 16, hence the overrun of 4. Declaring 0
        // here would let the last block write past the end of the row.
        SetCell(kARGB8888, kRGB888, RemapGenericInteger<kARGB8888, kRGB888>, SIMD((RemapSIMDWithPermute<4, 3, MaskARGBToRGB>)), 4, 4);
        SetCell(kARGB8888, kARGB4444, RemapGenericInteger<kARGB8888, kARGB4444>);
        SetCell(kARGB8888, kBGR888, RemapGenericInteger<kARGB8888, kBGR888>, SIMD((RemapSIMDWithPermute<4, 3, MaskARGBToBGR>)), 4, 4);
        SetCell(kARGB8888, kRGBA4444, RemapGenericInteger<kARGB8888, kRGBA4444>);
        SetCell(kARGB8888, kBGRA8888, RemapGenericInteger<kARGB8888, kBGRA8888>, SIMD((RemapSIMDWithPermute<4, 4, MaskARGBToBGRA>)), 4, 0);
        SetCell(kARGB8888, kRGBA8888, RemapGenericInteger<kARGB8888, kRGBA8888>, SIMD((RemapSIMDWithPermute<4, 4, MaskARGBToRGBA>)), 4, 0);
        SetCell(kARGB8888, kR8, RemapGenericInteger<kARGB8888, kR8>, SIMD((RemapSIMDWithPermute<4, 1, MaskARGBToR8>)), 4, 0);
        SetCell(kARGB8888, kRG88, RemapGenericInteger<kARGB8888, kRG88>);
        SetCell(kARGB8888, kR16, RemapGenericInteger<kARGB8888, kR16>);
        SetCell(kARGB8888, kRFloat, RemapGenericIntegerToFloat<kARGB8888, kRFloat>);
        SetCell(kARGB8888, kRGFloat, RemapGenericIntegerToFloat<kARGB8888, kRGFloat>);
        SetCell(kARGB8888, kRGBFloat, RemapGenericIntegerToFloat<kARGB8888, kRGBFloat>);
        SetCell(kARGB8888, kRGBAFloat, RemapGenericIntegerToFloat<kARGB8888, kRGBAFloat>, SIMD(SIMD_ARGB8888ToRGBAFloat), 4, 0);
        SetCell(kARGB8888, kARGBFloat, RemapGenericIntegerToFloat<kARGB8888, kARGBFloat>, SIMD(SIMD_ARGB8888ToARGBFloat), 4, 0);
        SetCell(kARGB8888, kRHalf, RemapGenericIntegerToFloat<kARGB8888, kRHalf>);
        SetCell(kARGB8888, kRGHalf, RemapGenericIntegerToFloat<kARGB8888, kRGHalf>);
        SetCell(kARGB8888, kRGBAHalf, RemapGenericIntegerToFloat<kARGB8888, kRGBAHalf>);
        SetCell(kARGB8888, kRGB9e5, ARGB8888ToRGB9e5);

        SetCell(kA8, kARGB8888, RemapGenericInteger<kA8, kARGB8888>);
        SetCell(kRGB565, kARGB8888, RemapGenericInteger<kRGB565, kARGB8888>);
        SetCell(kRGB565, kRGB888, RemapGenericInteger<kRGB565, kRGB888>);
        SetCell(kRGB565, kARGB4444, RemapGenericInteger<kRGB565, kARGB4444>);
        SetCell(kRGB565, kBGR888, RemapGenericInteger<kRGB565, kBGR888>);
        SetCell(kRGB888, kARGB8888, RemapGenericInteger<kRGB888, kARGB8888>, SIMD((RemapSIMDWithPermute<3, 4, MaskRGBToARGB>)), 4, 4);
        SetCell(kRGB888, kRGB565, RemapGenericInteger<kRGB888, kRGB565>);
        SetCell(kRGB888, kARGB4444, RemapGenericInteger<kRGB888, kARGB4444>);
        SetCell(kARGB4444, kARGB8888, RemapGenericInteger<kARGB4444, kARGB8888>);
        SetCell(kARGB4444, kRGB565, RemapGenericInteger<kARGB4444, kRGB565>);
        SetCell(kARGB4444, kRGB888, RemapGenericInteger<kARGB4444, kRGB888>);
        SetCell(kBGR888, kARGB8888, RemapGenericInteger<kBGR888, kARGB8888>, SIMD((RemapSIMDWithPermute<3, 4, MaskBGRToARGB>)), 4, 4);
        SetCell(kRGBA4444, kARGB8888, RemapGenericInteger<kRGBA4444, kARGB8888>);
        SetCell(kBGRA8888, kARGB8888, RemapGenericInteger<kBGRA8888, kARGB8888>, SIMD((RemapSIMDWithPermute<4, 4, MaskBGRAToARGB>)), 4, 0);
        SetCell(kBGRA8888, kRGBA8888, RemapGenericInteger<kBGRA8888, kRGBA8888>, SIMD((RemapSIMDWithPermute<4, 4, MaskBGRAToRGBA>)), 4, 0);
        SetCell(kRGBA8888, kARGB8888, RemapGenericInteger<kRGBA8888, kARGB8888>, SIMD((RemapSIMDWithPermute<4, 4, MaskRGBAToARGB>)), 4, 0);

        SetCell(kR8, kARGB8888, RemapGenericInteger<kR8, kARGB8888>, SIMD((RemapSIMDWithPermute<1, 4, MaskR8ToARGB>)), 4, 0);
        // 16 pixels per step, since one step takes 16 bytes and an R8 pixel is one byte. The RG88
        // cell below takes 8 for the same reason.
        SetCell(kR8, kRFloat, RemapGenericIntegerToFloat<kR8, kRFloat>, SIMD(SIMD_BytesToFloats), 16, 0);
        SetCell(kRG88, kARGB8888, RemapGenericInteger<kRG88, kARGB8888>);
        SetCell(kRG88, kRGFloat, RemapGenericIntegerToFloat<kRG88, kRGFloat>, SIMD(SIMD_BytesToFloats), 8, 0);
        SetCell(kR16, kARGB8888, RemapGenericInteger<kR16, kARGB8888>);
        SetCell(kR16, kARGBFloat, RemapR16ToFloat);

        SetCell(kRFloat, kARGB8888, RemapGenericFloatToInteger<kRFloat, kARGB8888>, SIMD((RemapFewFloatsToARGB8888<1, MaskRFloatToARGB>)), 4, 0);
        SetCell(kRFloat, kR8, RemapGenericFloatToInteger<kRFloat, kR8>, SIMD(SIMD_RFloatToR8), 16, 0);
        SetCell(kRGFloat, kARGB8888, RemapGenericFloatToInteger<kRGFloat, kARGB8888>, SIMD((RemapFewFloatsToARGB8888<2, MaskRGFloatToARGB>)), 4, 8);
        SetCell(kRGBFloat, kARGB8888, RemapGenericFloatToInteger<kRGBFloat, kARGB8888>, SIMD((RemapFewFloatsToARGB8888<3, MaskRGBFloatToARGB>)), 4, 4);
        SetCell(kRGBAFloat, kARGB8888, RemapGenericFloatToInteger<kRGBAFloat, kARGB8888>, SIMD(SIMD_RGBAFloatToARGB8888), 4, 0);
        SetCell(kRGBAFloat, kRGB9e5, RGBAFloatToRGB9e5);
        SetCell(kARGBFloat, kARGB8888, RemapGenericFloatToInteger<kARGBFloat, kARGB8888>);
        SetCell(kARGBFloat, kR16, RemapFloatToR16);
        SetCell(kRHalf, kARGB8888, RemapGenericFloatToInteger<kRHalf, kARGB8888>);
        SetCell(kRGHalf, kARGB8888, RemapGenericFloatToInteger<kRGHalf, kARGB8888>);
        SetCell(kRGBAHalf, kARGB8888, RemapGenericFloatToInteger<kRGBAHalf, kARGB8888>);

        // None of the cells set above joins two float or half layouts, so this fills new cells and
        // replaces nothing.
        FillFloatToFloat(std::integer_sequence<int, kRFloat, kRGFloat, kRGBFloat, kRGBAFloat, kARGBFloat, kRHalf, kRGHalf, kRGBAHalf>(),
                         std::integer_sequence<int, kRFloat, kRGFloat, kRGBFloat, kRGBAFloat, kARGBFloat, kRHalf, kRGHalf, kRGBAHalf>());

        SetCell(kRGB9e5, kARGB8888, RGB9e5ToARGB8888);
        SetCell(kRGB9e5, kRGBAFloat, RGB9e5ToRGBAFloat);
        SetCell(kRGB111110, kARGB8888, RGB111110ToARGB8888);
        SetCell(kRGB111110, kARGBFloat, RGB111110ToARGBFloat);
        SetCell(kRGB101010XR, kARGB8888, RemapGenericInteger<kRGB101010XR, kARGB8888>);
#undef SIMD
#if TAVRIN_BLIT_X86
        if (HasSSSE3())
        {
            // The masks and sizes must be the same as in the cells above, since a composed shuffle
            // has to give the bytes that the two stages would.
            RecordPermute(kARGB8888, kA8, 4, 1, MaskARGBToA8::value);
            RecordPermute(kARGB8888, kR8, 4, 1, MaskARGBToR8::value);
            RecordPermute(kARGB8888, kRGB888, 4, 3, MaskARGBToRGB::value);
            RecordPermute(kARGB8888, kBGR888, 4, 3, MaskARGBToBGR::value);
            RecordPermute(kARGB8888, kBGRA8888, 4, 4, MaskARGBToBGRA::value);
            RecordPermute(kARGB8888, kRGBA8888, 4, 4, MaskARGBToRGBA::value);
            RecordPermute(kRGB888, kARGB8888, 3, 4, MaskRGBToARGB::value);
            RecordPermute(kBGR888, kARGB8888, 3, 4, MaskBGRToARGB::value);
            RecordPermute(kBGRA8888, kARGB8888, 4, 4, MaskBGRAToARGB::value);
            RecordPermute(kRGBA8888, kARGB8888, 4, 4, MaskRGBAToARGB::value);
            RecordPermute(kR8, kARGB8888, 1, 4, MaskR8ToARGB::value);
            // Must come last: it reads both the recorded shuffles and the finished cells.
            ComposePermutes();
        }
#endif
    }

    std::once_flag gBlitterTableInit;

    const BlitFuncInfoSIMD* Cell(GraphicsFormat src, GraphicsFormat dst)
    {
        // A format without a layout has index 0 and becomes -1 here, which the range test turns
        // into null. A non-null result does not promise a converter, because the cell may have no
        // function.
        const int s = GetBlitFormatIndex(src) - 1, d = GetBlitFormatIndex(dst) - 1;
        if (s < 0 || s >= kBlitFormatCount || d < 0 || d >= kBlitFormatCount)
            return nullptr;
        return &gRemapBlitterTable[s][d];
    }
}

float HalfToFloat(uint16_t h)
{
    // The sign moves from bit 15 to bit 31. An exponent of 31 keeps its mantissa, so infinity
    // stays infinity and NaN stays NaN; other exponents gain 112, the difference between the
    // biases 127 and 15. 0x3C00 has exponent 15, giving 127, which is 1.0.
    const uint32_t sign = uint32_t(h & 0x8000u) << 16;
    const uint32_t exponent = (h >> 10) & 0x1Fu;
    uint32_t mantissa = h & 0x3FFu;
    uint32_t bits;
    if (exponent == 0x1F)
        bits = sign | 0x7F800000u | (mantissa << 13);
    else if (exponent != 0)
        bits = sign | ((exponent + 112u) << 23) | (mantissa << 13);
    else if (mantissa == 0)
        bits = sign;
    else
    {
        // Subnormal: normalise the mantissa.
        int e = 113;
        // Shifts until the leading one reaches bit 10, lowering the exponent each time. The
        // smallest half, 0x0001, needs ten shifts, so e falls from 113 to 103 and the value is
        // 2^-24. The leading one is then masked off because a float implies it.
        while ((mantissa & 0x400u) == 0)
        {
            mantissa <<= 1;
            --e;
        }
        bits = sign | (uint32_t(e) << 23) | ((mantissa & 0x3FFu) << 13);
    }
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

uint16_t FloatToHalf(float f) { return FloatToHalfConverter::Convert(f); }

void BlitFuncExecuteFromSelectInfo(const InnerInfo& info, const void* context)
{
    // For a cell without a vector twin, the context is the function address itself, so the blitter
    // needs no storage of its own.
    reinterpret_cast<InnerFunc>(const_cast<void*>(context))(info);
}

Blitter BlitFuncInfoSIMD::GetBlitter() const
{
    Blitter b;
    // An empty Blitter tells the caller that this pair has no direct converter.
    if (func == nullptr)
        return b;
    if (funcSIMD == nullptr)
    {
        b.func = BlitFuncExecuteFromSelectInfo;
        b.context = reinterpret_cast<const void*>(func);
    }
    else
    {
        b.func = BlitFuncExecuteSIMD;
        // The blitter points back at this cell, so it is valid only while the cell exists. Calling
        // this on a temporary copy would leave it dangling.
        b.context = this;
    }
    return b;
}

void BlitFuncInfoSIMD::BlitFuncExecuteSIMD(const InnerInfo& info, const void* context)
{
    const BlitFuncInfoSIMD& cell = *static_cast<const BlitFuncInfoSIMD*>(context);
    // With fewer than two whole blocks, setting up the vector code is not worthwhile, so the
    // per-pixel function takes the entire row.
    const size_t n = info.width, b = cell.simdBlock;
    if (n / b <= 1)
    {
        cell.func(info);
        return;
    }
    size_t held = 0;
    if (cell.simdOverrun > 0)
    {
        // Turns the overrun from bytes into pixels, rounded up, on each side and keeps the larger.
        // For RGB888 to ARGB8888, 4 bytes are 2 source pixels but 1 destination pixel, so 2 are
        // held back.
        const size_t fromSrc = (cell.simdOverrun + info.srcBytesPerPixel - 1) / info.srcBytesPerPixel;
        const size_t fromDst = (cell.simdOverrun + info.dstBytesPerPixel - 1) / info.dstBytesPerPixel;
        held = fromSrc > fromDst ? fromSrc : fromDst;
    }
    // The comparison keeps the unsigned subtraction from wrapping. With blocks of 4 and 2 held, n
    // = 10 gives k = 2, so 8 pixels go to the vector code and 2 to the tail, while n = 9 gives k =
    // 1 and stays per-pixel.
    const size_t k = (n > held ? n - held : 0) / b;
    if (k <= 1)
    {
        cell.func(info);
        return;
    }
    InnerInfo vec = info;
    vec.width = k * b;
    cell.funcSIMD(vec);
    InnerInfo tail = info;
    // The tail's start comes from the bytes per pixel in info, not from the cell, so a caller must
    // set both to match the layouts being converted. The tail also overwrites whatever the last
    // block stored beyond its end.
    tail.src = info.src + k * b * info.srcBytesPerPixel;
    tail.dst = info.dst + k * b * info.dstBytesPerPixel;
    tail.width = n - k * b;
    if (tail.width > 0)
        cell.func(tail);
}

const TexFormatInfo& GetTextureFormatInfo(GraphicsFormat format)
{
    if (format == kFormatYUV)
        return kYUVInfo;
    const int i = GetBlitFormatIndex(format);
    // An unknown format still gets a usable record, with one byte per pixel, so the result alone
    // does not show whether the format is known. HasTextureFormatInfo answers that.
    return kInfoByIndex[i];  // index 0 is the default record
}

bool HasTextureFormatInfo(GraphicsFormat format)
{
    return GetBlitFormatIndex(format) != 0 || format == kFormatYUV;
}

int GetBlitFormatIndex(GraphicsFormat format)
{
    // The unsigned comparison also catches negative values, which become very large, so any format
    // number outside the map gives 0.
    return uint32_t(format) < uint32_t(kGraphicsFormatCount) ? gTexFormatToBlitFormatIndex.v[format] : 0;
}

bool IsFloatBlitFormat(GraphicsFormat format) { return IsIEEE754Format(format); }

void InitRemapBlitterTable() { std::call_once(gBlitterTableInit, BuildTable); }

Blitter GetBlitterCopy(GraphicsFormat src, GraphicsFormat dst)
{
    // Several threads may arrive here at once: one builds the table and the others wait. After
    // that the call is only a cheap check.
    InitRemapBlitterTable();
    const BlitFuncInfoSIMD* c = Cell(src, dst);
    return c ? c->GetBlitter() : Blitter();
}

InnerFunc GetGenericConverter(GraphicsFormat src, GraphicsFormat dst)
{
    InitRemapBlitterTable();
    const BlitFuncInfoSIMD* c = Cell(src, dst);
    // Returns the per-pixel function even when the cell has a vector twin, or null when the pair
    // has no cell or no converter.
    return c ? c->func : nullptr;
}

const BlitFuncInfoSIMD* GetRemapCell(GraphicsFormat src, GraphicsFormat dst)
{
    InitRemapBlitterTable();
    return Cell(src, dst);
}

BlitterRemapAny CreateRemapAnyBlitter(GraphicsFormat src, GraphicsFormat dst)
{
    BlitterRemapAny r;
    // A direct converter always wins. This call also builds the tables, so it has to come before
    // gFusedPermutes is read below.
    r.first = GetBlitterCopy(src, dst);
    if (!r.first.IsEmpty())
        return r;
    // ARGB8888 as the middle layout limits values to 8 bits in 0..1. Two float formats therefore
    // meet in RGBA float, which keeps their range and precision.
    const GraphicsFormat mid = IsFloatBlitFormat(src) && IsFloatBlitFormat(dst) ? kFormatRGBA32_SFloat : kFormatARGB8_UNorm;
#if TAVRIN_BLIT_X86
    // Index 0 is fine here, as no shuffle is ever recorded for row or column 0 and such a cell
    // stays invalid.
    const PermuteCell& fused = gFusedPermutes[GetBlitFormatIndex(src)][GetBlitFormatIndex(dst)];
    if (fused.valid)
    {
        r.first.func = ExecuteFusedPermute;
        r.first.context = &fused;
        return r;
    }
#endif
    r.twoStage = true;
    // R8 to RGB565, for example, has no cell and no composed shuffle, so it runs as R8 to ARGB8888
    // and then ARGB8888 to RGB565. Either stage can be empty if the table lacks it, so callers
    // must test both before blitting.
    r.first = GetBlitterCopy(src, mid);
    r.second = GetBlitterCopy(mid, dst);
    r.intermediateBytesPerPixel = GetTextureFormatInfo(mid).bytesPerPixel;
    return r;
}

bool BlitterRemapAny::EnsureBuffer(uint32_t pixels)
{
    // The buffer is kept between calls and only ever grows, so blitting many rows of one width
    // allocates once. Capacity is counted in pixels of the middle layout, not in bytes.
    if (bufferPixels >= pixels && buffer != nullptr)
        return true;
    // The old buffer is freed before the new one is requested, so its contents are lost and a
    // failed request leaves no buffer and a capacity of 0.
    Release();
    buffer = static_cast<uint8_t*>(ZELTO_MALLOC_NULL(kMemTempAlloc, size_t(pixels) * intermediateBytesPerPixel));
    if (buffer == nullptr)
        return false;
    bufferPixels = pixels;
    return true;
}

void BlitterRemapAny::Release()
{
    if (buffer != nullptr)
        ZELTO_FREE(kMemTempAlloc, buffer);
    // Clearing both fields makes a second call harmless and forces the next EnsureBuffer to
    // allocate.
    buffer = nullptr;
    bufferPixels = 0;
}

bool BlitterRemapAny::Blit(const InnerInfo& info)
{
    if (!twoStage)
    {
        first(info);
        return true;
    }
    // The row goes through the intermediate layout in pieces small enough
    // to stay in the first-level cache between the two stages.
    const size_t kPiece = 1024;
    // A row of 2500 pixels runs in pieces of 1024, 1024 and 452. The buffer never exceeds 1024
    // pixels, which is 16 KiB for the 16-byte RGBA float layout.
    const size_t piece = info.width < kPiece ? info.width : kPiece;
    if (!EnsureBuffer(uint32_t(piece)))
        return false;
    for (size_t done = 0; done < info.width; done += piece)
    {
        const size_t n = info.width - done < piece ? info.width - done : piece;
        InnerInfo a = info;
        a.src = info.src + done * info.srcBytesPerPixel;
        a.dst = buffer;
        // The copied info still holds the final destination's pixel size. It has to be replaced
        // with the middle layout's size, because BlitFuncExecuteSIMD uses it to find where the
        // tail begins; the second stage needs the same for its source.
        a.dstBytesPerPixel = uint8_t(intermediateBytesPerPixel);
        a.width = n;
        first(a);
        InnerInfo b = info;
        b.src = buffer;
        b.srcBytesPerPixel = uint8_t(intermediateBytesPerPixel);
        b.dst = info.dst + done * info.dstBytesPerPixel;
        b.width = n;
        second(b);
    }
    // False comes only from a failed buffer request, and at that point nothing has been written to
    // the destination.
    return true;
}
}
