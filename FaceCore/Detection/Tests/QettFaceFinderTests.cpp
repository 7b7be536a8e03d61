// The face finder end to end on networks whose output is scripted: letterbox
// geometry, anchors, decoding, suppression, mapping back to the frame and the
// filters, plus the checks on the model and the frame.

#include "FaceCore/Detection/QettFaceFinder.h"
#include "FaceCore/Detection/Tests/NetworkFixtures.h"
#include "FaceCore/Model/Tests/TempFolder.h"
#include "FaceCore/Base/TrackerInternalInterface.h"

#include <opencv2/core/core_c.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

// Its own namespace: test files share translation units in unity builds.
namespace QettFaceFinderTestsFile
{

using KalethSDK::QettFaceFinder;
using KalethSDK::QettFaceFinderData;
using Detection = QettFaceFinder::Detection;

namespace
{
    constexpr int kN = QettFaceFinder::kAnchorCount;

    // A network output with every score 0 and every regression 0.
    struct ScriptedOutput
    {
        // The output is three blocks over the kN anchors: 4 box values each, then 2 scores each,
        // then 5 landmarks of x and y each. Of the two scores the second is the face score. With
        // kN = 3760, anchor 997 has it at 4 x 3760 + 2 x 997 + 1 = 17035.
        std::vector<float> values = std::vector<float>(size_t(QettFaceFinder::kOutputCount), 0.0f);
        void Score(int anchor, float score) { values[size_t(4 * kN + 2 * anchor + 1)] = score; }
        void Box(int anchor, float dx, float dy, float dw, float dh)
        {
            float* d = &values[size_t(4 * anchor)];
            d[0] = dx, d[1] = dy, d[2] = dw, d[3] = dh;
        }
        void Landmark(int anchor, int k, float lx, float ly)
        {
            values[size_t(6 * kN + 10 * anchor + 2 * k)] = lx;
            values[size_t(6 * kN + 10 * anchor + 2 * k + 1)] = ly;
        }
    };

    // Level 0 (stride 8, sizes 10 16 24): the anchor at row r, column c, size s.
    int Level0Anchor(int r, int c, int s) { return (r * 32 + c) * 3 + s; }

    // Owns a grey image for the length of a test. Its content does not matter to the findFaces
    // tests, since their networks give the same output for any input.
    struct Frame
    {
        Frame(int w, int h, int channels = 1) : image(cvCreateImage(cvSize(w, h), IPL_DEPTH_8U, channels))
        {
            cvSet(image, cvScalarAll(128));
        }
        ~Frame() { cvReleaseImage(&image); }
        IplImage* image;
    };

    class FaceFinderTest : public ::testing::Test
    {
    protected:
        void SetUp() override { KalethSDK::TrackerInternalInterface::setPauseMilliseconds(0); }

        // Writes ff.tflite and loads it back by its name without the extension. The function
        // returns a value, so the write can be checked with EXPECT but not with ASSERT. The finder
        // is handed the raw pointer, so the returned data has to outlive it. A second call in the
        // same test overwrites the file.
        std::unique_ptr<QettFaceFinderData> Load(const std::vector<float>& output, const std::vector<uint8_t>& key = {})
        {
            EXPECT_TRUE(FaceCoreTesting::WriteConstantNetwork(folder.file("ff.tflite"), 256, 256, 1, output, key));
            return std::make_unique<QettFaceFinderData>(folder.file("ff"));
        }

