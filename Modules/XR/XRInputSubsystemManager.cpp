/*
 * Connects input subsystems, their devices and the listeners that follow them. Engine callbacks
 * for the frame update, the start of rendering, pausing and entering play mode arrive through
 * small free functions and are passed on to subsystems or listeners. A device id carries the index
 * of its subsystem's slot, so lookups and events go straight to that slot and slots must never
 * shift. Listeners subscribe in their base constructor and hear of devices as these are registered
 * and unregistered.
 */
#include "Modules/XR/XRInputSubsystemManager.h"

#include "Modules/XR/XREngineCallbacks.h"
#include "Runtime/Core/GlobalCallbacks.h"
#include "Runtime/Core/RuntimeStatic.h"

#include <algorithm>

namespace
{
    RuntimeStatic<XRInputSubsystemManager> s_XRInputSubsystemManager(kMemVR, 16, "XR", "XRInputSubsystemManager", -1);

    // Free functions, because the hub takes plain function addresses; the destructor must
    // unregister the same ones that the constructor registered.
    void InputSubsystemDynamicUpdateFromCallback() { XRInputSubsystemManager::Get().Update(kZeltoXRInputUpdateTypeDynamic); }
    void InputSubsystemBeforeRenderUpdateFromCallback() { XRInputSubsystemManager::Get().Update(kZeltoXRInputUpdateTypeBeforeRender); }
    void InputSubsystemHandleAppPaused(bool paused) { XRInputSubsystemManager::Get().HandleAppPaused(paused); }
    void InputSubsystemReset() { XRInputSubsystemManager::Get().Reset(); }

    // Removes the first match only, which is enough because RegisterDevice and AddListener refuse
    // duplicates. A value that is not in the array changes nothing.
    template<class T>
    void EraseKeepingOrder(dynamic_array<T>& array, const T& value)
    {
        auto it = std::find(array.begin(), array.end(), value);
        if (it != array.end())
            array.erase(it);
    }
}

// Only subscribes: the derived part does not exist yet, so a derived constructor that wants the
// devices already present calls ConnectExistingDevices itself.
IXRInputSubsystemListener::IXRInputSubsystemListener()
{
    XRInputSubsystemManager::Get().AddListener(this);
}

IXRInputSubsystemListener::~IXRInputSubsystemListener()
{
    // The manager may already be gone at clean-up; never rebuild it here.
    if (XRInputSubsystemManager* manager = XRInputSubsystemManager::GetIfInitialized())
        manager->RemoveListener(this);
}

void IXRInputSubsystemListener::ConnectExistingDevices()
{
    XRInputSubsystemManager& manager = XRInputSubsystemManager::Get();
    // A copy, so the loop holds even if a callback registers or unregisters a device.
    const dynamic_array<uint64_t> ids(manager.GetDeviceIdList(), kMemTempAlloc);
    for (uint64_t id : ids)
        if (const XRInputDevice* device = manager.GetInputDevice(id))
            OnDeviceConnected(device);
}

XRInputSubsystemManager::XRInputSubsystemManager()
    : m_Subsystems(kMemVR), m_DeviceIds(kMemVR), m_Listeners(kMemVR)
{
    XREngineCallbacks& hub = XREngineCallbacks::Get();
    XRRegisterOnce(hub.update, &InputSubsystemDynamicUpdateFromCallback);
    XRRegisterOnce(hub.beginFrame, &InputSubsystemBeforeRenderUpdateFromCallback);
    XRRegisterOnce(hub.playerPaused, &InputSubsystemHandleAppPaused);
    XRRegisterOnce(GlobalCallbacks::Get().enteringPlayMode, &InputSubsystemReset);
}

XRInputSubsystemManager::~XRInputSubsystemManager()
{
    // Without this a later frame would rebuild the manager from the hub.
    if (XREngineCallbacks* hub = XREngineCallbacks::GetIfInitialized())
    {
        hub->update.Unregister(&InputSubsystemDynamicUpdateFromCallback);
        hub->beginFrame.Unregister(&InputSubsystemBeforeRenderUpdateFromCallback);
        hub->playerPaused.Unregister(&InputSubsystemHandleAppPaused);
    }
    GlobalCallbacks::Get().enteringPlayMode.Unregister(&InputSubsystemReset);
}

// Builds the manager on first use, whereas GetIfInitialized can return null.
XRInputSubsystemManager& XRInputSubsystemManager::Get()
{
    return *s_XRInputSubsystemManager.EnsureInitialized();
}

XRInputSubsystemManager* XRInputSubsystemManager::GetIfInitialized()
{
    return s_XRInputSubsystemManager.GetIfInitialized();
}

