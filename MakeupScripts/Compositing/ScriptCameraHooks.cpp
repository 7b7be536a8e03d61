/*
 * Carries two streams of engine events into native compositing code. A camera event reaches
 * CameraHooksScript, then ScriptCameraHooks, which swaps the engine camera for its view and raises
 * CameraCallbacks with it. A component message reaches ScriptBehaviourHost, which passes it to the
 * Behaviour it holds while that is alive and enabled. In both streams a script object holds a raw
 * native pointer that is tested before use and cleared at teardown, so a late event ends there.
 * RegisterCompositingScriptClasses has to run before either script class is instantiated.
 */
#include "MakeupScripts/Compositing/ScriptCameraHooks.h"

#include "MakeupScripts/Compositing/ScriptGraphicsPorts.h"

#include <cstring>
#include <string>

namespace tavrin::compositing
{
namespace
{
// A script exception as "<namespace>.<class>: <message>"; empty for any
// other error.
std::string ScriptErrorText(const std::exception_ptr& error)
{
    // An exception_ptr cannot be inspected directly, so the error is thrown again and sorted by
    // the catch clauses. The pointer must not be null.
    try
    {
        std::rethrow_exception(error);
    }
    catch (const pelmar::ScriptException& e)
    {
        PelmarObject* exception = e.GetObject();
        if (exception == nullptr)
            return {};
        PelmarClass* klass = pelmar_object_get_class(exception);
        std::string text = pelmar_class_get_namespace(klass);
        if (!text.empty())
            text += ".";
        text += pelmar_class_get_name(klass);
        // Walks from the object's own class towards the root and stops at the first class that
        // yields the field. With no such field or a null message the text is the class name alone,
        // "A.B" for class B in namespace A.
        for (PelmarClass* c = klass; c != nullptr; c = pelmar_class_get_parent(c))
            if (PelmarField* field = pelmar_class_get_field_from_name(c, "_message"))
            {
                PelmarString* message = nullptr;
                std::memcpy(&message, reinterpret_cast<char*>(exception) + pelmar_field_get_offset(field), sizeof(message));
                if (message != nullptr)
                {
                    // The UTF-8 buffer is ours to free, once its characters are copied into the
                    // text.
                    char* utf8 = pelmar_string_to_utf8(message);
                    text += ": ";
                    text += utf8;
                    pelmar_free(utf8);
                }
                break;
            }
        return text;
    }
    catch (...)
    {
        return {};
    }
}
} // namespace

void CameraHooksScript::OnPreRender(ZeltoEngine::Camera* camera)
{
    if (m_Native != nullptr)
        m_Native->PreRender(camera);
}

void CameraHooksScript::OnPostRender(ZeltoEngine::Camera* camera)
{
    if (m_Native != nullptr)
        m_Native->PostRender(camera);
}

ScriptCameraHooks::ScriptCameraHooks(ScriptGraphics& graphics, CameraCallbacks& callbacks)
    : m_Graphics(graphics), m_Callbacks(callbacks),
      m_Script(pelmar_object_new(pelmar::RegisteredClass<CameraHooksScript>()))
{
    // The native pointer is set before subscribing, so the first callback already finds its hooks.
    m_Script.As<CameraHooksScript>()->m_Native = this;
    m_Callbacks.SetErrorText(&ScriptErrorText);
    ZeltoEngine::Camera::AddOnPreRender(Callback("OnPreRender"));
    ZeltoEngine::Camera::AddOnPostRender(Callback("OnPostRender"));
}

ScriptCameraHooks::~ScriptCameraHooks()
{
    // The script object forwards nothing from here on, whatever happens to
    // the removal below.
    m_Script.As<CameraHooksScript>()->m_Native = nullptr;
    m_Callbacks.SetErrorText(nullptr);
    // Removal compares target and method, so callbacks made again the same
    // way take the subscriptions out. A destructor raises nothing: a
    // failure leaves a subscription that forwards to no one.
    try
    {
        ZeltoEngine::Camera::RemoveOnPreRender(Callback("OnPreRender"));
        ZeltoEngine::Camera::RemoveOnPostRender(Callback("OnPostRender"));
    }
    catch (const pelmar::ScriptException&)
    {
    }
}

// Builds a new delegate on the script object from the one-parameter method of that name. The name
// has to match one registered in RegisterCompositingScriptClasses.
ZeltoEngine::CameraCallback ScriptCameraHooks::Callback(const char* method) const
{
    return ZeltoEngine::CameraCallback::Create(
        m_Script.Get(), pelmar_class_get_method_from_name(pelmar::RegisteredClass<CameraHooksScript>(), method, 1));
}

void ScriptCameraHooks::PreRender(ZeltoEngine::Camera* camera)
{
    // FindView only looks up. ViewOf here would create a view for every camera that renders.
    if (ScriptCamera* view = m_Graphics.FindView(camera))
        m_Callbacks.RaisePreRender(view);
}

void ScriptCameraHooks::PostRender(ZeltoEngine::Camera* camera)
{
    if (ScriptCamera* view = m_Graphics.FindView(camera))
        m_Callbacks.RaisePostRender(view);
}

void ScriptBehaviourHost::Attach(std::unique_ptr<Behaviour> behaviour, SceneObject& object, bool active)
{
    if (m_Behaviour != nullptr)
        pelmar::Throw("InvalidOperationException", "The host already carries a behaviour.");
    // The script object holds a plain pointer, so ownership leaves the unique_ptr here and is
    // taken back in OnDestroy.
    m_Behaviour = behaviour.release();
    m_Behaviour->BindTo(object);
    m_Active = active;
    m_Behaviour->Awake();
    // Running is asked after Awake, which may itself have disabled or destroyed the behaviour.
    if (active && Running())
        m_Behaviour->OnEnable();
}

void ScriptBehaviourHost::OnEnable()
{
    m_Active = true;
    if (Running())
        m_Behaviour->OnEnable();
}

void ScriptBehaviourHost::Start()
{
    if (Running())
        m_Behaviour->Start();
}

void ScriptBehaviourHost::Update()
{
    if (Running())
        m_Behaviour->Update();
}

void ScriptBehaviourHost::LateUpdate()
{
    if (Running())
        m_Behaviour->LateUpdate();
}

void ScriptBehaviourHost::OnDisable()
{
    // The flag drops even when the behaviour is not running, and the old value decides on
    // forwarding: two OnDisable messages in a row reach the behaviour at most once.
    const bool wasActive = m_Active;
    m_Active = false;
    if (wasActive && Running())
        m_Behaviour->OnDisable();
}

void ScriptBehaviourHost::OnDestroy()
{
    Behaviour* behaviour = m_Behaviour;
    if (behaviour == nullptr)
        return;
    m_Behaviour = nullptr;
    // The pointer is cleared first: whatever the behaviour's OnDestroy does
    // to the scene, no message reaches it twice.
    std::unique_ptr<Behaviour> owned(behaviour);
    // A behaviour already marked destroyed gets no second OnDestroy, but its memory is still
    // handed over below.
    if (owned->IsAlive())
    {
        owned->MarkDestroyed();
        owned->OnDestroy();
    }
    // Its memory stays with its object's view (see ScriptGameObject::Retire).
    if (auto* view = dynamic_cast<ScriptGameObject*>(&owned->GetGameObject()))
        view->Retire(std::move(owned));
}

void ScriptBehaviourHost::OnPreCull()
{
    if (Running())
        m_Behaviour->OnPreCull();
}

void ScriptBehaviourHost::OnPostRender()
{
    if (Running())
        m_Behaviour->OnPostRender();
}

void RegisterCompositingScriptClasses(pelmar::Registration& registration)
{
    registration.Class<CameraHooksScript>()
        .Native(PELMAR_NATIVE_MEMBER(CameraHooksScript, m_Native))
        .Method<&CameraHooksScript::OnPreRender>("OnPreRender")
        .Method<&CameraHooksScript::OnPostRender>("OnPostRender");
    // These strings are the message names the host answers to. Attach is absent because native
    // code calls it directly.
    registration.Class<ScriptBehaviourHost>()
        .Native(PELMAR_NATIVE_MEMBER(ScriptBehaviourHost, m_Behaviour))
        .Native(PELMAR_NATIVE_MEMBER(ScriptBehaviourHost, m_Active))
        .Method<&ScriptBehaviourHost::OnEnable>("OnEnable")
        .Method<&ScriptBehaviourHost::Start>("Start")
        .Method<&ScriptBehaviourHost::Update>("Update")
        .Method<&ScriptBehaviourHost::LateUpdate>("LateUpdate")
        .Method<&ScriptBehaviourHost::OnDisable>("OnDisable")
        .Method<&ScriptBehaviourHost::OnDestroy>("OnDestroy")
        .Method<&ScriptBehaviourHost::OnPreCull>("OnPreCull")
        .Method<&ScriptBehaviourHost::OnPostRender>("OnPostRender");
}
} // namespace tavrin::compositing
