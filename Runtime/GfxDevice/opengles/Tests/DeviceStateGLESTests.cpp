// The device's render-state cache on the real driver: interning, which GL
// calls a change makes (through the call recorder), and that GL ends up
// holding what the cache believes.
#include "Runtime/GfxDevice/opengles/DeviceStateGLES.h"
#include "Runtime/GfxDevice/opengles/Tests/GatewayFixture.h"

#include <cstring>

// Its own namespace: test files share translation units in unity builds.
namespace DeviceStateGLESTestsFile
{

namespace
{
    using gles::Entry;

    // Each test starts with GL and the cache in agreement and an empty recorder, so the counts it
    // reads come from its own calls.
    class DeviceStateGLESTest : public GatewayFixture
    {
    protected:
        void SetUp() override
        {
            StartGateway();
            // The assertion leaves SetUp before *api is dereferenced, and gtest then skips the
            // test body.
            ASSERT_NE(api, nullptr);
            state = std::make_unique<DeviceStateGLES>(*api);
            // Invalidate sends the default state to GL, which makes calls of its own; the recorder
            // is reset after it, and logging starts last, so neither counts nor log include them.
            state->Invalidate();
            recorder->Reset();
            recorder->SetLogging(true);
        }
        void TearDown() override
        {
            // The cache was built on *api, so it goes before the gateway.
            state.reset();
            GatewayFixture::TearDown();
        }
        // For queries that return one value. GL_VIEWPORT, GL_SCISSOR_BOX and GL_COLOR_WRITEMASK
        // write four, which would overrun v, so tests read those into arrays.
        GLint Get(GLenum name) { GLint v = -1; api->glGetIntegerv(name, &v); return v; }

        std::unique_ptr<DeviceStateGLES> state;
    };

    TEST_F(DeviceStateGLESTest, EqualDescriptionsGiveOneObjectWhateverThePaddingHolds)
    {
        // Padding bytes of the raster description differ; the objects must not.
        alignas(GfxRasterState) unsigned char a[sizeof(GfxRasterState)], b[sizeof(GfxRasterState)];
        std::memset(a, 0x00, sizeof(a));
        std::memset(b, 0xAB, sizeof(b));
        // Placement new builds both objects over memory filled with different bytes. A lookup that
        // hashed or compared raw bytes, padding included, could take them for two states.
        GfxRasterState* ra = new (a) GfxRasterState();
        GfxRasterState* rb = new (b) GfxRasterState();
        ra->depthBias = rb->depthBias = 3;
        EXPECT_EQ(state->CreateRasterState(*ra), state->CreateRasterState(*rb));

        GfxBlendState blend;
        blend.renderTarget[0].srcBlend = 5;
        const DeviceBlendStateGLES* first = state->CreateBlendState(blend);
        EXPECT_EQ(first, state->CreateBlendState(blend));
        // Alpha-to-mask is part of what makes a blend state distinct, so flipping it must give
        // another object.
        blend.alphaToMask = true;
        EXPECT_NE(first, state->CreateBlendState(blend));
        GfxStencilState stencil;
        stencil.readMask = 7;
        EXPECT_EQ(state->CreateStencilState(stencil), state->CreateStencilState(stencil));
        EXPECT_NE(state->CreateStencilState(stencil), state->CreateStencilState(GfxStencilState()));
        GfxDepthState depth;
        EXPECT_EQ(state->CreateDepthState(depth), state->CreateDepthState(depth));
        EXPECT_EQ(recorder->TotalCommands(), 0u) << "creating objects sends nothing to GL";
    }

    TEST_F(DeviceStateGLESTest, SettingTheCurrentObjectCostsNoCall)
    {
        GfxBlendState alpha;
        // The values 5 and 10 come out as GL_SRC_ALPHA and GL_ONE_MINUS_SRC_ALPHA in the checks at
        // the end of this test.
        alpha.renderTarget[0].srcBlend = 5;
        alpha.renderTarget[0].dstBlend = 10;
        const DeviceBlendStateGLES* blend = state->CreateBlendState(alpha);
        GfxDepthState lessWrite;
        const DeviceDepthStateGLES* depth = state->CreateDepthState(lessWrite);
        GfxRasterState frontCull;
        frontCull.cullMode = 1;
        const DeviceRasterState* raster = state->CreateRasterState(frontCull);
        const DeviceStencilStateGLES* stencil = state->CreateStencilState(GfxStencilState());

        state->SetBlendState(blend, 1, false);
        state->SetDepthState(depth, false);
        // The last argument is a forced cull mode. With -1 the object's own mode counts, here 1,
        // which GL reports as GL_FRONT.
        state->SetRasterState(raster, 0.0f, 0.0f, -1);
        state->SetStencilState(stencil, 3);
        EXPECT_GT(recorder->TotalCommands(), 0u);
        recorder->Reset();
        state->SetBlendState(blend, 1, false);
        state->SetDepthState(depth, false);
        state->SetRasterState(raster, 0.0f, 0.0f, -1);
        state->SetStencilState(stencil, 3);
        EXPECT_EQ(recorder->Total(), 0u) << recorder->Summary();

        // GL holds what the cache says.
        EXPECT_EQ(Get(GL_BLEND_SRC_RGB), GL_SRC_ALPHA);
        EXPECT_EQ(Get(GL_BLEND_DST_RGB), GL_ONE_MINUS_SRC_ALPHA);
        EXPECT_EQ(api->glIsEnabled(GL_BLEND), GL_TRUE);
        EXPECT_EQ(Get(GL_DEPTH_FUNC), GL_LEQUAL);
        EXPECT_EQ(Get(GL_DEPTH_WRITEMASK), GL_TRUE);
        EXPECT_EQ(Get(GL_CULL_FACE_MODE), GL_FRONT);
        EXPECT_EQ(state->GetStencilRef(), 3);
    }

