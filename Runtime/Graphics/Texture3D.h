#pragma once
// Texture3D: a volume texture (depth slices), with one CPU block holding the
// whole mip chain of the volume (level 0 with all slices, then level 1 with
// half of them, and so on). The shared block, life cycle and serialized
// pieces are LayeredTexture's.
//
// Creation checks the device and format limits in a fixed order and reports
// the first failure as one error with the instance ID, returning false with
// the texture unchanged. Every size is computed in 64 bits and a total of
// 2 GB or more is refused. The block is filled (0xCD) so uninitialised
// memory never reaches the device; one device call uploads it all; a
// non-readable texture frees its CPU copy right after upload.
//
// Threads: main thread; device calls go through the device interface.
#include "Runtime/Graphics/LayeredTexture.h"

class Texture3D : public LayeredTexture
{
    // Registered directly under Texture: LayeredTexture is no registry type.
    ZELTO_DECLARE_OBJECT(Texture3D, Texture)
public:
    static constexpr int32_t kMaxSize = 2048;

    Texture3D(MemLabelId label, ObjectCreationMode mode);
    ~Texture3D() override;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

    // Width, height, depth, format, creation flags (bit 0: mip chain), mip
    // count (0, negative or too large: the full chain with the flag, else 1).
    bool InitTexture(int32_t width, int32_t height, int32_t depth, GraphicsFormat format, uint32_t flags, int32_t mipCount);
    void RebuildMipMap() override;

    TextureDimension GetDimension() const override { return kTexDim3D; }
    int32_t GetTextureLayerCount() const override { return m_Depth; }
    int32_t GetDepth() const { return m_Depth; }

    // Reading: the description is checked before any byte lands.
    void CreatePixelDataWhenReading(uint64_t byteCount);

protected:
    bool HasDeviceSupport() const override;
    // A volume uploads its description even without CPU data.
    bool CanUploadBlock() const override { return true; }
    void UploadBlockToDevice(GfxDevice& device) override;
    uint64_t ComputeFileDataSize(int32_t mipCount) const override;
    int32_t GetExtractRowBytes() const override;
};

template<class TransferFunction>
void Texture3D::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(3);
    TransferFormat(transfer, 3);
    transfer.Transfer(m_Width, "m_Width", TransferMetaFlags(0x10));
    transfer.Transfer(m_Height, "m_Height", TransferMetaFlags(0x10));
    transfer.Transfer(m_Depth, "m_Depth", TransferMetaFlags(0x10));
    if (transfer.IsVersionSmallerOrEqual(1))
    {
        // Older files say only whether the volume has its full chain.
        bool mipMap = false;
        transfer.Transfer(mipMap, "m_MipMap");
        m_MipCount = mipMap && m_Width > 0 && m_Height > 0 && m_Depth > 0 ? CalculateMipMapCount3D(m_Width, m_Height, m_Depth) : 1;
    }
    else
        transfer.Transfer(m_MipCount, "m_MipCount", TransferMetaFlags(0x10));
    transfer.Align();
    TransferData(transfer, *this);
}

// Script creation ("ZeltoEngine.Texture3D::Internal_CreateImpl"): a new
// volume, uploaded when created; null (and nothing left behind) when
// creation fails.
namespace Texture3DScripting
{
    Texture3D* Create(int32_t width, int32_t height, int32_t depth, int32_t mipCount, GraphicsFormat format, uint32_t flags);
}
