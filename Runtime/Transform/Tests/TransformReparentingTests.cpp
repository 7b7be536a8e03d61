/*
 * Checks what SetParent accepts and refuses, and what a move does to links, records, poses and
 * notifications. A long random run compares a forest of transforms with a model made of plain
 * index arrays, and the shorter tests pin single rules with fixed numbers. Component messages,
 * deactivations and one structural callback append to a single shared event list, which lets a
 * test check the order between these separate mechanisms. That list outlives each test, so tests
 * that read it clear it once their set-up is done.
 */
#include "Runtime/Transform/Tests/TransformTestSupport.h"
#include "Runtime/BaseClasses/ObjectSerialize.h"
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/TestSupport/LogCapture.h"
#include "Runtime/Transform/TransformHierarchyChangeDispatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace
{
    // A function-local static is constructed on first use, so the list exists for whichever caller
    // comes first.
    std::vector<std::string>& Events()
    {
        static std::vector<std::string> s_Events;
        return s_Events;
    }
}

// Records the parent-change messages and deactivation under its label.
class ParentMessageRecorder : public Zelto::Component
{
    ZELTO_DECLARE_OBJECT(ParentMessageRecorder, Zelto::Component)
public:
    ParentMessageRecorder(MemLabelId label, ObjectCreationMode mode) : Zelto::Component(label, mode) {}
    static void InitializeClass()
    {
        // Handlers are bound to message identifiers here; each one appends the label and a suffix,
        // so an entry such as "moved:Parent" tells both who received the message and which one it
        // was.
        RegisterMessageMethod<ParentMessageRecorder, &ParentMessageRecorder::OnBefore>(kBeforeTransformParentChanged);
        RegisterMessageMethod<ParentMessageRecorder, &ParentMessageRecorder::OnParent>(kTransformParentChanged);
        RegisterMessageMethod<ParentMessageRecorder, &ParentMessageRecorder::OnChildren>(kTransformChildrenChanged);
    }
    void OnBefore(MessageData&) { Events().push_back(m_Label + ":Before"); }
    void OnParent(MessageData&) { Events().push_back(m_Label + ":Parent"); }
    void OnChildren(MessageData&) { Events().push_back(m_Label + ":Children"); }
    // The event is logged before the hook runs, so it is in the list ahead of anything the hook
    // causes. The hook lets a test call SetParent in the middle of a deactivation.
    void Deactivate(DeactivateOperation) override
    {
        Events().push_back(m_Label + ":Deactivate");
        if (m_OnDeactivate)
            m_OnDeactivate();
    }
    std::string m_Label;
    // Empty unless a test sets it, hence the check before the call. A hook that captures locals by
    // reference must be reset before those locals go away.
    std::function<void()> m_OnDeactivate;
};

ZELTO_IMPLEMENT_OBJECT_SERIALIZE(ParentMessageRecorder)
ZELTO_REGISTER_CLASS(ParentMessageRecorder, "ParentMessageRecorder", "", 1903401, kTypeHasInitializeClass)

namespace
{
    typedef TransformHierarchyChangeDispatch HD;

    TransformHierarchy& RecordOf(const Transform& t) { return *t.GetTransformAccessNoSync().hierarchy; }

    Transform* WithRecorder(TransformFactory& f, const char* name, std::vector<Object*>& owned)
    {
        Transform* t = f.MakeWithGameObject(name);
        ParentMessageRecorder* r = Object::Produce<ParentMessageRecorder>();
        // The label is set before the component is added and the object activated, so an event
        // raised by either step already carries the name.
        r->m_Label = name;
        t->GetGameObject().AddComponentInternal(r);
        t->GetGameObject().Activate();
        owned.push_back(r);
        return t;
    }

    // Tests declare this after the factory. Locals are destroyed in reverse order, so the
    // recorders are dealt with before the factory's own clean-up runs.
    struct RecorderCleanup
    {
        std::vector<Object*> objects;
        ~RecorderCleanup()
        {
            for (Object* o : objects)
                if (Object::IDToPointer(o->GetInstanceID()) == o)
                    DestroySingleObject(o);
        }
    };

