// Display surfaces on Mesa's OpenGL ES: creation for equal and different
// target and system sizes, MSAA resolve, the scaled blit, present read back
// as pixels (quadrant colours, so a flip, a swapped channel or a wrong
// quadrant fails), depth formats, the texture cache's readable target and
// video sampling; and the Metal surfaces' bookkeeping on the stand-in
// objects.
#include "Classes/Tests/HostLayerTestSupport.h"
#include "Classes/UI/ZeltoView.h"
#include "Classes/Zelto/CVTextureCache.h"
#include "Classes/Zelto/GLESFunctions.h"
#include "Platform/CoreVideo/CoreVideo.h"
#include "Platform/Metal/MetalLayer.h"
#include "Platform/UIKit/Layer.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

// Its own namespace: test files share translation units in unity builds.
namespace DisplaySurfaceTestsFile
{

namespace
{
    using hostlayertest::HostLayerTest;
    using RGBA = std::array<uint8_t, 4>;

    // GL quadrants: bottom left red, bottom right green, top left blue,
    // top right white.
    constexpr RGBA kBottomLeft{255, 0, 0, 255};
    constexpr RGBA kBottomRight{0, 255, 0, 255};
    constexpr RGBA kTopLeft{0, 0, 255, 255};
    constexpr RGBA kTopRight{255, 255, 255, 255};

    // Gives the expected colour, with y counted upwards from the bottom as in OpenGL. In a 16x16
    // image, (7, 8) is left of the middle and in the upper half, so it is blue.
    RGBA Quadrant(int x, int y, int width, int height)
    {
        const bool right = x >= width / 2, top = y >= height / 2;
        return top ? (right ? kTopRight : kTopLeft) : (right ? kBottomRight : kBottomLeft);
    }

    // Rows are packed at four bytes a pixel: in a 16-pixel-wide image, (3, 2) starts at byte (2 *
    // 16 + 3) * 4 = 140. Red and blue swap places between the two layouts, so the image tells
    // where they are, while green is always byte 1 and alpha byte 3. The result is in RGBA order
    // for either layout.
    RGBA PixelAt(const uikit::LayerImage& image, int x, int y)
    {
        const uint8_t* p = image.pixels.data() + (size_t(y) * size_t(image.width) + size_t(x)) * 4;
        return RGBA{p[image.RedOffset()], p[1], p[image.BlueOffset()], p[3]};
    }

    class GLESSurfaceTest : public hostlayertest::GLESSurfaceFixture
    {
    protected:

        // Fills what the engine renders into with the four quadrants.
        void DrawQuadrants()
        {
            ZeltoDisplaySurfaceGLES* s = Surface();
            // Makes the surface's context current for the GL calls below and puts the former one
            // back when the function returns.
            EAGLContextSetCurrentAutoRestore scope(s);
            const zelto::GLESFunctions& gl = zelto::GL();
            const int w = int(s->engineBackbuffer.width), h = int(s->engineBackbuffer.height);
            // The engine's framebuffer may be the system, the target or the multisampled one, so
            // the drawing takes whichever the surface names.
            gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, s->engineBackbuffer.framebuffer);
            gl.Viewport(0, 0, w, h);
            // glClear respects the scissor box, so four clears paint four quadrants without a
            // shader.
            gl.Enable(GL_SCISSOR_TEST);
            const struct
            {
                int x, y;
                RGBA c;
            } quads[] = {{0, 0, kBottomLeft}, {w / 2, 0, kBottomRight}, {0, h / 2, kTopLeft}, {w / 2, h / 2, kTopRight}};
            for (const auto& q : quads)
            {
                gl.Scissor(q.x, q.y, w / 2, h / 2);
                // The channels are 0 or 255, which become exactly 0.0 or 1.0, so no rounding
                // enters the later exact comparisons.
                gl.ClearColor(q.c[0] / 255.0f, q.c[1] / 255.0f, q.c[2] / 255.0f, q.c[3] / 255.0f);
                gl.Clear(GL_COLOR_BUFFER_BIT);
            }
            // The scissor test also limits framebuffer blits. Left on, it would cut the resolve
            // and the scaled copy down to the last quadrant.
            gl.Disable(GL_SCISSOR_TEST);
        }

