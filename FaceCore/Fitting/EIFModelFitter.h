#pragma once
// Fits one face model to the 2D feature points of a frame with an extended
// information filter: pose plus shape units (mode 3) or pose plus action
// units (mode 5). While the mode stays the same the filter state carries
// from one fit into the next, frame after frame.

#include "FaceCore/Fitting/ExtendedInformationFilter.h"
#include "FaceCore/Fitting/FaceModelNoVel.h"
#include "FaceCore/Base/FDP.h"
#include "FaceCore/Base/OpenCVHandles.h"

#include <opencv2/core/core_c.h>

#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace KalethSDK
{
    class Candide3Model;

    class EIFModelFitter
    {
    public:
        // Observation variance of a point that must not pull the fit.
        static constexpr float kIgnoredVariance = 100001.0f;
        static constexpr float kPointVariance = 0.002f;

        EIFModelFitter(Candide3Model* model, const FDP* points, int mode);
        EIFModelFitter(const EIFModelFitter&) = delete;
        EIFModelFitter& operator=(const EIFModelFitter&) = delete;
        ~EIFModelFitter();

        void InitInformFilter(int mode);
        void ResetInformFilterData();
        void GetImageFittFPs(const FDP* points, int width, int height);
        bool CheckBadStates();
        bool FitModelToFace(const FDP* points, int width, int height, float* frozenPose, int iterations);
        void FreezePose(float* pose);

        int mode = 0;
        bool initialized = false;
        int iterations = 0;
        // The state model is declared first so that it outlives the filter,
        // which borrows it. Both are created by InitInformFilter and
        // released together when the mode changes or the fitter goes.
        std::unique_ptr<FaceModelNoVel> stateModel;
        std::unique_ptr<ExtendedInformationFilter> filter;
        // Borrowed: the caller's model outlives the fitter.
        Candide3Model* model = nullptr;
        int pointCount = 0;
        // Owned: one (x, y) pair per used feature point, 2 * pointCount rows.
        OwnedMat observations;
        std::vector<float> basePoints;
        std::vector<int> pointVertices;
        std::map<std::pair<int, int>, int> slots;
        bool profile = false;
        float contourWeight = 2.0f;

    private:
        void destroyFilter();
        // Filter state from the model's current pose and parameters.
        void buildInitialState(CvMat* x0);
    };
}
