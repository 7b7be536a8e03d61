#pragma once
// LoadImage: the bytes of a PNG or JPEG file held in memory become the
// contents of an existing Texture2D. The first byte picks the decoder (0xFF
// JPEG, 0x89 PNG); the texture is re-initialised to the image's size and
// format unless it already matches, decoded into with its top image row in
// the last texture row, and uploaded (mip chain rebuilt when it has one).
//
// Ownership: the bytes are read in place and not kept; the texture stays the
// caller's. Threads: main thread only (it re-initialises and uploads).
// Failures: data that is neither format, or that is truncated, corrupt or
// over the decode limits (ImageDecodeLimits.h), leaves the texture as the 8x8
// RGB24 error image (a red question mark on white, uploaded) and returns
// false. No engine message is logged for undecodable data; the libraries
// print their own text. A DXT texture on a device that samples DXT5 gets a
// DXT5 texture of the image's size, unwritten, and false (no encoder here).
#include "Runtime/Graphics/Image.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <cstddef>
#include <cstdint>

class Texture2D;

enum LoadImageCompression : int32_t
{
    kLoadImageUncompressed = 0,
    kLoadImageDXTCompressHighQuality = 2,
};

// 8x8 RGB24, first stored row first (the bottom of the texture).
extern const uint8_t kDummyErrorImage[8 * 8 * 3];

bool LoadMemoryBufferIntoTexture(Texture2D& texture, const void* data, size_t size, LoadImageCompression compression,
                                 bool markNonReadable);

// The steps of LoadMemoryBufferIntoTexture, exposed for tests.
bool LoadMemoryBufferIntoTextureInternal(Texture2D& texture, const void* data, size_t size, LoadImageCompression compression,
                                         bool markNonReadable);
// Prepares the texture (or, compressing, the scratch array) for a width x
// height image of `format`; `out` is where the decoder writes.
bool InitializeTextureImageLoad(Texture2D& texture, TextureFormat format, uint32_t width, uint32_t height, bool compress,
                                ImageReference& out, dynamic_array<uint8_t>& scratch);

namespace ImageConversionBindings
{
    // Asks for compression when the texture is DXT1, DXT3 or DXT5; the
    // bytes (the script array's, read in place) may be null when count is 0.
    bool LoadImage(Texture2D& texture, const uint8_t* bytes, size_t count, bool markNonReadable);
}
