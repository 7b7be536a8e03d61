// The pupil refiner: where the eye crop lies and when there is none, the
// network's pupil and radius mapped back to the frame and clamped to the
// eye, and the corner-distance radius of eyes that are not run.

#include "FaceCore/Refiners/PupilRefiner.h"

#include "FaceCore/Detection/Tests/NetworkFixtures.h"
#include "FaceCore/Model/Tests/TempFolder.h"
#include "FaceCore/NeuralNet/QettieChooser.h"
#include "FaceCore/Base/TrackerInternalInterface.h"

#include <opencv2/core/core_c.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

// Its own namespace: test files share translation units in unity builds.
namespace PupilRefinerTestsFile
{

using KalethSDK::EYE_EVEN;
using KalethSDK::EYE_ODD;
using KalethSDK::FDP;
using KalethSDK::FeaturePoint;
using KalethSDK::PupilRefiner;

namespace
{
    struct Frame
    {
        Frame(int w, int h, int depth = IPL_DEPTH_8U, int channels = 1)
            : image(cvCreateImage(cvSize(w, h), depth, channels))
        {
            cvSet(image, cvScalarAll(0));
        }
        ~Frame() { cvReleaseImage(&image); }
        IplImage* image;
    };

    FeaturePoint PointAt(float x, float y, int width, int height)
    {
        FeaturePoint p;
        p.pos[0] = x / float(width);
        p.pos[1] = y / float(height);
        p.defined = 1;
        return p;
    }

    // Both eyes in a 200 x 200 frame, every eye point with the given quality.
    // Even eye (3.8, 3.12): corners at (60.3, 100.3) and (80.3, 100.3), lids
    // at (70.3, 95.3) and (70.3, 105.3). Odd eye (3.7, 3.11): 60 pixels
    // further right. (The 0.3 keeps every rounding away from a half.)
    void PlaceEyes(FDP& points, float evenQuality, float oddQuality)
    {
        auto set = [&](int n, float x, float y, float quality) {
            points.setFPPos(3, n, (x + 0.3f) / 200.0f, (y + 0.3f) / 200.0f, 0.0f);
            points.setFPQuality(3, n, quality);
        };
        for (int n = 1; n <= 14; ++n)
            set(n, 0.5f * 200, 0.5f * 200, n % 2 == 0 ? evenQuality : oddQuality);
        set(12, 60, 100, evenQuality);
        set(8, 80, 100, evenQuality);
        set(14, 70, 95, evenQuality);
        set(10, 70, 105, evenQuality);
        set(6, 71, 101, evenQuality);
        set(11, 120, 100, oddQuality);
        set(7, 140, 100, oddQuality);
        set(13, 130, 95, oddQuality);
        set(9, 130, 105, oddQuality);
        set(5, 131, 101, oddQuality);
    }

    class PupilNetwork
    {
    public:
        explicit PupilNetwork(const std::vector<float>& output)
        {
            KalethSDK::TrackerInternalInterface::setPauseMilliseconds(0);
            EXPECT_TRUE(FaceCoreTesting::WriteConstantNetwork(folder.file("pr.tflite"), 32, 32, 1, output));
            Qett::QettieChooser chooser;
            frontend.reset(chooser.Create(folder.file("pr").c_str(), nullptr, 0));
        }
        Qett::INNModel* model() { return frontend != nullptr ? frontend->GetModel() : nullptr; }

