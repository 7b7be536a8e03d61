// Native Metal textures per texture id: version chains, uploads, registration.
#include "Runtime/GfxDevice/metal/TexturesMetal.h"

#include "Platform/Metal/Metal.h"
#include "Platform/Metal/MetalLinearTexture.h"
#include "Runtime/GfxDevice/metal/MetalCaps.h"
#include "Runtime/GfxDevice/metal/MetalFormats.h"
#include "Runtime/GfxDevice/metal/RenderSurfacesMetal.h"
#include "Runtime/GfxDevice/metal/GfxDeviceMetal.h"
#include "Runtime/GfxDevice/metal/MetalContext.h"
#include "Runtime/Graphics/Format.h"
#include "Runtime/Graphics/FormatCapabilities.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/TextureDecompression.h"
#include "Runtime/Logging/LogAssert.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace metal
{
// Dimension and sample count together pick the Metal type, and desc.depth is read in two ways
// depending on the dimension, so callers put layer counts and volume depths in the same field.
void FillMTLTextureDescriptor(mtl::TextureDescriptor& d, const TextureDesc& desc)
{
    // The type below and d.sampleCount both come from this adjusted count, not from
    // desc.sampleCount. Metal accepts a count above one only on a multisample type, so the two
    // must agree.
    const int samples = SupportedAASampleCount(desc.dimension, desc.sampleCount);
    switch (desc.dimension)
    {
        case kTexDim3D: d.type = mtl::kTextureType3D; break;
        case kTexDimCUBE: d.type = mtl::kTextureTypeCube; break;
        case kTexDim2DArray: d.type = mtl::kTextureType2DArray; break;
        case kTexDimCubeArray: d.type = mtl::kTextureTypeCubeArray; break;
        default: d.type = samples >= 2 ? mtl::kTextureType2DMultisample : mtl::kTextureType2D; break;
    }
    // For array dimensions desc.depth counts layers (cubes for a cube array), otherwise planes. A
    // depth of 6 gives depth 1 and arrayLength 6 for a 2D array, but depth 6 and arrayLength 1 for
    // a volume. A zero depth or level count is raised to one.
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

// Returns how many levels are really made: the requested chain without the levels that fall below
// the format's smallest extent, never longer than the full chain and never less than one.
int UploadMipCount(int width, int height, int depth, int requestedMips, GraphicsFormat actual, TextureDimension dimension)
{
    const bool cube = dimension == kTexDimCUBE || dimension == kTexDimCubeArray;
    const uint32_t extent = cube && IsPVRTCFormat(actual) ? 16u : std::max(1u, GetMinMipmapExtent(actual));
    // Only a volume halves its depth from level to level. Layers and faces keep their number, so
    // for the other dimensions depth must not lengthen the chain.
    const int full = CalculateMipMapCount3D(width, height, dimension == kTexDim3D ? depth : 1);
    int smallLevels = 0;
    // Counts the halvings from the smallest extent down to one texel, which is the number of
    // levels to drop. An extent of 4 drops two: a 256 x 256 texture with 9 requested levels keeps
    // 7, the last being 4 x 4. An extent of 16 drops four and keeps 5, the last being 16 x 16.
    for (uint32_t e = extent; e > 1; e >>= 1)
        ++smallLevels;
    // The subtraction can go to zero or below, for example 1 - 2 for a single-level texture with
    // an extent of 4. The outer max then still keeps the base level.
    return std::max(1, std::min(full, requestedMips - smallLevels));
}
} // namespace metal

// ---- records ------------------------------------------------------------------------------

TexturesMetal::MetalTexture::~MetalTexture()
{
    // Release nulls shareCount, so a record that was released first does not give up its share a
    // second time here.
    if (shareCount != nullptr && --*shareCount <= 0)
        delete shareCount;
}

// Tells whether an upload may write into this record's texture instead of making a new one.
// mipCount must be the count already trimmed by UploadMipCount, because that is what the native
// texture was made with.
bool TexturesMetal::MetalTexture::CanBeReused(int width, int height, uint32_t pixelFormat, TextureDimension dimension, int mipCount) const
{
    // With a share count of 2 or more another holder uses the same texture, and writing new
    // contents into it would change what that holder sees.
    if (texture == nullptr || (shareCount != nullptr && *shareCount >= 2))
        return false;
    // Only the type of this descriptor is read. It goes through the same mapping as creation, so a
    // change to that mapping cannot make the comparison disagree with how textures are made.
    mtl::TextureDescriptor wanted;
    metal::TextureDesc desc;
    desc.dimension = dimension;
    metal::FillMTLTextureDescriptor(wanted, desc);
    return texture->width() == width && texture->height() == height && uint32_t(texture->pixelFormat()) == pixelFormat &&
           texture->desc.type == wanted.type && texture->levelCount() == mipCount;
}

// The count is allocated on first use, and a null pointer means the record was never shared. The
// first call leaves it at 2: one for this record and one for the new holder.
void TexturesMetal::MetalTexture::MarkAsShared()
{
    if (shareCount == nullptr)
        shareCount = new int32_t(1);
    ++*shareCount;
}

// Gives up this record's share and its references. The last holder frees the counter, and a second
// call does nothing because every pointer is null by then.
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
    // The caller owns the result until the id map takes it. A record the map does not take has to
    // go to FreeRecord.
    TexturesMetal::MetalTexture* NewRecord(const std::shared_ptr<mtl::Texture>& texture)
    {
        TexturesMetal::MetalTexture* record = ZELTO_NEW(TexturesMetal::MetalTexture, kMemGfxDevice)();
        record->texture = texture;
        return record;
    }

    // Takes the base pointer the id map hands out. The cast relies on this class entering nothing
    // but MetalTexture records into its map.
    void FreeRecord(GfxTexture* texture)
    {
        auto* record = static_cast<TexturesMetal::MetalTexture*>(texture);
        record->Release();
        ZELTO_DELETE(record, kMemGfxDevice);
    }

    // Null when there is no device or when the device makes no texture. CreateDefaultTexture turns
    // both into a failed creation.
    std::shared_ptr<mtl::Texture> NewNativeTexture(const metal::TextureDesc& desc)
    {
        if (metal::g_Device == nullptr)
            return nullptr;
        mtl::TextureDescriptor d;
        metal::FillMTLTextureDescriptor(d, desc);
        return metal::g_Device->NewTexture(d);
    }
} // namespace

