#pragma once
// GPU-side texture and buffer copies of the Metal device (the device's
// CopyTexture and CopyBuffer entry points are defined in
// TextureCopyMetal.cpp). A texture copy picks a method from the two pixel
// formats: a blit when they are equal or can share memory through a view, a
// draw when they differ but the destination can be rendered to, a copy
// through a temporary buffer when they are unrelated but have the same
// element size. A texture that lacks a usage the method needs is re-made
// with it, its contents blitted over, and the new texture entered under its
// id. Everything is recorded on the context's blit encoder (a draw: one pass
// per level and slice, the source drawn as a full-target quad) after the
// current render target was finished; nothing waits for the GPU.
//
// Extents and pitches are computed per level (and used per slice) and never
// fall below one block, so the small levels of compressed textures copy
// whole blocks and a buffer row is never narrower than one block's bytes.
//
// Threads: the device thread. Failures: a missing texture copies nothing;
// a region of a PVRTC texture and formats of different element sizes print
// or log their message and copy nothing.
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/GfxDevice/metal/MetalFormats.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace mtl { class Texture; class BlitCommandEncoder; }

namespace metal
{
enum CopyTextureMethod : uint32_t
{
    kCopyTextureBlit = 0,
    kCopyTextureDraw = 1,
    kCopyTextureThroughBuffer = 2,
};

// One copy: the two native textures (current versions; the source's
// resolved texture when it has one), the destination's id (0 for native
// textures), the slices and levels both have, the source's block size.
struct CopyTextureDescriptor
{
    std::shared_ptr<mtl::Texture> source;
    std::shared_ptr<mtl::Texture> destination;
    TextureID destinationID;
    int sliceCount = 0;
    int mipCount = 0;
    int sourceBlock = 1;
    CopyTextureMethod method = kCopyTextureBlit;
};

// Lets go of the quad draw copies use (the device's destruction).
void ReleaseCopyQuad();

CopyTextureMethod ChooseCopyTextureMethod(MTLPixelFormat source, MTLPixelFormat destination, bool regionCopy);

// Texels of level `level` of an extent, never below one block.
inline uint32_t CopyLevelExtent(uint32_t extent, int level, int block)
{
    const uint32_t e = extent >> level;
    return e < uint32_t(block) ? uint32_t(block) : e;
}

// Bytes of one row of blocks and of one image of a `width` x `height`
// region in a format of `elementSize` bytes per `block` x `block` texels:
// at least one block each way.
struct CopyPitches
{
    size_t row;
    size_t image;
};
CopyPitches CopyRegionPitches(int elementSize, int block, uint32_t width, uint32_t height);

// Every slice and level of `source` into the same slice and level of
// `destination`, each level whole (at least one block).
void BlitWholeTexture(mtl::BlitCommandEncoder& encoder, const std::shared_ptr<mtl::Texture>& source, const std::shared_ptr<mtl::Texture>& destination);
} // namespace metal
