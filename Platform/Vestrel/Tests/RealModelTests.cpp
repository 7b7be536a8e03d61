// The published short-range face-detection and face-landmark networks (and
// the sparse full-range detection network, which is refused), when they have
// been fetched (fetch-test-models.sh); skipped otherwise, so no test
// needs the networks.

#include "Platform/Vestrel/Tests/VestrelTestSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <ostream>

// Its own namespace: test files share translation units in unity builds.
namespace RealModelTestsFile
{

using namespace Vestrel;
using namespace Vestrel::Testing;

namespace
{
    std::string RealModelPath(const std::string& file)
    {
        std::string folder;
        if (const char* env = std::getenv("TAVRIN_MODEL_CACHE"))
            folder = env;
        else if (const char* home = std::getenv("HOME"))
            folder = std::string(home) + "/.cache/tavrin-models";
        const std::string path = folder + "/" + file;
        return std::ifstream(path).good() ? path : std::string();
    }

    float Sigmoid(float logit) { return 1.0f / (1.0f + std::exp(-logit)); }

    struct RealNetwork
    {
        const char* file;
        int side;
        int64_t outputCount;
        size_t outputTensors;
    };

    // Named by its file in test listings.
    void PrintTo(const RealNetwork& network, std::ostream* out) { *out << network.file; }

    // Detection: 896 anchors, each 16 box and keypoint values and a score.
    // Landmarks: 468 points of three coordinates, and a face-presence score.
    const RealNetwork kNetworks[] = {
        {"face_detection_short_range.tflite", 128, 896 * 17, 2},
        {"face_landmark.tflite", 192, 468 * 3 + 1, 2},
    };

    constexpr int kAnchors = 896;
    constexpr int kLandmarkValues = 468 * 3;

    class RealNetworkTest : public ::testing::TestWithParam<RealNetwork>
    {
    protected:
        void SetUp() override
        {
            path = RealModelPath(GetParam().file);
            if (path.empty())
                GTEST_SKIP() << GetParam().file << " not fetched (see fetch-test-models.sh)";
        }
        std::string path;
    };

