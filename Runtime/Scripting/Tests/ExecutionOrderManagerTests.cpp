/*
 * Tests the table that gives each native type an awake queue and an execution order, and the way
 * objects are ordered with it. Script-hosting objects take their order from a hook, which the
 * fixture points at a field the test can write; other objects take it from the entry for their
 * type. The last test runs a real awake queue and compares the recorded sequence of instance IDs.
 * Manager and hooks are global, so the fixture sets them up before each test and puts them back
 * afterwards.
 */
#include "Runtime/Scripting/ExecutionOrderManager.h"

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/Scripting/ManagedObjectHost.h"
#include "Runtime/Serialize/AwakeFromLoadQueue.h"

#include <gtest/gtest.h>

#include <vector>

// A script-hosting object whose script order the test sets, and two plain
// classes, one derived from the other.
class OrderTestHost : public NamedObject
{
    ZELTO_DECLARE_OBJECT(OrderTestHost, NamedObject)
public:
    OrderTestHost(MemLabelId label, ObjectCreationMode mode) : NamedObject(label, mode) {}
    // Records the instance ID rather than the object, so the sequence can be compared with a plain
    // list of expected IDs.
    void AwakeFromLoad(AwakeFromLoadMode) override { s_Awoken.push_back(GetInstanceID()); }
    int32_t m_Order = 0;
    // Shared by all hosts and kept between tests, so SetUp clears it, and a test that awakes twice
    // has to clear it in between.
    static inline std::vector<int32_t> s_Awoken;
};

class OrderTestPlain : public NamedObject
{
    ZELTO_DECLARE_OBJECT(OrderTestPlain, NamedObject)
public:
    OrderTestPlain(MemLabelId label, ObjectCreationMode mode) : NamedObject(label, mode) {}
};

class OrderTestDerived : public OrderTestPlain
{
    ZELTO_DECLARE_OBJECT(OrderTestDerived, OrderTestPlain)
public:
    OrderTestDerived(MemLabelId label, ObjectCreationMode mode) : OrderTestPlain(label, mode) {}
};

// Only OrderTestHost is registered with the host attribute; that is what separates it from the two
// plain classes. Each class needs its own type ID.
ZELTO_IMPLEMENT_OBJECT_SERIALIZE(OrderTestHost)
ZELTO_IMPLEMENT_OBJECT_SERIALIZE(OrderTestPlain)
ZELTO_IMPLEMENT_OBJECT_SERIALIZE(OrderTestDerived)
ZELTO_REGISTER_CLASS(OrderTestHost, "OrderTestHost", "", 1948011, kTypeNoFlags, ManagedObjectHostAttribute)
ZELTO_REGISTER_CLASS(OrderTestPlain, "OrderTestPlain", "", 1948012, kTypeNoFlags)
ZELTO_REGISTER_CLASS(OrderTestDerived, "OrderTestDerived", "", 1948013, kTypeNoFlags)

namespace
{
// Owns the objects a test makes and brackets each test with the manager's initialisation and
// clean-up.
class ExecutionOrderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EnsureObjectSystemInitialized();
        // Held by value, so the earlier hooks can be restored after the test has replaced them.
        m_PreviousHooks = ManagedObjectHost::GetHooks();
        ManagedObjectHostHooks hooks;
        // The cast holds only while each host asked about is an OrderTestHost. The order is read
        // at the time of the query, so a test can change m_Order after the object was made.
        hooks.getExecutionOrder = [](Object& host) { return static_cast<OrderTestHost&>(host).m_Order; };
        ManagedObjectHost::SetHooks(&hooks);
        ExecutionOrderManager::InitializeClass();
        m_Manager = GetExecutionOrderManager();
        ASSERT_NE(m_Manager, nullptr);
        OrderTestHost::s_Awoken.clear();
    }
    void TearDown() override
    {
        // Objects go first, while the manager and the test's hooks are still in place.
        for (Object* object : m_Made)
            DestroySingleObject(object);
        ExecutionOrderManager::CleanupClass();
        // The engine's own hooks serve the tests that follow.
        ManagedObjectHost::SetHooks(&m_PreviousHooks);
    }
    ManagedObjectHostHooks m_PreviousHooks;
    template<class T>
    T* Make()
    {
        // Objects made here are destroyed by TearDown, so a test must not destroy them itself.
        T* object = Object::Produce<T>();
        m_Made.push_back(object);
        return object;
    }

    ExecutionOrderManager* m_Manager = nullptr;
    std::vector<Object*> m_Made;
};

