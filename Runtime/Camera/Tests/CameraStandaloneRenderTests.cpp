// Stand-alone and cubemap rendering of a camera on the recording device:
// face order and views, the camera's settings and the device state put
// back, target checks, and re-entrance.
#include "Runtime/Camera/CameraRenderOldState.h"
#include "Runtime/Camera/CullResults.h"
#include "Runtime/Camera/RenderLoops/RenderLoop.h"
#include "Runtime/Camera/Tests/CameraTestSupport.h"
#include "Runtime/GfxDevice/Testing/RecordingGfxDevice.h"
#include "Runtime/Graphics/CubemapTexture.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Shaders/ApplyKeywords.h"
#include "Runtime/Shaders/SharedPassContext.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace CameraStandaloneRenderTestsFile
{

// What the camera reported while one view was being drawn. The values are copied during the render
// because the camera gets its own settings back afterwards, so asking it once the call has
// returned would show the restored values instead of those the face was drawn with.
struct RenderRecord
{
    Matrix4x4f view;
    int renderingPath;
    float fieldOfView;
};

// Renders a camera without any scene: the forward render loop is replaced by a stub that notes the
// camera's state. SetUp saves the process-wide state it replaces and TearDown puts it back.
class CameraStandaloneRenderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EnsureObjectSystemInitialized();
        // Noted before the context is initialised, so that TearDown cleans up the shared context
        // if it was absent before this test and leaves one that was already there.
        m_HadPassContext = GetSharedPassContext() != nullptr;
        ShaderPassContextInitialize();
        RenderBufferManager::InitRenderBufferManager();
        RenderManager::SetHooks(RenderManagerHooks());
        // Has to be read before the stub is installed below, or TearDown would put the stub back.
        m_PreviousFunctions = GetRenderLoopFunctions();
        // The stub captures nothing and finds the running fixture through this pointer, so it is
        // set before the stub goes in.
        s_Test = this;
        RenderLoopFunctions functions;
        functions.forwardShaderRenderLoop = [](RenderLoopContext& context, RenderObjectList&, CullResults&, bool opaque, bool, bool, uint32_t) {
            // The loop is also given an opaque flag. Calls without it are skipped, so that one
            // rendered view leaves one record and m_Renders can be counted as views.
            if (!opaque)
                return;
            Camera& camera = *context.m_Camera;
            s_Test->m_Renders.push_back(RenderRecord{camera.GetWorldToCameraMatrix(), camera.CalculateRenderingPath(), camera.GetVerticalFieldOfView()});
            // Runs after the record is stored and still inside the render, which lets a test try a
            // nested render and then see from the count whether it drew anything.
            if (s_Test->m_OnRender)
                s_Test->m_OnRender();
        };
        SetRenderLoopFunctions(functions);
        m_Camera = m_Maker.Make("CubeCam");
        ASSERT_NE(m_Camera, nullptr);
        // Three different coordinates, so that a swapped axis or a wrong sign in a face's view
        // translation shows.
        m_Camera->GetGameObject().QueryComponent<Transform>()->SetPosition(Vector3f(1, 2, 3));
    }
    void TearDown() override
    {
        // Cameras go before the textures, so no texture is destroyed while a camera still targets
        // it. The loop functions go back before s_Test is cleared, because the stub dereferences
        // s_Test.
        m_Maker.DestroyAll();
        for (RenderTexture* texture : m_Textures)
            DestroySingleObject(texture);
        SetRenderLoopFunctions(m_PreviousFunctions);
        s_Test = nullptr;
        RenderBufferManager::CleanupRenderBufferManager();
        if (!m_HadPassContext)
            ShaderPassContextCleanup();
    }
    // Makes a square render texture with its surfaces already created. The fixture keeps the
    // pointer and TearDown destroys it, so a test must not destroy it as well.
    RenderTexture* MakeTexture(TextureDimension dimension, int size)
    {
        RenderTextureDesc desc;
        desc.width = size;
        desc.height = size;
        desc.dimension = dimension;
        RenderTexture* texture = Object::Produce<RenderTexture>();
        texture->Reset();
        texture->SetRenderTextureDesc(desc);
        texture->AwakeFromLoad(AwakeFromLoadMode(4));
        // EXPECT and not ASSERT, because googletest's fatal checks need a function that returns
        // void.
        EXPECT_TRUE(texture->Create());
        m_Textures.push_back(texture);
        return texture;
    }
    RecordingGfxDevice& Recorder() { return *m_Device.GetRecordingDevice(); }
    GfxDevice& Device() { return *m_Device.GetDevice(); }

    static CameraStandaloneRenderTest* s_Test;
    // Members are destroyed in reverse order: the cameras' maker first, then the device, then the
    // hooks and the environment, so the cameras can still use what is declared above them.
    cameratestsupport::ScopedCameraEnvironment m_Environment;
    cameratestsupport::ScopedRenderManagerHooks m_Hooks;
    ScopedRecordingGfxDevice m_Device;
    cameratestsupport::CameraMaker m_Maker;
    Camera* m_Camera = nullptr;
    std::vector<RenderRecord> m_Renders;
    std::function<void()> m_OnRender;
    std::vector<RenderTexture*> m_Textures;
    RenderLoopFunctions m_PreviousFunctions;
    bool m_HadPassContext = false;
};
CameraStandaloneRenderTest* CameraStandaloneRenderTest::s_Test = nullptr;