    std::vector<std::string> s_StructuralCalls;
    // Writes to both lists: the count goes to the structural list, and a bare "structure" marks
    // the moment among the component messages.
    void RecordParentChanged(const TransformAccess*, uint32_t count)
    {
        s_StructuralCalls.push_back("parent:" + std::to_string(count));
        Events().push_back("structure");
    }
    // Leaves Events() alone, so a move that triggers both callbacks still shows a single
    // "structure" there.
    void RecordAccessMoved(const TransformAccess*, uint32_t count) { s_StructuralCalls.push_back("moved:" + std::to_string(count)); }

    // Registers two structural systems for the test's duration.
    struct StructuralSystems
    {
        // Both systems are registered by member initializers, before the constructor body clears
        // the call list. The destructor unregisters them, so that later tests don't reach these
        // callbacks.
        TransformHierarchyChangeSystemHandle parent = HD::Get().RegisterSystem("test parent", HD::kHierarchyParentChanged, RecordParentChanged);
        TransformHierarchyChangeSystemHandle moved = HD::Get().RegisterSystem("test moved", HD::kHierarchyAccessMoved, RecordAccessMoved);
        StructuralSystems() { s_StructuralCalls.clear(); }
        ~StructuralSystems()
        {
            HD::Get().UnregisterSystem(parent);
            HD::Get().UnregisterSystem(moved);
        }
        // Interest is set for a single transform, not for its subtree. The transform needs its
        // record by then, so tests call this after a rebuild or an attachment.
        void Watch(Transform& t)
        {
            HD::Get().SetSystemInterested(t.GetTransformAccess(), parent, true);
            HD::Get().SetSystemInterested(t.GetTransformAccess(), moved, true);
        }
    };

    void ExpectNear(const Vector3f& a, const Vector3f& b, float tolerance, const std::string& what)
    {
        // The tolerance is absolute up to a magnitude of 1 and relative above it: with 5e-3, an
        // expected 20 allows a difference of 0.1.
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(a[k], b[k], tolerance * std::max(1.0f, std::fabs(b[k]))) << what << " component " << k;
    }

    // Same rotation: the quaternions agree up to sign.
    void ExpectSameRotation(const Quaternionf& a, const Quaternionf& b, const std::string& what)
    {
        // For unit quaternions the dot product is the cosine of half the angle between the
        // rotations, and q and -q describe the same one, hence the absolute value. The limit of
        // 0.9999 allows about 1.6 degrees.
        const float dot = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
        EXPECT_GT(std::fabs(dot), 1.0f - 1e-4f) << what;
    }

    // Compares without tolerance on purpose: local values that a move should leave alone must be
    // the same numbers, not recomputed ones that come out close.
    bool SameLocal(const Transform& t, const Vector3f& p, const Quaternionf& q, const Vector3f& s)
    {
        const Vector3f tp = t.GetLocalPosition(), ts = t.GetLocalScale();
        const Quaternionf tq = t.GetLocalRotation();
        return tp.x == p.x && tp.y == p.y && tp.z == p.z && tq.x == q.x && tq.y == q.y && tq.z == q.z && tq.w == q.w && ts.x == s.x &&
               ts.y == s.y && ts.z == s.z;
    }
}

