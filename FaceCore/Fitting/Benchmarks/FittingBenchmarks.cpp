// Cost of the per-frame face fit: one full update-method fit of three face
// models, and a single information-filter update on its own, set against
// solving the same normal equations by Cholesky instead of inverting.

#include "FaceCore/Fitting/EIFModelFitter.h"
#include "FaceCore/Fitting/KalethModelFitter.h"
#include "FaceCore/Model/Candide3Model.h"
#include "FaceCore/Model/Tests/ProceduralFace.h"
#include "FaceCore/Model/Tests/TempFolder.h"
#include "FaceCore/Base/FaceData.h"
#include "FaceCore/Base/Utilities.h"

#include <benchmark/benchmark.h>

#include <memory>

using namespace KalethSDK;
using namespace KalethSDK::Testing;

namespace
{
    constexpr float kPi = 3.14159265358979f;
    constexpr int kWidth = 640;
    constexpr int kHeight = 480;

    struct Scene
    {
        TempFolder folder;
        std::unique_ptr<KalethConfiguration> config;
        FDP points;

        Scene()
        {
            Utilities::setDataBundle(folder.path());
            folder.write("face.wfm", ProceduralFace::meshText());
            folder.write("face.fdp", ProceduralFace::fdpText());
            config = ProceduralFace::configuration();
            auto truth = load(Candide3Model::POSE_FITTING_MODEL);
            const float pose[6] = {0.05f, kPi + 0.1f, 0.02f, 0.01f, -0.01f, 0.45f};
            truth->set_pose(pose);
            const float au[4] = {0.5f, 0.2f, -0.3f, 0.4f};
            for (int i = 0; i < 4; ++i)
                truth->auParams->data.fl[i] = au[i];
            truth->update();
            FDP projected;
            truth->calculateFDP(&projected, kWidth, kHeight, truth->projected, false);
            for (int g = FDP::kFirstGroup; g <= FDP::kLastGroup; ++g)
                for (int n = 1; n <= FDP::groupSize(g); ++n)
                    if (projected.FPIsDefined(g, n) && g != 7)
                        points.setFPPos(g, n, projected.getFPPos(g, n)[0], 1.0f - projected.getFPPos(g, n)[1], 0.0f);
        }

        std::unique_ptr<Candide3Model> load(Candide3Model::MODEL_TYPE type)
        {
            auto model = std::make_unique<Candide3Model>();
            model->init(config.get(), "", type);
            return model;
        }
    };

    void FullFitPerFrame(benchmark::State& state)
    {
        Scene scene;
        auto pose = scene.load(Candide3Model::POSE_FITTING_MODEL);
        auto au = scene.load(Candide3Model::AU_FITTING_MODEL);
        auto mesh = scene.load(Candide3Model::MESH_FITTING_MODEL);
        KalethModelFitter fitter(pose.get(), au.get(), mesh.get(), false, FITTING_METHOD_UPDATE);
        FaceData result;
        result.cameraFocus = 3.0f;
        fitter.do_fitting(&scene.points, kWidth, kHeight, &result, true, nullptr);
        for (auto _ : state)
            benchmark::DoNotOptimize(fitter.do_fitting(&scene.points, kWidth, kHeight, &result, true, nullptr));
    }
    BENCHMARK(FullFitPerFrame)->Unit(benchmark::kMillisecond);

    void StandaloneFitPerFrame(benchmark::State& state)
    {
        Scene scene;
        auto pose = scene.load(Candide3Model::POSE_FITTING_MODEL);
        auto au = scene.load(Candide3Model::AU_FITTING_MODEL);
        auto mesh = scene.load(Candide3Model::MESH_FITTING_MODEL);
        KalethModelFitter fitter(pose.get(), au.get(), mesh.get(), false, FITTING_METHOD_STANDALONE);
        FaceData result;
        result.cameraFocus = 3.0f;
        for (auto _ : state)
            benchmark::DoNotOptimize(fitter.do_fitting(&scene.points, kWidth, kHeight, &result, true, nullptr));
    }
    BENCHMARK(StandaloneFitPerFrame)->Unit(benchmark::kMillisecond);

    // A filter in mode 5 on the test face's points, with its observations.
    struct FilterSetup
    {
        Scene scene;
        std::unique_ptr<Candide3Model> model;
        std::unique_ptr<EIFModelFitter> fitter;

        FilterSetup()
        {
            model = scene.load(Candide3Model::POSE_FITTING_MODEL);
            model->reset_pose(&scene.points, static_cast<float>(kWidth) / kHeight, kPi);
            fitter = std::make_unique<EIFModelFitter>(model.get(), &scene.points, 0);
            fitter->InitInformFilter(5);
            fitter->GetImageFittFPs(&scene.points, kWidth, kHeight);
        }
    };

    void InformationFilterUpdate(benchmark::State& state)
    {
        FilterSetup setup;
        ExtendedInformationFilter& filter = *setup.fitter->filter;
        for (auto _ : state)
        {
            setup.fitter->ResetInformFilterData();
            benchmark::DoNotOptimize(filter.Update(setup.fitter->observations));
        }
        state.counters["states"] = filter.x->rows;
        state.counters["observations"] = filter.hPred->rows;
    }
    BENCHMARK(InformationFilterUpdate)->Unit(benchmark::kMicrosecond);

    // The same step solved as (H^T R^-1 H + Q^-1) dx = H^T R^-1 (z - h) by
    // Cholesky, without forming the inverse and the gain.
    void CholeskyStep(benchmark::State& state)
    {
        FilterSetup setup;
        ExtendedInformationFilter& filter = *setup.fitter->filter;
        FaceModelNoVel& model = *setup.fitter->stateModel;
        const int n = filter.x->rows;
        CvMat* rhs = cvCreateMat(n, 1, CV_32FC1);
        CvMat* dx = cvCreateMat(n, 1, CV_32FC1);
        for (auto _ : state)
        {
            setup.fitter->ResetInformFilterData();
            model.ProcessNoiseInv(filter.Qinv);
            model.ObservationNoiseInv(filter.Rinv);
            model.ObservationJacobianAndObserve(filter.H, filter.hPred, filter.x);
            cvGEMM(filter.H, filter.Rinv, 1.0, nullptr, 0.0, filter.HtRinv, CV_GEMM_A_T);
            cvGEMM(filter.HtRinv, filter.H, 1.0, filter.Qinv, 1.0, filter.Y);
            cvSub(setup.fitter->observations, filter.hPred, filter.innovation);
            cvGEMM(filter.HtRinv, filter.innovation, 1.0, nullptr, 0.0, rhs);
            cvSolve(filter.Y, rhs, dx, CV_CHOLESKY);
            cvAdd(filter.x, dx, filter.x);
            benchmark::DoNotOptimize(filter.x->data.fl[0]);
        }
        cvReleaseMat(&rhs);
        cvReleaseMat(&dx);
    }
    BENCHMARK(CholeskyStep)->Unit(benchmark::kMicrosecond);
}
