/*
 * Builds the script objects for players, achievements, scores and leaderboards, and describes
 * their types to the Pelmar runtime. A Create function allocates through New and then runs one of
 * the Construct overloads that are also registered as script constructors, so an object starts in
 * the same state whether C++ or script code makes it. Setters later replace single fields, and
 * ToString renders the current ones as text. RegisterSocialPlatformTypes has to run before the
 * first Create, because New looks its class up among the registered ones. No state is kept here
 * beyond constants; it all lives in the objects.
 */
#include "ScriptAPI/GameCenterModule/SocialPlatformTypes.h"

#include "Platform/Pelmar/ScriptString.h"
#include "ScriptAPI/CoreModule/CoreModuleClasses.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <string>

namespace ZeltoEngine::SocialPlatforms
{
namespace
{
    // A tick is 100 nanoseconds, so ten million of them make a second. LocalNow relies on the same
    // unit when it divides nanoseconds by 100.
    constexpr int64_t kTicksPerSecond = 10000000;

    // The reference fields in this file are written through here and not by plain assignment, so
    // that the runtime is told which object holds the slot. Numbers, flags, dates and enums hold
    // no reference and are assigned directly. A new reference field needs the same treatment.
    void Store(PelmarObject* owner, void* slot, const void* value) { pelmar::StoreReference(owner, slot, value); }

    // A null string becomes an empty one, so the ToString methods can print an object whose
    // strings were never set or were set to null.
    std::string Utf8(const PelmarString* text) { return text != nullptr ? pelmar::ToUtf8(text) : std::string(); }
    // Capitalised as .NET prints a bool, so the text matches what script code gets from its own
    // flags.
    const char* BoolText(bool value) { return value ? "True" : "False"; }

    const char* StateText(UserState state)
    {
        // There is no default case, so a compiler that checks enum switches can point out an
        // enumerator added later without a text. A script enum can hold a number that has no
        // enumerator; such a value leaves the switch and reads "Unknown".
        switch (state)
        {
            case UserState::Online: return "Online";
            case UserState::OnlineAndAway: return "OnlineAndAway";
            case UserState::OnlineAndBusy: return "OnlineAndBusy";
            case UserState::Offline: return "Offline";
            case UserState::Playing: return "Playing";
        }
        return "Unknown";
    }
    // As in StateText, a number outside the enumerators gives "Unknown" and does not pass for one
    // of the real scopes.
    const char* UserScopeText(UserScope scope) { return scope == UserScope::Global ? "Global" : scope == UserScope::FriendsOnly ? "FriendsOnly" : "Unknown"; }
    const char* TimeScopeText(TimeScope scope)
    {
        return scope == TimeScope::Today ? "Today" : scope == TimeScope::Week ? "Week" : scope == TimeScope::AllTime ? "AllTime" : "Unknown";
    }

    // A new 32x32 texture, as `new Texture2D(32, 32)` makes it.
    Texture2D* NewImage(int32_t size)
    {
        // Texture2D is built through its script constructor, so its own setup code runs, whereas
        // New followed by Construct serves the types of this file.
        PelmarClass* klass = pelmar::RegisteredClass<Texture2D>();
        // The lookup goes by name and parameter count alone, not by parameter types. It comes
        // before the allocation, so a missing constructor raises the exception without leaving a
        // half-made texture behind.
        PelmarMethod* constructor = pelmar_class_get_method_from_name(klass, ".ctor", 2);
        if (constructor == nullptr)
            pelmar::Throw("MissingMethodException", "Texture2D..ctor(System.Int32,System.Int32)");
        PelmarObject* image = pelmar_object_new(klass);
        if (image == nullptr)
            pelmar::Throw("OutOfMemoryException", "Out of memory.");
        // An invoke takes value arguments by address, so width and height need variables of their
        // own that live until the call returns. With size 32 both hold 32.
        int32_t width = size;
        int32_t height = size;
        void* args[] = {&width, &height};
        // The invoke hands a script exception back through this pointer and does not unwind
        // through the C++ frames. It must be checked and raised again, or the caller would receive
        // a texture whose constructor failed.
        PelmarObject* exception = nullptr;
        pelmar_runtime_invoke(constructor, image, args, &exception);
        if (exception != nullptr)
            pelmar_raise_exception(exception);
        return reinterpret_cast<Texture2D*>(image);
    }

