#pragma once
// Haptics of VR devices: per-device capabilities and per-channel buffers,
// and the forwarding of impulses and stops to the device's own functions.
// A device that can only play buffers gets an impulse as a constant buffer
// (frequency x duration samples of amplitude x 255).
//
// Ownership: the haptic devices and their channel buffers are owned here;
// the device definition (its functions) is the VR layer's.
// Threads: main thread only.
#include "Modules/VR/VRDeviceDefinition.h"

#include <cstdint>
#include <map>
#include <vector>

struct HapticDeviceCapabilities
{
    uint32_t reserved0;
    bool supportsImpulse;
    bool supportsBuffer;
    uint8_t padding[2];
    uint32_t bufferFrequencyHz;
    uint32_t bufferMaxSize;
    uint32_t reserved1;
};
static_assert(sizeof(HapticDeviceCapabilities) == 20, "the capabilities record is 20 bytes");

class VRHaptics
{
public:
    struct ChannelBuffer
    {
        std::vector<uint8_t> bytes;
        uint32_t length = 0;
        uint32_t position = 0;
    };
    struct HapticDevice
    {
        uint32_t deviceId = 0;
        HapticDeviceCapabilities capabilities{};
        std::vector<ChannelBuffer> channels;
        uint32_t activeBuffers = 0;
    };

    // The device's functions (may be null: then only buffers are kept).
    void SetDeviceFunctions(const ZeltoVRDeviceDefinition* functions) { m_DeviceFunctions = functions; }
    // Adds (or replaces) a haptic device with `channelCount` channels.
    void AddDevice(uint32_t deviceId, const HapticDeviceCapabilities& capabilities, uint32_t channelCount);
    HapticDevice* FindDevice(uint32_t deviceId);

    // False for an unknown device.
    bool GetDeviceCapabilities(uint32_t deviceId, HapticDeviceCapabilities& out) const;
    // False for a negative amplitude or duration, an unknown device or a
    // bad channel, and when the device can play neither impulses nor
    // buffers.
    bool SendImpulse(uint32_t deviceId, int channel, float amplitude, float duration);
    // False for no bytes, an unknown device or a bad channel.
    bool SendBuffer(uint32_t deviceId, int channel, const uint8_t* bytes, uint32_t count);
    void Stop(uint32_t deviceId);

private:
    std::map<uint32_t, HapticDevice> m_Devices;
    const ZeltoVRDeviceDefinition* m_DeviceFunctions = nullptr;
};