// Random re-parenting against a model of the tree: every move either is
// refused exactly when the model says so or lands where the model puts it;
// records stay consistent, one per tree; the moved node keeps its world pose
// (option 1) or its local values (option 2), and nothing else changes its
// local values.
TEST(TransformReparenting, RandomMovesFollowATreeModel)
{
    TransformFactory f;
    std::mt19937 rng(20261216);
    auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    auto value = [&]() { return float(uniform(-40, 40)) * 0.125f; };
    auto rotation = [&]() {
        Quaternionf q(value(), value(), value(), value() + 0.5f);
        const float n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
        return Quaternionf(q.x / n, q.y / n, q.z / n, q.w / n);
    };
    // Uniform positive scales: no shear arises, so the lossy world scale is
    // exact and kept too.
    auto scale = [&]() {
        // Gives 0.75, 1 or 1.25.
        const float s = float(uniform(3, 5)) * 0.25f;
        return Vector3f(s, s, s);
    };

    constexpr int kNodes = 24;
    std::vector<Transform*> nodes;
    std::vector<Vector3f> initialScale;
    std::vector<int> parent(kNodes, -1);
    std::vector<std::vector<int> > children(kNodes);
    for (int i = 0; i < kNodes; ++i)
    {
        initialScale.push_back(scale());
        nodes.push_back(f.Make(Vector3f(value(), value(), value()), rotation(), initialScale.back()));
        // Node 0 stays a root and about two in three of the others get a parent. The parent's
        // index is lower than the node's own, so these links can't form a cycle. The result is a
        // forest of several possible trees, not a single one.
        if (i > 0 && uniform(0, 2) != 0)
        {
            const int p = uniform(0, i - 1);
            TransformTestAccess::Link(*nodes[p], *nodes[i]);
            parent[i] = p;
            children[p].push_back(i);
        }
    }
    // One rebuild from each root covers its whole tree, so it waits until the linking is finished.
    for (int i = 0; i < kNodes; ++i)
        if (parent[i] < 0)
            nodes[i]->RebuildTransformHierarchy();

    // Climbs the model's parent links and counts the node as its own descendant. It reads only the
    // model, so the expected verdict doesn't depend on the code being tested.
    auto isSelfOrDescendant = [&](int candidate, int of) {
        for (int n = candidate; n >= 0; n = parent[n])
            if (n == of)
                return true;
        return false;
    };
    auto subtreeSize = [&](int root) {
        std::vector<int> stack{root};
        int count = 0;
        while (!stack.empty())
        {
            const int n = stack.back();
            stack.pop_back();
            ++count;
            stack.insert(stack.end(), children[n].begin(), children[n].end());
        }
        return count;
    };

    ScopedLogCapture log;
    for (int step = 0; step < 1500; ++step)
    {
        const int x = uniform(0, kNodes - 1);
        // -1 asks for a move to the top level. The target may also be x itself or a node below it,
        // which produces the refusals.
        const int target = uniform(-1, kNodes - 1);
        const SetParentOption option = uniform(0, 1) ? kSetParentKeepWorld : kSetParentKeepLocal;
        Transform* newParent = target >= 0 ? nodes[target] : nullptr;

        struct Pose
        {
            Vector3f p, s, worldP, worldS;
            Quaternionf q, worldQ;
        };
        // All nodes are captured, not just x, so that a move that disturbs an unrelated node is
        // noticed.
        std::vector<Pose> before(kNodes);
        for (int i = 0; i < kNodes; ++i)
            before[i] = Pose{nodes[i]->GetLocalPosition(), nodes[i]->GetLocalScale(), nodes[i]->GetPosition(), nodes[i]->GetWorldScaleLossy(),
                             nodes[i]->GetLocalRotation(), nodes[i]->GetRotation()};

        // Also true when a root is asked to become a root, since both sides are then -1. Such a
        // call has to return true although nothing moves, which is why the result is compared with
        // refused and the model update depends on moved.
        const bool alreadyThere = target == parent[x];
        const bool refused = !alreadyThere && target >= 0 && isSelfOrDescendant(target, x);
        const bool result = nodes[x]->SetParent(newParent, option);
        ASSERT_EQ(result, !refused) << "step " << step;
        const bool moved = !alreadyThere && !refused;
        if (moved)
        {
            // The old parent's list must be edited before parent[x] is overwritten. Erasing keeps
            // the order of the remaining siblings and the node goes last under its new parent:
            // taking 5 out of {3, 5, 8} leaves {3, 8}. The child order is compared below.
            if (parent[x] >= 0)
                children[parent[x]].erase(std::find(children[parent[x]].begin(), children[parent[x]].end(), x));
            parent[x] = target;
            if (target >= 0)
                children[target].push_back(x);
        }

        // Structure and records.
        for (int i = 0; i < kNodes; ++i)
        {
            ASSERT_EQ(nodes[i]->GetParent(), parent[i] >= 0 ? nodes[parent[i]] : nullptr) << "step " << step;
            ASSERT_EQ(nodes[i]->GetChildrenCount(), int(children[i].size())) << "step " << step;
            for (size_t c = 0; c < children[i].size(); ++c)
                ASSERT_EQ(&nodes[i]->GetChild(int(c)), nodes[children[i][c]]) << "step " << step;
            int root = i;
            while (parent[root] >= 0)
                root = parent[root];
            // Each node must share the record of the root that the model gives it. The invariants
            // and the total count are then checked once per tree, at its root.
            ASSERT_EQ(&RecordOf(*nodes[i]), &RecordOf(*nodes[root])) << "step " << step;
            if (root == i)
            {
                ASSERT_EQ(CheckHierarchyInvariants(RecordOf(*nodes[i])), "") << "step " << step;
                ASSERT_EQ(RecordOf(*nodes[i]).deepChildCount[0], subtreeSize(i)) << "step " << step;
            }
        }

        // Values.
        for (int i = 0; i < kNodes; ++i)
        {
            const Pose& b = before[i];
            const std::string what = "node " + std::to_string(i) + " at step " + std::to_string(step);
            // Only the moved node under the keep-world option is exempt, because its local values
            // have to change to hold the pose. Its descendants are still compared exactly.
            if (i != x || !moved || option == kSetParentKeepLocal)
            {
                ASSERT_TRUE(SameLocal(*nodes[i], b.p, b.q, b.s)) << what;
            }
            // Descendants are included because their world poses follow from that of x. The model
            // has already been updated, but a move leaves the links inside the moved subtree
            // alone, so the test for membership still holds.
            if (moved && option == kSetParentKeepWorld && isSelfOrDescendant(i, x))
            {
                ExpectNear(nodes[i]->GetPosition(), b.worldP, 5e-3f, what + " world position");
                ExpectSameRotation(nodes[i]->GetRotation(), b.worldQ, what + " world rotation");
                ExpectNear(nodes[i]->GetWorldScaleLossy(), b.worldS, 5e-3f, what + " world scale");
            }
        }
        // The EXPECT checks in the helpers record a failure without stopping; this ends the run at
        // the first bad step instead of repeating the damage through the remaining ones.
        if (::testing::Test::HasFailure())
            return;
        // A kept world pose gives the node its old world scale as local
        // scale; putting its own scale back stops scales drifting over
        // thousands of moves into a range float cannot compare.
        if (moved && option == kSetParentKeepWorld)
            nodes[x]->SetLocalScale(initialScale[x]);
    }
    // Refused moves count too, so a refusal has to be silent. The message after << is evaluated
    // only on failure, so front() isn't called on an empty list.
    EXPECT_TRUE(log.GetLines().empty()) << "a move logged " << log.GetLines().front();
}

