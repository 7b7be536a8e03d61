/*
 * Builds cubemaps on top of Texture2D by storing the six faces as six images of one shared pixel
 * block. Creation checks the shape and leaves the allocation to Texture2D, after which the pixels
 * reach the device either from memory through UploadTexture or from a file range described by
 * UpdateFileTextureUploadInstruction. UploadTexture passes its data to UploadCubemapData, which
 * unpacks Crunch containers first and refuses data that isn't six equal faces. Code that is about
 * to write the pixels or lend them to the device calls UnshareTextureData beforehand.
 */
#include "Runtime/Graphics/CubemapTexture.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Graphics/AsyncTextureUpload.h"
#include "Runtime/Graphics/CrunchDecompression.h"
#include "Runtime/Graphics/Format.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/MipMapGenerator.h"
#include "Runtime/Graphics/TextureUpload.h"
#include "Runtime/Logging/LogAssert.h"

#include <algorithm>

ZELTO_IMPLEMENT_OBJECT_SERIALIZE(Cubemap)
ZELTO_REGISTER_CLASS(Cubemap, "Cubemap", "", 89, kTypeNoFlags)

namespace
{
    // A power of two shares no bit with its predecessor: 8 & 7 is 0, but 6 & 5 is 4. The v > 0
    // test is needed because 0 would pass the bit test.
    bool IsPOT(int32_t v) { return v > 0 && (v & (v - 1)) == 0; }

    constexpr int kFaceCount = 6;
}

Cubemap::Cubemap(MemLabelId label, ObjectCreationMode mode) : Texture2D(label, mode), m_SourceTextures(label)
{
    // One empty source slot per face, so the array has six entries from the start.
    m_SourceTextures.resize_initialized(kFaceCount, PPtr<Texture2D>());
}

Cubemap::~Cubemap() = default;

bool Cubemap::InitCubemapTexture(int32_t width, int32_t height, GraphicsFormat format, uint32_t flags, int32_t imageCount, int32_t mipCount,
                                 intptr_t nativeTexture, TextureDimension dimension)
{
    (void)imageCount;
    (void)dimension;
    // A chain is asked for by a count above 1, or by the mip flag with a
    // count of 0 or less (the full chain).
    const bool mips = mipCount > 1 || ((flags & kTextureCreationMipChain) != 0 && mipCount <= 0);
    // Sizes that aren't powers of two depend on whether a mip chain is wanted, which is why mips
    // is worked out first.
    if ((!IsPOT(width) || !IsPOT(height)) && !IsNPOTTextureAllowed(mips))
    {
        DebugStringToFile("NPOT Cubemaps are not supported", __FILE__, __LINE__, -1, kError, GetInstanceID());
        return false;
    }
    if (width != height)
    {
        DebugStringToFile("Cubemap faces must be square", __FILE__, __LINE__, -1, kError, GetInstanceID());
        return false;
    }
    // Texture2D::InitTexture takes a TextureFormat, so the sRGB choice held in the GraphicsFormat
    // is stored separately before the call.
    SetStoredColorSpaceNoDirtyNoApply(IsSRGBFormat(format) ? kTexColorSpaceSRGB : kTexColorSpaceLinear);
    return Texture2D::InitTexture(width, width, ::GetTextureFormat(format), flags, kFaceCount, mipCount, nativeTexture);
}

