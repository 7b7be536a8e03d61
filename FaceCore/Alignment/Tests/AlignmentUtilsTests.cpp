// Geometry shared by the aligners: crops, point re-expression, similarity
// transforms, face boxes from feature points, angle and quality scores.

#include "FaceCore/Alignment/AlignmentUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

// Its own namespace: test files share translation units in unity builds.
namespace AlignmentUtilsTestsFile
{

using KalethSDK::AlignmentUtils;
using KalethSDK::FDP;

namespace
{
    // Builds an N x 2 float matrix with one point per row, x then y, the layout the shape
    // functions take. The caller releases it.
    CvMat* Points(std::initializer_list<std::pair<float, float>> xy)
    {
        CvMat* m = cvCreateMat(int(xy.size()), 2, CV_32FC1);
        int i = 0;
        for (auto [x, y] : xy)
        {
            CV_MAT_ELEM(*m, float, i, 0) = x;
            CV_MAT_ELEM(*m, float, i, 1) = y;
            ++i;
        }
        return m;
    }

    // Sets a point in normalised coordinates with the quality and detected flag that the box and
    // quality functions filter on.
    void SetPoint(FDP& fdp, int group, int n, float x, float y, float quality = 1.0f, bool detected = true)
    {
        fdp.setFPPos(group, n, x, y, 0.0f);
        fdp.setFPQuality(group, n, quality);
        // The flag is changed on a local copy, so it takes effect only once setFP writes the copy
        // back.
        KalethSDK::FeaturePoint p = fdp.getFP(group, n);
        p.detected = detected ? 1 : 0;
        fdp.setFP(group, n, p);
    }
}

// The cut is what was removed at the left and top: x = -20 with width 50 becomes x = 0, width 30,
// cut 20. Clipping at the right or bottom only shrinks the size and reports 0.
TEST(AlignmentUtilsCrop, ClipsToTheImageAndReportsTheCut)
{
    IplImage* image = cvCreateImage(cvSize(100, 80), IPL_DEPTH_8U, 1);
    struct Case
    {
        CvRect in, out;
        int cutLeft, cutTop;
    } cases[] = {
        {{10, 10, 20, 20}, {10, 10, 20, 20}, 0, 0},
        {{-20, 5, 50, 10}, {0, 5, 30, 10}, 20, 0},
        {{5, -7, 10, 20}, {5, 0, 10, 13}, 0, 7},
        {{90, 70, 20, 20}, {90, 70, 10, 10}, 0, 0},
        {{-5, -5, 200, 200}, {0, 0, 100, 80}, 5, 5},
    };
    for (const Case& c : cases)
    {
        // The crop function rewrites its rectangle in place, so each case works on a copy of its
        // input.
        CvRect rect = c.in;
        const auto cut = AlignmentUtils::getAdjustedCrop(image, nullptr, rect, false);
        EXPECT_EQ(rect.x, c.out.x);
        EXPECT_EQ(rect.y, c.out.y);
        EXPECT_EQ(rect.width, c.out.width);
        EXPECT_EQ(rect.height, c.out.height);
        EXPECT_EQ(cut.first, c.cutLeft);
        EXPECT_EQ(cut.second, c.cutTop);
    }
    cvReleaseImage(&image);
}

TEST(AlignmentUtilsCrop, CopiesTheClippedRegionAndNothingForAnOutsideRect)
{
    IplImage* image = cvCreateImage(cvSize(10, 10), IPL_DEPTH_8U, 1);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
            CV_IMAGE_ELEM(image, uchar, y, x) = uchar(y * 10 + x);
    // Two columns lie left of the image, so the clipped region is 3 x 4 starting at (0, 3).
    CvRect rect = cvRect(-2, 3, 5, 4);
    IplImage* copy = nullptr;
    AlignmentUtils::getAdjustedCrop(image, &copy, rect, true);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->width, 3);
    EXPECT_EQ(copy->height, 4);
    // Each pixel holds y * 10 + x, so a value names its origin: 30 is row 3, column 0, and 62 is
    // row 6, column 2, the last pixel copied.
    EXPECT_EQ(CV_IMAGE_ELEM(copy, uchar, 0, 0), 30);
    EXPECT_EQ(CV_IMAGE_ELEM(copy, uchar, 3, 2), 62);
    EXPECT_EQ(image->roi, nullptr);
    cvReleaseImage(&copy);

