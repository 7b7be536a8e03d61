#include "Runtime/Graphics/Texture3D.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/AsyncTextureUpload.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/MipMapGenerator.h"
#include "Runtime/Graphics/TextureUpload.h"
#include "Runtime/Logging/LogAssert.h"

#include <cstring>

ZELTO_IMPLEMENT_OBJECT_SERIALIZE(Texture3D)
ZELTO_REGISTER_CLASS(Texture3D, "Texture3D", "", 117, kTypeNoFlags, HasNoReferencesAttribute)

namespace
{
    bool IsPOT(int32_t v) { return v > 0 && (v & (v - 1)) == 0; }
    constexpr uint64_t kMaxTotalSize = uint64_t(1) << 31;
}

// ---- the block ---------------------------------------------------------------------------------

bool TextureLayerBlock::Allocate(TextureLayerBlock& out, uint64_t size, int fill)
{
    out.Free();
    if (size == 0 || size >= kMaxTotalSize + 64)
        return size == 0;
    uint8_t* data = static_cast<uint8_t*>(ZELTO_MALLOC_ALIGNED_NULL(kMemTexture, size_t(size), 32));
    if (data == nullptr)
        return false;
    if (fill >= 0)
        std::memset(data, fill, size_t(size));
    out.m_Data = data;
    out.m_Size = size;
    return true;
}

void TextureLayerBlock::Free()
{
    if (m_Data != nullptr)
        ZELTO_FREE(kMemTexture, m_Data);
    m_Data = nullptr;
    m_Size = 0;
}

void TextureLayerBlock::Swap(TextureLayerBlock& other)
{
    std::swap(m_Data, other.m_Data);
    std::swap(m_Size, other.m_Size);
}

// ---- Texture3D ---------------------------------------------------------------------------------

Texture3D::Texture3D(MemLabelId label, ObjectCreationMode mode) : Texture(label, mode) {}

Texture3D::~Texture3D() = default;

void Texture3D::MainThreadCleanup()
{
    if (m_AsyncFence.IsValid() && !GetAsyncUploadManager().HasCompleted(m_AsyncFence))
    {
        // The upload still writes into the handle: deleted behind it.
        UnregisterTextureID(m_GpuTextureId);
        AsyncDeleteTexture(m_GpuTextureId, TextureID(), m_AsyncFence);
        m_GpuTextureId = TextureID();
        m_AsyncFence = AsyncFence();
        m_UploadedToDevice = false;
    }
    DeleteGfxTexture();
    m_Block.Free();
    m_DataSize = 0;
    Super::MainThreadCleanup();
}

int64_t Texture3D::GetRuntimeMemorySize() const
{
    return Super::GetRuntimeMemorySize() + int64_t(m_DataSize);
}

bool Texture3D::InitTexture(int32_t width, int32_t height, int32_t depth, GraphicsFormat format, uint32_t flags, int32_t mipCount)
{
    const bool mips = (flags & 1u) != 0;
    if ((!IsPOT(width) || !IsPOT(height) || !IsPOT(depth)) && !IsNPOTTextureAllowed(mips))
    {
        DebugStringToFileFormatted(kError, __FILE__, __LINE__, GetInstanceID(), "NPOT Texture3D is not supported (%dx%dx%d)", width, height, depth);
        return false;
    }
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
    const int32_t levels = mipCount > 0 && mipCount < fullChain ? mipCount : fullChain;
    // 64-bit: 2048^3 of 4-byte texels is 32 GB, far past the limit, never a
    // wrapped small number.
    const uint64_t total = ComputeTextureSize(width, height, depth, format, levels);
    if (total >= kMaxTotalSize)
    {
        DebugStringToFileFormatted(kError, __FILE__, __LINE__, GetInstanceID(), "Texture3D (%dx%dx%d) is too large, currently up to 2GB is allowed",
                                   width, height, depth);
        return false;
    }
    TextureLayerBlock block;
    if (!TextureLayerBlock::Allocate(block, total + GetBlockSize(format), 0xCD))
        return false;

    m_Width = width;
    m_Height = height;
    m_Depth = depth;
    m_Format = format;
    SetStoredColorSpaceNoDirtyNoApply(IsSRGBFormat(format) ? kTexColorSpaceSRGB : kTexColorSpaceLinear);
    m_MipCount = levels;
    DeleteGfxTexture();
    m_Block.Swap(block);
    m_DataSize = total;
    m_TexelSizeX = 1.0f / float(width);
    m_TexelSizeY = 1.0f / float(height);
    return true;
}

void Texture3D::UpdateImageData(bool rebuildMips)
{
    if (rebuildMips)
        RebuildMipMap();
    UploadTexture();
}

void Texture3D::UploadTexture()
{
    GfxDevice* device = GetUncheckedGfxDevice();
    // An empty texture (never created, or dropped when its data was read)
    // has nothing the device could hold.
    if (device == nullptr || !GetGraphicsCaps().has3DTextures || m_DataSize > uint64_t(INT32_MAX) || m_Width <= 0 || m_Height <= 0 || m_Depth <= 0)
        return;
    device->UploadTexture3D(m_GpuTextureId, m_Block.GetData(), int(m_Block.GetData() != nullptr ? m_DataSize : 0), m_Width, m_Height, m_Depth, m_Format,
                            m_MipCount, kUploadTextureDefault);
    RegisterTextureID(m_GpuTextureId, this);
    ApplySettings();
    device->SetTextureName(m_GpuTextureId, GetName());
    m_UploadedToDevice = true;
    if (!m_IsReadable)
    {
        m_Block.Free();
        m_DataSize = 0;
    }
}

