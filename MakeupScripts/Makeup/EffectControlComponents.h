#pragma once
// The effect control's script components:
//
//   EffectControllerAdapter  on "EffectControllerAdapter": the host's effect
//                            commands arrive as its messages and are queued
//                            (the queue exists from the component's first
//                            use, so no message is lost to the order of
//                            Start calls); Update drains them into the game
//                            loop's effect controller and reports to the
//                            host's callbacks (CommandQueue.h). Its
//                            serialized `maxEffects` (0: the controller's
//                            default) bounds the effects that may exist.
//                            A host message naming one of its lifecycle
//                            methods (the engine finds those by name like
//                            any message) leaves it working: see Update
//
// and the engine halves the game loop gives its effect controller: the
// scene (game objects by strong GC handle), the controllable objects found
// by name, and the templates the host's texts are checked against, read
// from the streaming-assets folder. Pipes are the compositing's pipeline
// manager's (another assembly), asked through its component's script method
// "PipeRequest" (PipeRequests.h) with the pipe templates of the codec that
// read the effect's templates: the adapter's for the host's commands, the
// driver's own for its effects, for the duration of its create; a scene without that component builds no pipe (an effect with
// elements is refused and removed, once, with a log line) and a removed
// effect's root is destroyed here. The mesh objects a pipe places under an
// element get the makeup mesh component (MakeupMeshComponent.h) for the
// element's feature type and are activated.
//
// Threads: the main thread, as the engine calls behaviours.
#include "MakeupScripts/Makeup/CommandQueue.h"
#include "MakeupScripts/Makeup/EffectController.h"
#include "MakeupScripts/Makeup/JsonCommandCodec.h"
#include "MakeupScripts/Makeup/MakeupDriver.h"
#include "ScriptAPI/CoreModule/CameraClasses.h"
#include "ScriptAPI/CoreModule/CoreModuleClasses.h"

#include <memory>
#include <vector>

namespace tavrin::scripts
{
struct GameLoopBehaviour;

// What the game loop's effect controller is bound to in a scene.
struct EffectControlBinding;
// Owned by the caller, freed with DestroyEffectControlBinding.
EffectControlBinding* NewEffectControlBinding(ZeltoEngine::RediZizudezor* owner);
std::unique_ptr<makeup::EffectController> MakeEffectController(EffectControlBinding& binding);
// The codec whose pipe templates the controller's builds name (null: none);
// returns the one used before.
const makeup::JsonCommandCodec* UsePipeTexts(EffectControlBinding& binding, const makeup::JsonCommandCodec* codec);
void DestroyEffectControlBinding(EffectControlBinding* binding);

struct EffectControllerAdapter
{
    static constexpr const char* kScriptName = "EffectControllerAdapter";
    using Parent = ZeltoEngine::RediZizudezor;
    ZeltoEngine::RediZizudezor base;
    GameLoopBehaviour* loop;
    bool m_Subscribed; // to the controller's start event
    bool m_Watching;   // the cameras' post-render callback
    bool m_StartSeen;  // a frame reached the screen: no watch needed
    int32_t maxEffects;
    makeup::CommandQueue* m_Queue;
    makeup::JsonCommandCodec* m_Codec;
    makeup::EffectNotifier* m_Notifier;

    makeup::CommandQueue& Queue();
    void Awake() { Queue(); }
    void Start();
    void Update();
    void OnDestroy();
    // After every camera's drawing: the first on-screen camera (no target
    // texture) to finish tells the controller a frame reached the screen,
    // which raises its one-time start event; the callback then goes.
    void OnCameraPostRender(ZeltoEngine::Camera* camera);
    void Refresh(PelmarString* json);
    void Remove(PelmarString* json);
    void Display(PelmarString* json);
    void Hide(PelmarString* json);
    void Clear();
    void CreateWithFeature(PelmarString* json);
    void CreateWithFeatureAndFinish(PelmarString* json);
    void CreateWithFeatureAndBoundingBox(PelmarString* json);
    void CreateWithFeatureAndFinishAndBoundingBox(PelmarString* json);
    int32_t GetPending() { return static_cast<int32_t>(Queue().Pending()); }
};

void RegisterEffectControlComponents(pelmar::Registration& registration);
} // namespace tavrin::scripts

namespace tavrin::scripts
{
// Tavrin.RozaZiRadide: drives effects from inside the scene, without the
// host (MakeupDriver.h). Its Start reads the feature and finish templates
// from the streaming-assets folder and makes one entry per feature, all
// off; SetEffectActive switches an entry, and every Update creates and
// shows, or removes, effects through the game loop's effect controller.
struct MakeupDriverComponent
{
    static constexpr const char* kScriptName = "Tavrin.RozaZiRadide";
    using Parent = ZeltoEngine::RediZizudezor;
    ZeltoEngine::RediZizudezor base;
    GameLoopBehaviour* loop;
    makeup::MakeupDriver* m_Native;
    std::vector<makeup::FeatureTemplateData>* m_Features;
    std::vector<makeup::FinishTemplateData>* m_Finishes;
    makeup::JsonCommandCodec* m_Codec;

    void Start();
    void Update();
    void OnDestroy();
    void SetEffectActive(int32_t index, bool active);
    int32_t GetEntryCount();
    bool IsDisplayed(int32_t index) { return m_Native && m_Native->IsDisplayed(index); }
    void clearMakeup()
    {
        if (m_Native)
            m_Native->clearMakeup();
    }
};

void RegisterMakeupDriverComponent(pelmar::Registration& registration);
} // namespace tavrin::scripts