// A deleted record still sits in the map until its version is cleaned up, so the flag is tested
// here to make the texture vanish for callers at once. The result is the main texture, not the
// resolved one.
std::shared_ptr<mtl::Texture> TexturesMetal::QueryMetalTexture(TextureID id, uint64_t version)
{
    const MetalTexture* t = FindVersion(id, version);
    return t != nullptr && !t->deleted ? t->texture : nullptr;
}

void TexturesMetal::SetSamplerKey(TextureID id, uint64_t version, const MetalSampler& key)
{
    if (MetalTexture* record = FindVersion(id, version))
    {
        record->samplerKey = key;
        // The record was edited in place, which the map cannot notice by itself, so the change has
        // to be announced. An id without a record drops the key silently.
        VersionedTextureIdMap::MarkChanged();
    }
}

// Made on the first call that finds a device and tried again on later calls if that failed, so the
// returned reference can hold null. The static keeps ownership.
const std::shared_ptr<mtl::Texture>& TexturesMetal::GetDummyTexture()
{
    static std::shared_ptr<mtl::Texture> s_Dummy;
    if (s_Dummy == nullptr && metal::g_Device != nullptr)
    {
        mtl::TextureDescriptor d = mtl::TextureDescriptor::Texture2D(mtl::kPixelFormatRGBA8Unorm, 4, 4, false);
        // Shared storage lets the CPU fill the texture directly, without a staging copy or an
        // encoder.
        d.storage = mtl::kStorageShared;
        s_Dummy = metal::g_Device->NewTexture(d);
        if (s_Dummy != nullptr)
        {
            // 4 x 4 texels of 4 bytes are 64 bytes, in rows of 16.
            const uint8_t zeros[64] = {};
            s_Dummy->ReplaceRegion(mtl::Region::Make2D(0, 0, 4, 4), 0, zeros, 16);
        }
    }
    return s_Dummy;
}

// ---- uploads ------------------------------------------------------------------------------

namespace
{
    // The largest texture the Metal devices of these systems make.
    constexpr int kMaxTextureExtent = 16384;
    // Bounds cd.depth whatever it counts: planes of a volume, layers of an array or cubes of a
    // cube array. It also keeps the 6 * depth of SliceCount small, at most 12288.
    constexpr int kMaxTextureDepth = 2048;

