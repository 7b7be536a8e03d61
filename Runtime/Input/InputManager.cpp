#include "Runtime/Input/InputManager.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/ObjectSerialize.h"
#include "Runtime/Logging/LabelledStlAllocator.h"
#include "Runtime/Misc/TimeManager.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <type_traits>

// Key buttons are stored by name, so files stay readable when codes move.
template<class TransferFunction>
static void TransferKeyName(TransferFunction& transfer, int32_t& key, const char* name)
{
    core::string text;
    if constexpr (!TransferFunction::IsReading())
        text = KeyToString(key);
    if (TransferString(transfer, text, name) && TransferFunction::IsReading())
        key = StringToKey(text);
}

template<class TransferFunction>
void InputAxis::Transfer(TransferFunction& transfer)
{
    transfer.SetVersion(kClassVersion);
    TransferString(transfer, m_Name, "m_Name");
    m_NameHash = InputAxisNameHash(m_Name.data(), m_Name.size());
    TransferString(transfer, descriptiveName, "descriptiveName");
    TransferString(transfer, descriptiveNegativeName, "descriptiveNegativeName");
    TransferKeyName(transfer, negativeButton, "negativeButton");
    TransferKeyName(transfer, positiveButton, "positiveButton");
    TransferKeyName(transfer, altNegativeButton, "altNegativeButton");
    TransferKeyName(transfer, altPositiveButton, "altPositiveButton");
    transfer.Transfer(gravity, "gravity");
    transfer.Transfer(dead, "dead");
    transfer.Transfer(sensitivity, "sensitivity");
    transfer.Transfer(snap, "snap");
    transfer.Transfer(invert, "invert");
    transfer.Align();
    transfer.Transfer(type, "type");
    transfer.Transfer(axis, "axis");
    transfer.Transfer(joyNum, "joyNum");
}

template<class TransferFunction>
void InputManager::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(kClassVersion);
    transfer.Transfer(m_Axes, "m_Axes");
    transfer.Align();
    if constexpr (std::is_same_v<TransferFunction, SafeBinaryRead>)
        if (transfer.IsVersionSmallerOrEqual(1))
            AddGUIAxes(m_Axes);
}

ZELTO_IMPLEMENT_OBJECT_SERIALIZE(InputManager)
ZELTO_REGISTER_CLASS(InputManager, "InputManager", "", 13, kTypeHasInitializeClass | kTypeHasCleanupClass)

namespace
{
    bool s_LegacyInputDisabled = false;

    typedef std::map<core::string, int, std::less<core::string>, LabelledStlAllocator<std::pair<const core::string, int>, kMemInputId> > KeyNameMap;

    struct KeyNames
    {
        core::string names[InputManager::kKeyCount];
        KeyNameMap* map = nullptr;
        int firstJoystickButton = 0;
    };
    KeyNames& GetKeyNames()
    {
        static KeyNames s_Names;
        return s_Names;
    }

    void SetName(int code, const char* name)
    {
        GetKeyNames().names[code] = name;
    }

    void FillKeyNameTable()
    {
        char text[32];
        SetName(8, "backspace");
        SetName(9, "tab");
        SetName(12, "clear");
        SetName(13, "return");
        SetName(19, "pause");
        SetName(27, "escape");
        SetName(32, "space");
        for (int c = 33; c <= 126; ++c)
        {
            if (c >= 65 && c <= 90)
                continue;
            text[0] = char(c);
            text[1] = 0;
            SetName(c, text);
        }
        SetName(127, "delete");
        for (int i = 0; i < 96; ++i)
        {
            std::snprintf(text, sizeof(text), "world %d", i);
            SetName(160 + i, text);
        }
        for (int i = 0; i < 10; ++i)
        {
            std::snprintf(text, sizeof(text), "[%d]", i);
            SetName(256 + i, text);
        }
        const char* const keypad[] = {"[.]", "[/]", "[*]", "[-]", "[+]", "enter", "equals", "up", "down", "right", "left",
                                      "insert", "home", "end", "page up", "page down"};
        for (int i = 0; i < 16; ++i)
            SetName(266 + i, keypad[i]);
        for (int i = 0; i < 15; ++i)
        {
            std::snprintf(text, sizeof(text), "f%d", i + 1);
            SetName(282 + i, text);
        }
        const char* const modifiers[] = {"numlock", "caps lock", "scroll lock", "right shift", "left shift", "right ctrl",
                                         "left ctrl", "right alt", "left alt", "right cmd", "left cmd", "left super",
                                         "right super", "alt gr", "compose", "help", "print screen", "sys req", "break",
                                         "menu", "power", "euro", "undo"};
        for (int i = 0; i < 23; ++i)
            SetName(300 + i, modifiers[i]);
        for (int i = 0; i < 7; ++i)
        {
            std::snprintf(text, sizeof(text), "mouse %d", i);
            SetName(323 + i, text);
        }
        for (int i = 0; i < 20; ++i)
        {
            std::snprintf(text, sizeof(text), "joystick button %d", i);
            SetName(330 + i, text);
        }
        for (int joystick = 1; joystick <= 16; ++joystick)
            for (int button = 0; button < 20; ++button)
            {
                std::snprintf(text, sizeof(text), "joystick %d button %d", joystick, button);
                SetName(330 + 20 * joystick + button, text);
            }
    }

