#include "FaceCore/NeuralNet/NNData.h"
#include "Platform/Vestrel/Tests/ModelWriter.h"
#include "Platform/Vestrel/VestrelModel.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>

using namespace Vestrel;
using namespace Vestrel::Testing;

namespace
{
    std::vector<float> Random(size_t n, uint32_t seed)
    {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<float> dist(-0.2f, 0.2f);
        std::vector<float> v(n);
        for (float& x : v)
            x = dist(rng);
        return v;
    }

    // A mobile-style stack: strided conv, depthwise/pointwise pairs, pooling
    // and a fully connected head.
    std::vector<uint8_t> ConvNetwork()
    {
        ModelWriter w;
        uint32_t seed = 1;
        auto conv = [&](int32_t in, int32_t inC, int32_t outC, int32_t k, int32_t stride, int32_t outSide) {
            const int32_t f = w.AddConstant({outC, k, k, inC}, Random(size_t(outC * k * k * inC), seed++));
            const int32_t b = w.AddConstant({outC}, Random(size_t(outC), seed++));
            const int32_t out = w.AddTensor({1, outSide, outSide, outC});
            OpOptions o;
            o.strideW = o.strideH = stride;
            o.activation = kActRelu;
            w.AddOperator(kConv2D, {in, f, b}, {out}, o);
            return out;
        };
        auto depthwise = [&](int32_t in, int32_t c, int32_t stride, int32_t outSide) {
            const int32_t f = w.AddConstant({1, 3, 3, c}, Random(size_t(9 * c), seed++));
            const int32_t b = w.AddConstant({c}, Random(size_t(c), seed++));
            const int32_t out = w.AddTensor({1, outSide, outSide, c});
            OpOptions o;
            o.strideW = o.strideH = stride;
            o.activation = kActRelu;
            w.AddOperator(kDepthwiseConv2D, {in, f, b}, {out}, o);
            return out;
        };
        const int32_t in = w.AddTensor({1, 128, 128, 3});
        int32_t t = conv(in, 3, 24, 3, 2, 64);
        t = depthwise(t, 24, 1, 64);
        t = conv(t, 24, 48, 1, 1, 64);
        t = depthwise(t, 48, 2, 32);
        t = conv(t, 48, 64, 1, 1, 32);
        const int32_t pooled = w.AddTensor({1, 16, 16, 64});
        OpOptions pool;
        pool.filterW = pool.filterH = pool.strideW = pool.strideH = 2;
        w.AddOperator(kMaxPool2D, {t}, {pooled}, pool);
        t = conv(pooled, 64, 96, 3, 1, 16);
        const int32_t averaged = w.AddTensor({1, 1, 1, 96});
        OpOptions average;
        average.valid = true;
        average.filterW = average.filterH = average.strideW = average.strideH = 16;
        w.AddOperator(kAveragePool2D, {t}, {averaged}, average);
        const int32_t fc = w.AddConstant({16, 96}, Random(16 * 96, seed++));
        const int32_t out = w.AddTensor({1, 16});
        w.AddOperator(kFullyConnected, {averaged, fc, -1}, {out});
        return w.Finish({in}, {out});
    }

    void RunForward(benchmark::State& state, Model& model, int32_t side)
    {
        if (!model.IsLoaded())
        {
            state.SkipWithError("network not loaded");
            return;
        }
        std::unique_ptr<Qett::INNRunner> runner(model.CreateRunner());
        std::vector<float> input = Random(size_t(side) * size_t(side) * 3, 99);
        Qett::NNData data(Qett::ImageUtils::INTERLEAVED, Qett::FLOAT32, 3, side, side, input.data());
        for (auto _ : state)
            benchmark::DoNotOptimize(runner->Forward(data));
        state.SetLabel(std::string(state.range(0) ? "xnnpack" : "reference") + ", threads " +
                       std::to_string(state.range(1)));
    }

    Options BenchmarkOptions(const benchmark::State& state) { return Options{state.range(0) != 0, int32_t(state.range(1))}; }

    void BM_ConvNetForward(benchmark::State& state)
    {
        Model model(ConvNetwork(), nullptr, 0, BenchmarkOptions(state));
        RunForward(state, model, 128);
    }

    // The published networks, when fetched (Tests/fetch-test-models.sh).
    void RealNetworkForward(benchmark::State& state, const char* file, int32_t side)
    {
        const char* env = std::getenv("TAVRIN_MODEL_CACHE");
        const char* home = std::getenv("HOME");
        const std::string folder = env != nullptr ? env : std::string(home != nullptr ? home : "") + "/.cache/tavrin-models";
        const std::string path = folder + "/" + file;
        if (!std::ifstream(path).good())
        {
            state.SkipWithError((std::string(file) + " not fetched").c_str());
            return;
        }
        Model model(path, nullptr, 0, BenchmarkOptions(state));
        RunForward(state, model, side);
    }

    void BM_FaceDetectionForward(benchmark::State& state)
    {
        RealNetworkForward(state, "face_detection_short_range.tflite", 128);
    }

    void BM_FaceLandmarkForward(benchmark::State& state) { RealNetworkForward(state, "face_landmark.tflite", 192); }
}

BENCHMARK(BM_ConvNetForward)->ArgsProduct({{0, 1}, {1, 2}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FaceDetectionForward)->ArgsProduct({{0, 1}, {1, 2}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FaceLandmarkForward)->ArgsProduct({{0, 1}, {1, 2}})->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
