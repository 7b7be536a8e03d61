#pragma once
// The record a VR device plug-in passes by value when it registers: 864
// bytes, the device name (NUL-terminated) from byte 0, and the device
// functions the VR layer calls at fixed byte offsets. The rest is kept as
// given.
#include <cstddef>
#include <cstdint>
#include <cstring>

struct HapticDeviceCapabilities;

struct ZeltoVRDeviceDefinition
{
    enum : size_t
    {
        kSize = 864,
        kNameCapacity = 240,
        kEventOffset = 240,
        kSendImpulseOffset = 520,
        kSendBufferOffset = 528,
        kStopHapticsOffset = 536,
        kGetHapticCapabilitiesOffset = 552,
    };
    typedef void (*EventFunction)(int event, uint32_t internalDeviceId);
    typedef bool (*SendImpulseFunction)(uint32_t deviceId, int channel, float amplitude, float duration);
    typedef bool (*SendBufferFunction)(uint32_t deviceId, int channel, const uint8_t* bytes, uint32_t count);
    typedef void (*StopHapticsFunction)(uint32_t deviceId);
    typedef bool (*GetHapticCapabilitiesFunction)(uint32_t deviceId, HapticDeviceCapabilities* capabilities);

    alignas(8) uint8_t bytes[kSize];

    // The name, never read past the record (an unterminated name ends at
    // the first function slot).
    const char* Name(char (&out)[kNameCapacity + 1]) const
    {
        size_t n = 0;
        while (n < kNameCapacity && bytes[n] != 0)
            ++n;
        std::memcpy(out, bytes, n);
        out[n] = '\0';
        return out;
    }
    template<class F>
    F Get(size_t offset) const
    {
        F f;
        std::memcpy(&f, bytes + offset, sizeof(f));
        return f;
    }
    template<class F>
    void Set(size_t offset, F f)
    {
        std::memcpy(bytes + offset, &f, sizeof(f));
    }
};
static_assert(sizeof(ZeltoVRDeviceDefinition) == 864, "the device record is 864 bytes");
