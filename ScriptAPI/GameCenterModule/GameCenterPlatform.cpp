/*
 * Bridges the scripts' social interface to the engine's Game Center calls. A request method
 * usually checks the local user's sign-in first, then passes its callback object to an engine
 * call. Answers come back through the static completion methods, which turn the Gc records into
 * profile, achievement and score objects before calling the script. Friends, users and
 * descriptions gather in shared static arrays: the Clear method sizes an array, the Set methods
 * fill its slots and the Trigger method hands it over. InitializeStatics must run before any of
 * this, and RegisterGameCenterPlatform makes the types known to the runtime.
 */
#include "ScriptAPI/GameCenterModule/GameCenterPlatform.h"

#include "Platform/Pelmar/ScriptList.h"

namespace ZeltoEngine::SocialPlatforms::GameCenter
{
namespace
{
    using pelmar::InternalCall;
    using pelmar::IntPtr;

    // The owner is the object that contains the slot. References placed in runtime objects here go
    // through this helper, not through a plain assignment.
    void Store(PelmarObject* owner, void* slot, const void* value) { pelmar::StoreReference(owner, slot, value); }
    // A static slot has no containing object, so the owner is null.
    void StoreStatic(void* slot, const void* value) { pelmar::StoreReference(nullptr, slot, value); }

    // Returns a reference, so writes made through it change the one shared block that all the
    // platform's methods read.
    GameCenterPlatform::Statics& State() { return pelmar::Statics<GameCenterPlatform>(); }

    // The callback object the native side keeps for a request.
    template<class D>
    PelmarObject* AsObject(const D& callback)
    {
        // An empty callback yields its null object here; the request methods pass that on without
        // a test of their own.
        return reinterpret_cast<PelmarObject*>(callback.Get());
    }

    // The adapter that turns a (success, error) answer into the flag a
    // one-argument authentication callback takes.
    struct AuthenticateFlagAdapter
    {
        // The runtime makes instances of this type under this name, and AuthenticateFlag then
        // fills in the callback by hand. The header has to stay the first member, because the
        // pointer from pelmar_object_new is cast straight to the adapter.
        static constexpr const char* kScriptName = "ZeltoEngine.SocialPlatforms.GameCenter.AuthenticateFlagAdapter";
        PelmarObject header;
        GameCenterPlatform::FlagCallback m_Callback;

        // The two parameters mirror AuthenticateCallback's (success, error) pair. The error text
        // is dropped, since a flag callback has no place for it.
        void Invoke(bool success, PelmarString*)
        {
            // AuthenticateFlag builds an adapter even for an empty callback, so the test for one
            // is made here, when the answer arrives.
            if (m_Callback)
                m_Callback.Invoke(success);
        }
    };

    // A new array of T of that length, seen as an array of the interface I
    // (callbacks take the interface's arrays; the element class stays T).
    template<class I, class T>
    ArrayRef<I*> NewArrayOf(size_t length)
    {
        // Only the typed view changes: both ArrayRefs refer to the same array object, so nothing
        // is copied.
        return ArrayRef<I*>(ArrayRef<T*>::New(length).Get());
    }

    // Replaces the array unless it already has that length (then its old
    // entries stay until overwritten).
    template<class T>
    void SafeClearArray(ArrayRef<T*>& array, int32_t size)
    {
        // A negative size counts as zero: -1 gives an empty array, 5 gives five slots.
        const size_t length = size > 0 ? static_cast<size_t>(size) : 0;
        // A null array is replaced even for size 0, so after this call the array exists and has
        // exactly the asked length.
        if (array.IsNull() || array.Length() != length)
            StoreStatic(&array, ArrayRef<T*>::New(length).Get());
    }

    // Guards the slot writes whose index comes from the caller. With three slots, 0 to 2 pass
    // while -1 and 3 fail; a null array refuses every index.
    template<class T>
    bool InRange(const ArrayRef<T*>& array, int32_t index)
    {
        // The sign is tested before the cast to size_t, which would turn a negative index into a
        // huge one.
        return !array.IsNull() && index >= 0 && static_cast<size_t>(index) < array.Length();
    }

    // The local user, made with its defaults when nothing has read it yet
    // (a completion may come before any request read it).
    LocalUser* EnsureLocalUser()
    {
        // Makes no engine call, unlike GetLocalUserStatic. PopulateLocalUser can therefore use it
        // without calling itself again through the read path.
        GameCenterPlatform::Statics& statics = State();
        if (statics.m_LocalUser == nullptr)
            StoreStatic(&statics.m_LocalUser, LocalUser::Create());
        // Read back from the static, so the caller gets the object that is stored there, whether
        // it was just made or already present.
        return statics.m_LocalUser;
    }

    // Asks the engine for its current sign-in state, whereas VerifyAuthentication goes by the flag
    // held in the LocalUser object.
    bool GetAuthenticatedCall()
    {
        // The function-local static is built once, on the first pass. The text names the engine's
        // method and its parameter types, so it must agree with the C++ signature beside it;
        // booleans cross as uint8_t and are compared with 0.
        static InternalCall<uint8_t()> s_Call("ZeltoEngine.SocialPlatforms.GameCenter.GameCenterPlatform::GetAuthenticated()");
        return s_Call() != 0;
    }
}

// ---- Records -------------------------------------------------------------------------

UserProfile* GcUserProfileData::ToUserProfile()
{
    // Only the exact value 1 marks a friend; 2 would not, unlike the flags of the achievement
    // records, where any nonzero value counts. The state is given as Offline because the record
    // has no field for it.
    return UserProfile::Create(userName, teamID, gameID, isFriend == 1, UserState::Offline, image);
}

// Shared by SetFriends and SetUser. The array must have been sized beforehand: an index outside it
// is logged and the record dropped, with no exception and no growth.
void GcUserProfileData::AddToArray(ArrayRef<UserProfile*>& array, int32_t index)
{
    if (!InRange(array, index))
    {
        LogMessage(kProfileIndexMessage);
        return;
    }
    // The profile is made only after the index has passed. An earlier profile in that slot is
    // replaced, not updated.
    array.Set(static_cast<size_t>(index), ToUserProfile());
}

// The image is whatever the record carries; SetAchievementDescriptionImage can supply another one
// later, once the description sits in the cache.
AchievementDescription* GcAchievementDescriptionData::ToAchievementDescription()
{
    // The hidden flag arrives as a number and any nonzero value means hidden.
    return AchievementDescription::Create(m_Identifier, m_Title, m_Image, m_AchievedDescription, m_UnachievedDescription, m_Hidden != 0,
                                          m_Points);
}

// Builds a fresh object at each call, so two conversions of one record share no Achievement.
Achievement* GcAchievementData::ToAchievement()
{
    // The percentage is passed on as it came, without clamping, and the date is converted from
    // seconds of Unix time.
    return Achievement::Create(m_Identifier, m_PercentCompleted, m_Completed != 0, m_Hidden != 0, DateFromUnixSeconds(m_LastReportedDate));
}

// Joins the two 32-bit halves of a score. High 1 and low 5 give 4294967296 + 5 = 4294967301; with
// all bits set in both halves the result is -1.
int64_t GcScoreData::Value() const
{
    // The high half goes through uint32_t and uint64_t so that the shift works on an unsigned
    // 64-bit value. Shifting it as a 32-bit number would lose it; the sign comes back with the
    // outer cast.
    return static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(m_ValueHigh)) << 32) | m_ValueLow);
}

