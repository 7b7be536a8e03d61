// The scriptable render context's helpers: a camera's culling parameters
// (the culling matrix of plain and reshaped projections), pipeline queries
// without a pipeline asset, the SRP batcher's constant-buffer and draw
// rules, and override blocks made from a script-side description.
#include "Runtime/Camera/ScriptableRenderLoop/ScriptableRenderContext.h"
#include "Runtime/Camera/Tests/CameraTestSupport.h"
#include "Runtime/GfxDevice/Testing/RecordingGfxDevice.h"
#include "Runtime/Graphics/MeshRenderer.h"
#include "Runtime/Graphics/RenderNode.h"
#include "Runtime/Shaders/ShaderState.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include <string>

// Its own namespace: test files share translation units in unity builds.
namespace ScriptableRenderContextTestsFile
{

// Calls the rendering helpers directly and compares their return values and output arguments with
// values worked out here; no frame is rendered. The culling tests share a fixture that sets up one
// camera before each test, and this comparison, with its tolerance of 1e-4, lets matrices reached
// by different multiplications count as equal. The other tests build their own inputs, and the two
// batcher tests run a table of cases through one call, printing the case's text on failure. Tests
// that use cameras or the pipeline initialize the object system first.
bool Near(const Matrix4x4f& a, const Matrix4x4f& b) { return CompareApproximately(a, b, 1e-4f); }

class ScriptableCullingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EnsureObjectSystemInitialized();
        m_Camera = m_Maker.Make("Culling");
        // A fatal failure in SetUp makes googletest skip the test body, so no test goes on to
        // dereference a null camera.
        ASSERT_NE(m_Camera, nullptr);
        // Away from the origin the view matrix is not the identity, so a culling matrix that left
        // it out would fail the comparisons.
        m_Camera->GetGameObject().QueryComponent<Transform>()->SetPosition(Vector3f(1, 2, 3));
        m_Camera->SetNear(0.5f);
        m_Camera->SetFar(50.0f);
    }

    // Declaration order matters: members are constructed top down and destroyed bottom up, so the
    // environment exists before the maker and outlives it.
    cameratestsupport::ScopedCameraEnvironment m_Environment;
    cameratestsupport::CameraMaker m_Maker;
    Camera* m_Camera = nullptr;
};

TEST_F(ScriptableCullingTest, PlainPerspectiveCullsWithItsWorldToClipMatrix)
{
    ScriptableCullingParameters p;
    ASSERT_TRUE(GetScriptableCullingParameters(*m_Camera, false, p));
    EXPECT_TRUE(Near(p.cullingMatrix, m_Camera->GetWorldToClipMatrix()));
    EXPECT_EQ(p.cameraInstanceID, m_Camera->GetInstanceID());
    EXPECT_EQ(p.accurateOcclusionThreshold, -1.0f);
    EXPECT_EQ(p.maximumPortalCullingJobs, 6);
    EXPECT_EQ(p.stereoProjectionIndex, -1);
    // Needs bits 2 and 3 both set (0x4 + 0x8 = 0xC) and ignores the other option bits.
    EXPECT_EQ(p.cullingOptions & 0xCu, 0xCu);
    EXPECT_FALSE(p.isOblique);
    EXPECT_TRUE(p.isImplicitProjection);
    EXPECT_FLOAT_EQ(p.farPlane, 50.0f);
    EXPECT_NEAR(p.viewDirection.z, 1.0f, 1e-5f) << "an unrotated camera looks along +z in the world";
    EXPECT_NEAR(p.up.y, 1.0f, 1e-5f);
    EXPECT_NEAR(p.right.x, 1.0f, 1e-5f);
}

TEST_F(ScriptableCullingTest, ObliqueProjectionCullsWithTheImplicitOne)
{
    Matrix4x4f oblique = m_Camera->GetProjectionMatrix();
    // These two entries are zero in a centred perspective projection. Setting them makes clip
    // depth vary with view x and y, which tilts the near plane.
    oblique.Get(2, 0) = 0.9f;
    oblique.Get(2, 1) = -0.7f;
    m_Camera->SetProjectionMatrix(oblique);
    ScriptableCullingParameters p;
    ASSERT_TRUE(GetScriptableCullingParameters(*m_Camera, false, p));
    EXPECT_TRUE(p.isOblique);
    EXPECT_FALSE(p.isImplicitProjection);
    Matrix4x4f implicit;
    // The planes repeat the near and far set in SetUp; if they differ, the expected matrix no
    // longer matches.
    m_Camera->GetImplicitProjectionMatrix(0.5f, 50.0f, m_Camera->GetVerticalFieldOfView(), m_Camera->GetAspect(), implicit);
    const Matrix4x4f expected = implicit * m_Camera->GetWorldToCameraMatrix();
    EXPECT_TRUE(Near(p.cullingMatrix, expected));
    // Shows that the check above can tell the matrices apart: the camera's own world-to-clip
    // matrix still carries the oblique projection.
    EXPECT_FALSE(Near(p.cullingMatrix, m_Camera->GetWorldToClipMatrix()));
}

