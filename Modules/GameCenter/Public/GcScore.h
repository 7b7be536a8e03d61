#pragma once
// Score reports, single best-score loads, leaderboard loads into a script
// GcLeaderboard object, and the leaderboard screen.
//
// Requests start on the script (main) thread; the service's answers are
// handed to the main thread and delivered from there.
//
// Ownership: a GcLeaderboard is made by the internal call that starts its
// load and freed by the script side's Dispose; it holds the service's
// leaderboard (released with it) and a strong handle on its script object
// (released with it too, so a disposed board keeps nothing alive).
#include "Modules/GameCenter/Public/GameCenterCallbacks.h"
#include "Platform/GameServices/GameServices.h"
#include "Runtime/Scripting/ScriptingTypes.h"

#include <memory>
#include <string>

namespace GameCenter
{
namespace GcScore
{
    // "ScoreCallbackWrapper"(callback, 1 or 0).
    void ReportScore(int64_t value, const char* leaderboardID, ScriptingObjectPtr callback);
    // "ScoreLoaderCallbackWrapper"(callback, score array) with the top
    // all-time score.
    void LoadScores(const char* leaderboardID, ScriptingObjectPtr callback);
}

class GcLeaderboard
{
public:
    GcLeaderboard() = default;
    ~GcLeaderboard();
    GcLeaderboard(const GcLeaderboard&) = delete;
    GcLeaderboard& operator=(const GcLeaderboard&) = delete;

    void RegisterManagedSelf(ScriptingObjectPtr object);
    bool Loading() const;
    // "SetScores", "SetLocalScore", "SetMaxRange", "SetTitle" on the
    // managed self, then "LeaderboardCallbackWrapper"(callback, 1 or 0).
    void CreateAndLoadScores(ScriptingArrayPtr userIDs, const std::string& identifier, int from, int count, int playerScope,
                             int timeScope, ScriptingObjectPtr callback);

    static void ShowLeaderboardUI();
    static void ShowLeaderboardUI(const char* leaderboardID, int timeScope);

    // The service's leaderboard (null until a load made one).
    const std::shared_ptr<gameservices::Leaderboard>& GetPlatformLeaderboard() const { return m_Leaderboard; }

private:
    std::shared_ptr<gameservices::Leaderboard> m_Leaderboard;
    // Shared with the load in flight, which may finish after Dispose.
    std::shared_ptr<ScriptingGCHandle> m_ManagedSelf;
};
} // namespace GameCenter
