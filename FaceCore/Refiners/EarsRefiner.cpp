/*
 * Moves the ear points of a feature-point set in two stages. refine() fits the face model,
 * overwrites group 10 with the model's projection and passes the fitter's compensated yaw to
 * detectEarPoints(), which turns the landmarks into pixels, runs one aligner and writes the group
 * 10 results back as fractions. Both aligners are driven by the frontal aligner's landmark list,
 * so the constructor checks that list once and later calls rely on ready. The rows and cols
 * buffers are shared by all calls on an object, so calls must not overlap.
 */
#include "FaceCore/Refiners/EarsRefiner.h"

#include "FaceCore/Fitting/KalethModelFitter.h"
#include "FaceCore/Model/Candide3Model.h"
#include "FaceCore/Regression/AlignmentRuntime.h"
#include "FaceCore/Regression/LBF.h"
#include "FaceCore/Base/FaceData.h"

#include <opencv2/core/base.hpp>

#include <cmath>
#include <cstdio>

namespace KalethSDK
{
    namespace
    {
        constexpr int kEarGroup = 10;

        // Every landmark must name a feature point that has a mirror point,
        // since the side aligner also runs on the other ear's points.
        bool LandmarksUsable(const AlignmentRuntime& aligner, int count)
        {
            const LBF* lbf = aligner.getLBF();
            // Both lists are indexed up to count - 1 below and in detectEarPoints(), so each must
            // be at least that long; an empty model is refused too.
            if (lbf == nullptr || count <= 0 || int(lbf->getGroups().size()) < count ||
                int(lbf->getIndices().size()) < count)
                return false;
            for (int i = 0; i < count; ++i)
            {
                const int g = lbf->getGroups()[size_t(i)];
                const int n = lbf->getIndices()[size_t(i)];
                // The point itself is tested first, so a mirror is looked up only for a valid
                // point.
                if (!FDP::FPIsValid(g, n) || !FDP::FPIsValid(g, FDP::getMirrorPointIndex(g, n)))
                {
                    std::printf("EarsRefiner: landmark %d of the ear model names the point %d.%d, which is not a "
                                "feature point with a mirror point\n",
                                i, g, n);
                    return false;
                }
            }
            return true;
        }
    }

    EarsRefiner::EarsRefiner(AlignmentRuntime* frontal, AlignmentRuntime* side, Candide3Model* pose,
                             Candide3Model* au, Candide3Model* mesh, int fittingMethod)
        : frontalAligner(frontal)
        , sideAligner(side)
    {
        // The landmark count is the first aligner's whether or not the
        // refiner turns out usable.
        pointCount = frontal != nullptr ? frontal->getPointCount() : 0;
        ready = frontal != nullptr && side != nullptr && frontal->isLoaded() && side->isLoaded();
        if (ready)
        {
            // The side aligner runs on the frontal aligner's landmark list, so
            // the two must agree on its length.
            if (side->getPointCount() != pointCount)
            {
                std::printf("EarsRefiner: the ear models have %d and %d landmarks\n", pointCount,
                            side->getPointCount());
                ready = false;
            }
            else
                ready = LandmarksUsable(*frontal, pointCount);
        }
        if (ready)
        {
            rows.resize(size_t(pointCount));
            cols.resize(size_t(pointCount));
        }
        // Built even when ready is false, because reset() uses the fitter without checking ready.
        fitter = new KalethModelFitter(pose, au, mesh, true, FittingMethod(fittingMethod));
        initTrackingData(pose);
    }

    EarsRefiner::~EarsRefiner()
    {
        delete fitter;
        delete trackingData;
    }

    void EarsRefiner::initTrackingData(const Candide3Model* pose)
    {
        trackingData = new FaceData();
        trackingData->featurePoints2D = new FDP();
        trackingData->featurePoints3D = new FDP();
        trackingData->featurePoints3DRelative = new FDP();
        // Read once at construction: this class does not pick up a later change of the pose
        // model's focus. Without a pose model it is 0.
        trackingData->cameraFocus = pose != nullptr ? pose->cameraFocus : 0.0f;
    }

    void EarsRefiner::reset()
    {
        fitter->reset(false);
    }