    TEST_F(DeviceStateGLESTest, BlendChangeSendsOnlyWhatDiffers)
    {
        GfxBlendState a;
        a.renderTarget[0].srcBlend = 5;
        a.renderTarget[0].dstBlend = 10;
        GfxBlendState b = a;
        // Red is bit 8 and green bit 4, so the mask 12 must read back as {1, 1, 0, 0}. All four
        // channels together are 15.
        b.renderTarget[0].writeMask = 8 | 4; // red and green
        state->SetBlendState(state->CreateBlendState(a), 1, false);
        recorder->Reset();
        state->SetBlendState(state->CreateBlendState(b), 1, false);
        EXPECT_EQ(recorder->Count(Entry::glColorMask), 1u);
        EXPECT_EQ(recorder->Count(Entry::glBlendFuncSeparate), 0u);
        EXPECT_EQ(recorder->Count(Entry::glBlendEquationSeparate), 0u);
        // Blending was already on for a, so b has no reason to enable it again.
        EXPECT_EQ(recorder->Count(Entry::glEnable), 0u) << recorder->Summary();
        GLint mask[4] = {};
        api->glGetIntegerv(GL_COLOR_WRITEMASK, mask);
        EXPECT_TRUE(mask[0] && mask[1] && !mask[2] && !mask[3]);

        // Back to replacing: blending goes off; alpha-to-coverage alone
        // leaves it off.
        GfxBlendState coverage;
        coverage.alphaToMask = true;
        state->SetBlendState(state->CreateBlendState(coverage), 1, false);
        EXPECT_EQ(api->glIsEnabled(GL_BLEND), GL_FALSE);
        EXPECT_EQ(api->glIsEnabled(GL_SAMPLE_ALPHA_TO_COVERAGE), GL_TRUE);
    }

    TEST_F(DeviceStateGLESTest, MaskedFirstTargetAndDummySurfaceWriteNoColour)
    {
        GfxBlendState firstMasked;
        // Two targets are in use and the first writes nothing. The cache then binds its default
        // blend object as a whole, so target 1's factor is dropped too.
        firstMasked.renderTarget[0].writeMask = 0;
        firstMasked.renderTarget[1].srcBlend = 5;
        state->SetBlendState(state->CreateBlendState(firstMasked), 2, false);
        EXPECT_EQ(state->GetBlendState(), state->GetDefaultBlendState());

        GfxBlendState alpha;
        alpha.renderTarget[0].srcBlend = 5;
        // True stands for a dummy surface. The bound object is then not the one passed in but a
        // variant with the write masks cleared, which is why the test reads GetBlendState.
        state->SetBlendState(state->CreateBlendState(alpha), 1, true);
        for (const GfxBlendTargetState& target : state->GetBlendState()->sourceState.renderTarget)
            EXPECT_EQ(target.writeMask, 0);
        EXPECT_EQ(state->GetBlendState()->sourceState.renderTarget[0].srcBlend, 5) << "the rest of the state is kept";
        // Starts at ones so that a query that wrote nothing could not pass for a cleared mask.
        GLint mask[4] = {1, 1, 1, 1};
        api->glGetIntegerv(GL_COLOR_WRITEMASK, mask);
        EXPECT_FALSE(mask[0] || mask[1] || mask[2] || mask[3]);
    }

    TEST_F(DeviceStateGLESTest, GlobalDepthBiasTruncatesAndSlopeSums)
    {
        GfxRasterState raster;
        raster.depthBias = 1;
        raster.slopeScaledDepthBias = 0.25f;
        // The object's bias 1 and the global 0.7 give 1, because the fraction is cut off, not
        // rounded to 2. The slopes add up as floats: 0.25 + 0.5 = 0.75.
        state->SetRasterState(state->CreateRasterState(raster), 0.7f, 0.5f, -1);
        EXPECT_EQ(state->GetRasterState()->sourceState.depthBias, 1);
        EXPECT_FLOAT_EQ(state->GetRasterState()->sourceState.slopeScaledDepthBias, 0.75f);
        EXPECT_EQ(api->glIsEnabled(GL_POLYGON_OFFSET_FILL), GL_TRUE);
        const std::vector<GLCallRecorder::Call> offsets = recorder->CallsOf(Entry::glPolygonOffset);
        ASSERT_EQ(offsets.size(), 1u);
        EXPECT_FLOAT_EQ(static_cast<float>(offsets[0].Float(0)), 0.75f); // factor: the slope
        EXPECT_FLOAT_EQ(static_cast<float>(offsets[0].Float(1)), 1.0f);  // units: the bias

        // A forced cull mode replaces the object's; no bias turns the offset off.
        state->SetRasterState(state->CreateRasterState(GfxRasterState()), 0.0f, 0.0f, 0);
        EXPECT_EQ(state->GetRasterState()->sourceState.cullMode, 0);
        EXPECT_EQ(api->glIsEnabled(GL_CULL_FACE), GL_FALSE);
        EXPECT_EQ(api->glIsEnabled(GL_POLYGON_OFFSET_FILL), GL_FALSE);
    }

