/*
 * Exercises adding and destroying components and game objects: required and conflicting classes,
 * replacement of transforms, refusals with their exact messages, and the deletion order of whole
 * hierarchies. Small component classes act as instruments; one counts destructions and checks the
 * order, another records its Update calls, and both run handlers that a test installs to act in
 * the middle of an engine operation. The fixture registers the rules anew for each test and
 * destroys what is left by instance ID. Tests that use the deletion thread have to call
 * CleanupBatchDelete before they trust a count of freed objects.
 */
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/BaseClasses/ObjectSerialize.h"
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/GameCode/Behaviour.h"
#include "Runtime/GameCode/BehaviourManager.h"
#include "Runtime/Misc/BatchDeleteObjects.h"
#include "Runtime/TestSupport/LogCapture.h"
#include "Runtime/Transform/Tests/TransformTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

// Components with requirement rules registered by the tests.
#define UTILITY_TEST_COMPONENT(Name, Base)                                                  \
    class Name : public Base                                                                \
    {                                                                                       \
        ZELTO_DECLARE_OBJECT(Name, Base)                                                    \
    public:                                                                                 \
        Name(MemLabelId label, ObjectCreationMode mode) : Base(label, mode) {}             \
    };

// Plain components that differ only in name and base; their roles come from the rules registered
// in SetUp. UtilBox and UtilBall derive from UtilShape so that a requirement for the base can be
// met by a subclass.
UTILITY_TEST_COMPONENT(UtilRequired, Zelto::Component)
UTILITY_TEST_COMPONENT(UtilNeedsRequired, Zelto::Component)
UTILITY_TEST_COMPONENT(UtilChain, Zelto::Component)
UTILITY_TEST_COMPONENT(UtilShape, Zelto::Component)
UTILITY_TEST_COMPONENT(UtilBox, UtilShape)
UTILITY_TEST_COMPONENT(UtilBall, UtilShape)
UTILITY_TEST_COMPONENT(UtilNeedsShape, Zelto::Component)
UTILITY_TEST_COMPONENT(UtilRigid, Zelto::Component)
UTILITY_TEST_COMPONENT(UtilSoft, Zelto::Component)
UTILITY_TEST_COMPONENT(UtilNeedsSoft, Zelto::Component)
UTILITY_TEST_COMPONENT(UtilMany, Zelto::Component)

// Counts its destructions (on whichever thread) and checks, when its first
// deletion step runs, that its owner is still registered and that every game
// object below the owner is already gone.
class UtilProbe : public Zelto::Component
{
    ZELTO_DECLARE_OBJECT(UtilProbe, Zelto::Component)
public:
    UtilProbe(MemLabelId label, ObjectCreationMode mode) : Zelto::Component(label, mode) {}
    // Runs when the memory is really released, which may be later and on another thread than the
    // destroy call; hence the atomic counter.
    ~UtilProbe() override { ++s_Destroyed; }
    void MainThreadCleanup() override
    {
        // The owner must still be found at this point, since components go before their game
        // object. A lookup that gives null counts as one violation.
        if (Object::IDToPointer(m_OwnerID) == nullptr)
            ++s_OrderViolations;
        // Children go before parents, so by the time this component is cleaned up no game object
        // below its owner may be found. Each one still present adds a violation.
        for (int32_t id : m_DescendantIDs)
            if (Object::IDToPointer(id) != nullptr)
                ++s_OrderViolations;
        if (m_OnCleanup)
            m_OnCleanup();
    }
    void Deactivate(DeactivateOperation operation) override
    {
        // Calling an empty std::function throws, so probes without a handler have to skip the
        // call.
        if (m_OnDeactivate)
            m_OnDeactivate(operation);
    }
    // Filled in by BuildProbedTree. Other tests leave it at 0, so the violation count means
    // something only in the test that resets it first.
    int32_t m_OwnerID = 0;
    std::vector<int32_t> m_DescendantIDs;
    std::function<void()> m_OnCleanup;
    // Handlers capture locals of the test by reference. A test whose probe outlives its body has
    // to reset this before returning, because TearDown runs once those locals are gone.
    std::function<void(DeactivateOperation)> m_OnDeactivate;
    static inline std::atomic<int> s_Destroyed{0};
    static inline int s_OrderViolations = 0;
};

