// Metal textures: reuse of a version against a new one, the safe-version
// clean-up, shared textures, deletion and re-upload, conversion of
// three-channel data, refused uploads, and surfaces' sample counts.
#include "Runtime/GfxDevice/metal/TexturesMetal.h"

#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/metal/RenderPassMetal.h"
#include "Runtime/GfxDevice/metal/RenderSurfacesMetal.h"
#include "Runtime/GfxDevice/metal/Tests/MetalTestSurfaces.h"
#include "Runtime/Graphics/Format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace TexturesMetalTestsFile
{
using metaltestsurfaces::SurfaceDevice;

struct MetalTextureTest : testing::Test
{
    MetalTextureTest() : id(d.device->CreateTextureID()) {}
    ~MetalTextureTest() override
    {
        d.device->DeleteTexture(id);
        d.device->FreeTextureID(id);
    }
    TexturesMetal& Textures() { return d.device->GetTextures(); }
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

TEST_F(MetalTextureTest, ASecondUploadAtTheSameVersionWritesIntoTheSameTexture)
{
    const std::vector<uint8_t> a = Pixels(256, 256, 1), b = Pixels(256, 256, 7);
    const uint64_t v = d.device->GetResourceVersion();
    ASSERT_TRUE(Textures().UploadTexture2D(id, kTexDim2D, a.data(), a.size(), 256, 256, kFormatRGBA8_UNorm, 1, v));
    const std::shared_ptr<mtl::Texture> first = TexturesMetal::QueryMetalTexture(id, v);
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(Textures().UploadTexture2D(id, kTexDim2D, b.data(), b.size(), 256, 256, kFormatRGBA8_UNorm, 1, v));
    EXPECT_EQ(TexturesMetal::QueryMetalTexture(id, v), first);
    EXPECT_EQ(Textures().GetCreatedTextureCount(), 1u);
    EXPECT_EQ(SurfaceDevice::Pixel(*first, 0, 0), std::vector<uint8_t>(b.begin(), b.begin() + 4));
    EXPECT_EQ(d.device->GetNativeTexturePointer(id), first.get());
}

TEST_F(MetalTextureTest, AnUploadAtANewVersionMakesANewVersionFreedOnceSafe)
{
    const std::vector<uint8_t> a = Pixels(16, 16, 1);
    const uint64_t v1 = 10, v2 = 11;
    ASSERT_TRUE(Textures().UploadTexture2D(id, kTexDim2D, a.data(), a.size(), 16, 16, kFormatRGBA8_UNorm, 1, v1));
    const std::shared_ptr<mtl::Texture> old = TexturesMetal::QueryMetalTexture(id, v1);
    ASSERT_TRUE(Textures().UploadTexture2D(id, kTexDim2D, a.data(), a.size(), 16, 16, kFormatRGBA8_UNorm, 1, v2));
    const std::shared_ptr<mtl::Texture> young = TexturesMetal::QueryMetalTexture(id, v2);
    EXPECT_NE(old, young);
    EXPECT_EQ(TexturesMetal::QueryMetalTexture(id, v1), old) << "the GPU at the older version still sees the old texture";
    EXPECT_EQ(Textures().DestroyUnusedTextureVersions(v1 - 1), 0u) << "work before the old version may still run";
    EXPECT_EQ(Textures().DestroyUnusedTextureVersions(v2), 1u);
    EXPECT_EQ(TexturesMetal::QueryMetalTexture(id, v1), young);
}

TEST_F(MetalTextureTest, ATextureSharedWithANewerVersionIsNeverReused)
{
    const std::vector<uint8_t> a = Pixels(8, 8, 1);
    const uint64_t v = 20;
    ASSERT_TRUE(Textures().UploadTexture2D(id, kTexDim2D, a.data(), a.size(), 8, 8, kFormatRGBA8_UNorm, 1, v));
    TexturesMetal::MetalTexture* record = TexturesMetal::FindVersion(id, v);
    ASSERT_NE(record, nullptr);
    record->MarkAsShared(); // share count 2: a newer version holds it too
    int32_t* count = record->shareCount;
    const std::shared_ptr<mtl::Texture> shared = record->texture;
    ASSERT_TRUE(Textures().UploadTexture2D(id, kTexDim2D, a.data(), a.size(), 8, 8, kFormatRGBA8_UNorm, 1, v));
    EXPECT_NE(TexturesMetal::QueryMetalTexture(id, v), shared);
    // A different size is a new texture too.
    const std::vector<uint8_t> big = Pixels(16, 8, 1);
    const size_t before = Textures().GetCreatedTextureCount();
    ASSERT_TRUE(Textures().UploadTexture2D(id, kTexDim2D, big.data(), big.size(), 16, 8, kFormatRGBA8_UNorm, 1, v));
    EXPECT_EQ(Textures().GetCreatedTextureCount(), before + 1);
    --*count; // the other holder lets go; the clean-up frees the counter
}

TEST_F(MetalTextureTest, DeletingAndUploadingAgainBeforeTheCleanUpKeepsTheId)
{
    const std::vector<uint8_t> a = Pixels(4, 4, 1);
    const uint64_t v = 30;
    ASSERT_TRUE(Textures().UploadTexture2D(id, kTexDim2D, a.data(), a.size(), 4, 4, kFormatRGBA8_UNorm, 1, v));
    Textures().DeleteTexture(id, v);
    EXPECT_EQ(TexturesMetal::QueryMetalTexture(id, v), nullptr);
    ASSERT_TRUE(Textures().UploadTexture2D(id, kTexDim2D, a.data(), a.size(), 4, 4, kFormatRGBA8_UNorm, 1, v));
    EXPECT_FALSE(VersionedTextureIdMap::IsDelayDeleted(id));
    Textures().DestroyUnusedTextureVersions(v + 5);
    EXPECT_NE(TexturesMetal::QueryMetalTexture(id, v + 5), nullptr);
    // Deleted for good: gone after the clean-up.
    Textures().DeleteTexture(id, v + 5);
    Textures().DestroyUnusedTextureVersions(v + 5);
    EXPECT_EQ(VersionedTextureIdMap::GetNewestTexture(id), nullptr);
}

TEST_F(MetalTextureTest, ThreeChannelDataIsConvertedAndLevelsFollowTheSource)
{
    // 2 x 2 RGB, then its 1 x 1 level.
    const std::vector<uint8_t> rgb = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 1, 2, 3};
    ASSERT_TRUE(Textures().UploadTexture2D(id, kTexDim2D, rgb.data(), rgb.size(), 2, 2, kFormatRGB8_UNorm, 2, 40));
    const std::shared_ptr<mtl::Texture> t = TexturesMetal::QueryMetalTexture(id, 40);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->levelCount(), 2);
    EXPECT_EQ(SurfaceDevice::Pixel(*t, 1, 0), (std::vector<uint8_t>{40, 50, 60, 255}));
    EXPECT_EQ(SurfaceDevice::Pixel(*t, 0, 0, 1), (std::vector<uint8_t>{1, 2, 3, 255}));
}

