// Metal textures: reuse of a version against a new one, the safe-version
// clean-up, shared textures, deletion and re-upload, conversion of
// three-channel data, decompression of formats the device cannot sample,
// cube arrays, staging copies into private storage, threaded creation and
// transfer, layout optimisation requests, refused uploads, and surfaces'
// sample counts.
#include "Runtime/GfxDevice/metal/TexturesMetal.h"

#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/metal/MetalFormats.h"
#include "Runtime/GfxDevice/metal/RenderPassMetal.h"
#include "Runtime/GfxDevice/metal/RenderSurfacesMetal.h"
#include "Runtime/GfxDevice/metal/TextureBindingMetal.h"
#include "Runtime/GfxDevice/metal/Tests/MetalTestSurfaces.h"
#include "Runtime/Graphics/Format.h"
#include "Runtime/Graphics/FormatCapabilities.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace TexturesMetalTestsFile
{
using metaltestsurfaces::SurfaceDevice;

// Each test gets a device of its own and one id that holds no texture yet. The destructor body
// gives the id back while the device is still alive, since members are destroyed after it.
struct MetalTextureTest : testing::Test
{
    // The id comes from the device, so `d` has to stay declared before `id`: members are built in
    // order of declaration, not in the order of this list.
    MetalTextureTest() : id(d.device->CreateTextureID()) {}
    ~MetalTextureTest() override
    {
        // The texture is deleted while the id is still valid, and the id is freed after that.
        // Tests that make further ids have to do both steps themselves.
        d.device->DeleteTexture(id);
        d.device->FreeTextureID(id);
    }
    TexturesMetal& Textures() { return d.device->GetTextures(); }
    // Tightly packed pixels of four bytes; byte i is seed + i, wrapped at 256. Seed 1 starts with
    // 1, 2, 3, 4 and seed 7 with 7, 8, 9, 10, so a first pixel tells two uploads apart. The
    // pattern repeats after 64 pixels.
    std::vector<uint8_t> Pixels(int w, int h, uint8_t seed)
    {
        std::vector<uint8_t> p(size_t(w) * size_t(h) * 4);
        for (size_t i = 0; i < p.size(); ++i)
            p[i] = uint8_t(seed + i);
        return p;
    }
    SurfaceDevice d;
    TextureID id;
};

// Size, format and version are the same in both uploads, and that combination lets the second one
// overwrite the texture in place instead of making another.
TEST_F(MetalTextureTest, ASecondUploadAtTheSameVersionWritesIntoTheSameTexture)
{
    const std::vector<uint8_t> a = Pixels(256, 256, 1), b = Pixels(256, 256, 7);
    // The device's current version is used because GetNativeTexturePointer, called at the end,
    // takes no version of its own.
    const uint64_t v = d.device->GetResourceVersion();
    ASSERT_TRUE(Textures().UploadTexture2D(id, kTexDim2D, a.data(), a.size(), 256, 256, kFormatRGBA8_UNorm, 1, v));
    const std::shared_ptr<mtl::Texture> first = TexturesMetal::QueryMetalTexture(id, v);
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(Textures().UploadTexture2D(id, kTexDim2D, b.data(), b.size(), 256, 256, kFormatRGBA8_UNorm, 1, v));
    EXPECT_EQ(TexturesMetal::QueryMetalTexture(id, v), first);
    // The count covers creations, so 1 after two uploads means that the second made nothing, not
    // even a texture that was dropped again.
    EXPECT_EQ(Textures().GetCreatedTextureCount(), 1u);
    // The first pixel is now 7, 8, 9, 10 from `b`: the texture was kept, but its contents were
    // replaced.
    EXPECT_EQ(SurfaceDevice::Pixel(*first, 0, 0), std::vector<uint8_t>(b.begin(), b.begin() + 4));
    EXPECT_EQ(d.device->GetNativeTexturePointer(id), first.get());
}

TEST_F(MetalTextureTest, AnUploadAtANewVersionMakesANewVersionFreedOnceSafe)
{
    const std::vector<uint8_t> a = Pixels(16, 16, 1);
    // Plain numbers serve as versions here, because each call takes the version as an argument;
    // only their order matters.
    const uint64_t v1 = 10, v2 = 11;
    ASSERT_TRUE(Textures().UploadTexture2D(id, kTexDim2D, a.data(), a.size(), 16, 16, kFormatRGBA8_UNorm, 1, v1));
    const std::shared_ptr<mtl::Texture> old = TexturesMetal::QueryMetalTexture(id, v1);
    ASSERT_TRUE(Textures().UploadTexture2D(id, kTexDim2D, a.data(), a.size(), 16, 16, kFormatRGBA8_UNorm, 1, v2));
    const std::shared_ptr<mtl::Texture> young = TexturesMetal::QueryMetalTexture(id, v2);
    // Size and format match the first upload, so the newer version alone forces a second texture.
    // Writing into the old one would change what work at version 10 reads.
    EXPECT_NE(old, young);
    EXPECT_EQ(TexturesMetal::QueryMetalTexture(id, v1), old) << "the GPU at the older version still sees the old texture";
    // The argument is the last version whose work is done. With 9 nothing is freed; with 11 the
    // texture of version 10 goes, as version 11 has replaced it, and the return value counts that
    // one.
    EXPECT_EQ(Textures().DestroyUnusedTextureVersions(v1 - 1), 0u) << "work before the old version may still run";
    EXPECT_EQ(Textures().DestroyUnusedTextureVersions(v2), 1u);
    // A lookup at version 10 now gives the younger texture, the one record the id has left, rather
    // than null.
    EXPECT_EQ(TexturesMetal::QueryMetalTexture(id, v1), young);
}

// A share count above one blocks the reuse that an upload of the same size, format and version
// would otherwise get, since writing in place would also change the texture for the other holder.
TEST_F(MetalTextureTest, ATextureSharedWithANewerVersionIsNeverReused)
{
    const std::vector<uint8_t> a = Pixels(8, 8, 1);
    const uint64_t v = 20;
    ASSERT_TRUE(Textures().UploadTexture2D(id, kTexDim2D, a.data(), a.size(), 8, 8, kFormatRGBA8_UNorm, 1, v));
    TexturesMetal::MetalTexture* record = TexturesMetal::FindVersion(id, v);
    ASSERT_NE(record, nullptr);
    record->MarkAsShared(); // share count 2: a newer version holds it too
    // The address of the counter is kept, not its value. The uploads below replace the record's
    // texture, yet the last line must still reach this very counter.
    int32_t* count = record->shareCount;
    const std::shared_ptr<mtl::Texture> shared = record->texture;
    ASSERT_TRUE(Textures().UploadTexture2D(id, kTexDim2D, a.data(), a.size(), 8, 8, kFormatRGBA8_UNorm, 1, v));
    // Version, size and format all equal those of the first upload, so the share count is what
    // makes the difference here.
    EXPECT_NE(TexturesMetal::QueryMetalTexture(id, v), shared);
    // A different size is a new texture too.
    const std::vector<uint8_t> big = Pixels(16, 8, 1);
    // Read after the earlier uploads, so that the check below measures only what the change from 8
    // x 8 to 16 x 8 creates.
    const size_t before = Textures().GetCreatedTextureCount();
    ASSERT_TRUE(Textures().UploadTexture2D(id, kTexDim2D, big.data(), big.size(), 16, 8, kFormatRGBA8_UNorm, 1, v));
    EXPECT_EQ(Textures().GetCreatedTextureCount(), before + 1);
    --*count; // the other holder lets go; the clean-up frees the counter
}

// Deletion has two steps: DeleteTexture hides the texture from lookups at once, and the clean-up
// removes the record later. An upload between the two has to cancel the pending removal, or the
// clean-up would take the new texture along.
TEST_F(MetalTextureTest, DeletingAndUploadingAgainBeforeTheCleanUpKeepsTheId)
{
    const std::vector<uint8_t> a = Pixels(4, 4, 1);
    const uint64_t v = 30;
    ASSERT_TRUE(Textures().UploadTexture2D(id, kTexDim2D, a.data(), a.size(), 4, 4, kFormatRGBA8_UNorm, 1, v));
    Textures().DeleteTexture(id, v);
    EXPECT_EQ(TexturesMetal::QueryMetalTexture(id, v), nullptr);
    ASSERT_TRUE(Textures().UploadTexture2D(id, kTexDim2D, a.data(), a.size(), 4, 4, kFormatRGBA8_UNorm, 1, v));
    // The pending mark is gone after the new upload. If it stayed, the clean-up at version 35 just
    // below would empty an id that is in use.
    EXPECT_FALSE(VersionedTextureIdMap::IsDelayDeleted(id));
    Textures().DestroyUnusedTextureVersions(v + 5);
    EXPECT_NE(TexturesMetal::QueryMetalTexture(id, v + 5), nullptr);
    // Deleted for good: gone after the clean-up.
    Textures().DeleteTexture(id, v + 5);
    // With no upload in between, the same clean-up now removes the record, so the id map itself
    // has nothing left, not merely a hidden entry.
    Textures().DestroyUnusedTextureVersions(v + 5);
    EXPECT_EQ(VersionedTextureIdMap::GetNewestTexture(id), nullptr);
}

TEST_F(MetalTextureTest, ThreeChannelDataIsConvertedAndLevelsFollowTheSource)
{
    // 2 x 2 RGB, then its 1 x 1 level.
    const std::vector<uint8_t> rgb = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 1, 2, 3};
    // The 15 bytes are 2 x 2 x 3 = 12 for level 0 and 3 for the 1 x 1 level, packed without row
    // padding. Each level has to be widened by itself, with the source offset advancing in steps
    // of three bytes per pixel.
    ASSERT_TRUE(Textures().UploadTexture2D(id, kTexDim2D, rgb.data(), rgb.size(), 2, 2, kFormatRGB8_UNorm, 2, 40));
    const std::shared_ptr<mtl::Texture> t = TexturesMetal::QueryMetalTexture(id, 40);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->levelCount(), 2);
    // Pixel (1, 0) is the second triple, 40, 50, 60, with alpha filled in as 255. Copying four
    // bytes per pixel would give 50, 60, 70, 80 instead.
    EXPECT_EQ(SurfaceDevice::Pixel(*t, 1, 0), (std::vector<uint8_t>{40, 50, 60, 255}));
    // Level 1 starts at byte 12 of the source. An offset counted in converted pixels would be 16,
    // past the end of the data.
    EXPECT_EQ(SurfaceDevice::Pixel(*t, 0, 0, 1), (std::vector<uint8_t>{1, 2, 3, 255}));
}

