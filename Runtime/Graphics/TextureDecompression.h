#pragma once
// The CPU decoders of block-compressed formats, as the pixel accessors, the
// mip conversion and the upload of formats a device lacks call them: ETC1,
// ETC2 and EAC, PVRTC (2 and 4 bits per pixel), and ASTC through the codec
// layer.
//
// Contract: decodes a width x height image of `src` blocks into `dst`, laid
// out as the destination format asks (rows dstWidth pixels apart); `dst`
// holds at least dstWidth x dstHeight pixels, dstWidth >= width and
// dstHeight >= height. `srcSize` is the number of bytes at `src`: a source
// too small for the image's blocks is refused and nothing is read past it.
// Returns false when the source format has no decoder here (BC family,
// signed EAC, ...), when the source is too small, or for PVRTC sizes that
// are not powers of two; nothing is written then. An ETC/EAC destination
// layout the source has no writer for returns true and writes nothing.
// Pure functions, any thread.
//
// ETC/EAC destination layouts: RGBA8888 (RGBA8_UNorm), RGB565 (B5G6R5_UNorm,
// r in bits 11-15), RGBA4444 (RGBA4_UNorm, r in bits 12-15), R8, RG8, and
// R001 / RG01 (RGBA8888 with the missing channels 0 and alpha 255). PVRTC
// always writes RGBA8888; ASTC writes the destination format pixel by pixel.
#include "Runtime/Graphics/GraphicsFormat.h"
#include "Runtime/Graphics/TextureFormat.h"

#include <cstddef>
#include <cstdint>

bool DecompressNativeTextureFormat(GraphicsFormat srcFormat, GraphicsFormat dstFormat, int width, int height, const void* src, size_t srcSize,
                                   int dstWidth, int dstHeight, void* dst);
// The legacy-format forms: both formats map to their linear GraphicsFormat.
bool DecompressNativeTextureFormat(TextureFormat srcFormat, TextureFormat dstFormat, int width, int height, const void* src, size_t srcSize,
                                   int dstWidth, int dstHeight, void* dst);
bool DecompressNativeTextureFormatWithMipLevel(TextureFormat srcFormat, TextureFormat dstFormat, int width, int height, int mipLevel,
                                               const void* src, size_t srcSize, int dstWidth, int dstHeight, void* dst);

// Bytes of block data a width x height image of `format` needs to decode
// here; 0 when the format has no decoder here.
uint64_t GetDecompressionSourceSize(GraphicsFormat format, int width, int height);

// Per-format ETC/EAC entry points (dst, src, width, height, dstWidth,
// dstHeight). They trust their caller for the source size: every entry is
// reached through DecompressNativeTextureFormat, which checks it.
void DecompressETC2_RGB8_RGB565(void* dst, const void* src, int width, int height, int dstWidth, int dstHeight);
void DecompressETC2_RGB8_RGBA8888(void* dst, const void* src, int width, int height, int dstWidth, int dstHeight);
void DecompressETC2_RGB8A1_RGBA4444(void* dst, const void* src, int width, int height, int dstWidth, int dstHeight);
void DecompressETC2_RGB8A1_RGBA8888(void* dst, const void* src, int width, int height, int dstWidth, int dstHeight);
void DecompressETC2_RGBA8_RGBA4444(void* dst, const void* src, int width, int height, int dstWidth, int dstHeight);
void DecompressETC2_RGBA8_RGBA8888(void* dst, const void* src, int width, int height, int dstWidth, int dstHeight);
void DecompressEAC_R_R(void* dst, const void* src, int width, int height, int dstWidth, int dstHeight);
void DecompressEAC_R_R001(void* dst, const void* src, int width, int height, int dstWidth, int dstHeight);
void DecompressEAC_RG_RG(void* dst, const void* src, int width, int height, int dstWidth, int dstHeight);
void DecompressEAC_RG_RG01(void* dst, const void* src, int width, int height, int dstWidth, int dstHeight);
// Selectors by destination format; other destinations leave dst untouched.
void DecompressETC2_RGB(GraphicsFormat dstFormat, void* dst, const void* src, int width, int height, int dstWidth, int dstHeight);
void DecompressETC2_RGBA1(GraphicsFormat dstFormat, void* dst, const void* src, int width, int height, int dstWidth, int dstHeight);
void DecompressETC2_RGBA8(GraphicsFormat dstFormat, void* dst, const void* src, int width, int height, int dstWidth, int dstHeight);

// PVRTC into RGBA8888 (rows dstWidth x 4 bytes apart); width and height
// powers of two, src at least GetDecompressionSourceSize bytes.
void DecompressPVRTC(void* dst, const void* src, int width, int height, int dstWidth, bool twoBitsPerPixel);
