#pragma once
// Texture2D: a 2D texture with CPU pixels. The makeup pipeline keeps one the
// size of the converted camera image and refills it every frame, either
// with LoadRawTextureData + Apply or, once it keeps no CPU copy, straight
// from the frame's bytes (UploadRawTextureDataToGpu); results are read back
// with ReadPixels and taken with GetRawTextureData; serialized assets carry
// it.
//
// Pixels: a SharedTextureData record, shared copy-on-write with the uploads
// the device has not consumed. Every write first unshares it (a copy only
// when the device still holds a reference), so a frame refilled after its
// upload was consumed costs no copy. Sizes are computed in 64 bits and
// anything larger than the device interface can carry is refused.
//
// Uploads (Apply, AwakeFromLoad): to the graphics device of the main thread.
// When the data size is not one the device accepts (restricted
// non-power-of-two support with mips, or a block format whose size is not a
// multiple of its block), a scaled copy becomes the main GPU texture and a
// padded, unscaled copy a second one. The master texture limit leaves out
// top mips. Crunch containers go through the Crunch decoder layer.
//
// Threads: main thread only, except that the device may release its pixel
// references on its own thread.
//
// Failures: creation checks run in a fixed order and report the first
// failure as one error with the texture's instance ID, returning false with
// the texture unchanged. Reading serialized data cross-checks size, format,
// mip count, image size and byte count; a mismatch logs "Texture2D '%s' has
// inconsistent serialized data (...)" and leaves the texture without pixels
// (GetDataWidth 0), never with a buffer smaller than its description.
#include "Runtime/Graphics/Format.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/SharedTextureData.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Graphics/TextureStreamingManager.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <cstdint>

// What a direct upload of part of an image sent (UploadRawTextureRectToGpu):
// nothing (refused), the rectangle alone, or its rows whole (a device that
// takes no rectangle, the first upload, a device that takes whole textures
// only: then the whole image). A caller that keeps track of what the
// texture holds counts the whole rows as held.
enum class TextureUploadSent : uint8_t
{
    kNothing = 0,
    kRectangle = 1,
    kRows = 2,
};

enum TextureCreationFlags : uint32_t
{
    kTextureCreationNone = 0,
    kTextureCreationMipChain = 0x1,
    kTextureCreationDontInitializePixels = 0x4,
    kTextureCreationKeepGpuTexture = 0x8,
    kTextureCreationNoCpuPixels = 0x10,
    kTextureCreationUploadFlag8 = 0x20,
    kTextureCreationCrunch = 0x40,
    kTextureCreationOwnLabel = 0x80,
    kTextureCreationExternalTexture = 0x100,
};

// The mip count of an older file's "m_MipMap" flag: the full chain of the
// size rounded to an allowed texture size.
int32_t CalculateMipMapCountForOldForm(int32_t width, int32_t height, TextureFormat format);

class Texture2D : public Texture, public StreamableTexture
{
    ZELTO_DECLARE_OBJECT(Texture2D, Texture)
public:
    // Largest width or height InitTexture accepts.
    static constexpr int32_t kMaxTextureSize = 16384;
    // Usage mode of textures always uploaded padded.
    static constexpr TextureUsageMode kUsagePadded = TextureUsageMode(6);

    Texture2D(MemLabelId label, ObjectCreationMode mode);
    ~Texture2D() override;

    // Class set-up starts the texture streaming manager; tear-down ends it.
    static void InitializeClass();
    static void CleanupClass();

    void Reset() override;
    void AwakeFromLoad(AwakeFromLoadMode mode) override;
    // Pixels kept in a resource file start their asynchronous upload.
    void AwakeFromLoadThreaded() override;
    void MainThreadCleanup() override;
    int64_t GetRuntimeMemorySize() const override;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