// Every refusal here has to come before a record is entered; the map check near the end would find
// a half-made one.
TEST_F(MetalTextureTest, RefusedUploadsLeaveTheIdAlone)
{
    const std::vector<uint8_t> a = Pixels(8, 8, 1);
    EXPECT_FALSE(Textures().UploadTexture2D(id, kTexDim2D, a.data(), a.size(), 0, 8, kFormatRGBA8_UNorm, 1, 50)) << "width 0";
    // 8 x 8 pixels of four bytes need 256 bytes and 255 are offered.
    EXPECT_FALSE(Textures().UploadTexture2D(id, kTexDim2D, a.data(), a.size() - 1, 8, 8, kFormatRGBA8_UNorm, 1, 50)) << "short data";
    // The face size is right at 256 bytes, but the total is also 256 where six faces need 1536.
    EXPECT_FALSE(Textures().UploadTextureCube(id, a.data(), a.size(), a.size(), 8, kFormatRGBA8_UNorm, 1, 50)) << "one face of six";
    // At 16 bytes per pixel this is 2^30 x 2^30 x 2^4 = 2^64 bytes, which wraps to 0 in 64 bits. A
    // size check on the wrapped product would accept the empty data, so the dimensions have to be
    // checked themselves.
    EXPECT_FALSE(Textures().UploadTexture2D(id, kTexDim2D, nullptr, 0, 1 << 30, 1 << 30, kFormatRGBA32_SFloat, 1, 50)) << "beyond the device's limits";
    EXPECT_FALSE(Textures().UploadTexture3D(id, nullptr, 0, 4, 4, 4096, kFormatRGBA8_UNorm, 1, 50)) << "deeper than the device's limit";
    EXPECT_EQ(VersionedTextureIdMap::GetNewestTexture(id), nullptr);
    // A rectangle can only be written into a texture that exists; the call does not create one for
    // an empty id.
    EXPECT_FALSE(Textures().UploadTextureSubData2D(id, a.data(), a.size(), 0, 0, 0, 2, 2, kFormatRGBA8_UNorm, 50)) << "no texture";
}

TEST_F(MetalTextureTest, SubRectanglesAndCubeFacesLandWhereTheyBelong)
{
    // Six faces of 4 x 4 pixels at four bytes make 64 bytes each, and every byte of face f is 10
    // f, so one byte is enough to recognise a face.
    std::vector<uint8_t> faces(6 * 4 * 4 * 4);
    for (size_t f = 0; f < 6; ++f)
        for (size_t i = 0; i < 64; ++i)
            faces[f * 64 + i] = uint8_t(f * 10);
    ASSERT_TRUE(Textures().UploadTextureCube(id, faces.data(), faces.size(), 64, 4, kFormatRGBA8_UNorm, 1, 60));
    const std::shared_ptr<mtl::Texture> cube = TexturesMetal::QueryMetalTexture(id, 60);
    ASSERT_NE(cube, nullptr);
    // The last two arguments are the level and the slice. Slice 4 must hold 40; any other value
    // means that the faces were mixed up or read with a wrong stride.
    EXPECT_EQ(SurfaceDevice::Pixel(*cube, 0, 0, 0, 4)[0], 40);

    // A second id is used so that the cube stays in the fixture's id. The fixture cleans up only
    // its own id, so this one is deleted and freed at the end of the test.
    TextureID flat = d.device->CreateTextureID();
    const std::vector<uint8_t> zeros(64, 0), patch = {9, 9, 9, 9};
    ASSERT_TRUE(Textures().UploadTexture2D(flat, kTexDim2D, zeros.data(), zeros.size(), 4, 4, kFormatRGBA8_UNorm, 1, 60));
    // The arguments after the size are level 0, x 2, y 3, width 1 and height 1. Since x and y
    // differ, exchanging them would put the patch at (3, 2) and fail the check below.
    ASSERT_TRUE(Textures().UploadTextureSubData2D(flat, patch.data(), patch.size(), 0, 2, 3, 1, 1, kFormatRGBA8_UNorm, 60));
    const std::shared_ptr<mtl::Texture> t = TexturesMetal::QueryMetalTexture(flat, 60);
    EXPECT_EQ(SurfaceDevice::Pixel(*t, 2, 3), patch);
    // The neighbour to the right is still zero, so the write stayed within its width of one pixel.
    EXPECT_EQ(SurfaceDevice::Pixel(*t, 3, 3), (std::vector<uint8_t>{0, 0, 0, 0}));
    Textures().DeleteTexture(flat, 60);
    d.device->FreeTextureID(flat);
}