// Used for single local scores as well as for whole score lists, so a change here reaches
// GcLeaderboard and ScoreLoaderCallbackWrapper alike.
Score* GcScoreData::ToScore()
{
    return Score::Create(m_Category, Value(), m_PlayerID, DateFromUnixSeconds(m_Date), m_FormattedValue, m_Rank);
}

// ---- GcLeaderboard ---------------------------------------------------------------------

void GcLeaderboard::Construct(Leaderboard* board)
{
    // Zero means that no engine handle is held yet; Internal_LoadScores puts one in.
    m_InternalLeaderboard = IntPtr{};
    // The binding keeps a reference to the script's own board, and the setters below write their
    // results straight into it.
    Store(&header, &m_GenericLeaderboard, board);
}

// The native counterpart of the script constructor: it allocates the runtime object and then runs
// Construct itself, so a binding never leaves here without its board set. A failed allocation is
// raised as a script exception.
GcLeaderboard* GcLeaderboard::Create(Leaderboard* board)
{
    auto* binding = reinterpret_cast<GcLeaderboard*>(pelmar_object_new(pelmar::RegisteredClass<GcLeaderboard>()));
    if (binding == nullptr)
        pelmar::Throw("OutOfMemoryException", "Out of memory.");
    binding->Construct(board);
    return binding;
}

// Starts the request for one board and keeps the engine's handle for it. LoadScoresInto passes
// both scopes already cast to int32_t, the form the engine call's signature asks for.
void GcLeaderboard::Internal_LoadScores(PelmarString* category, int32_t from, int32_t count, ArrayRef<PelmarString*> userIDs,
                                        int32_t playerScope, int32_t timeScope, PelmarObject* callback)
{
    // The first parameter is the binding itself, passed as a plain object, so the engine is told
    // which GcLeaderboard the request belongs to.
    static InternalCall<void*(PelmarObject*, PelmarString*, int32_t, int32_t, PelmarArray*, int32_t, int32_t, PelmarObject*)> s_Call(
        "ZeltoEngine.SocialPlatforms.GameCenter.GcLeaderboard::GcLeaderboard_LoadScores(System.Object,System.String,System.Int32,"
        "System.Int32,System.String[],System.Int32,System.Int32,System.Object)");
    // The handle is known only once the call has returned. Until then Loading and Dispose would
    // still pass the earlier value, which is zero on a new binding.
    m_InternalLeaderboard = IntPtr(reinterpret_cast<intptr_t>(s_Call(&header, category, from, count, userIDs.Get(), playerScope, timeScope, callback)));
}

// The handle is passed as it stands; the answer always comes from the engine and nothing is cached
// here.
bool GcLeaderboard::Loading()
{
    static InternalCall<uint8_t(void*)> s_Call("ZeltoEngine.SocialPlatforms.GameCenter.GcLeaderboard::GcLeaderboard_Loading(System.IntPtr)");
    return s_Call(reinterpret_cast<void*>(static_cast<intptr_t>(m_InternalLeaderboard))) != 0;
}

// Converts the records into new Score objects in the same order, then gives the board the complete
// array in one step, so it never sees a half-filled list.
void GcLeaderboard::SetScores(ArrayRef<GcScoreData> records)
{
    // Without a board there is nowhere to put the scores, so the conversion is skipped as well.
    if (m_GenericLeaderboard == nullptr)
        return;
    const size_t length = records.Length();
    ArrayRef<Score*> scores = ArrayRef<Score*>::New(length);
    for (size_t i = 0; i < length; ++i)
    {
        // A local copy of the element: ToScore works on it and leaves the incoming array
        // untouched.
        GcScoreData record = records[i];
        scores.Set(i, record.ToScore());
    }
    // The array is made with Score as its element class and only viewed as an array of the
    // interface.
    m_GenericLeaderboard->SetScores(ArrayRef<IScore*>(scores.Get()));
}

// The local player's own score is kept apart from the list given to SetScores. The record is
// converted only when there is a board to receive it.
void GcLeaderboard::SetLocalScore(GcScoreData record)
{
    if (m_GenericLeaderboard != nullptr)
        m_GenericLeaderboard->SetLocalUserScore(reinterpret_cast<IScore*>(record.ToScore()));
}

// Passes the value through unchanged, and does nothing when the binding has no board.
void GcLeaderboard::SetMaxRange(uint32_t maxRange)
{
    if (m_GenericLeaderboard != nullptr)
        m_GenericLeaderboard->SetMaxRange(maxRange);
}

void GcLeaderboard::SetTitle(PelmarString* title)
{
    if (m_GenericLeaderboard != nullptr)
        m_GenericLeaderboard->SetTitle(title);
}

