// The facade's default engine is the face tracking engine's own tracker, and
// the facade's plane size reaches it so that a frame larger than its buffer
// is refused before any pixel is read.

#include "FaceBridge/Tracker/KalethEngine.h"
#include "FaceCore/Tracker/FaceData.h"
#include "FaceCore/Tracker/TrackerInternalInterface.h"

#include <gtest/gtest.h>

#include <vector>

using namespace lmc;

TEST(KalethEngine, DefaultFactoryMakesTheOwnTracker)
{
    KalethSDK::TrackerInternalInterface::setPauseMilliseconds(0);
    const TrackerFactory factory = DefaultTrackerFactory();
    ASSERT_TRUE(factory);
    std::unique_ptr<ITrackerEngine> engine = factory("absent/tracker.cfg");
    ASSERT_NE(dynamic_cast<KalethEngine*>(engine.get()), nullptr);
    engine->stop();
    engine->reset();
}

TEST(KalethEngine, BufferTooSmallForTheFrameIsRefused)
{
    KalethEngine engine("absent/tracker.cfg");
    const std::vector<char> pixels(4 * 8 * 6 - 1, 0);
    KalethSDK::FaceData face;
    // One byte short of an 8 x 6 RGBA frame, and a stride shorter than a row.
    const int* statuses =
        engine.trackBuffer(8, 6, pixels.data(), pixels.size(), &face, KalethSDK::KalethTracker::RGBA, 0, 0, -1, 1);
    ASSERT_NE(statuses, nullptr);
    EXPECT_EQ(statuses[0], 0);
    EXPECT_FALSE(engine.tracker.geometryReady);
    statuses = engine.trackBuffer(8, 6, pixels.data(), 4096, &face, KalethSDK::KalethTracker::RGBA, 0, 31, -1, 1);
    EXPECT_EQ(statuses[0], 0);
    EXPECT_EQ(engine.tracker.faceCount, 0);
    EXPECT_FALSE(face.dataInitialized);
}
