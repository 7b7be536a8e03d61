#include "Runtime/GfxDevice/ChangePlaneCPU.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace changeplane
{
namespace
{
// Screen pixel p's centre lies at small-texel coordinate p/2 - 1/4: between
// texels (p - 1) >> 1 and the next, weighted 1/4 and 3/4 for even p, 3/4
// and 1/4 for odd p.
inline int LowTexel(int p) { return (p - 1) >> 1; }

// The filter's blend of 8-bit values a (weight 1/4) and b (3/4), rounded to
// the nearest unit, ties up: the rasteriser blends in 256ths as
// a + (((b - a) * 192 + 128) >> 8), which is this.
inline int Blend(int a, int b) { return (a + 3 * b + 2) >> 2; }

#if defined(__SSE2__)
// Blend on eight 16-bit lanes at once.
inline __m128i BlendLanes(__m128i a, __m128i b)
{
    const __m128i three = _mm_add_epi16(_mm_add_epi16(b, b), b);
    return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(a, three), _mm_set1_epi16(2)), 2);
}
#endif

// Texels over a small box a padded row holds beyond the pairs it serves,
// so whole vectors may be read and written past the last pair.
constexpr int kPad = 8;

bool Covers(const RectInt& outer, const RectInt& inner)
{
    return inner.width <= 0 || inner.height <= 0 ||
           (inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.width <= outer.x + outer.width &&
            inner.y + inner.height <= outer.y + outer.height);
}

// The layout of the scratch for a rect: one padded source row, then two
// blended rows of each source (by row parity).
struct Layout
{
    int firstPair = 0; // the small texel whose two screen pixels come first
    int pairs = 0;
    size_t padded = 0;  // bytes of the padded source row
    size_t blended = 0; // bytes of one blended row
    size_t Total() const { return padded + 4 * blended; }
};

Layout LayoutFor(const RectInt& rect)
{
    Layout l;
    l.firstPair = rect.x >> 1;
    l.pairs = ((rect.x + rect.width - 1) >> 1) - l.firstPair + 1;
    l.padded = size_t(l.pairs + 2 + kPad) * 4;
    l.blended = size_t(2 * (l.pairs + kPad)) * 4;
    return l;
}

// Blends row `row` of `source` along the row into `out`: screen pixels
// 2 * firstPair onwards, two a small texel. Texels are clamped to `reads`
// (the clamp to the image's edge for every pixel the rect holds; the one
// pixel before an odd rect's start is never shown).
void BlendRow(const SourceBox& source, int row, const RectInt& reads, const Layout& l, uint8_t* padded, uint8_t* out)
{
    const uint8_t* line = source.pixels + size_t(row - source.box.y) * source.rowBytes;
    const int last = reads.x + reads.width - 1;
    for (int j = 0; j < l.pairs + 2 + kPad; ++j)
    {
        const int texel = std::clamp(l.firstPair - 1 + j, reads.x, last);
        std::memcpy(padded + size_t(j) * 4, line + size_t(texel - source.box.x) * 4, 4);
    }
    int k = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; k + 4 <= l.pairs; k += 4)
    {
        const uint8_t* p = padded + size_t(k) * 4;
        const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i at = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4));
        const __m128i after = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8));
        const __m128i evenLo = BlendLanes(_mm_unpacklo_epi8(before, zero), _mm_unpacklo_epi8(at, zero));
        const __m128i evenHi = BlendLanes(_mm_unpackhi_epi8(before, zero), _mm_unpackhi_epi8(at, zero));
        const __m128i oddLo = BlendLanes(_mm_unpacklo_epi8(after, zero), _mm_unpacklo_epi8(at, zero));
        const __m128i oddHi = BlendLanes(_mm_unpackhi_epi8(after, zero), _mm_unpackhi_epi8(at, zero));
        const __m128i even = _mm_packus_epi16(evenLo, evenHi), odd = _mm_packus_epi16(oddLo, oddHi);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + size_t(k) * 8), _mm_unpacklo_epi32(even, odd));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + size_t(k) * 8 + 16), _mm_unpackhi_epi32(even, odd));
    }
#endif
    for (; k < l.pairs; ++k)
        for (int c = 0; c < 4; ++c)
        {
            const uint8_t* p = padded + size_t(k) * 4 + c;
            out[size_t(k) * 8 + c] = uint8_t(Blend(p[0], p[4]));
            out[size_t(k) * 8 + 4 + c] = uint8_t(Blend(p[8], p[4]));
        }
}

