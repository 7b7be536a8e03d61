// The motion-vector pass: which objects get their own draw, the
// non-jittered view-projection and its stash from one frame to the next,
// and a camera without a motion-vector shader drawing nothing.
#include "Runtime/Camera/CameraStack.h"
#include "Runtime/Camera/RenderLoops/DepthReplacementPasses.h"
#include "Runtime/Camera/RenderLoops/MotionVectorRenderLoop.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Shaders/ApplyKeywords.h"
#include "Runtime/Shaders/SharedPassContext.h"
#include "Runtime/Camera/RenderLoops/RenderLoop.h"
#include "Runtime/Camera/Tests/CameraTestSupport.h"
#include "Runtime/GfxDevice/Testing/RecordingGfxDevice.h"
#include "Runtime/Graphics/RenderNode.h"

#include <gtest/gtest.h>

// Its own namespace: test files share translation units in unity builds.
namespace MotionVectorTestsFile
{

TEST(MotionVectorObjects, ModeDecidesWhoGetsADraw)
{
    // The two offsets sit on either side of the 1e-5 tolerance named in the cases: 1e-3 has to
    // count as movement, 1e-6 must not.
    Matrix4x4f moved = Matrix4x4f::identity;
    moved.SetTranslate(Vector3f(0, 0, 1e-3f));
    Matrix4x4f jiggled = Matrix4x4f::identity;
    jiggled.SetTranslate(Vector3f(0, 0, 1e-6f));
    struct Case
    {
        const char* what;
        uint32_t mode;
        bool lastPosition;
        uint32_t frame;
        Matrix4x4f previous;
        bool shaderPass;
        bool expected;
    };
    // The first row has every other input in favour of a draw (last-position data, frame 7, a
    // moved matrix, a shader pass) and still expects none, so mode 0 overrides them; the second
    // has none of them and expects a draw. The mode 1 rows then turn on one reason at a time. In
    // the row with frame 6 the matrix differs as much as in the frame 7 row, but a previous
    // transform from another frame must not count.
    const Case cases[] = {
        {"mode 0 never", 0, true, 7, moved, true, false},
        {"mode 2 always", 2, false, 0, Matrix4x4f::identity, false, true},
        {"mode 1 with last-position data", 1, true, 0, Matrix4x4f::identity, false, true},
        {"mode 1 moved this frame", 1, false, 7, moved, false, true},
        {"mode 1 moved less than 1e-5", 1, false, 7, jiggled, false, false},
        {"mode 1 moved in another frame", 1, false, 6, moved, false, false},
        {"mode 1 static with its own pass", 1, false, 0, Matrix4x4f::identity, true, true},
        {"mode 1 static", 1, false, 0, Matrix4x4f::identity, false, false},
    };
    for (const Case& c : cases)
    {
        RenderNode node;
        // The mode goes in from bit 10 up and the last-position flag into bit 9, so mode 1 with
        // last-position data gives 1024 + 512 = 1536.
        node.rendererFlags = (c.mode << 10) | (c.lastPosition ? (1u << 9) : 0u);
        node.motionVectorFrame = c.frame;
        node.prevLocalToWorld = c.previous;
        // 7 is the current frame here, so only nodes stamped with motionVectorFrame 7 hold a
        // usable previous transform.
        EXPECT_EQ(ObjectNeedsMotionVectors(node, 7, c.shaderPass), c.expected) << c.what;
    }
}

class MotionVectorCameraTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EnsureObjectSystemInitialized();
        m_Camera = m_Maker.Make("Motion");
        // A fatal failure in SetUp keeps the test body from running, so the tests use m_Camera
        // without checking it.
        ASSERT_NE(m_Camera, nullptr);
        m_Camera->GetGameObject().QueryComponent<Transform>()->SetPosition(Vector3f(0, 1, -4));
    }

    // Members are destroyed in reverse order: the maker goes first, while the device and the
    // environment still exist. Keep this order when adding members.
    cameratestsupport::ScopedCameraEnvironment m_Environment;
    ScopedRecordingGfxDevice m_Device;
    cameratestsupport::CameraMaker m_Maker;
    Camera* m_Camera = nullptr;
};

