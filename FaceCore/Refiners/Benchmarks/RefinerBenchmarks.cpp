// The per-frame work of the pupil refiner at 640 x 480: the eye crop (a view
// of the square resized straight into the 32 x 32 input, against copying the
// square into an image of its own first) and the whole refinement of both
// eyes with a tiny network.

#include "FaceCore/Detection/Tests/NetworkFixtures.h"
#include "FaceCore/Model/Tests/TempFolder.h"
#include "FaceCore/NeuralNet/QettieChooser.h"
#include "FaceCore/Refiners/PupilRefiner.h"

#include <opencv2/imgproc/imgproc_c.h>

#include <benchmark/benchmark.h>

#include <memory>

using namespace KalethSDK;

namespace
{
    constexpr int kWidth = 640;
    constexpr int kHeight = 480;

    struct Frame
    {
        Frame() : image(cvCreateImage(cvSize(kWidth, kHeight), IPL_DEPTH_8U, 1))
        {
            CvRNG rng = cvRNG(7);
            cvRandArr(&rng, image, CV_RAND_UNI, cvScalarAll(0), cvScalarAll(255));
        }
        ~Frame() { cvReleaseImage(&image); }
        IplImage* image;
    };

    FeaturePoint At(float x, float y)
    {
        FeaturePoint p;
        p.pos[0] = x / kWidth;
        p.pos[1] = y / kHeight;
        p.defined = 1;
        return p;
    }

    // Eyes 60 pixels wide, as in a face filling a third of the frame.
    void PlaceEyes(FDP& points)
    {
        for (int n = 1; n <= 14; ++n)
        {
            const bool odd = n % 2 == 1;
            points.setFPPos(3, n, (odd ? 400.0f : 240.0f) / kWidth, 200.0f / kHeight, 0.0f);
            points.setFPQuality(3, n, 0.9f);
        }
        points.setFPPos(3, 12, 210.0f / kWidth, 200.0f / kHeight, 0.0f);
        points.setFPPos(3, 8, 270.0f / kWidth, 200.0f / kHeight, 0.0f);
        points.setFPPos(3, 11, 370.0f / kWidth, 200.0f / kHeight, 0.0f);
        points.setFPPos(3, 7, 430.0f / kWidth, 200.0f / kHeight, 0.0f);
    }
}

static void BM_EyeCropView(benchmark::State& state)
{
    Frame frame;
    const FeaturePoint a = At(210, 200), b = At(270, 200);
    for (auto _ : state)
    {
        CvRect rect;
        IplImage* crop = PupilRefiner::getResizedEyeImage(frame.image, a, b, rect);
        benchmark::DoNotOptimize(crop->imageData[0]);
        cvReleaseImage(&crop);
    }
}
BENCHMARK(BM_EyeCropView);

// The alternative: copy the square out of the frame, then resize the copy.
static void BM_EyeCropCopyThenResize(benchmark::State& state)
{
    Frame frame;
    const CvRect rect = cvRect(203, 163, 75, 75);
    for (auto _ : state)
    {
        IplImage* square = cvCreateImage(cvSize(rect.width, rect.height), IPL_DEPTH_8U, 1);
        cvSetImageROI(frame.image, rect);
        cvCopy(frame.image, square);
        cvResetImageROI(frame.image);
        IplImage* crop = cvCreateImage(cvSize(32, 32), IPL_DEPTH_8U, 1);
        cvResize(square, crop, CV_INTER_CUBIC);
        benchmark::DoNotOptimize(crop->imageData[0]);
        cvReleaseImage(&crop);
        cvReleaseImage(&square);
    }
}
BENCHMARK(BM_EyeCropCopyThenResize);

static void BM_PupilRefineBothEyes(benchmark::State& state)
{
    std::unique_ptr<Qett::INNFrontend> frontend;
    {
        Testing::TempFolder folder;
        if (!FaceCoreTesting::WriteConstantNetwork(folder.file("pr.tflite"), 32, 32, 1, {0.5f, 0.5f, 0.2f}))
        {
            state.SkipWithError("cannot write the network");
            return;
        }
        Qett::QettieChooser chooser;
        frontend.reset(chooser.Create(folder.file("pr").c_str(), nullptr, 0));
    }
    if (frontend == nullptr)
    {
        state.SkipWithError("the inference plug-in is not available");
        return;
    }
    PupilRefiner refiner(frontend->GetModel());
    Frame frame;
    FDP points;
    PlaceEyes(points);
    for (auto _ : state)
    {
        FDP work = points;
        refiner.refine(frame.image, &work);
        benchmark::DoNotOptimize(work.getFPPos(3, 5)[0]);
    }
}
BENCHMARK(BM_PupilRefineBothEyes);