TEST_F(ExecutionOrderTest, PerTypeValuesApplyToExactlyThatType)
{
    // A type without an entry answers queue 21 and order 0; the checks below use these two values
    // to show that nothing was stored.
    EXPECT_EQ(m_Manager->GetCustomAwakeFromLoadQueueFor(TypeOf<OrderTestPlain>()), 21);
    EXPECT_EQ(m_Manager->GetDefaultExecutionOrderFor(TypeOf<OrderTestPlain>()), 0);
    m_Manager->SetDefaultExecutionOrderFor(TypeOf<OrderTestPlain>(), 5, -40);
    EXPECT_EQ(m_Manager->GetCustomAwakeFromLoadQueueFor(TypeOf<OrderTestPlain>()), 5);
    EXPECT_EQ(m_Manager->GetDefaultExecutionOrderFor(TypeOf<OrderTestPlain>()), -40);
    // Derived types do not inherit the entry.
    EXPECT_EQ(m_Manager->GetCustomAwakeFromLoadQueueFor(TypeOf<OrderTestDerived>()), 21);
    EXPECT_EQ(m_Manager->GetDefaultExecutionOrderFor(TypeOf<OrderTestDerived>()), 0);

    // A type without a runtime type index, and null, are ignored.
    static Zelto::Type unregistered;
    // Had either call been stored, the queries below would answer 3 instead of 21 and 0.
    m_Manager->SetDefaultExecutionOrderFor(&unregistered, 3, 3);
    m_Manager->SetDefaultExecutionOrderFor(nullptr, 3, 3);
    EXPECT_EQ(m_Manager->GetCustomAwakeFromLoadQueueFor(&unregistered), 21);
    EXPECT_EQ(m_Manager->GetDefaultExecutionOrderFor(nullptr), 0);

    // The loading code's custom groups were taken over at initialisation.
    AwakeFromLoadQueue::InitializeClass();
    // The manager must be initialised again after the awake queue's own set-up, because it takes
    // over the custom groups only at that moment. The old pointer is no longer valid afterwards,
    // so it is fetched anew.
    ExecutionOrderManager::CleanupClass();
    ExecutionOrderManager::InitializeClass();
    m_Manager = GetExecutionOrderManager();
    EXPECT_EQ(m_Manager->GetCustomAwakeFromLoadQueueFor(TypeOf<GameObject>()),
              AwakeFromLoadQueue::GetCustomQueue(TypeOf<GameObject>()));
    EXPECT_NE(m_Manager->GetCustomAwakeFromLoadQueueFor(TypeOf<GameObject>()), 21);
    AwakeFromLoadQueue::CleanupClass();
}