    int EarsRefiner::refine(const IplImage* image, FDP* points, float scale)
    {
        if (!ready || image == nullptr || points == nullptr)
            return 0;
        try
        {
            // A failed fit returns before the loop below overwrites group 10.
            if (!fitter->do_fitting(points, image->width, image->height, trackingData, true, nullptr))
                return 0;
        }
        catch (const cv::Exception& e)
        {
            std::printf("EarsRefiner: %s\n", e.what());
            return 0;
        }
        // The fitted points have y upward; the set has it downward.
        const FDP& fitted = *trackingData->featurePoints2D;
        // Point numbers start at 1. The whole group is replaced, including ear points that no
        // landmark refines; those end up with the model's position.
        for (int n = 1; n <= FDP::groupSize(kEarGroup); ++n)
        {
            const float* p = fitted.getFPPos(kEarGroup, n);
            points->setFPPos(kEarGroup, n, p[0], 1.0f - p[1], p[2]);
        }
        // If this returns 0, the points still hold the model's positions copied above, so a 0 from
        // refine() does not mean that the set is unchanged.
        return detectEarPoints(image, points, scale, fitter->getCompensatedYaw());
    }

    int EarsRefiner::detectEarPoints(const IplImage* image, FDP* points, float scale, float yaw)
    {
        if (!ready || image == nullptr || points == nullptr)
            return 0;
        // Beyond +15 degrees the other ear is the visible one: the side model
        // runs mirrored on the mirror points.
        const bool mirrored = yaw > kSideYaw;
        // Both comparisons are strict, so the limits matter: 14.9 runs the frontal aligner,
        // exactly 15 the side one unmirrored, 15.1 the side one mirrored, and -20 the side one
        // unmirrored.
        const AlignmentRuntime* aligner = std::fabs(yaw) < kSideYaw ? frontalAligner : sideAligner;
        const std::vector<int>& groups = frontalAligner->getLBF()->getGroups();
        const std::vector<int>& indices = frontalAligner->getLBF()->getIndices();
        const float width = float(image->width);
        const float height = float(image->height);

        // Gives the point number that landmark i stands for in this run; reading and writing must
        // both use it. Mirrored, the landmark for 10.1 works on 10.2, and the group stays the
        // same.
        auto pointOf = [&](int i) {
            const int g = groups[size_t(i)];
            const int n = indices[size_t(i)];
            return mirrored ? FDP::getMirrorPointIndex(g, n) : n;
        };
        for (int i = 0; i < pointCount; ++i)
        {
            const float* p = points->getFPPos(groups[size_t(i)], pointOf(i));
            // x becomes the column and y the row. In a 200 x 100 image, a point at (0.30, 0.40)
            // starts at column 60, row 40.
            cols[size_t(i)] = p[0] * width;
            rows[size_t(i)] = p[1] * height;
        }

        int result = 0;
        try
        {
            // The aligner updates rows and cols in place. The set is written only after a non-zero
            // result, so an exception or a refusal leaves it as it was on entry.
            result = aligner->findLandmarkPoints_noPert(image, rows.data(), cols.data(), scale, mirrored);
        }
        catch (const cv::Exception& e)
        {
            std::printf("EarsRefiner: %s\n", e.what());
            return 0;
        }
        if (result == 0)
            return 0;

        for (int i = 0; i < pointCount; ++i)
        {
            // Landmarks of other groups took part in the run as input, but their points belong to
            // the caller and keep their values.
            if (groups[size_t(i)] != kEarGroup)
                continue;
            const int n = pointOf(i);
            // Starts from the stored point so that fields not assigned here survive. Continuing
            // the example, a shift of 12 columns and 6 rows gives 72 / 200 = 0.36 and 46 / 100 =
            // 0.46.
            FeaturePoint p = points->getFP(kEarGroup, n);
            p.pos[0] = cols[size_t(i)] / width;
            p.pos[1] = rows[size_t(i)] / height;
            p.pos[2] = kRefinedDepth;
            p.defined = 1;
            p.detected = 1;
            p.quality = -1.0f;
            points->setFP(kEarGroup, n, p);
        }
        return result;
    }
}