// One screen row from its two blended rows of each source: `low` weighs
// 1/4 (even rows) or 3/4 (odd rows). Colour bytes become the camera's plus
// the change, clamped; alpha the chain's.
void ComposeRow(uint8_t* out, size_t bytes, const uint8_t* chainLow, const uint8_t* chainHigh, const uint8_t* videoLow,
                const uint8_t* videoHigh, bool oddRow)
{
    const uint8_t* chainQuarter = oddRow ? chainHigh : chainLow;
    const uint8_t* chainThree = oddRow ? chainLow : chainHigh;
    const uint8_t* videoQuarter = oddRow ? videoHigh : videoLow;
    const uint8_t* videoThree = oddRow ? videoLow : videoHigh;
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i alpha = _mm_set1_epi32(int(0xff000000u));
    const auto load = [](const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
    for (; i + 16 <= bytes; i += 16)
    {
        const __m128i cq = load(chainQuarter + i), ct = load(chainThree + i);
        const __m128i vq = load(videoQuarter + i), vt = load(videoThree + i);
        const __m128i base = load(out + i);
        const __m128i cLo = BlendLanes(_mm_unpacklo_epi8(cq, zero), _mm_unpacklo_epi8(ct, zero));
        const __m128i cHi = BlendLanes(_mm_unpackhi_epi8(cq, zero), _mm_unpackhi_epi8(ct, zero));
        const __m128i vLo = BlendLanes(_mm_unpacklo_epi8(vq, zero), _mm_unpacklo_epi8(vt, zero));
        const __m128i vHi = BlendLanes(_mm_unpackhi_epi8(vq, zero), _mm_unpackhi_epi8(vt, zero));
        // Signed 16-bit sums; the pack saturates them to 0..255.
        const __m128i lo = _mm_sub_epi16(_mm_add_epi16(_mm_unpacklo_epi8(base, zero), cLo), vLo);
        const __m128i hi = _mm_sub_epi16(_mm_add_epi16(_mm_unpackhi_epi8(base, zero), cHi), vHi);
        const __m128i colour = _mm_packus_epi16(lo, hi);
        const __m128i chainAlpha = _mm_packus_epi16(cLo, cHi);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                         _mm_or_si128(_mm_andnot_si128(alpha, colour), _mm_and_si128(alpha, chainAlpha)));
    }
#endif
    for (; i < bytes; i += 4)
    {
        for (size_t c = 0; c < 3; ++c)
        {
            const int change = Blend(chainQuarter[i + c], chainThree[i + c]) - Blend(videoQuarter[i + c], videoThree[i + c]);
            out[i + c] = uint8_t(std::clamp(out[i + c] + change, 0, 255));
        }
        out[i + 3] = uint8_t(Blend(chainQuarter[i + 3], chainThree[i + 3]));
    }
}
} // namespace

RectInt SourceBoxFor(const RectInt& rect, int sourceWidth, int sourceHeight)
{
    if (rect.width <= 0 || rect.height <= 0 || sourceWidth <= 0 || sourceHeight <= 0)
        return RectInt(0, 0, 0, 0);
    const int x0 = std::clamp(LowTexel(rect.x), 0, sourceWidth - 1);
    const int y0 = std::clamp(LowTexel(rect.y), 0, sourceHeight - 1);
    const int x1 = std::clamp(LowTexel(rect.x + rect.width - 1) + 1, 0, sourceWidth - 1);
    const int y1 = std::clamp(LowTexel(rect.y + rect.height - 1) + 1, 0, sourceHeight - 1);
    return RectInt(x0, y0, x1 - x0 + 1, y1 - y0 + 1);
}

size_t ScratchBytesFor(const RectInt& rect)
{
    return rect.width > 0 && rect.x >= 0 ? LayoutFor(rect).Total() : 0;
}

bool Compose(uint8_t* picture, int width, int height, const RectInt& rect, const SourceBox& chain, const SourceBox& video,
             int sourceWidth, int sourceHeight, std::span<uint8_t> scratch)
{
    if (picture == nullptr || width <= 0 || height <= 0 || sourceWidth * 2 != width || sourceHeight * 2 != height)
        return false;
    if (rect.width <= 0 || rect.height <= 0)
        return true;
    if (rect.x < 0 || rect.y < 0 || rect.width > width - rect.x || rect.height > height - rect.y)
        return false;
    const RectInt reads = SourceBoxFor(rect, sourceWidth, sourceHeight);
    for (const SourceBox* source : {&chain, &video})
        if (source->pixels == nullptr || source->rowBytes < size_t(std::max(source->box.width, 0)) * 4 || !Covers(source->box, reads))
            return false;
    const Layout layout = LayoutFor(rect);
    if (scratch.size() < layout.Total())
        return false;
    uint8_t* padded = scratch.data();
    uint8_t* blended = padded + layout.padded;
    // Blended rows by the parity of their (unclamped) index: screen rows
    // 2m and 2m + 1 read small rows m - 1, m and m, m + 1, so each blended
    // row serves up to four screen rows and is blended once.
    uint8_t* chainRows[2] = {blended, blended + layout.blended};
    uint8_t* videoRows[2] = {blended + 2 * layout.blended, blended + 3 * layout.blended};
    int held[2] = {INT32_MIN, INT32_MIN};
    const auto rowOf = [&](int r) {
        const int slot = r & 1;
        if (held[slot] != r)
        {
            const int clamped = std::clamp(r, reads.y, reads.y + reads.height - 1);
            BlendRow(chain, clamped, reads, layout, padded, chainRows[slot]);
            BlendRow(video, clamped, reads, layout, padded, videoRows[slot]);
            held[slot] = r;
        }
        return slot;
    };
    // The rect's first pixel within the blended rows.
    const size_t skip = size_t(rect.x - 2 * layout.firstPair) * 4;
    const size_t bytes = size_t(rect.width) * 4;
    for (int y = rect.y; y < rect.y + rect.height; ++y)
    {
        const int low = LowTexel(y);
        const int a = rowOf(low), b = rowOf(low + 1);
        ComposeRow(picture + (size_t(y) * size_t(width) + size_t(rect.x)) * 4, bytes, chainRows[a] + skip, chainRows[b] + skip,
                   videoRows[a] + skip, videoRows[b] + skip, (y & 1) != 0);
    }
    return true;
}
} // namespace changeplane
