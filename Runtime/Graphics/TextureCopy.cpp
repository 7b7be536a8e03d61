/*
 * Copies pixels between textures on the device and, where both sides hold CPU pixels, in main
 * memory too. The public overloads narrow from a whole texture to an element, a level and a
 * rectangle; the element overload loops over the level overload. Each validates first, then
 * resolves CPU pointers through GetCpuData, copies those bytes, and finally issues the device
 * copy. Format conversion takes another route: it draws into a pooled staging render texture and
 * copies that into the destination. The installed blit function is the one piece of state kept
 * between calls.
 */
#include "Runtime/Graphics/TextureCopy.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/CubemapArrayTexture.h"
#include "Runtime/Graphics/Format.h"
#include "Runtime/Graphics/FormatSupport.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/SharedTextureData.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/Texture2DArray.h"
#include "Runtime/Graphics/Texture3D.h"
#include "Runtime/Logging/LogAssert.h"

#include <algorithm>
#include <cstring>

namespace
{
    // Null means no function is installed; ConvertTexture then picks
    // DrawConvertTextureWithDeviceBlit when it runs.
    ConvertTextureBlitFunction s_ConvertBlit = nullptr;

    // Gives log messages an object to point at; accepts null and yields 0, since some failures are
    // logged before the textures are known to be non-null.
    int32_t InstanceOf(const Texture* texture) { return texture != nullptr ? texture->GetInstanceID() : 0; }

    // max(size >> shift, 1) without shifting by 32 or more.
    int32_t LevelExtent(int32_t size, int32_t shift)
    {
        // Shifting a 32-bit value by 32 or more is undefined, so large shifts are answered
        // directly. Size 5 at shift 1 gives 2; size 4 at shift 5 gives 0, which is raised to 1.
        if (size <= 0 || shift >= 31)
            return 1;
        // A negative shift counts as 0, because shifting by a negative amount is undefined too.
        return std::max(size >> std::max(shift, 0), 1);
    }

    // Turns a legacy format into a graphics format. The texture's stored colour space matters just
    // in a linear project; otherwise the linear variant is requested.
    GraphicsFormat MapLegacy(TextureFormat legacy, const Texture& texture)
    {
        if (legacy == 0)
            return kFormatNone;
        const TextureColorSpace space = Texture::GetActiveColorSpace() == kLinearColorSpace ? texture.GetStoredColorSpace() : kTexColorSpaceLinear;
        GraphicsFormat format = GetGraphicsFormat(legacy, space);
        // Some formats have no entry for the stored colour space, so the lookup is repeated with
        // the linear one. The result can still be None if that fails as well.
        if (format == kFormatNone)
            format = GetGraphicsFormat(legacy, kTexColorSpaceLinear);
        return format;
    }

    // For volumes the element index means a depth slice, not an array layer, which is why offsets
    // and device copies branch on this.
    bool IsVolume(const Texture& texture) { return texture.GetDimension() == kTexDim3D; }

    // Result of GetCpuData, filled in by reference. Don't copy it: the destructor of each copy
    // would release the same record again.
    struct CpuData
    {
        // Start of the element's pixels, or of the whole block for a volume. Callers test this for
        // null to learn whether CPU data exists.
        uint8_t* data = nullptr;
        GraphicsFormat format = kFormatNone;
        // Keeps a Texture2D's pixel record alive while it is written.
        const SharedTextureData* record = nullptr;
        ~CpuData()
        {
            // The record stays null for layered textures, whose pixels are not reference counted
            // here.
            if (record != nullptr)
                record->Release();
        }
    };

    // Finds an element's CPU pixels. The element isn't range checked here, so the copy functions
    // run CheckMip first. Kinds other than those handled below leave `out` as it was, with null
    // data.
    void GetCpuData(Texture* texture, int32_t element, CpuData& out)
    {
        if (texture->Is<Texture2D>())
        {
            Texture2D* texture2D = static_cast<Texture2D*>(texture);
            // Unsharing has to come before the record is acquired; the other way round, the
            // pointer could refer to pixels that the texture then stops using.
            texture2D->UnshareTextureData();
            out.record = texture2D->AcquireSharedTextureData();
            // Elements lie one image size apart, so element 2 with 1024-byte images starts at byte
            // 2048. The product is taken in 64 bits so that large images don't overflow it.
            if (out.record != nullptr && out.record->GetData() != nullptr)
                out.data = out.record->GetData() + uint64_t(element) * out.record->GetImageSize();
            // The format is set even when the pixels are missing, so a valid format doesn't imply
            // valid data.
            out.format = MapLegacy(texture2D->GetDataFormat(), *texture);
            return;
        }
        if (texture->Is<Texture2DArray>() || texture->Is<Texture3D>() || texture->Is<CubemapArray>())
        {
            LayeredTexture* layered = static_cast<LayeredTexture*>(texture);
            // A volume's pointer stays at the start of the block; CpuLevelOffset adds the slice
            // later, because a slice's position depends on the mip level.
            if (layered->GetImageData() != nullptr)
                out.data = layered->GetImageData() + (IsVolume(*texture) ? 0 : uint64_t(element) * layered->GetLayerStride());
            // Going through the legacy format and back applies the same colour space rule as for a
            // Texture2D, and matches what GetCopyFormat reports for layered textures.
            out.format = MapLegacy(GetTextureFormat(layered->GetFormat()), *texture);
        }
    }

