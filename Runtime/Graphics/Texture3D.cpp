/*
 * Creates, reloads and uploads volume textures whose whole mip chain sits in one CPU block.
 * Creation and reading are separate ways in: both check the sizes, the format and the total byte
 * count before allocating, but creation logs its own error and returns false, while reading hands
 * a bad description to RejectSerialized. Both paths leave the dimensions, format, level count and
 * data size in inherited members, which the upload, file size, row size and mip rebuild methods
 * then use without checking the sizes again.
 */
#include "Runtime/Graphics/Texture3D.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/MipMapGenerator.h"
#include "Runtime/Graphics/TextureUpload.h"
#include "Runtime/Logging/LogAssert.h"

ZELTO_IMPLEMENT_OBJECT_SERIALIZE(Texture3D)
ZELTO_REGISTER_CLASS(Texture3D, "Texture3D", "", 117, kTypeNoFlags, HasNoReferencesAttribute)

namespace
{
    // Clearing the lowest set bit leaves zero only for a power of two: 8 & 7 is 0, but 6 & 5 is 4.
    // Testing v > 0 first keeps out zero, which would pass the bit test.
    bool IsPOT(int32_t v) { return v > 0 && (v & (v - 1)) == 0; }
}

Texture3D::Texture3D(MemLabelId label, ObjectCreationMode mode) : LayeredTexture(label, mode) {}

Texture3D::~Texture3D() = default;

bool Texture3D::InitTexture(int32_t width, int32_t height, int32_t depth, GraphicsFormat format, uint32_t flags, int32_t mipCount)
{
    const bool mips = (flags & 1u) != 0;
    // A zero or negative size is not a power of two either, so where such textures are not allowed
    // it gets this message and never reaches the range check.
    if ((!IsPOT(width) || !IsPOT(height) || !IsPOT(depth)) && !IsNPOTTextureAllowed(mips))
    {
        DebugStringToFileFormatted(kError, __FILE__, __LINE__, GetInstanceID(), "NPOT Texture3D is not supported (%dx%dx%d)", width, height, depth);
        return false;
    }
    // The unsigned cast turns a negative format into a huge value, so one comparison covers both
    // ends before the format is passed to any helper.
    if (uint32_t(format) > uint32_t(kGraphicsFormatLast))
    {
        DebugStringToFileFormatted(kError, __FILE__, __LINE__, GetInstanceID(), "Invalid texture format (%d) for Texture3D", int(format));
        return false;
    }
    if (IsCompressedFormat(format))
    {
        DebugStringToFileFormatted(kError, __FILE__, __LINE__, GetInstanceID(), "Texture3D does not support compressed formats (format %d)", int(format));
        return false;
    }
    // Unsigned, so negative sizes fail too; an empty volume is refused as well.
    if (uint32_t(depth) > uint32_t(kMaxSize) || uint32_t(width) > uint32_t(kMaxSize) || uint32_t(height) > uint32_t(kMaxSize) || width == 0 ||
        height == 0 || depth == 0)
    {
        DebugStringToFileFormatted(kError, __FILE__, __LINE__, GetInstanceID(),
                                   "Texture3D has out of range width / height / depth (%dx%dx%d, max allowed %d)", width, height, depth, kMaxSize);
        return false;
    }
    const int32_t fullChain = mips ? CalculateMipMapCount3D(width, height, depth) : 1;
    // Without the mip flag fullChain is 1, so a request for 5 levels still gives 1.
    const int32_t levels = mipCount > 0 && mipCount < fullChain ? mipCount : fullChain;
    // 64-bit: 2048^3 of 4-byte texels is 32 GB, far past the limit, never a
    // wrapped small number.
    const uint64_t total = ComputeTextureSize(width, height, depth, format, levels);
    // The limit itself is refused: 1024x1024x512 with 4-byte texels and one level is exactly 2 GB
    // and fails.
    if (total >= kMaxTotalSize)
    {
        DebugStringToFileFormatted(kError, __FILE__, __LINE__, GetInstanceID(), "Texture3D (%dx%dx%d) is too large, currently up to 2GB is allowed",
                                   width, height, depth);
        return false;
    }
    // A local block keeps the texture unchanged if allocation fails. It has room for one extra
    // format block after the pixels, which the adopted data size (total) leaves out.
    TextureLayerBlock block;
    if (!TextureLayerBlock::Allocate(block, total + GetBlockSize(format), 0xCD))
        return false;
    AdoptCreatedBlock(block, width, height, depth, format, levels, total, 0);
    return true;
}