// Gives the handle back to the engine and forgets it. The board reference stays, so the setters
// still reach the script's board afterwards.
void GcLeaderboard::Dispose()
{
    static InternalCall<void(void*)> s_Call("ZeltoEngine.SocialPlatforms.GameCenter.GcLeaderboard::GcLeaderboard_Dispose(System.IntPtr)");
    const intptr_t handle = static_cast<intptr_t>(m_InternalLeaderboard);
    s_Call(reinterpret_cast<void*>(handle));
    // Cleared after the call, so that a later Loading or a second Dispose passes zero and not a
    // handle already given up.
    m_InternalLeaderboard = IntPtr{};
}

void GcLeaderboard::Finalize()
{
    Dispose();
}

// ---- GameCenterPlatform: state -----------------------------------------------------------

void GameCenterPlatform::InitializeStatics()
{
    // The module's entry point calls this after registration has succeeded, since the static block
    // belongs to the registered class.
    Statics& statics = State();
    statics.s_AuthenticateCallback = AuthenticateCallback();
    // The three caches start as empty arrays, not null. A Set that comes before its Clear
    // therefore finds an array with no valid index.
    StoreStatic(&statics.s_adCache, ArrayRef<AchievementDescription*>::New(0).Get());
    StoreStatic(&statics.s_friends, ArrayRef<UserProfile*>::New(0).Get());
    StoreStatic(&statics.s_users, ArrayRef<UserProfile*>::New(0).Get());
    statics.s_ResetAchievements = FlagCallback();
    // Left null on purpose of the lazy path: EnsureLocalUser makes the object at the first read or
    // completion.
    statics.m_LocalUser = nullptr;
    // The list has to exist before LoadScoresInto adds its first binding or GetLoading walks it.
    StoreStatic(&statics.m_GcBoards, pelmar::ListRef<GcLeaderboard*>::New().Get());
}

// The gate in front of most requests. It reads the flag that PopulateLocalUser last stored, and by
// going through GetLocalUserStatic it may first refresh a user that still has the default ID. A
// refusal is logged here, so callers only have to answer their callback.
bool GameCenterPlatform::VerifyAuthentication()
{
    if (GetLocalUserStatic()->GetAuthenticated())
        return true;
    LogMessage(kNotAuthenticatedMessage);
    return false;
}

// ---- GameCenterPlatform: requests ----------------------------------------------------------

void GameCenterPlatform::Authenticate(ILocalUser*, AuthenticateCallback callback)
{
    // Stored first: the native side may answer during the call.
    Statics& statics = State();
    // One slot serves all authentication requests: a second request made before the answer
    // replaces the first callback. An empty callback clears the slot, and the answer then still
    // updates the local user. There is no sign-in test, because this is the call that signs in.
    StoreStatic(&statics.s_AuthenticateCallback, callback.Get());
    static InternalCall<void()> s_Call("ZeltoEngine.SocialPlatforms.GameCenter.GameCenterPlatform::Authenticate()");
    s_Call();
}

// Wraps the one-argument callback so that both forms of authentication share one path, one static
// slot and one completion.
void GameCenterPlatform::AuthenticateFlag(ILocalUser* user, FlagCallback callback)
{
    auto* adapter = reinterpret_cast<AuthenticateFlagAdapter*>(pelmar_object_new(pelmar::RegisteredClass<AuthenticateFlagAdapter>()));
    if (adapter == nullptr)
        pelmar::Throw("OutOfMemoryException", "Out of memory.");
    Store(&adapter->header, &adapter->m_Callback, callback.Get());
    // Looked up by name and parameter count, so the adapter's registration must keep a method
    // called "Invoke" with two parameters.
    PelmarMethod* invoke = pelmar_class_get_method_from_name(pelmar::RegisteredClass<AuthenticateFlagAdapter>(), "Invoke", 2);
    // The adapter is the target object of the new callback, which is how the flag callback is
    // found again when the answer comes.
    Authenticate(user, AuthenticateCallback::Create(&adapter->header, invoke));
}

LocalUser* GameCenterPlatform::GetLocalUser()
{
    return GetLocalUserStatic();
}

// Read path of the local user: it makes the object if needed, and fetches its data from the engine
// when the engine reports a sign-in that the object does not show yet.
LocalUser* GameCenterPlatform::GetLocalUserStatic()
{
    // A null ID is compared as empty text, so ToUtf8 is not given a null string. Once
    // PopulateLocalUser has stored a different ID, later reads skip the engine's user data calls.
    LocalUser* user = EnsureLocalUser();
    // Populated on reads only while the ID is still the default one.
    if (GetAuthenticatedCall() && pelmar::ToUtf8(user->base.m_ID != nullptr ? user->base.m_ID : Text("")) == kDefaultUserID)
        PopulateLocalUser();
    return State().m_LocalUser;
}

// A refused request is answered at once, inside this call, so the callback must be ready to run
// before LoadFriends returns. TriggerFriendsCallbackWrapper is the completion for an accepted one.
void GameCenterPlatform::LoadFriends(ILocalUser*, FlagCallback callback)
{
    if (!VerifyAuthentication())
    {
        if (callback)
            callback.Invoke(false);
        return;
    }
    static InternalCall<void(PelmarObject*)> s_Call("ZeltoEngine.SocialPlatforms.GameCenter.GameCenterPlatform::LoadFriends(System.Object)");
    s_Call(AsObject(callback));
}

// Refusal is reported as an empty array, not null, so the callback can read the length without a
// test. The result carries no flag that tells refusal from an empty answer.
void GameCenterPlatform::LoadUsers(ArrayRef<PelmarString*> userIDs, ProfilesCallback callback)
{
    if (!VerifyAuthentication())
    {
        if (callback)
            callback.Invoke(NewArrayOf<IUserProfile, UserProfile>(0));
        return;
    }
    static InternalCall<void(PelmarArray*, PelmarObject*)> s_Call(
        "ZeltoEngine.SocialPlatforms.GameCenter.GameCenterPlatform::Internal_LoadUsers(System.String[],System.Object)");
    s_Call(userIDs.Get(), AsObject(callback));
}