TEST(TransformReparenting, MovingToTheCurrentParentIsTrueAndSilent)
{
    TransformFactory f;
    RecorderCleanup owned;
    Transform* root = WithRecorder(f, "root", owned.objects);
    Transform* child = WithRecorder(f, "child", owned.objects);
    ASSERT_TRUE(child->SetParent(root));
    // Drops the entries left by activation and by the first, real move.
    Events().clear();
    EXPECT_TRUE(child->SetParent(root));
    // The root has no parent already, so null is its current parent and the same rule applies.
    EXPECT_TRUE(root->SetParent(nullptr));
    EXPECT_TRUE(Events().empty());
}

TEST(TransformReparenting, MovingUnderItselfOrADescendantIsRefusedSilently)
{
    TransformFactory f;
    RecorderCleanup owned;
    Transform* root = WithRecorder(f, "root", owned.objects);
    Transform* child = WithRecorder(f, "child", owned.objects);
    Transform* grandChild = WithRecorder(f, "grandChild", owned.objects);
    ASSERT_TRUE(child->SetParent(root));
    ASSERT_TRUE(grandChild->SetParent(child));
    Events().clear();
    ScopedLogCapture log;
    // Three forms of cycle: the node itself, a descendant two levels down, and a direct child of a
    // node inside the tree. Since not even a Before message may appear, the refusal has to come
    // before any component is told.
    EXPECT_FALSE(root->SetParent(root));
    EXPECT_FALSE(root->SetParent(grandChild));
    EXPECT_FALSE(child->SetParent(grandChild));
    EXPECT_TRUE(Events().empty());
    EXPECT_TRUE(log.GetLines().empty());
    EXPECT_EQ(grandChild->GetParent(), child);
    EXPECT_EQ(CheckHierarchyInvariants(RecordOf(*root)), "");
}

