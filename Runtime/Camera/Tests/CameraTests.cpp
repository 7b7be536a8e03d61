// The camera component: defaults, reset, consistency repairs, its stored
// form (with the former name of the orthographic flag), validity, pixel
// rectangles and its targets moving it between the render manager's lists.
#include "Runtime/Camera/BoundedDrawingBox.h"
#include "Runtime/Camera/BoundedDrawingMask.h"
#include "Runtime/Camera/Tests/CameraFileForms.h"
#include "Runtime/Camera/Tests/CameraTestSupport.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/Tests/RenderTextureTestSupport.h"
#include "Runtime/NameConversion/AllowNameConversions.h"
#include "Runtime/Serialize/SafeBinaryRead.h"
#include "Runtime/Shaders/SharedPassContext.h"
#include "Runtime/Shaders/Tests/ScopedSharedPassContext.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace CameraTestsFile
{

namespace cameratests
{
    using cameratestsupport::CameraMaker;
    using cameratestsupport::ScopedCameraEnvironment;

    // Reads a stored form into the camera with the reader that checks type
    // trees, then runs the load-time repairs.
    template<class Form>
    void ReadInto(Camera& camera, Form& form)
    {
        // Holds the type tree and the bytes the reader works on, so it has to stay alive until the
        // transfer is done.
        camerafileforms::WrittenForm<Form> written(form);
        SafeBinaryRead reader(written.tree, written.bytes.data(), written.bytes.size());
        camera.VirtualRedirectTransfer(reader);
        // The transfer stores raw values, and the clamping happens here. A test that needs
        // out-of-range values in the camera has to run the transfer itself and leave this step
        // out.
        camera.CheckConsistency();
    }

    void EnsureFormerNameRegistered()
    {
        // Other tests may replace the process-wide table of former names
        // after class initialisation; the camera's entry is put back.
        if (GetAllowNameConversions(GetGlobalAllowNameConversions(), "Camera", "orthographic") == nullptr)
            Camera::RegisterNameConversions();
    }
}

// For tests that need no device of their own. The environment is declared before the cameras, so
// the cameras are destroyed first, while the 1280 x 720 screen still holds.
class CameraTest : public ::testing::Test
{
protected:
    void SetUp() override { EnsureObjectSystemInitialized(); }

    cameratests::ScopedCameraEnvironment m_Environment;
    cameratests::CameraMaker m_Cameras;
};

TEST_F(CameraTest, NewCameraHasTheDocumentedDefaults)
{
    Camera* camera = m_Cameras.Make("Defaults");
    ASSERT_NE(nullptr, camera);
    const Camera::CopiableState& s = camera->GetState();
    EXPECT_EQ(60.0f, s.m_FieldOfView);
    EXPECT_FLOAT_EQ(0.3f, s.m_NearClip);
    EXPECT_EQ(1000.0f, s.m_FarClip);
    EXPECT_EQ(5.0f, s.m_OrthographicSize);
    EXPECT_EQ(Rectf(0, 0, 1, 1), s.m_NormalizedViewPortRect);
    EXPECT_EQ(0.0f, s.m_Depth);
    EXPECT_EQ(1u, s.m_ClearFlags);
    EXPECT_EQ(0xFFFFFFFFu, s.m_CullingMask.m_Bits);
    // The three channels are 49, 77 and 121 out of 255 written as decimals, hence the small
    // tolerance.
    EXPECT_NEAR(0.192157f, s.m_BackGroundColor.r, 1e-6f);
    EXPECT_NEAR(0.301961f, s.m_BackGroundColor.g, 1e-6f);
    EXPECT_NEAR(0.474510f, s.m_BackGroundColor.b, 1e-6f);
    EXPECT_EQ(0.0f, s.m_BackGroundColor.a);
    // Minus one is no path of its own: the camera then takes the path from the graphics settings.
    EXPECT_EQ(-1, s.m_RenderingPath);
    EXPECT_TRUE(s.m_HDR);
    EXPECT_TRUE(s.m_AllowMSAA);
    EXPECT_TRUE(s.m_OcclusionCulling);
    EXPECT_EQ(Vector2f(36, 24), s.m_SensorSize);
    EXPECT_EQ(50.0f, s.m_FocalLength);
    EXPECT_EQ(2, s.m_GateFitMode);
    EXPECT_FLOAT_EQ(0.022f, s.m_StereoSeparation);
    EXPECT_EQ(10.0f, s.m_StereoConvergence);
    EXPECT_EQ(3, s.m_TargetEye);
    // In these tests mode 0 is an explicit matrix, 1 a projection derived from the camera's
    // settings and 2 a physical lens.
    EXPECT_EQ(1, s.m_projectionMatrixMode);
    EXPECT_EQ(1, s.m_CameraType);
    EXPECT_EQ(1, s.m_TargetColorBufferCount);
    EXPECT_TRUE(s.m_ImplicitAspect);
    // Added to the manager on a 1280 x 720 screen: the aspect follows it.
    EXPECT_FLOAT_EQ(1280.0f / 720.0f, camera->GetAspect());
}

TEST_F(CameraTest, EveryConstructedCameraIsListedUntilItsCleanUp)
{
    // Counted relative to what is already there, since the list covers all cameras and not just
    // this test's.
    const size_t before = Camera::GetAllCameras().size();
    Camera* camera = m_Cameras.Make("Listed");
    ASSERT_EQ(before + 1, Camera::GetAllCameras().size());
    // The maker still keeps the object's id. Its later clean-up looks the id up again and skips it
    // when no object is found, so destroying a camera early is fine.
    m_Cameras.Destroy(camera);
    EXPECT_EQ(before, Camera::GetAllCameras().size());
}

TEST_F(CameraTest, ResetRestoresTheResetFieldsAndKeepsTheOthers)
{
    Camera* camera = m_Cameras.Make("Reset");
    camerafileforms::CameraFormV2 form;
    // Each value here differs from the default, so that a field Reset puts back can be told from
    // one it leaves alone.
    form.fieldOfView = 90.0f;
    form.nearClip = 2.0f;
    form.farClip = 20.0f;
    form.orthographicSize = 7.0f;
    form.depth = 4.0f;
    form.clearFlags = 2;
    form.renderingPath = 3;
    form.hdr = false;
    form.stereoSeparation = 0.5f;
    form.stereoConvergence = 3.0f;
    form.occlusionCulling = false;
    cameratests::ReadInto(*camera, form);
    // The depth texture mode is not part of the stored form, so it is set through its setter.
    camera->SetDepthTextureMode(kDepthTexDepthBit);
    camera->Reset();

    const Camera::CopiableState& s = camera->GetState();
    EXPECT_EQ(60.0f, s.m_FieldOfView);
    EXPECT_FLOAT_EQ(0.3f, s.m_NearClip);
    EXPECT_EQ(1000.0f, s.m_FarClip);
    EXPECT_EQ(5.0f, s.m_OrthographicSize);
    EXPECT_EQ(0.0f, s.m_Depth);
    EXPECT_EQ(1u, s.m_ClearFlags);
    EXPECT_EQ(-1, s.m_RenderingPath);
    EXPECT_TRUE(s.m_HDR);
    // Not reset:
    EXPECT_EQ(0.5f, s.m_StereoSeparation);
    EXPECT_EQ(3.0f, s.m_StereoConvergence);
    EXPECT_FALSE(s.m_OcclusionCulling);
    EXPECT_EQ(int(kDepthTexDepthBit), s.m_DepthTextureMode);
}

TEST_F(CameraTest, ConsistencyRepairsLoadedValues)
{
    // One stored camera and the values expected after the repairs. The inputs go in through the
    // file form, because setters may clamp on their own and hide a missing repair.
    struct Case
    {
        const char* what;
        bool orthographic;
        float nearClip, farClip, fov;
        int renderingPath;
        float expectedNear, expectedFar, expectedFov;
        int expectedPath;
    };
    // A perspective near plane is raised to at least 0.01, while an orthographic one may be zero
    // or negative. The far plane must lie at least 0.01 beyond near: near 0.01 with far 0.005
    // gives 0.02, and 2 with 2 gives 2.01. The field of view is held between 0.00001 and 179, and
    // the path between -1 and 3, so 7 becomes 3 and -5 becomes -1.
    const Case cases[] = {
        {"perspective near 0", false, 0.0f, 100.0f, 60.0f, 1, 0.01f, 100.0f, 60.0f, 1},
        {"perspective negative near", false, -3.0f, 100.0f, 60.0f, 1, 0.01f, 100.0f, 60.0f, 1},
        {"far below near + 0.01", false, 0.01f, 0.005f, 60.0f, 1, 0.01f, 0.02f, 60.0f, 1},
        {"fov 0", false, 0.3f, 100.0f, 0.0f, 1, 0.3f, 100.0f, 0.00001f, 1},
        {"fov 200", false, 0.3f, 100.0f, 200.0f, 1, 0.3f, 100.0f, 179.0f, 1},
        {"path 7", false, 0.3f, 100.0f, 60.0f, 7, 0.3f, 100.0f, 60.0f, 3},
        {"path -5", false, 0.3f, 100.0f, 60.0f, -5, 0.3f, 100.0f, 60.0f, -1},
        {"orthographic near 0", true, 0.0f, 100.0f, 60.0f, 1, 0.0f, 100.0f, 60.0f, 1},
        {"orthographic negative near", true, -5.0f, 100.0f, 60.0f, 1, -5.0f, 100.0f, 60.0f, 1},
        {"orthographic far at near", true, 2.0f, 2.0f, 60.0f, 1, 2.0f, 2.01f, 60.0f, 1},
    };
    for (const Case& c : cases)
    {
        // A new camera for each row, so that no repaired value carries over into the next.
        Camera* camera = m_Cameras.Make(c.what);
        camerafileforms::CameraFormV2 form;
        form.orthographic = c.orthographic;
        form.nearClip = c.nearClip;
        form.farClip = c.farClip;
        form.fieldOfView = c.fov;
        form.renderingPath = c.renderingPath;
        cameratests::ReadInto(*camera, form);
        EXPECT_FLOAT_EQ(c.expectedNear, camera->GetNear()) << c.what;
        EXPECT_FLOAT_EQ(c.expectedFar, camera->GetFar()) << c.what;
        EXPECT_FLOAT_EQ(c.expectedFov, camera->GetVerticalFieldOfView()) << c.what;
        EXPECT_EQ(c.expectedPath, camera->GetRenderingPath()) << c.what;
    }
}

TEST_F(CameraTest, ConsistencyPutsAnOrthographicCameraBackInImplicitMode)
{
    Camera* camera = m_Cameras.Make("Ortho");
    camerafileforms::CameraFormV2 form;
    form.orthographic = true;
    // Mode 2, the physical lens, makes no sense without perspective, so the load must not keep it
    // together with the orthographic flag.
    form.projectionMatrixMode = 2;
    cameratests::ReadInto(*camera, form);
    EXPECT_EQ(1, camera->GetProjectionMatrixMode());
}

TEST_F(CameraTest, PhysicalCameraLoadsWithItsSensorRepairedAndFieldOfViewFromTheLens)
{
    Camera* camera = m_Cameras.Make("Physical");
    camerafileforms::CameraFormV2 form;
    form.projectionMatrixMode = 2;
    form.sensorSize = Vector2f(0.0f, 24.0f);
    form.focalLength = 50.0f;
    cameratests::ReadInto(*camera, form);
    // A sensor side of zero is raised to 0.1, and the valid height of 24 is kept.
    EXPECT_EQ(0.1f, camera->GetSensorSize().x);
    // The vertical angle is twice the arc tangent of half the sensor height over the focal length:
    // 2 * atan(12 / 50) is about 26.99 degrees. The stored field of view is replaced by it.
    EXPECT_NEAR(26.99f, camera->GetVerticalFieldOfView(), 0.01f);
}

TEST_F(CameraTest, StoredFormRoundTripsThroughTheStreamedTransfer)
{
    Camera* source = m_Cameras.Make("Source");
    camerafileforms::CameraFormV2 form;
    // The fields set here get values away from the defaults, so a field the transfer skips differs
    // between source and copy. They are also within the repair limits, so loading leaves them
    // unchanged and the byte comparison at the end can hold.
    form.clearFlags = 3;
    form.backGroundColor = ColorRGBAf(1, 0.5f, 0.25f, 1);
    form.viewport = Rectf(0.25f, 0.5f, 0.5f, 0.25f);
    form.nearClip = 1.5f;
    form.farClip = 77.0f;
    form.fieldOfView = 42.0f;
    form.orthographic = true;
    form.orthographicSize = 3.0f;
    form.cullingMask = BitField(0x00F0u);
    form.renderingPath = 1;
    form.targetDisplay = 2;
    form.targetEye = 1;
    form.allowDynamicResolution = true;
    form.forceIntoRT = true;
    form.stereoConvergence = 2.0f;
    form.stereoSeparation = 0.1f;
    cameratests::ReadInto(*source, form);

    StreamedBinaryWrite writer;
    source->VirtualRedirectTransfer(writer);
    const dynamic_array<uint8_t> bytes(writer.GetBuffer());
    Camera* copy = m_Cameras.Make("Copy");
    StreamedBinaryRead reader(bytes.data(), bytes.size());
    // Read without the repairs, so the comparison sees just what the transfer itself carried over.
    copy->VirtualRedirectTransfer(reader);

    const Camera::CopiableState& a = source->GetState();
    const Camera::CopiableState& b = copy->GetState();
    EXPECT_EQ(a.m_ClearFlags, b.m_ClearFlags);
    EXPECT_EQ(a.m_BackGroundColor, b.m_BackGroundColor);
    EXPECT_EQ(a.m_NormalizedViewPortRect, b.m_NormalizedViewPortRect);
    EXPECT_EQ(a.m_NearClip, b.m_NearClip);
    EXPECT_EQ(a.m_FarClip, b.m_FarClip);
    EXPECT_EQ(a.m_FieldOfView, b.m_FieldOfView);
    EXPECT_EQ(a.m_Orthographic, b.m_Orthographic);
    EXPECT_EQ(a.m_OrthographicSize, b.m_OrthographicSize);
    EXPECT_EQ(a.m_CullingMask.m_Bits, b.m_CullingMask.m_Bits);
    EXPECT_EQ(a.m_RenderingPath, b.m_RenderingPath);
    EXPECT_EQ(a.m_TargetDisplay, b.m_TargetDisplay);
    EXPECT_EQ(a.m_TargetEye, b.m_TargetEye);
    EXPECT_EQ(a.m_AllowDynamicResolution, b.m_AllowDynamicResolution);
    EXPECT_EQ(a.m_ForceIntoRT, b.m_ForceIntoRT);
    EXPECT_EQ(a.m_StereoConvergence, b.m_StereoConvergence);
    EXPECT_EQ(a.m_StereoSeparation, b.m_StereoSeparation);
    // The same bytes as the stored form the test wrote (after the
    // behaviour's game-object link, which the form leaves out).
    const dynamic_array<uint8_t> formBytes = WriteForm(form);
    // Keeps the start of the compared range below from falling before the beginning of the buffer.
    ASSERT_GE(bytes.size(), formBytes.size());
    // Compares the tail: with a form of N bytes, the last N bytes the camera wrote must equal it,
    // whatever the base class put in front.
    EXPECT_TRUE(std::equal(formBytes.begin(), formBytes.end(), bytes.end() - formBytes.size()));
}

TEST_F(CameraTest, StoredLayoutNamesTypesAndMarksEachField)
{
    Camera* camera = m_Cameras.Make("Layout");
    TypeTree tree;
    // The same transfer code that reads and writes the data describes it here, so the tree shows
    // the layout a stored camera really has.
    GenerateTypeTreeTransfer generator(tree);
    camera->VirtualRedirectTransfer(generator);
    const TypeTreeIterator root = tree.Root();
    // The version goes with the layout: a stored camera is matched to the reading code by it, so
    // changing one without the other breaks old data.
    EXPECT_EQ(2, int(root.GetNode().m_Version));
    struct Expected
    {
        const char* name;
        const char* type;
        uint32_t flags;
    };
    // The order is the stored order, and the names are the stored names, spaces and odd capitals
    // included. Renaming one here or in the camera means that existing data no longer matches by
    // name.
    const Expected expected[] = {
        {"m_ClearFlags", "unsigned int", 0}, {"m_BackGroundColor", "ColorRGBA", 0x200000}, {"m_projectionMatrixMode", "int", 0},
        {"m_GateFitMode", "int", 0x4000}, {"m_SensorSize", "Vector2f", 0x200000}, {"m_LensShift", "Vector2f", 0x200000},
        {"m_FocalLength", "float", 0x800000}, {"m_NormalizedViewPortRect", "Rectf", 0}, {"near clip plane", "float", 0},
        {"far clip plane", "float", 0}, {"field of view", "float", 0x800000}, {"orthographic", "bool", 0x4000},
        {"orthographic size", "float", 0}, {"m_Depth", "float", 0}, {"m_CullingMask", "BitField", 0},
        {"m_RenderingPath", "int", 0x800000}, {"m_TargetTexture", "PPtr<RenderTexture>", 0}, {"m_TargetDisplay", "int", 0x800000},
        {"m_TargetEye", "int", 0}, {"m_HDR", "bool", 0}, {"m_AllowMSAA", "bool", 0}, {"m_AllowDynamicResolution", "bool", 0x800000},
        {"m_ForceIntoRT", "bool", 0}, {"m_OcclusionCulling", "bool", 0x4000}, {"m_StereoConvergence", "float", 0},
        {"m_StereoSeparation", "float", 0},
    };
    TypeTreeIterator field = root.Children();
    // The behaviour's fields come first.
    while (!field.IsNull() && std::strcmp(field.Name(), "m_ClearFlags") != 0)
        field = field.Next();
    // If the first field was not found, the iterator is already null and the first check stops the
    // test instead of reading past the end.
    for (const Expected& e : expected)
    {
        ASSERT_FALSE(field.IsNull()) << e.name;
        EXPECT_STREQ(e.name, field.Name());
        EXPECT_STREQ(e.type, field.Type()) << e.name;
        // Only these three flag bits are compared; other bits of the field may change without
        // failing the test.
        EXPECT_EQ(e.flags, field.GetNode().m_MetaFlag & (0x4000u | 0x200000u | 0x800000u)) << e.name;
        field = field.Next();
    }
    // Nothing may follow the last expected field, so a field added to the camera has to be added
    // to the table too.
    EXPECT_TRUE(field.IsNull());
}

TEST_F(CameraTest, FormerNameOfTheOrthographicFlagIsRead)
{
    // Without the entry, the reader has no link from the old field name to the present one, and
    // the flag would keep its default.
    cameratests::EnsureFormerNameRegistered();
    Camera* camera = m_Cameras.Make("Former");
    camerafileforms::CameraFormFormerName form;
    form.orthographic = true;
    // The form stores the flag under its old name and nothing under the new one, so a true result
    // can come only through the name table.
    cameratests::ReadInto(*camera, form);
    EXPECT_TRUE(camera->GetOrthographic());
}

TEST_F(CameraTest, ValidityToRender)
{
    struct Case
    {
        const char* what;
        Rectf viewport;
        bool orthographic;
        float nearClip, farClip, fov, size;
        bool valid;
    };
    // The viewport must have an area and overlap the unit square. At x = -1 with width 1 the right
    // edge is at 0, so nothing shows; at x = -0.5 half the width remains and the camera is valid.
    // Near 0 is refused for perspective but accepted for orthographic, and far must be greater
    // than near.
    const Case cases[] = {
        {"defaults", Rectf(0, 0, 1, 1), false, 0.3f, 1000, 60, 5, true},
        {"zero width", Rectf(0, 0, 0, 1), false, 0.3f, 1000, 60, 5, false},
        {"zero height", Rectf(0, 0, 1, 0), false, 0.3f, 1000, 60, 5, false},
        {"x at 1", Rectf(1, 0, 0.5f, 1), false, 0.3f, 1000, 60, 5, false},
        {"left of 0", Rectf(-1, 0, 1, 1), false, 0.3f, 1000, 60, 5, false},
        {"above 1", Rectf(0, 1, 1, 1), false, 0.3f, 1000, 60, 5, false},
        {"partly outside", Rectf(-0.5f, 0.5f, 1, 1), false, 0.3f, 1000, 60, 5, true},
        {"far not beyond near", Rectf(0, 0, 1, 1), false, 5, 5, 60, 5, false},
        {"perspective near 0", Rectf(0, 0, 1, 1), false, 0, 1000, 60, 5, false},
        {"orthographic near 0", Rectf(0, 0, 1, 1), true, 0, 1000, 60, 5, true},
        {"orthographic size 0", Rectf(0, 0, 1, 1), true, 0.3f, 1000, 60, 0, false},
        {"tiny fov", Rectf(0, 0, 1, 1), false, 0.3f, 1000, 0.0000001f, 5, false},
    };
    for (const Case& c : cases)
    {
        Camera* camera = m_Cameras.Make(c.what);
        // The setters run first and the form then overwrites the same fields with the raw numbers,
        // so whatever the setters clamp does not reach the check.
        camera->SetNormalizedViewportRect(c.viewport);
        camera->SetOrthographic(c.orthographic);
        camera->SetNear(c.nearClip);
        camera->SetFar(c.farClip);
        camerafileforms::CameraFormV2 form;
        form.viewport = c.viewport;
        form.orthographic = c.orthographic;
        form.nearClip = c.nearClip;
        form.farClip = c.farClip;
        // This comes from the form alone: the setter would raise 0.0000001 to 0.00001.
        form.fieldOfView = c.fov;
        form.orthographicSize = c.size;
        camerafileforms::WrittenForm<camerafileforms::CameraFormV2> written(form);
        SafeBinaryRead reader(written.tree, written.bytes.data(), written.bytes.size());
        camera->VirtualRedirectTransfer(reader);  // no repairs: the raw values
        EXPECT_EQ(c.valid, camera->IsValidToRender()) << c.what;
    }
}

TEST_F(CameraTest, CameraRectangleIsTheViewportOfTheScreenClampedIntoIt)
{
    Camera* camera = m_Cameras.Make("Rect");
    camera->SetNormalizedViewportRect(Rectf(0.25f, 0.5f, 0.5f, 0.25f));
    // On 1280 x 720: x = 0.25 * 1280 = 320, y = 0.5 * 720 = 360, width 640, height 180.
    EXPECT_EQ(Rectf(320, 360, 640, 180), camera->GetCameraRect(true));
    EXPECT_FLOAT_EQ(640.0f / 180.0f, camera->GetAspect()) << "the implicit aspect follows the viewport";
    camera->SetNormalizedViewportRect(Rectf(-0.5f, 0.75f, 1.0f, 1.0f));
    // Unclamped, the rectangle runs from -640 to 640 across and from 540 to 1260 up. Cutting it to
    // the screen leaves 0 to 640 and 540 to 720, so the size shrinks along with the origin.
    EXPECT_EQ(Rectf(0, 540, 640, 180), camera->GetCameraRect(true));
    EXPECT_EQ((RectInt{0, 540, 640, 180}), camera->GetScreenViewportRectInt(true));
}

TEST_F(CameraTest, ExplicitAspectStaysUntilReset)
{
    Camera* camera = m_Cameras.Make("Aspect");
    camera->SetAspect(2.0f);
    EXPECT_FALSE(camera->GetImplicitAspect());
    // Half the width would give an implicit aspect of 640 / 720, about 0.89; the explicit 2 has to
    // win over it.
    camera->SetNormalizedViewportRect(Rectf(0, 0, 0.5f, 1));
    EXPECT_EQ(2.0f, camera->GetAspect());
    camera->ResetAspect();
    EXPECT_TRUE(camera->GetImplicitAspect());
    // The reset takes effect at once and uses the viewport as it is now, not as it was when the
    // explicit aspect was set.
    EXPECT_FLOAT_EQ(640.0f / 720.0f, camera->GetAspect());
}

TEST_F(CameraTest, SettersClampAndMarkTheProjectionForRecomputation)
{
    Camera* camera = m_Cameras.Make("Setters");
    // A fixed square aspect keeps the screen out of the matrix values checked below.
    camera->SetAspect(1.0f);
    // A copy, not a reference, so that it keeps the old values when the camera recomputes its
    // matrix.
    const Matrix4x4f before = camera->GetProjectionMatrix();
    camera->SetVerticalFieldOfView(500.0f);
    EXPECT_EQ(179.0f, camera->GetVerticalFieldOfView());
    camera->SetVerticalFieldOfView(-1.0f);
    EXPECT_EQ(0.00001f, camera->GetVerticalFieldOfView());
    camera->SetVerticalFieldOfView(90.0f);
    EXPECT_NE(before[5], camera->GetProjectionMatrix()[5]);
    // Element 5 is the cotangent of half the vertical angle: about 1.732 at 60 degrees and 1 at
    // 90. Reading a matrix kept from before the setter would give the old number.
    EXPECT_NEAR(1.0f, camera->GetProjectionMatrix()[5], 1e-5f);
    camera->SetNear(1.0f);
    camera->SetFar(3.0f);
    // Element 10 is -(far + near) / (far - near), here -(3 + 1) / (3 - 1) = -2.
    EXPECT_NEAR(-2.0f, camera->GetProjectionMatrix()[10], 1e-5f);
}

TEST_F(CameraTest, SwitchingToOrthographicMakesTheProjectionImplicitAgain)
{
    Camera* camera = m_Cameras.Make("Switch");
    Matrix4x4f explicitMatrix;
    explicitMatrix.SetOrtho(-1, 1, -1, 1, 0.5f, 9.0f);
    camera->SetProjectionMatrix(explicitMatrix);
    ASSERT_EQ(0, camera->GetProjectionMatrixMode());
    // The camera is already in perspective, so this must return early; falling through would throw
    // away the explicit matrix.
    camera->SetOrthographic(false);
    EXPECT_EQ(0, camera->GetProjectionMatrixMode()) << "an unchanged value changes nothing";
    camera->SetOrthographic(true);
    // An explicit perspective matrix cannot serve the new mode, so the projection is derived from
    // the settings again.
    EXPECT_EQ(1, camera->GetProjectionMatrixMode());
}

TEST_F(CameraTest, SetDepthOnADisabledCameraLeavesTheRenderManagerAlone)
{
    RenderManager& manager = GetRenderManager();
    Camera* a = m_Cameras.Make("A");
    Camera* b = m_Cameras.Make("B");
    // Disabling takes the camera off the manager's list, which the next check relies on.
    b->SetEnabled(false);
    ASSERT_EQ(cameratestsupport::Ids({a}), cameratestsupport::ToVector(manager.GetOnscreenCameras()));
    // A depth change on a listed camera has to move it in the list. Here the camera is not listed,
    // and adding it would make a disabled camera render.
    b->SetDepth(-3.0f);
    EXPECT_EQ(-3.0f, b->GetDepth());
    EXPECT_EQ(cameratestsupport::Ids({a}), cameratestsupport::ToVector(manager.GetOnscreenCameras()));
    b->SetEnabled(true);
    // The depth set while disabled counts once the camera is listed again: -3 sorts before 0.
    EXPECT_EQ(cameratestsupport::Ids({b, a}), cameratestsupport::ToVector(manager.GetOnscreenCameras()));
}

TEST_F(CameraTest, RenderingPathMinusOneFollowsTheGraphicsSettings)
{
    Camera* camera = m_Cameras.Make("Path");
    // Without graphics settings a camera renders forward.
    Object* previous = GetManagerPtrFromContext(ManagerContext::kGraphicsSettings);
    // The context slot is shared by the whole process, so the previous manager is kept in hand and
    // put back at the end.
    SetManagerPtrInContext(ManagerContext::kGraphicsSettings, nullptr);
    EXPECT_EQ(int(kRenderPathForward), camera->CalculateRenderingPath());
    GraphicsSettings* settings = Object::Produce<GraphicsSettings>();
    TierGraphicsSettings tier;
    tier.renderingPath = kRenderPathDeferred;
    // All tiers get the same path, so the result does not depend on which tier is active.
    for (int i = 0; i < GraphicsSettings::kTierCount; ++i)
        settings->SetTierSettings(i, tier);
    SetManagerPtrInContext(ManagerContext::kGraphicsSettings, settings);
    // Deferred shading needs the device's loop for it, and a perspective
    // camera without an oblique near plane.
    GraphicsCaps& caps = GetGraphicsCaps();
    // The capability record is shared too, so its own value is saved before the test switches it
    // both ways.
    const bool hadDeferred = caps.hasDeferredRenderLoop;
    caps.hasDeferredRenderLoop = false;
    EXPECT_EQ(int(kRenderPathForward), camera->CalculateRenderingPath()) << "no deferred loop on the device";
    caps.hasDeferredRenderLoop = true;
    EXPECT_EQ(int(kRenderPathDeferred), camera->CalculateRenderingPath());
    camera->SetOrthographic(true);
    EXPECT_EQ(int(kRenderPathForward), camera->CalculateRenderingPath()) << "an orthographic camera renders forward";
    camera->SetOrthographic(false);
    caps.hasDeferredRenderLoop = hadDeferred;
    // A path set on the camera itself takes precedence over the deferred path the settings still
    // ask for.
    camera->SetRenderingPath(kRenderPathVertex);
    EXPECT_EQ(int(kRenderPathVertex), camera->CalculateRenderingPath());
    // Put back before the settings are destroyed, so the context does not point to a dead object.
    SetManagerPtrInContext(ManagerContext::kGraphicsSettings, previous);
    DestroySingleObject(settings);
}

// ---- targets, with a recording device --------------------------------------------------------------

class CameraTargetTest : public RenderTextureTest
{
protected:
    void SetUp() override
    {
        RenderTextureTest::SetUp();
        StartDevice();
        // Held by pointer so that it can start after the base set-up and end before the base
        // tear-down. What each one saves and restores then nests; an ordinary member would be
        // built before SetUp runs.
        m_Environment = std::make_unique<cameratests::ScopedCameraEnvironment>();
    }
    void TearDown() override
    {
        // Cameras go first, while their environment and target textures still exist.
        m_Cameras.DestroyAll();
        m_Environment.reset();
        RenderTextureTest::TearDown();
    }
    // The texture is given a size but not created, so it has no surfaces until it is used or a
    // test calls Create. It is entered in the base fixture's list, which a test must clear if it
    // destroys the texture itself.
    RenderTexture* MakeTexture(int width, int height)
    {
        RenderTexture* texture = Object::Produce<RenderTexture>();
        texture->SetWidth(width);
        texture->SetHeight(height);
        m_Textures.push_back(texture);
        return texture;
    }

    std::unique_ptr<cameratests::ScopedCameraEnvironment> m_Environment;
    cameratests::CameraMaker m_Cameras;
};

TEST_F(CameraTargetTest, TargetTextureMovesTheCameraBetweenTheLists)
{
    RenderManager& manager = GetRenderManager();
    Camera* a = m_Cameras.Make("A");
    Camera* b = m_Cameras.Make("B");
    RenderTexture* texture = MakeTexture(64, 32);
    // A camera is in one of the two lists at a time: setting a texture has to take it out of the
    // on-screen list as well as add it to the other.
    a->SetTargetTexture(texture);
    EXPECT_EQ(cameratestsupport::Ids({b}), cameratestsupport::ToVector(manager.GetOnscreenCameras()));
    EXPECT_EQ(cameratestsupport::Ids({a}), cameratestsupport::ToVector(manager.GetOffscreenCameras()));
    EXPECT_EQ(texture, a->GetTargetTexture());
    EXPECT_FLOAT_EQ(2.0f, a->GetAspect()) << "the aspect follows the texture";
    EXPECT_EQ(Rectf(0, 0, 64, 32), a->GetCameraRect(true));
    a->SetTargetTexture(nullptr);
    // Cameras of equal depth stand in the order they were listed. Coming back, a is listed anew
    // and lands behind b.
    EXPECT_EQ(cameratestsupport::Ids({b, a}), cameratestsupport::ToVector(manager.GetOnscreenCameras()));
    EXPECT_TRUE(manager.GetOffscreenCameras().empty());
}

TEST_F(CameraTargetTest, SettingTheSameTargetTextureTwiceDoesNotReRegister)
{
    RenderManager& manager = GetRenderManager();
    RenderTexture* texture = MakeTexture(16, 16);
    Camera* a = m_Cameras.Make("A");
    Camera* b = m_Cameras.Make("B");
    a->SetTargetTexture(texture);
    b->SetTargetTexture(texture);
    ASSERT_EQ(cameratestsupport::Ids({a, b}), cameratestsupport::ToVector(manager.GetOffscreenCameras()));
    // Listing order makes the difference visible: if the camera were removed and added again, the
    // list would read b, a.
    a->SetTargetTexture(texture);
    EXPECT_EQ(cameratestsupport::Ids({a, b}), cameratestsupport::ToVector(manager.GetOffscreenCameras())) << "a re-registered camera would go behind b";
}

TEST_F(CameraTargetTest, UnchangedBackBufferTargetDoesNotReRegister)
{
    RenderManager& manager = GetRenderManager();
    Camera* a = m_Cameras.Make("A");
    Camera* b = m_Cameras.Make("B");
    // The first call stores the back buffer's surfaces: a change, so the
    // camera is listed again, behind b.
    a->SetTargetTexture(nullptr);
    // The same now happens to b, which goes behind a again, so the list is back at a, b with both
    // cameras holding the back buffer's surfaces.
    b->SetTargetTexture(nullptr);
    ASSERT_EQ(cameratestsupport::Ids({a, b}), cameratestsupport::ToVector(manager.GetOnscreenCameras()));
    // This time nothing changes. Another registration would give b, a.
    a->SetTargetTexture(nullptr);
    EXPECT_EQ(cameratestsupport::Ids({a, b}), cameratestsupport::ToVector(manager.GetOnscreenCameras()));
}

TEST_F(CameraTargetTest, DestroyingTheTargetTextureLogsOnceAndReturnsTheCameraToTheScreen)
{
    RenderManager& manager = GetRenderManager();
    Camera* a = m_Cameras.Make("A");
    Camera* disabled = m_Cameras.Make("Disabled");
    RenderTexture* texture = MakeTexture(16, 16);
    a->SetTargetTexture(texture);
    disabled->SetTargetTexture(texture);
    // Disabled after its target was set, so it still refers to the texture without being in a
    // render list. It must lose the reference but log nothing.
    disabled->SetEnabled(false);
    ScopedLogCapture log;
    // The test destroys the texture itself, so the fixture's list must no longer hold it.
    m_Textures.clear();
    DestroySingleObject(texture);
    int messages = 0;
    // The comparison yields 0 or 1, so the sum counts the lines that contain the message.
    for (const std::string& line : log.GetLines())
        messages += line.find("Releasing render texture that is set as Camera.targetTexture!") != std::string::npos;
    EXPECT_EQ(1, messages) << "once, for the enabled camera only";
    EXPECT_EQ(nullptr, a->GetTargetTexture());
    EXPECT_EQ(nullptr, disabled->GetTargetTexture());
    EXPECT_EQ(cameratestsupport::Ids({a}), cameratestsupport::ToVector(manager.GetOnscreenCameras()));
    EXPECT_TRUE(manager.GetOffscreenCameras().empty());
    // Losing the pointer is not enough: the colour buffer the camera draws into must be the back
    // buffer too, or it would go on using a destroyed surface.
    EXPECT_TRUE(a->GetTargetColorBuffer(0).object->backBuffer) << "back to the back buffer";
}

TEST_F(CameraTargetTest, ReleasedExplicitBuffersFallBackWithAWarning)
{
    Camera* camera = m_Cameras.Make("Buffers");
    RenderTexture* texture = MakeTexture(32, 32);
    // The surface handles exist only after creation, and the camera is given those handles, not
    // just the texture.
    ASSERT_TRUE(texture->Create());
    RenderSurfaceHandle color = texture->GetColorSurfaceHandle();
    RenderTexture* textures[1] = {texture};
    camera->SetTargetBuffers(1, &color, texture->GetDepthSurfaceHandle(), textures);
    EXPECT_TRUE(camera->HasExplicitTargetBuffers());
    EXPECT_EQ(Rectf(0, 0, 32, 32), camera->GetCameraTargetRect(false, false));
    ScopedLogCapture log;
    // Release frees the surfaces while the texture object lives on. The camera holds handles to
    // these surfaces and has to drop them now.
    texture->Release();
    EXPECT_TRUE(log.Contains("Releasing a render texture which is being used as a camera target (via Camera.SetTargetBuffers) for camera with name 'Buffers'."));
    // The count stays at one with an empty handle in the slot, and the target rectangle then falls
    // back to the full screen size.
    EXPECT_EQ(1, camera->GetTargetColorBufferCount());
    EXPECT_FALSE(camera->GetTargetColorBuffer(0).IsValid());
    EXPECT_FALSE(camera->GetTargetDepthBuffer().IsValid());
    EXPECT_EQ(Rectf(0, 0, cameratestsupport::kScreenWidth, cameratestsupport::kScreenHeight), camera->GetCameraTargetRect(false, false));
}

TEST_F(CameraTargetTest, ApplyRenderTextureBindsTheTargetOrTheBackBuffer)
{
    Camera* camera = m_Cameras.Make("Apply");
    camera->SetTargetTexture(nullptr);
    // The return value tells the two cases apart: true when the back buffer was bound, false when
    // a texture was.
    EXPECT_TRUE(camera->ApplyRenderTexture()) << "no target: the back buffer";
    RenderTexture* texture = MakeTexture(8, 8);
    camera->SetTargetTexture(texture);
    EXPECT_FALSE(camera->ApplyRenderTexture());
    EXPECT_EQ(texture, RenderTexture::GetActive(0));
    // The texture must not stay active on the device when the fixture destroys it.
    RenderTexture::SetBackbufferActive();
}

// The render set-up hands the shaders the camera's world position (the
// translation of the inverse of its view) for every way the view can be
// had: the camera's own transform, one under a moved, turned and scaled
// parent, and an explicit view matrix that ignores the transform.
TEST_F(CameraTargetTest, RenderSetUpGivesTheShadersTheCamerasWorldPosition)
{
    const shadertest::ScopedSharedPassContext scope;
    ShaderPassContext* passContext = GetSharedPassContext();
    ASSERT_NE(nullptr, passContext);
    // The expected position is given directly for kinds 0 and 2. For kind 1 it is read from the
    // transform once the parent is in place.
    struct Case
    {
        const char* what;
        int kind;  // 0 own transform, 1 under a parent, 2 explicit view matrix
        Vector3f expected;
    };
    const Quaternionf turn = AxisAngleToQuaternion(Normalize(Vector3f(0.3f, 1.0f, 0.2f)), 0.7f);
    const Case cases[] = {{"own transform", 0, Vector3f(1.0f, -2.0f, 3.0f)},
                          {"under a parent", 1, Vector3f()},
                          {"explicit view", 2, Vector3f(-4.0f, 5.0f, 6.5f)}};
    for (const Case& c : cases)
    {
        Camera* camera = m_Cameras.Make(c.what);
        ASSERT_NE(nullptr, camera);
        Transform& transform = *camera->GetGameObject().QueryComponent<Transform>();
        transform.SetPosition(Vector3f(1.0f, -2.0f, 3.0f));
        transform.SetRotation(turn);
        Vector3f expected = c.expected;
        if (c.kind == 1)
        {
            // A second camera is made simply because the maker hands out game objects with a
            // transform; it takes no part in the render.
            Camera* parentCamera = m_Cameras.Make("parent");
            Transform& parent = *parentCamera->GetGameObject().QueryComponent<Transform>();
            parent.SetPosition(Vector3f(10.0f, 0.5f, -7.0f));
            parent.SetRotation(AxisAngleToQuaternion(Vector3f(0.0f, 0.0f, 1.0f), 1.1f));
            parent.SetLocalScale(Vector3f(2.0f, 2.0f, 2.0f));
            // The local values are kept, so (1, -2, 3) is now read in the parent's space. The
            // parent scales by 2 and turns about z, which leaves z alone: the world z is -7 + 2 *
            // 3 = -1.
            transform.SetParent(&parent, kSetParentKeepLocal);
            expected = transform.GetPosition();
            // Guards the case itself: if the parent did not move the camera, a set-up that used
            // the local position would pass unnoticed.
            EXPECT_GT(Magnitude(expected - Vector3f(1.0f, -2.0f, 3.0f)), 1.0f) << "the parent moves the camera";
        }
        if (c.kind == 2)
        {
            Matrix4x4f view;
            // The view is the inverse of a camera placed at the expected point, so inverting it
            // must give that point back. The transform stays at (1, -2, 3), and using it by
            // mistake would fail.
            view.SetTRInverse(c.expected, AxisAngleToQuaternion(Vector3f(1.0f, 0.0f, 0.0f), 0.4f));
            camera->SetWorldToCameraMatrix(view);
        }
        camera->SetupRender(*passContext, 0);
        const Vector4f shown = GetGfxDevice()->GetBuiltinParamValues().GetVectorParam(kShaderVecWorldSpaceCameraPos);
        EXPECT_NEAR(expected.x, shown.x, 1e-4f) << c.what;
        EXPECT_NEAR(expected.y, shown.y, 1e-4f) << c.what;
        EXPECT_NEAR(expected.z, shown.z, 1e-4f) << c.what;
        EXPECT_EQ(0.0f, shown.w) << c.what;
        m_Cameras.DestroyAll();
    }
}

namespace cameratests
{
    // The matrices and the camera position that one render set-up hands to the device and the
    // shaders, held as copies, so a later set-up does not change an earlier reading.
    struct SetUpMatrices
    {
        Matrix4x4f view, projection, worldToCamera, cameraToWorld, cameraProjection, inverseProjection;
        Vector4f position;
    };

    SetUpMatrices ReadSetUp(GfxDevice& device)
    {
        const BuiltinShaderParamValues& builtins = device.GetBuiltinParamValues();
        // Filled by position, so the order here must match the order of the members.
        return {device.GetViewMatrix(),
                device.GetProjectionMatrix(),
                builtins.GetMatrixParam(kShaderMatWorldToCamera),
                builtins.GetMatrixParam(kShaderMatCameraToWorld),
                builtins.GetMatrixParam(kShaderMatCameraProjection),
                builtins.GetMatrixParam(kShaderMatCameraInvProjection),
                builtins.GetVectorParam(kShaderVecWorldSpaceCameraPos)};
    }

    // What a set-up must show for the camera as it stands, computed here
    // from the transform and the camera's settings.
    SetUpMatrices FreshSetUp(const Camera& camera, const Camera::MatrixState* explicitView)
    {
        SetUpMatrices m;
        // The view looks down negative z while the transform's forward is positive z, so the z row
        // of the view is negated.
        Matrix4x4f flipZ;
        flipZ.SetScale(Vector3f(1.0f, 1.0f, -1.0f));
        if (explicitView != nullptr)
            m.view = explicitView->worldToCamera;
        else
            m.view = flipZ * camera.GetGameObject().QueryComponent<Transform>()->GetWorldToLocalMatrixNoScale();
        camera.GetImplicitProjectionMatrix(camera.GetNear(), camera.GetFar(), camera.GetVerticalFieldOfView(), camera.GetAspect(), m.projection);
        Matrix4x4f cameraToWorld;
        InvertMatrix4x4_Full(m.view.GetPtr(), cameraToWorld.GetPtr());
        // The last column of the camera-to-world matrix is the point that the view maps to the
        // origin, which is the camera itself. The w of zero matches what the set-up stores.
        m.position = Vector4f(cameraToWorld.Get(0, 3), cameraToWorld.Get(1, 3), cameraToWorld.Get(2, 3), 0.0f);
        Camera::CalculateMatrixShaderProps(m.view, m.worldToCamera, m.cameraToWorld);
        m.cameraProjection = m.projection;
        InvertMatrix4x4_Full(m.projection.GetPtr(), m.inverseProjection.GetPtr());
        return m;
    }

    // A byte comparison has no tolerance and even tells 0 from -0. The expected matrices must
    // therefore be computed with the same operations in the same order as the camera uses; an
    // equivalent formula that rounds differently would fail.
    bool SameBits(const Matrix4x4f& a, const Matrix4x4f& b) { return std::memcmp(a.GetPtr(), b.GetPtr(), sizeof(float) * 16) == 0; }

    // Each matrix is checked apart, so a failure names the one that was left stale.
    void ExpectSameSetUp(const SetUpMatrices& expected, const SetUpMatrices& shown, const char* what)
    {
        EXPECT_TRUE(SameBits(expected.view, shown.view)) << what << ": view";
        EXPECT_TRUE(SameBits(expected.projection, shown.projection)) << what << ": projection";
        EXPECT_TRUE(SameBits(expected.worldToCamera, shown.worldToCamera)) << what << ": world to camera";
        EXPECT_TRUE(SameBits(expected.cameraToWorld, shown.cameraToWorld)) << what << ": camera to world";
        EXPECT_TRUE(SameBits(expected.cameraProjection, shown.cameraProjection)) << what << ": camera projection";
        EXPECT_TRUE(SameBits(expected.inverseProjection, shown.inverseProjection)) << what << ": inverse projection";
        EXPECT_EQ(0, std::memcmp(&expected.position, &shown.position, sizeof(Vector4f))) << what << ": position";
    }
}

// A set-up shows, bit for bit, the matrices of the camera as it stands after
// each change since the one before (the view, its inverse and the
// projection's inverse are kept between asks), and the same after a second
// set-up with nothing changed.
TEST_F(CameraTargetTest, EachSetUpShowsTheMatricesOfEveryChangeSinceTheLast)
{
    const shadertest::ScopedSharedPassContext scope;
    ShaderPassContext* passContext = GetSharedPassContext();
    ASSERT_NE(nullptr, passContext);
    GfxDevice& device = *GetGfxDevice();
    // Its aspect of 2 differs from the screen's 16 to 9, so taking it as the target has to change
    // the projection.
    RenderTexture* wide = MakeTexture(64, 32);
    // The transforms a change may touch: the camera's own, two ancestors, another possible parent,
    // and a long chain.
    struct Rig
    {
        Camera* camera;
        Transform* self;
        Transform* parent;
        Transform* grandparent;
        Transform* other;
        Transform* deep;  // the root of a chain longer than any kept one
    };
    // A change is a plain function that gets the rig and the wide texture. It does not tell the
    // camera that anything happened: noticing the change is the camera's part.
    struct Case
    {
        const char* what;
        void (*change)(const Rig&, RenderTexture*);
        bool startDeep = false;  // the camera starts under the deep chain
    };
    // The transform rows change the view and the camera rows the projection. The ancestor rows
    // matter most, since they leave the camera's own transform data as it was and just alter what
    // lies above it.
    const Case cases[] = {
        {"own local position", [](const Rig& r, RenderTexture*) { r.self->SetLocalPosition(Vector3f(0.5f, 0.25f, -1.0f)); }},
        {"own local rotation", [](const Rig& r, RenderTexture*) { r.self->SetLocalRotation(AxisAngleToQuaternion(Vector3f(0.0f, 1.0f, 0.0f), 0.3f)); }},
        {"parent's position", [](const Rig& r, RenderTexture*) { r.parent->SetLocalPosition(Vector3f(-3.0f, 1.0f, 2.0f)); }},
        {"grandparent's rotation", [](const Rig& r, RenderTexture*) { r.grandparent->SetLocalRotation(AxisAngleToQuaternion(Vector3f(1.0f, 0.0f, 0.0f), -0.6f)); }},
        {"parent's scale", [](const Rig& r, RenderTexture*) { r.parent->SetLocalScale(Vector3f(1.0f, 3.0f, 0.5f)); }},
        {"grandparent's mirroring scale", [](const Rig& r, RenderTexture*) { r.grandparent->SetLocalScale(Vector3f(-1.0f, 1.0f, 1.0f)); }},
        {"moved under another parent", [](const Rig& r, RenderTexture*) { r.self->SetParent(r.other, kSetParentKeepLocal); }},
        {"moved to the root", [](const Rig& r, RenderTexture*) { r.self->SetParent(nullptr, kSetParentKeepLocal); }},
        {"moved under a deep chain", [](const Rig& r, RenderTexture*) { r.self->SetParent(r.deep, kSetParentKeepLocal); }},
        {"deep chain's root", [](const Rig& r, RenderTexture*) { r.deep->GetRoot().SetLocalPosition(Vector3f(0.0f, 9.0f, 0.0f)); }, true},
        {"field of view", [](const Rig& r, RenderTexture*) { r.camera->SetVerticalFieldOfView(33.0f); }},
        {"near plane", [](const Rig& r, RenderTexture*) { r.camera->SetNear(0.75f); }},
        {"far plane", [](const Rig& r, RenderTexture*) { r.camera->SetFar(55.0f); }},
        {"orthographic", [](const Rig& r, RenderTexture*) { r.camera->SetOrthographic(true); }},
        {"explicit aspect", [](const Rig& r, RenderTexture*) { r.camera->SetAspect(2.5f); }},
        {"viewport rectangle", [](const Rig& r, RenderTexture*) { r.camera->SetNormalizedViewportRect(Rectf(0.0f, 0.0f, 0.5f, 1.0f)); }},
        {"target texture", [](const Rig& r, RenderTexture* texture) { r.camera->SetTargetTexture(texture); }},
    };
    for (const Case& c : cases)
    {
        Rig rig{};
        rig.camera = m_Cameras.Make(c.what);
        ASSERT_NE(nullptr, rig.camera);
        auto transformOf = [&](const char* name) {
            return m_Cameras.Make(name)->GetGameObject().QueryComponent<Transform>();
        };
        rig.self = rig.camera->GetGameObject().QueryComponent<Transform>();
        rig.parent = transformOf("parent");
        rig.grandparent = transformOf("grandparent");
        rig.other = transformOf("other");
        // Builds grandparent, parent and camera as one chain, with a turn and offsets on it so
        // that a change at any level reaches the camera's world view.
        rig.parent->SetParent(rig.grandparent, kSetParentKeepLocal);
        rig.grandparent->SetLocalPosition(Vector3f(1.0f, 2.0f, 3.0f));
        rig.grandparent->SetLocalRotation(AxisAngleToQuaternion(Normalize(Vector3f(0.2f, 1.0f, 0.4f)), 0.9f));
        rig.parent->SetLocalPosition(Vector3f(0.0f, -1.5f, 4.0f));
        rig.self->SetLocalPosition(Vector3f(2.0f, 0.0f, -0.5f));
        rig.self->SetParent(rig.parent, kSetParentKeepLocal);
        rig.other->SetLocalPosition(Vector3f(7.0f, -2.0f, 1.0f));
        rig.other->SetLocalRotation(AxisAngleToQuaternion(Vector3f(0.0f, 0.0f, 1.0f), 1.2f));
        // Each new link is the parent of the one before: the first is the
        // leaf the camera may move under, 13 levels from the root.
        Transform* below = nullptr;
        for (int i = 0; i < 12; ++i)
        {
            Transform* link = transformOf("link");
            link->SetLocalPosition(Vector3f(0.5f, float(i) * 0.1f, 0.0f));
            link->SetLocalRotation(AxisAngleToQuaternion(Vector3f(0.0f, 1.0f, 0.0f), 0.1f));
            // The chain grows upwards. The first link stays at the bottom and is what rig.deep
            // points to; the root is the link made last, which the last transform row reaches
            // through GetRoot.
            if (below != nullptr)
                below->SetParent(link, kSetParentKeepLocal);
            else
                rig.deep = link;
            below = link;
        }
        // For the row that moves the chain's root: it can affect the camera only if the camera
        // already hangs below it before the first set-up.
        if (c.startDeep)
            rig.self->SetParent(rig.deep, kSetParentKeepLocal);

        // The first set-up fills whatever the camera keeps. Without it, the one after the change
        // would compute everything anew and could not show a stale value.
        rig.camera->SetupRender(*passContext, 0);
        const cameratests::SetUpMatrices before = cameratests::ReadSetUp(device);
        cameratests::ExpectSameSetUp(cameratests::FreshSetUp(*rig.camera, nullptr), before, c.what);
        c.change(rig, wide);
        rig.camera->SetupRender(*passContext, 0);
        const cameratests::SetUpMatrices after = cameratests::ReadSetUp(device);
        const cameratests::SetUpMatrices fresh = cameratests::FreshSetUp(*rig.camera, nullptr);
        // Guards the row: if the change altered neither matrix, a camera that ignored it would
        // still pass the next check.
        EXPECT_FALSE(cameratests::SameBits(before.view, fresh.view) && cameratests::SameBits(before.projection, fresh.projection))
            << c.what << ": the change moves the view or the projection";
        cameratests::ExpectSameSetUp(fresh, after, c.what);
        // Once more with nothing changed, so that the values are now served from what was kept and
        // must still match.
        rig.camera->SetupRender(*passContext, 0);
        cameratests::ExpectSameSetUp(fresh, cameratests::ReadSetUp(device), c.what);
        // Each row makes many game objects; clearing them keeps the rows independent.
        m_Cameras.DestroyAll();
    }
}

// An explicit view is shown as given, and the transform's view again once
// the camera is back to its implicit one, though the transform moved while
// the explicit view was in place.
TEST_F(CameraTargetTest, ASetUpShowsAnExplicitViewAndTheTransformsViewOnceItIsRestored)
{
    const shadertest::ScopedSharedPassContext scope;
    ShaderPassContext* passContext = GetSharedPassContext();
    ASSERT_NE(nullptr, passContext);
    GfxDevice& device = *GetGfxDevice();
    Camera* camera = m_Cameras.Make("explicit");
    ASSERT_NE(nullptr, camera);
    Transform& transform = *camera->GetGameObject().QueryComponent<Transform>();
    transform.SetPosition(Vector3f(1.0f, -2.0f, 3.0f));
    camera->SetupRender(*passContext, 0);
    // Saved while the view still comes from the transform, so restoring this state also brings
    // back the implicit mode.
    Camera::MatrixState implicit;
    camera->SaveMatrixState(implicit);
    // Starts as a copy and has just its view replaced. It serves as the expected value and does
    // not go into the camera as a whole.
    Camera::MatrixState given = implicit;
    given.worldToCamera.SetTRInverse(Vector3f(-4.0f, 5.0f, 6.5f), AxisAngleToQuaternion(Vector3f(1.0f, 0.0f, 0.0f), 0.4f));
    camera->SetWorldToCameraMatrix(given.worldToCamera);
    camera->SetupRender(*passContext, 0);
    cameratests::ExpectSameSetUp(cameratests::FreshSetUp(*camera, &given), cameratests::ReadSetUp(device), "explicit");
    // The explicit view must hide this move now, and the camera must still know about it later.
    transform.SetPosition(Vector3f(8.0f, 0.0f, -1.0f));
    camera->SetupRender(*passContext, 0);
    cameratests::ExpectSameSetUp(cameratests::FreshSetUp(*camera, &given), cameratests::ReadSetUp(device), "explicit, transform moved");
    // The saved state carries the view from (1, -2, 3), but the transform is now at (8, 0, -1).
    // Since the view is implicit again, the next set-up must compute it from the transform and not
    // show the saved matrix.
    camera->RestoreMatrixState(implicit);
    camera->SetupRender(*passContext, 0);
    cameratests::ExpectSameSetUp(cameratests::FreshSetUp(*camera, nullptr), cameratests::ReadSetUp(device), "implicit again");
}

namespace cameratests
{
    // The render hook captures nothing, so it reports through these two. The pointer refers to a
    // local vector of the running test and is valid only until the test clears it.
    std::vector<int32_t>* s_Rendered = nullptr;
    int s_RenderedOutsideAWalk = 0;
}

// Each loop is also one walk of the masked bounded drawings: every camera
// renders inside it, and it is closed again when the loop ends.
TEST_F(CameraTargetTest, OffscreenCamerasRenderInDepthOrderBeforeAndApartFromTheScreen)
{
    cameratestsupport::ScopedRenderManagerHooks restore;
    std::vector<int32_t> rendered;
    cameratests::s_Rendered = &rendered;
    cameratests::s_RenderedOutsideAWalk = 0;
    RenderManagerHooks hooks;
    // Stands in for the real rendering: it notes which camera was asked for, in order, and counts
    // the calls made while no walk was open.
    hooks.render = [](Camera& camera, void (*)(), void (*)()) {
        cameratests::s_Rendered->push_back(camera.GetInstanceID());
        cameratests::s_RenderedOutsideAWalk += MaskedDrawingWalk::IsOpen() ? 0 : 1;
    };
    RenderManager::SetHooks(hooks);
    RenderTexture* texture = MakeTexture(16, 16);
    // The lowest depth of the three. If the two loops shared a list, this camera would come first
    // in the off-screen pass.
    Camera* screen = m_Cameras.Make("screen", -5.0f);
    // Made before the camera with the smaller depth, so the creation order and the expected order
    // differ.
    Camera* second = m_Cameras.Make("second", 2.0f);
    Camera* first = m_Cameras.Make("first", 1.0f);
    second->SetTargetTexture(texture);
    first->SetTargetTexture(texture);
    GetRenderManager().RenderOffscreenCameras();
    EXPECT_EQ(cameratestsupport::Ids({first, second}), rendered);
    // Emptied between the loops, so each check sees the cameras of one loop alone.
    rendered.clear();
    GetRenderManager().RenderCameras(0, nullptr, nullptr);
    EXPECT_EQ(cameratestsupport::Ids({screen}), rendered);
    EXPECT_EQ(0, cameratests::s_RenderedOutsideAWalk);
    EXPECT_FALSE(MaskedDrawingWalk::IsOpen());
    // The vector is about to go out of scope, and the hook must not be left with a pointer to it.
    cameratests::s_Rendered = nullptr;
}
} // namespace CameraTestsFile

