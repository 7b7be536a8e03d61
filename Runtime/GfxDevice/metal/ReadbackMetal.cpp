/*
 * Copies pixels and buffer bytes from the GPU to the CPU, at once or asynchronously, and grabs the
 * active target into a texture. Each path ends the current render pass, blits into shared storage
 * and reads that copy once the GPU is done. Synchronous reads block on the command buffer, while
 * asynchronous ones finish in a completion handler that publishes its result through an atomic
 * status. Synchronous reads and grabs first switch the active targets to load, so that rendering
 * resumes over what was there. Rectangles count y from the bottom unless the projection is
 * inverted, whereas Metal counts from the top, hence the row flips.
 */
#include "Runtime/GfxDevice/metal/ReadbackMetal.h"

#include "Platform/Metal/Metal.h"
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/GfxDevice/metal/BufferMetal.h"
#include "Runtime/GfxDevice/metal/ComputeMetal.h"
#include "Runtime/GfxDevice/metal/GfxDeviceMetal.h"
#include "Runtime/GfxDevice/metal/MetalCaps.h"
#include "Runtime/GfxDevice/metal/MetalFormats.h"
#include "Runtime/GfxDevice/metal/MetalScratchBuffer.h"
#include "Runtime/GfxDevice/metal/TexturesMetal.h"
#include "Runtime/Graphics/Format.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Misc/QualitySettings.h"

#include <sched.h>

#include <algorithm>
#include <cstring>

namespace
{
const char* const kWriteOnlyBackbuffer = "Metal: Cannot read pixels from write-only backbuffer. Uncheck 'Metal Write-Only Backbuffer' in PlayerSettings.";

RenderSurfaceMetal* RealSurface(RenderSurfaceHandle handle)
{
    return static_cast<RenderSurfaceMetal*>(GetRealRenderSurface(handle.object));
}

// A pass resumed after the read keeps what was rendered so far.
void LoadActiveTargetsLater(MetalContext& context)
{
    // The action is set both in the device's current setup and on the real surfaces, so a pass
    // built from either one loads. A clear or don't-care action left in place would drop the
    // earlier rendering when the pass resumes.
    GfxRenderTargetSetup& setup = context.GetDeviceState().renderTargetSetup;
    for (uint32_t i = 0; i < setup.colorCount && i < uint32_t(kMaxSupportedRenderTargets); ++i)
    {
        setup.colorLoadAction[i] = kGfxRTLoadActionLoad;
        if (RenderSurfaceBase* s = GetRealRenderSurface(setup.color[i].object))
            s->loadAction = kGfxRTLoadActionLoad;
    }
    setup.depthLoadAction = kGfxRTLoadActionLoad;
    if (RenderSurfaceBase* s = GetRealRenderSurface(setup.depth.object))
        s->loadAction = kGfxRTLoadActionLoad;
}

// True when a non-empty rectangle lies wholly inside the limits; touching the far edge is allowed,
// so x 100 with width 28 fits a limit of 128 and width 29 does not. The sums are 64-bit because x
// + width could overflow an int and pass.
bool RegionFits(int x, int y, int width, int height, int limitWidth, int limitHeight)
{
    return x >= 0 && y >= 0 && width > 0 && height > 0 && int64_t(x) + width <= limitWidth && int64_t(y) + height <= limitHeight;
}
} // namespace