    // Number of separately addressed slices, each with its own mip chain in the source data. A
    // cube array of 3 cubes has 18. A volume has one slice, and its planes are walked as images
    // within each level.
    int SliceCount(TextureDimension dimension, int depth)
    {
        switch (dimension)
        {
            case kTexDimCUBE: return 6;
            case kTexDim2DArray: return depth;
            case kTexDimCubeArray: return 6 * depth;
            default: return 1;
        }
    }

    // Upload formats the device cannot take as they are but decodes into.
    bool NeedsDecompression(GraphicsFormat source, GraphicsFormat actual) { return source != actual && IsCompressedFormat(source); }
} // namespace

// Checks a creation request and settles the format, pixel format and level count it will use. The
// record is written only at the very end, so a refusal leaves it as it was. It must run once per
// record: mipCount is trimmed in place, and a second run would trim it again, for example 9 to 7
// to 5 for a format with an extent of 4.
bool TexturesMetal::PrepareCreateData(TextureCreateDataMetal& cd)
{
    const GraphicsFormat format = cd.format;
    if (cd.width <= 0 || cd.height <= 0 || cd.depth <= 0 || cd.mipCount <= 0 || format <= kFormatNone || format >= kGraphicsFormatCount)
        return false;
    // What the GPU can hold at all; larger sizes are refused before their
    // byte counts are computed.
    if (cd.width > kMaxTextureExtent || cd.height > kMaxTextureExtent || cd.depth > kMaxTextureDepth)
    {
        ErrorStringMsg("Metal: a %d x %d x %d texture exceeds the device's limits (%d, depth or slices %d)", cd.width, cd.height, cd.depth,
                       kMaxTextureExtent, kMaxTextureDepth);
        return false;
    }
    // Up to three formats are in play: `format` describes the bytes the caller supplies, `upload`
    // is the sampleable substitute, and `actual` is what the Metal mapping finally settled on.
    // Source sizes are computed from the first, native sizes from the last.
    const GraphicsFormat upload = FindUploadFormat(format, kFormatUsageSample);
    if (upload == kFormatNone)
    {
        ErrorStringMsg("Metal: texture format %s cannot be sampled on this device and has no fallback", GetFormatString(format).c_str());
        return false;
    }
    // Starts as the upload format, so it stays meaningful if the mapping below does not replace
    // it.
    int32_t actualValue = int32_t(upload);
    const uint32_t pixelFormat = metal::PixelFormat(int32_t(upload), &actualValue);
    const GraphicsFormat actual = GraphicsFormat(actualValue);
    if (pixelFormat == 0)
    {
        ErrorStringMsg("Metal: texture format %d has no Metal pixel format", int(upload));
        return false;
    }
    // Trimmed before the size check, so the caller needs to supply bytes only for the levels that
    // will be read.
    const int mips = metal::UploadMipCount(cd.width, cd.height, cd.depth, cd.mipCount, actual, cd.dimension);
    if (NeedsDecompression(format, actual))
    {
        // Refused before anything is made: an image the engine cannot decode
        // would otherwise reach the GPU as whatever the buffer held.
        if (GetDecompressionSourceSize(format, cd.width, cd.height) == 0 || IsCompressedFormat(actual))
        {
            ErrorStringMsg("Metal: texture format %s is not supported and cannot be decompressed", GetFormatString(format).c_str());
            return false;
        }
        PrintWarningAboutDecompressingTexture(format);
    }
    const int slices = SliceCount(cd.dimension, cd.depth);
    const int images3D = cd.dimension == kTexDim3D ? cd.depth : 1;
    // The source must hold every image the upload reads.
    if (cd.data != nullptr)
    {
        uint64_t perSlice = 0;
        for (int m = 0; m < mips; ++m)
            perSlice += ComputeMipmapSize(std::max(1, cd.width >> m), std::max(1, cd.height >> m), format) * uint64_t(std::max(1, images3D >> m));
        // The last slice needs only its own chain, not the full stride. Six faces with 80 bytes of
        // levels at a stride of 100 need 5 * 100 + 80 = 580 bytes. With one slice the stride is
        // ignored, which is why the 2D and 3D uploads can pass 0.
        uint64_t need = perSlice;
        const bool overflows = slices > 1 && (__builtin_mul_overflow(uint64_t(slices - 1), uint64_t(cd.sliceSize), &need) ||
                                              __builtin_add_overflow(need, perSlice, &need));
        // A stride shorter than one chain would make neighbouring slices overlap, so it is refused
        // even if the total would fit.
        if (overflows || (slices > 1 && cd.sliceSize < perSlice) || need > cd.dataSize)
        {
            ErrorStringMsg("Metal: %zu bytes for a texture upload that needs %llu", cd.dataSize, static_cast<unsigned long long>(need));
            return false;
        }
    }
    cd.actualFormat = actual;
    cd.pixelFormat = pixelFormat;
    cd.mipCount = mips;
    return true;
}

