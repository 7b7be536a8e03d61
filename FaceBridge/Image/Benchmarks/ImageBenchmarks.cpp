// Throughput of a camera frame's pixel copy, as the tracker facade does it per
// frame (one block copy per plane into an existing image), against a deep
// Clone (a new allocation each frame) and a plain memcpy of the same bytes.

#include "FaceBridge/Image/Image.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

namespace
{
    void Args(benchmark::internal::Benchmark* b)
    {
        for (int format = VadUV::RGB; format <= VadUV::Y_UV; ++format)
        {
            b->Args({1280, 720, format});
            b->Args({1920, 1080, format});
        }
    }

    void BM_PlaneCopyIntoSlot(benchmark::State& state)
    {
        const auto code = static_cast<VadUV::EFormat>(state.range(2));
        const VadUV::Image source(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), code);
        VadUV::Image slot(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), code);
        for (auto _ : state)
        {
            for (int i = 0; i < source.GetPlaneCount(); ++i)
                slot.GetPlane(i).SetBuffer(source.GetPlane(i).GetBuffer());
            benchmark::DoNotOptimize(slot.GetPlane(0).GetBuffer());
            benchmark::ClobberMemory();
        }
        state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * source.GetSize());
    }
    BENCHMARK(BM_PlaneCopyIntoSlot)->Apply(Args);

    void BM_Clone(benchmark::State& state)
    {
        const auto code = static_cast<VadUV::EFormat>(state.range(2));
        const VadUV::Image source(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), code);
        for (auto _ : state)
        {
            std::unique_ptr<VadUV::Image> clone(source.Clone());
            benchmark::DoNotOptimize(clone.get());
        }
        state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * source.GetSize());
    }
    BENCHMARK(BM_Clone)->Apply(Args);

    void BM_Memcpy(benchmark::State& state)
    {
        const auto code = static_cast<VadUV::EFormat>(state.range(2));
        const int size = VadUV::Image::calculateTotalStorage(static_cast<int>(state.range(0)),
                                                             static_cast<int>(state.range(1)),
                                                             *VadUV::PredefinedFormat::GetFormat(code));
        std::vector<char> from(static_cast<size_t>(size), 1), to(static_cast<size_t>(size));
        for (auto _ : state)
        {
            std::memcpy(to.data(), from.data(), from.size());
            benchmark::ClobberMemory();
        }
        state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size);
    }
    BENCHMARK(BM_Memcpy)->Apply(Args);
}
