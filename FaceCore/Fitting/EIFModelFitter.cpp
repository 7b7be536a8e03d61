#include "FaceCore/Fitting/EIFModelFitter.h"

#include "FaceCore/Model/Candide3Model.h"

#include <cmath>

namespace KalethSDK
{
    namespace
    {
        constexpr float kPi = 3.14159265358979f;

        int Elements(const CvMat* m)
        {
            return m != nullptr ? m->rows * m->cols : 0;
        }

        bool OutsidePair(float value, const CvMat* limits, int pair)
        {
            if (Elements(limits) < 2 * pair + 2)
                return true;
            return value < limits->data.fl[2 * pair] || value > limits->data.fl[2 * pair + 1];
        }

        // Zeroes every non-finite entry; true when there was one.
        bool ZeroNonFinite(CvMat* params)
        {
            bool bad = false;
            for (int i = 0; i < Elements(params); ++i)
            {
                if (!std::isfinite(params->data.fl[i]))
                {
                    params->data.fl[i] = 0.0f;
                    bad = true;
                }
            }
            return bad;
        }
    }

    EIFModelFitter::EIFModelFitter(Candide3Model* faceModel, const FDP* points, int filterMode)
        : mode(filterMode)
        , model(faceModel)
    {
        if (model != nullptr && model->fdp != nullptr && points != nullptr && model->baseVertices != nullptr)
        {
            for (int g = FDP::kFirstGroup; g <= FDP::kLastGroup; ++g)
            {
                for (int n = 1; n <= FDP::groupSize(g); ++n)
                {
                    const int v = model->featurePointVertex(g, n);
                    if (!points->FPIsDefined(g, n) || v < 0)
                        continue;
                    slots[{g, n}] = pointCount++;
                    pointVertices.push_back(v);
                    for (int c = 0; c < 3; ++c)
                        basePoints.push_back(model->baseVertices->data.fl[3 * v + c]);
                }
            }
        }
        observations.reset(cvCreateMat(2 * pointCount, 1, CV_32FC1));
        if (pointCount > 0)
            cvZero(observations);
    }

    EIFModelFitter::~EIFModelFitter()
    {
        destroyFilter();
    }

    void EIFModelFitter::destroyFilter()
    {
        filter.reset();
        stateModel.reset();
        initialized = false;
    }

    void EIFModelFitter::buildInitialState(CvMat* x0)
    {
        stateModel->SetInitialState(model->rotation, model->translation, model->suParams, model->auParams, x0);
    }

    void EIFModelFitter::InitInformFilter(int filterMode)
    {
        if (initialized && filter != nullptr && mode == filterMode)
            return;
        destroyFilter();
        mode = filterMode;
        if (model == nullptr || pointCount == 0)
            return;
        const int a = model->actionUnitCount();
        const int s = model->shapeUnitCount();
        stateModel = std::make_unique<FaceModelNoVel>();
        float* limits = Elements(model->auLimits) >= 2 * a ? model->auLimits->data.fl : nullptr;
        if (!stateModel->Create(static_cast<unsigned>(a), static_cast<unsigned>(s),
                                static_cast<unsigned>(model->vertexCount), static_cast<unsigned>(pointCount),
                                model->cameraFocus, model->scale, limits, mode))
        {
            destroyFilter();
            return;
        }
        for (int i = 0; i < 3 * pointCount; ++i)
            stateModel->basePoints->data.fl[i] = basePoints[static_cast<std::size_t>(i)];

        // A unit takes part only when it moves at least one used point.
        auto copyUnits = [&](const CvMat* units, const CvMat* use, const CvMat* params, CvMat* rows, CvMat* used,
                             CvMat* stateParams, int count) {
            if (count > 0)
            {
                cvZero(rows);
                cvZero(used);
            }
            for (int u = 0; u < count; ++u)
            {
                bool moves = false;
                for (int p = 0; p < pointCount && !moves; ++p)
                    for (int c = 0; c < 3; ++c)
                        moves = moves || CV_MAT_ELEM(*units, float, 3 * pointVertices[p] + c, u) != 0.0f;
                if (!moves)
                    continue;
                used->data.i[u] = u < Elements(use) ? use->data.i[u] : 1;
                for (int p = 0; p < pointCount; ++p)
                    for (int c = 0; c < 3; ++c)
                        CV_MAT_ELEM(*rows, float, 3 * p + c, u) =
                            CV_MAT_ELEM(*units, float, 3 * pointVertices[p] + c, u);
            }
            for (int u = 0; u < count && u < Elements(params); ++u)
                stateParams->data.fl[u] = params->data.fl[u];
        };
        copyUnits(model->shapeUnits, model->suUse, model->suParams, stateModel->suRows, stateModel->suUsed,
                  stateModel->suParams, s);
        copyUnits(model->actionUnits, model->auUse, model->auParams, stateModel->auRows, stateModel->auUsed,
                  stateModel->auParams, a);

        stateModel->SetNoiseCovariance(model->poseSensitivity, model->suSensitivity, model->auSensitivity);
        filter = std::make_unique<ExtendedInformationFilter>();
        if (!filter->Create(stateModel.get()))
            return;
        initialized = true;
        ResetInformFilterData();
    }