// A root of three nodes moved under a parent whose record is full: the record
// grows to twice the nodes it must hold, and the moved tree's record goes
// (the sanitized build's leak check guards the freeing).
TEST(TransformReparenting, AFullRecordGrowsByDoubling)
{
    TransformFactory f;
    Transform* parent = f.Make();
    f.MakeChild(*parent);
    parent->RebuildTransformHierarchy();
    // Secures the premise: two nodes fill two slots, so the incoming nodes can't fit without
    // growth.
    ASSERT_EQ(RecordOf(*parent).capacity, 2u);
    Transform* moved = f.Make();
    Transform* a = f.MakeChild(*moved);
    f.MakeChild(*a);
    moved->RebuildTransformHierarchy();
    ASSERT_TRUE(moved->SetParent(parent, kSetParentKeepLocal));
    // Two nodes held and three arriving make 5, doubled to 10.
    EXPECT_EQ(RecordOf(*parent).capacity, 2u * (2u + 3u));
    EXPECT_EQ(&RecordOf(*moved), &RecordOf(*parent));
    EXPECT_EQ(RecordOf(*parent).deepChildCount[0], 5);
    EXPECT_EQ(CheckHierarchyInvariants(RecordOf(*parent)), "");
}

TEST(TransformReparenting, MovingOutMakesARecordOfExactlyTheSubtree)
{
    TransformFactory f;
    Transform* root = f.Make();
    Transform* child = f.MakeChild(*root, Vector3f(1, 2, 3));
    f.MakeChild(*child);
    f.MakeChild(*child);
    f.MakeChild(*root);
    root->RebuildTransformHierarchy();
    ASSERT_TRUE(child->SetParent(nullptr, kSetParentKeepLocal));
    // The child and its two children get three slots with no spare room, unlike the doubling when
    // a record has to take in more nodes. The child becomes the root of the new record and so sits
    // in slot 0.
    EXPECT_EQ(RecordOf(*child).capacity, 3u);
    EXPECT_EQ(child->GetTransformAccessNoSync().index, 0u);
    EXPECT_EQ(CheckHierarchyInvariants(RecordOf(*child)), "");
    // What stays behind is the root and its other child.
    EXPECT_EQ(RecordOf(*root).deepChildCount[0], 2);
    EXPECT_EQ(CheckHierarchyInvariants(RecordOf(*root)), "");
}

