// The OpenGL ES device on the real driver (Mesa through surfaceless EGL):
// creation on a context, frames, state objects drawn against a CPU
// reference, and textures uploaded, sampled and read back per format.
#include "Runtime/Core/GlobalCallbacks.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/GfxDevice/RenderSurface.h"
#include "Runtime/GfxDevice/opengles/BufferManagerGLES.h"
#include "Runtime/GfxDevice/opengles/ErrorGLES.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/opengles/Testing/GLCallRecorder.h"
#include "Platform/EAGL/EAGLContext.h"
#include "Runtime/GfxDevice/opengles/Tests/TestContextGLES.h"
#include "Runtime/Math/Color.h"
#include "Runtime/PluginInterface/ZeltoInterfaces.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <thread>
#include <memory>
#include <string>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace GfxDeviceGLESTestsFile
{

namespace
{
    using gles::Entry;

    // Vertex 0 lands at (-1,-1), vertex 1 at (3,-1) and vertex 2 at (-1,3). That one triangle
    // contains the whole -1..1 clip square, its long edge just passing through (1,1), so a draw of
    // three vertices fills the viewport without a vertex buffer.
    const char* kFullScreenVertex =
        "#version 300 es\n"
        "void main() {\n"
        "  vec2 p = vec2(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0);\n"
        "  gl_Position = vec4(p, 0.0, 1.0);\n"
        "}\n";
    // DrawColor looks u_Color up by this name, so the two have to be renamed together.
    const char* kColorFragment =
        "#version 300 es\n"
        "precision highp float;\n"
        "uniform vec4 u_Color;\n"
        "out vec4 o_Color;\n"
        "void main() { o_Color = u_Color; }\n";
    // gl_FragCoord sits on pixel centres, so (2.5, 1.5) truncates to texel (2, 1): target pixel
    // (x, y) shows exactly texel (x, y) of level 0, with no filtering or wrapping. The texture
    // must therefore be as large as the target. No test sets u_Texture, which leaves it at GL's
    // initial unit 0.
    const char* kFetchFragment =
        "#version 300 es\n"
        "precision highp float;\n"
        "uniform highp sampler2D u_Texture;\n"
        "out vec4 o_Color;\n"
        "void main() { o_Color = texelFetch(u_Texture, ivec2(gl_FragCoord.xy), 0); }\n";

    // Gives each test a device created on a context that the test made current beforehand. Tests
    // draw through the helpers below and compare pixels read back from the target. GL objects
    // created with raw calls go into the vectors, because the device does not delete them;
    // TearDown does so while the device and its gateway still exist.
    class GfxDeviceGLESTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // A fatal assertion inside a helper only leaves the helper. The wrapper makes SetUp
            // stop as well, so no device is created without a current context.
            ASSERT_NO_FATAL_FAILURE(testing_gles::MakeCurrentTestContext(eagl::RenderingAPI::kOpenGLES3, context));
            ScopedLogCapture quiet; // the set-up prints the renderer and the extensions
            device.reset(CreateGLESGfxDevice(kGfxRendererOpenGLES3x, GfxDeviceGLES::kUseCurrentContext));
            ASSERT_NE(device, nullptr);
            // Borrowed from the device: the pointer is good only until the device is reset in
            // TearDown.
            api = &device->GetApi();
        }

        void TearDown() override
        {
            // GoogleTest runs TearDown even after a fatal failure in SetUp, so the device may be
            // null here. The context is released either way.
            if (device != nullptr)
            {
                // Checked before the clean-up, so that an error found here comes from the test
                // body and not from the deletions below.
                testing_gles::ExpectNoErrorLeft(api);
                // The surfaces go before the textures they wrap. Destroying an external surface
                // leaves its texture alive, which is why targetTextures needs a loop of its own.
                for (RenderSurfaceHandle& surface : targetSurfaces)
                    device->DestroyRenderSurface(surface);
                for (GLuint fbo : framebuffers)
                    api->glDeleteFramebuffers(1, &fbo);
                for (GLuint texture : targetTextures)
                    api->glDeleteTextures(1, &texture);
                for (uint32_t program : programs)
                {
                    uint32_t p = program;
                    api->DeleteProgram(p);
                }
                // Must follow the last use of api, which points into the device, and precede the
                // release of the context the device was created on.
                device.reset();
            }
            testing_gles::ReleaseTestContext(context);
        }

        // An RGBA8 target of the size, made by the test and wrapped as an
        // external surface, activated and bound for drawing and reading.
        void BindColorTarget(int32_t width, int32_t height)
        {
            GLuint texture = 0;
            api->glGenTextures(1, &texture);
            api->glBindTexture(GL_TEXTURE_2D, texture);
            api->glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, width, height);
            targetTextures.push_back(texture);
            device->InvalidateState(); // the raw calls went behind the caches
            // Ids count up from 700 with each target made: 700, then 701. The tests pick their own
            // ids below that, so a target does not replace a texture under test.
            const TextureID id(700 + static_cast<uint32_t>(targetSurfaces.size()));
            targetSurfaces.push_back(device->CreateExternalColorSurface(id, texture, 0, width, height, kFormatRGBA8_UNorm));
            GfxRenderTargetSetup setup;
            setup.color[0] = targetSurfaces.back();
            setup.colorCount = 1;
            device->SetRenderTargetsImpl(setup);
            device->BeforeDrawCall();
            device->SetViewport(RectInt(0, 0, width, height));
            // The full-screen triangle winds counter-clockwise: draw both faces.
            GfxRasterState noCull;
            noCull.cullMode = 0;
            device->SetRasterState(device->CreateRasterState(noCull));
        }

        // Links the fragment shader with the full-screen vertex shader. The checks are EXPECT
        // because ASSERT cannot be used in a function that returns a value; after a failed check
        // the program is still returned and recorded for deletion.
        uint32_t MakeProgram(const char* fragment)
        {
            uint32_t vs = api->CreateShader(gl::kVertexShaderStage, kFullScreenVertex);
            uint32_t fs = api->CreateShader(gl::kFragmentShaderStage, fragment);
            EXPECT_TRUE(api->CheckShader(vs));
            EXPECT_TRUE(api->CheckShader(fs));
            // The zeros stand for the stages between vertex and fragment that this program does
            // not have. DetachShaders gets the same five values in the same order.
            uint32_t program = api->CreateGraphicsProgram(vs, 0, 0, 0, fs);
            api->LinkProgram(program);
            EXPECT_TRUE(api->CheckProgram(program));
            // A linked program keeps its own executable, so the shaders can be detached and
            // deleted at once. Only the program has to live until TearDown.
            api->DetachShaders(program, vs, 0, 0, 0, fs);
            api->DeleteShader(vs);
            api->DeleteShader(fs);
            programs.push_back(program);
            return program;
        }

        // Fills the viewport of the active target with one colour, under whatever blend and raster
        // state the caller has set.
        void DrawColor(uint32_t program, const float color[4])
        {
            // glUniform4fv writes to the program in use, so the bind has to come first.
            api->BindProgram(program);
            api->glUniform4fv(api->glGetUniformLocation(program, "u_Color"), 1, color);
            api->DrawArrays(0, 0, 3, 1);
        }

        // The capture writes the bytes R, G, B, A into the integer, which a little-endian CPU
        // reads as 0xAABBGGRR: opaque green {0, 255, 0, 255} becomes 0xFF00FF00. If the capture
        // fails, the expectation reports it and the pixel stays as initialised, 0.
        uint32_t ReadPixel(int32_t x, int32_t y)
        {
            uint32_t pixel = 0;
            EXPECT_TRUE(device->CaptureScreenshot(x, y, 1, 1, reinterpret_cast<uint8_t*>(&pixel)));
            return pixel;
        }

        // Declared before the device, so that even plain member destruction, which runs in reverse
        // order, would drop the device first.
        std::unique_ptr<eagl::Context> context;
        // Pairs CreateGLESGfxDevice with its own destroy function; a default unique_ptr would call
        // delete on the device instead.
        struct DeviceDeleter
        {
            void operator()(GfxDeviceGLES* device) const { DestroyGLESGfxDevice(device); }
        };
        std::unique_ptr<GfxDeviceGLES, DeviceDeleter> device;
        ApiGLES* api = nullptr;
        // Raw GL names that TearDown deletes. A test that creates such an object pushes it here
        // and must not delete it itself.
        std::vector<GLuint> framebuffers, targetTextures;
        std::vector<RenderSurfaceHandle> targetSurfaces;
        std::vector<uint32_t> programs;
    };

    TEST_F(GfxDeviceGLESTest, CreatedOnTheCurrentContext)
    {
        EXPECT_EQ(gGL, api);
        // The level depends on what the driver's context offers, so any ES 3.x level is accepted.
        // The limit of 2048 below is the smallest maximum texture size that OpenGL ES 3.0 allows.
        EXPECT_GE(device->GetDeviceLevel(), kGfxLevelES3);
        EXPECT_LE(device->GetDeviceLevel(), kGfxLevelES32);
        EXPECT_EQ(device->GetRenderer(), kGfxRendererOpenGLES3x);
        EXPECT_GE(device->GetCaps().maxTextureSize, 2048);
        EXPECT_TRUE(device->IsThreadable());
        EXPECT_EQ(device->GetPresentMode(), 1);
        // 15 has all four channel bits set: a new device starts with every colour write enabled.
        EXPECT_EQ(device->GetState().GetBlendState()->sourceState.renderTarget[0].writeMask, 15);
    }

    // Uses no fixture, because here the device has to create its contexts itself and not adopt one
    // that the test made current.
    TEST(GfxDeviceGLESOwnContextsTest, MakesItsContextsAndHandsThemBetweenThreads)
    {
        GfxDeviceGLES* device = nullptr;
        {
            ScopedLogCapture quiet;
            device = CreateGLESGfxDevice(kGfxRendererOpenGLES3x);
        }
        // A fatal assertion is enough here, since nothing has been created yet that would need
        // releasing.
        ASSERT_NE(device, nullptr);
        EXPECT_EQ(device->GetDeviceLevel(), kGfxLevelES3) << "the host asks for OpenGL ES 3.0";
        RenderSurfaceHandle color = device->CreateRenderColorSurface(TextureID(601), 2, 2, 1, 1, kTexDim2D, kFormatRGBA8_UNorm, kSurfaceCreateFlagNone);
        GfxRenderTargetSetup setup;
        setup.color[0] = color;
        setup.colorCount = 1;
        device->SetRenderTargetsImpl(setup);

        // The render worker takes the context, draws, and gives it back.
        device->ReleaseThreadOwnership();
        // Written by the worker and read only after join, which orders the two accesses; no lock
        // is needed.
        uint32_t seenOnWorker = 0;
        std::thread worker([&] {
            // A context can be current on only one thread at a time, so this must come after the
            // main thread's release. In the same way the worker releases before it ends, so that
            // the main thread can acquire again.
            device->AcquireThreadOwnership();
            device->Clear(kGfxClearColor, ColorRGBAf(0, 1, 0, 1), 1.0f, 0);
            // The result is not checked on the worker. A failed capture leaves seenOnWorker at 0,
            // and the comparison with green after the join then fails.
            device->CaptureScreenshot(0, 0, 1, 1, reinterpret_cast<uint8_t*>(&seenOnWorker));
            device->ReleaseThreadOwnership();
        });
        worker.join();
        EXPECT_EQ(seenOnWorker, 0xFF00FF00u);
        device->AcquireThreadOwnership();
        uint32_t seenOnMain = 0;
        EXPECT_TRUE(device->CaptureScreenshot(1, 1, 1, 1, reinterpret_cast<uint8_t*>(&seenOnMain)));
        EXPECT_EQ(seenOnMain, 0xFF00FF00u) << "the target is bound again after the hand-over";
        // The surface is destroyed while this thread owns the context again and before the device
        // that made it goes away.
        device->DestroyRenderSurface(color);
        DestroyGLESGfxDevice(device);
        InitializeExtensions(ExtensionNameList());
    }

    TEST_F(GfxDeviceGLESTest, RefusesWithoutAContextOrARenderer)
    {
        ScopedLogCapture log;
        // The fixture has already made a context current, so the null result is down to the
        // renderer id and not to a lack of a context.
        EXPECT_EQ(CreateGLESGfxDevice(kGfxRendererMetal, GfxDeviceGLES::kUseCurrentContext), nullptr);
        EXPECT_FALSE(log.GetLines().empty());
    }

    TEST_F(GfxDeviceGLESTest, EndFrameAdvancesTheBufferClock)
    {
        BufferManagerGLES* manager = GetBufferManagerGLES();
        ASSERT_NE(manager, nullptr);
        // Read before BeginFrame, so the final check covers the whole frame: BeginFrame and
        // EndFrame together advance the counter by exactly one.
        const uint32_t before = manager->GetFrameCounter();
        device->BeginFrame();
        EXPECT_TRUE(device->IsInsideFrame());
        device->EndFrame();
        EXPECT_FALSE(device->IsInsideFrame());
        EXPECT_EQ(manager->GetFrameCounter(), before + 1);
    }

    TEST_F(GfxDeviceGLESTest, StateObjectsAreInternedAndApplyOnce)
    {
        // Equal descriptions must yield the same pointer. That makes setting the same description
        // twice recognisable as no change, which the recorder then confirms.
        GfxBlendState additive;
        additive.renderTarget[0].dstBlend = 1;
        DeviceBlendState* a = device->CreateBlendState(additive);
        EXPECT_EQ(a, device->CreateBlendState(additive));
        device->SetBlendState(a);
        // Created after the first SetBlendState, so it counts only the repeated calls. The depth
        // state passed is the one already current, so neither call may reach GL.
        GLCallRecorder recorder(*api);
        device->SetBlendState(a);
        device->SetDepthState(device->GetState().GetDepthState());
        EXPECT_EQ(recorder.Total(), 0u) << recorder.Summary();
    }

    TEST_F(GfxDeviceGLESTest, UserBackfaceSelectsCounterClockwise)
    {
        // The two modes cancel each other out: the user mode alone turns the front face to GL_CCW,
        // and adding the device's own backface mode turns it back to GL_CW.
        device->SetUserBackfaceMode(true);
        EXPECT_TRUE(device->GetUserBackfaceMode());
        EXPECT_EQ(api->Get(GL_FRONT_FACE), GL_CCW);
        device->SetBackfaceMode(true);
        EXPECT_EQ(api->Get(GL_FRONT_FACE), GL_CW);
    }

    TEST_F(GfxDeviceGLESTest, DummyColorSurfaceMasksEveryWrite)
    {
        // Lives on the stack and has no GL object behind it. The device is given an empty target
        // setup at the end of the test, so it does not keep a handle to this object after it is
        // gone.
        RenderSurfaceBase dummy;
        dummy.flags = kSurfaceCreateNeverUsed;
        GfxRenderTargetSetup setup;
        setup.color[0] = RenderSurfaceHandle(&dummy);
        setup.colorCount = 1;
        device->SetRenderTargetsImpl(setup);
        // The blend state is set after the targets on purpose: a state applied later must not turn
        // the writes back on while the dummy is active.
        device->SetBlendState(device->CreateBlendState(GfxBlendState()));
        // Starts at all ones, so a query that wrote nothing would fail the check below.
        GLint mask[4] = {1, 1, 1, 1};
        api->glGetIntegerv(GL_COLOR_WRITEMASK, mask);
        EXPECT_FALSE(mask[0] || mask[1] || mask[2] || mask[3]);
        EXPECT_EQ(device->GetFramebuffer().GetFramebufferCount(), 1u) << "a dummy needs no framebuffer";
        device->SetRenderTargetsImpl(GfxRenderTargetSetup());
    }

    // Clears the active target and reads its pixel (1, 1).
    uint32_t ClearAndRead(GfxDeviceGLES& device, const ColorRGBAf& color)
    {
        // Made for the 4x4 targets of its callers, which must have set their render targets
        // before. It is a free function and thus takes the device as an argument.
        device.SetViewport(RectInt(0, 0, 4, 4));
        device.Clear(kGfxClearColor, color, 1.0f, 0);
        uint32_t pixel = 0;
        EXPECT_TRUE(device.CaptureScreenshot(1, 1, 1, 1, reinterpret_cast<uint8_t*>(&pixel)));
        return pixel;
    }

    // Without a second argument the depth handle is a default one, which gives a colour-only
    // setup.
    GfxRenderTargetSetup Targets(RenderSurfaceHandle color, RenderSurfaceHandle depth = RenderSurfaceHandle())
    {
        GfxRenderTargetSetup setup;
        setup.color[0] = color;
        setup.colorCount = 1;
        setup.depth = depth;
        return setup;
    }

    TEST_F(GfxDeviceGLESTest, RenderSurfacesOfEachKind)
    {
        // A texture colour surface with a renderbuffer depth surface.
        RenderSurfaceHandle color = device->CreateRenderColorSurface(TextureID(501), 4, 4, 1, 1, kTexDim2D, kFormatRGBA8_UNorm, kSurfaceCreateFlagNone);
        // An empty TextureID asks for a surface without a sampled texture, so nothing is entered
        // in the device's texture table for it.
        RenderSurfaceHandle depth = device->CreateRenderDepthSurface(TextureID(), 4, 4, 1, 1, kTexDim2D, kDepthFormatMin24bits_Stencil, kSurfaceCreateFlagNone);
        ASSERT_TRUE(color.IsValid() && depth.IsValid());
        EXPECT_EQ(color.object->flags & kSurfaceCreateNeverUsed, 0u);
        ASSERT_NE(device->GetTextures().Find(TextureID(501)), nullptr);
        device->SetRenderTargetsImpl(Targets(color, depth));
        EXPECT_EQ(ClearAndRead(*device, ColorRGBAf(1, 0, 0, 1)), 0xFF0000FFu);
        // Clears depth and stencil only. The red drawn just before has to survive, because it is
        // read again after the switch to another target and back.
        device->Clear(kGfxClearDepthStencil, ColorRGBAf(0, 0, 0, 0), 0.5f, 3);

        // A renderbuffer colour surface (no texture id).
        RenderSurfaceHandle buffer = device->CreateRenderColorSurface(TextureID(), 4, 4, 1, 1, kTexDim2D, kFormatRGBA8_UNorm, kSurfaceCreateFlagNone);
        device->SetRenderTargetsImpl(Targets(buffer));
        EXPECT_EQ(ClearAndRead(*device, ColorRGBAf(0, 1, 0, 1)), 0xFF00FF00u);
        // Switching back reuses the first framebuffer and finds its red.
        device->SetRenderTargetsImpl(Targets(color, depth));
        // One is the count without any surface in use, as the end of this test shows. The colour
        // and depth pair adds a second and the renderbuffer surface a third; returning to the pair
        // adds none.
        EXPECT_EQ(device->GetFramebuffer().GetFramebufferCount(), 3u);
        uint32_t pixel = 0;
        EXPECT_TRUE(device->CaptureScreenshot(2, 2, 1, 1, reinterpret_cast<uint8_t*>(&pixel)));
        EXPECT_EQ(pixel, 0xFF0000FFu);

        // An alias outlives the surface it was made from, and keeps its texture.
        RenderSurfaceBase* aliasSurface = device->AliasRenderSurface(TextureID(502), color.object);
        ASSERT_NE(aliasSurface, nullptr);
        RenderSurfaceHandle alias(aliasSurface);
        ASSERT_NE(device->GetTextures().Find(TextureID(502)), nullptr);
        // Both ids name the same GL texture. Destroying the first surface must remove only id 501
        // from the table and leave the texture itself to the alias.
        EXPECT_EQ(device->GetTextures().Find(TextureID(502))->name, device->GetTextures().Find(TextureID(501))->name);
        device->DestroyRenderSurface(color);
        EXPECT_EQ(device->GetTextures().Find(TextureID(501)), nullptr);
        device->SetRenderTargetsImpl(Targets(alias));
        EXPECT_TRUE(device->CaptureScreenshot(2, 2, 1, 1, reinterpret_cast<uint8_t*>(&pixel)));
        EXPECT_EQ(pixel, 0xFF0000FFu) << "the alias still sees the red the first surface drew";
        device->DestroyRenderSurface(alias);
        // The alias was the last user of the texture. The two surfaces still alive, buffer and
        // depth, were made without a texture id and do not count here.
        EXPECT_EQ(device->GetTextures().GetCount(), 0u);

        // An external texture stays the host's after its surface is gone.
        GLuint external = 0;
        api->glGenTextures(1, &external);
        api->glBindTexture(GL_TEXTURE_2D, external);
        api->glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, 4, 4);
        device->InvalidateState();
        RenderSurfaceHandle wrapped = device->CreateExternalColorSurface(TextureID(503), external, 0, 4, 4, kFormatRGBA8_UNorm);
        ASSERT_TRUE(wrapped.IsValid());
        device->SetRenderTargetsImpl(Targets(wrapped));
        EXPECT_EQ(ClearAndRead(*device, ColorRGBAf(0, 0, 1, 1)), 0xFFFF0000u);
        // Moves to another target first, so the wrapped surface is not the active one when it is
        // destroyed.
        device->SetRenderTargetsImpl(Targets(buffer));
        device->DestroyRenderSurface(wrapped);
        EXPECT_EQ(device->GetTextures().Find(TextureID(503)), nullptr);
        targetTextures.push_back(external); // deleted by the test, so it must still be valid
        {
            ScopedLogCapture log;
            // 0 is not the name of a texture, so the wrap must be refused with an invalid handle
            // and a log line.
            EXPECT_FALSE(device->CreateExternalColorSurface(TextureID(504), 0, 0, 4, 4, kFormatRGBA8_UNorm).IsValid());
            EXPECT_FALSE(log.GetLines().empty());
        }

        device->DestroyRenderSurface(buffer);
        device->DestroyRenderSurface(depth);
        // Destroying a surface also drops the framebuffers built from it, which brings the count
        // back from 3 to 1. The buffer surface was still the active target when it was destroyed,
        // so the device must also end up with no active target.
        EXPECT_EQ(device->GetFramebuffer().GetFramebufferCount(), 1u);
        EXPECT_EQ(device->GetActiveRenderTargetCount(), 0);
    }

    TEST_F(GfxDeviceGLESTest, BackBufferSurfacesRenderIntoTheHostFramebuffer)
    {
        // The host's back buffer: RGBA8 colour and depth-stencil renderbuffers.
        GLuint fbo = 0, renderbuffers[2] = {};
        api->glGenRenderbuffers(2, renderbuffers);
        api->glBindRenderbuffer(GL_RENDERBUFFER, renderbuffers[0]);
        api->glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, 4, 4);
        api->glBindRenderbuffer(GL_RENDERBUFFER, renderbuffers[1]);
        api->glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, 4, 4);
        api->glGenFramebuffers(1, &fbo);
        api->glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        api->glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffers[0]);
        api->glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, renderbuffers[1]);
        framebuffers.push_back(fbo);
        // Only hands over the handle and the size; the check after InvalidateState shows the
        // framebuffer bound. The raw calls above changed bindings too, which is the other reason
        // to invalidate.
        device->SetBackBufferFramebuffer(gl::FramebufferHandle(fbo, api->GetContext()), 4, 4);
        device->InvalidateState();
        EXPECT_EQ(api->GetFramebufferBinding(gl::kDrawFramebuffer).name, fbo) << "invalidation binds the host's back buffer";

        // These surfaces own no GL objects; the backBuffer flag sends drawing to the framebuffer
        // set above. They are locals, so the targets are reset before the test returns.
        RenderSurfaceBase backColor, backDepth;
        backColor.backBuffer = backDepth.backBuffer = true;
        backDepth.colorSurface = false;
        device->SetRenderTargetsImpl(Targets(RenderSurfaceHandle(&backColor), RenderSurfaceHandle(&backDepth)));
        EXPECT_EQ(ClearAndRead(*device, ColorRGBAf(1, 1, 0, 1)), 0xFF00FFFFu);
        // The host's framebuffer is used as it is, so the device creates none of its own and the
        // count stays at 1.
        EXPECT_EQ(device->GetFramebuffer().GetFramebufferCount(), 1u);

        // Presenting hands the back buffer's pixels to the sink.
        struct Sink
        {
            int calls = 0, width = 0, height = 0;
            uint32_t corner = 0;
            // Static, so that it can be passed as a plain function pointer; the Sink object comes
            // back through the user pointer.
            static void Receive(void* user, int width, int height, const uint8_t* rgba)
            {
                Sink& sink = *static_cast<Sink*>(user);
                ++sink.calls;
                sink.width = width;
                sink.height = height;
                // Copies the last pixel of the image: for 4x4 that is index 15, byte offset 60.
                // Reading the far end shows that the whole image was delivered. memcpy is used
                // because a byte pointer promises no alignment for a 32-bit read.
                std::memcpy(&sink.corner, rgba + (width * height - 1) * 4, 4);
            }
        } sink;
        device->SetFrameSink(&Sink::Receive, &sink);
        device->PresentFrame();
        EXPECT_EQ(sink.calls, 1);
        EXPECT_EQ(sink.width, 4);
        EXPECT_EQ(sink.height, 4);
        EXPECT_EQ(sink.corner, 0xFF00FFFFu);
        // The sink is a local, so the device must let go of it before the test returns.
        device->SetFrameSink(nullptr, nullptr);

        device->SetRenderTargetsImpl(GfxRenderTargetSetup());
        // Puts framebuffer 0 back as the back buffer and has it bound before the host's
        // renderbuffers are deleted. The framebuffer itself is left to TearDown, while the
        // renderbuffers have no list there and are deleted here.
        device->SetBackBufferFramebuffer(gl::FramebufferHandle(0, api->GetContext()));
        device->InvalidateState();
        api->glDeleteRenderbuffers(2, renderbuffers);
    }

    // Blend factors 0 zero, 1 one, 2 dst colour, 5 src alpha, 8 one minus
    // dst alpha, 10 one minus src alpha; operations 0 add, 1 subtract,
    // 2 reverse subtract, 3 min, 4 max.
    float Factor(int factor, const float* src, const float* dst, int channel)
    {
        // Only factor 2 depends on the channel. The alpha factors apply the same value to all four
        // channels, so with factor 5 the alpha channel becomes the source alpha squared.
        switch (factor)
        {
        case 0: return 0.0f;
        case 1: return 1.0f;
        case 2: return dst[channel];
        case 5: return src[3];
        case 8: return 1.0f - dst[3];
        case 10: return 1.0f - src[3];
        // No real factor is negative, so a case added with a factor that is missing here stands
        // out and does not pass for zero.
        default: return -1.0f;
        }
    }

    TEST_F(GfxDeviceGLESTest, BlendTableMatchesTheCpuReference)
    {
        struct Case
        {
            const char* name;
            uint8_t src, dst, op, mask;
        };
        // Mask bits run from red 8 through green 4 and blue 2 to alpha 1. So 8 | 1 writes red and
        // alpha, and 15 & ~4 is 11, everything but green.
        const Case cases[] = {
            {"replace", 1, 0, 0, 15},       {"alpha", 5, 10, 0, 15},        {"additive", 1, 1, 0, 15},
            {"multiply", 2, 0, 0, 15},      {"subtract", 1, 1, 1, 15},      {"reverse subtract", 1, 1, 2, 15},
            {"min", 1, 1, 3, 15},           {"max", 1, 1, 4, 15},           {"red and alpha only", 1, 0, 0, 8 | 1},
            {"one minus dst alpha", 8, 1, 0, 15}, {"alpha, green masked", 5, 10, 0, 15 & ~4},
        };
        BindColorTarget(4, 4);
        const uint32_t program = MakeProgram(kColorFragment);
        // All values are multiples of 0.2, which 8 bits hold exactly: 0.2, 0.4 and 0.6 are stored
        // as 51, 102 and 153. In the alpha case, red gives 0.8 * 0.4 + 0.2 * 0.6 = 0.44, or about
        // 112 when read back.
        const float dst[4] = {0.2f, 0.6f, 0.4f, 0.6f};
        const float src[4] = {0.8f, 0.4f, 0.2f, 0.4f};
        for (const Case& c : cases)
        {
            // Every case starts from the same destination, so the result of one does not leak into
            // the next.
            device->Clear(kGfxClearColor, ColorRGBAf(dst[0], dst[1], dst[2], dst[3]), 1.0f, 0);
            GfxBlendState desc;
            // Colour and alpha get the same factors and operation, which lets the loop below use
            // one formula for all four channels.
            desc.renderTarget[0].srcBlend = desc.renderTarget[0].srcBlendAlpha = c.src;
            desc.renderTarget[0].dstBlend = desc.renderTarget[0].dstBlendAlpha = c.dst;
            desc.renderTarget[0].blendOp = desc.renderTarget[0].blendOpAlpha = c.op;
            desc.renderTarget[0].writeMask = c.mask;
            device->SetBlendState(device->CreateBlendState(desc));
            DrawColor(program, src);
            const uint32_t pixel = ReadPixel(2, 2);
            for (int ch = 0; ch < 4; ++ch)
            {
                // The destination as stored (8 bits) is what GL blends with.
                float d[4];
                for (int k = 0; k < 4; ++k)
                    d[k] = std::round(dst[k] * 255.0f) / 255.0f;
                const float s = src[ch] * Factor(c.src, src, d, ch);
                const float t = d[ch] * Factor(c.dst, src, d, ch);
                // Min and max compare the plain colours and ignore the factors, as GL does. For
                // red, subtract gives 0.8 - 0.2 = 0.6, and reverse subtract gives -0.6.
                float expected = c.op == 0 ? s + t : c.op == 1 ? s - t : c.op == 2 ? t - s : c.op == 3 ? std::min(src[ch], d[ch]) : std::max(src[ch], d[ch]);
                const int bit = 3 - ch; // red is mask bit 3
                // A masked channel keeps the destination, whatever the blend produced. Green is
                // channel 1, thus bit 2 with value 4, which the last case leaves out.
                if ((c.mask & (1 << bit)) == 0)
                    expected = d[ch];
                // An RGBA8 target stores only 0..1, so the -0.6 of the reverse subtract case is
                // read back as 0.
                expected = std::min(std::max(expected, 0.0f), 1.0f);
                const int got = static_cast<int>((pixel >> (8 * ch)) & 0xFF);
                // The tolerance of 1.5 steps out of 255 leaves room for the driver's rounding.
                EXPECT_NEAR(got, expected * 255.0f, 1.5f) << c.name << ", channel " << ch;
            }
        }
    }

    // One format with a writer for its raw texels and the colours a shader should get from them.
    // Channels that a format lacks are sampled as 0 for colour and 1 for alpha. The writer is a
    // plain function pointer, so its lambda cannot capture anything.
    struct FormatCase
    {
        const char* name;
        GraphicsFormat format;
        int bytesPerTexel;
        // The texel for quadrant q (0 bottom-left, 1 bottom-right, 2 top-left, 3 top-right).
        void (*write)(int q, uint8_t* texel);
        // What sampling gives, as 0xAABBGGRR.
        uint32_t expected[4];
    };

    // Red, green and blue each isolate one channel, so swapped channels show. Only the white
    // quadrant has an alpha other than 255, which makes a lost or kept alpha visible: RGB8 returns
    // 0xFF there and RGBA8 returns 0x80.
    const uint8_t kQuadrant[4][4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 128}};

    TEST_F(GfxDeviceGLESTest, UploadSampleReadBackPerFormat)
    {
        const FormatCase cases[] = {
            {"RGBA8", kFormatRGBA8_UNorm, 4, [](int q, uint8_t* t) { std::copy(kQuadrant[q], kQuadrant[q] + 4, t); },
             {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0x80FFFFFFu}},
            {"RGB8", kFormatRGB8_UNorm, 3, [](int q, uint8_t* t) { std::copy(kQuadrant[q], kQuadrant[q] + 3, t); },
             {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFFFFFFFFu}},
            {"RG8", kFormatRG8_UNorm, 2, [](int q, uint8_t* t) { std::copy(kQuadrant[q], kQuadrant[q] + 2, t); },
             {0xFF0000FFu, 0xFF00FF00u, 0xFF000000u, 0xFF00FFFFu}},
            {"R8", kFormatR8_UNorm, 1, [](int q, uint8_t* t) { t[0] = kQuadrant[q][0]; },
             {0xFF0000FFu, 0xFF000000u, 0xFF000000u, 0xFF0000FFu}},
            {"RGBA4", kFormatRGBA4_UNorm, 2,
             [](int q, uint8_t* t) {
                 // Four bits per channel with red on top. White with alpha 128 packs to 0xFFF8,
                 // and on sampling the alpha 8 becomes 8 / 15 * 255 = 136, which is the 0x88
                 // expected below.
                 const uint16_t v = static_cast<uint16_t>(((kQuadrant[q][0] >> 4) << 12) | ((kQuadrant[q][1] >> 4) << 8) | ((kQuadrant[q][2] >> 4) << 4) |
                                                          (kQuadrant[q][3] >> 4));
                 // GL reads a packed texel as a 16-bit integer in the CPU's byte order, so the low
                 // byte goes first on a little-endian machine.
                 t[0] = static_cast<uint8_t>(v);
                 t[1] = static_cast<uint8_t>(v >> 8);
             },
             {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0x88FFFFFFu}},
            {"R5G6B5", kFormatR5G6B5_UNorm, 2,
             [](int q, uint8_t* t) {
                 // Five bits of red, six of green and five of blue: the pure colours pack to
                 // 0xF800, 0x07E0 and 0x001F. There is no alpha, so the white quadrant is expected
                 // to be opaque.
                 const uint16_t v = static_cast<uint16_t>(((kQuadrant[q][0] >> 3) << 11) | ((kQuadrant[q][1] >> 2) << 5) | (kQuadrant[q][2] >> 3));
                 t[0] = static_cast<uint8_t>(v);
                 t[1] = static_cast<uint8_t>(v >> 8);
             },
             {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFFFFFFFFu}},
        };
        BindColorTarget(4, 4);
        const uint32_t program = MakeProgram(kFetchFragment);
        uint32_t id = 100;
        for (const FormatCase& c : cases)
        {
            const TextureID texture(++id);
            // 16 texels of 4x4, tightly packed. The loop maps each to its quadrant by halving both
            // coordinates: texel (3, 1) is in quadrant 1 and texel (1, 2) in quadrant 2.
            std::vector<uint8_t> data(16 * c.bytesPerTexel);
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 4; ++x)
                    c.write((y / 2) * 2 + x / 2, &data[(y * 4 + x) * c.bytesPerTexel]);
            device->UploadTexture2D(texture, kTexDim2D, data.data(), static_cast<int>(data.size()), 4, 4, c.format, 1, kUploadTextureDefault,
                                    kTexUsageNone);
            ASSERT_NE(device->GetTextures().Find(texture), nullptr) << c.name;
            GfxTextureParam param = {0, -1, 0, texture};
            device->SetTextures(kShaderFragment, 1, &param);
            api->BindProgram(program);
            api->DrawArrays(0, 0, 3, 1);
            for (int q = 0; q < 4; ++q)
            {
                // Takes one pixel inside each quadrant: (1, 0), (3, 0), (1, 2) and (3, 2) for q
                // from 0 to 3.
                const uint32_t pixel = ReadPixel((q % 2) * 2 + 1, (q / 2) * 2);
                for (int ch = 0; ch < 4; ++ch)
                    EXPECT_NEAR(static_cast<int>((pixel >> (8 * ch)) & 0xFF), static_cast<int>((c.expected[q] >> (8 * ch)) & 0xFF), 1)
                        << c.name << ", quadrant " << q << ", channel " << ch;
            }
            device->DeleteTexture(texture);
            EXPECT_EQ(device->GetTextures().Find(texture), nullptr);
        }
    }

    TEST_F(GfxDeviceGLESTest, SubDataUpdatesOneRectangle)
    {
        BindColorTarget(4, 4);
        const uint32_t program = MakeProgram(kFetchFragment);
        const TextureID texture(7);
        // Alpha is zero as well, so an untouched texel reads as 0x00000000 and not as opaque
        // black.
        std::vector<uint8_t> black(4 * 4 * 4, 0);
        device->UploadTexture2D(texture, kTexDim2D, black.data(), static_cast<int>(black.size()), 4, 4, kFormatRGBA8_UNorm, 1,
                                kUploadTextureDefault, kTexUsageNone);
        const uint8_t white[2 * 2 * 4] = {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255};
        // Level 0, offset (2, 2), size 2x2: the quarter with the highest coordinates. Of the
        // pixels checked below, (3, 3) lies inside it; (3, 1) shares its columns but not its rows,
        // so an update at the wrong height is noticed.
        device->UploadTextureSubData2D(texture, white, sizeof(white), 0, 2, 2, 2, 2, kFormatRGBA8_UNorm, kUploadTextureDefault);
        GfxTextureParam param = {0, -1, 0, texture};
        device->SetTextures(kShaderFragment, 1, &param);
        api->BindProgram(program);
        api->DrawArrays(0, 0, 3, 1);
        EXPECT_EQ(ReadPixel(3, 3), 0xFFFFFFFFu);
        EXPECT_EQ(ReadPixel(0, 0), 0x00000000u);
        EXPECT_EQ(ReadPixel(3, 1), 0x00000000u);
        device->DeleteTexture(texture);
    }

    // A rectangle cut out of a whole image's rows replaces exactly its
    // texels: inside it the new image, outside the older picture, for
    // rectangles on every edge and corner, in both channel orders.
    TEST_F(GfxDeviceGLESTest, SubRectOfAnImagesRowsReplacesOnlyItsTexels)
    {
        // Odd and unequal sides, so that swapped axes or a wrong row length cannot give the right
        // picture by chance.
        constexpr int kW = 9, kH = 7;
        BindColorTarget(kW, kH);
        const uint32_t program = MakeProgram(kFetchFragment);
        const TextureID texture(8);
        std::vector<uint8_t> older(kW * kH * 4), newer(kW * kH * 4);
        for (size_t i = 0; i < older.size(); ++i)
        {
            // One texel further on, the bytes differ by 28 in the older image and by 12 in the
            // newer; one row further on, by 252 and 108. A shifted copy or one with the wrong row
            // length therefore shows. The casts keep the low 8 bits where the values run past the
            // byte range.
            older[i] = static_cast<uint8_t>(i * 7 + 1);
            newer[i] = static_cast<uint8_t>(255 - i * 3);
        }
        const struct { int x, y, w, h; } rects[] = {
            {0, 0, 3, 2},  // top-left corner
            {6, 5, 3, 2},  // bottom-right corner
            {0, 2, kW, 3}, // whole rows
            {4, 0, 2, kH}, // whole columns, top to bottom edge
            {8, 1, 1, 4},  // the right edge's column
            {0, 6, 4, 1},  // the last row: the image may end with the rectangle
            {3, 3, 1, 1},  // one inner texel
        };
        for (const GraphicsFormat format : {kFormatRGBA8_UNorm, kFormatBGRA8_UNorm})
            for (const auto& r : rects)
            {
                // Restores the whole older picture before each rectangle, so earlier rectangles
                // leave no traces. Changing the format under the same id is part of what runs
                // here.
                device->UploadTexture2D(texture, kTexDim2D, older.data(), static_cast<int>(older.size()), kW, kH, format, 1, kUploadTextureDefault,
                                        kTexUsageNone);
                // The source pointer starts at the rectangle's first texel and the size is what
                // remains of the image. For the 3x2 rectangle at (6, 5) the offset is (5 * 9 + 6)
                // * 4 = 204, leaving 48 bytes: one row step of 36 plus 12 bytes for the last row.
                // The upload must not demand a full last row.
                const size_t corner = (static_cast<size_t>(r.y) * kW + r.x) * 4;
                ASSERT_TRUE(device->UploadTextureSubRect2D(texture, newer.data() + corner, newer.size() - corner, kW * 4, r.x, r.y, r.w, r.h, format))
                    << r.x << "," << r.y;
                GfxTextureParam param = {0, -1, 0, texture};
                device->SetTextures(kShaderFragment, 1, &param);
                api->BindProgram(program);
                api->DrawArrays(0, 0, 3, 1);
                for (int y = 0; y < kH; ++y)
                    for (int x = 0; x < kW; ++x)
                    {
                        // Reads back every texel and not just the rectangle, so writes that spill
                        // over its edges are caught too.
                        const bool inside = x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h;
                        const uint8_t* texel = (inside ? newer : older).data() + (static_cast<size_t>(y) * kW + x) * 4;
                        // Sampling reads blue-first bytes in red, green, blue order.
                        const bool blueFirst = format == kFormatBGRA8_UNorm;
                        const uint32_t expected = uint32_t(texel[blueFirst ? 2 : 0]) | uint32_t(texel[1]) << 8 | uint32_t(texel[blueFirst ? 0 : 2]) << 16 |
                                                  uint32_t(texel[3]) << 24;
                        ASSERT_EQ(ReadPixel(x, y), expected) << "format " << static_cast<int>(format) << ", rectangle " << r.x << "," << r.y << " "
                                                             << r.w << "x" << r.h << ", texel " << x << "," << y;
                    }
            }
        device->DeleteTexture(texture);
    }

    TEST_F(GfxDeviceGLESTest, BadUploadsAreRefusedAndLeaveTheTexture)
    {
        const TextureID texture(9);
        // 256 bytes, exactly one 8x8 level of RGBA8. Some cases below claim a larger size, so they
        // have to be refused before any pixel is read.
        std::vector<uint8_t> pixels(8 * 8 * 4, 0x7F);
        device->UploadTexture2D(texture, kTexDim2D, pixels.data(), static_cast<int>(pixels.size()), 8, 8, kFormatRGBA8_UNorm, 1,
                                kUploadTextureDefault, kTexUsageNone);
        ASSERT_NE(device->GetTextures().Find(texture), nullptr);
        // The GL name is compared after each refusal: an upload that is turned down must not have
        // deleted or remade the texture.
        const uint32_t name = device->GetTextures().Find(texture)->name;
        struct Bad
        {
            const char* name;
            int dataSize, width, height, mips;
            GraphicsFormat format;
        };
        // Two levels of 8x8 need 256 + 64 = 320 bytes, so 256 are too few. An 8x8 texture has at
        // most four levels (8, 4, 2, 1), so nine are refused however many bytes are claimed.
        const Bad bads[] = {
            {"too few bytes", 8 * 8 * 4 - 1, 8, 8, 1, kFormatRGBA8_UNorm},
            {"too few bytes for the levels", 8 * 8 * 4, 8, 8, 2, kFormatRGBA8_UNorm},
            {"zero width", 0, 0, 8, 1, kFormatRGBA8_UNorm},
            {"negative height", 64, 8, -8, 1, kFormatRGBA8_UNorm},
            {"oversize", 256, 1 << 20, 1, 1, kFormatRGBA8_UNorm},
            {"too many levels", 8 * 8 * 4 * 2, 8, 8, 9, kFormatRGBA8_UNorm},
            {"no format", 256, 8, 8, 1, kFormatNone},
            {"format out of range", 256, 8, 8, 1, static_cast<GraphicsFormat>(100000)},
            {"negative size", -1, 8, 8, 1, kFormatRGBA8_UNorm},
        };
        for (const Bad& b : bads)
        {
            ScopedLogCapture log;
            device->UploadTexture2D(texture, kTexDim2D, pixels.data(), b.dataSize, b.width, b.height, b.format, b.mips, kUploadTextureDefault,
                                    kTexUsageNone);
            EXPECT_FALSE(log.GetLines().empty()) << b.name;
            ASSERT_NE(device->GetTextures().Find(texture), nullptr) << b.name;
            EXPECT_EQ(device->GetTextures().Find(texture)->name, name) << b.name;
            EXPECT_EQ(device->GetTextures().Find(texture)->width, 8) << b.name;
        }
        // In order: columns 7 and 8 of a texture 8 wide, a negative offset, level 1 of a texture
        // with one level, 3 bytes for a 4-byte texel, and an empty width.
        const struct { int mip, x, y, w, h, size; } rects[] = {
            {0, 7, 0, 2, 1, 8}, {0, -1, 0, 1, 1, 4}, {1, 0, 0, 1, 1, 4}, {0, 0, 0, 1, 1, 3}, {0, 0, 0, 0, 1, 4},
        };
        for (const auto& r : rects)
        {
            ScopedLogCapture log;
            device->UploadTextureSubData2D(texture, pixels.data(), r.size, r.mip, r.x, r.y, r.w, r.h, kFormatRGBA8_UNorm, kUploadTextureDefault);
            EXPECT_FALSE(log.GetLines().empty()) << r.x << "," << r.y << " " << r.w << "x" << r.h << " level " << r.mip;
        }
        {
            ScopedLogCapture log;
            device->UploadTextureSubData2D(TextureID(12345), pixels.data(), 4, 0, 0, 0, 1, 1, kFormatRGBA8_UNorm, kUploadTextureDefault);
            EXPECT_FALSE(log.GetLines().empty());
        }
        // A rectangle out of an image's rows: another format than the
        // texture's is the caller's to send as rows (refused unlogged);
        // bad rectangles and too few bytes are logged.
        {
            ScopedLogCapture log;
            EXPECT_FALSE(device->UploadTextureSubRect2D(texture, pixels.data(), pixels.size(), 32, 0, 0, 2, 2, kFormatRGBA16_UNorm));
            EXPECT_TRUE(log.GetLines().empty());
        }
        // The size needed is the row step times all rows but the last, plus the texels of the last
        // row. For 2x2 in rows of 32 bytes that is 32 + 8 = 40, and the last entry offers 39.
        const struct { int rowBytes, x, y, w, h; size_t size; } strided[] = {
            {32, 7, 0, 2, 1, 256},    // past the right edge
            {32, 0, 7, 1, 2, 256},    // past the bottom
            {32, -1, 0, 1, 1, 256},
            {32, 0, 0, 0, 1, 256},
            {4, 0, 0, 2, 1, 256},     // rows shorter than the rectangle
            {32, 0, 0, 2, 2, 32 + 7}, // one byte short of the last row's texels
        };
        for (const auto& r : strided)
        {
            ScopedLogCapture log;
            EXPECT_FALSE(device->UploadTextureSubRect2D(texture, pixels.data(), r.size, r.rowBytes, r.x, r.y, r.w, r.h, kFormatRGBA8_UNorm));
            EXPECT_FALSE(log.GetLines().empty()) << r.x << "," << r.y << " " << r.w << "x" << r.h << " in rows of " << r.rowBytes;
        }
        // For a null source and for an unknown id, only the refusal is checked and not whether it
        // is logged.
        EXPECT_FALSE(device->UploadTextureSubRect2D(texture, nullptr, 0, 32, 0, 0, 1, 1, kFormatRGBA8_UNorm));
        EXPECT_FALSE(device->UploadTextureSubRect2D(TextureID(12345), pixels.data(), pixels.size(), 32, 0, 0, 1, 1, kFormatRGBA8_UNorm));
        device->DeleteTexture(texture);
        device->DeleteTexture(texture); // a second delete is ignored
    }

    TEST_F(GfxDeviceGLESTest, CopiesMoveTexelsAndRefuseWhatDoesNotFit)
    {
        BindColorTarget(4, 4);
        const uint32_t program = MakeProgram(kFetchFragment);
        const TextureID source(21), destination(22);
        std::vector<uint8_t> red(4 * 4 * 4), black(4 * 4 * 4, 0);
        // Sets red and alpha of each texel, which reads back as 0xFF0000FF. The destination starts
        // at zero in all channels, so copied and untouched texels are easy to tell apart.
        for (size_t i = 0; i < red.size(); i += 4)
        {
            red[i] = 255;
            red[i + 3] = 255;
        }
        device->UploadTexture2D(source, kTexDim2D, red.data(), static_cast<int>(red.size()), 4, 4, kFormatRGBA8_UNorm, 1, kUploadTextureDefault,
                                kTexUsageNone);
        device->UploadTexture2D(destination, kTexDim2D, black.data(), static_cast<int>(black.size()), 4, 4, kFormatRGBA8_UNorm, 1,
                                kUploadTextureDefault, kTexUsageNone);
        // The top-right 2x2 of the source into the bottom-left of the destination.
        device->CopyTexture(source, 0, 0, 1, 2, 2, 0, 2, 2, 1, destination, 0, 0, 1, 0, 0, 0);
        GfxTextureParam param = {0, -1, 0, destination};
        device->SetTextures(kShaderFragment, 1, &param);
        api->BindProgram(program);
        api->DrawArrays(0, 0, 3, 1);
        EXPECT_EQ(ReadPixel(1, 1), 0xFF0000FFu);
        EXPECT_EQ(ReadPixel(3, 3), 0x00000000u);

        const TextureID small(23), half(24);
        // Created without pixels, because every copy into these two is meant to be refused.
        device->UploadTexture2D(small, kTexDim2D, nullptr, 0, 2, 2, kFormatRGBA8_UNorm, 1, kUploadTextureDefault, kTexUsageNone);
        device->UploadTexture2D(half, kTexDim2D, nullptr, 0, 4, 4, kFormatR8_UNorm, 1, kUploadTextureDefault, kTexUsageNone);
        // The region cases miss by one texel: 3 + 2 = 5 passes the source's 4, and 1 + 2 = 3
        // passes the small texture's 2. The block sizes differ as RGBA8 takes 4 bytes per texel
        // and R8 takes 1. The lambdas capture by reference and run while the ids are still in
        // scope.
        const struct { const char* name; std::function<void()> copy; } refused[] = {
            {"missing source", [&] { device->CopyTexture(TextureID(999), destination); }},
            {"missing destination", [&] { device->CopyTexture(source, TextureID(999)); }},
            {"whole into a smaller texture", [&] { device->CopyTexture(source, small); }},
            {"other block size", [&] { device->CopyTexture(source, half); }},
            {"region past the source", [&] { device->CopyTexture(source, 0, 0, 1, 3, 0, 0, 2, 2, 1, destination, 0, 0, 1, 0, 0, 0); }},
            {"region past the destination", [&] { device->CopyTexture(source, 0, 0, 1, 0, 0, 0, 2, 2, 1, small, 0, 0, 1, 1, 1, 0); }},
            {"level beyond the source", [&] { device->CopyTexture(source, 0, 1, 1, destination, 0, 0, 1); }},
            {"element beyond a 2D texture", [&] { device->CopyTexture(source, 1, 0, 1, destination, 0, 0, 1); }},
        };
        for (const auto& r : refused)
        {
            ScopedLogCapture log;
            r.copy();
            EXPECT_FALSE(log.GetLines().empty()) << r.name;
        }
        device->CopyTexture(source, destination);
        // Draws with the program and texture set before the refused copies. The copies in between
        // must have left those bindings usable.
        api->DrawArrays(0, 0, 3, 1);
        EXPECT_EQ(ReadPixel(3, 3), 0xFF0000FFu) << "the whole copy";
        for (TextureID id : {source, destination, small, half})
            device->DeleteTexture(id);
    }

    TEST_F(GfxDeviceGLESTest, ReuploadWithAnotherShapeMakesANewTexture)
    {
        const TextureID texture(11);
        // 2048 bytes, more than either upload needs: 64 + 16 + 4 = 84 for three levels of 4x4 and
        // 512 for 16x8. Surplus bytes are accepted.
        std::vector<uint8_t> pixels(16 * 16 * 4 * 2, 0);
        device->UploadTexture2D(texture, kTexDim2D, pixels.data(), static_cast<int>(pixels.size()), 4, 4, kFormatRGBA8_UNorm, 3,
                                kUploadTextureDefault, kTexUsageNone);
        ASSERT_NE(device->GetTextures().Find(texture), nullptr);
        EXPECT_EQ(device->GetTextures().Find(texture)->mipCount, 3);
        device->UploadTexture2D(texture, kTexDim2D, pixels.data(), static_cast<int>(pixels.size()), 16, 8, kFormatRGBA8_UNorm, 1,
                                kUploadTextureDefault, kTexUsageNone);
        // Looked up again, since an entry pointer taken before the second upload may no longer
        // describe the texture.
        const TexturesGLES::Texture* now = device->GetTextures().Find(texture);
        ASSERT_NE(now, nullptr);
        EXPECT_EQ(now->width, 16);
        EXPECT_EQ(now->mipCount, 1);
        // The new texture takes the place of the old one under the same id; a count of 2 would
        // mean that the old entry was left behind.
        EXPECT_EQ(device->GetTextures().GetCount(), 1u);
        device->DeleteTexture(texture);
    }

    // The event callback is a plain function without a user pointer, so its record has to be
    // static. Being shared, it must be cleared before and after use.
    std::vector<int>& DeviceEvents()
    {
        static std::vector<int> s_Events;
        return s_Events;
    }
    void RecordDeviceEvent(ZeltoGfxDeviceEventType event) { DeviceEvents().push_back(int(event)); }

    // Native plug-ins hear of the device when it starts and before it goes,
    // with its renderer id.
    TEST(GfxDeviceGLESPluginEvents, StartAndShutdownReachThePluginDeviceEvents)
    {
        std::unique_ptr<eagl::Context> context;
        ASSERT_NO_FATAL_FAILURE(testing_gles::MakeCurrentTestContext(eagl::RenderingAPI::kOpenGLES3, context));
        // The renderer id outlives the device created here, so it is saved now and put back at the
        // end for whatever runs next.
        const int32_t previousRenderer = GetZeltoGraphicsRenderer();
        DeviceEvents().clear();
        // Registered before the device is created, otherwise the initialise event would be missed.
        GlobalCallbacks::Get().gfxDeviceEvent.Register(&RecordDeviceEvent);
        {
            ScopedLogCapture quiet;
            GfxDeviceGLES* device = CreateGLESGfxDevice(kGfxRendererOpenGLES3x, GfxDeviceGLES::kUseCurrentContext);
            // EXPECT and not ASSERT, because a fatal failure would leave the test with the
            // callback still registered and the renderer id not restored.
            EXPECT_NE(device, nullptr);
            EXPECT_EQ(DeviceEvents(), std::vector<int>{kZeltoGfxDeviceEventInitialize});
            EXPECT_EQ(GetZeltoGraphicsRenderer(), int32_t(kZeltoRendererOpenGLES3));
            DestroyGLESGfxDevice(device);
        }
        // The shutdown event arrives during the destroy call, after the initialise event, and each
        // occurs exactly once.
        EXPECT_EQ(DeviceEvents(), (std::vector<int>{kZeltoGfxDeviceEventInitialize, kZeltoGfxDeviceEventShutdown}));
        // Without this, devices created by later tests would go on adding to the list.
        GlobalCallbacks::Get().gfxDeviceEvent.Unregister(&RecordDeviceEvent);
        DeviceEvents().clear();
        SetZeltoGraphicsRenderer(previousRenderer);
        testing_gles::ReleaseTestContext(context);
    }
}
} // namespace GfxDeviceGLESTestsFile
