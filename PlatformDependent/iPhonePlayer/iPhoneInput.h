#pragma once
// The player's legacy touch, acceleration and key input: the host views'
// touch callbacks become a fixed table of 128 engine touches whose ID is the
// slot they occupy; once per rendered frame InputProcess takes a snapshot of
// that table (what the touch queries read), derives a simulated mouse (the
// "mouse 0"-"mouse 2" keys, the mouse position and GUI mouse events) and
// advances the event frame. Accelerometer samples are queued per event frame
// (at most 120), and the latest motion-sensor values are kept. Host key and
// joystick state goes to the legacy input manager. When the player settings
// turn the legacy input manager off, touches only become GUI events.
//
// The host describes a touch with a HostTouch record: its identity (stable
// from began to ended), its view, and its locations both in its own view and
// in the engine's view, in points. A view is a TouchView (bounds size in
// points); the engine's view and the screen size in pixels are set by the
// host layer and the screen manager.
//
// Per-frame entry point: ZeltoInputProcess (the host's input step before the
// player loop), which runs InputProcess.
//
// Threads: main thread only, except OnDidAccelerate, which may come from any
// thread (the acceleration queue and the latest sample have a lock).
#include "Runtime/Threads/Mutex.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <cstdint>

namespace iphone
{
    enum TouchPhase : int32_t
    {
        kTouchBegan = 0,
        kTouchMoved = 1,
        kTouchStationary = 2,
        kTouchEnded = 3,
        kTouchCancelled = 4,
    };
    enum TouchType : int32_t
    {
        kTouchDirect = 0,
        kTouchIndirect = 1,
        kTouchStylus = 2,
    };
    enum
    {
        kMaxTouches = 128,
        kMaxQueuedAccelerationEvents = 120,
    };

    struct TouchPoint
    {
        float x = 0.0f;
        float y = 0.0f;
    };

    // A host view: its bounds size in points.
    struct TouchView
    {
        float width = 0.0f;
        float height = 0.0f;
    };

    // One UIKit touch as the host hands it over.
    struct HostTouch
    {
        const void* identity = nullptr;
        const TouchView* view = nullptr;
        int32_t phase = kTouchBegan;
        int32_t type = kTouchDirect;
        int32_t tapCount = 1;
        // In `view`, and in the engine's view, in points.
        TouchPoint location, previousLocation, preciseLocation, precisePreviousLocation;
        TouchPoint locationInEngineView, previousLocationInEngineView, preciseLocationInEngineView, precisePreviousLocationInEngineView;
        double timestamp = 0.0;
        float majorRadius = 0.0f;
        float majorRadiusTolerance = 0.0f;
        float force = 0.0f;
        float maximumPossibleForce = 0.0f;
        float altitudeAngle = 0.0f;
        // Measured in the positioning view.
        float azimuthAngle = 0.0f;
    };

    // The engine's touch as readers copy it out.
    struct Touch
    {
        int32_t id = 0;
        float position[2] = {};
        float rawPosition[2] = {};
        float deltaPosition[2] = {};
        float deltaTime = 0.0f;
        int32_t tapCount = 0;
        int32_t phase = kTouchCancelled;
        int32_t type = kTouchDirect;
        float pressure = 1.0f;
        float maximumPressure = 1.0f;
        float radius = 0.0f;
        float radiusVariance = 0.0f;
        float altitudeAngle = 0.0f;
        float azimuthAngle = 0.0f;
    };

    struct TouchSlot
    {
        Touch touch;
        // Null: a free slot.
        const void* object = nullptr;
        uint32_t lastEventFrame = 0;
        double timestamp = 0.0;
        // 3 or 4 when the touch ended in the event frame it began in.
        int32_t pendingEndPhase = 0;
    };

    struct Acceleration
    {
        float acceleration[3] = {};
        float deltaTime = 0.0f;
    };

    // Touch policy of a view: 0 drops its touches, 1 measures them in the
    // engine's view, anything else in their own view.
    enum TouchPolicy
    {
        kTouchPolicyIgnore = 0,
        kTouchPolicyTransformToEngine = 1,
    };

    class TouchInput
    {
    public:
        TouchInput();

        void SetTouchPolicy(const TouchView* view, int policy);
        void DropTouchPolicy(const TouchView* view);

        // The touches of one UIKit callback and the identities of every
        // touch of its event.
        void OnProcessTouchEvents(const HostTouch* touches, int count, const void* const* allTouches, int allCount);
        // Once per rendered frame: the snapshot, the simulated mouse.
        void InputProcess();
        void SimulateMouseInput(int display);
        void ResetTouches();
        void ResetInput();

        int GetTouchCount() const { return m_StaticTouchCount; }
        bool GetTouch(int index, Touch& out) const;
        int GetActiveTouchCount() const;
        uint32_t GetEventFrame() const { return m_EventFrame; }
        int GetActiveBound() const { return m_ActiveBound; }

