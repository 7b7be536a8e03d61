/*
 * Runs the callback queue, sign-in, friend, achievement and leaderboard code against a fake script
 * runtime and a scripted game service, checking which script methods are called, in what order,
 * with which arguments and on which thread. Calls into script end in FakeInvoke, which records
 * them in s_Deliveries. Tests start a request, run frames with ExecuteGameCenterCallbacks, which
 * delivers one queued result per call, and read a copy of the record. The fixture installs the
 * fakes before each test and takes them out afterwards; the record and module tests at the end do
 * without it.
 */
#include "Modules/GameCenter/Public/GameCenterCallbacks.h"
#include "Modules/GameCenter/Public/GameCenterClasses.h"
#include "Modules/GameCenter/Public/GameCenterModule.h"
#include "Modules/GameCenter/Public/GameCenterRecords.h"
#include "Modules/GameCenter/Public/GameCenterState.h"
#include "Modules/GameCenter/Public/GcAchievement.h"
#include "Modules/GameCenter/Public/GcLocalUser.h"
#include "Modules/GameCenter/Public/GcScore.h"
#include "Platform/GameServices/Testing/ScriptedGameServices.h"
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Misc/PlayerLoop.h"
#include "Runtime/Modules/ModuleManager.h"
#include "Runtime/Mono/ScriptingInvocation.h"
#include "Runtime/Scripting/Bindings/InternalCallWrappers.h"
#include "Runtime/Scripting/ScriptingClassTables.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

