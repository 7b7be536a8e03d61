/*
 * Turns the features of XR controllers into legacy joystick axes and key states. When a device
 * connects, its features are looked up by usage in tables hashed once, and the matches are kept as
 * a list per device; each dynamic update walks those lists, reads the current values and writes
 * them to the input manager with no further lookup. Button states of all devices also meet in a
 * two-slot buffer, so the keys of joystick 0 are written only on a change. The lists hold feature
 * indexes and a device pointer, so they must be rebuilt when a device's configuration changes.
 */
#include "Modules/XR/XRInputManager.h"

#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Core/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/Core/RuntimeStatic.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Input/VirtualJoystickManager.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

namespace
{
    // The type is a ZeltoXRInputFeatureType value: 1 binary, 3 one axis, 4 two axes. The index is
    // a button number in binary rows and an axis number in the others, so button 12 and axis 12
    // are separate targets. Binary rows must stay below kButtonCount because DynamicUpdate indexes
    // m_ButtonStates with them.
    struct HandEntry
    {
        const char* usage;
        uint32_t type;
        int index, second;
        // Negates the second axis: the left Primary2DAxis at (0.5, 1.0) writes 0.5 to axis 0 and
        // -1.0 to axis 1.
        bool invert;
        // Zero keeps the row out of the combined trigger axis.
        float scale;
    };
    // Left and right hand, entry for entry.
    constexpr HandEntry kLeftHand[XRInputManager::kHandMappingCount] = {
        {"Primary2DAxis", 4, 0, 1, true, 0}, {"DPad", 4, 5, 6, false, 0}, {"Trigger", 3, 8, -1, false, -1.0f},
        {"Grip", 3, 10, -1, false, 0}, {"IndexTouch", 3, 12, -1, false, 0}, {"ThumbTouch", 3, 14, -1, false, 0},
        {"Secondary2DAxis", 4, 16, 17, true, 0}, {"IndexFinger", 3, 20, -1, false, 0}, {"MiddleFinger", 3, 22, -1, false, 0},
        {"RingFinger", 3, 24, -1, false, 0}, {"PinkyFinger", 3, 26, -1, false, 0}, {"PrimaryButton", 1, 2, -1, false, 0},
        {"PrimaryTouch", 1, 12, -1, false, 0}, {"SecondaryButton", 1, 3, -1, false, 0}, {"SecondaryTouch", 1, 13, -1, false, 0},
        {"GripButton", 1, 4, -1, false, 0}, {"TriggerButton", 1, 14, -1, false, 0}, {"MenuButton", 1, 6, -1, false, 0},
        {"Primary2DAxisClick", 1, 8, -1, false, 0}, {"Primary2DAxisTouch", 1, 16, -1, false, 0}, {"Thumbrest", 1, 18, -1, false, 0},
        {"2DAxisClick", 1, 8, -1, false, 0}, {"2DAxisTouch", 1, 16, -1, false, 0},
    };
    // Two usages may share a number, as Primary2DAxisClick and 2DAxisClick do with button 9, so
    // either hint works. Both tables must fill all kHandMappingCount rows, or InitInputMappings
    // would be handed a null usage.
    constexpr HandEntry kRightHand[XRInputManager::kHandMappingCount] = {
        {"Primary2DAxis", 4, 3, 4, true, 0}, {"DPad", 4, 5, 6, false, 0}, {"Trigger", 3, 9, -1, false, 1.0f},
        {"Grip", 3, 11, -1, false, 0}, {"IndexTouch", 3, 13, -1, false, 0}, {"ThumbTouch", 3, 15, -1, false, 0},
        {"Secondary2DAxis", 4, 18, 19, true, 0}, {"IndexFinger", 3, 21, -1, false, 0}, {"MiddleFinger", 3, 23, -1, false, 0},
        {"RingFinger", 3, 25, -1, false, 0}, {"PinkyFinger", 3, 27, -1, false, 0}, {"PrimaryButton", 1, 0, -1, false, 0},
        {"PrimaryTouch", 1, 10, -1, false, 0}, {"SecondaryButton", 1, 1, -1, false, 0}, {"SecondaryTouch", 1, 11, -1, false, 0},
        {"GripButton", 1, 5, -1, false, 0}, {"TriggerButton", 1, 15, -1, false, 0}, {"MenuButton", 1, 7, -1, false, 0},
        {"Primary2DAxisClick", 1, 9, -1, false, 0}, {"Primary2DAxisTouch", 1, 17, -1, false, 0}, {"Thumbrest", 1, 19, -1, false, 0},
        {"2DAxisClick", 1, 9, -1, false, 0}, {"2DAxisTouch", 1, 17, -1, false, 0},
    };

