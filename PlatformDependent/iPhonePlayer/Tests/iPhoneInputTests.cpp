/*
 * Feeds hand-made host touches, accelerations and keys to the touch input and checks what comes
 * out as touch snapshots, manager state and GUI events. The usual path is Make to build a touch,
 * Send to deliver it as one callback, InputProcess to close the event frame, and Snapshot to read
 * the result. The earlier tests use the fixture's own TouchInput, while the last two go through
 * the Zelto entry points and the process-wide one. Engine view, screen size, manager slot and GUI
 * queue are global, so the fixture sets them before a test and puts them back after it.
 */
#include "PlatformDependent/iPhonePlayer/iPhoneInput.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Input/GUIEventManager.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Misc/Player.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace iPhoneInputTestsFile
{

namespace iPhoneInputTests
{
    // A 375 x 812 point view on a 1125 x 2436 pixel screen (3 pixels a
    // point), an input manager in its slot, an empty GUI queue.
    class TouchInputTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // The slot is global, so its old content is kept for TearDown. The touch code finds
            // its manager through GetInputManagerPtr and would otherwise not write to this
            // fixture's input.
            m_PreviousManager = GetManagerPtrFromContext(ManagerContext::kInputManager);
            SetManagerPtrInContext(ManagerContext::kInputManager, &input);
            view.width = 375.0f;
            view.height = 812.0f;
            engineView.width = 375.0f;
            engineView.height = 812.0f;
            iphone::SetEngineView(&engineView);
            iphone::SetInputScreenSize(1125.0f, 2436.0f);
            GetGUIEventManager().ClearEvents();
        }
        void TearDown() override
        {
            // The slot must stop pointing at input before the fixture is destroyed, and the same
            // goes for the engine view below, which is held as a bare pointer.
            SetManagerPtrInContext(ManagerContext::kInputManager, m_PreviousManager);
            iphone::SetEngineView(nullptr);
            iphone::SetInputScreenSize(0.0f, 0.0f);
            // ForceIsReadWhereSupported turns this flag on. Left on, it would make later tests
            // read the host's force instead of the default pressure of 1.
            iphone::SetForceTouchSupported(false);
            GetGUIEventManager().ClearEvents();
        }

        // Builds a touch at rest, with its previous location equal to its location, so it adds no
        // delta unless a test overrides it. The location in the engine's view is shifted by (10,
        // 20) points, which lets a test tell from the result which of the two views was used.
        iphone::HostTouch Make(const void* id, int phase, float x, float y, double timestamp = 0.0)
        {
            iphone::HostTouch touch;
            touch.identity = id;
            touch.view = &view;
            touch.phase = phase;
            touch.location = {x, y};
            touch.previousLocation = {x, y};
            touch.locationInEngineView = {x + 10.0f, y + 20.0f};
            touch.previousLocationInEngineView = {x + 10.0f, y + 20.0f};
            touch.timestamp = timestamp;
            return touch;
        }
        // One UIKit callback whose event lists exactly these touches.
        void Send(std::vector<iphone::HostTouch> touches, std::vector<const void*> all = {})
        {
            // Without an explicit list the event names the very touches it sends. A test passes
            // its own list to leave a live touch out, which the handler takes as a cancellation.
            if (all.empty())
                for (const iphone::HostTouch& t : touches)
                    all.push_back(t.identity);
            touchInput.OnProcessTouchEvents(touches.data(), int(touches.size()), all.data(), int(all.size()));
        }
        // The index counts touches in the last snapshot, not slots. A bad index fails the test but
        // does not stop it, and the touch comes back as it was constructed.
        iphone::Touch Snapshot(int index)
        {
            iphone::Touch touch;
            EXPECT_TRUE(touchInput.GetTouch(index, touch));
            return touch;
        }

        InputManager input{kMemInput, kObjectCreationDefault};
        iphone::TouchInput touchInput;
        iphone::TouchView view;
        iphone::TouchView engineView;
        // Only the addresses serve, as touch identities; the values are never read. There must be
        // at least 129 of them for the overflow test.
        int ids[200];

    private:
        Object* m_PreviousManager = nullptr;
    };
}

using iPhoneInputTests::TouchInputTest;

