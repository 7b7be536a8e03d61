/*
 * Loads a cascaded regression model from a folder or a packed file, checks that its parts fit
 * together, and moves landmark positions through its stages. Both loaders clear the old model,
 * read the counts, let LBF read the trees, load one Predictor per stage and end in finishLoad,
 * which sizes the working memory. findLandmarkPoints_noPert checks the image, lays out one working
 * block and calls predict, where LBF gives active indices and the stage's Predictor turns them
 * into increments. Both methods are const and keep their working memory outside the object.
 */
#include "FaceCore/Regression/AlignmentRuntime.h"

#include "FaceCore/Regression/LBF.h"
#include "FaceCore/Regression/MathUtils.h"
#include "FaceCore/Regression/ModelFile.h"
#include "FaceCore/Regression/Predictor.h"

#include <algorithm>
#include <cstring>
#include <fstream>

namespace KalethSDK
{
    namespace
    {
        // Landmarks and stages a model may declare; both size arrays and
        // loops before the rest of the model is read.
        constexpr int kMaxPoints = 4096;
        constexpr int kMaxStages = TreesRuntime::kMaxStages;
        // Working memory findLandmarkPoints_noPert keeps on the stack; larger
        // models fall back to the heap.
        constexpr std::size_t kStackWork = 16384;
    }

    AlignmentRuntime::AlignmentRuntime(const std::string& path, bool packed, bool thresholds)
        : lbf(std::make_unique<LBF>()), thresholds(thresholds)
    {
        loaded = packed ? loadPacked(path) : load(path);
    }

    // Defined here because the header only forward-declares LBF and Predictor, and unique_ptr
    // needs their full types to delete them.
    AlignmentRuntime::~AlignmentRuntime()
    {
        clear();
    }

    // The LBF object itself stays, so lbf is still there for the next load. thresholds stays too:
    // it is a setting from the constructor, not model data.
    void AlignmentRuntime::clear()
    {
        predictors.clear();
        lbf->clear();
        meanRows.clear();
        meanCols.clear();
        pointCount = 0;
        stageCount = 0;
        loaded = false;
        workSize = 0;
        maxActive = 0;
    }

    bool AlignmentRuntime::loadMisc(const std::string& path, int& layerCount)
    {
        std::ifstream in(path);
        if (!in)
        {
            std::printf("Error opening file %s.\n", path.c_str());
            return false;
        }
        int points = 0, stages = 0;
        layerCount = 0;
        // The limits are checked before the mean arrays are sized, so a damaged count cannot ask
        // for a huge allocation.
        if (!(in >> points >> stages >> layerCount) || points < 1 || points > kMaxPoints || stages < 1 ||
            stages > kMaxStages || layerCount < 1 || layerCount > Predictor::kMaxLayers)
        {
            std::printf("Error reading file %s: bad landmark, stage or layer count.\n", path.c_str());
            return false;
        }
        meanRows.assign(static_cast<std::size_t>(points), 0.0f);
        meanCols.assign(static_cast<std::size_t>(points), 0.0f);
        for (int k = 0; k < points; ++k)
        {
            if (!(in >> meanRows[static_cast<std::size_t>(k)] >> meanCols[static_cast<std::size_t>(k)]))
            {
                std::printf("Error reading file %s: %d mean positions expected.\n", path.c_str(), points);
                return false;
            }
        }
        // Stored only once every mean position was read; load compares pointCount with the
        // landmarks LBF found, and loadPredictors runs up to stageCount.
        pointCount = points;
        stageCount = stages;
        return true;
    }

    bool AlignmentRuntime::load(const std::string& folder)
    {
        clear();
        int layerCount = 0;
        // The order matters: loadMisc sets the counts the later steps rely on, and each step runs
        // only if the one before succeeded.
        bool ok = loadMisc(folder + "/misc.txt", layerCount) && lbf->load(folder, false, thresholds);
        if (ok && lbf->getPointCount() != pointCount)
        {
            std::printf("Error reading %s: %d landmarks listed, %d declared.\n", folder.c_str(),
                        lbf->getPointCount(), pointCount);
            ok = false;
        }
        ok = ok && loadPredictors(folder, layerCount) && finishLoad();
        if (!ok)
            clear();
        return ok;
    }

