#pragma once
// The platform's game-service kit as this system uses it: the framework
// (loaded at run time, and missing on many devices), the kit classes looked
// up by name, the local player's sign-in and identity, friends and other
// players with their photos, achievements and their descriptions, scores
// and leaderboards, and the service's own screens.
//
// The default service answers as a device without the kit: the framework
// does not load, no class is found, the local player is neither signed in
// nor underage and has no names, and every request completes at once, on
// the calling thread, with the error kServiceUnavailableText. A host with
// the real service, or a test (Testing/ScriptedGameServices.h), installs
// its own with SetGameServices.
//
// Completion handlers run on threads of the service's choosing, possibly
// several at once; a handler may outlive the request's caller, so it
// captures what it needs by value. Photos and images are PNG bytes.
//
// Ownership: SetGameServices does not take the service; the installer keeps
// it alive until it installs another one (or null, which restores the
// default). Threads: requests from any thread; installing only while no
// request is in flight.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace gameservices
{
constexpr const char* kServiceUnavailableText = "The game service is not available on this device";

struct Error
{
    std::string description;  // the localized description
};
using MaybeError = std::optional<Error>;

struct Player
{
    std::optional<std::string> alias;
    std::optional<std::string> playerID;
};

struct Image
{
    std::vector<uint8_t> png;  // the image's PNG encoding
    double widthPoints = 0;
    double heightPoints = 0;
};

struct AchievementDescription
{
    std::optional<std::string> identifier, title, achievedDescription, unachievedDescription;
    bool hidden = false;
    int32_t maximumPoints = 0;
};

struct Achievement
{
    std::string identifier;
    double percentComplete = 0;
    bool completed = false;
    bool hidden = false;
    int64_t lastReportedDate = 0;  // seconds since 1970
    bool showsCompletionBanner = false;
};

struct Score
{
    std::optional<std::string> leaderboardIdentifier;
    int64_t value = 0;
    std::optional<std::string> formattedValue;
    std::optional<std::string> playerID;
    int64_t date = 0;  // seconds since 1970
    int32_t rank = 0;
};

// One leaderboard: its query, and while a load runs its loading flag.
struct Leaderboard
{
    std::optional<std::vector<std::string>> playerIDs;  // made for these players
    std::string identifier;
    int32_t playerScope = 0;  // 0 global
    int32_t timeScope = 2;    // 2 all time
    int32_t rangeLocation = 1;
    int32_t rangeLength = 10;
    std::atomic<bool> loading{false};
};

struct LeaderboardScores
{
    std::vector<Score> scores;
    std::optional<Score> localPlayerScore;
    uint32_t maxRange = 0;
    std::optional<std::string> title;
};

// The service's screens.
enum class Screen
{
    kLeaderboards = 0,
    kAchievements = 1,
};

using ErrorHandler = std::function<void(MaybeError)>;
using ImageHandler = std::function<void(std::optional<Image>, MaybeError)>;
using PlayersHandler = std::function<void(std::optional<std::vector<Player>>, MaybeError)>;
// Called with needsSignInScreen when the service wants its sign-in screen
// shown (the handler is called again once the screen is done).
using AuthenticateHandler = std::function<void(bool needsSignInScreen, MaybeError)>;

class GameServices
{
public:
    virtual ~GameServices() = default;

    // Loads the framework at `path`; false when it is missing or does not load.
    virtual bool LoadFramework(const char* path) = 0;
    // A kit class by name, or null.
    virtual const void* ClassNamed(const char* name) = 0;

    // The local player.
    virtual bool IsAuthenticated() = 0;
    virtual std::optional<std::string> Alias() = 0;
    // The value of a key of the local player ("playerID", "teamPlayerID",
    // "gamePlayerID"), or none.
    virtual std::optional<std::string> LocalPlayerValue(const char* key) = 0;
    virtual bool IsUnderage() = 0;
    // Installs the handler that the service calls on every sign-in change;
    // it stays installed for the life of the process.
    virtual void SetAuthenticateHandler(AuthenticateHandler handler) = 0;
    // Shows and hides the sign-in screen the service asked for.
    virtual void PresentSignInScreen() = 0;
    virtual void LoadLocalPlayerPhoto(ImageHandler handler) = 0;

    // Other players.
    virtual void LoadFriends(PlayersHandler handler) = 0;
    virtual void LoadPlayers(std::vector<std::string> identifiers, PlayersHandler handler) = 0;
    virtual void LoadPlayerPhoto(const Player& player, ImageHandler handler) = 0;

    // Achievements.
    virtual void LoadAchievementDescriptions(std::function<void(std::optional<std::vector<AchievementDescription>>, MaybeError)> handler) = 0;
    virtual void LoadDescriptionImage(const AchievementDescription& description, ImageHandler handler) = 0;
    virtual void LoadAchievements(std::function<void(std::optional<std::vector<Achievement>>, MaybeError)> handler) = 0;
    virtual void ReportAchievements(std::vector<Achievement> achievements, ErrorHandler handler) = 0;
    virtual void ResetAchievements(ErrorHandler handler) = 0;

    // Scores.
    virtual void ReportScores(std::vector<Score> scores, ErrorHandler handler) = 0;
    virtual void LoadScores(std::shared_ptr<Leaderboard> leaderboard, std::function<void(std::optional<LeaderboardScores>, MaybeError)> handler) = 0;

    // Shows a screen; onFinished runs when the player closes it.
    virtual void PresentScreen(Screen screen, const std::optional<std::string>& leaderboardIdentifier, int32_t timeScope,
                               std::function<void()> onFinished) = 0;
};

// The installed service (the default one when none is installed).
GameServices& GetGameServices();
void SetGameServices(GameServices* services);
} // namespace gameservices
