#pragma once
// The makeup engine as the host application sees it: it starts the embedded
// engine, reads the feature and finish templates, and turns every host
// command into one message to a named object of the engine's scene, whose
// script components carry it out in a later frame. Results come back to the
// observers (MakeUpObserver.h). No command waits for the script side.
//
// Messages (target object, method, text):
//   start-up             "GameLoop", "SetFrameProviderPointer", the frame
//                        provider's address in decimal (the provider's, which
//                        lives to the process's end); the receiving side
//                        accepts only an address that names a live provider
//   CreateMakeup         "EffectControllerAdapter", one of
//                        "CreateWithFeature" (the feature's text),
//                        "CreateWithFeatureAndFinish",
//                        "CreateWithFeatureAndBoundingBox",
//                        "CreateWithFeatureAndFinishAndBoundingBox" (the
//                        combined objects below)
//   DisplayMakeup        "EffectControllerAdapter", "Display", effect text
//   UpdateMakeup         "EffectControllerAdapter", "Refresh", effect text
//   HideMakeUp           "EffectControllerAdapter", "Hide", effect text
//   RemoveMakeUp         "EffectControllerAdapter", "Remove", effect text
//   ClearMakeup          "EffectControllerAdapter", "Clear", ""
// A record's text is its pretty-printed ToJSONString. A command without its
// record (a null feature or effect) is refused with a logged error and sends
// nothing. SetCameraDevice sends nothing: no component of the engine selects
// the camera (the host's capture code chooses which camera feeds the frame
// provider), so it is refused with a logged error rather than queued to be
// dropped unseen.
//
// Lifetime: created by SDKProvider::CreateRozaZiRadide and kept by the
// process (as the sender of every observer call) until a later engine
// replaces it.
//
// Threads: the command methods only build text and queue a message, so they
// may be called from any thread. AddObserver, GetView and the start-up run
// on the main thread.
#include "Libraries/Plugins/iOS/ApplicationLifecycleHandler.h"
#include "Libraries/Plugins/iOS/Effect.h"
#include "Libraries/Plugins/iOS/MakeUpObserver.h"
#include "Libraries/Plugins/iOS/TemplateRepository.h"

#include <memory>
#include <optional>
#include <vector>

namespace fpr { class FrameProvider; }

namespace tavrin
{
class RozaZiRadide : public std::enable_shared_from_this<RozaZiRadide>
{
public:
    // The target objects and methods of the messages.
    static constexpr const char* kGameLoopObject = "GameLoop";
    static constexpr const char* kSetFrameProviderPointer = "SetFrameProviderPointer";
    static constexpr const char* kEffectControllerObject = "EffectControllerAdapter";

    ~RozaZiRadide();
    RozaZiRadide(const RozaZiRadide&) = delete;
    RozaZiRadide& operator=(const RozaZiRadide&) = delete;

    // The repositories read at start-up (the same objects on every call);
    // empty when a template file was missing or malformed.
    const std::shared_ptr<FeatureTemplateRepository>& GetFeatures() const { return featureTemplates; }
    const std::shared_ptr<FinishTemplateRepository>& GetFinishes() const { return finishTemplates; }

    // Appends an observer (the same one twice is called twice); null is
    // refused. Main thread.
    void AddObserver(std::shared_ptr<IMakeUpObserver> observer);

    // `finish` may be null.
    void CreateMakeup(const std::shared_ptr<FeatureTemplate>& feature, const std::shared_ptr<FinishTemplate>& finish);
    // `box`: x_lowerLeft, y_lowerLeft, x_upperRight, y_upperRight; with other
    // than four numbers the message carries the whole image (0, 0, 1, 1).
    // No box (nullopt) sends a create without one.
    void CreateMakeup(const std::shared_ptr<FeatureTemplate>& feature, const std::shared_ptr<FinishTemplate>& finish,
                      const std::optional<std::vector<float>>& box);
    void DisplayMakeup(const std::shared_ptr<Effect>& effect);
    void UpdateMakeup(const std::shared_ptr<Effect>& effect);
    void HideMakeUp(const std::shared_ptr<Effect>& effect);
    void RemoveMakeUp(const std::shared_ptr<Effect>& effect);
    void ClearMakeup();
    void SetCameraDevice(uint32_t device);

    // The engine's rendering view, for the host's view hierarchy; null
    // without a host layer.
    void* GetView();
    const std::shared_ptr<IApplicationLifecycleHandler>& GetLifecycleHandler() const { return handler; }

    // The template files under the main bundle.
    static constexpr const char* kFeaturesPath = "%s/Data/Raw/Features/features.json";
    static constexpr const char* kFinishesPath = "%s/Data/Raw/Finishes/finishes.json";
    std::shared_ptr<FeatureTemplateRepository> LoadFeatureTemplates();
    std::shared_ptr<FinishTemplateRepository> LoadFinishTemplates();

private:
    friend class SDKProvider;
    explicit RozaZiRadide(fpr::FrameProvider* frameProvider);
    // The start-up sequence; needs the engine held by a shared pointer.
    void Start();
    void InitZelto();
    void SendEffect(const char* method, const std::shared_ptr<Effect>& effect);

    fpr::FrameProvider* frameProvider;
    std::shared_ptr<FeatureTemplateRepository> featureTemplates;
    std::shared_ptr<FinishTemplateRepository> finishTemplates;
    std::shared_ptr<InternalMakeUpObserver> internalObserver;
    std::shared_ptr<IApplicationLifecycleHandler> handler;
};
} // namespace tavrin
