/*
 * Copies, converts, scales, flips and clears pixel images on the CPU. BlitImage sends a pair of
 * images to a plain memory copy, a conversion without scaling, the integer scaler or the float
 * path, depending on sizes, formats and mode. The scalers walk the target with 16.16 fixed-point
 * source positions and hand a stretcher two source rows, a target row and a vertical fraction in
 * an InnerInfo. Where formats differ, a remap blitter converts rows before or after the stretch.
 * Images without pixels are skipped silently.
 */
#include "Runtime/Graphics/Blitter/Blitter.h"

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Graphics/Format.h"
#include "Runtime/Graphics/ImagePixels.h"
#include "Runtime/Logging/LogAssert.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace blitkit
{
namespace
{
    // The blit entry points test this first, which also keeps a zero target size out of the
    // divisions in PointSteps and BilinearSteps.
    bool IsEmptyImage(const ImageReference& i) { return i.GetWidth() <= 0 || i.GetHeight() <= 0 || i.GetImageData() == nullptr; }

    // A format outside the layout records has no known pixel size here.
    bool CheckKnownFormats(GraphicsFormat a, GraphicsFormat b)
    {
        if (HasTextureFormatInfo(a) && HasTextureFormatInfo(b))
            return true;
        ErrorStringMsg("Blitting between formats %d -> %d is not supported", int(a), int(b));
        return false;
    }
    bool CheckKnownFormat(GraphicsFormat f, const char* what)
    {
        if (HasTextureFormatInfo(f))
            return true;
        ErrorStringMsg("%s of format %d is not supported", what, int(f));
        return false;
    }

    // The step functions shift a side left by 16 bits in a signed 32-bit integer, which overflows
    // from 32768 upwards, so scaling needs a limit that plain copies do not.
    bool CheckScaleSizes(const ImageReference& src, const ImageReference& dst)
    {
        if (src.GetWidth() <= kMaxScaledBlitSize && src.GetHeight() <= kMaxScaledBlitSize &&
            dst.GetWidth() <= kMaxScaledBlitSize && dst.GetHeight() <= kMaxScaledBlitSize)
            return true;
        // The limit itself is allowed; the message adds 1 because it says "below".
        ErrorStringMsg("Scaled blit from %dx%d to %dx%d is not supported (sides must be below %d)", src.GetWidth(),
                       src.GetHeight(), dst.GetWidth(), dst.GetHeight(), kMaxScaledBlitSize + 1);
        return false;
    }

    uint8_t BytesPerPixel(GraphicsFormat f) { return GetTextureFormatInfo(f).bytesPerPixel; }

    // 16.16 steps of one axis.
    struct Steps
    {
        // Source position of the first target pixel: the upper 16 bits are the pixel index, the
        // lower 16 the fraction towards the next pixel.
        int32_t start;
        int32_t step;
    };
    // Point sampling starts half a step in, at the centre of the source span a target pixel
    // covers. Shrinking 4 to 2 gives step 131072 and start 65536, so pixels 1 and 3 are taken. The
    // last position is at most (d - 0.5) steps and stays below s, so no clamp is needed when
    // reading.
    Steps PointSteps(int32_t s, int32_t d)
    {
        const int32_t step = int32_t((s << 16) / d);
        return { step >> 1, step };
    }
    // Shrinking samples at span centres, less half a pixel because a blend lies between two pixel
    // centres: 4 to 2 starts at 0.5 with step 2, averaging pixels 0 and 1, then 2 and 3. The step
    // is at least 1.0 here, so the start is not negative.
    Steps BilinearSteps(int32_t s, int32_t d)
    {
        if (d < s)
        {
            const int32_t step = int32_t((s << 16) / d);
            return { (step >> 1) - 32768, step };
        }
        // Enlarging maps the first and last pixels onto each other: 2 to 4 steps by 21845 and ends
        // at 65535, just short of pixel 1. Equal sizes give a step of exactly 1.0 and thus a copy.
        // The maximum avoids dividing by zero for a single target pixel.
        return { 0, int32_t(((s - 1) << 16) / std::max(d - 1, 1)) };
    }

    // ---- Stretchers ---------------------------------------------------------

    template<int Bytes>
    inline void CopyPixel(uint8_t* d, const uint8_t* s) { std::memcpy(d, s, Bytes); }

    // Picks whole pixels by the integer part of the position. It reads neither src2, srcWidth nor
    // yFraction, so a caller need not fill them in for point scaling.
    template<int Bytes>
    void PointStretch(const InnerInfo& info)
    {
        uint8_t* dst = info.dst;
        uint32_t p = info.u;
        for (size_t j = 0; j < info.width; ++j, dst += Bytes, p += info.du)
            CopyPixel<Bytes>(dst, info.src + size_t(p >> 16) * Bytes);
    }

    // Bilinear mix with K-bit weights, rounded once at the end: truncating
    // the horizontal and the vertical step separately would bias every
    // scaled image towards black by up to two levels.
    template<int K, class T>
    inline T Mix(T a0, T a1, T b0, T b1, T fx, T fy)
    {
        // The weights fx and fy must lie in 0 to W - 1. For K = 8 and bytes the largest sum is 255
        // * 65536 plus the rounding half, which fits 32 bits; 16-bit weights need a 64-bit T.
        const T W = T(1) << K;
        const T top = a0 * (W - fx) + a1 * fx;
        const T bottom = b0 * (W - fx) + b1 * fx;
        // Adding half before the shift rounds to nearest. Mixing 0 and 255 with fx = 128, fy = 0
        // gives 32640 * 256 + 32768 = 8388608, which shifts down to 128; without the half it would
        // be 127.
        return (top * (W - fy) + bottom * fy + (T(1) << (2 * K - 1))) >> (2 * K);
    }

    // Bilinear over independent byte channels with 8-bit weights.
    template<int Bytes>
    void BilinearBytes(const InnerInfo& info)
    {
        const uint8_t* a = info.src;
        const uint8_t* b = info.src2;
        // The stretch functions with integer weights expect a 16-bit integer fraction in
        // yFraction; this one keeps its upper 8 bits.
        const uint32_t fy = info.yFraction >> 8;
        const size_t lastColumn = info.srcWidth - 1;
        uint8_t* dst = info.dst;
        // A source one pixel wide has no right-hand neighbour, so the pixel is blended between the
        // two rows alone.
        if (info.srcWidth < 2)
        {
            for (size_t j = 0; j < info.width; ++j, dst += Bytes)
                for (int c = 0; c < Bytes; ++c)
                    dst[c] = uint8_t(Mix<8, uint32_t>(a[c], a[c], b[c], b[c], 0, fy));
            return;
        }
        uint32_t p = info.u;
        for (size_t j = 0; j < info.width; ++j, dst += Bytes, p += info.du)
        {
            const size_t x = p >> 16;
            // The last column serves as its own neighbour; x + 1 would read past the end of the
            // row.
            const size_t x1 = x == lastColumn ? x : x + 1;
            const uint32_t fx = (p >> 8) & 0xFF;
            const uint8_t* a0 = a + x * Bytes;
            const uint8_t* a1 = a + x1 * Bytes;
            const uint8_t* b0 = b + x * Bytes;
            const uint8_t* b1 = b + x1 * Bytes;
            for (int c = 0; c < Bytes; ++c)
                dst[c] = uint8_t(Mix<8, uint32_t>(a0[c], a1[c], b0[c], b1[c], fx, fy));
        }
    }

#if defined(__x86_64__) || defined(__i386__)
    // Four-byte pixels, one pixel a step: both source pixels of a row in one
    // load, the horizontal weights by multiply-add, the vertical step in
    // 32-bit lanes; the same integers as Mix<8>.
    __attribute__((target("sse4.1"))) void BilinearBytes4SSE41(const InnerInfo& info)
    {
        // Built for SSE4.1 whatever the flags of the rest of the code, so it may run only after
        // HasSSE41 has returned true.
        const uint8_t* a = info.src;
        const uint8_t* b = info.src2;
        const int32_t fy = int32_t(info.yFraction >> 8);
        const __m128i wy0 = _mm_set1_epi32(256 - fy), wy1 = _mm_set1_epi32(fy), half = _mm_set1_epi32(1 << 15);
        // Interleaves the left and right pixel channel by channel (L0 R0 L1 R1 and so on), the
        // pairing that the multiply-add below needs. The low eight bytes belong to the upper row,
        // the high eight to the lower row.
        const __m128i pairs = _mm_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15);
        const __m128i zero = _mm_setzero_si128();
        const size_t lastColumn = info.srcWidth - 1;
        uint8_t* dst = info.dst;
        uint32_t p = info.u;
        for (size_t j = 0; j < info.width; ++j, dst += 4, p += info.du)
        {
            size_t x = p >> 16;
            int32_t fx = int32_t((p >> 8) & 0xFF);
            size_t step = 4;
            if (x >= lastColumn)
            {
                x = lastColumn;
                step = 0;  // the last column weighs itself
            }
            // Two separate 4-byte loads rather than one of 8, so that a step of 0 can repeat the
            // last pixel and nothing beyond the row is read.
            uint64_t ra0, rb0;
            uint32_t a0, a1, b0, b1;
            std::memcpy(&a0, a + 4 * x, 4);
            std::memcpy(&a1, a + 4 * x + step, 4);
            std::memcpy(&b0, b + 4 * x, 4);
            std::memcpy(&b1, b + 4 * x + step, 4);
            ra0 = uint64_t(a0) | (uint64_t(a1) << 32);
            rb0 = uint64_t(b0) | (uint64_t(b1) << 32);
            const __m128i both = _mm_shuffle_epi8(_mm_set_epi64x(int64_t(rb0), int64_t(ra0)), pairs);
            // A 32-bit lane holds 256 - fx in its low half and fx in its high half. The
            // multiply-add then yields left * (256 - fx) + right * fx for a channel, at most
            // 65280.
            const __m128i w = _mm_set1_epi32(int32_t(uint32_t(256 - fx) | (uint32_t(fx) << 16)));
            const __m128i top = _mm_madd_epi16(_mm_unpacklo_epi8(both, zero), w);
            const __m128i bottom = _mm_madd_epi16(_mm_unpackhi_epi8(both, zero), w);
            __m128i v = _mm_add_epi32(_mm_add_epi32(_mm_mullo_epi32(top, wy0), _mm_mullo_epi32(bottom, wy1)), half);
            v = _mm_srli_epi32(v, 16);
            // The values are already within 0 to 255, so the saturating packs merely narrow them;
            // the four channels end up in the lowest 32 bits.
            v = _mm_packus_epi16(_mm_packs_epi32(v, zero), zero);
            const int32_t out = _mm_cvtsi128_si32(v);
            std::memcpy(dst, &out, 4);
        }
    }

    bool HasSSE41()
    {
        // The processor is asked once, on the first call, and the answer is kept for later rows.
        static const bool s_Has = __builtin_cpu_supports("sse4.1");
        return s_Has;
    }
#endif

    // Bilinear over bit fields of a 16-bit word, with K-bit weights.
    template<int K, uint32_t... Fields>  // each field: shift << 8 | bits
    void BilinearFields16(const InnerInfo& info)
    {
        // The weights are only K bits wide, taken from the top of the 16-bit fractions: with K = 5
        // a fraction of 32768 becomes 16 out of 32.
        const uint32_t W = 1u << K;
        const uint32_t fy = info.yFraction >> (16 - K);
        const size_t lastColumn = info.srcWidth - 1;
        auto load = [](const uint8_t* row, size_t x) { uint16_t v; std::memcpy(&v, row + 2 * x, 2); return uint32_t(v); };
        uint32_t p = info.u;
        for (size_t j = 0; j < info.width; ++j, p += info.du)
        {
            size_t x = p >> 16, x1 = x == lastColumn ? x : x + 1;
            uint32_t fx = (p >> (16 - K)) & (W - 1);
            // With a single source column both neighbours are pixel 0 and the horizontal weight is
            // dropped.
            if (info.srcWidth < 2)
                x = x1 = 0, fx = 0;
            const uint32_t a0 = load(info.src, x), a1 = load(info.src, x1), b0 = load(info.src2, x), b1 = load(info.src2, x1);
            uint32_t out = 0;
            ((out |= [&] {
                // Unpacks a field description: (11 << 8) | 5 gives shift 11 and mask 31. A mix
                // cannot exceed the larger of its inputs, so the result shifted back does not
                // spill into the next field and the parts can be joined by OR.
                constexpr uint32_t shift = Fields >> 8, mask = (1u << (Fields & 0xFF)) - 1;
                return Mix<K, uint32_t>((a0 >> shift) & mask, (a1 >> shift) & mask, (b0 >> shift) & mask,
                                        (b1 >> shift) & mask, fx, fy) << shift;
            }()), ...);
            const uint16_t h = uint16_t(out);
            std::memcpy(info.dst + 2 * j, &h, 2);
        }
    }

    // Bilinear over 8- or 16-bit channels with 16-bit weights (64-bit sums).
    template<class T, int Channels>
    void Bilinear16BitWeights(const InnerInfo& info)
    {
        // Uses the whole 16-bit fraction. With 16-bit channels the weighted sum reaches 65535 *
        // 2^32, hence the 64-bit arithmetic.
        const uint64_t fy = info.yFraction & 0xFFFF;
        const size_t lastColumn = info.srcWidth - 1;
        const T* a = reinterpret_cast<const T*>(info.src);
        const T* b = reinterpret_cast<const T*>(info.src2);
        uint32_t p = info.u;
        for (size_t j = 0; j < info.width; ++j, p += info.du)
        {
            size_t x = p >> 16, x1 = x == lastColumn ? x : x + 1;
            uint64_t fx = p & 0xFFFF;
            if (info.srcWidth < 2)
                x = x1 = 0, fx = 0;
            for (int c = 0; c < Channels; ++c)
            {
                T a0, a1, b0, b1;
                // Channels are read and written through memcpy, so rows need no alignment for T.
                std::memcpy(&a0, info.src + (x * Channels + c) * sizeof(T), sizeof(T));
                std::memcpy(&a1, info.src + (x1 * Channels + c) * sizeof(T), sizeof(T));
                std::memcpy(&b0, info.src2 + (x * Channels + c) * sizeof(T), sizeof(T));
                std::memcpy(&b1, info.src2 + (x1 * Channels + c) * sizeof(T), sizeof(T));
                const T v = T(Mix<16, uint64_t>(a0, a1, b0, b1, fx, fy));
                std::memcpy(info.dst + (j * Channels + c) * sizeof(T), &v, sizeof(T));
            }
            (void)a;
            (void)b;
        }
    }

    // Float stretchers: components of 32-bit floats or halves.
    template<bool Half, int Components>
    void StretchGenericFloatBilinear(const InnerInfo& info)
    {
        // For the float stretchers yFraction carries the bit pattern of a float from 0 to below 1,
        // not a 16-bit integer. BlitBilinearFloat stores it that way; a stretcher of one kind
        // driven by the other kind's loop would get a meaningless weight.
        float fy;
        std::memcpy(&fy, &info.yFraction, 4);
        constexpr size_t kBytes = Half ? 2 : 4;
        auto load = [](const uint8_t* row, size_t x, int c) {
            const uint8_t* p = row + (x * Components + size_t(c)) * kBytes;
            if constexpr (Half)
            {
                uint16_t h;
                std::memcpy(&h, p, 2);
                // Halves are widened, blended in 32 bits and narrowed once at the end.
                return HalfToFloat(h);
            }
            else
            {
                float f;
                std::memcpy(&f, p, 4);
                return f;
            }
        };
        const size_t lastColumn = info.srcWidth - 1;
        uint32_t p = info.u;
        for (size_t j = 0; j < info.width; ++j, p += info.du)
        {
            size_t x = p >> 16, x1 = x == lastColumn ? x : x + 1;
            float fx = float(p & 0xFFFF) * (1.0f / 65536.0f);
            if (info.srcWidth < 2)
                x = x1 = 0, fx = 0.0f;
            for (int c = 0; c < Components; ++c)
            {
                const float top = (1.0f - fx) * load(info.src, x, c) + fx * load(info.src, x1, c);
                const float bottom = (1.0f - fx) * load(info.src2, x, c) + fx * load(info.src2, x1, c);
                const float v = (1.0f - fy) * top + fy * bottom;
                uint8_t* d = info.dst + (j * Components + size_t(c)) * kBytes;
                if constexpr (Half)
                {
                    const uint16_t h = FloatToHalf(v);
                    std::memcpy(d, &h, 2);
                }
                else
                    std::memcpy(d, &v, 4);
            }
        }
    }

    // The three channels share one exponent, so the packed fields of two pixels cannot be blended
    // directly. The pixels are decoded to floats, blended and encoded again. yFraction holds float
    // bits here too.
    void StretchRGB9e5Bilinear(const InnerInfo& info)
    {
        float fy;
        std::memcpy(&fy, &info.yFraction, 4);
        auto load = [](const uint8_t* row, size_t x) {
            uint32_t w;
            std::memcpy(&w, row + 4 * x, 4);
            ColorRGBAf c;
            rgb9e5_to_float3(w, &c);
            return c;
        };
        const size_t lastColumn = info.srcWidth - 1;
        uint32_t p = info.u;
        for (size_t j = 0; j < info.width; ++j, p += info.du)
        {
            size_t x = p >> 16, x1 = x == lastColumn ? x : x + 1;
            float fx = float(p & 0xFFFF) * (1.0f / 65536.0f);
            if (info.srcWidth < 2)
                x = x1 = 0, fx = 0.0f;
            const ColorRGBAf a0 = load(info.src, x), a1 = load(info.src, x1), b0 = load(info.src2, x), b1 = load(info.src2, x1);
            auto mix = [&](float ca0, float ca1, float cb0, float cb1) {
                const float top = (1.0f - fx) * ca0 + fx * ca1;
                const float bottom = (1.0f - fx) * cb0 + fx * cb1;
                return (1.0f - fy) * top + fy * bottom;
            };
            const ColorRGBAf v(mix(a0.r, a1.r, b0.r, b1.r), mix(a0.g, a1.g, b0.g, b1.g), mix(a0.b, a1.b, b0.b, b1.b),
                               mix(a0.a, a1.a, b0.a, b1.a));
            rgb9e5 out;
            float3_to_rgb9e5(v, &out);
            std::memcpy(info.dst + 4 * j, &out, 4);
        }
    }

    // Gives null for a format without a float stretcher, which BlitBilinearFloat reports as an
    // error. Channel order does not matter to a blend, so both four-channel 32-bit formats share a
    // function.
    InnerFunc FloatStretcherFor(GraphicsFormat f)
    {
        switch (f)
        {
            case kFormatR32_SFloat: return StretchGenericFloatBilinear<false, 1>;
            case kFormatRG32_SFloat: return StretchGenericFloatBilinear<false, 2>;
            case kFormatRGB32_SFloat: return StretchGenericFloatBilinear<false, 3>;
            case kFormatRGBA32_SFloat: case kFormatARGB32_SFloat: return StretchGenericFloatBilinear<false, 4>;
            case kFormatR16_SFloat: return StretchGenericFloatBilinear<true, 1>;
            case kFormatRG16_SFloat: return StretchGenericFloatBilinear<true, 2>;
            case kFormatRGBA16_SFloat: return StretchGenericFloatBilinear<true, 4>;
            case kFormatRGB9E5_UFloat: return StretchRGB9e5Bilinear;
            default: return nullptr;
        }
    }

    // Indexed by bytes per pixel minus one; callers must check the range 1 to 4 first.
    const InnerFunc gIntegerPointFilterTable[4] = { PointStretch<1>, PointStretch<2>, PointStretch<3>, PointStretch<4> };

    // The stretcher's address travels in the context pointer, to be run by
    // BlitFuncExecuteFromSelectInfo. A null function yields a default Blitter, which callers
    // recognise through IsEmpty.
    Blitter FromInner(InnerFunc f)
    {
        Blitter b;
        if (f != nullptr)
        {
            b.func = BlitFuncExecuteFromSelectInfo;
            b.context = reinterpret_cast<const void*>(f);
        }
        return b;
    }

    // Order matters: in bilinear scaling the first entry equal to the source or target format
    // becomes the working format. The 8-bit colour formats stand before the packed 16-bit ones, so
    // RGB8 to B5G6R5 blends at 8 bits per channel and loses precision only afterwards. An entry
    // added here needs a case in GetIntegerBlitterBilinearScale.
    const GraphicsFormat kWorkingCandidates[] = {
        kFormatARGB8_UNorm, kFormatBGRA8_UNorm, kFormatRGBA8_UNorm, kFormatRGB8_UNorm, kFormatBGR8_UNorm,
        kFormatB5G6R5_UNorm, kFormatBGRA4_UNorm, kFormatRGBA4_UNorm, kFormatAlpha8_UNorm, kFormatRG8_UNorm,
    };

    // A source row converted into a buffer, remembered by its row index.
    struct RowBuffer
    {
        // Points into a shared allocation and owns nothing.
        uint8_t* data;
        // Index of the source row held in data, or -1 while nothing has been converted.
        int32_t row;
    };
}

