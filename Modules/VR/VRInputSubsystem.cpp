/*
 * Keeps two separate things: the list of device records that plug-ins register through the
 * IZeltoVR table, and the subsystem that holds input devices and answers their events. The list
 * lives from the runtime initialize callback to the cleanup callback; outside that span
 * registrations are ignored and lookups find nothing. On each update the subsystem compares the
 * manager's enabled switch with its own copy and acts on a change. Haptics events with a payload
 * are checked for exact size and capability before they are unpacked for the attached haptics.
 */
#include "Modules/VR/VRInputSubsystem.h"

#include "Runtime/Core/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/Core/RuntimeStatic.h"
#include "Runtime/Interfaces/ModuleInterfaces.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/PluginInterface/ZeltoInterfaces.h"
#include "Runtime/Strings/StringUtilities.h"

#include <cstring>

namespace
{
    RuntimeStatic<VRInputSubsystem> s_VRInputSubsystem(kMemVR, 16, "VR", "VRInputSubsystem", 0);
    std::vector<ZeltoVRDeviceDefinition>* s_RegisteredDevices = nullptr;

    bool IsEnabledInBuildSettings(const char* name)
    {
        const BuildSettings* settings = GetBuildSettingsPtr();
        // Without build settings no name counts as enabled, so a record arriving before they exist
        // is dropped, not kept for later.
        if (settings == nullptr)
            return false;
        for (const core::string& enabled : settings->m_EnabledVRDevices)
            if (StrICmp(enabled.c_str(), name) == 0)
                return true;
        return false;
    }

    void RegisterVRDevice(ZeltoVRDeviceDefinition definition)
    {
        char name[ZeltoVRDeviceDefinition::kNameCapacity + 1];
        definition.Name(name);
        if (s_RegisteredDevices == nullptr || !IsEnabledInBuildSettings(name))
            return;
        for (auto it = s_RegisteredDevices->begin(); it != s_RegisteredDevices->end(); ++it)
        {
            char other[ZeltoVRDeviceDefinition::kNameCapacity + 1];
            if (StrICmp(it->Name(other), name) == 0)
            {
                // The newer record goes to the end of the list, so replacing A in A, B leaves B,
                // A. The break is needed because erase invalidates the iterator the loop would go
                // on with.
                s_RegisteredDevices->erase(it);
                break;
            }
        }
        s_RegisteredDevices->push_back(definition);
    }
    // No engine VR device exists in this library.
    void RequestRecreateEyeTexturesBeforeNextUpdate() {}
    bool AreXRSubsystemsActive(unsigned) { return false; }

    const IZeltoVR s_IZeltoVR = {&RegisterVRDevice, &RequestRecreateEyeTexturesBeforeNextUpdate, &AreXRSubsystemsActive};

    void StaticInitializeIZeltoVR(void*)
    {
        // The list has to exist before the interface is published: RegisterVRDevice drops the
        // record while the pointer is null.
        s_RegisteredDevices = new std::vector<ZeltoVRDeviceDefinition>();
        if (IZeltoInterfaces* interfaces = GetZeltoInterfaces())
            interfaces->RegisterInterfaceSplit(kIZeltoVRHigh, kIZeltoVRLow, reinterpret_cast<IZeltoInterface*>(const_cast<IZeltoVR*>(&s_IZeltoVR)));
    }
    void StaticCleanupIZeltoVR(void*)
    {
        delete s_RegisteredDevices;
        s_RegisteredDevices = nullptr;
    }
    RegisterRuntimeInitializeAndCleanup s_IZeltoVRCallbacks(&StaticInitializeIZeltoVR, &StaticCleanupIZeltoVR, 0);

    template<class T>
    T ReadAt(const void* buffer, size_t offset)
    {
        T value;
        // Copied rather than dereferenced through a cast, since the event buffer need not be
        // aligned for T.
        std::memcpy(&value, static_cast<const uint8_t*>(buffer) + offset, sizeof(T));
        return value;
    }
}

const std::vector<ZeltoVRDeviceDefinition>& GetRegisteredVRDevices()
{
    static const std::vector<ZeltoVRDeviceDefinition> s_None;
    return s_RegisteredDevices != nullptr ? *s_RegisteredDevices : s_None;
}

const ZeltoVRDeviceDefinition* FindVRDeviceDefinition(const char* name)
{
    if (s_RegisteredDevices == nullptr || name == nullptr)
        return nullptr;
    for (const ZeltoVRDeviceDefinition& d : *s_RegisteredDevices)
    {
        char other[ZeltoVRDeviceDefinition::kNameCapacity + 1];
        // The result points into the vector, so it holds only until the next registration, clear
        // or cleanup.
        if (StrICmp(d.Name(other), name) == 0)
            return &d;
    }
    return nullptr;
}