// Accepted requests fill s_adCache and end in TriggerAchievementDescriptionCallback; a refused one
// gets a new empty array and leaves the cache alone.
void GameCenterPlatform::LoadAchievementDescriptions(DescriptionsCallback callback)
{
    if (!VerifyAuthentication())
    {
        if (callback)
            callback.Invoke(NewArrayOf<IAchievementDescription, AchievementDescription>(0));
        return;
    }
    static InternalCall<void(PelmarObject*)> s_Call(
        "ZeltoEngine.SocialPlatforms.GameCenter.GameCenterPlatform::InternalLoadAchievementDescriptions(System.Object)");
    s_Call(AsObject(callback));
}

// Unlike descriptions, achievements use no static cache: AchievementCallbackWrapper receives all
// records together with the callback.
void GameCenterPlatform::LoadAchievements(AchievementsCallback callback)
{
    if (!VerifyAuthentication())
    {
        if (callback)
            callback.Invoke(NewArrayOf<IAchievement, Achievement>(0));
        return;
    }
    static InternalCall<void(PelmarObject*)> s_Call(
        "ZeltoEngine.SocialPlatforms.GameCenter.GameCenterPlatform::InternalLoadAchievements(System.Object)");
    s_Call(AsObject(callback));
}

// The progress value goes to the engine unchanged, with no range test here. A refused report
// answers false and sends nothing, and it is not queued for a later sign-in.
void GameCenterPlatform::ReportProgress(PelmarString* id, double progress, FlagCallback callback)
{
    if (!VerifyAuthentication())
    {
        if (callback)
            callback.Invoke(false);
        return;
    }
    static InternalCall<void(PelmarString*, double, PelmarObject*)> s_Call(
        "ZeltoEngine.SocialPlatforms.GameCenter.GameCenterPlatform::InternalReportProgress(System.String,System.Double,System.Object)");
    s_Call(id, progress, AsObject(callback));
}

// The 64-bit score crosses in one piece here; only the incoming GcScoreData splits it into halves.
void GameCenterPlatform::ReportScore(int64_t score, PelmarString* board, FlagCallback callback)
{
    if (!VerifyAuthentication())
    {
        if (callback)
            callback.Invoke(false);
        return;
    }
    static InternalCall<void(int64_t, PelmarString*, PelmarObject*)> s_Call(
        "ZeltoEngine.SocialPlatforms.GameCenter.GameCenterPlatform::InternalReportScore(System.Int64,System.String,System.Object)");
    s_Call(score, board, AsObject(callback));
}

// Loads by category name alone and returns the scores to the callback, without a GcLeaderboard.
// LoadScoresInto is the form that fills a board object.
void GameCenterPlatform::LoadScores(PelmarString* category, ScoresCallback callback)
{
    if (!VerifyAuthentication())
    {
        if (callback)
            callback.Invoke(NewArrayOf<IScore, Score>(0));
        return;
    }
    static InternalCall<void(PelmarString*, PelmarObject*)> s_Call(
        "ZeltoEngine.SocialPlatforms.GameCenter.GameCenterPlatform::InternalLoadScores(System.String,System.Object)");
    s_Call(category, AsObject(callback));
}

// Fills an existing board through a new GcLeaderboard binding. The sign-in test comes first, so a
// signed-out caller gets false even for a board of the wrong type, and no exception.
void GameCenterPlatform::LoadScoresInto(ILeaderboard* board, FlagCallback callback)
{
    if (!VerifyAuthentication())
    {
        if (callback)
            callback.Invoke(false);
        return;
    }
    PelmarObject* object = reinterpret_cast<PelmarObject*>(board);
    PelmarClass* leaderboardClass = pelmar::RegisteredClass<Leaderboard>();
    PelmarClass* boardClass = object != nullptr ? pelmar_object_get_class(object) : nullptr;
    // The cast below is unchecked, so the class is tested by hand: Leaderboard itself or a
    // subclass passes, while null or another implementation of the interface raises the script's
    // cast error.
    if (boardClass == nullptr || (boardClass != leaderboardClass && !pelmar_class_is_subclass_of(boardClass, leaderboardClass, 0)))
        pelmar::Throw("InvalidCastException", "Specified cast is not valid.");
    auto* leaderboard = reinterpret_cast<Leaderboard*>(board);
    GcLeaderboard* binding = GcLeaderboard::Create(leaderboard);
    // Added before the request starts, so GetLoading can already find the board if it is asked
    // during the call. The static list also keeps a reference to the binding.
    State().m_GcBoards.Add(binding);
    ArrayRef<PelmarString*> filter = leaderboard->GetUserFilter();
    // An empty filter is sent as null, so the engine sees a single form for "no user filter". A
    // filter of two IDs is passed as it is.
    if (!filter.IsNull() && filter.Length() == 0)
        filter = ArrayRef<PelmarString*>();
    PelmarString* id = leaderboard->GetID();
    // The range is taken apart into two numbers for the engine: a range from 1 with count 10 is
    // sent as 1 and 10, where the second is a length and not an end position.
    const Range from = leaderboard->GetRange();
    const Range count = leaderboard->GetRange();
    const UserScope userScope = leaderboard->GetUserScope();
    const TimeScope timeScope = leaderboard->GetTimeScope();
    binding->Internal_LoadScores(id, from.from, count.count, filter, static_cast<int32_t>(userScope), static_cast<int32_t>(timeScope),
                                 AsObject(callback));
}

// Finds the binding made for this board and asks the engine through it. A board that was never
// given to LoadScoresInto is simply not loading, as is any board while signed out.
bool GameCenterPlatform::GetLoading(ILeaderboard* board)
{
    if (!VerifyAuthentication())
        return false;
    pelmar::ListRef<GcLeaderboard*> boards = State().m_GcBoards;
    // The search stops at the first binding that contains the board, in the order in which they
    // were added.
    for (int32_t i = 0; i < boards.Count(); ++i)
        if (boards[i]->Contains(reinterpret_cast<Leaderboard*>(board)))
            return boards[i]->Loading();
    return false;
}

// Has no callback, so a refusal shows only in the log.
void GameCenterPlatform::ShowAchievementsUI()
{
    if (!VerifyAuthentication())
        return;
    static InternalCall<void()> s_Call("ZeltoEngine.SocialPlatforms.GameCenter.GameCenterPlatform::Internal_ShowAchievementsUI()");
    s_Call();
}