namespace metal
{
// The number of z positions a request may address at mip 0. Kind 2 counts depth slices; the others
// count array layers, with six faces to each cube, so a cube array of length 3 gives 18.
int ReadbackLayerCount(const mtl::Texture& texture, uint32_t kind)
{
    if (kind == 2)
        return texture.depth() * texture.desc.arrayLength;
    switch (texture.desc.type)
    {
        case mtl::kTextureType1DArray:
        case mtl::kTextureType2DArray: return texture.desc.arrayLength;
        case mtl::kTextureTypeCube: return 6;
        case mtl::kTextureTypeCubeArray: return 6 * texture.desc.arrayLength;
        default: return 1;
    }
}

// Checks a request before anything is allocated or encoded. For kind 0, x and width are a byte
// offset and a byte count against length, and the texture arguments are ignored. For the other
// kinds length is ignored and the box must fit the chosen mip.
bool IsValidReadbackRequest(const GfxAsyncReadbackRequestDesc& desc, uint64_t length, int width, int height, int layers, int levels)
{
    if (desc.destination == nullptr || desc.width == 0 || (desc.kind != 0 && (desc.height == 0 || desc.depth == 0)))
        return false;
    if (desc.kind == 0)
        return uint64_t(desc.x) + desc.width <= length;
    // This test must precede the shifts below: it bounds the mip by the level count, and a shift
    // by 32 or more would be undefined.
    if (desc.mip >= uint32_t(std::max(levels, 0)))
        return false;
    // Each mip halves the size, but not below 1: a 256x64 texture at mip 3 is 32x8, so x 16 with
    // width 16 just fits. The additions are made in 64 bits so that large offsets cannot wrap past
    // the check.
    const uint64_t w = uint64_t(std::max(1, width >> desc.mip)), h = uint64_t(std::max(1, height >> desc.mip));
    // Depth shrinks with the mip for kind 2, while array layers and cube faces keep their count at
    // every level.
    const uint64_t l = desc.kind == 2 ? uint64_t(std::max(1, layers >> desc.mip)) : uint64_t(std::max(layers, 0));
    return uint64_t(desc.x) + desc.width <= w && uint64_t(desc.y) + desc.height <= h && uint64_t(desc.z) + desc.depth <= l;
}

// A multisampled surface is read through its resolve texture, which holds one sample per pixel and
// can be copied to the single-sampled staging texture.
std::shared_ptr<mtl::Texture> ReadSourceTexture(const RenderSurfaceMetal& surface)
{
    return surface.resolveTexture != nullptr ? surface.resolveTexture : surface.texture;
}

// Render target as the sole usage flag means the texture cannot be read; any further flag makes
// this false.
bool IsFramebufferOnly(const mtl::Texture& texture)
{
    return texture.desc.usage == mtl::kTextureUsageRenderTarget;
}

// Blocks until the GPU has finished the copy. On success the image's bytes come from new[] and the
// caller must delete[] them; on failure the returned image has null data. Rows are in Metal's
// order, top row first, and the format is that of the source texture.
ImageReference ReadPixelsToImage(RenderSurfaceMetal& surface, int x, int y, int width, int height, GfxDeviceMetalBase& device)
{
    MetalContext& context = device.GetContext();
    // Must come before the pass is finished, so that the pass begun after this read loads its
    // targets.
    LoadActiveTargetsLater(context);
    std::shared_ptr<mtl::Texture> source = ReadSourceTexture(surface);
    device.FinishCurrentRenderTarget(MetalContext::kCommit);
    if (source == nullptr || g_Device == nullptr)
        return ImageReference();
    // Turns a y counted from the bottom into Metal's top row: on a 1080-row target, y 100 with
    // height 200 starts at 1080 - 200 - 100 = 780. With an inverted projection y already counts
    // from the top.
    const int rowOrigin = device.GetInvertProjectionMatrix() ? y : source->height() - height - y;
    if (!RegionFits(x, rowOrigin, width, height, source->width(), source->height()))
    {
        ErrorStringMsg("Metal: cannot read %dx%d pixels at (%d, %d) of a %dx%d target", width, height, x, y, source->width(), source->height());
        return ImageReference();
    }
    const GraphicsFormat format = GraphicsFormat(ZeltoGraphicsFormat(source->pixelFormat()));
    const int32_t rowSize = GetRowSize(width, format);
    if (rowSize <= 0)
        return ImageReference();

    // The whole of mip 0 is copied into a shared texture of equal size and format, so the
    // rectangle has the same coordinates in both and the CPU can read it whatever the source's
    // storage mode.
    mtl::TextureDescriptor d = mtl::TextureDescriptor::Texture2D(source->pixelFormat(), source->width(), source->height(), false);
    d.storage = mtl::kStorageShared;
    std::shared_ptr<mtl::Texture> copy = g_Device->NewTexture(d);
    if (copy == nullptr)
        return ImageReference();
    const int face = context.GetDeviceState().renderTargetSetup.cubemapFace;
    // A cube target is read from the face being rendered; a negative face counts as face 0.
    const int slice = surface.dim == kTexDimCUBE ? std::max(face, 0) : 0;
    if (std::shared_ptr<mtl::BlitCommandEncoder> blit = context.GetBlitCommandEncoder())
    {
        blit->CopyFromTexture(source, slice, 0, mtl::Origin{}, mtl::Size{uint32_t(source->width()), uint32_t(source->height()), 1}, copy, 0, 0,
                              mtl::Origin{});
        context.EndBlitEncoding();
    }
    // The wait is what makes GetBytes below valid: without it the CPU could read the copy before
    // the blit has run.
    context.CommitCommandBuffer(MetalContext::kCommitAndWaitUntilCompleted);

    // The trailing parentheses zero the block, so a write-only back buffer yields an image of
    // zeros along with the error instead of stray memory.
    uint8_t* bytes = new uint8_t[size_t(rowSize) * size_t(height)]();
    if (IsFramebufferOnly(*source))
        ErrorString(kWriteOnlyBackbuffer);
    else
        copy->GetBytes(bytes, size_t(rowSize), 0, mtl::Region::Make2D(uint32_t(x), uint32_t(rowOrigin), uint32_t(width), uint32_t(height)), 0, 0);
    return ImageReference(width, height, rowSize, format, bytes);
}

// Reads into a caller's image, converting to its format. The temporary is flipped so the
// destination gets its bottom row first, and its bytes are freed here because an ImageReference
// does not own them. False leaves the destination untouched.
bool ReadPixelsToImage(ImageReference& destination, RenderSurfaceMetal& surface, int x, int y, int width, int height, GfxDeviceMetalBase& device)
{
    ImageReference read = ReadPixelsToImage(surface, x, y, width, height, device);
    if (read.GetImageData() == nullptr)
        return false;
    read.FlipImageY();
    destination.BlitImage(read, kImageBlitCopy);
    delete[] read.GetImageData();
    return true;
}
} // namespace metal