void XRInputSubsystemManager::RegisterDevice(const XRInputDevice* device)
{
    if (device == nullptr || std::find(m_DeviceIds.begin(), m_DeviceIds.end(), device->deviceId) != m_DeviceIds.end())
        return;
    // The id is listed before anyone is told, so a listener that asks for the id list already
    // finds the new device.
    m_DeviceIds.push_back(device->deviceId);
    // A copy: a listener may subscribe or leave while it is told.
    const dynamic_array<IXRInputSubsystemListener*> listeners(m_Listeners, kMemTempAlloc);
    for (IXRInputSubsystemListener* listener : listeners)
        listener->OnDeviceConnected(device);
}

void XRInputSubsystemManager::UnregisterDevice(const XRInputDevice* device)
{
    if (device == nullptr || std::find(m_DeviceIds.begin(), m_DeviceIds.end(), device->deviceId) == m_DeviceIds.end())
        return;
    // Taken before the callbacks, so the final erase does not read the device again. The id leaves
    // the list only after all listeners were told.
    const uint64_t id = device->deviceId;
    const dynamic_array<IXRInputSubsystemListener*> listeners(m_Listeners, kMemTempAlloc);
    for (IXRInputSubsystemListener* listener : listeners)
        listener->OnDeviceDisconnected(device);
    EraseKeepingOrder(m_DeviceIds, id);
}

void XRInputSubsystemManager::AddListener(IXRInputSubsystemListener* listener)
{
    if (listener != nullptr && std::find(m_Listeners.begin(), m_Listeners.end(), listener) == m_Listeners.end())
        m_Listeners.push_back(listener);
}

void XRInputSubsystemManager::RemoveListener(IXRInputSubsystemListener* listener)
{
    EraseKeepingOrder(m_Listeners, listener);
}

// Null both for an index past the end and for an empty slot.
IXRInputSubsystem* XRInputSubsystemManager::FindSubsystem(unsigned long long deviceId) const
{
    const uint32_t index = GetZeltoXRInputSubsystemIndex(deviceId);
    return index < m_Subsystems.size() ? m_Subsystems[index] : nullptr;
}

XRInputDevice* XRInputSubsystemManager::GetInputDevice(unsigned long long deviceId) const
{
    IXRInputSubsystem* subsystem = FindSubsystem(deviceId);
    return subsystem != nullptr ? subsystem->GetDeviceFromInternalId(GetZeltoXRInternalInputDeviceId(deviceId)) : nullptr;
}

// Returns 1 when the id leads to no subsystem, otherwise the subsystem's own result.
int XRInputSubsystemManager::SendEvent(ZeltoXRInputEventType type, unsigned long long deviceId, void* buffer, uint32_t size)
{
    IXRInputSubsystem* subsystem = FindSubsystem(deviceId);
    return subsystem != nullptr ? subsystem->SendEvent(type, GetZeltoXRInternalInputDeviceId(deviceId), buffer, size) : 1;
}

void XRInputSubsystemManager::Update(ZeltoXRInputUpdateType type)
{
    // Without subsystems the listeners are not called either.
    if (m_Subsystems.empty())
        return;
    // Looping by index and reading the size on each pass keeps this valid if a subsystem changes
    // the slot list during its update.
    for (size_t i = 0; i < m_Subsystems.size(); ++i)
        if (IXRInputSubsystem* subsystem = m_Subsystems[i])
            if (subsystem->ShouldUpdate())
                subsystem->Update(type);
    // Listeners come after every subsystem has had its turn, so they read this update's values.
    // They are told even when no subsystem wanted to update.
    const dynamic_array<IXRInputSubsystemListener*> listeners(m_Listeners, kMemTempAlloc);
    for (IXRInputSubsystemListener* listener : listeners)
        listener->OnDeviceStatesUpdated(type);
}

void XRInputSubsystemManager::HandleAppPaused(bool paused)
{
    // Unlike Update, this does not ask ShouldUpdate, and listeners are not told.
    for (size_t i = 0; i < m_Subsystems.size(); ++i)
        if (IXRInputSubsystem* subsystem = m_Subsystems[i])
            subsystem->OnPause(paused);
}

// Reaches the listeners only; subsystems and registered device ids stay as they are.
void XRInputSubsystemManager::Reset()
{
    const dynamic_array<IXRInputSubsystemListener*> listeners(m_Listeners, kMemTempAlloc);
    for (IXRInputSubsystemListener* listener : listeners)
        listener->OnReset();
}

void XRInputSubsystemManager::SetSubsystem(uint32_t index, IXRInputSubsystem* subsystem)
{
    if (index >= m_Subsystems.size())
    {
        if (subsystem == nullptr)
            return;
        // Slots skipped over are filled with null: setting index 2 in an empty list gives three
        // slots, the first two empty. Clearing index 2 again then trims the list back to nothing.
        m_Subsystems.resize_initialized(index + 1, nullptr);
    }
    // Clearing a slot in the middle leaves a gap, because closing it would change the index that
    // later subsystems' device ids refer to.
    m_Subsystems[index] = subsystem;
    // Trailing empty slots go, so an emptied list again costs nothing.
    while (!m_Subsystems.empty() && m_Subsystems.back() == nullptr)
        m_Subsystems.pop_back();
}