// Leaves a texture in cd.native, either the id's current one (created stays false) or a new one
// (created is true). IntegrateTexture later enters a record only in the second case. Threaded
// calls skip the reuse test, which reads and changes the id map.
bool TexturesMetal::CreateDefaultTexture(TextureCreateDataMetal& cd, bool threaded)
{
    cd.created = false;
    cd.native.reset();
    // A threaded record was prepared when it was made.
    if (cd.pixelFormat == 0 && !PrepareCreateData(cd))
        return false;
    // A nonzero pixelFormat marks a prepared record, and from here on cd.mipCount is the trimmed
    // count.
    const uint32_t pixelFormat = cd.pixelFormat;
    const int mips = cd.mipCount;
    if (!threaded)
    {
        // A deleted id comes back through a new version: entering it is
        // what takes the id out of the pending deletions.
        MetalTexture* current = FindVersion(cd.texture, cd.version);
        // The lookup alone does not prove that the record belongs to this version, so the versions
        // are compared. Writing into another version's texture would change contents that version
        // still stands for.
        if (current != nullptr && current->version == cd.version && !VersionedTextureIdMap::IsDelayDeleted(cd.texture) &&
            current->CanBeReused(cd.width, cd.height, pixelFormat, cd.dimension, mips))
        {
            current->deleted = false;
            VersionedTextureIdMap::MarkChanged();
            cd.native = current->texture;
            return true;
        }
    }
    metal::TextureDesc desc;
    desc.width = cd.width;
    desc.height = cd.height;
    desc.depth = cd.depth;
    desc.mipCount = mips;
    desc.dimension = cd.dimension;
    desc.pixelFormat = pixelFormat;
    cd.native = NewNativeTexture(desc);
    if (cd.native == nullptr)
        return false;
    cd.created = true;
    // Threaded creation comes through here too, so the counter is atomic. Relaxed order is enough
    // because the increment publishes no other data.
    m_Created.fetch_add(1, std::memory_order_relaxed);
    return true;
}

// Walks the source slice by slice, level by level and, in a volume, plane by plane, converting
// each image when the native format differs. It trusts the sizes checked by PrepareCreateData and
// does no bounds checks of its own.
void TexturesMetal::UploadTextureData(TextureCreateDataMetal& cd)
{
    if (cd.data == nullptr || cd.native == nullptr)
        return;
    const GraphicsFormat format = cd.format, actual = cd.actualFormat;
    const int slices = SliceCount(cd.dimension, cd.depth);
    const int images3D = cd.dimension == kTexDim3D ? cd.depth : 1;
    const bool pvrtc = IsPVRTCFormat(actual);
    std::vector<uint8_t> converted;
    for (int s = 0; s < slices; ++s)
    {
        // Each slice restarts at its stride, so padding or trimmed levels at the end of the
        // previous slice are skipped. Within a slice the images follow one another without gaps.
        const uint8_t* src = cd.data + size_t(s) * cd.sliceSize;
        for (int m = 0; m < cd.mipCount; ++m)
        {
            const int w = std::max(1, cd.width >> m), h = std::max(1, cd.height >> m), images = std::max(1, images3D >> m);
            const size_t sourceImage = size_t(ComputeMipmapSize(w, h, format));
            const size_t actualImage = size_t(ComputeMipmapSize(w, h, actual));
            for (int z = 0; z < images; ++z)
            {
                const uint8_t* bytes = src;
                if (actual != format)
                {
                    // The buffer is reused for every image. Sizing and clearing it each time keeps
                    // bytes of a larger previous level out of this one.
                    converted.assign(actualImage, 0);
                    if (NeedsDecompression(format, actual))
                        DecompressNativeTextureFormat(format, actual, w, h, src, sourceImage, w, h, converted.data());
                    else
                        ConvertMipmap(format, src, actual, converted.data(), w, h, 1);
                    bytes = converted.data();
                }
                // A row of blocks for compressed formats (whole blocks, even
                // for levels smaller than one).
                const size_t rowPitch = pvrtc ? 0 : IsCompressedFormat(actual) ? size_t(ComputeMipmapSize(w, 1, actual)) : size_t(GetRowSize(w, actual));
                // A plane of a volume is addressed by the region's z origin with slice 0. Every
                // other dimension uses the slice index, and z stays 0.
                cd.native->ReplaceRegion(mtl::Region{{0, 0, uint32_t(z)}, {uint32_t(w), uint32_t(h), 1}}, m, cd.dimension == kTexDim3D ? 0 : s, bytes,
                                         rowPitch, pvrtc ? 0 : actualImage);
                // The source advances by its own format's size, while the statistics count the
                // bytes handed to the native texture.
                src += sourceImage;
                cd.bytesUploaded += actualImage;
            }
        }
    }
}

