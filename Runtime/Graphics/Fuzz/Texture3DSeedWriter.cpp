// Writes the Texture3D read fuzzer's seeds: volumes of a few formats and
// sizes (with and without mips, a non-power-of-two one), plain and
// byte-swapped, each written by the texture's own transfer.
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/BaseClasses/Tests/SerializedFormSupport.h"
#include "Runtime/Graphics/Texture3D.h"

#include "cmake/FuzzSeedWriter.h"

#include <string>

static bool g_Ok = true;

// The selector byte, then the texture's bytes.
static void WriteSeed(const char* folder, const std::string& name, uint8_t selector, int32_t width, int32_t height, int32_t depth,
                      GraphicsFormat format, uint32_t flags)
{
    Texture3D* texture = Object::Produce<Texture3D>();
    if (!texture->InitTexture(width, height, depth, format, flags, 0))
    {
        g_Ok = false;
        DestroySingleObject(texture);
        return;
    }
    for (uint64_t i = 0; i < texture->GetDataSize(); ++i)
        texture->GetImageData()[i] = uint8_t(i * 7);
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
    const char* folder = argv[1];
    WriteSeed(folder, "rgba8", 0, 4, 4, 4, kFormatRGBA8_UNorm, 0);
    WriteSeed(folder, "rgba8_mips", 0, 8, 4, 2, kFormatRGBA8_UNorm, 1);
    WriteSeed(folder, "rgba8_mips_swapped", 1, 8, 4, 2, kFormatRGBA8_UNorm, 1);
    WriteSeed(folder, "r8_npot", 0, 5, 3, 3, kFormatR8_UNorm, 0);
    WriteSeed(folder, "rgba16f_mips", 0, 4, 2, 4, kFormatRGBA16_SFloat, 1);
    WriteSeed(folder, "r32f_swapped", 1, 2, 2, 2, kFormatR32_SFloat, 0);
    return g_Ok ? 0 : 1;
}
