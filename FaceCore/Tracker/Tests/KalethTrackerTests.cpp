// The whole tracker on a fixture data folder whose tiny networks respond to
// the frame: a bright face is found and tracked, a dark frame loses it. Set-up
// and reload rules, the slot schedule (with scripted cores), invalid frames,
// time stamps, frame formats, and reset and stop from another thread.

#include "FaceCore/Detection/KalethDetector.h"
#include "FaceCore/Detection/Tests/NetworkFixtures.h"
#include "FaceCore/Model/Candide3Model.h"
#include "FaceCore/Model/Tests/TempFolder.h"
#include "FaceCore/Base/Common.h"
#include "FaceCore/Base/FaceData.h"
#include "FaceCore/Base/KalethConfiguration.h"
#include "FaceCore/Tracker/KalethTracker.h"
#include "FaceCore/Tracker/QettTrackerCore.h"
#include "FaceCore/Tracker/Tests/ScriptedTrackerCore.h"
#include "FaceCore/Base/TrackerInternalInterface.h"
#include "FaceCore/Base/Utilities.h"
#include "FaceCore/TestSupport/KalethTrackerTestAccess.h"
#include "FaceCore/TestSupport/QettTrackerCoreTestAccess.h"
#include "FaceCore/TestSupport/TrackerFixtures.h"

#include <opencv2/imgproc/imgproc_c.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace KalethTrackerTestsFile
{

using namespace KalethSDK;
using KalethSDK::Testing::ScriptedTrackerCore;
using TrackerFixtures::Frame;

namespace
{
    constexpr int kWidth = 320;
    constexpr int kHeight = 240;

    class TrackerTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            TrackerInternalInterface::setPauseMilliseconds(0);
            m_PreviousBundle = Utilities::dataBundle();
            Utilities::setDataBundle(m_Folder.path());
        }
        void TearDown() override { Utilities::setDataBundle(m_PreviousBundle); }

        void Write(const TrackerFixtures::Options& options)
        {
            std::string error;
            ASSERT_TRUE(TrackerFixtures::WriteDataFolder(m_Folder.path(), options, nullptr, &error)) << error;
        }

        std::unique_ptr<KalethTracker> Make() { return std::make_unique<KalethTracker>("tracker.cfg"); }

        static Frame FaceFrame(bool present, int format = KalethSDK::KalethTracker::BGR, int faces = 1, int width = kWidth,
                               int height = kHeight)
        {
            return TrackerFixtures::MakeFrame(width, height, format, faces, std::vector<bool>(std::size_t(faces), present));
        }

        static const int* Track(KalethTracker& tracker, const Frame& frame, FaceData* faces, int maxFaces,
                                std::int64_t timeStamp = -1, int widthStep = -2)
        {
            return tracker.track(frame.width, frame.height, reinterpret_cast<const char*>(frame.data()), faces,
                                 frame.format, 0, widthStep == -2 ? frame.widthStep : widthStep, timeStamp, maxFaces,
                                 frame.pixels.size());
        }

        void Remove(const std::string& relative) { std::filesystem::remove(m_Folder.file(relative)); }

        KalethSDK::Testing::TempFolder m_Folder;
        std::string m_PreviousBundle;
    };

    KalethTrackerTestAccess Access(KalethTracker& tracker) { return KalethTrackerTestAccess(tracker); }

    // Replaces every slot's core by a scripted one (slots without face
    // models publish the core's points).
    std::vector<ScriptedTrackerCore*> ScriptCores(KalethTracker& tracker)
    {
        std::vector<ScriptedTrackerCore*> cores;
        KalethTrackerTestAccess access(tracker);
        for (int i = 0; i < access.faceCount(); ++i)
        {
            auto* core = new ScriptedTrackerCore();
            core->box = cvRect(10 + 100 * i, 20, 80, 80);
            core->found.setFPPos(2, 1, 0.5f, 0.5f, -1.0f);
            core->found.setFPQuality(2, 1, 0.9f);
            access.slot(i)->core.reset(core);
            cores.push_back(core);
        }
        return cores;
    }
}