// Returns true only if the device upload was called, so on false the caller knows the device holds
// no claim on data. Crunched input is unpacked into a temporary block, and data, sizes and format
// are switched over to that block, so the six-face check below covers both kinds of input.
bool UploadCubemapData(TextureID texture, const uint8_t* data, uint64_t dataSize, uint64_t faceDataSize, int32_t width, int32_t height,
                       int32_t mipCount, GraphicsFormat format, uint32_t uploadFlags, GfxDevice& device)
{
    (void)height;
    if (data == nullptr || dataSize == 0)
        return false;
    uint8_t* decoded = nullptr;
    if ((uploadFlags & kUploadTextureCrunched) != 0)
    {
        // Goes in as the container's byte count and comes back as the byte count of the unpacked
        // faces.
        uint64_t size = dataSize;
        TextureFormat decodedFormat = ::GetTextureFormat(format);
        decoded = DecompressCrunch(data, size, decodedFormat, mipCount, width, width, kFaceCount, kMemTempAlloc, 0);
        if (decoded == nullptr)
            return false;
        data = decoded;
        dataSize = size;
        faceDataSize = size / kFaceCount;
        // The decoder reports only a block format, so the sRGB or linear choice is carried over
        // from the format passed in.
        format = GetGraphicsFormat(decodedFormat, IsSRGBFormat(format) ? kTexColorSpaceSRGB : kTexColorSpaceLinear);
        // The decoded block is freed when this returns: the device copies.
        uploadFlags &= ~uint32_t(kUploadTextureDontCopyData);
    }
    uploadFlags &= ~uint32_t(kUploadTextureCrunched);
    // Six faces of one size, within what the device interface carries.
    const bool sixFaces = faceDataSize != 0 && dataSize == faceDataSize * kFaceCount && dataSize <= uint64_t(INT32_MAX);
    if (sixFaces)
        device.UploadTextureCube(texture, data, int(dataSize), int(faceDataSize), width, format, mipCount, TextureUploadFlags(uploadFlags));
    if (decoded != nullptr)
        ZELTO_FREE(kMemTempAlloc, decoded);
    return sixFaces;
}

void Cubemap::UploadTexture(int32_t)
{
    // A cubemap without six faces of data is not uploaded (the device would
    // read six faces from whatever it was given).
    if (GetGPUWidth() != GetGPUHeight() || m_PixelData == nullptr || m_PixelData->GetData() == nullptr || m_PixelData->GetImageCount() != kFaceCount)
    {
        DebugStringToFile("GetGPUWidth() != GetGPUHeight() || GetImageCount() != 6", __FILE__, __LINE__, -1, kError, 0);
        return;
    }
    GfxDevice* device = GetUncheckedGfxDevice();
    if (device == nullptr)
        return;
    UnshareTextureData();
    const TextureFormat format = m_PixelData->GetFormat();
    const bool crunched = IsCrunchTextureFormat(format) || (GetCreationFlags() & kTextureCreationCrunch) != 0;
    const uint64_t faceSize = m_PixelData->GetImageSize();
    // Crunched data is one container for the six faces together, so its image size is already the
    // total; UploadCubemapData works out the real face size after unpacking.
    const uint64_t total = crunched ? faceSize : faceSize * kFaceCount;
    const uint32_t flags = crunched ? (uint32_t(kUploadTextureCrunched) | uint32_t(kUploadTextureDontCopyData)) : uint32_t(kUploadTextureDontCopyData);
    GraphicsFormat graphicsFormat = GetGraphicsFormat(format, GetActiveTextureColorSpace());
    // A format with no variant in the active colour space falls back to its linear one.
    if (graphicsFormat == kFormatNone)
        graphicsFormat = GetGraphicsFormat(format, kTexColorSpaceLinear);

    // Plain data is uploaded with kUploadTextureDontCopyData, so the device may still read this
    // memory after the call. The extra reference keeps the pixels alive even when the object drops
    // its own reference below.
    SharedTextureData* deviceReference = AcquireSharedTextureData();
    if (!UploadCubemapData(m_GpuTextureId, m_PixelData->GetData(), total, faceSize, GetGPUWidth(), GetGPUHeight(), m_MipCount, graphicsFormat, flags,
                           *device))
    {
        // No device call was made on this path, so the reference is released directly instead of
        // through the device.
        deviceReference->Release();
        DebugStringToFile("Decrunching failed.", __FILE__, __LINE__, -1, kError, GetInstanceID());
        return;
    }
    device->ReleaseSharedTextureData(deviceReference);
    RegisterTextureID(m_GpuTextureId, this);
    // The three wrap axes are set before ApplySettings runs, to the same value
    // UpdateFileTextureUploadInstruction uses, so both upload routes give the same wrapping.
    m_TextureSettings.m_WrapU = m_TextureSettings.m_WrapV = m_TextureSettings.m_WrapW = 1;
    ApplySettings();
    m_UploadedToDevice = true;
    device->SetTextureName(m_GpuTextureId, GetName());
    // Drops only this object's reference. m_PixelData is null from here on, so another
    // UploadTexture stops at its first check until pixels are loaded again.
    if (!GetIsReadable())
    {
        m_PixelData->Release();
        m_PixelData = nullptr;
    }
}

