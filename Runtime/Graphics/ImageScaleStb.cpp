// The high-quality image scaler: stb_image_resize with the engine's
// allocator and one added kernel, a non-negative Mitchell filter for
// shrinking HDR images (the plain Mitchell filter's negative lobes ring
// around bright HDR texels and can push neighbours below zero).
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Graphics/Format.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Logging/LogAssert.h"

#include <cmath>

namespace
{
    void* StbAlloc(size_t size, void*) { return ZELTO_MALLOC_ALIGNED_NULL(kMemTempAlloc, size, 16); }
    void StbFree(void* ptr, void*)
    {
        if (ptr != nullptr)
            ZELTO_FREE(kMemTempAlloc, ptr);
    }
}

#define STBIR_MALLOC(size, context) StbAlloc((size), (context))
#define STBIR_FREE(ptr, context) StbFree((ptr), (context))
#define STB_IMAGE_RESIZE_STATIC
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#endif
#include <stb/stb_image_resize.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace
{
    // k(x) = (m(x) + 2/27) * 27/35 on |x| < 2: the Mitchell (1/3, 1/3) curve
    // lifted to be non-negative and rescaled to integrate to 1.
    float NonNegativeMitchell(float x, float scale)
    {
        (void)scale;
        x = std::fabs(x);
        float m;
        if (x < 1.0f)
            m = (21.0f * x * x * x - 36.0f * x * x + 16.0f) / 18.0f;
        else if (x < 2.0f)
            m = (-7.0f * x * x * x + 36.0f * x * x - 60.0f * x + 32.0f) / 18.0f;
        else
            return 0.0f;
        return (m + 2.0f / 27.0f) * 27.0f / 35.0f;
    }

    // stb's filter table is fixed in size; this file's private copy of it
    // takes the new kernel in the Catmull-Rom slot, which the engine never
    // asks for. Done during static initialisation, before any resize.
    const stbir_filter kNonNegativeMitchellFilter = STBIR_FILTER_CATMULLROM;
    struct InstallKernel
    {
        InstallKernel() { stbir__filter_info_table[kNonNegativeMitchellFilter].kernel = NonNegativeMitchell; }
    } s_InstallKernel;
}

bool BlitScaleStbImageImpl(const ImageReference& from, ImageReference& to, TextureColorSpace colorSpace)
{
    const GraphicsFormat f = from.GetFormat();
    if (from.GetImageData() == nullptr || to.GetImageData() == nullptr || f != to.GetFormat())
        return false;
    stbir_datatype type = STBIR_TYPE_UINT8;
    if (f == kFormatRGB32_SFloat || f == kFormatRGBA32_SFloat || f == kFormatARGB32_SFloat)
        type = STBIR_TYPE_FLOAT;
    else if (f == kFormatR16_UNorm)
        type = STBIR_TYPE_UINT16;
    const int channels = int(GetComponentCount(f));
    const FormatSwizzle alpha = GetSwizzleA(f);
    const int alphaChannel = alpha < 4 ? int(alpha) : STBIR_ALPHA_CHANNEL_NONE;
    const bool hdr = IsHDRFormat(f);
    auto filter = [hdr](int s, int d) {
        if (d < s)
            return hdr ? kNonNegativeMitchellFilter : STBIR_FILTER_MITCHELL;
        return STBIR_FILTER_CUBICBSPLINE;
    };
    const int ok = stbir_resize(from.GetImageData(), from.GetWidth(), from.GetHeight(), from.GetRowBytes(), to.GetImageData(),
                                to.GetWidth(), to.GetHeight(), to.GetRowBytes(), type, channels, alphaChannel,
                                STBIR_FLAG_ALPHA_PREMULTIPLIED, STBIR_EDGE_CLAMP, STBIR_EDGE_CLAMP,
                                filter(from.GetWidth(), to.GetWidth()), filter(from.GetHeight(), to.GetHeight()),
                                colorSpace == kTexColorSpaceSRGB ? STBIR_COLORSPACE_SRGB : STBIR_COLORSPACE_LINEAR, nullptr);
    if (!ok)
        ErrorString("High-quality image scaling failed");
    return ok != 0;
}
