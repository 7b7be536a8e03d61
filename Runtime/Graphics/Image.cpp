/*
 * Provides pixel views and images that own their storage, and leaves the pixel work to blitkit,
 * the stb scaler and the texture decompressor. The BlitImage and BlitImageFlipY members of a view
 * pass through BlitImageDispatch, which picks an offset copy, a direct blit or a high-quality
 * scale, converting through temporary images where the scaler needs one common format. An Image
 * gets its buffer only from Allocate and gives it up only in Free, so a null pixel pointer marks
 * missing storage whatever the size fields say. The size functions are plain arithmetic and share
 * no state.
 */
#include "Runtime/Graphics/Image.h"

#include "Runtime/Graphics/Blitter/Blitter.h"
#include "Runtime/Graphics/Format.h"
#include "Runtime/Graphics/ImagePixels.h"
#include "Runtime/Graphics/TextureDecompression.h"
#include "Runtime/Logging/LogAssert.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

// The whitelist behind each buffer made here: InitializeImage and SetImage leave an image without
// pixels when its format is not listed, and the legacy view constructor leaves its pointer null.
bool CheckImageFormatValid(int32_t width, int32_t height, GraphicsFormat format)
{
    if (width <= 0 || height <= 0)
        return false;
    switch (format)
    {
        case kFormatR8_UNorm: case kFormatRG8_UNorm: case kFormatRGB8_UNorm: case kFormatRGBA8_UNorm:
        case kFormatR16_UNorm: case kFormatR16_SFloat: case kFormatRG16_SFloat: case kFormatRGBA16_SFloat:
        case kFormatR32_SFloat: case kFormatRG32_SFloat: case kFormatRGB32_SFloat: case kFormatRGBA32_SFloat:
        case kFormatAlpha8_UNorm: case kFormatBGR8_UNorm: case kFormatBGRA8_UNorm: case kFormatRGBA4_UNorm:
        case kFormatBGRA4_UNorm: case kFormatB5G6R5_UNorm: case kFormatRGB9E5_UFloat: case kFormatARGB8_UNorm:
        case kFormatARGB32_SFloat: case kFormatYUV:
            return true;
        default:
            return false;
    }
}

// ---- ImageReference --------------------------------------------------------------

ImageReference::ImageReference(int32_t width, int32_t height, int32_t rowBytes, GraphicsFormat format, void* image)
    : m_Format(GetLinearFormat(format)), m_Width(width), m_Height(height), m_RowBytes(rowBytes),
      m_Image(static_cast<uint8_t*>(image))
{
}

ImageReference::ImageReference(int32_t width, int32_t height, int32_t rowBytes, TextureFormat format, void* image)
    : m_Format(GetGraphicsFormat(format, kTexColorSpaceLinear)), m_Width(width), m_Height(height), m_RowBytes(rowBytes)
{
    // The size and row fields are set even when this check fails, so callers have to test
    // GetImageData rather than the width.
    if (image != nullptr && CheckImageFormatValid(width, height, m_Format))
        m_Image = static_cast<uint8_t*>(image);
}

TextureFormat ImageReference::GetOldTextureFormat() const { return GetTextureFormat(m_Format); }

ImageReference ImageReference::ClipImage(int32_t x, int32_t y, int32_t width, int32_t height) const
{
    if (m_Image == nullptr)
        return ImageReference(0, 0, 0, m_Format, nullptr);
    // The origin is clamped first and the extent is then measured from it: width 5 at x = 6 in an
    // image 8 wide gives x0 = 6 and w = min(11, 8) - 6 = 2. The sums are 64-bit so that a huge
    // width cannot overflow, and the outer max turns a negative extent into 0.
    const int32_t x0 = x < 0 ? 0 : std::min(x, m_Width);
    const int32_t y0 = y < 0 ? 0 : std::min(y, m_Height);
    const int64_t w = std::max<int64_t>(std::min<int64_t>(int64_t(x0) + width, m_Width) - x0, 0);
    const int64_t h = std::max<int64_t>(std::min<int64_t>(int64_t(y0) + height, m_Height) - y0, 0);
    // The clip shares the parent's pixels and keeps its row bytes, since the next row still lies
    // one full parent row further on. It must not outlive the parent's buffer.
    return ImageReference(int32_t(w), int32_t(h), m_RowBytes, m_Format,
                          m_Image + GetRowSize(x0, m_Format) + ptrdiff_t(m_RowBytes) * y0);
}