// The present reads back exactly the pixels each drawn part covers: the
// screen holds no picture outside them, so a pixel read one row early shows
// an older frame. A part's float edge a hair off a whole pixel edge (the
// view's fractions) is on that edge; any other edge begins at the first
// pixel whose centre lies inside and makes the parts not whole.
TEST(DrawnPixelEdgeTest, EachEdgeBeginsAtTheFirstPixelWhoseCentreLiesInside)
{
    // The edge between pixels 241 and 242 of 720, as a fraction that float can only approximate.
    const float onEdge = 242.0f / 720.0f;
    struct Case
    {
        const char* name;
        float fraction;
        int size;
        int edge;
        bool whole;
    };
    // Two float steps around 242 / 720 move the edge by about 0.00004 of a pixel, which still
    // counts as on it. Edge 10.3 lies before the centre of pixel 10 at 10.5, so it begins at 10;
    // 10.7 lies past it, so it begins at 11. Outside the view the edge is clamped, but wholeness
    // is judged before that: 120 of 100 gives 100 and whole, 120.49 gives 100 and not whole.
    const Case cases[] = {
        {"a hair below a pixel edge", std::nextafter(std::nextafter(onEdge, 0.0f), 0.0f), 720, 242, true},
        {"a hair above a pixel edge", std::nextafter(std::nextafter(onEdge, 1.0f), 1.0f), 720, 242, true},
        {"exactly on one", 0.5f, 720, 360, true},
        {"inside a pixel, before its centre", 10.3f / 720.0f, 720, 10, false},
        {"inside a pixel, past its centre", 10.7f / 720.0f, 720, 11, false},
        {"before the view", -0.1f, 100, 0, true},
        {"past the view", 1.2f, 100, 100, true},
        {"past the view, not on a pixel edge", 1.2049f, 100, 100, false},
    };
    for (const Case& c : cases)
    {
        // Starts true for each row, because the function clears the flag on a broken edge and
        // leaves it alone otherwise.
        bool whole = true;
        EXPECT_EQ(DrawnPixelEdge(c.fraction, c.size, whole), c.edge) << c.name;
        EXPECT_EQ(whole, c.whole) << c.name;
    }
    // Once an edge is not whole, the parts are not: later whole edges leave
    // it so.
    bool whole = true;
    // Clears the flag with an edge at 10.3. The next call, on the whole edge 360, must not set it
    // again, so one flag can be passed through all edges of all parts and read once at the end.
    DrawnPixelEdge(10.3f / 720.0f, 720, whole);
    DrawnPixelEdge(0.5f, 720, whole);
    EXPECT_FALSE(whole);
}