        KalethSDK::Testing::TempFolder folder;
    };
}

// Anchors are fractions of the 256-pixel input, stored row by row with the sizes of one cell next
// to each other. Level0Anchor(10, 12, 1) is 997, and its centre is (12.5 x 8, 10.5 x 8) = (100,
// 84): the column gives x, the row gives y.
TEST(FaceFinderAnchors, LayoutOfTheFourLevels)
{
    std::vector<QettFaceFinder::CenteredBox> anchors;
    QettFaceFinder::buildAnchors(anchors);
    ASSERT_EQ(anchors.size(), size_t(kN));
    struct Case
    {
        int index;
        float cx, cy, side;
    } cases[] = {
        {0, 4.0f / 256, 4.0f / 256, 10.0f / 256},
        {Level0Anchor(10, 12, 1), 100.0f / 256, 84.0f / 256, 16.0f / 256},
        {3072, 8.0f / 256, 8.0f / 256, 32.0f / 256},          // level 1 starts
        {3072 + 512, 16.0f / 256, 16.0f / 256, 64.0f / 256},  // level 2 starts
        {3072 + 512 + 128 + 47, 224.0f / 256, 224.0f / 256, 1.0f}, // last: level 3, row 3, column 3, size 256
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.index);
        EXPECT_FLOAT_EQ(anchors[size_t(c.index)].cx, c.cx);
        EXPECT_FLOAT_EQ(anchors[size_t(c.index)].cy, c.cy);
        EXPECT_FLOAT_EQ(anchors[size_t(c.index)].width, c.side);
        EXPECT_FLOAT_EQ(anchors[size_t(c.index)].height, c.side);
    }
}

// The long side becomes 256 and the short side is scaled along, but never below 1. For 640 x 480
// the height is 480 x 256 / 640 = 192 and the offset (256 - 192) / 2 = 32. For 257 x 256 the
// height 255.003 becomes 255, and half of the one free row gives offset 0.
TEST(FaceFinderLetterbox, Geometry)
{
    struct Case
    {
        int w, h, contentW, contentH, xOff, yOff, longSide;
    } cases[] = {
        {256, 256, 256, 256, 0, 0, 256}, {640, 480, 256, 192, 0, 32, 640}, {480, 640, 192, 256, 32, 0, 640},
        {257, 256, 256, 255, 0, 0, 257}, // the offset rounds to 0, one row stays uncovered
        {100000, 1, 256, 1, 0, 127, 100000}, // extreme aspect keeps one content row
        {1, 100000, 1, 256, 127, 0, 100000},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        const QettFaceFinder::Letterbox g = QettFaceFinder::letterboxGeometry(c.w, c.h);
        EXPECT_EQ(g.contentWidth, c.contentW);
        EXPECT_EQ(g.contentHeight, c.contentH);
        EXPECT_EQ(g.xOffset, c.xOff);
        EXPECT_EQ(g.yOffset, c.yOff);
        EXPECT_EQ(g.longSide, c.longSide);
    }
}

TEST(FaceFinderLetterbox, UncoveredRowIsZeroEvenWithOffsetZero)
{
    Frame frame(257, 256);
    cvSet(frame.image, cvScalarAll(200));
    IplImage* input = cvCreateImage(cvSize(256, 256), IPL_DEPTH_8U, 1);
    cvSet(input, cvScalarAll(0xAB)); // stands for whatever the allocation held
    // An offset of 0 does not mean that the content fills the input: row 255 is left over here.
    // letterbox has to clear it, or old bytes of the reused image would reach the network.
    QettFaceFinder::letterbox(frame.image, input, QettFaceFinder::letterboxGeometry(257, 256));
    for (int x = 0; x < 256; ++x)
    {
        ASSERT_EQ(CV_IMAGE_ELEM(input, uchar, 254, x), 200) << x;
        ASSERT_EQ(CV_IMAGE_ELEM(input, uchar, 255, x), 0) << x;
    }
    cvReleaseImage(&input);
}

TEST(FaceFinderLetterbox, BordersOfAWideFrameAreZero)
{
    Frame frame(640, 480);
    cvSet(frame.image, cvScalarAll(90));
    IplImage* input = cvCreateImage(cvSize(256, 256), IPL_DEPTH_8U, 1);
    cvSet(input, cvScalarAll(0xAB));
    QettFaceFinder::letterbox(frame.image, input, QettFaceFinder::letterboxGeometry(640, 480));
    // Content 192 rows high at offset 32 fills rows 32 to 223, so these four reads take the rows
    // on either side of both borders.
    EXPECT_EQ(CV_IMAGE_ELEM(input, uchar, 31, 10), 0);
    EXPECT_EQ(CV_IMAGE_ELEM(input, uchar, 32, 10), 90);
    EXPECT_EQ(CV_IMAGE_ELEM(input, uchar, 223, 10), 90);
    EXPECT_EQ(CV_IMAGE_ELEM(input, uchar, 224, 10), 0);
    cvReleaseImage(&input);
}

