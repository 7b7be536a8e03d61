#pragma once
// LayeredTexture: what the texture kinds made of equally sized 2D layers
// (volumes, 2D arrays, cubemap arrays) share: one owned CPU block holding all
// layers and mips, the sizes and format describing it, the readable flag, and
// the device life cycle around one device upload (delete, re-upload after a
// device reset, upload on load, the asynchronous file upload, the
// instruction for it). Each kind adds its creation checks, its device call,
// its CPU mip rebuild and its serialized size fields.
//
// LayeredTexture is not a type of its own in the type registry: each kind
// registers directly under Texture (its Super), and the shared pieces of the
// serialized form are member templates the kinds' Transfer calls in order.
//
// Ownership: the block is owned and freed by the texture; a non-readable
// texture frees it right after upload. Threads: main thread; device calls go
// through the device interface. Failures are logged with the instance ID;
// nothing throws.
#include "Runtime/Graphics/Format.h"
#include "Runtime/Graphics/GraphicsFormat.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/Texture.h"

#include <cstdint>

class GfxDevice;

// One owned, 32-byte aligned block of texture memory.
class TextureLayerBlock
{
public:
    TextureLayerBlock() = default;
    ~TextureLayerBlock() { Free(); }
    TextureLayerBlock(const TextureLayerBlock&) = delete;
    TextureLayerBlock& operator=(const TextureLayerBlock&) = delete;

    // A new block of `size` bytes, every byte `fill` (no fill when negative);
    // false (and no block) when it cannot be allocated.
    static bool Allocate(TextureLayerBlock& out, uint64_t size, int fill);
    void Free();
    // Takes the other block's bytes, freeing its own.
    void Swap(TextureLayerBlock& other);
    uint8_t* GetData() const { return m_Data; }
    uint64_t GetSize() const { return m_Size; }

private:
    uint8_t* m_Data = nullptr;
    uint64_t m_Size = 0;
};

class LayeredTexture : public Texture
{
public:
    // Totals of this size or more are refused (creation and reading).
    static constexpr uint64_t kMaxTotalSize = uint64_t(1) << 31;

    void MainThreadCleanup() override;
    void AwakeFromLoad(AwakeFromLoadMode mode) override;
    void AwakeFromLoadThreaded() override;
    int64_t GetRuntimeMemorySize() const override;
    // Clears the settings the format cannot use, then applies them.
    void ApplySettings() override;
    bool CanReuploadDataToGfxDevice() const override;
    int32_t GetDataWidth() const override { return m_Width; }
    int32_t GetDataHeight() const override { return m_Height; }
    bool GetIsReadable() const override { return m_IsReadable; }
    void SetIsReadable(bool readable) { m_IsReadable = readable; }
    void UnloadFromGfxDevice(bool forceUnloadAll) override;
    void UploadToGfxDevice() override;
    bool UpdateFileTextureUploadInstruction(TextureUploadInstruction* instruction, uint32_t mipSkip) override;

    // RebuildMipMap when asked, then UploadTexture. Callers write the CPU data first.
    void UpdateImageData(bool rebuildMips);
    // One device call for the whole block, then the texture-ID map, sampler
    // settings and name; a non-readable texture then frees its CPU block.
    // Nothing without device support or without something to upload.
    void UploadTexture();
    virtual void RebuildMipMap() = 0;
    void DeleteGfxTexture();
    // Level 0 of layer 0 blitted into `destination` with `mode`; false
    // without CPU data.
    bool ExtractImageImpl(ImageReference& destination, ImageBlitMode mode) const override;

    int32_t GetTextureLayerCount() const override = 0;
    GraphicsFormat GetFormat() const { return m_Format; }
    uint8_t* GetImageData() const { return m_Block.GetData(); }
    uint64_t GetDataSize() const { return m_DataSize; }
    // Bytes of one layer's mip chain (0 for volumes: their layers share levels).
    uint64_t GetLayerStride() const { return m_LayerStride; }

    // Swaps every multi-byte component of `format` in `size` bytes: data
    // written in the other byte order reads back as the same values.
    static void SwapPixelBytes(uint8_t* data, uint64_t size, GraphicsFormat format);

protected:
    LayeredTexture(MemLabelId label, ObjectCreationMode mode);
    ~LayeredTexture() override;

    // ---- what each kind adds -------------------------------------------------------
    // The device supports this kind (graphics capabilities).
    virtual bool HasDeviceSupport() const = 0;
    // Whether the block may go to the device (volumes upload even without CPU data).
    virtual bool CanUploadBlock() const { return m_Block.GetData() != nullptr && m_LayerStride != 0; }
    virtual void UploadBlockToDevice(GfxDevice& device) = 0;
    // Bytes the resource file holds for `mipCount` levels of every layer.
    virtual uint64_t ComputeFileDataSize(int32_t mipCount) const = 0;
    // Row bytes of level 0 as ExtractImageImpl views it.
    virtual int32_t GetExtractRowBytes() const { return GetRowSize(m_Width, m_Format); }

