#pragma once
// The player's device layer of the device-based input system: registers the
// device's input hardware with the input event queue and turns touch, key,
// game-controller, motion-sensor and on-screen-keyboard callbacks into state
// and text events. Each device keeps one STAT record and rewrites and
// re-queues it whole on every change.
//
// The hardware is reached through NewInputPlatform, so tests drive fakes of
// it: the game-controller framework (which controllers are connected, their
// profiles), the motion manager (which sensors exist, their updates and
// update interval) and the system uptime that event timestamps are measured
// against. Touches arrive as the host's HostTouch records (iPhoneInput.h).
//
// Lifetime: created and opened by input start-up when the player settings
// enable the native back ends, closed and deleted by input shutdown. Open
// registers, in this order: the game controllers already connected, the
// sensors, the hardware keyboard, the touchscreen, the pen (only where stylus
// touch is supported) and the on-screen keyboard; device ids follow that
// order. Close removes sensors and controllers; the touchscreen and the
// keyboards stay registered.
//
// Ownership: the platform object is the caller's and must outlive the layer.
// Threads: main thread only (the host's callbacks, the notification and
// sensor handlers on the main queue); the events go to the queue's
// main-thread buffer.
#include "Modules/Input/InputSystemState.h"
#include "PlatformDependent/iPhonePlayer/NewInput/NewInputDeviceStates.h"
#include "PlatformDependent/iPhonePlayer/iPhoneInput.h"
#include "Runtime/Containers/CoreString.h"
#include "Runtime/Logging/LabelledStlAllocator.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <cstdint>
#include <map>

namespace iphone
{
    // Elements of a game controller's gamepad profile.
    enum GameControllerElement
    {
        kElementDpad,
        kElementLeftThumbstick,
        kElementRightThumbstick,
        kElementLeftThumbstickButton,
        kElementRightThumbstickButton,
        kElementButtonMenu,
        kElementButtonOptions,
        kElementButtonA,
        kElementButtonX,
        kElementButtonB,
        kElementButtonY,
        kElementLeftShoulder,
        kElementRightShoulder,
        kElementLeftTrigger,
        kElementRightTrigger,
        kElementCount,
    };

    struct GameControllerInfo
    {
        // Stable while the controller stays connected.
        const void* identity = nullptr;
        // Empty: the controller has no vendor name.
        core::string vendorName;
        bool extendedProfile = false;
        bool standardProfile = false;
        // Optional elements of the extended profile.
        bool hasThumbstickButtons = false;
        bool hasMenuButton = false;
        bool hasOptionsButton = false;
    };

    // What an element reports when its value changes: a button's pressed
    // state and value, a directional pad's four buttons, a stick's axes.
    struct GameControllerElementValue
    {
        bool pressed = false;
        float value = 0.0f;
        bool up = false, down = false, left = false, right = false;
        float x = 0.0f, y = 0.0f;
    };

    enum MotionStream
    {
        kStreamAccelerometer,
        kStreamGyroscope,
        kStreamDeviceMotion,
        kStreamCount,
    };

    class NewInputPlatform
    {
    public:
        virtual ~NewInputPlatform() = default;
        // False when the game-controller framework cannot be loaded.
        virtual bool LoadGameControllerFramework() = 0;
        virtual void GetConnectedControllers(dynamic_array<GameControllerInfo>& out) = 0;
        virtual bool IsMotionStreamAvailable(MotionStream stream) = 0;
        virtual void StartMotionUpdates(MotionStream stream) = 0;
        virtual void StopMotionUpdates(MotionStream stream) = 0;
        // Seconds.
        virtual double GetMotionUpdateInterval(MotionStream stream) = 0;
        virtual void SetMotionUpdateInterval(MotionStream stream, double seconds) = 0;
        // The system uptime that event timestamps count.
        virtual double GetSystemUptime() = 0;
    };

    class NewInput
    {
    public:
        enum
        {
            kMaxEngineKeyCode = 310,
            kTouchEventSize = 60,
            kKeyboardEventSize = 40,
        };

        NewInput(InputSystemState& state, NewInputPlatform& platform);
        ~NewInput();
        NewInput(const NewInput&) = delete;
        NewInput& operator=(const NewInput&) = delete;

        bool Open();
        void Close();