    // Beyond the null tests this has a side effect: it creates render textures that don't exist
    // yet. It must therefore run before texture IDs are read for a device copy.
    bool CheckBase(Texture* src, Texture* dst)
    {
        if (src == nullptr)
        {
            ErrorString("Graphics.CopyTexture called with null source texture");
            return false;
        }
        if (dst == nullptr)
        {
            ErrorString("Graphics.CopyTexture called with null destination texture");
            return false;
        }
        if (src->Is<RenderTexture>() && RenderTexture::EnsureRenderTextureIsCreated(static_cast<RenderTexture*>(src)) == nullptr)
        {
            ErrorString("Graphics.CopyTexture source render texture could not be created.");
            return false;
        }
        if (dst->Is<RenderTexture>() && RenderTexture::EnsureRenderTextureIsCreated(static_cast<RenderTexture*>(dst)) == nullptr)
        {
            ErrorString("Graphics.CopyTexture destination render texture could not be created.");
            return false;
        }
        return true;
    }

    // Validates one element and level on each side. The null tests in CheckBase come first because
    // everything after them dereferences both textures.
    bool CheckMip(Texture* src, int32_t srcElement, int32_t srcMip, Texture* dst, int32_t dstElement, int32_t dstMip)
    {
        if (!CheckBase(src, dst))
            return false;
        // Levels count from 0, so a texture with 4 mips accepts 0 to 3.
        if (srcMip < 0 || srcMip >= src->GetMipmapCount())
        {
            DebugStringToFileFormatted(kError, __FILE__, __LINE__, InstanceOf(src), "Graphics.CopyTexture called with invalid source mip level (got %i, have %i mips)",
                                       srcMip, src->GetMipmapCount());
            return false;
        }
        if (dstMip < 0 || dstMip >= dst->GetMipmapCount())
        {
            DebugStringToFileFormatted(kError, __FILE__, __LINE__, InstanceOf(dst),
                                       "Graphics.CopyTexture called with invalid destination mip level (got %i, have %i mips)", dstMip, dst->GetMipmapCount());
            return false;
        }
        // For a volume the layer count is its depth at level 0, so a slice index is given in level
        // 0 slices whatever the mip.
        if (srcElement < 0 || srcElement >= src->GetTextureLayerCount())
        {
            DebugStringToFileFormatted(kError, __FILE__, __LINE__, InstanceOf(src),
                                       "Graphics.CopyTexture called with invalid source element index (got %i, have %i elements/layers)", srcElement,
                                       src->GetTextureLayerCount());
            return false;
        }
        if (dstElement < 0 || dstElement >= dst->GetTextureLayerCount())
        {
            DebugStringToFileFormatted(kError, __FILE__, __LINE__, InstanceOf(dst),
                                       "Graphics.CopyTexture called with invalid destination element index (got %i, have %i elements/layers)", dstElement,
                                       dst->GetTextureLayerCount());
            return false;
        }
        // Textures are compared by ID rather than by pointer. Copying inside one texture is
        // allowed as long as the element or the level differs, for example mip 0 of one layer to
        // mip 0 of another.
        if (srcMip == dstMip && srcElement == dstElement && src->GetTextureID() == dst->GetTextureID())
        {
            DebugStringToFileFormatted(kError, __FILE__, __LINE__, InstanceOf(src),
                                       "Graphics.CopyTexture called with identical source and destination element (srcElement %i, srcMip %i, dstElement %i, "
                                       "dstMip %i).",
                                       srcElement, srcMip, dstElement, dstMip);
            return false;
        }
        return true;
    }

    // Compares the byte size of two entire levels. A pair with just one compressed side passes
    // here whatever the sizes; the level copy settles it afterwards with its own exact byte
    // comparison.
    bool CheckMipMemorySize(Texture* src, int32_t srcMip, Texture* dst, int32_t dstMip)
    {
        const GraphicsFormat sf = GetCopyFormat(*src);
        const GraphicsFormat df = GetCopyFormat(*dst);
        const uint64_t sb = ComputeMipmapSize(src->GetGPUWidth(), src->GetGPUHeight(), sf, srcMip);
        const uint64_t db = ComputeMipmapSize(dst->GetGPUWidth(), dst->GetGPUHeight(), df, dstMip);
        if (sb == db || IsCompressedFormat(sf) != IsCompressedFormat(df))
            return true;
        DebugStringToFileFormatted(kError, __FILE__, __LINE__, InstanceOf(dst),
                                   "Graphics.CopyTexture called for entire mipmaps with different memory size (source (%s) is %i bytes and destination (%s) "
                                   "is %i bytes)",
                                   GetFormatString(sf).c_str(), int(sb), GetFormatString(df).c_str(), int(db));
        return false;
    }

    // Bytes of the levels before `mip` of one layer (all slices for volumes),
    // then the element's slice within the level for volumes.
    uint64_t CpuLevelOffset(const Texture& texture, int32_t element, int32_t mip, GraphicsFormat format, bool chainSize)
    {
        // Uses the dimensions of the CPU data, not the GPU ones, since the result is an offset
        // into CPU memory.
        const int32_t w = texture.GetDataWidth(), h = texture.GetDataHeight();
        const int32_t depth = IsVolume(texture) ? texture.GetTextureLayerCount() : 1;
        // For arrays and cubemaps the depth is 1, as GetCpuData has already moved the pointer to
        // the element. For volumes a level spans all its slices. The level copy passes chainSize
        // as true, the rectangle copy as false.
        uint64_t offset = chainSize ? ComputeMipchainSize(w, h, depth, format, mip) : ComputeTextureSize(w, h, depth, format, mip);
        if (IsVolume(texture))
            offset += ComputeVolumeSliceOffset(uint32_t(element), w, h, depth, mip, format);
        return offset;
    }

