/*
 * Allocates, shares, copies and frees the pixel buffer of a texture together with its description.
 * Create builds the record and lets AllocateBytes get the buffer, Clone goes through Create before
 * copying the bytes, and the last Release destroys both. The guard size from GetBytesForOnePixel
 * enters both the allocation and the copy, so the two must stay in step.
 */
#include "Runtime/Graphics/SharedTextureData.h"

#include "Runtime/Graphics/Format.h"
#include "Runtime/Graphics/Image.h"

#include <algorithm>
#include <cstring>
#include <new>

bool IsCrunchTextureFormat(TextureFormat format)
{
    return format == kTexFormatDXT1Crunched || format == kTexFormatDXT5Crunched || format == kTexFormatETC_RGB4Crunched ||
           format == kTexFormatETC2_RGBA8Crunched;
}

// Includes the Crunch formats, so records holding them get no guard and no image views either.
bool IsCompressedTextureFormat(TextureFormat format)
{
    switch (format)
    {
        case kTexFormatDXT1: case kTexFormatDXT3: case kTexFormatDXT5: case kTexFormatBC6H: case kTexFormatBC7:
        case kTexFormatBC4: case kTexFormatBC5:
        case kTexFormatPVRTC_RGB2: case kTexFormatPVRTC_RGBA2: case kTexFormatPVRTC_RGB4: case kTexFormatPVRTC_RGBA4:
        case kTexFormatETC_RGB4: case kTexFormatEAC_R: case kTexFormatEAC_R_SIGNED: case kTexFormatEAC_RG:
        case kTexFormatEAC_RG_SIGNED: case kTexFormatETC2_RGB: case kTexFormatETC2_RGBA1: case kTexFormatETC2_RGBA8:
        case kTexFormatASTC_4x4: case kTexFormatASTC_5x5: case kTexFormatASTC_6x6: case kTexFormatASTC_8x8:
        case kTexFormatASTC_10x10: case kTexFormatASTC_12x12:
        case kTexFormatASTC_HDR_4x4: case kTexFormatASTC_HDR_5x5: case kTexFormatASTC_HDR_6x6: case kTexFormatASTC_HDR_8x8:
        case kTexFormatASTC_HDR_10x10: case kTexFormatASTC_HDR_12x12:
        case kTexFormatDXT1Crunched: case kTexFormatDXT5Crunched: case kTexFormatETC_RGB4Crunched: case kTexFormatETC2_RGBA8Crunched:
            return true;
        default:
            return false;
    }
}

uint32_t SharedTextureData::GetBytesForOnePixel(TextureFormat format)
{
    return IsCompressedTextureFormat(format) ? 0u : GetBytesFromTextureFormat(format);
}

// Null means the record itself could not be allocated. When only the bytes fail, the record is
// still returned, so callers that asked for bytes must look at GetData().
SharedTextureData* SharedTextureData::Create(MemLabelId label, int32_t width, int32_t height, TextureFormat format, uint64_t imageSize,
                                             int32_t imageCount, int32_t mipCount, bool fill, bool allocate)
{
    void* storage = ZELTO_MALLOC_ALIGNED(label, sizeof(SharedTextureData), alignof(SharedTextureData));
    if (storage == nullptr)
        return nullptr;
    SharedTextureData* data = new (storage) SharedTextureData();
    data->m_Label = label;
    data->m_Width = width;
    data->m_Height = height;
    data->m_Format = format;
    data->m_ImageSize = imageSize;
    data->m_ImageCount = imageCount;
    data->m_MipCount = mipCount;
    if (allocate)
        data->AllocateBytes(fill);
    return data;
}