// A child of a parent rotated 90 degrees about z and scaled 2 keeps its world
// position and rotation on the way out, and its local scale becomes its old
// lossy world scale; with the local option the local values stay instead.
TEST(TransformReparenting, WorldPoseOrLocalValuesAreKept)
{
    TransformFactory f;
    // Sine and cosine of 45 degrees, half of the 90-degree turn, form the z and w of the
    // quaternion.
    const float h = std::sqrt(0.5f);
    Transform* parent = f.Make(Vector3f(5, 0, 0), Quaternionf(0, 0, h, h), Vector3f(2, 2, 2));
    Transform* child = f.MakeChild(*parent, Vector3f(1, 0, 0));
    // Set before the rebuild, so the record is built with this scale.
    TransformTestAccess::SerializedScale(*child) = Vector3f(1, 3, 1);
    parent->RebuildTransformHierarchy();
    const Vector3f worldPosition = child->GetPosition();
    const Quaternionf worldRotation = child->GetRotation();
    const Vector3f lossy = child->GetWorldScaleLossy();
    // The child's (1, 0, 0) is scaled to (2, 0, 0), turned to (0, 2, 0) and shifted by the
    // parent's position to (5, 2, 0).
    ExpectNear(worldPosition, Vector3f(5, 2, 0), 1e-5f, "before");

    ASSERT_TRUE(child->SetParent(nullptr, kSetParentKeepWorld));
    ExpectNear(child->GetPosition(), worldPosition, 1e-5f, "world position");
    ExpectSameRotation(child->GetRotation(), worldRotation, "world rotation");
    ExpectNear(child->GetLocalScale(), lossy, 1e-5f, "local scale");
    // The child's (1, 3, 1) times the parent's uniform 2. Being uniform, the parent's scale brings
    // in no shear.
    ExpectNear(lossy, Vector3f(2, 6, 2), 1e-5f, "lossy scale");

    // The numbers (5, 2, 0) now count as local: scaled to (10, 4, 0), turned to (-4, 10, 0) and
    // shifted to (1, 10, 0) in the world.
    ASSERT_TRUE(child->SetParent(parent, kSetParentKeepLocal));
    ExpectNear(child->GetLocalPosition(), worldPosition, 1e-6f, "kept local position");
    ExpectNear(child->GetPosition(), parent->TransformPoint(worldPosition), 1e-5f, "world follows the parent");
    // The free function takes a bool where the method takes an option, and true keeps the world
    // pose: the child leaves the parent and stays at (1, 10, 0).
    EXPECT_TRUE(SetParent(*child, nullptr, true));
    ExpectNear(child->GetPosition(), parent->TransformPoint(worldPosition), 1e-4f, "script entry keeps the world pose");
}

// Between two children of one record only the chain is re-linked: no slot
// changes number and only the parent-changed systems hear of it; between
// records both interests are dispatched.
TEST(TransformReparenting, StructuralInterestTellsSameRecordFromOtherRecord)
{
    TransformFactory f;
    StructuralSystems systems;
    Transform* root = f.Make();
    Transform* a = f.MakeChild(*root);
    Transform* b = f.MakeChild(*root);
    Transform* moved = f.MakeChild(*a);
    f.MakeChild(*moved);
    root->RebuildTransformHierarchy();
    systems.Watch(*moved);
    std::vector<uint32_t> slots;
    for (Transform* t : { root, a, b, moved })
        slots.push_back(t->GetTransformAccessNoSync().index);

    ASSERT_TRUE(moved->SetParent(b));
    // The count is 1 although moved brings a child along, because only moved itself is watched.
    EXPECT_EQ(s_StructuralCalls, std::vector<std::string>({ "parent:1" }));
    std::vector<uint32_t> after;
    for (Transform* t : { root, a, b, moved })
        after.push_back(t->GetTransformAccessNoSync().index);
    // Slot numbers stay as they were, so an index taken before a move within one record still
    // refers to the same transform.
    EXPECT_EQ(after, slots);
    EXPECT_EQ(CheckHierarchyInvariants(RecordOf(*root)), "");

    s_StructuralCalls.clear();
    ASSERT_TRUE(moved->SetParent(nullptr));
    // Leaving the tree puts moved into another record, so both callbacks run, the parent change
    // first. The interest set before the first move is still in force.
    EXPECT_EQ(s_StructuralCalls, std::vector<std::string>({ "parent:1", "moved:1" }));
}