TEST_F(ScriptableCullingTest, CameraNotValidToRenderLeavesTheParametersAlone)
{
    m_Camera->SetNormalizedViewportRect(Rectf(0, 0, 0, 0));
    ScriptableCullingParameters p;
    // A marker value: if the failing call wrote the ID, 1234 would be gone afterwards.
    p.cameraInstanceID = 1234;
    EXPECT_FALSE(GetScriptableCullingParameters(*m_Camera, false, p));
    EXPECT_EQ(p.cameraInstanceID, 1234);
    // A successful call sets this to -1, as the first culling test expects, so 0 means the field
    // was not written.
    EXPECT_EQ(p.accurateOcclusionThreshold, 0.0f);
}

TEST(ScriptableRenderPipelineQueries, WithoutAPipelineAssetNothingIsUsed)
{
    EnsureObjectSystemInitialized();
    EXPECT_FALSE(ScriptableRenderContext::ShouldUseRenderPipeline());
    EXPECT_EQ(ScriptableRenderPipeline::GetDefaultMaterial(ScriptableRenderPipeline::kDefaultMaterial), nullptr);
    EXPECT_EQ(ScriptableRenderPipeline::GetDefaultMaterial(8), nullptr);
}

TEST(ScriptableRenderPipelineQueries, CamerasOutsideAFrameAreAnError)
{
    EnsureObjectSystemInitialized();
    // Capture has to start before the calls below, or the logged error would be missed.
    ScopedLogCapture log;
    ScriptableRenderContext context;
    EXPECT_EQ(context.GetNumberOfCameras(), 0);
    EXPECT_EQ(context.GetCamera(-1), nullptr);
    EXPECT_TRUE(log.Contains("Trying to access invalid active cameras pointer"));
}

// Constant buffers the SRP batcher reads per draw.
TEST(ScriptableBatchRendererRules, BuiltinInstancingMaskByBufferLayout)
{
    typedef ZezadoDad::SerializedSubProgram SP;
    struct Case
    {
        const char* what;
        const char* name;
        int structs;
        bool withVector4;
        int badVectorDim;
        uint32_t expected;
        size_t variables;
    };
    // In the expected mask the low two bits stand for the two matrices (3 when both are found) and
    // the top bit marks a layout that is not accepted. The last case has both: the matrices are
    // found, then the odd vector adds the top bit, giving 0x80000003.
    const Case cases[] = {
        {"other buffers are not the batcher's", "UnityPerMaterial", 1, false, 0, 0u, 0},
        {"another per-draw buffer", "ZeltoInstancing_PerDraw1", 1, false, 0, 0x80000000u, 0},
        {"two structures", "ZeltoInstancing_PerDraw0", 2, false, 0, 0x80000000u, 0},
        {"the two matrices", "ZeltoInstancing_PerDraw0", 1, false, 0, 3u, 0},
        {"and a vector", "ZeltoInstancing_PerDraw0", 1, true, 0, 3u, 1},
        {"a three-component member", "ZeltoInstancing_PerDraw0", 1, false, 3, 0x80000003u, 0},
    };
    for (const Case& c : cases)
    {
        SP::ConstantBuffer buffer;
        buffer.m_Name = c.name;
        for (int s = 0; s < c.structs; ++s)
        {
            SP::StructParameter structure;
            // Two 64-byte matrices at 0 and 64, then 16 bytes for a four-component vector at 128:
            // 144. The size stays 144 in cases that add no vector.
            structure.m_StructSize = 144;
            SP::MatrixParameter o2w;
            o2w.m_Name = "zelto_ObjectToWorldArray";
            o2w.m_Index = 0;
            o2w.m_RowCount = 4;
            SP::MatrixParameter w2o;
            w2o.m_Name = "zelto_WorldToObjectArray";
            w2o.m_Index = 64;
            w2o.m_RowCount = 4;
            structure.m_MatrixMembers.push_back(o2w);
            structure.m_MatrixMembers.push_back(w2o);
            if (c.withVector4 || c.badVectorDim != 0)
            {
                SP::VectorParameter vector;
                vector.m_Name = "_Tint";
                vector.m_Index = 128;
                vector.m_Dim = int8_t(c.withVector4 ? 4 : c.badVectorDim);
                structure.m_VectorMembers.push_back(vector);
            }
            buffer.m_StructParams.push_back(structure);
        }
        // Starts at a value that no case expects, so the size check also proves that the call
        // wrote it, even when it rejects the buffer and the answer is 0.
        int32_t size = -1;
        dynamic_array<SRPBatcherInstancedVariable> variables(kMemTempAlloc);
        EXPECT_EQ(ScriptableBatchRenderer::GetBuiltinInstancingVarMask(buffer, size, variables), c.expected) << c.what;
        EXPECT_EQ(variables.size(), c.variables) << c.what;
        if (c.variables != 0)
        {
            EXPECT_EQ(variables[0].offset, 128);
            EXPECT_EQ(variables[0].kind, 1);
        }
        EXPECT_EQ(size, c.expected == 3u ? 144 : (c.expected == 0x80000003u ? 144 : 0)) << c.what;
    }
}