// Memoryless storage exists only during a render pass, so there is nothing a later lookup could
// sample or an upload could write to. AddCreatedTexture therefore enters no record for it.
TEST_F(MetalTextureTest, MemorylessTexturesAreNotRecorded)
{
    mtl::TextureDescriptor desc = mtl::TextureDescriptor::Texture2D(mtl::kPixelFormatRGBA8Unorm, 4, 4, false);
    // Metal allows memoryless storage only for render targets, so the usage has to be set for the
    // creation to succeed.
    desc.usage = mtl::kTextureUsageRenderTarget;
    desc.storage = mtl::kStorageMemoryless;
    std::shared_ptr<mtl::Texture> memoryless = d.rig.device->NewTexture(desc);
    ASSERT_NE(memoryless, nullptr);
    Textures().AddCreatedTexture(id, memoryless, 70);
    EXPECT_EQ(VersionedTextureIdMap::GetNewestTexture(id), nullptr);
}

TEST_F(MetalTextureTest, PVRTCCubeMapsKeepNoLevelBelowSixteen)
{
    // Of the seven levels asked for, 64, 32 and 16 are kept, which makes 3. The second line asks
    // the same for RGBA8 and gets all seven, down to 1 x 1.
    EXPECT_EQ(metal::UploadMipCount(64, 64, 1, 7, kFormatRGBA_PVRTC_2BPP_UNorm, kTexDimCUBE), 3);
    EXPECT_EQ(metal::UploadMipCount(64, 64, 1, 7, kFormatRGBA8_UNorm, kTexDimCUBE), 7);
    // The count is also capped by the size: 4 x 4 has levels 4, 2 and 1, so seven asked for become
    // three.
    EXPECT_EQ(metal::UploadMipCount(4, 4, 1, 7, kFormatRGBA8_UNorm, kTexDim2D), 3);
}

// The in-force capability record denies sampling of `format` while alive.
struct SamplingDenied
{
    // The whole mask is saved in the initialiser list, before the body sets a bit in it. Saving it
    // in the body after the change would make the denial permanent for later tests.
    explicit SamplingDenied(GraphicsFormat f) : format(f), previous(GetGraphicsCaps().formatUsageDenied[f])
    {
        // Only the sampling bit is added; denials of other usages already in the mask stay as they
        // are.
        GetGraphicsCaps().formatUsageDenied[f] |= 1u << uint32_t(kFormatUsageSample);
    }
    // Writing the saved mask back, rather than clearing the bit, keeps a denial that was there
    // before. It also runs when a failed ASSERT leaves the scope early.
    ~SamplingDenied() { GetGraphicsCaps().formatUsageDenied[format] = previous; }
    GraphicsFormat format;
    uint32_t previous;
};

// Pretends another OS version for one scope and restores the earlier one, so that code which
// chooses by version can be run both ways on one host.
struct OSVersionGuard
{
    explicit OSVersionGuard(int version) { metal::SetOSVersionForTests(version); }
    ~OSVersionGuard() { metal::SetOSVersionForTests(previous); }
    // A default member initialiser runs before the constructor's body, so this reads the version
    // before it is replaced.
    int previous = metal::GetOSVersion();
};

// One ETC1/ETC2 block in differential mode with no colour deltas, table 0
// and every pixel index 0: each of its 16 pixels is the base colour (5 bits
// per channel, widened to 8) plus 2, clamped.
std::vector<uint8_t> SolidEtcBlock(uint8_t r5, uint8_t g5, uint8_t b5)
{
    // The shift leaves the low three bits, the delta, at zero. Base plus delta then stays within 0
    // to 31, so an ETC2 decoder does not take the block for one of its T, H or planar modes.
    // SolidEtcBlock(31, 0, 16) starts with 248, 0, 128.
    return {uint8_t(r5 << 3), uint8_t(g5 << 3), uint8_t(b5 << 3), 0x02, 0, 0, 0, 0};
}
// Widening repeats the top bits at the bottom: 16 becomes 128 | 4 = 132, and 134 with the 2 added.
// 0 gives 2, and 31 gives 255 + 2, clamped to 255.
uint8_t EtcChannel(uint8_t v5) { return uint8_t(std::min(255, ((v5 << 3) | (v5 >> 2)) + 2)); }

// The upload picks a fallback format the device can sample and decodes each level into it. The two
// levels have different colours, so a wrong offset into the source shows up as a wrong colour.
TEST_F(MetalTextureTest, AFormatTheDeviceCannotSampleIsDecompressedLevelByLevel)
{
    SamplingDenied denied(kFormatRGB_ETC2_UNorm);
    // This is a condition for the rest of the test: with another fallback format, the expected
    // bytes below would mean nothing.
    ASSERT_EQ(FindUploadFormat(kFormatRGB_ETC2_UNorm, kFormatUsageSample), kFormatRGBA8_UNorm);
    // 8 x 8: four blocks of one colour, then its 4 x 4 level of another.
    std::vector<uint8_t> data;
    // An 8 x 8 level is 2 x 2 blocks of 8 bytes, so level 0 takes 32 bytes and level 1 starts at
    // byte 32. The upload gets 40 in all.
    for (int i = 0; i < 4; ++i)
    {
        const std::vector<uint8_t> block = SolidEtcBlock(31, 0, 16);
        data.insert(data.end(), block.begin(), block.end());
    }
    const std::vector<uint8_t> level1 = SolidEtcBlock(0, 31, 4);
    data.insert(data.end(), level1.begin(), level1.end());
    ASSERT_TRUE(Textures().UploadTexture2D(id, kTexDim2D, data.data(), data.size(), 8, 8, kFormatRGB_ETC2_UNorm, 2, 5));
    const std::shared_ptr<mtl::Texture> t = TexturesMetal::QueryMetalTexture(id, 5);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->pixelFormat(), mtl::kPixelFormatRGBA8Unorm);
    ASSERT_EQ(t->levelCount(), 2);
    // Worked out, level 0 is 255, 2, 134 and level 1 is 2, 255, 35, both with alpha 255, as the
    // source format has none.
    const std::vector<uint8_t> a = {EtcChannel(31), EtcChannel(0), EtcChannel(16), 255};
    const std::vector<uint8_t> b = {EtcChannel(0), EtcChannel(31), EtcChannel(4), 255};
    // The coordinates fall on both sides of the block border at 4 in each direction, so all four
    // decoded blocks are read, at edges as well as inside.
    for (int y : {0, 3, 4, 7})
        for (int x : {0, 5, 7})
            EXPECT_EQ(SurfaceDevice::Pixel(*t, x, y), a) << x << "," << y;
    EXPECT_EQ(SurfaceDevice::Pixel(*t, 0, 0, 1), b);
    // The far corner of level 1 shows that the whole 4 x 4 block was written there, not only its
    // first pixel.
    EXPECT_EQ(SurfaceDevice::Pixel(*t, 3, 3, 1), b);

    // Without the denial the blocks would go to the GPU as they are.
    const std::vector<uint8_t> rgba(8 * 8 * 4, 7);
    TextureID other = d.device->CreateTextureID();
    // This goes through the device's own entry point, which is given no version, so the lookup
    // below asks for the device's current one.
    d.device->UploadTexture2D(other, kTexDim2D, rgba.data(), int(rgba.size()), 8, 8, kFormatRGBA8_UNorm, 1, kUploadTextureDefault, kTexUsageNone);
    EXPECT_EQ(SurfaceDevice::Pixel(*TexturesMetal::QueryMetalTexture(other, d.device->GetResourceVersion()), 1, 1), (std::vector<uint8_t>(4, 7)));
    d.device->DeleteTexture(other);
    d.device->FreeTextureID(other);
}

