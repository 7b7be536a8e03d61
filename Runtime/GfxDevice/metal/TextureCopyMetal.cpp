/*
 * Copies textures and buffers on the GPU for the Metal device. The CopyTexture overloads resolve
 * their arguments into a descriptor, whose two pixel formats decide the method, and
 * CopyTextureImpl then validates, clamps and records the copy. A copy is either a direct blit, a
 * blit through a staging buffer, or a draw with a quad shared by the whole process. The current
 * render target is finished before any of this work is recorded. A destination re-made with more
 * usage flags is registered again under its id, so that later users of the id find the copied
 * texels.
 */
#include "Runtime/GfxDevice/metal/TextureCopyMetal.h"

#include "Platform/Metal/Metal.h"
#include "Runtime/GfxDevice/metal/BlitMetal.h"
#include "Runtime/GfxDevice/metal/BufferMetal.h"
#include "Runtime/GfxDevice/metal/GfxDeviceMetal.h"
#include "Runtime/GfxDevice/metal/MetalCaps.h"
#include "Runtime/GfxDevice/metal/MetalScratchBuffer.h"
#include "Runtime/GfxDevice/metal/TexturesMetal.h"
#include "Runtime/Logging/LogAssert.h"

#include <algorithm>
#include <memory>
#include <string>

namespace metal
{
namespace
{
    // The quad copies are drawn with, one for the process (its pipeline
    // follows the destination's format).
    std::unique_ptr<BlitFramebufferDrawQuad> s_CopyQuad;

    // The quad made ready for `target`. A copy replaces the destination's
    // texels, so its pipeline never blends, whatever the final blit does.
    BlitFramebufferDrawQuad* CopyQuadFor(const std::shared_ptr<mtl::Texture>& target)
    {
        if (s_CopyQuad == nullptr)
            s_CopyQuad = std::make_unique<BlitFramebufferDrawQuad>();
        // Run for every target, since the shared quad may still carry the pipeline of the previous
        // destination's format.
        if (!InitializeBlitFramebuffer(*s_CopyQuad, target) || s_CopyQuad->pipeline == nullptr)
            return nullptr;
        if (s_CopyQuad->pipeline->desc.colorAttachments[0].blendingEnabled)
        {
            // A pipeline state cannot be changed once made, so the descriptor is copied, blending
            // is turned off in the copy and a second pipeline is built from it.
            mtl::RenderPipelineDescriptor d = s_CopyQuad->pipeline->desc;
            d.colorAttachments[0].blendingEnabled = false;
            std::string error;
            s_CopyQuad->pipeline = g_Device->NewRenderPipelineState(d, &error);
        }
        // A failed build leaves the pipeline null and is reported as nullptr. The quad itself
        // stays owned by s_CopyQuad, so the returned pointer holds only until ReleaseCopyQuad.
        return s_CopyQuad->pipeline != nullptr ? s_CopyQuad.get() : nullptr;
    }
} // namespace

void ReleaseCopyQuad()
{
    // The next draw copy makes the quad again through CopyQuadFor.
    s_CopyQuad.reset();
}

// Equal formats blit directly. Formats that cannot view each other go through a buffer as raw
// bytes. The rest are drawn when the destination can be rendered to and the copy covers whole
// levels. A region copy is blitted through a view instead, because the draw path takes no origin
// or size.
CopyTextureMethod ChooseCopyTextureMethod(MTLPixelFormat source, MTLPixelFormat destination, bool regionCopy)
{
    if (source == destination)
        return kCopyTextureBlit;
    if (!IsTextureViewCompatible(source, destination))
        return kCopyTextureThroughBuffer;
    return IsColorRenderable(destination) && !regionCopy ? kCopyTextureDraw : kCopyTextureBlit;
}

// Row and image sizes in bytes, counted in whole blocks with partial blocks rounded up. With
// 8-byte elements and 4 x 4 blocks, a 10 x 6 region is (10 + 3) / 4 = 3 blocks wide and (6 + 3) /
// 4 = 2 high, so a row is 24 bytes and an image 48. Zero or negative inputs count as one, so
// neither pitch is zero.
CopyPitches CopyRegionPitches(int elementSize, int block, uint32_t width, uint32_t height)
{
    const uint32_t b = uint32_t(std::max(1, block));
    const size_t blocksWide = std::max<size_t>(1, (width + b - 1) / b);
    const size_t blocksHigh = std::max<size_t>(1, (height + b - 1) / b);
    const size_t row = size_t(std::max(1, elementSize)) * blocksWide;
    return CopyPitches{row, row * blocksHigh};
}

// Loops over the source's slices and levels and uses the same indices on both sides, so the
// destination needs at least as many of each, with matching extents and format.
void BlitWholeTexture(mtl::BlitCommandEncoder& encoder, const std::shared_ptr<mtl::Texture>& source, const std::shared_ptr<mtl::Texture>& destination)
{
    const int block = TextureFormatBlockSize(source->pixelFormat());
    for (int slice = 0; slice < source->sliceCount(); ++slice)
        for (int level = 0; level < source->levelCount(); ++level)
        {
            mtl::Size size;
            size.width = CopyLevelExtent(uint32_t(source->width()), level, block);
            size.height = CopyLevelExtent(uint32_t(source->height()), level, block);
            // Depth is passed with a block of 1, because blocks span width and height only.
            size.depth = CopyLevelExtent(uint32_t(source->depth()), level, 1);
            encoder.CopyFromTexture(source, slice, level, mtl::Origin(), size, destination, slice, level, mtl::Origin());
        }
}
} // namespace metal