// Both events arrive in one event frame. The end is parked in pendingEndPhase because the slot
// still has an unreported began phase, so a game that polls once a frame sees both phases.
TEST_F(TouchInputTest, TapWithinOneFrameIsReportedBeganThenEnded)
{
    Send({Make(&ids[0], iphone::kTouchBegan, 10, 10, 1.0)});
    Send({Make(&ids[0], iphone::kTouchEnded, 10, 10, 1.01)});
    struct Row
    {
        int count;
        int phase;
    };
    // One row for each input step: the first reports began, the second the parked end, and by the
    // third the slot has been freed.
    const Row rows[] = {{1, iphone::kTouchBegan}, {1, iphone::kTouchEnded}, {0, -1}};
    for (const Row& row : rows)
    {
        touchInput.InputProcess();
        ASSERT_EQ(row.count, touchInput.GetTouchCount());
        if (row.count == 0)
            continue;
        const iphone::Touch touch = Snapshot(0);
        EXPECT_EQ(0, touch.id);
        EXPECT_EQ(row.phase, touch.phase);
    }
    // Freeing the only slot must also shrink the scanned range back to nothing.
    EXPECT_EQ(0, touchInput.GetActiveBound());
}

// There are 128 slots, filled from the lowest up. The touch with index 128 finds none free, logs
// an error and is skipped, while the others keep their places.
TEST_F(TouchInputTest, The129thTouchIsDropped)
{
    std::vector<iphone::HostTouch> touches;
    for (int i = 0; i < 129; ++i)
        touches.push_back(Make(&ids[i], iphone::kTouchBegan, float(i), 5));
    ScopedLogCapture log;
    Send(touches);
    EXPECT_TRUE(log.Contains("Out of free touches!"));
    touchInput.InputProcess();
    ASSERT_EQ(128, touchInput.GetTouchCount());
    for (int i = 0; i < 128; ++i)
    {
        const iphone::Touch touch = Snapshot(i);
        EXPECT_EQ(i, touch.id);
        // At 3 pixels a point, touch 7 at x = 7 must land on pixel 21, which also shows that the
        // touches were not mixed up.
        EXPECT_FLOAT_EQ(float(i) * 3.0f, touch.position[0]);
    }
}

// The second event lists only the second identity, so the sweep at the end of the handler cancels
// the first touch. It shows up in one snapshot and is gone from the next.
TEST_F(TouchInputTest, ATouchTheEventNoLongerListsIsCancelledOnce)
{
    Send({Make(&ids[0], iphone::kTouchBegan, 10, 10), Make(&ids[1], iphone::kTouchBegan, 20, 20)});
    touchInput.InputProcess();
    Send({Make(&ids[1], iphone::kTouchMoved, 21, 20)}, {&ids[1]});
    touchInput.InputProcess();
    ASSERT_EQ(2, touchInput.GetTouchCount());
    EXPECT_EQ(iphone::kTouchCancelled, Snapshot(0).phase);
    EXPECT_EQ(iphone::kTouchMoved, Snapshot(1).phase);
    touchInput.InputProcess();
    ASSERT_EQ(1, touchInput.GetTouchCount());
    // The surviving touch moves to snapshot index 0 but keeps id 1, because the id is the number
    // of its slot.
    EXPECT_EQ(1, Snapshot(0).id);
    EXPECT_EQ(iphone::kTouchStationary, Snapshot(0).phase);
    EXPECT_EQ(0.0f, Snapshot(0).deltaPosition[0]);
}

// The first move of a frame restarts the sums and the second adds to them. In x, 10 to 12 and 12
// to 15 points give 6 + 9 = 15 pixels; in time, 0.25 + 0.25 = 0.5 seconds.
TEST_F(TouchInputTest, MovesOfOneFrameSumTheirDeltas)
{
    Send({Make(&ids[0], iphone::kTouchBegan, 10, 10, 1.0)});
    touchInput.InputProcess();
    iphone::HostTouch first = Make(&ids[0], iphone::kTouchMoved, 12, 10, 1.25);
    first.previousLocation = {10, 10};
    iphone::HostTouch second = Make(&ids[0], iphone::kTouchMoved, 15, 9, 1.5);
    second.previousLocation = {12, 10};
    Send({first});
    Send({second});
    touchInput.InputProcess();
    const iphone::Touch touch = Snapshot(0);
    EXPECT_EQ(iphone::kTouchMoved, touch.phase);
    EXPECT_FLOAT_EQ(15.0f, touch.deltaPosition[0]);
    // One point up the screen is plus 3 pixels, since y is flipped. The value is a difference of
    // two large rounded numbers, hence the tolerance.
    EXPECT_NEAR(3.0, touch.deltaPosition[1], 1e-3);
    EXPECT_FLOAT_EQ(0.5f, touch.deltaTime);
    EXPECT_FLOAT_EQ(45.0f, touch.position[0]);
    EXPECT_FLOAT_EQ(15.0f, touch.rawPosition[0]);
}

