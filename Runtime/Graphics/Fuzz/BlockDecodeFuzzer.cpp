// The CPU block decoders on arbitrary block data. Input: a format selector,
// width and height (one byte each, 1..256), then the blocks. The decoders
// must never read past the blocks given (the copy is exactly their size) nor
// write past the destination, and must refuse what they cannot decode.
#include "Runtime/BaseClasses/Tests/SerializedFormSupport.h"
#include "Runtime/Graphics/TextureDecompression.h"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t inputSize)
{
    static const GraphicsFormat kFormats[] = {
        kFormatRGB_ETC_UNorm,         kFormatRGB_ETC2_UNorm,        kFormatRGBA_ETC2_punchthrough_UNorm, kFormatRGBA_ETC2_UNorm,
        kFormatR_EAC_UNorm,           kFormatRG_EAC_UNorm,          kFormatRGB_PVRTC_2BPP_UNorm,         kFormatRGBA_PVRTC_4BPP_UNorm,
        kFormatRGBA_ASTC4X4_UNorm,    kFormatRGBA_ASTC12X12_UNorm,  kFormatRGBA_ASTC6X6_UFloat,          kFormatRGBA_DXT5_UNorm,
    };
    static const GraphicsFormat kDestinations[] = {kFormatRGBA8_UNorm, kFormatB5G6R5_UNorm, kFormatRGBA4_UNorm, kFormatR8_UNorm,
                                                   kFormatRG8_UNorm, kFormatRGBA32_SFloat};
    if (inputSize < 3)
        return 0;
    const GraphicsFormat format = kFormats[input[0] % (sizeof(kFormats) / sizeof(kFormats[0]))];
    const GraphicsFormat destination = kDestinations[(input[0] >> 4) % (sizeof(kDestinations) / sizeof(kDestinations[0]))];
    const int width = input[1] + 1, height = input[2] + 1;
    const std::vector<uint8_t> blocks(input + 3, input + inputSize);
    // Destination rounded up to whole 12 x 12 blocks, 16 bytes a pixel.
    const int dw = (width + 11) / 12 * 12, dh = (height + 11) / 12 * 12;
    std::vector<uint8_t> out(size_t(dw) * size_t(dh) * 16);
    const bool ok = DecompressNativeTextureFormat(format, destination, width, height, blocks.empty() ? nullptr : blocks.data(), blocks.size(),
                                                  dw, dh, out.data());
    FuzzCheck(!ok || blocks.size() >= GetDecompressionSourceSize(format, width, height));
    return 0;
}
