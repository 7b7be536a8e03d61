#include "Runtime/Graphics/FormatSupport.h"

#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/Format.h"

static_assert(int(kGraphicsFormatLast) < int(GraphicsCaps::kFormatUsageTableSize), "the capability table covers every format");

bool IsFormatSupported(GraphicsFormat format, FormatUsage usage)
{
    if (format == kFormatNone || !IsValidFormat(format) || usage < 0 || usage >= 32)
        return false;
    return (GetGraphicsCaps().formatUsageDenied[format] & (1u << uint32_t(usage))) == 0;
}

GraphicsFormat FindUploadFormat(GraphicsFormat format, FormatUsage usage)
{
    if (IsFormatSupported(format, usage))
        return format;
    GraphicsFormat current = format;
    // Bounded: the chain cannot be longer than the number of formats.
    for (int step = 0; step <= int(kGraphicsFormatLast); ++step)
    {
        const GraphicsFormat next = IsValidFormat(current) ? GetDesc(current).fallbackFormat : kFormatNone;
        if (next == kFormatNone || next == current || next == format)
            return kFormatNone;
        if (IsFormatSupported(next, usage))
            return next;
        current = next;
    }
    return kFormatNone;
}