TEST_F(CameraStandaloneRenderTest, CubemapFacesRenderInOrderAndTheCameraComesBack)
{
    RenderTexture* cube = MakeTexture(kTexDimCUBE, 16);
    const float aspectBefore = m_Camera->GetAspect();
    ASSERT_TRUE(m_Camera->GetImplicitAspect());
    ASSERT_NEAR(aspectBefore, 16.0f / 9.0f, 1e-4f);
    // Set to a path other than the one the faces use, so the test can tell the path in force
    // during the render from the stored setting that must survive it.
    m_Camera->SetRenderingPath(kRenderPathPrePass);
    const size_t takenBefore = GetRenderBufferManager().GetTakenCount();
    // Drops what was recorded while the cube was created, leaving just the render's own target
    // changes for the face check.
    Recorder().ClearCalls();

    // The mask has one bit for each face; 63 is binary 111111, all six.
    ASSERT_TRUE(m_Camera->StandaloneRenderToCubemap(cube, 63, nullptr, nullptr, 1, 2));

    // Rows of each face's view rotation: right, up, back; translation by -position.
    const Vector3f bases[6][3] = {
        {Vector3f(0, 0, -1), Vector3f(0, -1, 0), Vector3f(-1, 0, 0)}, {Vector3f(0, 0, 1), Vector3f(0, -1, 0), Vector3f(1, 0, 0)},
        {Vector3f(1, 0, 0), Vector3f(0, 0, 1), Vector3f(0, -1, 0)},   {Vector3f(1, 0, 0), Vector3f(0, 0, -1), Vector3f(0, 1, 0)},
        {Vector3f(1, 0, 0), Vector3f(0, -1, 0), Vector3f(0, 0, -1)},  {Vector3f(-1, 0, 0), Vector3f(0, -1, 0), Vector3f(0, 0, 1)},
    };
    // Fatal, because the loop below indexes six records.
    ASSERT_EQ(m_Renders.size(), 6u);
    for (int face = 0; face < 6; ++face)
    {
        const Matrix4x4f& view = m_Renders[size_t(face)].view;
        for (int row = 0; row < 3; ++row)
        {
            EXPECT_NEAR(view.Get(row, 0), bases[face][row].x, 1e-6f) << face;
            EXPECT_NEAR(view.Get(row, 1), bases[face][row].y, 1e-6f) << face;
            EXPECT_NEAR(view.Get(row, 2), bases[face][row].z, 1e-6f) << face;
            // For face 0 at (1, 2, 3): right (0, 0, -1) gives 3, up (0, -1, 0) gives 2 and back
            // (-1, 0, 0) gives 1, so the translation column is (3, 2, 1).
            EXPECT_NEAR(view.Get(row, 3), -Dot(bases[face][row], Vector3f(1, 2, 3)), 1e-5f) << face;
        }
        EXPECT_EQ(m_Renders[size_t(face)].renderingPath, int(kRenderPathForward)) << "pre-pass renders its faces forward";
        // Six square views of 90 degrees meet at their edges and cover all directions; the
        // camera's own 60 would leave gaps.
        EXPECT_EQ(m_Renders[size_t(face)].fieldOfView, 90.0f);
    }
    // Each face is then blitted into its own face of the cube, in order.
    std::vector<int> faces;
    for (const RecordedGfxCall& call : Recorder().GetCalls("SetRenderTargetsImpl"))
    {
        int mip = 0, face = -1, slice = 0;
        // Steps back over three commas from the end, so the text must end in three numbers led by
        // commas. A call ending in ",0,2,0" is read as mip 0, face 2, slice 0, whatever stands
        // before it.
        const size_t tail = call.arguments.rfind(',', call.arguments.rfind(',', call.arguments.rfind(',') - 1) - 1);
        // A negative face means the call selects no cube face, so it is left out of the order.
        if (std::sscanf(call.arguments.c_str() + tail, ",%d,%d,%d", &mip, &face, &slice) == 3 && face >= 0)
            faces.push_back(face);
    }
    EXPECT_EQ(faces, (std::vector<int>{0, 1, 2, 3, 4, 5}));

    // This reads the stored setting, while the records hold the calculated path.
    EXPECT_EQ(m_Camera->GetRenderingPath(), int(kRenderPathPrePass));
    EXPECT_EQ(m_Camera->GetVerticalFieldOfView(), 60.0f);
    EXPECT_NEAR(m_Camera->GetAspect(), aspectBefore, 1e-5f);
    // Checked apart from the value: the ratio could be right again while the camera had stopped
    // following the screen.
    EXPECT_TRUE(m_Camera->GetImplicitAspect());
    EXPECT_TRUE(m_Camera->GetState().m_ImplicitWorldToCameraMatrix);
    EXPECT_EQ(m_Camera->GetTargetTexture(), nullptr);
    EXPECT_EQ(GetRenderManager().GetCurrentCameraPtr(), nullptr);
    EXPECT_FALSE(Device().GetUserBackfaceMode());
    EXPECT_EQ(GetRenderBufferManager().GetTakenCount(), takenBefore) << "the face temporary goes back to the pool";
}

