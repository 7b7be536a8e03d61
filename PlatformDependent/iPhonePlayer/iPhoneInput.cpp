/*
 * Turns the touches, keys and motion data that the host sends into input state for the game and
 * events for the GUI. Callbacks write touches into a fixed table of slots, and once per step
 * InputProcess settles their phases, copies the used slots into a packed snapshot and advances the
 * event frame. The getters and the simulated mouse read that snapshot, so callbacks arriving later
 * do not disturb them. With the old input system off, touches bypass the slots and become GUI
 * events at once. The C functions at the end are the host's way in.
 */
#include "PlatformDependent/iPhonePlayer/iPhoneInput.h"
#include "PlatformDependent/iPhonePlayer/NewInput/NewInput.h"
#include "PlatformDependent/iPhonePlayer/PlayerPause.h"
#include "Runtime/Core/RuntimeStatic.h"
#include "Runtime/Input/GUIEventManager.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Misc/SplashScreen.h"

#include <algorithm>
#include <cfloat>

namespace iphone
{
    namespace
    {
        // Not owned. Whoever sets it must clear it with SetEngineView(nullptr) before the view
        // goes away, as later touches read its size.
        const TouchView* s_EngineView = nullptr;
        // In pixels. While it is zero, adapted positions come out as zero.
        float s_ScreenWidth = 0.0f;
        float s_ScreenHeight = 0.0f;
        bool s_ForceTouchSupported = false;
        bool s_StylusTouchSupported = false;
        bool s_StylusTouchEnabled = false;
        bool s_NewInputBackendsEnabled = false;
        // Set by InputInit from the player setting. It decides whether touches go to the slots or
        // straight to the GUI.
        bool s_OldInputSystemRunning = true;
        // False from InputInit until the first input step, which then resets the touches gathered
        // so far.
        bool s_InputProcessedOnce = false;
        MotionSensors s_Sensors;
        RuntimeStatic<TouchInput> s_TouchInput(kMemInput, kDefaultMemoryAlignment, "Input", "TouchInput");

        // Also used on pendingEndPhase, where 0 means that no end is waiting; only an ended or
        // cancelled phase is stored there.
        bool IsEndedOrCancelled(int32_t phase) { return phase == kTouchEnded || phase == kTouchCancelled; }

        bool Contains(const dynamic_array<const TouchView*>& views, const TouchView* view)
        {
            return std::find(views.begin(), views.end(), view) != views.end();
        }
        // Removing the first match is enough, since SetTouchPolicy drops a view before adding it
        // and so a list never holds it twice. An unknown view is ignored.
        void Remove(dynamic_array<const TouchView*>& views, const TouchView* view)
        {
            auto it = std::find(views.begin(), views.end(), view);
            if (it != views.end())
                views.erase(it);
        }

        // Clears what is summed up over one event frame, so that later events of the same frame
        // can add to it. The identity, the id and the timestamp stay; the timestamp is still
        // needed for the time since the last event.
        void RestartSlot(TouchSlot& slot, int32_t phase)
        {
            Touch& touch = slot.touch;
            touch.deltaPosition[0] = touch.deltaPosition[1] = 0.0f;
            touch.deltaTime = 0.0f;
            touch.tapCount = 0;
            touch.phase = phase;
            slot.pendingEndPhase = 0;
            // Full pressure is the default for devices that report no force; the caller overwrites
            // it where force is known.
            touch.pressure = touch.maximumPressure = 1.0f;
            touch.altitudeAngle = touch.azimuthAngle = 0.0f;
        }

        // Modifiers from the key state: down or pressed this frame.
        int32_t CurrentModifiers(const InputManager& input)
        {
            auto either = [&input](const char* a, const char* b) { return input.IsKeyActive(StringToKey(a)) || input.IsKeyActive(StringToKey(b)); };
            int32_t modifiers = 0;
            if (either("left shift", "right shift"))
                modifiers |= InputEvent::kShift;
            if (either("left ctrl", "right ctrl"))
                modifiers |= InputEvent::kControl;
            if (either("left alt", "right alt"))
                modifiers |= InputEvent::kAlt;
            if (either("left cmd", "right cmd"))
                modifiers |= InputEvent::kCommand;
            return modifiers;
        }
    }