void Cubemap::RebuildMipMap()
{
    if (!HasMipMap())
        return;
    const TextureFormat format = GetDataFormat();
    if (IsCompressedTextureFormat(format))
    {
        DebugStringToFile("Rebuilding mipmaps of compressed textures is not supported", __FILE__, __LINE__, -1, kError, GetInstanceID());
        return;
    }
    if (m_PixelData == nullptr || m_PixelData->GetData() == nullptr || m_PixelData->GetImageCount() != kFaceCount)
    {
        DebugStringToFile("Cubemap must have 6 faces", __FILE__, __LINE__, -1, kError, GetInstanceID());
        return;
    }
    // The mips are written in place, so the pixels must not be shared with another holder at this
    // point.
    UnshareTextureData();
    const GraphicsFormat linear = GetGraphicsFormat(format, kTexColorSpaceLinear);
    const int32_t width = m_PixelData->GetWidth();
    // Taking the smaller of the two mip counts keeps CreateMipMap within the levels the pixel
    // block really has.
    for (int32_t face = 0; face < kFaceCount; ++face)
        CreateMipMap(m_PixelData->GetImageData(face), width, width, 1, std::min(m_MipCount, m_PixelData->GetMipCount()), linear);
}

// Describes a direct read of plain face data from the stream file. The checks come first, so a
// false return leaves the instruction untouched. Crunch formats are refused because the file range
// is compared with a size computed from the dimensions, which a compressed container doesn't
// follow.
bool Cubemap::UpdateFileTextureUploadInstruction(TextureUploadInstruction* instruction, uint32_t mipSkip)
{
    const int32_t width = GetDataWidth();
    const TextureFormat format = GetTextureFormat();
    if (m_StreamData.path.empty() || width <= 0 || width != GetDataHeight() || GetImageCount() != kFaceCount || IsCrunchTextureFormat(format))
        return false;
    // For a 128x128 DXT1 cubemap without mips a face is 32 * 32 blocks of 8 bytes, 8192 in all, so
    // the file range must be 49152 bytes.
    const uint64_t faceSize = HasMipMap() ? CalculateImageSizeWithMipCount(width, width, format, m_MipCount) : CalculateImageSize(width, width, format);
    // The file range must hold exactly six faces.
    if (faceSize == 0 || uint64_t(m_StreamData.size) != faceSize * kFaceCount)
        return false;
    instruction->format = format;
    instruction->path = m_StreamData.path;
    instruction->fileOffset = m_StreamData.offset;
    instruction->readSize = faceSize * kFaceCount;
    instruction->faceSize = faceSize;
    // The request is for one cube, not six images; the faces are expressed through dimension,
    // faceSize and a readSize of six faces.
    instruction->imageCount = 1;
    instruction->width = instruction->sourceWidth = width;
    instruction->height = instruction->sourceHeight = width;
    instruction->mipCount = m_MipCount;
    // Without a mip chain there is no smaller level to start from, so the requested skip is
    // dropped.
    instruction->mipSkip = HasMipMap() ? mipSkip : 0;
    instruction->dimension = kTexDimCUBE;
    m_TextureSettings.m_WrapU = m_TextureSettings.m_WrapV = m_TextureSettings.m_WrapW = 1;
    instruction->settings = m_TextureSettings;
    // Adds to the flags, so those the caller has already set survive.
    if (HasMipMap())
        instruction->flags |= kTextureUploadHasMips;
    return true;
}

Cubemap* CubemapScripting::Create(int32_t size, int32_t mipCount, GraphicsFormat format, uint32_t flags, intptr_t nativeTexture)
{
    Cubemap* cubemap = Object::Produce<Cubemap>();
    if (cubemap == nullptr)
        return nullptr;
    cubemap->Reset();
    // AwakeFromLoad follows only a successful init; a cubemap that fails here is destroyed, so the
    // caller gets null and no half-built object stays behind.
    if (!cubemap->InitCubemapTexture(size, size, format, flags, kFaceCount, mipCount, nativeTexture, kTexDimCUBE))
    {
        DestroySingleObject(cubemap);
        return nullptr;
    }
    cubemap->AwakeFromLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    return cubemap;
}