// A readable cubemap texture takes each face by a read-back of the face
// temporary, straight into its image of that face.
TEST_F(CameraStandaloneRenderTest, CubemapTextureFacesAreReadBackInOrder)
{
    Cubemap* cubemap = Object::Produce<Cubemap>();
    cubemap->Reset();
    ASSERT_TRUE(cubemap->InitCubemapTexture(8, 8, kFormatRGBA8_UNorm, 0, 6, 1, 0));
    Recorder().ClearCalls();
    ScopedLogCapture log;
    // Bits 1 and 4 make the mask 18, so two faces are rendered and two are read back, and the
    // other four are left alone.
    EXPECT_TRUE(m_Camera->StandaloneRenderToCubemap(cubemap, (1 << 1) | (1 << 4), nullptr, nullptr, 1, 2));
    EXPECT_EQ(m_Renders.size(), 2u);
    const std::vector<RecordedGfxCall> reads = Recorder().GetCalls("ReadbackImage");
    EXPECT_EQ(reads.size(), 2u);
    for (const RecordedGfxCall& call : reads)
        EXPECT_EQ(call.arguments, "0,0,8,8,0,0");
    EXPECT_EQ(cubemap->GetStoredColorSpace(), kTexColorSpaceSRGB);
    // Both refusals for an unusable target contain this word, so its absence rules them out.
    EXPECT_FALSE(log.Contains("cubemap")) << "no target or temporary error";
    EXPECT_FALSE(log.Contains("ReadPixels"));
    // Made here and not by MakeTexture, so the fixture does not know it.
    DestroySingleObject(cubemap);
}

TEST_F(CameraStandaloneRenderTest, EmptyFaceMaskRendersNothingAndSucceeds)
{
    RenderTexture* cube = MakeTexture(kTexDimCUBE, 8);
    // An empty mask is valid input: the call returns true with no view drawn.
    EXPECT_TRUE(m_Camera->StandaloneRenderToCubemap(cube, 0, nullptr, nullptr, 1, 2));
    EXPECT_TRUE(m_Renders.empty());
    EXPECT_TRUE(m_Camera->GetImplicitAspect());
}

TEST_F(CameraStandaloneRenderTest, UnusableTargetsAreRefusedWithoutTouchingTheCamera)
{
    RenderTexture* flat = MakeTexture(kTexDim2D, 8);
    ScopedLogCapture log;
    // A render texture of the wrong dimension and a null target are refused separately, each with
    // its own message naming the camera.
    EXPECT_FALSE(m_Camera->StandaloneRenderToCubemap(flat, 63, nullptr, nullptr, 1, 2));
    EXPECT_TRUE(log.Contains("Render texture must be a cubemap for camera with name 'CubeCam'"));
    EXPECT_FALSE(m_Camera->StandaloneRenderToCubemap(nullptr, 63, nullptr, nullptr, 1, 2));
    EXPECT_TRUE(log.Contains("A valid cubemap texture or render texture must be provided for camera with name 'CubeCam'."));
    EXPECT_TRUE(m_Renders.empty());
    // Still 60 and not a face's 90: a refused call leaves the camera's settings as they were.
    EXPECT_EQ(m_Camera->GetVerticalFieldOfView(), 60.0f);
}

