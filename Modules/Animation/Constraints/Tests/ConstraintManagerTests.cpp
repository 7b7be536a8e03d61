// The constraint manager as the engine starts it: its player-loop entry is
// filled at runtime start-up and evaluates the frame's constraints; the
// dependency keys order constraints on parents before those below them and
// constraints that move a source before the constraint reading it (a chain
// runs in one frame); inactive constraints, constraints without sources and
// destroyed sources are skipped; writing unchanged values reports nothing.
#include "Modules/Animation/Constraints/ConstraintManager.h"
#include "Modules/Animation/Constraints/Constraints.h"
#include "Modules/Animation/Constraints/Tests/ConstraintTestSupport.h"
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/Core/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/Jobs/JobQueue.h"
#include "Runtime/Misc/PlayerLoop.h"
#include "Runtime/Transform/Transform.h"
#include "Runtime/Transform/TransformHierarchy.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace ConstraintManagerTestsFile
{
using ConstraintTestSupport::ConstraintScene;

void ExpectNear(const Vector3f& expected, const Vector3f& actual, const char* what)
{
    EXPECT_NEAR(expected.x, actual.x, 1e-4f) << what;
    EXPECT_NEAR(expected.y, actual.y, 1e-4f) << what;
    EXPECT_NEAR(expected.z, actual.z, 1e-4f) << what;
}

class ConstraintManagerTest : public ::testing::Test
{
protected:
    ConstraintManagerTest()
    {
        // The class registry starts once per process, outside the scope, so
        // the scope's clean-up leaves it to the later tests.
        EnsureObjectSystemInitialized();
        RegisterRuntimeInitializeAndCleanup::ExecuteInitializations();
        scene = std::make_unique<ConstraintScene>();
    }
    ~ConstraintManagerTest() override { scene.reset(); }

    // One frame of the player loop's constraint entry.
    void RunEntry()
    {
        PlayerLoopCallbacks::NativeCallback entry = GetPlayerLoopEntryCallback(PlayerLoopEntry::kConstraintManagerUpdate);
        ASSERT_NE(nullptr, entry);
        entry();
    }

    PositionConstraint& Follow(Transform& driven, Transform& source, float weight = 1.0f)
    {
        PositionConstraint& c = scene->Add<PositionConstraint>(driven);
        c.AddSource(ConstraintSource{&source, weight});
        return c;
    }

    RegisterRuntimeInitializeAndCleanup::ScopedStartedRegistrarsKept kept;
    std::unique_ptr<ConstraintScene> scene;
};

TEST_F(ConstraintManagerTest, StartUpFillsTheEntryWhichEvaluatesTheFrame)
{
    ASSERT_NE(nullptr, GetConstraintManager());
    EXPECT_STREQ("ConstraintManagerUpdate", GetPlayerLoopEntryName(PlayerLoopEntry::kConstraintManagerUpdate));
    Transform& source = scene->Make("Source", Vector3f(3, 4, 5));
    Transform& driven = scene->Make("Driven");
    Follow(driven, source);
    RunEntry();
    ExpectNear(Vector3f(3, 4, 5), driven.GetLocalPosition(), "driven follows its source");
}

TEST_F(ConstraintManagerTest, AConstraintOnAParentRunsBeforeTheOneOnItsChild)
{
    Transform& s1 = scene->Make("S1", Vector3f(5, 0, 0));
    Transform& s2 = scene->Make("S2", Vector3f(1, 0, 0));
    Transform& parent = scene->Make("Parent");
    Transform& child = scene->Make("Child", Vector3f(0, 0, 0), Quaternionf::identity(), Vector3f(1, 1, 1), &parent);
    // The child's constraint is collected first; the keys still put the
    // parent's first, so the child reads the moved parent.
    Follow(child, s2);
    Follow(parent, s1);
    RunEntry();
    ExpectNear(Vector3f(5, 0, 0), parent.GetPosition(), "parent");
    ExpectNear(Vector3f(-4, 0, 0), child.GetLocalPosition(), "child, in the moved parent's space");
    ExpectNear(Vector3f(1, 0, 0), child.GetPosition(), "child on its source");
}

TEST_F(ConstraintManagerTest, AChainOfDependentConstraintsSettlesInOneFrame)
{
    Transform& target = scene->Make("Target", Vector3f(7, 1, 2));
    Transform& x0 = scene->Make("X0");
    Transform& x1 = scene->Make("X1");
    Transform& x2 = scene->Make("X2");
    // Collected in the worst order: each reads the one collected after it.
    PositionConstraint& a = Follow(x0, x1);
    PositionConstraint& b = Follow(x1, x2);
    PositionConstraint& c = Follow(x2, target);
    RunEntry();
    for (Transform* t : {&x0, &x1, &x2})
        ExpectNear(Vector3f(7, 1, 2), t->GetPosition(), "every link on the target");

    dynamic_array<IConstraint*> collected;
    for (IConstraint* k : {static_cast<IConstraint*>(&a), static_cast<IConstraint*>(&b), static_cast<IConstraint*>(&c)})
        collected.push_back(k);
    dynamic_array<ConstraintManager::Group> groups;
    ConstraintManager::BuildEvaluationGroups(collected, groups);
    ASSERT_EQ(3u, groups.size());
    EXPECT_EQ(&c, groups[0].second[0]);
    EXPECT_EQ(&b, groups[1].second[0]);
    EXPECT_EQ(&a, groups[2].second[0]);
    EXPECT_GT(groups[0].first, groups[1].first);
    EXPECT_GT(groups[1].first, groups[2].first);
}

TEST_F(ConstraintManagerTest, KeysGroupConstraintsOfOneObjectApartAndUnrelatedOnesTogether)
{
    Transform& source = scene->Make("Source", Vector3f(1, 0, 0));
    Transform& one = scene->Make("One");
    Transform& other = scene->Make("Other");
    PositionConstraint& first = Follow(one, source);
    RotationConstraint& second = scene->Add<RotationConstraint>(one);
    second.AddSource(ConstraintSource{&source, 1.0f});
    PositionConstraint& unrelated = Follow(other, source);

    dynamic_array<IConstraint*> collected;
    collected.push_back(&first);
    collected.push_back(&second);
    collected.push_back(&unrelated);
    dynamic_array<ConstraintManager::Group> groups;
    ConstraintManager::BuildEvaluationGroups(collected, groups);
    ASSERT_EQ(2u, groups.size());
    EXPECT_EQ(2, groups[0].first);
    ASSERT_EQ(1u, groups[0].second.size());
    EXPECT_EQ(&first, groups[0].second[0]) << "the first collected of one object runs first";
    EXPECT_EQ(1, groups[1].first);
    ASSERT_EQ(2u, groups[1].second.size()) << "the other object's constraint runs beside the second";
    EXPECT_EQ(&second, groups[1].second[0]);
    EXPECT_EQ(&unrelated, groups[1].second[1]);
}

TEST_F(ConstraintManagerTest, MutualSourcesTerminate)
{
    Transform& x = scene->Make("X", Vector3f(1, 0, 0));
    Transform& y = scene->Make("Y", Vector3f(0, 2, 0));
    PositionConstraint& a = Follow(x, y);
    PositionConstraint& b = Follow(y, x);
    dynamic_array<IConstraint*> collected;
    collected.push_back(&a);
    collected.push_back(&b);
    dynamic_array<ConstraintManager::Group> groups;
    ConstraintManager::BuildEvaluationGroups(collected, groups);
    // Each one's closure holds both, so both keys grow by both subtree keys
    // (1 + 1 + 1) and they share one group.
    ASSERT_EQ(1u, groups.size());
    EXPECT_EQ(3, groups[0].first);
    EXPECT_EQ(2u, groups[0].second.size());
    RunEntry();
    // Run side by side, each read the other's old place.
    ExpectNear(Vector3f(0, 2, 0), x.GetPosition(), "x");
    ExpectNear(Vector3f(1, 0, 0), y.GetPosition(), "y");
}

TEST_F(ConstraintManagerTest, InactiveConstraintsAndConstraintsWithoutSourcesAreNotEvaluated)
{
    Transform& source = scene->Make("Source", Vector3f(9, 9, 9));
    Transform& switchedOff = scene->Make("Off", Vector3f(1, 1, 1));
    Transform& noSources = scene->Make("None", Vector3f(2, 2, 2));
    Transform& disabled = scene->Make("Disabled", Vector3f(3, 3, 3));
    PositionConstraint& off = Follow(switchedOff, source);
    off.SetActive(false);
    off.m_TranslationAtRest = Vector3f(-1, -1, -1);
    PositionConstraint& empty = scene->Add<PositionConstraint>(noSources);
    empty.m_TranslationAtRest = Vector3f(-2, -2, -2);
    Follow(disabled, source).SetEnabled(false);
    RunEntry();
    ExpectNear(Vector3f(1, 1, 1), switchedOff.GetLocalPosition(), "switched off keeps its value, not the rest");
    ExpectNear(Vector3f(2, 2, 2), noSources.GetLocalPosition(), "no sources keeps its value");
    ExpectNear(Vector3f(3, 3, 3), disabled.GetLocalPosition(), "a disabled component is not in the lists");
    EXPECT_FALSE(IsActiveConstraint(off));
    EXPECT_FALSE(IsActiveConstraint(empty));
    EXPECT_FALSE(IsActiveConstraint(source)) << "a transform is no constraint";
}

TEST_F(ConstraintManagerTest, DestroyedSourcesAreSkipped)
{
    Transform& gone = scene->Make("Gone", Vector3f(100, 0, 0));
    Transform& kept = scene->Make("Kept", Vector3f(0, 8, 0));
    Transform& driven = scene->Make("Driven", Vector3f(5, 5, 5));
    PositionConstraint& c = Follow(driven, gone);
    c.AddSource(ConstraintSource{&kept, 0.5f});
    scene->Destroy(gone);
    RunEntry();
    // One source left, its weight used as it is.
    ExpectNear(Vector3f(0, 4, 0), driven.GetLocalPosition(), "half of the kept source");

    // All sources gone: the at-rest value applies.
    scene->Destroy(kept);
    c.m_TranslationAtRest = Vector3f(1, 2, 3);
    RunEntry();
    ExpectNear(Vector3f(1, 2, 3), driven.GetLocalPosition(), "at rest");
}

TEST_F(ConstraintManagerTest, SetLocalTRSReportsOnlyRealChangesAndNormalisesTheRotation)
{
    Transform& t = scene->Make("T", Vector3f(1, 2, 3), Quaternionf::identity(), Vector3f(1, 1, 1));
    const TransformAccess access = t.GetTransformAccess();
    EXPECT_FALSE(SetLocalTRS(access, Vector3f(1, 2, 3), Quaternionf::identity(), Vector3f(1, 1, 1), 0));
    EXPECT_TRUE(SetLocalTRS(access, Vector3f(1, 2, 3), Quaternionf(0, 0, 0, 2), Vector3f(1, 1, 1), 0) == false)
        << "a rotation of length 2 normalises to the stored identity";
    EXPECT_TRUE(SetLocalTRS(access, Vector3f(1, 2, 3), Quaternionf(0, 1e-20f, 0, 0), Vector3f(2, 1, 1), 0));
    EXPECT_EQ(Quaternionf::identity(), t.GetLocalRotation()) << "a degenerate rotation is stored as the identity";
    EXPECT_EQ(Vector3f(2, 1, 1), t.GetLocalScale());
    // Extra systems are marked on the node and its descendants.
    Transform& child = scene->Make("Child", Vector3f(0, 0, 0), Quaternionf::identity(), Vector3f(1, 1, 1), &t);
    const TransformAccess childAccess = child.GetTransformAccess();
    TransformHierarchy& h = *childAccess.hierarchy;
    const uint64_t bit = uint64_t(1) << 40;
    h.interestedMasks[t.GetTransformAccess().index] |= bit;
    h.interestedMasks[childAccess.index] |= bit;
    h.changedMasks[t.GetTransformAccess().index] &= ~bit;
    h.changedMasks[childAccess.index] &= ~bit;
    EXPECT_TRUE(SetLocalTRS(t.GetTransformAccess(), Vector3f(4, 4, 4), Quaternionf::identity(), Vector3f(2, 1, 1), bit));
    EXPECT_NE(0u, h.changedMasks[t.GetTransformAccess().index] & bit);
    EXPECT_NE(0u, h.changedMasks[childAccess.index] & bit);
    h.interestedMasks[t.GetTransformAccess().index] &= ~bit;
    h.interestedMasks[childAccess.index] &= ~bit;
    h.changedMasks[t.GetTransformAccess().index] &= ~bit;
    h.changedMasks[childAccess.index] &= ~bit;
}

// A group of unrelated constraints runs on the job queue's workers and gives
// what the calling thread alone gives.
TEST_F(ConstraintManagerTest, AGroupOnTheJobQueueMatchesTheCallingThread)
{
    const bool ownQueue = !JobQueueCreated();
    std::vector<Transform*> driven;
    dynamic_array<IConstraint*> group;
    for (int i = 0; i < 64; ++i)
    {
        Transform& a = scene->Make("A", Vector3f(float(i), 1, 2));
        Transform& b = scene->Make("B", Vector3f(0, float(i), 5));
        Transform& d = scene->Make("D", Vector3f(1, 1, float(i)));
        AimConstraint& c = scene->Add<AimConstraint>(d);
        c.AddSource(ConstraintSource{&a, 1.0f});
        c.AddSource(ConstraintSource{&b, 2.0f});
        driven.push_back(&d);
        group.push_back(&c);
    }
    ConstraintManager inline_;
    inline_.EvaluateGroup(group);
    std::vector<Quaternionf> expected;
    for (Transform* d : driven)
    {
        expected.push_back(d->GetLocalRotation());
        d->SetLocalRotation(Quaternionf::identity());
    }
    if (ownQueue)
        CreateJobQueue("Test", "Constraint", 3, false);
    {
        ConstraintManager parallel;
        parallel.EvaluateGroup(group);
    }
    if (ownQueue)
        DestroyJobQueue();
    for (size_t i = 0; i < driven.size(); ++i)
        EXPECT_EQ(expected[i], driven[i]->GetLocalRotation()) << i;
}
}