namespace
{
    metal::CopyTextureDescriptor MakeDescriptor(const std::shared_ptr<mtl::Texture>& source, const std::shared_ptr<mtl::Texture>& destination, TextureID destinationID,
                                         bool regionCopy)
    {
        metal::CopyTextureDescriptor d;
        // A missing texture gives an empty descriptor, which CopyTextureImpl takes as nothing to
        // copy.
        if (source == nullptr || destination == nullptr)
            return d;
        d.source = source;
        d.destination = destination;
        d.destinationID = destinationID;
        // The smaller count of the two, so a whole-texture copy stays inside both. Ten levels
        // copied into a texture of six give six.
        d.sliceCount = std::min(source->sliceCount(), destination->sliceCount());
        d.mipCount = std::min(source->levelCount(), destination->levelCount());
        d.sourceBlock = metal::TextureFormatBlockSize(source->pixelFormat());
        d.method = metal::ChooseCopyTextureMethod(source->pixelFormat(), destination->pixelFormat(), regionCopy);
        return d;
    }

    metal::CopyTextureDescriptor MakeDescriptor(TextureID source, TextureID destination, uint64_t version, bool regionCopy)
    {
        TexturesMetal::MetalTexture* from = TexturesMetal::FindVersion(source, version);
        TexturesMetal::MetalTexture* to = TexturesMetal::FindVersion(destination, version);
        if (from == nullptr || to == nullptr || from->deleted || to->deleted)
            return metal::CopyTextureDescriptor();
        // The source is read from its resolved texture when it has one. The destination is written
        // through its main texture.
        return MakeDescriptor(from->resolved != nullptr ? from->resolved : from->texture, to->texture, destination, regionCopy);
    }

    bool IsPartial(const mtl::Texture& texture, int mip, int x, int y, int width, int height)
    {
        // Compares against the level's own size: in a texture 256 wide, mip 2 is 64 wide, so a
        // width of 64 at x 0 is whole and 32 is partial. Depth and z are not considered.
        return x > 0 || y > 0 || width < (texture.width() >> mip) || height < (texture.height() >> mip);
    }
} // namespace

// ---- the device's entry points ------------------------------------------------------------

std::shared_ptr<mtl::Texture> GfxDeviceMetal::ReallocateCopyTexture(const std::shared_ptr<mtl::Texture>& texture, uint32_t extraUsage)
{
    mtl::TextureDescriptor desc = texture->desc;
    // The new flags are added to the existing ones, so the replacement can still be used in every
    // way the old texture could.
    desc.usage |= extraUsage;
    // A texture that lives on a heap is replaced by one from the heap, and others come straight
    // from the device.
    std::shared_ptr<mtl::Texture> made = texture->heap() != nullptr ? m_Heap->CreateTexture(desc, false) : metal::g_Device->NewTexture(desc);
    if (made == nullptr)
        return nullptr;
    // The old contents are carried over because the copy that follows may read this texture, or
    // overwrite only a part of it.
    if (std::shared_ptr<mtl::BlitCommandEncoder> blit = m_Context.GetBlitCommandEncoder())
        metal::BlitWholeTexture(*blit, texture, made);
    return made;
}

void GfxDeviceMetal::CopyTexture(TextureID source, TextureID destination)
{
    metal::CopyTextureDescriptor d = MakeDescriptor(source, destination, GetResourceVersion(), false);
    // With an empty descriptor these values are placeholders, since CopyTextureImpl returns on the
    // null source before looking at them.
    const int w = d.source != nullptr ? d.source->width() : 0, h = d.source != nullptr ? d.source->height() : 0;
    const int depth = d.source != nullptr ? d.source->depth() : 1;
    CopyTextureImpl(d, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, d.sliceCount, d.mipCount, w, h, depth);
}

