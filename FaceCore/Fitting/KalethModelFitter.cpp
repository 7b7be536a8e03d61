/*
 * Fits up to three Candide3Model instances to the feature points of one image and fills a FaceData
 * with the pose and with 2D, 3D and pose-free point sets. do_fitting checks its input and picks a
 * path: the update path keeps fitters and the shape fit between calls, while the standalone path
 * builds new fitters and starts over on each call. On both paths the pose model is fitted first
 * and the other models then receive its pose. Both store the vertically flipped points in
 * flippedPoints first, because the error check and the output stage read them from there.
 */
#include "FaceCore/Fitting/KalethModelFitter.h"

#include "FaceCore/Alignment/AlignmentUtils.h"
#include "FaceCore/Fitting/EIFModelFitter.h"
#include "FaceCore/Model/Candide3Model.h"
#include "FaceCore/Base/Common.h"
#include "FaceCore/Base/FaceData.h"

#include <algorithm>
#include <cmath>

namespace KalethSDK
{
    namespace
    {
        constexpr float kPi = 3.14159265358979f;

        // Tolerates a null model and skips absent or empty matrices. Zeroing a model twice is
        // harmless, so callers may pass pose, au and mesh models that are the same object.
        void ZeroParams(Candide3Model* model)
        {
            if (model == nullptr)
                return;
            for (CvMat* params : {model->suParams.get(), model->auParams.get()})
                if (params != nullptr && params->rows * params->cols > 0)
                    cvZero(params);
        }

        // Takes the pointer by reference, so a newly made set is stored in the caller's own field
        // and later calls find it there.
        FDP* EnsureSet(FDP*& set)
        {
            if (set == nullptr)
                set = new FDP();
            return set;
        }
    }

    KalethModelFitter::KalethModelFitter(Candide3Model* pose, Candide3Model* au, Candide3Model* mesh, bool ownCopies,
                                         FittingMethod fittingMethod)
        : method(fittingMethod)
        , ownsModels(ownCopies)
    {
        if (!ownCopies)
        {
            // Without copies the models stay the caller's: they must outlive this object, and
            // fitting changes their pose and unit parameters directly.
            poseModel = pose;
            auModel = au;
            meshModel = mesh;
            return;
        }
        // Each distinct model is copied once; a model passed twice shares
        // its copy.
        poseModel = pose != nullptr ? new Candide3Model(*pose) : nullptr;
        if (au == nullptr)
            auModel = nullptr;
        else if (au == pose)
            auModel = poseModel;
        else
            auModel = new Candide3Model(*au);
        if (mesh == nullptr)
            meshModel = nullptr;
        else if (mesh == pose)
            meshModel = poseModel;
        else if (mesh == au)
            meshModel = auModel;
        else
            meshModel = new Candide3Model(*mesh);
    }

    KalethModelFitter::~KalethModelFitter()
    {
        // The fitters point at the models through their model member, so they go before the models
        // do.
        deleteFitters();
        if (ownsModels)
        {
            // Shared models are deleted once: mesh is compared with the other two while both still
            // exist, then au with pose. With one model in all three roles, only the last delete
            // runs.
            if (meshModel != poseModel && meshModel != auModel)
                delete meshModel;
            if (auModel != poseModel)
                delete auModel;
            delete poseModel;
        }
    }

    void KalethModelFitter::deleteFitters()
    {
        delete poseFitter;
        delete auFitter;
        delete meshFitter;
        poseFitter = auFitter = meshFitter = nullptr;
    }

    // Safe to call repeatedly, since earlier fitters are released first. A model that shares an
    // object with an earlier role gets no fitter of its own, so auFitter and meshFitter may be
    // null and later loops skip them. Only a missing pose model makes this return false.
    bool KalethModelFitter::create_model_fitters(const FDP* points)
    {
        deleteFitters();
        if (poseModel != nullptr)
            poseFitter = new EIFModelFitter(poseModel, points, 0);
        if (auModel != nullptr && auModel != poseModel)
            auFitter = new EIFModelFitter(auModel, points, 0);
        if (meshModel != nullptr && meshModel != poseModel && meshModel != auModel)
            meshFitter = new EIFModelFitter(meshModel, points, 0);
        return poseFitter != nullptr;
    }