    // The usage ids of the tables, hashed once at runtime initialisation.
    struct InputMappings
    {
        XRInputFeatureUsageId buttons[XRInputManager::kButtonCount];
        XRInputFeatureUsageId axes[XRInputManager::kAxisCount];
        XRInputFeatureUsageId left[XRInputManager::kHandMappingCount];
        XRInputFeatureUsageId right[XRInputManager::kHandMappingCount];
    };
    InputMappings* g_InputMappings = nullptr;

    RegisterRuntimeInitializeAndCleanup s_InputMappingsRegistrar(&InitInputMappings, &CleanupInputMappings, 0);
    RuntimeStatic<XRInputManager> s_XRInputManager(kMemVR, 16, "XR", "XRInputManager", 0);

    const InputMappings& Mappings()
    {
        // A manager built before the registrar ran (first use) still finds
        // its tables.
        if (g_InputMappings == nullptr)
            InitInputMappings(nullptr);
        return *g_InputMappings;
    }
}

void InitInputMappings(void*)
{
    // The registrar and Mappings() can each get here first; the later call must keep the existing
    // tables, or they would leak.
    if (g_InputMappings != nullptr)
        return;
    g_InputMappings = ZELTO_NEW(InputMappings, kMemVR)();
    char name[16];
    for (int n = 0; n < XRInputManager::kButtonCount; ++n)
    {
        std::snprintf(name, sizeof(name), "ButtonId%d", n);
        g_InputMappings->buttons[n] = XRInputFeatureUsageId(name);
    }
    for (int n = 0; n < XRInputManager::kAxisCount; ++n)
    {
        // Usages count from 1 but axes from 0: AxisId1 is stored at 0 and drives axis 0, AxisId28
        // is stored at 27.
        std::snprintf(name, sizeof(name), "AxisId%d", n + 1);
        g_InputMappings->axes[n] = XRInputFeatureUsageId(name);
    }
    for (int i = 0; i < XRInputManager::kHandMappingCount; ++i)
    {
        g_InputMappings->left[i] = XRInputFeatureUsageId(kLeftHand[i].usage);
        g_InputMappings->right[i] = XRInputFeatureUsageId(kRightHand[i].usage);
    }
}

void CleanupInputMappings(void*)
{
    ZELTO_DELETE(g_InputMappings, kMemVR);
}

XRInputManager::XRInputManager() : m_DeviceMappings(kMemVR)
{
    OnReset();
    // The base constructor has already subscribed this object, but devices registered earlier are
    // not announced again, so they are replayed here. It has to happen in this constructor,
    // because this class's OnDeviceConnected is not yet in force while the base is being built.
    ConnectExistingDevices();
}

XRInputManager::~XRInputManager() = default;

XRInputManager* XRInputManager::GetIfInitialized()
{
    return s_XRInputManager.GetIfInitialized();
}

void XRInputManager::OnReset()
{
    // Both slots start as "not reported", so the next update sends joystick 0 only the buttons
    // that some device then reports.
    std::memset(m_ButtonStates, 255, sizeof(m_ButtonStates));
    m_CurrentBuffer = 0;
}

