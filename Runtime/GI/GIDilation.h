#pragma once
// Post-processing of a GI system's rendered albedo before the solver gets
// it: empty texels (alpha 0) next to covered ones take the alpha-weighted
// average of their covered neighbours (dilation), optionally only from
// neighbours of the same UV chart, then the image is reduced by 2 x 2 box
// filtering (downsampling). The same steps serve 8-bit RGBA texels (albedo)
// and half-float RGBA texels (emission), alpha 0 meaning empty in both.
//
// Images are row-major, texel (x, y) at y * stride + x, row 0 first in
// memory. Every size is handled in bounds: a neighbour outside the image
// does not exist, and an odd width or height downsamples to the rounded-up
// half, its last column or row averaged with itself. Sizes of 0 do
// nothing. Threads: any; no state. Nothing throws.
#include "Platform/GIKit/KitData.h"
#include "Runtime/Math/Color.h"

#include <cstdint>

class ChartMask;

// One dilation pass from src into dst (every texel of dst is written
// unless it is empty with no covered neighbour, then it keeps its value),
// then the two pointers are exchanged so `src` names the newest image.
// `chartMask` (one chart index a texel, null for none) limits neighbours
// to the texel's own chart.
void Dilate(ColorRGBA32*& src, ColorRGBA32*& dst, int32_t width, int32_t height, int32_t stride, const int32_t* chartMask);
// One in-place 2 x 2 reduction: output (x', y') for x' < ceil(width / 2),
// y' < ceil(height / 2) at index y' * ceil(stride / 2) + x' (stride at
// least width).
void Downsample(ColorRGBA32* image, int32_t width, int32_t height, int32_t stride);
// The size one Downsample leaves.
inline int32_t DownsampledSize(int32_t size) { return size <= 1 ? size : (size + 1) / 2; }
// The whole post-processing of a width x height image (stride = width):
// `dilationPasses` dilations, then `downsampleCount` reductions; `out`
// receives the final size (DownsampledSize applied downsampleCount times)
// texels. A mask must be of the image's size, else it is ignored.
void DilateAndDownsample(const ColorRGBA32* image, int32_t width, int32_t height, int32_t downsampleCount, int32_t dilationPasses,
                         ColorRGBA32* out, const ChartMask* chartMask);

// The half-float forms: the same walks on the texels' float values; each
// result is converted back to half (the engine's float-to-half table, built
// at start-up).
using GIHalfPixel = Geo::GeoFp16Texture::Pixel;
void Dilate(GIHalfPixel*& src, GIHalfPixel*& dst, int32_t width, int32_t height, int32_t stride, const int32_t* chartMask);
void Downsample(GIHalfPixel* image, int32_t width, int32_t height, int32_t stride);
void DilateAndDownsampleFP16(const GIHalfPixel* image, int32_t width, int32_t height, int32_t downsampleCount, int32_t dilationPasses,
                             GIHalfPixel* out, const ChartMask* chartMask);