    void KalethModelFitter::reset_fitting_models_()
    {
        ZeroParams(poseModel);
        ZeroParams(auModel);
        ZeroParams(meshModel);
    }

    void KalethModelFitter::reset(bool destroyFitters)
    {
        if (destroyFitters)
            deleteFitters();
        // Even when the old fitters are kept here, this flag makes the next fitUpdate replace
        // them, using the points of that call.
        needsFitters = true;
        frontal = false;
        shapeFitted = false;
        resetYaw = kResetYaw;
        reset_fitting_models_();
    }

    float KalethModelFitter::getCompensatedYaw() const
    {
        if (poseModel == nullptr)
            return 0.0f;
        // Removes the part of the yaw that comes from the face standing off the camera axis, then
        // measures from 180 degrees. With rotation[1] at pi and translation x = 0, z = 1 the
        // result is 0; with x = 1, z = 1 the direction is 45 degrees, giving 180 - (180 - 45) =
        // 45.
        return 180.0f - (poseModel->rotation[1] - std::atan2(poseModel->translation[0], poseModel->translation[2])) *
                            180.0f / kPi;
    }

    // Fills six floats, the three rotations and then the three translations, which is the layout
    // passed to FitModelToFace. poseModel must not be null.
    void KalethModelFitter::currentPose(float* pose) const
    {
        std::copy(poseModel->rotation, poseModel->rotation + 3, pose);
        std::copy(poseModel->translation, poseModel->translation + 3, pose + 3);
    }

    void KalethModelFitter::writePose(FaceData* result) const
    {
        poseModel->calculatePose(result->faceRotation, result->faceTranslation, result->faceTranslationCompensated);
    }

    // Reads the angles from the record rather than the model, so writePose has to run first. The
    // third angle is not tested, and both limits are exclusive.
    bool KalethModelFitter::nearFrontal(const FaceData* result) const
    {
        return std::fabs(result->faceRotation[0]) < kFrontalAngle && std::fabs(result->faceRotation[1]) < kFrontalAngle;
    }

    bool KalethModelFitter::calculate_pose_shape_units_(const FDP* points, int width, int height, FaceData* result,
                                                        float* frozenPose)
    {
        if (poseFitter == nullptr)
            return false;
        // The fit starts from neutral units and a pose estimated from the points, so nothing from
        // an earlier frame carries into the new shape.
        ZeroParams(poseModel);
        poseModel->setFDPIndices(EnsureSet(result->featurePoints2D));
        poseModel->reset_pose(points, static_cast<float>(width) / static_cast<float>(height), resetYaw);
        // 3 is kPose | kShapeUnits (1 + 2) in FaceModel::Mode; the action unit stage uses 5, which
        // is kPose | kActionUnits (1 + 4).
        poseFitter->InitInformFilter(3);
        if (!poseFitter->FitModelToFace(points, width, height, frozenPose, 2))
            return false;
        float pose[6];
        currentPose(pose);
        // The remaining models are fitted with the pose just found. Their results are not checked:
        // success here means only that the pose model was fitted.
        for (EIFModelFitter* fitter : {auFitter, meshFitter})
        {
            if (fitter == nullptr)
                continue;
            ZeroParams(fitter->model);
            fitter->InitInformFilter(3);
            fitter->FitModelToFace(points, width, height, pose, 2);
        }
        return true;
    }

