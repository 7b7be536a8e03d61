// The demo's script assembly, "DemoScripts.dll": three behaviours that the
// data folder's first scene carries, written against the core module's
// script classes. Each prints what it sees through the engine's log and
// records its life-cycle calls in the host's event log.
//
//   Tavrin.Demo.Greeter       on "Script Host": looks at its game object,
//                             its transform and children, finds
//                             "Spinning Anchor" by name, and reports the
//                             anchor's rotation every frame.
//   Tavrin.Demo.Spinner       on "Spinning Anchor" (execution order -50):
//                             turns its transform 15 degrees about y each
//                             Update.
//   Tavrin.Demo.HostListener  on "Script Host": receives the host message
//                             "OnHostMessage".
//
// The Greeter's first Awake also listens to SceneManager.sceneLoaded and
// activeSceneChanged and prints each finished load ("scene loaded: mode 2")
// and each change of the active scene.
//
// Events go to the internal call "Tavrin.Demo.EventLog::Record", which the
// host registers; lines to "ZeltoEngine.DebugLogHandler::Internal_Log".
// Like every script assembly it links the script runtime only.
#include "Platform/Pelmar/ScriptString.h"
#include "ScriptAPI/CoreModule/CoreModuleClasses.h"
#include "ScriptAPI/CoreModule/CoreModuleServices.h"

#include <cmath>
#include <cstdio>
#include <string>

namespace demo
{
using ZeltoEngine::GameObject;
using ZeltoEngine::Object;
using ZeltoEngine::Quaternion;
using ZeltoEngine::RediZizudezor;
using ZeltoEngine::Transform;
using ZeltoEngine::Vector3;

void Record(const std::string& event)
{
    static pelmar::InternalCall<void(PelmarString*)> s_Record("Tavrin.Demo.EventLog::Record(System.String)");
    s_Record(pelmar::NewString(event));
}

// A plain log line (no stack trace) with the behaviour as its context.
void Print(Object* context, const std::string& line)
{
    constexpr int32_t kLogTypeLog = 3;
    constexpr int32_t kLogOptionNoStacktrace = 1;
    static pelmar::InternalCall<void(int32_t, int32_t, PelmarString*, PelmarObject*)> s_Log(
        "ZeltoEngine.DebugLogHandler::Internal_Log(ZeltoEngine.LogType,ZeltoEngine.LogOption,System.String,ZeltoEngine.Object)");
    s_Log(kLogTypeLog, kLogOptionNoStacktrace, pelmar::NewString(line), context != nullptr ? context->Self() : nullptr);
}

std::string NameOf(Object* object)
{
    return Object::IsTrue(object) ? pelmar::ToUtf8(object->GetName()) : std::string("(none)");
}

std::string Text(Vector3 v)
{
    char text[96];
    std::snprintf(text, sizeof(text), "(%.2f, %.2f, %.2f)", v.x, v.y, v.z);
    return text;
}

// The angle about y of a rotation that turns about y only, in degrees.
float YawDegrees(Quaternion q)
{
    return 2.0f * std::atan2(q.y, q.w) * 57.29578f;
}

// What every demo behaviour shares: its class name for the log, and the
// events of its life cycle.
template<class Self>
struct Lifecycle
{
    static void Event(Self* self, const char* event, const std::string& detail = {})
    {
        GameObject* owner = self->base.GetGameObject();
        Record(std::string(Self::kShortName) + "." + event + " (" + NameOf(&owner->base) + ")" + (detail.empty() ? "" : " " + detail));
    }
};

// Hears the scene manager's finished loads.
void OnSceneLoaded(ZeltoEngine::Scene scene, int32_t mode)
{
    Record("SceneManager.sceneLoaded");
    Print(nullptr, std::string("scene loaded: mode ") + std::to_string(mode) + (scene.m_Handle != 0 ? "" : " (no scene handle)"));
}

// Hears the scene manager's changes of the active scene.
void OnActiveSceneChanged(ZeltoEngine::Scene previous, ZeltoEngine::Scene next)
{
    Print(nullptr, std::string("active scene changed: from ") + (previous.m_Handle != 0 ? "a scene" : "none") + " to " +
                       (next.m_Handle != 0 ? "a scene" : "none"));
}

void ListenToSceneLoads()
{
    static bool s_Listening = false;
    if (s_Listening)
        return;
    s_Listening = true;
    auto& statics = pelmar::Statics<ZeltoEngine::SceneManager>();
    const auto handler = pelmar::ActionRef<ZeltoEngine::Scene, int32_t>::FromFunctionPointer(&OnSceneLoaded);
    pelmar::StoreReference(nullptr, &statics.sceneLoaded, pelmar::DelegateCombine(statics.sceneLoaded.Get(), handler.Get()));
    const auto activeHandler = pelmar::ActionRef<ZeltoEngine::Scene, ZeltoEngine::Scene>::FromFunctionPointer(&OnActiveSceneChanged);
    pelmar::StoreReference(nullptr, &statics.activeSceneChanged,
                           pelmar::DelegateCombine(statics.activeSceneChanged.Get(), activeHandler.Get()));
}

struct Greeter
{
    static constexpr const char* kScriptName = "Tavrin.Demo.Greeter";
    static constexpr const char* kShortName = "Greeter";
    using Parent = RediZizudezor;
    RediZizudezor base;
    int32_t m_Frames;
    Transform* m_Anchor;

