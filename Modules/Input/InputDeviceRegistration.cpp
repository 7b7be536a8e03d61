/*
 * Hands out input device ids and keeps two lists under one read-write lock. Register appends every
 * accepted device to m_NewDevices and, when it has callbacks, to m_Callbacks. PollDevices walks
 * the second list, and RemoveCallbacks takes records out of it; the first only grows. ToJson turns
 * a descriptor into the kind of text that Register stores without parsing.
 */
#include "Modules/Input/InputDeviceRegistration.h"
#include "Modules/JSONSerialize/Public/JSONWrite.h"
#include "Runtime/Logging/LogAssert.h"

int InputDeviceCallbacks::IOCTL(int, void*, int)
{
    return -1;
}

core::string InputDeviceDescriptor::ToJson() const
{
    JSONWrite writer;
    // Copies, because the members are const in this method.
    core::string fields[] = { interfaceName, type, product, manufacturer, serial, version };
    writer.Transfer(fields[0], "interface");
    writer.Transfer(fields[1], "type");
    writer.Transfer(fields[2], "product");
    writer.Transfer(fields[3], "manufacturer");
    writer.Transfer(fields[4], "serial");
    writer.Transfer(fields[5], "version");
    if (!capabilities.empty())
    {
        core::string caps = capabilities;
        writer.Transfer(caps, "capabilities");
    }
    core::string json;
    writer.OutputToString(json, false);
    return json;
}

InputDeviceRegistrationState::InputDeviceRegistrationState(MemLabelId label)
    : m_NewDevices(label), m_Callbacks(label)
{
}

int InputDeviceRegistrationState::Register(const InputDeviceInfo& info, bool* shouldPoll)
{
    if (shouldPoll != nullptr)
        *shouldPoll = false;
    ReadWriteLockAutoWriteLock lock(m_Lock);
    // With 65,534 before, the counter and the id become 65,535, the last one. The next call moves
    // the counter to 65,536 and is refused, and later calls leave it there.
    const int32_t before = m_RegistrationCounter;
    // The counter stops one past the last id, so endless failed registrations
    // cannot overflow it.
    if (before < kMaxRegistrations + 1)
        ++m_RegistrationCounter;
    if (before >= kMaxRegistrations)
    {
        printf_console("Couldn't register input device (%s); exceeded maximum number of device registrations (65535)\n",
                       info.descriptorJson.c_str());
        return 0;
    }
    const int32_t id = m_RegistrationCounter;
    m_NewDevices.push_back(NewDeviceInfo{ id, info.descriptorJson, info.callbacks });
    if (info.callbacks != nullptr)
    {
        // Asked under the write lock and stored, so PollDevices never sees a later change of mind.
        const bool poll = info.callbacks->ShouldPoll();
        m_Callbacks.push_back(DeviceCallbacks{ id, info.callbacks, poll });
        if (shouldPoll != nullptr)
            *shouldPoll = poll;
    }
    return id;
}

bool InputDeviceRegistrationState::IsKnownId(int deviceId) const
{
    ReadWriteLockAutoReadLock lock(m_Lock);
    // The last test excludes 65,536, which the counter reaches after a refused registration. Ids
    // of removed devices still count as known.
    return deviceId >= 1 && deviceId <= m_RegistrationCounter && deviceId <= kMaxRegistrations;
}

void InputDeviceRegistrationState::RemoveCallbacks(int deviceId)
{
    // The write lock waits for a running PollDevices, so the device is not polled once this
    // returns. Its m_NewDevices entry stays.
    ReadWriteLockAutoWriteLock lock(m_Lock);
    for (size_t i = 0; i < m_Callbacks.size(); ++i)
    {
        if (m_Callbacks[i].deviceId == deviceId)
        {
            m_Callbacks.erase(m_Callbacks.begin() + i);
            return;
        }
    }
}

void InputDeviceRegistrationState::PollDevices()
{
    ReadWriteLockAutoReadLock lock(m_Lock);
    for (size_t i = 0; i < m_Callbacks.size(); ++i)
        if (m_Callbacks[i].shouldPoll && m_Callbacks[i].callbacks != nullptr)
            m_Callbacks[i].callbacks->Poll();
}

int InputDeviceRegistrationState::GetRegistrationCounter() const
{
    ReadWriteLockAutoReadLock lock(m_Lock);
    // Can read 65,536 after a refusal, so it is not a device count.
    return m_RegistrationCounter;
}

size_t InputDeviceRegistrationState::GetNewDeviceCount() const
{
    ReadWriteLockAutoReadLock lock(m_Lock);
    return m_NewDevices.size();
}

InputDeviceRegistrationState::NewDeviceInfo InputDeviceRegistrationState::GetNewDevice(size_t index) const
{
    ReadWriteLockAutoReadLock lock(m_Lock);
    // The index must be below GetNewDeviceCount(). Entries are never removed, so a valid index
    // stays valid.
    return m_NewDevices[index];
}

size_t InputDeviceRegistrationState::GetCallbacksCount() const
{
    ReadWriteLockAutoReadLock lock(m_Lock);
    return m_Callbacks.size();
}

InputDeviceRegistrationState::DeviceCallbacks InputDeviceRegistrationState::GetCallbacks(size_t index) const
{
    ReadWriteLockAutoReadLock lock(m_Lock);
    // Here RemoveCallbacks shifts later records down, so an index or count from an earlier call
    // may be out of date.
    return m_Callbacks[index];
}
