// The Game Center script assembly over the native module: the core module
// and "ZeltoEngine.GameCenterModule.dll" booted through the engine's script
// runtime start-up (every internal call of the engine's list registered),
// the scripted game service installed, and script requests whose answers
// come back from the service's threads through the module's result queue
// to the script callbacks, on the main thread. The records the native
// module writes are converted by the script side's own conversions.
#include "ScriptAPI/CoreModule/Tests/CoreModuleTestFixture.h"

#include "Modules/GameCenter/Public/GameCenterCallbacks.h"
#include "Modules/GameCenter/Public/GameCenterRecords.h"
#include "Modules/GameCenter/Public/GameCenterState.h"
#include "Platform/GameServices/Testing/ScriptedGameServices.h"
#include "Platform/Pelmar/ScriptDelegate.h"
#include "Platform/Pelmar/ScriptString.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Scripting/ScriptingClassTables.h"

#include <chrono>
#include <cstring>
#include <optional>
#include <thread>

namespace GameCenterScriptTestsFile
{
constexpr const char kAssembly[] = "ZeltoEngine.GameCenterModule.dll";
constexpr const char kGameCenterNs[] = "ZeltoEngine.SocialPlatforms.GameCenter";
constexpr const char kSocialNs[] = "ZeltoEngine.SocialPlatforms";
// Expected dates are computed here as epoch ticks plus seconds times kTicksPerSecond, without
// calling DateFromUnixSeconds. A day after the epoch, 86400 s, is 621355968000000000 +
// 864000000000 = 621356832000000000 ticks.
constexpr int64_t kEpochTicks = 621355968000000000;
constexpr int64_t kTicksPerSecond = 10000000;
constexpr const char kNotAuthenticated[] = "Not authenticated to the game service";

// What the script callbacks received, and on which thread.
struct Answer
{
    // The frame pump stops once this leaves zero. Tests also compare it with exactly 1, so a
    // callback that runs twice is caught.
    int calls = 0;
    // A default-constructed id belongs to no running thread, so the comparison with the test's own
    // thread can only hold after a callback has stored one.
    std::thread::id thread;
    bool success = false;
    // nullopt stands for a null script string, which keeps it apart from an empty text.
    std::optional<std::string> error;
    // The array as it was handed over, not a copy of its elements. It is null before any call and
    // also after a call that passed null; `calls` tells the two apart.
    PelmarArray* array = nullptr;
};
// Static because the callbacks are plain functions with no state argument. SetUp and TearDown
// reset it; a test that makes a second request must reset it itself, or the old answer counts as
// the new one.
Answer s_Answer;

std::optional<std::string> Utf8(PelmarString* text)
{
    return text != nullptr ? std::optional<std::string>(pelmar::ToUtf8(text)) : std::nullopt;
}
// Has the shape of Action<bool, string>. The error is converted to a std::string during the call,
// so later checks don't depend on the script string still being alive.
void OnAuthenticate(bool success, PelmarString* error)
{
    ++s_Answer.calls;
    s_Answer.thread = std::this_thread::get_id();
    s_Answer.success = success;
    s_Answer.error = Utf8(error);
}
// Writes the flag but leaves `error` and `array` as they were. A test that expects false sets
// `success` to true beforehand, so that a callback that never ran can't pass for a failure answer.
void OnFlag(bool success)
{
    ++s_Answer.calls;
    s_Answer.thread = std::this_thread::get_id();
    s_Answer.success = success;
}
// One function serves arrays of every interface: the element type exists only in the delegate
// class that ArrayCallback builds, and native code sees a plain array pointer.
void OnArray(PelmarArray* array)
{
    ++s_Answer.calls;
    s_Answer.thread = std::this_thread::get_id();
    s_Answer.array = array;
}

class GameCenterScriptTest : public coremoduletest::CoreModuleTest
{
public:
    static void SetUpTestSuite()
    {
        CoreModuleTest::SetUpTestSuite();
        // Must be in place before the first SetUp, whose boot lists this assembly. copy_file
        // without options throws if the target exists, so the folder must not hold the assembly
        // yet.
        std::filesystem::copy_file(GAME_CENTER_MODULE_ASSEMBLY, Managed() / kAssembly);
    }

protected:
    void SetUp() override
    {
        CoreModuleTest::SetUp();
        // The standard boot again, with the Game Center module's assembly
        // listed as the product lists it.
        SetManagerPtrInContext(ManagerContext::kMonoManager, nullptr);
        Boot({"ZeltoEngine.dll", "ZeltoEngine.CoreModule.dll", kAssembly}, {1, 2, 2});
        // The context gets the manager back only after the boot. Class() resolves names through
        // this same manager, so it can be used from here on.
        SetManagerPtrInContext(ManagerContext::kMonoManager, m_Manager);
        Texture::InitializeClass();
        // Pairs the native texture type with the script's Texture2D, the type of the profile and
        // description images that the tests read through get_image.
        Scripting::SetScriptingWrapperClassForNativeType(TypeOf<Texture2D>(), CoreClass("ZeltoEngine", "Texture2D"));
        CleanupGameCenterScriptingClasses();
        // The kit is installed first and the module state reset afterwards, so the module starts
        // over with this test's services. TearDown keeps the same order with null.
        gameservices::SetGameServices(&m_Kit);
        GameCenter::ResetForNewGameServices();
        s_Answer = Answer();
        m_Platform = pelmar_object_new(Class(kGameCenterNs, "GameCenterPlatform"));
        // A failure here skips the test body, but TearDown still runs, with m_Pinned left at 0.
        ASSERT_NE(m_Platform, nullptr);
        // m_Platform is a bare pointer in a native object, so the handle is what keeps the script
        // object alive, and at its address, until TearDown frees it.
        m_Pinned = pelmar_gchandle_new(m_Platform, 1);
    }
    void TearDown() override
    {
        // The service answers from its own threads. Outstanding completions must finish before the
        // kit is uninstalled, or one could arrive during the reset or after m_Kit has been
        // destroyed.
        m_Kit.WaitForCompletions();
        gameservices::SetGameServices(nullptr);
        GameCenter::ResetForNewGameServices();
        CleanupGameCenterScriptingClasses();
        pelmar_gchandle_free(m_Pinned);
        // Drops the array pointer before the base fixture tears down the runtime that owns the
        // array.
        s_Answer = Answer();
        CoreModuleTest::TearDown();
    }