    bool AlignmentRuntime::loadPacked(const std::string& path)
    {
        clear();
        std::FILE* file = std::fopen(path.c_str(), "rb");
        if (!file)
        {
            std::printf("Error opening file %s.\n", path.c_str());
            return false;
        }
        std::uint8_t quantBits = 0;
        std::int32_t points = 0, stages = 0, layerCount = 0;
        // The header is one byte of quantisation bits, then landmark, stage and layer counts as
        // 32-bit integers. The reads must keep this order, since each continues where the last one
        // stopped.
        bool ok = ModelFile::readUInt8(file, quantBits) && ModelFile::readInt32(file, points) &&
                  ModelFile::readInt32(file, stages) && ModelFile::readInt32(file, layerCount);
        ok = ok && quantBits <= MathUtils::kMaxQuantBits && points >= 1 && points <= kMaxPoints && stages >= 1 &&
             stages <= kMaxStages && layerCount >= 1 && layerCount <= Predictor::kMaxLayers;
        if (ok)
        {
            // Set before the trees are read: LBF gets raw pointers to the mean arrays, so they
            // need their full size by then, and the predictor loop and finishLoad use the counts.
            // Trees come before predictors in the file.
            pointCount = points;
            stageCount = stages;
            meanRows.assign(static_cast<std::size_t>(points), 0.0f);
            meanCols.assign(static_cast<std::size_t>(points), 0.0f);
            ok = lbf->loadPacked(file, points, meanRows.data(), meanCols.data(), false, thresholds, true) &&
                 loadPackedPredictors(file, quantBits, layerCount) && finishLoad();
        }
        // Closed before the result is looked at, so success and failure both release the file.
        std::fclose(file);
        if (!ok)
        {
            std::printf("Error reading file %s: not a valid regression model.\n", path.c_str());
            clear();
        }
        return ok;
    }

    bool AlignmentRuntime::loadPredictors(const std::string& folder, int layerCount)
    {
        for (int stage = 1; stage <= stageCount; ++stage)
        {
            // Stage numbers given to Predictor start at 1, while the vector starts at 0: stage 1
            // is predictors[0]. A predictor that fails to load is already in the vector; the
            // caller's clear removes it.
            predictors.push_back(std::make_unique<Predictor>(stage, layerCount, true));
            if (!predictors.back()->load(folder))
                return false;
        }
        return true;
    }

    bool AlignmentRuntime::loadPackedPredictors(std::FILE* file, int quantBits, int layerCount)
    {
        for (int stage = 1; stage <= stageCount; ++stage)
        {
            predictors.push_back(std::make_unique<Predictor>(stage, layerCount, true));
            if (!predictors.back()->load(file, quantBits))
                return false;
        }
        return true;
    }

    bool AlignmentRuntime::finishLoad()
    {
        // Both checks come first because the loop below indexes predictors and asks LBF for
        // feature counts up to stageCount.
        if (!lbf->validate(stageCount) || static_cast<int>(predictors.size()) != stageCount)
            return false;
        // Every active index must address an input of its stage's predictor
        // and the predictor must give one row and one column increment per
        // landmark.
        int scratch = 0;
        for (int s = 0; s < stageCount; ++s)
        {
            const Predictor& predictor = *predictors[static_cast<std::size_t>(s)];
            // Inputs may exceed the features, as the surplus is never activated, but outputs must
            // match exactly: 24 landmarks need 48.
            if (predictor.getInputCount() < lbf->getFeatureCount(s) || predictor.getOutputCount() != 2 * pointCount)
            {
                std::printf("Regression stage %d: predictor of %d inputs and %d outputs for %lld features and %d "
                            "landmarks.\n",
                            s + 1, predictor.getInputCount(), predictor.getOutputCount(),
                            static_cast<long long>(lbf->getFeatureCount(s)), pointCount);
                return false;
            }
            // One scratch area serves all stages in turn, so it takes the size of the most
            // demanding one.
            scratch = std::max(scratch, predictor.getScratchSize());
        }
        // With 24 landmarks, 240 active indices and a scratch size of 64, the block below takes 4
        // * (48 + 240 + 64) = 1408 bytes.
        maxActive = lbf->getMaxActiveFeatures(stageCount);
        // Active indices, predictor output, predictor scratch: all 4-byte
        // values.
        workSize = 4 * (static_cast<std::size_t>(pointCount) * 2 + static_cast<std::size_t>(maxActive) +
                        static_cast<std::size_t>(scratch));
        return true;
    }

