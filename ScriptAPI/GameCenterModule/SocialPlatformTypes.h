// The social-platform objects scripts see (namespace
// ZeltoEngine.SocialPlatforms), part of "ZeltoEngine.GameCenterModule.dll":
// - the interfaces ISocialPlatform, ILocalUser, IUserProfile, IAchievement,
//   IAchievementDescription, IScore and ILeaderboard;
// - UserProfile and LocalUser (one player, the local player with its
//   authentication, underage flag and friends);
// - Achievement and AchievementDescription;
// - Score, Range and Leaderboard (a leaderboard query and its results).
// Each object is a garbage-collected script object; the constructors are
// the script's `new` (Create* below make and construct one). Arrays handed
// out are the objects' own, never copies.
//
// Dates are System.DateTime values; the platform's records carry whole
// seconds since 1970-01-01 00:00:00 (DateFromUnixSeconds).
//
// Threads: script code on the main thread; nothing here locks.
// Errors: an index outside an array raises System.IndexOutOfRangeException
// into the caller; a failed image creation propagates its exception.
#pragma once

#include "Platform/Pelmar/Authoring/ScriptClass.h"
#include "Platform/Pelmar/ScriptDelegate.h"
#include "Platform/Pelmar/ScriptObjectCollections.h"
#include "ScriptAPI/CoreModule/GraphicsClasses.h"

#include <cstdint>

template<>
struct pelmar::ScriptClassTraits<pelmar::PelmarDateTime>
{
    static constexpr uint8_t kTypeCode = PELMAR_TYPE_VALUETYPE;
    static PelmarClass* Class() { return CoreClass("System", "DateTime"); }
};

namespace ZeltoEngine::SocialPlatforms
{
using pelmar::ActionRef;
using pelmar::ArrayRef;
using pelmar::PelmarDateTime;

enum class UserState : int32_t
{
    Online = 0,
    OnlineAndAway = 1,
    OnlineAndBusy = 2,
    Offline = 3,
    Playing = 4,
};
enum class UserScope : int32_t
{
    Global = 0,
    FriendsOnly = 1,
};
enum class TimeScope : int32_t
{
    Today = 0,
    Week = 1,
    AllTime = 2,
};
} // namespace ZeltoEngine::SocialPlatforms

PELMAR_SCRIPT_ENUM(ZeltoEngine::SocialPlatforms::UserState, "ZeltoEngine.SocialPlatforms.UserState");
PELMAR_SCRIPT_ENUM(ZeltoEngine::SocialPlatforms::UserScope, "ZeltoEngine.SocialPlatforms.UserScope");
PELMAR_SCRIPT_ENUM(ZeltoEngine::SocialPlatforms::TimeScope, "ZeltoEngine.SocialPlatforms.TimeScope");

namespace ZeltoEngine::SocialPlatforms
{
// The fixed texts of the module.
inline constexpr const char kDefaultUserID[] = "0";
inline constexpr const char kPlaceholderUserName[] = "Uninitialized";
inline constexpr const char kPlaceholderAchievementID[] = "unknown";
inline constexpr const char kPlaceholderLeaderboard[] = "unknown";
inline constexpr const char kSeparator[] = " - ";

// 1970-01-01 00:00:00 in DateTime ticks (100 ns since 0001-01-01).
inline constexpr int64_t kUnixEpochTicks = 621355968000000000;

// The epoch plus the seconds (negative ones before 1970).
PelmarDateTime DateFromUnixSeconds(int64_t seconds);
// The local date and time now, as DateTime.Now.
PelmarDateTime LocalNow();
// The date's text form, "yyyy-MM-dd HH:mm:ss".
std::string DateText(PelmarDateTime date);

#define ZELTO_SOCIAL_INTERFACE(Name)                                                                                   \
    struct Name                                                                                                        \
    {                                                                                                                  \
        static constexpr const char* kScriptName = "ZeltoEngine.SocialPlatforms." #Name;                              \
        PelmarObject header;                                                                                           \
    }
ZELTO_SOCIAL_INTERFACE(ISocialPlatform);
ZELTO_SOCIAL_INTERFACE(ILocalUser);
ZELTO_SOCIAL_INTERFACE(IUserProfile);
ZELTO_SOCIAL_INTERFACE(IAchievement);
ZELTO_SOCIAL_INTERFACE(IAchievementDescription);
ZELTO_SOCIAL_INTERFACE(IScore);
ZELTO_SOCIAL_INTERFACE(ILeaderboard);
#undef ZELTO_SOCIAL_INTERFACE

struct UserProfile
{
    static constexpr const char* kScriptName = "ZeltoEngine.SocialPlatforms.UserProfile";
    PelmarObject header;
    PelmarString* m_UserName;
    PelmarString* m_ID;
    bool m_IsFriend;
    UserState m_State;
    Texture2D* m_Image;
    PelmarString* m_gameID;

