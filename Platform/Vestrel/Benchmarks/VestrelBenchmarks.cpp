/*
 * Measures forward passes of neural networks at three levels: whole networks, single operations,
 * and the multiply-add ceiling of the processor. Whole networks are either built in memory or read
 * from a model cache folder; their benchmarks turn the arguments into options and hand the model
 * to one shared timing routine. Single-operation benchmarks depend on which model files are found,
 * so they are registered at run time from the set-up hook in main, over graphs that stay alive
 * until the process ends. All of them report a FLOP/s counter on the same scale, so a network, one
 * of its operations and the ceiling can be compared directly.
 */
#include "FaceCore/NeuralNet/NNData.h"
#include "Platform/Vestrel/ReferenceKernels.h"
#include "Platform/Vestrel/Tests/ModelWriter.h"
#include "Platform/Vestrel/VestrelModel.h"
#include "Platform/Vestrel/XnnpackKernels.h"
#include "cmake/EngineBenchmarkMain.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <immintrin.h>
#include <memory>
#include <random>

using namespace Vestrel;
using namespace Vestrel::Testing;

namespace
{
    std::vector<float> Random(size_t n, uint32_t seed) { return RandomValues(n, seed, 0.2f); }

    // A mobile-style stack: strided conv, depthwise/pointwise pairs, pooling
    // and a fully connected head.
    std::vector<uint8_t> ConvNetwork()
    {
        ModelWriter w;
        // Shared by both lambdas below and advanced once per constant, so the order of the calls
        // decides the weights: inserting a layer shifts the seeds of those after it.
        uint32_t seed = 1;
        // The caller states the output side; it is not derived here. It has to agree with the
        // input side and stride, e.g. 128 at stride 2 gives 64.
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
        // One 3x3 filter per channel, hence 9 * c weights and the same channel count in and out.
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
        // The side of 128 and the 3 channels must match what BM_ConvNetForward passes to
        // RunForward and that function's default channel count.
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
        // Without padding, a 16x16 window fits a 16x16 input in exactly one place, which gives the
        // 1x1x96 output declared above.
        average.valid = true;
        average.filterW = average.filterH = average.strideW = average.strideH = 16;
        w.AddOperator(kAveragePool2D, {t}, {averaged}, average);
        const int32_t fc = w.AddConstant({16, 96}, Random(16 * 96, seed++));
        const int32_t out = w.AddTensor({1, 16});
        // The -1 stands for an absent optional input: this layer has no bias.
        w.AddOperator(kFullyConnected, {averaged, fc, -1}, {out});
        return w.Finish({in}, {out});
    }

    // Arithmetic of an operation: two per multiply-add of the convolutions and
    // fully connected layers (the rest is memory traffic).
    double OperationFlops(const Graph& g, const Operation& op)
    {
        const Tensor& out = g.tensors[size_t(op.outputs[0])];
        const double window = double(op.filterH) * double(op.filterW);
        switch (op.type)
        {
            // Each output value sums over the window and all input channels, the last dimension of
            // the input. The first layer of ConvNetwork has 64 * 64 * 24 = 98304 outputs, each
            // taking 3 * 3 * 3 = 27 multiply-adds, so 5308416 operations.
            case OpType::Conv2D: return 2.0 * double(out.Count()) * window * double(g.tensors[size_t(op.inputs[0])].shape.back());
            // An output value reads a single channel, so there is no channel factor: 98304 outputs
            // with a 3x3 window cost 1769472.
            case OpType::DepthwiseConv2D: return 2.0 * double(out.Count()) * window;
            // The last dimension of the weights is the input width: 16 outputs from 96 inputs cost
            // 3072.
            case OpType::FullyConnected: return 2.0 * double(out.Count()) * double(g.tensors[size_t(op.inputs[1])].shape.back());
            // Pooling, activations, reshapes and the like count as nothing, so their own
            // benchmarks show a rate of zero whatever their time.
            default: return 0.0;
        }
    }