TEST_F(TrackerTest, StatusSequenceOverASyntheticClip)
{
    TrackerFixtures::Options options;
    options.recoveryTimeout = 200.0f;
    Write(options);
    auto tracker = Make();
    // absent 0-2, present 3-9, absent 10-24, present 25-29
    const TrackerFixtures::Clip clip = TrackerFixtures::AppearDisappearClip(30, 3, 10, 15);
    std::vector<int> statuses;
    FaceData record;
    for (std::size_t i = 0; i < clip.size(); ++i)
    {
        const Frame frame = TrackerFixtures::MakeFrame(kWidth, kHeight, KalethSDK::KalethTracker::BGR, 1, clip[i]);
        statuses.push_back(Track(*tracker, frame, &record, 1, std::int64_t(i) * 33)[0]);
        if (statuses.back() == OK)
        {
            const TrackerFixtures::FaceBox box = TrackerFixtures::FaceBoxInFrame(0, 1, kWidth, kHeight);
            EXPECT_NEAR(record.faceBoundingBox.x + record.faceBoundingBox.width * 0.5f, box.centreX(), box.side * 0.2f);
            EXPECT_EQ(record.faceScale, record.faceBoundingBox.width);
            ASSERT_NE(record.featurePoints2D, nullptr);
            EXPECT_TRUE(record.featurePoints2D->FPIsDefined(2, 1));
            EXPECT_GT(record.faceModelVertexCount, 0);
            EXPECT_EQ(record.timeStamp, std::int64_t(i) * 33);
        }
    }
    std::string seen;
    for (int s : statuses)
        seen += char('0' + s);
    // Searching while absent, tracked once the face appears, recovering for
    // 200 ms after the loss (the timer starts one frame late), searching
    // again, and tracked when the face is back.
    EXPECT_EQ(seen.substr(0, 3), "333") << seen;
    EXPECT_EQ(seen.substr(4, 6), "111111") << seen;
    EXPECT_EQ(seen.substr(10, 8), "22222222") << seen;
    EXPECT_EQ(seen.substr(18, 7), "3333333") << seen;
    EXPECT_EQ(seen.substr(26), "1111") << seen;

    // An invalid frame turns every slot off.
    const int* off = tracker->track(kWidth, kHeight, nullptr, &record, KalethSDK::KalethTracker::BGR, 0, 0, -1, 1);
    EXPECT_EQ(off[0], OFF);
}

TEST_F(TrackerTest, ConfigurationChangesAreAppliedByTheirMask)
{
    Write(TrackerFixtures::Options());
    auto tracker = Make();
    FaceData record;
    Track(*tracker, FaceFrame(true), &record, 1, 0);
    Track(*tracker, FaceFrame(true), &record, 1, 33);
    KalethDetector* detector = Access(*tracker).detector();
    const void* detectorData = detector->faceDetectorData();
    KalethTrackerInternal* slot = Access(*tracker).slot(0);
    Candide3Model* pose = Access(*tracker).poseModel();

    Access(*tracker).editPendingConfiguration([](KalethConfiguration& pending) {
        pending.camera_focus = 5.0f;
        pending.recovery_timeout = 1234.5f;
        cvSet(pending.smoothing_factors, cvScalarAll(2.0));
        pending.changes = 0x0008 | 0x0010 | 0x0020;
    });
    Track(*tracker, FaceFrame(true), &record, 1, 66);
    EXPECT_EQ(Access(*tracker).changeMask(), 0x0038);
    // Nothing of the detector or the loaded models was touched.
    EXPECT_EQ(Access(*tracker).detector(), detector);
    EXPECT_EQ(detector->faceDetectorData(), detectorData);
    EXPECT_EQ(Access(*tracker).poseModel(), pose);
    EXPECT_EQ(Access(*tracker).slot(0), slot);
    EXPECT_EQ(pose->cameraFocus, 5.0f);
    EXPECT_EQ(slot->poseModel->cameraFocus, 5.0f);
    EXPECT_EQ(record.cameraFocus, 5.0f);
    EXPECT_EQ(slot->recoveryTimeout, 1234);
    EXPECT_EQ(Access(*tracker).smoothingFactors()->data.fl[3], 2.0f);
    // The pending mask is consumed: the next frame changes nothing.
    Track(*tracker, FaceFrame(true), &record, 1, 99);
    EXPECT_EQ(Access(*tracker).changeMask(), 0);
    EXPECT_EQ(Access(*tracker).slot(0)->status, OK);
}