    // new UserProfile(): the placeholder name, the default ID, not a friend,
    // state Offline and a new 32x32 image.
    void Construct();
    void Construct(PelmarString* userName, PelmarString* id, PelmarString* gameID, bool isFriend, UserState state, Texture2D* image);
    static UserProfile* Create(PelmarString* userName, PelmarString* id, PelmarString* gameID, bool isFriend, UserState state,
                               Texture2D* image);

    PelmarString* GetUserName() { return m_UserName; }
    PelmarString* GetID() { return m_ID; }
    bool GetIsFriend() { return m_IsFriend; }
    UserState GetState() { return m_State; }
    Texture2D* GetImage() { return m_Image; }
    PelmarString* GetGameID() { return m_gameID; }
    void SetUserName(PelmarString* name);
    void SetUserID(PelmarString* id);
    void SetUserGameID(PelmarString* id);
    void SetImage(Texture2D* image);
    // "<id> - <name> - <friend> - <state>".
    PelmarString* ToString();
};

struct LocalUser
{
    static constexpr const char* kScriptName = "ZeltoEngine.SocialPlatforms.LocalUser";
    using Parent = UserProfile;
    UserProfile base;
    ArrayRef<IUserProfile*> m_Friends;
    bool m_Authenticated;
    bool m_Underage;

    // The no-argument profile, no friends (an empty array of UserProfile),
    // not authenticated, not underage.
    void Construct();
    static LocalUser* Create();

    bool GetAuthenticated() { return m_Authenticated; }
    bool GetUnderage() { return m_Underage; }
    ArrayRef<IUserProfile*> GetFriends() { return m_Friends; }
    // The array itself becomes the friends (no copy).
    void SetFriends(ArrayRef<IUserProfile*> friends);
    void SetAuthenticated(bool value) { m_Authenticated = value; }
    void SetUnderage(bool value) { m_Underage = value; }
};

struct Achievement
{
    static constexpr const char* kScriptName = "ZeltoEngine.SocialPlatforms.Achievement";
    PelmarObject header;
    bool m_Completed;
    bool m_Hidden;
    PelmarDateTime m_LastReportedDate;
    PelmarString* m_Id;  // the id property's storage
    double m_PercentCompleted;

    void Construct(PelmarString* id, double percent, bool completed, bool hidden, PelmarDateTime lastReportedDate);
    // Not completed, not hidden, reported at DateTime.MinValue.
    void Construct(PelmarString* id, double percent);
    // The placeholder ID at 0 percent.
    void Construct();
    static Achievement* Create(PelmarString* id, double percent, bool completed, bool hidden, PelmarDateTime lastReportedDate);
    static Achievement* CreateDefault();

    PelmarString* GetID() { return m_Id; }
    void SetID(PelmarString* id);
    double GetPercentCompleted() { return m_PercentCompleted; }
    void SetPercentCompleted(double percent) { m_PercentCompleted = percent; }
    bool GetCompleted() { return m_Completed; }
    bool GetHidden() { return m_Hidden; }
    PelmarDateTime GetLastReportedDate() { return m_LastReportedDate; }
    // "<id> - <percent> - <completed> - <hidden> - <date>".
    PelmarString* ToString();
};

struct AchievementDescription
{
    static constexpr const char* kScriptName = "ZeltoEngine.SocialPlatforms.AchievementDescription";
    PelmarObject header;
    PelmarString* m_Title;
    Texture2D* m_Image;
    PelmarString* m_AchievedDescription;
    PelmarString* m_UnachievedDescription;
    bool m_Hidden;
    int32_t m_Points;
    PelmarString* m_Id;  // the id property's storage

    void Construct(PelmarString* id, PelmarString* title, Texture2D* image, PelmarString* achievedDescription,
                   PelmarString* unachievedDescription, bool hidden, int32_t points);
    static AchievementDescription* Create(PelmarString* id, PelmarString* title, Texture2D* image, PelmarString* achievedDescription,
                                          PelmarString* unachievedDescription, bool hidden, int32_t points);