void inner_stretch(const InnerInfo& info)
{
    const uint8_t b = info.srcBytesPerPixel;
    // Pixels of any other size are left alone, without an error.
    if (b >= 1 && b <= 4)
        gIntegerPointFilterTable[b - 1](info);
}
void StretchBilinearARGB8888(const InnerInfo& info)
{
#if defined(__x86_64__) || defined(__i386__)
    // Both routes give the same pixels; the vector one is merely an alternative for sources at
    // least two pixels wide.
    if (info.srcWidth >= 2 && HasSSE41())
    {
        BilinearBytes4SSE41(info);
        return;
    }
#endif
    BilinearBytes<4>(info);
}
void StretchBilinearI8(const InnerInfo& info) { BilinearBytes<1>(info); }
void StretchBilinearRGB888(const InnerInfo& info) { BilinearBytes<3>(info); }
// Red, green and blue are described as shift and width; the last field, a bare 5, means shift 0
// and five bits.
void StretchBilinearRGB565(const InnerInfo& info) { BilinearFields16<5, (11u << 8) | 5, (5u << 8) | 6, 5>(info); }
void StretchBilinearARGB4444(const InnerInfo& info) { BilinearFields16<4, (12u << 8) | 4, (8u << 8) | 4, (4u << 8) | 4, 4>(info); }
void StretchBilinearRG88(const InnerInfo& info) { Bilinear16BitWeights<uint8_t, 2>(info); }
void StretchBilinearR16(const InnerInfo& info) { Bilinear16BitWeights<uint16_t, 1>(info); }