    // Scales from view points to screen pixels and flips y, so the result counts from the bottom.
    // On a 375 x 812 view and a 1125 x 2436 screen, (100, 200) becomes (300, 1836). A null or
    // empty view gives a default point, which also avoids a division by zero.
    TouchPoint AdaptTouchPosition(TouchPoint point, const TouchView* view)
    {
        TouchPoint result;
        if (view == nullptr || view->width <= 0.0f || view->height <= 0.0f)
            return result;
        result.x = point.x / view->width * s_ScreenWidth;
        result.y = (1.0f - point.y / view->height) * s_ScreenHeight;
        return result;
    }

    TouchInput::TouchInput() : m_IgnoreViews(kMemInput), m_TransformViews(kMemInput)
    {
        ResetTouches();
    }

    TouchPoint TouchInput::Adapt(TouchPoint point, const TouchView* view) const
    {
        return AdaptTouchPosition(point, view);
    }

    // A view is in at most one of the two lists, because the old policy is dropped first. Any
    // other policy value leaves it in neither, and its touches are then measured in their own
    // view. The lists keep bare addresses for comparison, so a policy should be dropped before its
    // view's address can be reused.
    void TouchInput::SetTouchPolicy(const TouchView* view, int policy)
    {
        DropTouchPolicy(view);
        if (policy == kTouchPolicyIgnore)
            m_IgnoreViews.push_back(view);
        else if (policy == kTouchPolicyTransformToEngine)
            m_TransformViews.push_back(view);
    }

    void TouchInput::DropTouchPolicy(const TouchView* view)
    {
        Remove(m_IgnoreViews, view);
        Remove(m_TransformViews, view);
    }