    // ---- creation ----------------------------------------------------------------
    // Width, height, legacy format, creation flags, image count, mip count
    // (0 or less: full chain with flag 0x1, else 1), native texture (0 none).
    virtual bool InitTexture(int32_t width, int32_t height, TextureFormat format, uint32_t flags = kTextureCreationNone, int32_t imageCount = 1,
                             int32_t mipCount = -1, intptr_t nativeTexture = 0);
    // The graphics-format form: the legacy format of it, then the stored
    // colour space from whether it is sRGB (whether or not creation succeeded).
    bool InitTexture(int32_t width, int32_t height, GraphicsFormat format, uint32_t flags, int32_t imageCount = 1, int32_t mipCount = -1,
                     intptr_t nativeTexture = 0);

    // ---- pixels ----------------------------------------------------------------------
    bool GetWriteImageReference(ImageReference* view, int32_t image, int32_t mip);
    void SetPixels(int32_t x, int32_t y, int32_t blockWidth, int32_t blockHeight, int32_t pixelCount, const ColorRGBAf* pixels, int32_t mip = 0,
                   int32_t image = 0);
    bool GetPixels(int32_t x, int32_t y, int32_t blockWidth, int32_t blockHeight, int32_t mip, ColorRGBAf* out, int32_t image = 0);
    bool GetPixels(int32_t x, int32_t y, int32_t blockWidth, int32_t blockHeight, int32_t mip, ColorRGBA32* out, int32_t image = 0);
    void SetPixels32(int32_t mip, const ColorRGBA32* pixels, int32_t pixelCount);
    // Copies a rectangle of the current render target into the pixels.
    void ReadPixels(int32_t image, int32_t x, int32_t y, int32_t width, int32_t height, int32_t destX, int32_t destY, bool flip,
                    bool recalculateMipMaps);
    bool LoadRawTextureData(const void* data, size_t size);
    // A copy of image 0's bytes (all mips); empty without pixels, with
    // "Texture needs to be marked as Read/Write to be able to
    // GetRawTextureData in player" when the texture is not readable.
    dynamic_array<uint8_t> GetRawTextureData() const;
    virtual void RebuildMipMap();
    void Apply(bool updateMipMaps, bool makeNoLongerReadable);
    virtual void UpdateImageData();
    virtual void UpdateImageDataDontTouchMipmap();
    void UnshareTextureData();
    // The record with one more reference (the caller releases it), or null.
    SharedTextureData* AcquireSharedTextureData() const;
    const SharedTextureData* GetPixelDataForTests() const { return m_PixelData; }
    // Copies made by unsharing since creation (the benchmark's counter).
    uint64_t GetUnshareCopyCount() const { return m_UnshareCopies; }

    // ---- upload ------------------------------------------------------------------------
    virtual void UploadTexture(int32_t unused = 0);
    virtual bool UploadImageToGfxDevice(const ImageReference& image, uint32_t uploadFlags);
    // The per-frame upload of a texture nothing reads on the CPU: the
    // caller's tightly packed bytes go straight to the GPU texture (the
    // device copies them before returning, so the caller may reuse them at
    // once) and no CPU copy is made or kept. Only for a texture made without
    // CPU pixels (kTextureCreationNoCpuPixels) of one image, one level, an
    // uncompressed format and a size the device takes as it is. A texture
    // made no longer readable whose CPU copy no device has taken yet (no
    // device was running) refreshes that copy and uploads it instead. Extra
    // bytes are ignored. False, with the engine's error and nothing
    // uploaded, for null data, fewer bytes than the image or a texture of
    // another kind (a readable one keeps LoadRawTextureData + Apply).
    bool UploadRawTextureDataToGpu(const void* data, size_t size);
    // The same for the rows [firstRow, firstRow + rowCount) of the image
    // (row 0 its first, as the data runs) out of `data`, which holds the
    // whole image: only those rows are sent where the device holds the
    // texture already and takes part of one; otherwise (the first upload,
    // a device that takes whole textures only) the whole image goes. Rows
    // outside the image are refused (the engine's error, false).
    bool UploadRawTextureRowsToGpu(const void* data, size_t size, int32_t firstRow, int32_t rowCount);
    // The same for the columns [x, x + width) of those rows: where the
    // device takes a rectangle out of the image's rows only it is sent,
    // elsewhere the rows whole (always right: the texels outside are this
    // image's too). Columns outside the image are refused as rows are.
    // Says which of the two went (kNothing where refused).
    TextureUploadSent UploadRawTextureRectToGpu(const void* data, size_t size, int32_t x, int32_t firstRow, int32_t width, int32_t rowCount);
    void ApplySettings() override;
    void DestroyTexture();
    void DeleteGfxTexture();
    void UnloadFromGfxDevice(bool forceUnloadAll) override;
    bool CanReuploadDataToGfxDevice() const override;
    void UploadToGfxDevice() override;
    // The data to upload: scaled (main texture) and padded (unscaled
    // texture), each with a reference the caller releases.
    void CreateScaledAndPaddedData(SharedTextureData** scaled, SharedTextureData** padded);

