#pragma once
// The graphics-format descriptor table and every query over it: block sizes,
// channel layout, numeric class, twins and fallbacks, legacy mappings,
// display names, and the byte arithmetic of rows, mip levels, mip chains and
// volume slices.
//
// Contract:
// - The table is constant data, complete before any code runs; every query
//   is a lookup with the index clamped, takes no lock, allocates nothing
//   (GetFormatString excepted: it returns a new string) and may be called
//   from any thread.
// - Any format above the last value, negative ones included, reads the None
//   record: block size 0, row size 0, display name "None".
// - Byte sizes are 64-bit. A size whose product does not fit in 64 bits is
//   refused: the function returns 0 (the same answer as for an empty image),
//   so no caller ever allocates a wrapped-around small buffer.
// - Level sizes follow one rule everywhere: whole blocks of the format's real
//   storage grid. The legacy TextureFormat sizes (Runtime/Graphics/Image.h)
//   give the same answer for every mapped layout (YUV is two bytes a pixel;
//   PVRTC is stored as 8x4 (2 bpp) or 4x4 (4 bpp) blocks of 8 bytes, at
//   least two blocks each way).
#include "Runtime/Containers/CoreString.h"
#include "Runtime/Graphics/GraphicsFormat.h"
#include "Runtime/Graphics/TextureFormat.h"

#include <cstdint>

struct FormatDesc
{
    uint8_t blockSize;    // bytes of one block (of one pixel when uncompressed)
    uint8_t blockWidth;   // texels per block
    uint8_t blockHeight;
    uint8_t blockDepth;
    FormatSwizzle swizzle[4];
    GraphicsFormat fallbackFormat;
    GraphicsFormat alphaFormat;
    GraphicsFormat linearFormat;
    GraphicsFormat sRGBFormat;
    TextureFormat textureFormat;              // 0: no legacy texture form
    RenderTextureFormat renderTextureFormat;  // kRTFormatCount: none
    uint8_t colorComponents;
    uint8_t alphaComponents;
    const char* name;  // layout name of packed and compressed rows, "" elsewhere
    uint32_t flags;    // FormatFlags
};

const FormatDesc& GetDesc(GraphicsFormat format);
inline bool IsValidFormat(GraphicsFormat format) { return uint32_t(format) <= uint32_t(kGraphicsFormatLast); }

uint32_t GetColorComponentCount(GraphicsFormat format);
uint32_t GetAlphaComponentCount(GraphicsFormat format);
uint32_t GetComponentCount(GraphicsFormat format);
uint32_t GetBlockSize(GraphicsFormat format);
uint32_t GetBlockWidth(GraphicsFormat format);
uint32_t GetBlockHeight(GraphicsFormat format);
bool HasAlphaChannel(GraphicsFormat format);

bool IsCompressedFormat(GraphicsFormat format);
bool IsPackedFormat(GraphicsFormat format);
bool IsSRGBFormat(GraphicsFormat format);
bool IsIEEE754Format(GraphicsFormat format);
bool IsIntegerFormat(GraphicsFormat format);
bool IsDepthFormat(GraphicsFormat format);
bool IsStencilFormat(GraphicsFormat format);
bool IsAlphaTestFormat(GraphicsFormat format);
bool IsUNormFormat(GraphicsFormat format);
bool IsSNormFormat(GraphicsFormat format);
bool IsUIntFormat(GraphicsFormat format);
bool IsSIntFormat(GraphicsFormat format);
bool IsHalfFormat(GraphicsFormat format);
bool IsFloatFormat(GraphicsFormat format);
bool IsHDRFormat(GraphicsFormat format);
bool Is16BitPackedFormat(GraphicsFormat format);
bool IsPVRTCFormat(GraphicsFormat format);
bool IsASTCLDRFormat(GraphicsFormat format);
bool IsASTCHDRFormat(GraphicsFormat format);
bool IsASTCFormat(GraphicsFormat format);

