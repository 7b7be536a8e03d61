/*
 * Turns PNG or JPEG bytes into texture contents and falls back to a built-in error image when that
 * fails. Both load functions go through LoadOutcomeOf, which picks a decoder by the first byte;
 * the decoder reads the header, the texture is prepared for that size, and the pixels are then
 * decoded straight into it. The two differ only in the upload at the end. Three outcomes are kept
 * apart inside, but callers get a bool that is true only for a decoded image.
 */
#include "Modules/ImageConversion/ImageConversion.h"

#include "Modules/ImageConversion/ImageDecodeLimits.h"
#include "Modules/ImageConversion/JpegDecoder.h"
#include "Modules/ImageConversion/PngDecoder.h"
#include "Runtime/Graphics/Format.h"
#include "Runtime/Graphics/FormatSupport.h"
#include "Runtime/Graphics/Texture2D.h"

#include <cstring>

// A red question mark on white; rows listed bottom first.
const uint8_t kDummyErrorImage[8 * 8 * 3] = {
#define W 0xFF, 0xFF, 0xFF
#define R 0xFF, 0x00, 0x00
    W, W, W, R, R, W, W, W,  // 0
    W, W, W, R, R, W, W, W,  // 1
    W, W, W, W, W, W, W, W,  // 2
    W, W, W, R, R, W, W, W,  // 3
    W, W, W, W, R, R, W, W,  // 4
    W, R, R, W, W, R, R, W,  // 5
    W, R, R, W, W, R, R, W,  // 6
    W, W, R, R, R, R, W, W,  // 7
#undef W
#undef R
};

namespace
{
    enum class LoadOutcome
    {
        kLoaded,
        kErrorImage,  // the error image stands in the texture, to be uploaded
        // Not even the error image could be set up, so the callers return at once without marking
        // or uploading the texture.
        kFailed,
    };

    bool IsDXTFormat(TextureFormat format)
    {
        return format == kTexFormatDXT1 || format == kTexFormatDXT3 || format == kTexFormatDXT5;
    }

    // SetMemory already parses the header, so a bad header returns before the texture is touched.
    // The error flag is tested again after decoding because damaged pixel data shows up only then;
    // by that time the texture may hold some decoded rows, which the caller replaces with the
    // error image.
    template<class Decoder>
    bool LoadImageIntoTextureImpl(Texture2D& texture, const void* data, size_t size, bool compress, TextureFormat format,
                                  dynamic_array<uint8_t>& scratch)
    {
        Decoder decoder;
        decoder.SetMemory(data, size);
        if (decoder.HasError())
            return false;
        ImageReference image;
        if (!InitializeTextureImageLoad(texture, compress ? kTexFormatDXT5 : format, decoder.GetWidth(), decoder.GetHeight(), compress, image,
                                        scratch))
            return false;
        decoder.DecodePixelsImpl(image.GetImageData(), uint32_t(image.GetRowBytes()), true, image.GetOldTextureFormat());
        if (decoder.HasError())
        {
            scratch.clear_dealloc();
            return false;
        }
        return true;
    }

    LoadOutcome LoadOutcomeOf(Texture2D& texture, const void* data, size_t size, LoadImageCompression compression)
    {
        dynamic_array<uint8_t> scratch(kMemTexture);
        // Both conditions are needed: a DXT texture on a device that cannot sample DXT5 takes the
        // uncompressed path and ends up as RGB24 or ARGB32.
        const bool compress = compression != kLoadImageUncompressed &&
                              IsFormatSupported(GetGraphicsFormat(kTexFormatDXT5, kTexColorSpaceLinear), kFormatUsageSample);
        // Has to come before any write, because a texture that already fits is decoded into in
        // place.
        texture.UnshareTextureData();

        // No DXT encoder stands on this road: a load that would have to
        // compress fails as any other failure does, with the error image in
        // the texture, instead of leaving new DXT storage unwritten.
        bool loaded = false;
        if (compress)
            ErrorString("LoadImage: compressing the image to DXT is not supported; the texture shows the error image");
        else if (data != nullptr && size != 0)
        {
            // The size test above makes this read valid. One byte only selects the decoder, which
            // judges the rest; any other first byte leaves loaded false and leads to the error
            // image.
            const uint8_t first = *static_cast<const uint8_t*>(data);
            if (first == 0xFF)
                loaded = LoadImageIntoTextureImpl<JpegDecoder>(texture, data, size, compress, kTexFormatRGB24, scratch);
            else if (first == 0x89)
                loaded = LoadImageIntoTextureImpl<PngDecoder>(texture, data, size, compress, kTexFormatARGB32, scratch);
        }
        if (!loaded)
        {
            if (!texture.InitTexture(8, 8, kTexFormatRGB24, kTextureCreationNone, 1, -1, 0))
                return LoadOutcome::kFailed;
            ImageReference image;
            if (!texture.GetWriteImageReference(&image, 0, 0))
                return LoadOutcome::kFailed;
            // A row is 8 pixels of 3 bytes, so 24 bytes; row 7 starts at offset 168 of the 192.
            // Going through GetRowPtr keeps this independent of the texture's row stride.
            for (int row = 0; row < 8; ++row)
                std::memcpy(image.GetRowPtr(row), kDummyErrorImage + row * 24, 24);
            return LoadOutcome::kErrorImage;
        }
        return LoadOutcome::kLoaded;
    }
}