    PelmarString* GetID() { return m_Id; }
    void SetID(PelmarString* id);
    PelmarString* GetTitle() { return m_Title; }
    Texture2D* GetImage() { return m_Image; }
    PelmarString* GetAchievedDescription() { return m_AchievedDescription; }
    PelmarString* GetUnachievedDescription() { return m_UnachievedDescription; }
    bool GetHidden() { return m_Hidden; }
    int32_t GetPoints() { return m_Points; }
    void SetImage(Texture2D* image);
    // "<id> - <title> - <achieved> - <unachieved> - <points> - <hidden>".
    PelmarString* ToString();
};

struct Range
{
    static constexpr const char* kScriptName = "ZeltoEngine.SocialPlatforms.Range";
    static constexpr bool kValueType = true;
    int32_t from;
    int32_t count;
    void Construct(int32_t fromValue, int32_t countValue)
    {
        from = fromValue;
        count = countValue;
    }
};

struct Score
{
    static constexpr const char* kScriptName = "ZeltoEngine.SocialPlatforms.Score";
    PelmarObject header;
    PelmarDateTime m_Date;
    PelmarString* m_FormattedValue;
    PelmarString* m_UserID;
    int32_t m_Rank;
    PelmarString* m_LeaderboardID;  // the leaderboardID property's storage
    int64_t m_Value;                // the value property's storage

    // The default user ID, now, an empty formatted value, rank -1.
    void Construct(PelmarString* leaderboardID, int64_t value);
    void Construct(PelmarString* leaderboardID, int64_t value, PelmarString* userID, PelmarDateTime date, PelmarString* formattedValue,
                   int32_t rank);
    static Score* Create(PelmarString* leaderboardID, int64_t value, PelmarString* userID, PelmarDateTime date,
                         PelmarString* formattedValue, int32_t rank);
    static Score* Create(PelmarString* leaderboardID, int64_t value);

    PelmarString* GetLeaderboardID() { return m_LeaderboardID; }
    void SetLeaderboardID(PelmarString* id);
    int64_t GetValue() { return m_Value; }
    void SetValue(int64_t value) { m_Value = value; }
    PelmarDateTime GetDate() { return m_Date; }
    PelmarString* GetFormattedValue() { return m_FormattedValue; }
    PelmarString* GetUserID() { return m_UserID; }
    int32_t GetRank() { return m_Rank; }
    PelmarString* ToString();
};

struct Leaderboard
{
    static constexpr const char* kScriptName = "ZeltoEngine.SocialPlatforms.Leaderboard";
    PelmarObject header;
    bool m_Loading;
    IScore* m_LocalUserScore;
    uint32_t m_MaxRange;
    ArrayRef<IScore*> m_Scores;
    PelmarString* m_Title;
    ArrayRef<PelmarString*> m_UserIDs;
    PelmarString* m_Id;      // the id property's storage
    UserScope m_UserScope;
    Range m_Range;
    TimeScope m_TimeScope;

    // The placeholder ID and title, ranks 1 to 10, global, all time, a
    // local score of the placeholder board, no scores, no filter.
    void Construct();
    static Leaderboard* Create();

    PelmarString* GetID() { return m_Id; }
    void SetID(PelmarString* id);
    UserScope GetUserScope() { return m_UserScope; }
    void SetUserScope(UserScope scope) { m_UserScope = scope; }
    Range GetRange() { return m_Range; }
    void SetRange(Range range) { m_Range = range; }
    TimeScope GetTimeScope() { return m_TimeScope; }
    void SetTimeScope(TimeScope scope) { m_TimeScope = scope; }
    bool GetLoading() { return m_Loading; }
    IScore* GetLocalUserScore() { return m_LocalUserScore; }
    uint32_t GetMaxRange() { return m_MaxRange; }
    ArrayRef<IScore*> GetScores() { return m_Scores; }
    PelmarString* GetTitle() { return m_Title; }
    ArrayRef<PelmarString*> GetUserFilter() { return m_UserIDs; }
    void SetUserFilter(ArrayRef<PelmarString*> userIDs);
    void SetScores(ArrayRef<IScore*> scores);
    void SetLocalUserScore(IScore* score);
    void SetMaxRange(uint32_t maxRange) { m_MaxRange = maxRange; }
    void SetTitle(PelmarString* title);
    PelmarString* ToString();
};

// A script string of UTF-8 text.
PelmarString* Text(const char* utf8);
// Debug.Log of a plain message.
void LogMessage(const char* message);

void RegisterSocialPlatformTypes(pelmar::Registration& registration);
} // namespace ZeltoEngine::SocialPlatforms