// ---- asynchronous readback -------------------------------------------------------------

void AsyncReadbackDataMetal::Request(const GfxAsyncReadbackRequestDesc& desc, MetalContext& context, GfxDeviceMetalBase& device)
{
    // Ends the render pass first: Metal allows one open encoder per command buffer, and the copy
    // has to follow the rendering already encoded.
    device.FinishCurrentRenderTarget(MetalContext::kCommit);
    request = desc;
    if (desc.kind == 0)
    {
        GfxDeviceMetal* core = GetMetalGfxDeviceCore();
        BufferMetal* buffer = core != nullptr ? core->FindComputeBuffer(desc.buffer) : nullptr;
        std::shared_ptr<mtl::Buffer> source = buffer != nullptr ? buffer->GetBuffer() : nullptr;
        if (source == nullptr)
            return;
        const uint64_t base = metal::ComputeBufferDataOffset(*buffer);
        // The base is compared first because the subtraction is unsigned and would wrap. With 1024
        // bytes and a base of 16, 1008 remain, so x 1000 with width 8 is the last such request to
        // pass.
        if (base > source->length() || !metal::IsValidReadbackRequest(desc, source->length() - base, 1, 1, 1, 1))
            return;
        std::shared_ptr<mtl::Buffer> staging = metal::CreateBuffer(nullptr, desc.width, 0);
        std::shared_ptr<mtl::BlitCommandEncoder> blit = context.GetBlitCommandEncoder();
        if (staging == nullptr || blit == nullptr)
            return;
        blit->CopyFromBuffer(source, size_t(base + desc.x), staging, 0, desc.width);
        context.EndBlitEncoding();
        const size_t count = desc.width;
        void* out = desc.destination;
        // Runs on a Metal completion thread. The capture holds the staging buffer until the bytes
        // are copied, but the record and the destination are plain pointers that must outlive it.
        // The release store comes last, so a thread that sees the done status also sees the bytes.
        context.GetCommandBuffer(true)->AddCompletedHandler([this, staging, count, out](mtl::CommandBuffer&) {
            std::memcpy(out, staging->contents(), count);
            status.store(kGfxAsyncReadbackDone, std::memory_order_release);
        });
        // Set before the commit: a fast completion could otherwise store done first and have it
        // overwritten, and Update(true) would then wait forever.
        status.store(kGfxAsyncReadbackInProgress, std::memory_order_release);
        context.CommitCommandBuffer(MetalContext::kCommit);
        if (source->storageMode() == mtl::kStorageShared)
            if (GfxDeviceMetal* main = GetMetalGfxDeviceCore())
                main->BumpResourceVersion();
        return;
    }
    if (desc.kind > 5)
    {
        status.store(kGfxAsyncReadbackFailed, std::memory_order_release);
        return;
    }
    std::shared_ptr<mtl::Texture> texture = TexturesMetal::QueryMetalTexture(desc.texture, device.GetResourceVersion());
    if (texture == nullptr)
        return;
    const int layers = metal::ReadbackLayerCount(*texture, desc.kind);
    if (!metal::IsValidReadbackRequest(desc, 0, texture->width(), texture->height(), layers, texture->levelCount()))
        return;
    // Two row sizes are in play: the staging rows use the texture's pixel format, rowSize the
    // requested one. For 64 pixels read from 8 bytes each into 4, that is 512 bytes staged and 256
    // delivered.
    const size_t bytesPerRow = size_t(metal::PixelFormatElementSize(texture->pixelFormat())) * desc.width;
    const size_t bytesPerImage = bytesPerRow * desc.height;
    const GraphicsFormat format = desc.format;
    const int32_t rowSize = GetRowSize(int32_t(desc.width), format);
    if (bytesPerImage == 0 || rowSize <= 0)
        return;
    std::shared_ptr<mtl::Buffer> staging = metal::CreateBuffer(nullptr, bytesPerImage * desc.depth, 0);
    std::shared_ptr<mtl::BlitCommandEncoder> blit = context.GetBlitCommandEncoder();
    if (staging == nullptr || blit == nullptr)
        return;
    // A 3D texture is one copy with a depth. Array layers and cube faces are separate slices in
    // Metal and need a copy each: z 4 with depth 2 puts slice 4 at offset 0 and slice 5 at
    // bytesPerImage.
    if (desc.kind == 2)
        blit->CopyFromTexture(texture, 0, int(desc.mip), mtl::Origin{desc.x, desc.y, desc.z}, mtl::Size{desc.width, desc.height, desc.depth}, staging, 0,
                              bytesPerRow, bytesPerImage);
    else
        for (uint32_t s = desc.z; s < desc.z + desc.depth; ++s)
            blit->CopyFromTexture(texture, int(s), int(desc.mip), mtl::Origin{desc.x, desc.y, 0}, mtl::Size{desc.width, desc.height, 1}, staging,
                                  size_t(s - desc.z) * bytesPerImage, bytesPerRow, bytesPerImage);
    context.EndBlitEncoding();
    const TextureFormat sourceFormat = TextureFormat(metal::ZeltoTextureFormat(texture->pixelFormat()));
    // The handler runs after this call has returned, when the caller's descriptor may be gone, so
    // it captures a copy.
    const GfxAsyncReadbackRequestDesc r = desc;
    context.GetCommandBuffer(true)->AddCompletedHandler([this, staging, r, bytesPerRow, bytesPerImage, sourceFormat, format, rowSize](mtl::CommandBuffer&) {
        uint8_t* data = static_cast<uint8_t*>(staging->contents());
        for (uint32_t s = 0; s < r.depth; ++s)
        {
            // Converts slice by slice from staging to the destination, which must hold rowSize *
            // height * depth bytes with no gaps: at 256-byte rows and 32 rows, slice 1 starts at
            // byte 8192.
            ImageReference from(int32_t(r.width), int32_t(r.height), int32_t(bytesPerRow), sourceFormat, data + size_t(s) * bytesPerImage);
            ImageReference to(int32_t(r.width), int32_t(r.height), rowSize, format,
                              static_cast<uint8_t*>(r.destination) + size_t(s) * size_t(r.height) * size_t(rowSize));
            to.BlitImage(from, kImageBlitCopy);
        }
        status.store(kGfxAsyncReadbackDone, std::memory_order_release);
    });
    status.store(kGfxAsyncReadbackInProgress, std::memory_order_release);
    context.CommitCommandBuffer(MetalContext::kCommit);
}

