#pragma once

// What the plug-in's fuzz targets share: reading the fuzzer's bytes, and
// loading a network and running it on both kernel paths.

#include "FaceCore/NeuralNet/NNData.h"
#include "Platform/Vestrel/VestrelModel.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace Vestrel::Fuzzing
{
    // Reads bytes front to back; zeros once they run out.
    class ByteReader
    {
    public:
        ByteReader(const uint8_t* data, size_t size) : data(data), size(size) {}

        bool Empty() const { return position >= size; }
        uint8_t Byte() { return position < size ? data[position++] : 0; }

        // A shape field: mostly small, sometimes one of the values where
        // shape arithmetic overflows or runs out of range.
        int32_t Dimension()
        {
            static const int32_t kEdges[] = {0, 1, 2, 3, 16, 255, 257, 1 << 16, 1 << 24, (1 << 24) + 1, 1 << 30,
                                             INT32_MAX - 1, INT32_MAX, -1, -2, INT32_MIN};
            const uint8_t b = Byte();
            return b >= 0xF0 ? kEdges[b - 0xF0] : int32_t(b % 9);
        }

    private:
        const uint8_t* data;
        size_t size;
        size_t position = 0;
    };

    // Loads a network file; when it loads and its input is small, runs it on
    // the reference kernels and on the vector kernels (two threads, and two
    // threads with its row-local beginning in bands of rows) and, if asked,
    // traps when they disagree beyond rounding.
    inline void LoadAndRun(std::vector<uint8_t> bytes, const unsigned char* key, int32_t keyLength, bool compareKernels)
    {
        // Far below the default, so that a fuzzed network never takes the
        // fuzzer's memory.
        constexpr int64_t kMemoryLimit = int64_t(64) << 20;
        auto graph = std::make_shared<Graph>();
        std::string error;
        if (!LoadGraphBuffer(std::move(bytes), key, keyLength, kMemoryLimit, *graph, error))
            return;
        const Tensor& in = graph->tensors[size_t(graph->input)];
        if (in.Count() > (1 << 14) || graph->outputCount > (1 << 20))
            return;
        std::vector<float> input(size_t(in.Count()));
        for (size_t i = 0; i < input.size(); ++i)
            input[i] = float(int32_t(i % 7) - 3) / 2.0f;
        const bool image = in.shape.size() == 4 && in.shape[0] == 1;
        Qett::NNData data(Qett::ImageUtils::INTERLEAVED, Qett::FLOAT32, image ? in.shape[3] : 1,
                          image ? in.shape[2] : int32_t(in.Count()), image ? in.shape[1] : 1,
                          input.empty() ? static_cast<void*>(&error) : input.data());

        Runner reference(graph, Options{false, 1, kMemoryLimit});
        const float* expected = reference.Forward(data);
        // The default plan, and every row-local operation in bands of rows.
        Runner vector(graph, Options{true, 2, kMemoryLimit});
        Runner banded(graph, Options{true, 2, kMemoryLimit, int32_t(graph->operations.size())});
        for (Runner* runner : {&vector, &banded})
        {
            const float* got = runner->Forward(data);
            if (!compareKernels || expected == nullptr || got == nullptr)
                continue;
            for (int64_t i = 0; i < graph->outputCount; ++i)
            {
                const float a = expected[i], b = got[i];
                if (!std::isfinite(a) || !std::isfinite(b) || std::fabs(a) > 1e6f)
                    continue;
                if (std::fabs(a - b) > 1e-3f * (1.0f + std::fabs(a)))
                {
                    std::fprintf(stderr, "kernel paths disagree at output %lld: reference %g, vector %g (%zu operations in bands)\n",
                                 static_cast<long long>(i), double(a), double(b), runner->BandedOperationCount());
                    std::abort();
                }
            }
        }
    }
}
