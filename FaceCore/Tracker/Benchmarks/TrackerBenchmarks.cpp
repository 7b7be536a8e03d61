// The tracker's cost per frame on the fixture data folder (tiny networks, so
// the figures measure the tracker's own work around the networks), whole and
// by stage: grey conversion, face search, landmarks, fitting, smoothing. The
// budget of the whole tracker is 33 ms per frame on 2 cores.

#include "FaceCore/Alignment/AlignmentData.h"
#include "FaceCore/Alignment/DeepAlignment.h"
#include "FaceCore/Detection/KalethDetector.h"
#include "FaceCore/Fitting/KalethModelFitter.h"
#include "FaceCore/Model/Candide3Model.h"
#include "FaceCore/Model/Tests/TempFolder.h"
#include "FaceCore/Smoothing/KalethSmoothingFilter.h"
#include "FaceCore/Base/FaceData.h"
#include "FaceCore/Tracker/KalethTracker.h"
#include "FaceCore/Tracker/QettTrackerCore.h"
#include "FaceCore/Base/TrackerInternalInterface.h"
#include "FaceCore/Base/Utilities.h"
#include "Platform/Dispatch/Dispatch.h"
#include "FaceCore/TestSupport/KalethTrackerTestAccess.h"
#include "FaceCore/TestSupport/TrackerFixtures.h"

#include <opencv2/imgproc/imgproc_c.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <vector>

using namespace KalethSDK;

namespace
{
    // One data folder per face count, written once per run.
    struct Data
    {
        KalethSDK::Testing::TempFolder folder;
    };

    const std::string& DataFolder(int faces)
    {
        static std::map<int, std::unique_ptr<Data>> folders;
        auto& slot = folders[faces];
        if (!slot)
        {
            TrackerInternalInterface::setPauseMilliseconds(0);
            slot = std::make_unique<Data>();
            TrackerFixtures::Options options;
            options.faceCount = faces;
            std::string error;
            if (!TrackerFixtures::WriteDataFolder(slot->folder.path(), options, nullptr, &error))
                std::fprintf(stderr, "fixture data: %s\n", error.c_str());
        }
        Utilities::setDataBundle(slot->folder.path());
        return slot->folder.path();
    }

    // A tracker set up on a frame and tracking every face.
    struct Scene
    {
        Scene(int width, int height, int faces)
            : frame(TrackerFixtures::MakeFrame(width, height, KalethSDK::KalethTracker::BGR, faces,
                                               std::vector<bool>(std::size_t(faces), true)))
        {
            DataFolder(faces);
            tracker = std::make_unique<KalethTracker>("tracker.cfg");
            records.resize(std::size_t(faces));
            for (int i = 0; i < 2 * faces + 2; ++i)
                track();
        }
        const int* track()
        {
            time += 33;
            return tracker->track(frame.width, frame.height, reinterpret_cast<const char*>(frame.data()),
                                  records.data(), frame.format, 0, frame.widthStep, time, faces(), frame.pixels.size());
        }
        int faces() const { return int(records.size()); }

        TrackerFixtures::Frame frame;
        std::unique_ptr<KalethTracker> tracker;
        std::vector<FaceData> records;
        std::int64_t time = 0;
    };

    void BM_Track(benchmark::State& state)
    {
        const int width = int(state.range(0)), height = int(state.range(1)), faces = int(state.range(2));
        dispatch::setWorkerCount(unsigned(state.range(3)));
        Scene scene(width, height, faces);
        int tracked = 0;
        for (auto _ : state)
        {
            const int* statuses = scene.track();
            tracked = 0;
            for (int i = 0; i < faces; ++i)
                tracked += statuses[i] == OK;
        }
        state.counters["tracked"] = tracked;
        dispatch::setWorkerCount(0);
    }
    BENCHMARK(BM_Track)
        ->ArgNames({"w", "h", "faces", "workers"})
        ->Args({640, 480, 1, 1})
        ->Args({640, 480, 1, 2})
        ->Args({640, 480, 3, 1})
        ->Args({640, 480, 3, 2})
        ->Args({1280, 720, 1, 1})
        ->Args({1280, 720, 1, 2})
        ->Args({1280, 720, 3, 1})
        ->Args({1280, 720, 3, 2})
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();

