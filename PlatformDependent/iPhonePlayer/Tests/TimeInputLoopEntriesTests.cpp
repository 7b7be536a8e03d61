// Time and input in the player loop: a real time manager on a test clock
// and an input manager in their slots, frames run through PlayerLoop with
// the player's own entries registered. The frame count, the fixed passes,
// the axis update, the end of the input frame and the text-field reset must
// all come from the loop, in loop order.
#include "PlatformDependent/iPhonePlayer/PlayerLoopEntries.h"
#include "PlatformDependent/iPhonePlayer/PlayerFrameClock.h"

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Graphics/RendererUpdateManager.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/Input/GUIEventManager.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Misc/Player.h"
#include "Runtime/Misc/PlayerLoop.h"
#include "Runtime/Misc/TimeManager.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>

// Its own namespace: test files share translation units in unity builds.
namespace TimeInputLoopEntriesTestsFile
{

namespace TimeInputLoopEntriesTests
{
    struct Counters
    {
        int fixedPasses = 0;
        bool focusTextFieldInUpdate = false;
        float joystickSeenInUpdate = -1.0f;
    };
    Counters& Count()
    {
        static Counters s_Counters;
        return s_Counters;
    }

    // In FixedUpdate: counts the passes.
    void CountFixedPass() { ++Count().fixedPasses; }
    // In PreUpdate after CheckTexFieldInput: what scripts would see, and a
    // text field taking key input when the test asks.
    void MidFrame()
    {
        Count().joystickSeenInUpdate = GetInputManager().GetJoystickPosition(0, 0);
        if (Count().focusTextFieldInUpdate)
            GetInputManager().SetTextFieldInput(true);
    }

    double ReadClock(void* userData) { return *static_cast<double*>(userData); }

    class TimeInputLoopEntriesTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            EnsureObjectSystemInitialized();
            std::memcpy(&m_SavedCallbacks, &PlayerLoopCallbacks::Get(), sizeof(PlayerLoopCallbacks));
            std::memset(static_cast<void*>(&PlayerLoopCallbacks::Get()), 0, sizeof(PlayerLoopCallbacks));
            PlayerLoopCleanup();
            ResetPlayerStateForTests();
            Count() = Counters();
            m_PreviousTime = GetManagerPtrFromContext(ManagerContext::kTimeManager);
            m_PreviousInput = GetManagerPtrFromContext(ManagerContext::kInputManager);
            SetManagerPtrInContext(ManagerContext::kTimeManager, &time);
            SetManagerPtrInContext(ManagerContext::kInputManager, &input);
            time.SetTimeSource(&ReadClock, &now);
            time.SetFixedDeltaTime(0.1f);
            time.ResetTime(true);
            InitPlayerLoopCallbacks();
            RegisterPlayerLoopEntry(PlayerLoopEntry::kPhysicsFixedUpdate, &CountFixedPass);
            RegisterPlayerLoopEntry(PlayerLoopEntry::kIMGUISendQueuedEvents, &MidFrame);
            GetGUIEventManager().ClearEvents();
        }
        void TearDown() override
        {
            CleanupPlayerLoopCallbacks();
            PlayerLoopCleanup();
            ResetPlayerStateForTests();
            SetManagerPtrInContext(ManagerContext::kTimeManager, m_PreviousTime);
            SetManagerPtrInContext(ManagerContext::kInputManager, m_PreviousInput);
            std::memcpy(static_cast<void*>(&PlayerLoopCallbacks::Get()), &m_SavedCallbacks, sizeof(PlayerLoopCallbacks));
            GetGUIEventManager().ClearEvents();
        }

        void FrameAt(double seconds)
        {
            now = seconds;
            PlayerLoop();
        }

