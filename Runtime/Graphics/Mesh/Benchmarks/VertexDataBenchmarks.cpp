// Channel copies with format conversion against memcpy of the same bytes:
// for each common pair, CopyChannels moves one channel of 65536 vertices
// between two single-channel layouts, and the peer copies the target's
// larger side's bytes with memcpy called through a pointer the compiler cannot inline.
#include "Runtime/Allocator/Benchmarks/EngineBenchmarkMain.h"
#include "Runtime/Graphics/Mesh/VertexData.h"
#include "Runtime/Math/FloatToHalfConverter.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <algorithm>

#include <cstring>

namespace
{
    // A position of three 32-bit floats takes 12 bytes, so one pass over such a channel moves
    // 786432 bytes of vertex values.
    const uint32_t kVertexCount = 65536;

    struct Pair
    {
        const char* name;
        int channel;
        VertexFormatAndDimension source, target;
    };
    // A row's position is the benchmark argument that selects it, and its name becomes the label
    // of the result. Both registrations take their range from the size of this array, so a new row
    // is measured by both without further edits.
    const Pair kPairs[] = {
        {"Float3_to_Float3", kChannelPosition, {kFormatFloat, 3}, {kFormatFloat, 3}},
        {"Float3_to_Float16x4", kChannelPosition, {kFormatFloat, 3}, {kFormatFloat16, 4}},
        {"Float16x4_to_Float3", kChannelPosition, {kFormatFloat16, 4}, {kFormatFloat, 3}},
        {"Float2_to_Float16x2", kChannelTexCoord0, {kFormatFloat, 2}, {kFormatFloat16, 2}},
        {"UNorm8x4_to_Float4", kChannelColor, {kFormatUNorm8, 4}, {kFormatFloat, 4}},
        {"Float4_to_UNorm8x4", kChannelColor, {kFormatFloat, 4}, {kFormatUNorm8, 4}},
        {"SNorm8x4_to_Float16x4", kChannelNormal, {kFormatSNorm8, 4}, {kFormatFloat16, 4}},
        {"UInt32x4_to_UInt16x4", kChannelBlendIndices, {kFormatUInt32, 4}, {kFormatUInt16, 4}},
    };

    // The pointer itself is volatile, so every call has to load it again and the compiler can't
    // assume that it still holds memcpy.
    void* (*volatile g_Memcpy)(void*, const void*, size_t) = &std::memcpy;

    struct Fixture
    {
        VertexData source, target;
        // One formats record serves both layouts: the source is resized before its entry is
        // overwritten with the target format. The channel mask has a single bit, so neither side
        // holds other channels.
        explicit Fixture(const Pair& pair)
        {
            // Done in the constructor, ahead of the timed loop, so that this work is not counted
            // as conversion time.
            FloatToHalfConverter::InitializePrecomputeTables();
            VertexAttributeFormats formats = VertexAttributeFormats::kDefault;
            formats.formats[pair.channel] = pair.source;
            source.Resize(kVertexCount, 1u << pair.channel, 0, VertexStreamsLayout::kDefault, formats);
            // Gives integer and normalised sources varied bytes: 11, 48, 85 and so on, modulo 256.
            // The factor 37 is odd, so 256 bytes in a row take all 256 values.
            for (uint64_t b = 0; b < source.GetDataSize(); ++b)
                source.GetDataPtr()[b] = uint8_t(b * 37u + 11u);
            // The pattern above could form NaNs or infinities when read as floating point. With
            // 0x3C in every byte a float reads as about 0.0115 and a half as about 1.059.
            if (pair.source.format == kFormatFloat || pair.source.format == kFormatFloat16)
                std::memset(source.GetDataPtr(), 0x3C, size_t(source.GetDataSize()));  // finite values
            formats.formats[pair.channel] = pair.target;
            target.Resize(kVertexCount, 1u << pair.channel, 0, VertexStreamsLayout::kDefault, formats);
        }
    };

    void BM_CopyChannels(benchmark::State& state)
    {
        const Pair& pair = kPairs[state.range(0)];
        Fixture f(pair);
        state.SetLabel(pair.name);
        for (auto _ : state)
        {
            VertexUtility::CopyChannels(kVertexCount, 1u << pair.channel, f.source, f.source.GetDataPtr(), f.target, f.target.GetDataPtr());
            // These two calls make the compiler treat the target as read, so the copy can't be
            // dropped as a store nobody uses.
            benchmark::DoNotOptimize(f.target.GetDataPtr());
            benchmark::ClobberMemory();
        }
        // The rate counts target bytes, whatever the source size: Float4_to_UNorm8x4 reads 16
        // bytes a vertex and reports 4.
        state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.target.GetDataSize()));
    }

    void BM_Memcpy(benchmark::State& state)
    {
        const Pair& pair = kPairs[state.range(0)];
        // Built for its two data sizes alone; the copy below runs between separate byte arrays.
        Fixture f(pair);
        state.SetLabel(pair.name);
        // The larger side's bytes: every byte the conversion reads or writes.
        const size_t bytes = size_t(std::max(f.source.GetDataSize(), f.target.GetDataSize()));
        // Filling both arrays here also touches their memory before the timing starts.
        dynamic_array<uint8_t> from(bytes, uint8_t(1), kMemDefault), to(bytes, uint8_t(0), kMemDefault);
        for (auto _ : state)
        {
            g_Memcpy(to.data(), from.data(), bytes);
            benchmark::DoNotOptimize(to.data());
            benchmark::ClobberMemory();
        }
        // Uses the target's size, as BM_CopyChannels does, though more may have been copied, so
        // the two rates for one pair compare directly as time taken.
        state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.target.GetDataSize()));
    }
}

// DenseRange includes both ends, hence the minus one: eight pairs give arguments 0 to 7.
BENCHMARK(BM_CopyChannels)->DenseRange(0, int(sizeof(kPairs) / sizeof(kPairs[0])) - 1);
BENCHMARK(BM_Memcpy)->DenseRange(0, int(sizeof(kPairs) / sizeof(kPairs[0])) - 1);

TAVRIN_BENCHMARK_MAIN()
