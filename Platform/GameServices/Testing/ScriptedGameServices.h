/*
 * Plays back scripted answers through the GameServices interface. A request copies the answer it
 * needs out of the public fields, then hands a closure to Later, which starts a thread that sleeps
 * and runs the closure. Requests also leave traces, such as counters, reported scores and shown
 * screens, which are written at the time of the call and not on completion. Sign-in takes two
 * steps: SetAuthenticateHandler stores the handler, and PresentSignInScreen calls it again.
 * WaitForCompletions joins the threads, and the destructor relies on it.
 */
#pragma once
// A game service for tests: its answers are scripted in public fields, and
// every completion runs on a thread of its own (as the real service's do),
// after the delay scripted for it, so completions of one request can
// overtake each other. Until a completion runs nothing of it is seen.
//
// Ownership: the test owns it; the destructor waits for every completion
// thread. Threads: the fields are set before the requests that read them;
// completions read the values captured when the request was made.
#include "Platform/GameServices/GameServices.h"

#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

namespace gameservices
{
class ScriptedGameServices final : public GameServices
{
public:
    // The framework and its classes.
    bool frameworkLoads = true;
    int frameworkLoadCount = 0;
    // The local player.
    bool authenticated = false;
    bool underage = false;
    std::optional<std::string> alias;
    std::map<std::string, std::string> localPlayerValues;
    // What the sign-in asks first: the screen, then (once shown) success.
    bool signInNeedsScreen = false;
    MaybeError signInError;
    int signInScreensShown = 0;
    std::optional<Image> localPhoto;
    // Players.
    std::optional<std::vector<Player>> friends;
    MaybeError friendsError;
    std::map<std::string, Player> knownPlayers;  // by identifier
    std::map<std::string, Image> photos;         // by player identifier
    // Delay of a photo completion, by player identifier (others: none).
    std::map<std::string, int> photoDelayMs;
    // Achievements.
    std::optional<std::vector<AchievementDescription>> descriptions;
    std::map<std::string, Image> descriptionImages;  // by identifier
    std::optional<std::vector<Achievement>> achievements;
    MaybeError achievementsError;
    std::vector<Achievement> reported;
    int achievementLoads = 0;
    MaybeError resetError;
    int resets = 0;
    // Scores.
    std::vector<Score> reportedScores;
    std::optional<LeaderboardScores> leaderboardScores;
    MaybeError scoresError;
    std::deque<Leaderboard> leaderboardsLoaded;  // copies of the queries
    int scoreLoadDelayMs = 0;
    // Screens.
    std::vector<Screen> screensShown;
    std::vector<std::optional<std::string>> screenLeaderboards;
    // Every completion's delay (added to the per-item ones).
    int delayMs = 1;

    ScriptedGameServices() = default;
    ScriptedGameServices(const ScriptedGameServices&) = delete;
    ScriptedGameServices& operator=(const ScriptedGameServices&) = delete;
    ~ScriptedGameServices() override { WaitForCompletions(); }

    // Joins every completion thread started so far.
    void WaitForCompletions()
    {
        // Loops because a completion may make another request, which adds a thread after the swap;
        // it returns once a pass finds none. Calling it from a completion would make that thread
        // join itself.
        for (;;)
        {
            std::vector<std::thread> threads;
            {
                std::lock_guard<std::mutex> lock(m_Mutex);
                // The threads are taken out under the lock and joined without it, because a
                // completion may need m_Mutex in SetAuthenticated or Later and could then never
                // end.
                threads.swap(m_Threads);
            }
            if (threads.empty())
                return;
            for (std::thread& thread : threads)
                thread.join();
        }
    }