// Point scaling moves whole pixels, so the pixel size alone decides and the second format is
// ignored. Pixels over 4 bytes get an empty Blitter.
Blitter GetIntegerBlitterScale(GraphicsFormat src, GraphicsFormat)
{
    const uint8_t b = BytesPerPixel(src);
    return (b >= 1 && b <= 4) ? FromInner(gIntegerPointFilterTable[b - 1]) : Blitter();
}

// Blending must know where the channels lie, so this goes by format rather than by size. An empty
// result is no failure for BlitImageRemapScale, which then works in ARGB8.
Blitter GetIntegerBlitterBilinearScale(GraphicsFormat src, GraphicsFormat)
{
    switch (src)
    {
        case kFormatARGB8_UNorm: case kFormatBGRA8_UNorm: case kFormatRGBA8_UNorm: return FromInner(StretchBilinearARGB8888);
        case kFormatAlpha8_UNorm: case kFormatR8_UNorm: return FromInner(StretchBilinearI8);
        case kFormatB5G6R5_UNorm: return FromInner(StretchBilinearRGB565);
        case kFormatRGB8_UNorm: case kFormatBGR8_UNorm: return FromInner(StretchBilinearRGB888);
        case kFormatBGRA4_UNorm: case kFormatRGBA4_UNorm: return FromInner(StretchBilinearARGB4444);
        case kFormatRG8_UNorm: return FromInner(StretchBilinearRG88);
        case kFormatR16_UNorm: return FromInner(StretchBilinearR16);
        default: return Blitter();
    }
}