void GameCenterPlatform::ShowLeaderboardUI()
{
    if (!VerifyAuthentication())
        return;
    static InternalCall<void()> s_Call("ZeltoEngine.SocialPlatforms.GameCenter.GameCenterPlatform::Internal_ShowLeaderboardUI()");
    s_Call();
}

// Only creates the object; no engine call is made until the board is passed to LoadScoresInto. The
// cast relies on an interface reference being the same object pointer.
ILeaderboard* GameCenterPlatform::CreateLeaderboard()
{
    return reinterpret_cast<ILeaderboard*>(Leaderboard::Create());
}

// Starts from the class's defaults; the engine hears of the achievement only when progress is
// reported.
IAchievement* GameCenterPlatform::CreateAchievement()
{
    return reinterpret_cast<IAchievement*>(Achievement::CreateDefault());
}

void GameCenterPlatform::ResetAllAchievements(FlagCallback callback)
{
    // Stored before the call, as in Authenticate, so that an answer given during the call finds
    // it. An empty callback replaces an earlier one, and later completions then call nothing.
    StoreStatic(&State().s_ResetAchievements, callback.Get());
    static InternalCall<void()> s_Call("ZeltoEngine.SocialPlatforms.GameCenter.GameCenterPlatform::ResetAllAchievements()");
    s_Call();
}

void GameCenterPlatform::ShowDefaultAchievementCompletionBanner(bool value)
{
    static InternalCall<void(uint8_t)> s_Call(
        "ZeltoEngine.SocialPlatforms.GameCenter.GameCenterPlatform::ShowDefaultAchievementBanner(System.Boolean)");
    // The engine call takes the boolean as one byte, written as exactly 1 or 0.
    s_Call(value ? 1 : 0);
}

// A static method beside the interface's ShowLeaderboardUI. It goes straight to the engine with
// the board's ID and the scope as a number, without the sign-in test or its log message.
void GameCenterPlatform::ShowLeaderboardUIFor(PelmarString* id, TimeScope scope)
{
    static InternalCall<void(PelmarString*, int32_t)> s_Call(
        "ZeltoEngine.SocialPlatforms.GameCenter.GameCenterPlatform::ShowSpecificLeaderboardUI(System.String,System.Int32)");
    s_Call(id, static_cast<int32_t>(scope));
}

// ---- GameCenterPlatform: completions ----------------------------------------------------

void GameCenterPlatform::AuthenticateCallbackWrapper(int32_t result, PelmarString* error)
{
    // Runs first and whatever the result, so the callback already sees the new local user, and a
    // failed sign-in refreshes the stored flag too.
    PopulateLocalUser();
    Statics& statics = State();
    // The local copy keeps the callback reachable after the static slot is cleared below.
    AuthenticateCallback callback = statics.s_AuthenticateCallback;
    if (!callback)
        return;
    // Cleared before the call, so that a request the callback makes keeps
    // its own callback.
    StoreStatic(&statics.s_AuthenticateCallback, nullptr);
    // Only the value 1 is success; any other number is reported as false, with the error text
    // passed along unchanged.
    callback.Invoke(result == 1, error);
}

// Copies the engine's current user into the one LocalUser object, overwriting its fields in place,
// so scripts that hold the object see the new values.
void GameCenterPlatform::PopulateLocalUser()
{
    LocalUser* user = EnsureLocalUser();
    static InternalCall<PelmarString*()> s_UserName("ZeltoEngine.SocialPlatforms.GameCenter.GameCenterPlatform::Internal_UserName()");
    static InternalCall<PelmarString*()> s_UserID("ZeltoEngine.SocialPlatforms.GameCenter.GameCenterPlatform::Internal_UserID()");
    static InternalCall<PelmarString*()> s_GameID("ZeltoEngine.SocialPlatforms.GameCenter.GameCenterPlatform::Internal_UserGameID()");
    static InternalCall<uint8_t()> s_Underage("ZeltoEngine.SocialPlatforms.GameCenter.GameCenterPlatform::GetIsUnderage()");
    static InternalCall<PelmarObject*()> s_Image("ZeltoEngine.SocialPlatforms.GameCenter.GameCenterPlatform::GetUserImage()");
    // This is the flag that VerifyAuthentication tests, so the requests stay refused until this
    // line has stored true.
    user->SetAuthenticated(GetAuthenticatedCall());
    user->base.SetUserName(s_UserName());
    // Replacing the default ID is what ends the automatic refresh in GetLocalUserStatic.
    user->base.SetUserID(s_UserID());
    user->base.SetUserGameID(s_GameID());
    user->SetUnderage(s_Underage() != 0);
    user->base.SetImage(reinterpret_cast<Texture2D*>(s_Image()));
}

// Must come before the SetFriends calls of an answer. After ClearFriends(2), indexes 0 and 1 are
// accepted and index 2 is logged and dropped.
void GameCenterPlatform::ClearFriends(int32_t size)
{
    SafeClearArray(State().s_friends, size);
}

void GameCenterPlatform::SetFriends(GcUserProfileData record, int32_t index)
{
    record.AddToArray(State().s_friends, index);
}

// Needs the profile to be in place already: an image for a slot that is still null is ignored
// without a message.
void GameCenterPlatform::SetFriendImage(Texture2D* image, int32_t index)
{
    SafeSetUserImage(State().s_friends, image, index);
}

// The friends are given to the local user before the callback runs, so the callback can read them
// there. This happens even when the result is not 1.
void GameCenterPlatform::TriggerFriendsCallbackWrapper(FlagCallback callback, int32_t result)
{
    Statics& statics = State();
    // EnsureLocalUser is enough here, as only the object is needed and not fresh data from the
    // engine.
    if (!statics.s_friends.IsNull())
        EnsureLocalUser()->SetFriends(ArrayRef<IUserProfile*>(statics.s_friends.Get()));
    if (callback)
        callback.Invoke(result == 1);
}

// Same protocol as the friends, on an array of its own, so a running user lookup does not disturb
// the friend list.
void GameCenterPlatform::ClearUsers(int32_t size)
{
    SafeClearArray(State().s_users, size);
}

