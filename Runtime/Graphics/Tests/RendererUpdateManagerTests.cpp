/*
 * Exercises the renderer update pass: transforms are moved, the manager is run, and the resulting
 * matrices and bounds are compared with hand-worked values, with the transform's own matrix or
 * with a second run. Tests built on the fixture follow one path: make a renderer, run UpdateAll to
 * settle its first update, change something, update again, then check both the renderer's record
 * and the scene's copy of its bounds. The worker comparison builds its own environments instead,
 * and the last test checks only the AABB maths. Tests that switch a renderer's type put it back
 * before the environment goes away.
 */
#include "Runtime/Graphics/Tests/RendererTestSupport.h"
#include "Runtime/Transform/TransformChangeDispatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <cmath>
#include <random>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace RendererUpdateManagerTestsFile
{

namespace RendererUpdateManagerTests
{
    // Absolute tolerance per component, so it suits the small coordinates used here. A NaN on
    // either side makes the comparison false, so it fails the test instead of slipping through.
    bool Near(const Vector3f& a, const Vector3f& b) { return std::fabs(a.x - b.x) < 1e-4f && std::fabs(a.y - b.y) < 1e-4f && std::fabs(a.z - b.z) < 1e-4f; }
    bool Near(const AABB& a, const AABB& b) { return Near(a.m_Center, b.m_Center) && Near(a.m_Extent, b.m_Extent); }

    // A type whose update counts the renderers it updated.
    std::atomic<int> s_Updated{0};
    struct CountingData
    {
        // Must stay the first member: PrepareCounting hands out its address, and FinalizeCounting
        // casts that pointer back to the whole CountingData to delete it.
        BoundsJobData header;
    };
    // The returned block is owned by the caller until FinalizeCounting gets it, which needs the
    // same label to release the memory.
    BoundsJobData* PrepareCounting(RendererScene& scene, MemLabelId label)
    {
        CountingData* data = ZELTO_NEW(CountingData, label)();
        data->header.Initialize(scene);
        return &data->header;
    }
    BoundsJobData* PrepareCountingSingle(RendererScene& scene, Renderer&, MemLabelId label) { return PrepareCounting(scene, label); }
    void FinalizeCounting(BoundsJobData* data, MemLabelId label)
    {
        CountingData* full = reinterpret_cast<CountingData*>(data);
        ZELTO_DELETE(full, label);
    }
    // Each access names a transform, not a renderer, so the renderers are found through the
    // transform's GameObject. The counter is atomic so that dispatches on different threads can
    // add to it without losing counts.
    void DispatchCounting(BoundsJobData* data, uint32_t, const TransformAccessReadOnly* accesses, const uint64_t*, uint32_t count)
    {
        for (uint32_t i = 0; i < count; ++i)
        {
            GameObject* go = accesses[i].hierarchy->transforms[accesses[i].index]->GetGameObjectPtr();
            // Goes through all components, since one object can hold several renderers. Those of
            // another type are passed over and neither updated nor counted.
            for (int c = 0; c < go->GetComponentCount(); ++c)
                if (Renderer* r = dynamic_cast<Renderer*>(&go->GetComponentAtIndex(c)); r != nullptr && r->GetRendererType() == kRendererTrail)
                {
                    UpdateRendererTransformInfo(*r, accesses[i], *data);
                    ++s_Updated;
                }
        }
    }

    // The scene's bounds and every renderer's record, for comparing runs.
    struct Snapshot
    {
        // The three vectors run in parallel: index i is the i-th renderer created, whatever its
        // scene handle is. That lets two runs be compared entry by entry.
        std::vector<AABB> sceneBounds;
        std::vector<Matrix4x4f> matrices;
        std::vector<AABB> worldBounds;
    };

    // Builds `count` renderers, moves a seeded subset over three frames
    // with updates between, and records the result.
    Snapshot RunMovingScene(int workers, int count, uint32_t seed)
    {
        // Local to the run, so each call starts from a new environment, and the snapshot must hold
        // copies because the renderers do not outlive the function.
        RendererTestEnvironment env(workers);
        std::vector<TestRenderer*> renderers;
        for (int i = 0; i < count; ++i)
            renderers.push_back(env.Make("Moving", Vector3f(float(i), 0, 0)));
        // Picks, positions and scales all draw from this one generator, so equal seeds give equal
        // moves only while both runs make the same draws in the same order.
        std::mt19937 random(seed);
        std::uniform_real_distribution<float> unit(-10.0f, 10.0f);
        for (int frame = 0; frame < 3; ++frame)
        {
            // Picks may repeat: with 300 renderers there are 150 moves per frame, but usually
            // fewer distinct renderers moved. The rest stay still and must keep correct records
            // too.
            for (int k = 0; k < count / 2; ++k)
            {
                Transform& t = env.TransformOf(*renderers[random() % renderers.size()]);
                t.SetPosition(Vector3f(unit(random), unit(random), unit(random)));
                // Gives x a scale from 1 to 11 against fixed y and z, so the bounds depend on the
                // scale being applied per axis.
                t.SetLocalScale(Vector3f(1 + std::fabs(unit(random)), 1, 0.5f));
            }
            env.Manager().IncrementMotionVectorFrame();
            env.Manager().UpdateAll(env.Scene());
        }
        Snapshot s;
        for (TestRenderer* r : renderers)
        {
            s.sceneBounds.push_back(env.Scene().GetBoundingBox(r->GetSceneHandle()));
            s.matrices.push_back(r->GetRendererData().localToWorld);
            s.worldBounds.push_back(r->GetRendererData().worldAABB);
            // The serial reference: the transform's own matrix and bounds.
            const Matrix4x4f reference = env.TransformOf(*r).GetLocalToWorldMatrix();
            // Compares only the translation part of the matrix. Scale is covered by the next
            // check, which transforms the local box by the reference matrix.
            EXPECT_TRUE(Near(reference.GetPosition(), r->GetRendererData().localToWorld.GetPosition()));
            EXPECT_TRUE(Near(TransformAABB(r->GetRendererData().localAABB, reference), r->GetRendererData().worldAABB));
        }
        return s;
    }

    // GoogleTest constructs the fixture anew for each test, so renderers and registrations made
    // through m_Env start fresh every time.
    class RendererUpdateManagerTest : public ::testing::Test
    {
    protected:
        RendererTestEnvironment m_Env;
    };
}

using RendererUpdateManagerTests::Near;
using RendererUpdateManagerTests::RendererUpdateManagerTest;

// Uses plain TEST, not the fixture, so no other environment is alive while RunMovingScene sets up
// its own with 0 and then 3 workers.
TEST(RendererUpdateManagerJobsTest, NoWorkersAndSeveralWorkersGiveTheSameResults)
{
    using namespace RendererUpdateManagerTests;
    if (GetJobQueue() != nullptr)
        GTEST_SKIP() << "the process keeps a job queue; the serial run cannot be made";
    const Snapshot serial = RunMovingScene(0, 300, 77);
    const Snapshot threaded = RunMovingScene(3, 300, 77);
    // Has to be an ASSERT, because the loop indexes the threaded vectors by the serial size.
    ASSERT_EQ(serial.sceneBounds.size(), threaded.sceneBounds.size());
    for (size_t i = 0; i < serial.sceneBounds.size(); ++i)
    {
        EXPECT_TRUE(serial.sceneBounds[i] == threaded.sceneBounds[i]) << i;
        EXPECT_TRUE(serial.worldBounds[i] == threaded.worldBounds[i]) << i;
        // Compares bytes, not values within a tolerance: even 0 against -0 would fail. Splitting
        // the work among threads may not change a single bit.
        EXPECT_EQ(0, std::memcmp(&serial.matrices[i], &threaded.matrices[i], sizeof(Matrix4x4f))) << i;
    }
}

TEST_F(RendererUpdateManagerTest, MovingATransformUpdatesMatrixBoundsAndTheSceneCopy)
{
    TestRenderer* r = m_Env.Make("Moved", Vector3f(1, 2, 3));
    m_Env.Manager().UpdateAll(m_Env.Scene());
    EXPECT_TRUE(Near(Vector3f(1, 2, 3), r->GetRendererData().worldAABB.m_Center));
    EXPECT_TRUE(m_Env.Manager().IsRendererUpToDate(*r));
    m_Env.TransformOf(*r).SetPosition(Vector3f(-4, 0, 2));
    m_Env.TransformOf(*r).SetLocalScale(Vector3f(2, 3, 4));
    // Moving the transform is enough to make the record stale, before any update has run.
    EXPECT_FALSE(m_Env.Manager().IsRendererUpToDate(*r));
    m_Env.Manager().UpdateAll(m_Env.Scene());
    // The extent equals the scale because the local box made here has extent 1 on each axis: 1 *
    // (2, 3, 4).
    const AABB expected(Vector3f(-4, 0, 2), Vector3f(2, 3, 4));
    EXPECT_TRUE(Near(expected, r->GetRendererData().worldAABB));
    EXPECT_TRUE(Near(expected, m_Env.Scene().GetBoundingBox(r->GetSceneHandle())));
    // Looks at the two low bits only and leaves any higher bits of transformType unchecked.
    EXPECT_EQ(2u, r->GetRendererData().transformType & 3u);
    EXPECT_TRUE(m_Env.Manager().IsRendererUpToDate(*r));
}

TEST_F(RendererUpdateManagerTest, PreviousMatrixIsKeptOncePerMotionVectorFrame)
{
    TestRenderer* r = m_Env.Make("Motion", Vector3f(1, 0, 0));
    m_Env.Manager().UpdateAll(m_Env.Scene());
    // Right after entering: previous = current.
    EXPECT_TRUE(Near(Vector3f(1, 0, 0), r->GetRendererData().prevLocalToWorld.GetPosition()));
    m_Env.Manager().IncrementMotionVectorFrame();
    m_Env.TransformOf(*r).SetPosition(Vector3f(2, 0, 0));
    m_Env.Manager().UpdateAll(m_Env.Scene());
    // The current matrix is now at x = 2, while the previous one still holds the x = 1 from before
    // the move.
    EXPECT_TRUE(Near(Vector3f(1, 0, 0), r->GetRendererData().prevLocalToWorld.GetPosition()));
    // A second move in the same motion-vector frame keeps the saved one.
    m_Env.TransformOf(*r).SetPosition(Vector3f(3, 0, 0));
    m_Env.Manager().UpdateAll(m_Env.Scene());
    // Saving on every update would give x = 2 here. The frame number did not advance, so x = 1
    // from the first move stays.
    EXPECT_TRUE(Near(Vector3f(1, 0, 0), r->GetRendererData().prevLocalToWorld.GetPosition()));
    EXPECT_EQ(m_Env.Manager().GetMotionVectorFrame(), r->GetRendererData().motionVectorFrame);
}

TEST_F(RendererUpdateManagerTest, TypeWithoutRegisteredUpdateIsIgnored)
{
    TestRenderer* r = m_Env.Make("Unregistered", Vector3f(5, 5, 5));
    // The type is switched while the renderer is disabled, so that it enters the scene under the
    // new type.
    r->SetEnabled(false);
    r->SetRendererType(kRendererTilemap);
    r->SetEnabled(true);
    ASSERT_TRUE(r->IsInScene());
    const AABB before = r->GetRendererData().worldAABB;
    // With no update registered for its type the renderer never counts as up to date, yet neither
    // update call below may touch its bounds.
    EXPECT_FALSE(m_Env.Manager().IsRendererUpToDate(*r));
    m_Env.Manager().UpdateSingleRenderer(*r, m_Env.Scene());
    m_Env.Manager().UpdateAll(m_Env.Scene());
    EXPECT_TRUE(before == r->GetRendererData().worldAABB);
    r->SetEnabled(false);
    r->SetRendererType(TestRenderer::kTestType);
}

TEST_F(RendererUpdateManagerTest, SingleUpdateRunsOnceThenFindsItUpToDate)
{
    using namespace RendererUpdateManagerTests;
    // Borrows the trail type for the counting callbacks. The registration is removed at the end of
    // the test, after the renderer has left that type.
    ASSERT_TRUE(m_Env.Manager().RegisterDispatchUpdate_Internal(kRendererTrail, 0, &DispatchCounting, &PrepareCounting,
                                                               &PrepareCountingSingle, &FinalizeCounting));
    TestRenderer* r = m_Env.Make("Single");
    r->SetEnabled(false);
    r->SetRendererType(kRendererTrail);
    r->SetEnabled(true);
    m_Env.Manager().UpdateAll(m_Env.Scene());
    m_Env.TransformOf(*r).SetPosition(Vector3f(0, 9, 0));
    // Reset only after the first pass and the move, so that the update made on entering the scene
    // is not counted.
    s_Updated = 0;
    AABB bounds;
    // The first call finds the moved transform and updates on the spot. The second finds the
    // record current, so the count stays at 1.
    r->GetWorldAABB(bounds);
    r->GetWorldAABB(bounds);
    EXPECT_EQ(1, s_Updated.load());
    EXPECT_TRUE(Near(Vector3f(0, 9, 0), bounds.m_Center));
    EXPECT_TRUE(Near(bounds, m_Env.Scene().GetBoundingBox(r->GetSceneHandle())));
    // Nothing left for the pass either.
    m_Env.Manager().UpdateAll(m_Env.Scene());
    EXPECT_EQ(1, s_Updated.load());
    r->SetEnabled(false);
    r->SetRendererType(TestRenderer::kTestType);
    m_Env.Manager().UnregisterDispatchUpdate_Internal(kRendererTrail);
}

TEST_F(RendererUpdateManagerTest, DirtyWithoutMovingRecomputesBoundsInTheNextPass)
{
    TestRenderer* r = m_Env.Make("Dirty", Vector3f(0, 1, 0));
    m_Env.Manager().UpdateAll(m_Env.Scene());
    // Writing the local box directly is no transform change, so the following pass leaves the
    // world bounds at the old centre (0, 1, 0).
    r->GetWritableRendererData().localAABB = AABB(Vector3f(1, 0, 0), Vector3f(2, 2, 2));
    m_Env.Manager().UpdateAll(m_Env.Scene());
    EXPECT_TRUE(Near(Vector3f(0, 1, 0), r->GetRendererData().worldAABB.m_Center));
    m_Env.Manager().DirtyDispatchUpdate(*r);
    m_Env.Manager().UpdateAll(m_Env.Scene());
    // The new local centre (1, 0, 0) plus the position (0, 1, 0) gives (1, 1, 0). The extent is
    // unchanged because nothing is scaled.
    EXPECT_TRUE(Near(AABB(Vector3f(1, 1, 0), Vector3f(2, 2, 2)), r->GetRendererData().worldAABB));
    EXPECT_TRUE(Near(AABB(Vector3f(1, 1, 0), Vector3f(2, 2, 2)), m_Env.Scene().GetBoundingBox(r->GetSceneHandle())));
}

TEST_F(RendererUpdateManagerTest, OutOfSceneRendererGetsFreshBoundsAndTheSceneStaysUntouched)
{
    TestRenderer* in = m_Env.Make("In", Vector3f(0, 0, 0));
    TestRenderer* out = m_Env.Make("Out", Vector3f(0, 0, 0));
    out->SetEnabled(false);
    m_Env.Manager().UpdateAll(m_Env.Scene());
    std::vector<AABB> before;
    // Handles run from 0 to the node count, so this records every node. The later loop indexes the
    // vector by the same handles and relies on the count not growing in between.
    for (size_t h = 0; h < m_Env.Scene().GetNodeCount(); ++h)
        before.push_back(m_Env.Scene().GetBoundingBox(int(h)));
    m_Env.TransformOf(*out).SetPosition(Vector3f(7, 7, 7));
    m_Env.Manager().UpdateAll(m_Env.Scene());
    AABB bounds;
    // No pass serves a renderer outside the scene, so its bounds are worked out by this call.
    out->GetWorldAABB(bounds);
    EXPECT_TRUE(Near(Vector3f(7, 7, 7), bounds.m_Center));
    for (size_t h = 0; h < m_Env.Scene().GetNodeCount(); ++h)
        EXPECT_TRUE(before[h] == m_Env.Scene().GetBoundingBox(int(h))) << h;
    (void)in;
}

TEST_F(RendererUpdateManagerTest, SecondRendererOfTheObjectKeepsItsUpdatesWhenTheFirstLeaves)
{
    TestRenderer* a = m_Env.Make("Pair", Vector3f(0, 0, 0));
    TestRenderer* b = m_Env.AddTo(*a);
    m_Env.Manager().UpdateAll(m_Env.Scene());
    a->SetEnabled(false);
    // Both renderers share this transform. If the first one's leaving stopped change tracking for
    // the whole object, this move would be missed.
    m_Env.TransformOf(*b).SetPosition(Vector3f(0, 0, 6));
    m_Env.Manager().UpdateAll(m_Env.Scene());
    EXPECT_TRUE(Near(Vector3f(0, 0, 6), m_Env.Scene().GetBoundingBox(b->GetSceneHandle()).m_Center));
}

TEST_F(RendererUpdateManagerTest, RegistrationTable)
{
    RendererUpdateManager& manager = m_Env.Manager();
    // Already registered, out of range and without a dispatch: refused.
    EXPECT_FALSE(RegisterTransformInfoUpdate(manager, TestRenderer::kTestType));
    EXPECT_FALSE(RegisterTransformInfoUpdate(manager, RendererType(17)));
    EXPECT_FALSE(manager.RegisterDispatchUpdate_Internal(kRendererVFX, 0, nullptr, nullptr, nullptr, nullptr));
    const RendererUpdateManager::Entry& entry = manager.GetEntry(TestRenderer::kTestType);
    EXPECT_TRUE(entry.registered);
    // The mask is the single bit that belongs to the entry's system handle, and the manager's
    // dirty mask must include it.
    EXPECT_EQ(TransformChangeDispatch::SystemBit(entry.systemHandle), entry.systemMask);
    EXPECT_STREQ("LineRenderer", TransformChangeDispatch::Get().GetSystemName(entry.systemHandle));
    EXPECT_NE(0u, manager.GetDirtyMask() & entry.systemMask);
    EXPECT_FALSE(manager.GetEntry(kRendererVFX).registered);
}

TEST_F(RendererUpdateManagerTest, ExtractAllRenderersAppendsAndSkipsPersistentOnes)
{
    TestRenderer* a = m_Env.Make("A");
    TestRenderer* b = m_Env.Make("B");
    b->SetIsPersistent(true);
    dynamic_array<Renderer*> out(kMemTempAlloc);
    // A marker already in the array: it must still be at index 0 afterwards, which shows that
    // extraction appends and does not clear.
    out.push_back(nullptr);
    ExtractAllRenderersInScene(out);
    // Restored before the checks, since a failing ASSERT would leave the test early and skip it.
    b->SetIsPersistent(false);
    ASSERT_GE(out.size(), 2u);
    EXPECT_EQ(nullptr, out[0]);
    EXPECT_NE(out.end(), std::find(out.begin(), out.end(), static_cast<Renderer*>(a)));
    EXPECT_EQ(out.end(), std::find(out.begin(), out.end(), static_cast<Renderer*>(b)));
}

TEST(RendererUpdateManagerMathTest, TransformAABBTable)
{
    // Spans x from 0 to 2, y from -2 to 2 and z from -3 to 3. The off-centre box and unequal
    // extents make swapped axes visible.
    const AABB unit(Vector3f(1, 0, 0), Vector3f(1, 2, 3));
    Matrix4x4f rotate = Matrix4x4f::identity;  // 90 degrees about z
    // Maps (x, y) to (-y, x): the centre (1, 0, 0) goes to (0, 1, 0) and the x and y extents trade
    // places.
    rotate.Get(0, 0) = 0; rotate.Get(0, 1) = -1; rotate.Get(1, 0) = 1; rotate.Get(1, 1) = 0;
    Matrix4x4f scaleMove = Matrix4x4f::identity;
    // x becomes -2x + 5, so the centre 1 goes to 3. The extent becomes 2, not -2, because extents
    // take the absolute value of the scale.
    scaleMove.Get(0, 0) = -2; scaleMove.Get(0, 3) = 5;
    const struct { const char* name; Matrix4x4f m; AABB expected; } rows[] = {
        {"identity", Matrix4x4f::identity, unit},
        {"rotate z", rotate, AABB(Vector3f(0, 1, 0), Vector3f(2, 1, 3))},
        {"mirror, scale and move x", scaleMove, AABB(Vector3f(3, 0, 0), Vector3f(2, 2, 3))},
    };
    for (const auto& row : rows)
    {
        AABB slow;
        TransformAABBSlow(unit, row.m, slow);
        EXPECT_TRUE(Near(row.expected, TransformAABB(unit, row.m))) << row.name;
        // A second reference beside the hand-worked row: TransformAABB must also agree with
        // TransformAABBSlow.
        EXPECT_TRUE(Near(slow, TransformAABB(unit, row.m))) << row.name;
    }
}
} // namespace RendererUpdateManagerTestsFile