    // ---- queries -----------------------------------------------------------------------
    TextureID GetUnscaledTextureID() const override { return m_HasUnscaledTexture ? m_UnscaledGpuTextureId : m_GpuTextureId; }
    int32_t GetGPUWidth() const override { return m_GpuWidth; }
    int32_t GetGPUHeight() const override { return m_GpuHeight; }
    void GetNpotTexelSize(float& x, float& y) const override;
    bool IsNPOTAllowed() const override;
    int32_t GetDataWidth() const override { return m_Width; }
    int32_t GetDataHeight() const override { return m_Height; }
    TextureDimension GetDimension() const override { return m_TextureDimension; }
    bool GetIsReadable() const override { return m_IsReadable; }
    void SetIsReadable(bool readable) { m_IsReadable = readable; }
    // What Apply does when asked to make the texture no longer readable: the
    // next upload releases the CPU copy and it cannot be uploaded again.
    void MarkNoLongerReadable()
    {
        m_IsReadable = false;
        m_CannotReupload = true;
    }
    bool HasCpuPixels() const { return m_PixelData != nullptr; }
    bool IgnoreMasterTextureLimit() const override { return m_IgnoreMasterTextureLimit; }
    void SetIgnoreMasterTextureLimit(bool ignore) override { m_IgnoreMasterTextureLimit = ignore; }
    bool VerifyFileTextureUploadCompletion() override;
    bool UpdateFileTextureUploadInstruction(TextureUploadInstruction* instruction, uint32_t mipSkip) override;
    // The pixel record's format, else the texture's (unset reads as ARGB32).
    TextureFormat GetDataFormat() const;
    TextureFormat GetTextureFormat() const { return m_TextureFormat; }
    uint32_t GetCreationFlags() const { return m_CreationFlags; }
    int32_t GetImageCount() const { return m_ImageCount; }
    bool HasUnscaledTexture() const { return m_HasUnscaledTexture; }
    TextureID GetUnscaledHandleForTests() const { return m_UnscaledGpuTextureId; }

    // ---- mip streaming (the manager's view of the texture) -------------------------------
    // Where the pixels lie in a resource file (the loader reads it from the
    // serialized form; tools and tests set it).
    void SetStreamData(const StreamingInfo& info) { m_StreamData = info; }
    void SetStreamingMipmaps(bool streaming, int32_t priority)
    {
        m_StreamingMipmaps = streaming;
        m_StreamingMipmapsPriority = priority;
    }
    // The streaming flag, more than one mip and stream data in a file.
    bool IsStreamingTexture() const override;
    float GetTexelCount() const override { return float(m_Width) * float(m_Height); }
    int GetStreamingPriority() const override;
    // One level at its size in the data format (crunched data counted at the
    // format it decodes to).
    int64_t GetMipLevelBytes(int level) const override;
    int64_t GetImageDataSize() const override { return int64_t(m_CompleteImageSize) * m_ImageCount; }
    // Starts the file upload leaving out `level` top levels (clamped to the
    // mip range); false when nothing started.
    bool UploadMipmapLevel(int level) override;
    bool IsUploadComplete() const override;

private:
    bool InitTextureInternal(int32_t width, int32_t height, TextureFormat format, uint64_t imageSize, uint32_t flags, int32_t imageCount,
                             int32_t mipCount);
    bool CheckHasPixelData() const;
    void UpdatePOTStatus();
    void ReleasePixelData();
    MemLabelId PixelLabel(uint32_t flags) const;
    SharedTextureData* AllocateScaledOrPaddedData(TextureFormat format) const;
    // Reads the serialized pixel description and bytes; false (logged) on
    // any inconsistency.
    template<class TransferFunction>
    void TransferImageData(TransferFunction& transfer, int32_t width, int32_t height, int32_t imageSize, int32_t format, int32_t mipCount,
                           int32_t imageCount);
    bool ValidateSerialized(int32_t width, int32_t height, int32_t imageSize, int32_t format, int32_t mipCount, int32_t imageCount,
                            int64_t byteCount, core::string& problem) const;
    void CreatePixelDataWhenReading(uint64_t byteCount, bool supportsAsyncUpload);
    void FailLoad(const char* problem);
    static void SwapPixelBytes(uint8_t* data, uint64_t size, TextureFormat format);

