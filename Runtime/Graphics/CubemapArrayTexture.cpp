/*
 * Creates, uploads, reads back and re-mips a block of cubemap faces whose size rests on one
 * product: face chain size times six times the cubemap count. Creation and reading each compute
 * that product with overflow checks and the same 2 GB limit before they allocate. The face size
 * then becomes m_LayerStride, which the device upload and the mip rebuild use to step from face to
 * face. m_Depth counts cubemaps, not faces, so code that walks or sizes layers multiplies it by
 * kFaceCount.
 */
#include "Runtime/Graphics/CubemapArrayTexture.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/MipMapGenerator.h"
#include "Runtime/Logging/LogAssert.h"

ZELTO_IMPLEMENT_OBJECT_SERIALIZE(CubemapArray)
ZELTO_REGISTER_CLASS(CubemapArray, "CubemapArray", "", 188, kTypeNoFlags, HasNoReferencesAttribute)

CubemapArray::CubemapArray(MemLabelId label, ObjectCreationMode mode) : LayeredTexture(label, mode) {}

CubemapArray::~CubemapArray() = default;

bool CubemapArray::InitTexture(int32_t width, int32_t height, int32_t cubemapCount, GraphicsFormat format, uint32_t flags, int32_t mipCount)
{
    const GraphicsCaps& caps = GetGraphicsCaps();
    const int32_t id = GetInstanceID();
    if (!CheckArrayCreation("TextureCubeArray", caps.hasCubeArrayTextures, format, width, height, false))
        return false;
    // In 64 bits: six times a huge count must not wrap under the limit.
    if (cubemapCount < 1 || int64_t(cubemapCount) * kFaceCount > int64_t(caps.maxTextureArraySlices))
    {
        DebugStringToFileFormatted(kError, __FILE__, __LINE__, id, "TextureCubeArray has out of range cubemap count (got %i max supported %i)",
                                   cubemapCount, caps.maxTextureArraySlices / kFaceCount);
        return false;
    }
    const int32_t fullChain = (flags & 1u) != 0 ? CalculateMipMapCount3D(width, width, 1) : 1;
    // Without the mip flag fullChain is 1, so a request for 4 levels still gives 1. With it, a
    // width of 256 has 9 levels: a request for 4 gives 4, while 0 or 12 gives 9.
    const int32_t levels = mipCount > 0 && mipCount < fullChain ? mipCount : fullChain;
    const uint64_t face = ComputeTextureSize(width, width, format, levels);
    uint64_t total = 0;
    // A face size of 0 takes the same exit as an overflowing product, so a total that gets past
    // here is nonzero and below the limit.
    if (face == 0 || __builtin_mul_overflow(face, uint64_t(cubemapCount) * kFaceCount, &total) || total >= kMaxTotalSize)
    {
        DebugStringToFile("TextureCubeArray is too large; only support up to 2GB sizes", __FILE__, __LINE__, -1, kError, id);
        return false;
    }
    // The block stays a local until AdoptCreatedBlock takes it over, so a failed allocation
    // returns before the new size and format are handed on.
    TextureLayerBlock block;
    if (!TextureLayerBlock::Allocate(block, total, 0xFF))
        return false;
    AdoptCreatedBlock(block, width, width, cubemapCount, format, levels, total, face);
    return true;
}

void CubemapArray::ApplySettings()
{
    Texture::ApplySettings();
}

bool CubemapArray::HasDeviceSupport() const
{
    return GetGraphicsCaps().hasCubeArrayTextures;
}

void CubemapArray::UploadBlockToDevice(GfxDevice& device)
{
    // The device receives the stride of one face and the number of cubemaps, not the number of
    // faces.
    device.UploadTextureCubeArray(m_GpuTextureId, m_Block.GetData(), size_t(m_LayerStride), m_Width, m_Depth, m_Format, m_MipCount,
                                  kUploadTextureDefault);
}

uint64_t CubemapArray::ComputeFileDataSize(int32_t mipCount) const
{
    return ComputeTextureSize(m_Width, m_Width, m_Format, mipCount) * uint64_t(m_Depth) * kFaceCount;
}

void CubemapArray::RebuildMipMap()
{
    if (m_MipCount == 1 || m_Block.GetData() == nullptr)
        return;
    if (IsCompressedFormat(m_Format))
    {
        DebugStringToFile("Rebuilding mipmaps of compressed CubemapArray textures is not supported", __FILE__, __LINE__, -1, kError, GetInstanceID());
        return;
    }
    // Each face has its own mip chain, so the loop visits 6 * m_Depth layers; the 64-bit index
    // keeps the byte offset from wrapping in large arrays.
    for (int32_t i = 0; i < kFaceCount * m_Depth; ++i)
        CreateMipMap(m_Block.GetData() + uint64_t(i) * m_LayerStride, m_Width, m_Width, 1, m_MipCount, m_Format);
}

void CubemapArray::CreatePixelDataWhenReading(uint64_t byteCount)
{
    DropForReading();
    // The description must be one creation would accept (the same device
    // limits), and the bytes must match it; anything else leaves an empty
    // array that is never uploaded.
    const GraphicsCaps& caps = GetGraphicsCaps();
    const bool sizesValid = m_Width > 0 && m_Depth > 0 && m_Width <= caps.maxTextureSize &&
                            int64_t(m_Depth) * kFaceCount <= int64_t(caps.maxTextureArraySlices) && m_MipCount >= 1 &&
                            m_MipCount <= CalculateMipMapCount3D(m_Width, m_Width, 1) && m_Format != kFormatNone;
    // The size is computed only for a description that passed the checks; otherwise face stays 0
    // and the next test rejects it.
    const uint64_t face = sizesValid ? ComputeTextureSize(m_Width, m_Width, m_Format, m_MipCount) : 0;
    uint64_t total = 0;
    if (face == 0 || __builtin_mul_overflow(face, uint64_t(m_Depth) * kFaceCount, &total) || total >= kMaxTotalSize ||
        (byteCount != 0 && byteCount != total))
    {
        RejectSerialized(byteCount, "CubemapArray");
        return;
    }
    m_Height = m_Width;
    m_LayerStride = face;
    m_TexelSizeX = m_TexelSizeY = 1.0f / float(m_Width);
    // A byteCount of 0 is accepted as a description without pixel bytes: size, stride and texel
    // size are set, but no block is allocated.
    if (byteCount == 0)
        return;
    // m_DataSize is set only once the block exists, and a failed allocation takes the stride back
    // to 0 so that it doesn't describe memory that isn't there.
    if (TextureLayerBlock::Allocate(m_Block, byteCount, -1))
        m_DataSize = byteCount;
    else
        m_LayerStride = 0;
}

CubemapArray* CubemapArrayScripting::Create(int32_t size, int32_t cubemapCount, int32_t mipCount, GraphicsFormat format, uint32_t flags)
{
    return CreateLayeredTextureFromScript<CubemapArray>(size, size, cubemapCount, format, flags, mipCount);
}
