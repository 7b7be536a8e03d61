#pragma once
// Two generic walks of the texture code:
// - the block walk behind the CPU decoders of ETC2 and EAC images
//   (DecompressETC2Dispatch): every 4 x 4 block of the compressed image is
//   read by up to two readers and written by their decoders into one patch
//   of the uncompressed image, at full size (4 x 4 patches) or at half size
//   (2 x 2 patches, when the destination is smaller than the image);
// - the texel walk that fills a generated texture (GenerateTexture) by
//   calling a generator for every texel of its CPU data.
//
// Contract of the block walk: `src` holds ceil(width / 4) x ceil(height / 4)
// blocks row by row; `dst` holds dstWidth x dstHeight pixels of
// BytesPerPixel bytes, rows dstWidth pixels apart, and is at least the
// image's size (full) or its half (half size). Patches are clipped to the
// destination, so nothing is written outside it. The caller checks the
// source size (TextureDecompression.h does).
//
// Pure functions; any thread for the block walk, the main thread for
// GenerateTexture (it unshares and writes the texture's data).
#include "Runtime/Graphics/Format.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/Image.h"

#include <algorithm>
#include <cstdint>

// The 64 bits of block `index`, most significant byte first.
using ETCBlockReader = uint64_t (*)(const uint8_t* src, int index);
// Writes one block's decoded pixels: (block bits, patch origin, destination
// pitch in bytes, block grid width and height, patch width and height,
// bytes per pixel). The block grid is 4 x 4 at full size and 2 x 2 at half
// size (each patch pixel then covers 2 x 2 pixels of the block); the patch
// is that grid clipped to the destination.
using ETCBlockDecoder = void (*)(uint64_t block, uint8_t* dst, int pitch, int gridWidth, int gridHeight, int patchWidth, int patchHeight,
                                 int bytesPerPixel);

uint64_t Get64BitBlock(const uint8_t* src, int index);
uint64_t Get128BitBlockStart(const uint8_t* src, int index);
uint64_t Get128BitBlockEnd(const uint8_t* src, int index);
// The second pair of a format whose blocks have one part only.
uint64_t ReadNoBlock(const uint8_t* src, int index);
void DecompressNoBlock(uint64_t block, uint8_t* dst, int pitch, int gridWidth, int gridHeight, int patchWidth, int patchHeight, int bytesPerPixel);

// The walk with the patches clipped to clipWidth x clipHeight and rows
// pitchPixels apart (pitchPixels >= clipWidth); half size when the clip is
// smaller than the image. The decoders of padded destinations use it to
// leave the padding alone.
template<int BytesPerPixel>
void DecompressETC2DispatchPitched(ETCBlockReader readFirst, ETCBlockDecoder decodeFirst, ETCBlockReader readSecond, ETCBlockDecoder decodeSecond,
                                   uint8_t* dst, const uint8_t* src, int width, int height, int clipWidth, int clipHeight, int pitchPixels)
{
    static_assert(BytesPerPixel == 1 || BytesPerPixel == 2 || BytesPerPixel == 4, "pixels of 1, 2 or 4 bytes");
    if (dst == nullptr || src == nullptr || width <= 0 || height <= 0 || clipWidth <= 0 || clipHeight <= 0 || pitchPixels < clipWidth)
        return;
    const int pitch = pitchPixels * BytesPerPixel;
    const bool half = clipWidth < width || clipHeight < height;
    const int grid = half ? 2 : 4;
    const int blocksX = (width + 3) / 4, blocksY = (height + 3) / 4;
    for (int row = 0; row < blocksY; ++row)
        for (int column = 0; column < blocksX; ++column)
        {
            const int x = grid * column, y = grid * row;
            const int patchW = std::min(grid, clipWidth - x), patchH = std::min(grid, clipHeight - y);
            if (patchW <= 0 || patchH <= 0)
                continue;
            const int index = row * blocksX + column;
            uint8_t* patch = dst + size_t(y) * size_t(pitch) + size_t(x) * BytesPerPixel;
            decodeFirst(readFirst(src, index), patch, pitch, grid, grid, patchW, patchH, BytesPerPixel);
            decodeSecond(readSecond(src, index), patch, pitch, grid, grid, patchW, patchH, BytesPerPixel);
        }
}

template<int BytesPerPixel>
void DecompressETC2Dispatch(ETCBlockReader readFirst, ETCBlockDecoder decodeFirst, ETCBlockReader readSecond, ETCBlockDecoder decodeSecond,
                            uint8_t* dst, const uint8_t* src, int width, int height, int dstWidth, int dstHeight)
{
    DecompressETC2DispatchPitched<BytesPerPixel>(readFirst, decodeFirst, readSecond, decodeSecond, dst, src, width, height, dstWidth, dstHeight,
                                                 dstWidth);
}

// Calls gen(texture, texel, x, y, width, height) for every texel of the
// texture's own (unshared) first image, rows from y = 0, texels one format
// size apart (for 16-bit components rounded down to whole components).
// Walks the data's size; a texture without CPU data is not walked.
template<class T, class Generator>
void GenerateTexture(Texture2D& texture, Generator gen)
{
    static_assert(sizeof(T) == 1 || sizeof(T) == 2, "8-bit or 16-bit components");
    texture.UnshareTextureData();
    ImageReference image;
    if (!texture.GetWriteImageReference(&image, 0, 0) || image.GetImageData() == nullptr)
        return;
    const int width = image.GetWidth(), height = image.GetHeight();
    // The data's own format, else the texture's, else ARGB32.
    uint32_t step = image.GetFormat() != kFormatNone ? GetBlockSize(image.GetFormat())
                    : GetBytesFromTextureFormat(texture.GetTextureFormat() != 0 ? texture.GetTextureFormat() : TextureFormat(5));
    if (sizeof(T) == 2)
        step &= ~1u;
    for (int y = 0; y < height; ++y)
    {
        uint8_t* texel = image.GetImageData() + size_t(image.GetRowBytes()) * size_t(y);
        for (int x = 0; x < width; ++x, texel += step)
            gen(&texture, reinterpret_cast<T*>(texel), x, y, width, height);
    }
}