// Position adaptation: x / width x W, (1 - y / height) x H, by policy.
TEST_F(TouchInputTest, PositionsByViewPolicy)
{
    struct Row
    {
        int policy;
        float x, y;
        int count;
        float px, py;
    };
    // Policy 2 measures in the touch's own view, where the top left corner becomes (0, 2436).
    // Policy 1 uses the location shifted by (10, 20) points, which gives 30 pixels across and 60
    // down from the top.
    const Row rows[] = {
        {2, 0, 0, 1, 0.0f, 2436.0f},
        {2, 375, 812, 1, 1125.0f, 0.0f},
        {1, 0, 0, 1, 30.0f, 2436.0f - 60.0f},  // measured in the engine's view
        {0, 5, 5, 0, 0.0f, 0.0f},              // dropped
    };
    for (const Row& row : rows)
    {
        // Every row reuses the same identity, so the touch of the row before has to be forgotten
        // first.
        touchInput.ResetInput();
        touchInput.SetTouchPolicy(&view, row.policy);
        Send({Make(&ids[0], iphone::kTouchBegan, row.x, row.y)});
        touchInput.InputProcess();
        ASSERT_EQ(row.count, touchInput.GetTouchCount()) << row.policy;
        if (row.count == 1)
        {
            EXPECT_FLOAT_EQ(row.px, Snapshot(0).position[0]) << row.policy;
            EXPECT_FLOAT_EQ(row.py, Snapshot(0).position[1]) << row.policy;
        }
        touchInput.DropTouchPolicy(&view);
    }
}

// The samples are 0.01 seconds apart. The first has no predecessor and gets a delta of 0, and the
// 121st finds the queue full.
TEST_F(TouchInputTest, AccelerationQueueHoldsOneFrameOf120)
{
    for (int i = 0; i < 121; ++i)
        touchInput.OnDidAccelerate(float(i), 0.0f, -1.0f, 1.0 + i * 0.01);
    EXPECT_EQ(120, touchInput.GetAccelerationCount());
    EXPECT_EQ(0.0f, touchInput.GetAcceleration(0).deltaTime);
    EXPECT_NEAR(0.01f, touchInput.GetAcceleration(1).deltaTime, 1e-5);
    float last[3];
    touchInput.GetLastAcceleration(last);
    EXPECT_EQ(120.0f, last[0]) << "the 121st is not queued but is the latest";
    // Closing the event frame does not empty the queue; the next sample does, when it sees that
    // the frame number has moved on.
    touchInput.InputProcess();
    touchInput.OnDidAccelerate(7.0f, 0.0f, 0.0f, 3.0);
    EXPECT_EQ(1, touchInput.GetAccelerationCount()) << "a new event frame starts a new queue";
}

// One finger at (100, 200) points holds down button 0 at pixel (300, 1836) counted from the
// bottom, which is 600 from the top. The pointer has moved there, so a move event precedes the
// press.
TEST_F(TouchInputTest, TouchesDriveTheSimulatedMouse)
{
    Send({Make(&ids[0], iphone::kTouchBegan, 100, 200)});
    touchInput.InputProcess();
    EXPECT_TRUE(input.GetKeyDown(StringToKey("mouse 0")));
    EXPECT_FLOAT_EQ(300.0f, input.GetMousePositionX());
    GUIEventManager& events = GetGUIEventManager();
    ASSERT_EQ(2u, events.GetEventCount());
    EXPECT_EQ(InputEvent::kMouseMove, events.GetEvent(0).type);
    EXPECT_EQ(InputEvent::kMouseDown, events.GetEvent(1).type);
    EXPECT_FLOAT_EQ(600.0f, events.GetEvent(1).mousePosition[1]) << "y counted from the top";
    EXPECT_EQ(1, events.GetEvent(1).clickCount);
    events.ClearEvents();
    // Ends the manager's frame as the player loop would, so the release is looked at in a frame of
    // its own.
    input.InputEndFrame();

    // The finger lifts where it was pressed, so there is no move event. The release makes two
    // mouse-up events, the second far off the screen.
    Send({Make(&ids[0], iphone::kTouchEnded, 100, 200)});
    touchInput.InputProcess();
    EXPECT_TRUE(input.GetKeyUp(StringToKey("mouse 0")));
    ASSERT_EQ(2u, events.GetEventCount());
    EXPECT_EQ(InputEvent::kMouseUp, events.GetEvent(0).type);
    EXPECT_EQ(InputEvent::kMouseUp, events.GetEvent(1).type);
    EXPECT_EQ(FLT_MAX, events.GetEvent(1).mousePosition[0]);
}