// Matches in three passes: numbered buttons, numbered axes, then the table of the device's hand. A
// feature gets one mapping per match, so a right-hand button hinted both ButtonId5 and
// PrimaryButton drives buttons 5 and 0.
void XRInputManager::OnDeviceConnected(const XRInputDevice* device)
{
    if (device == nullptr || (device->characteristics & kZeltoXRInputDeviceCharacteristicsController) == 0)
        return;
    const InputMappings& tables = Mappings();
    XRDeviceMapping* mapping = nullptr;
    auto add = [&](const XRFeatureMapping& feature) {
        if (mapping == nullptr)
        {
            m_DeviceMappings.push_back(XRDeviceMapping{device->deviceId, device, dynamic_array<XRFeatureMapping>(kMemVR)});
            // This pointer stays valid because one call appends at most one device mapping;
            // another push_back could move the array.
            mapping = &m_DeviceMappings.back();
            ConnectVirtualJoystick(device->deviceName.c_str());
            SetVirtualJoystickConnectedState(device->deviceName.c_str(), true);
        }
        mapping->features.push_back(feature);
    };
    for (int n = 0; n < kButtonCount; ++n)
    {
        const uint32_t feature = device->FindFeatureIndexByUsage(tables.buttons[n]);
        if (feature != kXRInputInvalidIndex && device->GetFeatureType(feature) == kZeltoXRInputFeatureTypeBinary)
            add({feature, kZeltoXRInputFeatureTypeBinary, n, -1, false, 0.0f});
    }
    for (int n = 0; n < kAxisCount; ++n)
    {
        const uint32_t feature = device->FindFeatureIndexByUsage(tables.axes[n]);
        if (feature == kXRInputInvalidIndex)
            continue;
        const uint32_t type = device->GetFeatureType(feature);
        if (type == kZeltoXRInputFeatureTypeAxis1D || type == kZeltoXRInputFeatureTypeAxis2D)
        {
            // A two-axis feature takes its own axis and the next one: AxisId5 has n = 4 and fills
            // axes 4 and 5.
            const int second = type == kZeltoXRInputFeatureTypeAxis2D && n + 1 < kAxisCount ? n + 1 : -1;
            add({feature, type, n, second, false, 0.0f});
        }
    }
    const uint32_t hands = device->characteristics & (kZeltoXRInputDeviceCharacteristicsLeft | kZeltoXRInputDeviceCharacteristicsRight);
    if (hands != 0)
    {
        // With both hand bits set (0x300) the left table wins.
        const bool left = (hands & kZeltoXRInputDeviceCharacteristicsLeft) != 0;
        const HandEntry* entries = left ? kLeftHand : kRightHand;
        const XRInputFeatureUsageId* usages = left ? tables.left : tables.right;
        for (int i = 0; i < kHandMappingCount; ++i)
        {
            const uint32_t feature = device->FindFeatureIndexByUsage(usages[i]);
            if (feature != kXRInputInvalidIndex && device->GetFeatureType(feature) == entries[i].type)
                add({feature, entries[i].type, entries[i].index, entries[i].second, entries[i].invert, entries[i].scale});
        }
    }
}

void XRInputManager::OnDeviceDisconnected(const XRInputDevice* device)
{
    if (device == nullptr)
        return;
    for (size_t i = 0; i < m_DeviceMappings.size(); ++i)
    {
        // Devices are matched by id, not by pointer. One that was never mapped matches nothing, so
        // its joystick state is not touched.
        if (m_DeviceMappings[i].deviceId != device->deviceId)
            continue;
        SetVirtualJoystickConnectedState(device->deviceName.c_str(), false);
        m_DeviceMappings.erase(m_DeviceMappings.begin() + i);
        return;
    }
}

void XRInputManager::OnDeviceConfigurationChanged(const XRInputDevice* device)
{
    // The old mapping must go first: its feature indexes may no longer fit, and connecting alone
    // would append a second mapping for the same device.
    OnDeviceDisconnected(device);
    OnDeviceConnected(device);
}

