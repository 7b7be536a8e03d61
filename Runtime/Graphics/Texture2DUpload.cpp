// Texture2D's side of uploading: scaled and padded copies, the unscaled
// texture, the main upload, deletion and re-upload.
#include "Runtime/Graphics/Texture2D.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/Format.h"
#include "Runtime/Graphics/TextureDecompression.h"
#include "Runtime/Graphics/TextureMipExtract.h"
#include "Runtime/Graphics/TextureUpload.h"
#include "Runtime/Logging/LogAssert.h"

#include <algorithm>
#include <cstring>

namespace
{
    // A power of two has a single bit set, and v & (v - 1) clears the lowest one: 64 & 63 is 0,
    // while 96 & 95 leaves 64. Zero and negative sizes count as not a power of two.
    bool IsPOT(int32_t v) { return v > 0 && (v & (v - 1)) == 0; }

    // The format a compressed source is decoded into on the CPU.
    TextureFormat DecodeFormatFor(TextureFormat) { return kTexFormatRGBA32; }

    // Decoded view of one mip of a compressed source (RGBA32 in `scratch`);
    // false when the CPU cannot decode the format.
    bool DecodeMip(const SharedTextureData& source, int32_t image, int32_t mip, Image& scratch, ImageReference& view)
    {
        const int32_t w = std::max(source.GetWidth() >> mip, 1), h = std::max(source.GetHeight() >> mip, 1);
        // The decode target is rounded up to whole 4x4 blocks: a mip of 6x1 gets an 8x4 image. The
        // view returned at the end is clipped back to 6x1, so the texels that only fill up a block
        // are not used.
        const int32_t w4 = (w + 3) & ~3, h4 = (h + 3) & ~3;
        scratch.SetImage(w4, h4, GetGraphicsFormat(DecodeFormatFor(source.GetFormat()), kTexColorSpaceLinear), true);
        const uint64_t offset = CalculateMipMapOffset(source.GetWidth(), source.GetHeight(), source.GetFormat(), mip);
        const uint8_t* blocks = source.GetImageData(image) + offset;
        // The offset is compared with the image size before the subtraction further down this
        // condition; both are unsigned, and an offset past the end would wrap to a huge remaining
        // size.
        if (scratch.GetImageData() == nullptr || offset >= source.GetImageSize() ||
            !DecompressNativeTextureFormat(GetGraphicsFormat(source.GetFormat(), kTexColorSpaceLinear), scratch.GetFormat(), w, h, blocks,
                                           size_t(source.GetImageSize() - offset), w4, h4, scratch.GetImageData()))
            return false;
        view = scratch.ClipImage(0, 0, w, h);
        return true;
    }

    // Copies (mode 0, then repeats the border) or scales (mode 2) one image
    // of the source into the destination mip, picking the source mip by size.
    bool ExtractImage(const SharedTextureData& source, ImageReference& destination, ImageBlitMode mode, int32_t image)
    {
        if (source.GetData() == nullptr)
        {
            ErrorString("SharedTextureData source data is NULL.");
            return false;
        }
        // The source level follows from the destination's size, not from the caller's mip index,
        // and is capped at the last level the source has. A source with one level therefore feeds
        // every destination mip from level 0.
        const int32_t mip = std::min(SourceMipLevelForBlit(source.GetWidth(), source.GetHeight(), destination.GetWidth(), destination.GetHeight()),
                                     source.GetMipCount() - 1);
        ImageReference view;
        // Declared outside the branch because a decoded view points into its pixels, which must
        // live until the blit below is done.
        Image scratch(kMemTempAlloc);
        if (IsCompressedTextureFormat(source.GetFormat()))
        {
            if (!DecodeMip(source, image, mip, scratch, view))
                return false;
        }
        else if (!source.GetImageReference(&view, image, mip))
            return false;
        if (mode == kImageBlitCopy)
        {
            // The image lands unscaled in the corner and the rest is filled from its edge: a 100
            // texel wide view in a 128 wide destination leaves columns 100 to 127 to
            // PadImageBorder. The minimum covers a view larger than the destination, where nothing
            // is left to fill.
            destination.BlitImage(0, 0, view);
            PadImageBorder(destination, std::min(view.GetWidth(), destination.GetWidth()), std::min(view.GetHeight(), destination.GetHeight()));
        }
        else
            destination.BlitImage(view, mode);
        return true;
    }
}