    // Describes a level in place, without copying pixels, so a blit into it writes the texture's
    // own memory. `levelData` must already point at the level, not at the start of the element.
    ImageReference CpuLevelImage(const Texture& texture, uint8_t* levelData, int32_t mip, GraphicsFormat format)
    {
        const int32_t w = LevelExtent(texture.GetDataWidth(), mip);
        const int32_t h = LevelExtent(texture.GetDataHeight(), mip);
        // The row size comes from the level's own width: the rows of a smaller level are packed,
        // not spaced like those of level 0.
        return ImageReference(w, h, GetRowSize(w, format), format, levelData);
    }

    // Copies one whole subresource by index. Without a device it does nothing, and its callers
    // still report success for the CPU side.
    void GpuElementCopy(Texture* src, int32_t srcElement, int32_t srcMip, Texture* dst, int32_t dstElement, int32_t dstMip)
    {
        if (GfxDevice* device = GetUncheckedGfxDevice())
            device->CopyTexture(src->GetTextureID(), srcElement, srcMip, src->GetMipmapCount(), dst->GetTextureID(), dstElement, dstMip, dst->GetMipmapCount());
    }

    // Rectangle copy of a single slice, with coordinates already in GPU texels of the given
    // levels.
    void GpuRegionCopy(Texture* src, int32_t srcElement, int32_t srcMip, int32_t x, int32_t y, int32_t width, int32_t height, Texture* dst,
                       int32_t dstElement, int32_t dstMip, int32_t dx, int32_t dy)
    {
        GfxDevice* device = GetUncheckedGfxDevice();
        if (device == nullptr)
            return;
        const bool srcVolume = IsVolume(*src), dstVolume = IsVolume(*dst);
        // A volume is one subresource per mip, so its element index goes in as a z coordinate
        // instead, scaled to the level: slice 6 at mip 1 becomes z 3. Other kinds pass the element
        // as it is, with z 0.
        device->CopyTexture(src->GetTextureID(), srcVolume ? 0 : srcElement, srcMip, src->GetMipmapCount(), x, y, srcVolume ? srcElement >> srcMip : 0,
                            width, height, 1, dst->GetTextureID(), dstVolume ? 0 : dstElement, dstMip, dst->GetMipmapCount(), dx, dy,
                            dstVolume ? dstElement >> dstMip : 0);
    }
}

// Looks at the data's format rather than at any CPU pixels, so it also works for textures that
// keep none.
GraphicsFormat GetCopyFormat(const Texture& texture)
{
    if (texture.Is<RenderTexture>())
        return static_cast<const RenderTexture&>(texture).GetColorFormat();
    if (texture.Is<Texture2D>())
        return MapLegacy(static_cast<const Texture2D&>(texture).GetDataFormat(), texture);
    if (texture.Is<Texture2DArray>() || texture.Is<Texture3D>() || texture.Is<CubemapArray>())
        return MapLegacy(GetTextureFormat(static_cast<const LayeredTexture&>(texture).GetFormat()), texture);
    return kFormatNone;
}

void GetTextureDataPointerAndFormat(Texture* texture, int32_t element, uint8_t*& data, GraphicsFormat& format)
{
    // Both outputs are reset first, so a null texture leaves defined values behind.
    data = nullptr;
    format = kFormatNone;
    if (texture == nullptr)
        return;
    CpuData cpu;
    GetCpuData(texture, element, cpu);
    // The texture keeps its own reference to the record.
    data = cpu.data;
    // `cpu` gives up its reference on return, so the caller's pointer is good just as long as the
    // texture keeps these pixels. Fetch it again after anything that may replace them.
    format = cpu.format;
}

