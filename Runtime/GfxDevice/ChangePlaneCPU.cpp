#include "Runtime/GfxDevice/ChangePlaneCPU.h"

#include <algorithm>

namespace changeplane
{
namespace
{
// Screen pixel p's centre lies at small-texel coordinate p/2 - 1/4: between
// texels (p - 1) >> 1 and the next, nearer the next (3/4) for even p.
inline int LowTexel(int p) { return (p - 1) >> 1; }
inline int HighWeight(int p) { return (p & 1) == 0 ? 192 : 64; }

// The filter's blend of two 8-bit values at a weight of 256ths, rounded to
// the nearest unit (ties up), as the rasteriser's fixed-point filter does.
inline int Blend(int a, int b, int weight) { return a + (((b - a) * weight + 128) >> 8); }

bool Covers(const RectInt& outer, const RectInt& inner)
{
    return inner.width <= 0 || inner.height <= 0 ||
           (inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.width <= outer.x + outer.width &&
            inner.y + inner.height <= outer.y + outer.height);
}

// One row of a source blended along the row for each of the rect's
// columns: 4 bytes a screen pixel.
void BlendRow(const SourceBox& source, int row, int x0, int x1, int sourceWidth, uint8_t* out)
{
    const uint8_t* line = source.pixels + size_t(row - source.box.y) * source.rowBytes;
    for (int x = x0; x < x1; ++x, out += 4)
    {
        const int low = LowTexel(x);
        const uint8_t* a = line + size_t(std::max(low, 0) - source.box.x) * 4;
        const uint8_t* b = line + size_t(std::min(low + 1, sourceWidth - 1) - source.box.x) * 4;
        const int w = HighWeight(x);
        for (int c = 0; c < 4; ++c)
            out[c] = uint8_t(Blend(a[c], b[c], w));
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
    // Two blended rows of each source.
    return rect.width > 0 ? size_t(rect.width) * 4 * 4 : 0;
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
    if (scratch.size() < ScratchBytesFor(rect))
        return false;
    const int x0 = rect.x, x1 = rect.x + rect.width;
    const size_t rowBytes = size_t(rect.width) * 4;
    // Blended rows by the parity of their (unclamped) index: screen rows
    // 2m and 2m + 1 read small rows m - 1, m and m, m + 1, so each blended
    // row serves up to four screen rows and is blended once.
    uint8_t* chainRows[2] = {scratch.data(), scratch.data() + rowBytes};
    uint8_t* videoRows[2] = {scratch.data() + 2 * rowBytes, scratch.data() + 3 * rowBytes};
    int held[2] = {INT32_MIN, INT32_MIN};
    const auto rowOf = [&](int r) {
        const int slot = r & 1;
        if (held[slot] != r)
        {
            const int clamped = std::clamp(r, 0, sourceHeight - 1);
            BlendRow(chain, clamped, x0, x1, sourceWidth, chainRows[slot]);
            BlendRow(video, clamped, x0, x1, sourceWidth, videoRows[slot]);
            held[slot] = r;
        }
        return slot;
    };
    for (int y = rect.y; y < rect.y + rect.height; ++y)
    {
        const int low = LowTexel(y);
        const int a = rowOf(low), b = rowOf(low + 1);
        const int w = HighWeight(y);
        const uint8_t* ca = chainRows[a];
        const uint8_t* cb = chainRows[b];
        const uint8_t* va = videoRows[a];
        const uint8_t* vb = videoRows[b];
        uint8_t* out = picture + (size_t(y) * size_t(width) + size_t(x0)) * 4;
        for (size_t i = 0; i < rowBytes; i += 4)
        {
            for (size_t c = 0; c < 3; ++c)
            {
                const int change = Blend(ca[i + c], cb[i + c], w) - Blend(va[i + c], vb[i + c], w);
                out[i + c] = uint8_t(std::clamp(out[i + c] + change, 0, 255));
            }
            out[i + 3] = uint8_t(Blend(ca[i + 3], cb[i + 3], w));
        }
    }
    return true;
}
} // namespace changeplane
