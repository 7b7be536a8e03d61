// Writes the Texture2D read fuzzer's seeds: consistent textures of a few
// formats and sizes, plain and byte-swapped.
#include "Runtime/BaseClasses/Tests/SerializedFormSupport.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/Tests/Texture2DForms.h"

#include "cmake/FuzzSeedWriter.h"

#include <string>

static bool g_Ok = true;

// The selector byte, then the form's bytes.
static void WriteSeed(const char* folder, const char* name, uint8_t selector, texforms::Texture2DForm<2>& form)
{
    const dynamic_array<uint8_t> bytes = WriteForm(form);
    std::vector<uint8_t> seed(1, selector);
    seed.insert(seed.end(), bytes.begin(), bytes.end());
    // The write comes before the flag in the expression, so an earlier failure does not skip it.
    g_Ok = fuzzseeds::WriteSeed(folder, name, seed) && g_Ok;
}

int main(int argc, char** argv)
{
    if (argc < 2)
        return 1;
    const char* folder = argv[1];
    // The last argument is the byte size of the whole mip chain. Levels of 8x4, 4x2, 2x1 and 1x1
    // make 43 pixels, or 172 bytes at four bytes each.
    texforms::Texture2DForm<2> rgba = texforms::MakeRGBA32(8, 4, 4, int32_t(CalculateImageSizeWithMipCount(8, 4, kTexFormatRGBA32, 4)));
    WriteSeed(folder, "rgba32_mips", 0, rgba);
    // Odd sides and a single level: 15 pixels, 60 bytes.
    texforms::Texture2DForm<2> single = texforms::MakeRGBA32(5, 3, 1, int32_t(CalculateImageSize(5, 3, kTexFormatRGBA32)));
    WriteSeed(folder, "rgba32_npot", 0, single);
    texforms::Texture2DForm<2> empty;
    WriteSeed(folder, "empty", 0, empty);
    // The helper describes an RGBA32 texture, but the size passed is already that of RGB565: 16
    // pixels at two bytes, 32 instead of 64. The format must therefore be replaced before the form
    // is written, or size and format disagree.
    texforms::Texture2DForm<2> r565 = texforms::MakeRGBA32(4, 4, 1, int32_t(CalculateImageSize(4, 4, kTexFormatRGB565)));
    r565.format = kTexFormatRGB565;
    WriteSeed(folder, "rgb565", 0, r565);
    WriteSeed(folder, "rgb565_swapped", 1, r565);
    return g_Ok ? 0 : 1;
}