// Joins the Update pass and runs what the test hands it.
class UtilBehaviour : public Behaviour
{
    ZELTO_DECLARE_OBJECT(UtilBehaviour, Behaviour)
public:
    // The list node is a member that points back at its behaviour, so node and behaviour have the
    // same lifetime.
    UtilBehaviour(MemLabelId label, ObjectCreationMode mode) : Behaviour(label, mode), m_Node(this) {}
    void Update() override
    {
        // The label is recorded before the handler runs, so a call that destroys its own object is
        // still counted.
        s_Calls.push_back(m_Label);
        if (m_OnUpdate)
            m_OnUpdate();
    }
    std::string m_Label;
    std::function<void()> m_OnUpdate;
    // Shared by all instances and kept between tests, so a test clears it before the pass it wants
    // to judge.
    static inline std::vector<std::string> s_Calls;

protected:
    void AddToManager() override { GetBehaviourManager().AddBehaviour(m_Node, 0); }
    // Unlinks the node, so that a pass no longer reaches a behaviour that was disabled or
    // destroyed.
    void RemoveFromManager() override { m_Node.RemoveFromList(); }

private:
    BehaviourListNode m_Node;
};

ZELTO_IMPLEMENT_OBJECT_SERIALIZE(UtilRequired)
ZELTO_IMPLEMENT_OBJECT_SERIALIZE(UtilNeedsRequired)
ZELTO_IMPLEMENT_OBJECT_SERIALIZE(UtilChain)
ZELTO_IMPLEMENT_OBJECT_SERIALIZE(UtilShape)
ZELTO_IMPLEMENT_OBJECT_SERIALIZE(UtilBox)
ZELTO_IMPLEMENT_OBJECT_SERIALIZE(UtilBall)
ZELTO_IMPLEMENT_OBJECT_SERIALIZE(UtilNeedsShape)
ZELTO_IMPLEMENT_OBJECT_SERIALIZE(UtilRigid)
ZELTO_IMPLEMENT_OBJECT_SERIALIZE(UtilSoft)
ZELTO_IMPLEMENT_OBJECT_SERIALIZE(UtilNeedsSoft)
ZELTO_IMPLEMENT_OBJECT_SERIALIZE(UtilMany)
ZELTO_IMPLEMENT_OBJECT_SERIALIZE(UtilProbe)
ZELTO_IMPLEMENT_OBJECT_SERIALIZE(UtilBehaviour)
ZELTO_REGISTER_CLASS(UtilRequired, "UtilRequired", "", 1903402, kTypeNoFlags)
ZELTO_REGISTER_CLASS(UtilNeedsRequired, "UtilNeedsRequired", "", 1903403, kTypeNoFlags)
ZELTO_REGISTER_CLASS(UtilChain, "UtilChain", "", 1903404, kTypeNoFlags)
ZELTO_REGISTER_CLASS(UtilShape, "UtilShape", "", 1903405, kTypeIsAbstract)
ZELTO_REGISTER_CLASS(UtilBox, "UtilBox", "", 1903406, kTypeNoFlags)
ZELTO_REGISTER_CLASS(UtilBall, "UtilBall", "", 1903407, kTypeNoFlags)
ZELTO_REGISTER_CLASS(UtilNeedsShape, "UtilNeedsShape", "", 1903408, kTypeNoFlags)
ZELTO_REGISTER_CLASS(UtilRigid, "UtilRigid", "", 1903409, kTypeNoFlags)
ZELTO_REGISTER_CLASS(UtilSoft, "UtilSoft", "", 1903410, kTypeNoFlags)
ZELTO_REGISTER_CLASS(UtilNeedsSoft, "UtilNeedsSoft", "", 1903411, kTypeNoFlags)
ZELTO_REGISTER_CLASS(UtilMany, "UtilMany", "", 1903412, kTypeNoFlags)
ZELTO_REGISTER_CLASS(UtilProbe, "UtilProbe", "", 1903414, kTypeNoFlags)
ZELTO_REGISTER_CLASS(UtilBehaviour, "UtilBehaviour", "", 1903415, kTypeNoFlags)