    // The scores of a blank image: the detection network's 896 anchor scores
    // or the landmark network's face-presence score, as probabilities.
    std::vector<float> Scores(const RealNetwork& network, const Graph& g, const std::vector<float>& outputs)
    {
        std::vector<float> scores;
        if (network.side == 128)
        {
            const bool scoresFirst = g.tensors[size_t(g.outputs[0])].Count() == kAnchors;
            const float* s = outputs.data() + (scoresFirst ? 0 : outputs.size() - kAnchors);
            for (int i = 0; i < kAnchors; ++i)
                scores.push_back(Sigmoid(s[i]));
        }
        else
        {
            const bool landmarksFirst = g.tensors[size_t(g.outputs[0])].Count() == kLandmarkValues;
            scores.push_back(Sigmoid(landmarksFirst ? outputs.back() : outputs.front()));
        }
        return scores;
    }
}

TEST_P(RealNetworkTest, LoadsWithTheExpectedShapes)
{
    Model model(path, nullptr, 0, Vector());
    ASSERT_TRUE(model.IsLoaded()) << model.GetError();
    const Graph& g = model.GetGraph();
    const int side = GetParam().side;
    EXPECT_EQ(g.tensors[size_t(g.input)].shape, (std::vector<int32_t>{1, side, side, 3}));
    ASSERT_EQ(g.outputs.size(), GetParam().outputTensors);
    EXPECT_EQ(model.GetOutputSize(), GetParam().outputCount);
    // Everything but the detection network's two final concatenations runs
    // on the vector kernels, in one subgraph.
    std::unique_ptr<Qett::INNRunner> runner(model.CreateRunner());
    const auto* r = static_cast<Runner*>(runner.get());
    EXPECT_EQ(r->VectorSubgraphCount(), 1u);
    size_t concatenations = 0;
    for (const Operation& op : g.operations)
        concatenations += op.type == OpType::Concatenation;
    EXPECT_EQ(r->VectorOperationCount(), g.operations.size() - concatenations);
}

TEST_P(RealNetworkTest, BlankImagesAgreeOnBothKernelPathsAndFindNoFace)
{
    Model reference(path, nullptr, 0, Reference());
    Model vector(path, nullptr, 0, Vector());
    Model threaded(path, nullptr, 0, Vector(2));
    ASSERT_TRUE(reference.IsLoaded() && vector.IsLoaded() && threaded.IsLoaded());
    const int side = GetParam().side;
    for (float level : {-1.0f, 0.0f, 1.0f}) // black, grey and white in the [-1, 1] range
    {
        SCOPED_TRACE(level);
        const std::vector<float> input(size_t(side * side * 3), level);
        const std::vector<float> a = RunOnce(reference, input, side, side, 3);
        ASSERT_EQ(int64_t(a.size()), GetParam().outputCount);
        for (Model* model : {&vector, &threaded})
        {
            const std::vector<float> b = RunOnce(*model, input, side, side, 3);
            ASSERT_EQ(b.size(), a.size());
            float maxDifference = 0.0f;
            for (size_t i = 0; i < a.size(); ++i)
                maxDifference = std::max(maxDifference, std::fabs(a[i] - b[i]) / (1.0f + std::fabs(a[i])));
            EXPECT_LT(maxDifference, 1e-3f);
        }
        for (float score : Scores(GetParam(), reference.GetGraph(), a))
            EXPECT_LT(score, 0.5f);
    }
}

// A textured image through the network with its leading operations split into
// bands of rows (as the default plan, and through the first two or three
// resolutions) gives
// what the whole-tensor path gives, on two and three threads.
TEST_P(RealNetworkTest, BandsOfRowsAgreeWithTheWholeTensorPath)
{
    const int side = GetParam().side;
    std::vector<float> input(size_t(side * side * 3));
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = std::sin(float(i) * 0.37f) * std::cos(float(i / 3 % size_t(side)) * 0.11f);
    Model whole(path, nullptr, 0, Vector());
    const std::vector<float> expected = RunOnce(whole, input, side, side, 3);
    ASSERT_EQ(int64_t(expected.size()), GetParam().outputCount);
    for (int32_t threads : {2, 3})
        for (int32_t banded : {Options::kAutomaticBands, 24, 52})
        {
            SCOPED_TRACE(testing::Message() << threads << " threads, banded " << banded);
            Options options = Vector(threads);
            options.bandedOperations = banded;
            Model model(path, nullptr, 0, options);
            std::unique_ptr<Qett::INNRunner> runner(model.CreateRunner());
            if (banded != Options::kAutomaticBands)
            {
                EXPECT_GT(static_cast<Runner*>(runner.get())->BandedOperationCount(), 0u);
            }
            std::vector<float> copy = input;
            Qett::NNData data(Qett::ImageUtils::INTERLEAVED, Qett::FLOAT32, 3, side, side, copy.data());
            const float* out = runner->Forward(data);
            ASSERT_NE(out, nullptr);
            float maxDifference = 0.0f;
            for (size_t i = 0; i < expected.size(); ++i)
                maxDifference = std::max(maxDifference, std::fabs(expected[i] - out[i]) / (1.0f + std::fabs(expected[i])));
            EXPECT_LT(maxDifference, 1e-4f);
        }
}

INSTANTIATE_TEST_SUITE_P(Published, RealNetworkTest, ::testing::ValuesIn(kNetworks),
                         [](const ::testing::TestParamInfo<RealNetwork>& info) {
                             return info.param.side == 128 ? std::string("FaceDetection") : std::string("FaceLandmark");
                         });

// Its sparse weights are unpacked by an operator the plug-in lacks: the load
// error names it rather than blaming the packed constant's size.
TEST(PublishedSparseNetwork, IsRefusedNamingItsOperator)
{
    const std::string path = RealModelPath("face_detection_full_range_sparse.tflite");
    if (path.empty())
        GTEST_SKIP() << "face_detection_full_range_sparse.tflite not fetched (see fetch-test-models.sh)";
    testing::internal::CaptureStderr();
    Model model(path, nullptr, 0, Vector());
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(model.IsLoaded());
    EXPECT_NE(model.GetError().find("unsupported operator DENSIFY (124)"), std::string::npos) << model.GetError();
}
} // namespace RealModelTestsFile