TEST(TransformReparenting, MovesDuringDestructionOrActivationAreRefused)
{
    TransformFactory f;
    Transform* parent = f.MakeWithGameObject("parent");
    Transform* child = f.MakeWithGameObject("child");
    Transform* other = f.MakeWithGameObject("other");
    ASSERT_TRUE(child->SetParent(parent));
    ScopedLogCapture log;

    // Marks the object as being destroyed without destroying it, so the transform can still be
    // asked for its parent afterwards.
    child->GetGameObject().WillDestroyGameObject();
    EXPECT_FALSE(child->SetParent(other));
    EXPECT_TRUE(log.Contains("Cannot set the parent of the GameObject 'child' while it is being destroyed."));
    EXPECT_EQ(child->GetParent(), parent);

    // Cleared so that the next check can only match a message from the second refusal.
    log.Clear();
    other->GetGameObject().WillDestroyGameObject();
    // Here the moved object is fine and the new parent is marked. Using child again would prove
    // nothing, as it is already refused on its own account.
    EXPECT_FALSE(parent->SetParent(other));
    EXPECT_TRUE(log.Contains("Cannot set the parent of the GameObject 'parent' while its new parent 'other' is being destroyed"));
    EXPECT_EQ(parent->GetParent(), nullptr);
    EXPECT_EQ(CheckHierarchyInvariants(RecordOf(*parent)), "");
}

// A component that moves its own object while the parent is being
// deactivated is refused, naming the parent.
TEST(TransformReparenting, AMoveInsideTheParentsDeactivationIsRefused)
{
    TransformFactory f;
    RecorderCleanup owned;
    Transform* parent = f.MakeWithGameObject("parent");
    parent->GetGameObject().Activate();
    Transform* child = WithRecorder(f, "child", owned.objects);
    ASSERT_TRUE(child->SetParent(parent));
    ParentMessageRecorder* recorder = child->GetGameObject().QueryComponent<ParentMessageRecorder>();
    // Starts as true, so the check for false also proves that the hook ran.
    bool result = true;
    recorder->m_OnDeactivate = [&]() { result = child->SetParent(nullptr); };
    ScopedLogCapture log;
    parent->GetGameObject().Deactivate();
    EXPECT_FALSE(result);
    EXPECT_TRUE(log.Contains("Cannot set the parent of the GameObject 'child' while activating or deactivating the parent GameObject 'parent'."));
    EXPECT_EQ(child->GetParent(), parent);
    // The hook refers to locals that are destroyed before the recorder clean-up runs, so it must
    // not be left in place for a later deactivation.
    recorder->m_OnDeactivate = nullptr;
}

// After a move: structural callbacks, the game object's activity update,
// "OnTransformParentChanged" on the subtree, then "OnTransformChildrenChanged"
// on the old parent and on the new one.
TEST(TransformReparenting, NotificationsComeInOrder)
{
    TransformFactory f;
    RecorderCleanup owned;
    StructuralSystems systems;
    Transform* oldParent = WithRecorder(f, "old", owned.objects);
    Transform* newParent = WithRecorder(f, "new", owned.objects);
    Transform* moved = WithRecorder(f, "moved", owned.objects);
    Transform* below = WithRecorder(f, "below", owned.objects);
    ASSERT_TRUE(below->SetParent(moved));
    ASSERT_TRUE(moved->SetParent(oldParent));
    // An inactive new parent makes the move switch off both moved and below, which puts
    // deactivations into the sequence. This happens before the lists are cleared, so the new
    // parent's own Deactivate entry isn't counted.
    newParent->GetGameObject().Deactivate();
    systems.Watch(*moved);
    Events().clear();
    s_StructuralCalls.clear();

    ASSERT_TRUE(moved->SetParent(newParent));
    // The Before and Parent messages go from the moved node down, while deactivation reaches the
    // lower node first. The single "structure" falls after the Before messages and ahead of the
    // activity change.
    const std::vector<std::string> expected = { "moved:Before", "below:Before", "structure", "below:Deactivate", "moved:Deactivate",
                                                "moved:Parent", "below:Parent", "old:Children", "new:Children" };
    EXPECT_EQ(Events(), expected);
    EXPECT_FALSE(moved->GetGameObject().IsActive());
    EXPECT_FALSE(below->GetGameObject().IsActive());
}