// One row per object: what it is and the order each query answers.
TEST_F(ExecutionOrderTest, OrderOfObjectsAndMissingIDs)
{
    // The parent and the derived class get different orders, so a lookup that used the wrong one
    // of them would show.
    m_Manager->SetDefaultExecutionOrderFor(TypeOf<OrderTestPlain>(), 21, 7);
    m_Manager->SetDefaultExecutionOrderFor(TypeOf<OrderTestDerived>(), 21, -3);
    OrderTestHost* host = Make<OrderTestHost>();
    host->m_Order = -100;
    OrderTestPlain* plain = Make<OrderTestPlain>();
    OrderTestDerived* derived = Make<OrderTestDerived>();
    struct Row
    {
        int32_t instanceID;
        int32_t order;
        // The answer when OrderTestPlain is passed along with the ID. It replaces the object's own
        // type, so the derived object gives 7 instead of -3, and it also serves IDs without an
        // object. A script host ignores it and keeps the hook's -100.
        int32_t orderGivenPlainType;
    };
    const Row rows[] = {
        {host->GetInstanceID(), -100, -100},
        {plain->GetInstanceID(), 7, 7},
        {derived->GetInstanceID(), -3, 7},
        {0, 0, 7},
        {-999999, 0, 7},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.instanceID);
        EXPECT_EQ(m_Manager->GetScriptExecutionOrder(row.instanceID), row.order);
        EXPECT_EQ(m_Manager->GetScriptExecutionOrder(row.instanceID, TypeOf<OrderTestPlain>()), row.orderGivenPlainType);
    }
    // The comparison is a strict "less than": -100 comes before 7, and not the other way round.
    EXPECT_TRUE(m_Manager->SortBehaviourByExecutionOrder(host->GetInstanceID(), plain->GetInstanceID()));
    EXPECT_FALSE(m_Manager->SortBehaviourByExecutionOrder(plain->GetInstanceID(), host->GetInstanceID()));
    // Equal orders: neither comes first.
    host->m_Order = 7;
    // Both directions must be false on a tie, since a comparison that puts each of two elements
    // before the other breaks a sort.
    EXPECT_FALSE(m_Manager->SortBehaviourByExecutionOrder(plain->GetInstanceID(), host->GetInstanceID()));
    EXPECT_FALSE(m_Manager->SortBehaviourByExecutionOrder(host->GetInstanceID(), plain->GetInstanceID()));
}

TEST_F(ExecutionOrderTest, TheAwakeQueueRunsScriptHostsByExecutionOrderHigherIDsFirstOnTies)
{
    // The objects are added in the order 100, 0, 0, -100, so running them in insertion order would
    // fail the check.
    OrderTestHost* late = Make<OrderTestHost>();
    late->m_Order = 100;
    OrderTestHost* tieLow = Make<OrderTestHost>();
    OrderTestHost* tieHigh = Make<OrderTestHost>();
    OrderTestHost* early = Make<OrderTestHost>();
    early->m_Order = -100;
    AwakeFromLoadQueue queue(kMemTempAlloc);
    for (Object* object : {static_cast<Object*>(late), static_cast<Object*>(tieLow), static_cast<Object*>(tieHigh),
                           static_cast<Object*>(early)})
        queue.Add(*object);
    queue.AwakeFromLoad(kDefaultAwakeFromLoad);
    // Max and min pick the tied IDs by value, so the test doesn't depend on whether later objects
    // get higher or lower IDs.
    const std::vector<int32_t> expected = {early->GetInstanceID(), std::max(tieLow->GetInstanceID(), tieHigh->GetInstanceID()),
                                           std::min(tieLow->GetInstanceID(), tieHigh->GetInstanceID()), late->GetInstanceID()};
    EXPECT_EQ(OrderTestHost::s_Awoken, expected);

    // After clean-up the queue no longer asks: insertion order of equal (0) orders.
    ExecutionOrderManager::CleanupClass();
    EXPECT_EQ(GetExecutionOrderManager(), nullptr);
    OrderTestHost::s_Awoken.clear();
    AwakeFromLoadQueue again(kMemTempAlloc);
    again.Add(*late);
    again.Add(*early);
    again.AwakeFromLoad(kDefaultAwakeFromLoad);
    // The orders 100 and -100 no longer count, which leaves the tie rule: the higher ID goes
    // first, whichever object has it.
    EXPECT_EQ(OrderTestHost::s_Awoken.front(), std::max(late->GetInstanceID(), early->GetInstanceID()));
    // TearDown cleans the manager up once more, so it is brought back to keep the calls paired.
    ExecutionOrderManager::InitializeClass();
}
} // namespace