namespace
{
    // Holds the rule set and the clean-up that the tests share. Rules are global, so they are
    // added in SetUp and wiped in TearDown; a rule added by one test does not reach the next.
    class GameObjectUtilityTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            EnsureObjectSystemInitialized();
            // Rules: NeedsRequired needs Required; Chain needs NeedsRequired;
            // NeedsShape needs the abstract Shape; Rigid and Soft conflict,
            // and NeedsSoft needs Soft; Many may occur several times.
            RegisterRequiredComponent(TypeOf<UtilNeedsRequired>(), TypeOf<UtilRequired>());
            // Together with the rule before it this makes a chain of two steps: adding UtilChain
            // must bring in UtilNeedsRequired and, through that, UtilRequired.
            RegisterRequiredComponent(TypeOf<UtilChain>(), TypeOf<UtilNeedsRequired>());
            // The required class is abstract, so it cannot be added automatically. The user has to
            // choose a concrete subclass first.
            RegisterRequiredComponent(TypeOf<UtilNeedsShape>(), TypeOf<UtilShape>());
            RegisterConflictingComponent(TypeOf<UtilRigid>(), TypeOf<UtilSoft>());
            // Combined with the conflict above, this gives a request that is itself harmless but
            // whose requirement cannot be met on an object with UtilRigid.
            RegisterRequiredComponent(TypeOf<UtilNeedsSoft>(), TypeOf<UtilSoft>());
            RegisterAllowsMultipleInclusion(TypeOf<UtilMany>());
        }
        void TearDown() override
        {
            ClearComponentRequirements();
            // Works from IDs because many tests destroy their own objects. An ID whose object is
            // gone gives null and is skipped, where a stored pointer would dangle.
            for (int32_t id : m_Created)
                if (Object* o = Object::IDToPointer(id))
                    if (o->Is<GameObject>())
                        DestroyObjectHighLevel_Internal(o);
        }

        GameObject* Create(const char* name)
        {
            // The names after the first are the component classes to add, ended by the null
            // pointer. Each object thus starts with exactly one component, its Transform.
            GameObject* go = CreateGameObject(name, "Transform", nullptr);
            m_Created.push_back(go->GetInstanceID());
            return go;
        }

        static bool Attach(GameObject* child, GameObject* parent)
        {
            // The result is passed on so that a test can assert it and stop before working on a
            // hierarchy that was never formed.
            return child->QueryComponent<Transform>()->SetParent(parent->QueryComponent<Transform>());
        }

        // Lists the class names in component order, so a comparison checks the order of adding as
        // well as the set.
        static std::vector<std::string> ComponentNames(const GameObject& go)
        {
            std::vector<std::string> names;
            for (int i = 0; i < go.GetComponentCount(); ++i)
                names.push_back(go.GetComponentAtIndex(i).GetType()->GetName());
            return names;
        }

        std::vector<int32_t> m_Created;
    };
}