// The threshold is 1 minus the sensitivity, held between 0.02 and 1. Sensitivities out of range
// are accepted: 3.0 acts like 0.98 and -2.0 like 0.
TEST(FaceFinderThreshold, FromSensitivity)
{
    EXPECT_FLOAT_EQ(QettFaceFinder::scoreThreshold(0.0f), 1.0f);
    EXPECT_FLOAT_EQ(QettFaceFinder::scoreThreshold(0.95f), 1.0f - 0.95f);
    EXPECT_FLOAT_EQ(QettFaceFinder::scoreThreshold(0.98f), 0.02f);
    EXPECT_FLOAT_EQ(QettFaceFinder::scoreThreshold(3.0f), 0.02f);
    EXPECT_FLOAT_EQ(QettFaceFinder::scoreThreshold(-2.0f), 1.0f);
}

TEST(FaceFinderDetection, IntersectionAndIouUseInclusivePixels)
{
    const Detection a{0, 0, 9, 9, 0.5f, {}};
    const Detection b{5, 5, 14, 14, 0.5f, {}};
    // Both ends belong to a box, so 0 to 9 is 10 pixels. The overlap runs from 5 to 9 in x and y,
    // 5 x 5 = 25, and the union is 100 + 100 - 25 = 175.
    EXPECT_FLOAT_EQ(a.intersection(b), 25.0f);
    EXPECT_FLOAT_EQ(a.iou(b), 25.0f / 175.0f);
    const Detection far{20, 20, 30, 30, 0.5f, {}};
    // For separate boxes both extents come out negative, 9 - 20 + 1 = -10, and their plain product
    // would be +100, so the extents have to be cut to 0 first.
    EXPECT_FLOAT_EQ(a.intersection(far), 0.0f);
    // Size means width here: b is 10 wide and ranks above a box 6 wide and 101 high, although its
    // area is smaller.
    EXPECT_TRUE(Detection::greaterSize(b, Detection{0, 0, 5, 100, 0, {}}));
    EXPECT_TRUE(Detection::greaterConfidence(Detection{0, 0, 1, 1, 0.6f, {}}, a));
}

TEST(FaceFinderSuppression, OverlapAtThresholdIsMergedJustBelowItIsKept)
{
    // Two 10 x 10 boxes sharing 4 rows: IoU 40 / 160 = 0.25 exactly.
    std::vector<Detection> merged = {{0, 0, 9, 9, 0.9f, {}}, {0, 6, 9, 15, 0.8f, {}}};
    QettFaceFinder::nonMaximumSupression(merged, 0.25f);
    ASSERT_EQ(merged.size(), 1u);
    EXPECT_FLOAT_EQ(merged[0].confidence, 0.9f);

    std::vector<Detection> kept = {{0, 0, 9, 9, 0.9f, {}}, {0, 6.0004f, 9, 15, 0.8f, {}}};
    // A top of 6.0004 leaves 3.9996 shared rows, and 39.996 / 160 = 0.249975. This is checked
    // before the call because the suppression changes the list in place.
    ASSERT_LT(kept[0].iou(kept[1]), 0.25f);
    QettFaceFinder::nonMaximumSupression(kept, 0.25f);
    EXPECT_EQ(kept.size(), 2u);
}

TEST(FaceFinderSuppression, GreedyInListOrderWithOriginalPositions)
{
    std::vector<Detection> list = {
        {0, 0, 9, 9, 0.9f, {}},     // kept
        {1, 1, 10, 10, 0.8f, {}},   // overlaps 0: removed
        {50, 50, 59, 59, 0.7f, {}}, // kept
        {51, 50, 60, 59, 0.6f, {}}, // overlaps 2: removed
        {100, 0, 109, 9, 0.5f, {}}, // kept
    };
    // The old entry 42 must be gone afterwards: positions is filled anew with indices into the
    // list as it was passed in, not into the shortened one.
    std::vector<int> positions = {42};
    QettFaceFinder::nonMaximumSupression(list, 0.25f, &positions);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(positions, (std::vector<int>{0, 2, 4}));
    EXPECT_FLOAT_EQ(list[1].x1, 50.0f);
    EXPECT_FLOAT_EQ(list[2].x1, 100.0f);
}