// Whole-texture copy: dimension, size, layer count and mip count must agree, because the device
// call below takes just the two IDs, with no region or level to adapt. Formats aren't compared
// here; for CPU data the total byte sizes are.
bool CopyTexture(Texture* src, Texture* dst)
{
    if (!CheckBase(src, dst))
        return false;
    if (src->GetDimension() != dst->GetDimension())
    {
        DebugStringToFileFormatted(kError, __FILE__, __LINE__, InstanceOf(src), "Graphics.CopyTexture called with mismatching texture types (src=%i dst=%i)",
                                   int(src->GetDimension()), int(dst->GetDimension()));
        return false;
    }
    if (src->GetGPUWidth() != dst->GetGPUWidth() || src->GetGPUHeight() != dst->GetGPUHeight() || src->GetTextureLayerCount() != dst->GetTextureLayerCount())
    {
        DebugStringToFileFormatted(kError, __FILE__, __LINE__, InstanceOf(src),
                                   "Graphics.CopyTexture called with mismatching texture sizes (src %ix%ix%i dst %ix%ix%i)", src->GetGPUWidth(),
                                   src->GetGPUHeight(), src->GetTextureLayerCount(), dst->GetGPUWidth(), dst->GetGPUHeight(), dst->GetTextureLayerCount());
        return false;
    }
    if (src->GetMipmapCount() != dst->GetMipmapCount())
    {
        DebugStringToFileFormatted(kError, __FILE__, __LINE__, InstanceOf(src), "Graphics.CopyTexture called with mismatching mip counts (src %i dst %i)",
                                   src->GetMipmapCount(), dst->GetMipmapCount());
        return false;
    }
    // Compares IDs, so two objects that share one device texture are refused as well.
    if (src->GetTextureID() == dst->GetTextureID())
    {
        DebugStringToFile("Graphics.CopyTexture(Texture, Texture) called with identical source and destination texture.", __FILE__, __LINE__, -1, kError,
                          InstanceOf(src));
        return false;
    }
    // CPU data only between textures of one kind that both hold it.
    const uint8_t* srcBytes = nullptr;
    // Set together with srcBytes or not at all, so testing srcBytes later covers both.
    uint8_t* dstBytes = nullptr;
    uint64_t srcSize = 0, dstSize = 0;
    // Declared at function scope so that the pixel records stay referenced until after the memcpy.
    CpuData srcCpu, dstCpu;
    if (src->Is<Texture2D>() && dst->Is<Texture2D>())
    {
        GetCpuData(src, 0, srcCpu);
        GetCpuData(dst, 0, dstCpu);
        if (srcCpu.data != nullptr && dstCpu.data != nullptr)
        {
            // The first image only, also for cubemaps.
            srcBytes = srcCpu.data;
            dstBytes = dstCpu.data;
            // The record can be read without a test: for a Texture2D, non-null data implies a
            // non-null record.
            srcSize = srcCpu.record->GetImageSize();
            dstSize = dstCpu.record->GetImageSize();
        }
    }
    else if ((src->Is<Texture2DArray>() && dst->Is<Texture2DArray>()) || (src->Is<Texture3D>() && dst->Is<Texture3D>()))
    {
        // Layered textures hold their layers and levels in one block, so a single copy of the data
        // size covers them all.
        const LayeredTexture* s = static_cast<const LayeredTexture*>(src);
        LayeredTexture* d = static_cast<LayeredTexture*>(dst);
        if (s->GetImageData() != nullptr && d->GetImageData() != nullptr)
        {
            srcBytes = s->GetImageData();
            dstBytes = d->GetImageData();
            srcSize = s->GetDataSize();
            dstSize = d->GetDataSize();
        }
    }
    if (srcBytes != nullptr)
    {
        // Checked before either copy is made, so a mismatch leaves both the CPU and the device
        // contents of the destination untouched.
        if (srcSize != dstSize)
        {
            DebugStringToFileFormatted(kError, __FILE__, __LINE__, InstanceOf(src),
                                       "Graphics.CopyTexture called with mismatching texture data sizes, perhaps formats are incompatible? (srcsize=%i dstsize=%i)",
                                       int(srcSize), int(dstSize));
            return false;
        }
        std::memcpy(dstBytes, srcBytes, size_t(srcSize));
    }
    // Runs whether or not there was CPU data to copy; a missing device isn't treated as a failure.
    if (GfxDevice* device = GetUncheckedGfxDevice())
        device->CopyTexture(src->GetTextureID(), dst->GetTextureID());
    return true;
}

// Copies an element level by level. The checks on level 0 and on the mip counts come first, so
// that an obvious mismatch is reported before any level has been written.
bool CopyTexture(Texture* src, int32_t srcElement, Texture* dst, int32_t dstElement)
{
    if (!CheckMip(src, srcElement, 0, dst, dstElement, 0) || !CheckMipMemorySize(src, 0, dst, 0))
        return false;
    if (src->GetMipmapCount() != dst->GetMipmapCount())
    {
        DebugStringToFileFormatted(kError, __FILE__, __LINE__, InstanceOf(src), "Graphics.CopyTexture called with mismatching mip counts (src %i dst %i)",
                                   src->GetMipmapCount(), dst->GetMipmapCount());
        return false;
    }
    for (int32_t mip = 0; mip < src->GetMipmapCount(); ++mip)
        if (!CopyTexture(src, srcElement, mip, dst, dstElement, mip))
            return false;
    return true;
}