    // Stores a created block and its description (the old block and device
    // texture go); the texel size becomes 1 / (width, height).
    void AdoptCreatedBlock(TextureLayerBlock& block, int32_t width, int32_t height, int32_t depth, GraphicsFormat format, int32_t mipCount,
                           uint64_t total, uint64_t layerStride);
    // The array kinds' first creation checks, in order: device support, a
    // valid format, (YUV2 on Metal when `refuseMetalYUV2`), width and height
    // within 1..the maximum texture size. `kind` names the kind in the
    // messages ("Texture2DArray", "TextureCubeArray"); false after logging
    // the first failure.
    bool CheckArrayCreation(const char* kind, bool supported, GraphicsFormat format, int32_t width, int32_t height, bool refuseMetalYUV2);
    // Drops the block and device texture before serialized bytes arrive.
    void DropForReading();
    // Empties the description of damaged serialized data, logging one error
    // unless the form is simply that of a never-created texture.
    void RejectSerialized(uint64_t byteCount, const char* kindName);

    // ---- serialized form pieces ------------------------------------------------------
    // m_ColorSpace then m_Format. A safe read of data older than `version`
    // holds a legacy texture format, mapped through the legacy table; every
    // read then takes the twin matching the project's colour space.
    template<class TransferFunction>
    void TransferFormat(TransferFunction& transfer, int version);
    // m_DataSize, settings, readable, the image bytes (swapped when the data
    // has the other byte order) and the resource-file location. Reading calls
    // `createWhenReading(byteCount)` before the bytes land.
    template<class TransferFunction, class Kind>
    void TransferData(TransferFunction& transfer, Kind& kind);

    int32_t m_Width = 0;
    int32_t m_Height = 0;
    // Slice count (volumes, 2D arrays) or cubemap count (cubemap arrays).
    int32_t m_Depth = 0;
    GraphicsFormat m_Format = kFormatNone;
    TextureLayerBlock m_Block;
    uint64_t m_DataSize = 0;
    uint64_t m_LayerStride = 0;
    bool m_IsReadable = true;

private:
    // Maps a stored (legacy or graphics) format to the one this project samples.
    void ResolveReadFormat(int32_t colorSpace, int32_t format, bool legacy);
};

// Script creation of a layered kind: a new texture, reset, created with
// `InitTexture(args...)` and uploaded; null (and nothing left behind) when
// creation fails.
template<class Kind, class... Args>
Kind* CreateLayeredTextureFromScript(Args... args)
{
    Kind* texture = Object::Produce<Kind>();
    if (texture == nullptr)
        return nullptr;
    texture->Reset();
    if (!texture->InitTexture(args...))
    {
        DestroySingleObject(texture);
        return nullptr;
    }
    texture->AwakeFromLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    return texture;
}

template<class TransferFunction>
void LayeredTexture::TransferFormat(TransferFunction& transfer, int version)
{
    int32_t colorSpace = m_ColorSpace;
    transfer.Transfer(colorSpace, "m_ColorSpace");
    int32_t format = m_Format;
    transfer.Transfer(format, "m_Format");
    if constexpr (TransferFunction::IsReading())
        ResolveReadFormat(colorSpace, format, transfer.IsVersionSmallerOrEqual(version - 1));
}

template<class TransferFunction, class Kind>
void LayeredTexture::TransferData(TransferFunction& transfer, Kind& kind)
{
    uint32_t dataSize = uint32_t(m_DataSize);
    transfer.Transfer(dataSize, "m_DataSize", TransferMetaFlags(0x10));
    transfer.Transfer(m_TextureSettings, "m_TextureSettings");
    transfer.Transfer(m_IsReadable, "m_IsReadable");
    transfer.Align();
    int32_t count = 0;
    if constexpr (!TransferFunction::IsReading())
        count = m_Block.GetData() != nullptr && m_DataSize <= uint64_t(INT32_MAX) ? int32_t(m_DataSize) : 0;
    transfer.TransferTypeless(&count, "image data", TransferMetaFlags(0x1));
    if constexpr (TransferFunction::IsReading())
        kind.CreatePixelDataWhenReading(count > 0 ? uint64_t(count) : 0);
    // A block the description refused takes no bytes (they are skipped).
    uint8_t* target = m_Block.GetData();
    transfer.TransferTypelessData(count, target);
    if constexpr (TransferFunction::IsReading())
    {
        if (target != nullptr && count > 0 && transfer.ConvertEndianess())
            SwapPixelBytes(target, uint64_t(count), m_Format);
    }
    transfer.Transfer(m_StreamData, "m_StreamData");
}