void Texture3D::RebuildMipMap()
{
    if (m_MipCount == 1 || m_Block.GetData() == nullptr)
        return;
    if (IsCompressedFormat(m_Format))
    {
        DebugStringToFile("Rebuilding mipmaps of compressed textures is not supported", __FILE__, __LINE__, -1, kError, GetInstanceID());
        return;
    }
    CreateMipMap(m_Block.GetData(), m_Width, m_Height, m_Depth, m_MipCount, m_Format);
}

void Texture3D::DeleteGfxTexture()
{
    if (!m_UploadedToDevice)
        return;
    if (GfxDevice* device = GetUncheckedGfxDevice())
        device->DeleteTexture(m_GpuTextureId);
    m_UploadedToDevice = false;
}

void Texture3D::ApplySettings()
{
    m_TextureSettings.ClearUnsupportedSettingsForColorFormat(::GetTextureFormat(m_Format));
    Super::ApplySettings();
}

bool Texture3D::CanReuploadDataToGfxDevice() const
{
    return m_Block.GetData() != nullptr || QueryPersistentManagerForDataAvailability();
}

void Texture3D::UnloadFromGfxDevice(bool)
{
    DeleteGfxTexture();
}

void Texture3D::UploadToGfxDevice()
{
    UploadTexture();
}

void Texture3D::AwakeFromLoad(AwakeFromLoadMode mode)
{
    Super::AwakeFromLoad(mode);
    if (((mode & ~kInstantiateOrCreateFromCodeAwakeFromLoad) != 0 || m_Block.GetData() != nullptr) && !VerifyFileTextureUploadCompletion())
        UploadTexture();
}

void Texture3D::AwakeFromLoadThreaded()
{
    Super::AwakeFromLoadThreaded();
    if (!m_StreamData.path.empty() && m_Block.GetData() == nullptr)
        BeginAsyncUpload(0);
}

bool Texture3D::UpdateFileTextureUploadInstruction(TextureUploadInstruction* instruction, uint32_t)
{
    if (m_StreamData.path.empty() || m_Width <= 0 || m_Height <= 0 || m_Depth <= 0)
        return false;
    const uint64_t size = ComputeTextureSize(m_Width, m_Height, m_Depth, m_Format, m_MipCount);
    // Never more than the texture's range of the resource file.
    if (size == 0 || size > m_StreamData.size)
        return false;
    instruction->format = ::GetTextureFormat(m_Format);
    instruction->path = m_StreamData.path;
    instruction->fileOffset = m_StreamData.offset;
    instruction->width = instruction->sourceWidth = m_Width;
    instruction->height = instruction->sourceHeight = m_Height;
    instruction->depth = m_Depth;
    instruction->readSize = size;
    instruction->imageCount = 1;
    instruction->mipSkip = 0;
    instruction->dimension = kTexDim3D;
    if (m_MipCount > 1)
        instruction->flags |= kTextureUploadHasMips;
    return true;
}

void Texture3D::CreatePixelDataWhenReading(uint64_t byteCount, bool)
{
    DeleteGfxTexture();
    m_Block.Free();
    m_DataSize = 0;
    // The serialized description must be one creation would accept, and the
    // bytes must match it: anything else leaves an empty texture rather than
    // handing the device a description (or bytes) it cannot hold.
    const bool sizesValid = m_Width > 0 && m_Height > 0 && m_Depth > 0 && m_Width <= kMaxSize && m_Height <= kMaxSize && m_Depth <= kMaxSize &&
                            m_MipCount >= 1 && m_MipCount <= CalculateMipMapCount3D(m_Width, m_Height, m_Depth) && m_Format != kFormatNone &&
                            !IsCompressedFormat(m_Format);
    const uint64_t expected = sizesValid ? ComputeTextureSize(m_Width, m_Height, m_Depth, m_Format, m_MipCount) : 0;
    if (expected == 0 || expected >= kMaxTotalSize || (byteCount != 0 && expected != byteCount))
    {
        // A never-created texture serializes as an empty one: not an error.
        if (byteCount != 0 || m_Width != 0 || m_Height != 0 || m_Depth != 0)
            DebugStringToFileFormatted(kError, __FILE__, __LINE__, GetInstanceID(), "Texture3D '%s' has inconsistent serialized data", GetName());
        m_Width = m_Height = m_Depth = 0;
        m_Format = kFormatNone;
        m_MipCount = 1;
        return;
    }
    m_TexelSizeX = 1.0f / float(m_Width);
    m_TexelSizeY = 1.0f / float(m_Height);
    // No inline bytes: the pixels are in a resource file, or there are none.
    if (byteCount == 0)
        return;
    if (TextureLayerBlock::Allocate(m_Block, byteCount + GetBlockSize(m_Format), -1))
        m_DataSize = byteCount;
}
