#include "FaceBridge/Tracker/FaceTracker.h"
#include "FaceBridge/Tracker/Tests/FakeTracker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace FaceTrackerTestsFile
{

using namespace lmc;
using testing_support::FakeTrackerLog;
using testing_support::ReadMarker;
using testing_support::WriteMarker;

namespace
{
    using Clock = std::chrono::steady_clock;

    VadUV::Image MarkedFrame(int marker, int width = 32, int height = 16, VadUV::EFormat code = VadUV::LUMINANCE)
    {
        VadUV::Image frame(width, height, code);
        WriteMarker(frame.GetPlane(0).GetBuffer(), marker);
        return frame;
    }

    // Polls until the latest snapshot satisfies `done` or a generous limit
    // passes; returns the last snapshot.
    template <typename Done>
    std::unique_ptr<BeautyFaceData> WaitFor(const FaceTracker& facade, Done done)
    {
        std::unique_ptr<BeautyFaceData> snapshot(facade.Get());
        for (int i = 0; i < 5000 && !done(*snapshot); ++i)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            snapshot.reset(facade.Get());
        }
        return snapshot;
    }

    struct Fixture : ::testing::Test
    {
        std::shared_ptr<FakeTrackerLog> log = std::make_shared<FakeTrackerLog>();
        fpr::FrameProvider provider;
        std::unique_ptr<FaceTracker> facade{
            FaceTracker::CreateAndSubscribe("tracker.cfg", &provider, testing_support::FakeFactory(log))};
    };

    using FaceTrackerTest = Fixture;
}

TEST_F(FaceTrackerTest, BeforeAnyFrameGetIsTheDefaultSnapshot)
{
    std::unique_ptr<BeautyFaceData> snapshot(facade->Get());
    EXPECT_EQ(snapshot->status, OFF);
    EXPECT_EQ(snapshot->GetFaceModelVertexCount(), 0);
    EXPECT_EQ(snapshot->GetImage()->GetSize(), 0);
}

TEST_F(FaceTrackerTest, TracksTheFrameAndKeepsItsPixels)
{
    provider.AddFrame(MarkedFrame(7));
    auto snapshot = WaitFor(*facade, [](BeautyFaceData& s) { return s.status == OK; });
    ASSERT_EQ(snapshot->status, OK);
    EXPECT_EQ(snapshot->GetFaceScale(), 7);
    EXPECT_EQ(snapshot->GetFaceModelVertexCount(), 2);
    EXPECT_EQ(ReadMarker(snapshot->GetImage()->GetPlane(0).GetBuffer()), 7);
    EXPECT_EQ(log->formats.back(), LUMINANCE);

    // No new result: a second Get returns equal data.
    std::unique_ptr<BeautyFaceData> again(facade->Get());
    EXPECT_EQ(again->GetFaceScale(), 7);
    EXPECT_EQ(again->GetImage()->GetPlane(0).GetBuffer(), snapshot->GetImage()->GetPlane(0).GetBuffer());
}

TEST_F(FaceTrackerTest, TwoPlaneFrameIsTrackedOnItsLumaPlane)
{
    provider.AddFrame(MarkedFrame(3, 64, 32, VadUV::Y_UV));
    auto snapshot = WaitFor(*facade, [](BeautyFaceData& s) { return s.status == OK; });
    ASSERT_EQ(snapshot->status, OK);
    EXPECT_EQ(log->formats.back(), LUMINANCE);
    EXPECT_EQ(log->widths.back(), 64);
    ASSERT_EQ(snapshot->GetImage()->GetPlaneCount(), 2);
    EXPECT_EQ(snapshot->GetImage()->GetPlane("UV").GetWidth(), 32);
}

TEST_F(FaceTrackerTest, UnsupportedFormatIsReleasedAndGivesOff)
{
    provider.AddFrame(MarkedFrame(1, 8, 8, VadUV::ARGB));
    auto snapshot = WaitFor(*facade, [](BeautyFaceData& s) { return s.GetImage()->GetSize() > 0; });
    EXPECT_EQ(snapshot->status, OFF);
    EXPECT_EQ(snapshot->GetFaceModelVertexCount(), 0);
    EXPECT_TRUE(log->markers.empty());
    // Released: the next frame is delivered and tracked.
    provider.AddFrame(MarkedFrame(2));
    snapshot = WaitFor(*facade, [](BeautyFaceData& s) { return s.status == OK; });
    EXPECT_EQ(snapshot->GetFaceScale(), 2);
}

TEST_F(FaceTrackerTest, SizeChangeGivesTheNewSize)
{
    provider.AddFrame(MarkedFrame(1, 32, 16));
    WaitFor(*facade, [](BeautyFaceData& s) { return s.GetFaceScale() == 1; });
    provider.AddFrame(MarkedFrame(2, 48, 24));
    auto snapshot = WaitFor(*facade, [](BeautyFaceData& s) { return s.GetFaceScale() == 2; });
    EXPECT_EQ(snapshot->GetImage()->GetPlane(0).GetWidth(), 48);
    EXPECT_EQ(snapshot->GetImage()->GetPlane(0).GetHeight(), 24);
}

