#pragma once
// XR controllers through the legacy input manager: each XR controller
// becomes a virtual joystick named after the device, its buttons joystick
// buttons and key states, its axes joystick axes. Which feature lands where
// is decided by usage through fixed tables: "ButtonId0".."ButtonId19",
// "AxisId1".."AxisId28", and a left-hand and a right-hand table that put the
// common controls on fixed legacy numbers. Both triggers also combine into
// axis 2 (left x -1 plus right x +1, clamped), and every button number is
// also reported as that button of any joystick.
//
// Ownership: the mapping tables are built at runtime initialisation and
// freed at clean-up; XRInputManager (a runtime static, a listener of the XR
// input manager) owns its device mappings and points at the devices.
// Threads: main thread, inside the XR manager's updates; without a legacy
// input manager every call on it is skipped and the rest still runs.
#include "Modules/XR/XRInputSubsystemManager.h"

#include <cstdint>

class XRInputManager : public IXRInputSubsystemListener
{
public:
    enum { kButtonCount = 20, kAxisCount = 28, kHandMappingCount = 23 };

    struct XRFeatureMapping
    {
        uint32_t featureIndex;
        uint32_t featureType;
        int index;         // button or axis number
        int secondIndex;   // vertical axis of a 2D feature, -1 if none
        bool invertSecond;
        float scale;       // weight in the combined trigger axis
    };
    struct XRDeviceMapping
    {
        uint64_t deviceId;
        const XRInputDevice* device;
        dynamic_array<XRFeatureMapping> features;
    };

    XRInputManager();
    ~XRInputManager() override;
    static XRInputManager* GetIfInitialized();

    void OnReset() override;
    // Only controllers (bit 0x40); the mapping and the virtual joystick are
    // made at the first feature that matches.
    void OnDeviceConnected(const XRInputDevice* device) override;
    void OnDeviceDisconnected(const XRInputDevice* device) override;
    void OnDeviceConfigurationChanged(const XRInputDevice* device) override;
    // The dynamic update only, and only with a mapped device.
    void OnDeviceStatesUpdated(ZeltoXRInputUpdateType type) override;

    const dynamic_array<XRDeviceMapping>& GetDeviceMappings() const { return m_DeviceMappings; }

private:
    void DynamicUpdate();

    dynamic_array<XRDeviceMapping> m_DeviceMappings;
    uint8_t m_ButtonStates[kButtonCount][2];  // 255: no device reported it
    uint32_t m_CurrentBuffer = 0;
};

// The mapping tables' life, run by their registrar (public for tests that
// drive start-up themselves).
void InitInputMappings(void*);
void CleanupInputMappings(void*);
