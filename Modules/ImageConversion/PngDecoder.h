#pragma once
// PngDecoder: PNG files through libpng into 8-bit ARGB32, RGBA32 or BGRA32
// pixels: 16-bit channels cut to 8, palette and grey expanded to colour,
// transparency chunks turned into alpha, opaque alpha added where the file
// has none, and a gamma chunk corrected for a screen gamma of 2.0.
//
// Failures (ImageDecoder): libpng errors return through the decoder's
// recovery point; header sizes over the decode limits, a header promising
// more pixel data than the file's bytes can hold, and a file that ends before
// its last row all set the error flag. CRC mismatches are errors (libpng's
// default handling), so a damaged file is not shown as a good one.
#include "Modules/ImageConversion/ImageDecoder.h"

struct png_struct_def;
struct png_info_def;

class PngDecoder final : public ImageDecoder
{
public:
    PngDecoder() = default;
    ~PngDecoder() override;

    void DecodePixelsImpl(uint8_t* destination, uint32_t stride, bool flip, TextureFormat format) override;

    // The libpng read callback: exactly the requested count, else the libpng
    // error "Read Error".
    static void LibpngReadFuncWrapper(png_struct_def* png, uint8_t* destination, size_t count);

private:
    void InitDecoder() override;
    void Destroy();
    void Fail();

    png_struct_def* m_Png = nullptr;
    png_info_def* m_Info = nullptr;
    uint8_t** m_Rows = nullptr;
};