TEST_F(TrackerTest, DifferentFaceCountReloadsEverythingDifferentSizeOnlyRestarts)
{
    Write(TrackerFixtures::Options());
    auto tracker = Make();
    Track(*tracker, FaceFrame(true), nullptr, 1);
    ASSERT_NE(Access(*tracker).poseModel(), nullptr);
    KalethDetector* detector = Access(*tracker).detector();
    Candide3Model* pose = Access(*tracker).poseModel();

    // Without its model file a reload would lose the face model.
    Remove("face.wfm");
    const Frame larger = FaceFrame(false, KalethSDK::KalethTracker::BGR, 1, 400, 300);
    const int* statuses = Track(*tracker, larger, nullptr, 3);
    ASSERT_EQ(Access(*tracker).changeMask(), -1);
    EXPECT_EQ(Access(*tracker).faceCount(), 3);
    EXPECT_EQ(Access(*tracker).poseModel(), nullptr);
    EXPECT_FALSE(Access(*tracker).slot(0)->fittingEnabled);
    // Three slots, none tracking: only the lowest searches.
    EXPECT_EQ(statuses[0], INIT);
    EXPECT_EQ(statuses[1], OFF);
    EXPECT_EQ(statuses[2], OFF);

    // Put the model back, reload, then change only the frame size: detector
    // and models stay although the files are gone.
    Write(TrackerFixtures::Options());
    tracker->reset();
    Track(*tracker, FaceFrame(true), nullptr, 3);
    detector = Access(*tracker).detector();
    pose = Access(*tracker).poseModel();
    ASSERT_NE(pose, nullptr);
    Remove("face.wfm");
    Remove("detector/ff.tflite");
    FaceCoreTesting::ExitRecorder exits;
    statuses = Track(*tracker, larger, nullptr, 3);
    EXPECT_EQ(Access(*tracker).changeMask(), 0x1000);
    EXPECT_EQ(Access(*tracker).detector(), detector);
    EXPECT_EQ(Access(*tracker).poseModel(), pose);
    EXPECT_EQ(FaceCoreTesting::ExitRecorder::Status(), -1000);
    EXPECT_EQ(statuses[0], INIT);
    EXPECT_EQ(statuses[1], OFF);

    // The same size with another face count reloads the detector data too,
    // which is now missing: a fatal report with a failure status.
    statuses = Track(*tracker, larger, nullptr, 2);
    EXPECT_EQ(FaceCoreTesting::ExitRecorder::Status(), Common::kFatalExitStatus);
    EXPECT_EQ(statuses[0], OFF);
    EXPECT_FALSE(Access(*tracker).active());
}

