/*
 * Shares the handling of pixel data among textures made of several layers: one block in main
 * memory, its upload to the device and its release. Data arrives either through AdoptCreatedBlock
 * or from a file, where it may stay in a resource file and be uploaded asynchronously.
 * UploadTexture passes the block to UploadBlockToDevice and then drops it unless the texture is
 * readable, so later code can't count on a block being present. m_UploadedToDevice records whether
 * the handle has a device texture to delete.
 */
#include "Runtime/Graphics/LayeredTexture.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/AsyncTextureUpload.h"
#include "Runtime/Graphics/TextureUpload.h"
#include "Runtime/Logging/LogAssert.h"

#include <algorithm>
#include <cstring>
#include <utility>

// ---- the block ---------------------------------------------------------------------------------

bool TextureLayerBlock::Allocate(TextureLayerBlock& out, uint64_t size, int fill)
{
    // Emptied first, so after a failure the caller holds an empty block and not its old data.
    out.Free();
    // A size of zero succeeds with an empty block, while one that is too large fails; both leave
    // without allocating.
    if (size == 0 || size >= LayeredTexture::kMaxTotalSize + 64)
        return size == 0;
    uint8_t* data = static_cast<uint8_t*>(ZELTO_MALLOC_ALIGNED_NULL(kMemTexture, size_t(size), 32));
    if (data == nullptr)
        return false;
    // A negative fill leaves the bytes uninitialized, for callers that overwrite the whole block.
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

// Exchanges ownership without copying pixels.
void TextureLayerBlock::Swap(TextureLayerBlock& other)
{
    std::swap(m_Data, other.m_Data);
    std::swap(m_Size, other.m_Size);
}

// ---- LayeredTexture ----------------------------------------------------------------------------

LayeredTexture::LayeredTexture(MemLabelId label, ObjectCreationMode mode) : Texture(label, mode) {}

LayeredTexture::~LayeredTexture() = default;

void LayeredTexture::MainThreadCleanup()
{
    // With an upload still pending, the handle is passed on together with its fence. Clearing
    // m_UploadedToDevice then keeps DeleteGfxTexture below from deleting the same texture a second
    // time.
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
    m_DataSize = m_LayerStride = 0;
    Texture::MainThreadCleanup();
}

int64_t LayeredTexture::GetRuntimeMemorySize() const
{
    // m_DataSize is 0 once UploadTexture has dropped the block, so a texture that isn't readable
    // adds nothing here.
    return Texture::GetRuntimeMemorySize() + int64_t(m_DataSize);
}

void LayeredTexture::ApplySettings()
{
    m_TextureSettings.ClearUnsupportedSettingsForColorFormat(::GetTextureFormat(m_Format));
    Texture::ApplySettings();
}

bool LayeredTexture::CanReuploadDataToGfxDevice() const
{
    // A texture that gave up its block after the upload can be restored only if its data can be
    // loaded again.
    return m_Block.GetData() != nullptr || QueryPersistentManagerForDataAvailability();
}

void LayeredTexture::UnloadFromGfxDevice(bool)
{
    DeleteGfxTexture();
}

void LayeredTexture::UploadToGfxDevice()
{
    UploadTexture();
}

void LayeredTexture::AwakeFromLoad(AwakeFromLoadMode mode)
{
    Texture::AwakeFromLoad(mode);
    // A texture just instantiated or created from code, with no block yet, has nothing to upload.
    // The block upload is also skipped when VerifyFileTextureUploadCompletion returns true.
    if (((mode & ~kInstantiateOrCreateFromCodeAwakeFromLoad) != 0 || m_Block.GetData() != nullptr) && !VerifyFileTextureUploadCompletion())
        UploadTexture();
}

void LayeredTexture::AwakeFromLoadThreaded()
{
    Texture::AwakeFromLoadThreaded();
    // Starts the file upload just for data left in the resource file; a block already in memory is
    // uploaded later by AwakeFromLoad.
    if (!m_StreamData.path.empty() && m_Block.GetData() == nullptr)
        BeginAsyncUpload(0);
}

void LayeredTexture::UpdateImageData(bool rebuildMips)
{
    if (rebuildMips)
        RebuildMipMap();
    UploadTexture();
}

void LayeredTexture::UploadTexture()
{
    GfxDevice* device = GetUncheckedGfxDevice();
    // An empty texture (never created, or dropped when its data was read)
    // has nothing the device could hold.
    if (device == nullptr || !HasDeviceSupport() || m_DataSize > uint64_t(INT32_MAX) || m_Width <= 0 || m_Height <= 0 || m_Depth <= 0 ||
        !CanUploadBlock())
        return;
    // The upload comes first because registration, settings and name all work on the texture held
    // by the handle.
    UploadBlockToDevice(*device);
    RegisterTextureID(m_GpuTextureId, this);
    ApplySettings();
    device->SetTextureName(m_GpuTextureId, GetName());
    m_UploadedToDevice = true;
    // Frees the copy in main memory, since the device has its own by now. After this
    // ExtractImageImpl returns false.
    if (!m_IsReadable)
    {
        m_Block.Free();
        m_DataSize = 0;
    }
}

void LayeredTexture::DeleteGfxTexture()
{
    if (!m_UploadedToDevice)
        return;
    if (GfxDevice* device = GetUncheckedGfxDevice())
        device->DeleteTexture(m_GpuTextureId);
    // Cleared even when there is no device left, so a later call does not try to delete the old
    // handle.
    m_UploadedToDevice = false;
}

bool LayeredTexture::ExtractImageImpl(ImageReference& destination, ImageBlitMode mode) const
{
    if (m_Block.GetData() == nullptr || m_Width <= 0 || m_Height <= 0)
        return false;
    // Describes the start of the block as one image of m_Width by m_Height, so the result comes
    // from the first layer only.
    const ImageReference source(m_Width, m_Height, GetExtractRowBytes(), m_Format, m_Block.GetData());
    destination.BlitImage(source, mode);
    return true;
}

bool LayeredTexture::UpdateFileTextureUploadInstruction(TextureUploadInstruction* instruction, uint32_t)
{
    if (m_StreamData.path.empty() || m_Width <= 0 || m_Height <= 0 || m_Depth <= 0)
        return false;
    // Covers the whole mip chain of all layers, in line with the mipSkip of 0 below. The
    // instruction is not touched before this size has been checked.
    const uint64_t size = ComputeFileDataSize(m_MipCount);
    // Never more than the texture's range of the resource file.
    if (size == 0 || size > m_StreamData.size)
        return false;
    instruction->format = ::GetTextureFormat(m_Format);
    instruction->path = m_StreamData.path;
    instruction->fileOffset = m_StreamData.offset;
    instruction->width = instruction->sourceWidth = m_Width;
    instruction->height = instruction->sourceHeight = m_Height;
    instruction->depth = GetTextureLayerCount();
    // Carries the byte distance between two layers; their number is passed in depth.
    instruction->arraySize = m_LayerStride;
    instruction->readSize = size;
    instruction->imageCount = 1;
    instruction->mipSkip = 0;
    instruction->dimension = GetDimension();
    if (m_MipCount > 1)
        instruction->flags |= kTextureUploadHasMips;
    return true;
}

void LayeredTexture::AdoptCreatedBlock(TextureLayerBlock& block, int32_t width, int32_t height, int32_t depth, GraphicsFormat format,
                                       int32_t mipCount, uint64_t total, uint64_t layerStride)
{
    m_Width = width;
    m_Height = height;
    m_Depth = depth;
    m_Format = format;
    SetStoredColorSpaceNoDirtyNoApply(IsSRGBFormat(format) ? kTexColorSpaceSRGB : kTexColorSpaceLinear);
    m_MipCount = mipCount;
    // The old device texture is removed before the block changes, so it does not outlive the data
    // it was made from.
    DeleteGfxTexture();
    // The caller's block receives the previous pixels, and releasing them is left to the caller.
    m_Block.Swap(block);
    m_DataSize = total;
    m_LayerStride = layerStride;
    // Width and height must be at least 1, which CheckArrayCreation enforces. A width of 256 gives
    // 0.00390625.
    m_TexelSizeX = 1.0f / float(width);
    m_TexelSizeY = 1.0f / float(height);
}

// Stops at the first failed test, so one bad request logs one error. A size equal to the device
// limit is accepted.
bool LayeredTexture::CheckArrayCreation(const char* kind, bool supported, GraphicsFormat format, int32_t width, int32_t height, bool refuseMetalYUV2)
{
    const int32_t id = GetInstanceID();
    const int32_t maxSize = GetGraphicsCaps().maxTextureSize;
    if (!supported)
    {
        DebugStringToFileFormatted(kError, __FILE__, __LINE__, id, "%s is not supported on this platform/GPU", kind);
        return false;
    }
    if (!IsValidFormat(format) || format == kFormatNone)
    {
        DebugStringToFileFormatted(kError, __FILE__, __LINE__, id, "Invalid texture format (%i) for %s", int(format), kind);
        return false;
    }
    GfxDevice* device = GetUncheckedGfxDevice();
    if (refuseMetalYUV2 && int(format) == 141 && device != nullptr && device->GetRenderer() == kGfxRendererMetal)
    {
        DebugStringToFileFormatted(kError, __FILE__, __LINE__, id, "Metal does not support YUV2 texture format for %s", kind);
        return false;
    }
    if (width < 1 || width > maxSize)
    {
        DebugStringToFileFormatted(kError, __FILE__, __LINE__, id, "%s has out of range width (got %i max supported %i)", kind, width, maxSize);
        return false;
    }
    if (height < 1 || height > maxSize)
    {
        DebugStringToFileFormatted(kError, __FILE__, __LINE__, id, "%s has out of range height (got %i max supported %i)", kind, height, maxSize);
        return false;
    }
    return true;
}

void LayeredTexture::DropForReading()
{
    DeleteGfxTexture();
    m_Block.Free();
    // Cleared together with the block, so that a read that fails afterwards doesn't leave a size
    // without data.
    m_DataSize = m_LayerStride = 0;
}

void LayeredTexture::RejectSerialized(uint64_t byteCount, const char* kindName)
{
    // A never-created texture serializes as an empty one: not an error.
    if (byteCount != 0 || m_Width != 0 || m_Height != 0 || m_Depth != 0)
        DebugStringToFileFormatted(kError, __FILE__, __LINE__, GetInstanceID(), "%s '%s' has inconsistent serialized data", kindName, GetName());
    // Back to the state of a texture that was never created, which UploadTexture skips because of
    // its zero size.
    m_Width = m_Height = m_Depth = 0;
    m_Format = kFormatNone;
    m_MipCount = 1;
}

// Leaves m_Format at kFormatNone when the stored number is not a valid format, so the caller has
// to check for that.
void LayeredTexture::ResolveReadFormat(int32_t colorSpace, int32_t format, bool legacy)
{
    m_ColorSpace = colorSpace > 0 ? kTexColorSpaceSRGB : kTexColorSpaceLinear;
    GraphicsFormat resolved = kFormatNone;
    if (legacy)
    {
        // Older files store the legacy texture format; an empty sRGB entry
        // falls back to the linear one.
        const TextureFormat legacyFormat = TextureFormat(format);
        if (IsValidTextureFormat(legacyFormat))
        {
            resolved = GetGraphicsFormat(legacyFormat, m_ColorSpace);
            if (resolved == kFormatNone)
                resolved = GetGraphicsFormat(legacyFormat, kTexColorSpaceLinear);
        }
    }
    else if (IsValidFormat(GraphicsFormat(format)))
        resolved = GraphicsFormat(format);
    if (resolved != kFormatNone)
    {
        // The twin this project samples: sRGB only in a linear project for
        // a texture stored as sRGB.
        const bool srgb = GetActiveColorSpace() == kLinearColorSpace && m_ColorSpace == kTexColorSpaceSRGB;
        const GraphicsFormat twin = srgb ? GetSRGBFormat(resolved) : GetLinearFormat(resolved);
        // A format without a counterpart in the wanted colour space is kept as it is.
        if (twin != kFormatNone)
            resolved = twin;
    }
    m_Format = resolved;
}

void LayeredTexture::SwapPixelBytes(uint8_t* data, uint64_t size, GraphicsFormat format)
{
    // Compressed data is left as it was read, since it has no separate components to reverse.
    if (data == nullptr || format == kFormatNone || !IsValidFormat(format) || IsCompressedFormat(format))
        return;
    const uint32_t block = GetBlockSize(format);
    const uint32_t components = GetComponentCount(format);
    // Packed formats are one value per texel; the others one value per component.
    uint32_t element = IsPackedFormat(format) ? block : (components != 0 && block % components == 0 ? block / components : 1);
    // One-byte elements have no order to change: four components in 4 bytes give 1 and return
    // here. Four components in 8 bytes give 2, so 12 34 56 78 becomes 34 12 78 56.
    if (element != 2 && element != 4 && element != 8)
        return;
    // The bound leaves a tail shorter than one element unchanged instead of reading past the end.
    for (uint64_t at = 0; at + element <= size; at += element)
        std::reverse(data + at, data + at + element);
}