    // Allocates only: no constructor runs here, so the caller must call Construct before it hands
    // the object on. On failure it raises a script exception and does not return null, which is
    // why the Create functions use the result unchecked.
    template<class T>
    T* New()
    {
        auto* object = reinterpret_cast<T*>(pelmar_object_new(pelmar::RegisteredClass<T>()));
        if (object == nullptr)
            pelmar::Throw("OutOfMemoryException", "Out of memory.");
        return object;
    }
}

// Makes a script string from NUL-terminated UTF-8. The constructors use it for their placeholder
// texts and the ToString methods for their results.
PelmarString* Text(const char* utf8)
{
    return pelmar::NewString(utf8);
}

void LogMessage(const char* message)
{
    // A string is a reference, so the object pointer itself goes into the array, unlike the
    // integers in NewImage, which go in by address. The count passed below must match the length
    // of this array.
    void* args[] = {Text(message)};
    CallCoreStatic("ZeltoEngine", "Debug", "Log", args, 1);
}

// Adds the seconds, as ticks, to the epoch without any time zone shift. For example, 90 seconds
// become 900,000,000 ticks past the epoch, and -1 gives the second just before it.
PelmarDateTime DateFromUnixSeconds(int64_t seconds)
{
    // Widened to a double first, as the date arithmetic of script code adds
    // seconds; whole seconds stay exact far past any real date.
    const double ticks = static_cast<double>(seconds) * static_cast<double>(kTicksPerSecond);
    // The tick product is a multiple of 128 (ten million is 78,125 times 128), so a double holds
    // it exactly while seconds times 78,125 stays below 2 to the 53rd. That covers about 115
    // billion seconds, or more than 3,600 years on either side of 1970.
    return PelmarDateTime{kUnixEpochTicks + static_cast<int64_t>(std::llround(ticks))};
}

// Gives the wall clock time of the device's time zone, with the zone offset already added to the
// ticks. DateFromUnixSeconds applies no such offset, so keep that in mind before comparing results
// of the two.
PelmarDateTime LocalNow()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    // Only the offset is taken from the broken-down time. It is the one in force at this very
    // instant, daylight saving included: two hours east of UTC adds 7,200 seconds.
    localtime_r(&now.tv_sec, &local);
    const int64_t seconds = static_cast<int64_t>(now.tv_sec) + local.tm_gmtoff;
    // The fraction of the second is kept in whole ticks: 123,456,789 nanoseconds become 1,234,567
    // ticks, and the remaining 89 nanoseconds are dropped.
    return PelmarDateTime{kUnixEpochTicks + seconds * kTicksPerSecond + now.tv_nsec / 100};
}

std::string DateText(PelmarDateTime date)
{
    // Both tick counts are cut to whole seconds before the subtraction, so a date before 1970
    // rounds down like a later one. Half a second before the epoch gives -1 and prints 23:59:59;
    // subtracting first and dividing afterwards would give 0 and print midnight of the next day.
    const int64_t seconds = date.ticks / kTicksPerSecond - kUnixEpochTicks / kTicksPerSecond;
    const time_t t = static_cast<time_t>(seconds);
    tm parts{};
    // The ticks already carry whatever zone they were made in, so they are split as UTC. Using
    // localtime_r here would add the offset a second time to a date from LocalNow.
    gmtime_r(&t, &parts);
    char text[40];
    // A tm counts years from 1900 and months from 0, hence the two additions. A four-digit year
    // gives 19 characters, well within the buffer, and snprintf cuts anything longer.
    std::snprintf(text, sizeof(text), "%04d-%02d-%02d %02d:%02d:%02d", parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
                  parts.tm_hour, parts.tm_min, parts.tm_sec);
    return text;
}

// ---- UserProfile --------------------------------------------------------------

void UserProfile::Construct()
{
    // The state of a player nobody has filled in yet: placeholder name, default ID, offline and
    // not a friend. LocalUser starts from this as well.
    Store(&header, &m_UserName, Text(kPlaceholderUserName));
    // The default ID doubles as a mark: the platform populates the local user while its ID is
    // still this one. A real player must therefore not be given this value.
    Store(&header, &m_ID, Text(kDefaultUserID));
    m_IsFriend = false;
    m_State = UserState::Offline;
    // Each profile made this way gets a texture of its own and pays for a call into script code.
    // The constructor with arguments makes none and stores the image it is given, null included.
    Store(&header, &m_Image, NewImage(32));
}

void UserProfile::Construct(PelmarString* userName, PelmarString* id, PelmarString* gameID, bool isFriend, UserState state,
                            Texture2D* image)
{
    Store(&header, &m_UserName, userName);
    Store(&header, &m_ID, id);
    Store(&header, &m_gameID, gameID);
    m_IsFriend = isFriend;
    m_State = state;
    Store(&header, &m_Image, image);
}

