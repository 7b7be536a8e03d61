/*
 * Reads pixel-comparison trees from a binary stream and walks them over an 8-bit image. Loading
 * nests: a cascade reads its stages, a stage its trees, a tree its test words and optional
 * thresholds, all advancing one file position, so fields must be read in stored order. Counts are
 * range-checked and passed through ModelFile::fits before storage is sized from them. For
 * evaluation, one Patch is built per landmark position and turns each tree into a leaf index.
 */
#include "FaceCore/Regression/TreesRuntime.h"

#include "FaceCore/Regression/ModelFile.h"
#include "FaceCore/Regression/TreesEvaluation.h"

#include <algorithm>
#include <cmath>

namespace KalethSDK::TreesRuntime
{
    // Clears first, so a rejected depth leaves an empty tree rather than the old one. A tree of
    // depth d has 2^d - 1 tests, with the children of node n at 2n + 1 and 2n + 2; depth 3 uses
    // slots 0 to 6 of 8.
    bool treeAllocate(Tree& tree, int depth)
    {
        treeDelete(tree);
        if (depth < kMinDepth || depth > kMaxDepth)
            return false;
        const std::size_t slots = std::size_t(1) << depth;
        tree.depth = depth;
        tree.features.assign(slots, 0);
        // Patch::leaf reads a threshold at every node, so zeros must exist even for models without
        // them; the test then becomes v1 > v2.
        tree.thresholds.assign(slots, 0);
        return true;
    }

    bool treeLoad(std::FILE* file, Tree& tree, bool thresholds)
    {
        std::int32_t tag = 0, depth = 0;
        if (!ModelFile::readInt32(file, tag) || !ModelFile::readInt32(file, depth))
            return false;
        // Must come before the shift below, which is undefined for a negative or too large depth.
        if (depth < kMinDepth || depth > kMaxDepth)
        {
            std::printf("Regression tree depth %d outside %d .. %d.\n", depth, kMinDepth, kMaxDepth);
            return false;
        }
        const std::uint64_t slots = std::uint64_t(1) << depth;
        // A slot takes a 4-byte word plus, with thresholds, one byte: depth 3 needs 32 or 40
        // bytes.
        if (!ModelFile::fits(file, slots * (thresholds ? 5 : 4)) || !treeAllocate(tree, depth))
            return false;
        // Set after treeAllocate, which resets the whole tree including its tag.
        tree.tag = tag;
        if (!ModelFile::readBytes(file, tree.features.data(), tree.features.size() * sizeof(std::int32_t)) ||
            (thresholds && !ModelFile::readBytes(file, tree.thresholds.data(), tree.thresholds.size())))
        {
            treeDelete(tree);
            return false;
        }
        return true;
    }

    bool ensembleLoad(std::FILE* file, Ensemble& ensemble, bool thresholds)
    {
        ensembleDelete(ensemble);
        std::int32_t reserved = 0, treeCount = 0;
        float scale = 0.0f;
        if (!ModelFile::readInt32(file, reserved) || !ModelFile::readInt32(file, treeCount) ||
            !ModelFile::readFloat(file, scale))
            return false;
        if (treeCount < 1 || treeCount > kMaxTrees)
        {
            std::printf("Regression ensemble of %d trees outside 1 .. %d.\n", treeCount, kMaxTrees);
            return false;
        }
        if (!std::isfinite(scale))
            return false;
        // Every tree has at least its two header words and two test words.
        if (!ModelFile::fits(file, static_cast<std::uint64_t>(treeCount) * 16))
            return false;
        ensemble.reserved = reserved;
        ensemble.scale = scale;
        ensemble.trees.resize(static_cast<std::size_t>(treeCount));
        for (Tree& tree : ensemble.trees)
        {
            if (!treeLoad(file, tree, thresholds))
            {
                ensembleDelete(ensemble);
                return false;
            }
        }
        // Set last, once every tree has loaded, because ensembleOutput indexes trees up to this
        // count.
        ensemble.treeCount = treeCount;
        return true;
    }

    bool cascadeLoad(std::FILE* file, Cascade& cascade, bool singleEnsemble, bool thresholds)
    {
        cascadeDelete(cascade);
        // Stays 1 for a single ensemble, whose data starts directly with the ensemble header and
        // has no stage count.
        std::int32_t stageCount = 1;
        if (!singleEnsemble && !ModelFile::readInt32(file, stageCount))
            return false;
        if (stageCount < 1 || stageCount > kMaxStages)
        {
            std::printf("Regression cascade of %d stages outside 1 .. %d.\n", stageCount, kMaxStages);
            return false;
        }
        // Each stage has at least a 12-byte header: reserved word, tree count and scale.
        if (!ModelFile::fits(file, static_cast<std::uint64_t>(stageCount) * 12))
            return false;
        cascade.stages.resize(static_cast<std::size_t>(stageCount));
        for (Ensemble& ensemble : cascade.stages)
        {
            if (!ensembleLoad(file, ensemble, thresholds))
            {
                cascadeDelete(cascade);
                return false;
            }
        }
        cascade.stageCount = stageCount;
        return true;
    }

    bool cascadeLoad(const std::string& path, Cascade& cascade, bool singleEnsemble, bool thresholds)
    {
        std::FILE* file = std::fopen(path.c_str(), "rb");
        if (!file)
        {
            std::printf("Error opening file %s.\n", path.c_str());
            return false;
        }
        const bool ok = cascadeLoad(file, cascade, singleEnsemble, thresholds);
        std::fclose(file);
        if (!ok)
            std::printf("Error reading cascade file %s.\n", path.c_str());
        return ok;
    }

    void treeDelete(Tree& tree)
    {
        tree = Tree();
    }

    void ensembleDelete(Ensemble& ensemble)
    {
        ensemble = Ensemble();
    }

    void cascadeDelete(Cascade& cascade)
    {
        cascade = Cascade();
    }

    // Coordinates outside the image read the nearest edge pixel, so row -3 reads row 0. Height and
    // width must be at least 1, since std::clamp needs ordered bounds.
    std::uint8_t getFeature(const std::uint8_t* pixels, int height, int width, int step, int row, int col)
    {
        row = std::clamp(row, 0, height - 1);
        col = std::clamp(col, 0, width - 1);
        return pixels[static_cast<std::ptrdiff_t>(row) * step + col];
    }

    int treeOutput(const Tree& tree, float row, float col, float scale, const std::uint8_t* pixels, int height,
                   int width, int step, int mirrorSign)
    {
        const Patch patch(row, col, scale, height, width);
        return patch.leaf(tree, pixels, height, width, step, mirrorSign);
    }

    // The caller provides room in leaves for treeCount entries. Each is numbered from 0 within its
    // own tree: at depth 2, going right then left visits nodes 0, 2, 5 and gives 5 - 3 = 2.
    void ensembleOutput(const Ensemble& ensemble, float row, float col, float scale, const std::uint8_t* pixels,
                        int height, int width, int step, int mirrorSign, int* leaves)
    {
        const Patch patch(row, col, scale, height, width);
        for (int t = 0; t < ensemble.treeCount; ++t)
            leaves[t] = patch.leaf(ensemble.trees[static_cast<std::size_t>(t)], pixels, height, width, step, mirrorSign);
    }
}
