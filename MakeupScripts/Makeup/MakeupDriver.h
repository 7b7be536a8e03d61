#pragma once
// MakeupDriver (the scene component Tavrin.RozaZiRadide): drives effects
// from inside a scene, without the host. A list of entries, one per feature
// template, says which features' effects should be on; every Update compares
// it with what the driver has shown and creates and shows, or removes,
// effects through the game loop's effect controller (read at each use).
//
// Per feature position i:
//   none     entry on  -> create (feature i, finish 6 for i = 0, finish 2
//                         for i = 11 or 29, finish 3 otherwise, the scene's
//                         box) and display -> shown
//   shown    entry off -> remove (taken down, not merely hidden) -> none
//   created, not shown (its display failed): entry off -> remove -> none,
//            so no effect is left in the controller without an entry
//   failed   a create or display that failed, or a template position that
//            does not exist, is reported once and not tried again until the
//            entry is switched off (which clears it) and on again; so a
//            broken template never costs a create every frame.
//
// clearMakeup clears the controller and leaves the driver's records as
// they are, so entries count as shown until they are switched off.
//
// The driver's templates were read by a codec of its own, so the pipes
// they name are that codec's: the scene's pipe builder resolves pipes in
// one codec at a time, and a create of the driver's must be told to use
// the driver's. The create call given at construction runs each
// EffectController::Create for that reason (empty: Create as it is).
//
// Ownership: the driver owns its entries and records; the repositories it
// is given and the controller source outlive it. Main thread only.
#include "MakeupScripts/Makeup/EffectController.h"
#include "MakeupScripts/Makeup/JsonCommandCodec.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::makeup
{
struct FeatureInfo
{
    bool effectActive = false;
    EffectColor color; // the colour last given by MutateFeatureTemplateColor
    std::string name;
    explicit operator bool() const { return effectActive; }
};

class MakeupDriver
{
public:
    using ControllerSource = std::function<EffectController*()>;
    using Log = std::function<void(std::string_view)>;
    using CreateCall = std::function<std::optional<EffectData>(EffectController&, const FeatureTemplateData&,
                                                               const FinishTemplateData*, const Box*)>;

    // The finish template position used for feature position i.
    static int32_t FinishIndexFor(int32_t featureIndex);

    MakeupDriver(ControllerSource controller, std::vector<FeatureTemplateData>* features,
                 const std::vector<FinishTemplateData>* finishes, std::optional<Box> boundingBox, Log log,
                 CreateCall create = {});

    std::vector<FeatureInfo>& Entries() { return m_Entries; }
    void Start() {}
    void Update();

    std::optional<EffectData> createMakeup(const FeatureTemplateData& feature, const FinishTemplateData* finish,
                                           const Box* box);
    bool displayMakeup(const EffectData& effect);
    // Takes the effect down in the controller (a removal, not a hide).
    bool hideMakeup(const EffectData& effect);
    void clearMakeup();

    // Recolours every element of feature template `index` (and the
    // entry's colour); nullptr (reported) for a position that does not
    // exist in the repository or in the entries, before anything changes.
    FeatureTemplateData* MutateFeatureTemplateColor(int32_t index, EffectColor color);

    // The template files under the streaming-assets folder
    // (<folder>/Features/features.json, <folder>/Finishes/finishes.json),
    // read with the codec's rules; nullopt with the reason for a file that
    // is missing, unreadable, larger than kMaxTemplateFileBytes or not a
    // repository. Nothing is stored: the caller keeps the result.
    static constexpr size_t kMaxTemplateFileBytes = 16u << 20;
    static std::optional<std::vector<FeatureTemplateData>> LoadFeatureTemplates(std::string_view streamingAssetsPath,
                                                                                const JsonCommandCodec& codec,
                                                                                std::string& error);
    static std::optional<std::vector<FinishTemplateData>> LoadFinishTemplates(std::string_view streamingAssetsPath,
                                                                              const JsonCommandCodec& codec,
                                                                              std::string& error);

    bool IsCreated(int32_t i) const { return m_Created.count(i) != 0; }
    bool IsDisplayed(int32_t i) const { return m_Displayed.count(i) != 0; }
    bool IsFailed(int32_t i) const { return m_Failed.count(i) != 0; }

private:
    void Fail(int32_t i, const std::string& reason);

    ControllerSource m_Controller;
    std::vector<FeatureTemplateData>* m_Features;
    const std::vector<FinishTemplateData>* m_Finishes;
    std::optional<Box> m_Box;
    Log m_Log;
    CreateCall m_Create;
    std::vector<FeatureInfo> m_Entries;
    std::map<int32_t, EffectData> m_Created;
    std::map<int32_t, EffectData> m_Displayed;
    std::map<int32_t, bool> m_Failed;
};
} // namespace tavrin::makeup
