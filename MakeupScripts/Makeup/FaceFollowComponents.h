#pragma once
// The face-following script components, as a scene carries them:
//
//   Tracker             on the object "Tracker": the tracker component over
//                       the bridge (TrackerComponent.h, BridgeTrackerFactory.h)
//   GameLoop            on "GameLoop": finds the tracker at Start and points
//                       it at its configuration file, binds it to the host's
//                       frame provider on "SetFrameProviderPointer" and takes
//                       one snapshot per Update (GameLoop.h)
//   ControllableObjects places registered objects on the face pose in
//                       LateUpdate (ControllableObjects.h)
//
// Each component owns its native half (made on first use, freed in
// OnDestroy); the objects it is handed are kept by strong GC handles, freed
// when they are unregistered or the component goes. The game loop hands
// each tracked camera image to the compositing's "PipelineManager"
// component (its own assembly, found on the first frame) through that
// component's script method "FeedImage"; a scene without it says so once
// in the log. The effect controller's pipes go to that manager
// through EffectControlComponents.h.
//
// Threads: the main thread, as the engine calls behaviours.
#include "MakeupScripts/Makeup/BridgeTrackerFactory.h"
#include "MakeupScripts/Makeup/ControllableObjects.h"
#include "MakeupScripts/Makeup/GameLoop.h"
#include "MakeupScripts/Makeup/TrackerComponent.h"
#include "ScriptAPI/CoreModule/CoreModuleClasses.h"

namespace tavrin::scripts
{
struct EffectControlBinding;

// The name of the tracker's object, shared by the game loop and the
// controllable objects.
inline constexpr const char* kTrackerObjectName = "Tracker";

struct TrackerBehaviour
{
    static constexpr const char* kScriptName = "Tracker";
    using Parent = ZeltoEngine::RediZizudezor;
    ZeltoEngine::RediZizudezor base;
    PelmarString* trackerConfigFile;
    makeup::BridgeTrackerFactory* m_Factory;
    makeup::Tracker* m_Native;

    makeup::Tracker& Native();
    void Awake() { Native(); }
    void OnDestroy();
    void SetTrackerConfigFile(PelmarString* path);
    // Binds the tracker to the host's provider at that address.
    void SetFrameProvider(int64_t address);
    void UpdateData();
    // The script method "LipPointsAt", for the compositing's lip-gloss
    // filter in another assembly: writes the tracker's lip-point source
    // (a const makeup::LipPointSource*, valid while this component lives)
    // into the pointer slot at that address; 0 writes nothing.
    void LipPointsAt(int64_t slotAddress);
    int32_t GetStatus() { return Native().Status(); }
    bool GetIsTrackOk() { return Native().IsTrackOk(); }
    ZeltoEngine::Vector3 GetFaceTranslation();
    ZeltoEngine::Vector3 GetFaceRotation();
};

struct GameLoopBehaviour
{
    static constexpr const char* kScriptName = "GameLoop";
    using Parent = ZeltoEngine::RediZizudezor;
    ZeltoEngine::RediZizudezor base;
    TrackerBehaviour* tracker;
    makeup::GameLoop* m_Native;
    makeup::FrameSinkPort* m_Sink;
    EffectControlBinding* m_Binding;

    void Start();
    // The one effect controller of the scene; null before Start.
    makeup::EffectController* Controller() { return m_Native ? m_Native->Controller() : nullptr; }
    void OnDestroy();
    void SetFrameProviderPointer(PelmarString* text);
    void Update();
    // False (the loop's native half released) once the tracker is gone.
    bool Usable();
};

struct ControllableObjectsBehaviour
{
    static constexpr const char* kScriptName = "ControllableObjects";
    using Parent = ZeltoEngine::RediZizudezor;
    ZeltoEngine::RediZizudezor base;
    TrackerBehaviour* tracker;
    makeup::PoseScene* m_Scene;
    makeup::ControllableObjects* m_Native;

    makeup::ControllableObjects& Native();
    void Start();
    void LateUpdate();
    void OnDestroy();
    void Add(ZeltoEngine::GameObject* object);
    void Remove(ZeltoEngine::GameObject* object);
    int32_t GetCount() { return static_cast<int32_t>(Native().Objects().size()); }
};

void RegisterFaceFollowComponents(pelmar::Registration& registration);
} // namespace tavrin::scripts
