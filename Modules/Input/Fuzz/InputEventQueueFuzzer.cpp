// Drives the input event queue with producer-supplied records. The input is
// a series of chunks: a little-endian uint16 record length, then that many
// bytes (fewer when the input ends), which become one record of exactly that
// capacity, so a read past the record is an address error. A zero length
// drains the queue. Every drained event must lie within 20-1,024 bytes.
#include "Modules/Input/InputSystemState.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
    void CheckEvent(const InputEventData& event, void*)
    {
        if (event.sizeInBytes < sizeof(InputEventData) || event.sizeInBytes > InputEventLimits::kMaxEventSize)
            std::abort();
        // Touch every byte the event claims, so a short copy shows.
        volatile uint8_t sum = 0;
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&event);
        for (uint32_t i = 0; i < event.sizeInBytes; ++i)
            sum = uint8_t(sum + bytes[i]);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    InputSystemState state;
    size_t position = 0;
    while (position + 2 <= size)
    {
        const size_t length = size_t(data[position]) | (size_t(data[position + 1]) << 8);
        position += 2;
        if (length == 0)
        {
            state.events.DrainEvents(&CheckEvent, nullptr);
            continue;
        }
        const size_t available = size - position < length ? size - position : length;
        std::vector<uint8_t> record(data + position, data + position + available);
        position += available;
        state.events.QueueEvent(record.data(), record.size());
    }
    state.events.DrainEvents(&CheckEvent, nullptr);
    return 0;
}