TEST_F(MetalTextureTest, ACompressedFormatTheDeviceSamplesKeepsItsBlocks)
{
    // 8 x 8 ETC2 with its 4 x 4 level (levels below one block are not kept):
    // four blocks, then one.
    std::vector<uint8_t> data;
    // Red rises 0, 4, 8, 12, 16 while green falls 31, 27, 23, 19, 15, so no two blocks are equal
    // and exchanged blocks would be noticed.
    for (int b = 0; b < 5; ++b)
    {
        const std::vector<uint8_t> block = SolidEtcBlock(uint8_t(4 * b), uint8_t(31 - 4 * b), 9);
        data.insert(data.end(), block.begin(), block.end());
    }
    // Four levels are asked for, but the 2 x 2 and 1 x 1 levels lie below one block, so two are
    // kept. The 40 bytes of data cover exactly those two.
    ASSERT_TRUE(Textures().UploadTexture2D(id, kTexDim2D, data.data(), data.size(), 8, 8, kFormatRGB_ETC2_UNorm, 4, 5));
    const std::shared_ptr<mtl::Texture> t = TexturesMetal::QueryMetalTexture(id, 5);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->pixelFormat(), mtl::PixelFormat(metal::PixelFormat(kFormatRGB_ETC2_UNorm)));
    ASSERT_EQ(t->levelCount(), 2);
    std::vector<uint8_t> level0(32), level1(8);
    // For a compressed format the bytes per row count a row of blocks: 8 pixels are two blocks, so
    // 16 bytes. Level 1 is one block wide and uses 8.
    t->GetBytes(level0.data(), 16, mtl::Region::Make2D(0, 0, 8, 8), 0);
    t->GetBytes(level1.data(), 8, mtl::Region::Make2D(0, 0, 4, 4), 1);
    EXPECT_EQ(level0, std::vector<uint8_t>(data.begin(), data.begin() + 32));
    EXPECT_EQ(level1, std::vector<uint8_t>(data.begin() + 32, data.end()));
    // A texture smaller than one block still takes a whole block per row.
    TextureID small = d.device->CreateTextureID();
    // Block counts round up: 2 x 2 pixels still take one full 4 x 4 block, so 8 bytes are passed
    // and 8 have to come back.
    ASSERT_TRUE(Textures().UploadTexture2D(small, kTexDim2D, data.data(), 8, 2, 2, kFormatRGB_ETC2_UNorm, 1, 5));
    std::vector<uint8_t> block(8);
    TexturesMetal::QueryMetalTexture(small, 5)->GetBytes(block.data(), 8, mtl::Region::Make2D(0, 0, 2, 2), 0);
    EXPECT_EQ(block, std::vector<uint8_t>(data.begin(), data.begin() + 8));
    // The message after << is evaluated only when the check fails, so front() is called only on a
    // list that has an entry.
    EXPECT_TRUE(d.rig.device->ValidationErrors().empty()) << d.rig.device->ValidationErrors().front();
    Textures().DeleteTexture(small, 5);
    d.device->FreeTextureID(small);
}

// A texture is put in place first. Each refused upload must then leave the lookup, the creation
// count and the pixels as they were, so the decision has to fall before anything is created or
// written.
TEST_F(MetalTextureTest, AnUnsampleableFormatWithoutDecoderOrFallbackIsRefusedAndLeavesTheIdAlone)
{
    const std::vector<uint8_t> a = Pixels(8, 8, 1);
    ASSERT_TRUE(Textures().UploadTexture2D(id, kTexDim2D, a.data(), a.size(), 8, 8, kFormatRGBA8_UNorm, 1, 6));
    const std::shared_ptr<mtl::Texture> before = TexturesMetal::QueryMetalTexture(id, 6);
    const size_t made = Textures().GetCreatedTextureCount();
    {
        // Falls back to RGBA8, but the engine has no decoder for its blocks.
        SamplingDenied denied(kFormatRGB_DXT1_UNorm);
        // 8 x 8 DXT1 is four blocks of 8 bytes, so the length is right and cannot be the reason
        // for the refusal.
        const std::vector<uint8_t> blocks(4 * 8, 0x55);
        EXPECT_FALSE(Textures().UploadTexture2D(id, kTexDim2D, blocks.data(), blocks.size(), 8, 8, kFormatRGB_DXT1_UNorm, 1, 6));
    }
    {
        // RGBA8 itself denied too: the chain ends.
        SamplingDenied denied(kFormatRGBA8_UNorm);
        // The very upload that succeeded at the top of the test, with the same version, is refused
        // here because of the denial. Reusing the existing texture must not bypass the format
        // check.
        EXPECT_FALSE(Textures().UploadTexture2D(id, kTexDim2D, a.data(), a.size(), 8, 8, kFormatRGBA8_UNorm, 1, 6));
    }
    // A format with no Metal pixel format at all (BC on this device).
    const std::vector<uint8_t> blocks(4 * 8, 0);
    // Both denials ended with their scopes, so this refusal comes from the format itself.
    EXPECT_FALSE(Textures().UploadTexture2D(id, kTexDim2D, blocks.data(), blocks.size(), 8, 8, kFormatRGB_DXT1_UNorm, 1, 6));
    EXPECT_EQ(TexturesMetal::QueryMetalTexture(id, 6), before);
    EXPECT_EQ(Textures().GetCreatedTextureCount(), made);
    // Comparing pointers would not notice a write into the kept texture, so its first pixel is
    // compared as well.
    EXPECT_EQ(SurfaceDevice::Pixel(*before, 0, 0), (std::vector<uint8_t>(a.begin(), a.begin() + 4)));
}

TEST_F(MetalTextureTest, CubeArraysHoldEveryFaceOfEveryCubeInOrder)
{
    // Two cube maps of 2 x 2 faces; face f of cube c holds 10 c + f + 1.
    const size_t face = 2 * 2 * 4;
    // Twelve faces of 16 bytes: the six faces of cube 0, then the six of cube 1.
    std::vector<uint8_t> data(face * 12);
    // Face i belongs to cube i / 6 and is its face i % 6. For i = 7 that gives 10 x 1 + 1 + 1 =
    // 12. The added 1 keeps the first face different from zeroed memory.
    for (size_t i = 0; i < 12; ++i)
        std::fill(data.begin() + long(i * face), data.begin() + long((i + 1) * face), uint8_t(10 * (i / 6) + i % 6 + 1));
    d.device->UploadTextureCubeArray(id, data.data(), face, 2, 2, kFormatRGBA8_UNorm, 1, kUploadTextureDefault);
    const std::shared_ptr<mtl::Texture> t = TexturesMetal::QueryMetalTexture(id, d.device->GetResourceVersion());
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->desc.type, mtl::kTextureTypeCubeArray);
    // Metal counts whole cubes in arrayLength, while slices count faces: 2 cubes make 12 slices.
    EXPECT_EQ(t->desc.arrayLength, 2);
    ASSERT_EQ(t->sliceCount(), 12);
    for (int slice = 0; slice < 12; ++slice)
        EXPECT_EQ(SurfaceDevice::Pixel(*t, 1, 1, 0, slice)[0], 10 * (slice / 6) + slice % 6 + 1) << "slice " << slice;

    // Faces shorter than a face needs: refused, the cube array stays.
    TextureID other = d.device->CreateTextureID();
    // 12 bytes per face are offered where 2 x 2 pixels need 16. The call returns no result, so the
    // refusal is read from the id map, which must stay empty.
    d.device->UploadTextureCubeArray(other, data.data(), face - 4, 2, 2, kFormatRGBA8_UNorm, 1, kUploadTextureDefault);
    EXPECT_EQ(VersionedTextureIdMap::GetNewestTexture(other), nullptr);
    // No texture was recorded for this id, so freeing it is enough.
    d.device->FreeTextureID(other);
}