    // Takes one host callback, in two passes. The first finds or claims a slot for each touch and
    // merges the event into it; the second cancels live slots whose identity is absent from
    // allTouches. Several callbacks may arrive within one event frame, and nothing is visible to
    // the getters until InputProcess runs.
    void TouchInput::OnProcessTouchEvents(const HostTouch* touches, int count, const void* const* allTouches, int allCount)
    {
        // An empty callback is not an early exit: the cancel pass below still has to run.
        if (touches == nullptr || count <= 0)
            count = 0;
        // The new input system gets the whole list, before any view policy is applied and whether
        // or not the old system is running.
        if (NewInput* newInput = GetNewInput())
            newInput->ProcessTouches(touches, count);
        if (!s_OldInputSystemRunning)
        {
            RegisterTouchEventsAsGUIEvents(touches, count);
            return;
        }

        const uint32_t frame = m_EventFrame;
        for (int t = 0; t < count; ++t)
        {
            const HostTouch& host = touches[t];
            if (host.identity == nullptr || Contains(m_IgnoreViews, host.view))
                continue;

            int index = -1;
            for (int i = 0; i < m_ActiveBound; ++i)
            {
                const TouchSlot& slot = m_Touches[i];
                if (slot.object != host.identity)
                    continue;
                // A slot whose touch has already ended in this frame is closed to further events.
                // If one identity sends began, ended and began again within a frame, the second
                // began takes a new slot and the first tap is still reported in full.
                if (slot.pendingEndPhase != 0 || (slot.lastEventFrame == frame && IsEndedOrCancelled(slot.touch.phase)))
                    continue;
                index = i;
                break;
            }
            if (index < 0)
            {
                // The lowest free slot is taken, which keeps ids small and the scanned range
                // short.
                for (int i = 0; i < kMaxTouches; ++i)
                    if (m_Touches[i].object == nullptr)
                    {
                        index = i;
                        break;
                    }
                if (index < 0)
                {
                    ErrorString("Out of free touches!");
                    // Only this touch is lost; the rest of the list may belong to slots already
                    // held.
                    continue;
                }
                m_Touches[index].object = host.identity;
                // m_ActiveBound is one past the highest used slot. The other loops stop there, so
                // a slot beyond it would never be seen.
                m_ActiveBound = std::max(m_ActiveBound, index + 1);
            }

            TouchSlot& slot = m_Touches[index];
            Touch& touch = slot.touch;
            const int32_t phase = host.phase;
            const double timestamp = std::max(0.0, host.timestamp);
            // A began event, or the first event of a new frame, restarts the slot with its own
            // phase. Later events of the same frame only sharpen that phase: an end wins over a
            // move, a move wins over stationary, and a began stays until it has been reported.
            if (phase == kTouchBegan)
            {
                // Set before the time sum further down, so a new touch starts with a delta time of
                // 0 whatever the slot held earlier.
                slot.timestamp = timestamp;
                RestartSlot(slot, phase);
            }
            else if (slot.lastEventFrame < frame)
                RestartSlot(slot, phase);
            else if (IsEndedOrCancelled(phase))
            {
                // Overwriting the began phase here would hide the start of a quick tap, so the end
                // waits for the next step.
                if (touch.phase == kTouchBegan)
                    slot.pendingEndPhase = phase;
                else
                    touch.phase = phase;
            }
            else if (phase == kTouchMoved && touch.phase == kTouchStationary)
                touch.phase = kTouchMoved;

            const bool inEngineView = Contains(m_TransformViews, host.view);
            // The location and the view must be chosen together: a location measured in the
            // engine's view has to be divided by the engine view's size.
            const TouchView* positioning = inEngineView ? s_EngineView : host.view;
            touch.type = host.type;
            // Precise locations and pen angles are used only if the device supports them, they
            // have been enabled and the touch is a stylus; otherwise the angles keep the zeros of
            // the restart.
            const bool precise = s_StylusTouchEnabled && s_StylusTouchSupported && host.type == kTouchStylus;
            TouchPoint location, previous;
            if (precise)
            {
                location = inEngineView ? host.preciseLocationInEngineView : host.preciseLocation;
                previous = inEngineView ? host.precisePreviousLocationInEngineView : host.precisePreviousLocation;
                touch.azimuthAngle = host.azimuthAngle;
                touch.altitudeAngle = host.altitudeAngle;
            }
            else
            {
                location = inEngineView ? host.locationInEngineView : host.location;
                previous = inEngineView ? host.previousLocationInEngineView : host.previousLocation;
            }
            // Both points go through the same conversion, so their difference is a delta in pixels
            // with y pointing up. The raw position below stays in view points.
            const TouchPoint position = Adapt(location, positioning);
            const TouchPoint previousPosition = Adapt(previous, positioning);
            touch.position[0] = position.x;
            touch.position[1] = position.y;
            touch.rawPosition[0] = location.x;
            touch.rawPosition[1] = location.y;
            // Added up rather than assigned, as a frame may hold several moves. At 3 pixels a
            // point, 10 to 12 and then 12 to 15 give 6 + 9 = 15.
            touch.deltaPosition[0] += position.x - previousPosition.x;
            touch.deltaPosition[1] += position.y - previousPosition.y;
            touch.radius = host.majorRadius;
            touch.radiusVariance = host.majorRadiusTolerance;
            touch.tapCount = host.tapCount;
            // A timestamp that goes backwards adds nothing, so the delta time never becomes
            // negative.
            touch.deltaTime += float(std::max(0.0, timestamp - slot.timestamp));
            slot.timestamp = timestamp;
            slot.lastEventFrame = frame;
            if (host.type == kTouchStylus || s_ForceTouchSupported)
            {
                touch.pressure = host.force;
                touch.maximumPressure = host.maximumPossibleForce;
            }
        }

        // Touches the event no longer lists (a gesture recogniser took them).
        for (int i = 0; i < m_ActiveBound; ++i)
        {
            TouchSlot& slot = m_Touches[i];
            // Touches that have ended, or are waiting to, need no cancelling, and a parked end
            // must keep its own phase.
            if (slot.object == nullptr || IsEndedOrCancelled(slot.touch.phase) || IsEndedOrCancelled(slot.pendingEndPhase))
                continue;
            bool listed = false;
            // A null list names no touches, so every live slot is then cancelled.
            for (int a = 0; a < allCount && allTouches != nullptr; ++a)
                if (allTouches[a] == slot.object)
                {
                    listed = true;
                    break;
                }
            if (!listed)
                slot.touch.phase = kTouchCancelled;
        }
    }