GraphicsFormat GetLinearFormat(GraphicsFormat format);
GraphicsFormat GetSRGBFormat(GraphicsFormat format);
TextureFormat GetTextureFormat(GraphicsFormat format);
RenderTextureFormat GetRenderTextureFormat(GraphicsFormat format);
FormatSwizzle GetSwizzleA(GraphicsFormat format);

// Bytes of one row (of one row of blocks); 0 for None and when the row does
// not fit in 32 bits.
int32_t GetRowSize(int32_t width, GraphicsFormat format);
// The smallest mip extent: the largest block side with BlockSizeIsMinMip, else 1.
uint32_t GetMinMipmapExtent(GraphicsFormat format);

// "RGBA8 UNorm", "RGB Compressed DXT1 UNorm", ...
core::string GetFormatString(GraphicsFormat format);
// Console line telling that a texture of this format is decompressed on the CPU.
void PrintWarningAboutDecompressingTexture(GraphicsFormat format);

// Bytes of one level: 2D; 3D (the 2D size times depth); level `mip` of a
// w x h image.
uint64_t ComputeMipmapSize(int32_t width, int32_t height, GraphicsFormat format);
uint64_t ComputeMipmapSize(int32_t width, int32_t height, int32_t depth, GraphicsFormat format);
uint64_t ComputeMipmapSize(int32_t width, int32_t height, GraphicsFormat format, int32_t mip);
// Bytes of the first mipCount levels (0 when mipCount < 1).
uint64_t ComputeTextureSize(int32_t width, int32_t height, GraphicsFormat format, int32_t mipCount);
uint64_t ComputeTextureSize(int32_t width, int32_t height, int32_t depth, GraphicsFormat format, int32_t mipCount);
uint64_t ComputeMipchainSize(int32_t width, int32_t height, int32_t depth, GraphicsFormat format, int32_t mipCount);
// Levels down to the format's minimum extent; 0 when any side is 0.
int32_t ComputeMipchainLevels(int32_t width, int32_t height, int32_t depth, GraphicsFormat format);
// Byte offset of a depth slice inside level `mip` of a volume.
uint64_t ComputeVolumeSliceOffset(uint32_t slice, int32_t width, int32_t height, int32_t depth, int32_t mip,
                                  GraphicsFormat format);
// A w x h region of `from` texels expressed in texels of `to`.
void ConvertTexelSizeFromFormatToFormat(GraphicsFormat from, int32_t width, int32_t height, GraphicsFormat to,
                                        int32_t& outWidth, int32_t& outHeight);

// Multisample levels 0..3 (1, 2, 4, 8 samples) and the format usage asked of
// the device for each.
struct MSAALevelDesc
{
    uint32_t formatUsage;
    int32_t sampleCount;
};
const MSAALevelDesc& GetMSAALevelDesc(int32_t level);  // callers pass 0..3
int32_t GetMSAALevel(int32_t sampleCount);          // 0 when no level has that count

// Legacy texture format to GraphicsFormat: the linear or sRGB column (None
// where the layout has none).
GraphicsFormat GetGraphicsFormat(TextureFormat format, TextureColorSpace colorSpace);
// Render-texture format to GraphicsFormat for the table rows; Default and
// DefaultHDR are the device's choice and give None here.
GraphicsFormat GetGraphicsFormat(RenderTextureFormat format, TextureColorSpace colorSpace);
// The sRGB column only when sRGB is asked for and the project is linear,
// falling back to the linear column where the sRGB one is None.
GraphicsFormat GetGraphicsFormat_Native_TextureFormat(TextureFormat format, bool sRGB, ColorSpace activeColorSpace);

uint32_t GetBytesFromTextureFormat(TextureFormat format);
int32_t GetRowBytesFromWidthAndFormat(int32_t width, TextureFormat format);
bool IsValidTextureFormat(TextureFormat format);
int32_t GetTextureSizeAllowedMultiple(TextureFormat format);
bool IsHalfTextureFormat(TextureFormat format);
bool IsFloatTextureFormat(TextureFormat format);
TextureFormat ConvertToDeCrunchedTextureFormat(TextureFormat format);
const char* GetTextureFormatString(TextureFormat format);
TextureFormat ConvertTextureFormatOldValueIfNeeded(int32_t value);
