#pragma once
// The byte form the sample provider's fuzz target plays: a format byte, then
// operations of one op byte and one argument byte each (a queue op is
// followed by its frames' raw float bytes). The seed writer writes scripts
// with the same encoder, so the two never drift apart.
#include <cstdint>
#include <cstring>
#include <vector>

namespace provider_fuzz
{
    enum Op : uint8_t
    {
        kQueue = 0,    // argument: frames; then frames x channels floats
        kConsume = 1,  // argument: block size in samples (any, not whole frames)
        kSkip = 2,
        kRate = 3,     // argument: index into kRates
        kPadding = 4,  // argument: on when odd
        kOutput = 5,   // argument: on when odd
        kDrop = 6,     // argument: frames
        kOpCount = 7,
    };

    inline constexpr float kRates[] = {1.0f, 0.5f, 2.0f, 0.75f, 1.5f, 0.001f, 0.0f, 3.7f, 0.25f, 8.0f, 1.0001f, 0.9999f};
    inline constexpr int kRateCount = int(sizeof(kRates) / sizeof(kRates[0]));

    // Format byte: channels 1 + (b & 7), rate 64 x (1 + (b >> 3)) Hz (a ring of
    // 64 to 2048 frames, small enough that every path is reached quickly).
    struct Writer
    {
        std::vector<uint8_t> bytes;
        explicit Writer(uint8_t format) { bytes.push_back(format); }
        int Channels() const { return 1 + (bytes[0] & 7); }
        Writer& Op(provider_fuzz::Op op, uint8_t argument)
        {
            bytes.push_back(op);
            bytes.push_back(argument);
            return *this;
        }
        Writer& Queue(uint8_t frames, float first)
        {
            Op(kQueue, frames);
            for (int i = 0; i < frames * Channels(); ++i)
            {
                const float v = first + float(i);
                uint8_t raw[4];
                std::memcpy(raw, &v, 4);
                bytes.insert(bytes.end(), raw, raw + 4);
            }
            return *this;
        }
    };
}
