// Copying textures: the refusal table, what each overload sends to the
// device, and the CPU copy kept consistent with it (in CPU coordinates
// under the master texture limit).
#include "Runtime/Graphics/Tests/TextureTestSupport.h"

#include "Runtime/Graphics/CubemapTexture.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/SharedTextureData.h"
#include "Runtime/Graphics/Texture2DArray.h"
#include "Runtime/Graphics/Texture3D.h"
#include "Runtime/Graphics/TextureCopy.h"

#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace TextureCopyTestsFile
{

namespace
{
    // Gives null when the texture holds no CPU pixels. The tests call it afresh at each use
    // instead of keeping the pointer across a copy.
    uint8_t* Pixels(Texture2D* texture)
    {
        return texture->GetPixelDataForTests() != nullptr ? texture->GetPixelDataForTests()->GetData() : nullptr;
    }

    // Fills the CPU bytes with a ramp, i * 3 + seed modulo 256, so two textures of one format and
    // size but different seeds differ at each offset and a stray copy shows. The data size is read
    // without a null check, so the texture must be one that keeps CPU pixels.
    Texture2D* Make2D(int size, TextureFormat format, bool mips, uint8_t seed)
    {
        Texture2D* texture = Object::Produce<Texture2D>();
        EXPECT_TRUE(texture->InitTexture(size, size, format, mips ? 1u : 0u, 1, -1));
        uint8_t* bytes = Pixels(texture);
        for (uint64_t i = 0; i < texture->GetPixelDataForTests()->GetDataSize(); ++i)
            bytes[i] = uint8_t(i * 3 + seed);
        return texture;
    }

    // Arguments of the latest recorded call of that name. With no such call the result is an empty
    // string, so a find on it gives npos and the expectation fails with a readable message instead
    // of reading past the end of a list.
    std::string LastArgs(RecordingGfxDevice& recorder, const char* operation)
    {
        const auto calls = recorder.GetCalls(operation);
        return calls.empty() ? std::string() : calls.back().arguments;
    }
}

// Drives each refusal through a table of deferred calls. The textures each differ from `a` in one
// way that matters to a check: size, mip chain, format, or type. `b` is the matching partner, so a
// case that uses both fails for its arguments alone.
TEST_F(TextureTest, CopyTextureRefusesBadArgumentsWithTheirMessage)
{
    StartDevice();
    Texture2D* a = Make2D(8, kTexFormatRGBA32, true, 1);
    Texture2D* b = Make2D(8, kTexFormatRGBA32, true, 2);
    Texture2D* small = Make2D(4, kTexFormatRGBA32, true, 3);
    Texture2D* noMips = Make2D(8, kTexFormatRGBA32, false, 4);
    Texture2D* alpha = Make2D(8, kTexFormatAlpha8, true, 5);
    Texture2D* dxt = Make2D(8, kTexFormatDXT5, false, 6);
    Texture2DArray* array = Object::Produce<Texture2DArray>();
    ASSERT_TRUE(array->InitTexture(8, 8, 2, kFormatRGBA8_UNorm, 0, 1));
    struct Case
    {
        const char* what;
        std::function<bool()> copy;
        const char* message;
    };
    // Values sit just past a limit. An 8x8 chain has 4 mips, 0 to 3, so 4 and -1 are refused.
    // Source x 6 + width 4 = 10 exceeds 8. Destination x 9 starts outside, while x 6 starts inside
    // but ends at 10, and the two give different texts. For formats, 4x4 texels are 64 bytes in
    // RGBA32 and 16 in Alpha8. In the negative cases the printed GPU number is already 1 or 0, so
    // the CPU number is the one that betrays the bad input.
    const Case cases[] = {
        { "null source", [&] { return CopyTexture(nullptr, b); }, "Graphics.CopyTexture called with null source texture" },
        { "null destination", [&] { return CopyTexture(a, 0, nullptr, 0); }, "Graphics.CopyTexture called with null destination texture" },
        { "same texture", [&] { return CopyTexture(a, a); }, "Graphics.CopyTexture(Texture, Texture) called with identical source and destination texture." },
        { "sizes", [&] { return CopyTexture(a, small); }, "mismatching texture sizes (src 8x8x1 dst 4x4x1)" },
        { "types", [&] { return CopyTexture(a, array); }, "mismatching texture types (src=2 dst=5)" },
        { "mip counts", [&] { return CopyTexture(a, noMips); }, "mismatching mip counts (src 4 dst 1)" },
        { "element mip counts", [&] { return CopyTexture(a, 0, noMips, 0); }, "mismatching mip counts (src 4 dst 1)" },
        { "source mip", [&] { return CopyTexture(a, 0, 4, b, 0, 0); }, "invalid source mip level (got 4, have 4 mips)" },
        { "destination mip", [&] { return CopyTexture(a, 0, 0, b, 0, -1); }, "invalid destination mip level (got -1, have 4 mips)" },
        { "source element", [&] { return CopyTexture(a, 1, 0, b, 0, 0); }, "invalid source element index (got 1, have 1 elements/layers)" },
        { "destination element", [&] { return CopyTexture(a, 0, 0, array, 2, 0); }, "invalid destination element index (got 2, have 2 elements/layers)" },
        { "same element", [&] { return CopyTexture(array, 1, 0, array, 1, 0); },
          "identical source and destination element (srcElement 1, srcMip 0, dstElement 1, dstMip 0)." },
        { "level memory", [&] { return CopyTexture(a, 0, 0, small, 0, 0); }, "for entire mipmaps with different memory size" },
        { "level data", [&] { return CopyTexture(dxt, 0, 0, b, 0, 0); }, "mismatching data size (src (8x8 with format" },
        { "negative size", [&] { return CopyTexture(a, 0, 0, 0, 0, -1, 2, b, 0, 0, 0, 0); },
          "negative region size (width on cpu -1, on gpu 1 ; height on cpu 2, on gpu 2) ." },
        { "negative source", [&] { return CopyTexture(a, 0, 0, -3, 0, 2, 2, b, 0, 0, 0, 0); },
          "negative source coordinate (x on cpu -3 , on gpu 0 ; y on cpu 0, on gpu 0) ." },
        { "negative destination", [&] { return CopyTexture(a, 0, 0, 0, 0, 2, 2, b, 0, 0, 0, -1); }, "negative destination coordinate" },
        { "source region", [&] { return CopyTexture(a, 0, 0, 6, 0, 4, 4, b, 0, 0, 0, 0); },
          "region not fitting in source element (srcX 6, srcY 0, srcWidth 4, srcHeight 4, srcMip 0)" },
        // 64-bit sums: an origin near the int range plus a width never wraps inside.
        { "wrapping source region", [&] { return CopyTexture(a, 0, 0, INT_MAX - 1, 0, 4, 4, b, 0, 0, 0, 0); }, "region not fitting in source element" },
        { "destination origin", [&] { return CopyTexture(a, 0, 0, 0, 0, 4, 4, b, 0, 0, 9, 0); },
          "region not fitting in destination element (dstX 9, dstY 0, srcWidth 4, srcHeight 4, dstMip 0)" },
        { "destination region", [&] { return CopyTexture(a, 0, 0, 0, 0, 4, 4, b, 0, 0, 6, 0); }, "dstMip 0 -> dstWidth 4, dstHeight 4)" },
        { "wrapping destination", [&] { return CopyTexture(a, 0, 0, 0, 0, 4, 4, b, 0, 0, 0, INT_MAX - 2); }, "region not fitting in destination element" },
        { "formats", [&] { return CopyTexture(a, 0, 0, 0, 0, 4, 4, alpha, 0, 0, 0, 0); },
          "Graphics.CopyTexture can only copy memory with the same size (src=64 bytes dst=16 bytes)" },
    };
    for (const Case& c : cases)
    {
        // The recorder is shared by all cases and also saw the textures being created, so it is
        // emptied before each call. The log capture lives for one iteration for the same reason.
        Recorder().ClearCalls();
        ScopedLogCapture log;
        EXPECT_FALSE(c.copy()) << c.what;
        if (c.message != nullptr)
        {
            // The line list is tested for emptiness first, because the failure text would
            // otherwise index an empty list when a refusal logs nothing.
            EXPECT_TRUE(log.Contains(c.message)) << c.what << ": " << (log.GetLines().empty() ? "" : log.GetLines()[0]);
            // Exactly one line: the first failed check must end the call, so a later check cannot
            // add a second message.
            EXPECT_EQ(1u, log.GetLines().size()) << c.what;
        }
        // A refusal has to come before any device work. The three names cover whole-texture,
        // single-element and region copies, so a half-done copy by whichever route is noticed.
        EXPECT_TRUE(Recorder().GetCalls("CopyTexture").empty()) << c.what;
        EXPECT_TRUE(Recorder().GetCalls("CopyTextureElement").empty()) << c.what;
        EXPECT_TRUE(Recorder().GetCalls("CopyTextureRegion").empty()) << c.what;
    }
    // The list type is spelled out because the pointers have different classes and no common type
    // would be deduced.
    for (Texture* texture : std::initializer_list<Texture*>{a, b, small, noMips, alpha, dxt, array})
        DestroySingleObject(texture);
}

// Source and destination may be the same texture as long as the elements differ; the table above
// refuses it for an equal element and mip.
TEST_F(TextureTest, ArraySliceCopyCopiesTheCpuSliceAndTheGpuElement)
{
    StartDevice();
    Texture2DArray* array = Object::Produce<Texture2DArray>();
    ASSERT_TRUE(array->InitTexture(4, 4, 2, kFormatRGBA8_UNorm, 1, 0));
    const uint64_t slice = array->GetSliceSize();
    // Both slices are filled to their full size with different bytes, so a destination byte that
    // the copy missed still reads 0x22.
    std::memset(array->GetImageData(), 0x11, size_t(slice));
    std::memset(array->GetImageData() + slice, 0x22, size_t(slice));
    ScopedLogCapture log;
    ASSERT_TRUE(CopyTexture(array, 0, array, 1));
    EXPECT_EQ(0u, log.GetLines().size());
    for (uint64_t i = 0; i < slice; ++i)
        ASSERT_EQ(0x11, array->GetImageData()[slice + i]) << i;
    const auto calls = Recorder().GetCalls("CopyTextureElement");
    // The element overload sends one device call per mip: 4x4, 2x2 and 1x1 make three. The last
    // one must name mip 2 on both sides, with element 0 as the source and element 1 as the
    // destination.
    ASSERT_EQ(3u, calls.size());
    EXPECT_NE(std::string::npos, calls[2].arguments.find(",0,2,3,")) << calls[2].arguments;
    EXPECT_NE(std::string::npos, calls[2].arguments.find(",1,2,3")) << calls[2].arguments;
    DestroySingleObject(array);
}

// A 4x4 RGBA8 face without mips is 64 bytes, so face 0 is bytes 0 to 63 and byte 64 opens face 1.
// CPU and GPU contents of the destination therefore differ after this call, and code that reads
// the CPU side must not expect all six faces.
TEST_F(TextureTest, WholeCubemapCopyTakesTheGpuFacesAndOnlyTheFirstCpuFace)
{
    StartDevice();
    Cubemap* src = Object::Produce<Cubemap>();
    Cubemap* dst = Object::Produce<Cubemap>();
    ASSERT_TRUE(src->InitCubemapTexture(4, 4, kFormatRGBA8_UNorm, 0, 6, 1, 0));
    ASSERT_TRUE(dst->InitCubemapTexture(4, 4, kFormatRGBA8_UNorm, 0, 6, 1, 0));
    uint8_t* from = src->GetPixelDataForTests()->GetData();
    uint8_t* to = dst->GetPixelDataForTests()->GetData();
    std::memset(from, 0x5A, 6 * 64);
    std::memset(to, 0x00, 6 * 64);
    to = dst->GetPixelDataForTests()->GetData();
    ASSERT_TRUE(CopyTexture(src, dst));
    // Fetched again after the copy, so the checks do not depend on the buffer having stayed where
    // it was.
    to = dst->GetPixelDataForTests()->GetData();
    EXPECT_EQ(0x5A, to[0]);
    EXPECT_EQ(0x5A, to[63]);
    EXPECT_EQ(0x00, to[64]) << "later faces keep their CPU data";
    EXPECT_EQ(1u, Recorder().GetCalls("CopyTexture").size());
    DestroySingleObject(src);
    DestroySingleObject(dst);
}

// A 64x64 chain has levels 0 to 6. With a limit of 1, level 6 would be 64 >> 6 >> 1 = 0 pixels
// wide, so there is nothing to copy; level 5 is 64 >> 5 >> 1 = 1 and still goes through.
TEST_F(TextureTest, LevelsBelowOnePixelUnderTheMasterLimitAreSkippedSilently)
{
    StartDevice();
    Texture2D* a = Make2D(64, kTexFormatRGBA32, true, 1);
    Texture2D* b = Make2D(64, kTexFormatRGBA32, true, 2);
    Texture::SetMasterTextureLimit(1, false);
    ScopedLogCapture log;
    // The result is false as for a refusal, but without a log line: callers looping over all
    // levels get no message for those the limit removes.
    EXPECT_FALSE(CopyTexture(a, 0, 6, b, 0, 6));
    EXPECT_EQ(0u, log.GetLines().size());
    EXPECT_TRUE(Recorder().GetCalls("CopyTextureElement").empty());
    EXPECT_TRUE(CopyTexture(a, 0, 5, b, 0, 5));
    DestroySingleObject(a);
    DestroySingleObject(b);
}

TEST_F(TextureTest, RegionCopyUsesCpuCoordinatesForCpuDataUnderTheMasterLimit)
{
    StartDevice();
    Texture2D* src = Make2D(16, kTexFormatRGBA32, false, 0);
    Texture2D* dst = Object::Produce<Texture2D>();
    ASSERT_TRUE(dst->InitTexture(16, 16, kTexFormatRGBA32, 0, 1, -1));
    std::memset(Pixels(dst), 0, 16 * 16 * 4);
    // Texel (x, y) of the source holds x in red and y in green.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
        {
            // Red and green replace the ramp so that a texel tells where it came from. Blue and
            // alpha keep the ramp and are not compared below.
            Pixels(src)[(y * 16 + x) * 4 + 0] = uint8_t(x);
            Pixels(src)[(y * 16 + x) * 4 + 1] = uint8_t(y);
        }
    Texture::SetMasterTextureLimit(1, false);
    // On the GPU side the origin (4, 6) becomes (2, 3) and the height 3 becomes 1, each shifted
    // right by one. Odd sizes lose their remainder there, which is why the CPU copy cannot reuse
    // these numbers.
    ASSERT_TRUE(CopyTexture(src, 0, 0, 4, 6, 5, 3, dst, 0, 0, 2, 8));
    // The GPU sees the region shifted by the limit: 5 wide becomes 2.
    EXPECT_EQ(LastArgs(Recorder(), "CopyTextureRegion").find(",2,3,0,2x1x1,") != std::string::npos, true) << LastArgs(Recorder(), "CopyTextureRegion");
    // The CPU data is copied at the caller's coordinates: 5 x 3 texels from
    // (4, 6) to (2, 8); nothing else changes.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
        {
            // Half-open bounds: 2 + 5 = 7 and 8 + 3 = 11.
            const bool inside = x >= 2 && x < 7 && y >= 8 && y < 11;
            const uint8_t* texel = Pixels(dst) + (y * 16 + x) * 4;
            if (inside)
            {
                // Maps the destination back to the source: x 2 must hold 4 and y 8 must hold 6.
                // Copied texels have red 4 to 8 and green 6 to 8, never zero, so a zero outside
                // the region proves that nothing was written there.
                ASSERT_EQ(x - 2 + 4, texel[0]) << x << "," << y;
                ASSERT_EQ(y - 8 + 6, texel[1]) << x << "," << y;
            }
            else
                ASSERT_EQ(0, texel[0] | texel[1]) << x << "," << y;
        }
    DestroySingleObject(src);
    DestroySingleObject(dst);
}

// The CPU half is skipped with a warning, yet the call returns true because the GPU half is done.
// The two copies of the destination then disagree.
TEST_F(TextureTest, CompressedRegionCopyWarnsKeepsCpuDataAndStillCopiesOnTheGpu)
{
    StartDevice();
    Texture2D* src = Make2D(8, kTexFormatDXT5, false, 1);
    Texture2D* dst = Make2D(8, kTexFormatDXT5, false, 9);
    // An 8x8 DXT5 image is four blocks of 16 bytes, 64 in all. The seeds 1 and 9 make source and
    // destination bytes differ, so the comparison with this snapshot would expose a copied block.
    std::vector<uint8_t> before(Pixels(dst), Pixels(dst) + 64);
    ScopedLogCapture log;
    EXPECT_TRUE(CopyTexture(src, 0, 0, 0, 0, 4, 4, dst, 0, 0, 4, 4));
    EXPECT_TRUE(log.Contains("Graphics.CopyTexture with a region will not copy readable texture data for compressed formats (source texture format"));
    EXPECT_EQ(0, std::memcmp(before.data(), Pixels(dst), 64));
    EXPECT_EQ(1u, Recorder().GetCalls("CopyTextureRegion").size());
    DestroySingleObject(src);
    DestroySingleObject(dst);
}

// For a volume the element argument is a depth slice, which the device receives as z while its own
// element stays 0. Source and destination slices differ, 2 and 3, so swapping them would fail.
TEST_F(TextureTest, VolumeCopiesAddressSlicesThroughTheRegionCopy)
{
    StartDevice();
    Texture3D* src = Object::Produce<Texture3D>();
    Texture3D* dst = Object::Produce<Texture3D>();
    ASSERT_TRUE(src->InitTexture(4, 4, 4, kFormatRGBA8_UNorm, 1, 0));
    ASSERT_TRUE(dst->InitTexture(4, 4, 4, kFormatRGBA8_UNorm, 1, 0));
    // Slice 2 of level 0 is 0x77 in the source.
    std::memset(src->GetImageData() + 2 * 64, 0x77, 64);
    std::memset(dst->GetImageData(), 0, size_t(dst->GetDataSize()));
    ASSERT_TRUE(CopyTexture(src, 2, 0, dst, 3, 0));
    // A 4x4 RGBA8 slice is 64 bytes, so these are the first and last bytes of slice 3; slice 2 of
    // the destination must stay zero.
    EXPECT_EQ(0x77, dst->GetImageData()[3 * 64]);
    EXPECT_EQ(0x77, dst->GetImageData()[3 * 64 + 63]);
    EXPECT_EQ(0, dst->GetImageData()[2 * 64]);
    // Element 0, z = the slice; at mip 1 slice 3 is z 1.
    EXPECT_NE(std::string::npos, LastArgs(Recorder(), "CopyTextureRegion").find(",0,0,3,0,0,2,4x4x1,")) << LastArgs(Recorder(), "CopyTextureRegion");
    // The slice is counted in level 0 terms. Mip 1 is only 2 deep, so 3 >> 1 = 1, and width and
    // height are halved to 2 as well.
    ASSERT_TRUE(CopyTexture(src, 3, 1, dst, 0, 1));
    EXPECT_NE(std::string::npos, LastArgs(Recorder(), "CopyTextureRegion").find(",0,1,3,0,0,1,2x2x1,")) << LastArgs(Recorder(), "CopyTextureRegion");
    DestroySingleObject(src);
    DestroySingleObject(dst);
}

// Starting the device is not enough for a conversion: ConvertTextureTest also sets
// copyTextureSupport and creates the render buffer manager before its conversions succeed.
TEST_F(TextureTest, ConvertTextureNeedsDeviceSupportAndRefusesRenderTextures)
{
    StartDevice();
    Texture2D* a = Make2D(8, kTexFormatRGBA32, false, 1);
    Texture2D* b = Make2D(8, kTexFormatRGBA32, false, 2);
    {
        ScopedLogCapture log;
        EXPECT_FALSE(ConvertTexture(a, 0, b, 0));
        EXPECT_TRUE(log.Contains("Graphics.ConvertTexture is not supported on the target device."));
    }
    DestroySingleObject(a);
    DestroySingleObject(b);
}

namespace
{
    // The conversion's staging pool, and a device that can convert.
    class ConvertTextureTest : public TextureTest
    {
    protected:
        void SetUp() override
        {
            TextureTest::SetUp();
            StartDevice();
            // Set once the device has started. 0x1F is 31, five low bits, the same value the
            // OpenGL ES test expects from a real context.
            GetGraphicsCaps().copyTextureSupport = 0x1F;
            RenderBufferManager::InitRenderBufferManager();
        }
        // The draw function is global state and would outlast the test, so it is cleared first.
        // The pool goes next, then the owned textures, and the base fixture last.
        void TearDown() override
        {
            SetConvertTextureBlitFunction(nullptr);
            RenderBufferManager::CleanupRenderBufferManager();
            for (Texture* texture : m_Owned)
                DestroySingleObject(texture);
            TextureTest::TearDown();
        }
        // Hands the texture to TearDown; a test must not destroy it as well.
        Texture2D* Own2D(int size, TextureFormat format)
        {
            Texture2D* texture = Make2D(size, format, false, 7);
            m_Owned.push_back(texture);
            return texture;
        }
        // Textures currently taken from the pool. Zero after a conversion means the staging
        // texture was returned, on success or failure. It needs the manager that SetUp creates.
        static size_t Taken() { return GetRenderBufferManagerPtr()->GetTextures().GetTakenCount(); }
        std::vector<Texture*> m_Owned;
    };

    // A plain function pointer cannot carry state, so the count is static and has to be reset
    // before use. Draw ignores its arguments and reports success without drawing.
    struct HookLog
    {
        static int calls;
        static bool Draw(Texture&, RenderTexture&, int32_t) { ++calls; return true; }
    };
    int HookLog::calls = 0;
}

TEST_F(ConvertTextureTest, A2DSourceIsDrawnByTheDeviceBlitIntoStagingThenCopied)
{
    Texture2D* source = Own2D(8, kTexFormatRGBA32);
    Texture2D* destination = Own2D(8, kTexFormatRGB565);
    // An unusual rectangle, so that a viewport left at the staging texture's size or reset to a
    // default cannot pass for the restored one.
    m_Device->GetDevice()->SetViewport(RectInt(2, 3, 5, 7));
    Recorder().ClearCalls();
    ASSERT_TRUE(ConvertTexture(source, 0, destination, 0));
    const RectInt viewport = m_Device->GetDevice()->GetViewport();
    EXPECT_TRUE(viewport.x == 2 && viewport.y == 3 && viewport.width == 5 && viewport.height == 7) << "the caller's viewport is back";
    const std::vector<std::string> calls = Recorder().GetCallStrings();
    // calls.size() stands for "not found". The loop keeps the last match of each kind, and the
    // asserts after it must stay ahead of calls[copy], which would otherwise read past the end.
    size_t blit = calls.size(), copy = calls.size();
    for (size_t i = 0; i < calls.size(); ++i)
    {
        if (calls[i] == "BlitTexture(tex#" + std::to_string(source->GetTextureID().m_ID) + ")")
            blit = i;
        // rfind at position 0 is a starts-with test; the staging texture's id is not known here,
        // so the whole string cannot be compared.
        if (calls[i].rfind("CopyTextureElement(", 0) == 0)
            copy = i;
    }
    ASSERT_LT(blit, calls.size()) << "the source drawn by the device";
    ASSERT_LT(copy, calls.size());
    EXPECT_LT(blit, copy) << "drawn before the staging texture is copied";
    // Both sides are element 0, mip 0, and the destination must be the caller's texture.
    EXPECT_NE(calls[copy].find(",0,0,1,tex#" + std::to_string(destination->GetTextureID().m_ID) + ",0,0,1)"), std::string::npos) << calls[copy];
    EXPECT_EQ(RenderTexture::GetActive(), nullptr) << "the back buffer is active again";
    EXPECT_EQ(Taken(), 0u) << "the staging texture went back to the pool";
}

TEST_F(ConvertTextureTest, CubeFacesNeedAnInstalledDrawAndGiveTheStagingTextureBack)
{
    Cubemap* source = Object::Produce<Cubemap>();
    Cubemap* destination = Object::Produce<Cubemap>();
    // Owned before they are initialised, so a failed assert below still leaves them to TearDown.
    m_Owned.push_back(source);
    m_Owned.push_back(destination);
    ASSERT_TRUE(source->InitCubemapTexture(4, 4, kFormatRGBA8_UNorm, 0, 6, 1, 0));
    ASSERT_TRUE(destination->InitCubemapTexture(4, 4, kFormatRGBA8_UNorm, 0, 6, 1, 0));
    {
        ScopedLogCapture log;
        // Without an installed draw, a cube source gets the same message as a device that cannot
        // convert, even though this device can. The pool count below checks that this early exit
        // keeps no staging texture.
        EXPECT_FALSE(ConvertTexture(source, 0, destination, 0));
        EXPECT_TRUE(log.Contains("Graphics.ConvertTexture is not supported on the target device."));
    }
    EXPECT_EQ(Recorder().CountCalls("BlitTexture"), 0u);
    EXPECT_EQ(Taken(), 0u);

    HookLog::calls = 0;
    SetConvertTextureBlitFunction(&HookLog::Draw);
    // With the draw installed the same call succeeds, running it once for each of the six faces.
    EXPECT_TRUE(ConvertTexture(source, 0, destination, 0));
    EXPECT_EQ(HookLog::calls, 6) << "one draw per face";
    EXPECT_EQ(Recorder().CountCalls("BlitTexture"), 0u) << "an installed draw replaces the device blit";
}
} // namespace TextureCopyTestsFile
