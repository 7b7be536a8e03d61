/*
 * Turns CPU pixel data into the arguments of one device upload or threaded creation.
 * CalculateTexture2DUploadData decodes Crunch input into a temporary buffer, then moves the
 * pointer, size and dimensions past the skipped mips. UploadTexture2DData and
 * CreateTexture2DThreaded both run it first and then call the device. The temporary buffer belongs
 * to the Texture2DUploadData, so it must outlive the device call and be freed afterwards.
 */
#include "Runtime/Graphics/TextureUpload.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/CrunchDecompression.h"
#include "Runtime/Graphics/Format.h"
#include "Runtime/Graphics/FormatSupport.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/SharedTextureData.h"
#include "Runtime/Logging/LogAssert.h"

#include <algorithm>
#include <climits>

// The extern declaration in the header gives this const array external linkage; without it the
// array would be local to this file.
const uint8_t kDummyTextureData[4] = { 0xFF, 0x80, 0x80, 0xFF };

static int32_t NextPowerOfTwo(int32_t v)
{
    int32_t p = 1;
    // The bound stops the shift at 2^30, so p never overflows; inputs of 1 or less give 1.
    while (p < v && p < (1 << 30))
        p <<= 1;
    return p;
}

int32_t GetNextAllowedTextureSize(int32_t size, bool hasMipMap, TextureFormat format)
{
    // At least 1, because the value is used as a divisor below.
    const int32_t multiple = std::max(GetTextureSizeAllowedMultiple(format), 1);
    if (size > 0 && size % multiple != 0)
        size += multiple - size % multiple;
    // Runs after the multiple is applied: with a multiple of 4, size 10 becomes 12 and then 16.
    if (hasMipMap && GetGraphicsCaps().npotSupport != 2)
        size = NextPowerOfTwo(size);
    return size;
}

bool IsNPOTTextureAllowed(bool hasMipMap)
{
    return !hasMipMap || GetGraphicsCaps().npotSupport == 2;
}

int32_t CalculateMipMapCount(int32_t width, int32_t height)
{
    int32_t largest = std::max(std::max(width, height), 1);
    int32_t count = 1;
    while (largest > 1)
    {
        largest >>= 1;
        ++count;
    }
    return count;
}

// Smallest e with 2^e >= x: 5 gives 3, and 1 or less gives 0. The 64-bit shift keeps the
// comparison valid for sizes above 2^30.
static int32_t CeilExponent(int32_t x)
{
    int32_t e = 0;
    while (e < 31 && (int64_t(1) << e) < int64_t(x))
        ++e;
    return e;
}

int32_t SourceMipLevelForBlit(int32_t srcWidth, int32_t srcHeight, int32_t dstWidth, int32_t dstHeight)
{
    // 1024x512 into 256x256 gives max(10 - 8, 9 - 8) = 2. Enlarging gives negative differences,
    // which become level 0.
    return std::max(0, std::max(CeilExponent(srcWidth) - CeilExponent(dstWidth), CeilExponent(srcHeight) - CeilExponent(dstHeight)));
}

// Shifting an int32_t by 32 or more is undefined, and level 31 already reduces any size to 1, so
// large levels return early.
static int32_t LevelSize(int32_t size, int32_t level)
{
    return level >= 31 ? 1 : std::max(size >> level, 1);
}

// The order of the steps sets their priority: the device's maximum size comes last and can raise
// the level again after the 8x8 and padding rules lowered it. For 64x16 and level 3, the height
// allows only level 1 (16 >> 1 = 8), and padding brings that to 0.
int32_t ClampMipLevelToSafeLimits(int32_t level, int32_t mipCount, int32_t width, int32_t height, bool padded)
{
    if (mipCount < 1)
        return 0;
    level = std::max(level, 0);
    // Keep a top level of at least 8x8.
    while (level > 0 && (LevelSize(width, level) < 8 || LevelSize(height, level) < 8))
        --level;
    if (padded && level > 0)
        --level;
    level = std::min(level, mipCount - 1);
    const int32_t maxSize = GetGraphicsCaps().maxTextureSize;
    // Stops at the last level even if that is still too large; SkipMipLevelsForTextureUpload
    // detects this case.
    while (level < mipCount - 1 && (LevelSize(width, level) > maxSize || LevelSize(height, level) > maxSize))
        ++level;
    return level;
}

