// CPU access to block-compressed textures: whole blocks at block-row
// pitches, regions that end at a level's edge, PVRTC levels whole and
// without pitches (a plane of a 3D level at a time); misaligned regions and
// wrong pitches are refused and change nothing.
#include "Platform/Metal/Metal.h"
#include "Platform/Metal/Tests/MetalTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace MetalCompressedTextureTestsFile
{
using metaltest::TestDevice;

constexpr mtl::PixelFormat kETC2 = mtl::PixelFormat(180);     // 4 x 4 blocks of 8 bytes
constexpr mtl::PixelFormat kPVRTC2 = mtl::PixelFormat(160);   // 8 x 4 blocks of 8 bytes, at least 2 x 2 blocks

std::vector<uint8_t> Bytes(size_t n, uint8_t seed)
{
    std::vector<uint8_t> b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = uint8_t(seed + 3 * i);
    return b;
}

TEST(MetalCompressedTexture, BlocksLandAtTheirBlockRowAndColumn)
{
    TestDevice t;
    // 12 x 6: 3 x 2 blocks, the last row of blocks only half covered.
    std::shared_ptr<mtl::Texture> tex = t.Texture(kETC2, 12, 6, 1, mtl::kStorageShared, mtl::kTextureUsageShaderRead);
    ASSERT_NE(tex, nullptr);
    EXPECT_EQ(tex->BytesPerRow(0), 24u);
    const std::vector<uint8_t> all = Bytes(48, 1), corner = Bytes(8, 200);
    tex->ReplaceRegion(mtl::Region::Make2D(0, 0, 12, 6), 0, all.data(), 24);
    // The bottom-right block: a region that ends at the level's edge.
    tex->ReplaceRegion(mtl::Region::Make2D(8, 4, 4, 2), 0, corner.data(), 8);
    EXPECT_TRUE(t.device->ValidationErrors().empty()) << t.device->ValidationErrors().front();
    std::vector<uint8_t> back(48);
    tex->GetBytes(back.data(), 24, mtl::Region::Make2D(0, 0, 12, 6), 0);
    std::vector<uint8_t> expected = all;
    std::copy(corner.begin(), corner.end(), expected.begin() + 40);
    EXPECT_EQ(back, expected);
}

TEST(MetalCompressedTexture, MisalignedRegionsAndWrongPitchesAreRefused)
{
    TestDevice t;
    std::shared_ptr<mtl::Texture> etc = t.Texture(kETC2, 8, 8, 1, mtl::kStorageShared, mtl::kTextureUsageShaderRead);
    std::shared_ptr<mtl::Texture> pvr = t.Texture(kPVRTC2, 8, 8, 1, mtl::kStorageShared, mtl::kTextureUsageShaderRead);
    ASSERT_NE(etc, nullptr);
    ASSERT_NE(pvr, nullptr);
    const std::vector<uint8_t> bytes = Bytes(64, 5);
    struct Case { const char* what; std::shared_ptr<mtl::Texture> texture; mtl::Region region; size_t pitch; };
    const Case cases[] = {
        {"origin inside a block", etc, mtl::Region::Make2D(2, 0, 4, 4), 8},
        {"part of a block, not at the edge", etc, mtl::Region::Make2D(0, 0, 2, 4), 8},
        {"pitch shorter than a block row", etc, mtl::Region::Make2D(0, 0, 8, 4), 8},
        {"part of a PVRTC level", pvr, mtl::Region::Make2D(0, 0, 8, 4), 0},
        {"a PVRTC pitch", pvr, mtl::Region::Make2D(0, 0, 8, 8), 16},
    };
    for (const Case& c : cases)
    {
        t.device->ClearValidationErrors();
        c.texture->ReplaceRegion(c.region, 0, bytes.data(), c.pitch);
        EXPECT_EQ(t.device->ValidationErrors().size(), 1u) << c.what;
    }
    std::vector<uint8_t> back(16, 0xAA);
    etc->GetBytes(back.data(), 16, mtl::Region::Make2D(0, 0, 8, 4), 0);
    EXPECT_EQ(back, std::vector<uint8_t>(16, 0)) << "nothing was written";
    // A PVRTC level holds at least two blocks each way: 8 x 8 at 2 bpp is 4 blocks.
    const std::vector<uint8_t> level = Bytes(32, 9);
    t.device->ClearValidationErrors();
    pvr->ReplaceRegion(mtl::Region::Make2D(0, 0, 8, 8), 0, level.data(), 0);
    std::vector<uint8_t> whole(32);
    pvr->GetBytes(whole.data(), 0, mtl::Region::Make2D(0, 0, 8, 8), 0);
    EXPECT_TRUE(t.device->ValidationErrors().empty());
    EXPECT_EQ(whole, level);
}
// Each plane of a 3D PVRTC level is reached whole on its own, as the
// device's upload writes them one at a time from a source that holds only
// that plane: nothing is read past it, and nothing lands in another plane.
TEST(MetalCompressedTexture, APVRTCPlaneOfA3DLevelIsWrittenAndReadAlone)
{
    TestDevice t;
    mtl::TextureDescriptor d;
    d.type = mtl::kTextureType3D;
    d.format = kPVRTC2;
    d.width = 8;
    d.height = 8;
    d.depth = 3;
    d.mipmapLevelCount = 2;
    d.storage = mtl::kStorageShared;
    std::shared_ptr<mtl::Texture> tex = t.device->NewTexture(d);
    ASSERT_NE(tex, nullptr);
    // Each plane at least 2 x 2 blocks: 32 bytes at levels 0 and 1.
    constexpr size_t kPlane = 32;
    for (int level = 0; level < 2; ++level)
        for (uint32_t z = 0; z < uint32_t(tex->depth(level)); ++z)
        {
            // Exactly one plane, on the heap: a read past it is caught.
            const std::vector<uint8_t> plane = Bytes(kPlane, uint8_t(40 * level + 10 * z + 1));
            const uint32_t side = uint32_t(tex->width(level));
            tex->ReplaceRegion(mtl::Region{{0, 0, z}, {side, side, 1}}, level, 0, plane.data(), 0, 0);
        }
    EXPECT_TRUE(t.device->ValidationErrors().empty());
    for (int level = 0; level < 2; ++level)
    {
        const uint32_t side = uint32_t(tex->width(level)), planes = uint32_t(tex->depth(level));
        std::vector<uint8_t> whole(kPlane * planes);
        tex->GetBytes(whole.data(), 0, 0, mtl::Region{{0, 0, 0}, {side, side, planes}}, level, 0);
        for (uint32_t z = 0; z < planes; ++z)
        {
            const std::vector<uint8_t> expected = Bytes(kPlane, uint8_t(40 * level + 10 * z + 1));
            EXPECT_EQ(std::vector<uint8_t>(whole.begin() + z * kPlane, whole.begin() + (z + 1) * kPlane), expected) << level << " " << z;
            std::vector<uint8_t> one(kPlane);
            tex->GetBytes(one.data(), 0, 0, mtl::Region{{0, 0, z}, {side, side, 1}}, level, 0);
            EXPECT_EQ(one, expected) << "plane " << z << " of level " << level << " read alone";
        }
    }
    EXPECT_TRUE(t.device->ValidationErrors().empty());
}
} // namespace MetalCompressedTextureTestsFile