    void Awake()
    {
        Lifecycle<Greeter>::Event(this, "Awake");
        ListenToSceneLoads();
        GameObject* owner = base.GetGameObject();
        Transform* transform = base.GetTransform();
        std::string children;
        for (int32_t i = 0; i < transform->GetChildCount(); ++i)
            children += (i ? ", " : "") + NameOf(&transform->GetChild(i)->base.base);
        Print(&base.base.base.base, "Greeter: I am on \"" + NameOf(&owner->base) + "\" at " + Text(transform->GetPosition()) + ", children: " +
                                        (children.empty() ? "none" : children));
    }
    void OnEnable() { Lifecycle<Greeter>::Event(this, "OnEnable"); }
    void Start()
    {
        Lifecycle<Greeter>::Event(this, "Start");
        GameObject* anchor = GameObject::Find(pelmar::NewString("Spinning Anchor"));
        m_Anchor = Object::IsTrue(&anchor->base) ? anchor->GetTransform() : nullptr;
        Print(&base.base.base.base, "Greeter: found \"" + NameOf(anchor != nullptr ? &anchor->base : nullptr) + "\"" +
                                        (m_Anchor != nullptr ? " at " + Text(m_Anchor->GetPosition()) : std::string()));
    }
    void Update()
    {
        ++m_Frames;
        const float yaw = m_Anchor != nullptr && Object::IsTrue(&m_Anchor->base.base) ? YawDegrees(m_Anchor->GetLocalRotation()) : 0.0f;
        char detail[64];
        std::snprintf(detail, sizeof(detail), "frame %d, anchor at %.0f degrees", m_Frames, yaw);
        Lifecycle<Greeter>::Event(this, "Update", detail);
        Print(&base.base.base.base, std::string("Greeter: ") + detail);
    }
    void LateUpdate() { Lifecycle<Greeter>::Event(this, "LateUpdate", "frame " + std::to_string(m_Frames)); }
    void OnDisable() { Lifecycle<Greeter>::Event(this, "OnDisable"); }
    void OnDestroy() { Lifecycle<Greeter>::Event(this, "OnDestroy"); }
};

struct Spinner
{
    static constexpr const char* kScriptName = "Tavrin.Demo.Spinner";
    static constexpr const char* kShortName = "Spinner";
    using Parent = RediZizudezor;
    RediZizudezor base;
    int32_t m_Frames;
    float m_Degrees;

