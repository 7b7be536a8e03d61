// Streamed read of 10,000 small objects (position, colour, id, flag and
// padding: 36 bytes each) through their transfer routine, against a memcpy
// of the same bytes into place.
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Serialize/StreamedBinaryRead.h"
#include "Runtime/Serialize/StreamedBinaryWrite.h"

#include <benchmark/benchmark.h>
#include <cstring>
#include <vector>

namespace
{
    const size_t kObjectCount = 10000;

    struct SmallObject
    {
        Vector3f position;
        ColorRGBAf color;
        int32_t id = 0;
        uint8_t flags = 0;

        template<class T>
        void Transfer(T& transfer)
        {
            transfer.Transfer(position, "m_Position");
            transfer.Transfer(color, "m_Color");
            transfer.Transfer(id, "m_ID");
            transfer.Transfer(flags, "m_Flags");
            // The fields take 12 + 16 + 4 + 1 = 33 bytes, and aligning pads them to 36, so the
            // next object starts on a multiple of four. Reading and writing both run this method
            // and so agree on the padding.
            transfer.Align();
        }
        static const char* GetTypeString() { return "SmallObject"; }
    };

    // Writes all objects back to back with one writer, then copies the bytes out, since the
    // writer's buffer ends with this function.
    std::vector<uint8_t> WriteObjects()
    {
        StreamedBinaryWrite writer;
        for (size_t i = 0; i < kObjectCount; ++i)
        {
            SmallObject o;
            o.position = Vector3f(float(i), 1, 2);
            o.color = ColorRGBAf(0.5f, 0.25f, 1, 1);
            o.id = int32_t(i);
            // Keeps the low eight bits: object 300 gets 44.
            o.flags = uint8_t(i);
            writer.TransferRoot(o);
        }
        const dynamic_array<uint8_t>& bytes = writer.GetBuffer();
        return std::vector<uint8_t>(bytes.begin(), bytes.end());
    }

    void BM_StreamedReadSmallObjects(benchmark::State& state)
    {
        const std::vector<uint8_t> bytes = WriteObjects();
        std::vector<SmallObject> objects(kObjectCount);
        for (auto _ : state)
        {
            // A new reader starts again at the first byte, while the destination vector is reused,
            // so no allocation is timed.
            StreamedBinaryRead reader(bytes.data(), bytes.size());
            for (SmallObject& o : objects)
                reader.TransferRoot(o);
            benchmark::DoNotOptimize(objects.data());
            // Makes the compiler treat the written memory as observed, so the stores cannot be
            // removed.
            benchmark::ClobberMemory();
        }
        state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
    }

    void BM_MemcpySmallObjects(benchmark::State& state)
    {
        const std::vector<uint8_t> bytes = WriteObjects();
        // Holds the packed stream, not SmallObject instances, so the copy sets a lower bound
        // without any per-field work.
        std::vector<uint8_t> destination(bytes.size());
        for (auto _ : state)
        {
            std::memcpy(destination.data(), bytes.data(), bytes.size());
            benchmark::DoNotOptimize(destination.data());
            benchmark::ClobberMemory();
        }
        state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
    }
}

BENCHMARK(BM_StreamedReadSmallObjects);
BENCHMARK(BM_MemcpySmallObjects);