bool Texture3D::HasDeviceSupport() const
{
    return GetGraphicsCaps().has3DTextures;
}

void Texture3D::UploadBlockToDevice(GfxDevice& device)
{
    // With no CPU data the size must be 0 to match the null pointer; the description is still
    // sent.
    device.UploadTexture3D(m_GpuTextureId, m_Block.GetData(), int(m_Block.GetData() != nullptr ? m_DataSize : 0), m_Width, m_Height, m_Depth, m_Format,
                           m_MipCount, kUploadTextureDefault);
}

uint64_t Texture3D::ComputeFileDataSize(int32_t mipCount) const
{
    return ComputeTextureSize(m_Width, m_Height, m_Depth, m_Format, mipCount);
}

int32_t Texture3D::GetExtractRowBytes() const
{
    const uint32_t blockWidth = GetBlockWidth(m_Format);
    // Multiplies before dividing, in 64 bits, so the product cannot overflow. The zero tests come
    // first to guard the division.
    return m_Format == kFormatNone || blockWidth == 0 ? 0 : int32_t(uint64_t(m_Width) * GetBlockSize(m_Format) / blockWidth);
}

void Texture3D::RebuildMipMap()
{
    // A single level has nothing to build, and without CPU data there is no source to build from.
    if (m_MipCount == 1 || m_Block.GetData() == nullptr)
        return;
    if (IsCompressedFormat(m_Format))
    {
        DebugStringToFile("Rebuilding mipmaps of compressed textures is not supported", __FILE__, __LINE__, -1, kError, GetInstanceID());
        return;
    }
    CreateMipMap(m_Block.GetData(), m_Width, m_Height, m_Depth, m_MipCount, m_Format);
}

void Texture3D::CreatePixelDataWhenReading(uint64_t byteCount)
{
    DropForReading();
    // The serialized description must be one creation would accept, and the
    // bytes must match it: anything else leaves an empty texture rather than
    // handing the device a description (or bytes) it cannot hold.
    const bool sizesValid = m_Width > 0 && m_Height > 0 && m_Depth > 0 && m_Width <= kMaxSize && m_Height <= kMaxSize && m_Depth <= kMaxSize &&
                            m_MipCount >= 1 && m_MipCount <= CalculateMipMapCount3D(m_Width, m_Height, m_Depth) && m_Format != kFormatNone &&
                            !IsCompressedFormat(m_Format);
    // Zero doubles as the mark of an invalid description, so the size helper only sees values that
    // passed the checks.
    const uint64_t expected = sizesValid ? ComputeTextureSize(m_Width, m_Height, m_Depth, m_Format, m_MipCount) : 0;
    // A 4x4x4 volume with 4-byte texels and one level expects 256 bytes: 255 is rejected, while 0
    // is accepted as no inline data.
    if (expected == 0 || expected >= kMaxTotalSize || (byteCount != 0 && expected != byteCount))
    {
        RejectSerialized(byteCount, "Texture3D");
        return;
    }
    // Set before the early return so that textures without inline bytes get them too; the checks
    // above rule out division by zero.
    m_TexelSizeX = 1.0f / float(m_Width);
    m_TexelSizeY = 1.0f / float(m_Height);
    // No inline bytes: the pixels are in a resource file, or there are none.
    if (byteCount == 0)
        return;
    // The data size is recorded only once the memory exists, and excludes the extra format block.
    if (TextureLayerBlock::Allocate(m_Block, byteCount + GetBlockSize(m_Format), -1))
        m_DataSize = byteCount;
}

Texture3D* Texture3DScripting::Create(int32_t width, int32_t height, int32_t depth, int32_t mipCount, GraphicsFormat format, uint32_t flags)
{
    // The level count moves from fourth place to last here; keep the order in step with
    // InitTexture.
    return CreateLayeredTextureFromScript<Texture3D>(width, height, depth, format, flags, mipCount);
}