namespace GameCenterCallbacksTestsFile
{
using namespace GameCenter;

// One call of a script method, as the fake runtime saw it.
struct Delivery
{
    std::string method;
    std::thread::id thread;
    // Arguments are sorted by kind, each list in call order, so the order between an int and a
    // string isn't kept.
    std::vector<int32_t> ints;
    // An empty optional is a null script string, which the tests tell apart from "".
    std::vector<std::optional<std::string>> strings;
    // Takes whatever is neither int nor string. The pointers are for counting and null checks, as
    // what they point to may be gone after the call.
    std::vector<const void*> objects;
};

// Guards s_Deliveries and s_Names, which service threads may reach as well as the main thread.
std::mutex s_Mutex;
std::vector<Delivery> s_Deliveries;
// A deque because emplace_back leaves existing elements where they are; a vector would move them
// and break the pointers Intern has handed out.
std::deque<std::string> s_Names;  // interned method names and strings
// Lets a test act in the middle of a script call.
std::function<void(const Delivery&)> s_OnDelivery;
// Only its address matters, as a class pointer that isn't null.
int s_ClassToken = 0;

// Equal text gives the same pointer, so a name looked up twice yields one method handle. The text
// must not be null.
const std::string* Intern(const char* text)
{
    std::lock_guard<std::mutex> lock(s_Mutex);
    for (const std::string& name : s_Names)
        if (name == text)
            return &name;
    s_Names.emplace_back(text);
    return &s_Names.back();
}

ScriptingObjectPtr FakeInvoke(ScriptingObjectPtr, ScriptingMethodPtr method, const ScriptingArguments& arguments, ScriptingExceptionPtr*)
{
    Delivery delivery;
    // Method handles made by FakeFindMethod are really pointers to interned strings, so the cast
    // gets the name back.
    delivery.method = *reinterpret_cast<const std::string*>(method);
    delivery.thread = std::this_thread::get_id();
    for (int i = 0; i < arguments.GetCount(); ++i)
    {
        const ScriptingArguments::Argument argument = arguments.Get(i);
        if (argument.type == ScriptingArguments::kInt)
            delivery.ints.push_back(argument.intValue);
        else if (argument.type == ScriptingArguments::kString)
            delivery.strings.push_back(argument.pointer != nullptr ? std::optional<std::string>(*static_cast<const std::string*>(argument.pointer))
                                                                   : std::nullopt);
        else
            delivery.objects.push_back(argument.pointer);
    }
    {
        std::lock_guard<std::mutex> lock(s_Mutex);
        s_Deliveries.push_back(delivery);
    }
    // Called after the lock is let go, because s_Mutex isn't recursive and a hook that read
    // Deliveries() would otherwise lock it twice on one thread.
    if (s_OnDelivery)
        s_OnDelivery(delivery);
    return nullptr;
}
ScriptingStringPtr FakeStringNew(const char* utf8) { return reinterpret_cast<ScriptingStringPtr>(const_cast<std::string*>(Intern(utf8))); }
ScriptingMethodPtr FakeFindMethod(ScriptingClassPtr, const char* name) { return reinterpret_cast<ScriptingMethodPtr>(const_cast<std::string*>(Intern(name))); }
const char* FakeMethodName(ScriptingMethodPtr method) { return reinterpret_cast<const std::string*>(method)->c_str(); }
// Every class lookup succeeds with the same token, whatever the name.
ScriptingClassPtr FakeClass(const char*, const char*, const char*) { return reinterpret_cast<ScriptingClassPtr>(&s_ClassToken); }
int FakeParameterCount(ScriptingMethodPtr) { return 0; }
// No handle resolves to an object, so script objects that travel by handle arrive as null; tests
// can count them but not identify them.
ScriptingObjectPtr FakeResolve(uint64_t) { return nullptr; }
void FakeFree(uint64_t) {}
void FakeLogException(ScriptingExceptionPtr, int32_t) {}
void FakeRegisterInternalCall(const char*, const void*) {}

class GameCenterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EnsureObjectSystemInitialized();
        Texture::InitializeClass();
        m_Backend.invoke = &FakeInvoke;
        m_Backend.resolveGCHandle = &FakeResolve;
        m_Backend.freeGCHandle = &FakeFree;
        m_Backend.logException = &FakeLogException;
        m_Services.stringNew = &FakeStringNew;
        m_Services.findMethod = &FakeFindMethod;
        m_Services.methodName = &FakeMethodName;
        m_Services.methodParameterCount = &FakeParameterCount;
        m_Services.classFromFullName = &FakeClass;
        m_Services.registerInternalCall = &FakeRegisterInternalCall;
        // The hooks go in before the GameCenter calls below, so that any lookup those make already
        // meets the fakes.
        SetScriptingBackendHooks(&m_Backend);
        SetScriptingRuntimeServices(&m_Services);
        CleanupGameCenterScriptingClasses();
        gameservices::SetGameServices(&m_Kit);
        // Has to follow SetGameServices: the reset looks the service up again, and before the swap
        // it would find the previous one.
        ResetForNewGameServices();
    }
    void TearDown() override
    {
        // Comes first because m_Kit is a member of this fixture and dies with it; a completion
        // still running would use it afterwards.
        m_Kit.WaitForCompletions();
        gameservices::SetGameServices(nullptr);
        ResetForNewGameServices();
        CleanupGameCenterScriptingClasses();
        SetScriptingRuntimeServices(nullptr);
        SetScriptingBackendHooks(nullptr);
        std::lock_guard<std::mutex> lock(s_Mutex);
        s_Deliveries.clear();
        // The hook may capture locals of the test body by reference, and those no longer exist
        // here.
        s_OnDelivery = nullptr;
    }
    // Returns a copy, so a test can loop over it without the lock while more calls are recorded.
    static std::vector<Delivery> Deliveries()
    {
        std::lock_guard<std::mutex> lock(s_Mutex);
        return s_Deliveries;
    }
    // Runs frames until `method` was delivered (or a time-out).
    static bool RunFramesUntil(const char* method, int limitMs = 5000)
    {
        // The steady clock isn't moved by changes to the system time, so the limit holds.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
        while (std::chrono::steady_clock::now() < end)
        {
            ExecuteGameCenterCallbacks();
            // Looks through everything recorded so far, so a delivery from before this call counts
            // too. A test that waits twice for one method has to clear the list in between.
            for (const Delivery& delivery : Deliveries())
                if (delivery.method == method)
                    return true;
            // Gives the service's threads time to answer; each round delivers at most one queued
            // result.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    // The runtime keeps pointers to these two tables, so they live in the fixture and are unset in
    // TearDown.
    ScriptingBackendHooks m_Backend{};
    ScriptingRuntimeServices m_Services{};
    gameservices::ScriptedGameServices m_Kit;
};

TEST_F(GameCenterTest, TwoResultsQueuedInOneFrameArriveInTwoFramesInOrder)
{
    ExecuteGameCenterCallbacks();  // an empty queue calls nothing
    EXPECT_TRUE(Deliveries().empty());
    TriggerCallbackOnMainThread("TriggerResetAchievementCallback", {GcValue::Int(1)});
    TriggerCallbackOnMainThread("ClearAchievementDescriptions", {GcValue::Int(0)});
    ExecuteGameCenterCallbacks();
    // One call to ExecuteGameCenterCallbacks takes one result, even though two are waiting.
    ASSERT_EQ(Deliveries().size(), 1u);
    EXPECT_EQ(Deliveries()[0].method, "TriggerResetAchievementCallback");
    EXPECT_EQ(Deliveries()[0].ints, std::vector<int32_t>{1});
    ExecuteGameCenterCallbacks();
    ASSERT_EQ(Deliveries().size(), 2u);
    EXPECT_EQ(Deliveries()[1].method, "ClearAchievementDescriptions");
    EXPECT_EQ(GetQueuedGameCenterCallbackCount(), 0u);
}

TEST_F(GameCenterTest, ResultsFromServiceThreadsArriveOnlyOnTheMainThreadInTheirOrder)
{
    constexpr int kProducers = 4;
    constexpr int kEach = 60;
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p)
        producers.emplace_back([p] {
            for (int i = 0; i < kEach; ++i)
            {
                // The pair (p, i) marks each result with its producer and its place in that
                // producer's sequence. The empty handle stands for a missing callback object.
                TriggerCallbackOnMainThread("ScoreCallbackWrapper", ScriptingGCHandle(), {GcValue::Int(p), GcValue::Int(i)});
                // Yields at i = 0, 7, 14 and so on up to 56, nine times per producer, to mix the
                // threads' appends.
                if (i % 7 == 0)
                    std::this_thread::yield();
            }
        });
    // The main thread runs frames while the producers queue.
    size_t delivered = 0;
    // With one result per frame, 4 * 60 = 240 results need at least 240 frames. The frame limit
    // ends the loop if some never come.
    for (int frame = 0; frame < 100000 && delivered < size_t(kProducers * kEach); ++frame)
    {
        ExecuteGameCenterCallbacks();
        delivered = Deliveries().size();
    }
    for (std::thread& producer : producers)
        producer.join();
    // Safe to trust the count only after the joins: with no producer left, an empty queue stays
    // empty.
    while (GetQueuedGameCenterCallbackCount() > 0)
        ExecuteGameCenterCallbacks();
    const std::vector<Delivery> all = Deliveries();
    ASSERT_EQ(all.size(), size_t(kProducers * kEach));
    // Producers may interleave freely, but within one of them the numbers must run 0, 1, 2 up to
    // 59, so each has its own counter.
    std::vector<int> next(kProducers, 0);
    for (const Delivery& delivery : all)
    {
        EXPECT_EQ(delivery.thread, std::this_thread::get_id());
        ASSERT_EQ(delivery.objects.size(), 1u) << "the callback object comes first";
        EXPECT_EQ(delivery.objects[0], nullptr);
        ASSERT_EQ(delivery.ints.size(), 2u);
        EXPECT_EQ(delivery.ints[1], next[delivery.ints[0]]++) << "producer " << delivery.ints[0];
    }
}