TEST_F(FaceTrackerTest, TrackerExceptionIsReportedAsOffAndTrackingGoesOn)
{
    log->throwNext = true;
    provider.AddFrame(MarkedFrame(5));
    auto snapshot = WaitFor(*facade, [](BeautyFaceData& s) { return s.GetImage()->GetSize() > 0; });
    EXPECT_EQ(snapshot->status, OFF);
    EXPECT_EQ(ReadMarker(snapshot->GetImage()->GetPlane(0).GetBuffer()), 5);
    provider.AddFrame(MarkedFrame(6));
    snapshot = WaitFor(*facade, [](BeautyFaceData& s) { return s.status == OK; });
    EXPECT_EQ(snapshot->GetFaceScale(), 6);
}

TEST_F(FaceTrackerTest, StopAndResetReachTheTracker)
{
    facade->stop();
    facade->reset();
    EXPECT_EQ(log->stops.load(), 1);
    EXPECT_EQ(log->resets.load(), 1);
}

TEST_F(FaceTrackerTest, DestroyingTheFacadeWaitsForItsFrameAndLeavesTheProvider)
{
    log->delay = std::chrono::milliseconds(50);
    provider.AddFrame(MarkedFrame(1));
    while (log->running.load() == 0)
        std::this_thread::yield();
    facade.reset();
    EXPECT_EQ(log->running.load(), 0);
    EXPECT_EQ(provider.GetObserverCount(), 0);
}

TEST_F(FaceTrackerTest, AFrameWaitingAtDestructionIsReleased)
{
    // Another observer shares the provider; the facade goes away while a
    // frame waits in its queue. The other observer must go on getting frames.
    struct Counter : fpr::IFrameObserver
    {
        int count = 0;
        void Notify(long, const VadUV::Image&, fpr::IPromiseResolver& r) override
        {
            ++count;
            r.Resolve();
        }
    } other;
    provider.Subscribe(other);
    log->delay = std::chrono::milliseconds(40);
    provider.AddFrame(MarkedFrame(1));
    while (log->running.load() == 0)
        std::this_thread::yield();
    provider.AddFrame(MarkedFrame(2));
    facade.reset();
    const int before = other.count;
    provider.AddFrame(MarkedFrame(3));
    EXPECT_EQ(other.count, before + 1);
    provider.Unsubscribe(other);
}

TEST(FaceTrackerSetup, FactoryAndFormatErrors)
{
    fpr::FrameProvider provider;
    SetTrackerFactory(nullptr);
    EXPECT_THROW(FaceTracker("tracker.cfg"), std::runtime_error);
    EXPECT_THROW(FaceTracker("x", [](const char*) { return std::unique_ptr<ITrackerEngine>(); }), std::runtime_error);
    EXPECT_THROW(FaceTracker::CreateAndSubscribe("x", nullptr, testing_support::FakeFactory(std::make_shared<FakeTrackerLog>())),
                 std::invalid_argument);
    EXPECT_EQ(provider.GetObserverCount(), 0);

    auto log = std::make_shared<FakeTrackerLog>();
    SetTrackerFactory(testing_support::FakeFactory(log));
    std::unique_ptr<FaceTracker> facade(FaceTracker::CreateAndSubscribe("tracker.cfg", &provider));
    EXPECT_EQ(provider.GetObserverCount(), 1);
    facade.reset();
    SetTrackerFactory(nullptr);

    for (int bad : {5, -1})
    {
        try
        {
            TrackImageFormat2EFormat(static_cast<TrackImageFormat>(bad));
            ADD_FAILURE() << bad;
        }
        catch (const std::invalid_argument& e)
        {
            EXPECT_STREQ(e.what(), "Image format conversion not supported");
        }
    }
    EXPECT_EQ(TrackImageFormat2EFormat(LUMINANCE), VadUV::LUMINANCE);
    std::unique_ptr<VadUV::Image> made(ImageFactory::Create(6, 4, BGRA));
    EXPECT_EQ(made->GetSize(), 96);
    EXPECT_EQ(ExtractFormat(*made), std::make_pair(true, BGRA));
    EXPECT_EQ(ExtractFormat(VadUV::Image(2, 2, VadUV::ABGR)).first, false);
    EXPECT_EQ(ExtractFormat(VadUV::Image(2, 2, VadUV::Y_U_V)), std::make_pair(true, LUMINANCE));
    EXPECT_EQ(&GetTrackingDataPlane(*made), &made->GetPlane(GetTrackingDataPlaneIndex(*made)));
    EXPECT_THROW(ImageFactory::Create(-1, 4, RGB), std::invalid_argument);
}