Blitter GetIntegerBlitter(GraphicsFormat src, GraphicsFormat dst, ImageBlitMode mode)
{
    switch (mode)
    {
        case kImageBlitCopy: return GetBlitterCopy(src, dst);
        case kImageBlitPointScale: return GetIntegerBlitterScale(src, dst);
        case kImageBlitBilinearScale: return GetIntegerBlitterBilinearScale(src, dst);
        default: return Blitter();
    }
}

void BlitImage(const ImageReference& src, ImageReference& dst, ImageBlitMode mode)
{
    InitRemapBlitterTable();
    if (IsEmptyImage(src) || IsEmptyImage(dst))
        return;
    if (!CheckKnownFormats(src.GetFormat(), dst.GetFormat()))
        return;
    const bool sameSize = src.GetWidth() == dst.GetWidth() && src.GetHeight() == dst.GetHeight();
    // Equal sizes turn the scaling modes into a plain copy or conversion. In copy mode with
    // unequal sizes, just the common area from the first row and column is written.
    const bool scale = !sameSize && (mode == kImageBlitPointScale || mode == kImageBlitBilinearScale);
    if (!scale && src.GetFormat() == dst.GetFormat())
    {
        const size_t rowBytes = size_t(std::min(src.GetWidth(), dst.GetWidth())) * BytesPerPixel(src.GetFormat());
        const int32_t rows = std::min(src.GetHeight(), dst.GetHeight());
        // The stride must equal the pixel bytes of a row, so there are no gaps to overwrite. A
        // bottom-up view has a negative stride, which becomes a huge size_t, fails this test and
        // goes through the row loop.
        if (src.GetRowBytes() == dst.GetRowBytes() && size_t(src.GetRowBytes()) == rowBytes)
        {
            // Both images are one packed block: one copy (the large-copy
            // path of the C library beats a row loop once it leaves the caches).
            std::memmove(dst.GetImageData(), src.GetImageData(), rowBytes * size_t(rows));
            return;
        }
        for (int32_t y = 0; y < rows; ++y)
            std::memmove(dst.GetRowPtr(y), src.GetRowPtr(y), rowBytes);
        return;
    }
    // This comes before the scale test because one float side is enough to need BlitImageFloat,
    // which handles both the scaled and the unscaled case.
    if (IsFloatBlitFormat(src.GetFormat()) || IsFloatBlitFormat(dst.GetFormat()))
        BlitImageFloat(src, dst, mode);
    else if (scale)
        BlitImageRemapScale(src, dst, mode);
    else
        BlitImageRemapNoScale(src, dst);
}