TEST_F(GameCenterTest, AQueuedNullStringArrivesNullAndTextArrivesAsText)
{
    TriggerCallbackOnMainThread("AuthenticateCallbackWrapper", {GcValue::Int(0), GcValue::String(nullptr)});
    TriggerCallbackOnMainThread("AuthenticateCallbackWrapper", {GcValue::Int(0), GcValue::String("")});
    ExecuteGameCenterCallbacks();
    ExecuteGameCenterCallbacks();
    ASSERT_EQ(Deliveries().size(), 2u);
    ASSERT_EQ(Deliveries()[0].strings.size(), 1u);
    // Null must survive the queue as null; turning it into "" would tell script that there was an
    // error text.
    EXPECT_FALSE(Deliveries()[0].strings[0].has_value());
    ASSERT_TRUE(Deliveries()[1].strings[0].has_value());
    EXPECT_EQ(*Deliveries()[1].strings[0], "");
}

// A script method during which a service thread queues another result:
// the queue's lock is free while the method runs, so the append finishes
// before the method returns.
TEST_F(GameCenterTest, TheScriptMethodRunsWithTheQueueUnlocked)
{
    std::thread producer;
    bool appendedDuringTheCall = false;
    s_OnDelivery = [&](const Delivery& delivery) {
        // Also stops the later ClearUsers delivery from starting a second thread, which would
        // still be joinable when the test ends and so terminate the program.
        if (delivery.method != "ClearFriends")
            return;
        // Shared with the thread, so the promise outlives this hook even when the wait below times
        // out first.
        auto appended = std::make_shared<std::promise<void>>();
        std::future<void> done = appended->get_future();
        producer = std::thread([appended] {
            TriggerCallbackOnMainThread("ClearUsers", {GcValue::Int(2)});
            appended->set_value();
        });
        // The time limit turns a held lock into a failed check. The append would go through once
        // the method returned, so the join below still ends.
        appendedDuringTheCall = done.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
    };
    TriggerCallbackOnMainThread("ClearFriends", {GcValue::Int(1)});
    ExecuteGameCenterCallbacks();
    producer.join();
    EXPECT_TRUE(appendedDuringTheCall);
    // ClearFriends has left the queue, and the result added during its call waits for the next
    // frame.
    EXPECT_EQ(GetQueuedGameCenterCallbackCount(), 1u);
    ExecuteGameCenterCallbacks();
    ASSERT_EQ(Deliveries().size(), 2u);
    EXPECT_EQ(Deliveries()[1].method, "ClearUsers");
}