    PelmarClass* Class(const char* nameSpace, const char* name) const
    {
        // Looks only in the Game Center assembly; core library and engine classes come through
        // CoreClass instead.
        return reinterpret_cast<PelmarClass*>(m_Manager->GetScriptingClass(kAssembly, nameSpace, name));
    }
    // The method of that name and count whose parameter `index` is of the
    // class named (-1: the first of that name and count).
    static PelmarMethod* Method(PelmarClass* klass, const char* name, int count, int index = -1, const char* parameterClass = nullptr)
    {
        std::vector<ScriptingMethodPtr> methods;
        scripting_class_get_methods(reinterpret_cast<ScriptingClassPtr>(klass), methods);
        for (ScriptingMethodPtr method : methods)
        {
            if (std::strcmp(scripting_method_get_name(method), name) != 0 || scripting_method_get_argument_count(method) != count)
                continue;
            // Without an index the first match wins, which is enough only where name and parameter
            // count pick out one method. With an index, it must be below `count` and
            // parameterClass must not be null, since strstr reads it.
            if (index < 0)
                return reinterpret_cast<PelmarMethod*>(method);
            ScriptingClassPtr parameter = scripting_type_get_class_or_element_class(scripting_method_get_nth_argumenttype(method, index));
            // A substring match, so the text asked for must tell the overloads apart. The
            // two-parameter Authenticate methods differ in their second parameter, "Action`1"
            // against "Action`2"; "Action" alone would match both.
            if (parameter != nullptr && std::strstr(scripting_class_get_name(parameter), parameterClass) != nullptr)
                return reinterpret_cast<PelmarMethod*>(method);
        }
        // Records the failure without ending the test. Invoke accepts the null method and returns
        // null, so the caller's own assertion on the result stops the test.
        ADD_FAILURE() << "no method " << name << "/" << count;
        return nullptr;
    }
    static PelmarObject* Invoke(PelmarMethod* method, void* self, std::initializer_list<void*> arguments = {})
    {
        // Arguments follow the runtime's invoke convention: a reference is passed as the object
        // pointer itself, a value type as the address of its value (`&progress`). `self` is the
        // object, the address of the struct for a record's method, or null for a static method.
        std::vector<void*> args(arguments);
        PelmarObject* exception = nullptr;
        // A script exception comes back through the out parameter instead of unwinding through the
        // test, and the expectation below turns it into a failure.
        PelmarObject* result = method != nullptr ? pelmar_runtime_invoke(method, self, args.data(), &exception) : nullptr;
        EXPECT_EQ(exception, nullptr);
        return result;
    }
    // A getter's value on a script object.
    template<class T>
    static T Get(PelmarObject* object, const char* getter)
    {
                // Found in the class or a base, as script code resolves it.
        ScriptingMethodPtr method = FindMethod(reinterpret_cast<ScriptingClassPtr>(pelmar_object_get_class(object)), getter, 0);
        EXPECT_NE(method, nullptr) << getter;
        PelmarObject* boxed = Invoke(reinterpret_cast<PelmarMethod*>(method), object);
        // Stays zero or false when the getter is missing or returns no box, so a test that expects
        // false relies on the failures reported by the checks above and in Invoke.
        T value{};
        // References come back as the object itself, while value types come back boxed and are
        // copied out as sizeof(T) raw bytes. T must therefore fit the script type's layout: a
        // DateTime is read as int64_t for its ticks, a UserState as int32_t.
        if constexpr (std::is_pointer_v<T>)
            value = reinterpret_cast<T>(boxed);
        else if (boxed != nullptr)
            std::memcpy(&value, pelmar_object_unbox(boxed), sizeof(T));
        return value;
    }
    static std::optional<std::string> GetText(PelmarObject* object, const char* getter)
    {
        return Utf8(Get<PelmarString*>(object, getter));
    }
    // A delegate of the core library's Action`1 over an array of the
    // assembly's interface, wrapping a native function.
    PelmarObject* ArrayCallback(const char* interfaceName) const
    {
        // Builds the type from the inside out: the interface, then its one-dimensional array, then
        // Action`1 over that array, giving for example Action<IAchievement[]>.
        PelmarClass* element = pelmar_array_class_get(Class(kSocialNs, interfaceName), 1);
        PelmarClass* action = pelmar::InflateClass("System", "Action`1", &element, 1);
        // The cast to void* removes any compile-time check of the signature, so OnArray must keep
        // taking one array reference and returning nothing.
        return reinterpret_cast<PelmarObject*>(pelmar::DelegateFromFunctionPointer(action, reinterpret_cast<void*>(&OnArray)));
    }
    static PelmarObject* FlagCallback()
    {
        // Here the typed ActionRef<bool> supplies the delegate class, so no inflation by hand is
        // needed.
        return reinterpret_cast<PelmarObject*>(pelmar::ActionRef<bool>::FromFunctionPointer(&OnFlag).Get());
    }
    // Runs frames until a callback was answered (or a bound passes).
    static bool RunFramesUntilAnswered()
    {
        // A monotonic clock, so a change of the system time can neither cut the wait short nor
        // stretch it. A lost answer ends in a failed assertion after ten seconds, not a hang.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // An answer already given during the request ends the loop before any frame runs. `calls`
        // is read without a lock because queued callbacks run inside ExecuteGameCenterCallbacks,
        // on this same thread.
        while (s_Answer.calls == 0 && std::chrono::steady_clock::now() < end)
        {
            GameCenter::ExecuteGameCenterCallbacks();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return s_Answer.calls > 0;
    }
    void AuthenticateWith(PelmarObject* callback)
    {
        // Selects the overload that also passes the error text; the one with only the flag has the
        // same name and parameter count.
        PelmarMethod* authenticate = Method(Class(kGameCenterNs, "GameCenterPlatform"), "Authenticate", 2, 1, "Action`2");
        Invoke(authenticate, m_Platform, {nullptr, callback});
    }

    // A new kit for each test, since the framework constructs a new fixture object every time.
    // Settings such as `authenticated` or `friends` must be made before the request that reads
    // them.
    gameservices::ScriptedGameServices m_Kit;
    PelmarObject* m_Platform = nullptr;
    uint32_t m_Pinned = 0;
};

// ---- Records ------------------------------------------------------------------

TEST_F(GameCenterScriptTest, AchievementRecordsBecomeAchievementsWithTheirDatesAndFlags)
{
    struct Case
    {
        int64_t seconds;
        bool completed;
        bool hidden;
    };
    // Before 1970, the epoch, a day after, and a date past 2038 (a 32-bit
    // count would wrap it).
    const Case cases[] = {{-1, false, true}, {0, true, false}, {86400, true, true}, {4102444800, false, false}};
    // The conversion is an instance method of a script struct, so it is invoked with the address
    // of the native record as `self`. The native record and the script struct must therefore agree
    // field by field.
    PelmarMethod* toAchievement = Method(Class(kGameCenterNs, "GcAchievementData"), "ToAchievement", 0);
    for (const Case& c : cases)
    {
        gameservices::Achievement native;
        native.identifier = "badge";
        native.percentComplete = 42.5;
        native.completed = c.completed;
        native.hidden = c.hidden;
        // One second before the epoch gives 621355967990000000 ticks, and 4102444800 s gives
        // 662380416000000000. Cut to a signed 32-bit count, the latter would read as -192522496, a
        // date before 1970.
        native.lastReportedDate = c.seconds;
        GameCenter::GcAchievementData record = GameCenter::GcAchievementToManaged(native);
        PelmarObject* achievement = Invoke(toAchievement, &record);
        ASSERT_NE(achievement, nullptr);
        EXPECT_EQ(GetText(achievement, "get_id"), "badge");
        EXPECT_EQ(Get<double>(achievement, "get_percentCompleted"), 42.5);
        EXPECT_EQ(Get<bool>(achievement, "get_completed"), c.completed) << c.seconds;
        EXPECT_EQ(Get<bool>(achievement, "get_hidden"), c.hidden) << c.seconds;
        EXPECT_EQ(Get<int64_t>(achievement, "get_lastReportedDate"), kEpochTicks + c.seconds * kTicksPerSecond) << c.seconds;
    }
    // Any nonzero flag is true.
    GameCenter::GcAchievementData record{};
    // Values other than 1 on purpose: a conversion that compared the flags with 1 would pass the
    // cases above and fail here.
    record.m_Completed = 2;
    record.m_Hidden = -1;
    PelmarObject* achievement = Invoke(toAchievement, &record);
    EXPECT_TRUE(Get<bool>(achievement, "get_completed"));
    EXPECT_TRUE(Get<bool>(achievement, "get_hidden"));
}

TEST_F(GameCenterScriptTest, ScoreRecordsRebuildTheirValueFromBothHalves)
{
    struct Case
    {
        int32_t high;
        uint32_t low;
        int64_t value;
    };
    // The value is high * 2^32 + low, with a signed high half and an unsigned low one. {-1,
    // 0xFFFFFFFF} gives -4294967296 + 4294967295 = -1. Were the low half sign-extended, {0,
    // 0xFFFFFFFF} would give -1 instead of 4294967295.
    const Case cases[] = {{1, 0, 4294967296LL}, {0, 0xFFFFFFFFu, 4294967295LL}, {-1, 0xFFFFFFFFu, -1}, {0x7FFFFFFF, 0xFFFFFFFFu, INT64_MAX},
                          {INT32_MIN, 0, INT64_MIN}};
    PelmarMethod* toScore = Method(Class(kGameCenterNs, "GcScoreData"), "ToScore", 0);
    for (const Case& c : cases)
    {
        gameservices::Score native;
        native.leaderboardIdentifier = "board";
        native.value = c.value;
        native.date = 4102444800;
        native.formattedValue = "1 pt";
        native.playerID = "P7";
        native.rank = 3;
        GameCenter::GcScoreData record = GameCenter::GKScoreToManaged(native);
        EXPECT_EQ(record.m_ValueHigh, c.high);
        // Compared as unsigned bits, so a low half of 0xFFFFFFFF matches whatever the signedness
        // of the record's field.
        EXPECT_EQ(static_cast<uint32_t>(record.m_ValueLow), c.low);
        PelmarObject* score = Invoke(toScore, &record);
        ASSERT_NE(score, nullptr);
        EXPECT_EQ(Get<int64_t>(score, "get_value"), c.value) << c.high << " " << c.low;
        EXPECT_EQ(GetText(score, "get_leaderboardID"), "board");
        EXPECT_EQ(GetText(score, "get_userID"), "P7");
        EXPECT_EQ(GetText(score, "get_formattedValue"), "1 pt");
        EXPECT_EQ(Get<int32_t>(score, "get_rank"), 3);
        EXPECT_EQ(Get<int64_t>(score, "get_date"), kEpochTicks + 4102444800LL * kTicksPerSecond);
    }
}

TEST_F(GameCenterScriptTest, ProfileRecordsAreFriendsOnlyForOne)
{
    PelmarMethod* toProfile = Method(Class(kGameCenterNs, "GcUserProfileData"), "ToUserProfile", 0);
    for (const bool isFriend : {false, true})
        for (const int32_t flag : {0, 1, 2})
        {
            gameservices::Player player;
            player.alias = "Ada";
            player.playerID = "T9";
            GameCenter::GcUserProfileData record = GameCenter::GcUserProfileToManaged(player, isFriend);
            // Replaces the flag the native conversion has just written, so the result must follow
            // `flag` alone, whichever value of isFriend the record was made with.
            record.isFriend = flag;
            PelmarObject* profile = Invoke(toProfile, &record);
            ASSERT_NE(profile, nullptr);
            EXPECT_EQ(GetText(profile, "get_userName"), "Ada");
            EXPECT_EQ(GetText(profile, "get_id"), "T9");
            // Null, not empty: the native player's only ID here becomes the user ID, and the
            // conversion supplies no game ID.
            EXPECT_EQ(GetText(profile, "get_gameId"), std::nullopt);
            // Unlike the achievement flags, where any nonzero value is true, 2 is not a friend
            // here.
            EXPECT_EQ(Get<bool>(profile, "get_isFriend"), flag == 1) << flag;
            // 3 is UserState::Offline.
            EXPECT_EQ(Get<int32_t>(profile, "get_state"), 3);
            EXPECT_EQ(Get<PelmarObject*>(profile, "get_image"), nullptr);
        }
}

TEST_F(GameCenterScriptTest, DescriptionRecordsBecomeDescriptionsWithoutAnImageUntilOneArrives)
{
    gameservices::AchievementDescription native;
    native.identifier = "first";
    native.title = "First steps";
    // The two texts differ, so an exchange of the achieved and unachieved fields between record
    // and object would show.
    native.achievedDescription = "Done";
    native.unachievedDescription = "Not yet";
    native.hidden = true;
    native.maximumPoints = 25;
    GameCenter::GcAchievementDescriptionData record = GameCenter::GcAchievementDescriptionToManaged(native);
    PelmarObject* description = Invoke(Method(Class(kGameCenterNs, "GcAchievementDescriptionData"), "ToAchievementDescription", 0), &record);
    ASSERT_NE(description, nullptr);
    EXPECT_EQ(GetText(description, "get_id"), "first");
    EXPECT_EQ(GetText(description, "get_title"), "First steps");
    EXPECT_EQ(GetText(description, "get_achievedDescription"), "Done");
    EXPECT_EQ(GetText(description, "get_unachievedDescription"), "Not yet");
    EXPECT_TRUE(Get<bool>(description, "get_hidden"));
    EXPECT_EQ(Get<int32_t>(description, "get_points"), 25);
    EXPECT_EQ(Get<PelmarObject*>(description, "get_image"), nullptr);
}

// ---- Requests and their answers ---------------------------------------------------

TEST_F(GameCenterScriptTest, AuthenticationAnsweredOnServiceThreadsReachesTheScriptCallbackOnTheMainThread)
{
    m_Kit.alias = "Ada";
    // Set before the request, because the completion takes the user's two IDs from these values:
    // T1 ends up as the ID and G1 as the game ID.
    m_Kit.localPlayerValues = {{"teamPlayerID", "T1"}, {"gamePlayerID", "G1"}};
    AuthenticateWith(reinterpret_cast<PelmarObject*>(pelmar::ActionRef<bool, PelmarString*>::FromFunctionPointer(&OnAuthenticate).Get()));
    // Holds even if the service has already finished on its thread, since its answer waits in the
    // queue until this thread runs a frame.
    EXPECT_EQ(s_Answer.calls, 0) << "the service answers later, from its own threads";
    ASSERT_TRUE(RunFramesUntilAnswered());
    EXPECT_EQ(s_Answer.calls, 1);
    EXPECT_EQ(s_Answer.thread, std::this_thread::get_id());
    EXPECT_TRUE(s_Answer.success);
    EXPECT_EQ(s_Answer.error, std::nullopt);
    // The completion populated the local user.
    PelmarObject* user = Get<PelmarObject*>(m_Platform, "get_localUser");
    ASSERT_NE(user, nullptr);
    EXPECT_TRUE(Get<bool>(user, "get_authenticated"));
    EXPECT_EQ(GetText(user, "get_userName"), "Ada");
    EXPECT_EQ(GetText(user, "get_id"), "T1");
    EXPECT_EQ(GetText(user, "get_gameId"), "G1");
    EXPECT_NE(Get<PelmarObject*>(user, "get_image"), nullptr);
    EXPECT_EQ(Get<PelmarObject*>(m_Platform, "get_localUser"), user) << "always the same object";
    // Nothing more is queued for the callback, which is called once.
    for (int frame = 0; frame < 5; ++frame)
        GameCenter::ExecuteGameCenterCallbacks();
    EXPECT_EQ(s_Answer.calls, 1);
}

TEST_F(GameCenterScriptTest, AuthenticationWithoutTheServiceAnswersAtOnceWithItsError)
{
    m_Kit.frameworkLoads = false;
    // SetUp has already reset the module with a framework that loads, so the changed setting needs
    // another reset to take effect.
    GameCenter::ResetForNewGameServices();
    AuthenticateWith(reinterpret_cast<PelmarObject*>(pelmar::ActionRef<bool, PelmarString*>::FromFunctionPointer(&OnAuthenticate).Get()));
    // No frame has run, so this answer did not come through the result queue.
    ASSERT_EQ(s_Answer.calls, 1) << "answered during the request";
    EXPECT_FALSE(s_Answer.success);
    EXPECT_EQ(s_Answer.error, "GameCenter is not supported");
    PelmarObject* user = Get<PelmarObject*>(m_Platform, "get_localUser");
    ASSERT_NE(user, nullptr);
    EXPECT_FALSE(Get<bool>(user, "get_authenticated"));
}

TEST_F(GameCenterScriptTest, TheFlagFormOfAuthenticationPassesOnlyTheFlag)
{
    PelmarMethod* authenticate = Method(Class(kGameCenterNs, "GameCenterPlatform"), "Authenticate", 2, 1, "Action`1");
    Invoke(authenticate, m_Platform, {nullptr, FlagCallback()});
    ASSERT_TRUE(RunFramesUntilAnswered());
    EXPECT_TRUE(s_Answer.success);
    // With no callback at all the completion calls nothing.
    s_Answer = Answer();
    Invoke(authenticate, m_Platform, {nullptr, nullptr});
    for (int frame = 0; frame < 20; ++frame)
        GameCenter::ExecuteGameCenterCallbacks();
    EXPECT_EQ(s_Answer.calls, 0);
}

TEST_F(GameCenterScriptTest, AnAchievementLoadReachesTheScriptCallbackOnTheMainThread)
{
    // Makes the player count as signed in without a call to Authenticate.
    // RequestsBeforeAuthenticationFailAtOnceAndLogOnce leaves this unset and gets failures.
    m_Kit.authenticated = true;
    gameservices::Achievement first;
    first.identifier = "first";
    first.percentComplete = 100;
    first.completed = true;
    first.lastReportedDate = 86400;
    gameservices::Achievement second;
    second.identifier = "second";
    second.percentComplete = 12.5;
    second.lastReportedDate = 4102444800;
    m_Kit.achievements = std::vector<gameservices::Achievement>{first, second};
    Invoke(Method(Class(kGameCenterNs, "GameCenterPlatform"), "LoadAchievements", 1), m_Platform, {ArrayCallback("IAchievement")});
    ASSERT_TRUE(RunFramesUntilAnswered());
    EXPECT_EQ(s_Answer.thread, std::this_thread::get_id());
    ASSERT_NE(s_Answer.array, nullptr);
    pelmar::ArrayRef<PelmarObject*> achievements(s_Answer.array);
    // Must end the test on a mismatch, since the element reads below would raise an index
    // exception on a shorter array.
    ASSERT_EQ(achievements.Length(), 2u);
    // The callback's parameter is an array of the interface, but the elements are objects of the
    // concrete class.
    EXPECT_EQ(pelmar_object_get_class(achievements[0]), Class(kSocialNs, "Achievement"));
    EXPECT_EQ(GetText(achievements[0], "get_id"), "first");
    EXPECT_TRUE(Get<bool>(achievements[0], "get_completed"));
    EXPECT_EQ(Get<int64_t>(achievements[0], "get_lastReportedDate"), kEpochTicks + 86400 * kTicksPerSecond);
    EXPECT_EQ(GetText(achievements[1], "get_id"), "second");
    EXPECT_EQ(Get<double>(achievements[1], "get_percentCompleted"), 12.5);
    EXPECT_FALSE(Get<bool>(achievements[1], "get_completed"));
    EXPECT_EQ(Get<int64_t>(achievements[1], "get_lastReportedDate"), kEpochTicks + 4102444800LL * kTicksPerSecond);
}

TEST_F(GameCenterScriptTest, RequestsBeforeAuthenticationFailAtOnceAndLogOnce)
{
    PelmarClass* platform = Class(kGameCenterNs, "GameCenterPlatform");
    struct Case
    {
        const char* interfaceName;
        const char* elementClass;
        const char* method;
    };
    const Case lists[] = {{"IAchievement", "Achievement", "LoadAchievements"},
                          {"IAchievementDescription", "AchievementDescription", "LoadAchievementDescriptions"}};
    for (const Case& c : lists)
    {
        s_Answer = Answer();
        // The log may already hold this line, from the previous pass of the loop for one, so only
        // the increase is checked.
        const int before = CountLines(kNotAuthenticated);
        Invoke(Method(platform, c.method, 1), m_Platform, {ArrayCallback(c.interfaceName)});
        ASSERT_EQ(s_Answer.calls, 1) << c.method;
        ASSERT_NE(s_Answer.array, nullptr);
        EXPECT_EQ(pelmar::ArrayRef<PelmarObject*>(s_Answer.array).Length(), 0u);
        // The empty array is made of the concrete class, for example Achievement[], and still
        // reaches a callback that takes IAchievement[], because arrays of references are
        // covariant.
        EXPECT_EQ(pelmar_class_get_element_class(pelmar_object_get_class(reinterpret_cast<PelmarObject*>(s_Answer.array))),
                  Class(kSocialNs, c.elementClass));
        EXPECT_EQ(CountLines(kNotAuthenticated), before + 1) << c.method;
    }
    s_Answer = Answer();
    // Set to true so that the false expected below must have been written by the callback.
    s_Answer.success = true;
    PelmarString* id = pelmar::NewString("first");
    double progress = 50;
    Invoke(Method(platform, "ReportProgress", 3), m_Platform, {id, &progress, FlagCallback()});
    EXPECT_EQ(s_Answer.calls, 1);
    EXPECT_FALSE(s_Answer.success);
    EXPECT_EQ(m_Kit.achievementLoads, 0) << "no request reached the service";
    // Together with the load count, shows that the refusals were answered inside the calls
    // themselves, leaving nothing for a later frame to deliver.
    EXPECT_EQ(GameCenter::GetQueuedGameCenterCallbackCount(), 0u);
}

TEST_F(GameCenterScriptTest, FriendsDeliveriesFillTheLocalUsersFriends)
{
    m_Kit.authenticated = true;
    gameservices::Player friendA;
    friendA.alias = "Bo";
    friendA.playerID = "F1";
    m_Kit.friends = std::vector<gameservices::Player>{friendA};
    PelmarClass* platform = Class(kGameCenterNs, "GameCenterPlatform");
    Invoke(Method(platform, "LoadFriends", 2), m_Platform, {nullptr, FlagCallback()});
    ASSERT_TRUE(RunFramesUntilAnswered());
    EXPECT_TRUE(s_Answer.success);
    PelmarObject* user = Get<PelmarObject*>(m_Platform, "get_localUser");
    // Read only after the callback has been answered; by then the list must already be on the
    // local user, though no user was passed to LoadFriends.
    pelmar::ArrayRef<PelmarObject*> friends(reinterpret_cast<PelmarArray*>(Get<PelmarObject*>(user, "get_friends")));
    ASSERT_EQ(friends.Length(), 1u);
    EXPECT_EQ(GetText(friends[0], "get_userName"), "Bo");
    EXPECT_EQ(GetText(friends[0], "get_id"), "F1");
    EXPECT_TRUE(Get<bool>(friends[0], "get_isFriend"));
    EXPECT_NE(Get<PelmarObject*>(friends[0], "get_image"), nullptr) << "the photo or the placeholder";
    // A result other than 1 is a failure; an index outside the list logs.
    s_Answer = Answer();
    s_Answer.success = true;
    int32_t two = 2;
    // A static method, hence the null `self`. It calls the delegate directly, so the answer is
    // checked without running a frame.
    Invoke(Method(platform, "TriggerFriendsCallbackWrapper", 2), nullptr, {FlagCallback(), &two});
    EXPECT_EQ(s_Answer.calls, 1);
    EXPECT_FALSE(s_Answer.success);
}
} // namespace GameCenterScriptTestsFile