bool SkipMipLevelsForTextureUpload(int32_t levels, TextureFormat format, int32_t mipCount, const uint8_t*& data, int32_t& width, int32_t& height,
                                   int32_t& skipped, bool padded)
{
    skipped = ClampMipLevelToSafeLimits(levels, mipCount, width, height, padded);
    // The offset needs the full top-level size, so it is taken before width and height are
    // overwritten. Null data stays null while the dimensions are still reduced.
    if (data != nullptr)
        data += CalculateMipMapOffset(width, height, format, skipped);
    width = LevelSize(width, skipped);
    height = LevelSize(height, skipped);
    const int32_t maxSize = GetGraphicsCaps().maxTextureSize;
    return width <= maxSize && height <= maxSize;
}

TextureFormat GetDecompressTextureFormat(TextureFormat format)
{
    if (format == kTexFormatBC6H)
        return IsFormatSupported(kFormatRGBA16_SFloat, kFormatUsageSample) ? kTexFormatRGBAHalf : kTexFormatRGBA32;
    // The range test relies on the HDR ASTC values being contiguous in the enum.
    if (format >= kTexFormatASTC_HDR_4x4 && format <= kTexFormatASTC_HDR_12x12)
        return IsFormatSupported(kFormatRGB9E5_UFloat, kFormatUsageSample) ? kTexFormatRGB9e5Float : kTexFormatRGBA32;
    return kTexFormatRGBA32;
}

void FreeTexture2DUploadData(Texture2DUploadData& data)
{
    if (data.tempBuffer != nullptr)
        ZELTO_FREE(kMemTempAlloc, data.tempBuffer);
    // Cleared so that a second call does nothing.
    data.tempBuffer = nullptr;
}

// Returns false only for Crunch input that is null or fails to decode; no temporary buffer is held
// then, so callers need not free anything. The dummy texture counts as success.
bool CalculateTexture2DUploadData(GfxDevice& device, const UploadTextureDataParams& params, Texture2DUploadData& out)
{
    (void)device;
    out = Texture2DUploadData();
    out.data = params.data;
    out.dataSize = params.dataSize;
    out.width = params.width;
    out.height = params.height;
    out.mipCount = params.mipCount;
    out.format = params.format;
    out.uploadFlags = params.uploadFlags;

    if (IsCrunchTextureFormat(params.format) || (params.uploadFlags & kUploadTextureCrunched) != 0)
    {
        if (params.data == nullptr)
            return false;
        // Local copies, because both are read back after decoding as the size and format of the
        // decoded bytes.
        uint64_t size = params.dataSize;
        TextureFormat format = params.format;
        uint8_t* decoded = DecompressCrunch(params.data, size, format, params.mipCount, params.width, params.height, 1, kMemTempAlloc, 0);
        if (decoded == nullptr)
        {
            ErrorStringMsg("Failed to decompress Crunch texture data (size %dx%d format %d mips %d)", params.width, params.height, int(params.format),
                           params.mipCount);
            return false;
        }
        out.data = decoded;
        out.tempBuffer = decoded;
        out.format = format;
        out.dataSize = size;
        // The bytes are a temporary buffer now: the device must copy them.
        out.uploadFlags &= ~uint32_t(kUploadTextureDontCopyData);
    }

    // Levels the caller already left out count towards the limit: a limit of 2 with 1 already
    // skipped leaves 1 to skip here.
    int32_t skip = std::max(0, params.mipLimit - params.mipsAlreadySkipped);
    skip = std::min(skip, std::max(out.mipCount - 1, 0));
    const uint8_t* start = out.data;
    int32_t skipped = 0;
    if (!SkipMipLevelsForTextureUpload(skip, out.format, out.mipCount, out.data, out.width, out.height, skipped, params.padded))
    {
        // The decoded bytes are released before data is pointed at the static dummy pixel.
        // tempBuffer is null from here on, so a later free never touches that array.
        FreeTexture2DUploadData(out);
        out.data = kDummyTextureData;
        out.dataSize = sizeof(kDummyTextureData);
        out.width = out.height = 1;
        out.mipCount = 1;
        out.mipsSkipped = 0;
        out.format = kTexFormatARGB32;
        return true;
    }
    // mipCount keeps the count before skipping, and callers pass mipCount - mipsSkipped to the
    // device: 10 levels with 2 skipped upload 8.
    out.mipsSkipped = skipped;
    // Measured from the decoded buffer for Crunch input, since start was taken after decoding. The
    // comparison below keeps the unsigned subtraction from wrapping.
    const uint64_t consumed = uint64_t(out.data - start);
    out.dataSize = out.dataSize > consumed ? out.dataSize - consumed : 0;
    return true;
}