// The CPU cannot write to private storage, so the rectangle goes into staging memory and a GPU
// copy moves it to its place. The same result is required under both OS versions.
TEST_F(MetalTextureTest, ARectangleIntoPrivateStorageGoesThroughAStagingCopy)
{
    mtl::TextureDescriptor desc = mtl::TextureDescriptor::Texture2D(mtl::kPixelFormatRGBA8Unorm, 6, 5, false);
    desc.storage = mtl::kStoragePrivate;
    const std::shared_ptr<mtl::Texture> target = d.rig.device->NewTexture(desc);
    ASSERT_NE(target, nullptr);
    d.device->RegisterNativeTexture(id, reinterpret_cast<intptr_t>(target.get()), kTexDim2D);
    // 3 x 2 pixels: rows of 12 bytes, which linear staging memory pads to 16.
    std::vector<uint8_t> patch(3 * 2 * 4);
    // Bytes 100 to 123 are all different and none is zero, so a pixel in the wrong place cannot
    // pass for another one or for the untouched area.
    for (size_t i = 0; i < patch.size(); ++i)
        patch[i] = uint8_t(100 + i);
    for (int os : {1100, 1000})
    {
        OSVersionGuard version(os);
        d.device->UploadTextureSubData2D(id, patch.data(), int(patch.size()), 0, 2, 1, 3, 2, kFormatRGBA8_UNorm, kUploadTextureDefault);
        // The rectangle arrives by a GPU copy, so the device's work has to run before the
        // read-back below copies from the target.
        d.Run();
        // Read back through a shared copy (the CPU cannot see private storage).
        mtl::TextureDescriptor readable = desc;
        readable.storage = mtl::kStorageShared;
        const std::shared_ptr<mtl::Texture> copy = d.rig.device->NewTexture(readable);
        std::shared_ptr<mtl::CommandBuffer> buffer = d.rig.queue->CommandBuffer();
        std::shared_ptr<mtl::BlitCommandEncoder> blit = buffer->BlitCommandEncoder();
        blit->CopyFromTexture(target, copy);
        // Metal requires the encoder to be ended before its buffer is committed, and the wait
        // makes sure the shared copy is filled before the CPU reads it.
        blit->EndEncoding();
        buffer->Commit();
        buffer->WaitUntilCompleted();
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 6; ++x)
            {
                // The rectangle at (2, 1), three wide and two high, covers x 2 to 4 and y 1 to 2.
                // All 30 pixels are compared, so a write outside it is noticed too.
                const bool inside = x >= 2 && x < 5 && y >= 1 && y < 3;
                std::vector<uint8_t> expected(4, 0);
                // Pixel (3, 2) is row 1, column 1 of the patch: (1 x 3 + 1) x 4 = 16, so it
                // expects bytes 116 to 119. The patch itself has no row padding, whatever the
                // staging rows have.
                if (inside)
                    expected.assign(patch.begin() + ((y - 1) * 3 + (x - 2)) * 4, patch.begin() + ((y - 1) * 3 + (x - 2)) * 4 + 4);
                EXPECT_EQ(SurfaceDevice::Pixel(*copy, x, y), expected) << "os " << os << " at " << x << "," << y;
            }
    }
    EXPECT_TRUE(d.rig.device->ValidationErrors().empty()) << d.rig.device->ValidationErrors().front();
    // Outside the level: refused before any GPU work.
    EXPECT_FALSE(Textures().UploadTextureSubData2D(id, patch.data(), patch.size(), 0, 4, 4, 3, 2, kFormatRGBA8_UNorm, d.device->GetResourceVersion()));
}

TEST_F(MetalTextureTest, AThreadedCreationIsEnteredOnlyWhenIntegratedAndMovesToTheOwnId)
{
    ThreadedTextureCreationSettings settings;
    // The call fills `settings` as well as answering yes or no, and the answer depends on what the
    // id holds at that moment.
    ASSERT_TRUE(d.device->CanCreateTexture2DThreaded(id, kTexDim2D, 4, 4, kFormatRGBA8_UNorm, settings));
    EXPECT_FALSE(settings.needsNewTextureID) << "the id holds nothing yet";
    EXPECT_TRUE(settings.needsCopyStep);
    EXPECT_TRUE(settings.noWaitForPrevious);
    // Of the two dimensions tried, the 2D texture is accepted and the cube map is turned down.
    EXPECT_FALSE(d.device->CanCreateTexture2DThreaded(id, kTexDimCUBE, 4, 4, kFormatRGBA8_UNorm, settings));

    const std::vector<uint8_t> old = Pixels(4, 4, 1), fresh = Pixels(4, 4, 50);
    d.device->UploadTexture2D(id, kTexDim2D, old.data(), int(old.size()), 4, 4, kFormatRGBA8_UNorm, 1, kUploadTextureDefault, kTexUsageNone);
    const std::shared_ptr<mtl::Texture> live = TexturesMetal::QueryMetalTexture(id, d.device->GetResourceVersion());
    // The same question as at the start gets another answer, because the id now has a texture that
    // a creation on another thread must not replace.
    ASSERT_TRUE(d.device->CanCreateTexture2DThreaded(id, kTexDim2D, 4, 4, kFormatRGBA8_UNorm, settings));
    EXPECT_TRUE(settings.needsNewTextureID) << "a live texture is never replaced off the device thread";

    // The engine's order: record on a job, memory and copy, integration, move.
    const TextureID handle = d.device->CreateTextureID();
    TextureCreateData* record = nullptr;
    // The lambda writes `record` by reference. Joining before it is read makes the pointer visible
    // to this thread and keeps the captured locals alive for as long as the job runs.
    std::thread job([&] {
        record = d.device->CreateTexture2DThreaded(handle, kTexDim2D, fresh.data(), int(fresh.size()), 4, 4, kFormatRGBA8_UNorm, 1,
                                                   kUploadTextureDefault, kTexUsageNone);
    });
    job.join();
    ASSERT_NE(record, nullptr);
    TextureUploadMemory* memory = nullptr;
    ASSERT_TRUE(d.device->AcquireTexture2DUploadMemory(*record, memory));
    ASSERT_NE(memory, nullptr);
    // The copy gets a thread of its own and is joined before the memory is released; otherwise the
    // release could take the memory away in mid-copy.
    std::thread copy([&] { d.device->CopyToTextureMemory2DThreaded(record, *memory); });
    copy.join();
    d.device->ReleaseTexture2DUploadMemory(memory);
    EXPECT_EQ(memory, nullptr);
    EXPECT_EQ(VersionedTextureIdMap::GetNewestTexture(handle), nullptr) << "nothing enters the id map before the integration";
    // The integration runs on the test's own thread. It is the step that enters the texture in the
    // id map, so a half-filled texture cannot be looked up before it.
    d.device->IntegrateThreadedTexture(record);
    const std::shared_ptr<mtl::Texture> made = TexturesMetal::QueryMetalTexture(handle, d.device->GetResourceVersion());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(SurfaceDevice::Pixel(*made, 0, 0), (std::vector<uint8_t>(fresh.begin(), fresh.begin() + 4)));
    // The new texture is complete under its temporary id, while the first id still shows the old
    // one. Nothing changes for its users until the transfer.
    EXPECT_EQ(TexturesMetal::QueryMetalTexture(id, d.device->GetResourceVersion()), live);

    // The receiver comes first and the source second. The texture moves rather than being shared,
    // so the temporary id is empty afterwards.
    d.device->TransferNativeTexture(kTexDim2D, id, handle);
    EXPECT_EQ(TexturesMetal::QueryMetalTexture(id, d.device->GetResourceVersion()), made);
    EXPECT_EQ(VersionedTextureIdMap::GetNewestTexture(handle), nullptr);
    EXPECT_TRUE(VersionedTextureIdMap::HasOlderVersions(id)) << "the GPU may still sample the old texture";
    // The highest possible version stands for all GPU work being done, so every replaced version
    // may go.
    Textures().DestroyUnusedTextureVersions(~uint64_t(0));
    EXPECT_FALSE(VersionedTextureIdMap::HasOlderVersions(id));
    // Even version 0 now finds the new texture, because it is the one version the id still has.
    EXPECT_EQ(TexturesMetal::QueryMetalTexture(id, 0), made);
}

