/*
 * Plays haptics for devices kept in a map by id, each with its own channel buffers. An impulse
 * goes to the device's own function when there is one and is otherwise written into the channel's
 * buffer as constant samples; SendBuffer copies given samples into that same buffer. Both buffer
 * paths overwrite what the channel held and rewind it. An id must be added first, or sends answer
 * false and a stop does nothing.
 */
#include "Modules/VR/VRHaptics.h"

#include <cstring>

void VRHaptics::AddDevice(uint32_t deviceId, const HapticDeviceCapabilities& capabilities, uint32_t channelCount)
{
    HapticDevice& device = m_Devices[deviceId];
    device.deviceId = deviceId;
    device.capabilities = capabilities;
    // Adding an id again starts it over: assign replaces every channel, so samples still held are
    // dropped.
    device.channels.assign(channelCount, ChannelBuffer());
    device.activeBuffers = 0;
}

VRHaptics::HapticDevice* VRHaptics::FindDevice(uint32_t deviceId)
{
    auto it = m_Devices.find(deviceId);
    return it != m_Devices.end() ? &it->second : nullptr;
}

bool VRHaptics::GetDeviceCapabilities(uint32_t deviceId, HapticDeviceCapabilities& out) const
{
    auto it = m_Devices.find(deviceId);
    if (it == m_Devices.end())
        return false;
    out = it->second.capabilities;
    return true;
}

bool VRHaptics::SendImpulse(uint32_t deviceId, int channel, float amplitude, float duration)
{
    // Written as negated comparisons so that NaN, which fails them, is refused together with
    // negative values.
    if (!(amplitude >= 0.0f) || !(duration >= 0.0f))
        return false;
    HapticDevice* device = FindDevice(deviceId);
    if (device == nullptr || channel < 0 || size_t(channel) >= device->channels.size())
        return false;
    if (m_DeviceFunctions == nullptr)
        return false;
    // The device's own function decides alone: if it answers false, the impulse is not tried again
    // as a buffer.
    if (auto impulse = m_DeviceFunctions->Get<ZeltoVRDeviceDefinition::SendImpulseFunction>(ZeltoVRDeviceDefinition::kSendImpulseOffset))
        return impulse(deviceId, channel, amplitude, duration);
    if (m_DeviceFunctions->Get<ZeltoVRDeviceDefinition::SendBufferFunction>(ZeltoVRDeviceDefinition::kSendBufferOffset) == nullptr)
        return false;
    auto getCapabilities = m_DeviceFunctions->Get<ZeltoVRDeviceDefinition::GetHapticCapabilitiesFunction>(
        ZeltoVRDeviceDefinition::kGetHapticCapabilitiesOffset);
    HapticDeviceCapabilities capabilities{};
    if (getCapabilities == nullptr || !getCapabilities(deviceId, &capabilities))
        return false;
    // The sample count is bounded by the largest buffer the device takes,
    // so a huge duration never asks for gigabytes.
    const double samples = double(capabilities.bufferFrequencyHz) * double(duration);
    const uint32_t limit = capabilities.bufferMaxSize != 0 ? capabilities.bufferMaxSize : 4096u;
    // At 320 Hz, 0.5 s gives 160 samples; with a limit of 4096, 20 s would give 6400 and is cut to
    // 4096. Comparing as doubles first keeps the conversion in range.
    const uint32_t n = samples >= double(limit) ? limit : uint32_t(samples);
    ChannelBuffer& buffer = device->channels[size_t(channel)];
    // The storage only grows, so length, not bytes.size(), tells how many bytes are current.
    if (buffer.bytes.size() < n)
        buffer.bytes.resize(n);
    const double level = double(amplitude) * 255.0;
    // Amplitude 0.5 gives 127.5, stored as 127. The cap comes before the cast because converting a
    // double beyond uint32_t's range is undefined.
    const uint8_t value = uint8_t(uint32_t(level >= 4294967295.0 ? 4294967295.0 : level) & 0xFF);
    std::memset(buffer.bytes.data(), value, n);
    buffer.length = n;
    buffer.position = 0;
    return true;
}

bool VRHaptics::SendBuffer(uint32_t deviceId, int channel, const uint8_t* bytes, uint32_t count)
{
    if (bytes == nullptr || count == 0)
        return false;
    HapticDevice* device = FindDevice(deviceId);
    if (device == nullptr || channel < 0 || size_t(channel) >= device->channels.size())
        return false;
    ChannelBuffer& buffer = device->channels[size_t(channel)];
    if (buffer.bytes.size() < count)
        buffer.bytes.resize(count);
    std::memcpy(buffer.bytes.data(), bytes, count);
    buffer.length = count;
    buffer.position = 0;
    return true;
}

void VRHaptics::Stop(uint32_t deviceId)
{
    HapticDevice* device = FindDevice(deviceId);
    if (device == nullptr)
        return;
    if (device->capabilities.supportsBuffer && device->activeBuffers != 0)
        for (ChannelBuffer& buffer : device->channels)
            buffer.length = buffer.position = 0;
    device->activeBuffers = 0;
    if (m_DeviceFunctions != nullptr)
        if (auto stop = m_DeviceFunctions->Get<ZeltoVRDeviceDefinition::StopHapticsFunction>(ZeltoVRDeviceDefinition::kStopHapticsOffset))
            stop(deviceId);
}
