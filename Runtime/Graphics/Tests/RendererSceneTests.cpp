#include "Runtime/Core/GlobalCallbacks.h"
#include "Runtime/Graphics/Tests/RendererTestSupport.h"
#include "Runtime/TestSupport/LogCapture.h"
#include "Runtime/Transform/TransformHierarchy.h"
#include "Runtime/Transform/TransformHierarchyChangeDispatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace RendererSceneTestsFile
{

namespace RendererSceneTests
{
    // Every renderer in the scene owns exactly the node at its handle, no
    // live node is left without its renderer in the scene, and the three
    // arrays have one entry per node.
    std::string CheckSceneInvariants(RendererScene& scene, const std::vector<TestRenderer*>& renderers)
    {
        std::set<int> handles;
        for (TestRenderer* r : renderers)
        {
            if (!r->IsInScene())
                continue;
            const int h = r->GetSceneHandle();
            if (h < 0 || size_t(h) >= scene.GetNodeCount())
                return "handle out of range";
            if (scene.GetNode(h).renderer != r)
                return "node at a renderer's handle holds another renderer";
            if (!handles.insert(h).second)
                return "two renderers share a handle";
        }
        for (size_t h = 0; h < scene.GetNodeCount(); ++h)
        {
            const SceneNode& node = scene.GetNode(int(h));
            if (node.IsRemoved())
                continue;
            if (handles.count(int(h)) == 0)
                return "a live node whose renderer is not in the scene at it";
        }
        return std::string();
    }

    // One culled view seeing `visible` (dynamic part).
    void SeeInView(RendererScene& scene, std::vector<int32_t> visible)
    {
        std::vector<int32_t> none;
        IndexList lists[2] = {MakeIndexList(none), MakeIndexList(visible)};
        scene.UpdateVisibility(lists);
    }

    class RendererSceneTest : public ::testing::Test
    {
    protected:
        RendererTestEnvironment m_Env;
        RendererScene& Scene() { return m_Env.Scene(); }
    };
}

using RendererSceneTests::RendererSceneTest;
using RendererSceneTests::CheckSceneInvariants;
using RendererSceneTests::SeeInView;

TEST_F(RendererSceneTest, EnabledRendererOnActiveObjectEntersAtTheNextHandle)
{
    const size_t before = Scene().GetNodeCount();
    TestRenderer* a = m_Env.Make("A");
    TestRenderer* b = m_Env.Make("B");
    EXPECT_EQ(int(before), a->GetSceneHandle());
    EXPECT_EQ(int(before) + 1, b->GetSceneHandle());
    EXPECT_EQ(a, Scene().GetNode(a->GetSceneHandle()).renderer);
    EXPECT_EQ(0, Scene().GetVisibilityState(a->GetSceneHandle()));
    EXPECT_EQ(-1, Scene().GetNode(a->GetSceneHandle()).umbraIndex);
    EXPECT_EQ(1u, Scene().GetNode(a->GetSceneHandle()).GetShadowCastingMode());
}

// The lock cases, one row each: what the renderer does while the scene is
// locked, where it is then, and where it ends after the lock.
TEST_F(RendererSceneTest, MembershipChangesWhileLockedTable)
{
    struct Row
    {
        const char* name;
        void (*act)(TestRenderer& r);
        bool inSceneDuringLock;
        size_t pendingAdds;
        size_t pendingRemovals;
        bool inSceneAfter;
    };
    const Row rows[] = {
        {"disable", [](TestRenderer& r) { r.SetEnabled(false); }, false, 0, 1, false},
        {"disable then enable", [](TestRenderer& r) { r.SetEnabled(false); r.SetEnabled(true); }, false, 1, 1, true},
        {"disable, enable, disable", [](TestRenderer& r) { r.SetEnabled(false); r.SetEnabled(true); r.SetEnabled(false); }, false, 1, 1, false},
        {"deactivate object", [](TestRenderer& r) { r.GetGameObject().SetSelfActive(false); }, false, 0, 1, false},
        {"layer change", [](TestRenderer& r) { r.GetGameObject().SetLayer(5); }, true, 0, 0, true},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        TestRenderer* keep = m_Env.Make("Keep");
        TestRenderer* r = m_Env.Make("Subject");
        const int oldHandle = r->GetSceneHandle();
        const size_t nodes = Scene().GetNodeCount();
        Scene().SetPreventAddRemoveRenderer(true);
        row.act(*r);
        EXPECT_EQ(row.inSceneDuringLock, r->IsInScene());
        EXPECT_EQ(row.pendingAdds, Scene().GetPendingAddCount());
        EXPECT_EQ(row.pendingRemovals, Scene().GetPendingRemovalCount());
        // Nothing moves while locked; a removed node waits, flagged.
        EXPECT_EQ(nodes, Scene().GetNodeCount());
        EXPECT_EQ(row.pendingRemovals != 0, Scene().GetNode(oldHandle).IsRemoved());
        Scene().SetPreventAddRemoveRenderer(false);
        Scene().ApplyPendingAddRemoveNodes();
        EXPECT_EQ(row.inSceneAfter, r->IsInScene());
        EXPECT_EQ(0u, Scene().GetPendingAddCount());
        EXPECT_EQ(0u, Scene().GetPendingRemovalCount());
        EXPECT_EQ(nodes - (row.inSceneAfter ? 0 : 1), Scene().GetNodeCount());
        EXPECT_EQ("", CheckSceneInvariants(Scene(), {keep, r}));
        m_Env.Destroy(r);
        m_Env.Destroy(keep);
    }
}

TEST_F(RendererSceneTest, EnableThenDeactivateWithinOneLockCancelsTheAddition)
{
    TestRenderer* r = m_Env.Make("Subject");
    r->SetEnabled(false);
    const size_t nodes = Scene().GetNodeCount();
    Scene().SetPreventAddRemoveRenderer(true);
    r->SetEnabled(true);
    EXPECT_EQ(1u, Scene().GetPendingAddCount());
    r->GetGameObject().SetSelfActive(false);
    Scene().SetPreventAddRemoveRenderer(false);
    Scene().ApplyPendingAddRemoveNodes();
    EXPECT_FALSE(r->IsInScene());
    EXPECT_EQ(nodes, Scene().GetNodeCount());
}

TEST_F(RendererSceneTest, RemovingMovesTheLastNodeIntoTheGapAndLastMovesNothing)
{
    TestRenderer* a = m_Env.Make("A");
    TestRenderer* b = m_Env.Make("B");
    TestRenderer* c = m_Env.Make("C");
    const int ha = a->GetSceneHandle();
    const int hc = c->GetSceneHandle();
    // Last node: nothing moves.
    c->SetEnabled(false);
    EXPECT_EQ(ha, a->GetSceneHandle());
    EXPECT_EQ(hc, int(Scene().GetNodeCount()));
    // Middle node: the last one takes its place with bounds and state.
    c->SetEnabled(true);
    const AABB cBounds = Scene().GetBoundingBox(c->GetSceneHandle());
    m_Env.Manager().UpdateAll(Scene());
    const AABB cUpdated = Scene().GetBoundingBox(c->GetSceneHandle());
    a->SetEnabled(false);
    EXPECT_EQ(ha, c->GetSceneHandle());
    EXPECT_TRUE(cUpdated == Scene().GetBoundingBox(ha));
    (void)cBounds;
    EXPECT_EQ("", CheckSceneInvariants(Scene(), {a, b, c}));
}

TEST_F(RendererSceneTest, InvalidHandleIsLoggedAndChangesNothing)
{
    m_Env.Make("A");
    const size_t nodes = Scene().GetNodeCount();
    for (int handle : {-1, int(nodes), int(nodes) + 7})
    {
        ScopedLogCapture log;
        EXPECT_EQ(nullptr, Scene().RemoveRenderer(handle));
        EXPECT_TRUE(log.Contains("Invalid SceneHandle")) << handle;
        EXPECT_EQ(nodes, Scene().GetNodeCount());
    }
}

TEST_F(RendererSceneTest, TwoViewsInOneFrameNotifyOnceAndACulledFrameNotifiesInvisibleAfter)
{
    TestRenderer* r = m_Env.Make("Seen");
    TestRenderer* other = m_Env.Make("Other");
    const int h = r->GetSceneHandle();
    Scene().NotifyInvisible();
    SeeInView(Scene(), {h});
    SeeInView(Scene(), {h, h});
    EXPECT_EQ(1, r->becameVisible);
    EXPECT_EQ(0, other->becameVisible);
    EXPECT_TRUE(r->GetRendererData().IsVisibleThisFrame());
    Scene().NotifyInvisible();  // frame ends: seen
    EXPECT_EQ(0, r->becameInvisible);
    SeeInView(Scene(), {h});    // seen again: no new notification
    EXPECT_EQ(1, r->becameVisible);
    Scene().NotifyInvisible();
    Scene().NotifyInvisible();  // a frame no view saw it
    EXPECT_EQ(1, r->becameInvisible);
    EXPECT_FALSE(r->GetRendererData().IsVisibleThisFrame());
    Scene().NotifyInvisible();
    EXPECT_EQ(1, r->becameInvisible);
}

TEST_F(RendererSceneTest, LeavingWhileVisibleNotifiesInvisibleAtOnce)
{
    TestRenderer* r = m_Env.Make("Seen");
    SeeInView(Scene(), {r->GetSceneHandle()});
    ASSERT_EQ(1, r->becameVisible);
    r->SetEnabled(false);
    EXPECT_EQ(1, r->becameInvisible);
    Scene().NotifyInvisible();
    EXPECT_EQ(1, r->becameInvisible);
}

TEST_F(RendererSceneTest, IndicesOutsideTheSceneAreIgnored)
{
    TestRenderer* r = m_Env.Make("A");
    SeeInView(Scene(), {-5, int32_t(Scene().GetNodeCount()), 1 << 30});
    EXPECT_EQ(0, r->becameVisible);
    EXPECT_EQ(0, Scene().GetVisibilityState(r->GetSceneHandle()));
}

// A script handler that disables and destroys renderers while the
// notification runs: the changes wait for the lock to end, and a renderer
// removed meanwhile is never notified.
TEST_F(RendererSceneTest, HandlersChangingTheSceneDuringNotificationAreDeferred)
{
    TestRenderer* first = m_Env.Make("First");
    TestRenderer* second = m_Env.Make("Second");
    TestRenderer* third = m_Env.Make("Third");
    first->onVisible = [&](TestRenderer&) {
        second->SetEnabled(false);
        m_Env.Destroy(third);
        third = nullptr;
    };
    const size_t nodes = Scene().GetNodeCount();
    SeeInView(Scene(), {first->GetSceneHandle(), second->GetSceneHandle(), third->GetSceneHandle()});
    EXPECT_EQ(1, first->becameVisible);
    EXPECT_EQ(0, second->becameVisible);
    EXPECT_EQ(nodes, Scene().GetNodeCount());
    Scene().NotifyInvisible();
    EXPECT_EQ(nodes - 2, Scene().GetNodeCount());
    EXPECT_EQ("", CheckSceneInvariants(Scene(), {first, second}));
}

// A renderer that left while the scene was locked and was destroyed before
// the pending changes were applied: its node still waits, last in the
// arrays, pointing at freed memory. Removing another renderer with the
// scene unlocked moves that node into the gap; the scene must neither touch
// the dead renderer (AddressSanitizer reports a use after free) nor lose
// track of the moved node.
TEST_F(RendererSceneTest, UnlockedRemovalMovingAWaitingNodeNeverReadsItsRenderer)
{
    TestRenderer* keep = m_Env.Make("Keep");
    TestRenderer* other = m_Env.Make("Other");
    TestRenderer* gone = m_Env.Make("Gone");
    const size_t nodes = Scene().GetNodeCount();
    ASSERT_EQ(int(nodes) - 1, gone->GetSceneHandle());
    Scene().SetPreventAddRemoveRenderer(true);
    gone->SetEnabled(false);
    Scene().SetPreventAddRemoveRenderer(false);
    m_Env.Destroy(gone);
    const int otherHandle = other->GetSceneHandle();
    other->SetEnabled(false);
    // The waiting node took the gap and still waits there, flagged.
    EXPECT_EQ(nodes - 1, Scene().GetNodeCount());
    EXPECT_TRUE(Scene().GetNode(otherHandle).IsRemoved());
    EXPECT_EQ(1u, Scene().GetPendingRemovalCount());
    Scene().ApplyPendingAddRemoveNodes();
    EXPECT_EQ(nodes - 2, Scene().GetNodeCount());
    EXPECT_EQ(0u, Scene().GetPendingRemovalCount());
    for (size_t h = 0; h < Scene().GetNodeCount(); ++h)
        EXPECT_FALSE(Scene().GetNode(int(h)).IsRemoved()) << h;
    EXPECT_EQ("", CheckSceneInvariants(Scene(), {keep, other}));
    other->SetEnabled(true);
    EXPECT_EQ("", CheckSceneInvariants(Scene(), {keep, other}));
}

TEST_F(RendererSceneTest, ParentHierarchySystemStaysOnUntilTheLastRendererOfTheObjectLeaves)
{
    TestRenderer* a = m_Env.Make("Pair");
    TestRenderer* b = m_Env.AddTo(*a);
    ASSERT_TRUE(b->IsInScene());
    const TransformAccess access = m_Env.TransformOf(*a).GetTransformAccess();
    const uint32_t bit = TransformHierarchyChangeDispatch::SystemBit(Renderer::GetParentHierarchySystem());
    ASSERT_NE(0u, bit);
    EXPECT_NE(0u, access.hierarchy->hierarchyInterestMasks[access.index] & bit);
    a->SetEnabled(false);
    EXPECT_NE(0u, access.hierarchy->hierarchyInterestMasks[access.index] & bit);
    b->SetEnabled(false);
    EXPECT_EQ(0u, access.hierarchy->hierarchyInterestMasks[access.index] & bit);
}

// Random enabling and disabling, inside and outside locks, against a model
// of who should be in: after each applied lock the scene and the model
// agree and the arrays stay consistent.
TEST_F(RendererSceneTest, RandomChurnAgreesWithTheModel)
{
    std::vector<TestRenderer*> renderers;
    for (int i = 0; i < 24; ++i)
        renderers.push_back(m_Env.Make("Churn"));
    std::mt19937 random(1234);
    const size_t base = Scene().GetNodeCount() - renderers.size();
    for (int step = 0; step < 60; ++step)
    {
        const bool locked = step % 3 != 0;
        if (locked)
            Scene().SetPreventAddRemoveRenderer(true);
        for (int k = 0; k < 10; ++k)
        {
            TestRenderer* r = renderers[random() % renderers.size()];
            if (random() % 4 == 0)
                r->GetGameObject().SetSelfActive(!r->GetGameObject().IsSelfActive());
            else
                r->SetEnabled(!r->GetEnabled());
        }
        if (locked)
        {
            Scene().SetPreventAddRemoveRenderer(false);
            Scene().ApplyPendingAddRemoveNodes();
        }
        size_t expected = 0;
        for (TestRenderer* r : renderers)
        {
            const bool shouldBeIn = r->GetEnabled() && r->GetGameObject().IsActive();
            EXPECT_EQ(shouldBeIn, r->IsInScene()) << "step " << step;
            expected += shouldBeIn ? 1 : 0;
        }
        ASSERT_EQ(base + expected, Scene().GetNodeCount()) << "step " << step;
        ASSERT_EQ("", CheckSceneInvariants(Scene(), renderers)) << "step " << step;
    }
}

TEST_F(RendererSceneTest, SceneRegistersForCullingResultsWhileItExists)
{
    TestRenderer* r = m_Env.Make("Seen");
    std::vector<int32_t> none, visible{r->GetSceneHandle()};
    IndexList lists[2] = {MakeIndexList(none), MakeIndexList(visible)};
    GlobalCallbacks::Get().sceneCullingResults.Invoke(lists, nullptr);
    EXPECT_EQ(1, r->becameVisible);
}
} // namespace RendererSceneTestsFile