// Last step of an upload: puts the texture into the id map. It must follow UploadTextureData, so
// that the id does not name a new texture before its contents are written.
void TexturesMetal::IntegrateTexture(TextureCreateDataMetal& cd)
{
    if (cd.native == nullptr)
        return;
    // Block layouts of these formats are already what the GPU samples.
    if (!IsPVRTCFormat(cd.actualFormat) && !IsASTCFormat(cd.actualFormat))
        OptimizeTextureForGPU(cd.native);
    if (!cd.created)
        return;
    // Cleared before the record is entered, so integrating the same data again does not add a
    // second record.
    cd.created = false;
    MetalTexture* record = NewRecord(cd.native);
    VersionedTextureIdMap::UpdateTexture(cd.texture, record, cd.version);
    // If the new record did not become the id's newest, the map has not kept it and it is still
    // owned here, so it is freed and the id is not noted.
    if (VersionedTextureIdMap::GetNewestTexture(cd.texture) != record)
    {
        FreeRecord(record);
        return;
    }
    m_Ids.insert(cd.texture.m_ID);
}

// An optional step: without a context, the capability or an encoder it does nothing, and the
// texture stays usable as uploaded.
void TexturesMetal::OptimizeTextureForGPU(const std::shared_ptr<mtl::Texture>& texture)
{
    if (texture == nullptr || m_Context == nullptr || !metal::g_MetalCaps.optimizeContentsForGPUAccess || metal::GetOSVersion() < 1200)
        return;
    std::shared_ptr<mtl::BlitCommandEncoder> encoder = m_Context->GetUploadEncoder();
    if (encoder == nullptr)
        return;
    encoder->OptimizeContentsForGPUAccess(texture);
    // A long run of uploads is not held back until the frame's commit.
    if (m_Context->AddPendingUpload() >= 49)
        m_Context->CommitDataUploadWork();
}

// Shared path of the immediate uploads: create or reuse, fill, then enter. sliceSize is the byte
// distance between slices and matters only when there is more than one.
bool TexturesMetal::UploadTexture(TextureID id, TextureDimension dimension, const uint8_t* data, size_t dataSize, size_t sliceSize, int width,
                                  int height, int depth, GraphicsFormat format, int mipCount, uint64_t version)
{
    TextureCreateDataMetal cd;
    cd.Describe(id, dimension, width, height, mipCount, format, data, dataSize, 0);
    cd.sliceSize = sliceSize;
    cd.depth = depth;
    cd.version = version;
    if (!CreateDefaultTexture(cd, false))
        return false;
    UploadTextureData(cd);
    // Read now because IntegrateTexture clears the flag. A reused texture is already in the map
    // and counts as success. For a new one the id must name some texture afterwards.
    const bool created = cd.created;
    IntegrateTexture(cd);
    return !created || VersionedTextureIdMap::GetNewestTexture(id) != nullptr;
}