void ExtractTextureMipLevel(SharedTextureData& destination, const SharedTextureData& source, int32_t image, int32_t mip, bool copyBlocks, bool scale)
{
    // The caller loops over the source's mip count, which can exceed the destination's, so surplus
    // levels are skipped here.
    if (destination.GetWidth() == 0 || destination.GetHeight() == 0 || mip >= destination.GetMipCount())
        return;
    // Blocks are copied as they are, with one format given for both sides, so the destination must
    // have the source's format. CreateScaledAndPaddedData allocates its padded copy that way. The
    // scaled copy takes the path below, where compressed data is decoded first because blocks
    // cannot be resampled.
    if (copyBlocks && IsCompressedTextureFormat(source.GetFormat()))
    {
        // Each side halves its own base size: for 100x100 padded to 128x128, mip 2 copies 25x25
        // texels into a 32x32 level.
        const int32_t sw = std::max(source.GetWidth() >> mip, 1), sh = std::max(source.GetHeight() >> mip, 1);
        const int32_t dstMip = std::min(mip, destination.GetMipCount() - 1);
        const int32_t dw = std::max(destination.GetWidth() >> dstMip, 1), dh = std::max(destination.GetHeight() >> dstMip, 1);
        const uint8_t* blocks = source.GetImageData(image) + CalculateMipMapOffset(source.GetWidth(), source.GetHeight(), source.GetFormat(), mip);
        uint8_t* target =
            destination.GetImageData(image) + CalculateMipMapOffset(destination.GetWidth(), destination.GetHeight(), destination.GetFormat(), dstMip);
        BlitCopyCompressedImage(GetGraphicsFormat(source.GetFormat(), kTexColorSpaceLinear), blocks, sw, sh, target, dw, dh, false);
        return;
    }
    // The view refers to the destination's own level, so what ExtractImage writes lands directly
    // in the record.
    ImageReference view;
    if (!destination.GetImageReference(&view, image, mip))
        return;
    ExtractImage(source, view, scale ? kImageBlitBilinearScale : kImageBlitCopy, image);
}

SharedTextureData* Texture2D::AllocateScaledOrPaddedData(TextureFormat format) const
{
    // The size is rounded for the format passed in, which may differ from the source's, and the
    // chain is that of the new size: 128 texels have 8 levels where 100 have 7. Needs m_PixelData,
    // which UploadTexture checks before it gets here.
    const bool mips = HasMipMap();
    const int32_t width = GetNextAllowedTextureSize(m_Width, mips, format);
    const int32_t height = GetNextAllowedTextureSize(m_Height, mips, format);
    const int32_t mipCount = mips ? CalculateMipMapCount(width, height) : 1;
    const uint64_t size = mips ? CalculateImageMipMapSize(width, height, format) : CalculateImageSize(width, height, format);
    return SharedTextureData::Create(kMemTexture, width, height, format, size, m_PixelData->GetImageCount(), mipCount, true, true);
}