TEST_F(TrackerTest, MaxFacesIsClampedAndInvalidFramesForgetTheSetUp)
{
    Write(TrackerFixtures::Options());
    auto tracker = Make();
    const Frame frame = FaceFrame(false);
    const struct
    {
        int asked, used;
    } counts[] = {{0, 1}, {-1, 1}, {25, 20}, {20, 20}, {1, 1}};
    for (const auto& c : counts)
    {
        Track(*tracker, frame, nullptr, c.asked);
        EXPECT_EQ(Access(*tracker).faceCount(), c.used) << c.asked;
    }
    // -1 after 0: the same count, so no reload.
    Track(*tracker, frame, nullptr, 0);
    Track(*tracker, frame, nullptr, -1);
    EXPECT_EQ(Access(*tracker).changeMask(), 0);

    const char* pixels = reinterpret_cast<const char*>(frame.data());
    const struct
    {
        int width, height, format;
        const char* data;
        int widthStep;
        std::size_t size;
    } invalid[] = {
        {kWidth, kHeight, 5, pixels, 0, frame.pixels.size()},
        {kWidth, kHeight, -1, pixels, 0, frame.pixels.size()},
        {kWidth, kHeight, KalethSDK::KalethTracker::BGR, nullptr, 0, frame.pixels.size()},
        {0, kHeight, KalethSDK::KalethTracker::BGR, pixels, 0, frame.pixels.size()},
        {kWidth, 0, KalethSDK::KalethTracker::BGR, pixels, 0, frame.pixels.size()},
        // rows shorter than a row of pixels
        {kWidth, kHeight, KalethSDK::KalethTracker::BGR, pixels, 3 * kWidth - 1, frame.pixels.size()},
        // the last row runs past the buffer
        {kWidth, kHeight, KalethSDK::KalethTracker::BGR, pixels, frame.widthStep, frame.pixels.size() - 1},
        // width x height x channels beyond int
        {40000, 40000, KalethSDK::KalethTracker::RGBA, pixels, 0, KalethTracker::kUnknownBufferSize},
        {1 << 30, 1, KalethSDK::KalethTracker::RGBA, pixels, 0, KalethTracker::kUnknownBufferSize},
        // rows that fit int, but not once padded to whole words
        {1, 600'000'000, KalethSDK::KalethTracker::RGB, pixels, 0, KalethTracker::kUnknownBufferSize},
    };
    for (const auto& f : invalid)
    {
        Track(*tracker, frame, nullptr, 2);
        ASSERT_TRUE(Access(*tracker).geometryReady());
        const int* statuses =
            tracker->track(f.width, f.height, f.data, nullptr, f.format, 0, f.widthStep, -1, 2, f.size);
        for (int i = 0; i < KalethTracker::kMaxFaces; ++i)
            ASSERT_EQ(statuses[i], OFF) << f.width << " " << f.format << " " << i;
        EXPECT_FALSE(Access(*tracker).geometryReady());
        EXPECT_EQ(Access(*tracker).faceCount(), 0);
        // The next valid frame sets everything up again.
        Track(*tracker, frame, nullptr, 2);
        EXPECT_EQ(Access(*tracker).changeMask(), -1);
    }
}

TEST_F(TrackerTest, SlotScheduleAndAFailingSlot)
{
    TrackerFixtures::Options options;
    options.faceModel = false;
    Write(options);
    auto tracker = Make();
    FaceData records[3];
    Track(*tracker, FaceFrame(false), records, 3, 0);
    ASSERT_EQ(Access(*tracker).faceCount(), 3);
    std::vector<ScriptedTrackerCore*> cores = ScriptCores(*tracker);
    using A = ScriptedTrackerCore::Answer;
    const struct
    {
        A answers[3];
        int statuses[3];
        int calls[3];
    } frames[] = {
        // only the lowest slot not tracking searches
        {{A::FOUND, A::LOST, A::LOST}, {OK, OFF, OFF}, {1, 0, 0}},
        {{A::FOUND, A::FOUND, A::LOST}, {OK, OK, OFF}, {2, 1, 0}},
        {{A::LOST, A::LOST, A::LOST}, {RECOVERING, RECOVERING, INIT}, {3, 2, 1}},
        // slot 1 recovers but slot 0 is the one searching: 1 and 2 wait
        {{A::LOST, A::FOUND, A::FOUND}, {RECOVERING, RECOVERING, INIT}, {4, 2, 1}},
        {{A::FOUND, A::LOST, A::LOST}, {OK, RECOVERING, INIT}, {5, 2, 1}},
        // an exception costs that slot its face, not the others theirs
        {{A::THROW, A::FOUND, A::LOST}, {OFF, OK, INIT}, {6, 3, 1}},
        {{A::LOST, A::FOUND, A::LOST}, {INIT, OK, INIT}, {7, 4, 1}},
    };
    std::int64_t time = 33;
    for (const auto& f : frames)
    {
        for (int i = 0; i < 3; ++i)
            cores[std::size_t(i)]->script = {f.answers[i]};
        const int* statuses = Track(*tracker, FaceFrame(false), records, 3, time);
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_EQ(statuses[i], f.statuses[i]) << "time " << time << " slot " << i;
            EXPECT_EQ(cores[std::size_t(i)]->calls, f.calls[i]) << "time " << time << " slot " << i;
            cores[std::size_t(i)]->script.clear();
        }
        if (time == 66)
        {
            // While slot 0 tracks, slot 1 is told where that face is.
            ASSERT_EQ(cores[1]->lastOthers.size(), 1u);
            EXPECT_EQ(cores[1]->lastOthers[0].x, 10);
        }
        time += 33;
    }
    EXPECT_EQ(records[1].faceBoundingBox.x, 110);
    EXPECT_EQ(records[1].timeStamp, time - 33);
}

