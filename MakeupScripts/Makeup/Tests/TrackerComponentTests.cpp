/*
 * Runs the tracker component against a canned feed and checks what it publishes, what it refuses
 * and what it releases. Setting a provider makes a tracker through the fake factory, UpdateData
 * takes the next snapshot from it, and the getters then answer from that snapshot. The feed, its
 * read position and the counters live in the factory, so they carry on across re-bindings. A feed
 * therefore has to be filled before the update that should read it, and its last row repeats once
 * the rows run out. The counters show work and lifetimes that the published values cannot.
 */
#include "MakeupScripts/Makeup/Tests/TrackerFakes.h"

#include "MakeupScripts/Makeup/GameLoop.h"
#include "MakeupScripts/Makeup/TrackerComponent.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace TrackerComponentTestsFile
{
using namespace tavrin::makeup;
using trackerfakes::CannedSnapshot;
using trackerfakes::FakeTrackerFactory;
using trackerfakes::Pose;
using trackerfakes::PointValue;

// The member order matters: members are destroyed in reverse, so the tracker goes first, while the
// counters that its fake trackers and snapshots decrement still exist. The log callback captures
// this, so a rig must stay where it was built.
struct TrackerRig
{
    FakeTrackerFactory factory;
    std::vector<std::string> log;
    // The line is copied into the log because a string_view does not own its text.
    Tracker tracker{factory, [this](std::string_view line) { log.emplace_back(line); }};
};

TEST(TrackerComponent, BeforeAProviderEverythingIsDefault)
{
    TrackerRig rig;
    EXPECT_FALSE(rig.tracker.UpdateData());
    EXPECT_EQ(rig.tracker.Status(), 0);
    EXPECT_FALSE(rig.tracker.IsTrackOk());
    EXPECT_FALSE(rig.tracker.Frame());
    EXPECT_EQ(rig.tracker.FaceTranslation(), Vec3{});
    EXPECT_EQ(rig.tracker.FaceRotation(), Vec3{});
    // Starts with an element, so an empty result shows that the call cleared the output and did
    // not merely leave it alone.
    std::vector<float> points{1.0f};
    const FeaturePointAddress pairs[] = {{2, 1}};
    rig.tracker.GetFeaturePoints2D(pairs, points);
    EXPECT_TRUE(points.empty());
    const FaceModel& model = rig.tracker.GetFaceModel();
    EXPECT_EQ(model.vertexNumber, 0);
    EXPECT_EQ(model.triangleNumber, 0);
    EXPECT_TRUE(model.vertices.empty());
    EXPECT_EQ(rig.tracker.ConfigFile(), Tracker::kDefaultConfigFile);
    // None of the calls above, UpdateData included, may reach the factory; only a provider does
    // that.
    EXPECT_TRUE(rig.factory.calls.empty());
}

// Translation has its x negated. Rotation goes from radians to degrees with x and y negated and z
// keeping its sign: 1.0 becomes -57.29578, 0.5 becomes -28.64789 and -0.25 becomes -14.323945.
TEST(TrackerComponent, PoseIsConvertedToTheEngineConventions)
{
    TrackerRig rig;
    rig.factory.feed = {Pose(1, {0.1f, 0.2f, 0.5f}, {1.0f, 0.5f, -0.25f})};
    // Set before the provider, because the path is handed to the factory when the tracker is made.
    rig.tracker.SetConfigFile("cfg/tracker.cfg");
    rig.tracker.SetFrameProvider(4096);
    ASSERT_EQ(rig.factory.calls, std::vector<std::string>{"cfg/tracker.cfg @4096"});
    ASSERT_TRUE(rig.tracker.UpdateData());
    EXPECT_TRUE(rig.tracker.IsTrackOk());
    EXPECT_EQ(rig.tracker.FaceTranslation(), (Vec3{-0.1f, 0.2f, 0.5f}));
    // Single-precision products with 57.29578, as the engine's scripts compute them.
    EXPECT_EQ(rig.tracker.FaceRotation(), (Vec3{-1.0f * 57.29578f, -0.5f * 57.29578f, -0.25f * 57.29578f}));
    // These literals are rounded decimals, so they get a tolerance; the products above are
    // compared exactly.
    EXPECT_NEAR(rig.tracker.FaceRotation().x, -57.29578f, 1e-5f);
    EXPECT_NEAR(rig.tracker.FaceRotation().y, -28.64789f, 1e-5f);
    EXPECT_NEAR(rig.tracker.FaceRotation().z, -14.323945f, 1e-5f);
}

// The pose costs the bridge a proxy per vector: it is read of the frame's
// snapshot at the first ask only, and a frame nobody asks reads none.
TEST(TrackerComponent, ThePoseIsReadOfTheFramesSnapshotOnlyWhenAskedFor)
{
    TrackerRig rig;
    rig.factory.feed = {Pose(1, {1, 2, 3}, {0, 0, 0}), Pose(1, {4, 5, 6}, {0.5f, 0, 0}),
                        Pose(1, {7, 8, 9}, {0, 0, 0})};
    rig.tracker.SetFrameProvider(1);
    ASSERT_TRUE(rig.tracker.UpdateData());
    EXPECT_EQ(rig.factory.counters.poseReads, 0);
    EXPECT_EQ(rig.tracker.FaceTranslation(), (Vec3{-1, 2, 3}));
    EXPECT_EQ(rig.tracker.FaceTranslation(), (Vec3{-1, 2, 3}));
    EXPECT_EQ(rig.tracker.FaceRotation(), (Vec3{0, 0, 0}));
    // Three asks but two reads, one for each vector: the repeated translation is answered from
    // what was kept.
    EXPECT_EQ(rig.factory.counters.poseReads, 2);
    // The next frame's snapshot, asked for its rotation first.
    ASSERT_TRUE(rig.tracker.UpdateData());
    EXPECT_EQ(rig.tracker.FaceRotation(), (Vec3{-0.5f * 57.29578f, 0, 0}));
    EXPECT_EQ(rig.tracker.FaceTranslation(), (Vec3{-4, 5, 6}));
    EXPECT_EQ(rig.factory.counters.poseReads, 4);
    // The third frame is taken but not asked for its pose, so the count stays at 4.
    ASSERT_TRUE(rig.tracker.UpdateData());
    EXPECT_EQ(rig.factory.counters.poseReads, 4);
    // A provider without snapshots: the defaults, nothing read.
    rig.factory.feed.clear();
    rig.tracker.SetFrameProvider(2);
    rig.tracker.UpdateData();
    EXPECT_EQ(rig.tracker.FaceTranslation(), Vec3{});
    EXPECT_EQ(rig.factory.counters.poseReads, 4);
}

// Status 2 stands for a face that is not tracked. The pose is still converted, (1, 2, 3) to (-1,
// 2, 3), and the model still counts nine floats as 3 vertices and three indices as 1 triangle.
// Point requests end before the snapshot is asked, so the counter stays at 0.
TEST(TrackerComponent, UntrackedSnapshotKeepsPoseAndModelButGivesNoPoints)
{
    TrackerRig rig;
    CannedSnapshot lost = Pose(2, {1, 2, 3}, {0, 0, 0});
    lost.vertices = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    lost.triangles = {0, 1, 2};
    rig.factory.feed = {lost};
    rig.tracker.SetFrameProvider(1);
    rig.tracker.UpdateData();
    EXPECT_EQ(rig.tracker.Status(), 2);
    EXPECT_FALSE(rig.tracker.IsTrackOk());
    EXPECT_EQ(rig.tracker.FaceTranslation(), (Vec3{-1, 2, 3}));
    std::vector<float> points;
    const FeaturePointAddress pairs[] = {{2, 1}};
    rig.tracker.GetFeaturePoints3DRel(pairs, points);
    EXPECT_TRUE(points.empty());
    rig.tracker.GetFeaturePoints2D(pairs, points);
    EXPECT_TRUE(points.empty());
    EXPECT_EQ(rig.factory.counters.pointRequests, 0);
    EXPECT_EQ(rig.tracker.GetFaceModel().vertexNumber, 3);
    EXPECT_EQ(rig.tracker.GetFaceModel().triangleNumber, 1);
}

TEST(TrackerComponent, PointsComeInRequestOrderOneFlatArrayPerRequest)
{
    TrackerRig rig;
    // One row of defaults, whose status 1 means tracked.
    rig.factory.feed = {{}};
    rig.tracker.SetFrameProvider(1);
    rig.tracker.UpdateData();
    // The groups are deliberately unsorted, so a result in sorted order would fail. 15.17 and
    // 12.47 are the last valid indices of their groups.
    const std::vector<FeaturePointAddress> pairs = {{8, 4}, {2, 1}, {15, 17}, {12, 47}};
    std::vector<float> rel, flat;
    rig.tracker.GetFeaturePoints3DRel(pairs, rel);
    rig.tracker.GetFeaturePoints2D(pairs, flat);
    // Four pairs give 4 * 3 floats in 3D and 4 * 2 in 2D. The second pair, 2.1, starts at rel[3]
    // with 1000 + 20 + 0.01 = 1020.01 and at flat[2] with 2020.01.
    ASSERT_EQ(rel.size(), 12u);
    ASSERT_EQ(flat.size(), 8u);
    for (size_t k = 0; k < pairs.size(); ++k)
    {
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(rel[3 * k + static_cast<size_t>(c)], PointValue(PointSet::Relative3D, pairs[k], c)) << k;
        for (int c = 0; c < 2; ++c)
            EXPECT_EQ(flat[2 * k + static_cast<size_t>(c)], PointValue(PointSet::Image2D, pairs[k], c)) << k;
    }
    // One request reaches the native side per call, not one per point.
    EXPECT_EQ(rig.factory.counters.pointRequests, 2);
    // An empty request empties the output, which still held 8 floats from the call before.
    rig.tracker.GetFeaturePoints2D({}, flat);
    EXPECT_TRUE(flat.empty());
}

TEST(TrackerComponent, OutOfRangePairsAreRefusedBeforeNativeCode)
{
    // Covers groups below 2 and above 15, index 0, negative numbers, and indices just past a
    // group's end such as 12.48. The fake snapshot aborts on such a pair, so one that slipped
    // through would end the run.
    const std::vector<FeaturePointAddress> bad = {{0, 1}, {1, 1}, {16, 1}, {-3, 1}, {2, 0}, {2, 15},
                                                  {7, 2}, {12, 48}, {15, 18}, {9, -1}, {INT32_MAX, 1}};
    for (FeaturePointAddress pair : bad)
    {
        // A fresh rig for each pair, so the log and the request counter start empty and belong to
        // this pair alone.
        TrackerRig rig;
        rig.factory.feed = {{}};
        rig.tracker.SetFrameProvider(1);
        rig.tracker.UpdateData();
        // A good pair before the bad one: the whole request is refused.
        const std::vector<FeaturePointAddress> request = {{2, 1}, pair};
        std::vector<float> points{9.0f};
        rig.tracker.GetFeaturePoints3DRel(request, points);
        EXPECT_TRUE(points.empty()) << pair.group << "." << pair.index;
        rig.tracker.GetFeaturePoints2D(request, points);
        EXPECT_TRUE(points.empty());
        EXPECT_EQ(rig.factory.counters.pointRequests, 0) << pair.group << "." << pair.index;
        // Reported once, however often a table asks.
        ASSERT_EQ(rig.log.size(), 1u);
        EXPECT_NE(rig.log[0].find(std::to_string(pair.group) + "." + std::to_string(pair.index)), std::string::npos);
    }
    // Walks both ends of each group: 1 and the group's size are valid, one more is not. Group 7
    // has a single point, so there the first two checks are the same.
    for (int32_t group = 2; group <= 15; ++group)
    {
        EXPECT_TRUE(IsValidFeaturePoint({group, 1}));
        EXPECT_TRUE(IsValidFeaturePoint({group, FeaturePointGroupSize(group)}));
        EXPECT_FALSE(IsValidFeaturePoint({group, FeaturePointGroupSize(group) + 1}));
    }
}

// The index list is reversed as a whole, which flips each triangle's winding and also their order:
// {0, 1, 2, 2, 1, 3} becomes {3, 1, 2, 2, 1, 0}. Vertices and texture coordinates keep their
// places, so an index still names the same vertex.
TEST(TrackerComponent, FaceModelTrianglesAreReversed)
{
    TrackerRig rig;
    CannedSnapshot face;
    face.vertices = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
    face.triangles = {0, 1, 2, 2, 1, 3};
    face.texCoords = {0, 0, 1, 0, 0, 1, 1, 1};
    rig.factory.feed = {face};
    rig.tracker.SetFrameProvider(1);
    rig.tracker.UpdateData();
    const FaceModel& model = rig.tracker.GetFaceModel();
    EXPECT_EQ(model.vertexNumber, 4);
    EXPECT_EQ(model.triangleNumber, 2);
    EXPECT_EQ(model.triangles, (std::vector<int32_t>{3, 1, 2, 2, 1, 0}));
    EXPECT_EQ(model.vertices, face.vertices);
    EXPECT_EQ(model.texCoords, face.texCoords);
    // Read once per snapshot: a second reader gets the same record, not a
    // second reversal.
    EXPECT_EQ(rig.tracker.GetFaceModel().triangles, (std::vector<int32_t>{3, 1, 2, 2, 1, 0}));
}

TEST(TrackerComponent, ReBindingReleasesTheOldTrackerAndItsWorker)
{
    TrackerRig rig;
    rig.factory.feed = {{}};
    rig.tracker.SetFrameProvider(10);
    // The fake lowers this count only after joining its worker thread, so a count of 1 after a
    // re-binding also means that the old worker has ended.
    EXPECT_EQ(rig.factory.counters.liveTrackers.load(), 1);
    rig.tracker.UpdateData();
    for (int64_t provider = 11; provider < 16; ++provider)
    {
        rig.tracker.SetFrameProvider(provider);
        EXPECT_EQ(rig.factory.counters.liveTrackers.load(), 1) << provider;
        rig.tracker.UpdateData();
        EXPECT_TRUE(rig.tracker.IsTrackOk());
    }
    // The first binding plus the five from 11 to 15.
    EXPECT_EQ(rig.factory.calls.size(), 6u);
    EXPECT_EQ(rig.factory.calls.back(), std::string(Tracker::kDefaultConfigFile) + " @15");
    // A re-binding that makes no tracker still lets the old one go.
    rig.factory.refuse = true;
    rig.tracker.SetFrameProvider(99);
    EXPECT_EQ(rig.factory.counters.liveTrackers.load(), 0);
    // Created stays true after the failed binding, so it does not tell whether there is a tracker;
    // HasTracker does.
    EXPECT_TRUE(rig.tracker.Created());
    EXPECT_FALSE(rig.tracker.HasTracker());
    ASSERT_FALSE(rig.log.empty());
    // The factory's own error text has to reach the log line.
    EXPECT_NE(rig.log.back().find("cannot be read"), std::string::npos);
    EXPECT_FALSE(rig.tracker.UpdateData());
    EXPECT_FALSE(rig.tracker.IsTrackOk());
}

TEST(TrackerComponent, TheComponentLeavesNoTrackerOrSnapshotBehind)
{
    // Declared outside the inner block, so the counters can still be read after the tracker is
    // gone.
    FakeTrackerFactory factory;
    factory.feed = {{}};
    {
        // Built without a log callback; nothing on this path reports a line.
        Tracker tracker(factory, nullptr);
        tracker.SetFrameProvider(1);
        tracker.UpdateData();
        tracker.UpdateData();
        EXPECT_EQ(factory.counters.liveSnapshots.load(), 2); // the current one and the one before
    }
    EXPECT_EQ(factory.counters.liveTrackers.load(), 0);
    EXPECT_EQ(factory.counters.liveSnapshots.load(), 0);
}

TEST(TrackerComponent, AFrameStaysReadableThroughTheNextUpdate)
{
    TrackerRig rig;
    CannedSnapshot first, second, third;
    // A different fill for each row tells from a single byte which snapshot an image belongs to.
    first.imageFill = 0x11;
    second.imageFill = 0x22;
    third.imageFill = 0x33;
    rig.factory.feed = {first, second, third};
    rig.tracker.SetFrameProvider(1);
    ASSERT_TRUE(rig.tracker.UpdateData());
    // Copies the size and the address, not the pixels: the snapshot owns those.
    const TrackedFrame kept = *rig.tracker.Frame();
    ASSERT_TRUE(rig.tracker.UpdateData());
    // Last frame's image is still the snapshot's own memory (the sanitizer
    // reports a read of a released one).
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(kept.image)[0], 0x11);
    // Byte 7 is the last one of the default 4 x 2 image, so both ends are read.
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(kept.image)[7], 0x11);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(rig.tracker.Frame()->image)[0], 0x22);
    EXPECT_EQ(rig.factory.counters.liveSnapshots.load(), 2);
    ASSERT_TRUE(rig.tracker.UpdateData());
    // The third update lets the first snapshot go, so the count stays at 2. The kept address is no
    // longer valid from here and is not read again.
    EXPECT_EQ(rig.factory.counters.liveSnapshots.load(), 2);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(rig.tracker.Frame()->image)[0], 0x33);
}