TEST_F(GameCenterTest, WithoutTheServiceAuthenticationAnswersAtOnceThatItIsUnsupported)
{
    gameservices::SetGameServices(nullptr);
    // The service is looked up only at a reset, so without this the kit from SetUp would still be
    // in use.
    ResetForNewGameServices();
    EXPECT_EQ(QueryGKLocalPlayerClass(), nullptr);
    GcLocalUser::GetInstance()->Authenticate();
    const std::vector<Delivery> calls = Deliveries();
    // No frame has run yet, so the call can only have come from inside Authenticate.
    ASSERT_EQ(calls.size(), 1u) << "delivered before Authenticate returned";
    EXPECT_EQ(calls[0].method, "AuthenticateCallbackWrapper");
    EXPECT_EQ(calls[0].ints, std::vector<int32_t>{0});
    ASSERT_EQ(calls[0].strings.size(), 1u);
    EXPECT_EQ(calls[0].strings[0].value_or("<null>"), "GameCenter is not supported");
    EXPECT_EQ(GetQueuedGameCenterCallbackCount(), 0u);
    EXPECT_FALSE(GcLocalUser::GetInstance()->GetAuthenticated());
    EXPECT_EQ(GcLocalUser::GetInstance()->GetUserName(), "");
    EXPECT_FALSE(GameCenterPlatform_CUSTOM_GetAuthenticated());
}

TEST_F(GameCenterTest, AnAlreadySignedInPlayerIsAnsweredAtOnce)
{
    m_Kit.authenticated = true;
    m_Kit.alias = "Ada";
    m_Kit.localPlayerValues["teamPlayerID"] = "T:1";
    m_Kit.localPlayerValues["gamePlayerID"] = "G:1";
    GcLocalUser::GetInstance()->Authenticate();
    // Again no frame is run: the answer has to be direct, with a null error text.
    ASSERT_EQ(Deliveries().size(), 1u);
    EXPECT_EQ(Deliveries()[0].ints, std::vector<int32_t>{1});
    EXPECT_FALSE(Deliveries()[0].strings[0].has_value());
    EXPECT_EQ(GcLocalUser::GetInstance()->GetUserName(), "Ada");
    EXPECT_EQ(GcLocalUser::GetInstance()->GetTeamPlayerID(), "T:1");
    EXPECT_EQ(GcLocalUser::GetInstance()->GetGamePlayerID(), "G:1");
}

TEST_F(GameCenterTest, ASignInThroughTheScreenIsDeliveredOnTheMainThreadAfterTheScreen)
{
    m_Kit.signInNeedsScreen = true;
    GcLocalUser::GetInstance()->Authenticate();
    // Holds even if the service thread is quick, since its answer waits in the queue until a frame
    // runs.
    EXPECT_TRUE(Deliveries().empty()) << "nothing until the service answers";
    ASSERT_TRUE(RunFramesUntil("AuthenticateCallbackWrapper"));
    EXPECT_EQ(m_Kit.signInScreensShown, 1);
    const std::vector<Delivery> calls = Deliveries();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].thread, std::this_thread::get_id());
    EXPECT_EQ(calls[0].ints, std::vector<int32_t>{1});
    EXPECT_TRUE(GcLocalUser::GetInstance()->GetAuthenticated());
}

