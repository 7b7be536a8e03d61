/*
 * Fills empty texels that border covered ones, then halves the image a number of times, for byte
 * and half-float texels alike. Two traits structs supply the texel arithmetic, so the walks are
 * written once as templates and the public functions pick the traits. The combined call keeps two
 * private buffers that trade places after a dilation pass, shrinks the newest in place and copies
 * its rows out. Dilation comes first, so that the reductions average fewer empty texels into the
 * covered border.
 */
#include "Runtime/GI/GIDilation.h"

#include "Runtime/GI/GIFilePaths.h"
#include "Runtime/Math/FloatToHalfConverter.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{
    // What the walks need of a texel type: emptiness, the weighted sums of
    // the neighbours, the fill from them, and the 2 x 2 average.
    struct Sums
    {
        // `n` counts the added texels, `s` sums their alpha and the colour sums are already
        // multiplied by alpha, so r / s is a weighted mean.
        float n = 0.0f, s = 0.0f, r = 0.0f, g = 0.0f, b = 0.0f;
    };

    // 8-bit texels: channels and alpha scaled to [0, 1], results truncated
    // back to bytes; the average is an integer one.
    struct ByteTexels
    {
        using Texel = ColorRGBA32;
        static bool IsEmpty(const Texel& t) { return t.a == 0; }
        static void Add(Sums& sums, const Texel& t)
        {
            // A texel of red 255 and alpha 51 adds 0.2 to both `s` and `r`, so faint texels pull
            // the colour less.
            const float a = float(t.a) / 255.0f;
            sums.n += 1.0f;
            sums.s += a;
            sums.r += float(t.r) / 255.0f * a;
            sums.g += float(t.g) / 255.0f * a;
            sums.b += float(t.b) / 255.0f * a;
        }
        static void Fill(Texel& dst, const Sums& sums)
        {
            // A non-empty byte alpha is at least 1, so `s` is above 0 once a texel was added. Red
            // 255 at alpha 255 with red 0 at alpha 128 gives 1 / 1.502 * 255 = 169.8, stored as
            // 169.
            const float inv = 1.0f / sums.s;
            dst.r = uint8_t(uint32_t(sums.r * inv * 255.0f));
            dst.g = uint8_t(uint32_t(sums.g * inv * 255.0f));
            dst.b = uint8_t(uint32_t(sums.b * inv * 255.0f));
            // Divides by the covered neighbours only, not by nine: alphas 255 and 128 give 191.5,
            // stored as 191.
            dst.a = uint8_t(uint32_t(sums.s * (1.0f / sums.n) * 255.0f));
        }
        static Texel Average(const Texel (&t)[4])
        {
            Texel o;
            // Four bytes can add up to 1020, hence the wider sum; 255, 255, 0 and 0 give 510 / 4 =
            // 127.
            o.r = uint8_t((uint32_t(t[0].r) + t[1].r + t[2].r + t[3].r) / 4);
            o.g = uint8_t((uint32_t(t[0].g) + t[1].g + t[2].g + t[3].g) / 4);
            o.b = uint8_t((uint32_t(t[0].b) + t[1].b + t[2].b + t[3].b) / 4);
            o.a = uint8_t((uint32_t(t[0].a) + t[1].a + t[2].a + t[3].a) / 4);
            return o;
        }
    };

    // Half-float texels: the same weights on the floats (alpha as it is).
    struct HalfTexels
    {
        using Texel = GIHalfPixel;
        static float F(uint16_t h) { return Enlighten::HalfToFloat(h); }
        static uint16_t H(float f) { return FloatToHalfConverter::Convert(f); }
        // Both zeros are empty; a NaN alpha is not.
        static bool IsEmpty(const Texel& t) { return F(t.a) == 0.0f; }
        static void Add(Sums& sums, const Texel& t)
        {
            const float a = F(t.a);
            sums.n += 1.0f;
            sums.s += a;
            sums.r += F(t.r) * a;
            sums.g += F(t.g) * a;
            sums.b += F(t.b) * a;
        }
        static void Fill(Texel& dst, const Sums& sums)
        {
            dst.r = H(sums.r / sums.s);
            dst.g = H(sums.g / sums.s);
            dst.b = H(sums.b / sums.s);
            dst.a = H(sums.s / sums.n);
        }
        static Texel Average(const Texel (&t)[4])
        {
            Texel o;
            // Summing as floats keeps the intermediate in range: four values of 40000 make 160000,
            // past the largest half (65504), yet their average fits again.
            o.r = H((F(t[0].r) + F(t[1].r) + F(t[2].r) + F(t[3].r)) * 0.25f);
            o.g = H((F(t[0].g) + F(t[1].g) + F(t[2].g) + F(t[3].g)) * 0.25f);
            o.b = H((F(t[0].b) + F(t[1].b) + F(t[2].b) + F(t[3].b)) * 0.25f);
            o.a = H((F(t[0].a) + F(t[1].a) + F(t[2].a) + F(t[3].a)) * 0.25f);
            return o;
        }
    };

    // Fills one empty texel from its covered neighbours; false when it has
    // none (then dst is left alone).
    template<class Traits>
    bool Extrapolate(const typename Traits::Texel* src, typename Traits::Texel& dst, int32_t x, int32_t y, int32_t width, int32_t height,
                     int32_t stride, const int32_t* mask)
    {
        Sums sums;
        // The mask is indexed with the image's stride, so it must share the image's row layout.
        // Without a mask `own` is never compared.
        const int32_t own = mask != nullptr ? mask[size_t(y) * size_t(stride) + size_t(x)] : 0;
        // Clamping keeps the 3 x 3 window inside the image: corner (0, 0) of a larger image looks
        // at 4 texels. The centre is visited too, but adds nothing because it is empty.
        for (int32_t ny = std::max(0, y - 1); ny <= std::min(height - 1, y + 1); ++ny)
            for (int32_t nx = std::max(0, x - 1); nx <= std::min(width - 1, x + 1); ++nx)
            {
                const size_t i = size_t(ny) * size_t(stride) + size_t(nx);
                if (mask != nullptr && mask[i] != own)
                    continue;
                if (!Traits::IsEmpty(src[i]))
                    Traits::Add(sums, src[i]);
            }
        // `n` holds whole numbers, so 0.5 parts none from one; returning here also spares Fill a
        // division by zero.
        if (sums.n <= 0.5f)
            return false;
        Traits::Fill(dst, sums);
        return true;
    }

    // `src` and `dst` must be separate buffers: a texel filled in this pass then cannot feed
    // another in the same pass, and cover grows by one texel a pass. With only x = 0 covered in a
    // row, x = 1 is filled first and x = 2 by the next pass.
    template<class Traits>
    void DilateImpl(typename Traits::Texel*& src, typename Traits::Texel*& dst, int32_t width, int32_t height, int32_t stride,
                    const int32_t* chartMask)
    {
        if (src == nullptr || dst == nullptr || width <= 0 || height <= 0 || stride < width)
            return;
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x)
            {
                const size_t i = size_t(y) * size_t(stride) + size_t(x);
                if (!Traits::IsEmpty(src[i]))
                    dst[i] = src[i];
                else
                    Extrapolate<Traits>(src, dst[i], x, y, width, height, stride, chartMask);
            }
        std::swap(src, dst);
    }

    // Can work in place because output is written in rising order at y * outStride + x, while the
    // blocks still to be read start beyond 2 * y * stride + 2 * x, which is never lower.
    template<class Traits>
    void DownsampleImpl(typename Traits::Texel* image, int32_t width, int32_t height, int32_t stride)
    {
        using Texel = typename Traits::Texel;
        if (image == nullptr || width <= 0 || height <= 0 || stride < width)
            return;
        const int32_t outW = DownsampledSize(width), outH = DownsampledSize(height);
        // Rounded up, so an odd row's last output never lands on the next
        // row's first; for even strides this is stride / 2.
        const int32_t outStride = DownsampledSize(stride);
        for (int32_t y = 0; y < outH; ++y)
            for (int32_t x = 0; x < outW; ++x)
            {
                // An odd last column or row averages with itself.
                const int32_t x0 = std::min(2 * x, width - 1), x1 = std::min(2 * x + 1, width - 1);
                const int32_t y0 = std::min(2 * y, height - 1), y1 = std::min(2 * y + 1, height - 1);
                // The inputs are copied before the write, since at (0, 0) the output replaces the
                // first of them.
                const Texel t[4] = {image[size_t(y0) * stride + x0], image[size_t(y0) * stride + x1], image[size_t(y1) * stride + x0],
                                    image[size_t(y1) * stride + x1]};
                image[size_t(y) * size_t(outStride) + size_t(x)] = Traits::Average(t);
            }
    }

    template<class Traits>
    void DilateAndDownsampleImpl(const typename Traits::Texel* image, int32_t width, int32_t height, int32_t downsampleCount,
                                 int32_t dilationPasses, typename Traits::Texel* out, const ChartMask* chartMask)
    {
        using Texel = typename Traits::Texel;
        if (image == nullptr || out == nullptr || width <= 0 || height <= 0)
            return;
        const size_t count = size_t(width) * size_t(height);
        std::vector<Texel> a(image, image + count), b(count, Texel());
        // The mask is read with the image's width as stride, so another size would pair texels
        // with the wrong charts. A mask without values also gives null, meaning no chart limit.
        const int32_t* mask =
            chartMask != nullptr && chartMask->GetWidth() == width && chartMask->GetHeight() == height ? chartMask->GetValues() : nullptr;
        // Pointers rather than the vectors themselves, because a pass exchanges them: after an odd
        // number of passes `src` points into `b`.
        Texel* src = a.data();
        Texel* dst = b.data();
        for (int32_t i = 0; i < dilationPasses; ++i)
            DilateImpl<Traits>(src, dst, width, height, width, mask);
        int32_t w = width, h = height, s = width;
        // Stops early at 1 x 1. A 5 x 3 image goes to 3 x 2, then 2 x 1, then 1 x 1.
        for (int32_t i = 0; i < downsampleCount && (w > 1 || h > 1); ++i)
        {
            DownsampleImpl<Traits>(src, w, h, s);
            w = DownsampledSize(w);
            h = DownsampledSize(h);
            s = DownsampledSize(s);
        }
        // `s` starts equal to `w` and shrinks alike, so rows are packed in both buffers; `out`
        // needs room for w * h texels of the reduced size.
        for (int32_t y = 0; y < h; ++y)
            std::memcpy(out + size_t(y) * size_t(w), src + size_t(y) * size_t(s), size_t(w) * sizeof(Texel));
    }
}