TEST_F(MetalTextureTest, RefusedUploadsLeaveTheIdAlone)
{
    const std::vector<uint8_t> a = Pixels(8, 8, 1);
    EXPECT_FALSE(Textures().UploadTexture2D(id, kTexDim2D, a.data(), a.size(), 0, 8, kFormatRGBA8_UNorm, 1, 50)) << "width 0";
    EXPECT_FALSE(Textures().UploadTexture2D(id, kTexDim2D, a.data(), a.size() - 1, 8, 8, kFormatRGBA8_UNorm, 1, 50)) << "short data";
    EXPECT_FALSE(Textures().UploadTextureCube(id, a.data(), a.size(), a.size(), 8, kFormatRGBA8_UNorm, 1, 50)) << "one face of six";
    EXPECT_EQ(VersionedTextureIdMap::GetNewestTexture(id), nullptr);
    EXPECT_FALSE(Textures().UploadTextureSubData2D(id, a.data(), a.size(), 0, 0, 0, 2, 2, kFormatRGBA8_UNorm, 50)) << "no texture";
}

TEST_F(MetalTextureTest, SubRectanglesAndCubeFacesLandWhereTheyBelong)
{
    std::vector<uint8_t> faces(6 * 4 * 4 * 4);
    for (size_t f = 0; f < 6; ++f)
        for (size_t i = 0; i < 64; ++i)
            faces[f * 64 + i] = uint8_t(f * 10);
    ASSERT_TRUE(Textures().UploadTextureCube(id, faces.data(), faces.size(), 64, 4, kFormatRGBA8_UNorm, 1, 60));
    const std::shared_ptr<mtl::Texture> cube = TexturesMetal::QueryMetalTexture(id, 60);
    ASSERT_NE(cube, nullptr);
    EXPECT_EQ(SurfaceDevice::Pixel(*cube, 0, 0, 0, 4)[0], 40);

    TextureID flat = d.device->CreateTextureID();
    const std::vector<uint8_t> zeros(64, 0), patch = {9, 9, 9, 9};
    ASSERT_TRUE(Textures().UploadTexture2D(flat, kTexDim2D, zeros.data(), zeros.size(), 4, 4, kFormatRGBA8_UNorm, 1, 60));
    ASSERT_TRUE(Textures().UploadTextureSubData2D(flat, patch.data(), patch.size(), 0, 2, 3, 1, 1, kFormatRGBA8_UNorm, 60));
    const std::shared_ptr<mtl::Texture> t = TexturesMetal::QueryMetalTexture(flat, 60);
    EXPECT_EQ(SurfaceDevice::Pixel(*t, 2, 3), patch);
    EXPECT_EQ(SurfaceDevice::Pixel(*t, 3, 3), (std::vector<uint8_t>{0, 0, 0, 0}));
    Textures().DeleteTexture(flat, 60);
    d.device->FreeTextureID(flat);
}