void GfxDeviceMetal::CopyTexture(TextureID source, int sourceElement, int sourceMip, int, TextureID destination, int destinationElement, int destinationMip, int)
{
    metal::CopyTextureDescriptor d = MakeDescriptor(source, destination, GetResourceVersion(), false);
    int w = 0, h = 0, depth = 1;
    if (d.source != nullptr)
    {
        // The region is the whole source level, measured at sourceMip and in the source's blocks.
        // CopyTextureImpl expects the extent of the first level copied, not of level 0.
        w = int(metal::CopyLevelExtent(uint32_t(d.source->width()), sourceMip, d.sourceBlock));
        h = int(metal::CopyLevelExtent(uint32_t(d.source->height()), sourceMip, d.sourceBlock));
        depth = d.source->depth();
    }
    CopyTextureImpl(d, sourceElement, sourceMip, 0, 0, 0, destinationElement, destinationMip, 0, 0, 0, 1, 1, w, h, depth);
}

void GfxDeviceMetal::CopyTexture(TextureID source, int sourceElement, int sourceMip, int, int sourceX, int sourceY, int sourceZ, int width, int height, int depth,
                                 TextureID destination, int destinationElement, int destinationMip, int, int destinationX, int destinationY, int destinationZ)
{
    // Passing true for regionCopy rules out the draw method, which would ignore the origins and
    // the size given here.
    metal::CopyTextureDescriptor d = MakeDescriptor(source, destination, GetResourceVersion(), true);
    CopyTextureImpl(d, sourceElement, sourceMip, sourceX, sourceY, sourceZ, destinationElement, destinationMip, destinationX, destinationY, destinationZ, 1, 1,
                    width, height, depth);
}

void GfxDeviceMetal::CopyTexture(const std::shared_ptr<mtl::Texture>& source, const std::shared_ptr<mtl::Texture>& destination)
{
    // There is no id here, so a destination re-made during the copy is not registered in the
    // texture map.
    metal::CopyTextureDescriptor d = MakeDescriptor(source, destination, TextureID(), false);
    const int w = source != nullptr ? source->width() : 0, h = source != nullptr ? source->height() : 0;
    const int depth = source != nullptr ? source->depth() : 1;
    CopyTextureImpl(d, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, d.sliceCount, d.mipCount, w, h, depth);
}

