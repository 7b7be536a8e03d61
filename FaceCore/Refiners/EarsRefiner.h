#pragma once
// Places the ear points of group 10. The 3D face model is fitted to the
// aligned points; its projected ear points are the start, and a regression
// aligner chosen by the head's yaw moves them: the frontal one for a head
// turned less than 15 degrees, else the side one, mirrored when the head
// turns the other way so that one model serves both ears.
//
// Feature-point positions are fractions of the image's width and height, y
// downward (as in the image).

#include "FaceCore/Base/FDP.h"

#include <opencv2/core/core_c.h>

#include <vector>

namespace KalethSDK
{
    class AlignmentRuntime;
    class Candide3Model;
    class FaceData;
    class KalethModelFitter;

    class EarsRefiner
    {
    public:
        // Yaw (degrees) beyond which the side aligner takes over.
        static constexpr float kSideYaw = 15.0f;
        // z of every refined ear point.
        static constexpr float kRefinedDepth = 1000.0f;

        // frontal, side: the detector's ear cascades (not owned). The fitter
        // is built on the three models (copied) with the fitting method.
        EarsRefiner(AlignmentRuntime* frontal, AlignmentRuntime* side, Candide3Model* pose, Candide3Model* au,
                    Candide3Model* mesh, int fittingMethod);
        ~EarsRefiner();
        EarsRefiner(const EarsRefiner&) = delete;
        EarsRefiner& operator=(const EarsRefiner&) = delete;

        // Fits the face model to points, starts the ear points at the model's
        // and refines them. scale: the face box side in pixels. Returns 0 when
        // the refiner is not ready, the fit fails or the aligner refuses.
        int refine(const IplImage* image, FDP* points, float scale);

        // Runs the aligner chosen by yaw (degrees) from the current ear
        // points and writes the result: z = 1000, detected, quality -1.
        // Returns the aligner's result (0 when not ready).
        int detectEarPoints(const IplImage* image, FDP* points, float scale, float yaw);

        // Restarts the fitter (when the slot's tracking state is reset).
        void reset();

        // Both aligners loaded, their landmark lists usable and of one size.
        bool ready = false;
        int pointCount = 0;
        AlignmentRuntime* frontalAligner = nullptr;
        AlignmentRuntime* sideAligner = nullptr;
        KalethModelFitter* fitter = nullptr;
        FaceData* trackingData = nullptr;

    private:
        void initTrackingData(const Candide3Model* pose);

        // Working positions of one call, sized once.
        std::vector<float> rows;
        std::vector<float> cols;
    };
}