namespace
{
    const GraphicsFormat kScalingWorkingFormats[] = {
        kFormatAlpha8_UNorm, kFormatRGB8_UNorm, kFormatBGR8_UNorm, kFormatRGBA8_UNorm, kFormatBGRA8_UNorm,
        kFormatARGB8_UNorm, kFormatR16_UNorm, kFormatRGB32_SFloat, kFormatARGB32_SFloat, kFormatRGBA32_SFloat,
    };

    // Picks the format to scale in, taking the first list entry that fits. The source's format
    // fits whenever it is listed, the destination's only if no alpha is lost by it: RGBA8 to RGB8
    // passes over the RGB8 entry and works in RGBA8, and the final copy drops the alpha.
    GraphicsFormat ChooseScalingFormat(GraphicsFormat src, GraphicsFormat dst)
    {
        const bool destinationKeepsAlpha = !HasAlphaChannel(src) || HasAlphaChannel(dst);
        for (GraphicsFormat w : kScalingWorkingFormats)
            if (w == src || (w == dst && destinationKeepsAlpha))
                return w;
        // Packed 16-bit pixels without a listed match are widened to 8-bit channels. The tests run
        // in order, so a pair of RGBA4 and BGRA4 works in ARGB8.
        if (src == kFormatBGRA4_UNorm || dst == kFormatBGRA4_UNorm)
            return kFormatARGB8_UNorm;
        if (src == kFormatRGBA4_UNorm || dst == kFormatRGBA4_UNorm)
            return kFormatRGBA8_UNorm;
        if (src == kFormatB5G6R5_UNorm || dst == kFormatB5G6R5_UNorm)
            return kFormatRGB8_UNorm;
        return kFormatNone;
    }

    // The shared body of the blit members and FlipImageY.
    void BlitImageDispatch(const ImageReference& src, ImageReference& dst, int32_t x, int32_t y, ImageBlitMode mode, bool flip,
                           TextureColorSpace colorSpace)
    {
        if (src.GetImageData() == nullptr || dst.GetImageData() == nullptr)
            return;
        // An offset blit does not scale: the mode is not consulted once x or y is non-zero.
        if (x != 0 || y != 0)
        {
            if (flip)
                blitkit::BlitImageFlipY(src, dst, x, y);
            else
                blitkit::BlitImage(src, dst, x, y);
            return;
        }
        if (mode == kImageBlitCopy || mode == kImageBlitPointScale || mode == kImageBlitBilinearScale)
        {
            if (flip)
                blitkit::BlitImageFlipY(src, dst, mode);
            else
                blitkit::BlitImage(src, dst, mode);
            return;
        }
        if (mode != kImageBlitHighQualityScale)
            return;
        const GraphicsFormat w = ChooseScalingFormat(src.GetFormat(), dst.GetFormat());
        // Equal sizes need only a converting copy. This test comes before the kFormatNone error,
        // so pairs without a working format, such as R8 to RG8, still pass when no scaling is
        // needed.
        if (src.GetWidth() == dst.GetWidth() && src.GetHeight() == dst.GetHeight())
            blitkit::BlitImage(src, dst, kImageBlitCopy);
        else if (w == kFormatNone)
        {
            ErrorStringMsg("High-quality scaling between formats %d -> %d is not supported", int(src.GetFormat()),
                           int(dst.GetFormat()));
            return;
        }
        else if (w != src.GetFormat() && w != dst.GetFormat())
        {
            // Convert to w, scale between two images of w, convert to the destination. Both
            // buffers are checked before any pixel is written, so a failed allocation leaves the
            // destination as it was.
            Image from(src.GetWidth(), src.GetHeight(), w);
            Image to(dst.GetWidth(), dst.GetHeight(), w);
            if (from.GetImageData() == nullptr || to.GetImageData() == nullptr)
                return;
            blitkit::BlitImage(src, from, kImageBlitCopy);
            BlitScaleStbImageImpl(from, to, colorSpace);
            blitkit::BlitImage(to, dst, kImageBlitCopy);
        }
        else if (w == src.GetFormat() && w != dst.GetFormat())
        {
            Image to(dst.GetWidth(), dst.GetHeight(), w);
            if (to.GetImageData() == nullptr)
                return;
            BlitScaleStbImageImpl(src, to, colorSpace);
            blitkit::BlitImage(to, dst, kImageBlitCopy);
        }
        else if (w != src.GetFormat())
        {
            // The cases above leave only w equal to the destination's format here, so the scaler
            // can write straight into dst.
            Image from(src.GetWidth(), src.GetHeight(), w);
            if (from.GetImageData() == nullptr)
                return;
            blitkit::BlitImage(src, from, kImageBlitCopy);
            BlitScaleStbImageImpl(from, dst, colorSpace);
        }
        else
            BlitScaleStbImageImpl(src, dst, colorSpace);
        if (flip)
            blitkit::FlipImageY(dst);
    }
}

