#pragma once
// Texture2DArray: an array of equally sized 2D slices, stored slice after
// slice in one CPU block, each slice a full 2D mip chain. Created against the
// device's limits (array support, maximum texture size, maximum slice count)
// in a fixed order, the first failure reported as one error with the
// instance ID; sizes in 64 bits, 2 GB or more refused. The block is filled
// (0xFF) at creation, uploaded with one device call, and freed right after
// upload when the texture is not readable.
//
// Threads: main thread; device calls go through the device interface.
#include "Runtime/Graphics/Texture3D.h"

class Texture2DArray : public Texture
{
    ZELTO_DECLARE_OBJECT(Texture2DArray, Texture)
public:
    Texture2DArray(MemLabelId label, ObjectCreationMode mode);
    ~Texture2DArray() override;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

    void MainThreadCleanup() override;
    void AwakeFromLoad(AwakeFromLoadMode mode) override;
    void AwakeFromLoadThreaded() override;
    int64_t GetRuntimeMemorySize() const override;

    // Width, height, slice count, format, creation flags (bit 0: mip chain),
    // mip count (0, negative or too large: the full chain with the flag, else 1).
    bool InitTexture(int32_t width, int32_t height, int32_t depth, GraphicsFormat format, uint32_t flags, int32_t mipCount);
    void UpdateImageData(bool rebuildMips);
    void UploadTexture();
    void RebuildMipMap();
    void DeleteGfxTexture();

    void ApplySettings() override;
    bool CanReuploadDataToGfxDevice() const override;
    int32_t GetDataWidth() const override { return m_Width; }
    int32_t GetDataHeight() const override { return m_Height; }
    TextureDimension GetDimension() const override { return kTexDim2DArray; }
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
    uint64_t GetSliceSize() const { return m_SliceSize; }

private:
    void CreatePixelDataWhenReading(uint64_t byteCount);

    int32_t m_Width = 0;
    int32_t m_Height = 0;
    int32_t m_Depth = 0;
    GraphicsFormat m_Format = kFormatNone;
    TextureLayerBlock m_Block;
    uint64_t m_DataSize = 0;
    uint64_t m_SliceSize = 0;
    bool m_IsReadable = true;
};

template<class TransferFunction>
void Texture2DArray::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(2);
    int32_t colorSpace = m_ColorSpace;
    transfer.Transfer(colorSpace, "m_ColorSpace");
    int32_t format = m_Format;
    transfer.Transfer(format, "m_Format");
    transfer.Transfer(m_Width, "m_Width", TransferMetaFlags(0x10));
    transfer.Transfer(m_Height, "m_Height", TransferMetaFlags(0x10));
    transfer.Transfer(m_Depth, "m_Depth", TransferMetaFlags(0x10));
    transfer.Transfer(m_MipCount, "m_MipCount", TransferMetaFlags(0x10));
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
        CreatePixelDataWhenReading(count > 0 ? uint64_t(count) : 0);
    }
    transfer.TransferTypelessData(count, m_Block.GetData());
    transfer.Transfer(m_StreamData, "m_StreamData");
}
