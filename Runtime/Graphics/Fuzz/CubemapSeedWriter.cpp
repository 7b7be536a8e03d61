// Writes the Cubemap read fuzzer's seeds: cubemaps of a few formats and sizes
// (with and without mips, one compressed), plain and byte-swapped, each
// written by the cubemap's own transfer.
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/BaseClasses/Tests/SerializedFormSupport.h"
#include "Runtime/Graphics/CubemapTexture.h"

#include "cmake/FuzzSeedWriter.h"

#include <string>

static bool g_Ok = true;

// The selector byte, then the cubemap's bytes.
static void WriteSeed(const char* folder, const std::string& name, uint8_t selector, int32_t size, GraphicsFormat format, uint32_t flags)
{
    Cubemap* cubemap = Object::Produce<Cubemap>();
    cubemap->Reset();
    if (!cubemap->InitCubemapTexture(size, size, format, flags, 6, 0, 0))
    {
        g_Ok = false;
        DestroySingleObject(cubemap);
        return;
    }
    const dynamic_array<uint8_t> bytes = WriteForm(*cubemap);
    DestroySingleObject(cubemap);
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
    const char* folder = argv[1];
    WriteSeed(folder, "rgba8", 0, 4, kFormatRGBA8_UNorm, 0);
    WriteSeed(folder, "rgba8_mips", 0, 8, kFormatRGBA8_UNorm, kTextureCreationMipChain);
    WriteSeed(folder, "rgba8_mips_swapped", 1, 8, kFormatRGBA8_UNorm, kTextureCreationMipChain);
    WriteSeed(folder, "rgba16f", 0, 2, kFormatRGBA16_SFloat, 0);
    WriteSeed(folder, "dxt5_mips", 0, 8, kFormatRGBA_DXT5_UNorm, kTextureCreationMipChain);
    return g_Ok ? 0 : 1;
}
