/*
 * Drives the object follower with a real tracker that is fed canned snapshots, and reads the
 * outcome from an in-memory scene. A test puts objects in the scene, adds them, hands over the
 * tracker with Start, chooses a frame provider, and then calls UpdateData before LateUpdate, so
 * that the placement works on the snapshot just taken. The fake scene is shared state: the
 * follower writes to it and the assertions read the same map. The last test needs none of this, as
 * the bounds check is a plain function of translation and rotation.
 */
#include "MakeupScripts/Makeup/ControllableObjects.h"
#include "MakeupScripts/Makeup/Tests/TrackerFakes.h"
#include "MakeupScripts/Makeup/TrackerComponent.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace ControllableObjectsTestsFile
{
using namespace tavrin::makeup;
using trackerfakes::CannedSnapshot;
using trackerfakes::FakeTrackerFactory;
using trackerfakes::Pose;

// Scene kept in a map from handle to object. Apart from IsAlive, the methods use at(), which
// throws for a handle the test never put in, so a call with a wrong handle ends the test instead
// of quietly making an object.
struct FakePoseScene : PoseScene
{
    struct Object
    {
        Vec3 position;
        // The rotation and scale defaults are values no placement in these tests produces, so
        // finding them afterwards proves that nothing was written.
        Vec3 rotation{7, 8, 9}; // Euler degrees, as last set
        Vec3 scale{2, 2, 2};
        bool active = true;
        bool alive = true;
    };
    std::map<SceneObject, Object> objects;

    bool IsAlive(SceneObject o) const override { return objects.count(o) && objects.at(o).alive; }
    Vec3 Position(SceneObject o) const override { return objects.at(o).position; }
    void SetPosition(SceneObject o, Vec3 p) override { objects.at(o).position = p; }
    void SetRotationEuler(SceneObject o, Vec3 d) override { objects.at(o).rotation = d; }
    void SetLocalScale(SceneObject o, Vec3 s) override { objects.at(o).scale = s; }
    bool ActiveSelf(SceneObject o) const override { return objects.at(o).active; }
    void SetActive(SceneObject o, bool a) override { objects.at(o).active = a; }
};

// The declaration order matters: the tracker is built on the factory, and the follower on the
// scene and on a callback that appends to the log. The callback captures this, so a rig must stay
// where it was made.
struct FollowRig
{
    FakeTrackerFactory factory;
    Tracker tracker{factory, nullptr};
    FakePoseScene scene;
    std::vector<std::string> log;
    ControllableObjects controllables{scene, [this](std::string_view line) { log.emplace_back(line); }};
};

// A canned feed, one row per frame: what the tracker sees and where the
// registered object (starting at (0.5, 0, 0)) must end.
TEST(ControllableObjects, ACannedFeedMovesAndParksTheObjects)
{
    struct Row
    {
        CannedSnapshot snapshot;
        bool active;
        Vec3 position;
        Vec3 rotation;
        Vec3 scale;
    };
    constexpr float k = Tracker::kRadiansToDegrees;
    const Vec3 kParked = ControllableObjects::kParkingPosition;
    // Expected values follow from the start (0.5, 0, 0): x is start minus translation, y and z are
    // start plus translation. Row one gives 0.5 - 1 = -0.5, then 2 and 3. Rotation turns from
    // radians to degrees with x and y negated and z kept, and scale becomes (1, 1, -1). The first
    // argument of Pose decides: 1 places the object, while 2 and 0 both park it.
    const std::vector<Row> rows = {
        {Pose(1, {1, 2, 3}, {0, 0, 0}), true, {-0.5f, 2, 3}, {0, 0, 0}, {1, 1, -1}},
        {Pose(1, {-1, 0, 0.5f}, {0.5f, 0.25f, 0.1f}), true, {1.5f, 0, 0.5f}, {-0.5f * k, -0.25f * k, 0.1f * k}, {1, 1, -1}},
        // Lost: parked, deactivated, rotation and scale as the last placement left them.
        {Pose(2, {9, 9, 9}, {1, 1, 1}), false, kParked, {-0.5f * k, -0.25f * k, 0.1f * k}, {1, 1, -1}},
        {Pose(0, {0, 0, 0}, {0, 0, 0}), false, kParked, {-0.5f * k, -0.25f * k, 0.1f * k}, {1, 1, -1}},
        // Found again: activated and placed from the starting position, not the parking one.
        {Pose(1, {0, 0, 1}, {0, 0, 0}), true, {0.5f, 0, 1}, {0, 0, 0}, {1, 1, -1}},
    };
    FollowRig rig;
    for (const Row& row : rows)
        rig.factory.feed.push_back(row.snapshot);
    // The position has to be set before Add, which records it as the starting position.
    rig.scene.objects[1].position = {0.5f, 0, 0};
    rig.controllables.Add(1);
    rig.controllables.Start(&rig.tracker);
    rig.tracker.SetFrameProvider(1);
    for (size_t frame = 0; frame < rows.size(); ++frame)
    {
        rig.tracker.UpdateData();
        rig.controllables.LateUpdate();
        const FakePoseScene::Object& object = rig.scene.objects[1];
        EXPECT_EQ(object.active, rows[frame].active) << "frame " << frame;
        EXPECT_EQ(object.position, rows[frame].position) << "frame " << frame;
        EXPECT_EQ(object.rotation, rows[frame].rotation) << "frame " << frame;
        EXPECT_EQ(object.scale, rows[frame].scale) << "frame " << frame;
    }
}

TEST(ControllableObjects, LostTrackingKeepsRotationAndScaleOfUnplacedObjects)
{
    FollowRig rig;
    // A 3 in the first argument parks the object on its very first frame, so there is no earlier
    // placement whose rotation and scale could be kept.
    rig.factory.feed = {Pose(3, {1, 1, 1}, {0, 0, 0})};
    rig.scene.objects[4] = {};
    rig.controllables.Add(4);
    rig.controllables.Start(&rig.tracker);
    rig.tracker.SetFrameProvider(1);
    rig.tracker.UpdateData();
    rig.controllables.LateUpdate();
    EXPECT_EQ(rig.scene.objects[4].position, ControllableObjects::kParkingPosition);
    EXPECT_FALSE(rig.scene.objects[4].active);
    EXPECT_EQ(rig.scene.objects[4].rotation, (Vec3{7, 8, 9}));
    EXPECT_EQ(rig.scene.objects[4].scale, (Vec3{2, 2, 2}));
}

TEST(ControllableObjects, AddAndRemoveKeepTheListsParallel)
{
    FollowRig rig;
    for (SceneObject o : {1, 2, 3})
        rig.scene.objects[o].position = {static_cast<float>(o), 0, 0};
    rig.controllables.Add(1);
    rig.controllables.Add(2);
    // Adding the same object twice keeps one entry; a second one would shift the starting
    // positions against the objects.
    rig.controllables.Add(2);
    rig.controllables.Add(3);
    EXPECT_EQ(rig.controllables.Objects(), (std::vector<SceneObject>{1, 2, 3}));
    rig.controllables.Remove(1); // the first one too
    // An object that was never added is ignored, and both lists stay as they are.
    rig.controllables.Remove(42);
    EXPECT_EQ(rig.controllables.Objects(), (std::vector<SceneObject>{2, 3}));
    ASSERT_EQ(rig.controllables.StartingPositions().size(), 2u);
    EXPECT_EQ(rig.controllables.StartingPositions()[0], (Vec3{2, 0, 0}));
    EXPECT_EQ(rig.controllables.StartingPositions()[1], (Vec3{3, 0, 0}));
}

TEST(ControllableObjects, DestroyedObjectsAreSkippedAndNoTrackerIsSaidOnce)
{
    FollowRig rig;
    rig.scene.objects[1] = {};
    rig.scene.objects[2] = {};
    rig.controllables.Add(1);
    rig.controllables.Add(2);
    rig.controllables.LateUpdate();
    rig.controllables.LateUpdate();
    // Two updates without a tracker leave one line in the log, so the message does not repeat with
    // the frames.
    EXPECT_EQ(rig.log.size(), 1u);
    rig.scene.objects[1].alive = false;
    rig.factory.feed = {Pose(1, {1, 0, 0}, {0, 0, 0})};
    rig.controllables.Start(&rig.tracker);
    rig.tracker.SetFrameProvider(1);
    rig.tracker.UpdateData();
    rig.controllables.LateUpdate();
    // The dead object keeps its zero position, while the one after it still moves to 0 - 1 = -1,
    // so a dead entry does not end the loop.
    EXPECT_EQ(rig.scene.objects[1].position, Vec3{});
    EXPECT_EQ(rig.scene.objects[2].position, (Vec3{-1, 0, 0}));
}

TEST(ControllableObjects, IsOutsideBoundsComparesDegreesWithDegrees)
{
    struct Case
    {
        Vec3 translation;
        float yaw;
        bool outside;
    };
    // The yaw is measured from the direction of the face, atan2(x, z) in degrees, without regard
    // to sign. Differences of 20, 25, 30 and 50 count as inside, 0, 15, 55 and 60 as outside. For
    // (1, 0, 1) the direction is 45, so a yaw of 70 is 25 away and inside, and 100 is 55 away and
    // outside.
    const Case cases[] = {
        {{0, 0, 1}, 0.0f, true},   {{0, 0, 1}, 30.0f, false}, {{0, 0, 1}, 60.0f, true},
        {{0, 0, 1}, 20.0f, false}, {{0, 0, 1}, 50.0f, false}, {{0, 0, 1}, -30.0f, false},
        // The face 45 degrees to the side: a yaw of 30 is 15 degrees from it.
        {{1, 0, 1}, 30.0f, true},  {{1, 0, 1}, 70.0f, false}, {{1, 0, 1}, 100.0f, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ControllableObjects::IsOutsideBounds(c.translation, {0, c.yaw, 0}), c.outside)
            << c.translation.x << "," << c.translation.z << " yaw " << c.yaw;
}
} // namespace ControllableObjectsTestsFile