        PlayerLoopCallbacks m_SavedCallbacks;
        Object* m_PreviousTime = nullptr;
        Object* m_PreviousInput = nullptr;
        double now = 0.0;
        TimeManager time{kMemManager, kObjectCreationDefault};
        InputManager input{kMemInput, kObjectCreationDefault};
    };

    TEST_F(TimeInputLoopEntriesTest, TheLoopRunsOnTheRealTimeManager)
    {
        ASSERT_EQ(&time, &GetTimeManager());
        // The first frame after a reset keeps the clock where it is; the
        // fixed clock still grants its step at 0.
        FrameAt(0.0);
        EXPECT_EQ(1, time.GetFrameCount());
        EXPECT_EQ(1, Count().fixedPasses);
        // The second frame steps by the nominal 0.02 s: no fixed step due.
        FrameAt(1.0);
        EXPECT_EQ(2, time.GetFrameCount());
        EXPECT_NEAR(0.02, time.GetFrameTime(), 1e-9);
        EXPECT_EQ(1, Count().fixedPasses);
        // 0.3 s of real time later the game time is 0.32: fixed steps at
        // 0.1, 0.2 and 0.3 run in this frame's FixedUpdate.
        FrameAt(1.3);
        EXPECT_EQ(3, time.GetFrameCount());
        EXPECT_NEAR(0.32, time.GetFrameTime(), 1e-6);
        EXPECT_EQ(4, Count().fixedPasses);
        // Outside the fixed phase readers see the frame's time again.
        EXPECT_FALSE(time.IsInFixedTimeStep());
        EXPECT_NEAR(0.32, time.GetCurTime(), 1e-6);
    }

    // The frame's time entry: while a camera asks for motion vectors, each
    // frame counts one motion-vector frame for the renderers and the cameras
    // keep the matrices they last drew with as their previous ones.
    TEST_F(TimeInputLoopEntriesTest, MotionVectorCamerasAdvanceTheFrameCounterAndKeepTheirMatrices)
    {
        ASSERT_NE(GetRenderManagerPtr(), nullptr);
        const bool ownsUpdates = GetRendererUpdateManagerPtr() == nullptr;
        InitializeRendererUpdateManager();
        GameObject* object = CreateGameObject("Motion Camera", "Transform", "Camera", nullptr);
        ASSERT_NE(object, nullptr);
        Camera* camera = object->QueryComponent<Camera>();
        const uint32_t start = GetRendererUpdateManagerPtr()->GetMotionVectorFrame();
        FrameAt(0.0);
        EXPECT_EQ(start, GetRendererUpdateManagerPtr()->GetMotionVectorFrame()) << "no camera asks for motion vectors";
        camera->SetDepthTextureMode(kDepthTexMotionVectorsBit);
        Matrix4x4f used;
        used.SetScale(Vector3f(2, 3, 4));
        camera->StashLastUsedViewProjectionMatrix(used);
        FrameAt(1.0);
        FrameAt(1.1);
        EXPECT_EQ(start + 2, GetRendererUpdateManagerPtr()->GetMotionVectorFrame());
        EXPECT_TRUE(CompareApproximately(used, camera->GetPreviousViewProjectionMatrix(), 0.0f));
        DestroyObjectHighLevel(object);
        if (ownsUpdates)
            CleanupRendererUpdateManager();
    }

    TEST_F(TimeInputLoopEntriesTest, InputIsProcessedEarlyAndItsFrameEndedLate)
    {
        ASSERT_TRUE(IsWorldPlaying());
        input.SetJoystickPosition(1, 0, 0.5f);
        input.SetKeyState(5, true);
        ASSERT_TRUE(input.GetKeyDown(5));
        FrameAt(0.0);
        // ProcessInput combined the joysticks before the update passes.
        EXPECT_EQ(0.5f, Count().joystickSeenInUpdate);
        // InputEndFrame cleared the pressed-this-frame set; the key stays down.
        EXPECT_FALSE(input.GetKeyDown(5));
        EXPECT_TRUE(input.GetKey(5));
        // No text field took input: the axes are left alone.
        EXPECT_EQ(0.5f, input.GetJoystickPosition(1, 0));
    }

    TEST_F(TimeInputLoopEntriesTest, ATextFieldTakingKeyInputMidFrameResetsTheAxes)
    {
        input.SetJoystickPosition(1, 0, 0.5f);
        Count().focusTextFieldInUpdate = true;
        FrameAt(0.0);
        EXPECT_EQ(0.0f, input.GetJoystickPosition(1, 0));
        EXPECT_TRUE(input.GetKey(0) == false);
        // Focus that was already there at PreUpdate resets nothing.
        input.SetJoystickPosition(1, 0, 0.25f);
        FrameAt(0.1);
        EXPECT_EQ(0.25f, input.GetJoystickPosition(1, 0));
    }

    TEST_F(TimeInputLoopEntriesTest, TheGUIQueueIsEmptiedAtTheEndOfTheFrame)
    {
        InputEvent event;
        event.type = InputEvent::kKeyDown;
        GetGUIEventManager().QueueEvent(event);
        ASSERT_EQ(1u, GetGUIEventManager().GetEventCount());
        FrameAt(0.0);
        EXPECT_EQ(0u, GetGUIEventManager().GetEventCount());
    }

    TEST_F(TimeInputLoopEntriesTest, QuitAndUnloadRequestsAreTheInputManagers)
    {
        input.SetShouldQuit(true);
        bool quit = false, unload = true;
        GetPlayerQuitRequests(quit, unload);
        EXPECT_TRUE(quit);
        EXPECT_FALSE(unload);
        SetPlayerQuitRequests(false, true);
        EXPECT_FALSE(input.ShouldQuit());
        EXPECT_TRUE(input.ShouldUnload());
    }

    TEST_F(TimeInputLoopEntriesTest, AFrameClockReplacesTheTimeSeamForItsLifetime)
    {
        {
            PlayerFrameClock clock(1.0);
            clock.SetNextFrameTime(2.0);
            FrameAt(0.0);
            EXPECT_EQ(1, clock.GetFrameCount());
        }
        // Back on the time manager: its frame count, its sync.
        FrameAt(0.0);
        EXPECT_EQ(2, time.GetFrameCount());
    }

    TEST_F(TimeInputLoopEntriesTest, WithoutManagersTheEntriesDoNothing)
    {
        SetManagerPtrInContext(ManagerContext::kTimeManager, nullptr);
        SetManagerPtrInContext(ManagerContext::kInputManager, nullptr);
        UnregisterPlayerLoopEntry(PlayerLoopEntry::kIMGUISendQueuedEvents, &MidFrame);
        FrameAt(1.0);
        EXPECT_EQ(0, Count().fixedPasses);
        EXPECT_EQ(0, time.GetFrameCount());
    }

    TEST_F(TimeInputLoopEntriesTest, CleanupClearsOnlyWhatWasRegistered)
    {
        CleanupPlayerLoopCallbacks();
        EXPECT_EQ(nullptr, GetPlayerLoopTimeHooks().sync);
        bool quit = false, unload = false;
        input.SetShouldQuit(true);
        GetPlayerQuitRequests(quit, unload);
        EXPECT_FALSE(quit) << "the player keeps its own flags once the input manager's hooks are gone";
    }
}
} // namespace TimeInputLoopEntriesTestsFile
