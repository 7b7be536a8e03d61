#pragma once
// The VR layer's input subsystem and its plug-in interface. VR device
// plug-ins register a device record through IZeltoVR ({0x3C1FEEFF22F14E65,
// 0x80CCBA4F19682DF3}); only devices the build settings' "enabledVRDevices"
// names (letter case ignored) are kept, a later record of the same name
// replacing the earlier. VRInputSubsystem owns the VR devices' XR input
// devices, hands them to the XR input manager when devices are enabled, and
// answers device events, mostly haptics commands passed to VRHaptics.
//
// In the makeup product nothing creates VR devices or attaches haptics, so
// every haptics command answers 1 (not handled).
// Ownership: the subsystem owns its devices; haptics and the device record
// it is given are not owned.
// Threads: main thread only.
#include "Modules/VR/VRDeviceDefinition.h"
#include "Modules/VR/VRHaptics.h"
#include "Modules/XR/XRInputSubsystemManager.h"

#include <memory>
#include <vector>

constexpr uint32_t kVRHapticCapabilitiesEvent = 0x58484330u;  // XHC0
constexpr uint32_t kVRHapticImpulseEvent = 0x58484930u;       // XHI0
constexpr uint32_t kVRHapticStopEvent = 0x58485354u;          // XHST
constexpr uint32_t kVRHapticBufferEvent = 0x58485530u;        // XHU0
constexpr uint32_t kVRRecenterEvent = 0x58524330u;            // XRC0
constexpr uint32_t kVRHapticBufferMaxBytes = 4096;

class VRInputSubsystem : public IXRInputSubsystem
{
public:
    struct VRToXRInputDevice
    {
        uint32_t internalId = 0;
        XRInputDevice device;
    };

    void Update(ZeltoXRInputUpdateType type) override;
    bool ShouldUpdate() const override { return true; }
    void OnPause(bool) override {}
    int SendEvent(ZeltoXRInputEventType type, uint32_t internalId, void* buffer, uint32_t size) override;
    XRInputDevice* GetDevice(unsigned long long deviceId) const override;
    dynamic_array<uint64_t> GetDeviceIds() const override;
    XRInputDevice* GetDeviceFromInternalId(uint32_t internalId) const override;
    int GetId() const override { return 0; }
    int CacheDeviceStateAtTime(uint32_t, long long) override { return 3; }

    // Registers (devices enabled) or unregisters every device with the XR
    // input manager when its switch changed.
    void UpdateEnabled();

    // Test and provider seams: none is called by the product.
    VRToXRInputDevice& AddDevice(uint32_t internalId);
    void SetHaptics(VRHaptics* haptics) { m_Haptics = haptics; }
    void SetDeviceFunctions(const ZeltoVRDeviceDefinition* functions) { m_DeviceFunctions = functions; }
    void ClearDevices() { m_Devices.clear(); }
    bool IsEnabled() const { return m_Enabled; }

private:
    bool m_Enabled = true;
    std::vector<std::unique_ptr<VRToXRInputDevice>> m_Devices;
    VRHaptics* m_Haptics = nullptr;
    const ZeltoVRDeviceDefinition* m_DeviceFunctions = nullptr;
};

VRInputSubsystem& GetVRInputSubsystem();

// The plug-in interface's table.
struct IZeltoVR
{
    void (*RegisterVRDevice)(ZeltoVRDeviceDefinition definition);
    void (*RequestRecreateEyeTexturesBeforeNextUpdate)();
    bool (*AreXRSubsystemsActive)(unsigned kind);
};
constexpr uint64_t kIZeltoVRHigh = 0x3C1FEEFF22F14E65ULL;
constexpr uint64_t kIZeltoVRLow = 0x80CCBA4F19682DF3ULL;

// The registered device records, in registration order.
const std::vector<ZeltoVRDeviceDefinition>& GetRegisteredVRDevices();
// The first record whose name equals `name` letter case ignored, or null.
const ZeltoVRDeviceDefinition* FindVRDeviceDefinition(const char* name);
void ClearRegisteredVRDevicesForTests();