void Texture2D::CreateScaledAndPaddedData(SharedTextureData** scaled, SharedTextureData** padded)
{
    if (m_TextureDimension == kTexDimAny)
        m_TextureDimension = kTexDim2D;
    const TextureFormat format = m_PixelData->GetFormat();
    const int32_t multiple = GetTextureSizeAllowedMultiple(format);
    // A size off the block multiple forces a copy even where the device takes any size: with a
    // multiple of 4, a width of 130 leaves 2 over. The power-of-two test matters only when
    // IsNPOTAllowed says no.
    const bool offMultiple = multiple > 1 && (m_Width % multiple != 0 || m_Height % multiple != 0);
    const bool needsScaling = offMultiple || (!(IsPOT(m_Width) && IsPOT(m_Height)) && !IsNPOTAllowed());
    if (!needsScaling)
    {
        // Both results are the same record, and the caller releases each of them, so it takes two
        // references.
        m_PixelData->AddRef();
        m_PixelData->AddRef();
        *scaled = *padded = m_PixelData;
        m_TexelSizeX = 1.0f / float(std::max(m_Width, 1));
        m_TexelSizeY = 1.0f / float(std::max(m_Height, 1));
        return;
    }
    const bool usagePadded = m_UsageMode == kUsagePadded;
    SharedTextureData* scaledData = nullptr;
    if (!usagePadded)
        scaledData = AllocateScaledOrPaddedData(IsCompressedTextureFormat(format) ? kTexFormatRGBA32 : format);
    // The padded copy keeps the source format, while a compressed source's scaled copy above
    // becomes RGBA32 and so takes more memory than the original.
    SharedTextureData* paddedData = AllocateScaledOrPaddedData(format);
    for (int32_t image = 0; image < m_PixelData->GetImageCount(); ++image)
    {
        for (int32_t mip = 0; mip < m_MipCount; ++mip)
        {
            // A record without memory is passed over here; UploadTexture gives up later when the
            // scaled one has no data.
            if (scaledData != nullptr && scaledData->GetData() != nullptr)
                ExtractTextureMipLevel(*scaledData, *m_PixelData, image, mip, false, true);
            if (paddedData != nullptr && paddedData->GetData() != nullptr)
                ExtractTextureMipLevel(*paddedData, *m_PixelData, image, mip, true, false);
        }
    }
    if (usagePadded)
    {
        // In this mode the padded copy becomes the main texture. Its reference moves to the first
        // result, and the original pixels take the second place with a reference of their own, so
        // the caller still releases both.
        scaledData = paddedData;
        m_PixelData->AddRef();
        paddedData = m_PixelData;
    }
    *scaled = scaledData;
    *padded = paddedData;
}

