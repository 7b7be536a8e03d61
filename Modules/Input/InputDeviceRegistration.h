#pragma once
// Device registration of the device-based input system: devices are reported
// with a JSON descriptor and optional callbacks, get ids 1, 2, 3, ... in
// order (never reused; at most 65,535 registrations), and their removal and
// configuration changes become events on the queue (InputEventQueue.h).
//
// Ownership: callbacks objects are the device's; registration keeps a
// pointer until the device is reported removed. The process-wide state lives
// in InputSystemState.h.
// Threads: registration and removal take the registration lock for writing
// and may come from any thread; the polling thread holds it for reading while
// it calls Poll, so Poll must not register or remove devices.
#include "Runtime/Containers/CoreString.h"
#include "Runtime/Threads/ReadWriteLock.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <cstdint>

// A device's identity as registration reports it: six strings, all empty by
// default, and an optional capabilities record already written as a JSON
// object (empty: none).
struct InputDeviceDescriptor
{
    core::string interfaceName;
    core::string type;
    core::string product;
    core::string manufacturer;
    core::string serial;
    core::string version;
    core::string capabilities;

    // One compact JSON object with "interface", "type", "product",
    // "manufacturer", "serial" and "version" in this order, every value a
    // string, then "capabilities" (the record's JSON as a string) when set.
    core::string ToJson() const;
};

// What a device implements to be driven by the engine.
class InputDeviceCallbacks
{
public:
    // A device command: a positive value on success, -1 for an unknown code
    // or an unfit buffer.
    virtual int IOCTL(int code, void* buffer, int bufferSize);
    // Called on the polling thread for devices that asked to be polled.
    virtual void Poll() {}
    // Asked once, at registration.
    virtual bool ShouldPoll() { return false; }
    virtual ~InputDeviceCallbacks() = default;
};

struct InputDeviceInfo
{
    core::string descriptorJson;
    InputDeviceCallbacks* callbacks = nullptr;
};

class InputDeviceRegistrationState
{
public:
    enum { kMaxRegistrations = 65535 };

    struct NewDeviceInfo
    {
        int32_t deviceId;
        core::string descriptorJson;
        InputDeviceCallbacks* callbacks;
    };
    struct DeviceCallbacks
    {
        int32_t deviceId;
        InputDeviceCallbacks* callbacks;
        bool shouldPoll;
    };

    explicit InputDeviceRegistrationState(MemLabelId label);

    // The new id, or 0 (with a console line) when registrations are
    // exhausted. `shouldPoll` is set when the device asked to be polled.
    int Register(const InputDeviceInfo& info, bool* shouldPoll);
    // Whether the id was handed out (1 to the last id).
    bool IsKnownId(int deviceId) const;
    // Drops the first callbacks record of the device, keeping the others in
    // order.
    void RemoveCallbacks(int deviceId);
    // Calls Poll on every device that asked to be polled (read lock).
    void PollDevices();

    // Copies, under the read lock.
    int GetRegistrationCounter() const;
    size_t GetNewDeviceCount() const;
    NewDeviceInfo GetNewDevice(size_t index) const;
    size_t GetCallbacksCount() const;
    DeviceCallbacks GetCallbacks(size_t index) const;

private:
    mutable ReadWriteLock m_Lock;
    int32_t m_RegistrationCounter = 0;
    dynamic_array<NewDeviceInfo> m_NewDevices;
    dynamic_array<DeviceCallbacks> m_Callbacks;
};
