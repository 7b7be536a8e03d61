#pragma once
// The format questions beyond plain support (FormatSupport.h): support with
// an upload fallback, the fallback walk itself over any chain, the CPU pixel
// access lists, and the rules the script API answers by (a usage of a
// texture kind also needs an equivalent texture format, a render usage an
// equivalent render-texture format) with the compatible-format search built
// on them.
//
// Every entry takes values as scripts may send them: a format or usage that
// names nothing is unsupported (or answers None), never an index into a
// table.
//
// Threads: any thread once the device is created (the capability record is
// read-only then).
#include "Runtime/Graphics/FormatSupport.h"
#include "Runtime/Graphics/GraphicsFormat.h"

enum FormatSupportMode : int32_t
{
    kFormatSupportExact = 0,
    // Also true when the fallback chain reaches a supported format.
    kFormatSupportUploadFallback = 1,
};

// Format 0 never; else the usage bit, or with kFormatSupportUploadFallback
// whether FindUploadFormat finds a format.
bool IsFormatSupported(GraphicsFormat format, FormatUsage usage, int32_t support);

// The fallback walk over any chain: the format itself when supported, else
// the first supported format along `fallbackOf`; None when the chain ends,
// refers to itself or enters any cycle (each format is visited at most once).
typedef GraphicsFormat (*FallbackFormatFunction)(GraphicsFormat format);
GraphicsFormat FindUploadFormatAlong(GraphicsFormat format, FormatUsage usage, FallbackFormatFunction fallbackOf);

// CPU pixel access: 32-bit pixel writes, single-pixel writes, single-pixel
// reads (the set list and every compressed format) and GPU read-back
// (format 69 only when the capability record allows it).
bool SupportsFormatUsagePixels32(GraphicsFormat format);
bool SupportsFormatUsageSetPixel(GraphicsFormat format);
bool SupportsFormatUsageGetPixel(GraphicsFormat format);
bool SupportsFormatUsageReadback(GraphicsFormat format);

// The script rule: plain support, and for usages 0-2 also sampling and an
// equivalent texture format, for usages 4, 5 and 10-14 also rendering and an
// equivalent render-texture format (render-texture format 29 only when the
// record allows it). Values outside the format and usage ranges: false.
bool IsFormatSupportedForScripts(int32_t format, int32_t usage);
// The format when the script rule supports it; else (uncompressed formats)
// the first format 0..last in order with the same layout that the rule
// supports, an sRGB candidate only for an sRGB format; else the upload
// fallback when the rule supports it; else None.
GraphicsFormat GetCompatibleFormat(int32_t format, int32_t usage);