void Texture2D::UploadTexture(int32_t)
{
    if (m_PixelData == nullptr)
    {
        // A texture around a native one normally has no CPU pixels to send, so the call only earns
        // a warning; for other textures missing pixels are an error.
        if ((m_CreationFlags & kTextureCreationExternalTexture) != 0)
            WarningString("You are trying to upload data for texture created with external texture pointer");
        else
            DebugStringToFile("No texture data available to upload", __FILE__, __LINE__, -1, kError, GetInstanceID());
        return;
    }
    // A record can exist without bytes, as after loading a texture whose pixels lie in a resource
    // file; that is no error, and nothing is sent.
    if (m_PixelData->GetWidth() == 0 || m_PixelData->GetHeight() == 0 || m_PixelData->GetData() == nullptr)
        return;
    // Without a device the method leaves before changing anything, so the pixels stay for a later
    // upload.
    GfxDevice* device = IsGfxDevice() ? GetGfxDevice() : nullptr;
    if (device == nullptr)
        return;

    SharedTextureData* scaled = nullptr;
    SharedTextureData* padded = nullptr;
    CreateScaledAndPaddedData(&scaled, &padded);
    // Either allocation may have succeeded alone, so each reference is released separately.
    if (scaled == nullptr || padded == nullptr || scaled->GetData() == nullptr)
    {
        if (scaled != nullptr)
            scaled->Release();
        if (padded != nullptr)
            padded->Release();
        ErrorString("Could not allocate the scaled texture data for upload");
        return;
    }
    const int32_t mipLimit = m_IgnoreMasterTextureLimit ? 0 : GetMasterTextureLimit();
    // The GPU size is the padded one, and the texel size follows it: 100 texels padded to 128 give
    // steps of 1/128.
    if (m_UsageMode == kUsagePadded)
    {
        m_GpuWidth = scaled->GetWidth();
        m_GpuHeight = scaled->GetHeight();
        m_TexelSizeX = 1.0f / float(m_GpuWidth);
        m_TexelSizeY = 1.0f / float(m_GpuHeight);
    }
    int32_t mipCount = m_MipCount;
    const GfxDeviceRenderer renderer = device->GetRenderer();
    // Here the count is the full chain of the GPU size, and the minimum below cuts it back to the
    // levels the record holds. A 256x256 texture made with 3 levels and uploaded unscaled goes to
    // 9 and back to 3.
    if ((renderer == kGfxRendererOpenGLES20 || renderer == kGfxRendererOpenGLES3x || renderer == kGfxRendererOpenGLCore) &&
        !GetGraphicsCaps().hasImmutableTextureStorage)
        mipCount = HasMipMap() ? CalculateMipMapCount(m_GpuWidth, m_GpuHeight) : 1;
    mipCount = std::min(mipCount, scaled->GetMipCount());

    // The device reads the record's own memory instead of a copy, so the reference must outlive
    // the call; ReleaseSharedTextureData below hands it over.
    uint32_t flags = kUploadTextureDontCopyData;
    if (m_IsReadable)
        flags |= kUploadTextureReadable;
    if ((m_CreationFlags & kTextureCreationUploadFlag8) != 0)
        flags |= kUploadTextureCreationFlag20;
    if (IsCrunchTextureFormat(m_PixelData->GetFormat()) || (m_CreationFlags & kTextureCreationCrunch) != 0)
        flags |= kUploadTextureCrunched;

    UploadTextureDataParams params;
    params.texture = m_GpuTextureId;
    params.data = scaled->GetData();
    params.dataSize = scaled->GetDataSize();
    params.width = scaled->GetWidth();
    params.height = scaled->GetHeight();
    params.mipCount = mipCount;
    params.format = scaled->GetFormat();
    params.forcedFallbackFormat = m_ForcedFallbackFormat;
    params.uploadFlags = flags;
    params.usageMode = m_UsageMode;
    params.colorSpace = GetActiveTextureColorSpace();
    params.mipLimit = mipLimit;
    params.padded = m_UsageMode == kUsagePadded && (m_PixelData->GetWidth() < scaled->GetWidth() || m_PixelData->GetHeight() < scaled->GetHeight());
    params.downscaleFallback = m_DownscaleFallback;
    UploadTexture2DData(*device, params);

    RegisterTextureID(m_GpuTextureId, this);
    // The settings follow the uploaded record, not the source: 100x100 scaled to 128x128 is a
    // power of two on the device.
    const bool scaledNpot = !(IsPOT(scaled->GetWidth()) && IsPOT(scaled->GetHeight()));
    ApplySettingsTo(m_GpuTextureId, scaled->GetMipCount() > 1, scaledNpot);
    m_UploadedToDevice = true;
    // Released through the device, which may still have to read the bytes. The scaled record must
    // not be used after this.
    device->ReleaseSharedTextureData(scaled);

    // A second texture exists only where the main one differs in size from the pixels; the padded
    // usage has none.
    if ((m_PixelData->GetWidth() != m_GpuWidth || m_PixelData->GetHeight() != m_GpuHeight) && m_UsageMode != kUsagePadded)
    {
        m_HasUnscaledTexture = true;
        // The copy carries over the common settings, but its data still points into the record
        // given up above, so every field describing pixels is replaced before use.
        UploadTextureDataParams unscaled = params;
        unscaled.texture = m_UnscaledGpuTextureId;
        unscaled.data = padded->GetData();
        unscaled.dataSize = padded->GetDataSize();
        unscaled.width = padded->GetWidth();
        unscaled.height = padded->GetHeight();
        unscaled.mipCount = std::min(mipCount, padded->GetMipCount());
        unscaled.format = padded->GetFormat();
        unscaled.uploadFlags = kUploadTextureDontCopyData;
        unscaled.padded = m_PixelData->GetWidth() < padded->GetWidth() || m_PixelData->GetHeight() < padded->GetHeight();
        UploadTexture2DData(*device, unscaled);
        RegisterTextureID(m_UnscaledGpuTextureId, this);
        ApplySettingsTo(m_UnscaledGpuTextureId, padded->GetMipCount() > 1, !(IsPOT(padded->GetWidth()) && IsPOT(padded->GetHeight())));
        device->ReleaseSharedTextureData(padded);
    }
    else
        padded->Release();

    // The pixels of an unreadable texture are dropped only after this, because the size comparison
    // above still reads them. A reference the device holds keeps the bytes alive until it has
    // consumed them.
    device->SetTextureName(m_GpuTextureId, GetName());
    if (!m_IsReadable)
        ReleasePixelData();
}

