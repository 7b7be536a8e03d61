// One 480-frame stereo block per iteration through a sample provider:
// queue what the rate consumes (rate x 480 frames), consume the block. At
// rate 1 that is two copies through the lock-free ring; at 0.5 and 2 the
// stream history and its cross-fades join in. The peer in the same run is a
// plain single-thread ring-buffer copy of the same samples (push, then pop
// into the block), called through a function that is never inlined.
// Counters: output samples per second, and allocations per iteration in
// steady state (after a warm-up that lets the history reach its size).
#include "Modules/Audio/Public/AudioSampleProvider.h"
#include "Runtime/Allocator/AllocationCounts.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{
    constexpr size_t kChannels = 2;
    constexpr size_t kBlockFrames = 480;

    std::vector<float> Signal(size_t frames)
    {
        std::vector<float> v(frames * kChannels);
        for (size_t i = 0; i < v.size(); ++i)
            v[i] = float(i % 997) / 997.0f - 0.5f;
        return v;
    }

    void ProviderRate(benchmark::State& state, float rate)
    {
        const uint32_t id = AudioSampleProvider::Create(kChannels, 48000);
        AudioSampleProvider::Handle provider;
        AudioSampleProvider::Acquire(id, provider);
        provider->SetPlaybackRate(rate);
        const size_t queued = size_t(rate * float(kBlockFrames));
        const std::vector<float> in = Signal(queued);
        std::vector<float> out(kBlockFrames * kChannels);
        // The producer stays twenty blocks ahead, as a steady stream does: the
        // ring never runs dry, so no block fades out.
        const std::vector<float> lead = Signal(10 * kBlockFrames * 2);
        provider->QueueSampleFrames(lead.data(), 10 * kBlockFrames * 2);
        for (int i = 0; i < 100; ++i)
        {
            provider->QueueSampleFrames(in.data(), queued);
            provider->ConsumeSampleFrames(out.data(), out.size());
        }
        const uint64_t allocationsBefore = allocation_counts::Total();
        for (auto _ : state)
        {
            provider->QueueSampleFrames(in.data(), queued);
            benchmark::DoNotOptimize(provider->ConsumeSampleFrames(out.data(), out.size()));
            benchmark::ClobberMemory();
        }
        const uint64_t allocations = allocation_counts::Total() - allocationsBefore;
        state.counters["allocations"] = benchmark::Counter(double(allocations), benchmark::Counter::kAvgIterations);
        state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(out.size()));
        provider.Release();
        AudioSampleProvider::Remove(id);
    }

    // The peer: a plain ring of one second, no atomics, no fades.
    struct PlainRing
    {
        std::vector<float> data = std::vector<float>(48000 * kChannels);
        size_t read = 0, write = 0;
    };

    __attribute__((noinline)) void PlainCopy(PlainRing& ring, const float* in, size_t inCount, float* out, size_t outCount)
    {
        const size_t capacity = ring.data.size();
        for (size_t done = 0; done < inCount;)
        {
            const size_t n = std::min(inCount - done, capacity - ring.write % capacity);
            std::memcpy(ring.data.data() + ring.write % capacity, in + done, n * sizeof(float));
            ring.write += n;
            done += n;
        }
        const size_t take = std::min(outCount, ring.write - ring.read);
        for (size_t done = 0; done < take;)
        {
            const size_t n = std::min(take - done, capacity - ring.read % capacity);
            std::memcpy(out + done, ring.data.data() + ring.read % capacity, n * sizeof(float));
            ring.read += n;
            done += n;
        }
        std::memset(out + take, 0, (outCount - take) * sizeof(float));
    }

    void PlainRate(benchmark::State& state, float rate)
    {
        PlainRing ring;
        const size_t queued = size_t(rate * float(kBlockFrames));
        const std::vector<float> in = Signal(queued);
        std::vector<float> out(std::max(queued, kBlockFrames) * kChannels);
        for (auto _ : state)
        {
            // The same samples move through the ring as through the provider's.
            PlainCopy(ring, in.data(), in.size(), out.data(), queued * kChannels);
            benchmark::ClobberMemory();
        }
        state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kBlockFrames * kChannels));
    }

    void BM_ProviderRate1(benchmark::State& state) { ProviderRate(state, 1.0f); }
    void BM_PlainRingRate1(benchmark::State& state) { PlainRate(state, 1.0f); }
    void BM_ProviderRateHalf(benchmark::State& state) { ProviderRate(state, 0.5f); }
    void BM_PlainRingRateHalf(benchmark::State& state) { PlainRate(state, 0.5f); }
    void BM_ProviderRate2(benchmark::State& state) { ProviderRate(state, 2.0f); }
    void BM_PlainRingRate2(benchmark::State& state) { PlainRate(state, 2.0f); }
}

BENCHMARK(BM_ProviderRate1);
BENCHMARK(BM_PlainRingRate1);
BENCHMARK(BM_ProviderRateHalf);
BENCHMARK(BM_PlainRingRateHalf);
BENCHMARK(BM_ProviderRate2);
BENCHMARK(BM_PlainRingRate2);