TEST_F(MetalTextureTest, MemorylessTexturesAreNotRecorded)
{
    mtl::TextureDescriptor desc = mtl::TextureDescriptor::Texture2D(mtl::kPixelFormatRGBA8Unorm, 4, 4, false);
    desc.usage = mtl::kTextureUsageRenderTarget;
    desc.storage = mtl::kStorageMemoryless;
    std::shared_ptr<mtl::Texture> memoryless = d.rig.device->NewTexture(desc);
    ASSERT_NE(memoryless, nullptr);
    Textures().AddCreatedTexture(id, memoryless, 70);
    EXPECT_EQ(VersionedTextureIdMap::GetNewestTexture(id), nullptr);
}

TEST_F(MetalTextureTest, PVRTCCubeMapsKeepNoLevelBelowSixteen)
{
    EXPECT_EQ(metal::UploadMipCount(64, 64, 1, 7, kFormatRGBA_PVRTC_2BPP_UNorm, kTexDimCUBE), 3);
    EXPECT_EQ(metal::UploadMipCount(64, 64, 1, 7, kFormatRGBA8_UNorm, kTexDimCUBE), 7);
    EXPECT_EQ(metal::UploadMipCount(4, 4, 1, 7, kFormatRGBA8_UNorm, kTexDim2D), 3);
}

// ---- surfaces ----

TEST(RenderSurfacesMetal, SampleCountTable)
{
    metaltestrig::MetalHostRig rig;
    rig.device->supportedSampleCounts = {1, 2, 4};
    metal::g_Device = rig.device;
    struct Case { TextureDimension dim; int asked; int expected; };
    const Case cases[] = {{kTexDim2D, 0, 1}, {kTexDim2D, 1, 1}, {kTexDim2D, 2, 2}, {kTexDim2D, 3, 4}, {kTexDim2D, 4, 4},
                          {kTexDim2D, 8, 4}, {kTexDim3D, 4, 1}, {kTexDimCUBE, 2, 1}, {kTexDim2DArray, 4, 1}};
    for (const Case& c : cases)
        EXPECT_EQ(metal::SupportedAASampleCount(c.dim, c.asked), c.expected) << int(c.dim) << " x" << c.asked;
}