    TEST_F(DeviceStateGLESTest, StencilReferenceChangeRebinds)
    {
        GfxStencilState on;
        on.stencilEnable = true;
        on.stencilFuncFront = on.stencilFuncBack = 3; // equal
        const DeviceStencilStateGLES* stencil = state->CreateStencilState(on);
        state->SetStencilState(stencil, 1);
        recorder->Reset();
        // Same object, other reference: the early-out must compare both, or the new reference
        // would not reach GL.
        state->SetStencilState(stencil, 2);
        // GL clamps the reference it reports to the stencil bits of the
        // framebuffer (none here), so the call itself is checked.
        const std::vector<GLCallRecorder::Call> funcs = recorder->CallsOf(Entry::glStencilFuncSeparate);
        // One call per face. The arguments are face, function, reference and mask, so index 2 is
        // the reference.
        ASSERT_EQ(funcs.size(), 2u) << recorder->Summary();
        EXPECT_EQ(funcs[0].Int(2), 2);
        EXPECT_EQ(funcs[1].Int(2), 2);
        EXPECT_EQ(Get(GL_STENCIL_FUNC), GL_EQUAL);
        EXPECT_EQ(api->glIsEnabled(GL_STENCIL_TEST), GL_TRUE);
    }

    TEST_F(DeviceStateGLESTest, FrontFaceFollowsBothBackfaceModes)
    {
        EXPECT_EQ(Get(GL_FRONT_FACE), GL_CW);
        // The two backface modes combine like an exclusive or: one set turns clockwise into
        // counter-clockwise, both set cancel out. The return value tells whether the call changed
        // anything.
        EXPECT_TRUE(state->SetUserBackfaceMode(true));
        EXPECT_EQ(Get(GL_FRONT_FACE), GL_CCW);
        EXPECT_FALSE(state->SetUserBackfaceMode(true));
        EXPECT_TRUE(state->SetBackfaceMode(true));
        EXPECT_EQ(Get(GL_FRONT_FACE), GL_CW);
    }

    TEST_F(DeviceStateGLESTest, ViewportAndScissor)
    {
        state->SetViewport(RectInt(1, 2, 30, 40));
        GLint v[4] = {};
        api->glGetIntegerv(GL_VIEWPORT, v);
        EXPECT_TRUE(v[0] == 1 && v[1] == 2 && v[2] == 30 && v[3] == 40);
        EXPECT_FALSE(state->IsScissorEnabled());
        state->SetScissorRect(RectInt(3, 4, 5, 6));
        EXPECT_TRUE(state->IsScissorEnabled());
        EXPECT_EQ(api->glIsEnabled(GL_SCISSOR_TEST), GL_TRUE);
        api->glGetIntegerv(GL_SCISSOR_BOX, v);
        EXPECT_TRUE(v[0] == 3 && v[1] == 4 && v[2] == 5 && v[3] == 6);
        state->DisableScissor();
        EXPECT_EQ(api->glIsEnabled(GL_SCISSOR_TEST), GL_FALSE);
        // Disabling switches the test off but keeps the rectangle in the cache.
        EXPECT_EQ(state->GetScissorRect(), RectInt(3, 4, 5, 6));
    }

    TEST_F(DeviceStateGLESTest, InvalidateReturnsToTheDefaults)
    {
        GfxBlendState alpha;
        alpha.renderTarget[0].srcBlend = 5;
        state->SetBlendState(state->CreateBlendState(alpha), 1, false);
        state->SetScissorRect(RectInt(0, 0, 1, 1));
        state->Invalidate();
        EXPECT_FALSE(state->GetBlendState()->blendingEnabled);
        EXPECT_EQ(state->GetBlendState()->sourceState.renderTarget[0].writeMask, 15);
        EXPECT_EQ(state->GetDepthState(), state->GetDefaultDepthState());
        EXPECT_FALSE(state->IsScissorEnabled());
        EXPECT_EQ(api->glIsEnabled(GL_BLEND), GL_FALSE);
        // The device's default depth state compares with GL_ALWAYS. It is not the same as a
        // default-built GfxDepthState, which gives GL_LEQUAL in
        // SettingTheCurrentObjectCostsNoCall.
        EXPECT_EQ(Get(GL_DEPTH_FUNC), GL_ALWAYS);
    }
}
} // namespace DeviceStateGLESTestsFile
