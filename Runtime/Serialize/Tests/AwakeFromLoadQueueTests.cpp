#include "Runtime/Serialize/AwakeFromLoadQueue.h"

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/TestSupport/LogCapture.h"
#include "Runtime/Transform/Tests/TransformTestSupport.h"
#include "Runtime/Transform/Transform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <vector>

namespace
{
    struct AwakeRecord
    {
        int32_t instanceID;
        int mode;
        uint32_t restrictions;
    };
    std::vector<AwakeRecord> s_Awakes;

    void Record(const Object& object, AwakeFromLoadMode mode)
    {
        s_Awakes.push_back(AwakeRecord{ object.GetInstanceID(), int(mode), GetExecutionRestrictions() });
    }
}

#define QUEUE_TEST_CLASS(klass, base)                                                     \
    class klass : public base                                                             \
    {                                                                                     \
        ZELTO_DECLARE_OBJECT(klass, base)                                                 \
    public:                                                                               \
        klass(MemLabelId label, ObjectCreationMode mode) : base(label, mode) {}          \
        void AwakeFromLoad(AwakeFromLoadMode mode) override { Record(*this, mode); }     \
    };                                                                                    \
    ZELTO_IMPLEMENT_OBJECT_SERIALIZE(klass)

QUEUE_TEST_CLASS(QueueTestAsset, NamedObject)

namespace
{
    // The object QueueTestDestroyer's awake destroys, if any.
    Object* s_DestroyOnAwake = nullptr;
}

// An asset whose awake destroys another object, as a script's awake may.
class QueueTestDestroyer : public NamedObject
{
    ZELTO_DECLARE_OBJECT(QueueTestDestroyer, NamedObject)
public:
    QueueTestDestroyer(MemLabelId label, ObjectCreationMode mode) : NamedObject(label, mode) {}
    void AwakeFromLoad(AwakeFromLoadMode mode) override
    {
        Record(*this, mode);
        if (Object* victim = s_DestroyOnAwake)
        {
            s_DestroyOnAwake = nullptr;
            DestroySingleObject(victim);
        }
    }
};
ZELTO_IMPLEMENT_OBJECT_SERIALIZE(QueueTestDestroyer)
ZELTO_REGISTER_CLASS(QueueTestDestroyer, "QueueTestDestroyer", "", 1907015, kTypeNoFlags)
QUEUE_TEST_CLASS(QueueTestManager, GlobalGameManager)
QUEUE_TEST_CLASS(QueueTestComponent, Zelto::Component)
QUEUE_TEST_CLASS(QueueTestHost, Zelto::Component)
ZELTO_REGISTER_CLASS(QueueTestAsset, "QueueTestAsset", "", 1907011, kTypeNoFlags)
ZELTO_REGISTER_CLASS(QueueTestManager, "QueueTestManager", "", 1907012, kTypeNoFlags)
ZELTO_REGISTER_CLASS(QueueTestComponent, "QueueTestComponent", "", 1907013, kTypeNoFlags)
ZELTO_REGISTER_CLASS(QueueTestHost, "QueueTestHost", "", 1907014, kTypeNoFlags, ManagedObjectHostAttribute)

namespace
{
    class AwakeFromLoadQueueTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            EnsureObjectSystemInitialized();
            AwakeFromLoadQueue::InitializeClass();
            s_Awakes.clear();
        }
        void TearDown() override
        {
            AwakeFromLoadQueue::SetScriptExecutionOrderFunction(nullptr);
            for (Object* object : m_Made)
                DestroySingleObject(object);
            AwakeFromLoadQueue::CleanupClass();
        }

        template<class T>
        T* Make()
        {
            T* object = Object::Produce<T>();
            m_Made.push_back(object);
            return object;
        }

        static std::vector<int32_t> AwokenIDs()
        {
            std::vector<int32_t> ids;
            for (const AwakeRecord& record : s_Awakes)
                ids.push_back(record.instanceID);
            return ids;
        }

        std::vector<Object*> m_Made;
    };

    int s_HostOrderMinus100 = 0;
    int ExecutionOrderForTest(int32_t instanceID, const Zelto::Type*)
    {
        return instanceID == s_HostOrderMinus100 ? -100 : 0;
    }
}