bool TexturesMetal::UploadTexture2D(TextureID id, TextureDimension dimension, const uint8_t* data, size_t dataSize, int width, int height,
                                    GraphicsFormat format, int mipCount, uint64_t version)
{
    if (width == 0 || height == 0)
        return false;
    // Slice size 0 and depth 1 fit a single-slice texture. A cube dimension passed here with data
    // is refused by the slice-size check.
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
    // A count of zero or less leaves the total at 0 and is then refused by PrepareCreateData, so
    // only positive counts need the overflow check.
    size_t total = 0;
    if (count > 0 && __builtin_mul_overflow(elementSize, size_t(count), &total))
        return false;
    return UploadTexture(id, kTexDim2DArray, data, total, elementSize, width, height, count, format, mipCount, version);
}

bool TexturesMetal::UploadTextureCubeArray(TextureID id, const uint8_t* data, size_t dataSize, size_t faceDataSize, int size, int count,
                                           GraphicsFormat format, int mipCount, uint64_t version)
{
    // count is the number of cubes, while faceDataSize separates single faces: 2 cubes are 12
    // faces, the last one starting at 11 * faceDataSize.
    return UploadTexture(id, kTexDimCubeArray, data, dataSize, faceDataSize, size, size, count, format, mipCount, version);
}

// Replaces a rectangle of one level in slice 0 of an existing texture. Nothing is converted here,
// so the format must map to exactly the texture's pixel format.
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
    const uint32_t pixelFormat = metal::PixelFormat(int32_t(format));
    if (pixelFormat != uint32_t(native->pixelFormat()))
    {
        ErrorStringMsg("Metal: sub-rectangle format %d differs from the texture's", int(format));
        return false;
    }
    // The sums are made in 64 bits, since x + width could overflow an int and slip past the
    // comparison.
    if (uint64_t(x) + uint64_t(width) > uint64_t(native->width(level)) || uint64_t(y) + uint64_t(height) > uint64_t(native->height(level)))
    {
        ErrorStringMsg("Metal: rectangle (%d, %d, %d x %d) lies outside level %d (%d x %d)", x, y, width, height, level, native->width(level),
                       native->height(level));
        return false;
    }
    const size_t rowSize = size_t(GetRowSize(width, format));
    // Storage the CPU can reach is written directly and needs no encoder.
    if (native->storageMode() == mtl::kStorageShared)
    {
        native->ReplaceRegion(mtl::Region::Make2D(uint32_t(x), uint32_t(y), uint32_t(width), uint32_t(height)), level, data, rowSize);
        return true;
    }
    // The CPU cannot reach this storage: the rectangle goes through a
    // staging copy that the GPU moves after the current pass.
    if (m_Context == nullptr || metal::g_Device == nullptr)
        return false;
    std::shared_ptr<mtl::Buffer> stagingBuffer;
    std::shared_ptr<mtl::Texture> stagingTexture;
    size_t stagingPitch = rowSize;
    if (metal::GetOSVersion() >= 1100)
    {
        // Rows at the pitch the device asks of linear texture memory.
        const size_t element = size_t(std::max(1, metal::PixelFormatElementSize(pixelFormat)));
        const size_t alignment = std::max<size_t>(1, mtl::MinimumLinearTextureAlignmentForPixelFormat(*metal::g_Device, mtl::PixelFormat(pixelFormat)));
        // Rounds the row up to the next multiple of the alignment: 10 texels of 4 bytes are 40
        // bytes, and with an alignment of 64 the pitch becomes (40 + 63) / 64 * 64 = 64. The max
        // below keeps a pitch from being shorter than the bytes copied per row.
        stagingPitch = (size_t(width) * element + alignment - 1) / alignment * alignment;
        stagingPitch = std::max(stagingPitch, rowSize);
        stagingBuffer = metal::g_Device->NewBuffer(stagingPitch * size_t(height), mtl::ResourceOptions(mtl::kStorageShared));
        if (stagingBuffer == nullptr || stagingBuffer->contents() == nullptr)
            return false;
        auto* out = static_cast<uint8_t*>(stagingBuffer->contents());
        for (int row = 0; row < height; ++row)
            std::memcpy(out + size_t(row) * stagingPitch, data + size_t(row) * rowSize, rowSize);
    }
    else
    {
        mtl::TextureDescriptor d = mtl::TextureDescriptor::Texture2D(mtl::PixelFormat(pixelFormat), width, height, false);
        d.usage = mtl::kTextureUsageShaderRead;
        d.storage = mtl::kStorageShared;
        stagingTexture = metal::g_Device->NewTexture(d);
        if (stagingTexture == nullptr)
            return false;
        stagingTexture->ReplaceRegion(mtl::Region::Make2D(0, 0, uint32_t(width), uint32_t(height)), 0, data, rowSize);
    }
    // A Metal command buffer has one open encoder at a time, so the render pass must be finished
    // before a blit encoder can be had.
    if (GfxDeviceMetalBase* device = m_Context->GetParentGfxDevice())
        device->FinishCurrentRenderTarget(MetalContext::kCommit);
    std::shared_ptr<mtl::BlitCommandEncoder> blit = m_Context->GetBlitCommandEncoder();
    if (blit == nullptr)
        return false;
    const mtl::Size size{uint32_t(width), uint32_t(height), 1};
    const mtl::Origin at{uint32_t(x), uint32_t(y), 0};
    if (stagingBuffer != nullptr)
        blit->CopyFromBuffer(stagingBuffer, 0, stagingPitch, stagingPitch * size_t(height), size, native, 0, level, at);
    else
        blit->CopyFromTexture(stagingTexture, 0, 0, mtl::Origin{}, size, native, 0, level, at);
    return true;
}