// Copies one entire level. CPU memory is handled before the device, so a refusal there also stops
// the device copy.
bool CopyTexture(Texture* src, int32_t srcElement, int32_t srcMip, Texture* dst, int32_t dstElement, int32_t dstMip)
{
    if (!CheckMip(src, srcElement, srcMip, dst, dstElement, dstMip))
        return false;
    // Levels that the master texture limit shrinks to nothing are refused, without a log message.
    // With a limit of 1, mip 3 of an 8x8 texture gives 8 >> 1 = 4, then 4 >> 3 = 0, so it is
    // rejected; with a limit of 0 it gives 1 and passes.
    const int32_t limit = Texture::GetMasterTextureLimit();
    auto belowOne = [limit](int32_t size, int32_t mip) {
        // Both shift amounts are guarded against 31 and above, so the shifts stay defined for
        // large values.
        const int64_t shifted = limit >= 31 ? 0 : int64_t(size) >> limit;
        return mip >= 31 || (shifted >> mip) < 1;
    };
    if (belowOne(src->GetGPUWidth(), srcMip) || belowOne(src->GetGPUHeight(), srcMip) || belowOne(dst->GetGPUWidth(), dstMip) ||
        belowOne(dst->GetGPUHeight(), dstMip))
        return false;
    if (!CheckMipMemorySize(src, srcMip, dst, dstMip))
        return false;
    const GraphicsFormat sf = GetCopyFormat(*src);
    const GraphicsFormat df = GetCopyFormat(*dst);
    const int32_t sw = LevelExtent(src->GetGPUWidth(), srcMip), sh = LevelExtent(src->GetGPUHeight(), srcMip);
    const int32_t dw = LevelExtent(dst->GetGPUWidth(), dstMip), dh = LevelExtent(dst->GetGPUHeight(), dstMip);
    // Byte sizes must match exactly, even for mixed compressed and uncompressed pairs. A 64x64
    // level with 16-byte 4x4 blocks has 16 x 16 x 16 = 4096 bytes, and so does a 16x16 level with
    // 16-byte texels.
    const uint64_t sb = ComputeMipmapSize(sw, sh, sf), db = ComputeMipmapSize(dw, dh, df);
    if (sb != db)
    {
        DebugStringToFileFormatted(kError, __FILE__, __LINE__, InstanceOf(src),
                                   "Graphics.CopyTexture called with mismatching data size (src (%ix%i with format %i -> %i bytes) dst (%ix%i with format %i "
                                   "-> %i bytes))",
                                   sw, sh, int(sf), int(sb), dw, dh, int(df), int(db));
        return false;
    }

    CpuData srcCpu, dstCpu;
    GetCpuData(src, srcElement, srcCpu);
    GetCpuData(dst, dstElement, dstCpu);
    if (srcCpu.data != nullptr && dstCpu.data != nullptr)
    {
        uint8_t* from = srcCpu.data + CpuLevelOffset(*src, srcElement, srcMip, srcCpu.format, true);
        uint8_t* to = dstCpu.data + CpuLevelOffset(*dst, dstElement, dstMip, dstCpu.format, true);
        // Measured again from the CPU dimensions and formats: equal sizes on the GPU side don't
        // prove that the CPU levels are equally large.
        const uint64_t cpuSource = ComputeMipmapSize(LevelExtent(src->GetDataWidth(), srcMip), LevelExtent(src->GetDataHeight(), srcMip), srcCpu.format);
        const uint64_t cpuDestination = ComputeMipmapSize(LevelExtent(dst->GetDataWidth(), dstMip), LevelExtent(dst->GetDataHeight(), dstMip), dstCpu.format);
        // Equal sizes mean a raw byte copy, even if the formats differ; the bits are
        // reinterpreted, not converted.
        if (cpuSource == cpuDestination)
            std::memcpy(to, from, size_t(cpuSource));
        else if (IsCompressedFormat(srcCpu.format))
        {
            // Returns before the device copy, unlike the rectangle overload, which gives the same
            // warning and then goes on to the device.
            DebugStringToFileFormatted(kScriptingWarning, __FILE__, __LINE__, InstanceOf(src),
                                       "Graphics.CopyTexture with a region will not copy readable texture data for compressed formats (source texture format %i)",
                                       int(srcCpu.format));
            return false;
        }
        else if (IsCompressedFormat(dstCpu.format))
        {
            DebugStringToFileFormatted(kScriptingWarning, __FILE__, __LINE__, InstanceOf(dst),
                                       "Graphics.CopyTexture with a region will not copy readable texture data for compressed formats (destination texture "
                                       "format %i)",
                                       int(dstCpu.format));
            return false;
        }
        else
        {
            // Both sides are uncompressed here, so the blit can convert between their formats and
            // sizes.
            ImageReference destination = CpuLevelImage(*dst, to, dstMip, dstCpu.format);
            destination.BlitImage(CpuLevelImage(*src, from, srcMip, srcCpu.format), kImageBlitCopy);
        }
    }

    // If either side is a volume, the slice has to be passed as a z coordinate, which needs the
    // region form; it then spans the full source level.
    if (!IsVolume(*src) && !IsVolume(*dst))
        GpuElementCopy(src, srcElement, srcMip, dst, dstElement, dstMip);
    else
        GpuRegionCopy(src, srcElement, srcMip, 0, 0, sw, sh, dst, dstElement, dstMip, 0, 0);
    return true;
}