TEST_F(CameraStandaloneRenderTest, StandaloneRenderPutsTheDeviceBackAndIgnoresANestedRender)
{
    RenderTexture* before = MakeTexture(kTexDim2D, 32);
    ASSERT_TRUE(RenderTexture::SetActive(before));
    // The viewport, scissor and view get values that differ from each other, so state restored
    // from the wrong source cannot pass.
    Device().SetViewport(RectInt(1, 2, 3, 4));
    Device().SetScissorRect(RectInt(5, 6, 7, 8));
    Matrix4x4f view = Matrix4x4f::identity;
    view.SetTranslate(Vector3f(7, 7, 7));
    Device().SetViewMatrix(view);
    Device().SetProjectionMatrix(Matrix4x4f::identity);
    m_Camera->SetEnabled(false);
    int nested = 0;
    m_OnRender = [this, &nested]() {
        ++nested;
        // Called while the outer render is still running. The counter shows that this point was
        // reached, and the single record shows that the inner call drew nothing.
        m_Camera->StandaloneRender(0, nullptr, "");
    };
    ScopedLogCapture log;
    m_Camera->StandaloneRender(0, nullptr, "");
    EXPECT_EQ(m_Renders.size(), 1u) << "renders though disabled; the nested render does nothing";
    EXPECT_EQ(nested, 1);
    EXPECT_FALSE(log.Contains("CubeCam")) << "nothing logged about the camera";
    EXPECT_FALSE(log.Contains("Attempting to render"));
    EXPECT_FALSE(m_Camera->IsStandaloneRendering());
    EXPECT_EQ(RenderTexture::GetActive(0), before);
    EXPECT_EQ(Device().GetViewport(), RectInt(1, 2, 3, 4));
    EXPECT_TRUE(Device().IsScissorEnabled());
    EXPECT_EQ(Device().GetScissorRect(), RectInt(5, 6, 7, 8));
    // A tolerance of zero: the saved view must come back exactly, not be recomputed.
    EXPECT_TRUE(CompareApproximately(Device().GetViewMatrix(), view, 0.0f));
    EXPECT_EQ(GetRenderManager().GetCurrentCameraPtr(), nullptr);
    // Leaves the device without the scissor and off the texture, which TearDown is about to
    // destroy.
    Device().DisableScissor();
    RenderTexture::SetBackbufferActive();
}

TEST_F(CameraStandaloneRenderTest, StoredStateKeepsTheCameraTextureValues)
{
    ShaderPassContext& pass = *GetSharedPassContext();
    RenderTexture* depth = MakeTexture(kTexDim2D, 8);
    ShaderPropertySheet* sheet = GetSharedGlobalProperties();
    sheet->SetTexture(ZezadoDad::FastTexturePropertyName(ZezadoDad::FastPropertyName("_CameraDepthTexture")), depth);
    CameraRenderOldState state;
    StoreRenderState(state, pass);
    // Overwrites the stored value, so that the check below passes only if the restore really
    // writes the texture back.
    sheet->SetTexture(ZezadoDad::FastTexturePropertyName(ZezadoDad::FastPropertyName("_CameraDepthTexture")), nullptr);
    RestoreRenderState(state, pass);
    const int offset = sheet->FindPropertyOffset(ZezadoDad::FastPropertyName("_CameraDepthTexture"), kShaderPropertyTexture);
    // A negative offset means the sheet lacks the property; stopping here keeps the next line from
    // reading at a bad position.
    ASSERT_GE(offset, 0);
    EXPECT_EQ(sheet->GetValueAt<ShaderPropertySheet::TextureProperty>(uint32_t(offset))->texEnv.m_TextureID, depth->GetTextureID());
    // The sheet is shared beyond this test, so it must not keep a reference to a texture that
    // TearDown destroys.
    sheet->SetTexture(ZezadoDad::FastTexturePropertyName(ZezadoDad::FastPropertyName("_CameraDepthTexture")), nullptr);
}

} // namespace CameraStandaloneRenderTestsFile