// ---- threaded creation ---------------------------------------------------------------------

namespace
{
    // The token of a threaded creation's copy step: nothing but proof that
    // the texture was made.
    struct TextureUploadMemoryMetal : TextureUploadMemory
    {
    };
} // namespace

// Accepts plain 2D textures only, and leaves the settings untouched for everything else.
bool TexturesMetal::CanCreateTexture2DThreaded(TextureID id, TextureDimension dimension, ThreadedTextureCreationSettings& settings) const
{
    if (dimension != kTexDim2D)
        return false;
    // An id that already names a texture gets the new one on a fresh id,
    // moved over once integrated, so the live one is never replaced off the
    // device thread.
    settings.needsNewTextureID = VersionedTextureIdMap::GetNewestTexture(id) != nullptr;
    settings.needsCopyStep = true;
    settings.noWaitForPrevious = true;
    return true;
}

// First step of a threaded creation. The returned record goes through
// AcquireTexture2DUploadMemory, which makes the texture, then the copy step, and finally
// IntegrateThreadedTexture, which deletes it.
TextureCreateDataMetal* TexturesMetal::CreateTexture2DThreaded(TextureID id, TextureDimension dimension, const uint8_t* data, size_t dataSize, int width,
                                                               int height, GraphicsFormat format, int mipCount, uint32_t flags)
{
    TextureCreateDataMetal* cd = ZELTO_NEW(TextureCreateDataMetal, kMemGfxDevice)();
    cd->Describe(id, dimension, width, height, mipCount, format, data, dataSize, flags);
    // Refused here, not later: the engine then uploads the texture the usual
    // way, whereas a record that integrates to nothing would lose it.
    if (!PrepareCreateData(*cd))
    {
        ZELTO_DELETE(cd, kMemGfxDevice);
        return nullptr;
    }
    return cd;
}

bool TexturesMetal::AcquireTexture2DUploadMemory(TextureCreateData& data, TextureUploadMemory*& memory, uint64_t version)
{
    memory = nullptr;
    auto& cd = static_cast<TextureCreateDataMetal&>(data);
    // The version is not known when the record is made, so it is set here. IntegrateTexture enters
    // the texture under it.
    cd.version = version;
    // Made off the id map; a refusal (logged) leaves the record without a
    // texture and the integration enters nothing.
    if (!CreateDefaultTexture(cd, true))
        return false;
    memory = ZELTO_NEW(TextureUploadMemoryMetal, kMemGfxDevice)();
    return true;
}

void TexturesMetal::CopyToTextureMemory2DThreaded(TextureCreateData* data)
{
    // A record whose texture could not be made passes through harmlessly, because
    // UploadTextureData returns when there is no native texture.
    if (data != nullptr)
        UploadTextureData(*static_cast<TextureCreateDataMetal*>(data));
}

void TexturesMetal::ReleaseTexture2DUploadMemory(TextureUploadMemory*& memory)
{
    if (memory != nullptr)
    {
        // Deleted as the type it was allocated with. The caller's pointer is then nulled, so a
        // repeated release does nothing.
        auto* token = static_cast<TextureUploadMemoryMetal*>(memory);
        ZELTO_DELETE(token, kMemGfxDevice);
    }
    memory = nullptr;
}