    TextureDimension m_TextureDimension = kTexDimNone;
    int32_t m_Width = 0;
    int32_t m_Height = 0;
    TextureFormat m_TextureFormat = TextureFormat(-1);
    uint64_t m_CompleteImageSize = 0;
    int32_t m_ImageCount = 0;
    int32_t m_GpuWidth = 0;
    int32_t m_GpuHeight = 0;
    uint32_t m_CreationFlags = 0;
    bool m_IsPowerOfTwo = true;
    bool m_HasUnscaledTexture = false;
    bool m_IsReadable = true;
    bool m_StreamingMipmaps = false;
    int32_t m_StreamingMipmapsPriority = 0;
    bool m_CannotReupload = false;
    TextureID m_UnscaledGpuTextureId;
    bool m_IgnoreMasterTextureLimit = false;
    uint64_t m_UnshareCopies = 0;
};

// ---- serialized form --------------------------------------------------------------------

template<class TransferFunction>
void Texture2D::Transfer(TransferFunction& transfer)
{
    UnshareTextureData();
    Super::Transfer(transfer);
    transfer.SetVersion(2);

    int32_t width = 0, height = 0, imageSize = 0, format = 0, mipCount = 1, imageCount = 0;
    if constexpr (!TransferFunction::IsReading())
    {
        if (m_PixelData != nullptr)
        {
            width = m_PixelData->GetWidth();
            height = m_PixelData->GetHeight();
            imageSize = m_PixelData->GetImageSize() > uint64_t(INT32_MAX) ? 0 : int32_t(m_PixelData->GetImageSize());
            format = m_PixelData->GetFormat();
            mipCount = m_PixelData->GetMipCount();
            imageCount = m_PixelData->GetImageCount();
        }
    }
    transfer.Transfer(width, "m_Width", TransferMetaFlags(0x10));
    transfer.Transfer(height, "m_Height", TransferMetaFlags(0x10));
    transfer.Transfer(imageSize, "m_CompleteImageSize", TransferMetaFlags(0x10));
    transfer.Transfer(format, "m_TextureFormat", TransferMetaFlags(0x1));
    bool oldMipMap = false;
    const bool oldForm = transfer.IsVersionSmallerOrEqual(1);
    if (oldForm)
        transfer.Transfer(oldMipMap, "m_MipMap");
    else
        transfer.Transfer(mipCount, "m_MipCount", TransferMetaFlags(0x10));
    transfer.Transfer(m_IsReadable, "m_IsReadable");
    transfer.Transfer(m_IgnoreMasterTextureLimit, "m_IgnoreMasterTextureLimit");
    transfer.Transfer(m_StreamingMipmaps, "m_StreamingMipmaps");
    transfer.Align();
    transfer.Transfer(m_StreamingMipmapsPriority, "m_StreamingMipmapsPriority");
    transfer.Align();
    transfer.Transfer(imageCount, "m_ImageCount", TransferMetaFlags(0x10));
    int32_t dimension = m_TextureDimension;
    transfer.Transfer(dimension, "m_TextureDimension", TransferMetaFlags(0x1));
    transfer.Transfer(m_TextureSettings, "m_TextureSettings");
    int32_t usage = m_UsageMode;
    transfer.Transfer(usage, "m_LightmapFormat");
    int32_t colorSpace = m_ColorSpace;
    transfer.Transfer(colorSpace, "m_ColorSpace");
    if constexpr (TransferFunction::IsReading())
    {
        m_TextureDimension = TextureDimension(dimension);
        m_UsageMode = TextureUsageMode(usage);
        m_ColorSpace = colorSpace > 0 ? kTexColorSpaceSRGB : kTexColorSpaceLinear;
        format = int32_t(ConvertTextureFormatOldValueIfNeeded(format));
        if (oldForm)
            mipCount = oldMipMap ? CalculateMipMapCountForOldForm(width, height, TextureFormat(format)) : 1;
    }
    TransferImageData(transfer, width, height, imageSize, format, mipCount, imageCount);
}

