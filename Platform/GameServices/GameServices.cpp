/*
 * Picks the game service that callers talk to. One atomic pointer holds the installed service;
 * while it is null, GetGameServices hands out a static stand-by object instead, so callers get a
 * usable reference without a null check. The stand-by refuses each request by calling the handler
 * before the request returns.
 */
#include "Platform/GameServices/GameServices.h"

namespace gameservices
{
namespace
{
    Error Unavailable() { return Error{kServiceUnavailableText}; }

    // A device without the service: nothing loads, nothing is found, and
    // every request fails at once so that no caller waits for ever.
    class UnavailableGameServices final : public GameServices
    {
    public:
        bool LoadFramework(const char*) override { return false; }
        const void* ClassNamed(const char*) override { return nullptr; }
        bool IsAuthenticated() override { return false; }
        std::optional<std::string> Alias() override { return std::nullopt; }
        std::optional<std::string> LocalPlayerValue(const char*) override { return std::nullopt; }
        bool IsUnderage() override { return false; }
        // Calls the handler once and does not keep it; false means that no sign-in screen is
        // wanted. The handler must not be empty, since calling an empty std::function throws.
        void SetAuthenticateHandler(AuthenticateHandler handler) override { handler(false, Unavailable()); }
        void PresentSignInScreen() override {}
        void LoadLocalPlayerPhoto(ImageHandler handler) override { handler(std::nullopt, Unavailable()); }
        void LoadFriends(PlayersHandler handler) override { handler(std::nullopt, Unavailable()); }
        void LoadPlayers(std::vector<std::string>, PlayersHandler handler) override { handler(std::nullopt, Unavailable()); }
        void LoadPlayerPhoto(const Player&, ImageHandler handler) override { handler(std::nullopt, Unavailable()); }
        void LoadAchievementDescriptions(std::function<void(std::optional<std::vector<AchievementDescription>>, MaybeError)> handler) override
        {
            handler(std::nullopt, Unavailable());
        }
        void LoadDescriptionImage(const AchievementDescription&, ImageHandler handler) override { handler(std::nullopt, Unavailable()); }
        void LoadAchievements(std::function<void(std::optional<std::vector<Achievement>>, MaybeError)> handler) override
        {
            handler(std::nullopt, Unavailable());
        }
        void ReportAchievements(std::vector<Achievement>, ErrorHandler handler) override { handler(Unavailable()); }
        void ResetAchievements(ErrorHandler handler) override { handler(Unavailable()); }
        void ReportScores(std::vector<Score>, ErrorHandler handler) override { handler(Unavailable()); }
        void LoadScores(std::shared_ptr<Leaderboard>, std::function<void(std::optional<LeaderboardScores>, MaybeError)> handler) override
        {
            handler(std::nullopt, Unavailable());
        }
        // Nothing is shown, yet onFinished still runs, so a caller that waits for the screen to
        // close can go on.
        void PresentScreen(Screen, const std::optional<std::string>&, int32_t, std::function<void()> onFinished) override { onFinished(); }
    };

    // It has no fields, so one object can serve all threads without a lock.
    UnavailableGameServices s_Unavailable;
    std::atomic<GameServices*> s_Installed{nullptr};
}

GameServices& GetGameServices()
{
    // Acquire pairs with the release store in SetGameServices: a thread that sees the new pointer
    // also sees the object behind it fully built.
    GameServices* installed = s_Installed.load(std::memory_order_acquire);
    return installed != nullptr ? *installed : s_Unavailable;
}

void SetGameServices(GameServices* services)
{
    s_Installed.store(services, std::memory_order_release);
}
} // namespace gameservices