    void SetupKeyNameMapping()
    {
        KeyNames& table = GetKeyNames();
        if (table.map != nullptr)
            return;
        FillKeyNameTable();
        table.map = ZELTO_NEW(KeyNameMap, kMemInput)();
        for (int code = 0; code < InputManager::kKeyCount; ++code)
            table.map->emplace(table.names[code], code);
        table.firstJoystickButton = (*table.map)["joystick button 0"];
    }

    InputAxis MakeAxis(const char* name, int type, int axis, const char* positive, const char* negative, const char* altPositive,
                       const char* altNegative, float gravity, float dead, float sensitivity, bool snap, bool invert)
    {
        InputAxis result(name);
        result.type = type;
        result.axis = axis;
        result.positiveButton = StringToKey(positive);
        result.negativeButton = StringToKey(negative);
        result.altPositiveButton = StringToKey(altPositive);
        result.altNegativeButton = StringToKey(altNegative);
        result.gravity = gravity;
        result.dead = dead;
        result.sensitivity = sensitivity;
        result.snap = snap;
        result.invert = invert;
        return result;
    }
}

uint32_t InputAxisNameHash(const char* bytes, size_t length)
{
    uint32_t hash = 2166136261u;
    for (size_t i = 0; i < length; ++i)
    {
        hash ^= uint8_t(bytes[i]);
        hash *= 16777619u;
    }
    return hash;
}

InputAxis::InputAxis() : m_NameHash(InputAxisNameHash("", 0))
{
}

InputAxis::InputAxis(const char* name) : m_Name(name), m_NameHash(InputAxisNameHash(name, std::strlen(name)))
{
}

void InputAxis::SetName(const core::string& name)
{
    m_Name = name;
    m_NameHash = InputAxisNameHash(m_Name.data(), m_Name.size());
}

void InputAxis::Update(const InputManager& input, float deltaTime)
{
    if (invert)
        value = -value;
    switch (type)
    {
        case kKeyOrMouseButton:
        {
            const bool pos = input.IsKeyActive(positiveButton) || input.IsKeyActive(altPositiveButton);
            const bool neg = input.IsKeyActive(negativeButton) || input.IsKeyActive(altNegativeButton);
            rawValue = 0.0f;
            if (pos && neg)
                break;
            if (pos)
            {
                if (snap && value < 0.0f)
                    value = 0.0f;
                else
                {
                    value += deltaTime * sensitivity;
                    if (value < 0.0f)
                        value += deltaTime * gravity;
                }
                value = value < 1.0f ? value : 1.0f;
                rawValue = 1.0f;
            }
            else if (neg)
            {
                if (snap && value > 0.0f)
                    value = 0.0f;
                else
                {
                    value -= deltaTime * sensitivity;
                    if (value > 0.0f)
                        value -= deltaTime * gravity;
                }
                value = value > -1.0f ? value : -1.0f;
                rawValue = -1.0f;
            }
            else if (gravity != 0.0f)
            {
                const float step = gravity * deltaTime;
                if (value > 0.0f)
                    value = value - step > 0.0f ? value - step : 0.0f;
                else if (value < 0.0f)
                    value = value + step < 0.0f ? value + step : 0.0f;
            }
            break;
        }
        case kMouseMovement:
        {
            const int component = axis == 0 ? 0 : axis == 1 ? 1 : axis == 3 ? 2 : 3;
            rawValue = input.GetMouseDelta(component);
            value = sensitivity * rawValue;
            break;
        }
        case kJoystickAxis:
        {
            rawValue = input.GetJoystickPosition(joyNum, axis);
            const float v = rawValue * sensitivity;
            if (v > 1.0f)
                value = 1.0f;
            else if (v < -1.0f)
                value = -1.0f;
            else if (-dead < v && v < dead)
                value = 0.0f;
            else if (dead >= 1.0f)
                // The whole range is dead zone: nothing left to rescale.
                value = 0.0f;
            else
                value = (v > 0.0f ? 1.0f : -1.0f) * (std::fabs(v) - dead) / (1.0f - dead);
            break;
        }
        default:
            return;
    }
    if (invert)
    {
        value = -value;
        rawValue = -rawValue;
    }
}

