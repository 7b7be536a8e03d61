// Deep alignment on scripted networks: the mean shape placed in the face box
// from zero offsets, the second stage's refinement, the roll carried from the
// previous frame, the heat map, and the checks on the model files.

#include "FaceCore/Alignment/DeepAlignment.h"
#include "FaceCore/Detection/Tests/NetworkFixtures.h"
#include "FaceCore/Model/Tests/TempFolder.h"
#include "FaceCore/Base/TrackerInternalInterface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>

// Its own namespace: test files share translation units in unity builds.
namespace DeepAlignmentTestsFile
{

using KalethSDK::ConnectionLayer;
using KalethSDK::DeepAlignmentData;
using KalethSDK::DeepAlignmentRuntime;
using KalethSDK::FDP;

namespace
{
    using Landmark = FaceCoreTesting::AuxLandmark;
    // A mean shape whose bounding box is the unit square, upright (brows
    // above the nose).
    const std::vector<Landmark> kShape = {
        {4, 1, 0.2f, 0.0f}, {4, 2, 0.8f, 0.0f}, {9, 4, 0.4f, 0.6f}, {9, 5, 0.6f, 0.6f},
        {2, 1, 0.5f, 1.0f}, {2, 2, 0.0f, 0.5f}, {2, 3, 1.0f, 0.5f},
    };
    const int kCount = int(kShape.size());

    using FaceCoreTesting::AuxFileBytes;

    class DeepAlignmentTest : public ::testing::Test
    {
    protected:
        void SetUp() override { KalethSDK::TrackerInternalInterface::setPauseMilliseconds(0); }

        // Zero offsets and qualities 0.1, 0.2, ... from the first network;
        // `refine` as every offset of the second.
        void WriteModels(float refineX, float refineY, int firstOutputs = 3 * kCount)
        {
            folder.write("aux_file.bin", AuxFileBytes(kShape));
            std::vector<float> first(size_t(firstOutputs), 0.0f);
            for (int i = 0; i < kCount && 2 * kCount + i < firstOutputs; ++i)
                first[size_t(2 * kCount + i)] = 0.1f * float(i + 1);
            ASSERT_TRUE(FaceCoreTesting::WriteConstantNetwork(folder.file("d1qy.tflite"), 96, 96, 1, first));
            std::vector<float> second(size_t(2 * kCount));
            for (int i = 0; i < kCount; ++i)
            {
                second[size_t(2 * i)] = refineX;
                second[size_t(2 * i + 1)] = refineY;
            }
            ASSERT_TRUE(FaceCoreTesting::WriteConstantNetwork(folder.file("d2.tflite"), 96, 96, 2, second));
        }

        KalethSDK::Testing::TempFolder folder;
    };