static GraphicsFormat UploadGraphicsFormat(TextureFormat format, TextureColorSpace colorSpace)
{
    GraphicsFormat result = GetGraphicsFormat(format, colorSpace);
    // A format without an sRGB variant falls back to its linear one instead of reaching the device
    // as kFormatNone.
    if (result == kFormatNone && colorSpace == kTexColorSpaceSRGB)
        result = GetGraphicsFormat(format, kTexColorSpaceLinear);
    return result;
}

bool UploadTexture2DData(GfxDevice& device, const UploadTextureDataParams& params)
{
    Texture2DUploadData data;
    if (!CalculateTexture2DUploadData(device, params, data))
        return false;
    // The device takes a 32-bit byte count: larger data is refused rather
    // than passed on truncated.
    if (data.dataSize > uint64_t(INT_MAX))
    {
        ErrorStringMsg("Texture data of %llu bytes is too large to upload", static_cast<unsigned long long>(data.dataSize));
        FreeTexture2DUploadData(data);
        return false;
    }
    device.UploadTexture2D(params.texture, kTexDim2D, data.data, int(data.dataSize), data.width, data.height,
                           UploadGraphicsFormat(data.format, params.colorSpace), data.mipCount - data.mipsSkipped, TextureUploadFlags(data.uploadFlags),
                           params.usageMode);
    // Frees decoded Crunch data right after the call, which is why the don't-copy flag was cleared
    // for it.
    FreeTexture2DUploadData(data);
    return true;
}

TextureCreateData* CreateTexture2DThreaded(GfxDevice& device, const UploadTextureDataParams& params, Texture2DUploadData*& uploadData)
{
    uploadData = nullptr;
    // On the heap because it may outlive this call, when the caller keeps it for the copy step.
    Texture2DUploadData* data = ZELTO_NEW(Texture2DUploadData, kMemGfxDevice)();
    // The size test runs only after a successful calculation, and a decoded buffer may exist by
    // then, so the failure branch frees it before deleting the struct.
    if (!CalculateTexture2DUploadData(device, params, *data) || data->dataSize > uint64_t(INT_MAX))
    {
        FreeTexture2DUploadData(*data);
        ZELTO_DELETE(data, kMemGfxDevice);
        return nullptr;
    }
    TextureCreateData* created = device.CreateTexture2DThreaded(params.texture, kTexDim2D, data->data, int(data->dataSize), data->width, data->height,
                                                                UploadGraphicsFormat(data->format, params.colorSpace), data->mipCount - data->mipsSkipped,
                                                                TextureUploadFlags(data->uploadFlags), params.usageMode);
    if (created != nullptr && params.keepUploadData)
    {
        uploadData = data;
        return created;
    }
    // Also reached when the device returned null. The struct has no destructor that frees
    // tempBuffer, so the buffer must go first.
    FreeTexture2DUploadData(*data);
    ZELTO_DELETE(data, kMemGfxDevice);
    return created;
}

void ReleaseTexture2DUploadMemory(GfxDevice& device, Texture2DUploadData*& uploadData, TextureUploadMemory*& memory)
{
    // Either pointer may be null on its own. Both are passed by reference and reset, so repeating
    // the call is harmless.
    if (memory != nullptr)
        device.ReleaseTexture2DUploadMemory(memory);
    memory = nullptr;
    if (uploadData != nullptr)
    {
        FreeTexture2DUploadData(*uploadData);
        ZELTO_DELETE(uploadData, kMemGfxDevice);
    }
    uploadData = nullptr;
}
