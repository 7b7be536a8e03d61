// The script side of Game Center (namespace
// ZeltoEngine.SocialPlatforms.GameCenter, "ZeltoEngine.GameCenterModule.dll"):
// - the four records the native module writes (GcUserProfileData,
//   GcAchievementDescriptionData, GcAchievementData, GcScoreData), laid out
//   field for field as the native module's records, with their conversions
//   into the social-platform objects;
// - GcLeaderboard, the binding of one Leaderboard to the native leaderboard
//   that loads it;
// - GameCenterPlatform, the social platform: every request forwards to one
//   of the module's internal calls; the module answers later by calling the
//   completion methods below by name, which fill the caches, convert the
//   records and call the script's callback.
//
// Ownership: the platform's state is static and lives as long as the script
// domain; callbacks handed to the native side as objects are kept there by
// strong handles until their completion. Every GcLeaderboard the platform
// made stays in its board list, so none is released while the platform
// lives.
//
// Threads: script code on the main thread. The native module calls the
// completion methods one at a time on the main thread (its queue delivers
// them during the frame), never on the service's own threads.
// Errors: a request made before authentication logs a plain message and
// answers at once as a failure; an index outside a cache raises
// System.IndexOutOfRangeException where no message is named.
#pragma once

#include "ScriptAPI/GameCenterModule/SocialPlatformTypes.h"

namespace ZeltoEngine::SocialPlatforms::GameCenter
{
// The plain messages logged.
inline constexpr const char kNotAuthenticatedMessage[] = "Not authenticated to the game service: the request was not made.";
inline constexpr const char kProfileIndexMessage[] = "A player profile was delivered for an index outside the list.";
inline constexpr const char kUserImageIndexMessage[] = "A player image was delivered for an index outside the list.";
inline constexpr const char kUserImageDroppedMessage[] = "The player image was dropped.";
inline constexpr const char kDescriptionImageMessage[] = "An achievement image was delivered for an index outside the list.";
inline constexpr const char kNoDescriptionsMessage[] = "No achievement descriptions were returned.";
inline constexpr const char kNoAchievementsMessage[] = "No achievements were returned.";

struct GcUserProfileData
{
    static constexpr const char* kScriptName = "ZeltoEngine.SocialPlatforms.GameCenter.GcUserProfileData";
    static constexpr bool kValueType = true;
    PelmarString* userName;
    PelmarString* teamID;
    PelmarString* gameID;
    int32_t isFriend;
    Texture2D* image;

    UserProfile* ToUserProfile();
    // Stores the profile at the index, or logs and stores nothing outside
    // the array.
    void AddToArray(ArrayRef<UserProfile*>& array, int32_t index);
};

struct GcAchievementDescriptionData
{
    static constexpr const char* kScriptName = "ZeltoEngine.SocialPlatforms.GameCenter.GcAchievementDescriptionData";
    static constexpr bool kValueType = true;
    PelmarString* m_Identifier;
    PelmarString* m_Title;
    Texture2D* m_Image;
    PelmarString* m_AchievedDescription;
    PelmarString* m_UnachievedDescription;
    int32_t m_Hidden;
    int32_t m_Points;

    AchievementDescription* ToAchievementDescription();
};

// Dates are 64-bit seconds since 1970 on both sides of the boundary, so
// that dates past 2038 survive.
struct GcAchievementData
{
    static constexpr const char* kScriptName = "ZeltoEngine.SocialPlatforms.GameCenter.GcAchievementData";
    static constexpr bool kValueType = true;
    PelmarString* m_Identifier;
    double m_PercentCompleted;
    int32_t m_Completed;
    int32_t m_Hidden;
    int64_t m_LastReportedDate;

    Achievement* ToAchievement();
};
static_assert(sizeof(GcAchievementData) == 32, "an achievement array element is 32 bytes");

struct GcScoreData
{
    static constexpr const char* kScriptName = "ZeltoEngine.SocialPlatforms.GameCenter.GcScoreData";
    static constexpr bool kValueType = true;
    PelmarString* m_Category;
    uint32_t m_ValueLow;
    int32_t m_ValueHigh;
    int64_t m_Date;
    PelmarString* m_FormattedValue;
    PelmarString* m_PlayerID;
    int32_t m_Rank;

    // High half signed, low half unsigned.
    int64_t Value() const;
    Score* ToScore();
};
static_assert(sizeof(GcScoreData) == 48, "a score array element is 48 bytes");

struct GcLeaderboard
{
    static constexpr const char* kScriptName = "ZeltoEngine.SocialPlatforms.GameCenter.GcLeaderboard";
    PelmarObject header;
    pelmar::IntPtr m_InternalLeaderboard;  // 0 while there is none
    Leaderboard* m_GenericLeaderboard;

