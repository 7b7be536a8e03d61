#include "Modules/GameCenter/Public/GameCenterClasses.h"

#include "Platform/GameServices/GameServices.h"

namespace GameCenter
{
namespace
{
    const void* gGKScoreClass = nullptr;
    const void* gGKAchievementClass = nullptr;
    const void* gGKAchievementDescriptionClass = nullptr;
    const void* gGKLeaderboardClass = nullptr;
    const void* gGKPlayerClass = nullptr;
    const void* gGKGameCenterViewControllerClass = nullptr;
    const void* gGKLocalPlayerClass = nullptr;
    bool gGCClassesInited = false;

    const void* Query(const void*& klass)
    {
        if (klass == nullptr)
            InitGCClasses();
        return klass;
    }
}

void InitGCClasses()
{
    if (gGCClassesInited)
        return;
    gameservices::GameServices& services = gameservices::GetGameServices();
    if (services.LoadFramework(kGameKitFrameworkPath))
    {
        gGKScoreClass = services.ClassNamed("GKScore");
        gGKAchievementClass = services.ClassNamed("GKAchievement");
        gGKAchievementDescriptionClass = services.ClassNamed("GKAchievementDescription");
        gGKLeaderboardClass = services.ClassNamed("GKLeaderboard");
        gGKPlayerClass = services.ClassNamed("GKPlayer");
        gGKGameCenterViewControllerClass = services.ClassNamed("GKGameCenterViewController");
        gGKLocalPlayerClass = services.ClassNamed("GKLocalPlayer");
    }
    // A framework that did not load is not tried again.
    gGCClassesInited = true;
}

const void* QueryGKScoreClass() { return Query(gGKScoreClass); }
const void* QueryGKAchievementClass() { return Query(gGKAchievementClass); }
const void* QueryGKAchievementDescriptionClass() { return Query(gGKAchievementDescriptionClass); }
const void* QueryGKLeaderboardClass() { return Query(gGKLeaderboardClass); }
const void* QueryGKPlayerClass() { return Query(gGKPlayerClass); }
const void* QueryGKGameCenterViewControllerClass() { return Query(gGKGameCenterViewControllerClass); }
const void* QueryGKLocalPlayerClass() { return Query(gGKLocalPlayerClass); }

void ForgetGCClasses()
{
    gGKScoreClass = gGKAchievementClass = gGKAchievementDescriptionClass = gGKLeaderboardClass = nullptr;
    gGKPlayerClass = gGKGameCenterViewControllerClass = gGKLocalPlayerClass = nullptr;
    gGCClassesInited = false;
}
} // namespace GameCenter
