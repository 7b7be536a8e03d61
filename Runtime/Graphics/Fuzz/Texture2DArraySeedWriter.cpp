// Writes the Texture2DArray read fuzzer's seeds: arrays of a few formats,
// sizes and slice counts (with and without mips, one compressed), plain and
// byte-swapped, each written by the array's own transfer.
#include "Runtime/Graphics/Fuzz/LayeredTextureSeedSupport.h"
#include "Runtime/Graphics/Texture2DArray.h"

int main(int argc, char** argv)
{
    if (argc < 2)
        return 1;
    EnsureObjectSystemInitialized();
    Texture::InitializeClass();
    const char* folder = argv[1];
    bool ok = true;
    ok = layeredseeds::WriteSeed<Texture2DArray>(folder, "rgba8", 0, 4, 4, 3, kFormatRGBA8_UNorm, 0, 5) && ok;
    ok = layeredseeds::WriteSeed<Texture2DArray>(folder, "rgba8_mips", 0, 8, 4, 2, kFormatRGBA8_UNorm, 1, 5) && ok;
    ok = layeredseeds::WriteSeed<Texture2DArray>(folder, "rgba8_mips_swapped", 1, 8, 4, 2, kFormatRGBA8_UNorm, 1, 5) && ok;
    ok = layeredseeds::WriteSeed<Texture2DArray>(folder, "r8_npot", 0, 5, 3, 2, kFormatR8_UNorm, 0, 5) && ok;
    ok = layeredseeds::WriteSeed<Texture2DArray>(folder, "rgba16f_mips", 0, 4, 4, 2, kFormatRGBA16_SFloat, 1, 5) && ok;
    ok = layeredseeds::WriteSeed<Texture2DArray>(folder, "dxt5", 0, 8, 8, 2, kFormatRGBA_DXT5_UNorm, 0, 5) && ok;
    return ok ? 0 : 1;
}