TEST_F(FaceFinderTest, OneAnchorScoredGivesItsBoxExactly)
{
    ScriptedOutput out;
    const int anchor = Level0Anchor(10, 12, 1); // centre (100, 84), side 16
    out.Score(anchor, 0.9f);
    out.Landmark(anchor, 0, 1.0f, -1.0f);
    auto data = Load(out.values);
    ASSERT_TRUE(data->loaded);
    QettFaceFinder finder(data.get());
    ASSERT_TRUE(finder.ready);

    Frame square(256, 256);
    // Two leftover entries show that findFaces replaces the content of the vector instead of
    // adding to it.
    std::vector<Detection> faces = {Detection{}, Detection{}};
    ASSERT_EQ(finder.findFaces(square.image, faces, 0.5f, 0.0f, 1.0f), 1);
    ASSERT_EQ(faces.size(), 1u);
    EXPECT_EQ(finder.anchors().size(), size_t(kN));
    EXPECT_EQ(faces[0].x1, 92.0f);
    EXPECT_EQ(faces[0].y1, 76.0f);
    EXPECT_EQ(faces[0].x2, 108.0f);
    EXPECT_EQ(faces[0].y2, 92.0f);
    EXPECT_EQ(faces[0].confidence, 0.9f);
    // Landmarks stay in input pixels: (0.1 x 16 + 100, -0.1 x 16 + 84) truncated.
    EXPECT_EQ(faces[0].landmarks[0], 101);
    EXPECT_EQ(faces[0].landmarks[1], 82);
    EXPECT_EQ(faces[0].landmarks[2], 100);
    EXPECT_EQ(faces[0].landmarks[3], 84);

    // A 640 x 480 frame: content 256 x 192 at y 32, scale 2.5.
    Frame wide(640, 480);
    ASSERT_EQ(finder.findFaces(wide.image, faces, 0.5f, 0.0f, 1.0f), 1);
    // Input pixels go back to the frame by taking off the offset and multiplying by 640 / 256: x
    // is 92 x 2.5 = 230, y is (76 - 32) x 2.5 = 110. Only the box is mapped, so landmarks[0] is
    // still 101.
    EXPECT_EQ(faces[0].x1, 230.0f);
    EXPECT_EQ(faces[0].y1, 110.0f);
    EXPECT_EQ(faces[0].x2, 270.0f);
    EXPECT_EQ(faces[0].y2, 150.0f);
    EXPECT_EQ(faces[0].landmarks[0], 101);
}

TEST_F(FaceFinderTest, BoxRegressionsMoveAndScaleTheAnchor)
{
    ScriptedOutput out;
    const int shifted = Level0Anchor(10, 12, 1);
    out.Score(shifted, 0.7f);
    out.Box(shifted, 1.0f, -1.0f, 0.0f, 0.0f); // centre moves by (1.6, -1.6) pixels
    const int grown = Level0Anchor(25, 25, 0);   // centre (204, 204), side 10
    out.Score(grown, 0.6f);
    // Sizes go through exp(0.2 x value), so 5 ln 2 doubles the side from 10 to 20. Centre offsets
    // are scaled by 0.1 and the anchor's side instead: 1.0 x 0.1 x 16 = 1.6.
    out.Box(grown, 0.0f, 0.0f, 5.0f * std::log(2.0f), 5.0f * std::log(2.0f)); // side doubles
    auto data = Load(out.values);
    QettFaceFinder finder(data.get());
    Frame square(256, 256);
    std::vector<Detection> faces;
    ASSERT_EQ(finder.findFaces(square.image, faces, 0.5f, 0.0f, 1.0f), 2);
    // Widest first: the doubled anchor (side 20), then the shifted one.
    EXPECT_EQ(faces[0].x1, 194.0f);
    EXPECT_EQ(faces[0].y1, 194.0f);
    EXPECT_EQ(faces[0].x2, 214.0f);
    EXPECT_EQ(faces[0].confidence, 0.6f);
    EXPECT_EQ(faces[1].x1, 94.0f); // centre rint(101.6) = 102, half 8
    EXPECT_EQ(faces[1].y1, 74.0f); // centre rint(82.4) = 82
    EXPECT_EQ(faces[1].x2, 110.0f);
    EXPECT_EQ(faces[1].y2, 90.0f);
}