    // Needs a finished shape fit and an up-to-date flippedPoints. It makes at most two attempts: a
    // failed fit, or a first fit with too large an error, resets the pose or refits the shape
    // before the next one. On the second attempt the error is no longer judged, so any completed
    // fit is accepted.
    bool KalethModelFitter::calculate_pose_action_units_(const FDP* points, int width, int height, FaceData* result,
                                                         float*)
    {
        if (!shapeFitted || poseFitter == nullptr)
            return false;
        const float aspect = static_cast<float>(width) / static_cast<float>(height);
        bool success = false;
        for (int attempt = 0; attempt < 2 && !success; ++attempt)
        {
            // Yaw and direction are saved before the fit changes the pose, because the recovery
            // below is chosen from where the head was beforehand.
            const float ry = poseModel->rotation[1];
            const float direction = std::atan2(poseModel->translation[0], poseModel->translation[2]);
            poseFitter->InitInformFilter(5);
            const bool fitted = poseFitter->FitModelToFace(points, width, height, nullptr, 1);
            // Without a face box there is no scale to judge the error by: the
            // fit then stands on its own result.
            CvRect box = {0, 0, 0, 0};
            AlignmentUtils::calculateBoundingBox(width, height, points, box, false, 1.0f);
            const float side = static_cast<float>(box.width);
            const float error =
                fitted && side > 0.0f ? poseModel->calculateFittingError(&flippedPoints, width, height, side) : 0.0f;
            if (!fitted || (attempt == 0 && error > kMaxFittingError))
            {
                // Measures how far the earlier head yaw, corrected for its direction from the
                // camera, lay from kResetYaw. An offset of 0.35 rad is about 20 degrees and refits
                // the shape; 0.7 rad is about 40 degrees and only resets the pose, keeping the
                // existing shape.
                const float yaw = (ry - direction - kResetYaw) * 180.0f / kPi;
                if (yaw > -30.0f && yaw < 30.0f)
                    shapeFitted = calculate_pose_shape_units_(points, width, height, result, nullptr);
                else
                    poseModel->reset_pose(points, aspect, kPi);
            }
            else
            {
                float pose[6];
                currentPose(pose);
                for (EIFModelFitter* fitter : {auFitter, meshFitter})
                {
                    if (fitter == nullptr)
                        continue;
                    fitter->InitInformFilter(5);
                    fitter->FitModelToFace(points, width, height, pose, 1);
                }
                success = true;
            }
            // A failed shape refit leaves nothing to fit action units on. With shapeFitted now
            // false, the next fitUpdate that has a face begins with the shape stage.
            if (!shapeFitted)
                break;
        }
        return success;
    }

    // Fills gaps only: a point already defined in target keeps its value, so measured points win
    // over those computed from the model.
    void KalethModelFitter::augmentFDP(FDP* target, const FDP* source) const
    {
        for (int g = FDP::kFirstGroup; g <= FDP::kLastGroup; ++g)
            for (int n = 1; n <= FDP::groupSize(g); ++n)
                if (!target->FPIsDefined(g, n) && source->FPIsDefined(g, n))
                    target->setFP(g, n, source->getFP(g, n));
    }

    // Keeps each point's depth and recomputes x and y so that the 3D point lies on the ray through
    // its 2D point. Points missing from either set are left alone.
    void KalethModelFitter::unProjectStuff(FaceData* result, int width, int height) const
    {
        // A record without a focal length of its own takes the model's, so
        // the points never go to infinity.
        const float f = result->cameraFocus > 0.0f ? result->cameraFocus : poseModel->cameraFocus;
        // Written as a negated comparison so that a NaN focal length is refused as well as zero or
        // a negative one.
        if (!(f > 0.0f))
            return;
        // The longer image side gets the aspect factor and the other gets 1. For 640 x 480, c is
        // 1.333 and d is 1; a point at (0.75, 0.5) with z = 3 and f = 2 becomes x = -2 * 1.333 *
        // 0.25 * 3 / 2 = -1 and y = 0.
        const float c = width > height ? static_cast<float>(width) / static_cast<float>(height) : 1.0f;
        const float d = height > width ? static_cast<float>(height) / static_cast<float>(width) : 1.0f;
        FDP& flat = *result->featurePoints2D;
        FDP& deep = *result->featurePoints3D;
        for (int g = FDP::kFirstGroup; g <= FDP::kLastGroup; ++g)
            for (int n = 1; n <= FDP::groupSize(g); ++n)
            {
                if (!flat.FPIsDefined(g, n) || !deep.FPIsDefined(g, n))
                    continue;
                const float* p = flat.getFPPos(g, n);
                const float z = deep.getFPPos(g, n)[2];
                deep.setFPPos(g, n, -2.0f * c * (p[0] - 0.5f) * z / f, 2.0f * d * (p[1] - 0.5f) * z / f, z);
            }
    }