void GfxDeviceMetal::CopyTextureImpl(metal::CopyTextureDescriptor& d, int sourceSlice, int sourceMip, int sourceX, int sourceY, int sourceZ, int destinationSlice,
                                     int destinationMip, int destinationX, int destinationY, int destinationZ, int sliceCount, int mipCount, int width,
                                     int height, int depth)
{
    // Comes before every check and before any encoder is requested, so a call that goes on to copy
    // nothing has still finished the current render target.
    FinishCurrentRenderTarget(MetalContext::kCommit);
    if (d.source == nullptr || d.destination == nullptr)
        return;
    // Origins and extents are cast to unsigned further down, where a negative value would become a
    // huge one.
    if (width <= 0 || height <= 0 || depth <= 0 || sourceX < 0 || sourceY < 0 || sourceZ < 0 || destinationX < 0 || destinationY < 0 || destinationZ < 0 ||
        sourceSlice < 0 || destinationSlice < 0 || sourceMip < 0 || destinationMip < 0)
    {
        ErrorString("Metal: CopyTexture with a negative or empty region");
        return;
    }
    // Both formats are read before the destination can be swapped for a view, so the later tests
    // still see its real format.
    const metal::MTLPixelFormat sourceFormat = d.source->pixelFormat(), destinationFormat = d.destination->pixelFormat();
    if (sourceFormat != destinationFormat)
    {
        // The view is taken of the destination for a blit, of the source for
        // a copy through a buffer; a texture without the view usage is
        // re-made with it first.
        std::shared_ptr<mtl::Texture>& viewed = d.method == metal::kCopyTextureBlit ? d.destination : d.source;
        if ((viewed->desc.usage & mtl::kTextureUsagePixelFormatView) == 0)
        {
            std::shared_ptr<mtl::Texture> made = ReallocateCopyTexture(viewed, mtl::kTextureUsagePixelFormatView);
            if (made == nullptr)
                return;
            const bool isDestination = viewed == d.destination;
            // viewed refers to a member of the descriptor, so this assignment changes the texture
            // that the rest of the copy uses.
            viewed = made;
            // Only a destination is registered. A re-made source serves this one copy and its id
            // keeps the old texture.
            if (isDestination && d.destinationID.m_ID != 0)
                m_Textures.AddCreatedTexture(d.destinationID, made, GetResourceVersion());
        }
        if (d.method != metal::kCopyTextureBlit && (d.destination->desc.usage & mtl::kTextureUsageRenderTarget) == 0)
        {
            std::shared_ptr<mtl::Texture> made = ReallocateCopyTexture(d.destination, mtl::kTextureUsageRenderTarget);
            if (made == nullptr)
                return;
            d.destination = made;
            if (d.destinationID.m_ID != 0)
                m_Textures.AddCreatedTexture(d.destinationID, made, GetResourceVersion());
        }
        // A blit needs the same format on both sides, so the destination is seen in the source's
        // format and the bits move unconverted. The view spans all levels and slices, which keeps
        // the indices below valid. It is taken after registration, so the id maps to the texture
        // and not to the view.
        if (d.method == metal::kCopyTextureBlit)
            d.destination = d.destination->NewTextureView(mtl::PixelFormat(sourceFormat), d.destination->desc.type, 0, d.destination->levelCount(), 0, d.destination->sliceCount());
        if (d.destination == nullptr)
            return;
    }
    if ((IsPartial(*d.source, sourceMip, sourceX, sourceY, width, height) && metal::IsPVRFormat(sourceFormat)) ||
        (IsPartial(*d.destination, destinationMip, destinationX, destinationY, width, height) && metal::IsPVRFormat(destinationFormat)))
    {
        printf_console("Metal: CopyTexture cannot be used with a subregion of a texture that has a PVRTC pixel format\n");
        return;
    }
    // Counts are cut to what remains past the starting level and slice: ten levels from mip 8
    // leave two. A start past the end gives zero or less, and the loops then do nothing.
    mipCount = std::min({mipCount, d.source->levelCount() - sourceMip, d.destination->levelCount() - destinationMip});
    sliceCount = std::min({sliceCount, d.source->sliceCount() - sourceSlice, d.destination->sliceCount() - destinationSlice});
    if (d.method == metal::kCopyTextureDraw)
    {
        // Each level of each slice drawn whole into the destination's, so
        // the values are converted between the formats (sRGB into linear).
        metal::BlitFramebufferDrawQuad* quad = metal::CopyQuadFor(d.destination);
        if (quad == nullptr)
            return;
        for (int s = 0; s < sliceCount; ++s)
            for (int i = 0; i < mipCount; ++i)
                metal::BlitFramebufferAtSliceAndLevel(*quad, *this, d.source, sourceSlice + s, sourceMip + i, destinationSlice + s, destinationMip + i, false);
        return;
    }
    // Requested only once the draw path has returned, since drawing needs a render encoder
    // instead.
    std::shared_ptr<mtl::BlitCommandEncoder> blit = m_Context.GetBlitCommandEncoder();
    if (blit == nullptr)
        return;
    const int block = d.sourceBlock;

    if (d.method == metal::kCopyTextureBlit)
    {
        for (int s = 0; s < sliceCount; ++s)
            for (int i = 0; i < mipCount; ++i)
            {
                // The shift is by i, not by the mip index, because the coordinates belong to the
                // first level copied. Starting at mip 2 with width 64, i = 0 still copies 64. The
                // overload that takes origins asks for a single level, so its origins are used
                // unshifted.
                const mtl::Origin from{uint32_t(sourceX >> i), uint32_t(sourceY >> i), uint32_t(sourceZ >> i)};
                const mtl::Size size{metal::CopyLevelExtent(uint32_t(width), i, block), metal::CopyLevelExtent(uint32_t(height), i, block),
                                     metal::CopyLevelExtent(uint32_t(depth), i, 1)};
                const mtl::Origin to{uint32_t(destinationX >> i), uint32_t(destinationY >> i), uint32_t(destinationZ >> i)};
                blit->CopyFromTexture(d.source, sourceSlice + s, sourceMip + i, from, size, d.destination, destinationSlice + s, destinationMip + i, to);
            }
        return;
    }
    if (d.method != metal::kCopyTextureThroughBuffer)
    {
        ErrorString("Invalid CopyTexture method");
        return;
    }
    const int elementSize = metal::PixelFormatElementSize(sourceFormat);
    // The bytes are reinterpreted, not converted: one source element becomes one destination
    // element, so an 8-byte block can become one 8-byte texel but not a 4-byte one.
    if (elementSize != metal::PixelFormatElementSize(destinationFormat))
    {
        ErrorString("Data size for textures with incompatible pixel formats should match\n");
        return;
    }
    // One buffer of the largest level's image, reused for every level and
    // slice (the blits run in order); pitches come from each level's own
    // extent in whole blocks, never from halving the previous level's.
    const int destinationBlock = metal::TextureFormatBlockSize(destinationFormat);
    const metal::CopyPitches largest = metal::CopyRegionPitches(elementSize, block, uint32_t(width), uint32_t(height));
    // Holds all depth images of the first level, so later, smaller levels fit. An image of 48
    // bytes at depth 2 takes 96.
    std::shared_ptr<mtl::Buffer> staging = metal::CreateBuffer(nullptr, largest.image * size_t(depth), 0);
    if (staging == nullptr)
        return;
    // Converts the extent from source texels to destination texels at one block for one block,
    // rounding up. From 4 x 4 blocks to plain texels a width of 10 becomes (10 * 1 + 3) / 4 = 3,
    // and the other way a width of 3 becomes 12. The 64-bit product keeps large widths from
    // overflowing.
    const uint32_t destinationWidth = uint32_t((int64_t(width) * destinationBlock + block - 1) / block);
    const uint32_t destinationHeight = uint32_t((int64_t(height) * destinationBlock + block - 1) / block);
    for (int s = 0; s < sliceCount; ++s)
        for (int i = 0; i < mipCount; ++i)
        {
            const mtl::Size size{metal::CopyLevelExtent(uint32_t(width), i, block), metal::CopyLevelExtent(uint32_t(height), i, block),
                                 metal::CopyLevelExtent(uint32_t(depth), i, 1)};
            const metal::CopyPitches pitches = metal::CopyRegionPitches(elementSize, block, size.width, size.height);
            const mtl::Origin from{uint32_t(sourceX >> i), uint32_t(sourceY >> i), uint32_t(sourceZ >> i)};
            // Each pass writes at offset 0 and is read back by the next blit before another level
            // reuses the space.
            blit->CopyFromTexture(d.source, sourceSlice + s, sourceMip + i, from, size, staging, 0, pitches.row, pitches.image);
            const mtl::Size into{metal::CopyLevelExtent(destinationWidth, i, destinationBlock), metal::CopyLevelExtent(destinationHeight, i, destinationBlock),
                                 size.depth};
            const mtl::Origin to{uint32_t(destinationX >> i), uint32_t(destinationY >> i), uint32_t(destinationZ >> i)};
            // The source's pitches fit this half too, because element size and block count are the
            // same on both sides.
            blit->CopyFromBuffer(staging, 0, pitches.row, pitches.image, into, d.destination, destinationSlice + s, destinationMip + i, to);
        }
}

