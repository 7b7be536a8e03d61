// Asynchronous readback requests with whatever a script may pass (sources of
// every kind and size, any mip, region, format and destination capacity),
// issued and completed on the recording device, which writes every byte a
// granted request covers into the destination. Whatever the input, a
// granted request lies inside its source and fits its destination (the
// sanitizer sees any byte written past it), and a refused one writes
// nothing and ends failed.
#include "Runtime/Graphics/Fuzz/AsyncGPUReadbackInput.h"
#include "Runtime/Graphics/Fuzz/LayeredTextureFuzzSupport.h"

#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/AsyncGPUReadback.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/Texture2DArray.h"
#include "Runtime/Graphics/Texture3D.h"

#include <algorithm>

namespace
{
    // One index picks from this list or the next, so both keep five entries with the same layouts
    // in the same order.
    const TextureFormat k2DFormats[] = { kTexFormatRGBA32, kTexFormatAlpha8, kTexFormatRGBAHalf, kTexFormatRFloat, kTexFormatDXT5 };
    const GraphicsFormat kLayeredFormats[] = { kFormatRGBA8_UNorm, kFormatR8_UNorm, kFormatRGBA16_SFloat, kFormatR32_SFloat, kFormatRGBA_DXT5_UNorm };
    // A compressed format and None are included so that requests the readback has to refuse or
    // resolve also occur. The index is taken modulo 8, the length of this list.
    const GraphicsFormat kRequestFormats[] = { kFormatRGBA8_UNorm, kFormatRGBA8_SRGB, kFormatR8_UNorm, kFormatRGBA16_SFloat, kFormatR32_SFloat,
                                               kFormatRGBA_DXT5_UNorm, kFormatRGB10A2_UInt, kFormatNone };

    // Halves the extent per level and stops at 1: 13 texels give 3 at mip 2 and 1 at mip 5. The
    // early return keeps an arbitrary mip from becoming a shift count as wide as the type or
    // wider.
    uint64_t MipExtent(int32_t size, uint32_t mip)
    {
        return mip >= 32 ? 1 : std::max<uint64_t>(uint64_t(std::max(size, 0)) >> mip, 1);
    }

    Texture* MakeTexture(const readbackfuzz::Input& in)
    {
        // The remainders keep images small, at most 64 by 64 with 8 slices or layers, while still
        // reaching sizes that are not powers of two.
        const int32_t w = 1 + in.width % 64, h = 1 + in.height % 64, d = 1 + in.depth % 8;
        const size_t pick = in.sourceFormat % 5;
        switch (in.kind % readbackfuzz::kSourceKindCount)
        {
        case readbackfuzz::kTexture2D:
        {
            Texture2D* texture = Object::Produce<Texture2D>();
            texture->InitTexture(w, h, k2DFormats[pick], in.mipChain & 1 ? 1u : 0u, 1, -1);
            return texture;
        }
        case readbackfuzz::kTexture3D:
        {
            Texture3D* texture = Object::Produce<Texture3D>();
            texture->InitTexture(w, h, d, kLayeredFormats[pick], in.mipChain & 1, -1);
            return texture;
        }
        default:
        {
            Texture2DArray* texture = Object::Produce<Texture2DArray>();
            texture->InitTexture(w, h, d, kLayeredFormats[pick], in.mipChain & 1, -1);
            return texture;
        }
        }
    }

