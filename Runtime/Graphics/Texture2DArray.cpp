#include "Runtime/Graphics/Texture2DArray.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/AsyncTextureUpload.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/MipMapGenerator.h"
#include "Runtime/Logging/LogAssert.h"

ZELTO_IMPLEMENT_OBJECT_SERIALIZE(Texture2DArray)
ZELTO_REGISTER_CLASS(Texture2DArray, "Texture2DArray", "", 187, kTypeNoFlags, HasNoReferencesAttribute)

namespace
{
    constexpr uint64_t kMaxTotalSize = uint64_t(1) << 31;
}

Texture2DArray::Texture2DArray(MemLabelId label, ObjectCreationMode mode) : Texture(label, mode) {}

Texture2DArray::~Texture2DArray() = default;

void Texture2DArray::MainThreadCleanup()
{
    if (m_AsyncFence.IsValid() && !GetAsyncUploadManager().HasCompleted(m_AsyncFence))
    {
        UnregisterTextureID(m_GpuTextureId);
        AsyncDeleteTexture(m_GpuTextureId, TextureID(), m_AsyncFence);
        m_GpuTextureId = TextureID();
        m_AsyncFence = AsyncFence();
        m_UploadedToDevice = false;
    }
    DeleteGfxTexture();
    m_Block.Free();
    m_DataSize = m_SliceSize = 0;
    Super::MainThreadCleanup();
}

int64_t Texture2DArray::GetRuntimeMemorySize() const
{
    return Super::GetRuntimeMemorySize() + int64_t(m_DataSize);
}

bool Texture2DArray::InitTexture(int32_t width, int32_t height, int32_t depth, GraphicsFormat format, uint32_t flags, int32_t mipCount)
{
    const GraphicsCaps& caps = GetGraphicsCaps();
    const int32_t id = GetInstanceID();
    if (!caps.has2DArrayTextures)
    {
        DebugStringToFile("Texture2DArray is not supported on this platform/GPU", __FILE__, __LINE__, -1, kError, id);
        return false;
    }
    if (!IsValidFormat(format) || format == kFormatNone)
    {
        DebugStringToFileFormatted(kError, __FILE__, __LINE__, id, "Invalid texture format (%i) for Texture2DArray", int(format));
        return false;
    }
    GfxDevice* device = GetUncheckedGfxDevice();
    if (int(format) == 141 && device != nullptr && device->GetRenderer() == kGfxRendererMetal)
    {
        DebugStringToFile("Metal does not support YUV2 texture format for Texture2DArray", __FILE__, __LINE__, -1, kError, id);
        return false;
    }
    if (width < 1 || width > caps.maxTextureSize)
    {
        DebugStringToFileFormatted(kError, __FILE__, __LINE__, id, "Texture2DArray has out of range width (got %i max supported %i)", width,
                                   caps.maxTextureSize);
        return false;
    }
    if (height < 1 || height > caps.maxTextureSize)
    {
        DebugStringToFileFormatted(kError, __FILE__, __LINE__, id, "Texture2DArray has out of range height (got %i max supported %i)", height,
                                   caps.maxTextureSize);
        return false;
    }
    if (depth < 1 || depth > caps.maxTextureArraySlices)
    {
        DebugStringToFileFormatted(kError, __FILE__, __LINE__, id, "Texture2DArray has out of range depth (got %i max supported %i)", depth,
                                   caps.maxTextureArraySlices);
        return false;
    }
    const int32_t fullChain = (flags & 1u) != 0 ? CalculateMipMapCount3D(width, height, 1) : 1;
    const int32_t levels = mipCount > 0 && mipCount < fullChain ? mipCount : fullChain;
    const uint64_t slice = ComputeTextureSize(width, height, format, levels);
    uint64_t total = 0;
    if (slice == 0 || __builtin_mul_overflow(slice, uint64_t(depth), &total) || total >= kMaxTotalSize)
    {
        DebugStringToFile("Texture2DArray is too large; only support up to 2GB sizes", __FILE__, __LINE__, -1, kError, id);
        return false;
    }
    TextureLayerBlock block;
    if (!TextureLayerBlock::Allocate(block, total, 0xFF))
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
    m_SliceSize = slice;
    m_TexelSizeX = 1.0f / float(width);
    m_TexelSizeY = 1.0f / float(height);
    return true;
}

void Texture2DArray::UpdateImageData(bool rebuildMips)
{
    if (rebuildMips)
        RebuildMipMap();
    UploadTexture();
}