    CvRect outside = cvRect(20, 20, 5, 5);
    // A non-null marker, never dereferenced, shows that the function itself writes null rather
    // than leaving the pointer alone.
    copy = reinterpret_cast<IplImage*>(0x1);
    AlignmentUtils::getAdjustedCrop(image, &copy, outside, true);
    EXPECT_EQ(copy, nullptr);
    cvReleaseImage(&image);
}

TEST(AlignmentUtilsGeometry, SwitchRoiAndResize)
{
    FDP fdp;
    fdp.setFPPos(2, 1, 0.5f, 0.25f, 0.7f);
    // The point is first turned into pixels of the old region, (0.5 x 200, 0.25 x 100) = (100,
    // 25), then normalised to the new one. The third coordinate is kept, and undefined points stay
    // undefined.
    AlignmentUtils::switchFDPROI(&fdp, cvRect(0, 0, 200, 100), cvRect(50, 10, 100, 50));
    EXPECT_FLOAT_EQ(fdp.getFPPos(2, 1)[0], 0.5f);  // (100 - 50) / 100
    EXPECT_FLOAT_EQ(fdp.getFPPos(2, 1)[1], 0.3f);  // (25 - 10) / 50
    EXPECT_FLOAT_EQ(fdp.getFPPos(2, 1)[2], 0.7f);
    EXPECT_FALSE(fdp.FPIsDefined(2, 2));
    AlignmentUtils::switchFDPROI(nullptr, cvRect(0, 0, 1, 1), cvRect(0, 0, 2, 2));

    CvRect r = cvRect(5, 3, 10, 7);
    AlignmentUtils::resizeBB(r, 0.5f); // 2.5 -> 2, 1.5 -> 2, 5, 3.5 -> 4 (halves to even)
    // Rounding halves up would give 3 here, so this value pins the halves-to-even rule.
    EXPECT_EQ(r.x, 2);
    EXPECT_EQ(r.y, 2);
    EXPECT_EQ(r.width, 5);
    EXPECT_EQ(r.height, 4);
}

TEST(AlignmentUtilsShape, FlattenScaleAndMatLike)
{
    CvMat* p = Points({{1, 2}, {3, 6}});
    CvMat* mean = Points({{2, 4}});
    // The mean is subtracted from each row and the results are laid out x0, y0, x1, y1: (1 - 2, 2
    // - 4, 3 - 2, 6 - 4).
    CvMat* flat = AlignmentUtils::centerFlatten(p, mean);
    ASSERT_EQ(flat->rows, 1);
    ASSERT_EQ(flat->cols, 4);
    EXPECT_FLOAT_EQ(CV_MAT_ELEM(*flat, float, 0, 0), -1);
    EXPECT_FLOAT_EQ(CV_MAT_ELEM(*flat, float, 0, 1), -2);
    EXPECT_FLOAT_EQ(CV_MAT_ELEM(*flat, float, 0, 3), 2);
    CvMat* t = AlignmentUtils::vsCreateMatLike(p, true);
    EXPECT_EQ(t->rows, 2);
    EXPECT_EQ(t->cols, 2);
    EXPECT_EQ(CV_MAT_TYPE(t->type), CV_32FC1);
    // Scaling is about the mean (2, 4), not the origin: 2 + (1 - 2) x 2 = 0 and 4 + (6 - 4) x 2 =
    // 8. Input and output are the same matrix, so this also covers in-place use.
    AlignmentUtils::scaleUp(p, p, 2.0f);
    EXPECT_FLOAT_EQ(CV_MAT_ELEM(*p, float, 0, 0), 0);
    EXPECT_FLOAT_EQ(CV_MAT_ELEM(*p, float, 1, 1), 8);
    cvReleaseMat(&p);
    cvReleaseMat(&mean);
    cvReleaseMat(&flat);
    cvReleaseMat(&t);
}