TEST_F(GameCenterTest, AFailedSignInReportsTheErrorText)
{
    m_Kit.signInError = gameservices::Error{"The player cancelled"};
    GcLocalUser::GetInstance()->Authenticate();
    ASSERT_TRUE(RunFramesUntil("AuthenticateCallbackWrapper"));
    const Delivery call = Deliveries()[0];
    EXPECT_EQ(call.ints, std::vector<int32_t>{0});
    EXPECT_EQ(call.strings[0].value_or("<null>"), "The player cancelled");
}

TEST_F(GameCenterTest, AFrameworkThatDoesNotLoadIsTriedOnceAndEveryClassIsNull)
{
    m_Kit.frameworkLoads = false;
    ForgetGCClasses();
    // Setting up may have loaded the framework already, so only the difference is checked.
    const int loadsBefore = m_Kit.frameworkLoadCount;
    // Two rounds of seven lookups make fourteen queries but one load attempt, so a failure is
    // remembered like a success.
    for (int round = 0; round < 2; ++round)
    {
        EXPECT_EQ(QueryGKScoreClass(), nullptr);
        EXPECT_EQ(QueryGKAchievementClass(), nullptr);
        EXPECT_EQ(QueryGKAchievementDescriptionClass(), nullptr);
        EXPECT_EQ(QueryGKLeaderboardClass(), nullptr);
        EXPECT_EQ(QueryGKPlayerClass(), nullptr);
        EXPECT_EQ(QueryGKGameCenterViewControllerClass(), nullptr);
        EXPECT_EQ(QueryGKLocalPlayerClass(), nullptr);
    }
    EXPECT_EQ(m_Kit.frameworkLoadCount - loadsBefore, 1);
    m_Kit.frameworkLoads = true;
    // Setting the flag isn't enough; the remembered failure has to be forgotten before a lookup
    // tries again.
    ForgetGCClasses();
    // The kit hands out class names as class pointers, so they can be compared as C strings.
    EXPECT_STREQ(static_cast<const char*>(QueryGKLeaderboardClass()), "GKLeaderboard");
    EXPECT_STREQ(static_cast<const char*>(QueryGKLocalPlayerClass()), "GKLocalPlayer");
}

TEST_F(GameCenterTest, ProgressIsReportedOnlyAboveTheCacheAndAResetDropsTheCache)
{
    gameservices::Achievement half;
    half.identifier = "first-look";
    half.percentComplete = 50;
    m_Kit.achievements = std::vector<gameservices::Achievement>{half};
    auto report = [&](double progress) {
        {
            std::lock_guard<std::mutex> lock(s_Mutex);
            // Without this, RunFramesUntil would find the previous round's answer at once and
            // back() would return it.
            s_Deliveries.clear();
        }
        GcAchievement::ReportProgress("first-look", progress, nullptr);
        EXPECT_TRUE(RunFramesUntil("ProgressCallbackWrapper"));
        return Deliveries().back().ints.at(0);
    };
    // The first report loads the achievements, then finds 50 is no progress.
    EXPECT_EQ(report(50), 0);
    EXPECT_EQ(m_Kit.achievementLoads, 1);
    EXPECT_TRUE(m_Kit.reported.empty());
    // 60 is sent, and the cache holds it at once.
    EXPECT_EQ(report(60), 1);
    ASSERT_EQ(m_Kit.reported.size(), 1u);
    EXPECT_EQ(m_Kit.reported[0].percentComplete, 60);
    EXPECT_FALSE(m_Kit.reported[0].showsCompletionBanner);
    EXPECT_EQ(GcAchievement::GetCachedProgress("first-look"), 60);
    // Still one load: the second report is judged by the cache.
    EXPECT_EQ(m_Kit.achievementLoads, 1);
    // After a reset the service's progress is what counts again.
    GcAchievement::ResetAllAchievements();
    ASSERT_TRUE(RunFramesUntil("TriggerResetAchievementCallback"));
    EXPECT_FALSE(GcAchievement::HasAchievementCache());
    GcAchievement::ShowDefaultAchievementBanner(true);
    // 55 is below the 60 reported before the reset. A kept cache would answer 0; a fresh load
    // finds the service's 50, so 55 counts as progress and answers 1.
    EXPECT_EQ(report(55), 1);
    EXPECT_EQ(m_Kit.achievementLoads, 2);
    ASSERT_EQ(m_Kit.reported.size(), 2u);
    EXPECT_TRUE(m_Kit.reported[1].showsCompletionBanner);
    // The flag is not part of the fixture, so it is put back for the tests that follow.
    GcAchievement::ShowDefaultAchievementBanner(false);
}