InputManager::InputManager(MemLabelId label, ObjectCreationMode mode)
    : GlobalGameManager(label, mode), m_Axes(kMemInput), m_KeyDown(kKeyCount, kMemInput), m_KeyPressedThisFrame(kKeyCount, kMemInput),
      m_KeyReleasedThisFrame(kKeyCount, kMemInput)
{
    MakeDefault();
}

InputManager::~InputManager() = default;

void InputManager::InitializeClass()
{
    SetupKeyNameMapping();
}

void InputManager::CleanupClass()
{
    KeyNames& table = GetKeyNames();
    if (table.map != nullptr)
    {
        ZELTO_DELETE(table.map, kMemInput);
        table.map = nullptr;
    }
}

void InputManager::ProcessInput()
{
    if (IsLegacyInputManagerDisabled())
        return;
    for (int axis = 0; axis < kJoystickAxes; ++axis)
    {
        float combined = 0.0f;
        for (int slot = 1; slot < kJoystickSlots; ++slot)
            if (std::fabs(m_Joysticks[slot][axis]) > std::fabs(combined))
                combined = m_Joysticks[slot][axis];
        m_Joysticks[0][axis] = combined;
    }
    const float deltaTime = GetTimeManager().GetDeltaTime();
    for (InputAxis& axis : m_Axes)
        axis.Update(*this, deltaTime);
}

void InputManager::InputEndFrame()
{
    for (int key = 0; key < kKeyCount; ++key)
    {
        m_KeyPressedThisFrame.set(size_t(key), false);
        m_KeyReleasedThisFrame.set(size_t(key), false);
    }
    for (float& delta : m_MouseDelta)
        delta = 0.0f;
    m_InputString.clear();
}

void InputManager::ResetInputAxes()
{
    for (InputAxis& axis : m_Axes)
        axis.value = 0.0f;
    for (int key = 0; key < kKeyCount; ++key)
    {
        m_KeyDown.set(size_t(key), false);
        m_KeyPressedThisFrame.set(size_t(key), false);
        m_KeyReleasedThisFrame.set(size_t(key), false);
    }
    for (auto& joystick : m_Joysticks)
        for (float& value : joystick)
            value = 0.0f;
    for (float& delta : m_MouseDelta)
        delta = 0.0f;
}

void InputManager::CheckConsistency()
{
    ResetInputAxes();
}

void InputManager::Reset()
{
    Super::Reset();
    m_Axes.clear();
    MakeDefault();
}

void InputManager::MakeDefault()
{
    m_Axes.push_back(MakeAxis("Horizontal", 0, 0, "right", "left", "d", "a", 3, 0.001f, 3, true, false));
    m_Axes.push_back(MakeAxis("Vertical", 0, 0, "up", "down", "w", "s", 3, 0.001f, 3, true, false));
    m_Axes.push_back(MakeAxis("Fire1", 0, 0, "left ctrl", "", "mouse 0", "", 1000, 0.001f, 1000, false, false));
    m_Axes.push_back(MakeAxis("Fire2", 0, 0, "left alt", "", "mouse 1", "", 1000, 0.001f, 1000, false, false));
    m_Axes.push_back(MakeAxis("Fire3", 0, 0, "left shift", "", "mouse 2", "", 1000, 0.001f, 1000, false, false));
    m_Axes.push_back(MakeAxis("Jump", 0, 0, "space", "", "", "", 1000, 0.001f, 1000, false, false));
    m_Axes.push_back(MakeAxis("Mouse X", 1, 0, "", "", "", "", 0, 0, 0.1f, false, false));
    m_Axes.push_back(MakeAxis("Mouse Y", 1, 1, "", "", "", "", 0, 0, 0.1f, false, false));
    m_Axes.push_back(MakeAxis("Mouse ScrollWheel", 1, 2, "", "", "", "", 0, 0, 0.1f, false, false));
    m_Axes.push_back(MakeAxis("Horizontal", 2, 0, "", "", "", "", 0, 0.19f, 1, false, false));
    m_Axes.push_back(MakeAxis("Vertical", 2, 1, "", "", "", "", 0, 0.19f, 1, false, true));
    m_Axes.push_back(MakeAxis("Fire1", 0, 0, "joystick button 0", "", "", "", 1000, 0.001f, 1000, false, false));
    m_Axes.push_back(MakeAxis("Fire2", 0, 0, "joystick button 1", "", "", "", 1000, 0.001f, 1000, false, false));
    m_Axes.push_back(MakeAxis("Fire3", 0, 0, "joystick button 2", "", "", "", 1000, 0.001f, 1000, false, false));
    m_Axes.push_back(MakeAxis("Jump", 0, 0, "joystick button 3", "", "", "", 1000, 0.001f, 1000, false, false));
    AddGUIAxes(m_Axes);
}

