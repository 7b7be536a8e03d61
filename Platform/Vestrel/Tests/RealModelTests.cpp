// The published short-range face-detection network, when it has been fetched
// (fetch-test-models.sh); skipped otherwise, so no test needs the network.

#include "Platform/Vestrel/Tests/VestrelTestSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>

using namespace Vestrel;
using namespace Vestrel::Testing;

namespace
{
    std::string RealModelPath()
    {
        std::string folder;
        if (const char* env = std::getenv("TAVRIN_MODEL_CACHE"))
            folder = env;
        else if (const char* home = std::getenv("HOME"))
            folder = std::string(home) + "/.cache/tavrin-models";
        const std::string path = folder + "/face_detection_short_range.tflite";
        return std::ifstream(path).good() ? path : std::string();
    }

    constexpr int kSide = 128;
    constexpr int kAnchors = 896;
}

class RealFaceDetectionModel : public ::testing::Test
{
protected:
    void SetUp() override
    {
        path = RealModelPath();
        if (path.empty())
            GTEST_SKIP() << "face_detection_short_range.tflite not fetched (see fetch-test-models.sh)";
    }
    std::string path;
};

TEST_F(RealFaceDetectionModel, LoadsWithTheExpectedShapes)
{
    Model model(path, nullptr, 0, Vector());
    ASSERT_TRUE(model.IsLoaded()) << model.GetError();
    const Graph& g = model.GetGraph();
    EXPECT_EQ(g.tensors[size_t(g.input)].shape, (std::vector<int32_t>{1, kSide, kSide, 3}));
    ASSERT_EQ(g.outputs.size(), 2u);
    EXPECT_EQ(g.tensors[size_t(g.outputs[0])].Count() + g.tensors[size_t(g.outputs[1])].Count(), kAnchors * 17);
    EXPECT_EQ(model.GetOutputSize(), kAnchors * 17);
}

TEST_F(RealFaceDetectionModel, BlankImageGivesNoConfidentDetection)
{
    Model reference(path, nullptr, 0, Reference());
    Model vector(path, nullptr, 0, Vector(2));
    ASSERT_TRUE(reference.IsLoaded() && vector.IsLoaded());
    const Graph& g = reference.GetGraph();
    // The score tensor is the one with one value per anchor.
    const size_t first = size_t(g.tensors[size_t(g.outputs[0])].Count());
    const bool scoresFirst = first == kAnchors;
    for (float level : {-1.0f, 0.0f, 1.0f}) // black, grey and white in the network's [-1, 1] range
    {
        SCOPED_TRACE(level);
        const std::vector<float> input(size_t(kSide * kSide * 3), level);
        const std::vector<float> a = RunOnce(reference, input, kSide, kSide, 3);
        const std::vector<float> b = RunOnce(vector, input, kSide, kSide, 3);
        ASSERT_EQ(a.size(), size_t(kAnchors * 17));
        ASSERT_EQ(b.size(), a.size());
        float maxDifference = 0.0f;
        for (size_t i = 0; i < a.size(); ++i)
            maxDifference = std::max(maxDifference, std::fabs(a[i] - b[i]) / (1.0f + std::fabs(a[i])));
        EXPECT_LT(maxDifference, 1e-3f);
        const float* scores = a.data() + (scoresFirst ? 0 : a.size() - kAnchors);
        float best = -INFINITY;
        for (int i = 0; i < kAnchors; ++i)
            best = std::max(best, scores[i]);
        EXPECT_LT(1.0f / (1.0f + std::exp(-best)), 0.5f) << "best score logit " << best;
    }
}