    struct Image
    {
        Image(int w, int h) : image(cvCreateImage(cvSize(w, h), IPL_DEPTH_8U, 1)) { cvSet(image, cvScalarAll(100)); }
        ~Image() { cvReleaseImage(&image); }
        IplImage* image;
    };
}

TEST_F(DeepAlignmentTest, AuxFileGivesTheAdjustedMeanShape)
{
    WriteModels(0, 0);
    DeepAlignmentData data(folder.path(), false);
    ASSERT_TRUE(data.loaded);
    EXPECT_EQ(data.landmarkCount, kCount);
    EXPECT_EQ(data.inputSize, 96);
    EXPECT_EQ(data.heatmapPatch, 16);
    EXPECT_FLOAT_EQ(data.shapeScale, 1.0f);
    ASSERT_NE(data.initShape, nullptr);
    const float meanY = 3.2f / 7.0f;
    for (int i = 0; i < kCount; ++i)
    {
        EXPECT_EQ(data.landmarkGroups[size_t(i)], kShape[size_t(i)].group);
        EXPECT_EQ(data.landmarkIndices[size_t(i)], kShape[size_t(i)].index);
        // Centred on the mean at (48, 48), extent 1 scaled to 96.
        EXPECT_NEAR(CV_MAT_ELEM(*data.initShape, float, i, 0), (kShape[size_t(i)].x - 0.5f) * 96 + 48, 1e-4);
        EXPECT_NEAR(CV_MAT_ELEM(*data.initShape, float, i, 1), (kShape[size_t(i)].y - meanY) * 96 + 48, 1e-4);
    }
    EXPECT_EQ(data.getRunner(KalethSDK::DanModelIdentifier(7)), nullptr);
    EXPECT_EQ(data.getRunner(KalethSDK::DAN_SECOND_STAGE), nullptr); // one stage: no second network
}

TEST_F(DeepAlignmentTest, ZeroOffsetsPlaceTheMeanShapeInTheBox)
{
    WriteModels(0, 0);
    DeepAlignmentData data(folder.path(), false);
    DeepAlignmentRuntime runtime(&data);
    ASSERT_TRUE(runtime.ready);
    Image image(640, 480);
    FDP fdp;
    float mask = 7.0f;
    const CvRect box = cvRect(200, 100, 192, 192);
    ASSERT_EQ(runtime.findLandmarkPoints(image.image, box, &fdp, mask), 1);
    EXPECT_EQ(mask, 0.0f);
    for (int i = 0; i < kCount; ++i)
    {
        const Landmark& l = kShape[size_t(i)];
        SCOPED_TRACE(i);
        const float* pos = fdp.getFPPos(l.group, l.index);
        EXPECT_NEAR(pos[0], (200 + l.x * 192) / 640.0f, 1e-5);
        EXPECT_NEAR(pos[1], (100 + l.y * 192) / 480.0f, 1e-5);
        EXPECT_EQ(pos[2], -1.0f);
        EXPECT_FLOAT_EQ(fdp.getFPQuality(l.group, l.index), 0.1f * float(i + 1));
        EXPECT_TRUE(fdp.FPIsDetected(l.group, l.index));
    }
    EXPECT_NEAR(runtime.lastAngle, 0.0f, 1e-3);
}

TEST_F(DeepAlignmentTest, SecondStageOffsetsRefineInInputPixels)
{
    WriteModels(1.0f, -2.0f);
    DeepAlignmentData data(folder.path(), true);
    ASSERT_TRUE(data.loaded);
    DeepAlignmentRuntime runtime(&data);
    ASSERT_TRUE(runtime.ready);
    Image image(640, 480);
    FDP fdp;
    float mask = 0;
    // A 192 box is twice the 96 input: an input pixel is two image pixels.
    ASSERT_EQ(runtime.findLandmarkPoints(image.image, cvRect(200, 100, 192, 192), &fdp, mask), 1);
    for (int i = 0; i < kCount; ++i)
    {
        const Landmark& l = kShape[size_t(i)];
        SCOPED_TRACE(i);
        EXPECT_NEAR(fdp.getFPPos(l.group, l.index)[0], (200 + l.x * 192 + 2.0f) / 640.0f, 1e-5);
        EXPECT_NEAR(fdp.getFPPos(l.group, l.index)[1], (100 + l.y * 192 - 4.0f) / 480.0f, 1e-5);
        EXPECT_FLOAT_EQ(fdp.getFPQuality(l.group, l.index), 0.1f * float(i + 1)); // from the first network
    }
}

TEST_F(DeepAlignmentTest, PreviousRollEntersOnlyWhileTrackingBeyondFiveDegrees)
{
    WriteModels(0, 0);
    DeepAlignmentData data(folder.path(), false);
    DeepAlignmentRuntime runtime(&data);
    const CvRect box = cvRect(200, 100, 192, 192);
    auto transform = [&](bool tracking, float angle) {
        runtime.tracking = tracking;
        runtime.lastAngle = angle;
        CvMat* t = cvCreateMat(2, 3, CV_32FC1);
        runtime.estimateInputTransform(box, t);
        std::vector<float> v(t->data.fl, t->data.fl + 6);
        cvReleaseMat(&t);
        return v;
    };
    const std::vector<float> upright = transform(false, 0.0f);
    EXPECT_NEAR(upright[0], 0.5f, 1e-5); // the 192 box scaled to 96
    EXPECT_NEAR(upright[1], 0.0f, 1e-6);
    EXPECT_EQ(transform(false, 30.0f), upright);
    EXPECT_EQ(transform(true, 5.0f), upright);
    EXPECT_EQ(transform(true, -5.0f), upright);
    const std::vector<float> rolled = transform(true, 5.01f);
    EXPECT_NEAR(rolled[0], 0.5f * std::cos(5.01f * float(M_PI) / 180.0f), 1e-5);
    EXPECT_NEAR(rolled[1], 0.5f * std::sin(5.01f * float(M_PI) / 180.0f), 1e-5);
}

TEST(DeepAlignmentHeatmap, ValuesAroundAPointAndAtTheBorder)
{
    ConnectionLayer layer(96, 16, 1.0f);
    CvMat* heat = cvCreateMat(96, 96, CV_8UC1);
    float xy[4] = {40.0f, 50.0f, 2.0f, 93.0f};
    CvMat points = cvMat(2, 2, CV_32FC1, xy);
    layer.doHeatmapGeneration(&points, heat);
    auto at = [&](int row, int column) { return int(CV_MAT_ELEM(*heat, uchar, row, column)); };
    EXPECT_EQ(at(50, 40), 255);
    EXPECT_EQ(at(50, 41), 127);
    EXPECT_EQ(at(49, 40), 127);
    EXPECT_EQ(at(51, 41), 106);
    EXPECT_EQ(at(50, 42), 85);
    EXPECT_EQ(at(50, 48), 28);  // the window's edge: 255 / 9
    EXPECT_EQ(at(50, 49), 0);   // outside the 17 x 17 window
    // (2, 93) is drawn as if at (8, 87).
    EXPECT_EQ(at(87, 8), 255);
    EXPECT_EQ(at(87, 0), 28);
    EXPECT_EQ(at(95, 8), 28);
    cvReleaseMat(&heat);
}

TEST(DeepAlignmentHeatmap, NotANumberLandsOnTheBorderInsteadOfOverflowing)
{
    ConnectionLayer layer(96, 16, 1.0f);
    CvMat* heat = cvCreateMat(96, 96, CV_8UC1);
    float xy[2] = {std::nanf(""), 1e30f};
    CvMat points = cvMat(1, 2, CV_32FC1, xy);
    layer.doHeatmapGeneration(&points, heat);
    EXPECT_EQ(CV_MAT_ELEM(*heat, uchar, 87, 8), 255);
    cvReleaseMat(&heat);
}

TEST(DeepAlignmentConnection, TransformsComposeAndInvert)
{
    float a[6] = {0, -2, 10, 2, 0, 20}; // rotate 90, scale 2, move
    float b[6] = {1, 0, 5, 0, 1, -3};   // move
    CvMat A = cvMat(2, 3, CV_32FC1, a), B = cvMat(2, 3, CV_32FC1, b);
    float c[6];
    CvMat C = cvMat(2, 3, CV_32FC1, c);
    ConnectionLayer::combineTransformations(&A, &B, &C); // B first, then A
    float p[2] = {1, 1};
    CvMat P = cvMat(1, 2, CV_32FC1, p);
    float q[2];
    CvMat Q = cvMat(1, 2, CV_32FC1, q);
    ConnectionLayer::doLandmarkTransform(&P, &Q, &C, false);
    // B: (6, -2); A: (0 * 6 - 2 * -2 + 10, 2 * 6 + 0 + 20) = (14, 32).
    EXPECT_FLOAT_EQ(q[0], 14.0f);
    EXPECT_FLOAT_EQ(q[1], 32.0f);
    ConnectionLayer::doLandmarkTransform(&Q, &Q, &C, true); // in place, inverted
    EXPECT_NEAR(q[0], 1.0f, 1e-5);
    EXPECT_NEAR(q[1], 1.0f, 1e-5);
}

TEST(DeepAlignmentConnection, OutputInterleavesFaceAndHeatMap)
{
    ConnectionLayer layer(96, 16, 1.0f);
    IplImage* image = cvCreateImage(cvSize(96, 96), IPL_DEPTH_8U, 1);
    for (int y = 0; y < 96; ++y)
        for (int x = 0; x < 96; ++x)
            CV_IMAGE_ELEM(image, uchar, y, x) = uchar(x + y);
    float shape[6] = {30, 30, 60, 30, 45, 60};
    CvMat init = cvMat(3, 2, CV_32FC1, shape);
    float estimate[6];
    std::memcpy(estimate, shape, sizeof(shape));
    CvMat landmarks = cvMat(3, 2, CV_32FC1, estimate);
    float identity[6] = {1, 0, 0, 0, 1, 0};
    CvMat transform = cvMat(2, 3, CV_32FC1, identity);
    IplImage* out = cvCreateImage(cvSize(96, 96), IPL_DEPTH_8U, 2);
    // The estimate is the mean shape: nothing moves, the face stays as it is.
    layer.connect(image, &init, &landmarks, &transform, out);
    EXPECT_NEAR(identity[0], 1.0f, 1e-6);
    EXPECT_NEAR(identity[2], 0.0f, 1e-4);
    const uchar* row30 = reinterpret_cast<const uchar*>(out->imageData + 30 * out->widthStep);
    EXPECT_EQ(row30[2 * 30], 60);      // face
    EXPECT_EQ(row30[2 * 30 + 1], 255); // heat map peak at a landmark
    EXPECT_EQ(row30[2 * 31 + 1], 127);
    const uchar* row5 = reinterpret_cast<const uchar*>(out->imageData + 5 * out->widthStep);
    EXPECT_EQ(row5[2 * 70], 75);
    EXPECT_EQ(row5[2 * 70 + 1], 0);
    cvReleaseImage(&image);
    cvReleaseImage(&out);
}

TEST_F(DeepAlignmentTest, MalformedAuxFilesAreRefused)
{
    WriteModels(0, 0);
    DeepAlignmentData data(folder.path(), false);
    ASSERT_TRUE(data.loaded);
    std::vector<Landmark> badId = kShape;
    badId[3].index = 99;
    std::vector<Landmark> flat = kShape;
    for (Landmark& l : flat)
        l.y = 0.5f; // a line: no height
    const std::string good = AuxFileBytes(kShape);
    std::string hugeCount = good;
    const int32_t huge = 1 << 28;
    std::memcpy(hugeCount.data(), &huge, 4);
    std::string negativeCount = good;
    const int32_t negative = -3;
    std::memcpy(negativeCount.data(), &negative, 4);
    struct Case
    {
        const char* what;
        std::string bytes;
        const char* message;
    } cases[] = {
        {"dims 3", AuxFileBytes(kShape, 3), "expected 2D init shapes, got 3!\n"},
        {"truncated shape", good.substr(0, good.size() - 6), "Error while reading bin file"},
        {"trailing bytes", good + "xxxx", "Error while reading bin file"},
        {"count beyond the file", hugeCount, "Error while reading bin file"},
        {"negative count", negativeCount, "Error while reading bin file"},
        {"empty file", "", "Error while reading bin file"},
        {"invalid point id", AuxFileBytes(badId), "Error while reading bin file"},
        {"shape without extent", AuxFileBytes(flat), "Error while reading bin file"},
        {"scale 0", AuxFileBytes(kShape, 2, 0.0f), "Error while reading bin file"},
        {"denormal scale", AuxFileBytes(kShape, 2, 1.2e-38f), "the shape scale 1.2e-38 is out of range"},
        {"scale too small for the input", AuxFileBytes(kShape, 2, 1.0e-37f), "is out of range"},
        {"infinite scale", AuxFileBytes(kShape, 2, std::numeric_limits<float>::infinity()),
         "Error while reading bin file"},
        {"NaN scale", AuxFileBytes(kShape, 2, std::numeric_limits<float>::quiet_NaN()),
         "Error while reading bin file"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::string path = folder.write("bad.bin", c.bytes);
        KalethSDK::OwnedMat shape;
        testing::internal::CaptureStdout();
        EXPECT_FALSE(data.loadAuxBin(path, shape));
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
        EXPECT_EQ(shape.get(), nullptr);
        EXPECT_EQ(data.landmarkCount, 0);
        EXPECT_TRUE(data.landmarkGroups.empty());
    }

    testing::internal::CaptureStdout();
    KalethSDK::OwnedMat shape;
    EXPECT_FALSE(data.loadAuxBin(folder.file("absent.bin"), shape));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Error while reading bin file " + folder.file("absent.bin") + "\n");
}

TEST_F(DeepAlignmentTest, MissingAuxFileLeavesTheDataNotLoaded)
{
    WriteModels(0, 0);
    std::remove(folder.file("aux_file.bin").c_str());
    testing::internal::CaptureStdout();
    DeepAlignmentData data(folder.path(), false);
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(data.loaded);
    EXPECT_EQ(data.initShape, nullptr);
    DeepAlignmentRuntime runtime(&data);
    EXPECT_FALSE(runtime.ready);
    Image image(64, 64);
    FDP fdp;
    float mask = 3;
    EXPECT_EQ(runtime.findLandmarkPoints(image.image, cvRect(10, 10, 20, 20), &fdp, mask), 0);
    EXPECT_EQ(mask, 0.0f);
    EXPECT_FALSE(fdp.FPIsDefined(4, 1));
}

TEST_F(DeepAlignmentTest, NetworkShorterThanTheLandmarkCountIsRefused)
{
    WriteModels(0, 0, 3 * kCount - 1);
    testing::internal::CaptureStdout();
    DeepAlignmentData data(folder.path(), false);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(data.loaded);
    EXPECT_NE(out.find("21 needed"), std::string::npos) << out;
}

// A network that answers with values that are no coordinates finds no face:
// nothing reaches the feature points, so no integer face box is made from
// them later.
TEST_F(DeepAlignmentTest, NonFiniteOutputsAreRejected)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        const char* name;
        float offset;  // every first-stage offset
        float quality; // every quality
        float refine;  // every second-stage offset
        bool twoStage;
    } cases[] = {
        {"NaN offsets", nan, 0.5f, 0.0f, false},
        {"infinite offsets", inf, 0.5f, 0.0f, false},
        {"offsets that overflow in pixels", 3.0e38f, 0.5f, 0.0f, false},
        {"NaN quality", 0.0f, nan, 0.0f, false},
        {"NaN refinement", 0.0f, 0.5f, nan, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        folder.write("aux_file.bin", AuxFileBytes(kShape));
        std::vector<float> first(size_t(3 * kCount), c.offset);
        std::fill(first.begin() + 2 * kCount, first.end(), c.quality);
        ASSERT_TRUE(FaceCoreTesting::WriteConstantNetwork(folder.file("d1qy.tflite"), 96, 96, 1, first));
        ASSERT_TRUE(FaceCoreTesting::WriteConstantNetwork(folder.file("d2.tflite"), 96, 96, 2,
                                                          std::vector<float>(size_t(2 * kCount), c.refine)));
        DeepAlignmentData data(folder.path(), c.twoStage);
        DeepAlignmentRuntime runtime(&data);
        ASSERT_TRUE(runtime.ready);
        Image image(640, 480);
        FDP fdp;
        float mask = 0.0f;
        EXPECT_EQ(runtime.findLandmarkPoints(image.image, cvRect(200, 100, 192, 192), &fdp, mask), 0);
        for (const Landmark& l : kShape)
            EXPECT_FALSE(fdp.FPIsDefined(l.group, l.index));
    }
}

TEST_F(DeepAlignmentTest, UnusableArgumentsGiveZeroAndWriteNothing)
{
    WriteModels(0, 0);
    DeepAlignmentData data(folder.path(), false);
    DeepAlignmentRuntime runtime(&data);
    ASSERT_TRUE(runtime.ready);
    Image image(64, 64);
    IplImage* colour = cvCreateImage(cvSize(64, 64), IPL_DEPTH_8U, 3);
    FDP fdp;
    float mask = 0;
    EXPECT_EQ(runtime.findLandmarkPoints(nullptr, cvRect(0, 0, 10, 10), &fdp, mask), 0);
    EXPECT_EQ(runtime.findLandmarkPoints(colour, cvRect(0, 0, 10, 10), &fdp, mask), 0);
    EXPECT_EQ(runtime.findLandmarkPoints(image.image, cvRect(0, 0, 0, 10), &fdp, mask), 0);
    EXPECT_EQ(runtime.findLandmarkPoints(image.image, cvRect(0, 0, 10, 10), nullptr, mask), 0);
    EXPECT_FALSE(fdp.FPIsDefined(4, 1));
    // A box far outside the image is warped from zeros, not refused.
    EXPECT_EQ(runtime.findLandmarkPoints(image.image, cvRect(5000, -5000, 10, 30000), &fdp, mask), 1);
    cvReleaseImage(&colour);
}

TEST_F(DeepAlignmentTest, OneStageIgnoresTheSecondModelTwoStagesNeedIt)
{
    WriteModels(0, 0);
    std::remove(folder.file("d2.tflite").c_str());
    {
        DeepAlignmentData data(folder.path(), false);
        EXPECT_TRUE(data.loaded);
    }
    FaceCoreTesting::ExitRecorder exits;
    testing::internal::CaptureStderr();
    DeepAlignmentData data(folder.path(), true);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(FaceCoreTesting::ExitRecorder::Status(), 1);
    EXPECT_FALSE(data.loaded);
    DeepAlignmentRuntime runtime(&data);
    EXPECT_FALSE(runtime.ready);
}
} // namespace DeepAlignmentTestsFile