    void BM_StageGreyConversion(benchmark::State& state)
    {
        const int width = int(state.range(0)), height = int(state.range(1));
        TrackerFixtures::Frame frame = TrackerFixtures::MakeFrame(width, height, KalethSDK::KalethTracker::BGR, 1, {true});
        IplImage* header = cvCreateImageHeader(cvSize(width, height), IPL_DEPTH_8U, 3);
        cvSetData(header, frame.pixels.data(), frame.widthStep);
        IplImage* grey = cvCreateImage(cvSize(width, height), IPL_DEPTH_8U, 1);
        for (auto _ : state)
        {
            cvCvtColor(header, grey, CV_BGR2GRAY);
            benchmark::DoNotOptimize(grey->imageData);
        }
        cvReleaseImage(&grey);
        cvReleaseImageHeader(&header);
    }
    BENCHMARK(BM_StageGreyConversion)->Args({640, 480})->Args({1280, 720})->Unit(benchmark::kMicrosecond);

    // The stages of one slot on a scene that already tracks its face.
    void BM_StageFaceSearch(benchmark::State& state)
    {
        Scene scene(int(state.range(0)), int(state.range(1)), 1);
        QettTrackerCore core(KalethTrackerTestAccess(*scene.tracker).detector());
        CvRect box;
        for (auto _ : state)
            benchmark::DoNotOptimize(core.findFace(KalethTrackerTestAccess(*scene.tracker).grayFrame(), box, {}));
    }
    BENCHMARK(BM_StageFaceSearch)->Args({640, 480})->Args({1280, 720})->Unit(benchmark::kMicrosecond);

    void BM_StageLandmarks(benchmark::State& state)
    {
        Scene scene(int(state.range(0)), int(state.range(1)), 1);
        const CvRect box = KalethTrackerTestAccess(*scene.tracker).slot(0)->core->getFaceBoundingBox();
        AlignmentData alignment(QettTrackerCore::kWorkingSize, QettTrackerCore::kCropFactor);
        DeepAlignmentRuntime runtime(KalethTrackerTestAccess(*scene.tracker).detector()->alignData());
        FDP points;
        float mask = 0.0f;
        for (auto _ : state)
        {
            alignment.doInitAdjustment(KalethTrackerTestAccess(*scene.tracker).grayFrame(), &points, box, true);
            benchmark::DoNotOptimize(KalethTrackerTestAccess(*scene.tracker).detector()->detectFeaturePointsQett(
                alignment.image.get(), alignment.faceBox, &runtime, alignment.fdp.get(), &mask, false, false));
            alignment.revertAdjustments();
            alignment.clear();
        }
        state.counters["box"] = box.width;
    }
    BENCHMARK(BM_StageLandmarks)->Args({640, 480})->Args({1280, 720})->Unit(benchmark::kMicrosecond);

    void BM_StageFitting(benchmark::State& state)
    {
        Scene scene(640, 480, 1);
        KalethTrackerInternal* slot = KalethTrackerTestAccess(*scene.tracker).slot(0);
        const FDP points = *slot->fittingPoints;
        KalethModelFitter fitter(slot->poseModel.get(), slot->auModel.get(), slot->meshModel.get(), false,
                                 FITTING_METHOD_UPDATE);
        FaceData result;
        for (auto _ : state)
            benchmark::DoNotOptimize(fitter.do_fitting(&points, 640, 480, &result, true, nullptr));
    }
    BENCHMARK(BM_StageFitting)->Unit(benchmark::kMicrosecond);

    void BM_StageSmoothing(benchmark::State& state)
    {
        Scene scene(640, 480, 1);
        const FDP tracked = *KalethTrackerTestAccess(*scene.tracker).slot(0)->points;
        CvMat* factors = cvCreateMat(8, 1, CV_32FC1);
        cvSet(factors, cvScalarAll(1.0));
        KalethSmoothingFilter filter(factors);
        FDP points;
        std::int64_t time = 0;
        for (auto _ : state)
        {
            points = tracked;
            filter.startFrame();
            filter.do_smoothing(&points, time);
            time += 33;
        }
        cvReleaseMat(&factors);
    }
    BENCHMARK(BM_StageSmoothing)->Unit(benchmark::kMicrosecond);
}
