// Writes the CubemapArray read fuzzer's seeds: cubemap arrays of a few formats,
// face sizes and cubemap counts (with and without mips, one compressed), plain and
// byte-swapped, each written by the array's own transfer.
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/BaseClasses/Tests/SerializedFormSupport.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/CubemapArrayTexture.h"

#include "cmake/FuzzSeedWriter.h"

#include <string>

static bool g_Ok = true;

// The selector byte, then the array's bytes.
static void WriteSeed(const char* folder, const std::string& name, uint8_t selector, int32_t width, int32_t height, int32_t cubemaps,
                      GraphicsFormat format, uint32_t flags)
{
    CubemapArray* texture = Object::Produce<CubemapArray>();
    if (!texture->InitTexture(width, height, cubemaps, format, flags, 0))
    {
        g_Ok = false;
        DestroySingleObject(texture);
        return;
    }
    for (uint64_t i = 0; i < texture->GetDataSize(); ++i)
        texture->GetImageData()[i] = uint8_t(i * 11);
    const dynamic_array<uint8_t> bytes = WriteForm(*texture);
    DestroySingleObject(texture);
    std::vector<uint8_t> seed(1, selector);
    seed.insert(seed.end(), bytes.begin(), bytes.end());
    g_Ok = fuzzseeds::WriteSeed(folder, name, seed) && g_Ok;
}

int main(int argc, char** argv)
{
    if (argc < 2)
        return 1;
    EnsureObjectSystemInitialized();
    Texture::InitializeClass();
    // Cube arrays exist only where the device has them.
    GetGraphicsCaps().hasCubeArrayTextures = true;
    const char* folder = argv[1];
    WriteSeed(folder, "rgba8", 0, 4, 4, 1, kFormatRGBA8_UNorm, 0);
    WriteSeed(folder, "rgba8_mips", 0, 8, 8, 2, kFormatRGBA8_UNorm, 1);
    WriteSeed(folder, "rgba8_mips_swapped", 1, 8, 8, 2, kFormatRGBA8_UNorm, 1);
    WriteSeed(folder, "r8_npot", 0, 5, 5, 1, kFormatR8_UNorm, 0);
    WriteSeed(folder, "rgba16f_mips", 0, 4, 4, 1, kFormatRGBA16_SFloat, 1);
    WriteSeed(folder, "r32f_swapped", 1, 2, 2, 2, kFormatR32_SFloat, 0);
    return g_Ok ? 0 : 1;
}