        void OnDidAccelerate(float x, float y, float z, double timestamp);
        void ResetAccelerations();
        int GetAccelerationCount() const;
        Acceleration GetAcceleration(int index) const;
        void GetLastAcceleration(float out[3]) const;

        // The host's key state: the legacy input manager, a GUI key event,
        // the typed character.
        void SetKeyState(int key, bool down);

    private:
        void RegisterTouchEventsAsGUIEvents(const HostTouch* touches, int count);
        void SimulateInputEvents(int display, const bool pressed[2]);
        TouchPoint Adapt(TouchPoint point, const TouchView* view) const;

        TouchSlot m_Touches[kMaxTouches];
        TouchSlot m_StaticTouches[kMaxTouches];
        uint32_t m_EventFrame = 1;
        int m_ActiveBound = 0;
        int m_StaticTouchCount = 0;

        dynamic_array<const TouchView*> m_IgnoreViews;
        dynamic_array<const TouchView*> m_TransformViews;

        float m_PreviousMousePosition[2] = {};
        int m_PreviousActiveCount = 0;
        bool m_PreviousPressed[2] = {};

        mutable Mutex m_AccelerationMutex;
        Acceleration m_Accelerations[kMaxQueuedAccelerationEvents];
        int m_AccelerationCount = 0;
        float m_LastAcceleration[3] = {};
        double m_LastAccelerationTimestamp = -1.0;
        uint32_t m_LastAccelerationEventFrame = 0;
    };

    // The process-wide touch input.
    TouchInput& GetTouchInput();

    // What the host layer and the settings tell the input code.
    void SetEngineView(const TouchView* view);
    const TouchView* GetEngineView();
    void SetInputScreenSize(float width, float height);
    void SetForceTouchSupported(bool supported);
    bool IsForceTouchSupported();
    void SetStylusTouchSupported(bool supported);
    bool IsStylusTouchSupported();
    void SetStylusTouchEnabled(bool enabled);
    // The player settings' "enableNativePlatformBackendsForNewInputSystem".
    void SetNewInputSystemBackendsEnabled(bool enabled);

    // Screen pixels, origin bottom-left, of a point in a view.
    TouchPoint AdaptTouchPosition(TouchPoint point, const TouchView* view);

    struct MotionSensors
    {
        float rotationRate[3] = {};
        float rotationRateUnbiased[3] = {};
        float gravity[3] = {};
        float userAcceleration[3] = {};
        float attitude[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    };
    const MotionSensors& GetMotionSensors();
}

// Engine start-up and shutdown of input, and the resets.
void InputInit();
void InputShutdown();
void ResetInput();
void ResetInputAfterPause();

extern "C"
{
    void ZeltoSetViewTouchProcessing(const iphone::TouchView* view, int policy);
    void ZeltoSendTouchesBegin(const iphone::HostTouch* touches, int count, const void* const* allTouches, int allCount);
    void ZeltoSendTouchesMoved(const iphone::HostTouch* touches, int count, const void* const* allTouches, int allCount);
    void ZeltoSendTouchesEnded(const iphone::HostTouch* touches, int count, const void* const* allTouches, int allCount);
    void ZeltoSendTouchesCancelled(const iphone::HostTouch* touches, int count, const void* const* allTouches, int allCount);
    void ZeltoEnableStylusTouch(bool enabled);
    void ZeltoDidAccelerate(float x, float y, float z, double timestamp);
    void ZeltoSensorsSetGyroRotationRate(int sensor, float x, float y, float z);
    void ZeltoSensorsSetGyroRotationRateUnbiased(int sensor, float x, float y, float z);
    void ZeltoSensorsSetGravity(int sensor, float x, float y, float z);
    void ZeltoSensorsSetUserAcceleration(int sensor, float x, float y, float z);
    void ZeltoSensorsSetAttitude(int sensor, float x, float y, float z, float w);
    void ZeltoSetKeyState(int key, bool down);
    void ZeltoSetKeyboardKeyState(int key, bool down);
    void ZeltoSetJoystickPosition(int joystick, int axis, float value);
    int ZeltoStringToKey(const char* name);
    // A hardware key command's characters, as text events of the hardware
    // keyboard device (the new input layer); nothing without one.
    void ZeltoSendKeyboardCommand(const uint16_t* units, int count);
    // The host layer's polls the input step runs: the motion sensors before
    // the queued input is processed, the game controllers after it. Null
    // members (and a null table) poll nothing; the host layer installs its
    // own at its initialisation. Main thread.
    struct ZeltoHostInputPolls
    {
        void (*updateGyroData)() = nullptr;
        void (*updateAccelerometerData)() = nullptr;
        void (*updateJoystickData)() = nullptr;
    };
    void ZeltoSetHostInputPolls(const ZeltoHostInputPolls* polls);
    // The host's per-frame input step: nothing while the player is paused or
    // its splash sequence runs; then ResetInput on the first run that passes,
    // the host's sensor polls, InputProcess and the host's controller poll.
    void ZeltoInputProcess();
}
