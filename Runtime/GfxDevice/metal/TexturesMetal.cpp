// Native Metal textures per texture id: version chains, uploads, registration.
#include "Runtime/GfxDevice/metal/TexturesMetal.h"

#include "Platform/Metal/Metal.h"
#include "Runtime/GfxDevice/metal/MetalCaps.h"
#include "Runtime/GfxDevice/metal/MetalFormats.h"
#include "Runtime/GfxDevice/metal/RenderSurfacesMetal.h"
#include "Runtime/Graphics/Format.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Logging/LogAssert.h"

#include <algorithm>
#include <vector>

namespace metal
{
void FillMTLTextureDescriptor(mtl::TextureDescriptor& d, const TextureDesc& desc)
{
    const int samples = SupportedAASampleCount(desc.dimension, desc.sampleCount);
    switch (desc.dimension)
    {
        case kTexDim3D: d.type = mtl::kTextureType3D; break;
        case kTexDimCUBE: d.type = mtl::kTextureTypeCube; break;
        case kTexDim2DArray: d.type = mtl::kTextureType2DArray; break;
        case kTexDimCubeArray: d.type = mtl::kTextureTypeCubeArray; break;
        default: d.type = samples >= 2 ? mtl::kTextureType2DMultisample : mtl::kTextureType2D; break;
    }
    const bool array = desc.dimension == kTexDim2DArray || desc.dimension == kTexDimCubeArray;
    d.depth = array ? 1 : std::max(1, desc.depth);
    d.arrayLength = array ? std::max(1, desc.depth) : 1;
    d.width = desc.width;
    d.height = desc.height;
    d.format = mtl::PixelFormat(desc.pixelFormat);
    d.sampleCount = samples;
    d.mipmapLevelCount = std::max(1, desc.mipCount);
    d.usage = desc.usage;
    d.storage = mtl::StorageOf(desc.options);
}

int UploadMipCount(int width, int height, int depth, int requestedMips, GraphicsFormat actual, TextureDimension dimension)
{
    const bool cube = dimension == kTexDimCUBE || dimension == kTexDimCubeArray;
    const uint32_t extent = cube && IsPVRTCFormat(actual) ? 16u : std::max(1u, GetMinMipmapExtent(actual));
    const int full = CalculateMipMapCount3D(width, height, dimension == kTexDim3D ? depth : 1);
    int smallLevels = 0;
    for (uint32_t e = extent; e > 1; e >>= 1)
        ++smallLevels;
    return std::max(1, std::min(full, requestedMips - smallLevels));
}
} // namespace metal

// ---- records ------------------------------------------------------------------------------

TexturesMetal::MetalTexture::~MetalTexture()
{
    if (shareCount != nullptr && --*shareCount <= 0)
        delete shareCount;
}

bool TexturesMetal::MetalTexture::CanBeReused(int width, int height, uint32_t pixelFormat, TextureDimension dimension, int mipCount) const
{
    if (texture == nullptr || (shareCount != nullptr && *shareCount >= 2))
        return false;
    mtl::TextureDescriptor wanted;
    metal::TextureDesc desc;
    desc.dimension = dimension;
    metal::FillMTLTextureDescriptor(wanted, desc);
    return texture->width() == width && texture->height() == height && uint32_t(texture->pixelFormat()) == pixelFormat &&
           texture->desc.type == wanted.type && texture->levelCount() == mipCount;
}

void TexturesMetal::MetalTexture::MarkAsShared()
{
    if (shareCount == nullptr)
        shareCount = new int32_t(1);
    ++*shareCount;
}

void TexturesMetal::MetalTexture::Release()
{
    if (shareCount != nullptr && --*shareCount <= 0)
        delete shareCount;
    shareCount = nullptr;
    texture.reset();
    resolved.reset();
}

namespace
{
    TexturesMetal::MetalTexture* NewRecord(const std::shared_ptr<mtl::Texture>& texture)
    {
        TexturesMetal::MetalTexture* record = ZELTO_NEW(TexturesMetal::MetalTexture, kMemGfxDevice)();
        record->texture = texture;
        return record;
    }

    void FreeRecord(GfxTexture* texture)
    {
        auto* record = static_cast<TexturesMetal::MetalTexture*>(texture);
        record->Release();
        ZELTO_DELETE(record, kMemGfxDevice);
    }

    std::shared_ptr<mtl::Texture> NewNativeTexture(const metal::TextureDesc& desc)
    {
        if (metal::g_Device == nullptr)
            return nullptr;
        mtl::TextureDescriptor d;
        metal::FillMTLTextureDescriptor(d, desc);
        return metal::g_Device->NewTexture(d);
    }
} // namespace

TexturesMetal::MetalTexture* TexturesMetal::FindVersion(TextureID id, uint64_t version)
{
    GfxTexture* t = VersionedTextureIdMap::GetNewestTexture(id);
    while (t != nullptr && t->version > version && t->olderVersion != nullptr)
        t = t->olderVersion;
    return static_cast<MetalTexture*>(t);
}

