// The device base: default state, transforms and the device projection,
// render switches, statistics hand-over, context transfer, present callbacks
// and the operations a back end may leave to the base.
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/TextureIdMap.h"
#include "Runtime/GfxDevice/Testing/RecordingGfxDevice.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace GfxDeviceTestsFile
{

namespace
{
    class GfxDeviceTest : public ::testing::Test
    {
    protected:
        // Tests may write to GetGraphicsCaps(), as the graphics job test does. Resetting after
        // each test keeps such a change from reaching the next one.
        void TearDown() override { ResetGraphicsCapsForTests(); }

        // With both defaults the device uses a 0 to 1 clip depth that isn't reversed. The device
        // projection then differs from the caller's matrix, so tests that use plain Options() can
        // tell the two apart.
        static RecordingGfxDeviceOptions Options(bool minusOneToOne = false, bool reverseZ = false)
        {
            RecordingGfxDeviceOptions options;
            options.caps.usesMinusOneToOneClipDepth = minusOneToOne;
            options.caps.usesReverseZ = reverseZ;
            return options;
        }
    };

    // Elements rise by 0.5 with 3 added on the diagonal, where i is 0, 5, 10 and 15. With start 1,
    // element 0 is 4, element 1 is 1.5 and element 4 is 3, so a transposed result shows. Without
    // the added 3 the matrix would be singular.
    Matrix4x4f MakeMatrix(float start)
    {
        Matrix4x4f m;
        for (int i = 0; i < 16; ++i)
            m.m_Data[i] = start + static_cast<float>(i) * 0.5f + (i % 5 == 0 ? 3.0f : 0.0f);
        return m;
    }

    Matrix4x4f Perspective()
    {
        Matrix4x4f m;
        m.SetPerspective(60.0f, 1.5f, 0.3f, 100.0f);
        // An off-centre projection: a non-zero (1,0) and (0,1) element, as
        // oblique or jittered projections have.
        m.Get(1, 0) = 0.25f;
        // In a plain symmetric perspective matrix these two elements are zero, and a Y flip that
        // negated just the diagonal element of row 1 would go unnoticed. With 0.25 at (1,0) the
        // whole row has to change sign.
        m.Get(0, 1) = -0.125f;
        return m;
    }

    // Storage is column by column: element 1 is row 1 of column 0, and element 4 is row 0 of
    // column 1. EXPECT rather than ASSERT lets one run list all the elements that differ.
    void ExpectMatrixEq(const Matrix4x4f& expected, const Matrix4x4f& actual, const char* what)
    {
        for (int i = 0; i < 16; ++i)
            EXPECT_FLOAT_EQ(expected.m_Data[i], actual.m_Data[i]) << what << " element " << i << " (row " << i % 4 << ", column " << i / 4 << ")";
    }

    // A reference product written out in the test, so expected values don't depend on the engine's
    // own matrix multiply. It follows the column-vector convention: in Product(a, b), b is applied
    // first.
    Matrix4x4f Product(const Matrix4x4f& a, const Matrix4x4f& b)
    {
        Matrix4x4f r;
        for (int c = 0; c < 4; ++c)
            for (int row = 0; row < 4; ++row)
            {
                float sum = 0.0f;
                for (int k = 0; k < 4; ++k)
                    sum += a.Get(row, k) * b.Get(k, c);
                r.Get(row, c) = sum;
            }
        return r;
    }
}

// ---- default state ------------------------------------------------------------------------------

TEST_F(GfxDeviceTest, StartsWithTheDocumentedRenderSwitches)
{
    RecordingGfxDevice device(Options());
    EXPECT_FALSE(device.IsInsideFrame());
    EXPECT_EQ(-1, device.GetActiveCubeFace());
    EXPECT_EQ(0, device.GetActiveMipLevel());
    EXPECT_EQ(0, device.GetActiveDepthSlice());
    EXPECT_EQ(kSinglePassStereoNone, device.GetSinglePassStereo());
    EXPECT_EQ(kTargetEyeMaskBoth, device.GetSinglePassStereoEyeMask());
    EXPECT_EQ(0, device.GetInstanceCountMultiplier());
    EXPECT_FALSE(device.GetInvertProjectionMatrix());
    EXPECT_FALSE(device.GetUserBackfaceMode());
    EXPECT_EQ(kCullUnknown, device.GetForceCullMode());
    // Both start at 1 so that a getter which wrote nothing would fail the zero checks below.
    float factor = 1.0f, units = 1.0f;
    device.GetGlobalDepthBias(factor, units);
    EXPECT_EQ(0.0f, factor);
    EXPECT_EQ(0.0f, units);
    // A new device already counts as changed, although no transform bit is set. Tests that watch
    // this flag must therefore clear it first.
    EXPECT_TRUE(device.IsStateChanged());
    EXPECT_EQ(0u, device.GetTransformChangedBits());
    EXPECT_EQ(kGfxJobsSyncAfterScriptUpdate, device.GetGraphicsJobsSyncPoint());
    EXPECT_EQ(kGfxJobsSyncAfterScriptUpdate, device.GetDefaultGraphicsJobsSyncPoint());
    EXPECT_EQ(0, device.GetStencilRefWhenStencilWasSkipped());
    EXPECT_EQ(128, device.GetMinimumNodesPerGraphicsJob());
    EXPECT_EQ(393216, GfxDevice::GetMaxStaticBatchIndices());
    EXPECT_TRUE(device.IsThreadable());
    EXPECT_FALSE(device.IsThreadedClient());
    EXPECT_FALSE(device.GetBackBufferColorSurface().IsValid());
}

TEST_F(GfxDeviceTest, BuiltinValuesStartZeroExceptLightPositions)
{
    RecordingGfxDevice device(Options());
    const BuiltinShaderParamValues& values = device.GetBuiltinParamValues();
    EXPECT_FALSE(values.IsDirty());
    for (int i = 0; i < kShaderVecBuiltinCount; ++i)
    {
        // The eight light position vectors are taken as consecutive enum values, counted from the
        // first. They start as (1, 0, 0, 0) and the remaining vectors as all zero; reordering the
        // enum would break this range test.
        const bool lightPosition = i >= kShaderVecLightPosition0 && i < kShaderVecLightPosition0 + 8;
        EXPECT_EQ(Vector4f(lightPosition ? 1.0f : 0.0f, 0, 0, 0), values.GetVectorParam(BuiltinShaderVectorParam(i))) << "vector " << i;
    }
    // ASSERT stops at the first non-zero element, which avoids sixteen messages for each matrix
    // when the whole block is wrong.
    for (int i = 0; i < kShaderMatBuiltinCount; ++i)
        for (float v : values.GetMatrixParam(BuiltinShaderMatrixParam(i)).m_Data)
            ASSERT_EQ(0.0f, v) << "matrix " << i;
    for (int i = 0; i < kShaderTexEnvBuiltinCount; ++i)
    {
        const TexEnv& texEnv = values.GetTexEnvParam(i);
        EXPECT_EQ(0u, texEnv.textureID.m_ID);
        // The two dimensions have different starting values: none for the texture that is bound,
        // any for the one that is declared. Mixing them up would fail here.
        EXPECT_EQ(kTexDimNone, texEnv.texDim);
        EXPECT_EQ(kTexDimAny, texEnv.texDimDeclared);
        EXPECT_EQ(0, texEnv.vrUsage);
        EXPECT_FALSE(texEnv.multisampled);
        EXPECT_EQ(-1, texEnv.defaultTextureName);
    }
}

// ---- transforms ------------------------------------------------------------------------------------

TEST_F(GfxDeviceTest, SetViewMatrixStoresViewInverseAndViewProjectionAndResetsWorld)
{
    RecordingGfxDevice device(Options());
    Matrix4x4f view;
    view.SetTranslate(Vector3f(1, 2, 3));
    // Scaling x by 2 on top of the translation makes the inverse less trivial: its x scale is 0.5
    // and its x translation is -0.5. Merely negating the translation would give -1 and fail.
    view.m_Data[0] = 2.0f;
    device.SetProjectionMatrix(Perspective());
    device.SetWorldMatrix(MakeMatrix(1.0f));
    // The projection and world setters above leave marks of their own. Clearing the bits and the
    // dirty flag here means that whatever is found afterwards came from SetViewMatrix.
    device.ClearTransformChangedBits();
    device.GetBuiltinParamValues().ClearDirty();

    device.SetViewMatrix(view);

    ExpectMatrixEq(view, device.GetViewMatrix(), "view");
    Matrix4x4f inverse;
    InvertMatrix4x4_General3D(view.GetPtr(), inverse.GetPtr());
    ExpectMatrixEq(inverse, device.GetBuiltinParamValues().GetMatrixParam(kShaderMatInvView), "inverse view");
    ExpectMatrixEq(Product(device.GetDeviceProjectionMatrix(), view), device.GetBuiltinParamValues().GetMatrixParam(kShaderMatViewProj), "view-projection");
    // Setting the view throws away the world matrix, so callers have to set the view first and the
    // world after it.
    ExpectMatrixEq(Matrix4x4f::identity, device.GetWorldMatrix(), "world after SetViewMatrix");
    // The comparison is for equality, not for a set bit: resetting the world to identity must not
    // raise a further change bit.
    EXPECT_EQ(uint32_t(GfxDevice::kTransformViewChanged), device.GetTransformChangedBits());
    EXPECT_TRUE(device.GetBuiltinParamValues().IsDirty());
}

TEST_F(GfxDeviceTest, SetProjectionMatrixLeavesViewProjectionUntilUpdated)
{
    RecordingGfxDevice device(Options());
    Matrix4x4f view = MakeMatrix(0.25f);
    device.SetViewMatrix(view);
    // Held by value, because the stored matrix is what the later calls could change.
    const Matrix4x4f before = device.GetBuiltinParamValues().GetMatrixParam(kShaderMatViewProj);
    device.ClearTransformChangedBits();

    // After this call the stored view-projection is out of date. Code that sets the projection
    // last must call UpdateViewProjectionMatrix before relying on it, whereas SetViewMatrix
    // computes the product itself.
    device.SetProjectionMatrix(Perspective());

    ExpectMatrixEq(before, device.GetBuiltinParamValues().GetMatrixParam(kShaderMatViewProj), "view-projection before the update");
    // The device keeps two projections: the one the caller passed in, returned here unchanged, and
    // the one converted to the device's clip convention. The view-projection is built from the
    // second.
    ExpectMatrixEq(Perspective(), device.GetProjectionMatrix(), "caller's projection");
    EXPECT_EQ(uint32_t(GfxDevice::kTransformProjectionChanged), device.GetTransformChangedBits());

    device.UpdateViewProjectionMatrix();
    ExpectMatrixEq(Product(device.GetDeviceProjectionMatrix(), view), device.GetBuiltinParamValues().GetMatrixParam(kShaderMatViewProj), "view-projection after");
}

TEST_F(GfxDeviceTest, WorldViewIsViewTimesWorldAndFollowsEveryChange)
{
    RecordingGfxDevice device(Options());
    const Matrix4x4f view = MakeMatrix(2.0f), world = MakeMatrix(-1.0f), world2 = MakeMatrix(0.5f);
    // The product is read after each change and not just at the end, so a world-view matrix cached
    // from an earlier read would be caught as stale.
    device.SetViewMatrix(view);
    device.SetWorldMatrix(world);
    ExpectMatrixEq(Product(view, world), device.GetWorldViewMatrix(), "first");
    device.SetWorldMatrix(world2);
    ExpectMatrixEq(Product(view, world2), device.GetWorldViewMatrix(), "after a new world");
    device.SetViewMatrix(world);
    ExpectMatrixEq(world, device.GetWorldViewMatrix(), "after a new view (world reset to identity)");
}

TEST_F(GfxDeviceTest, WorldMatrixAndTypeSetsBackfaceFromTheOddNegativeScaleBit)
{
    RecordingGfxDevice device(Options());
    // The bit with value 4 decides: types 4 and 6 (4 + 2) turn the backface mode on, while 0, 1
    // and 2 leave it off. Testing for any non-zero type would fail on 1 and 2.
    const struct { int type; const char* backface; } cases[] = { { 0, "0" }, { 2, "0" }, { 4, "1" }, { 6, "1" }, { 1, "0" } };
    for (const auto& c : cases)
    {
        // Dropping the earlier calls makes index 0 below the call of this round. Exactly one call
        // is expected even when the mode is the same as in the round before, as with types 0 and
        // 2.
        device.ClearCalls();
        device.SetWorldMatrixAndType(MakeMatrix(1.0f), c.type);
        ASSERT_EQ(1u, device.CountCalls("SetBackfaceMode")) << c.type;
        EXPECT_EQ(c.backface, device.GetCalls("SetBackfaceMode")[0].arguments) << "transform type " << c.type;
        ExpectMatrixEq(MakeMatrix(1.0f), device.GetWorldMatrix(), "world");
    }
}

// ---- device projection --------------------------------------------------------------------------------

TEST_F(GfxDeviceTest, DeviceProjectionFollowsTheClipConventionTable)
{
    const Matrix4x4f p = Perspective();
    struct Case { bool minusOneToOne, reverseZ, invertY; };
    const Case cases[] = {
        { true, false, false }, { true, false, true }, { true, true, false },
        { false, false, false }, { false, false, true }, { false, true, false }, { false, true, true },
    };
    for (const Case& c : cases)
    {
        // Reversed depth isn't a parameter of CalculateDeviceProjectionMatrix, so it has to come
        // from the options the device was built with. Hence a new device for each case.
        RecordingGfxDevice device(Options(c.minusOneToOne, c.reverseZ));
        Matrix4x4f expected = p;
        // With a -1 to 1 clip depth invertY has no effect: the case { true, false, true } expects
        // the input back unchanged. Reversed depth negates row 2 and touches nothing else.
        if (c.minusOneToOne)
        {
            if (c.reverseZ)
                for (int col = 0; col < 4; ++col)
                    expected.Get(2, col) = -p.Get(2, col);
        }
        else
        {
            const float sign = c.invertY ? -1.0f : 1.0f;
            // Row 2 becomes factor * z + 0.5 * w. For w = 1, depth -1 maps to 0 and depth 1 maps
            // to 1; with the reversed factor of -0.5 they map to 1 and 0 instead.
            const float factor = c.reverseZ ? -0.5f : 0.5f;
            for (int col = 0; col < 4; ++col)
            {
                // Both rows are computed from p and not from expected, so no result feeds into a
                // later one. The sign covers all four columns, including the off-centre element
                // (1,0).
                expected.Get(1, col) = sign * p.Get(1, col);
                expected.Get(2, col) = factor * p.Get(2, col) + 0.5f * p.Get(3, col);
            }
        }
        // The call converts its argument in place, so it needs a copy of the input.
        Matrix4x4f actual = p;
        device.CalculateDeviceProjectionMatrix(actual, c.minusOneToOne, c.invertY);
        SCOPED_TRACE(testing::Message() << "minusOneToOne " << c.minusOneToOne << " reverseZ " << c.reverseZ << " invertY " << c.invertY);
        ExpectMatrixEq(expected, actual, "device projection");
    }
}

TEST_F(GfxDeviceTest, MinusOneToOneWithoutReversedDepthKeepsTheProjection)
{
    RecordingGfxDevice device(Options(true, false));
    device.SetProjectionMatrix(Perspective());
    ExpectMatrixEq(Perspective(), device.GetDeviceProjectionMatrix(), "device projection");
}

TEST_F(GfxDeviceTest, InvertProjectionFlipsTheWholeRowOnceAndMatchesAFlippedProjection)
{
    RecordingGfxDevice device(Options());
    // The view is set before the projection, so at this point the view-projection still lacks the
    // perspective. The flip below has to bring it up to date for the last matrix check to hold.
    device.SetViewMatrix(MakeMatrix(0.5f));
    device.SetProjectionMatrix(Perspective());
    device.ClearStateChanged();
    device.ClearTransformChangedBits();

    device.SetInvertProjectionMatrix(true);
    EXPECT_TRUE(device.IsStateChanged());
    EXPECT_EQ(uint32_t(GfxDevice::kTransformProjectionChanged), device.GetTransformChangedBits());
    // Shaders can read the flip from the sign of x: -1 while inverted, 1 again after the switch is
    // turned off at the end.
    EXPECT_EQ(-1.0f, device.GetBuiltinParamValues().GetVectorParam(kShaderVecProjectionParams).x);

    // The same projection set while inverted: both roads give one matrix,
    // element (1,0) included.
    Matrix4x4f flipped = Perspective();
    // The expected matrix is made by one conversion from the caller's projection with invertY set,
    // not by flipping what the device already holds.
    device.CalculateDeviceProjectionMatrix(flipped, false, true);
    ExpectMatrixEq(flipped, device.GetDeviceProjectionMatrix(), "flipped after the fact");
    const Matrix4x4f afterFlip = device.GetDeviceProjectionMatrix();
    device.SetProjectionMatrix(Perspective());
    ExpectMatrixEq(afterFlip, device.GetDeviceProjectionMatrix(), "set while inverted");
    // SetProjectionMatrix doesn't touch the view-projection, so this value was written by
    // SetInvertProjectionMatrix. It stays right because setting the same projection while inverted
    // gives the same device matrix.
    ExpectMatrixEq(Product(flipped, MakeMatrix(0.5f)), device.GetBuiltinParamValues().GetMatrixParam(kShaderMatViewProj), "view-projection");

    // A second call with the same value changes nothing.
    device.ClearStateChanged();
    // Negating the row on each call would undo the flip here, since two negations cancel. The
    // switch must act on a change of value, not on each call.
    device.SetInvertProjectionMatrix(true);
    EXPECT_FALSE(device.IsStateChanged());
    ExpectMatrixEq(flipped, device.GetDeviceProjectionMatrix(), "after a repeated call");

    device.SetInvertProjectionMatrix(false);
    Matrix4x4f unflipped = Perspective();
    device.CalculateDeviceProjectionMatrix(unflipped, false, false);
    ExpectMatrixEq(unflipped, device.GetDeviceProjectionMatrix(), "flipped back");
    EXPECT_EQ(1.0f, device.GetBuiltinParamValues().GetVectorParam(kShaderVecProjectionParams).x);
}

// ---- render switches -------------------------------------------------------------------------------------

TEST_F(GfxDeviceTest, RenderSwitchesRaiseTheStateChangedFlag)
{
    RecordingGfxDevice device(Options());
    // Lambdas without captures convert to plain function pointers, which lets the table hold them.
    // Each entry uses a value other than the starting one, so a setter that skips unchanged values
    // still has something to do.
    const struct { const char* name; void (*change)(GfxDevice&); } switches[] = {
        { "depth bias", [](GfxDevice& d) { d.SetGlobalDepthBias(1.5f, 2.0f); } },
        { "eye mask", [](GfxDevice& d) { d.SetSinglePassStereoEyeMask(kTargetEyeMaskLeft); } },
        { "instancing multiplier", [](GfxDevice& d) { d.SetInstanceCountMultiplier(2); } },
        { "stereo mode", [](GfxDevice& d) { d.SetSinglePassStereo(kSinglePassStereoInstancing); } },
        { "invalidate", [](GfxDevice& d) { d.InvalidateState(); } },
        { "plug-in render", [](GfxDevice& d) { d.BeforePluginRender(); } },
    };
    for (const auto& s : switches)
    {
        // Cleared before each switch; otherwise the flag raised by one entry would make all the
        // following ones pass.
        device.ClearStateChanged();
        s.change(device);
        EXPECT_TRUE(device.IsStateChanged()) << s.name;
    }
    // These reads come after InvalidateState and BeforePluginRender have run, so they also show
    // that neither call resets the depth bias, eye mask, instance multiplier or stereo mode.
    float factor = 0, units = 0;
    device.GetGlobalDepthBias(factor, units);
    EXPECT_EQ(1.5f, factor);
    EXPECT_EQ(2.0f, units);
    EXPECT_EQ(kTargetEyeMaskLeft, device.GetSinglePassStereoEyeMask());
    EXPECT_EQ(2, device.GetInstanceCountMultiplier());
    EXPECT_EQ(kSinglePassStereoInstancing, device.GetSinglePassStereo());

    // An unchanged stereo mode is not handed on.
    device.ClearStateChanged();
    device.SetSinglePassStereo(kSinglePassStereoInstancing);
    EXPECT_FALSE(device.IsStateChanged());
}

TEST_F(GfxDeviceTest, InvalidateStateForgetsTheCullSwitches)
{
    RecordingGfxDevice device(Options());
    device.SetUserBackfaceMode(true);
    device.SetForceCullMode(kCullFront);
    // Both switches return to their starting values, so a caller that still needs them has to set
    // them again after an invalidation.
    device.InvalidateState();
    EXPECT_FALSE(device.GetUserBackfaceMode());
    EXPECT_EQ(kCullUnknown, device.GetForceCullMode());
}

TEST_F(GfxDeviceTest, ShouldIssueDrawCallFiltersEyesOnlyInDoubleWideMode)
{
    RecordingGfxDevice device(Options());
    // With the mode off the mask is ignored altogether: even mask 0 and the third eye value, 2,
    // let the draw through.
    for (int mask = 0; mask <= 3; ++mask)
        for (int eye = 0; eye <= 2; ++eye)
            EXPECT_TRUE(device.ShouldIssueDrawCall(MonoOrStereoscopicEye(eye), TargetEyeMask(mask), 0)) << "mode off, mask " << mask;

    device.SetSinglePassStereo(kSinglePassStereoSideBySide);
    // Eye 0 is tested against mask bit 1 and eye 1 against bit 2, and swap exchanges the two. Eye
    // 0 with mask 1 draws without swap; with swap it is tested against bit 2 and doesn't. Mask 3
    // lets both eyes draw and mask 0 neither.
    const struct { int eye, mask, swap; bool draw; } cases[] = {
        { 0, 1, 0, true }, { 0, 2, 0, false }, { 1, 1, 0, false }, { 1, 2, 0, true },
        { 0, 3, 0, true }, { 1, 3, 0, true }, { 0, 0, 0, false }, { 1, 0, 0, false },
        { 0, 1, 1, false }, { 0, 2, 1, true }, { 1, 1, 1, true }, { 1, 2, 1, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.draw, device.ShouldIssueDrawCall(MonoOrStereoscopicEye(c.eye), TargetEyeMask(c.mask), c.swap))
            << "eye " << c.eye << " mask " << c.mask << " swap " << c.swap;
}

// ---- statistics -------------------------------------------------------------------------------------------

TEST_F(GfxDeviceTest, SavedDrawStatsHideWorkDoneBetweenSaveAndRestore)
{
    RecordingGfxDevice device(Options());
    const DrawBuffersRange range{ kPrimitiveTriangles, 0, 6, 0, 0, 4, 1, 0 };
    device.DrawBuffers(nullptr, 2, nullptr, nullptr, 0, &range, 1, nullptr);
    device.AddSetPassStat();
    // Copied by value: the counters inside the device go on changing, and a reference would
    // compare them with themselves at the end.
    const GfxDeviceStats::DrawStats before = device.GetFrameStats().GetDraw();
    ASSERT_EQ(1u, before.drawCalls);

    // Saving doesn't stop the counting: 1 draw plus the 10 in the loop reads as 11. Restoring then
    // puts back the saved numbers, so work done in between leaves no trace in these counters.
    device.SaveDrawStats();
    for (int i = 0; i < 10; ++i)
    {
        device.DrawBuffers(nullptr, 2, nullptr, nullptr, 0, &range, 1, nullptr);
        device.AddSetPassStat();
    }
    EXPECT_EQ(11u, device.GetFrameStats().GetDraw().drawCalls);
    device.RestoreDrawStats();

    const GfxDeviceStats::DrawStats after = device.GetFrameStats().GetDraw();
    EXPECT_EQ(before.drawCalls, after.drawCalls);
    EXPECT_EQ(before.primitives, after.primitives);
    EXPECT_EQ(before.vertices, after.vertices);
    EXPECT_EQ(before.setPassCalls, after.setPassCalls);
}

// ---- context transfer ---------------------------------------------------------------------------------------

TEST_F(GfxDeviceTest, ContextDataMovesBuiltinsTransformsAndSwitchesToAnotherDevice)
{
    RecordingGfxDevice source(Options());
    // The order matters: SetViewMatrix resets the world to identity, so the world matrix must come
    // after it or there would be nothing but the default to transfer.
    source.SetViewMatrix(MakeMatrix(1.0f));
    source.SetProjectionMatrix(Perspective());
    source.SetWorldMatrix(MakeMatrix(-2.0f));
    source.SetInvertProjectionMatrix(true);
    // The values from here on differ from the starting state of a new device; a field that the
    // transfer left out would show up in the destination as its default.
    source.SetGlobalDepthBias(3.0f, 4.0f);
    source.SetInstanceCountMultiplier(2);
    source.SetSinglePassStereoEyeMask(kTargetEyeMaskRight);
    source.GetBuiltinParamValues().SetVectorParam(kShaderVecScreenParams, Vector4f(640, 480, 1, 1));
    TexEnv texEnv;
    texEnv.textureID = TextureID(42);
    texEnv.texDim = kTexDim2D;
    source.GetBuiltinParamValues().SetTexEnvParam(3, texEnv);

    RecordingGfxDevice destination(Options());
    destination.CopyContextDataFrom(&source);

    EXPECT_TRUE(destination.GetBuiltinParamValues() == source.GetBuiltinParamValues());
    ExpectMatrixEq(source.GetWorldMatrix(), destination.GetWorldMatrix(), "world");
    ExpectMatrixEq(source.GetProjectionMatrix(), destination.GetProjectionMatrix(), "projection");
    // World-view is derived from view and world, so this also catches a destination that copied
    // the inputs but still returns a product of its own old matrices.
    ExpectMatrixEq(source.GetWorldViewMatrix(), destination.GetWorldViewMatrix(), "world-view");
    EXPECT_TRUE(destination.GetInvertProjectionMatrix());
    float factor = 0, units = 0;
    destination.GetGlobalDepthBias(factor, units);
    EXPECT_EQ(3.0f, factor);
    EXPECT_EQ(4.0f, units);
    EXPECT_EQ(2, destination.GetInstanceCountMultiplier());
    EXPECT_EQ(kTargetEyeMaskRight, destination.GetSinglePassStereoEyeMask());
    EXPECT_EQ(42u, destination.GetBuiltinParamValues().GetTexEnvParam(3).textureID.m_ID);
}

// ---- present callbacks, plug-in events ---------------------------------------------------------------------------

namespace
{
    std::vector<std::string> s_CallbackOrder;
    // The thread value goes into the log text, so "A0" and "A1" tell the two runs of one callback
    // apart.
    void PresentA(GfxDevice&, GfxDeviceCallbackThread thread) { s_CallbackOrder.push_back("A" + std::to_string(thread)); }
    void PresentB(GfxDevice&, GfxDeviceCallbackThread thread) { s_CallbackOrder.push_back("B" + std::to_string(thread)); }
}

TEST_F(GfxDeviceTest, PresentCallbacksRunInOrderOnBothSides)
{
    RecordingGfxDevice device(Options());
    s_CallbackOrder.clear();
    device.AddPresentFrameCallback(PresentA);
    device.AddPresentFrameCallback(PresentB);
    device.SubmitPresentFrameCallbacks();
    // Each callback runs for both thread values before the next one starts. The order isn't a pass
    // with 0 over the whole list followed by a pass with 1.
    EXPECT_EQ((std::vector<std::string>{ "A0", "A1", "B0", "B1" }), s_CallbackOrder);

    s_CallbackOrder.clear();
    device.RemovePresentFrameCallback(PresentA);
    device.SubmitPresentFrameCallbacks();
    EXPECT_EQ((std::vector<std::string>{ "B0", "B1" }), s_CallbackOrder);

    s_CallbackOrder.clear();
    // Runs the callback once, for thread value 1, without looking at the list: PresentA was
    // removed above and is still called.
    device.ExecuteCallback(PresentA);
    EXPECT_EQ((std::vector<std::string>{ "A1" }), s_CallbackOrder);
}

TEST_F(GfxDeviceTest, CustomMarkerCallbacksRunBetweenPluginHooks)
{
    RecordingGfxDevice device(Options());
    // Static, because the callbacks are lambdas without captures and can reach such locals with no
    // capture list.
    static int s_Event = 0;
    static void* s_Data = nullptr;
    // Turned on so that the invalidation done by the hooks has something visible to undo.
    device.SetUserBackfaceMode(true);
    device.InsertCustomMarkerCallback([](int id) { s_Event = id; }, 17);
    EXPECT_EQ(17, s_Event);
    EXPECT_FALSE(device.GetUserBackfaceMode()) << "the plug-in hooks invalidate the device state";

    int payload = 5;
    // The callback gets the caller's own pointer, not a copy of the payload, despite the size
    // being passed along. The data must stay alive until the callback has run, which on this
    // device is before the call returns.
    device.InsertCustomMarkerCallbackAndData([](int id, void* data) { s_Event = id; s_Data = data; }, 9, &payload, sizeof(payload));
    EXPECT_EQ(9, s_Event);
    EXPECT_EQ(&payload, s_Data);
}

// ---- unsupported and base operations ---------------------------------------------------------------------------------

TEST_F(GfxDeviceTest, UnsupportedOperationsLogTheirNameAndChangeNothing)
{
    RecordingGfxDevice device(Options());
    ScopedLogCapture log;
    device.CopyBuffer(nullptr, nullptr);
    EXPECT_TRUE(log.Contains("CopyBuffer is not supported by this GfxDevice"));
    EXPECT_EQ(nullptr, device.GetPreparedThreadedDeviceClient());
    EXPECT_TRUE(log.Contains("GetPreparedThreadedDeviceClient is not supported by this GfxDevice"));
    alignas(16) unsigned char programs[64] = {};
    device.SetShadersMainThread(*reinterpret_cast<const SubPrograms*>(programs), nullptr, nullptr);
    EXPECT_TRUE(log.Contains("Don't call SetShadersMainThread on threadable device! Use GraphicsHelper instead"));
    // The refusals happen in the base: nothing was handed on to the recording back end.
    EXPECT_TRUE(device.GetCalls().empty());
}

namespace
{
    // Counters at namespace scope, since the reload hooks are lambdas without captures.
    int s_TexturesReloaded = 0;
    int s_RenderTexturesReleased = 0;
}

TEST_F(GfxDeviceTest, CommonReloadResourcesRunsTheStepsItsFlagsName)
{
    GfxDevice::SetReloadResourcesHooks([] { ++s_TexturesReloaded; }, [] { ++s_RenderTexturesReleased; });
    // Each flag bit names one step: 4 reloads textures, 2 asks for shaders and 1 releases render
    // textures. So 3 (2 + 1) releases render textures and logs the shader message, 7 does all
    // three and 0 does nothing.
    const struct { unsigned flags; int textures, renderTextures; bool logsShaders; } cases[] = {
        { 3, 0, 1, true }, { 2, 0, 0, true }, { 4, 1, 0, false }, { 7, 1, 1, true }, { 0, 0, 0, false },
    };
    for (const auto& c : cases)
    {
        s_TexturesReloaded = s_RenderTexturesReleased = 0;
        // A new capture for each round, so a shader message logged for an earlier flag value can't
        // satisfy a later one.
        ScopedLogCapture log;
        GfxDevice::CommonReloadResources(c.flags);
        EXPECT_EQ(c.textures, s_TexturesReloaded) << c.flags;
        EXPECT_EQ(c.renderTextures, s_RenderTexturesReleased) << c.flags;
        EXPECT_EQ(c.logsShaders, log.Contains("Cannot reload shaders on this platform")) << c.flags;
    }
    // The hooks are set on the class and not on a device, so they would outlive this test if they
    // stayed.
    GfxDevice::SetReloadResourcesHooks(nullptr, nullptr);
}

TEST_F(GfxDeviceTest, UpdateBufferRangesCopiesEachRangeIntoTheWrittenSpan)
{
    RecordingGfxDevice device(Options());
    GfxBufferDesc desc;
    desc.size = 16;
    desc.target = kGfxBufferTargetVertex;
    GfxBuffer* buffer = device.AllocateBufferInternal(desc);
    device.InitializeBufferInternal(buffer, nullptr, kGfxUpdateBufferConsumeNow);
    const uint8_t a[2] = { 1, 2 }, b[3] = { 7, 8, 9 }, outside[4] = { 0xEE, 0xEE, 0xEE, 0xEE };
    // Offsets count from the start of the written span, not of the buffer. The span is bytes 4 to
    // 12, so { 0, 2 } lands on bytes 4 and 5, and { 5, 3 } on 9 to 11, ending exactly at the limit
    // of 8. { 6, 4 } would end at 10 and is dropped as a whole.
    const GfxUpdateBufferRange ranges[] = { { 0, 2, a }, { 5, 3, b }, { 6, 4, outside } };

    device.UpdateBufferRanges(buffer, ranges, 3, 4, 12, kGfxUpdateBufferConsumeNow);

    const std::vector<uint8_t>& bytes = static_cast<RecordingGfxBuffer*>(buffer)->GetStorage();
    EXPECT_EQ((std::vector<uint8_t>{ 0, 0, 0, 0, 1, 2, 0, 0, 0, 7, 8, 9, 0, 0, 0, 0 }), bytes)
        << "a range running past the written span is skipped, not written past the mapping";
    EXPECT_EQ(1u, device.CountCalls("BeginBufferWrite"));
    // One mapping serves all three ranges. It starts at 4 and is 12 - 4 = 8 bytes long, the full
    // span, although the ranges copied fill just 5 of those bytes.
    EXPECT_EQ("buffer#1,4,8", device.GetCalls("BeginBufferWrite")[0].arguments);
    EXPECT_EQ("buffer#1,8", device.GetCalls("EndBufferWrite")[0].arguments);
    device.DeleteBuffer(buffer);
}

TEST_F(GfxDeviceTest, SurfaceCreationFailureMarksTheSurfaceAsHavingNoStorage)
{
    RecordingGfxDeviceOptions options = Options();
    RecordingGfxDevice device(options);
    for (bool fail : { false, true })
    {
        device.SetFailColorSurfaceCreation(fail);
        RenderSurfaceHandle color = device.CreateRenderColorSurface(TextureID(20), 64, 32, 1, 1, kTexDim2D, GraphicsFormat(4), kSurfaceCreateFlagNone);
        // The handle is valid even when creation fails; the failure shows in the
        // kSurfaceCreateNeverUsed flag alone. Code that checks only IsValid() would take such a
        // surface for a usable one.
        ASSERT_TRUE(color.IsValid());
        EXPECT_EQ(fail, (color.object->flags & kSurfaceCreateNeverUsed) != 0);
        EXPECT_EQ(64, color.object->width);
        EXPECT_EQ(32, color.object->height);
        EXPECT_EQ(1, color.object->samples);
        EXPECT_TRUE(color.object->colorSurface);
        // A surface without storage still has to be destroyed like any other. The call also clears
        // the handle passed to it, so the object must not be reached through it afterwards.
        device.DestroyRenderSurface(color);
        EXPECT_FALSE(color.IsValid());
    }
    device.SetFailDepthSurfaceCreation(true);
    RenderSurfaceHandle depth = device.CreateRenderDepthSurface(TextureID(21), 8, 8, 1, 1, kTexDim2D, kDepthFormatMin24bits_Stencil, kSurfaceCreateMemoryless);
    EXPECT_NE(0u, depth.object->flags & kSurfaceCreateNeverUsed);
    EXPECT_FALSE(depth.object->colorSurface);
    EXPECT_EQ(kGfxRTLoadActionDontCare, depth.object->loadAction);
    EXPECT_EQ(kGfxRTStoreActionDontCare, depth.object->storeAction);
    device.DestroyRenderSurface(depth);
    // Covers the failed surfaces too: had one of them been left behind, the count wouldn't return
    // to zero.
    EXPECT_EQ(0u, device.GetLiveSurfaceCount());
}

TEST_F(GfxDeviceTest, AMipMappedSurfaceAskedForEveryLevelGetsTheWholeChain)
{
    RecordingGfxDevice device(Options());
    struct Case
    {
        int width, height, mipCount;
        SurfaceCreateFlags flags;
        int levels;
    };
    // A count of -1 asks for the whole chain, but only together with the mipmap flag; without it
    // the surface gets one level. For 64 x 8 the chain is 64, 32, 16, 8, 4, 2, 1, which makes 7
    // levels, where the shorter side would give 4.
    const Case cases[] = {
        {16, 16, -1, kSurfaceCreateMipmap, 5},  // 16, 8, 4, 2, 1
        {64, 8, -1, kSurfaceCreateMipmap, 7},   // the longer side decides
        {1, 1, -1, kSurfaceCreateMipmap, 1},
        {16, 16, 3, kSurfaceCreateMipmap, 3},   // an explicit count is kept
        {16, 16, -1, kSurfaceCreateFlagNone, 1},
    };
    for (const Case& c : cases)
    {
        RenderSurfaceHandle color = device.CreateRenderColorSurface(TextureID(40), c.width, c.height, 1, 1, c.mipCount, kTexDimCUBE,
                                                                    GraphicsFormat(4), c.flags);
        ASSERT_TRUE(color.IsValid());
        EXPECT_EQ(c.levels, color.object->mipCount) << c.width << " x " << c.height << ", " << c.mipCount;
        device.DestroyRenderSurface(color);
    }
}

TEST_F(GfxDeviceTest, ActiveRenderTargetsComeFromTheBackEnd)
{
    RecordingGfxDevice device(Options());
    RenderSurfaceHandle c0 = device.CreateRenderColorSurface(TextureID(30), 16, 8, 1, 1, kTexDim2D, GraphicsFormat(4), kSurfaceCreateFlagNone);
    RenderSurfaceHandle c1 = device.CreateRenderColorSurface(TextureID(31), 16, 8, 1, 1, kTexDim2D, GraphicsFormat(4), kSurfaceCreateFlagNone);
    RenderSurfaceHandle d = device.CreateRenderDepthSurface(TextureID(32), 16, 8, 1, 1, kTexDim2D, kDepthFormatMin24bits_Stencil, kSurfaceCreateFlagNone);
    // Set directly on the object, which is enough for IsRenderingToBackBuffer to report true
    // below.
    c0.object->backBuffer = true;
    GfxRenderTargetSetup setup;
    setup.color[0] = c0;
    setup.color[1] = c1;
    setup.colorCount = 2;
    setup.depth = d;
    setup.mipLevel = 1;
    device.SetRenderTargetsImpl(setup);

    RenderSurfaceHandle colors[8], depth;
    EXPECT_EQ(2, device.GetActiveRenderTargets(colors, depth));
    EXPECT_EQ(c0, colors[0]);
    EXPECT_EQ(c1, colors[1]);
    EXPECT_EQ(d, depth);
    // The width and height are those of the surface itself. Mip level 1 is active, but the result
    // is 16 x 8 and not the 8 x 4 of that level.
    EXPECT_EQ(16, device.GetActiveRenderSurfaceWidth());
    EXPECT_EQ(8, device.GetActiveRenderSurfaceHeight());
    EXPECT_TRUE(device.IsRenderingToBackBuffer());
    EXPECT_EQ(1, device.GetActiveMipLevel());
    device.DestroyRenderSurface(c0);
    device.DestroyRenderSurface(c1);
    device.DestroyRenderSurface(d);
    // Destroying the active surfaces must also make the device let go of them. A kept handle would
    // point to a destroyed object when the width is asked for.
    EXPECT_EQ(0, device.GetActiveRenderSurfaceWidth());
}

TEST_F(GfxDeviceTest, ComputeBufferIdsAreUniqueAndNeverZero)
{
    // Two devices, because the ids come from one counter shared between them: the second device
    // continues where the first stopped. The check for first + 1 relies on nothing else creating
    // an id in between.
    RecordingGfxDevice a(Options()), b(Options());
    const ComputeBufferID first = a.CreateComputeBufferID();
    const ComputeBufferID second = b.CreateComputeBufferID();
    EXPECT_NE(0u, first);
    EXPECT_EQ(first + 1, second);
}

TEST_F(GfxDeviceTest, TransferNativeTextureSwapsThenDeletesAndFreesTheSource)
{
    RecordingGfxDevice device(Options());
    const TextureID destination = device.CreateTextureID();
    const TextureID source = device.CreateTextureID();
    device.RegisterNativeTexture(destination, 0x1000, kTexDim2D);
    device.RegisterNativeTexture(source, 0x2000, kTexDim2D);

    // The destination takes over 0x2000 and the source id is left with 0x1000, the texture being
    // replaced. Deleting by source id therefore removes the old texture. Without the swap the
    // delete would hit the new one.
    device.TransferNativeTexture(kTexDim2D, destination, source);

    EXPECT_EQ(0x2000, TextureIdMap::QueryNativeTexture(destination));
    EXPECT_EQ(0x1000, TextureIdMap::QueryNativeTexture(source)) << "the old texture waits under the source id for its deletion";
    ASSERT_EQ(1u, device.CountCalls("DeleteTexture"));
    EXPECT_EQ("tex#" + std::to_string(source.m_ID), device.GetCalls("DeleteTexture")[0].arguments);
    {
        ScopedLogCapture log;
        // FreeID returning false serves as the probe: it means that the id is no longer in use, so
        // the transfer has already given it back and the caller must not free it again.
        EXPECT_FALSE(GetTextureIDGenerator().FreeID(source.m_ID)) << "the source id was freed already";
    }
    // The recorded delete left the map entries in place, as the query above shows, and the map is
    // reached without a device. The test removes both entries itself.
    device.UnregisterNativeTexture(destination);
    device.UnregisterNativeTexture(source);
    EXPECT_EQ(0, TextureIdMap::QueryNativeTexture(destination));
    device.FreeTextureID(destination);
}

TEST_F(GfxDeviceTest, TransferNativeTextureFromAnEmptyIdIsRefused)
{
    RecordingGfxDevice device(Options());
    const TextureID destination = device.CreateTextureID();
    ScopedLogCapture log;
    device.TransferNativeTexture(kTexDim2D, destination, TextureID());
    EXPECT_TRUE(log.Contains("TransferNativeTexture"));
    EXPECT_EQ(0u, device.CountCalls("DeleteTexture"));
    // The refused transfer leaves the destination id with its owner, so it still has to be freed
    // here.
    device.FreeTextureID(destination);
}

TEST_F(GfxDeviceTest, AutoFreedTextureIdsAreFreedWithTheDevice)
{
    // Declared outside the inner block so that the number survives the device, whose destruction
    // at the end of that block is what frees the id.
    uint32_t id = 0;
    {
        RecordingGfxDevice device(Options());
        id = device.CreateAutoFreedTextureID().m_ID;
        ASSERT_EQ(1u, device.GetAutoFreedTextureIDs().size());
    }
    ScopedLogCapture log;
    EXPECT_FALSE(GetTextureIDGenerator().FreeID(id)) << "the device freed it when it was deleted";
}

TEST_F(GfxDeviceTest, GraphicsJobCountFollowsTheThreadingMode)
{
    RecordingGfxDevice device(Options());
    // The threading mode is global, so it is put back at the end. The checks in between are
    // EXPECT, which doesn't return from the test, so a failure still reaches that last line.
    const GfxThreadingMode saved = g_GfxThreadingMode;
    for (GfxThreadingMode mode : { kGfxThreadingModeDirect, kGfxThreadingModeNonThreaded, kGfxThreadingModeThreaded })
    {
        SetGfxThreadingMode(mode);
        EXPECT_EQ(1, device.GetNumGraphicsJobs(1000)) << mode;
    }
    // With this limit even the two native job modes get one job for 1000 nodes. It is lifted again
    // before the legacy mode, where at least one job is the only promise checked.
    GetGraphicsCaps().limitNativeGraphicsJobsToOne = true;
    for (GfxThreadingMode mode : { kGfxThreadingModeNativeJobs, kGfxThreadingModeNativeJobsWithoutRenderThread })
    {
        SetGfxThreadingMode(mode);
        EXPECT_EQ(1, device.GetNumGraphicsJobs(1000)) << mode;
    }
    GetGraphicsCaps().limitNativeGraphicsJobsToOne = false;
    SetGfxThreadingMode(kGfxThreadingModeLegacyJobs);
    EXPECT_GE(device.GetNumGraphicsJobs(1000), 1);
    SetGfxThreadingMode(saved);
}

TEST_F(GfxDeviceTest, MonoTransformsCopiedToStereoReachBothEyes)
{
    RecordingGfxDevice device(Options());
    // Switched on before the matrices are set, since it is the setters below that pass their
    // values on to the eyes.
    device.GetStereoSupport().SetCopyMonoTransformsToStereo(true);
    const Matrix4x4f view = MakeMatrix(1.5f);
    // Projection first, because SetViewMatrix is the one that computes the view-projection. In the
    // opposite order that product would still hold the earlier projection.
    device.SetProjectionMatrix(Perspective());
    device.SetViewMatrix(view);
    for (MonoOrStereoscopicEye eye : { kMonoOrStereoscopicEyeLeft, kMonoOrStereoscopicEyeRight })
    {
        Matrix4x4f stereo;
        device.GetStereoMatrix(eye, kShaderMatView, stereo);
        ExpectMatrixEq(view, stereo, "stereo view");
        device.GetStereoMatrix(eye, kShaderMatProj, stereo);
        // The eyes keep the projection as the caller gave it, while the view-projection read next
        // is built from the converted device projection. The two must not be mixed.
        ExpectMatrixEq(Perspective(), stereo, "stereo projection as passed in");
        device.GetStereoMatrix(eye, kShaderMatViewProj, stereo);
        ExpectMatrixEq(Product(device.GetDeviceProjectionMatrix(), view), stereo, "stereo view-projection");
    }

    // Saved and restored as a whole; a parameter the eyes do not keep is refused.
    device.SaveStereoConstants();
    // Changes the right eye after the save, so the restore has a difference to undo; the eye must
    // end up with the original view again.
    device.SetStereoMatrix(kMonoOrStereoscopicEyeRight, kShaderMatView, Matrix4x4f::identity);
    {
        ScopedLogCapture log;
        // The view-projection can be read for an eye, as above, but not set: the call logs a
        // message instead.
        device.SetStereoMatrix(kMonoOrStereoscopicEyeRight, kShaderMatViewProj, Matrix4x4f::identity);
        EXPECT_TRUE(log.Contains("Trying to set an unsupported stereo matrix."));
    }
    device.RestoreStereoConstants();
    Matrix4x4f restored;
    device.GetStereoMatrix(kMonoOrStereoscopicEyeRight, kShaderMatView, restored);
    ExpectMatrixEq(view, restored, "restored stereo view");
    device.RestoreStereoConstants(); // nothing saved: no change
    device.GetStereoMatrix(kMonoOrStereoscopicEyeRight, kShaderMatView, restored);
    ExpectMatrixEq(view, restored, "after an unmatched restore");
}

namespace
{
    // Records what the base hands to UpdateConstantBuffer when mapped blocks are unmapped, which
    // shows the base's own path for a back end that doesn't map constant buffers itself.
    class ConstantBufferDevice : public RecordingGfxDevice
    {
    public:
        ConstantBufferDevice() : RecordingGfxDevice(RecordingGfxDeviceOptions()) {}
        void UpdateConstantBuffer(CbKey key, const void* data, size_t size) override
        {
            // Keeps the first byte by value rather than the pointer, because the block belongs to
            // the mapping and may be gone once the unmap returns. It reads data[0], so an update
            // must hold at least one byte.
            updates.push_back({ key, size, static_cast<const uint8_t*>(data)[0] });
        }
        struct Update { CbKey key; size_t size; uint8_t firstByte; };
        std::vector<Update> updates;
    };
}

TEST_F(GfxDeviceTest, MappedConstantBuffersAreHandedToTheDeviceOnUnmap)
{
    ConstantBufferDevice device;
    const CbKey keys[2] = { MakeCbKey(3, 64), MakeCbKey(9, 16) };
    size_t sizes[2] = { 64, 16 };
    // Starts as null pointers, so the assertions after the call prove that mapping filled in both
    // entries.
    void* blocks[2] = {};
    device.MapConstantBuffers(blocks, keys, sizes, 2);
    ASSERT_NE(nullptr, blocks[0]);
    ASSERT_NE(nullptr, blocks[1]);
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(blocks[0]) % 16);
    // Different marker bytes in the two blocks reveal an update that pairs a key with the wrong
    // block.
    static_cast<uint8_t*>(blocks[0])[0] = 0xAB;
    static_cast<uint8_t*>(blocks[1])[0] = 0xCD;
    JobFence noFence;
    device.UnmapConstantBuffers(noFence, blocks, keys, sizes, 2);
    // One update per block, in the order of the arrays. Nothing is compared with earlier contents,
    // as both blocks arrive in full size with their own key.
    ASSERT_EQ(2u, device.updates.size());
    EXPECT_EQ(keys[0], device.updates[0].key);
    EXPECT_EQ(64u, device.updates[0].size);
    EXPECT_EQ(0xAB, device.updates[0].firstByte);
    EXPECT_EQ(keys[1], device.updates[1].key);
    EXPECT_EQ(0xCD, device.updates[1].firstByte);
    // Unmapping also clears the caller's pointer, so the block can't be written through it by
    // mistake afterwards.
    EXPECT_EQ(nullptr, blocks[0]);
}
} // namespace GfxDeviceTestsFile