        void ProcessTouches(const HostTouch* touches, int count);
        // An engine key code (0-310) down or up; unmapped codes change nothing.
        void ProcessKeyEvent(int keyCode, bool pressed);
        // The UTF-16 units of a hardware key command's input, in order.
        void ProcessKeyboardCommand(const uint16_t* units, int count);
        // UTF-8 text.
        void ScreenKeyboardOnCompositionText(const core::string& text);
        // 0 visible, 1 done, 2 cancelled, 3 lost focus.
        void ScreenKeyboardOnStatusChange(int status);
        void ScreenKeyboardOnLayoutChange(const core::string& layout);

        // The game-controller notifications (connect and disconnect).
        void RefreshGameControllers();
        void OnGameControllerElementChanged(const void* controller, GameControllerElement element, const GameControllerElementValue& value);
        // Sensor updates (the motion manager's handlers).
        void OnAccelerometerSample(float x, float y, float z, double timestamp);
        void OnGyroscopeSample(float x, float y, float z, double timestamp);
        void OnDeviceMotionSample(const float userAcceleration[3], const float attitude[4], const float gravity[3], double timestamp);

        // The event clock value of an iOS event timestamp.
        double iOSEventTimeToZeltoTime(double iosTime) const;

        int GetTouchscreenId() const { return m_TouchscreenId; }
        int GetPenId() const { return m_PenId; }
        int GetKeyboardId() const { return m_KeyboardId; }
        int GetScreenKeyboardId() const { return m_ScreenKeyboardId; }
        // 0 when the sensor is absent.
        int GetSensorDeviceId(uint32_t stateFormat) const;
        int GetGameControllerId(const void* controller) const;
        size_t GetGameControllerCount() const { return m_Controllers.size(); }
        // The callbacks of a sensor or the on-screen keyboard (null for other
        // devices).
        InputDeviceCallbacks* GetDeviceCallbacks(int deviceId) const;
        // Engine key code -> new-input key code (0: unmapped).
        int MapKey(int engineKeyCode) const;
        const core::string& GetKeyboardLayout() const { return m_KeyboardLayout; }
        const core::string& GetCompositionText() const { return m_Composition; }

        // Touch ids: stable from began to ended or cancelled, never 0.
        bool AllocateTouch(const void* touch, int32_t& id);
        bool FindTouch(const void* touch, int32_t& id) const;
        bool FreeTouch(const void* touch, int32_t& id);
        void SetNextTouchIdForTests(int32_t next) { m_NextTouchId = uint32_t(next); }

    private:
        class SensorDevice;
        class MotionDevice;
        class KeyboardCallbacks;
        struct ElementMapping
        {
            int32_t kind;  // 0 button, 1 directional pad, 3 stick
            int32_t index;
        };
        struct GameControllerData
        {
            GameControllerInfo info;
            int deviceId;
            StateInputEventData<GameControllerInputState> state;
            ElementMapping elements[kElementCount];
            bool seen;
        };

        void InitializeGameControllers();
        void ShutdownGameControllers();
        void InitializeSensors();
        void ShutdownSensors();
        void InitializeKeyboard();
        void CreateStylusDevice();
        void InitializeOnScreenKeyboard();
        void SetEventHandlers(GameControllerData& data);
        void ProcessStylus(const HostTouch& touch);
        void QueueText(uint16_t unit);
        double Now() const { return GetInputEventTimeNow(); }

        InputSystemState& m_State;
        NewInputPlatform& m_Platform;
        uint32_t m_NextTouchId = 0;
        int m_TouchscreenId = 0;
        std::map<const void*, int32_t, std::less<const void*>, LabelledStlAllocator<std::pair<const void* const, int32_t>, kMemInputId> > m_TouchMap;
        int m_PenId = 0;
        StateInputEventData<PenInputState> m_PenState;
        int m_KeyboardId = 0;
        int m_ScreenKeyboardId = -1;
        core::string m_Composition;
        core::string m_KeyboardLayout;
        int32_t m_KeyMap[kMaxEngineKeyCode + 1] = {};
        StateInputEventData<KeyboardInputState> m_KeyboardState;
        dynamic_array<GameControllerData*> m_Controllers;
        bool m_ControllerFrameworkLoaded = false;
        SensorDevice* m_Accelerometer = nullptr;
        SensorDevice* m_Gyroscope = nullptr;
        MotionDevice* m_Motion = nullptr;
        KeyboardCallbacks* m_KeyboardCallbacks = nullptr;
    };

    // The layer input start-up created, or null.
    NewInput* GetNewInput();
    // Creates and opens the layer over the process-wide queue and the
    // installed platform (no platform installed: nothing is created).
    void CreateNewInput();
    void DestroyNewInput();
    void SetNewInputPlatform(NewInputPlatform* platform);
}
