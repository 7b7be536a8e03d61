#pragma once
// SharedTextureData: the CPU pixels of a 2D texture (and of the kinds built
// on it), shared by reference count between the texture and the uploads the
// graphics device has not consumed yet.
//
// Layout: imageCount images of imageSize bytes each, one after another;
// image i, mip m starts at i * imageSize + CalculateMipMapOffset(width,
// height, format, m) and measures max(1, width >> m) x max(1, height >> m).
// The buffer holds one pixel more than the images (a guard for readers that
// touch one pixel past the end); compressed formats have no guard.
//
// Ownership and threads: created with a count of 1 by its first owner.
// AddRef/Release change the count atomically, so the device's render thread
// may drop its reference while the main thread works on a private copy; the
// last Release frees the record and its bytes under its label. Everything
// else (writes to the bytes) is for the single owner of an unshared record
// (count 1); the texture unshares before it writes.
//
// Failures: sizes are 64-bit; a record whose bytes could not be allocated
// (or would not fit in memory) has no bytes (GetData() null) and callers
// treat it as refused.
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Graphics/TextureFormat.h"

#include <atomic>
#include <cstdint>

class ImageReference;

struct SharedTextureData
{
    // Allocates the bytes only when `allocate`; then fills every byte with
    // 0xCD when `fill`.
    static SharedTextureData* Create(MemLabelId label, int32_t width, int32_t height, TextureFormat format, uint64_t imageSize,
                                     int32_t imageCount, int32_t mipCount, bool fill, bool allocate);
    // A private copy (count 1) of bytes and description under `label`; null
    // when the bytes could not be allocated.
    SharedTextureData* Clone(MemLabelId label) const;

    void AddRef() const { m_RefCount.fetch_add(1, std::memory_order_relaxed); }
    // Frees the record when the count reaches 0. Any thread.
    void Release() const;
    int32_t GetRefCount() const { return m_RefCount.load(std::memory_order_acquire); }

    MemLabelId GetLabel() const { return m_Label; }
    uint8_t* GetData() const { return m_Data; }
    // Bytes of the images (without the guard).
    uint64_t GetDataSize() const { return m_ImageSize * uint64_t(m_ImageCount > 0 ? m_ImageCount : 0); }
    int32_t GetWidth() const { return m_Width; }
    int32_t GetHeight() const { return m_Height; }
    TextureFormat GetFormat() const { return m_Format; }
    uint64_t GetImageSize() const { return m_ImageSize; }
    int32_t GetImageCount() const { return m_ImageCount; }
    int32_t GetMipCount() const { return m_MipCount; }
    uint8_t* GetImageData(int32_t image) const { return m_Data + uint64_t(image) * m_ImageSize; }

    // Takes ownership of `data` (allocated under the record's label) with a
    // new size and format (the Crunch output); frees the old bytes.
    void AdoptData(uint8_t* data, uint64_t totalSize, TextureFormat format);

    // A view of one image and mip; false without bytes, for a compressed
    // format, or for an image or mip outside the record.
    bool GetImageReference(ImageReference* view, int32_t image, int32_t mip) const;

    // The guard size: one pixel, 0 for compressed formats.
    static uint32_t GetBytesForOnePixel(TextureFormat format);

private:
    SharedTextureData() = default;
    ~SharedTextureData();
    SharedTextureData(const SharedTextureData&) = delete;
    SharedTextureData& operator=(const SharedTextureData&) = delete;
    bool AllocateBytes(bool fill);

    MemLabelId m_Label = kMemTexture;
    mutable std::atomic<int32_t> m_RefCount{1};
    uint8_t* m_Data = nullptr;
    int32_t m_Width = 0;
    int32_t m_Height = 0;
    TextureFormat m_Format = kTexFormatNone;
    uint64_t m_ImageSize = 0;
    int32_t m_ImageCount = 0;
    int32_t m_MipCount = 1;
};

// The legacy formats stored as blocks (no per-pixel layout): the DXT/BC,
// PVRTC, ETC/EAC, ASTC and Crunch families.
bool IsCompressedTextureFormat(TextureFormat format);
// The four Crunch container formats (28, 29, 64, 65).
bool IsCrunchTextureFormat(TextureFormat format);
