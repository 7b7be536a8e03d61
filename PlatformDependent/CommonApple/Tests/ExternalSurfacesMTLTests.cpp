// Engine surfaces over the host's Metal textures, on the Metal device over
// our in-memory Metal: created and updated in place, the colour form's
// resolve texture and display record, the depth form's stencil texture,
// the memoryless flag, the refusals, and the drawable-size hand-off.
#include "PlatformDependent/CommonApple/ExternalSurfacesMTL.h"

#include "Platform/Metal/Metal.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/metal/GfxDeviceMetal.h"
#include "Runtime/GfxDevice/metal/Tests/MetalTestRig.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <gtest/gtest.h>

namespace ExternalSurfacesMTLTestsFile
{
using metaltestrig::MetalHostRig;

struct ExternalSurfacesMTLTest : testing::Test
{
    // The initialiser uses rig, which works because rig is declared before device and members are
    // constructed in the order of their declaration.
    ExternalSurfacesMTLTest() : device(ZELTO_NEW_ALIGNED(GfxDeviceMetal, kMemGfxDevice, 64)(rig.Caps())) {}
    // The surfaces go back through the device that made them, so they are released before the
    // device is deleted. The rig is a member and is destroyed after this body, so it outlives the
    // device. The drawable-size setter is global and is cleared so that the next test starts
    // without one.
    ~ExternalSurfacesMTLTest() override
    {
        for (RenderSurfaceBase* surface : made)
            device->DeallocRenderSurface(surface);
        rig.device->ResumeGpu();
        ZELTO_DELETE(device, kMemGfxDevice);
        SetDrawableSizeUpdaterMTL(nullptr);
    }
    // Makes a host texture usable as a render target. The caller's shared pointer is an owner of
    // its own, next to whatever a surface holds, which lets a test count the references.
    std::shared_ptr<mtl::Texture> Texture(int width, int height, mtl::PixelFormat format, mtl::StorageMode storage = mtl::kStorageShared)
    {
        mtl::TextureDescriptor d = mtl::TextureDescriptor::Texture2D(format, width, height, false);
        d.usage = mtl::kTextureUsageRenderTarget;
        d.storage = storage;
        return rig.device->NewTexture(d);
    }
    // Records a surface for release by the destructor and hands it back, so that calls can be
    // wrapped in place. Null is passed through unrecorded, and a surface met twice is recorded
    // once, since an update in place returns the same pointer and a second entry would release it
    // twice.
    RenderSurfaceBase* Keep(RenderSurfaceBase* surface)
    {
        if (surface != nullptr && std::find(made.begin(), made.end(), surface) == made.end())
            made.push_back(surface);
        return surface;
    }
    static RenderSurfaceDesc Desc(int width, int height, int samples = 1, bool backBuffer = true)
    {
        RenderSurfaceDesc desc;
        desc.width = width;
        desc.height = height;
        desc.samples = samples;
        desc.backBuffer = backBuffer;
        return desc;
    }