// Without wait there is nothing to do, because the completion handler advances the status by
// itself. With wait it yields until the status leaves in-progress; the acquire load pairs with the
// handler's release store.
void AsyncReadbackDataMetal::Update(bool wait)
{
    if (!wait)
        return;
    while (status.load(std::memory_order_acquire) == kGfxAsyncReadbackInProgress)
        sched_yield();
}

GfxAsyncReadbackData* GfxDeviceMetalBase::CreateAsyncReadbackData()
{
    return ZELTO_NEW(AsyncReadbackDataMetal, kMemGfxDevice)();
}

void GfxDeviceMetalBase::DeleteAsyncReadbackData(GfxAsyncReadbackData* data)
{
    if (data == nullptr)
        return;
    auto* record = static_cast<AsyncReadbackDataMetal*>(data);
    // The completion still to come writes into the record.
    record->Update(true);
    ZELTO_DELETE(record, kMemGfxDevice);
}

void GfxDeviceMetalBase::RequestAsyncReadbackData(GfxAsyncReadbackData* data, const GfxAsyncReadbackRequestDesc& desc)
{
    if (data == nullptr)
        return;
    GfxDeviceMetal* core = GetMetalGfxDeviceCore();
    // The request is encoded on the real device's context when there is one, whichever device
    // object received the call.
    GfxDeviceMetalBase& device = core != nullptr ? static_cast<GfxDeviceMetalBase&>(*core) : *this;
    static_cast<AsyncReadbackDataMetal*>(data)->Request(desc, device.GetContext(), device);
}