std::shared_ptr<mtl::Texture> TexturesMetal::QueryMetalTexture(TextureID id, uint64_t version)
{
    const MetalTexture* t = FindVersion(id, version);
    return t != nullptr && !t->deleted ? t->texture : nullptr;
}

const std::shared_ptr<mtl::Texture>& TexturesMetal::GetDummyTexture()
{
    static std::shared_ptr<mtl::Texture> s_Dummy;
    if (s_Dummy == nullptr && metal::g_Device != nullptr)
    {
        mtl::TextureDescriptor d = mtl::TextureDescriptor::Texture2D(mtl::kPixelFormatRGBA8Unorm, 4, 4, false);
        d.storage = mtl::kStorageShared;
        s_Dummy = metal::g_Device->NewTexture(d);
        if (s_Dummy != nullptr)
        {
            const uint8_t zeros[64] = {};
            s_Dummy->ReplaceRegion(mtl::Region::Make2D(0, 0, 4, 4), 0, zeros, 16);
        }
    }
    return s_Dummy;
}

// ---- uploads ------------------------------------------------------------------------------

bool TexturesMetal::UploadTexture(TextureID id, TextureDimension dimension, const uint8_t* data, size_t dataSize, size_t sliceSize, int width,
                                  int height, int depth, GraphicsFormat format, int mipCount, uint64_t version)
{
    if (width <= 0 || height <= 0 || depth <= 0 || mipCount <= 0 || format <= kFormatNone || format >= kGraphicsFormatCount)
        return false;
    int32_t actualValue = int32_t(format);
    const uint32_t pixelFormat = metal::PixelFormat(int32_t(format), &actualValue);
    const GraphicsFormat actual = GraphicsFormat(actualValue);
    if (pixelFormat == 0)
    {
        ErrorStringMsg("Metal: texture format %d has no Metal pixel format", int(format));
        return false;
    }
    const int mips = metal::UploadMipCount(width, height, depth, mipCount, actual, dimension);
    const int slices = dimension == kTexDimCUBE ? 6 : dimension == kTexDim2DArray ? depth : dimension == kTexDimCubeArray ? 6 * depth : 1;
    const int images3D = dimension == kTexDim3D ? depth : 1;
    // The source must hold every image the upload reads.
    if (data != nullptr)
    {
        uint64_t perSlice = 0;
        for (int m = 0; m < mips; ++m)
            perSlice += ComputeMipmapSize(std::max(1, width >> m), std::max(1, height >> m), format) * uint64_t(std::max(1, images3D >> m));
        const uint64_t need = slices > 1 ? uint64_t(slices - 1) * sliceSize + perSlice : perSlice;
        if ((slices > 1 && sliceSize < perSlice) || need > dataSize)
        {
            ErrorStringMsg("Metal: %zu bytes for a texture upload that needs %llu", dataSize, static_cast<unsigned long long>(need));
            return false;
        }
    }
    MetalTexture* current = FindVersion(id, version);
    std::shared_ptr<mtl::Texture> native;
    bool created = false;
    // A deleted id comes back through a new version: entering it is what
    // takes the id out of the pending deletions.
    if (current != nullptr && current->version == version && !VersionedTextureIdMap::IsDelayDeleted(id) &&
        current->CanBeReused(width, height, pixelFormat, dimension, mips))
    {
        current->deleted = false;
        native = current->texture;
    }
    else
    {
        metal::TextureDesc desc;
        desc.width = width;
        desc.height = height;
        desc.depth = depth;
        desc.mipCount = mips;
        desc.dimension = dimension;
        desc.pixelFormat = pixelFormat;
        native = NewNativeTexture(desc);
        if (native == nullptr)
            return false;
        created = true;
        ++m_Created;
    }
    if (data != nullptr)
    {
        std::vector<uint8_t> converted;
        for (int s = 0; s < slices; ++s)
        {
            const uint8_t* src = data + size_t(s) * sliceSize;
            for (int m = 0; m < mips; ++m)
            {
                const int w = std::max(1, width >> m), h = std::max(1, height >> m), images = std::max(1, images3D >> m);
                const size_t sourceImage = size_t(ComputeMipmapSize(w, h, format));
                const size_t actualImage = size_t(ComputeMipmapSize(w, h, actual));
                for (int z = 0; z < images; ++z)
                {
                    const uint8_t* bytes = src;
                    if (actual != format)
                    {
                        converted.resize(actualImage);
                        ConvertMipmap(format, src, actual, converted.data(), w, h, 1);
                        bytes = converted.data();
                    }
                    const bool pvrtc = IsPVRTCFormat(actual);
                    const size_t rowPitch = pvrtc ? 0 : size_t(GetRowSize(w, actual));
                    native->ReplaceRegion(mtl::Region{{0, 0, uint32_t(z)}, {uint32_t(w), uint32_t(h), 1}}, m, dimension == kTexDim3D ? 0 : s, bytes,
                                          rowPitch, pvrtc ? 0 : actualImage);
                    src += sourceImage;
                }
            }
        }
    }
    if (created)
    {
        MetalTexture* record = NewRecord(native);
        VersionedTextureIdMap::UpdateTexture(id, record, version);
        if (VersionedTextureIdMap::GetNewestTexture(id) != record)
        {
            FreeRecord(record);
            return false;
        }
        m_Ids.insert(id.m_ID);
    }
    return true;
}