template<class TransferFunction>
void Texture2D::TransferImageData(TransferFunction& transfer, int32_t width, int32_t height, int32_t imageSize, int32_t format, int32_t mipCount,
                                  int32_t imageCount)
{
    if constexpr (!TransferFunction::IsReading())
    {
        (void)width; (void)height; (void)imageSize; (void)format; (void)mipCount;
        uint64_t total = m_PixelData != nullptr && m_PixelData->GetData() != nullptr ? m_PixelData->GetDataSize() : 0;
        if (total > uint64_t(INT32_MAX) || m_PixelData == nullptr || m_PixelData->GetImageSize() > uint64_t(INT32_MAX))
            total = 0;
        int32_t count = int32_t(total);
        (void)imageCount;
        transfer.TransferTypeless(&count, "image data", TransferMetaFlags(0x1));
        transfer.TransferTypelessData(count, count > 0 ? m_PixelData->GetData() : nullptr);
        transfer.Transfer(m_StreamData, "m_StreamData");
    }
    else
    {
        int32_t count = 0;
        transfer.TransferTypeless(&count, "image data", TransferMetaFlags(0x1));
        // The description first: the byte count and the resource record are
        // checked against it before any byte lands in memory.
        m_Width = width;
        m_Height = height;
        m_TextureFormat = TextureFormat(format);
        m_CompleteImageSize = uint64_t(uint32_t(imageSize));
        m_MipCount = mipCount;
        m_ImageCount = imageCount;
        core::string problem;
        const bool valid = ValidateSerialized(width, height, imageSize, format, mipCount, imageCount, count, problem);
        const bool supportsAsync = !GetIsReadable() && (transfer.GetFlags() & 0x01000000u) == 0;
        uint8_t* target = nullptr;
        if (valid && count > 0)
        {
            CreatePixelDataWhenReading(uint64_t(uint32_t(count)), supportsAsync);
            target = m_PixelData != nullptr ? m_PixelData->GetData() : nullptr;
        }
        transfer.TransferTypelessData(count, target);
        if (target != nullptr && transfer.ConvertEndianess())
            SwapPixelBytes(target, uint64_t(uint32_t(count)), m_TextureFormat);
        transfer.Transfer(m_StreamData, "m_StreamData");
        if (!valid)
        {
            FailLoad(problem.c_str());
            return;
        }
        if (count > 0 && !m_StreamData.path.empty())
        {
            FailLoad("image bytes both inline and in a resource file");
            return;
        }
        if (count == 0)
        {
            // Pixels kept in a resource file: the record must describe
            // exactly what the file holds; without one there are no pixels.
            const uint64_t total = m_CompleteImageSize * uint64_t(uint32_t(m_ImageCount));
            if (total != 0 && m_StreamData.path.empty())
            {
                FailLoad("no image data and no resource file");
                return;
            }
            if (!m_StreamData.path.empty() && uint64_t(m_StreamData.size) != total)
            {
                FailLoad("resource file size does not match the image size");
                return;
            }
            // Reading resource files is the asynchronous upload's work (not
            // built yet): the record describes the pixels but holds no bytes.
            CreatePixelDataWhenReading(0, true);
        }
    }
}