void BlitImage(const ImageReference& src, ImageReference& dst, int32_t x, int32_t y)
{
    if (IsEmptyImage(src) || IsEmptyImage(dst))
        return;
    if (!CheckKnownFormats(src.GetFormat(), dst.GetFormat()))
        return;
    // The target rectangle is clipped in 64 bits, since x plus the source width could overflow 32.
    // A source 8 wide placed at x = -3 on a target 10 wide gives left 0 and right 5.
    const int64_t left = std::max<int64_t>(0, x), top = std::max<int64_t>(0, y);
    const int64_t right = std::min<int64_t>(dst.GetWidth(), int64_t(x) + src.GetWidth());
    const int64_t bottom = std::min<int64_t>(dst.GetHeight(), int64_t(y) + src.GetHeight());
    if (right <= left || bottom <= top)
        return;
    const int32_t w = int32_t(right - left), h = int32_t(bottom - top);
    // Views keep the images' own formats (not their legacy forms), so a
    // format without a legacy value is blitted too.
    uint8_t* dstCorner = dst.GetRowPtr(int32_t(top)) + ptrdiff_t(left) * BytesPerPixel(dst.GetFormat());
    // Whatever was clipped at the left or top is skipped in the source too: with x = -3 reading
    // begins at source column 3.
    uint8_t* srcCorner = src.GetRowPtr(int32_t(top - y)) + ptrdiff_t(left - x) * BytesPerPixel(src.GetFormat());
    const ImageReference srcView(w, h, src.GetRowBytes(), src.GetFormat(), srcCorner);
    ImageReference dstView(w, h, dst.GetRowBytes(), dst.GetFormat(), dstCorner);
    // Both views have the same size, so this call can copy or convert but not scale.
    BlitImage(srcView, dstView, kImageBlitCopy);
}

// Flips without moving a pixel: the view starts at the last row and has a negated stride, so its
// row 0 is the source's last row. It borrows the source's memory and must not outlive it.
static ImageReference BottomUpView(const ImageReference& src)
{
    return ImageReference(src.GetWidth(), src.GetHeight(), -src.GetRowBytes(), src.GetFormat(),
                          src.GetImageData() ? src.GetRowPtr(src.GetHeight() - 1) : nullptr);
}

// The source and target must not be the same image: the first rows would be overwritten before
// they are read for the last ones. FlipImageY flips in place.
void BlitImageFlipY(const ImageReference& src, ImageReference& dst, ImageBlitMode mode)
{
    if (IsEmptyImage(src) || IsEmptyImage(dst))
        return;
    BlitImage(BottomUpView(src), dst, mode);
}

void BlitImageFlipY(const ImageReference& src, ImageReference& dst, int32_t x, int32_t y)
{
    if (IsEmptyImage(src) || IsEmptyImage(dst))
        return;
    BlitImage(BottomUpView(src), dst, x, y);
}

