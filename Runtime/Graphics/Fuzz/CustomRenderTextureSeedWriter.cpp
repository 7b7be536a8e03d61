// Writes the CustomRenderTexture read fuzzer's seeds: a plain texture, one
// with zones in pixel space that wrap, a double-buffered cube with a face
// mask, plain and byte-swapped.
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/BaseClasses/Tests/SerializedFormSupport.h"
#include "Runtime/Graphics/CustomRenderTexture.h"

#include "cmake/FuzzSeedWriter.h"

#include <functional>
#include <string>

// Each seed is made by configuring a live CustomRenderTexture, serializing it and putting a
// selector byte in front. The engine's object system and texture class must be initialized before
// the first texture is produced. Failed writes gather in this flag, which main turns into the exit
// code.
static bool g_Ok = true;

// Applies the description first, then lets configure adjust the texture before it is serialized.
// The texture can be destroyed before the file is written because the bytes are already held
// separately. The fuzzer takes the selector off the front and reads the rest as the texture.
static void WriteSeed(const char* folder, const std::string& name, uint8_t selector, const RenderTextureDesc& desc,
                      const std::function<void(CustomRenderTexture&)>& configure)
{
    CustomRenderTexture* texture = Object::Produce<CustomRenderTexture>();
    texture->SetRenderTextureDesc(desc);
    configure(*texture);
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
    WriteSeed(folder, "plain", 0, plain, [](CustomRenderTexture&) {});
    WriteSeed(folder, "plain_swapped", 1, plain, [](CustomRenderTexture&) {});
    auto zoned = [](CustomRenderTexture& t) {
        t.SetZoneSpace(CustomRenderTexture::kZoneSpacePixel);
        CustomRenderTexture::UpdateZoneInfo a;
        // Centred on (60, 2) with size 10, the zone spans x 55 to 65 and y -3 to 7, so it crosses
        // two edges of the 64 x 32 texture.
        a.center[0] = 60;
        a.center[1] = 2;
        a.size[0] = 10;
        a.size[1] = 10;
        CustomRenderTexture::UpdateZoneInfo b = a;
        b.passIndex = 1;
        b.needSwap = true;
        // b keeps a's rectangle but sets its own pass and a swap, and it separates the two equal
        // zones.
        t.SetUpdateZones({ a, b, a });
        t.SetWrapUpdateZones(true);
        t.SetUpdateMode(CustomRenderTexture::kUpdateRealtime);
        t.SetUpdatePeriod(0.25f);
    };
    WriteSeed(folder, "zones_wrapped", 0, plain, zoned);
    WriteSeed(folder, "zones_wrapped_swapped", 1, plain, zoned);
    RenderTextureDesc cube = plain;
    cube.dimension = kTexDimCUBE;
    // Matches the width of 64, since cube faces are square.
    cube.height = 64;
    WriteSeed(folder, "cube_double_buffered", 0, cube, [](CustomRenderTexture& t) {
        t.SetDoubleBuffered(true);
        // 0x2D is binary 101101: bits 0, 2, 3 and 5, so four of the six faces.
        t.SetCubemapFaceMask(0x2D);
        t.SetInitColor(ColorRGBAf(0.5f, 0.25f, 1.0f, 1.0f));
    });
    return g_Ok ? 0 : 1;
}
