#pragma once
// CPU images: ImageReference, a view onto rows of pixels owned elsewhere,
// and Image, the same view owning its buffer; their blits, flips, clears and
// clipping; the legacy byte-size arithmetic; mip-level conversion.
//
// Contract:
// - A view never owns its pixels; a null pixel pointer is an empty image on
//   which every operation does nothing. Views carry the linear form of their
//   format.
// - An Image owns a 16-byte aligned buffer of height x row bytes under its
//   memory label (the image label). It has no buffer when its format is not
//   a valid image format, when the size is not positive, or when the buffer
//   would not fit (row bytes beyond 32 bits; the whole size computed in 64
//   bits): such sizes are refused with an error, never wrapped around.
// - One thread at a time per image; images themselves hold no shared state.
//   Scaled blits of mode 3 allocate at most two temporary images.
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Graphics/GraphicsFormat.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Math/Color.h"

#include <cstdint>

enum ImageBlitMode : int32_t
{
    kImageBlitCopy = 0,
    kImageBlitPointScale = 1,
    kImageBlitBilinearScale = 2,
    kImageBlitHighQualityScale = 3,
};

enum ImageClearMode : int32_t
{
    kImageClearColor = 1,
    kImageClearAlpha = 2,
    kImageClearAll = 3,
};

class ImageReference
{
public:
    ImageReference() = default;
    ImageReference(int32_t width, int32_t height, int32_t rowBytes, GraphicsFormat format, void* image);
    // The legacy value's linear format; the view is empty unless the pointer
    // is set and CheckImageFormatValid holds.
    ImageReference(int32_t width, int32_t height, int32_t rowBytes, TextureFormat format, void* image);

    GraphicsFormat GetFormat() const { return m_Format; }
    TextureFormat GetOldTextureFormat() const;
    int32_t GetWidth() const { return m_Width; }
    int32_t GetHeight() const { return m_Height; }
    int32_t GetRowBytes() const { return m_RowBytes; }
    uint8_t* GetImageData() const { return m_Image; }
    uint8_t* GetRowPtr(int32_t y) const { return m_Image + ptrdiff_t(m_RowBytes) * y; }

    ImageReference ClipImage(int32_t x, int32_t y, int32_t width, int32_t height) const;

    void BlitImage(const ImageReference& src, ImageBlitMode mode = kImageBlitCopy);
    void BlitImage(int32_t x, int32_t y, const ImageReference& src);
    void BlitImageFlipY(int32_t x, int32_t y, const ImageReference& src);
    void FlipImageY();
    void ClearImage(const ColorRGBA32& color, ImageClearMode mode = kImageClearAll);
    void ClearImage(const ColorRGBAf& color, ImageClearMode mode = kImageClearAll);

protected:
    GraphicsFormat m_Format = kFormatNone;
    int32_t m_Width = 0;
    int32_t m_Height = 0;
    int32_t m_RowBytes = 0;
    uint8_t* m_Image = nullptr;
};

class Image : public ImageReference
{
public:
    explicit Image(MemLabelId label = kMemImage) : m_Label(label) {}
    // The GraphicsFormat form keeps the format as given (not its linear form).
    Image(int32_t width, int32_t height, GraphicsFormat format, MemLabelId label = kMemImage);
    Image(int32_t width, int32_t height, TextureFormat format, MemLabelId label = kMemImage);
    ~Image();
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    void InitializeImage(int32_t width, int32_t height, int32_t rowBytes, GraphicsFormat format);
    // Reshapes; keeps the buffer when it is large enough unless shrink asks
    // for an exact one.
    void SetImage(int32_t width, int32_t height, GraphicsFormat format, bool shrink);
    void CopyImage(const ImageReference& src, bool shrink = false);

private:
    void Allocate(int32_t height, int32_t rowBytes);
    void Free();

    MemLabelId m_Label;
};

bool CheckImageFormatValid(int32_t width, int32_t height, GraphicsFormat format);

void ConvertMipmap(GraphicsFormat srcFormat, const uint8_t* src, GraphicsFormat dstFormat, uint8_t* dst,
                   int32_t dstRowBytes, int32_t width, int32_t height, int32_t depth);
void ConvertMipmap(GraphicsFormat srcFormat, const uint8_t* src, GraphicsFormat dstFormat, uint8_t* dst,
                   int32_t width, int32_t height, int32_t depth);

// Byte sizes in the legacy enumeration; 64-bit, 0 when a size does not fit.
uint64_t CalculateImageSize(int32_t width, int32_t height, TextureFormat format);
uint64_t CalculateMipMapOffset(int32_t width, int32_t height, TextureFormat format, int32_t mip);
uint64_t CalculateImageSizeWithMipCount(int32_t width, int32_t height, TextureFormat format, int32_t mipCount);
uint64_t CalculateImageMipMapSize(int32_t width, int32_t height, TextureFormat format);
int32_t CalculateMipMapCount3D(int32_t width, int32_t height, int32_t depth);

// Repeats the last used column and row into the unused part (usedWidth and
// usedHeight at least 1).
void PadImageBorder(ImageReference& image, int32_t usedWidth, int32_t usedHeight);

// Copies a block-compressed image into a larger block buffer, zeroing the
// rest when asked.
void BlitCopyCompressedImage(GraphicsFormat format, const uint8_t* src, int32_t srcWidth, int32_t srcHeight, uint8_t* dst,
                             int32_t dstWidth, int32_t dstHeight, bool zeroRest);

// The high-quality scaler's stb call, for images of one format.
bool BlitScaleStbImageImpl(const ImageReference& from, ImageReference& to, TextureColorSpace colorSpace);