TEST_F(TrackerTest, TimeStampsFormatsAndNullRecords)
{
    Write(TrackerFixtures::Options());
    auto tracker = Make();
    FaceData record;
    // The tracker's own clock: milliseconds since the set-up.
    Track(*tracker, FaceFrame(true), &record, 1, -1);
    EXPECT_GE(record.timeStamp, 0);
    EXPECT_LT(record.timeStamp, 60000);
    // The first frame's rate comes from a ring still at zero.
    EXPECT_TRUE(record.frameRate == 1.0f || std::fabs(record.frameRate * std::round(10000.0f / record.frameRate) - 10000.0f) < 1.0f)
        << record.frameRate;
    const std::int64_t given = 9'000'000'000'001;
    Track(*tracker, FaceFrame(true), &record, 1, given);
    EXPECT_EQ(record.timeStamp, given);

    // RGBA with widthStep 0: rows of 4 x width bytes. The grey frame is the
    // conversion of the whole frame.
    const Frame rgba = FaceFrame(true, KalethSDK::KalethTracker::RGBA);
    ASSERT_EQ(rgba.widthStep, 4 * kWidth);
    Track(*tracker, rgba, nullptr, 1, 0, 0);
    const int* statuses = Track(*tracker, rgba, nullptr, 1, 33, 0);
    EXPECT_EQ(statuses[0], OK);
    IplImage* header = cvCreateImageHeader(cvSize(kWidth, kHeight), IPL_DEPTH_8U, 4);
    cvSetData(header, const_cast<std::uint8_t*>(rgba.data()), 4 * kWidth);
    IplImage* expected = cvCreateImage(cvSize(kWidth, kHeight), IPL_DEPTH_8U, 1);
    cvCvtColor(header, expected, CV_RGBA2GRAY);
    EXPECT_EQ(cvNorm(expected, Access(*tracker).grayFrame(), CV_L1), 0.0);
    cvReleaseImage(&expected);
    cvReleaseImageHeader(&header);

    // A padded stride is honoured.
    Frame padded = rgba;
    const int stride = 4 * kWidth + 12;
    padded.pixels.assign(std::size_t(stride) * kHeight, 0);
    for (int y = 0; y < kHeight; ++y)
        std::copy_n(rgba.data() + std::size_t(y) * rgba.widthStep, 4 * kWidth, padded.pixels.data() + std::size_t(y) * stride);
    padded.widthStep = stride;
    statuses = Track(*tracker, padded, &record, 1, 66);
    EXPECT_EQ(statuses[0], OK);

    // No records: statuses are computed all the same.
    statuses = Track(*tracker, rgba, nullptr, 1, 99, 0);
    EXPECT_EQ(statuses[0], OK);
}

