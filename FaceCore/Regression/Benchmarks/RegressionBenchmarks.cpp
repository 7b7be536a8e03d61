// The regression aligner on an ear-sized model, and its sparse 8-bit first
// layer against the obvious dense float product.

#include "FaceCore/Base/OpenCVHandles.h"
#include "FaceCore/Model/Tests/TempFolder.h"
#include "FaceCore/Regression/AlignmentRuntime.h"
#include "FaceCore/Regression/Predictor.h"
#include "FaceCore/Regression/Tests/RegressionModelWriter.h"

#include <benchmark/benchmark.h>

#include <opencv2/core/core_c.h>

#include <memory>
#include <random>
#include <string>

using namespace KalethSDK;
namespace Writer = KalethSDK::RegressionModelWriter;

namespace
{
    constexpr int kPoints = 24;
    constexpr int kStages = 4;
    constexpr int kTrees = 10;
    constexpr int kDepth = 4;
    constexpr int kHidden = 64;
    constexpr int kLeaves = 1 << kDepth;
    // One input per leaf of every tree in a stage: 24 * 10 * 16 = 3840.
    constexpr int kInputs = kPoints * kTrees * kLeaves;

    // Builds the model from a fixed seed, so each run measures the same trees and weights. Every
    // landmark gets an ensemble of kTrees trees per stage, and every stage a predictor of two
    // layers, 3840 to 64 to 48, the last being a row and a column increment for each of the 24
    // landmarks.
    Writer::ModelRecord earModel()
    {
        std::mt19937 random(3);
        std::uniform_real_distribution<float> weight(-0.05f, 0.05f);
        Writer::ModelRecord model;
        model.quantBits = 4;
        for (int k = 0; k < kPoints; ++k)
        {
            Writer::LandmarkRecord landmark;
            landmark.group = 10;
            landmark.index = k + 1;
            for (int s = 0; s < kStages; ++s)
            {
                Writer::EnsembleRecord ensemble;
                // The scale shrinks by stage: 1.0, 0.85, 0.7, 0.55.
                ensemble.scale = 1.0f - 0.15f * static_cast<float>(s);
                for (int t = 0; t < kTrees; ++t)
                {
                    Writer::TreeRecord tree;
                    tree.depth = kDepth;
                    for (int n = 0; n < kLeaves; ++n)
                        tree.features.push_back(static_cast<std::int32_t>(random()));
                    ensemble.trees.push_back(tree);
                }
                landmark.stages.push_back(ensemble);
            }
            model.landmarks.push_back(landmark);
        }
        for (int s = 0; s < kStages; ++s)
        {
            // The vector of kHidden values stays zero; only the weights are filled with random
            // numbers.
            Writer::LayerRecord first{kInputs, kHidden, std::vector<float>(kHidden), std::vector<float>(std::size_t(kInputs) * kHidden)};
            for (float& w : first.weights)
                w = weight(random);
            Writer::LayerRecord second{kHidden, 2 * kPoints, std::vector<float>(2 * kPoints), std::vector<float>(std::size_t(kHidden) * 2 * kPoints)};
            for (float& w : second.weights)
                w = weight(random);
            model.predictors.push_back({first, second});
        }
        return model;
    }

    // Writes the model to a temporary folder and loads it back through the packed path, then fills
    // the image with noise. The folder may go when the constructor ends.
    struct Fixture
    {
        Fixture()
        {
            // The aligner keeps nothing of its file once loaded.
            Testing::TempFolder folder;
            const std::string path = folder.file("ears.lbf");
            Writer::writePacked(path, earModel());
            aligner = std::make_unique<AlignmentRuntime>(path, true, false);
            std::mt19937 random(5);
            // Rows are addressed through widthStep because an image row can be padded beyond its
            // 96 pixels.
            for (int r = 0; r < 96; ++r)
                for (int c = 0; c < 96; ++c)
                    reinterpret_cast<std::uint8_t*>(image->imageData)[r * image->widthStep + c] =
                        static_cast<std::uint8_t>(random());
        }
        std::unique_ptr<AlignmentRuntime> aligner;
        // Created by its member initialiser, so it exists before the constructor body writes
        // pixels into it.
        ImageHandle image{cvCreateImage(cvSize(96, 96), IPL_DEPTH_8U, 1)};
    };