TEST_F(GameCenterTest, AProgressReportWhoseLoadFailsAnswersZero)
{
    // The error is met only if the report has to load, so this test relies on starting without an
    // achievement cache.
    m_Kit.achievementsError = gameservices::Error{"offline"};
    GcAchievement::ReportProgress("first-look", 10, nullptr);
    ASSERT_TRUE(RunFramesUntil("ProgressCallbackWrapper"));
    EXPECT_EQ(Deliveries().back().ints, std::vector<int32_t>{0});
    EXPECT_TRUE(m_Kit.reported.empty());
}

TEST_F(GameCenterTest, TheBannerFlagTakesAnyNonZeroByte)
{
    // The value 2 tells a test for non-zero apart from a comparison with 1.
    GameCenterPlatform_CUSTOM_ShowDefaultAchievementBanner(2);
    EXPECT_TRUE(GcAchievement::GetShowDefaultAchievementBanner());
    GameCenterPlatform_CUSTOM_ShowDefaultAchievementBanner(0);
    EXPECT_FALSE(GcAchievement::GetShowDefaultAchievementBanner());
}

TEST_F(GameCenterTest, ALeaderboardLoadsItsQueryReportsLoadingAndIsReleasedOnDispose)
{
    // The delay keeps the load open long enough to see Loading return true below.
    m_Kit.scoreLoadDelayMs = 30;
    // With an error, the four setters are skipped and the only delivery is the callback with 0.
    m_Kit.scoresError = gameservices::Error{"no such leaderboard"};
    void* board = GcLeaderboard_CUSTOM_GcLeaderboard_LoadScores(nullptr, nullptr, 5, 20, nullptr, 1, 0, nullptr);
    ASSERT_NE(board, nullptr);
    EXPECT_TRUE(GcLeaderboard_CUSTOM_GcLeaderboard_Loading(board));
    ASSERT_EQ(m_Kit.leaderboardsLoaded.size(), 1u);
    const gameservices::Leaderboard& query = m_Kit.leaderboardsLoaded[0];
    EXPECT_EQ(query.identifier, "") << "a null identifier becomes the empty one";
    EXPECT_EQ(query.rangeLocation, 5);
    EXPECT_EQ(query.rangeLength, 20);
    EXPECT_EQ(query.playerScope, 1);
    EXPECT_EQ(query.timeScope, 0);
    // A null array of user IDs leaves the list unset, not empty.
    EXPECT_FALSE(query.playerIDs.has_value());
    // A weak pointer, so that the test itself doesn't keep the leaderboard alive.
    std::weak_ptr<gameservices::Leaderboard> platform = static_cast<GcLeaderboard*>(board)->GetPlatformLeaderboard();
    ASSERT_TRUE(RunFramesUntil("LeaderboardCallbackWrapper"));
    EXPECT_EQ(Deliveries().back().ints, std::vector<int32_t>{0});
    EXPECT_FALSE(GcLeaderboard_CUSTOM_GcLeaderboard_Loading(board));
    // A completion that is still finishing may hold the leaderboard; waiting here makes the expiry
    // check below depend on Dispose alone.
    m_Kit.WaitForCompletions();
    GcLeaderboard_CUSTOM_GcLeaderboard_Dispose(board);
    EXPECT_TRUE(platform.expired());
    GcLeaderboard_CUSTOM_GcLeaderboard_Dispose(nullptr);  // does nothing
    EXPECT_FALSE(GcLeaderboard_CUSTOM_GcLeaderboard_Loading(nullptr));
}

TEST_F(GameCenterTest, DescriptionsOfAGameWithNoneClearAtOnceAndCompleteThroughTheQueue)
{
    m_Kit.descriptions = std::vector<gameservices::AchievementDescription>{};
    GcAchievementDescription::LoadAchievementDescriptions(nullptr);
    ASSERT_TRUE(RunFramesUntil("TriggerAchievementDescriptionCallback"));
    const std::vector<Delivery> calls = Deliveries();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].method, "ClearAchievementDescriptions");
    // The clear carries the number of records to come, here 0, so script empties its list even
    // when nothing follows.
    EXPECT_EQ(calls[0].ints, std::vector<int32_t>{0});
    for (const Delivery& call : calls)
        EXPECT_EQ(call.thread, std::this_thread::get_id());
}