TEST(ScriptableBatchRendererRules, DrawCompatibilityByRendererKind)
{
    struct Case
    {
        const char* what;
        uint32_t flags;
        uint32_t incompatible;
        uint32_t shaderFlags;
        bool batched;
        bool customProps;
        bool expected;
    };
    // The first three rows each change one input of the passing row "mesh drawn by the batched
    // callback", so each shows a single reason for refusal. Types 2 and 13 pass without that
    // callback, while type 3 fails even with it.
    const Case cases[] = {
        {"incompatible sub-shader", 1, 1, 0, true, false, false},
        {"per-draw properties", 1, 0, 0, true, true, false},
        {"excluded renderer bits", 0x20001, 0, 0, true, false, false},
        {"type 2", 2, 0, 0, false, false, true},
        {"type 13", 13, 0, 0, false, false, true},
        {"type 16 with shader bit 31", 16, 0, 0x80000000u, false, false, false},
        {"mesh drawn by the batched callback", 1, 0, 0, true, false, true},
        {"mesh with another callback", 1, 0, 0, false, false, false},
        {"type 12", 12, 0, 0, true, false, true},
        {"type 3", 3, 0, 0, true, false, false},
    };
    // Only its address is used, to make the property pointer non-null.
    int sheetStandIn = 0;
    for (const Case& c : cases)
    {
        RenderNode node;
        node.rendererFlags = c.flags;
        node.drawMultipleCallback = c.batched ? &RenderMultipleMeshNodes : nullptr;
        node.customProps.pointer = c.customProps ? &sheetStandIn : nullptr;
        EXPECT_EQ(IsSRPBatcherCompatible(node, c.incompatible, c.shaderFlags, 0), c.expected) << c.what;
    }
}

TEST(ScriptableRenderStateBlock, MaskedPartsBecomeDeviceStates)
{
    RecordingGfxDeviceOptions options;
    options.threadable = false;
    // Declared before the blocks, so it is destroyed after them and the device states they point
    // to are used while the device exists.
    ScopedRecordingGfxDevice device(options);
    RenderStateBlock block;
    // Raster is left out of the mask on purpose; its device state must then stay null.
    block.mask = RenderStateBlock::kBlend | RenderStateBlock::kDepth | RenderStateBlock::kStencil;
    block.depthState.depthWrite = false;
    block.stencilReference = 7;
    DeviceRenderStateBlock out;
    InitDeviceRenderStateBlock(out, *device.GetDevice(), block);
    EXPECT_NE(out.blend, nullptr);
    EXPECT_NE(out.depth, nullptr);
    EXPECT_EQ(out.raster, nullptr);
    EXPECT_NE(out.stencil, nullptr);
    EXPECT_EQ(out.stencilRef, 7);

    // All start empty, so whatever the checks find after the call was put there by Override.
    const DeviceBlendState* b = nullptr;
    const DeviceDepthState* d = nullptr;
    const DeviceRasterState* r = nullptr;
    const DeviceStencilState* s = nullptr;
    int ref = 0;
    out.Override(b, d, r, s, ref);
    EXPECT_EQ(d, out.depth) << "the depth bit of the description reaches the device block's";
    EXPECT_FALSE(d->sourceState.depthWrite);
    EXPECT_EQ(r, nullptr);
    EXPECT_EQ(ref, 7);
}

} // namespace ScriptableRenderContextTestsFile
