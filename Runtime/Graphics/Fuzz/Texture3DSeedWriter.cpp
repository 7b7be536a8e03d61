// Writes the Texture3D read fuzzer's seeds: volumes of a few formats and
// sizes (with and without mips, a non-power-of-two one), plain and
// byte-swapped, each written by the texture's own transfer.
#include "Runtime/Graphics/Fuzz/LayeredTextureSeedSupport.h"
#include "Runtime/Graphics/Texture3D.h"

int main(int argc, char** argv)
{
    if (argc < 2)
        return 1;
    EnsureObjectSystemInitialized();
    Texture::InitializeClass();
    const char* folder = argv[1];
    bool ok = true;
    ok = layeredseeds::WriteSeed<Texture3D>(folder, "rgba8", 0, 4, 4, 4, kFormatRGBA8_UNorm, 0, 7) && ok;
    ok = layeredseeds::WriteSeed<Texture3D>(folder, "rgba8_mips", 0, 8, 4, 2, kFormatRGBA8_UNorm, 1, 7) && ok;
    ok = layeredseeds::WriteSeed<Texture3D>(folder, "rgba8_mips_swapped", 1, 8, 4, 2, kFormatRGBA8_UNorm, 1, 7) && ok;
    ok = layeredseeds::WriteSeed<Texture3D>(folder, "r8_npot", 0, 5, 3, 3, kFormatR8_UNorm, 0, 7) && ok;
    ok = layeredseeds::WriteSeed<Texture3D>(folder, "rgba16f_mips", 0, 4, 2, 4, kFormatRGBA16_SFloat, 1, 7) && ok;
    ok = layeredseeds::WriteSeed<Texture3D>(folder, "r32f_swapped", 1, 2, 2, 2, kFormatR32_SFloat, 0, 7) && ok;
    return ok ? 0 : 1;
}