// Copies a rectangle given in level 0-limit coordinates, that is, as if no master texture limit
// applied. The shifted values serve the device copy, the original ones the CPU copy.
bool CopyTexture(Texture* src, int32_t srcElement, int32_t srcMip, int32_t srcX, int32_t srcY, int32_t srcWidth, int32_t srcHeight, Texture* dst,
                 int32_t dstElement, int32_t dstMip, int32_t dstX, int32_t dstY)
{
    if (!CheckMip(src, srcElement, srcMip, dst, dstElement, dstMip))
        return false;
    const int32_t limit = Texture::GetMasterTextureLimit();
    // Decided per texture, so one side may be shifted while the other is not.
    const int32_t srcShift = src->IgnoreMasterTextureLimit() ? 0 : limit;
    const int32_t dstShift = dst->IgnoreMasterTextureLimit() ? 0 : limit;
    // Shifts of 31 and more return what an arithmetic shift would settle at: -1 for negative
    // values, 0 for the rest.
    auto shifted = [](int32_t v, int32_t shift) { return shift >= 31 ? (v < 0 ? -1 : 0) : v >> shift; };
    // With a limit of 1, a width of 5 becomes 2 and a source x of 3 becomes 1. A width of 1 would
    // shift to 0, so sizes are held at 1 or more to keep a small region from vanishing.
    const int32_t w = std::max(shifted(srcWidth, srcShift), 1), h = std::max(shifted(srcHeight, srcShift), 1);
    const int32_t sx = std::max(shifted(srcX, srcShift), 0), sy = std::max(shifted(srcY, srcShift), 0);
    const int32_t dx = std::max(shifted(dstX, dstShift), 0), dy = std::max(shifted(dstY, dstShift), 0);
    // The sign tests use the caller's values, because the clamps above hide negatives: a source x
    // of -4 has already become 0 in sx. The shifted values are computed earlier so that the
    // messages can show both.
    if (srcWidth < 0 || srcHeight < 0)
    {
        DebugStringToFileFormatted(kError, __FILE__, __LINE__, InstanceOf(src),
                                   "Graphics.CopyTexture called with negative region size (width on cpu %i, on gpu %i ; height on cpu %i, on gpu %i) .",
                                   srcWidth, w, srcHeight, h);
        return false;
    }
    if (srcX < 0 || srcY < 0)
    {
        DebugStringToFileFormatted(kError, __FILE__, __LINE__, InstanceOf(src),
                                   "Graphics.CopyTexture called with negative source coordinate (x on cpu %i , on gpu %i ; y on cpu %i, on gpu %i) .", srcX,
                                   sx, srcY, sy);
        return false;
    }
    if (dstX < 0 || dstY < 0)
    {
        DebugStringToFileFormatted(kError, __FILE__, __LINE__, InstanceOf(dst),
                                   "Graphics.CopyTexture called with negative destination coordinate (x on cpu %i , on gpu %i ; y on cpu %i, on gpu %i) .",
                                   dstX, dx, dstY, dy);
        return false;
    }
    // The limit and the mip level add up to one shift: a GPU width of 64 with a limit of 1 at mip
    // 2 gives 64 >> 3 = 8.
    const int32_t slw = LevelExtent(src->GetGPUWidth(), srcShift + srcMip), slh = LevelExtent(src->GetGPUHeight(), srcShift + srcMip);
    // Sums in 64 bits: a huge origin plus a size must not wrap inside.
    if (int64_t(sy) + h > slh || int64_t(sx) + w > slw || sx > slw || sy > slh)
    {
        DebugStringToFileFormatted(kError, __FILE__, __LINE__, InstanceOf(src),
                                   "Graphics.CopyTexture called with region not fitting in source element (srcX %i, srcY %i, srcWidth %i, srcHeight %i, srcMip "
                                   "%i)",
                                   sx, sy, w, h, srcMip);
        return false;
    }
    const int32_t dlw = LevelExtent(dst->GetGPUWidth(), dstShift + dstMip), dlh = LevelExtent(dst->GetGPUHeight(), dstShift + dstMip);
    // Tests just the origin. The extent has to wait until the region's size in the destination
    // format is known.
    if (dx > dlw || dy > dlh)
    {
        DebugStringToFileFormatted(kError, __FILE__, __LINE__, InstanceOf(src),
                                   "Graphics.CopyTexture called with region not fitting in destination element (dstX %i, dstY %i, srcWidth %i, srcHeight %i, "
                                   "dstMip %i)",
                                   dx, dy, w, h, dstMip);
        return false;
    }
    const GraphicsFormat sf = GetCopyFormat(*src);
    const GraphicsFormat df = GetCopyFormat(*dst);
    int32_t cw = 0, ch = 0;
    // The region may cover a different number of texels in the destination when the formats'
    // blocks differ, so the destination bounds are tested with cw and ch, not with w and h.
    ConvertTexelSizeFromFormatToFormat(sf, w, h, df, cw, ch);
    if (int64_t(dx) + cw > dlw || int64_t(dy) + ch > dlh)
    {
        DebugStringToFileFormatted(kError, __FILE__, __LINE__, InstanceOf(src),
                                   "Graphics.CopyTexture called with region not fitting in destination element (dstX %i, dstY %i, srcWidth %i, srcHeight %i, "
                                   "dstMip %i -> dstWidth %i, dstHeight %i)",
                                   dx, dy, w, h, dstMip, cw, ch);
        return false;
    }
    // The device copy moves raw memory, so both regions must come to the same number of bytes,
    // whatever their formats.
    const uint64_t sb = ComputeMipmapSize(w, h, sf, 0), db = ComputeMipmapSize(cw, ch, df, 0);
    if (sb != db)
    {
        ErrorStringMsg("Graphics.CopyTexture can only copy memory with the same size (src=%i bytes dst=%i bytes), maybe the size (src=%i * %i dst=%i * %i) "
                       "or format (src=%s dst=%s) are not compatible",
                       int(sb), int(db), w, h, cw, ch, GetFormatString(sf).c_str(), GetFormatString(df).c_str());
        return false;
    }

    CpuData srcCpu, dstCpu;
    GetCpuData(src, srcElement, srcCpu);
    GetCpuData(dst, dstElement, dstCpu);
    if (srcCpu.data != nullptr && dstCpu.data != nullptr)
    {
        // Compressed data on either side skips the CPU copy with a warning, but the device copy
        // still goes ahead. The CPU pixels of the destination then keep their old contents.
        if (IsCompressedFormat(srcCpu.format))
            DebugStringToFileFormatted(kScriptingWarning, __FILE__, __LINE__, InstanceOf(src),
                                       "Graphics.CopyTexture with a region will not copy readable texture data for compressed formats (source texture format %i)",
                                       int(srcCpu.format));
        else if (IsCompressedFormat(dstCpu.format))
            DebugStringToFileFormatted(kScriptingWarning, __FILE__, __LINE__, InstanceOf(dst),
                                       "Graphics.CopyTexture with a region will not copy readable texture data for compressed formats (destination texture "
                                       "format %i)",
                                       int(dstCpu.format));
        else
        {
            // The CPU levels are in CPU coordinates: the caller's region, not
            // the one shifted for the GPU by the master texture limit.
            uint8_t* from = srcCpu.data + CpuLevelOffset(*src, srcElement, srcMip, srcCpu.format, false);
            uint8_t* to = dstCpu.data + CpuLevelOffset(*dst, dstElement, dstMip, dstCpu.format, false);
            // The whole level is wrapped first, so that ClipImage can cut the region out of it
            // using the level's row size.
            const ImageReference sourceLevel = CpuLevelImage(*src, from, srcMip, srcCpu.format);
            const ImageReference destinationLevel = CpuLevelImage(*dst, to, dstMip, dstCpu.format);
            // Both clipped to the part that fits in both levels.
            ImageReference sourceRegion = sourceLevel.ClipImage(srcX, srcY, srcWidth, srcHeight);
            // Clipping runs source, destination, source so that both regions end up equally large.
            // With 16-wide levels, x 12 and width 8 leave 4 in the source; x 14 leaves 2 in the
            // destination; the second source clip then cuts to 2.
            ImageReference destinationRegion = destinationLevel.ClipImage(dstX, dstY, sourceRegion.GetWidth(), sourceRegion.GetHeight());
            sourceRegion = sourceLevel.ClipImage(srcX, srcY, destinationRegion.GetWidth(), destinationRegion.GetHeight());
            // A region wholly outside a level clips to nothing, and there is nothing to blit.
            if (sourceRegion.GetWidth() > 0 && sourceRegion.GetHeight() > 0)
                destinationRegion.BlitImage(sourceRegion, kImageBlitCopy);
        }
    }

    // A depth source is copied as a whole subresource, so a partial region is refused.
    if (src->Is<RenderTexture>() && static_cast<RenderTexture*>(src)->IsDepthTexture())
    {
        // sx and sy need no test: the region was shown to fit, so a width equal to the full level
        // leaves 0 as the one possible origin.
        if (w != slw || h != slh || dx != 0 || dy != 0)
        {
            DebugStringToFile("Graphics.CopyTexture called with depth resource with region not fitting whole subresource", __FILE__, __LINE__, -1, kError,
                              InstanceOf(src));
            return false;
        }
        GpuElementCopy(src, srcElement, srcMip, dst, dstElement, dstMip);
        return true;
    }
    GpuRegionCopy(src, srcElement, srcMip, sx, sy, w, h, dst, dstElement, dstMip, dx, dy);
    return true;
}

