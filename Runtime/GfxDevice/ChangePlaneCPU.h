#pragma once
// The display's change plane computed on the CPU, into a picture that
// already holds the camera image: over each of its rects a screen pixel
// becomes the camera's byte plus the chain's change at that point (the
// chain's output minus the untouched small copy of the camera image, both
// filtered at the pixel's centre), the alpha the chain output's. The
// screen is exactly twice the two small images in each direction, so
// each pixel centre lies a quarter texel from the nearest small texel
// centres and the bilinear weights are 1/4 and 3/4.
//
// The bytes equal what the OpenGL ES device's software rasteriser draws
// for the display's change-plane shader at those points: its filter of
// 8-bit texels blends in 8-bit fixed point, first along the row then
// between the rows, each blend rounding to the nearest unit; its result
// is then exact in 8 bits, and the shader's sum of three such values
// stores exactly too. A test holds the two together byte for byte; a
// picture a unit off would break every comparison of presented frames.
//
// Byte order: the picture and both sources share one order (RGBA or
// BGRA); bytes 0 to 2 are colour, byte 3 alpha. Rows run bottom row first
// in every image (the order the screen's read-back gives them), so a rect
// is (x, y, width, height) in those rows. Pure functions: any thread; the
// caller owns every buffer.
#include "Runtime/ValueTypes/Rect.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace changeplane
{
// A box of one small image (width x height texels), read back into
// `pixels` rows bottom first, `rowBytes` apart.
struct SourceBox
{
    const uint8_t* pixels = nullptr;
    size_t rowBytes = 0;
    RectInt box;
};

// The box of the small images (sourceWidth x sourceHeight) that the change
// plane over `rect` of the screen reads: its pixels' nearest texels, a
// texel more each side where there is one. Empty for an empty rect.
RectInt SourceBoxFor(const RectInt& rect, int sourceWidth, int sourceHeight);

// Writes the change plane over `rect` into `picture` (width x height, rows
// bottom first, 4 bytes a pixel, each holding the camera's bytes), reading
// `chain` and `video`, boxes of the small images of sourceWidth x
// sourceHeight that cover SourceBoxFor(rect, ...). `scratch` is the
// caller's, at least ScratchBytesFor(rect) long (kept between frames, so
// the present allocates nothing). False, and the picture untouched, when
// the sizes are not exactly two to one, the rect leaves the picture, a box
// does not cover what the rect reads or the scratch is short.
bool Compose(uint8_t* picture, int width, int height, const RectInt& rect, const SourceBox& chain, const SourceBox& video,
             int sourceWidth, int sourceHeight, std::span<uint8_t> scratch);

// The scratch Compose needs for `rect`.
size_t ScratchBytesFor(const RectInt& rect);
} // namespace changeplane
