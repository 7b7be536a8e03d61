#pragma once
// The bridge from XR input to the device-based input system. When the
// player setting "enableNativePlatformBackendsForNewInputSystem" is on,
// every connected XR device is also reported to the input system: with a
// JSON descriptor (interface "XRInputV1", the device's texts and the whole
// definition as the capabilities text), with its raw state sent as a state
// event whenever its bytes change, with device commands answered, and with
// its removal reported when it disconnects.
//
// State event (little-endian): STAT at 0, size (state + 24) at 4, the input
// system's device id at 6, time at 8, event id at 16 (set by the queue),
// format XRS0 at 20, the state from 24. A state too large for the 16-bit
// size field is never sent.
// Ownership: XRInputToISX (a runtime static, one listener of the XR input
// manager) owns its bridge devices; a bridge device points at its XR device
// without owning it.
// Threads: listener operations on the main thread inside the manager's
// updates and registrations; IOCTL from the input system's caller, touching
// only the event buffer (SYNC) and the manager's SendEvent; no lock.
#include "Modules/Input/InputDeviceRegistration.h"
#include "Modules/XR/XRInputSubsystemManager.h"

#include <cstdint>

constexpr uint32_t kXRInputStateFormat = 0x58525330u;     // XRS0
constexpr int kXRInputIOCTLQueryRunInBackground = 0x51524942;
constexpr int kXRInputIOCTLSync = 0x53594E43;              // SYNC
constexpr uint32_t kXRInputStateEventHeaderSize = 24;

// The descriptor the input system sees; written with InputDeviceDescriptor.
typedef InputDeviceDescriptor XRInputDeviceDescriptor;

// The device definition as the capabilities JSON: compact, members in the
// fixed order the input system's scripts read.
core::string XRInputDeviceCapabilitiesJson(const ZeltoXRInputDeviceDefinition& definition);
// The descriptor JSON of a device.
core::string XRInputDeviceDescriptorJson(const ZeltoXRInputDeviceDefinition& definition);

class XRToISXDevice : public InputDeviceCallbacks
{
public:
    // Builds the event buffer and the descriptor and reports the device; a
    // refused registration (id 0) is kept too.
    explicit XRToISXDevice(const XRInputDevice* device);
    // Reports the device removed.
    ~XRToISXDevice() override;
    XRToISXDevice(const XRToISXDevice&) = delete;
    XRToISXDevice& operator=(const XRToISXDevice&) = delete;

    // 0x51524942 with a 1-byte buffer: writes 1 (result 1; -1 for another
    // size). SYNC: queues the last state again (1). Any other code goes to
    // the XR manager: 1 when it answers 0, else -1.
    int IOCTL(int code, void* buffer, int bufferSize) override;
    // Queues a state event when the device's state differs, byte for byte,
    // from the last one sent and has the payload's size.
    void OnPostUpdate();

    int GetDeviceId() const { return m_DeviceId; }
    uint64_t GetXRDeviceId() const { return m_XRDeviceId; }
    const core::string& GetSerialNumber() const { return m_SerialNumber; }
    const dynamic_array<uint8_t>& GetEventBuffer() const { return m_Buffer; }

private:
    void QueueStateEvent();

    int m_DeviceId = 0;
    uint64_t m_XRDeviceId = 0;
    const XRInputDevice* m_Device = nullptr;
    dynamic_array<uint8_t> m_Buffer;
    core::string m_SerialNumber;
};

class XRInputToISX : public IXRInputSubsystemListener
{
public:
    XRInputToISX();
    ~XRInputToISX() override;

    static XRInputToISX* GetIfInitialized();

    void OnReset() override {}
    // Nothing unless the player setting is on, or when a bridge device with
    // the same XR id and serial number text exists.
    void OnDeviceConnected(const XRInputDevice* device) override;
    void OnDeviceDisconnected(const XRInputDevice* device) override;
    void OnDeviceConfigurationChanged(const XRInputDevice* device) override;
    void OnDeviceStatesUpdated(ZeltoXRInputUpdateType type) override;

    const dynamic_array<XRToISXDevice*>& GetDevices() const { return m_Devices; }

private:
    size_t Find(const XRInputDevice* device) const;

    dynamic_array<XRToISXDevice*> m_Devices;
};