bool TexturesMetal::UploadTexture2D(TextureID id, TextureDimension dimension, const uint8_t* data, size_t dataSize, int width, int height,
                                    GraphicsFormat format, int mipCount, uint64_t version)
{
    if (width == 0 || height == 0)
        return false;
    return UploadTexture(id, dimension, data, dataSize, 0, width, height, 1, format, mipCount, version);
}

bool TexturesMetal::UploadTextureCube(TextureID id, const uint8_t* data, size_t dataSize, size_t faceDataSize, int size, GraphicsFormat format,
                                      int mipCount, uint64_t version)
{
    return UploadTexture(id, kTexDimCUBE, data, dataSize, faceDataSize, size, size, 1, format, mipCount, version);
}

bool TexturesMetal::UploadTexture3D(TextureID id, const uint8_t* data, size_t dataSize, int width, int height, int depth, GraphicsFormat format,
                                    int mipCount, uint64_t version)
{
    return UploadTexture(id, kTexDim3D, data, dataSize, 0, width, height, depth, format, mipCount, version);
}

bool TexturesMetal::UploadTexture2DArray(TextureID id, const uint8_t* data, size_t elementSize, int width, int height, int count, GraphicsFormat format,
                                         int mipCount, uint64_t version)
{
    const size_t total = count > 0 ? elementSize * size_t(count) : 0;
    return UploadTexture(id, kTexDim2DArray, data, total, elementSize, width, height, count, format, mipCount, version);
}

bool TexturesMetal::UploadTextureSubData2D(TextureID id, const uint8_t* data, size_t dataSize, int level, int x, int y, int width, int height,
                                           GraphicsFormat format, uint64_t version)
{
    const std::shared_ptr<mtl::Texture> native = QueryMetalTexture(id, version);
    if (native == nullptr || data == nullptr || width <= 0 || height <= 0 || x < 0 || y < 0 || level < 0 || level >= native->levelCount())
        return false;
    if (ComputeMipmapSize(width, height, format) > dataSize)
    {
        ErrorStringMsg("Metal: %zu bytes for a rectangle that needs %llu", dataSize,
                       static_cast<unsigned long long>(ComputeMipmapSize(width, height, format)));
        return false;
    }
    if (metal::PixelFormat(int32_t(format)) != uint32_t(native->pixelFormat()))
    {
        ErrorStringMsg("Metal: sub-rectangle format %d differs from the texture's", int(format));
        return false;
    }
    // The layer refuses (and reports) a rectangle outside the level.
    native->ReplaceRegion(mtl::Region::Make2D(uint32_t(x), uint32_t(y), uint32_t(width), uint32_t(height)), level, data, size_t(GetRowSize(width, format)));
    return true;
}

// ---- registration and deletion ----------------------------------------------------------

void TexturesMetal::AddCreatedTexture(TextureID id, const std::shared_ptr<mtl::Texture>& texture, uint64_t version)
{
    if (texture != nullptr && texture->storageMode() == mtl::kStorageMemoryless)
        return;
    MetalTexture* found = FindVersion(id, version);
    if (found == nullptr || found->deleted)
    {
        MetalTexture* record = NewRecord(texture);
        VersionedTextureIdMap::UpdateTexture(id, record, version);
        if (VersionedTextureIdMap::GetNewestTexture(id) != record)
            FreeRecord(record);
        else
            m_Ids.insert(id.m_ID);
        return;
    }
    found->texture = texture;
    found->resolved.reset();
}

void TexturesMetal::AddCreatedTextureResolved(TextureID id, const std::shared_ptr<mtl::Texture>& texture, uint64_t version)
{
    MetalTexture* found = FindVersion(id, version);
    if (found != nullptr && !found->deleted)
        found->resolved = texture;
}

void TexturesMetal::DeleteTexture(TextureID id, uint64_t version)
{
    if (MetalTexture* current = FindVersion(id, version))
        current->deleted = true;
    if (VersionedTextureIdMap::GetNewestTexture(id) != nullptr)
        VersionedTextureIdMap::DelayDeleteTexture(id);
}

size_t TexturesMetal::DestroyUnusedTextureVersions(uint64_t safeVersion)
{
    dynamic_array<GfxTexture*> toDestroy(kMemTempAlloc);
    VersionedTextureIdMap::FrameCleanup(safeVersion, toDestroy);
    for (GfxTexture* t : toDestroy)
        FreeRecord(t);
    return toDestroy.size();
}

void TexturesMetal::DestroyAll()
{
    for (uint32_t id : m_Ids)
        if (VersionedTextureIdMap::GetNewestTexture(TextureID(id)) != nullptr)
            VersionedTextureIdMap::DelayDeleteTexture(TextureID(id));
    m_Ids.clear();
    DestroyUnusedTextureVersions(~uint64_t(0));
}
