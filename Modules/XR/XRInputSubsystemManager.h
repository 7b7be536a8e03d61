#pragma once
// The meeting point of XR input: input subsystems own devices and update
// their state; listeners (legacy input, tracking events, the new input
// system) turn device changes and state updates into engine input. The
// manager keeps the registered device ids, tells every listener when a
// device connects or disconnects, runs the subsystems' updates twice a frame
// (dynamic update from the hub's update list, before-render update from its
// begin-frame list) and then tells the listeners, hands pause to the
// subsystems and routes device events to the owning subsystem.
//
// A device id carries the owning subsystem's index in its high 32 bits and
// the subsystem's own id in the low 32 bits. With no subsystem (the makeup
// product) Update returns at once and listeners hear nothing.
// Ownership: subsystems and listeners are not owned; a listener subscribes
// in its constructor and unsubscribes in its destructor.
// Threads: main thread only, no locking.
#include "Modules/XR/XRInputDevice.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <cstdint>

typedef uint32_t ZeltoXRInputUpdateType;
enum : ZeltoXRInputUpdateType
{
    kZeltoXRInputUpdateTypeDynamic = 0,
    kZeltoXRInputUpdateTypeBeforeRender = 1,
};
typedef uint32_t ZeltoXRInputEventType;

inline uint32_t GetZeltoXRInternalInputDeviceId(uint64_t deviceId) { return uint32_t(deviceId & 0xFFFFFFFFu); }
inline uint32_t GetZeltoXRInputSubsystemIndex(uint64_t deviceId) { return uint32_t(deviceId >> 32); }

class IXRInputSubsystem
{
public:
    virtual void Update(ZeltoXRInputUpdateType type) = 0;
    virtual bool ShouldUpdate() const = 0;
    virtual void OnPause(bool paused) = 0;
    virtual int SendEvent(ZeltoXRInputEventType type, uint32_t internalId, void* buffer, uint32_t size) = 0;
    virtual XRInputDevice* GetDevice(unsigned long long deviceId) const = 0;
    virtual dynamic_array<uint64_t> GetDeviceIds() const = 0;
    virtual XRInputDevice* GetDeviceFromInternalId(uint32_t internalId) const = 0;
    virtual int GetId() const = 0;
    virtual int CacheDeviceStateAtTime(uint32_t internalId, long long time) = 0;
    virtual ~IXRInputSubsystem() = default;
};

class IXRInputSubsystemListener
{
public:
    virtual ~IXRInputSubsystemListener();
    virtual void OnReset() = 0;
    virtual void OnDeviceConnected(const XRInputDevice* device) = 0;
    virtual void OnDeviceDisconnected(const XRInputDevice* device) = 0;
    virtual void OnDeviceConfigurationChanged(const XRInputDevice* device) = 0;
    virtual void OnDeviceStatesUpdated(ZeltoXRInputUpdateType type) = 0;

protected:
    // Subscribes to the manager (built if needed).
    IXRInputSubsystemListener();
    // A late listener's catch-up: OnDeviceConnected for every registered id
    // whose device the manager finds, in registration order. Called by the
    // most derived constructor, once its object is complete.
    void ConnectExistingDevices();
};

class XRInputSubsystemManager
{
public:
    XRInputSubsystemManager();
    ~XRInputSubsystemManager();
    XRInputSubsystemManager(const XRInputSubsystemManager&) = delete;
    XRInputSubsystemManager& operator=(const XRInputSubsystemManager&) = delete;

    // The manager, built now when it does not exist yet (order -1).
    static XRInputSubsystemManager& Get();
    static XRInputSubsystemManager* GetIfInitialized();

    // A device id already listed is ignored; otherwise listed, then every
    // listener hears OnDeviceConnected.
    void RegisterDevice(const XRInputDevice* device);
    // Listeners hear OnDeviceDisconnected while the id is still listed; then
    // it is removed. An unlisted id is ignored.
    void UnregisterDevice(const XRInputDevice* device);
    void AddListener(IXRInputSubsystemListener* listener);
    void RemoveListener(IXRInputSubsystemListener* listener);

    // The owning subsystem's device for the id; null for an index beyond
    // the list or a null slot.
    XRInputDevice* GetInputDevice(unsigned long long deviceId) const;
    // The owning subsystem's answer; 1 when there is no such subsystem.
    int SendEvent(ZeltoXRInputEventType type, unsigned long long deviceId, void* buffer, uint32_t size);
    // Updates every subsystem that wants it, then tells every listener;
    // nothing at all with an empty subsystem list.
    void Update(ZeltoXRInputUpdateType type);
    void HandleAppPaused(bool paused);
    void Reset();

    // Places (or with null clears) the subsystem at `index`, growing the
    // list with null slots. No code of the product calls it; the index must
    // stay stable while the subsystem's devices are registered.
    void SetSubsystem(uint32_t index, IXRInputSubsystem* subsystem);

    const dynamic_array<uint64_t>& GetDeviceIdList() const { return m_DeviceIds; }
    const dynamic_array<IXRInputSubsystemListener*>& GetListeners() const { return m_Listeners; }
    bool AreDevicesEnabled() const { return m_DevicesEnabled; }
    void SetDevicesEnabled(bool enabled) { m_DevicesEnabled = enabled; }

private:
    IXRInputSubsystem* FindSubsystem(unsigned long long deviceId) const;

    dynamic_array<IXRInputSubsystem*> m_Subsystems;
    dynamic_array<uint64_t> m_DeviceIds;
    dynamic_array<IXRInputSubsystemListener*> m_Listeners;
    bool m_DevicesEnabled = true;
};