void GameCenterPlatform::SetUser(GcUserProfileData record, int32_t index)
{
    record.AddToArray(State().s_users, index);
}

void GameCenterPlatform::SetUserImage(Texture2D* image, int32_t index)
{
    SafeSetUserImage(State().s_users, image, index);
}

// The callback receives the s_users array itself and not a copy. There is no result flag, so the
// array's content is the whole answer.
void GameCenterPlatform::TriggerUsersCallbackWrapper(ProfilesCallback callback)
{
    if (callback)
        callback.Invoke(ArrayRef<IUserProfile*>(State().s_users.Get()));
}

// Shared by friends and users. Both messages are logged for one bad index, and the image is then
// dropped.
void GameCenterPlatform::SafeSetUserImage(ArrayRef<UserProfile*>& array, Texture2D* image, int32_t index)
{
    if (!InRange(array, index))
    {
        LogMessage(kUserImageIndexMessage);
        LogMessage(kUserImageDroppedMessage);
        return;
    }
    // A slot the native side has not filled yet has no profile to take it.
    if (UserProfile* profile = array[static_cast<size_t>(index)])
        profile->SetImage(image);
}

// Sizes the cache for the next batch. It must run before SetAchievementDescription, which raises
// an error for an index outside the array.
void GameCenterPlatform::ClearAchievementDescriptions(int32_t size)
{
    SafeClearArray(State().s_adCache, size);
}

// A negative index such as -1 becomes SIZE_MAX, beyond the length of any array, so it ends in the
// same error as one that is too large. The record is converted before Set tests the index.
void GameCenterPlatform::SetAchievementDescription(GcAchievementDescriptionData record, int32_t index)
{
    // No test of its own: an index outside raises the array's error.
    State().s_adCache.Set(index < 0 ? SIZE_MAX : static_cast<size_t>(index), record.ToAchievementDescription());
}

void GameCenterPlatform::SetAchievementDescriptionImage(Texture2D* image, int32_t index)
{
    // Copies only the reference, so the lookup below reaches the same descriptions as the static
    // cache.
    ArrayRef<AchievementDescription*> cache = State().s_adCache;
    if (!InRange(cache, index))
    {
        LogMessage(kDescriptionImageMessage);
        return;
    }
    // A valid slot that holds no description yet is skipped silently; only a bad index is logged.
    if (AchievementDescription* description = cache[static_cast<size_t>(index)])
        description->SetImage(image);
}

void GameCenterPlatform::TriggerAchievementDescriptionCallback(DescriptionsCallback callback)
{
    ArrayRef<AchievementDescription*> cache = State().s_adCache;
    // With no callback nothing is logged either, so the message below appears only when someone
    // waits for the answer.
    if (!callback || cache.IsNull())
        return;
    // An empty cache is logged but still delivered; the callback runs with an array of length 0.
    if (cache.Length() == 0)
        LogMessage(kNoDescriptionsMessage);
    callback.Invoke(ArrayRef<IAchievementDescription*>(cache.Get()));
}

void GameCenterPlatform::AchievementCallbackWrapper(AchievementsCallback callback, ArrayRef<GcAchievementData> records)
{
    if (!callback)
        return;
    // Null records count as none: the callback then gets a new empty array, never null.
    const size_t length = records.IsNull() ? 0 : records.Length();
    if (length == 0)
        LogMessage(kNoAchievementsMessage);
    // A new array for each answer, so the callback owns its result and a later answer cannot
    // change it.
    ArrayRef<Achievement*> achievements = ArrayRef<Achievement*>::New(length);
    for (size_t i = 0; i < length; ++i)
    {
        GcAchievementData record = records[i];
        achievements.Set(i, record.ToAchievement());
    }
    callback.Invoke(ArrayRef<IAchievement*>(achievements.Get()));
}

// Works like AchievementCallbackWrapper, except that an empty or null list is passed on without a
// log message.
void GameCenterPlatform::ScoreLoaderCallbackWrapper(ScoresCallback callback, ArrayRef<GcScoreData> records)
{
    if (!callback)
        return;
    const size_t length = records.IsNull() ? 0 : records.Length();
    ArrayRef<Score*> scores = ArrayRef<Score*>::New(length);
    for (size_t i = 0; i < length; ++i)
    {
        GcScoreData record = records[i];
        scores.Set(i, record.ToScore());
    }
    callback.Invoke(ArrayRef<IScore*>(scores.Get()));
}

// The request handed its callback to the engine as an object, and it comes back here as an
// argument. Several reports can therefore be open at once without a static slot.
void GameCenterPlatform::ProgressCallbackWrapper(FlagCallback callback, bool success)
{
    if (callback)
        callback.Invoke(success);
}

void GameCenterPlatform::ScoreCallbackWrapper(FlagCallback callback, bool success)
{
    if (callback)
        callback.Invoke(success);
}

// Carries only the success flag; the scores themselves reach the board through
// GcLeaderboard::SetScores.
void GameCenterPlatform::LeaderboardCallbackWrapper(FlagCallback callback, bool success)
{
    if (callback)
        callback.Invoke(success);
}

void GameCenterPlatform::TriggerResetAchievementCallback(bool success)
{
    // Kept after the call: every later reset completion calls it again.
    if (FlagCallback callback = State().s_ResetAchievements)
        callback.Invoke(success);
}

// ---- Registration ----------------------------------------------------------------------

