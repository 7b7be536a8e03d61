#pragma once
// Binary pixel-comparison trees of the regression aligner: plain records
// and the free functions that load, evaluate and release them.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace KalethSDK
{
    struct Tree
    {
        int tag = 0;   // carried by the file, unused by evaluation
        int depth = 0; // tests on every root-to-leaf path; 2^depth leaves
        // One test word per node slot in heap order (children of k are 2k + 1
        // and 2k + 2); only the first 2^depth - 1 slots are internal nodes.
        // A word holds four signed bytes from the least significant up: row
        // offset 1, column offset 1, row offset 2, column offset 2, each in
        // units of patch size / 256.
        std::vector<std::int32_t> features;
        // Split threshold per node slot; 0 when the model carries none.
        std::vector<std::int8_t> thresholds;
    };

    struct Ensemble
    {
        float scale = 0.0f; // patch-size factor of the stage
        int reserved = 0;
        int treeCount = 0;
        std::vector<Tree> trees;
    };

    struct Cascade
    {
        int stageCount = 0;
        std::vector<Ensemble> stages;
    };

    namespace TreesRuntime
    {
        // Depths and counts a model file is checked against before anything
        // is sized from it. One evaluation lists at most 128 leaves.
        constexpr int kMinDepth = 1;
        constexpr int kMaxDepth = 16;
        constexpr int kMaxTrees = 128;
        constexpr int kMaxStages = 1024;

        bool treeAllocate(Tree& tree, int depth);
        bool treeLoad(std::FILE* file, Tree& tree, bool thresholds);
        bool ensembleLoad(std::FILE* file, Ensemble& ensemble, bool thresholds);
        // singleEnsemble: the file holds one ensemble and nothing else.
        bool cascadeLoad(std::FILE* file, Cascade& cascade, bool singleEnsemble, bool thresholds);
        bool cascadeLoad(const std::string& path, Cascade& cascade, bool singleEnsemble, bool thresholds);
        void treeDelete(Tree& tree);
        void ensembleDelete(Ensemble& ensemble);
        void cascadeDelete(Cascade& cascade);

        // The pixel at (row, col) with both clamped into the image.
        std::uint8_t getFeature(const std::uint8_t* pixels, int height, int width, int step, int row, int col);

        // The leaf (0 .. 2^depth - 1) the tree reaches for the patch of size
        // `scale` around (row, col). mirrorSign is +1, or -1 to mirror the
        // column offsets.
        int treeOutput(const Tree& tree, float row, float col, float scale, const std::uint8_t* pixels, int height,
                       int width, int step, int mirrorSign);
        // The leaf of every tree of the ensemble, in tree order.
        void ensembleOutput(const Ensemble& ensemble, float row, float col, float scale, const std::uint8_t* pixels,
                            int height, int width, int step, int mirrorSign, int* leaves);
    }
}
