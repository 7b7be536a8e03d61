// The host's pause entry points: will-pause/will-resume scheduling, the
// pause that follows, pausing twice, and focus and memory forwarding.
#include "PlatformDependent/iPhonePlayer/PlayerPause.h"

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/Core/GlobalCallbacks.h"
#include "Runtime/Misc/Player.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

// A component that logs every "OnApplicationPause" it hears.
class PauseListener : public Zelto::Component
{
    ZELTO_DECLARE_OBJECT(PauseListener, Zelto::Component)
public:
    PauseListener(MemLabelId label, ObjectCreationMode mode) : Zelto::Component(label, mode) {}
    // Kept in a static rather than in the component, so the test can read it without reaching into
    // the object. It must be cleared between cases, as nothing else empties it.
    static std::vector<std::string>& Heard()
    {
        static std::vector<std::string> s_Heard;
        return s_Heard;
    }
    // Binds OnPause to the message for the whole class, with bool as the argument type; OnPause
    // depends on that type when it reads boolValue. The message identifier must already exist when
    // this runs.
    static void InitializeClass()
    {
        RegisterMessageMethod<PauseListener, &PauseListener::OnPause>(*MessageIdentifier::Find("OnApplicationPause"),
                                                                     Zelto::Type::FindTypeByName("bool"));
    }
    void OnPause(MessageData& data) { Heard().push_back(data.data.boolValue ? "pause" : "resume"); }
};

// The registration carries kTypeHasInitializeClass, which announces InitializeClass. Without that
// call OnPause would never be bound and Heard would stay empty.
ZELTO_IMPLEMENT_OBJECT_SERIALIZE(PauseListener)
ZELTO_REGISTER_CLASS(PauseListener, "PauseListener", "", 1900404, kTypeHasInitializeClass)

// Its own namespace: test files share translation units in unity builds.
namespace PlayerPauseTestsFile
{

namespace PlayerPauseTests
{
    // Holds the state-change callbacks and the preference syncs in one list, so a test can check
    // their order as well as their number.
    std::vector<std::string>& Events()
    {
        static std::vector<std::string> s_Events;
        return s_Events;
    }
    // Stands for the platform's event queue. Nothing takes entries out by itself; a test clears
    // the list to play the part of a frame that delivered them.
    std::vector<PlayerPlatformEvent>& Scheduled()
    {
        static std::vector<PlayerPlatformEvent> s_Scheduled;
        return s_Scheduled;
    }
    bool IsScheduled(PlayerPlatformEvent event)
    {
        for (PlayerPlatformEvent e : Scheduled())
            if (e == event)
                return true;
        return false;
    }
    void Schedule(PlayerPlatformEvent event) { Scheduled().push_back(event); }
    // Answers yes for both the build settings and the player settings, so the pause code is not
    // held back by missing settings.
    bool Exists() { return true; }
    void SyncPrefs() { Events().push_back("prefs"); }
    void Paused(bool paused) { Events().push_back(paused ? "paused" : "running"); }

