#include "FaceCore/Tracker/KalethTrackerInternal.h"
#include "FaceCore/Base/TimeStamps.h"

#include "FaceCore/Alignment/AlignmentUtils.h"
#include "FaceCore/Detection/KalethDetector.h"
#include "FaceCore/Fitting/KalethModelFitter.h"
#include "FaceCore/Model/Candide3Model.h"
#include "FaceCore/Base/FDP.h"
#include "FaceCore/Smoothing/KalethSmoothingFilter.h"
#include "FaceCore/Base/Common.h"
#include "FaceCore/Base/FaceData.h"
#include "FaceCore/Tracker/KalethTracker.h"
#include "FaceCore/Tracker/QettTrackerCore.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace KalethSDK
{
    namespace
    {
        constexpr float kPi = 3.14159f;
        // Raw eye value when an eye cannot be measured: open.
        constexpr float kEyeUnmeasured = 1.08f;

        template <typename T>
        void Renew(T*& array, int count)
        {
            delete[] array;
            array = count > 0 ? new T[std::size_t(count)]() : nullptr;
        }

        template <typename T>
        void CopyArray(T* target, const T* source, int count)
        {
            if (target != nullptr && source != nullptr && count > 0)
                std::memcpy(target, source, sizeof(T) * std::size_t(count));
        }

        int Elements(const CvMat* m) { return m != nullptr ? m->rows * m->cols : 0; }

        char* CopyText(const char* text)
        {
            const std::size_t length = text != nullptr ? std::strlen(text) : 0;
            char* copy = new char[length + 1];
            if (length > 0)
                std::memcpy(copy, text, length);
            copy[length] = '\0';
            return copy;
        }

        // The record publishes the names as a C array of C strings it owns.
        void CopyNames(FaceData& target, const std::vector<std::string>& names, int count)
        {
            count = std::min(count, static_cast<int>(names.size()));
            if (count <= 0)
                return;
            target.auNames = new char*[std::size_t(count)]();
            for (int i = 0; i < count; ++i)
                target.auNames[i] = CopyText(names[std::size_t(i)].c_str());
        }
    }

    KalethTrackerInternal::KalethTrackerInternal() { otherFaces.reserve(32); }

    KalethTrackerInternal::~KalethTrackerInternal()
    {
        // The core's ear refiner and the fitter point into the model copies:
        // they go first, in this order.
        core.reset();
        working.reset();
        smoothingFilter.reset();
        fitter.reset();
        deleteModels();
    }

    void KalethTrackerInternal::deleteModels()
    {
        poseModel.reset();
        auModel.reset();
        meshModel.reset();
    }

    const Candide3Model* KalethTrackerInternal::meshSource() const
    {
        return meshModel != nullptr ? meshModel.get() : poseModel.get();
    }

    const Candide3Model* KalethTrackerInternal::unitSource() const
    {
        return auModel != nullptr ? auModel.get() : poseModel.get();
    }

    int KalethTrackerInternal::init(KalethDetector* detector, const Candide3Model* pose, const Candide3Model* au,
                                    const Candide3Model* mesh, const CvMat* smoothingFactors, int mask)
    {
        changeMask = mask;
        status = INIT;

        if ((mask & ChangeMask::kSlotCore) != 0 || core == nullptr)
        {
            core.reset();
            core = std::make_unique<QettTrackerCore>(detector);
        }
        else if ((mask & ChangeMask::kFrameGeometry) != 0)
        {
            core->resetTrackerState();
        }

        if ((mask & ChangeMask::kSlotFilter) != 0 || smoothingFilter == nullptr)
        {
            smoothingFilter.reset();
            smoothingFilter = std::make_unique<KalethSmoothingFilter>(smoothingFactors);
        }
        if ((mask & ChangeMask::kSmoothingFactors) != 0)
            smoothingFilter->setSmoothingFactors(smoothingFactors);

        const bool renewRecords = (mask & ChangeMask::kSlotRecords) != 0 || working == nullptr;
        if (renewRecords)
        {
            working.reset();
            points.reset();
            fittingPoints.reset();
            working = std::make_unique<FaceData>();
            points = std::make_unique<FDP>();
            fittingPoints = std::make_unique<FDP>();
        }

        if ((mask & ChangeMask::kSlotModels) != 0)
        {
            fitter.reset();
            deleteModels();
            hasPoseModel = hasAuModel = hasMeshModel = false;
            fittingEnabled = pose != nullptr;
            if (fittingEnabled)
            {
                poseModel = std::make_shared<Candide3Model>(*pose);
                hasPoseModel = true;
                if (au != nullptr)
                {
                    auModel = au == pose ? poseModel : std::make_shared<Candide3Model>(*au);
                    hasAuModel = true;
                }
                if (mesh != nullptr)
                {
                    meshModel = mesh == pose ? poseModel
                              : mesh == au ? auModel
                                           : std::make_shared<Candide3Model>(*mesh);
                    hasMeshModel = true;
                }
                fitter = std::make_unique<KalethModelFitter>(poseModel.get(), auModel.get(), meshModel.get(), false,
                                                             FITTING_METHOD_UPDATE);
            }
        }

        if (renewRecords)
            initTrackingData();

        if ((mask & ChangeMask::kSlotEars) != 0 && detector != nullptr && detector->refineEars() && fittingEnabled)
        {
            const Candide3Model* m = meshSource();
            bool allEarPoints = m != nullptr && m->fdp != nullptr;
            for (int n = 1; allEarPoints && n <= 24; ++n)
                allEarPoints = m->fdp->FPIsDefined(10, n);
            if (!allEarPoints)
                // The ear refiner starts from the model's ear points; without
                // all of them it cannot work for any slot.
                detector->setRefineEars(false);
            else
                core->resetEarsRefiner(poseModel.get(), auModel.get(), meshModel.get());
        }
        return 1;
    }

    void KalethTrackerInternal::initTrackingData()
    {
        FaceData& w = *working;
        w.hasMaskProbability = w.trackingQuality = w.trackingQualityBdts = 0.0f;
        w.eyeClosure[0] = poseModel != nullptr ? poseModel->eyeClosure[0] : 0.0f;
        w.eyeClosure[1] = poseModel != nullptr ? poseModel->eyeClosure[1] : 0.0f;
        w.irisRadius[0] = w.irisRadius[1] = -1.0f;
        for (float* triple : {w.faceTranslation, w.faceTranslationCompensated, w.faceRotation, w.faceRotationApparent,
                              w.gazeDirectionGlobal})
            std::fill(triple, triple + 3, 0.0f);
        w.gazeDirection[0] = w.gazeDirection[1] = 0.0f;
        w.cameraFocus = poseModel != nullptr ? poseModel->cameraFocus : 3.0f;
        w.frameRate = frameRate;
        w.timeStamp = timeStamp;
        allocateRecord(&w);
        w.gazeData.resetValues();
    }

    // The storage of a record for the current copies: 2D points and the
    // scrambled block always, mesh, units and 3D points with fitting.
    void KalethTrackerInternal::allocateRecord(FaceData* target) const
    {
        delete target->featurePoints2D;
        target->featurePoints2D = nullptr;
        target->featurePoints2D = new FDP();
        if (fittingEnabled)
            allocateModelData(target);
        Renew(target->scrambledPoints, FaceData::kScrambledWordCount);
        target->dataInitialized = true;
    }

    void KalethTrackerInternal::allocateModelData(FaceData* target) const
    {
        FaceData& t = *target;
        const Candide3Model* m = meshSource();
        t.faceModelVertexCount = m->vertexCount;
        Renew(t.faceModelVertices, 3 * m->vertexCount);
        Renew(t.faceModelVerticesProjected, 2 * m->vertexCount);
        t.faceModelTriangleCount = m->triangleCount();
        Renew(t.faceModelTriangles, 3 * t.faceModelTriangleCount);
        Renew(t.faceModelTextureCoords, 2 * m->vertexCount);
        Renew(t.faceModelTextureCoordsStatic, 2 * m->vertexCount);

        const Candide3Model* a = unitSource();
        t.suCount = a->shapeUnitCount();
        Renew(t.suValues, t.suCount);
        if (t.auNames != nullptr)
        {
            for (int i = 0; i < t.auCount; ++i)
                delete[] t.auNames[i];
            delete[] t.auNames;
            t.auNames = nullptr;
        }
        t.auCount = a->actionUnitCount();
        Renew(t.auValues, t.auCount);
        Renew(t.auUsed, t.auCount);
        delete t.featurePoints3D;
        delete t.featurePoints3DRelative;
        t.featurePoints3D = nullptr;
        t.featurePoints3DRelative = nullptr;
        t.featurePoints3D = new FDP();
        t.featurePoints3DRelative = new FDP();
        if (hasAuModel)
            CopyNames(t, a->auNames, t.auCount);
    }

    int KalethTrackerInternal::update(const IplImage* frame, std::int64_t time, float rate)
    {
        timeStamp = time;
        frameRate = rate;
        if (frame == nullptr)
        {
            status = OFF;
            return OFF;
        }
        frameWidth = frame->width;
        frameHeight = frame->height;
        if (status == OFF)
            status = INIT;

        bool ok = core->getTrackingPoints(frame, points.get(), &maskProbability, otherFaces) != 0;
        if (ok)
        {
            // The pupils' z carries the iris radius as a fraction of the
            // frame's width; -1 when none was measured.
            for (int eye = 0; eye < 2; ++eye)
            {
                const float z = points->getFPPos(3, 5 + eye)[2];
                working->irisRadius[eye] = z == -1.0f ? -1.0f : z * float(frameWidth);
            }
            smoothingFilter->enable();
            smoothingFilter->startFrame();
            if (status != OK)
            {
                smoothingStart = time;
                smoothingFilter->reset();
            }
            smoothingFilter->do_smoothing(points.get(), elapsedTime(smoothingStart, time));
            if (core->refineEars())
                smoothingFilter->do_smoothingEars(points.get(), elapsedTime(smoothingStart, time));
        }
        else
        {
            smoothingFilter->disable();
            smoothingFilter->startFrame();
        }

        *fittingPoints = *points;
        Common::verticalFlip(fittingPoints.get());

        if (status == RECOVERING)
        {
            if (recoveryStart == -1)
            {
                recoveryStart = time;
            }
            else if (elapsedTime(recoveryStart, time) >= std::int64_t(recoveryTimeout))
            {
                if (fittingEnabled)
                    fitter->reset(false);
                recoveryStart = -1;
                smoothingFilter->reset();
                status = INIT;
            }
        }
        else
        {
            recoveryStart = -1;
        }

        if (fittingEnabled)
        {
            ok = do_fitting(ok, frame) != 0;
        }
        else
        {
            *working->featurePoints2D = *points;
            working->trackingQuality = AlignmentUtils::calculateTrackingQualityYaw(working->featurePoints2D, 1.0f);
        }

        swapTrackingData();
        smoothingFilter->do_smoothingIris(working->irisRadius, &irisStateLeft, &irisStateRight, time);

        if (ok)
        {
            status = OK;
            working->faceScale = core->getFaceScale();
            working->faceBoundingBox = core->getFaceBoundingBox();
        }
        else if (status == OK)
        {
            status = RECOVERING;
            working->faceScale = -1;
            working->faceBoundingBox = cvRect(-1, -1, -1, -1);
        }
        return status;
    }

    int KalethTrackerInternal::do_fitting(bool tracked, const IplImage* frame)
    {
        if (!fitter->do_fitting(fittingPoints.get(), frameWidth, frameHeight, working.get(), tracked, nullptr))
        {
            core->resetTrackerState();
            fitter->reset(false);
            return 0;
        }
        if (poseModel->processEyes != 0)
        {
            float pupils[4];
            CvMat matrix = cvMat(4, 1, CV_32FC1, pupils);
            KalethTracker::GetPupilCoords(fittingPoints.get(), &matrix, frameWidth, frameHeight);
            int eyes[2] = {0, 1};
            poseModel->estimate_eye_rotations(&matrix, eyes);
            working->gazeDirection[0] = poseModel->eyeRotation[1];
            working->gazeDirection[1] = poseModel->eyeRotation[0];
        }
        KalethTracker::processEyesClosure(frame, fittingPoints.get(), poseModel->translation, poseModel->rotation,
                                          poseModel->eyeClosure);
        const float yaw = (poseModel->rotation[1] - std::atan2(poseModel->translation[0], poseModel->translation[2]) -
                           3.14159f) *
                          180.0f / -3.1415927f;
        working->trackingQuality = AlignmentUtils::calculateTrackingQualityYaw(working->featurePoints2D, yaw);
        return 1;
    }

    void KalethTrackerInternal::swapTrackingData()
    {
        if (working == nullptr)
            return;
        FaceData& w = *working;
        w.trackingQualityBdts = 0.0f;
        w.eyeClosure[0] = poseModel != nullptr ? poseModel->eyeClosure[0] : 0.0f;
        w.eyeClosure[1] = poseModel != nullptr ? poseModel->eyeClosure[1] : 0.0f;

        const float* r = w.faceRotation;
        const float* t = w.faceTranslation;
        w.gazeDirectionGlobal[0] = w.gazeDirection[1] + r[0];
        w.gazeDirectionGlobal[1] = w.gazeDirection[0] + r[1];
        w.gazeDirectionGlobal[2] = r[2];
        w.faceRotationApparent[0] = r[0] - std::atan2(t[1], t[2]);
        w.faceRotationApparent[1] = r[1] - std::atan2(t[0], t[2]);
        w.faceRotationApparent[2] = r[2];

        w.cameraFocus = poseModel != nullptr ? poseModel->cameraFocus : 0.0f;
        w.frameRate = frameRate;
        w.timeStamp = timeStamp;
        w.hasMaskProbability = maskProbability;

        if (fittingEnabled)
        {
            Candide3Model* m = meshModel != nullptr ? meshModel.get() : poseModel.get();
            const int vertices = std::min(w.faceModelVertexCount, m->vertexCount);
            if (m->deformed != nullptr)
                CopyArray(w.faceModelVertices, m->deformed->data.fl, std::min(3 * vertices, Elements(m->deformed)));
            if (m->triangles != nullptr)
                CopyArray(w.faceModelTriangles, m->triangles->data.i,
                          std::min(3 * w.faceModelTriangleCount, Elements(m->triangles)));
            // Before the first frame there is no frame size; the projection
            // then uses a square frame instead of dividing by zero.
            const float aspect = frameHeight > 0 ? float(frameWidth) / float(frameHeight) : 1.0f;
            if (m->projected != nullptr)
            {
                const float* uv = m->getTexCoord(aspect);
                CopyArray(w.faceModelTextureCoords, uv, 2 * vertices);
                CopyArray(w.faceModelVerticesProjected, uv, 2 * vertices);
            }
            CopyArray(w.faceModelTextureCoordsStatic, m->getTexCoordStatic(),
                      std::min(2 * vertices, Elements(m->texCoords)));

            const Candide3Model* a = unitSource();
            if (a->suParams != nullptr)
                CopyArray(w.suValues, a->suParams->data.fl, std::min(w.suCount, Elements(a->suParams)));
            if (a->auParams != nullptr)
                CopyArray(w.auValues, a->auParams->data.fl, std::min(w.auCount, Elements(a->auParams)));
            if (a->auUse != nullptr)
                CopyArray(w.auUsed, a->auUse->data.i, std::min(w.auCount, Elements(a->auUse)));
        }

        for (int eye = 0; eye < 2; ++eye)
        {
            w.eyeClosure[eye] = w.eyeClosure[eye] > kEyeOpenThreshold ? 1.0f : 0.0f;
            if (w.eyeClosure[eye] == 0.0f)
                w.irisRadius[eye] = -1.0f;
        }
    }

    void KalethTrackerInternal::setIPD(float value)
    {
        ipd = value;
        if (poseModel != nullptr)
            poseModel->setIPD(value);
        if (auModel != nullptr && auModel != poseModel)
            auModel->setIPD(value);
        if (meshModel != nullptr && meshModel != poseModel && meshModel != auModel)
            meshModel->setIPD(value);
        status = INIT;
        if (fitter != nullptr)
            fitter->reset(false);
    }

    bool KalethTrackerInternal::recordMatches(const FaceData* target) const
    {
        const FaceData& w = *working;
        if (target->featurePoints2D == nullptr || target->scrambledPoints == nullptr)
            return false;
        if (!fittingEnabled)
            return true;
        return target->faceModelVertexCount == w.faceModelVertexCount &&
               target->faceModelTriangleCount == w.faceModelTriangleCount && target->suCount == w.suCount &&
               target->auCount == w.auCount && target->featurePoints3D != nullptr &&
               target->featurePoints3DRelative != nullptr &&
               (w.faceModelVertexCount == 0 || target->faceModelVertices != nullptr);
    }

    int KalethTrackerInternal::getTrackingData(FaceData* target)
    {
        if (working == nullptr || !working->dataInitialized)
            return 0;
        if (target == nullptr)
            return status;

        // A record filled for other models (the caller skipped reinit) is
        // sized anew rather than written past its arrays.
        if (!target->dataInitialized || !recordMatches(target))
        {
            target->reinit();
            allocateRecord(target);
        }

        const FaceData& w = *working;
        FaceData& t = *target;
        t.trackingQuality = w.trackingQuality;
        t.trackingQualityBdts = w.trackingQualityBdts;
        std::copy(w.eyeClosure, w.eyeClosure + 2, t.eyeClosure);
        std::copy(w.irisRadius, w.irisRadius + 2, t.irisRadius);
        t.hasMaskProbability = w.hasMaskProbability;
        std::copy(w.faceTranslation, w.faceTranslation + 3, t.faceTranslation);
        std::copy(w.faceTranslationCompensated, w.faceTranslationCompensated + 3, t.faceTranslationCompensated);
        std::copy(w.faceRotation, w.faceRotation + 3, t.faceRotation);
        std::copy(w.faceRotationApparent, w.faceRotationApparent + 3, t.faceRotationApparent);
        t.cameraFocus = w.cameraFocus;
        t.frameRate = w.frameRate;
        t.timeStamp = w.timeStamp;
        t.gazeData = w.gazeData;
        t.faceScale = w.faceScale;
        t.faceBoundingBox = w.faceBoundingBox;
        std::copy(w.gazeDirection, w.gazeDirection + 2, t.gazeDirection);
        std::copy(w.gazeDirectionGlobal, w.gazeDirectionGlobal + 3, t.gazeDirectionGlobal);
        if (fittingEnabled)
        {
            const int v = std::min(t.faceModelVertexCount, w.faceModelVertexCount);
            CopyArray(t.faceModelVertices, w.faceModelVertices, 3 * v);
            CopyArray(t.faceModelVerticesProjected, w.faceModelVerticesProjected, 2 * v);
            CopyArray(t.faceModelTriangles, w.faceModelTriangles,
                      3 * std::min(t.faceModelTriangleCount, w.faceModelTriangleCount));
            CopyArray(t.faceModelTextureCoords, w.faceModelTextureCoords, 2 * v);
            CopyArray(t.faceModelTextureCoordsStatic, w.faceModelTextureCoordsStatic, 2 * v);
            CopyArray(t.suValues, w.suValues, std::min(t.suCount, w.suCount));
            CopyArray(t.auValues, w.auValues, std::min(t.auCount, w.auCount));
            CopyArray(t.auUsed, w.auUsed, std::min(t.auCount, w.auCount));
            if (t.featurePoints3D != nullptr && w.featurePoints3D != nullptr)
                *t.featurePoints3D = *w.featurePoints3D;
            if (t.featurePoints3DRelative != nullptr && w.featurePoints3DRelative != nullptr)
                *t.featurePoints3DRelative = *w.featurePoints3DRelative;
        }
        if (w.featurePoints2D != nullptr)
            *t.featurePoints2D = *w.featurePoints2D;

        KalethDetector::transformData(w.featurePoints2D, w.featurePoints3DRelative, t.scrambledPoints, true);
        return status;
    }

    void KalethTrackerInternal::abandonFrame()
    {
        status = OFF;
        recoveryStart = -1;
        try
        {
            if (core != nullptr)
                core->resetTrackerState();
            if (fitter != nullptr)
                fitter->reset(false);
            if (smoothingFilter != nullptr)
                smoothingFilter->reset();
        }
        catch (...)
        {
            // The slot is already reported OFF; a reset that fails as well
            // leaves it to the next set-up.
        }
        if (working != nullptr)
        {
            working->faceScale = -1;
            working->faceBoundingBox = cvRect(-1, -1, -1, -1);
        }
    }

    // ---- static helpers of the tracker ------------------------------------

    void KalethTracker::GetPupilCoords(const FDP* points, CvMat* matrix, int width, int height)
    {
        if (points == nullptr || matrix == nullptr || Elements(matrix) < 4 || width <= 0 || height <= 0)
            return;
        const float sx = width > height ? float(width) / float(height) : 1.0f;
        const float sy = height > width ? float(height) / float(width) : 1.0f;
        const float* left = points->getFPPos(3, 5);
        const float* right = points->getFPPos(3, 6);
        float* out = matrix->data.fl;
        out[0] = sx * (1.0f - 2.0f * left[0]);
        out[1] = sy * (1.0f - 2.0f * left[1]);
        out[2] = sx * (1.0f - 2.0f * right[0]);
        out[3] = sy * (1.0f - 2.0f * right[1]);
    }

    void KalethTracker::processEyesClosure(const IplImage* frame, const FDP* points, const float* translation,
                                           const float* rotation, float* out)
    {
        if (out == nullptr)
            return;
        out[0] = out[1] = kEyeUnmeasured;
        if (frame == nullptr || points == nullptr || translation == nullptr || rotation == nullptr)
            return;
        for (int n = 1; n <= 4; ++n)
            if (!points->FPIsDefined(3, n))
                return;
        const float W = float(frame->roi != nullptr ? frame->roi->width : frame->width);
        const float H = float(frame->roi != nullptr ? frame->roi->height : frame->height);
        float px[5], py[5];
        for (int n = 1; n <= 4; ++n)
        {
            const float* p = points->getFPPos(3, n);
            px[n] = p[0] * W;
            py[n] = (1.0f - p[1]) * H;
        }
        const float* p5 = points->getFPPos(3, 5);
        const float* p6 = points->getFPPos(3, 6);
        const float D = std::hypot(p5[0] * W - p6[0] * W, p5[1] * H - p6[1] * H);
        // Coinciding pupils give no scale to measure the eyes by.
        if (!(D > 0.0f))
            return;
        const float yaw = rotation[1] - std::atan2(translation[0], translation[2]);
        if (yaw < 3.0f * kPi / 2.0f)
            out[0] = std::hypot(px[1] - px[3], py[1] - py[3]) / D;
        if (yaw > kPi / 2.0f)
            out[1] = std::hypot(px[2] - px[4], py[2] - py[4]) / D;
    }
}