        // The order is fixed: draw into the engine's buffer, let the prepare step resolve and blit
        // as needed, present, then read what the layer shows.
        uikit::LayerImage PresentOnce()
        {
            DrawQuadrants();
            PreparePresentGLES(Surface());
            PresentGLES(Surface());
            return view->eaglLayer()->PresentedImage();
        }
    };

    TEST_F(GLESSurfaceTest, EqualSizesRenderStraightIntoTheSystemBufferAndPresentAsDrawn)
    {
        // The request equals the view's size in pixels, so no buffer is needed between the engine
        // and the screen.
        main->recreateSurface(Params(16, 16));
        ZeltoDisplaySurfaceGLES* s = Surface();
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->systemWidth, 16u);
        EXPECT_EQ(s->systemHeight, 16u);
        EXPECT_EQ(s->targetFB, 0u);
        EXPECT_EQ(s->msaaFB, 0u);
        EXPECT_NE(s->systemFB, 0u);
        // The engine draws straight into the system framebuffer, so the present has nothing to
        // copy.
        EXPECT_EQ(s->engineBackbuffer.framebuffer, s->systemFB);
        EXPECT_EQ(s->depthFormat, uint32_t(GL_DEPTH24_STENCIL8));
        EXPECT_EQ(view->eaglLayer()->DrawableWidth(), 16);
        // Mesa stores BGRA textures blue first: the screen takes the
        // camera's order, and the image says so.
        constexpr uint32_t kBGRA = 0x80E1; // GL_BGRA_EXT
        EXPECT_EQ(s->colorFormat, kBGRA);
        const bool blueFirst = s->colorFormat == kBGRA;
        // The system colour buffer is either a texture or a renderbuffer, never both: the order of
        // the channels decides which.
        EXPECT_EQ(s->systemColorTex != 0, blueFirst);
        EXPECT_EQ(s->systemColorRB != 0, !blueFirst);

