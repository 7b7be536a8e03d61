// Renderer changes made from a camera's "OnPreRender", drawn on the OpenGL
// ES device (Mesa) by the render manager's own camera loop and services:
// the scene is locked while the handlers run, so a renderer they enable
// joins the scene when that camera is done and is drawn from the next
// camera on; a renderer they move was already culled where it stood, and
// the renderer update that follows the handlers makes the camera draw it
// where it moved.
//
// It makes its own scene, cameras and render manager services on purpose:
// it looks at the renderer scene's lock from inside the handler (the
// enabled renderer is not yet in the scene while "OnPreRender" runs) and
// at the waiting addition applied at the camera's end, which a script
// cannot observe. The same changes made by a script, in a scene started
// the host's way, are checked by the player tests' rendered scene.
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/Tests/CameraTestSupport.h"
#include "Runtime/Camera/Tests/FrameSceneTestSupport.h"
#include "Runtime/Graphics/MeshRenderer.h"
#include "Runtime/Graphics/Tests/RenderTextureGLESFixture.h"
#include "Runtime/Graphics/Tests/RendererTestSupport.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Tests/PackedShaderFixture.h"
#include "Runtime/Shaders/Tests/PackedShaderLoading.h"
#include "Runtime/Shaders/Tests/ScopedSharedPassContext.h"
#include "Runtime/Transform/Transform.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>

// A component on a camera's game object that runs an action from its
// "OnPreRender".
class PreRenderAction : public Zelto::Component
{
    ZELTO_DECLARE_OBJECT(PreRenderAction, Zelto::Component)
public:
    PreRenderAction(MemLabelId label, ObjectCreationMode mode) : Zelto::Component(label, mode) {}
    static void InitializeClass()
    {
        RegisterMessageMethod<PreRenderAction, &PreRenderAction::OnPreRender>(*MessageIdentifier::Find("OnPreRender"));
    }
    void OnPreRender(MessageData&)
    {
        ++heard;
        if (action)
            action();
    }
    int heard = 0;
    std::function<void()> action;
};

ZELTO_IMPLEMENT_OBJECT_SERIALIZE(PreRenderAction)
ZELTO_REGISTER_CLASS(PreRenderAction, "PreRenderAction", "", 1960103, kTypeHasInitializeClass)

// Its own namespace: test files share translation units in unity builds.
namespace PreRenderChangesGLESTestsFile
{

using framescenetestsupport::StoredBytes;

constexpr int kSize = 32;
const ColorRGBAf kBackground(0.1f, 0.1f, 0.14f, 1.0f);
const ColorRGBAf kRed(1, 0, 0, 1), kGreen(0, 1, 0, 1);

class PreRenderChangesGLESTest : public rendertexturegles::RenderTextureGLESTest
{
protected:
    void SetUp() override
    {
        RenderTextureGLESTest::SetUp();
        if (HasFatalFailure())
            return;
        m_Shaders.emplace();
        AdoptDeviceProgramTypes();
        m_PassContext.emplace();
        m_Env = std::make_unique<RendererTestEnvironment>(2);  // culling runs on jobs
        m_Loop.emplace(m_Hooks);
        const RenderManagerHooks& hooks = RenderManager::GetHooks();
        ASSERT_NE(hooks.beginCameraRender, nullptr) << "the render manager starts with the renderer scene's services";
        ASSERT_NE(hooks.applyPendingAddRemoveNodes, nullptr);
        ASSERT_NE(hooks.updateAllRenderers, nullptr);
    }

    void TearDown() override
    {
        if (m_Action != nullptr)
        {
            GameObject& owner = m_Action->GetGameObject();
            owner.RemoveComponentAtIndex(owner.GetComponentIndex(m_Action));
            DestroySingleObject(m_Action);
        }
        RenderTexture::SetActive(nullptr);  // the read-back left a target active
        m_Loop.reset();
        m_Scene.DestroyRenderers();
        m_Cameras.DestroyAll();
        m_Env.reset();
        m_Scene.DestroyObjects();
        m_Shaders.reset();
        m_PassContext.reset();
        RenderTextureGLESTest::TearDown();
    }

    // An orthographic camera of depth `depth` drawing into a new target,
    // cleared to the background.
    Camera* MakeCamera(const char* name, float depth, RenderTexture*& target)
    {
        target = m_Scene.MakeTarget(kSize, kSize);
        if (target == nullptr)
            return nullptr;
        Camera* camera = framescenetestsupport::MakeOrthoCamera(m_Cameras, target, name);
        if (camera == nullptr)
            return nullptr;
        camera->SetDepth(depth);
        camera->SetBackgroundColor(kBackground);
        return camera;
    }

