/*
 * Decides what a format may be used for from three sources: the device's per-usage support, fixed
 * lists of format numbers for CPU pixel access, and the descriptor table's links to texture and
 * render-texture formats. Raw script integers are range-checked before they become enum values.
 * GetCompatibleFormat tries the format itself, then formats of the same layout, then the upload
 * fallback, and any answer other than None has passed IsFormatSupportedForScripts. Nothing here
 * keeps state between calls; device facts are read through GetGraphicsCaps.
 */
#include "Runtime/Graphics/FormatCapabilities.h"

#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/Format.h"

#include <algorithm>
#include <bitset>
#include <iterator>

namespace
{
    bool NamesFormat(int32_t format) { return format > 0 && IsValidFormat(GraphicsFormat(format)); }
    // The usage later becomes a shift count in a 32-bit mask, hence 0 to 31.
    bool NamesUsage(int32_t usage) { return usage >= 0 && usage < 32; }

    GraphicsFormat DescFallback(GraphicsFormat format)
    {
        return IsValidFormat(format) ? GetDesc(format).fallbackFormat : kFormatNone;
    }

    template<size_t N>
    bool InList(const int (&list)[N], GraphicsFormat format)
    {
        return std::find(std::begin(list), std::end(list), int(format)) != std::end(list);
    }

    const int kPixels32[] = {1, 3, 4, 5, 7, 8, 54, 56, 57, 58, 59, 87, 88};
    const int kSetPixel[] = {1, 2, 3, 4, 5, 6, 7, 8, 21, 54, 87, 88, 66, 69, 45, 46, 48, 49, 50, 52, 89, 73};
    const int kReadback[] = {5, 2, 3, 4, 6, 7, 8, 87, 88, 45, 21, 48, 52, 89, 74};

    // The render-texture format a script may not render to unless allowed.
    const int kGuardedRenderTextureFormat = 29;

    // Compares channel counts, numeric class and block size, but neither channel order nor sRGB
    // encoding. Two formats that differ only in swizzle therefore match, and the caller has to
    // deal with sRGB itself.
    bool SameLayout(GraphicsFormat a, GraphicsFormat b)
    {
        return GetColorComponentCount(a) == GetColorComponentCount(b) && GetAlphaComponentCount(a) == GetAlphaComponentCount(b) &&
               IsDepthFormat(a) == IsDepthFormat(b) && IsStencilFormat(a) == IsStencilFormat(b) &&
               IsUNormFormat(a) == IsUNormFormat(b) && IsSNormFormat(a) == IsSNormFormat(b) &&
               IsUIntFormat(a) == IsUIntFormat(b) && IsSIntFormat(a) == IsSIntFormat(b) &&
               IsIEEE754Format(a) == IsIEEE754Format(b) && GetBlockSize(a) == GetBlockSize(b) &&
               IsAlphaTestFormat(a) == IsAlphaTestFormat(b);
    }
}

bool IsFormatSupported(GraphicsFormat format, FormatUsage usage, int32_t support)
{
    if (format == kFormatNone)
        return false;
    if (IsFormatSupported(format, usage))
        return true;
    return support == kFormatSupportUploadFallback && FindUploadFormat(format, usage) != kFormatNone;
}

GraphicsFormat FindUploadFormatAlong(GraphicsFormat format, FormatUsage usage, FallbackFormatFunction fallbackOf)
{
    if (format == kFormatNone || !IsValidFormat(format))
        return kFormatNone;
    if (IsFormatSupported(format, usage))
        return format;
    if (fallbackOf == nullptr)
        fallbackOf = &DescFallback;
    std::bitset<kGraphicsFormatCount> visited;
    // Marking the start too ends a chain such as A, B, A at its second A. Each turn either returns
    // or marks a new format, so the loop is bounded by the format count.
    visited.set(size_t(format));
    GraphicsFormat current = format;
    for (;;)
    {
        const GraphicsFormat next = fallbackOf(current);
        // Ends on a missing link, an unknown value, or any format seen
        // before (a self-reference, a return to the start, a loop further on).
        if (next == kFormatNone || !IsValidFormat(next) || visited.test(size_t(next)))
            return kFormatNone;
        if (IsFormatSupported(next, usage))
            return next;
        visited.set(size_t(next));
        current = next;
    }
}

bool SupportsFormatUsagePixels32(GraphicsFormat format) { return InList(kPixels32, format); }
bool SupportsFormatUsageSetPixel(GraphicsFormat format) { return InList(kSetPixel, format); }

bool SupportsFormatUsageGetPixel(GraphicsFormat format)
{
    return InList(kSetPixel, format) || (IsValidFormat(format) && format != kFormatNone && IsCompressedFormat(format));
}

bool SupportsFormatUsageReadback(GraphicsFormat format)
{
    return InList(kReadback, format) || (int(format) == 69 && GetGraphicsCaps().allowReadbackOfFormat69);
}

bool IsFormatSupportedForScripts(int32_t format, int32_t usage)
{
    if (!NamesFormat(format) || !NamesUsage(usage))
        return false;
    const GraphicsFormat f = GraphicsFormat(format);
    if (!IsFormatSupported(f, FormatUsage(usage), kFormatSupportExact))
        return false;
    const FormatDesc& desc = GetDesc(f);
    // NamesUsage has already refused negatives, so this covers exactly 0, 1 and 2. A usage in
    // neither group, such as 9, needs only the device's support.
    if (usage <= 2)
        return IsFormatSupported(f, kFormatUsageSample) && desc.textureFormat != 0;
    if (usage == 4 || usage == 5 || (usage >= 10 && usage <= 14))
    {
        if (!IsFormatSupported(f, kFormatUsageRender) || desc.renderTextureFormat >= kRTFormatCount)
            return false;
        return int(desc.renderTextureFormat) != kGuardedRenderTextureFormat || GetGraphicsCaps().renderTextureFormat29Allowed;
    }
    return true;
}

GraphicsFormat GetCompatibleFormat(int32_t format, int32_t usage)
{
    if (!NamesFormat(format) || !NamesUsage(usage))
        return kFormatNone;
    if (IsFormatSupportedForScripts(format, usage))
        return GraphicsFormat(format);
    const GraphicsFormat f = GraphicsFormat(format);
    if (!IsCompressedFormat(f))
    {
        const bool sRGB = IsSRGBFormat(f);
        for (int candidate = 0; candidate <= int(kGraphicsFormatLast); ++candidate)
        {
            const GraphicsFormat c = GraphicsFormat(candidate);
            if (!IsFormatSupportedForScripts(candidate, usage) || !SameLayout(f, c))
                continue;
            // SameLayout ignores sRGB, so it is filtered here. An sRGB request accepts either
            // encoding, whichever match has the lower number.
            if (IsSRGBFormat(c) && !sRGB)
                continue;
            return c;
        }
    }
    // FindUploadFormat looks at device support only, so its result must pass the script rule
    // again. When the device supports f but the script rule refuses it, f itself comes back and
    // the answer is None.
    const GraphicsFormat upload = FindUploadFormat(f, FormatUsage(usage));
    return IsFormatSupportedForScripts(int32_t(upload), usage) ? upload : kFormatNone;
}
