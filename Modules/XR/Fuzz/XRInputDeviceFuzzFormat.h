#pragma once
// The byte layout the XR input device fuzzer reads and its seed writer
// writes: what a provider hands the engine, flattened.
//   u8  text length L, then L bytes of device name (no terminator)
//   u32 characteristics
//   u8  feature count N (at most 32), then per feature: u8 type (0xFF: the
//       unset type), u8 usage number (index into kXRFuzzUsages, 0xFF: none),
//       u8 custom size
//   N x u32 state offsets
//   the rest: the state buffer
#include <cstdint>
#include <cstring>
#include <vector>

constexpr const char* kXRFuzzUsages[] = {"Trigger", "Grip", "PrimaryButton", "Primary2DAxis", "ButtonId0", "AxisId1"};
constexpr size_t kXRFuzzUsageCount = sizeof(kXRFuzzUsages) / sizeof(kXRFuzzUsages[0]);
constexpr size_t kXRFuzzMaxFeatures = 32;

struct XRFuzzFeature
{
    uint8_t type;
    uint8_t usage;
    uint8_t customSize;
};

struct XRFuzzDevice
{
    std::vector<uint8_t> name;
    uint32_t characteristics = 0;
    std::vector<XRFuzzFeature> features;
    std::vector<uint32_t> offsets;
    std::vector<uint8_t> state;
};

inline std::vector<uint8_t> EncodeXRFuzzDevice(const XRFuzzDevice& device)
{
    std::vector<uint8_t> bytes;
    bytes.push_back(uint8_t(device.name.size()));
    bytes.insert(bytes.end(), device.name.begin(), device.name.end());
    for (int i = 0; i < 4; ++i)
        bytes.push_back(uint8_t(device.characteristics >> (8 * i)));
    bytes.push_back(uint8_t(device.features.size()));
    for (const XRFuzzFeature& f : device.features)
        bytes.insert(bytes.end(), {f.type, f.usage, f.customSize});
    for (uint32_t offset : device.offsets)
        for (int i = 0; i < 4; ++i)
            bytes.push_back(uint8_t(offset >> (8 * i)));
    bytes.insert(bytes.end(), device.state.begin(), device.state.end());
    return bytes;
}

// False when the bytes end early; the device then holds what was read.
inline bool DecodeXRFuzzDevice(const uint8_t* data, size_t size, XRFuzzDevice& device)
{
    size_t at = 0;
    auto take = [&](size_t n) { return size - at >= n; };
    if (!take(1))
        return false;
    const size_t nameLength = data[at++];
    if (!take(nameLength + 5))
        return false;
    device.name.assign(data + at, data + at + nameLength);
    at += nameLength;
    std::memcpy(&device.characteristics, data + at, 4);
    at += 4;
    const size_t count = data[at++] % (kXRFuzzMaxFeatures + 1);
    if (!take(count * 7))
        return false;
    for (size_t i = 0; i < count; ++i, at += 3)
        device.features.push_back(XRFuzzFeature{data[at], data[at + 1], data[at + 2]});
    for (size_t i = 0; i < count; ++i, at += 4)
    {
        uint32_t offset;
        std::memcpy(&offset, data + at, 4);
        device.offsets.push_back(offset);
    }
    device.state.assign(data + at, data + size);
    return true;
}