// The add rules, one row per request: what the object holds first, what is
// asked for, the components afterwards and the reason of a refusal.
TEST_F(GameObjectUtilityTest, AddComponentRules)
{
    // An empty error means the request must succeed. For a refusal, after is the unchanged
    // starting list, so a component added halfway shows up too.
    struct Row
    {
        std::vector<const char*> existing;
        const char* request;
        std::vector<std::string> after;
        const char* error;
    };
    // Some rows need a second look. UtilNeedsSoft on an object with UtilRigid fails over UtilSoft,
    // so the message names the requirement and not the request. UtilNeedsShape alone lists both
    // concrete shapes as choices. A class name with the ZeltoEngine prefix is accepted like the
    // plain one.
    const std::vector<Row> rows = {
        { {}, "UtilNeedsRequired", { "Transform", "UtilRequired", "UtilNeedsRequired" }, "" },
        { {}, "UtilChain", { "Transform", "UtilRequired", "UtilNeedsRequired", "UtilChain" }, "" },
        { { "UtilRequired" }, "UtilNeedsRequired", { "Transform", "UtilRequired", "UtilNeedsRequired" }, "" },
        { {}, "ZeltoEngine.UtilRequired", { "Transform", "UtilRequired" }, "" },
        { { "UtilRequired" }, "UtilRequired", { "Transform", "UtilRequired" },
          "Can't add component 'UtilRequired' to obj because such a component is already added to the game object!" },
        { { "UtilMany" }, "UtilMany", { "Transform", "UtilMany", "UtilMany" }, "" },
        { {}, "UtilNeedsShape", { "Transform" },
          "Adding component failed. Add required component of type 'UtilBall' or 'UtilBox' to the game object 'obj' first." },
        { { "UtilBox" }, "UtilNeedsShape", { "Transform", "UtilBox", "UtilNeedsShape" }, "" },
        { {}, "UtilShape", { "Transform" },
          "Cannot add component of type 'UtilShape' because it is abstract. Add component of type that is derived from 'UtilShape' instead." },
        { { "UtilRigid" }, "UtilSoft", { "Transform", "UtilRigid" },
          "Can't add component 'UtilSoft' to obj because it conflicts with the existing 'UtilRigid' derived component!" },
        { { "UtilRigid" }, "UtilNeedsSoft", { "Transform", "UtilRigid" },
          "Can't add component 'UtilSoft' to obj because it conflicts with the existing 'UtilRigid' derived component!" },
        { {}, "Transform", { "Transform" }, "Can't add component 'Transform' to obj because such a component is already added to the game object!" },
        { {}, "NoSuchClass", { "Transform" }, "Can't add component because class 'NoSuchClass' doesn't exist!" },
        { {}, "TestAsset", { "Transform" }, "Can't add component because 'TestAsset' is not derived from Component." },
    };
    for (const Row& row : rows)
    {
        // Every row gets a fresh object, so components from one row cannot satisfy or block the
        // next. The name obj appears in the expected messages.
        GameObject* go = Create("obj");
        for (const char* name : row.existing)
            ASSERT_NE(AddComponent(*go, name), nullptr) << name;
        core::string error(kMemString);
        Zelto::Component* added = AddComponent(*go, row.request, &error);
        EXPECT_EQ(ComponentNames(*go), row.after) << row.request;
        EXPECT_STREQ(error.c_str(), row.error) << row.request;
        if (row.error[0] == '\0')
        {
            ASSERT_NE(added, nullptr) << row.request;
            // Requirements are added before the component that needs them. For UtilChain the
            // object ends with four components, and the returned pointer must be the one at index
            // 3.
            EXPECT_EQ(added, &go->GetComponentAtIndex(go->GetComponentCount() - 1)) << "the requested component comes last";
        }
        else
            EXPECT_EQ(added, nullptr) << row.request;
    }
}

TEST_F(GameObjectUtilityTest, ASecondExactTransformIsRefusedEvenUnchecked)
{
    GameObject* go = Create("obj");
    core::string error(kMemString);
    // This entry point takes a type directly. An object holds one transform, so even here a second
    // of the same class is refused and the count stays at 1; a derived class replaces it instead,
    // as a later test shows.
    EXPECT_EQ(AddComponentUnchecked(*go, TypeOf<Transform>(), &error), nullptr);
    EXPECT_STREQ(error.c_str(), "Can't add a Transform component because one is already added.");
    EXPECT_EQ(go->GetComponentCount(), 1);
}

TEST_F(GameObjectUtilityTest, NoComponentCanBeAddedToAnObjectBeingDestroyed)
{
    GameObject* go = Create("obj");
    // Puts the object in the state of being destroyed without destroying it, so that a request can
    // be made against it. UtilRequired would be accepted on an ordinary object, so only that state
    // can cause the refusal.
    go->WillDestroyGameObject();
    core::string error(kMemString);
    EXPECT_EQ(AddComponent(*go, "UtilRequired", &error), nullptr);
    EXPECT_STREQ(error.c_str(), "Can't add component to object that is being destroyed.");
}

// A transform class added to an object with a transform takes its place:
// same parent position, same children, same values.
TEST_F(GameObjectUtilityTest, AddingATransformClassReplacesTheTransform)
{
    GameObject* parent = Create("parent");
    GameObject* go = Create("go");
    GameObject* child = Create("child");
    GameObject* sibling = Create("sibling");
    Transform* parentT = parent->QueryComponent<Transform>();
    // go is attached before its sibling and so has index 0. Had the replacement been appended
    // instead of taking the old place, Find would give 1 below.
    ASSERT_TRUE(go->QueryComponent<Transform>()->SetParent(parentT));
    ASSERT_TRUE(sibling->QueryComponent<Transform>()->SetParent(parentT));
    ASSERT_TRUE(Attach(child, go));
    go->QueryComponent<Transform>()->SetLocalPosition(Vector3f(1, 2, 3));
    // The ID is kept because the old transform is destroyed by the replacement and its pointer may
    // not be used afterwards.
    const int32_t oldID = go->QueryComponent<Transform>()->GetInstanceID();

    Zelto::Component* added = AddComponent(*go, "DerivedTestTransform");
    ASSERT_NE(added, nullptr);
    // Asked for again after the add: the lookup must now lead to the new component, which also
    // takes index 0 in the component list.
    Transform* t = go->QueryComponent<Transform>();
    EXPECT_EQ(t, added);
    EXPECT_EQ(&go->GetComponentAtIndex(0), added);
    EXPECT_EQ(Object::IDToPointer(oldID), nullptr);
    EXPECT_EQ(t->GetParent(), parentT);
    EXPECT_EQ(parentT->Find(t), 0);
    ASSERT_EQ(t->GetChildrenCount(), 1);
    // The child must point at the new transform as its parent. A replacement that moved only the
    // child list would leave this link on the destroyed one.
    EXPECT_EQ(t->GetChild(0).GetParent(), t);
    EXPECT_EQ(t->GetLocalPosition(), Vector3f(1, 2, 3));
    EXPECT_EQ(CheckHierarchyInvariants(*parentT->GetTransformAccess().hierarchy), "");
}

