/*
 * Builds and tears down what renderer tests share: job queue, update manager, renderer scene and
 * test renderers, plus a shader with its own build hooks. The environment's constructor fills in
 * only what the process lacks and sets a flag for each piece, and the destructor undoes just the
 * flagged pieces. Renderers are tracked by instance ID, so a test may destroy one early. The
 * shader helper swaps process-wide hooks, so its lifetimes must nest.
 */
#include "Runtime/Graphics/Tests/RendererTestSupport.h"

#include "Runtime/BaseClasses/ObjectSerialize.h"
#include "Runtime/Jobs/Jobs.h"
#include "Runtime/Shaders/IntShader.h"
#include "Runtime/Shaders/Shader.h"

ZELTO_IMPLEMENT_OBJECT_SERIALIZE(TestRenderer)
ZELTO_REGISTER_CLASS(TestRenderer, "TestRenderer", "", 1912201, kTypeNoFlags)

RendererTestEnvironment::RendererTestEnvironment(int workers)
{
    EnsureObjectSystemInitialized();
    if (workers > 0 && GetJobQueue() == nullptr)
    {
        CreateJobQueue("Renderer", "RendererTestWorker", workers, false);
        m_OwnsJobQueue = true;
    }
    if (gRendererUpdateManager == nullptr)
    {
        InitializeRendererUpdateManager();
        m_OwnsManager = true;
    }
    if (!gRendererUpdateManager->GetEntry(TestRenderer::kTestType).registered)
        m_OwnsRegistration = RegisterTransformInfoUpdate(*gRendererUpdateManager, TestRenderer::kTestType);
    // Only the absence is noted here. A scene that turns up later, while tests use the
    // environment, is then destroyed with it.
    m_OwnsScene = GetRendererScenePtr() == nullptr;
}

// Renderers go first, newest to oldest, while the scene and manager still exist. IDs that no
// longer resolve were destroyed by the test and are skipped. Pending removals are then applied
// before the manager and scene go, and the job queue goes last.
RendererTestEnvironment::~RendererTestEnvironment()
{
    for (auto it = m_Renderers.rbegin(); it != m_Renderers.rend(); ++it)
        if (Object* o = Object::IDToPointer(*it))
            Destroy(static_cast<TestRenderer*>(o));
    if (RendererScene* scene = GetRendererScenePtr())
        scene->ApplyPendingAddRemoveNodes();
    if (m_OwnsRegistration && gRendererUpdateManager != nullptr)
        gRendererUpdateManager->UnregisterDispatchUpdate_Internal(TestRenderer::kTestType);
    if (m_OwnsManager)
        CleanupRendererUpdateManager();
    if (m_OwnsScene)
        DestroyRendererScene();
    if (m_OwnsJobQueue)
        DestroyJobQueue();
}

bool RendererTestEnvironment::ThreadedJobs() const { return GetJobQueue() != nullptr; }

// The object is active and the renderer has its defaults and bounds before it is attached, because
// attaching is the step that can put it in the scene.
TestRenderer* RendererTestEnvironment::Make(const char* name, const Vector3f& position)
{
    Transform* transform = m_Factory.MakeWithGameObject(name);
    transform->GetGameObject().SetSelfActive(true);
    transform->SetPosition(position);
    TestRenderer* renderer = Object::Produce<TestRenderer>();
    renderer->Reset();
    renderer->SmartReset();
    renderer->SetLocalAABB(AABB(Vector3f(0, 0, 0), Vector3f(1, 1, 1)));
    transform->GetGameObject().AddComponentInternal(renderer);
    m_Renderers.push_back(renderer->GetInstanceID());
    return renderer;
}

TestRenderer* RendererTestEnvironment::AddTo(TestRenderer& owner)
{
    TestRenderer* renderer = Object::Produce<TestRenderer>();
    renderer->Reset();
    renderer->SmartReset();
    renderer->SetLocalAABB(AABB(Vector3f(0, 0, 0), Vector3f(1, 1, 1)));
    owner.GetGameObject().AddComponentInternal(renderer);
    m_Renderers.push_back(renderer->GetInstanceID());
    return renderer;
}

// Deactivation comes first, while the renderer still has its owner. The component entry is then
// removed so the surviving game object keeps no pointer to the deleted renderer.
void RendererTestEnvironment::Destroy(TestRenderer* renderer)
{
    if (renderer == nullptr)
        return;
    if (GameObject* owner = renderer->GetGameObjectPtr())
    {
        renderer->Deactivate(kWillDestroySingleComponentDeactivate);
        const int index = owner->GetComponentIndex(renderer);
        if (index >= 0)
            owner->RemoveComponentAtIndex(index);
    }
    DestroySingleObject(renderer);
}

// ---- ScopedBuildableShader --------------------------------------------------------------

struct ScopedBuildableShader::Hooks
{
    Shader::RuntimeFormHooks hooks;
};

namespace
{
    ZezadoDad::IntShader* BuildKeepingEmpty(Shader& shader) { return ZezadoDad::IntShader::CreateFromSerializedShader(*shader.GetParsedForm()); }
    void DestroyRuntimeForm(ZezadoDad::IntShader* form) { ZELTO_DELETE(form, kMemShader); }
}

// The current hooks are saved in the initializer, before the body replaces them.
ScopedBuildableShader::ScopedBuildableShader() : m_PreviousHooks(std::make_unique<Hooks>(Hooks{Shader::GetRuntimeFormHooks()}))
{
    EnsureObjectSystemInitialized();
    Shader::RuntimeFormHooks hooks;
    hooks.build = &BuildKeepingEmpty;
    hooks.destroy = &DestroyRuntimeForm;
    Shader::SetRuntimeFormHooks(hooks);
    m_Shader = Object::Produce<Shader>();
    m_Shader->GetParsedForm()->m_Name = "Test/Buildable";
    ZezadoDad::SerializedProperty& color = m_Shader->GetParsedForm()->m_PropInfo.m_Props.emplace_back();
    color.m_Name = "_Color";
    color.m_Type = ZezadoDad::SerializedProperty::kColor;
    m_Shader->CreateFromParsedForm();
}

// The shader is destroyed while the hooks it was built under are still installed; only then do the
// previous ones return.
ScopedBuildableShader::~ScopedBuildableShader()
{
    DestroySingleObject(m_Shader);
    Shader::SetRuntimeFormHooks(m_PreviousHooks->hooks);
}
