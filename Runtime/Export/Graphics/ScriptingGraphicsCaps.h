#pragma once
// What script code may ask of the running device's capabilities
// (ZeltoEngine.SystemInfo) and the format questions of the graphics-format
// utility, answered from the engine-wide capability record
// (GetGraphicsCaps) and the format tables. Values cross as the engine's
// numbers; a value that names no format or usage is answered as
// unsupported (or None) rather than read out of a table.
//
// Threads: any thread once the device is created (the record is read-only
// then).
#include <cstdint>

namespace ScriptingGraphicsCaps
{
    // The script rule of FormatCapabilities.h (IsFormatSupportedForScripts).
    bool IsFormatSupported(int32_t graphicsFormat, int32_t usage);
    // Whether the device samples the legacy texture format (its linear
    // graphics format, or its sRGB one when it has no linear form), through
    // an upload fallback unless the data is floating point or compressed.
    bool SupportsTextureFormat(int32_t textureFormat);
    // GetCompatibleFormat of FormatCapabilities.h: the format, a format of
    // the same layout, or its upload fallback; 0 (None) when none is.
    int32_t GetCompatibleFormat(int32_t graphicsFormat, int32_t usage);
    // The device's render format of the default kind (0 LDR, 1 HDR) for the
    // project's colour space (sRGB for a linear project); 0 for another kind.
    int32_t GetGraphicsFormat(int32_t defaultFormat);
    // The renderer of the running device; the null renderer (4) without one.
    int32_t GetGraphicsDeviceType();
    // The screen's stored channel order, as the legacy texture format a
    // texture of width x height needs for the device to copy it onto the
    // screen as it is (GfxDevice::GetBackBufferCopyFormat): 4 (RGBA32) red
    // first, 14 (BGRA32) blue first, 0 where no such copy is made. Main
    // thread (it may ask the device's context).
    int32_t GetScreenCopyFormat(int32_t width, int32_t height);
}

namespace GraphicsFormatUtilityScripting
{
    // True exactly for the texture-format values 10, 11, 12, 24-34, 41-53
    // and 64-71.
    bool IsCompressedTextureFormat(int32_t textureFormat);
    bool IsSRGBFormat(int32_t graphicsFormat);
    // The sRGB column when sRGB is asked for and the project is linear, else
    // the linear one; 0 (None) for a value that names no format.
    int32_t GetGraphicsFormatForTextureFormat(int32_t textureFormat, bool sRGB);
    // The sRGB column when sRGB is asked for (and the format has one), else
    // the linear one; 0 (None) for a value that names no format.
    int32_t GetGraphicsFormatForRenderTextureFormat(int32_t renderTextureFormat, bool sRGB);
}
