#pragma once
// Single pixels and rectangles of pixels: encoding and decoding one colour in
// a format, the shared-exponent layout, writing one pixel with texture
// wrapping, reading and writing blocks of pixels for the texture pixel API,
// and the decode vectors shaders use for encoded textures.
//
// Contract: pure functions of their arguments, callable from any thread;
// callers serialise access to the pixels they touch. Pixel pointers are
// trusted (the single-pixel functions do not check bounds). Unsupported
// formats, bad rectangles and short colour arrays are logged as errors and
// leave the destination untouched; the block functions then return false.
#include "Runtime/Graphics/GraphicsFormat.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Math/Color.h"

#include <cstdint>

class ImageReference;

typedef uint32_t rgb9e5;

void WritePixel(uint8_t* dst, const ColorRGBA32& color, GraphicsFormat format);
void WritePixel(uint8_t* dst, const ColorRGBAf& color, GraphicsFormat format);
void ReadPixel(ColorRGBAf* out, const uint8_t* src, GraphicsFormat format);
void ReadPixel(ColorRGBA32* out, const uint8_t* src, GraphicsFormat format);

void float3_to_rgb9e5(const ColorRGBAf& color, rgb9e5* out);
void rgb9e5_to_float3(rgb9e5 value, ColorRGBAf* out);

// Each channel clamped to [0, 1] (NaN to 0), times 255, plus 0.5, truncated.
ColorRGBA32 ConvertColorToRGBA32(const ColorRGBAf& color);

// Writes one pixel of a view; coordinates outside are repeated (wrap mode
// 0) or clamped (any other mode) per axis.
void SetImagePixel(ImageReference& image, int x, int y, int wrapU, int wrapV, const ColorRGBAf& color);

// Reads a blockWidth x blockHeight rectangle at (x, y) of a tightly packed
// image into `out`, row by row. Block-compressed formats are decoded on the
// way where the CPU decoders can; others are refused.
template<class T>
bool GetImagePixelBlock(const uint8_t* data, int width, int height, GraphicsFormat format, int x, int y,
                        int blockWidth, int blockHeight, T* out);

// Writes a rectangle from float colours (colourCount >= blockWidth * blockHeight).
bool SetImagePixelBlock(uint8_t* data, int width, int height, GraphicsFormat format, int x, int y, int blockWidth,
                        int blockHeight, int colorCount, const ColorRGBAf* colors);

struct TextureDecodeValues
{
    float x, y, z, w;
};
// `mode` is the texture's usage mode (0..9).
TextureDecodeValues GetTextureDecodeValues(int mode, TextureColorSpace textureColorSpace);
TextureDecodeValues GetTextureDecodeValuesWithIntensity(int mode, TextureColorSpace textureColorSpace,
                                                        ColorSpace projectColorSpace, float intensity);