// Converts the area common to both images and leaves the rest of a larger target untouched.
void BlitImageRemapNoScale(const ImageReference& src, ImageReference& dst)
{
    if (IsEmptyImage(src) || IsEmptyImage(dst) || !CheckKnownFormats(src.GetFormat(), dst.GetFormat()))
        return;
    BlitterRemapAny remap = CreateRemapAnyBlitter(src.GetFormat(), dst.GetFormat());
    if (!remap.IsUsable())
    {
        ErrorStringMsg("Remapping between formats %d -> %d is not supported", int(src.GetFormat()), int(dst.GetFormat()));
        return;
    }
    InnerInfo info{};
    info.srcBytesPerPixel = uint8_t(GetRowSize(1, src.GetFormat()));
    info.dstBytesPerPixel = uint8_t(GetRowSize(1, dst.GetFormat()));
    info.width = size_t(std::min(src.GetWidth(), dst.GetWidth()));
    const int32_t rows = std::min(src.GetHeight(), dst.GetHeight());
    for (int32_t y = 0; y < rows; ++y)
    {
        info.src = src.GetRowPtr(y);
        info.dst = dst.GetRowPtr(y);
        // If a row fails, the rows before it stay converted and the remaining ones keep their old
        // pixels.
        if (!remap.Blit(info))
        {
            ErrorString("Out of memory converting an image");
            break;
        }
    }
    remap.Release();
}

void BlitImageRemapScale(const ImageReference& src, ImageReference& dst, ImageBlitMode mode)
{
    if (IsEmptyImage(src) || IsEmptyImage(dst) || !CheckKnownFormats(src.GetFormat(), dst.GetFormat()) ||
        !CheckScaleSizes(src, dst))
        return;
    const GraphicsFormat sf = src.GetFormat(), df = dst.GetFormat();
    // The stretch runs in one working format. Point scaling chooses it so that the narrower rows
    // get converted: 1000 to 100 pixels stretches in the source format and converts 100 pixels per
    // row. Bilinear scaling between two formats takes the first matching candidate, or none.
    GraphicsFormat w = kFormatNone;
    if (sf == df)
        w = sf;
    else if (mode == kImageBlitPointScale)
        w = src.GetWidth() > dst.GetWidth() ? sf : df;
    else
        for (GraphicsFormat c : kWorkingCandidates)
            if (c == sf || c == df)
            {
                w = c;
                break;
            }
    Blitter stretcher = GetIntegerBlitter(w, w, mode);
    // No stretcher for the chosen format, or no format chosen: ARGB8 takes over, and the
    // conversions in and out are decided afterwards from the final choice.
    if (stretcher.IsEmpty())
    {
        w = kFormatARGB8_UNorm;
        stretcher = GetIntegerBlitter(w, w, mode);
    }
    if (stretcher.IsEmpty())
        return;  // modes other than 1 and 2 never get here
    const bool convertIn = w != sf, convertOut = w != df;
    BlitterRemapAny in, out;
    if (convertIn)
        in = CreateRemapAnyBlitter(sf, w);
    if (convertOut)
        out = CreateRemapAnyBlitter(w, df);
    if ((convertIn && !in.IsUsable()) || (convertOut && !out.IsUsable()))
    {
        ErrorStringMsg("Remapping between formats %d -> %d is not supported", int(sf), int(df));
        return;
    }

    const int32_t sw = src.GetWidth(), sh = src.GetHeight(), dw = dst.GetWidth(), dh = dst.GetHeight();
    const Steps hs = mode == kImageBlitPointScale ? PointSteps(sw, dw) : BilinearSteps(sw, dw);
    const Steps vs = mode == kImageBlitPointScale ? PointSteps(sh, dh) : BilinearSteps(sh, dh);

    const uint8_t wb = BytesPerPixel(w);
    // All temporary rows have the same length, enough for a source row if input is converted and a
    // target row if output is.
    const size_t rowPixels = size_t(std::max(convertIn ? sw : 0, convertOut ? dw : 0));
    // Bilinear scaling needs two converted source rows at a time, point scaling one. Scaling 100
    // to 40 pixels with both conversions allocates three rows of 100 pixels, and the output row
    // starts at pixel 200.
    const int inRows = convertIn ? (mode == kImageBlitBilinearScale ? 2 : 1) : 0;
    const int rowsNeeded = inRows + (convertOut ? 1 : 0);
    uint8_t* buffers = nullptr;
    if (rowsNeeded > 0)
    {
        buffers = static_cast<uint8_t*>(ZELTO_MALLOC_NULL(kMemTempAlloc, rowPixels * wb * size_t(rowsNeeded)));
        if (buffers == nullptr)
        {
            ErrorString("Out of memory scaling an image");
            in.Release();
            out.Release();
            return;
        }
    }
    // Row -1 matches no source row, so the first pass is forced to convert.
    RowBuffer upper = { buffers, -1 };
    RowBuffer lower = { inRows == 2 ? buffers + rowPixels * wb : nullptr, -1 };
    uint8_t* outBuffer = convertOut ? buffers + rowPixels * wb * size_t(inRows) : nullptr;

    InnerInfo convert{};
    convert.srcBytesPerPixel = uint8_t(GetRowSize(1, sf));
    convert.dstBytesPerPixel = wb;
    convert.width = size_t(sw);
    auto convertRow = [&](RowBuffer& buffer, int32_t row) {
        convert.src = src.GetRowPtr(row);
        convert.dst = buffer.data;
        // Marked before the conversion has succeeded; that is harmless because a failure ends the
        // loop before the mark is consulted again.
        buffer.row = row;
        return in.Blit(convert);
    };

    InnerInfo stretch{};
    stretch.srcBytesPerPixel = stretch.dstBytesPerPixel = wb;
    stretch.width = size_t(dw);
    stretch.srcWidth = size_t(sw);
    stretch.u = uint32_t(hs.start);
    stretch.du = uint32_t(hs.step);

    InnerInfo output{};
    output.srcBytesPerPixel = wb;
    output.dstBytesPerPixel = uint8_t(GetRowSize(1, df));
    output.width = size_t(dw);

    bool ok = true;
    uint32_t v = uint32_t(vs.start);
    for (int32_t i = 0; ok && i < dh; ++i, v += uint32_t(vs.step))
    {
        const int32_t y = int32_t(v >> 16);
        // The last row is its own lower neighbour, as the last column is in the stretchers.
        const int32_t y1 = y + 1 < sh ? y + 1 : y;
        const uint8_t* row = src.GetRowPtr(y);
        const uint8_t* row1 = src.GetRowPtr(y1);
        if (convertIn)
        {
            // Converted rows are reused. Scaling 3 rows to 5 visits rows 0, 0, 1, 1, 2; when row 1
            // becomes the upper one it already sits in the lower buffer. Four conversions are done
            // instead of ten.
            if (upper.row != y)
            {
                // The swap exchanges pointers and row marks, not pixels. The upper pointer may
                // therefore no longer be the start of the allocation, which is why the memory is
                // freed through buffers.
                if (lower.data != nullptr && lower.row == y)
                    std::swap(upper, lower);
                else
                    ok = convertRow(upper, y);
            }
            row = upper.data;
            row1 = upper.data;
            if (ok && mode == kImageBlitBilinearScale)
            {
                if (lower.row != y1)
                    ok = convertRow(lower, y1);
                row1 = lower.data;
            }
        }
        // Without an output conversion the stretcher writes straight into the target row.
        stretch.dst = convertOut ? outBuffer : dst.GetRowPtr(i);
        stretch.src = row;
        stretch.src2 = row1;
        stretch.yFraction = v & 0xFFFF;
        if (ok)
            stretcher(stretch);
        if (ok && convertOut)
        {
            output.src = outBuffer;
            output.dst = dst.GetRowPtr(i);
            ok = out.Blit(output);
        }
    }
    if (!ok)
        ErrorString("Out of memory scaling an image");
    if (buffers != nullptr)
        ZELTO_FREE(kMemTempAlloc, buffers);
    in.Release();
    out.Release();
}