TEST_F(GameCenterTest, LoadingUsersWithNoIdentifiersDeliversOnlyTheCompletion)
{
    // A null array counts as no identifiers, so there is no ClearUsers either.
    GcLocalUser::GetInstance()->LoadUsers(nullptr, nullptr);
    ASSERT_TRUE(RunFramesUntil("TriggerUsersCallbackWrapper"));
    ASSERT_EQ(Deliveries().size(), 1u);
    EXPECT_EQ(Deliveries()[0].objects.size(), 1u) << "the callback object only";
}

TEST_F(GameCenterTest, AFriendlessPlayerGetsAnEmptyClearThenTheCompletion)
{
    m_Kit.friends = std::vector<gameservices::Player>{};
    GcLocalUser::GetInstance()->LoadFriends(nullptr);
    ASSERT_TRUE(RunFramesUntil("TriggerFriendsCallbackWrapper"));
    const std::vector<Delivery> calls = Deliveries();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].method, "ClearFriends");
    EXPECT_EQ(calls[0].ints, std::vector<int32_t>{0});
    // Having no friends is a success, so the result is 1.
    EXPECT_EQ(calls[1].ints, std::vector<int32_t>{1});
}

// Two friend lists loading at once (three players, then one), their photos
// interleaving: each list completes after its own last photo (the photos
// are counted per list; one count for both would never reach the short
// list's size at the right moment).
TEST_F(GameCenterTest, EachFriendListCompletesAfterItsOwnLastPhoto)
{
    std::vector<gameservices::Player> three(3);
    // Started almost together, the photos are due as P0 at 10 ms, Q at 35, P1 at 60 and P2 at 90.
    // The one-photo list therefore finishes while the three-photo list still waits for two.
    const int delays[] = {10, 60, 90};
    for (int i = 0; i < 3; ++i)
    {
        three[i].playerID = "P" + std::to_string(i);
        m_Kit.photoDelayMs[*three[i].playerID] = delays[i];
    }
    gameservices::Player late;
    late.playerID = "Q";
    m_Kit.photoDelayMs["Q"] = 35;
    m_Kit.friends = three;
    GcLocalUser::GetInstance()->LoadFriends(nullptr);
    // Changed between the two calls, so the first load gets three players and the second gets one.
    m_Kit.friends = std::vector<gameservices::Player>{late};
    GcLocalUser::GetInstance()->LoadFriends(nullptr);
    auto count = [](const char* method) {
        int n = 0;
        for (const Delivery& delivery : Deliveries())
            n += delivery.method == method;
        return n;
    };
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // RunFramesUntil would stop at the first completion, so this loop counts until both are in.
    while (count("TriggerFriendsCallbackWrapper") < 2 && std::chrono::steady_clock::now() < end)
    {
        ExecuteGameCenterCallbacks();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(count("TriggerFriendsCallbackWrapper"), 2);
    EXPECT_EQ(count("ClearFriends"), 2);
    // Three records from the first list and one from the second; the photos add up the same way.
    EXPECT_EQ(count("SetFriends"), 4);
    EXPECT_EQ(count("SetFriendImage"), 4);
    for (const Delivery& call : Deliveries())
        EXPECT_EQ(call.thread, std::this_thread::get_id());
    // The long list's clear, then its records in index order, together.
    const std::vector<Delivery> calls = Deliveries();
    size_t clear = 0;
    // Either list may be delivered first, so the long one is found by its count of 3.
    while (clear < calls.size() && !(calls[clear].method == "ClearFriends" && calls[clear].ints == std::vector<int32_t>{3}))
        ++clear;
    // The records sit at clear + 1 to clear + 3, so there must be clear + 4 entries. If the clear
    // wasn't found, clear equals the size and this fails before any indexing.
    ASSERT_LE(clear + 4, calls.size());
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(calls[clear + 1 + i].method, "SetFriends");
        EXPECT_EQ(calls[clear + 1 + i].ints, std::vector<int32_t>{i});
    }
}

