#include "Runtime/GI/GIDilation.h"

#include "Runtime/GI/GIFilePaths.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{
    // Fills one empty texel from its covered neighbours; false when it has
    // none (then dst is left alone).
    bool Extrapolate(const ColorRGBA32* src, ColorRGBA32& dst, int32_t x, int32_t y, int32_t width, int32_t height, int32_t stride,
                     const int32_t* mask)
    {
        float n = 0.0f, s = 0.0f, r = 0.0f, g = 0.0f, b = 0.0f;
        const int32_t own = mask != nullptr ? mask[size_t(y) * size_t(stride) + size_t(x)] : 0;
        for (int32_t ny = std::max(0, y - 1); ny <= std::min(height - 1, y + 1); ++ny)
            for (int32_t nx = std::max(0, x - 1); nx <= std::min(width - 1, x + 1); ++nx)
            {
                const size_t i = size_t(ny) * size_t(stride) + size_t(nx);
                if (mask != nullptr && mask[i] != own)
                    continue;
                const ColorRGBA32& t = src[i];
                if (t.a == 0)
                    continue;
                const float a = float(t.a) / 255.0f;
                n += 1.0f;
                s += a;
                r += float(t.r) / 255.0f * a;
                g += float(t.g) / 255.0f * a;
                b += float(t.b) / 255.0f * a;
            }
        if (n <= 0.5f)
            return false;
        const float inv = 1.0f / s;
        dst.r = uint8_t(uint32_t(r * inv * 255.0f));
        dst.g = uint8_t(uint32_t(g * inv * 255.0f));
        dst.b = uint8_t(uint32_t(b * inv * 255.0f));
        dst.a = uint8_t(uint32_t(s * (1.0f / n) * 255.0f));
        return true;
    }
}

void Dilate(ColorRGBA32*& src, ColorRGBA32*& dst, int32_t width, int32_t height, int32_t stride, const int32_t* chartMask)
{
    if (src == nullptr || dst == nullptr || width <= 0 || height <= 0 || stride < width)
        return;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
        {
            const size_t i = size_t(y) * size_t(stride) + size_t(x);
            if (src[i].a != 0)
                dst[i] = src[i];
            else
                Extrapolate(src, dst[i], x, y, width, height, stride, chartMask);
        }
    std::swap(src, dst);
}

void Downsample(ColorRGBA32* image, int32_t width, int32_t height, int32_t stride)
{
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
            const ColorRGBA32 t[4] = {image[size_t(y0) * stride + x0], image[size_t(y0) * stride + x1], image[size_t(y1) * stride + x0],
                                      image[size_t(y1) * stride + x1]};
            ColorRGBA32& o = image[size_t(y) * size_t(outStride) + size_t(x)];
            o.r = uint8_t((uint32_t(t[0].r) + t[1].r + t[2].r + t[3].r) / 4);
            o.g = uint8_t((uint32_t(t[0].g) + t[1].g + t[2].g + t[3].g) / 4);
            o.b = uint8_t((uint32_t(t[0].b) + t[1].b + t[2].b + t[3].b) / 4);
            o.a = uint8_t((uint32_t(t[0].a) + t[1].a + t[2].a + t[3].a) / 4);
        }
}

void DilateAndDownsample(const ColorRGBA32* image, int32_t width, int32_t height, int32_t downsampleCount, int32_t dilationPasses,
                         ColorRGBA32* out, const ChartMask* chartMask)
{
    if (image == nullptr || out == nullptr || width <= 0 || height <= 0)
        return;
    const size_t count = size_t(width) * size_t(height);
    std::vector<ColorRGBA32> a(image, image + count), b(count, ColorRGBA32(0, 0, 0, 0));
    const int32_t* mask = chartMask != nullptr && chartMask->GetWidth() == width && chartMask->GetHeight() == height ? chartMask->GetValues() : nullptr;
    ColorRGBA32* src = a.data();
    ColorRGBA32* dst = b.data();
    for (int32_t i = 0; i < dilationPasses; ++i)
        Dilate(src, dst, width, height, width, mask);
    int32_t w = width, h = height, s = width;
    for (int32_t i = 0; i < downsampleCount && (w > 1 || h > 1); ++i)
    {
        Downsample(src, w, h, s);
        w = DownsampledSize(w);
        h = DownsampledSize(h);
        s = DownsampledSize(s);
    }
    for (int32_t y = 0; y < h; ++y)
        std::memcpy(out + size_t(y) * size_t(w), src + size_t(y) * size_t(s), size_t(w) * sizeof(ColorRGBA32));
}