    // Has to stay above device: the device is built from the rig's capabilities.
    MetalHostRig rig;
    GfxDeviceMetal* device;
    std::vector<RenderSurfaceBase*> made;
};

TEST_F(ExternalSurfacesMTLTest, AColourSurfaceWrapsTheHostsTextureAndIsUpdatedInPlace)
{
    const std::shared_ptr<mtl::Texture> first = Texture(32, 16, mtl::kPixelFormatBGRA8Unorm);
    const RenderSurfaceDesc desc = Desc(32, 16, 1);
    RenderSurfaceBase* surface = Keep(ZeltoCreateExternalSurfaceMTL(nullptr, 1, first, &desc));
    ASSERT_NE(surface, nullptr);
    // The fields checked through this cast exist only in the Metal form of a surface; the cast
    // itself is unchecked and relies on the fixture's device being the Metal one.
    auto* real = static_cast<RenderSurfaceMetal*>(surface);
    EXPECT_EQ(real->texture, first);
    EXPECT_TRUE(surface->colorSurface);
    EXPECT_TRUE(surface->backBuffer);
    EXPECT_EQ(surface->width, 32);
    EXPECT_EQ(surface->height, 16);
    EXPECT_EQ(surface->flags & kSurfaceCreateMemoryless, 0u);
    ASSERT_TRUE(surface->textureID.IsValid());
    // Kept from before the update, to show below that whoever holds the ID can go on using it
    // after the host has re-made its buffers.
    const TextureID id = surface->textureID;

    // The host's buffers were re-made at another size: same surface, same ID.
    const std::shared_ptr<mtl::Texture> second = Texture(64, 48, mtl::kPixelFormatBGRA8Unorm);
    // Differs from the first description in size, sample count and the back-buffer flag, so a
    // field left over from the old description would show.
    const RenderSurfaceDesc larger = Desc(64, 48, 4, false);
    EXPECT_EQ(ZeltoCreateExternalSurfaceMTL(surface, 1, second, &larger), surface);
    EXPECT_EQ(real->texture, second);
    EXPECT_EQ(surface->textureID, id);
    EXPECT_EQ(surface->width, 64);
    EXPECT_EQ(surface->height, 48);
    EXPECT_EQ(surface->samples, 4);
    EXPECT_FALSE(surface->backBuffer);
    // A count of one means that only the local pointer is left: the surface gave up its reference
    // when it took the second texture.
    EXPECT_EQ(first.use_count(), 1) << "the first texture is no longer held";
}

TEST_F(ExternalSurfacesMTLTest, TheColourAndDepthFormsHoldTheirSecondTextures)
{
    const RenderSurfaceDesc desc = Desc(8, 8, 4);
    const std::shared_ptr<mtl::Texture> color = Texture(8, 8, mtl::kPixelFormatBGRA8Unorm);
    const std::shared_ptr<mtl::Texture> resolve = Texture(8, 8, mtl::kPixelFormatBGRA8Unorm);
    // Only the address of this variable matters. It plays the host's display record, and the test
    // compares pointers without looking behind them.
    int record = 0;
    RenderSurfaceBase* colorSurface = Keep(ZeltoCreateExternalColorSurfaceMTL(nullptr, color, resolve, &desc, &record));
    ASSERT_NE(colorSurface, nullptr);
    EXPECT_EQ(static_cast<RenderSurfaceMetal*>(colorSurface)->resolveTexture, resolve);
    EXPECT_EQ(static_cast<RenderSurfaceMetal*>(colorSurface)->displaySurface, &record);
    EXPECT_TRUE(colorSurface->colorSurface);

    const std::shared_ptr<mtl::Texture> depth = Texture(8, 8, mtl::kPixelFormatDepth32Float_Stencil8);
    // The format carries depth and stencil together, so the same texture is passed for both roles
    // and both fields must end up pointing at it.
    RenderSurfaceBase* depthSurface = Keep(ZeltoCreateExternalDepthSurfaceMTL(nullptr, depth, depth, &desc));
    ASSERT_NE(depthSurface, nullptr);
    EXPECT_FALSE(depthSurface->colorSurface);
    EXPECT_EQ(static_cast<RenderSurfaceMetal*>(depthSurface)->texture, depth);
    EXPECT_EQ(static_cast<RenderSurfaceMetal*>(depthSurface)->stencilTexture, depth);
    EXPECT_NE(depthSurface->textureID, colorSurface->textureID);
}

TEST_F(ExternalSurfacesMTLTest, AMemorylessTextureMakesAMemorylessSurfaceOnlyWhereSupported)
{
    const RenderSurfaceDesc desc = Desc(8, 8);
    const std::shared_ptr<mtl::Texture> memoryless = Texture(8, 8, mtl::kPixelFormatDepth32Float, mtl::kStorageMemoryless);
    // The texture is memoryless in both rounds and only the capability changes. The flag therefore
    // has to stay clear in the first round and be set in the second.
    for (const bool supported : {false, true})
    {
        GetGraphicsCaps().hasMemorylessRenderTargets = supported;
        RenderSurfaceBase* surface = Keep(ZeltoCreateExternalSurfaceMTL(nullptr, 0, memoryless, &desc));
        ASSERT_NE(surface, nullptr);
        EXPECT_EQ((surface->flags & kSurfaceCreateMemoryless) != 0, supported);
    }
    // With support on, a texture in shared storage must still give no flag, which shows that the
    // capability alone does not set it.
    GetGraphicsCaps().hasMemorylessRenderTargets = true;
    const std::shared_ptr<mtl::Texture> shared = Texture(8, 8, mtl::kPixelFormatDepth32Float);
    EXPECT_EQ(Keep(ZeltoCreateExternalSurfaceMTL(nullptr, 0, shared, &desc))->flags & kSurfaceCreateMemoryless, 0u);
    // The capabilities are global, so the value changed here is reset for the tests that follow.
    ResetGraphicsCapsForTests();
}

TEST_F(ExternalSurfacesMTLTest, ANullDescriptionMakesNothing)
{
    // Here the texture is a good one, so the missing description is the reason for the refusal.
    // The two calls below pass null throughout and must return null as well.
    EXPECT_EQ(ZeltoCreateExternalSurfaceMTL(nullptr, 1, Texture(4, 4, mtl::kPixelFormatBGRA8Unorm), nullptr), nullptr);
    EXPECT_EQ(ZeltoCreateExternalColorSurfaceMTL(nullptr, nullptr, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(ZeltoCreateExternalDepthSurfaceMTL(nullptr, nullptr, nullptr, nullptr), nullptr);
}

TEST_F(ExternalSurfacesMTLTest, TheDrawableSizeGoesThroughTheHostsSetter)
{
    // Static because the setter installed below captures nothing. A static is initialised only
    // once per process, so the assignment that follows clears it again when the test is repeated.
    static void* s_Updated = nullptr;
    s_Updated = nullptr;
    int record = 0;
    ZeltoUpdateDrawableSize(&record);  // no setter yet: nothing happens
    // Installing a setter returns the one it replaces, and null here confirms that none was
    // present during the call above.
    EXPECT_EQ(SetDrawableSizeUpdaterMTL([](void* surface) { s_Updated = surface; }), nullptr);
    ZeltoUpdateDrawableSize(nullptr);
    EXPECT_EQ(s_Updated, nullptr);
    ZeltoUpdateDrawableSize(&record);
    EXPECT_EQ(s_Updated, &record);
}

TEST(ExternalSurfacesMTLWithoutDevice, SurfaceCallsAreRefusedAndLogged)
{
    ScopedLogCapture log;
    // The description is present, so the refusal is not the one for a null description; the log
    // line checked below names the missing device as the reason.
    const RenderSurfaceDesc desc;
    EXPECT_EQ(ZeltoCreateExternalSurfaceMTL(nullptr, 1, nullptr, &desc), nullptr);
    EXPECT_TRUE(log.Contains("ZeltoCreateExternalSurfaceMTL: no Metal graphics device"));
}
} // namespace ExternalSurfacesMTLTestsFile
