// Engine surfaces over host-made buffers and the back-buffer blit, on Mesa's
// OpenGL ES: the host's buffers wrapped, drawn into, scaled onto another
// buffer with distinct quadrant colours, and left alive when the engine's
// surfaces go; and the back-buffer queries over their settings.
#include "PlatformDependent/CommonApple/ExternalSurfaces.h"

#include "Platform/EAGL/EAGLContext.h"
#include "PlatformDependent/iPhonePlayer/HostGraphicsInterface.h"
#include "PlatformDependent/iPhonePlayer/ScreenManagerIPhone.h"
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/TextureIdMap.h"
#include "Runtime/GfxDevice/opengles/ContextGLES.h"
#include "Runtime/GfxDevice/opengles/ErrorGLES.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/opengles/Tests/TestContextGLES.h"
#include "Runtime/Graphics/LowerResBlitTexture.h"
#include "Runtime/Graphics/ScreenManager.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Shaders/ActiveColorSpace.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace ExternalSurfacesTestsFile
{
namespace
{
    // Whether GL still knows an object (the entry points the device's
    // gateway does not carry).
    bool GLIs(const char* entry, GLuint name)
    {
        using IsFn = GLboolean (*)(GLuint);
        // The entry point is looked up by name on each call and needs the context to be current.
        // An entry that cannot be found reads as "not an object", so the expectation fails instead
        // of a null pointer being called.
        IsFn is = reinterpret_cast<IsFn>(eagl::GetProcAddress(entry));
        return is != nullptr && is(name) == GL_TRUE;
    }

    // One pixel as glReadPixels stores it for GL_RGBA with unsigned bytes, seen as a little-endian
    // integer: red is the lowest byte and alpha the highest. kRed, 0xFF0000FF, is the bytes FF 00
    // 00 FF.
    constexpr uint32_t kRed = 0xFF0000FFu, kGreen = 0xFF00FF00u, kBlue = 0xFFFF0000u, kWhite = 0xFFFFFFFFu;

    // Runs each test on a real OpenGL ES device installed as the engine's current one. The vectors
    // keep what belongs to the engine (surfaces) apart from what belongs to the host (GL names),
    // because the two are released at different moments.
    class ExternalSurfacesTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            EnsureObjectSystemInitialized();
            // The context has to be current before the device is created, since kUseCurrentContext
            // makes the device adopt it. A failure here ends SetUp with device still null, which
            // TearDown checks.
            ASSERT_NO_FATAL_FAILURE(testing_gles::MakeCurrentTestContext(eagl::RenderingAPI::kOpenGLES3, context));
            {
                ScopedLogCapture quiet; // the set-up prints the renderer and the extensions
                device = CreateGLESGfxDevice(kGfxRendererOpenGLES3x, GfxDeviceGLES::kUseCurrentContext);
            }
            ASSERT_NE(device, nullptr);
            api = &device->GetApi();
            // The devices in place are remembered before any is replaced. The main one is fetched
            // only if there is one, and null stands for none.
            previousThreaded = GetThreadedGfxDevice();
            SetThreadedGfxDevice(nullptr);
            previousMain = IsGfxDevice() ? GetUncheckedGfxDevice() : nullptr;
            previousReal = GetUncheckedRealGfxDevice();
            previousRealThread = GetRealGfxDeviceThreadID();
            SetGfxDevice(device);
            SetRealGfxDevice(device);
            // The test calls the device directly from its own thread, so that thread is entered as
            // the real device's thread.
            SetRealGfxDeviceThreadID(CurrentThreadID());
            InitScreenManager();
        }

        void TearDown() override
        {
            // SetUp stopped before it recorded or replaced the global devices, so there is nothing
            // to put back.
            if (device == nullptr)
                return;
            // Surfaces go while the device is still installed and the host's buffers still exist,
            // as they would when a host shuts the engine's side down first.
            for (RenderSurfaceBase* surface : surfaces)
                ZeltoDestroyExternalSurface(surface);
            // Checked ahead of the clean-up below, so an error found here comes from the test or
            // from destroying its surfaces.
            testing_gles::ExpectNoErrorLeft(api);
            // The blit texture is reached through the screen manager, so it has to be destroyed
            // before the manager is released.
            if (ScreenManager* screen = GetScreenManagerPtr())
                DestroySingleObject(screen->GetBlitTexture());
            ReleaseScreenManager();
            // Deletes the names the test made itself. A test that made none passes a count of
            // zero, for which GL does nothing.
            api->glDeleteFramebuffers(GLsizei(framebuffers.size()), framebuffers.data());
            api->glDeleteRenderbuffers(GLsizei(renderbuffers.size()), renderbuffers.data());
            api->glDeleteTextures(GLsizei(textures.size()), textures.data());
            // The earlier devices are put back before this one is destroyed, so the globals never
            // point at a destroyed device. The context stays current until the device is gone,
            // because the device's GL objects can only be deleted in it.
            SetRealGfxDeviceThreadID(previousRealThread);
            SetRealGfxDevice(previousReal);
            SetGfxDevice(previousMain);
            SetThreadedGfxDevice(previousThreaded);
            DestroyGLESGfxDevice(device);
            eagl::Context::SetCurrent(nullptr);
            context.reset();
        }

        // A thread ID has no portable conversion to a number, so its hash serves as one; the same
        // thread gives the same value each time.
        static unsigned long long CurrentThreadID() { return static_cast<unsigned long long>(std::hash<std::thread::id>()(std::this_thread::get_id())); }

        // A host texture of 4 x 4 texels: bottom-left red, bottom-right
        // green, top-left blue, top-right white (rows bottom first).
        GLuint QuadrantTexture()
        {
            // Texel (x, y) sits at index y * 4 + x. For example (3, 0) is index 3 and green, and
            // (0, 3) is index 12 and blue.
            std::vector<uint32_t> texels(16);
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 4; ++x)
                    texels[size_t(y * 4 + x)] = y < 2 ? (x < 2 ? kRed : kGreen) : (x < 2 ? kBlue : kWhite);
            GLuint texture = 0;
            api->glGenTextures(1, &texture);
            api->glBindTexture(GL_TEXTURE_2D, texture);
            api->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
            // GL's default minifying filter expects mipmaps. With level 0 alone the texture would
            // be incomplete and would sample as black, so a filter without mipmaps is set.
            api->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            api->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            textures.push_back(texture);
            device->InvalidateState(); // the raw calls went behind the caches
            return texture;
        }

        // Makes a host buffer with raw GL calls, then has the device drop its cached state, since
        // the renderbuffer binding changed without its knowledge.
        GLuint Renderbuffer(GLenum format, int width, int height)
        {
            GLuint renderbuffer = 0;
            api->glGenRenderbuffers(1, &renderbuffer);
            api->glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
            api->glRenderbufferStorage(GL_RENDERBUFFER, format, width, height);
            renderbuffers.push_back(renderbuffer);
            device->InvalidateState();
            return renderbuffer;
        }

        // Records a surface for TearDown without looking for duplicates. The result of an update
        // in place must not be passed here again, or the surface would be destroyed twice.
        RenderSurfaceBase* Keep(RenderSurfaceBase* surface)
        {
            if (surface != nullptr)
                surfaces.push_back(surface);
            return surface;
        }

        // The renderbuffer's pixels, bottom row first, read through a
        // framebuffer of the test's own.
        std::vector<uint32_t> Read(GLuint renderbuffer, int width, int height)
        {
            // Work the device still holds back has to reach the buffer before it is read, or the
            // pixels would be those of an earlier state.
            device->FinishRendering();
            GLuint fbo = 0;
            api->glGenFramebuffers(1, &fbo);
            framebuffers.push_back(fbo);
            // Binds the read target only, which leaves the framebuffer being drawn into as it was.
            api->glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
            api->glFramebufferRenderbuffer(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffer);
            // One 32-bit value per pixel. Rows are a multiple of four bytes at any width, so GL's
            // default pack alignment adds no padding and pixel (x, y) is at y * width + x.
            std::vector<uint32_t> pixels(size_t(width * height));
            api->glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
            // The read binding was changed with raw calls, so the device must not rely on what it
            // remembers of it.
            device->InvalidateState();
            return pixels;
        }

        std::unique_ptr<eagl::Context> context;
        // Null until SetUp has created it; TearDown takes null to mean that SetUp did not get that
        // far.
        GfxDeviceGLES* device = nullptr;
        ApiGLES* api = nullptr;
        GfxDevice* previousThreaded = nullptr;
        GfxDevice* previousMain = nullptr;
        GfxDevice* previousReal = nullptr;
        unsigned long long previousRealThread = 0;
        std::vector<RenderSurfaceBase*> surfaces;
        // GL names owned by the test in its role as host; wrapping one in a surface does not hand
        // it over.
        std::vector<GLuint> framebuffers, renderbuffers, textures;
    };

    TEST_F(ExternalSurfacesTest, TheBlitScalesTheSourceOntoTheScreenBufferQuadrantByQuadrant)
    {
        const GLuint hostTexture = QuadrantTexture();
        const GLuint screenColor = Renderbuffer(GL_RGBA8, 8, 8);
        // The first two values are width and height and the last is the back-buffer flag. The
        // source is 4 x 4 and the screen 8 x 8, so the blit has to enlarge by two.
        const RenderSurfaceDesc target{4, 4, 1, 1, false};
        const RenderSurfaceDesc system{8, 8, 1, 1, false};
        // After the surface to update come 1 for colour or 0 for depth, then a texture name and a
        // renderbuffer name, of which the unused one is 0.
        RenderSurfaceBase* source = Keep(ZeltoCreateExternalSurfaceGLES(nullptr, 1, hostTexture, 0, GL_RGBA8, &target));
        RenderSurfaceBase* color = Keep(ZeltoCreateExternalSurfaceGLES(nullptr, 1, 0, screenColor, GL_RGBA8, &system));
        RenderSurfaceBase* depth = Keep(ZeltoCreateDummySurface(nullptr, 0, &system));
        ASSERT_NE(source, nullptr);
        ASSERT_NE(color, nullptr);
        ASSERT_NE(depth, nullptr);
        EXPECT_TRUE(source->textureID.IsValid());
        EXPECT_FALSE(color->textureID.IsValid()) << "a renderbuffer surface has no texture";

        ZeltoBlitToBackbuffer(source, color, depth);
        const std::vector<uint32_t> pixels = Read(screenColor, 8, 8);
        // Pixel centres well inside each quadrant sample one colour only.
        EXPECT_EQ(pixels[1 * 8 + 1], kRed);
        // Linear filtering mixes neighbouring texels, so the position matters. Pixel 1 has its
        // centre at 1.5 / 8 of the width, which is 0.75 texels in, between the centres of texels 0
        // and 1. Pixel 6 is at 3.25, between texels 2 and 3. Both pairs lie within one quadrant.
        EXPECT_EQ(pixels[1 * 8 + 6], kGreen);
        EXPECT_EQ(pixels[6 * 8 + 1], kBlue);
        EXPECT_EQ(pixels[6 * 8 + 6], kWhite);

        LowerResBlitTexture* blit = GetScreenManager().GetBlitTexture();
        // The blit texture has taken on the size of the source, not of the screen, so a texel
        // measures 1 / 4 = 0.25.
        EXPECT_EQ(blit->GetDataWidth(), 4);
        EXPECT_EQ(blit->GetDataHeight(), 4);
        float tx = 0, ty = 0;
        blit->GetTexelSize(tx, ty);
        EXPECT_FLOAT_EQ(tx, 0.25f);
        EXPECT_FLOAT_EQ(ty, 0.25f) << "positive under OpenGL ES";
        EXPECT_EQ(device->GetTextures().Find(blit->GetTextureID()), nullptr)
            << "the device keeps no record of the host's texture after the blit, so it never deletes it";

        ZeltoDestroyExternalSurface(source);
        // The source was the first surface kept, so it is the first entry. It has just been
        // destroyed by hand and must leave the list, or TearDown would destroy it again.
        surfaces.erase(surfaces.begin());
        EXPECT_TRUE(GLIs("glIsTexture", hostTexture)) << "the host's texture outlives the engine's surface";
    }

    TEST_F(ExternalSurfacesTest, TheBlitClearsWhatTheSourceDoesNotCover)
    {
        // A render target of the screen buffer, painted, then blitted over
        // with a viewport the whole size: nothing of the paint survives.
        const GLuint hostTexture = QuadrantTexture();
        const GLuint screenColor = Renderbuffer(GL_RGBA8, 8, 8);
        const RenderSurfaceDesc target{4, 4, 1, 1, false};
        const RenderSurfaceDesc system{8, 8, 1, 1, false};
        RenderSurfaceBase* source = Keep(ZeltoCreateExternalSurfaceGLES(nullptr, 1, hostTexture, 0, GL_RGBA8, &target));
        RenderSurfaceBase* color = Keep(ZeltoCreateExternalSurfaceGLES(nullptr, 1, 0, screenColor, GL_RGBA8, &system));
        ZeltoSetRenderTarget(color, nullptr);
        // Magenta has full red and blue but no green. No mix of the four quadrant colours gives
        // that: full red and full blue together need pure white, which brings green with it.
        device->Clear(kGfxClearColor, ColorRGBAf(1, 0, 1, 1), 1.0f, 0);
        // Shows that the paint really arrived. Without this, finding none of it after the blit
        // would prove nothing.
        EXPECT_EQ(Read(screenColor, 8, 8)[0], 0xFFFF00FFu) << "ZeltoSetRenderTarget makes the surface the one drawn into";

        // A blit without a depth surface is accepted.
        ZeltoBlitToBackbuffer(source, color, nullptr);
        const std::vector<uint32_t> pixels = Read(screenColor, 8, 8);
        for (uint32_t pixel : pixels)
            EXPECT_NE(pixel, 0xFFFF00FFu);
    }

    TEST_F(ExternalSurfacesTest, AnUpdatedSurfaceRendersIntoItsNewBuffer)
    {
        const GLuint first = Renderbuffer(GL_RGBA8, 4, 4);
        const GLuint second = Renderbuffer(GL_RGBA8, 4, 4);
        const RenderSurfaceDesc desc{4, 4, 1, 1, false};
        RenderSurfaceBase* color = Keep(ZeltoCreateExternalSurfaceGLES(nullptr, 1, 0, first, GL_RGBA8, &desc));
        // Drawing into the surface makes the device build a framebuffer over the first buffer,
        // which the later count depends on.
        ZeltoSetRenderTarget(color, nullptr);
        device->Clear(kGfxClearColor, ColorRGBAf(1, 0, 0, 1), 1.0f, 0);
        EXPECT_EQ(Read(first, 4, 4)[5], kRed);
        // Taken after the first drawing, so it includes the framebuffer over the first buffer.
        // After the update that one is gone and one over the second buffer has come, which leaves
        // the number equal.
        const size_t framebuffersBefore = device->GetFramebuffer().GetFramebufferCount();

        EXPECT_EQ(ZeltoCreateExternalSurfaceGLES(color, 1, 0, second, GL_RGBA8, &desc), color) << "updated in place";
        // The target is set again after the update, so that the clear goes to a framebuffer over
        // the new buffer.
        ZeltoSetRenderTarget(color, nullptr);
        device->Clear(kGfxClearColor, ColorRGBAf(0, 1, 0, 1), 1.0f, 0);
        EXPECT_EQ(Read(second, 4, 4)[5], kGreen);
        EXPECT_EQ(device->GetFramebuffer().GetFramebufferCount(), framebuffersBefore)
            << "the framebuffer over the old buffer went with it";
        // The last clear was green, so red still being here shows that it did not reach the old
        // buffer. Index 5 is pixel (1, 1) of a row width of 4.
        EXPECT_EQ(Read(first, 4, 4)[5], kRed) << "the old buffer is no longer drawn into";
    }

    TEST_F(ExternalSurfacesTest, DummySurfacesHaveTheDescribedSizeAndNoStorage)
    {
        // Width and height differ, so a swap of the two would be noticed.
        const RenderSurfaceDesc desc{12, 7, 1, 1, true};
        RenderSurfaceBase* dummy = Keep(ZeltoCreateDummySurface(nullptr, 0, &desc));
        ASSERT_NE(dummy, nullptr);
        // Compared for equality and not as a bit test: a dummy carries this flag and no other.
        EXPECT_EQ(dummy->flags, uint32_t(kSurfaceCreateNeverUsed));
        EXPECT_EQ(dummy->width, 12);
        EXPECT_EQ(dummy->height, 7);
        EXPECT_TRUE(dummy->backBuffer);
        EXPECT_FALSE(dummy->colorSurface);

        // A wrapped surface turned into a dummy lets its buffer go.
        const GLuint buffer = Renderbuffer(GL_RGBA8, 4, 4);
        const RenderSurfaceDesc small{4, 4, 1, 1, false};
        RenderSurfaceBase* color = Keep(ZeltoCreateExternalSurfaceGLES(nullptr, 1, 0, buffer, GL_RGBA8, &small));
        // The surface was kept when it was made and the same pointer comes back, so it is not
        // recorded again.
        EXPECT_EQ(ZeltoCreateDummySurface(color, 1, &desc), color);
        EXPECT_EQ(color->flags, uint32_t(kSurfaceCreateNeverUsed));
        EXPECT_EQ(color->width, 12);
        // Zero means that the engine's side has forgotten the buffer, while the check below shows
        // that the GL object itself was not deleted.
        EXPECT_EQ(static_cast<RenderSurfaceGLES*>(color)->renderbuffer, 0u);
        EXPECT_TRUE(GLIs("glIsRenderbuffer", buffer)) << "the host's renderbuffer stays the host's";
    }

    TEST_F(ExternalSurfacesTest, BadRequestsAreRefusedAndLogged)
    {
        const RenderSurfaceDesc desc{4, 4, 1, 1, false};
        {
            // The capture has a scope of its own, so the message looked for here cannot satisfy
            // the later check, which uses a second capture.
            ScopedLogCapture log;
            EXPECT_EQ(ZeltoCreateExternalSurfaceGLES(nullptr, 1, 0, 0, GL_RGBA8, &desc), nullptr);
            EXPECT_TRUE(log.Contains("neither a texture nor a renderbuffer"));
        }
        // The renderbuffer name is not zero, so this is not the refusal tested above; what is
        // missing is the description.
        EXPECT_EQ(ZeltoCreateExternalSurfaceGLES(nullptr, 1, 0, 5, GL_RGBA8, nullptr), nullptr);
        EXPECT_EQ(ZeltoCreateDummySurface(nullptr, 1, nullptr), nullptr);
        ZeltoDestroyExternalSurface(nullptr); // nothing for a null handle

        // A renderbuffer source cannot be sampled: the blit draws nothing.
        const GLuint buffer = Renderbuffer(GL_RGBA8, 4, 4);
        RenderSurfaceBase* color = Keep(ZeltoCreateExternalSurfaceGLES(nullptr, 1, 0, buffer, GL_RGBA8, &desc));
        ScopedLogCapture log;
        // One surface serves as source and as target. It is valid as a target, and the message
        // shows that the blit gave up over the source, which has no texture.
        ZeltoBlitToBackbuffer(color, color, nullptr);
        EXPECT_TRUE(log.Contains("no texture to sample"));
    }

    TEST_F(ExternalSurfacesTest, TheHostsBackBufferBecomesTheDefaultFramebuffer)
    {
        // The host's way: its display framebuffer over its own colour and
        // depth renderbuffers, wrapped as back-buffer surfaces, registered,
        // then reported as the new back buffer.
        const GLuint color = Renderbuffer(GL_RGBA8, 6, 4);
        const GLuint depth = Renderbuffer(GL_DEPTH24_STENCIL8, 6, 4);
        GLuint fbo = 0;
        api->glGenFramebuffers(1, &fbo);
        framebuffers.push_back(fbo);
        api->glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
        api->glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, color);
        // The format holds depth and stencil together, so one attachment point covers both.
        api->glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth);
        device->InvalidateState();
        const RenderSurfaceDesc desc{6, 4, 1, 1, true};
        RenderSurfaceBase* engineColor = Keep(ZeltoCreateExternalSurfaceGLES(nullptr, 1, 0, color, GL_RGBA8, &desc));
        RenderSurfaceBase* engineDepth = Keep(ZeltoCreateExternalSurfaceGLES(nullptr, 0, 0, depth, GL_DEPTH24_STENCIL8, &desc));
        // Registration comes before the report, so that the device already knows the host's
        // framebuffer for this pair of surfaces when it looks for one and does not build its own.
        ZeltoRegisterFBO(engineColor, engineDepth, fbo);
        // Clears sizes left by an earlier test, so that the 6 and 4 below can only come from the
        // report.
        ResetViewInfoForTests();
        ZeltoReportBackbufferChange(engineColor, engineDepth);
        EXPECT_EQ(g_ViewInfo.renderingWidth, 6);
        EXPECT_EQ(g_ViewInfo.renderingHeight, 4);
        EXPECT_EQ(device->GetFramebuffer().GetDefaultFramebuffer().name, fbo) << "the host's framebuffer, not one the device made";

        // The engine's back buffer now draws into the host's renderbuffer.
        device->Clear(kGfxClearColor, ColorRGBAf(0, 0, 1, 1), 1.0f, 0);
        // The last pixel, index 23, is (5, 3), the corner opposite the origin; blue there shows
        // that the clear reached the far end of the buffer.
        EXPECT_EQ(Read(color, 6, 4)[6 * 4 - 1], kBlue);
        // The view information is global and would otherwise carry this buffer's size into the
        // next test.
        ResetViewInfoForTests();
    }

    // Uses no fixture, so it has to take away and put back the real device itself.
    TEST(ExternalSurfacesWithoutDevice, SurfaceCallsRefuseWithoutAnOpenGLESDevice)
    {
        GfxDevice* previousReal = GetUncheckedRealGfxDevice();
        SetRealGfxDevice(nullptr);
        const RenderSurfaceDesc desc{4, 4, 1, 1, false};
        {
            ScopedLogCapture log;
            // The buffer name and the description would pass the argument checks, which leaves the
            // missing device as the reason for the refusal.
            EXPECT_EQ(ZeltoCreateExternalSurfaceGLES(nullptr, 1, 0, 5, GL_RGBA8, &desc), nullptr);
            EXPECT_EQ(ZeltoCreateDummySurface(nullptr, 1, &desc), nullptr);
            EXPECT_TRUE(log.Contains("no OpenGL ES graphics device"));
        }
        EXPECT_EQ(ContextGLES::GetBlitFramebuffer(false), nullptr);
        // Put back at the end; the checks above do not end the test early, so this line is reached
        // even when one of them fails.
        SetRealGfxDevice(previousReal);
    }

    TEST(BackbufferQueries, FollowTheirSettings)
    {
        // Without quality settings the fallback is the anti-aliasing asked for.
        struct { int fallback, expected; } msaa[] = {{8, 4}, {4, 4}, {2, 2}, {1, 1}, {0, 1}, {-3, 1}};
        // The count is held between 1 and 4: 8 comes down to 4, while 0 and -3 come up to 1. The
        // values 1, 2 and 4 pass unchanged.
        for (const auto& c : msaa)
            EXPECT_EQ(ZeltoGetDesiredMSAASampleCount(c.fallback), c.expected) << c.fallback;

        // Remembered and put back after both settings have been tried, since the active colour
        // space is global.
        const int colorSpace = GetActiveColorSpace();
        SetActiveColorSpace(1);
        EXPECT_EQ(ZeltoGetSRGBRequested(), 1);
        SetActiveColorSpace(0);
        EXPECT_EQ(ZeltoGetSRGBRequested(), 0);
        SetActiveColorSpace(colorSpace);

        GraphicsCaps& caps = GetGraphicsCaps();
        const bool wide = caps.hasWideColor;
        // Static so that the query, which captures nothing, can read it.
        static int s_CanShow = 0;
        const DeviceCanShowWideColorQuery previous = SetDeviceCanShowWideColorQuery([] { return s_CanShow; });
        // The four combinations of capability and device answer. Wide colour is supported only
        // when both say yes, so only the last row expects 1.
        struct { bool caps; int canShow; int expected; } gamut[] = {{false, 0, 0}, {true, 0, 0}, {false, 1, 0}, {true, 1, 1}};
        for (const auto& c : gamut)
        {
            caps.hasWideColor = c.caps;
            s_CanShow = c.canShow;
            EXPECT_EQ(ZeltoIsWideColorSupported(), c.expected);
            // Gamut 3 has to give the same answer as the host's question above. Gamut 0 is
            // independent of both inputs, and 5 is refused even in the row where wide colour is
            // shown.
            EXPECT_EQ(PlatformIsColorGamutSupported(3), c.expected);
            EXPECT_EQ(PlatformIsColorGamutSupported(0), 1) << "sRGB is always shown";
            EXPECT_EQ(PlatformIsColorGamutSupported(5), 0);
        }
        // The query and the capability are both global, so both are handed back before the test
        // ends.
        SetDeviceCanShowWideColorQuery(previous);
        caps.hasWideColor = wide;
        EXPECT_EQ(ZeltoIsCaptureScreenshotRequested(), 0);
    }
} // namespace
} // namespace ExternalSurfacesTestsFile
