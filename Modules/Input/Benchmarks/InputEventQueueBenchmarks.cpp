// Queueing a 60-byte touch state event and draining every 64 events: the
// main-thread buffer, against appending the same
// bytes to a std::vector (the obvious alternative), drained as often.
#include "Modules/Input/InputSystemState.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace
{
    // Only bytes, so the record is exactly 60 bytes with no alignment demand.
    struct Touch60
    {
        uint8_t bytes[60];
    };

    // The header overwrites the first 20 filler bytes and leaves 40 as state. Its size field is
    // the full 60, matching what is queued.
    Touch60 MakeTouch()
    {
        Touch60 touch;
        std::memset(&touch, 0x11, sizeof(touch));
        InputEventData header;
        header.Init(kInputEventState, sizeof(touch), 1, 0.0);
        std::memcpy(&touch, &header, sizeof(header));
        return touch;
    }

    void BM_QueueMainThread(benchmark::State& state)
    {
        InputSystemState input;
        Touch60 touch = MakeTouch();
        int n = 0;
        for (auto _ : state)
        {
            benchmark::DoNotOptimize(input.events.QueueEvent(touch));
            // The drain is inside the timed loop, so its cost is spread over 64 events.
            if (++n == 64)
            {
                n = 0;
                input.events.DrainEvents(nullptr, nullptr);
            }
        }
    }
    BENCHMARK(BM_QueueMainThread);

    // Kept as a separate call in the timed loop by noinline.
    __attribute__((noinline)) void AppendPeer(std::vector<uint8_t>& buffer, const void* record, size_t size)
    {
        const uint8_t* bytes = static_cast<const uint8_t*>(record);
        buffer.insert(buffer.end(), bytes, bytes + size);
    }

    void BM_QueuePeerVector(benchmark::State& state)
    {
        std::vector<uint8_t> buffer;
        // 64 records of 60 bytes are 3,840 bytes, and clear() keeps the capacity, so the loop
        // never reallocates and measures only the copying.
        buffer.reserve(8192);
        Touch60 touch = MakeTouch();
        int n = 0;
        for (auto _ : state)
        {
            AppendPeer(buffer, &touch, sizeof(touch));
            benchmark::DoNotOptimize(buffer.data());
            if (++n == 64)
            {
                n = 0;
                buffer.clear();
            }
        }
    }
    BENCHMARK(BM_QueuePeerVector);
}