    void RequestTexture(AsyncGPUReadbackBuffer& readback, const readbackfuzz::Input& in, uint64_t capacity)
    {
        Texture* texture = MakeTexture(in);
        // With the low bit of rawFormat set, the input's number goes through unchanged, so values
        // that name no format are tried too.
        const GraphicsFormat format = in.rawFormat & 1 ? GraphicsFormat(in.format) : kRequestFormats[in.format % 8];
        const int32_t status = in.wholeMip & 1 ? readback.Request(texture, in.mip, format)
                                               : readback.Request(texture, in.mip, in.x, in.regionWidth, in.y, in.regionHeight, in.z, in.regionDepth, format);
        if (status != kGfxAsyncReadbackFailed)
        {
            // Granted: inside the mip, within the chain, fitting the destination.
            const GfxAsyncReadbackRequestDesc& r = readback.GetRequest();
            FuzzCheck(r.mip < uint32_t(texture->GetMipmapCount()));
            FuzzCheck(r.width > 0 && r.height > 0 && r.depth > 0);
            // Widening before the addition matters: an offset of 4294967295 plus a width of 2
            // would wrap to 1 in 32 bits and pass the check.
            FuzzCheck(uint64_t(r.x) + r.width <= MipExtent(texture->GetGPUWidth(), r.mip));
            FuzzCheck(uint64_t(r.y) + r.height <= MipExtent(texture->GetGPUHeight(), r.mip));
            // A volume loses depth with each level while an array keeps its layers: 8 slices
            // become 2 at mip 2, but 8 layers stay 8.
            const uint64_t sourceDepth =
                texture->GetDimension() == kTexDim3D ? MipExtent(texture->GetTextureLayerCount(), r.mip) : uint64_t(texture->GetTextureLayerCount());
            FuzzCheck(uint64_t(r.z) + r.depth <= sourceDepth);
            FuzzCheck(!IsCompressedFormat(r.format));
            // For example, a 4x4x1 region read as RGBA8 takes 64 bytes, so it may be granted only
            // when the capacity is at least 64.
            FuzzCheck(ComputeMipmapSize(int32_t(r.width), int32_t(r.height), int32_t(r.depth), r.format) <= capacity);
        }
        // The device writes what it was granted into the destination.
        const int32_t after = readback.Update(true);
        // The outcome must follow the first answer: a refused request stays failed, and a granted
        // one is done after this single update.
        FuzzCheck(status == kGfxAsyncReadbackFailed ? after == kGfxAsyncReadbackFailed : after == kGfxAsyncReadbackDone);
        readback.Dispose();
        // The texture is destroyed last, after the request has completed and the readback has been
        // disposed of, so the source outlives its use.
        DestroySingleObject(texture);
    }

    void RequestBuffer(AsyncGPUReadbackBuffer& readback, const readbackfuzz::Input& in, uint64_t capacity)
    {
        GfxBufferDesc desc;
        desc.size = in.bufferSize;
        desc.stride = 4;
        // The mipChain bit has no mip meaning for a buffer; here it chooses between a zero and a
        // nonzero ID.
        desc.computeBufferID = in.mipChain & 1 ? 0 : 9;
        // Lives on the stack until the function returns, which is after Update and Dispose, so the
        // request never outlasts its source.
        RecordingGfxBuffer buffer(desc, 1);
        const int32_t status = readback.Request(&buffer, in.size, in.offset);
        if (status != kGfxAsyncReadbackFailed)
        {
            // An empty request must not be granted. The sum is taken in 64 bits so that a large
            // offset cannot wrap back into the buffer.
            FuzzCheck(in.size > 0 && uint64_t(in.offset) + in.size <= in.bufferSize);
            FuzzCheck(in.size <= capacity);
        }
        const int32_t after = readback.Update(true);
        FuzzCheck(status == kGfxAsyncReadbackFailed ? after == kGfxAsyncReadbackFailed : after == kGfxAsyncReadbackDone);
        readback.Dispose();
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    RecordingGfxDevice& device = layeredfuzz::Device(false);
    device.ClearCalls();
    const readbackfuzz::Input in = readbackfuzz::Input::Read(data, size);
    // Keeps the destination below 1048576 bytes; 0 is possible, and then no buffer request may be
    // granted.
    const uint64_t capacity = in.capacity % (1u << 20);
    // Declared before the readback and so destroyed after it, which keeps the capture in place
    // while the readback's destructor runs.
    ScopedLogCapture log;
    AsyncGPUReadbackBuffer readback;
    // Owned destination of exactly `capacity` bytes (inline up to 64).
    readback.Init(capacity, false, nullptr);
    // Uses the same remainder as MakeTexture, so a buffer kind never reaches the default case
    // there.
    if (in.kind % readbackfuzz::kSourceKindCount == readbackfuzz::kBuffer)
        RequestBuffer(readback, in, capacity);
    else
        RequestTexture(readback, in, capacity);
    return 0;
}