TEST(RenderSurfacesMetal, SurfacesGetTheirTexturesAndLinearFormats)
{
    SurfaceDevice d;
    RenderSurfaceMetal* srgb = d.Color(4, 4, 1, kFormatRGBA8_SRGB);
    EXPECT_EQ(srgb->colorFormat, int32_t(kFormatRGBA8_UNorm));
    RenderSurfaceMetal* kept = d.Color(4, 4, 1, kFormatRGBA8_SRGB, kSurfaceCreateSRGB);
    EXPECT_EQ(kept->colorFormat, int32_t(kFormatRGBA8_SRGB));
    RenderSurfaceMetal* volume = d.Color(4, 4, 4, kFormatRGBA8_UNorm, 0, kTexDim3D, 2);
    EXPECT_EQ(volume->samples, 1) << "3D surfaces are not multisampled";
    EXPECT_EQ(volume->resolveTexture, nullptr);
    RenderSurfaceMetal* dummy = d.Color(4, 4, 1, kFormatRGBA8_UNorm, kSurfaceCreateNeverUsed);
    EXPECT_EQ(dummy->texture, nullptr);
    RenderSurfaceMetal* depth = d.Depth(8, 8);
    ASSERT_NE(depth->texture, nullptr);
    EXPECT_EQ(depth->stencilTexture, depth->texture);
    metal::SetRenderSurfaceName(*d.Color(2, 2, 2), "Target");
    EXPECT_EQ(d.surfaces.back()->colorSurface, true);
    const auto* named = static_cast<RenderSurfaceMetal*>(d.surfaces.back());
    EXPECT_EQ(named->texture->label, "Target MSAA");
    EXPECT_EQ(named->resolveTexture->label, "Target MSAA resolved");
}

TEST(RenderSurfacesMetal, AMultisampledDepthWithoutDepthResolveHoldsOnlyASingleSampleTexture)
{
    SurfaceDevice d([](metal::MetalCaps& caps) { caps.depthMultisampleResolve = false; });
    auto* s = static_cast<RenderSurfaceMetal*>(d.device->AllocRenderSurface(false));
    SurfaceDevice::Fill(*s, 8, 8, 4, 0, kTexDim2D, 1);
    s->surfaceFlags = 0x4;
    d.device->CreateDepthRenderSurfacePlatform(s, kDepthFormatMin24bits_Stencil);
    d.surfaces.push_back(s);
    EXPECT_EQ(s->texture, nullptr);
    ASSERT_NE(s->resolveTexture, nullptr);
    EXPECT_EQ(s->resolveTexture->desc.sampleCount, 1);
    EXPECT_EQ(metal::PixelFormat(s), uint32_t(s->resolveTexture->pixelFormat()));
}

TEST(RenderSurfacesMetal, ResizingTwiceByTheSameScaleRemakesTheTexturesOnceAndFlushesOnce)
{
    SurfaceDevice d;
    struct CapsGuard
    {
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
    d.device->ResizeRenderSurface(s, 0.5f, 0.5f);
    const std::shared_ptr<mtl::Texture> after = s->texture;
    ASSERT_NE(after, nullptr);
    EXPECT_NE(after, before);
    EXPECT_EQ(after->width(), 32);
    EXPECT_EQ(after->height(), 16);
    EXPECT_EQ(after->label, "Scaled");
    EXPECT_TRUE(s->justCreated) << "cleared by its next pass";
    EXPECT_EQ(s->loadAction, kGfxRTLoadActionClear);
    d.device->GetContext().GetCommandBuffer(true);
    d.device->ResizeRenderSurface(s, 0.5f, 0.5f);
    EXPECT_EQ(s->texture, after) << "the same size again changes nothing";
    const std::vector<std::string> log = d.rig.device->CallLog();
    EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& line) { return line.rfind("commit", 0) == 0; }), 1)
        << "one flush, on the first resize";
    // The next pass over it clears it instead of leaving poison.
    d.device->SetRenderTargetsImpl(SurfaceDevice::Setup(s, nullptr, kGfxRTLoadActionDontCare, kGfxRTStoreActionStore));
    metal::PrepareRenderTargetIfNeeded(*d.device);
    d.Run();
    EXPECT_EQ(SurfaceDevice::Pixel(*s->texture, 1, 1), (std::vector<uint8_t>{0, 0, 0, 0}));
}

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
} // namespace TexturesMetalTestsFile
