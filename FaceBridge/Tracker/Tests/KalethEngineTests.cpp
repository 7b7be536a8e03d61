// The facade's default engine is the face tracking engine's own tracker, and
// the facade's plane size reaches it so that a frame larger than its buffer
// is refused before any pixel is read. The engine is built on a folder that
// does not exist: every test records the fatal set-up report instead of
// letting it end the test binary.

#include "FaceBridge/Tracker/KalethEngine.h"
#include "FaceCore/TestSupport/ExitRecorder.h"
#include "FaceCore/TestSupport/KalethTrackerTestAccess.h"
#include "FaceCore/Base/Common.h"
#include "FaceCore/Base/FaceData.h"
#include "FaceCore/Base/TrackerInternalInterface.h"

#include <gtest/gtest.h>

#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace KalethEngineTestsFile
{

using namespace lmc;

namespace
{
    using FaceCoreTesting::ExitRecorder;

    class KalethEngineTest : public ::testing::Test
    {
    protected:
        void SetUp() override { KalethSDK::TrackerInternalInterface::setPauseMilliseconds(0); }

        ExitRecorder exits;
    };
}

TEST_F(KalethEngineTest, DefaultFactoryMakesTheOwnTracker)
{
    const TrackerFactory factory = DefaultTrackerFactory();
    ASSERT_TRUE(factory);
    std::unique_ptr<ITrackerEngine> engine = factory("absent/tracker.cfg");
    ASSERT_NE(dynamic_cast<KalethEngine*>(engine.get()), nullptr);
    engine->stop();
    engine->reset();
    EXPECT_EQ(ExitRecorder::Status(), ExitRecorder::kNoExit);

    // A valid frame sets the tracker up: the detector data is missing, a
    // fatal report with a failure status, and nothing tracks.
    const std::vector<char> pixels(4 * 8 * 6, 0);
    KalethSDK::FaceData face;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int* statuses = engine->trackBuffer(8, 6, pixels.data(), pixels.size(), &face, KalethSDK::KalethTracker::RGBA,
                                              0, 0, -1, 1);
    testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(ExitRecorder::Status(), KalethSDK::Common::kFatalExitStatus);
    ASSERT_NE(statuses, nullptr);
    EXPECT_EQ(statuses[0], 0);
}

TEST_F(KalethEngineTest, BufferTooSmallForTheFrameIsRefused)
{
    KalethEngine engine("absent/tracker.cfg");
    const std::vector<char> pixels(4 * 8 * 6 - 1, 0);
    KalethSDK::FaceData face;
    // One byte short of an 8 x 6 RGBA frame, and a stride shorter than a row.
    const int* statuses =
        engine.trackBuffer(8, 6, pixels.data(), pixels.size(), &face, KalethSDK::KalethTracker::RGBA, 0, 0, -1, 1);
    ASSERT_NE(statuses, nullptr);
    EXPECT_EQ(statuses[0], 0);
    EXPECT_FALSE(KalethSDK::KalethTrackerTestAccess(engine.tracker).geometryReady());
    statuses = engine.trackBuffer(8, 6, pixels.data(), 4096, &face, KalethSDK::KalethTracker::RGBA, 0, 31, -1, 1);
    EXPECT_EQ(statuses[0], 0);
    EXPECT_EQ(KalethSDK::KalethTrackerTestAccess(engine.tracker).faceCount(), 0);
    EXPECT_FALSE(face.dataInitialized);
    // Refused before any set-up: no fatal report either.
    EXPECT_EQ(ExitRecorder::Status(), ExitRecorder::kNoExit);
}
} // namespace KalethEngineTestsFile
