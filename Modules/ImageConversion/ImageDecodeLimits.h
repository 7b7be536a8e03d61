#pragma once
// Size limits of images decoded from files, checked from the header before
// anything the size depends on is allocated, so a small file cannot make the
// loader reserve memory its bytes could never fill.
#include <cstdint>

// Widest and highest image a texture can take.
inline constexpr uint32_t kMaxDecodedImageSide = 16384;
// Largest pixel count: 8192 x 8192, 256 MiB of 32-bit pixels (a third more
// with a mip chain).
inline constexpr uint64_t kMaxDecodedImagePixels = uint64_t(8192) * 8192;
// Most memory the JPEG library may take for one decode (its coefficient
// buffers of a progressive image of the largest pixel count).
inline constexpr uint64_t kMaxJpegLibraryMemory = uint64_t(512) * 1024 * 1024;

// Most pixels a JPEG file may declare per byte it holds. Huffman-coded
// scans spend at least one bit on every 8 x 8 block of the fullest
// component (its DC code), so no complete file reaches more than 64 pixels
// a bit; a file declaring more is cut short or crafted, and is refused from
// its header, before the texture or the library's buffers are sized.
inline constexpr uint64_t kJpegMaxPixelsPerByte = 512;

inline bool IsDecodedImageSizeAllowed(uint32_t width, uint32_t height)
{
    return width != 0 && height != 0 && uint64_t(width) * height <= kMaxDecodedImagePixels;
}