// The 2 x 3 result maps the first shape onto the second and has the form [s1 -s2 tx; s2 s1 ty],
// with rotation and scale held together in s1 and s2.
TEST(AlignmentUtilsShape, SimilarityEstimation)
{
    CvMat* a = Points({{0, 0}, {4, 0}, {4, 2}, {0, 2}});
    CvMat* out = cvCreateMat(2, 3, CV_32FC1);
    AlignmentUtils::doTransformEstimation(a, a, out);
    const float identity[6] = {1, 0, 0, 0, 1, 0};
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(out->data.fl[i], identity[i], 1e-6) << i;

    // Rotated by 90 degrees about the mean (2, 1): (x, y) -> (2 - (y - 1), 1 + (x - 2)).
    CvMat* b = Points({{3, -1}, {3, 3}, {1, 3}, {1, -1}});
    AlignmentUtils::doTransformEstimation(a, b, out);
    EXPECT_NEAR(CV_MAT_ELEM(*out, float, 0, 0), 0.0f, 1e-6); // s1
    EXPECT_NEAR(CV_MAT_ELEM(*out, float, 1, 0), 1.0f, 1e-6); // s2
    EXPECT_NEAR(CV_MAT_ELEM(*out, float, 0, 1), -1.0f, 1e-6);
    // The translation is relative to the origin, not the mean: x' = 3 - y and y' = x - 1, which
    // takes corner (4, 2) to (1, 3).
    EXPECT_NEAR(CV_MAT_ELEM(*out, float, 0, 2), 3.0f, 1e-5);
    EXPECT_NEAR(CV_MAT_ELEM(*out, float, 1, 2), -1.0f, 1e-5);

    // Scaled by 2 and moved by (10, 20).
    CvMat* c = Points({{10, 20}, {18, 20}, {18, 24}, {10, 24}});
    AlignmentUtils::doTransformEstimation(a, c, out);
    EXPECT_NEAR(CV_MAT_ELEM(*out, float, 0, 0), 2.0f, 1e-6);
    EXPECT_NEAR(CV_MAT_ELEM(*out, float, 1, 0), 0.0f, 1e-6);
    EXPECT_NEAR(CV_MAT_ELEM(*out, float, 0, 2), 10.0f, 1e-5);
    EXPECT_NEAR(CV_MAT_ELEM(*out, float, 1, 2), 20.0f, 1e-5);
    cvReleaseMat(&a);
    cvReleaseMat(&b);
    cvReleaseMat(&c);
    cvReleaseMat(&out);
}