    void KalethModelFitter::removeTransform(FaceData* result) const
    {
        float R[9];
        Candide3Model::rotationMatrix(poseModel->rotation, R);
        const float* t = poseModel->translation;
        FDP& deep = *result->featurePoints3D;
        FDP& relative = *result->featurePoints3DRelative;
        for (int g = FDP::kFirstGroup; g <= FDP::kLastGroup; ++g)
            for (int n = 1; n <= FDP::groupSize(g); ++n)
            {
                if (!deep.FPIsDefined(g, n))
                    continue;
                const float* p = deep.getFPPos(g, n);
                const float q[3] = {p[0] - t[0], p[1] - t[1], p[2] - t[2]};
                // Indexing R by columns multiplies by its transpose, which for a rotation is the
                // inverse. Together with the subtraction of t this undoes the head pose.
                relative.setFPPos(g, n, R[0] * q[0] + R[3] * q[1] + R[6] * q[2],
                                  R[1] * q[0] + R[4] * q[1] + R[7] * q[2], R[2] * q[0] + R[5] * q[1] + R[8] * q[2]);
            }
    }

    // The order matters: the model supplies depths first, measured 2D points are completed from
    // the projection, unProjectStuff then corrects x and y from them, and removeTransform derives
    // the relative set from the corrected 3D points.
    void KalethModelFitter::buildOutputs(int width, int height, FaceData* result) const
    {
        // The mesh model supplies the points when there is one, but removeTransform still uses the
        // pose model's rotation and translation.
        Candide3Model* output = meshModel != nullptr ? meshModel : poseModel;
        EnsureSet(result->featurePoints2D);
        EnsureSet(result->featurePoints3D);
        EnsureSet(result->featurePoints3DRelative);
        FDP fresh;
        output->setFDPIndices(&fresh);
        output->calculateFDP(result->featurePoints3D, width, height, output->transformed, true);
        output->calculateFDP(result->featurePoints3DRelative, width, height, output->deformed, true);
        output->calculateFDP(&fresh, width, height, output->projected, false);
        *result->featurePoints2D = flippedPoints;
        augmentFDP(result->featurePoints2D, &fresh);
        unProjectStuff(result, width, height);
        removeTransform(result);
    }

    bool KalethModelFitter::do_fitting(const FDP* points, int width, int height, FaceData* result, bool found,
                                       float* frozenPose)
    {
        // The later steps rely on these checks: they dereference poseModel and divide by height
        // and width.
        if (points == nullptr || result == nullptr || width <= 0 || height <= 0 || poseModel == nullptr)
            return false;
        switch (method)
        {
            case FITTING_METHOD_UPDATE:
                return fitUpdate(points, width, height, result, found, frozenPose);
            case FITTING_METHOD_STANDALONE:
                return fitStandalone(points, width, height, result, frozenPose);
            default:
                return false;
        }
    }