bool Texture2D::UploadImageToGfxDevice(const ImageReference& image, uint32_t uploadFlags)
{
    // Refused without a message when CPU pixels exist, since the GPU texture would then no longer
    // match them, or when size or format differ from the texture's.
    if (m_PixelData != nullptr || image.GetWidth() != m_Width || image.GetHeight() != m_Height ||
        image.GetOldTextureFormat() != m_TextureFormat || image.GetImageData() == nullptr)
        return false;
    GfxDevice* device = IsGfxDevice() ? GetGfxDevice() : nullptr;
    if (device == nullptr)
        return false;
    // Computed in 64 bits and limited to INT32_MAX because the sub-data call takes the byte count
    // as an int.
    const uint64_t bytes = uint64_t(image.GetHeight()) * uint64_t(uint32_t(image.GetRowBytes()));
    if (bytes > uint64_t(INT32_MAX))
        return false;
    // Once the device holds the texture, a new frame only replaces its contents; registration and
    // settings stay. The path below creates the texture, or sends it whole each time on devices
    // that need that.
    if (m_UploadedToDevice && !GetGraphicsCaps().requiresFullTextureUpload)
    {
        device->UploadTextureSubData2D(m_GpuTextureId, image.GetImageData(), int(bytes), 0, 0, 0, m_Width, m_Height,
                                       GetGraphicsFormat(m_TextureFormat, GetActiveTextureColorSpace()), TextureUploadFlags(uploadFlags));
        return true;
    }
    UploadTextureDataParams params;
    params.texture = m_GpuTextureId;
    params.data = image.GetImageData();
    params.dataSize = bytes;
    params.width = m_Width;
    params.height = m_Height;
    params.mipCount = 1;
    params.format = m_TextureFormat;
    params.uploadFlags = uploadFlags;
    params.colorSpace = GetActiveTextureColorSpace();
    params.mipLimit = GetMasterTextureLimit();
    UploadTexture2DData(*device, params);
    // The flag still has its old value here, so the ID is registered only on the first upload.
    if (!m_UploadedToDevice)
        RegisterTextureID(m_GpuTextureId, this);
    ApplySettings();
    m_UploadedToDevice = true;
    return true;
}

bool Texture2D::UploadRawTextureDataToGpu(const void* data, size_t size)
{
    return UploadRawTextureRowsToGpu(data, size, 0, m_Height);
}

bool Texture2D::UploadRawTextureRowsToGpu(const void* data, size_t size, int32_t firstRow, int32_t rowCount)
{
    // Both a rectangle and whole rows count as success; only a refusal gives false.
    return UploadRawTextureRectToGpu(data, size, 0, firstRow, m_Width, rowCount) != TextureUploadSent::kNothing;
}