TEST_F(MotionVectorCameraTest, NonJitteredMatrixIsStashedForTheNextFrame)
{
    // The camera's own previous-frame initialisation computes the same
    // device projection times view.
    m_Camera->InitializePreviousViewProjectionMatrix();
    // Taken by value before the camera moves, as the reference for both the unmoved and the moved
    // checks below.
    const Matrix4x4f expected = m_Camera->GetPreviousViewProjectionMatrix();
    EXPECT_TRUE(CompareApproximately(GetNonJitteredViewProjectionMatrix(*m_Camera, kCameraEyeMono), expected, 1e-5f));

    MotionVectorMatrices matrices;
    SetupMotionMatrices(*m_Camera, matrices);
    EXPECT_TRUE(CompareApproximately(matrices.previousViewProjection, expected, 0.0f));
    // Moving 3 units along x between the two setups makes the current matrix differ from the
    // previous one, so the final check cannot pass with the old matrix.
    m_Camera->GetGameObject().QueryComponent<Transform>()->SetPosition(Vector3f(3, 1, -4));
    SetupMotionMatrices(*m_Camera, matrices);
    EXPECT_FALSE(CompareApproximately(matrices.nonJitteredViewProjection, expected, 1e-5f)) << "the camera moved";
    StashMotionMatricesInCamera(*m_Camera, matrices);
    m_Camera->UpdatePreviousViewProjectionMatrix();
    // Zero tolerance: after the stash and the update, the previous matrix has to equal the stashed
    // one exactly, not merely come close through a recomputation.
    EXPECT_TRUE(CompareApproximately(m_Camera->GetPreviousViewProjectionMatrix(), matrices.nonJitteredViewProjection, 0.0f));
}

TEST_F(MotionVectorCameraTest, WithoutAMotionVectorShaderNothingIsDrawn)
{
    // The camera does ask for motion vectors, so the lack of draws below is not down to its depth
    // texture mode.
    m_Camera->SetDepthTextureMode(kDepthTexDepthBit | kDepthTexMotionVectorsBit);
    EXPECT_FALSE(SupportsMotionVectors());
    RenderLoopContext context(kMemTempJobAlloc);
    context.m_Camera = m_Camera;
    // Drops what setup recorded, so that the check below sees only the loop's own calls.
    m_Device.GetRecordingDevice()->ClearCalls();
    DoMotionVectorRenderLoop(context);
    EXPECT_TRUE(m_Device.GetRecordingDevice()->GetCalls("SetRenderTargetsImpl").empty());
    // The context is a local, so a reference still held after the loop would outlive it.
    EXPECT_EQ(context.GetRefCount(), 1);
}

// The deferred paths' depth resolve: only where the device cannot sample
// its depth buffer (OpenGL ES 3 here), into the stack's "Deferred Depth".
TEST_F(MotionVectorCameraTest, DepthIsResolvedIntoTheStacksDeferredDepthTexture)
{
    RenderBufferManager::InitRenderBufferManager();
    {
        // The inner scope ends the camera stack's state before the buffer manager is cleaned up
        // below.
        AutoScopedCameraStackRenderingState stack(*m_Camera);
        TextureID id;
        bool resolved = false;
        RenderTexture* texture = ResolveDepthIntoTextureIfNeeded(*m_Device.GetDevice(), m_Camera->GetRenderLoop(), kDepthFormatMin24bits_Stencil, id,
                                                                 resolved);
        ASSERT_NE(texture, nullptr);
        EXPECT_TRUE(resolved);
        EXPECT_STREQ(texture->GetName(), "Deferred Depth");
        EXPECT_EQ(id, texture->GetTextureID());
        // The stack must hand out the very same texture, not just one with an equal name.
        EXPECT_EQ(stack.GetState().GetBuiltinRT(5), texture);
    }
    RenderBufferManager::CleanupRenderBufferManager();
}

TEST_F(MotionVectorCameraTest, DepthHelpersWithNothingToDoDrawNothing)
{
    // A shared pass context may already exist when this test starts; it is remembered here so that
    // the end of the test removes only one created by the test itself.
    const bool hadPassContext = GetSharedPassContext() != nullptr;
    ShaderPassContextInitialize();
    RenderLoopContext context(kMemTempJobAlloc);
    context.m_Camera = m_Camera;
    m_Device.GetRecordingDevice()->ClearCalls();
    RenderForwardObjectsIntoDepth(context, nullptr, nullptr, RenderSurfaceHandle(), RenderSurfaceHandle(), true, *GetSharedPassContext());
    RenderObjectList empty(kMemTempAlloc);
    RenderForwardObjectsIntoDepth(context, nullptr, &empty, RenderSurfaceHandle(), RenderSurfaceHandle(), false, *GetSharedPassContext());
    EXPECT_EQ(CombineDepthNormalsTexture(context, empty, *GetSharedPassContext()), nullptr) << "no combine shader";
    // Covers all three calls above, since the recording was cleared before the first: the null
    // list, the empty list and the combine.
    EXPECT_TRUE(m_Device.GetRecordingDevice()->GetCalls("SetRenderTargetsImpl").empty());
    if (!hadPassContext)
        ShaderPassContextCleanup();
}

} // namespace MotionVectorTestsFile