TEST_F(MetalTextureTest, AThreadedCreationTheDeviceWouldRefuseIsRefusedWhenAskedFor)
{
    const TextureID handle = d.device->CreateTextureID();
    const std::vector<uint8_t> blocks(4 * 8, 0);
    struct Case { const char* what; GraphicsFormat format; int width; };
    // The 32 bytes are exactly what 8 x 8 DXT1 needs, so the first case fails on its format. In
    // the second, 8 x 8 RGBA8 needs 256 bytes.
    const Case cases[] = {{"no Metal pixel format", kFormatRGB_DXT1_UNorm, 8}, {"data shorter than the level", kFormatRGBA8_UNorm, 8},
                          {"beyond the device's limits", kFormatRGBA8_UNorm, 1 << 20}};
    for (const Case& c : cases)
    {
        // Null at once, so the engine uploads the usual way (and reports).
        EXPECT_EQ(d.device->CreateTexture2DThreaded(handle, kTexDim2D, blocks.data(), int(blocks.size()), c.width, 8, c.format, 1,
                                                    kUploadTextureDefault, kTexUsageNone),
                  nullptr)
            << c.what;
    }
    EXPECT_EQ(VersionedTextureIdMap::GetNewestTexture(handle), nullptr);
    // Moving from an id that holds nothing is refused; the receiver keeps its texture.
    const std::vector<uint8_t> a = Pixels(2, 2, 3);
    d.device->UploadTexture2D(id, kTexDim2D, a.data(), int(a.size()), 2, 2, kFormatRGBA8_UNorm, 1, kUploadTextureDefault, kTexUsageNone);
    const std::shared_ptr<mtl::Texture> kept = TexturesMetal::QueryMetalTexture(id, d.device->GetResourceVersion());
    // The receiver is `id` and the source is the empty handle. Moving nothing must not clear the
    // receiver.
    d.device->TransferNativeTexture(kTexDim2D, id, handle);
    EXPECT_EQ(TexturesMetal::QueryMetalTexture(id, d.device->GetResourceVersion()), kept);
    d.device->FreeTextureID(handle);
}

TEST_F(MetalTextureTest, UploadsAskForAGPULayoutAndALongRunCommitsTheUploadWork)
{
    // Without this capability no layout requests are made, and the counts below would not apply.
    ASSERT_TRUE(metal::g_MetalCaps.optimizeContentsForGPUAccess);
    const std::vector<uint8_t> a = Pixels(4, 4, 1);
    // Counts the log lines that begin with the given call; rfind with position 0 can match only at
    // the start of a line.
    auto count = [&](const char* call) {
        const std::vector<std::string> log = d.rig.device->CallLog();
        return std::count_if(log.begin(), log.end(), [&](const std::string& line) { return line.rfind(call, 0) == 0; });
    };
    d.rig.device->SetCallLogEnabled(true);
    // All these uploads use one version and size, so they write into one texture, yet each still
    // asks for a layout optimisation. 49 is the last count before the commit.
    for (int i = 0; i < 49; ++i)
        ASSERT_TRUE(Textures().UploadTexture2D(id, kTexDim2D, a.data(), a.size(), 4, 4, kFormatRGBA8_UNorm, 1, 9));
    EXPECT_EQ(count("blitEncoder"), 1) << "one upload encoder takes every request";
    EXPECT_EQ(count("commit"), 0);
    ASSERT_TRUE(Textures().UploadTexture2D(id, kTexDim2D, a.data(), a.size(), 4, 4, kFormatRGBA8_UNorm, 1, 9));
    EXPECT_EQ(count("commit"), 1) << "the fiftieth request commits the upload work at once";
    // The pending work is run and the log emptied, so that the cases below count from zero.
    d.Run();
    d.rig.device->ClearCallLog();

    struct Case { GraphicsFormat format; int os; bool optimised; };
    // The first case is the one that is optimised. The second changes only the OS version and the
    // third only the format, so each condition is shown to be enough to stop the request.
    const Case cases[] = {{kFormatRGBA8_UNorm, 1200, true}, {kFormatRGBA8_UNorm, 1100, false}, {kFormatRGB_PVRTC_2BPP_UNorm, 1200, false}};
    const std::vector<uint8_t> blocks(size_t(ComputeMipmapSize(16, 16, kFormatRGB_PVRTC_2BPP_UNorm)), 0);
    for (const Case& c : cases)
    {
        OSVersionGuard version(c.os);
        TextureID t = d.device->CreateTextureID();
        // Pixels returns a temporary and `blocks` is a named vector, so the conditional yields a
        // new vector in either case. Binding it to a const reference keeps it alive for the rest
        // of the iteration.
        const std::vector<uint8_t>& bytes = c.format == kFormatRGBA8_UNorm ? Pixels(16, 16, 2) : blocks;
        ASSERT_TRUE(Textures().UploadTexture2D(t, kTexDim2D, bytes.data(), bytes.size(), 16, 16, c.format, 1, 9)) << int(c.format);
        EXPECT_EQ(count("blitEncoder"), c.optimised ? 1 : 0) << int(c.format) << " on " << c.os;
        d.Run();
        // Cleared in each round, since the expected count of 1 or 0 is for this case alone.
        d.rig.device->ClearCallLog();
        Textures().DeleteTexture(t, 9);
        d.device->FreeTextureID(t);
    }
}

// The texture belongs to the host, and each call points the id at the one given. A null pointer is
// ignored, so the id keeps the last texture instead of becoming empty.
TEST_F(MetalTextureTest, TheHostsNativeTextureBecomesTheIdsTexture)
{
    mtl::TextureDescriptor desc = mtl::TextureDescriptor::Texture2D(mtl::kPixelFormatBGRA8Unorm, 8, 8, false);
    desc.storage = mtl::kStorageShared;
    const std::shared_ptr<mtl::Texture> camera = d.rig.device->NewTexture(desc);
    Metal_UpdateNativeTexture(id, camera.get());
    EXPECT_EQ(d.device->GetNativeTexturePointer(id), camera.get());
    const std::shared_ptr<mtl::Texture> next = d.rig.device->NewTexture(desc);
    Metal_UpdateNativeTexture(id, next.get());
    EXPECT_EQ(d.device->GetNativeTexturePointer(id), next.get()) << "the next frame replaces it in place";
    Metal_UpdateNativeTexture(id, nullptr);
    EXPECT_EQ(d.device->GetNativeTexturePointer(id), next.get());
}

// ---- surfaces ----