void ClearRegisteredVRDevicesForTests()
{
    if (s_RegisteredDevices != nullptr)
        s_RegisteredDevices->clear();
}

VRInputSubsystem& GetVRInputSubsystem()
{
    return *s_VRInputSubsystem.EnsureInitialized();
}

void VRInputSubsystem::Update(ZeltoXRInputUpdateType)
{
    UpdateEnabled();
}

void VRInputSubsystem::UpdateEnabled()
{
    XRInputSubsystemManager& manager = XRInputSubsystemManager::Get();
    const bool enabled = manager.AreDevicesEnabled();
    // Only a change is acted on, so this loop does not register a device twice in a row. m_Enabled
    // starts true, so the first change it can see is to disabled.
    if (enabled == m_Enabled)
        return;
    for (const auto& d : m_Devices)
    {
        if (enabled)
            manager.RegisterDevice(&d->device);
        else
            manager.UnregisterDevice(&d->device);
    }
    m_Enabled = enabled;
}

VRInputSubsystem::VRToXRInputDevice& VRInputSubsystem::AddDevice(uint32_t internalId)
{
    // Each device has its own heap allocation, so the address given to the manager and to callers
    // stays the same when the vector grows.
    m_Devices.push_back(std::make_unique<VRToXRInputDevice>());
    m_Devices.back()->internalId = internalId;
    return *m_Devices.back();
}

XRInputDevice* VRInputSubsystem::GetDeviceFromInternalId(uint32_t internalId) const
{
    for (const auto& d : m_Devices)
        if (d->internalId == internalId)
            return &d->device;
    return nullptr;
}

XRInputDevice* VRInputSubsystem::GetDevice(unsigned long long deviceId) const
{
    return GetDeviceFromInternalId(GetZeltoXRInternalInputDeviceId(deviceId));
}

dynamic_array<uint64_t> VRInputSubsystem::GetDeviceIds() const
{
    dynamic_array<uint64_t> ids(kMemVR);
    if (m_Enabled)
        for (const auto& d : m_Devices)
            ids.push_back(d->internalId);
    return ids;
}

int VRInputSubsystem::SendEvent(ZeltoXRInputEventType type, uint32_t internalId, void* buffer, uint32_t size)
{
    HapticDeviceCapabilities capabilities{};
    // A null m_Haptics also leaves found false, so the cases that test found need no null check of
    // their own.
    const bool found = m_Haptics != nullptr && m_Haptics->GetDeviceCapabilities(internalId, capabilities);
    switch (type)
    {
        case kVRHapticCapabilitiesEvent:
            if (size != 20 || buffer == nullptr || !found)
                return 1;
            capabilities.bufferMaxSize = kVRHapticBufferMaxBytes;
            std::memcpy(buffer, &capabilities, 20);
            return 0;
        case kVRHapticImpulseEvent:
            if (size != 12 || buffer == nullptr || !found || !capabilities.supportsImpulse)
                return 1;
            // Payload: channel at byte 0, amplitude at 4, duration at 8. A channel word of
            // 0xFFFFFFFF becomes -1, which SendImpulse refuses; its result is not passed on in the
            // answer.
            m_Haptics->SendImpulse(internalId, int(ReadAt<uint32_t>(buffer, 0)), ReadAt<float>(buffer, 4), ReadAt<float>(buffer, 8));
            return 0;
        case kVRHapticStopEvent:
            if (m_Haptics == nullptr)
                return 1;
            m_Haptics->Stop(internalId);
            return 0;
        case kVRHapticBufferEvent:
        {
            // The event is a fixed 4104 bytes: channel, count, then the full 4096-byte area, even
            // when count uses less of it.
            if (size != 8 + kVRHapticBufferMaxBytes || buffer == nullptr || !found || !capabilities.supportsBuffer)
                return 1;
            const uint32_t count = ReadAt<uint32_t>(buffer, 4);
            // Keeps the copy inside that area: 4096 passes, while 4097 answers 2, distinct from
            // the 1 of the other refusals.
            if (count > kVRHapticBufferMaxBytes)
                return 2;
            m_Haptics->SendBuffer(internalId, int(ReadAt<uint32_t>(buffer, 0)), static_cast<const uint8_t*>(buffer) + 8, count);
            return 0;
        }
        case kVRRecenterEvent:
        {
            if (m_DeviceFunctions == nullptr)
                return 1;
            auto event = m_DeviceFunctions->Get<ZeltoVRDeviceDefinition::EventFunction>(ZeltoVRDeviceDefinition::kEventOffset);
            if (event == nullptr)
                return 1;
            event(16, internalId);
            return 0;
        }
        default:
            return 1;
    }
}