    void Construct(Leaderboard* board);
    static GcLeaderboard* Create(Leaderboard* board);
    bool Contains(Leaderboard* board) { return m_GenericLeaderboard == board; }
    // Starts the native load and keeps its handle.
    void Internal_LoadScores(PelmarString* category, int32_t from, int32_t count, ArrayRef<PelmarString*> userIDs, int32_t playerScope,
                             int32_t timeScope, PelmarObject* callback);
    bool Loading();
    // Called by the native side, by name, while a load completes.
    void SetScores(ArrayRef<GcScoreData> records);
    void SetLocalScore(GcScoreData record);
    void SetMaxRange(uint32_t maxRange);
    void SetTitle(PelmarString* title);
    // Gives the native leaderboard back, whatever the handle holds (0 too).
    void Dispose();
    void Finalize();
};

struct GameCenterPlatform
{
    static constexpr const char* kScriptName = "ZeltoEngine.SocialPlatforms.GameCenter.GameCenterPlatform";
    PelmarObject header;

    using FlagCallback = ActionRef<bool>;
    using AuthenticateCallback = ActionRef<bool, PelmarString*>;
    using ProfilesCallback = ActionRef<ArrayRef<IUserProfile*>>;
    using DescriptionsCallback = ActionRef<ArrayRef<IAchievementDescription*>>;
    using AchievementsCallback = ActionRef<ArrayRef<IAchievement*>>;
    using ScoresCallback = ActionRef<ArrayRef<IScore*>>;

    struct Statics
    {
        AuthenticateCallback s_AuthenticateCallback;
        ArrayRef<AchievementDescription*> s_adCache;
        ArrayRef<UserProfile*> s_friends;
        ArrayRef<UserProfile*> s_users;
        FlagCallback s_ResetAchievements;
        LocalUser* m_LocalUser;
        pelmar::ListRef<GcLeaderboard*> m_GcBoards;
    };
    // The start values: empty caches and board list.
    static void InitializeStatics();

    void Construct() {}

    // ---- Requests ----
    void Authenticate(ILocalUser* user, AuthenticateCallback callback);
    void AuthenticateFlag(ILocalUser* user, FlagCallback callback);
    LocalUser* GetLocalUser();
    void LoadFriends(ILocalUser* user, FlagCallback callback);
    void LoadUsers(ArrayRef<PelmarString*> userIDs, ProfilesCallback callback);
    void LoadAchievementDescriptions(DescriptionsCallback callback);
    void LoadAchievements(AchievementsCallback callback);
    void ReportProgress(PelmarString* id, double progress, FlagCallback callback);
    void ReportScore(int64_t score, PelmarString* board, FlagCallback callback);
    void LoadScores(PelmarString* category, ScoresCallback callback);
    void LoadScoresInto(ILeaderboard* board, FlagCallback callback);
    bool GetLoading(ILeaderboard* board);
    void ShowAchievementsUI();
    void ShowLeaderboardUI();
    ILeaderboard* CreateLeaderboard();
    IAchievement* CreateAchievement();
    static void ResetAllAchievements(FlagCallback callback);
    static void ShowDefaultAchievementCompletionBanner(bool value);
    static void ShowLeaderboardUIFor(PelmarString* id, TimeScope scope);

    // ---- Completions the native side calls by name ----
    static void AuthenticateCallbackWrapper(int32_t result, PelmarString* error);
    static void PopulateLocalUser();
    static void ClearFriends(int32_t size);
    static void SetFriends(GcUserProfileData record, int32_t index);
    static void SetFriendImage(Texture2D* image, int32_t index);
    static void TriggerFriendsCallbackWrapper(FlagCallback callback, int32_t result);
    static void ClearUsers(int32_t size);
    static void SetUser(GcUserProfileData record, int32_t index);
    static void SetUserImage(Texture2D* image, int32_t index);
    static void TriggerUsersCallbackWrapper(ProfilesCallback callback);
    static void SafeSetUserImage(ArrayRef<UserProfile*>& array, Texture2D* image, int32_t index);
    static void ClearAchievementDescriptions(int32_t size);
    static void SetAchievementDescription(GcAchievementDescriptionData record, int32_t index);
    static void SetAchievementDescriptionImage(Texture2D* image, int32_t index);
    static void TriggerAchievementDescriptionCallback(DescriptionsCallback callback);
    static void AchievementCallbackWrapper(AchievementsCallback callback, ArrayRef<GcAchievementData> records);
    static void ScoreLoaderCallbackWrapper(ScoresCallback callback, ArrayRef<GcScoreData> records);
    static void ProgressCallbackWrapper(FlagCallback callback, bool success);
    static void ScoreCallbackWrapper(FlagCallback callback, bool success);
    static void LeaderboardCallbackWrapper(FlagCallback callback, bool success);
    static void TriggerResetAchievementCallback(bool success);

    // The local user (made on the first read), populated while its ID is
    // still the default one and the player is signed in.
    static LocalUser* GetLocalUserStatic();
    // The guard of every request that needs a signed-in player.
    static bool VerifyAuthentication();
};

void RegisterGameCenterPlatform(pelmar::Registration& registration);
} // namespace ZeltoEngine::SocialPlatforms::GameCenter
