// GPU copies of the Metal device: the bytes after every copy form (whole,
// one level, a region, a region through a view, through a buffer, buffers
// with counters) against a copy made on the CPU, the method chosen from the
// formats, extents and pitches of small levels in whole blocks, and the
// refusals (a too small buffer); the draw copy between two renderable
// formats.
#include "Runtime/GfxDevice/metal/TextureCopyMetal.h"

#include "Platform/Metal/Metal.h"
#include "Runtime/GfxDevice/GfxVersionManager.h"
#include "Runtime/GfxDevice/metal/BufferMetal.h"
#include "Runtime/GfxDevice/metal/Tests/MetalTestSurfaces.h"
#include "Runtime/Graphics/Format.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace TextureCopyMetalTestsFile
{
using metaltestsurfaces::SurfaceDevice;

struct CopyTest : testing::Test
{
    CopyTest() : src(d.device->CreateTextureID()), dst(d.device->CreateTextureID()) {}
    ~CopyTest() override
    {
        for (GfxBuffer* b : buffers)
            d.device->DeleteBuffer(b);
        for (TextureID id : {src, dst})
        {
            d.device->DeleteTexture(id);
            d.device->FreeTextureID(id);
        }
        GfxVersionManager::Instance()->GarbageCollect(std::numeric_limits<unsigned long long>::max());
    }
    // A full mip chain of w x h RGBA8-sized texels, every byte distinct per seed.
    static std::vector<uint8_t> Chain(int w, int h, int levels, uint8_t seed)
    {
        size_t bytes = 0;
        for (int i = 0; i < levels; ++i)
            bytes += size_t(std::max(1, w >> i)) * size_t(std::max(1, h >> i)) * 4;
        std::vector<uint8_t> p(bytes);
        for (size_t i = 0; i < p.size(); ++i)
            p[i] = uint8_t(seed + i * 7);
        return p;
    }
    void Upload(TextureID id, const std::vector<uint8_t>& data, int w, int h, GraphicsFormat format, int levels)
    {
        ASSERT_TRUE(d.device->GetTextures().UploadTexture2D(id, kTexDim2D, data.data(), data.size(), w, h, format, levels, d.device->GetResourceVersion()));
    }
    std::shared_ptr<mtl::Texture> Native(TextureID id) { return TexturesMetal::QueryMetalTexture(id, d.device->GetResourceVersion()); }
    static std::vector<uint8_t> Level(const mtl::Texture& t, int level, int slice = 0)
    {
        return t.Image(level, slice);
    }
    SurfaceDevice d;
    TextureID src, dst;
    std::vector<GfxBuffer*> buffers;
};

TEST(CopyTextureMethod, ChosenFromTheTwoFormats)
{
    struct Row { metal::MTLPixelFormat from, to; bool region; metal::CopyTextureMethod method; };
    const Row rows[] = {
        {70, 70, false, metal::kCopyTextureBlit},            // equal
        {71, 70, false, metal::kCopyTextureDraw},            // sRGB into linear, whole: drawn
        {71, 70, true, metal::kCopyTextureBlit},             // the same as a region: a view and a blit
        {70, 55, false, metal::kCopyTextureDraw},            // view-compatible, renderable
        {1, 10, false, metal::kCopyTextureThroughBuffer},    // A8 into R8: not view-compatible
        {170, 70, false, metal::kCopyTextureThroughBuffer},  // compressed into plain
    };
    for (const Row& r : rows)
        EXPECT_EQ(metal::ChooseCopyTextureMethod(r.from, r.to, r.region), r.method) << r.from << " " << r.to << " " << r.region;
}

// Small levels of block formats copy whole blocks, and a buffer row of a
// level is never narrower than one block's bytes (halving the pitch of the
// level above would give 0 bytes at 1 x 1).
TEST(CopyTextureMethod, ExtentsAndPitchesNeverFallBelowOneBlock)
{
    EXPECT_EQ(metal::CopyLevelExtent(8, 2, 4), 4u);  // level 2 of 8 x 8 is 2 x 2 texels: one 4 x 4 block
    EXPECT_EQ(metal::CopyLevelExtent(8, 0, 4), 8u);
    EXPECT_EQ(metal::CopyLevelExtent(5, 3, 1), 1u);
    struct Row { int element, block; uint32_t w, h; size_t row, image; };
    const Row rows[] = {
        {8, 4, 16, 16, 32, 128}, {8, 4, 4, 4, 8, 8}, {8, 4, 1, 1, 8, 8}, {8, 4, 6, 2, 16, 16},  // 4 x 4 blocks of 8 bytes
        {4, 1, 16, 8, 64, 512},  {4, 1, 1, 1, 4, 4},  {16, 12, 13, 1, 32, 32},                 // plain texels, 12 x 12 blocks
    };
    for (const Row& r : rows)
    {
        const metal::CopyPitches p = metal::CopyRegionPitches(r.element, r.block, r.w, r.h);
        EXPECT_EQ(p.row, r.row) << r.element << " " << r.block << " " << r.w << "x" << r.h;
        EXPECT_EQ(p.image, r.image) << r.element << " " << r.block << " " << r.w << "x" << r.h;
    }
}

TEST_F(CopyTest, AWholeCopyCopiesEveryLevel)
{
    const std::vector<uint8_t> a = Chain(16, 8, 5, 1), b = Chain(16, 8, 5, 99);
    Upload(src, a, 16, 8, kFormatRGBA8_UNorm, 5);
    Upload(dst, b, 16, 8, kFormatRGBA8_UNorm, 5);
    d.device->CopyTexture(src, dst);
    d.Run();
    const std::shared_ptr<mtl::Texture> from = Native(src), to = Native(dst);
    ASSERT_EQ(to->levelCount(), 5);
    for (int level = 0; level < 5; ++level)
        EXPECT_EQ(Level(*to, level), Level(*from, level)) << level;
}

TEST_F(CopyTest, OneLevelCopyLeavesTheOtherLevels)
{
    const std::vector<uint8_t> a = Chain(8, 8, 4, 3), b = Chain(8, 8, 4, 50);
    Upload(src, a, 8, 8, kFormatRGBA8_UNorm, 4);
    Upload(dst, b, 8, 8, kFormatRGBA8_UNorm, 4);
    const std::shared_ptr<mtl::Texture> to = Native(dst);
    const std::vector<uint8_t> level0 = Level(*to, 0), level2 = Level(*to, 2);
    d.device->CopyTexture(src, 0, 1, 1, dst, 0, 1, 1);
    d.Run();
    EXPECT_EQ(Level(*to, 1), Level(*Native(src), 1));
    EXPECT_EQ(Level(*to, 0), level0);
    EXPECT_EQ(Level(*to, 2), level2);
}

// A region of a level, into another place of the destination; the CPU
// reference copies the same rows. The sRGB-into-linear pair copies as a
// view and a blit: the bytes go over unchanged.
TEST_F(CopyTest, RegionCopiesMatchACpuCopy)
{
    for (GraphicsFormat sourceFormat : {kFormatRGBA8_UNorm, kFormatRGBA8_SRGB})
    {
        const std::vector<uint8_t> a = Chain(16, 16, 1, 5), b = Chain(16, 16, 1, 77);
        Upload(src, a, 16, 16, sourceFormat, 1);
        Upload(dst, b, 16, 16, kFormatRGBA8_UNorm, 1);
        d.device->CopyTexture(src, 0, 0, 1, 2, 3, 0, 5, 4, 1, dst, 0, 0, 1, 9, 10, 0);
        d.Run();
        std::vector<uint8_t> expected = b;
        for (int y = 0; y < 4; ++y)
            std::memcpy(&expected[(size_t(10 + y) * 16 + 9) * 4], &a[(size_t(3 + y) * 16 + 2) * 4], 5 * 4);
        EXPECT_EQ(Level(*Native(dst), 0), expected) << int(sourceFormat);
    }
}

// Unrelated formats of one element size go through a buffer, level by
// level (a 1 x 1 last level included); the destination, made without the
// render-target usage, is re-made with it and entered under its id.
TEST_F(CopyTest, ThroughABufferEveryLevelAndTheIdGetsTheNewTexture)
{
    mtl::TextureDescriptor alpha = mtl::TextureDescriptor::Texture2D(mtl::kPixelFormatA8Unorm, 8, 4, true);
    alpha.storage = mtl::kStorageShared;
    std::shared_ptr<mtl::Texture> source = d.rig.device->NewTexture(alpha);
    ASSERT_EQ(source->levelCount(), 4);
    std::vector<std::vector<uint8_t>> bytes;
    for (int level = 0; level < 4; ++level)
    {
        std::vector<uint8_t>& image = source->Image(level, 0);
        for (size_t i = 0; i < image.size(); ++i)
            image[i] = uint8_t(level * 40 + i + 1);
        bytes.push_back(image);
    }
    mtl::TextureDescriptor red = alpha;
    red.format = mtl::kPixelFormatR8Unorm;
    std::shared_ptr<mtl::Texture> old = d.rig.device->NewTexture(red);
    ASSERT_EQ(old->desc.usage & mtl::kTextureUsageRenderTarget, 0u);
    d.device->GetTextures().AddCreatedTexture(src, source, d.device->GetResourceVersion());
    d.device->GetTextures().AddCreatedTexture(dst, old, d.device->GetResourceVersion());
    d.device->CopyTexture(src, dst);
    d.Run();
    const std::shared_ptr<mtl::Texture> now = Native(dst);
    ASSERT_NE(now, old);
    EXPECT_NE(now->desc.usage & mtl::kTextureUsageRenderTarget, 0u);
    for (int level = 0; level < 4; ++level)
        EXPECT_EQ(Level(*now, level), bytes[size_t(level)]) << level;
    EXPECT_TRUE(d.rig.device->ValidationErrors().empty());
}

// Our Metal layer records draws rather than shading them: what is checked
// is each level's pass and the draw a copy needs (the source level
// sampled, in its own format, by a pipeline of the destination's format
// that does not blend).
TEST_F(CopyTest, AWholeCopyBetweenRenderableFormatsDrawsEveryLevelIntoANewRenderTarget)
{
    const std::vector<uint8_t> a = Chain(8, 8, 3, 5), b = Chain(8, 8, 3, 77);
    Upload(src, a, 8, 8, kFormatRGBA8_SRGB, 3);
    Upload(dst, b, 8, 8, kFormatRGBA8_UNorm, 3);
    const std::shared_ptr<mtl::Texture> before = Native(dst);
    ASSERT_EQ(before->desc.usage & mtl::kTextureUsageRenderTarget, 0u);
    d.rig.device->SetCallLogEnabled(true);
    d.device->CopyTexture(src, dst);
    std::shared_ptr<mtl::CommandBuffer> buffer = d.device->GetContext().GetCommandBuffer(false);
    ASSERT_NE(buffer, nullptr);
    d.Run();
    d.rig.device->SetCallLogEnabled(false);

    const std::shared_ptr<mtl::Texture> now = Native(dst);
    ASSERT_NE(now, before) << "re-made with render-target usage and entered under its id";
    EXPECT_NE(now->desc.usage & mtl::kTextureUsageRenderTarget, 0u);
    const std::vector<mtl::RecordedWork> work = buffer->Work();
    ASSERT_EQ(work.size(), 3u) << "one draw per level";
    for (int level = 0; level < 3; ++level)
    {
        const mtl::RecordedWork& w = work[size_t(level)];
        ASSERT_NE(w.renderPipeline, nullptr);
        EXPECT_EQ(w.renderPipeline->desc.colorAttachments[0].pixelFormat, mtl::kPixelFormatRGBA8Unorm);
        EXPECT_FALSE(w.renderPipeline->desc.colorAttachments[0].blendingEnabled);
        EXPECT_EQ(w.kind, mtl::RecordedWork::kDrawIndexed);
        EXPECT_EQ(w.indexCount, 6u) << "a full-target quad";
        const std::shared_ptr<mtl::Texture>& sampled = w.fragment->textures[0];
        ASSERT_NE(sampled, nullptr);
        EXPECT_EQ(sampled->pixelFormat(), mtl::kPixelFormatRGBA8Unorm_sRGB) << "sampled in its own format: the draw converts";
        EXPECT_EQ(sampled->width(), 8 >> level) << level;
        // The viewport of a full level.
        EXPECT_EQ(w.viewport[2], double(8 >> level)) << level;
    }
    const std::vector<std::string> log = buffer->Log();
    EXPECT_EQ(std::count(log.begin(), log.end(), "load color0 dontCare"), 3) << "every level drawn whole";
    // The source's bytes are untouched; the destination's levels were drawn
    // (our layer leaves a don't-care pass's poison where a GPU would shade).
    EXPECT_EQ(Level(*Native(src), 0), std::vector<uint8_t>(a.begin(), a.begin() + 8 * 8 * 4));
    for (int level = 0; level < 3; ++level)
        EXPECT_EQ(Level(*now, level)[0], mtl::kPoisonPattern[0]) << level;
    EXPECT_TRUE(d.rig.device->ValidationErrors().empty()) << d.rig.device->ValidationErrors().front();
}

TEST_F(CopyTest, TheSamePairCopiedAsARegionIsBlittedThroughAView)
{
    const std::vector<uint8_t> a = Chain(4, 4, 1, 5), b = Chain(4, 4, 1, 77);
    Upload(src, a, 4, 4, kFormatRGBA8_SRGB, 1);
    Upload(dst, b, 4, 4, kFormatRGBA8_UNorm, 1);
    std::shared_ptr<mtl::CommandBuffer> buffer = d.device->GetContext().GetCommandBuffer(true);
    d.device->CopyTexture(src, 0, 0, 0, 0, 0, 0, 4, 4, 1, dst, 0, 0, 0, 0, 0, 0);
    d.Run();
    EXPECT_TRUE(buffer->Work().empty()) << "no draw";
    EXPECT_EQ(Level(*Native(dst), 0), a) << "the bytes as they are";
}

TEST_F(CopyTest, MissingTexturesCopyNothing)
{
    const std::vector<uint8_t> b = Chain(4, 4, 1, 77);
    Upload(dst, b, 4, 4, kFormatRGBA8_UNorm, 1);
    d.device->CopyTexture(src, dst);  // the source id has no texture
    d.device->CopyTexture(nullptr, Native(dst));
    d.Run();
    EXPECT_EQ(Level(*Native(dst), 0), b);
}

struct BufferCopyTest : CopyTest
{
    BufferMetal* Make(uint64_t size, uint32_t target)
    {
        GfxBufferDesc desc;
        desc.size = size;
        desc.target = GfxBufferTarget(target);
        desc.mode = kGfxBufferModeImmutable;
        GfxBuffer* b = d.device->AllocateBufferInternal(desc);
        d.device->InitializeBufferInternal(b, nullptr, kGfxUpdateBufferConsumeNow);
        buffers.push_back(b);
        return static_cast<BufferMetal*>(b);
    }
    static std::vector<uint8_t> Bytes(BufferMetal& b)
    {
        BufferMetal::MetalVersionedBuffer* v = b.GetCurrentVersionBuffer();
        const uint8_t* p = v->storage.GetCPUAddress();
        return std::vector<uint8_t>(p, p + v->storage.size);
    }
};

// 64 bytes after each buffer's counter; both counters stay as they were.
TEST_F(BufferCopyTest, BuffersWithCountersCopyTheirDataAfterTheCounters)
{
    BufferMetal* from = Make(64, 0x10 | kGfxBufferTargetAppendCounterKinds);
    BufferMetal* to = Make(64, 0x10 | kGfxBufferTargetAppendCounterKinds);
    ASSERT_EQ(from->GetCounterPrefix(), 4u);
    std::vector<uint8_t> data(64);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(0x80 + i);
    from->SetData(data.data(), 0, 0);
    from->SetCounterValue(11);
    to->SetCounterValue(22);
    d.device->CopyBuffer(from, to);
    EXPECT_TRUE(to->GetCurrentVersionBuffer()->gpuWritten);
    d.Run();
    const std::vector<uint8_t> bytes = Bytes(*to);
    uint32_t counter;
    std::memcpy(&counter, bytes.data(), 4);
    EXPECT_EQ(counter, 22u);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 4, bytes.end()), data);
}

TEST_F(BufferCopyTest, ASmallerDestinationIsRefused)
{
    BufferMetal* from = Make(64, 0x10);
    BufferMetal* to = Make(32, 0x10);
    const std::vector<uint8_t> before = Bytes(*to);
    ScopedLogCapture log;
    d.device->CopyBuffer(from, to);
    d.device->CopyBuffer(nullptr, to);
    d.Run();
    EXPECT_TRUE(log.Contains("smaller than the source"));
    EXPECT_EQ(Bytes(*to), before);
}
} // namespace TextureCopyMetalTestsFile