    // Closes the event frame. The order is fixed: parked ends are applied, idle touches become
    // stationary, the snapshot is taken, the frame number advances, finished slots are freed, and
    // the mouse is simulated from the snapshot. Freeing before the copy would lose the ended
    // phase.
    void TouchInput::InputProcess()
    {
        const uint32_t frame = m_EventFrame;
        for (int i = 0; i < m_ActiveBound; ++i)
        {
            TouchSlot& slot = m_Touches[i];
            // A parked end is applied only if the slot had no event in this frame, meaning that
            // its began phase went out with an earlier step. A tap made wholly in frame 5 is
            // reported as began by the step for frame 5 and as ended by the one for frame 6.
            if (slot.object == nullptr || slot.lastEventFrame == frame || IsEndedOrCancelled(slot.touch.phase) || slot.pendingEndPhase == 0)
                continue;
            slot.touch.phase = slot.pendingEndPhase;
            slot.pendingEndPhase = 0;
            slot.touch.deltaPosition[0] = slot.touch.deltaPosition[1] = 0.0f;
            slot.lastEventFrame = frame;
        }
        for (int i = 0; i < m_ActiveBound; ++i)
        {
            TouchSlot& slot = m_Touches[i];
            // What remains is a held touch without news. Its phase and movement must be cleared,
            // or the last move would be reported again.
            if (slot.object == nullptr || slot.lastEventFrame == frame || IsEndedOrCancelled(slot.touch.phase))
                continue;
            slot.touch.phase = kTouchStationary;
            slot.touch.deltaPosition[0] = slot.touch.deltaPosition[1] = 0.0f;
            slot.lastEventFrame = frame;
        }

        int copied = 0;
        // The copy closes the gaps, so with slots 0 and 2 in use the snapshot has indices 0 and 1
        // while the ids stay 0 and 2.
        for (int i = 0; i < m_ActiveBound; ++i)
            if (m_Touches[i].object != nullptr)
                m_StaticTouches[copied++] = m_Touches[i];
        m_StaticTouchCount = copied;
        // From here on new events count for the next frame, and slots stamped with the old number
        // are restarted by their next event.
        m_EventFrame = frame + 1;

        // An ending touch is reported in exactly one snapshot.
        for (int i = 0; i < m_ActiveBound; ++i)
            if (m_Touches[i].object != nullptr && IsEndedOrCancelled(m_Touches[i].touch.phase))
                m_Touches[i].object = nullptr;
        // Shrinks only from the top. A free slot below a used one stays inside the range, which is
        // why the loops test object for null.
        while (m_ActiveBound > 0 && m_Touches[m_ActiveBound - 1].object == nullptr)
            --m_ActiveBound;

        SimulateMouseInput(0);
    }

    // Reads the snapshot, not the live slots. On a bad index it returns false and leaves out
    // unchanged.
    bool TouchInput::GetTouch(int index, Touch& out) const
    {
        if (index < 0 || index >= m_StaticTouchCount)
            return false;
        out = m_StaticTouches[index].touch;
        return true;
    }

    // Counts fingers and pens still down in the snapshot; ended, cancelled and indirect touches do
    // not hold a mouse button.
    int TouchInput::GetActiveTouchCount() const
    {
        int active = 0;
        for (int i = 0; i < m_StaticTouchCount; ++i)
        {
            const TouchSlot& slot = m_StaticTouches[i];
            if (slot.object != nullptr && !IsEndedOrCancelled(slot.touch.phase) && slot.touch.type != kTouchIndirect)
                ++active;
        }
        return active;
    }

    // Maps the number of active touches to mouse buttons: one holds button 0, two hold 0 and 1,
    // three or more hold all three. The position follows the touches of the snapshot, and the GUI
    // events are derived last from the updated manager.
    void TouchInput::SimulateMouseInput(int display)
    {
        InputManager* input = GetInputManagerPtr();
        if (input == nullptr)
            return;
        const int active = GetActiveTouchCount();
        bool pressed[3];
        for (int i = 0; i < 3; ++i)
        {
            // Recorded before the test of the simulation setting, because the GUI events need it
            // even when the manager's buttons are left alone.
            pressed[i] = i < active;
            if (!input->GetSimulateMouseWithTouches())
                continue;
            // Only buttons that touches held in the previous step are released. Going from two
            // touches to one releases button 1 and leaves button 2 alone, so a state set by
            // something else is not overwritten.
            if (i < active)
                input->SetKeyState(InputManager::kMouseButtonKey0 + i, true);
            else if (i < m_PreviousActiveCount)
                input->SetKeyState(InputManager::kMouseButtonKey0 + i, false);
        }
        m_PreviousActiveCount = active;

        float sum[2] = {0.0f, 0.0f};
        bool cancelled = false;
        for (int i = 0; i < m_StaticTouchCount; ++i)
        {
            const Touch& touch = m_StaticTouches[i].touch;
            if (touch.phase == kTouchCancelled)
                cancelled = true;
            if (touch.type == kTouchIndirect)
                continue;
            sum[0] += touch.position[0];
            sum[1] += touch.position[1];
        }
        // A cancelled touch must not look like a release over whatever lies under the finger, so
        // the mouse is sent far off the screen.
        if (cancelled)
            sum[0] = sum[1] = FLT_MAX;
        // Without touches the mouse stays where it was. With two fingers at x = 300 and x = 600 it
        // sits between them at 450, so adding or lifting a finger moves it too.
        if (m_StaticTouchCount > 0)
        {
            const float x = sum[0] / float(m_StaticTouchCount);
            const float y = sum[1] / float(m_StaticTouchCount);
            input->SetMousePosition(x, y);
            input->SetMouseDelta(0, x - m_PreviousMousePosition[0]);
            input->SetMouseDelta(1, y - m_PreviousMousePosition[1]);
            input->SetMouseDelta(2, 0.0f);
            input->SetMouseDelta(3, 0.0f);
            m_PreviousMousePosition[0] = x;
            m_PreviousMousePosition[1] = y;
        }
        SimulateInputEvents(display, pressed);
    }