// Ends the record's life whether or not a texture was entered, so the caller must not touch `data`
// afterwards.
void TexturesMetal::IntegrateThreadedTexture(TextureCreateData* data)
{
    if (data == nullptr)
        return;
    auto* cd = static_cast<TextureCreateDataMetal*>(data);
    IntegrateTexture(*cd);
    cd->native.reset();
    ZELTO_DELETE(cd, kMemGfxDevice);
}

bool TexturesMetal::TransferNativeTexture(TextureID destination, TextureID source, uint64_t safeVersion)
{
    // m_Ids follows the map only after the transfer succeeded. A refused transfer leaves both ids
    // registered as they were.
    if (!VersionedTextureIdMap::TransferTexture(destination, source, safeVersion))
        return false;
    m_Ids.insert(destination.m_ID);
    m_Ids.erase(source.m_ID);
    return true;
}

// ---- registration and deletion ----------------------------------------------------------

void TexturesMetal::AddCreatedTexture(TextureID id, const std::shared_ptr<mtl::Texture>& texture, uint64_t version)
{
    // Memoryless textures keep their contents only within a render pass, so there is nothing a
    // later lookup by id could use.
    if (texture != nullptr && texture->storageMode() == mtl::kStorageMemoryless)
        return;
    MetalTexture* found = FindVersion(id, version);
    // A deleted record is not revived in place. A new one is entered instead, and as in
    // IntegrateTexture it is freed if it did not become the newest.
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
    // A live record keeps its place and only swaps the texture. The resolved texture belonged to
    // the old one and is dropped, so a new one must be set after this call.
    found->texture = texture;
    found->resolved.reset();
    VersionedTextureIdMap::MarkChanged();
}

// Attaches to an existing live record and does nothing without one, so AddCreatedTexture has to
// come first.
void TexturesMetal::AddCreatedTextureResolved(TextureID id, const std::shared_ptr<mtl::Texture>& texture, uint64_t version)
{
    MetalTexture* found = FindVersion(id, version);
    if (found != nullptr && !found->deleted)
        found->resolved = texture;
}

// Deletion has two stages: the flag hides the texture from QueryMetalTexture at once, while the
// record lives on until DestroyUnusedTextureVersions collects it. The id stays in m_Ids.
void TexturesMetal::DeleteTexture(TextureID id, uint64_t version)
{
    // The map's delay-delete below moves its generation.
    if (MetalTexture* current = FindVersion(id, version))
        current->deleted = true;
    if (VersionedTextureIdMap::GetNewestTexture(id) != nullptr)
        VersionedTextureIdMap::DelayDeleteTexture(id);
}

// The map hands over the records it no longer needs for safeVersion, and they are owned here from
// then on. Returns how many were freed.
size_t TexturesMetal::DestroyUnusedTextureVersions(uint64_t safeVersion)
{
    dynamic_array<GfxTexture*> toDestroy(kMemTempAlloc);
    VersionedTextureIdMap::FrameCleanup(safeVersion, toDestroy);
    for (GfxTexture* t : toDestroy)
        FreeRecord(t);
    return toDestroy.size();
}

void Metal_UpdateNativeTexture(TextureID id, mtl::Texture* texture)
{
    GfxDeviceMetal* device = GetMetalGfxDeviceCore();
    if (device == nullptr || texture == nullptr)
        return;
    // shared_from_this makes the record a co-owner, which requires that the texture is already
    // held by a shared_ptr.
    device->GetTextures().AddCreatedTexture(id, texture->shared_from_this(), device->GetResourceVersion());
}

void TexturesMetal::DestroyAll()
{
    // m_Ids can still hold ids that were deleted earlier, so each is looked up before it is queued
    // for deletion.
    for (uint32_t id : m_Ids)
        if (VersionedTextureIdMap::GetNewestTexture(TextureID(id)) != nullptr)
            VersionedTextureIdMap::DelayDeleteTexture(TextureID(id));
    m_Ids.clear();
    // The highest possible version makes the cleanup treat every version as passed. It must come
    // after the loop, which queues the textures it collects.
    DestroyUnusedTextureVersions(~uint64_t(0));
}