        const uikit::LayerImage image = PresentOnce();
        ASSERT_EQ(image.width, 16);
        ASSERT_EQ(image.height, 16);
        EXPECT_EQ(image.presentCount, 1u);
        EXPECT_EQ(image.format, blueFirst ? uikit::LayerPixelFormat::kBGRA8 : uikit::LayerPixelFormat::kRGBA8);
        // No filtering takes place at equal sizes, so all 256 pixels must match exactly.
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                ASSERT_EQ(PixelAt(image, x, y), Quadrant(x, y, 16, 16)) << x << "," << y;
    }

    TEST_F(GLESSurfaceTest, ASmallerTargetIsBlittedScaledToTheScreenBuffer)
    {
        // Half the system size each way, so the present has to scale by two.
        main->recreateSurface(Params(8, 8));
        ZeltoDisplaySurfaceGLES* s = Surface();
        EXPECT_EQ(s->targetWidth, 8u);
        EXPECT_EQ(s->systemWidth, 16u);
        EXPECT_NE(s->targetFB, 0u);
        EXPECT_NE(s->targetColorRT, 0u);
        EXPECT_EQ(s->engineBackbuffer.framebuffer, s->targetFB);
        EXPECT_EQ(s->engineBackbuffer.width, 8u);

        const uikit::LayerImage image = PresentOnce();
        ASSERT_EQ(image.width, 16);
        // Away from the middle lines (where the linear filter mixes two
        // quadrants) every pixel is its quadrant's colour.
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
            {
                // Screen column 6 has its centre at 6.5 / 2 = 3.25 in the target, between texel
                // centres 2.5 and 3.5, both left of the middle. Column 9 falls at 4.75, between
                // 4.5 and 5.5, both right of it. Columns 7 and 8 draw on both sides, and the same
                // holds for the rows.
                if ((x <= 6 || x >= 9) && (y <= 6 || y >= 9))
                {
                    ASSERT_EQ(PixelAt(image, x, y), Quadrant(x, y, 16, 16)) << x << "," << y;
                }
            }
        // On the middle line the two sides mix.
        const RGBA mixed = PixelAt(image, 7, 2);
        // Column 7 falls at 3.75 in the target, a quarter of the way from texel 3 to texel 4. That
        // gives about 191 red and 64 green, and the limits of 100 and 20 leave room for rounding
        // while still failing a nearest-pixel copy.
        EXPECT_GT(mixed[0], 100);
        EXPECT_GT(mixed[1], 20);
    }

    TEST_F(GLESSurfaceTest, MultisampledTargetResolvesThenBlits)
    {
        // The third argument is the sample count. OpenGL ES cannot scale while it resolves a
        // multisampled buffer, so a smaller target needs two steps: the resolve into targetFB,
        // then the scaled blit to the system buffer.
        main->recreateSurface(Params(8, 8, 4));
        ZeltoDisplaySurfaceGLES* s = Surface();
        EXPECT_EQ(s->sampleCount, 4);
        EXPECT_NE(s->msaaFB, 0u);
        EXPECT_NE(s->targetFB, 0u);
        EXPECT_EQ(s->engineBackbuffer.framebuffer, s->msaaFB);
        const uikit::LayerImage image = PresentOnce();
        // One pixel well inside each quadrant is enough to catch a flip or a lost step, and it
        // keeps clear of the filtered middle.
        EXPECT_EQ(PixelAt(image, 2, 2), kBottomLeft);
        EXPECT_EQ(PixelAt(image, 13, 2), kBottomRight);
        EXPECT_EQ(PixelAt(image, 2, 13), kTopLeft);
        EXPECT_EQ(PixelAt(image, 13, 13), kTopRight);

        // Same size with MSAA: the resolve goes straight to the system buffer.
        main->recreateSurface(Params(16, 16, 4));
        // With equal sizes no scaling is left to do, so the middle buffer is dropped.
        EXPECT_EQ(Surface()->targetFB, 0u);
        EXPECT_NE(Surface()->msaaFB, 0u);
        const uikit::LayerImage same = PresentOnce();
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                ASSERT_EQ(PixelAt(same, x, y), Quadrant(x, y, 16, 16)) << x << "," << y;
    }

    TEST_F(GLESSurfaceTest, RecreationRebuildsOnlyWhatChanged)
    {
        main->recreateSurface(Params(8, 8));
        // The framebuffer names serve as evidence: a name that stays the same after a recreate is
        // taken to mean that the buffer was kept.
        const uint32_t system = Surface()->systemFB, target = Surface()->targetFB, depth = Surface()->depthRB;
        main->recreateSurface(Params(8, 8));
        EXPECT_EQ(Surface()->systemFB, system);
        EXPECT_EQ(Surface()->targetFB, target);
        EXPECT_EQ(Surface()->depthRB, depth);
        // Only the sample count changes: the MSAA buffer comes, the
        // system buffer stays.
        main->recreateSurface(Params(8, 8, 4));
        EXPECT_NE(Surface()->msaaFB, 0u);
        EXPECT_EQ(Surface()->systemFB, system);
        EXPECT_EQ(Surface()->engineBackbuffer.framebuffer, Surface()->msaaFB);
        // Going back to one sample removes the multisampled buffer, and the engine's framebuffer
        // must follow to the target, or it would name a deleted object.
        main->recreateSurface(Params(8, 8, 1));
        EXPECT_EQ(Surface()->msaaFB, 0u);
        EXPECT_EQ(Surface()->engineBackbuffer.framebuffer, Surface()->targetFB);
        // Read again here because the sample count has changed twice since the first reading, and
        // the earlier name was not checked after that.
        const uint32_t rebuiltTarget = Surface()->targetFB;
        // No depth buffer asked for: only the depth step runs.
        RenderingSurfaceParams p = Params(8, 8);
        p.noDepthStencil = 1;
        main->recreateSurface(p);
        EXPECT_EQ(Surface()->depthRB, 0u);
        EXPECT_EQ(Surface()->targetFB, rebuiltTarget);
        // A new view size redoes everything at the new system size.
        view->SetBounds(uikit::Rect{{0, 0}, {4, 6}});
        // A size of 0x0 asks for the system's own size: 4x6 points at scale 2 give 8x12 pixels,
        // and no separate target.
        main->recreateSurface(Params(0, 0));
        EXPECT_EQ(Surface()->systemWidth, 8u);
        EXPECT_EQ(Surface()->systemHeight, 12u);
        EXPECT_EQ(Surface()->targetFB, 0u);
        EXPECT_EQ(view->eaglLayer()->DrawableHeight(), 12);
        const uikit::LayerImage image = PresentOnce();
        EXPECT_EQ(image.width, 8);
        EXPECT_EQ(image.height, 12);
        // The last pixel of the new size. It is white only if drawing and presenting both use
        // 8x12.
        EXPECT_EQ(PixelAt(image, 7, 11), kTopRight);
    }

    TEST_F(GLESSurfaceTest, WithoutPackedStencilTheDepthIsDepthOnly)
    {
        // Set before the recreate, since the depth format is chosen while the surface is built.
        _supportsPackedStencil = false;
        main->recreateSurface(Params(16, 16));
        ZeltoDisplaySurfaceGLES* s = Surface();
        EXPECT_EQ(s->depthFormat, uint32_t(GL_DEPTH_COMPONENT24));
        // Loaded by name, because this query serves the test alone.
        auto query = reinterpret_cast<void (*)(GLenum, GLenum, GLenum, GLint*)>(eagl::GetProcAddress("glGetFramebufferAttachmentParameteriv"));
        EAGLContextSetCurrentAutoRestore scope(s);
        zelto::GL().BindFramebuffer(GL_FRAMEBUFFER, s->systemFB);
        // The start value of -1 differs from GL_NONE, so a query that wrote nothing would fail the
        // check.
        GLint depthType = 0, stencilType = -1;
        query(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &depthType);
        query(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &stencilType);
        EXPECT_EQ(depthType, GL_RENDERBUFFER);
        EXPECT_EQ(stencilType, GL_NONE);
    }

    TEST_F(GLESSurfaceTest, TextureCacheTargetIsReadableByTheCPU)
    {
        RenderingSurfaceParams p = Params(16, 16);
        // This option forces a separate target even at equal sizes, because the CPU reads the
        // pixel buffer behind that target.
        p.useTextureCache = 1;
        main->recreateSurface(p);
        ZeltoDisplaySurfaceGLES* s = Surface();
        ASSERT_NE(s->textureCache, nullptr);
        ASSERT_NE(s->readablePixelBuffer, nullptr);
        EXPECT_NE(s->targetFB, 0u);
        PresentOnce();
        auto* buffer = static_cast<cvstub::PixelBuffer*>(s->readablePixelBuffer);
        // The buffer's rows run from the top down, the opposite of the presented image, so its
        // first pixel belongs to the top left quadrant.
        const uint8_t* bgra = buffer->LockForReading();
        // Top row first, B G R A: the top left pixel is blue, the bottom
        // right green.
        EXPECT_EQ(bgra[0], 255);
        EXPECT_EQ(bgra[2], 0);
        // The last of 256 packed pixels starts at byte 255 * 4 = 1020. It lies at the bottom
        // right, so green alone is full among the colours.
        const uint8_t* last = bgra + (16 * 16 - 1) * 4;
        EXPECT_EQ(last[1], 255);
        EXPECT_EQ(last[0], 0);
        EXPECT_EQ(last[2], 0);
    }

    TEST_F(GLESSurfaceTest, NestedContextScopesRestoreTheOuterContext)
    {
        main->recreateSurface(Params(16, 16));
        // The new context joins the surface's share group, so the test switches between two
        // related but distinct contexts.
        std::shared_ptr<eagl::Context> other = ZeltoCreateContextEAGL(Surface()->context.get(), 0);
        ASSERT_NE(other, nullptr);
        EXPECT_EQ(other->GetSharegroup(), Surface()->context->GetSharegroup());
        EXPECT_EQ(ZeltoGetCurrentContextEAGL(), nullptr);
        {
            EAGLContextSetCurrentAutoRestore outer(other.get());
            EXPECT_EQ(ZeltoGetCurrentContextEAGL(), other.get());
            {
                EAGLContextSetCurrentAutoRestore inner(Surface());
                EXPECT_EQ(ZeltoGetCurrentContextEAGL(), Surface()->context.get());
            }
            // The inner scope must put back what it found on entry. Simply clearing the current
            // context would give null here.
            EXPECT_EQ(ZeltoGetCurrentContextEAGL(), other.get());
        }
        EXPECT_EQ(ZeltoGetCurrentContextEAGL(), nullptr);
    }

    // Adds nothing to the fixture and just puts the video tests under a suite name of their own.
    class VideoSamplingTest : public GLESSurfaceTest
    {
    };

    TEST_F(VideoSamplingTest, FramesBecomeTexturesAndTheLastIsKept)
    {
        main->recreateSurface(Params(16, 16));
        // The texture cache creates GL textures, which needs a current context for as long as the
        // sampling is in use.
        EAGLContextSetCurrentAutoRestore scope(Surface());
        CMVideoSampling sampling;
        CMVideoSampling_Initialize(&sampling);
        ASSERT_NE(sampling.cvTextureCache, nullptr);
        void* frame = CreatePixelBufferForCVTextureCache(1280, 720);
        int w = 0, h = 0;
        const uintptr_t first = CMVideoSampling_ImageBuffer(&sampling, frame, &w, &h);
        EXPECT_NE(first, 0u);
        EXPECT_EQ(w, 1280);
        EXPECT_EQ(h, 720);
        EXPECT_EQ(CMVideoSampling_LastSampledTexture(&sampling), first);
        auto* cache = static_cast<cvstub::TextureCacheGLES*>(sampling.cvTextureCache);
        EXPECT_EQ(cache->LiveTextureCount(), 1u);
        // Sampling again releases the first frame's texture first.
        CMVideoSampling_ImageBuffer(&sampling, frame, &w, &h);
        // Without that release the count would be 2 after the second call.
        EXPECT_EQ(cache->LiveTextureCount(), 1u);

        // Half-float depth frames become textures too.
        cvstub::PixelBuffer* depth = cvstub::PixelBuffer::Create(4, 4, cvstub::kPixelFormatDepthFloat16, {});
        // The return value is the texture name, so anything but 0 means that the format was
        // accepted.
        EXPECT_NE(CMVideoSampling_ImageBuffer(&sampling, depth, &w, &h), 0u);
        EXPECT_EQ(w, 4);

        // A frame of another format is named and yields no texture, but is
        // held (and the previous frame's texture is gone).
        cvstub::PixelBuffer* camera = cvstub::PixelBuffer::Create(6, 2, cvstub::kPixelFormat420YpCbCr8BiPlanar, {});
        testing::internal::CaptureStdout();
        EXPECT_EQ(CMVideoSampling_ImageBuffer(&sampling, camera, &w, &h), 0u);
        std::fflush(stdout);
        EXPECT_NE(testing::internal::GetCapturedStdout().find("unexpected pixel format '420v'"), std::string::npos);
        // The size is reported even when no texture could be made.
        EXPECT_EQ(w, 6);
        EXPECT_EQ(sampling.cvImageBuffer, camera);
        // One reference belongs to the test, which created the buffer, and one to the sampling,
        // which holds its latest frame.
        EXPECT_EQ(camera->RetainCount(), 2);
        EXPECT_EQ(cache->LiveTextureCount(), 0u);
        EXPECT_EQ(CMVideoSampling_LastSampledTexture(&sampling), 0u);
        // The test gives up its own references here. The sampling still holds the camera frame,
        // which the uninitialize call below lets go.
        ReleaseCVObject(frame);
        depth->Release();
        camera->Release();
        CMVideoSampling_Uninitialize(&sampling);
        EXPECT_EQ(sampling.cvTextureCache, nullptr);
        EXPECT_EQ(sampling.cvImageBuffer, nullptr);
    }

    // ---- Metal on the stand-in objects ---------------------------------------------

    class MetalSurfaceTest : public HostLayerTest
    {
    protected:
        void SetUp() override
        {
            HostLayerTest::SetUp();
            device = std::make_shared<mtl::Device>();
            SetMetalDeviceForTests(device);
            zelto::HostLayerState::Get().renderingAPI = zelto::apiMetal;
            ZeltoRenderingView::InitializeForAPI(zelto::apiMetal);
            view = std::make_shared<ZeltoView>(uikit::Rect{{0, 0}, {100, 50}}, 2.0);
            main = DisplayManager::Instance().mainDisplay();
            main->createWithWindow(nullptr, view);
            InitRenderingMTL();
        }
        void TearDown() override
        {
            // The surface is destroyed and this reference dropped before the base class tears down
            // the state they depend on.
            main->destroySurface();
            main = nullptr;
            HostLayerTest::TearDown();
        }
        ZeltoDisplaySurfaceMTL* Surface() { return main->surfaceMTL(); }
        static RenderingSurfaceParams Params(int width, int height, int samples = 1)
        {
            return hostlayertest::SurfaceParams(width, height, samples);
        }
        std::shared_ptr<mtl::Device> device;
        std::shared_ptr<ZeltoView> view;
        std::shared_ptr<DisplayConnection> main;
    };

    TEST_F(MetalSurfaceTest, EqualSizesRenderIntoTheDrawableWithoutABlit)
    {
        main->recreateSurface(Params(0, 0));
        ZeltoDisplaySurfaceMTL* s = Surface();
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->systemWidth, 200u);
        // No target exists at equal sizes, so the engine renders into the drawable itself.
        EXPECT_EQ(s->targetColorRT, nullptr);
        EXPECT_EQ(s->commandQueue->maxCommandBufferCount, 256);
        ASSERT_NE(s->drawableProxy[0], nullptr);
        EXPECT_EQ(s->drawableProxy[0]->purgeableState, 4);
        EXPECT_EQ(s->drawableProxy[0]->label, "DrawableProxy");
        EXPECT_EQ(s->layer->drawableWidth, 200);
        EXPECT_EQ(s->layer->pixelFormat, mtl::kPixelFormatBGRA8Unorm);

        StartFrameRenderingMTL(s);
        // The frame starts on the proxy; the drawable comes when needed.
        EXPECT_EQ(s->engineColorTexture, s->drawableProxy[0]);
        EXPECT_TRUE(s->engineColorRefersToRecord);
        std::shared_ptr<mtl::Texture> drawable = AcquireDrawableMTL(s);
        ASSERT_NE(drawable, nullptr);
        // Asking again within a frame returns the drawable already held, so the layer has handed
        // out one and not two.
        EXPECT_EQ(AcquireDrawableMTL(s), drawable);
        EXPECT_EQ(s->layer->drawablesHandedOut, 1);
        PreparePresentMTL(s);
        // The engine has rendered into the drawable already, so the prepare step must not copy
        // anything over it.
        EXPECT_TRUE(drawable->blitSources.empty());
        PresentMTL(s);
        // Ending the frame clears the surface's drawable, so the test keeps its own reference to
        // inspect it afterwards.
        std::shared_ptr<mtl::Drawable> presented = s->drawable;
        EndFrameRenderingMTL(s);
        EXPECT_TRUE(presented->presented);
        EXPECT_NEAR(presented->minimumDuration, 1.0 / 30, 1e-9);
        EXPECT_EQ(s->drawable, nullptr);
    }

    TEST_F(MetalSurfaceTest, ASmallerRequestBlitsTheTargetIntoTheDrawable)
    {
        // Smaller than the screen in both directions, so the drawable itself takes the requested
        // size. Engine and drawable then agree and no target is needed, unlike under OpenGL ES.
        main->recreateSurface(Params(100, 40));
        ZeltoDisplaySurfaceMTL* s = Surface();
        // The drawable shrinks to the request under Metal.
        EXPECT_EQ(s->systemWidth, 100u);
        EXPECT_EQ(s->systemHeight, 40u);
        EXPECT_EQ(s->targetWidth, 100u);
        EXPECT_EQ(s->targetColorRT, nullptr);
        // A request beyond the screen in one dimension leaves the drawable
        // at the screen's size there: a separate target, blitted each frame.
        main->recreateSurface(Params(300, 40));
        // The request of 300x40 is limited in each direction by the 200x100 screen, which gives a
        // drawable of 200x40. The target keeps the full 300, and the difference is what makes the
        // blit necessary.
        EXPECT_EQ(s->systemWidth, 200u);
        EXPECT_EQ(s->systemHeight, 40u);
        ASSERT_NE(s->targetColorRT, nullptr);
        EXPECT_EQ(s->targetColorRT->desc.width, 300);
        EXPECT_EQ(s->targetColorRT->label, "targetColorRT");
        StartFrameRenderingMTL(s);
        EXPECT_EQ(s->engineColorTexture, s->targetColorRT);
        // The engine's texture is a target of its own here, not the proxy for a drawable still to
        // come.
        EXPECT_FALSE(s->engineColorRefersToRecord);
        PreparePresentMTL(s);
        ASSERT_NE(s->drawable, nullptr);
        // Exactly one blit, and its source is the target: the prepare step acquired the drawable
        // by itself, as the test never asked for one.
        ASSERT_EQ(s->drawable->texture->blitSources.size(), 1u);
        EXPECT_EQ(s->drawable->texture->blitSources[0], s->targetColorRT.get());
        EndFrameRenderingMTL(s);
    }

    TEST_F(MetalSurfaceTest, SamplesDepthAndColourFormatTable)
    {
        // The request below is for 8 samples, which this device lacks, so the count drops to 4.
        device->supportedSampleCounts = {1, 2, 4};
        RenderingSurfaceParams p = Params(0, 0, 8);
        main->recreateSurface(p);
        ZeltoDisplaySurfaceMTL* s = Surface();
        ASSERT_NE(s->targetAAColorRT, nullptr);
        EXPECT_EQ(s->targetAAColorRT->desc.sampleCount, 4);
        ASSERT_NE(s->depthRB, nullptr);
        // Depth must have the same sample count as the colour texture it is used with, so it
        // follows the reduced value, not the request.
        EXPECT_EQ(s->depthRB->desc.sampleCount, 4);
        EXPECT_EQ(s->depthRB->desc.format, mtl::kPixelFormatDepth32Float_Stencil8);
        // The format holds depth and stencil together, so both fields name one texture.
        EXPECT_EQ(s->stencilRB, s->depthRB);
        // MSAA without a separate target resolves into the drawable.
        StartFrameRenderingMTL(s);
        EXPECT_EQ(s->engineColorTexture, s->targetAAColorRT);
        EXPECT_EQ(s->engineResolveTexture, s->systemColorRB);

        p = Params(0, 0, 1);
        p.noDepthStencil = 1;
        // The same surface record is rebuilt in place, which is why s stays valid after this call.
        main->recreateSurface(p);
        EXPECT_EQ(s->depthRB, nullptr);
        EXPECT_EQ(s->targetAAColorRT, nullptr);

        struct Row
        {
            int sRGB, wide, supported;
            uint32_t format;
        };
        // Wide colour counts only when the settings say it is supported: the row {0, 1, 0} still
        // gives 80, while {0, 1, 1} gives 554. Asking for sRGB moves either result to the next
        // number, 81 or 555.
        const Row rows[] = {{0, 0, 0, 80}, {1, 0, 0, 81}, {0, 1, 0, 80}, {1, 1, 0, 81}, {0, 1, 1, 554}, {1, 1, 1, 555}};
        for (const Row& row : rows)
        {
            zelto::GetBackbufferSettings().wideColorSupported = row.supported;
            // A bare record is enough, because the choice depends on these two fields and the
            // global setting, not on a built surface.
            ZeltoDisplaySurfaceMTL record;
            record.sRGB = row.sRGB;
            record.wideColor = row.wide;
            EXPECT_EQ(GetColorFormatForSurface(&record), row.format);
        }
    }

    TEST_F(MetalSurfaceTest, NoDrawableMeansNothingToPresent)
    {
        main->recreateSurface(Params(0, 0));
        ZeltoDisplaySurfaceMTL* s = Surface();
        // From here the layer has no drawable to give, so the whole frame has to run without one.
        s->layer->drawablesAvailable = false;
        StartFrameRenderingMTL(s);
        EXPECT_EQ(AcquireDrawableMTL(s), nullptr);
        // Prepare, present and end must each accept a surface whose drawable is null.
        PreparePresentMTL(s);
        PresentMTL(s);
        EndFrameRenderingMTL(s);
        EXPECT_EQ(s->layer->drawablesHandedOut, 0);
        // A null surface is accepted too and has no drawable.
        EXPECT_EQ(AcquireDrawableMTL(nullptr), nullptr);
    }

    // Sets up no view or surface of its own, since its test launches the whole application and
    // lets that build them.
    class MetalPresentTest : public HostLayerTest
    {
    };

    // Under Metal the present presents the main display's drawable and
    // schedules every other display's drawable in the same frame; the frame
    // end commits them.
    TEST_F(MetalPresentTest, SecondScreenDrawableIsPresentedInTheSameFrame)
    {
        auto device = std::make_shared<mtl::Device>();
        SetMetalDeviceForTests(device);
        // The device and the probe must be in place before the launch, because the rendering API
        // is chosen there. The probe's answer of true lets Metal be selected.
        zelto::SetRenderingAPIProbes({[] { return true; }, nullptr});
        engine.apis = {4, 3};
        std::shared_ptr<ZeltoAppController> controller = Launch();
        ASSERT_EQ(ZeltoSelectedRenderingAPI(), zelto::apiMetal);
        Turn();
        ASSERT_TRUE(zelto::HostLayerState::Get().zeltoAppReady);
        ZeltoDisplaySurfaceMTL* main = DisplayManager::Instance().mainDisplay()->surfaceMTL();
        ASSERT_NE(main, nullptr);
        EXPECT_EQ(ZeltoGetMetalCommandQueue(), main->commandQueue);

        uikit::Screen* second = uikit::Screen::Connect(std::make_shared<uikit::Screen>(uikit::Size{64, 32}, 1.0));
        int w = 0, h = 0;
        // The second screen has no surface until its resolution is asked for. Without this call
        // the lookup below would find none.
        ZeltoDisplayManager_DisplayRenderingResolution(second, &w, &h);
        EXPECT_EQ(w, 64);
        ZeltoDisplaySurfaceMTL* other = DisplayManager::Instance().display(second)->surfaceMTL();
        ASSERT_NE(other, nullptr);

        // One frame as the Metal device runs it: start, the engine takes the
        // drawables it renders into, present, end.
        ZeltoStartFrameRendering();
        ASSERT_NE(AcquireDrawableMTL(main), nullptr);
        ASSERT_NE(AcquireDrawableMTL(other), nullptr);
        // The frame end clears both surfaces' drawables, so copies are kept to see whether they
        // were presented.
        std::shared_ptr<mtl::Drawable> mainDrawable = main->drawable, otherDrawable = other->drawable;
        ZeltoPresentContextCallback(nullptr);
        // The second display's present is only scheduled at this point. Its command buffer waits
        // for the frame end, which commits and clears it.
        ASSERT_NE(other->presentCommandBuffer, nullptr);
        DisplayManagerEndFrameRendering();
        EXPECT_TRUE(mainDrawable->presented);
        EXPECT_TRUE(otherDrawable->presented);
        EXPECT_EQ(main->drawable, nullptr);
        EXPECT_EQ(other->presentCommandBuffer, nullptr);
        // Takes the extra screen away again, so that it does not stay connected after the test.
        uikit::Screen::Disconnect(second);
    }
} // namespace
} // namespace DisplaySurfaceTestsFile
