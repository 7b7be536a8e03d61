// The sky's sun on the recording device: the render settings' sun gives the
// sky its light direction and colour; while a reflection-probe capture holds
// the sun off the colour is black but the direction still follows the sun;
// without a sun the sky gets black light from straight ahead.
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Camera/ForwardLights.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Camera/Skybox.h"
#include "Runtime/Camera/Tests/CameraTestSupport.h"
#include "Runtime/Camera/Tests/LightTestSupport.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/Testing/RecordingGfxDevice.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Shaders/SharedPassContext.h"

#include <gtest/gtest.h>

// Its own namespace: test files share translation units in unity builds.
namespace SkyboxSunTestsFile
{

// Checks what Skybox::SetupSun leaves in the device's builtin vector parameters. SetUp puts a
// fresh RenderSettings into the manager context; a test may then give it a sun, calls SetupSun and
// compares the light position and colour slots. The pass context, the settings slot and
// Skybox::m_DisableSun are global, so TearDown puts them back for the next test.
class SkyboxSunTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EnsureObjectSystemInitialized();
        // Remembered so that TearDown cleans up only a pass context made here, not one that
        // already existed.
        m_MadeContext = GetSharedPassContext() == nullptr;
        if (m_MadeContext)
            ShaderPassContextInitialize();
        m_PreviousSlot = GetManagerPtrFromContext(ManagerContext::kRenderSettings);
        m_Settings = Object::Produce<RenderSettings>();
        m_Settings->Reset();
        SetManagerPtrInContext(ManagerContext::kRenderSettings, m_Settings);
        m_Camera = m_Cameras.Make("SkyCamera");
        ASSERT_NE(m_Camera, nullptr);
    }
    void TearDown() override
    {
        // Static, so a value of 1 set by one test would otherwise hold the sun off in later ones.
        Skybox::m_DisableSun = 0;
        m_Lights.DestroyAll();
        m_Cameras.DestroyAll();
        // The old pointer goes back before m_Settings is destroyed, so the slot never refers to a
        // dead object.
        SetManagerPtrInContext(ManagerContext::kRenderSettings, m_PreviousSlot);
        DestroySingleObject(m_Settings);
        if (m_MadeContext)
            ShaderPassContextCleanup();
    }

    Vector4f DeviceVector(int slot) const { return GetGfxDevice()->GetBuiltinParamValues().GetVectorParam(BuiltinShaderVectorParam(slot)); }

    static void ExpectVector(const Vector4f& got, const Vector4f& want, const char* what)
    {
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(got[i], want[i], 1e-5f) << what << ", component " << i;
    }

    // Declared first, so it is built before the other members and destroyed after them.
    ScopedRecordingGfxDevice m_Device;
    lighttestsupport::ScopedLightManager m_LightManager;
    lighttestsupport::LightMaker m_Lights;
    cameratestsupport::ScopedCameraEnvironment m_Environment;
    cameratestsupport::CameraMaker m_Cameras;
    RenderSettings* m_Settings = nullptr;
    Camera* m_Camera = nullptr;
    Object* m_PreviousSlot = nullptr;
    bool m_MadeContext = false;
};

TEST_F(SkyboxSunTest, TheSunLightsTheSkyUnlessACaptureHoldsItOff)
{
    Light* sun = m_Lights.Make("Sun", kLightDirectional);
    ASSERT_NE(sun, nullptr);
    sun->SetColor(ColorRGBAf(1.0f, 0.6f, 0.2f, 1.0f));
    sun->GetGameObject().QueryComponent<Transform>()->SetRotation(AxisAngleToQuaternion(Vector3f(1, 0, 0), 0.5f));
    m_Settings->m_Sun = PPtr<Light>(sun);
    // The expected vector is the light's backward axis, pointing towards the sun. Half a radian
    // about x turns (0, 0, -1) into about (0, 0.479, -0.878).
    const Vector3f direction = sun->GetGameObject().QueryComponent<Transform>()->TransformDirection(Vector3f(0, 0, -1));
    // Taken from the light's own data, so the test does not depend on how SetColor's value is
    // converted on the way there.
    const ColorRGBAf color = sun->GetLightData().m_VertexLight.color;

    Skybox::SetupSun(*m_Camera, *GetGfxDevice());
    ExpectVector(DeviceVector(kBuiltinVecWorldSpaceLightPos0), Vector4f(direction.x, direction.y, direction.z, 0), "direction");
    ExpectVector(DeviceVector(kBuiltinVecLightColor0Forward), Vector4f(color.r, color.g, color.b, color.a), "colour");
    // Guards the comparison above: a black or grey light colour on both sides would match there
    // but fails here.
    EXPECT_GT(color.r, color.b);

    Skybox::m_DisableSun = 1;
    // The first call left the sun's colour in the slot, so SetupSun has to overwrite it with
    // zeros, alpha included.
    Skybox::SetupSun(*m_Camera, *GetGfxDevice());
    ExpectVector(DeviceVector(kBuiltinVecWorldSpaceLightPos0), Vector4f(direction.x, direction.y, direction.z, 0), "direction held off");
    ExpectVector(DeviceVector(kBuiltinVecLightColor0Forward), Vector4f(0, 0, 0, 0), "colour held off");
}

TEST_F(SkyboxSunTest, WithoutASunTheSkyGetsBlackLightFromAhead)
{
    Skybox::SetupSun(*m_Camera, *GetGfxDevice());
    ExpectVector(DeviceVector(kBuiltinVecWorldSpaceLightPos0), Vector4f(0, 0, -1, 0), "direction");
    ExpectVector(DeviceVector(kBuiltinVecLightColor0Forward), Vector4f(0, 0, 0, 0), "colour");
}

}