    void ExpectAt(const framescenetestsupport::FramePixels& frame, float x, float y, const ColorRGBAf& expected, const char* what)
    {
        const std::array<int, 3> got = frame.At(x, y);
        const std::array<int, 3> want = StoredBytes(expected);
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(want[c], got[c], 2) << what << " channel " << c << " got " << got[0] << "," << got[1] << "," << got[2];
    }

    shadertest::ScopedBuiltinParamNames m_Names;
    std::optional<shadertest::ScopedPackedShaders> m_Shaders;
    std::optional<shadertest::ScopedSharedPassContext> m_PassContext;
    cameratestsupport::ScopedCameraEnvironment m_CameraEnvironment;
    cameratestsupport::ScopedRenderManagerHooks m_Hooks;
    cameratestsupport::CameraMaker m_Cameras;
    std::unique_ptr<RendererTestEnvironment> m_Env;
    TransformFactory m_Transforms;
    framescenetestsupport::SceneObjects m_Scene{m_Transforms};
    std::optional<framescenetestsupport::ScopedForwardLoop> m_Loop;
    PreRenderAction* m_Action = nullptr;
};

// The first camera's "OnPreRender" enables a red quad on the left and moves
// a green quad from the bottom right to the top right. The first camera
// draws the green quad where it moved and not yet the red one (it joins the
// scene once that camera is done); the second camera, in the same frame,
// draws both; in the next frame the first camera draws both as well.
TEST_F(PreRenderChangesGLESTest, AnEnabledRendererIsDrawnFromTheNextCameraAndAMovedOneWhereItMoved)
{
    std::optional<ShaderPackShader> description = shadertest::CopyPackedShaderDescription("Hidden/Internal-Colored");
    ASSERT_TRUE(description.has_value());
    Shader* shader = m_Shaders->Load(*description);
    ASSERT_TRUE(shader != nullptr && shader->IsSupported());
    Mesh* quad = m_Scene.MakeQuad(1.0f, framescenetestsupport::QuadExtras::kWhiteColors);
    MeshRenderer* late = m_Scene.AddRendererCovering(m_Scene.MakeMaterial(shader, kRed), quad, -1.0f, -0.2f, -0.5f, 0.5f, 5.0f);
    late->SetEnabled(false);
    ASSERT_FALSE(late->IsInScene());
    MeshRenderer* mover = m_Scene.AddRendererCovering(m_Scene.MakeMaterial(shader, kGreen), quad, 0.2f, 1.0f, -1.0f, -0.2f, 5.0f);

    RenderTexture* firstTarget = nullptr;
    RenderTexture* secondTarget = nullptr;
    Camera* first = MakeCamera("First", 0.0f, firstTarget);
    Camera* second = MakeCamera("Second", 1.0f, secondTarget);
    ASSERT_TRUE(first != nullptr && second != nullptr);
    m_Action = Object::Produce<PreRenderAction>();
    first->GetGameObject().AddComponentInternal(m_Action);
    bool lockedWhenEnabled = false;
    m_Action->action = [&] {
        if (m_Action->heard != 1)
            return;  // the first frame only
        late->SetEnabled(true);
        lockedWhenEnabled = !late->IsInScene();
        mover->GetTransform()->SetPosition(Vector3f(0.6f, 0.6f, 5.0f));
    };

    GetRenderManager().RenderOffscreenCameras();
    EXPECT_EQ(1, m_Action->heard);
    EXPECT_TRUE(lockedWhenEnabled) << "the scene is locked while OnPreRender runs";
    EXPECT_TRUE(late->IsInScene()) << "the camera's end applies the waiting addition";

    framescenetestsupport::FramePixels frame;
    ASSERT_TRUE(frame.ReadBack(*m_Device, firstTarget, kSize));
    ExpectAt(frame, -0.6f, 0.0f, kBackground, "first camera: the enabled quad is not drawn yet");
    ExpectAt(frame, 0.6f, 0.6f, kGreen, "first camera: the moved quad where it moved");
    ExpectAt(frame, 0.6f, -0.6f, kBackground, "first camera: not where the quad was culled");
    ASSERT_TRUE(frame.ReadBack(*m_Device, secondTarget, kSize));
    ExpectAt(frame, -0.6f, 0.0f, kRed, "second camera: the enabled quad");
    ExpectAt(frame, 0.6f, 0.6f, kGreen, "second camera: the moved quad");
    ExpectAt(frame, 0.6f, -0.6f, kBackground, "second camera: the quad's old place");

    GetRenderManager().RenderOffscreenCameras();
    EXPECT_EQ(2, m_Action->heard);
    ASSERT_TRUE(frame.ReadBack(*m_Device, firstTarget, kSize));
    ExpectAt(frame, -0.6f, 0.0f, kRed, "next frame, first camera: the enabled quad");
    ExpectAt(frame, 0.6f, 0.6f, kGreen, "next frame, first camera: the moved quad");
}

}  // namespace PreRenderChangesGLESTestsFile
