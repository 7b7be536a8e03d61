#pragma once
// Where a mesh drawn as "mask texel times colour" can draw anything but 0:
// the triangles whose texture coordinates can sample a non-zero texel of the
// mask at the mip level the rasteriser picks for them. Pure code over plain
// arrays (no engine object), so the bounded drawing can narrow a renderer's
// box to those triangles every frame.
//
// Two steps. Once per (triangles, texture coordinates, mask contents):
// ComputeTriangleMaskLevels stores, per triangle, the lowest mip level at
// which bilinear sampling anywhere in its uv hull can read a non-zero texel
// (levels only grow the footprint, so it can at every coarser level too).
// Every frame: MaskedTrianglesBox projects the triangles, bounds the level
// each can sample from its screen-space uv derivatives, and boxes the
// triangles whose bound reaches their stored level. Both answer "unknown"
// (nullopt / false) rather than guess: the caller then keeps the whole
// mesh's box.
//
// Not thread-bound: no state; callers own every buffer.
#include "Runtime/Math/Vector4.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// One mip level of the mask reduced to "can this texel be non-zero": one
// byte per texel (0 zero in every channel, else non-zero), rows bottom up as
// the texture stores them, `width` x `height` texels.
struct MaskLevelCoverage
{
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> nonZero;
};

// How the mask is sampled: per axis whether coordinates wrap (repeat) or
// clamp to the edge (a repeating axis is read as clamped too, which a device
// may fall back to), and the anisotropy the device applies (1: none; it
// widens the footprint along the major axis).
struct MaskSampling
{
    bool repeatU = true;
    bool repeatV = true;
    int32_t anisotropy = 1;
};

// Marks in `coarse` (the next level down the chain, sized already) every
// texel a box-filtered reduction of `fine` can make non-zero: the 2 x 2
// texels under it, and along an odd-sized axis the texels on either side
// too (reductions of odd sizes read three). A level the device builds
// itself can hold a non-zero texel only where this marks one, whatever it
// rounds.
void MarkReducedCoverage(const MaskLevelCoverage& fine, MaskLevelCoverage& coarse);

// A triangle no level of the mask lets draw anything but 0.
inline constexpr uint8_t kMaskNeverSampled = 255;

// The lowest level per triangle into `levels` (one per triangle of
// `indices`, three indices a triangle; `uv` two floats per vertex), or
// kMaskNeverSampled. `coverage` holds the mask's levels, finest first; each
// level's texels must be the level the device samples (mip L of the
// texture), so filtering rounding a small average to 0 is seen as it is.
// False, with `levels` cleared, when an index is out of range, the index
// count is not a multiple of 3, a level's buffer does not match its size, or
// there is no level.
bool ComputeTriangleMaskLevels(std::span<const MaskLevelCoverage> coverage, const MaskSampling& sampling,
                               std::span<const uint32_t> indices, std::span<const float> uv,
                               std::vector<uint8_t>& levels);

// What the frame's selection needs besides the triangles: the mask's size in
// texels at level 0, the target's size in pixels, the mip bias and whether
// the filter blends two levels (trilinear).
struct MaskedDrawView
{
    int32_t maskWidth = 0;
    int32_t maskHeight = 0;
    float targetWidth = 0.0f;
    float targetHeight = 0.0f;
    float mipBias = 0.0f;
    bool trilinear = false;
};

// A box in normalised device coordinates, or empty (no triangle can draw
// anything but 0).
struct MaskedBox
{
    bool empty = true;
    float minX = 0.0f, minY = 0.0f, maxX = 0.0f, maxY = 0.0f;
};

// The highest mip level a triangle can be sampled at, from its three
// vertices in pixels and their texture coordinates in texels at level 0 and
// its clip w's (positive): the affine derivative bound (the sum of the
// absolute derivatives, which every allowed approximation of the scale
// factor stays under), one level of margin for the derivative's
// approximations, the perspective variation across the triangle and the
// mip bias; 255 when the triangle has no area on screen or its depth varies
// too much to bound (it could sample any level).
uint8_t MaxSampledMaskLevel(const float pixels[3][2], const float texels[3][2], const float w[3], const MaskedDrawView& view);

// The box of the triangles that can draw anything but 0 this frame:
// `clip` the mesh's vertices in the projector's clip space, `uv` two floats
// per vertex, `levels` from ComputeTriangleMaskLevels for the same
// `indices` and texture coordinates. Nullopt (keep the whole box) when the
// sizes do not match, a vertex is not in front of the projector or is not
// finite, or the view has no size.
std::optional<MaskedBox> MaskedTrianglesBox(std::span<const Vector4f> clip, std::span<const float> uv,
                                            std::span<const uint32_t> indices, std::span<const uint8_t> levels,
                                            const MaskedDrawView& view);