    class PlayerPauseTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            EnsureObjectSystemInitialized();
            ResetPlayerStateForTests();
            // The services and the paused callback are in place before the lists are cleared, so
            // anything logged during setup is not counted in the test.
            PlayerLifecycleServices services;
            services.buildSettingsExist = &Exists;
            services.playerSettingsExist = &Exists;
            services.syncPlayerPrefs = &SyncPrefs;
            SetPlayerLifecycleServices(services);
            GlobalCallbacks::Get().playerPaused.Register(&Paused);
            Events().clear();
            Scheduled().clear();
        }
        void TearDown() override
        {
            GlobalCallbacks::Get().playerPaused.Unregister(&Paused);
            // A default-built queue has no functions, which is the state tests start from unless
            // they call InstallQueue.
            SetPlayerPlatformEventQueue(PlayerPlatformEventQueue());
            // The will-pause flag is global and could be left set by a test that stops early, so
            // it is cleared explicitly.
            SetWillPauseOrResumeFired(false);
            ResetPlayerStateForTests();
            Events().clear();
            Scheduled().clear();
        }
        // Left out of SetUp on purpose of the tests: each one that needs will-pause events asks
        // for the queue, while the rest check the behaviour without it.
        static void InstallQueue()
        {
            PlayerPlatformEventQueue queue;
            queue.isScheduled = &IsScheduled;
            queue.schedule = &Schedule;
            SetPlayerPlatformEventQueue(queue);
        }
    };

    TEST_F(PlayerPauseTest, PausingTwiceChangesTheStateOnce)
    {
        ZeltoPause(1);
        EXPECT_EQ(1, ZeltoIsPaused());
        ZeltoPause(1);
        EXPECT_EQ(1, ZeltoIsPaused());
        // The first call gives "paused" and "prefs", the second only another "prefs". Preferences
        // are thus synced on every pause call, while the callback follows a real change of state.
        EXPECT_EQ(Events(), (std::vector<std::string>{"paused", "prefs", "prefs"}));
        ZeltoPause(0);
        EXPECT_EQ(0, ZeltoIsPaused());
        EXPECT_EQ(Events().back(), "prefs");
        // Index 3 is the first entry after the three checked above, so the resume reports the new
        // state before it syncs the preferences.
        EXPECT_EQ(Events()[3], "running");
    }

    // Without will-pause events the pause itself tells the scripts, once per
    // change of state; any non-zero value pauses.
    TEST_F(PlayerPauseTest, ThePauseMessageIsSentOnlyWhenTheStateChanges)
    {
        struct Row
        {
            const char* name;
            std::vector<int> calls;
            std::vector<std::string> heard;
            // ZeltoIsPaused answers 0 or 1 and does not echo the value passed in, so the row that
            // calls with 5 still expects 1.
            int pausedAfter;
        };
        // In the last row, -1 pauses and logs "pause", the first 0 resumes and logs "resume", and
        // the second 0 finds the player running already and logs nothing.
        const Row rows[] = {
            {"pause", {1}, {"pause"}, 1},
            {"pause twice", {1, 1}, {"pause"}, 1},
            {"pause then resume", {1, 0}, {"pause", "resume"}, 0},
            {"resume while running", {0}, {}, 0},
            {"any non-zero pauses", {5}, {"pause"}, 1},
            {"pause, then another non-zero value", {1, 7}, {"pause"}, 1},
            {"negative pauses, zero resumes once", {-1, 0, 0}, {"pause", "resume"}, 0},
        };
        GameObject* listener = Object::Produce<GameObject>();
        listener->Reset();
        listener->SetName("Pause Listener");
        PauseListener* component = Object::Produce<PauseListener>();
        listener->AddComponentInternal(component);
        listener->SetSelfActive(true);
        for (const Row& row : rows)
        {
            SCOPED_TRACE(row.name);
            // Puts every row back to running before the log is cleared, so a message caused by the
            // reset itself would not be counted for the row.
            SetPlayerPauseDirect(kPlayerRunning);
            PauseListener::Heard().clear();
            for (int call : row.calls)
                ZeltoPause(call);
            EXPECT_EQ(row.heard, PauseListener::Heard());
            EXPECT_EQ(row.pausedAfter, ZeltoIsPaused());
        }
        // The object is made inactive and gives up the component before both are destroyed, so it
        // holds no pointer to a dead component.
        listener->SetSelfActive(false);
        listener->RemoveComponentAtIndex(0);
        DestroySingleObject(component);
        DestroySingleObject(listener);
        PauseListener::Heard().clear();
    }

    TEST_F(PlayerPauseTest, WillPauseSchedulesOnceAndThePauseThatFollowsClearsTheFlag)
    {
        InstallQueue();
        ZeltoWillPause();
        EXPECT_TRUE(GetWillPauseOrResumeFired());
        EXPECT_EQ(Scheduled(), std::vector<PlayerPlatformEvent>{kPlatformEventWillPause});
        // The flag tells the pause that will-pause has been handled. It must be cleared here, or
        // it would still stand for a later pause that had no such event.
        ZeltoPause(1);
        EXPECT_FALSE(GetWillPauseOrResumeFired());
        EXPECT_EQ(1, ZeltoIsPaused());
        // The next frame delivered it. Already paused: will-pause does
        // nothing; will-resume schedules.
        Scheduled().clear();
        ZeltoWillPause();
        EXPECT_TRUE(Scheduled().empty());
        // The player is still paused from the call above, which is the state will-resume needs in
        // order to schedule.
        ZeltoWillResume();
        EXPECT_EQ(Scheduled(), std::vector<PlayerPlatformEvent>{kPlatformEventWillResume});
    }

    TEST_F(PlayerPauseTest, AnOppositeEventAlreadyWaitingBlocksScheduling)
    {
        InstallQueue();
        // A will-resume that has not been delivered yet is waiting. Will-pause must then neither
        // join the queue nor set the flag; a size of 1 shows that the old entry is still the only
        // one.
        Scheduled().push_back(kPlatformEventWillResume);
        ZeltoWillPause();
        EXPECT_FALSE(GetWillPauseOrResumeFired());
        EXPECT_EQ(1u, Scheduled().size());
        // Not paused: will-resume does nothing.
        Scheduled().clear();
        ZeltoWillResume();
        EXPECT_TRUE(Scheduled().empty());
    }

    TEST_F(PlayerPauseTest, WithoutAQueueNothingIsScheduledAndThePauseSendsItself)
    {
        ZeltoWillPause();
        // The flag must stay false without a queue, as no will-pause event exists that a following
        // pause could rely on.
        EXPECT_FALSE(GetWillPauseOrResumeFired());
        ZeltoPause(1);
        EXPECT_EQ(1, ZeltoIsPaused());
    }

    TEST_F(PlayerPauseTest, FocusAndMemoryAreForwarded)
    {
        ZeltoSetPlayerFocus(0);
        EXPECT_FALSE(IsPlayerFocused());
        ZeltoSetPlayerFocus(1);
        EXPECT_TRUE(IsPlayerFocused());
        // Nothing is checked after this call; it only has to return with the few services this
        // fixture installs.
        ZeltoLowMemory();
    }

    TEST_F(PlayerPauseTest, AnotherThreadIsWarnedAndStillServed)
    {
        testing::internal::CaptureStdout();
        // The thread is joined before the captured output is read, so the warning is complete by
        // then. A new thread is by definition not the one that runs the tests.
        std::thread([] { ZeltoWillPause(); }).join();
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(std::string::npos, out.find("Warning: Calling ZeltoPause functions should be done on the main thread!"));
    }
}
} // namespace PlayerPauseTestsFile