void ImageReference::BlitImage(const ImageReference& src, ImageBlitMode mode)
{
    BlitImageDispatch(src, *this, 0, 0, mode, false, kTexColorSpaceLinear);
}

void ImageReference::BlitImage(int32_t x, int32_t y, const ImageReference& src)
{
    BlitImageDispatch(src, *this, x, y, kImageBlitCopy, false, kTexColorSpaceLinear);
}

void ImageReference::BlitImageFlipY(int32_t x, int32_t y, const ImageReference& src)
{
    BlitImageDispatch(src, *this, x, y, kImageBlitCopy, true, kTexColorSpaceLinear);
}

void ImageReference::FlipImageY()
{
    if (m_Image != nullptr)
        blitkit::FlipImageY(*this);
}

void ImageReference::ClearImage(const ColorRGBA32& color, ImageClearMode mode)
{
    if (m_Image != nullptr)
        blitkit::ClearImage(*this, color, mode);
}

void ImageReference::ClearImage(const ColorRGBAf& color, ImageClearMode mode)
{
    if (m_Image == nullptr)
        return;
    // These formats take the float colour as it is. The others go through ConvertColorToRGBA32,
    // where a channel of 2.5 is clamped to 255.
    if (IsFloatFormat(m_Format) || IsHalfFormat(m_Format) || m_Format == kFormatRGB9E5_UFloat)
        blitkit::ClearImageFloat(*this, color, mode);
    else
        blitkit::ClearImage(*this, ConvertColorToRGBA32(color), mode);
}

// ---- Image -----------------------------------------------------------------------

Image::Image(int32_t width, int32_t height, GraphicsFormat format, MemLabelId label) : m_Label(label)
{
    InitializeImage(width, height, 0, format);
}

Image::Image(int32_t width, int32_t height, TextureFormat format, MemLabelId label) : m_Label(label)
{
    InitializeImage(width, height, 0, GetGraphicsFormat(format, kTexColorSpaceLinear));
}

Image::~Image() { Free(); }

// Resets the pointer so that a second call does nothing, but leaves the size fields alone; callers
// that change the shape set them separately.
void Image::Free()
{
    if (m_Image != nullptr)
        ZELTO_FREE(m_Label, m_Image);
    m_Image = nullptr;
}

void Image::Allocate(int32_t height, int32_t rowBytes)
{
    Free();
    uint64_t bytes = 0;
    if (height <= 0 || rowBytes <= 0 || __builtin_mul_overflow(uint64_t(height), uint64_t(rowBytes), &bytes))
        return;
    m_Image = static_cast<uint8_t*>(ZELTO_MALLOC_ALIGNED_NULL(m_Label, size_t(bytes), 16));
    if (m_Image == nullptr)
        ErrorStringMsg("Could not allocate an image of %d x %d bytes", height, rowBytes);
}

// Drops the old buffer and records the new shape before checking it, so a refused request leaves
// the requested size and format with no pixels. The given row bytes are a minimum: a packed row of
// 15 bytes with rowBytes 16 is stored with 16, and 0 asks for packed rows.
void Image::InitializeImage(int32_t width, int32_t height, int32_t rowBytes, GraphicsFormat format)
{
    Free();
    m_Width = width;
    m_Height = height;
    m_Format = format;
    const int32_t packed = GetRowSize(width, format);
    m_RowBytes = std::max(rowBytes, packed);
    if (!CheckImageFormatValid(width, height, format))
        return;
    if (packed == 0)
    {
        ErrorStringMsg("Image of width %d is too large for format %d", width, int(format));
        return;
    }
    Allocate(height, m_RowBytes);
}