// A camera at 60 frames a second against a tracker that takes 30 ms, while
// the main thread takes snapshots as a game loop would.
TEST_F(FaceTrackerTest, LiveCameraAgainstASlowTracker)
{
    log->delay = std::chrono::milliseconds(30);
    std::atomic<bool> done{false};
    std::thread camera([&] {
        auto next = Clock::now();
        for (int marker = 1; marker <= 60; ++marker)
        {
            VadUV::Image frame = MarkedFrame(marker, 320, 240);
            // The same number at the end too: a half-copied frame shows.
            WriteMarker(frame.GetPlane(0).GetBuffer() + frame.GetPlane(0).GetSize() - 4, marker);
            provider.AddFrame(std::move(frame));
            next += std::chrono::microseconds(16667);
            std::this_thread::sleep_until(next);
        }
        done = true;
    });

    std::vector<double> getMicros;
    int checked = 0;
    while (!done)
    {
        const auto start = Clock::now();
        std::unique_ptr<BeautyFaceData> snapshot(facade->Get());
        getMicros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        if (snapshot->status == OK)
        {
            // Read the pixels a little later, as a renderer would.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            const VadUV::Plane& plane = snapshot->GetImage()->GetPlane(0);
            EXPECT_EQ(ReadMarker(plane.GetBuffer()), snapshot->GetFaceScale());
            EXPECT_EQ(ReadMarker(plane.GetBuffer() + plane.GetSize() - 4), snapshot->GetFaceScale());
            ++checked;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(4));
    }
    camera.join();
    facade.reset();

    EXPECT_GT(checked, 10);
    std::sort(getMicros.begin(), getMicros.end());
    // A tracking run takes 30 ms; a Get that waited for one would show it.
    EXPECT_LT(getMicros.back(), 15000.0);
    std::lock_guard<std::mutex> lock(log->mutex);
    ASSERT_GT(log->markers.size(), 10u);
    for (size_t i = 1; i < log->markers.size(); ++i)
        EXPECT_LT(log->markers[i - 1], log->markers[i]) << "frame tracked twice or out of order";
}

TEST_F(FaceTrackerTest, HeldSnapshotKeepsItsPixelsWhileLaterFramesAreTracked)
{
    provider.AddFrame(MarkedFrame(1));
    auto held = WaitFor(*facade, [](BeautyFaceData& s) { return s.GetFaceScale() == 1; });
    ASSERT_EQ(held->GetFaceScale(), 1);
    // Frames of the same size and format: the worker reuses its slots, but
    // never the one the held snapshot shows.
    for (int marker = 2; marker <= 6; ++marker)
    {
        provider.AddFrame(MarkedFrame(marker));
        for (int i = 0; i < 5000; ++i)
        {
            {
                std::lock_guard<std::mutex> lock(log->mutex);
                if (log->markers.size() == static_cast<size_t>(marker))
                    break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    EXPECT_EQ(ReadMarker(held->GetImage()->GetPlane(0).GetBuffer()), 1);
    auto latest = WaitFor(*facade, [](BeautyFaceData& s) { return s.GetFaceScale() == 6; });
    EXPECT_EQ(ReadMarker(latest->GetImage()->GetPlane(0).GetBuffer()), 6);
}
// A host feeding recorded frames one at a time: with the provider in
// lock-step the frame comes back only once its result can be read, so every
// frame is rendered with its own tracking however slow the tracker; without
// it the frame comes back as soon as it is copied and the result lags.
TEST_F(FaceTrackerTest, InLockStepAFrameIsReleasedOnlyOnceItsResultIsPublished)
{
    log->delay = std::chrono::milliseconds(15);
    struct Case
    {
        bool lockStep;
        int firstMarker;
    };
    for (const Case c : {Case{true, 1}, Case{false, 101}})
    {
        SCOPED_TRACE(c.lockStep ? "lock-step" : "live");
        provider.SetLockStep(c.lockStep);
        int ownResults = 0;
        for (int marker = c.firstMarker; marker < c.firstMarker + 6; ++marker)
        {
            provider.AddFrame(MarkedFrame(marker));
            provider.Clear(); // returns once the tracker released the frame
            std::unique_ptr<BeautyFaceData> snapshot(facade->Get());
            if (snapshot->GetFaceScale() == marker)
                ++ownResults;
        }
        if (c.lockStep)
            EXPECT_EQ(ownResults, 6);
        else
            EXPECT_LT(ownResults, 6); // the 15 ms of tracking follow the release
        // Let the last live frame finish before the next case or the fixture ends.
        WaitFor(*facade, [&](BeautyFaceData& s) { return s.GetFaceScale() == c.firstMarker + 5; });
    }
}
} // namespace FaceTrackerTestsFile