void GfxDeviceMetal::CopyBuffer(GfxBuffer* source, GfxBuffer* destination)
{
    if (source == nullptr || destination == nullptr)
        return;
    // Blits cannot be recorded inside a render pass, so the current target is finished first.
    FinishCurrentRenderTarget(MetalContext::kCommit);
    BufferMetal& from = *static_cast<BufferMetal*>(source);
    BufferMetal& to = *static_cast<BufferMetal*>(destination);
    // A versioned buffer is copied from and to its current version, others use their one fixed
    // storage.
    BufferMetal::MetalVersionedBuffer* fromVersion = from.IsVersioned() ? from.GetCurrentVersionBuffer() : &from.GetFixedStorage();
    BufferMetal::MetalVersionedBuffer* toVersion = to.IsVersioned() ? to.GetCurrentVersionBuffer() : &to.GetFixedStorage();
    if (fromVersion == nullptr || toVersion == nullptr || fromVersion->storage.buffer == nullptr || toVersion->storage.buffer == nullptr)
        return;
    const size_t size = size_t(from.GetBufferSize());
    // A larger destination is accepted, and its bytes past the source's size are left as they
    // were.
    if (size > to.GetBufferSize())
    {
        // Copying the source's size into a smaller buffer would write past it.
        ErrorString("Metal: CopyBuffer into a buffer smaller than the source");
        return;
    }
    std::shared_ptr<mtl::BlitCommandEncoder> blit = m_Context.GetBlitCommandEncoder();
    if (blit == nullptr)
        return;
    // Each side skips its own counter prefix, so the data lines up even when the prefixes differ,
    // and the bytes in the prefix are not copied.
    blit->CopyFromBuffer(fromVersion->storage.buffer, fromVersion->storage.offset + from.GetCounterPrefix(), toVersion->storage.buffer,
                         toVersion->storage.offset + to.GetCounterPrefix(), size);
    // Set on the version that was written, and only once the blit is recorded, so the early
    // returns leave the flag alone.
    toVersion->gpuWritten = true;
}