TEST(RenderSurfacesMetal, SampleCountTable)
{
    // No graphics device is built here, so the global Metal device is set by hand to one that
    // supports 1, 2 and 4 samples.
    metaltestrig::MetalHostRig rig;
    rig.device->supportedSampleCounts = {1, 2, 4};
    metal::g_Device = rig.device;
    struct Case { TextureDimension dim; int asked; int expected; };
    // A count the device lacks goes up to the next supported one, so 3 becomes 4, and is capped at
    // the highest, so 8 becomes 4. 0 counts as 1. 3D, cube and array surfaces get 1 whatever was
    // asked.
    const Case cases[] = {{kTexDim2D, 0, 1}, {kTexDim2D, 1, 1}, {kTexDim2D, 2, 2}, {kTexDim2D, 3, 4}, {kTexDim2D, 4, 4},
                          {kTexDim2D, 8, 4}, {kTexDim3D, 4, 1}, {kTexDimCUBE, 2, 1}, {kTexDim2DArray, 4, 1}};
    for (const Case& c : cases)
        EXPECT_EQ(metal::SupportedAASampleCount(c.dim, c.asked), c.expected) << int(c.dim) << " x" << c.asked;
}

TEST(RenderSurfacesMetal, SurfacesGetTheirTexturesAndLinearFormats)
{
    SurfaceDevice d;
    // Without the sRGB creation flag the surface gets the linear format of the same layout; the
    // next surface passes the flag and keeps sRGB.
    RenderSurfaceMetal* srgb = d.Color(4, 4, 1, kFormatRGBA8_SRGB);
    EXPECT_EQ(srgb->colorFormat, int32_t(kFormatRGBA8_UNorm));
    RenderSurfaceMetal* kept = d.Color(4, 4, 1, kFormatRGBA8_SRGB, kSurfaceCreateSRGB);
    EXPECT_EQ(kept->colorFormat, int32_t(kFormatRGBA8_SRGB));
    // Four samples are asked for on a volume two deep. They fall back to 1, and with a single
    // sample there is nothing to resolve, hence no resolve texture.
    RenderSurfaceMetal* volume = d.Color(4, 4, 4, kFormatRGBA8_UNorm, 0, kTexDim3D, 2);
    EXPECT_EQ(volume->samples, 1) << "3D surfaces are not multisampled";
    EXPECT_EQ(volume->resolveTexture, nullptr);
    RenderSurfaceMetal* dummy = d.Color(4, 4, 1, kFormatRGBA8_UNorm, kSurfaceCreateNeverUsed);
    EXPECT_EQ(dummy->texture, nullptr);
    RenderSurfaceMetal* depth = d.Depth(8, 8);
    ASSERT_NE(depth->texture, nullptr);
    // The format holds depth and stencil together, so both members point to one texture.
    EXPECT_EQ(depth->stencilTexture, depth->texture);
    // Two samples give this surface a multisampled texture and a resolve texture. The name is put
    // on both, with different endings, so that they can be told apart in a GPU capture.
    metal::SetRenderSurfaceName(*d.Color(2, 2, 2), "Target");
    EXPECT_EQ(d.surfaces.back()->colorSurface, true);
    const auto* named = static_cast<RenderSurfaceMetal*>(d.surfaces.back());
    EXPECT_EQ(named->texture->label, "Target MSAA");
    EXPECT_EQ(named->resolveTexture->label, "Target MSAA resolved");
}

TEST(RenderSurfacesMetal, AMultisampledDepthWithoutDepthResolveHoldsOnlyASingleSampleTexture)
{
    // The callback changes the capabilities of this device, so the test does not depend on the
    // host supporting depth resolve.
    SurfaceDevice d([](metal::MetalCaps& caps) { caps.depthMultisampleResolve = false; });
    auto* s = static_cast<RenderSurfaceMetal*>(d.device->AllocRenderSurface(false));
    // Four samples are asked for. As they could not be resolved, no multisampled texture is made
    // and drawing has just the single-sample one.
    SurfaceDevice::Fill(*s, 8, 8, 4, 0, kTexDim2D, 1);
    s->surfaceFlags = 0x4;
    d.device->CreateDepthRenderSurfacePlatform(s, kDepthFormatMin24bits_Stencil);
    d.surfaces.push_back(s);
    EXPECT_EQ(s->texture, nullptr);
    ASSERT_NE(s->resolveTexture, nullptr);
    EXPECT_EQ(s->resolveTexture->desc.sampleCount, 1);
    // With `texture` null, the pixel format has to be taken from the resolve texture; reading it
    // from `texture` alone would dereference null.
    EXPECT_EQ(metal::PixelFormat(s), uint32_t(s->resolveTexture->pixelFormat()));
}

TEST(RenderSurfacesMetal, ResizingTwiceByTheSameScaleRemakesTheTexturesOnceAndFlushesOnce)
{
    SurfaceDevice d;
    // Turns dynamic resolution on for this test, then restores the flag and the global scale. It
    // is declared after `d`, so it is undone before the device goes away.
    struct CapsGuard
    {
        // Initialised before the constructor's body runs, so it holds the earlier setting.
        bool previous = GetGraphicsCaps().hasDynamicResolution;
        CapsGuard() { GetGraphicsCaps().hasDynamicResolution = true; }
        ~CapsGuard()
        {
            GetGraphicsCaps().hasDynamicResolution = previous;
            metal::ResetDynamicResolutionScale();
        }
    } guard;
    RenderSurfaceMetal* s = d.Color(64, 32, 1, kFormatRGBA8_UNorm, kSurfaceCreateDynamicallyScalable);
    metal::SetRenderSurfaceName(*s, "Scaled");
    const std::shared_ptr<mtl::Texture> before = s->texture;
    d.rig.device->SetCallLogEnabled(true);
    d.device->GetContext().GetCommandBuffer(true); // work recorded before the resize
    // Half of 64 x 32 is 32 x 16. The old texture may be used by work already recorded, so that
    // work is flushed before the textures are remade.
    d.device->ResizeRenderSurface(s, 0.5f, 0.5f);
    const std::shared_ptr<mtl::Texture> after = s->texture;
    ASSERT_NE(after, nullptr);
    EXPECT_NE(after, before);
    EXPECT_EQ(after->width(), 32);
    EXPECT_EQ(after->height(), 16);
    // The remade texture is a new object, so the name has to be applied to it again.
    EXPECT_EQ(after->label, "Scaled");
    // The new texture has undefined contents, so the surface is marked to be cleared even if its
    // next pass does not ask for that.
    EXPECT_TRUE(s->justCreated) << "cleared by its next pass";
    EXPECT_EQ(s->loadAction, kGfxRTLoadActionClear);
    // A command buffer is opened again, so that a needless flush in the second resize would show
    // as a second commit.
    d.device->GetContext().GetCommandBuffer(true);
    d.device->ResizeRenderSurface(s, 0.5f, 0.5f);
    EXPECT_EQ(s->texture, after) << "the same size again changes nothing";
    const std::vector<std::string> log = d.rig.device->CallLog();
    // The log was copied before the pass below runs, so commits made there are not counted.
    EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& line) { return line.rfind("commit", 0) == 0; }), 1)
        << "one flush, on the first resize";
    // The next pass over it clears it instead of leaving poison.
    d.device->SetRenderTargetsImpl(SurfaceDevice::Setup(s, nullptr, kGfxRTLoadActionDontCare, kGfxRTStoreActionStore));
    // The pass asked for DontCare on load. The mark left by the resize overrides it with a clear,
    // which is why the pixel read below is zero.
    metal::PrepareRenderTargetIfNeeded(*d.device);
    d.Run();
    EXPECT_EQ(SurfaceDevice::Pixel(*s->texture, 1, 1), (std::vector<uint8_t>{0, 0, 0, 0}));
}

