#pragma once
// What the running device can do with a graphics format, as the texture code
// asks it: support per usage (from the capability record's per-format table)
// and the format an upload falls back to along the formats' fallback chain.
//
// Threads: any thread once the device is created (the capability record is
// read-only then).
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Graphics/GraphicsFormat.h"
#include "Runtime/Graphics/TextureFormat.h"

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
// itself or enters any cycle.
GraphicsFormat FindUploadFormat(GraphicsFormat format, FormatUsage usage);

// Render-texture colour format for a read-write mode: sRGB for mode sRGB, or
// for Default in a linear project (`activeColorSpace`); then as
// GetGraphicsFormat(RenderTextureFormat, TextureColorSpace).
GraphicsFormat GetGraphicsFormat(RenderTextureFormat format, RenderTextureReadWrite readWrite, ColorSpace activeColorSpace);
// As above with the project's active colour space.
GraphicsFormat GetGraphicsFormat(RenderTextureFormat format, RenderTextureReadWrite readWrite);
// The first depth format the device can render to, by preference: D16, then
// D24S8, then D32S8 for at least 16 bits; D24S8, then D32S8 for at least 24.
// None for kDepthFormatNone or when the device renders to none of them.
GraphicsFormat GetGraphicsFormat(DepthBufferFormat format);