    // Compares this step's buttons and the mouse movement with the last step and queues the
    // differences for the GUI. The caller must have made sure that the input manager exists, as it
    // is dereferenced without a test.
    void TouchInput::SimulateInputEvents(int display, const bool pressed[2])
    {
        const InputManager& input = *GetInputManagerPtr();
        InputEvent captured;
        captured.Init(display);
        captured.mousePosition[0] = input.GetMousePositionX();
        // The GUI counts y from the top and the manager from the bottom: 1836 on a screen of 2436
        // becomes 600.
        captured.mousePosition[1] = s_ScreenHeight - input.GetMousePositionY();
        captured.delta[0] = input.GetMouseDelta(0);
        captured.delta[1] = input.GetMouseDelta(1);
        captured.pressure = 1.0f;
        const int active = GetActiveTouchCount();
        // A press counts as at least one click, even if the host reports a tap count of 0.
        int clicks = 1;
        for (int i = 0; i < active && i < m_StaticTouchCount; ++i)
            clicks = std::max(clicks, int(m_StaticTouches[i].touch.tapCount));
        captured.clickCount = clicks;

        GUIEventManager& events = GetGUIEventManager();
        float lengthSquared = 0.0f;
        for (int i = 0; i < 4; ++i)
            lengthSquared += input.GetMouseDelta(i) * input.GetMouseDelta(i);
        // Compares the squared length, so movements up to a thousandth of a unit make no event.
        if (lengthSquared > 1e-6f)
        {
            InputEvent move = captured;
            move.type = InputEvent::kMouseMove;
            move.button = 0;
            // A drag needs the button held in this step and the one before. In the step of the
            // press itself the event is still a plain move, which brings the pointer into place
            // before the button goes down. If both buttons are held, button 1 is the one reported.
            if (pressed[0] && m_PreviousPressed[0])
                move.type = InputEvent::kMouseDrag;
            if (pressed[1] && m_PreviousPressed[1])
            {
                move.type = InputEvent::kMouseDrag;
                move.button = 1;
            }
            move.modifiers = CurrentModifiers(input);
            events.QueueEvent(move);
        }
        // Only the first two buttons make GUI events, and only when their state changes.
        for (int button = 0; button < 2; ++button)
        {
            if (pressed[button] == m_PreviousPressed[button])
                continue;
            InputEvent edge = captured;
            edge.type = pressed[button] ? InputEvent::kMouseDown : InputEvent::kMouseUp;
            edge.button = button;
            events.QueueEvent(edge);
            if (!pressed[button])
            {
                // Moves the GUI's idea of the mouse off the screen.
                InputEvent away;
                away.Init(display);
                away.type = InputEvent::kMouseUp;
                away.mousePosition[0] = away.mousePosition[1] = FLT_MAX;
                events.QueueEvent(away);
            }
            // Updated after the move event above has used the old value, ready for the comparison
            // in the next step.
            m_PreviousPressed[button] = pressed[button];
        }
    }

    // The path without the old input system: each touch becomes a GUI mouse event at once, with no
    // slots, no snapshot and no view policy. The events carry no memory of earlier ones, so two
    // fingers give two independent presses.
    void TouchInput::RegisterTouchEventsAsGUIEvents(const HostTouch* touches, int count)
    {
        GUIEventManager& events = GetGUIEventManager();
        for (int t = 0; t < count; ++t)
        {
            const HostTouch& host = touches[t];
            InputEvent event;
            event.Init(0);
            switch (host.phase)
            {
                case kTouchBegan:
                    event.type = InputEvent::kMouseDown;
                    event.clickCount = 1;
                    break;
                case kTouchMoved:
                    event.type = InputEvent::kMouseDrag;
                    break;
                case kTouchEnded:
                case kTouchCancelled:
                    event.type = InputEvent::kMouseUp;
                    event.clickCount = 1;
                    break;
                default:
                    // Leaves the switch and goes on with the next touch, so a stationary touch
                    // queues nothing.
                    continue;
            }
            // Always measured in the engine's view, whichever view the touch came from; y is then
            // turned round to count from the top.
            const TouchPoint position = AdaptTouchPosition(host.locationInEngineView, s_EngineView);
            event.mousePosition[0] = position.x;
            event.mousePosition[1] = s_ScreenHeight - position.y;
            event.pressure = host.type == kTouchStylus || s_ForceTouchSupported ? host.force : 1.0f;
            events.QueueEvent(event);
        }
    }

