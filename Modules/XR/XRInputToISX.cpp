/*
 * Keeps one bridge object per connected XR device, whose constructor registers it with the input
 * system and whose destructor reports the removal. Connection callbacks create and delete the
 * bridges, and each state update asks every bridge to compare the device's raw state with the
 * payload in its own event buffer. That buffer is both the outgoing event and the record of what
 * was sent last, so after construction only its time and payload change here. Commands arrive
 * through IOCTL, which answers two codes itself and passes the rest to the manager.
 */
#include "Modules/XR/XRInputToISX.h"

#include "Modules/Input/InputEventQueue.h"
#include "Modules/Input/InputSystemState.h"
#include "Modules/JSONSerialize/Public/JSONWrite.h"
#include "Runtime/Core/RuntimeStatic.h"
#include "Runtime/Misc/PlayerSettings.h"

#include <cstring>

namespace
{
    RuntimeStatic<XRInputToISX> s_XRInputToISX(kMemVR, 16, "XR", "XRInputToISX", 0);

    // The JSON shapes of the capabilities text, in member order.
    struct UsageJson
    {
        core::string content;
        uint32_t id;
        template<class TransferFunction>
        void Transfer(TransferFunction& transfer)
        {
            transfer.Transfer(content, "content");
            transfer.Transfer(id, "id");
        }
    };
    struct FeatureJson
    {
        core::string name;
        dynamic_array<UsageJson> usageHints{kMemTempAlloc};
        int32_t featureType;
        uint32_t customSize;
        template<class TransferFunction>
        void Transfer(TransferFunction& transfer)
        {
            transfer.Transfer(name, "name");
            transfer.Transfer(usageHints, "usageHints");
            transfer.Transfer(featureType, "featureType");
            transfer.Transfer(customSize, "customSize");
        }
    };
    struct DefinitionJson
    {
        core::string deviceName, manufacturer, serialNumber;
        int32_t characteristics;
        uint64_t deviceId;
        dynamic_array<FeatureJson> inputFeatures{kMemTempAlloc};
        bool canQuery;
        template<class TransferFunction>
        void Transfer(TransferFunction& transfer)
        {
            transfer.Transfer(deviceName, "deviceName");
            transfer.Transfer(manufacturer, "manufacturer");
            transfer.Transfer(serialNumber, "serialNumber");
            transfer.Transfer(characteristics, "characteristics");
            transfer.Transfer(deviceId, "deviceId");
            transfer.Transfer(inputFeatures, "inputFeatures");
            // The one key that starts with a capital and differs from its member's name; a reader
            // looks up the key, so its spelling matters.
            transfer.Transfer(canQuery, "CanQueryForDeviceStateAtTime");
        }
    };

    bool NativeBackendsEnabled()
    {
        const PlayerSettings* settings = GetPlayerSettingsPtr();
        return settings != nullptr && settings->enableNativePlatformBackendsForNewInputSystem;
    }

    // memcpy works at any alignment but stores in the host's byte order, so the little-endian
    // event layout rests on a little-endian host.
    void WriteU32(uint8_t* at, uint32_t value) { std::memcpy(at, &value, 4); }
    void WriteU16(uint8_t* at, uint16_t value) { std::memcpy(at, &value, 2); }
}

core::string XRInputDeviceCapabilitiesJson(const ZeltoXRInputDeviceDefinition& definition)
{
    DefinitionJson json;
    json.deviceName = definition.deviceName;
    json.manufacturer = definition.manufacturer;
    json.serialNumber = definition.serialNumber;
    // Written as a signed number: a value with bit 31 set appears negative in the JSON.
    json.characteristics = int32_t(definition.characteristics);
    json.deviceId = definition.deviceId;
    for (const XRInputFeatureDefinition& feature : definition.inputFeatures)
    {
        FeatureJson f;
        f.name = feature.name;
        for (const XRInputFeatureUsageId& usage : feature.usageHints)
            f.usageHints.push_back(UsageJson{usage.content, usage.id});
        f.featureType = int32_t(feature.featureType);
        f.customSize = feature.customSize;
        json.inputFeatures.push_back(f);
    }
    json.canQuery = definition.canQueryForDeviceStateAtTime;
    JSONWrite writer;
    writer.TransferRoot(json);
    core::string text;
    writer.OutputToString(text, false);
    return text;
}

core::string XRInputDeviceDescriptorJson(const ZeltoXRInputDeviceDefinition& definition)
{
    XRInputDeviceDescriptor descriptor;
    descriptor.interfaceName = "XRInputV1";
    descriptor.product = definition.deviceName;
    descriptor.manufacturer = definition.manufacturer;
    descriptor.serial = definition.serialNumber;
    descriptor.capabilities = XRInputDeviceCapabilitiesJson(definition);
    return descriptor.ToJson();
}