UserProfile* UserProfile::Create(PelmarString* userName, PelmarString* id, PelmarString* gameID, bool isFriend, UserState state,
                                 Texture2D* image)
{
    // The object is reachable only through this local until Construct has filled it, so no other
    // code sees it half set.
    UserProfile* profile = New<UserProfile>();
    profile->Construct(userName, id, gameID, isFriend, state, image);
    return profile;
}

// These setters replace one field each and check nothing, so a null argument is passed on to the
// field, where ToString prints it as empty text.
void UserProfile::SetUserName(PelmarString* name) { Store(&header, &m_UserName, name); }
void UserProfile::SetUserID(PelmarString* id) { Store(&header, &m_ID, id); }
void UserProfile::SetUserGameID(PelmarString* id) { Store(&header, &m_gameID, id); }
void UserProfile::SetImage(Texture2D* image) { Store(&header, &m_Image, image); }

PelmarString* UserProfile::ToString()
{
    // The chain has to begin with a std::string, as Utf8 returns one: later operands such as
    // BoolText are plain char pointers, and two of those cannot be added. The game ID and the
    // image are left out of the text.
    const std::string text = Utf8(m_ID) + kSeparator + Utf8(m_UserName) + kSeparator + BoolText(m_IsFriend) + kSeparator + StateText(m_State);
    return Text(text.c_str());
}

// ---- LocalUser -------------------------------------------------------------------

void LocalUser::Construct()
{
    // The profile part comes first, so that the default name, ID and image are in place before the
    // fields of the local user are set.
    base.Construct();
    // An empty array, not null, lets script code loop over the friends before any were loaded. The
    // owner passed is base.header, since the object's header sits in its profile part.
    Store(&base.header, &m_Friends, ArrayRef<UserProfile*>::New(0).Get());
    m_Authenticated = false;
    m_Underage = false;
}

LocalUser* LocalUser::Create()
{
    LocalUser* user = New<LocalUser>();
    user->Construct();
    return user;
}

void LocalUser::SetFriends(ArrayRef<IUserProfile*> friends)
{
    // The caller's array itself goes into the field; no copy is made here. A new friends list
    // replaces the old one as a whole, not element by element.
    Store(&base.header, &m_Friends, friends.Get());
}

// ---- Achievement -----------------------------------------------------------------

void Achievement::Construct(PelmarString* id, double percent, bool completed, bool hidden, PelmarDateTime lastReportedDate)
{
    // The values are taken as given: completed is not derived from percent, so 100 percent with
    // completed false stays that way.
    SetID(id);
    m_PercentCompleted = percent;
    m_Completed = completed;
    m_Hidden = hidden;
    m_LastReportedDate = lastReportedDate;
}

void Achievement::Construct(PelmarString* id, double percent)
{
    SetID(id);
    m_PercentCompleted = percent;
    m_Hidden = false;
    // A percentage of 100 passed to this overload still leaves the achievement not completed; only
    // the longer overload takes that flag from its caller.
    m_Completed = false;
    // Tick zero is the start value for an achievement without a report date. It is the earliest
    // date a tick count from zero can express, far before the Unix epoch.
    m_LastReportedDate = PelmarDateTime{0};
}

void Achievement::Construct()
{
    // Delegates to the two-argument overload, so the flags and the date get their start values in
    // one place.
    Construct(Text(kPlaceholderAchievementID), 0.0);
}

Achievement* Achievement::Create(PelmarString* id, double percent, bool completed, bool hidden, PelmarDateTime lastReportedDate)
{
    Achievement* achievement = New<Achievement>();
    achievement->Construct(id, percent, completed, hidden, lastReportedDate);
    return achievement;
}

Achievement* Achievement::CreateDefault()
{
    Achievement* achievement = New<Achievement>();
    achievement->Construct();
    return achievement;
}

void Achievement::SetID(PelmarString* id) { Store(&header, &m_Id, id); }

PelmarString* Achievement::ToString()
{
    // The order is ID, percentage, completed, hidden, date. Code that splits this text would
    // depend on it, so a new field belongs at the end.
    const std::string text = Utf8(m_Id) + kSeparator + pelmar::FormatInvariant(m_PercentCompleted) + kSeparator + BoolText(m_Completed) +
                             kSeparator + BoolText(m_Hidden) + kSeparator + DateText(m_LastReportedDate);
    return Text(text.c_str());
}

// ---- AchievementDescription --------------------------------------------------------