    double NetworkFlops(const Graph& g)
    {
        double flops = 0.0;
        for (const Operation& op : g.operations)
            flops += OperationFlops(g, op);
        return flops;
    }

    // Side and channels must describe the model's input. The benchmark needs at least two
    // arguments, since the label reads the kernel choice from the first and the thread count from
    // the second.
    void RunForward(benchmark::State& state, Model& model, int32_t side, int32_t channels = 3)
    {
        if (!model.IsLoaded())
        {
            state.SkipWithError("network not loaded");
            return;
        }
        // Created before the timed loop, so preparing the runner is not part of the measured time.
        std::unique_ptr<Qett::INNRunner> runner(model.CreateRunner());
        std::vector<float> input = Random(size_t(side) * size_t(side) * size_t(channels), 99);
        // Interleaved means the channels of a pixel lie next to each other, matching the {1, side,
        // side, channels} input tensors built above.
        Qett::NNData data(Qett::ImageUtils::INTERLEAVED, Qett::FLOAT32, channels, side, side, input.data());
        for (auto _ : state)
            benchmark::DoNotOptimize(runner->Forward(data));
        std::string label = std::string(state.range(0) ? "xnnpack" : "reference") + ", threads " + std::to_string(state.range(1));
        // The band count is on the concrete runner rather than the interface, hence the cast. It
        // reports what the runner really does, which can differ from the limit asked for; with no
        // bands the label is left as it is.
        if (const auto* banded = dynamic_cast<const Runner*>(runner.get()); banded != nullptr && banded->BandedOperationCount() > 0)
            label += ", first " + std::to_string(banded->BandedOperationCount()) + " operations in bands";
        state.SetLabel(label);
        // The count is for one pass; the library multiplies it by the iterations and divides by
        // the elapsed time. A network of 10 million operations taking 2 ms shows 5 G/s.
        state.counters["FLOP/s"] = benchmark::Counter(NetworkFlops(model.GetGraph()), benchmark::Counter::kIsIterationInvariantRate);
    }

    // Arguments: vector kernels (0 or 1), threads, and optionally how many
    // leading operations may run split into bands of rows (0: none).
    Options BenchmarkOptions(const benchmark::State& state)
    {
        Options options{state.range(0) != 0, int32_t(state.range(1))};
        // The order of these tests matters: the third argument is read only with vector kernels
        // and more than one thread. BM_PointwiseConvThroughput registers just two arguments and
        // relies on stopping at the thread test. A negative third argument leaves the default plan
        // in place.
        if (state.range(0) != 0 && state.range(1) > 1 && state.range(2) >= 0)
            options.bandedOperations = int32_t(state.range(2));
        return options;
    }

    void BM_ConvNetForward(benchmark::State& state)
    {
        Model model(ConvNetwork(), nullptr, 0, BenchmarkOptions(state));
        RunForward(state, model, 128);
    }

    // The published networks, when fetched (Tests/fetch-test-models.sh).
    std::string RealNetworkPath(const char* file)
    {
        const char* env = std::getenv("TAVRIN_MODEL_CACHE");
        const char* home = std::getenv("HOME");
        // The environment variable wins over the home folder. With neither set, the path starts at
        // the file system root.
        const std::string folder = env != nullptr ? env : std::string(home != nullptr ? home : "") + "/.cache/tavrin-models";
        return folder + "/" + file;
    }

