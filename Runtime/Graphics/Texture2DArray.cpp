/*
 * Builds and checks the CPU block of a layered texture, whether it is created by code or read from
 * serialized data. Both paths work out the bytes of one layer with all its mips, multiply by the
 * depth with an overflow check, and only then allocate. The bytes of one layer are also the
 * stride, m_LayerStride, with which upload and mip rebuilding step from layer to layer.
 */
#include "Runtime/Graphics/Texture2DArray.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/MipMapGenerator.h"
#include "Runtime/Logging/LogAssert.h"

ZELTO_IMPLEMENT_OBJECT_SERIALIZE(Texture2DArray)
ZELTO_REGISTER_CLASS(Texture2DArray, "Texture2DArray", "", 187, kTypeNoFlags, HasNoReferencesAttribute)

Texture2DArray::Texture2DArray(MemLabelId label, ObjectCreationMode mode) : LayeredTexture(label, mode) {}

Texture2DArray::~Texture2DArray() = default;

bool Texture2DArray::InitTexture(int32_t width, int32_t height, int32_t depth, GraphicsFormat format, uint32_t flags, int32_t mipCount)
{
    const GraphicsCaps& caps = GetGraphicsCaps();
    const int32_t id = GetInstanceID();
    if (!CheckArrayCreation("Texture2DArray", caps.has2DArrayTextures, format, width, height, true))
        return false;
    if (depth < 1 || depth > caps.maxTextureArraySlices)
    {
        DebugStringToFileFormatted(kError, __FILE__, __LINE__, id, "Texture2DArray has out of range depth (got %i max supported %i)", depth,
                                   caps.maxTextureArraySlices);
        return false;
    }
    // Without flag bit 0 the chain is one level and mipCount cannot raise it. With the flag,
    // 256x256 has a full chain of 9: asking for 4 gives 4, asking for 0 or 12 gives 9.
    const int32_t fullChain = (flags & 1u) != 0 ? CalculateMipMapCount3D(width, height, 1) : 1;
    const int32_t levels = mipCount > 0 && mipCount < fullChain ? mipCount : fullChain;
    const uint64_t slice = ComputeTextureSize(width, height, format, levels);
    uint64_t total = 0;
    // The tests run left to right: total is compared with the limit only once the multiplication
    // is known to fit in 64 bits.
    if (slice == 0 || __builtin_mul_overflow(slice, uint64_t(depth), &total) || total >= kMaxTotalSize)
    {
        DebugStringToFile("Texture2DArray is too large; only support up to 2GB sizes", __FILE__, __LINE__, -1, kError, id);
        return false;
    }
    // Allocated into a local and handed over only on success, so a failed allocation leaves the
    // block the texture already had.
    TextureLayerBlock block;
    if (!TextureLayerBlock::Allocate(block, total, 0xFF))
        return false;
    AdoptCreatedBlock(block, width, height, depth, format, levels, total, slice);
    return true;
}

bool Texture2DArray::HasDeviceSupport() const
{
    return GetGraphicsCaps().has2DArrayTextures;
}

void Texture2DArray::UploadBlockToDevice(GfxDevice& device)
{
    device.UploadTexture2DArray(m_GpuTextureId, m_Block.GetData(), size_t(m_LayerStride), m_Width, m_Height, m_Depth, m_Format, m_MipCount,
                                kUploadTextureDefault);
}

uint64_t Texture2DArray::ComputeFileDataSize(int32_t mipCount) const
{
    return ComputeTextureSize(m_Width, m_Height, m_Format, mipCount) * uint64_t(m_Depth);
}

void Texture2DArray::RebuildMipMap()
{
    if (m_MipCount == 1 || m_Block.GetData() == nullptr)
        return;
    if (IsCompressedFormat(m_Format))
    {
        DebugStringToFile("Rebuilding mipmaps of compressed 2DArray textures is not supported", __FILE__, __LINE__, -1, kError, GetInstanceID());
        return;
    }
    // Each layer is its own mip chain, rebuilt with depth 1. A 128x128 RGBA32 layer with 8 levels
    // takes 87380 bytes, so layer 2 starts at byte 174760.
    for (int32_t i = 0; i < m_Depth; ++i)
        CreateMipMap(m_Block.GetData() + uint64_t(i) * m_LayerStride, m_Width, m_Height, 1, m_MipCount, m_Format);
}

void Texture2DArray::CreatePixelDataWhenReading(uint64_t byteCount)
{
    DropForReading();
    // The serialized description must be one creation would accept (the
    // same device limits), and the bytes must match it: anything else leaves
    // an empty array rather than handing the device a description (or bytes)
    // it cannot hold.
    const GraphicsCaps& caps = GetGraphicsCaps();
    // The sizes are tested before the mip count, so the chain length is computed only from
    // positive sizes.
    const bool sizesValid = m_Width > 0 && m_Height > 0 && m_Depth > 0 && m_Width <= caps.maxTextureSize && m_Height <= caps.maxTextureSize &&
                            m_Depth <= caps.maxTextureArraySlices && m_MipCount >= 1 && m_MipCount <= CalculateMipMapCount3D(m_Width, m_Height, 1) &&
                            m_Format != kFormatNone;
    const uint64_t slice = sizesValid ? ComputeTextureSize(m_Width, m_Height, m_Format, m_MipCount) : 0;
    uint64_t total = 0;
    // For three layers of 87380 bytes the byte count must be 262140, or 0 when nothing is stored
    // inline.
    if (slice == 0 || __builtin_mul_overflow(slice, uint64_t(m_Depth), &total) || total >= kMaxTotalSize || (byteCount != 0 && byteCount != total))
    {
        RejectSerialized(byteCount, "Texture2DArray");
        return;
    }
    // These depend on the description alone, so they are set even when no inline bytes follow.
    m_LayerStride = slice;
    m_TexelSizeX = 1.0f / float(m_Width);
    m_TexelSizeY = 1.0f / float(m_Height);
    // No inline bytes: the slices are in a resource file, or there are none.
    if (byteCount == 0)
        return;
    if (TextureLayerBlock::Allocate(m_Block, byteCount, -1))
        m_DataSize = byteCount;
    else
        m_LayerStride = 0;
}

Texture2DArray* Texture2DArrayScripting::Create(int32_t width, int32_t height, int32_t depth, int32_t mipCount, GraphicsFormat format, uint32_t flags)
{
    // The mip count is fourth in Create but last in this call; keep the order in step when
    // changing either.
    return CreateLayeredTextureFromScript<Texture2DArray>(width, height, depth, format, flags, mipCount);
}