// Reuses the buffer when the new shape fits in it. The capacity compared is the current height
// times row bytes, not the size once allocated, so an image taken from 100 rows to 40 and back to
// 100 gets a new buffer on the way back.
void Image::SetImage(int32_t width, int32_t height, GraphicsFormat format, bool shrink)
{
    const int32_t rowBytes = GetRowSize(width, format);
    const uint64_t needed = uint64_t(height > 0 ? height : 0) * uint64_t(rowBytes > 0 ? rowBytes : 0);
    const uint64_t current = uint64_t(m_Height > 0 ? m_Height : 0) * uint64_t(m_RowBytes > 0 ? m_RowBytes : 0);
    const bool keepValid = CheckImageFormatValid(width, height, format) && rowBytes > 0;
    if (format != kFormatNone && m_Format != kFormatNone && m_Image != nullptr && keepValid && current >= needed)
    {
        m_Width = width;
        m_Height = height;
        m_Format = format;
        m_RowBytes = rowBytes;
        // A buffer that is larger than needed falls through when shrink is set, to be freed and
        // allocated again at the exact size.
        if (!(current > needed && shrink))
            return;
    }
    m_Width = width;
    m_Height = height;
    m_Format = format;
    m_RowBytes = rowBytes;
    Free();
    if (format != kFormatNone && keepValid)
        Allocate(height, rowBytes);
}

void Image::CopyImage(const ImageReference& src, bool shrink)
{
    // Copying onto itself must stop here: SetImage could change the row bytes of, or free, the
    // buffer that is also the source.
    if (&src == this)
        return;
    SetImage(src.GetWidth(), src.GetHeight(), src.GetFormat(), shrink);
    if (m_Image != nullptr && src.GetImageData() != nullptr)
        blitkit::BlitImage(src, *this, kImageBlitCopy);
}

// ---- Mip conversion --------------------------------------------------------------

void ConvertMipmap(GraphicsFormat srcFormat, const uint8_t* src, GraphicsFormat dstFormat, uint8_t* dst, int32_t dstRowBytes,
                   int32_t width, int32_t height, int32_t depth)
{
    if (src == nullptr || dst == nullptr || width <= 0 || height <= 0)
        return;
    if (IsCompressedFormat(srcFormat))
    {
        // The caller's source holds exactly one mip of the format.
        DecompressNativeTextureFormat(srcFormat, dstFormat, width, height, src, size_t(ComputeMipmapSize(width, height, srcFormat)), width, height,
                                      dst);
        return;
    }
    const int32_t srcRowBytes = GetRowSize(width, srcFormat);
    const uint64_t srcStep = ComputeMipmapSize(width, height, srcFormat);
    const uint64_t dstStep = ComputeMipmapSize(width, height, dstFormat);
    for (int32_t slice = 0; slice < depth; ++slice)
    {
        // The legacy format selects the view constructor that checks the format, so an unsupported
        // one yields an empty view. The const_cast only serves the pointer type of the view, which
        // is itself const.
        const ImageReference from(width, height, srcRowBytes, GetTextureFormat(srcFormat), const_cast<uint8_t*>(src));
        ImageReference to(width, height, dstRowBytes, GetTextureFormat(dstFormat), dst);
        blitkit::BlitImage(from, to, kImageBlitCopy);
        src += srcStep;
        dst += dstStep;
    }
}

void ConvertMipmap(GraphicsFormat srcFormat, const uint8_t* src, GraphicsFormat dstFormat, uint8_t* dst, int32_t width,
                   int32_t height, int32_t depth)
{
    ConvertMipmap(srcFormat, src, dstFormat, dst, GetRowSize(width, dstFormat), width, height, depth);
}

// ---- Legacy sizes ----------------------------------------------------------------

