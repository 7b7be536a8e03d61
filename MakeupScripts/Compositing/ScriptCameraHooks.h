#pragma once
// The engine's camera callbacks reaching the compositing: ScriptCameraHooks
// subscribes to the script camera's static onPreRender and onPostRender
// for its lifetime and raises the compositing's CameraCallbacks with the
// camera's view from ScriptGraphics. Cameras the compositing never asked
// for (no view) are passed over: no pass of the compositing renders with
// them.
//
// ScriptBehaviourHost is the script component that carries one of the
// compositing's Behaviours on a game object and forwards the engine's
// messages to it (OnEnable, Start, Update, LateUpdate, OnDisable,
// OnDestroy, OnPreCull, OnPostRender). Awake is not forwarded: the engine
// sends it while the component is being added, before the behaviour is
// attached, so Attach runs the behaviour's Awake (and OnEnable when the
// host is active and enabled) itself. OnDestroy forwards and then deletes
// the behaviour; a disabled behaviour gets no update or camera messages.
//
// The script classes ("Tavrin.CompositingCameraHooks",
// "Tavrin.CompositingBehaviourHost") are registered with
// RegisterCompositingScriptClasses by the assembly that uses them, after
// it has imported the core module's graphics, mesh, camera and renderer
// classes.
// Main thread only.
#include "MakeupScripts/Compositing/CameraCallbacks.h"
#include "MakeupScripts/Compositing/CompositingScene.h"
#include "MakeupScripts/Compositing/ScriptGraphicsPorts.h"

#include "ScriptAPI/CoreModule/CameraClasses.h"

#include <memory>

namespace tavrin::compositing
{
class ScriptCameraHooks;

// The script object the static callbacks hold: it forwards to its native
// hooks while they live.
struct CameraHooksScript
{
    static constexpr const char* kScriptName = "Tavrin.CompositingCameraHooks";
    PelmarObject header;
    ScriptCameraHooks* m_Native;

    void OnPreRender(ZeltoEngine::Camera* camera);
    void OnPostRender(ZeltoEngine::Camera* camera);
};

class ScriptCameraHooks
{
public:
    ScriptCameraHooks(ScriptGraphics& graphics, CameraCallbacks& callbacks);
    // Unsubscribes: no callback reaches the compositing afterwards.
    ~ScriptCameraHooks();
    ScriptCameraHooks(const ScriptCameraHooks&) = delete;
    ScriptCameraHooks& operator=(const ScriptCameraHooks&) = delete;

    void PreRender(ZeltoEngine::Camera* camera);
    void PostRender(ZeltoEngine::Camera* camera);

private:
    ZeltoEngine::CameraCallback Callback(const char* method) const;

    ScriptGraphics& m_Graphics;
    CameraCallbacks& m_Callbacks;
    ScriptHandle m_Script;
};

struct ScriptBehaviourHost
{
    static constexpr const char* kScriptName = "Tavrin.CompositingBehaviourHost";
    using Parent = ZeltoEngine::RediZizudezor;
    ZeltoEngine::RediZizudezor base;
    Behaviour* m_Behaviour;
    bool m_Active;

    // Takes the behaviour, binds it to `object` and runs its Awake, then
    // its OnEnable when `active` (the host's object active and the host
    // enabled).
    void Attach(std::unique_ptr<Behaviour> behaviour, SceneObject& object, bool active);
    Behaviour* Hosted() const { return m_Behaviour; }

    void OnEnable();
    void Start();
    void Update();
    void LateUpdate();
    void OnDisable();
    void OnDestroy();
    void OnPreCull();
    void OnPostRender();

private:
    bool Live() const { return m_Behaviour != nullptr && m_Behaviour->IsAlive(); }
    bool Running() const { return Live() && m_Behaviour->IsEnabled(); }
};

void RegisterCompositingScriptClasses(pelmar::Registration& registration);
} // namespace tavrin::compositing