    // Forgets all touches without reporting an end for them. The button state of the last step is
    // kept, so the next InputProcess sees no active touches and sends the releases.
    void TouchInput::ResetTouches()
    {
        m_ActiveBound = 0;
        m_StaticTouchCount = 0;
        for (int i = 0; i < kMaxTouches; ++i)
        {
            TouchSlot& slot = m_Touches[i];
            // The id is the slot number and is not changed when a slot is claimed or freed.
            slot.touch.id = i;
            slot.object = nullptr;
            slot.lastEventFrame = 0;
            slot.touch.phase = kTouchCancelled;
            slot.pendingEndPhase = 0;
        }
    }

    void TouchInput::ResetInput()
    {
        ResetTouches();
        // Must be above the 0 just stored in the slots, so that their first event counts as
        // belonging to a newer frame.
        m_EventFrame = 1;
        ResetAccelerations();
    }

    // Queues one sample for the current event frame. The first sample after the frame has advanced
    // empties the queue; until then the old samples stay readable.
    void TouchInput::OnDidAccelerate(float x, float y, float z, double timestamp)
    {
        Mutex::AutoLock lock(m_AccelerationMutex);
        // ResetAccelerations takes the same mutex while it is held here, so the mutex has to allow
        // locking again by its owner.
        if (m_LastAccelerationEventFrame < m_EventFrame)
            ResetAccelerations();
        // The very first sample has no predecessor and gets 0. The timestamp survives a reset of
        // the queue, so the first sample of a later frame still measures from the last one before
        // it.
        const float dt = m_LastAccelerationTimestamp > 0.0 ? float(timestamp - m_LastAccelerationTimestamp) : 0.0f;
        if (m_AccelerationCount < kMaxQueuedAccelerationEvents)
        {
            Acceleration& sample = m_Accelerations[m_AccelerationCount++];
            sample.acceleration[0] = x;
            sample.acceleration[1] = y;
            sample.acceleration[2] = z;
            sample.deltaTime = dt;
        }
        // Kept up to date even when the queue is full: of 121 samples in a frame, 120 are queued
        // and the last is still the latest.
        m_LastAcceleration[0] = x;
        m_LastAcceleration[1] = y;
        m_LastAcceleration[2] = z;
        m_LastAccelerationTimestamp = timestamp;
        m_LastAccelerationEventFrame = m_EventFrame;
    }

    void TouchInput::ResetAccelerations()
    {
        Mutex::AutoLock lock(m_AccelerationMutex);
        m_AccelerationCount = 0;
        m_LastAcceleration[0] = m_LastAcceleration[1] = m_LastAcceleration[2] = 0.0f;
    }

    int TouchInput::GetAccelerationCount() const
    {
        Mutex::AutoLock lock(m_AccelerationMutex);
        return m_AccelerationCount;
    }

    // Returns a copy made under the lock, or a default sample for an index out of range. The count
    // may change between a call to GetAccelerationCount and this one.
    Acceleration TouchInput::GetAcceleration(int index) const
    {
        Mutex::AutoLock lock(m_AccelerationMutex);
        return index >= 0 && index < m_AccelerationCount ? m_Accelerations[index] : Acceleration();
    }

    void TouchInput::GetLastAcceleration(float out[3]) const
    {
        Mutex::AutoLock lock(m_AccelerationMutex);
        out[0] = m_LastAcceleration[0];
        out[1] = m_LastAcceleration[1];
        out[2] = m_LastAcceleration[2];
    }

