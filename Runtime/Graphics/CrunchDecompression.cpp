/*
 * Unpacks one Crunch container into a single block of plain DXT or ETC data through one decoder
 * context. The container's header picks the output format, the dimensions and mip range give the
 * size of one image, and a loop then unpacks level by level, with one decoder call writing that
 * level for the whole set of images. An opened context is closed on each way out, and the output
 * buffer is freed too if a step fails after its allocation. size is written only on success,
 * whereas format may already have changed when a later step fails.
 */
#include "Runtime/Graphics/CrunchDecompression.h"

#include "Platform/Crunch/CrunchDecoder.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <algorithm>
#include <cstring>

uint8_t* DecompressCrunch(const void* data, uint64_t& size, TextureFormat& format, int32_t mipCount, int32_t width, int32_t height,
                          int32_t imageCount, MemLabelId label, int32_t firstMip)
{
    const crunch::Decoder& decoder = crunch::GetCrunchDecoder();
    crunch::TextureInfo info;
    crunch::Context context = data != nullptr && size > 0 ? decoder.begin(data, size_t(size)) : nullptr;
    if (context == nullptr || !decoder.getInfo(context, info))
    {
        if (context != nullptr)
            decoder.end(context);
        ErrorString("Failed getting crunch texture info.");
        return nullptr;
    }
    if (info.userData[0] != 1)
    {
        decoder.end(context);
        ErrorString("The texture could not be loaded because it has been encoded with an older version of Crunch. This can happen when loading "
                    "AssetBundles containing Crunch-compressed textures built with Zelto version prior to 2017.3");
        return nullptr;
    }
    switch (info.format)
    {
        case crunch::kFormatDXT1: format = kTexFormatDXT1; break;
        case crunch::kFormatDXT3: format = kTexFormatDXT3; break;
        case crunch::kFormatDXT5: format = kTexFormatDXT5; break;
        case crunch::kFormatETC1: format = kTexFormatETC_RGB4; break;
        case crunch::kFormatETC2A: format = kTexFormatETC2_RGBA8; break;
        // A container format outside this list keeps the format the caller passed in, and the
        // sizes below are then computed from that.
        default: break;
    }
    if (imageCount < 1 || mipCount < 1 || width < 1 || height < 1)
    {
        decoder.end(context);
        ErrorString("Failed unpacking crunch mip level.");
        return nullptr;
    }
    // Clamps to an existing level: with mipCount 5, a firstMip of 9 becomes 4 and -1 becomes 0, so
    // at least one level is unpacked.
    const int32_t start = std::max(std::min(mipCount - 1, firstMip), 0);
    int32_t w = std::max(width >> start, 1);
    int32_t h = std::max(height >> start, 1);
    // One image holds exactly the levels unpacked below: a full-chain size
    // would hand the device bytes nobody wrote when the texture has fewer
    // mips than its full chain.
    const uint64_t imageBytes = CalculateImageSizeWithMipCount(w, h, format, mipCount - start);
    uint64_t total = 0;
    if (imageBytes == 0 || __builtin_mul_overflow(imageBytes, uint64_t(imageCount), &total) || total > (uint64_t(1) << 34))
    {
        decoder.end(context);
        ErrorString("Failed unpacking crunch mip level.");
        return nullptr;
    }
    uint8_t* out = static_cast<uint8_t*>(ZELTO_MALLOC_ALIGNED(label, size_t(total), 16));
    if (out == nullptr)
    {
        decoder.end(context);
        ErrorString("Failed unpacking crunch mip level.");
        return nullptr;
    }
    const uint32_t blockBytes = (format == kTexFormatDXT1 || format == kTexFormatETC_RGB4 || info.bytesPerBlock == 8) ? 8u : 16u;
    uint64_t offset = 0;
    dynamic_array<void*> faces(size_t(imageCount), kMemTempAlloc);
    for (int32_t level = start; level < mipCount; ++level)
    {
        const uint64_t levelBytes = CalculateImageSize(w, h, format);
        // Images lie whole, one after another, so image i's copy of this level starts i *
        // imageBytes into the buffer, plus the levels already written.
        for (int32_t i = 0; i < imageCount; ++i)
            faces[size_t(i)] = out + uint64_t(i) * imageBytes + offset;
        // Bytes in one row of 4x4 blocks, rounded up: w = 10 takes 3 blocks, so 24 bytes at 8 per
        // block.
        const uint32_t pitch = blockBytes * uint32_t((w + 3) / 4);
        if (offset + levelBytes > imageBytes ||
            !decoder.unpackLevel(context, faces.data(), uint32_t(imageCount), uint32_t(levelBytes), pitch, uint32_t(level)))
        {
            ZELTO_FREE(label, out);
            decoder.end(context);
            ErrorString("Failed unpacking crunch mip level.");
            return nullptr;
        }
        offset += levelBytes;
        w = w <= 3 ? 1 : w / 2;
        h = h <= 3 ? 1 : h / 2;
    }
    // A failed close counts as a failed unpack, so the finished buffer is dropped as well.
    if (!decoder.end(context))
    {
        ZELTO_FREE(label, out);
        ErrorString("Failed crunch end.");
        return nullptr;
    }
    size = total;
    return out;
}
