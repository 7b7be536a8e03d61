#pragma once
// Texture2DArray: an array of equally sized 2D slices, stored slice after
// slice in one CPU block, each slice a full 2D mip chain. Created against the
// device's limits (array support, maximum texture size, maximum slice count)
// in a fixed order, the first failure reported as one error with the
// instance ID; sizes in 64 bits, 2 GB or more refused. The block is filled
// (0xFF) at creation, uploaded with one device call, and freed right after
// upload when the texture is not readable. The shared block, life cycle and
// serialized pieces are LayeredTexture's.
//
// Threads: main thread; device calls go through the device interface.
#include "Runtime/Graphics/LayeredTexture.h"

class Texture2DArray : public LayeredTexture
{
    // Registered directly under Texture: LayeredTexture is no registry type.
    ZELTO_DECLARE_OBJECT(Texture2DArray, Texture)
public:
    Texture2DArray(MemLabelId label, ObjectCreationMode mode);
    ~Texture2DArray() override;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

    // Width, height, slice count, format, creation flags (bit 0: mip chain),
    // mip count (0, negative or too large: the full chain with the flag, else 1).
    bool InitTexture(int32_t width, int32_t height, int32_t depth, GraphicsFormat format, uint32_t flags, int32_t mipCount);
    void RebuildMipMap() override;

    TextureDimension GetDimension() const override { return kTexDim2DArray; }
    int32_t GetTextureLayerCount() const override { return m_Depth; }
    int32_t GetDepth() const { return m_Depth; }
    uint64_t GetSliceSize() const { return m_LayerStride; }

    // Reading: the description is checked before any byte lands.
    void CreatePixelDataWhenReading(uint64_t byteCount);

protected:
    bool HasDeviceSupport() const override;
    void UploadBlockToDevice(GfxDevice& device) override;
    uint64_t ComputeFileDataSize(int32_t mipCount) const override;
};

template<class TransferFunction>
void Texture2DArray::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(2);
    TransferFormat(transfer, 2);
    transfer.Transfer(m_Width, "m_Width", TransferMetaFlags(0x10));
    transfer.Transfer(m_Height, "m_Height", TransferMetaFlags(0x10));
    transfer.Transfer(m_Depth, "m_Depth", TransferMetaFlags(0x10));
    transfer.Transfer(m_MipCount, "m_MipCount", TransferMetaFlags(0x10));
    TransferData(transfer, *this);
}

// Script creation ("ZeltoEngine.Texture2DArray::Internal_CreateImpl"): a new
// array, uploaded when created; null (and nothing left behind) when creation
// fails.
namespace Texture2DArrayScripting
{
    Texture2DArray* Create(int32_t width, int32_t height, int32_t depth, int32_t mipCount, GraphicsFormat format, uint32_t flags);
}