// In pixels the eyes are at (30, 40) and (70, 40), the nose at (50, 60) and the mouth at (50, 80).
// The box centre is y = 0.2 x 40 + 0.8 x 60 = 56, so its top is 56 - 40 = 16.
TEST(AlignmentUtilsBoxes, SquareBoxFromEyesNoseAndMouth)
{
    FDP fdp;
    SetPoint(fdp, 3, 8, 0.3f, 0.4f);
    SetPoint(fdp, 3, 12, 0.3f, 0.4f);
    SetPoint(fdp, 3, 7, 0.7f, 0.4f);
    SetPoint(fdp, 3, 11, 0.7f, 0.4f);
    SetPoint(fdp, 9, 4, 0.5f, 0.6f);
    SetPoint(fdp, 9, 5, 0.5f, 0.6f);
    SetPoint(fdp, 8, 1, 0.5f, 0.8f);
    CvRect out = cvRect(-9, -9, -9, -9);
    ASSERT_EQ(AlignmentUtils::calculateBoundingBox(100, 100, &fdp, out, false, 1.0f), 1);
    // Longest distance eye-mouth sqrt(2000) x 1.8 = 80.5 -> 80, centred at 0.2 eyes + 0.8 nose.
    EXPECT_EQ(out.x, 10);
    EXPECT_EQ(out.y, 16);
    EXPECT_EQ(out.width, 80);
    EXPECT_EQ(out.height, 80);
    ASSERT_EQ(AlignmentUtils::calculateBoundingBox(100, 100, &fdp, out, true, 1.0f), 1);
    EXPECT_EQ(out.y, 4); // read flipped: eyes at 60, nose at 40: 0.2 x 60 + 0.8 x 40 - 40
    // The last argument scales the side: 80.5 x 0.5 = 40.25, which gives 40.
    ASSERT_EQ(AlignmentUtils::calculateBoundingBox(100, 100, &fdp, out, false, 0.5f), 1);
    EXPECT_EQ(out.width, 40);

    FDP missing = fdp;
    missing.reset();
    SetPoint(missing, 3, 8, 0.3f, 0.4f);
    // The -9 values act as a marker: on failure the function returns 0 and leaves the caller's
    // rectangle as it was.
    out = cvRect(-9, -9, -9, -9);
    EXPECT_EQ(AlignmentUtils::calculateBoundingBox(100, 100, &missing, out, false, 1.0f), 0);
    EXPECT_EQ(out.x, -9);
    EXPECT_EQ(out.width, -9);
}

TEST(AlignmentUtilsBoxes, MinMaxBoxOfDetectedPoints)
{
    FDP fdp;
    SetPoint(fdp, 2, 1, 0.2f, 0.3f);
    SetPoint(fdp, 8, 2, 0.6f, 0.5f);
    SetPoint(fdp, 10, 1, 0.0f, 0.0f);              // group 10 never counts
    SetPoint(fdp, 4, 1, 0.9f, 0.9f, 1.0f, false);  // not detected
    CvRect out;
    ASSERT_EQ(AlignmentUtils::calculateMinMaxBoundingBox(100, 100, &fdp, out), 1);
    // The counted points span 20 to 60 by 30 to 50. The result is a square around their centre
    // (40, 40) whose side is the mean of the two extents, (40 + 20) / 2 = 30, so it starts at 40 -
    // 15 = 25.
    EXPECT_EQ(out.x, 25);
    EXPECT_EQ(out.y, 25);
    EXPECT_EQ(out.width, 30);
    EXPECT_EQ(out.height, 30);

    FDP empty;
    out = cvRect(-9, -9, -9, -9);
    EXPECT_EQ(AlignmentUtils::calculateMinMaxBoundingBox(100, 100, &empty, out), 0);
    EXPECT_EQ(out.x, -9);

    // Points that are no numbers, or so far out that the box would not fit
    // ints, give no box rather than an undefined conversion.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const float bad : {nan, std::numeric_limits<float>::infinity(), 1.0e30f, -1.0e30f})
    {
        SCOPED_TRACE(bad);
        FDP points;
        // A usable point sits beside the bad one, so the refusal cannot come from an empty set.
        SetPoint(points, 2, 1, 0.2f, 0.3f);
        SetPoint(points, 8, 2, bad, bad);
        out = cvRect(-9, -9, -9, -9);
        EXPECT_EQ(AlignmentUtils::calculateMinMaxBoundingBox(100, 100, &points, out), 0);
        EXPECT_EQ(out.x, -9);
    }
}