bool SharedTextureData::AllocateBytes(bool fill)
{
    // 64-bit arithmetic throughout: a total that does not fit leaves the
    // record without bytes instead of a wrapped, too small buffer.
    uint64_t total = 0;
    if (m_ImageCount < 0 || __builtin_mul_overflow(m_ImageSize, uint64_t(m_ImageCount), &total))
        return false;
    uint64_t withGuard = 0;
    // Sizes above 2^40 bytes are refused before the allocator is asked. Six images of 64 bytes at
    // 4 bytes per pixel need 384 + 4 = 388.
    if (__builtin_add_overflow(total, uint64_t(GetBytesForOnePixel(m_Format)), &withGuard) || withGuard > (uint64_t(1) << 40))
        return false;
    // An empty record succeeds without a buffer, so null data alone does not prove a failure;
    // Clone also checks the data size.
    if (withGuard == 0)
        return true;
    m_Data = static_cast<uint8_t*>(ZELTO_MALLOC_ALIGNED(m_Label, size_t(withGuard), 16));
    if (m_Data == nullptr)
        return false;
    // Without `fill` only the guard is zeroed; the image bytes stay uninitialised until the owner
    // writes them.
    if (fill)
        std::memset(m_Data, 0xCD, size_t(withGuard));
    else
        std::memset(m_Data + total, 0, size_t(withGuard - total));
    return true;
}

SharedTextureData::~SharedTextureData()
{
    if (m_Data != nullptr)
        ZELTO_FREE(m_Label, m_Data);
}

void SharedTextureData::Release() const
{
    // The release half publishes this thread's earlier accesses, and the acquire half lets the
    // last owner see those of the others before it destroys the record.
    if (m_RefCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
    {
        SharedTextureData* self = const_cast<SharedTextureData*>(this);
        // Copied out first, because the free needs the label after the destructor has ended the
        // record's lifetime.
        const MemLabelId label = m_Label;
        self->~SharedTextureData();
        ZELTO_FREE(label, self);
    }
}

SharedTextureData* SharedTextureData::Clone(MemLabelId label) const
{
    SharedTextureData* copy = Create(label, m_Width, m_Height, m_Format, m_ImageSize, m_ImageCount, m_MipCount, false, m_Data != nullptr);
    if (copy == nullptr)
        return nullptr;
    if (m_Data != nullptr)
    {
        if (copy->m_Data == nullptr && GetDataSize() != 0)
        {
            copy->Release();
            return nullptr;
        }
        if (copy->m_Data != nullptr)
            std::memcpy(copy->m_Data, m_Data, size_t(GetDataSize() + GetBytesForOnePixel(m_Format)));
    }
    return copy;
}

// Dimensions, image count and mip count stay as they were; only the image size is derived again,
// so 600 bytes over 6 images give 100 each.
void SharedTextureData::AdoptData(uint8_t* data, uint64_t totalSize, TextureFormat format)
{
    if (m_Data != nullptr)
        ZELTO_FREE(m_Label, m_Data);
    m_Data = data;
    m_Format = format;
    m_ImageSize = m_ImageCount > 0 ? totalSize / uint64_t(m_ImageCount) : 0;
}

bool SharedTextureData::GetImageReference(ImageReference* view, int32_t image, int32_t mip) const
{
    if (m_Data == nullptr || IsCompressedTextureFormat(m_Format) || image < 0 || image >= m_ImageCount || mip < 0 || mip >= m_MipCount)
        return false;
    // Shifting a 32-bit value by 32 or more is undefined, hence the cut-off at 31, where the
    // result would be 1 anyway. A 256x64 image at mip 7 measures 2x1.
    const int32_t w = mip >= 31 ? 1 : std::max(m_Width >> mip, 1);
    const int32_t h = mip >= 31 ? 1 : std::max(m_Height >> mip, 1);
    // The offset is computed from the full size, not from w and h, since it sums the mips before
    // this one.
    uint8_t* start = GetImageData(image) + CalculateMipMapOffset(m_Width, m_Height, m_Format, mip);
    *view = ImageReference(w, h, GetRowBytesFromWidthAndFormat(w, m_Format), m_Format, start);
    return view->GetImageData() != nullptr;
}