    private:
        KalethSDK::Testing::TempFolder folder;
        std::unique_ptr<Qett::INNFrontend> frontend;
    };
}

TEST(PupilRefinerCrop, BoundsOfTheEyeCrop)
{
    const int w = 200, h = 150;
    Frame frame(w, h);
    struct Case
    {
        const char* what;
        float ax, ay, bx, by;
        bool made;
        CvRect rect;
    } cases[] = {
        // Side rint(20 x 1.25) = 25, centred: 87.5 rounds to even.
        {"20 px corners", 90.3f, 100.3f, 110.3f, 100.3f, true, {88, 88, 25, 25}},
        {"5 px corners: side 6", 90, 100, 95, 100, false, {}},
        {"8 px corners: side 10", 90, 100.3f, 98, 100.3f, true, {89, 95, 10, 10}},
        // Side 25, margin 7.5 (the 0.3 keeps roundings away from a half).
        {"7 px past the left edge", -4.5f, 60.3f, 15.5f, 60.3f, true, {0, 48, 25, 25}},
        {"8 px past the left edge", -5.5f, 60.3f, 14.5f, 60.3f, false, {}},
        {"7 px past the top edge", 100.3f, 5.5f, 120.3f, 5.5f, true, {98, 0, 25, 25}},
        {"7 px past the right edge", 184.5f, 60.3f, 204.5f, 60.3f, true, {175, 48, 25, 25}},
        {"8 px past the right edge", 185.5f, 60.3f, 205.5f, 60.3f, false, {}},
        {"8 px past the bottom edge", 100.3f, 145.5f, 120.3f, 145.5f, false, {}},
        {"touching the right edge", 177.5f, 60.3f, 197.5f, 60.3f, true, {175, 48, 25, 25}},
        {"larger than the frame", 10, 75, 140, 75, false, {}},
        {"far outside", 1e12f, 0, -1e12f, 0, false, {}},
        {"not a number", NAN, 0, 10, 0, false, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        CvRect rect = {-9, -9, -9, -9};
        IplImage* crop = PupilRefiner::getResizedEyeImage(frame.image, PointAt(c.ax, c.ay, w, h),
                                                          PointAt(c.bx, c.by, w, h), rect);
        EXPECT_EQ(crop != nullptr, c.made);
        if (crop == nullptr)
            continue;
        EXPECT_EQ(crop->width, 32);
        EXPECT_EQ(crop->height, 32);
        EXPECT_EQ(crop->nChannels, 1);
        EXPECT_EQ(rect.x, c.rect.x);
        EXPECT_EQ(rect.y, c.rect.y);
        EXPECT_EQ(rect.width, c.rect.width);
        EXPECT_EQ(rect.height, c.rect.height);
        cvReleaseImage(&crop);
    }
}

TEST(PupilRefinerCrop, CropHoldsTheSquareResizedAndRefusesOtherFrames)
{
    Frame frame(200, 150);
    cvSetImageROI(frame.image, cvRect(88, 88, 25, 25));
    cvSet(frame.image, cvScalarAll(200));
    cvResetImageROI(frame.image);
    CvRect rect;
    IplImage* crop =
        PupilRefiner::getResizedEyeImage(frame.image, PointAt(90.3f, 100.3f, 200, 150), PointAt(110.3f, 100.3f, 200, 150), rect);
    ASSERT_NE(crop, nullptr);
    // Only the square's pixels reach the crop.
    EXPECT_EQ(cvAvg(crop).val[0], 200.0);
    cvReleaseImage(&crop);

    Frame colour(200, 150, IPL_DEPTH_8U, 3);
    EXPECT_EQ(PupilRefiner::getResizedEyeImage(colour.image, PointAt(90, 100, 200, 150),
                                               PointAt(110, 100, 200, 150), rect),
              nullptr);
    EXPECT_EQ(PupilRefiner::getResizedEyeImage(nullptr, FeaturePoint(), FeaturePoint(), rect), nullptr);
}

TEST(PupilRefinerNetwork, ConstantNetworkGivesPupilAndRadiusOfBothEyes)
{
    // Pupil at (0.4, 0.6) of the crop, iris radius 0.2 of its width.
    PupilNetwork network({0.4f, 0.6f, 0.2f});
    PupilRefiner refiner(network.model());
    ASSERT_TRUE(refiner.ready);
    Frame frame(200, 200);
    FDP points;
    PlaceEyes(points, 0.8f, 0.9f);
    refiner.refine(frame.image, &points);

    // Even eye: corners 60.3..80.3 at y 100.3: square (58, 88, 25, 25).
    const float* even = points.getFPPos(3, 6);
    EXPECT_NEAR(even[0], (0.4f * 25 + 58) / 200.0f, 1e-6);
    EXPECT_NEAR(even[1], (0.6f * 25 + 88) / 200.0f, 1e-6);
    EXPECT_NEAR(even[2], 0.2f * 25 / 200.0f, 1e-6);
    // Odd eye: corners 120.3..140.3: square (118, 88, 25, 25).
    const float* odd = points.getFPPos(3, 5);
    EXPECT_NEAR(odd[0], (0.4f * 25 + 118) / 200.0f, 1e-6);
    EXPECT_NEAR(odd[1], (0.6f * 25 + 88) / 200.0f, 1e-6);
    EXPECT_NEAR(odd[2], 0.2f * 25 / 200.0f, 1e-6);
}

TEST(PupilRefinerNetwork, PupilIsClampedToTheEnlargedCornerBox)
{
    // Far to the right of and above the crop.
    PupilNetwork network({3.0f, -2.0f, 0.1f});
    PupilRefiner refiner(network.model());
    ASSERT_TRUE(refiner.ready);
    Frame frame(200, 200);
    FDP points;
    PlaceEyes(points, 0.9f, 0.9f);
    refiner.refine(frame.image, &points);
    // Even eye box x 60.3..80.3, y 95.3..105.3, enlarged by 2 and 1 pixels.
    EXPECT_NEAR(points.getFPPos(3, 6)[0], 82.3f / 200.0f, 1e-6);
    EXPECT_NEAR(points.getFPPos(3, 6)[1], 94.3f / 200.0f, 1e-6);
    EXPECT_NEAR(points.getFPPos(3, 5)[0], 142.3f / 200.0f, 1e-6);
    EXPECT_NEAR(points.getFPPos(3, 5)[1], 94.3f / 200.0f, 1e-6);

    // Below and left: pulled to the other edges.
    PupilNetwork low({-3.0f, 5.0f, 0.1f});
    CvRect rect = cvRect(58, 88, 25, 25);
    Frame crop(32, 32);
    ASSERT_TRUE(PupilRefiner::refineSingleEye(frame.image, crop.image, rect, &points, low.model(),
                                              std::unique_ptr<Qett::INNRunner>(low.model()->CreateRunner()).get(),
                                              EYE_EVEN));
    EXPECT_NEAR(points.getFPPos(3, 6)[0], 58.3f / 200.0f, 1e-6);
    EXPECT_NEAR(points.getFPPos(3, 6)[1], 106.3f / 200.0f, 1e-6);
}

TEST(PupilRefinerNetwork, PoorlyTrackedOrTinyEyesGetTheCornerRadiusOnly)
{
    PupilNetwork network({0.5f, 0.5f, 0.3f});
    PupilRefiner refiner(network.model());
    ASSERT_TRUE(refiner.ready);
    Frame frame(200, 200);
    FDP points;
    // Mean quality exactly 0.75 is not above it; the odd eye is run.
    PlaceEyes(points, 0.75f, 0.8f);
    refiner.refine(frame.image, &points);
    EXPECT_NEAR(points.getFPPos(3, 6)[0], 71.3f / 200.0f, 1e-6); // kept
    EXPECT_NEAR(points.getFPPos(3, 6)[1], 101.3f / 200.0f, 1e-6);
    EXPECT_NEAR(points.getFPPos(3, 6)[2], (20.0f / 200.0f) / 5.0f, 1e-6);
    EXPECT_NEAR(points.getFPPos(3, 5)[2], 0.3f * 25 / 200.0f, 1e-6);

    // Corners 5 pixels apart: no crop, radius from their distance.
    FDP tiny;
    PlaceEyes(tiny, 0.9f, 0.9f);
    tiny.setFPPos(3, 8, 65.3f / 200.0f, 100.3f / 200.0f, 0.0f);
    refiner.refine(frame.image, &tiny);
    EXPECT_NEAR(tiny.getFPPos(3, 6)[0], 71.3f / 200.0f, 1e-6);
    EXPECT_NEAR(tiny.getFPPos(3, 6)[2], (5.0f / 200.0f) / 5.0f, 1e-6);
}

TEST(PupilRefinerNetwork, ShortOutputIsRefused)
{
    PupilNetwork network({0.5f, 0.5f});
    testing::internal::CaptureStdout();
    PupilRefiner refiner(network.model());
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(refiner.ready);
    Frame frame(200, 200);
    FDP points;
    PlaceEyes(points, 0.9f, 0.9f);
    refiner.refine(frame.image, &points);
    EXPECT_NEAR(points.getFPPos(3, 6)[0], 71.3f / 200.0f, 1e-6);
    EXPECT_NEAR(points.getFPPos(3, 6)[2], 0.02f, 1e-6);

    // Called directly with the short network, nothing is written.
    Frame crop(32, 32);
    std::unique_ptr<Qett::INNRunner> runner(network.model()->CreateRunner());
    testing::internal::CaptureStderr();
    EXPECT_FALSE(PupilRefiner::refineSingleEye(frame.image, crop.image, cvRect(58, 88, 25, 25), &points,
                                               network.model(), runner.get(), EYE_EVEN));
    testing::internal::GetCapturedStderr();
    EXPECT_NEAR(points.getFPPos(3, 6)[0], 71.3f / 200.0f, 1e-6);

    PupilRefiner none(nullptr);
    EXPECT_FALSE(none.ready);
    none.refine(frame.image, &points);
    none.refine(frame.image, nullptr);
}

// A network output that is not a finite number never reaches a feature
// point: the eye keeps its pupil and gets the corner radius instead.
TEST(PupilRefinerNetwork, NonFiniteOutputKeepsThePupilAndUsesTheCornerRadius)
{
    const std::vector<float> outputs[] = {
        {NAN, 0.5f, 0.2f}, {0.5f, INFINITY, 0.2f}, {0.5f, 0.5f, NAN}, {0.5f, 0.5f, -INFINITY}};
    for (const std::vector<float>& output : outputs)
    {
        PupilNetwork network(output);
        PupilRefiner refiner(network.model());
        ASSERT_TRUE(refiner.ready);
        Frame frame(200, 200);
        FDP points;
        PlaceEyes(points, 0.9f, 0.9f);
        refiner.refine(frame.image, &points);
        for (int pupil : {5, 6})
        {
            const float* p = points.getFPPos(3, pupil);
            EXPECT_NEAR(p[0], (pupil == 5 ? 131.3f : 71.3f) / 200.0f, 1e-6) << output[0] << " " << output[1];
            EXPECT_NEAR(p[1], 101.3f / 200.0f, 1e-6);
            EXPECT_NEAR(p[2], (20.0f / 200.0f) / 5.0f, 1e-6) << output[2];
        }
    }
}

TEST(PupilRefinerRadius, CornerDistanceOverFiveKeepsPositionAndDefinition)
{
    FDP points;
    points.setFPPos(3, 11, 0.1f, 0.2f, 0.0f);
    points.setFPPos(3, 7, 0.4f, 0.6f, 0.0f);
    points.setFPPos(3, 5, 0.25f, 0.4f, 9.0f);
    PupilRefiner::setAverageIrisRadius(&points, EYE_ODD);
    EXPECT_FLOAT_EQ(points.getFPPos(3, 5)[0], 0.25f);
    EXPECT_FLOAT_EQ(points.getFPPos(3, 5)[1], 0.4f);
    EXPECT_FLOAT_EQ(points.getFPPos(3, 5)[2], 0.5f / 5.0f);

    // An undefined pupil gets its radius but stays undefined.
    points.setFPPos(3, 12, 0.0f, 0.0f, 0.0f);
    points.setFPPos(3, 8, 0.3f, 0.4f, 0.0f);
    PupilRefiner::setAverageIrisRadius(&points, EYE_EVEN);
    EXPECT_FLOAT_EQ(points.getFPPos(3, 6)[2], 0.1f);
    EXPECT_FALSE(points.FPIsDefined(3, 6));
}
} // namespace PupilRefinerTestsFile
