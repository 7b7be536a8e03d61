/*
 * Runs achievement requests against the game service and passes the answers to script callbacks by
 * name. Each request holds its script callback in a strong handle, and the loads and the reset
 * move their answers to the main thread before they touch shared state. Progress reports are
 * checked against a cache of the player's achievements, which is loaded first if it does not exist
 * yet. Description loads deliver their records first, then the images as they arrive, and finish
 * once every image has been answered.
 */
#include "Modules/GameCenter/Public/GcAchievement.h"

#include "Modules/GameCenter/Public/GameCenterCallbacks.h"
#include "Modules/GameCenter/Public/GameCenterImages.h"
#include "Modules/GameCenter/Public/GameCenterRecords.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Misc/Player.h"
#include "Runtime/Scripting/ScriptingBackend.h"
#include "Runtime/Scripting/ScriptingClassTables.h"

#include <map>
#include <memory>

namespace GameCenter
{
namespace
{
    using gameservices::Achievement;
    using gameservices::MaybeError;

    // Null means nothing has been loaded yet, which differs from an empty map, the state of a
    // player without achievements. Only the null state makes a progress report load first.
    std::unique_ptr<std::map<std::string, Achievement>> s_AchievementCache;
    // Copied into an achievement at the moment it is reported, so a change affects later reports
    // only.
    bool s_ShowBanner = false;
    bool s_AchievementsScreenUp = false;

    gameservices::GameServices& Services() { return gameservices::GetGameServices(); }

    // The strong handle keeps the script callback from being collected while the service works on
    // the request.
    ScriptingGCHandle StrongHandle(ScriptingObjectPtr object)
    {
        ScriptingGCHandle handle;
        handle.AcquireStrong(object);
        return handle;
    }

    // The new map is filled aside and then replaces the old one whole, so entries missing from the
    // new list disappear. If an identifier occurs twice, the last one wins.
    void BuildCache(const std::vector<Achievement>& achievements)
    {
        auto cache = std::make_unique<std::map<std::string, Achievement>>();
        for (const Achievement& achievement : achievements)
            (*cache)[achievement.identifier] = achievement;
        s_AchievementCache = std::move(cache);
    }

    // One description load: its images are counted per load.
    struct DescriptionLoad
    {
        // Set before any image is requested, because each image answer compares the running count
        // with it.
        size_t size = 0;
        size_t imagesDone = 0;
        ScriptingGCHandle handle;
    };