    // Built on the first call and shared by the benchmarks. They call it before their timing
    // loops, so writing and loading the model is not measured.
    Fixture& fixture()
    {
        static Fixture f;
        return f;
    }

    void BM_FindLandmarkPoints(benchmark::State& state)
    {
        Fixture& f = fixture();
        if (!f.aligner->isLoaded())
        {
            // SkipWithError does not leave the function, so the return is needed to keep the loop
            // from running.
            state.SkipWithError("model did not load");
            return;
        }
        float rows[kPoints], cols[kPoints];
        for (auto _ : state)
        {
            // The aligner overwrites the positions, so they are set again in each iteration;
            // otherwise every run would start where the last one ended. This small cost is part of
            // the measured time.
            for (int k = 0; k < kPoints; ++k)
            {
                rows[k] = 30.0f + static_cast<float>(k);
                cols[k] = 40.0f + static_cast<float>(k % 7);
            }
            benchmark::DoNotOptimize(f.aligner->findLandmarkPoints_noPert(f.image.get(), rows, cols, 40.0f, false));
            benchmark::DoNotOptimize(rows);
        }
    }
    BENCHMARK(BM_FindLandmarkPoints);

    // Picks one leaf per tree, as a real stage would, giving 240 ascending indices. Tree 3 owns
    // inputs 48 to 63 and takes leaf 21 % 16 = 5, so index 53. The factor 7 shares no divisor with
    // 16, so any 16 consecutive trees use each leaf position once.
    std::vector<int> activeIndices()
    {
        std::vector<int> active;
        for (int t = 0; t < kPoints * kTrees; ++t)
            active.push_back(t * kLeaves + (t * 7) % kLeaves);
        return active;
    }

    // Times only the first layer of the first stage: the product gets the list of active inputs
    // and never sees the zeros.
    void BM_SparseInt8FirstLayer(benchmark::State& state)
    {
        const Predictor& predictor = *fixture().aligner->getPredictors()[0];
        const std::vector<int> active = activeIndices();
        float out[kHidden];
        for (auto _ : state)
        {
            predictor.multiplySparseWithLayer(predictor.getLayers()[0], active.data(), static_cast<int>(active.size()), out);
            benchmark::DoNotOptimize(out);
        }
    }
    BENCHMARK(BM_SparseInt8FirstLayer);

    // The same layer as a dense float product over the full binary vector.
    void BM_DenseFloatFirstLayer(benchmark::State& state)
    {
        const Predictor::NetworkLayer& layer = fixture().aligner->getPredictors()[0]->getLayers()[0];
        std::vector<float> weights(layer.qweights.size());
        // Undoes the quantisation before timing starts. Weights lie in rows of kHidden per input
        // and each output has its own scale: entry 130 belongs to input 2 and output 2, so it is
        // divided by qscales[2].
        for (std::size_t i = 0; i < weights.size(); ++i)
            weights[i] = static_cast<float>(layer.qweights[i]) / layer.qscales[i % kHidden];
        std::vector<float> input(kInputs, 0.0f);
        // The same active inputs as in the sparse benchmark, so both compute the same layer result
        // up to rounding.
        for (int f : activeIndices())
            input[static_cast<std::size_t>(f)] = 1.0f;
        float out[kHidden];
        for (auto _ : state)
        {
            for (int o = 0; o < kHidden; ++o)
                out[o] = layer.bias[static_cast<std::size_t>(o)];
            // Visits all 3840 inputs, zeros included: 3840 * 64 = 245760 multiply-adds, against
            // 240 * 64 = 15360 weights that belong to active inputs.
            for (int i = 0; i < kInputs; ++i)
            {
                const float x = input[static_cast<std::size_t>(i)];
                const float* row = weights.data() + static_cast<std::size_t>(i) * kHidden;
                for (int o = 0; o < kHidden; ++o)
                    out[o] += x * row[o];
            }
            benchmark::DoNotOptimize(out);
        }
    }
    BENCHMARK(BM_DenseFloatFirstLayer);
}