void BlitImageFloat(const ImageReference& src, ImageReference& dst, ImageBlitMode mode)
{
    if (IsEmptyImage(src) || IsEmptyImage(dst))
        return;
    const bool sameSize = src.GetWidth() == dst.GetWidth() && src.GetHeight() == dst.GetHeight();
    const bool scale = !sameSize && (mode == kImageBlitPointScale || mode == kImageBlitBilinearScale);
    const bool srcFloat = IsFloatBlitFormat(src.GetFormat()), dstFloat = IsFloatBlitFormat(dst.GetFormat());
    if (!scale)
    {
        BlitImageRemapNoScale(src, dst);
        return;
    }
    if (srcFloat && dstFloat)
    {
        // The mode is not passed on, so point scaling between float images is bilinear as well.
        // Two different float formats are refused there with an error.
        BlitBilinearFloat(src, dst);
        return;
    }
    if (!CheckScaleSizes(src, dst))
        return;
    // Scaling takes place in the float format of the pair. A float source is scaled to the target
    // size first and then converted; in the other case the source is converted to the target's
    // format at its own size and then scaled.
    if (srcFloat)
    {
        Image temporary(dst.GetWidth(), dst.GetHeight(), src.GetFormat(), kMemTempAlloc);
        if (temporary.GetImageData() == nullptr)
        {
            ErrorStringMsg("Scaling format %d is not supported", int(src.GetFormat()));
            return;
        }
        BlitBilinearFloat(src, temporary);
        BlitImageRemapNoScale(temporary, dst);
    }
    else
    {
        Image temporary(src.GetWidth(), src.GetHeight(), dst.GetFormat(), kMemTempAlloc);
        if (temporary.GetImageData() == nullptr)
        {
            ErrorStringMsg("Scaling format %d is not supported", int(dst.GetFormat()));
            return;
        }
        BlitImageRemapNoScale(src, temporary);
        BlitBilinearFloat(temporary, dst);
    }
}

void BlitBilinearFloat(const ImageReference& src, ImageReference& dst)
{
    if (IsEmptyImage(src) || IsEmptyImage(dst))
        return;
    if (src.GetFormat() != dst.GetFormat())
    {
        ErrorString("Bilinear floating-point blitter is not supported for different pixel formats");
        return;
    }
    if (!CheckScaleSizes(src, dst))
        return;
    const InnerFunc stretcher = FloatStretcherFor(src.GetFormat());
    if (stretcher == nullptr)
    {
        ErrorStringMsg("Bilinear floating-point blitter does not support format %d", int(src.GetFormat()));
        return;
    }
    const int32_t sw = src.GetWidth(), sh = src.GetHeight(), dw = dst.GetWidth(), dh = dst.GetHeight();
    const Steps hs = BilinearSteps(sw, dw), vs = BilinearSteps(sh, dh);
    InnerInfo info{};
    info.srcBytesPerPixel = info.dstBytesPerPixel = uint8_t(GetRowSize(1, src.GetFormat()));
    info.width = size_t(dw);
    info.srcWidth = size_t(sw);
    info.u = uint32_t(hs.start);
    info.du = uint32_t(hs.step);
    uint32_t v = uint32_t(vs.start);
    for (int32_t i = 0; i < dh; ++i, v += uint32_t(vs.step))
    {
        const int32_t y = int32_t(v >> 16);
        const int32_t y1 = y + 1 < sh ? y + 1 : y;
        // The fraction is turned into a float and its bits are placed in the integer field, the
        // form the float stretchers read back.
        const float fy = float(v & 0xFFFF) * (1.0f / 65536.0f);
        std::memcpy(&info.yFraction, &fy, 4);
        info.src = src.GetRowPtr(y);
        info.src2 = src.GetRowPtr(y1);
        info.dst = dst.GetRowPtr(i);
        stretcher(info);
    }
}

