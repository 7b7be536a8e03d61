// Screen-space helpers on the recording device: clears by the device (with
// the scissor around a partial viewport) and by a quad of an eight-pass
// screen-clear shader, whose stencil passes must write the stencil value
// asked for; the clear quad's depth; frustum planes from a matrix.
#include "Runtime/Camera/GraphicsHelper.h"

#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/RenderSurface.h"
#include "Runtime/Shaders/ApplyKeywords.h"
#include "Runtime/TestSupport/LogCapture.h"
#include "Runtime/Shaders/Tests/PackedShaderFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace GraphicsHelperTestsFile
{

// Runs its tests on the test shader pack and hands GraphicsHelper the clear shader through a
// static override instead of the regular one.
class GraphicsHelperTest : public shadertest::PackedShaderTest
{
protected:
    void SetUp() override
    {
        PackedShaderTest::SetUp();
        ASSERT_TRUE(UseTestShaderPack());
    }
    void TearDown() override
    {
        // The override is static state that would carry over into later tests. Withdrawing it here
        // also covers a test that stopped at an ASSERT.
        GraphicsHelper::SetScreenClearShaderOverride(nullptr);
        PackedShaderTest::TearDown();
    }

    // Returns null when the shader does not load, so callers must check the result before using
    // it.
    Shader* ScreenClear()
    {
        Shader* shader = Load("Hidden/Test/Screen Clear");
        if (shader != nullptr)
            shader->AwakeFromLoad(kDefaultAwakeFromLoad);
        return shader;
    }

    // Takes the text after the last comma as the stencil value, so arguments ending in ",5" give
    // "5". Without a comma rfind returns npos, npos + 1 wraps to 0, and the whole text is
    // returned.
    std::vector<std::string> Stencils()
    {
        std::vector<std::string> out;
        for (const RecordedGfxCall& call : Recorder().GetCalls("SetStencilState"))
            out.push_back(call.arguments.substr(call.arguments.rfind(',') + 1));
        return out;
    }
};

TEST_F(GraphicsHelperTest, AQuadClearWritesTheStencilValueAskedFor)
{
    Shader* shader = ScreenClear();
    ASSERT_TRUE(shader != nullptr && shader->IsSupported());
    GraphicsHelper::SetScreenClearShaderOverride(shader);
    ShaderPassContext context;
    // Starts switched off, so the clear has to force the flag on for its stencil pass; the last
    // expectation checks that it is off again afterwards.
    context.setStencilState = false;
    // Zero comes after 5 on purpose of the check: a value left over from the previous clear would
    // show up as 5.
    for (uint32_t stencil : {5u, 0u, 200u})
    {
        Recorder().ClearCalls();
        GraphicsHelper::ClearByDrawingQuad(GfxClearFlags(kGfxClearColor | kGfxClearDepthStencil), ColorRGBAf(1, 0, 0, 1), 1.0f, stencil, context);
        const std::vector<std::string> refs = Stencils();
        // Calling back() on an empty vector is undefined, so the test must stop here when no
        // stencil state was recorded.
        ASSERT_FALSE(refs.empty()) << "the stencil pass sets its state";
        EXPECT_EQ(refs.back(), std::to_string(stencil)) << "stencil " << stencil;
    }
    EXPECT_FALSE(context.setStencilState) << "the forced stencil flag is put back";
}

TEST_F(GraphicsHelperTest, AClearShaderWithoutEightPassesDrawsNothing)
{
    Shader* solid = Load("Hidden/Test/Solid");
    ASSERT_NE(solid, nullptr);
    solid->AwakeFromLoad(kDefaultAwakeFromLoad);
    GraphicsHelper::SetScreenClearShaderOverride(solid);
    ShaderPassContext context;
    // Cleared after the shader is loaded and awake, so anything recorded from here on comes from
    // the clear call.
    Recorder().ClearCalls();
    GraphicsHelper::ClearByDrawingQuad(GfxClearFlags(kGfxClearColor), ColorRGBAf(1, 0, 0, 1), 1.0f, 0, context);
    // Looks at all recorded calls, not just draws: the shader has to be rejected before the first
    // state change reaches the device.
    EXPECT_TRUE(Recorder().GetCallStrings().empty()) << "no state touched, nothing drawn";
}

TEST_F(GraphicsHelperTest, APartialViewportIsClearedByTheDeviceInsideTheScissor)
{
    GfxDevice& device = *m_Device.GetDevice();
    ShaderPassContext context;
    device.SetViewport(RectInt(0, 0, 8, 8));
    // The scissor is switched off before recording restarts, so the DisableScissor expected as the
    // third call can only come from Clear.
    device.DisableScissor();
    Recorder().ClearCalls();
    GraphicsHelper::Clear(GfxClearFlags(kGfxClearColor), ColorRGBAf(0, 1, 0, 1), 1.0f, 3, context);
    std::vector<std::string> calls;
    // Keeps only the three operations of interest, in recorded order, so other state calls made by
    // the clear do not disturb the indices below.
    for (const RecordedGfxCall& call : Recorder().GetCalls())
        if (call.operation == "SetScissorRect" || call.operation == "Clear" || call.operation == "DisableScissor")
            calls.push_back(call.ToString());
    ASSERT_FALSE(GraphicsHelper::IsViewportFullscreen(device)) << "the back buffer is larger than 8 x 8";
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0], "SetScissorRect(0,0,8,8)");
    EXPECT_EQ(calls[1].substr(0, 6), "Clear(");
    // The stencil value closes the argument list, so ",3)" matches it and not a 3 elsewhere in the
    // call.
    EXPECT_NE(calls[1].find(",3)"), std::string::npos) << "the device clear gets the stencil value";
    EXPECT_EQ(calls[2], "DisableScissor()") << "a scissor that was off is off again";
}

