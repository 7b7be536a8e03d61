// What a bounded pass costs the driver in state: a pass makes its target
// current for drawing and reading, clears a box (the clear switches to a
// state that writes all of depth and stencil) and draws in it. The calls
// that change nothing GL acts on are not sent; those that do still are, and
// GL ends up holding what was asked. On the real driver, through the call
// recorder.
#include "Runtime/GfxDevice/opengles/DeviceStateGLES.h"
#include "Runtime/GfxDevice/opengles/Tests/GatewayFixture.h"
#include "Runtime/Math/Color.h"

#include <functional>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace PassStateGLESTestsFile
{

namespace
{
    using gles::Entry;

    class PassStateGLESTest : public GatewayFixture
    {
    protected:
        void SetUp() override
        {
            StartGateway();
            ASSERT_NE(api, nullptr);
            state = std::make_unique<DeviceStateGLES>(*api);
            state->Invalidate();
            recorder->Reset();
            recorder->SetLogging(true);
        }
        void TearDown() override
        {
            state.reset();
            GatewayFixture::TearDown();
        }
        GLint Get(GLenum name) { GLint v = -1; api->glGetIntegerv(name, &v); return v; }
        uint64_t StencilTestSwitches()
        {
            uint64_t n = 0;
            for (Entry e : {Entry::glEnable, Entry::glDisable})
                for (const GLCallRecorder::Call& call : recorder->CallsOf(e))
                    n += call.Uint(0) == GL_STENCIL_TEST ? 1 : 0;
            return n;
        }

        std::unique_ptr<DeviceStateGLES> state;
    };

    // The draws' state of the makeup's passes: a stencil test that passes
    // always and keeps the stencil, writing nothing.
    GfxStencilState NoOpTest()
    {
        GfxStencilState s;
        s.stencilEnable = true;
        s.readMask = 0;
        s.writeMask = 0;
        return s;
    }

    TEST_F(PassStateGLESTest, ClearBetweenDrawsWithATestThatDoesNothingSendsOnlyTheWriteMask)
    {
        const DeviceStencilStateGLES* draw = state->CreateStencilState(NoOpTest());
        const DeviceStencilStateGLES* clear = state->CreateStencilState(GfxStencilState());
        state->SetStencilState(draw, 0);
        for (int pass = 0; pass < 3; ++pass)
        {
            recorder->Reset();
            state->SetStencilState(clear, 0);
            EXPECT_EQ(Get(GL_STENCIL_WRITEMASK), 0xFF) << "the clear writes the whole stencil";
            state->SetStencilState(draw, 0);
            EXPECT_EQ(Get(GL_STENCIL_WRITEMASK), 0);
            EXPECT_EQ(recorder->Count(Entry::glStencilMask), 2u) << recorder->Summary();
            EXPECT_EQ(recorder->Count(Entry::glStencilFuncSeparate), 0u) << recorder->Summary();
            EXPECT_EQ(recorder->Count(Entry::glStencilOpSeparate), 0u) << recorder->Summary();
            EXPECT_EQ(StencilTestSwitches(), 0u) << recorder->Summary();
        }
    }

    // From the test that does nothing to one that acts, the whole state
    // reaches GL; and back.
    TEST_F(PassStateGLESTest, StencilTestsThatActAreSentInFull)
    {
        struct Case
        {
            const char* what;
            GfxStencilState state;
            int reference;
        };
        std::vector<Case> cases;
        {
            GfxStencilState s = NoOpTest();
            s.stencilFuncFront = 3; // equal
            s.readMask = 0xFF;
            cases.push_back({"a front function other than always", s, 1});
        }
        {
            GfxStencilState s = NoOpTest();
            s.stencilPassOpBack = 2; // replace
            s.writeMask = 0xFF;
            cases.push_back({"a back face that writes", s, 4});
        }
        {
            GfxStencilState s = NoOpTest();
            s.stencilZFailOpFront = 3; // increment
            cases.push_back({"a depth-fail operation", s, 0});
        }
        const DeviceStencilStateGLES* noOp = state->CreateStencilState(NoOpTest());
        const DeviceStencilStateGLES* off = state->CreateStencilState(GfxStencilState());
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.what);
            const DeviceStencilStateGLES* acting = state->CreateStencilState(c.state);
            state->SetStencilState(off, 0);
            state->SetStencilState(noOp, 0);
            recorder->Reset();
            state->SetStencilState(acting, c.reference);
            EXPECT_EQ(recorder->Count(Entry::glStencilFuncSeparate), 2u) << recorder->Summary();
            EXPECT_EQ(recorder->Count(Entry::glStencilOpSeparate), 2u) << recorder->Summary();
            EXPECT_EQ(api->glIsEnabled(GL_STENCIL_TEST), GL_TRUE);
            EXPECT_EQ(Get(GL_STENCIL_FUNC), GLint(acting->stencilFuncFront));
            EXPECT_EQ(Get(GL_STENCIL_BACK_PASS_DEPTH_PASS), GLint(acting->stencilPassOpBack));
            EXPECT_EQ(Get(GL_STENCIL_PASS_DEPTH_FAIL), GLint(acting->stencilZFailOpFront));
            EXPECT_EQ(Get(GL_STENCIL_WRITEMASK), GLint(c.state.writeMask));
            // The same test with another reference is another test.
            recorder->Reset();
            state->SetStencilState(acting, c.reference + 1);
            EXPECT_EQ(recorder->Count(Entry::glStencilFuncSeparate), 2u) << recorder->Summary();
            // Back to the clear's state: the test goes off.
            state->SetStencilState(off, 0);
            EXPECT_EQ(api->glIsEnabled(GL_STENCIL_TEST), GL_FALSE);
            EXPECT_EQ(Get(GL_STENCIL_WRITEMASK), 0xFF);
        }
    }

    TEST_F(PassStateGLESTest, ClearValuesAreSentOnceUntilTheyChangeOrTheCacheIsReset)
    {
        const gl::FramebufferHandle a = MakeColorTarget(4, 4), b = MakeColorTarget(4, 4);
        const ColorRGBAf red(1.0f, 0.0f, 0.0f, 1.0f), blue(0.0f, 0.0f, 1.0f, 1.0f);
        recorder->Reset();
        api->BindFramebuffer(gl::kDrawFramebuffer, a);
        api->Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT, red, false, 1.0f, 0);
        api->BindFramebuffer(gl::kDrawFramebuffer, b);
        api->Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT, red, false, 1.0f, 0);
        EXPECT_EQ(recorder->Count(Entry::glClearColor), 1u) << recorder->Summary();
        EXPECT_EQ(recorder->Count(Entry::glClearDepthf), 1u) << recorder->Summary();
        EXPECT_EQ(recorder->Count(Entry::glClearStencil), 1u) << recorder->Summary();
        EXPECT_EQ(recorder->Count(Entry::glClear), 2u);
        EXPECT_EQ(ReadPixel(a, 1, 1), 0xFF0000FFu);
        EXPECT_EQ(ReadPixel(b, 2, 2), 0xFF0000FFu);

        // Another colour, depth or stencil is sent; the others are not.
        recorder->Reset();
        api->BindFramebuffer(gl::kDrawFramebuffer, a);
        api->Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT, blue, false, 0.5f, 0);
        EXPECT_EQ(recorder->Count(Entry::glClearColor), 1u) << recorder->Summary();
        EXPECT_EQ(recorder->Count(Entry::glClearDepthf), 1u) << recorder->Summary();
        EXPECT_EQ(recorder->Count(Entry::glClearStencil), 0u) << recorder->Summary();
        EXPECT_EQ(ReadPixel(a, 0, 0), 0xFFFF0000u);

        // After a reset GL may hold anything: the values go again.
        api->glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
        api->Invalidate();
        recorder->Reset();
        api->BindFramebuffer(gl::kDrawFramebuffer, b);
        api->Clear(GL_COLOR_BUFFER_BIT, blue, false, 0.5f, 0);
        EXPECT_EQ(recorder->Count(Entry::glClearColor), 1u) << recorder->Summary();
        EXPECT_EQ(ReadPixel(b, 3, 3), 0xFFFF0000u);
    }

    TEST_F(PassStateGLESTest, ScissorBoxIsSentOncePerChange)
    {
        const RectInt box(3, 4, 20, 10), other(0, 0, 8, 8);
        state->SetScissorRect(box);
        state->SetScissorRect(box);
        EXPECT_EQ(recorder->Count(Entry::glScissor), 1u) << recorder->Summary();
        GLint read[4] = {};
        api->glGetIntegerv(GL_SCISSOR_BOX, read);
        EXPECT_EQ(read[0], 3);
        EXPECT_EQ(read[3], 10);
        // Off and on again: the box GL keeps is still the one asked for.
        state->DisableScissor();
        state->SetScissorRect(box);
        EXPECT_EQ(recorder->Count(Entry::glScissor), 1u) << recorder->Summary();
        EXPECT_EQ(api->glIsEnabled(GL_SCISSOR_TEST), GL_TRUE);
        state->SetScissorRect(other);
        EXPECT_EQ(recorder->Count(Entry::glScissor), 2u);
        // After a reset the box is sent again.
        state->Invalidate();
        recorder->Reset();
        state->SetScissorRect(other);
        EXPECT_EQ(recorder->Count(Entry::glScissor), 1u) << recorder->Summary();
        api->glGetIntegerv(GL_SCISSOR_BOX, read);
        EXPECT_EQ(read[2], 8);
    }

    TEST_F(PassStateGLESTest, DrawAndReadBindingsChangeWithOneCallWhereBothChange)
    {
        const gl::FramebufferHandle a = MakeColorTarget(4, 4), b = MakeColorTarget(4, 4);
        struct Step
        {
            const char* what;
            std::function<void()> before;
            gl::FramebufferHandle bound;
            uint64_t calls;
            GLenum target;
        };
        const std::vector<Step> steps = {
            {"both change", [] {}, a, 1, GL_FRAMEBUFFER},
            {"neither changes", [] {}, a, 0, 0},
            {"only the read binding changes", [&] { api->BindFramebuffer(gl::kReadFramebuffer, b); }, a, 1, GL_READ_FRAMEBUFFER},
            {"only the draw binding changes", [&] { api->BindFramebuffer(gl::kDrawFramebuffer, b); }, a, 1, GL_DRAW_FRAMEBUFFER},
            {"both change again", [] {}, b, 1, GL_FRAMEBUFFER},
        };
        for (const Step& step : steps)
        {
            SCOPED_TRACE(step.what);
            step.before();
            recorder->Reset();
            api->BindDrawAndReadFramebuffer(step.bound);
            const std::vector<GLCallRecorder::Call> binds = recorder->CallsOf(Entry::glBindFramebuffer);
            ASSERT_EQ(binds.size(), step.calls) << recorder->Summary();
            if (!binds.empty())
                EXPECT_EQ(binds[0].Uint(0), step.target);
            EXPECT_EQ(GLuint(Get(GL_DRAW_FRAMEBUFFER_BINDING)), step.bound.name);
            EXPECT_EQ(GLuint(Get(GL_READ_FRAMEBUFFER_BINDING)), step.bound.name);
            EXPECT_EQ(api->GetFramebufferBinding(gl::kDrawFramebuffer), step.bound);
            EXPECT_EQ(api->GetFramebufferBinding(gl::kReadFramebuffer), step.bound);
        }
    }
}

} // namespace PassStateGLESTestsFile