TEST(AlignmentUtilsAngle, UprightIsZeroAndTurnsFollowTheNose)
{
    FDP fdp;
    SetPoint(fdp, 4, 1, 0.4f, 0.3f);
    SetPoint(fdp, 4, 2, 0.6f, 0.3f);
    SetPoint(fdp, 9, 4, 0.45f, 0.6f);
    SetPoint(fdp, 9, 5, 0.55f, 0.6f);
    // The middle of the brows and the middle of the nose points share x = 0.5, so the line between
    // them is vertical and the angle is 0 whatever the image size.
    EXPECT_NEAR(AlignmentUtils::calculateAlignmentAngle(&fdp, 640, 480), 0.0f, 1e-4);
    // Nose to the left of the brows: the face leans by -45 degrees.
    SetPoint(fdp, 9, 4, 0.2f, 0.5f);
    SetPoint(fdp, 9, 5, 0.2f, 0.5f);
    SetPoint(fdp, 4, 1, 0.4f, 0.3f);
    SetPoint(fdp, 4, 2, 0.4f, 0.3f);
    // The nose is 20 pixels left of and 20 below the brows, which gives +45. The square image
    // matters, as normalised offsets are scaled by width and height before the angle is taken.
    EXPECT_NEAR(AlignmentUtils::calculateAlignmentAngle(&fdp, 100, 100), 45.0f, 1e-3);
}

TEST(AlignmentUtilsQuality, MeanOfUsablePoints)
{
    FDP fdp;
    // With no usable point the mean is NaN, not 0. Every ordered comparison with NaN is false, so
    // a "greater than" threshold rejects an empty set without a special case.
    EXPECT_TRUE(std::isnan(AlignmentUtils::calculateTrackingQuality(&fdp)));
    EXPECT_FALSE(AlignmentUtils::calculateTrackingQuality(&fdp) > 0.0f);
    SetPoint(fdp, 2, 1, 0.1f, 0.1f, 0.4f);
    SetPoint(fdp, 8, 1, 0.1f, 0.1f, 0.8f);
    SetPoint(fdp, 8, 2, 0.1f, 0.1f, -1.0f); // unknown quality
    // The negative quality is left out of both sum and count: (0.4 + 0.8) / 2 = 0.6.
    EXPECT_FLOAT_EQ(AlignmentUtils::calculateTrackingQuality(&fdp), 0.6f);
}

// Qualities are averaged within buckets first, then across the buckets that have points, so a
// bucket with many points weighs no more than the nose.
TEST(AlignmentUtilsQuality, YawLeavesOutTheFarSide)
{
    // Find one left (type 1) and one right (type 3) point of group 3.
    int left = -1, right = -1;
    // Point numbers start at 1. The two sides are looked up by type so the test does not depend on
    // how group 3 is numbered.
    for (int n = 1; n <= FDP::groupSize(3); ++n)
    {
        if (left < 0 && FDP::getPointType(3, n) == 1)
            left = n;
        if (right < 0 && FDP::getPointType(3, n) == 3)
            right = n;
    }
    ASSERT_GT(left, 0);
    ASSERT_GT(right, 0);
    FDP fdp;
    SetPoint(fdp, 9, 3, 0.5f, 0.5f, 0.9f); // nose bucket
    SetPoint(fdp, 3, left, 0.3f, 0.3f, 0.2f);
    SetPoint(fdp, 3, right, 0.7f, 0.3f, 0.6f);
    // Both sides in one bucket (same index parity) or in two.
    const float bothSides = left % 2 == right % 2 ? (0.9f + 0.4f) / 2 : (0.9f + 0.2f + 0.6f) / 3;
    struct Case
    {
        float yaw, expected;
    } cases[] = {
        {0.0f, bothSides}, {-20.0f, bothSides}, {-30.0f, (0.9f + 0.6f) / 2},
        {30.0f, (0.9f + 0.2f) / 2}, {20.0f, bothSides},
    };
    // At -30 the left point drops out, leaving (0.9 + 0.6) / 2 = 0.75; at 30 the right one does,
    // leaving 0.55. At 20 either way both sides still count.
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(AlignmentUtils::calculateTrackingQualityYaw(&fdp, c.yaw), c.expected) << c.yaw;
    FDP empty;
    // Unlike calculateTrackingQuality, the yaw variant returns 0 for an empty set, not NaN.
    EXPECT_EQ(AlignmentUtils::calculateTrackingQualityYaw(&empty, 0.0f), 0.0f);
}
} // namespace AlignmentUtilsTestsFile