// In the steps below, 0 follows a clear or a full store, 1 follows DontCare, and 2 follows a store
// that kept only the resolved samples. A load does not change state 2, so the warning returns at
// the next load.
TEST(RenderSurfacesMetal, LoadingWhatOnlyTheResolveHoldsWarnsEachTime)
{
    uint8_t state = 1;
    metal::UpdateSurfaceStateFromStoreAction(state, mtl::kStoreActionMultisampleResolve);
    EXPECT_EQ(state, 2);
    metal::CheckAndUpdateSurfaceStateWithLoadAction(state, mtl::kLoadActionLoad);
    EXPECT_EQ(state, 2) << "stays until a pass stores it";
    metal::CheckAndUpdateSurfaceStateWithLoadAction(state, mtl::kLoadActionClear);
    EXPECT_EQ(state, 0);
    metal::UpdateSurfaceStateFromStoreAction(state, mtl::kStoreActionDontCare);
    EXPECT_EQ(state, 1);
    metal::UpdateSurfaceStateFromStoreAction(state, mtl::kStoreActionStoreAndMultisampleResolve);
    EXPECT_EQ(state, 0);
}
// A binding's texture slot borrows the reference of the recent lookup it
// was set from. Whatever makes that lookup let go of the texture (another
// id of the same entry, the same id at a new version, a reset of the stage
// while another stage still borrows it, a worker's copy outliving the
// original), the slot keeps it alive after the engine deleted it and the
// clean-up freed its record, and lets it go at its own reset.
TEST_F(MetalTextureTest, ASlotKeepsItsTextureAfterTheLookupItBorrowedFromLetGoAndTheRecordWasFreed)
{
    const uint64_t v = 20;
    const std::vector<uint8_t> texels = Pixels(4, 4, 3);
    struct Case
    {
        const char* name;
        // Lets the lookup of `a` (set in fragment slot 0) go; returns the
        // binding and stage slot to check.
        std::function<std::pair<TextureBindingMetal*, int>(TextureBindingMetal& binding, TextureBindingMetal& worker, TextureID a, TextureID b)> release;
        // The stage to check; the slot within it comes from `release`, because only the callback
        // knows which slot is left.
        int stage;
    };
    const Case cases[] = {
        {"another id of the same recent lookup in another slot",
         [&](TextureBindingMetal& binding, TextureBindingMetal&, TextureID, TextureID b) {
             // Since `b` falls into the same recent-lookup entry as `a`, setting it pushes the
             // lookup of `a` out, while slot 0 still has the texture of `a` bound.
             EXPECT_TRUE(binding.SetTexture(2, 1, -1, b, v));
             return std::make_pair(&binding, 0);
         },
         2},
        {"the same id at a new version with another texture",
         [&](TextureBindingMetal& binding, TextureBindingMetal&, TextureID a, TextureID) {
             // The upload at version 21 makes a new texture, and the lookup then moves on to it.
             // Slot 0 has to stay with the texture of version 20, as the comparison below
             // confirms.
             EXPECT_TRUE(Textures().UploadTexture2D(a, kTexDim2D, texels.data(), texels.size(), 4, 4, kFormatRGBA8_UNorm, 1, v + 1));
             EXPECT_TRUE(binding.SetTexture(2, 1, -1, a, v + 1));
             EXPECT_NE(binding.GetSlotTexture(2, 1), binding.GetSlotTexture(2, 0));
             return std::make_pair(&binding, 0);
         },
         2},
        {"the fragment stage reset, the vertex stage borrowing the same lookup",
         [&](TextureBindingMetal& binding, TextureBindingMetal&, TextureID a, TextureID) {
             EXPECT_TRUE(binding.SetTexture(1, 3, -1, a, v));
             // Only stage 2, the fragment stage, is reset. Slot 3 of the vertex stage took the
             // texture from the same lookup and must not lose it along with that stage.
             binding.ResetBindingState(2, 2);
             EXPECT_EQ(binding.GetSlotTexture(2, 0), nullptr);
             return std::make_pair(&binding, 3);
         },
         1},
        {"a worker's copy, the original reset",
         [&](TextureBindingMetal& binding, TextureBindingMetal& worker, TextureID, TextureID) {
             // The copy is made first, then every stage of the source is reset, so the worker's
             // slots cannot go on relying on the source's lookup.
             worker.CopyFrom(binding);
             binding.ResetBindingState(0, TextureBindingMetal::kStageCount - 1);
             return std::make_pair(&worker, 0);
         },
         2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Two ids that share a recent-lookup entry (the id's low four bits).
        const TextureID a = d.device->CreateTextureID();
        // Ids that do not match are kept until the end of the case instead of being freed in the
        // loop, where the same id could be handed out again.
        std::vector<TextureID> spare;
        TextureID b = d.device->CreateTextureID();
        // Equal low four bits mean the same entry: 5 and 21 share one, as 21 & 15 is 5. Without
        // such a pair the first case would not push anything out.
        while ((b.m_ID & 15) != (a.m_ID & 15))
        {
            spare.push_back(b);
            b = d.device->CreateTextureID();
        }
        for (TextureID t : {a, b})
            ASSERT_TRUE(Textures().UploadTexture2D(t, kTexDim2D, texels.data(), texels.size(), 4, 4, kFormatRGBA8_UNorm, 1, v));
        // The uploads' GPU work (which holds the textures) done.
        d.Run();
        // A weak pointer watches the texture without holding it. A shared pointer would add to the
        // use count checked below and keep the texture alive by itself.
        std::weak_ptr<mtl::Texture> watch = TexturesMetal::QueryMetalTexture(a, v);
        // The address is kept only for comparison. The shared pointer from lock() is gone at the
        // end of this statement.
        const mtl::Texture* const address = watch.lock().get();
        ASSERT_NE(address, nullptr);
        {
            TextureBindingMetal binding, worker;
            ASSERT_TRUE(binding.SetTexture(2, 0, -1, a, v));
            EXPECT_TRUE(binding.SetTexture(2, 2, -1, a, v));
            // Two slots are set and the count is still 2. A count of 4 would mean that each slot
            // took a reference of its own, the cost that borrowing avoids.
            EXPECT_EQ(watch.use_count(), 2) << "the record's and the lookup's: the slots borrow";
            const auto [held, slot] = c.release(binding, worker, a, b);
            // A callback may have uploaded again; running that work ends any hold it has on
            // textures, so the count afterwards depends on the binding alone.
            d.Run();
            // Version 22 lies after both 20 and the 21 used by one of the cases, so the deletion
            // covers whatever the callback uploaded.
            for (TextureID t : {a, b})
                Textures().DeleteTexture(t, v + 2);
            Textures().DestroyUnusedTextureVersions(~uint64_t(0));
            EXPECT_EQ(TexturesMetal::QueryMetalTexture(a, v + 2), nullptr) << "the record is gone";
            // Record and lookup have both let go by now, so the slot's own reference is what keeps
            // the texture. It is an ASSERT because the address compared next means nothing for a
            // destroyed texture.
            ASSERT_FALSE(watch.expired()) << "the slot holds the texture";
            EXPECT_EQ(held->GetSlotTexture(c.stage, slot).get(), address);
            // The bound textures form a mask with one bit per slot; slot 3 is tested with 1 << 3 =
            // 8.
            EXPECT_NE(held->GetBoundTextures(c.stage) & (uint64_t(1) << slot), 0u);
            held->ResetBindingState(0, TextureBindingMetal::kStageCount - 1);
            // Checked inside the scope, while both bindings still exist, so it is the reset and
            // not a destructor that releases the texture.
            EXPECT_TRUE(watch.expired()) << "let go at the slot's reset";
        }
        for (TextureID t : {a, b})
            d.device->FreeTextureID(t);
        for (TextureID t : spare)
            d.device->FreeTextureID(t);
    }
}
} // namespace TexturesMetalTestsFile