// Two orders are at work: suppression goes by confidence, the result by width. The side 10 box
// with 0.95 removes the larger side 16 box with 0.9, yet the side 24 box with only 0.8 comes first
// in the output.
TEST_F(FaceFinderTest, OverlappingCandidatesKeepTheMostConfident)
{
    ScriptedOutput out;
    out.Score(Level0Anchor(10, 12, 1), 0.9f);  // side 16
    out.Score(Level0Anchor(10, 12, 0), 0.95f); // side 10, same centre: IoU 121 / 289
    out.Score(Level0Anchor(20, 5, 2), 0.8f);   // far away
    auto data = Load(out.values);
    QettFaceFinder finder(data.get());
    Frame square(256, 256);
    std::vector<Detection> faces;
    ASSERT_EQ(finder.findFaces(square.image, faces, 0.5f, 0.0f, 1.0f), 2);
    EXPECT_EQ(faces[0].confidence, 0.8f); // side 24: widest first
    EXPECT_EQ(faces[1].confidence, 0.95f);
    EXPECT_EQ(faces[1].x2 - faces[1].x1, 10.0f);
}

TEST_F(FaceFinderTest, ThresholdScaleAndRegionFilters)
{
    ScriptedOutput out;
    const int anchor = Level0Anchor(10, 12, 1);
    out.Score(anchor, 0.5f);
    // Anchor 45 of level 3 belongs to cell 15, centre (224, 224). Its box would run from 160 to
    // 288 and is cut at 256, which leaves 96 pixels.
    out.Score(3072 + 512 + 128 + 45, 0.9f); // last cell's 128 anchor, clamped to (160, 160)-(256, 256)
    auto data = Load(out.values);
    QettFaceFinder finder(data.get());
    Frame square(256, 256);
    std::vector<Detection> faces;

    EXPECT_EQ(finder.findFaces(square.image, faces, 0.0f, 0.0f, 1.0f), 0); // threshold 1
    // Score 0.5 is not above threshold 0.5; the clamped box passes.
    ASSERT_EQ(finder.findFaces(square.image, faces, 0.5f, 0.0f, 1.0f), 1);
    EXPECT_EQ(faces[0].x1, 160.0f);
    EXPECT_EQ(faces[0].y1, 160.0f);
    EXPECT_EQ(faces[0].x2, 256.0f);
    EXPECT_EQ(finder.findFaces(square.image, faces, 0.6f, 0.0f, 1.0f), 2);
    // Minimum 0.3 with maximum 0.2: the upper bound becomes 0.3, nothing is strictly between.
    EXPECT_EQ(finder.findFaces(square.image, faces, 0.6f, 0.3f, 0.2f), 0);
    // A maximum above 1 acts as 1; a minimum of 0.5 (128 pixels) rejects both.
    EXPECT_EQ(finder.findFaces(square.image, faces, 0.6f, 0.0f, 7.0f), 2);
    EXPECT_EQ(finder.findFaces(square.image, faces, 0.6f, 0.5f, 1.0f), 0);
    // Region: the small face's centre is (100, 84); on the left edge it is rejected.
    const CvRect onEdge = cvRect(100, 0, 50, 200);
    // The maximum of 0.2, or 51.2 pixels, already removes the large box, so the region decides
    // about the small one alone. A centre must lie strictly inside: x = 100 fails a region
    // starting at 100 and passes one starting at 99. In the second call the large box drops out by
    // its centre, which lies beyond x = 149.
    EXPECT_EQ(finder.findFaces(square.image, faces, 0.6f, 0.0f, 0.2f, &onEdge), 0);
    const CvRect around = cvRect(99, 0, 50, 200);
    ASSERT_EQ(finder.findFaces(square.image, faces, 0.6f, 0.0f, 1.0f, &around), 1);
    EXPECT_EQ(faces[0].x1, 92.0f);
}