TEST_F(GameObjectUtilityTest, ARequiredComponentCannotBeDestroyedAlone)
{
    GameObject* go = Create("obj");
    // One call adds both: UtilRequired is brought in because UtilNeedsRequired depends on it.
    ASSERT_NE(AddComponent(*go, "UtilNeedsRequired"), nullptr);
    Zelto::Component* required = go->QueryComponent<UtilRequired>();
    ScopedLogCapture log;
    DestroyObjectHighLevel(required);
    EXPECT_TRUE(log.Contains("Can't remove UtilRequired because UtilNeedsRequired depends on it"));
    EXPECT_EQ(go->QueryComponent<UtilRequired>(), required);

    // With a second one present, one may go.
    UtilRequired* second = Object::Produce<UtilRequired>();
    // Goes around the add rules, which would refuse a second UtilRequired since that class does
    // not allow multiple inclusion.
    go->AddComponentInternal(second);
    log.Clear();
    // The dependency is still met by the second component, so the same call that was refused above
    // now goes through without a log line.
    DestroyObjectHighLevel(required);
    EXPECT_TRUE(log.GetLines().empty());
    EXPECT_EQ(go->QueryComponent<UtilRequired>(), second);

    // The transform never goes on its own.
    log.Clear();
    DestroyObjectHighLevel(go->QueryComponent<Transform>());
    EXPECT_TRUE(log.Contains("Can't destroy Transform component of 'obj'."));
    EXPECT_NE(go->QueryComponent<Transform>(), nullptr);
}

TEST_F(GameObjectUtilityTest, DestroyRefusalsAreLogged)
{
    GameObject* go = Create("obj");
    ScopedLogCapture log;
    // The setting is global and the call returns the old value. It is put back right after the one
    // check that needs it, before the other checks run.
    const uint32_t previous = SetExecutionRestrictions(kDisableImmediateDestruction);
    EXPECT_FALSE(CanDestroyObject(go, false));
    SetExecutionRestrictions(previous);
    EXPECT_TRUE(log.Contains("Destroying GameObjects immediately is not permitted"));

    log.Clear();
    go->SetHideFlags(Object::HideFlags(64));
    EXPECT_FALSE(CheckAllowDestruction(go));
    EXPECT_TRUE(log.Contains("Destroying object \"obj\" is not allowed at this time."));
    // Restored here so that the flag affects only the check above.
    go->SetHideFlags(Object::kHideNone);

    // Null counts as destroyable and has its own text form, so callers may pass it to both
    // functions.
    EXPECT_TRUE(CanDestroyObject(nullptr, false));
    EXPECT_EQ(ZeltoObjectToString(go), core::string("obj (ZeltoEngine.GameObject)", kMemString));
    EXPECT_EQ(ZeltoObjectToString(nullptr), core::string("null", kMemString));
}

