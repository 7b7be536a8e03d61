// Writes the texture upload fuzzer's seeds with its input writer: each
// dimension in a plain format, three-channel data to convert, and block
// data the device samples or must decompress.
#include "Runtime/GfxDevice/metal/Fuzz/MetalTextureUploadInput.h"
#include "Runtime/Graphics/Format.h"
#include "cmake/FuzzSeedWriter.h"

#include <string>

namespace
{
    // An input stores its format as a byte that indexes kFormats, not as the enum's value, so the
    // seeds must look the position up.
    size_t FormatIndex(GraphicsFormat format)
    {
        for (size_t i = 0; i < sizeof(texturefuzz::kFormats) / sizeof(texturefuzz::kFormats[0]); ++i)
            if (texturefuzz::kFormats[i] == format)
                return i;
        return 0;
    }

    // Fills the pixel data to exactly the length the description implies, so a seed is not cut
    // short by a size check.
    texturefuzz::Input Make(int dimension, GraphicsFormat format, uint8_t flags, int width, int height, int depth, int mips, int slices)
    {
        texturefuzz::Input in;
        in.dimension = uint8_t(dimension);
        in.format = uint8_t(FormatIndex(format));
        in.flags = flags;
        in.mips = uint8_t(mips);
        in.width = uint16_t(width);
        in.height = uint16_t(height);
        in.depth = uint16_t(depth);
        uint64_t perSlice = 0;
        // Only the 3D dimension, index 1 of kDimensions, halves its depth per level: the 4x4x4 R8
        // seed with two levels takes 64 + 8 = 72 bytes.
        const int images = dimension == 1 ? depth : 1;
        for (int m = 0; m < mips; ++m)
            perSlice += ComputeMipmapSize(std::max(1, width >> m), std::max(1, height >> m), format) * uint64_t(std::max(1, images >> m));
        // Zero stands for a single image. The cube seed has six 4x4 RGBA8 faces, so its slice size
        // is 64 and its data 384 bytes.
        in.sliceSize = slices > 1 ? uint32_t(perSlice) : 0;
        in.data.resize(size_t(perSlice) * size_t(slices));
        // The pattern depends on the position alone, so each run writes identical seeds.
        for (size_t i = 0; i < in.data.size(); ++i)
            in.data[i] = uint8_t(i * 37 + 11);
        return in;
    }
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
        return 1;
    // The last argument counts faces, not cubes: the cube array of depth 2 passes 12.
    const texturefuzz::Input seeds[] = {
        Make(0, kFormatRGBA8_UNorm, texturefuzz::kSubRectangle, 8, 4, 1, 3, 1),
        Make(0, kFormatRGB8_UNorm, 0, 4, 4, 1, 2, 1),
        Make(1, kFormatR8_UNorm, 0, 4, 4, 4, 2, 1),
        Make(2, kFormatRGBA8_UNorm, 0, 4, 4, 1, 1, 6),
        Make(3, kFormatRGBA16_SFloat, 0, 2, 2, 3, 1, 3),
        Make(4, kFormatRGBA8_UNorm, 0, 2, 2, 2, 1, 12),
        Make(0, kFormatRGB_ETC2_UNorm, texturefuzz::kDenySampling, 8, 8, 1, 2, 1),
        Make(0, kFormatRG_EAC_UNorm, texturefuzz::kDenySampling, 4, 4, 1, 1, 1),
        Make(0, kFormatRGB_PVRTC_2BPP_UNorm, texturefuzz::kDenySampling, 16, 16, 1, 1, 1),
        Make(0, kFormatRGBA_ASTC6X6_UNorm, texturefuzz::kDenySampling, 12, 12, 1, 1, 1),
        Make(0, kFormatRGB_DXT1_UNorm, texturefuzz::kDenySampling, 8, 8, 1, 1, 1),
    };
    int i = 0;
    for (const texturefuzz::Input& in : seeds)
        if (!fuzzseeds::WriteSeed(argv[1], "seed" + std::to_string(i++), texturefuzz::Write(in)))
            return 1;
    return 0;
}