void Dilate(ColorRGBA32*& src, ColorRGBA32*& dst, int32_t width, int32_t height, int32_t stride, const int32_t* chartMask)
{
    DilateImpl<ByteTexels>(src, dst, width, height, stride, chartMask);
}

void Downsample(ColorRGBA32* image, int32_t width, int32_t height, int32_t stride)
{
    DownsampleImpl<ByteTexels>(image, width, height, stride);
}

void DilateAndDownsample(const ColorRGBA32* image, int32_t width, int32_t height, int32_t downsampleCount, int32_t dilationPasses,
                         ColorRGBA32* out, const ChartMask* chartMask)
{
    DilateAndDownsampleImpl<ByteTexels>(image, width, height, downsampleCount, dilationPasses, out, chartMask);
}

void Dilate(GIHalfPixel*& src, GIHalfPixel*& dst, int32_t width, int32_t height, int32_t stride, const int32_t* chartMask)
{
    DilateImpl<HalfTexels>(src, dst, width, height, stride, chartMask);
}

void Downsample(GIHalfPixel* image, int32_t width, int32_t height, int32_t stride)
{
    DownsampleImpl<HalfTexels>(image, width, height, stride);
}

void DilateAndDownsampleFP16(const GIHalfPixel* image, int32_t width, int32_t height, int32_t downsampleCount, int32_t dilationPasses,
                             GIHalfPixel* out, const ChartMask* chartMask)
{
    DilateAndDownsampleImpl<HalfTexels>(image, width, height, downsampleCount, dilationPasses, out, chartMask);
}