bool InitializeTextureImageLoad(Texture2D& texture, TextureFormat format, uint32_t width, uint32_t height, bool compress, ImageReference& out,
                                dynamic_array<uint8_t>& scratch)
{
    // Checked before anything is sized from the header.
    if (!IsDecodedImageSizeAllowed(width, height))
        return false;
    // Read before InitTexture below, which replaces the flags and mip count it depends on.
    const bool mipmaps = (texture.GetCreationFlags() & kTextureCreationMipChain) != 0 || texture.GetMipmapCount() != 1;
    // Loading a second 256 x 256 PNG into a texture that the first left as ARGB32 skips
    // InitTexture; a JPEG of that size does not, since it needs RGB24.
    const bool reuse = texture.HasCpuPixels() && uint32_t(texture.GetDataWidth()) == width &&
                       uint32_t(texture.GetDataHeight()) == height && texture.GetTextureFormat() == format;
    if (!reuse)
    {
        const uint32_t flags = (mipmaps ? kTextureCreationMipChain : kTextureCreationNone) | kTextureCreationDontInitializePixels;
        if (!texture.InitTexture(int32_t(width), int32_t(height), format, flags, 1, -1, 0))
            return false;
    }
    if (compress)
    {
        // The casts cannot overflow: the size check limits the product to 67108864 and both sides
        // are at least 1, so neither side exceeds that number, and w * 4 fits as well.
        const int32_t w = int32_t(width), h = int32_t(height);
        const uint64_t bytes = mipmaps ? CalculateImageSizeWithMipCount(w, h, kTexFormatRGBA32, CalculateMipMapCount3D(w, h, 1))
                                       : CalculateImageSize(w, h, kTexFormatRGBA32);
        scratch.resize_uninitialized(size_t(bytes));
        // The output points into scratch, so the caller must keep that array alive and unresized
        // while decoding. Rows are tightly packed: a width of 100 gives a stride of 400 bytes.
        out = ImageReference(w, h, w * 4, kTexFormatRGBA32, scratch.data());
        return true;
    }
    return texture.GetWriteImageReference(&out, 0, 0);
}

// False covers two cases: the error image is in the texture, or the texture could not be set up.
// The readable mark is applied in the first case too.
bool LoadMemoryBufferIntoTextureInternal(Texture2D& texture, const void* data, size_t size, LoadImageCompression compression,
                                         bool markNonReadable)
{
    const LoadOutcome outcome = LoadOutcomeOf(texture, data, size, compression);
    if (outcome == LoadOutcome::kFailed)
        return false;
    if (markNonReadable)
        texture.MarkNoLongerReadable();
    return outcome == LoadOutcome::kLoaded;
}

bool LoadMemoryBufferIntoTexture(Texture2D& texture, const void* data, size_t size, LoadImageCompression compression, bool markNonReadable)
{
    const LoadOutcome outcome = LoadOutcomeOf(texture, data, size, compression);
    if (outcome == LoadOutcome::kFailed)
        return false;
    if (markNonReadable)
        texture.MarkNoLongerReadable();
    // Runs for the error image as well, so a failed load becomes visible, and it runs after the
    // texture has been marked.
    texture.UpdateImageData();
    return outcome == LoadOutcome::kLoaded;
}

bool ImageConversionBindings::LoadImage(Texture2D& texture, const uint8_t* bytes, size_t count, bool markNonReadable)
{
    // Taken from the format before the load, which may change it: once a DXT texture has received
    // the RGB24 error image, the next call asks for an uncompressed load.
    const LoadImageCompression compression = IsDXTFormat(texture.GetTextureFormat()) ? kLoadImageDXTCompressHighQuality : kLoadImageUncompressed;
    return LoadMemoryBufferIntoTexture(texture, bytes, count, compression, markNonReadable);
}
