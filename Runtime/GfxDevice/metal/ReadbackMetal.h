#pragma once
// Readback on the Metal device: the asynchronous readback record (a GPU
// copy of a compute buffer's byte range or of texture slices into a shared
// staging buffer, copied on into the caller's memory by the command
// buffer's completion; status 0x7FFFFFFF -> 1 in flight -> 0 done) and the
// synchronous pixel reads of screenshots, ReadbackImage and grab passes
// (copy into a shared texture, commit and wait, read on the CPU). The
// device operations are GfxDeviceMetalBase's (ReadbackMetal.cpp).
//
// Row order: a Metal texture's first row is its top; the synchronous reads
// take the region counted from the bottom (y rows above the target's
// bottom edge, unless the projection is inverted) and hand the image over
// bottom row first, as the engine's readers expect.
//
// Ownership: a record is made and freed by the device (kMemGfxDevice); the
// staging buffer lives until the completion ran (the handler holds it). The
// destination memory is the caller's and must outlive the request.
// Threads: Request on the device's thread; the completion runs on the GPU
// thread and only copies into the destination and stores the status
// (release; readers load it with acquire).
// Failures: a missing resource or a region outside it leaves the status as
// it was; an unknown kind sets 0x7FFFFFFF; the pixel reads log their errors
// and read nothing.
#include "Runtime/GfxDevice/AsyncReadbackTypes.h"
#include "Runtime/Graphics/Image.h"

#include <memory>

class MetalContext;
class GfxDeviceMetalBase;
struct RenderSurfaceMetal;
namespace mtl { class Texture; }

struct AsyncReadbackDataMetal : GfxAsyncReadbackData
{
    void Request(const GfxAsyncReadbackRequestDesc& desc, MetalContext& context, GfxDeviceMetalBase& device);
    // With wait, yields the thread until a request in flight completed.
    void Update(bool wait);
};

namespace metal
{
// The number of layers a texture readback may address (kind 2: depth planes).
int ReadbackLayerCount(const mtl::Texture& texture, uint32_t kind);
// The request fits the source: a buffer of `length` bytes (kind 0), or a
// texture of the extents, layers and levels given.
bool IsValidReadbackRequest(const GfxAsyncReadbackRequestDesc& desc, uint64_t length, int width, int height, int layers, int levels);
// The texture a read of the surface copies from (its resolve texture when multisampled).
std::shared_ptr<mtl::Texture> ReadSourceTexture(const RenderSurfaceMetal& surface);
// Drawables made only to be rendered into cannot be read by the CPU.
bool IsFramebufferOnly(const mtl::Texture& texture);

// The surface's region as a new pixel array (top row first, the caller
// frees it with delete[]); an empty image when nothing could be read.
ImageReference ReadPixelsToImage(RenderSurfaceMetal& surface, int x, int y, int width, int height, GfxDeviceMetalBase& device);
// The same, flipped to bottom row first and blitted into `destination`.
// False when nothing was read.
bool ReadPixelsToImage(ImageReference& destination, RenderSurfaceMetal& surface, int x, int y, int width, int height, GfxDeviceMetalBase& device);
} // namespace metal