TEST_F(TrackerTest, FrameRateNeverDividesByZero)
{
    Write(TrackerFixtures::Options());
    auto tracker = Make();
    // Ten clock steps fit in one millisecond.
    const Frame tiny = FaceFrame(false, KalethSDK::KalethTracker::LUMINANCE, 1, 16, 16);
    ASSERT_FALSE(tiny.pixels.empty());
    Track(*tracker, tiny, nullptr, 1);
    bool sawZeroSpan = false;
    for (int attempt = 0; attempt < 50 && !sawZeroSpan; ++attempt)
    {
        // Ten frames within one millisecond, 100 ms after the set-up: the
        // tenth has no span to divide by.
        Access(*tracker).moveStartBack(100);
        Access(*tracker).tickClock(true);
        for (int i = 0; i < KalethTracker::kFrameTimeCount; ++i)
        {
            Access(*tracker).tickClock(false);
            ASSERT_TRUE(std::isfinite(Access(*tracker).frameRate()));
            ASSERT_GT(Access(*tracker).frameRate(), 0.0f);
        }
        sawZeroSpan = Access(*tracker).frameRate() == 1.0f;
    }
    EXPECT_TRUE(sawZeroSpan);
}

TEST_F(TrackerTest, StopOnANeverTrackedTrackerDoesNothingAndStopForcesAReload)
{
    Write(TrackerFixtures::Options());
    auto tracker = Make();
    tracker->stop();
    tracker->reset();
    EXPECT_FALSE(Access(*tracker).active());
    EXPECT_EQ(Access(*tracker).faceCount(), 0);
    Track(*tracker, FaceFrame(true), nullptr, 1, 0);
    EXPECT_EQ(Track(*tracker, FaceFrame(true), nullptr, 1, 33)[0], OK);
    tracker->stop();
    EXPECT_FALSE(Access(*tracker).active());
    EXPECT_FALSE(Access(*tracker).geometryReady());
    EXPECT_EQ(Access(*tracker).faceCount(), 0);
    Track(*tracker, FaceFrame(true), nullptr, 1, 66);
    EXPECT_EQ(Access(*tracker).changeMask(), -1);
}

TEST_F(TrackerTest, ResetAndStopFromAnotherThreadWhileTracking)
{
    TrackerFixtures::Options options;
    options.faceCount = 2;
    Write(options);
    auto tracker = Make();
    const Frame frame = FaceFrame(true, KalethSDK::KalethTracker::BGR, 2);
    std::atomic<bool> done{false};
    std::atomic<int> frames{0};
    std::thread worker([&] {
        FaceData records[2];
        for (int i = 0; i < 20; ++i)
        {
            const int* statuses = Track(*tracker, frame, records, 2, std::int64_t(i) * 33);
            for (int s = 0; s < 2; ++s)
                ASSERT_TRUE(statuses[s] >= OFF && statuses[s] <= INIT);
            ++frames;
        }
        done = true;
    });
    int calls = 0;
    while (!done)
    {
        if (frames.load() > calls)
        {
            (calls % 2 == 0) ? tracker->reset() : tracker->stop();
            ++calls;
        }
        std::this_thread::yield();
    }
    worker.join();
    EXPECT_GT(calls, 0);
    // Still usable afterwards.
    Track(*tracker, frame, nullptr, 2, 5000);
    EXPECT_EQ(Track(*tracker, frame, nullptr, 2, 5033)[0], OK);
}

