// The forward loop under lights, on the recording device: a camera culls
// its lights, objects take their lights blocks, and the "FORWARDADD" pass is
// drawn once per pixel light that reaches the object (none without lights,
// as in the makeup scene).
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderLoops/ForwardShaderRenderLoop.h"
#include "Runtime/Camera/ForwardLights.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Camera/Tests/CameraTestSupport.h"
#include "Runtime/Camera/Tests/FrameSceneTestSupport.h"
#include "Runtime/Camera/Tests/LightTestSupport.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Graphics/LightmapSettings.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Graphics/ObjectShaderSetup.h"
#include "Runtime/Graphics/MeshRenderer.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Tests/RendererTestSupport.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Tests/PackedShaderFixture.h"
#include "Runtime/Shaders/Tests/ScopedSharedPassContext.h"
#include "Runtime/Transform/Transform.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace ForwardLightsLoopTestsFile
{

// Renders small scenes of quads through the forward loop on the recording device and checks the
// lighting by counting draw calls. SetUp makes one orthographic camera on a 32x32 target, one
// material and one mesh; a test adds quads and lights, calls RenderFrame and compares Draws with
// the expected passes. Since quads share material and mesh, a changed count comes from the lights:
// unlit quads batch together, while quads with additive passes draw one by one.
class ForwardLightsLoopTest : public shadertest::PackedShaderTest
{
protected:
    // When an ASSERT fails here, gtest skips the test body but still runs TearDown, so everything
    // torn down there has to tolerate being empty; reset() on an empty optional or unique_ptr does
    // nothing.
    void SetUp() override
    {
        PackedShaderTest::SetUp();
        ASSERT_TRUE(UseTestShaderPack());
        m_PassContext.emplace();
        m_Env = std::make_unique<RendererTestEnvironment>(2);
        m_Shader = Load("Hidden/Test/Forward Lit");
        ASSERT_NE(nullptr, m_Shader);
        m_Shader->AwakeFromLoad(kDefaultAwakeFromLoad);
        m_Quad = m_Scene.MakeQuad();
        m_Target = m_Scene.MakeTarget(32, 32);
        ASSERT_NE(nullptr, m_Target);
        ASSERT_NE(nullptr, framescenetestsupport::MakeOrthoCamera(m_Cameras, m_Target));
        m_Loop.emplace(m_Hooks);
        m_Material = m_Scene.MakeMaterial(m_Shader);
    }

    // Takes things down from user to used: the loop before the scene it draws, renderers before
    // the material and mesh they point to, and lights and cameras while the renderer environment
    // still exists.
    void TearDown() override
    {
        m_Loop.reset();
        m_Scene.DestroyRenderers();
        m_Lights.DestroyAll();
        m_Cameras.DestroyAll();
        m_Env.reset();
        m_Scene.DestroyObjects();
        m_PassContext.reset();
        PackedShaderTest::TearDown();
    }

    void AddQuad(float x, float y, float z)
    {
        m_Scene.AddRenderer(m_Material, m_Quad, Vector3f(x, y, z), Vector3f(0.4f, 0.4f, 1));
    }

    // Important mode makes the light a pixel light whatever the pixel light maximum is, so on the
    // forward path each light made here that reaches a quad costs one additive draw.
    Light* AddPointLight(const Vector3f& position, float range)
    {
        Light* light = m_Lights.Make("Point", kLightPoint, position);
        light->SetRange(range);
        light->SetRenderMode(kLightRenderModeImportant);
        return light;
    }

    void RenderFrame()
    {
        // Clearing first limits Draws to the latest frame, which the tests that render several
        // times depend on.
        Recorder().ClearCalls();
        GetRenderManager().RenderOffscreenCameras();
    }
    size_t Draws() { return Recorder().CountCalls("DrawBuffers"); }

    lighttestsupport::ScopedLightManager m_Manager;
    lighttestsupport::LightMaker m_Lights;
    cameratestsupport::ScopedCameraEnvironment m_CameraEnvironment;
    cameratestsupport::ScopedRenderManagerHooks m_Hooks;
    cameratestsupport::CameraMaker m_Cameras;
    std::unique_ptr<RendererTestEnvironment> m_Env;
    // Has to stay declared above m_Scene, whose initializer takes it; members are built in
    // declaration order and destroyed in reverse.
    TransformFactory m_Transforms;
    framescenetestsupport::SceneObjects m_Scene{m_Transforms};
    std::optional<framescenetestsupport::ScopedForwardLoop> m_Loop;
    Shader* m_Shader = nullptr;
    Material* m_Material = nullptr;
    Mesh* m_Quad = nullptr;
    RenderTexture* m_Target = nullptr;
    std::optional<shadertest::ScopedSharedPassContext> m_PassContext;
};

TEST_F(ForwardLightsLoopTest, ARealtimeLightmappedObjectDrawsWithTheAtlasOfTheSettingsInForce)
{
    // Lightmap settings in force whose realtime atlas 0 has known textures.
    LightmapSettings* settings = Object::Produce<LightmapSettings>();
    settings->Reset();
    // The previous manager is kept so it can be put back at the end; the checks in between are
    // EXPECTs, which let the restoring code run even when they fail.
    Object* previous = GetManagerPtrFromContext(ManagerContext::kLightmapSettings);
    SetManagerPtrInContext(ManagerContext::kLightmapSettings, settings);
    RealtimeLightmapIDData ids;
    ids.m_Irradiance.m_ID = 4242;
    ids.m_Directionality.m_ID = 4343;
    settings->SetDynamicGILightmapTextures(&ids, 1);
    MeshRenderer* renderer = m_Scene.AddRenderer(m_Material, m_Quad, Vector3f(0, 0, 5), Vector3f(0.4f, 0.4f, 1));
    // Index 0 selects the first and sole entry of the array passed to
    // SetDynamicGILightmapTextures.
    renderer->GetWritableRendererData().dynamicLightmapIndex = 0;
    RenderFrame();
    EXPECT_EQ(1u, Draws());
    // The device keeps the parameter values of the last draw, and this frame has just one, so the
    // value read here belongs to the lightmapped quad.
    EXPECT_EQ(4242u, GetGfxDevice()->GetBuiltinParamValues().GetTexEnvParam(kBuiltinTexDynamicLightmap).textureID.m_ID)
        << "the loop's tables, taken when it began, name the realtime atlas";
    // The context must stop pointing to these settings before they are destroyed below.
    SetManagerPtrInContext(ManagerContext::kLightmapSettings, previous);
    m_Scene.DestroyRenderers();
    DestroySingleObject(settings);
}

TEST_F(ForwardLightsLoopTest, WithoutLightsOnlyTheBasePassDraws)
{
    AddQuad(-0.5f, 0, 5);
    AddQuad(0.5f, 0, 5);
    RenderFrame();
    EXPECT_EQ(1u, Draws()) << "both quads in one base-pass batch, no additive pass";
}

TEST_F(ForwardLightsLoopTest, EachPixelLightAddsOneDrawToTheObjectsItReaches)
{
    AddQuad(-0.5f, 0, 5);
    AddQuad(0.5f, 0, 5);
    // The directional light is applied in the base pass, so it adds nothing to the draw count.
    m_Lights.Make("Sun", kLightDirectional);
    AddPointLight(Vector3f(-0.5f, 0, 4.6f), 0.6f);  // the left quad only
    // This light is about 0.32 from the left quad's centre, inside its range of 0.5, but more than
    // 1 from the right quad's centre.
    AddPointLight(Vector3f(-0.5f, 0.1f, 4.7f), 0.5f);
    RenderFrame();
    // Base pass: the left quad, which has more than one pass now, draws
    // alone, the right one too; the left quad's two pixel lights add one
    // draw each; the right one is beyond both lights.
    EXPECT_EQ(4u, Draws());

    // The sun goes as well, so the lights added below work without a main light. With no additive
    // passes left, the two quads batch again.
    m_Lights.DestroyAll();
    RenderFrame();
    EXPECT_EQ(1u, Draws()) << "lights gone, the additive draws go too";

    // Lights that reach both quads: two base draws and two additive each;
    // lights that reach neither: one base batch.
    AddPointLight(Vector3f(0, 0, 4.8f), 2.0f);
    AddPointLight(Vector3f(0, 0.2f, 4.8f), 2.0f);
    RenderFrame();
    EXPECT_EQ(6u, Draws());
    m_Lights.DestroyAll();
    // The light's sphere spans y from 0.6 to 1.0, above both quads, which are centred at y = 0.
    AddPointLight(Vector3f(0, 0.8f, 4.8f), 0.2f);
    RenderFrame();
    EXPECT_EQ(1u, Draws());
}

TEST_F(ForwardLightsLoopTest, TheVertexLitPathTakesUpToEightLightsPerObject)
{
    // The fixture's forward camera has to go, or it would render into the same target and add its
    // own draws to the count.
    m_Cameras.DestroyAll();
    Camera* camera = m_Cameras.Make("Vertex lit");
    ASSERT_NE(nullptr, camera);
    camera->SetOrthographic(true);
    camera->SetOrthographicSize(1.0f);
    camera->SetNear(0.1f);
    camera->SetFar(20.0f);
    camera->SetRenderingPath(0);
    camera->SetTargetTexture(m_Target);
    AddQuad(0, 0, 5);
    // A reference to the device's live values, so the same variable shows the new state after each
    // RenderFrame.
    const BuiltinShaderParamValues& values = GetGfxDevice()->GetBuiltinParamValues();
    const BuiltinShaderVectorParam params = BuiltinShaderVectorParam(kBuiltinVecVertexLightParams);

    RenderFrame();
    EXPECT_EQ(1u, Draws());
    EXPECT_EQ(Vector4f(0, 0, 1, 0), values.GetVectorParam(params)) << "no lights";

    // The lights stand at x = 0 to 0.45, half a unit in front of the quad with range 2, so all ten
    // reach it. They are marked important, yet this path gives them no additive draws.
    for (int i = 0; i < 10; ++i)
        AddPointLight(Vector3f(0.05f * float(i), 0, 4.5f), 2.0f);
    RenderFrame();
    EXPECT_EQ(1u, Draws()) << "one VERTEX pass, no additive draws";
    EXPECT_EQ(Vector4f(8, 0, 1, 0), values.GetVectorParam(params)) << "eight of ten lights";
    // Slot 7 is the last of the eight; an unused slot holds w = 0, so w = 1 shows that a point
    // light filled it.
    EXPECT_EQ(1.0f, values.GetVectorParam(BuiltinShaderVectorParam(kBuiltinVecLightPosition0 + 7)).w) << "a point light's position";
}

} // namespace ForwardLightsLoopTestsFile
