// Writes the RenderTexture read fuzzer's seeds: a few descriptors (plain,
// multisampled, depth-only, cube, 3D, sRGB), plain and byte-swapped.
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/BaseClasses/Tests/SerializedFormSupport.h"
#include "Runtime/Graphics/RenderTexture.h"

#include "cmake/FuzzSeedWriter.h"

#include <string>

// Collects the result of every seed: one failure makes the exit code 1, yet the remaining seeds
// are still written.
static bool g_Ok = true;

// Only sets the descriptor and transfers it. The texture's surfaces are not created here; the
// fuzzer does that after reading.
static void WriteSeed(const char* folder, const std::string& name, uint8_t selector, const RenderTextureDesc& desc)
{
    RenderTexture* texture = Object::Produce<RenderTexture>();
    texture->SetRenderTextureDesc(desc);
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
    RenderTextureDesc plain;
    plain.width = 64;
    plain.height = 32;
    WriteSeed(folder, "plain", 0, plain);
    WriteSeed(folder, "plain_swapped", 1, plain);
    // Each variant starts as a copy of the plain 64 by 32 descriptor, so it differs only in the
    // fields set after the copy.
    RenderTextureDesc msaa = plain;
    // The fuzzer's recording device reports multisampling support, which gives this seed a device
    // that can accept it.
    msaa.antiAliasing = 4;
    WriteSeed(folder, "msaa", 0, msaa);
    RenderTextureDesc depth = plain;
    depth.colorFormat = kFormatShadowAuto;
    depth.depthFormat = kDepthFormatNone;
    WriteSeed(folder, "shadow", 0, depth);
    RenderTextureDesc cube = plain;
    cube.dimension = kTexDimCUBE;
    // Cube faces are square, so the height is raised from 32 to match the width of 64.
    cube.height = 64;
    cube.flags |= kRTFlagMipMap;
    WriteSeed(folder, "cube_mips", 0, cube);
    RenderTextureDesc volume = plain;
    volume.dimension = kTexDim3D;
    volume.volumeDepth = 4;
    volume.depthFormat = kDepthFormatNone;
    WriteSeed(folder, "volume", 0, volume);
    RenderTextureDesc srgb = plain;
    srgb.colorFormat = kFormatRGBA8_SRGB;
    srgb.flags |= kRTFlagSRGB;
    // Selector 2 has bit 1 set and bit 0 clear: the fuzzer switches to linear colour space and
    // reads without swapping.
    WriteSeed(folder, "srgb_linear", 2, srgb);
    return g_Ok ? 0 : 1;
}