    void EIFModelFitter::ResetInformFilterData()
    {
        if (filter == nullptr || !filter->created)
            return;
        const int n = stateModel->GetNumberOfStates();
        OwnedMat x0 = NewZeroMat(n, 1);
        OwnedMat P0(cvCreateMat(n, n, CV_32FC1));
        cvSetIdentity(P0);
        buildInitialState(x0);
        filter->Initialize(x0, P0);
    }

    void EIFModelFitter::GetImageFittFPs(const FDP* points, int width, int height)
    {
        if (points == nullptr || stateModel == nullptr || width <= 0 || height <= 0)
            return;
        const float c = width > height ? static_cast<float>(width) / static_cast<float>(height) : 1.0f;
        const float d = height > width ? static_cast<float>(height) / static_cast<float>(width) : 1.0f;
        const float yaw = (model->rotation[1] - std::atan2(model->translation[0], model->translation[2]) - kPi) *
                          180.0f / kPi;
        profile = std::fabs(yaw) > 15.0f || (profile && std::fabs(yaw) > 10.0f);
        const int farSide = yaw >= 0.0f ? 1 : 3;
        float* variance = stateModel->observationVariance->data.fl;
        for (const auto& [point, slot] : slots)
        {
            const auto [g, n] = point;
            if (!points->FPIsDefined(g, n))
                continue;
            const float* pos = points->getFPPos(g, n);
            observations->data.fl[2 * slot] = c * (1.0f - 2.0f * pos[0]);
            observations->data.fl[2 * slot + 1] = d * (1.0f - 2.0f * pos[1]);
            float v = kPointVariance;
            if ((g == 2 && n == 1) || (g == 3 && (n == 5 || n == 6)))
                v = kIgnoredVariance;
            else if (g == 10)
                v = profile && FDP::getPointType(g, n) == farSide ? kIgnoredVariance : contourWeight * kPointVariance;
            variance[2 * slot] = v;
            variance[2 * slot + 1] = v;
        }
    }

    bool EIFModelFitter::CheckBadStates()
    {
        if (model == nullptr)
            return true;
        const float* r = model->rotation;
        const float* t = model->translation;
        // A non-finite pose value passes every range comparison, so it is
        // caught here for all six.
        bool bad = false;
        for (int i = 0; i < 3; ++i)
            bad = bad || !std::isfinite(r[i]) || !std::isfinite(t[i]);
        bad = bad || OutsidePair(r[0], model->rotationLimit, 0) ||
                   OutsidePair(r[1], model->rotationLimit, 1) ||
                   OutsidePair(std::fmod(r[2], 3.1415925f), model->rotationLimit, 2);
        for (int i = 0; i < 3; ++i)
            bad = bad || OutsidePair(t[i], model->translationLimit, i);
        // Both unit lists are cleaned whatever the pose says.
        const bool badShape = ZeroNonFinite(model->suParams);
        const bool badAction = ZeroNonFinite(model->auParams);
        return bad || badShape || badAction;
    }

    void EIFModelFitter::FreezePose(float* pose)
    {
        if (pose == nullptr || model == nullptr)
            return;
        model->set_pose(pose);
        if (filter == nullptr || stateModel == nullptr || !filter->initialized)
            return;
        buildInitialState(filter->x);
        CvMat* frozen = cvCreateMat(6, 1, CV_32FC1);
        cvZero(frozen);
        stateModel->SetNoiseCovariance(frozen, model->suSensitivity, model->auSensitivity);
        cvReleaseMat(&frozen);
    }

    bool EIFModelFitter::FitModelToFace(const FDP* points, int width, int height, float* frozenPose, int count)
    {
        if (pointCount < 4 || points == nullptr || filter == nullptr || stateModel == nullptr || width <= 0 ||
            height <= 0)
            return false;
        iterations = count;
        for (int attempt = 0; attempt < 2; ++attempt)
        {
            if (frozenPose != nullptr)
                FreezePose(frozenPose);
            for (int i = 0; i < iterations; ++i)
            {
                GetImageFittFPs(points, width, height);
                if (!filter->Update(observations))
                    return false;
                stateModel->ExtractData(model->rotation, model->translation, model->suParams, model->auParams,
                                        filter->x);
            }
            if (!CheckBadStates())
            {
                model->update();
                return true;
            }
            if (attempt == 0)
            {
                model->reset_pose(points, static_cast<float>(width) / static_cast<float>(height), kPi);
                ResetInformFilterData();
                iterations = 3;
            }
        }
        return false;
    }
}