    void RealNetworkForward(benchmark::State& state, const char* file, int32_t side)
    {
        const std::string path = RealNetworkPath(file);
        // Tested first so that an absent file is reported as not fetched, while a file that is
        // there but does not load is reported by RunForward.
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

    // The ceiling of the vector kernels' matrix products on this processor: one
    // pointwise convolution wide and deep enough that its multiply-adds, not
    // its memory traffic, set its time.
    void BM_PointwiseConvThroughput(benchmark::State& state)
    {
        ModelWriter w;
        const int32_t in = w.AddTensor({1, 32, 32, 128});
        // With 128 channels in and out over 32x32 pixels, a pass costs 2 * 32 * 32 * 128 * 128 =
        // 33554432 operations on only 16384 weights.
        const int32_t f = w.AddConstant({128, 1, 1, 128}, Random(128 * 128, 7));
        const int32_t b = w.AddConstant({128}, Random(128, 8));
        const int32_t out = w.AddTensor({1, 32, 32, 128});
        w.AddOperator(kConv2D, {in, f, b}, {out});
        Model model(w.Finish({in}, {out}), nullptr, 0, BenchmarkOptions(state));
        RunForward(state, model, 32, 128);
    }

    // One core's fused multiply-add ceiling: twelve independent 8-lane chains,
    // enough to keep every multiply-add unit busy through its latency. No
    // matrix kernel can beat it, so a network's multiply-adds divided by it are
    // a floor under its time on one thread.
    __attribute__((target("avx2,fma"))) void FmaChains(benchmark::State& state)
    {
        // Twelve accumulators and the two constants take 14 of the 16 AVX registers, so nothing
        // spills to memory. Two units with a latency of 4 cycles need 8 independent chains to stay
        // busy, and with 5 cycles 10.
        __m256 acc[12];
        for (__m256& a : acc)
            a = _mm256_set1_ps(0.0f);
        // The step x * 0.999 + 0.001 climbs from 0 towards 1, so the values neither overflow nor
        // sink into slow denormals however long the loop runs.
        const __m256 m = _mm256_set1_ps(0.999f), c = _mm256_set1_ps(0.001f);
        // 65536 rounds per iteration make the cost of the benchmark loop itself negligible.
        constexpr int64_t kRounds = 1 << 16;
        for (auto _ : state)
        {
            for (int64_t i = 0; i < kRounds; ++i)
            {
#pragma GCC unroll 12
                for (int j = 0; j < 12; ++j)
                    acc[j] = _mm256_fmadd_ps(acc[j], m, c);
                // Keeps the twelve chains in registers and the loop unfolded.
                asm volatile("" : "+x"(acc[0]), "+x"(acc[1]), "+x"(acc[2]), "+x"(acc[3]), "+x"(acc[4]), "+x"(acc[5]),
                             "+x"(acc[6]), "+x"(acc[7]), "+x"(acc[8]), "+x"(acc[9]), "+x"(acc[10]), "+x"(acc[11]));
            }
        }
        benchmark::DoNotOptimize(acc);
        // 16 is 8 lanes times two operations per fused multiply-add, so one iteration counts 65536
        // * 12 * 16 = 12582912.
        state.counters["FLOP/s"] = benchmark::Counter(double(kRounds) * 12.0 * 16.0, benchmark::Counter::kIsIterationInvariantRate);
    }

    void BM_FmaCeiling(benchmark::State& state)
    {
        // FmaChains is compiled for AVX2 and FMA whatever the rest of the program targets, and
        // would stop with an illegal instruction elsewhere. The test therefore has to sit in a
        // function without that target attribute.
        if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("fma"))
        {
            state.SkipWithError("no AVX2 fused multiply-add on this processor");
            return;
        }
        FmaChains(state);
    }

    const char* OperationName(OpType type)
    {
        // There is no default label, so a compiler that checks switches over enums can point out
        // an operation type added without a name.
        switch (type)
        {
            case OpType::Add: return "add";
            case OpType::AveragePool2D: return "average-pool";
            case OpType::Concatenation: return "concatenation";
            case OpType::Conv2D: return "conv";
            case OpType::DepthwiseConv2D: return "depthwise-conv";
            case OpType::FullyConnected: return "fully-connected";
            case OpType::Logistic: return "logistic";
            case OpType::MaxPool2D: return "max-pool";
            case OpType::Mul: return "mul";
            case OpType::Relu: return "relu";
            case OpType::Relu6: return "relu6";
            case OpType::Reshape: return "reshape";
            case OpType::ResizeBilinear: return "resize-bilinear";
            case OpType::Softmax: return "softmax";
            case OpType::Tanh: return "tanh";
            case OpType::Pad: return "pad";
            case OpType::Sub: return "sub";
            case OpType::Prelu: return "prelu";
        }
        return "?";
    }