void AchievementDescription::Construct(PelmarString* id, PelmarString* title, Texture2D* image, PelmarString* achievedDescription,
                                       PelmarString* unachievedDescription, bool hidden, int32_t points)
{
    SetID(id);
    Store(&header, &m_Title, title);
    // The image may be null at this point and come later through SetImage, as the platform
    // receives descriptions and their images in separate calls.
    Store(&header, &m_Image, image);
    Store(&header, &m_AchievedDescription, achievedDescription);
    Store(&header, &m_UnachievedDescription, unachievedDescription);
    m_Hidden = hidden;
    m_Points = points;
}

AchievementDescription* AchievementDescription::Create(PelmarString* id, PelmarString* title, Texture2D* image,
                                                       PelmarString* achievedDescription, PelmarString* unachievedDescription, bool hidden,
                                                       int32_t points)
{
    AchievementDescription* description = New<AchievementDescription>();
    description->Construct(id, title, image, achievedDescription, unachievedDescription, hidden, points);
    return description;
}

void AchievementDescription::SetID(PelmarString* id) { Store(&header, &m_Id, id); }
void AchievementDescription::SetImage(Texture2D* image) { Store(&header, &m_Image, image); }

PelmarString* AchievementDescription::ToString()
{
    // Title and both descriptions are printed whether or not the achievement is hidden, so the
    // text can reveal one the player should not see yet.
    const std::string text = Utf8(m_Id) + kSeparator + Utf8(m_Title) + kSeparator + Utf8(m_AchievedDescription) + kSeparator +
                             Utf8(m_UnachievedDescription) + kSeparator + pelmar::FormatInvariant(m_Points) + kSeparator + BoolText(m_Hidden);
    return Text(text.c_str());
}

// ---- Score -------------------------------------------------------------------------

void Score::Construct(PelmarString* leaderboardID, int64_t value)
{
    // A score made from just a board and a value belongs to the default user, is dated with the
    // current local time and has empty, not null, formatted text. Its rank starts at -1. The
    // longer overload does the actual storing.
    Construct(leaderboardID, value, Text(kDefaultUserID), LocalNow(), Text(""), -1);
}

void Score::Construct(PelmarString* leaderboardID, int64_t value, PelmarString* userID, PelmarDateTime date, PelmarString* formattedValue,
                      int32_t rank)
{
    // Here the setter serves the constructor too, so the board ID has one place where it is
    // written.
    SetLeaderboardID(leaderboardID);
    m_Value = value;
    Store(&header, &m_UserID, userID);
    m_Date = date;
    Store(&header, &m_FormattedValue, formattedValue);
    m_Rank = rank;
}

Score* Score::Create(PelmarString* leaderboardID, int64_t value, PelmarString* userID, PelmarDateTime date, PelmarString* formattedValue,
                     int32_t rank)
{
    Score* score = New<Score>();
    score->Construct(leaderboardID, value, userID, date, formattedValue, rank);
    return score;
}

Score* Score::Create(PelmarString* leaderboardID, int64_t value)
{
    Score* score = New<Score>();
    score->Construct(leaderboardID, value);
    return score;
}

void Score::SetLeaderboardID(PelmarString* id) { Store(&header, &m_LeaderboardID, id); }

PelmarString* Score::ToString()
{
    // Prints the raw value, not the formatted text. Rank 3 with value 1200 begins "Rank: 3 Value:
    // 1200 Category: ", followed by the board ID, the player and the date.
    const std::string text = "Rank: " + pelmar::FormatInvariant(m_Rank) + " Value: " + pelmar::FormatInvariant(m_Value) + " Category: " +
                             Utf8(m_LeaderboardID) + " PlayerID: " + Utf8(m_UserID) + " Date: " + DateText(m_Date);
    return Text(text.c_str());
}

// ---- Leaderboard -------------------------------------------------------------------

void Leaderboard::Construct()
{
    SetID(Text(kPlaceholderLeaderboard));
    // The start range has from 1 and count 10, so a board loaded without a call to SetRange asks
    // for ten entries.
    m_Range = Range{1, 10};
    m_UserScope = UserScope::Global;
    m_TimeScope = TimeScope::AllTime;
    m_Loading = false;
    // The local score gets the placeholder as its board ID and a value of 0. It does not follow
    // the board: a later SetID changes only the ID of the board, and SetLocalUserScore has to
    // replace the score.
    Store(&header, &m_LocalUserScore, Score::Create(Text(kPlaceholderLeaderboard), 0));
    m_MaxRange = 0;
    // Scores and user filter start as empty arrays, so their lengths can be read before a load or
    // a filter was set. The array has Score elements while SetScores takes interface elements;
    // with no elements in it, the difference has no effect.
    Store(&header, &m_Scores, ArrayRef<Score*>::New(0).Get());
    Store(&header, &m_Title, Text(kPlaceholderLeaderboard));
    Store(&header, &m_UserIDs, ArrayRef<PelmarString*>::New(0).Get());
}