TEST_F(TrackerTest, CoreKeepsItsBoxForOneFrameOfGraceAndSkipsFacesOfOtherSlots)
{
    TrackerFixtures::Options options;
    options.faceModel = false;
    options.faceCount = 2;
    Write(options);
    auto tracker = Make();
    const Frame faces = FaceFrame(true, KalethSDK::KalethTracker::BGR, 2);
    const Frame dark = FaceFrame(false, KalethSDK::KalethTracker::BGR, 2);
    Track(*tracker, faces, nullptr, 1, 0);
    ASSERT_EQ(Track(*tracker, faces, nullptr, 1, 33)[0], OK);
    auto* core = static_cast<QettTrackerCore*>(Access(*tracker).slot(0)->core.get());
    EXPECT_EQ(QettTrackerCoreTestAccess(*core).state(), QettTrackerCore::STATE_TRACKING);

    // Lost in a dark frame: the slot publishes no box, the core keeps one
    // for its re-detection.
    FaceData record;
    EXPECT_EQ(Track(*tracker, dark, &record, 1, 66)[0], RECOVERING);
    EXPECT_EQ(record.faceBoundingBox.x, -1);
    EXPECT_EQ(QettTrackerCoreTestAccess(*core).state(), QettTrackerCore::STATE_REDETECTING);
    EXPECT_GT(core->getFaceBoundingBox().width, 0);
    Track(*tracker, dark, &record, 1, 99);
    EXPECT_EQ(QettTrackerCoreTestAccess(*core).state(), QettTrackerCore::STATE_SEARCHING);
    EXPECT_EQ(core->getFaceBoundingBox().width, -1);

    // Two faces: with the first one's box taken by another slot, the search
    // settles on the second.
    const Frame two = FaceFrame(true, KalethSDK::KalethTracker::LUMINANCE, 2);
    IplImage* grey = cvCreateImageHeader(cvSize(two.width, two.height), IPL_DEPTH_8U, 1);
    cvSetData(grey, const_cast<std::uint8_t*>(two.data()), two.widthStep);
    QettTrackerCore search(Access(*tracker).detector());
    CvRect first = cvRect(-1, -1, -1, -1);
    ASSERT_TRUE(search.findFace(grey, first, {}));
    CvRect second = cvRect(-1, -1, -1, -1);
    ASSERT_TRUE(search.findFace(grey, second, {first}));
    EXPECT_GT(std::abs(second.x - first.x), first.width / 2);
    CvRect none = second;
    EXPECT_FALSE(search.findFace(grey, none, {first, second}));
    cvReleaseImageHeader(&grey);
}

TEST_F(TrackerTest, BoxThatLeftTheFrameIsALostFaceAndTheNextFrameSearchesAgain)
{
    TrackerFixtures::Options options;
    options.faceModel = false;
    Write(options);
    auto tracker = Make();
    const Frame face = FaceFrame(true);
    FaceData record;
    Track(*tracker, face, &record, 1, 0);
    ASSERT_EQ(Track(*tracker, face, &record, 1, 33)[0], OK);
    auto* core = static_cast<QettTrackerCore*>(Access(*tracker).slot(0)->core.get());
    ASSERT_EQ(QettTrackerCoreTestAccess(*core).state(), QettTrackerCore::STATE_TRACKING);

    // The last box lies wholly outside the frame: no crop can be prepared,
    // so the face is lost at once (no frame of grace, no landmark search in
    // the previous working image) although the frame still shows it.
    QettTrackerCoreTestAccess(*core).setFaceBox(cvRect(4 * kWidth, 4 * kHeight, 60, 60));
    EXPECT_EQ(Track(*tracker, face, &record, 1, 66)[0], RECOVERING);
    EXPECT_EQ(QettTrackerCoreTestAccess(*core).state(), QettTrackerCore::STATE_SEARCHING);
    EXPECT_EQ(core->getFaceBoundingBox().width, -1);
    EXPECT_EQ(record.faceBoundingBox.x, -1);

    // The full search finds the face again.
    EXPECT_EQ(Track(*tracker, face, &record, 1, 99)[0], OK);
    const TrackerFixtures::FaceBox box = TrackerFixtures::FaceBoxInFrame(0, 1, kWidth, kHeight);
    EXPECT_NEAR(record.faceBoundingBox.x + record.faceBoundingBox.width * 0.5f, box.centreX(), box.side * 0.2f);
}
} // namespace KalethTrackerTestsFile