    // Where a network's time goes: each operation alone, as a one-operation
    // vector subgraph (or on the reference kernels when it has no vector form),
    // with its values hot in cache. The sum is what the network would take if
    // nothing had to come from beyond each core's own cache.
    struct OperationBench
    {
        // Not owned; the graph must live until the registered benchmarks have run.
        const Graph* graph;
        size_t index;
    };

    // Gives every non-empty tensor of the graph a buffer, then times the one operation on the
    // vector segment if that can be built, otherwise on the reference kernels. The label tells
    // which one ran.
    void OperationForward(benchmark::State& state, OperationBench bench)
    {
        const Graph& g = *bench.graph;
        const Operation& op = g.operations[bench.index];
        std::vector<std::vector<float>> storage(g.tensors.size());
        std::vector<float*> data(g.tensors.size(), nullptr);
        for (size_t i = 0; i < g.tensors.size(); ++i)
        {
            const Tensor& t = g.tensors[i];
            // Constants are used in place from the graph; the cast is needed because the table
            // holds pointers to mutable floats.
            if (t.constant)
                data[i] = const_cast<float*>(t.values.data()); // read only
            else if (t.Count() > 0)
            {
                // Inputs that earlier operations would normally compute get random values too, as
                // those operations do not run here. Empty tensors keep a null pointer.
                storage[i] = Random(size_t(t.Count()), uint32_t(i));
                data[i] = storage[i].data();
            }
        }
        // The thread count is the first argument here, unlike the whole-network benchmarks, where
        // it is the second. One thread means no pool, and the work stays on the calling thread.
        const size_t threads = size_t(state.range(0));
        pthreadpool_t pool = threads > 1 ? pthreadpool_create(threads) : nullptr;
        std::unique_ptr<XnnpackSegment> segment;
        if (HasVectorForm(g, op, kDefaultTensorMemoryLimit))
        {
            // Marks all tensors as visible outside the segment, so the operation's inputs and
            // output are the buffers in data.
            const std::vector<bool> external(g.tensors.size(), true);
            segment = XnnpackSegment::Create(g, bench.index, bench.index + 1, external, kDefaultTensorMemoryLimit, pool);
            // A segment that cannot be bound is dropped, which sends the loop below to the
            // reference kernels just as a failed Create does.
            if (segment != nullptr && !segment->Bind(data.data()))
                segment.reset();
        }
        for (auto _ : state)
        {
            if (segment != nullptr)
                segment->Run();
            else
                RunReference(g, op, data.data(), pool);
        }
        char geometry[64];
        // Window height by width, then the vertical stride. The whole label reads like "xnnpack
        // conv 3x3/2 1x128x128x3 -> 1x64x64x24"; of several inputs, just the first is shown.
        std::snprintf(geometry, sizeof(geometry), "%s %dx%d/%d", OperationName(op.type), op.filterH, op.filterW, op.strideH);
        std::string label = std::string(segment != nullptr ? "xnnpack " : "reference ") + geometry;
        for (int32_t index : {op.inputs[0], op.outputs[0]})
        {
            label += index == op.inputs[0] ? " " : " -> ";
            const std::vector<int32_t>& shape = g.tensors[size_t(index)].shape;
            for (size_t d = 0; d < shape.size(); ++d)
            {
                if (d > 0)
                    label += 'x';
                label += std::to_string(shape[d]);
            }
        }
        state.SetLabel(label);
        state.counters["FLOP/s"] = benchmark::Counter(OperationFlops(g, op), benchmark::Counter::kIsIterationInvariantRate);
        // The segment was created with the pool, so it goes before the pool is destroyed.
        segment.reset();
        if (pool != nullptr)
            pthreadpool_destroy(pool);
    }

