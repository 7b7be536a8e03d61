// The working image of a face slot: crop and resize as undoable adjustments,
// the round trip of the face box and the feature points, and the shapes of
// crop it refuses before the vision library sees them.

#include "FaceCore/Alignment/AlignmentData.h"

#include <opencv2/imgproc/imgproc_c.h>

#include <gtest/gtest.h>

// Its own namespace: test files share translation units in unity builds.
namespace AlignmentDataTestsFile
{

using KalethSDK::AlignmentData;
using KalethSDK::FDP;

namespace
{
    // Synthetic grey frame with a known pattern. It owns its image and releases it in the
    // destructor, so keep it uncopied and alive while a test still reads pixels that the working
    // image shares with it.
    struct Frame
    {
        Frame(int w, int h) : image(cvCreateImage(cvSize(w, h), IPL_DEPTH_8U, 1))
        {
            // The value rises by 1 per column and 2 per row, wrapping at 256, so a crop shifted
            // along either axis reads different values.
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    CV_IMAGE_ELEM(image, uchar, y, x) = uchar((x + 2 * y) & 0xff);
        }
        ~Frame() { cvReleaseImage(&image); }
        IplImage* image;
    };

    void ExpectRect(CvRect r, int x, int y, int w, int h)
    {
        EXPECT_EQ(r.x, x);
        EXPECT_EQ(r.y, y);
        EXPECT_EQ(r.width, w);
        EXPECT_EQ(r.height, h);
    }
}

TEST(AlignmentData, CropAndResizeOfACentredFace)
{
    // 96 is the face side and 2.5 the crop margin, so the working image is 96 x 2.5 = 240 wide
    // before a frame arrives.
    AlignmentData data(96, 2.5f);
    ASSERT_NE(data.image, nullptr);
    EXPECT_EQ(data.image->width, 240);
    ExpectRect(data.faceBox, -1, -1, -1, -1);

    Frame frame(640, 480);
    FDP points;
    points.setFPPos(2, 1, 350.0f / 640.0f, 250.0f / 480.0f, 0.5f); // the box centre
    // The crop is 2.5 x 100 = 250 a side around the box centre (350, 250), so it starts at 350 -
    // 125 = 225 and 250 - 125 = 125. The resize factor is 96 / 100 = 0.96.
    ASSERT_TRUE(data.doInitAdjustment(frame.image, &points, cvRect(300, 200, 100, 100), true));
    ASSERT_EQ(data.adjustments.size(), 2u);
    const auto* crop = dynamic_cast<KalethSDK::CroppingAdjustment*>(data.adjustments[0].get());
    ASSERT_NE(crop, nullptr);
    ExpectRect(crop->cropRect, 225, 125, 250, 250);
    const auto* resize = dynamic_cast<KalethSDK::ResizingAdjustment*>(data.adjustments[1].get());
    ASSERT_NE(resize, nullptr);
    EXPECT_FLOAT_EQ(resize->factor, 0.96f);
    // The box starts 75 pixels into the crop, and 75 x 0.96 = 72. cropRect is in resized pixels
    // too: 225 x 0.96 = 216 and 125 x 0.96 = 120.
    ExpectRect(data.faceBox, 72, 72, 96, 96);
    ExpectRect(data.cropRect, 216, 120, 240, 240);
    EXPECT_EQ(data.image->width, 240);
    EXPECT_EQ(data.image->height, 240);
    EXPECT_EQ(data.source->imageData, frame.image->imageData); // shares the frame's pixels
    // Points are normalised to the crop: (350 - 225) / 250 = 0.5. Resizing does not change a
    // normalised position.
    EXPECT_NEAR(data.fdp->getFPPos(2, 1)[0], 0.5f, 1e-6);
    EXPECT_NEAR(data.fdp->getFPPos(2, 1)[1], 0.5f, 1e-6);

    // The pixels are the crop resampled bilinearly.
    IplImage* expected = cvCreateImage(cvSize(240, 240), IPL_DEPTH_8U, 1);
    // The region of interest limits cvResize to the crop. Exact equality below holds only if the
    // same region and interpolation are used here as in the working image.
    cvSetImageROI(frame.image, cvRect(225, 125, 250, 250));
    cvResize(frame.image, expected, CV_INTER_LINEAR);
    cvResetImageROI(frame.image);
    EXPECT_EQ(data.source->roi, nullptr);
    for (int y = 0; y < 240; y += 17)
        for (int x = 0; x < 240; x += 13)
            ASSERT_EQ(CV_IMAGE_ELEM(data.image, uchar, y, x), CV_IMAGE_ELEM(expected, uchar, y, x)) << x << "," << y;
    cvReleaseImage(&expected);
}

TEST(AlignmentData, RevertBringsBoxAndPointsBackToTheFrame)
{
    AlignmentData data(96, 2.5f);
    Frame frame(640, 480);
    FDP points;
    points.setFPPos(2, 1, 0.11f, 0.42f, 0.3f);
    points.setFPPos(8, 4, 0.13f, 0.47f, 0.0f);
    points.setFPPos(3, 5, 0.02f, 0.40f, 0.0f); // left of the clipped crop
    // The crop reaches 20 pixels past the left edge: clipped to x 0, 20 narrower.
    ASSERT_TRUE(data.doInitAdjustment(frame.image, &points, cvRect(55, 180, 100, 100), false));
    const auto* crop = dynamic_cast<KalethSDK::CroppingAdjustment*>(data.adjustments[0].get());
    ExpectRect(crop->cropRect, 0, 105, 230, 250);
    EXPECT_NEAR(data.fdp->getFPPos(2, 1)[0], 0.11f * 640.0f / 230.0f, 1e-5);
    EXPECT_NEAR(data.fdp->getFPPos(2, 1)[1], (0.42f * 480.0f - 105.0f) / 250.0f, 1e-5);
    ExpectRect(data.faceBox, 53, 72, 96, 96); // (55, 75) in the crop, scaled by 0.96

    // Reverting undoes the resize first, then the crop: 53 / 0.96 rounds to 55, and 72 / 0.96 +
    // 105 = 180. The adjustment records stay in the list; clear() is what empties it.
    data.revertAdjustments();
    ExpectRect(data.faceBox, 55, 180, 100, 100);
    EXPECT_EQ(data.adjustments.size(), 2u);
    const int ids[3][2] = {{2, 1}, {8, 4}, {3, 5}};
    for (const auto& id : ids)
    {
        EXPECT_NEAR(data.fdp->getFPPos(id[0], id[1])[0], points.getFPPos(id[0], id[1])[0], 1e-6);
        EXPECT_NEAR(data.fdp->getFPPos(id[0], id[1])[1], points.getFPPos(id[0], id[1])[1], 1e-6);
        // The third coordinate is compared exactly because neither adjustment may touch it, while
        // x and y pass through float scaling and need a tolerance.
        EXPECT_EQ(data.fdp->getFPPos(id[0], id[1])[2], points.getFPPos(id[0], id[1])[2]);
    }

    data.clear();
    EXPECT_EQ(data.source, nullptr);
    EXPECT_TRUE(data.adjustments.empty());
    ExpectRect(data.faceBox, -1, -1, -1, -1);
    EXPECT_FALSE(data.fdp->FPIsDefined(2, 1));
}

TEST(AlignmentData, LargeFaceIsResampledInTwoSteps)
{
    AlignmentData data(96, 2.5f);
    // The crop is 2.5 x 800 = 2000 a side and spans 50 to 2050, so this frame holds it unclipped.
    // A constant image must stay 77 under averaging, corners included.
    IplImage* frame = cvCreateImage(cvSize(2100, 2100), IPL_DEPTH_8U, 1);
    cvSet(frame, cvScalarAll(77));
    ASSERT_TRUE(data.doInitAdjustment(frame, nullptr, cvRect(650, 650, 800, 800), true));
    EXPECT_EQ(data.image->width, 240);
    EXPECT_EQ(CV_IMAGE_ELEM(data.image, uchar, 120, 120), 77);
    EXPECT_EQ(CV_IMAGE_ELEM(data.image, uchar, 0, 0), 77);
    cvReleaseImage(&frame);
}

TEST(AlignmentData, UnusableBoxesAreRefusedBeforeAnythingChanges)
{
    AlignmentData data(96, 2.5f);
    Frame frame(320, 240);
    struct Case
    {
        const char* what;
        CvRect box;
    } cases[] = {
        {"zero width", {100, 100, 0, 50}},
        {"negative height", {100, 100, 50, -5}},
        {"crop outside the frame", {1000, 1000, 40, 40}},
        {"extreme aspect ratio", {100, 0, 1, 10000}},
    };
    // One object serves all cases, so a refusal that left an adjustment, source or box behind
    // would also show up in the cases after it.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(data.doInitAdjustment(frame.image, nullptr, c.box, true));
        EXPECT_TRUE(data.adjustments.empty());
        EXPECT_EQ(data.source, nullptr);
        ExpectRect(data.faceBox, -1, -1, -1, -1);
    }
    EXPECT_FALSE(data.doInitAdjustment(nullptr, nullptr, cvRect(0, 0, 10, 10), true));
    IplImage* colour = cvCreateImage(cvSize(64, 64), IPL_DEPTH_8U, 3);
    EXPECT_FALSE(data.doInitAdjustment(colour, nullptr, cvRect(10, 10, 20, 20), true));
    cvReleaseImage(&colour);
}

TEST(AlignmentData, TallBoxGetsABufferOfItsLargerSide)
{
    AlignmentData data(96, 2.5f);
    Frame frame(640, 480);
    // Width 50, height 100: the resized crop is 240 x 480, beyond the 240 buffer.
    ASSERT_TRUE(data.doInitAdjustment(frame.image, nullptr, cvRect(300, 100, 50, 100), true));
    EXPECT_EQ(data.image->width, 240);
    // The width sets the scale: 96 / 50 = 1.92 turns the 125 x 250 crop into 240 x 480. The bound
    // of 400 leaves room for rounding.
    EXPECT_GE(data.image->height, 400);
    EXPECT_GE(data.image->imageSize, data.image->widthStep * data.image->height);
    data.clear();
    // A square face afterwards still works in the grown buffer.
    ASSERT_TRUE(data.doInitAdjustment(frame.image, nullptr, cvRect(300, 200, 100, 100), true));
    EXPECT_EQ(data.image->width, 240);
    // The reported height must drop back to 240 even though the buffer was enlarged for the tall
    // face.
    EXPECT_EQ(data.image->height, 240);
}
} // namespace AlignmentDataTestsFile