    void AlignmentRuntime::predict(float* rows, float* cols, float scale, const std::uint8_t* pixels, int height,
                                   int width, int step, bool mirror, void* work) const
    {
        auto* bytes = static_cast<unsigned char*>(work);
        const std::size_t points = static_cast<std::size_t>(pointCount);
        // This split must match the sum in finishLoad: maxActive indices, then two outputs per
        // landmark, then scratch. A change to one needs the same change in the other.
        int* active = reinterpret_cast<int*>(bytes);
        float* output = reinterpret_cast<float*>(bytes + 4 * static_cast<std::size_t>(maxActive));
        float* scratch = output + 2 * points;
        const float mirrorSign = mirror ? -1.0f : 1.0f;
        for (int s = 0; s < stageCount; ++s)
        {
            // Starts again from scale in each stage; the value it holds after extractFeatures is
            // what scales the increments.
            float sigma = scale;
            const int count = lbf->extractFeatures(active, s, rows, cols, sigma, pixels, height, width, step, mirror);
            predictors[static_cast<std::size_t>(s)]->predict(active, count, output, scratch);
            for (std::size_t k = 0; k < points; ++k)
            {
                // Outputs alternate row and column. With sigma 40, outputs 0.05 and -0.1 move a
                // landmark 2 down and 4 left, or 4 right when mirrored. The next stage samples
                // around the moved positions.
                rows[k] += output[2 * k] * sigma;
                cols[k] += mirrorSign * output[2 * k + 1] * sigma;
            }
        }
    }

    int AlignmentRuntime::findLandmarkPoints_noPert(const IplImage* image, float* rows, float* cols, float scale,
                                                    bool mirror) const
    {
        if (!loaded || !image || !rows || !cols || !image->imageData || image->depth != IPL_DEPTH_8U ||
            image->nChannels != 1)
            return 0;
        int x = 0, y = 0, width = image->width, height = image->height;
        if (image->roi)
        {
            x = image->roi->xOffset;
            y = image->roi->yOffset;
            width = image->roi->width;
            height = image->roi->height;
            // Subtracting instead of adding x and width avoids integer overflow. In an image 200
            // wide, a region at x 150 with width 60 fails, as 60 > 50. A negative size passes here
            // and is caught by the next test.
            if (x < 0 || y < 0 || width > image->width - x || height > image->height - y)
                return 0;
        }
        // An empty region has no pixel a test could read.
        if (width <= 0 || height <= 0)
            return 0;
        // The row step stays that of the whole image even for a region, while width and height are
        // the region's.
        const auto* pixels = reinterpret_cast<const std::uint8_t*>(image->imageData) +
                             static_cast<std::ptrdiff_t>(y) * image->widthStep + x;

        const std::size_t points = static_cast<std::size_t>(pointCount);
        // Positions first, then the working memory of predict; one block so
        // a realistic model needs no allocation at all.
        const std::size_t bytes = 8 * points + workSize;
        alignas(16) unsigned char stackBlock[kStackWork];
        std::vector<float> heapBlock;
        unsigned char* block = stackBlock;
        // A block of exactly 16384 bytes still fits the stack.
        if (bytes > kStackWork)
        {
            // Rounds up to whole floats: 16385 bytes become 4097 floats. A float vector also gives
            // the alignment that the int and float views need.
            heapBlock.resize((bytes + 3) / 4);
            block = reinterpret_cast<unsigned char*>(heapBlock.data());
        }
        auto* workRows = reinterpret_cast<float*>(block);
        float* workCols = workRows + points;
        std::memcpy(workRows, rows, points * sizeof(float));
        std::memcpy(workCols, cols, points * sizeof(float));
        predict(workRows, workCols, scale, pixels, height, width, image->widthStep, mirror, block + 8 * points);
        // The caller's arrays are written only here, after all stages have run.
        std::memcpy(rows, workRows, points * sizeof(float));
        std::memcpy(cols, workCols, points * sizeof(float));
        return 1;
    }
}
