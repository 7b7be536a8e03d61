/*
 * Sends scores, loads scores and shows the leaderboard screen through the game service, and passes
 * the outcome to script. Both kinds of load go through PerformLoadScores, which takes a strong
 * handle on the callback, and end on the main thread in DeliverScores. There the isLeaderboard
 * flag picks the path: a single load hands its array straight to the callback, while a board load
 * first fills the script object and then queues a 1 or 0. The screen keeps its own flag, so one is
 * up at a time.
 */
#include "Modules/GameCenter/Public/GcScore.h"

#include "Modules/GameCenter/Public/GameCenterRecords.h"
#include "Modules/GameCenter/Public/GcLocalUser.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Misc/Player.h"
#include "Runtime/Scripting/ScriptingBackend.h"
#include "Runtime/Scripting/ScriptingClassTables.h"

namespace GameCenter
{
namespace
{
    using gameservices::LeaderboardScores;
    using gameservices::MaybeError;

    // Set before the screen is presented and cleared on the main thread after it is dismissed, so
    // it needs no lock as long as ShowScreen is called there too.
    bool s_LeaderboardScreenUp = false;

    gameservices::GameServices& Services() { return gameservices::GetGameServices(); }

    // A strong handle keeps the script object alive while the service works; whoever ends the
    // request has to pass the handle on or release it.
    ScriptingGCHandle StrongHandle(ScriptingObjectPtr object)
    {
        ScriptingGCHandle handle;
        handle.AcquireStrong(object);
        return handle;
    }

    // No scores give an array of length zero, not null. Null comes back only when the record class
    // or the array itself can't be had.
    ScriptingArrayPtr ScoreArray(const std::vector<gameservices::Score>& scores)
    {
        GameCenterScriptingClasses* classes = GetGameCenterScriptingClasses();
        ScriptingClassPtr recordClass = classes != nullptr ? classes->gcScoreData : nullptr;
        if (recordClass == nullptr)
            return nullptr;
        ScriptingArrayPtr array = scripting_array_new(recordClass, sizeof(GcScoreData), scores.size());
        for (size_t i = 0; i < scores.size() && array != nullptr; ++i)
        {
            const gameservices::Score& score = scores[i];
            printf_console("Nr %d: %s - %s - %lld\n", static_cast<int>(i), score.playerID.value_or("").c_str(),
                           score.formattedValue.value_or("").c_str(), static_cast<long long>(score.date));
            *static_cast<GcScoreData*>(scripting_array_element_ptr(array, static_cast<int>(i), sizeof(GcScoreData))) = GKScoreToManaged(score);
        }
        return array;
    }

    // Self is null once the board was disposed during its load, and the call is then dropped.
    void CallManaged(ScriptingObjectPtr self, const char* method, ScriptingArguments& arguments)
    {
        if (self == nullptr)
            return;
        ScriptingInvocation invocation(self, method);
        invocation.Arguments() = arguments;
        ScriptingExceptionPtr exception;
        if (invocation.Check())
            invocation.Invoke<void>(&exception);
    }

    // Main thread: the completion of a score load.
    void DeliverScores(const std::optional<LeaderboardScores>& result, const MaybeError& error, ScriptingGCHandle handle,
                       const std::shared_ptr<ScriptingGCHandle>& managedSelf, bool isLeaderboard)
    {
        ScriptingObjectPtr callback = handle.HasTarget() ? handle.Resolve() : nullptr;
        if (error || !result)
        {
            printf_console("Failed to load scores %s\n", error ? error->description.c_str() : "");
            if (isLeaderboard)
            {
                // The handle goes into the queue with the result, so this path returns before the
                // release at the end.
                TriggerCallbackOnMainThread("LeaderboardCallbackWrapper", handle, {GcValue::Int(0)});
                return;
            }
            ScriptingArguments arguments;
            arguments.AddObject(callback);
            // A failed single load reports no error to script, just an empty array.
            arguments.AddArray(ScoreArray({}));
            TriggerCallback("ScoreLoaderCallbackWrapper", arguments);
        }
        else if (!isLeaderboard)
        {
            ScriptingArguments arguments;
            arguments.AddObject(callback);
            arguments.AddArray(ScoreArray(result->scores));
            TriggerCallback("ScoreLoaderCallbackWrapper", arguments);
        }
        else
        {
            // The load shares this handle with the board. Disposing the board clears it, so
            // HasTarget is false here and the setters below do nothing, though the callback is
            // still answered.
            ScriptingObjectPtr self = managedSelf && managedSelf->HasTarget() ? managedSelf->Resolve() : nullptr;
            {
                ScriptingArguments arguments;
                arguments.AddArray(ScoreArray(result->scores));
                CallManaged(self, "SetScores", arguments);
            }
            // The setter is skipped when the player has no score on this board, so the script
            // object keeps what it had.
            if (result->localPlayerScore)
            {
                GcScoreData record = GKScoreToManaged(*result->localPlayerScore);
                ScriptingArguments arguments;
                arguments.AddStruct(&record);
                CallManaged(self, "SetLocalScore", arguments);
            }
            {
                ScriptingArguments arguments;
                arguments.AddInt(static_cast<int32_t>(result->maxRange));
                CallManaged(self, "SetMaxRange", arguments);
            }
            {
                ScriptingArguments arguments;
                GcAddArg(arguments, result->title ? result->title->c_str() : nullptr);
                CallManaged(self, "SetTitle", arguments);
            }
            // The setters above are called directly and this result is queued, so script finds the
            // board filled when its callback runs.
            TriggerCallbackOnMainThread("LeaderboardCallbackWrapper", handle, {GcValue::Int(1)});
            return;
        }
        // Only single loads get here. Their callback object has already been passed on, so the
        // handle has no further use.
        if (handle.HasTarget())
            handle.ReleaseAndClear();
    }