    // Needs an existing cache, since it is dereferenced without a check; both callers make sure of
    // that. With 40 cached, a report of 30 or 40 is answered with 0 and not sent, while 55 is
    // stored and sent. Once 100 is cached, every further report is answered with 0.
    void ReportWithCache(const std::string& identifier, double progress, const ScriptingGCHandle& handle)
    {
        auto answer = [handle](bool success) {
            TriggerCallbackOnMainThread("ProgressCallbackWrapper", handle, {GcValue::Int(success ? 1 : 0)});
        };
        Achievement achievement;
        auto found = s_AchievementCache->find(identifier);
        if (found != s_AchievementCache->end())
        {
            if (found->second.percentComplete >= 100.0 || progress <= found->second.percentComplete)
            {
                answer(false);
                return;
            }
            found->second.showsCompletionBanner = s_ShowBanner;
            found->second.percentComplete = progress;
            // The cached entry is copied after the update, so the report carries the new progress
            // and banner flag along with the other fields the service supplied.
            achievement = found->second;
        }
        else
        {
            achievement.identifier = identifier;
            achievement.percentComplete = progress;
            achievement.showsCompletionBanner = s_ShowBanner;
            (*s_AchievementCache)[identifier] = achievement;
        }
        // The script hears 1 only when the service answers without an error.
        Services().ReportAchievements({achievement}, [answer](MaybeError error) { answer(!error); });
    }
}

void GcAchievementDescription::LoadAchievementDescriptions(ScriptingObjectPtr callback)
{
    // Shared by the description answer and every image answer, so the counts and the handle live
    // until the last of them has run.
    auto load = std::make_shared<DescriptionLoad>();
    load->handle = StrongHandle(callback);
    Services().LoadAchievementDescriptions([load](std::optional<std::vector<gameservices::AchievementDescription>> descriptions, MaybeError error) {
        RunOnMainThread([load, descriptions = std::move(descriptions), error = std::move(error)] {
            // A failed load still clears the script's list and triggers the final callback, so the
            // script is not left waiting.
            if (error || !descriptions)
            {
                printf_console("Failed to load achievement descriptions %s\n", error ? error->description.c_str() : "");
                TriggerCallbackOnMainThread("ClearAchievementDescriptions", {GcValue::Int(0)});
                TriggerCallbackOnMainThread("TriggerAchievementDescriptionCallback", load->handle, {});
                return;
            }
            load->size = descriptions->size();
            {
                ScriptingArguments arguments;
                arguments.AddInt(static_cast<int32_t>(load->size));
                TriggerCallback("ClearAchievementDescriptions", arguments);
            }
            // With no descriptions there are no image answers to reach the count, so the finish
            // has to be triggered here.
            if (load->size == 0)
            {
                TriggerCallbackOnMainThread("TriggerAchievementDescriptionCallback", load->handle, {});
                return;
            }
            for (size_t i = 0; i < load->size; ++i)
            {
                const gameservices::AchievementDescription& description = (*descriptions)[i];
                // The record is a local passed by address, so the call that uses it is made
                // directly in this iteration instead of being queued.
                GcAchievementDescriptionData record = GcAchievementDescriptionToManaged(description);
                ScriptingArguments arguments;
                arguments.AddStruct(&record);
                arguments.AddInt(static_cast<int32_t>(i));
                TriggerCallback("SetAchievementDescription", arguments);
                const int index = static_cast<int>(i);
                Services().LoadDescriptionImage(description, [load, index](std::optional<gameservices::Image> image, MaybeError imageError) {
                    RunOnMainThread([load, index, image = std::move(image), imageError = std::move(imageError)] {
                        if (!imageError && image)
                            if (Texture2D* texture = GCImageToTexture2D(*image))
                            {
                                ScriptingArguments arguments;
                                arguments.AddObject(TextureWrapper(texture));
                                arguments.AddInt(index);
                                TriggerCallback("SetAchievementDescriptionImage", arguments);
                            }
                        // Counted even when an image fails or does not decode, otherwise the final
                        // callback would never come. With three descriptions and one failed image
                        // the count still goes 1, 2, 3 and the third answer finishes the load.
                        // Counting on the main thread keeps it free of locks.
                        if (++load->imagesDone == load->size)
                            TriggerCallbackOnMainThread("TriggerAchievementDescriptionCallback", load->handle, {});
                    });
                });
            }
        });
    });
}

void GcAchievementDescription::ShowAchievementsUI()
{
    // A second request while the screen is up is ignored, so each loss of focus is paired with one
    // return of it when the screen closes.
    if (s_AchievementsScreenUp)
        return;
    s_AchievementsScreenUp = true;
    SetPlayerFocus(false, false);
    Services().PresentScreen(gameservices::Screen::kAchievements, std::nullopt, 2, [] {
        RunOnMainThread([] {
            SetPlayerFocus(true, false);
            s_AchievementsScreenUp = false;
        });
    });
}

void GcAchievement::LoadAchievements(ScriptingObjectPtr callback)
{
    const ScriptingGCHandle handle = StrongHandle(callback);
    Services().LoadAchievements([handle](std::optional<std::vector<Achievement>> achievements, MaybeError error) {
        RunOnMainThread([handle, achievements = std::move(achievements), error = std::move(error)] {
            GameCenterScriptingClasses* classes = GetGameCenterScriptingClasses();
            ScriptingClassPtr recordClass = classes != nullptr ? classes->gcAchievementData : nullptr;
            // Stays 0 on failure, so the script receives an empty array and an existing cache is
            // left as it was.
            size_t count = 0;
            if (error || !achievements)
                printf_console("Failed to load achievements %s\n", error ? error->description.c_str() : "");
            else
            {
                count = achievements->size();
                BuildCache(*achievements);
            }
            // Without the record class no array can be made; the loop is then skipped and the
            // callback receives a null array.
            ScriptingArrayPtr array = recordClass != nullptr ? scripting_array_new(recordClass, sizeof(GcAchievementData), count) : nullptr;
            for (size_t i = 0; i < count && array != nullptr; ++i)
            {
                const Achievement& achievement = (*achievements)[i];
                printf_console("Nr %d: %s - %d - %lld\n", static_cast<int>(i), achievement.identifier.c_str(), achievement.completed ? 1 : 0,
                               static_cast<long long>(achievement.lastReportedDate));
                *static_cast<GcAchievementData*>(scripting_array_element_ptr(array, static_cast<int>(i), sizeof(GcAchievementData))) =
                    GcAchievementToManaged(achievement);
            }
            // The captured handle is const inside the lambda, so a copy is taken that can be
            // released. The release comes after the call because the handle is what keeps the
            // callback alive until then.
            ScriptingGCHandle owned = handle;
            ScriptingArguments arguments;
            arguments.AddObject(owned.HasTarget() ? owned.Resolve() : nullptr);
            arguments.AddArray(array);
            TriggerCallback("AchievementCallbackWrapper", arguments);
            if (owned.HasTarget())
                owned.ReleaseAndClear();
        });
    });
}

void GcAchievement::ReportProgress(const char* identifier, double progress, ScriptingObjectPtr callback)
{
    const ScriptingGCHandle handle = StrongHandle(callback);
    if (identifier == nullptr)
    {
        TriggerCallbackOnMainThread("ProgressCallbackWrapper", handle, {GcValue::Int(0)});
        return;
    }
    // Copied because the service answers later, when the caller's pointer may no longer be valid.
    const std::string id = identifier;
    if (s_AchievementCache)
    {
        ReportWithCache(id, progress, handle);
        return;
    }
    Services().LoadAchievements([id, progress, handle](std::optional<std::vector<Achievement>> achievements, MaybeError error) {
        RunOnMainThread([id, progress, handle, achievements = std::move(achievements), error = std::move(error)] {
            if (error)
            {
                TriggerCallbackOnMainThread("ProgressCallbackWrapper", handle, {GcValue::Int(0)});
                return;
            }
            // Another load or report may have built the cache while this one was waiting. It is
            // kept, since it may already hold newer progress: if two early reports both load, the
            // second is compared with what the first one stored. A missing list without an error
            // counts as no achievements.
            if (!s_AchievementCache)
                BuildCache(achievements.value_or(std::vector<Achievement>()));
            ReportWithCache(id, progress, handle);
        });
    });
}

void GcAchievement::ResetAllAchievements()
{
    Services().ResetAchievements([](MaybeError error) {
        RunOnMainThread([success = !error] {
            // A failed reset keeps the cache, as the player's progress still stands.
            if (success)
                s_AchievementCache.reset();
            TriggerCallbackOnMainThread("TriggerResetAchievementCallback", {GcValue::Int(success ? 1 : 0)});
        });
    });
}

void GcAchievement::ShowDefaultAchievementBanner(bool show)
{
    s_ShowBanner = show;
}

bool GcAchievement::GetShowDefaultAchievementBanner()
{
    return s_ShowBanner;
}

bool GcAchievement::HasAchievementCache()
{
    return s_AchievementCache != nullptr;
}

double GcAchievement::GetCachedProgress(const char* identifier)
{
    if (!s_AchievementCache || identifier == nullptr)
        return -1;
    auto found = s_AchievementCache->find(identifier);
    return found != s_AchievementCache->end() ? found->second.percentComplete : -1;
}

void GcAchievement::DropAchievementCache()
{
    s_AchievementCache.reset();
}
} // namespace GameCenter
