// The player's frame on the recording device: present modes, displays and
// overlays, a lost device; and the pause, focus and quit tables.
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/Core/GlobalCallbacks.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/Testing/RecordingGfxDevice.h"
#include "Runtime/Misc/Player.h"
#include "Runtime/Misc/PlayerLoop.h"
#include "Runtime/Misc/ProcessArguments.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace PlayerFrameTestsFile
{

namespace PlayerFrameTests
{
    // Shared log the hooks below append to in call order. The tests compare the whole vector, so a
    // missing call, an extra call or a changed order fails them. It outlives each test, so it has
    // to be cleared just before the step under test.
    std::vector<std::string>& Events()
    {
        static std::vector<std::string> s_Events;
        return s_Events;
    }

    // Returned by reference so a test can assign to it. AnswerSettingsExist reads it on each call,
    // so a new value takes effect without installing the services again.
    bool& SettingsExist()
    {
        static bool s_Exist = true;
        return s_Exist;
    }
    // Answers for both the build settings and the player settings, so in these tests the two are
    // present or absent together.
    bool AnswerSettingsExist() { return SettingsExist(); }

    // A nonzero argument marks the call ahead of the present, zero the one after it.
    void PresentHook(int before) { Events().push_back(before ? "before present" : "after present"); }
    void OverlayHook(int display) { Events().push_back("overlay " + std::to_string(display)); }
    void CamerasHook(int display) { Events().push_back("cameras " + std::to_string(display)); }
    void SplashHook() { Events().push_back("splash"); }
    int ThreeDisplays() { return 3; }
    // With ThreeDisplays this leaves displays 0 and 2 active and 1 inactive, a gap that shows
    // skipped displays do not renumber the later ones.
    bool MiddleInactive(int display) { return display != 1; }
    bool Stereo() { return true; }
    void TimePaused(bool paused) { Events().push_back(paused ? "time paused" : "time running"); }
    void ResetInputAfterPause() { Events().push_back("input reset after pause"); }
    void ResetInput() { Events().push_back("input reset"); }
    void PausedCallback(bool paused) { Events().push_back(paused ? "callback paused" : "callback running"); }

    // Installs recording services and puts player state back around each test. No device is made
    // here: tests that render call StartDevice, while the pause, focus, quit and low-memory tests
    // run without one from this fixture.
    class PlayerFrameTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            EnsureObjectSystemInitialized();
            ResetPlayerStateForTests();
            SettingsExist() = true;
            PlayerLifecycleServices services;
            services.buildSettingsExist = &AnswerSettingsExist;
            services.playerSettingsExist = &AnswerSettingsExist;
            services.setTimePaused = &TimePaused;
            services.resetInputAfterPause = &ResetInputAfterPause;
            services.resetInput = &ResetInput;
            SetPlayerLifecycleServices(services);
            // Kept because a test may replace the overlay hook, which is not tied to the fixture's
            // lifetime. TearDown puts this one back.
            m_SavedOverlay = GetPlayerLoopFrameEvent(kFrameEventOverlay);
            // Cleared last, so nothing logged while the services were being installed counts as a
            // test's event.
            Events().clear();
        }
        void TearDown() override
        {
            // PauseTransitions registers this callback and leaves its removal to this line, which
            // also runs after tests that never registered it.
            GlobalCallbacks::Get().playerPaused.Unregister(&PausedCallback);
            // The saved hook goes back in its own form.
            SetPlayerLoopDisplayFrameEvent(kFrameEventOverlay, reinterpret_cast<PlayerLoopDisplayHook>(m_SavedOverlay));
            // The last rows of the present table leave batch mode on, and in that mode no frame is
            // presented, so it must not leak into later tests.
            SetIsBatchmode(false);
            m_Device.reset();
            ResetPlayerStateForTests();
            Events().clear();
        }

        // Passing false gives a device in an invalid state, as after a device loss. The returned
        // reference is good until TearDown resets m_Device or StartDevice is called again.
        RecordingGfxDevice& StartDevice(bool valid = true)
        {
            RecordingGfxDeviceOptions options;
            options.threadable = false;
            options.validState = valid;
            m_Device = std::make_unique<ScopedRecordingGfxDevice>(options);
            RecordingGfxDevice* device = m_Device->GetRecordingDevice();
            // Drops whatever was recorded while the device was created, so call counts in the
            // tests start from zero.
            device->ClearCalls();
            return *device;
        }

        std::unique_ptr<ScopedRecordingGfxDevice> m_Device;
        PlayerLoopCallbacks::NativeCallback m_SavedOverlay = nullptr;
    };

    // One frame's end as the loop runs it: draw, then PresentAfterDraw.
    TEST_F(PlayerFrameTest, PresentAfterDrawPresentsPerModeFirstFrameAndBatchMode)
    {
        struct Case
        {
            int mode;
            bool firstFrame;
            bool batchmode;
            size_t presents;
        };
        // Mode 1 presents on first and later frames alike. Mode 0 presents only on the first
        // frame: {0, true, false} expects 1 and {0, false, false} expects 0. Batch mode overrides
        // both, even on a first frame.
        const Case cases[] = {
            {1, true, false, 1}, {1, false, false, 1}, {0, true, false, 1}, {0, false, false, 0},
            {1, true, true, 0},  {0, true, true, 0},
        };
        RecordingGfxDevice& device = StartDevice();
        SetPresentCallback(&PresentHook);
        for (const Case& c : cases)
        {
            SCOPED_TRACE(std::to_string(c.mode) + (c.firstFrame ? " first" : "") + (c.batchmode ? " batch" : ""));
            device.ClearCalls();
            Events().clear();
            SetIsFirstFrame(c.firstFrame);
            SetIsBatchmode(c.batchmode);
            // Set again for each row because a present clears it. Whether it survives
            // PresentAfterDraw then tells if the frame was consumed.
            SetHasFrameToPresent(true);
            PresentAfterDraw(c.mode);
            EXPECT_EQ(c.presents, device.CountCalls("PresentFrame"));
            // Holds for the batch rows too: the first-frame flag is used up even when nothing is
            // presented.
            EXPECT_FALSE(IsFirstFrame());
            EXPECT_EQ(c.presents == 0, HasFrameToPresent());
            // The hook brackets a real present only.
            EXPECT_EQ(c.presents == 1 ? (std::vector<std::string>{"before present", "after present"}) : std::vector<std::string>{}, Events());
        }
    }

    TEST_F(PlayerFrameTest, RenderingWithPresentDrawsEndsTheFrameAndPresents)
    {
        RecordingGfxDevice& device = StartDevice();
        // Starts from false so the check after the first render proves that drawing itself marks a
        // frame as ready.
        SetHasFrameToPresent(false);
        PlayerRender(false);
        EXPECT_TRUE(HasFrameToPresent());
        EXPECT_EQ(0u, device.CountCalls("PresentFrame"));
        EXPECT_EQ(1u, device.CountCalls("BeginFrame"));
        PlayerRender(true);
        EXPECT_FALSE(HasFrameToPresent());
        // The calls are not cleared between the two renders, so these counts cover both of them.
        EXPECT_EQ(1u, device.CountCalls("PresentFrame"));
        // The device frame stayed open from the first render: no second begin.
        EXPECT_EQ(1u, device.CountCalls("BeginFrame"));
        EXPECT_EQ(1u, device.CountCalls("EndFrame"));
    }

    TEST_F(PlayerFrameTest, EachActiveDisplayGetsItsCamerasAndOneOverlaySplashOnlyOnTheFirst)
    {
        StartDevice();
        PlayerRenderServices services;
        services.displayCount = &ThreeDisplays;
        services.displayActive = &MiddleInactive;
        services.renderCameras = &CamerasHook;
        services.drawSplashFrame = &SplashHook;
        SetPlayerRenderServices(services);
        SetPlayerLoopDisplayFrameEvent(kFrameEventOverlay, &OverlayHook);
        PlayerRender(false);
        EXPECT_EQ(Events(), (std::vector<std::string>{"cameras 0", "overlay 0", "splash", "cameras 2", "overlay 2"}));

        Events().clear();
        // In stereo the cameras still run once per display, but the overlay runs twice, and on
        // display 0 the splash follows each overlay. Display 2 gets two overlays and no splash.
        services.isStereoscopic = &Stereo;
        SetPlayerRenderServices(services);
        PlayerRender(false);
        EXPECT_EQ(Events(), (std::vector<std::string>{"cameras 0", "overlay 0", "splash", "overlay 0", "splash", "cameras 2",
                                                      "overlay 2", "overlay 2"}));
    }

    TEST_F(PlayerFrameTest, ALostDeviceSkipsTheFrameAndKeepsTheFrameToPresent)
    {
        RecordingGfxDevice& device = StartDevice(false);
        // From false, a skipped render must leave the flag false, whereas a render on a valid
        // device sets it.
        SetHasFrameToPresent(false);
        ScopedLogCapture capture;
        PlayerRender(true);
        EXPECT_TRUE(capture.Contains("Skipped rendering frame because GfxDevice is in invalid state (device lost)"));
        EXPECT_FALSE(HasFrameToPresent());
        EXPECT_EQ(0u, device.CountCalls("PresentFrame"));
        // No begin either: the device state is checked before a device frame is opened, so none is
        // left open.
        EXPECT_EQ(0u, device.CountCalls("BeginFrame"));
    }

    TEST_F(PlayerFrameTest, PauseTransitions)
    {
        struct Case
        {
            PlayerPause from;
            PlayerPause to;
            bool settings;
            // Differs from the requested state when the transition is refused, as in paused to
            // pausing, which stays paused.
            PlayerPause after;
            std::vector<std::string> events;
        };
        const Case cases[] = {
            {kPlayerRunning, kPlayerPaused, true, kPlayerPaused, {"time paused", "callback paused"}},
            {kPlayerPaused, kPlayerRunning, true, kPlayerRunning, {"time running", "input reset after pause", "callback running"}},
            // Unchanged: nothing at all.
            {kPlayerPaused, kPlayerPaused, true, kPlayerPaused, {}},
            {kPlayerRunning, kPlayerRunning, true, kPlayerRunning, {}},
            // Pausing while paused is refused; without build settings nothing moves.
            {kPlayerPaused, kPlayerPausing, true, kPlayerPaused, {}},
            {kPlayerRunning, kPlayerPaused, false, kPlayerRunning, {}},
            // State 1 pauses the director and the cursor but not time, and fires nothing.
            {kPlayerRunning, kPlayerPausing, true, kPlayerPausing, {"time running"}},
        };
        GlobalCallbacks::Get().playerPaused.Register(&PausedCallback);
        for (const Case& c : cases)
        {
            SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to) + (c.settings ? "" : " no settings"));
            // Puts the starting state in place without going through SetPlayerPause. The log is
            // cleared after it, so only the transition under test is compared.
            SetPlayerPauseDirect(c.from);
            SettingsExist() = c.settings;
            Events().clear();
            SetPlayerPause(c.to, true);
            EXPECT_EQ(c.after, GetPlayerPause());
            EXPECT_EQ(c.events, Events());
        }
        // Without firing, the transition happens silently.
        SettingsExist() = true;
        // The table's last row ends in the pausing state, so the start is set again. The silent
        // pause then logs "time paused" but no "callback paused".
        SetPlayerPauseDirect(kPlayerRunning);
        Events().clear();
        SetPlayerPause(kPlayerPaused, false);
        EXPECT_EQ(Events(), std::vector<std::string>{"time paused"});
    }

    TEST_F(PlayerFrameTest, FocusChangesOnlyWhenItChangesOrIsForced)
    {
        struct Case
        {
            bool from;
            bool to;
            bool force;
            bool settings;
            bool after;
            std::vector<std::string> events;
        };
        // Losing focus resets input, gaining it logs nothing. Forcing repeats the reset with no
        // change: {false, false, true} still logs "input reset". In the last row the settings are
        // absent, so the player stays focused.
        const Case cases[] = {
            {true, true, false, true, true, {}},
            {true, false, false, true, false, {"input reset"}},
            {false, false, false, true, false, {}},
            {false, false, true, true, false, {"input reset"}},
            {false, true, false, true, true, {}},
            {true, false, false, false, true, {}},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(std::string(c.from ? "focused" : "unfocused") + " -> " + (c.to ? "focused" : "unfocused") + (c.force ? " forced" : ""));
            // Must be true before the starting focus is set, since a focus change without settings
            // is ignored and the previous row's value could still be in place.
            SettingsExist() = true;
            // Forced so the start does not depend on the previous row. It may log an input reset
            // of its own, hence the clear before the tested call.
            SetPlayerFocus(c.from, true);
            SettingsExist() = c.settings;
            Events().clear();
            SetPlayerFocus(c.to, c.force);
            EXPECT_EQ(c.after, IsPlayerFocused());
            EXPECT_EQ(c.events, Events());
        }
    }

    TEST_F(PlayerFrameTest, QuitWithoutScriptsSetsBothRequestsAndQuits)
    {
        struct Case
        {
            bool settings;
            bool force;
            bool quits;
            bool requestsSet;
        };
        // Without settings the player still quits, but neither request is set. With settings both
        // are set, forced or not.
        const Case cases[] = {{false, false, true, false}, {true, false, true, true}, {true, true, true, true}};
        for (const Case& c : cases)
        {
            SCOPED_TRACE(std::string(c.settings ? "settings" : "no settings") + (c.force ? " forced" : ""));
            // Both requests are cleared per row, or those set by one row would pass for the next
            // row's result.
            SetPlayerQuitRequests(false, false);
            SettingsExist() = c.settings;
            EXPECT_EQ(c.quits, NotifyPlayerQuit(c.force));
            bool quit = false, unload = false;
            GetPlayerQuitRequests(quit, unload);
            EXPECT_EQ(c.requestsSet, quit);
            EXPECT_EQ(c.requestsSet, unload);
        }
    }

    int& LowMemoryCalls()
    {
        static int s_Calls = 0;
        return s_Calls;
    }
    void OnLowMemory() { ++LowMemoryCalls(); }

    TEST_F(PlayerFrameTest, LowMemoryReachesTheEngineList)
    {
        // The counter is static, so it is zeroed here for the expected count of 1 to hold when the
        // test runs more than once in a process.
        LowMemoryCalls() = 0;
        GlobalCallbacks::Get().lowMemory.Register(&OnLowMemory);
        NotifyPlayerLowMemory();
        // Removed here because TearDown unregisters only PausedCallback.
        GlobalCallbacks::Get().lowMemory.Unregister(&OnLowMemory);
        EXPECT_EQ(1, LowMemoryCalls());
    }
}
} // namespace PlayerFrameTestsFile