TEST_F(FaceFinderTest, FramesItCannotUseGiveNoFaces)
{
    ScriptedOutput out;
    out.Score(Level0Anchor(10, 12, 1), 0.9f);
    auto data = Load(out.values);
    QettFaceFinder finder(data.get());
    std::vector<Detection> faces = {Detection{}};
    EXPECT_EQ(finder.findFaces(nullptr, faces, 0.5f, 0.0f, 1.0f), 0);
    EXPECT_TRUE(faces.empty());
    Frame colour(64, 64, 3);
    EXPECT_EQ(finder.findFaces(colour.image, faces, 0.5f, 0.0f, 1.0f), 0);
    // An extreme aspect ratio still resizes into a one-row content region.
    Frame strip(3000, 1);
    // The content is the single row 127, while the scored box spans input rows 76 to 92, outside
    // it. The tall frame is the same case in x: column 127 against 92 to 108.
    EXPECT_EQ(finder.findFaces(strip.image, faces, 0.5f, 0.0f, 1.0f), 0);
    Frame tall(1, 3000);
    EXPECT_EQ(finder.findFaces(tall.image, faces, 0.5f, 0.0f, 1.0f), 0);
}

TEST_F(FaceFinderTest, ShortNetworkOutputIsRefused)
{
    // 100 floats are far fewer than kOutputCount, so decoding them would read past the end. The
    // data object still exists after the refusal; loaded, and ready on the finder, are what tell.
    auto data = Load(std::vector<float>(100, 0.9f));
    EXPECT_FALSE(data->loaded);
    QettFaceFinder finder(data.get());
    EXPECT_FALSE(finder.ready);
    Frame square(256, 256);
    std::vector<Detection> faces;
    testing::internal::CaptureStderr();
    EXPECT_EQ(finder.findFaces(square.image, faces, 0.99f, 0.0f, 1.0f), 0);
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(faces.empty());
}

TEST_F(FaceFinderTest, ModelKeyIsASettingWithTheBuiltDefault)
{
    // The key setting is static, so a change reaches models loaded later in the process; the reset
    // at the end puts other tests back on the built-in key.
    KalethSDK::ModelKeySetting& setting = QettFaceFinderData::modelKey();
    const KalethSDK::ModelKeySetting::Key builtIn = setting.get();
    EXPECT_EQ(setting.get(), builtIn); // built the same way every time

    ScriptedOutput out;
    out.Score(Level0Anchor(10, 12, 1), 0.9f);
    // A file stored with the built-in key loads just like the plain files of the other tests.
    auto keyed = Load(out.values, std::vector<uint8_t>(builtIn.begin(), builtIn.end()));
    EXPECT_TRUE(keyed->loaded);

    KalethSDK::ModelKeySetting::Key other;
    other.fill(0x5A);
    setting.set(other);
    EXPECT_EQ(setting.get(), other);
    ASSERT_TRUE(FaceCoreTesting::WriteConstantNetwork(folder.file("other.tflite"), 256, 256, 1, out.values,
                                                      std::vector<uint8_t>(other.begin(), other.end())));
    QettFaceFinderData otherData(folder.file("other"));
    EXPECT_TRUE(otherData.loaded);
    setting.reset();
    EXPECT_EQ(setting.get(), builtIn);
}

TEST_F(FaceFinderTest, MissingModelIsFatal)
{
    // The recorder takes the exit request instead of letting the process end, so the constructor
    // returns and its result can be checked: not loaded, no model, and a finder built on it that
    // is not ready and finds nothing.
    FaceCoreTesting::ExitRecorder exits;
    testing::internal::CaptureStderr();
    QettFaceFinderData data(folder.file("absent"));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(FaceCoreTesting::ExitRecorder::Status(), 1);
    EXPECT_FALSE(data.loaded);
    EXPECT_EQ(data.getModel(), nullptr);
    QettFaceFinder finder(&data);
    EXPECT_FALSE(finder.ready);
    Frame square(256, 256);
    std::vector<Detection> faces;
    EXPECT_EQ(finder.findFaces(square.image, faces, 0.5f, 0.0f, 1.0f), 0);
}
} // namespace QettFaceFinderTestsFile
