#pragma once
// The fixed-layout records of the device-based input system. Every event
// starts with a 20-byte header (type, size of the whole event, device id,
// time, event id), all fields little-endian and packed; what follows depends
// on the type. Types, state formats and device commands are four-character
// codes stored as the 32-bit value whose most significant byte is the first
// character, so in memory the characters appear reversed.
//
// The records here are plain data; the queue (InputEventQueue.h) copies them.
#include <cstddef>
#include <cstdint>
#include <cstring>

// The 32-bit value of a four-character code: "STAT" -> 0x53544154.
constexpr uint32_t InputFourCC(char a, char b, char c, char d)
{
    return (uint32_t(uint8_t(a)) << 24) | (uint32_t(uint8_t(b)) << 16) | (uint32_t(uint8_t(c)) << 8) | uint32_t(uint8_t(d));
}

enum InputEventType : uint32_t
{
    kInputEventState = InputFourCC('S', 'T', 'A', 'T'),
    kInputEventDeltaState = InputFourCC('D', 'L', 'T', 'A'),
    kInputEventDeviceRemoved = InputFourCC('D', 'R', 'E', 'M'),
    kInputEventDeviceConfigChanged = InputFourCC('D', 'C', 'F', 'G'),
    kInputEventText = InputFourCC('T', 'E', 'X', 'T'),
    kInputEventIMEComposition = InputFourCC('I', 'M', 'E', 'S'),
};

#pragma pack(push, 1)
struct InputEventData
{
    uint32_t type;
    uint16_t sizeInBytes;
    uint16_t deviceId;
    double time;
    // Written by the queue; producers leave it 0.
    uint32_t eventId;

    void Init(uint32_t eventType, uint16_t size, uint16_t device, double eventTime)
    {
        type = eventType;
        sizeInBytes = size;
        deviceId = device;
        time = eventTime;
        eventId = 0;
    }
};
static_assert(sizeof(InputEventData) == 20, "the event header is 20 packed bytes");

// A whole device state: STAT, the state format at 20, the state from 24.
template<class State>
struct StateInputEventData
{
    InputEventData header;
    uint32_t stateFormat;
    State state;

    void Init(uint32_t format, uint16_t device, double eventTime)
    {
        std::memset(this, 0, sizeof(*this));
        header.Init(kInputEventState, uint16_t(sizeof(*this)), device, eventTime);
        stateFormat = format;
    }
};

// Part of a device state: DLTA, the state format at 20, the byte offset into
// the state at 24, the state bytes from 28.
struct DeltaStateInputEventHeader
{
    InputEventData header;
    uint32_t stateFormat;
    uint32_t stateOffset;
};
static_assert(sizeof(DeltaStateInputEventHeader) == 28, "state bytes of a delta event start at 28");

// One typed UTF-16 code unit.
struct TextInputEventData
{
    InputEventData header;
    uint32_t character;
};
static_assert(sizeof(TextInputEventData) == 24, "a text event is 24 bytes");

// An input-method composition: its length in UTF-16 units and up to 64 units.
struct IMECompositionEventData
{
    enum { kMaxUnits = 64 };
    InputEventData header;
    int32_t length;
    uint16_t units[kMaxUnits];
};
static_assert(sizeof(IMECompositionEventData) == 152, "a composition event is 152 bytes");
#pragma pack(pop)

namespace InputEventLimits
{
    // Larger events travel as delta pieces no larger than this.
    constexpr size_t kMaxEventSize = 1024;
    constexpr size_t kStateOffset = 24;
    constexpr size_t kMaxDeltaStateBytes = kMaxEventSize - sizeof(DeltaStateInputEventHeader);  // 996
}
