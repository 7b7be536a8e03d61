// The final blit onto a target texture: the letterbox rectangle, the load
// action and viewport it records, the opaque black it leaves around the
// band, a pipeline kept for a target of the same pixel format, and sources
// that cannot be blitted.
#include "Runtime/GfxDevice/metal/BlitMetal.h"

#include "Platform/Metal/Metal.h"
#include "Runtime/GfxDevice/metal/Tests/MetalTestSurfaces.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace BlitMetalTestsFile
{
using metaltestsurfaces::SurfaceDevice;

// Shared storage lets the CPU read a target's pixels back after the frame, and asking for both
// usages lets one helper make the sampled source as well as the rendered target.
std::shared_ptr<mtl::Texture> MakeTexture(mtl::Device& device, int width, int height, mtl::PixelFormat format = mtl::kPixelFormatRGBA8Unorm,
                                          mtl::TextureType type = mtl::kTextureType2D)
{
    mtl::TextureDescriptor d = mtl::TextureDescriptor::Texture2D(format, width, height, false);
    d.type = type;
    d.storage = mtl::kStorageShared;
    d.usage = mtl::kTextureUsageShaderRead | mtl::kTextureUsageRenderTarget;
    return device.NewTexture(d);
}

struct BlitFixture : testing::Test
{
    // Runs the recorded passes; the draws of the frame.
    std::vector<mtl::RecordedWork> Run()
    {
        // The buffer is taken and held before the frame runs, so its recorded work can still be
        // read afterwards. A null buffer, when nothing was recorded, gives an empty list and not a
        // failure.
        std::shared_ptr<mtl::CommandBuffer> buffer = d.device->GetContext().GetCommandBuffer(false);
        d.Run();
        return buffer != nullptr ? buffer->Work() : std::vector<mtl::RecordedWork>();
    }
    // Declared before the quad, so it is destroyed after it: the pipeline, target and vertex
    // buffer the quad holds are released while the device still exists.
    SurfaceDevice d;
    metal::BlitFramebufferDrawQuad quad;
};

TEST_F(BlitFixture, AWideSourceIntoATallTargetIsLetterboxedOnOpaqueBlack)
{
    std::shared_ptr<mtl::Texture> source = MakeTexture(*d.rig.device, 192, 108);
    std::shared_ptr<mtl::Texture> target = MakeTexture(*d.rig.device, 108, 192, mtl::kPixelFormatBGRA8Unorm);
    // Must come before the blit: it stores the target in the quad and builds the pipeline for that
    // target's pixel format.
    ASSERT_TRUE(metal::InitializeBlitFramebuffer(quad, target));
    ASSERT_NE(quad.pipeline, nullptr);
    EXPECT_EQ(quad.pipeline->desc.label, "Final Blit");
    EXPECT_FALSE(quad.pipeline->desc.colorAttachments[0].blendingEnabled);
    metal::BlitFramebufferAtSliceAndLevel(quad, *d.device, source, 0, 0, 0, 0, true);
    const std::vector<mtl::RecordedWork> work = Run();
    ASSERT_EQ(work.size(), 1u);
    EXPECT_EQ(work[0].kind, mtl::RecordedWork::kDrawIndexed);
    EXPECT_EQ(work[0].indexCount, 6u);
    EXPECT_EQ(work[0].indexType, 0u);
    EXPECT_EQ(work[0].renderPipeline, quad.pipeline);
    EXPECT_EQ(work[0].fragment->textures[0], source);
    EXPECT_EQ(work[0].vertex->buffers[0], quad.vertexBuffer);
    EXPECT_DOUBLE_EQ(work[0].viewport[0], 0.0);
    // Fitting 192x108 into a width of 108 scales by 0.5625, so the height is 60.75, cut to 60. The
    // 132 rows left over are split evenly, which starts the band at (192 - 60) / 2 = 66.
    EXPECT_DOUBLE_EQ(work[0].viewport[1], 66.0);
    EXPECT_DOUBLE_EQ(work[0].viewport[2], 108.0);
    EXPECT_DOUBLE_EQ(work[0].viewport[3], 60.0);
    // Reads the same in RGBA and BGRA order, since the three colour bytes are equal and alpha is
    // last in both. Rows 0 and 191 lie outside the band of rows 66 to 125, so the draw cannot have
    // written them.
    const std::vector<uint8_t> black = {0, 0, 0, 0xFF};
    EXPECT_EQ(SurfaceDevice::Pixel(*target, 0, 0), black) << "cleared around the band";
    EXPECT_EQ(SurfaceDevice::Pixel(*target, 107, 191), black);
}

// The sizes differ but the shape does not: 16x8 and 32x16 are both 2:1, so the image covers the
// whole target. With no border to blacken, the old contents need neither loading nor clearing.
TEST_F(BlitFixture, TheSameSizeNeedsNoClearAndNoViewport)
{
    std::shared_ptr<mtl::Texture> source = MakeTexture(*d.rig.device, 16, 8);
    std::shared_ptr<mtl::Texture> target = MakeTexture(*d.rig.device, 32, 16);
    ASSERT_TRUE(metal::InitializeBlitFramebuffer(quad, target));
    metal::BlitFramebufferAtSliceAndLevel(quad, *d.device, source, 0, 0, 0, 0, true);
    const std::vector<mtl::RecordedWork> work = Run();
    ASSERT_EQ(work.size(), 1u);
    EXPECT_NE(SurfaceDevice::Pixel(*target, 0, 0), (std::vector<uint8_t>{0, 0, 0, 0xFF})) << "don't-care, not cleared";
    EXPECT_DOUBLE_EQ(work[0].viewport[1], 0.0);
    EXPECT_DOUBLE_EQ(work[0].viewport[3], 16.0) << "the pass's own viewport";
}

TEST_F(BlitFixture, ATargetOfTheSameFormatKeepsThePipelineAndAnotherFormatRebuildsIt)
{
    std::shared_ptr<mtl::Texture> a = MakeTexture(*d.rig.device, 8, 8);
    std::shared_ptr<mtl::Texture> b = MakeTexture(*d.rig.device, 4, 4);
    std::shared_ptr<mtl::Texture> c = MakeTexture(*d.rig.device, 4, 4, mtl::kPixelFormatBGRA8Unorm);
    ASSERT_TRUE(metal::InitializeBlitFramebuffer(quad, a));
    // Holding this reference keeps the first pipeline alive, so a rebuilt one cannot land at the
    // same address and the inequality below is meaningful.
    const std::shared_ptr<mtl::RenderPipelineState> first = quad.pipeline;
    ASSERT_TRUE(metal::InitializeBlitFramebuffer(quad, b));
    EXPECT_EQ(quad.pipeline, first);
    EXPECT_EQ(quad.target, b);
    ASSERT_TRUE(metal::InitializeBlitFramebuffer(quad, c));
    EXPECT_NE(quad.pipeline, first);
    EXPECT_EQ(quad.pipeline->desc.colorAttachments[0].pixelFormat, mtl::kPixelFormatBGRA8Unorm);
}

TEST_F(BlitFixture, SourcesThatCannotBeBlittedDrawNothing)
{
    std::shared_ptr<mtl::Texture> target = MakeTexture(*d.rig.device, 8, 8);
    // The quad is set up on a valid target, so the missing draws can come from the sources alone:
    // a null texture, then an id with no texture registered.
    ASSERT_TRUE(metal::InitializeBlitFramebuffer(quad, target));
    metal::BlitFramebufferAtSliceAndLevel(quad, *d.device, nullptr, 0, 0, 0, 0, false);
    metal::BlitFramebuffer(quad, *d.device, TextureID(987654), false); // no such texture
    EXPECT_TRUE(Run().empty());
}
} // namespace BlitMetalTestsFile