// The id at offset 6 exists only once ReportNewInputDevice has returned, so it is patched in last.
// The input system is given `this` for its callbacks, so the bridge must keep its address while
// registered.
XRToISXDevice::XRToISXDevice(const XRInputDevice* device)
    : m_XRDeviceId(device->deviceId), m_Device(device), m_Buffer(kMemVR), m_SerialNumber(device->serialNumber, kMemVR)
{
    // A state the 16-bit size field cannot describe gets a header-only
    // buffer: its payload size never matches, so nothing is ever sent.
    const uint32_t stateSize = device->state.bufferSize;
    // The limit is 65535 - 24 = 65511: a state of 65511 bytes gives an event size of 65535, one of
    // 65512 gives payload 0.
    const uint32_t payload = stateSize <= 0xFFFFu - kXRInputStateEventHeaderSize ? stateSize : 0;
    m_Buffer.resize_initialized(kXRInputStateEventHeaderSize + payload, 0);
    WriteU32(&m_Buffer[0], kInputEventState);
    WriteU16(&m_Buffer[4], uint16_t(kXRInputStateEventHeaderSize + payload));
    WriteU32(&m_Buffer[20], kXRInputStateFormat);

    InputDeviceInfo info;
    info.descriptorJson = XRInputDeviceDescriptorJson(*device);
    info.callbacks = this;
    m_DeviceId = ReportNewInputDevice(info);
    WriteU16(&m_Buffer[6], uint16_t(m_DeviceId));
}

XRToISXDevice::~XRToISXDevice()
{
    ReportInputDeviceRemoved(m_DeviceId, -1.0);
}

void XRToISXDevice::QueueStateEvent()
{
    const double now = GetInputEventTimeNow();
    std::memcpy(&m_Buffer[8], &now, 8);
    QueueInputEvent(m_Buffer.data(), m_Buffer.size());
}

void XRToISXDevice::OnPostUpdate()
{
    const ZeltoXRInputDeviceState& state = m_Device->state;
    const size_t payload = m_Buffer.size() - kXRInputStateEventHeaderSize;
    // The compare and copy below use the payload size fixed at construction; a state buffer that
    // is now shorter would be read past its end.
    if (state.buffer == nullptr || state.bufferSize != payload || payload == 0)
        return;
    uint8_t* last = m_Buffer.data() + kXRInputStateEventHeaderSize;
    // The payload starts as zeros, so a first state of all zeros counts as unchanged and queues
    // nothing.
    if (std::memcmp(last, state.buffer, payload) == 0)
        return;
    std::memcpy(last, state.buffer, payload);
    QueueStateEvent();
}

int XRToISXDevice::IOCTL(int code, void* buffer, int bufferSize)
{
    if (code == kXRInputIOCTLQueryRunInBackground)
    {
        if (bufferSize != 1 || buffer == nullptr)
            return -1;
        *static_cast<uint8_t*>(buffer) = 1;
        return 1;
    }
    if (code == kXRInputIOCTLSync)
    {
        QueueStateEvent();
        return 1;
    }
    // Checked before the cast below, where -1 would become a size of 4294967295.
    if (bufferSize < 0)
        return -1;
    // SendEvent answers 0 for success, IOCTL 1. With no owning subsystem SendEvent answers 1, so
    // the caller gets -1.
    return XRInputSubsystemManager::Get().SendEvent(ZeltoXRInputEventType(code), m_XRDeviceId, buffer, uint32_t(bufferSize)) == 0 ? 1 : -1;
}

XRInputToISX::XRInputToISX() : m_Devices(kMemVR)
{
    // Has to run here and not in the base constructor, where the virtual call would not reach this
    // class and m_Devices would not exist yet.
    ConnectExistingDevices();
}

XRInputToISX::~XRInputToISX()
{
    for (XRToISXDevice* device : m_Devices)
        ZELTO_DELETE(device, kMemVR);
    m_Devices.clear();
}

XRInputToISX* XRInputToISX::GetIfInitialized()
{
    return s_XRInputToISX.GetIfInitialized();
}

// Both the id and the serial text copied at construction must match, so a reused id with another
// serial number counts as a different device. size_t(-1) means not found.
size_t XRInputToISX::Find(const XRInputDevice* device) const
{
    for (size_t i = 0; i < m_Devices.size(); ++i)
        if (m_Devices[i]->GetXRDeviceId() == device->deviceId && m_Devices[i]->GetSerialNumber() == device->serialNumber)
            return i;
    return size_t(-1);
}

void XRInputToISX::OnDeviceConnected(const XRInputDevice* device)
{
    if (device == nullptr || !NativeBackendsEnabled() || Find(device) != size_t(-1))
        return;
    m_Devices.push_back(ZELTO_NEW(XRToISXDevice, kMemVR)(device));
}

// Does not look at the player setting, so a bridge made while it was on is still removed after it
// goes off.
void XRInputToISX::OnDeviceDisconnected(const XRInputDevice* device)
{
    if (device == nullptr)
        return;
    const size_t at = Find(device);
    if (at == size_t(-1))
        return;
    XRToISXDevice* bridge = m_Devices[at];
    // Taken out of the list before deletion, so code that runs during the removal report cannot
    // find a bridge that is being destroyed.
    m_Devices.erase(m_Devices.begin() + at);
    ZELTO_DELETE(bridge, kMemVR);
}

// Descriptor and buffer size are fixed when a bridge is built, so a changed device needs a new
// bridge and a new registration.
void XRInputToISX::OnDeviceConfigurationChanged(const XRInputDevice* device)
{
    OnDeviceDisconnected(device);
    OnDeviceConnected(device);
}

void XRInputToISX::OnDeviceStatesUpdated(ZeltoXRInputUpdateType)
{
    for (XRToISXDevice* device : m_Devices)
        device->OnPostUpdate();
}