uint64_t CalculateImageSize(int32_t width, int32_t height, TextureFormat format)
{
    if (width < 1 || height < 1)
        return 0;
    const uint64_t w = uint64_t(width), h = uint64_t(height);
    auto ceilDiv = [](uint64_t a, uint64_t b) { return (a + b - 1) / b; };
    // Returns 0 when either multiplication overflows, so 0 stands for both an empty and an
    // unrepresentable size.
    auto product = [](uint64_t a, uint64_t b, uint64_t c) -> uint64_t {
        uint64_t ab = 0, abc = 0;
        if (__builtin_mul_overflow(a, b, &ab) || __builtin_mul_overflow(ab, c, &abc))
            return 0;
        return abc;
    };
    switch (format)
    {
        // Block formats round each side up to whole blocks: DXT1 at 5 x 5 takes 2 x 2 blocks of 8
        // bytes, 32 in all.
        case kTexFormatDXT1: case kTexFormatBC4: case kTexFormatETC_RGB4: case kTexFormatEAC_R:
        case kTexFormatEAC_R_SIGNED: case kTexFormatETC2_RGB: case kTexFormatETC2_RGBA1:
            return product(ceilDiv(w, 4), ceilDiv(h, 4), 8);
        case kTexFormatDXT3: case kTexFormatDXT5: case kTexFormatBC6H: case kTexFormatBC7: case kTexFormatBC5:
        case kTexFormatEAC_RG: case kTexFormatEAC_RG_SIGNED: case kTexFormatETC2_RGBA8: case kTexFormatASTC_4x4:
        case kTexFormatASTC_HDR_4x4:
            return product(ceilDiv(w, 4), ceilDiv(h, 4), 16);
        // PVRTC is counted as at least 2 x 2 blocks: a 1 x 1 image in the 2-bit format counts as
        // 16 x 8, giving 16 x 2 = 32 bytes.
        case kTexFormatPVRTC_RGB2: case kTexFormatPVRTC_RGBA2:
            return product(ceilDiv(std::max<uint64_t>(w, 16), 8) * 8, ceilDiv(std::max<uint64_t>(h, 8), 4), 1);
        case kTexFormatPVRTC_RGB4: case kTexFormatPVRTC_RGBA4:
            return product(ceilDiv(std::max<uint64_t>(w, 8), 4), ceilDiv(std::max<uint64_t>(h, 8), 4), 8);
        case kTexFormatASTC_5x5: case kTexFormatASTC_HDR_5x5: return product(ceilDiv(w, 5), ceilDiv(h, 5), 16);
        case kTexFormatASTC_6x6: case kTexFormatASTC_HDR_6x6: return product(ceilDiv(w, 6), ceilDiv(h, 6), 16);
        case kTexFormatASTC_8x8: case kTexFormatASTC_HDR_8x8: return product(ceilDiv(w, 8), ceilDiv(h, 8), 16);
        case kTexFormatASTC_10x10: case kTexFormatASTC_HDR_10x10: return product(ceilDiv(w, 10), ceilDiv(h, 10), 16);
        case kTexFormatASTC_12x12: case kTexFormatASTC_HDR_12x12: return product(ceilDiv(w, 12), ceilDiv(h, 12), 16);
        case kTexFormatYUY2: return product(w, h, 2);
        default: return product(h, w, GetBytesFromTextureFormat(format));
    }
}

// Adds up the levels before mip: for DXT1 at 8 x 8, mip 2 starts at 32 + 8 = 40. A sum that
// overflows gives 0.
uint64_t CalculateMipMapOffset(int32_t width, int32_t height, TextureFormat format, int32_t mip)
{
    if (width == 0 || height == 0)
        return 0;
    uint64_t total = 0;
    for (int32_t i = 0; i < mip; ++i)
    {
        // Sides halve down to 1. The test on i keeps the shift below 32, from where it would be
        // undefined for a 32-bit int.
        const int32_t w = i >= 31 ? 1 : std::max(width >> i, 1);
        const int32_t h = i >= 31 ? 1 : std::max(height >> i, 1);
        if (__builtin_add_overflow(total, CalculateImageSize(w, h, format), &total))
            return 0;
    }
    return total;
}

uint64_t CalculateImageSizeWithMipCount(int32_t width, int32_t height, TextureFormat format, int32_t mipCount)
{
    return CalculateMipMapOffset(width, height, format, mipCount);
}

