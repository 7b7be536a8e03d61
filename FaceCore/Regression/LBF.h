#pragma once
// The local-binary-feature extractor of the regression aligner: one tree
// cascade per landmark and the feature-point name of every landmark. At a
// stage every tree of every landmark contributes one active leaf; together
// they form the sparse input of the stage's predictor.

#include "FaceCore/Regression/TreesRuntime.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace KalethSDK
{
    class LBF
    {
    public:
        LBF() = default;
        ~LBF();
        LBF(const LBF&) = delete;
        LBF& operator=(const LBF&) = delete;

        // Reads "<folder>/landmarks.txt" and the cascade file of every
        // landmark with trees. False (cleared) on an unreadable or malformed
        // file, an invalid feature point or a cascade that fails to load.
        bool load(const std::string& folder, bool singleEnsemble, bool thresholds);
        // Reads pointCount landmark records of a packed file. The means go to
        // meanRows / meanCols when readMeans is set (else they are skipped).
        bool loadPacked(std::FILE* file, int pointCount, float* meanRows, float* meanCols, bool singleEnsemble,
                        bool thresholds, bool readMeans);
        void clear();

        // Checks what evaluation relies on: every tree of the model has one
        // depth, and every cascade has at least stageCount stages. False with
        // a message otherwise.
        bool validate(int stageCount) const;

        // Appends one index per tree of stage `stage`: offset + t * L + leaf,
        // the offset growing by treeCount * L per landmark with a cascade.
        // Multiplies scale by the stage's patch factor. Returns the number of
        // indices written (at most getMaxActiveFeatures()).
        int extractFeatures(int* output, int stage, const float* rows, const float* cols, float& scale,
                            const std::uint8_t* pixels, int height, int width, int step, bool mirror) const;

        // Active features per stage counted on stage 0.
        int getSparseNumOfFeatures() const;
        // Largest number of active features of any stage.
        int getMaxActiveFeatures(int stageCount) const;
        // Size of the sparse vector of a stage: sum of treeCount * L.
        std::int64_t getFeatureCount(int stage) const;
        // Leaves per tree L (0 without any cascade).
        int getLeafCount() const;
        int getPointCount() const { return static_cast<int>(groups.size()); }
        const std::vector<int>& getGroups() const { return groups; }
        const std::vector<int>& getIndices() const { return indices; }
        // The cascade of landmark k; null for a landmark without trees.
        const Cascade* getCascade(int k) const { return cascades[std::size_t(k)].get(); }

        // The decimal numbers before and after the first point of a name
        // ("3.11" gives 3 and 11); -1 when there is none.
        static int getGroupIndFromName(const std::string& name);
        static int getPointIndFromName(const std::string& name);

    private:
        const Cascade* firstCascade() const;

        // Releases a cascade's trees, then the cascade.
        struct CascadeRelease
        {
            void operator()(Cascade* cascade) const;
        };
        using CascadeHandle = std::unique_ptr<Cascade, CascadeRelease>;

        // Appends one landmark; with trees its cascade is read from `source`
        // (a file path or an open file). False, with nothing appended, when
        // the cascade does not load.
        template <class Source>
        bool appendLandmark(int group, int index, bool hasTrees, const Source& source, bool singleEnsemble,
                            bool thresholds);

        std::vector<CascadeHandle> cascades; // one per landmark, null without trees
        std::vector<int> groups;
        std::vector<int> indices;
    };
}