    void Awake()
    {
        Lifecycle<Spinner>::Event(this, "Awake");
        Transform* transform = base.GetTransform();
        Print(&base.base.base.base, "Spinner: turning \"" + NameOf(&base.GetGameObject()->base) + "\" at " + Text(transform->GetPosition()) +
                                        " (local " + Text(transform->GetLocalPosition()) + ")");
    }
    void OnEnable() { Lifecycle<Spinner>::Event(this, "OnEnable"); }
    void Start() { Lifecycle<Spinner>::Event(this, "Start"); }
    void Update()
    {
        ++m_Frames;
        m_Degrees += 15.0f;
        base.GetTransform()->SetLocalRotation(Quaternion::Euler(Vector3{0.0f, m_Degrees, 0.0f}));
        Lifecycle<Spinner>::Event(this, "Update", "frame " + std::to_string(m_Frames) + ", turned to " + std::to_string(int(m_Degrees)));
    }
    void LateUpdate() { Lifecycle<Spinner>::Event(this, "LateUpdate", "frame " + std::to_string(m_Frames)); }
    void OnDisable() { Lifecycle<Spinner>::Event(this, "OnDisable"); }
    void OnDestroy() { Lifecycle<Spinner>::Event(this, "OnDestroy"); }
};

struct HostListener
{
    static constexpr const char* kScriptName = "Tavrin.Demo.HostListener";
    static constexpr const char* kShortName = "HostListener";
    using Parent = RediZizudezor;
    RediZizudezor base;
    int32_t m_Frames;

    void Awake() { Lifecycle<HostListener>::Event(this, "Awake"); }
    void OnEnable() { Lifecycle<HostListener>::Event(this, "OnEnable"); }
    void Start() { Lifecycle<HostListener>::Event(this, "Start"); }
    void Update()
    {
        ++m_Frames;
        Lifecycle<HostListener>::Event(this, "Update", "frame " + std::to_string(m_Frames));
    }
    void OnHostMessage(PelmarString* message)
    {
        const std::string text = message != nullptr ? pelmar::ToUtf8(message) : std::string();
        Lifecycle<HostListener>::Event(this, "OnHostMessage", "\"" + text + "\" after frame " + std::to_string(m_Frames));
        Print(&base.base.base.base, "HostListener: the host says \"" + text + "\"");
    }
    void OnDisable() { Lifecycle<HostListener>::Event(this, "OnDisable"); }
    void OnDestroy() { Lifecycle<HostListener>::Event(this, "OnDestroy"); }
};
} // namespace demo

namespace
{
// The life-cycle methods every demo behaviour has.
template<class T>
pelmar::ClassBuilder<T>& LifecycleMethods(pelmar::ClassBuilder<T>& builder)
{
    return builder.template Method<&T::Awake>("Awake")
        .template Method<&T::OnEnable>("OnEnable")
        .template Method<&T::Start>("Start")
        .template Method<&T::Update>("Update")
        .template Method<&T::OnDisable>("OnDisable")
        .template Method<&T::OnDestroy>("OnDestroy");
}
}

extern "C" __attribute__((visibility("default"))) int pelmar_assembly_register(PelmarImage* image)
{
    using namespace demo;
    constexpr uint32_t kPrivate = PELMAR_FIELD_ATTR_PRIVATE;
    pelmar::Registration registration(image);
    if (!ZeltoEngine::ImportCoreModuleClasses(registration))
        return registration.Result();
    PelmarAssembly* core = pelmar_domain_assembly_open(pelmar_domain_get(), "ZeltoEngine.CoreModule.dll");
    if (!registration.Import<ZeltoEngine::Scene>(pelmar_assembly_get_image(core)) ||
        !registration.Import<ZeltoEngine::SceneManager>(pelmar_assembly_get_image(core)))
        return registration.Result();
    LifecycleMethods<Greeter>(registration.Class<Greeter>()
                                  .Field(PELMAR_MEMBER(Greeter, m_Frames), kPrivate)
                                  .Field(PELMAR_MEMBER(Greeter, m_Anchor), kPrivate))
        .Method<&Greeter::LateUpdate>("LateUpdate");
    LifecycleMethods<Spinner>(registration.Class<Spinner>()
                                  .Field(PELMAR_MEMBER(Spinner, m_Frames), kPrivate)
                                  .Field(PELMAR_MEMBER(Spinner, m_Degrees), kPrivate))
        .Method<&Spinner::LateUpdate>("LateUpdate");
    LifecycleMethods<HostListener>(registration.Class<HostListener>().Field(PELMAR_MEMBER(HostListener, m_Frames), kPrivate))
        .Method<&HostListener::OnHostMessage>("OnHostMessage");
    return registration.Result();
}