TEST(TrackerComponent, AFrameWithoutASnapshotClearsThePublishedValues)
{
    TrackerRig rig;
    CannedSnapshot none;
    none.status = -1; // no snapshot this frame
    rig.factory.feed = {Pose(1, {1, 1, 1}, {0, 0, 0}), none};
    rig.tracker.SetFrameProvider(1);
    rig.tracker.UpdateData();
    EXPECT_TRUE(rig.tracker.IsTrackOk());
    // The fake returns no snapshot for this row, so UpdateData reports false and the status falls
    // back to 0 instead of showing -1 or the last frame's 1.
    EXPECT_FALSE(rig.tracker.UpdateData());
    EXPECT_EQ(rig.tracker.Status(), 0);
    EXPECT_FALSE(rig.tracker.Frame());
    EXPECT_EQ(rig.tracker.FaceTranslation(), Vec3{});
    EXPECT_EQ(rig.tracker.GetFaceModel().vertexNumber, 0);
}

// The game loop bound to the tracker component itself: the host's address
// reaches a new tracker, and each Update hands the snapshot's image on.
struct RecordingSink : FrameSinkPort
{
    // Sizes and images share one list, so their order is checked as well.
    std::vector<std::string> calls;
    void SetScreenSizes(int32_t w, int32_t h, int32_t, int32_t) override
    {
        calls.push_back("sizes " + std::to_string(w) + "x" + std::to_string(h));
    }
    void SetInputImage(const TrackedFrame& frame) override
    {
        // Reads the first pixel through the address, so the entry shows that the snapshot's memory
        // arrived, not just a frame record.
        calls.push_back("image " + std::to_string(reinterpret_cast<const uint8_t*>(frame.image)[0]));
    }
    void SetCameraViewShader(std::string_view) override {}
};

