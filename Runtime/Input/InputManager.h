#pragma once
// InputManager: the engine's polled input state, a global game manager
// (context slot 1) whose only setting is its list of virtual axes
// ("m_Axes"). It holds which keys are down, went down or went up this frame
// (keyboard keys, mouse buttons and joystick buttons share one space of 670
// key codes; 0 is no key), the mouse position and motion, 16 joysticks of 28
// axes (slot 0 combines them), the characters typed this frame, and the
// virtual axes that turn keys, mouse motion or joystick axes into smoothed
// values between -1 and 1. It also carries the quit and unload requests the
// host-facing frame call reads.
//
// Per frame: the platform writes keys, joysticks and the mouse between
// frames; ProcessInput updates the axes early in the frame (with the active
// clock's delta time); InputEndFrame clears the per-frame state at its end.
// Key and joystick writes outside the ranges, and writes of key code 0 (no
// key), are ignored.
//
// The key names (KeyToString, StringToKey) are a class-level table built when
// the class is registered (or on first use) and freed at class clean-up.
//
// Threads: main thread only; no locks.
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Containers/CoreString.h"
#include "Runtime/Geometry/dynamic_bitset.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <cstdint>

class InputManager;

struct InputAxis
{
    enum Type : int32_t
    {
        kKeyOrMouseButton = 0,
        kMouseMovement = 1,
        kJoystickAxis = 2,
    };
    enum { kClassVersion = 3 };

    InputAxis();
    explicit InputAxis(const char* name);

    const core::string& GetName() const { return m_Name; }
    void SetName(const core::string& name);
    // 32-bit FNV-1a of the name's bytes.
    uint32_t GetNameHash() const { return m_NameHash; }

    // One frame's update with `deltaTime` seconds.
    void Update(const InputManager& input, float deltaTime);

    core::string m_Name;
    uint32_t m_NameHash;
    core::string descriptiveName;
    core::string descriptiveNegativeName;
    int32_t positiveButton = 0;
    int32_t negativeButton = 0;
    int32_t altPositiveButton = 0;
    int32_t altNegativeButton = 0;
    // Joystick slot of a joystick axis; 0 = all joysticks combined.
    int32_t joyNum = 0;
    int32_t type = kKeyOrMouseButton;
    float value = 0.0f;
    float rawValue = 0.0f;
    int32_t axis = 0;
    float gravity = 0.0f;
    float dead = 0.001f;
    float sensitivity = 0.1f;
    bool snap = false;
    bool invert = false;

    static const char* GetTypeString() { return "InputAxis"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

uint32_t InputAxisNameHash(const char* bytes, size_t length);

class InputManager : public GlobalGameManager
{
    ZELTO_DECLARE_OBJECT(InputManager, GlobalGameManager)
public:
    enum
    {
        kKeyCount = 670,
        kMouseButtonKey0 = 323,
        kFirstJoystickButtonKey = 330,
        kJoystickSlots = 17,
        kJoystickAxes = 28,
        kJoystickButtons = 20,
        kClassVersion = 2,
    };

    InputManager(MemLabelId label, ObjectCreationMode mode);
    ~InputManager() override;

    // Class-level set-up at type registration: the key-name map.
    static void InitializeClass();
    static void CleanupClass();

    // The per-frame axis update (not while the legacy input is disabled).
    void ProcessInput();
    // Clears the per-frame sets, the mouse delta and the input string.
    void InputEndFrame();
    // Every axis value, all key sets, all joystick axes and the mouse delta
    // to zero.
    void ResetInputAxes();
    void CheckConsistency() override;
    // Empties the axes, then the default table.
    void Reset() override;
    void MakeDefault();

    void SetKeyState(int key, bool down);
    bool GetKey(int key) const { return m_KeyDown.test(size_t(key)); }
    bool GetKeyDown(int key) const { return m_KeyPressedThisFrame.test(size_t(key)); }
    bool GetKeyUp(int key) const { return m_KeyReleasedThisFrame.test(size_t(key)); }
    // Down now or pressed this frame (a press and release within one frame
    // still counts).
    bool IsKeyActive(int key) const { return GetKey(key) || GetKeyDown(key); }

    void SetJoystickPosition(int joystick, int axis, float value);
    // 0 for a slot or axis out of range.
    float GetJoystickPosition(int joystick, int axis) const;

    // x, y, horizontal scroll, vertical scroll.
    float GetMouseDelta(int component) const { return component >= 0 && component < 4 ? m_MouseDelta[component] : 0.0f; }
    void SetMouseDelta(int component, float value)
    {
        if (component >= 0 && component < 4)
            m_MouseDelta[component] = value;
    }
    // Pixels, origin bottom-left.
    float GetMousePositionX() const { return m_MousePosition[0]; }
    float GetMousePositionY() const { return m_MousePosition[1]; }
    void SetMousePosition(float x, float y)
    {
        m_MousePosition[0] = x;
        m_MousePosition[1] = y;
    }

    const core::string& GetInputString() const { return m_InputString; }
    void AppendInputString(char character) { m_InputString.push_back(character); }

    bool GetTextFieldInput() const { return m_TextFieldInput; }
    void SetTextFieldInput(bool focused) { m_TextFieldInput = focused; }
    bool ShouldQuit() const { return m_QuitRequested; }
    void SetShouldQuit(bool quit) { m_QuitRequested = quit; }
    bool ShouldUnload() const { return m_UnloadRequested; }
    void SetShouldUnload(bool unload) { m_UnloadRequested = unload; }
    bool GetSimulateMouseWithTouches() const { return m_MouseFromTouches; }
    void SetSimulateMouseWithTouches(bool simulate) { m_MouseFromTouches = simulate; }

    dynamic_array<InputAxis>& GetAxes() { return m_Axes; }
    const dynamic_array<InputAxis>& GetAxes() const { return m_Axes; }
    // The value of largest magnitude among the axes of that name (0 when
    // none has it).
    float GetAxis(const char* name) const;
    float GetAxisRaw(const char* name) const;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

private:
    dynamic_array<InputAxis> m_Axes;
    dynamic_bitset_base m_KeyDown;
    dynamic_bitset_base m_KeyPressedThisFrame;
    dynamic_bitset_base m_KeyReleasedThisFrame;
    float m_MouseDelta[4] = {};
    float m_MousePosition[2] = {};
    float m_Joysticks[kJoystickSlots][kJoystickAxes] = {};
    core::string m_InputString;
    bool m_TextFieldInput = false;
    bool m_UnloadRequested = false;
    bool m_QuitRequested = false;
    bool m_MouseFromTouches = true;
};

// Appends the three GUI axes ("Submit" twice, "Cancel").
void AddGUIAxes(dynamic_array<InputAxis>& axes);

// Names of the 670 key codes. Unknown and empty names map to 0; codes out
// of range have the empty name.
int StringToKey(const core::string& name);
int StringToKey(const char* name);
const core::string& KeyToString(int key);
// 330 + 20 x joystick + button for joystick 0-16 and button 0-19, else 0.
int JoystickButtonToKey(int joystick, int button);

// The player settings' switch that turns the legacy input manager off
// ("disableOldInputManagerSupport"); the player settings set it when they
// load, and ProcessInput does nothing while it is set.
bool IsLegacyInputManagerDisabled();
void SetLegacyInputManagerDisabled(bool disabled);

InputManager* GetInputManagerPtr();
InputManager& GetInputManager();