TextureUploadSent Texture2D::UploadRawTextureRectToGpu(const void* data, size_t size, int32_t x, int32_t firstRow, int32_t width, int32_t rowCount)
{
    // Written as a subtraction so that large values cannot overflow a sum; rowCount is known not
    // to be negative by then. With 1080 rows, 80 rows from 1000 pass and 81 do not, as 1000 > 999.
    if (firstRow < 0 || rowCount < 0 || firstRow > m_Height - rowCount)
    {
        DebugStringToFileFormatted(kError, __FILE__, __LINE__, GetInstanceID(), "Texture2D '%s': rows %d to %d are not the image's %d", GetName(),
                                   firstRow, firstRow + rowCount, m_Height);
        return TextureUploadSent::kNothing;
    }
    if (x < 0 || width < 0 || x > m_Width - width)
    {
        DebugStringToFileFormatted(kError, __FILE__, __LINE__, GetInstanceID(), "Texture2D '%s': columns %d to %d are not the image's %d", GetName(),
                                   x, x + width, m_Width);
        return TextureUploadSent::kNothing;
    }
    if (m_PixelData != nullptr && !m_IsReadable && m_ImageCount == 1 && m_MipCount == 1)
    {
        // Made no longer readable while no device took its pixels: they are
        // refreshed and uploaded as LoadRawTextureData + Apply would, and
        // the upload drops them once a device has them.
        if (!LoadRawTextureData(data, size))
        {
            DebugStringToFileFormatted(kError, __FILE__, __LINE__, GetInstanceID(), "Texture2D '%s': %zu bytes do not fill the image", GetName(),
                                       data == nullptr ? size_t(0) : size);
            return TextureUploadSent::kNothing;
        }
        // The whole image goes, whatever rectangle was asked for. With no device UploadTexture
        // returns early and keeps the pixels, so the next call comes through here again.
        UploadTexture(0);
        return TextureUploadSent::kRows;
    }
    // Equal data and GPU sizes mean no scaled copy is needed, and an uncompressed format lets rows
    // and texels be addressed by plain byte offsets. The positive width also guards the division
    // by m_Width below.
    if (m_PixelData != nullptr || m_ImageCount != 1 || m_MipCount != 1 || m_Width <= 0 || m_Height <= 0 || m_Width != m_GpuWidth ||
        m_Height != m_GpuHeight || IsCompressedTextureFormat(m_TextureFormat) || IsCrunchTextureFormat(m_TextureFormat) ||
        (m_CreationFlags & kTextureCreationExternalTexture) != 0)
    {
        DebugStringToFileFormatted(kError, __FILE__, __LINE__, GetInstanceID(),
                                   "Texture2D '%s': a direct upload needs an uncompressed texture of one level without CPU pixels", GetName());
        return TextureUploadSent::kNothing;
    }
    const int32_t rowBytes = GetRowBytesFromWidthAndFormat(m_Width, m_TextureFormat);
    // For 1280x720 RGBA32 a row is 5120 bytes and the image needs 3686400.
    const uint64_t need = uint64_t(uint32_t(rowBytes)) * uint64_t(uint32_t(m_Height));
    if (data == nullptr || rowBytes <= 0 || uint64_t(size) < need)
    {
        DebugStringToFileFormatted(kError, __FILE__, __LINE__, GetInstanceID(), "Texture2D '%s': %zu bytes for an image of %llu", GetName(),
                                   data == nullptr ? size_t(0) : size, static_cast<unsigned long long>(need));
        return TextureUploadSent::kNothing;
    }
    // A missing device is not handled here: the call falls through to UploadImageToGfxDevice,
    // which returns false, and the result is kNothing.
    GfxDevice* device = IsGfxDevice() ? GetGfxDevice() : nullptr;
    const bool whole = firstRow == 0 && rowCount == m_Height && x == 0 && width == m_Width;
    // Rows go into a texture the device holds already, where it takes part
    // of one; the first upload, and a device that takes only whole
    // textures, get the whole image.
    if (!whole && device != nullptr && m_UploadedToDevice && !GetGraphicsCaps().requiresFullTextureUpload)
    {
        // An empty part of a texture the device holds needs no device call and leaves m_WriteCount
        // alone. On a first upload the same request still sends the whole image.
        if (rowCount == 0 || width == 0)
            return TextureUploadSent::kRectangle;
        // A part of the rows' columns where the device takes it out of the
        // image's rows; where it does not, the rows whole.
        const size_t corner = size_t(rowBytes) * size_t(firstRow) + size_t(rowBytes / m_Width) * size_t(x);
        if (width != m_Width &&
            device->UploadTextureSubRect2D(m_GpuTextureId, static_cast<const uint8_t*>(data) + corner, size_t(need) - corner, rowBytes, x,
                                           firstRow, width, rowCount, GetGraphicsFormat(m_TextureFormat, GetActiveTextureColorSpace())))
        {
            ++m_WriteCount;
            return TextureUploadSent::kRectangle;
        }
        // The bytes of the whole rows: 20 rows of 5120 are 102400.
        const uint64_t band = uint64_t(uint32_t(rowBytes)) * uint64_t(uint32_t(rowCount));
        if (band > uint64_t(INT32_MAX))
            return TextureUploadSent::kNothing;
        device->UploadTextureSubData2D(m_GpuTextureId, static_cast<const uint8_t*>(data) + size_t(rowBytes) * size_t(firstRow), int(band), 0, 0,
                                       firstRow, m_Width, rowCount, GetGraphicsFormat(m_TextureFormat, GetActiveTextureColorSpace()),
                                       kUploadTextureDefault);
        ++m_WriteCount;
        return TextureUploadSent::kRows;
    }
    // The view only reads through the pointer: the upload never writes it.
    const ImageReference image(m_Width, m_Height, rowBytes, m_TextureFormat, const_cast<void*>(data));
    if (!UploadImageToGfxDevice(image, kUploadTextureDefault))
        return TextureUploadSent::kNothing;
    // Counted only after the upload went through, so a refused one leaves the counter as it was.
    ++m_WriteCount;
    return TextureUploadSent::kRows;
}