TEST(GraphicsHelperMathTest, ClearQuadDepthAndProjectionPlanes)
{
    EXPECT_FLOAT_EQ(GraphicsHelper::ClearQuadDepth(0.0f), 1.0f) << "near plane";
    EXPECT_FLOAT_EQ(GraphicsHelper::ClearQuadDepth(0.5f), -49.5f);
    EXPECT_FLOAT_EQ(GraphicsHelper::ClearQuadDepth(1.0f), -100.0f) << "far plane";

    Matrix4x4f ortho;
    ortho.SetOrtho(-2.0f, 2.0f, -1.0f, 1.0f, 1.0f, 11.0f);
    Vector4f planes[6];
    // A point is inside a plane when dot(normal, point) + w is not negative. This matrix scales x
    // by 2 / 4, so its raw left plane is 0.5x + 1; the expected x + 2 shows that the planes come
    // out with unit normals.
    ExtractProjectionPlanes(ortho, planes);
    // left: x >= -2, right: x <= 2, bottom: y >= -1, top: y <= 1 (normals inwards).
    EXPECT_FLOAT_EQ(planes[0].x, 1.0f);
    EXPECT_FLOAT_EQ(planes[0].w, 2.0f);
    EXPECT_FLOAT_EQ(planes[1].x, -1.0f);
    EXPECT_FLOAT_EQ(planes[1].w, 2.0f);
    EXPECT_FLOAT_EQ(planes[2].y, 1.0f);
    EXPECT_FLOAT_EQ(planes[2].w, 1.0f);
    EXPECT_FLOAT_EQ(planes[3].y, -1.0f);
    // near: z <= -1 (camera looks down -z), far: z >= -11.
    EXPECT_FLOAT_EQ(planes[4].z, -1.0f);
    // At z = -1 the near plane gives 1 - 1 = 0, and at z = -11 the far plane gives -11 + 11 = 0.
    EXPECT_FLOAT_EQ(planes[4].w, -1.0f);
    EXPECT_FLOAT_EQ(planes[5].z, 1.0f);
    EXPECT_FLOAT_EQ(planes[5].w, 11.0f);
}

TEST(GraphicsHelperMemorylessTest, MemorylessSurfacesNeitherLoadNorStore)
{
    // The setup below holds handles to these locals, so it must not be used after they go out of
    // scope.
    RenderSurfaceBase plain, memoryless, memorylessMSAA, depth;
    memoryless.flags = kSurfaceCreateMemoryless;
    memorylessMSAA.flags = kSurfaceCreateMemoryless;
    memorylessMSAA.samples = 4;
    depth.flags = kSurfaceCreateMemoryless;
    depth.colorSurface = false;
    GfxRenderTargetSetup setup;
    setup.colorCount = 3;
    setup.color[0] = RenderSurfaceHandle(&plain);
    setup.color[1] = RenderSurfaceHandle(&memoryless);
    setup.color[2] = RenderSurfaceHandle(&memorylessMSAA);
    setup.depth = RenderSurfaceHandle(&depth);
    // Slot 2 asks for a clear. The other slots keep the default load and store actions, which the
    // validation has to replace on slot 1 and on the depth surface.
    setup.colorLoadAction[2] = kGfxRTLoadActionClear;

    GraphicsCaps& caps = GetGraphicsCaps();
    // The caps are shared by the whole process, so the old value is put back right after the call,
    // before any expectation runs.
    const bool previous = caps.hasMemorylessMSAA;
    caps.hasMemorylessMSAA = true;
    ScopedLogCapture capture;
    GraphicsHelper::ValidateMemoryless(setup);
    caps.hasMemorylessMSAA = previous;

    EXPECT_EQ(setup.colorLoadAction[0], kGfxRTLoadActionLoad) << "a real surface keeps its actions";
    EXPECT_EQ(setup.colorStoreAction[0], kGfxRTStoreActionStore);
    EXPECT_EQ(setup.colorLoadAction[1], kGfxRTLoadActionDontCare);
    EXPECT_EQ(setup.colorStoreAction[1], kGfxRTStoreActionDontCare);
    EXPECT_EQ(setup.colorLoadAction[2], kGfxRTLoadActionClear) << "a clear is not a load";
    EXPECT_EQ(setup.colorStoreAction[2], kGfxRTStoreActionStore) << "a multisampled one may still be resolved";
    EXPECT_EQ(setup.depthLoadAction, kGfxRTLoadActionDontCare);
    EXPECT_EQ(setup.depthStoreAction, kGfxRTStoreActionDontCare);
    EXPECT_TRUE(capture.Contains("Ignoring color surface load action as it is memoryless"));
    EXPECT_TRUE(capture.Contains("Ignoring color surface store action as it is memoryless"));
    EXPECT_TRUE(capture.Contains("Ignoring depth surface load action as it is memoryless"));
    EXPECT_TRUE(capture.Contains("Ignoring depth surface store action as it is memoryless"));
}

}