void GfxDeviceMetalBase::UpdateAsyncReadbackData(GfxAsyncReadbackData* data, bool wait)
{
    if (data != nullptr)
        static_cast<AsyncReadbackDataMetal*>(data)->Update(wait);
}

// ---- synchronous reads -----------------------------------------------------------------

bool GfxDeviceMetalBase::CaptureScreenshot(int x, int y, int width, int height, uint8_t* rgba32)
{
    // The back buffer bound now: the host's surface of this frame's drawable
    // when a host gave one, else the device's own.
    RenderSurfaceMetal* backBuffer = RealSurface(GetBackBufferColorSurface());
    if (backBuffer == nullptr || metal::ReadSourceTexture(*backBuffer) == nullptr)
        backBuffer = metal::g_BackBufferColorSurface;
    if (rgba32 == nullptr || backBuffer == nullptr || width <= 0 || height <= 0)
        return false;
    // The caller's buffer must hold width * height * 4 bytes without row padding, 8294400 for
    // 1920x1080.
    ImageReference out(width, height, width * 4, kTexFormatRGBA32, rgba32);
    // A back buffer with nothing to read is no screenshot.
    return metal::ReadPixelsToImage(out, *backBuffer, x, y, width, height, *this);
}

bool GfxDeviceMetalBase::ReadbackImage(ImageReference& image, int x, int y, int width, int height, int destX, int destY)
{
    RenderSurfaceMetal* surface = RealSurface(GetActiveRenderColorSurface(0));
    if (surface == nullptr)
        return false;
    if (!RegionFits(x, y, width, height, surface->width, surface->height))
    {
        ErrorString("Reading pixels out of bounds of the current active render texture");
        return false;
    }
    // Memoryless targets keep nothing to read.
    if ((surface->flags & kSurfaceCreateMemoryless) != 0)
        return false;
    if (image.GetImageData() == nullptr || !RegionFits(destX, destY, width, height, image.GetWidth(), image.GetHeight()))
    {
        ErrorStringMsg("ReadbackImage: rectangle %dx%d at (%d, %d) does not fit the %dx%d image", width, height, destX, destY, image.GetWidth(),
                       image.GetHeight());
        return false;
    }
    LoadActiveTargetsLater(m_Context);
    // A window onto the caller's image, not a copy: it keeps the full image's row stride and
    // starts at the destination corner. With 400-byte rows of 4-byte pixels, destX 3 and destY 2
    // start at 2 * 400 + 12 = 812.
    ImageReference part(width, height, image.GetRowBytes(), image.GetFormat(),
                        image.GetImageData() + ptrdiff_t(destY) * image.GetRowBytes() + GetRowSize(destX, image.GetFormat()));
    return metal::ReadPixelsToImage(part, *surface, x, y, width, height, *this);
}