void AddGUIAxes(dynamic_array<InputAxis>& axes)
{
    axes.push_back(MakeAxis("Submit", 0, 0, "return", "", "joystick button 0", "", 1000, 0.001f, 1000, false, false));
    axes.push_back(MakeAxis("Submit", 0, 0, "enter", "", "space", "", 1000, 0.001f, 1000, false, false));
    axes.push_back(MakeAxis("Cancel", 0, 0, "escape", "", "joystick button 1", "", 1000, 0.001f, 1000, false, false));
}

void InputManager::SetKeyState(int key, bool down)
{
    // Code 0 is "no key": every axis without a button names it, so holding it
    // would drive them all.
    if (key <= 0 || key >= kKeyCount)
        return;
    const size_t bit = size_t(key);
    if (down)
    {
        if (!m_KeyDown.test(bit))
            m_KeyPressedThisFrame.set(bit);
        m_KeyDown.set(bit);
    }
    else
    {
        if (m_KeyDown.test(bit))
            m_KeyReleasedThisFrame.set(bit);
        m_KeyDown.set(bit, false);
    }
}

void InputManager::SetJoystickPosition(int joystick, int axis, float value)
{
    if (joystick < 0 || joystick >= kJoystickSlots || axis < 0 || axis >= kJoystickAxes)
        return;
    m_Joysticks[joystick][axis] = value;
}

float InputManager::GetJoystickPosition(int joystick, int axis) const
{
    if (joystick < 0 || joystick >= kJoystickSlots || axis < 0 || axis >= kJoystickAxes)
        return 0.0f;
    return m_Joysticks[joystick][axis];
}

float InputManager::GetAxis(const char* name) const
{
    float result = 0.0f;
    for (const InputAxis& axis : m_Axes)
        if (axis.m_Name == name && std::fabs(axis.value) > std::fabs(result))
            result = axis.value;
    return result;
}

float InputManager::GetAxisRaw(const char* name) const
{
    float result = 0.0f;
    for (const InputAxis& axis : m_Axes)
        if (axis.m_Name == name && std::fabs(axis.rawValue) > std::fabs(result))
            result = axis.rawValue;
    return result;
}

int StringToKey(const core::string& name)
{
    if (name.empty())
        return 0;
    SetupKeyNameMapping();
    const KeyNameMap& map = *GetKeyNames().map;
    auto it = map.find(name);
    return it != map.end() ? it->second : 0;
}

int StringToKey(const char* name)
{
    if (name == nullptr || name[0] == 0)
        return 0;
    return StringToKey(core::string(name));
}

const core::string& KeyToString(int key)
{
    static const core::string s_Empty;
    if (key < 0 || key >= InputManager::kKeyCount)
        return s_Empty;
    SetupKeyNameMapping();
    return GetKeyNames().names[key];
}

int JoystickButtonToKey(int joystick, int button)
{
    if (joystick < 0 || joystick >= InputManager::kJoystickSlots || button < 0 || button >= InputManager::kJoystickButtons)
        return 0;
    return InputManager::kFirstJoystickButtonKey + InputManager::kJoystickButtons * joystick + button;
}

bool IsLegacyInputManagerDisabled()
{
    return s_LegacyInputDisabled;
}

void SetLegacyInputManagerDisabled(bool disabled)
{
    s_LegacyInputDisabled = disabled;
}

InputManager* GetInputManagerPtr()
{
    return static_cast<InputManager*>(GetManagerPtrFromContext(ManagerContext::kInputManager));
}

InputManager& GetInputManager()
{
    return *GetInputManagerPtr();
}