void RegisterGameCenterPlatform(pelmar::Registration& registration)
{
    // Attribute sets shared by the registrations below. Methods that fill an interface slot need
    // the virtual flag in kImpl, while completions and helpers called without an instance use
    // kStatic.
    constexpr uint32_t kPrivate = PELMAR_FIELD_ATTR_PRIVATE;
    constexpr uint32_t kImpl = PELMAR_METHOD_ATTR_PUBLIC | PELMAR_METHOD_ATTR_VIRTUAL;
    constexpr uint32_t kStatic = PELMAR_METHOD_ATTR_PUBLIC | PELMAR_METHOD_ATTR_STATIC;
    constexpr uint32_t kRecord = PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_SEALED;

    // The names given here are the ones the runtime finds the members by, so renaming a C++ member
    // also changes its script field when PELMAR_MEMBER takes its name from it.
    registration.Class<GcUserProfileData>(kRecord)
        .Field(PELMAR_MEMBER(GcUserProfileData, userName))
        .Field(PELMAR_MEMBER(GcUserProfileData, teamID))
        .Field(PELMAR_MEMBER(GcUserProfileData, gameID))
        .Field(PELMAR_MEMBER(GcUserProfileData, isFriend))
        .Field(PELMAR_MEMBER(GcUserProfileData, image))
        .Method<&GcUserProfileData::ToUserProfile>("ToUserProfile")
        .Method<&GcUserProfileData::AddToArray>("AddToArray");
    registration.Class<GcAchievementDescriptionData>(kRecord)
        .Field(PELMAR_MEMBER(GcAchievementDescriptionData, m_Identifier))
        .Field(PELMAR_MEMBER(GcAchievementDescriptionData, m_Title))
        .Field(PELMAR_MEMBER(GcAchievementDescriptionData, m_Image))
        .Field(PELMAR_MEMBER(GcAchievementDescriptionData, m_AchievedDescription))
        .Field(PELMAR_MEMBER(GcAchievementDescriptionData, m_UnachievedDescription))
        .Field(PELMAR_MEMBER(GcAchievementDescriptionData, m_Hidden))
        .Field(PELMAR_MEMBER(GcAchievementDescriptionData, m_Points))
        .Method<&GcAchievementDescriptionData::ToAchievementDescription>("ToAchievementDescription");
    registration.Class<GcAchievementData>(kRecord)
        .Field(PELMAR_MEMBER(GcAchievementData, m_Identifier))
        .Field(PELMAR_MEMBER(GcAchievementData, m_PercentCompleted))
        .Field(PELMAR_MEMBER(GcAchievementData, m_Completed))
        .Field(PELMAR_MEMBER(GcAchievementData, m_Hidden))
        .Field(PELMAR_MEMBER(GcAchievementData, m_LastReportedDate))
        .Method<&GcAchievementData::ToAchievement>("ToAchievement");
    // Both halves of the score are registered as separate fields. Value() stays a native helper,
    // and scripts see the joined number only through ToScore.
    registration.Class<GcScoreData>(kRecord)
        .Field(PELMAR_MEMBER(GcScoreData, m_Category))
        .Field(PELMAR_MEMBER(GcScoreData, m_ValueLow))
        .Field(PELMAR_MEMBER(GcScoreData, m_ValueHigh))
        .Field(PELMAR_MEMBER(GcScoreData, m_Date))
        .Field(PELMAR_MEMBER(GcScoreData, m_FormattedValue))
        .Field(PELMAR_MEMBER(GcScoreData, m_PlayerID))
        .Field(PELMAR_MEMBER(GcScoreData, m_Rank))
        .Method<&GcScoreData::ToScore>("ToScore");

    // Create is not registered, as it serves native callers only; scripts use the constructor, and
    // both run the same Construct.
    registration.Class<GcLeaderboard>(PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_SEALED)
        .Field(PELMAR_MEMBER(GcLeaderboard, m_InternalLeaderboard), kPrivate)
        .Field(PELMAR_MEMBER(GcLeaderboard, m_GenericLeaderboard), kPrivate)
        .Constructor<&GcLeaderboard::Construct>()
        .Method<&GcLeaderboard::Contains>("Contains")
        .Method<&GcLeaderboard::Internal_LoadScores>("Internal_LoadScores")
        .Method<&GcLeaderboard::Loading>("Loading")
        .Method<&GcLeaderboard::SetScores>("SetScores")
        .Method<&GcLeaderboard::SetLocalScore>("SetLocalScore")
        .Method<&GcLeaderboard::SetMaxRange>("SetMaxRange")
        .Method<&GcLeaderboard::SetTitle>("SetTitle")
        .Method<&GcLeaderboard::Dispose>("Dispose");

    // Needed although scripts do not name this type: AuthenticateFlag allocates it through its
    // registered class and looks up "Invoke" there. It is left without the public flag.
    registration.Class<AuthenticateFlagAdapter>(PELMAR_TYPE_ATTR_SEALED)
        .Field(PELMAR_MEMBER(AuthenticateFlagAdapter, m_Callback), kPrivate)
        .Method<&AuthenticateFlagAdapter::Invoke>("Invoke");

    // The platform's operations in the interface's slot order.
    constexpr uint32_t kInterface = PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_INTERFACE | PELMAR_TYPE_ATTR_ABSTRACT;
    // Two names occur twice, "Authenticate" and "LoadScores", and only their parameter types tell
    // the overloads apart. Adding or moving an entry shifts the slots after it.
    registration.Class<ISocialPlatform>(kInterface)
        .AbstractMethod<LocalUser*()>("get_localUser")
        .AbstractMethod<void(ILocalUser*, GameCenterPlatform::AuthenticateCallback)>("Authenticate")
        .AbstractMethod<void(ILocalUser*, GameCenterPlatform::FlagCallback)>("Authenticate")
        .AbstractMethod<void(ILocalUser*, GameCenterPlatform::FlagCallback)>("LoadFriends")
        .AbstractMethod<void(ArrayRef<PelmarString*>, GameCenterPlatform::ProfilesCallback)>("LoadUsers")
        .AbstractMethod<void(GameCenterPlatform::DescriptionsCallback)>("LoadAchievementDescriptions")
        .AbstractMethod<void(GameCenterPlatform::AchievementsCallback)>("LoadAchievements")
        .AbstractMethod<void(PelmarString*, double, GameCenterPlatform::FlagCallback)>("ReportProgress")
        .AbstractMethod<void(int64_t, PelmarString*, GameCenterPlatform::FlagCallback)>("ReportScore")
        .AbstractMethod<void(PelmarString*, GameCenterPlatform::ScoresCallback)>("LoadScores")
        .AbstractMethod<void(ILeaderboard*, GameCenterPlatform::FlagCallback)>("LoadScores")
        .AbstractMethod<bool(ILeaderboard*)>("GetLoading")
        .AbstractMethod<void()>("ShowAchievementsUI")
        .AbstractMethod<void()>("ShowLeaderboardUI")
        .AbstractMethod<ILeaderboard*()>("CreateLeaderboard")
        .AbstractMethod<IAchievement*()>("CreateAchievement");

    // Some C++ names differ from the script names because the script side overloads them:
    // AuthenticateFlag is "Authenticate", LoadScoresInto is "LoadScores" and ShowLeaderboardUIFor
    // is the static "ShowLeaderboardUI". Each method marked kImpl must match an interface entry in
    // name and signature. VerifyAuthentication and GetLocalUserStatic are not registered and stay
    // internal.
    registration.Class<GameCenterPlatform>(PELMAR_TYPE_ATTR_PUBLIC)
        .Implements<ISocialPlatform>()
        .StaticField(PELMAR_STATIC_MEMBER(GameCenterPlatform, s_AuthenticateCallback), kPrivate)
        .StaticField(PELMAR_STATIC_MEMBER(GameCenterPlatform, s_adCache), kPrivate)
        .StaticField(PELMAR_STATIC_MEMBER(GameCenterPlatform, s_friends), kPrivate)
        .StaticField(PELMAR_STATIC_MEMBER(GameCenterPlatform, s_users), kPrivate)
        .StaticField(PELMAR_STATIC_MEMBER(GameCenterPlatform, s_ResetAchievements), kPrivate)
        .StaticField(PELMAR_STATIC_MEMBER(GameCenterPlatform, m_LocalUser), kPrivate)
        .StaticField(PELMAR_STATIC_MEMBER(GameCenterPlatform, m_GcBoards), kPrivate)
        .Constructor<&GameCenterPlatform::Construct>()
        .Method<&GameCenterPlatform::GetLocalUser>("get_localUser", kImpl)
        .Method<&GameCenterPlatform::Authenticate>("Authenticate", kImpl)
        .Method<&GameCenterPlatform::AuthenticateFlag>("Authenticate", kImpl)
        .Method<&GameCenterPlatform::LoadFriends>("LoadFriends", kImpl)
        .Method<&GameCenterPlatform::LoadUsers>("LoadUsers", kImpl)
        .Method<&GameCenterPlatform::LoadAchievementDescriptions>("LoadAchievementDescriptions", kImpl)
        .Method<&GameCenterPlatform::LoadAchievements>("LoadAchievements", kImpl)
        .Method<&GameCenterPlatform::ReportProgress>("ReportProgress", kImpl)
        .Method<&GameCenterPlatform::ReportScore>("ReportScore", kImpl)
        .Method<&GameCenterPlatform::LoadScores>("LoadScores", kImpl)
        .Method<&GameCenterPlatform::LoadScoresInto>("LoadScores", kImpl)
        .Method<&GameCenterPlatform::GetLoading>("GetLoading", kImpl)
        .Method<&GameCenterPlatform::ShowAchievementsUI>("ShowAchievementsUI", kImpl)
        .Method<&GameCenterPlatform::ShowLeaderboardUI>("ShowLeaderboardUI", kImpl)
        .Method<&GameCenterPlatform::CreateLeaderboard>("CreateLeaderboard", kImpl)
        .Method<&GameCenterPlatform::CreateAchievement>("CreateAchievement", kImpl)
        .Method<&GameCenterPlatform::ResetAllAchievements>("ResetAllAchievements", kStatic)
        .Method<&GameCenterPlatform::ShowDefaultAchievementCompletionBanner>("ShowDefaultAchievementCompletionBanner", kStatic)
        .Method<&GameCenterPlatform::ShowLeaderboardUIFor>("ShowLeaderboardUI", kStatic)
        .Method<&GameCenterPlatform::AuthenticateCallbackWrapper>("AuthenticateCallbackWrapper", kStatic)
        .Method<&GameCenterPlatform::PopulateLocalUser>("PopulateLocalUser", kStatic)
        .Method<&GameCenterPlatform::ClearFriends>("ClearFriends", kStatic)
        .Method<&GameCenterPlatform::SetFriends>("SetFriends", kStatic)
        .Method<&GameCenterPlatform::SetFriendImage>("SetFriendImage", kStatic)
        .Method<&GameCenterPlatform::TriggerFriendsCallbackWrapper>("TriggerFriendsCallbackWrapper", kStatic)
        .Method<&GameCenterPlatform::ClearUsers>("ClearUsers", kStatic)
        .Method<&GameCenterPlatform::SetUser>("SetUser", kStatic)
        .Method<&GameCenterPlatform::SetUserImage>("SetUserImage", kStatic)
        .Method<&GameCenterPlatform::TriggerUsersCallbackWrapper>("TriggerUsersCallbackWrapper", kStatic)
        .Method<&GameCenterPlatform::SafeSetUserImage>("SafeSetUserImage", kStatic)
        .Method<&GameCenterPlatform::ClearAchievementDescriptions>("ClearAchievementDescriptions", kStatic)
        .Method<&GameCenterPlatform::SetAchievementDescription>("SetAchievementDescription", kStatic)
        .Method<&GameCenterPlatform::SetAchievementDescriptionImage>("SetAchievementDescriptionImage", kStatic)
        .Method<&GameCenterPlatform::TriggerAchievementDescriptionCallback>("TriggerAchievementDescriptionCallback", kStatic)
        .Method<&GameCenterPlatform::AchievementCallbackWrapper>("AchievementCallbackWrapper", kStatic)
        .Method<&GameCenterPlatform::ScoreLoaderCallbackWrapper>("ScoreLoaderCallbackWrapper", kStatic)
        .Method<&GameCenterPlatform::ProgressCallbackWrapper>("ProgressCallbackWrapper", kStatic)
        .Method<&GameCenterPlatform::ScoreCallbackWrapper>("ScoreCallbackWrapper", kStatic)
        .Method<&GameCenterPlatform::LeaderboardCallbackWrapper>("LeaderboardCallbackWrapper", kStatic)
        .Method<&GameCenterPlatform::TriggerResetAchievementCallback>("TriggerResetAchievementCallback", kStatic);
}
} // namespace ZeltoEngine::SocialPlatforms::GameCenter
