// The tracker core's decisions: quality thresholds by state, the overlap that
// keeps slots apart, the choice among the finder's detections, and the
// process-wide search settings.

#include "FaceCore/Base/FDP.h"
#include "FaceCore/Tracker/QettTrackerCore.h"
#include "FaceCore/Base/TrackerInternalInterface.h"
#include "FaceCore/TestSupport/QettTrackerCoreTestAccess.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace QettTrackerCoreTestsFile
{

using KalethSDK::QettTrackerCore;
using Detection = QettTrackerCore::Detection;

namespace
{
    // Every detection gets the same confidence, so the tests below can tell candidates apart only
    // by their corners and their place in the list.
    Detection Make(float x1, float y1, float x2, float y2)
    {
        Detection d{};
        d.x1 = x1;
        d.y1 = y1;
        d.x2 = x2;
        d.y2 = y2;
        d.confidence = 0.9f;
        return d;
    }

    // Restores the process-wide settings other tests rely on.
    class SearchSettings : public ::testing::Test
    {
    protected:
        // The settings are static members, so a value set in one test would leak into the next.
        // They are read before each test and written back in TearDown, which runs even when an
        // assertion fails.
        void SetUp() override
        {
            m_Min = QettTrackerCore::minFaceScale();
            m_Max = QettTrackerCore::maxFaceScale();
            m_Sensitivity = QettTrackerCore::faceDetectorSensitivity();
        }
        void TearDown() override
        {
            QettTrackerCore::setFaceScaleSearchRange(m_Min, m_Max);
            QettTrackerCore::setFaceDetectorSensitivity(m_Sensitivity);
        }
        float m_Min = 0, m_Max = 0, m_Sensitivity = 0;
    };
}

TEST(QettTrackerCore, QualityThresholdsDependOnTheState)
{
    // The limit itself is refused: 0.38 fails in states 0 and 1, 0.22 fails in state 2. A quality
    // of 0.23 passes in state 2 but not in state 0, so the state really selects the limit. NaN has
    // to be refused too, which a check written as "not below the limit" would get wrong.
    struct Case
    {
        int state;
        float quality;
        bool accepted;
    } cases[] = {
        {0, 0.38f, false}, {0, 0.3801f, true}, {1, 0.38f, false}, {1, 0.39f, true},
        {2, 0.22f, false}, {2, 0.23f, true},   {0, 0.23f, false}, {2, std::nanf(""), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QettTrackerCore::qualityAccepted(c.state, c.quality), c.accepted) << c.state << " " << c.quality;
}

TEST(QettTrackerCore, OverlapOfExactlyOneTenthIsAcceptedAboveIsRefused)
{
    // Boxes are measured with inclusive pixel edges: (0, 0, 9, 9) covers 100
    // pixels, (0, 0, 0, 9) ten of them.
    const CvRect face = cvRect(0, 0, 9, 9);
    const CvRect tenth = cvRect(0, 0, 0, 9);
    // The narrow box lies inside the other, so the shared area is its own 10 pixels and the union
    // is 100: 10 / 100 = 0.1.
    EXPECT_FLOAT_EQ(QettTrackerCore::overlap(face, tenth), 0.1f);
    EXPECT_FALSE(QettTrackerCore::overlapsAny(face, {tenth}));

    // 11 x 91 = 1001 of 10000 pixels: 0.1001.
    const CvRect large = cvRect(0, 0, 99, 99);
    const CvRect slightlyMore = cvRect(0, 0, 10, 90);
    EXPECT_NEAR(QettTrackerCore::overlap(large, slightlyMore), 0.1001f, 1e-6f);
    // The distant box comes first, so the check must go on past an entry that does not overlap.
    EXPECT_TRUE(QettTrackerCore::overlapsAny(large, {cvRect(500, 500, 10, 10), slightlyMore}));
    EXPECT_FALSE(QettTrackerCore::overlapsAny(large, {}));
}

TEST(QettTrackerCore, SearchSkipsDetectionsOverlappingOtherSlots)
{
    // The first detection coincides with one taken box, and the third shares 12 to 30 on both axes
    // with the other. Both ends of the list go and the middle one must survive.
    std::vector<Detection> found = {Make(100, 100, 200, 200), Make(300.7f, 50.2f, 380.9f, 130), Make(10, 10, 30, 30)};
    QettTrackerCore::removeOverlapping(found, {cvRect(100, 100, 100, 100), cvRect(12, 12, 20, 20)});
    ASSERT_EQ(found.size(), 1u);
    // The first remaining detection gives the box: corner and side truncated.
    const CvRect box = QettTrackerCore::detectionBox(found.front());
    EXPECT_EQ(box.x, 300);
    EXPECT_EQ(box.y, 50);
    EXPECT_EQ(box.width, 80);
    // The vertical span is 130 - 50.2 = 79.8, so truncating that difference by itself would give
    // 79 and fail here.
    EXPECT_EQ(box.height, 80);

    std::vector<Detection> none = {Make(0, 0, 50, 50)};
    QettTrackerCore::removeOverlapping(none, {cvRect(0, 0, 50, 50)});
    EXPECT_TRUE(none.empty());
}

TEST(QettTrackerCore, RedetectionTakesTheBestOverlapEarlierWinningTies)
{
    const CvRect last = cvRect(100, 100, 100, 100);
    const std::vector<Detection> list = {Make(400, 400, 450, 450), Make(110, 100, 210, 200), Make(110, 100, 210, 200),
                                         Make(90, 100, 190, 200)};
    // Entries 1, 2 and 3 are each shifted by 10 pixels and tie at 91 / 111, about 0.82. Index 1
    // wins because a later candidate must be strictly better; accepting equals would return 3.
    EXPECT_EQ(QettTrackerCore::bestRedetection(list, last), 1);
    // Nothing overlapping by more than 0.1, or nothing at all: no face.
    EXPECT_EQ(QettTrackerCore::bestRedetection({Make(400, 400, 450, 450)}, last), -1);
    EXPECT_EQ(QettTrackerCore::bestRedetection({}, last), -1);
}

TEST_F(SearchSettings, SensitivityIsClampedScalesAreStoredAsGiven)
{
    // Were NaN stored as given, the comparison below would fail, since NaN equals nothing, not
    // even itself.
    const struct
    {
        float given, stored;
    } cases[] = {{-1.0f, 0.0f}, {0.0f, 0.0f}, {0.4f, 0.4f}, {1.0f, 1.0f}, {2.0f, 1.0f}, {std::nanf(""), 0.0f}};
    for (const auto& c : cases)
    {
        QettTrackerCore::setFaceDetectorSensitivity(c.given);
        EXPECT_EQ(QettTrackerCore::faceDetectorSensitivity(), c.stored) << c.given;
    }
    // Both values lie outside 0 to 1 and must come back unchanged. They stay in force for the
    // whole process until TearDown.
    QettTrackerCore::setFaceScaleSearchRange(-0.5f, 7.0f);
    EXPECT_EQ(QettTrackerCore::minFaceScale(), -0.5f);
    EXPECT_EQ(QettTrackerCore::maxFaceScale(), 7.0f);
}

TEST(QettTrackerCore, WithoutDetectorDataNothingIsFound)
{
    KalethSDK::TrackerInternalInterface::setPauseMilliseconds(0);
    QettTrackerCore core(nullptr);
    IplImage* frame = cvCreateImage(cvSize(64, 48), IPL_DEPTH_8U, 1);
    cvSet(frame, cvScalarAll(128));
    KalethSDK::FDP points;
    float mask = -1.0f;
    EXPECT_EQ(core.getTrackingPoints(frame, &points, &mask, {}), 0);
    EXPECT_EQ(KalethSDK::QettTrackerCoreTestAccess(core).state(), QettTrackerCore::STATE_SEARCHING);
    // A core without a face reports -1 rather than 0 for box and scale, so callers must test for
    // it before using either as a size.
    const CvRect box = core.getFaceBoundingBox();
    EXPECT_EQ(box.x, -1);
    EXPECT_EQ(box.width, -1);
    EXPECT_EQ(core.getFaceScale(), -1);
    EXPECT_FALSE(core.refineEars());
    cvReleaseImage(&frame);
}
} // namespace QettTrackerCoreTestsFile
