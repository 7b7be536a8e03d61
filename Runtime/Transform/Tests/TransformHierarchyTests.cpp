/*
 * Checks the flat record that holds one transform tree: how nodes are assigned to slots, how the
 * slot array grows and reuses freed slots, how scales are classified, and how job fences are
 * collected from records. Most tests link nodes through the factory and call
 * RebuildTransformHierarchy before they read slots or record fields. After a structural change
 * they run CheckHierarchyInvariants, whose empty string means that the record is consistent. The
 * random test combines these operations and compares world positions with values worked out from
 * the parent links.
 */
#include "Runtime/Transform/Tests/TransformTestSupport.h"
#include "Runtime/Transform/TransformChangeDispatch.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>

// Its own namespace: test files share translation units in unity builds.
namespace TransformHierarchyTestsFile
{

namespace
{
    // The tests fetch the record again after attaching or resizing instead of holding this
    // reference across the change.
    const TransformHierarchy& RecordOf(const Transform& t) { return *t.GetTransformAccessNoSync().hierarchy; }
    // Signed, so that a slot compares directly with firstFreeIndex, which uses -1 for none.
    int32_t SlotOf(const Transform& t) { return int32_t(t.GetTransformAccessNoSync().index); }
}

// The base case: deepChildCount counts the node itself, so a leaf has 1 and not 0. With one node
// in one slot nothing is spare, hence the free index of -1.
TEST(TransformHierarchy, SingleTransformGetsARecordOfOne)
{
    TransformFactory f;
    Transform* t = f.Make();
    t->RebuildTransformHierarchy();
    const TransformHierarchy& h = RecordOf(*t);
    EXPECT_EQ(h.capacity, 1u);
    EXPECT_EQ(h.parentIndices[0], -1);
    EXPECT_EQ(h.deepChildCount[0], 1);
    EXPECT_EQ(h.firstFreeIndex, -1);
    EXPECT_EQ(CheckHierarchyInvariants(h), "");
}

TEST(TransformHierarchy, BuildLaysTheTreeOutDepthFirst)
{
    TransformFactory f;
    Transform* root = f.Make();
    Transform* a = f.MakeChild(*root);
    Transform* b = f.MakeChild(*root);
    Transform* c = f.MakeChild(*a);
    b->RebuildTransformHierarchy();  // from any node: the whole tree
    const TransformHierarchy& h = RecordOf(*root);
    // Depth first means that c, the child of a, comes before b, although b was created earlier and
    // sits higher in the tree.
    EXPECT_EQ(SlotOf(*root), 0);
    EXPECT_EQ(SlotOf(*a), 1);
    EXPECT_EQ(SlotOf(*c), 2);
    EXPECT_EQ(SlotOf(*b), 3);
    // Subtree sizes in slot order, each including its own node: root 4, a 2 (a and c), c 1, b 1.
    const int expected[] = { 4, 2, 1, 1 };
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(h.deepChildCount[i], expected[i]) << i;
    EXPECT_EQ(CheckHierarchyInvariants(h), "");
}

TEST(TransformHierarchy, AddingASubtreeGrowsByDoublingAndKeepsValues)
{
    TransformFactory f;
    Transform* root = f.Make(Vector3f(1, 0, 0));
    Transform* a = f.MakeChild(*root, Vector3f(2, 0, 0));
    f.MakeChild(*root, Vector3f(3, 0, 0));
    f.MakeChild(*a, Vector3f(4, 0, 0));
    root->RebuildTransformHierarchy();
    ASSERT_EQ(RecordOf(*root).capacity, 4u);

    Transform* sub = f.Make(Vector3f(5, 0, 0));
    Transform* s1 = f.MakeChild(*sub, Vector3f(6, 0, 0));
    f.MakeChild(*s1, Vector3f(7, 0, 0));
    sub->RebuildTransformHierarchy();
    TransformTestAccess::AttachSubtree(*a, *sub);

    const TransformHierarchy& h = RecordOf(*root);
    // The four nodes present and the three that arrive need 7 slots, and the capacity becomes
    // twice that need. Doubling the old capacity of 4 would have given 8.
    EXPECT_EQ(h.capacity, 14u);
    EXPECT_EQ(h.deepChildCount[0], 7);
    EXPECT_EQ(CheckHierarchyInvariants(h), "");
    // One node from each side of the merge is checked: a was in the record before it grew, s1 came
    // from the other record. With identity rotations and unit scales, a world position is the
    // plain sum along the parent links.
    EXPECT_EQ(a->GetLocalPosition(), Vector3f(2, 0, 0));
    EXPECT_EQ(s1->GetLocalPosition(), Vector3f(6, 0, 0));
    EXPECT_EQ(s1->GetPosition(), Vector3f(1 + 2 + 5 + 6, 0, 0));
}

TEST(TransformHierarchy, FreedSlotsAreReusedFirst)
{
    TransformFactory f;
    Transform* root = f.Make();
    Transform* a = f.MakeChild(*root);
    f.MakeChild(*a);
    f.MakeChild(*root);
    root->RebuildTransformHierarchy();
    // Leaves four untouched spare slots beside the four used ones. Without them the new subtree
    // could only land in the freed slots or force growth, and the test could not tell which free
    // slots are preferred.
    root->SetHierarchyCapacity(8);
    // Both slots are read now because the subtree is destroyed below and can't be asked
    // afterwards.
    const int32_t aSlot = SlotOf(*a);
    const int32_t aChildSlot = SlotOf(a->GetChild(0));
    a->RemoveFromParent(0);
    f.DestroySubtree(a);
    ASSERT_EQ(CheckHierarchyInvariants(RecordOf(*root)), "");
    // The slot of the removed subtree's root heads the free list, ahead of the spare slots gained
    // by raising the capacity.
    EXPECT_EQ(RecordOf(*root).firstFreeIndex, aSlot);

    Transform* sub = f.Make();
    Transform* subChild = f.MakeChild(*sub);
    sub->RebuildTransformHierarchy();
    TransformTestAccess::AttachSubtree(*root, *sub);
    // The new subtree has the same shape as the removed one, a node with one child, so it takes
    // the same two slots in the same order.
    EXPECT_EQ(SlotOf(*sub), aSlot);
    EXPECT_EQ(SlotOf(*subChild), aChildSlot);
    EXPECT_EQ(CheckHierarchyInvariants(RecordOf(*root)), "");
}

TEST(TransformHierarchy, ScaleClassification)
{
    struct Case
    {
        Vector4f scale;
        uint32_t expected;
    };
    // 0 stands for unit scale, 1 for uniform and 2 for differing axes; an odd number of negative
    // signs gives 6, even when all three values are equal. The -0.0f row needs the sign bit to be
    // read, since -0.0f < 0 is false. The last three rows bracket the tolerance: a difference of
    // 0.00005 is ignored, one of 0.0002 is not.
    const Case cases[] = {
        { Vector4f(1, 1, 1, 0), 0 },
        { Vector4f(-1, -1, -1, 0), 6 },
        { Vector4f(-1, 1, 1, 0), 6 },
        { Vector4f(-1, -1, 1, 0), 2 },  // not mirrored, but the raw values differ
        { Vector4f(-0.0f, 1, 1, 0), 6 },
        { Vector4f(2, 2, 2, 0), 1 },
        { Vector4f(1, 1, 1.00005f, 0), 0 },
        { Vector4f(1, 1, 1.0002f, 0), 2 },
        { Vector4f(2.00005f, 2, 2, 0), 1 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(uint32_t(TransformInternal::CalculateTransformType(c.scale)), c.expected)
            << c.scale.x << " " << c.scale.y << " " << c.scale.z;
}

TEST(TransformHierarchy, WorldClassificationCombinesAncestors)
{
    TransformFactory f;
    Transform* parent = f.Make(Vector3f(0, 0, 0), Quaternionf::identity(), Vector3f(1, 2, 1));
    Transform* child = f.Make(Vector3f(0, 0, 0), Quaternionf::identity(), Vector3f(2, 2, 2));
    TransformTestAccess::Link(*parent, *child);
    parent->RebuildTransformHierarchy();
    // The child alone is uniform (1) and its parent is not (2). The result is exactly 2, so a
    // non-uniform ancestor replaces the uniform flag; merely or-ing the two would give 3.
    EXPECT_EQ(uint32_t(TransformInternal::CalculateHierarchyTransformType(child->GetTransformAccess())), 2u);

    Transform* m1 = f.Make(Vector3f(0, 0, 0), Quaternionf::identity(), Vector3f(-1, 1, 1));
    Transform* m2 = f.Make(Vector3f(0, 0, 0), Quaternionf::identity(), Vector3f(1, -1, 1));
    TransformTestAccess::Link(*m1, *m2);
    m1->RebuildTransformHierarchy();
    // Each node mirrors one axis, and two mirrorings cancel. The flag must therefore toggle along
    // the ancestor chain, not accumulate, while m1 on its own keeps it.
    EXPECT_EQ(uint32_t(TransformInternal::CalculateHierarchyTransformType(m2->GetTransformAccess())) & kOddNegativeScaleTransform, 0u);
    EXPECT_NE(uint32_t(TransformInternal::CalculateHierarchyTransformType(m1->GetTransformAccess())) & kOddNegativeScaleTransform, 0u);
}

TEST(TransformHierarchy, UniqueFencesSkipRepeatsAndEmptyEveryRecord)
{
    TransformHierarchy* records[4];
    for (TransformHierarchy*& r : records)
        r = TransformInternal::CreateTransformHierarchy(1, kMemTransform);
    // The made-up address serves only as an identity for comparing fences, which works as long as
    // nothing on this path follows the pointer.
    JobGroup* fakeGroup = reinterpret_cast<JobGroup*>(uintptr_t(0x1000));
    JobFence a, b;
    a.group = fakeGroup;
    a.version = 1;
    b.group = fakeGroup;
    b.version = 2;
    // Record 2 keeps its null fence and a occurs twice, so four records yield two fences, in order
    // of first appearance.
    records[0]->fence = a;
    records[1]->fence = a;
    records[3]->fence = b;
    JobFence out[4];
    EXPECT_EQ(TransformInternal::GetUniqueDependenciesAndClearHierarchyFence(records, 4, out), 2);
    EXPECT_TRUE(out[0] == a);
    EXPECT_TRUE(out[1] == b);
    for (TransformHierarchy* r : records)
    {
        EXPECT_TRUE(r->fence.IsNull());
        TransformInternal::DestroyTransformHierarchy(r);
    }
}

// Every operation of a random sequence keeps the record's invariants; world
// positions follow a model of the tree kept by the test.
TEST(TransformHierarchy, RandomOperationSequenceKeepsInvariants)
{
    TransformFactory f;
    // A fixed seed repeats the same sequence on each run with a given standard library; how
    // uniform_int_distribution maps the generator's output may differ between libraries.
    std::mt19937 rng(12345);
    auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    // Multiples of 0.25 from -5 to 5, which float represents exactly.
    auto value = [&]() { return float(uniform(-20, 20)) * 0.25f; };

    Transform* root = f.Make();
    std::vector<Transform*> nodes{root};
    for (int i = 0; i < 6; ++i)
        nodes.push_back(f.MakeChild(*nodes[uniform(0, int(nodes.size()) - 1)], Vector3f(value(), value(), value())));
    root->RebuildTransformHierarchy();
    ASSERT_EQ(CheckHierarchyInvariants(RecordOf(*root)), "");

    auto collectTree = [&]() {
        std::vector<Transform*> all{root};
        // The vector grows while it is walked, so the loop uses an index; push_back could
        // invalidate iterators.
        for (size_t i = 0; i < all.size(); ++i)
            for (Transform* c : all[i]->GetChildren())
                all.push_back(c);
        return all;
    };
    // Reference: the sum of local positions along the parent links (every
    // rotation is identity and every scale 1 in this sequence except where
    // a scale is set, which the reference multiplies in).
    std::function<Vector3f(Transform*)> reference = [&](Transform* t) -> Vector3f {
        // Works from the node up to the root. Each ancestor scales the point before adding its own
        // position: local x 1 under a parent with scale 2 and position 3 gives 1 * 2 + 3 = 5. The
        // node's own scale doesn't affect its own position.
        Vector3f p = t->GetLocalPosition();
        for (Transform* a = t->GetParent(); a != nullptr; a = a->GetParent())
        {
            const Vector3f s = a->GetLocalScale();
            p = Vector3f(p.x * s.x, p.y * s.y, p.z * s.z);
            p += a->GetLocalPosition();
        }
        return p;
    };

    for (int step = 0; step < 400; ++step)
    {
        // Gathered afresh at each step, because a removal in an earlier step leaves destroyed
        // nodes in the old list.
        nodes = collectTree();
        const int op = uniform(0, 5);
        Transform* target = nodes[uniform(0, int(nodes.size()) - 1)];
        switch (op)
        {
            case 0:  // attach a small separate tree
            {
                Transform* sub = f.Make(Vector3f(value(), value(), value()));
                std::vector<Transform*> subNodes{sub};
                for (int n = uniform(0, 3); n > 0; --n)
                    subNodes.push_back(f.MakeChild(*subNodes[uniform(0, int(subNodes.size()) - 1)], Vector3f(value(), value(), value())));
                sub->RebuildTransformHierarchy();
                TransformTestAccess::AttachSubtree(*target, *sub);
                break;
            }
            case 1:  // remove a subtree for destruction
                // The root has to survive, as collectTree and the record checks start from it.
                if (target != root && nodes.size() > 2)
                {
                    target->RemoveFromParent(0);
                    f.DestroySubtree(target);
                }
                break;
            case 2:
                target->SetLocalPosition(Vector3f(value(), value(), value()));
                break;
            case 3:
                target->SetLocalScale(Vector3f(float(uniform(1, 3)), float(uniform(1, 3)), float(uniform(1, 3))));
                break;
            case 4:
                // The request never goes below the present capacity, and adding 0 covers asking
                // for the size already in place.
                root->SetHierarchyCapacity(RecordOf(*root).capacity + uint32_t(uniform(0, 3)));
                break;
            case 5:
                // Any node may be the target, so this also rebuilds the whole tree from its
                // middle.
                target->RebuildTransformHierarchy();
                break;
        }
        const std::string broken = CheckHierarchyInvariants(RecordOf(*root));
        ASSERT_EQ(broken, "") << "after operation " << op << " at step " << step;
        for (Transform* t : collectTree())
        {
            const Vector3f got = t->GetPosition();
            const Vector3f want = reference(t);
            ASSERT_NEAR(got.x, want.x, 1e-3f) << "step " << step;
            ASSERT_NEAR(got.y, want.y, 1e-3f) << "step " << step;
            ASSERT_NEAR(got.z, want.z, 1e-3f) << "step " << step;
        }
    }
}

// Each transform of a game object gets its own record when it is attached;
// linking them afterwards and rebuilding leaves no record behind (the leak
// checker of the sanitized build guards this) and no stale access.
TEST(TransformHierarchy, RebuildAbsorbsRecordsOfSubtreesBuiltAlone)
{
    TransformFactory f;
    Transform* root = f.MakeWithGameObject("root");
    Transform* child = f.MakeWithGameObject("child");
    Transform* grandChild = f.MakeWithGameObject("grandChild");
    // Confirms the starting point: child already owns a record before anything is linked, so the
    // rebuilds below have existing records to take over, first grandChild's and then the one child
    // shares with it.
    ASSERT_TRUE(child->HasHierarchy());
    TransformTestAccess::Link(*child, *grandChild);
    child->RebuildTransformHierarchy();
    TransformTestAccess::Link(*root, *child);
    root->RebuildTransformHierarchy();
    EXPECT_EQ(child->GetTransformAccessNoSync().hierarchy, root->GetTransformAccessNoSync().hierarchy);
    EXPECT_EQ(CheckHierarchyInvariants(RecordOf(*root)), "");
}
} // namespace TransformHierarchyTestsFile