    bool LoadFramework(const char*) override
    {
        ++frameworkLoadCount;
        return frameworkLoads;
    }
    const void* ClassNamed(const char* name) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        // Finds a class for whatever name is asked. emplace keeps an existing entry and map nodes
        // do not move, so one name gives the same address each time while this object lives.
        return m_ClassNames.emplace(name, name).first->second.c_str();
    }
    bool IsAuthenticated() override
    {
        // Locked because completion threads change the flag through SetAuthenticated.
        std::lock_guard<std::mutex> lock(m_Mutex);
        return authenticated;
    }
    std::optional<std::string> Alias() override { return alias; }
    std::optional<std::string> LocalPlayerValue(const char* key) override
    {
        auto found = localPlayerValues.find(key);
        return found != localPlayerValues.end() ? std::optional<std::string>(found->second) : std::nullopt;
    }
    bool IsUnderage() override { return underage; }
    void SetAuthenticateHandler(AuthenticateHandler handler) override
    {
        // Kept for PresentSignInScreen, which calls it a second time.
        m_AuthenticateHandler = handler;
        const bool screen = signInNeedsScreen;
        const MaybeError error = signInError;
        Later(0, [this, handler, screen, error] {
            // The player is signed in before the handler runs, so a handler that asks
            // IsAuthenticated gets true. If a screen is needed, sign-in is left to
            // PresentSignInScreen.
            if (!screen && !error)
                SetAuthenticated(true);
            handler(screen, error);
        });
    }
    // The screen closes at once; the service signs the player in.
    void PresentSignInScreen() override
    {
        // SetAuthenticateHandler must have been called before: an empty handler would throw on the
        // completion thread and end the process.
        ++signInScreensShown;
        AuthenticateHandler handler = m_AuthenticateHandler;
        const MaybeError error = signInError;
        Later(0, [this, handler, error] {
            if (!error)
                SetAuthenticated(true);
            handler(false, error);
        });
    }
    void LoadLocalPlayerPhoto(ImageHandler handler) override
    {
        auto photo = localPhoto;
        Later(0, [handler, photo] { handler(photo, photo ? MaybeError() : MaybeError(Error{"no photo"})); });
    }
    void LoadFriends(PlayersHandler handler) override
    {
        // List and error are passed on just as scripted, so a test can deliver both together;
        // LoadAchievements differs here.
        auto list = friends;
        auto error = friendsError;
        Later(0, [handler, list, error] { handler(list, error); });
    }
    void LoadPlayers(std::vector<std::string> identifiers, PlayersHandler handler) override
    {
        std::vector<Player> found;
        // Results follow the order asked for and unknown identifiers are left out without an
        // error: three identifiers with one unknown give two players.
        for (const std::string& identifier : identifiers)
            if (auto player = knownPlayers.find(identifier); player != knownPlayers.end())
                found.push_back(player->second);
        Later(0, [handler, found] { handler(found, MaybeError()); });
    }
    void LoadPlayerPhoto(const Player& player, ImageHandler handler) override
    {
        const std::string identifier = player.playerID.value_or("");
        auto photo = photos.find(identifier);
        std::optional<Image> image = photo != photos.end() ? std::optional<Image>(photo->second) : std::nullopt;
        auto delay = photoDelayMs.find(identifier);
        // With delayMs 1 and 20 scripted for this player the photo arrives after about 21 ms,
        // while a player without an entry takes about 1 ms and overtakes it.
        Later(delay != photoDelayMs.end() ? delay->second : 0,
              [handler, image] { handler(image, image ? MaybeError() : MaybeError(Error{"no photo"})); });
    }
    void LoadAchievementDescriptions(std::function<void(std::optional<std::vector<AchievementDescription>>, MaybeError)> handler) override
    {
        auto list = descriptions;
        Later(0, [handler, list] { handler(list, list ? MaybeError() : MaybeError(Error{"no descriptions"})); });
    }
    void LoadDescriptionImage(const AchievementDescription& description, ImageHandler handler) override
    {
        auto image = descriptionImages.find(description.identifier.value_or(""));
        std::optional<Image> found = image != descriptionImages.end() ? std::optional<Image>(image->second) : std::nullopt;
        Later(0, [handler, found] { handler(found, found ? MaybeError() : MaybeError(Error{"no image"})); });
    }
    void LoadAchievements(std::function<void(std::optional<std::vector<Achievement>>, MaybeError)> handler) override
    {
        ++achievementLoads;
        auto list = achievements;
        auto error = achievementsError;
        // A scripted error hides the scripted list, so the handler does not get both.
        Later(0, [handler, list, error] { handler(error ? std::nullopt : list, error); });
    }
    void ReportAchievements(std::vector<Achievement> list, ErrorHandler handler) override
    {
        {
            // Recorded before the completion is even started; lists from several calls are
            // appended in call order.
            std::lock_guard<std::mutex> lock(m_Mutex);
            reported.insert(reported.end(), list.begin(), list.end());
        }
        Later(0, [handler] { handler(MaybeError()); });
    }
    void ResetAchievements(ErrorHandler handler) override
    {
        ++resets;
        auto error = resetError;
        Later(0, [handler, error] { handler(error); });
    }
    void ReportScores(std::vector<Score> scores, ErrorHandler handler) override
    {
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            reportedScores.insert(reportedScores.end(), scores.begin(), scores.end());
        }
        Later(0, [handler] { handler(MaybeError()); });
    }
    void LoadScores(std::shared_ptr<Leaderboard> leaderboard, std::function<void(std::optional<LeaderboardScores>, MaybeError)> handler) override
    {
        // Leaderboard holds an atomic and so can be neither copied nor moved. The deque builds the
        // element in place and leaves the others where they are, and the query is copied field by
        // field; the copy's loading flag stays false.
        leaderboardsLoaded.emplace_back();
        Leaderboard& copy = leaderboardsLoaded.back();
        copy.playerIDs = leaderboard->playerIDs;
        copy.identifier = leaderboard->identifier;
        copy.playerScope = leaderboard->playerScope;
        copy.timeScope = leaderboard->timeScope;
        copy.rangeLocation = leaderboard->rangeLocation;
        copy.rangeLength = leaderboard->rangeLength;
        // True by the time the request returns, and cleared just before the handler runs, so the
        // handler can start the next load. The captured shared pointer keeps the leaderboard alive
        // until then.
        leaderboard->loading = true;
        auto result = leaderboardScores;
        auto error = scoresError;
        Later(scoreLoadDelayMs, [handler, result, error, leaderboard] {
            leaderboard->loading = false;
            handler(error ? std::nullopt : result, error);
        });
    }
    void PresentScreen(Screen screen, const std::optional<std::string>& leaderboardIdentifier, int32_t,
                       std::function<void()> onFinished) override
    {
        screensShown.push_back(screen);
        screenLeaderboards.push_back(leaderboardIdentifier);
        // No player closes the screen here: onFinished runs after delayMs on its own thread.
        Later(0, onFinished);
    }

private:
    void SetAuthenticated(bool value)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        authenticated = value;
    }
    void Later(int extraDelayMs, std::function<void()> work)
    {
        // The common delay and the item's own are added; a sum of 0 or less does not sleep.
        const int delay = delayMs + extraDelayMs;
        std::lock_guard<std::mutex> lock(m_Mutex);
        // The closure is copied into the thread and so outlives the request. The lock covers
        // m_Threads against other requests and against the swap in WaitForCompletions.
        m_Threads.emplace_back([delay, work] {
            std::this_thread::sleep_for(std::chrono::milliseconds(delay));
            work();
        });
    }

    // Guards m_Threads, m_ClassNames, authenticated in its accessors, and the two lists of
    // reported items. The other fields are used without it, on the requesting thread.
    std::mutex m_Mutex;
    std::vector<std::thread> m_Threads;
    std::map<std::string, std::string> m_ClassNames;
    AuthenticateHandler m_AuthenticateHandler;
};
} // namespace gameservices