    // Registers one benchmark per operation of each fetched network (named
    // BM_Operation/<network>/<index>, thread count as the argument).
    void RegisterOperationBenchmarks()
    {
        // A deque keeps its elements in place when it grows, so the pointers registered for the
        // first network survive adding the second; a vector could move them. Static because the
        // benchmarks run after this function has returned.
        static std::deque<Graph> graphs; // outlive the benchmarks
        for (const char* file : {"face_detection_short_range.tflite", "face_landmark.tflite"})
        {
            const std::string path = RealNetworkPath(file);
            if (!std::ifstream(path).good())
                continue;
            Graph& g = graphs.emplace_back();
            std::string error;
            // A network that does not load gets no per-operation benchmarks; the whole-network
            // benchmarks are the ones that report it.
            if (!LoadGraphFile(path, nullptr, 0, kDefaultTensorMemoryLimit, g, error))
                continue;
            const std::string network = std::string(file).substr(0, std::string(file).find('.'));
            for (size_t i = 0; i < g.operations.size(); ++i)
            {
                char name[160];
                // The index is padded to three digits so that names sort in execution order: 007
                // comes before 010.
                std::snprintf(name, sizeof(name), "BM_Operation/%s/%03zu", network.c_str(), i);
                benchmark::RegisterBenchmark(name, OperationForward, OperationBench{&g, i})
                    ->Arg(1)
                    ->Arg(2)
                    ->MinTime(0.05)
                    ->Unit(benchmark::kMicrosecond)
                    ->UseRealTime();
            }
        }
    }
}

// Third argument: leading operations in bands of rows, -1 the default plan,
// 0 none (each operation threaded over the pool), n at most the first n.
BENCHMARK(BM_ConvNetForward)->ArgsProduct({{0, 1}, {1, 2}, {-1}})->Unit(benchmark::kMillisecond)->UseRealTime();
// ArgsProduct runs every combination, here 2 kernel choices * 2 thread counts * 1 plan = 4 runs.
BENCHMARK(BM_FaceDetectionForward)->ArgsProduct({{0, 1}, {1, 2}, {-1}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FaceLandmarkForward)->ArgsProduct({{0, 1}, {1, 2}, {-1}})->Unit(benchmark::kMillisecond)->UseRealTime();
// The default plan against no bands and against other splits (the default
// plan's split on three and four threads too, where it does not band).
BENCHMARK(BM_ConvNetForward)->ArgsProduct({{1}, {2, 3, 4}, {0, 3}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ConvNetForward)->ArgsProduct({{1}, {3, 4}, {-1}})->Unit(benchmark::kMillisecond)->UseRealTime();
// 1 * 3 * 4 = 12 runs; the last list gives upper limits on the banded operations, and the label
// shows the number reached.
BENCHMARK(BM_FaceDetectionForward)->ArgsProduct({{1}, {2, 3, 4}, {0, 11, 27, 58}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FaceDetectionForward)->ArgsProduct({{1}, {3, 4}, {-1}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FaceLandmarkForward)->ArgsProduct({{1}, {2, 3, 4}, {0, 10, 24, 38}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FaceLandmarkForward)->ArgsProduct({{1}, {3, 4}, {-1}})->Unit(benchmark::kMillisecond)->UseRealTime();
// Both runs use one thread; a run with vector kernels and more threads would need a third
// argument, because BenchmarkOptions would then read it.
BENCHMARK(BM_PointwiseConvThroughput)->Args({0, 1})->Args({1, 1})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FmaCeiling)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    EngineBenchmarkHooks hooks;
    // The BENCHMARK lines above register themselves before main starts; these wait for the hook
    // because they depend on the files present.
    hooks.setUp = [] { RegisterOperationBenchmarks(); };
    return RunEngineBenchmarks(argc, argv, hooks);
}