void Texture2DArray::UploadTexture()
{
    GfxDevice* device = GetUncheckedGfxDevice();
    if (device == nullptr || !GetGraphicsCaps().has2DArrayTextures || m_Block.GetData() == nullptr || m_SliceSize == 0)
        return;
    device->UploadTexture2DArray(m_GpuTextureId, m_Block.GetData(), size_t(m_SliceSize), m_Width, m_Height, m_Depth, m_Format, m_MipCount,
                                 kUploadTextureDefault);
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

void Texture2DArray::RebuildMipMap()
{
    if (m_MipCount == 1 || m_Block.GetData() == nullptr)
        return;
    if (IsCompressedFormat(m_Format))
    {
        DebugStringToFile("Rebuilding mipmaps of compressed 2DArray textures is not supported", __FILE__, __LINE__, -1, kError, GetInstanceID());
        return;
    }
    for (int32_t i = 0; i < m_Depth; ++i)
        CreateMipMap(m_Block.GetData() + uint64_t(i) * m_SliceSize, m_Width, m_Height, 1, m_MipCount, m_Format);
}

void Texture2DArray::DeleteGfxTexture()
{
    if (!m_UploadedToDevice)
        return;
    if (GfxDevice* device = GetUncheckedGfxDevice())
        device->DeleteTexture(m_GpuTextureId);
    m_UploadedToDevice = false;
}

void Texture2DArray::ApplySettings()
{
    m_TextureSettings.ClearUnsupportedSettingsForColorFormat(::GetTextureFormat(m_Format));
    Super::ApplySettings();
}

bool Texture2DArray::CanReuploadDataToGfxDevice() const
{
    return m_Block.GetData() != nullptr || QueryPersistentManagerForDataAvailability();
}

void Texture2DArray::UnloadFromGfxDevice(bool)
{
    DeleteGfxTexture();
}

void Texture2DArray::UploadToGfxDevice()
{
    UploadTexture();
}

void Texture2DArray::AwakeFromLoad(AwakeFromLoadMode mode)
{
    Super::AwakeFromLoad(mode);
    if (((mode & ~kInstantiateOrCreateFromCodeAwakeFromLoad) != 0 || m_Block.GetData() != nullptr) && !VerifyFileTextureUploadCompletion())
        UploadTexture();
}

void Texture2DArray::AwakeFromLoadThreaded()
{
    Super::AwakeFromLoadThreaded();
    if (!m_StreamData.path.empty() && m_Block.GetData() == nullptr)
        BeginAsyncUpload(0);
}

bool Texture2DArray::UpdateFileTextureUploadInstruction(TextureUploadInstruction* instruction, uint32_t)
{
    if (m_StreamData.path.empty() || m_Width <= 0 || m_Height <= 0 || m_Depth <= 0)
        return false;
    const uint64_t slice = ComputeTextureSize(m_Width, m_Height, m_Format, m_MipCount);
    const uint64_t size = slice * uint64_t(m_Depth);
    if (slice == 0 || size > m_StreamData.size)
        return false;
    instruction->format = ::GetTextureFormat(m_Format);
    instruction->path = m_StreamData.path;
    instruction->fileOffset = m_StreamData.offset;
    instruction->width = instruction->sourceWidth = m_Width;
    instruction->height = instruction->sourceHeight = m_Height;
    instruction->depth = m_Depth;
    instruction->arraySize = slice;
    instruction->readSize = size;
    instruction->imageCount = 1;
    instruction->mipSkip = 0;
    instruction->dimension = kTexDim2DArray;
    if (m_MipCount > 1)
        instruction->flags |= kTextureUploadHasMips;
    return true;
}

void Texture2DArray::CreatePixelDataWhenReading(uint64_t byteCount)
{
    DeleteGfxTexture();
    m_Block.Free();
    m_DataSize = m_SliceSize = 0;
    // The serialized description must be one creation would accept (the
    // same device limits), and the bytes must match it: anything else leaves
    // an empty array rather than handing the device a description (or bytes)
    // it cannot hold.
    const GraphicsCaps& caps = GetGraphicsCaps();
    const bool sizesValid = m_Width > 0 && m_Height > 0 && m_Depth > 0 && m_Width <= caps.maxTextureSize && m_Height <= caps.maxTextureSize &&
                            m_Depth <= caps.maxTextureArraySlices && m_MipCount >= 1 && m_MipCount <= CalculateMipMapCount3D(m_Width, m_Height, 1) &&
                            m_Format != kFormatNone;
    const uint64_t slice = sizesValid ? ComputeTextureSize(m_Width, m_Height, m_Format, m_MipCount) : 0;
    uint64_t total = 0;
    if (slice == 0 || __builtin_mul_overflow(slice, uint64_t(m_Depth), &total) || total >= kMaxTotalSize || (byteCount != 0 && byteCount != total))
    {
        // A never-created array serializes as an empty one: not an error.
        if (byteCount != 0 || m_Width != 0 || m_Height != 0 || m_Depth != 0)
            DebugStringToFileFormatted(kError, __FILE__, __LINE__, GetInstanceID(), "Texture2DArray '%s' has inconsistent serialized data", GetName());
        m_Width = m_Height = m_Depth = 0;
        m_Format = kFormatNone;
        m_MipCount = 1;
        return;
    }
    m_SliceSize = slice;
    m_TexelSizeX = 1.0f / float(m_Width);
    m_TexelSizeY = 1.0f / float(m_Height);
    // No inline bytes: the slices are in a resource file, or there are none.
    if (byteCount == 0)
        return;
    if (TextureLayerBlock::Allocate(m_Block, byteCount, -1))
        m_DataSize = byteCount;
    else
        m_SliceSize = 0;
}
