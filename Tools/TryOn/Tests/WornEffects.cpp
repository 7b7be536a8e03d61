/*
 * Puts named effects on a started engine one at a time, using frames as the clock. Each name is
 * matched to its templates, the create command goes in, and `feed` runs until the observer holds
 * the new effect; the display command then goes the same way. The observer is the only channel
 * back from the engine, so its fields are reset before each command.
 */
#include "Tools/TryOn/Tests/WornEffects.h"

#include "Libraries/Plugins/iOS/Effect.h"
#include "Libraries/Plugins/iOS/FeatureTemplate.h"
#include "Libraries/Plugins/iOS/RozaZiRadide.h"

namespace tryon
{
bool WearEffects(tavrin::RozaZiRadide& engine, tavrin::tryon::EffectArrivalObserver& observer,
                 const std::vector<std::string>& names, const std::function<void()>& feed, std::string& error)
{
    for (const std::string& text : names)
    {
        // "rose:matt" splits into "rose" and "matt"; without a colon the finish stays empty and no
        // finish is looked up.
        const size_t colon = text.find(':');
        const std::string featureName = text.substr(0, colon);
        const std::string finishName = colon == std::string::npos ? std::string() : text.substr(colon + 1);
        std::shared_ptr<tavrin::FeatureTemplate> feature;
        std::shared_ptr<tavrin::FinishTemplate> finish;
        for (const auto& f : engine.GetFeatures()->GetTemplates())
            if (f != nullptr && f->name.value_or("") == featureName)
                feature = f;
        if (!finishName.empty())
            for (const auto& f : engine.GetFinishes()->GetTemplates())
                if (f != nullptr && f->name.value_or("") == finishName)
                    finish = f;
        if (feature == nullptr || (!finishName.empty() && finish == nullptr))
        {
            error = "no template " + text;
            return false;
        }
        // Cleared first, or the previous effect would end the wait at once.
        observer.created = nullptr;
        observer.displayed = false;
        engine.CreateMakeup(feature, finish);
        for (int frame = 0; frame < 10 && observer.created == nullptr; ++frame)
            feed();
        if (observer.created == nullptr)
        {
            error = text + " was not created";
            return false;
        }
        engine.DisplayMakeup(observer.created);
        // Running out of these 10 frames is not an error.
        for (int frame = 0; frame < 10 && !observer.displayed; ++frame)
            feed();
    }
    return true;
}
} // namespace tryon