Leaderboard* Leaderboard::Create()
{
    Leaderboard* board = New<Leaderboard>();
    board->Construct();
    return board;
}

void Leaderboard::SetID(PelmarString* id) { Store(&header, &m_Id, id); }
// Both array setters pass on the caller's array without a copy made here and without a null check,
// which is why ToString tests both before reading a length.
void Leaderboard::SetUserFilter(ArrayRef<PelmarString*> userIDs) { Store(&header, &m_UserIDs, userIDs.Get()); }
void Leaderboard::SetScores(ArrayRef<IScore*> scores) { Store(&header, &m_Scores, scores.Get()); }
void Leaderboard::SetLocalUserScore(IScore* score) { Store(&header, &m_LocalUserScore, score); }
void Leaderboard::SetTitle(PelmarString* title) { Store(&header, &m_Title, title); }

PelmarString* Leaderboard::ToString()
{
    // A null array counts as zero entries, because asking a null array for its length would fail.
    const size_t scores = m_Scores.IsNull() ? 0 : m_Scores.Length();
    const size_t filter = m_UserIDs.IsNull() ? 0 : m_UserIDs.Length();
    // The unsigned maximum range is widened to 64 bits before formatting, so 4,000,000,000 prints
    // as itself and not as a negative number. The sizes are cast for the same call. Scores and
    // filter appear only as counts, not as contents.
    const std::string text = "ID: " + Utf8(m_Id) + " Title: " + Utf8(m_Title) + " Loading: " + BoolText(m_Loading) + " Range: from " +
                             pelmar::FormatInvariant(m_Range.from) + " count " + pelmar::FormatInvariant(m_Range.count) + " MaxRange: " +
                             pelmar::FormatInvariant(static_cast<int64_t>(m_MaxRange)) + " Scores: " +
                             pelmar::FormatInvariant(static_cast<int64_t>(scores)) + " UserScope: " + UserScopeText(m_UserScope) +
                             " TimeScope: " + TimeScopeText(m_TimeScope) + " UserFilter: " + pelmar::FormatInvariant(static_cast<int64_t>(filter));
    return Text(text.c_str());
}

// ---- Registration ------------------------------------------------------------------