void ClearImage(ImageReference& image, const ColorRGBA32& color, ImageClearMode mode)
{
    if (IsEmptyImage(image) || !CheckKnownFormat(image.GetFormat(), "Clearing images"))
        return;
    if (IsFloatBlitFormat(image.GetFormat()))
    {
        ErrorString("Clearing float images not supported in player");
        return;
    }
    const TexFormatInfo& fi = GetTextureFormatInfo(image.GetFormat());
    // Bit 0 of the mode selects the colour channels and bit 1 alpha; bits outside the mask keep
    // their old value.
    const uint32_t mask = ((mode & 1) ? (fi.redMask | fi.greenMask | fi.blueMask) : 0u) | ((mode & 2) ? fi.alphaMask : 0u);
    auto place = [](uint8_t v, int bits, int shift, uint32_t channelMask) -> uint32_t {
        if (bits == 0)
            return 0;
        // Aligns the top bit of the 8-bit value with the top bit of the field. Five bits at shift
        // 11 move left by 8, so 255 becomes 0xFF00 and is masked to 0xF800; five bits at shift 0
        // move right by 3, giving 31.
        const int amount = shift + bits - 8;
        const uint32_t moved = amount >= 0 ? uint32_t(v) << amount : uint32_t(v) >> -amount;
        return moved & channelMask;
    };
    const uint32_t value = place(color.r, fi.redBits, fi.redShift, fi.redMask) |
                           place(color.g, fi.greenBits, fi.greenShift, fi.greenMask) |
                           place(color.b, fi.blueBits, fi.blueShift, fi.blueMask) |
                           place(color.a, fi.alphaBits, fi.alphaShift, fi.alphaMask);
    const int bpp = fi.bytesPerPixel;
    for (int32_t y = 0; y < image.GetHeight(); ++y)
    {
        uint8_t* p = image.GetRowPtr(y);
        for (int32_t x = 0; x < image.GetWidth(); ++x, p += bpp)
        {
            // The pixel is assembled byte by byte, lowest first, which also suits 3-byte pixels
            // and needs no alignment.
            uint32_t word = 0;
            for (int b = 0; b < bpp; ++b)
                word |= uint32_t(p[b]) << (8 * b);
            word = (word & ~mask) | (value & mask);
            for (int b = 0; b < bpp; ++b)
                p[b] = uint8_t(word >> (8 * b));
        }
    }
}

void ClearImageFloat(ImageReference& image, const ColorRGBAf& color, ImageClearMode mode)
{
    if (IsEmptyImage(image) || !CheckKnownFormat(image.GetFormat(), "Clearing images"))
        return;
    const GraphicsFormat f = image.GetFormat();
    // A single pixel in the image's own format serves as the pattern: the colour is encoded once
    // and its bytes are then copied.
    Image reference(1, 1, f, kMemTempAlloc);
    if (reference.GetImageData() == nullptr)
        return;
    SetImagePixel(reference, 0, 0, 1, 1, color);
    const uint8_t* ref = reference.GetImageData();
    const TexFormatInfo& fi = GetTextureFormatInfo(f);
    const uint32_t colorMask = fi.redMask | fi.greenMask | fi.blueMask;
    // In the component loop below, bit c of this mask decides whether component c is written.
    const uint32_t mask = mode == kImageClearColor ? colorMask : mode == kImageClearAlpha ? fi.alphaMask
                        : mode == kImageClearAll ? (colorMask | fi.alphaMask) : 0u;
    const int bpp = fi.bytesPerPixel;
    if (f == kFormatRGB9E5_UFloat)
    {
        // This format has no alpha, so an alpha clear has nothing to do. Otherwise the whole word
        // is written, because the shared exponent ties the channels together.
        if (mode == kImageClearAlpha)
            return;
        for (int32_t y = 0; y < image.GetHeight(); ++y)
            for (int32_t x = 0; x < image.GetWidth(); ++x)
                std::memcpy(image.GetRowPtr(y) + 4 * x, ref, 4);
        return;
    }
    const bool half = IsHalfFormat(f), single = IsFloatFormat(f);
    // Formats that hold neither halves nor floats are left unchanged, without an error.
    if (!half && !single)
        return;
    const int componentBytes = half ? 2 : 4;
    // For example, 8 bytes per pixel in halves make 4 components.
    const int components = bpp / componentBytes;
    if (components < 1 || components > 4)
        return;
    for (int32_t y = 0; y < image.GetHeight(); ++y)
    {
        uint8_t* p = image.GetRowPtr(y);
        for (int32_t x = 0; x < image.GetWidth(); ++x, p += bpp)
            for (int c = 0; c < components; ++c)
                if (mask & (1u << c))
                    std::memcpy(p + c * componentBytes, ref + c * componentBytes, size_t(componentBytes));
    }
}

void FlipImageY(ImageReference& image)
{
    if (image.GetWidth() == 0 || image.GetHeight() < 2 || image.GetImageData() == nullptr)
        return;
    if (!CheckKnownFormat(image.GetFormat(), "Flipping images"))
        return;
    const size_t rowBytes = size_t(image.GetWidth()) * BytesPerPixel(image.GetFormat());
    uint8_t chunk[256];
    // Swaps rows from the outside inwards. Of 5 rows, 0 and 4, then 1 and 3 change places, and the
    // middle one stays; going the full height would swap them all back.
    for (int32_t k = 0; k < image.GetHeight() / 2; ++k)
    {
        uint8_t* a = image.GetRowPtr(k);
        uint8_t* b = image.GetRowPtr(image.GetHeight() - 1 - k);
        for (size_t done = 0; done < rowBytes; done += sizeof(chunk))
        {
            // Rows are exchanged through a fixed stack buffer, so no allocation can fail. A row of
            // 600 bytes goes in pieces of 256, 256 and 88.
            const size_t n = std::min(sizeof(chunk), rowBytes - done);
            std::memcpy(chunk, a + done, n);
            std::memcpy(a + done, b + done, n);
            std::memcpy(b + done, chunk, n);
        }
    }
}
}
