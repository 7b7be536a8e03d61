#include "Modules/ImageConversion/PngDecoder.h"

#include "Modules/ImageConversion/ImageDecodeLimits.h"
#include "Runtime/Allocator/MemoryMacros.h"

#include <png.h>

#include <csetjmp>

namespace
{
    // The display gamma the decoded pixels are meant for: the usual one.
    constexpr double kPngScreenGamma = 2.2;

    // Deflate never expands data by more than this factor, so a file whose
    // header promises more filtered row bytes than this many times its size
    // is truncated; refusing it early keeps it from sizing a texture.
    constexpr uint64_t kDeflateMaxRatio = 1032;

    void LibpngReadWarningFunc(png_structp, png_const_charp) {}

    // Bytes of filtered rows of a non-interlaced image (the least an image
    // of this header can have; interlacing only adds filter bytes).
    uint64_t MinimumRowBytes(uint32_t width, uint32_t height, int bitDepth, int colorType)
    {
        int channels = 1;
        if (colorType == PNG_COLOR_TYPE_RGB)
            channels = 3;
        else if (colorType == PNG_COLOR_TYPE_GRAY_ALPHA)
            channels = 2;
        else if (colorType == PNG_COLOR_TYPE_RGB_ALPHA)
            channels = 4;
        const uint64_t bits = uint64_t(width) * uint64_t(channels) * uint64_t(bitDepth);
        return uint64_t(height) * ((bits + 7) / 8 + 1);
    }
}

PngDecoder::~PngDecoder()
{
    Destroy();
}

void PngDecoder::Destroy()
{
    if (m_Rows != nullptr)
    {
        ZELTO_FREE(kMemTexture, m_Rows);
        m_Rows = nullptr;
    }
    if (m_Png != nullptr)
        png_destroy_read_struct(&m_Png, m_Info != nullptr ? &m_Info : nullptr, nullptr);
    m_Png = nullptr;
    m_Info = nullptr;
}

void PngDecoder::Fail()
{
    SetError();
    Destroy();
}

void PngDecoder::LibpngReadFuncWrapper(png_struct_def* png, uint8_t* destination, size_t count)
{
    const UserContext* context = static_cast<const UserContext*>(png_get_io_ptr(png));
    if (context->read(context->userData, destination, count) != count)
        png_error(png, "Read Error");
}

void PngDecoder::InitDecoder()
{
    m_Png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, &LibpngReadWarningFunc);
    if (m_Png == nullptr)
    {
        Fail();
        return;
    }
    m_Info = png_create_info_struct(m_Png);
    if (m_Info == nullptr)
    {
        Fail();
        return;
    }
    if (setjmp(png_jmpbuf(m_Png)))
    {
        Fail();
        return;
    }
    // libpng refuses larger headers itself, before any row buffer exists.
    png_set_user_limits(m_Png, kMaxDecodedImageSide, kMaxDecodedImageSide);
    png_set_read_fn(m_Png, const_cast<UserContext*>(&GetUserContext()), &PngDecoder::LibpngReadFuncWrapper);
    png_read_info(m_Png, m_Info);
    png_uint_32 width = 0, height = 0;
    int bitDepth = 0, colorType = 0;
    if (png_get_IHDR(m_Png, m_Info, &width, &height, &bitDepth, &colorType, nullptr, nullptr, nullptr) == 0 ||
        !IsDecodedImageSizeAllowed(width, height) ||
        (GetSourceSize() != 0 && MinimumRowBytes(width, height, bitDepth, colorType) > kDeflateMaxRatio * GetSourceSize()))
    {
        Fail();
        return;
    }
    SetSize(width, height);
}

void PngDecoder::DecodePixelsImpl(uint8_t* destination, uint32_t stride, bool flip, TextureFormat format)
{
    if (HasError() || m_Png == nullptr)
        return;
    if (setjmp(png_jmpbuf(m_Png)))
    {
        Fail();
        return;
    }
    png_uint_32 width = 0, height = 0;
    int bitDepth = 0, colorType = 0;
    png_get_IHDR(m_Png, m_Info, &width, &height, &bitDepth, &colorType, nullptr, nullptr, nullptr);
    const bool hasAlpha = (colorType & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(m_Png, m_Info, PNG_INFO_tRNS) != 0;
    // libpng swaps the alpha of the file before it adds a filler, so ARGB
    // adds its opaque alpha in front and swaps only an alpha the file has.
    switch (format)
    {
        case kTexFormatBGRA32:
            png_set_bgr(m_Png);
            if (!hasAlpha)
                png_set_add_alpha(m_Png, 0xFF, PNG_FILLER_AFTER);
            break;
        case kTexFormatARGB32:
            if (!hasAlpha)
                png_set_add_alpha(m_Png, 0xFF, PNG_FILLER_BEFORE);
            png_set_swap_alpha(m_Png);
            break;
        case kTexFormatRGBA32:
            if (!hasAlpha)
                png_set_add_alpha(m_Png, 0xFF, PNG_FILLER_AFTER);
            break;
        default:
            Fail();
            return;
    }
    png_set_strip_16(m_Png);
    png_set_packing(m_Png);
    if (colorType == PNG_COLOR_TYPE_PALETTE)
        png_set_expand(m_Png);
    if ((colorType & PNG_COLOR_MASK_COLOR) == 0 && bitDepth < 8)
        png_set_expand(m_Png);
    if (png_get_valid(m_Png, m_Info, PNG_INFO_tRNS) != 0)
        png_set_expand(m_Png);
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(m_Png);
    // Pixels are taken as the usual encoding (gamma 1/2.2) expects them: a
    // file stored that way decodes unchanged, one stored otherwise is brought
    // to it. A screen gamma of 2.0 would darken every common file.
    double fileGamma = 0.0;
    if (png_get_gAMA(m_Png, m_Info, &fileGamma) != 0)
        png_set_gamma(m_Png, kPngScreenGamma, fileGamma);
    const int passes = png_set_interlace_handling(m_Png);
    png_read_update_info(m_Png, m_Info);
    // The transformed row must be exactly the destination's pixel row.
    if (png_get_rowbytes(m_Png, m_Info) != size_t(width) * 4 || width != GetWidth() || height != GetHeight())
    {
        Fail();
        return;
    }

    m_Rows = static_cast<uint8_t**>(ZELTO_MALLOC_NULL(kMemTexture, sizeof(uint8_t*) * height));
    if (m_Rows == nullptr)
    {
        Fail();
        return;
    }
    for (png_uint_32 i = 0; i < height; ++i)
    {
        const png_uint_32 row = flip ? height - 1 - i : i;
        m_Rows[i] = destination + size_t(stride) * row;
    }
    for (int pass = 0; pass < passes; ++pass)
        png_read_rows(m_Png, m_Rows, nullptr, height);
    ZELTO_FREE(kMemTexture, m_Rows);
    m_Rows = nullptr;
    png_read_end(m_Png, nullptr);
}
