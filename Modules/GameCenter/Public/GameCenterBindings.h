#pragma once
// The registration functions of the module's 22 internal calls, one per
// call, each handing its name and native function to the script runtime's
// internal-call registration. The engine's list of all internal calls
// registers the same names and functions at script start-up; these exist
// for a runtime that registers per call.
//
// Threads: the main thread, while the script runtime starts.
#define GAME_CENTER_ICALL_REGISTRATIONS(X)                          \
    X(GameCenterPlatform, Authenticate)                             \
    X(GameCenterPlatform, GetAuthenticated)                         \
    X(GameCenterPlatform, Internal_UserName)                        \
    X(GameCenterPlatform, Internal_UserID)                          \
    X(GameCenterPlatform, Internal_UserGameID)                      \
    X(GameCenterPlatform, GetIsUnderage)                            \
    X(GameCenterPlatform, GetUserImage)                             \
    X(GameCenterPlatform, LoadFriends)                              \
    X(GameCenterPlatform, InternalLoadAchievementDescriptions)      \
    X(GameCenterPlatform, InternalLoadAchievements)                 \
    X(GameCenterPlatform, InternalReportProgress)                   \
    X(GameCenterPlatform, InternalReportScore)                      \
    X(GameCenterPlatform, InternalLoadScores)                       \
    X(GameCenterPlatform, Internal_ShowAchievementsUI)              \
    X(GameCenterPlatform, Internal_ShowLeaderboardUI)               \
    X(GameCenterPlatform, Internal_LoadUsers)                       \
    X(GameCenterPlatform, ResetAllAchievements)                     \
    X(GameCenterPlatform, ShowDefaultAchievementBanner)             \
    X(GameCenterPlatform, ShowSpecificLeaderboardUI)                \
    X(GcLeaderboard, GcLeaderboard_LoadScores)                      \
    X(GcLeaderboard, GcLeaderboard_Loading)                         \
    X(GcLeaderboard, GcLeaderboard_Dispose)

#define GAME_CENTER_DECLARE_REGISTRATION(klass, method) void Register_ZeltoEngine_SocialPlatforms_GameCenter_##klass##_##method();
GAME_CENTER_ICALL_REGISTRATIONS(GAME_CENTER_DECLARE_REGISTRATION)
#undef GAME_CENTER_DECLARE_REGISTRATION
