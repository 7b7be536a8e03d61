#pragma once
// The shared steps that turn a texture's pixel data into one GPU texture:
// the sizes a device accepts, the mip levels the master texture limit leaves
// out, the Crunch decompression before upload, and the device call itself.
// Texture2D's upload (Texture2D.cpp) and the asynchronous upload build on
// these.
//
// Threads: main thread (or a job for the threaded creation); they call the
// device of the calling thread passed in.
//
// Failures: a Crunch container that cannot be decoded logs "Failed to
// decompress Crunch texture data (size %dx%d format %d mips %d)" and nothing
// is uploaded. Data too large for the device even after skipping mips is
// replaced by a 1x1 dummy texture without a message.
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Graphics/TextureFormat.h"

#include <cstdint>

class GfxDevice;

// Upload flags set by the texture code, beside the device's "don't copy" bit.
enum : uint32_t
{
    kUploadTextureReadable = 0x2,
    kUploadTextureCrunched = 0x4,
    kUploadTextureCreationFlag20 = 0x8,
};

// FF 80 80 FF as one ARGB32 pixel.
extern const uint8_t kDummyTextureData[4];

// Rounded up to the format's size multiple and, with mips on a device
// without full NPOT support, to a power of two.
int32_t GetNextAllowedTextureSize(int32_t size, bool hasMipMap, TextureFormat format);
bool IsNPOTTextureAllowed(bool hasMipMap);
// Levels of a full chain for the size (1 for 1x1).
int32_t CalculateMipMapCount(int32_t width, int32_t height);
// max(0, e(srcW) - e(dstW), e(srcH) - e(dstH)), e(x) = exponent of the
// smallest power of two >= x.
int32_t SourceMipLevelForBlit(int32_t srcWidth, int32_t srcHeight, int32_t dstWidth, int32_t dstHeight);

// How many of the requested top levels may be skipped: never below an 8x8
// top level, one less for padded data, never the last level, and at least
// enough to fit the device's maximum size.
int32_t ClampMipLevelToSafeLimits(int32_t level, int32_t mipCount, int32_t width, int32_t height, bool padded);
// Skips the levels in place (data, width, height); `skipped` receives the
// count. False when the kept top level still exceeds the maximum size.
bool SkipMipLevelsForTextureUpload(int32_t levels, TextureFormat format, int32_t mipCount, const uint8_t*& data, int32_t& width, int32_t& height,
                                   int32_t& skipped, bool padded);
// The format a texture the device cannot sample is decompressed to: BC6H to
// RGBAHalf and the HDR ASTC formats to RGB9e5 when the device samples those,
// anything else (and those otherwise) to RGBA32.
TextureFormat GetDecompressTextureFormat(TextureFormat format);

struct UploadTextureDataParams
{
    TextureID texture;
    const uint8_t* data = nullptr;
    uint64_t dataSize = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t mipCount = 1;
    int32_t mipsAlreadySkipped = 0;
    TextureFormat format = kTexFormatNone;
    TextureFormat forcedFallbackFormat = kTexFormatRGBA32;
    uint32_t uploadFlags = 0;
    TextureUsageMode usageMode = kTexUsageNone;
    TextureColorSpace colorSpace = kTexColorSpaceLinear;
    int32_t mipLimit = 0;
    bool padded = false;
    bool downscaleFallback = false;
    bool madeByJob = false;
    bool keepUploadData = false;
};

struct Texture2DUploadData
{
    const uint8_t* data = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t mipCount = 0;
    int32_t mipsSkipped = 0;
    uint64_t dataSize = 0;
    // The Crunch output, owned (TempAlloc); freed by FreeTexture2DUploadData.
    uint8_t* tempBuffer = nullptr;
    TextureFormat format = kTexFormatNone;
    uint32_t uploadFlags = 0;
};

bool CalculateTexture2DUploadData(GfxDevice& device, const UploadTextureDataParams& params, Texture2DUploadData& out);
void FreeTexture2DUploadData(Texture2DUploadData& data);
// Computes the upload data and hands it to the device's UploadTexture2D.
bool UploadTexture2DData(GfxDevice& device, const UploadTextureDataParams& params);

struct TextureCreateData;
struct TextureUploadMemory;

// Starts creating the texture off the device thread: computes the upload
// data (as UploadTexture2DData does) and hands it to the device's
// CreateTexture2DThreaded. Returns the device's record, or null when the
// data cannot be computed or the device did not create the texture. With
// params.keepUploadData and a record returned, `uploadData` keeps the
// computed data (GfxDevice label) for the device's copy step, released with
// ReleaseTexture2DUploadMemory; otherwise it is freed and left null. Any
// thread; the device is passed in because job threads have none of their own.
TextureCreateData* CreateTexture2DThreaded(GfxDevice& device, const UploadTextureDataParams& params, Texture2DUploadData*& uploadData);
// Gives the copy step's memory back to the device (when there is some) and
// frees the kept upload data; both pointers are cleared.
void ReleaseTexture2DUploadMemory(GfxDevice& device, Texture2DUploadData*& uploadData, TextureUploadMemory*& memory);