    // Sets the key in the manager and queues the matching GUI event. Without a manager neither
    // happens.
    void TouchInput::SetKeyState(int key, bool down)
    {
        InputManager* input = GetInputManagerPtr();
        if (input == nullptr)
            return;
        input->SetKeyState(key, down);
        InputEvent event;
        event.Init(0);
        event.type = down ? InputEvent::kKeyDown : InputEvent::kKeyUp;
        event.keyCode = uint16_t(key);
        // Only codes 1 to 127 double as characters. 'q' is 113 and is sent as itself; 282 gets
        // character 0 and adds nothing to the input string.
        const bool ascii = key >= 1 && key <= 127;
        event.character = ascii ? uint16_t(key) : 0;
        GetGUIEventManager().QueueEvent(event);
        if (down && ascii)
            input->AppendInputString(char(key));
    }

    // Creates the process-wide instance on first use.
    TouchInput& GetTouchInput()
    {
        return *s_TouchInput.EnsureInitialized();
    }

    void SetEngineView(const TouchView* view) { s_EngineView = view; }
    const TouchView* GetEngineView() { return s_EngineView; }
    void SetInputScreenSize(float width, float height)
    {
        s_ScreenWidth = width;
        s_ScreenHeight = height;
    }
    void SetForceTouchSupported(bool supported) { s_ForceTouchSupported = supported; }
    bool IsForceTouchSupported() { return s_ForceTouchSupported; }
    void SetStylusTouchSupported(bool supported) { s_StylusTouchSupported = supported; }
    bool IsStylusTouchSupported() { return s_StylusTouchSupported; }
    void SetStylusTouchEnabled(bool enabled) { s_StylusTouchEnabled = enabled; }
    // Read by InputInit, so a change made later has no effect until that runs again.
    void SetNewInputSystemBackendsEnabled(bool enabled) { s_NewInputBackendsEnabled = enabled; }
    const MotionSensors& GetMotionSensors() { return s_Sensors; }

    void MarkInputNotProcessed() { s_InputProcessedOnce = false; }
    // Answers true once after each MarkInputNotProcessed; asking already uses up the answer.
    bool TakeFirstInputProcess()
    {
        const bool first = !s_InputProcessedOnce;
        s_InputProcessedOnce = true;
        return first;
    }
    void SetOldInputSystemRunning(bool running) { s_OldInputSystemRunning = running; }
    bool IsOldInputSystemRunning() { return s_OldInputSystemRunning; }
    bool AreNewInputSystemBackendsEnabled() { return s_NewInputBackendsEnabled; }
    MotionSensors& MutableMotionSensors() { return s_Sensors; }
}

void InputInit()
{
    if (iphone::AreNewInputSystemBackendsEnabled())
        iphone::CreateNewInput();
    // Touches follow the value stored here until the next InputInit, while ZeltoSetKeyState asks
    // for the setting on every call.
    const bool legacy = !IsLegacyInputManagerDisabled();
    iphone::SetOldInputSystemRunning(legacy);
    if (legacy)
        iphone::GetTouchInput().ResetInput();
    iphone::MarkInputNotProcessed();
}

// Clears touches and samples only if the old system was in use. The event frame number is left as
// it is; ResetInput sets it back at the next start.
void InputShutdown()
{
    iphone::DestroyNewInput();
    if (iphone::IsOldInputSystemRunning())
    {
        iphone::GetTouchInput().ResetTouches();
        iphone::GetTouchInput().ResetAccelerations();
    }
}

void ResetInput()
{
    iphone::GetTouchInput().ResetInput();
}

void ResetInputAfterPause()
{
}

namespace
{
ZeltoHostInputPolls& HostInputPolls()
{
    // Local to the function, so it exists from the first call on, whichever side asks first.
    static ZeltoHostInputPolls polls;
    return polls;
}
} // namespace

