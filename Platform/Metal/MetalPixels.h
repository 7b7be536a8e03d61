#pragma once
// The in-memory GPU's pixel conversions: a pixel's bytes to linear RGBA
// floats and back (sRGB formats encode, BGRA formats swap, A8 keeps alpha),
// depth/stencil writes and the poison fill. Pure functions; any thread.
#include "Platform/Metal/Metal.h"

namespace mtl
{
// False for opaque (extended-range, packed depth 24) and compressed formats.
bool CanConvertPixels(const PixelFormatInfo& info);
void DecodePixel(const PixelFormatInfo& info, const uint8_t* in, float* rgba);
void EncodePixel(const PixelFormatInfo& info, const float* rgba, uint8_t* out);
// Writes the parts a depth or stencil clear sets; null leaves that part.
void WriteDepthStencil(const PixelFormatInfo& info, uint8_t* pixel, const double* depth, const uint32_t* stencil);
// kPoisonPattern repeated from the first byte.
void FillPoison(uint8_t* bytes, size_t count);
} // namespace mtl
