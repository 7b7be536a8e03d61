#pragma once
// The requests about the game's achievements: their descriptions, the
// player's achievements, progress reports against a local cache, resetting
// them all, the completion banner flag and the achievements screen.
//
// Requests start on the script (main) thread; the service's answers are
// handed to the main thread and delivered from there. The cache maps an
// achievement's identifier to the service's achievement; it is built by the
// first achievement load or progress report, replaced by each later load,
// and dropped by a successful reset (the reset zeroes the player's
// progress, so the old values must not hold back later reports).
//
// Threads: main thread only (the cache is touched nowhere else).
#include "Runtime/Scripting/ScriptingTypes.h"

namespace GameCenter
{
namespace GcAchievementDescription
{
    // "ClearAchievementDescriptions", "SetAchievementDescription",
    // "SetAchievementDescriptionImage", then "TriggerAchievementDescriptionCallback".
    void LoadAchievementDescriptions(ScriptingObjectPtr callback);
    void ShowAchievementsUI();
}

namespace GcAchievement
{
    // "AchievementCallbackWrapper"(callback, achievement array).
    void LoadAchievements(ScriptingObjectPtr callback);
    // "ProgressCallbackWrapper"(callback, 1 or 0). A null identifier
    // reports 0 without asking the service.
    void ReportProgress(const char* identifier, double progress, ScriptingObjectPtr callback);
    // "TriggerResetAchievementCallback"(1 or 0).
    void ResetAllAchievements();
    void ShowDefaultAchievementBanner(bool show);
    bool GetShowDefaultAchievementBanner();

    // Whether the cache exists, and the cached progress of an identifier
    // (-1 when it is not cached).
    bool HasAchievementCache();
    double GetCachedProgress(const char* identifier);
    // Drops the cache (a service being replaced).
    void DropAchievementCache();
}
} // namespace GameCenter