// The letter is ASCII and so carries a character and reaches the input string. F1 has key code
// 282, beyond 127, and goes out with character 0.
TEST_F(TouchInputTest, HostKeysReachTheManagerAndTheGUI)
{
    touchInput.SetKeyState('q', true);
    touchInput.SetKeyState(StringToKey("f1"), true);
    EXPECT_TRUE(input.GetKey('q'));
    EXPECT_STREQ("q", input.GetInputString().c_str());
    GUIEventManager& events = GetGUIEventManager();
    ASSERT_EQ(2u, events.GetEventCount());
    EXPECT_EQ(InputEvent::kKeyDown, events.GetEvent(0).type);
    EXPECT_EQ('q', events.GetEvent(0).character);
    EXPECT_EQ(0, events.GetEvent(1).character);
    EXPECT_EQ(282, events.GetEvent(1).keyCode);
}

// With support switched on, the host's force replaces the default pressure of 1 that a restarted
// slot gets.
TEST_F(TouchInputTest, ForceIsReadWhereSupported)
{
    iphone::SetForceTouchSupported(true);
    iphone::HostTouch touch = Make(&ids[0], iphone::kTouchBegan, 1, 1);
    touch.force = 2.5f;
    touch.maximumPossibleForce = 6.0f;
    Send({touch});
    touchInput.InputProcess();
    EXPECT_EQ(2.5f, Snapshot(0).pressure);
    EXPECT_EQ(6.0f, Snapshot(0).maximumPressure);
}

// The host's entry points over the process-wide touch input, with the
// legacy input manager turned off by the player settings and on again.
TEST_F(TouchInputTest, WithTheLegacyManagerOffTouchesOnlyBecomeGUIEvents)
{
    SetLegacyInputManagerDisabled(true);
    // InputInit reads the player setting and fixes the path for touches, so it has to run again
    // after each change of the setting.
    InputInit();
    const iphone::HostTouch began = Make(&ids[0], iphone::kTouchBegan, 10, 20);
    const void* all[] = {&ids[0]};
    ZeltoSendTouchesBegin(&began, 1, all, 1);
    const iphone::HostTouch still = Make(&ids[0], iphone::kTouchStationary, 10, 20);
    ZeltoSendTouchesMoved(&still, 1, all, 1);
    ZeltoInputProcess();
    EXPECT_EQ(0, iphone::GetTouchInput().GetTouchCount());
    GUIEventManager& events = GetGUIEventManager();
    ASSERT_EQ(1u, events.GetEventCount()) << "a stationary touch makes no event";
    EXPECT_EQ(InputEvent::kMouseDown, events.GetEvent(0).type);
    // The touch at (10, 20) lies at (20, 40) in the engine's view, which is (60, 120) pixels from
    // the top left.
    EXPECT_FLOAT_EQ(60.0f, events.GetEvent(0).mousePosition[0]) << "measured in the engine's view";
    EXPECT_FLOAT_EQ(120.0f, events.GetEvent(0).mousePosition[1]);
    ZeltoSetKeyState('x', true);
    EXPECT_FALSE(input.GetKey('x'));

    SetLegacyInputManagerDisabled(false);
    InputInit();
    ZeltoSetKeyState('x', true);
    EXPECT_TRUE(input.GetKey('x'));
    // The first input step after start-up resets the touches.
    ZeltoInputProcess();
    // Sent only after the first step, whose reset would have wiped it.
    ZeltoSendTouchesBegin(&began, 1, all, 1);
    ZeltoInputProcess();
    EXPECT_EQ(1, iphone::GetTouchInput().GetTouchCount());
    InputShutdown();
    EXPECT_EQ(0, iphone::GetTouchInput().GetActiveBound());
}

// A paused player takes no input: the touches wait for the step that runs
// once it is running again.
TEST_F(TouchInputTest, TheInputStepWaitsWhileThePlayerIsPaused)
{
    SetLegacyInputManagerDisabled(false);
    InputInit();
    ZeltoInputProcess(); // the first step resets
    const iphone::HostTouch began = Make(&ids[0], iphone::kTouchBegan, 10, 20);
    const void* all[] = {&ids[0]};
    // The callback fills a slot even though the player is about to pause; only the step that would
    // publish it is held back.
    ZeltoSendTouchesBegin(&began, 1, all, 1);
    SetPlayerPauseDirect(kPlayerPaused);
    ZeltoInputProcess();
    EXPECT_EQ(0, iphone::GetTouchInput().GetTouchCount()) << "nothing processed while paused";
    SetPlayerPauseDirect(kPlayerRunning);
    ZeltoInputProcess();
    EXPECT_EQ(1, iphone::GetTouchInput().GetTouchCount());
    InputShutdown();
}
} // namespace iPhoneInputTestsFile
