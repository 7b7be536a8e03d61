// Band-split execution of a network's row-local beginning: the same results as
// the whole-tensor path, on awkward geometry, and where the banded part stops.

#include "Platform/Vestrel/BandedPrefix.h"
#include "Platform/Vestrel/Tests/ModelWriter.h"
#include "Platform/Vestrel/Tests/VestrelTestSupport.h"

#include <algorithm>
#include <cmath>
#include <random>

// Its own namespace: test files share translation units in unity builds.
namespace BandedPrefixTestsFile
{

using namespace Vestrel;
using namespace Vestrel::Testing;

namespace
{
    constexpr int32_t kWidth = 11, kChannels = 3;
    // Operations of the banded network before its fully connected head.
    constexpr size_t kRowLocalOperations = 11;

    // Strided convolution with bottom-only padding (even height) or padding on
    // both sides (odd height), a residual block, a prelu also given out as a
    // network output, a VALID pooling that drops the last row of odd heights,
    // a residual sum of a strided pooling and a strided depthwise convolution,
    // channel padding, a dilated convolution, then a fully connected head that
    // no band can compute.
    std::vector<uint8_t> BandedNetwork(int32_t height)
    {
        ModelWriter w;
        uint32_t seed = 7;
        auto conv = [&](int32_t in, int32_t builtin, std::vector<int32_t> out, int32_t inC, int32_t k, OpOptions o) {
            const int32_t outC = out[3];
            const bool depthwise = builtin == kDepthwiseConv2D;
            const std::vector<int32_t> shape = depthwise ? std::vector<int32_t>{1, k, k, outC} : std::vector<int32_t>{outC, k, k, inC};
            const size_t count = size_t(shape[0] * shape[1] * shape[2] * shape[3]);
            const int32_t f = w.AddConstant(shape, RandomValues(count, seed++));
            const int32_t b = w.AddConstant({outC}, RandomValues(size_t(outC), seed++));
            const int32_t t = w.AddTensor(out);
            o.filterW = o.filterH = k;
            w.AddOperator(builtin, {in, f, b}, {t}, o);
            return t;
        };
        auto half = [](int32_t side) { return (side + 1) / 2; };
        const int32_t in = w.AddTensor({1, height, kWidth, kChannels});
        OpOptions strided;
        strided.strideW = strided.strideH = 2;
        strided.activation = kActRelu;
        const int32_t h1 = half(height), w1 = half(kWidth);
        const int32_t t1 = conv(in, kConv2D, {1, h1, w1, 8}, kChannels, 3, strided);            // 0
        const int32_t t2 = conv(t1, kDepthwiseConv2D, {1, h1, w1, 8}, 8, 3, OpOptions{});        // 1
        const int32_t t3 = conv(t2, kConv2D, {1, h1, w1, 8}, 8, 1, OpOptions{});                 // 2
        const int32_t t4 = w.AddTensor({1, h1, w1, 8});
        w.AddOperator(kAdd, {t3, t1}, {t4});                                                     // 3
        const int32_t slope = w.AddConstant({1, 1, 8}, RandomValues(8, seed++));
        const int32_t t5 = w.AddTensor({1, h1, w1, 8});
        w.AddOperator(kPrelu, {t4, slope}, {t5});                                                // 4
        const int32_t h2 = half(h1), w2 = half(w1);
        const int32_t t6 = w.AddTensor({1, h2, w2, 8});
        OpOptions pool;
        pool.filterW = pool.filterH = 3;
        pool.strideW = pool.strideH = 2;
        w.AddOperator(kMaxPool2D, {t5}, {t6}, pool);                                             // 5
        OpOptions stridedLinear;
        stridedLinear.strideW = stridedLinear.strideH = 2;
        const int32_t t7 = conv(t5, kDepthwiseConv2D, {1, h2, w2, 8}, 8, 3, stridedLinear);      // 6
        const int32_t t8 = w.AddTensor({1, h2, w2, 8});
        w.AddOperator(kAdd, {t6, t7}, {t8});                                                     // 7
        const int32_t paddings = w.AddIntConstant({4, 2}, {0, 0, 0, 0, 0, 0, 0, 4});
        const int32_t t9 = w.AddTensor({1, h2, w2, 12});
        w.AddOperator(kPad, {t8, paddings}, {t9});                                               // 8
        OpOptions dilated;
        dilated.dilationW = dilated.dilationH = 2;
        dilated.activation = kActRelu6;
        const int32_t t10 = conv(t9, kConv2D, {1, h2, w2, 12}, 12, 3, dilated);                  // 9
        OpOptions valid;
        valid.valid = true;
        valid.filterW = valid.filterH = valid.strideW = valid.strideH = 2;
        const int32_t t11 = w.AddTensor({1, h2 / 2, w2 / 2, 12});
        w.AddOperator(kAveragePool2D, {t10}, {t11}, valid);                                      // 10
        const int32_t weights = w.AddConstant({16, (h2 / 2) * (w2 / 2) * 12}, RandomValues(size_t(16 * (h2 / 2) * (w2 / 2) * 12), seed++));
        const int32_t out = w.AddTensor({1, 16});
        w.AddOperator(kFullyConnected, {t11, weights, -1}, {out});                               // 11
        return w.Finish({in}, {out, t5});
    }