// Stores just the pointer, which ConvertTexture reads at each call. The function must stay
// callable until another one, or null, replaces it.
void SetConvertTextureBlitFunction(ConvertTextureBlitFunction function)
{
    s_ConvertBlit = function;
}

bool DrawConvertTextureWithDeviceBlit(Texture& source, RenderTexture& staging, int32_t face)
{
    // Cube faces need the conversion material (it picks the face to sample).
    if (face >= 0 || source.GetDimension() != kTexDim2D)
        return false;
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr)
        return false;
    // Target and viewport are saved before SetActive, which changes the target and may move the
    // viewport.
    RenderTexture* previous = RenderTexture::GetActive();
    const RectInt previousViewport = device->GetViewport();
    if (!RenderTexture::SetActive(&staging))
        return false;
    device->SetViewport(RectInt(0, 0, staging.GetGPUWidth(), staging.GetGPUHeight()));
    // The result is held back rather than returned at once, so that the state is restored whether
    // or not the draw worked.
    const bool drawn = device->BlitTexture(source.GetTextureID());
    // A null previous target stands for the back buffer, which has its own call.
    if (previous != nullptr)
        RenderTexture::SetActive(previous);
    else
        RenderTexture::SetBackbufferActive();
    // Restored after the target, because switching targets may reset the viewport.
    device->SetViewport(previousViewport);
    return drawn;
}

