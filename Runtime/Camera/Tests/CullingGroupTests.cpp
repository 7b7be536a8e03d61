// Culling groups: distance bands and their boundaries, visibility against
// the camera's planes, the beyond-last-band rule and the two event calls a
// group gets per cull of its camera.
#include "Runtime/Camera/CullingGroup.h"

#include <gtest/gtest.h>

#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace CullingGroupTestsFile
{

struct Call
{
    std::vector<CullingGroupEvent> events;
};

struct Recorder
{
    std::vector<Call> calls;

    static void OnEvents(CullingGroup&, const CullingGroupEvent* events, size_t count, void* userData)
    {
        static_cast<Recorder*>(userData)->calls.push_back(Call{std::vector<CullingGroupEvent>(events, events + count)});
    }
};

// Visible: x >= 0 (the sphere may reach over the plane by its radius).
CullingParameters HalfSpaceCamera()
{
    CullingParameters parameters;
    parameters.cullingPlanes[0] = Plane(1, 0, 0, 0);
    parameters.cullingPlaneCount = 1;
    return parameters;
}

constexpr int kCamera = 42;

TEST(CullingGroup, BandBoundariesKeepTouchingSpheresInTheLowerBand)
{
    // Thresholds 10 and 20 from the origin; spheres of radius 1 along +x.
    const float distances[] = {10.0f, 20.0f};
    const Vector4f spheres[] = {
        {5, 0, 0, 1},     // band 0
        {11, 0, 0, 1},    // distance - radius = 10 exactly: stays in band 0
        {11.01f, 0, 0, 1}, // just beyond: band 1
        {21, 0, 0, 1},    // touches 20: band 1
        {30, 0, 0, 1},    // beyond the last band: 2
    };
    CullingGroup group;
    group.SetBoundingSpheres(spheres, 5);
    ASSERT_TRUE(group.SetBoundingDistances(distances, 2));
    group.SetVisibleBeyondLastBand(true);
    group.Cull(HalfSpaceCamera(), 0, 5);
    const uint8_t expected[] = {0x80, 0x80, 0x81, 0x81, 0x82};
    for (uint32_t i = 0; i < 5; ++i)
        EXPECT_EQ(expected[i], group.GetState(i)) << i;

    // The reference point moves the bands with it.
    group.SetDistanceReferencePoint(Vector3f(30, 0, 0));
    group.CalculateDistanceIndices(0, 5);
    EXPECT_EQ(2, group.GetState(0));
    EXPECT_EQ(0, group.GetState(4));
}

TEST(CullingGroup, BeyondLastBandIsInvisibleUnlessAllowed)
{
    const float distances[] = {10.0f};
    const Vector4f spheres[] = {{5, 0, 0, 1}, {50, 0, 0, 1}, {-50, 0, 0, 1}};
    CullingGroup group;
    group.SetBoundingSpheres(spheres, 3);
    group.SetBoundingDistances(distances, 1);
    group.Cull(HalfSpaceCamera(), 0, 3);
    EXPECT_EQ(0x80, group.GetState(0));
    EXPECT_EQ(0x01, group.GetState(1)); // in view but beyond the last band
    EXPECT_EQ(0x01, group.GetState(2)); // outside the planes

    group.SetVisibleBeyondLastBand(true);
    group.Cull(HalfSpaceCamera(), 0, 3);
    EXPECT_EQ(0x81, group.GetState(1));
    EXPECT_EQ(0x01, group.GetState(2));
}

TEST(CullingGroup, WithoutBandsOnlyVisibilityIsComputed)
{
    const Vector4f spheres[] = {{5, 0, 0, 1}, {-0.5f, 0, 0, 1}, {-5, 0, 0, 1}};
    CullingGroup group;
    group.SetBoundingSpheres(spheres, 3);
    group.Cull(HalfSpaceCamera(), 0, 3);
    EXPECT_EQ(0x80, group.GetState(0));
    EXPECT_EQ(0x80, group.GetState(1)); // reaches over the plane
    EXPECT_EQ(0x00, group.GetState(2));
    EXPECT_FALSE(group.SetBoundingDistances(nullptr, 1));
    std::vector<float> tooMany(128, 1.0f);
    EXPECT_FALSE(group.SetBoundingDistances(tooMany.data(), tooMany.size()));
}

TEST(CullingGroup, EventsComeInTwoCallsVisibleChangesFirst)
{
    const float distances[] = {10.0f, 20.0f};
    Vector4f spheres[] = {{5, 0, 0, 1}, {-5, 0, 0, 1}, {15, 0, 0, 1}};
    CullingGroup group;
    Recorder recorder;
    group.SetTargetCamera(kCamera);
    group.SetBoundingSpheres(spheres, 3);
    group.SetBoundingDistances(distances, 2);
    group.SetEventCallback(&Recorder::OnEvents, &recorder);
    CullingGroupManager manager;
    manager.AddCullingGroup(&group);
    manager.AddCullingGroup(&group);
    EXPECT_EQ(1u, manager.GetCullingGroupCount());

    manager.CullAndSendEvents(HalfSpaceCamera(), kCamera);
    ASSERT_EQ(2u, recorder.calls.size());
    // Visible and changed: spheres 0 (band 0) and 2 (band 1).
    ASSERT_EQ(2u, recorder.calls[0].events.size());
    EXPECT_EQ(0, recorder.calls[0].events[0].m_Index);
    EXPECT_EQ(0x00, recorder.calls[0].events[0].m_PrevState);
    EXPECT_EQ(0x80, recorder.calls[0].events[0].m_ThisState);
    EXPECT_EQ(2, recorder.calls[0].events[1].m_Index);
    EXPECT_EQ(0x81, recorder.calls[0].events[1].m_ThisState);
    // Sphere 1 is invisible in band 0: state 0 as before, no event.
    EXPECT_TRUE(recorder.calls[1].events.empty());

    // Sphere 0 leaves the view and moves a band; sphere 1 becomes visible in
    // band 1 in the same cull: one event, in the first call.
    spheres[0] = Vector4f(-15, 0, 0, 1);
    spheres[1] = Vector4f(15, 0, 0, 1);
    recorder.calls.clear();
    manager.CullAndSendEvents(HalfSpaceCamera(), kCamera);
    ASSERT_EQ(2u, recorder.calls.size());
    ASSERT_EQ(1u, recorder.calls[0].events.size());
    EXPECT_EQ(1, recorder.calls[0].events[0].m_Index);
    EXPECT_EQ(0x00, recorder.calls[0].events[0].m_PrevState);
    EXPECT_EQ(0x81, recorder.calls[0].events[0].m_ThisState);
    ASSERT_EQ(1u, recorder.calls[1].events.size());
    EXPECT_EQ(0, recorder.calls[1].events[0].m_Index);
    EXPECT_EQ(0x80, recorder.calls[1].events[0].m_PrevState);
    EXPECT_EQ(0x01, recorder.calls[1].events[0].m_ThisState);
    EXPECT_EQ(0x01, group.GetPreviousState(0));

    // Nothing changed: still two calls, both empty.
    recorder.calls.clear();
    manager.CullAndSendEvents(HalfSpaceCamera(), kCamera);
    ASSERT_EQ(2u, recorder.calls.size());
    EXPECT_TRUE(recorder.calls[0].events.empty());
    EXPECT_TRUE(recorder.calls[1].events.empty());
}

TEST(CullingGroup, OtherCamerasNeitherCullNorNotifyAndEmptyGroupsStillReport)
{
    const Vector4f spheres[] = {{5, 0, 0, 1}};
    CullingGroup other, empty, untargeted;
    Recorder otherRecorder, emptyRecorder, untargetedRecorder;
    other.SetTargetCamera(kCamera + 1);
    other.SetBoundingSpheres(spheres, 1);
    other.SetEventCallback(&Recorder::OnEvents, &otherRecorder);
    empty.SetTargetCamera(kCamera);
    empty.SetEventCallback(&Recorder::OnEvents, &emptyRecorder);
    untargeted.SetBoundingSpheres(spheres, 1);
    untargeted.SetEventCallback(&Recorder::OnEvents, &untargetedRecorder);
    CullingGroupManager manager;
    manager.AddCullingGroup(&other);
    manager.AddCullingGroup(&empty);
    manager.AddCullingGroup(&untargeted);

    manager.CullAndSendEvents(HalfSpaceCamera(), kCamera);
    EXPECT_EQ(0x00, other.GetState(0));
    EXPECT_TRUE(otherRecorder.calls.empty());
    ASSERT_EQ(2u, emptyRecorder.calls.size());
    EXPECT_TRUE(emptyRecorder.calls[0].events.empty());
    // A group without a target is culled by every camera but told nothing.
    EXPECT_EQ(0x80, untargeted.GetState(0));
    EXPECT_TRUE(untargetedRecorder.calls.empty());

    manager.RemoveCullingGroup(&other);
    manager.RemoveCullingGroup(&other);
    EXPECT_EQ(2u, manager.GetCullingGroupCount());
}

}