    struct PassResult
    {
        std::vector<float> outputs;
        size_t banded = 0;
    };

    PassResult Forward(const std::vector<uint8_t>& bytes, const std::vector<float>& input, int32_t height, int32_t threads,
                int32_t bandedOperations)
    {
        Options options = Vector(threads);
        options.bandedOperations = bandedOperations;
        Model model(bytes, nullptr, 0, options);
        EXPECT_TRUE(model.IsLoaded()) << model.GetError();
        std::unique_ptr<Qett::INNRunner> runner(model.CreateRunner());
        PassResult run;
        run.banded = static_cast<Runner*>(runner.get())->BandedOperationCount();
        std::vector<float> copy = input;
        Qett::NNData data(Qett::ImageUtils::INTERLEAVED, Qett::FLOAT32, kChannels, kWidth, height, copy.data());
        const float* out = runner->Forward(data);
        EXPECT_NE(out, nullptr);
        if (out != nullptr)
            run.outputs.assign(out, out + model.GetOutputSize());
        return run;
    }
}

TEST(BandedPrefix, AgreesWithTheWholeTensorPathOnEveryHeightSplitAndThreadCount)
{
    // Heights even and odd, some just enough for three bands of the last
    // banded tensor.
    for (int32_t height : {48, 37, 26, 13})
    {
        const std::vector<uint8_t> bytes = BandedNetwork(height);
        const std::vector<float> input = RandomValues(size_t(height * kWidth * kChannels), uint32_t(height));
        const PassResult whole = Forward(bytes, input, height, 1, 0);
        ASSERT_FALSE(whole.outputs.empty());
        // Splits: through the first convolution only; between a residual
        // sum's operands (two tensors delivered); after the strided residual;
        // every row-local operation.
        for (int32_t split : {1, 2, 5, 8, int32_t(kRowLocalOperations)})
            for (int32_t threads : {2, 3})
            {
                SCOPED_TRACE(testing::Message() << "height " << height << ", split " << split << ", threads " << threads);
                const PassResult banded = Forward(bytes, input, height, threads, split);
                // Too few rows for three bands of the pooled tensor (3 rows at height 13).
                if (height == 13 && threads == 3 && split == int32_t(kRowLocalOperations))
                {
                    EXPECT_EQ(banded.banded, 0u);
                    continue;
                }
                EXPECT_EQ(banded.banded, size_t(split));
                // Every delivered value comes from the same kernels over the
                // same input values: bit for bit the whole-tensor result.
                EXPECT_EQ(banded.outputs, whole.outputs);
            }
    }
}

TEST(BandedPrefix, StopsAtTheFirstOperationABandCannotCompute)
{
    Model model(BandedNetwork(37), nullptr, 0, Vector());
    ASSERT_TRUE(model.IsLoaded());
    EXPECT_EQ(RowLocalPrefix(model.GetGraph(), kDefaultTensorMemoryLimit), kRowLocalOperations);
    // Asking for more bands what can be banded; one thread never bands.
    EXPECT_EQ(Forward(BandedNetwork(37), RandomValues(37 * kWidth * kChannels, 1), 37, 2, 100).banded, kRowLocalOperations);
    EXPECT_EQ(Forward(BandedNetwork(37), RandomValues(37 * kWidth * kChannels, 1), 37, 1, 100).banded, 0u);

    // Operations reading something the banded part does not hold, or mixing
    // rows, end it.
    ModelWriter w;
    const int32_t in = w.AddTensor({1, 8, 4, 2});
    const int32_t doubled = w.AddTensor({1, 8, 4, 2});
    w.AddOperator(kAdd, {in, in}, {doubled});
    const int32_t resized = w.AddTensor({1, 16, 8, 2});
    const int32_t size = w.AddIntConstant({2}, {16, 8});
    w.AddOperator(kResizeBilinear, {doubled, size}, {resized});
    const int32_t rowPadded = w.AddTensor({1, 18, 8, 2});
    const int32_t paddings = w.AddIntConstant({4, 2}, {0, 0, 1, 1, 0, 0, 0, 0});
    w.AddOperator(kPad, {resized, paddings}, {rowPadded});
    Model stopped(w.Finish({in}, {rowPadded}), nullptr, 0, Vector());
    ASSERT_TRUE(stopped.IsLoaded()) << stopped.GetError();
    EXPECT_EQ(RowLocalPrefix(stopped.GetGraph(), kDefaultTensorMemoryLimit), 1u);
}

TEST(BandedPrefix, PlansHaloRowsThatMakeEveryDeliveredRowExact)
{
    Model model(BandedNetwork(37), nullptr, 0, Vector());
    ASSERT_TRUE(model.IsLoaded());
    const Graph& g = model.GetGraph();
    BandPlan plan;
    ASSERT_TRUE(PlanBands(g, 5, 3, plan));
    ASSERT_EQ(plan.bands.size(), 3u);
    for (size_t d = 0; d < plan.delivered.size(); ++d)
    {
        // The bands' delivered rows tile the tensor.
        int32_t next = 0;
        for (const BandGeometry& band : plan.bands)
        {
            EXPECT_EQ(band.keep[d].lo, next);
            next = band.keep[d].hi;
            const RowRange exact = band.exact[size_t(plan.delivered[d])];
            EXPECT_LE(exact.lo, band.keep[d].lo);
            EXPECT_GE(exact.hi, band.keep[d].hi);
        }
        EXPECT_EQ(next, g.tensors[size_t(plan.delivered[d])].shape[1]);
    }
    // Internal edges overlap (the halo); the image's edges keep their padding.
    EXPECT_EQ(plan.bands.front().rows[size_t(g.input)].lo, 0);
    EXPECT_EQ(plan.bands.front().padTop[0], g.operations[0].padTop);
    EXPECT_EQ(plan.bands.back().rows[size_t(g.input)].hi, 37);
    EXPECT_GT(plan.bands[0].rows[size_t(g.input)].hi, plan.bands[1].rows[size_t(g.input)].lo);
    // Too many bands for the delivered rows.
    EXPECT_FALSE(PlanBands(g, 5, 20, plan));
}

TEST(BandedPrefix, DefaultPlanBandsTheOperationsWhoseTensorsOutgrowOneCoresCache)
{
    // 64 x 64 x 32 floats (512 KiB), then 32 x 32 x 32 (128 KiB): only the
    // first convolution is banded, and only on two threads.
    ModelWriter w;
    const int32_t in = w.AddTensor({1, 64, 64, 3});
    const int32_t f1 = w.AddConstant({32, 3, 3, 3}, RandomValues(32 * 27, 1));
    const int32_t big = w.AddTensor({1, 64, 64, 32});
    w.AddOperator(kConv2D, {in, f1, -1}, {big});
    const int32_t f2 = w.AddConstant({32, 3, 3, 32}, RandomValues(32 * 9 * 32, 2));
    const int32_t small = w.AddTensor({1, 32, 32, 32});
    OpOptions strided;
    strided.strideW = strided.strideH = 2;
    w.AddOperator(kConv2D, {big, f2, -1}, {small}, strided);
    const int32_t out = w.AddTensor({1, 32, 32, 32});
    w.AddOperator(kRelu, {small}, {out});
    const std::vector<uint8_t> bytes = w.Finish({in}, {out});
    const std::vector<float> input = RandomValues(64 * 64 * 3, 3);
    auto pass = [&](int32_t threads, int32_t bandedOperations) {
        Options options = Vector(threads);
        options.bandedOperations = bandedOperations;
        Model model(bytes, nullptr, 0, options);
        std::unique_ptr<Qett::INNRunner> runner(model.CreateRunner());
        std::vector<float> copy = input;
        Qett::NNData data(Qett::ImageUtils::INTERLEAVED, Qett::FLOAT32, 3, 64, 64, copy.data());
        const float* result = runner->Forward(data);
        EXPECT_NE(result, nullptr);
        return std::make_pair(static_cast<Runner*>(runner.get())->BandedOperationCount(),
                              result == nullptr ? std::vector<float>{} : std::vector<float>(result, result + model.GetOutputSize()));
    };
    const auto whole = pass(1, Options::kAutomaticBands);
    EXPECT_EQ(whole.first, 0u);
    const auto automatic = pass(2, Options::kAutomaticBands);
    EXPECT_EQ(automatic.first, 1u);
    EXPECT_EQ(automatic.second, whole.second);
    EXPECT_EQ(pass(2, 0).first, 0u);
    EXPECT_EQ(pass(3, Options::kAutomaticBands).first, 0u);
    EXPECT_EQ(pass(3, 1).first, 1u);
}
} // namespace BandedPrefixTestsFile
