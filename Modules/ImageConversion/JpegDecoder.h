#pragma once
// JpegDecoder: JPEG files through libjpeg-turbo into RGB24, RGBA32, ARGB32,
// BGR24 or BGRA32 pixels, read from the user context in blocks of at most
// 64 KiB.
//
// Failures (ImageDecoder): libjpeg errors return through the decoder's
// recovery point after libjpeg prints its message. A file that ends before
// its end-of-image marker, and data the library reports as corrupt (a
// warning it would otherwise paper over with grey pixels), set the error
// flag too. Header sizes over the decode limits fail before the library
// allocates its buffers, and the library's own memory is capped.
#include "Modules/ImageConversion/ImageDecoder.h"

struct jpeg_decompress_struct;
struct JpegErrorRecord;

class JpegDecoder final : public ImageDecoder
{
public:
    JpegDecoder() = default;
    ~JpegDecoder() override;

    void DecodePixelsImpl(uint8_t* destination, uint32_t stride, bool flip, TextureFormat format) override;

private:
    void InitDecoder() override;
    void Cleanup();
    bool SourceFailed() const;

    jpeg_decompress_struct* m_Info = nullptr;
    JpegErrorRecord* m_Error = nullptr;
};