extern "C"
{
    void ZeltoSetViewTouchProcessing(const iphone::TouchView* view, int policy)
    {
        iphone::GetTouchInput().SetTouchPolicy(view, policy);
    }
    // The four touch entry points do the same work. What happened to a touch is read from its own
    // phase, not from which function was called, so one call may carry mixed phases.
    void ZeltoSendTouchesBegin(const iphone::HostTouch* touches, int count, const void* const* allTouches, int allCount)
    {
        iphone::GetTouchInput().OnProcessTouchEvents(touches, count, allTouches, allCount);
    }
    void ZeltoSendTouchesMoved(const iphone::HostTouch* touches, int count, const void* const* allTouches, int allCount)
    {
        iphone::GetTouchInput().OnProcessTouchEvents(touches, count, allTouches, allCount);
    }
    void ZeltoSendTouchesEnded(const iphone::HostTouch* touches, int count, const void* const* allTouches, int allCount)
    {
        iphone::GetTouchInput().OnProcessTouchEvents(touches, count, allTouches, allCount);
    }
    void ZeltoSendTouchesCancelled(const iphone::HostTouch* touches, int count, const void* const* allTouches, int allCount)
    {
        iphone::GetTouchInput().OnProcessTouchEvents(touches, count, allTouches, allCount);
    }
    void ZeltoEnableStylusTouch(bool enabled)
    {
        iphone::SetStylusTouchEnabled(enabled);
    }
    void ZeltoDidAccelerate(float x, float y, float z, double timestamp)
    {
        iphone::GetTouchInput().OnDidAccelerate(x, y, z, timestamp);
    }
    static void StoreVector(float* target, float x, float y, float z)
    {
        target[0] = x;
        target[1] = y;
        target[2] = z;
    }
    // The first argument is ignored here and in the other sensor setters: there is a single set of
    // motion values, and each call overwrites the last.
    void ZeltoSensorsSetGyroRotationRate(int, float x, float y, float z)
    {
        StoreVector(iphone::MutableMotionSensors().rotationRate, x, y, z);
    }
    void ZeltoSensorsSetGyroRotationRateUnbiased(int, float x, float y, float z)
    {
        StoreVector(iphone::MutableMotionSensors().rotationRateUnbiased, x, y, z);
    }
    void ZeltoSensorsSetGravity(int, float x, float y, float z)
    {
        StoreVector(iphone::MutableMotionSensors().gravity, x, y, z);
    }
    void ZeltoSensorsSetUserAcceleration(int, float x, float y, float z)
    {
        StoreVector(iphone::MutableMotionSensors().userAcceleration, x, y, z);
    }
    void ZeltoSensorsSetAttitude(int, float x, float y, float z, float w)
    {
        float* attitude = iphone::MutableMotionSensors().attitude;
        attitude[0] = x;
        attitude[1] = y;
        attitude[2] = z;
        attitude[3] = w;
    }
    void ZeltoSetKeyState(int key, bool down)
    {
        if (!IsLegacyInputManagerDisabled())
            iphone::GetTouchInput().SetKeyState(key, down);
    }
    // The new input system hears of the key first, if it exists, and the key then takes the same
    // path as any other, including the check for the legacy manager.
    void ZeltoSetKeyboardKeyState(int key, bool down)
    {
        if (iphone::NewInput* newInput = iphone::GetNewInput())
            newInput->ProcessKeyEvent(key, down);
        ZeltoSetKeyState(key, down);
    }
    void ZeltoSendKeyboardCommand(const uint16_t* units, int count)
    {
        if (units == nullptr || count < 0)
            return;
        if (iphone::NewInput* newInput = iphone::GetNewInput())
            newInput->ProcessKeyboardCommand(units, count);
    }
    void ZeltoSetJoystickPosition(int joystick, int axis, float value)
    {
        if (InputManager* input = GetInputManagerPtr())
            input->SetJoystickPosition(joystick, axis, value);
    }
    int ZeltoStringToKey(const char* name)
    {
        return StringToKey(name);
    }
    void ZeltoInputProcess()
    {
        // Input waits for a running player past its splash sequence, so the
        // first scene never sees touches made over the splash.
        if (ZeltoIsPaused() != 0 || !IsSplashScreenFinished())
            return;
        // Drops what arrived before the first step that gets this far, so the game does not start
        // with touches made earlier.
        if (iphone::TakeFirstInputProcess())
            ResetInput();
        // A copy, so a poll that installs other polls does not change the calls of the step in
        // progress.
        const ZeltoHostInputPolls polls = HostInputPolls();
        if (polls.updateGyroData != nullptr)
            polls.updateGyroData();
        if (polls.updateAccelerometerData != nullptr)
            polls.updateAccelerometerData();
        // InputProcess ends the event frame, so samples delivered by the two polls above still
        // count for the frame being closed. With the old system off this is skipped, but the polls
        // run all the same.
        if (iphone::IsOldInputSystemRunning())
            iphone::GetTouchInput().InputProcess();
        if (polls.updateJoystickData != nullptr)
            polls.updateJoystickData();
    }
    void ZeltoSetHostInputPolls(const ZeltoHostInputPolls* polls)
    {
        // The struct is copied, so the host need not keep its own alive. Passing null removes all
        // polls.
        HostInputPolls() = polls != nullptr ? *polls : ZeltoHostInputPolls{};
    }
}