TEST_F(AwakeFromLoadQueueTest, ClassesFallIntoTheirGroups)
{
    const struct
    {
        const Zelto::Type* type;
        int queue;
    } cases[] = {
        { TypeOf<QueueTestManager>(), 0 },
        { TypeOf<TestSettingsManager>(), 0 },
        { TypeOf<GameObject>(), 1 },
        { TypeOf<Transform>(), 2 },
        { TypeOf<QueueTestAsset>(), 7 },
        { TypeOf<TestAsset>(), 7 },
        { TypeOf<QueueTestComponent>(), 16 },
        { TypeOf<QueueTestHost>(), 20 },
        { nullptr, 7 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.queue, AwakeFromLoadQueue::DetermineQueueIndex(c.type, nullptr)) << (c.type ? c.type->GetName() : "null");
    // The custom group belongs to the exact class only.
    EXPECT_EQ(1, AwakeFromLoadQueue::GetCustomQueue(TypeOf<GameObject>()));
    EXPECT_EQ(int(AwakeFromLoadQueue::kNoCustomQueue), AwakeFromLoadQueue::GetCustomQueue(TypeOf<Transform>()));
}

TEST_F(AwakeFromLoadQueueTest, PersistentManagerAwakeRunsGroupsInOrderEachByAscendingInstanceID)
{
    // Later objects get lower (more negative) IDs.
    QueueTestHost* host = Make<QueueTestHost>();
    QueueTestAsset* firstAsset = Make<QueueTestAsset>();
    QueueTestComponent* component = Make<QueueTestComponent>();
    QueueTestManager* manager = Make<QueueTestManager>();
    QueueTestAsset* secondAsset = Make<QueueTestAsset>();

    AwakeFromLoadQueue queue(kMemTempAlloc);
    for (Object* object : std::vector<Object*>{ host, firstAsset, component, manager, secondAsset })
        queue.Add(*object);
    EXPECT_EQ(5u, queue.GetItemCount());
    EXPECT_EQ(0u, queue.GetItems(19).size());

    SetExecutionRestrictions(kDisableRendering);
    queue.PersistentManagerAwakeFromLoad();
    EXPECT_EQ(uint32_t(kDisableRendering), SetExecutionRestrictions(kNoRestriction));

    EXPECT_EQ((std::vector<int32_t>{ manager->GetInstanceID(), secondAsset->GetInstanceID(), firstAsset->GetInstanceID(),
                  component->GetInstanceID(), host->GetInstanceID() }),
        AwokenIDs());
    for (const AwakeRecord& record : s_Awakes)
    {
        EXPECT_EQ(int(kPersistentManagerAwakeFromLoadMode), record.mode);
        EXPECT_EQ(uint32_t(kDisableRendering), record.restrictions);
    }
    EXPECT_EQ(0u, queue.GetItems(19).size());
}

TEST_F(AwakeFromLoadQueueTest, PlainAwakeKeepsInsertionOrderAndRunsHostsByExecutionOrder)
{
    QueueTestAsset* firstAsset = Make<QueueTestAsset>();
    QueueTestAsset* secondAsset = Make<QueueTestAsset>();
    QueueTestHost* early = Make<QueueTestHost>();
    QueueTestHost* late = Make<QueueTestHost>();
    QueueTestHost* urgent = Make<QueueTestHost>();
    s_HostOrderMinus100 = urgent->GetInstanceID();
    AwakeFromLoadQueue::SetScriptExecutionOrderFunction(ExecutionOrderForTest);

    AwakeFromLoadQueue queue(kMemTempAlloc);
    for (Object* object : std::vector<Object*>{ late, firstAsset, urgent, early, secondAsset })
        queue.Add(*object);
    queue.AwakeFromLoad(kDidLoadFromDisk);

    // Order -100 first; equal orders from the higher instance ID down.
    EXPECT_EQ((std::vector<int32_t>{ firstAsset->GetInstanceID(), secondAsset->GetInstanceID(), urgent->GetInstanceID(),
                  early->GetInstanceID(), late->GetInstanceID() }),
        AwokenIDs());
    EXPECT_GT(early->GetInstanceID(), late->GetInstanceID());
    EXPECT_EQ(int(kDidLoadFromDisk), s_Awakes[0].mode);
}

TEST_F(AwakeFromLoadQueueTest, AnItemWhoseIDNoLongerResolvesIsSkipped)
{
    QueueTestAsset* kept = Make<QueueTestAsset>();
    QueueTestAsset* gone = Object::Produce<QueueTestAsset>();
    AwakeFromLoadQueue queue(kMemTempAlloc);
    queue.Add(*gone);
    queue.Add(*kept);
    DestroySingleObject(gone);
    queue.PersistentManagerAwakeFromLoad();
    queue.AwakeFromLoad(kDefaultAwakeFromLoad);
    EXPECT_EQ((std::vector<int32_t>{ kept->GetInstanceID(), kept->GetInstanceID() }), AwokenIDs());
    queue.Clear();
    EXPECT_EQ(0u, queue.GetItemCount());
}

TEST_F(AwakeFromLoadQueueTest, RegistrationEntersLoadedObjectsAndDropsOnesWhoseIDIsTaken)
{
    const int32_t freeID = 1907100, takenID = 1907102;
    Object* owner = Object::Produce(TypeOf<Object>(), TypeOf<QueueTestAsset>(), takenID, kMemBaseObject, kObjectCreationDefault);
    ASSERT_NE(nullptr, owner);
    m_Made.push_back(owner);
    Object* loaded = Object::Produce(TypeOf<Object>(), TypeOf<QueueTestAsset>(), freeID, kMemBaseObject, kObjectCreationLoading);
    Object* clash = Object::Produce(TypeOf<Object>(), TypeOf<QueueTestAsset>(), takenID, kMemBaseObject, kObjectCreationLoading);
    ASSERT_NE(nullptr, loaded);
    ASSERT_NE(nullptr, clash);
    EXPECT_EQ(nullptr, Object::IDToPointer(freeID));

    AwakeFromLoadQueue queue(kMemTempAlloc);
    queue.Add(*loaded);
    queue.Add(*clash);
    queue.Add(*owner);   // already registered: left as it is
    {
        ScopedLogCapture log;
        queue.RegisterObjectInstanceIDs();
        EXPECT_TRUE(log.Contains("already registered"));
    }
    EXPECT_EQ(loaded, Object::IDToPointer(freeID));
    m_Made.push_back(loaded);
    EXPECT_EQ(owner, Object::IDToPointer(takenID));

    queue.PersistentManagerAwakeFromLoad();
    EXPECT_EQ((std::vector<int32_t>{ freeID, takenID }), AwokenIDs());
}

// A loaded object refused registration (its ID taken) is freed: every
// queued object that names it lets go of it first, so no transform keeps a
// freed father or child, no game object a freed component, and no
// component a freed owner (the link repair and the awake calls would walk
// into freed memory otherwise).
TEST_F(AwakeFromLoadQueueTest, ARefusedObjectIsUnlinkedFromTheQueuedObjectsBeforeItIsFreed)
{
    const int32_t takenTransformID = 1907110, takenGameObjectID = 1907112;
    Object* holders[2] = {
        Object::Produce(TypeOf<Object>(), TypeOf<QueueTestAsset>(), takenTransformID, kMemBaseObject, kObjectCreationDefault),
        Object::Produce(TypeOf<Object>(), TypeOf<QueueTestAsset>(), takenGameObjectID, kMemBaseObject, kObjectCreationDefault),
    };
    for (Object* holder : holders)
    {
        ASSERT_NE(nullptr, holder);
        m_Made.push_back(holder);
    }
    TransformFactory transforms;
    Transform* child = transforms.Make();
    Transform* sibling = transforms.Make();
    Transform* owned = transforms.MakeWithGameObject("Owner");
    GameObject* go = owned->GetGameObjectPtr();
    Transform* orphan = transforms.Make();
    // A transform read with a taken ID: the father of `child`, a child of
    // `sibling` that does not name it back (a damaged file's links), and
    // listed by `go`, which it names as its owner.
    Transform* clash = static_cast<Transform*>(
        Object::Produce(TypeOf<Object>(), TypeOf<Transform>(), takenTransformID, kMemBaseObject, kObjectCreationLoading));
    ASSERT_NE(nullptr, clash);
    TransformTestAccess::Link(*clash, *child);
    TransformTestAccess::Children(*sibling).push_back(clash);
    GameObjectTestAccess::Append(*go, clash);
    GameObjectTestAccess::SetOwner(*clash, go);
    // A game object read with a taken ID, named as its owner by `orphan`.
    GameObject* clashOwner = static_cast<GameObject*>(
        Object::Produce(TypeOf<Object>(), TypeOf<GameObject>(), takenGameObjectID, kMemBaseObject, kObjectCreationLoading));
    ASSERT_NE(nullptr, clashOwner);
    GameObjectTestAccess::SetOwner(*orphan, clashOwner);

    AwakeFromLoadQueue queue(kMemTempAlloc);
    for (Object* object : std::initializer_list<Object*>{ child, sibling, owned, go, orphan, clash, clashOwner })
        queue.Add(*object);
    {
        ScopedLogCapture log;
        queue.RegisterObjectInstanceIDs();
        EXPECT_TRUE(log.Contains("already registered"));
    }
    EXPECT_EQ(holders[0], Object::IDToPointer(takenTransformID));
    EXPECT_EQ(holders[1], Object::IDToPointer(takenGameObjectID));
    EXPECT_EQ(nullptr, child->GetParent());
    EXPECT_TRUE(TransformTestAccess::Children(*sibling).empty());
    ASSERT_EQ(1, go->GetComponentCount());
    EXPECT_EQ(owned, &go->GetComponentAtIndex(0));
    EXPECT_EQ(nullptr, orphan->GetGameObjectPtr());
    queue.Clear();
}

TEST_F(AwakeFromLoadQueueTest, AnObjectDestroyedAfterRegistrationIsNeverReachedAgain)
{
    // Once registered, the queue trusts its items without a registry
    // look-up only while no object has been destroyed since.
    enum When { kBeforeTheAwake, kDuringAnEarlierAwake };
    for (When when : { kBeforeTheAwake, kDuringAnEarlierAwake })
    {
        SCOPED_TRACE(int(when));
        s_Awakes.clear();
        // Made in this order, the destroyer has the lower ID and wakes
        // first within the shared group.
        QueueTestAsset* kept = Make<QueueTestAsset>();
        QueueTestAsset* victim = Object::Produce<QueueTestAsset>();
        QueueTestDestroyer* destroyer = Make<QueueTestDestroyer>();
        const int32_t victimID = victim->GetInstanceID();
        AwakeFromLoadQueue queue(kMemTempAlloc);
        queue.Add(*kept);
        queue.Add(*victim);
        queue.Add(*destroyer);
        queue.RegisterObjectInstanceIDs();
        const dynamic_array<AwakeFromLoadQueue::Item>& items = queue.GetItems(AwakeFromLoadQueue::kAssetQueue);
        ASSERT_EQ(3u, items.size());
        EXPECT_EQ(victim, queue.Resolve(items[1]));
        if (when == kBeforeTheAwake)
            DestroySingleObject(victim);
        else
            s_DestroyOnAwake = victim;
        queue.PersistentManagerAwakeFromLoad();
        queue.AwakeFromLoad(kDefaultAwakeFromLoad);
        s_DestroyOnAwake = nullptr;
        EXPECT_EQ(nullptr, Object::IDToPointer(victimID));
        for (const AwakeFromLoadQueue::Item& item : items)
        {
            if (item.instanceID == victimID)
            {
                EXPECT_EQ(nullptr, queue.Resolve(item));
            }
        }
        const std::vector<int32_t> awoken = AwokenIDs();
        EXPECT_EQ(0, std::count(awoken.begin(), awoken.end(), victimID));
        EXPECT_EQ(2, std::count(awoken.begin(), awoken.end(), kept->GetInstanceID()));
        EXPECT_EQ(2, std::count(awoken.begin(), awoken.end(), destroyer->GetInstanceID()));
    }
}

TEST_F(AwakeFromLoadQueueTest, AnItemAddedAfterRegistrationIsLookedUpAgain)
{
    // Registration vouches only for the items it saw: one added later and
    // never registered does not resolve, so it is not awoken.
    QueueTestAsset* kept = Make<QueueTestAsset>();
    Object* late = Object::Produce(TypeOf<Object>(), TypeOf<QueueTestAsset>(), 1907104, kMemBaseObject, kObjectCreationLoading);
    ASSERT_NE(nullptr, late);
    AwakeFromLoadQueue queue(kMemTempAlloc);
    queue.Add(*kept);
    queue.RegisterObjectInstanceIDs();
    queue.Add(*late);
    EXPECT_EQ(nullptr, Object::IDToPointer(1907104));
    queue.PersistentManagerAwakeFromLoad();
    EXPECT_EQ((std::vector<int32_t>{ kept->GetInstanceID() }), AwokenIDs());
    queue.Clear();
    delete_object_internal_step2(late);
}

TEST_F(AwakeFromLoadQueueTest, QueuedTransformsWithoutARecordGetOne)
{
    TransformFactory transforms;
    Transform* loose = transforms.Make();
    Transform* built = transforms.Make();
    built->RebuildTransformHierarchy();
    const TransformHierarchy* before = built->GetTransformAccessNoSync().hierarchy;
    ASSERT_FALSE(loose->HasHierarchy());

    AwakeFromLoadQueue queue(kMemTempAlloc);
    queue.Add(*loose);
    queue.Add(*built);
    ASSERT_EQ(2u, queue.GetItems(AwakeFromLoadQueue::kTransformQueue).size());
    queue.EnsureTransformHierarchiesExist();
    EXPECT_TRUE(loose->HasHierarchy());
    EXPECT_EQ(before, built->GetTransformAccessNoSync().hierarchy);
}

// The transform links of a load's queue checked before its objects are
// registered: done when every father and child is queued (the completion
// then skips that pass), refused untouched when a link leads out of the
// queue, and undone by adding an item.
namespace
{
    bool Lists(Transform& father, Transform& child)
    {
        const Transform::TransformComList& children = TransformTestAccess::Children(father);
        return std::count(children.begin(), children.end(), &child) == 1;
    }

    // Five queued transforms linked wrongly in three ways: the root lists a
    // twice and b, whose father is a (which does not list it); c and d are
    // each other's father.
    struct DamagedLinks
    {
        DamagedLinks()
        {
            TransformTestAccess::Link(*root, *a);
            TransformTestAccess::Children(*root).push_back(a);
            TransformTestAccess::Children(*root).push_back(b);
            TransformTestAccess::Father(*b) = a;
            TransformTestAccess::Link(*c, *d);
            TransformTestAccess::Link(*d, *c);
            for (Transform* transform : { root, a, b, c, d })
                queue.Add(*transform);
        }

        // Every fault was reported and mended, and the completion's repair
        // finds nothing left to mend.
        void ExpectMended(const ScopedLogCapture& log)
        {
            EXPECT_TRUE(log.Contains("own ancestor"));
            EXPECT_TRUE(log.Contains("linked multiple times"));
            EXPECT_TRUE(log.Contains("has another parent"));
            EXPECT_EQ(1u, TransformTestAccess::Children(*root).size());
            EXPECT_TRUE(Lists(*root, *a));
            EXPECT_TRUE(Lists(*a, *b));
            EXPECT_NE(c->GetParent() == nullptr, d->GetParent() == nullptr);
            ScopedLogCapture later;
            queue.CheckConsistency();
            EXPECT_FALSE(later.Contains("CheckConsistency"));
        }

        static constexpr size_t kTransforms = 5;
        TransformFactory transforms;
        Transform* root = transforms.Make();
        Transform* a = transforms.Make();
        Transform* b = transforms.Make();
        Transform* c = transforms.Make();
        Transform* d = transforms.Make();
        AwakeFromLoadQueue queue{ kMemTempAlloc };
    };
}

TEST_F(AwakeFromLoadQueueTest, TransformLinksOfASelfContainedQueueAreRepairedBeforeRegistration)
{
    DamagedLinks damaged;
    ScopedLogCapture log;
    ASSERT_TRUE(damaged.queue.CheckTransformLinksBeforeRegistration());
    damaged.ExpectMended(log);
}

TEST_F(AwakeFromLoadQueueTest, TransformLinksLeadingOutOfTheQueueAreLeftToTheCompletion)
{
    struct Case
    {
        const char* name;
        bool outsideFather;
    };
    for (const Case& c : { Case{ "father outside", true }, Case{ "child outside", false } })
    {
        SCOPED_TRACE(c.name);
        TransformFactory transforms;
        Transform* queued = transforms.Make();
        Transform* outside = transforms.Make();
        // The link is one-sided: the repair would change the outside
        // transform (or drop the outside child) if it ran now.
        if (c.outsideFather)
            TransformTestAccess::Father(*queued) = outside;
        else
            TransformTestAccess::Children(*queued).push_back(outside);
        AwakeFromLoadQueue queue(kMemTempAlloc);
        queue.Add(*queued);
        EXPECT_FALSE(queue.CheckTransformLinksBeforeRegistration());
        EXPECT_TRUE(TransformTestAccess::Children(*outside).empty());
        EXPECT_EQ(c.outsideFather ? 0u : 1u, TransformTestAccess::Children(*queued).size());
        // The completion's repair still runs whole.
        ScopedLogCapture log;
        queue.CheckConsistency();
        if (c.outsideFather)
            EXPECT_TRUE(Lists(*outside, *queued));
        else
            EXPECT_TRUE(TransformTestAccess::Children(*queued).empty());
        TransformTestAccess::Father(*queued) = nullptr;
        TransformTestAccess::Children(*outside).clear();
    }
}

TEST_F(AwakeFromLoadQueueTest, AnItemAddedAfterTheEarlyCheckHasItsTransformLinksCheckedAtTheCompletion)
{
    TransformFactory transforms;
    Transform* clean = transforms.Make();
    AwakeFromLoadQueue queue(kMemTempAlloc);
    queue.Add(*clean);
    ASSERT_TRUE(queue.CheckTransformLinksBeforeRegistration());
    // Two transforms each other's father join the queue afterwards.
    Transform* c = transforms.Make();
    Transform* d = transforms.Make();
    TransformTestAccess::Link(*c, *d);
    TransformTestAccess::Link(*d, *c);
    queue.Add(*c);
    queue.Add(*d);
    ScopedLogCapture log;
    queue.CheckConsistency();
    EXPECT_TRUE(log.Contains("own ancestor"));
    EXPECT_NE(c->GetParent() == nullptr, d->GetParent() == nullptr);
}

// The same check spread over steps, one transform's share of a stage each:
// nothing is mended before every link has been found inside the queue, and
// the end result is the whole check's.
TEST_F(AwakeFromLoadQueueTest, TheLinkCheckInPiecesChangesNothingUntilEveryLinkIsTestedThenRepairsLikeTheWholeCheck)
{
    DamagedLinks damaged;
    Transform *root = damaged.root, *a = damaged.a, *b = damaged.b, *c = damaged.c, *d = damaged.d;
    const size_t kTransforms = DamagedLinks::kTransforms;

    ScopedLogCapture log;
    AwakeFromLoadQueue::TransformLinkCheck check(damaged.queue, kMemTempAlloc);
    // Gathering and testing the links: one step per transform each.
    for (size_t step = 0; step < 2 * kTransforms; ++step)
        ASSERT_FALSE(check.Step()) << step;
    EXPECT_FALSE(log.Contains("CheckConsistency"));
    EXPECT_EQ(3u, TransformTestAccess::Children(*root).size());
    EXPECT_EQ(d, c->GetParent());
    EXPECT_EQ(c, d->GetParent());
    EXPECT_FALSE(Lists(*a, *b));
    // The cycle walks and the repairs: one step per transform each, then
    // the step that ends the check.
    size_t steps = 0;
    while (!check.Step())
        ASSERT_LT(++steps, 10 * kTransforms);
    EXPECT_EQ(2 * kTransforms, steps);
    EXPECT_TRUE(check.IsFinished());
    EXPECT_TRUE(check.Succeeded());
    EXPECT_TRUE(check.Step());
    damaged.ExpectMended(log);
}

// A check in pieces that cannot finish as begun ends unsucceeded: a link
// out of the queue found after clean ones leaves everything untouched, and
// a queue changed between two steps leaves the whole repair to the
// completion, which then mends everything, the late item included.
TEST_F(AwakeFromLoadQueueTest, ALinkCheckInPiecesThatCannotFinishAsBegunLeavesTheRepairToTheCompletion)
{
    enum Change { kOutsideFather, kItemAdded, kCleared };
    struct Case
    {
        const char* name;
        Change change;
    };
    for (const Case& c : { Case{ "father outside", kOutsideFather }, Case{ "item added", kItemAdded }, Case{ "cleared", kCleared } })
    {
        SCOPED_TRACE(c.name);
        TransformFactory transforms;
        Transform* first = transforms.Make();
        Transform* second = transforms.Make();
        Transform* late = transforms.Make();
        // first and second are each other's father; the queued `late` (or
        // the one added late) lists second, whose father is first.
        TransformTestAccess::Link(*first, *second);
        TransformTestAccess::Link(*second, *first);
        Transform* outside = transforms.Make();
        AwakeFromLoadQueue queue(kMemTempAlloc);
        queue.Add(*first);
        queue.Add(*second);
        if (c.change == kOutsideFather)
        {
            TransformTestAccess::Father(*late) = outside;
            queue.Add(*late);
        }
        ScopedLogCapture log;
        AwakeFromLoadQueue::TransformLinkCheck check(queue, kMemTempAlloc);
        ASSERT_FALSE(check.Step());
        ASSERT_FALSE(check.Step());
        if (c.change == kItemAdded)
        {
            TransformTestAccess::Children(*late).push_back(second);
            queue.Add(*late);
        }
        if (c.change == kCleared)
            queue.Clear();
        size_t steps = 0;
        while (!check.Step())
            ASSERT_LT(++steps, 20u);
        EXPECT_FALSE(check.Succeeded());
        EXPECT_FALSE(log.Contains("CheckConsistency"));
        EXPECT_EQ(second, first->GetParent());
        EXPECT_EQ(first, second->GetParent());
        EXPECT_TRUE(TransformTestAccess::Children(*outside).empty());
        if (c.change != kCleared)
        {
            queue.CheckConsistency();
            EXPECT_TRUE(log.Contains("own ancestor"));
            EXPECT_NE(first->GetParent() == nullptr, second->GetParent() == nullptr);
            if (c.change == kOutsideFather)
                EXPECT_TRUE(Lists(*outside, *late));
            else
                EXPECT_TRUE(TransformTestAccess::Children(*late).empty());
        }
        for (Transform* transform : { first, second, late, outside })
        {
            TransformTestAccess::Father(*transform) = nullptr;
            TransformTestAccess::Children(*transform).clear();
        }
    }
}