    bool KalethModelFitter::fitUpdate(const FDP* points, int width, int height, FaceData* result, bool found,
                                      float* frozenPose)
    {
        if (needsFitters)
        {
            if (!create_model_fitters(points))
                return false;
            needsFitters = false;
        }
        flippedPoints = *points;
        Common::verticalFlip(&flippedPoints);

        if (found)
        {
            if (!shapeFitted)
            {
                // A new shape fit cancels the earlier frontal mark; it is set again at once if
                // this fit is itself near frontal, which avoids the second shape fit below.
                frontal = false;
                shapeFitted = calculate_pose_shape_units_(points, width, height, result, frozenPose);
                writePose(result);
                if (nearFrontal(result))
                    frontal = true;
                for (FDP** set : {&result->featurePoints2D, &result->featurePoints3D, &result->featurePoints3DRelative})
                {
                    EnsureSet(*set)->reset();
                    poseModel->setFDPIndices(*set);
                }
            }
            poseModel->eyeRotation[0] = poseModel->eyeRotation[1] = 0.0f;
            if (calculate_pose_action_units_(points, width, height, result, frozenPose))
            {
                writePose(result);
                // The shape came from a turned head, so the first near-frontal frame fits it
                // again, followed by the action units that depend on it. The frontal flag keeps
                // later frames from repeating this.
                if (nearFrontal(result) && !frontal)
                {
                    shapeFitted = calculate_pose_shape_units_(points, width, height, result, frozenPose);
                    calculate_pose_action_units_(points, width, height, result, frozenPose);
                    writePose(result);
                    frontal = true;
                }
                buildOutputs(width, height, result);
                return true;
            }
        }
        else
            poseModel->eyeRotation[0] = poseModel->eyeRotation[1] = 0.0f;

        // Reached both when no face was found and when fitting failed. The record still gets the
        // flipped input points, a reset pose and zero quality, while shapeFitted is not cleared
        // here, so a shape already fitted can serve the next frame.
        poseModel->eyeClosure[0] = poseModel->eyeClosure[1] = 0.0f;
        result->gazeDirection[0] = result->gazeDirection[1] = 0.0f;
        *EnsureSet(result->featurePoints2D) = flippedPoints;
        poseModel->reset_pose(nullptr, static_cast<float>(width) / static_cast<float>(height), kPi);
        writePose(result);
        result->trackingQuality = 0.0f;
        return false;
    }

    bool KalethModelFitter::fitStandalone(const FDP* points, int width, int height, FaceData* result,
                                          float* frozenPose)
    {
        if (!create_model_fitters(points))
            return false;
        flippedPoints = *points;
        Common::verticalFlip(&flippedPoints);

        // The pose model goes through shape and then action units. Either failure returns before
        // anything is written to result, so the caller's record stays as it was.
        ZeroParams(poseModel);
        poseModel->reset_pose(points, static_cast<float>(width) / static_cast<float>(height), resetYaw);
        poseFitter->InitInformFilter(3);
        if (!poseFitter->FitModelToFace(points, width, height, frozenPose, 2))
            return false;
        poseFitter->InitInformFilter(5);
        if (!poseFitter->FitModelToFace(points, width, height, nullptr, 1))
            return false;

        // Taken after both stages, so the other models receive the final pose and not the one from
        // the shape stage.
        float pose[6];
        currentPose(pose);
        if (auFitter != nullptr)
        {
            ZeroParams(auFitter->model);
            auFitter->InitInformFilter(3);
            auFitter->FitModelToFace(points, width, height, pose, 2);
            auFitter->InitInformFilter(5);
            auFitter->FitModelToFace(points, width, height, frozenPose, 1);
        }
        if (meshFitter != nullptr)
        {
            ZeroParams(meshFitter->model);
            meshFitter->InitInformFilter(3);
            meshFitter->FitModelToFace(points, width, height, pose, 2);
            meshFitter->FitModelToFace(points, width, height, pose, 2);
        }

        writePose(result);
        buildOutputs(width, height, result);
        // The indices are swapped on purpose: gazeDirection[0] takes eyeRotation[1], and
        // gazeDirection[1] takes eyeRotation[0].
        result->gazeDirection[0] = poseModel->eyeRotation[1];
        result->gazeDirection[1] = poseModel->eyeRotation[0];
        return true;
    }
}
