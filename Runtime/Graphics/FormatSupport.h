#pragma once
// What the running device can do with a graphics format, as the texture code
// asks it: support per usage (from the capability record's per-format table)
// and the format an upload falls back to along the formats' fallback chain.
//
// Threads: any thread once the device is created (the capability record is
// read-only then).
#include "Runtime/Graphics/GraphicsFormat.h"

enum FormatUsage : int32_t
{
    kFormatUsageSample = 0,
    kFormatUsageLinear = 1,
    kFormatUsageRender = 4,
    kFormatUsageReadPixels = 9,
    kFormatUsageLoadStore = 10,
};

// Format 0 (None) is never supported.
bool IsFormatSupported(GraphicsFormat format, FormatUsage usage);
// The format itself when supported for the usage, else the first supported
// format along its fallback chain; None when the chain ends, loops back to
// itself or returns to the start.
GraphicsFormat FindUploadFormat(GraphicsFormat format, FormatUsage usage);