// Copies a rectangle of the active colour target to the destination's origin by the cheapest route
// the formats allow: a blit, a GPU copy that converts, or a conversion on the CPU. A refused grab
// leaves the destination as it was.
void GfxDeviceMetalBase::GrabIntoRenderTexture(RenderSurfaceHandle color, RenderSurfaceHandle depth, int x, int y, int width, int height)
{
    (void)depth;
    RenderSurfaceMetal* destination = RealSurface(color);
    RenderSurfaceMetal* source = RealSurface(GetActiveRenderColorSurface(0));
    RenderSurfaceMetal* activeDepth = RealSurface(GetActiveRenderDepthSurface());
    if (destination == nullptr || destination->texture == nullptr || source == nullptr)
        return;
    std::shared_ptr<mtl::Texture> from = metal::ReadSourceTexture(*source);
    if (from == nullptr)
        return;
    if (metal::IsFramebufferOnly(*from))
    {
        ErrorString(kWriteOnlyBackbuffer);
        return;
    }
    // Memoryless depth exists only while its pass runs, so ending the pass for a grab would lose
    // it. The grab is given up, and the requester is told about the framebuffer depth instead.
    if (activeDepth != nullptr && activeDepth->texture != nullptr && activeDepth->texture->storageMode() == mtl::kStorageMemoryless)
    {
        MemorylessRequester& requester = GetMemorylessRequester();
        if (requester.IsFramebufferDepthMemorylessModeForced())
            ErrorString("Metal: Cannot grab pixels into RenderTexture if current render target is framebuffer with memoryless depth, because this would "
                        "require depth store (In PlayerSettings change Memoryless Depth to 'Unused' or 'Automatic')");
        requester.RequestFramebufferDepth(false);
        return;
    }
    LoadActiveTargetsLater(m_Context);
    if (!metal::g_MetalCaps.storeAndResolve && source->samples > 1)
        ErrorString("Metal: GrabPass was requested with MSAA RenderTarget and MTLStoreActionStoreAndMultisampleResolve not supported.\nThis will result in "
                    "MSAA rt being resolved but not stored, hence rendering to it after GrabPass will be broken.");
    std::shared_ptr<mtl::Texture> to = destination->texture;
    // Regions the textures do not hold are refused rather than copied in part.
    if (!RegionFits(x, y, width, height, from->width(), from->height()) || width > to->width() || height > to->height())
    {
        ErrorStringMsg("Metal: cannot grab %dx%d pixels at (%d, %d) of a %dx%d target into a %dx%d texture", width, height, x, y, from->width(),
                       from->height(), to->width(), to->height());
        return;
    }
    // A blit does not convert, so it serves equal formats only. Its origin is counted from the
    // top: on 720 rows, y 20 with height 300 starts at row 400.
    if (from->pixelFormat() == to->pixelFormat())
    {
        FinishCurrentRenderTarget(MetalContext::kCommit);
        if (std::shared_ptr<mtl::BlitCommandEncoder> blit = m_Context.GetBlitCommandEncoder())
        {
            blit->CopyFromTexture(from, 0, 0, mtl::Origin{uint32_t(x), uint32_t(from->height() - y - height), 0}, mtl::Size{uint32_t(width), uint32_t(height), 1},
                                  to, 0, 0, mtl::Origin{});
            m_Context.EndBlitEncoding();
        }
    }
    else if (x == 0 && y == 0 && width == to->width() && height == to->height() && metal::IsColorRenderable(to->pixelFormat()) &&
             GetMetalGfxDeviceCore() != nullptr)
    {
        // Reached only when the rectangle starts at the origin and covers the whole destination,
        // and the destination's format can be rendered to.
        GetMetalGfxDeviceCore()->CopyTexture(from, to);
    }
    else
    {
        // On the CPU: read, convert to the destination's format, write back
        // (through a shared copy when the destination's storage is private).
        const GraphicsFormat format = GraphicsFormat(metal::ZeltoGraphicsFormat(to->pixelFormat()));
        Image converted(width, height, format, kMemGfxDevice);
        if (converted.GetImageData() == nullptr || !metal::ReadPixelsToImage(converted, *source, x, y, width, height, *this))
            return;
        // ReadPixelsToImage delivered the bottom row first; the texture upload below expects the
        // top row first.
        converted.FlipImageY();
        std::shared_ptr<mtl::Texture> target = to;
        // The CPU cannot write to private storage, so the pixels go into a shared twin with the
        // same descriptor and are blitted across.
        if (to->storageMode() == mtl::kStoragePrivate && metal::g_Device != nullptr)
        {
            mtl::TextureDescriptor d = to->desc;
            d.storage = mtl::kStorageShared;
            target = metal::g_Device->NewTexture(d);
        }
        if (target == nullptr)
            return;
        target->ReplaceRegion(mtl::Region::Make2D(0, 0, uint32_t(width), uint32_t(height)), 0, 0, converted.GetImageData(), size_t(converted.GetRowBytes()),
                              size_t(converted.GetRowBytes()) * size_t(height));
        if (target != to)
            if (std::shared_ptr<mtl::BlitCommandEncoder> blit = m_Context.GetBlitCommandEncoder())
            {
                blit->CopyFromTexture(target, 0, 0, mtl::Origin{}, mtl::Size{uint32_t(width), uint32_t(height), 1}, to, 0, 0, mtl::Origin{});
                m_Context.EndBlitEncoding();
            }
    }
    FinishCurrentRenderTarget(MetalContext::kCommit);
    // The next pass on the destination must load, or its previous action could discard the pixels
    // just grabbed.
    destination->loadAction = kGfxRTLoadActionLoad;
}
