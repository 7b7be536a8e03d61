/*
 * Turns the capability record into yes-or-no answers per format and usage, and picks concrete
 * formats for uploads, render textures and depth buffers. The two-argument IsFormatSupported is
 * the base test: the fallback walk and the depth choice both ask it about one candidate after
 * another.
 */
#include "Runtime/Graphics/FormatSupport.h"

#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/Format.h"
#include "Runtime/Graphics/FormatCapabilities.h"
#include "Runtime/Graphics/Texture.h"

#include <iterator>

// The format value itself indexes the table, so the last format must be strictly below the table
// size.
static_assert(int(kGraphicsFormatLast) < int(GraphicsCaps::kFormatUsageTableSize), "the capability table covers every format");

bool IsFormatSupported(GraphicsFormat format, FormatUsage usage)
{
    // These checks must come before the lookup: the format is used as an index and the usage as a
    // shift count.
    if (format == kFormatNone || !IsValidFormat(format) || usage < 0 || usage >= 32)
        return false;
    // A set bit means denied, so an entry of 0 allows all 32 usages.
    return (GetGraphicsCaps().formatUsageDenied[format] & (1u << uint32_t(usage))) == 0;
}

GraphicsFormat FindUploadFormat(GraphicsFormat format, FormatUsage usage)
{
    // The walk that ends on any cycle of the descriptions' fallback chain.
    return FindUploadFormatAlong(format, usage, nullptr);
}

GraphicsFormat GetGraphicsFormat(RenderTextureFormat format, RenderTextureReadWrite readWrite, ColorSpace activeColorSpace)
{
    const bool sRGB = readWrite == kRTReadWriteSRGB || (readWrite == kRTReadWriteDefault && activeColorSpace == kLinearColorSpace);
    return GetGraphicsFormat(format, sRGB ? kTexColorSpaceSRGB : kTexColorSpaceLinear);
}

GraphicsFormat GetGraphicsFormat(RenderTextureFormat format, RenderTextureReadWrite readWrite)
{
    return GetGraphicsFormat(format, readWrite, Texture::GetActiveColorSpace());
}

GraphicsFormat GetGraphicsFormat(DepthBufferFormat format)
{
    static const GraphicsFormat kTableMin16[] = {kFormatD16_UNorm, kFormatD24_UNorm_S8_UInt, kFormatD32_SFloat_S8_UInt};
    static const GraphicsFormat kTableMin24[] = {kFormatD24_UNorm_S8_UInt, kFormatD32_SFloat_S8_UInt};
    if (format == kDepthFormatNone)
        return kFormatNone;
    // Any value other than None and the 24-bit one takes the 16-bit list. If D16 cannot be
    // rendered to but D24S8 can, that list yields D24S8.
    const GraphicsFormat* begin = format == kDepthFormatMin24bits_Stencil ? kTableMin24 : kTableMin16;
    const GraphicsFormat* end = format == kDepthFormatMin24bits_Stencil ? std::end(kTableMin24) : std::end(kTableMin16);
    for (const GraphicsFormat* candidate = begin; candidate != end; ++candidate)
    {
        if (IsFormatSupported(*candidate, kFormatUsageRender))
            return *candidate;
    }
    return kFormatNone;
}