static int32_t FloorLog2(int64_t v)
{
    if (v <= 0)
        return -1;
    int32_t r = 0;
    while (v > 1)
    {
        v >>= 1;
        ++r;
    }
    return r;
}

uint64_t CalculateImageMipMapSize(int32_t width, int32_t height, TextureFormat format)
{
    // A full chain has floor(log2(longest side)) + 1 levels: 8 x 2 gives 4, namely 8 x 2, 4 x 1, 2
    // x 1 and 1 x 1. FloorLog2 returns -1 for 0 or less, and the max lifts that case to one level.
    const int32_t levels = std::max(FloorLog2(std::max(width, height)) + 1, 1);
    return CalculateMipMapOffset(width, height, format, levels);
}

int32_t CalculateMipMapCount3D(int32_t width, int32_t height, int32_t depth)
{
    return FloorLog2(std::max(std::max(width, height), depth)) + 1;
}

// ---- Padding and compressed copies ---------------------------------------------

void PadImageBorder(ImageReference& image, int32_t usedWidth, int32_t usedHeight)
{
    uint8_t* data = image.GetImageData();
    const int32_t width = image.GetWidth(), height = image.GetHeight();
    // A used size of 0 would make usedWidth - 1 or usedHeight - 1 below point before the image, so
    // it is refused.
    if (data == nullptr || usedWidth < 1 || usedHeight < 1 || usedWidth > width || usedHeight > height)
        return;
    const int32_t P = GetRowSize(1, image.GetFormat());
    if (P <= 0)
        return;
    if (usedWidth < width)
        for (int32_t y = 0; y < usedHeight; ++y)
        {
            uint8_t* row = image.GetRowPtr(y);
            for (int32_t x = usedWidth; x < width; ++x)
                std::memcpy(row + ptrdiff_t(x) * P, row + ptrdiff_t(usedWidth - 1) * P, size_t(P));
        }
    if (usedHeight < height)
    {
        // Each unused row takes the used part of the last used row, then repeats that row's last
        // used pixel up to the right edge, which fills the corner.
        const uint8_t* last = image.GetRowPtr(usedHeight - 1);
        for (int32_t y = usedHeight; y < height; ++y)
        {
            uint8_t* row = image.GetRowPtr(y);
            std::memcpy(row, last, size_t(usedWidth) * P);
            for (int32_t x = usedWidth; x < width; ++x)
                std::memcpy(row + ptrdiff_t(x) * P, last + ptrdiff_t(usedWidth - 1) * P, size_t(P));
        }
    }
}

void BlitCopyCompressedImage(GraphicsFormat format, const uint8_t* src, int32_t srcWidth, int32_t srcHeight, uint8_t* dst,
                             int32_t dstWidth, int32_t dstHeight, bool zeroRest)
{
    // S is the bytes per block and B the block side in pixels, applied to both directions.
    // Refusing zero also protects the divisions below.
    const int64_t S = GetBlockSize(format), B = GetBlockWidth(format);
    if (src == nullptr || dst == nullptr || S == 0 || B == 0 || srcWidth <= 0 || srcHeight <= 0)
        return;
    // With 8-byte blocks of side 4, a 5 x 5 source in a 16 x 16 destination has srcRow 16, dstRow
    // 32 and 2 block rows against 4. zeroRest then clears 16 bytes after each copied row and the
    // last 64 bytes.
    const int64_t srcRow = S * ((srcWidth + B - 1) / B), dstRow = S * ((dstWidth + B - 1) / B);
    const int64_t blockRows = (srcHeight + B - 1) / B, dstBlockRows = (dstHeight + B - 1) / B;
    if (dstRow < srcRow || dstBlockRows < blockRows)
        return;  // the destination must be at least as large
    for (int64_t r = 0; r < blockRows; ++r)
    {
        std::memcpy(dst + r * dstRow, src + r * srcRow, size_t(srcRow));
        if (zeroRest)
            std::memset(dst + r * dstRow + srcRow, 0, size_t(dstRow - srcRow));
    }
    if (zeroRest)
        std::memset(dst + blockRows * dstRow, 0, size_t((dstBlockRows - blockRows) * dstRow));
}
