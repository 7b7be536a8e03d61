// The gateway's shadow state against the real driver (Mesa through
// surfaceless EGL): skipped calls, resets, framebuffers and blits, clears
// and draws, checked by the GL calls they make and the pixels they leave.
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/opengles/DeviceStatesGLES.h"
#include "Runtime/GfxDevice/opengles/GraphicsCapsGLES.h"
#include "Runtime/GfxDevice/opengles/Tests/GatewayFixture.h"
#include "Runtime/Math/Color.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <random>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace ApiGLESStateTestsFile
{

namespace
{
    using gles::Entry;

    // Two kinds of test share this fixture. The random walks apply arbitrary cached operations to
    // a small pool of objects and, after each one, compare the gateway's shadow state with the
    // driver's answers. The directed tests set up one situation and check the recorded calls, the
    // log lines or the pixels. Both rest on the same rule: the cache may admit that it does not
    // know a value, but a value it does report must equal the driver's. The comparison uses raw GL
    // calls, so it must leave the driver's state as it found it.
    class ApiGLESStateTest : public GatewayFixture
    {
    protected:
        // Every value the cache claims to know, compared with what GL says.
        // Returns the first difference, empty when none.
        std::string CompareWithDriver()
        {
            GLCallRecorder* paused = recorder.get();
            (void)paused;
            // Starting from -1 makes a query that writes nothing show up as a difference in most
            // comparisons instead of passing as 0.
            auto get = [this](GLenum name) { GLint v = -1; api->glGetIntegerv(name, &v); return v; };
            auto geti = [this](GLenum name, GLuint index) { GLint v = -1; api->glGetIntegeri_v(name, index, &v); return v; };
            char text[256];
            for (int cap = 0; cap < gl::kEnabledCapCount; ++cap)
            {
                const gl::EnabledCap c = static_cast<gl::EnabledCap>(cap);
                // These are the same eight capabilities that the random walk toggles. A capability
                // added to the walk has to be added here too, or its changes go unchecked.
                if (c != gl::kBlend && c != gl::kCullFace && c != gl::kDepthTest && c != gl::kDither &&
                    c != gl::kPolygonOffsetFill && c != gl::kSampleAlphaToCoverage && c != gl::kScissorTest &&
                    c != gl::kStencilTest)
                    continue;
                if ((api->glIsEnabled(gl::GetEnable(c)) == GL_TRUE) != api->IsEnabled(c))
                {
                    snprintf(text, sizeof(text), "capability %d: cache %d", cap, api->IsEnabled(c));
                    return text;
                }
            }
            // Mode 1 stands for GL_FRONT and mode 2 for GL_BACK. With any other value the cache
            // names no face to compare; whether culling is on at all was covered by the capability
            // loop.
            if (api->GetCullMode() == 1 || api->GetCullMode() == 2)
                if (get(GL_CULL_FACE_MODE) != (api->GetCullMode() == 1 ? GL_FRONT : GL_BACK))
                    return "cull face mode";
            if (static_cast<uint32_t>(get(GL_CURRENT_PROGRAM)) != api->GetBoundProgram())
                return "program";
            if (get(GL_DRAW_FRAMEBUFFER_BINDING) != static_cast<GLint>(api->GetFramebufferBinding(gl::kDrawFramebuffer).name))
                return "draw framebuffer";
            if (get(GL_READ_FRAMEBUFFER_BINDING) != static_cast<GLint>(api->GetFramebufferBinding(gl::kReadFramebuffer).name))
                return "read framebuffer";
            const struct { gl::BufferTarget target; GLenum query; } buffers[] = {
                {gl::kArrayBuffer, GL_ARRAY_BUFFER_BINDING}, {gl::kElementArrayBuffer, GL_ELEMENT_ARRAY_BUFFER_BINDING},
                {gl::kCopyReadBuffer, GL_COPY_READ_BUFFER_BINDING}, {gl::kCopyWriteBuffer, GL_COPY_WRITE_BUFFER_BINDING},
                {gl::kUniformBuffer, GL_UNIFORM_BUFFER_BINDING}};
            for (const auto& b : buffers)
            {
                const uint32_t cached = api->GetBufferBinding(b.target);
                // kInvalidName means that the cache makes no claim about this target, so there is
                // nothing to compare. A cached 0 is a claim, that no buffer is bound, and is
                // checked.
                if (cached != gl::kInvalidName && static_cast<uint32_t>(get(b.query)) != cached)
                {
                    snprintf(text, sizeof(text), "buffer target %d: GL %d, cache %u", b.target, get(b.query), cached);
                    return text;
                }
            }
            // Covers the four indices that the walk binds.
            for (GLuint i = 0; i < 4; ++i)
            {
                int64_t offset = 0, size = 0;
                const uint32_t cached = api->GetUniformBufferBinding(static_cast<int32_t>(i), &offset, &size);
                if (cached == gl::kInvalidName)
                    continue;
                // Offset and size matter only while a buffer is bound. The walk binds both whole
                // buffers and 64-byte ranges, so the cached pair has to match what GL reports for
                // either form.
                if (static_cast<uint32_t>(geti(GL_UNIFORM_BUFFER_BINDING, i)) != cached ||
                    (cached != 0 && geti(GL_UNIFORM_BUFFER_START, i) != offset) ||
                    (cached != 0 && geti(GL_UNIFORM_BUFFER_SIZE, i) != size))
                {
                    snprintf(text, sizeof(text), "uniform binding %u", i);
                    return text;
                }
            }
            if (glesCaps.hasVertexArrayObject &&
                static_cast<uint32_t>(get(GL_VERTEX_ARRAY_BINDING)) != api->GetBoundVertexArray().name)
                return "vertex array";
            for (int i = 0; i < 4; ++i)
            {
                uint32_t buffer = 0, stride = 0;
                // False means that the cache holds nothing for this attribute.
                if (!api->GetVertexAttrib(i, &buffer, &stride))
                    continue;
                GLint enabled = -1, bound = -1, glStride = -1;
                api->glGetVertexAttribiv(static_cast<GLuint>(i), GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
                api->glGetVertexAttribiv(static_cast<GLuint>(i), GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING, &bound);
                api->glGetVertexAttribiv(static_cast<GLuint>(i), GL_VERTEX_ATTRIB_ARRAY_STRIDE, &glStride);
                const bool cachedEnabled = (api->GetEnabledVertexAttribs() >> i) & 1;
                // The enable bit has to match in every case, buffer and stride only while the
                // attribute is enabled. With an enabled mask of binary 0101, attribute 2 is
                // compared in full and attribute 1 by its bit alone.
                if ((enabled == GL_TRUE) != cachedEnabled ||
                    (cachedEnabled && (static_cast<uint32_t>(bound) != buffer || static_cast<uint32_t>(glStride) != stride)))
                {
                    snprintf(text, sizeof(text), "attribute %d: GL enabled %d buffer %d stride %d, cache %d %u %u", i,
                             enabled, bound, glStride, cachedEnabled, buffer, stride);
                    return text;
                }
            }
            // A negative unit means that the cache does not know which one is active.
            const int32_t active = api->GetActiveTextureUnit();
            if (active >= 0 && get(GL_ACTIVE_TEXTURE) != GL_TEXTURE0 + active)
                return "active texture unit";
            for (int32_t unit = 0; unit < 4; ++unit)
            {
                const uint32_t name = api->GetBoundTexture(unit);
                const uint32_t sampler = api->GetBoundSampler(unit);
                // Texture and sampler bindings are queried for the active unit, so the driver has
                // to be moved to each unit in turn. The raw call leaves the cache unaware of it.
                api->glActiveTexture(GL_TEXTURE0 + unit);
                // A unit has a separate binding for each target, so the query follows the target
                // the cache remembers. The walk binds only 2D and cube textures, which makes these
                // two queries enough.
                const GLenum query = api->GetBoundTextureTarget(unit) == GL_TEXTURE_CUBE_MAP ? GL_TEXTURE_BINDING_CUBE_MAP
                                                                                              : GL_TEXTURE_BINDING_2D;
                const bool textureWrong = name != gl::kInvalidName && static_cast<uint32_t>(get(query)) != name;
                const bool samplerWrong = sampler != gl::kInvalidName && static_cast<uint32_t>(get(GL_SAMPLER_BINDING)) != sampler;
                // Puts the driver back before any return. Otherwise the next cached operation
                // would trust the remembered unit and act on the wrong one. If the cache knows no
                // active unit, 0 contradicts nothing.
                api->glActiveTexture(GL_TEXTURE0 + (active >= 0 ? active : 0));
                if (textureWrong || samplerWrong)
                {
                    snprintf(text, sizeof(text), "texture unit %d (texture %d, sampler %d)", unit, textureWrong, samplerWrong);
                    return text;
                }
            }
            return std::string();
        }

        // A random walk over the cached operations, comparing after each.
        void RunRandomWalk(uint32_t seed, int steps)
        {
            // The seed fixes the sequence, so a failure can be replayed in the same build from the
            // seed and step in its message.
            std::mt19937 rng(seed);
            // Returns 0 to n - 1. The argument has to be positive, because it is the divisor.
            auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };
            const gl::EnabledCap caps_[] = {gl::kBlend, gl::kCullFace, gl::kDepthTest, gl::kDither, gl::kPolygonOffsetFill,
                                            gl::kSampleAlphaToCoverage, gl::kScissorTest, gl::kStencilTest};
            // The pools are kept to three objects each so that the walk often repeats a binding,
            // which is when the cache may skip the call.
            std::vector<uint32_t> textures2D, texturesCube, buffers, samplers;
            for (int i = 0; i < 3; ++i)
            {
                uint32_t t = api->GenTexture();
                api->CreateTexture(t, GL_TEXTURE_2D, kFormatRGBA8_UNorm, 1, 1, 4, 4, 1);
                textures2D.push_back(t);
                uint32_t c = api->GenTexture();
                api->CreateTexture(c, GL_TEXTURE_CUBE_MAP, kFormatRGBA8_UNorm, 1, 1, 4, 4, 1);
                texturesCube.push_back(c);
                // At 256 bytes a buffer is large enough for the 64-byte uniform ranges bound
                // below.
                buffers.push_back(api->CreateBuffer(gl::kArrayBuffer, 256, nullptr, GL_DYNAMIC_DRAW));
                samplers.push_back(api->CreateSampler(GL_TEXTURE_2D, i, 0, 1, 0, 1, 0));
            }
            const uint32_t programs[] = {0, MakeProgram("#version 300 es\nin vec4 p; void main() { gl_Position = p; }\n",
                                                        "#version 300 es\nprecision mediump float; out vec4 c; void main() { c = vec4(1); }\n")};
            const gl::FramebufferHandle targets[] = {gl::FramebufferHandle(0, api->GetContext()), MakeColorTarget(4, 4),
                                                     MakeColorTarget(8, 8)};
            // Stays empty without vertex array support, and operation 13 then does nothing.
            std::vector<gl::VertexArrayHandle> arrays;
            if (glesCaps.hasVertexArrayObject)
                for (int i = 0; i < 2; ++i)
                    arrays.push_back(api->CreateVertexArray());
            const GfxStencilState plain;
            GfxStencilState on;
            on.stencilEnable = true;
            on.stencilFuncFront = 3;
            // The cache tells stencil states apart by object, not by content, so both live in one
            // array that stays put for the whole walk.
            const DeviceStencilStateGLES stencils[] = {MakeDeviceStencilStateGLES(plain), MakeDeviceStencilStateGLES(on)};

            for (int step = 0; step < steps; ++step)
            {
                // Has to equal the number of cases below. A new case 17 would never run until this
                // became 18.
                const int op = pick(17);
                switch (op)
                {
                    case 0: api->Enable(caps_[pick(8)]); break;
                    case 1: api->Disable(caps_[pick(8)]); break;
                    case 2: api->SetCullMode(pick(3)); break;
                    case 3: api->BindProgram(programs[pick(2)]); break;
                    // This case and the next share units 0 to 3, so a unit often changes between a
                    // 2D and a cube texture and the cached target has to follow.
                    case 4: api->BindTexture(pick(4), textures2D[pick(3)], GL_TEXTURE_2D); break;
                    case 5: api->BindTexture(pick(4), texturesCube[pick(3)], GL_TEXTURE_CUBE_MAP); break;
                    // About one pick in four unbinds the sampler by binding 0.
                    case 6: api->BindSampler(pick(4), pick(4) == 0 ? 0 : samplers[pick(3)]); break;
                    case 7: api->BindMemoryBuffer(buffers[pick(3)], static_cast<gl::BufferTarget>(pick(2))); break;
                    case 8: api->BindElementArrayBuffer(pick(4) == 0 ? 0 : buffers[pick(3)]); break;
                    case 9:
                        if (pick(2) == 0)
                            api->BindUniformBuffer(pick(4), buffers[pick(3)]);
                        else
                            api->BindUniformBuffer(pick(4), buffers[pick(3)], 0, 64);
                        break;
                    case 10: api->BindFramebuffer(static_cast<gl::FramebufferTarget>(pick(2)), targets[pick(3)]); break;
                    case 11:
                        // Draws one to four components, a stride of 0 or 16 and an offset of 0, 4,
                        // 8, 12 or 16, so that repeats and near repeats both occur.
                        api->SetVertexArrayAttrib(pick(4), buffers[pick(3)], 0, 1 + pick(4), 16 * pick(2),
                                                  reinterpret_cast<const void*>(static_cast<uintptr_t>(4 * pick(5))));
                        break;
                    case 12: api->DisableVertexArrayAttrib(pick(4)); break;
                    case 13:
                        if (!arrays.empty())
                            api->BindVertexArray(pick(3) == 0 ? gl::VertexArrayHandle(0, api->GetContext()) : arrays[pick(2)]);
                        break;
                    case 14: api->BindStencilState(&stencils[pick(2)], pick(2)); break;
                    case 15:
                    {
                        // A buffer goes and a new one (often with the same name) comes.
                        uint32_t& victim = buffers[pick(3)];
                        // The buffer may still be bound at several points or feed an attribute,
                        // and all of that has to be forgotten. The reference puts the replacement
                        // into the pool, so later steps never use the deleted name.
                        api->DeleteBuffer(victim);
                        victim = api->CreateBuffer(gl::kArrayBuffer, 256, nullptr, GL_DYNAMIC_DRAW);
                        break;
                    }
                    case 16:
                        // A full reset comes up about once in 17 * 20 = 340 steps, some four times
                        // in a walk of 1500. More of them would keep wiping the state that the
                        // walk builds up.
                        if (pick(20) == 0)
                            api->Invalidate();
                        else
                            api->ActiveTextureUnit(pick(4));
                        break;
                }
                const std::string difference = CompareWithDriver();
                // Checking after each step lets the message name the operation that broke the
                // match. The assertion returns from this helper only, and the deletions below are
                // then skipped.
                ASSERT_EQ(difference, "") << "seed " << seed << ", step " << step << ", operation " << op;
            }
            // Taken by reference because the delete functions overwrite the name they are given.
            for (uint32_t& t : textures2D) api->DeleteTexture(t);
            for (uint32_t& t : texturesCube) api->DeleteTexture(t);
            for (uint32_t& b : buffers) api->DeleteBuffer(b);
            for (uint32_t& s : samplers) api->DeleteSampler(s);
            for (gl::VertexArrayHandle& a : arrays) api->DeleteVertexArray(a);
        }
    };

    TEST_F(ApiGLESStateTest, RandomStateCallsKeepTheCacheEqualToTheDriverAtES3)
    {
        StartGateway();
        ASSERT_NE(api, nullptr);
        RunRandomWalk(1, 1500);
    }

    TEST_F(ApiGLESStateTest, RandomStateCallsKeepTheCacheEqualToTheDriverWithVertexArrays)
    {
        StartGateway(eagl::RenderingAPI::kOpenGLES31Compute, kGfxLevelES31);
        ASSERT_NE(api, nullptr);
        // Without this check a missing capability would turn operation 13 into a no-op, and the
        // walk would pass without testing vertex arrays.
        ASSERT_TRUE(glesCaps.hasVertexArrayObject);
        RunRandomWalk(2, 1500);
    }

    TEST_F(ApiGLESStateTest, RedundantCallsReachGLOnlyBeforeTheFirstReset)
    {
        // Uses Start and makes the recorder by hand because the test needs the gateway as it is
        // before its first Invalidate.
        Start(eagl::RenderingAPI::kOpenGLES3, kGfxLevelES3);
        recorder = std::make_unique<GLCallRecorder>(*api);
        api->Enable(gl::kBlend);
        api->Enable(gl::kBlend);
        api->BindTexture(0, 0, GL_TEXTURE_2D);
        api->BindTexture(0, 0, GL_TEXTURE_2D);
        // Until the first reset the cache does not know the driver's state, so even an exact
        // repeat has to be sent.
        EXPECT_EQ(recorder->Count(Entry::glEnable), 2u);
        EXPECT_EQ(recorder->Count(Entry::glBindTexture), 2u);
        api->Invalidate();
        // Invalidate makes GL calls of its own, so the counts are cleared after it.
        recorder->Reset();
        api->Enable(gl::kBlend); // the reset turned blending off
        api->Enable(gl::kBlend);
        api->Disable(gl::kScissorTest);
        api->BindTexture(0, 0, GL_TEXTURE_2D);
        api->SetCullMode(2);
        api->BindProgram(0);
        // The reset leaves scissoring off, unit 0 empty, cull mode 2 and program 0, so the calls
        // asking for those values are skipped. Only the first Enable changes anything.
        EXPECT_EQ(recorder->Summary(), "glEnable=1");
    }

    TEST_F(ApiGLESStateTest, FramebufferZeroIsNeverBoundTwiceEvenBeforeTheReset)
    {
        Start(eagl::RenderingAPI::kOpenGLES3, kGfxLevelES3);
        recorder = std::make_unique<GLCallRecorder>(*api);
        api->BindFramebuffer(gl::kDrawFramebuffer, gl::FramebufferHandle(0, api->GetContext()));
        // The context differs from the first handle's, yet name 0 counts as the same framebuffer
        // whatever context it carries.
        api->BindFramebuffer(gl::kDrawFramebuffer, gl::FramebufferHandle(0, gl::kInvalidContext));
        EXPECT_EQ(recorder->Count(Entry::glBindFramebuffer), 1u);
        // Shows that the second bind was not skipped thanks to a valid cache: framebuffer 0 is
        // handled as a special case.
        EXPECT_FALSE(api->IsCacheValid());
    }

    TEST_F(ApiGLESStateTest, ForeignFramebufferIsBoundAsTheInvalidName)
    {
        StartGateway();
        recorder->SetLogging(true);
        // The handle claims another context. Name 7 could belong to a different object in this
        // one, so the gateway must not pass it on.
        api->BindFramebuffer(gl::kDrawFramebuffer, gl::FramebufferHandle(7, api->GetContext() + 1));
        ASSERT_EQ(recorder->CallsOf(Entry::glBindFramebuffer).size(), 1u);
        EXPECT_EQ(recorder->CallsOf(Entry::glBindFramebuffer)[0].Uint(1), gl::kInvalidName);
    }

    TEST_F(ApiGLESStateTest, DeletingTheBoundFramebufferBindsTheDefaultAndTheDefaultFallsBackToZero)
    {
        StartGateway();
        gl::FramebufferHandle defaultFbo = api->CreateFramebuffer();
        gl::FramebufferHandle other = api->CreateFramebuffer();
        api->BindFramebuffer(gl::kDrawFramebuffer, other);
        api->BindFramebuffer(gl::kReadFramebuffer, other);
        // The framebuffer is bound for both drawing and reading, so the fallback has to be bound
        // to both targets.
        api->DeleteFramebuffer(other, defaultFbo);
        EXPECT_EQ(other, gl::FramebufferHandle::Invalid());
        EXPECT_EQ(api->Get(GL_DRAW_FRAMEBUFFER_BINDING), static_cast<GLint>(defaultFbo.name));
        EXPECT_EQ(api->Get(GL_READ_FRAMEBUFFER_BINDING), static_cast<GLint>(defaultFbo.name));
        // DeleteFramebuffer overwrites its first argument, as the check on the other handle shows,
        // so the fallback is passed as a separate copy.
        const gl::FramebufferHandle copy = defaultFbo;
        // Here the fallback is the very framebuffer being deleted, which leaves 0 as the only one
        // to bind.
        api->DeleteFramebuffer(defaultFbo, copy);
        EXPECT_EQ(api->Get(GL_DRAW_FRAMEBUFFER_BINDING), 0);
        EXPECT_EQ(api->GetFramebufferBinding(gl::kDrawFramebuffer).name, 0u);
    }

    TEST_F(ApiGLESStateTest, ClearWithAnEmptyMaskCallsNothing)
    {
        StartGateway();
        recorder->Reset();
        api->Clear(0, ColorRGBAf(1, 0, 0, 1), false, 1.0f, 0);
        // Total includes queries, so this also rules out state being set up or read for a clear
        // that has nothing to do.
        EXPECT_EQ(recorder->Total(), 0u);
    }

    // Four quadrants of distinct colours, cleared through scissored clears.
    void FillQuadrants(ApiGLES& api, gl::FramebufferHandle target, int32_t size)
    {
        api.BindFramebuffer(gl::kDrawFramebuffer, target);
        api.Enable(gl::kScissorTest);
        const ColorRGBAf colors[4] = {ColorRGBAf(1, 0, 0, 1), ColorRGBAf(0, 1, 0, 1), ColorRGBAf(0, 0, 1, 1),
                                      ColorRGBAf(1, 1, 0, 1)};
        const int32_t h = size / 2;
        for (int q = 0; q < 4; ++q)
        {
            // The low bit of q picks the column and the next one the row. For size 16, q = 2 gives
            // the corner (0, 8), the upper left quadrant, in blue. An even size is needed for the
            // four squares to cover the target.
            api.glScissor((q % 2) * h, (q / 2) * h, h, h);
            api.Clear(GL_COLOR_BUFFER_BIT, colors[q], false, 1.0f, 0);
        }
        // Scissoring also clips blits, so leaving it on would cut the blits that follow down to
        // the last quadrant.
        api.Disable(gl::kScissorTest);
    }

    TEST_F(ApiGLESStateTest, ScaledBlitKeepsTheQuadrantsAndTheBindings)
    {
        StartGateway();
        const gl::FramebufferHandle src = MakeColorTarget(16, 16);
        const gl::FramebufferHandle dst = MakeColorTarget(32, 32);
        const gl::FramebufferHandle bound = MakeColorTarget(4, 4);
        FillQuadrants(*api, src, 16);
        // A third framebuffer, neither source nor destination, makes it visible whether the blit
        // restores both bindings.
        api->BindFramebuffer(gl::kDrawFramebuffer, bound);
        api->BindFramebuffer(gl::kReadFramebuffer, bound);
        recorder->SetLogging(true);
        api->BlitFramebuffer(src, gl::kReadColor0, dst, gl::FramebufferHandle::Invalid(), 0, 0, 16, 16, 0, 0, 32, 32, gl::kColor);
        const std::vector<GLCallRecorder::Call> blits = recorder->CallsOf(Entry::glBlitFramebuffer);
        ASSERT_EQ(blits.size(), 1u);
        // Argument 9 is the filter, after eight coordinates and the mask. Going from 16 to 32
        // pixels scales, hence GL_LINEAR.
        EXPECT_EQ(blits[0].Uint(9), static_cast<uint32_t>(GL_LINEAR));
        EXPECT_EQ(api->Get(GL_DRAW_FRAMEBUFFER_BINDING), static_cast<GLint>(bound.name));
        EXPECT_EQ(api->Get(GL_READ_FRAMEBUFFER_BINDING), static_cast<GLint>(bound.name));
        // The quadrants meet at 16, so 4 and 28 lie well inside them, where linear filtering
        // cannot mix two colours.
        EXPECT_EQ(ReadPixel(dst, 4, 4), Rgba(255, 0, 0));
        EXPECT_EQ(ReadPixel(dst, 28, 4), Rgba(0, 255, 0));
        EXPECT_EQ(ReadPixel(dst, 4, 28), Rgba(0, 0, 255));
        EXPECT_EQ(ReadPixel(dst, 28, 28), Rgba(255, 255, 0));
    }

    TEST_F(ApiGLESStateTest, ScaledBlitOfAMultisampledSourceResolvesThroughTheIntermediateFirst)
    {
        StartGateway();
        // The two-step path is expected only without this capability, so the test stops here if it
        // is present.
        ASSERT_FALSE(glesCaps.hasScaledMultisampleResolve);
        uint32_t renderbuffer = api->CreateRenderbuffer(4, kFormatRGBA8_UNorm, 256, 256);
        gl::FramebufferHandle ms = api->CreateFramebuffer();
        api->BindFramebuffer(gl::kDrawFramebuffer, ms);
        api->glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffer);
        FillQuadrants(*api, ms, 256);
        const gl::FramebufferHandle intermediate = MakeColorTarget(256, 256);
        const gl::FramebufferHandle dst = MakeColorTarget(512, 512);
        recorder->SetLogging(true);
        // OpenGL ES does not scale while resolving samples. The first blit therefore resolves 256
        // to 256 into the intermediate with GL_NEAREST, and the second stretches that to 512 with
        // GL_LINEAR.
        api->BlitFramebuffer(ms, gl::kReadColor0, dst, intermediate, 0, 0, 256, 256, 0, 0, 512, 512, gl::kColor);
        const std::vector<GLCallRecorder::Call> blits = recorder->CallsOf(Entry::glBlitFramebuffer);
        ASSERT_EQ(blits.size(), 2u);
        EXPECT_EQ(blits[0].Uint(9), static_cast<uint32_t>(GL_NEAREST));
        EXPECT_EQ(blits[1].Uint(9), static_cast<uint32_t>(GL_LINEAR));
        EXPECT_EQ(ReadPixel(dst, 10, 10), Rgba(255, 0, 0));
        EXPECT_EQ(ReadPixel(dst, 500, 10), Rgba(0, 255, 0));
        EXPECT_EQ(ReadPixel(dst, 10, 500), Rgba(0, 0, 255));
        EXPECT_EQ(ReadPixel(dst, 500, 500), Rgba(255, 255, 0));
        api->DeleteFramebuffer(ms, gl::FramebufferHandle(0, api->GetContext()));
        api->DeleteRenderbuffer(renderbuffer);
    }

    TEST_F(ApiGLESStateTest, ThirtyTwoBitIndicesWithoutSupportDrawNothingAndWarnEachTime)
    {
        StartGateway();
        caps.has32BitIndexBuffer = false;
        ScopedLogCapture log;
        const uint32_t indices[3] = {0, 1, 2};
        // The last argument is the index size in bytes, and 4 is what runs into the capability
        // switched off above.
        api->DrawElements(0, indices, 3, 0, 1, 4);
        api->DrawElements(0, indices, 3, 0, 1, 4);
        EXPECT_EQ(recorder->Count(Entry::glDrawElements), 0u);
        // Two draws give two lines: the warning is not limited to the first occurrence.
        ASSERT_EQ(log.GetLines().size(), 2u);
        EXPECT_NE(log.GetLines()[0].find("does not support 32 bit mesh index buffers"), std::string::npos);
    }

    TEST_F(ApiGLESStateTest, DrawsChooseTheirGLCall)
    {
        StartGateway();
        const gl::FramebufferHandle target = MakeColorTarget(4, 4);
        api->BindFramebuffer(gl::kDrawFramebuffer, target);
        api->SetCullMode(0);
        // The vertex shader writes a constant position and reads no attributes, so the draws need
        // no vertex buffer.
        api->BindProgram(MakeProgram("#version 300 es\nvoid main() { gl_Position = vec4(0, 0, 0, 1); }\n",
                                     "#version 300 es\nprecision mediump float; out vec4 c; void main() { c = vec4(1); }\n"));
        const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
        struct Case { int32_t instances; int32_t baseVertex; bool baseVertexCaps; bool instancing; Entry expected; };
        // The third case has two instances but instancing switched off, and the last a base vertex
        // of 5 without the capability. Both end in plain glDrawElements.
        const Case cases[] = {
            {1, 0, true, true, Entry::glDrawElements},
            {2, 0, true, true, Entry::glDrawElementsInstanced},
            {2, 0, true, false, Entry::glDrawElements},
            {1, 5, true, true, Entry::glDrawElementsBaseVertex},
            {3, 5, true, true, Entry::glDrawElementsInstancedBaseVertex},
            {1, 5, false, true, Entry::glDrawElements},
        };
        caps.hasInstancing = true;
        for (const Case& c : cases)
        {
            // A driver may lack the base-vertex functions, and the recorder leaves such entries
            // null. Cases that need them are skipped instead of calling through a null pointer.
            if (c.baseVertex != 0 && c.baseVertexCaps && (api->glDrawElementsBaseVertex == nullptr || api->glDrawElementsInstancedBaseVertex == nullptr))
                continue;
            glesCaps.engine.hasDrawBaseVertex = c.baseVertexCaps;
            api->SetInstancingEnabled(c.instancing);
            recorder->Reset();
            api->DrawElements(0, indices, 6, c.baseVertex, c.instances, 2);
            EXPECT_EQ(recorder->Count(c.expected), 1u) << GLCallRecorder::GetName(c.expected) << ": " << recorder->Summary();
        }
        recorder->Reset();
        api->DrawArrays(1, 0, 4, 1);
        // The first DrawArrays is counted but not logged, because logging starts here. That is why
        // the log holds one call although two were made.
        recorder->SetLogging(true);
        api->DrawArrays(1, 0, 4, 1);
        ASSERT_EQ(recorder->CallsOf(Entry::glDrawArrays).size(), 1u);
        // Topology code 1 becomes GL_TRIANGLE_STRIP.
        EXPECT_EQ(recorder->CallsOf(Entry::glDrawArrays)[0].Uint(0), static_cast<uint32_t>(GL_TRIANGLE_STRIP));
    }

    TEST_F(ApiGLESStateTest, StencilStateIsSkippedOnlyForTheSameObjectAndReference)
    {
        StartGateway();
        GfxStencilState description;
        description.stencilEnable = true;
        description.stencilFuncFront = 3;
        description.stencilPassOpFront = 2;
        const DeviceStencilStateGLES a = MakeDeviceStencilStateGLES(description);
        // Has the same content as the first state but is a separate object, so it shows whether
        // the cache compares contents or identity.
        const DeviceStencilStateGLES b = MakeDeviceStencilStateGLES(description);
        api->BindStencilState(&a, 1);
        api->BindStencilState(&a, 1);
        // Each bind that is really applied makes one glStencilMask call, so this count is the
        // number of binds that were not skipped.
        EXPECT_EQ(recorder->Count(Entry::glStencilMask), 1u);
        api->BindStencilState(&a, 2);
        recorder->SetLogging(true);
        api->BindStencilState(&b, 2);
        // The three are the first state with reference 1, the same state with reference 2, and the
        // second state with reference 2. The last differs from the one before it only in the
        // object.
        EXPECT_EQ(recorder->Count(Entry::glStencilMask), 3u);
        // Function code 3 becomes GL_EQUAL, and operation code 2, checked below, becomes
        // GL_REPLACE.
        EXPECT_EQ(api->Get(GL_STENCIL_FUNC), GL_EQUAL);
        // GL clamps the reference it reports to the framebuffer's stencil
        // bits (none here): the call says what was asked.
        ASSERT_EQ(recorder->CallsOf(Entry::glStencilFuncSeparate).size(), 2u);
        EXPECT_EQ(recorder->CallsOf(Entry::glStencilFuncSeparate)[0].Int(2), 2);
        EXPECT_EQ(api->Get(GL_STENCIL_PASS_DEPTH_PASS), GL_REPLACE);
        EXPECT_TRUE(api->IsEnabled(gl::kStencilTest));
        // After a reset the same object is bound again: GL was reset under it.
        api->Invalidate();
        // Drops the calls that the reset itself made, so the count of 1 belongs to the bind alone.
        recorder->Reset();
        api->BindStencilState(&b, 2);
        EXPECT_EQ(recorder->Count(Entry::glStencilMask), 1u);
    }

    TEST_F(ApiGLESStateTest, ShaderAndLinkFailuresReportAndDeleteTheObject)
    {
        StartGateway();
        // The capture has to exist before the first failure, since the link message is looked up
        // in its lines.
        ScopedLogCapture log;
        uint32_t shader = api->CreateShader(gl::kFragmentShaderStage, "#version 300 es\nthis is not glsl\n");
        // A failed check deletes the shader and overwrites the caller's name, which is why the
        // name is passed as a variable.
        EXPECT_FALSE(api->CheckShader(shader));
        EXPECT_EQ(shader, gl::kInvalidName);
        uint32_t vs = api->CreateShader(gl::kVertexShaderStage, "#version 300 es\nout vec4 v; void main() { v = vec4(1); gl_Position = v; }\n");
        // Reads an input w that the vertex shader never writes. Each shader compiles on its own,
        // and the mismatch appears only at link time, which is the failure wanted here.
        uint32_t fs = api->CreateShader(gl::kFragmentShaderStage, "#version 300 es\nprecision mediump float; in vec3 w; out vec4 c; void main() { c = vec4(w, 1); }\n");
        ASSERT_TRUE(api->CheckShader(vs));
        ASSERT_TRUE(api->CheckShader(fs));
        // The zeros stand for stages that this program does not have.
        uint32_t program = api->CreateGraphicsProgram(vs, 0, 0, 0, fs);
        api->LinkProgram(program);
        EXPECT_FALSE(api->CheckProgram(program));
        EXPECT_EQ(program, gl::kInvalidName);
        bool linkError = false;
        // The failed compile may have logged lines as well, so every line is searched instead of
        // one at a fixed position.
        for (const std::string& line : log.GetLines())
            linkError = linkError || line.find("GLSL link error") != std::string::npos;
        EXPECT_TRUE(linkError);
        api->DeleteShader(vs);
        api->DeleteShader(fs);
        uint32_t none = 0;
        api->DeleteProgram(none); // ignored
        EXPECT_EQ(none, 0u);
    }
}
} // namespace ApiGLESStateTestsFile