// Destroying a game object from inside the deactivation of its parent is
// refused with the parent message.
TEST_F(GameObjectUtilityTest, DestroyingFromInsideTheParentsDeactivationIsRefused)
{
    GameObject* parent = Create("parent");
    GameObject* first = Create("first");
    GameObject* child = Create("child");
    ASSERT_TRUE(Attach(first, parent));
    ASSERT_TRUE(Attach(child, parent));
    UtilProbe* probe = static_cast<UtilProbe*>(AddComponent(*first, "UtilProbe"));
    ASSERT_NE(probe, nullptr);
    // Starts as true, so a false afterwards also proves that the handler ran; a handler that was
    // never reached would fail the test.
    bool allowed = true;
    // The probe sits on first, while the object asked about is its sibling child. The refusal
    // therefore comes from the shared parent being in the middle of its deactivation.
    probe->m_OnDeactivate = [&](DeactivateOperation) { allowed = CanDestroyObject(child, false); };
    ScopedLogCapture log;
    // Deactivating the parent reaches the components of its children, and so calls the handler
    // while the parent is still busy.
    parent->Deactivate();
    EXPECT_FALSE(allowed);
    EXPECT_TRUE(log.Contains("Cannot destroy GameObject while it's parent is being activated or deactivated."));
    probe->m_OnDeactivate = nullptr;
}

TEST_F(GameObjectUtilityTest, ComponentsOfAHierarchyAreFoundUpwards)
{
    GameObject* root = Create("root");
    GameObject* leaf = Create("leaf");
    ASSERT_TRUE(Attach(leaf, root));
    Zelto::Component* many = AddComponent(*root, "UtilMany");
    // The leaf has no UtilMany of its own, so the search has to climb to the root. A class found
    // nowhere on the way gives null.
    EXPECT_EQ(FindAncestorComponentImpl(*leaf, TypeOf<UtilMany>()), many);
    EXPECT_EQ(FindAncestorComponentImpl(*leaf, TypeOf<UtilRigid>()), nullptr);
    EXPECT_EQ(CreatePrimitive(6), nullptr);
}

namespace
{
    // A tree of `count` game objects, each with a transform and a probe,
    // built by re-parenting; returns the root. Every probe knows its owner
    // and the game objects below it.
    GameObject* BuildProbedTree(int count, int fanOut, std::vector<int32_t>& ids)
    {
        std::vector<GameObject*> objects;
        std::vector<int> parents;
        for (int i = 0; i < count; ++i)
        {
            GameObject* go = CreateGameObject("node", "Transform", "UtilProbe", nullptr);
            objects.push_back(go);
            ids.push_back(go->GetInstanceID());
            // Numbers the tree level by level. With a fan-out of 3, nodes 1 to 3 get parent 0,
            // node 4 gets (4 - 1) / 3 = 1 and node 13 gets 12 / 3 = 4. A parent always has a lower
            // number than its child, so it already exists in objects.
            const int parent = i == 0 ? -1 : (i - 1) / fanOut;
            parents.push_back(parent);
            if (parent >= 0)
                go->QueryComponent<Transform>()->SetParent(objects[parent]->QueryComponent<Transform>(), kSetParentKeepLocal);
        }
        // A second pass, once all links are known.
        for (int i = 0; i < count; ++i)
        {
            UtilProbe* probe = objects[i]->QueryComponent<UtilProbe>();
            probe->m_OwnerID = objects[i]->GetInstanceID();
            // Climbs from the node to the root and enters its ID at every ancestor. Node 13 is
            // entered at 4, 1 and 0, so each probe ends up with its whole subtree and not just its
            // direct children.
            for (int a = parents[i]; a >= 0; a = parents[a])
                objects[a]->QueryComponent<UtilProbe>()->m_DescendantIDs.push_back(objects[i]->GetInstanceID());
        }
        return objects[0];
    }
}

// A hierarchy of 1,000 game objects (3,000 objects with transforms and
// probes) goes in batches of at most 256 on the deletion thread: children
// before parents, components before their game object, and everything is
// freed once the thread has caught up.
TEST_F(GameObjectUtilityTest, DestroyingALargeHierarchyFreesEverything)
{
    // The second round leaves out InitializeBatchDelete. Both rounds must give the same counts, so
    // the result may not depend on the thread being there.
    for (bool thread : { true, false })
    {
        if (thread)
            InitializeBatchDelete();
        std::vector<int32_t> ids;
        GameObject* root = BuildProbedTree(1000, 3, ids);
        // Reset after the tree is built and right before the destruction, so that neither the
        // first round nor an earlier test adds to the counts.
        UtilProbe::s_Destroyed = 0;
        UtilProbe::s_OrderViolations = 0;
        DestroyObjectHighLevel(root);
        // Checked before CleanupBatchDelete: the IDs stop resolving as soon as the destroy call
        // returns, even if the memory is released later.
        for (int32_t id : ids)
            ASSERT_EQ(Object::IDToPointer(id), nullptr);
        // Has to come before the counts are read, since destructors may still be waiting on the
        // deletion thread until then.
        CleanupBatchDelete();
        EXPECT_EQ(UtilProbe::s_Destroyed.load(), 1000) << "thread " << thread;
        EXPECT_EQ(UtilProbe::s_OrderViolations, 0) << "thread " << thread;
    }
}