void Texture2D::ApplySettings()
{
    // Settings the data format does not support are cleared first, so neither GPU texture receives
    // them. Both get the rest, because GetUnscaledTextureID may hand out the second one.
    m_TextureSettings.ClearUnsupportedSettingsForColorFormat(GetDataFormat());
    ApplySettingsTo(m_GpuTextureId, HasMipMap(), !m_IsPowerOfTwo);
    if (m_HasUnscaledTexture)
        ApplySettingsTo(m_UnscaledGpuTextureId, HasMipMap(), !m_IsPowerOfTwo);
}

void Texture2D::DestroyTexture()
{
    ReleasePixelData();
    DeleteGfxTexture();
}

void Texture2D::DeleteGfxTexture()
{
    GfxDevice* device = GetUncheckedGfxDevice();
    // With no device there is nothing to delete; clearing the flags keeps the object from claiming
    // textures it no longer has.
    if (device == nullptr)
    {
        m_UploadedToDevice = false;
        m_HasUnscaledTexture = false;
        return;
    }
    // A native texture that was never uploaded to is only unregistered, not deleted.
    if (!m_UploadedToDevice && (m_CreationFlags & kTextureCreationExternalTexture) != 0 && m_GpuTextureId.IsValid())
        device->UnregisterNativeTexture(m_GpuTextureId);
    // Clearing each flag with its texture keeps a second call from deleting twice and makes the
    // next direct upload create the texture anew.
    if (m_UploadedToDevice)
    {
        if (m_GpuTextureId.IsValid())
            device->DeleteTexture(m_GpuTextureId);
        m_UploadedToDevice = false;
    }
    if (m_HasUnscaledTexture)
    {
        if (m_UnscaledGpuTextureId.IsValid())
            device->DeleteTexture(m_UnscaledGpuTextureId);
        m_HasUnscaledTexture = false;
    }
}

void Texture2D::UnloadFromGfxDevice(bool forceUnloadAll)
{
    // A texture that cannot be uploaded again would be lost for good, so it stays on the device
    // unless the caller forces it.
    if (m_CannotReupload && !forceUnloadAll)
        return;
    DeleteGfxTexture();
}

bool Texture2D::CanReuploadDataToGfxDevice() const
{
    if (m_CannotReupload || (m_CreationFlags & kTextureCreationExternalTexture) != 0)
        return false;
    // A readable texture counts even while it has no pixels; otherwise the data must be in memory
    // or available from the persistent manager.
    return m_PixelData != nullptr || m_IsReadable || QueryPersistentManagerForDataAvailability();
}

void Texture2D::UploadToGfxDevice()
{
    if (m_CannotReupload)
        return;
    UploadTexture(0);
}
