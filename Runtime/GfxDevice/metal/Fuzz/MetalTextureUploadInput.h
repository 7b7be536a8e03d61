#pragma once
// One input of the texture upload fuzzer, as its seed writer writes it and
// the target reads it: a 15-byte description (dimension, format, flags, mip
// count, width, height, depth or slice count, slice size; little-endian)
// and the pixel data that follows to the end.
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Graphics/Format.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace texturefuzz
{
// Formats the target picks from: plain, three-channel, block-compressed the
// device samples, and ones it has no pixel format for.
constexpr GraphicsFormat kFormats[] = {
    kFormatRGBA8_UNorm,        kFormatRGB8_UNorm,          kFormatR8_UNorm,         kFormatRGBA16_SFloat,       kFormatBGRA8_SRGB,
    kFormatRGB_ETC2_UNorm,     kFormatRGBA_ETC2_UNorm,     kFormatR_EAC_UNorm,      kFormatRG_EAC_UNorm,        kFormatRGB_PVRTC_2BPP_UNorm,
    kFormatRGBA_PVRTC_4BPP_UNorm, kFormatRGBA_ASTC4X4_UNorm, kFormatRGBA_ASTC6X6_UNorm, kFormatRGB_DXT1_UNorm,   kFormatRGB9E5_UFloat,
};
constexpr TextureDimension kDimensions[] = {kTexDim2D, kTexDim3D, kTexDimCUBE, kTexDim2DArray, kTexDimCubeArray};
enum Flags : uint8_t
{
    kDenySampling = 1, // the device cannot sample the format: decompressed
    kSubRectangle = 2, // a rectangle of level 0 follows the upload
};
constexpr size_t kHeaderSize = 15;

struct Input
{
    uint8_t dimension = 0, format = 0, flags = 0, mips = 1;
    uint16_t width = 1, height = 1, depth = 1;
    uint32_t sliceSize = 0;
    std::vector<uint8_t> data;
};

inline std::vector<uint8_t> Write(const Input& in)
{
    std::vector<uint8_t> out(kHeaderSize);
    out[0] = in.dimension;
    out[1] = in.format;
    out[2] = in.flags;
    out[3] = in.mips;
    std::memcpy(&out[4], &in.width, 2);
    std::memcpy(&out[6], &in.height, 2);
    std::memcpy(&out[8], &in.depth, 2);
    std::memcpy(&out[10], &in.sliceSize, 4);
    out[14] = 0;
    out.insert(out.end(), in.data.begin(), in.data.end());
    return out;
}

// False when the bytes are shorter than the description.
inline bool Read(const uint8_t* bytes, size_t size, Input& in, const uint8_t*& data, size_t& dataSize)
{
    if (size < kHeaderSize)
        return false;
    in.dimension = bytes[0];
    in.format = bytes[1];
    in.flags = bytes[2];
    in.mips = bytes[3];
    std::memcpy(&in.width, bytes + 4, 2);
    std::memcpy(&in.height, bytes + 6, 2);
    std::memcpy(&in.depth, bytes + 8, 2);
    std::memcpy(&in.sliceSize, bytes + 10, 4);
    data = bytes + kHeaderSize;
    dataSize = size - kHeaderSize;
    return true;
}
} // namespace texturefuzz