void XRInputManager::OnDeviceStatesUpdated(ZeltoXRInputUpdateType type)
{
    if (type == kZeltoXRInputUpdateTypeDynamic && !m_DeviceMappings.empty())
        DynamicUpdate();
}

void XRInputManager::DynamicUpdate()
{
    InputManager* input = GetInputManagerPtr();
    const uint32_t current = m_CurrentBuffer, previous = 1 - m_CurrentBuffer;
    // This slot still holds the states of two updates ago, so it is cleared before devices report
    // into it.
    for (int n = 0; n < kButtonCount; ++n)
        m_ButtonStates[n][current] = 255;
    bool weighted = false;
    float sum = 0.0f;
    for (const XRDeviceMapping& mapping : m_DeviceMappings)
    {
        const char* name = mapping.device->deviceName.c_str();
        // Adding 1 keeps joystick number 0 free for the combined button keys written at the end.
        const int joystick = ConnectVirtualJoystick(name) + 1;
        SetVirtualJoystickConnectedState(name, true);
        for (const XRFeatureMapping& feature : mapping.features)
        {
            if (feature.featureType == kZeltoXRInputFeatureTypeAxis2D)
            {
                Vector2f v;
                if (!mapping.device->TryGetFeatureValue(feature.featureIndex, v))
                    continue;
                if (input != nullptr)
                {
                    input->SetJoystickPosition(joystick, feature.index, v.x);
                    input->SetJoystickPosition(joystick, feature.secondIndex, feature.invertSecond ? -v.y : v.y);
                }
            }
            else if (feature.featureType == kZeltoXRInputFeatureTypeAxis1D)
            {
                float v;
                if (!mapping.device->TryGetFeatureValue(feature.featureIndex, v))
                    continue;
                if (feature.scale != 0.0f)
                {
                    // Set even for a value of 0, so that a released trigger still brings the
                    // combined axis back to 0.
                    weighted = true;
                    sum += feature.scale * v;
                }
                if (input != nullptr)
                    input->SetJoystickPosition(joystick, feature.index, v);
            }
            else if (feature.featureType == kZeltoXRInputFeatureTypeBinary)
            {
                bool b;
                if (!mapping.device->TryGetFeatureValue(feature.featureIndex, b))
                    continue;
                if (input != nullptr)
                    input->SetKeyState(JoystickButtonToKey(joystick, feature.index), b);
                uint8_t& state = m_ButtonStates[feature.index][current];
                // The first report replaces 255, since OR-ing into 255 would hide it; later ones
                // are OR-ed, so a button held on one device and free on another counts as 1.
                state = state == 255 ? uint8_t(b) : uint8_t(state | uint8_t(b));
            }
        }
    }
    // Runs after the loop because the sum needs every device. Left at 0.25 and right at 1.0 give
    // 0.75, which goes to each mapped joystick and replaces whatever the loop wrote to axis 2.
    if (weighted && input != nullptr)
    {
        const float combined = std::min(1.0f, std::max(-1.0f, sum));
        for (const XRDeviceMapping& mapping : m_DeviceMappings)
            input->SetJoystickPosition(ConnectVirtualJoystick(mapping.device->deviceName.c_str()) + 1, 2, combined);
    }
    // A button that went from 1 to 255, because its device stopped reporting, also counts as a
    // change and is sent as released.
    for (int n = 0; n < kButtonCount; ++n)
        if (m_ButtonStates[n][current] != m_ButtonStates[n][previous] && input != nullptr)
            input->SetKeyState(JoystickButtonToKey(0, n), m_ButtonStates[n][current] == 1);
    if (input != nullptr && !IsWorldPlaying())
        input->ProcessInput();
    // The slot just filled becomes the one the next update compares against.
    m_CurrentBuffer = previous;
}
