// Plays a script of producer and consumer calls on one sample provider:
// queued samples are the input's raw bytes (any float, NaN included), blocks
// of any size, skips, rates, padding and output switches, drops. Checks what
// must hold whatever the input: a block never reports more frames than it
// holds, nothing is written past it, and the queue never exceeds the ring.
#include "Modules/Audio/Fuzz/ProviderFuzzScript.h"
#include "Modules/Audio/Public/AudioSampleProvider.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace provider_fuzz;
    if (size < 1)
        return 0;
    const uint16_t channels = uint16_t(1 + (data[0] & 7));
    const uint32_t rate = 64u * (1u + (data[0] >> 3));
    const uint32_t id = AudioSampleProvider::Create(channels, rate);
    AudioSampleProvider::Handle provider;
    if (!AudioSampleProvider::Acquire(id, provider))
        std::abort();
    std::vector<float> frames;
    size_t at = 1;
    while (at + 2 <= size)
    {
        const uint8_t op = data[at] % kOpCount;
        const uint8_t argument = data[at + 1];
        at += 2;
        switch (op)
        {
            case kQueue:
            {
                const size_t wanted = size_t(argument) * channels;
                const size_t available = (size - at) / 4;
                const size_t count = std::min(wanted, available) / channels * channels;
                frames.resize(count);
                if (count != 0)
                    std::memcpy(frames.data(), data + at, count * 4);
                at += count * 4;
                const uint32_t accepted = provider->QueueSampleFrames(frames.data(), count / channels);
                if (accepted > count / channels)
                    std::abort();
                break;
            }
            case kConsume:
            {
                // The block sits on the heap at exactly its size, so any write
                // past it is a sanitizer report.
                const size_t samples = size_t(argument) * 3 + 1;
                std::vector<float> block(samples);
                const uint32_t got = provider->ConsumeSampleFrames(block.data(), block.size());
                if (got > samples / channels)
                    std::abort();
                break;
            }
            case kSkip:
                provider->SkipQueuedSampleFrames();
                break;
            case kRate:
                provider->SetPlaybackRate(kRates[argument % kRateCount]);
                break;
            case kPadding:
                provider->SetEnableSilencePadding(argument & 1);
                break;
            case kOutput:
                provider->EnableOutput(argument & 1);
                break;
            case kDrop:
                provider->DropSampleFrames(argument);
                break;
        }
        if (provider->GetQueuedFrames() > provider->GetCapacityFrames() || provider->GetPendingSkipFrames() < 0)
            std::abort();
    }
    provider.Release();
    AudioSampleProvider::Remove(id);
    return 0;
}