TEST(GameCenterRecordsTest, ScoreValuesTravelAsTwoHalvesAndDatesAsSixtyFourBits)
{
    struct Case
    {
        int64_t value;
        int32_t low;
        int32_t high;
    };
    // 5000000000 is 1 * 4294967296 + 705032704, so high is 1 and low is 705032704. 4294967295 has
    // all its low bits set, which reads as -1 in a signed half, and joining the halves must not
    // let that sign spill into the high one.
    const Case cases[] = {
        {5000000000LL, 705032704, 1},
        {4294967295LL, -1, 0},
        {4294967296LL, 0, 1},
        {-1, -1, -1},
        {0, 0, 0},
    };
    for (const Case& c : cases)
    {
        gameservices::Score score;
        score.value = c.value;
        // Narrowed to a signed 32-bit integer, this would come back as -192522496.
        score.date = 4102444800LL;  // 2100-01-01, past what 32 bits hold
        score.rank = 3;
        const GcScoreData record = GKScoreToManaged(score);
        EXPECT_EQ(record.m_ValueLow, c.low) << c.value;
        EXPECT_EQ(record.m_ValueHigh, c.high) << c.value;
        EXPECT_EQ(GcScoreValue(record), c.value);
        EXPECT_EQ(record.m_Date, 4102444800LL);
        EXPECT_EQ(record.m_Rank, 3);
        EXPECT_EQ(record.m_Category, nullptr) << "no identifier, a null string";
    }
}

TEST(GameCenterRecordsTest, AchievementAndDescriptionFlagsAreZeroOrOne)
{
    gameservices::Achievement achievement;
    achievement.identifier = "";
    achievement.percentComplete = 12.5;
    achievement.completed = true;
    achievement.lastReportedDate = -1;
    gameservices::AchievementDescription description;
    // The script record holds the flag as a number, so true has to become exactly 1.
    description.hidden = true;
    description.maximumPoints = 40;
    const GcAchievementDescriptionData described = GcAchievementDescriptionToManaged(description);
    EXPECT_EQ(described.m_Hidden, 1);
    EXPECT_EQ(described.m_Points, 40);
    EXPECT_EQ(described.m_Image, nullptr);
    EXPECT_EQ(described.m_Title, nullptr);
    // Has no identifiers set, which must give null strings in the record; the friend flag comes
    // from the second argument, not from the player.
    gameservices::Player player;
    const GcUserProfileData profile = GcUserProfileToManaged(player, true);
    EXPECT_EQ(profile.isFriend, 1);
    EXPECT_EQ(profile.gameID, nullptr);
    EXPECT_EQ(GcUserProfileToManaged(player, false).isFriend, 0);
}

TEST(GameCenterModuleTest, InitialiseArmsTheLoopEntryOnceAndCleanUpLeavesIt)
{
    // The loop entry and the module state are shared by the whole process, so both are noted here
    // and put back at the end.
    const PlayerLoopCallbacks::NativeCallback before = GetPlayerLoopEntryCallback(PlayerLoopEntry::kExecuteGameCenterCallbacks);
    const bool wasInitialized = IsModuleInitialized_GameCenter();
    CleanupModule_GameCenter();
    // Empties the slot by hand, so that the check after the initialise sees what that call stored.
    UnregisterPlayerLoopEntry(PlayerLoopEntry::kExecuteGameCenterCallbacks, before);
    InitializeModule_GameCenter();
    EXPECT_EQ(GetPlayerLoopEntryCallback(PlayerLoopEntry::kExecuteGameCenterCallbacks), &PostLateUpdateExecuteGameCenterCallbacksRegistrator::Forward);
    // A second initialise stores nothing: the slot another module took stays.
    UnregisterPlayerLoopEntry(PlayerLoopEntry::kExecuteGameCenterCallbacks, &PostLateUpdateExecuteGameCenterCallbacksRegistrator::Forward);
    // The module already counts as initialised, so the slot emptied just above has to stay null.
    InitializeModule_GameCenter();
    EXPECT_EQ(GetPlayerLoopEntryCallback(PlayerLoopEntry::kExecuteGameCenterCallbacks), nullptr);
    CleanupModule_GameCenter();
    EXPECT_FALSE(IsModuleInitialized_GameCenter());
    // The entry is put back before the module, so that the slot is already taken when initialising
    // runs again.
    if (before != nullptr)
        RegisterPlayerLoopEntry(PlayerLoopEntry::kExecuteGameCenterCallbacks, before);
    if (wasInitialized)
        InitializeModule_GameCenter();
}
} // namespace GameCenterCallbacksTestsFile