void RegisterSocialPlatformTypes(pelmar::Registration& registration)
{
    // The type attributes shared by the six interfaces: abstract, since they declare operations
    // without bodies.
    constexpr uint32_t kInterface = PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_INTERFACE | PELMAR_TYPE_ATTR_ABSTRACT;
    // Virtual is what lets a call through an interface, or through the base ToString, reach these
    // methods. Methods that no interface declares, such as SetImage, are registered without it.
    constexpr uint32_t kImpl = PELMAR_METHOD_ATTR_PUBLIC | PELMAR_METHOD_ATTR_VIRTUAL;
    constexpr uint32_t kPrivate = PELMAR_FIELD_ATTR_PRIVATE;

    // Enums and Range come first, then the interfaces, then the classes, so each Implements below
    // names an interface that was already registered.
    registration.Enum<UserState>();
    registration.Enum<UserScope>();
    registration.Enum<TimeScope>();
    registration.Class<Range>(PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_SEALED)
        .Field(PELMAR_MEMBER(Range, from))
        .Field(PELMAR_MEMBER(Range, count))
        .Constructor<&Range::Construct>();

    // The interfaces' operations in slot order, as far as the platform
    // dispatches through them.
    registration.Class<IUserProfile>(kInterface)
        .AbstractMethod<PelmarString*()>("get_userName")
        .AbstractMethod<PelmarString*()>("get_id")
        .AbstractMethod<bool()>("get_isFriend")
        .AbstractMethod<UserState()>("get_state")
        .AbstractMethod<Texture2D*()>("get_image");
    // Only what a local user adds to a profile is declared here; name, ID, state and image are
    // operations of IUserProfile.
    registration.Class<ILocalUser>(kInterface)
        .AbstractMethod<bool()>("get_authenticated")
        .AbstractMethod<ArrayRef<IUserProfile*>()>("get_friends")
        .AbstractMethod<bool()>("get_underage");
    registration.Class<IAchievement>(kInterface)
        .AbstractMethod<PelmarString*()>("get_id")
        .AbstractMethod<void(PelmarString*)>("set_id")
        .AbstractMethod<double()>("get_percentCompleted")
        .AbstractMethod<void(double)>("set_percentCompleted")
        .AbstractMethod<bool()>("get_completed")
        .AbstractMethod<bool()>("get_hidden")
        .AbstractMethod<PelmarDateTime()>("get_lastReportedDate");
    registration.Class<IAchievementDescription>(kInterface)
        .AbstractMethod<PelmarString*()>("get_id")
        .AbstractMethod<void(PelmarString*)>("set_id")
        .AbstractMethod<PelmarString*()>("get_title")
        .AbstractMethod<Texture2D*()>("get_image")
        .AbstractMethod<PelmarString*()>("get_achievedDescription")
        .AbstractMethod<PelmarString*()>("get_unachievedDescription")
        .AbstractMethod<bool()>("get_hidden")
        .AbstractMethod<int32_t()>("get_points");
    registration.Class<IScore>(kInterface)
        .AbstractMethod<PelmarString*()>("get_leaderboardID")
        .AbstractMethod<void(PelmarString*)>("set_leaderboardID")
        .AbstractMethod<int64_t()>("get_value")
        .AbstractMethod<void(int64_t)>("set_value")
        .AbstractMethod<PelmarDateTime()>("get_date")
        .AbstractMethod<PelmarString*()>("get_formattedValue")
        .AbstractMethod<PelmarString*()>("get_userID")
        .AbstractMethod<int32_t()>("get_rank");
    // The position of an entry is its slot, so inserting or reordering entries moves the later
    // ones and has to be matched wherever calls are dispatched by slot. New operations are best
    // added at the end.
    registration.Class<ILeaderboard>(kInterface)
        .AbstractMethod<PelmarString*()>("get_id")
        .AbstractMethod<UserScope()>("get_userScope")
        .AbstractMethod<Range()>("get_range")
        .AbstractMethod<TimeScope()>("get_timeScope")
        .AbstractMethod<void(PelmarString*)>("set_id")
        .AbstractMethod<void(UserScope)>("set_userScope")
        .AbstractMethod<void(Range)>("set_range")
        .AbstractMethod<void(TimeScope)>("set_timeScope")
        .AbstractMethod<bool()>("get_loading")
        .AbstractMethod<IScore*()>("get_localUserScore")
        .AbstractMethod<uint32_t()>("get_maxRange")
        .AbstractMethod<ArrayRef<IScore*>()>("get_scores")
        .AbstractMethod<PelmarString*()>("get_title")
        .AbstractMethod<void(ArrayRef<PelmarString*>)>("SetUserFilter");

    // Construct is overloaded, so each constructor needs a cast to pick its overload; the bare
    // address would be ambiguous. Classes with a single Construct, such as LocalUser, do without.
    // The registered names are what script code binds to, so they must keep their spelling, as in
    // get_gameId beside GetGameID.
    registration.Class<UserProfile>(PELMAR_TYPE_ATTR_PUBLIC)
        .Implements<IUserProfile>()
        .Field(PELMAR_MEMBER(UserProfile, m_UserName), kPrivate)
        .Field(PELMAR_MEMBER(UserProfile, m_ID), kPrivate)
        .Field(PELMAR_MEMBER(UserProfile, m_IsFriend), kPrivate)
        .Field(PELMAR_MEMBER(UserProfile, m_State), kPrivate)
        .Field(PELMAR_MEMBER(UserProfile, m_Image), kPrivate)
        .Field(PELMAR_MEMBER(UserProfile, m_gameID), kPrivate)
        .Constructor<static_cast<void (UserProfile::*)()>(&UserProfile::Construct)>()
        .Constructor<static_cast<void (UserProfile::*)(PelmarString*, PelmarString*, PelmarString*, bool, UserState, Texture2D*)>(
            &UserProfile::Construct)>()
        .Method<&UserProfile::GetUserName>("get_userName", kImpl)
        .Method<&UserProfile::GetID>("get_id", kImpl)
        .Method<&UserProfile::GetIsFriend>("get_isFriend", kImpl)
        .Method<&UserProfile::GetState>("get_state", kImpl)
        .Method<&UserProfile::GetImage>("get_image", kImpl)
        .Method<&UserProfile::GetGameID>("get_gameId")
        .Method<&UserProfile::SetUserName>("SetUserName")
        .Method<&UserProfile::SetUserID>("SetUserID")
        .Method<&UserProfile::SetUserGameID>("SetUserGameID")
        .Method<&UserProfile::SetImage>("SetImage")
        .Method<&UserProfile::ToString>("ToString", kImpl);
    // The three setters are not part of ILocalUser, so code that holds only the interface can read
    // the sign-in state but not change it.
    registration.Class<LocalUser>(PELMAR_TYPE_ATTR_PUBLIC)
        .Implements<ILocalUser>()
        .Field(PELMAR_MEMBER(LocalUser, m_Friends), kPrivate)
        .Field(PELMAR_MEMBER(LocalUser, m_Authenticated), kPrivate)
        .Field(PELMAR_MEMBER(LocalUser, m_Underage), kPrivate)
        .Constructor<&LocalUser::Construct>()
        .Method<&LocalUser::GetAuthenticated>("get_authenticated", kImpl)
        .Method<&LocalUser::GetFriends>("get_friends", kImpl)
        .Method<&LocalUser::GetUnderage>("get_underage", kImpl)
        .Method<&LocalUser::SetFriends>("SetFriends")
        .Method<&LocalUser::SetAuthenticated>("SetAuthenticated")
        .Method<&LocalUser::SetUnderage>("SetUnderage");
    // The id and percentCompleted properties cover the get and set operations of IAchievement. The
    // completed flag, the hidden flag and the date have getters only, so scripts cannot set them
    // through the interface.
    registration.Class<Achievement>(PELMAR_TYPE_ATTR_PUBLIC)
        .Implements<IAchievement>()
        .Field(PELMAR_MEMBER(Achievement, m_Completed), kPrivate)
        .Field(PELMAR_MEMBER(Achievement, m_Hidden), kPrivate)
        .Field(PELMAR_MEMBER(Achievement, m_LastReportedDate), kPrivate)
        .Field(PELMAR_MEMBER(Achievement, m_Id), kPrivate)
        .Field(PELMAR_MEMBER(Achievement, m_PercentCompleted), kPrivate)
        .Constructor<static_cast<void (Achievement::*)(PelmarString*, double, bool, bool, PelmarDateTime)>(&Achievement::Construct)>()
        .Constructor<static_cast<void (Achievement::*)(PelmarString*, double)>(&Achievement::Construct)>()
        .Constructor<static_cast<void (Achievement::*)()>(&Achievement::Construct)>()
        .Property<&Achievement::GetID, &Achievement::SetID>("id", kImpl)
        .Property<&Achievement::GetPercentCompleted, &Achievement::SetPercentCompleted>("percentCompleted", kImpl)
        .Method<&Achievement::GetCompleted>("get_completed", kImpl)
        .Method<&Achievement::GetHidden>("get_hidden", kImpl)
        .Method<&Achievement::GetLastReportedDate>("get_lastReportedDate", kImpl)
        .Method<&Achievement::ToString>("ToString", kImpl);
    registration.Class<AchievementDescription>(PELMAR_TYPE_ATTR_PUBLIC)
        .Implements<IAchievementDescription>()
        .Field(PELMAR_MEMBER(AchievementDescription, m_Title), kPrivate)
        .Field(PELMAR_MEMBER(AchievementDescription, m_Image), kPrivate)
        .Field(PELMAR_MEMBER(AchievementDescription, m_AchievedDescription), kPrivate)
        .Field(PELMAR_MEMBER(AchievementDescription, m_UnachievedDescription), kPrivate)
        .Field(PELMAR_MEMBER(AchievementDescription, m_Hidden), kPrivate)
        .Field(PELMAR_MEMBER(AchievementDescription, m_Points), kPrivate)
        .Field(PELMAR_MEMBER(AchievementDescription, m_Id), kPrivate)
        .Constructor<&AchievementDescription::Construct>()
        .Property<&AchievementDescription::GetID, &AchievementDescription::SetID>("id", kImpl)
        .Method<&AchievementDescription::GetTitle>("get_title", kImpl)
        .Method<&AchievementDescription::GetImage>("get_image", kImpl)
        .Method<&AchievementDescription::GetAchievedDescription>("get_achievedDescription", kImpl)
        .Method<&AchievementDescription::GetUnachievedDescription>("get_unachievedDescription", kImpl)
        .Method<&AchievementDescription::GetHidden>("get_hidden", kImpl)
        .Method<&AchievementDescription::GetPoints>("get_points", kImpl)
        .Method<&AchievementDescription::SetImage>("SetImage")
        .Method<&AchievementDescription::ToString>("ToString", kImpl);
    // Only the board ID and the value can be changed after construction. User, date, formatted
    // text and rank are fixed by the constructor as far as the registered methods go.
    registration.Class<Score>(PELMAR_TYPE_ATTR_PUBLIC)
        .Implements<IScore>()
        .Field(PELMAR_MEMBER(Score, m_Date), kPrivate)
        .Field(PELMAR_MEMBER(Score, m_FormattedValue), kPrivate)
        .Field(PELMAR_MEMBER(Score, m_UserID), kPrivate)
        .Field(PELMAR_MEMBER(Score, m_Rank), kPrivate)
        .Field(PELMAR_MEMBER(Score, m_LeaderboardID), kPrivate)
        .Field(PELMAR_MEMBER(Score, m_Value), kPrivate)
        .Constructor<static_cast<void (Score::*)(PelmarString*, int64_t)>(&Score::Construct)>()
        .Constructor<static_cast<void (Score::*)(PelmarString*, int64_t, PelmarString*, PelmarDateTime, PelmarString*, int32_t)>(
            &Score::Construct)>()
        .Property<&Score::GetLeaderboardID, &Score::SetLeaderboardID>("leaderboardID", kImpl)
        .Property<&Score::GetValue, &Score::SetValue>("value", kImpl)
        .Method<&Score::GetDate>("get_date", kImpl)
        .Method<&Score::GetFormattedValue>("get_formattedValue", kImpl)
        .Method<&Score::GetUserID>("get_userID", kImpl)
        .Method<&Score::GetRank>("get_rank", kImpl)
        .Method<&Score::ToString>("ToString", kImpl);
    // The four properties are the request a script fills in before a load: ID, user scope, range
    // and time scope. SetUserFilter is virtual because ILeaderboard declares it, while
    // GetUserFilter is not. The setters for scores, local score, maximum range and title carry
    // results and are likewise left out of the interface.
    registration.Class<Leaderboard>(PELMAR_TYPE_ATTR_PUBLIC)
        .Implements<ILeaderboard>()
        .Field(PELMAR_MEMBER(Leaderboard, m_Loading), kPrivate)
        .Field(PELMAR_MEMBER(Leaderboard, m_LocalUserScore), kPrivate)
        .Field(PELMAR_MEMBER(Leaderboard, m_MaxRange), kPrivate)
        .Field(PELMAR_MEMBER(Leaderboard, m_Scores), kPrivate)
        .Field(PELMAR_MEMBER(Leaderboard, m_Title), kPrivate)
        .Field(PELMAR_MEMBER(Leaderboard, m_UserIDs), kPrivate)
        .Field(PELMAR_MEMBER(Leaderboard, m_Id), kPrivate)
        .Field(PELMAR_MEMBER(Leaderboard, m_UserScope), kPrivate)
        .Field(PELMAR_MEMBER(Leaderboard, m_Range), kPrivate)
        .Field(PELMAR_MEMBER(Leaderboard, m_TimeScope), kPrivate)
        .Constructor<&Leaderboard::Construct>()
        .Property<&Leaderboard::GetID, &Leaderboard::SetID>("id", kImpl)
        .Property<&Leaderboard::GetUserScope, &Leaderboard::SetUserScope>("userScope", kImpl)
        .Property<&Leaderboard::GetRange, &Leaderboard::SetRange>("range", kImpl)
        .Property<&Leaderboard::GetTimeScope, &Leaderboard::SetTimeScope>("timeScope", kImpl)
        .Method<&Leaderboard::GetLoading>("get_loading", kImpl)
        .Method<&Leaderboard::GetLocalUserScore>("get_localUserScore", kImpl)
        .Method<&Leaderboard::GetMaxRange>("get_maxRange", kImpl)
        .Method<&Leaderboard::GetScores>("get_scores", kImpl)
        .Method<&Leaderboard::GetTitle>("get_title", kImpl)
        .Method<&Leaderboard::SetUserFilter>("SetUserFilter", kImpl)
        .Method<&Leaderboard::GetUserFilter>("GetUserFilter")
        .Method<&Leaderboard::SetScores>("SetScores")
        .Method<&Leaderboard::SetLocalUserScore>("SetLocalUserScore")
        .Method<&Leaderboard::SetMaxRange>("SetMaxRange")
        .Method<&Leaderboard::SetTitle>("SetTitle")
        .Method<&Leaderboard::ToString>("ToString", kImpl);
}
} // namespace ZeltoEngine::SocialPlatforms