    void PerformLoadScores(const std::shared_ptr<gameservices::Leaderboard>& leaderboard, const std::shared_ptr<ScriptingGCHandle>& managedSelf,
                           bool isLeaderboard, ScriptingObjectPtr callback)
    {
        const ScriptingGCHandle handle = StrongHandle(callback);
        Services().LoadScores(leaderboard, [handle, managedSelf, isLeaderboard](std::optional<LeaderboardScores> result, MaybeError error) {
            // The answer's values move into the closure because the service's parameters are gone
            // by the time the main thread runs it.
            RunOnMainThread([handle, managedSelf, isLeaderboard, result = std::move(result), error = std::move(error)] {
                DeliverScores(result, error, handle, managedSelf, isLeaderboard);
            });
        });
    }

    void ShowScreen(const std::optional<std::string>& identifier, int timeScope)
    {
        // A second request while the screen is up is dropped, which also keeps the focus calls in
        // pairs.
        if (s_LeaderboardScreenUp)
            return;
        s_LeaderboardScreenUp = true;
        SetPlayerFocus(false, false);
        Services().PresentScreen(gameservices::Screen::kLeaderboards, identifier, timeScope, [] {
            RunOnMainThread([] {
                SetPlayerFocus(true, false);
                s_LeaderboardScreenUp = false;
            });
        });
    }
}

void GcScore::ReportScore(int64_t value, const char* leaderboardID, ScriptingObjectPtr callback)
{
    gameservices::Score score;
    if (leaderboardID != nullptr)
        score.leaderboardIdentifier = std::string(leaderboardID);
    score.value = value;
    // Held until the service answers, then handed to the queue with the 1 or 0.
    const ScriptingGCHandle handle = StrongHandle(callback);
    Services().ReportScores({score}, [handle](MaybeError error) {
        TriggerCallbackOnMainThread("ScoreCallbackWrapper", handle, {GcValue::Int(error ? 0 : 1)});
    });
}

void GcScore::LoadScores(const char* leaderboardID, ScriptingObjectPtr callback)
{
    auto leaderboard = std::make_shared<gameservices::Leaderboard>();
    leaderboard->identifier = leaderboardID != nullptr ? leaderboardID : "";
    leaderboard->timeScope = 2;
    // Ranks count from 1, so location 1 with length 1 asks for the top score alone.
    leaderboard->rangeLocation = 1;
    leaderboard->rangeLength = 1;
    PerformLoadScores(leaderboard, nullptr, false, callback);
}

GcLeaderboard::~GcLeaderboard()
{
    m_Leaderboard.reset();
    // A load still in flight shares this handle object, so clearing it here also tells that load
    // that the script object is gone.
    if (m_ManagedSelf && m_ManagedSelf->HasTarget())
        m_ManagedSelf->ReleaseAndClear();
}

void GcLeaderboard::RegisterManagedSelf(ScriptingObjectPtr object)
{
    if (m_ManagedSelf && m_ManagedSelf->HasTarget())
        m_ManagedSelf->ReleaseAndClear();
    // A new handle object, not a changed one: a load begun earlier keeps the old, cleared one and
    // can't write to the new script object.
    m_ManagedSelf = std::make_shared<ScriptingGCHandle>(StrongHandle(object));
}

bool GcLeaderboard::Loading() const
{
    // False before the first load; after that it speaks for the latest load only.
    return m_Leaderboard != nullptr && m_Leaderboard->loading.load();
}

void GcLeaderboard::CreateAndLoadScores(ScriptingArrayPtr userIDs, const std::string& identifier, int from, int count, int playerScope,
                                        int timeScope, ScriptingObjectPtr callback)
{
    auto leaderboard = std::make_shared<gameservices::Leaderboard>();
    // A null array leaves playerIDs unset, which differs from an empty list.
    if (userIDs != nullptr)
        leaderboard->playerIDs = ScriptingArrayToStrings(userIDs);
    leaderboard->identifier = identifier;
    leaderboard->timeScope = timeScope;
    leaderboard->playerScope = playerScope;
    leaderboard->rangeLocation = from;
    leaderboard->rangeLength = count;
    m_Leaderboard = leaderboard;
    // The managed self has to be registered before this call, since the load takes the handle as
    // it is now.
    PerformLoadScores(leaderboard, m_ManagedSelf, true, callback);
}

void GcLeaderboard::ShowLeaderboardUI()
{
    ShowScreen(std::nullopt, 2);
}

void GcLeaderboard::ShowLeaderboardUI(const char* leaderboardID, int timeScope)
{
    ShowScreen(leaderboardID != nullptr ? std::optional<std::string>(leaderboardID) : std::nullopt, timeScope);
}
} // namespace GameCenter
