#pragma once
// CubemapArray: an array of cubemaps, stored face after face in one CPU block
// (cubemap c, face f is layer 6c + f), each face a full 2D mip chain of the
// face size. Created against the device's limits (cube-array support,
// maximum texture size, maximum slice count over six) in a fixed order, the
// first failure reported as one error with the instance ID; sizes in 64
// bits, 2 GB or more refused. The block is filled (0xFF) at creation,
// uploaded with one device call, and freed right after upload when the
// texture is not readable. The shared block, life cycle and serialized
// pieces are LayeredTexture's (m_Depth holds the cubemap count).
//
// Threads: main thread; device calls go through the device interface.
#include "Runtime/Graphics/LayeredTexture.h"

class CubemapArray : public LayeredTexture
{
    // Registered directly under Texture: LayeredTexture is no registry type.
    ZELTO_DECLARE_OBJECT(CubemapArray, Texture)
public:
    static constexpr int32_t kFaceCount = 6;

    CubemapArray(MemLabelId label, ObjectCreationMode mode);
    ~CubemapArray() override;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

    // Face size, height (only compared with the size limits), cubemap count,
    // format, creation flags (bit 0: mip chain), mip count (0, negative or
    // too large: the full chain with the flag, else 1).
    bool InitTexture(int32_t width, int32_t height, int32_t cubemapCount, GraphicsFormat format, uint32_t flags, int32_t mipCount);
    void RebuildMipMap() override;

    // Sampler settings go to the device as they are.
    void ApplySettings() override;
    // Faces are square.
    int32_t GetDataHeight() const override { return m_Width; }
    TextureDimension GetDimension() const override { return kTexDimCubeArray; }
    int32_t GetTextureLayerCount() const override { return kFaceCount * m_Depth; }
    int32_t GetCubemapCount() const { return m_Depth; }
    uint64_t GetFaceSize() const { return m_LayerStride; }

    // Reading: the description is checked before any byte lands.
    void CreatePixelDataWhenReading(uint64_t byteCount);

protected:
    bool HasDeviceSupport() const override;
    void UploadBlockToDevice(GfxDevice& device) override;
    uint64_t ComputeFileDataSize(int32_t mipCount) const override;
};

template<class TransferFunction>
void CubemapArray::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(2);
    TransferFormat(transfer, 2);
    transfer.Transfer(m_Width, "m_Width", TransferMetaFlags(0x10));
    transfer.Transfer(m_Depth, "m_CubemapCount", TransferMetaFlags(0x10));
    transfer.Transfer(m_MipCount, "m_MipCount", TransferMetaFlags(0x10));
    if constexpr (TransferFunction::IsReading())
        m_Height = m_Width;
    TransferData(transfer, *this);
}

// Script creation ("ZeltoEngine.CubemapArray::Internal_CreateImpl"): a new
// array of `cubemapCount` cubemaps of size x size, uploaded when created;
// null (and nothing left behind) when creation fails.
namespace CubemapArrayScripting
{
    CubemapArray* Create(int32_t size, int32_t cubemapCount, int32_t mipCount, GraphicsFormat format, uint32_t flags);
}