// Converts by drawing the source into a staging texture that already has the destination's format,
// then copying that on the device. The destination's CPU pixels, if it has any, are not updated
// here.
bool ConvertTexture(Texture* src, int32_t srcElement, Texture* dst, int32_t dstElement)
{
    if ((GetGraphicsCaps().copyTextureSupport & 0x10) == 0)
    {
        ErrorString("Graphics.ConvertTexture is not supported on the target device.");
        return false;
    }
    // Runs ahead of CheckBase, so it tests dst for null itself; src may still be null here, which
    // InstanceOf allows.
    if (dst != nullptr && dst->Is<RenderTexture>())
    {
        DebugStringToFile("Graphics.ConvertTexture called with a RenderTexture destination.  Please use Graphics.Blit instead.", __FILE__, __LINE__, -1,
                          kError, InstanceOf(src));
        return false;
    }
    if (!CheckBase(src, dst) || !CheckMip(src, srcElement, 0, dst, dstElement, 0))
        return false;
    const GraphicsFormat df = GetCopyFormat(*dst);
    // The staging texture uses the destination's format as a render target, so a format that can
    // be sampled but not rendered to won't do.
    if (!IsFormatSupported(df, kFormatUsageRender))
    {
        DebugStringToFileFormatted(kError, __FILE__, __LINE__, InstanceOf(src),
                                   "Unsupported destination format in Graphics.ConvertTexture (%i). This is likely because the device does not support this "
                                   "format as a rendertarget format.",
                                   int(df));
        return false;
    }
    const TextureDimension sd = src->GetDimension(), dd = dst->GetDimension();
    const bool cubeSource = sd == kTexDimCUBE;
    const bool cubeDestination = dd == kTexDimCUBE || dd == kTexDimCubeArray;
    const bool hasMips = dst->GetMipmapCount() > 1;
    // Automatic mips are turned off because GenerateMips is called explicitly further down, once
    // the drawing is finished.
    uint32_t flags = RenderBufferManager::Textures::kTempFlagNoAutoMips | 0x2;
    if (cubeSource && cubeDestination)
        flags |= 0x1;
    if (hasMips)
        flags |= RenderBufferManager::Textures::kTempFlagMipMap;
    if (GetGfxDevice() == nullptr)
    {
        ErrorString("Graphics.ConvertTexture is not supported on the target device.");
        return false;
    }
    GfxDevice& device = *GetGfxDevice();
    // Making the staging texture and drawing into it move the target and
    // the viewport; the caller's come back at the end.
    RenderTexture* previousTarget = RenderTexture::GetActive();
    const RectInt previousViewport = device.GetViewport();
    RenderBufferManager* manager = GetRenderBufferManagerPtr();
    // Matching the destination's size and format makes the final device copy a plain one, with no
    // conversion left to do. From here on, each return has to hand the buffer back to the pool.
    RenderTexture* staging = manager != nullptr
                                 ? manager->GetTextures().GetTempBuffer(dst->GetDataWidth(), dst->GetDataHeight(), kDepthFormatNone, df, kFormatNone,
                                                                        RenderBufferManager::Textures::Flags(flags))
                                 : nullptr;
    if (staging == nullptr)
        return false;
    const ConvertTextureBlitFunction blit = s_ConvertBlit != nullptr ? s_ConvertBlit : &DrawConvertTextureWithDeviceBlit;
    const bool savedSRGB = device.GetSRGBWrite();
    // Colour encoding on write must follow the destination's format while drawing; the earlier
    // setting is put back after the draws.
    device.SetSRGBWrite(IsSRGBFormat(df));
    bool rendered = false;
    // Kept apart from `rendered` so that an unsupported pair of dimensions and a failed draw give
    // different messages, both logged after the device state is restored.
    bool supported = true;
    if (sd == kTexDim2D)
        rendered = blit(*src, *staging, -1);
    else if (cubeSource && dd == kTexDimCUBE)
    {
        // Starts as true so that the loop runs; the first face that fails ends it and leaves
        // false.
        rendered = true;
        for (int32_t face = 0; rendered && face < 6; ++face)
            rendered = blit(*src, *staging, face);
    }
    else if (cubeSource && dd == kTexDimCubeArray)
        rendered = blit(*src, *staging, srcElement);
    else
        supported = false;
    // State is restored before the results are examined, so the failure paths below need to
    // release just the staging buffer.
    device.SetSRGBWrite(savedSRGB);
    if (previousTarget != nullptr)
        RenderTexture::SetActive(previousTarget);
    else
        RenderTexture::SetBackbufferActive();
    device.SetViewport(previousViewport);
    if (!supported)
    {
        DebugStringToFileFormatted(kError, __FILE__, __LINE__, InstanceOf(src),
                                   "Graphics.ConvertTexture called with unsupported source and destination texture types (src=%i dst=%i)", int(sd), int(dd));
        manager->GetTextures().ReleaseTempBuffer(staging);
        return false;
    }
    if (!rendered)
    {
        // Neither the installed draw nor the device could render the
        // staging texture: no conversion.
        ErrorString("Graphics.ConvertTexture is not supported on the target device.");
        manager->GetTextures().ReleaseTempBuffer(staging);
        return false;
    }
    if (hasMips)
    {
        // Has to follow the draw, since the smaller levels are made from the level just rendered.
        // The source's own mips are not copied.
        staging->GenerateMips();
        const int32_t n = staging->GetMipmapCount();
        // One device copy per level, as each level is a subresource of its own.
        for (int32_t mip = 0; mip < n; ++mip)
            device.CopyTexture(staging->GetTextureID(), srcElement, mip, n, dst->GetTextureID(), dstElement, mip, n);
    }
    else
        device.CopyTexture(staging->GetTextureID(), srcElement, 0, 1, dst->GetTextureID(), dstElement, 0, 1);
    // Released after the copies have been issued; earlier, the pool could give the buffer to
    // another user while it is still being read.
    manager->GetTextures().ReleaseTempBuffer(staging);
    return true;
}
