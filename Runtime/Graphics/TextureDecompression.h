#pragma once
// The CPU decoders of block-compressed formats, as the pixel accessors and
// the mip conversion call them.
//
// Contract: decodes a width x height image of `src` blocks into `dst`, laid
// out as the destination format asks (rows dstWidth pixels apart); `dst`
// holds at least dstWidth x dstHeight pixels, dstWidth >= width and
// dstHeight >= height. Returns false when the source format has no decoder
// here; nothing is written then. Pure function, any thread.
//
// No block decoder is built into this library yet: every source format is
// refused, so callers take their "cannot decode" path.
#include "Runtime/Graphics/GraphicsFormat.h"

bool DecompressNativeTextureFormat(GraphicsFormat srcFormat, GraphicsFormat dstFormat, int width, int height,
                                   const void* src, int dstWidth, int dstHeight, void* dst);
