#pragma once
// The regression landmark aligner: moves landmark positions towards their
// true places in an 8-bit grey image by cascaded regression. Each stage
// turns the pixels around every landmark into one active leaf per tree and
// maps those leaves through the stage's predictor to a position increment.
// Loaded once, then only read: one aligner can serve several threads.

#include <opencv2/core/core_c.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace KalethSDK
{
    class LBF;
    class Predictor;

    class AlignmentRuntime
    {
    public:
        // path: a packed ".lbf" file when packed is true, else a model folder.
        // thresholds: whether the trees of the model carry split thresholds.
        AlignmentRuntime(const std::string& path, bool packed, bool thresholds);
        ~AlignmentRuntime();
        AlignmentRuntime(const AlignmentRuntime&) = delete;
        AlignmentRuntime& operator=(const AlignmentRuntime&) = delete;

        bool isLoaded() const { return loaded; }
        int getPointCount() const { return pointCount; }
        int getStageCount() const { return stageCount; }
        const LBF* getLBF() const { return lbf.get(); }
        const std::vector<std::unique_ptr<Predictor>>& getPredictors() const { return predictors; }
        const std::vector<float>& getMeanRows() const { return meanRows; }
        const std::vector<float>& getMeanCols() const { return meanCols; }

        // Folder form: "misc.txt", "landmarks.txt", the cascades and the
        // predictors "W1" ... Any failure clears the aligner and gives false.
        bool load(const std::string& folder);
        // Packed form. Any failure clears the aligner and gives false.
        bool loadPacked(const std::string& path);
        void clear();

        // image: 8-bit one channel (its region of interest when set); rows and
        // cols: pointCount floats each, the start positions in, the aligned
        // positions out, in pixels of the region. Returns 1, or 0 leaving the
        // positions unchanged when the aligner is not loaded, the image is not
        // 8-bit grey, or its region is empty or not inside the image.
        int findLandmarkPoints_noPert(const IplImage* image, float* rows, float* cols, float scale, bool mirror) const;

        // Runs every stage on positions in place. work: getWorkSize() bytes,
        // aligned for floats.
        void predict(float* rows, float* cols, float scale, const std::uint8_t* pixels, int height, int width,
                     int step, bool mirror, void* work) const;
        std::size_t getWorkSize() const { return workSize; }

    private:
        bool loadMisc(const std::string& path, int& layerCount);
        bool loadPredictors(const std::string& folder, int layerCount);
        bool loadPackedPredictors(std::FILE* file, int quantBits, int layerCount);
        // Checks the cascades and predictors fit together and sizes the
        // per-call working memory.
        bool finishLoad();

        std::vector<std::unique_ptr<Predictor>> predictors;
        std::unique_ptr<LBF> lbf;
        int stageCount = 0;
        std::vector<float> meanRows;
        std::vector<float> meanCols;
        bool thresholds;
        bool loaded = false;
        int pointCount = 0;
        std::size_t workSize = 0;
        int maxActive = 0;
    };
}
