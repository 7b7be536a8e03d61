// Writes the CubemapArray read fuzzer's seeds: cubemap arrays of a few
// formats, face sizes and cubemap counts (with and without mips), plain and
// byte-swapped, each written by the array's own transfer.
#include "Runtime/Graphics/Fuzz/LayeredTextureSeedSupport.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/CubemapArrayTexture.h"

int main(int argc, char** argv)
{
    if (argc < 2)
        return 1;
    EnsureObjectSystemInitialized();
    Texture::InitializeClass();
    // Cube arrays exist only where the device has them.
    GetGraphicsCaps().hasCubeArrayTextures = true;
    const char* folder = argv[1];
    bool ok = true;
    ok = layeredseeds::WriteSeed<CubemapArray>(folder, "rgba8", 0, 4, 4, 1, kFormatRGBA8_UNorm, 0, 11) && ok;
    ok = layeredseeds::WriteSeed<CubemapArray>(folder, "rgba8_mips", 0, 8, 8, 2, kFormatRGBA8_UNorm, 1, 11) && ok;
    ok = layeredseeds::WriteSeed<CubemapArray>(folder, "rgba8_mips_swapped", 1, 8, 8, 2, kFormatRGBA8_UNorm, 1, 11) && ok;
    ok = layeredseeds::WriteSeed<CubemapArray>(folder, "r8_npot", 0, 5, 5, 1, kFormatR8_UNorm, 0, 11) && ok;
    ok = layeredseeds::WriteSeed<CubemapArray>(folder, "rgba16f_mips", 0, 4, 4, 1, kFormatRGBA16_SFloat, 1, 11) && ok;
    ok = layeredseeds::WriteSeed<CubemapArray>(folder, "r32f_swapped", 1, 2, 2, 2, kFormatR32_SFloat, 0, 11) && ok;
    return ok ? 0 : 1;
}
