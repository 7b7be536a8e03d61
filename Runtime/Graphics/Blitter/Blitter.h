#pragma once
// The CPU image blitter: copies, converts, scales (point and bilinear),
// flips and clears images described by ImageReference. Conversions go
// through the remap table (BlitterRemap.h).
//
// Contract:
// - Nothing returns a status: failures are logged as errors and leave the
//   destination untouched; empty or data-less images return at once without
//   a message.
// - Refused: a format with no blit layout record (its pixel size is not
//   known to the blitter), a pair of layouts with no usable converter, and
//   scaling where either image is 32768 pixels or more on a side (the
//   16.16 fixed-point steps would overflow).
// - Any number of threads may blit at once, each with its own images; the
//   remap table is built once, on first use, under a once-guard.
// - A blit allocates at most its row buffers and one converter buffer (the
//   temporary label) and frees them before it returns.
#include "Runtime/Graphics/Blitter/BlitterRemap.h"
#include "Runtime/Graphics/Image.h"

namespace blitkit
{
    // Largest side a scaled blit accepts (s << 16 must fit in 32 bits).
    constexpr int32_t kMaxScaledBlitSize = 32767;

    void BlitImage(const ImageReference& src, ImageReference& dst, ImageBlitMode mode);
    void BlitImage(const ImageReference& src, ImageReference& dst, int32_t x, int32_t y);
    void BlitImageFlipY(const ImageReference& src, ImageReference& dst, ImageBlitMode mode);
    void BlitImageFlipY(const ImageReference& src, ImageReference& dst, int32_t x, int32_t y);

    void BlitImageRemapNoScale(const ImageReference& src, ImageReference& dst);
    void BlitImageRemapScale(const ImageReference& src, ImageReference& dst, ImageBlitMode mode);
    void BlitImageFloat(const ImageReference& src, ImageReference& dst, ImageBlitMode mode);
    void BlitBilinearFloat(const ImageReference& src, ImageReference& dst);

    Blitter GetIntegerBlitter(GraphicsFormat src, GraphicsFormat dst, ImageBlitMode mode);
    Blitter GetIntegerBlitterScale(GraphicsFormat src, GraphicsFormat dst);
    Blitter GetIntegerBlitterBilinearScale(GraphicsFormat src, GraphicsFormat dst);

    void ClearImage(ImageReference& image, const ColorRGBA32& color, ImageClearMode mode);
    void ClearImageFloat(ImageReference& image, const ColorRGBAf& color, ImageClearMode mode);
    void FlipImageY(ImageReference& image);

    // Stretchers: one destination row each.
    void inner_stretch(const InnerInfo& info);
    void StretchBilinearARGB8888(const InnerInfo& info);
    void StretchBilinearI8(const InnerInfo& info);
    void StretchBilinearRGB565(const InnerInfo& info);
    void StretchBilinearRGB888(const InnerInfo& info);
    void StretchBilinearARGB4444(const InnerInfo& info);
    void StretchBilinearRG88(const InnerInfo& info);
    void StretchBilinearR16(const InnerInfo& info);
}
