#pragma once
// Texture3D: a volume texture (depth slices), with one CPU block holding the
// whole mip chain of the volume (level 0 with all slices, then level 1 with
// half of them, and so on). Texture2DArray shares the block type below.
//
// Creation checks the device and format limits in a fixed order and reports
// the first failure as one error with the instance ID, returning false with
// the texture unchanged. Every size is computed in 64 bits and a total of
// 2 GB or more is refused. The block is filled (0xCD) so uninitialised
// memory never reaches the device; one device call uploads it all; a
// non-readable texture frees its CPU copy right after upload.
//
// Threads: main thread; device calls go through the device interface.
#include "Runtime/Graphics/Format.h"
#include "Runtime/Graphics/GraphicsFormat.h"
#include "Runtime/Graphics/Texture.h"

#include <cstdint>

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

class Texture3D : public Texture
{
    ZELTO_DECLARE_OBJECT(Texture3D, Texture)
public:
    static constexpr int32_t kMaxSize = 2048;

    Texture3D(MemLabelId label, ObjectCreationMode mode);
    ~Texture3D() override;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

    void MainThreadCleanup() override;
    void AwakeFromLoad(AwakeFromLoadMode mode) override;
    void AwakeFromLoadThreaded() override;
    int64_t GetRuntimeMemorySize() const override;

    // Width, height, depth, format, creation flags (bit 0: mip chain), mip
    // count (0, negative or too large: the full chain with the flag, else 1).
    bool InitTexture(int32_t width, int32_t height, int32_t depth, GraphicsFormat format, uint32_t flags, int32_t mipCount);
    // RebuildMipMap when asked, then UploadTexture. Callers write the CPU data first.
    void UpdateImageData(bool rebuildMips);
    void UploadTexture();
    void RebuildMipMap();
    void DeleteGfxTexture();

    void ApplySettings() override;
    bool CanReuploadDataToGfxDevice() const override;
    int32_t GetDataWidth() const override { return m_Width; }
    int32_t GetDataHeight() const override { return m_Height; }
    TextureDimension GetDimension() const override { return kTexDim3D; }
    bool GetIsReadable() const override { return m_IsReadable; }
    void SetIsReadable(bool readable) { m_IsReadable = readable; }
    void UnloadFromGfxDevice(bool forceUnloadAll) override;
    void UploadToGfxDevice() override;
    bool UpdateFileTextureUploadInstruction(TextureUploadInstruction* instruction, uint32_t mipSkip) override;

    int32_t GetTextureLayerCount() const { return m_Depth; }
    int32_t GetDepth() const { return m_Depth; }
    GraphicsFormat GetFormat() const { return m_Format; }
    uint8_t* GetImageData() const { return m_Block.GetData(); }
    uint64_t GetDataSize() const { return m_DataSize; }

private:
    void CreatePixelDataWhenReading(uint64_t byteCount, bool fromResourceFile);

    int32_t m_Width = 0;
    int32_t m_Height = 0;
    int32_t m_Depth = 0;
    GraphicsFormat m_Format = kFormatNone;
    TextureLayerBlock m_Block;
    uint64_t m_DataSize = 0;
    bool m_IsReadable = true;
};

template<class TransferFunction>
void Texture3D::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(3);
    int32_t colorSpace = m_ColorSpace;
    transfer.Transfer(colorSpace, "m_ColorSpace");
    int32_t format = m_Format;
    transfer.Transfer(format, "m_Format");
    transfer.Transfer(m_Width, "m_Width", TransferMetaFlags(0x10));
    transfer.Transfer(m_Height, "m_Height", TransferMetaFlags(0x10));
    transfer.Transfer(m_Depth, "m_Depth", TransferMetaFlags(0x10));
    transfer.Transfer(m_MipCount, "m_MipCount", TransferMetaFlags(0x10));
    transfer.Align();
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
    {
        m_ColorSpace = colorSpace > 0 ? kTexColorSpaceSRGB : kTexColorSpaceLinear;
        m_Format = IsValidFormat(GraphicsFormat(format)) ? GraphicsFormat(format) : kFormatNone;
        CreatePixelDataWhenReading(count > 0 ? uint64_t(count) : 0, false);
    }
    transfer.TransferTypelessData(count, m_Block.GetData());
    transfer.Transfer(m_StreamData, "m_StreamData");
}