// A node of the destroyed tree that is being deactivated right now cannot
// go: it is logged, moves out to the top level with its subtree and lives
// on, never under a freed parent.
TEST_F(GameObjectUtilityTest, ANodeBusyDeactivatingSurvivesOutsideTheDestroyedTree)
{
    GameObject* root = Create("root");
    GameObject* busy = Create("busy");
    GameObject* below = Create("below");
    // Builds the line root, busy, below. The probe on the lowest object is reached while busy is
    // deactivating, and from there it destroys root, so the destruction meets a node in the middle
    // of its own work.
    ASSERT_TRUE(Attach(busy, root));
    ASSERT_TRUE(Attach(below, busy));
    UtilProbe* probe = static_cast<UtilProbe*>(AddComponent(*below, "UtilProbe"));
    const int32_t rootID = root->GetInstanceID();
    probe->m_OnDeactivate = [&](DeactivateOperation) {
        // Looks root up by ID because the captured pointer is of no use after the first call. This
        // way root is destroyed once even if the handler runs again.
        if (Object::IDToPointer(rootID) != nullptr)
            DestroyObjectHighLevel(root);
    };
    ScopedLogCapture log;
    busy->Deactivate();
    EXPECT_EQ(Object::IDToPointer(rootID), nullptr);
    EXPECT_TRUE(log.Contains("Cannot destroy GameObject while it is being activated or deactivated."));
    Transform* busyT = busy->QueryComponent<Transform>();
    EXPECT_EQ(busyT->GetParent(), nullptr);
    // The subtree has to stay attached: below remains the single child of busy, and the hierarchy
    // they now form by themselves must be consistent.
    ASSERT_EQ(busyT->GetChildrenCount(), 1);
    EXPECT_EQ(busyT->GetChild(0).GetGameObjectPtr(), below);
    EXPECT_EQ(CheckHierarchyInvariants(*busyT->GetTransformAccess().hierarchy), "");
    probe->m_OnDeactivate = nullptr;
}

// A behaviour that destroys another object during the Update pass: the
// destroyed behaviour is not called; destroying its own object from its own
// Update is fine too.
TEST_F(GameObjectUtilityTest, DestroyDuringABehaviourPass)
{
    InitializeBatchDelete();
    GameObject* a = Create("a");
    GameObject* b = Create("b");
    UtilBehaviour* ba = static_cast<UtilBehaviour*>(AddComponent(*a, "UtilBehaviour"));
    UtilBehaviour* bb = static_cast<UtilBehaviour*>(AddComponent(*b, "UtilBehaviour"));
    ASSERT_TRUE(ba && bb);
    ba->m_Label = "a";
    bb->m_Label = "b";
    const int32_t bID = b->GetInstanceID();
    // The same handler does two jobs. In the first pass b still exists and is destroyed, before
    // its own turn. In the second pass b is gone, so a destroys itself from within its Update.
    ba->m_OnUpdate = [&]() {
        if (Object::IDToPointer(bID) != nullptr)
            DestroyObjectHighLevel(b);
        else
            DestroyObjectHighLevel(a);
    };
    UtilBehaviour::s_Calls.clear();
    GetBehaviourManager().Update();
    // A single entry shows both that a ran first and that b, destroyed in the same pass, was
    // skipped.
    EXPECT_EQ(UtilBehaviour::s_Calls, std::vector<std::string>({ "a" }));
    EXPECT_EQ(Object::IDToPointer(bID), nullptr);
    // Read between the passes, while a still exists; after the next Update the pointer may not be
    // used.
    const int32_t aID = a->GetInstanceID();
    GetBehaviourManager().Update();
    EXPECT_EQ(Object::IDToPointer(aID), nullptr);
    // The second pass recorded another call of a. Clearing it lets the third pass show that
    // neither behaviour is called any more.
    UtilBehaviour::s_Calls.clear();
    GetBehaviourManager().Update();
    EXPECT_TRUE(UtilBehaviour::s_Calls.empty());
    CleanupBatchDelete();
}