TEST(TrackerComponent, TheGameLoopDrivesTheComponent)
{
    TrackerRig rig;
    CannedSnapshot a, b;
    a.imageFill = 7;
    a.imageWidth = 640;
    a.imageHeight = 480;
    b.imageFill = 9;
    b.imageWidth = 0; // a plane without pixels is not handed on
    rig.factory.feed = {a, b};
    RecordingSink sink;
    // Takes the real tracker component and a recording sink, so only the factory and the sink are
    // fakes.
    GameLoop loop(&rig.tracker, sink, nullptr);
    ASSERT_TRUE(loop.Start(nullptr, std::string("/data/tracker.cfg"), 0));
    // An update before the host has given an address must not make a tracker.
    loop.Update();
    EXPECT_TRUE(rig.factory.calls.empty());
    // The address comes as text; surrounding spaces and a plus sign are accepted, so this binds
    // provider 1234.
    ASSERT_TRUE(loop.SetFrameProviderPointer(" +1234 "));
    EXPECT_EQ(rig.factory.calls, std::vector<std::string>{"/data/tracker.cfg @1234"});
    loop.Update();
    loop.Update();
    // Two updates but one pair of entries: the second row has width 0 and adds neither sizes nor
    // an image. The sizes come before the image.
    EXPECT_EQ(sink.calls, (std::vector<std::string>{"sizes 640x480", "image 7"}));
    ASSERT_TRUE(loop.SetFrameProviderPointer("5678"));
    // The new address replaced the running tracker instead of adding a second one.
    EXPECT_EQ(rig.factory.counters.liveTrackers.load(), 1);
}
} // namespace TrackerComponentTestsFile
