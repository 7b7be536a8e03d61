/*
 * Reads a model's landmark list and tree cascades, and turns an image with the current landmark
 * positions into a sparse list of active leaf indices. Both loaders, from a folder or from one
 * packed file, add entries through appendLandmark, which keeps the three parallel lists in step,
 * and both leave the object empty on failure. Call validate with the model's stage count after
 * loading, because extractFeatures takes the leaf count from the first cascade and indexes the
 * stages without a bounds check. A landmark without trees holds a null cascade and takes up no
 * index range.
 */
#include "FaceCore/Regression/LBF.h"

#include "FaceCore/Base/FDP.h"
#include "FaceCore/Regression/ModelFile.h"
#include "FaceCore/Regression/TreesEvaluation.h"

#include <algorithm>
#include <cctype>
#include <fstream>

namespace KalethSDK
{
    namespace
    {
        // Digits at pos up to the first non-digit, as a number; -1 when there
        // are none or there are too many to be a feature-point number.
        int parseNumber(const std::string& text, std::size_t pos)
        {
            int value = 0;
            std::size_t digits = 0;
            while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos])))
            {
                // Six digits give at most 999999, so the multiplication below cannot overflow an
                // int; a seventh digit rejects the whole number.
                if (++digits > 6)
                    return -1;
                value = value * 10 + (text[pos] - '0');
                ++pos;
            }
            return digits == 0 ? -1 : value;
        }

        // One line of "landmarks.txt": the feature-point name, optionally
        // followed by the letter m and by a point and a digit whose value 0
        // marks a landmark without trees. False for a line that names no
        // feature point.
        bool parseLandmarkLine(std::string line, int& group, int& index, bool& hasTrees)
        {
            while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r'))
                line.pop_back();
            hasTrees = true;
            // The suffixes come off from the right, so the order matters: "3.11m.0" first loses
            // ".0", which clears hasTrees, then the m, leaving "3.11". Two points also guarantee
            // at least two characters, so the resize cannot wrap below zero.
            if (std::count(line.begin(), line.end(), '.') >= 2)
            {
                hasTrees = line.back() != '0';
                line.resize(line.size() - 2);
            }
            if (!line.empty() && line.back() == 'm')
                line.pop_back();
            // What is left must be exactly "group.index".
            const std::size_t point = line.find('.');
            // Rejects a missing point, ".11" and "3."; the digit loop then rejects a further point
            // such as the one left in "3.1.1".
            if (point == std::string::npos || point == 0 || point + 1 >= line.size())
                return false;
            for (std::size_t i = 0; i < line.size(); ++i)
                if (i != point && !std::isdigit(static_cast<unsigned char>(line[i])))
                    return false;
            group = LBF::getGroupIndFromName(line);
            index = LBF::getPointIndFromName(line);
            return FDP::FPIsValid(group, index);
        }
    }

    LBF::~LBF()
    {
        clear();
    }

    void LBF::CascadeRelease::operator()(Cascade* cascade) const
    {
        TreesRuntime::cascadeDelete(*cascade);
        delete cascade;
    }

    // The three lists are indexed by the same landmark number and must be emptied together.
    // Dropping the handles runs CascadeRelease on every cascade that is not null.
    void LBF::clear()
    {
        cascades.clear();
        groups.clear();
        indices.clear();
    }

    int LBF::getGroupIndFromName(const std::string& name)
    {
        return parseNumber(name, 0);
    }

    int LBF::getPointIndFromName(const std::string& name)
    {
        const std::size_t point = name.find('.');
        return point == std::string::npos ? -1 : parseNumber(name, point + 1);
    }

    // The cascade is loaded into a local handle before any list grows. If loading fails, the
    // handle releases whatever was built and the lists keep equal lengths. Without trees the null
    // handle is still pushed, so position k means the same landmark in all three lists.
    template <class Source>
    bool LBF::appendLandmark(int group, int index, bool hasTrees, const Source& source, bool singleEnsemble,
                             bool thresholds)
    {
        CascadeHandle cascade;
        if (hasTrees)
        {
            cascade.reset(new Cascade());
            if (!TreesRuntime::cascadeLoad(source, *cascade, singleEnsemble, thresholds))
                return false;
        }
        cascades.push_back(std::move(cascade));
        groups.push_back(group);
        indices.push_back(index);
        return true;
    }

    bool LBF::load(const std::string& folder, bool singleEnsemble, bool thresholds)
    {
        clear();
        const std::string listPath = folder + "/landmarks.txt";
        // Binary mode may leave a carriage return at the end of each line; the blank test and
        // parseLandmarkLine both allow for it. A list without any landmark line loads successfully
        // with zero points.
        std::ifstream list(listPath, std::ios::binary);
        if (!list)
        {
            std::printf("Error opening file %s.\n", listPath.c_str());
            return false;
        }
        std::string line;
        int lineNumber = 0;
        while (std::getline(list, line))
        {
            ++lineNumber;
            // A blank line names no landmark; it is skipped rather than taken
            // as an error so a trailing empty line does not break a model.
            if (line.find_first_not_of(" \t\r") == std::string::npos)
                continue;
            int group = -1, index = -1;
            bool hasTrees = true;
            if (!parseLandmarkLine(line, group, index, hasTrees))
            {
                std::printf("Error reading file %s: line %d names no valid feature point.\n", listPath.c_str(),
                            lineNumber);
                clear();
                return false;
            }
            // The two numbers are joined without a separator, so feature point 3.11 reads
            // "lp311.bdf".
            const std::string path = folder + "/lp" + std::to_string(group) + std::to_string(index) + ".bdf";
            if (!appendLandmark(group, index, hasTrees, path, singleEnsemble, thresholds))
            {
                clear();
                return false;
            }
        }
        return true;
    }

    bool LBF::loadPacked(std::FILE* file, int pointCount, float* meanRows, float* meanCols, bool singleEnsemble,
                         bool thresholds, bool readMeans)
    {
        clear();
        // Each landmark has a fixed part of five 4-byte fields, hence 20 bytes; 68 landmarks need
        // at least 1360. Testing this before the reserve keeps a corrupt count from causing a huge
        // allocation. Cascade data comes on top and is not covered here.
        if (!file || pointCount < 1 || !ModelFile::fits(file, static_cast<std::uint64_t>(pointCount) * 20))
            return false;
        cascades.reserve(static_cast<std::size_t>(pointCount));
        for (int k = 0; k < pointCount; ++k)
        {
            std::int32_t group = 0, index = 0, hasTrees = 0;
            float meanRow = 0.0f, meanCol = 0.0f;
            if (!ModelFile::readInt32(file, group) || !ModelFile::readInt32(file, index) ||
                !ModelFile::readInt32(file, hasTrees) || !ModelFile::readFloat(file, meanRow) ||
                !ModelFile::readFloat(file, meanCol))
            {
                clear();
                return false;
            }
            if (!FDP::FPIsValid(group, index))
            {
                std::printf("Regression landmark %d names no valid feature point (%d.%d).\n", k, group, index);
                clear();
                return false;
            }
            // The means are read in either case because the file position has to move past them.
            // Values stored before a later record fails stay in the caller's arrays.
            if (readMeans)
            {
                meanRows[k] = meanRow;
                meanCols[k] = meanCol;
            }
            // The cascade, if there is one, is read from the current file position, directly after
            // the five fields; with hasTrees 0 the next record starts there instead.
            if (!appendLandmark(group, index, hasTrees != 0, file, singleEnsemble, thresholds))
            {
                clear();
                return false;
            }
        }
        return true;
    }

    const Cascade* LBF::firstCascade() const
    {
        for (const CascadeHandle& cascade : cascades)
            if (cascade)
                return cascade.get();
        return nullptr;
    }

    // A model without any cascade passes, since extractFeatures then returns 0 before touching a
    // stage. Cascades may have more stages than asked for, but not fewer. The first cascade must
    // have at least one stage with one tree for the depth to be read.
    bool LBF::validate(int stageCount) const
    {
        const Cascade* first = firstCascade();
        if (!first)
            return true;
        // The leaf count of every tree is taken from the first one, so a tree
        // of another depth would produce leaves outside its slot range.
        const int depth = first->stages.front().trees.front().depth;
        for (std::size_t k = 0; k < cascades.size(); ++k)
        {
            const Cascade* cascade = cascades[k].get();
            if (!cascade)
                continue;
            if (cascade->stageCount < stageCount)
            {
                std::printf("Regression landmark %d has %d stages, the model %d.\n", static_cast<int>(k),
                            cascade->stageCount, stageCount);
                return false;
            }
            for (const Ensemble& ensemble : cascade->stages)
                for (const Tree& tree : ensemble.trees)
                    if (tree.depth != depth)
                    {
                        std::printf("Regression landmark %d has trees of depth %d and %d.\n", static_cast<int>(k),
                                    depth, tree.depth);
                        return false;
                    }
        }
        return true;
    }

    // A tree of depth d has 2^d leaves, so depth 5 gives 32.
    int LBF::getLeafCount() const
    {
        const Cascade* first = firstCascade();
        return first ? 1 << first->stages.front().trees.front().depth : 0;
    }

    int LBF::getSparseNumOfFeatures() const
    {
        int count = 0;
        for (const CascadeHandle& cascade : cascades)
            if (cascade)
                count += cascade->stages.front().treeCount;
        return count;
    }

    // Tree counts may differ between stages, so every stage is summed: totals of 300 and 340 give
    // 340. An output buffer of this size fits extractFeatures at any of these stages.
    int LBF::getMaxActiveFeatures(int stageCount) const
    {
        int largest = 0;
        for (int s = 0; s < stageCount; ++s)
        {
            int count = 0;
            for (const CascadeHandle& cascade : cascades)
                if (cascade && s < cascade->stageCount)
                    count += cascade->stages[static_cast<std::size_t>(s)].treeCount;
            largest = std::max(largest, count);
        }
        return largest;
    }

    std::int64_t LBF::getFeatureCount(int stage) const
    {
        // Held in 64 bits so that the product with the tree count is computed in 64 bits too. Two
        // cascades of 5 trees with 32 leaves give 320.
        const std::int64_t leaves = getLeafCount();
        std::int64_t count = 0;
        for (const CascadeHandle& cascade : cascades)
            if (cascade && stage < cascade->stageCount)
                count += cascade->stages[static_cast<std::size_t>(stage)].treeCount * leaves;
        return count;
    }

    int LBF::extractFeatures(int* output, int stage, const float* rows, const float* cols, float& scale,
                             const std::uint8_t* pixels, int height, int width, int step, bool mirror) const
    {
        const Cascade* first = firstCascade();
        if (!first)
            return 0;
        // The scale is updated in place and carries over to the next call, so stages have to run
        // in order on the same variable: factors of 0.5 and 0.5 leave 0.25 at the second stage.
        // The first cascade's factor serves all landmarks.
        scale *= first->stages[static_cast<std::size_t>(stage)].scale;
        const int leaves = 1 << first->stages.front().trees.front().depth;
        const int mirrorSign = mirror ? -1 : 1;
        int written = 0;
        int offset = 0;
        for (std::size_t k = 0; k < cascades.size(); ++k)
        {
            const Cascade* cascade = cascades[k].get();
            if (!cascade)
                continue;
            const Ensemble& ensemble = cascade->stages[static_cast<std::size_t>(stage)];
            // Positions are looked up by landmark number, so rows and cols need entries for
            // landmarks without trees as well.
            const TreesRuntime::Patch patch(rows[k], cols[k], scale, height, width);
            // With 32 leaves and 5 trees in the first cascade, the second starts at offset 160;
            // leaf 7 of its tree 2 becomes 160 + 64 + 7 = 231.
            for (int t = 0; t < ensemble.treeCount; ++t)
                output[written++] =
                    offset + t * leaves +
                    patch.leaf(ensemble.trees[static_cast<std::size_t>(t)], pixels, height, width, step, mirrorSign);
            offset += ensemble.treeCount * leaves;
        }
        return written;
    }
}
